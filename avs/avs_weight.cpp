// AVS weighted prediction: d = clip(((s * scale + 16) >> 5) + offset).
//
// The kernels work in signed 16-bit lanes: pmulhrsw of (s << 3) by (scale << 7)
// is (s * scale * 1024 + 16384) >> 15 = (s * scale + 16) >> 5, exact while
// scale << 7 fits 16 bits (scale -256..255); the offset is added with signed
// saturation and the pack clips to 0..255. The weighted term then lies within
// -2040..2032, so an offset beyond the 16-bit range gives the same samples as
// the offset saturated to it. Other scales take a 64-bit scalar loop.
#include <smmintrin.h>

#include <cstddef>
#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "qevvc/avs_inter.h"

namespace qev {
namespace {

using simd::load16;
using simd::load4;
using simd::load8;
using simd::store16;
using simd::store8;

constexpr int32_t kMinVectorScale = -256, kMaxVectorScale = 255;

struct WeightLanes {
    __m128i scale;   // scale << 7
    __m128i offset;  // offset saturated to 16 bits
};

inline WeightLanes weightLanes(int32_t scale, int32_t offset) {
    return {_mm_set1_epi16(static_cast<int16_t>(scale * 128)), _mm_set1_epi16(sat16(offset))};
}

// Eight zero-extended samples, weighted, still 16-bit.
inline __m128i weigh(__m128i samples, const WeightLanes& w) {
    return _mm_adds_epi16(_mm_mulhrs_epi16(_mm_slli_epi16(samples, 3), w.scale), w.offset);
}

// Rows rows of N (4, 8 or 16) columns: all of them loaded, then weighted and
// stored, so a destination equal to the source is read before it is written.
template <int N, int Rows>
__attribute__((always_inline)) inline void weighRows(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst,
                                                     ptrdiff_t dstStep, const WeightLanes& w) {
    const __m128i zero = _mm_setzero_si128();
    if constexpr (N == 4) {
        static_assert(Rows == 4);
        // Four rows of four samples in one register.
        const __m128i r01 = _mm_unpacklo_epi32(load4(src), load4(src + srcStep));
        const __m128i r23 = _mm_unpacklo_epi32(load4(src + 2 * srcStep), load4(src + 3 * srcStep));
        const __m128i all = _mm_unpacklo_epi64(r01, r23);
        const __m128i out = _mm_packus_epi16(weigh(_mm_unpacklo_epi8(all, zero), w),
                                             weigh(_mm_unpackhi_epi8(all, zero), w));
        simd::storeU32(dst, static_cast<uint32_t>(_mm_cvtsi128_si32(out)));
        simd::storeU32(dst + dstStep, static_cast<uint32_t>(_mm_extract_epi32(out, 1)));
        simd::storeU32(dst + 2 * dstStep, static_cast<uint32_t>(_mm_extract_epi32(out, 2)));
        simd::storeU32(dst + 3 * dstStep, static_cast<uint32_t>(_mm_extract_epi32(out, 3)));
    } else if constexpr (N == 8) {
        __m128i in[Rows];
#pragma GCC unroll 8
        for (int r = 0; r < Rows; ++r) in[r] = load8(src + r * srcStep);
#pragma GCC unroll 4
        for (int r = 0; r < Rows; r += 2) {
            const __m128i out = _mm_packus_epi16(weigh(_mm_unpacklo_epi8(in[r], zero), w),
                                                 weigh(_mm_unpacklo_epi8(in[r + 1], zero), w));
            store8(dst + r * dstStep, out);
            store8(dst + (r + 1) * dstStep, _mm_unpackhi_epi64(out, out));
        }
    } else {
        __m128i in[Rows];
#pragma GCC unroll 4
        for (int r = 0; r < Rows; ++r) in[r] = load16(src + r * srcStep);
#pragma GCC unroll 4
        for (int r = 0; r < Rows; ++r)
            store16(dst + r * dstStep, _mm_packus_epi16(weigh(_mm_unpacklo_epi8(in[r], zero), w),
                                                        weigh(_mm_unpackhi_epi8(in[r], zero), w)));
    }
}

// N columns of height rows (a positive multiple of 4): 8 rows a step for 8
// columns, with a 4-row tail; 4 rows a step otherwise.
template <int N>
void weightColumns(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t height,
                   int32_t scale, int32_t offset) {
    constexpr int kStepRows = N == 8 ? 8 : 4;
    const WeightLanes w = weightLanes(scale, offset);
    int32_t y = 0;
    for (; y + kStepRows <= height; y += kStepRows)
        weighRows<N, kStepRows>(rowAt(pSrc, srcStep, y), srcStep, rowAt(pDst, dstStep, y), dstStep, w);
    if constexpr (kStepRows == 8)
        if (y < height) weighRows<N, 4>(rowAt(pSrc, srcStep, y), srcStep, rowAt(pDst, dstStep, y), dstStep, w);
}

// The formula at full width, for any scale and offset.
void weightScalar(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t width,
                  int32_t height, int32_t scale, int32_t offset) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = rowAt(pSrc, srcStep, y);
        uint8_t* d = rowAt(pDst, dstStep, y);
        for (int32_t x = 0; x < width; ++x) {
            const int64_t v = ((int64_t{s[x]} * scale + 16) >> 5) + offset;
            d[x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
}

// Weighted prediction of 4, 8 or 16 columns of height rows (a positive multiple
// of 4), for scale -256..255 and any offset.
void ownWeightPredictionW4_AVS_8u(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                  int32_t height, int32_t scale, int32_t offset) {
    weightColumns<4>(pSrc, srcStep, pDst, dstStep, height, scale, offset);
}
void ownWeightPredictionW8_AVS_8u(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                  int32_t height, int32_t scale, int32_t offset) {
    weightColumns<8>(pSrc, srcStep, pDst, dstStep, height, scale, offset);
}
void ownWeightPredictionW16_AVS_8u(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                   int32_t height, int32_t scale, int32_t offset) {
    weightColumns<16>(pSrc, srcStep, pDst, dstStep, height, scale, offset);
}

}  // namespace

namespace impl {

StatusCode qeviWeightPrediction_AVS_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                           int32_t scale, int32_t offset, RoiSize roiSize) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    const int32_t width = roiSize.width, height = roiSize.height;
    // Widths 0, 4, ..., 28 and heights that are multiples of 4.
    if ((width & ~28) != 0 || (height & 3) != 0) return QEV_ERR_SIZE;
    if (width == 0 || height <= 0) return QEV_OK;
    if (scale < kMinVectorScale || scale > kMaxVectorScale) {
        weightScalar(pSrc, srcStep, pDst, dstStep, width, height, scale, offset);
        return QEV_OK;
    }
    // Parts of 16, 8 and 4 columns, by the bits of the width.
    int32_t column = 0;
    if ((width & 16) != 0) {
        ownWeightPredictionW16_AVS_8u(pSrc, srcStep, pDst, dstStep, height, scale, offset);
        column = 16;
    }
    if ((width & 8) != 0) {
        ownWeightPredictionW8_AVS_8u(pSrc + column, srcStep, pDst + column, dstStep, height, scale, offset);
        column += 8;
    }
    if ((width & 4) != 0) ownWeightPredictionW4_AVS_8u(pSrc + column, srcStep, pDst + column, dstStep, height, scale, offset);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
