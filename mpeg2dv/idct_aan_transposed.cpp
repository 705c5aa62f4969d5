// 8x8 inverse DCT of transposed coefficient blocks (element 8u + v holds
// horizontal frequency u, vertical frequency v) into 8-bit samples or 16-bit
// residuals, one plane or two planes interleaved.
//
// Fixed point with the cosines ck = floor(cos(k pi / 16) 2^16) and 32-bit
// arithmetic that wraps. Both passes run as pmaddwd over pairs of 16-bit
// inputs, eight lanes at a time: the first over the stored rows (one lane per
// vertical frequency), the second, after an 8x8 transpose, with one lane per
// output column, so its outputs are the destination rows.
//
// pmaddwd takes 16-bit factors; a cosine of 2^15 or more (or its negation)
// enters as k - 2^16 (or k + 2^16), which changes the 32-bit sum by a multiple
// of 2^16 x input. That multiple only touches the high half, which is what
// both passes keep (the first its sum >> 16, the second its sum >> 16 >> 2),
// so it is added back as a 16-bit correction after the shift, modulo 2^16
// exactly as the 32-bit wrap has it. The inputs of the second pass are first-
// pass results >> 16, which always fit 16 bits.
#include <smmintrin.h>

#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "qevvc/mpeg2_decode.h"

namespace qev {
namespace {

constexpr int32_t kC1 = 64276, kC2 = 60547, kC3 = 54491, kC4 = 46340, kC5 = 36409, kC6 = 25079, kC7 = 12785;

constexpr int32_t kFirstPassRounding = 1 << 15;
// 2^17 + 2^15: the second pass leans by one eighth of a unit towards plus.
constexpr int32_t kSecondPassRounding = 163840;

inline __m128i pairOf(int32_t a, int32_t b) { return simd::set1Pair16(a, b); }

// The eight kernel outputs of one pass, (y + rounding) >> 16 as 16-bit lanes,
// from the inputs x[0..7] (x[i] the coefficients of frequency i in each lane).
// Reduced: x[4..7] are zero and not read. Halves 1: only the low four lanes
// carry inputs (the high four are zero, and so are their outputs).
template <bool Reduced, int Halves>
inline void idctPass(const __m128i x[8], int32_t rounding, __m128i out[8]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i x4 = Reduced ? zero : x[4], x5 = Reduced ? zero : x[5];
    const __m128i x6 = Reduced ? zero : x[6], x7 = Reduced ? zero : x[7];
    const __m128i round = _mm_set1_epi32(rounding);

    __m128i y[2][8];
    for (int h = 0; h < Halves; ++h) {
        auto interleave = [h](__m128i a, __m128i b) { return h == 0 ? _mm_unpacklo_epi16(a, b) : _mm_unpackhi_epi16(a, b); };
        __m128i e0, e1, e2, e3, o0, o1, o2, o3;
        const __m128i p13 = interleave(x[1], x[3]);
        if constexpr (Reduced) {
            const __m128i p02 = interleave(x[0], x[2]);
            e0 = _mm_add_epi32(_mm_madd_epi16(p02, pairOf(kC4, kC2)), round);
            e3 = _mm_add_epi32(_mm_madd_epi16(p02, pairOf(kC4, -kC2)), round);
            e1 = _mm_add_epi32(_mm_madd_epi16(p02, pairOf(kC4, kC6)), round);
            e2 = _mm_add_epi32(_mm_madd_epi16(p02, pairOf(kC4, -kC6)), round);
            o0 = _mm_madd_epi16(p13, pairOf(kC1, kC3));
            o1 = _mm_madd_epi16(p13, pairOf(kC3, -kC7));
            o2 = _mm_madd_epi16(p13, pairOf(kC5, -kC1));
            o3 = _mm_madd_epi16(p13, pairOf(kC7, -kC5));
        } else {
            const __m128i p04 = interleave(x[0], x4), p26 = interleave(x[2], x6), p57 = interleave(x5, x7);
            const __m128i a0 = _mm_add_epi32(_mm_madd_epi16(p04, pairOf(kC4, kC4)), round);
            const __m128i a1 = _mm_add_epi32(_mm_madd_epi16(p04, pairOf(kC4, -kC4)), round);
            const __m128i b0 = _mm_madd_epi16(p26, pairOf(kC2, kC6));
            const __m128i b1 = _mm_madd_epi16(p26, pairOf(kC6, -kC2));
            e0 = _mm_add_epi32(a0, b0);
            e3 = _mm_sub_epi32(a0, b0);
            e1 = _mm_add_epi32(a1, b1);
            e2 = _mm_sub_epi32(a1, b1);
            o0 = _mm_add_epi32(_mm_madd_epi16(p13, pairOf(kC1, kC3)), _mm_madd_epi16(p57, pairOf(kC5, kC7)));
            o1 = _mm_add_epi32(_mm_madd_epi16(p13, pairOf(kC3, -kC7)), _mm_madd_epi16(p57, pairOf(-kC1, -kC5)));
            o2 = _mm_add_epi32(_mm_madd_epi16(p13, pairOf(kC5, -kC1)), _mm_madd_epi16(p57, pairOf(kC7, kC3)));
            o3 = _mm_add_epi32(_mm_madd_epi16(p13, pairOf(kC7, -kC5)), _mm_madd_epi16(p57, pairOf(kC3, -kC1)));
        }
        y[h][0] = _mm_srai_epi32(_mm_add_epi32(e0, o0), 16);
        y[h][7] = _mm_srai_epi32(_mm_sub_epi32(e0, o0), 16);
        y[h][1] = _mm_srai_epi32(_mm_add_epi32(e1, o1), 16);
        y[h][6] = _mm_srai_epi32(_mm_sub_epi32(e1, o1), 16);
        y[h][2] = _mm_srai_epi32(_mm_add_epi32(e2, o2), 16);
        y[h][5] = _mm_srai_epi32(_mm_sub_epi32(e2, o2), 16);
        y[h][3] = _mm_srai_epi32(_mm_add_epi32(e3, o3), 16);
        y[h][4] = _mm_srai_epi32(_mm_sub_epi32(e3, o3), 16);
    }

    // Corrections: the multiples of 2^16 that the wrapped factors left out
    // (c1..c5 enter as ck - 2^16, -c1..-c5 as 2^16 - ck).
    const __m128i ca0 = _mm_add_epi16(x[0], x4), ca1 = _mm_sub_epi16(x[0], x4);
    const __m128i ce0 = _mm_add_epi16(ca0, x[2]), ce3 = _mm_sub_epi16(ca0, x[2]);
    const __m128i ce1 = _mm_sub_epi16(ca1, x6), ce2 = _mm_add_epi16(ca1, x6);
    const __m128i co0 = _mm_add_epi16(_mm_add_epi16(x[1], x[3]), x5);
    const __m128i co1 = _mm_sub_epi16(_mm_sub_epi16(x[1], x5), x7);
    const __m128i co2 = _mm_add_epi16(_mm_sub_epi16(x[1], x[3]), x7);
    const __m128i co3 = _mm_sub_epi16(_mm_sub_epi16(x5, x[3]), x7);
    const __m128i correction[8] = {_mm_add_epi16(ce0, co0), _mm_add_epi16(ce1, co1), _mm_add_epi16(ce2, co2),
                                   _mm_add_epi16(ce3, co3), _mm_sub_epi16(ce3, co3), _mm_sub_epi16(ce2, co2),
                                   _mm_sub_epi16(ce1, co1), _mm_sub_epi16(ce0, co0)};
    for (int i = 0; i < 8; ++i) {
        // The shifted sums fit 16 bits, so the pack is exact.
        const __m128i high = _mm_packs_epi32(y[0][i], Halves == 2 ? y[1][i] : zero);
        out[i] = _mm_add_epi16(high, correction[i]);
    }
}

// Rows 0..3 of the first pass's four-lane outputs as eight-lane rows: out[v]
// lane n = t[n] lane v, for v = 0..3.
inline void transpose8x4_16(const __m128i t[8], __m128i out[4]) {
    const __m128i a01 = _mm_unpacklo_epi16(t[0], t[1]), a23 = _mm_unpacklo_epi16(t[2], t[3]);
    const __m128i a45 = _mm_unpacklo_epi16(t[4], t[5]), a67 = _mm_unpacklo_epi16(t[6], t[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a01, a23), b1 = _mm_unpackhi_epi32(a01, a23);
    const __m128i b2 = _mm_unpacklo_epi32(a45, a67), b3 = _mm_unpackhi_epi32(a45, a67);
    out[0] = _mm_unpacklo_epi64(b0, b2);
    out[1] = _mm_unpackhi_epi64(b0, b2);
    out[2] = _mm_unpacklo_epi64(b1, b3);
    out[3] = _mm_unpackhi_epi64(b1, b3);
}

// The transform of one block as eight rows of unclamped samples.
template <bool Reduced>
void inverseTransform(const int16_t* src, __m128i rows[8]) {
    __m128i x[8], t[8];
    if constexpr (Reduced) {
        // The 4x4 low-frequency quarter: rows u = 0..3, lanes v = 0..3.
        for (int u = 0; u < 4; ++u) x[u] = simd::load8(src + 8 * u);
        idctPass<true, 1>(x, kFirstPassRounding, t);
        transpose8x4_16(t, x);
    } else {
        for (int u = 0; u < 8; ++u) x[u] = simd::load16(src + 8 * u);
        idctPass<false, 2>(x, kFirstPassRounding, t);
        simd::transpose8x8_16(t);
        for (int v = 0; v < 8; ++v) x[v] = t[v];
    }
    idctPass<Reduced, 2>(x, kSecondPassRounding, rows);
    for (int r = 0; r < 8; ++r) rows[r] = _mm_srai_epi16(rows[r], 2);
}

// The block's rows by its count: the full transform from 10 on, the reduced
// one from 1 to 9, else the DC fill (src[0] / 8 truncated), or zeros without
// reading the block for a negative count of a 16-bit form.
template <bool Wide>
void blockRows(const int16_t* src, int32_t count, __m128i rows[8]) {
    if (count >= 10) {
        inverseTransform<false>(src, rows);
    } else if (count >= 1) {
        inverseTransform<true>(src, rows);
    } else {
        const __m128i fill = Wide && count < 0 ? _mm_setzero_si128() : _mm_set1_epi16(static_cast<int16_t>(src[0] / 8));
        for (int r = 0; r < 8; ++r) rows[r] = fill;
    }
}

inline __m128i clampResidual(__m128i v) {
    return _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(255)), _mm_set1_epi16(-256));
}

// Stores row r of one plane (v null) or two interleaved planes, U first.
template <typename Sample>
inline void storeRow(uint8_t* dst, __m128i u, const __m128i* v) {
    if constexpr (sizeof(Sample) == 1) {
        const __m128i pu = _mm_packus_epi16(u, u);
        if (v == nullptr)
            simd::store8(dst, pu);
        else
            simd::store16(dst, _mm_unpacklo_epi8(pu, _mm_packus_epi16(*v, *v)));
    } else if (v == nullptr) {
        simd::store16(dst, clampResidual(u));
    } else {
        const __m128i cu = clampResidual(u), cv = clampResidual(*v);
        simd::store16(dst, _mm_unpacklo_epi16(cu, cv));
        simd::store16(dst + 16, _mm_unpackhi_epi16(cu, cv));
    }
}

template <typename Sample>
StatusCode idctOnePlane(const int16_t* pSrc, Sample* pDst, int32_t dstStep, int32_t count) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (dstStep < 1) return QEV_ERR_STEP;
    __m128i rows[8];
    blockRows<sizeof(Sample) == 2>(pSrc, count, rows);
    uint8_t* dst = reinterpret_cast<uint8_t*>(pDst);
    for (int r = 0; r < 8; ++r) storeRow<Sample>(rowAt(dst, dstStep, r), rows[r], nullptr);
    return QEV_OK;
}

template <typename Sample>
StatusCode idctTwoPlanes(const int16_t* pSrcU, const int16_t* pSrcV, Sample* pDst, int32_t dstStep, int32_t countU,
                         int32_t countV) {
    if (pSrcU == nullptr || pSrcV == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (dstStep < 1) return QEV_ERR_STEP;
    __m128i rowsU[8], rowsV[8];
    blockRows<sizeof(Sample) == 2>(pSrcU, countU, rowsU);
    blockRows<sizeof(Sample) == 2>(pSrcV, countV, rowsV);
    uint8_t* dst = reinterpret_cast<uint8_t*>(pDst);
    for (int r = 0; r < 8; ++r) storeRow<Sample>(rowAt(dst, dstStep, r), rowsU[r], &rowsV[r]);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviDCT8x8Inv_AANTransposed_16s8u_C1R(const int16_t* pSrc, uint8_t* pDst, int32_t dstStep, int32_t count) {
    return idctOnePlane(pSrc, pDst, dstStep, count);
}

StatusCode qeviDCT8x8Inv_AANTransposed_16s8u_P2C2R(const int16_t* pSrcU, const int16_t* pSrcV, uint8_t* pDst,
                                                   int32_t dstStep, int32_t countU, int32_t countV) {
    return idctTwoPlanes(pSrcU, pSrcV, pDst, dstStep, countU, countV);
}

StatusCode qeviDCT8x8Inv_AANTransposed_16s_C1R(const int16_t* pSrc, int16_t* pDst, int32_t dstStep, int32_t count) {
    return idctOnePlane(pSrc, pDst, dstStep, count);
}

StatusCode qeviDCT8x8Inv_AANTransposed_16s_P2C2R(const int16_t* pSrcU, const int16_t* pSrcV, int16_t* pDst,
                                                 int32_t dstStep, int32_t countU, int32_t countV) {
    return idctTwoPlanes(pSrcU, pSrcV, pDst, dstStep, countU, countV);
}

}  // namespace impl
}  // namespace qev
