/* H.264 chroma interpolation: 8-bit planar and interleaved, 16-bit planar. */
#ifndef QEVVC_H264_INTERP_CHROMA_H
#define QEVVC_H264_INTERP_CHROMA_H

#include "qevvc.h"
#include "qevvc/h264_interp.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Eighth-sample bilinear chroma prediction (clause 8.4.2.2.2 of the H.264
 * standard). Fractions dx, dy are 0..7. Served block shapes (width x height):
 * 2x2, 2x4, 2x8, 4x2, 4x4, 4x8, 4x16, 8x4, 8x8, 8x16; a height of 0 returns 0
 * without writing, any other shape gives QEV_ERR_SIZE. In the interleaved
 * forms a row holds (U, V) byte pairs and widths and positions count pairs.
 * The block forms predict as if every reference coordinate were clamped into
 * the frame, for any vector (zero included) and position; a reference area
 * on a frame without samples gives QEV_ERR_SIZE.
 */

/* One block of one plane; pSrc is the reference block's top-left integer sample. */
StatusCode qeviInterpolateChroma_H264_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                             int32_t dx, int32_t dy, RoiSize roiSize);

/* As the plain form; the first outPixels reference rows lie above the picture and repeat its first row. */
StatusCode qeviInterpolateChromaTop_H264_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                                int32_t dx, int32_t dy, int32_t outPixels, RoiSize roiSize);

/* As the plain form; the last outPixels reference rows lie below the picture and repeat its last row. */
StatusCode qeviInterpolateChromaBottom_H264_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst,
                                                   int32_t dstStep, int32_t dx, int32_t dy, int32_t outPixels,
                                                   RoiSize roiSize);

/* U (pSrc[0]) and V (pSrc[1]) planes of a block given by position and vector, frame edges repeated. */
StatusCode qeviInterpolateChromaBlock_H264_8u_P2R(const InterpolateBlockParams* pParams);

/* One block of an interleaved reference into planar U and V destinations sharing dstStep. */
StatusCode qeviInterpolateChroma_H264_8u_C2P2R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDstU, uint8_t* pDstV,
                                               int32_t dstStep, int32_t dx, int32_t dy, RoiSize roiSize);

/* Interleaved reference (pSrc[0]) into planar U (pDst[0]) and V (pDst[1]), frame edges repeated. */
StatusCode qeviInterpolateChromaBlock_H264_8u_C2P2R(const InterpolateBlockParams* pParams);

/* Interleaved reference (pSrc[0]) into an interleaved destination (pDst[0]), frame edges repeated. */
StatusCode qeviInterpolateChromaBlock_H264_8u_C2C2R(const InterpolateBlockParams* pParams);

/*
 * 16-bit planar chroma, records of qevvc/h264_interp.h (steps in samples;
 * bitDepth is not read, nothing is clipped). The plain, Top and Bottom forms
 * check, in order: null record, pSrc or pDst (QEV_ERR_NULL_PTR); srcStep or
 * dstStep below 8 (QEV_ERR_STEP); dx or dy outside 0..7 (QEV_ERR_BAD_ARG); a
 * height other than 2, 4, 8, 16, then a width other than 2, 4, 8
 * (QEV_ERR_SIZE). The block form serves every even width from 2 to 14 and every
 * even height from 2 to 16; a height of 0 returns 0 without writing, any other
 * size gives QEV_ERR_SIZE, as does a reference area on a frame without samples.
 */
StatusCode qeviInterpolateChroma_H264_16u_C1R(const InterpolateParams16u* pParams);
/* As the plain form; the first outPixels reference rows lie above the picture and repeat its first row. */
StatusCode qeviInterpolateChromaTop_H264_16u_C1R(const InterpolateParams16u* pParams, int32_t outPixels);
/* As the plain form; the last outPixels reference rows lie below the picture and repeat its last row. */
StatusCode qeviInterpolateChromaBottom_H264_16u_C1R(const InterpolateParams16u* pParams, int32_t outPixels);
/* U (pSrc[0]) and V (pSrc[1]) planes of a block given by position and vector, frame edges repeated. */
StatusCode qeviInterpolateChromaBlock_H264_16u_P2R(const InterpolateBlockParams16u* pParams);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_INTERP_CHROMA_H */
