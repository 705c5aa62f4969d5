/* MPEG-4 part 2 motion compensation: quarter-sample block copies and
 * overlapped block motion compensation (OBMC). */
#ifndef QEVVC_MPEG4_MC_H
#define QEVVC_MPEG4_MC_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Quarter-sample copies: pDst = the W x H prediction of the block whose
 * top-left reference sample is at pSrc. acc is read as acc & 15: bits 0-1 the
 * horizontal quarter offset dx, bits 2-3 the vertical one dy, 0 a plain copy
 * (16 acts as 0, 17 as 1). rounding is read as rounding & 1 (r); steps are
 * signed and never tested.
 *
 * A line of N + 1 samples p(0..N) (a row of W + 1 references, or a column of
 * H + 1 horizontal results) gives the N half-sample values
 *   h(i) = clip((20 (m(i) + m(i+1)) - 6 (m(i-1) + m(i+2)) + 3 (m(i-2) + m(i+3))
 *               - (m(i-3) + m(i+4)) + 16 - r) >> 5)
 * where m mirrors the line at both ends: m(k) = p(-1 - k) for k < 0 and
 * m(k) = p(2N + 1 - k) for k > N. At offset d the line value is p(i) (d 0),
 * (h(i) + p(i) + 1 - r) >> 1 (d 1), h(i) (d 2), (h(i) + p(i+1) + 1 - r) >> 1
 * (d 3). The rows are filtered at dx first (rows 0..H-1, or 0..H when dy is
 * not 0), stored as clipped, rounded 8-bit values, then their columns at dy.
 *
 * The mirror rule works at the edges of the block being predicted, so an 8x8
 * prediction differs near its right and bottom edges from the same samples of
 * a 16-wide one, and a 16x8 one from the top half of a 16x16 one.
 *
 * The reference area read is W x H, one column more when dx is not 0 and one
 * row more when dy is not 0; nothing left of or above pSrc. Only the W x H
 * destination block is written. -8 when pSrc or pDst is null, before anything
 * is read or written, else 0.
 */
StatusCode qeviCopy16x16QP_MPEG4_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                        int32_t acc, int32_t rounding);
StatusCode qeviCopy16x8QP_MPEG4_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                       int32_t acc, int32_t rounding);
StatusCode qeviCopy8x8QP_MPEG4_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                      int32_t acc, int32_t rounding);

/*
 * OBMC of one N x N block (N 8 or 16). pSrc is the reference sample
 * co-located with the block's top-left sample; each vector is two signed
 * 16-bit components, horizontal first, in half-sample (HP) or quarter-sample
 * (QP) units. Every output sample is
 *   d = (Wc Pc + Wh Ph + Wv Pv + 4) >> 3
 * with Pc predicted by the block's own vector, Ph by the left neighbour's
 * vector in the left half of the block and the right neighbour's in the right
 * half, Pv by the vector above in the top half and below in the bottom half.
 * The 8x8 weights (the 16x16 block repeats each over a 2x2 square):
 *   row  Wc               Wh               Wv
 *   0    4 5 5 5 5 5 5 4  2 1 1 1 1 1 1 2  2 2 2 2 2 2 2 2
 *   1    5 5 5 5 5 5 5 5  2 2 1 1 1 1 2 2  1 1 2 2 2 2 1 1
 *   2-5  5 5 6 6 6 6 5 5  2 2 1 1 1 1 2 2  1 1 1 1 1 1 1 1
 *   6    5 5 5 5 5 5 5 5  2 2 1 1 1 1 2 2  1 1 2 2 2 2 1 1
 *   7    4 5 5 5 5 5 5 4  2 1 1 1 1 1 1 2  2 2 2 2 2 2 2 2
 * They sum to 8 everywhere, so d stays within 0..255.
 *
 * HP: a vector (vx, vy) displaces the reference by (vy >> 1) rows and
 * (vx >> 1) columns (arithmetic shifts: -1 is half a sample left of the
 * co-located one) and its low bits pick the half-sample prediction of the
 * generic copies, with rounding & 1. Each block part is predicted on its own:
 * it reads its displaced area and one column or row more at a half position.
 *
 * QP: a vector displaces by (vy >> 2) rows and (vx >> 2) columns, and every
 * prediction is the whole 8x8 block of qeviCopy8x8QP_MPEG4_8u_C1R at
 * (vx & 3) + 4 (vy & 3) with the caller's rounding, of which only the half in
 * use is kept: the right and lower halves come from the whole block's
 * mirror rule, not from a prediction of the half alone.
 *
 * The caller keeps the reference readable for every vector. Displacements are
 * computed in the width of a pointer. -8 when pSrc or pDst is null, then -8
 * when one of pMVCur, pMVLeft, pMVRight, pMVAbove, pMVBelow is null (in that
 * order), before anything is read or written, else 0.
 */
StatusCode qeviOBMC8x8HP_MPEG4_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                      const int16_t* pMVCur, const int16_t* pMVLeft, const int16_t* pMVRight,
                                      const int16_t* pMVAbove, const int16_t* pMVBelow, int32_t rounding);
StatusCode qeviOBMC16x16HP_MPEG4_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                        const int16_t* pMVCur, const int16_t* pMVLeft, const int16_t* pMVRight,
                                        const int16_t* pMVAbove, const int16_t* pMVBelow, int32_t rounding);
StatusCode qeviOBMC8x8QP_MPEG4_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                      const int16_t* pMVCur, const int16_t* pMVLeft, const int16_t* pMVRight,
                                      const int16_t* pMVAbove, const int16_t* pMVBelow, int32_t rounding);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_MPEG4_MC_H */
