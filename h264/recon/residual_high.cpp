// Residual kernels of the high-bit-depth luma and chroma reconstruction: four
// 32-bit lanes throughout (pmulld scaling, wrapping transforms, pminsd /
// pmaxsd limits, packusdw stores).
#include "h264/recon/residual_high.h"

#include <smmintrin.h>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/entropy/transform_kernels.h"

namespace qev {

namespace {

// Lanes 1..3 of a row register: the AC positions of row 0.
inline __m128i acOfRow0(__m128i r0) { return _mm_blend_epi16(r0, _mm_setzero_si128(), 0x03); }

// The test ORs nothing away: all 128 bits must be clear, so a single nonzero lane, whatever its
// sign, makes this false.
inline bool isZero(__m128i v) { return _mm_testz_si128(v, v) != 0; }

// Clamps the value range only. Lanes stay 32 bits wide, so 40000 becomes 32767 and can go straight
// into the 32-bit scaling.
inline __m128i saturate16(__m128i v) {
    return _mm_min_epi32(_mm_max_epi32(v, _mm_set1_epi32(-32768)), _mm_set1_epi32(32767));
}

// Row n starts n * step samples after p, and each residual row reaches memory only through update,
// which holds the rule for storing a sample.
inline void addRows4x4(uint16_t* p, int32_t step, __m128i r0, __m128i r1, __m128i r2, __m128i r3,
                       const HighSampleUpdate& update) {
    update.addRow4(p, r0);
    update.addRow4(rowAt(p, step, 1), r1);
    update.addRow4(rowAt(p, step, 2), r2);
    update.addRow4(rowAt(p, step, 3), r3);
}

// Scales c (saturated first with Saturate), then the DC-only path or the
// inverse transform, and adds. Keep says what c is left holding.
template <bool Saturate, HighKeep Keep>
[[gnu::always_inline]] inline void scaleTransformAdd4x4(uint16_t* p, int32_t step, int32_t* c,
                                                        const HighScale4x4& scale, const HighSampleUpdate& update) {
    __m128i r0, r1, r2, r3;
    ownLoad4x4_32s(c, r0, r1, r2, r3);
    // Saturation has to come before scaling because it limits the coefficients, not the products.
    if constexpr (Saturate) {
        r0 = saturate16(r0);
        r1 = saturate16(r1);
        r2 = saturate16(r2);
        r3 = saturate16(r3);
    }
    // The split at 4 means a q6 below 4 rounds and shifts right by 4 - q6, while a larger one
    // shifts left by q6 - 4: q6 = 3 adds 1 and shifts right by 1, q6 = 5 shifts left by 1.
    r0 = dequantWrap32<4>(r0, scale.w[0], scale.q6);
    r1 = dequantWrap32<4>(r1, scale.w[1], scale.q6);
    r2 = dequantWrap32<4>(r2, scale.w[2], scale.q6);
    r3 = dequantWrap32<4>(r3, scale.w[3], scale.q6);
    // Stored here because the transform below overwrites r0 to r3; this one store serves both the
    // DC-only and the full path.
    if constexpr (Keep == HighKeep::Scaled) ownStore4x4_32s(c, r0, r1, r2, r3);
    // The test looks at scaled values, so a block whose AC coefficients all scale to zero also
    // takes the short path.
    if (isZero(_mm_or_si128(_mm_or_si128(acOfRow0(r0), r1), _mm_or_si128(r2, r3)))) {
        // For a scaled first value of 100 the residual is (100 + 32) >> 6 = 2 in all 16 positions.
        const __m128i r = _mm_set1_epi32(highDcOnlyResidual(_mm_cvtsi128_si32(r0)));
        if constexpr (Keep == HighKeep::Residual) ownStore4x4_32s(c, r, r, r, r);
        addRows4x4(p, step, r, r, r, r, update);
        return;
    }
    ownInvTransform4x4_32s(r0, r1, r2, r3);
    if constexpr (Keep == HighKeep::Residual) ownStore4x4_32s(c, r0, r1, r2, r3);
    addRows4x4(p, step, r0, r1, r2, r3, update);
}

}  // namespace

// Widening the 16 values here lets one object serve many blocks of the same QP. The division
// truncates: a qp of 51 gives q6 = 8.
HighScale4x4::HighScale4x4(const int16_t* pLevelScale, int32_t qp)
    : w{simd::loadWidenS16(pLevelScale), simd::loadWidenS16(pLevelScale + 4), simd::loadWidenS16(pLevelScale + 8),
        simd::loadWidenS16(pLevelScale + 12)},
      q6(qp / 6) {}

void ownScaleTransformAdd4x4_32s16u(uint16_t* pBlock, int32_t step, int32_t* c, const HighScale4x4& scale,
                                    const HighSampleUpdate& update) {
    scaleTransformAdd4x4<false, HighKeep::Residual>(pBlock, step, c, scale, update);
}

void ownSatScaleTransformAdd4x4_32s16u(uint16_t* pBlock, int32_t step, int32_t* c, const HighScale4x4& scale,
                                       const HighSampleUpdate& update) {
    scaleTransformAdd4x4<true, HighKeep::Scaled>(pBlock, step, c, scale, update);
}

void ownScaleTransformAddAc4x4_32s16u(uint16_t* pBlock, int32_t step, int32_t* c, int32_t dc,
                                      const HighScale4x4& scale, const HighSampleUpdate& update) {
    __m128i r0, r1, r2, r3;
    ownLoad4x4_32s(c, r0, r1, r2, r3);
    // Unlike scaleTransformAdd4x4, this tests the unscaled values. Lane 0 is masked out, so
    // whatever c[0] held on entry has no effect.
    if (isZero(_mm_or_si128(_mm_or_si128(acOfRow0(r0), r1), _mm_or_si128(r2, r3)))) {
        // Values 1 to 15 are already zero, so this single store completes the block.
        c[0] = dc;
        ownAddConstant4x4_32s16u(pBlock, step, highDcOnlyResidual(dc), update);
        return;
    }
    // dc goes in after the scaling because it is already scaled; inserting it earlier would scale
    // it twice.
    r0 = _mm_insert_epi32(dequantWrap32<4>(r0, scale.w[0], scale.q6), dc, 0);
    r1 = dequantWrap32<4>(r1, scale.w[1], scale.q6);
    r2 = dequantWrap32<4>(r2, scale.w[2], scale.q6);
    r3 = dequantWrap32<4>(r3, scale.w[3], scale.q6);
    ownInvTransform4x4_32s(r0, r1, r2, r3);
    ownStore4x4_32s(c, r0, r1, r2, r3);
    addRows4x4(pBlock, step, r0, r1, r2, r3, update);
}

void ownAddResidual4x4_32s16u(uint16_t* pBlock, int32_t step, const int32_t* r, const HighSampleUpdate& update) {
    __m128i r0, r1, r2, r3;
    ownLoad4x4_32s(r, r0, r1, r2, r3);
    addRows4x4(pBlock, step, r0, r1, r2, r3, update);
}

void ownAddConstant4x4_32s16u(uint16_t* pBlock, int32_t step, int32_t r, const HighSampleUpdate& update) {
    const __m128i v = _mm_set1_epi32(r);
    addRows4x4(pBlock, step, v, v, v, v, update);
}

bool ownIsZero4x4_32s(const int32_t* c) {
    __m128i r0, r1, r2, r3;
    ownLoad4x4_32s(c, r0, r1, r2, r3);
    return isZero(_mm_or_si128(_mm_or_si128(r0, r1), _mm_or_si128(r2, r3)));
}

void ownScaleTransformAdd8x8_32s16u(uint16_t* pBlock, int32_t step, int32_t* c, const int16_t* pLevelScale,
                                    int32_t q6, const HighSampleUpdate& update, HighKeep dcOnlyKeeps) {
    // Collects the OR of the scaled values except the first, so one test after the loop decides
    // the path.
    __m128i ac = _mm_setzero_si128();
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        // Group i covers half a row: row i / 2, left half when i is even. Only group 0 contains
        // the DC.
        const __m128i d = dequantWrap32<6>(simd::load16(c + 4 * i), simd::loadWidenS16(pLevelScale + 4 * i), q6);
        simd::store16(c + 4 * i, d);
        ac = _mm_or_si128(ac, i == 0 ? acOfRow0(d) : d);
    }
    if (isZero(ac)) {
        // c[0] already holds the scaled DC, since the loop above wrote every group back.
        const int32_t r = highDcOnlyResidual(c[0]);
        const __m128i v = _mm_set1_epi32(r);
        for (int y = 0; y < 8; ++y) {
            // With Scaled there is nothing to write, as c holds the scaled values from the first
            // loop.
            if (dcOnlyKeeps == HighKeep::Residual) {
                simd::store16(c + 8 * y, v);
                simd::store16(c + 8 * y + 4, v);
            }
            update.addRow8(rowAt(pBlock, step, y), v, v);
        }
        return;
    }
    // Works in place on c and leaves the final rounding to the loop below.
    ownInvTransform8x8_32s(c);
    const __m128i round = _mm_set1_epi32(32);
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        // (x + 32) >> 6 with x + 32 wrapping.
        const __m128i lo = _mm_srai_epi32(_mm_add_epi32(simd::load16(c + 8 * y), round), 6);
        const __m128i hi = _mm_srai_epi32(_mm_add_epi32(simd::load16(c + 8 * y + 4), round), 6);
        simd::store16(c + 8 * y, lo);
        simd::store16(c + 8 * y + 4, hi);
        update.addRow8(rowAt(pBlock, step, y), lo, hi);
    }
}

void ownAddResidual8x8_32s16u(uint16_t* pBlock, int32_t step, const int32_t* r, const HighSampleUpdate& update) {
    for (int y = 0; y < 8; ++y)
        update.addRow8(rowAt(pBlock, step, y), simd::load16(r + 8 * y), simd::load16(r + 8 * y + 4));
}

void ownTransformScaleLumaDc_32s(int32_t* dc, int32_t levelScale0, int32_t q6) {
    __m128i r0, r1, r2, r3;
    ownLoad4x4_32s(dc, r0, r1, r2, r3);
    // The Hadamard runs on unscaled levels; scaling comes second because its rounding shift is not
    // linear.
    ownHadamard4x4_32s(r0, r1, r2, r3);
    // All 16 DC values share one factor, unlike the per-position weights of a 4x4 block.
    const __m128i w = _mm_set1_epi32(levelScale0);
    ownStore4x4_32s(dc, dequantWrap32<6>(r0, w, q6), dequantWrap32<6>(r1, w, q6), dequantWrap32<6>(r2, w, q6),
                    dequantWrap32<6>(r3, w, q6));
}

}  // namespace qev
