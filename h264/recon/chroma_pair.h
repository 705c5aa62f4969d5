// The residual of the chroma pair exports (names ending in _IP2R) of the
// high-bit-depth 4:2:0 and the 4:2:2 reconstruction: per component a DC block
// and 4 or 8 4x4 blocks (clauses 8.5.11 and 8.5.12), added in place to the
// prediction, and the argument checks of the pair forms. The units are taken
// in the order U DC, V DC, the U blocks, the V blocks, each at the caller's
// pointer as it stands, so that two records may share one cursor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "h264/recon/high_common.h"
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

// ---- The residual of both components ----

// Each adds the residual of both components of checked records and returns at
// once when both whole patterns are zero. 4:2:0, 32-bit coefficients on
// 16-bit samples, the U record's bit depth for both:
void ownAddChromaPairResidual420_32s16u(HighReconParams32s16u* const* records);
// 4:2:2 with the DC level scales of U and V, on 16-bit and on 8-bit samples.
void ownAddChromaPairResidual422_32s16u(HighReconParams32s16u* const* records, uint32_t dcScaleU,
                                        uint32_t dcScaleV);
void ownAddChromaPairResidual422_16s8u(HighReconParams16s8u* const* records, uint32_t dcScaleU, uint32_t dcScaleV);

}  // namespace qev
