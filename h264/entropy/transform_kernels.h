// H.264 transform building blocks and factor tables shared by the transform,
// SP/SI, level-scale and quantization families and by the reconstruction
// kernels: the 4x4, DC and 8x8 butterflies, forward and inverse. Everything
// here is inline; the loads and stores touch exactly the elements they name.
//
// Register layouts: a 4x4 block of 16-bit values is four registers, one row
// each in the low 64 bits (the high 64 bits are don't-care), or two registers
// of two rows each (rows 0 | 1 and 2 | 3); a 4x4 block of 32-bit values is four
// registers of one row each. An 8x8 block of 16-bit values is eight registers,
// one row each; the 32-bit 8x8 transforms work in place in memory.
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

// The same factors as 16-bit lanes (all below 2^14).
alignas(16) inline constexpr std::array<uint16_t, 6 * 16> QuantFactor4x4Table16 = [] {
    std::array<uint16_t, 6 * 16> t{};
    for (int i = 0; i < 6 * 16; ++i) t[i] = static_cast<uint16_t>(QuantFactor4x4Table[i]);
    return t;
}();

static_assert(QuantFactor4x4Table[0] == 13107 && QuantFactor4x4Table[1] == 8066 && QuantFactor4x4Table[5] == 5243);
static_assert(FlatLevelScale4x4Table[0] == 160 && FlatLevelScale4x4Table[1] == 208 &&
              FlatLevelScale4x4Table[16 * 5] == 288 && FlatLevelScale4x4Table[16 * 5 + 5] == 464);

// ---- 32-bit dequantization ----

// Dequantization of four 32-bit lanes with the shift split at q6 = Split, wrapping
// in 32 bits: (c * w) << (q6 - Split), else (c * w + 2^(Split - 1 - q6)) >> (Split - q6).
// Split 4 is the 4x4 rule of clause 8.5.12.1, split 6 the 8x8 rule of clause
// 8.5.13.1 and the DC rule of clauses 8.5.10 and 8.5.11.2 (4:2:2).
template <int Split>
inline __m128i dequantWrap32(__m128i c, __m128i w, int32_t q6) {
    const __m128i p = _mm_mullo_epi32(c, w);
    if (q6 >= Split) return _mm_sll_epi32(p, _mm_cvtsi32_si128(q6 - Split));
    return _mm_sra_epi32(_mm_add_epi32(p, _mm_set1_epi32(1 << (Split - 1 - q6))), _mm_cvtsi32_si128(Split - q6));
}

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

// Lane arithmetic of the templated butterflies: 16-bit lanes narrowed by A,
// or 32-bit lanes wrapping.
template <Arith16 A>
struct Lanes16 {
    static __m128i add(__m128i a, __m128i b) { return ownAdd16<A>(a, b); }
    static __m128i sub(__m128i a, __m128i b) { return ownSub16<A>(a, b); }
    template <int N>
    static __m128i sra(__m128i a) { return _mm_srai_epi16(a, N); }
};
struct Lanes32 {
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
    template <int N>
    static __m128i sra(__m128i a) { return _mm_srai_epi32(a, N); }
};

// The forward core transform of four values, in this grouping (which decides
// the saturating results): s03 = x0 + x3, d03 = x0 - x3, s12 = x1 + x2,
// d12 = x1 - x2; outputs s03 + s12, (d03 + d03) + d12, s03 - s12, (d03 - d12) - d12.
template <class L>
[[gnu::always_inline]] inline void ownFdct4(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
    const __m128i s03 = L::add(x0, x3), d03 = L::sub(x0, x3);
    const __m128i s12 = L::add(x1, x2), d12 = L::sub(x1, x2);
    x0 = L::add(s03, s12);
    x1 = L::add(L::add(d03, d03), d12);
    x2 = L::sub(s03, s12);
    x3 = L::sub(L::sub(d03, d12), d12);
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

// e | f and h | g of the inverse butterfly on four-lane halves a = x0 | x1 and
// b = x2 | x3, each narrowed by A as in ownIdctEfgh16: e | h is a + (x2 | x3 >> 1)
// and f | g is (x0 | x1 >> 1) - b, so every sum is one operation on eight lanes.
template <Arith16 A>
inline void ownIdctEfghHalves_16s(__m128i a, __m128i b, __m128i& ef, __m128i& hg) {
    // The shifted copy takes the unshifted low half: no register copy beyond the shift's.
    const __m128i p = _mm_blend_epi16(_mm_srai_epi16(a, 1), a, 0x0F);  // x0 | x1 >> 1
    const __m128i q = _mm_blend_epi16(_mm_srai_epi16(b, 1), b, 0x0F);  // x2 | x3 >> 1
    const __m128i eh = ownAdd16<A>(a, q);
    const __m128i fg = ownSub16<A>(p, b);
    ef = _mm_unpacklo_epi64(eh, fg);
    hg = _mm_unpackhi_epi64(eh, fg);
}

// The whole butterfly on halves, the sums of ownIdct4_16s<A>: outputs 0 | 1 in
// y01 and 3 | 2 in y32.
template <Arith16 A>
inline void ownIdct4Halves_16s(__m128i a, __m128i b, __m128i& y01, __m128i& y32) {
    __m128i ef, hg;
    ownIdctEfghHalves_16s<A>(a, b, ef, hg);
    y01 = ownAdd16<A>(ef, hg);
    y32 = ownSub16<A>(ef, hg);
}

inline __m128i ownSwapHalves(__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)); }

// Byte shuffles of the 4x4 row pass: the lanes of two four-lane halves
// interleaved (0 4 1 5 2 6 3 7), and the same with the halves swapped first.
alignas(32) inline constexpr int8_t InvRowsShuffle4x4[2][16] = {{0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15},
                                                               {8, 9, 0, 1, 10, 11, 2, 3, 12, 13, 4, 5, 14, 15, 6, 7}};

// The row pass of the inverse 4x4 core, every sum narrowed by A, on 16-bit rows
// 0 | 1 in r01 and 2 | 3 in r23; the results replace them in the same layout.
// Each transpose is a byte shuffle of both registers and one 32-bit unpack each
// way; the shuffle back also puts the outputs 3 | 2 in order.
template <Arith16 A>
inline void ownInvRows4x4_16s(__m128i& r01, __m128i& r23) {
    const __m128i* shuffle = reinterpret_cast<const __m128i*>(InvRowsShuffle4x4);
    const __m128i interleave = _mm_load_si128(shuffle);
    __m128i a = _mm_shuffle_epi8(r01, interleave);  // r0c0 r1c0 r0c1 r1c1 ...
    __m128i b = _mm_shuffle_epi8(r23, interleave);  // r2c0 r3c0 r2c1 r3c1 ...
    __m128i y01, y32;
    // From columns 0 | 1 and 2 | 3: the outputs 0 | 1 and 3 | 2 of every row, a lane per row.
    ownIdct4Halves_16s<A>(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b), y01, y32);
    a = _mm_shuffle_epi8(y01, interleave);
    b = _mm_shuffle_epi8(y32, _mm_load_si128(shuffle + 1));
    r01 = _mm_unpacklo_epi32(a, b);
    r23 = _mm_unpackhi_epi32(a, b);
}

// The whole inverse 4x4 core (rows, then columns) before the final rounding, on
// rows 0 | 1 in d01 and 2 | 3 in d23: rows 0 | 1 come back in y01, rows 3 | 2
// (in that order) in y32.
template <Arith16 A>
inline void ownInvCore4x4Rows3210_16s(__m128i d01, __m128i d23, __m128i& y01, __m128i& y32) {
    ownInvRows4x4_16s<A>(d01, d23);
    ownIdct4Halves_16s<A>(d01, d23, y01, y32);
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

// Forward 4x4 transform of 16-bit rows r0..r3 (low halves), every sum narrowed
// by A: along each row first, then down each column, no scaling. Returns the
// output rows in r0..r3 (low halves).
template <Arith16 A>
[[gnu::always_inline]] inline void ownFwdTransform4x4_16s(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    simd::transpose4x4_16(r0, r1, r2, r3);  // register j: column j
    ownFdct4<Lanes16<A>>(r0, r1, r2, r3);
    simd::transpose4x4_16(r0, r1, r2, r3);  // register i: row i of the row-transformed block
    ownFdct4<Lanes16<A>>(r0, r1, r2, r3);
}

// The same for 32-bit rows, wrapping.
[[gnu::always_inline]] inline void ownFwdTransform4x4_32s(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    simd::transpose4x4_32(r0, r1, r2, r3);
    ownFdct4<Lanes32>(r0, r1, r2, r3);
    simd::transpose4x4_32(r0, r1, r2, r3);
    ownFdct4<Lanes32>(r0, r1, r2, r3);
}

// ---- Chroma DC transforms (the forward and inverse matrices are the same) ----

// 2x2 Hadamard of clause 8.5.11.1 on four 32-bit lanes c0..c3 (raster), wrapping:
// (c0+c1+c2+c3, c0-c1+c2-c3, c0+c1-c2-c3, c0-c1-c2+c3).
inline __m128i ownHadamard2x2_32s(__m128i c) {
    const __m128i s1 = _mm_add_epi32(_mm_sign_epi32(c, _mm_setr_epi32(1, -1, 1, -1)),
                                     _mm_shuffle_epi32(c, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_add_epi32(_mm_sign_epi32(s1, _mm_setr_epi32(1, 1, -1, -1)),
                         _mm_shuffle_epi32(s1, _MM_SHUFFLE(1, 0, 3, 2)));
}

// The 4:2:2 chroma DC transform A c B of four rows of two 32-bit values (c0123
// = c00 c01 c10 c11, c4567 = c20 c21 c30 c31), wrapping: the sum and difference
// of each row's pair, then down both columns the 4-point transform with rows
// (1, 1, 1, 1), (1, 1, -1, -1), (1, -1, -1, 1), (1, -1, 1, -1). Returns raster
// f00 f01 f10 f11 in f01 and f20 f21 f30 f31 in f23.
[[gnu::always_inline]] inline void ownHadamard2x4_32s(__m128i c0123, __m128i c4567, __m128i& f01, __m128i& f23) {
    const __m128i v0 = _mm_shuffle_epi32(c0123, _MM_SHUFFLE(3, 1, 2, 0));  // c00 c10 c01 c11
    const __m128i v1 = _mm_shuffle_epi32(c4567, _MM_SHUFFLE(3, 1, 2, 0));  // c20 c30 c21 c31
    const __m128i col0 = _mm_unpacklo_epi64(v0, v1), col1 = _mm_unpackhi_epi64(v0, v1);
    const __m128i s = _mm_add_epi32(col0, col1), d = _mm_sub_epi32(col0, col1);
    // Output row i is the sum over input rows r of sign(i, r) times s (column 0) or d (column 1).
    const __m128i sg1 = _mm_setr_epi32(1, 1, -1, -1), sg2 = _mm_setr_epi32(1, -1, -1, 1),
                  sg3 = _mm_setr_epi32(1, -1, 1, -1);
    const __m128i h0 = _mm_hadd_epi32(s, d);
    const __m128i h1 = _mm_hadd_epi32(_mm_sign_epi32(s, sg1), _mm_sign_epi32(d, sg1));
    const __m128i h2 = _mm_hadd_epi32(_mm_sign_epi32(s, sg2), _mm_sign_epi32(d, sg2));
    const __m128i h3 = _mm_hadd_epi32(_mm_sign_epi32(s, sg3), _mm_sign_epi32(d, sg3));
    f01 = _mm_hadd_epi32(h0, h1);
    f23 = _mm_hadd_epi32(h2, h3);
}

// ---- 8x8 transforms ----

// (h + 32) >> 6 for every 16-bit h, exactly: pmulhrsw by 512 computes
// ((h * 512 >> 14) + 1) >> 1 in 32 bits.
inline __m128i ownRoundShift6_16s(__m128i h) { return _mm_mulhrs_epi16(h, _mm_set1_epi16(512)); }

// The or of |x[1]|, |x[3]|, |x[5]| and |x[7]| (unsigned |v|: 32768 for -32768).
[[gnu::always_inline]] inline __m128i oddMagnitudes8(const __m128i x[8]) {
    return _mm_or_si128(_mm_or_si128(_mm_abs_epi16(x[1]), _mm_abs_epi16(x[3])),
                        _mm_or_si128(_mm_abs_epi16(x[5]), _mm_abs_epi16(x[7])));
}

// Whether the or of magnitudes has its three top bits clear, that is, every
// value behind it lies within -8191..8191.
[[gnu::always_inline]] inline bool oddInputsSmall8(__m128i mags) {
    return _mm_testz_si128(mags, _mm_set1_epi16(static_cast<int16_t>(0xE000))) != 0;
}

namespace detail {
// Four-term odd sums of the 8x8 inverse transform, exactly in 32 bits: each is
// two multiply-adds of interleaved 16-bit pairs with +-1 weights, so no partial
// sum can wrap; the result is saturated to 16 bits (the standard bounds it).
inline __m128i oddSum8(__m128i pLo, __m128i pHi, __m128i wP, __m128i qLo, __m128i qHi, __m128i wQ) {
    const __m128i lo = _mm_add_epi32(_mm_madd_epi16(pLo, wP), _mm_madd_epi16(qLo, wQ));
    const __m128i hi = _mm_add_epi32(_mm_madd_epi16(pHi, wP), _mm_madd_epi16(qHi, wQ));
    return _mm_packs_epi32(lo, hi);
}

// The odd sums a1 = d5 - d3 - d7 - (d7 >> 1), a3 = d1 + d7 - d3 - (d3 >> 1),
// a5 = d7 - d1 + d5 + (d5 >> 1) and a7 = d5 + d3 + d1 + (d1 >> 1) of x[1], x[3],
// x[5], x[7] in plain 16-bit operations: while every odd input lies within
// -8191..8191 (oddInputsSmall8) no partial sum leaves 16 bits
// (3.5 * 8191 < 32768), so they are exact.
[[gnu::always_inline]] inline void oddSums8Small(const __m128i x[8], __m128i& a1, __m128i& a3, __m128i& a5,
                                                 __m128i& a7) {
    const __m128i h1 = _mm_srai_epi16(x[1], 1), h3 = _mm_srai_epi16(x[3], 1);
    const __m128i h5 = _mm_srai_epi16(x[5], 1), h7 = _mm_srai_epi16(x[7], 1);
    a1 = _mm_sub_epi16(_mm_sub_epi16(x[5], x[3]), _mm_add_epi16(x[7], h7));
    a3 = _mm_sub_epi16(_mm_add_epi16(x[1], x[7]), _mm_add_epi16(x[3], h3));
    a5 = _mm_add_epi16(_mm_sub_epi16(x[7], x[1]), _mm_add_epi16(x[5], h5));
    a7 = _mm_add_epi16(_mm_add_epi16(x[5], x[3]), _mm_add_epi16(x[1], h1));
}

// The same odd sums, each the saturation of its exact value for any input:
// oddSums8Small while the odd inputs are small, otherwise from oddSum8.
[[gnu::always_inline]] inline void oddSums8(const __m128i x[8], __m128i& a1, __m128i& a3, __m128i& a5, __m128i& a7) {
    if (__builtin_expect(oddInputsSmall8(oddMagnitudes8(x)), 1)) {
        oddSums8Small(x, a1, a3, a5, a7);
        return;
    }
    const __m128i h1 = _mm_srai_epi16(x[1], 1), h3 = _mm_srai_epi16(x[3], 1);
    const __m128i h5 = _mm_srai_epi16(x[5], 1), h7 = _mm_srai_epi16(x[7], 1);
    // Interleaved pairs: (d5, d3), (d7, d1), and each odd input with its half.
    const __m128i p53lo = _mm_unpacklo_epi16(x[5], x[3]), p53hi = _mm_unpackhi_epi16(x[5], x[3]);
    const __m128i p71lo = _mm_unpacklo_epi16(x[7], x[1]), p71hi = _mm_unpackhi_epi16(x[7], x[1]);
    const __m128i q1lo = _mm_unpacklo_epi16(x[1], h1), q1hi = _mm_unpackhi_epi16(x[1], h1);
    const __m128i q3lo = _mm_unpacklo_epi16(x[3], h3), q3hi = _mm_unpackhi_epi16(x[3], h3);
    const __m128i q5lo = _mm_unpacklo_epi16(x[5], h5), q5hi = _mm_unpackhi_epi16(x[5], h5);
    const __m128i q7lo = _mm_unpacklo_epi16(x[7], h7), q7hi = _mm_unpackhi_epi16(x[7], h7);
    const __m128i plus = _mm_set1_epi32(0x00010001);                              // (+1, +1)
    const __m128i minus = _mm_set1_epi32(-1);                                     // (-1, -1)
    const __m128i plusMinus = _mm_set1_epi32(static_cast<int32_t>(0xFFFF0001u));  // (+1, -1)
    a1 = oddSum8(p53lo, p53hi, plusMinus, q7lo, q7hi, minus);
    a3 = oddSum8(p71lo, p71hi, plus, q3lo, q3hi, minus);
    a5 = oddSum8(p71lo, p71hi, plusMinus, q5lo, q5hi, plus);
    a7 = oddSum8(p53lo, p53hi, plus, q1lo, q1hi, plus);
}
}  // namespace detail

// One 1-D pass of the inverse 8x8 transform of clause 8.5.13.2 across eight
// registers of 16-bit lanes (element-wise), the inputs x[0..7] replaced by the
// outputs. Two-term values are saturating 16-bit operations; a1, a3, a5 and a7
// are the exact odd sums, saturated. Conforming input never saturates. With
// kOddSmall the odd sums are the plain 16-bit ones, for a caller that has
// shown every odd input small (oddInputsSmall8) or discards the result.
template <bool kOddSmall = false>
[[gnu::always_inline]] inline void ownIdct8_16s(__m128i x[8]) {
    const __m128i a0 = _mm_adds_epi16(x[0], x[4]);
    const __m128i a4 = _mm_subs_epi16(x[0], x[4]);
    const __m128i a2 = _mm_subs_epi16(_mm_srai_epi16(x[2], 1), x[6]);
    const __m128i a6 = _mm_adds_epi16(x[2], _mm_srai_epi16(x[6], 1));
    const __m128i b0 = _mm_adds_epi16(a0, a6);
    const __m128i b2 = _mm_adds_epi16(a4, a2);
    const __m128i b4 = _mm_subs_epi16(a4, a2);
    const __m128i b6 = _mm_subs_epi16(a0, a6);
    __m128i a1, a3, a5, a7;
    if constexpr (kOddSmall)
        detail::oddSums8Small(x, a1, a3, a5, a7);
    else
        detail::oddSums8(x, a1, a3, a5, a7);

    const __m128i b1 = _mm_adds_epi16(a1, _mm_srai_epi16(a7, 2));
    const __m128i b3 = _mm_adds_epi16(a3, _mm_srai_epi16(a5, 2));
    const __m128i b5 = _mm_subs_epi16(_mm_srai_epi16(a3, 2), a5);
    const __m128i b7 = _mm_subs_epi16(a7, _mm_srai_epi16(a1, 2));

    x[0] = _mm_adds_epi16(b0, b7);
    x[1] = _mm_adds_epi16(b2, b5);
    x[2] = _mm_adds_epi16(b4, b3);
    x[3] = _mm_adds_epi16(b6, b1);
    x[4] = _mm_subs_epi16(b6, b1);
    x[5] = _mm_subs_epi16(b4, b3);
    x[6] = _mm_subs_epi16(b2, b5);
    x[7] = _mm_subs_epi16(b0, b7);
}

// The inverse 8x8 transform of 16-bit rows x[0..7] with ownIdct8_16s, rows
// first, then columns, then (x + 32) >> 6 exactly: the residual rows.
[[gnu::always_inline]] inline void ownInvTransform8x8_16s(__m128i x[8]) {
    // With columns in registers one pass transforms all eight rows.
    simd::transpose8x8_16(x);
    ownIdct8_16s(x);
    simd::transpose8x8_16(x);
    ownIdct8_16s(x);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) x[i] = ownRoundShift6_16s(x[i]);
}

// One 1-D pass of the inverse 8x8 transform in the lanes of L, in this grouping:
//   e0 = d0 + d4, e2 = d0 - d4, e4 = (d2 >> 1) - d6, e6 = (d6 >> 1) + d2,
//   e1 = (d5 - d3) - ((d7 >> 1) + d7), e3 = (d7 + d1) - ((d3 >> 1) + d3),
//   e5 = (d7 - d1) + ((d5 >> 1) + d5), e7 = (d5 + d3) + ((d1 >> 1) + d1),
//   f0 = e0 + e6, f6 = e0 - e6, f2 = e2 + e4, f4 = e2 - e4,
//   f1 = (e7 >> 2) + e1, f7 = e7 - (e1 >> 2), f3 = (e5 >> 2) + e3, f5 = (e3 >> 2) - e5,
//   outputs f0 + f7, f2 + f5, f4 + f3, f6 + f1, f6 - f1, f4 - f3, f2 - f5, f0 - f7.
template <class L>
[[gnu::always_inline]] inline void ownIdct8(__m128i x[8]) {
    const __m128i e0 = L::add(x[0], x[4]), e2 = L::sub(x[0], x[4]);
    const __m128i e4 = L::sub(L::template sra<1>(x[2]), x[6]), e6 = L::add(L::template sra<1>(x[6]), x[2]);
    const __m128i e1 = L::sub(L::sub(x[5], x[3]), L::add(L::template sra<1>(x[7]), x[7]));
    const __m128i e3 = L::sub(L::add(x[7], x[1]), L::add(L::template sra<1>(x[3]), x[3]));
    const __m128i e5 = L::add(L::sub(x[7], x[1]), L::add(L::template sra<1>(x[5]), x[5]));
    const __m128i e7 = L::add(L::add(x[5], x[3]), L::add(L::template sra<1>(x[1]), x[1]));
    const __m128i f0 = L::add(e0, e6), f6 = L::sub(e0, e6), f2 = L::add(e2, e4), f4 = L::sub(e2, e4);
    const __m128i f1 = L::add(L::template sra<2>(e7), e1), f7 = L::sub(e7, L::template sra<2>(e1));
    const __m128i f3 = L::add(L::template sra<2>(e5), e3), f5 = L::sub(L::template sra<2>(e3), e5);
    x[0] = L::add(f0, f7);
    x[1] = L::add(f2, f5);
    x[2] = L::add(f4, f3);
    x[3] = L::add(f6, f1);
    x[4] = L::sub(f6, f1);
    x[5] = L::sub(f4, f3);
    x[6] = L::sub(f2, f5);
    x[7] = L::sub(f0, f7);
}

// One 1-D pass of the forward 8x8 transform (the transposed integer basis,
// divided by 8 through the shifts) in the lanes of L, in this grouping:
//   s07 = x0 + x7, s16 = x1 + x6, s25 = x2 + x5, s34 = x3 + x4 and d.. the differences,
//   y0 = (s07 + s34) + (s16 + s25), y4 = (s07 + s34) - (s16 + s25),
//   y2 = (s07 - s34) + ((s16 - s25) >> 1), y6 = ((s07 - s34) >> 1) - (s16 - s25),
//   b4 = (d16 + d25) + ((d07 >> 1) + d07), b5 = (d07 - d34) - ((d25 >> 1) + d25),
//   b6 = (d07 + d34) - ((d16 >> 1) + d16), b7 = (d16 - d25) + ((d34 >> 1) + d34),
//   y1 = (b7 >> 2) + b4, y3 = (b6 >> 2) + b5, y5 = b6 - (b5 >> 2), y7 = (b4 >> 2) - b7.
template <class L>
[[gnu::always_inline]] inline void ownFdct8(__m128i x[8]) {
    const __m128i s07 = L::add(x[0], x[7]), s16 = L::add(x[1], x[6]);
    const __m128i s25 = L::add(x[2], x[5]), s34 = L::add(x[3], x[4]);
    const __m128i d07 = L::sub(x[0], x[7]), d16 = L::sub(x[1], x[6]);
    const __m128i d25 = L::sub(x[2], x[5]), d34 = L::sub(x[3], x[4]);
    const __m128i a0 = L::add(s07, s34), a1 = L::add(s16, s25);
    const __m128i a2 = L::sub(s07, s34), a3 = L::sub(s16, s25);
    const __m128i b4 = L::add(L::add(d16, d25), L::add(L::template sra<1>(d07), d07));
    const __m128i b5 = L::sub(L::sub(d07, d34), L::add(L::template sra<1>(d25), d25));
    const __m128i b6 = L::sub(L::add(d07, d34), L::add(L::template sra<1>(d16), d16));
    const __m128i b7 = L::add(L::sub(d16, d25), L::add(L::template sra<1>(d34), d34));
    x[0] = L::add(a0, a1);
    x[4] = L::sub(a0, a1);
    x[2] = L::add(a2, L::template sra<1>(a3));
    x[6] = L::sub(L::template sra<1>(a2), a3);
    x[1] = L::add(L::template sra<2>(b7), b4);
    x[3] = L::add(L::template sra<2>(b6), b5);
    x[5] = L::sub(b6, L::template sra<2>(b5));
    x[7] = L::sub(L::template sra<2>(b4), b7);
}

// Forward 8x8 transform of 16-bit rows x[0..7], every sum saturating: each row,
// then each column, no final shift. Returns the coefficient rows.
[[gnu::always_inline]] inline void ownFwdTransform8x8_16s(__m128i x[8]) {
    simd::transpose8x8_16(x);  // register j: column j
    ownFdct8<Lanes16<Arith16::Saturate>>(x);
    simd::transpose8x8_16(x);  // register i: row i of the row-transformed block
    ownFdct8<Lanes16<Arith16::Saturate>>(x);
}

// A separable 8x8 transform of 64 32-bit values in place (raster order, any
// alignment): Pass (across eight registers) along each row, then down each
// column, in halves of four rows or four columns so that a pass holds eight
// registers and nothing spills.
template <void (*Pass)(__m128i*)>
[[gnu::always_inline]] inline void ownTransform8x8InPlace_32s(int32_t* block) {
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        int32_t* rows = block + 32 * h;
        __m128i x[8];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            x[i] = simd::load16(rows + 8 * i);
            x[4 + i] = simd::load16(rows + 8 * i + 4);
        }
        simd::transpose4x4_32(x[0], x[1], x[2], x[3]);  // x[j]: column j of the four rows
        simd::transpose4x4_32(x[4], x[5], x[6], x[7]);
        Pass(x);
        simd::transpose4x4_32(x[0], x[1], x[2], x[3]);
        simd::transpose4x4_32(x[4], x[5], x[6], x[7]);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            simd::store16(rows + 8 * i, x[i]);
            simd::store16(rows + 8 * i + 4, x[4 + i]);
        }
    }
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        __m128i x[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) x[i] = simd::load16(block + 8 * i + 4 * h);
        Pass(x);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) simd::store16(block + 8 * i + 4 * h, x[i]);
    }
}

// The inverse 8x8 transform of 64 32-bit coefficients in place, wrapping in
// 32 bits: ownIdct8 along each row, then down each column, no rounding. Leaves
// the block m of clause 8.5.13.2 before its (m + 32) >> 6.
[[gnu::always_inline]] inline void ownInvTransform8x8_32s(int32_t* block) {
    ownTransform8x8InPlace_32s<ownIdct8<Lanes32>>(block);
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

// The same with rows 3 | 2 in p32, the layout of ownInvCore4x4Rows3210_16s.
// Rows 2 and 3 are addressed from row 2: one address computation for four rows.
// The second row of each pair is inserted straight from memory.
inline void ownLoadRows4x4Swapped_8u(const uint8_t* p, int32_t step, __m128i& p01, __m128i& p32) {
    const ptrdiff_t s = step;
    const uint8_t* p2 = p + 2 * s;
    p01 = _mm_cvtepu8_epi16(_mm_insert_epi32(simd::load4(p), static_cast<int32_t>(simd::loadU32(p + s)), 1));
    p32 = _mm_cvtepu8_epi16(_mm_insert_epi32(simd::load4(p2 + s), static_cast<int32_t>(simd::loadU32(p2)), 1));
}

// Adds residual rows 0 | 1 (r01) and 3 | 2 (r32) to prediction rows in the
// layout of ownLoadRows4x4Swapped_8u and stores the four 4-sample rows, clipped
// as in ownStoreSumRows4x4_8u.
inline void ownStoreSumRows4x4Swapped_8u(uint8_t* p, int32_t step, __m128i p01, __m128i p32, __m128i r01,
                                         __m128i r32) {
    const __m128i s = _mm_packus_epi16(_mm_adds_epi16(p01, r01), _mm_adds_epi16(p32, r32));
    const ptrdiff_t ds = step;
    uint8_t* p2 = p + 2 * ds;
    simd::store4(p, s);
    simd::storeU32(p + ds, static_cast<uint32_t>(_mm_extract_epi32(s, 1)));
    simd::storeU32(p2 + ds, static_cast<uint32_t>(_mm_extract_epi32(s, 2)));
    simd::storeU32(p2, static_cast<uint32_t>(_mm_extract_epi32(s, 3)));
}

// Adds one 16-bit residual r (lanes 0..3 of r hold it; the others are not
// read) to Rows rows of N = 4 or 8 prediction samples and stores them clipped
// to 0..255, in bytes: the unsigned saturating add of min(max(r, 0), 255),
// then the unsigned saturating subtraction of min(max(-r, 0), 255) (-r
// saturated), which is the clipped sum for every 16-bit r. 4-sample rows go one
// to a register, 8-sample rows two. Each row, or pair of rows, is read before
// it is written, so pDst may be pPred.
template <int N, int Rows>
inline void ownAddDcRows_8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep, __m128i r) {
    static_assert((N == 4 && Rows == 4) || (N == 8 && Rows == 8));
    const __m128i pn = _mm_packus_epi16(r, _mm_subs_epi16(_mm_setzero_si128(), r));  // up: bytes 0..3, down: 8..11
    const ptrdiff_t ps = predStep, ds = dstStep;
    if constexpr (N == 8) {
        // Each byte spread over a register; rows addressed from a base every four.
        const __m128i up = _mm_shuffle_epi32(pn, 0x00), down = _mm_shuffle_epi32(pn, 0xAA);
        auto pair = [&](const uint8_t* p, uint8_t* d) {
            const __m128i v = _mm_subs_epu8(_mm_adds_epu8(simd::load8Pair(p, ps), up), down);
            simd::store8(d, v);
            simd::store8High(d + ds, v);
        };
        pair(pPred, pDst);
        pair(pPred + 2 * ps, pDst + 2 * ds);
        pPred += 4 * ps;
        pDst += 4 * ds;
        pair(pPred, pDst);
        pair(pPred + 2 * ps, pDst + 2 * ds);
    } else {
        // The down bytes moved to a low half of their own (a short encoding).
        const __m128i down = _mm_castps_si128(_mm_movehl_ps(_mm_castsi128_ps(pn), _mm_castsi128_ps(pn)));
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            simd::store4(pDst + ds * i, _mm_subs_epu8(_mm_adds_epu8(simd::load4(pPred + ps * i), pn), down));
    }
}

// Stores 16-bit rows 0 | 1 (r01) and 3 | 2 (r32) as a raster 4x4 block.
inline void ownStoreRows4x4Swapped_16s(int16_t* p, __m128i r01, __m128i r32) {
    simd::store16(p, r01);
    _mm_storeh_pi(reinterpret_cast<__m64*>(p + 8), _mm_castsi128_ps(r32));
    simd::store8(p + 12, r32);
}

// Adds 16-bit residual rows (r01, r23) to prediction rows in the layout of
// ownLoadRows4x4_8u and stores the four 4-sample rows. The saturating add and
// the unsigned pack clip to 0..255 for any 16-bit residual.
inline void ownStoreSumRows4x4_8u(uint8_t* p, int32_t step, __m128i p01, __m128i p23, __m128i r01, __m128i r23) {
    const __m128i s = _mm_packus_epi16(_mm_adds_epi16(p01, r01), _mm_adds_epi16(p23, r23));
    simd::store4(p, s);
    simd::storeU32(rowAt(p, step, 1), static_cast<uint32_t>(_mm_extract_epi32(s, 1)));
    simd::storeU32(rowAt(p, step, 2), static_cast<uint32_t>(_mm_extract_epi32(s, 2)));
    simd::storeU32(rowAt(p, step, 3), static_cast<uint32_t>(_mm_extract_epi32(s, 3)));
}

}  // namespace qev
