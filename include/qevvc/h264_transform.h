/* H.264 dequantization, inverse transforms, SP/SI reconstruction, scaling levels. */
#ifndef QEVVC_H264_TRANSFORM_H
#define QEVVC_H264_TRANSFORM_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_TRANSFORM_H */
