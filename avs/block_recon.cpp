// AVS 8x8 block reconstruction kernels (dequantize, inverse-transform, add).
//
// Full kernel: the coefficients are dequantized row by row, transposed so that
// each register holds one frequency u of all eight rows, transformed across
// registers in 16-bit lanes (the row pass), regrouped into row pairs and
// transformed with pmaddwd, which forms the column sums exactly in 32 bits.
// The sparse kernel's row pass reads one row of four coefficients at a time and
// needs no transpose; its column pass is the row pass's 16-bit butterfly.
#include "avs/block_recon.h"

#include <smmintrin.h>
#include <tmmintrin.h>

#include <algorithm>

#include "frame/common.h"
#include "frame/simd.h"

namespace qev {
namespace {

// The dequantization of eight coefficients, exact wherever the result fits
// 16 bits: then -2^shift <= c < 2^shift (the scale is at least 2^15), so
// c << (15 - shift) still fits and
//   (c x scale + 2^(shift-1)) >> shift
//     = ((c << (15 - shift)) x (scale - 2^16) + 2^14) >> 15 + (c << (16 - shift)),
// the first term being pmulhrsw with the scale as a signed 16-bit factor. The
// sum wraps modulo 2^16, which is exact for every result in range.
class Dequantizer {
public:
    Dequantizer(uint32_t scale, uint32_t shift)
        : factor_(_mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(scale)))),
          align_(_mm_cvtsi32_si128(static_cast<int32_t>(15 - shift))) {}

    __m128i operator()(__m128i c) const {
        const __m128i x = _mm_sll_epi16(c, align_);
        return _mm_add_epi16(_mm_mulhrs_epi16(x, factor_), _mm_add_epi16(x, x));
    }

private:
    __m128i factor_, align_;
};

// x times k in 16-bit lanes. The factor is kept opaque so that the compiler
// does not expand the multiply into shifts and additions: the multiply unit is
// otherwise idle in the row pass, the adders are not.
inline __m128i mul(__m128i x, int16_t k) {
    __m128i f = _mm_set1_epi16(k);
    asm("" : "+x"(f));
    return _mm_mullo_epi16(x, f);
}

inline __m128i adds(__m128i a, __m128i b) { return _mm_adds_epi16(a, b); }
inline __m128i subs(__m128i a, __m128i b) { return _mm_subs_epi16(a, b); }
inline __m128i twice(__m128i x) { return _mm_adds_epi16(x, x); }

// The inverse transform across eight (Inputs 8) or the first four (Inputs 4,
// the others zero) 16-bit registers v[k], k the frequency: v[x] becomes
// (sum over k of v[k] T[k][x] + bias) >> Shift, lane by lane. The even
// frequencies give e, the odd ones o, and positions x and 7 - x are e +- o.
// Additions saturate; each product and partial sum is bounded by the sum of
// the term magnitudes of one output, so blocks whose sums fit 16 bits are
// exact. The saturating 8x keeps a DC that overflows this stage clamping the
// samples as the DC kernel does.
template <int Inputs, int Shift>
inline void inverse8x16(__m128i v[8], __m128i bias) {
    constexpr bool kFull = Inputs == 8;
    static_assert(Inputs == 8 || Inputs == 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i v4 = kFull ? v[4] : zero, v5 = kFull ? v[5] : zero;
    const __m128i v6 = kFull ? v[6] : zero, v7 = kFull ? v[7] : zero;

    const __m128i a0 = adds(twice(twice(twice(kFull ? adds(v[0], v4) : v[0]))), bias);
    const __m128i a1 = kFull ? adds(twice(twice(twice(subs(v[0], v4)))), bias) : a0;
    const __m128i v2x4 = twice(twice(v[2]));
    __m128i b0 = mul(v[2], 10), b1 = v2x4;
    if constexpr (kFull) {
        b0 = adds(b0, twice(twice(v6)));
        b1 = subs(b1, mul(v6, 10));
    }
    const __m128i e[4] = {adds(a0, b0), adds(a1, b1), subs(a1, b1), subs(a0, b0)};

    __m128i o[4];
    if constexpr (kFull) {
        o[0] = adds(adds(mul(v[1], 10), mul(v[3], 9)), adds(mul(v5, 6), twice(v7)));
        o[1] = subs(subs(mul(v[1], 9), twice(v[3])), adds(mul(v5, 10), mul(v7, 6)));
        o[2] = adds(subs(mul(v[1], 6), mul(v[3], 10)), adds(twice(v5), mul(v7, 9)));
        o[3] = adds(subs(twice(v[1]), mul(v[3], 6)), subs(mul(v5, 9), mul(v7, 10)));
    } else {
        o[0] = adds(mul(v[1], 10), mul(v[3], 9));
        o[1] = subs(mul(v[1], 9), twice(v[3]));
        o[2] = subs(mul(v[1], 6), mul(v[3], 10));
        o[3] = subs(twice(v[1]), mul(v[3], 6));
    }
#pragma GCC unroll 4
    for (int x = 0; x < 4; ++x) {
        v[x] = _mm_srai_epi16(adds(e[x], o[x]), Shift);
        v[7 - x] = _mm_srai_epi16(subs(e[x], o[x]), Shift);
    }
}

// The column pass of the full kernel, exact in 32 bits, on four columns.
// pairs[] holds, per column, (H0 + 8, H4), (H2, H6), (H1, H3) and (H5, H7):
// with T[0][y] = 8 the 8 added to H0 is the rounding 64. The factors are T
// scaled by 2^9, so each 32-bit lane ends as (S2 + 64) x 2^9 and its high 16
// bits are the residual (S2 + 64) >> 7; |H| <= 2^15 and |T| <= 10 keep every
// sum below 2^31. Output rows y and 3 - y share their even part: A +- B with
// A from (H0, H4) and B from (H2, H6); rows 7 - y and 4 + y take the odd part
// with the other sign.
struct ColumnFactors {
    int16_t a[2], b[2], o13[2][2], o57[2][2];  // o: rows y and 3 - y
};
inline constexpr ColumnFactors kColumnFactors[2] = {{{8, 8}, {10, 4}, {{10, 9}, {2, -6}}, {{6, 2}, {9, -10}}},
                                                    {{8, -8}, {4, -10}, {{9, -2}, {6, -10}}, {{-10, -6}, {2, 9}}}};

constexpr bool columnFactorsAreT() {
    const auto& T = AvsTransformMatrix8x8;
    for (int y = 0; y < 2; ++y) {
        const ColumnFactors& f = kColumnFactors[y];
        const int z = 3 - y;
        if (f.a[0] != T[0][y] || f.a[1] != T[4][y] || f.b[0] != T[2][y] || f.b[1] != T[6][y]) return false;
        if (T[0][z] != T[0][y] || T[4][z] != T[4][y] || T[2][z] != -T[2][y] || T[6][z] != -T[6][y]) return false;
        for (int k = 0; k < 2; ++k) {
            const int row = k == 0 ? y : z;
            if (f.o13[k][0] != T[1][row] || f.o13[k][1] != T[3][row] || f.o57[k][0] != T[5][row] ||
                f.o57[k][1] != T[7][row])
                return false;
        }
    }
    return true;
}
static_assert(columnFactorsAreT());

// pmaddwd factors: f[0] multiplies the first value of a pair, f[1] the second.
inline __m128i scaledFactors(const int16_t (&f)[2]) { return simd::set1Pair16(f[0] * 512, f[1] * 512); }

// r[0..3]: rows y, 3 - y, 7 - y, 4 + y (y = 0 or 1), residual in the high 16
// bits of each lane.
inline void columnRows(const __m128i pairs[4], const ColumnFactors& f, __m128i r[4]) {
    const __m128i a = _mm_madd_epi16(pairs[0], scaledFactors(f.a));
    const __m128i b = _mm_madd_epi16(pairs[1], scaledFactors(f.b));
    const __m128i e0 = _mm_add_epi32(a, b), e1 = _mm_sub_epi32(a, b);
    const __m128i o0 = _mm_add_epi32(_mm_madd_epi16(pairs[2], scaledFactors(f.o13[0])),
                                     _mm_madd_epi16(pairs[3], scaledFactors(f.o57[0])));
    const __m128i o1 = _mm_add_epi32(_mm_madd_epi16(pairs[2], scaledFactors(f.o13[1])),
                                     _mm_madd_epi16(pairs[3], scaledFactors(f.o57[1])));
    r[0] = _mm_add_epi32(e0, o0);
    r[1] = _mm_add_epi32(e1, o1);
    r[2] = _mm_sub_epi32(e0, o0);
    r[3] = _mm_sub_epi32(e1, o1);
}

// The high 16 bits of the lanes of even (columns 0, 2, 4, 6) and odd
// (columns 1, 3, 5, 7) as one row of eight.
inline __m128i interleaveHigh16(__m128i even, __m128i odd) {
    return _mm_blend_epi16(_mm_srli_epi32(even, 16), odd, 0xAA);
}

// Adds a row of eight 16-bit residuals to the prediction, clamped to 0..255.
inline void addRow(uint8_t* row, __m128i r) {
    const __m128i sum = _mm_adds_epi16(_mm_cvtepu8_epi16(simd::load8(row)), r);
    simd::store8(row, _mm_packus_epi16(sum, sum));
}

// Adds eight rows of 16-bit residuals to the prediction, clamped to 0..255.
inline void addRows(uint8_t* pSrcDst, int32_t step, const __m128i r[8]) {
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) addRow(rowAt(pSrcDst, step, y), r[y]);
}

}  // namespace

void ownReconstructBlock8x8DC_AVS_16s8u(uint8_t* pSrcDst, int32_t step, const int16_t* pCoeff, uint32_t scale,
                                        uint32_t shift) {
    // The block may start at any address.
    const int16_t c0 = static_cast<int16_t>(simd::loadU16(pCoeff));
    const int64_t product = int64_t{c0} * scale + (int64_t{1} << (shift - 1));
    const int32_t d = static_cast<int16_t>(static_cast<uint16_t>(product >> shift));
    const int32_t r = sat16(8 * d + 64) >> 7;  // -256 to 255
    // Saturating byte additions clamp like the formula: below -255 every sample is 0 anyway.
    const __m128i up = _mm_set1_epi8(static_cast<char>(r > 0 ? r : 0));
    const __m128i down = _mm_set1_epi8(static_cast<char>(r < 0 ? std::min(-r, 255) : 0));
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        uint8_t* row = rowAt(pSrcDst, step, y);
        simd::store8(row, _mm_subs_epu8(_mm_adds_epu8(simd::load8(row), up), down));
    }
}

void ownReconstructBlock8x8Sparse_AVS_16s8u(uint8_t* pSrcDst, int32_t step, const int16_t* pCoeff, uint32_t scale,
                                            uint32_t shift) {
    const Dequantizer dequantize(scale, shift);
    const __m128i w01 = dequantize(_mm_unpacklo_epi64(simd::load8(pCoeff), simd::load8(pCoeff + 8)));
    const __m128i w23 = dequantize(_mm_unpacklo_epi64(simd::load8(pCoeff + 16), simd::load8(pCoeff + 24)));

    // Row pass, one row of four at a time: e[x] = 8 w0 + T[2][x] w2 and
    // o[x] = T[1][x] w1 + T[3][x] w3 for x = 0..3 by pmaddwd on (w0, w2) and
    // (w1, w3) pairs, then positions x and 7 - x are (e +- o + 4) >> 3.
    const __m128i evenFactors = _mm_setr_epi16(8, 10, 8, 4, 8, -4, 8, -10);
    const __m128i oddFactors = _mm_setr_epi16(10, 9, 9, -2, 6, -10, 2, -6);
    const __m128i four = _mm_set1_epi32(4);
    __m128i h[8];
#pragma GCC unroll 4
    for (int v = 0; v < 4; ++v) {
        const __m128i w = v < 2 ? w01 : w23;
        const int8_t b = static_cast<int8_t>((v & 1) * 8);
        const __m128i even = _mm_shuffle_epi8(w, _mm_setr_epi8(b, b + 1, b + 4, b + 5, b, b + 1, b + 4, b + 5, b,
                                                               b + 1, b + 4, b + 5, b, b + 1, b + 4, b + 5));
        const __m128i odd = _mm_shuffle_epi8(w, _mm_setr_epi8(b + 2, b + 3, b + 6, b + 7, b + 2, b + 3, b + 6, b + 7,
                                                              b + 2, b + 3, b + 6, b + 7, b + 2, b + 3, b + 6, b + 7));
        const __m128i e = _mm_add_epi32(_mm_madd_epi16(even, evenFactors), four);
        const __m128i o = _mm_madd_epi16(odd, oddFactors);
        const __m128i low = _mm_srai_epi32(_mm_add_epi32(e, o), 3);
        const __m128i high = _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi32(e, o), 3), _MM_SHUFFLE(0, 1, 2, 3));
        h[v] = _mm_packs_epi32(low, high);
    }
    inverse8x16<4, 7>(h, _mm_set1_epi16(64));
    addRows(pSrcDst, step, h);
}

void ownReconstructBlock8x8Full_AVS_16s8u(uint8_t* pSrcDst, int32_t step, const int16_t* pCoeff, uint32_t scale,
                                          uint32_t shift) {
    const Dequantizer dequantize(scale, shift);
    // Rows enter the transpose in the order 0, 4, 2, 6, 1, 3, 5, 7, so that the
    // row pass leaves each column's values paired as the column pass reads them.
    constexpr int kRowOrder[8] = {0, 4, 2, 6, 1, 3, 5, 7};
    __m128i v[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) v[i] = dequantize(simd::load16(pCoeff + 8 * kRowOrder[i]));
    simd::transpose8x8_16(v);  // v[u]: frequency u of every row
    inverse8x16<8, 3>(v, _mm_set1_epi16(4));
    // v[x]: column x of H as the 32-bit pairs (H0, H4), (H2, H6), (H1, H3),
    // (H5, H7); a 4x4 transpose of those pairs over the even and over the odd
    // columns gathers each pair kind.
    simd::transpose4x4_32(v[0], v[2], v[4], v[6]);
    simd::transpose4x4_32(v[1], v[3], v[5], v[7]);
    const __m128i even[4] = {_mm_adds_epi16(v[0], _mm_setr_epi16(8, 0, 8, 0, 8, 0, 8, 0)), v[2], v[4], v[6]};
    const __m128i odd[4] = {_mm_adds_epi16(v[1], _mm_setr_epi16(8, 0, 8, 0, 8, 0, 8, 0)), v[3], v[5], v[7]};
#pragma GCC unroll 2
    for (int y = 0; y < 2; ++y) {
        __m128i e[4], o[4];
        columnRows(even, kColumnFactors[y], e);
        columnRows(odd, kColumnFactors[y], o);
        const int rows[4] = {y, 3 - y, 7 - y, 4 + y};
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) addRow(rowAt(pSrcDst, step, rows[i]), interleaveHigh16(e[i], o[i]));
    }
}

}  // namespace qev
