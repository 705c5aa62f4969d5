// Separable passes of the integer fixed-kernel filters: 3x3 and 5x5 Prewitt,
// Sobel and Scharr derivatives, high-pass, Gauss, sharpen and Laplace, for
// 8-bit and 16-bit signed images. No export reaches them and no driver runs
// them: they check nothing, return nothing and handle no border. Whoever runs
// them owns the row buffers and makes one (3x3) or two (5x5) rows and pixels
// around the region readable.
//
// Conventions:
// - pointers first (source or centre row, row buffers, destination), then a
//   signed 32-bit count of samples (pixels times samples per pixel), then, for
//   a pass over image rows, the signed row step in bytes;
// - a count of 0 or less reads and writes nothing;
// - row buffers start on a 16-byte boundary; image rows and destination rows
//   need no alignment, and destination rows get exactly count samples;
// - layouts: d is the pixel size, the distance of horizontal taps (1 for C1,
//   3 for C3, 4 for C4 and AC4). C4 and AC4 output rows get the whole pixels
//   within count (count & ~3 samples); AC4 leaves the fourth sample of every
//   destination pixel as it was;
// - "may read" extents are what a driver must keep readable; the passes read
//   no more (most read only up to the 16-byte group holding the last element
//   they need).
// Sums that the formulas take modulo 2^16 or 2^32 wrap; with column rows
// produced from images by the passes named, no other sum leaves its type.
#pragma once

#include <cstdint>

namespace qev {

// ================================================================ 3x3: column passes over image rows
// (pSrc, pBuf, count, srcStep): pSrc at the first sample to use in the row
// above the centre row; a, b, c the samples of the rows pSrc, pSrc + srcStep and
// pSrc + 2 * srcStep. Read exactly count samples of each row whose coefficient
// is not 0 (the others are not read at all); write exactly pBuf[0 .. count - 1].
// In a 3x3 filter w pixels wide: pSrc one pixel left of the region in row
// y - 1, count = (w + 2) * ch. 8-bit samples are zero- (8u) or sign-extended
// (8s); 16-bit results wrap modulo 2^16 (they never need to for 8-bit data).

void ownDiffColumn3_8u16s(const uint8_t* pSrc, int16_t* pBuf, int32_t count, int32_t srcStep);    // c - a
void ownDiffColumn3_16s32s(const int16_t* pSrc, int32_t* pBuf, int32_t count, int32_t srcStep);   // c - a, exact
void ownDiffColumn3_8s16s(const int8_t* pSrc, int16_t* pBuf, int32_t count, int32_t srcStep);     // c - a
void ownScharrColumn3_8u16s(const uint8_t* pSrc, int16_t* pBuf, int32_t count, int32_t srcStep);  // 3(a + c) + 10b
void ownScharrColumn3_8s16s(const int8_t* pSrc, int16_t* pBuf, int32_t count, int32_t srcStep);   // 3(a + c) + 10b
void ownSmoothColumn3_8s16s(const int8_t* pSrc, int16_t* pBuf, int32_t count, int32_t srcStep);   // a + 2b + c
void ownSecondDiffColumn3_8u16s(const uint8_t* pSrc, int16_t* pBuf, int32_t count, int32_t srcStep);  // a - 2b + c
void ownSecondDiffColumn3_8s16s(const int8_t* pSrc, int16_t* pBuf, int32_t count, int32_t srcStep);   // a - 2b + c

// ================================================================ 3x3: row passes over a column row
// B is the column row: element 0 lies one pixel left of the first output, so
// output i uses B[i], B[i + d], B[i + 2d]. S = B[i] + B[i + d] + B[i + 2d].
// B is read in aligned 16-byte groups; a driver keeps it readable up to 36
// bytes past element count - 1 + 2d (32 bytes past element count + 1 for the
// one-channel 16-bit passes at the end). P, the centre row of the high-pass
// and sharpen passes, is the image row of the output at the first output
// sample (any alignment): P[i] is the centre sample of output i; a driver
// keeps it readable up to 14 bytes past P[count - 1], the passes read exactly
// P[0 .. count - 1].
//
// Gradient row passes, finishing the 3x3 Prewitt and Sobel derivatives:
//   along the row (left minus right): ownBoxColumnSum3_8u / _16s (Prewitt) or
//     ownSmoothColumnSum3_8u / _16s (Sobel), then the difference pass;
//   down the column (below minus above): ownDiffColumn3_8u16s / _16s32s, then
//     the sum pass (Prewitt) or the smooth pass (Sobel).
// 8u keeps one sign: a negative difference gives 0 (run the mirrored filter
// for the other sign).
//   NegDiff 16u8u:  B[i] - B[i + 2d], 0 below 0, 255 above 255
//   NegDiff 32s16s: B[i] - B[i + 2d] modulo 2^32 as signed, saturated to 16 bits
//                   (the biases of the 16s column sums cancel)
//   Sum 16s8u:      S modulo 2^16 as signed, clamped to 0..255
//   Sum 32s16s:     S modulo 2^32 as signed, saturated to 16 bits
//   Smooth 16s8u:   B[i] + 2B[i + d] + B[i + 2d] modulo 2^16 as signed, clamped to 0..255
//   Smooth 32s16s:  the same modulo 2^32, saturated to 16 bits

void ownNegDiffRow3_16u8u_C1(const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownNegDiffRow3_16u8u_C3(const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownNegDiffRow3_16u8u_C4(const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownNegDiffRow3_16u8u_AC4(const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownNegDiffRow3_32s16s_C1(const uint32_t* pBuf, int16_t* pDst, int32_t count);
void ownNegDiffRow3_32s16s_C3(const uint32_t* pBuf, int16_t* pDst, int32_t count);
void ownNegDiffRow3_32s16s_C4(const uint32_t* pBuf, int16_t* pDst, int32_t count);
void ownNegDiffRow3_32s16s_AC4(const uint32_t* pBuf, int16_t* pDst, int32_t count);
void ownSumRow3_16s8u_C1(const int16_t* pBuf, uint8_t* pDst, int32_t count);
void ownSumRow3_16s8u_C3(const int16_t* pBuf, uint8_t* pDst, int32_t count);
void ownSumRow3_16s8u_C4(const int16_t* pBuf, uint8_t* pDst, int32_t count);
void ownSumRow3_16s8u_AC4(const int16_t* pBuf, uint8_t* pDst, int32_t count);
void ownSumRow3_32s16s_C1(const int32_t* pBuf, int16_t* pDst, int32_t count);
void ownSumRow3_32s16s_C3(const int32_t* pBuf, int16_t* pDst, int32_t count);
void ownSumRow3_32s16s_C4(const int32_t* pBuf, int16_t* pDst, int32_t count);
void ownSumRow3_32s16s_AC4(const int32_t* pBuf, int16_t* pDst, int32_t count);
void ownSmoothRow3_16s8u_C1(const int16_t* pBuf, uint8_t* pDst, int32_t count);
void ownSmoothRow3_16s8u_C3(const int16_t* pBuf, uint8_t* pDst, int32_t count);
void ownSmoothRow3_16s8u_C4(const int16_t* pBuf, uint8_t* pDst, int32_t count);
void ownSmoothRow3_16s8u_AC4(const int16_t* pBuf, uint8_t* pDst, int32_t count);
void ownSmoothRow3_32s16s_C1(const int32_t* pBuf, int16_t* pDst, int32_t count);
void ownSmoothRow3_32s16s_C3(const int32_t* pBuf, int16_t* pDst, int32_t count);
void ownSmoothRow3_32s16s_C4(const int32_t* pBuf, int16_t* pDst, int32_t count);
void ownSmoothRow3_32s16s_AC4(const int32_t* pBuf, int16_t* pDst, int32_t count);

// High-pass, Gauss and sharpen row passes, on the column sums of
// ownBoxColumnSum3_8u / _8s / _16s (high-pass, sharpen: 3x3 box sums) or
// ownSmoothColumnSum3_8u / _16s (Gauss: [1, 2, 1] sums). The 16s sums carry
// their bias (98304 per box sum, 131072 per [1, 2, 1] sum); a 16s centre enters
// as P[i] + 32768 so that the biases cancel. Half to even: a quotient whose
// remainder is exactly one half goes to the even neighbour.
//   Hipass 8u:     9P[i] - S, 0 below 0, 255 above 255
//   Hipass 16s:    9(P[i] + 32768) - S modulo 2^32 as signed, saturated to 16 bits
//   Hipass 8u16s, 8s16s (P sign-extended, B of ownBoxColumnSum3_8s):
//                  9P[i] - S in 16 bits, saturated (never acts)
//   Gauss 8u:      v = B[i] + 2B[i + d] + B[i + 2d]; v / 16 half to even (at most 255)
//   Gauss 16s:     v as above modulo 2^32, unsigned (bias 524288); v / 16 half to
//                  even, minus 32768, saturated to 16 bits
//   Sharpen 8u:    v = 17P[i] - S, 0 below 0; v / 8 half to even, 255 above 255
//   Sharpen 16s:   v = 17(P[i] + 32768) - S - 262144 modulo 2^32 as signed;
//                  v / 8 half to even (also for negative v), saturated to 16 bits

void ownHipassRow3_8u_C1(const uint8_t* pCentre, const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownHipassRow3_8u_C3(const uint8_t* pCentre, const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownHipassRow3_8u_C4(const uint8_t* pCentre, const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownHipassRow3_8u_AC4(const uint8_t* pCentre, const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownHipassRow3_16s_C1(const int16_t* pCentre, const uint32_t* pBuf, int16_t* pDst, int32_t count);
void ownHipassRow3_16s_C3(const int16_t* pCentre, const uint32_t* pBuf, int16_t* pDst, int32_t count);
void ownHipassRow3_16s_C4(const int16_t* pCentre, const uint32_t* pBuf, int16_t* pDst, int32_t count);
void ownHipassRow3_16s_AC4(const int16_t* pCentre, const uint32_t* pBuf, int16_t* pDst, int32_t count);
void ownHipassRow3_8u16s_C1(const uint8_t* pCentre, const uint16_t* pBuf, int16_t* pDst, int32_t count);
void ownHipassRow3_8s16s_C1(const int8_t* pCentre, const int16_t* pBuf, int16_t* pDst, int32_t count);
void ownGaussRow3_8u_C1(const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownGaussRow3_8u_C3(const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownGaussRow3_8u_C4(const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownGaussRow3_8u_AC4(const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownGaussRow3_16s_C1(const uint32_t* pBuf, int16_t* pDst, int32_t count);
void ownGaussRow3_16s_C3(const uint32_t* pBuf, int16_t* pDst, int32_t count);
void ownGaussRow3_16s_C4(const uint32_t* pBuf, int16_t* pDst, int32_t count);
void ownGaussRow3_16s_AC4(const uint32_t* pBuf, int16_t* pDst, int32_t count);
void ownSharpenRow3_8u_C1(const uint8_t* pCentre, const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownSharpenRow3_8u_C3(const uint8_t* pCentre, const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownSharpenRow3_8u_C4(const uint8_t* pCentre, const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownSharpenRow3_8u_AC4(const uint8_t* pCentre, const uint16_t* pBuf, uint8_t* pDst, int32_t count);
void ownSharpenRow3_16s_C1(const int16_t* pCentre, const uint32_t* pBuf, int16_t* pDst, int32_t count);
void ownSharpenRow3_16s_C3(const int16_t* pCentre, const uint32_t* pBuf, int16_t* pDst, int32_t count);
void ownSharpenRow3_16s_C4(const int16_t* pCentre, const uint32_t* pBuf, int16_t* pDst, int32_t count);
void ownSharpenRow3_16s_AC4(const int16_t* pCentre, const uint32_t* pBuf, int16_t* pDst, int32_t count);

// One-channel 16-bit row passes of the Scharr, Sobel and second-derivative
// filters of 8-bit images (after a 3-row column pass above, or
// ownSmoothColumnSum3_8u, whose sums read the same as 16-bit signed values).
// l, m, r = B[i], B[i + 1], B[i + 2]. Modulo 2^16 except the two differences,
// which saturate to 16 bits.
void ownScharrRow3_16s_C1(const int16_t* pBuf, int16_t* pDst, int32_t count);      // 3(l + r) + 10m
void ownSmoothRow3_16s_C1(const int16_t* pBuf, int16_t* pDst, int32_t count);      // l + 2m + r
void ownDiffRow3_16s_C1(const int16_t* pBuf, int16_t* pDst, int32_t count);        // r - l, saturated
void ownNegDiffRow3_16s_C1(const int16_t* pBuf, int16_t* pDst, int32_t count);     // l - r, saturated
void ownSecondDiffRow3_16s_C1(const int16_t* pBuf, int16_t* pDst, int32_t count);  // l - 2m + r

// ================================================================ 5x5: row passes over image rows
// (pSrc, profile rows..., count): pSrc the image row at the leftmost tap of the
// first output, two pixels left of it; s0 .. s4 the samples x, x + d, .. x + 4d
// of output x. Read exactly the samples 0 .. count - 1 + 4d of the image row.
// Each profile row (16-byte aligned) is written in whole 16-byte groups: it
// needs room up to the group holding element count - 1 (the elements past
// count get values of no meaning). 8-bit results wrap modulo 2^16 (exact for
// every input), 16-bit ones are exact in 32 bits.
//
// Laplace and Gauss 5x5 masks: with p0 = s0 + s4, p1 = s1 + s3, p2 = s2, three
// profile rows, for mask rows 0 and 4, rows 1 and 3, and row 2:
//   Laplace: -p0 - 3p1 - 4p2;  -3p0 + 6p2;  -4p0 + 6p1 + 20p2
//   Gauss:   2p0 + 7p1 + 12p2;  7p0 + 31p1 + 52p2;  12p0 + 52p1 + 127p2  (sum 571)
// The C4 passes serve C4 and AC4 images.
void ownLaplaceRow5_8u16s_C1(const uint8_t* pSrc, int16_t* pProf0, int16_t* pProf1, int16_t* pProf2, int32_t count);
void ownLaplaceRow5_8u16s_C3(const uint8_t* pSrc, int16_t* pProf0, int16_t* pProf1, int16_t* pProf2, int32_t count);
void ownLaplaceRow5_8u16s_C4(const uint8_t* pSrc, int16_t* pProf0, int16_t* pProf1, int16_t* pProf2, int32_t count);
void ownLaplaceRow5_8s16s_C1(const int8_t* pSrc, int16_t* pProf0, int16_t* pProf1, int16_t* pProf2, int32_t count);
void ownLaplaceRow5_16s32s_C1(const int16_t* pSrc, int32_t* pProf0, int32_t* pProf1, int32_t* pProf2, int32_t count);
void ownLaplaceRow5_16s32s_C3(const int16_t* pSrc, int32_t* pProf0, int32_t* pProf1, int32_t* pProf2, int32_t count);
void ownLaplaceRow5_16s32s_C4(const int16_t* pSrc, int32_t* pProf0, int32_t* pProf1, int32_t* pProf2, int32_t count);
void ownGaussRow5_8u16u_C1(const uint8_t* pSrc, uint16_t* pProf0, uint16_t* pProf1, uint16_t* pProf2, int32_t count);
void ownGaussRow5_8u16u_C3(const uint8_t* pSrc, uint16_t* pProf0, uint16_t* pProf1, uint16_t* pProf2, int32_t count);
void ownGaussRow5_8u16u_C4(const uint8_t* pSrc, uint16_t* pProf0, uint16_t* pProf1, uint16_t* pProf2, int32_t count);
void ownGaussRow5_16s32s_C1(const int16_t* pSrc, int32_t* pProf0, int32_t* pProf1, int32_t* pProf2, int32_t count);
void ownGaussRow5_16s32s_C3(const int16_t* pSrc, int32_t* pProf0, int32_t* pProf1, int32_t* pProf2, int32_t count);
void ownGaussRow5_16s32s_C4(const int16_t* pSrc, int32_t* pProf0, int32_t* pProf1, int32_t* pProf2, int32_t count);

// One-channel 16-bit rows of the 5x5 Sobel and second-derivative filters
// (pSrc, pBuf, count), taps one sample apart.
void ownSmoothRow5_8u16s_C1(const uint8_t* pSrc, int16_t* pBuf, int32_t count);      // s0 + 4s1 + 6s2 + 4s3 + s4
void ownSmoothRow5_8s16s_C1(const int8_t* pSrc, int16_t* pBuf, int32_t count);       // s0 + 4s1 + 6s2 + 4s3 + s4
void ownDiffRow5_8u16s_C1(const uint8_t* pSrc, int16_t* pBuf, int32_t count);        // (s0 - s4) + 2(s1 - s3)
void ownDiffRow5_8s16s_C1(const int8_t* pSrc, int16_t* pBuf, int32_t count);         // (s0 - s4) + 2(s1 - s3)
void ownSecondDiffRow5_8u16s_C1(const uint8_t* pSrc, int16_t* pBuf, int32_t count);  // s0 - 2s2 + s4
void ownSecondDiffRow5_8s16s_C1(const int8_t* pSrc, int16_t* pBuf, int32_t count);   // s0 - 2s2 + s4

// ================================================================ 5x5: column passes over five rows
// (pR0 .. pR4, pDst, count): five 16-byte aligned rows r0 .. r4, read in whole
// 16-byte groups up to the group holding element count - 1 (a driver keeps 32
// readable bytes past that element for the Laplace and Gauss passes); rows
// whose coefficient is 0 are not read. The output row gets exactly count
// samples (AC4: the whole pixels within count, fourth samples kept).
//
// Laplace and Gauss: S = r0 + r1 + r2 + r3 + r4, the caller passing profile 0
// of row y - 2, profile 1 of y - 1, profile 2 of y, profile 1 of y + 1 and
// profile 0 of y + 2. 16-bit signed rows are added modulo 2^16, 16-bit
// unsigned rows zero-extended in 32 bits, 32-bit rows modulo 2^32.
//   Laplace 16s8u: S clamped to 0..255;  16s: S;  32s16s: S saturated to 16 bits
//   Gauss 16u8u, 32s16s: the nearest integer to S / 571 (no ties), computed
//     exactly as floor((S + 285) / 571), clamped to 0..255 / saturated to 16 bits
// The passes without a layout serve C1, C3 and C4.
void ownLaplaceColumn5_16s8u(const int16_t* pR0, const int16_t* pR1, const int16_t* pR2, const int16_t* pR3,
                             const int16_t* pR4, uint8_t* pDst, int32_t count);
void ownLaplaceColumn5_16s8u_AC4(const int16_t* pR0, const int16_t* pR1, const int16_t* pR2, const int16_t* pR3,
                                 const int16_t* pR4, uint8_t* pDst, int32_t count);
void ownLaplaceColumn5_16s(const int16_t* pR0, const int16_t* pR1, const int16_t* pR2, const int16_t* pR3,
                           const int16_t* pR4, int16_t* pDst, int32_t count);
void ownLaplaceColumn5_32s16s(const int32_t* pR0, const int32_t* pR1, const int32_t* pR2, const int32_t* pR3,
                              const int32_t* pR4, int16_t* pDst, int32_t count);
void ownLaplaceColumn5_32s16s_AC4(const int32_t* pR0, const int32_t* pR1, const int32_t* pR2, const int32_t* pR3,
                                  const int32_t* pR4, int16_t* pDst, int32_t count);
void ownGaussColumn5_16u8u(const uint16_t* pR0, const uint16_t* pR1, const uint16_t* pR2, const uint16_t* pR3,
                           const uint16_t* pR4, uint8_t* pDst, int32_t count);
void ownGaussColumn5_16u8u_AC4(const uint16_t* pR0, const uint16_t* pR1, const uint16_t* pR2, const uint16_t* pR3,
                               const uint16_t* pR4, uint8_t* pDst, int32_t count);
void ownGaussColumn5_32s16s(const int32_t* pR0, const int32_t* pR1, const int32_t* pR2, const int32_t* pR3,
                            const int32_t* pR4, int16_t* pDst, int32_t count);
void ownGaussColumn5_32s16s_AC4(const int32_t* pR0, const int32_t* pR1, const int32_t* pR2, const int32_t* pR3,
                                const int32_t* pR4, int16_t* pDst, int32_t count);

// Sobel and second-derivative columns, modulo 2^16, any layout; r0 .. r4 the
// 16-bit rows of the image rows y - 2 .. y + 2.
void ownSmoothColumn5_16s(const int16_t* pR0, const int16_t* pR1, const int16_t* pR2, const int16_t* pR3,
                          const int16_t* pR4, int16_t* pDst, int32_t count);  // r0 + 4r1 + 6r2 + 4r3 + r4
// (r4 - r0) + 2(r3 - r1); pR2 is not read.
void ownDiffColumn5_16s(const int16_t* pR0, const int16_t* pR1, const int16_t* pR2, const int16_t* pR3,
                        const int16_t* pR4, int16_t* pDst, int32_t count);
// r0 - 2r2 + r4; pR1 and pR3 are not read.
void ownSecondDiffColumn5_16s(const int16_t* pR0, const int16_t* pR1, const int16_t* pR2, const int16_t* pR3,
                              const int16_t* pR4, int16_t* pDst, int32_t count);

}  // namespace qev
