// VC-1 range mapping of one plane: x -> clamp((((x - 128) (R + 9) + 4) >> 3)
// + 128). (x - 128) (R + 9) lies within -2048..2032, so 16-bit lanes hold every
// intermediate exactly and the unsigned-saturating pack is the clamp.
#include <smmintrin.h>

#include <cstddef>
#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"

namespace qev {
namespace {

inline int32_t mapSample(int32_t x, int32_t scale) { return clipU8((((x - 128) * scale + 4) >> 3) + 128); }

// Rows of groups*8 samples, eight per step, each group read before it is written.
void ownRangeMapping_VC1_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t height,
                                int32_t groups, int32_t rangeMapValue) {
    const __m128i scale = _mm_set1_epi16(static_cast<int16_t>(rangeMapValue + 9));
    const __m128i k128 = _mm_set1_epi16(128), k4 = _mm_set1_epi16(4);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = rowAt(pSrc, srcStep, y);
        uint8_t* d = rowAt(pDst, dstStep, y);
        for (int32_t g = 0; g < groups; ++g) {
            __m128i v = _mm_sub_epi16(simd::loadWidenU8<8>(s + 8 * g), k128);
            v = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(v, scale), k4), 3);
            v = _mm_add_epi16(v, k128);
            simd::store8(d + 8 * g, _mm_packus_epi16(v, v));
        }
    }
}

// Any width: each row left to right, two samples a step (both read, then both
// written) and a last single one.
void mapRowsScalar(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t width,
                   int32_t height, int32_t rangeMapValue) {
    const int32_t scale = rangeMapValue + 9;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = rowAt(pSrc, srcStep, y);
        uint8_t* d = rowAt(pDst, dstStep, y);
        int32_t x = 0;
        for (; x + 1 < width; x += 2) {
            const int32_t a = s[x], b = s[x + 1];
            d[x] = static_cast<uint8_t>(mapSample(a, scale));
            d[x + 1] = static_cast<uint8_t>(mapSample(b, scale));
        }
        if (x < width) d[x] = static_cast<uint8_t>(mapSample(s[x], scale));
    }
}

}  // namespace

namespace impl {

StatusCode qeviRangeMapping_VC1_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                       RoiSize roiSize, int32_t rangeMapValue) {
    if (!pSrc || !pDst) return QEV_ERR_NULL_PTR;
    if (static_cast<uint32_t>(rangeMapValue) > 7) return QEV_ERR_RANGE;
    const int32_t width = roiSize.width, height = roiSize.height;
    if (height < 1 || width < 1) return QEV_OK;
    if (width % 8 == 0 && width <= srcStep && width <= dstStep)
        ownRangeMapping_VC1_8u_C1R(pSrc, srcStep, pDst, dstStep, height, width / 8, rangeMapValue);
    else
        mapRowsScalar(pSrc, srcStep, pDst, dstStep, width, height, rangeMapValue);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
