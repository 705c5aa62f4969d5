// DV and DV100 inverse quantization and weighting of one block of 64
// coefficients in place, eight 16-bit lanes at a time: element k of each table
// applies to element k of the block. pmulhw gives the high half of a signed
// 16 x 16 product, pmullw its low half; both wrap as the formulas ask.
#include <smmintrin.h>

#include <cstdint>

#include "frame/simd.h"
#include "qevvc.h"

namespace qev {
namespace {

constexpr int kBlockValues = 64;

// Applies op to each group of eight values: op(block, tableA, tableB) -> result.
template <typename Op>
inline void forEachLaneGroup(int16_t* pBlock, const int16_t* pA, const int16_t* pB, Op&& op) {
#pragma GCC unroll 8
    for (int i = 0; i < kBlockValues; i += 8) {
        const __m128i c = simd::load16(pBlock + i);
        const __m128i a = simd::load16(pA + i);
        const __m128i b = pB != nullptr ? simd::load16(pB + i) : _mm_setzero_si128();
        simd::store16(pBlock + i, op(c, a, b));
    }
}

}  // namespace

namespace impl {

StatusCode qeviQuantInv_DV_16s_C1I(int16_t* pSrcDst, const int16_t* pDequantTable) {
    if (!pSrcDst || !pDequantTable) return QEV_ERR_NULL_PTR;
    // (c x T) >> 16, then << 2 within 16 bits: c x T / 16384 rounded down to a multiple of 4.
    forEachLaneGroup(pSrcDst, pDequantTable, nullptr, [](__m128i c, __m128i t, __m128i) {
        return _mm_slli_epi16(_mm_mulhi_epi16(c, t), 2);
    });
    return QEV_OK;
}

StatusCode qeviQuantWeightBlockInv_DV_16s_C1I(int16_t* pSrcDst, const int16_t* pStepTable,
                                              const int16_t* pWeightTable) {
    if (!pSrcDst || !pStepTable || !pWeightTable) return QEV_ERR_NULL_PTR;
    forEachLaneGroup(pSrcDst, pStepTable, pWeightTable, [](__m128i c, __m128i step, __m128i weight) {
        const __m128i scaled = _mm_mullo_epi16(_mm_srai_epi16(c, 3), step);
        return _mm_mulhi_epi16(scaled, weight);
    });
    return QEV_OK;
}

StatusCode qeviQuantWeightBlockInv_DV100_16s_C1I(int16_t* pSrcDst, const int16_t* pWeightTable, int32_t quantScale) {
    if (!pSrcDst || !pWeightTable) return QEV_ERR_NULL_PTR;
    const int16_t dc = static_cast<int16_t>(pSrcDst[0] >> 5);
    const __m128i scale = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(quantScale))));
    forEachLaneGroup(pSrcDst, pWeightTable, nullptr, [scale](__m128i c, __m128i weight, __m128i) {
        const __m128i scaled = _mm_mullo_epi16(_mm_srai_epi16(c, 6), scale);
        // The full 32-bit product from its two halves, >> 5, saturated back to 16 bits.
        const __m128i lo = _mm_mullo_epi16(scaled, weight), hi = _mm_mulhi_epi16(scaled, weight);
        const __m128i p0 = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 5);
        const __m128i p1 = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 5);
        return _mm_packs_epi32(p0, p1);
    });
    // The DC is neither scaled nor weighted.
    pSrcDst[0] = dc;
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
