/* H.264 8-bit and 16-bit luma interpolation and the interpolation records. */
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

/* The 16-bit records, for the 16-bit luma and chroma forms: pointers address
 * uint16_t samples and every step counts samples, not bytes. bitDepth gives
 * the luma clip bound 2^bitDepth - 1, a depth below 1 acting as 1 and one above
 * 16 as 16; samples above the bound are still read exactly. The chroma forms
 * do not read bitDepth. */
typedef struct InterpolateParams16u {
    const uint16_t* pSrc;  /* reference sample at the block's integer position */
    int32_t srcStep;       /* reference row step in samples */
    uint16_t* pDst;        /* destination block */
    int32_t dstStep;       /* destination row step in samples */
    int32_t dx;            /* fraction: quarter samples (luma), eighth samples (chroma) */
    int32_t dy;
    RoiSize roiSize;       /* block width, then height */
    int32_t bitDepth;
} InterpolateParams16u;

/* As InterpolateBlockParams with 16-bit samples, steps in samples, and the bit depth. */
typedef struct InterpolateBlockParams16u {
    const uint16_t* pSrc[2];  /* reference plane origin(s): [0] luma or U, [1] V */
    int32_t srcStep;          /* reference row step in samples */
    uint16_t* pDst[2];        /* destination block(s): [0] luma or U, [1] V */
    int32_t dstStep;          /* destination row step in samples */
    int32_t frameWidth;       /* reference plane width in samples */
    int32_t frameHeight;      /* reference plane height in rows */
    int32_t blockWidth;
    int32_t blockHeight;
    int32_t blockX;           /* block position in the plane */
    int32_t blockY;
    int32_t mvX;              /* quarter luma samples, or eighth chroma samples */
    int32_t mvY;
    int32_t bitDepth;
} InterpolateBlockParams16u;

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

/*
 * 16-bit luma. The plain, Top and Bottom forms serve 4x4, 4x8, 8x4, 8x8, 8x16,
 * 16x8 and 16x16 blocks; they check, in order: null record, pSrc or pDst
 * (QEV_ERR_NULL_PTR); srcStep, then dstStep below the width (QEV_ERR_STEP);
 * dx, then dy outside 0..3 (QEV_ERR_BAD_ARG); the size (QEV_ERR_SIZE). The
 * reference rows and columns read are those of the 8-bit forms.
 */
StatusCode qeviInterpolateLuma_H264_16u_C1R(const InterpolateParams16u* pParams);
/* As the plain form, the rows above block row outPixels (the picture's first row) repeating it. */
StatusCode qeviInterpolateLumaTop_H264_16u_C1R(const InterpolateParams16u* pParams, int32_t outPixels);
/* As the plain form, the rows below block row height - 1 - outPixels (the picture's last row) repeating it. */
StatusCode qeviInterpolateLumaBottom_H264_16u_C1R(const InterpolateParams16u* pParams, int32_t outPixels);
/* Luma block of a record (pSrc[0] into pDst[0]), every reference coordinate clamped into the frame.
 * Widths 4, 8, 12, 16 and heights 4, 8, 12, 16; a width of 0 or a height of 0 or below returns 0
 * without writing; other sizes, and a reference on a frame without samples, give QEV_ERR_SIZE. */
StatusCode qeviInterpolateLumaBlock_H264_16u_P1R(const InterpolateBlockParams16u* pParams);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_INTERP_H */
