/* H.263 picture tools: the deblocking filter of 8- and 16-sample block edges,
 * the block-boundary filter of the reduced-resolution update mode, and the
 * backward prediction of PB-frame B-blocks. */
#ifndef QEVVC_H263_FILTERS_H
#define QEVVC_H263_FILTERS_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Edge filters, in place. pSrcDst names the first sample past the edge: for a
 * horizontal edge the leftmost sample of the row below it, for a vertical edge
 * the top sample of the column right of it. Along each line across the edge a
 * and b lie before it (b next to it), c and d after it (c next to it): rows -2,
 * -1, 0 and +1 for a horizontal edge, columns -2, -1, 0 and +1 for a vertical
 * one. The step is signed and never tested; the caller keeps the lines
 * addressable. -8 when pSrcDst is null.
 *
 * Deblocking, per line, with trunc() rounding towards zero:
 *   delta = trunc((a - 4b + 4c - d) / 8)
 *   d1    = delta, which the 8x8 forms ramp down by the strength S of QP:
 *           sign(delta) x max(0, |delta| - max(0, 2 (|delta| - S)))
 *   b, c  = clip(b + d1), clip(c - d1)
 *   d2    = trunc((a - d) / 4) clamped to +-(|d1| >> 1)
 *   a, d  = clip(a - d2), clip(d + d2)
 * The 8x8 forms filter 8 lines and give -192 for QP outside 1..31; the 16x16
 * forms filter 16 lines and have no strength limit.
 */
StatusCode qeviFilterDeblocking8x8HorEdge_H263_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep, int32_t QP);
StatusCode qeviFilterDeblocking8x8VerEdge_H263_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep, int32_t QP);
StatusCode qeviFilterDeblocking16x16HorEdge_H263_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep);
StatusCode qeviFilterDeblocking16x16VerEdge_H263_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep);

/* Block-boundary filter of 16 lines, b and c only:
 * b = (3b + c + 2) >> 2, c = (b + 3c + 2) >> 2. */
StatusCode qeviFilterBlockBoundaryHorEdge_H263_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep);
StatusCode qeviFilterBlockBoundaryVerEdge_H263_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep);

/*
 * PB-frame backward prediction: every sample p of the roiSize region at pDst
 * (holding the forward prediction) becomes (b + p) >> 1, truncating, with b the
 * backward prediction from pSrc at the half-sample position code 0 full, 1
 * horizontal half, 2 vertical half, 3 both, halves rounded up:
 *   b = s(x, y), (s(x, y) + s(x+1, y) + 1) >> 1, (s(x, y) + s(x, y+1) + 1) >> 1
 *   or (s(x, y) + s(x+1, y) + s(x, y+1) + s(x+1, y+1) + 2) >> 2.
 * Codes 1 and 3 read one source column more, 2 and 3 one source row more.
 * Steps are signed. -8 for a null pointer, then -6 for a width or height below
 * 1, then -5 for a code outside 0..3; nothing is written then.
 */
StatusCode qeviAddBackPredPB_H263_8u_C1R(const uint8_t* pSrc, int32_t srcStep, RoiSize roiSize, uint8_t* pDst,
                                         int32_t dstStep, int32_t acc);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H263_FILTERS_H */
