// The chroma pair residual: one engine over the sample-type forms, which
// supply the block arithmetic:
//  - ChromaBlocks32s16u: 32-bit coefficients on 16-bit samples, everything
//    32-bit and wrapping, the clamped sample update of bit depth bd;
//  - ChromaBlocks16s8u: 16-bit coefficients on 8-bit samples, the scaled
//    values kept to 16 bits, the 4x4 transform of ownInvTransform4x4Wrap_16s,
//    s + r clamped to 0..255.
#include "h264/recon/chroma_pair.h"

#include <smmintrin.h>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/entropy/transform_kernels.h"
#include "h264/recon/mb_common.h"
#include "h264/recon/recon_tables.h"
#include "h264/recon/residual_high.h"
#include "h264/recon/residual_kernels.h"

namespace qev {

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

namespace {

inline bool isZero(__m128i v) { return _mm_testz_si128(v, v) != 0; }

// Sign-extends the low 16 bits of each 32-bit lane: the wrap of a 16-bit sum.
inline __m128i wrap16Of32(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }

// Transform bypass of a component: its flag set and its qp 0.
template <typename Record>
constexpr bool chromaBypass(const Record& r) {
    return r.bypass != 0 && r.qp <= 0;
}

// The next unit of `count` values at the caller's pointer, which moves past it.
template <typename Coeff>
inline Coeff* takeUnit(Coeff** ppCoeff, int32_t count) {
    Coeff* unit = *ppCoeff;
    *ppCoeff = unit + count;
    return unit;
}

// ---------------------------------------------------------------- DC blocks, in place

// 4:2:0: the 2x2 transform, then dc = ((f x L0) << q) >> 5, q = QP' / 6; the
// product and the left shift wrap, the right shift is arithmetic.
void transformScaleDc2x2_32s(int32_t* dc, int32_t levelScale0, int32_t q6) {
    const __m128i f = ownHadamard2x2_32s(simd::load16(dc));
    const __m128i p = _mm_sll_epi32(_mm_mullo_epi32(f, _mm_set1_epi32(levelScale0)), _mm_cvtsi32_si128(q6));
    simd::store16(dc, _mm_srai_epi32(p, 5));
}

// 4:2:2: the 2x4 transform, then dc = (f x S) << (q - 6), or (f x S +
// 2^(5 - q)) >> (6 - q) below q 6, q = QPdc / 6.
void transformScaleDc2x4_32s(int32_t* dc, uint32_t scale, int32_t qpDc) {
    __m128i f01, f23;
    ownHadamard2x4_32s(simd::load16(dc), simd::load16(dc + 4), f01, f23);
    const __m128i s = _mm_set1_epi32(static_cast<int32_t>(scale));
    simd::store16(dc, dequantWrap32<6>(f01, s, qpDc / 6));
    simd::store16(dc + 4, dequantWrap32<6>(f23, s, qpDc / 6));
}

// The same with each f, and each dc stored, narrowed to its low 16 bits; the
// 32-bit transform has the low 16 bits of the 16-bit one.
void transformScaleDc2x4_16s(int16_t* dc, uint32_t scale, int32_t qpDc) {
    const __m128i c = simd::load16(dc);
    __m128i f01, f23;
    ownHadamard2x4_32s(_mm_cvtepi16_epi32(c), _mm_cvtepi16_epi32(_mm_srli_si128(c, 8)), f01, f23);
    const __m128i s = _mm_set1_epi32(static_cast<int32_t>(scale));
    const __m128i d01 = dequantWrap32<6>(wrap16Of32(f01), s, qpDc / 6);
    const __m128i d23 = dequantWrap32<6>(wrap16Of32(f23), s, qpDc / 6);
    simd::store16(dc, simd::low16Of32(d01, d23));
}

// ---------------------------------------------------------------- 32s16u blocks

// The sample update of a residual r shared by several samples, on eight
// 16-bit lanes: min(max(s + r', 0), M) with r' = min(max(r, 1 - 2^bd), M).
// Exact for bit depths up to 14: a sample above 2^(bd + 1) - 1 gives M with
// any r', so it is capped there first; the sum then lies above -2^14, and the
// saturating add reaches 32767 only where the true sum exceeds M.
class ConstantUpdate16 {
public:
    explicit ConstantUpdate16(int32_t bitDepth)
        : cap_(_mm_set1_epi16(static_cast<int16_t>((2 << bitDepth) - 1))),
          max_(_mm_set1_epi16(static_cast<int16_t>(highMaxSample(bitDepth)))), rLo_(1 - (1 << bitDepth)),
          rHi_(highMaxSample(bitDepth)) {}
    // r' in every lane; lanes 0..3 from r0 and 4..7 from r1.
    __m128i residual(int32_t r0, int32_t r1) const {
        return _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(clampTo(r0, rLo_, rHi_))),
                                  _mm_set1_epi16(static_cast<int16_t>(clampTo(r1, rLo_, rHi_))));
    }
    __m128i apply(__m128i s, __m128i r) const {
        const __m128i sum = _mm_adds_epi16(_mm_min_epu16(s, cap_), r);
        return _mm_min_epi16(_mm_max_epi16(sum, _mm_setzero_si128()), max_);
    }

private:
    __m128i cap_, max_;
    int32_t rLo_, rHi_;
};

class ChromaBlocks32s16u {
public:
    using Coeff = int32_t;
    ChromaBlocks32s16u(const HighReconParams32s16u& r, int32_t bitDepth)
        : scale_(r.pLevelScale, r.qp), update_(HighSampleUpdate::limited(bitDepth)), constant_(bitDepth),
          step_(r.step), bitDepth_(bitDepth), bypass_(chromaBypass(r)) {}
    bool bypass() const { return bypass_; }

    // A coded block c (16 values) with the block's DC.
    void coded(uint16_t* block, int32_t* c, int32_t dc) const {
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
        const __m128i ac = _mm_or_si128(_mm_or_si128(_mm_blend_epi16(r0, _mm_setzero_si128(), 0x03), r1),
                                        _mm_or_si128(r2, r3));
        if (isZero(ac)) {
            const int32_t r = highDcOnlyResidual(dc);
            const __m128i v = _mm_set1_epi32(r);
            ownStore4x4_32s(c, v, v, v, v);
            addConstant4x4(block, r);
            return;
        }
        ownScaleTransformAddAc4x4_32s16u(block, step_, c, dc, scale_, update_);
    }

    // An uncoded block whose DC is nonzero; under bypass the DC is the
    // residual of its top-left sample alone.
    void uncoded(uint16_t* block, int32_t dc) const {
        if (bypass_)
            block[0] = highUpdateSample(block[0], dc, bitDepth_);
        else
            addConstant4x4(block, highDcOnlyResidual(dc));
    }

    // Two uncoded blocks side by side (the left one at p), a DC nonzero.
    void uncodedPair(uint16_t* p, int32_t dc0, int32_t dc1) const {
        if (bypass_) {
            if (dc0 != 0) p[0] = highUpdateSample(p[0], dc0, bitDepth_);
            if (dc1 != 0) p[4] = highUpdateSample(p[4], dc1, bitDepth_);
            return;
        }
        const __m128i r = constant_.residual(highDcOnlyResidual(dc0), highDcOnlyResidual(dc1));
        for (int32_t y = 0; y < 4; ++y) {
            uint16_t* row = rowAt(p, step_, y);
            simd::store16(row, constant_.apply(simd::load16(row), r));
        }
    }

private:
    // r on the 16 samples of the block, two rows to a register.
    void addConstant4x4(uint16_t* block, int32_t r) const {
        const __m128i v = constant_.residual(r, r);
        for (int32_t y = 0; y < 4; y += 2) {
            uint16_t* row0 = rowAt(block, step_, y);
            uint16_t* row1 = rowAt(block, step_, y + 1);
            const __m128i s = constant_.apply(_mm_unpacklo_epi64(simd::load8(row0), simd::load8(row1)), v);
            simd::store8(row0, s);
            simd::store8(row1, _mm_unpackhi_epi64(s, s));
        }
    }

    HighScale4x4 scale_;
    HighSampleUpdate update_;
    ConstantUpdate16 constant_;
    int32_t step_, bitDepth_;
    bool bypass_;
};

// ---------------------------------------------------------------- 16s8u blocks

// Eight coefficients c scaled, each kept to its low 16 bits: from q 4 the low
// 16 bits of c x L shifted left; below it (c x L + 2^(3 - q)) >> (4 - q),
// formed exactly by pmaddwd on (c, 1) x (L, 2^(3 - q)) pairs (wr: the pairs of
// lanes 0..3 and 4..7).
[[gnu::always_inline]] inline __m128i scale8(__m128i c, __m128i w, const __m128i* wr, int32_t q6) {
    if (q6 >= 4) return _mm_sll_epi16(_mm_mullo_epi16(c, w), _mm_cvtsi32_si128(q6 - 4));
    const __m128i one = _mm_set1_epi16(1), shift = _mm_cvtsi32_si128(4 - q6);
    const __m128i lo = _mm_sra_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c, one), wr[0]), shift);
    const __m128i hi = _mm_sra_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c, one), wr[1]), shift);
    return simd::low16Of32(lo, hi);
}

// Under bypass an uncoded block's DC is the residual of its top-left sample.
inline void bypassTopLeft(uint8_t* sample, int16_t dc) {
    *sample = Clip8uTable[*sample + clampTo<int32_t>(dc, -256, 256)];
}

// Every other sum goes through a saturating 16-bit add and an unsigned pack
// (ownStoreSumRows4x4_8u for 4x4 blocks): for a 16-bit residual that is s + r
// clamped to 0..255, the table add of a residual limited to -256..256.
class ChromaBlocks16s8u {
public:
    using Coeff = int16_t;
    explicit ChromaBlocks16s8u(const HighReconParams16s8u& r)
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
    bool bypass() const { return bypass_; }

    void coded(uint8_t* block, int16_t* c, int16_t dc) const {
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

    void uncoded(uint8_t* block, int16_t dc) const {
        if (bypass_) {
            bypassTopLeft(block, dc);
            return;
        }
        const __m128i r = _mm_set1_epi16(ownDcOnlyResidual_16s(dc));
        __m128i p01, p23;
        ownLoadRows4x4_8u(block, step_, p01, p23);
        ownStoreSumRows4x4_8u(block, step_, p01, p23, r, r);
    }

    void uncodedPair(uint8_t* p, int16_t dc0, int16_t dc1) const {
        if (bypass_) {
            if (dc0 != 0) bypassTopLeft(p, dc0);
            if (dc1 != 0) bypassTopLeft(p + 4, dc1);
            return;
        }
        const __m128i r = _mm_unpacklo_epi64(_mm_set1_epi16(ownDcOnlyResidual_16s(dc0)),
                                             _mm_set1_epi16(ownDcOnlyResidual_16s(dc1)));
        for (int32_t y = 0; y < 4; ++y) {
            uint8_t* row = rowAt(p, step_, y);
            const __m128i sum = _mm_adds_epi16(_mm_cvtepu8_epi16(simd::load8(row)), r);
            simd::store8(row, _mm_packus_epi16(sum, sum));
        }
    }

private:
    // Level scales of rows 0 | 1 and 2 | 3; below q 4 also interleaved with
    // the rounding term for pmaddwd: (L0, rnd, L1, rnd, ...) of each half.
    __m128i w01_, w23_, wr_[4];
    int32_t q6_, step_;
    bool bypass_;
};

// ---------------------------------------------------------------- the engine

// Rows is 2 (4:2:0) or 4 (4:2:2) rows of two 4x4 blocks. transformDc(c, unit)
// transforms and scales component c's DC block in place (not under bypass).
template <int32_t Rows, typename Blocks, typename Record, typename TransformDc>
[[gnu::always_inline]] inline void addPairResidual(Record* const* records, const Blocks (&blocks)[2],
                                                   TransformDc&& transformDc) {
    using Coeff = typename Blocks::Coeff;
    constexpr int32_t kBlocks = 2 * Rows;
    const Coeff* dc[2];
    for (int32_t c = 0; c < 2; ++c) {
        if constexpr (sizeof(Coeff) == 2)
            dc[c] = ZeroDcBlock16s;
        else
            dc[c] = ZeroDcBlock32s;
        if ((records[c]->cbp & 1u) == 0) continue;
        Coeff* unit = takeUnit(records[c]->ppCoeff, kBlocks);
        if (!blocks[c].bypass()) transformDc(c, unit);
        dc[c] = unit;
    }
    // By rows of two blocks: a row with neither block coded is one test when
    // both DCs are zero, and otherwise one pass over its 8-sample rows.
    for (int32_t c = 0; c < 2; ++c) {
        const Record& r = *records[c];
        for (int32_t row = 0; row < Rows; ++row) {
            auto* left = rowAt(r.pSrcDst, r.step, 4 * row);
            const Coeff dc0 = dc[c][2 * row], dc1 = dc[c][2 * row + 1];
            const uint32_t coded = r.cbp >> (2 * row + 1) & 3u;
            if (coded == 0) {
                if ((dc0 | dc1) != 0) blocks[c].uncodedPair(left, dc0, dc1);
                continue;
            }
            if (coded & 1u)
                blocks[c].coded(left, takeUnit(r.ppCoeff, kCoeffs4x4), dc0);
            else if (dc0 != 0)
                blocks[c].uncoded(left, dc0);
            if (coded & 2u)
                blocks[c].coded(left + 4, takeUnit(r.ppCoeff, kCoeffs4x4), dc1);
            else if (dc1 != 0)
                blocks[c].uncoded(left + 4, dc1);
        }
    }
}

template <typename Record>
bool noPattern(Record* const* records) {
    return records[0]->cbp == 0 && records[1]->cbp == 0;
}

}  // namespace

void ownAddChromaPairResidual420_32s16u(HighReconParams32s16u* const* records) {
    if (noPattern(records)) return;
    const int32_t bitDepth = records[0]->bitDepth;
    const ChromaBlocks32s16u blocks[2] = {ChromaBlocks32s16u(*records[0], bitDepth),
                                          ChromaBlocks32s16u(*records[1], bitDepth)};
    addPairResidual<2>(records, blocks, [&](int32_t c, int32_t* dc) {
        transformScaleDc2x2_32s(dc, records[c]->pLevelScale[0], records[c]->qp / 6);
    });
}

void ownAddChromaPairResidual422_32s16u(HighReconParams32s16u* const* records, uint32_t dcScaleU,
                                        uint32_t dcScaleV) {
    if (noPattern(records)) return;
    const int32_t bitDepth = records[0]->bitDepth;
    const ChromaBlocks32s16u blocks[2] = {ChromaBlocks32s16u(*records[0], bitDepth),
                                          ChromaBlocks32s16u(*records[1], bitDepth)};
    const uint32_t dcScale[2] = {dcScaleU, dcScaleV};
    addPairResidual<4>(records, blocks, [&](int32_t c, int32_t* dc) {
        transformScaleDc2x4_32s(dc, dcScale[c], records[c]->qp + 3);
    });
}

void ownAddChromaPairResidual422_16s8u(HighReconParams16s8u* const* records, uint32_t dcScaleU, uint32_t dcScaleV) {
    if (noPattern(records)) return;
    const ChromaBlocks16s8u blocks[2] = {ChromaBlocks16s8u(*records[0]), ChromaBlocks16s8u(*records[1])};
    const uint32_t dcScale[2] = {dcScaleU, dcScaleV};
    addPairResidual<4>(records, blocks, [&](int32_t c, int16_t* dc) {
        transformScaleDc2x4_16s(dc, dcScale[c], records[c]->qp + 3);
    });
}

}  // namespace qev
