// The H.261 loop filter of an 8x8 block: (1, 2, 1) / 4 vertically and then
// horizontally, the edge rows and columns taken as 4 x the sample in the
// direction across them, one rounding at the end: (sum + 8) >> 4. At an edge
// row that is (h + 2) >> 2 of the horizontal sum h, at a corner the sample
// itself, as the filter asks. The sums stay below 16 x 256, in 16-bit lanes.
#include <smmintrin.h>

#include "frame/common.h"
#include "frame/simd.h"
#include "qevvc/h261.h"

namespace qev {
namespace {

// (v(x - 1) + 2 v(x) + v(x + 1) + 8) >> 4 across a row of 8 lanes, 4 v(x) in
// lanes 0 and 7.
inline __m128i filterRow(__m128i v) {
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_slli_si128(v, 2), _mm_srli_si128(v, 2)), _mm_add_epi16(v, v));
    const __m128i h = _mm_blend_epi16(sum, _mm_slli_epi16(v, 2), 0x81);
    return _mm_srli_epi16(_mm_add_epi16(h, _mm_set1_epi16(8)), 4);
}

// All 8 source rows are loaded before the first store, so pSrc may be pDst.
void ownFilter8x8_H261_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep) {
    __m128i s[8];
    for (int y = 0; y < 8; ++y) s[y] = simd::loadWidenU8<8>(rowAt(pSrc, srcStep, y));
    __m128i out[8];
    out[0] = filterRow(_mm_slli_epi16(s[0], 2));
    out[7] = filterRow(_mm_slli_epi16(s[7], 2));
    for (int y = 1; y < 7; ++y) out[y] = filterRow(_mm_add_epi16(_mm_add_epi16(s[y - 1], s[y + 1]), _mm_add_epi16(s[y], s[y])));
    for (int y = 0; y < 8; y += 2) {
        const __m128i two = _mm_packus_epi16(out[y], out[y + 1]);
        simd::store8(rowAt(pDst, dstStep, y), two);
        simd::store8(rowAt(pDst, dstStep, y + 1), _mm_unpackhi_epi64(two, two));
    }
}

}  // namespace

namespace impl {

StatusCode qeviFilter8x8_H261_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    ownFilter8x8_H261_8u_C1R(pSrc, srcStep, pDst, dstStep);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
