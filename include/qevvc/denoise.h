/* Denoisers. */
#ifndef QEVVC_DENOISE_H
#define QEVVC_DENOISE_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Edge-preserving smoothing of the region *pRoi of an 8-bit one-channel image
 * of size.width x size.height samples (pSrc and pDst at row 0, column 0 of
 * their planes, steps in bytes). Edges are found on the 3x3 box means of the
 * source (coordinates clamped to the image's inner samples) with a Roberts
 * cross: a sample is an edge when either diagonal difference of the means at
 * it and its lower-right neighbours reaches threshold, when threshold is 0 or
 * less, or when it lies in the image's last row or column. Every other region
 * sample not on the image's outer border becomes the mean of the non-edge
 * samples of its 3x3 block (the centre included): min(255, (T * R[n]) >> 16)
 * for n samples of sum T, R[n] being 65536 / n rounded (65535 for n = 1, so
 * one, three, five or seven equal samples v give v - 1). Edges and samples on
 * the image's border keep their source values. Only region samples of the
 * destination are written; the source is read only inside the image. pWork is
 * caller memory of at least 2 * (h + 3) * (w + 3) bytes for a region of w by h;
 * its contents on return are of no use to the caller. The destination must not
 * overlap the source.
 * Checks, the first failure deciding, with nothing written: a null pointer
 * QEV_ERR_NULL_PTR; an image width or height below 1 QEV_ERR_SIZE; a region
 * height below 3 QEV_ERR_TOO_SMALL; a region with x or y below 0, a width below
 * 1 or reaching past the image (or wider than INT32_MAX - 3) QEV_ERR_SIZE;
 * srcStep below 1 QEV_ERR_STEP; no memory for the box filter's row buffer
 * QEV_ERR_NO_MEMORY.
 */
StatusCode qeviFilterDenoiseSmooth_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                          RoiSize size, const RoiRect* pRoi, int32_t threshold, uint8_t* pWork);

#ifdef __cplusplus
}
#endif

#endif
