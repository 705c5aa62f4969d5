// The 16 kernels of the 16-bit H.264 luma interpolation (clause 8.4.2.2.1 with
// the clip bound 2^bitDepth - 1), one template over the fractional position,
// and the rounding average of two 16-bit blocks.
//
// Samples are any 16-bit values (also above the clip bound), so every sum is
// formed in 32-bit lanes: a six-tap sum is three pmaddwd of sample pairs with
// the coefficient pairs (1, -5), (20, 20), (-5, 1). pmaddwd multiplies signed
// 16-bit values, so samples enter as s - 32768 (s ^ 0x8000); the taps sum to 32,
// which takes 32 * 32768 = 2^20 off every six-tap sum, and the rounding
// constants put it back. b1 lies in -655,350..2,621,400 and the centre sum j1 in
// -32,112,300..111,409,500 for any input: 32 bits hold them all.
//
// A strip of 8 columns keeps the horizontal sums of its even and of its odd
// columns in two registers; a strip of 4 keeps one row in one register with its
// columns in the order 0, 2, 1, 3. Vertical sums keep the natural order. Results
// are clipped by packus_epi32 (to 0..65535) and min_epu16 (to the bound), and
// quarter samples are pavgw of two clipped values or of one and a full sample.
//
// At depths up to 10 a strip is first computed in 16-bit lanes (Narrow), which
// is exact while its samples are below 1024, and again in 32-bit lanes (Exact)
// when one of the samples it read was not: the result is the same either way.
//
// Reads: columns -2..width+2 of the block only when dx != 0 (else 0..width-1),
// rows -2..height+2 only when dy != 0 (else 0..height-1), relative to pSrc, with
// 8- and 16-byte loads that never pass those samples.
#include <smmintrin.h>
#include <tmmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "frame/simd.h"
#include "h264/inter/interp_kernels.h"

namespace qev {
namespace {

using simd::load16;
using simd::load8;
using simd::store16;
using simd::store8;

// 32-bit lanes of the sums of 4 * N columns (N = 1 or 2): a, and b when N is 2.
// Two named registers rather than an array keep a window of rows in registers.
template <int N>
struct Wide {
    __m128i a, b;
};

inline __m128i biased(__m128i samples) { return _mm_xor_si128(samples, _mm_set1_epi16(INT16_MIN)); }

// bits | v, formed here: the empty asm keeps the compiler from gathering the
// ORs of a whole block at its end, which would keep every row live.
inline __m128i orInto(__m128i bits, __m128i v) {
    bits = _mm_or_si128(bits, v);
    asm("" : "+x"(bits));
    return bits;
}

// The six-tap sum minus 2^20 of three vectors of biased sample pairs: the outer
// left pair (x-2, x-1), the centre pair (x, x+1) and the outer right pair
// (x+2, x+3) of each 32-bit lane.
inline __m128i sixTapPairs(__m128i outerLeft, __m128i centre, __m128i outerRight) {
    const __m128i left = _mm_madd_epi16(outerLeft, simd::set1Pair16(1, -5));
    const __m128i mid = _mm_madd_epi16(centre, simd::set1Pair16(20, 20));
    const __m128i right = _mm_madd_epi16(outerRight, simd::set1Pair16(-5, 1));
    return _mm_add_epi32(_mm_add_epi32(left, mid), right);
}

// Biased samples of a row at p: 4 * N of them.
template <int N>
inline __m128i loadBiased(const uint16_t* p) {
    return biased(N == 2 ? load16(p) : load8(p));
}

template <int N>
inline __m128i loadSamples(const uint16_t* p) {
    return N == 2 ? load16(p) : load8(p);
}

template <int N>
inline void storeSamples(uint16_t* p, __m128i v) {
    if constexpr (N == 2) store16(p, v);
    else store8(p, v);
}

// b1 - 2^20 of the row at p (columns -2..4N+2 read): N = 2 gives the even
// columns in r[0] and the odd ones in r[1]; N = 1 the columns 0, 2, 1, 3.
template <int N>
inline Wide<N> horizontalTaps(const uint16_t* p) {
    if constexpr (N == 2) {
        return {sixTapPairs(loadBiased<2>(p - 2), loadBiased<2>(p), loadBiased<2>(p + 2)),
                sixTapPairs(loadBiased<2>(p - 1), loadBiased<2>(p + 1), loadBiased<2>(p + 3))};
    } else {
        auto join = [](const uint16_t* a) { return biased(_mm_unpacklo_epi64(load8(a), load8(a + 1))); };
        return {sixTapPairs(join(p - 2), join(p), join(p + 2)), _mm_setzero_si128()};
    }
}

// h1 - 2^20 of 4N columns from six biased rows, columns in natural order.
template <int N>
inline Wide<N> verticalTaps(__m128i rm2, __m128i rm1, __m128i r0, __m128i r1, __m128i r2, __m128i r3) {
    Wide<N> w;
    w.a = sixTapPairs(_mm_unpacklo_epi16(rm2, rm1), _mm_unpacklo_epi16(r0, r1), _mm_unpacklo_epi16(r2, r3));
    w.b = N == 2 ? sixTapPairs(_mm_unpackhi_epi16(rm2, rm1), _mm_unpackhi_epi16(r0, r1), _mm_unpackhi_epi16(r2, r3))
                 : _mm_setzero_si128();
    return w;
}

// The six-tap sum down six rows of 32-bit sums: 5 * (4 * (c0 + c1) - (cm1 + c2)) + cm2 + c3.
inline __m128i verticalTaps32(__m128i cm2, __m128i cm1, __m128i c0, __m128i c1, __m128i c2, __m128i c3) {
    const __m128i inner = _mm_sub_epi32(_mm_slli_epi32(_mm_add_epi32(c0, c1), 2), _mm_add_epi32(cm1, c2));
    return _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(inner, 2), inner), _mm_add_epi32(cm2, c3));
}

template <int N>
inline Wide<N> verticalTapsWide(const Wide<N>& cm2, const Wide<N>& cm1, const Wide<N>& c0, const Wide<N>& c1,
                                const Wide<N>& c2, const Wide<N>& c3) {
    return {verticalTaps32(cm2.a, cm1.a, c0.a, c1.a, c2.a, c3.a),
            N == 2 ? verticalTaps32(cm2.b, cm1.b, c0.b, c1.b, c2.b, c3.b) : _mm_setzero_si128()};
}

// Rounding: a half sample from b1 - 2^20 is (b1 + 16) >> 5, the centre sample
// from j1 - 32 * 2^20 is (j1 + 512) >> 10.
constexpr int32_t kHalfRound = (1 << 20) + 16;
constexpr int32_t kCentreRound = (32 << 20) + 512;

// Clip((v + Round) >> Shift) as 4N samples in natural order; Interleaved names
// the column order of horizontalTaps.
template <int N, bool Interleaved, int32_t Round, int Shift>
inline __m128i toSamples(const Wide<N>& w, __m128i maxValue) {
    const __m128i round = _mm_set1_epi32(Round);
    const __m128i a = _mm_srai_epi32(_mm_add_epi32(w.a, round), Shift);
    __m128i packed;
    if constexpr (N == 2) {
        packed = _mm_packus_epi32(a, _mm_srai_epi32(_mm_add_epi32(w.b, round), Shift));
        // Words 0..3 hold columns 0, 2, 4, 6 and words 4..7 columns 1, 3, 5, 7.
        if constexpr (Interleaved)
            packed = _mm_shuffle_epi8(packed, _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
    } else {
        packed = _mm_packus_epi32(a, a);
        if constexpr (Interleaved)
            packed = _mm_shuffle_epi8(packed, _mm_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 0, 1, 4, 5, 2, 3, 6, 7));
    }
    return _mm_min_epu16(packed, maxValue);
}

// The exact arithmetic, for any 16-bit sample: 32-bit lanes.
template <int N>
struct Exact {
    using Sums = Wide<N>;  // horizontal six-tap sums minus 2^20, columns as horizontalTaps keeps them
    __m128i maxValue;
    // A row as the vertical filters take it (biased), and its samples back.
    __m128i row(const uint16_t* p) { return loadBiased<N>(p); }
    static __m128i samples(__m128i row) { return biased(row); }
    Sums horizontal(const uint16_t* p) { return horizontalTaps<N>(p); }
    __m128i horizontalHalf(const Sums& b1) const { return toSamples<N, true, kHalfRound, 5>(b1, maxValue); }
    __m128i verticalHalf(__m128i rm2, __m128i rm1, __m128i r0, __m128i r1, __m128i r2, __m128i r3) const {
        return toSamples<N, false, kHalfRound, 5>(verticalTaps<N>(rm2, rm1, r0, r1, r2, r3), maxValue);
    }
    __m128i centreHalf(const Sums& bm2, const Sums& bm1, const Sums& b0, const Sums& bp1, const Sums& bp2,
                       const Sums& bp3) const {
        return toSamples<N, true, kCentreRound, 10>(verticalTapsWide<N>(bm2, bm1, b0, bp1, bp2, bp3), maxValue);
    }
};

// A faster arithmetic for samples below 1024 (depths up to 10): 16-bit lanes.
// The six-tap sum t of such samples lies in -10230..40920, so it is exact
// modulo 2^16: t + 10240 + 16 (10240 = 320 * 32) is non-negative and below
// 2^16, and its unsigned >> 5 is ((t + 16) >> 5) + 320. The centre keeps
// t - 15345 (in -25575..25575, exact in signed 16 bits) and sums it down six
// rows by pmaddwd in 32 bits. `bits` collects every sample read, for the test
// that the samples were below 1024.
template <int N>
struct Narrow {
    using Sums = __m128i;  // horizontal six-tap sums minus 15345, natural column order
    __m128i maxValue;
    __m128i bits = _mm_setzero_si128();
    static constexpr int16_t kCentreBias = 15345;

    static __m128i sixTap(__m128i e0, __m128i e1, __m128i e2, __m128i e3, __m128i e4, __m128i e5) {
        const __m128i inner = _mm_sub_epi16(_mm_slli_epi16(_mm_add_epi16(e2, e3), 2), _mm_add_epi16(e1, e4));
        return _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(inner, 2), inner), _mm_add_epi16(e0, e5));
    }
    // Clip((t + 16) >> 5) from t + offset, for offset 0 (a sum) or kCentreBias removed (Sums).
    __m128i half(__m128i t, int16_t removed) const {
        const __m128i u = _mm_srli_epi16(_mm_add_epi16(t, _mm_set1_epi16(static_cast<int16_t>(10240 + 16 + removed))), 5);
        return _mm_min_epu16(_mm_subs_epu16(u, _mm_set1_epi16(320)), maxValue);
    }
    __m128i row(const uint16_t* p) {
        const __m128i r = loadSamples<N>(p);
        bits = _mm_or_si128(bits, r);
        return r;
    }
    static __m128i samples(__m128i row) { return row; }
    Sums horizontal(const uint16_t* p) {
        const __m128i a = loadSamples<N>(p - 2), b = loadSamples<N>(p - 1), c = loadSamples<N>(p);
        const __m128i d = loadSamples<N>(p + 1), e = loadSamples<N>(p + 2), f = loadSamples<N>(p + 3);
        // a and f hold every column read when N is 2; e adds column 2 when N is 1.
        bits = orInto(bits, _mm_or_si128(_mm_or_si128(a, f), e));
        return _mm_sub_epi16(sixTap(a, b, c, d, e, f), _mm_set1_epi16(kCentreBias));
    }
    __m128i horizontalHalf(Sums b1) const { return half(b1, kCentreBias); }
    __m128i verticalHalf(__m128i rm2, __m128i rm1, __m128i r0, __m128i r1, __m128i r2, __m128i r3) const {
        return half(sixTap(rm2, rm1, r0, r1, r2, r3), 0);
    }
    __m128i centreHalf(Sums bm2, Sums bm1, Sums b0, Sums bp1, Sums bp2, Sums bp3) const {
        // j1 = the pmaddwd sum + 32 * 15345.
        const __m128i round = _mm_set1_epi32(32 * kCentreBias + 512);
        const __m128i lo = sixTapPairs(_mm_unpacklo_epi16(bm2, bm1), _mm_unpacklo_epi16(b0, bp1), _mm_unpacklo_epi16(bp2, bp3));
        const __m128i a = _mm_srai_epi32(_mm_add_epi32(lo, round), 10);
        __m128i packed;
        if constexpr (N == 2) {
            const __m128i hi = sixTapPairs(_mm_unpackhi_epi16(bm2, bm1), _mm_unpackhi_epi16(b0, bp1), _mm_unpackhi_epi16(bp2, bp3));
            packed = _mm_packus_epi32(a, _mm_srai_epi32(_mm_add_epi32(hi, round), 10));
        } else {
            packed = _mm_packus_epi32(a, a);
        }
        return _mm_min_epu16(packed, maxValue);
    }
};

// A strip of 4N columns at fractional position (DX, DY), height rows, in the
// arithmetic A. Vertical filters keep a window of six rows (or six rows of
// horizontal sums for the centre) in registers and read each source row once.
template <typename A, int N, int DX, int DY>
void interpolateStrip(A& arith, const uint16_t* src, ptrdiff_t srcStep, uint16_t* dst, ptrdiff_t dstStep,
                      int32_t height) {
    static_assert(DX != 0 || DY != 0);
    // Row pointers are formed per row, only for rows that are read or written.
    auto at = [srcStep](const uint16_t* base, ptrdiff_t y) { return base + y * srcStep; };
    auto out = [dst, dstStep](ptrdiff_t y) { return dst + y * dstStep; };
    if constexpr (DY == 0) {
        // a, b, c: horizontal half sample, averaged with G or H.
        for (int32_t y = 0; y < height; ++y) {
            const uint16_t* row = at(src, y);
            __m128i v = arith.horizontalHalf(arith.horizontal(row));
            if constexpr (DX == 1) v = _mm_avg_epu16(v, loadSamples<N>(row));
            if constexpr (DX == 3) v = _mm_avg_epu16(v, loadSamples<N>(row + 1));
            storeSamples<N>(out(y), v);
        }
    } else if constexpr (DX == 0) {
        // d, h, n: vertical half sample, averaged with G or M.
        __m128i rm2 = arith.row(at(src, -2)), rm1 = arith.row(at(src, -1)), r0 = arith.row(src);
        __m128i r1 = arith.row(at(src, 1)), r2 = arith.row(at(src, 2));
        for (int32_t y = 0; y < height; ++y) {
            const __m128i r3 = arith.row(at(src, y + 3));
            __m128i v = arith.verticalHalf(rm2, rm1, r0, r1, r2, r3);
            if constexpr (DY == 1) v = _mm_avg_epu16(v, A::samples(r0));
            if constexpr (DY == 3) v = _mm_avg_epu16(v, A::samples(r1));
            storeSamples<N>(out(y), v);
            rm2 = rm1, rm1 = r0, r0 = r1, r1 = r2, r2 = r3;
        }
    } else if constexpr (DX != 2 && DY != 2) {
        // e, g, p, r: the mean of the horizontal half sample of row y (b) or y+1 (s)
        // and the vertical half sample of column x (h) or x+1 (m).
        constexpr int hRow = DY == 3 ? 1 : 0;
        const uint16_t* vsrc = DX == 3 ? src + 1 : src;
        __m128i rm2 = arith.row(at(vsrc, -2)), rm1 = arith.row(at(vsrc, -1)), r0 = arith.row(vsrc);
        __m128i r1 = arith.row(at(vsrc, 1)), r2 = arith.row(at(vsrc, 2));
        for (int32_t y = 0; y < height; ++y) {
            const __m128i r3 = arith.row(at(vsrc, y + 3));
            const __m128i vert = arith.verticalHalf(rm2, rm1, r0, r1, r2, r3);
            const __m128i horz = arith.horizontalHalf(arith.horizontal(at(src, y + hRow)));
            storeSamples<N>(out(y), _mm_avg_epu16(vert, horz));
            rm2 = rm1, rm1 = r0, r0 = r1, r1 = r2, r2 = r3;
        }
    } else {
        // f, j, q: the centre j from a window of six rows of horizontal sums,
        // averaged with b (row y) or s (row y+1). (i and k average j with a
        // vertical half sample in a second pass, see interpolateLuma16u.)
        using Sums = typename A::Sums;
        Sums bm2 = arith.horizontal(at(src, -2)), bm1 = arith.horizontal(at(src, -1));
        Sums b0 = arith.horizontal(src), bp1 = arith.horizontal(at(src, 1)), bp2 = arith.horizontal(at(src, 2));
        for (int32_t y = 0; y < height; ++y) {
            const Sums bp3 = arith.horizontal(at(src, y + 3));
            __m128i v = arith.centreHalf(bm2, bm1, b0, bp1, bp2, bp3);
            if constexpr (DY == 1) v = _mm_avg_epu16(v, arith.horizontalHalf(b0));   // f
            if constexpr (DY == 3) v = _mm_avg_epu16(v, arith.horizontalHalf(bp1));  // q
            storeSamples<N>(out(y), v);
            bm2 = bm1, bm1 = b0, b0 = bp1, bp1 = bp2, bp2 = bp3;
        }
    }
}

// One strip: at depths up to 10 first in 16-bit lanes, which is exact while
// every sample read is below 1024, and again in 32-bit lanes when one was not;
// at greater depths in 32-bit lanes at once.
template <int N, int DX, int DY>
void runStrip(const uint16_t* src, ptrdiff_t srcStep, uint16_t* dst, ptrdiff_t dstStep, int32_t height,
              __m128i maxValue, bool narrowFirst) {
    if (narrowFirst) {
        Narrow<N> narrow{maxValue};
        interpolateStrip<Narrow<N>, N, DX, DY>(narrow, src, srcStep, dst, dstStep, height);
        if (_mm_testz_si128(narrow.bits, _mm_set1_epi16(static_cast<int16_t>(0xFC00)))) return;
    }
    Exact<N> exact{maxValue};
    interpolateStrip<Exact<N>, N, DX, DY>(exact, src, srcStep, dst, dstStep, height);
}

// Runs the strips of position (DX, DY) over the block: 8-column strips, then
// one of 4 columns for a width of 4 or 12.
template <int DX, int DY>
void runStrips(const uint16_t* src, ptrdiff_t srcStep, uint16_t* dst, ptrdiff_t dstStep, int32_t width,
               int32_t height, __m128i maxValue, bool narrowFirst) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) runStrip<2, DX, DY>(src + x, srcStep, dst + x, dstStep, height, maxValue, narrowFirst);
    if (x < width) runStrip<1, DX, DY>(src + x, srcStep, dst + x, dstStep, height, maxValue, narrowFirst);
}

// Full-sample copy of height rows of width (a multiple of 4) samples.
void copyRows16u(const uint16_t* src, ptrdiff_t srcStep, uint16_t* dst, ptrdiff_t dstStep, int32_t width,
                 int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        const uint16_t* s = src + y * srcStep;
        uint16_t* d = dst + y * dstStep;
        int32_t x = 0;
        for (; x + 8 <= width; x += 8) store16(d + x, load16(s + x));
        if (x < width) store8(d + x, load8(s + x));
    }
}

// Position Pos = dy * 4 + dx on a block of any served width and height, in
// strips; narrowFirst at depths up to 10.
template <int Pos>
[[gnu::noinline]] StatusCode runBlock(const uint16_t* src, ptrdiff_t srcStep, uint16_t* dst, ptrdiff_t dstStep,
                                      int32_t width, int32_t height, int32_t bitDepth, bool narrowFirst) {
    constexpr int dx = Pos & 3, dy = Pos >> 2;
    const __m128i maxValue = _mm_set1_epi16(static_cast<int16_t>((1u << bitDepth) - 1u));
    if constexpr (Pos == 0) {
        copyRows16u(src, srcStep, dst, dstStep, width, height);
    } else if constexpr (dy == 2 && (dx == 1 || dx == 3)) {
        // i, k: the centre sample into the destination, the vertical half sample
        // of column x (i) or x+1 (k) into a temporary, then their mean.
        alignas(16) uint16_t vertical[16 * 16];
        runStrips<2, 2>(src, srcStep, dst, dstStep, width, height, maxValue, narrowFirst);
        runStrips<0, 2>(src + (dx == 3 ? 1 : 0), srcStep, vertical, 16, width, height, maxValue, narrowFirst);
        ownAverage_16u_C1IR(dst, dstStep, vertical, 16, width, height);
    } else {
        runStrips<dx, dy>(src, srcStep, dst, dstStep, width, height, maxValue, narrowFirst);
    }
    return QEV_OK;
}

// Samples of which one is 1024 or more have a bit of 0xFC00 set.
inline bool allBelow1024(__m128i bits) { return _mm_testz_si128(bits, _mm_set1_epi16(static_cast<int16_t>(0xFC00))); }

// Two 4-sample rows in one vector: row r at p (low half) and row r + 1 (high).
inline __m128i loadRowPair(const uint16_t* p, ptrdiff_t step) { return _mm_unpacklo_epi64(load8(p), load8(p + step)); }

// Stores the vector of rows y.. of a W-wide block (W = 4: two rows).
template <int W>
inline void storeRows(uint16_t* dst, ptrdiff_t dstStep, ptrdiff_t y, __m128i v) {
    uint16_t* row = dst + y * dstStep;
    if constexpr (W == 4) {
        store8(row, v);
        _mm_storeh_pi(reinterpret_cast<__m64*>(row + dstStep), _mm_castsi128_ps(v));
    } else {
        store16(row, v);
    }
}

// The horizontal half samples of the rows of a vector of an 8- or 4-wide
// column (4-wide: rows y and y + 1) in 16-bit lanes (the Narrow arithmetic),
// with the full samples at columns 0 and 1 for the quarter samples; the
// samples read go into bits.
struct HorizontalRows {
    __m128i half, column0, column1;
};
template <int W>
[[gnu::always_inline]] inline HorizontalRows narrowHorizontalRows(const uint16_t* row, ptrdiff_t srcStep,
                                                                  const Narrow<2>& arith, __m128i& bits) {
    auto at = [&](int k) { return W == 4 ? loadRowPair(row + k, srcStep) : load16(row + k); };
    const __m128i a = at(-2), b = at(-1), c = at(0), d = at(1), e = at(2), f = at(3);
    // a and f hold every column read when W is 8; e adds column 2 when W is 4.
    bits = orInto(bits, _mm_or_si128(_mm_or_si128(a, f), e));
    return {arith.half(Narrow<2>::sixTap(a, b, c, d, e, f), 0), c, d};
}

// a, b, c of an 8- or 4-wide column of H rows in 16-bit lanes, two 4-wide rows
// a vector; returns the OR of the samples read.
template <int W, int DX, int H>
[[gnu::always_inline]] inline __m128i narrowHorizontal(const uint16_t* src, ptrdiff_t srcStep, uint16_t* dst,
                                                       ptrdiff_t dstStep, const Narrow<2>& arith) {
    constexpr int kStep = W == 4 ? 2 : 1;
    __m128i bits = _mm_setzero_si128();
#pragma GCC unroll 16
    for (int32_t y = 0; y < H; y += kStep) {
        const HorizontalRows h = narrowHorizontalRows<W>(src + y * srcStep, srcStep, arith, bits);
        __m128i v = h.half;
        if constexpr (DX == 1) v = _mm_avg_epu16(v, h.column0);
        if constexpr (DX == 3) v = _mm_avg_epu16(v, h.column1);
        storeRows<W>(dst, dstStep, y, v);
    }
    return bits;
}

// d, h, n of an 8- or 4-wide column of H rows in 16-bit lanes, two 4-wide rows
// a vector (rows y and y + 1 of each window vector), each vector passed
// through mix(y, v) before it is stored; returns the OR of the samples read.
template <int W, int DY, int H, typename Mix>
[[gnu::always_inline]] inline __m128i narrowVertical(const uint16_t* src, ptrdiff_t srcStep, uint16_t* dst,
                                                     ptrdiff_t dstStep, const Narrow<2>& arith, Mix mix) {
    constexpr int kStep = W == 4 ? 2 : 1;
    auto row = [&](ptrdiff_t y) { return W == 4 ? loadRowPair(src + y * srcStep, srcStep) : load16(src + y * srcStep); };
    __m128i rm2 = row(-2), rm1 = row(-1), r0 = row(0), r1 = row(1), r2 = row(2);
    // With two rows a vector, rows -2..3 are in rm2, r0 and r2, and the r3 of
    // each step adds the next two.
    __m128i bits = _mm_or_si128(_mm_or_si128(rm2, r0), r2);
    if constexpr (W != 4) bits = _mm_or_si128(bits, _mm_or_si128(rm1, r1));
#pragma GCC unroll 16
    for (int32_t y = 0; y < H; y += kStep) {
        const __m128i r3 = row(y + 3);
        bits = orInto(bits, r3);
        __m128i v = arith.half(Narrow<2>::sixTap(rm2, rm1, r0, r1, r2, r3), 0);
        if constexpr (DY == 1) v = _mm_avg_epu16(v, r0);
        if constexpr (DY == 3) v = _mm_avg_epu16(v, r1);
        storeRows<W>(dst, dstStep, y, mix(y, v));
        if constexpr (W == 4) {
            // Rows y + 4 and y + 5, for the next step only.
            if (y + kStep >= H) break;
            const __m128i r4 = row(y + 4);
            rm2 = r0, rm1 = r1, r0 = r2, r1 = r3, r2 = r4;
        } else {
            rm2 = rm1, rm1 = r0, r0 = r1, r1 = r2, r2 = r3;
        }
    }
    return bits;
}

// The positions of W-wide blocks of H rows, W = 4 or 8, in 16-bit lanes:
// horizontal, vertical, and e, g, p, r (the mean of the vertical half sample
// of column x or x + 1 and the horizontal half sample of row y or y + 1).
// Returns the OR of the samples read.
template <int W, int DX, int DY, int H>
[[gnu::always_inline]] inline __m128i narrowColumn(const uint16_t* src, ptrdiff_t srcStep, uint16_t* dst,
                                                   ptrdiff_t dstStep, const Narrow<2>& arith) {
    if constexpr (DY == 0) {
        return narrowHorizontal<W, DX, H>(src, srcStep, dst, dstStep, arith);
    } else if constexpr (DX == 0) {
        return narrowVertical<W, DY, H>(src, srcStep, dst, dstStep, arith, [](ptrdiff_t, __m128i v) { return v; });
    } else {
        static_assert(DX != 2 && DY != 2);
        const ptrdiff_t hRow = DY == 3 ? 1 : 0;
        __m128i bits = _mm_setzero_si128();
        const __m128i vertical = narrowVertical<W, 2, H>(
            src + (DX == 3 ? 1 : 0), srcStep, dst, dstStep, arith, [&](ptrdiff_t y, __m128i v) {
                return _mm_avg_epu16(v, narrowHorizontalRows<W>(src + (y + hRow) * srcStep, srcStep, arith, bits).half);
            });
        return _mm_or_si128(bits, vertical);
    }
}

// The kernel of width W at position Pos from direct arguments. Horizontal and
// vertical positions of square blocks, and e, g, p, r of 4- and 8-wide ones,
// at depths up to 10, the common case, run
// with the height fixed and the rows unrolled in 16-bit lanes, and again in
// 32-bit lanes should a sample read be 1024 or more; everything else runs out
// of line.
template <int W, int Pos>
StatusCode lumaKernel16u(const uint16_t* src, ptrdiff_t srcStep, uint16_t* dst, ptrdiff_t dstStep, int32_t height,
                         int32_t bitDepth) {
    constexpr int dx = Pos & 3, dy = Pos >> 2;
    if constexpr (Pos != 0 && (dx == 0 || dy == 0 || (W < 16 && dx != 2 && dy != 2))) {
        if (bitDepth <= 10 && height == W) [[likely]] {
            const Narrow<2> arith{_mm_set1_epi16(static_cast<int16_t>((1u << bitDepth) - 1u))};
            __m128i bits = _mm_setzero_si128();
            for (int x = 0; x < W; x += 8) {
                constexpr int kColumn = W == 4 ? 4 : 8;
                // Each 8-wide strip forms its own row pointers: the empty asm
                // hides that the second strip's are the first's plus 8, so
                // they are not all formed up front and kept.
                const uint16_t* s = src + x;
                uint16_t* d = dst + x;
                if (x != 0) asm("" : "+r"(s), "+r"(d));
                bits = _mm_or_si128(bits, narrowColumn<kColumn, dx, dy, W>(s, srcStep, d, dstStep, arith));
            }
            if (allBelow1024(bits)) [[likely]] return QEV_OK;
            return runBlock<Pos>(src, srcStep, dst, dstStep, W, height, bitDepth, false);
        }
    }
    return runBlock<Pos>(src, srcStep, dst, dstStep, W, height, bitDepth, bitDepth <= 10);
}

// Kernel of table position Pos = dy * 4 + dx, on a kernel record.
template <int Pos>
void interpolateLuma16u(const InterpolationKernelParams* p) {
    runBlock<Pos>(reinterpret_cast<const uint16_t*>(p->pSrc), static_cast<ptrdiff_t>(p->srcStep),
                  reinterpret_cast<uint16_t*>(p->pDst), static_cast<ptrdiff_t>(p->dstStep), p->width, p->height,
                  p->bitDepth, p->bitDepth <= 10);
}

template <size_t... Pos>
constexpr std::array<InterpolationKernel, 16> makeTable(std::index_sequence<Pos...>) {
    return {interpolateLuma16u<static_cast<int>(Pos)>...};
}

// The direct-argument table of ownLumaKernelIndex.
constexpr std::array<LumaKernel_16u, kLumaKernelCount> makeDirectTable() {
    std::array<LumaKernel_16u, kLumaKernelCount> t{};
    [&]<int... Pos>(std::integer_sequence<int, Pos...>) {
        ((t[ownLumaKernelIndex(4, Pos & 3, Pos >> 2)] = lumaKernel16u<4, Pos>,
          t[ownLumaKernelIndex(8, Pos & 3, Pos >> 2)] = lumaKernel16u<8, Pos>,
          t[ownLumaKernelIndex(16, Pos & 3, Pos >> 2)] = lumaKernel16u<16, Pos>),
         ...);
    }(std::make_integer_sequence<int, 16>{});
    return t;
}

}  // namespace

void ownAverage_16u_C1IR(uint16_t* pSrcDst, int64_t srcDstStep, const uint16_t* pSrc, int64_t srcStep, int32_t width,
                         int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        uint16_t* d = pSrcDst + static_cast<ptrdiff_t>(srcDstStep) * y;
        const uint16_t* s = pSrc + static_cast<ptrdiff_t>(srcStep) * y;
        int32_t x = 0;
        for (; x + 8 <= width; x += 8) store16(d + x, _mm_avg_epu16(load16(d + x), load16(s + x)));
        for (; x + 4 <= width; x += 4) store8(d + x, _mm_avg_epu16(load8(d + x), load8(s + x)));
        for (; x < width; ++x) d[x] = static_cast<uint16_t>((uint32_t{d[x]} + s[x] + 1) >> 1);
    }
}

constinit const std::array<InterpolationKernel, 16> LumaInterpolationTable_16u =
    makeTable(std::make_index_sequence<16>{});

constinit const std::array<LumaKernel_16u, kLumaKernelCount> LumaKernelTable_16u = makeDirectTable();

}  // namespace qev
