/* Conversions of packed or planar 8-bit 4:2:2 pictures: to three 4:2:0 planes
 * with rotation, and to downscaled 16-bit RGB with rotation. */
#ifndef QEVVC_YUV_CONVERT_H
#define QEVVC_YUV_CONVERT_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Rotation codes: 0 none, 1 a quarter turn counter-clockwise, 2 a quarter turn
 * clockwise, 3 a half turn. A packed 4:2:2 row holds each pixel pair in four
 * bytes Cb, Y0, Cr, Y1 (Y0 the left pixel's luma). Planes are a pointer to the
 * first sample and a signed step in bytes; a negative step walks rows
 * upwards. Steps are not tested. Sources and destinations must not overlap.
 * roiSize counts source pixels. Checks run in the order each function gives;
 * on a failing one nothing is written.
 */

/*
 * 4:2:2 to 4:2:0 with rotation. The working size is W x H, the width and the
 * height rounded down to even; a last odd column or row is not read. Luma
 * sample (r, c) moves unchanged, and each 2x2 block (i, j) = (r / 2, c / 2)
 * gets Cb and Cr = (row 2i + row 2i + 1 + 1) >> 1 of its pixel pair's chroma,
 * placed as follows (destination Y is W x H for rotations 0 and 3, H x W for
 * 1 and 2; Cb and Cr half of that in both directions):
 *   0: Y (r, c)                 chroma (i, j)
 *   1: Y (W - 1 - c, r)         chroma (W/2 - 1 - j, i)
 *   2: Y (c, H - 1 - r)         chroma (j, H/2 - 1 - i)
 *   3: Y (H - 1 - r, W - 1 - c) chroma (H/2 - 1 - i, W/2 - 1 - j)
 * Only those samples are written. pDst and dstStep are in the order Y, Cb, Cr.
 * Returns 35 when the width or the height is odd, else 0.
 *
 * C2P3R, a packed source: pSrc, pDst, pDst[0..2] or dstStep null -8; width
 * or height below 2 -6; rotation other than 0..3 -5.
 */
StatusCode qeviCbYCr422ToYCbCr420_Rotate_8u_C2P3R(const uint8_t* pSrc, int32_t srcStep, RoiSize roiSize,
                                                  uint8_t* const pDst[3], const int32_t dstStep[3], int32_t rotation);
/*
 * P3R, three source planes in the order Cb, Y, Cr (Cb and Cr one sample per
 * pixel pair, full height), each with its own step: pSrc, pDst, pDst[0..2],
 * pSrc[0..2], srcStep or dstStep null -8; width or height below 2 -6;
 * rotation other than 0..3 -5.
 */
StatusCode qeviCbYCr422ToYCbCr420_Rotate_8u_P3R(const uint8_t* const pSrc[3], const int32_t srcStep[3],
                                                RoiSize roiSize, uint8_t* const pDst[3], const int32_t dstStep[3],
                                                int32_t rotation);

/*
 * Packed 4:2:2 to 16-bit RGB, reduced by factor (2, 4 or 8) in both
 * directions and rotated. The output is ow x oh = width / factor x height /
 * factor pixels (leftover source columns and rows are not read); output pixel
 * (i, j) covers source rows f*i .. f*i + f - 1 and pixels f*j .. f*j + f - 1.
 * sampling 1 takes the luma of pixel f*j in row f*i, and for the output pair
 * (2k, 2k + 1) the chroma of the source pair holding pixel 2k*f. sampling 2
 * averages the footprint with rounded pairwise averages (a + b + 1) >> 1, in a
 * fixed tree per factor; the two pixels of an output pair share one chroma
 * average, and the last column of an odd ow averages its own footprint only.
 * The conversion, in integers with truncating shifts:
 *   y = 1192 * (Y - 16), u = Cb - 128, v = Cr - 128,
 *   blue = clamp((y + 2065 u) >> 13, 0, 31), red = clamp((y + 1634 v) >> 13, 0, 31),
 *   green = clamp((y - 401 u - 833 v) >> 12, 0, 63) (RGB565, rgb555 zero)
 *        or clamp((y - 401 u - 833 v) >> 13, 0, 31) (RGB555, rgb555 nonzero),
 *   pixel = blue | green << 5 | red << 11 (RGB565) or red << 10 (RGB555).
 * The pixel of (i, j) goes to destination (row, column) (i, j), (ow - 1 - j,
 * i), (j, oh - 1 - i) or (oh - 1 - i, ow - 1 - j) for rotation 0, 1, 2 or 3;
 * destination rows are dstStep / 2 pixels apart (dstStep in bytes, the
 * division rounding toward zero). Checks: pSrc or pDst null -8; width or
 * height below factor -6 (before the factor is tested); factor other than 2,
 * 4, 8 -23; sampling other than 1, 2 -22; rotation other than 0..3 -5.
 * Returns 35 when the width or the height is odd, else 0.
 */
StatusCode qeviResizeCCRotate_8u_C2R(const uint8_t* pSrc, int32_t srcStep, RoiSize roiSize, uint16_t* pDst,
                                     int32_t dstStep, int32_t factor, int32_t sampling, int32_t rgb555,
                                     int32_t rotation);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_YUV_CONVERT_H */
