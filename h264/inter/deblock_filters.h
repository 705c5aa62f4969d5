// Line filters of the H.264 in-loop deblocking filter (clause 8.7.2) over the
// sample type, and the packed-byte helpers that the 8-bit luma and chroma
// deblocking kernels share (internal to h264/inter).
//
// A line is the eight samples p3..p0 | q0..q3 that cross an edge at right
// angles. bS 0 leaves a line alone; the callers decide per line whether the
// strong (bS 4) or the normal filter applies, after their grouping rules.
#pragma once

#include <smmintrin.h>
#include <tmmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"

namespace qev {

// ---------------------------------------------------------------- scalar line filters

// One line: q0 points at the first sample past the edge and stride is the
// distance between neighbouring samples of the line (1 across a vertical edge,
// the row step across a horizontal one), so p_k = q0[-(k + 1) * stride].
template <typename Sample>
struct DeblockLine {
    Sample* q0;
    ptrdiff_t stride;
    Sample& p(int k) const { return q0[-(k + 1) * stride]; }
    Sample& q(int k) const { return q0[k * stride]; }
};

// Clamp of p0 + delta and q0 - delta to 0..maxValue by arithmetic.
struct DeblockClampArith {
    int32_t maxValue;
    int32_t operator()(int32_t v) const { return v < 0 ? 0 : (v > maxValue ? maxValue : v); }
};

inline uint32_t ownAbsDiff(int32_t a, int32_t b) { return static_cast<uint32_t>(a > b ? a - b : b - a); }

// tc0 capped where the cap cannot change a result: for samples of at most 16
// bits |delta| and the p1/q1 corrections stay below 2^17, and the cap keeps
// tc0 + 2 free of overflow whatever the caller passes.
inline int32_t ownDeblockTc0(uint32_t tc0) { return static_cast<int32_t>(std::min<uint32_t>(tc0, 1u << 20)); }

// filterSamplesFlag for a line whose bS is not 0.
template <typename Sample>
inline bool ownDeblockFilterSamplesFlag(const DeblockLine<Sample>& l, uint32_t alpha, uint32_t beta) {
    const int32_t p1 = l.p(1), p0 = l.p(0), q0 = l.q(0), q1 = l.q(1);
    return ownAbsDiff(p0, q0) < alpha && ownAbsDiff(p1, p0) < beta && ownAbsDiff(q1, q0) < beta;
}

// The luma filter for bS 1..3; every term is taken from the samples before filtering.
template <typename Sample, typename Clamp>
inline void ownDeblockLumaNormal(const DeblockLine<Sample>& l, uint32_t beta, uint32_t tc0In, Clamp clamp) {
    const int32_t p2 = l.p(2), p1 = l.p(1), p0 = l.p(0), q0 = l.q(0), q1 = l.q(1), q2 = l.q(2);
    const int32_t tc0 = ownDeblockTc0(tc0In);
    const bool apSmall = ownAbsDiff(p2, p0) < beta;
    const bool aqSmall = ownAbsDiff(q2, q0) < beta;
    const int32_t tc = tc0 + (apSmall ? 1 : 0) + (aqSmall ? 1 : 0);
    const int32_t delta = std::clamp((4 * (q0 - p0) + (p1 - q1) + 4) >> 3, -tc, tc);
    const int32_t avg = (p0 + q0 + 1) >> 1;
    l.p(0) = static_cast<Sample>(clamp(p0 + delta));
    l.q(0) = static_cast<Sample>(clamp(q0 - delta));
    // (p2 + avg - 2 * p1) >> 1 is ((p2 + avg) >> 1) - p1, so the new p1 lies
    // between p1 and (p2 + avg) >> 1 and needs no clamp to the sample range.
    if (apSmall) l.p(1) = static_cast<Sample>(p1 + std::clamp((p2 + avg - 2 * p1) >> 1, -tc0, tc0));
    if (aqSmall) l.q(1) = static_cast<Sample>(q1 + std::clamp((q2 + avg - 2 * q1) >> 1, -tc0, tc0));
}

// The luma filter for bS 4.
template <typename Sample>
inline void ownDeblockLumaStrong(const DeblockLine<Sample>& l, uint32_t alpha, uint32_t beta) {
    const int32_t p3 = l.p(3), p2 = l.p(2), p1 = l.p(1), p0 = l.p(0);
    const int32_t q0 = l.q(0), q1 = l.q(1), q2 = l.q(2), q3 = l.q(3);
    const bool small = ownAbsDiff(p0, q0) < (alpha >> 2) + 2;
    if (ownAbsDiff(p2, p0) < beta && small) {
        l.p(0) = static_cast<Sample>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        l.p(1) = static_cast<Sample>((p2 + p1 + p0 + q0 + 2) >> 2);
        l.p(2) = static_cast<Sample>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
        l.p(0) = static_cast<Sample>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (ownAbsDiff(q2, q0) < beta && small) {
        l.q(0) = static_cast<Sample>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        l.q(1) = static_cast<Sample>((p0 + q0 + q1 + q2 + 2) >> 2);
        l.q(2) = static_cast<Sample>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
        l.q(0) = static_cast<Sample>((2 * q1 + q0 + p1 + 2) >> 2);
    }
}

// The chroma filter for bS 1..3: tc = tc0 + 1, only p0 and q0 change.
template <typename Sample, typename Clamp>
inline void ownDeblockChromaNormal(const DeblockLine<Sample>& l, uint32_t tc0In, Clamp clamp) {
    const int32_t p1 = l.p(1), p0 = l.p(0), q0 = l.q(0), q1 = l.q(1);
    const int32_t tc = ownDeblockTc0(tc0In) + 1;
    const int32_t delta = std::clamp((4 * (q0 - p0) + (p1 - q1) + 4) >> 3, -tc, tc);
    l.p(0) = static_cast<Sample>(clamp(p0 + delta));
    l.q(0) = static_cast<Sample>(clamp(q0 - delta));
}

// The chroma filter for bS 4.
template <typename Sample>
inline void ownDeblockChromaStrong(const DeblockLine<Sample>& l) {
    const int32_t p1 = l.p(1), p0 = l.p(0), q0 = l.q(0), q1 = l.q(1);
    l.p(0) = static_cast<Sample>((2 * p1 + p0 + q1 + 2) >> 2);
    l.q(0) = static_cast<Sample>((2 * q1 + q0 + p1 + 2) >> 2);
}

// Decides and filters one luma line: nothing when bS is 0 or the decision
// fails, the strong filter when `strong`, the normal filter otherwise.
template <typename Sample, typename Clamp>
inline void ownDeblockLumaLine(const DeblockLine<Sample>& l, uint32_t bS, bool strong, uint32_t alpha, uint32_t beta,
                               uint32_t tc0, Clamp clamp) {
    if (bS == 0 || !ownDeblockFilterSamplesFlag(l, alpha, beta)) return;
    if (strong)
        ownDeblockLumaStrong(l, alpha, beta);
    else
        ownDeblockLumaNormal(l, beta, tc0, clamp);
}

// The same for a chroma line.
template <typename Sample, typename Clamp>
inline void ownDeblockChromaLine(const DeblockLine<Sample>& l, uint32_t bS, bool strong, uint32_t alpha, uint32_t beta,
                                 uint32_t tc0, Clamp clamp) {
    if (bS == 0 || !ownDeblockFilterSamplesFlag(l, alpha, beta)) return;
    if (strong)
        ownDeblockChromaStrong(l);
    else
        ownDeblockChromaNormal(l, tc0, clamp);
}

// ---------------------------------------------------------------- packed 8-bit helpers

namespace dbk {

// True when any pointer is null: one test and one predicted branch per pointer.
template <typename... P>
inline bool anyNull(const P*... p) {
    return ((p == nullptr) || ...);
}

using simd::load16;
using simd::load2;
using simd::load4;
using simd::load8;
using simd::loadU16;
using simd::loadU32;
using simd::store16;
using simd::store2;
using simd::store4;
using simd::store8;
using simd::storeU16;
using simd::storeU32;

inline __m128i ones() { return _mm_set1_epi32(-1); }

// Which filters the lines of an edge may take, chosen once per edge: the
// normal filter alone, the strong one alone (every line of bS 4), or each line
// as its strong mask says.
enum class Filters { Normal, Strong, Mixed };

// |a - b| of unsigned bytes.
inline __m128i absDiff(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }
// 0xFF where x <= t (unsigned bytes). A test x < T is made as x <= T - 1, which
// also serves thresholds of 256 and more (T - 1 saturated to 255); lanes whose
// threshold is 0 are switched off by the caller.
inline __m128i lessEq(__m128i x, __m128i t) { return _mm_cmpeq_epi8(_mm_subs_epu8(x, t), _mm_setzero_si128()); }

// 0xFF where a line passes the decision: |p0 - q0| <= alphaM1 (adPQ), and
// |p1 - p0| and |q1 - q0| <= betaM1; off (0xFF) switches a line off.
inline __m128i decision(__m128i adPQ, __m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i alphaM1,
                        __m128i betaM1, __m128i off) {
    const __m128i sides = _mm_max_epu8(absDiff(p1, p0), absDiff(q1, q0));
    const __m128i over = _mm_or_si128(_mm_subs_epu8(adPQ, alphaM1), _mm_subs_epu8(sides, betaM1));
    return _mm_cmpeq_epi8(_mm_or_si128(over, off), _mm_setzero_si128());
}

// A threshold T passed as a 32-bit value, as the byte T - 1 (T >= 1).
inline int8_t thresholdMinus1(uint32_t t) {
    return static_cast<int8_t>(static_cast<uint8_t>(std::min<uint32_t>(t, 256) - 1));
}

// (2a + b + c + 2) >> 2 on bytes, exactly.
inline __m128i avg2a(__m128i a, __m128i b, __m128i c) { return simd::avg3_8u(b, a, c); }

// floor((a + b) / 2) on bytes.
inline __m128i floorAvg(__m128i a, __m128i b) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// x clamped to c - t .. c + t; the saturated bounds give the same result as
// exact ones, since x is a byte.
inline __m128i clampAround(__m128i x, __m128i c, __m128i t) {
    return _mm_min_epu8(_mm_max_epu8(x, _mm_subs_epu8(c, t)), _mm_adds_epu8(c, t));
}

// p0 + delta and q0 - delta of the normal filters on bytes, clamped to 0..255,
// with delta = clip3(-tc, tc, (4 (q0 - p0) + (p1 - q1) + 4) >> 3); lanes whose
// tc is 0 keep their samples. The delta before clipping is
// floor((q0 - p0 + floor((p1 - q1) / 4) + 1) / 2) (the bits dropped below the
// shift cannot carry), which is t1 + V - 160 with t1 = 128 + floor((q0 - p0) / 2)
// and V = floor((floor(A / 2) + ((q0 - p0) & 1) + 1) / 2) for
// A = 128 + floor((p1 - q1) / 2); its positive and negative parts are then
// exact saturated differences.
__attribute__((always_inline)) inline void normalDelta(__m128i p1, __m128i& p0, __m128i& q0, __m128i q1, __m128i tc) {
    const __m128i t1 = _mm_avg_epu8(q0, _mm_xor_si128(p0, ones()));
    const __m128i a = _mm_avg_epu8(p1, _mm_xor_si128(q1, ones()));
    const __m128i aHalf = _mm_and_si128(_mm_srli_epi16(a, 1), _mm_set1_epi8(0x7F));
    const __m128i odd = _mm_and_si128(_mm_xor_si128(p0, q0), _mm_set1_epi8(1));
    const __m128i w = _mm_sub_epi8(_mm_set1_epi8(static_cast<int8_t>(160)), _mm_avg_epu8(aHalf, odd));
    const __m128i dPos = _mm_min_epu8(_mm_subs_epu8(t1, w), tc);
    const __m128i dNeg = _mm_min_epu8(_mm_subs_epu8(w, t1), tc);
    p0 = _mm_subs_epu8(_mm_adds_epu8(p0, dPos), dNeg);
    q0 = _mm_subs_epu8(_mm_adds_epu8(q0, dNeg), dPos);
}

// The first transpose step (below) over r[i] = [row 2i | row 2i + 1], each
// row 8 bytes from byte `from`, made straight from the loads: register j
// interleaves rows j and j + N.
template <int N>
__attribute__((always_inline)) inline void loadRowPairsStep1(__m128i r[N], const uint8_t* p, int32_t step, int from) {
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) {
        const uint8_t* row = rowAt(p, step, j) + from;
        r[j] = _mm_unpacklo_epi8(load8(row), load8(rowAt(row, step, N)));
    }
}

using simd::transposeRounds;

}  // namespace dbk

}  // namespace qev
