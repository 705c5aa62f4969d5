/* H.263 resampling: halving and doubling of 8-bit planes and of 16-bit
 * prediction-error blocks, the interpolation of spatial scalability, and the
 * resampling of a 4:2:0 reference picture through four corner vectors. */
#ifndef QEVVC_H263_RESAMPLE_H
#define QEVVC_H263_RESAMPLE_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Every function reads its source and writes a separate destination; steps
 * are signed byte counts (also for the 16-bit blocks). On an error nothing is
 * written.
 *
 * rnd, the rounding addend of the 8-bit functions, is 0 or 1 and is added to
 * the fixed rounding constant of each formula: 1 rounds exact halves up, 0
 * rounds them down (not the RoundingControl of the MC functions). Any other
 * value gives -5.
 *
 * Doubling places output sample i of a line at source coordinate (2i - 1) / 4:
 * between source samples a = (i - 1) >> 1 (arithmetic, -1 for i = 0) and a + 1,
 * weighted 3 and 1 for odd i, 1 and 3 for even i; in two dimensions the
 * weights are the products 9, 3, 3, 1.
 */

/* 16x16 prediction errors to 8x8:
 * d(i, j) = (s(2i, 2j) + s(2i, 2j+1) + s(2i+1, 2j) + s(2i+1, 2j+1) + 2) >> 2,
 * the sums wrapping in 16 bits, which is exact for every prediction error of
 * an 8-bit picture. -8 for a null pointer. */
StatusCode qeviDownsampleFour16x16_H263_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep);

/* 8x8 prediction errors to 16x16, divisions truncating toward zero: the four
 * corners copy the nearest source corner; the other samples of the outer rows
 * and columns are (3 near + far + 2) / 4 along the edge; every inner sample is
 * (9, 3, 3, 1-weighted sum + 8) / 16. -8 for a null pointer. */
StatusCode qeviUpsampleFour8x8_H263_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep);

/* An 8-bit plane of W x H to floor(W / 2) x floor(H / 2):
 * d(i, j) = (s(2i, 2j) + s(2i, 2j+1) + s(2i+1, 2j) + s(2i+1, 2j+1) + 1 + rnd) >> 2.
 * An odd last column or row is never read. -8 for a null pointer, -6 for a
 * width or height below 1 (a width or height of 1 writes nothing), -5 for rnd
 * outside 0..1. */
StatusCode qeviDownsampleFour_H263_8u_C1R(const uint8_t* pSrc, int32_t srcStep, RoiSize srcRoiSize, uint8_t* pDst,
                                          int32_t dstStep, int32_t rnd);

/* An 8-bit plane of W x H to 2W x 2H: every output sample is
 * (9, 3, 3, 1-weighted sum + 7 + rnd) >> 4, a source sample outside the plane
 * being fillValue (0..255) or, for a negative fillValue, the nearest plane
 * sample. -8 for a null pointer; -6 for a width or height below 4 or odd; -5
 * for rnd outside 0..1, then for a fillValue above 255. */
StatusCode qeviUpsampleFour_H263_8u_C1R(const uint8_t* pSrc, int32_t srcStep, RoiSize srcRoiSize, uint8_t* pDst,
                                        int32_t dstStep, int32_t rnd, int32_t fillValue);

/* Spatial-scalability interpolation of an 8-bit plane of W x H, outside
 * samples repeating the nearest edge sample:
 *   interpType 3: 2W x 2H, (9, 3, 3, 1-weighted sum + 8) >> 4;
 *   interpType 2: W x 2H, (3 near + far + 2) >> 2 down each column;
 *   any other interpType: 2W x H, (3 near + far + 2) >> 2 along each row.
 * The destination holds the output size of the type. -8 for a null pointer,
 * -6 for a width or height below 4 or odd, whatever the type. */
StatusCode qeviSpatialInterpolation_H263_8u_C1R(const uint8_t* pSrc, int32_t srcStep, RoiSize srcRoiSize, uint8_t* pDst,
                                                int32_t dstStep, int32_t interpType);

/*
 * Reference picture resampling of a 4:2:0 picture: source luma W x H (chroma
 * W/2 x H/2) to destination luma Wd x Hd (chroma Wd/2 x Hd/2).
 *
 * pWarpParams holds four vectors in half samples, dx0, dy0, dx1, dy1, dx2, dy2,
 * dx3, dy3: vector 0 displaces the top-left corner, the top-right corner adds
 * vector 1, the bottom-left vector 2, the bottom-right vectors 1, 2 and 3; with
 * all eight zero the destination is scaled onto the whole source. Each
 * destination sample maps to a source position at half-sample accuracy
 * (accuracy 0) or sixteenth-sample accuracy (any other value), bilinearly
 * interpolated with halves rounded by rnd (0 or 1).
 *
 * Samples outside the source, by fillMode: 0 the caller's pFillColor (Y, Cb,
 * Cr in 0..255; a negative Y selects edge repetition for every plane and Cb,
 * Cr are then ignored); 1 black (16, 128, 128); 2 grey (128, 128, 128); any
 * other value repetition of the nearest edge sample. pFillColor is read only
 * in mode 0.
 *
 * Checks in this order: -8 for a null plane or pWarpParams, then for a null
 * pFillColor in mode 0; -6 for a source width, source height, destination
 * width or destination height (in that order) below 4, odd or above 65536;
 * -5 for rnd outside 0..1, then in mode 0 with a Y value of 0 or more for a
 * Y, Cb or Cr value outside 0..255. Every accepted call writes every sample of
 * the three destination planes. Results are stored without clamping: after the
 * checks above every one lies in 0..255.
 */
StatusCode qeviResample_H263_8u_P3R(const uint8_t* pSrcY, int32_t srcYStep, RoiSize srcYRoiSize, const uint8_t* pSrcCb,
                                    int32_t srcCbStep, const uint8_t* pSrcCr, int32_t srcCrStep, uint8_t* pDstY,
                                    int32_t dstYStep, RoiSize dstYRoiSize, uint8_t* pDstCb, int32_t dstCbStep,
                                    uint8_t* pDstCr, int32_t dstCrStep, const int16_t* pWarpParams, int32_t accuracy,
                                    int32_t rnd, int32_t fillMode, const int32_t* pFillColor);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H263_RESAMPLE_H */
