// Block arithmetic of the chroma pair residual engine: the DC transforms with
// their scaling, and the 4x4 blocks of the 32s16u and the 16s8u forms.
#include "h264/recon/chroma_pair.h"

#include <smmintrin.h>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/entropy/transform_kernels.h"
#include "h264/recon/residual_kernels.h"

namespace qev {

namespace {

inline bool isZero(__m128i v) { return _mm_testz_si128(v, v) != 0; }

// Sign-extends the low 16 bits of each 32-bit lane: the wrap of a 16-bit sum.
inline __m128i wrap16Of32(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }

}  // namespace

StatusCode ownCheckChromaPair16s8u(const HighReconParams16s8u* const* records) {
    if (records == nullptr) return QEV_ERR_NULL_PTR;
    for (int32_t i = 0; i < 2; ++i) {
        const HighReconParams16s8u* r = records[i];
        if (r == nullptr || r->ppCoeff == nullptr || r->pSrcDst == nullptr || *r->ppCoeff == nullptr ||
            r->pLevelScale == nullptr)
            return QEV_ERR_NULL_PTR;
    }
    if (records[0]->step < 1 || records[1]->step < 1) return QEV_ERR_STEP;
    for (int32_t i = 0; i < 2; ++i)
        if (static_cast<uint32_t>(records[i]->qp) > static_cast<uint32_t>(kChroma422MaxQp16s8u)) return QEV_ERR_RANGE;
    return QEV_OK;
}

// ---------------------------------------------------------------- DC blocks

void ownTransformScaleChromaDc2x2_32s(int32_t* dc, int32_t levelScale0, int32_t q6) {
    const __m128i f = ownHadamard2x2_32s(simd::load16(dc));
    // The product and the left shift wrap; the right shift is arithmetic.
    const __m128i p = _mm_sll_epi32(_mm_mullo_epi32(f, _mm_set1_epi32(levelScale0)), _mm_cvtsi32_si128(q6));
    simd::store16(dc, _mm_srai_epi32(p, 5));
}

void ownTransformScaleChromaDc2x4_32s(int32_t* dc, uint32_t scale, int32_t qpDc) {
    __m128i f01, f23;
    ownHadamard2x4_32s(simd::load16(dc), simd::load16(dc + 4), f01, f23);
    const __m128i s = _mm_set1_epi32(static_cast<int32_t>(scale));
    simd::store16(dc, dequantWrap32<6>(f01, s, qpDc / 6));
    simd::store16(dc + 4, dequantWrap32<6>(f23, s, qpDc / 6));
}

void ownTransformScaleChromaDc2x4_16s(int16_t* dc, uint32_t scale, int32_t qpDc) {
    const __m128i c = simd::load16(dc);
    __m128i f01, f23;
    // The 32-bit transform has the low 16 bits of the 16-bit one.
    ownHadamard2x4_32s(_mm_cvtepi16_epi32(c), _mm_cvtepi16_epi32(_mm_srli_si128(c, 8)), f01, f23);
    const __m128i s = _mm_set1_epi32(static_cast<int32_t>(scale));
    const __m128i d01 = dequantWrap32<6>(wrap16Of32(f01), s, qpDc / 6);
    const __m128i d23 = dequantWrap32<6>(wrap16Of32(f23), s, qpDc / 6);
    simd::store16(dc, simd::low16Of32(d01, d23));
}

// ---------------------------------------------------------------- 32s16u blocks

void ChromaBlocks32s16u::coded(uint16_t* block, int32_t* c, int32_t dc) const {
    __m128i r0, r1, r2, r3;
    ownLoad4x4_32s(c, r0, r1, r2, r3);
    if (bypass_) {
        r0 = _mm_insert_epi32(r0, dc, 0);
        simd::store16(c, r0);
        update_.addRow4(block, r0);
        update_.addRow4(rowAt(block, step_, 1), r1);
        update_.addRow4(rowAt(block, step_, 2), r2);
        update_.addRow4(rowAt(block, step_, 3), r3);
        return;
    }
    // Without AC values the transform gives (dc + 32) >> 6 everywhere.
    if (isZero(_mm_or_si128(_mm_or_si128(_mm_blend_epi16(r0, _mm_setzero_si128(), 0x03), r1), _mm_or_si128(r2, r3)))) {
        const int32_t r = highDcOnlyResidual(dc);
        const __m128i v = _mm_set1_epi32(r);
        ownStore4x4_32s(c, v, v, v, v);
        ownAddConstant4x4_32s16u(block, step_, r, update_);
        return;
    }
    ownScaleTransformAddAc4x4_32s16u(block, step_, c, dc, scale_, update_);
}

// ---------------------------------------------------------------- 16s8u blocks

ChromaBlocks16s8u::ChromaBlocks16s8u(const HighReconParams16s8u& r)
    : w01_(simd::load16(r.pLevelScale)), w23_(simd::load16(r.pLevelScale + 8)), wr_{}, q6_(r.qp / 6),
      step_(r.step), bypass_(chromaBypass(r)) {
    if (q6_ < 4) {
        const __m128i rnd = _mm_set1_epi16(static_cast<int16_t>(1 << (3 - q6_)));
        wr_[0] = _mm_unpacklo_epi16(w01_, rnd);
        wr_[1] = _mm_unpackhi_epi16(w01_, rnd);
        wr_[2] = _mm_unpacklo_epi16(w23_, rnd);
        wr_[3] = _mm_unpackhi_epi16(w23_, rnd);
    }
}

namespace {

// Eight coefficients c of rows 0 | 1 (half 0) or 2 | 3 (half 1) scaled, each
// kept to its low 16 bits: from q 4 the low 16 bits of c x L shifted left;
// below it (c x L + 2^(3 - q)) >> (4 - q) formed exactly by pmaddwd on
// (c, 1) x (L, 2^(3 - q)) pairs.
[[gnu::always_inline]] inline __m128i scale8(__m128i c, __m128i w, const __m128i* wr, int32_t q6) {
    if (q6 >= 4) return _mm_sll_epi16(_mm_mullo_epi16(c, w), _mm_cvtsi32_si128(q6 - 4));
    const __m128i one = _mm_set1_epi16(1), shift = _mm_cvtsi32_si128(4 - q6);
    const __m128i lo = _mm_sra_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c, one), wr[0]), shift);
    const __m128i hi = _mm_sra_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c, one), wr[1]), shift);
    return simd::low16Of32(lo, hi);
}

}  // namespace

// Every sum goes through ownStoreSumRows4x4_8u: for a 16-bit residual its
// saturating add and unsigned pack give s + r clamped to 0..255, which is the
// table add of a residual limited to -256..256.
void ChromaBlocks16s8u::coded(uint8_t* block, int16_t* c, int16_t dc) const {
    __m128i c01 = simd::load16(c), c23 = simd::load16(c + 8);
    __m128i p01, p23;
    ownLoadRows4x4_8u(block, step_, p01, p23);
    if (bypass_) {
        c01 = _mm_insert_epi16(c01, dc, 0);
        simd::store16(c, c01);
        ownStoreSumRows4x4_8u(block, step_, p01, p23, c01, c23);
        return;
    }
    if (isZero(_mm_or_si128(_mm_blend_epi16(c01, _mm_setzero_si128(), 0x01), c23))) {
        const __m128i r = _mm_set1_epi16(ownDcOnlyResidual_16s(dc));
        simd::store16(c, r);
        simd::store16(c + 8, r);
        ownStoreSumRows4x4_8u(block, step_, p01, p23, r, r);
        return;
    }
    c01 = _mm_insert_epi16(scale8(c01, w01_, wr_, q6_), dc, 0);
    c23 = scale8(c23, w23_, wr_ + 2, q6_);
    __m128i r0, r1, r2, r3;
    ownInvTransform4x4Wrap_16s(c01, c23, r0, r1, r2, r3);
    const __m128i r01 = _mm_unpacklo_epi64(r0, r1), r23 = _mm_unpacklo_epi64(r2, r3);
    simd::store16(c, r01);
    simd::store16(c + 8, r23);
    ownStoreSumRows4x4_8u(block, step_, p01, p23, r01, r23);
}

void ChromaBlocks16s8u::uncoded(uint8_t* block, int16_t dc) const {
    if (bypass_) {
        block[0] = Clip8uTable[block[0] + clampTo<int32_t>(dc, -256, 256)];
        return;
    }
    const __m128i r = _mm_set1_epi16(ownDcOnlyResidual_16s(dc));
    __m128i p01, p23;
    ownLoadRows4x4_8u(block, step_, p01, p23);
    ownStoreSumRows4x4_8u(block, step_, p01, p23, r, r);
}

}  // namespace qev
