/* H.264 8-bit chroma interpolation, planar and interleaved. */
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

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_INTERP_CHROMA_H */
