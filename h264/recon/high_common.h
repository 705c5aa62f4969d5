// Conventions shared by the high-bit-depth H.264 reconstruction exports (names
// with _H264High_32s16u_): the record HighReconParams32s16u and its argument
// checks, the quantizer ranges, transform bypass, the values derived from the
// bit depth, the 32-bit coefficient cursor and the clamped sample update. The
// 8-bit conventions of mb_common.h (geometry, availability, status values)
// hold here too, with steps counted in samples.
#pragma once

#include <smmintrin.h>

#include <climits>
#include <cstddef>
#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/recon/mb_common.h"
#include "qevvc.h"

namespace qev {

static_assert(sizeof(HighReconParams32s16u) == 48);
static_assert(offsetof(HighReconParams32s16u, ppCoeff) == 0 && offsetof(HighReconParams32s16u, pSrcDst) == 8 &&
              offsetof(HighReconParams32s16u, step) == 16 && offsetof(HighReconParams32s16u, cbp) == 20 &&
              offsetof(HighReconParams32s16u, qp) == 24 && offsetof(HighReconParams32s16u, pLevelScale) == 32 &&
              offsetof(HighReconParams32s16u, bypass) == 40 && offsetof(HighReconParams32s16u, bitDepth) == 44);

using HighCoeffCursor = MbCoeffCursor<int32_t>;

// Bit depths the exports take. Outside them 2^bd and the QP' range are not
// defined (and the shifts that form them would not be), so they are refused.
inline constexpr int32_t kHighMinBitDepth = 8;
inline constexpr int32_t kHighMaxBitDepth = 14;

enum class HighComponent { Luma, Chroma };

// The largest QP' of a component: QP 51 (luma) or 39 (chroma) plus 6 (bd - 8).
constexpr int32_t highMaxQp(HighComponent component, int32_t bitDepth) {
    return component == HighComponent::Luma ? 6 * bitDepth + 3 : 6 * bitDepth - 9;
}

// Argument checks 1 to 3 of the exports, for `count` records (one for a luma
// export, the U and V records of a pair form), in this order:
//  -8  records, a record, its ppCoeff, pSrcDst, *ppCoeff or pLevelScale null,
//      or otherNull (a further pointer of the export, e.g. its mode array, is null);
//  -14 with testStep, a step below 1;
//  -11 the bit depth of records[0] outside 8..14, then a qp outside 0..highMaxQp.
// Nothing is read but the records and the caller's coefficient pointers.
inline StatusCode ownCheckHighRecon(const HighReconParams32s16u* const* records, int32_t count,
                                    HighComponent component, bool testStep, bool otherNull) {
    if (records == nullptr || otherNull) return QEV_ERR_NULL_PTR;
    for (int32_t i = 0; i < count; ++i) {
        const HighReconParams32s16u* r = records[i];
        if (r == nullptr || r->ppCoeff == nullptr || r->pSrcDst == nullptr || *r->ppCoeff == nullptr ||
            r->pLevelScale == nullptr)
            return QEV_ERR_NULL_PTR;
    }
    if (testStep)
        for (int32_t i = 0; i < count; ++i)
            if (records[i]->step < 1) return QEV_ERR_STEP;
    const int32_t bitDepth = records[0]->bitDepth;
    if (bitDepth < kHighMinBitDepth || bitDepth > kHighMaxBitDepth) return QEV_ERR_RANGE;
    const int32_t maxQp = highMaxQp(component, bitDepth);
    for (int32_t i = 0; i < count; ++i)
        if (records[i]->qp < 0 || records[i]->qp > maxQp) return QEV_ERR_RANGE;
    return QEV_OK;
}

// The checks of a luma export (one record, step tested).
inline StatusCode ownCheckHighReconLuma(const HighReconParams32s16u* pParams, bool otherNull = false) {
    return ownCheckHighRecon(&pParams, 1, HighComponent::Luma, true, otherNull);
}

// Transform bypass: the flag is set and qp is 0 (negative qp is refused first).
constexpr bool useHighBypass(const HighReconParams32s16u& p) { return p.bypass != 0 && p.qp <= 0; }

// M = 2^bd - 1, the largest sample; F = 2^(bd - 1), the fill value of a
// missing neighbour. bd is a checked bit depth.
constexpr int32_t highMaxSample(int32_t bitDepth) { return (1 << bitDepth) - 1; }
constexpr uint16_t highFillValue(int32_t bitDepth) { return static_cast<uint16_t>(1 << (bitDepth - 1)); }

// (d + 32) >> 6 with d + 32 wrapping in 32 bits, as in the full transform of a
// block whose only nonzero value is d: the DC-only residual, kept in 32 bits.
constexpr int32_t highDcOnlyResidual(int32_t d) {
    return static_cast<int32_t>(static_cast<uint32_t>(d) + 32u) >> 6;
}

// The sample update of one sample s: min(max(s + min(max(r, 1 - 2^bd), M), 0), M).
inline uint16_t highUpdateSample(uint16_t s, int32_t r, int32_t bitDepth) {
    const int32_t maxSample = highMaxSample(bitDepth);
    return static_cast<uint16_t>(clampTo(s + clampTo(r, 1 - (1 << bitDepth), maxSample), 0, maxSample));
}

// The sample update on four 32-bit lanes: s' = min(max(s + r', 0), M). The
// standard form limits the residual first, r' = min(max(r, 1 - 2^bd), M); the
// sum-only form takes r' = r, the sum wrapping in 32 bits.
class HighSampleUpdate {
public:
    static HighSampleUpdate limited(int32_t bitDepth) {
        return HighSampleUpdate(1 - (1 << bitDepth), highMaxSample(bitDepth), highMaxSample(bitDepth));
    }
    static HighSampleUpdate sumOnly(int32_t bitDepth) {
        return HighSampleUpdate(INT32_MIN, INT32_MAX, highMaxSample(bitDepth));
    }

    // s + r', at most M; the unsigned pack that stores it supplies the lower bound 0.
    __m128i sum(__m128i s, __m128i r) const {
        return _mm_min_epi32(_mm_add_epi32(s, _mm_min_epi32(_mm_max_epi32(r, rLo_), rHi_)), max_);
    }
    // Four samples at p.
    void addRow4(uint16_t* p, __m128i r) const {
        const __m128i v = sum(simd::loadWidenU16(p), r);
        simd::store8(p, _mm_packus_epi32(v, v));
    }
    // Eight samples at p, residuals 0..3 in r0 and 4..7 in r1.
    void addRow8(uint16_t* p, __m128i r0, __m128i r1) const {
        const __m128i s = simd::load16(p);
        const __m128i lo = sum(_mm_cvtepu16_epi32(s), r0);
        const __m128i hi = sum(_mm_unpackhi_epi16(s, _mm_setzero_si128()), r1);
        simd::store16(p, _mm_packus_epi32(lo, hi));
    }

private:
    HighSampleUpdate(int32_t rLo, int32_t rHi, int32_t maxSample)
        : rLo_(_mm_set1_epi32(rLo)), rHi_(_mm_set1_epi32(rHi)), max_(_mm_set1_epi32(maxSample)) {}
    __m128i rLo_, rHi_, max_;
};

}  // namespace qev
