/* H.264 transforms and quantization, both directions: dequantization, inverse transforms, SP/SI reconstruction,
 * scaling levels, forward transforms and quantization. */
#ifndef QEVVC_H264_TRANSFORM_H
#define QEVVC_H264_TRANSFORM_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Status values of the H.264 transform and quantization functions. */
enum {
    QEV_ERR_LEVEL = -13 /* a quantized level above 2063 in magnitude, which CAVLC cannot code */
};

/* ---- Flat dequantization and inverse transforms (QP 0..51) ---- */

/* Dequantizes one 4x4 block in place (rows srcDstStep bytes apart, at least 8) and inverse-transforms it to the residual; *pDC, when given, replaces the dequantized DC. */
StatusCode qeviDequantTransformResidual_H264_16s_C1I(int16_t* pSrcDst, int32_t srcDstStep, const int16_t* pDC,
                                                     int32_t ac, int32_t QP);
/* 2x2 transform and flat dequantization of the four 4:2:0 chroma DC values, in place. */
StatusCode qeviTransformDequantChromaDC_H264_16s_C1I(int16_t* pSrcDst, int32_t QP);
/* 4x4 Hadamard transform and flat dequantization of the 16 Intra16x16 luma DC values, in place. */
StatusCode qeviTransformDequantLumaDC_H264_16s_C1I(int16_t* pSrcDst, int32_t QP);
/* Inverse 4x4 transform with saturating 16-bit arithmetic; pSrc may equal pDst. */
StatusCode qeviTransformResidual4x4Inv_H264_16s_C1(const int16_t* pSrc, int16_t* pDst);
/* Inverse 4x4 transform with wrapping 32-bit arithmetic; pSrc may equal pDst. */
StatusCode qeviTransformResidual4x4Inv_H264_32s_C1(const int32_t* pSrc, int32_t* pDst);

/* ---- SP and SI slices ---- */

/* Forward 4x4 core transform of an 8-bit prediction block (rows srcStep bytes apart) into 16 coefficients. */
StatusCode qeviTransformPrediction_H264_8u16s_C1(const uint8_t* pSrc, int32_t srcStep, int16_t* pDst);
/* Reconstructs one SP/SI 4x4 block in the transform domain: levels in, samples 0..255 out; QS (and QP unless switching) 0..51. */
StatusCode qeviDequantTransformResidual_SISP_H264_16s_C1I(int16_t* pSrcDst, const int16_t* pTransformedPred,
                                                          const int16_t* pDC, int32_t ac, int32_t QP, int32_t QS,
                                                          int32_t switching);
/* Requantizes the four SP/SI 4:2:0 chroma DC values with their transformed prediction; writes the dequantized DCs. */
StatusCode qeviTransformDequantChromaDC_SISP_H264_16s_C1I(int16_t* pSrcDst, const int16_t* pPredDC, int32_t QP,
                                                          int32_t QS, int32_t switching);

/* ---- Inverse quantization with level-scale rows (null pScaleLevels: the flat row for QP mod 6) ---- */

/* Dequantizes and inverse-transforms a 4x4 block, writes the residual back (ac bit 0) and adds it to the 8-bit prediction; QP 0..51. */
StatusCode qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(const uint8_t* pPred, int32_t predStep, int16_t* pSrcDst,
                                                         const int16_t* pDC, uint8_t* pDst, int32_t dstStep,
                                                         int32_t QP, int32_t ac, const int16_t* pScaleLevels);
/* The 32-bit form for high bit depths: 16-bit samples, steps in bytes, QP 0..87, bitDepth 9..14. */
StatusCode qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(const uint16_t* pPred, int32_t predStep, int32_t* pSrcDst,
                                                         const int32_t* pDC, uint16_t* pDst, int32_t dstStep,
                                                         int32_t QP, int32_t ac, int32_t bitDepth,
                                                         const int16_t* pScaleLevels);
/* Inverse 2x2 transform and dequantization of the 4:2:0 chroma DC values, in place; QP 0..39. */
StatusCode qeviTransformQuantInvChromaDC2x2_H264_16s_C1I(int16_t* pSrcDst, int32_t QP, const int16_t* pScaleLevels);
/* The 32-bit 4:2:0 chroma DC form; QP 0..75. */
StatusCode qeviTransformQuantInvChromaDC2x2_H264_32s_C1I(int32_t* pSrcDst, int32_t QP, const int16_t* pScaleLevels);
/* Inverse 2x4 transform and dequantization of the 4:2:2 chroma DC values (four rows of two), in place; QP 0..39. */
StatusCode qeviTransformQuantInvChromaDC2x4_H264_16s_C1I(int16_t* pSrcDst, int32_t QP, const int16_t* pScaleLevels);
/* The 32-bit 4:2:2 chroma DC form; QP 0..75. */
StatusCode qeviTransformQuantInvChromaDC2x4_H264_32s_C1I(int32_t* pSrcDst, int32_t QP, const int16_t* pScaleLevels);
/* Inverse 4x4 Hadamard transform and dequantization of the Intra16x16 luma DC values, in place; QP 0..51. */
StatusCode qeviTransformQuantInvLumaDC4x4_H264_16s_C1I(int16_t* pSrcDst, int32_t QP, const int16_t* pScaleLevels);
/* The 32-bit Intra16x16 luma DC form; QP 0..87. */
StatusCode qeviTransformQuantInvLumaDC4x4_H264_32s_C1I(int32_t* pSrcDst, int32_t QP, const int16_t* pScaleLevels);

/* ---- Scaling-level generation (weights 1..255; a zero weight gives QEV_ERR_QP) ---- */

/* Level scales and forward multipliers of a raster 4x4 scaling list for QP mod 6 = qpRem (0..5, else QEV_ERR_RANGE). */
StatusCode qeviGenScaleLevel4x4_H264_8u16s_C1(const uint8_t* pScalingList, int16_t* pDstInvLevelScale,
                                              uint16_t* pDstLevelScale, int32_t qpRem);
/* The 8x8 form: list rows srcStep bytes apart, 64 contiguous outputs each; qpRem outside 0..5 gives QEV_ERR_QP. */
StatusCode qeviGenScaleLevel8x8_H264_8u16s_D2(const uint8_t* pScalingList, int32_t srcStep,
                                              int16_t* pDstInvLevelScale, uint16_t* pDstLevelScale, int32_t qpRem);

/* ---- Forward 4x4 transform and quantization ----
 * Level of a coefficient c with multiplier M: sign(c) * ((|c| * M + R) >> shift), R = floor(2^shift / 3) when intra
 * is nonzero, else floor(2^shift / 6). Default multipliers (a null or absent pLevelScale): the standard's 4x4
 * quantization factors for QP mod 6, shift 15 + QP / 6. Caller multipliers (16 in raster order, as
 * qeviGenScaleLevel4x4_H264_8u16s_C1 writes them): shift 11 + QP / 6. Products with a 32-bit factor are formed in
 * 64 bits. 16-bit levels are the saturated level; 32-bit levels keep the low 32 bits of the level.
 * pScanRank: 16 signed values, the scanning position of each raster position. *pLastPos receives the largest
 * pScanRank entry of a nonzero level, 0 when all levels are zero. */

/* Forward core transform of a 4x4 residual block, rows then columns, every sum saturated to 16 bits. */
StatusCode qeviTransformResidual4x4Fwd_H264_16s_C1(const int16_t* pSrc, int16_t* pDst);
/* The same in wrapping 32-bit arithmetic. */
StatusCode qeviTransformResidual4x4Fwd_H264_32s_C1(const int32_t* pSrc, int32_t* pDst);
/* Quantizes 16 coefficients with the caller's 32-bit multipliers (required); QP 0..51; *pNumLevels: the count of
 * nonzero levels. */
StatusCode qeviQuantizeResidual4x4Fwd_H264_16s32s_C1(const int16_t* pSrc, int16_t* pDst, int32_t* pNumLevels,
                                                     int32_t* pLastPos, const int32_t* pLevelScale,
                                                     const int16_t* pScanRank, int32_t QP, int32_t intra);
/* Quantizes 16 coefficients; pLevelScale (unsigned 16-bit) may be null; QP 0..51. */
StatusCode qeviQuantizeResidual4x4Fwd_H264_16s_C1(const int16_t* pSrc, int16_t* pDst, int32_t* pNumLevels,
                                                  int32_t* pLastPos, const uint16_t* pLevelScale,
                                                  const int16_t* pScanRank, int32_t QP, int32_t intra);
/* Quantizes 16 32-bit coefficients; pLevelScale (signed 32-bit) may be null; QP 0..87. */
StatusCode qeviQuantizeResidual4x4Fwd_H264_32s_C1(const int32_t* pSrc, int32_t* pDst, int32_t* pNumLevels,
                                                  int32_t* pLastPos, const int32_t* pLevelScale,
                                                  const int16_t* pScanRank, int32_t QP, int32_t intra);
/* Transforms (saturating 16-bit, as qeviTransformResidual4x4Fwd_H264_16s_C1) and quantizes a residual block; QP
 * 0..51; *pNumLevels is negated when the level at raster position 0 is nonzero. */
StatusCode qeviTransformQuantFwd4x4_H264_16s_C1(const int16_t* pSrc, int16_t* pDst, int32_t QP, int32_t* pNumLevels,
                                                int32_t intra, const int16_t* pScanRank, int32_t* pLastPos,
                                                const uint16_t* pLevelScale);
/* The same with an exact 32-bit transform and 32-bit levels; QP 0..87. */
StatusCode qeviTransformQuantFwd4x4_H264_16s32s_C1(const int16_t* pSrc, int32_t* pDst, int32_t QP,
                                                   int32_t* pNumLevels, int32_t intra, const int16_t* pScanRank,
                                                   int32_t* pLastPos, const uint16_t* pLevelScale);
/* Transforms and quantizes in place with the default multipliers; QP 0..51. A level above 2063 in magnitude gives
 * QEV_ERR_LEVEL with nothing written. *pNumLevels as the form above, modulo 256; *pLastPos keeps its low 7 bits. */
StatusCode qeviTransformQuantResidual_H264_16s_C1I(int16_t* pSrcDst, int32_t QP, int8_t* pNumLevels, uint8_t intra,
                                                   const int16_t* pScanRank, uint8_t* pLastPos);

/* ---- Forward DC transforms and quantization ----
 * pSrcDst holds the DC values (raster order: 2x2, four rows of two, or 4x4) and receives the levels. With the
 * transform flag nonzero the transformed values are computed from pSrcDst and stored in pTBlock first; with it zero
 * they are read from pTBlock. Transforms: 2x2 and 2x4 Hadamard, luma (H c H) >> 1; the 16-bit forms store the exact
 * result saturated to 16 bits, the 32-bit forms wrap. Default multiplier: the class-0 quantization factor of QP mod 6,
 * shift 16 + QP / 6; caller multiplier: pScaleLevels[0] (a qeviGenScaleLevel4x4_H264_8u16s_C1 multiplier row, may
 * be null), shift 12 + QP / 6. The 2x4 forms take QP + 3 for both. Levels of 16-bit chroma arrays are saturated, of
 * the 16-bit luma array their low 16 bits, of 32-bit arrays formed in 64 bits and kept to the low 32 bits.
 * *pNumLevels is negated when the level at position 0 is nonzero (the luma forms: when pTBlock[0] is nonzero). */

/* 4:2:0 chroma DC of 8-bit video (transform wrapping in 16 bits); QP 0..39; any nonzero intra means intra. A level
 * above 2063 gives QEV_ERR_LEVEL, pSrcDst and pNumLevels unwritten. */
StatusCode qeviTransformQuantChromaDC_H264_16s_C1I(int16_t* pSrcDst, int16_t* pTBlock, int32_t QP,
                                                   int8_t* pNumLevels, uint8_t intra, uint8_t transform);
/* Intra16x16 luma DC of 8-bit video, default multipliers, intra rounding; QP 0..51; levels saturated; count negated
 * when the level at position 0 is nonzero; *pLastPos keeps its low 7 bits. A level above 2063 gives QEV_ERR_LEVEL,
 * pSrcDst, pNumLevels and pLastPos unwritten. */
StatusCode qeviTransformQuantLumaDC_H264_16s_C1I(int16_t* pSrcDst, int16_t* pTBlock, int32_t QP, int8_t* pNumLevels,
                                                 uint8_t transform, const int16_t* pScanRank, uint8_t* pLastPos);
/* 4:2:0 chroma DC; QP 0..39. */
StatusCode qeviTransformQuantFwdChromaDC2x2_H264_16s_C1I(int16_t* pSrcDst, int16_t* pTBlock, int32_t QP,
                                                         int32_t* pNumLevels, int32_t intra, int32_t transform,
                                                         const uint16_t* pScaleLevels);
/* 4:2:0 chroma DC, 32-bit; QP 0..75. */
StatusCode qeviTransformQuantFwdChromaDC2x2_H264_32s_C1I(int32_t* pSrcDst, int32_t* pTBlock, int32_t QP,
                                                         int32_t* pNumLevels, int32_t intra, int32_t transform,
                                                         const uint16_t* pScaleLevels);
/* 4:2:2 chroma DC (eight values); QP 0..39. */
StatusCode qeviTransformQuantFwdChromaDC2x4_H264_16s_C1I(int16_t* pSrcDst, int16_t* pTBlock, int32_t QP,
                                                         int32_t* pNumLevels, int32_t intra, int32_t transform,
                                                         const uint16_t* pScaleLevels);
/* 4:2:2 chroma DC, 32-bit; QP 0..75. */
StatusCode qeviTransformQuantFwdChromaDC2x4_H264_32s_C1I(int32_t* pSrcDst, int32_t* pTBlock, int32_t QP,
                                                         int32_t* pNumLevels, int32_t intra, int32_t transform,
                                                         const uint16_t* pScaleLevels);
/* Intra16x16 luma DC, intra rounding (with a caller multiplier R = 682 * 2^(QP / 6 + 1)); QP 0..51. */
StatusCode qeviTransformQuantFwdLumaDC4x4_H264_16s_C1I(int16_t* pSrcDst, int16_t* pTBlock, int32_t QP,
                                                       int32_t* pNumLevels, int32_t transform,
                                                       const int16_t* pScanRank, int32_t* pLastPos,
                                                       const uint16_t* pScaleLevels);
/* Intra16x16 luma DC, 32-bit; QP 0..87. */
StatusCode qeviTransformQuantFwdLumaDC4x4_H264_32s_C1I(int32_t* pSrcDst, int32_t* pTBlock, int32_t QP,
                                                       int32_t* pNumLevels, int32_t transform,
                                                       const int16_t* pScanRank, int32_t* pLastPos,
                                                       const uint16_t* pScaleLevels);

/* ---- 8x8 transforms and quantization (64 values in raster order, any alignment) ---- */

/* Inverse 8x8 transform (the standard's result for conforming input), (m + 32) >> 6 added to the 8-bit prediction
 * and clipped to 0..255; pSrc is not written; pDst may be pPred with the same step. */
StatusCode qeviTransformLuma8x8InvAddPred_H264_16s8u_C1R(const uint8_t* pPred, int32_t predStep, const int16_t* pSrc,
                                                         uint8_t* pDst, int32_t dstStep);
/* High-bit-depth form, steps in bytes: the 32-bit transform m (wrapping) replaces the coefficients; each sample is
 * (m + 32 + 64 p) >> 6 clipped to 0..(1 << (bitDepth & 31)) - 1 and to 32767. bitDepth is not refused. */
StatusCode qeviTransformInvAddPredLuma8x8_H264_32s16u_C1R(const uint16_t* pPred, int32_t predStep, int32_t* pSrcDst,
                                                          uint16_t* pDst, int32_t dstStep, int32_t bitDepth);
/* Quantizes 64 coefficients with the caller's forward factors (a qeviGenScaleLevel8x8_H264_8u16s_D2 table, read as
 * signed), offset (intraFlag ? 682 : 342) << (qp6 + 1), shift qp6 + 12; qp6 = QP / 6 in 0..8, else QEV_ERR_QP.
 * *pNumLevels is negated when the level at position 0 is nonzero; *pLastPos is the largest pScanRank entry of a
 * nonzero level, at least 0. pDst may be pSrc. */
StatusCode qeviQuantLuma8x8_H264_16s_C1(const int16_t* pSrc, int16_t* pDst, int32_t qp6, int32_t intraFlag,
                                        const int16_t* pScanRank, const int16_t* pLevelScale, int32_t* pNumLevels,
                                        int32_t* pLastPos);
/* The 32-bit form: factors read unsigned, products in 64 bits, levels keep their low 32 bits; qp6 0..14. */
StatusCode qeviQuantLuma8x8_H264_32s_C1(const int32_t* pSrc, int32_t* pDst, int32_t qp6, int32_t intraFlag,
                                        const int16_t* pScanRank, const uint16_t* pLevelScale, int32_t* pNumLevels,
                                        int32_t* pLastPos);
/* Dequantizes 64 levels in place with LevelScale8x8 (qeviGenScaleLevel8x8_H264_8u16s_D2's first table); qp6 0..8:
 * below 6 the rounded result is saturated, from 6 on the low 16 bits are kept. */
StatusCode qeviQuantLuma8x8Inv_H264_16s_C1I(int16_t* pSrcDst, int32_t qp6, const int16_t* pInvLevelScale);
/* The 32-bit form, qp6 0..14, wrapping in 32 bits. Levels beyond +-32767, which bit depths from 9 allow, are clamped
 * to 16 bits before the product. */
StatusCode qeviQuantInvLuma8x8_H264_32s_C1I(int32_t* pSrcDst, int32_t qp6, const int16_t* pInvLevelScale);
/* Forward 8x8 transform (rows, then columns, no scaling), every sum saturated to 16 bits; pDst may be pSrc. */
StatusCode qeviTransformFwdLuma8x8_H264_16s_C1(const int16_t* pSrc, int16_t* pDst);
/* The same in place. */
StatusCode qeviTransformLuma8x8Fwd_H264_16s_C1I(int16_t* pSrcDst);
/* The exact forward 8x8 transform of 16-bit residuals into 32-bit coefficients. */
StatusCode qeviTransformFwdLuma8x8_H264_16s32s_C1(const int16_t* pSrc, int32_t* pDst);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_TRANSFORM_H */
