// Vector helpers of the residual kernels (internal to h264/recon; the kernels'
// callers use residual_kernels.h).
#pragma once

#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/entropy/transform_kernels.h"
#include "h264/recon/residual_kernels.h"

namespace qev::resid {

// Adds residual rows r01 (rows 0, 1) and r23 (rows 2, 3) to a 4x4 prediction, clamped.
inline void addBlock4x4(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep, __m128i r01,
                        __m128i r23) {
    __m128i p01, p23;
    ownLoadRows4x4_8u(pPred, predStep, p01, p23);
    ownStoreSumRows4x4_8u(pDst, dstStep, p01, p23, r01, r23);
}

// Adds Rows 8-wide residual rows to an 8 x Rows prediction, clamped. Rows go in
// pairs, one pack for both; each pair of prediction rows is read before its
// destination rows are written, so pDst may be pPred.
template <int Rows>
inline void addBlock8xN(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep, const __m128i r[Rows]) {
    static_assert(Rows % 2 == 0);
    const ptrdiff_t ps = predStep, ds = dstStep;
#pragma GCC unroll 8
    for (int i = 0; i < Rows; i += 2) {
        const __m128i s0 = _mm_adds_epi16(_mm_cvtepu8_epi16(simd::load8(pPred)), r[i]);
        const __m128i s1 = _mm_adds_epi16(_mm_cvtepu8_epi16(simd::load8(pPred + ps)), r[i + 1]);
        const __m128i s = _mm_packus_epi16(s0, s1);
        simd::store8(pDst, s);
        _mm_storeh_pi(reinterpret_cast<__m64*>(pDst + ds), _mm_castsi128_ps(s));
        if (i + 2 < Rows) {
            pPred += 2 * ps;
            pDst += 2 * ds;
        }
    }
}

// The level-scaled sums of eight coefficients: each coefficient is paired with
// 1 and each factor with the rounding term, so one multiply-add forms
// c * ls + rounding exactly in 32 bits; then the arithmetic right shift.
// Lanes 0..3 come back in lo, 4..7 in hi; the caller narrows them.
inline void scaledSums(__m128i c, __m128i ls, __m128i rounding, __m128i rightShift, __m128i& lo, __m128i& hi) {
    const __m128i ones = _mm_set1_epi16(1);
    lo = _mm_sra_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c, ones), _mm_unpacklo_epi16(ls, rounding)), rightShift);
    hi = _mm_sra_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c, ones), _mm_unpackhi_epi16(ls, rounding)), rightShift);
}

}  // namespace qev::resid
