// The residual engine of the chroma pair exports (names ending in _IP2R) of
// the high-bit-depth 4:2:0 and the 4:2:2 reconstruction: per component a DC
// block and 4 or 8 4x4 blocks (clauses 8.5.11 and 8.5.12), added in place to
// the prediction. The engine walks the units in the order U DC, V DC, the U
// blocks, the V blocks, taking each at the caller's pointer as it stands, so
// that two records may share one cursor; the sample-type forms supply the
// block arithmetic:
//  - ChromaBlocks32s16u: 32-bit coefficients on 16-bit samples, everything
//    32-bit and wrapping, the clamped sample update of bit depth bd;
//  - ChromaBlocks16s8u: 16-bit coefficients on 8-bit samples, the scaled
//    values kept to 16 bits, the 4x4 transform of ownInvTransform4x4Wrap_16s,
//    s + r clamped to 0..255.
#pragma once

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>

#include "h264/recon/high_common.h"
#include "h264/recon/mb_common.h"
#include "h264/recon/recon_tables.h"
#include "h264/recon/residual_high.h"
#include "qevvc.h"

namespace qev {

static_assert(sizeof(HighReconParams16s8u) == 48);
static_assert(offsetof(HighReconParams16s8u, ppCoeff) == 0 && offsetof(HighReconParams16s8u, pSrcDst) == 8 &&
              offsetof(HighReconParams16s8u, step) == 16 && offsetof(HighReconParams16s8u, cbp) == 20 &&
              offsetof(HighReconParams16s8u, qp) == 24 && offsetof(HighReconParams16s8u, pLevelScale) == 32 &&
              offsetof(HighReconParams16s8u, bypass) == 40);

// The largest chroma QP of the 16s8u records.
inline constexpr int32_t kChroma422MaxQp16s8u = 39;

// Checks of the 16s8u pair forms, in this order: -8 the array, a record, its
// ppCoeff, pSrcDst, *ppCoeff or pLevelScale null; -14 a step below 1; -11 a qp
// outside 0..39. Nothing is read but the records and the caller's pointers.
StatusCode ownCheckChromaPair16s8u(const HighReconParams16s8u* const* records);

// The checks of the 32s16u pair forms (ownCheckHighRecon with chroma QP'
// ranges): the 4:2:0 forms test the step, the 4:2:2 forms do not.
inline StatusCode ownCheckChromaPair32s16u(const HighReconParams32s16u* const* records, bool testStep) {
    return ownCheckHighRecon(records, 2, HighComponent::Chroma, testStep, false);
}

// Transform bypass of a component: its flag set and its qp 0.
template <typename Record>
constexpr bool chromaBypass(const Record& r) {
    return r.bypass != 0 && r.qp <= 0;
}

// The next unit of `count` values at the caller's pointer, which moves past it.
template <typename Coeff>
inline Coeff* ownTakeChromaUnit(Coeff** ppCoeff, int32_t count) {
    Coeff* unit = *ppCoeff;
    *ppCoeff = unit + count;
    return unit;
}

// ---- DC blocks, transformed and scaled in place ----

// 4:2:0: the 2x2 transform, then dc = ((f x L0) << q) >> 5, q = QP' / 6.
void ownTransformScaleChromaDc2x2_32s(int32_t* dc, int32_t levelScale0, int32_t q6);
// 4:2:2: the 2x4 transform, then dc = (f x S) << (q - 6), or (f x S +
// 2^(5 - q)) >> (6 - q) below q 6, q = QPdc / 6.
void ownTransformScaleChromaDc2x4_32s(int32_t* dc, uint32_t scale, int32_t qpDc);
// The same with each f, and each dc stored, narrowed to its low 16 bits.
void ownTransformScaleChromaDc2x4_16s(int16_t* dc, uint32_t scale, int32_t qpDc);

// ---- 4x4 blocks of one component ----

class ChromaBlocks32s16u {
public:
    using Coeff = int32_t;
    using Sample = uint16_t;
    ChromaBlocks32s16u(const HighReconParams32s16u& r, int32_t bitDepth)
        : scale_(r.pLevelScale, r.qp), update_(HighSampleUpdate::limited(bitDepth)), step_(r.step),
          bitDepth_(bitDepth), bypass_(chromaBypass(r)) {}
    bool bypass() const { return bypass_; }
    int32_t step() const { return step_; }
    // A coded block c (16 values) with the block's DC.
    void coded(uint16_t* block, int32_t* c, int32_t dc) const;
    // An uncoded block whose DC is nonzero.
    void uncoded(uint16_t* block, int32_t dc) const {
        if (bypass_)
            block[0] = highUpdateSample(block[0], dc, bitDepth_);
        else
            ownAddConstant4x4_32s16u(block, step_, highDcOnlyResidual(dc), update_);
    }

private:
    HighScale4x4 scale_;
    HighSampleUpdate update_;
    int32_t step_, bitDepth_;
    bool bypass_;
};

class ChromaBlocks16s8u {
public:
    using Coeff = int16_t;
    using Sample = uint8_t;
    explicit ChromaBlocks16s8u(const HighReconParams16s8u& r);
    bool bypass() const { return bypass_; }
    int32_t step() const { return step_; }
    void coded(uint8_t* block, int16_t* c, int16_t dc) const;
    void uncoded(uint8_t* block, int16_t dc) const;

private:
    // Level scales of rows 0 | 1 and 2 | 3; below q 4 interleaved with the
    // rounding term for pmaddwd: (L0, rnd, L1, rnd, ...) of each half.
    __m128i w01_, w23_, wr_[4];
    int32_t q6_, step_;
    bool bypass_;
};

// ---- The engine ----

// Adds the residual of both components; Rows is 2 (4:2:0) or 4 (4:2:2)
// rows of 4x4 blocks. transformDc(c, unit) transforms and scales component
// c's DC block in place (not called under bypass). The caller has checked the
// records and that a pattern is nonzero.
template <int32_t Rows, typename Blocks, typename Record, typename TransformDc>
void ownAddChromaPairResidual(Record* const* records, const Blocks (&blocks)[2], TransformDc&& transformDc) {
    using Coeff = typename Blocks::Coeff;
    constexpr int32_t kBlocks = 2 * Rows;
    const Coeff* dc[2];
    for (int32_t c = 0; c < 2; ++c) {
        if constexpr (sizeof(Coeff) == 2)
            dc[c] = ZeroDcBlock16s;
        else
            dc[c] = ZeroDcBlock32s;
        if ((records[c]->cbp & 1u) == 0) continue;
        Coeff* unit = ownTakeChromaUnit(records[c]->ppCoeff, kBlocks);
        if (!blocks[c].bypass()) transformDc(c, unit);
        dc[c] = unit;
    }
    for (int32_t c = 0; c < 2; ++c) {
        const Record& r = *records[c];
        for (int32_t n = 0; n < kBlocks; ++n) {
            typename Blocks::Sample* block = rowAt(r.pSrcDst, r.step, 4 * (n >> 1)) + 4 * (n & 1);
            const Coeff blockDc = dc[c][n];
            if (r.cbp >> (n + 1) & 1u)
                blocks[c].coded(block, ownTakeChromaUnit(r.ppCoeff, kCoeffs4x4), blockDc);
            else if (blockDc != 0)
                blocks[c].uncoded(block, blockDc);
        }
    }
}

}  // namespace qev
