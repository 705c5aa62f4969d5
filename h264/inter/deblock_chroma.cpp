// H.264 8-bit chroma deblocking: planar and interleaved 4:2:0 blocks, the left
// edge in an MBAFF frame, and planar 4:2:2 blocks.
//
// The 4:2:0 kernels filter up to 16 lines at once on bytes, one line per byte
// lane (both edges of a planar block together, since the chroma filters read
// p1..q1 and change only p0 and q0, so edges four samples apart never meet;
// edge 0 alone when edge 1 is off; one edge with its U and V lines for the
// interleaved forms). The 4:2:2 forms and the MBAFF lines of differing bS are
// filtered line by line.
#include "frame/common.h"
#include "h264/inter/deblock_filters.h"
#include "h264/recon/recon_tables.h"
#include "qevvc.h"

namespace qev {

namespace {

using namespace dbk;

// 0xFF where a line is left alone: |p0 - q0| >= alpha, |p1 - p0| or
// |q1 - q0| >= beta, or (WithBs) its bS is 0. v[0..3] hold p1, p0, q0, q1;
// alpha and beta are per-lane bytes, and a test x < t is made as t - x > 0 on
// saturated bytes, so that a threshold of 0 switches its line off.
template <bool WithBs>
__attribute__((always_inline)) inline __m128i chromaFail(const __m128i v[4], __m128i alpha, __m128i beta,
                                                         __m128i bs) {
    const __m128i sides = _mm_max_epu8(absDiff(v[0], v[1]), absDiff(v[3], v[2]));
    __m128i room = _mm_min_epu8(_mm_subs_epu8(alpha, absDiff(v[1], v[2])), _mm_subs_epu8(beta, sides));
    if (WithBs) room = _mm_min_epu8(room, bs);
    return _mm_cmpeq_epi8(room, _mm_setzero_si128());
}

// True when each of the first Lanes lanes of m is set.
template <int Lanes>
inline bool allSet(__m128i m) {
    const int bits = _mm_movemask_epi8(m);
    return Lanes == 16 ? bits == 0xFFFF : (bits & 0xFF) == 0xFF;
}

// Filters the lines of v[0..3] (p1, p0, q0, q1) that fail leaves on; only p0
// and q0 change. F Normal: the normal filter with tc = tc0 + 1; F Strong: the
// strong filter; F Mixed: the strong filter where strong is set, the normal
// one elsewhere. False when none of the first Lanes lines is on; the normal
// or strong filter alone skips that test unless TestNone (it pays where it
// saves the stores of a vertical edge, not the two row stores of a horizontal one).
template <Filters F, int Lanes = 16, bool TestNone = true>
__attribute__((always_inline)) inline bool filterChromaLines(__m128i v[4], __m128i fail, __m128i tc0, __m128i strong) {
    if ((F == Filters::Mixed || TestNone) && allSet<Lanes>(fail)) return false;
    const __m128i p1 = v[0], p0 = v[1], q0 = v[2], q1 = v[3];
    __m128i np0 = p0, nq0 = q0;
    if (F == Filters::Strong) {
        np0 = _mm_blendv_epi8(avg2a(p1, p0, q1), p0, fail);
        nq0 = _mm_blendv_epi8(avg2a(q1, q0, p1), q0, fail);
    } else {
        // tc saturated (|delta| stays below 160); 0 where the normal filter does not apply.
        const __m128i notNormal = F == Filters::Normal ? fail : _mm_or_si128(fail, strong);
        if (F == Filters::Normal || !allSet<Lanes>(notNormal))
            normalDelta(p1, np0, nq0, q1, _mm_andnot_si128(notNormal, _mm_adds_epu8(tc0, _mm_set1_epi8(1))));
        if (F == Filters::Mixed) {
            const __m128i strongLines = _mm_andnot_si128(fail, strong);
            if (_mm_movemask_epi8(strongLines) != 0) {
                np0 = _mm_blendv_epi8(np0, avg2a(p1, p0, q1), strongLines);
                nq0 = _mm_blendv_epi8(nq0, avg2a(q1, q0, p1), strongLines);
            }
        }
    }
    v[1] = np0;
    v[2] = nq0;
    return true;
}

inline bool allFour(uint32_t bsWord) { return bsWord == 0x04040404u; }
inline __m128i maskIf(bool b) { return b ? ones() : _mm_setzero_si128(); }
inline __m128i splat(uint8_t b) { return _mm_set1_epi8(static_cast<int8_t>(b)); }

// The eight 16-bit words of v to eight rows from p (row y takes word y).
template <int Y = 0>
__attribute__((always_inline)) inline void store2Rows8(uint8_t* p, int32_t step, __m128i v) {
    storeU16(rowAt(p, step, Y), static_cast<uint16_t>(_mm_extract_epi16(v, Y)));
    if constexpr (Y < 7) store2Rows8<Y + 1>(p, step, v);
}

// The four 32-bit words of v to four rows from p.
inline void store4Rows4(uint8_t* p, int32_t step, __m128i v) {
    storeU32(p, static_cast<uint32_t>(_mm_cvtsi128_si32(v)));
    storeU32(rowAt(p, step, 1), static_cast<uint32_t>(_mm_extract_epi32(v, 1)));
    storeU32(rowAt(p, step, 2), static_cast<uint32_t>(_mm_extract_epi32(v, 2)));
    storeU32(rowAt(p, step, 3), static_cast<uint32_t>(_mm_extract_epi32(v, 3)));
}

// ---------------------------------------------------------------- planar 4:2:0

// Line i of edge e takes pair i / 2 of the edge: bS = pBs[8e + i / 2], tc0 = pThresholds[4e + i / 2].
inline __m128i pairSpread() { return _mm_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7); }

// Edge 0 alone (edge 1's bS all 0) over lines in lanes 0..7 of v: the strong
// filter when its four bS are 4 (no tc0 read), else the normal filter. False
// when no line changes.
template <bool Rows>
__attribute__((always_inline)) inline bool planarEdge0(__m128i v[4], uint32_t bs0, const uint8_t* pAlpha,
                                                       const uint8_t* pBeta, const uint8_t* pThresholds) {
    const __m128i alpha = splat(pAlpha[0]), beta = splat(pBeta[0]);
    if (allFour(bs0))
        return filterChromaLines<Filters::Strong, 8, !Rows>(
            v, chromaFail<false>(v, alpha, beta, _mm_setzero_si128()), _mm_setzero_si128(), _mm_setzero_si128());
    const __m128i bs = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(bs0)), pairSpread());
    return filterChromaLines<Filters::Normal, 8, !Rows>(v, chromaFail<true>(v, alpha, beta, bs),
                                                 _mm_shuffle_epi8(load4(pThresholds), pairSpread()),
                                                 _mm_setzero_si128());
}

// Both edges: lanes 0..7 are the lines of edge 0, lanes 8..15 those of edge 1;
// edge 0 takes the strong filter when its four bS are 4, edge 1 never does.
template <bool Rows>
__attribute__((always_inline)) inline bool planarEdges(__m128i v[4], uint32_t bs0, uint32_t bs1,
                                                       const uint8_t* pAlpha, const uint8_t* pBeta,
                                                       const uint8_t* pThresholds) {
    const __m128i split = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    const __m128i alpha = _mm_shuffle_epi8(load2(pAlpha), split), beta = _mm_shuffle_epi8(load2(pBeta), split);
    const __m128i bs = _mm_shuffle_epi8(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(bs0)), _mm_cvtsi32_si128(static_cast<int32_t>(bs1))),
        pairSpread());
    const __m128i fail = chromaFail<true>(v, alpha, beta, bs);
    const __m128i tc0 = _mm_shuffle_epi8(load8(pThresholds), pairSpread());
    if (allFour(bs0))
        return filterChromaLines<Filters::Mixed>(v, fail, tc0, _mm_unpacklo_epi64(ones(), _mm_setzero_si128()));
    return filterChromaLines<Filters::Normal, 16, !Rows>(v, fail, tc0, _mm_setzero_si128());
}

// Both edges of a planar block (edge 1's bS not all 0), kept out of line so
// that the registers they need are saved only when they run.
[[gnu::noinline]] StatusCode planarVerEdges(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                            const uint8_t* pBeta, const uint8_t* pThresholds, const uint8_t* pBs) {
    const uint32_t bs0 = loadU32(pBs), bs1 = loadU32(pBs + 8);
    // r[i] = [row 2i | row 2i + 1], columns -2..5; three transpose steps (the first
    // made by the loads) give [column 2k | column 2k + 1] (k = 0..3) over rows 0..7.
    __m128i r[4];
    loadRowPairsStep1<4>(r, pSrcDst, srcDstStep, -2);
    transposeRounds<4, 2>(r);
    // Edge 0 is columns -2..1, edge 1 columns 2..5.
    __m128i v[4] = {_mm_unpacklo_epi64(r[0], r[2]), _mm_unpackhi_epi64(r[0], r[2]), _mm_unpacklo_epi64(r[1], r[3]),
                    _mm_unpackhi_epi64(r[1], r[3])};
    if (!planarEdges<false>(v, bs0, bs1, pAlpha, pBeta, pThresholds)) return QEV_OK;
    // Per row, p0 q0 of edge 0 are columns -1, 0 and of edge 1 columns 3, 4.
    store2Rows8(pSrcDst - 1, srcDstStep, _mm_unpacklo_epi8(v[1], v[2]));
    store2Rows8(pSrcDst + 3, srcDstStep, _mm_unpackhi_epi8(v[1], v[2]));
    return QEV_OK;
}

[[gnu::noinline]] StatusCode planarHorEdges(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                            const uint8_t* pBeta, const uint8_t* pThresholds, const uint8_t* pBs) {
    const uint32_t bs0 = loadU32(pBs), bs1 = loadU32(pBs + 8);
    // Row k of the line (p1, p0, q0, q1) of edge e is picture row 4e + k - 2.
    __m128i v[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        v[k] = _mm_unpacklo_epi64(load8(rowAt(pSrcDst, srcDstStep, k - 2)), load8(rowAt(pSrcDst, srcDstStep, k + 2)));
    if (!planarEdges<true>(v, bs0, bs1, pAlpha, pBeta, pThresholds)) return QEV_OK;
    store8(rowAt(pSrcDst, srcDstStep, -1), v[1]);
    store8(pSrcDst, v[2]);
    store8(rowAt(pSrcDst, srcDstStep, 3), _mm_unpackhi_epi64(v[1], v[1]));
    store8(rowAt(pSrcDst, srcDstStep, 4), _mm_unpackhi_epi64(v[2], v[2]));
    return QEV_OK;
}

}  // namespace

__attribute__((always_inline)) inline
StatusCode ownFilterDeblockingChroma_VerEdge_H264_8u_C1(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                                        const uint8_t* pBeta, const uint8_t* pThresholds,
                                                        const uint8_t* pBs) {
    const uint32_t bs0 = loadU32(pBs), bs1 = loadU32(pBs + 8);
    if (bs1 != 0) return planarVerEdges(pSrcDst, srcDstStep, pAlpha, pBeta, pThresholds, pBs);
    if (bs0 == 0) [[unlikely]]
        return QEV_OK;
    // Edge 0 alone: a[k] (b[k]) holds columns -2..1 of rows 4k..4k + 3 (4k + 4..4k + 7)
    // as four 32-bit words; a byte shuffle and one interleave give columns over rows.
    const __m128i byColumn = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __m128i half[2];
#pragma GCC unroll 2
    for (int k = 0; k < 2; ++k) {
        const uint8_t* row = rowAt(pSrcDst, srcDstStep, 4 * k) - 2;
        const __m128i r01 = _mm_unpacklo_epi32(load4(row), load4(rowAt(row, srcDstStep, 1)));
        const __m128i r23 = _mm_unpacklo_epi32(load4(rowAt(row, srcDstStep, 2)), load4(rowAt(row, srcDstStep, 3)));
        half[k] = _mm_shuffle_epi8(_mm_unpacklo_epi64(r01, r23), byColumn);
    }
    const __m128i c01 = _mm_unpacklo_epi32(half[0], half[1]), c23 = _mm_unpackhi_epi32(half[0], half[1]);
    __m128i v[4] = {c01, _mm_unpackhi_epi64(c01, c01), c23, _mm_unpackhi_epi64(c23, c23)};
    if (!planarEdge0<false>(v, bs0, pAlpha, pBeta, pThresholds)) return QEV_OK;
    store2Rows8(pSrcDst - 1, srcDstStep, _mm_unpacklo_epi8(v[1], v[2]));
    return QEV_OK;
}

__attribute__((always_inline)) inline
StatusCode ownFilterDeblockingChroma_HorEdge_H264_8u_C1(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                                        const uint8_t* pBeta, const uint8_t* pThresholds,
                                                        const uint8_t* pBs) {
    const uint32_t bs0 = loadU32(pBs), bs1 = loadU32(pBs + 8);
    if (bs1 != 0) return planarHorEdges(pSrcDst, srcDstStep, pAlpha, pBeta, pThresholds, pBs);
    if (bs0 == 0) [[unlikely]]
        return QEV_OK;
    // Edge 0 alone: rows -2..1 in the low eight lanes.
    __m128i v[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) v[k] = load8(rowAt(pSrcDst, srcDstStep, k - 2));
    if (!planarEdge0<true>(v, bs0, pAlpha, pBeta, pThresholds)) return QEV_OK;
    store8(rowAt(pSrcDst, srcDstStep, -1), v[1]);
    store8(pSrcDst, v[2]);
    return QEV_OK;
}

namespace {

// ---------------------------------------------------------------- interleaved 4:2:0

// The parameters of one interleaved call: U and V each have their own alpha
// and beta per edge and their own tc0 array, unless Shared (then both take
// those of U); both share pBs.
template <bool Shared>
struct InterleavedParams {
    const uint8_t* alpha;  // U at [e], V at [2 + e]
    const uint8_t* beta;
    const uint8_t* tc;  // U at [4e..4e + 3], V at [8 + 4e..]
    const uint8_t* pBs;
    static constexpr int kV = Shared ? 0 : 2;
    static constexpr int kTcV = Shared ? 0 : 8;
};

// Two bytes alternating over the lanes (U, V, U, V, ...); one broadcast when U and V share them.
template <bool Shared>
inline __m128i uvBytes(uint8_t u, uint8_t v) {
    return Shared ? splat(u) : _mm_unpacklo_epi8(splat(u), splat(v));
}

// The four tc0 bytes of edge e of U (bytes 0..3) and of V (bytes 4..7).
// When U and V share them, the V bytes are not loaded and the shuffles that
// spread them read the U bytes instead (index & 3).
template <bool Shared>
inline __m128i tcPairs(const InterleavedParams<Shared>& p, int e) {
    const __m128i u = load4(p.tc + 4 * e);
    return Shared ? u : _mm_unpacklo_epi32(u, load4(p.tc + p.kTcV + 4 * e));
}
template <bool Shared>
inline __m128i spreadTc(__m128i tc, __m128i pattern) {
    return _mm_shuffle_epi8(tc, Shared ? _mm_and_si128(pattern, _mm_set1_epi8(3)) : pattern);
}

// Filters the lines of edge e in v[0..3] (p1, p0, q0, q1), U and V lines in
// alternate lanes, four lanes per bS: lane 4j + 2i + c is component c of the
// lines of segment j. Edge 0 takes the strong filter throughout when its four
// bS are 4; a horizontal edge 0 also takes it on columns 0..3 when pBs[0] and
// pBs[1] are 4, on columns 4..7 when pBs[2] and pBs[3] are; edge 1 never does.
template <bool Ver, bool Shared>
__attribute__((always_inline)) inline bool interleavedLines(__m128i v[4], const InterleavedParams<Shared>& p, int e,
                                                            uint32_t bsWord) {
    const __m128i alpha = uvBytes<Shared>(p.alpha[e], p.alpha[p.kV + e]);
    const __m128i beta = uvBytes<Shared>(p.beta[e], p.beta[p.kV + e]);
    if (e == 0 && allFour(bsWord))
        return filterChromaLines<Filters::Strong, 16, Ver>(
            v, chromaFail<false>(v, alpha, beta, _mm_setzero_si128()), _mm_setzero_si128(), _mm_setzero_si128());
    const __m128i quads = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    const __m128i bs = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(bsWord)), quads);
    const __m128i fail = chromaFail<true>(v, alpha, beta, bs);
    const __m128i tc0 = spreadTc<Shared>(tcPairs(p, e), _mm_setr_epi8(0, 4, 0, 4, 1, 5, 1, 5, 2, 6, 2, 6, 3, 7, 3, 7));
    // Every bS below 4 (one test) leaves only the normal filter.
    if (!Ver && e == 0 && (bsWord & 0xFCFCFCFCu) != 0) [[unlikely]] {
        const bool lo = (bsWord & 0xFFFFu) == 0x0404u, hi = (bsWord >> 16) == 0x0404u;
        if (lo || hi)
            return filterChromaLines<Filters::Mixed>(v, fail, tc0, _mm_unpacklo_epi64(maskIf(lo), maskIf(hi)));
    }
    return filterChromaLines<Filters::Normal, 16, Ver>(v, fail, tc0, _mm_setzero_si128());
}

// One vertical edge: rows 0..7, bytes -4..3 from pSrcDst. Each row holds the
// (U, V) pairs of p1, p0, q0, q1 as four 16-bit words; a transpose of words
// gives register k = pair k of rows 0..7.
template <bool Shared>
__attribute__((always_inline)) inline void interleavedVerEdge(uint8_t* pSrcDst, int32_t srcDstStep,
                                                              const InterleavedParams<Shared>& p, int e,
                                                              uint32_t bsWord) {
    __m128i w[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        const uint8_t* row = rowAt(pSrcDst, srcDstStep, 2 * j) - 4;
        w[j] = _mm_unpacklo_epi16(load8(row), load8(rowAt(row, srcDstStep, 1)));
    }
    const __m128i a0 = _mm_unpacklo_epi32(w[0], w[1]), a1 = _mm_unpackhi_epi32(w[0], w[1]);
    const __m128i b0 = _mm_unpacklo_epi32(w[2], w[3]), b1 = _mm_unpackhi_epi32(w[2], w[3]);
    __m128i v[4] = {_mm_unpacklo_epi64(a0, b0), _mm_unpackhi_epi64(a0, b0), _mm_unpacklo_epi64(a1, b1),
                    _mm_unpackhi_epi64(a1, b1)};
    if (!interleavedLines<true>(v, p, e, bsWord)) return;
    // Per row the filtered bytes are p0 U, p0 V, q0 U, q0 V at bytes -2..1.
    store4Rows4(pSrcDst - 2, srcDstStep, _mm_unpacklo_epi16(v[1], v[2]));
    store4Rows4(rowAt(pSrcDst, srcDstStep, 4) - 2, srcDstStep, _mm_unpackhi_epi16(v[1], v[2]));
}

// Horizontal edge e, rows -2..1 from its q0 row; lane b is byte b of the row.
template <bool Shared>
__attribute__((always_inline)) inline void interleavedHorEdge(uint8_t* pSrcDst, int32_t srcDstStep,
                                                              const InterleavedParams<Shared>& p, int e,
                                                              uint32_t bsWord) {
    uint8_t* q0Row = rowAt(pSrcDst, srcDstStep, 4 * e);
    __m128i v[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) v[k] = load16(rowAt(q0Row, srcDstStep, k - 2));
    if (!interleavedLines<false>(v, p, e, bsWord)) return;
    store16(rowAt(q0Row, srcDstStep, -1), v[1]);
    store16(q0Row, v[2]);
}

template <bool Ver, bool Shared>
__attribute__((always_inline)) inline void interleavedEdge(uint8_t* pSrcDst, int32_t srcDstStep,
                                                           const InterleavedParams<Shared>& p, int e,
                                                           uint32_t bsWord) {
    if (Ver)
        interleavedVerEdge(pSrcDst + 8 * e, srcDstStep, p, e, bsWord);
    else
        interleavedHorEdge(pSrcDst, srcDstStep, p, e, bsWord);
}

// Both edges (edge 1's bS not all 0), out of line as the planar ones.
template <bool Ver, bool Shared>
[[gnu::noinline]] StatusCode interleavedEdges(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                              const uint8_t* pBeta, const uint8_t* pThresholds, const uint8_t* pBs) {
    const InterleavedParams<Shared> p{pAlpha, pBeta, pThresholds, pBs};
    const uint32_t bs0 = loadU32(pBs);
    if (bs0 != 0) interleavedEdge<Ver>(pSrcDst, srcDstStep, p, 0, bs0);
    interleavedEdge<Ver>(pSrcDst, srcDstStep, p, 1, loadU32(pBs + 8));
    return QEV_OK;
}

// The vertical (Ver) or horizontal edges of an interleaved block. An edge with
// some bS not 0 is loaded; lanes switched off by a zero alpha or beta fail the
// decision.
template <bool Ver, bool Shared>
__attribute__((always_inline)) inline StatusCode interleaved(uint8_t* pSrcDst, int32_t srcDstStep,
                                                             const uint8_t* pAlpha, const uint8_t* pBeta,
                                                             const uint8_t* pThresholds, const uint8_t* pBs) {
    const uint32_t bs0 = loadU32(pBs);
    if (loadU32(pBs + 8) != 0)
        return interleavedEdges<Ver, Shared>(pSrcDst, srcDstStep, pAlpha, pBeta, pThresholds, pBs);
    if (bs0 != 0) [[likely]]
        interleavedEdge<Ver>(pSrcDst, srcDstStep, InterleavedParams<Shared>{pAlpha, pBeta, pThresholds, pBs}, 0, bs0);
    return QEV_OK;
}

// ---------------------------------------------------------------- line by line

// Clamp through Clip8uTable. The unclamped delta of the chroma filter lies in
// -159..159 for 8-bit samples, so p0 + delta and q0 - delta stay inside the
// table's -256..511 whatever tc0 the caller passes.
struct ClampByTable {
    int32_t operator()(int32_t v) const { return Clip8uTable[v]; }
};

inline void chromaLine(uint8_t* q0, ptrdiff_t stride, uint32_t bS, bool strong, uint32_t alpha, uint32_t beta,
                       uint32_t tc0) {
    ownDeblockChromaLine(DeblockLine<uint8_t>{q0, stride}, bS, strong, alpha, beta, tc0, ClampByTable{});
}

}  // namespace

__attribute__((always_inline)) inline
StatusCode ownFilterDeblockingChroma_VerEdge_H264_8u_C2(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                                        const uint8_t* pBeta, const uint8_t* pThresholds,
                                                        const uint8_t* pBs) {
    return interleaved<true, true>(pSrcDst, srcDstStep, pAlpha, pBeta, pThresholds, pBs);
}

__attribute__((always_inline)) inline
StatusCode ownFilterDeblockingChroma_HorEdge_H264_8u_C2(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                                        const uint8_t* pBeta, const uint8_t* pThresholds,
                                                        const uint8_t* pBs) {
    return interleaved<false, true>(pSrcDst, srcDstStep, pAlpha, pBeta, pThresholds, pBs);
}

__attribute__((always_inline)) inline
StatusCode ownFilterDeblockingChroma_VerEdge_H264_8u_C2I(const DeblockingParams* pParams) {
    return interleaved<true, false>(pParams->pSrcDst, pParams->srcDstStep, pParams->pAlpha, pParams->pBeta,
                                 pParams->pThresholds, pParams->pBs);
}

__attribute__((always_inline)) inline
StatusCode ownFilterDeblockingChroma_HorEdge_H264_8u_C2I(const DeblockingParams* pParams) {
    return interleaved<false, false>(pParams->pSrcDst, pParams->srcDstStep, pParams->pAlpha, pParams->pBeta,
                                 pParams->pThresholds, pParams->pBs);
}

// Rows 0..3 at column 0 when the four bS values are equal: the four lines
// together, lane y for row y.
__attribute__((always_inline)) inline
void ownFilterDeblockingChroma_VerEdge_MBAFF_H264_8u(uint8_t* pSrcDst, int32_t srcDstStep, uint32_t alpha,
                                                     uint32_t beta, const uint8_t* pThresholds, const uint8_t* pBs) {
    if (alpha == 0 || beta == 0) return;
    const __m128i bs = load4(pBs);
    // Four rows of columns -2..1, regrouped so that 32-bit lane k holds sample k of rows 0..3.
    const __m128i rows = _mm_unpacklo_epi64(
        _mm_unpacklo_epi32(load4(pSrcDst - 2), load4(rowAt(pSrcDst, srcDstStep, 1) - 2)),
        _mm_unpacklo_epi32(load4(rowAt(pSrcDst, srcDstStep, 2) - 2), load4(rowAt(pSrcDst, srcDstStep, 3) - 2)));
    const __m128i cols = _mm_shuffle_epi8(rows, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    __m128i v[4] = {cols, _mm_srli_si128(cols, 4), _mm_srli_si128(cols, 8), _mm_srli_si128(cols, 12)};
    // alpha and beta may pass 255: the decision on thresholds minus 1 (both are at least 1 here).
    const __m128i pass = decision(absDiff(v[1], v[2]), v[0], v[1], v[2], v[3], _mm_set1_epi8(thresholdMinus1(alpha)),
                                  _mm_set1_epi8(thresholdMinus1(beta)), _mm_cmpeq_epi8(bs, _mm_setzero_si128()));
    if (!filterChromaLines<Filters::Mixed>(v, _mm_cmpeq_epi8(pass, _mm_setzero_si128()), load4(pThresholds),
                                           _mm_cmpeq_epi8(bs, _mm_set1_epi8(4))))
        return;
    const __m128i pq = _mm_unpacklo_epi8(v[1], v[2]);  // p0, q0 of rows 0..3 as 16-bit words
    storeU16(pSrcDst - 1, static_cast<uint16_t>(_mm_extract_epi16(pq, 0)));
    storeU16(rowAt(pSrcDst, srcDstStep, 1) - 1, static_cast<uint16_t>(_mm_extract_epi16(pq, 1)));
    storeU16(rowAt(pSrcDst, srcDstStep, 2) - 1, static_cast<uint16_t>(_mm_extract_epi16(pq, 2)));
    storeU16(rowAt(pSrcDst, srcDstStep, 3) - 1, static_cast<uint16_t>(_mm_extract_epi16(pq, 3)));
}

namespace impl {

StatusCode qeviFilterDeblockingChroma_VerEdge_H264_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                                           const uint8_t* pBeta, const uint8_t* pThresholds,
                                                           const uint8_t* pBs) {
    if (anyNull(pSrcDst, pAlpha, pBeta, pThresholds, pBs)) return QEV_ERR_NULL_PTR;
    return ownFilterDeblockingChroma_VerEdge_H264_8u_C1(pSrcDst, srcDstStep, pAlpha, pBeta, pThresholds, pBs);
}

StatusCode qeviFilterDeblockingChroma_HorEdge_H264_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                                           const uint8_t* pBeta, const uint8_t* pThresholds,
                                                           const uint8_t* pBs) {
    if (anyNull(pSrcDst, pAlpha, pBeta, pThresholds, pBs)) return QEV_ERR_NULL_PTR;
    return ownFilterDeblockingChroma_HorEdge_H264_8u_C1(pSrcDst, srcDstStep, pAlpha, pBeta, pThresholds, pBs);
}

StatusCode qeviFilterDeblockingChroma_VerEdge_H264_8u_C2IR(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                                           const uint8_t* pBeta, const uint8_t* pThresholds,
                                                           const uint8_t* pBs) {
    if (anyNull(pSrcDst, pAlpha, pBeta, pThresholds, pBs)) return QEV_ERR_NULL_PTR;
    return ownFilterDeblockingChroma_VerEdge_H264_8u_C2(pSrcDst, srcDstStep, pAlpha, pBeta, pThresholds, pBs);
}

StatusCode qeviFilterDeblockingChroma_HorEdge_H264_8u_C2IR(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                                           const uint8_t* pBeta, const uint8_t* pThresholds,
                                                           const uint8_t* pBs) {
    if (anyNull(pSrcDst, pAlpha, pBeta, pThresholds, pBs)) return QEV_ERR_NULL_PTR;
    return ownFilterDeblockingChroma_HorEdge_H264_8u_C2(pSrcDst, srcDstStep, pAlpha, pBeta, pThresholds, pBs);
}

namespace {
bool recordIncomplete(const DeblockingParams* p) {
    return !p || anyNull(p->pSrcDst, p->pAlpha, p->pBeta, p->pThresholds, p->pBs);
}
}  // namespace

StatusCode qeviFilterDeblockingChroma_VerEdge_H264_8u_C2I(const DeblockingParams* pParams) {
    if (recordIncomplete(pParams)) return QEV_ERR_NULL_PTR;
    return ownFilterDeblockingChroma_VerEdge_H264_8u_C2I(pParams);
}

StatusCode qeviFilterDeblockingChroma_HorEdge_H264_8u_C2I(const DeblockingParams* pParams) {
    if (recordIncomplete(pParams)) return QEV_ERR_NULL_PTR;
    return ownFilterDeblockingChroma_HorEdge_H264_8u_C2I(pParams);
}

StatusCode qeviFilterDeblockingChroma_VerEdge_MBAFF_H264_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep, uint32_t alpha,
                                                                 uint32_t beta, const uint8_t* pThresholds,
                                                                 const uint8_t* pBs) {
    if (anyNull(pSrcDst, pThresholds, pBs)) return QEV_ERR_NULL_PTR;
    if (alpha == 0 || (pBs[0] | pBs[1] | pBs[2] | pBs[3]) == 0) return QEV_OK;
    if (pBs[0] == pBs[1] && pBs[0] == pBs[2] && pBs[0] == pBs[3]) {
        ownFilterDeblockingChroma_VerEdge_MBAFF_H264_8u(pSrcDst, srcDstStep, alpha, beta, pThresholds, pBs);
        return QEV_OK;
    }
    for (int y = 0; y < 4; ++y)
        chromaLine(rowAt(pSrcDst, srcDstStep, y), 1, pBs[y], pBs[y] == 4, alpha, beta, pThresholds[y]);
    return QEV_OK;
}

// Rows 4j..4j + 3 of vertical edge k (column 4k) take pBs[8k + j] and pThresholds[4k + j].
StatusCode qeviFilterDeblockingChroma422VerEdge_H264_8u_C1IR(const DeblockingParams* pParams) {
    if (recordIncomplete(pParams)) return QEV_ERR_NULL_PTR;
    const DeblockingParams& p = *pParams;
    for (int k = 0; k < 2; ++k) {
        const uint8_t* bs = p.pBs + 8 * k;
        if ((bs[0] | bs[1] | bs[2] | bs[3]) == 0) continue;
        for (int y = 0; y < 16; ++y)
            chromaLine(rowAt(p.pSrcDst, p.srcDstStep, y) + 4 * k, 1, bs[y / 4], bs[y / 4] == 4, p.pAlpha[k], p.pBeta[k],
                       p.pThresholds[4 * k + y / 4]);
    }
    return QEV_OK;
}

// Columns 2j, 2j + 1 of horizontal edge k (row 4k) take pBs[4k + j] and
// pThresholds[4k + j]; a pBs[4k] of 4 gives all eight columns the strong filter.
StatusCode qeviFilterDeblockingChroma422HorEdge_H264_8u_C1IR(const DeblockingParams* pParams) {
    if (recordIncomplete(pParams)) return QEV_ERR_NULL_PTR;
    const DeblockingParams& p = *pParams;
    const ptrdiff_t stride = p.srcDstStep;
    for (int k = 0; k < 4; ++k) {
        const uint8_t* bs = p.pBs + 4 * k;
        if ((bs[0] | bs[1] | bs[2] | bs[3]) == 0) continue;
        const bool strong = bs[0] == 4;
        const int a = k == 0 ? 0 : 1;
        uint8_t* q0Row = rowAt(p.pSrcDst, p.srcDstStep, 4 * k);
        for (int x = 0; x < 8; ++x)
            chromaLine(q0Row + x, stride, strong ? 4 : bs[x / 2], strong, p.pAlpha[a], p.pBeta[a],
                       p.pThresholds[4 * k + x / 2]);
    }
    return QEV_OK;
}

}  // namespace impl

}  // namespace qev
