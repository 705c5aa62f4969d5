/* Motion-search SADs: sums of absolute differences at full- and half-sample
 * positions, small-block and sub-block SADs, and multi-candidate searches with
 * the index of the best candidate. */
#ifndef QEVVC_ME_SAD_H
#define QEVVC_ME_SAD_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Blocks are addressed by a pointer to the top-left sample and a signed 32-bit
 * row step in bytes, also for 16-bit samples (rows may start at odd byte
 * offsets); a negative step walks a block stored bottom-up. No function needs
 * any alignment. A SAD is the sum over the block of |S(x, y) - P(x, y)|, S the
 * current block at pSrc and P the reference at pRef as predicted at the
 * position. Nothing is written when a function fails.
 *
 * Half-sample positions: mcType is read as (mcType >> 2) & 3, so 0..3 are the
 * full position, 4..7 the vertical half, 8..11 the horizontal half, 12..15 both
 * halves, and every other value acts as the code with the same two bits. With
 * a = R(x, y), b = R(x + 1, y), c = R(x, y + 1), d = R(x + 1, y + 1) the
 * prediction rounds halves up and is exact for every sample value:
 *   full a; vertical (a + c + 1) >> 1; horizontal (a + b + 1) >> 1;
 *   both (a + b + c + d + 2) >> 2.
 * The reference read is the block, one more sample per row at the horizontal
 * and both positions, one more row at the vertical and both positions.
 *
 * Errors: QEV_ERR_NULL_PTR when a pointer is null (tested first, in argument
 * order), then the ranges each group below names.
 */

/* One SAD at a half-sample position, written to *pSAD. 8-bit samples. */
StatusCode qeviSAD16x16_8u32s(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep, int32_t* pSAD,
                              int32_t mcType);
StatusCode qeviSAD16x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                 int32_t* pSAD, int32_t mcType);
StatusCode qeviSAD8x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                int32_t* pSAD, int32_t mcType);
/* 16-bit samples; exact for every sample value (at most 65535 per sample). */
StatusCode qeviSAD16x16_16u32s_C1R(const uint16_t* pSrc, int32_t srcStep, const uint16_t* pRef, int32_t refStep,
                                   int32_t* pSAD, int32_t mcType);
StatusCode qeviSAD8x8_16u32s_C1R(const uint16_t* pSrc, int32_t srcStep, const uint16_t* pRef, int32_t refStep,
                                 int32_t* pSAD, int32_t mcType);
StatusCode qeviSAD4x4_16u32s_C1R(const uint16_t* pSrc, int32_t srcStep, const uint16_t* pRef, int32_t refStep,
                                 int32_t* pSAD, int32_t mcType);
/* An 8x8 block of an interleaved U/V plane (16 bytes a row, U in the even
 * bytes): the U SAD to *pSADU, the V SAD to *pSADV. The horizontal neighbour
 * of a sample is the next sample of its own plane, two bytes on (18 bytes of
 * each reference row at the horizontal and both positions). QEV_ERR_STEP when
 * srcStep or refStep is below 1. */
StatusCode qeviSAD8x8_8u32s_C2R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                int32_t* pSADU, int32_t* pSADV, int32_t mcType);

/* Full-sample SADs of small 8-bit blocks, width before height. */
StatusCode qeviSAD4x4_8u32s(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep, int32_t* pSAD);
StatusCode qeviSAD4x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                int32_t* pSAD);
StatusCode qeviSAD8x4_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                int32_t* pSAD);
StatusCode qeviSAD8x16_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                 int32_t* pSAD);

/* Full-sample SADs of the sub-blocks of a 16x16 block, in raster order: the
 * sixteen 4x4 blocks (entry 4i + j: rows 4i.., columns 4j..) or the four 8x8
 * quarters. The 16-bit forms are exact for every sample value and step their
 * rows by (step >> 1) samples, so an odd step acts as the even step below it. */
StatusCode qeviSAD16x16Blocks4x4_8u16u(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                       uint16_t* pDst);
StatusCode qeviSAD16x16Blocks8x8_8u16u(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                       uint16_t* pDst);
StatusCode qeviSAD16x16Blocks4x4_16u32u_C1R(const uint16_t* pSrc, int32_t srcStep, const uint16_t* pRef,
                                            int32_t refStep, uint32_t* pDst);
StatusCode qeviSAD16x16Blocks8x8_16u32u_C1R(const uint16_t* pSrc, int32_t srcStep, const uint16_t* pRef,
                                            int32_t refStep, uint32_t* pDst);

/*
 * Multi-candidate searches: the SADs of the W x W block at pSrc against the
 * N' = N & ~7 reference blocks at pRef + j, j = 0 .. N' - 1, written to
 * pSAD[0 .. N' - 1] (nothing after). Each reference row y is read from
 * pRef + y * refStep + 0 to pRef + y * refStep + N' + W - 2 and nowhere else;
 * pSAD needs no alignment. The xNI forms also write to *pMinIndex the lowest
 * position j of the smallest SAD. QEV_ERR_SIZE when N' < 1 (N below 8).
 */
StatusCode qeviSAD2x2xN_8u16u_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                  uint16_t* pSAD, int32_t N);
StatusCode qeviSAD4x4xN_8u16u_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                  uint16_t* pSAD, int32_t N);
StatusCode qeviSAD8x8xN_8u16u_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                  uint16_t* pSAD, int32_t N);
StatusCode qeviSAD16x16xN_8u16u_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                    uint16_t* pSAD, int32_t N);
StatusCode qeviSAD4x4xNI_8u16u_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                   uint16_t* pSAD, int32_t N, int32_t* pMinIndex);
StatusCode qeviSAD8x8xNI_8u16u_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                   uint16_t* pSAD, int32_t N, int32_t* pMinIndex);
StatusCode qeviSAD16x16xNI_8u16u_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                     uint16_t* pSAD, int32_t N, int32_t* pMinIndex);

#ifdef __cplusplus
}
#endif

#endif
