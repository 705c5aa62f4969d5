// MPEG-4 forward quantization of 8x8 blocks in place, with the nonzero count.
//
// Integer forms (record bit depth 8 or less) work on magnitudes in unsigned
// 16-bit lanes: a division by a weight or by 2 QP is a multiplication keeping
// the upper half (pmulhuw) by the record's reciprocal or HalfQpReciprocalTable,
// and the sign is put back at the end. Single-precision forms multiply by the
// scale in the order of their formulas and truncate with cvttps2dq.
#include <smmintrin.h>

#include <algorithm>
#include <cstdlib>

#include "frame/simd.h"
#include "mpeg4/quant_records.h"
#include "mpeg4/quant_tables.h"
#include "qevvc/mpeg4_quant.h"

namespace qev {
namespace {

// Zero levels among two rows of eight.
inline uint32_t zerosOf(__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    return static_cast<uint32_t>(__builtin_popcount(static_cast<uint32_t>(_mm_movemask_epi8(z))));
}

// Runs quantizeRow(row index, coefficients) over the block two rows at a time,
// stores the levels (coefficient 0 cleared for intra blocks) and writes the
// nonzero count.
template <bool Intra, typename QuantizeRow>
inline void quantizeBlock(int16_t* block, int32_t* pCount, QuantizeRow quantizeRow) {
    uint32_t zeros = 0;
    for (int r = 0; r < 8; r += 2) {
        __m128i a = quantizeRow(r, simd::load16(block + 8 * r));
        const __m128i b = quantizeRow(r + 1, simd::load16(block + 8 * r + 8));
        if (Intra && r == 0) a = _mm_blend_epi16(a, _mm_setzero_si128(), 1);
        simd::store16(block + 8 * r, a);
        simd::store16(block + 8 * r + 8, b);
        zeros += zerosOf(a, b);
    }
    *pCount = static_cast<int32_t>(64u - zeros);
}

// Bit depth 8 or less, QP 1 to 31. Coefficients of -2048..2047 keep every
// intermediate within 16 bits: 16 |c| + w/2 <= 32895.
template <bool Intra, bool Matrix>
void quantInteger(int16_t* block, const Mpeg4QuantSpec& spec, int32_t QP, int32_t* pCount) {
    const __m128i t = _mm_set1_epi16(static_cast<int16_t>(HalfQpReciprocalTable[QP] & 0xFFFFu));
    const __m128i deadZone = _mm_set1_epi16(static_cast<int16_t>(Intra ? 0 : QP / 2));
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>((3 * QP + 2) / 4));
    const __m128i limit = _mm_set1_epi16(2047);
    quantizeBlock<Intra>(block, pCount, [&](int r, __m128i c) {
        const __m128i magnitude = _mm_abs_epi16(c);
        __m128i level;
        if constexpr (Matrix) {
            const __m128i scaled = _mm_add_epi16(_mm_slli_epi16(magnitude, 4), simd::load16(spec.weights + 8 * r));
            __m128i a = _mm_mulhi_epu16(scaled, simd::load16(spec.reciprocals.int16 + 8 * r));
            if constexpr (Intra) a = _mm_adds_epu16(a, bias);
            level = _mm_min_epu16(_mm_mulhi_epu16(a, t), limit);
        } else {
            level = _mm_mulhi_epu16(_mm_subs_epu16(magnitude, deadZone), t);
        }
        return _mm_sign_epi16(level, c);
    });
}

// Bit depth 9 or more, any QP of 1 or more.
template <bool Intra, bool Matrix>
void quantSingle(int16_t* block, const Mpeg4QuantSpec& spec, int32_t QP, int32_t* pCount) {
    float scale;
    if constexpr (!Matrix)
        scale = static_cast<float>(0.5000001 / QP);
    else if constexpr (!Intra)
        scale = static_cast<float>(8.00001 / QP);
    else
        scale = 8.0f / static_cast<float>(QP);
    const __m128 s = _mm_set1_ps(scale);
    const __m128i half = _mm_set1_epi32(QP / 2), minusHalf = _mm_set1_epi32(-(QP / 2));
    const __m128 signBit = _mm_set1_ps(-0.0f), rounding = _mm_set1_ps(0.501f);
    const __m128i upper = _mm_set1_epi16(2047), lower = _mm_set1_epi16(-2047);
    // Four levels from four coefficients at position k.
    auto quad = [&](__m128i c, int k) {
        __m128 x;
        if constexpr (!Intra && !Matrix)
            // c - QP/2 for c > 0, c + QP/2 otherwise; |c| + QP/2 stays below 2^31.
            x = _mm_cvtepi32_ps(_mm_add_epi32(c, _mm_blendv_epi8(half, minusHalf, _mm_cmpgt_epi32(c, _mm_setzero_si128()))));
        else
            x = _mm_cvtepi32_ps(c);
        __m128 v = _mm_mul_ps(x, s);
        if constexpr (Matrix) v = _mm_mul_ps(v, _mm_loadu_ps(spec.reciprocals.single + k));
        if constexpr (Intra && Matrix) v = _mm_add_ps(v, _mm_or_ps(_mm_and_ps(x, signBit), rounding));
        return _mm_cvttps_epi32(v);
    };
    quantizeBlock<Intra>(block, pCount, [&](int r, __m128i c) {
        const __m128i lo = quad(_mm_cvtepi16_epi32(c), 8 * r);
        const __m128i hi = quad(_mm_cvtepi16_epi32(_mm_srli_si128(c, 8)), 8 * r + 4);
        return _mm_max_epi16(_mm_min_epi16(_mm_packs_epi32(lo, hi), upper), lower);
    });
}

using QuantKernel = void (*)(int16_t* block, const Mpeg4QuantSpec& spec, int32_t QP, int32_t* pCount);

// Each kernel in its integer and single-precision forms, chosen by the record's bit depth.
template <bool Intra, bool Matrix>
void quantKernel(int16_t* block, const Mpeg4QuantSpec& spec, int32_t QP, int32_t* pCount) {
    if (spec.bitDepth <= 8)
        quantInteger<Intra, Matrix>(block, spec, QP, pCount);
    else
        quantSingle<Intra, Matrix>(block, spec, QP, pCount);
}

constexpr QuantKernel ownQuantInter_MPEG4_16s = quantKernel<false, false>;
constexpr QuantKernel ownQuantInterMatrix_MPEG4_16s = quantKernel<false, true>;
constexpr QuantKernel ownQuantIntra_MPEG4_16s = quantKernel<true, false>;
constexpr QuantKernel ownQuantIntraMatrix_MPEG4_16s = quantKernel<true, true>;

// QP 1 to 31 for the integer forms, whose table it indexes; any QP of 1 or
// more for the single-precision forms, which divide by it.
bool isQuantQp(const Mpeg4QuantSpec& spec, int32_t QP) { return QP >= 1 && (QP <= 31 || spec.bitDepth > 8); }

// The DC divided by the scaler, halves away from zero, limited to +-2047; in
// 64 bits, the scaler growing with QP.
int16_t quantizeDc(int32_t dc, int32_t QP, int32_t blockType) {
    const int64_t s = ownDcScaler_MPEG4(QP, blockType);
    const int64_t magnitude = std::min<int64_t>((std::abs(dc) + s / 2) / s, 2047);
    return static_cast<int16_t>(dc < 0 ? -magnitude : magnitude);
}

}  // namespace

namespace impl {

StatusCode qeviQuantInter_MPEG4_16s_C1I(int16_t* pCoeffs, const void* pSpec, int32_t QP, int32_t* pCountNonZero) {
    if (pCoeffs == nullptr || pSpec == nullptr || pCountNonZero == nullptr) return QEV_ERR_NULL_PTR;
    const Mpeg4QuantSpec& spec = *ownSpecAt<const Mpeg4QuantSpec>(pSpec);
    if (!isQuantQp(spec, QP)) return QEV_ERR_QP;
    (spec.matrixPresent != 0 ? ownQuantInterMatrix_MPEG4_16s : ownQuantInter_MPEG4_16s)(pCoeffs, spec, QP,
                                                                                          pCountNonZero);
    return QEV_OK;
}

StatusCode qeviQuantIntra_MPEG4_16s_C1I(int16_t* pCoeffs, const void* pSpec, int32_t QP, int32_t* pCountNonZero,
                                        int32_t blockType) {
    if (pCoeffs == nullptr || pSpec == nullptr || pCountNonZero == nullptr) return QEV_ERR_NULL_PTR;
    const Mpeg4QuantSpec& spec = *ownSpecAt<const Mpeg4QuantSpec>(pSpec);
    if (!isQuantQp(spec, QP)) return QEV_ERR_QP;
    const int32_t dc = pCoeffs[0];
    (spec.matrixPresent != 0 ? ownQuantIntraMatrix_MPEG4_16s : ownQuantIntra_MPEG4_16s)(pCoeffs, spec, QP,
                                                                                          pCountNonZero);
    const int16_t level = quantizeDc(dc, QP, blockType);
    if (level != 0) ++*pCountNonZero;
    pCoeffs[0] = level;
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
