// MPEG-4 inverse quantization of 8x8 blocks in place: the method without a
// matrix, the weighted methods with the mismatch control, the intra DC.
//
// Rows of eight up to the one that holds the last index go through 16-bit
// lanes with exact 32-bit products where QP allows it; other QPs take the
// exact 64-bit scalar route.
#include <smmintrin.h>

#include "frame/simd.h"
#include "mpeg4/quant_inv.h"
#include "mpeg4/quant_records.h"
#include "qevvc/mpeg4_quant.h"

namespace qev {
namespace {

// The vector routes' QP ranges, where 2 QP and QP, or 2 W QP, or W QP, fit a
// signed 16-bit lane for every weight up to 255.
constexpr int32_t kPlainVectorQpMax = 16383;
constexpr int32_t kInterWeightedVectorQpMax = 64;
constexpr int32_t kIntraWeightedVectorQpMax = 128;

int32_t rowsUpTo(int32_t last) { return last < 0 ? 0 : (last >> 3) + 1; }

// The parity of the sum of the eight lanes: the XOR of their low bits.
uint32_t lowBitParity(__m128i x) {
    const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(x, 15)));
    return static_cast<uint32_t>(__builtin_popcount(mask)) & 1u;
}

// Reconstructs rows 0 .. rows-1 with rowValues(r, levels) (saturated to 16
// bits), clips them to the bit depth's bounds and stores them. Returns the
// parity of their sum; with SkipDc coefficient 0 counts as 0 and is stored as
// 0, for the caller to overwrite.
template <bool SkipDc, typename RowValues>
uint32_t reconstructRows(int16_t* block, int32_t rows, int32_t bitDepth, RowValues rowValues) {
    const QuantInvClipRow& clip = QuantInvClipTable.row[bitDepth - 4];
    const __m128i lower = simd::load16(clip.lower), upper = simd::load16(clip.upper);
    __m128i parity = _mm_setzero_si128();
    auto row = [&](int32_t r, __m128i c) {
        if (_mm_testz_si128(c, c)) return;  // zero levels stay zero
        const __m128i f = _mm_max_epi16(_mm_min_epi16(rowValues(r, c), upper), lower);
        simd::store16(block + 8 * r, f);
        parity = _mm_xor_si128(parity, f);
    };
    int32_t r = 0;
    if (SkipDc && rows > 0) row(r++, _mm_blend_epi16(simd::load16(block), _mm_setzero_si128(), 1));
    for (; r < rows; ++r) row(r, simd::load16(block + 8 * r));
    return lowBitParity(parity);
}

// The scalar route over positions first .. last; out of line, so that the
// vector route keeps its registers.
template <typename Value>
[[gnu::noinline]] uint32_t reconstructScalar(int16_t* block, int32_t first, int32_t last, int32_t bitDepth, Value value) {
    const QuantInvBounds bounds(bitDepth);
    uint32_t parity = 0;
    for (int32_t k = first; k <= last; ++k) {
        const int16_t f = bounds.clip(value(block[k], k));
        block[k] = f;
        parity ^= static_cast<uint32_t>(f);
    }
    return parity & 1u;
}

// Pairs of each level c and a second value d, times per-lane factors: c *
// even + d * odd in 32 bits (pmaddwd; the factors fit signed 16-bit lanes and
// the sums stay below 2^31), shifted right by Shift, saturated to 16 bits.
template <int Shift>
inline __m128i pairProducts(__m128i c, __m128i d, __m128i even, __m128i odd) {
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(c, d), _mm_unpacklo_epi16(even, odd));
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(c, d), _mm_unpackhi_epi16(even, odd));
    return _mm_packs_epi32(_mm_srai_epi32(lo, Shift), _mm_srai_epi32(hi, Shift));
}

// sign(c): 1, 0 or -1.
inline __m128i signOf(__m128i c) { return _mm_sign_epi16(_mm_set1_epi16(1), c); }

// 0xFFFF in the lanes of negative levels.
inline __m128i negativeLanes(__m128i c) { return _mm_cmpgt_epi16(_mm_setzero_si128(), c); }

void ownQuantInv_MPEG4_16s(int16_t* block, int32_t QP, int32_t last, int32_t bitDepth) {
    const QuantInvPlainRule rule(QP);
    if (QP >= 1 && QP <= kPlainVectorQpMax) {
        const __m128i twoQp = _mm_set1_epi16(static_cast<int16_t>(rule.twoQp));
        const __m128i addend = _mm_set1_epi16(static_cast<int16_t>(rule.addend));
        reconstructRows<false>(block, rowsUpTo(last), bitDepth,
                               [&](int32_t, __m128i c) { return pairProducts<0>(c, signOf(c), twoQp, addend); });
        return;
    }
    reconstructScalar(block, 0, last, bitDepth, [&](int32_t c, int32_t) { return rule(c); });
}

// Positions 0 .. last; returns the parity of the sum of the results.
uint32_t ownQuantInvInterMatrix_MPEG4_16s(int16_t* block, const uint16_t* weights, int32_t QP, int32_t last,
                                          int32_t bitDepth) {
    if (QP >= 1 && QP <= kInterWeightedVectorQpMax) {
        const __m128i qp = _mm_set1_epi16(static_cast<int16_t>(QP)), fifteen = _mm_set1_epi16(15);
        return reconstructRows<false>(block, rowsUpTo(last), bitDepth, [&](int32_t r, __m128i c) {
            // (2c + sign c) W QP, plus 15 for negative c so that the shift truncates toward zero.
            const __m128i wq = _mm_mullo_epi16(simd::load16(weights + 8 * r), qp);
            return pairProducts<4>(c, signOf(c), _mm_add_epi16(wq, wq),
                                   _mm_sub_epi16(wq, _mm_and_si128(negativeLanes(c), fifteen)));
        });
    }
    return reconstructScalar(block, 0, last, bitDepth,
                             [&](int32_t c, int32_t k) { return ownQuantInvInterWeighted(c, weights[k], QP); });
}

// Positions 1 .. last; returns the parity of the sum of their results.
uint32_t ownQuantInvIntraMatrix_MPEG4_16s(int16_t* block, const uint16_t* weights, int32_t QP, int32_t last,
                                          int32_t bitDepth) {
    if (QP >= 1 && QP <= kIntraWeightedVectorQpMax) {
        const __m128i qp = _mm_set1_epi16(static_cast<int16_t>(QP)), minusSeven = _mm_set1_epi16(-7);
        return reconstructRows<true>(block, rowsUpTo(last), bitDepth, [&](int32_t r, __m128i c) {
            // c W QP, plus 7 for negative c (-1 times -7) so that the shift truncates toward zero.
            const __m128i wq = _mm_mullo_epi16(simd::load16(weights + 8 * r), qp);
            return pairProducts<3>(c, negativeLanes(c), wq, minusSeven);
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
