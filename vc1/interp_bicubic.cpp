// VC-1 quarter-sample bicubic interpolation of 8x8, 16x8 and 16x16 luma
// blocks: nine kernels (both directions, vertical only, horizontal only, for
// each size) from three templates over the block size, the whole-sample
// position through the block copies.
//
// The first pass weighs interleaved byte pairs of samples with signed byte
// taps (pmaddubsw): a pair sum lies within -1020..13515 and a 4-tap sum within
// -1785..18105, so the 16-bit sums never saturate. The two-dimensional kernels
// keep the vertical pass in 16-bit lanes (its values lie within -255..2295)
// and weigh them with pmaddwd into 32-bit sums for the horizontal pass. No
// intermediate goes through memory, and each kernel reads exactly the rows and
// columns its filter taps: rows -1..height+1 vertically, columns -1..width+1
// horizontally, nothing more.
#include <smmintrin.h>
#include <tmmintrin.h>

#include <array>

#include "frame/simd.h"
#include "mc/halfpel_kernels.h"
#include "vc1/interp_kernels.h"

namespace qev {
namespace {

// The taps of positions 1 (quarter), 2 (half) and 3 (three quarters) at the
// samples -1, 0, +1, +2 along the filtered direction.
constexpr int8_t kTaps[4][4] = {{0, 0, 0, 0}, {-4, 53, 18, -3}, {-1, 9, 9, -1}, {-3, 18, 53, -4}};

// The taps of one position in the layouts of the two passes: byte pairs
// (t0, t1) and (t2, t3) across a vector for pmaddubsw, and the same pairs as
// 16-bit words for pmaddwd.
struct alignas(16) TapVectors {
    int8_t bytes01[16];
    int8_t bytes23[16];
    int16_t words01[8];
    int16_t words23[8];
};

constexpr std::array<TapVectors, 4> makeTaps() {
    std::array<TapVectors, 4> t{};
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 8; ++i) {
            t[p].bytes01[2 * i] = kTaps[p][0];
            t[p].bytes01[2 * i + 1] = kTaps[p][1];
            t[p].bytes23[2 * i] = kTaps[p][2];
            t[p].bytes23[2 * i + 1] = kTaps[p][3];
            t[p].words01[i] = kTaps[p][i & 1];
            t[p].words23[i] = kTaps[p][2 + (i & 1)];
        }
    return t;
}
alignas(16) constexpr std::array<TapVectors, 4> Vc1BicubicTaps = makeTaps();

// Right shifts: oneDim[p] of a one-dimensional filter (6 at quarter and
// three-quarter positions, 4 at the half), firstPass[dx][dy] of the vertical
// pass of a two-dimensional one: (v(dx) + v(dy)) >> 1 with v = 5, 1, 5 for
// p = 1, 2, 3, so that the two passes together divide by the taps' gain.
struct BicubicShifts {
    int32_t oneDim[4];
    int32_t firstPass[4][4];
};
constexpr BicubicShifts makeShifts() {
    constexpr int32_t v[4] = {0, 5, 1, 5};
    BicubicShifts s{{0, 6, 4, 6}, {}};
    for (int dx = 1; dx < 4; ++dx)
        for (int dy = 1; dy < 4; ++dy) s.firstPass[dx][dy] = (v[dx] + v[dy]) >> 1;
    return s;
}
constexpr BicubicShifts Vc1BicubicShifts = makeShifts();

inline __m128i load(const int8_t (&v)[16]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(v)); }
inline __m128i load(const int16_t (&v)[8]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(v)); }

// Columns -1..9 of the row at p in bytes 0..10 (the rest zero): two 8-byte
// loads that overlap in columns 2..6, joined by an or of equal bytes.
inline __m128i loadColumns11(const uint8_t* p) {
    return _mm_or_si128(simd::load8(p - 1), _mm_slli_si128(simd::load8(p + 2), 3));
}

// (t0 s[c-1] + t1 s[c] + t2 s[c+1] + t3 s[c+2]) for c = 0..7 of a vector
// holding columns -1..9 in bytes 0..10.
inline __m128i horizontalTaps8(__m128i cols, __m128i taps01, __m128i taps23) {
    const __m128i pairs01 = _mm_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8);
    const __m128i pairs23 = _mm_setr_epi8(2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10);
    return _mm_add_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(cols, pairs01), taps01),
                         _mm_maddubs_epi16(_mm_shuffle_epi8(cols, pairs23), taps23));
}

// Horizontal only: clamp((taps + 2^(s-1) - R) >> s) over columns -1..W+1 of
// each of the H rows.
template <int W, int H>
void ownInterpolateBicubicH_VC1_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                        int32_t dx, int32_t R) {
    const TapVectors& t = Vc1BicubicTaps[dx];
    const __m128i taps01 = load(t.bytes01), taps23 = load(t.bytes23);
    const int32_t s = Vc1BicubicShifts.oneDim[dx];
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>((1 << (s - 1)) - R));
    const __m128i shift = _mm_cvtsi32_si128(s);
    auto filter = [&](__m128i cols) {
        return _mm_sra_epi16(_mm_add_epi16(horizontalTaps8(cols, taps01, taps23), bias), shift);
    };
#pragma GCC unroll 2
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* p = rowAt(pSrc, srcStep, y);
        if constexpr (W == 8) {
            const __m128i v = filter(loadColumns11(p));
            simd::store8(rowAt(pDst, dstStep, y), _mm_packus_epi16(v, v));
        } else {
            // Columns -1..14, and 7..17 from its upper half and the bytes 10..17.
            const __m128i lo = simd::load16(p - 1);
            const __m128i hi = _mm_or_si128(_mm_srli_si128(lo, 8), _mm_slli_si128(simd::load8(p + 10), 3));
            simd::store16(rowAt(pDst, dstStep, y), _mm_packus_epi16(filter(lo), filter(hi)));
        }
    }
}

// Byte pairs (upper[i], lower[i]) of two rows, in K registers.
template <int K>
struct RowPairs {
    __m128i v[K];
};

// Vertical only: clamp((taps + 2^(s-1) - 1 + R) >> s) over rows -1..H+1 of
// the W columns. Each row is loaded once; the pairs of rows (k, k+1) serve
// output row k+1 with taps (t0, t1) and output row k-1 with (t2, t3).
template <int W, int H>
void ownInterpolateBicubicV_VC1_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                        int32_t dy, int32_t R) {
    constexpr int K = W / 8;
    const TapVectors& t = Vc1BicubicTaps[dy];
    const __m128i taps01 = load(t.bytes01), taps23 = load(t.bytes23);
    const int32_t s = Vc1BicubicShifts.oneDim[dy];
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>((1 << (s - 1)) - 1 + R));
    const __m128i shift = _mm_cvtsi32_si128(s);
    auto row = [&](int32_t y) { return simd::loadBytes<W>(rowAt(pSrc, srcStep, y)); };
    auto pairs = [](__m128i upper, __m128i lower) {
        RowPairs<K> p;
        p.v[0] = _mm_unpacklo_epi8(upper, lower);
        if constexpr (K == 2) p.v[1] = _mm_unpackhi_epi8(upper, lower);
        return p;
    };
    __m128i r1 = row(1);
    const __m128i r0 = row(0);
    RowPairs<K> above = pairs(row(-1), r0), mid = pairs(r0, r1);
#pragma GCC unroll 2
    for (int32_t y = 0; y < H; ++y) {
        const __m128i r2 = row(y + 2);
        const RowPairs<K> below = pairs(r1, r2);
        __m128i out[K];
#pragma GCC unroll 2
        for (int k = 0; k < K; ++k) {
            const __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(above.v[k], taps01), _mm_maddubs_epi16(below.v[k], taps23));
            out[k] = _mm_sra_epi16(_mm_add_epi16(sum, bias), shift);
        }
        if constexpr (K == 2) simd::store16(rowAt(pDst, dstStep, y), _mm_packus_epi16(out[0], out[1]));
        else simd::store8(rowAt(pDst, dstStep, y), _mm_packus_epi16(out[0], out[0]));
        above = mid;
        mid = below;
        r1 = r2;
    }
}

// The bytes of columns -1..W+1 of a row in vectors of 16 columns: -1..9 for
// W = 8; -1..14 and 15..17 for W = 16.
template <int W>
struct WideRow {
    static constexpr int kVectors = W == 8 ? 1 : 2;
    __m128i v[kVectors];
    static WideRow at(const uint8_t* p) {
        if constexpr (W == 8) return {{loadColumns11(p)}};
        else return {{simd::load16(p - 1), _mm_srli_si128(simd::load4(p + 14), 1)}};
    }
};

// The pairs of two wide rows as K = 2 (W = 8) or 3 (W = 16) registers of
// 8 columns each, from column -1 on: 16-bit lane i of register k belongs to
// column 8k - 1 + i.
template <int W>
constexpr int kIntermediateRegs = W == 8 ? 2 : 3;

template <int W>
inline RowPairs<kIntermediateRegs<W>> widePairs(const WideRow<W>& upper, const WideRow<W>& lower) {
    RowPairs<kIntermediateRegs<W>> p;
    p.v[0] = _mm_unpacklo_epi8(upper.v[0], lower.v[0]);
    p.v[1] = _mm_unpackhi_epi8(upper.v[0], lower.v[0]);
    if constexpr (W == 16) p.v[2] = _mm_unpacklo_epi8(upper.v[1], lower.v[1]);
    return p;
}

// The horizontal pass over the intermediates of columns 8j-1..8j+6 (a) and
// 8j+7..8j+14 (b): (t0 I[c-1] + t1 I[c] + t2 I[c+1] + t3 I[c+2] + 64 - R) >> 7
// in 32 bits for c = 8j..8j+7, narrowed with saturation to 16 bits. pmaddwd on
// a vector starting at column k weighs the pairs (k, k+1), (k+2, k+3), ..., so
// the vectors from columns -1 and +1 give the even outputs and those from 0 and
// +2 the odd ones: lanes 0..3 hold outputs 8j, 8j+2, .., 8j+6, lanes 4..7
// outputs 8j+1, 8j+3, .., 8j+7.
inline __m128i horizontalPassEvenOdd(__m128i a, __m128i b, __m128i taps01, __m128i taps23, __m128i bias) {
    const __m128i i0 = _mm_alignr_epi8(b, a, 2), i1 = _mm_alignr_epi8(b, a, 4), i2 = _mm_alignr_epi8(b, a, 6);
    __m128i even = _mm_add_epi32(_mm_madd_epi16(a, taps01), _mm_madd_epi16(i1, taps23));
    __m128i odd = _mm_add_epi32(_mm_madd_epi16(i0, taps01), _mm_madd_epi16(i2, taps23));
    even = _mm_srai_epi32(_mm_add_epi32(even, bias), 7);
    odd = _mm_srai_epi32(_mm_add_epi32(odd, bias), 7);
    return _mm_packs_epi32(even, odd);
}

// Both directions: the vertical pass I = (taps + 2^(s1-1) - 1 + R) >> s1 over
// rows -1..H+1 of the columns -1..W+1, unclamped, then the horizontal pass over
// I and the clamp.
template <int W, int H>
void ownInterpolateBicubicHV_VC1_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                         int32_t dx, int32_t dy, int32_t R) {
    constexpr int K = kIntermediateRegs<W>;
    const TapVectors& tv = Vc1BicubicTaps[dy];
    const TapVectors& th = Vc1BicubicTaps[dx];
    const __m128i vTaps01 = load(tv.bytes01), vTaps23 = load(tv.bytes23);
    const __m128i hTaps01 = load(th.words01), hTaps23 = load(th.words23);
    const int32_t s1 = Vc1BicubicShifts.firstPass[dx][dy];
    const __m128i bias1 = _mm_set1_epi16(static_cast<int16_t>((1 << (s1 - 1)) - 1 + R));
    const __m128i shift1 = _mm_cvtsi32_si128(s1);
    const __m128i bias2 = _mm_set1_epi32(64 - R);
    // Even outputs then odd ones, back to column order.
    const __m128i order = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    auto row = [&](int32_t y) { return WideRow<W>::at(rowAt(pSrc, srcStep, y)); };
    WideRow<W> r1 = row(1);
    const WideRow<W> r0 = row(0);
    RowPairs<K> above = widePairs<W>(row(-1), r0), mid = widePairs<W>(r0, r1);
    for (int32_t y = 0; y < H; ++y) {
        const WideRow<W> r2 = row(y + 2);
        const RowPairs<K> below = widePairs<W>(r1, r2);
        __m128i inter[K];
#pragma GCC unroll 3
        for (int k = 0; k < K; ++k) {
            const __m128i sum =
                _mm_add_epi16(_mm_maddubs_epi16(above.v[k], vTaps01), _mm_maddubs_epi16(below.v[k], vTaps23));
            inter[k] = _mm_sra_epi16(_mm_add_epi16(sum, bias1), shift1);
        }
        const __m128i out0 = horizontalPassEvenOdd(inter[0], inter[1], hTaps01, hTaps23, bias2);
        if constexpr (W == 16) {
            const __m128i out1 = horizontalPassEvenOdd(inter[1], inter[2], hTaps01, hTaps23, bias2);
            simd::store16(rowAt(pDst, dstStep, y), _mm_shuffle_epi8(_mm_packus_epi16(out0, out1), order));
        } else {
            simd::store8(rowAt(pDst, dstStep, y), _mm_shuffle_epi8(_mm_packus_epi16(out0, out0), order));
        }
        above = mid;
        mid = below;
        r1 = r2;
    }
}

using Kernel1D = void (*)(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t offset, int32_t R);
using Kernel2D = void (*)(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t dx, int32_t dy, int32_t R);

// By size: 0 8x8, 1 16x8, 2 16x16.
constexpr Kernel2D kBoth[3] = {ownInterpolateBicubicHV_VC1_8u_C1R<8, 8>, ownInterpolateBicubicHV_VC1_8u_C1R<16, 8>,
                               ownInterpolateBicubicHV_VC1_8u_C1R<16, 16>};
constexpr Kernel1D kVertical[3] = {ownInterpolateBicubicV_VC1_8u_C1R<8, 8>, ownInterpolateBicubicV_VC1_8u_C1R<16, 8>,
                                   ownInterpolateBicubicV_VC1_8u_C1R<16, 16>};
constexpr Kernel1D kHorizontal[3] = {ownInterpolateBicubicH_VC1_8u_C1R<8, 8>,
                                     ownInterpolateBicubicH_VC1_8u_C1R<16, 8>,
                                     ownInterpolateBicubicH_VC1_8u_C1R<16, 16>};

}  // namespace

namespace impl {

StatusCode qeviInterpolateQPBicubic_VC1_8u_C1R(const Vc1InterpolationParams* pParams) {
    if (!pParams || !pParams->pSrc || !pParams->pDst) return QEV_ERR_NULL_PTR;
    const Vc1InterpolationParams& p = *pParams;
    if (!vc1::servesBicubic(p.width, p.height)) return QEV_ERR_SIZE;
    const int size = p.width == 8 ? 0 : (p.height == 8 ? 1 : 2);
    const int32_t dx = p.dx & 3, dy = p.dy & 3, R = p.roundingControl & 1;
    if (dx != 0 && dy != 0) {
        kBoth[size](p.pSrc, p.srcStep, p.pDst, p.dstStep, dx, dy, R);
    } else if (dy != 0) {
        kVertical[size](p.pSrc, p.srcStep, p.pDst, p.dstStep, dy, R);
    } else if (dx != 0) {
        kHorizontal[size](p.pSrc, p.srcStep, p.pDst, p.dstStep, dx, R);
    } else if (size == 2) {
        ownCopy16x16_8u_C1R(p.pSrc, p.srcStep, p.pDst, p.dstStep);
    } else {
        ownCopy8x8_8u_C1R(p.pSrc, p.srcStep, p.pDst, p.dstStep);
        if (size == 1) ownCopy8x8_8u_C1R(p.pSrc + 8, p.srcStep, p.pDst + 8, p.dstStep);
    }
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
