// 8x8 residual kernels: level-scaled dequantization with the inverse 8x8
// transform, and transform bypass.
#include "h264/recon/residual_kernels.h"
#include "h264/recon/residual_simd.h"

namespace qev {

namespace {

using simd::load16;

// Four-term odd sums of the 8x8 transform, exactly in 32 bits: each is two
// multiply-adds of interleaved 16-bit pairs with +-1 weights, so no partial sum
// can wrap; the result is saturated to 16 bits (the standard bounds it).
inline __m128i oddSum(__m128i pLo, __m128i pHi, __m128i wP, __m128i qLo, __m128i qHi, __m128i wQ) {
    const __m128i lo = _mm_add_epi32(_mm_madd_epi16(pLo, wP), _mm_madd_epi16(qLo, wQ));
    const __m128i hi = _mm_add_epi32(_mm_madd_epi16(pHi, wP), _mm_madd_epi16(qHi, wQ));
    return _mm_packs_epi32(lo, hi);
}

// One 1-D pass of clause 8.5.13.2 across eight registers (element-wise), the
// inputs x[0..7] replaced by the outputs. Two-term values are saturating 16-bit
// operations; a1, a3, a5 and a7 come from oddSum.
inline void pass8(__m128i x[8]) {
    const __m128i a0 = _mm_adds_epi16(x[0], x[4]);
    const __m128i a4 = _mm_subs_epi16(x[0], x[4]);
    const __m128i a2 = _mm_subs_epi16(_mm_srai_epi16(x[2], 1), x[6]);
    const __m128i a6 = _mm_adds_epi16(x[2], _mm_srai_epi16(x[6], 1));
    const __m128i b0 = _mm_adds_epi16(a0, a6);
    const __m128i b2 = _mm_adds_epi16(a4, a2);
    const __m128i b4 = _mm_subs_epi16(a4, a2);
    const __m128i b6 = _mm_subs_epi16(a0, a6);

    // Interleaved pairs: (d5, d3), (d7, d1), and each odd input with its half.
    const __m128i p53lo = _mm_unpacklo_epi16(x[5], x[3]), p53hi = _mm_unpackhi_epi16(x[5], x[3]);
    const __m128i p71lo = _mm_unpacklo_epi16(x[7], x[1]), p71hi = _mm_unpackhi_epi16(x[7], x[1]);
    const __m128i h1 = _mm_srai_epi16(x[1], 1), h3 = _mm_srai_epi16(x[3], 1);
    const __m128i h5 = _mm_srai_epi16(x[5], 1), h7 = _mm_srai_epi16(x[7], 1);
    const __m128i q1lo = _mm_unpacklo_epi16(x[1], h1), q1hi = _mm_unpackhi_epi16(x[1], h1);
    const __m128i q3lo = _mm_unpacklo_epi16(x[3], h3), q3hi = _mm_unpackhi_epi16(x[3], h3);
    const __m128i q5lo = _mm_unpacklo_epi16(x[5], h5), q5hi = _mm_unpackhi_epi16(x[5], h5);
    const __m128i q7lo = _mm_unpacklo_epi16(x[7], h7), q7hi = _mm_unpackhi_epi16(x[7], h7);
    const __m128i plus = _mm_set1_epi32(0x00010001);        // (+1, +1)
    const __m128i minus = _mm_set1_epi32(-1);               // (-1, -1)
    const __m128i plusMinus = _mm_set1_epi32(static_cast<int32_t>(0xFFFF0001u));  // (+1, -1)
    // a1 = d5 - d3 - d7 - (d7 >> 1)
    const __m128i a1 = oddSum(p53lo, p53hi, plusMinus, q7lo, q7hi, minus);
    // a3 = d1 + d7 - d3 - (d3 >> 1)
    const __m128i a3 = oddSum(p71lo, p71hi, plus, q3lo, q3hi, minus);
    // a5 = d7 - d1 + d5 + (d5 >> 1)
    const __m128i a5 = oddSum(p71lo, p71hi, plusMinus, q5lo, q5hi, plus);
    // a7 = d5 + d3 + d1 + (d1 >> 1)
    const __m128i a7 = oddSum(p53lo, p53hi, plus, q1lo, q1hi, plus);

    const __m128i b1 = _mm_adds_epi16(a1, _mm_srai_epi16(a7, 2));
    const __m128i b3 = _mm_adds_epi16(a3, _mm_srai_epi16(a5, 2));
    const __m128i b5 = _mm_subs_epi16(_mm_srai_epi16(a3, 2), a5);
    const __m128i b7 = _mm_subs_epi16(a7, _mm_srai_epi16(a1, 2));

    x[0] = _mm_adds_epi16(b0, b7);
    x[1] = _mm_adds_epi16(b2, b5);
    x[2] = _mm_adds_epi16(b4, b3);
    x[3] = _mm_adds_epi16(b6, b1);
    x[4] = _mm_subs_epi16(b6, b1);
    x[5] = _mm_subs_epi16(b4, b3);
    x[6] = _mm_subs_epi16(b2, b5);
    x[7] = _mm_subs_epi16(b0, b7);
}

}  // namespace

void ownDequantTransformAddScaled8x8_H264_16s8u(uint8_t* pSrcDst, const int16_t* pCoeffs, const int16_t* pLevelScale,
                                                int32_t step, int32_t rounding, int32_t rightShift,
                                                int32_t leftShift) {
    __m128i x[8];
    if (rounding != 0) {
        // c * ls + rounding in 32 bits, shifted, wrapped to 16 bits.
        const __m128i rnd = _mm_set1_epi16(static_cast<int16_t>(rounding));
        const __m128i rs = _mm_cvtsi32_si128(rightShift);
        for (int i = 0; i < 8; ++i) {
            __m128i lo, hi;
            resid::scaledSums(load16(pCoeffs + 8 * i), load16(pLevelScale + 8 * i), rnd, rs, lo, hi);
            x[i] = simd::low16Of32(lo, hi);
        }
    } else {
        const __m128i ls = _mm_cvtsi32_si128(leftShift);
        for (int i = 0; i < 8; ++i)
            x[i] = _mm_sll_epi16(_mm_mullo_epi16(load16(pCoeffs + 8 * i), load16(pLevelScale + 8 * i)), ls);
    }
    // Rows first: with columns in registers one pass transforms all eight rows.
    simd::transpose8x8_16(x);
    pass8(x);
    simd::transpose8x8_16(x);
    pass8(x);
    for (int i = 0; i < 8; ++i) x[i] = ownRoundShift6_16s(x[i]);
    resid::addBlock8xN<8>(pSrcDst, step, pSrcDst, step, x);
}

void ownBypassAdd8x8_H264_16s8u(uint8_t* pSrcDst, const int16_t* pCoeffs, int32_t step) {
    __m128i r[8];
    for (int i = 0; i < 8; ++i) r[i] = load16(pCoeffs + 8 * i);
    resid::addBlock8xN<8>(pSrcDst, step, pSrcDst, step, r);
}

}  // namespace qev
