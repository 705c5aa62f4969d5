// The 3x3 and 5x5 box filter (internal: the smoothing denoiser reaches it) and
// the one-dimensional passes it is built from. The column passes are also the
// first stage of the other fixed-kernel filters.
//
// Pass conventions:
// - pointers first (source rows, column-sum row, destination row), then a
//   signed count of samples (pixels times samples per pixel), then the source
//   row step in bytes; a count of 0 or less touches nothing;
// - nothing is checked, no border is handled: whoever runs a pass makes the one
//   (3x3) or two (5x5) rows and pixels around the region readable;
// - column-sum rows start on a 16-byte boundary and are read and written in
//   whole aligned 16-byte groups (8 16-bit or 4 32-bit elements), never past
//   the group holding the last element a pass produces or needs;
// - source rows and centre rows are read exactly `count` samples from their
//   first sample, with any alignment; destination rows get exactly `count`
//   samples, with any alignment.
// Layouts: C1, C3, C4 filter every sample; AC4 filters the first three samples
// of every four and neither reads nor writes the fourth sample of a destination
// pixel. d below is the pixel size: 1, 3 or 4.
#pragma once

#include <array>
#include <cstdint>

#include "qevvc.h"

namespace qev {

// A MaskSizeCode other than 33 (3x3) or 55 (5x5).
inline constexpr StatusCode kStatusBadMaskSize = -33;

// ---------------------------------------------------------------- entry and drivers

// Box mean of an 8-bit one-channel region (pSrc, pDst at its first sample).
// Checks, first failure deciding, nothing written and the rounding mode left
// alone on any failure: pSrc or pDst null -8; width or height below 1 -6;
// srcStep or dstStep below 1 -14; maskSize not 33 or 55 -33; then what the
// driver returns. Reads the region and 1 (3x3) or 2 (5x5) pixels around it.
StatusCode ownFilterBox_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, RoiSize roiSize,
                               int32_t maskSize);

// The drivers: pSrc and pDst at the first output pixel, steps in bytes, type 0
// (8-bit unsigned), 1 (16-bit signed) or 2 (float), ch 1, 3 or 4 (C1, C3, AC4).
// Any other type or ch gives -5 before anything is allocated; a column-sum row
// that cannot be obtained (or would exceed INT32_MAX bytes) gives -9. Neither
// writes anything or touches the rounding mode. Sizes are not checked. Type 1
// runs with round-to-nearest and gives the caller's rounding field back on
// return. The 3x3 driver forms its three-row sums afresh for every row; the 5x5
// driver carries its integer sums from row to row with the exact update and
// forms the float sums afresh for every row (carried float sums drift).
StatusCode ownFilterBox3x3(const void* pSrc, int32_t srcStep, void* pDst, int32_t dstStep, RoiSize roiSize,
                           int32_t type, int32_t ch);
StatusCode ownFilterBox5x5(const void* pSrc, int32_t srcStep, void* pDst, int32_t dstStep, RoiSize roiSize,
                           int32_t type, int32_t ch);

// Bytes of the drivers' column-sum rows for w pixels (computed in 64 bits).
int64_t ownBoxRowBufferBytes3x3(int32_t w, int32_t type, int32_t ch);
int64_t ownBoxRowBufferBytes5x5(int32_t w, int32_t type, int32_t ch);

// One store fence (SFENCE); each driver ends with it.
void ownStoreFence();

// ---------------------------------------------------------------- column passes
// r_j is the row pSrcTop + j * srcStep; k = 0 .. count - 1. Each reads exactly
// count samples of each row it names and writes pBuf[0 .. G - 1], G being count
// rounded up to a whole 16-byte group; the sum passes set the elements from
// count to G - 1 to 0. In the drivers count is (w + 2) * ch (3x3) or
// (w + 4) * ch (5x5).

// Three-row sums of the box: rows r0, r1, r2.
void ownBoxColumnSum3_8u(const uint8_t* pSrcTop, uint16_t* pBuf, int32_t count, int32_t srcStep);  // r0 + r1 + r2
void ownBoxColumnSum3_8s(const int8_t* pSrcTop, int16_t* pBuf, int32_t count, int32_t srcStep);    // sign-extended
// (r0 + 32768) + (r1 + 32768) + (r2 + 32768): the true sum plus 98304.
void ownBoxColumnSum3_16s(const int16_t* pSrcTop, uint32_t* pBuf, int32_t count, int32_t srcStep);
void ownBoxColumnSum3_32f(const float* pSrcTop, float* pBuf, int32_t count, int32_t srcStep);  // (r0 + r1) + r2

// Three-row [1, 2, 1] sums: rows r0, r1, r2.
void ownSmoothColumnSum3_8u(const uint8_t* pSrcTop, uint16_t* pBuf, int32_t count, int32_t srcStep);  // r0 + 2r1 + r2
// (r0 + 32768) + 2 (r1 + 32768) + (r2 + 32768): the true sum plus 131072.
void ownSmoothColumnSum3_16s(const int16_t* pSrcTop, uint32_t* pBuf, int32_t count, int32_t srcStep);
void ownSmoothColumnSum3_32f(const float* pSrcTop, float* pBuf, int32_t count, int32_t srcStep);  // (r0 + r2) + 2r1

// Five-row sums: rows r0 .. r4; 8-bit zero-extended into 16 bits, 16-bit
// sign-extended into signed 32 bits (no bias), float (((r0 + r1) + r2) + r3) + r4.
void ownBoxColumnSum5_8u(const uint8_t* pSrcTop, uint16_t* pBuf, int32_t count, int32_t srcStep);
void ownBoxColumnSum5_16s(const int16_t* pSrcTop, int32_t* pBuf, int32_t count, int32_t srcStep);
void ownBoxColumnSum5_32f(const float* pSrcTop, float* pBuf, int32_t count, int32_t srcStep);

// Moves five-row sums one row down: pSrcTop is the top row of the window being
// left; reads rows r0 and r5 only and pBuf[0 .. G - 1]: pBuf[k] - r0[k] + r5[k]
// (exact for the integer sums; float (pBuf[k] - r0[k]) + r5[k]). Elements past
// count get the update with zero samples, which keeps a sum pass's zeros.
void ownBoxColumnUpdate5_8u(const uint8_t* pSrcTop, uint16_t* pBuf, int32_t count, int32_t srcStep);
void ownBoxColumnUpdate5_16s(const int16_t* pSrcTop, int32_t* pBuf, int32_t count, int32_t srcStep);
void ownBoxColumnUpdate5_32f(const float* pSrcTop, float* pBuf, int32_t count, int32_t srcStep);

// ---------------------------------------------------------------- box row passes
// Output j = 0 .. count - 1 from S, the sum of pBuf[j + i * d] for i = 0 .. 2
// (3x3) or 0 .. 4 (5x5). Read pBuf up to the group holding element
// count - 1 + 2d (3x3) or count - 1 + 4d (5x5); count is w * ch.
//   8-bit:  3x3 ((S + 5) * 7281) >> 16, 5x5 (((S + 13) * 10485) >> 16) >> 2,
//           saturated to 0..255: the integer nearest to S / 9 or S / 25.
//   16-bit: S made the true signed sum (98304 off each three-row sum), then
//           float(S) * K, K = 0x3DE38E39 (1/9) or 0x3D23D70A (1/25), converted
//           with the current rounding mode and saturated to 16 bits.
//   float:  S * K with S added in order, (c0 + c1) + c2 for 3x3 and
//           (((c0 + c1) + c2) + c3) + c4 for 5x5, in every layout.

void ownBoxRowMean3_8u_C1(const uint16_t* pBuf, uint8_t* pDstRow, int32_t count);
void ownBoxRowMean3_8u_C3(const uint16_t* pBuf, uint8_t* pDstRow, int32_t count);
void ownBoxRowMean3_8u_AC4(const uint16_t* pBuf, uint8_t* pDstRow, int32_t count);
void ownBoxRowMean3_16s_C1(const uint32_t* pBuf, int16_t* pDstRow, int32_t count);
void ownBoxRowMean3_16s_C3(const uint32_t* pBuf, int16_t* pDstRow, int32_t count);
void ownBoxRowMean3_16s_AC4(const uint32_t* pBuf, int16_t* pDstRow, int32_t count);
void ownBoxRowMean3_32f_C1(const float* pBuf, float* pDstRow, int32_t count);
void ownBoxRowMean3_32f_C3(const float* pBuf, float* pDstRow, int32_t count);
void ownBoxRowMean3_32f_AC4(const float* pBuf, float* pDstRow, int32_t count);

void ownBoxRowMean5_8u_C1(const uint16_t* pBuf, uint8_t* pDstRow, int32_t count);
void ownBoxRowMean5_8u_C3(const uint16_t* pBuf, uint8_t* pDstRow, int32_t count);
void ownBoxRowMean5_8u_AC4(const uint16_t* pBuf, uint8_t* pDstRow, int32_t count);
void ownBoxRowMean5_16s_C1(const int32_t* pBuf, int16_t* pDstRow, int32_t count);
void ownBoxRowMean5_16s_C3(const int32_t* pBuf, int16_t* pDstRow, int32_t count);
void ownBoxRowMean5_16s_AC4(const int32_t* pBuf, int16_t* pDstRow, int32_t count);
void ownBoxRowMean5_32f_C1(const float* pBuf, float* pDstRow, int32_t count);
void ownBoxRowMean5_32f_C3(const float* pBuf, float* pDstRow, int32_t count);
void ownBoxRowMean5_32f_AC4(const float* pBuf, float* pDstRow, int32_t count);

// ---------------------------------------------------------------- 5x5 high-pass output passes
// On the five-row sums of ownBoxColumnSum5_8u / _16s (and their updates) for
// the rows y - 2 .. y + 2, pCentre at the first output sample of row y:
// S = the sum of pBuf[j + i * d], i = 0 .. 4; out = 25 * pCentre[j] - S,
// clamped to 0..255 (8-bit) or computed in 32 bits and saturated to 16 bits.
// Read pCentre exactly count samples and pBuf up to the group holding element
// count - 1 + 4d; write exactly count samples (count a multiple of 4 for C4
// and AC4).

void ownHipassRow5_8u_C1(const uint8_t* pCentre, const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownHipassRow5_8u_C3(const uint8_t* pCentre, const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownHipassRow5_8u_C4(const uint8_t* pCentre, const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownHipassRow5_8u_AC4(const uint8_t* pCentre, const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownHipassRow5_16s_C1(const int16_t* pCentre, const int32_t* pBuf, int16_t* pDst, int32_t count);
void ownHipassRow5_16s_C3(const int16_t* pCentre, const int32_t* pBuf, int16_t* pDst, int32_t count);
void ownHipassRow5_16s_C4(const int16_t* pCentre, const int32_t* pBuf, int16_t* pDst, int32_t count);
void ownHipassRow5_16s_AC4(const int16_t* pCentre, const int32_t* pBuf, int16_t* pDst, int32_t count);

// ---------------------------------------------------------------- kernel tables
// Entries of one untyped signature each (ownBoxColumnEntry / ownBoxRowEntry of
// a pass above), so that no call goes through a mismatched function type.
using BoxColumnPass = void (*)(const void* pSrcTop, void* pBuf, int32_t count, int32_t srcStep);
using BoxRowPass = void (*)(const void* pBuf, void* pDstRow, int32_t count);

namespace detail {
template <typename F>
struct BoxPassArgs;
template <typename Src, typename Buf>
struct BoxPassArgs<void (*)(const Src*, Buf*, int32_t, int32_t)> {
    using Source = const Src*;
    using Target = Buf*;
};
template <typename Buf, typename Out>
struct BoxPassArgs<void (*)(const Buf*, Out*, int32_t)> {
    using Source = const Buf*;
    using Target = Out*;
};
}  // namespace detail

template <auto Pass>
void ownBoxColumnEntry(const void* pSrcTop, void* pBuf, int32_t count, int32_t srcStep) {
    using Args = detail::BoxPassArgs<decltype(Pass)>;
    Pass(static_cast<typename Args::Source>(pSrcTop), static_cast<typename Args::Target>(pBuf), count, srcStep);
}
template <auto Pass>
void ownBoxRowEntry(const void* pBuf, void* pDstRow, int32_t count) {
    using Args = detail::BoxPassArgs<decltype(Pass)>;
    Pass(static_cast<typename Args::Source>(pBuf), static_cast<typename Args::Target>(pDstRow), count);
}

// [2 * type]: 0 BoxColumnSum3_8u, 1 SmoothColumnSum3_8u, 2 BoxColumnSum3_16s,
// 3 SmoothColumnSum3_16s, 4 BoxColumnSum3_32f, 5 SmoothColumnSum3_32f,
// 6 and 7 BoxColumnSum3_8u, 8 BoxColumnSum3_8s, 9 and 10 empty.
extern const std::array<BoxColumnPass, 11> BoxColumnSum3Table;
// [4 * type + ch]: slot 0 empty; per type C1, C1 (code 2), C3, AC4.
extern const std::array<BoxRowPass, 13> BoxRowMean3Table;
// [type]
extern const std::array<BoxColumnPass, 3> BoxColumnSum5Table;
// [type]; slots 3 and 4 empty.
extern const std::array<BoxColumnPass, 5> BoxColumnUpdate5Table;
// [4 * type + ch - 1]: the slots 1 .. 12 of the index 4 * type + ch, as in BoxRowMean3Table.
extern const std::array<BoxRowPass, 12> BoxRowMean5Table;

}  // namespace qev
