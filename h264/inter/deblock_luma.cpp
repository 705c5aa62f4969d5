// H.264 8-bit luma deblocking: the four vertical or horizontal edges of a
// macroblock, and eight lines of the left edge in an MBAFF frame.
//
// The kernels filter 16 lines of an edge at once, one line per byte lane,
// decisions and filters on bytes, and masks pick each lane's result. Each edge
// chooses once whether it takes the normal filter, the strong one or both.
// The vertical kernel transposes the macroblock and its four left columns into
// registers, so that every edge is filtered as rows; with the inner edges off,
// only the eight columns around edge 0.
#include "frame/common.h"
#include "h264/inter/deblock_filters.h"
#include "qevvc.h"

namespace qev {

namespace {

using namespace dbk;

// Per-lane parameters of 16 lines.
struct LumaLanes {
    __m128i bs;  // a line of bS 0 is left alone (not read when every line may take the strong filter)
    __m128i strong;  // 0xFF where the strong filter is selected
    __m128i tc0;
    __m128i alpha;  // alpha and beta as bytes; a threshold of 0 switches its lines off
    __m128i beta;
    __m128i betaM1;  // beta - 1 (see lessEq)
    uint32_t alphaValue;
};

// Lanes of one alpha and beta for every line.
inline void setThresholds(LumaLanes& ln, uint8_t alpha, uint8_t beta) {
    ln.alpha = _mm_set1_epi8(static_cast<int8_t>(alpha));
    ln.beta = _mm_set1_epi8(static_cast<int8_t>(beta));
    ln.betaM1 = _mm_subs_epu8(ln.beta, _mm_set1_epi8(1));
    ln.alphaValue = alpha;
}

// 0xFF where a line of v (p3..q3) is left alone: |p0 - q0| >= alpha, |p1 - p0|
// or |q1 - q0| >= beta, or (WithBs) its bS is 0; each test x < t made as
// t - x > 0 on saturated bytes.
template <bool WithBs>
__attribute__((always_inline)) inline __m128i lumaFail(const __m128i v[8], const LumaLanes& ln) {
    const __m128i sides = _mm_max_epu8(absDiff(v[2], v[3]), absDiff(v[5], v[4]));
    __m128i room = _mm_min_epu8(_mm_subs_epu8(ln.alpha, absDiff(v[3], v[4])), _mm_subs_epu8(ln.beta, sides));
    if (WithBs) room = _mm_min_epu8(room, ln.bs);
    return _mm_cmpeq_epi8(room, _mm_setzero_si128());
}

enum : int { kNoChange = 0, kInnerChanged = 1, kAllChanged = 2 };

// Results of the full strong filter (both sides) on bytes, exactly:
//   p0' = (p2 + 2 p1 + 2 p0 + 2 q0 + q1 + 4) >> 3, p1' = (p2 + p1 + p0 + q0 + 2) >> 2,
//   p2' = (2 p3 + 3 p2 + p1 + p0 + q0 + 4) >> 3, and the q side mirrored.
// A sum S of four samples gives (S + 2) >> 2 from the floors of its two pair
// averages; S & 3 comes from wrapping byte sums. With u = S >> 2 for
// S = p2 + p1 + p0 + q0 and w = T >> 2 for T = p1 + p0 + q0 + q1,
// p0' = (u + w + 1 + (S & 3) + (T & 3) >= 4) >> 1 and
// p2' = (((p3 + p2) >> 1) + u + 1 + ((p3 + p2) odd and S & 3 >= 2)) >> 1, both
// rounded averages whose second term cannot pass 255.
// Each side's results go into n (p2, p1, p0, q0, q1, q2) where its full mask
// is set, p side first, so that fewer values are live at once.
__attribute__((always_inline)) inline void strongFull(const __m128i v[8], __m128i fullP, __m128i fullQ, __m128i n[6]) {
    const __m128i p3 = v[0], p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6], q3 = v[7];
    const __m128i one = _mm_set1_epi8(1), three = _mm_set1_epi8(3);
    const __m128i oddPQ = _mm_and_si128(_mm_xor_si128(p0, q0), one), sumPQ = _mm_add_epi8(p0, q0);
    const __m128i halfPQ = _mm_sub_epi8(_mm_avg_epu8(p0, q0), oddPQ);
    // (a + b + p0 + q0 + 2) >> 2, and the sum's low two bits in low: the
    // rounded average of the two pair floors, plus one when both pairs are odd.
    const auto quarter = [&](__m128i a, __m128i b, __m128i& low) {
        const __m128i oddAB = _mm_and_si128(_mm_xor_si128(a, b), one);
        low = _mm_and_si128(_mm_add_epi8(_mm_add_epi8(a, b), sumPQ), three);
        return _mm_avg_epu8(_mm_sub_epi8(_mm_avg_epu8(a, b), oddAB), _mm_add_epi8(halfPQ, _mm_and_si128(oddAB, oddPQ)));
    };
    __m128i lowT;
    const __m128i roundT = quarter(p1, q1, lowT);
    // -1 where the low bits are 2 or 3: the rounded quarter is one above the floor.
    const __m128i w = _mm_add_epi8(roundT, _mm_cmpgt_epi8(lowT, one));
    // One side from its x3, x2, x1 (p or q): the new x0, x1, x2 blended into out0..out2 where full is set.
    const auto side = [&](__m128i x3, __m128i x2, __m128i x1, __m128i full, __m128i* out2, __m128i* out1,
                          __m128i* out0) {
        __m128i low;
        const __m128i r1 = quarter(x2, x1, low);
        const __m128i up = _mm_cmpgt_epi8(low, one);
        const __m128i u = _mm_add_epi8(r1, up);
        const __m128i r0 = _mm_avg_epu8(u, _mm_sub_epi8(w, _mm_cmpgt_epi8(_mm_add_epi8(low, lowT), three)));
        const __m128i odd = _mm_and_si128(_mm_xor_si128(x3, x2), one);
        const __m128i r2 =
            _mm_avg_epu8(_mm_sub_epi8(_mm_avg_epu8(x3, x2), odd), _mm_add_epi8(u, _mm_and_si128(up, odd)));
        *out0 = _mm_blendv_epi8(*out0, r0, full);
        *out1 = _mm_blendv_epi8(*out1, r1, full);
        *out2 = _mm_blendv_epi8(*out2, r2, full);
    };
    side(p3, p2, p1, fullP, &n[0], &n[1], &n[2]);
    side(q3, q2, q1, fullQ, &n[5], &n[4], &n[3]);
}

// Filters the lines of v[0..7] (p3, p2, p1, p0, q0, q1, q2, q3, one line per
// byte lane) that fail leaves on, and puts the results in v. Returns kNoChange
// when no line is on, kAllChanged when p2 or q2 may have changed. The normal
// filter runs on bytes. Without TestNone the normal or the strong filter alone
// runs without the test for no line on (horizontal edges: the test costs more
// than the row stores it saves).
template <Filters F, bool TestNone = true>
__attribute__((always_inline)) inline int filterLumaLines(__m128i v[8], const LumaLanes& ln, __m128i fail) {
    constexpr bool MayStrong = F != Filters::Normal, MayNormal = F != Filters::Strong;
    const __m128i p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6];
    if ((F == Filters::Mixed || TestNone) && _mm_movemask_epi8(fail) == 0xFFFF) return kNoChange;
    const __m128i apSmall = lessEq(absDiff(p2, p0), ln.betaM1);
    const __m128i aqSmall = lessEq(absDiff(q2, q0), ln.betaM1);
    const __m128i notNormal = F == Filters::Mixed ? _mm_or_si128(ln.strong, fail) : fail;

    // tc = tc0 + (ap < beta) + (aq < beta), saturated (|delta| stays below 160);
    // p1 (q1) moves by at most tc0 towards (p2 + ((p0 + q0 + 1) >> 1)) >> 1.
    __m128i np2 = p2, np1 = p1, np0 = p0, nq0 = q0, nq1 = q1, nq2 = q2;
    if (F == Filters::Normal || (MayNormal && _mm_movemask_epi8(notNormal) != 0xFFFF)) {
        const __m128i bump = _mm_sub_epi8(_mm_setzero_si128(), _mm_add_epi8(apSmall, aqSmall));
        const __m128i tc = _mm_andnot_si128(notNormal, _mm_adds_epu8(ln.tc0, bump));
        const __m128i tcP = _mm_and_si128(_mm_andnot_si128(notNormal, apSmall), ln.tc0);
        const __m128i tcQ = _mm_and_si128(_mm_andnot_si128(notNormal, aqSmall), ln.tc0);
        const __m128i avg = _mm_avg_epu8(p0, q0);
        np1 = clampAround(floorAvg(p2, avg), p1, tcP);
        nq1 = clampAround(floorAvg(q2, avg), q1, tcQ);
        normalDelta(p1, np0, nq0, q1, tc);
    }

    const __m128i strongLines = F == Filters::Strong ? _mm_setzero_si128() : _mm_andnot_si128(fail, ln.strong);
    const bool anyStrong = F == Filters::Strong || (MayStrong && _mm_movemask_epi8(strongLines) != 0);
    if (anyStrong) {
        // Without the full filter a side's p0 (q0) becomes (2 p1 + p0 + q1 + 2) >> 2.
        if (F == Filters::Strong) {
            np0 = _mm_blendv_epi8(avg2a(p1, p0, q1), p0, fail);
            nq0 = _mm_blendv_epi8(avg2a(q1, q0, p1), q0, fail);
        } else {
            np0 = _mm_blendv_epi8(np0, avg2a(p1, p0, q1), strongLines);
            nq0 = _mm_blendv_epi8(nq0, avg2a(q1, q0, p1), strongLines);
        }
        const __m128i small = lessEq(absDiff(p0, q0), _mm_set1_epi8(thresholdMinus1((ln.alphaValue >> 2) + 2)));
        const __m128i smallStrong = F == Filters::Strong ? small : _mm_and_si128(small, ln.strong);
        const __m128i fullP = _mm_andnot_si128(fail, _mm_and_si128(smallStrong, apSmall));
        const __m128i fullQ = _mm_andnot_si128(fail, _mm_and_si128(smallStrong, aqSmall));
        if (_mm_movemask_epi8(_mm_or_si128(fullP, fullQ)) != 0) {
            __m128i n[6] = {np2, np1, np0, nq0, nq1, nq2};
            strongFull(v, fullP, fullQ, n);
            np2 = n[0];
            np1 = n[1];
            np0 = n[2];
            nq0 = n[3];
            nq1 = n[4];
            nq2 = n[5];
        }
    }
    v[1] = np2;
    v[2] = np1;
    v[3] = np0;
    v[4] = nq0;
    v[5] = nq1;
    v[6] = nq2;
    return anyStrong ? kAllChanged : kInnerChanged;
}

// The same with the decision on the lanes' byte thresholds.
template <Filters F, bool TestNone = true>
__attribute__((always_inline)) inline int filterLumaLines(__m128i v[8], const LumaLanes& ln) {
    return filterLumaLines<F, TestNone>(v, ln, lumaFail<F != Filters::Strong>(v, ln));
}

// Which lines of edge 0 the strong filter may take: none, or those of a pair
// of segments that both have bS 4 (the vertical kernels).
enum class StrongGroups { None, Pairs };

inline __m128i strongLanes(__m128i bs, StrongGroups groups) {
    if (groups == StrongGroups::None) return _mm_setzero_si128();
    // Each segment's bS fills one 32-bit lane; pair segments 0, 1 and 2, 3.
    const __m128i is4 = _mm_cmpeq_epi8(bs, _mm_set1_epi8(4));
    return _mm_and_si128(is4, _mm_shuffle_epi32(is4, _MM_SHUFFLE(2, 3, 0, 1)));
}

// The lanes of one luma edge of the macroblock functions: line i takes the bS
// and tc0 of segment i / 4. False when no line of the edge can be filtered.
__attribute__((always_inline)) inline bool macroblockEdgeLanes(LumaLanes& ln, uint8_t alpha, uint8_t beta,
                                                               const uint8_t* bs4, const uint8_t* tc4,
                                                               StrongGroups groups) {
    const uint32_t bsWord = loadU32(bs4);
    if ((alpha == 0) | (beta == 0) | (bsWord == 0)) return false;
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    ln.bs = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(bsWord)), spread);
    ln.strong = strongLanes(ln.bs, groups);
    ln.tc0 = _mm_shuffle_epi8(load4(tc4), spread);
    setThresholds(ln, static_cast<uint8_t>(alpha), static_cast<uint8_t>(beta));
    return true;
}

// True when some bS of edges 1..3 is not 0.
inline bool innerEdgesOn(const uint8_t* pBs) { return (loadU32(pBs + 4) | loadU32(pBs + 8) | loadU32(pBs + 12)) != 0; }

// The filters vertical edge 0 may take, from its four bS bytes.
inline Filters edge0Filters(const uint8_t* bs) {
    const bool lo = loadU16(bs) == 0x0404, hi = loadU16(bs + 2) == 0x0404;
    return lo && hi ? Filters::Strong : (lo || hi ? Filters::Mixed : Filters::Normal);
}

__attribute__((always_inline)) inline int filterLumaLines(__m128i v[8], const LumaLanes& ln, Filters f) {
    switch (f) {
        case Filters::Normal:
            return filterLumaLines<Filters::Normal>(v, ln);
        case Filters::Strong:
            return filterLumaLines<Filters::Strong>(v, ln);
        default:
            return filterLumaLines<Filters::Mixed>(v, ln);
    }
}

// The lanes of edge e (0..3) of a macroblock call.
template <int E>
__attribute__((always_inline)) inline bool edgeLanes(LumaLanes& ln, const uint8_t* pAlpha, const uint8_t* pBeta,
                                                     const uint8_t* pThresholds, const uint8_t* pBs,
                                                     StrongGroups edge0Groups) {
    return macroblockEdgeLanes(ln, pAlpha[E == 0 ? 0 : 1], pBeta[E == 0 ? 0 : 1], pBs + 4 * E, pThresholds + 4 * E,
                               E == 0 ? edge0Groups : StrongGroups::None);
}

// Stores the filtered samples of one row whose low 8 bytes hold columns -4..3:
// p2..q2 (columns -3..2) when outer, else p1..q1 (columns -2..1).
inline void storeRowBytes1to6(uint8_t* row, __m128i r, bool outer) {
    if (outer) {
        store4(row - 3, _mm_srli_si128(r, 1));
        store2(row + 1, _mm_srli_si128(r, 5));
    } else {
        store4(row - 2, _mm_srli_si128(r, 2));
    }
}

// Edge 0 alone of the vertical kernel: columns -4..3 of the 16 rows in
// registers, one row per byte lane.
__attribute__((always_inline)) inline void verticalEdge0(uint8_t* pSrcDst, int32_t srcDstStep, const LumaLanes& ln,
                                                         Filters f) {
    // r[i] = [row 2i | row 2i + 1], 8 bytes from column -4; four transpose
    // steps (the first made by the loads) give column k - 4 of rows 0..15 in register k.
    __m128i r[8];
    loadRowPairsStep1<8>(r, pSrcDst, srcDstStep, -4);
    transposeRounds<8, 3>(r);
    const int changed = filterLumaLines(r, ln, f);
    if (changed == kNoChange) return;
    transposeRounds<8, 3>(r);
    const bool outer = changed == kAllChanged;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        uint8_t* row = rowAt(pSrcDst, srcDstStep, 2 * i);
        storeRowBytes1to6(row, r[i], outer);
        storeRowBytes1to6(rowAt(row, srcDstStep, 1), _mm_unpackhi_epi64(r[i], r[i]), outer);
    }
}

}  // namespace

namespace {

// All four edges: the macroblock and its four left columns transposed into
// registers, so that every edge is filtered as rows; out of line, so that the
// registers it needs are saved only when inner edges are on.
[[gnu::noinline]] StatusCode verticalEdges(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                           const uint8_t* pBeta, const uint8_t* pThresholds, const uint8_t* pBs) {
    LumaLanes lanes[4];
    const bool on[4] = {edgeLanes<0>(lanes[0], pAlpha, pBeta, pThresholds, pBs, StrongGroups::Pairs),
                        edgeLanes<1>(lanes[1], pAlpha, pBeta, pThresholds, pBs, StrongGroups::None),
                        edgeLanes<2>(lanes[2], pAlpha, pBeta, pThresholds, pBs, StrongGroups::None),
                        edgeLanes<3>(lanes[3], pAlpha, pBeta, pThresholds, pBs, StrongGroups::None)};

    // col[k] holds column k - 4 (k = 0..19) of rows 0..15, one row per byte lane.
    __m128i col[20];
#pragma GCC unroll 16
    for (int y = 0; y < 16; ++y) col[y] = load16(rowAt(pSrcDst, srcDstStep, y) - 4);
    transposeRounds<16, 4>(col);
    __m128i right[4];  // columns 12..15: four rows of 4 bytes per register, then transposed
    for (int k = 0; k < 4; ++k) {
        const uint8_t* r = rowAt(pSrcDst, srcDstStep, 4 * k) + 12;
        const __m128i r01 = _mm_unpacklo_epi32(load4(r), load4(rowAt(r, srcDstStep, 1)));
        const __m128i r23 = _mm_unpacklo_epi32(load4(rowAt(r, srcDstStep, 2)), load4(rowAt(r, srcDstStep, 3)));
        right[k] = _mm_unpacklo_epi64(r01, r23);
    }
    transposeRounds<4, 4>(right);
    for (int k = 0; k < 4; ++k) col[16 + k] = right[k];

    int changed = kNoChange;
    if (on[0]) changed |= filterLumaLines(&col[0], lanes[0], edge0Filters(pBs));
    for (int e = 1; e < 4; ++e)
        if (on[e]) changed |= filterLumaLines<Filters::Normal>(&col[4 * e], lanes[e]);
    if (changed == kNoChange) return QEV_OK;

    // Back to rows: columns -3..12 as one 16-byte store per row, column 13 byte by byte.
    __m128i rows[16];
    for (int k = 0; k < 16; ++k) rows[k] = col[k + 1];
    transposeRounds<16, 4>(rows);
    alignas(16) uint8_t col13[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(col13), col[17]);
    for (int y = 0; y < 16; ++y) {
        uint8_t* row = rowAt(pSrcDst, srcDstStep, y);
        store16(row - 3, rows[y]);
        row[13] = col13[y];
    }
    return QEV_OK;
}

}  // namespace

__attribute__((always_inline)) inline
StatusCode ownFilterDeblockingLuma_VerEdge_H264_8u(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                                   const uint8_t* pBeta, const uint8_t* pThresholds,
                                                   const uint8_t* pBs) {
    if (innerEdgesOn(pBs) && pAlpha[1] != 0 && pBeta[1] != 0)
        return verticalEdges(pSrcDst, srcDstStep, pAlpha, pBeta, pThresholds, pBs);
    LumaLanes ln;
    if (edgeLanes<0>(ln, pAlpha, pBeta, pThresholds, pBs, StrongGroups::Pairs))
        verticalEdge0(pSrcDst, srcDstStep, ln, edge0Filters(pBs));
    return QEV_OK;
}

namespace {

// One horizontal edge: rows -4..3 from q0Row as eight registers.
template <Filters F>
__attribute__((always_inline)) inline void horizontalEdge(uint8_t* q0Row, int32_t srcDstStep, const LumaLanes& ln) {
    __m128i v[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) v[k] = load16(rowAt(q0Row, srcDstStep, k - 4));
    const int changed = filterLumaLines<F, false>(v, ln);
    if (changed == kNoChange) return;
#pragma GCC unroll 4
    for (int k = 2; k < 6; ++k) store16(rowAt(q0Row, srcDstStep, k - 4), v[k]);
    if (changed == kAllChanged) {
        store16(rowAt(q0Row, srcDstStep, -3), v[1]);
        store16(rowAt(q0Row, srcDstStep, 2), v[6]);
    }
}

// Horizontal edge E with the normal filter; edge 0 takes the strong filter
// alone when its four bS are 4, and then needs only alpha and beta.
template <int E>
__attribute__((always_inline)) inline void horizontalEdge(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                                          const uint8_t* pBeta, const uint8_t* pThresholds,
                                                          const uint8_t* pBs) {
    uint8_t* q0Row = rowAt(pSrcDst, srcDstStep, 4 * E);
    LumaLanes ln;
    if (E == 0 && loadU32(pBs) == 0x04040404u) {
        ln.bs = ln.strong = ln.tc0 = _mm_setzero_si128();
        setThresholds(ln, pAlpha[0], pBeta[0]);
        horizontalEdge<Filters::Strong>(q0Row, srcDstStep, ln);
        return;
    }
    if (!edgeLanes<E>(ln, pAlpha, pBeta, pThresholds, pBs, StrongGroups::None)) return;
    horizontalEdge<Filters::Normal>(q0Row, srcDstStep, ln);
}

// All four edges, out of line, so that the registers they need are saved only when inner edges are on.
[[gnu::noinline]] StatusCode horizontalEdges(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                             const uint8_t* pBeta, const uint8_t* pThresholds, const uint8_t* pBs) {
    horizontalEdge<0>(pSrcDst, srcDstStep, pAlpha, pBeta, pThresholds, pBs);
    horizontalEdge<1>(pSrcDst, srcDstStep, pAlpha, pBeta, pThresholds, pBs);
    horizontalEdge<2>(pSrcDst, srcDstStep, pAlpha, pBeta, pThresholds, pBs);
    horizontalEdge<3>(pSrcDst, srcDstStep, pAlpha, pBeta, pThresholds, pBs);
    return QEV_OK;
}

}  // namespace

__attribute__((always_inline)) inline
StatusCode ownFilterDeblockingLuma_HorEdge_H264_8u(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                                   const uint8_t* pBeta, const uint8_t* pThresholds,
                                                   const uint8_t* pBs) {
    if (innerEdgesOn(pBs))
        return horizontalEdges(pSrcDst, srcDstStep, pAlpha, pBeta, pThresholds, pBs);
    horizontalEdge<0>(pSrcDst, srcDstStep, pAlpha, pBeta, pThresholds, pBs);
    return QEV_OK;
}

// Eight lines at column 0; line y takes pBs[y / 2] and pThresholds[y / 2], and
// a bS of 4 selects the strong filter for its own two lines.
__attribute__((always_inline)) inline
void ownFilterDeblockingLuma_VerEdge_MBAFF_H264_8u(uint8_t* pSrcDst, int32_t srcDstStep, uint32_t alpha, uint32_t beta,
                                                   const uint8_t* pThresholds, const uint8_t* pBs) {
    if (alpha == 0 || beta == 0) return;
    LumaLanes ln;
    // Lanes 8..15 are unused: the shuffle zeroes their bS.
    const __m128i spread = _mm_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, -1, -1, -1, -1, -1, -1, -1, -1);
    ln.bs = _mm_shuffle_epi8(load4(pBs), spread);
    ln.strong = _mm_cmpeq_epi8(ln.bs, _mm_set1_epi8(4));
    ln.tc0 = _mm_shuffle_epi8(load4(pThresholds), spread);
    ln.betaM1 = _mm_set1_epi8(thresholdMinus1(beta));
    ln.alphaValue = alpha;

    // r[i] = [row 2i | row 2i + 1], 8 bytes from column -4; three transpose
    // steps (the first made by the loads) give [column 2k | column 2k + 1] over rows 0..7.
    __m128i r[4];
    loadRowPairsStep1<4>(r, pSrcDst, srcDstStep, -4);
    transposeRounds<4, 2>(r);
    __m128i v[8];
    for (int k = 0; k < 4; ++k) {
        v[2 * k] = r[k];
        v[2 * k + 1] = _mm_unpackhi_epi64(r[k], r[k]);
    }
    // alpha and beta may pass 255: the decision on thresholds minus 1 (both are at least 1 here).
    const __m128i pass = decision(absDiff(v[3], v[4]), v[2], v[3], v[4], v[5], _mm_set1_epi8(thresholdMinus1(alpha)),
                                  ln.betaM1, _mm_cmpeq_epi8(ln.bs, _mm_setzero_si128()));
    const int changed = filterLumaLines<Filters::Mixed>(v, ln, _mm_cmpeq_epi8(pass, _mm_setzero_si128()));
    if (changed == kNoChange) return;
    for (int k = 0; k < 4; ++k) r[k] = _mm_unpacklo_epi64(v[2 * k], v[2 * k + 1]);
    transposeRounds<4, 3>(r);
    const bool outer = changed == kAllChanged;
    for (int i = 0; i < 4; ++i) {
        uint8_t* row = rowAt(pSrcDst, srcDstStep, 2 * i);
        storeRowBytes1to6(row, r[i], outer);
        storeRowBytes1to6(rowAt(row, srcDstStep, 1), _mm_unpackhi_epi64(r[i], r[i]), outer);
    }
}

namespace impl {

StatusCode qeviFilterDeblockingLuma_VerEdge_H264_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                                         const uint8_t* pBeta, const uint8_t* pThresholds,
                                                         const uint8_t* pBs) {
    if (anyNull(pSrcDst, pAlpha, pBeta, pThresholds, pBs)) return QEV_ERR_NULL_PTR;
    return ownFilterDeblockingLuma_VerEdge_H264_8u(pSrcDst, srcDstStep, pAlpha, pBeta, pThresholds, pBs);
}

StatusCode qeviFilterDeblockingLuma_HorEdge_H264_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                                         const uint8_t* pBeta, const uint8_t* pThresholds,
                                                         const uint8_t* pBs) {
    if (anyNull(pSrcDst, pAlpha, pBeta, pThresholds, pBs)) return QEV_ERR_NULL_PTR;
    return ownFilterDeblockingLuma_HorEdge_H264_8u(pSrcDst, srcDstStep, pAlpha, pBeta, pThresholds, pBs);
}

StatusCode qeviFilterDeblockingLuma_VerEdge_MBAFF_H264_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep, uint32_t alpha,
                                                               uint32_t beta, const uint8_t* pThresholds,
                                                               const uint8_t* pBs) {
    if (anyNull(pSrcDst, pThresholds, pBs)) return QEV_ERR_NULL_PTR;
    const uint32_t bsWord = loadU32(pBs);
    if (alpha == 0 || bsWord == 0) return QEV_OK;
    ownFilterDeblockingLuma_VerEdge_MBAFF_H264_8u(pSrcDst, srcDstStep, alpha, beta, pThresholds, pBs);
    return QEV_OK;
}

}  // namespace impl

}  // namespace qev
