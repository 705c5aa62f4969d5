/* Generic motion compensation: full- and half-sample block copies, residual
 * additions, block averages, interpolate-and-average and the MC block families
 * (prediction plus residual, single and bidirectional). */
#ifndef QEVVC_MC_H
#define QEVVC_MC_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Blocks are W x H bytes (width before height in the names), addressed by a
 * pointer to the top-left sample and a signed 32-bit row step in bytes; a
 * negative step walks a block stored bottom-up. Residual blocks hold signed
 * 16-bit values, 8 to a row, and their step also counts bytes (any value, odd
 * ones included). Steps and alignment are not tested; no function needs any
 * alignment.
 *
 * acc (the half-sample position) is read as acc & 3: 0 full sample, 1
 * horizontal half, 2 vertical half, 3 half in both directions; the higher bits
 * are ignored (4 acts as 0, 5 as 1, -1 as 3). rounding is read as rounding & 1:
 * with s the reference samples, r = rounding & 1,
 *   full:       s[y][x]
 *   horizontal: (s[y][x] + s[y][x+1] + 1 - r) >> 1
 *   vertical:   (s[y][x] + s[y+1][x] + 1 - r) >> 1
 *   both:       (s[y][x] + s[y][x+1] + s[y+1][x] + s[y+1][x+1] + 2 - r) >> 2
 * exactly. A prediction reads the W x H reference samples, one more column at
 * the horizontal and both positions and one more row at the vertical and both
 * positions, and nothing else; the caller keeps them readable.
 *
 * Every function returns QEV_ERR_NULL_PTR when one of its pointers is null,
 * before reading or writing anything, else QEV_OK. It writes only the
 * destination block's own bytes.
 */

/* Half-sample copies: pDst = the prediction of the block at pSrc. */
StatusCode qeviCopy16x16HP_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t acc,
                                  int32_t rounding);
StatusCode qeviCopy16x8HP_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t acc,
                                 int32_t rounding);
StatusCode qeviCopy8x8HP_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t acc,
                                int32_t rounding);
StatusCode qeviCopy8x4HP_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t acc,
                                int32_t rounding);
/* Full-sample copies. */
StatusCode qeviCopy16x16_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep);
StatusCode qeviCopy8x8_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep);

/* Residual additions: every stored sample is clamp(p + v, 0, 255) for the
 * 8-bit sample p and the signed 16-bit addend v, for every v. */
/* pDst = the 8x8 prediction from pRef at acc and rounding, plus the residual at pSrc1. */
StatusCode qeviAdd8x8HP_16s8u_C1RS(const int16_t* pSrc1, int32_t step1, const uint8_t* pRef, int32_t refStep,
                                   uint8_t* pDst, int32_t dstStep, int32_t acc, int32_t rounding);
/* The residual at pSrc added to the 8x8 block at pSrcDst in place. */
StatusCode qeviAdd8x8_16s8u_C1IRS(const int16_t* pSrc, int32_t srcStep, uint8_t* pSrcDst, int32_t srcDstStep);
/* value added to each sample of the 8x8 block at pSrcDst. */
StatusCode qeviAddC8x8_16s8u_C1IR(int16_t value, uint8_t* pSrcDst, int32_t srcDstStep);

/* Block averages (p + q + 1) >> 1. The destination may be one of the sources
 * (same address and step). In place: pSrcDst tested first, then pSrc; three
 * blocks: pSrc1, pSrc2, then pDst. */
StatusCode qeviAverage16x16_8u_C1IR(const uint8_t* pSrc, int32_t srcStep, uint8_t* pSrcDst, int32_t srcDstStep);
StatusCode qeviAverage16x16_8u_C1R(const uint8_t* pSrc1, int32_t step1, const uint8_t* pSrc2, int32_t step2,
                                   uint8_t* pDst, int32_t dstStep);
StatusCode qeviAverage8x8_8u_C1IR(const uint8_t* pSrc, int32_t srcStep, uint8_t* pSrcDst, int32_t srcDstStep);
StatusCode qeviAverage8x8_8u_C1R(const uint8_t* pSrc1, int32_t step1, const uint8_t* pSrc2, int32_t step2,
                                 uint8_t* pDst, int32_t dstStep);

/* Interpolate-and-average: pSrcDst = (p + pSrcDst + 1) >> 1, p the prediction
 * of the block at pSrc at acc and rounding, rounded to 8 bits first. */
StatusCode qeviInterpolateAverage16x16_8u_C1IR(const uint8_t* pSrc, int32_t srcStep, uint8_t* pSrcDst,
                                               int32_t srcDstStep, int32_t acc, int32_t rounding);
StatusCode qeviInterpolateAverage16x8_8u_C1IR(const uint8_t* pSrc, int32_t srcStep, uint8_t* pSrcDst,
                                              int32_t srcDstStep, int32_t acc, int32_t rounding);
StatusCode qeviInterpolateAverage8x8_8u_C1IR(const uint8_t* pSrc, int32_t srcStep, uint8_t* pSrcDst,
                                             int32_t srcDstStep, int32_t acc, int32_t rounding);
StatusCode qeviInterpolateAverage8x4_8u_C1IR(const uint8_t* pSrc, int32_t srcStep, uint8_t* pSrcDst,
                                             int32_t srcDstStep, int32_t acc, int32_t rounding);

/*
 * MC blocks: pDst = clamp(P + e, 0, 255), P the prediction of the block and e
 * the signed 16-bit residual of each byte, exactly for every e (-32768 gives
 * 0, 32767 gives 255). The bidirectional forms (B) take
 * P = (PF + PB + 1) >> 1, the average of a forward and a backward prediction,
 * each rounded to 8 bits first; that average always rounds up.
 *
 * A prediction's position is a McType read as mcType & 12: 0 full sample, 4
 * vertical half, 8 horizontal half, 12 both (1 acts as 0, 5 as 4, -4 and 13 as
 * 12). With s the reference samples, d the horizontal neighbour distance and r
 * the rounding:
 *   0:  s[y][x]
 *   4:  (s[y][x] + s[y+1][x] + 1 - r) >> 1
 *   8:  (s[y][x] + s[y][x+d] + 1 - r) >> 1
 *   12: (s[y][x] + s[y][x+d] + s[y+1][x] + s[y+1][x+d] + 2 - r) >> 2
 * A prediction reads the W x H reference bytes, d more bytes a row at 8 and
 * 12 and one more row at 4 and 12, and nothing else; the caller keeps them
 * readable. Only the W x H destination bytes are written. Steps are signed
 * byte counts (residual steps too, any value); no alignment is needed.
 * pSrcYData holds W values a row, value x for destination byte x.
 *
 * Null pointers give QEV_ERR_NULL_PTR before anything is read or written,
 * tested in argument order: the references, the residuals, then pDst. Every
 * mcType and roundControl is served.
 */

/* 16 and 8 bytes wide, planar (d = 1), or interleaved U/V (d = 2: the UV and
 * 16x4 forms, whose 16-byte rows are eight U/V pairs). r = roundControl & 1. */
StatusCode qeviMC16x16_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                             uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl);
StatusCode qeviMC16x8_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl);
StatusCode qeviMC16x8UV_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                              uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl);
StatusCode qeviMC16x4_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl);
StatusCode qeviMC8x16_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl);
StatusCode qeviMC8x8_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                           uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl);
StatusCode qeviMC8x4_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                           uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl);
StatusCode qeviMC16x16B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                              int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                              uint8_t* pDst, int32_t dstStep, int32_t roundControl);
StatusCode qeviMC16x8B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                             int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                             uint8_t* pDst, int32_t dstStep, int32_t roundControl);
StatusCode qeviMC16x8BUV_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                               int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                               uint8_t* pDst, int32_t dstStep, int32_t roundControl);
StatusCode qeviMC16x4B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                             int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                             uint8_t* pDst, int32_t dstStep, int32_t roundControl);
StatusCode qeviMC8x16B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                             int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                             uint8_t* pDst, int32_t dstStep, int32_t roundControl);
StatusCode qeviMC8x8B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                            int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t roundControl);
StatusCode qeviMC8x4B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                            int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t roundControl);

/* Interleaved U/V blocks of eight pairs (16 bytes a row, d = 2) with planar
 * residuals: pSrcU and pSrcV hold 8 values a row, U value i for byte 2i and V
 * value i for byte 2i + 1, rows srcUVStep bytes apart. Positions 4 and 8 take
 * r = roundControl & 1; position 12 takes r = 1 for any nonzero roundControl
 * and 0 for 0. */
StatusCode qeviMC8x4_16s8u_P2C2R(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcU, const int16_t* pSrcV,
                                 int32_t srcUVStep, uint8_t* pDst, int32_t dstStep, int32_t mcType,
                                 int32_t roundControl);
StatusCode qeviMC8x8_16s8u_P2C2R(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcU, const int16_t* pSrcV,
                                 int32_t srcUVStep, uint8_t* pDst, int32_t dstStep, int32_t mcType,
                                 int32_t roundControl);
StatusCode qeviMC8x4B_16s8u_P2C2R(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF,
                                  const uint8_t* pSrcRefB, int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcU,
                                  const int16_t* pSrcV, int32_t srcUVStep, uint8_t* pDst, int32_t dstStep,
                                  int32_t roundControl);
StatusCode qeviMC8x8B_16s8u_P2C2R(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF,
                                  const uint8_t* pSrcRefB, int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcU,
                                  const int16_t* pSrcV, int32_t srcUVStep, uint8_t* pDst, int32_t dstStep,
                                  int32_t roundControl);

/* 2- and 4-wide planar blocks (d = 1). roundControl enters the numerators as
 * the integer it is, division truncating toward zero:
 * (a + b + 1 - r) / 2 and (a + b + c + d + 2 - r) / 4 with r = roundControl,
 * exact for every int32 value (2 gives (a + b - 1) / 2). The bidirectional
 * value is (PF + PB + 2e + 1) >> 1. */
StatusCode qeviMC2x2_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                           uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl);
StatusCode qeviMC2x4_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                           uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl);
StatusCode qeviMC4x2_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                           uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl);
StatusCode qeviMC4x4_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                           uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl);
StatusCode qeviMC4x8_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                           uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl);
StatusCode qeviMC2x2B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                            int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t roundControl);
StatusCode qeviMC2x4B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                            int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t roundControl);
StatusCode qeviMC4x2B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                            int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t roundControl);
StatusCode qeviMC4x4B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                            int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t roundControl);
StatusCode qeviMC4x8B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                            int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t roundControl);

#ifdef __cplusplus
}
#endif

#endif
