// Whole-region 3x3 and 5x5 box and Gauss filters of unsigned 16-bit images.
// No export reaches them; each walks its region itself, allocates nothing and
// checks nothing.
//
// All take (pSrc, srcStep, pDst, dstStep, width, height): pSrc and pDst at the
// first output pixel (pSrc at the centre of its window), row steps signed and
// in bytes, width in pixels, height in rows. With r = 1 (3x3) or 2 (5x5) the
// filters read exactly the window: the source rows r above to r below the
// region, from r pixels left of it to r pixels right of it (the caller makes
// that border readable). They write exactly width pixels of each of the height
// destination rows and nothing for a width or height below 1; AC4 leaves the
// fourth sample of every destination pixel as it was (C4 filters it). Taps
// are one pixel (1, 3 or 4 samples) apart, each channel filtered by itself; S
// is the weighted sum of one channel over the window, exact in 32 bits.
#pragma once

#include <cstdint>

namespace qev {

// Box means, the integer nearest to S / 9 or S / 25 (no ties arise):
//   3x3: ((S + 5) * 477218588) >> 32, 477218588 = floor(2^32 / 9);
//   5x5 C3: ((S + 13) * 171798691) >> 32, 171798691 = floor(2^32 / 25);
//   5x5 C1, AC4: float(S) * K25 (K25 = 0x3D23D70A, the float nearest 1/25),
//     converted with the rounding mode in force and limited to 0..65535: the
//     nearest integer under round-to-nearest; the filters leave the mode alone.
void ownFilterBox3x3_16u_C1R(const uint16_t* pSrc, int32_t srcStep, uint16_t* pDst, int32_t dstStep, int32_t width,
                             int32_t height);
void ownFilterBox3x3_16u_C3R(const uint16_t* pSrc, int32_t srcStep, uint16_t* pDst, int32_t dstStep, int32_t width,
                             int32_t height);
void ownFilterBox3x3_16u_AC4R(const uint16_t* pSrc, int32_t srcStep, uint16_t* pDst, int32_t dstStep, int32_t width,
                              int32_t height);
void ownFilterBox5x5_16u_C1R(const uint16_t* pSrc, int32_t srcStep, uint16_t* pDst, int32_t dstStep, int32_t width,
                             int32_t height);
void ownFilterBox5x5_16u_C3R(const uint16_t* pSrc, int32_t srcStep, uint16_t* pDst, int32_t dstStep, int32_t width,
                             int32_t height);
void ownFilterBox5x5_16u_AC4R(const uint16_t* pSrc, int32_t srcStep, uint16_t* pDst, int32_t dstStep, int32_t width,
                              int32_t height);

// Gauss:
//   3x3, mask 1 2 1 / 2 4 2 / 1 2 1: S / 16 rounded half to even,
//     (S + 7 + ((S >> 4) & 1)) >> 4;
//   5x5, mask rows 2 7 12 7 2 / 7 31 52 31 7 / 12 52 127 52 12 / (rows 1 and 0
//     again), sum 571: the integer nearest to S / 571 (571 is odd: no ties),
//     ((S + 286) * 7521834) >> 32, 7521834 = floor(2^32 / 571).
void ownFilterGauss3x3_16u_C1R(const uint16_t* pSrc, int32_t srcStep, uint16_t* pDst, int32_t dstStep, int32_t width,
                               int32_t height);
void ownFilterGauss3x3_16u_C3R(const uint16_t* pSrc, int32_t srcStep, uint16_t* pDst, int32_t dstStep, int32_t width,
                               int32_t height);
void ownFilterGauss3x3_16u_C4R(const uint16_t* pSrc, int32_t srcStep, uint16_t* pDst, int32_t dstStep, int32_t width,
                               int32_t height);
void ownFilterGauss3x3_16u_AC4R(const uint16_t* pSrc, int32_t srcStep, uint16_t* pDst, int32_t dstStep, int32_t width,
                                int32_t height);
void ownFilterGauss5x5_16u_C1R(const uint16_t* pSrc, int32_t srcStep, uint16_t* pDst, int32_t dstStep, int32_t width,
                               int32_t height);
void ownFilterGauss5x5_16u_C3R(const uint16_t* pSrc, int32_t srcStep, uint16_t* pDst, int32_t dstStep, int32_t width,
                               int32_t height);
void ownFilterGauss5x5_16u_C4R(const uint16_t* pSrc, int32_t srcStep, uint16_t* pDst, int32_t dstStep, int32_t width,
                               int32_t height);
void ownFilterGauss5x5_16u_AC4R(const uint16_t* pSrc, int32_t srcStep, uint16_t* pDst, int32_t dstStep, int32_t width,
                                int32_t height);

}  // namespace qev
