// 5x5 high-pass output passes: 25 times the centre sample minus the 5x5 sum,
// on the box filter's five-row column sums. One template over the sample type
// and the layout.
#include <smmintrin.h>

#include <cstdint>
#include <type_traits>

#include "vpp/filters/box_filter.h"
#include "vpp/filters/pass_lanes.h"

namespace qev {
namespace {

using pass::Layout;

// 8-bit: S <= 6375 and 25 * c <= 6375 in 16-bit lanes; the unsigned
// saturating difference gives the clamp at 0, packuswb the clamp at 255.
struct Hipass8u {
    using Lanes = pass::Lanes16;
    static constexpr int kGroups = 2;
    static __m128i finish(const __m128i* s, __m128i centre) {
        const __m128i k25 = _mm_set1_epi16(25);
        const __m128i lo = _mm_mullo_epi16(_mm_cvtepu8_epi16(centre), k25);
        const __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(centre, _mm_setzero_si128()), k25);
        return _mm_packus_epi16(_mm_subs_epu16(lo, s[0]), _mm_subs_epu16(hi, s[1]));
    }
};

// 16-bit: 25 * c - S in 32 bits (|S| <= 819200), saturated to 16 bits.
struct Hipass16s {
    using Lanes = pass::Lanes32;
    static constexpr int kGroups = 2;
    static __m128i times25(__m128i c) {
        return _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(c, 4), _mm_slli_epi32(c, 3)), c);
    }
    static __m128i finish(const __m128i* s, __m128i centre) {
        const __m128i lo = times25(_mm_cvtepi16_epi32(centre));
        const __m128i hi = times25(_mm_cvtepi16_epi32(_mm_srli_si128(centre, 8)));
        return _mm_packs_epi32(_mm_sub_epi32(lo, s[0]), _mm_sub_epi32(hi, s[1]));
    }
};

template <typename Out>
using HipassOf = std::conditional_t<std::is_same_v<Out, uint8_t>, Hipass8u, Hipass16s>;

template <typename Out, int D, Layout L, typename Sum>
void hipassRow5(const Out* pCentre, const Sum* pBuf, Out* pDst, int32_t count) {
    using H = HipassOf<Out>;
    using Window = pass::TapWindow<typename H::Lanes, 5, D, H::kGroups>;
    pass::runRowPass<Window, L, true, H>(pBuf, pCentre, pDst, count);
}

}  // namespace

#define QEV_HIPASS_ROW_PASSES(name, sum, out)                                        \
    void ownHipassRow5_##name##_C1(const out* c, const sum* b, out* d, int32_t n) {  \
        hipassRow5<out, 1, Layout::All>(c, b, d, n);                                 \
    }                                                                                \
    void ownHipassRow5_##name##_C3(const out* c, const sum* b, out* d, int32_t n) {  \
        hipassRow5<out, 3, Layout::All>(c, b, d, n);                                 \
    }                                                                                \
    void ownHipassRow5_##name##_C4(const out* c, const sum* b, out* d, int32_t n) {  \
        hipassRow5<out, 4, Layout::All>(c, b, d, n);                                 \
    }                                                                                \
    void ownHipassRow5_##name##_AC4(const out* c, const sum* b, out* d, int32_t n) { \
        hipassRow5<out, 4, Layout::KeepAlpha>(c, b, d, n);                           \
    }

QEV_HIPASS_ROW_PASSES(8u, uint16_t, uint8_t)
QEV_HIPASS_ROW_PASSES(16s, int32_t, int16_t)

#undef QEV_HIPASS_ROW_PASSES

}  // namespace qev
