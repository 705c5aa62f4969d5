// H.264 4x4 inverse-transform building blocks and factor tables shared by the
// transform, SP/SI and level-scale families and by the reconstruction kernels.
// Everything here is inline; the loads and stores touch exactly the elements
// they name.
//
// Register layouts: a 4x4 block of 16-bit values is four registers, one row
// each in the low 64 bits (the high 64 bits are don't-care), or two registers
// of two rows each (rows 0 | 1 and 2 | 3); a 4x4 block of 32-bit values is four
// registers of one row each.
#pragma once

#include <smmintrin.h>

#include <array>
#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/entropy/dequant_tables.h"

namespace qev {

// ---- Tables ----

// LevelScale2(m, class) of clause 8.6.1: the 4x4 quantization factors by QP mod 6.
inline constexpr int32_t QuantFactor4x4ByClass[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490},
                                                       {10082, 4194, 6554}, {9362, 3647, 5825},
                                                       {8192, 3355, 5243},  {7282, 2893, 4559}};

namespace detail {
constexpr std::array<int32_t, 6 * 16> makeQuantFactor4x4() {
    std::array<int32_t, 6 * 16> t{};
    for (int m = 0; m < 6; ++m)
        for (int p = 0; p < 16; ++p) t[16 * m + p] = QuantFactor4x4ByClass[m][DequantPositionClass4x4[p]];
    return t;
}
constexpr std::array<int16_t, 6 * 16> makeFlatLevelScale4x4() {
    std::array<int16_t, 6 * 16> t{};
    for (int m = 0; m < 6; ++m)
        for (int p = 0; p < 16; ++p)
            t[16 * m + p] = static_cast<int16_t>(16 * DequantScale4x4Table[3 * m + DequantPositionClass4x4[p]]);
    return t;
}
}  // namespace detail

// LevelScale2 expanded per raster position: element 16 * m + p.
inline constexpr std::array<int32_t, 6 * 16> QuantFactor4x4Table = detail::makeQuantFactor4x4();

// The level-scale row of a flat scaling list (every weight 16): 16 * normAdjust4x4(m, p),
// element 16 * m + p. Rows are 32 bytes, 16-byte aligned.
alignas(16) inline constexpr std::array<int16_t, 6 * 16> FlatLevelScale4x4Table = detail::makeFlatLevelScale4x4();

static_assert(QuantFactor4x4Table[0] == 13107 && QuantFactor4x4Table[1] == 8066 && QuantFactor4x4Table[5] == 5243);
static_assert(FlatLevelScale4x4Table[0] == 160 && FlatLevelScale4x4Table[1] == 208 &&
              FlatLevelScale4x4Table[16 * 5] == 288 && FlatLevelScale4x4Table[16 * 5 + 5] == 464);

// ---- 1-D butterflies across four registers ----
// Each register carries one input position for four (or eight) independent
// transforms; the outputs replace the inputs.

enum class Arith16 { Wrap, Saturate };

template <Arith16 A>
inline __m128i ownAdd16(__m128i a, __m128i b) {
    if constexpr (A == Arith16::Saturate) return _mm_adds_epi16(a, b);
    else return _mm_add_epi16(a, b);
}
template <Arith16 A>
inline __m128i ownSub16(__m128i a, __m128i b) {
    if constexpr (A == Arith16::Saturate) return _mm_subs_epi16(a, b);
    else return _mm_sub_epi16(a, b);
}

// The inverse core transform of clause 8.5.12.2:
//   e = x0 + x2, f = x0 - x2, g = (x1 >> 1) - x3, h = x1 + (x3 >> 1)
// and the outputs e + h, f + g, f - g, e - h.

// e, f, g, h of four 16-bit inputs, each narrowed to 16 bits by A.
template <Arith16 A>
inline void ownIdctEfgh16(__m128i x0, __m128i x1, __m128i x2, __m128i x3, __m128i& e, __m128i& f, __m128i& g,
                          __m128i& h) {
    e = ownAdd16<A>(x0, x2);
    f = ownSub16<A>(x0, x2);
    g = ownSub16<A>(_mm_srai_epi16(x1, 1), x3);
    h = ownAdd16<A>(x1, _mm_srai_epi16(x3, 1));
}

// The whole butterfly, 16-bit lanes, every sum narrowed by A.
template <Arith16 A>
inline void ownIdct4_16s(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
    __m128i e, f, g, h;
    ownIdctEfgh16<A>(x0, x1, x2, x3, e, f, g, h);
    x0 = ownAdd16<A>(e, h);
    x1 = ownAdd16<A>(f, g);
    x2 = ownSub16<A>(f, g);
    x3 = ownSub16<A>(e, h);
}

// The whole butterfly, 32-bit lanes, wrapping.
inline void ownIdct4_32s(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
    const __m128i e = _mm_add_epi32(x0, x2);
    const __m128i f = _mm_sub_epi32(x0, x2);
    const __m128i g = _mm_sub_epi32(_mm_srai_epi32(x1, 1), x3);
    const __m128i h = _mm_add_epi32(x1, _mm_srai_epi32(x3, 1));
    x0 = _mm_add_epi32(e, h);
    x1 = _mm_add_epi32(f, g);
    x2 = _mm_sub_epi32(f, g);
    x3 = _mm_sub_epi32(e, h);
}

// The Hadamard butterfly of the DC transforms (clause 8.5.10):
//   s = x0 + x1, d = x0 - x1, t = x2 + x3, u = x2 - x3
// and the outputs s + t, s - t, d - u, d + u; 16-bit lanes narrowed by A.
template <Arith16 A>
inline void ownHadamard4_16s(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
    const __m128i s = ownAdd16<A>(x0, x1), d = ownSub16<A>(x0, x1);
    const __m128i t = ownAdd16<A>(x2, x3), u = ownSub16<A>(x2, x3);
    x0 = ownAdd16<A>(s, t);
    x1 = ownSub16<A>(s, t);
    x2 = ownSub16<A>(d, u);
    x3 = ownAdd16<A>(d, u);
}

// The same, 32-bit lanes, wrapping.
inline void ownHadamard4_32s(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
    const __m128i s = _mm_add_epi32(x0, x1), d = _mm_sub_epi32(x0, x1);
    const __m128i t = _mm_add_epi32(x2, x3), u = _mm_sub_epi32(x2, x3);
    x0 = _mm_add_epi32(s, t);
    x1 = _mm_sub_epi32(s, t);
    x2 = _mm_sub_epi32(d, u);
    x3 = _mm_add_epi32(d, u);
}

// ---- 4x4 transforms ----

using Butterfly4 = void (*)(__m128i&, __m128i&, __m128i&, __m128i&);

// The horizontal pass of a separable 4x4 transform of 16-bit values: Pass (one
// of the butterflies above) runs along every row of the block whose rows 0 | 1
// and 2 | 3 are r01 and r23. Returns the rows in r0..r3 (low halves).
template <Butterfly4 Pass>
inline void ownRowPass4x4_16s(__m128i r01, __m128i r23, __m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    simd::transpose4x4Pairs_16(r01, r23);  // columns 0 | 1 and 2 | 3
    r0 = r01;
    r1 = _mm_unpackhi_epi64(r01, r01);
    r2 = r23;
    r3 = _mm_unpackhi_epi64(r23, r23);
    Pass(r0, r1, r2, r3);
    simd::transpose4x4_16(r0, r1, r2, r3);
}

// Inverse 4x4 transform of 16-bit rows (r01 = rows 0 | 1, r23 = rows 2 | 3)
// with 16-bit wrapping arithmetic: the row pass keeps 16-bit results; in the
// column pass e, f, g and h are kept to 16 bits and each output (e + h + 32) >> 6
// etc. is summed at 32 bits, which always fits 16 bits again. Returns the
// output rows in r0..r3 (low halves).
inline void ownInvTransform4x4Wrap_16s(__m128i r01, __m128i r23, __m128i& r0, __m128i& r1, __m128i& r2,
                                       __m128i& r3) {
    ownRowPass4x4_16s<ownIdct4_16s<Arith16::Wrap>>(r01, r23, r0, r1, r2, r3);
    __m128i e, f, g, h;
    ownIdctEfgh16<Arith16::Wrap>(r0, r1, r2, r3, e, f, g, h);
    const __m128i round = _mm_set1_epi32(32);
    const __m128i e32 = _mm_add_epi32(_mm_cvtepi16_epi32(e), round);
    const __m128i f32 = _mm_add_epi32(_mm_cvtepi16_epi32(f), round);
    const __m128i g32 = _mm_cvtepi16_epi32(g);
    const __m128i h32 = _mm_cvtepi16_epi32(h);
    // Results lie in -1024..1024, so the saturating packs are exact.
    const __m128i o01 = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(e32, h32), 6),
                                        _mm_srai_epi32(_mm_add_epi32(f32, g32), 6));
    const __m128i o23 = _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(f32, g32), 6),
                                        _mm_srai_epi32(_mm_sub_epi32(e32, h32), 6));
    r0 = o01;
    r1 = _mm_unpackhi_epi64(o01, o01);
    r2 = o23;
    r3 = _mm_unpackhi_epi64(o23, o23);
}

// Inverse 4x4 transform of 32-bit rows r0..r3, wrapping in 32 bits: rows,
// then columns, then (x + 32) >> 6.
inline void ownInvTransform4x4_32s(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    simd::transpose4x4_32(r0, r1, r2, r3);
    ownIdct4_32s(r0, r1, r2, r3);
    simd::transpose4x4_32(r0, r1, r2, r3);
    ownIdct4_32s(r0, r1, r2, r3);
    const __m128i round = _mm_set1_epi32(32);
    r0 = _mm_srai_epi32(_mm_add_epi32(r0, round), 6);
    r1 = _mm_srai_epi32(_mm_add_epi32(r1, round), 6);
    r2 = _mm_srai_epi32(_mm_add_epi32(r2, round), 6);
    r3 = _mm_srai_epi32(_mm_add_epi32(r3, round), 6);
}

// The 4x4 Hadamard of 32-bit rows r0..r3, wrapping: down the columns (across
// the row registers), then along the rows.
inline void ownHadamard4x4_32s(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    ownHadamard4_32s(r0, r1, r2, r3);
    simd::transpose4x4_32(r0, r1, r2, r3);
    ownHadamard4_32s(r0, r1, r2, r3);
    simd::transpose4x4_32(r0, r1, r2, r3);
}

// ---- Loads and stores of 4x4 blocks ----

inline void ownLoad4x4_16s(const int16_t* p, __m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    const __m128i a = simd::load16(p);
    const __m128i b = simd::load16(p + 8);
    r0 = a;
    r1 = _mm_unpackhi_epi64(a, a);
    r2 = b;
    r3 = _mm_unpackhi_epi64(b, b);
}

inline void ownStore4x4_16s(int16_t* p, __m128i r0, __m128i r1, __m128i r2, __m128i r3) {
    simd::store16(p, _mm_unpacklo_epi64(r0, r1));
    simd::store16(p + 8, _mm_unpacklo_epi64(r2, r3));
}

inline void ownLoad4x4_32s(const int32_t* p, __m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    r0 = simd::load16(p);
    r1 = simd::load16(p + 4);
    r2 = simd::load16(p + 8);
    r3 = simd::load16(p + 12);
}

inline void ownStore4x4_32s(int32_t* p, __m128i r0, __m128i r1, __m128i r2, __m128i r3) {
    simd::store16(p, r0);
    simd::store16(p + 4, r1);
    simd::store16(p + 8, r2);
    simd::store16(p + 12, r3);
}

// Four 4-sample rows of an 8-bit plane as 16-bit lanes: rows 0 | 1 in p01,
// rows 2 | 3 in p23.
inline void ownLoadRows4x4_8u(const uint8_t* p, int32_t step, __m128i& p01, __m128i& p23) {
    p01 = _mm_cvtepu8_epi16(_mm_unpacklo_epi32(simd::load4(p), simd::load4(rowAt(p, step, 1))));
    p23 = _mm_cvtepu8_epi16(_mm_unpacklo_epi32(simd::load4(rowAt(p, step, 2)), simd::load4(rowAt(p, step, 3))));
}

// Adds 16-bit residual rows (r01, r23) to prediction rows in the layout of
// ownLoadRows4x4_8u and stores the four 4-sample rows. The saturating add and
// the unsigned pack clip to 0..255 for any 16-bit residual.
inline void ownStoreSumRows4x4_8u(uint8_t* p, int32_t step, __m128i p01, __m128i p23, __m128i r01, __m128i r23) {
    const __m128i s = _mm_packus_epi16(_mm_adds_epi16(p01, r01), _mm_adds_epi16(p23, r23));
    simd::store4(p, s);
    simd::store4(rowAt(p, step, 1), _mm_srli_si128(s, 4));
    simd::store4(rowAt(p, step, 2), _mm_srli_si128(s, 8));
    simd::store4(rowAt(p, step, 3), _mm_srli_si128(s, 12));
}

}  // namespace qev
