// VC-1 overlap smoothing of one 8x8 block edge: the 4-sample overlap filter
// across the edge, on 16-bit values in 16-bit lanes (one lane per position
// along the edge), 8-bit output through the unsigned-saturating pack.
//
// Each kernel has its own evaluation order: 7 x wraps (pmullw), every sum and
// difference saturates (paddsw, psubsw), the shift is arithmetic. Within
// +-3276 nothing saturates and all orders give the filter's exact values.
// Vertical edges gather the two columns on each side of the edge from eight
// rows into lanes, filter, and scatter the results back into the blocks.
#include <smmintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "frame/common.h"
#include "frame/simd.h"
#include "vc1/transform_common.h"

namespace qev {
namespace {

using namespace vc1;

// ---- Arithmetic ----

struct Edge4 {
    __m128i x0, x1, x2, x3;
};

inline __m128i times7(__m128i x) { return _mm_mullo_epi16(x, _mm_set1_epi16(7)); }
inline __m128i add(__m128i a, __m128i b) { return _mm_adds_epi16(a, b); }
inline __m128i sub(__m128i a, __m128i b) { return _mm_subs_epi16(a, b); }
inline __m128i shr3(__m128i a) { return _mm_srai_epi16(a, 3); }

// The evaluation orders of the four kernels.
enum class Order { HorC1, VerC1, HorC2, VerC2 };

template <Order O>
inline Edge4 smooth(const Edge4& x, __m128i r0, __m128i r1) {
    Edge4 y;
    if constexpr (O == Order::HorC1 || O == Order::VerC1) {
        y.x0 = shr3(add(add(times7(x.x0), x.x3), r0));
        if constexpr (O == Order::HorC1)
            y.x1 = shr3(add(add(sub(add(times7(x.x1), x.x3), x.x0), x.x2), r1));
        else
            y.x1 = shr3(add(add(add(sub(times7(x.x1), x.x0), r1), x.x3), x.x2));
        y.x2 = shr3(add(sub(add(add(times7(x.x2), x.x1), x.x0), x.x3), r0));
        y.x3 = shr3(add(add(times7(x.x3), x.x0), r1));
    } else {
        const __m128i d = sub(x.x3, x.x0);
        const __m128i e = O == Order::HorC2 ? sub(add(x.x2, d), x.x1) : add(sub(x.x2, x.x1), d);
        y.x0 = add(x.x0, shr3(add(d, r0)));
        y.x1 = add(x.x1, shr3(add(e, r1)));
        y.x2 = add(x.x2, shr3(sub(r0, e)));
        y.x3 = add(x.x3, shr3(sub(r1, d)));
    }
    return y;
}

// r0 by lane: 4, 3, 4, .. (rounding selector 0, and every horizontal edge),
// 3 everywhere (selector 1), 4 everywhere (selector 2). r1 = 7 - r0.
alignas(16) constexpr Lanes16 kRound0[3] = {
    {4, 3, 4, 3, 4, 3, 4, 3}, {3, 3, 3, 3, 3, 3, 3, 3}, {4, 4, 4, 4, 4, 4, 4, 4}};
inline __m128i round1(__m128i r0) { return _mm_sub_epi16(_mm_set1_epi16(7), r0); }

// ---- Memory ----

// Row r of a plane of T with a byte step (steps of the field forms are doubled
// step values, so they are taken as ptrdiff_t).
template <typename T>
inline T* rowOf(T* p, ptrdiff_t stepBytes, int r) {
    using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(p) + stepBytes * r);
}

// The two 16-bit values at p of rows 0..7 as two vectors (lane r = row r).
inline void loadColumnPair(const int16_t* p, ptrdiff_t step, __m128i& a, __m128i& b) {
    __m128i r[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) r[i] = simd::load4(rowOf(p, step, i));
    const __m128i s0 = _mm_unpacklo_epi16(r[0], r[4]), s1 = _mm_unpacklo_epi16(r[1], r[5]);  // a_i a_i+4 b_i b_i+4
    const __m128i s2 = _mm_unpacklo_epi16(r[2], r[6]), s3 = _mm_unpacklo_epi16(r[3], r[7]);
    const __m128i even = _mm_unpacklo_epi16(s0, s2);  // a0 a2 a4 a6 b0 b2 b4 b6
    const __m128i odd = _mm_unpacklo_epi16(s1, s3);   // a1 a3 a5 a7 b1 b3 b5 b7
    a = _mm_unpacklo_epi16(even, odd);
    b = _mm_unpackhi_epi16(even, odd);
}

// Four bytes of v's dword k at p.
template <int K>
inline void storeDword(void* p, __m128i v) {
    simd::storeU32(p, static_cast<uint32_t>(_mm_extract_epi32(v, K)));
}

// Rows 0..3 (lo) and 4..7 (hi), one dword a row, to the eight rows at p.
inline void storeRowDwords(void* p, ptrdiff_t step, __m128i lo, __m128i hi) {
    auto* b = static_cast<uint8_t*>(p);
    storeDword<0>(rowOf(b, step, 0), lo);
    storeDword<1>(rowOf(b, step, 1), lo);
    storeDword<2>(rowOf(b, step, 2), lo);
    storeDword<3>(rowOf(b, step, 3), lo);
    storeDword<0>(rowOf(b, step, 4), hi);
    storeDword<1>(rowOf(b, step, 5), hi);
    storeDword<2>(rowOf(b, step, 6), hi);
    storeDword<3>(rowOf(b, step, 7), hi);
}

// The values a, b (lane r = row r) back to the two 16-bit columns at p.
inline void storeColumnPair(int16_t* p, ptrdiff_t step, __m128i a, __m128i b) {
    storeRowDwords(p, step, _mm_unpacklo_epi16(a, b), _mm_unpackhi_epi16(a, b));
}

// The 16-bit values of 4 rows across a horizontal edge, 8 columns each.
inline Edge4 loadHorEdge(const int16_t* upper, ptrdiff_t upperStep, const int16_t* lower, ptrdiff_t lowerStep) {
    return {loadValues<8>(upper), loadValues<8>(rowOf(upper, upperStep, 1)), loadValues<8>(lower),
            loadValues<8>(rowOf(lower, lowerStep, 1))};
}

// U and V bytes of the two 8-lane vectors, interleaved U first.
inline __m128i interleavedBytes(__m128i u, __m128i v) {
    const __m128i uv = _mm_packus_epi16(u, v);
    return _mm_unpacklo_epi8(uv, _mm_srli_si128(uv, 8));
}

// ---- Kernels ----

// 8 columns: the four destination rows around the edge at pDst (row of x2).
void ownSmoothHorEdge8_VC1_16s8u_C1R(const int16_t* pUpper, ptrdiff_t upperStep, const int16_t* pLower,
                                     ptrdiff_t lowerStep, uint8_t* pDst, ptrdiff_t dstStep) {
    const __m128i r0 = loadLanes(kRound0[0]);
    const Edge4 y = smooth<Order::HorC1>(loadHorEdge(pUpper, upperStep, pLower, lowerStep), r0, round1(r0));
    simd::store8(rowOf(pDst, dstStep, -2), _mm_packus_epi16(y.x0, y.x0));
    simd::store8(rowOf(pDst, dstStep, -1), _mm_packus_epi16(y.x1, y.x1));
    simd::store8(pDst, _mm_packus_epi16(y.x2, y.x2));
    simd::store8(rowOf(pDst, dstStep, 1), _mm_packus_epi16(y.x3, y.x3));
}

// The same for U and V, written interleaved (16 bytes a row).
void ownSmoothHorEdge8_VC1_16s8u_P2C2R(const int16_t* pUpperU, ptrdiff_t upperStepU, const int16_t* pLowerU,
                                       ptrdiff_t lowerStepU, const int16_t* pUpperV, ptrdiff_t upperStepV,
                                       const int16_t* pLowerV, ptrdiff_t lowerStepV, uint8_t* pDst,
                                       ptrdiff_t dstStep) {
    const __m128i r0 = loadLanes(kRound0[0]), r1 = round1(r0);
    const Edge4 u = smooth<Order::HorC2>(loadHorEdge(pUpperU, upperStepU, pLowerU, lowerStepU), r0, r1);
    const Edge4 v = smooth<Order::HorC2>(loadHorEdge(pUpperV, upperStepV, pLowerV, lowerStepV), r0, r1);
    simd::store16(rowOf(pDst, dstStep, -2), interleavedBytes(u.x0, v.x0));
    simd::store16(rowOf(pDst, dstStep, -1), interleavedBytes(u.x1, v.x1));
    simd::store16(pDst, interleavedBytes(u.x2, v.x2));
    simd::store16(rowOf(pDst, dstStep, 1), interleavedBytes(u.x3, v.x3));
}

// 8 rows, r0 by rounding selector: the destination columns -2..1 at pDst and
// the 16-bit results back over both sources. Every read precedes every write.
void ownSmoothVerEdge8_VC1_16s8u_C1R(int16_t* pLeft, ptrdiff_t leftStep, int16_t* pRight, ptrdiff_t rightStep,
                                     uint8_t* pDst, ptrdiff_t dstStep, int selector) {
    Edge4 x;
    loadColumnPair(pLeft, leftStep, x.x0, x.x1);
    loadColumnPair(pRight, rightStep, x.x2, x.x3);
    const __m128i r0 = loadLanes(kRound0[selector]);
    const Edge4 y = smooth<Order::VerC1>(x, r0, round1(r0));
    storeColumnPair(pLeft, leftStep, y.x0, y.x1);
    storeColumnPair(pRight, rightStep, y.x2, y.x3);
    // Bytes y0 y1 y2 y3 of each row.
    const __m128i b02 = _mm_packus_epi16(y.x0, y.x2), b13 = _mm_packus_epi16(y.x1, y.x3);
    const __m128i w01 = _mm_unpacklo_epi8(b02, b13), w23 = _mm_unpackhi_epi8(b02, b13);
    storeRowDwords(pDst - 2, dstStep, _mm_unpacklo_epi16(w01, w23), _mm_unpackhi_epi16(w01, w23));
}

// The same for U and V with alternating rounding, the destination byte pairs
// -2..1 interleaved, the results back into all four blocks.
void ownSmoothVerEdge8_VC1_16s8u_P2C2R(int16_t* pLeftU, ptrdiff_t leftStepU, int16_t* pRightU, ptrdiff_t rightStepU,
                                       int16_t* pLeftV, ptrdiff_t leftStepV, int16_t* pRightV, ptrdiff_t rightStepV,
                                       uint8_t* pDst, ptrdiff_t dstStep) {
    Edge4 u, v;
    loadColumnPair(pLeftU, leftStepU, u.x0, u.x1);
    loadColumnPair(pRightU, rightStepU, u.x2, u.x3);
    loadColumnPair(pLeftV, leftStepV, v.x0, v.x1);
    loadColumnPair(pRightV, rightStepV, v.x2, v.x3);
    const __m128i r0 = loadLanes(kRound0[0]), r1 = round1(r0);
    u = smooth<Order::VerC2>(u, r0, r1);
    v = smooth<Order::VerC2>(v, r0, r1);
    storeColumnPair(pLeftU, leftStepU, u.x0, u.x1);
    storeColumnPair(pRightU, rightStepU, u.x2, u.x3);
    storeColumnPair(pLeftV, leftStepV, v.x0, v.x1);
    storeColumnPair(pRightV, rightStepV, v.x2, v.x3);
    // Per row the pairs (U, V) of y0..y3: a 16-bit 8x4 transpose.
    const __m128i w0 = interleavedBytes(u.x0, v.x0), w1 = interleavedBytes(u.x1, v.x1);
    const __m128i w2 = interleavedBytes(u.x2, v.x2), w3 = interleavedBytes(u.x3, v.x3);
    const __m128i lo01 = _mm_unpacklo_epi16(w0, w1), lo23 = _mm_unpacklo_epi16(w2, w3);  // rows 0..3
    const __m128i hi01 = _mm_unpackhi_epi16(w0, w1), hi23 = _mm_unpackhi_epi16(w2, w3);  // rows 4..7
    const __m128i rows[4] = {_mm_unpacklo_epi32(lo01, lo23), _mm_unpackhi_epi32(lo01, lo23),
                             _mm_unpacklo_epi32(hi01, hi23), _mm_unpackhi_epi32(hi01, hi23)};
    uint8_t* d = pDst - 4;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        simd::store8(rowOf(d, dstStep, 2 * i), rows[i]);
        simd::store8(rowOf(d, dstStep, 2 * i + 1), _mm_unpackhi_epi64(rows[i], rows[i]));
    }
}

}  // namespace

namespace impl {

StatusCode qeviSmoothingChroma_HorEdge_VC1_16s8u_C1R(const int16_t* pSrcUpper, int32_t upperStep,
                                                     const int16_t* pSrcLower, int32_t lowerStep, uint8_t* pDst,
                                                     int32_t dstStep) {
    if (!pSrcUpper || !pSrcLower || !pDst) return QEV_ERR_NULL_PTR;
    ownSmoothHorEdge8_VC1_16s8u_C1R(pSrcUpper, upperStep, pSrcLower, lowerStep, pDst, dstStep);
    return QEV_OK;
}

StatusCode qeviSmoothingChroma_HorEdge_VC1_16s8u_P2C2R(const int16_t* pSrcUpperU, int32_t upperStepU,
                                                       const int16_t* pSrcLowerU, int32_t lowerStepU,
                                                       const int16_t* pSrcUpperV, int32_t upperStepV,
                                                       const int16_t* pSrcLowerV, int32_t lowerStepV, uint8_t* pDst,
                                                       int32_t dstStep) {
    if (!pSrcUpperU || !pSrcLowerU || !pSrcUpperV || !pSrcLowerV || !pDst) return QEV_ERR_NULL_PTR;
    ownSmoothHorEdge8_VC1_16s8u_P2C2R(pSrcUpperU, upperStepU, pSrcLowerU, lowerStepU, pSrcUpperV, upperStepV,
                                      pSrcLowerV, lowerStepV, pDst, dstStep);
    return QEV_OK;
}

StatusCode qeviSmoothingChroma_VerEdge_VC1_16s8u_C1R(int16_t* pSrcLeft, int32_t leftStep, int16_t* pSrcRight,
                                                     int32_t rightStep, uint8_t* pDst, int32_t dstStep) {
    if (!pSrcLeft || !pSrcRight || !pDst) return QEV_ERR_NULL_PTR;
    ownSmoothVerEdge8_VC1_16s8u_C1R(pSrcLeft, leftStep, pSrcRight, rightStep, pDst, dstStep, 0);
    return QEV_OK;
}

StatusCode qeviSmoothingChroma_VerEdge_VC1_16s8u_P2C2R(int16_t* pSrcLeftU, int32_t leftStepU, int16_t* pSrcRightU,
                                                       int32_t rightStepU, int16_t* pSrcLeftV, int32_t leftStepV,
                                                       int16_t* pSrcRightV, int32_t rightStepV, uint8_t* pDst,
                                                       int32_t dstStep) {
    if (!pSrcLeftU || !pSrcRightU || !pSrcLeftV || !pSrcRightV || !pDst) return QEV_ERR_NULL_PTR;
    ownSmoothVerEdge8_VC1_16s8u_P2C2R(pSrcLeftU, leftStepU, pSrcRightU, rightStepU, pSrcLeftV, leftStepV, pSrcRightV,
                                      rightStepV, pDst, dstStep);
    return QEV_OK;
}

StatusCode qeviSmoothingLuma_HorEdge_VC1_16s8u_C1R(const int16_t* pSrcUpper, int32_t upperStep,
                                                   const int16_t* pSrcLower, int32_t lowerStep, uint8_t* pDst,
                                                   int32_t dstStep, int32_t edgeFlags) {
    if (!pSrcUpper || !pSrcLower || !pDst) return QEV_ERR_NULL_PTR;
    if (edgeFlags & 3) ownSmoothHorEdge8_VC1_16s8u_C1R(pSrcUpper, upperStep, pSrcLower, lowerStep, pDst, dstStep);
    if (edgeFlags & 12)
        ownSmoothHorEdge8_VC1_16s8u_C1R(pSrcUpper + 8, upperStep, pSrcLower + 8, lowerStep, pDst + 8, dstStep);
    return QEV_OK;
}

StatusCode qeviSmoothingLuma_VerEdge_VC1_16s8u_C1R(int16_t* pSrcLeft, int32_t leftStep, int16_t* pSrcRight,
                                                   int32_t rightStep, uint8_t* pDst, int32_t dstStep,
                                                   int32_t fieldMode, int32_t edgeFlags) {
    if (!pSrcLeft || !pSrcRight || !pDst) return QEV_ERR_NULL_PTR;
    if (edgeFlags == 0) return QEV_OK;
    const ptrdiff_t ls = leftStep, rs = rightStep, ds = dstStep;
    if (fieldMode == 0) {
        if (edgeFlags & 3) ownSmoothVerEdge8_VC1_16s8u_C1R(pSrcLeft, ls, pSrcRight, rs, pDst, ds, 0);
        if (edgeFlags & 12)
            ownSmoothVerEdge8_VC1_16s8u_C1R(rowOf(pSrcLeft, ls, 8), ls, rowOf(pSrcRight, rs, 8), rs,
                                            rowOf(pDst, ds, 8), ds, 0);
    } else if (fieldMode >= 1 && fieldMode <= 3) {
        // Destination fields: even rows with r0 = 4 from the first eight rows
        // read, odd rows with r0 = 3 from the second eight. A block read as
        // fields takes every other row, its second field one step down.
        const bool leftFields = fieldMode == 1, rightFields = fieldMode == 2;
        const ptrdiff_t lStep = leftFields ? 2 * ls : ls, rStep = rightFields ? 2 * rs : rs;
        ownSmoothVerEdge8_VC1_16s8u_C1R(pSrcLeft, lStep, pSrcRight, rStep, pDst, 2 * ds, 2);
        ownSmoothVerEdge8_VC1_16s8u_C1R(rowOf(pSrcLeft, ls, leftFields ? 1 : 8), lStep,
                                        rowOf(pSrcRight, rs, rightFields ? 1 : 8), rStep, rowOf(pDst, ds, 1), 2 * ds,
                                        1);
    }
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
