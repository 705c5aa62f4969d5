/* Block metrics for motion estimation and mode decisions: Hadamard
 * transformed-difference sums (SATD, 8x8 Hadamard), squared differences and
 * difference statistics at half-sample positions, variances and sums, mean
 * absolute deviation, zero counts, an edge test and frame/field activity. */
#ifndef QEVVC_ME_METRICS_H
#define QEVVC_ME_METRICS_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Blocks are addressed by a pointer to the top-left sample and a signed 32-bit
 * row step in bytes, for every sample type (16-bit rows may start at odd
 * addresses); a negative step walks a block stored bottom-up. Steps and
 * alignment are not tested. Each function reads only the samples it names and
 * writes only its results. It returns QEV_ERR_NULL_PTR when a required pointer
 * is null, before anything is written, and QEV_OK on success; the functions
 * that accept only some position codes return QEV_ERR_BAD_ARG for the others,
 * after the pointer tests, writing nothing.
 */

/* ---- Hadamard transformed-difference sums ----
 * D = current (pSrc) minus reference (pRef), exactly. SATD: the block is tiled
 * by 4x4 sub-blocks from its top-left corner; the result is the sum over the
 * sub-blocks of the absolute values of all 16 coefficients of H4 * D * H4
 * (H4 the 4x4 Hadamard matrix of +1 and -1 entries), not normalised. SAT8x8D:
 * the sum of the absolute values of the 64 coefficients of H8 * D * H8, not
 * normalised. The 16-bit form takes the exact difference of its samples. */
StatusCode qeviSATD4x4_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                 int32_t* pResult);
StatusCode qeviSATD8x4_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                 int32_t* pResult);
StatusCode qeviSATD4x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                 int32_t* pResult);
StatusCode qeviSATD8x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                 int32_t* pResult);
StatusCode qeviSATD16x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                  int32_t* pResult);
StatusCode qeviSATD8x16_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                  int32_t* pResult);
StatusCode qeviSATD16x16_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                   int32_t* pResult);
StatusCode qeviSAT8x8D_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                 int32_t* pResult);
StatusCode qeviSAT8x8D_16u32s_C1R(const uint16_t* pSrc, int32_t srcStep, const uint16_t* pRef, int32_t refStep,
                                  int32_t* pResult);

/* ---- Squared differences and difference statistics ----
 * The current block at pSrc is compared with a prediction P formed from the
 * reference R at pRef at a half-sample position, exactly, halves rounding up:
 *   full        P = R(x, y)
 *   vertical    P = (R(x, y) + R(x, y+1) + 1) >> 1
 *   horizontal  P = (R(x, y) + R(x+1, y) + 1) >> 1
 *   both        P = (R(x, y) + R(x+1, y) + R(x, y+1) + R(x+1, y+1) + 2) >> 2
 * reading one more row (vertical, both) or column (horizontal, both) of the
 * reference than the block; the caller keeps that area readable.
 * Position codes (a McType) are read in one of three ways:
 *   SSD4x4, SSD8x8:                   (mcType >> 2) & 3: 0 full, 1 vertical,
 *                                     2 horizontal, 3 both (0..3 act as 0,
 *                                     4..7 as 4, 8..11 as 8, 12..15 as 12);
 *   SqrDiff16x16, VarMeanDiff16x16:   exactly 0, 4, 8 or 12, any other value
 *                                     giving QEV_ERR_BAD_ARG;
 *   SqrDiff16x16B, VarMeanDiff16x8:   bit 3 the horizontal half, bit 2 the
 *                                     vertical half, the other bits ignored. */
StatusCode qeviSSD4x4_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                int32_t* pSSD, int32_t mcType);
StatusCode qeviSSD8x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                int32_t* pSSD, int32_t mcType);
StatusCode qeviSqrDiff16x16_8u32s(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                  int32_t mcType, int32_t* pSSD);
/* Against the rounding-up average (PF + PB + 1) >> 1 of the predictions from
 * pRefF at mcTypeF and from pRefB at mcTypeB. */
StatusCode qeviSqrDiff16x16B_8u32s(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRefF, int32_t refFStep,
                                   int32_t mcTypeF, const uint8_t* pRefB, int32_t refBStep, int32_t mcTypeB,
                                   int32_t* pSSD);
/* Statistics of the difference for each 8x8 part k (raster order: the four
 * quarters of 16x16, the left and right halves of 16x8), with S the sum of
 * (Cur - P)^2 over the part, Q the sum of P and pSrcSum[k] the caller's sum of
 * the part's current samples (taken as given):
 *   pMean[k] = (pSrcSum[k] - Q) / 8, truncated toward zero (8 times the mean
 *              difference for the true sum);
 *   pVar[k]  = (S - pMean[k]^2) / 64, truncated, when S > pMean[k]^2, else 0
 *              (the variance of the differences, rounded down, for the true sum),
 * computed without overflow for any pSrcSum. */
StatusCode qeviVarMeanDiff16x16_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                          const int32_t* pSrcSum, int32_t* pVar, int32_t* pMean, int32_t mcType);
StatusCode qeviVarMeanDiff16x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                         const int32_t* pSrcSum, int32_t* pVar, int32_t* pMean, int32_t mcType);

/* ---- Block statistics and activity ---- */
/* The number of the 64 consecutive coefficients at pSrc that are 0. */
StatusCode qeviCountZeros8x8_16s_C1(const int16_t* pSrc, int32_t* pCount);
/* 256 times the variance of the 256 samples: Q - S * S / 256 (S the sum, Q the
 * sum of squares, the division truncating), 0..4161600. */
StatusCode qeviVariance16x16_8u32s(const uint8_t* pSrc, int32_t srcStep, int32_t* pVar);
/* *pSum = S, the sum of the 64 samples, and *pVar the variance in single
 * precision: with s = float(S) / 64 and q = float(Q) / 64 (Q the sum of
 * squares), q - s * s truncated toward zero, each step rounded in the caller's
 * current rounding mode. The VarMean and VarSum names are one function. */
StatusCode qeviVarMean8x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, int32_t* pVar, int32_t* pSum);
StatusCode qeviVarSum8x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, int32_t* pVar, int32_t* pSum);
StatusCode qeviVarMean8x8_16s32s_C1R(const int16_t* pSrc, int32_t srcStep, int32_t* pVar, int32_t* pSum);
StatusCode qeviVarSum8x8_16s32s_C1R(const int16_t* pSrc, int32_t srcStep, int32_t* pVar, int32_t* pSum);
/* The sum of |x - m| over the block, m the rounded mean: (S + 128) >> 8 for
 * 16x16, (S + 32) >> 6 for 8x8. */
StatusCode qeviMeanAbsDev16x16_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, int32_t* pResult);
StatusCode qeviMeanAbsDev8x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, int32_t* pResult);
/* Frame activity: the sum of |a - b| over the 16 columns of the row pairs
 * (i, i+1), i = 0..6 and 8..14 (rows 7 and 8 are not paired); field activity:
 * the same over the row pairs (i, i+2), i = 0..13. Exact. */
StatusCode qeviFrameFieldSAD16x16_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, int32_t* pFrameSAD,
                                            int32_t* pFieldSAD);
StatusCode qeviFrameFieldSAD16x16_16s32s_C1R(const int16_t* pSrc, int32_t srcStep, int32_t* pFrameSAD,
                                             int32_t* pFieldSAD);
/* Edge test of a 16x16 block: a sample of rows 0..14 and columns 0..14 is
 * flagged when the absolute difference to its right neighbour or to the
 * sample below is greater than diffThreshold; the result is 1 when the number
 * of flagged samples is greater than countThreshold, else 0 (both compared as
 * signed 32-bit values: a negative diffThreshold flags every sample, a negative
 * countThreshold gives 1). */
StatusCode qeviEdgesDetect16x16_16u_C1R(const uint16_t* pSrc, int32_t srcStep, int32_t diffThreshold,
                                        int32_t countThreshold, int32_t* pResult);
StatusCode qeviEdgesDetect16x16_8u_C1R(const uint8_t* pSrc, int32_t srcStep, int32_t diffThreshold,
                                       int32_t countThreshold, uint8_t* pResult);

#ifdef __cplusplus
}
#endif

#endif
