// The 8x8 fixed-point DCT pair: forward from 8-bit samples to 16-bit
// coefficients, inverse back to samples clamped to 0..255.
//
// Both are separable. The column pass works on the eight columns at once, a
// row of the block in each register, in saturating 16-bit arithmetic with
// products that keep the upper 16 bits (pmulhw): tangent multipliers below 1,
// and for those above 1/2 or 1 the product a + hi(a, k - 2^16). The row pass
// takes one row at a time with pmaddwd over the row's weights
// c_k = round(2^15 cos(k pi / 16) cos(m pi / 16)), m the row's class; its
// 32-bit sums wrap, as pmaddwd and paddd do (the weights stay below 2^15, so
// no pmaddwd pair overflows). The forward transform runs columns then rows,
// the inverse rows then columns, so neither needs a transpose.
#include <smmintrin.h>

#include <array>
#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "mpeg2dv/dct8x8.h"

namespace qev {
namespace {

// Column multipliers: round(2^16 tan(pi / 16)), round(2^16 tan(pi / 8)),
// round(2^16 tan(3 pi / 16)) - 2^16, round(2^16 cos(pi / 4)) - 2^16 and
// round(2^15 cos(pi / 4)).
constexpr int16_t kT1 = 13036, kT2 = 27146, kT3 = -21746, kK4 = -19195, kH4 = 23170;

// Weights c1..c7 of the four row classes (index 0 unused).
constexpr int16_t kClassWeights[4][8] = {
    {0, 31521, 29692, 26722, 22725, 17855, 12299, 6270},  // class 1: rows 1, 7
    {0, 29692, 27969, 25172, 21407, 16819, 11585, 5906},  // class 2: rows 2, 6
    {0, 26722, 25172, 22654, 19266, 15137, 10426, 5315},  // class 3: rows 3, 5
    {0, 22725, 21407, 19266, 16384, 12873, 8867, 4520},   // class 4: rows 0, 4
};
constexpr int kRowClass[8] = {4, 1, 2, 3, 4, 3, 2, 1};

// Inverse row rounding by row; R_0 = 32 x 2^11 also rounds the final shift by 6.
constexpr int32_t kInvRowRounding[8] = {65536, 2901, 2260, 1704, 1024, 455, 512, 373};
constexpr int32_t kFwdRowRounding = 1 << 19;

// The pmaddwd factors of one row, four pairs a register in the order of the
// four 32-bit results. Forward: (s0, s1) and (s2, s3) give F0, F2, F4, F6;
// (d0, d1) and (d2, d3) give F1, F3, F5, F7. Inverse: (x0, x4) and (x2, x6)
// give a0..a3; (x1, x3) and (x5, x7) give b0..b3, with the same factors as F1,
// F3, F5, F7.
struct alignas(16) RowWeights {
    int16_t fwdEven01[8], fwdEven23[8], invEven04[8], invEven26[8], odd01[8], odd23[8];
};

constexpr RowWeights makeRowWeights(const int16_t (&w)[8]) {
    const int16_t c1 = w[1], c2 = w[2], c3 = w[3], c4 = w[4], c5 = w[5], c6 = w[6], c7 = w[7];
    auto n = [](int16_t v) { return static_cast<int16_t>(-v); };
    return RowWeights{
        {c4, c4, c2, c6, c4, n(c4), c6, n(c2)},
        {c4, c4, n(c6), n(c2), n(c4), c4, c2, n(c6)},
        {c4, c4, c4, n(c4), c4, n(c4), c4, c4},
        {c2, c6, c6, n(c2), n(c6), c2, n(c2), n(c6)},
        {c1, c3, c3, n(c7), c5, n(c1), c7, n(c5)},
        {c5, c7, n(c1), n(c5), c7, c3, c3, n(c1)},
    };
}

constexpr std::array<RowWeights, 8> kRowWeights = [] {
    std::array<RowWeights, 8> t{};
    for (int i = 0; i < 8; ++i) t[i] = makeRowWeights(kClassWeights[kRowClass[i] - 1]);
    return t;
}();

inline __m128i weights(const int16_t (&w)[8]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(w)); }

inline __m128i hi(__m128i a, int16_t k) { return _mm_mulhi_epi16(a, _mm_set1_epi16(k)); }
inline __m128i adds(__m128i a, __m128i b) { return _mm_adds_epi16(a, b); }
inline __m128i subs(__m128i a, __m128i b) { return _mm_subs_epi16(a, b); }
inline __m128i orOne(__m128i a) { return _mm_or_si128(a, _mm_set1_epi16(1)); }

// The 32-bit pair (lanes 2j, 2j + 1) j of v in all four places.
template <int J>
inline __m128i pair(__m128i v) {
    return _mm_shuffle_epi32(v, J * 0x55);
}

// ---------------------------------------------------------------- forward

// Column pass: p[r] is sample row r widened, Z[i] intermediate row i.
inline void forwardColumns(const __m128i p[8], __m128i z[8]) {
    const __m128i s07 = adds(p[0], p[7]), s16 = adds(p[1], p[6]), s25 = adds(p[2], p[5]), s34 = adds(p[3], p[4]);
    const __m128i t1 = _mm_slli_epi16(s16, 3), t2 = _mm_slli_epi16(s25, 3);
    const __m128i tp12 = adds(t1, t2), tm12 = subs(t1, t2);
    const __m128i tp03 = _mm_slli_epi16(adds(s07, s34), 3), tm03 = _mm_slli_epi16(subs(s07, s34), 3);
    z[0] = adds(tp03, tp12);
    z[4] = subs(tp03, tp12);
    z[2] = orOne(adds(hi(tm12, kT2), tm03));
    z[6] = orOne(subs(hi(tm03, kT2), tm12));

    const __m128i d07 = _mm_slli_epi16(subs(p[0], p[7]), 3), d16 = _mm_slli_epi16(subs(p[1], p[6]), 4);
    const __m128i d25 = _mm_slli_epi16(subs(p[2], p[5]), 4), d34 = _mm_slli_epi16(subs(p[3], p[4]), 3);
    const __m128i e = orOne(hi(adds(d16, d25), kH4)), f = hi(subs(d16, d25), kH4);
    const __m128i g07 = adds(d07, e), h07 = subs(d07, e), g34 = adds(d34, f), h34 = subs(d34, f);
    z[1] = orOne(adds(hi(g34, kT1), g07));
    z[7] = subs(hi(g07, kT1), g34);
    z[3] = subs(h07, adds(h34, hi(h34, kT3)));
    z[5] = adds(adds(h07, hi(h07, kT3)), h34);
}

// Row pass of one intermediate row into its eight coefficients.
inline __m128i forwardRow(__m128i x, const RowWeights& w) {
    // x7 x6 x5 x4 in lanes 0..3, so that lanes 0..3 of the sum and the
    // difference are s0..s3 and d0..d3.
    const __m128i reversed = _mm_shuffle_epi8(x, _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
    const __m128i s = adds(x, reversed), d = subs(x, reversed);
    const __m128i round = _mm_set1_epi32(kFwdRowRounding);
    __m128i even = _mm_add_epi32(_mm_madd_epi16(pair<0>(s), weights(w.fwdEven01)),
                                 _mm_madd_epi16(pair<1>(s), weights(w.fwdEven23)));
    __m128i odd = _mm_add_epi32(_mm_madd_epi16(pair<0>(d), weights(w.odd01)),
                                _mm_madd_epi16(pair<1>(d), weights(w.odd23)));
    even = _mm_srai_epi32(_mm_add_epi32(even, round), 20);  // F0 F2 F4 F6
    odd = _mm_srai_epi32(_mm_add_epi32(odd, round), 20);    // F1 F3 F5 F7
    return _mm_packs_epi32(_mm_unpacklo_epi32(even, odd), _mm_unpackhi_epi32(even, odd));
}

// ---------------------------------------------------------------- inverse

// Row pass of one coefficient row into its eight intermediate values.
inline __m128i inverseRow(__m128i x, const RowWeights& w, int32_t rounding) {
    // x0 x4 | x2 x6 | x1 x3 | x5 x7
    const __m128i pairs = _mm_shuffle_epi8(x, _mm_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15));
    const __m128i a = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(pair<0>(pairs), weights(w.invEven04)),
                                                  _mm_madd_epi16(pair<1>(pairs), weights(w.invEven26))),
                                    _mm_set1_epi32(rounding));
    const __m128i b = _mm_add_epi32(_mm_madd_epi16(pair<2>(pairs), weights(w.odd01)),
                                    _mm_madd_epi16(pair<3>(pairs), weights(w.odd23)));
    const __m128i low = _mm_srai_epi32(_mm_add_epi32(a, b), 11);                           // z0..z3
    const __m128i high = _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi32(a, b), 11), 0x1B);  // z4..z7
    return _mm_packs_epi32(low, high);
}

// Column pass: x[i] intermediate row i in, y[r] output row r (before the shift by 6) out.
inline void inverseColumns(const __m128i x[8], __m128i y[8]) {
    const __m128i tp17 = adds(x[1], hi(x[7], kT1)), tm17 = subs(hi(x[1], kT1), x[7]);
    const __m128i tp35 = adds(adds(x[5], hi(x[5], kT3)), x[3]), tm35 = subs(x[5], adds(x[3], hi(x[3], kT3)));
    const __m128i b0 = adds(tp17, tp35), b3 = adds(tm17, tm35);
    const __m128i p = subs(tp17, tp35), m = subs(tm17, tm35);
    const __m128i w1 = adds(p, m), w2 = subs(p, m);
    const __m128i b1 = adds(w1, hi(w1, kK4)), b2 = adds(w2, hi(w2, kK4));
    const __m128i tp26 = adds(x[2], hi(x[6], kT2)), tm26 = subs(hi(x[2], kT2), x[6]);
    const __m128i s04 = adds(x[0], x[4]), d04 = subs(x[0], x[4]);
    const __m128i a0 = adds(s04, tp26), a3 = subs(s04, tp26), a1 = adds(d04, tm26), a2 = subs(d04, tm26);
    y[0] = adds(a0, b0);
    y[1] = adds(a1, b1);
    y[2] = adds(a2, b2);
    y[3] = adds(a3, b3);
    y[4] = subs(a3, b3);
    y[5] = subs(a2, b2);
    y[6] = subs(a1, b1);
    y[7] = subs(a0, b0);
}

}  // namespace

void ownDCT8x8FwdKernel_8u16s(const uint8_t* pSrc, int32_t srcStep, int16_t* pDst) {
    __m128i p[8], z[8];
    for (int r = 0; r < 8; ++r) p[r] = simd::loadWidenU8<8>(rowAt(pSrc, srcStep, r));
    forwardColumns(p, z);
    for (int i = 0; i < 8; ++i) simd::store16(pDst + 8 * i, forwardRow(z[i], kRowWeights[i]));
}

void ownDCT8x8InvKernel_16s8u(const int16_t* pSrc, uint8_t* pDst, int32_t dstStep) {
    __m128i x[8], y[8];
    for (int i = 0; i < 8; ++i) x[i] = inverseRow(simd::load16(pSrc + 8 * i), kRowWeights[i], kInvRowRounding[i]);
    inverseColumns(x, y);
    for (int r = 0; r < 8; r += 2) {
        const __m128i two = _mm_packus_epi16(_mm_srai_epi16(y[r], 6), _mm_srai_epi16(y[r + 1], 6));
        simd::store8(rowAt(pDst, dstStep, r), two);
        simd::store8(rowAt(pDst, dstStep, r + 1), _mm_srli_si128(two, 8));
    }
}

}  // namespace qev
