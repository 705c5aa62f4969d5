/* MPEG-4 part 2 post-processing: the deblocking filter of 8-sample block
 * edges and the deringing filter (block thresholds, then smoothing). */
#ifndef QEVVC_MPEG4_POSTFILTER_H
#define QEVVC_MPEG4_POSTFILTER_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Deblocking of one 8-sample stretch of a block edge, in place. pSrcDst is
 * the first sample past the edge: for a horizontal edge the leftmost sample of
 * the row below it, for a vertical edge the top sample of the column right of
 * it. Each of the 8 lines across the edge holds s0..s9, s4 and s5 next to the
 * edge (rows or columns -5..+4); s0..s9 are read and only s1..s8 may change.
 * Every decision and value of a line comes from its unfiltered samples.
 * x // 8 rounds to the nearest integer, halves away from zero.
 *
 *   eq_cnt = the number of pairs (s_i, s_i+1), i = 0..8, with |s_i - s_i+1| <= THR1
 *   eq_cnt < THR2, default mode:
 *     a30 = (2 s3 - 5 s4 + 5 s5 - 2 s6) // 8, a31 and a32 the same at s1..s4 and s5..s8;
 *     unchanged when |a30| >= QP; else a30' = sign(a30) min(|a30|, |a31|, |a32|),
 *     d = (5 (a30' - a30)) // 8 limited to 0..h (h = (s4 - s5) / 2 truncated,
 *     h..0 when negative), s4 -= d, s5 += d.
 *   otherwise, DC offset mode: unchanged when max - min of s1..s8 >= 2 QP; else
 *     with P = s0 if |s0 - s1| < QP else s1, Q = s9 if |s8 - s9| < QP else s8,
 *     p(m) = P for m <= 0, s_m for 1..8, Q for m >= 9:
 *     s_n = (p(n-4) + p(n-3) + 2 p(n-2) + 2 p(n-1) + 4 p(n) + 2 p(n+1) + 2 p(n+2)
 *            + p(n+3) + p(n+4) + 8) >> 4, n = 1..8.
 * THR1 and THR2 take any value (a negative THR1 gives eq_cnt 0). The step is
 * signed and not tested. -8 for a null pointer, then -192 for a QP outside
 * 1..31; the picture is then left untouched.
 */
StatusCode qeviFilterDeblocking8x8HorEdge_MPEG4_8u_C1IR(uint8_t* pSrcDst, int32_t step, int32_t QP, int32_t THR1,
                                                        int32_t THR2);
StatusCode qeviFilterDeblocking8x8VerEdge_MPEG4_8u_C1IR(uint8_t* pSrcDst, int32_t step, int32_t QP, int32_t THR1,
                                                        int32_t THR2);

/*
 * Deringing thresholds of a 4:2:0 macroblock: the 16x16 luminance samples at
 * pSrcY and the 8x8 samples at pSrcCb and pSrcCr. For each 8x8 block j
 * (0 top left, 1 top right, 2 bottom left, 3 bottom right, 4 Cb, 5 Cr)
 * pThresholds[j] = (max_j + min_j + 1) >> 1. With max_range the largest
 * max_j - min_j of the four luminance blocks: below 16, the four luminance
 * thresholds become 0; from 64 up, every luminance block whose range is below
 * 32 takes the threshold of the first luminance block whose range is
 * max_range. -8 when pSrcY, pSrcCb, pSrcCr or pThresholds is null, in that
 * order; nothing is written then.
 */
StatusCode qeviFilterDeringingThreshold_MPEG4_8u_P3R(const uint8_t* pSrcY, int32_t srcYStep, const uint8_t* pSrcCb,
                                                     int32_t srcCbStep, const uint8_t* pSrcCr, int32_t srcCrStep,
                                                     int32_t* pThresholds);

/*
 * Deringing smoothing of one 8x8 block from pSrc to pDst. With r the source
 * samples (rows and columns -1..8 are read: the source must extend one sample
 * beyond the block on every side), a sample is filtered when the nine samples
 * of its 3x3 window are all below threshold or all at or above it:
 *   f = (sum of (1 2 1 / 2 4 2 / 1 2 1) x window + 8) >> 4, limited to r +- (QP >> 1),
 * and copied otherwise. Every output comes from the source as it was on
 * entry, so pDst may be pSrc (smoothing in place). QP 1 copies the block.
 * -8 when pSrc or pDst is null, then -192 for a QP outside 1..31; nothing is
 * written then.
 */
StatusCode qeviFilterDeringingSmooth8x8_MPEG4_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst,
                                                     int32_t dstStep, int32_t QP, int32_t threshold);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_MPEG4_POSTFILTER_H */
