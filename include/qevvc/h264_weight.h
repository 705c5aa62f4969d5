/* H.264 weighted prediction, block averaging and plane expansion. */
#ifndef QEVVC_H264_WEIGHT_H
#define QEVVC_H264_WEIGHT_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Weighted sample prediction (clause 8.4.2.3 of the H.264 standard). a and b
 * are co-located samples of the first and second prediction; every right shift
 * is arithmetic and the clip to 0..255 (0..2^bitDepth - 1 in the 16-bit forms)
 * comes last:
 *   explicit:  clip(((a*w1 + b*w2 + 2^logWD) >> (logWD + 1)) + ((o1 + o2 + 1) >> 1))
 *   implicit:  clip((a*w1 + b*w2 + 32) >> 6)
 *   uni:       clip(((x*w + 2^(logWD-1)) >> logWD) + o), no rounding term at logWD 0
 * Weights and offsets may take any 32-bit value; results are exact. The 8-bit
 * planar forms and the 16-bit forms take logWD (and shift) 0..30 and refuse
 * other values with QEV_ERR_RANGE; the 16-bit forms that clip take bitDepth
 * 8..14 and refuse other values with QEV_ERR_RANGE. Block sizes are 2, 4, 8 or
 * 16 in each direction unless a function says otherwise. Checks run in the
 * order null pointer (QEV_ERR_NULL_PTR), step (QEV_ERR_STEP), size
 * (QEV_ERR_SIZE), range. Steps below the width are refused; so are negative
 * steps, except where a function says its steps are not tested. Interleaved
 * rows take 2 * width bytes, and their steps must be at least that. A
 * destination may be exactly one of its sources (same address and step).
 */

/* The blocks of the interleaved-chroma and 16-bit functions, filled by the
 * caller. In the interleaved forms the pointers address bytes, steps count
 * bytes and width counts (U, V) pairs; in the 16-bit forms the pointers
 * address uint16_t samples and steps count samples. */
typedef struct WeightBlockParams {
    const void* pSrc1;  /* first prediction */
    int32_t src1Step;
    const void* pSrc2;  /* second prediction */
    int32_t src2Step;
    void* pDst;         /* destination (the block weighted in place by the uni-directional form) */
    int32_t dstStep;
    int32_t width;
    int32_t height;
    int32_t bitDepth;   /* 16-bit forms: results are clipped to 0..2^bitDepth - 1 */
} WeightBlockParams;

/* The weights of one reference list for an interleaved (U, V) block. */
typedef struct ChromaWeightParams {
    int32_t logWD;  /* taken modulo 16 */
    int8_t weightU;
    int8_t weightV;
    int8_t offsetU;
    int8_t offsetV;
} ChromaWeightParams;

/* Explicit bi-directional weighting; srcStep serves both sources. */
StatusCode qeviBiDirWeightBlock_H264_8u_P2P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                              int32_t srcStep, int32_t dstStep, int32_t logWD, int32_t w1,
                                              int32_t o1, int32_t w2, int32_t o2, RoiSize roiSize);
/* Explicit bi-directional weighting with one step per block. */
StatusCode qeviBiDirWeightBlock_H264_8u_P3P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                              int32_t src1Step, int32_t src2Step, int32_t dstStep,
                                              int32_t logWD, int32_t w1, int32_t o1, int32_t w2, int32_t o2,
                                              RoiSize roiSize);
/* Implicit bi-directional weighting (denominator 64); srcStep serves both sources. */
StatusCode qeviBiDirWeightBlockImplicit_H264_8u_P2P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                                      int32_t srcStep, int32_t dstStep, int32_t w1, int32_t w2,
                                                      RoiSize roiSize);
/* Implicit bi-directional weighting of any region of at least 1 x 1 (smaller ones return 0); steps are signed and
 * not tested. */
StatusCode qeviBiDirWeightBlockImplicit_H264_8u_P3P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                                      int32_t src1Step, int32_t src2Step, int32_t dstStep,
                                                      int32_t w1, int32_t w2, RoiSize roiSize);
/* Uni-directional weighting of the block at pSrcDst in place. */
StatusCode qeviUniDirWeightBlock_H264_8u_C1R(uint8_t* pSrcDst, int32_t step, int32_t logWD, int32_t weight,
                                             int32_t offset, RoiSize roiSize);
/* The same arguments and behaviour as qeviUniDirWeightBlock_H264_8u_C1R, to which it forwards. */
StatusCode qeviUniDirWeightBlock_H264_8u_C1IR(uint8_t* pSrcDst, int32_t step, int32_t logWD, int32_t weight,
                                              int32_t offset, RoiSize roiSize);
/* pSrcDst = clip(((a*w1 + b*w2 + 2^(shift-1)) >> shift) + offset), b from pSrcDst, no rounding term at shift 0. */
StatusCode qeviWeightedAverage_H264_8u_C1IR(const uint8_t* pSrc1, uint8_t* pSrcDst, int32_t step, int32_t w1,
                                            int32_t w2, int32_t shift, int32_t offset, RoiSize roiSize);

/* Interleaved uni-directional weighting of the block at pDst in place, in signed 16-bit saturating arithmetic. */
StatusCode qeviUniDirWeightBlock_H264_8u_C2R(const WeightBlockParams* pParams, const ChromaWeightParams* pWeights);
/* Interleaved explicit bi-directional weighting; logWD is that of pWeights1. */
StatusCode qeviBiDirWeightBlock_H264_8u_C2R(const WeightBlockParams* pParams, const ChromaWeightParams* pWeights1,
                                            const ChromaWeightParams* pWeights2);
/* 16-bit default bi-prediction (a + b + 1) >> 1 of any block from 2 x 2 to 16 x 16; steps are not tested. */
StatusCode qeviBidir_H264_16u_P2P1R(const WeightBlockParams* pParams);
/* 16-bit explicit bi-directional weighting. */
StatusCode qeviBidirWeight_H264_16u_P2P1R(const WeightBlockParams* pParams, int32_t logWD, int32_t w1, int32_t o1,
                                          int32_t w2, int32_t o2);
/* 16-bit implicit bi-directional weighting. */
StatusCode qeviBidirWeightImplicit_H264_16u_P2P1R(const WeightBlockParams* pParams, int32_t w1, int32_t w2);
/* 16-bit uni-directional weighting in place; step counts samples. */
StatusCode qeviUnidirWeight_H264_16u_IP2P1R(uint16_t* pSrcDst, int32_t step, int32_t logWD, int32_t weight,
                                            int32_t offset, RoiSize roiSize, int32_t bitDepth);

/* Rounding average (a + b + 1) >> 1 of two blocks of 2 x 2 to 16 x 16 samples, one step for all three. */
StatusCode qeviInterpolateBlock_H264_8u_P2P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                              int32_t width, int32_t height, int32_t step);
/* As qeviInterpolateBlock_H264_8u_P2P1R with one step per block. */
StatusCode qeviInterpolateBlock_H264_8u_P3P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                              int32_t width, int32_t height, int32_t step1, int32_t step2,
                                              int32_t dstStep);

/* Extends a plane in place by border replicated edge samples on every side: mode 0 the frame, 1 its even rows
 * (top field), 2 its odd rows (bottom field), each field from its own rows. QEV_ERR_SIZE for an odd height, a
 * height below 2, a width below 1 or a negative border; a border of 0 then returns 0; QEV_ERR_BAD_ARG for another
 * mode. The caller's memory extends border samples and rows beyond the plane on every side. */
StatusCode qeviExpandPlane_H264_8u_C1R(uint8_t* pSrcDst, int32_t width, int32_t height, int32_t step, int32_t border,
                                       int32_t mode);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_WEIGHT_H */
