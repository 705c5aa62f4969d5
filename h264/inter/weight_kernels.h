// Shared internals of the H.264 weighting, block averaging and plane expansion
// families: exact scalar formulas of weighted prediction, the vector weighting
// operation over 8-bit (a, b) pairs, argument predicates, and loads and stores
// of exactly N bytes.
#pragma once

#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstdint>
#include <cstring>

#include "frame/simd.h"
#include "qevvc.h"

namespace qev::weight {

// Sizes served by the table-driven and fixed-size forms: 2, 4, 8 or 16.
constexpr bool isServedSide(int32_t n) { return n == 2 || n == 4 || n == 8 || n == 16; }

// Shift amounts (logWD, shift) that a 32-bit right shift and 2^s both take.
constexpr bool isShiftInRange(int32_t s) { return s >= 0 && s <= 30; }

constexpr bool fitsInt16(int32_t v) { return v >= -32768 && v <= 32767; }

// A step test as unsigned 32-bit numbers, with a step of 2^31 or more (negative
// as a signed number) refused rather than used as a 4 GiB offset; one 64-bit
// compare of the step, sign-extended, with the width, zero-extended.
constexpr bool isStepBelowUnsigned(int32_t step, int32_t width) {
    return int64_t{step} < int64_t{static_cast<uint32_t>(width)};
}

// (o1 + o2 + 1) >> 1, which always fits 32 bits although the sum may not.
constexpr int32_t combinedOffset(int32_t o1, int32_t o2) {
    return static_cast<int32_t>((int64_t{o1} + o2 + 1) >> 1);
}

// With 8-bit samples and 16-bit weights every shifted sum of the vector paths
// lies within +-2^24, so an offset held at +-2^25 gives the same clipped result
// and keeps sum plus offset inside 32-bit lanes.
constexpr int32_t kOffsetBound8 = 1 << 25;
constexpr int32_t clampOffset(int32_t o, int32_t bound) { return o < -bound ? -bound : (o > bound ? bound : o); }

constexpr int64_t clipTo(int64_t v, int64_t maxValue) { return v < 0 ? 0 : (v > maxValue ? maxValue : v); }

// The formulas in exact 64-bit arithmetic: samples up to 16 bits times any
// 32-bit weight, plus 2^30, stay below 2^50. Right shifts are arithmetic.
constexpr int64_t explicitBiSample(int64_t a, int64_t b, int32_t logWD, int32_t w1, int32_t w2, int32_t offset) {
    return ((a * w1 + b * w2 + (int64_t{1} << logWD)) >> (logWD + 1)) + offset;
}
constexpr int64_t implicitBiSample(int64_t a, int64_t b, int32_t w1, int32_t w2) { return (a * w1 + b * w2 + 32) >> 6; }
constexpr int64_t uniSample(int64_t x, int32_t logWD, int32_t weight, int32_t offset) {
    const int64_t r = logWD > 0 ? int64_t{1} << (logWD - 1) : 0;
    return ((x * weight + r) >> logWD) + offset;
}

// The two sides of a region passed in one register, taken out with a shift:
// read as struct members, g++ stores the register and reloads each half.
inline RoiSize roiFromRegister(RoiSize roi) {
    uint64_t bits;
    std::memcpy(&bits, &roi, sizeof bits);
    return RoiSize{static_cast<int32_t>(static_cast<uint32_t>(bits)), static_cast<int32_t>(bits >> 32)};
}

using simd::loadBytes;
using simd::storeBytes;

// clip(((a*w1 + b*w2 + round) >> shift) + offset) over 8-bit (a, b) pairs in
// 32-bit lanes: the pairs are interleaved into 16-bit words and multiply-added
// with (w1, w2), exact for 16-bit weights. The weight and offset vectors are
// per sample lane, so interleaved chroma passes alternating U and V values.
// The caller keeps |a*w1 + b*w2| + round below 2^31 and the offset within
// kOffsetBound8. Without AddOffset the offsets are not added (none, or folded
// into the rounding term by the caller).
template <bool AddOffset = true>
class PairWeighter {
public:
    // weightPairs: eight 16-bit words (w1, w2, w1', w2', ...) for four samples;
    // offsets: four 32-bit lanes for the same samples.
    PairWeighter(__m128i weightPairs, int32_t round, int32_t shift, __m128i offsets)
        : weights_(weightPairs), round_(_mm_set1_epi32(round)), shift_(_mm_cvtsi32_si128(shift)), offsets_(offsets) {}

    // Sixteen samples from the full vectors a and b.
    __m128i run16(__m128i a, __m128i b) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i ab0 = _mm_unpacklo_epi8(a, b);
        const __m128i ab1 = _mm_unpackhi_epi8(a, b);
        const __m128i s0 = finish(_mm_madd_epi16(_mm_unpacklo_epi8(ab0, zero), weights_));
        const __m128i s1 = finish(_mm_madd_epi16(_mm_unpackhi_epi8(ab0, zero), weights_));
        const __m128i s2 = finish(_mm_madd_epi16(_mm_unpacklo_epi8(ab1, zero), weights_));
        const __m128i s3 = finish(_mm_madd_epi16(_mm_unpackhi_epi8(ab1, zero), weights_));
        return _mm_packus_epi16(_mm_packs_epi32(s0, s1), _mm_packs_epi32(s2, s3));
    }

    // Eight samples from the low halves of a and b, result in the low half.
    __m128i run8(__m128i a, __m128i b) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i ab = _mm_unpacklo_epi8(a, b);
        const __m128i s0 = finish(_mm_madd_epi16(_mm_unpacklo_epi8(ab, zero), weights_));
        const __m128i s1 = finish(_mm_madd_epi16(_mm_unpackhi_epi8(ab, zero), weights_));
        const __m128i words = _mm_packs_epi32(s0, s1);
        return _mm_packus_epi16(words, words);
    }

private:
    __m128i finish(__m128i sum) const {
        const __m128i shifted = _mm_sra_epi32(_mm_add_epi32(sum, round_), shift_);
        if constexpr (AddOffset) return _mm_add_epi32(shifted, offsets_);
        else return shifted;
    }

    __m128i weights_, round_, shift_, offsets_;
};

// The same weighting in 16-bit lanes, for the common weights whose sums fit
// them: with w1 and w2 signed bytes and |w1 + w2| <= 128, the positive and the
// negative weights each sum to at most 128 in magnitude (weights of opposite
// signs are each a byte), so a*w1 + b*w2 lies in -32640..32640 and is exact
// from pmaddubsw, and pmulhrsw by 2^(14 - L), which
// forms (s * 2^(14 - L) + 2^14) >> 15 in 32 bits, gives (s + 2^L) >> (L + 1)
// exactly for L from 0 to 14. The offset is added with saturation: a held sum
// is beyond 0..255 on the same side, so the clipped result is unchanged.
class NarrowPairWeighter {
public:
    static constexpr bool serves(int32_t w1, int32_t w2, int32_t logWD) {
        return static_cast<uint32_t>(w1) + 128u < 256u && static_cast<uint32_t>(w2) + 128u < 256u &&
               static_cast<uint32_t>(w1 + w2 + 128) <= 256u && logWD >= 0 && logWD <= 14;
    }
    // The weight terms of the above evaluated whole, with one branch on the
    // result: w1 + w2 is formed as unsigned, exact once both are bytes.
    static constexpr bool servesWeights(int32_t w1, int32_t w2) {
        const uint32_t b1 = static_cast<uint32_t>(w1) + 128u, b2 = static_cast<uint32_t>(w2) + 128u;
        return ((b1 | b2) < 256u) & (static_cast<uint32_t>(w1) + static_cast<uint32_t>(w2) + 128u <= 256u);
    }

    NarrowPairWeighter(int32_t w1, int32_t w2, int32_t logWD, int32_t offset)
        : weights_(weightBytes(w1, w2)), scale_(scaleFor(logWD)), offset_(offsetWords(offset)) {}
    // From the vectors of another weighter: lets a kernel take them in registers.
    NarrowPairWeighter(__m128i weights, __m128i scale, __m128i offset)
        : weights_(weights), scale_(scale), offset_(offset) {}

    // The (w1, w2) signed byte pairs in every lane, the low bytes of w1 and w2
    // interleaved and the first pair broadcast.
    static __m128i weightBytes(int32_t w1, int32_t w2) {
        return _mm_shuffle_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(w1), _mm_cvtsi32_si128(w2)),
                                _mm_set1_epi16(0x0100));
    }
    // 2^(14 - logWD) in every lane, 2^14 shifted right by logWD.
    static __m128i scaleFor(int32_t logWD) {
        return _mm_srl_epi16(_mm_set1_epi16(1 << 14), _mm_cvtsi32_si128(logWD));
    }
    // The offset saturated to 16 bits (packssdw) in every lane: a sum held at
    // -32768 rather than below it is negative all the same.
    static __m128i offsetWords(int32_t offset) {
        const __m128i o = _mm_cvtsi32_si128(offset);
        return _mm_shuffle_epi8(_mm_packs_epi32(o, o), _mm_set1_epi16(0x0100));
    }

    __m128i weights() const { return weights_; }
    __m128i scale() const { return scale_; }
    __m128i offset() const { return offset_; }

    template <bool AddOffset = true>
    __m128i run16(__m128i a, __m128i b) const {
        return _mm_packus_epi16(words<AddOffset>(_mm_unpacklo_epi8(a, b)), words<AddOffset>(_mm_unpackhi_epi8(a, b)));
    }

    __m128i run8(__m128i a, __m128i b) const {
        const __m128i w = words(_mm_unpacklo_epi8(a, b));
        return _mm_packus_epi16(w, w);
    }

    // Eight weighted 16-bit results from eight interleaved (a, b) byte pairs;
    // without AddOffset for an offset of 0.
    template <bool AddOffset = true>
    __m128i words(__m128i ab) const {
        const __m128i v = _mm_mulhrs_epi16(_mm_maddubs_epi16(ab, weights_), scale_);
        if constexpr (AddOffset) return _mm_adds_epi16(v, offset_);
        else return v;
    }

private:
    __m128i weights_, scale_, offset_;
};

// The (w1, w2) word pairs of one weight pair for every lane.
inline __m128i weightPairs(int32_t w1, int32_t w2) {
    const uint32_t pair = (static_cast<uint32_t>(w1) & 0xFFFFu) | (static_cast<uint32_t>(w2) << 16);
    return _mm_set1_epi32(static_cast<int32_t>(pair));
}

}  // namespace qev::weight
