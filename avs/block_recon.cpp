// AVS 8x8 block reconstruction kernels (dequantize, inverse-transform, add).
//
// Full kernel: the coefficients are dequantized row by row, transposed so that
// each register holds one frequency u of all eight rows, transformed across
// registers in 16-bit lanes (the row pass), transposed back and transformed
// across rows with pmaddwd on interleaved row pairs, which forms the column
// sums exactly in 32 bits. The sparse kernel's row pass reads one row of four
// coefficients at a time and needs no transpose.
#include "avs/block_recon.h"

#include <smmintrin.h>
#include <tmmintrin.h>

#include <algorithm>

#include "frame/common.h"
#include "frame/simd.h"

namespace qev {
namespace {

// The dequantization of eight coefficients: c x scale + 2^(shift-1) is exact
// in 32 bits (|c x scale| < 2^31 - 2^14), then the arithmetic shift and a
// saturating pack. The scale is unsigned: as a signed 16-bit factor it reads
// 65536 too low, which the high half makes good by adding c.
class Dequantizer {
public:
    Dequantizer(uint32_t scale, uint32_t shift)
        : scale_(_mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(scale)))),
          round_(_mm_set1_epi32(static_cast<int32_t>(1u << (shift - 1)))),
          shift_(_mm_cvtsi32_si128(static_cast<int32_t>(shift))) {}

    __m128i operator()(__m128i c) const {
        const __m128i lo = _mm_mullo_epi16(c, scale_);
        const __m128i hi = _mm_add_epi16(_mm_mulhi_epi16(c, scale_), c);
        const __m128i p0 = _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round_);
        const __m128i p1 = _mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round_);
        return _mm_packs_epi32(_mm_sra_epi32(p0, shift_), _mm_sra_epi32(p1, shift_));
    }

private:
    __m128i scale_, round_, shift_;
};

inline __m128i mul16(__m128i x, int16_t k) { return _mm_mullo_epi16(x, _mm_set1_epi16(k)); }

// 8x, saturated: a DC that overflows the first stage then still clamps the
// samples the way the DC kernel does.
inline __m128i times8(__m128i x) {
    x = _mm_adds_epi16(x, x);
    x = _mm_adds_epi16(x, x);
    return _mm_adds_epi16(x, x);
}

// The inverse transform across eight (Inputs 8) or the first four (Inputs 4,
// the others zero) 16-bit registers v[k], k the frequency: v[x] becomes
// (sum over k of v[k] T[k][x] + bias) >> Shift, with saturating additions. The
// even frequencies form e, the odd ones o; positions x and 7 - x are e +- o.
template <int Inputs, int Shift>
inline void inverse8x16(__m128i v[8], __m128i bias) {
    __m128i a0, a1, b0, b1, o0, o1, o2, o3;
    if constexpr (Inputs == 8) {
        a0 = times8(_mm_adds_epi16(v[0], v[4]));
        a1 = times8(_mm_subs_epi16(v[0], v[4]));
        b0 = _mm_adds_epi16(mul16(v[2], 10), mul16(v[6], 4));
        b1 = _mm_subs_epi16(mul16(v[2], 4), mul16(v[6], 10));
        o0 = _mm_adds_epi16(_mm_adds_epi16(mul16(v[1], 10), mul16(v[3], 9)),
                            _mm_adds_epi16(mul16(v[5], 6), mul16(v[7], 2)));
        o1 = _mm_subs_epi16(_mm_subs_epi16(mul16(v[1], 9), mul16(v[3], 2)),
                            _mm_adds_epi16(mul16(v[5], 10), mul16(v[7], 6)));
        o2 = _mm_adds_epi16(_mm_subs_epi16(mul16(v[1], 6), mul16(v[3], 10)),
                            _mm_adds_epi16(mul16(v[5], 2), mul16(v[7], 9)));
        o3 = _mm_adds_epi16(_mm_subs_epi16(mul16(v[1], 2), mul16(v[3], 6)),
                            _mm_subs_epi16(mul16(v[5], 9), mul16(v[7], 10)));
    } else {
        static_assert(Inputs == 4);
        a0 = a1 = times8(v[0]);
        b0 = mul16(v[2], 10);
        b1 = mul16(v[2], 4);
        o0 = _mm_adds_epi16(mul16(v[1], 10), mul16(v[3], 9));
        o1 = _mm_subs_epi16(mul16(v[1], 9), mul16(v[3], 2));
        o2 = _mm_subs_epi16(mul16(v[1], 6), mul16(v[3], 10));
        o3 = _mm_subs_epi16(mul16(v[1], 2), mul16(v[3], 6));
    }
    a0 = _mm_adds_epi16(a0, bias);
    a1 = _mm_adds_epi16(a1, bias);
    const __m128i e[4] = {_mm_adds_epi16(a0, b0), _mm_adds_epi16(a1, b1), _mm_subs_epi16(a1, b1),
                          _mm_subs_epi16(a0, b0)};
    const __m128i o[4] = {o0, o1, o2, o3};
    for (int x = 0; x < 4; ++x) {
        v[x] = _mm_srai_epi16(_mm_adds_epi16(e[x], o[x]), Shift);
        v[7 - x] = _mm_srai_epi16(_mm_subs_epi16(e[x], o[x]), Shift);
    }
}

// Pairs of 16-bit factors for pmaddwd: lo multiplies the first register of a
// pair, hi the second.
inline __m128i factors(int16_t lo, int16_t hi) { return simd::set1Pair16(lo, hi); }

// The column pass of the full kernel on four columns: p04, p26, p13 and p57
// interleave rows (0, 4), (2, 6), (1, 3) and (5, 7) of H; r[y] receives the
// 32-bit residuals (S2 + 64) >> 7 of rows y = 0..7.
inline void columns32(__m128i p04, __m128i p26, __m128i p13, __m128i p57, __m128i r[8]) {
    const __m128i bias = _mm_set1_epi32(64);
    const __m128i a0 = _mm_add_epi32(_mm_madd_epi16(p04, factors(8, 8)), bias);
    const __m128i a1 = _mm_add_epi32(_mm_madd_epi16(p04, factors(8, -8)), bias);
    const __m128i b0 = _mm_madd_epi16(p26, factors(10, 4));
    const __m128i b1 = _mm_madd_epi16(p26, factors(4, -10));
    const __m128i e[4] = {_mm_add_epi32(a0, b0), _mm_add_epi32(a1, b1), _mm_sub_epi32(a1, b1), _mm_sub_epi32(a0, b0)};
    const __m128i o[4] = {
        _mm_add_epi32(_mm_madd_epi16(p13, factors(10, 9)), _mm_madd_epi16(p57, factors(6, 2))),
        _mm_add_epi32(_mm_madd_epi16(p13, factors(9, -2)), _mm_madd_epi16(p57, factors(-10, -6))),
        _mm_add_epi32(_mm_madd_epi16(p13, factors(6, -10)), _mm_madd_epi16(p57, factors(2, 9))),
        _mm_add_epi32(_mm_madd_epi16(p13, factors(2, -6)), _mm_madd_epi16(p57, factors(9, -10)))};
    for (int y = 0; y < 4; ++y) {
        r[y] = _mm_srai_epi32(_mm_add_epi32(e[y], o[y]), 7);
        r[7 - y] = _mm_srai_epi32(_mm_sub_epi32(e[y], o[y]), 7);
    }
}

// Adds eight rows of 16-bit residuals to the prediction, clamped to 0..255.
inline void addRows(uint8_t* pSrcDst, int32_t step, const __m128i r[8]) {
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        uint8_t* row = rowAt(pSrcDst, step, y);
        const __m128i sum = _mm_adds_epi16(_mm_cvtepu8_epi16(simd::load8(row)), r[y]);
        simd::store8(row, _mm_packus_epi16(sum, sum));
    }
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
    __m128i v[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) v[i] = dequantize(simd::load16(pCoeff + 8 * i));
    simd::transpose8x8_16(v);  // v[u]: frequency u of rows 0..7
    inverse8x16<8, 3>(v, _mm_set1_epi16(4));
    simd::transpose8x8_16(v);  // v[k]: row k of H

    __m128i lo[8], hi[8];
    columns32(_mm_unpacklo_epi16(v[0], v[4]), _mm_unpacklo_epi16(v[2], v[6]), _mm_unpacklo_epi16(v[1], v[3]),
              _mm_unpacklo_epi16(v[5], v[7]), lo);
    columns32(_mm_unpackhi_epi16(v[0], v[4]), _mm_unpackhi_epi16(v[2], v[6]), _mm_unpackhi_epi16(v[1], v[3]),
              _mm_unpackhi_epi16(v[5], v[7]), hi);
    __m128i r[8];
    for (int y = 0; y < 8; ++y) r[y] = _mm_packs_epi32(lo[y], hi[y]);
    addRows(pSrcDst, step, r);
}

StatusCode ownReconstructBlock8x8_AVS_16s8u(const int16_t* pCoeff, uint8_t* pSrcDst, int32_t step, int32_t numCoeff,
                                            int32_t QP) {
    const AvsDequantEntry q = AvsDequantTable[QP];
    if (numCoeff == 1)
        ownReconstructBlock8x8DC_AVS_16s8u(pSrcDst, step, pCoeff, q.scale, q.shift);
    else if (numCoeff >= 2 && numCoeff <= 10)
        ownReconstructBlock8x8Sparse_AVS_16s8u(pSrcDst, step, pCoeff, q.scale, q.shift);
    else
        ownReconstructBlock8x8Full_AVS_16s8u(pSrcDst, step, pCoeff, q.scale, q.shift);
    return QEV_OK;
}

}  // namespace qev
