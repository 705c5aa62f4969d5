// VC-1 in-loop deblocking of one luma or chroma block edge, in place.
//
// A group is 8 positions along the edge (one-plane: two segments of 4;
// interleaved chroma: one segment of U and one of V, lanes alternating U, V),
// filtered as 16-bit lanes holding P1..P8. Lane masks come from the tests, the
// enabled segments and each segment's third position; a group in which no
// lane changes stops before it writes. Vertical edges transpose their rows in registers and
// write back only P4 and P5. Rows and columns of a group whose segments are
// all switched off are never read or written.
#include <smmintrin.h>
#include <tmmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/inter/interp_kernels.h"

namespace qev {
namespace {

// ---- The filter of one group ----

inline __m128i zero() { return _mm_setzero_si128(); }

// Byte weights of pmaddubsw over the pairs (a, b): 2a - 5b and 5a - 2b.
inline __m128i weights25() { return _mm_set1_epi16(static_cast<int16_t>(0xFB02)); }
inline __m128i weights52() { return _mm_set1_epi16(static_cast<int16_t>(0xFE05)); }

// (2 (u - v) - 5 (s - t) + 4) >> 3 = (2u - 5s + 5t - 2v + 4) >> 3 from the
// byte pairs (u, s) and (t, v); the sums stay within 16 bits. pmulhrsw by
// 4096 is (x * 4096 + 16384) >> 15, which is (x + 4) >> 3 for every x.
inline __m128i loopTerm(__m128i us, __m128i tv) {
    const __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(us, weights25()), _mm_maddubs_epi16(tv, weights52()));
    return _mm_mulhrs_epi16(sum, _mm_set1_epi16(4096));
}

// Filters the lanes that `enable` holds (all ones per lane) of 8 positions
// given as the byte pairs q[0..3] = (P1, P2), (P3, P4), (P5, P6), (P7, P8);
// `third` is the pshufb pattern that copies each segment's third lane over
// the segment. Returns false when no sample changes; otherwise p4 and p5 hold
// the new P4 and P5 as 16-bit lanes.
inline bool filterGroup(const __m128i q[4], __m128i pq, __m128i enable, __m128i third, __m128i& p4, __m128i& p5) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    p4 = _mm_srli_epi16(q[1], 8);
    p5 = _mm_and_si128(q[2], low);
    const __m128i diff = _mm_sub_epi16(p4, p5);
    const __m128i a0 = loopTerm(q[1], q[2]);
    const __m128i absA0 = _mm_abs_epi16(a0);
    const __m128i clip = _mm_srli_epi16(_mm_abs_epi16(diff), 1);  // |(P4 - P5) / 2|
    // A lane passes when clip != 0, |a0| < PQUANT and a3 < |a0|; it changes
    // only when a0 and P4 - P5 also differ in sign, since d takes -a0's sign.
    __m128i pass = _mm_and_si128(enable, _mm_cmplt_epi16(absA0, pq));
    pass = _mm_and_si128(pass, _mm_cmpgt_epi16(clip, zero()));
    __m128i apply = _mm_and_si128(pass, _mm_cmplt_epi16(_mm_xor_si128(a0, diff), zero()));
    const __m128i a1 = loopTerm(q[0], q[1]);
    const __m128i a2 = loopTerm(q[2], q[3]);
    const __m128i a3 = _mm_min_epi16(_mm_abs_epi16(a1), _mm_abs_epi16(a2));
    const __m128i small = _mm_cmplt_epi16(a3, absA0);
    pass = _mm_and_si128(pass, small);
    apply = _mm_and_si128(_mm_and_si128(apply, small), _mm_shuffle_epi8(pass, third));
    if (_mm_movemask_epi8(apply) == 0) return false;
    // d = 5 (|a0| - a3) / 8 toward the other side, at most |clip|: the high
    // half of (|a0| - a3) * 40960, exact for the passing lanes (0 < |a0| - a3 < 256).
    __m128i d = _mm_mulhi_epu16(_mm_sub_epi16(absA0, a3), _mm_set1_epi16(static_cast<int16_t>(40960)));
    d = _mm_and_si128(_mm_min_epi16(d, clip), apply);
    d = _mm_sign_epi16(d, diff);
    p4 = _mm_sub_epi16(p4, d);
    p5 = _mm_add_epi16(p5, d);
    return true;
}

// Third-position patterns: one plane (lanes 2 and 6 over lanes 0-3 and 4-7)
// and interleaved U, V (lane 4 over the even lanes, lane 5 over the odd ones).
alignas(16) constexpr std::array<int8_t, 16> kThirdC1 = {4, 5, 4, 5, 4, 5, 4, 5, 12, 13, 12, 13, 12, 13, 12, 13};
alignas(16) constexpr std::array<int8_t, 16> kThirdC2 = {8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11};
inline __m128i pattern(const std::array<int8_t, 16>& v) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(v.data()));
}

// Lane masks by enabled segments, bit 0 the first and bit 1 the second:
// halves of a one-plane group, or U (even lanes) and V (odd lanes).
alignas(16) constexpr std::array<int16_t, 8> kEnableC1[4] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {-1, -1, -1, -1, 0, 0, 0, 0}, {0, 0, 0, 0, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}};
alignas(16) constexpr std::array<int16_t, 8> kEnableC2[4] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {-1, 0, -1, 0, -1, 0, -1, 0}, {0, -1, 0, -1, 0, -1, 0, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}};
inline __m128i lanes(const std::array<int16_t, 8>& v) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(v.data()));
}

inline __m128i quantizer(int32_t pq) { return _mm_set1_epi16(static_cast<int16_t>(pq)); }

// ---- Memory ----

inline uint8_t* rowOf(uint8_t* p, ptrdiff_t step, int r) { return p + step * r; }

// The 8 bytes of a one-plane group row at p, only those of the enabled
// segments (On: bit 0 bytes 0-3, bit 1 bytes 4-7); the others read as zero.
template <unsigned On>
inline __m128i loadSegments(const uint8_t* p) {
    if constexpr (On == 3) return simd::load8(p);
    else if constexpr (On == 1) return simd::load4(p);
    else return _mm_slli_si128(simd::load4(p + 4), 4);
}
template <unsigned On>
inline void storeSegments(uint8_t* p, __m128i v) {
    if constexpr (On == 3) simd::store8(p, v);
    else if constexpr (On == 1) simd::store4(p, v);
    else simd::store4(p + 4, _mm_srli_si128(v, 4));
}

// The byte pairs (P1, P2) .. (P7, P8) of 8 positions from the eight rows
// across a horizontal edge (8 bytes each, low half).
inline void pairsOfRows(const __m128i r[8], __m128i q[4]) {
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) q[k] = _mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
}

// The same from 8 rows of 8 bytes across a vertical edge: word k of each row
// gathered over the rows (an 8x4 transpose of 16-bit values).
inline void pairsOfColumns(const __m128i r[8], __m128i q[4]) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i a2 = _mm_unpacklo_epi16(r[4], r[5]), a3 = _mm_unpacklo_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a1), b1 = _mm_unpackhi_epi32(a0, a1);  // rows 0-3: words 0|1, 2|3
    const __m128i b2 = _mm_unpacklo_epi32(a2, a3), b3 = _mm_unpackhi_epi32(a2, a3);  // rows 4-7
    q[0] = _mm_unpacklo_epi64(b0, b2);
    q[1] = _mm_unpackhi_epi64(b0, b2);
    q[2] = _mm_unpacklo_epi64(b1, b3);
    q[3] = _mm_unpackhi_epi64(b1, b3);
}

// Word R of v to p.
template <int R>
inline void storeWord(uint8_t* p, __m128i v) {
    simd::storeU16(p, static_cast<uint16_t>(_mm_extract_epi16(v, R)));
}
template <int R>
inline void storeDword(uint8_t* p, __m128i v) {
    simd::storeU32(p, static_cast<uint32_t>(_mm_extract_epi32(v, R)));
}

// ---- One-plane groups ----

// A horizontal edge, 8 columns at p (the row below the edge).
template <unsigned On>
__attribute__((always_inline)) inline void horGroupC1(uint8_t* p, ptrdiff_t step, int32_t pq) {
    __m128i r[8], q[4], p4, p5;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) r[k] = loadSegments<On>(rowOf(p, step, k - 4));
    pairsOfRows(r, q);
    if (!filterGroup(q, quantizer(pq), lanes(kEnableC1[On]), pattern(kThirdC1), p4, p5)) return;
    const __m128i out = _mm_packus_epi16(p4, p5);
    storeSegments<On>(rowOf(p, step, -1), out);
    storeSegments<On>(p, _mm_srli_si128(out, 8));
}

// The horizontal-edge group at p by its two flag bits (a set bit switches
// off a segment).
inline void horGroupByFlags(uint8_t* p, ptrdiff_t step, int32_t pq, uint32_t bits) {
    switch (bits) {
        case 0: return horGroupC1<3>(p, step, pq);
        case 1: return horGroupC1<2>(p, step, pq);
        case 2: return horGroupC1<1>(p, step, pq);
        default: return;
    }
}

// A horizontal edge of 16 bytes at p (two groups: the luma edge with every
// segment on, or interleaved chroma with something on in both halves), with
// the lane masks e0 and e1 of the groups.
void horEdge16(uint8_t* p, ptrdiff_t step, int32_t pq, __m128i e0, __m128i e1, __m128i third) {
    __m128i r[8], q0[4], q1[4], p4[2], p5[2];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) r[k] = simd::load16(rowOf(p, step, k - 4));
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        q0[k] = _mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
        q1[k] = _mm_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
    }
    const __m128i pqv = quantizer(pq);
    // A group that changes nothing leaves its own P4 and P5 in p4, p5.
    const bool changed0 = filterGroup(q0, pqv, e0, third, p4[0], p5[0]);
    const bool changed1 = filterGroup(q1, pqv, e1, third, p4[1], p5[1]);
    if (!changed0 && !changed1) return;
    simd::store16(rowOf(p, step, -1), _mm_packus_epi16(p4[0], p4[1]));
    simd::store16(p, _mm_packus_epi16(p5[0], p5[1]));
}

// A vertical edge, 8 rows at p (the column right of the edge). Rows of a
// switched-off segment are neither read nor written.
template <unsigned On>
void verGroupC1(uint8_t* p, ptrdiff_t step, int32_t pq) {
    __m128i r[8], q[4], p4, p5;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) r[i] = (On >> (i / 4)) & 1 ? simd::load8(rowOf(p, step, i) - 4) : zero();
    pairsOfColumns(r, q);
    if (!filterGroup(q, quantizer(pq), lanes(kEnableC1[On]), pattern(kThirdC1), p4, p5)) return;
    const __m128i b = _mm_packus_epi16(p4, p5);
    const __m128i w = _mm_unpacklo_epi8(b, _mm_srli_si128(b, 8));  // P4 P5 of row r in word r
    uint8_t* o = p - 1;
    if constexpr ((On & 1) != 0) {
        storeWord<0>(rowOf(o, step, 0), w);
        storeWord<1>(rowOf(o, step, 1), w);
        storeWord<2>(rowOf(o, step, 2), w);
        storeWord<3>(rowOf(o, step, 3), w);
    }
    if constexpr ((On & 2) != 0) {
        storeWord<4>(rowOf(o, step, 4), w);
        storeWord<5>(rowOf(o, step, 5), w);
        storeWord<6>(rowOf(o, step, 6), w);
        storeWord<7>(rowOf(o, step, 7), w);
    }
}

// The vertical-edge kernels of 8 rows indexed by their two flag bits (a set
// bit switches off a segment): both, only the second, only the first, none.
using GroupKernel = void (*)(uint8_t*, ptrdiff_t, int32_t);
constexpr std::array<GroupKernel, 4> kVerGroupTable = {verGroupC1<3>, verGroupC1<2>, verGroupC1<1>,
                                                       ownNoOp<uint8_t*, ptrdiff_t, int32_t>};

// ---- Interleaved groups ----

// The enabled planes of segment g (0, 1) by the U and V flags: bit 0 U, bit 1 V.
inline unsigned enabledC2(uint32_t flagsU, uint32_t flagsV, int g) {
    return ((~flagsU >> (1 + g)) & 1) | (((~flagsV >> (1 + g)) & 1) << 1);
}

// A horizontal edge, 4 U and 4 V columns (8 bytes) at p. Unpacking two rows
// pairs U with U and V with V, in the lane order U, V, U, V, ..
void horGroupC2(uint8_t* p, ptrdiff_t step, int32_t pq, unsigned on) {
    __m128i r[8], q[4], p4, p5;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) r[k] = simd::load8(rowOf(p, step, k - 4));
    pairsOfRows(r, q);
    if (!filterGroup(q, quantizer(pq), lanes(kEnableC2[on]), pattern(kThirdC2), p4, p5)) return;
    const __m128i out = _mm_packus_epi16(p4, p5);
    simd::store8(rowOf(p, step, -1), out);
    simd::store8(p, _mm_srli_si128(out, 8));
}

// Within each dword, the bytes (U, V, U', V') to (U, U', V, V').
alignas(16) constexpr std::array<int8_t, 16> kPlanePairs = {0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15};

// A vertical edge, 8 rows of U, V pairs at p (bytes -8..7 read): rows 0-3
// and 4-7 are two groups of lanes U, V, U, V, .. by row.
void verEdgeC2(uint8_t* p, ptrdiff_t step, int32_t pq, uint32_t flagsU, uint32_t flagsV) {
    const __m128i pqv = quantizer(pq), third = pattern(kThirdC2), planePairs = pattern(kPlanePairs);
    __m128i p4[2] = {zero(), zero()}, p5[2] = {zero(), zero()};
    bool changed[2] = {false, false};
#pragma GCC unroll 2
    for (int g = 0; g < 2; ++g) {
        const unsigned on = enabledC2(flagsU, flagsV, g);
        if (!on) continue;
        // Dword k of row i holds columns 2k - 4 and 2k - 3 of U and V.
        __m128i q[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) q[i] = simd::load16(rowOf(p, step, 4 * g + i) - 8);
        simd::transpose4x4_32(q[0], q[1], q[2], q[3]);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) q[k] = _mm_shuffle_epi8(q[k], planePairs);
        changed[g] = filterGroup(q, pqv, lanes(kEnableC2[on]), third, p4[g], p5[g]);
    }
    if (!changed[0] && !changed[1]) return;
    const __m128i b4 = _mm_packus_epi16(p4[0], p4[1]), b5 = _mm_packus_epi16(p5[0], p5[1]);
    const __m128i lo = _mm_unpacklo_epi16(b4, b5), hi = _mm_unpackhi_epi16(b4, b5);  // U4 V4 U5 V5 by row
    uint8_t* o = p - 2;
    if (changed[0]) {
        storeDword<0>(rowOf(o, step, 0), lo);
        storeDword<1>(rowOf(o, step, 1), lo);
        storeDword<2>(rowOf(o, step, 2), lo);
        storeDword<3>(rowOf(o, step, 3), lo);
    }
    if (changed[1]) {
        storeDword<0>(rowOf(o, step, 4), hi);
        storeDword<1>(rowOf(o, step, 5), hi);
        storeDword<2>(rowOf(o, step, 6), hi);
        storeDword<3>(rowOf(o, step, 7), hi);
    }
}

// The checks of every form: -8 for a null pointer; then the edge filtered
// with PQUANT, the low 16 bits of the quantizer, signed, unless that is 0 or
// less, which filters nothing.
template <typename Filter>
inline StatusCode checkedEdge(const uint8_t* p, int32_t quant, Filter filter) {
    if (!p) return QEV_ERR_NULL_PTR;
    const int32_t pq = static_cast<int16_t>(static_cast<uint16_t>(quant));
    if (pq > 0) filter(pq);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviFilterDeblockingLuma_HorEdge_VC1_8u_C1IR(uint8_t* pSrcDst, int32_t quant, int32_t srcDstStep,
                                                        uint32_t flags) {
    return checkedEdge(pSrcDst, quant, [&](int32_t pq) {
        if ((flags & 15) == 0) {
            horEdge16(pSrcDst, srcDstStep, pq, lanes(kEnableC1[3]), lanes(kEnableC1[3]), pattern(kThirdC1));
        } else {
            horGroupByFlags(pSrcDst, srcDstStep, pq, flags & 3);
            horGroupByFlags(pSrcDst + 8, srcDstStep, pq, (flags >> 2) & 3);
        }
    });
}

StatusCode qeviFilterDeblockingLuma_VerEdge_VC1_8u_C1IR(uint8_t* pSrcDst, int32_t quant, int32_t srcDstStep,
                                                        uint32_t flags) {
    return checkedEdge(pSrcDst, quant, [&](int32_t pq) {
        kVerGroupTable[flags & 3](pSrcDst, srcDstStep, pq);
        kVerGroupTable[(flags >> 2) & 3](rowOf(pSrcDst, srcDstStep, 8), srcDstStep, pq);
    });
}

StatusCode qeviFilterDeblockingChroma_HorEdge_VC1_8u_C1IR(uint8_t* pSrcDst, int32_t quant, int32_t srcDstStep,
                                                          uint32_t flags) {
    return checkedEdge(pSrcDst, quant, [&](int32_t pq) {
        horGroupByFlags(pSrcDst, srcDstStep, pq, (flags >> 1) & 3);
    });
}

StatusCode qeviFilterDeblockingChroma_VerEdge_VC1_8u_C1IR(uint8_t* pSrcDst, int32_t quant, int32_t srcDstStep,
                                                          uint32_t flags) {
    return checkedEdge(pSrcDst, quant, [&](int32_t pq) {
        kVerGroupTable[(flags >> 1) & 3](pSrcDst, srcDstStep, pq);
    });
}

StatusCode qeviFilterDeblockingChroma_HorEdge_VC1_8u_C2IR(uint8_t* pSrcDst, int32_t quant, int32_t srcDstStep,
                                                          uint32_t flagsU, uint32_t flagsV) {
    return checkedEdge(pSrcDst, quant, [&](int32_t pq) {
        const unsigned on0 = enabledC2(flagsU, flagsV, 0), on1 = enabledC2(flagsU, flagsV, 1);
        if (on0 && on1)
            horEdge16(pSrcDst, srcDstStep, pq, lanes(kEnableC2[on0]), lanes(kEnableC2[on1]), pattern(kThirdC2));
        else if (on0)
            horGroupC2(pSrcDst, srcDstStep, pq, on0);
        else if (on1)
            horGroupC2(pSrcDst + 8, srcDstStep, pq, on1);
    });
}

StatusCode qeviFilterDeblockingChroma_VerEdge_VC1_8u_C2IR(uint8_t* pSrcDst, int32_t quant, int32_t srcDstStep,
                                                          uint32_t flagsU, uint32_t flagsV) {
    return checkedEdge(pSrcDst, quant, [&](int32_t pq) {
        if (enabledC2(flagsU, flagsV, 0) | enabledC2(flagsU, flagsV, 1))
            verEdgeC2(pSrcDst, srcDstStep, pq, flagsU, flagsV);
    });
}

}  // namespace impl
}  // namespace qev
