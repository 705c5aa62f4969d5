// H.263 inverse quantization in place, a row of eight coefficients a step,
// only the rows up to the one that holds the last index.
//
// pmaddwd of the (L, sign L) pairs with (2 QP, q) gives L 2QP + q with the sign
// of L in 32 bits, 0 for a zero level (q = 0 for the advanced intra rule);
// packssdw saturates it to 16 bits, and rule 1 without modified quantization
// then clamps to -2048..2047.
#include <smmintrin.h>
#include <tmmintrin.h>

#include "frame/simd.h"
#include "mpeg4/h263_quant.h"
#include "qevvc/h263_coeffs.h"

namespace qev {
namespace {

template <bool Clamp>
void dequantizeRows(int16_t* pCoeffs, int32_t qp, int32_t q, int32_t lastIndex) {
    const __m128i factors = simd::set1Pair16(2 * qp, q);
    const __m128i one = _mm_set1_epi16(1);
    const int32_t rows = lastIndex / 8 + 1;
    for (int32_t r = 0; r < rows; ++r) {
        int16_t* row = pCoeffs + 8 * r;
        const __m128i level = simd::load16(row);
        const __m128i sign = _mm_sign_epi16(one, level);
        const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(level, sign), factors);
        const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(level, sign), factors);
        __m128i v = _mm_packs_epi32(lo, hi);
        if constexpr (Clamp) v = _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(2047)), _mm_set1_epi16(-2048));
        simd::store16(row, v);
    }
}

}  // namespace

// The kernels, each (block, QP, last index): rule 1 clamped, rule 1
// saturated (modified quantization), rule 2 (advanced intra).
void ownQuantInvClip_H263_16s(int16_t* pCoeffs, int32_t qp, int32_t lastIndex) {
    dequantizeRows<true>(pCoeffs, qp, ownH263Rounding(qp), lastIndex);
}
void ownQuantInv_H263_16s(int16_t* pCoeffs, int32_t qp, int32_t lastIndex) {
    dequantizeRows<false>(pCoeffs, qp, ownH263Rounding(qp), lastIndex);
}
void ownQuantInvAdvIntra_H263_16s(int16_t* pCoeffs, int32_t qp, int32_t lastIndex) {
    dequantizeRows<false>(pCoeffs, qp, 0, lastIndex);
}

namespace {

StatusCode checkArgs(const int16_t* pCoeffs, int32_t lastIndex, int32_t qp) {
    if (pCoeffs == nullptr) return QEV_ERR_NULL_PTR;
    if (!ownIsValidQpH263(qp)) return QEV_ERR_QP;
    // A last index above 63 would have rows past the block processed.
    return lastIndex < 0 || lastIndex > 63 ? QEV_ERR_RANGE : QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviQuantInvInter_H263_16s_C1I(int16_t* pCoeffs, int32_t lastIndex, int32_t QP, int32_t modQuant) {
    if (const StatusCode s = checkArgs(pCoeffs, lastIndex, QP); s != QEV_OK) return s;
    (modQuant != 0 ? ownQuantInv_H263_16s : ownQuantInvClip_H263_16s)(pCoeffs, QP, lastIndex);
    return QEV_OK;
}

// Normal intra: coefficient 0 holds the INTRADC level and becomes 8 times it
// (low 16 bits); the AC rows are processed only when the last index is above 0.
StatusCode qeviQuantInvIntra_H263_16s_C1I(int16_t* pCoeffs, int32_t lastIndex, int32_t QP, int32_t advIntra,
                                          int32_t modQuant) {
    if (const StatusCode s = checkArgs(pCoeffs, lastIndex, QP); s != QEV_OK) return s;
    if (advIntra != 0) {
        ownQuantInvAdvIntra_H263_16s(pCoeffs, QP, lastIndex);
        return QEV_OK;
    }
    const uint32_t dcLevel = static_cast<uint16_t>(pCoeffs[0]);
    if (lastIndex > 0) (modQuant != 0 ? ownQuantInv_H263_16s : ownQuantInvClip_H263_16s)(pCoeffs, QP, lastIndex);
    pCoeffs[0] = static_cast<int16_t>(static_cast<uint16_t>(dcLevel * 8u));
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
