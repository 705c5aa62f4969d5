// Hadamard transformed-difference sums: SATD over 4x4 tiles of 8-bit blocks,
// and one 8x8 Hadamard transform of 8-bit and 16-bit blocks. Every kernel is
// straight-line code inlined into its export.
#include <cstring>

#include "me/metrics_kernels.h"

namespace qev {
namespace {

using metrics::sumLanes32;

// The first horizontal butterfly of the differences d = cur - ref, by a byte
// multiply-add of each source with +1/-1 factors: by linearity the difference
// of the two results is the butterfly of d, exact in 16 bits. The sources come
// in one of two layouts, each with its factors:
//   Row8: a row of eight bytes given twice (x0..x7 x0..x7); lanes d0+d1,
//         d2+d3, d4+d5, d6+d7, d0-d1, d2-d3, d4-d5, d6-d7;
//   Row4: two rows a and b of four bytes, each given twice (a a b b); lanes
//         a0+a1, a2+a3, a0-a1, a2-a3, then the same of b.
enum class Layout { Row8, Row4 };

template <Layout L>
[[gnu::always_inline]] inline __m128i rowButterfly(__m128i cur, __m128i ref) {
    const __m128i k = L == Layout::Row8 ? _mm_setr_epi8(1, 1, 1, 1, 1, 1, 1, 1, 1, -1, 1, -1, 1, -1, 1, -1)
                                        : _mm_setr_epi8(1, 1, 1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1, -1, 1, -1);
    return _mm_sub_epi16(_mm_maddubs_epi16(cur, k), _mm_maddubs_epi16(ref, k));
}

// The eight bytes at p in both halves of a register, by one load (movddup).
[[gnu::always_inline]] inline __m128i loadTwice8(const uint8_t* p) {
    double d;
    std::memcpy(&d, p, 8);
    return _mm_castpd_si128(_mm_set1_pd(d));
}

// The four bytes at a and at b in the Row4 layout (a a b b), joined by one
// shufps. The empty asm hides that the loads clear the upper lanes, from which
// the compiler would otherwise rebuild the join in four steps through
// general-purpose registers.
[[gnu::always_inline]] inline __m128i loadTwice4x2(const uint8_t* a, const uint8_t* b) {
    __m128 x = _mm_castsi128_ps(simd::load4(a)), y = _mm_castsi128_ps(simd::load4(b));
    asm("" : "+x"(x), "+x"(y));
    return _mm_castps_si128(_mm_shuffle_ps(x, y, 0));
}

[[gnu::always_inline]] inline void butterfly16(__m128i& a, __m128i& b) {
    const __m128i s = _mm_add_epi16(a, b);
    b = _mm_sub_epi16(a, b);
    a = s;
}

[[gnu::always_inline]] inline void butterfly32(__m128i& a, __m128i& b) {
    const __m128i s = _mm_add_epi32(a, b);
    b = _mm_sub_epi32(a, b);
    a = s;
}

// The even 32-bit groups of a and b into a, the odd ones into b, in order.
[[gnu::always_inline]] inline void evenOddGroups(__m128i& a, __m128i& b) {
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    a = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
    b = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
}

// The three butterfly stages of an 8-point transform across eight registers,
// lane by lane.
template <typename Butterfly>
[[gnu::always_inline]] inline void hadamard8Rows(__m128i v[8], Butterfly&& butterfly) {
#pragma GCC unroll 3
    for (int32_t span = 1; span < 8; span *= 2)
#pragma GCC unroll 8
        for (int32_t y = 0; y < 8; ++y)
            if ((y & span) == 0) butterfly(v[y], v[y + span]);
}

// The last butterfly stage through |x + y| + |x - y| = 2 max(|x|, |y|): for the
// 16-bit pairs (x, y) in lanes 2k and 2k+1 of a and of b, one register of
// max(|x|, |y|). One blend keeps the x of a's pairs and the y of b's; shifting
// brings a's y and b's x into the same lanes.
[[gnu::always_inline]] inline __m128i pairMax16(__m128i a, __m128i b) {
    const __m128i x = _mm_blend_epi16(a, b, 0xAA);
    const __m128i y = _mm_or_si128(_mm_srli_epi32(a, 16), _mm_slli_epi32(b, 16));
    return _mm_max_epi16(_mm_abs_epi16(x), _mm_abs_epi16(y));
}

// Twice the sum of the 16-bit lanes (the maxima of pairMax16), in 32 bits.
[[gnu::always_inline]] inline int32_t doubledSum16(__m128i maxima) {
    return static_cast<int32_t>(sumLanes32(_mm_madd_epi16(maxima, _mm_set1_epi16(2))));
}

// Two 4x4 tiles, given as four rows of current and reference bytes in layout L
// (the tiles side by side, or one above the other for Row4): the vertical
// 4-point transform of the row butterflies, then
// the max identity for the second horizontal stage. Returns the 16 maxima
// (8 a tile), each at most 2040: their doubled sum is the tiles' SATD.
template <Layout L>
[[gnu::always_inline]] inline __m128i tilePairMaxima(const __m128i cur[4], const __m128i ref[4]) {
    __m128i d0 = rowButterfly<L>(cur[0], ref[0]), d1 = rowButterfly<L>(cur[1], ref[1]);
    __m128i d2 = rowButterfly<L>(cur[2], ref[2]), d3 = rowButterfly<L>(cur[3], ref[3]);
    butterfly16(d0, d1);
    butterfly16(d2, d3);
    butterfly16(d0, d2);
    butterfly16(d1, d3);
    return _mm_add_epi16(pairMax16(d0, d1), pairMax16(d2, d3));
}

// Row i (0..3) of tile pair g of a W-wide block: in the Row8 layout the eight
// bytes of row y0 + i at column 8g for W 8 and 16; for W 4, in the Row4 layout,
// rows i and i + 4, so that the two tiles of a 4x8 block form one pair. Rows
// 4..7 are addressed from one base, so that rows 3 and 7 share the offset
// 3 * step and the block takes fewer address computations.
template <int W>
[[gnu::always_inline]] inline __m128i tilePairRow(const uint8_t* p, int32_t step, int32_t y0, int32_t i, int32_t g) {
    if constexpr (W == 4)
        return loadTwice4x2(rowAt(p, step, i), rowAt(rowAt(p, step, 4), step, i));
    else
        return loadTwice8(rowAt(p, step, y0 + i) + 8 * g);
}

// SATD of a W x H block (W 8 or 16; W 4 with H 8), tile pair by tile pair. A
// 16-bit lane collects at most 16 maxima (32640 in the 16x16 block).
template <int W, int H>
[[gnu::always_inline]] inline int32_t ownSATD_8u32s(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                    int32_t refStep) {
    static_assert((W == 4 && H == 8) || ((W == 8 || W == 16) && (H == 4 || H == 8 || H == 16)));
    constexpr int32_t bands = W == 4 ? 1 : H / 4, pairs = W == 4 ? 1 : W / 8;
    __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int32_t b = 0; b < bands; ++b) {
#pragma GCC unroll 2
        for (int32_t g = 0; g < pairs; ++g) {
            __m128i cur[4], ref[4];
#pragma GCC unroll 4
            for (int32_t i = 0; i < 4; ++i) {
                cur[i] = tilePairRow<W>(pSrc, srcStep, 4 * b, i, g);
                ref[i] = tilePairRow<W>(pRef, refStep, 4 * b, i, g);
            }
            acc = _mm_add_epi16(acc, tilePairMaxima<W == 4 ? Layout::Row4 : Layout::Row8>(cur, ref));
        }
    }
    return doubledSum16(acc);
}

// SATD of a 4x4 block: rows 0 and 2 share a register, as do rows 1 and 3 (the
// Row4 layout), so the second vertical stage pairs the halves of two registers.
[[gnu::always_inline]] inline int32_t ownSATD4x4_8u32s(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                       int32_t refStep) {
    const auto rows = [](const uint8_t* p, ptrdiff_t step, __m128i& r02, __m128i& r13) {
        const uint8_t* p2 = p + 2 * step;
        r02 = loadTwice4x2(p, p2);
        r13 = loadTwice4x2(p + step, p2 + step);
    };
    __m128i c02, c13, r02, r13;
    rows(pSrc, srcStep, c02, c13);
    rows(pRef, refStep, r02, r13);
    __m128i d02 = rowButterfly<Layout::Row4>(c02, r02), d13 = rowButterfly<Layout::Row4>(c13, r13);
    butterfly16(d02, d13);  // rows 0 +- 1 in the low halves, 2 +- 3 in the high ones
    __m128i low = _mm_unpacklo_epi64(d02, d13), high = _mm_unpackhi_epi64(d02, d13);
    butterfly16(low, high);
    return doubledSum16(pairMax16(low, high));
}

// The 8x8 Hadamard sum of an 8-bit block: the row butterflies, three vertical
// stages, the second horizontal stage between 32-bit groups (lane pairs two
// apart: (d0+d1) +- (d4+d5) and the like), and the max identity on the third,
// between 16-bit neighbours. Values stay within 8160.
[[gnu::always_inline]] inline int32_t ownSAT8x8D_8u32s(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                       int32_t refStep) {
    __m128i d[8];
#pragma GCC unroll 8
    for (int32_t y = 0; y < 8; ++y)
        d[y] = rowButterfly<Layout::Row8>(loadTwice8(rowAt(pSrc, srcStep, y)), loadTwice8(rowAt(pRef, refStep, y)));
    hadamard8Rows(d, butterfly16);
    __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int32_t y = 0; y < 8; y += 2) {
        __m128i even = d[y], odd = d[y + 1];
        evenOddGroups(even, odd);
        butterfly16(even, odd);
        acc = _mm_add_epi16(acc, pairMax16(even, odd));
    }
    return doubledSum16(acc);
}

// The 8x8 Hadamard sum of a 16-bit block in 32-bit lanes. With both samples
// offset by -32768 (their top bit flipped) the 16-bit multiply-add with (1, 1)
// and (1, -1) gives the pair sums and differences of each source exactly; the
// offsets cancel in current minus reference, which is the exact first
// horizontal stage of d. Each half (sums, differences) then takes three
// vertical stages, the second horizontal stage and the max identity on the
// third; the halves run one after the other, rows read for each, so that the
// eight rows of a half stay in registers. A total stays below 2^28.
[[gnu::always_inline]] inline int32_t ownSAT8x8D_16u32s(const uint16_t* pSrc, int32_t srcStep, const uint16_t* pRef,
                                                        int32_t refStep) {
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const auto half = [&](__m128i factors) {
        __m128i v[8];
#pragma GCC unroll 8
        for (int32_t y = 0; y < 8; ++y) {
            const __m128i c = _mm_xor_si128(simd::load16(byteRowAt(pSrc, srcStep, y)), flip);
            const __m128i r = _mm_xor_si128(simd::load16(byteRowAt(pRef, refStep, y)), flip);
            v[y] = _mm_sub_epi32(_mm_madd_epi16(c, factors), _mm_madd_epi16(r, factors));
        }
        hadamard8Rows(v, butterfly32);
        __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 4
        for (int32_t y = 0; y < 8; y += 2) {
            __m128i a = v[y], b = v[y + 1];
            evenOddGroups(a, b);
            butterfly32(a, b);
            evenOddGroups(a, b);
            acc = _mm_add_epi32(acc, _mm_max_epi32(_mm_abs_epi32(a), _mm_abs_epi32(b)));
        }
        return acc;
    };
    const __m128i sums = half(_mm_set1_epi16(1)), differences = half(simd::set1Pair16(1, -1));
    return static_cast<int32_t>(2 * sumLanes32(_mm_add_epi32(sums, differences)));
}

// The body of every export: the pointer tests in order, then the kernel.
template <typename Sample, int32_t (*Kernel)(const Sample*, int32_t, const Sample*, int32_t)>
[[gnu::always_inline]] inline StatusCode runSatd(const Sample* pSrc, int32_t srcStep, const Sample* pRef,
                                                 int32_t refStep, int32_t* pResult) {
    if (!pSrc) [[unlikely]]
        return QEV_ERR_NULL_PTR;
    if (!pRef) [[unlikely]]
        return QEV_ERR_NULL_PTR;
    if (!pResult) [[unlikely]]
        return QEV_ERR_NULL_PTR;
    *pResult = Kernel(pSrc, srcStep, pRef, refStep);
    return QEV_OK;
}

}  // namespace

namespace impl {

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSATD4x4_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                              int32_t refStep, int32_t* pResult) {
    return runSatd<uint8_t, ownSATD4x4_8u32s>(pSrc, srcStep, pRef, refStep, pResult);
}

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSATD8x4_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                              int32_t refStep, int32_t* pResult) {
    return runSatd<uint8_t, ownSATD_8u32s<8, 4>>(pSrc, srcStep, pRef, refStep, pResult);
}

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSATD4x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                              int32_t refStep, int32_t* pResult) {
    return runSatd<uint8_t, ownSATD_8u32s<4, 8>>(pSrc, srcStep, pRef, refStep, pResult);
}

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSATD8x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                              int32_t refStep, int32_t* pResult) {
    return runSatd<uint8_t, ownSATD_8u32s<8, 8>>(pSrc, srcStep, pRef, refStep, pResult);
}

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSATD16x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep,
                                                               const uint8_t* pRef, int32_t refStep, int32_t* pResult) {
    return runSatd<uint8_t, ownSATD_8u32s<16, 8>>(pSrc, srcStep, pRef, refStep, pResult);
}

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSATD8x16_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep,
                                                               const uint8_t* pRef, int32_t refStep, int32_t* pResult) {
    return runSatd<uint8_t, ownSATD_8u32s<8, 16>>(pSrc, srcStep, pRef, refStep, pResult);
}

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSATD16x16_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep,
                                                                const uint8_t* pRef, int32_t refStep,
                                                                int32_t* pResult) {
    return runSatd<uint8_t, ownSATD_8u32s<16, 16>>(pSrc, srcStep, pRef, refStep, pResult);
}

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSAT8x8D_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                              int32_t refStep, int32_t* pResult) {
    return runSatd<uint8_t, ownSAT8x8D_8u32s>(pSrc, srcStep, pRef, refStep, pResult);
}

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSAT8x8D_16u32s_C1R(const uint16_t* pSrc, int32_t srcStep,
                                                               const uint16_t* pRef, int32_t refStep,
                                                               int32_t* pResult) {
    return runSatd<uint16_t, ownSAT8x8D_16u32s>(pSrc, srcStep, pRef, refStep, pResult);
}

}  // namespace impl
}  // namespace qev
