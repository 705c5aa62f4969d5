// The 48 kernels of the 8-bit H.264 luma interpolation (clause 8.4.2.2.1): for
// block widths 4, 8 and 16 a full-sample copy and one kernel per fractional
// position, all generated from one template.
//
// Every kernel reads exactly the reference samples its position needs: columns
// -2..width+2 only when dx != 0 (else 0..width-1), rows -2..height+2 only when
// dy != 0 (else 0..height-1), relative to pSrc. Rows are read with 4-, 8- and
// 16-byte loads that may overlap, never with a wider unit that reaches past
// them. 16-wide kernels take 16 columns a row, but for the centre positions
// (f, i, j, k, q), which run as two 8-wide strips. All intermediates are exact in
// signed 16-bit lanes: b1 and h1 lie in -2550..10710, and the centre sample is
// formed by a staged evaluation of 16-bit sums (see centreHalf).
#include <smmintrin.h>
#include <tmmintrin.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "frame/simd.h"
#include "h264/inter/interp_kernels.h"

namespace qev {
namespace {

using simd::load16;
using simd::load8;
using simd::loadBytes;
using simd::loadWidenU8;
using simd::store16;
using simd::store8;
using simd::storeBytes;

// The columns -2..W+2 of a row in one vector: bytes 0..7 hold columns -2..5,
// bytes 8.. hold columns 3..W+2 (loads of 8, and of 8 or 4 bytes).
template <int W>
inline __m128i loadTaps(const uint8_t* p) { return _mm_unpacklo_epi64(load8(p - 2), loadBytes<W>(p + 3)); }

// pshufb indices that place the column pairs (x+k, x+k+1), x = 0..7, next to
// each other, for the layout of loadTaps.
// Column c sits at byte c + 2 of the lower half and c + 5 of the upper half; a
// pair whose right column lies beyond 5 is taken from the upper half.
constexpr std::array<int8_t, 16> pairShuffle(int k) {
    std::array<int8_t, 16> s{};
    for (int x = 0; x < 8; ++x) {
        const int c = x + k;
        const int at = c + 1 > 5 ? c + 5 : c + 2;
        s[2 * x] = static_cast<int8_t>(at);
        s[2 * x + 1] = static_cast<int8_t>(at + 1);
    }
    return s;
}
alignas(16) constexpr std::array<int8_t, 16> kPairOuterLeft = pairShuffle(-2);  // (x-2, x-1)
alignas(16) constexpr std::array<int8_t, 16> kPairCentre = pairShuffle(0);      // (x, x+1)
alignas(16) constexpr std::array<int8_t, 16> kPairOuterRight = pairShuffle(2);  // (x+2, x+3)

inline __m128i loadConst(const std::array<int8_t, 16>& a) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(a.data()));
}

// The six-tap sum of 8 lanes from three vectors of unsigned sample pairs: the
// outer-left, centre and outer-right pairs, multiply-added with the signed
// coefficient pairs (1, -5), (20, 20), (-5, 1). Each product sum lies in
// -1275..10200, so pmaddubsw never saturates, and the sum (-2550..10710) is
// exact in 16 bits.
inline __m128i sixTap(__m128i outer, __m128i centre, __m128i right) {
    const __m128i c1m5 = _mm_set1_epi16(static_cast<int16_t>(0xFB01));  // bytes 1, -5
    const __m128i c2020 = _mm_set1_epi16(0x1414);                      // bytes 20, 20
    const __m128i cm51 = _mm_set1_epi16(0x01FB);                       // bytes -5, 1
    return _mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(outer, c1m5), _mm_maddubs_epi16(centre, c2020)),
                         _mm_maddubs_epi16(right, cm51));
}

// The six-tap sum of the pairs that three pshufb index vectors take from v
// (right from r).
inline __m128i sixTapOf(__m128i v, __m128i r, const std::array<int8_t, 16>& outer,
                        const std::array<int8_t, 16>& centre, const std::array<int8_t, 16>& right) {
    return sixTap(_mm_shuffle_epi8(v, loadConst(outer)), _mm_shuffle_epi8(v, loadConst(centre)),
                  _mm_shuffle_epi8(r, loadConst(right)));
}

// b1 of 8 (or the first 4) columns from a loadTaps vector.
inline __m128i horizontalSum(__m128i taps) {
    return sixTapOf(taps, taps, kPairOuterLeft, kPairCentre, kPairOuterRight);
}

// h1 from six rows widened to 16 bits: 5 * (4 * (r0 + r1) - (rm1 + r2)) + rm2 + r3.
inline __m128i verticalSum(__m128i rm2, __m128i rm1, __m128i r0, __m128i r1, __m128i r2, __m128i r3) {
    const __m128i inner = _mm_sub_epi16(_mm_slli_epi16(_mm_add_epi16(r0, r1), 2), _mm_add_epi16(rm1, r2));
    return _mm_add_epi16(_mm_mullo_epi16(inner, _mm_set1_epi16(5)), _mm_add_epi16(rm2, r3));
}

// Clip((v + 16) >> 5) as bytes (low 8 lanes): pmulhrsw by 1024 is (v + 16) >> 5.
inline __m128i roundHalf(__m128i v) {
    const __m128i r = _mm_mulhrs_epi16(v, _mm_set1_epi16(1024));
    return _mm_packus_epi16(r, r);
}

// Staged centre evaluation from the b1 of rows y-2..y+3 of a column:
// So, Si, Sc the outer, inner and centre pair sums; floor divisions by 4, 4 and
// 64 of saturating 16-bit terms compose to Clip((j1 + 512) >> 10). The one term
// that can leave the 16-bit range, t1 - (Si - Sc), does so only where the
// result clips to 0 or 255 either way. The last step, (t2 + Sc + 32) >> 6, is
// pmulhrsw by 512 of t2 + Sc (within -13292..29611).
inline __m128i centreHalf(__m128i bm2, __m128i bm1, __m128i b0, __m128i bp1, __m128i bp2, __m128i bp3) {
    const __m128i so = _mm_adds_epi16(bm2, bp3);
    const __m128i si = _mm_adds_epi16(bm1, bp2);
    const __m128i sc = _mm_adds_epi16(b0, bp1);
    const __m128i t1 = _mm_srai_epi16(_mm_subs_epi16(so, si), 2);
    const __m128i t2 = _mm_srai_epi16(_mm_subs_epi16(t1, _mm_subs_epi16(si, sc)), 2);
    const __m128i t3 = _mm_mulhrs_epi16(_mm_adds_epi16(t2, sc), _mm_set1_epi16(512));
    return _mm_packus_epi16(t3, t3);
}

// The mix of a strip that stores its rows as they are.
constexpr auto kKeepRows = [](ptrdiff_t, __m128i v) { return v; };

// d, h, n over W (4, 8 or 16) columns: the vertical half sample of row y from
// the byte pairs of rows (y-2, y-1), (y, y+1) and (y+2, y+3), multiply-added
// with (1, -5), (20, 20) and (-5, 1) (each sum within -2550..10710, exact in 16
// bits), then averaged with row y (d) or y+1 (n). The pairs of each row pair
// are formed once; two output rows a step, which the height (a multiple of 4)
// allows. Rows -2..height+2 are read, W bytes each. A height H other than 0
// fixes the height at compile time, and the loop of two rows unrolls fully.
// Each vector of output rows passes through mix(y, v) (rows y.. in v) before
// it is stored.
template <int W, int DY, int H = 0, typename Mix = decltype(kKeepRows)>
[[gnu::always_inline]] inline void verticalStrip(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, int32_t h,
                   Mix mix = kKeepRows) {
    const int32_t height = H != 0 ? H : h;
    struct Pairs {
        __m128i lo, hi;  // hi only for W = 16
    };
    const __m128i round = _mm_set1_epi16(1024);  // pmulhrsw: (v + 16) >> 5
    auto row = [&](ptrdiff_t y) { return loadBytes<W>(src + y * srcStep); };
    auto pairs = [](__m128i a, __m128i b) {
        return Pairs{_mm_unpacklo_epi8(a, b), W == 16 ? _mm_unpackhi_epi8(a, b) : a};
    };
    auto half = [&](__m128i outer, __m128i centre, __m128i right) {
        const __m128i sum = sixTap(outer, centre, right);
        // The 4-wide block is bound by latency: a shorter rounding than the multiply.
        if constexpr (W == 4) return _mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(16)), 5);
        return _mm_mulhrs_epi16(sum, round);
    };
    auto filter = [&](const Pairs& a, const Pairs& b, const Pairs& c) {
        return _mm_packus_epi16(half(a.lo, b.lo, c.lo), half(a.hi, b.hi, c.hi));
    };
    if constexpr (W == 4) {
        // Four output rows a step. d(k) holds rows k and k+1; the byte pairs of
        // d(k) and d(k+1) are those of row pairs (k, k+1) and (k+1, k+2), so
        // one filter gives two output rows, and the rows to average are d(0)
        // and d(2) (d) or d(1) and d(3) (n).
        auto d = [&](__m128i a, __m128i b) { return _mm_unpacklo_epi32(a, b); };
        __m128i rm1 = row(-1), r0 = row(0), r1 = row(1);
        __m128i dm2 = d(row(-2), rm1), dm1 = d(rm1, r0), d0 = d(r0, r1);
#pragma GCC unroll 4
        for (int32_t y = 0; y < height; y += 4) {
            const __m128i r2 = row(y + 2), r3 = row(y + 3), r4 = row(y + 4), r5 = row(y + 5), r6 = row(y + 6);
            const __m128i d1 = d(r1, r2), d2 = d(r2, r3), d3 = d(r3, r4), d4 = d(r4, r5), d5 = d(r5, r6);
            const __m128i jm2 = _mm_unpacklo_epi8(dm2, dm1), j0 = _mm_unpacklo_epi8(d0, d1);
            const __m128i j2 = _mm_unpacklo_epi8(d2, d3), j4 = _mm_unpacklo_epi8(d4, d5);
            __m128i v = _mm_packus_epi16(half(jm2, j0, j2), half(j0, j2, j4));
            if constexpr (DY == 1) v = _mm_avg_epu8(v, _mm_unpacklo_epi64(d0, d2));
            if constexpr (DY == 3) v = _mm_avg_epu8(v, _mm_unpacklo_epi64(d1, d3));
            v = mix(y, v);
            storeBytes<4>(dst + y * dstStep, v);
            const int32_t v1 = _mm_extract_epi32(v, 1), v2 = _mm_extract_epi32(v, 2), v3 = _mm_extract_epi32(v, 3);
            std::memcpy(dst + (y + 1) * dstStep, &v1, 4);
            std::memcpy(dst + (y + 2) * dstStep, &v2, 4);
            std::memcpy(dst + (y + 3) * dstStep, &v3, 4);
            dm2 = d2, dm1 = d3, d0 = d4, r1 = r5;
        }
        return;
    }
    __m128i r0 = row(0), r1 = row(1), r2 = row(2);
    const __m128i rm1 = row(-1);
    Pairs pm2 = pairs(row(-2), rm1), pm1 = pairs(rm1, r0), p0 = pairs(r0, r1), p1 = pairs(r1, r2);
    // Two output rows a step.
    auto step = [&](int32_t y) {
        const __m128i r3 = row(y + 3), r4 = row(y + 4);
        const Pairs p2 = pairs(r2, r3), p3 = pairs(r3, r4);
        if constexpr (W == 8) {
            // Both output rows in one vector.
            __m128i v = _mm_packus_epi16(half(pm2.lo, p0.lo, p2.lo), half(pm1.lo, p1.lo, p3.lo));
            if constexpr (DY == 1) v = _mm_avg_epu8(v, _mm_unpacklo_epi64(r0, r1));
            if constexpr (DY == 3) v = _mm_avg_epu8(v, _mm_unpacklo_epi64(r1, r2));
            v = mix(y, v);
            store8(dst + y * dstStep, v);
            _mm_storeh_pi(reinterpret_cast<__m64*>(dst + (y + 1) * dstStep), _mm_castsi128_ps(v));
        } else {
            __m128i v0 = filter(pm2, p0, p2), v1 = filter(pm1, p1, p3);
            if constexpr (DY == 1) v0 = _mm_avg_epu8(v0, r0), v1 = _mm_avg_epu8(v1, r1);
            if constexpr (DY == 3) v0 = _mm_avg_epu8(v0, r1), v1 = _mm_avg_epu8(v1, r2);
            v0 = mix(y, v0), v1 = mix(y + 1, v1);
            store16(dst + y * dstStep, v0);
            store16(dst + (y + 1) * dstStep, v1);
        }
        pm2 = p0, pm1 = p1, p0 = p2, p1 = p3;
        r0 = r2, r1 = r3, r2 = r4;
    };
    if constexpr (H != 0) {
        // A fixed height of up to 16 rows unrolls fully.
#pragma GCC unroll 8
        for (int32_t y = 0; y < H; y += 2) step(y);
    } else {
#pragma GCC unroll 4
        for (int32_t y = 0; y < height; y += 2) step(y);
    }
}

// pshufb indices of 8 lanes of byte pairs: lane i takes bytes at(i) and at(i) + 1.
template <typename At>
constexpr std::array<int8_t, 16> pairsAt(At at) {
    std::array<int8_t, 16> s{};
    for (int i = 0; i < 8; ++i) {
        s[2 * i] = static_cast<int8_t>(at(i));
        s[2 * i + 1] = static_cast<int8_t>(at(i) + 1);
    }
    return s;
}
// Two rows of 4 columns in one vector (row r at bytes 8r..8r+7): lane i is
// column i % 4 of row i / 4, at byte o + i % 4 + 8 * (i / 4).
constexpr std::array<int8_t, 16> rowPairs4(int o) {
    return pairsAt([o](int i) { return o + i % 4 + 8 * (i / 4); });
}
// The bytes o + i % 4 + 8 * (i / 4) of lanes i = 0..7 into bytes 8h..8h+7, zeros elsewhere.
constexpr std::array<int8_t, 16> rowBytes4(int o, int h) {
    std::array<int8_t, 16> s{};
    for (int i = 0; i < 16; ++i) s[i] = -1;
    for (int i = 0; i < 8; ++i) s[8 * h + i] = static_cast<int8_t>(o + i % 4 + 8 * (i / 4));
    return s;
}
// One row in one vector: lane x takes bytes o + x and o + x + 1.
constexpr std::array<int8_t, 16> linearPairs(int o) {
    return pairsAt([o](int x) { return o + x; });
}

// Two 4-column rows, y and y + 1: bytes 0..7 and 8..15 of `outer` hold columns
// -2..5 of each, those of `inner` columns -1..6.
struct RowPair4 {
    __m128i outer, inner;
};
inline RowPair4 loadRowPair4(const uint8_t* p, ptrdiff_t step) {
    return {_mm_unpacklo_epi64(load8(p - 2), load8(p + step - 2)), _mm_unpacklo_epi64(load8(p - 1), load8(p + step - 1))};
}

// b1 of the 4 columns of both rows of a RowPair4, row y in lanes 0..3.
inline __m128i horizontalSum4(const RowPair4& r) {
    alignas(16) static constexpr std::array<int8_t, 16> kOuter = rowPairs4(0), kCentre = rowPairs4(2),
                                                       kRight = rowPairs4(3);  // right from `inner`
    return sixTapOf(r.outer, r.inner, kOuter, kCentre, kRight);
}

// b1 of the 8 columns at p of a row that may be read from p - Back for 16
// bytes: Back 2 for columns -2..13 (the left strip of a 16-wide block), 5 for
// columns -5..10 (its right strip, whose row ends at column 10); Back 0 reads
// columns -2..10 only, by loadTaps.
template <int Back>
inline __m128i horizontalSumAt(const uint8_t* p) {
    if constexpr (Back == 0) {
        return horizontalSum(loadTaps<8>(p));
    } else {
        alignas(16) static constexpr std::array<int8_t, 16> kOuter = linearPairs(Back - 2),
                                                           kCentre = linearPairs(Back),
                                                           kRight = linearPairs(Back + 2);
        const __m128i taps = load16(p - Back);
        return sixTapOf(taps, taps, kOuter, kCentre, kRight);
    }
}

// f, i, j, k, q over a strip of W (4 or 8) columns: the centre j from a window
// of six b1 rows, averaged with b (row y), s (row y+1), h (column x) or m
// (column x+1). The window (and the six widened rows of h or m) stay in
// registers, and each source row is read once. Back other than 0 reads the
// rows of b1 with one 16-byte load (see horizontalSumAt).
template <int W, int DX, int DY, int Back = 0>
void centreStrip(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, int32_t height) {
    static_assert(DX == 2 || DY == 2);
    // Row pointers are formed per row, only for rows that are read or written.
    auto at = [srcStep](const uint8_t* base, ptrdiff_t y) { return base + y * srcStep; };
    auto out = [dst, dstStep](ptrdiff_t y) { return dst + y * dstStep; };
    auto b1 = [&](ptrdiff_t y) {
        if constexpr (Back != 0) return horizontalSumAt<Back>(at(src, y));
        else return horizontalSum(loadTaps<W>(at(src, y)));
    };
    __m128i bm2 = b1(-2), bm1 = b1(-1), b0 = b1(0), bp1 = b1(1), bp2 = b1(2);
    constexpr bool kVertical = DY == 2 && DX != 2;  // i, k
    const uint8_t* vsrc = DX == 3 ? src + 1 : src;
    __m128i rm2{}, rm1{}, r0{}, r1{}, r2{};
    if constexpr (kVertical) {
        rm2 = loadWidenU8<W>(at(vsrc, -2)), rm1 = loadWidenU8<W>(at(vsrc, -1)), r0 = loadWidenU8<W>(vsrc);
        r1 = loadWidenU8<W>(at(vsrc, 1)), r2 = loadWidenU8<W>(at(vsrc, 2));
    }
    for (int32_t y = 0; y < height; ++y) {
        const __m128i bp3 = b1(y + 3);
        __m128i v = centreHalf(bm2, bm1, b0, bp1, bp2, bp3);
        if constexpr (DY == 1) v = _mm_avg_epu8(v, roundHalf(b0));   // f
        if constexpr (DY == 3) v = _mm_avg_epu8(v, roundHalf(bp1));  // q
        if constexpr (kVertical) {
            const __m128i r3 = loadWidenU8<W>(at(vsrc, y + 3));
            v = _mm_avg_epu8(v, roundHalf(verticalSum(rm2, rm1, r0, r1, r2, r3)));  // i, k
            rm2 = rm1, rm1 = r0, r0 = r1, r1 = r2, r2 = r3;
        }
        storeBytes<W>(out(y), v);
        bm2 = bm1, bm1 = b0, b0 = bp1, bp1 = bp2, bp2 = bp3;
    }
}

// The horizontal half samples b of the rows of a W-wide block that one vector
// holds, from row y on: four rows of a 4-wide block (two a RowPair4), two rows
// of an 8-wide block, one row of a 16-wide block (from two loads of 16 bytes).
template <int W>
inline __m128i horizontalRows(const uint8_t* src, ptrdiff_t srcStep, ptrdiff_t y) {
    const __m128i round = _mm_set1_epi16(1024);  // pmulhrsw: (v + 16) >> 5
    const uint8_t* row = src + y * srcStep;
    if constexpr (W == 4) {
        return _mm_packus_epi16(_mm_mulhrs_epi16(horizontalSum4(loadRowPair4(row, srcStep)), round),
                                _mm_mulhrs_epi16(horizontalSum4(loadRowPair4(row + 2 * srcStep, srcStep)), round));
    } else if constexpr (W == 8) {
        return _mm_packus_epi16(_mm_mulhrs_epi16(horizontalSum(loadTaps<8>(row)), round),
                                _mm_mulhrs_epi16(horizontalSum(loadTaps<8>(row + srcStep)), round));
    } else {
        return _mm_packus_epi16(_mm_mulhrs_epi16(horizontalSumAt<2>(row), round),
                                _mm_mulhrs_epi16(horizontalSumAt<5>(row + 8), round));
    }
}

// Rows of a W-wide block that one vector holds (see horizontalRows).
template <int W>
constexpr int kRowsPerVector = W == 4 ? 4 : (W == 8 ? 2 : 1);

// Stores the rows of a vector of a W-wide block from row y on.
template <int W>
inline void storeRows(uint8_t* dst, ptrdiff_t dstStep, ptrdiff_t y, __m128i v) {
    uint8_t* row = dst + y * dstStep;
    if constexpr (W == 4) {
        storeBytes<4>(row, v);
        const int32_t v1 = _mm_extract_epi32(v, 1), v2 = _mm_extract_epi32(v, 2), v3 = _mm_extract_epi32(v, 3);
        std::memcpy(row + dstStep, &v1, 4);
        std::memcpy(row + 2 * dstStep, &v2, 4);
        std::memcpy(row + 3 * dstStep, &v3, 4);
    } else if constexpr (W == 8) {
        store8(row, v);
        _mm_storeh_pi(reinterpret_cast<__m64*>(row + dstStep), _mm_castsi128_ps(v));
    } else {
        store16(row, v);
    }
}

// a, b, c of a W-wide block: the horizontal half sample, averaged with G (DX 1)
// or H (DX 3), kRowsPerVector<W> rows a step. The height is a multiple of 4; H
// other than 0 fixes it.
template <int W, int DX, int H = 0>
[[gnu::always_inline]] inline void horizontalBlock(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, int32_t h) {
    const int32_t height = H != 0 ? H : h;
    alignas(16) static constexpr std::array<int8_t, 16> kFullLo = rowBytes4(DX == 3 ? 3 : 2, 0),
                                                       kFullHi = rowBytes4(DX == 3 ? 3 : 2, 1);
    // The full samples of the rows of a vector; 4-wide rows from the vectors of
    // the filter (columns -2..5 of two rows), which the compiler loads once.
    auto full = [&](ptrdiff_t y) {
        const uint8_t* row = src + y * srcStep;
        if constexpr (W == 4)
            return _mm_or_si128(_mm_shuffle_epi8(loadRowPair4(row, srcStep).outer, loadConst(kFullLo)),
                                _mm_shuffle_epi8(loadRowPair4(row + 2 * srcStep, srcStep).outer, loadConst(kFullHi)));
        else if constexpr (W == 8) return _mm_unpacklo_epi64(load8(row + DX / 2), load8(row + srcStep + DX / 2));
        else return load16(row + DX / 2);
    };
#pragma GCC unroll 4
    for (int32_t y = 0; y < height; y += kRowsPerVector<W>) {
        __m128i v = horizontalRows<W>(src, srcStep, y);
        if constexpr (DX != 2) v = _mm_avg_epu8(v, full(y));
        storeRows<W>(dst, dstStep, y, v);
    }
}

// Full-sample copy of height rows of W bytes, four rows a step.
template <int W>
void copyRows(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, int32_t height) {
    int32_t y = 0;
    for (; y + 4 <= height; y += 4) {
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) storeBytes<W>(dst + (y + k) * dstStep, loadBytes<W>(src + (y + k) * srcStep));
    }
    for (; y < height; ++y) storeBytes<W>(dst + y * dstStep, loadBytes<W>(src + y * srcStep));
}

// The kernel of width W at position Pos = dy * 4 + dx on a block of height
// rows; H other than 0 is the height as a constant.
template <int W, int Pos, int H>
[[gnu::always_inline]] inline StatusCode runKernel(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst,
                                                   ptrdiff_t dstStep, int32_t height) {
    constexpr int dx = Pos & 3, dy = Pos >> 2;
    if constexpr (Pos == 0) {
        copyRows<W>(src, srcStep, dst, dstStep, height);
    } else if constexpr (dx == 0) {
        verticalStrip<W, dy, H>(src, srcStep, dst, dstStep, height);
    } else if constexpr (dy == 0) {
        horizontalBlock<W, dx, H>(src, srcStep, dst, dstStep, height);
    } else if constexpr (dx != 2 && dy != 2) {
        // e, g, p, r: the mean of the vertical half sample of column x (h) or
        // x+1 (m) and the horizontal half sample of row y (b) or y+1 (s).
        const ptrdiff_t hRow = dy == 3 ? 1 : 0;
        verticalStrip<W, 2, H>(src + (dx == 3 ? 1 : 0), srcStep, dst, dstStep, height, [&](ptrdiff_t y, __m128i v) {
            return _mm_avg_epu8(v, horizontalRows<W>(src, srcStep, y + hRow));
        });
    } else if constexpr (W == 16) {
        centreStrip<8, dx, dy, 2>(src, srcStep, dst, dstStep, height);
        centreStrip<8, dx, dy, 5>(src + 8, srcStep, dst + 8, dstStep, height);
    } else {
        centreStrip<W, dx, dy>(src, srcStep, dst, dstStep, height);
    }
    return QEV_OK;
}

// Any height, out of line, so that the common height keeps its registers.
template <int W, int Pos>
[[gnu::noinline]] StatusCode runAnyHeight(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep,
                                          int32_t height) {
    return runKernel<W, Pos, 0>(src, srcStep, dst, dstStep, height);
}

// The kernel of width W at position Pos from direct arguments: blocks of W
// rows, the common shape, with the height fixed and the rows unrolled, for the
// horizontal, vertical and e, g, p, r positions of 4- and 8-wide blocks and the
// vertical positions of 16-wide blocks.
template <int W, int Pos>
StatusCode lumaKernel(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, int32_t height) {
    // Horizontal, vertical and e, g, p, r.
    constexpr bool kFixed = Pos != 0 && (W < 16 ? (Pos & 3) * (Pos >> 2) == 0 || (Pos & 5) == 5 : (Pos & 3) == 0);
    if constexpr (kFixed) {
        if (height != W) [[unlikely]] return runAnyHeight<W, Pos>(src, srcStep, dst, dstStep, height);
        return runKernel<W, Pos, W>(src, srcStep, dst, dstStep, height);
    } else {
        return runKernel<W, Pos, 0>(src, srcStep, dst, dstStep, height);
    }
}

// The same kernel on a kernel record.
template <int W, int Pos>
void interpolateLuma(const InterpolationKernelParams* p) {
    lumaKernel<W, Pos>(p->pSrc, static_cast<ptrdiff_t>(p->srcStep), p->pDst, static_cast<ptrdiff_t>(p->dstStep),
                       p->height);
}

// The table of ownLumaKernelIndex: of<W, Pos>() gives the entry of width W
// and position Pos = dy * 4 + dx.
template <typename Kernel, typename Of>
constexpr std::array<Kernel, kLumaKernelCount> makeTable(Of of) {
    std::array<Kernel, kLumaKernelCount> t{};
    [&]<int... Pos>(std::integer_sequence<int, Pos...>) {
        ((t[ownLumaKernelIndex(4, Pos & 3, Pos >> 2)] = of.template operator()<4, Pos>(),
          t[ownLumaKernelIndex(8, Pos & 3, Pos >> 2)] = of.template operator()<8, Pos>(),
          t[ownLumaKernelIndex(16, Pos & 3, Pos >> 2)] = of.template operator()<16, Pos>()),
         ...);
    }(std::make_integer_sequence<int, 16>{});
    return t;
}

}  // namespace

void ownCopyBlockW4_8u(const InterpolationKernelParams* p) { interpolateLuma<4, 0>(p); }
void ownCopyBlockW8_8u(const InterpolationKernelParams* p) { interpolateLuma<8, 0>(p); }
void ownCopyBlockW16_8u(const InterpolationKernelParams* p) { interpolateLuma<16, 0>(p); }

constinit const std::array<LumaKernel_8u, kLumaKernelCount> LumaKernelTable_8u =
    makeTable<LumaKernel_8u>([]<int W, int Pos>() -> LumaKernel_8u { return lumaKernel<W, Pos>; });

// Entry 0 of each group is its block copy, which the AVS table shares.
constinit const std::array<InterpolationKernel, kLumaKernelCount> LumaInterpolationTable_8u =
    makeTable<InterpolationKernel>([]<int W, int Pos>() -> InterpolationKernel {
        if constexpr (Pos != 0) return interpolateLuma<W, Pos>;
        else if constexpr (W == 4) return ownCopyBlockW4_8u;
        else if constexpr (W == 8) return ownCopyBlockW8_8u;
        else return ownCopyBlockW16_8u;
    });

}  // namespace qev
