// H.264 4x4 inverse-transform building blocks and factor tables shared by the
// transform, SP/SI and level-scale families (and free for the reconstruction
// kernels to reuse). Everything here is inline: the vector helpers work on
// registers and touch no memory.
//
// Register layouts: a 4x4 block of 16-bit values is four registers, one row
// each in the low 64 bits (the high 64 bits are don't-care); a 4x4 block of
// 32-bit values is four registers of one row each.
#pragma once

#include <smmintrin.h>

#include <array>
#include <cstdint>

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

// ---- Transposes ----

// 4x4 transpose of 16-bit rows held in the low halves of four registers.
inline void ownTranspose4x4_16s(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    const __m128i a = _mm_unpacklo_epi16(r0, r1);  // r0c0 r1c0 r0c1 r1c1 r0c2 r1c2 r0c3 r1c3
    const __m128i b = _mm_unpacklo_epi16(r2, r3);
    const __m128i c01 = _mm_unpacklo_epi32(a, b);  // column 0 | column 1
    const __m128i c23 = _mm_unpackhi_epi32(a, b);  // column 2 | column 3
    r0 = c01;
    r1 = _mm_unpackhi_epi64(c01, c01);
    r2 = c23;
    r3 = _mm_unpackhi_epi64(c23, c23);
}

// 4x4 transpose of 32-bit rows.
inline void ownTranspose4x4_32s(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    const __m128i a = _mm_unpacklo_epi32(r0, r1);  // r0c0 r1c0 r0c1 r1c1
    const __m128i b = _mm_unpackhi_epi32(r0, r1);  // r0c2 r1c2 r0c3 r1c3
    const __m128i c = _mm_unpacklo_epi32(r2, r3);
    const __m128i d = _mm_unpackhi_epi32(r2, r3);
    r0 = _mm_unpacklo_epi64(a, c);
    r1 = _mm_unpackhi_epi64(a, c);
    r2 = _mm_unpacklo_epi64(b, d);
    r3 = _mm_unpackhi_epi64(b, d);
}

// ---- 1-D inverse transform of clause 8.5.12.2, across four registers ----
//   e = x0 + x2, f = x0 - x2, g = (x1 >> 1) - x3, h = x1 + (x3 >> 1)
// and the outputs e + h, f + g, f - g, e - h. Each register carries one input
// position for four (or eight) independent transforms.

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

// e, f, g, h of four 16-bit inputs, each narrowed to 16 bits by A.
template <Arith16 A>
inline void ownIdctEfgh16(__m128i x0, __m128i x1, __m128i x2, __m128i x3, __m128i& e, __m128i& f, __m128i& g,
                          __m128i& h) {
    e = ownAdd16<A>(x0, x2);
    f = ownSub16<A>(x0, x2);
    g = ownSub16<A>(_mm_srai_epi16(x1, 1), x3);
    h = ownAdd16<A>(x1, _mm_srai_epi16(x3, 1));
}

// The whole butterfly in place, 16-bit lanes.
template <Arith16 A>
inline void ownIdct4_16s(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
    __m128i e, f, g, h;
    ownIdctEfgh16<A>(x0, x1, x2, x3, e, f, g, h);
    x0 = ownAdd16<A>(e, h);
    x1 = ownAdd16<A>(f, g);
    x2 = ownSub16<A>(f, g);
    x3 = ownSub16<A>(e, h);
}

// The whole butterfly in place, 32-bit lanes, wrapping.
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

// Inverse 4x4 transform of 16-bit rows r0..r3 with 16-bit wrapping arithmetic:
// the row pass keeps 16-bit results; in the column pass e, f, g and h are kept
// to 16 bits and each output (e + h + 32) >> 6 etc. is summed at 32 bits, which
// always fits 16 bits again. Returns the output rows in r0..r3 (low halves).
inline void ownInvTransform4x4Wrap_16s(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    ownTranspose4x4_16s(r0, r1, r2, r3);
    ownIdct4_16s<Arith16::Wrap>(r0, r1, r2, r3);
    ownTranspose4x4_16s(r0, r1, r2, r3);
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

// ---- Loads and stores of 4x4 blocks ----

inline void ownLoad4x4_16s(const int16_t* p, __m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    r0 = a;
    r1 = _mm_unpackhi_epi64(a, a);
    r2 = b;
    r3 = _mm_unpackhi_epi64(b, b);
}

inline void ownStore4x4_16s(int16_t* p, __m128i r0, __m128i r1, __m128i r2, __m128i r3) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi64(r0, r1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8), _mm_unpacklo_epi64(r2, r3));
}

inline void ownLoad4x4_32s(const int32_t* p, __m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
}

inline void ownStore4x4_32s(int32_t* p, __m128i r0, __m128i r1, __m128i r2, __m128i r3) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), r0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), r1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8), r2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 12), r3);
}

}  // namespace qev
