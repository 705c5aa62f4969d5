// H.264 16-bit deblocking: luma, planar 4:2:0 chroma, the MBAFF left edges and
// planar 4:2:2 chroma, each from one DeblockingParams16u record.
//
// Every form filters the lines of an edge four at a time, one line per 32-bit
// lane: samples are any 16-bit values, whose differences and filter sums need
// more than 16 bits. The decision and the choice between the normal and the
// strong filter are lane masks, so four lines of differing bS take no branch;
// a group of four lines none of which passes the decision is not stored.
// Vertical edges transpose the four rows of a group into lanes and back, and
// store only the samples a filter may change (p2..q2 luma, p0 and q0 chroma).
#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "qevvc.h"

namespace qev {

static_assert(offsetof(DeblockingParams16u, srcDstStep) == 8 && offsetof(DeblockingParams16u, pAlpha) == 16 &&
              offsetof(DeblockingParams16u, pBs) == 40 && offsetof(DeblockingParams16u, bitDepth) == 48 &&
              sizeof(DeblockingParams16u) == 56);

namespace {

using simd::load16;
using simd::load8;

// The values one edge shares, in every 32-bit lane: alpha, beta, the strong
// filter's threshold (alpha >> 2) + 2 and the largest sample value.
struct EdgeValues {
    __m128i alpha, beta, small, maxValue;
};

EdgeValues edgeValues(uint32_t alpha, uint32_t beta, int32_t maxValue) {
    return {_mm_set1_epi32(static_cast<int32_t>(alpha)), _mm_set1_epi32(static_cast<int32_t>(beta)),
            _mm_set1_epi32(static_cast<int32_t>((alpha >> 2) + 2)), _mm_set1_epi32(maxValue)};
}

// The parameters of four lines: all ones where a line is filtered (its bS is
// not 0, or the form filters it whatever its bS) and where it takes the strong
// filter, and its tc0.
struct LineLanes {
    __m128i filtered, strong, tc0;
};

enum class Strong { PerLine, All, Never };

// Lanes from four bS and four tc0 values: a bS of 4 is strong (PerLine), every
// line is filtered strong (All), or a bS of 4 takes the normal filter (Never).
LineLanes lineLanes(__m128i bs, __m128i tc0, Strong rule) {
    const __m128i ones = _mm_set1_epi32(-1);
    if (rule == Strong::All) return {ones, ones, tc0};
    const __m128i filtered = _mm_xor_si128(_mm_cmpeq_epi32(bs, _mm_setzero_si128()), ones);
    const __m128i strong = rule == Strong::PerLine ? _mm_cmpeq_epi32(bs, _mm_set1_epi32(4)) : _mm_setzero_si128();
    return {filtered, strong, tc0};
}

// Four lines that share one bS and one tc0.
LineLanes sameLanes(uint32_t bs, uint32_t tc0, Strong rule) {
    return lineLanes(_mm_set1_epi32(static_cast<int32_t>(bs)), _mm_set1_epi32(static_cast<int32_t>(tc0)), rule);
}

// Lines in pairs: lanes 0, 1 take the first bS and tc0, lanes 2, 3 the second.
LineLanes pairLanes(const uint8_t* bs, const uint16_t* tc0, Strong rule) {
    return lineLanes(_mm_setr_epi32(bs[0], bs[0], bs[1], bs[1]), _mm_setr_epi32(tc0[0], tc0[0], tc0[1], tc0[1]), rule);
}

inline __m128i absDiff(__m128i a, __m128i b) { return _mm_abs_epi32(_mm_sub_epi32(a, b)); }
inline __m128i below(__m128i x, __m128i threshold) { return _mm_cmpgt_epi32(threshold, x); }
inline bool any(__m128i mask) { return _mm_movemask_epi8(mask) != 0; }
inline __m128i clampTo(__m128i v, __m128i lo, __m128i hi) { return _mm_min_epi32(_mm_max_epi32(v, lo), hi); }

// The lines that pass the decision: |p0 - q0| < alpha, |p1 - p0| < beta, |q1 - q0| < beta.
inline __m128i decision(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i filtered, const EdgeValues& ev) {
    __m128i flag = _mm_and_si128(filtered, below(absDiff(p0, q0), ev.alpha));
    flag = _mm_and_si128(flag, below(absDiff(p1, p0), ev.beta));
    return _mm_and_si128(flag, below(absDiff(q1, q0), ev.beta));
}

// clamp((4 (q0 - p0) + (p1 - q1) + 4) >> 3, -tc, tc)
inline __m128i normalDelta(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i tc) {
    const __m128i d = _mm_add_epi32(_mm_slli_epi32(_mm_sub_epi32(q0, p0), 2), _mm_sub_epi32(p1, q1));
    return clampTo(_mm_srai_epi32(_mm_add_epi32(d, _mm_set1_epi32(4)), 3), _mm_sub_epi32(_mm_setzero_si128(), tc), tc);
}

// (2 a + b + c + 2) >> 2: the chroma strong filter, and the luma strong filter's p0 (q0) without the full filter.
inline __m128i weakStrong(__m128i a, __m128i b, __m128i c) {
    return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(a, 1), b), _mm_add_epi32(c, _mm_set1_epi32(2))), 2);
}

enum : int { kNoChange = 0, kInnerChanged = 1, kAllChanged = 2 };

// Decides and filters four luma lines: v[0..7] hold p3..q3 and receive the
// results. Returns kNoChange when no line passes the decision, kAllChanged
// when p2 or q2 may have changed, else kInnerChanged.
__attribute__((always_inline)) inline int filterLuma4(__m128i v[8], const LineLanes& ln, const EdgeValues& ev) {
    const __m128i p3 = v[0], p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6], q3 = v[7];
    const __m128i flag = decision(p1, p0, q0, q1, ln.filtered, ev);
    if (!any(flag)) return kNoChange;
    const __m128i zero = _mm_setzero_si128();
    const __m128i ap = below(absDiff(p2, p0), ev.beta), aq = below(absDiff(q2, q0), ev.beta);
    const __m128i strongLines = _mm_and_si128(flag, ln.strong);
    const __m128i normalLines = _mm_andnot_si128(ln.strong, flag);
    __m128i np2 = p2, np1 = p1, np0 = p0, nq0 = q0, nq1 = q1, nq2 = q2;
    if (any(normalLines)) {
        // tc = tc0 + (ap < beta) + (aq < beta); the masks are -1 where true.
        const __m128i tc = _mm_sub_epi32(_mm_sub_epi32(ln.tc0, ap), aq);
        const __m128i delta = normalDelta(p1, p0, q0, q1, tc);
        np0 = _mm_blendv_epi8(np0, clampTo(_mm_add_epi32(p0, delta), zero, ev.maxValue), normalLines);
        nq0 = _mm_blendv_epi8(nq0, clampTo(_mm_sub_epi32(q0, delta), zero, ev.maxValue), normalLines);
        // p1 + clamp((p2 + avg - 2 p1) >> 1, -tc0, tc0) lies between p1 and
        // (p2 + avg) >> 1: inside the sample range without a clamp.
        const __m128i avg = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(p0, q0), _mm_set1_epi32(1)), 1);
        const __m128i negTc0 = _mm_sub_epi32(zero, ln.tc0);
        const __m128i dp1 = _mm_srai_epi32(_mm_sub_epi32(_mm_add_epi32(p2, avg), _mm_slli_epi32(p1, 1)), 1);
        const __m128i dq1 = _mm_srai_epi32(_mm_sub_epi32(_mm_add_epi32(q2, avg), _mm_slli_epi32(q1, 1)), 1);
        np1 = _mm_blendv_epi8(np1, _mm_add_epi32(p1, clampTo(dp1, negTc0, ln.tc0)), _mm_and_si128(normalLines, ap));
        nq1 = _mm_blendv_epi8(nq1, _mm_add_epi32(q1, clampTo(dq1, negTc0, ln.tc0)), _mm_and_si128(normalLines, aq));
    }
    int changed = kInnerChanged;
    if (any(strongLines)) {
        np0 = _mm_blendv_epi8(np0, weakStrong(p1, p0, q1), strongLines);
        nq0 = _mm_blendv_epi8(nq0, weakStrong(q1, q0, p1), strongLines);
        const __m128i small = below(absDiff(p0, q0), ev.small);
        const __m128i fullP = _mm_and_si128(_mm_and_si128(strongLines, small), ap);
        const __m128i fullQ = _mm_and_si128(_mm_and_si128(strongLines, small), aq);
        if (any(_mm_or_si128(fullP, fullQ))) {
            const __m128i two = _mm_set1_epi32(2), four = _mm_set1_epi32(4);
            const __m128i sp = _mm_add_epi32(_mm_add_epi32(p1, p0), q0);  // p1 + p0 + q0
            const __m128i sq = _mm_add_epi32(_mm_add_epi32(q1, q0), p0);  // q1 + q0 + p0
            // p0' = (p2 + 2 p1 + 2 p0 + 2 q0 + q1 + 4) >> 3, p1' = (p2 + p1 + p0 + q0 + 2) >> 2,
            // p2' = (2 p3 + 3 p2 + p1 + p0 + q0 + 4) >> 3; the q side mirrors them.
            auto full = [&](__m128i x2, __m128i x3, __m128i sx, __m128i y1, __m128i& n0, __m128i& n1, __m128i& n2,
                            __m128i mask) {
                const __m128i f0 = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(x2, _mm_slli_epi32(sx, 1)), _mm_add_epi32(y1, four)), 3);
                const __m128i f1 = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(x2, sx), two), 2);
                const __m128i f2 = _mm_srli_epi32(
                    _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(_mm_add_epi32(x3, x2), 1), _mm_add_epi32(x2, sx)), four), 3);
                n0 = _mm_blendv_epi8(n0, f0, mask);
                n1 = _mm_blendv_epi8(n1, f1, mask);
                n2 = _mm_blendv_epi8(n2, f2, mask);
            };
            full(p2, p3, sp, q1, np0, np1, np2, fullP);
            full(q2, q3, sq, p1, nq0, nq1, nq2, fullQ);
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

// Decides and filters four chroma lines: v[0..3] hold p1, p0, q0, q1; only
// p0 and q0 change. False when no line passes the decision.
__attribute__((always_inline)) inline bool filterChroma4(__m128i v[4], const LineLanes& ln, const EdgeValues& ev) {
    const __m128i p1 = v[0], p0 = v[1], q0 = v[2], q1 = v[3];
    const __m128i flag = decision(p1, p0, q0, q1, ln.filtered, ev);
    if (!any(flag)) return false;
    const __m128i zero = _mm_setzero_si128();
    // tc = tc0 + 1.
    const __m128i delta = normalDelta(p1, p0, q0, q1, _mm_add_epi32(ln.tc0, _mm_set1_epi32(1)));
    __m128i np0 = clampTo(_mm_add_epi32(p0, delta), zero, ev.maxValue);
    __m128i nq0 = clampTo(_mm_sub_epi32(q0, delta), zero, ev.maxValue);
    np0 = _mm_blendv_epi8(np0, weakStrong(p1, p0, q1), ln.strong);
    nq0 = _mm_blendv_epi8(nq0, weakStrong(q1, q0, p1), ln.strong);
    v[1] = _mm_blendv_epi8(p0, np0, flag);
    v[2] = _mm_blendv_epi8(q0, nq0, flag);
    return true;
}

// ---------------------------------------------------------------- groups of four lines

// The four lines of a group, 2K samples each (K = 4 luma, 2 chroma), q0 at
// the pointer. Across a vertical edge the lines are four rows `step` apart;
// across a horizontal edge four columns, the samples of a line `step` apart.
// v[k] holds sample k of the lines (p_{K-1} first) in the four lanes.

template <int K>
inline void loadRows(const uint16_t* q0, ptrdiff_t step, __m128i v[2 * K]) {
    const __m128i zero = _mm_setzero_si128();
    const uint16_t* r = q0 - K;
    if constexpr (K == 4) {
        const __m128i r0 = load16(r), r1 = load16(r + step), r2 = load16(r + 2 * step), r3 = load16(r + 3 * step);
        const __m128i lo01 = _mm_unpacklo_epi16(r0, r1), lo23 = _mm_unpacklo_epi16(r2, r3);
        const __m128i hi01 = _mm_unpackhi_epi16(r0, r1), hi23 = _mm_unpackhi_epi16(r2, r3);
        // Each register holds two columns of the four rows.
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

// Two lanes vectors as the 16-bit pairs (a, b) of each lane (values 0..65535).
inline __m128i joinPairs(__m128i a, __m128i b) { return _mm_or_si128(a, _mm_slli_epi32(b, 16)); }

// Stores samples first..last (indices into v) of the four rows, p2..q2 or p0, q0.
template <int K>
inline void storeRows(uint16_t* q0, ptrdiff_t step, const __m128i v[2 * K]) {
    if constexpr (K == 4) {
        // Per row: p2 p1 p0 q0 as 8 bytes from column -3, q1 q2 as 4 bytes from column 1.
        const __m128i a = joinPairs(v[1], v[2]), b = joinPairs(v[3], v[4]), c = joinPairs(v[5], v[6]);
        const __m128i rows01 = _mm_unpacklo_epi32(a, b), rows23 = _mm_unpackhi_epi32(a, b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q0 - 3), rows01);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q0 + step - 3), _mm_unpackhi_epi64(rows01, rows01));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q0 + 2 * step - 3), rows23);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q0 + 3 * step - 3), _mm_unpackhi_epi64(rows23, rows23));
        simd::storeU32(q0 + 1, static_cast<uint32_t>(_mm_cvtsi128_si32(c)));
        simd::storeU32(q0 + step + 1, static_cast<uint32_t>(_mm_extract_epi32(c, 1)));
        simd::storeU32(q0 + 2 * step + 1, static_cast<uint32_t>(_mm_extract_epi32(c, 2)));
        simd::storeU32(q0 + 3 * step + 1, static_cast<uint32_t>(_mm_extract_epi32(c, 3)));
    } else {
        // Per row: p0 q0 as 4 bytes from column -1.
        const __m128i pq = joinPairs(v[1], v[2]);
        simd::storeU32(q0 - 1, static_cast<uint32_t>(_mm_cvtsi128_si32(pq)));
        simd::storeU32(q0 + step - 1, static_cast<uint32_t>(_mm_extract_epi32(pq, 1)));
        simd::storeU32(q0 + 2 * step - 1, static_cast<uint32_t>(_mm_extract_epi32(pq, 2)));
        simd::storeU32(q0 + 3 * step - 1, static_cast<uint32_t>(_mm_extract_epi32(pq, 3)));
    }
}

template <int K>
inline void loadColumns(const uint16_t* q0, ptrdiff_t step, __m128i v[2 * K]) {
    for (int k = 0; k < 2 * K; ++k) v[k] = _mm_cvtepu16_epi32(load8(q0 + (k - K) * step));
}

// Stores rows first..last of the group (sample indices into v).
template <int K>
inline void storeColumns(uint16_t* q0, ptrdiff_t step, const __m128i v[2 * K], int first, int last) {
    for (int k = first; k <= last; ++k) _mm_storel_epi64(reinterpret_cast<__m128i*>(q0 + (k - K) * step), _mm_packus_epi32(v[k], v[k]));
}

// Decides, filters and stores one group of four lines across a vertical
// (Vertical) or a horizontal edge, luma (K = 4) or chroma (K = 2).
template <bool Vertical, int K>
void filterGroup(uint16_t* q0, ptrdiff_t step, const LineLanes& ln, const EdgeValues& ev) {
    __m128i v[2 * K];
    if constexpr (Vertical) loadRows<K>(q0, step, v);
    else loadColumns<K>(q0, step, v);
    if constexpr (K == 4) {
        const int changed = filterLuma4(v, ln, ev);
        if (changed == kNoChange) return;
        if constexpr (Vertical) storeRows<4>(q0, step, v);
        else storeColumns<4>(q0, step, v, changed == kAllChanged ? 1 : 2, changed == kAllChanged ? 6 : 5);
    } else {
        if (!filterChroma4(v, ln, ev)) return;
        if constexpr (Vertical) storeRows<2>(q0, step, v);
        else storeColumns<2>(q0, step, v, 1, 2);
    }
}

// ---------------------------------------------------------------- the forms

int32_t maxSampleOf(int32_t bitDepth) {
    const int32_t b = bitDepth < 1 ? 1 : (bitDepth > 16 ? 16 : bitDepth);
    return static_cast<int32_t>((1u << b) - 1u);
}

bool incomplete(const DeblockingParams16u* p) {
    return p == nullptr || p->pSrcDst == nullptr || p->pAlpha == nullptr || p->pBeta == nullptr ||
           p->pThresholds == nullptr || p->pBs == nullptr;
}

inline bool allZero(const uint8_t* bs) { return (bs[0] | bs[1] | bs[2] | bs[3]) == 0; }

// Luma edges: edge e at position 4e, segment k (lines 4k..4k+3) with
// pBs[4e + k] and pThresholds[4e + k]; a bS of 4 is strong on any edge.
template <bool Vertical>
void lumaEdges(const DeblockingParams16u& p) {
    const int32_t maxValue = maxSampleOf(p.bitDepth);
    const ptrdiff_t step = p.srcDstStep;
    for (int e = 0; e < 4; ++e) {
        const uint8_t* bs = p.pBs + 4 * e;
        if (allZero(bs)) continue;
        const int a = e == 0 ? 0 : 1;
        const EdgeValues ev = edgeValues(p.pAlpha[a], p.pBeta[a], maxValue);
        for (int k = 0; k < 4; ++k) {
            if (bs[k] == 0) continue;
            uint16_t* q0 = Vertical ? rowAt(p.pSrcDst, p.srcDstStep, 4 * k) + 4 * e : rowAt(p.pSrcDst, p.srcDstStep, 4 * e) + 4 * k;
            filterGroup<Vertical, 4>(q0, step, sameLanes(bs[k], p.pThresholds[4 * e + k], Strong::PerLine), ev);
        }
    }
}

}  // namespace

namespace impl {

StatusCode qeviFilterDeblockingLumaVerEdge_H264_16u_C1IR(const DeblockingParams16u* pParams) {
    if (incomplete(pParams)) return QEV_ERR_NULL_PTR;
    lumaEdges<true>(*pParams);
    return QEV_OK;
}

StatusCode qeviFilterDeblockingLumaHorEdge_H264_16u_C1IR(const DeblockingParams16u* pParams) {
    if (incomplete(pParams)) return QEV_ERR_NULL_PTR;
    lumaEdges<false>(*pParams);
    return QEV_OK;
}

// Rows 0..7 at column 0, row y with pBs[y / 2] and pThresholds[y / 2].
StatusCode qeviFilterDeblockingLumaVerEdgeMBAFF_H264_16u_C1IR(const DeblockingParams16u* pParams) {
    if (incomplete(pParams)) return QEV_ERR_NULL_PTR;
    const DeblockingParams16u& p = *pParams;
    if (p.pAlpha[0] == 0 || allZero(p.pBs)) return QEV_OK;
    const EdgeValues ev = edgeValues(p.pAlpha[0], p.pBeta[0], maxSampleOf(p.bitDepth));
    for (int g = 0; g < 2; ++g)
        filterGroup<true, 4>(rowAt(p.pSrcDst, p.srcDstStep, 4 * g), p.srcDstStep,
                             pairLanes(p.pBs + 2 * g, p.pThresholds + 2 * g, Strong::PerLine), ev);
    return QEV_OK;
}

// Edge e at column 4e; rows 2j, 2j + 1 take pBs[8e + j] and pThresholds[4e + j];
// a bS of 4 is strong on either edge.
StatusCode qeviFilterDeblockingChromaVerEdge_H264_16u_C1IR(const DeblockingParams16u* pParams) {
    if (incomplete(pParams)) return QEV_ERR_NULL_PTR;
    const DeblockingParams16u& p = *pParams;
    const int32_t maxValue = maxSampleOf(p.bitDepth);
    for (int e = 0; e < 2; ++e) {
        if (allZero(p.pBs + 8 * e)) continue;
        const EdgeValues ev = edgeValues(p.pAlpha[e], p.pBeta[e], maxValue);
        for (int g = 0; g < 2; ++g)
            filterGroup<true, 2>(rowAt(p.pSrcDst, p.srcDstStep, 4 * g) + 4 * e, p.srcDstStep,
                                 pairLanes(p.pBs + 8 * e + 2 * g, p.pThresholds + 4 * e + 2 * g, Strong::PerLine), ev);
    }
    return QEV_OK;
}

// Edge e at row 4e; columns 2j, 2j + 1 take pBs[8e + j] and pThresholds[4e + j].
// Edge 0 takes the strong filter on all eight columns when pBs[0] is 4, edge 1 never.
StatusCode qeviFilterDeblockingChromaHorEdge_H264_16u_C1IR(const DeblockingParams16u* pParams) {
    if (incomplete(pParams)) return QEV_ERR_NULL_PTR;
    const DeblockingParams16u& p = *pParams;
    const int32_t maxValue = maxSampleOf(p.bitDepth);
    for (int e = 0; e < 2; ++e) {
        const uint8_t* bs = p.pBs + 8 * e;
        if (allZero(bs)) continue;
        const Strong rule = e == 0 && bs[0] == 4 ? Strong::All : Strong::Never;
        const EdgeValues ev = edgeValues(p.pAlpha[e], p.pBeta[e], maxValue);
        uint16_t* q0Row = rowAt(p.pSrcDst, p.srcDstStep, 4 * e);
        for (int g = 0; g < 2; ++g)
            filterGroup<false, 2>(q0Row + 4 * g, p.srcDstStep, pairLanes(bs + 2 * g, p.pThresholds + 4 * e + 2 * g, rule), ev);
    }
    return QEV_OK;
}

// Rows 0..3 at column 0, row y with pBs[y] and pThresholds[y].
StatusCode qeviFilterDeblockingChromaVerEdgeMBAFF_H264_16u_C1IR(const DeblockingParams16u* pParams) {
    if (incomplete(pParams)) return QEV_ERR_NULL_PTR;
    const DeblockingParams16u& p = *pParams;
    if (p.pAlpha[0] == 0 || allZero(p.pBs)) return QEV_OK;
    const EdgeValues ev = edgeValues(p.pAlpha[0], p.pBeta[0], maxSampleOf(p.bitDepth));
    const uint8_t* bs = p.pBs;
    const uint16_t* tc = p.pThresholds;
    filterGroup<true, 2>(p.pSrcDst, p.srcDstStep,
                         lineLanes(_mm_setr_epi32(bs[0], bs[1], bs[2], bs[3]), _mm_setr_epi32(tc[0], tc[1], tc[2], tc[3]),
                                   Strong::PerLine),
                         ev);
    return QEV_OK;
}

// Edge k at column 4k, alpha and beta [k]; rows 4j..4j + 3 take pBs[8k + j] and
// pThresholds[4k + j]; a bS of 4 is strong on either edge.
StatusCode qeviFilterDeblockingChroma422VerEdge_H264_16u_C1IR(const DeblockingParams16u* pParams) {
    if (incomplete(pParams)) return QEV_ERR_NULL_PTR;
    const DeblockingParams16u& p = *pParams;
    const int32_t maxValue = maxSampleOf(p.bitDepth);
    for (int k = 0; k < 2; ++k) {
        const uint8_t* bs = p.pBs + 8 * k;
        if (allZero(bs)) continue;
        const EdgeValues ev = edgeValues(p.pAlpha[k], p.pBeta[k], maxValue);
        for (int j = 0; j < 4; ++j) {
            if (bs[j] == 0) continue;
            filterGroup<true, 2>(rowAt(p.pSrcDst, p.srcDstStep, 4 * j) + 4 * k, p.srcDstStep,
                                 sameLanes(bs[j], p.pThresholds[4 * k + j], Strong::PerLine), ev);
        }
    }
    return QEV_OK;
}

// Edge k at row 4k, alpha and beta [0] for k = 0, [1] otherwise; columns 2j,
// 2j + 1 take pBs[4k + j] and pThresholds[4k + j]; a pBs[4k] of 4 gives all
// eight columns the strong filter, a bS of 0 included.
StatusCode qeviFilterDeblockingChroma422HorEdge_H264_16u_C1IR(const DeblockingParams16u* pParams) {
    if (incomplete(pParams)) return QEV_ERR_NULL_PTR;
    const DeblockingParams16u& p = *pParams;
    const int32_t maxValue = maxSampleOf(p.bitDepth);
    for (int k = 0; k < 4; ++k) {
        const uint8_t* bs = p.pBs + 4 * k;
        if (allZero(bs)) continue;
        const Strong rule = bs[0] == 4 ? Strong::All : Strong::Never;
        const int a = k == 0 ? 0 : 1;
        const EdgeValues ev = edgeValues(p.pAlpha[a], p.pBeta[a], maxValue);
        uint16_t* q0Row = rowAt(p.pSrcDst, p.srcDstStep, 4 * k);
        for (int g = 0; g < 2; ++g)
            filterGroup<false, 2>(q0Row + 4 * g, p.srcDstStep, pairLanes(bs + 2 * g, p.pThresholds + 4 * k + 2 * g, rule), ev);
    }
    return QEV_OK;
}

}  // namespace impl

}  // namespace qev
