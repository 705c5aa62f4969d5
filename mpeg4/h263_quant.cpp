// H.263 forward quantization in place: division by 2 QP through the
// reciprocal table, 16 coefficients a step in 16-bit lanes.
//
// |L| = (m * R) >> 16 with R = HalfQpReciprocalTable[QP] and m the rule's
// magnitude: |COF| - floor(QP / 2) saturated at 0 (inter), |COF| (normal
// intra), min(|COF| + floor(3 QP / 4), 32767) (advanced intra). |COF| is taken
// as unsigned 16 bits, so that -32768 counts as 32768. The limiting kernels
// then reduce |L| to 127.
#include <smmintrin.h>
#include <tmmintrin.h>

#include "frame/simd.h"
#include "mpeg4/h263_quant.h"
#include "mpeg4/quant_tables.h"
#include "qevvc/h263_coeffs.h"

namespace qev {
namespace {

enum class QuantRule : uint8_t { Inter, Intra, AdvIntra };

template <QuantRule Rule, bool Limit>
inline __attribute__((always_inline)) __m128i quantize8(__m128i cof, __m128i offset, __m128i reciprocal) {
    __m128i m = _mm_abs_epi16(cof);
    if constexpr (Rule == QuantRule::Inter) m = _mm_subs_epu16(m, offset);
    if constexpr (Rule == QuantRule::AdvIntra) m = _mm_min_epu16(_mm_adds_epu16(m, offset), _mm_set1_epi16(32767));
    __m128i level = _mm_mulhi_epu16(m, reciprocal);  // at most 16384
    if constexpr (Limit) level = _mm_min_epi16(level, _mm_set1_epi16(127));
    return _mm_sign_epi16(level, cof);
}

// Quantizes the 64 coefficients and counts the nonzero levels. The normal
// intra rule quantizes 32767 in place of coefficient 0, so that the DC always
// counts; the export then stores the DC level there.
template <QuantRule Rule, bool Limit>
void quantizeBlock(int16_t* pCoeffs, int32_t qp, int32_t* pCount) {
    const __m128i reciprocal = _mm_set1_epi16(static_cast<int16_t>(HalfQpReciprocalTable[qp] & 0xFFFFu));
    const int32_t offset = Rule == QuantRule::Inter ? qp / 2 : Rule == QuantRule::AdvIntra ? 3 * qp / 4 : 0;
    const __m128i offsets = _mm_set1_epi16(static_cast<int16_t>(offset));
    const __m128i zero = _mm_setzero_si128();
    uint64_t zeros = 0;  // bit i set when level i is 0
    for (int g = 0; g < 4; ++g) {
        int16_t* row = pCoeffs + 16 * g;
        __m128i a = simd::load16(row);
        if (Rule == QuantRule::Intra && g == 0) a = _mm_insert_epi16(a, 32767, 0);
        const __m128i la = quantize8<Rule, Limit>(a, offsets, reciprocal);
        const __m128i lb = quantize8<Rule, Limit>(simd::load16(row + 8), offsets, reciprocal);
        simd::store16(row, la);
        simd::store16(row + 8, lb);
        const __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(la, zero), _mm_cmpeq_epi16(lb, zero));
        zeros |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(z))} << (16 * g);
    }
    *pCount = 64 - __builtin_popcountll(zeros);
}

using QuantKernel = void (*)(int16_t*, int32_t, int32_t*);

// By rule (inter, normal intra, advanced intra), then the limit to -127..127.
constexpr QuantKernel kQuantKernels[3][2] = {
    {quantizeBlock<QuantRule::Inter, false>, quantizeBlock<QuantRule::Inter, true>},
    {quantizeBlock<QuantRule::Intra, false>, quantizeBlock<QuantRule::Intra, true>},
    {quantizeBlock<QuantRule::AdvIntra, false>, quantizeBlock<QuantRule::AdvIntra, true>}};

QuantKernel quantKernel(QuantRule rule, bool limit) { return kQuantKernels[static_cast<int>(rule)][limit ? 1 : 0]; }

}  // namespace

namespace impl {

// Without modified quantization the inter and normal intra levels are limited
// below QP 8, the advanced intra levels at every QP.
StatusCode qeviQuantInter_H263_16s_C1I(int16_t* pCoeffs, int32_t QP, int32_t* pCount, int32_t modQuant) {
    if (pCoeffs == nullptr || pCount == nullptr) return QEV_ERR_NULL_PTR;
    if (!ownIsValidQpH263(QP)) return QEV_ERR_QP;
    quantKernel(QuantRule::Inter, QP < 8 && modQuant == 0)(pCoeffs, QP, pCount);
    return QEV_OK;
}

// Normal intra: the DC becomes the INTRADC level (DC + 4) >> 3, formed in 32
// bits and clamped to 1..254, the range of the INTRADC code.
StatusCode qeviQuantIntra_H263_16s_C1I(int16_t* pCoeffs, int32_t QP, int32_t* pCount, int32_t advIntra,
                                       int32_t modQuant) {
    if (pCoeffs == nullptr || pCount == nullptr) return QEV_ERR_NULL_PTR;
    if (!ownIsValidQpH263(QP)) return QEV_ERR_QP;
    if (advIntra != 0) {
        quantKernel(QuantRule::AdvIntra, modQuant == 0)(pCoeffs, QP, pCount);
        return QEV_OK;
    }
    const int32_t dc = pCoeffs[0];
    quantKernel(QuantRule::Intra, QP < 8 && modQuant == 0)(pCoeffs, QP, pCount);
    const int32_t level = (dc + 4) >> 3;
    pCoeffs[0] = static_cast<int16_t>(level < 1 ? 1 : level > 254 ? 254 : level);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
