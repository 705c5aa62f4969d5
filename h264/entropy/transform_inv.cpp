// H.264 4x4 and DC dequantization with the flat tables, and the bare inverse
// 4x4 transforms (clauses 8.5.10 to 8.5.12).
#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstdint>
#include <cstring>

#include "frame/common.h"
#include "h264/entropy/dequant_tables.h"
#include "h264/entropy/transform_kernels.h"
#include "qevvc.h"

namespace qev {
namespace {

using simd::low16Of32;

// The flat factors of QP for a row pair: a b a b of rows 0 and 2, then b c b c of rows 1 and 3.
inline __m128i flatScaleRows(int32_t qp) {
    const int16_t a = static_cast<int16_t>(DequantScale4x4Table[3 * qp + 0]);
    const int16_t c = static_cast<int16_t>(DequantScale4x4Table[3 * qp + 1]);
    const int16_t b = static_cast<int16_t>(DequantScale4x4Table[3 * qp + 2]);
    return _mm_setr_epi16(a, b, a, b, b, c, b, c);
}

}  // namespace

namespace impl {

StatusCode qeviDequantTransformResidual_H264_16s_C1I(int16_t* pSrcDst, int32_t srcDstStep, const int16_t* pDC,
                                                     int32_t ac, int32_t QP) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if (QP < 0 || QP > 51) return QEV_ERR_RANGE;
    if (srcDstStep < 8) return QEV_ERR_STEP;
    // An odd byte step acts as the even step below it.
    const int32_t elemStep = srcDstStep >> 1;
    int16_t* row1 = rowAt(pSrcDst, elemStep, 1);
    int16_t* row2 = rowAt(pSrcDst, elemStep, 2);
    int16_t* row3 = rowAt(pSrcDst, elemStep, 3);

    auto storeRows = [&](__m128i r0, __m128i r1, __m128i r2, __m128i r3) {
        simd::store8(pSrcDst, r0);
        simd::store8(row1, r1);
        simd::store8(row2, r2);
        simd::store8(row3, r3);
    };

    if (ac == 0) {
        // The DC is a 16-bit coefficient like every other, so this equals the
        // full path on a block whose AC coefficients are zero.
        const int16_t dc =
            pDC != nullptr ? *pDC : static_cast<int16_t>(static_cast<uint32_t>(pSrcDst[0]) * DequantScale4x4Table[3 * QP]);
        const __m128i v = _mm_set1_epi16(static_cast<int16_t>((dc + 32) >> 6));
        storeRows(v, v, v, v);
        return QEV_OK;
    }

    // Products keep their low 16 bits. Rows 0 | 1 and 2 | 3 take the factors a b a b | b c b c.
    const __m128i factors = flatScaleRows(QP);
    __m128i r01 = _mm_mullo_epi16(_mm_unpacklo_epi64(simd::load8(pSrcDst), simd::load8(row1)), factors);
    const __m128i r23 = _mm_mullo_epi16(_mm_unpacklo_epi64(simd::load8(row2), simd::load8(row3)), factors);
    if (pDC != nullptr) r01 = _mm_insert_epi16(r01, *pDC, 0);
    __m128i r0, r1, r2, r3;
    ownInvTransform4x4Wrap_16s(r01, r23, r0, r1, r2, r3);
    storeRows(r0, r1, r2, r3);
    return QEV_OK;
}

StatusCode qeviTransformDequantChromaDC_H264_16s_C1I(int16_t* pSrcDst, int32_t QP) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if (QP < 0 || QP > 51) return QEV_ERR_RANGE;
    // Both stages wrap in 16 bits, so the grouping of the sums does not matter.
    const __m128i c = simd::load8(pSrcDst);
    // c0 + c1, c0 - c1, c2 + c3, c2 - c3
    const __m128i s1 = _mm_add_epi16(_mm_sign_epi16(c, _mm_setr_epi16(1, -1, 1, -1, 0, 0, 0, 0)),
                                     _mm_shufflelo_epi16(c, _MM_SHUFFLE(2, 3, 0, 1)));
    // (c0 + c1) + (c2 + c3), (c0 - c1) + (c2 - c3), (c0 + c1) - (c2 + c3), (c0 - c1) - (c2 - c3)
    const __m128i f = _mm_add_epi16(_mm_sign_epi16(s1, _mm_setr_epi16(1, 1, -1, -1, 0, 0, 0, 0)),
                                    _mm_shufflelo_epi16(s1, _MM_SHUFFLE(1, 0, 3, 2)));
    // f * scale fits 32 bits (|f| <= 32768, scale <= 3584); the result keeps its low 16 bits.
    const __m128i p = _mm_mullo_epi32(_mm_cvtepi16_epi32(f), _mm_set1_epi32(DequantScale4x4Table[3 * QP]));
    simd::store8(pSrcDst, low16Of32(_mm_srai_epi32(p, 1)));
    return QEV_OK;
}

StatusCode qeviTransformDequantLumaDC_H264_16s_C1I(int16_t* pSrcDst, int32_t QP) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if (QP < 0 || QP > 51) return QEV_ERR_RANGE;
    // The Hadamard transform is exact at 32 bits (|f| <= 2^19), and so is
    // f * scale + r (scale <= 896); the results keep their low 16 bits.
    __m128i r0 = simd::loadWidenS16(pSrcDst), r1 = simd::loadWidenS16(pSrcDst + 4);
    __m128i r2 = simd::loadWidenS16(pSrcDst + 8), r3 = simd::loadWidenS16(pSrcDst + 12);
    ownHadamard4x4_32s(r0, r1, r2, r3);
    const int32_t shift = QP < 6 ? 2 : (QP < 12 ? 1 : 0);
    const __m128i scale = _mm_set1_epi32(LumaDcDequantScaleTable[QP]);
    const __m128i round = _mm_set1_epi32(shift);  // 2^(shift - 1), which equals shift for 0, 1, 2
    const __m128i count = _mm_cvtsi32_si128(shift);
    auto dq = [&](__m128i v) { return low16Of32(_mm_sra_epi32(_mm_add_epi32(_mm_mullo_epi32(v, scale), round), count)); };
    simd::store16(pSrcDst, _mm_unpacklo_epi64(dq(r0), dq(r1)));
    simd::store16(pSrcDst + 8, _mm_unpacklo_epi64(dq(r2), dq(r3)));
    return QEV_OK;
}

QEV_LINE_ALIGNED StatusCode qeviTransformResidual4x4Inv_H264_16s_C1(const int16_t* pSrc, int16_t* pDst) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    __m128i r01 = simd::load16(pSrc), r23 = simd::load16(pSrc + 8);
    ownInvRows4x4_16s<Arith16::Saturate>(r01, r23);
    __m128i ef, hg;
    ownIdctEfghHalves_16s<Arith16::Saturate>(r01, r23, ef, hg);
    // The rounding 32 goes into e and f (saturating) before the last butterfly.
    ef = _mm_adds_epi16(ef, _mm_set1_epi16(32));
    simd::store16(pDst, _mm_srai_epi16(_mm_adds_epi16(ef, hg), 6));
    simd::store16(pDst + 8, ownSwapHalves(_mm_srai_epi16(_mm_subs_epi16(ef, hg), 6)));
    return QEV_OK;
}

StatusCode qeviTransformResidual4x4Inv_H264_32s_C1(const int32_t* pSrc, int32_t* pDst) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    // Unaligned loads and stores serve every alignment with the same results.
    __m128i r0, r1, r2, r3;
    ownLoad4x4_32s(pSrc, r0, r1, r2, r3);
    ownInvTransform4x4_32s(r0, r1, r2, r3);
    ownStore4x4_32s(pDst, r0, r1, r2, r3);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
