// VC-1 8x8 Hadamard sums of 8-bit and 16-bit blocks: the unnormalized
// Hadamard transform in natural order and the sum of its magnitudes.
//
// Saturating 16-bit butterflies, rows first: the block is transposed so that
// the row butterflies run across registers, transposed back, and the column
// butterflies run across registers again. Each column's magnitudes are added
// in a fixed tree of saturating additions, then the eight column totals
// exactly. 8-bit input never saturates (|values| <= 16320, column totals <= 28560).
#include <smmintrin.h>

#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"

namespace qev {
namespace {

// (p, q) -> (p + q, p - q) saturated on the positions (i, i + d) whose bit d is
// clear, for d = 1, 2, 4 in that order.
inline void hadamard8(__m128i x[8]) {
#pragma GCC unroll 8
    for (int d = 1; d < 8; d <<= 1) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            if (i & d) continue;
            const __m128i p = x[i], q = x[i + d];
            x[i] = _mm_adds_epi16(p, q);
            x[i + d] = _mm_subs_epi16(p, q);
        }
    }
}

template <typename T>
inline __m128i loadRow(const T* row) {
    if constexpr (sizeof(T) == 1) return simd::loadWidenU8<8>(row);
    else return simd::load16(row);
}

template <typename T>
void ownHadamard8x8Sum_VC1(const T* pSrc, int32_t srcStep, int16_t* pDst, int32_t* pSum) {
    __m128i x[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) x[r] = loadRow(byteRowAt(pSrc, srcStep, r));
    simd::transpose8x8_16(x);  // x[c] = column c
    hadamard8(x);              // along every row
    simd::transpose8x8_16(x);  // x[a] = row a
    hadamard8(x);              // along every column
#pragma GCC unroll 8
    for (int a = 0; a < 8; ++a) simd::store16(pDst + 8 * a, x[a]);

    // |v| with -32768 giving 32767.
    __m128i m[8];
#pragma GCC unroll 8
    for (int a = 0; a < 8; ++a) m[a] = _mm_max_epi16(x[a], _mm_subs_epi16(_mm_setzero_si128(), x[a]));
    const __m128i columns = _mm_adds_epi16(_mm_adds_epi16(_mm_adds_epi16(m[0], m[1]), _mm_adds_epi16(m[2], m[3])),
                                           _mm_adds_epi16(_mm_adds_epi16(m[4], m[5]), _mm_adds_epi16(m[6], m[7])));
    // Eight totals of 0..32767 in pairs, then across the dwords.
    __m128i sum = _mm_madd_epi16(columns, _mm_set1_epi16(1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    *pSum = _mm_cvtsi128_si32(sum);
}

template <typename T>
StatusCode hadamardSum(const T* pSrc, int32_t srcStep, int16_t* pDst, int32_t* pSum) {
    if (!pSrc || !pDst || !pSum) return QEV_ERR_NULL_PTR;
    ownHadamard8x8Sum_VC1(pSrc, srcStep, pDst, pSum);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviHadamard8x8Sum_VC1_8u16s(const uint8_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t* pSum) {
    return hadamardSum(pSrc, srcStep, pDst, pSum);
}
StatusCode qeviHadamard8x8Sum_VC1_16s(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t* pSum) {
    return hadamardSum(pSrc, srcStep, pDst, pSum);
}

}  // namespace impl
}  // namespace qev
