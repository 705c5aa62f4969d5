/* DV and DV100: the 2-4-8 and reduced inverse DCTs, and decoded macroblocks
 * written into packed 4:2:2 pictures at full, reduced and downscaled sizes. */
#ifndef QEVVC_DV_CONVERT_H
#define QEVVC_DV_CONVERT_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- 2-4-8 transforms ----
 * One block of 64 signed 16-bit values, row by row, transformed in place; no
 * alignment needed. The coefficient side holds the DCT of the line-pair sums
 * (lines 2i + 2i+1) in rows 0-3 and of the differences in rows 4-7, for
 * vertical frequency 0-3 (row) and horizontal frequency 0-7 (column), with an
 * orthonormal scale: coefficient 0 is the sum of the 64 samples / 8. Fixed
 * point throughout; nothing is clamped to a sample range and no level offset
 * is added or removed. Exact for samples within -2048..2047 (forward) and
 * coefficients within -2048..2047 (inverses); beyond, the 32-bit sums wrap
 * modulo 2^32 and the 16-bit keeps wrap or saturate as the arithmetic goes.
 * -8 for a null block (nothing written), else 0. */
StatusCode qeviDCT2x4x8Frw_16s_C1I(int16_t* pSrcDst);
StatusCode qeviDCT2x4x8Inv_16s_C1I(int16_t* pSrcDst);
/* A 4x4 picture of the line-pair sums, one sample per 2x2 group of the full
 * block, into elements 0-15 (row i at 4i); reads coefficient rows 0-3 only
 * and leaves elements 16-63 as they were. Truncated constants bias it low: a
 * flat block of 100 gives 99. */
StatusCode qeviDCT8x4x2To4x4Inv_DV_16s_C1I(int16_t* pSrcDst);

/* ---- Macroblocks to packed 4:2:2 ----
 * A source macroblock is consecutive blocks of 64 signed 16-bit samples: DV
 * Y0, Y1, Y2, Y3, Cr, Cb; DV100 Y0-Y3, Cr0, Cr1, Cb0, Cb1. The reduced forms
 * read the 4x4 result in the first 16 samples of each block and nothing else.
 * The output is rows of pixel pairs, bytes Y (left), Cb, Y (right), Cr, each
 * sample mapped to clamp(s + 128, 0, 255). A macroblock's output row r starts
 * at its destination + r x dstStep; the step is any signed byte count
 * (negative writes upwards) and nothing outside those rows is written.
 *
 * Layouts (luminance columns x rows at full size):
 *   4:1:1         32 x 8, Y0-Y3 side by side; chroma column k serves luma
 *                 columns 4k..4k+3, chroma row r luma row r.
 *   4:1:1 edge    16 x 16, Y0 Y1 above Y2 Y3; chroma columns 0-3 serve the
 *                 upper half, 4-7 the lower; chroma row r luma rows r, 8 + r.
 *   4:2:0         16 x 16, Y0 Y1 above Y2 Y3; luma row y takes chroma row
 *                 2 (y div 4) + (y mod 2).
 *   4:2:2         16 x 8, block 0 left, block 2 right (blocks 1 and 3 are not
 *                 read); chroma row r with luma row r.
 *   DV100         two 16 x 8 halves: Y0 Y1 with Cr0 Cb0, Y2 Y3 with Cr1 Cb1.
 *
 * Five-macroblock forms take five source and five destination pointers. A
 * null array gives -8 with nothing written; null entries:
 *   4:2:2 forms (full, ZoomOut2/4/8): -8 at the first macroblock whose source
 *     or destination is null, the macroblocks before it written;
 *   4:1:1 full, 16x4x5MB, ZoomOut2, ZoomOut4: a null source ends the call
 *     with 0, a null destination (its source not null) gives -8, the
 *     macroblocks before either written;
 *   4:1:1 ZoomOut8: a macroblock whose source or destination is null is
 *     skipped; 0;
 *   4:2:0 forms (full, 8x8x5MB, ZoomOut2/4/8), 8x4x5MB and DV100: every entry
 *     is checked first, -8 with nothing written when one is null.
 */

/* Full size. 4:1:1 chroma is interpolated along each row: pair 2k takes c_k,
 * pair 2k+1 (c_k + c_k+1) >> 1 with a 16-bit saturating sum, the last pair of
 * a row (of each half, at the right edge) repeats the last sample. The other
 * layouts serve pixel pair k with chroma sample k. */
/* 8 rows of 64 bytes per macroblock. */
StatusCode qeviYCrCb411ToYCbCr422_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                    int32_t dstStep);
/* One right-edge macroblock: 16 rows of 32 bytes. */
StatusCode qeviYCrCb411ToYCbCr422_EdgeDV_16s8u_P3C2R(const int16_t* pSrc, uint8_t* pDst, int32_t dstStep);
/* 16 rows of 32 bytes per macroblock. */
StatusCode qeviYCrCb420ToYCbCr422_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                    int32_t dstStep);
/* 8 rows of 32 bytes per macroblock. */
StatusCode qeviYCrCb422ToYCbCr422_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                    int32_t dstStep);
/* pSrc: the 40 blocks of a DV100 segment (macroblock m at block 8m); pDst[2m]
 * and pDst[2m + 1] receive the halves of macroblock m, 8 rows of 32 bytes. */
StatusCode qeviYCrCb422ToYCbCr422_10HalvesMB16x8_DV100_16s8u_P3C2R(const int16_t* pSrc, uint8_t* const pDst[10],
                                                                   int32_t dstStep);

/* Reduced: 4x4 samples per block, half the width and height. Chroma sample k
 * serves pixel pairs 2k and 2k+1 in the 4:1:1 forms, pair k otherwise. */
/* 4:1:1: 4 rows of 32 bytes per macroblock. */
StatusCode qeviYCrCb411ToYCbCr422_16x4x5MB_DV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                          int32_t dstStep);
/* One 4:1:1 right-edge macroblock: 8 rows of 16 bytes. */
StatusCode qeviYCrCb411ToYCbCr422_8x8MB_DV_16s8u_P3C2R(const int16_t* pSrc, uint8_t* pDst, int32_t dstStep);
/* 4:2:0: 8 rows of 16 bytes per macroblock, luma row y with chroma row y div 2. */
StatusCode qeviYCrCb420ToYCbCr422_8x8x5MB_DV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                         int32_t dstStep);
/* 4:2:2: 4 rows of 16 bytes per macroblock. */
StatusCode qeviYCrCb422ToYCbCr422_8x4x5MB_DV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                         int32_t dstStep);

/* ---- Downscaled by 2, 4 and 8 ----
 * 4:1:1 and 4:2:0: 16-bit saturating sums, vertical first, then neighbours,
 * and an arithmetic shift (halves go down). 4:2:2: exact sums divided with
 * the quotient rounded towards zero. 8:1 takes sample 0 of each block.
 * 4:1:1 chroma at 2:1 is averaged vertically only (column j serves pair j). */
/* 4 rows of 32 bytes per macroblock. */
StatusCode qeviYCrCb411ToYCbCr422_ZoomOut2_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                             int32_t dstStep);
/* 8 rows of 16 bytes: Y0 Y1 with chroma columns 0-3, then Y2 Y3 with 4-7. */
StatusCode qeviYCrCb411ToYCbCr422_ZoomOut2_EdgeDV_16s8u_P3C2R(const int16_t* pSrc, uint8_t* pDst, int32_t dstStep);
/* 2 rows of 16 bytes per macroblock. */
StatusCode qeviYCrCb411ToYCbCr422_ZoomOut4_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                             int32_t dstStep);
/* 4 rows of 8 bytes: Y0 Y1 with chroma pairs 0-1, then Y2 Y3 with 2-3. */
StatusCode qeviYCrCb411ToYCbCr422_ZoomOut4_EdgeDV_16s8u_P3C2R(const int16_t* pSrc, uint8_t* pDst, int32_t dstStep);
/* 8 bytes per macroblock: Y0 Cb Y1 Cr Y2 Cb Y3 Cr. */
StatusCode qeviYCrCb411ToYCbCr422_ZoomOut8_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5]);
/* 2 rows of 4 bytes: Y0 Cb Y1 Cr, then Y2 Cb Y3 Cr. */
StatusCode qeviYCrCb411ToYCbCr422_ZoomOut8_EdgeDV_16s8u_P3C2R(const int16_t* pSrc, uint8_t* pDst, int32_t dstStep);
/* 8 rows of 16 bytes per macroblock. */
StatusCode qeviYCrCb420ToYCbCr422_ZoomOut2_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                             int32_t dstStep);
/* 4 rows of 8 bytes per macroblock. */
StatusCode qeviYCrCb420ToYCbCr422_ZoomOut4_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                             int32_t dstStep);
/* 2 rows of 4 bytes per macroblock: Y0 Cb Y1 Cr, then Y2 Cb Y3 Cr. */
StatusCode qeviYCrCb420ToYCbCr422_ZoomOut8_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                             int32_t dstStep);
/* 4 rows of 16 bytes per macroblock. */
StatusCode qeviYCrCb422ToYCbCr422_ZoomOut2_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                             int32_t dstStep);
/* 2 rows of 8 bytes per macroblock. */
StatusCode qeviYCrCb422ToYCbCr422_ZoomOut4_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                             int32_t dstStep);
/* 4 bytes per macroblock: block 0, Cb, block 2, Cr. */
StatusCode qeviYCrCb422ToYCbCr422_ZoomOut8_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5]);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_DV_CONVERT_H */
