// AVS 8x8 forward transform and quantization.
//
// The rows are loaded with their columns in the order 0, 7, 1, 6, 2, 5, 3, 4,
// and the column pass runs across the eight row registers in wrapping 16-bit
// lanes, on the sums and differences of rows r and 7 - r. Its rows thus hold
// the column pairs (c, 7 - c) as 32-bit elements; a 4x4 transpose of those
// over rows 0-3 and 4-7 gives, for each c < 4, the pairs of four rows, and
// pmaddwd with (T[u][c], T[u][7 - c]) forms the row sums exactly in 32 bits,
// each register holding one frequency u of four rows k. Scaling and
// quantization follow in those lanes, and one 16-bit transpose at the end
// turns the frequency columns back into rows of levels.
#include "avs/transform_fwd.h"

#include <smmintrin.h>
#include <tmmintrin.h>

#include "avs/block_recon.h"
#include "frame/simd.h"

namespace qev {
namespace {

constexpr auto& T = AvsTransformMatrix8x8;

// Even basis rows are symmetric about the middle, odd ones antisymmetric.
constexpr bool basisHasParity() {
    for (int k = 0; k < 8; ++k)
        for (int r = 0; r < 8; ++r)
            if (T[k][7 - r] != ((k & 1) != 0 ? -T[k][r] : T[k][r])) return false;
    return true;
}
static_assert(basisHasParity());

// x[k] = sum over r of T[k][r] v[r], 16-bit lanes modulo 2^16.
inline void columnPass(const __m128i v[8], __m128i x[8]) {
    __m128i sum[4], diff[4];
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) {
        sum[r] = _mm_add_epi16(v[r], v[7 - r]);
        diff[r] = _mm_sub_epi16(v[r], v[7 - r]);
    }
    // Even rows: 8 (a0 +- a1) and 10 b0 + 4 b1, 4 b0 - 10 b1 over the outer
    // and inner pairs of sums.
    const __m128i a0 = _mm_add_epi16(sum[0], sum[3]), a1 = _mm_add_epi16(sum[1], sum[2]);
    const __m128i b0 = _mm_sub_epi16(sum[0], sum[3]), b1 = _mm_sub_epi16(sum[1], sum[2]);
    static_assert(T[0][0] == 8 && T[4][0] == 8 && T[4][1] == -8 && T[2][0] == 10 && T[2][1] == 4 &&
                  T[6][0] == 4 && T[6][1] == -10);
    x[0] = _mm_slli_epi16(_mm_add_epi16(a0, a1), 3);
    x[4] = _mm_slli_epi16(_mm_sub_epi16(a0, a1), 3);
    x[2] = _mm_add_epi16(_mm_mullo_epi16(b0, _mm_set1_epi16(10)), _mm_slli_epi16(b1, 2));
    x[6] = _mm_sub_epi16(_mm_slli_epi16(b0, 2), _mm_mullo_epi16(b1, _mm_set1_epi16(10)));
#pragma GCC unroll 4
    for (int k = 1; k < 8; k += 2) {
        __m128i acc = _mm_mullo_epi16(diff[0], _mm_set1_epi16(T[k][0]));
#pragma GCC unroll 3
        for (int r = 1; r < 4; ++r) acc = _mm_add_epi16(acc, _mm_mullo_epi16(diff[r], _mm_set1_epi16(T[k][r])));
        x[k] = acc;
    }
}

// The 16-bit words of S[k][u] for lanes k mod 4 = 0..3, each twice (the
// halves of one 32-bit lane), by u mod 4.
struct ScaleWords {
    alignas(16) uint16_t w[4][8];
};
constexpr ScaleWords scaleWords() {
    ScaleWords s{};
    for (int u = 0; u < 4; ++u)
        for (int k = 0; k < 4; ++k) s.w[u][2 * k] = s.w[u][2 * k + 1] = AvsForwardScale[k][u];
    return s;
}
constexpr ScaleWords kScaleWords = scaleWords();

// (a x s) >> 16 for 32-bit lanes a < 2^19 and the 16-bit factor s repeated in
// both words of sw: with a = 2^16 hi + lo, that is hi s + ((lo s) >> 16), the
// first from the high and low halves of the 16-bit product of hi and s, the
// second the high half of the product of lo and s.
inline __m128i scale(__m128i a, __m128i sw) {
    const __m128i high = _mm_mulhi_epu16(a, sw);  // words: (lo s) >> 16, (hi s) >> 16
    const __m128i low = _mm_mullo_epi16(a, sw);   // words: -, (hi s) mod 2^16
    const __m128i hiS = _mm_blend_epi16(_mm_srli_epi32(low, 16), high, 0xAA);
    const __m128i loS = _mm_blend_epi16(high, _mm_setzero_si128(), 0xAA);
    return _mm_add_epi32(hiS, loS);
}

}  // namespace

void ownTransformQuant8x8Fwd_AVS_16s(const int16_t* pSrc, int16_t* pDst, int32_t* pNumCoeff, int32_t QP,
                                     int32_t intra) {
    // Columns in the order 0, 7, 1, 6, 2, 5, 3, 4: 32-bit element c of a row is the pair (c, 7 - c).
    const __m128i pairOrder = _mm_setr_epi8(0, 1, 14, 15, 2, 3, 12, 13, 4, 5, 10, 11, 6, 7, 8, 9);
    __m128i v[8], x[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) v[r] = _mm_shuffle_epi8(simd::load16(pSrc + 8 * r), pairOrder);
    columnPass(v, x);
    // pairs[c][h]: (X[k][c], X[k][7 - c]) for k = 4h .. 4h + 3.
    simd::transpose4x4_32(x[0], x[1], x[2], x[3]);
    simd::transpose4x4_32(x[4], x[5], x[6], x[7]);
    const __m128i pairs[4][2] = {{x[0], x[4]}, {x[1], x[5]}, {x[2], x[6]}, {x[3], x[7]}};

    const __m128i quant = _mm_set1_epi32(AvsForwardQuant[QP]);
    const __m128i offset = _mm_set1_epi32(static_cast<int32_t>(intra != 0 ? kAvsIntraQuantOffset : kAvsInterQuantOffset));
    const __m128i four = _mm_set1_epi32(4);
    __m128i levels[8];  // levels[u]: frequency u of rows 0..7
#pragma GCC unroll 8
    for (int u = 0; u < 8; ++u) {
        const __m128i sw = _mm_load_si128(reinterpret_cast<const __m128i*>(kScaleWords.w[u & 3]));
        __m128i half[2];
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            __m128i sum = four;
#pragma GCC unroll 4
            for (int c = 0; c < 4; ++c)
                sum = _mm_add_epi32(sum, _mm_madd_epi16(pairs[c][h], simd::set1Pair16(T[u][c], T[u][7 - c])));
            const __m128i y = _mm_srai_epi32(sum, 3);
            const __m128i t = scale(_mm_abs_epi32(y), sw);
            // t x Q + offset < 2^32: exact as unsigned, hence the logical shift.
            const __m128i m = _mm_srli_epi32(_mm_add_epi32(_mm_mullo_epi32(t, quant), offset), 19);
            half[h] = _mm_sign_epi32(m, y);
        }
        levels[u] = _mm_packs_epi32(half[0], half[1]);  // |level| <= 5496
    }
    simd::transpose8x8_16(levels);  // levels[k]: row k

    // The count: a running maximum of the ranks of the nonzero levels.
    __m128i maxRank = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        simd::store16(pDst + 8 * k, levels[k]);
        const __m128i zero = _mm_cmpeq_epi16(levels[k], _mm_setzero_si128());
        maxRank = _mm_max_epi16(maxRank, _mm_andnot_si128(zero, simd::load16(AvsZigzagRank8x8.rank + 8 * k)));
    }
    // The largest rank is the complement of the smallest complement.
    const __m128i ones = _mm_set1_epi16(-1);
    *pNumCoeff = static_cast<int32_t>(~_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(maxRank, ones))) & 0xFFFF);
}

namespace impl {

StatusCode qeviTransformQuant8x8Fwd_AVS_16s_C1(const int16_t* pSrc, int16_t* pDst, int32_t* pNumCoeff, int32_t QP,
                                               int32_t intra) {
    if (pSrc == nullptr || pDst == nullptr || pNumCoeff == nullptr) return QEV_ERR_NULL_PTR;
    if (static_cast<uint32_t>(QP) > 63) return QEV_ERR_BAD_ARG;
    ownTransformQuant8x8Fwd_AVS_16s(pSrc, pDst, pNumCoeff, QP, intra);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
