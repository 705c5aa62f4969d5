// Single-precision fixed-kernel filter passes: 3x3 gradients and smoothing,
// Scharr and second differences, 5x5 Sobel-type derivatives, 3x3 and 5x5
// high-pass and sharpen, and the 5x5 Gauss and Laplace filters. Each filter is
// a column pass and a row pass over 16-byte-aligned row buffers (see
// box_filter.h for the box column sums several of them start from).
//
// Conventions (as in box_filter.h):
// - nothing is checked and no border is handled; count is the number of floats
//   to produce (pixels times floats per pixel); a count of 0 or less reads and
//   writes nothing;
// - row buffers start on a 16-byte boundary and are read in whole aligned
//   4-float groups; source rows, centre rows and destination rows may have any
//   4-byte alignment and are read or written exactly as stated;
// - d is the pixel size in floats: 1 (C1), 3 (C3), 4 (C4, AC4). C4 and AC4
//   members work in whole pixels (count rounded down to a multiple of 4); AC4
//   neither reads nor writes the fourth float of a destination pixel;
// - every operation is one rounded single-precision operation under the
//   caller's rounding mode, never fused; a weight 2 is a doubling (x + x);
//   the order of every sum is fixed as stated, the same in the vector body and
//   in the tails, so a result does not depend on its position or alignment.
#pragma once

#include <cstdint>

namespace qev {

// ---------------------------------------------------------------- 3x3 column passes
// r0, r1, r2 are the rows pSrc, pSrc + srcStep, pSrc + 2 * srcStep (bytes).
// Each reads exactly count floats of the rows it names and writes pBuf[0 .. G - 1],
// G = count rounded up to a multiple of 4, the floats from count to G - 1 being +0.0.

void ownDiffColumn3_32f(const float* pSrc, float* pBuf, int32_t count, int32_t srcStep);        // r2 - r0
void ownScharrColumn3_32f(const float* pSrc, float* pBuf, int32_t count, int32_t srcStep);      // 10 r1 + 3 (r0 + r2)
void ownSecondDiffColumn3_32f(const float* pSrc, float* pBuf, int32_t count, int32_t srcStep);  // (r0 + r2) - 2 r1

// ---------------------------------------------------------------- 3x3 row passes
// b = pBuf, element 0 at the pixel left of the first output; out i = 0 .. count - 1.
// Read pBuf up to the group holding element count - 1 + 2d; write exactly count
// floats (AC4: the first three of each pixel).
//   NegDiff   b[i] - b[i + 2d]
//   Sum       (b[i] + b[i + d]) + b[i + 2d]
//   Smooth    (b[i] + b[i + 2d]) + 2 b[i + d]
//   Gauss     ((b[i] + b[i + 2d]) + 2 b[i + d]) * 0.0625
//   Diff      b[i + 2] - b[i]                      (C1 only)
//   Scharr    3 (b[i] + b[i + 2]) + 10 b[i + 1]    (C1 only)
//   SecondDiff (b[i] + b[i + 2]) - 2 b[i + 1]      (C1 only)

void ownNegDiffRow3_32f_C1(const float* pBuf, float* pDst, int32_t count);
void ownNegDiffRow3_32f_C3(const float* pBuf, float* pDst, int32_t count);
void ownNegDiffRow3_32f_C4(const float* pBuf, float* pDst, int32_t count);
void ownNegDiffRow3_32f_AC4(const float* pBuf, float* pDst, int32_t count);
void ownSumRow3_32f_C1(const float* pBuf, float* pDst, int32_t count);
void ownSumRow3_32f_C3(const float* pBuf, float* pDst, int32_t count);
void ownSumRow3_32f_C4(const float* pBuf, float* pDst, int32_t count);
void ownSumRow3_32f_AC4(const float* pBuf, float* pDst, int32_t count);
void ownSmoothRow3_32f_C1(const float* pBuf, float* pDst, int32_t count);
void ownSmoothRow3_32f_C3(const float* pBuf, float* pDst, int32_t count);
void ownSmoothRow3_32f_C4(const float* pBuf, float* pDst, int32_t count);
void ownSmoothRow3_32f_AC4(const float* pBuf, float* pDst, int32_t count);
void ownGaussRow3_32f_C1(const float* pBuf, float* pDst, int32_t count);
void ownGaussRow3_32f_C3(const float* pBuf, float* pDst, int32_t count);
void ownGaussRow3_32f_C4(const float* pBuf, float* pDst, int32_t count);
void ownGaussRow3_32f_AC4(const float* pBuf, float* pDst, int32_t count);
void ownDiffRow3_32f_C1(const float* pBuf, float* pDst, int32_t count);
void ownScharrRow3_32f_C1(const float* pBuf, float* pDst, int32_t count);
void ownSecondDiffRow3_32f_C1(const float* pBuf, float* pDst, int32_t count);

// ---------------------------------------------------------------- high-pass and sharpen row passes
// c = pCentre (row y at the first output pixel), b = pBuf: three-row box column
// sums from the pixel left of the first output (3x3) or five-row sums from two
// pixels left of it (5x5). S = (b[i] + b[i + d]) + b[i + 2d] (3x3) or
// (((b[i] + b[i + d]) + b[i + 2d]) + b[i + 3d]) + b[i + 4d] (5x5), formed afresh
// for every output in every layout.
//   HipassRow3   9 c[i] - S
//   SharpenRow3  (17 c[i] - S) * 0.125
//   HipassRow5   25 c[i] - S
// Read c exactly count floats, pBuf up to the
// group holding element count - 1 + 2d (3x3) or count - 1 + 4d (5x5); write
// exactly count floats (AC4: the first three of each pixel).

void ownHipassRow3_32f_C1(const float* pCentre, const float* pBuf, float* pDst, int32_t count);
void ownHipassRow3_32f_C3(const float* pCentre, const float* pBuf, float* pDst, int32_t count);
void ownHipassRow3_32f_C4(const float* pCentre, const float* pBuf, float* pDst, int32_t count);
void ownHipassRow3_32f_AC4(const float* pCentre, const float* pBuf, float* pDst, int32_t count);
void ownSharpenRow3_32f_C1(const float* pCentre, const float* pBuf, float* pDst, int32_t count);
void ownSharpenRow3_32f_C3(const float* pCentre, const float* pBuf, float* pDst, int32_t count);
void ownSharpenRow3_32f_C4(const float* pCentre, const float* pBuf, float* pDst, int32_t count);
void ownSharpenRow3_32f_AC4(const float* pCentre, const float* pBuf, float* pDst, int32_t count);
void ownHipassRow5_32f_C1(const float* pCentre, const float* pBuf, float* pDst, int32_t count);
void ownHipassRow5_32f_C3(const float* pCentre, const float* pBuf, float* pDst, int32_t count);
void ownHipassRow5_32f_C4(const float* pCentre, const float* pBuf, float* pDst, int32_t count);
void ownHipassRow5_32f_AC4(const float* pCentre, const float* pBuf, float* pDst, int32_t count);

// ---------------------------------------------------------------- 5x5 Sobel-type passes (C1)
// Row passes: s = pSrc at two pixels left of the first output; read exactly
// count + 4 floats of s and write exactly count floats of pBuf.
//   DiffRow5        (s[i] - s[i + 4]) + 2 (s[i + 1] - s[i + 3])
//   SmoothRow5      (6 s[i + 2] + 4 (s[i + 1] + s[i + 3])) + (s[i] + s[i + 4])
//   SecondDiffRow5  (s[i] + s[i + 4]) - 2 s[i + 2]
// Column passes: r0 .. r4 the row buffers of rows y - 2 .. y + 2; read exactly
// count floats of the buffers named and write exactly count floats of pDst; a
// buffer not named may be any pointer.
//   SmoothColumn5      (6 r2 + 4 (r1 + r3)) + (r0 + r4)
//   DiffColumn5        (r4 - r0) + 2 (r3 - r1)     (not r2)
//   SecondDiffColumn5  (r0 + r4) - 2 r2            (not r1, r3)

void ownDiffRow5_32f_C1(const float* pSrc, float* pBuf, int32_t count);
void ownSmoothRow5_32f_C1(const float* pSrc, float* pBuf, int32_t count);
void ownSecondDiffRow5_32f_C1(const float* pSrc, float* pBuf, int32_t count);
void ownSmoothColumn5_32f(const float* pR0, const float* pR1, const float* pR2, const float* pR3, const float* pR4,
                          float* pDst, int32_t count);
void ownDiffColumn5_32f(const float* pR0, const float* pR1, const float* pR2, const float* pR3, const float* pR4,
                        float* pDst, int32_t count);
void ownSecondDiffColumn5_32f(const float* pR0, const float* pR1, const float* pR2, const float* pR3,
                              const float* pR4, float* pDst, int32_t count);

// ---------------------------------------------------------------- 5x5 Gauss and Laplace
// Row passes: sk = pSrc[i + k d] (pSrc two pixels left of the first output),
// P = s0 + s4, Q = s1 + s3, N = -P; every product rounded before it is added.
//   Gauss    prof0 (2P + 7Q) + 12 s2,  prof1 (7P + 31Q) + 52 s2,  prof2 (12P + 52Q) + 127 s2   (2P = P + P)
//   Laplace  prof0 (N - 3Q) - 4 s2,    prof1 3N + 6 s2,           prof2 (4N + 6Q) + 20 s2
// Read exactly count + 4d floats of pSrc and write the three row buffers in
// whole 4-float groups up to the one holding element count - 1; the floats
// past count are computed from source floats past count + 4d taken as 0.0.
// Column passes: ((((r0 + r1) + r2) + r3) + r4), times k = the float nearest to
// 1/571 for Gauss; r0 .. r4 are the profile-0, 1, 2, 1, 0 buffers of rows
// y - 2 .. y + 2. Read exactly count floats of each buffer (AC4: whole
// pixels), write exactly count floats (AC4: the first three of each pixel).

void ownGaussRow5_32f_C1(const float* pSrc, float* pProf0, float* pProf1, float* pProf2, int32_t count);
void ownGaussRow5_32f_C3(const float* pSrc, float* pProf0, float* pProf1, float* pProf2, int32_t count);
void ownGaussRow5_32f_C4(const float* pSrc, float* pProf0, float* pProf1, float* pProf2, int32_t count);
void ownLaplaceRow5_32f_C1(const float* pSrc, float* pProf0, float* pProf1, float* pProf2, int32_t count);
void ownLaplaceRow5_32f_C3(const float* pSrc, float* pProf0, float* pProf1, float* pProf2, int32_t count);
void ownLaplaceRow5_32f_C4(const float* pSrc, float* pProf0, float* pProf1, float* pProf2, int32_t count);

void ownGaussColumn5_32f(const float* pR0, const float* pR1, const float* pR2, const float* pR3, const float* pR4,
                         float* pDst, int32_t count);
void ownGaussColumn5_32f_AC4(const float* pR0, const float* pR1, const float* pR2, const float* pR3,
                             const float* pR4, float* pDst, int32_t count);
void ownLaplaceColumn5_32f(const float* pR0, const float* pR1, const float* pR2, const float* pR3, const float* pR4,
                           float* pDst, int32_t count);
void ownLaplaceColumn5_32f_AC4(const float* pR0, const float* pR1, const float* pR2, const float* pR3,
                               const float* pR4, float* pDst, int32_t count);

// The Gauss column factor: the float nearest to 1/571.
inline constexpr float kGauss5Factor = 1.0f / 571.0f;

}  // namespace qev
