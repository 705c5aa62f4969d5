// H.263 edge filters, in place: the deblocking filter of 8- and 16-sample
// edges and the block-boundary filter of the reduced-resolution update mode.
//
// Kernels work on 8 lines at a time without branching on sample values.
// Horizontal edges take the lines a..d as whole row loads; vertical edges
// gather the 4 (or 2) bytes around the edge from each row and transpose them
// into one register per sample position, then back.
#include <smmintrin.h>
#include <tmmintrin.h>

#include <utility>

#include "frame/common.h"
#include "frame/simd.h"
#include "mpeg4/h263_filter_tables.h"
#include "qevvc/h263_filters.h"

namespace qev {
namespace {

enum class Edge { Hor, Ver };

// ---------------------------------------------------------------- deblocking

// a..d of 8 lines in 16-bit lanes. |a - 4b + 4c - d| stays below 1276 and
// every corrected sample within -160..415, far inside 16 bits; the stores
// clip to 0..255 by unsigned saturation.
struct DeblockLines {
    __m128i a, b, c, d;
};

// trunc(x / 2^Shift) for |x| < 2^15: an arithmetic shift after adding
// 2^Shift - 1 to negative values.
template <int Shift>
inline __m128i divTrunc(__m128i x) {
    const __m128i bias = _mm_and_si128(_mm_srai_epi16(x, 15), _mm_set1_epi16((1 << Shift) - 1));
    return _mm_srai_epi16(_mm_add_epi16(x, bias), Shift);
}

// Limited: d1 ramps down from |delta| = strength to 0 at 2 x strength as
// max(0, |delta| - max(0, 2 (|delta| - strength))), made with unsigned
// saturating subtractions of non-negative lanes.
template <bool Limited>
inline void deblock(DeblockLines& l, __m128i strength) {
    const __m128i delta = divTrunc<3>(_mm_add_epi16(_mm_sub_epi16(l.a, l.d), _mm_slli_epi16(_mm_sub_epi16(l.c, l.b), 2)));
    __m128i magnitude = _mm_abs_epi16(delta);
    if constexpr (Limited)
        magnitude = _mm_subs_epu16(magnitude, _mm_slli_epi16(_mm_subs_epu16(magnitude, strength), 1));
    const __m128i d1 = _mm_sign_epi16(magnitude, delta);
    const __m128i limit = _mm_srli_epi16(magnitude, 1);
    const __m128i d2 = _mm_min_epi16(_mm_max_epi16(divTrunc<2>(_mm_sub_epi16(l.a, l.d)), _mm_sub_epi16(_mm_setzero_si128(), limit)), limit);
    l.a = _mm_sub_epi16(l.a, d2);
    l.b = _mm_add_epi16(l.b, d1);
    l.c = _mm_sub_epi16(l.c, d1);
    l.d = _mm_add_epi16(l.d, d2);
}

// Byte k of each 4-byte row to byte 4k.. of the register and back: the 4x4
// byte transpose within each 32-bit group.
inline __m128i transpose4x4Bytes(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
}

inline __m128i loadRows4(const uint8_t* p, int32_t step, int y) {
    __m128i v = simd::load4(rowAt(p, step, y));
    v = _mm_insert_epi32(v, static_cast<int32_t>(simd::loadU32(rowAt(p, step, y + 1))), 1);
    v = _mm_insert_epi32(v, static_cast<int32_t>(simd::loadU32(rowAt(p, step, y + 2))), 2);
    return _mm_insert_epi32(v, static_cast<int32_t>(simd::loadU32(rowAt(p, step, y + 3))), 3);
}

inline void storeRows4(uint8_t* p, int32_t step, int y, __m128i v) {
    simd::storeU32(rowAt(p, step, y), static_cast<uint32_t>(_mm_cvtsi128_si32(v)));
    simd::storeU32(rowAt(p, step, y + 1), static_cast<uint32_t>(_mm_extract_epi32(v, 1)));
    simd::storeU32(rowAt(p, step, y + 2), static_cast<uint32_t>(_mm_extract_epi32(v, 2)));
    simd::storeU32(rowAt(p, step, y + 3), static_cast<uint32_t>(_mm_extract_epi32(v, 3)));
}

// Columns -2..+1 of the 8 rows from p (which names column 0 of row 0).
template <bool Limited>
inline void deblockVertical8(uint8_t* p, int32_t step, __m128i strength) {
    uint8_t* q = p - 2;
    const __m128i top = transpose4x4Bytes(loadRows4(q, step, 0));     // a0-3 b0-3 c0-3 d0-3
    const __m128i bottom = transpose4x4Bytes(loadRows4(q, step, 4));  // a4-7 b4-7 c4-7 d4-7
    const __m128i ab = _mm_unpacklo_epi32(top, bottom), cd = _mm_unpackhi_epi32(top, bottom);
    const __m128i zero = _mm_setzero_si128();
    DeblockLines l{_mm_cvtepu8_epi16(ab), _mm_unpackhi_epi8(ab, zero), _mm_cvtepu8_epi16(cd), _mm_unpackhi_epi8(cd, zero)};
    deblock<Limited>(l, strength);
    const __m128i ab2 = _mm_packus_epi16(l.a, l.b), cd2 = _mm_packus_epi16(l.c, l.d);
    const __m128i ac = _mm_unpacklo_epi32(ab2, cd2), bd = _mm_unpackhi_epi32(ab2, cd2);  // a0-3 c0-3 a4-7 c4-7 | b.. d..
    storeRows4(q, step, 0, transpose4x4Bytes(_mm_unpacklo_epi32(ac, bd)));
    storeRows4(q, step, 4, transpose4x4Bytes(_mm_unpackhi_epi32(ac, bd)));
}

// Rows -2..+1 from p, Width (8 or 16) columns.
template <bool Limited, int Width>
inline void deblockHorizontal(uint8_t* p, int32_t step, __m128i strength) {
    uint8_t* rows[4] = {rowAt(p, step, -2), rowAt(p, step, -1), p, rowAt(p, step, 1)};
    if constexpr (Width == 8) {
        DeblockLines l{simd::loadWidenU8<8>(rows[0]), simd::loadWidenU8<8>(rows[1]), simd::loadWidenU8<8>(rows[2]),
                       simd::loadWidenU8<8>(rows[3])};
        deblock<Limited>(l, strength);
        const __m128i ab = _mm_packus_epi16(l.a, l.b), cd = _mm_packus_epi16(l.c, l.d);
        simd::store8(rows[0], ab);
        simd::store8(rows[1], _mm_unpackhi_epi64(ab, ab));
        simd::store8(rows[2], cd);
        simd::store8(rows[3], _mm_unpackhi_epi64(cd, cd));
    } else {
        const __m128i zero = _mm_setzero_si128();
        __m128i v[4];
        for (int i = 0; i < 4; ++i) v[i] = simd::load16(rows[i]);
        DeblockLines lo{_mm_cvtepu8_epi16(v[0]), _mm_cvtepu8_epi16(v[1]), _mm_cvtepu8_epi16(v[2]), _mm_cvtepu8_epi16(v[3])};
        DeblockLines hi{_mm_unpackhi_epi8(v[0], zero), _mm_unpackhi_epi8(v[1], zero), _mm_unpackhi_epi8(v[2], zero),
                        _mm_unpackhi_epi8(v[3], zero)};
        deblock<Limited>(lo, strength);
        deblock<Limited>(hi, strength);
        simd::store16(rows[0], _mm_packus_epi16(lo.a, hi.a));
        simd::store16(rows[1], _mm_packus_epi16(lo.b, hi.b));
        simd::store16(rows[2], _mm_packus_epi16(lo.c, hi.c));
        simd::store16(rows[3], _mm_packus_epi16(lo.d, hi.d));
    }
}

// One edge of Lines (8 or 16) lines; strength is read only when Limited.
template <bool Limited, int Lines, Edge E>
void ownFilterDeblocking_H263_8u(uint8_t* p, int32_t step, uint32_t strength) {
    static_assert(Lines == 8 || Lines == 16);
    const __m128i s = _mm_set1_epi16(static_cast<int16_t>(strength));
    if constexpr (E == Edge::Hor) {
        deblockHorizontal<Limited, Lines>(p, step, s);
    } else {
        deblockVertical8<Limited>(p, step, s);
        if constexpr (Lines == 16) deblockVertical8<Limited>(rowAt(p, step, 8), step, s);
    }
}

constexpr auto ownFilterDeblocking8x8HorEdge_H263_8u = ownFilterDeblocking_H263_8u<true, 8, Edge::Hor>;
constexpr auto ownFilterDeblocking8x8VerEdge_H263_8u = ownFilterDeblocking_H263_8u<true, 8, Edge::Ver>;
constexpr auto ownFilterDeblocking16x16HorEdge_H263_8u = ownFilterDeblocking_H263_8u<false, 16, Edge::Hor>;
constexpr auto ownFilterDeblocking16x16VerEdge_H263_8u = ownFilterDeblocking_H263_8u<false, 16, Edge::Ver>;

// ---------------------------------------------------------------- block boundary

// b = (3b + c + 2) >> 2 and c = (b + 3c + 2) >> 2 on bytes, exactly.
inline void blockBoundary(__m128i& b, __m128i& c) {
    const __m128i b2 = simd::avg3_8u(c, b, b);
    c = simd::avg3_8u(b, c, c);
    b = b2;
}

// The two bytes at q of rows 0..7 as the 16-bit lanes of a register, and back.
template <int... Y>
inline __m128i gatherPairs(const uint8_t* q, int32_t step, std::integer_sequence<int, Y...>) {
    __m128i v = _mm_setzero_si128();
    ((v = _mm_insert_epi16(v, simd::loadU16(rowAt(q, step, Y)), Y)), ...);
    return v;
}
template <int... Y>
inline void scatterPairs(uint8_t* q, int32_t step, __m128i v, std::integer_sequence<int, Y...>) {
    (simd::storeU16(rowAt(q, step, Y), static_cast<uint16_t>(_mm_extract_epi16(v, Y))), ...);
}

// 16 lines: rows -1 and 0 of 16 columns, or columns -1 and 0 of 16 rows
// gathered as byte pairs and split into a register of b and one of c.
template <Edge E>
void ownFilterBlockBoundary_H263_8u(uint8_t* p, int32_t step) {
    if constexpr (E == Edge::Hor) {
        uint8_t* above = rowAt(p, step, -1);
        __m128i b = simd::load16(above), c = simd::load16(p);
        blockBoundary(b, c);
        simd::store16(above, b);
        simd::store16(p, c);
    } else {
        uint8_t* q = p - 1;
        // b0 c0 b1 c1 ... of rows 0-7 and of rows 8-15.
        __m128i pairs[2] = {gatherPairs(q, step, std::make_integer_sequence<int, 8>{}),
                            gatherPairs(rowAt(q, step, 8), step, std::make_integer_sequence<int, 8>{})};
        const __m128i split = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
        const __m128i top = _mm_shuffle_epi8(pairs[0], split), bottom = _mm_shuffle_epi8(pairs[1], split);
        __m128i b = _mm_unpacklo_epi64(top, bottom), c = _mm_unpackhi_epi64(top, bottom);
        blockBoundary(b, c);
        scatterPairs(q, step, _mm_unpacklo_epi8(b, c), std::make_integer_sequence<int, 8>{});
        scatterPairs(rowAt(q, step, 8), step, _mm_unpackhi_epi8(b, c), std::make_integer_sequence<int, 8>{});
    }
}

constexpr auto ownFilterBlockBoundaryHorEdge_H263_8u = ownFilterBlockBoundary_H263_8u<Edge::Hor>;
constexpr auto ownFilterBlockBoundaryVerEdge_H263_8u = ownFilterBlockBoundary_H263_8u<Edge::Ver>;

using DeblockKernel = void (*)(uint8_t*, int32_t, uint32_t);

StatusCode deblock8x8(DeblockKernel kernel, uint8_t* pSrcDst, int32_t step, int32_t QP) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if (QP < 1 || QP > 31) return QEV_ERR_QP;
    kernel(pSrcDst, step, H263DeblockingStrengthTable[QP]);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviFilterDeblocking8x8HorEdge_H263_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep, int32_t QP) {
    return deblock8x8(ownFilterDeblocking8x8HorEdge_H263_8u, pSrcDst, srcDstStep, QP);
}

StatusCode qeviFilterDeblocking8x8VerEdge_H263_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep, int32_t QP) {
    return deblock8x8(ownFilterDeblocking8x8VerEdge_H263_8u, pSrcDst, srcDstStep, QP);
}

StatusCode qeviFilterDeblocking16x16HorEdge_H263_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    ownFilterDeblocking16x16HorEdge_H263_8u(pSrcDst, srcDstStep, 0);
    return QEV_OK;
}

StatusCode qeviFilterDeblocking16x16VerEdge_H263_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    ownFilterDeblocking16x16VerEdge_H263_8u(pSrcDst, srcDstStep, 0);
    return QEV_OK;
}

StatusCode qeviFilterBlockBoundaryHorEdge_H263_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    ownFilterBlockBoundaryHorEdge_H263_8u(pSrcDst, srcDstStep);
    return QEV_OK;
}

StatusCode qeviFilterBlockBoundaryVerEdge_H263_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    ownFilterBlockBoundaryVerEdge_H263_8u(pSrcDst, srcDstStep);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
