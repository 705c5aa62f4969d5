// H.263 spatial-scalability interpolation: a base-layer plane enlarged by two
// vertically, horizontally or both, with the filter (3, 1) / 4 and +2 rounding
// in one direction and its product (9, 3, 3, 1) / 16 with +8 in two; the
// samples beyond the edges repeat the edge sample.
//
// (3 a + b + 2) >> 2 is the byte average avg3(b, a, a) = (b + 2a + a + 2) >> 2,
// exact in 8 bits.
#include <smmintrin.h>

#include <cstring>

#include "frame/common.h"
#include "frame/simd.h"
#include "mpeg4/h263_resample.h"
#include "qevvc/h263_resample.h"

namespace qev {
namespace {

inline uint8_t nearFar(uint32_t nearSample, uint32_t farSample) {
    return static_cast<uint8_t>((3 * nearSample + farSample + 2) >> 2);
}

// Both output rows between source rows a and b for N columns from x.
template <int N>
inline void verticalStep(const uint8_t* a, const uint8_t* b, uint8_t* d1, uint8_t* d2, ptrdiff_t x) {
    const __m128i va = simd::loadBytes<N>(a + x), vb = simd::loadBytes<N>(b + x);
    simd::storeBytes<N>(d1 + x, simd::avg3_8u(vb, va, va));
    simd::storeBytes<N>(d2 + x, simd::avg3_8u(va, vb, vb));
}

// W x H to W x 2H: output rows 0 and 2H - 1 copy the outer source rows, rows
// 2r + 1 and 2r + 2 weigh rows r and r + 1 by 3, 1 and 1, 3. 16 columns a
// step; a row of 16 or more ends with a step overlapping the previous one, a
// shorter one goes 8, 4 and 2 columns (the width is even).
void ownSpatialInterpolationVer_H263_8u(const uint8_t* pSrc, int32_t srcStep, int32_t width, int32_t height,
                                        uint8_t* pDst, int32_t dstStep) {
    const size_t rowBytes = static_cast<size_t>(width);
    std::memcpy(pDst, pSrc, rowBytes);
    for (int64_t r = 0; r + 1 < height; ++r) {
        const uint8_t* a = rowAt(pSrc, srcStep, r);
        const uint8_t* b = rowAt(pSrc, srcStep, r + 1);
        uint8_t* d1 = rowAt(pDst, dstStep, 2 * r + 1);
        uint8_t* d2 = rowAt(pDst, dstStep, 2 * r + 2);
        if (width >= 16) {
            ptrdiff_t x = 0;
            for (; x + 16 <= width; x += 16) verticalStep<16>(a, b, d1, d2, x);
            if (x < width) verticalStep<16>(a, b, d1, d2, width - 16);
            continue;
        }
        ptrdiff_t x = 0;
        if ((width & 8) != 0) {
            verticalStep<8>(a, b, d1, d2, 0);
            x = 8;
        }
        if ((width & 4) != 0) {
            verticalStep<4>(a, b, d1, d2, x);
            x += 4;
        }
        if ((width & 2) != 0) verticalStep<2>(a, b, d1, d2, x);
    }
    std::memcpy(rowAt(pDst, dstStep, 2 * int64_t{height} - 1), rowAt(pSrc, srcStep, int64_t{height} - 1), rowBytes);
}

// 16 source samples from x to 32 output samples from 2x. The neighbours left
// and right are loaded from the row, or at the row's ends made by repeating
// its end sample, so nothing outside the row is read.
inline void horizontalStep(const uint8_t* s, int32_t width, uint8_t* d, ptrdiff_t x) {
    const __m128i mid = simd::load16(s + x);
    const __m128i left = x == 0 ? _mm_shuffle_epi8(mid, _mm_setr_epi8(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14))
                                : simd::load16(s + x - 1);
    const __m128i right = x + 16 == width
                              ? _mm_shuffle_epi8(mid, _mm_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15))
                              : simd::load16(s + x + 1);
    const __m128i even = simd::avg3_8u(left, mid, mid);  // (s(x - 1) + 3 s(x) + 2) >> 2 at 2x
    const __m128i odd = simd::avg3_8u(right, mid, mid);  // (3 s(x) + s(x + 1) + 2) >> 2 at 2x + 1
    simd::store16(d + 2 * x, _mm_unpacklo_epi8(even, odd));
    simd::store16(d + 2 * x + 16, _mm_unpackhi_epi8(even, odd));
}

// W x H to 2W x H: output 2x is (s(x - 1) + 3 s(x) + 2) >> 2, output 2x + 1 is
// (3 s(x) + s(x + 1) + 2) >> 2, s(-1) = s(0) and s(W) = s(W - 1), so the outer
// outputs copy the end samples. 16 source samples a step from any destination
// alignment; a row of 16 or more ends with an overlapping step, a shorter one
// goes sample by sample.
void ownSpatialInterpolationHor_H263_8u(const uint8_t* pSrc, int32_t srcStep, int32_t width, int32_t height,
                                        uint8_t* pDst, int32_t dstStep) {
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* s = rowAt(pSrc, srcStep, y);
        uint8_t* d = rowAt(pDst, dstStep, y);
        if (width >= 16) {
            ptrdiff_t x = 0;
            for (; x + 16 <= width; x += 16) horizontalStep(s, width, d, x);
            if (x < width) horizontalStep(s, width, d, width - 16);
            continue;
        }
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t left = s[x == 0 ? 0 : x - 1], right = s[x + 1 == width ? x : x + 1];
            d[2 * x] = nearFar(s[x], left);
            d[2 * x + 1] = nearFar(s[x], right);
        }
    }
}

}  // namespace

namespace impl {

StatusCode qeviSpatialInterpolation_H263_8u_C1R(const uint8_t* pSrc, int32_t srcStep, RoiSize srcRoiSize, uint8_t* pDst,
                                                int32_t dstStep, int32_t interpType) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    const int32_t width = srcRoiSize.width, height = srcRoiSize.height;
    if (width < 4 || height < 4 || (width & 1) != 0 || (height & 1) != 0) return QEV_ERR_SIZE;
    if (interpType == 3)
        ownUpsampleFour_H263_8u(pSrc, srcStep, width, height, pDst, dstStep, 1, -1);
    else if (interpType == 2)
        ownSpatialInterpolationVer_H263_8u(pSrc, srcStep, width, height, pDst, dstStep);
    else
        ownSpatialInterpolationHor_H263_8u(pSrc, srcStep, width, height, pDst, dstStep);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
