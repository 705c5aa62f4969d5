// DV 2-4-8 DCTs of one 8x8 block in place: the forward transform, the inverse
// and the reduced inverse that yields one sample per 2x2 group.
//
// The fixed-point steps decide the result bit for bit, including where values
// leave their nominal ranges: 32-bit sums wrap (paddd, pmulld), 16-bit keeps
// wrap (pslld/pshufb narrowing, psllw), saturating steps use packssdw and
// paddsw, and high-half products are pmulhw. Blocks need no alignment.
#include <smmintrin.h>
#include <tmmintrin.h>

#include <array>
#include <cstdint>

#include "frame/simd.h"
#include "mpeg2dv/dv_dct248_tables.h"
#include "qevvc.h"

namespace qev {
namespace {

using simd::load16;
using simd::store16;
using namespace dct248;

// ---------------------------------------------------------------- forward

// pmaddwd operands for coefficient h and tap k over (p_k, p_7-k) pairs of
// four rows (lanes 2r, 2r+1 for row r of an even-odd-even-odd group):
// (K, K) sums the pair for even h, (K, -K) takes its difference for odd h.
struct FrwPairs {
    alignas(16) int16_t v[8][4][8];
};
constexpr FrwPairs makeFrwPairs() {
    FrwPairs t{};
    for (int h = 0; h < 8; ++h)
        for (int k = 0; k < 4; ++k)
            for (int r = 0; r < 4; ++r) {
                const int16_t c = (r & 1) ? kFrwOdd[h][k] : kFrwEven[h][k];
                t.v[h][k][2 * r] = c;
                t.v[h][k][2 * r + 1] = static_cast<int16_t>((h & 1) ? -c : c);
            }
    return t;
}
constexpr FrwPairs kFrwPairs = makeFrwPairs();

inline __m128i loadConst(const int16_t (&v)[8]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(v)); }

// The vertical step of one half (sums or differences) of four columns, in
// 32-bit lanes; out receives the half's rows 0..3 before the 16-bit keep.
inline void frwVertical4(__m128i u0, __m128i u1, __m128i u2, __m128i u3, __m128i out[4]) {
    const __m128i tan = _mm_set1_epi32(kTanPi8), half = _mm_set1_epi32(32768);
    const __m128i d03 = _mm_sub_epi32(u0, u3), d12 = _mm_sub_epi32(u1, u2);
    out[0] = _mm_add_epi32(_mm_add_epi32(u0, u1), _mm_add_epi32(u2, u3));
    out[1] = _mm_add_epi32(d03, _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(d12, tan), half), 16));
    out[2] = _mm_sub_epi32(_mm_add_epi32(u0, u3), _mm_add_epi32(u1, u2));
    out[3] = _mm_sub_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(d03, tan), half), 16), d12);
}

// Rows 0..7 of the vertical step for columns 4c..4c+3.
inline void frwVerticalColumns(const int16_t* block, int c, __m128i out[8]) {
    __m128i x[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) x[r] = simd::loadWidenS16(block + 8 * r + 4 * c);
    __m128i s[4], d[4];
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        s[i] = _mm_add_epi32(x[2 * i], x[2 * i + 1]);
        d[i] = _mm_sub_epi32(x[2 * i], x[2 * i + 1]);
    }
    frwVertical4(s[0], s[1], s[2], s[3], out);
    frwVertical4(d[0], d[1], d[2], d[3], out + 4);
}

// Coefficient h of four rows from their (p_k, p_7-k) pairs: the four products
// summed (wrapping), rounded and shifted.
inline __m128i frwCoefficient(const __m128i pairs[4], int h) {
    __m128i sum = _mm_set1_epi32(32768);
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) sum = _mm_add_epi32(sum, _mm_madd_epi16(pairs[k], loadConst(kFrwPairs.v[h][k])));
    return _mm_srai_epi32(sum, 16);
}

void frw248(int16_t* block) {
    __m128i lo[8], hi[8], v[8];
    frwVerticalColumns(block, 0, lo);
    frwVerticalColumns(block, 1, hi);
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) v[r] = simd::low16Of32(lo[r], hi[r]);
    simd::transpose8x8_16(v);  // v[k]: value k of every row
    __m128i pairsLo[4], pairsHi[4];
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) {
        pairsLo[k] = _mm_unpacklo_epi16(v[k], v[7 - k]);  // rows 0..3
        pairsHi[k] = _mm_unpackhi_epi16(v[k], v[7 - k]);  // rows 4..7
    }
    __m128i coef[8];
#pragma GCC unroll 8
    for (int h = 0; h < 8; ++h) coef[h] = simd::low16Of32(frwCoefficient(pairsLo, h), frwCoefficient(pairsHi, h));
    simd::transpose8x8_16(coef);
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) store16(block + 8 * r, coef[r]);
}

// ---------------------------------------------------------------- inverse

inline __m128i pair16(int32_t a, int32_t b) { return simd::set1Pair16(a, b); }
// (x + 2^(n-1)) >> n per 32-bit lane, saturated to 16 bits: lanes of lo, then hi.
template <int N>
inline __m128i roundPack(__m128i lo, __m128i hi) {
    const __m128i r = _mm_set1_epi32(1 << (N - 1));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, r), N), _mm_srai_epi32(_mm_add_epi32(hi, r), N));
}

// The horizontal step for four rows whose values k and k' are interleaved in
// a04, a26, a17, a35 (pairs of each row); e and o receive E0..E3 and O0..O3 in
// 32-bit lanes before rounding, o1 and o2 the wrapped 14-bit-shifted sums.
struct InvRowHalf {
    __m128i e[4], o0, o3, o1, o2;
};
inline InvRowHalf invHorizontal4(__m128i a04, __m128i a26, __m128i a17, __m128i a35) {
    InvRowHalf r;
    const __m128i x = _mm_madd_epi16(a04, pair16(kC4, kC4)), xd = _mm_madd_epi16(a04, pair16(kC4, -kC4));
    const __m128i y = _mm_madd_epi16(a26, pair16(kC2, kC6)), yd = _mm_madd_epi16(a26, pair16(kC6, -kC2));
    r.e[0] = _mm_add_epi32(x, y);
    r.e[1] = _mm_add_epi32(xd, yd);
    r.e[2] = _mm_sub_epi32(xd, yd);
    r.e[3] = _mm_sub_epi32(x, y);
    const __m128i p = _mm_madd_epi16(a17, pair16(kC1, kC7)), q = _mm_madd_epi16(a17, pair16(kC7, -kC1));
    const __m128i rr = _mm_madd_epi16(a35, pair16(kC3, kC5)), s = _mm_madd_epi16(a35, pair16(-kC5, kC3));
    r.o0 = _mm_add_epi32(p, rr);
    r.o3 = _mm_add_epi32(q, s);
    // P + Q - R - S may leave 32 bits: paddd/psubd wrap it.
    const __m128i quarter = _mm_set1_epi32(8192);
    r.o1 = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(_mm_add_epi32(p, q), _mm_add_epi32(rr, s)), quarter), 14);
    r.o2 = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_sub_epi32(p, q), _mm_sub_epi32(s, rr)), quarter), 14);
    return r;
}

// The vertical step of one half (z0..z3 its rows), rounded: its four rows.
inline void invVertical4(__m128i z0, __m128i z1, __m128i z2, __m128i z3, __m128i out[4]) {
    const __m128i z1x4 = _mm_slli_epi16(z1, 2), z3x4 = _mm_slli_epi16(z3, 2);
    const __m128i c2 = _mm_set1_epi16(kC2), c6 = _mm_set1_epi16(kC6), r = _mm_set1_epi16(32);
    const __m128i a = _mm_adds_epi16(_mm_mulhi_epi16(z1x4, c2), _mm_mulhi_epi16(z3x4, c6));
    const __m128i b = _mm_subs_epi16(_mm_mulhi_epi16(z1x4, c6), _mm_mulhi_epi16(z3x4, c2));
    const __m128i s = _mm_adds_epi16(z0, z2), d = _mm_subs_epi16(z0, z2);
    out[0] = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(s, a), r), 6);
    out[1] = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(d, b), r), 6);
    out[2] = _mm_srai_epi16(_mm_adds_epi16(_mm_subs_epi16(d, b), r), 6);
    out[3] = _mm_srai_epi16(_mm_adds_epi16(_mm_subs_epi16(s, a), r), 6);
}

void inv248(int16_t* block) {
    __m128i a[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) a[r] = _mm_slli_epi16(load16(block + 8 * r), 4);  // w16(16 c)
    simd::transpose8x8_16(a);                                                   // a[k]: coefficient k of every row
    const InvRowHalf lo = invHorizontal4(_mm_unpacklo_epi16(a[0], a[4]), _mm_unpacklo_epi16(a[2], a[6]),
                                         _mm_unpacklo_epi16(a[1], a[7]), _mm_unpacklo_epi16(a[3], a[5]));
    const InvRowHalf hi = invHorizontal4(_mm_unpackhi_epi16(a[0], a[4]), _mm_unpackhi_epi16(a[2], a[6]),
                                         _mm_unpackhi_epi16(a[1], a[7]), _mm_unpackhi_epi16(a[3], a[5]));
    __m128i e[4];
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) e[i] = roundPack<15>(lo.e[i], hi.e[i]);
    // The wrapped 16-bit keeps times 11585, rounded: pmulhrsw is (x c + 2^14) >> 15.
    const __m128i c = _mm_set1_epi16(kHalfSqrt2);
    const __m128i o[4] = {roundPack<15>(lo.o0, hi.o0), _mm_mulhrs_epi16(simd::low16Of32(lo.o1, hi.o1), c),
                          _mm_mulhrs_epi16(simd::low16Of32(lo.o2, hi.o2), c), roundPack<15>(lo.o3, hi.o3)};
    __m128i y[8];
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        y[i] = _mm_adds_epi16(e[i], o[i]);
        y[7 - i] = _mm_subs_epi16(e[i], o[i]);
    }
    simd::transpose8x8_16(y);  // y[r]: row r
    __m128i sum[4], dif[4];
    invVertical4(y[0], y[1], y[2], y[3], sum);
    invVertical4(y[4], y[5], y[6], y[7], dif);
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        store16(block + 16 * i, _mm_adds_epi16(sum[i], dif[i]));
        store16(block + 16 * i + 8, _mm_subs_epi16(sum[i], dif[i]));
    }
}

// ---------------------------------------------------------------- reduced inverse

// V[i][k] for output rows 2j (lanes 0..3) and 2j+1 (lanes 4..7).
struct RedVPairs {
    alignas(16) int16_t v[2][4][8];
};
constexpr RedVPairs makeRedVPairs() {
    RedVPairs t{};
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 4; ++k)
            for (int lane = 0; lane < 8; ++lane) t.v[j][k][lane] = kRedV[2 * j + lane / 4][k];
    return t;
}
constexpr RedVPairs kRedVPairs = makeRedVPairs();

// pshufb masks that broadcast 16-bit lane h.
struct Broadcast16 {
    alignas(16) int8_t v[8][16];
};
constexpr Broadcast16 makeBroadcast16() {
    Broadcast16 t{};
    for (int h = 0; h < 8; ++h)
        for (int b = 0; b < 16; ++b) t.v[h][b] = static_cast<int8_t>(2 * h + (b & 1));
    return t;
}
constexpr Broadcast16 kBroadcast16 = makeBroadcast16();

// t_0..t_7 of one coefficient row: the eight products summed pairwise,
// saturating, in the grouping ((p0 + p1) + (p2 + p3)) + ((p4 + p5) + (p6 + p7)).
inline __m128i redRowSums(const int16_t* row) {
    const __m128i x = _mm_slli_epi16(load16(row), 4);
    __m128i p[8];
#pragma GCC unroll 8
    for (int h = 0; h < 8; ++h)
        p[h] = _mm_mulhi_epi16(_mm_shuffle_epi8(x, _mm_load_si128(reinterpret_cast<const __m128i*>(kBroadcast16.v[h]))),
                               loadConst(kRedM[h]));
    return _mm_adds_epi16(_mm_adds_epi16(_mm_adds_epi16(p[0], p[1]), _mm_adds_epi16(p[2], p[3])),
                          _mm_adds_epi16(_mm_adds_epi16(p[4], p[5]), _mm_adds_epi16(p[6], p[7])));
}

void redInv248(int16_t* block) {
    // g rows 0 | 1 and 2 | 3: neighbour sums saturated (phaddsw), >> 5, then w16(8 g).
    const __m128i g01 = _mm_slli_epi16(_mm_srai_epi16(_mm_hadds_epi16(redRowSums(block), redRowSums(block + 8)), 5), 3);
    const __m128i g23 =
        _mm_slli_epi16(_mm_srai_epi16(_mm_hadds_epi16(redRowSums(block + 16), redRowSums(block + 24)), 5), 3);
    const __m128i r[4] = {_mm_unpacklo_epi64(g01, g01), _mm_unpackhi_epi64(g01, g01), _mm_unpacklo_epi64(g23, g23),
                          _mm_unpackhi_epi64(g23, g23)};
#pragma GCC unroll 8
    for (int j = 0; j < 2; ++j) {
        __m128i m[4];
#pragma GCC unroll 8
        for (int k = 0; k < 4; ++k) m[k] = _mm_mulhi_epi16(r[k], loadConst(kRedVPairs.v[j][k]));
        store16(block + 8 * j, _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(m[0], m[1]), _mm_adds_epi16(m[2], m[3])), 3));
    }
}

}  // namespace

namespace impl {

StatusCode qeviDCT2x4x8Frw_16s_C1I(int16_t* pSrcDst) {
    if (!pSrcDst) return QEV_ERR_NULL_PTR;
    frw248(pSrcDst);
    return QEV_OK;
}

StatusCode qeviDCT2x4x8Inv_16s_C1I(int16_t* pSrcDst) {
    if (!pSrcDst) return QEV_ERR_NULL_PTR;
    inv248(pSrcDst);
    return QEV_OK;
}

StatusCode qeviDCT8x4x2To4x4Inv_DV_16s_C1I(int16_t* pSrcDst) {
    if (!pSrcDst) return QEV_ERR_NULL_PTR;
    redInv248(pSrcDst);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
