/* Generic motion compensation: full- and half-sample block copies, residual
 * additions, block averages and interpolate-and-average. */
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

#ifdef __cplusplus
}
#endif

#endif
