// H.264 16-bit deblocking: luma, planar 4:2:0 chroma, the MBAFF left edges and
// planar 4:2:2 chroma, each from one DeblockingParams16u record.
//
// The lines of an edge are filtered in groups, one line per vector lane; the
// decision and the choice between the normal and the strong filter are lane
// masks, so lines of differing bS take no branch, and a group none of whose
// lines passes the decision is not stored (save on the single-edge
// horizontal paths, where that test costs more than the row stores). Vertical edges transpose the rows
// of a group into lanes and back. Every form writes only samples it read and
// changes only those a filter may change (p2..q2 luma, p0 and q0 chroma); the
// eight-line luma groups of vertical edges write their rows back whole.
//
// Samples are any 16-bit values. While every sample a group reads is below
// 4096 (depths up to 12), all sums and differences of the filters fit signed
// 16 bits (the largest, 2 p3 + 3 p2 + p1 + p0 + q0 + 4, is at most 32,764), so
// a group of eight lines is filtered in 16-bit lanes; otherwise its lines are
// filtered four at a time in 32-bit lanes, with the same results. One template
// over the lane width serves both.
#include <smmintrin.h>
#include <tmmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/inter/deblock_filters.h"
#include "qevvc.h"

namespace qev {

static_assert(offsetof(DeblockingParams16u, srcDstStep) == 8 && offsetof(DeblockingParams16u, pAlpha) == 16 &&
              offsetof(DeblockingParams16u, pBs) == 40 && offsetof(DeblockingParams16u, bitDepth) == 48 &&
              sizeof(DeblockingParams16u) == 56);

namespace {

using dbk::Filters;
using simd::blendv;
using simd::load16;
using simd::load8;

// ---------------------------------------------------------------- lane arithmetic

// Four lines in 32-bit lanes: exact for any 16-bit sample and parameter.
struct Lanes32 {
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
    template <int N>
    static __m128i shl(__m128i a) { return _mm_slli_epi32(a, N); }
    template <int N>
    static __m128i sar(__m128i a) { return _mm_srai_epi32(a, N); }
    static __m128i min(__m128i a, __m128i b) { return _mm_min_epi32(a, b); }
    static __m128i max(__m128i a, __m128i b) { return _mm_max_epi32(a, b); }
    static __m128i set1(int32_t v) { return _mm_set1_epi32(v); }
    static __m128i absDiff(__m128i a, __m128i b) { return _mm_abs_epi32(_mm_sub_epi32(a, b)); }
    // All ones where x < t (both at most 65535).
    static __m128i below(__m128i x, __m128i t) { return _mm_cmpgt_epi32(t, x); }
};

// Eight lines in 16-bit lanes, for samples below 4096: differences and sums
// are signed 16-bit; alpha, beta, the strong threshold, tc0 and the largest
// sample are capped where the cap cannot change a result (see edgeValues,
// laneParams).
struct Lanes16 {
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
    static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
    template <int N>
    static __m128i shl(__m128i a) { return _mm_slli_epi16(a, N); }
    template <int N>
    static __m128i sar(__m128i a) { return _mm_srai_epi16(a, N); }
    static __m128i min(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }
    static __m128i max(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }
    static __m128i set1(int32_t v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }
    static __m128i absDiff(__m128i a, __m128i b) { return _mm_abs_epi16(_mm_sub_epi16(a, b)); }
    // Differences are below 4096 and thresholds capped at 4096.
    static __m128i below(__m128i x, __m128i t) { return _mm_cmpgt_epi16(t, x); }
};

// The values one edge shares, in every lane: alpha, beta, the strong filter's
// threshold (alpha >> 2) + 2 and the largest sample value. In 16-bit lanes the
// thresholds are capped at 4096, which every difference of samples below 4096
// is below anyway, and the largest value at 32767, above anything p0 + delta
// can reach from such samples.
struct EdgeValues {
    __m128i alpha, beta, small, maxValue;
};

template <typename L>
__attribute__((always_inline)) inline EdgeValues edgeValues(uint32_t alpha, uint32_t beta, int32_t maxValue) {
    const uint32_t small = (alpha >> 2) + 2;
    if constexpr (std::is_same_v<L, Lanes16>) {
        auto cap = [](uint32_t t) { return static_cast<int32_t>(std::min<uint32_t>(t, 4096)); };
        return {L::set1(cap(alpha)), L::set1(cap(beta)), L::set1(cap(small)), L::set1(std::min(maxValue, 32767))};
    } else {
        return {L::set1(static_cast<int32_t>(alpha)), L::set1(static_cast<int32_t>(beta)),
                L::set1(static_cast<int32_t>(small)), L::set1(maxValue)};
    }
}

// The parameters of the lines of a group: all ones where a line is filtered
// (its bS is not 0, or the form filters it whatever its bS) and where it takes
// the strong filter, and its tc0.
struct LineLanes {
    __m128i filtered, strong, tc0;
};

// Which filter a bS of 4 selects: strong per line (PerLine), strong for every
// line of the group whatever its bS (All), or the normal filter (Never).
enum class Strong { PerLine, All, Never };

// Lanes from the bS and tc0 of each lane (zero-extended to the lane width).
template <typename L>
__attribute__((always_inline)) inline LineLanes laneParams(__m128i bs, __m128i tc0, Strong rule) {
    const __m128i ones = _mm_set1_epi32(-1);
    if constexpr (std::is_same_v<L, Lanes16>) {
        // |delta| and the p1, q1 corrections stay below 4096: a tc0 capped at
        // 16383 limits nothing and keeps tc0 + 2 in the signed range.
        tc0 = _mm_min_epu16(tc0, _mm_set1_epi16(16383));
    }
    if (rule == Strong::All) return {ones, ones, tc0};
    const bool is16 = std::is_same_v<L, Lanes16>;
    const __m128i zero = _mm_setzero_si128();
    const __m128i isZero = is16 ? _mm_cmpeq_epi16(bs, zero) : _mm_cmpeq_epi32(bs, zero);
    const __m128i is4 = is16 ? _mm_cmpeq_epi16(bs, _mm_set1_epi16(4)) : _mm_cmpeq_epi32(bs, _mm_set1_epi32(4));
    return {_mm_xor_si128(isZero, ones), rule == Strong::PerLine ? is4 : zero, tc0};
}

inline bool any(__m128i mask) { return _mm_movemask_epi8(mask) != 0; }

template <typename L>
inline __m128i clampTo(__m128i v, __m128i lo, __m128i hi) {
    return L::min(L::max(v, lo), hi);
}

// The lines that pass the decision: |p0 - q0| < alpha, |p1 - p0| < beta, |q1 - q0| < beta.
template <typename L>
inline __m128i decision(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i filtered, const EdgeValues& ev) {
    __m128i flag = _mm_and_si128(filtered, L::below(L::absDiff(p0, q0), ev.alpha));
    flag = _mm_and_si128(flag, L::below(L::absDiff(p1, p0), ev.beta));
    return _mm_and_si128(flag, L::below(L::absDiff(q1, q0), ev.beta));
}

// clamp((4 (q0 - p0) + (p1 - q1) + 4) >> 3, -tc, tc)
template <typename L>
inline __m128i normalDelta(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i tc) {
    const __m128i d = L::add(L::template shl<2>(L::sub(q0, p0)), L::sub(p1, q1));
    return clampTo<L>(L::template sar<3>(L::add(d, L::set1(4))), L::sub(_mm_setzero_si128(), tc), tc);
}

// (2 a + b + c + 2) >> 2: the chroma strong filter, and the luma strong filter's
// p0 (q0) without the full filter.
template <typename L>
inline __m128i weakStrong(__m128i a, __m128i b, __m128i c) {
    return L::template sar<2>(L::add(L::add(L::template shl<1>(a), b), L::add(c, L::set1(2))));
}

enum : int { kNoChange = 0, kInnerChanged = 1, kAllChanged = 2 };

// Decides and filters the luma lines of a group: v[0..7] hold p3..q3 and
// receive the results. Returns kNoChange when no line passes the decision,
// kAllChanged when p2 or q2 may have changed, else kInnerChanged.
template <typename L, Filters F = Filters::Mixed>
__attribute__((always_inline)) inline int filterLuma(__m128i v[8], const LineLanes& ln, const EdgeValues& ev) {
    const __m128i p3 = v[0], p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6], q3 = v[7];
    const __m128i flag = decision<L>(p1, p0, q0, q1, ln.filtered, ev);
    if (!any(flag)) return kNoChange;
    const __m128i zero = _mm_setzero_si128();
    const __m128i ap = L::below(L::absDiff(p2, p0), ev.beta), aq = L::below(L::absDiff(q2, q0), ev.beta);
    const __m128i strongLines = F == Filters::Strong ? flag : _mm_and_si128(flag, ln.strong);
    const __m128i normalLines = F == Filters::Normal ? flag : _mm_andnot_si128(ln.strong, flag);
    __m128i np2 = p2, np1 = p1, np0 = p0, nq0 = q0, nq1 = q1, nq2 = q2;
    if (F == Filters::Normal || (F == Filters::Mixed && any(normalLines))) {
        // tc = tc0 + (ap < beta) + (aq < beta); the masks are -1 where true.
        const __m128i tc = L::sub(L::sub(ln.tc0, ap), aq);
        const __m128i delta = normalDelta<L>(p1, p0, q0, q1, tc);
        np0 = blendv(np0, clampTo<L>(L::add(p0, delta), zero, ev.maxValue), normalLines);
        nq0 = blendv(nq0, clampTo<L>(L::sub(q0, delta), zero, ev.maxValue), normalLines);
        // p1 + clamp((p2 + avg - 2 p1) >> 1, -tc0, tc0) lies between p1 and
        // (p2 + avg) >> 1: inside the sample range without a clamp.
        const __m128i avg = L::template sar<1>(L::add(L::add(p0, q0), L::set1(1)));
        const __m128i negTc0 = L::sub(zero, ln.tc0);
        const __m128i dp1 = L::template sar<1>(L::sub(L::add(p2, avg), L::template shl<1>(p1)));
        const __m128i dq1 = L::template sar<1>(L::sub(L::add(q2, avg), L::template shl<1>(q1)));
        np1 = L::add(p1, _mm_and_si128(clampTo<L>(dp1, negTc0, ln.tc0), _mm_and_si128(normalLines, ap)));
        nq1 = L::add(q1, _mm_and_si128(clampTo<L>(dq1, negTc0, ln.tc0), _mm_and_si128(normalLines, aq)));
    }
    int changed = kInnerChanged;
    if (F == Filters::Strong || (F == Filters::Mixed && any(strongLines))) {
        np0 = blendv(np0, weakStrong<L>(p1, p0, q1), strongLines);
        nq0 = blendv(nq0, weakStrong<L>(q1, q0, p1), strongLines);
        const __m128i small = L::below(L::absDiff(p0, q0), ev.small);
        const __m128i fullP = _mm_and_si128(_mm_and_si128(strongLines, small), ap);
        const __m128i fullQ = _mm_and_si128(_mm_and_si128(strongLines, small), aq);
        if (any(_mm_or_si128(fullP, fullQ))) {
            // p0' = (p2 + 2 p1 + 2 p0 + 2 q0 + q1 + 4) >> 3, p1' = (p2 + p1 + p0 + q0 + 2) >> 2,
            // p2' = (2 p3 + 3 p2 + p1 + p0 + q0 + 4) >> 3; the q side mirrors them.
            auto full = [&](__m128i x3, __m128i x2, __m128i x1, __m128i x0, __m128i y0, __m128i y1, __m128i& n0,
                            __m128i& n1, __m128i& n2, __m128i mask) {
                const __m128i s = L::add(L::add(x1, x0), y0);
                const __m128i f0 = L::template sar<3>(L::add(L::add(x2, L::template shl<1>(s)), L::add(y1, L::set1(4))));
                const __m128i f1 = L::template sar<2>(L::add(L::add(x2, s), L::set1(2)));
                const __m128i f2 = L::template sar<3>(
                    L::add(L::add(L::template shl<1>(L::add(x3, x2)), L::add(x2, s)), L::set1(4)));
                n0 = blendv(n0, f0, mask);
                n1 = blendv(n1, f1, mask);
                n2 = blendv(n2, f2, mask);
            };
            full(p3, p2, p1, p0, q0, q1, np0, np1, np2, fullP);
            full(q3, q2, q1, q0, p0, p1, nq0, nq1, nq2, fullQ);
            changed = kAllChanged;
        }
    }
    v[1] = np2;
    v[2] = np1;
    v[3] = np0;
    v[4] = nq0;
    v[5] = nq1;
    v[6] = nq2;
    return changed;
}

// Decides and filters the chroma lines of a group: v[0..3] hold p1, p0, q0,
// q1; only p0 and q0 change. False when no line passes the decision.
template <typename L, Filters F = Filters::Mixed>
__attribute__((always_inline)) inline bool filterChroma(__m128i v[4], const LineLanes& ln, const EdgeValues& ev) {
    const __m128i p1 = v[0], p0 = v[1], q0 = v[2], q1 = v[3];
    const __m128i flag = decision<L>(p1, p0, q0, q1, ln.filtered, ev);
    if (!any(flag)) return false;
    if constexpr (F == Filters::Strong) {
        v[1] = blendv(p0, weakStrong<L>(p1, p0, q1), flag);
        v[2] = blendv(q0, weakStrong<L>(q1, q0, p1), flag);
        return true;
    }
    const __m128i zero = _mm_setzero_si128();
    // tc = tc0 + 1.
    const __m128i delta = normalDelta<L>(p1, p0, q0, q1, L::add(ln.tc0, L::set1(1)));
    __m128i np0 = clampTo<L>(L::add(p0, delta), zero, ev.maxValue);
    __m128i nq0 = clampTo<L>(L::sub(q0, delta), zero, ev.maxValue);
    if (F == Filters::Mixed && any(ln.strong)) {
        np0 = blendv(np0, weakStrong<L>(p1, p0, q1), ln.strong);
        nq0 = blendv(nq0, weakStrong<L>(q1, q0, p1), ln.strong);
    }
    v[1] = blendv(p0, np0, flag);
    v[2] = blendv(q0, nq0, flag);
    return true;
}

// ---------------------------------------------------------------- groups of lines

// A group is the lines 0..N-1 of an edge from q0 (N = 4 in 32-bit lanes, 8 in
// 16-bit lanes), 2K samples each (K = 4 luma, 2 chroma). Across a vertical
// edge the lines are rows `step` apart, across a horizontal edge columns, the
// samples of a line `step` apart. v[k] holds sample k of the lines (p_{K-1}
// first), one line a lane. Loads read, and stores write, only samples of the
// group's lines.

// Four rows (32-bit lanes).
template <int K>
inline void loadRows4(const uint16_t* q0, ptrdiff_t step, __m128i v[2 * K]) {
    const __m128i zero = _mm_setzero_si128();
    const uint16_t* r = q0 - K;
    if constexpr (K == 4) {
        const __m128i r0 = load16(r), r1 = load16(r + step), r2 = load16(r + 2 * step), r3 = load16(r + 3 * step);
        const __m128i lo01 = _mm_unpacklo_epi16(r0, r1), lo23 = _mm_unpacklo_epi16(r2, r3);
        const __m128i hi01 = _mm_unpackhi_epi16(r0, r1), hi23 = _mm_unpackhi_epi16(r2, r3);
        // Each register holds two samples of the four rows.
        const __m128i c01 = _mm_unpacklo_epi32(lo01, lo23), c23 = _mm_unpackhi_epi32(lo01, lo23);
        const __m128i c45 = _mm_unpacklo_epi32(hi01, hi23), c67 = _mm_unpackhi_epi32(hi01, hi23);
        v[0] = _mm_cvtepu16_epi32(c01), v[1] = _mm_unpackhi_epi16(c01, zero);
        v[2] = _mm_cvtepu16_epi32(c23), v[3] = _mm_unpackhi_epi16(c23, zero);
        v[4] = _mm_cvtepu16_epi32(c45), v[5] = _mm_unpackhi_epi16(c45, zero);
        v[6] = _mm_cvtepu16_epi32(c67), v[7] = _mm_unpackhi_epi16(c67, zero);
    } else {
        const __m128i r01 = _mm_unpacklo_epi16(load8(r), load8(r + step));
        const __m128i r23 = _mm_unpacklo_epi16(load8(r + 2 * step), load8(r + 3 * step));
        const __m128i c01 = _mm_unpacklo_epi32(r01, r23), c23 = _mm_unpackhi_epi32(r01, r23);
        v[0] = _mm_cvtepu16_epi32(c01), v[1] = _mm_unpackhi_epi16(c01, zero);
        v[2] = _mm_cvtepu16_epi32(c23), v[3] = _mm_unpackhi_epi16(c23, zero);
    }
}

// Eight rows (16-bit lanes); also returns the OR of every sample read.
template <int K>
__attribute__((always_inline)) inline __m128i loadRows8(const uint16_t* q0, ptrdiff_t step, __m128i v[2 * K]) {
    const uint16_t* r = q0 - K;
    if constexpr (K == 4) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) v[i] = load16(r + i * step);
        const __m128i bits = _mm_or_si128(_mm_or_si128(_mm_or_si128(v[0], v[1]), _mm_or_si128(v[2], v[3])),
                                          _mm_or_si128(_mm_or_si128(v[4], v[5]), _mm_or_si128(v[6], v[7])));
        simd::transpose8x8_16(v);
        return bits;
    } else {
        __m128i rows[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) rows[i] = load8(r + i * step);
        const __m128i t0 = _mm_unpacklo_epi16(rows[0], rows[1]), t1 = _mm_unpacklo_epi16(rows[2], rows[3]);
        const __m128i t2 = _mm_unpacklo_epi16(rows[4], rows[5]), t3 = _mm_unpacklo_epi16(rows[6], rows[7]);
        // Samples 0, 1 of rows 0..3 (u0) and 4..7 (u2); samples 2, 3 likewise.
        const __m128i u0 = _mm_unpacklo_epi32(t0, t1), u1 = _mm_unpackhi_epi32(t0, t1);
        const __m128i u2 = _mm_unpacklo_epi32(t2, t3), u3 = _mm_unpackhi_epi32(t2, t3);
        v[0] = _mm_unpacklo_epi64(u0, u2), v[1] = _mm_unpackhi_epi64(u0, u2);
        v[2] = _mm_unpacklo_epi64(u1, u3), v[3] = _mm_unpackhi_epi64(u1, u3);
        return _mm_or_si128(_mm_or_si128(v[0], v[1]), _mm_or_si128(v[2], v[3]));
    }
}

// The (a, b) sample pairs of the lanes as 32-bit values.
inline __m128i joinPairs32(__m128i a, __m128i b) { return _mm_or_si128(a, _mm_slli_epi32(b, 16)); }

// Stores p2..q2 (luma) or p0, q0 (chroma) of N rows; `pairs` gives the 32-bit
// (p0, q0) or (q1, q2) pairs of four rows.
inline void storePairs(uint16_t* at, ptrdiff_t step, __m128i pairs) {
    simd::storeU32(at, static_cast<uint32_t>(_mm_cvtsi128_si32(pairs)));
    simd::storeU32(at + step, static_cast<uint32_t>(_mm_extract_epi32(pairs, 1)));
    simd::storeU32(at + 2 * step, static_cast<uint32_t>(_mm_extract_epi32(pairs, 2)));
    simd::storeU32(at + 3 * step, static_cast<uint32_t>(_mm_extract_epi32(pairs, 3)));
}

template <int K>
inline void storeRows4(uint16_t* q0, ptrdiff_t step, const __m128i v[2 * K]) {
    if constexpr (K == 4) {
        // Per row: p2 p1 p0 q0 as 8 bytes from column -3, q1 q2 as 4 bytes from column 1.
        const __m128i a = joinPairs32(v[1], v[2]), b = joinPairs32(v[3], v[4]);
        const __m128i rows01 = _mm_unpacklo_epi32(a, b), rows23 = _mm_unpackhi_epi32(a, b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q0 - 3), rows01);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q0 + step - 3), _mm_unpackhi_epi64(rows01, rows01));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q0 + 2 * step - 3), rows23);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q0 + 3 * step - 3), _mm_unpackhi_epi64(rows23, rows23));
        storePairs(q0 + 1, step, joinPairs32(v[5], v[6]));
    } else {
        storePairs(q0 - 1, step, joinPairs32(v[1], v[2]));
    }
}

template <int K>
__attribute__((always_inline)) inline void storeRows8(uint16_t* q0, ptrdiff_t step, __m128i v[2 * K]) {
    if constexpr (K == 4) {
        // Whole rows p3..q3 back where they were read: p3 and q3 keep their values.
        simd::transpose8x8_16(v);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) simd::store16(q0 + i * step - 4, v[i]);
    } else {
        storePairs(q0 - 1, step, _mm_unpacklo_epi16(v[1], v[2]));
        storePairs(q0 + 4 * step - 1, step, _mm_unpackhi_epi16(v[1], v[2]));
    }
}

// p1, p0, q0, q1 of eight rows (v[2..5]) as 8 bytes per row from column -2.
__attribute__((always_inline)) inline void storeInnerRows8(uint16_t* q0, ptrdiff_t step, const __m128i v[8]) {
    const __m128i p10lo = _mm_unpacklo_epi16(v[2], v[3]), q01lo = _mm_unpacklo_epi16(v[4], v[5]);
    const __m128i p10hi = _mm_unpackhi_epi16(v[2], v[3]), q01hi = _mm_unpackhi_epi16(v[4], v[5]);
    const __m128i rows[4] = {_mm_unpacklo_epi32(p10lo, q01lo), _mm_unpackhi_epi32(p10lo, q01lo),
                             _mm_unpacklo_epi32(p10hi, q01hi), _mm_unpackhi_epi32(p10hi, q01hi)};
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        uint16_t* at = q0 + 2 * i * step - 2;
        simd::store8(at, rows[i]);
        simd::storeU64(at + step, static_cast<uint64_t>(_mm_extract_epi64(rows[i], 1)));
    }
}

// Columns: N columns from q0, sample k of a line in row k - K.
template <int K>
inline void loadColumns4(const uint16_t* q0, ptrdiff_t step, __m128i v[2 * K]) {
#pragma GCC unroll 8
    for (int k = 0; k < 2 * K; ++k) v[k] = _mm_cvtepu16_epi32(load8(q0 + (k - K) * step));
}

template <int K>
__attribute__((always_inline)) inline __m128i loadColumns8(const uint16_t* q0, ptrdiff_t step, __m128i v[2 * K]) {
    __m128i bits = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int k = 0; k < 2 * K; ++k) {
        v[k] = load16(q0 + (k - K) * step);
        bits = _mm_or_si128(bits, v[k]);
    }
    return bits;
}

// Rows first..last of the group (sample indices into v).
inline void storeColumns4(uint16_t* q0, ptrdiff_t step, const __m128i v[], int K, int first, int last) {
#pragma GCC unroll 8
    for (int k = first; k <= last; ++k)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q0 + (k - K) * step), _mm_packus_epi32(v[k], v[k]));
}
inline void storeColumns8(uint16_t* q0, ptrdiff_t step, const __m128i v[], int K, int first, int last) {
#pragma GCC unroll 8
    for (int k = first; k <= last; ++k) simd::store16(q0 + (k - K) * step, v[k]);
}

// Decides, filters and stores four lines in 32-bit lanes across a vertical
// (Vertical) or a horizontal edge, luma (K = 4) or chroma (K = 2).
template <bool Vertical, int K>
void filterGroup4(uint16_t* q0, ptrdiff_t step, const LineLanes& ln, const EdgeValues& ev) {
    __m128i v[2 * K];
    if constexpr (Vertical) loadRows4<K>(q0, step, v);
    else loadColumns4<K>(q0, step, v);
    if constexpr (K == 4) {
        const int changed = filterLuma<Lanes32>(v, ln, ev);
        if (changed == kNoChange) return;
        if constexpr (Vertical) storeRows4<4>(q0, step, v);
        else storeColumns4(q0, step, v, 4, changed == kAllChanged ? 1 : 2, changed == kAllChanged ? 6 : 5);
    } else {
        if (!filterChroma<Lanes32>(v, ln, ev)) return;
        if constexpr (Vertical) storeRows4<2>(q0, step, v);
        else storeColumns4(q0, step, v, 2, 1, 2);
    }
}

// How the eight lines of a group take their bS and tc0: in two runs of four
// (Quads: bs[0], tc0[0] for lines 0..3, bs[1], tc0[1] for 4..7) or in four
// runs of two (Pairs: bs[j], tc0[j] for lines 2j, 2j + 1).
enum class Spread { Quads, Pairs };

// The parameters of one group of eight lines.
struct GroupParams {
    const uint8_t* bs;
    const uint16_t* tc0;
    Spread spread;
    Strong rule;
    uint32_t alpha, beta;
    int32_t maxValue;
};

// The lanes of lines 4h..4h+3 of a group, in 32-bit lanes.
LineLanes halfLanes32(const GroupParams& g, int h) {
    if (g.spread == Spread::Quads)
        return laneParams<Lanes32>(_mm_set1_epi32(g.bs[h]), _mm_set1_epi32(g.tc0[h]), g.rule);
    const uint8_t* bs = g.bs + 2 * h;
    const uint16_t* tc = g.tc0 + 2 * h;
    return laneParams<Lanes32>(_mm_setr_epi32(bs[0], bs[0], bs[1], bs[1]), _mm_setr_epi32(tc[0], tc[0], tc[1], tc[1]),
                               g.rule);
}

// The lanes of all eight lines, in 16-bit lanes; with the strong filter
// alone every line is filtered, and neither bS nor tc0 is read.
template <Filters F>
__attribute__((always_inline)) inline LineLanes lanes16(const GroupParams& g) {
    if constexpr (F == Filters::Strong) {
        const __m128i ones = _mm_set1_epi32(-1);
        return {ones, ones, _mm_setzero_si128()};
    }
    const bool quads = g.spread == Spread::Quads;
    const __m128i bsSpread = quads ? _mm_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1)
                                   : _mm_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1);
    const __m128i tcSpread = quads ? _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3)
                                   : _mm_setr_epi8(0, 1, 0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7);
    const __m128i bsRaw = quads ? simd::load2(g.bs) : simd::load4(g.bs);
    const __m128i tcRaw = quads ? simd::load4(g.tc0) : load8(g.tc0);
    return laneParams<Lanes16>(_mm_shuffle_epi8(bsRaw, bsSpread), _mm_shuffle_epi8(tcRaw, tcSpread), g.rule);
}

// The eight lines of a group as two groups of four in 32-bit lanes.
template <bool Vertical, int K>
__attribute__((noinline, cold)) void filterGroup8Wide(uint16_t* q0, ptrdiff_t step, const GroupParams& g) {
    const EdgeValues ev = edgeValues<Lanes32>(g.alpha, g.beta, g.maxValue);
    for (int h = 0; h < 2; ++h)
        filterGroup4<Vertical, K>(Vertical ? q0 + 4 * h * step : q0 + 4 * h, step, halfLanes32(g, h), ev);
}

// Decides, filters and stores a group of eight lines (rows 0..7 from q0 across
// a vertical edge, columns 0..7 across a horizontal one): in 16-bit lanes when
// every sample read is below 4096, else as two groups of four in 32-bit lanes.
// F is the filter choice of the group's lines (Strong: every line takes the
// strong filter; Normal: none does).
template <bool Vertical, int K, Filters F>
__attribute__((always_inline)) inline void filterGroup8(uint16_t* q0, ptrdiff_t step, const GroupParams& g) {
    __m128i v[2 * K];
    const __m128i bits = Vertical ? loadRows8<K>(q0, step, v) : loadColumns8<K>(q0, step, v);
    if (!_mm_testz_si128(bits, _mm_set1_epi16(static_cast<int16_t>(0xF000)))) [[unlikely]]
        return filterGroup8Wide<Vertical, K>(q0, step, GroupParams(g));
    const LineLanes ln = lanes16<F>(g);
    const EdgeValues ev = edgeValues<Lanes16>(g.alpha, g.beta, g.maxValue);
    if constexpr (K == 4) {
        const int changed = filterLuma<Lanes16, F>(v, ln, ev);
        if (changed == kNoChange) return;
        if constexpr (Vertical) {
            if (changed == kAllChanged) storeRows8<4>(q0, step, v);
            else storeInnerRows8(q0, step, v);
        } else {
            storeColumns8(q0, step, v, 4, changed == kAllChanged ? 1 : 2, changed == kAllChanged ? 6 : 5);
        }
    } else {
        if (!filterChroma<Lanes16, F>(v, ln, ev)) return;
        if constexpr (Vertical) storeRows8<2>(q0, step, v);
        else storeColumns8(q0, step, v, 2, 1, 2);
    }
}

// True when one of the four bytes is 4.
inline bool hasFour(uint32_t bs4) {
    const uint32_t x = bs4 ^ 0x04040404u;
    return ((x - 0x01010101u) & ~x & 0x80808080u) != 0;
}

// The filter choice of a group from its n bS (and the form's rule), then the
// group filtered with only the lane setup that choice needs.
inline Filters filtersOf(const uint8_t* bs, int n, Strong rule) {
    if (rule == Strong::All) return Filters::Strong;
    if (rule == Strong::Never) return Filters::Normal;
    // The 2-byte form's upper bytes are taken as 4 for "all four" and as 1 for "one is 4".
    const uint32_t b = n == 4 ? simd::loadU32(bs) : simd::loadU16(bs);
    if ((n == 4 ? b : b | 0x04040000u) == 0x04040404u) return Filters::Strong;
    return hasFour(n == 4 ? b : b | 0x01010000u) ? Filters::Mixed : Filters::Normal;
}

template <bool Vertical, int K>
__attribute__((always_inline)) inline void filterGroup8(uint16_t* q0, ptrdiff_t step, const GroupParams& g) {
    switch (filtersOf(g.bs, g.spread == Spread::Quads ? 2 : 4, g.rule)) {
        case Filters::Normal:
            return filterGroup8<Vertical, K, Filters::Normal>(q0, step, g);
        case Filters::Strong:
            return filterGroup8<Vertical, K, Filters::Strong>(q0, step, g);
        default:
            return filterGroup8<Vertical, K, Filters::Mixed>(q0, step, g);
    }
}

// ---------------------------------------------------------------- the forms

// 2^bitDepth - 1 for bitDepth clamped to 1..16, with one test that falls
// through for depths 1..16.
inline int32_t maxSampleOf(int32_t bitDepth) {
    uint32_t shift = 16u - static_cast<uint32_t>(bitDepth);
    if (shift > 15u) [[unlikely]]
        shift = bitDepth > 16 ? 0u : 15u;
    return static_cast<int32_t>(0xFFFFu >> shift);
}

bool incomplete(const DeblockingParams16u* p) {
    return p == nullptr || p->pSrcDst == nullptr || p->pAlpha == nullptr || p->pBeta == nullptr ||
           p->pThresholds == nullptr || p->pBs == nullptr;
}

inline bool allZero(const uint8_t* bs, int n) {
    return n == 4 ? simd::loadU32(bs) == 0 : simd::loadU16(bs) == 0;
}

// The chroma forms: planar 4:2:0 and 4:2:2, vertical and horizontal edges.
enum class Chroma { Ver420, Hor420, Ver422, Hor422 };

// Edge e of a chroma form (see the exports for where its lines are and which
// bS, tc0, alpha and beta they take).
template <Chroma C>
__attribute__((always_inline)) inline void chromaEdge(const DeblockingParams16u& p, int e, int32_t maxValue) {
    const ptrdiff_t step = p.srcDstStep;
    const uint16_t* tc = p.pThresholds + 4 * e;
    if constexpr (C == Chroma::Hor422) {
        const uint8_t* bs = p.pBs + 4 * e;
        if (allZero(bs, 4)) return;
        const int a = e == 0 ? 0 : 1;
        filterGroup8<false, 2>(rowAt(p.pSrcDst, step, 4 * e), step,
                               {bs, tc, Spread::Pairs, bs[0] == 4 ? Strong::All : Strong::Never, p.pAlpha[a],
                                p.pBeta[a], maxValue});
    } else {
        const uint8_t* bs = p.pBs + 8 * e;
        if (allZero(bs, 4)) return;
        if constexpr (C == Chroma::Ver420) {
            filterGroup8<true, 2>(p.pSrcDst + 4 * e, step,
                                  {bs, tc, Spread::Pairs, Strong::PerLine, p.pAlpha[e], p.pBeta[e], maxValue});
        } else if constexpr (C == Chroma::Hor420) {
            const Strong rule = e == 0 && bs[0] == 4 ? Strong::All : Strong::Never;
            filterGroup8<false, 2>(rowAt(p.pSrcDst, step, 4 * e), step,
                                   {bs, tc, Spread::Pairs, rule, p.pAlpha[e], p.pBeta[e], maxValue});
        } else {
            for (int g = 0; g < 2; ++g) {
                if (allZero(bs + 2 * g, 2)) continue;
                filterGroup8<true, 2>(rowAt(p.pSrcDst, step, 8 * g) + 4 * e, step,
                                      {bs + 2 * g, tc + 2 * g, Spread::Quads, Strong::PerLine, p.pAlpha[e],
                                       p.pBeta[e], maxValue});
            }
        }
    }
}

template <Chroma C>
inline void chromaInnerEdges(const DeblockingParams16u& p, int32_t maxValue) {
    for (int e = 1; e < (C == Chroma::Hor422 ? 4 : 2); ++e) chromaEdge<C>(p, e, maxValue);
}

// Every edge of a chroma form (some edge after edge 0 has a bS not 0), kept
// out of line so that the registers it needs are saved only when it runs.
template <Chroma C>
[[gnu::noinline]] StatusCode chromaAllEdges(const DeblockingParams16u& p) {
    const int32_t maxValue = maxSampleOf(p.bitDepth);
    chromaEdge<C>(p, 0, maxValue);
    chromaInnerEdges<C>(p, maxValue);
    return QEV_OK;
}

// Edge 0 of a chroma form with a sample of 4096 or more: groups of four
// lines in 32-bit lanes.
template <Chroma C>
[[gnu::noinline, gnu::cold]] StatusCode chromaEdge0Wide(const DeblockingParams16u& p) {
    chromaEdge<C>(p, 0, maxSampleOf(p.bitDepth));
    return QEV_OK;
}

inline __m128i splat16(uint32_t v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }


inline bool anyWide(__m128i bits) { return !_mm_testz_si128(bits, _mm_set1_epi16(static_cast<int16_t>(0xF000))); }

// The single-edge chroma paths, eight lines of samples below 4096 in 16-bit
// lanes. A test x < t is made as t - x > 0 on saturated unsigned lanes, so
// alpha and beta need no cap and a bS of 0 (folded in as a threshold)
// switches its line off: a line is left alone where its room is 0.
__attribute__((always_inline)) inline __m128i chromaRoom(const __m128i v[4], uint16_t alpha, uint16_t beta) {
    const __m128i sides = _mm_max_epu16(Lanes16::absDiff(v[0], v[1]), Lanes16::absDiff(v[3], v[2]));
    return _mm_min_epu16(_mm_subs_epu16(splat16(alpha), Lanes16::absDiff(v[1], v[2])),
                         _mm_subs_epu16(splat16(beta), sides));
}

// The normal filter's p0 and q0 of every line with tc = tc0 + 1.
__attribute__((always_inline)) inline void chromaNormal(const __m128i v[4], __m128i tc0, int32_t bitDepth,
                                                        __m128i& np0, __m128i& nq0) {
    // clamp(d, -tc, tc) as the sign of d on min(|d|, tc) in unsigned lanes:
    // |d| is below 2560, and tc0 + 1 saturated at 65535 limits nothing more.
    const __m128i d4 = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(v[2], v[1]), 2), _mm_sub_epi16(v[0], v[3]));
    const __m128i d = _mm_srai_epi16(_mm_add_epi16(d4, _mm_set1_epi16(4)), 3);
    const __m128i delta = _mm_sign_epi16(_mm_min_epu16(_mm_abs_epi16(d), _mm_adds_epu16(tc0, _mm_set1_epi16(1))), d);
    // p0 + delta is at least -2560 and below 8192: above 0 it is compared unsigned.
    const __m128i maxValue = splat16(static_cast<uint32_t>(maxSampleOf(bitDepth))), zero = _mm_setzero_si128();
    np0 = _mm_min_epu16(_mm_max_epi16(_mm_add_epi16(v[1], delta), zero), maxValue);
    nq0 = _mm_min_epu16(_mm_max_epi16(_mm_sub_epi16(v[2], delta), zero), maxValue);
}

// Lines 2j, 2j + 1 (Quads: lines 4j..4j + 3) take byte j of the bS and word j of tc0.
template <bool Quads = false>
inline __m128i bsLanes(uint32_t bs) {
    return _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(bs)),
                            Quads ? _mm_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1)
                                  : _mm_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1));
}
template <bool Quads = false>
inline __m128i tcLanes(const uint16_t* tc) {
    return Quads ? _mm_shuffle_epi8(simd::load4(tc), _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3))
                 : _mm_shuffle_epi8(load8(tc), _mm_setr_epi8(0, 1, 0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7));
}


// Rows p0 and q0 of eight columns, each column whose fail lane is set left as it was.
inline void storeP0Q0(uint16_t* q0Row, ptrdiff_t step, __m128i np0, __m128i nq0, const __m128i v[4], __m128i fail) {
    simd::store16(q0Row - step, blendv(np0, v[1], fail));
    simd::store16(q0Row, blendv(nq0, v[2], fail));
}

// Edge 0 alone of a horizontal chroma form (4:2:0 and 4:2:2 alike): rows -2..1
// at columns 0..7, columns 2j, 2j + 1 with pBs[j] and pThresholds[j]; all
// eight columns take the strong filter when pBs[0] is 4. One straight path per
// filter. Rows p0 and q0 are stored whether or not a column changed: the test
// would cost more than the stores.
template <Chroma C>
__attribute__((always_inline)) inline StatusCode chromaHorEdge0(const DeblockingParams16u& p) {
    const uint32_t bs0 = simd::loadU32(p.pBs);
    if (bs0 == 0) [[unlikely]]
        return QEV_OK;
    uint16_t* const q0Row = p.pSrcDst;
    const ptrdiff_t step = p.srcDstStep;
    const __m128i v[4] = {load16(q0Row - 2 * step), load16(q0Row - step), load16(q0Row), load16(q0Row + step)};
    if (anyWide(_mm_or_si128(_mm_or_si128(v[0], v[1]), _mm_or_si128(v[2], v[3])))) [[unlikely]]
        return chromaEdge0Wide<C>(p);
    const __m128i room = chromaRoom(v, *p.pAlpha, *p.pBeta), zero = _mm_setzero_si128();
    if ((bs0 & 0xFF) == 4) {
        storeP0Q0(q0Row, step, weakStrong<Lanes16>(v[0], v[1], v[3]), weakStrong<Lanes16>(v[3], v[2], v[0]), v,
                  _mm_cmpeq_epi16(room, zero));
        return QEV_OK;
    }
    __m128i np0, nq0;
    chromaNormal(v, tcLanes(p.pThresholds), p.bitDepth, np0, nq0);
    storeP0Q0(q0Row, step, np0, nq0, v, _mm_cmpeq_epi16(_mm_min_epu16(room, bsLanes(bs0)), zero));
    return QEV_OK;
}

// Eight rows from q0 of a vertical chroma edge at columns -2..1 alone, rows
// 2j, 2j + 1 with byte j of bs and tc[j] (Quads: rows 4j..4j + 3; bs holds
// two bytes); a bS of 4 takes the strong filter on its rows. One straight
// path for the strong and for the normal filter; bS 4 mixed with others
// blended in on a test that falls through. Nothing is stored when no line
// passes the decision (eight row stores). False, with nothing written, when
// a sample is 4096 or more.
template <bool Quads>
__attribute__((always_inline)) inline bool chromaVerGroup(uint16_t* q0, ptrdiff_t step, uint32_t bs,
                                                          const uint16_t* tc, uint16_t alpha, uint16_t beta,
                                                          int32_t bitDepth) {
    __m128i v[4];
    if (anyWide(loadRows8<2>(q0, step, v))) [[unlikely]]
        return false;
    const __m128i room = chromaRoom(v, alpha, beta), zero = _mm_setzero_si128();
    __m128i np0, nq0, fail;
    if (bs == (Quads ? 0x0404u : 0x04040404u)) {
        np0 = weakStrong<Lanes16>(v[0], v[1], v[3]);
        nq0 = weakStrong<Lanes16>(v[3], v[2], v[0]);
        fail = _mm_cmpeq_epi16(room, zero);
    } else {
        const __m128i bsl = bsLanes<Quads>(bs);
        chromaNormal(v, tcLanes<Quads>(tc), bitDepth, np0, nq0);
        if (hasFour(Quads ? bs | 0x01010000u : bs)) [[unlikely]] {
            const __m128i is4 = _mm_cmpeq_epi16(bsl, _mm_set1_epi16(4));
            np0 = blendv(np0, weakStrong<Lanes16>(v[0], v[1], v[3]), is4);
            nq0 = blendv(nq0, weakStrong<Lanes16>(v[3], v[2], v[0]), is4);
        }
        fail = _mm_cmpeq_epi16(_mm_min_epu16(room, bsl), zero);
    }
    if (_mm_movemask_epi8(fail) == 0xFFFF) return true;
    v[1] = blendv(np0, v[1], fail);
    v[2] = blendv(nq0, v[2], fail);
    storeRows8<2>(q0, step, v);
    return true;
}

// Edge 0 alone of the planar 4:2:0 vertical form: rows 0..7 at column 0.
__attribute__((always_inline)) inline StatusCode chromaVerEdge0(const DeblockingParams16u& p) {
    const uint32_t bs0 = simd::loadU32(p.pBs);
    if (bs0 == 0) [[unlikely]]
        return QEV_OK;
    if (!chromaVerGroup<false>(p.pSrcDst, p.srcDstStep, bs0, p.pThresholds, *p.pAlpha, *p.pBeta, p.bitDepth))
        [[unlikely]]
        return chromaEdge0Wide<Chroma::Ver420>(p);
    return QEV_OK;
}

// Groups g..1 of edge 0 of the planar 4:2:2 vertical form as two groups of
// four rows in 32-bit lanes each where a sample is 4096 or more.
[[gnu::noinline, gnu::cold]] StatusCode chroma422VerEdge0From(const DeblockingParams16u& p, int g) {
    const int32_t maxValue = maxSampleOf(p.bitDepth);
    for (; g < 2; ++g) {
        if (allZero(p.pBs + 2 * g, 2)) continue;
        filterGroup8<true, 2>(rowAt(p.pSrcDst, p.srcDstStep, 8 * g), p.srcDstStep,
                              {p.pBs + 2 * g, p.pThresholds + 2 * g, Spread::Quads, Strong::PerLine, p.pAlpha[0],
                               p.pBeta[0], maxValue});
    }
    return QEV_OK;
}

// Edge 0 alone of the planar 4:2:2 vertical form: rows 0..7 with pBs[0..1],
// rows 8..15 with pBs[2..3], each pair of bS 0 skipped.
__attribute__((always_inline)) inline StatusCode chroma422VerEdge0(const DeblockingParams16u& p) {
    const uint32_t bs01 = simd::loadU16(p.pBs), bs23 = simd::loadU16(p.pBs + 2);
    const uint16_t alpha = *p.pAlpha, beta = *p.pBeta;
    if (bs01 != 0 && !chromaVerGroup<true>(p.pSrcDst, p.srcDstStep, bs01, p.pThresholds, alpha, beta, p.bitDepth))
        [[unlikely]]
        return chroma422VerEdge0From(p, 0);
    if (bs23 != 0 && !chromaVerGroup<true>(rowAt(p.pSrcDst, p.srcDstStep, 8), p.srcDstStep, bs23,
                                           p.pThresholds + 2, alpha, beta, p.bitDepth)) [[unlikely]]
        return chroma422VerEdge0From(p, 1);
    return QEV_OK;
}

// Groups h..1 of luma edge 0 (rows 8h..8h + 7 of a vertical edge, columns
// of a horizontal one; pBs[2h..2h + 1]) with the lane width each needs (a
// sample of 4096 or more).
template <bool Vertical, int H>
[[gnu::noinline]] StatusCode lumaEdge0From(const DeblockingParams16u& p) {
    const int32_t maxValue = maxSampleOf(p.bitDepth);
#pragma GCC unroll 2
    for (int h = H; h < 2; ++h) {
        if (allZero(p.pBs + 2 * h, 2)) continue;
        filterGroup8<Vertical, 4>(Vertical ? rowAt(p.pSrcDst, p.srcDstStep, 8 * h) : p.pSrcDst + 8 * h, p.srcDstStep,
                                  {p.pBs + 2 * h, p.pThresholds + 2 * h, Spread::Quads, Strong::PerLine, *p.pAlpha,
                                   *p.pBeta, maxValue});
    }
    return QEV_OK;
}

// Loads the eight lines of a luma group from q0 as p3..q3 lanes in x[0..7]
// (rows transposed across a vertical edge; across a horizontal one rows
// First..Last alone) and tells whether a sample read is 4096 or more.
template <bool Vertical, int First = 0, int Last = 7>
__attribute__((always_inline)) inline bool loadLumaGroupWide(const uint16_t* q0, ptrdiff_t step, __m128i x[8]) {
    if constexpr (Vertical) {
        return anyWide(loadRows8<4>(q0, step, x));
    } else {
        __m128i bits = _mm_setzero_si128();
#pragma GCC unroll 8
        for (int k = First; k <= Last; ++k) {
            x[k] = load16(q0 + (k - 4) * step);
            bits = _mm_or_si128(bits, x[k]);
        }
        return anyWide(bits);
    }
}

// All ones where the normal filter leaves a line of a luma group alone: its
// bS is 0 (byte 0 of bs for lines 0..3, byte 1 for lines 4..7) or it fails
// the decision; x[0..7] hold p3..q3 of eight lines in 16-bit lanes, the
// thresholds as in chromaRoom.
__attribute__((always_inline)) inline __m128i lumaNormalFail(const __m128i x[8], uint32_t bs, uint16_t alpha,
                                                             uint16_t beta) {
    return _mm_cmpeq_epi16(_mm_min_epu16(chromaRoom(x + 2, alpha, beta), bsLanes<true>(bs)), _mm_setzero_si128());
}

// The normal filter on those lines: x[2..5] receive p1..q1, lines 0..3 with
// tc[0], 4..7 with tc[1]; p3 and q3 are not read.
__attribute__((always_inline)) inline void lumaNormalLanes(__m128i x[8], __m128i fail, const uint16_t* tc,
                                                           uint16_t beta, int32_t maxSample) {
    const __m128i p2 = x[1], p1 = x[2], p0 = x[3], q0v = x[4], q1 = x[5], q2 = x[6];
    const __m128i zero = _mm_setzero_si128(), betas = splat16(beta), tc0 = tcLanes<true>(tc);
    // -1 where |p2 - p0| (|q2 - q0|) is not below beta.
    const __m128i apNot = _mm_cmpeq_epi16(_mm_subs_epu16(betas, Lanes16::absDiff(p2, p0)), zero);
    const __m128i aqNot = _mm_cmpeq_epi16(_mm_subs_epu16(betas, Lanes16::absDiff(q2, q0v)), zero);
    // clamp(x, -t, t) as the sign of x on min(|x|, t) in unsigned lanes; tc0 + 2
    // saturated at 65535 limits nothing more, |d| being below 2560.
    auto clampSym = [](__m128i v, __m128i t) { return _mm_sign_epi16(_mm_min_epu16(_mm_abs_epi16(v), t), v); };
    const __m128i tcv = _mm_add_epi16(_mm_add_epi16(_mm_adds_epu16(tc0, _mm_set1_epi16(2)), apNot), aqNot);
    const __m128i d4 = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0v, p0), 2), _mm_sub_epi16(p1, q1));
    const __m128i delta = clampSym(_mm_srai_epi16(_mm_add_epi16(d4, _mm_set1_epi16(4)), 3), tcv);
    const __m128i maxValue = splat16(static_cast<uint32_t>(maxSample));
    const __m128i np0 = _mm_min_epu16(_mm_max_epi16(_mm_add_epi16(p0, delta), zero), maxValue);
    const __m128i nq0 = _mm_min_epu16(_mm_max_epi16(_mm_sub_epi16(q0v, delta), zero), maxValue);
    // p1 + clamp((p2 + ((p0 + q0 + 1) >> 1) - 2 p1) >> 1, -tc0, tc0) where |p2 - p0| < beta.
    const __m128i avg = _mm_avg_epu16(p0, q0v);
    const __m128i dp1 = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(p2, avg), _mm_slli_epi16(p1, 1)), 1);
    const __m128i dq1 = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(q2, avg), _mm_slli_epi16(q1, 1)), 1);
    x[2] = _mm_add_epi16(p1, _mm_andnot_si128(_mm_or_si128(apNot, fail), clampSym(dp1, tc0)));
    x[3] = blendv(np0, p0, fail);
    x[4] = blendv(nq0, q0v, fail);
    x[5] = _mm_add_epi16(q1, _mm_andnot_si128(_mm_or_si128(aqNot, fail), clampSym(dq1, tc0)));
}

// The normal filter alone on eight lines from q0 of a luma edge (rows of a
// vertical edge, columns of a horizontal one), lines 0..3 with byte 0 of bs
// and tc[0], 4..7 with byte 1 and tc[1], in 16-bit lanes (the thresholds as
// in chromaRoom). Across a horizontal edge p3 and q3 are not read and rows
// p1..q1 are stored whether or not a column changed; across a vertical edge
// the rows are transposed, and stored (p1..q1) only when a line changes.
// False, with nothing written, when a sample read is 4096 or more.
template <bool Vertical>
__attribute__((always_inline)) inline bool lumaNormalGroup(uint16_t* q0, ptrdiff_t step, uint32_t bs,
                                                           const uint16_t* tc, uint16_t alpha, uint16_t beta,
                                                           int32_t maxSample) {
    __m128i x[8];
    if (loadLumaGroupWide<Vertical, 1, 6>(q0, step, x)) [[unlikely]]
        return false;
    const __m128i fail = lumaNormalFail(x, bs, alpha, beta);
    if (Vertical && _mm_movemask_epi8(fail) == 0xFFFF) return true;
    lumaNormalLanes(x, fail, tc, beta, maxSample);
    if constexpr (Vertical) {
        storeInnerRows8(q0, step, x);
    } else {
#pragma GCC unroll 4
        for (int k = 2; k < 6; ++k) simd::store16(q0 + (k - 4) * step, x[k]);
    }
    return true;
}

// A luma group some of whose bS are 4, on the general path; out of line, so
// that the edge loops keep only the normal path's registers.
template <bool Vertical>
[[gnu::noinline]] void lumaGroupGeneral(uint16_t* q0, ptrdiff_t step, const GroupParams& g) {
    filterGroup8<Vertical, 4>(q0, step, g);
}

// Luma edges: edge e at position 4e, segment k (lines 4k..4k+3) with
// pBs[4e + k] and pThresholds[4e + k]; a bS of 4 is strong on any edge. Two
// segments make a group. Edges first..last share alpha and beta.
template <bool Vertical>
__attribute__((always_inline)) inline void lumaEdgeRange(uint16_t* src, ptrdiff_t step, const uint8_t* bs,
                                                         const uint16_t* tc, const uint16_t* alpha,
                                                         const uint16_t* beta, int32_t maxValue, int first, int last) {
    const uint16_t alphaValue = *alpha, betaValue = *beta;
    for (int e = first; e <= last; ++e)
        for (int h = 0; h < 2; ++h) {
            const uint32_t b = simd::loadU16(bs + 4 * e + 2 * h);
            if (b == 0) continue;
            uint16_t* q0 = Vertical ? rowAt(src, step, 8 * h) + 4 * e : rowAt(src, step, 4 * e) + 8 * h;
            const uint16_t* t = tc + 4 * e + 2 * h;
            if (hasFour(b | 0x01010000u)) [[unlikely]]
                lumaGroupGeneral<Vertical>(q0, step,
                                           {bs + 4 * e + 2 * h, t, Spread::Quads, Strong::PerLine, alphaValue, betaValue, maxValue});
            else if (!lumaNormalGroup<Vertical>(q0, step, b, t, alphaValue, betaValue, maxValue)) [[unlikely]]
                filterGroup8Wide<Vertical, 4>(q0, step,
                                              {bs + 4 * e + 2 * h, t, Spread::Quads, Strong::PerLine, alphaValue, betaValue, maxValue});
        }
}

template <bool Vertical>
__attribute__((noinline)) StatusCode lumaInnerEdges(uint16_t* src, ptrdiff_t step, const uint8_t* bs,
                                                    const uint16_t* tc, const uint16_t* alpha, const uint16_t* beta,
                                                    int32_t maxValue) {
    lumaEdgeRange<Vertical>(src, step, bs, tc, alpha, beta, maxValue, 1, 3);
    return QEV_OK;
}

// Edge 0 inline; the inner edges, when any of their bS is not 0, out of line.
template <bool Vertical>
__attribute__((always_inline)) inline void lumaEdges(const DeblockingParams16u& p) {
    uint16_t* const src = p.pSrcDst;
    const ptrdiff_t step = p.srcDstStep;
    const uint8_t* const bs = p.pBs;
    const uint16_t* const tc = p.pThresholds;
    const int32_t maxValue = maxSampleOf(p.bitDepth);
    lumaEdgeRange<Vertical>(src, step, bs, tc, p.pAlpha, p.pBeta, maxValue, 0, 0);
    if (simd::loadU64(bs + 4) == 0 && simd::loadU32(bs + 12) == 0) return;
    lumaInnerEdges<Vertical>(src, step, bs, tc, p.pAlpha + 1, p.pBeta + 1, maxValue);
}

// Luma edge 0 alone, every bS below 4: two groups of eight lines on the
// straight normal path, a group whose two bS are 0 skipped, a group with a
// sample of 4096 or more out of line. Kept out of the export (a tail call),
// so that the export's register saves, which its other paths need, are not
// made here.
template <bool Vertical>
QEV_LINE_ALIGNED [[gnu::noinline]] StatusCode lumaEdge0Normal(const DeblockingParams16u& p) {
    const uint32_t bs01 = simd::loadU16(p.pBs), bs23 = simd::loadU16(p.pBs + 2);
    uint16_t* const group1 = Vertical ? rowAt(p.pSrcDst, p.srcDstStep, 8) : p.pSrcDst + 8;
    const uint16_t alpha = *p.pAlpha, beta = *p.pBeta;
    const int32_t maxSample = maxSampleOf(p.bitDepth);
    if (bs01 != 0 && !lumaNormalGroup<Vertical>(p.pSrcDst, p.srcDstStep, bs01, p.pThresholds, alpha, beta, maxSample))
        [[unlikely]]
        return lumaEdge0From<Vertical, 0>(p);
    if (bs23 != 0 && !lumaNormalGroup<Vertical>(group1, p.srcDstStep, bs23, p.pThresholds + 2, alpha, beta, maxSample))
        [[unlikely]]
        return lumaEdge0From<Vertical, 1>(p);
    return QEV_OK;
}

// The strong filter on eight lines of a luma group in 16-bit lanes, x[0..7]
// holding p3..q3 of each line: x[1..6] receive p2..q2, a line that fails the
// decision unchanged; the thresholds are tested on saturated unsigned lanes
// as in chromaRoom (no cap needed).
__attribute__((always_inline)) inline void lumaStrongLanes(__m128i x[8], uint16_t alphaValue, uint16_t betaValue) {
    const __m128i p3 = x[0], p2 = x[1], p1 = x[2], p0 = x[3], q0v = x[4], q1 = x[5], q2 = x[6], q3 = x[7];
    const __m128i zero = _mm_setzero_si128(), beta = splat16(betaValue);
    const uint32_t alpha = alphaValue;
    const __m128i fail = _mm_cmpeq_epi16(chromaRoom(x + 2, alphaValue, betaValue), zero);
    // -1 where |p0 - q0| is not below (alpha >> 2) + 2 (at most 16385), or the line fails.
    const __m128i notSmall = _mm_or_si128(
        fail, _mm_cmpeq_epi16(_mm_subs_epu16(splat16((alpha >> 2) + 2), Lanes16::absDiff(p0, q0v)), zero));
    // -1 where a side takes p0' alone: |p2 - p0| (|q2 - q0|) not below beta, or not small.
    const __m128i partP =
        _mm_or_si128(notSmall, _mm_cmpeq_epi16(_mm_subs_epu16(beta, Lanes16::absDiff(p2, p0)), zero));
    const __m128i partQ =
        _mm_or_si128(notSmall, _mm_cmpeq_epi16(_mm_subs_epu16(beta, Lanes16::absDiff(q2, q0v)), zero));
    // p0' = (p2 + 2 p1 + 2 p0 + 2 q0 + q1 + 4) >> 3, p1' = (p2 + p1 + p0 + q0 + 2) >> 2,
    // p2' = (2 p3 + 3 p2 + p1 + p0 + q0 + 4) >> 3, else p0' = (2 p1 + p0 + q1 + 2) >> 2;
    // the q side mirrors them. Sums of samples below 4096 fit signed 16 bits.
    auto side = [&](__m128i x3, __m128i x2, __m128i x1, __m128i x0, __m128i y0, __m128i y1, __m128i part,
                    __m128i& n0, __m128i& n1, __m128i& n2) {
        // With s = p1 + p0 + q0 and t = p2 + s + 2: p1' = t >> 2,
        // p0' = (t + s + q1 + 2) >> 3, p2' = (2 (p3 + p2) + t + 2) >> 3.
        const __m128i two = _mm_set1_epi16(2);
        const __m128i s = _mm_add_epi16(_mm_add_epi16(x1, x0), y0);
        const __m128i t = _mm_add_epi16(_mm_add_epi16(x2, s), two);
        const __m128i f0 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, s), _mm_add_epi16(y1, two)), 3);
        const __m128i f1 = _mm_srli_epi16(t, 2);
        const __m128i f2 =
            _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(x3, x2), 1), _mm_add_epi16(t, two)), 3);
        const __m128i w0 = weakStrong<Lanes16>(x1, x0, y1);
        n0 = blendv(blendv(f0, w0, part), x0, fail);
        n1 = blendv(f1, x1, part);
        n2 = blendv(f2, x2, part);
    };
    side(p3, p2, p1, p0, q0v, q1, partP, x[3], x[2], x[1]);
    side(q3, q2, q1, q0v, p0, p1, partQ, x[4], x[5], x[6]);
}

// The strong filter alone on eight lines from q0 of a luma edge whose bS are
// all 4 (rows of a vertical edge, columns of a horizontal one). Every line is stored whether or not it changed: rows
// p2..q2 across a horizontal edge, the transposed rows whole across a
// vertical one. False, with nothing written, when a sample read is 4096 or
// more.
template <bool Vertical>
__attribute__((always_inline)) inline bool lumaStrongGroup(uint16_t* q0, ptrdiff_t step, uint16_t alpha,
                                                           uint16_t beta) {
    __m128i x[8];
    if (loadLumaGroupWide<Vertical>(q0, step, x)) [[unlikely]]
        return false;
    lumaStrongLanes(x, alpha, beta);
    if constexpr (Vertical) {
        storeRows8<4>(q0, step, x);
    } else {
#pragma GCC unroll 6
        for (int k = 1; k < 7; ++k) simd::store16(q0 + (k - 4) * step, x[k]);
    }
    return true;
}

// Luma edge 0 with every bS 4: two groups of eight lines on the straight
// strong path (a group with a sample of 4096 or more out of line), then the
// inner edges when one of their bS is not 0.
template <bool Vertical>
QEV_LINE_ALIGNED [[gnu::noinline]] StatusCode lumaEdge0Strong(const DeblockingParams16u& p) {
    uint16_t* const group1 = Vertical ? rowAt(p.pSrcDst, p.srcDstStep, 8) : p.pSrcDst + 8;
    const uint16_t alpha = *p.pAlpha, beta = *p.pBeta;
    if (!lumaStrongGroup<Vertical>(p.pSrcDst, p.srcDstStep, alpha, beta)) [[unlikely]]
        lumaEdge0From<Vertical, 0>(p);
    else if (!lumaStrongGroup<Vertical>(group1, p.srcDstStep, alpha, beta)) [[unlikely]]
        lumaEdge0From<Vertical, 1>(p);
    const uint8_t* bs = p.pBs;
    if ((simd::loadU64(bs + 4) | simd::loadU32(bs + 12)) != 0)
        return lumaInnerEdges<Vertical>(p.pSrcDst, p.srcDstStep, bs, p.pThresholds, p.pAlpha + 1, p.pBeta + 1,
                                        maxSampleOf(p.bitDepth));
    return QEV_OK;
}

// Every other case of a luma export, out of line so that the export itself
// saves no registers.
template <bool Vertical>
[[gnu::noinline]] StatusCode lumaAllEdges(const DeblockingParams16u& p) {
    lumaEdges<Vertical>(p);
    return QEV_OK;
}

// A luma export: edge 0 alone with every bS below 4 on the straight normal
// path; edge 0 with every bS 4 on the straight strong path, the inner edges
// after it; anything else edge by edge.
template <bool Vertical>
__attribute__((always_inline)) inline StatusCode lumaExport(const DeblockingParams16u* pParams) {
    if (incomplete(pParams)) return QEV_ERR_NULL_PTR;
    const uint8_t* bs = pParams->pBs;
    const uint32_t bs0 = simd::loadU32(bs);
    if ((simd::loadU64(bs + 4) | simd::loadU32(bs + 12)) == 0 && !hasFour(bs0))
        return lumaEdge0Normal<Vertical>(*pParams);
    if (bs0 == 0x04040404u) return lumaEdge0Strong<Vertical>(*pParams);
    return lumaAllEdges<Vertical>(*pParams);
}

}  // namespace

namespace impl {

QEV_LINE_ALIGNED StatusCode qeviFilterDeblockingLumaVerEdge_H264_16u_C1IR(const DeblockingParams16u* pParams) {
    return lumaExport<true>(pParams);
}

QEV_LINE_ALIGNED StatusCode qeviFilterDeblockingLumaHorEdge_H264_16u_C1IR(const DeblockingParams16u* pParams) {
    return lumaExport<false>(pParams);
}

// Rows 0..7 at column 0, row y with pBs[y / 2] and pThresholds[y / 2].
StatusCode qeviFilterDeblockingLumaVerEdgeMBAFF_H264_16u_C1IR(const DeblockingParams16u* pParams) {
    if (incomplete(pParams)) return QEV_ERR_NULL_PTR;
    const DeblockingParams16u& p = *pParams;
    if (p.pAlpha[0] == 0 || allZero(p.pBs, 4)) return QEV_OK;
    filterGroup8<true, 4>(p.pSrcDst, p.srcDstStep, {p.pBs, p.pThresholds, Spread::Pairs, Strong::PerLine, p.pAlpha[0],
                                                    p.pBeta[0], maxSampleOf(p.bitDepth)});
    return QEV_OK;
}

// Edge e at column 4e, alpha and beta [e]; rows 2j, 2j + 1 take pBs[8e + j] and
// pThresholds[4e + j]; a bS of 4 is strong on either edge.
StatusCode qeviFilterDeblockingChromaVerEdge_H264_16u_C1IR(const DeblockingParams16u* pParams) {
    if (incomplete(pParams)) return QEV_ERR_NULL_PTR;
    if (simd::loadU32(pParams->pBs + 8) != 0) return chromaAllEdges<Chroma::Ver420>(*pParams);
    return chromaVerEdge0(*pParams);
}

// Edge e at row 4e, alpha and beta [e]; columns 2j, 2j + 1 take pBs[8e + j] and
// pThresholds[4e + j]. Edge 0 takes the strong filter on all eight columns when
// pBs[0] is 4, bS 0 included; edge 1 never does.
StatusCode qeviFilterDeblockingChromaHorEdge_H264_16u_C1IR(const DeblockingParams16u* pParams) {
    if (incomplete(pParams)) return QEV_ERR_NULL_PTR;
    if (simd::loadU32(pParams->pBs + 8) != 0) return chromaAllEdges<Chroma::Hor420>(*pParams);
    return chromaHorEdge0<Chroma::Hor420>(*pParams);
}

// Rows 0..3 at column 0, row y with pBs[y] and pThresholds[y].
StatusCode qeviFilterDeblockingChromaVerEdgeMBAFF_H264_16u_C1IR(const DeblockingParams16u* pParams) {
    if (incomplete(pParams)) return QEV_ERR_NULL_PTR;
    const DeblockingParams16u& p = *pParams;
    if (p.pAlpha[0] == 0 || allZero(p.pBs, 4)) return QEV_OK;
    const uint8_t* bs = p.pBs;
    const uint16_t* tc = p.pThresholds;
    filterGroup4<true, 2>(p.pSrcDst, p.srcDstStep,
                          laneParams<Lanes32>(_mm_setr_epi32(bs[0], bs[1], bs[2], bs[3]),
                                              _mm_setr_epi32(tc[0], tc[1], tc[2], tc[3]), Strong::PerLine),
                          edgeValues<Lanes32>(p.pAlpha[0], p.pBeta[0], maxSampleOf(p.bitDepth)));
    return QEV_OK;
}

// Edge k at column 4k, alpha and beta [k]; rows 4j..4j + 3 take pBs[8k + j] and
// pThresholds[4k + j]; a bS of 4 is strong on either edge.
StatusCode qeviFilterDeblockingChroma422VerEdge_H264_16u_C1IR(const DeblockingParams16u* pParams) {
    if (incomplete(pParams)) return QEV_ERR_NULL_PTR;
    if (simd::loadU32(pParams->pBs + 8) != 0) return chromaAllEdges<Chroma::Ver422>(*pParams);
    return chroma422VerEdge0(*pParams);
}

// Edge k at row 4k, alpha and beta [0] for k = 0, [1] otherwise; columns 2j,
// 2j + 1 take pBs[4k + j] and pThresholds[4k + j]; a pBs[4k] of 4 gives all
// eight columns the strong filter, a bS of 0 included.
StatusCode qeviFilterDeblockingChroma422HorEdge_H264_16u_C1IR(const DeblockingParams16u* pParams) {
    if (incomplete(pParams)) return QEV_ERR_NULL_PTR;
    if ((simd::loadU32(pParams->pBs + 4) | simd::loadU64(pParams->pBs + 8)) != 0)
        return chromaAllEdges<Chroma::Hor422>(*pParams);
    return chromaHorEdge0<Chroma::Hor422>(*pParams);
}

}  // namespace impl

}  // namespace qev
