/* H.264 8-bit luma interpolation and the interpolation records. */
#ifndef QEVVC_H264_INTERP_H
#define QEVVC_H264_INTERP_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A block to interpolate, filled by the caller of the block forms (luma, and
 * the planar and interleaved chroma forms). Motion vectors are in quarter luma
 * samples, or eighth chroma samples in the chroma forms. */
typedef struct InterpolateBlockParams {
    const uint8_t* pSrc[2];  /* reference plane origin(s): [0] luma or U, [1] V */
    int32_t srcStep;         /* reference row step in bytes */
    uint8_t* pDst[2];        /* destination block(s): [0] luma or U, [1] V */
    int32_t dstStep;         /* destination row step in bytes */
    int32_t frameWidth;      /* reference plane width in samples */
    int32_t frameHeight;     /* reference plane height in rows */
    int32_t blockWidth;
    int32_t blockHeight;
    int32_t blockX;          /* block position in the plane */
    int32_t blockY;
    int32_t mvX;
    int32_t mvY;
} InterpolateBlockParams;

/* Luma block at quarter-sample fraction (dx, dy) of the reference at pSrc, whose read samples all exist. */
StatusCode qeviInterpolateLuma_H264_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                           int32_t dx, int32_t dy, RoiSize roiSize);
/* As the plain form, the rows above block row outPixels (the picture's first row) repeating it. */
StatusCode qeviInterpolateLumaTop_H264_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                              int32_t dx, int32_t dy, int32_t outPixels, RoiSize roiSize);
/* As the plain form, the rows below block row height - 1 - outPixels (the picture's last row) repeating it. */
StatusCode qeviInterpolateLumaBottom_H264_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst,
                                                 int32_t dstStep, int32_t dx, int32_t dy, int32_t outPixels,
                                                 RoiSize roiSize);
/* Luma block of a record, every reference coordinate clamped into the frame. */
StatusCode qeviInterpolateLumaBlock_H264_8u_P1R(const InterpolateBlockParams* pParams);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_INTERP_H */
