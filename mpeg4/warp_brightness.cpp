// Sprite brightness change: every sample p of a region becomes
// (p m + 520) >> 10 clipped to 0..255, m the factor in 1/1024.
//
// pmaddwd of the pairs (p, 1) with (m, 520) forms p m + 520 in 32-bit lanes
// (|m| <= 17900, so it cannot overflow), psrad 10 shifts arithmetically, and
// the two saturating packs clip to 0..255.
#include <smmintrin.h>

#include <cstring>

#include "frame/common.h"
#include "frame/simd.h"
#include "qevvc/mpeg4_warp.h"

namespace qev {
namespace {

// Eight samples in the low half of v scaled, in eight 16-bit lanes.
__m128i scale8(__m128i v, __m128i coeffs) {
    const __m128i p = _mm_cvtepu8_epi16(v), one = _mm_set1_epi16(1);
    const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(p, one), coeffs), 10);
    const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(p, one), coeffs), 10);
    return _mm_packs_epi32(lo, hi);
}

void ownChangeSpriteBrightness_MPEG4_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep, int32_t width, int32_t height,
                                             int32_t brightnessChangeFactor) {
    const int32_t f = brightnessChangeFactor;
    const int32_t m = 1024 + (f >= 0 ? 1024 * f + 50 : 1024 * f - 50) / 100;
    const __m128i coeffs = simd::set1Pair16(m, 520);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = rowAt(pSrcDst, srcDstStep, y);
        int32_t x = 0;
        for (; x + 16 <= width; x += 16) {
            const __m128i v = simd::load16(row + x);
            simd::store16(row + x, _mm_packus_epi16(scale8(v, coeffs), scale8(_mm_unpackhi_epi64(v, v), coeffs)));
        }
        if (x + 8 <= width) {
            simd::store8(row + x, _mm_packus_epi16(scale8(simd::load8(row + x), coeffs), _mm_setzero_si128()));
            x += 8;
        }
        if (x < width) {
            // The last samples through a register-sized copy: each is scaled once.
            uint8_t tail[8] = {};
            const size_t n = static_cast<size_t>(width - x);
            std::memcpy(tail, row + x, n);
            simd::store8(tail, _mm_packus_epi16(scale8(simd::load8(tail), coeffs), _mm_setzero_si128()));
            std::memcpy(row + x, tail, n);
        }
    }
}

}  // namespace

namespace impl {

StatusCode qeviChangeSpriteBrightness_MPEG4_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep, int32_t width,
                                                    int32_t height, int32_t brightnessChangeFactor) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if (brightnessChangeFactor < -112 || brightnessChangeFactor > 1648) return QEV_ERR_RANGE;
    if (brightnessChangeFactor == 0) return QEV_OK;
    ownChangeSpriteBrightness_MPEG4_8u_C1IR(pSrcDst, srcDstStep, width, height, brightnessChangeFactor);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
