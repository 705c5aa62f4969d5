/* Encoder residuals: differences between a block and its full- or
 * half-sample prediction from one or two references, plain block differences,
 * subtract-and-SAD and the sums of 4x4 sub-blocks of differences. */
#ifndef QEVVC_ME_DIFF_H
#define QEVVC_ME_DIFF_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Blocks are addressed by a pointer to the top-left sample and a signed 32-bit
 * row step in bytes, for every sample and result type; a negative step walks
 * the rows upwards. Rows of 16-bit values may start at any byte address, odd
 * ones included. Steps and alignment are not tested; no function needs any
 * alignment. Only the values each function names are written.
 *
 * Every function returns QEV_ERR_NULL_PTR when one of the pointers it tests is
 * null, before reading or writing anything, else QEV_OK.
 */

/*
 * Prediction differences: D = S - P as signed 16-bit values, S the current
 * sample and P its prediction, exactly (-255..255).
 *
 * A position is a McType read as mcType & 12: 0 full sample, 4 vertical half,
 * 8 horizontal half, 12 both (1 acts as 0, 5 as 4, -1 and 13 as 12). With s
 * the reference samples, d the horizontal neighbour distance (1 in a plane, 2
 * in interleaved U/V rows) and r = roundControl & 1:
 *   0:  s[y][x]
 *   4:  (s[y][x] + s[y+1][x] + 1 - r) >> 1
 *   8:  (s[y][x] + s[y][x+d] + 1 - r) >> 1
 *   12: (s[y][x] + s[y][x+d] + s[y+1][x] + s[y+1][x+d] + 2 - r) >> 2
 * A prediction reads the W x H reference bytes, d more bytes a row at 8 and
 * 12 and one more row at 4 and 12, and nothing else.
 *
 * The bidirectional forms (B) take P = (PF + PB + 1) >> 1, the average of the
 * forward prediction (pRefF at mcTypeF) and the backward one (pRefB at
 * mcTypeB), each formed with the same r; the average always rounds up.
 *
 * Interleaved U/V blocks (C2P2) are 8 pairs a row, 16 bytes, U in the even
 * bytes and V in the odd ones; the U differences go to pDiffU and the V
 * differences to pDiffV, 8 values a row each.
 */

/* W x H blocks of one plane (W = 16 or 8); when pPred is not null the
 * prediction P is written there too, W values a row as signed 16-bit values.
 * Tested: pSrcCur, pSrcRef, pDiff. */
StatusCode qeviGetDiff16x16_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pSrcRef, int32_t refStep,
                                     int16_t* pDiff, int32_t diffStep, int16_t* pPred, int32_t predStep,
                                     int32_t mcType, int32_t roundControl);
StatusCode qeviGetDiff16x8_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pSrcRef, int32_t refStep,
                                    int16_t* pDiff, int32_t diffStep, int16_t* pPred, int32_t predStep, int32_t mcType,
                                    int32_t roundControl);
StatusCode qeviGetDiff8x16_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pSrcRef, int32_t refStep,
                                    int16_t* pDiff, int32_t diffStep, int16_t* pPred, int32_t predStep, int32_t mcType,
                                    int32_t roundControl);
StatusCode qeviGetDiff8x8_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pSrcRef, int32_t refStep,
                                   int16_t* pDiff, int32_t diffStep, int16_t* pPred, int32_t predStep, int32_t mcType,
                                   int32_t roundControl);
StatusCode qeviGetDiff8x4_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pSrcRef, int32_t refStep,
                                   int16_t* pDiff, int32_t diffStep, int16_t* pPred, int32_t predStep, int32_t mcType,
                                   int32_t roundControl);
/* A 4x4 block at the full-sample position. Tested: pSrcCur, pSrcRef, pDiff. */
StatusCode qeviGetDiff4x4_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pSrcRef, int32_t refStep,
                                   int16_t* pDiff, int32_t diffStep);
/* Interleaved U/V blocks, 8 or 4 rows. Tested: pSrcCur, pSrcRef, pDiffU, pDiffV. */
StatusCode qeviGetDiff8x8_8u16s_C2P2(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pSrcRef, int32_t refStep,
                                     int16_t* pDiffU, int32_t diffUStep, int16_t* pDiffV, int32_t diffVStep,
                                     int32_t mcType, int32_t roundControl);
StatusCode qeviGetDiff8x4_8u16s_C2P2(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pSrcRef, int32_t refStep,
                                     int16_t* pDiffU, int32_t diffUStep, int16_t* pDiffV, int32_t diffVStep,
                                     int32_t mcType, int32_t roundControl);

/* Bidirectional, one plane. Tested: pSrcCur, pRefF, pRefB, pDiff. */
StatusCode qeviGetDiff16x16B_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pRefF, int32_t refFStep,
                                      int32_t mcTypeF, const uint8_t* pRefB, int32_t refBStep, int32_t mcTypeB,
                                      int16_t* pDiff, int32_t diffStep, int32_t roundControl);
StatusCode qeviGetDiff16x8B_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pRefF, int32_t refFStep,
                                     int32_t mcTypeF, const uint8_t* pRefB, int32_t refBStep, int32_t mcTypeB,
                                     int16_t* pDiff, int32_t diffStep, int32_t roundControl);
StatusCode qeviGetDiff8x16B_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pRefF, int32_t refFStep,
                                     int32_t mcTypeF, const uint8_t* pRefB, int32_t refBStep, int32_t mcTypeB,
                                     int16_t* pDiff, int32_t diffStep, int32_t roundControl);
StatusCode qeviGetDiff8x8B_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pRefF, int32_t refFStep,
                                    int32_t mcTypeF, const uint8_t* pRefB, int32_t refBStep, int32_t mcTypeB,
                                    int16_t* pDiff, int32_t diffStep, int32_t roundControl);
StatusCode qeviGetDiff8x4B_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pRefF, int32_t refFStep,
                                    int32_t mcTypeF, const uint8_t* pRefB, int32_t refBStep, int32_t mcTypeB,
                                    int16_t* pDiff, int32_t diffStep, int32_t roundControl);
/* Bidirectional, interleaved U/V. Tested: pSrcCur, pRefF, pRefB, pDiffU, pDiffV. */
StatusCode qeviGetDiff8x8B_8u16s_C2P2(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pRefF, int32_t refFStep,
                                      int32_t mcTypeF, const uint8_t* pRefB, int32_t refBStep, int32_t mcTypeB,
                                      int16_t* pDiffU, int32_t diffUStep, int16_t* pDiffV, int32_t diffVStep,
                                      int32_t roundControl);
StatusCode qeviGetDiff8x4B_8u16s_C2P2(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pRefF, int32_t refFStep,
                                      int32_t mcTypeF, const uint8_t* pRefB, int32_t refBStep, int32_t mcTypeB,
                                      int16_t* pDiffU, int32_t diffUStep, int16_t* pDiffV, int32_t diffVStep,
                                      int32_t roundControl);

/*
 * Block differences: pDst = pSrc1 - pSrc2 sample by sample, W values a row.
 * 8-bit samples give exact values (-255..255); 16-bit samples give
 * (a - b) modulo 65536 read as a signed 16-bit value, exact whenever the true
 * difference lies in -32768..32767 (65535 - 0 gives -1).
 * Tested: pSrc1, pSrc2, pDst.
 */
StatusCode qeviSub16x16_8u16s_C1R(const uint8_t* pSrc1, int32_t src1Step, const uint8_t* pSrc2, int32_t src2Step,
                                  int16_t* pDst, int32_t dstStep);
StatusCode qeviSub8x8_8u16s_C1R(const uint8_t* pSrc1, int32_t src1Step, const uint8_t* pSrc2, int32_t src2Step,
                                int16_t* pDst, int32_t dstStep);
StatusCode qeviSub4x4_8u16s_C1R(const uint8_t* pSrc1, int32_t src1Step, const uint8_t* pSrc2, int32_t src2Step,
                                int16_t* pDst, int32_t dstStep);
StatusCode qeviSub8x8_16u16s_C1R(const uint16_t* pSrc1, int32_t src1Step, const uint16_t* pSrc2, int32_t src2Step,
                                 int16_t* pDst, int32_t dstStep);
StatusCode qeviSub4x4_16u16s_C1R(const uint16_t* pSrc1, int32_t src1Step, const uint16_t* pSrc2, int32_t src2Step,
                                 int16_t* pDst, int32_t dstStep);
/* As qeviSub8x8_8u16s_C1R, and *pSAD = the sum of the 64 |differences|
 * (0..16320). Tested: pSrc1, pSrc2, pDst, pSAD. */
StatusCode qeviSubSAD8x8_8u16s_C1R(const uint8_t* pSrc1, int32_t src1Step, const uint8_t* pSrc2, int32_t src2Step,
                                   int16_t* pDst, int32_t dstStep, uint32_t* pSAD);

/*
 * Sums of differences over the 4x4 sub-blocks of an 8x8 or 16x16 block,
 * differences pSrc - pPred as above. Sub-blocks are numbered in raster order
 * (left to right within a band of four rows, bands top to bottom): sub-block k
 * of a 16x16 block covers rows 4 (k / 4) .. +3 and columns 4 (k % 4) .. +3, of
 * an 8x8 block rows 4 (k / 2) .. +3 and columns 4 (k % 2) .. +3. pSums[k] is
 * the sum of sub-block k (4 or 16 values). When pDiff is not null the
 * differences are written there in blocked layout: sub-block after sub-block,
 * each 16 consecutive values in raster order (64 or 256 values, no step).
 * 8-bit sums are exact (-4080..4080). The 16-bit forms sum the stored 16-bit
 * differences in 32 bits (40000 against 0 stores -25536 and sums -408576) and
 * ignore bit 0 of each step (a step of 33 reads rows 32 bytes apart).
 * Tested: pSrc, pPred, pSums.
 */
StatusCode qeviSumsDiff16x16Blocks4x4_8u16s_C1(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pPred,
                                               int32_t predStep, int16_t* pSums, int16_t* pDiff);
StatusCode qeviSumsDiff8x8Blocks4x4_8u16s_C1(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pPred,
                                             int32_t predStep, int16_t* pSums, int16_t* pDiff);
StatusCode qeviSumsDiff16x16Blocks4x4_16u32s_C1R(const uint16_t* pSrc, int32_t srcStep, const uint16_t* pPred,
                                                 int32_t predStep, int32_t* pSums, int16_t* pDiff);
StatusCode qeviSumsDiff8x8Blocks4x4_16u32s_C1R(const uint16_t* pSrc, int32_t srcStep, const uint16_t* pPred,
                                               int32_t predStep, int32_t* pSums, int16_t* pDiff);
/* An interleaved U/V 8x8 block (16 bytes a row, U in the even bytes) against
 * two 8x8 prediction planes: the U differences are the even bytes minus
 * pPredU, the V differences the odd bytes minus pPredV. Each channel gets its
 * 4 sums, and its blocked differences when its own pDiff is not null.
 * Tested: pSrc, pPredU, pSumsU, pPredV, pSumsV. */
StatusCode qeviSumsDiff8x8Blocks4x4_8u16s_C2P2(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pPredU,
                                               int32_t predUStep, const uint8_t* pPredV, int32_t predVStep,
                                               int16_t* pSumsU, int16_t* pDiffU, int16_t* pSumsV, int16_t* pDiffV);

#ifdef __cplusplus
}
#endif

#endif
