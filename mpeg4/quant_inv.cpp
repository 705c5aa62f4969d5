// MPEG-4 inverse quantization of 8x8 blocks in place: the method without a
// matrix, the weighted methods with the mismatch control, the intra DC.
//
// Rows of eight up to the one that holds the last index go through 16-bit
// lanes with exact 32-bit products where QP allows it (up to 16383 without a
// matrix, up to 128 with one, where a weight of up to 255 times QP still fits
// a signed 16-bit lane); other QPs take the exact 64-bit scalar route.
#include <smmintrin.h>

#include "frame/simd.h"
#include "mpeg4/quant_inv.h"
#include "mpeg4/quant_spec.h"
#include "qevvc/mpeg4_quant.h"

namespace qev {
namespace {

constexpr int32_t kPlainVectorQpMax = 16383;
constexpr int32_t kWeightedVectorQpMax = 128;

int32_t rowsUpTo(int32_t last) { return last < 0 ? 0 : (last >> 3) + 1; }

// The parity of the sum of the eight lanes: the XOR of their low bits.
uint32_t lowBitParity(__m128i x) {
    const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(x, 15)));
    return static_cast<uint32_t>(__builtin_popcount(mask)) & 1u;
}

// Reconstructs rows 0 .. rows-1 with rowValues(r, levels) (saturated to 16
// bits), clips them to the bit depth's bounds and stores them. Returns the
// parity of their sum, without coefficient 0 when SkipDc.
template <bool SkipDc, typename RowValues>
uint32_t reconstructRows(int16_t* block, int32_t rows, int32_t bitDepth, RowValues rowValues) {
    const QuantInvClipRow& clip = QuantInvClipTable.row[bitDepth - 4];
    const __m128i lower = simd::load16(clip.lower), upper = simd::load16(clip.upper);
    __m128i parity = _mm_setzero_si128();
    for (int32_t r = 0; r < rows; ++r) {
        const __m128i f = _mm_max_epi16(_mm_min_epi16(rowValues(r, simd::load16(block + 8 * r)), upper), lower);
        simd::store16(block + 8 * r, f);
        parity = _mm_xor_si128(parity, SkipDc && r == 0 ? _mm_blend_epi16(f, _mm_setzero_si128(), 1) : f);
    }
    return lowBitParity(parity);
}

// The scalar route over positions first .. last.
template <typename Value>
uint32_t reconstructScalar(int16_t* block, int32_t first, int32_t last, int32_t bitDepth, Value value) {
    const QuantInvBounds bounds(bitDepth);
    uint32_t parity = 0;
    for (int32_t k = first; k <= last; ++k) {
        const int16_t f = bounds.clip(value(block[k], k));
        block[k] = f;
        parity ^= static_cast<uint32_t>(f);
    }
    return parity & 1u;
}

// 32-bit c * W * QP of four lanes from the 16-bit halves of the products.
inline void weightedProducts(__m128i c, __m128i wq, __m128i& lo, __m128i& hi) {
    const __m128i pl = _mm_mullo_epi16(c, wq), ph = _mm_mulhi_epi16(c, wq);
    lo = _mm_unpacklo_epi16(pl, ph);
    hi = _mm_unpackhi_epi16(pl, ph);
}

// Division by 2^Shift truncating toward zero.
template <int Shift>
inline __m128i truncShift(__m128i t) {
    return _mm_srai_epi32(_mm_add_epi32(t, _mm_srli_epi32(_mm_srai_epi32(t, 31), 32 - Shift)), Shift);
}

void ownQuantInv_MPEG4_16s(int16_t* block, int32_t QP, int32_t last, int32_t bitDepth) {
    if (QP >= 1 && QP <= kPlainVectorQpMax) {
        const QuantInvPlainRule rule(QP);
        // (c, sign c) pairs times (2 QP, addend): sign(c) (2 QP |c| + addend), below 2^31.
        const __m128i factors = simd::set1Pair16(static_cast<int32_t>(rule.twoQp), static_cast<int32_t>(rule.addend));
        const __m128i one = _mm_set1_epi16(1);
        reconstructRows<false>(block, rowsUpTo(last), bitDepth, [&](int32_t, __m128i c) {
            const __m128i sign = _mm_sign_epi16(one, c);
            return _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c, sign), factors),
                                   _mm_madd_epi16(_mm_unpackhi_epi16(c, sign), factors));
        });
        return;
    }
    const QuantInvPlainRule rule(QP);
    reconstructScalar(block, 0, last, bitDepth, [&](int32_t c, int32_t) { return rule(c); });
}

// Positions 0 .. last; returns the parity of the sum of the results.
uint32_t ownQuantInvInterMatrix_MPEG4_16s(int16_t* block, const uint16_t* weights, int32_t QP, int32_t last,
                                          int32_t bitDepth) {
    if (QP >= 1 && QP <= kWeightedVectorQpMax) {
        const __m128i qp = _mm_set1_epi16(static_cast<int16_t>(QP)), zero = _mm_setzero_si128();
        return reconstructRows<false>(block, rowsUpTo(last), bitDepth, [&](int32_t r, __m128i c) {
            const __m128i wq = _mm_mullo_epi16(simd::load16(weights + 8 * r), qp);
            __m128i lo, hi;
            weightedProducts(c, wq, lo, hi);
            // (2c + sign c) W QP = 2 c W QP + sign(c) W QP; c W QP carries the sign of c.
            lo = _mm_add_epi32(_mm_slli_epi32(lo, 1), _mm_sign_epi32(_mm_unpacklo_epi16(wq, zero), lo));
            hi = _mm_add_epi32(_mm_slli_epi32(hi, 1), _mm_sign_epi32(_mm_unpackhi_epi16(wq, zero), hi));
            return _mm_packs_epi32(truncShift<4>(lo), truncShift<4>(hi));
        });
    }
    return reconstructScalar(block, 0, last, bitDepth,
                             [&](int32_t c, int32_t k) { return ownQuantInvInterWeighted(c, weights[k], QP); });
}

// Positions 1 .. last; returns the parity of the sum of their results.
uint32_t ownQuantInvIntraMatrix_MPEG4_16s(int16_t* block, const uint16_t* weights, int32_t QP, int32_t last,
                                          int32_t bitDepth) {
    if (QP >= 1 && QP <= kWeightedVectorQpMax) {
        const __m128i qp = _mm_set1_epi16(static_cast<int16_t>(QP));
        return reconstructRows<true>(block, rowsUpTo(last), bitDepth, [&](int32_t r, __m128i c) {
            __m128i lo, hi;
            weightedProducts(c, _mm_mullo_epi16(simd::load16(weights + 8 * r), qp), lo, hi);
            return _mm_packs_epi32(truncShift<3>(lo), truncShift<3>(hi));
        });
    }
    return reconstructScalar(block, 1, last, bitDepth,
                             [&](int32_t c, int32_t k) { return ownQuantInvIntraWeighted(c, weights[k], QP); });
}

// The checks of both exports after the null tests; the record when they pass.
StatusCode checkInverse(int32_t lastIndex, const void* pSpec, const Mpeg4QuantInvSpec*& spec) {
    if (lastIndex > 63) return QEV_ERR_RANGE;
    spec = ownSpecAt<const Mpeg4QuantInvSpec>(pSpec);
    return ownIsQuantInvBitDepth(spec->bitDepth) ? QEV_OK : QEV_ERR_CONTEXT;
}

}  // namespace

namespace impl {

StatusCode qeviQuantInvInter_MPEG4_16s_C1I(int16_t* pCoeffs, int32_t lastIndex, const void* pSpec, int32_t QP) {
    if (pCoeffs == nullptr || pSpec == nullptr) return QEV_ERR_NULL_PTR;
    const Mpeg4QuantInvSpec* spec;
    if (const StatusCode s = checkInverse(lastIndex, pSpec, spec); s != QEV_OK) return s;
    if (spec->matrixPresent == 0) {
        ownQuantInv_MPEG4_16s(pCoeffs, QP, lastIndex, spec->bitDepth);
        return QEV_OK;
    }
    if (ownQuantInvInterMatrix_MPEG4_16s(pCoeffs, spec->weights, QP, lastIndex, spec->bitDepth) == 0)
        ownMismatchFlip(pCoeffs);
    return QEV_OK;
}

StatusCode qeviQuantInvIntra_MPEG4_16s_C1I(int16_t* pCoeffs, int32_t lastIndex, const void* pSpec, int32_t QP,
                                           int32_t blockType) {
    if (pCoeffs == nullptr || pSpec == nullptr) return QEV_ERR_NULL_PTR;
    const Mpeg4QuantInvSpec* spec;
    if (const StatusCode s = checkInverse(lastIndex, pSpec, spec); s != QEV_OK) return s;
    // Up to 2^15 times a scaler of up to 2^32: exact in 64 bits.
    const int16_t dc = QuantInvBounds(spec->bitDepth).clip(int64_t{pCoeffs[0]} * ownDcScaler_MPEG4(QP, blockType));
    const bool matrix = spec->matrixPresent != 0;
    uint32_t parity = static_cast<uint32_t>(dc) & 1u;
    if (lastIndex > 0) {
        if (matrix)
            parity ^= ownQuantInvIntraMatrix_MPEG4_16s(pCoeffs, spec->weights, QP, lastIndex, spec->bitDepth);
        else
            ownQuantInv_MPEG4_16s(pCoeffs, QP, lastIndex, spec->bitDepth);
    }
    if (matrix && parity == 0) ownMismatchFlip(pCoeffs);
    pCoeffs[0] = dc;
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
