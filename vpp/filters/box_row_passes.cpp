// Row passes of the box filter: the sum of three or five neighbouring column
// sums scaled to the mean. One template per pass over the sample type and the
// layout; the arithmetic of each sample type is one "finish" of a 16-byte
// output group.
#include <smmintrin.h>

#include <cstdint>
#include <type_traits>

#include "vpp/filters/box_filter.h"
#include "vpp/filters/pass_lanes.h"

namespace qev {
namespace {

using pass::Layout;

// The single-precision K nearest to 1/9 (0x3DE38E39) and 1/25 (0x3D23D70A).
template <int Taps>
__m128 meanFactor() {
    return _mm_castsi128_ps(_mm_set1_epi32(Taps == 3 ? 0x3DE38E39 : 0x3D23D70A));
}

// 8-bit samples: exact sums below 2^16; pmulhuw forms ((S + 5) * 7281) >> 16
// and ((S + 13) * 10485) >> 16, the nearest integer to S / 9 and (after >> 2)
// to S / 25 over the sums 8-bit samples give.
template <int Taps>
struct Mean8u {
    using Lanes = pass::Lanes16;
    static constexpr int kGroups = 2;
    static __m128i finish(const __m128i* s, __m128i) {
        __m128i m[2];
#pragma GCC unroll 2
        for (int g = 0; g < 2; ++g) {
            if constexpr (Taps == 3)
                m[g] = _mm_mulhi_epu16(_mm_add_epi16(s[g], _mm_set1_epi16(5)), _mm_set1_epi16(7281));
            else
                m[g] =
                    _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(s[g], _mm_set1_epi16(13)), _mm_set1_epi16(10485)), 2);
        }
        return _mm_packus_epi16(m[0], m[1]);
    }
};

// 16-bit samples: the true sum (each biased three-row sum carries 98304) is
// exact in a float (|S| < 2^20); the product converts with the current mode.
template <int Taps>
struct Mean16s {
    using Lanes = pass::Lanes32;
    static constexpr int kGroups = 2;
    static __m128i finish(const __m128i* s, __m128i) {
        const __m128i bias = _mm_set1_epi32(Taps == 3 ? 3 * 98304 : 0);
        __m128i m[2];
#pragma GCC unroll 2
        for (int g = 0; g < 2; ++g)
            m[g] = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(s[g], bias)), meanFactor<Taps>()));
        return _mm_packs_epi32(m[0], m[1]);
    }
};

template <int Taps>
struct Mean32f {
    using Lanes = pass::LanesF32;
    static constexpr int kGroups = 1;
    static __m128i finish(const __m128i* s, __m128i) {
        return _mm_castps_si128(_mm_mul_ps(_mm_castsi128_ps(s[0]), meanFactor<Taps>()));
    }
};

template <typename Out, int Taps>
using MeanOf = std::conditional_t<std::is_same_v<Out, uint8_t>, Mean8u<Taps>,
                                  std::conditional_t<std::is_same_v<Out, int16_t>, Mean16s<Taps>, Mean32f<Taps>>>;

// Pixel size and what is kept, per layout.
enum class BoxLayout { C1, C3, AC4 };
constexpr int pixelSize(BoxLayout l) { return l == BoxLayout::C1 ? 1 : (l == BoxLayout::C3 ? 3 : 4); }

template <typename Out, BoxLayout L, int Taps, typename Sum>
void boxRowMean(const Sum* pBuf, Out* pDstRow, int32_t count) {
    using Mean = MeanOf<Out, Taps>;
    using Window = pass::TapWindow<typename Mean::Lanes, Taps, pixelSize(L), Mean::kGroups>;
    constexpr Layout kKeep = L == BoxLayout::AC4 ? Layout::KeepAlpha : Layout::All;
    pass::runRowPass<Window, kKeep, false, Mean>(pBuf, static_cast<const Out*>(nullptr), pDstRow, count);
}

template <typename Out, BoxLayout L, typename Sum>
void boxRowMean3(const Sum* pBuf, Out* pDstRow, int32_t count) {
    boxRowMean<Out, L, 3>(pBuf, pDstRow, count);
}

template <typename Out, BoxLayout L, typename Sum>
void boxRowMean5(const Sum* pBuf, Out* pDstRow, int32_t count) {
    boxRowMean<Out, L, 5>(pBuf, pDstRow, count);
}

}  // namespace

#define QEV_BOX_ROW_PASSES(taps, name, sum, out)                               \
    void ownBoxRowMean##taps##_##name##_C1(const sum* b, out* d, int32_t n) {  \
        boxRowMean##taps<out, BoxLayout::C1>(b, d, n);                         \
    }                                                                          \
    void ownBoxRowMean##taps##_##name##_C3(const sum* b, out* d, int32_t n) {  \
        boxRowMean##taps<out, BoxLayout::C3>(b, d, n);                         \
    }                                                                          \
    void ownBoxRowMean##taps##_##name##_AC4(const sum* b, out* d, int32_t n) { \
        boxRowMean##taps<out, BoxLayout::AC4>(b, d, n);                        \
    }

QEV_BOX_ROW_PASSES(3, 8u, uint16_t, uint8_t)
QEV_BOX_ROW_PASSES(3, 16s, uint32_t, int16_t)
QEV_BOX_ROW_PASSES(3, 32f, float, float)
QEV_BOX_ROW_PASSES(5, 8u, uint16_t, uint8_t)
QEV_BOX_ROW_PASSES(5, 16s, int32_t, int16_t)
QEV_BOX_ROW_PASSES(5, 32f, float, float)

#undef QEV_BOX_ROW_PASSES

}  // namespace qev
