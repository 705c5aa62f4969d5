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


#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_INTERP_H */
