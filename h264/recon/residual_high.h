// Residual kernels of the high-bit-depth reconstruction exports: 32-bit
// coefficients added to 16-bit samples. Scaling, transforms and sums are
// 32-bit and wrap (clauses 8.5.10, 8.5.12 and 8.5.13 of the standard); every
// sample is stored through a HighSampleUpdate. Steps count samples.
//
// A block whose values other than the first are all zero takes the DC-only
// path: (d + 32) >> 6 of its first value d, formed in 32 bits, is added to
// every sample, which is what the full transform gives.
#pragma once

#include <smmintrin.h>

#include <cstdint>

#include "h264/recon/high_common.h"

namespace qev {

// The 4x4 level-scale values as four rows of 32-bit lanes, and q = QP' / 6.
struct HighScale4x4 {
    __m128i w[4];
    int32_t q6;
    HighScale4x4(const int16_t* pLevelScale, int32_t qp);
};

// What a coded block leaves in its coefficient memory.
enum class HighKeep { Residual, Scaled };

// A 4x4 block of coefficients c: each value scaled in place (c x L, split at
// q = 4), then the inverse transform (rows, columns, (x + 32) >> 6) and the
// update. c is left holding the residual.
void ownScaleTransformAdd4x4_32s16u(uint16_t* pBlock, int32_t step, int32_t* c, const HighScale4x4& scale,
                                    const HighSampleUpdate& update);

// The same with every coefficient first saturated to -32768..32767; c is left
// holding the scaled values.
void ownSatScaleTransformAdd4x4_32s16u(uint16_t* pBlock, int32_t step, int32_t* c, const HighScale4x4& scale,
                                       const HighSampleUpdate& update);

// A 4x4 AC block whose first value is the block's DC dc (already scaled): c[0]
// is replaced by dc and values 1..15 are scaled. If they were all zero, the
// DC-only residual is added and c holds dc and zeros; otherwise c is
// transformed in place and left holding the residual.
void ownScaleTransformAddAc4x4_32s16u(uint16_t* pBlock, int32_t step, int32_t* c, int32_t dc,
                                      const HighScale4x4& scale, const HighSampleUpdate& update);

// Adds 16 residual values as they stand (transform bypass).
void ownAddResidual4x4_32s16u(uint16_t* pBlock, int32_t step, const int32_t* r, const HighSampleUpdate& update);

// Adds the residual r to all 16 samples.
void ownAddConstant4x4_32s16u(uint16_t* pBlock, int32_t step, int32_t r, const HighSampleUpdate& update);

// True when all 16 values are zero.
bool ownIsZero4x4_32s(const int32_t* c);

// An 8x8 block of coefficients c, scaled in place with the 64 level-scale
// values (split at q = 6), inverse-transformed (rows, columns, (x + 32) >> 6)
// and added. c is left holding the residual; on the DC-only path it holds the
// residual or, with dcOnlyKeeps Scaled, the scaled values.
void ownScaleTransformAdd8x8_32s16u(uint16_t* pBlock, int32_t step, int32_t* c, const int16_t* pLevelScale,
                                    int32_t q6, const HighSampleUpdate& update, HighKeep dcOnlyKeeps);

// Adds 64 residual values as they stand (transform bypass).
void ownAddResidual8x8_32s16u(uint16_t* pBlock, int32_t step, const int32_t* r, const HighSampleUpdate& update);

// The Intra16x16 luma DC block in place: the 4x4 Hadamard of clause 8.5.10,
// then each value f scaled by levelScale0 (split at q = 6).
void ownTransformScaleLumaDc_32s(int32_t* dc, int32_t levelScale0, int32_t q6);

}  // namespace qev
