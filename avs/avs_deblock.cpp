// AVS in-loop deblocking of a macroblock's luma edges and a chroma block's
// edge, in place.
//
// An edge is two segments of positions (8 each in luma, 4 in chroma), each
// with its strength: 0 leaves the segment alone; an edge whose two strengths
// are 2 takes the strong filter, every other non-zero strength the normal one.
// A position is filtered when |p0 - q0| < alpha, |p1 - p0| < beta and
// |q1 - q0| < beta. All positions of an edge are decided and filtered at once,
// one per byte lane: the decisions and the strong filter on bytes, the normal
// filter's corrections on 16-bit lanes, and masks pick each lane's result.
// Vertical edges are transposed into registers first. An edge in which no
// position passes is not written.
#include "frame/common.h"
#include "h264/inter/deblock_filters.h"
#include "qevvc/avs_inter.h"

namespace qev {
namespace {

using namespace dbk;

// The parameters of one edge, per byte lane.
struct EdgeLanes {
    __m128i active;   // 0xFF in the lanes of a segment whose strength is not 0
    __m128i alphaM1;  // alpha - 1, beta - 1 and (alpha >> 2) + 2 - 1, for lessEq
    __m128i betaM1;
    __m128i smallM1;
    __m128i tc;       // 16-bit lanes
    bool strong;
};

// The lanes of an edge whose segments hold `perSegment` (8 or 4) positions;
// false when no position of it can be filtered.
inline bool edgeLanes(EdgeLanes& e, int perSegment, uint32_t bs0, uint32_t bs1, uint32_t alpha, uint32_t beta,
                      uint32_t tc) {
    if ((bs0 | bs1) == 0 || alpha == 0 || beta == 0) return false;
    const int32_t on0 = bs0 != 0 ? -1 : 0, on1 = bs1 != 0 ? -1 : 0;
    e.active = perSegment == 8 ? _mm_setr_epi32(on0, on0, on1, on1) : _mm_setr_epi32(on0, on1, 0, 0);
    e.alphaM1 = _mm_set1_epi8(thresholdMinus1(alpha));
    e.betaM1 = _mm_set1_epi8(thresholdMinus1(beta));
    e.smallM1 = _mm_set1_epi8(thresholdMinus1((alpha >> 2) + 2));
    e.tc = _mm_set1_epi16(static_cast<int16_t>(tc));
    e.strong = bs0 == 2 && bs1 == 2;
    return true;
}

template <bool Hi>
inline __m128i interleave(__m128i a, __m128i b) {
    return Hi ? _mm_unpackhi_epi8(a, b) : _mm_unpacklo_epi8(a, b);
}

constexpr int16_t tapPair(int first, int second) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(first) |
                                                      (static_cast<uint8_t>(second) << 8)));
}

// clip3(-tc, tc, (3 (a - b) + (c - d) + 4) >> 3) for eight byte lanes.
template <bool Hi>
inline __m128i correction(__m128i a, __m128i b, __m128i c, __m128i d, __m128i tc) {
    const __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(interleave<Hi>(a, b), _mm_set1_epi16(tapPair(3, -3))),
                                      _mm_maddubs_epi16(interleave<Hi>(c, d), _mm_set1_epi16(tapPair(1, -1))));
    const __m128i rounded = _mm_mulhrs_epi16(sum, _mm_set1_epi16(4096));  // (sum + 4) >> 3
    return _mm_min_epi16(_mm_max_epi16(rounded, _mm_sub_epi16(_mm_setzero_si128(), tc)), tc);
}

template <bool Hi>
inline __m128i widen(__m128i x) {
    return interleave<Hi>(x, _mm_setzero_si128());
}

// The normal filter's p0 + delta and q0 - delta, clamped to 0..255, in bytes.
// Wide covers 16 lanes, else the low 8.
template <bool Wide>
inline void normalInner(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i tc, __m128i& newP0, __m128i& newQ0) {
    const __m128i dLo = correction<false>(q0, p0, p1, q1, tc);
    const __m128i pLo = _mm_add_epi16(widen<false>(p0), dLo), qLo = _mm_sub_epi16(widen<false>(q0), dLo);
    if constexpr (Wide) {
        const __m128i dHi = correction<true>(q0, p0, p1, q1, tc);
        newP0 = _mm_packus_epi16(pLo, _mm_add_epi16(widen<true>(p0), dHi));
        newQ0 = _mm_packus_epi16(qLo, _mm_sub_epi16(widen<true>(q0), dHi));
    } else {
        newP0 = _mm_packus_epi16(pLo, pLo);
        newQ0 = _mm_packus_epi16(qLo, qLo);
    }
}

// side + sign * correction(a, b, c, d), clamped to 0..255, for 16 lanes.
template <bool Subtract>
inline __m128i corrected(__m128i side, __m128i a, __m128i b, __m128i c, __m128i d, __m128i tc) {
    auto apply = [&](auto hi) {
        constexpr bool kHi = decltype(hi)::value;
        const __m128i delta = correction<kHi>(a, b, c, d, tc);
        return Subtract ? _mm_sub_epi16(widen<kHi>(side), delta) : _mm_add_epi16(widen<kHi>(side), delta);
    };
    return _mm_packus_epi16(apply(std::false_type{}), apply(std::true_type{}));
}

// Decides and filters the positions of one edge; v holds p2, p1, p0, q0, q1,
// q2, one position per byte lane (16 for luma, the low 8 for chroma), and gets
// the results. Chroma changes only p0 and q0. False when no position passes.
template <bool Luma>
__attribute__((always_inline)) inline bool filterEdge(__m128i v[6], const EdgeLanes& e) {
    const __m128i p2 = v[0], p1 = v[1], p0 = v[2], q0 = v[3], q1 = v[4], q2 = v[5];
    const __m128i adPQ = absDiff(p0, q0);
    __m128i on = _mm_and_si128(e.active, lessEq(adPQ, e.alphaM1));
    on = _mm_and_si128(on, _mm_and_si128(lessEq(absDiff(p1, p0), e.betaM1), lessEq(absDiff(q1, q0), e.betaM1)));
    if (_mm_movemask_epi8(on) == 0) return false;
    if (e.strong) {
        // From the unfiltered samples; (2 p1 + p0 + q0 + 2) >> 2 is p0's value
        // without the full filter and p1's value with it.
        const __m128i small = _mm_and_si128(on, lessEq(adPQ, e.smallM1));
        const __m128i fullP = _mm_and_si128(small, lessEq(absDiff(p2, p0), e.betaM1));
        const __m128i fullQ = _mm_and_si128(small, lessEq(absDiff(q2, q0), e.betaM1));
        const __m128i pOuter = avg2a(p1, p0, q0), qOuter = avg2a(q1, q0, p0);
        v[2] = simd::blendv(simd::blendv(p0, pOuter, on), simd::avg3_8u(p1, p0, q0), fullP);
        v[3] = simd::blendv(simd::blendv(q0, qOuter, on), simd::avg3_8u(q1, q0, p0), fullQ);
        if constexpr (Luma) {
            v[1] = simd::blendv(p1, pOuter, fullP);
            v[4] = simd::blendv(q1, qOuter, fullQ);
        }
        return true;
    }
    __m128i newP0, newQ0;
    normalInner<Luma>(p1, p0, q0, q1, e.tc, newP0, newQ0);
    v[2] = simd::blendv(p0, newP0, on);
    v[3] = simd::blendv(q0, newQ0, on);
    if constexpr (Luma) {
        // p1 and q1 from the new p0 and q0.
        const __m128i ap = lessEq(absDiff(p2, p0), e.betaM1), aq = lessEq(absDiff(q2, q0), e.betaM1);
        const __m128i newP1 = corrected<false>(p1, newP0, p1, p2, newQ0, e.tc);  // 3 (P0 - p1) + (p2 - Q0)
        const __m128i newQ1 = corrected<true>(q1, q1, newQ0, newP0, q2, e.tc);   // 3 (q1 - Q0) + (P0 - q2)
        v[1] = simd::blendv(p1, newP1, _mm_and_si128(on, ap));
        v[4] = simd::blendv(q1, newQ1, _mm_and_si128(on, aq));
    }
    return true;
}

template <int I>
inline uint32_t lane32(__m128i v) {
    return static_cast<uint32_t>(_mm_extract_epi32(v, I));
}

// Writes four columns of 16 rows, c[k] holding column k with one row per byte
// lane, from the sample at `first` (row 0, leftmost column).
inline void storeColumns4(uint8_t* first, int32_t step, const __m128i c[4]) {
    const __m128i a = _mm_unpacklo_epi8(c[0], c[1]), b = _mm_unpackhi_epi8(c[0], c[1]);
    const __m128i d = _mm_unpacklo_epi8(c[2], c[3]), f = _mm_unpackhi_epi8(c[2], c[3]);
    const __m128i rows[4] = {_mm_unpacklo_epi16(a, d), _mm_unpackhi_epi16(a, d), _mm_unpacklo_epi16(b, f),
                             _mm_unpackhi_epi16(b, f)};
    for (int g = 0; g < 4; ++g) {
        uint8_t* r = rowAt(first, step, 4 * g);
        storeU32(r, lane32<0>(rows[g]));
        storeU32(rowAt(r, step, 1), lane32<1>(rows[g]));
        storeU32(rowAt(r, step, 2), lane32<2>(rows[g]));
        storeU32(rowAt(r, step, 3), lane32<3>(rows[g]));
    }
}

// Writes two columns of 8 rows from pairs, row y in 16-bit lane y of pairs,
// from the sample at `first` (row 0, left column).
inline void storeColumns2x8(uint8_t* first, int32_t step, __m128i pairs) {
    const uint64_t lo = static_cast<uint64_t>(_mm_cvtsi128_si64(pairs));
    const uint64_t hi = static_cast<uint64_t>(_mm_extract_epi64(pairs, 1));
#pragma GCC unroll 4
    for (int y = 0; y < 4; ++y) {
        storeU16(rowAt(first, step, y), static_cast<uint16_t>(lo >> (16 * y)));
        storeU16(rowAt(first, step, y + 4), static_cast<uint16_t>(hi >> (16 * y)));
    }
}

// Columns -2..1 of the four rows from `q0Row` (the column right of the edge),
// as [column -2 | -1 | 0 | 1] with the four rows in each 32-bit lane.
inline __m128i gatherColumns4x4(const uint8_t* q0Row, int32_t step) {
    const uint8_t* row = q0Row - 2;
    const __m128i a = _mm_unpacklo_epi32(load4(row), load4(rowAt(row, step, 1)));
    const __m128i b = _mm_unpacklo_epi32(load4(rowAt(row, step, 2)), load4(rowAt(row, step, 3)));
    const __m128i byColumn = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm_shuffle_epi8(_mm_unpacklo_epi64(a, b), byColumn);
}

// The record's six fields, and whether any of its pointers is null.
inline bool copyRecord(const DeblockingParams* rec, DeblockingParams& d) {
    if (rec == nullptr) return false;
    d = *rec;
    return d.pSrcDst != nullptr && d.pAlpha != nullptr && d.pBeta != nullptr && d.pThresholds != nullptr &&
           d.pBs != nullptr;
}

// The two luma edges of a macroblock, across rows (Hor) or columns. Edge e's
// segments take pBs[2e] and pBs[2e + 1] across rows, pBs[e] and pBs[e + 2]
// across columns.
template <bool Hor>
StatusCode filterLuma(const DeblockingParams* rec) {
    DeblockingParams d;
    if (!copyRecord(rec, d)) return QEV_ERR_NULL_PTR;
    EdgeLanes lanes[2];
    bool on[2];
    for (int e = 0; e < 2; ++e)
        on[e] = edgeLanes(lanes[e], 8, d.pBs[Hor ? 2 * e : e], d.pBs[Hor ? 2 * e + 1 : e + 2], d.pAlpha[e], d.pBeta[e],
                          d.pThresholds[e]);
    const int32_t step = d.srcDstStep;
    if constexpr (Hor) {
        for (int e = 0; e < 2; ++e) {
            if (!on[e]) continue;
            uint8_t* q0Row = rowAt(d.pSrcDst, step, 8 * e);
            __m128i v[6];
            for (int k = 0; k < 6; ++k) v[k] = load16(rowAt(q0Row, step, k - 3));
            if (!filterEdge<true>(v, lanes[e])) continue;
            for (int k = 1; k < 5; ++k) store16(rowAt(q0Row, step, k - 3), v[k]);
        }
    } else {
        if (!on[0] && !on[1]) return QEV_OK;
        // col[k] holds column k - 3 of rows 0..15: p2..q2 of edge 0 in
        // col[0..5], of edge 1 in col[8..13].
        __m128i col[16];
#pragma GCC unroll 16
        for (int y = 0; y < 16; ++y) col[y] = load16(rowAt(d.pSrcDst, step, y) - 3);
        transposeRounds<16, 4>(col);
        for (int e = 0; e < 2; ++e)
            if (on[e] && filterEdge<true>(&col[8 * e], lanes[e])) storeColumns4(d.pSrcDst + 8 * e - 2, step, &col[8 * e + 1]);
    }
    return QEV_OK;
}

// The edge of a chroma block across rows (Hor: pBs[0] and pBs[1]) or columns
// (pBs[0] and pBs[2]).
template <bool Hor>
StatusCode filterChroma(const DeblockingParams* rec) {
    DeblockingParams d;
    if (!copyRecord(rec, d)) return QEV_ERR_NULL_PTR;
    EdgeLanes lanes;
    if (!edgeLanes(lanes, 4, d.pBs[0], d.pBs[Hor ? 1 : 2], d.pAlpha[0], d.pBeta[0], d.pThresholds[0])) return QEV_OK;
    const int32_t step = d.srcDstStep;
    if constexpr (Hor) {
        uint8_t* const q0Row = d.pSrcDst;
        // p2 and q2 only for the strong filter.
        __m128i v[6];
        v[0] = lanes.strong ? load8(rowAt(q0Row, step, -3)) : _mm_setzero_si128();
        for (int k = 1; k < 5; ++k) v[k] = load8(rowAt(q0Row, step, k - 3));
        v[5] = lanes.strong ? load8(rowAt(q0Row, step, 2)) : _mm_setzero_si128();
        if (!filterEdge<false>(v, lanes)) return QEV_OK;
        store8(rowAt(q0Row, step, -1), v[2]);
        store8(q0Row, v[3]);
    } else if (!lanes.strong) {
        // p1..q1 only: [p1 | p0] and [q0 | q1] over rows 0..7.
        const __m128i top = gatherColumns4x4(d.pSrcDst, step), bottom = gatherColumns4x4(rowAt(d.pSrcDst, step, 4), step);
        const __m128i p = _mm_unpacklo_epi32(top, bottom), q = _mm_unpackhi_epi32(top, bottom);
        __m128i v[6] = {_mm_setzero_si128(), p, _mm_srli_si128(p, 8), q, _mm_srli_si128(q, 8), _mm_setzero_si128()};
        if (!filterEdge<false>(v, lanes)) return QEV_OK;
        storeColumns2x8(d.pSrcDst - 1, step, _mm_unpacklo_epi8(v[2], v[3]));
    } else {
        // r[i] = [row 2i | row 2i + 1] from column -3; three transpose steps
        // give [column 2k - 3 | column 2k - 2] over rows 0..7.
        __m128i r[4];
        for (int i = 0; i < 4; ++i) {
            const uint8_t* row = rowAt(d.pSrcDst, step, 2 * i);
            r[i] = _mm_unpacklo_epi64(load8(row - 3), load8(rowAt(row, step, 1) - 3));
        }
        transposeRounds<4, 3>(r);
        __m128i v[6] = {r[0], _mm_srli_si128(r[0], 8), r[1], _mm_srli_si128(r[1], 8), r[2], _mm_srli_si128(r[2], 8)};
        if (!filterEdge<false>(v, lanes)) return QEV_OK;
        storeColumns2x8(d.pSrcDst - 1, step, _mm_unpacklo_epi8(v[2], v[3]));
    }
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviFilterDeblockingLuma_HorEdge_AVS_8u_C1IR(const DeblockingParams* pDeblockInfo) {
    return filterLuma<true>(pDeblockInfo);
}

StatusCode qeviFilterDeblockingLuma_VerEdge_AVS_8u_C1IR(const DeblockingParams* pDeblockInfo) {
    return filterLuma<false>(pDeblockInfo);
}

StatusCode qeviFilterDeblockingChroma_HorEdge_AVS_8u_C1IR(const DeblockingParams* pDeblockInfo) {
    return filterChroma<true>(pDeblockInfo);
}

StatusCode qeviFilterDeblockingChroma_VerEdge_AVS_8u_C1IR(const DeblockingParams* pDeblockInfo) {
    return filterChroma<false>(pDeblockInfo);
}

}  // namespace impl
}  // namespace qev
