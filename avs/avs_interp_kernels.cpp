// The 30 interpolating kernels of the AVS luma interpolation, for block widths
// 8 and 16 and the 15 fractional positions, from one template.
//
// With R the full samples, the half samples are H (across columns) and V
// (across rows) with the taps (-1, 5, 5, -1), eight times sample scale, and J
// the same taps over H (or V), 64 times sample scale. The quarter positions
// beside a full sample apply QL = (-1, -2, 96, 42, -7) over offsets -2..2 or its
// mirror QR = (-7, 42, 96, -2, -1) over offsets -1..3, to full samples or to
// unrounded half samples; the diagonal ones average J with the nearest full
// sample. Every sum is exact and rounded once.
//
// Everything runs in signed 16-bit lanes. A five-tap sum is two pmaddubsw of
// neighbouring sample pairs, (x-1, x) and (x+1, x+2), minus the fifth sample.
// H lies in -510..2550 and J in -10200..26520. Quarter sums over full samples can
// pass 32767 only where the exact result clips to 255; the saturating add keeps
// them there. The quarter sums over half samples are a chain of floor shifts of
// 16-bit values (see quarterOfHalves).
#include <smmintrin.h>
#include <tmmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "avs/avs_interp.h"
#include "frame/simd.h"

namespace qev {
namespace {

using simd::load16;
using simd::load8;
using simd::loadBytes;
using simd::loadWidenU8;
using simd::store16;
using simd::store8;

template <int H>
using Half = std::integral_constant<int, H>;

// The one-dimensional filters: taps on the pairs (x-1, x) and (x+1, x+2), and
// the offset of a fifth sample taken with weight -1 (0: none).
enum class Filter { HalfSample, QuarterLeft, QuarterRight };

constexpr int16_t tapPair(int first, int second) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(first) |
                                                      (static_cast<uint8_t>(second) << 8)));
}

template <Filter F>
struct FilterTaps;
template <>
struct FilterTaps<Filter::HalfSample> {
    static constexpr int16_t kNear = tapPair(-1, 5), kFar = tapPair(5, -1);
    static constexpr int kFifth = 0;
    static constexpr int16_t kRound = 4096;  // pmulhrsw: (v + 4) >> 3
};
template <>
struct FilterTaps<Filter::QuarterLeft> {
    static constexpr int16_t kNear = tapPair(-2, 96), kFar = tapPair(42, -7);
    static constexpr int kFifth = -2;
    static constexpr int16_t kRound = 256;  // pmulhrsw: (v + 64) >> 7
};
template <>
struct FilterTaps<Filter::QuarterRight> {
    static constexpr int16_t kNear = tapPair(-7, 42), kFar = tapPair(96, -2);
    static constexpr int kFifth = 3;
    static constexpr int16_t kRound = 256;
};

constexpr Filter filterOf(int fraction) {
    return fraction == 1 ? Filter::QuarterLeft : (fraction == 2 ? Filter::HalfSample : Filter::QuarterRight);
}

// The unrounded sum of one filter from its pair vectors (bytes) and the fifth
// sample (16-bit). The fifth sample goes first so that the one add that can
// pass 32767 is the last, saturating one.
template <Filter F>
inline __m128i filterSum(__m128i nearPairs, __m128i farPairs, __m128i fifth) {
    using T = FilterTaps<F>;
    const __m128i nearSum = _mm_maddubs_epi16(nearPairs, _mm_set1_epi16(T::kNear));
    const __m128i farSum = _mm_maddubs_epi16(farPairs, _mm_set1_epi16(T::kFar));
    if constexpr (T::kFifth == 0)
        return _mm_add_epi16(nearSum, farSum);
    else
        return _mm_adds_epi16(_mm_sub_epi16(nearSum, fifth), farSum);
}

template <Filter F>
inline __m128i roundFilter(__m128i sum) {
    return _mm_mulhrs_epi16(sum, _mm_set1_epi16(FilterTaps<F>::kRound));
}

// ---------------------------------------------------------------- rows across columns

// Where a row's columns sit in the registers of loadRow: 8-wide blocks keep
// columns -2..5 in bytes 0..7 and 3..10 in bytes 8..15 of one register;
// 16-wide blocks columns -2..13 in one register and 3..18 in a second.
enum class Layout { Narrow, WideLow, WideHigh };

constexpr int byteOf(Layout layout, int column) {
    if (layout == Layout::Narrow) return column <= 5 ? column + 2 : column + 5;
    return layout == Layout::WideLow ? column + 2 : column - 3;
}

struct alignas(16) ShuffleMask {
    int8_t bytes[16];
};

// pshufb indices for lanes i = 0..7: the pair (first + i, first + i + 1), or
// the single column first + i zero-extended to 16 bits.
constexpr ShuffleMask makeMask(Layout layout, int first, bool pair) {
    ShuffleMask m{};
    for (int i = 0; i < 8; ++i) {
        m.bytes[2 * i] = static_cast<int8_t>(byteOf(layout, first + i));
        m.bytes[2 * i + 1] = static_cast<int8_t>(pair ? byteOf(layout, first + i + 1) : -1);
    }
    return m;
}

template <Layout L, int First, bool Pair>
inline constexpr ShuffleMask kMask = makeMask(L, First, Pair);

template <Layout L, int First, bool Pair>
inline __m128i gather(__m128i row) {
    return _mm_shuffle_epi8(row, _mm_load_si128(reinterpret_cast<const __m128i*>(kMask<L, First, Pair>.bytes)));
}

// The registers of a row loaded by loadRow.
template <int W>
struct Row {
    __m128i r[W / 8];
};

// Columns -2..W+2 of the row at p, exactly those bytes.
template <int W>
inline Row<W> loadRow(const uint8_t* p) {
    if constexpr (W == 8)
        return {{_mm_unpacklo_epi64(load8(p - 2), load8(p + 3))}};
    else
        return {{load16(p - 2), load16(p + 3)}};
}

// The filter F across columns for lanes x = 8h..8h+7 of a loaded row.
template <Filter F, int W, int H>
inline __m128i filterAcross(const Row<W>& row) {
    constexpr Layout L = W == 8 ? Layout::Narrow : (H == 0 ? Layout::WideLow : Layout::WideHigh);
    constexpr int x = 8 * H;
    const __m128i r = row.r[W == 8 ? 0 : H];
    __m128i fifth = _mm_setzero_si128();
    if constexpr (FilterTaps<F>::kFifth != 0) fifth = gather<L, x + FilterTaps<F>::kFifth, false>(r);
    return filterSum<F>(gather<L, x - 1, true>(r), gather<L, x + 1, true>(r), fifth);
}

// ---------------------------------------------------------------- output

// Writes height rows of W samples; lanes(y, Half<h>) gives row y, columns
// 8h..8h+7, as 16-bit values that the pack clips to 0..255. 8-wide blocks are
// packed two rows at a time.
template <int W, typename Lanes>
__attribute__((always_inline)) inline void storeRows(uint8_t* dst, ptrdiff_t dstStep, int32_t height,
                                                     Lanes lanes) {
    if constexpr (W == 16) {
        for (int32_t y = 0; y < height; ++y) store16(dst + y * dstStep, _mm_packus_epi16(lanes(y, Half<0>{}), lanes(y, Half<1>{})));
    } else {
        for (int32_t y = 0; y < height; y += 2) {
            const __m128i v = _mm_packus_epi16(lanes(y, Half<0>{}), lanes(y + 1, Half<0>{}));
            store8(dst + y * dstStep, v);
            store8(dst + (y + 1) * dstStep, _mm_unpackhi_epi64(v, v));
        }
    }
}

// ---------------------------------------------------------------- the four kernel shapes

// dy = 0: a filter across columns.
template <int W, int DX>
void interpolateAcross(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, int32_t height) {
    constexpr Filter F = filterOf(DX);
    storeRows<W>(dst, dstStep, height, [&](int32_t y, auto h) {
        return roundFilter<F>(filterAcross<F, W, decltype(h)::value>(loadRow<W>(src + y * srcStep)));
    });
}

// The filter F down the columns of G groups of 8, group g starting Offsets[g]
// bytes right of src, for height rows (even). Two rows per step; the row pairs
// (y-1, y) and (y, y+1) interleaved for pmaddubsw are those that the step
// before interleaved as (y+1, y+2) and (y+2, y+3), and every row is loaded
// once. sink(y, sums) takes the unrounded 16-bit sums of rows y and y + 1,
// sums[r][g] for row y + r and group g.
template <Filter F, int... Offsets, typename Sink>
__attribute__((always_inline)) inline void filterDown(const uint8_t* src, ptrdiff_t srcStep, int32_t height,
                                                      Sink sink) {
    constexpr int G = sizeof...(Offsets);
    constexpr int offsets[G] = {Offsets...};
    constexpr int fifthRow = FilterTaps<F>::kFifth;
    struct Rows {
        __m128i g[G];
    };
    auto row = [&](ptrdiff_t y) {
        Rows r;
#pragma GCC unroll 4
        for (int k = 0; k < G; ++k) r.g[k] = load8(src + y * srcStep + offsets[k]);
        return r;
    };
    const Rows none{};
    Rows up2 = fifthRow == -2 ? row(-2) : none, up1 = row(-1), r0 = row(0), r1 = row(1);
    __m128i above[G], level[G];  // (y-1, y) and (y, y+1)
#pragma GCC unroll 4
    for (int k = 0; k < G; ++k) above[k] = _mm_unpacklo_epi8(up1.g[k], r0.g[k]), level[k] = _mm_unpacklo_epi8(r0.g[k], r1.g[k]);
    for (int32_t y = 0; y < height; y += 2) {
        const Rows r2 = row(y + 2), r3 = row(y + 3);
        const Rows r4 = fifthRow == 3 ? row(y + 4) : none;
        __m128i sums[2][G];
#pragma GCC unroll 4
        for (int k = 0; k < G; ++k) {
            const __m128i below = _mm_unpacklo_epi8(r1.g[k], r2.g[k]), below1 = _mm_unpacklo_epi8(r2.g[k], r3.g[k]);
            const __m128i fifth0 = _mm_cvtepu8_epi16(fifthRow == -2 ? up2.g[k] : r3.g[k]);
            const __m128i fifth1 = _mm_cvtepu8_epi16(fifthRow == -2 ? up1.g[k] : r4.g[k]);
            sums[0][k] = filterSum<F>(above[k], below, fifth0);
            sums[1][k] = filterSum<F>(level[k], below1, fifth1);
            above[k] = below, level[k] = below1;
        }
        sink(y, sums);
        up2 = r0, up1 = r1, r0 = r2, r1 = r3;
    }
}

// dx = 0: a filter across rows over 8 columns.
template <int DY>
void interpolateDown(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, int32_t height) {
    constexpr Filter F = filterOf(DY);
    filterDown<F, 0>(src, srcStep, height, [&](int32_t y, const __m128i (*sums)[1]) {
        const __m128i v = _mm_packus_epi16(roundFilter<F>(sums[0][0]), roundFilter<F>(sums[1][0]));
        uint8_t* d = dst + y * dstStep;
        store8(d, v);
        store8(d + dstStep, _mm_unpackhi_epi64(v, v));
    });
}

// J from four consecutive half samples: 5 (b + c) - (a + d).
inline __m128i centreOf(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_sub_epi16(_mm_mullo_epi16(_mm_add_epi16(b, c), _mm_set1_epi16(5)), _mm_add_epi16(a, d));
}

// clip((A + 7 B + 56 E + 8 F + 512) >> 10) before the clip, as floor shifts
// that stay in 16 bits: u = ((A - B) >> 3) + B, v = ((u - E + F) >> 3) + E,
// (v + 8) >> 4. A - B is a difference of neighbouring centre samples and lies
// within +-21420.
inline __m128i quarterOfHalves(__m128i a, __m128i b, __m128i e, __m128i f) {
    const __m128i u = _mm_add_epi16(_mm_srai_epi16(_mm_sub_epi16(a, b), 3), b);
    const __m128i v = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(u, e), f), 3), e);
    return _mm_mulhrs_epi16(v, _mm_set1_epi16(2048));
}

// Both fractions non-zero, dy != 2 or dx == 2: H of the rows the position needs
// into a 16-bit buffer, then J down its columns. Row k of the buffer is H of
// source row k + top: rows -1..height+1, or -2..height+1 for (2, 1) and
// -1..height+2 for (2, 3).
template <int W, int DX, int DY>
void interpolateCentreDown(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, int32_t height) {
    constexpr bool quarterOfH = DX == 2 && DY != 2;
    constexpr int top = DX == 2 && DY == 1 ? -2 : -1;
    alignas(16) int16_t halves[20 * W];
    const int32_t rows = height + (quarterOfH ? 4 : 3);
    for (int32_t k = 0; k < rows; ++k) {
        const auto r = loadRow<W>(src + (k + top) * srcStep);
        store16(halves + k * W, filterAcross<Filter::HalfSample, W, 0>(r));
        if constexpr (W == 16) store16(halves + k * W + 8, filterAcross<Filter::HalfSample, W, 1>(r));
    }
    storeRows<W>(dst, dstStep, height, [&](int32_t y, auto h) {
        const int16_t* m = halves + y * W + 8 * decltype(h)::value;
        auto M = [m](int k) { return load16(m + k * W); };
        if constexpr (quarterOfH) {
            // M(k) is H of row y + top + k.
            const __m128i j0 = centreOf(M(0), M(1), M(2), M(3)), j1 = centreOf(M(1), M(2), M(3), M(4));
            if constexpr (DY == 1) return quarterOfHalves(j0, j1, M(2), M(3));  // J(y-1), J(y), H(y), H(y+1)
            else return quarterOfHalves(j1, j0, M(2), M(1));                    // J(y+1), J(y), H(y+1), H(y)
        } else {
            const __m128i j = centreOf(M(0), M(1), M(2), M(3));
            if constexpr (DX == 2) {
                return _mm_mulhrs_epi16(j, _mm_set1_epi16(512));  // (J + 32) >> 6
            } else {
                // ((J >> 6) + 1 + R) >> 1 with R the full sample nearest to the position.
                const uint8_t* full = src + (y + (DY == 3 ? 1 : 0)) * srcStep + (DX == 3 ? 1 : 0) + 8 * decltype(h)::value;
                const __m128i sum = _mm_add_epi16(_mm_srai_epi16(j, 6), loadWidenU8<8>(full));
                return _mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(1)), 1);
            }
        }
    });
}

// (1, 2) and (3, 2) over 8 columns: V over columns first..first+11 (first = -2
// or -1) of two block rows at a time, then the quarter filter across it, all
// in registers.
template <int DX>
void interpolateCentreAcross(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep,
                             int32_t height) {
    constexpr int first = DX == 1 ? -2 : -1;
    // V of columns first..first+7 and first+4..first+11.
    filterDown<Filter::HalfSample, first, first + 4>(src, srcStep, height, [&](int32_t y, const __m128i (*sums)[2]) {
        __m128i out[2];
#pragma GCC unroll 2
        for (int r = 0; r < 2; ++r) {
            // L(k) is V of column x + first + k for lanes x = 0..7.
            const __m128i l0 = sums[r][0], l4 = sums[r][1], tail = _mm_srli_si128(l4, 8);
            const __m128i l1 = _mm_alignr_epi8(tail, l0, 2), l2 = _mm_alignr_epi8(tail, l0, 4);
            const __m128i l3 = _mm_alignr_epi8(tail, l0, 6);
            const __m128i j0 = centreOf(l0, l1, l2, l3), j1 = centreOf(l1, l2, l3, l4);
            if constexpr (DX == 1) out[r] = quarterOfHalves(j0, j1, l2, l3);  // J(x-1), J(x), V(x), V(x+1)
            else out[r] = quarterOfHalves(j1, j0, l2, l1);                    // J(x+1), J(x), V(x+1), V(x)
        }
        const __m128i v = _mm_packus_epi16(out[0], out[1]);
        uint8_t* d = dst + y * dstStep;
        store8(d, v);
        store8(d + dstStep, _mm_unpackhi_epi64(v, v));
    });
}

// The kernel of width W at position Pos = 4 dy + dx (1..15).
template <int W, int Pos>
void interpolateLumaAvs(const InterpolationKernelParams* p) {
    constexpr int dx = Pos & 3, dy = Pos >> 2;
    const uint8_t* src = p->pSrc;
    uint8_t* dst = p->pDst;
    const ptrdiff_t srcStep = static_cast<ptrdiff_t>(p->srcStep), dstStep = static_cast<ptrdiff_t>(p->dstStep);
    if constexpr (dy == 0)
        interpolateAcross<W, dx>(src, srcStep, dst, dstStep, p->height);
    else if constexpr (dx == 0)  // in strips of 8 columns, whose rows stay in registers
        for (int s = 0; s < W; s += 8) interpolateDown<dy>(src + s, srcStep, dst + s, dstStep, p->height);
    else if constexpr (dy == 2 && dx != 2)
        for (int s = 0; s < W; s += 8) interpolateCentreAcross<dx>(src + s, srcStep, dst + s, dstStep, p->height);
    else
        interpolateCentreDown<W, dx, dy>(src, srcStep, dst, dstStep, p->height);
}

template <int W, int... Pos>
constexpr std::array<InterpolationKernel, 16> widthGroup(InterpolationKernel copy,
                                                        std::integer_sequence<int, Pos...>) {
    return {copy, interpolateLumaAvs<W, Pos + 1>...};
}

constexpr std::array<InterpolationKernel, 32> makeTable() {
    const auto narrow = widthGroup<8>(ownCopyBlockW8_8u, std::make_integer_sequence<int, 15>{});
    const auto wide = widthGroup<16>(ownCopyBlockW16_8u, std::make_integer_sequence<int, 15>{});
    std::array<InterpolationKernel, 32> t{};
    for (int i = 0; i < 16; ++i) t[i] = narrow[i], t[16 + i] = wide[i];
    return t;
}

}  // namespace

constinit const std::array<InterpolationKernel, 32> AvsLumaInterpolationTable = makeTable();

}  // namespace qev
