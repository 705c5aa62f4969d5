// Helpers shared by the block-metric kernels: horizontal sums of vector lanes,
// the squared difference of a row against its prediction, and the mapping of a
// McType position to the compile-time position the half-sample row predictor
// takes.
#pragma once

#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "mc/halfpel_kernels.h"
#include "mc/mc_block_kernels.h"

namespace qev::metrics {

// The sum of the four 32-bit lanes, modulo 2^32.
inline uint32_t sumLanes32(__m128i v) {
    v = _mm_add_epi32(v, _mm_unpackhi_epi64(v, v));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// The sum of the two 64-bit lanes.
inline uint64_t sumLanes64(__m128i v) {
    v = _mm_add_epi64(v, _mm_unpackhi_epi64(v, v));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(v));
}

// pmaddubsw factors that turn interleaved (a, b) byte pairs into a - b.
inline __m128i pairDifferenceFactors() { return _mm_set1_epi16(static_cast<int16_t>(0xFF01)); }

// (c - p)^2 of the W (4, 8 or 16) bytes c of a current row and p of its
// prediction, added in pairs into four 32-bit lanes. The bytes are interleaved
// and differenced exactly by a byte multiply-add with (+1, -1), then squared by
// a 16-bit multiply-add; each lane holds at most 2 * 255^2 (4 * 255^2 at W 16).
// Bytes W..15 of c and p must be zero for W < 16.
template <int W>
inline __m128i rowSquaredDiff(__m128i c, __m128i p) {
    static_assert(W == 4 || W == 8 || W == 16);
    const __m128i k = pairDifferenceFactors();
    const __m128i lo = _mm_maddubs_epi16(_mm_unpacklo_epi8(c, p), k);
    if constexpr (W < 16) {
        return _mm_madd_epi16(lo, lo);
    } else {
        const __m128i hi = _mm_maddubs_epi16(_mm_unpackhi_epi8(c, p), k);
        return _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi));
    }
}

// The position p of a McType: (mcType >> 2) & 3, that is bit 3 (horizontal
// half) and bit 2 (vertical half), every other bit ignored; 0 FF, 1 FH, 2 HF, 3 HH.
constexpr int32_t mcPosition(int32_t mcType) { return (mcType >> 2) & 3; }

// Calls f.template operator()<Pos>() for the position of mcType, read by bits
// 3 and 2 as mcPosition reads it (4 FH, 8 HF, 12 HH), one inlined body per
// position, the full-sample one tested first.
template <typename F>
[[gnu::always_inline]] inline decltype(auto) withMcPosition(int32_t mcType, F&& f) {
    if ((mcType & 12) == 0) [[likely]]
        return f.template operator()<HalfPel::FF>();
    switch (mcType & 12) {
        case 4: return f.template operator()<HalfPel::FH>();
        case 8: return f.template operator()<HalfPel::HF>();
        default: return f.template operator()<HalfPel::HH>();
    }
}

// The predicted rows of a metric: rounding 0 (halves up), neighbours in the plane.
template <int W, HalfPel Pos>
using PredictedRows = HalfPelRows<W, 1, Pos, 0>;

}  // namespace qev::metrics
