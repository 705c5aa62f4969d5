// MPEG-4 quarter-sample block copies: the full-sample position through the
// generic block copies, the fifteen others through one template over block
// size and position (dx, dy), filled into a table per block size.
//
// The 8-tap filter works on sample pairs: pmaddubsw multiplies the unsigned
// pairs (x-3, x-2), (x-1, x), (x+1, x+2), (x+3, x+4) with the signed tap pairs
// (-1, 3), (-6, 20), (20, -6), (3, -1), and the four 16-bit results add up to
// the filter sum. Each pair lies in -1530..5100 and a sum in -14·255..46·255,
// so nothing saturates. The horizontal pass builds the pairs of a row with
// pshufb from the row's W + 1 bytes, the mirror rule folded into the shuffle;
// the vertical pass interleaves the clipped 8-bit rows of the horizontal pass
// (or the source rows when dx is 0), a mirrored row being the row it repeats.
#include <smmintrin.h>
#include <tmmintrin.h>

#include <array>
#include <utility>

#include "frame/common.h"
#include "frame/simd.h"
#include "mc/halfpel_kernels.h"
#include "mpeg4/qpel_kernels.h"

namespace qev {
namespace {

// Index into the N + 1 samples of a line of the sample that the filter sees
// at k (-3..N+3): the line mirrored at both ends.
constexpr int mirrored(int n, int k) { return k < 0 ? -1 - k : (k > n ? 2 * n + 1 - k : k); }

// How a register holds a row's samples p(0..W): Lo16 p(0..15), Hi16 p(1..16),
// Row9 p(0..7) in bytes 0..7 and p(1..8) in bytes 8..15.
enum class Layout { Lo16, Hi16, Row9 };

constexpr int byteOf(Layout l, int j) {
    if (l == Layout::Lo16) return j;
    if (l == Layout::Hi16) return j - 1;
    return j < 8 ? j : 15;
}

// pshufb indices of the pairs (x+k, x+k+1) for x = first..first+7, on a line
// of n + 1 samples held as l.
constexpr std::array<int8_t, 16> pairShuffle(Layout l, int n, int first, int k) {
    std::array<int8_t, 16> s{};
    for (int i = 0; i < 8; ++i) {
        const int x = first + i;
        s[2 * i] = static_cast<int8_t>(byteOf(l, mirrored(n, x + k)));
        s[2 * i + 1] = static_cast<int8_t>(byteOf(l, mirrored(n, x + k + 1)));
    }
    return s;
}

// The four pair shuffles (k = -3, -1, 1, 3) of eight outputs.
struct PairShuffles {
    std::array<int8_t, 16> k[4];
};
constexpr PairShuffles pairShuffles(Layout l, int n, int first) {
    return {{pairShuffle(l, n, first, -3), pairShuffle(l, n, first, -1), pairShuffle(l, n, first, 1),
             pairShuffle(l, n, first, 3)}};
}

alignas(16) constexpr PairShuffles kPairs16Lo = pairShuffles(Layout::Lo16, 16, 0);
alignas(16) constexpr PairShuffles kPairs16Hi = pairShuffles(Layout::Hi16, 16, 8);
alignas(16) constexpr PairShuffles kPairs8 = pairShuffles(Layout::Row9, 8, 0);

inline __m128i loadShuffle(const std::array<int8_t, 16>& s) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(s.data()));
}

// A signed byte pair (a, b) repeated, the second operand of pmaddubsw.
inline __m128i tapPair(int a, int b) {
    return _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>((b & 0xFF) << 8 | (a & 0xFF))));
}

// The constants of one call: the tap pairs, the rounding term 16 - r of the
// filter and the rounding bit of the averages.
struct Filter {
    __m128i taps[4];
    __m128i roundTerm;
    __m128i roundBit;

    explicit Filter(int32_t r)
        : taps{tapPair(-1, 3), tapPair(-6, 20), tapPair(20, -6), tapPair(3, -1)},
          roundTerm(_mm_set1_epi16(static_cast<int16_t>(16 - r))),
          roundBit(_mm_set1_epi8(static_cast<char>(r))) {}

    // The filter sum of eight outputs from their four pair registers.
    __m128i sum(__m128i p0, __m128i p1, __m128i p2, __m128i p3) const {
        const __m128i a = _mm_add_epi16(_mm_maddubs_epi16(p0, taps[0]), _mm_maddubs_epi16(p1, taps[1]));
        const __m128i b = _mm_add_epi16(_mm_maddubs_epi16(p2, taps[2]), _mm_maddubs_epi16(p3, taps[3]));
        return _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(a, b), roundTerm), 5);
    }
    // (a + b + 1 - r) >> 1 per byte.
    __m128i average(__m128i a, __m128i b) const {
        return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), roundBit));
    }
    // The line value at offset D from the half-sample values h and the samples
    // p(i) (at) and p(i+1) (next).
    template <int D>
    __m128i lineValue(__m128i h, __m128i at, __m128i next) const {
        if constexpr (D == 1) return average(h, at);
        else if constexpr (D == 3) return average(h, next);
        else return h;
    }
};

// Eight filter sums of a row held as l, from its pair shuffles.
inline __m128i rowSums(__m128i v, const PairShuffles& s, const Filter& f) {
    return f.sum(_mm_shuffle_epi8(v, loadShuffle(s.k[0])), _mm_shuffle_epi8(v, loadShuffle(s.k[1])),
                 _mm_shuffle_epi8(v, loadShuffle(s.k[2])), _mm_shuffle_epi8(v, loadShuffle(s.k[3])));
}

// Row t(., y) of the horizontal pass at DX in the low W bytes: reads p(0..W)
// (two overlapping loads), or p(0..W-1) when DX is 0.
template <int W, int DX>
inline __m128i horizontalRow(const uint8_t* p, const Filter& f) {
    if constexpr (DX == 0) {
        return simd::loadBytes<W>(p);
    } else if constexpr (W == 16) {
        const __m128i lo = simd::load16(p), hi = simd::load16(p + 1);
        const __m128i h = _mm_packus_epi16(rowSums(lo, kPairs16Lo, f), rowSums(hi, kPairs16Hi, f));
        return f.lineValue<DX>(h, lo, hi);
    } else {
        const __m128i v = _mm_unpacklo_epi64(simd::load8(p), simd::load8(p + 1));
        const __m128i s = rowSums(v, kPairs8, f);
        return f.lineValue<DX>(_mm_packus_epi16(s, s), v, _mm_unpackhi_epi64(v, v));
    }
}

// The vertical pass at DY over rows 0..H, row(k) giving the W bytes of row k:
// output rows of one parity first, so that the pairs of rows (i, i+1) they
// share stay in registers along the chain.
template <int W, int H, int DY, typename Row>
inline void verticalPass(Row&& row, uint8_t* pDst, int32_t dstStep, const Filter& f) {
    auto at = [&](int k) { return row(mirrored(H, k)); };
#pragma GCC unroll 2
    for (int parity = 0; parity < 2; ++parity) {
#pragma GCC unroll 8
        for (int j = parity; j < H; j += 2) {
            __m128i r[8];
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) r[k] = at(j - 3 + k);
            const __m128i lo = f.sum(_mm_unpacklo_epi8(r[0], r[1]), _mm_unpacklo_epi8(r[2], r[3]),
                                     _mm_unpacklo_epi8(r[4], r[5]), _mm_unpacklo_epi8(r[6], r[7]));
            __m128i hi = lo;
            if constexpr (W == 16)
                hi = f.sum(_mm_unpackhi_epi8(r[0], r[1]), _mm_unpackhi_epi8(r[2], r[3]), _mm_unpackhi_epi8(r[4], r[5]),
                           _mm_unpackhi_epi8(r[6], r[7]));
            simd::storeBytes<W>(rowAt(pDst, dstStep, j), f.lineValue<DY>(_mm_packus_epi16(lo, hi), r[3], r[4]));
        }
    }
}

using QpelKernel = void (*)(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t rounding);

// The W x H prediction at (DX, DY). Rows 0..H-1 (0..H when DY is not 0) of the
// horizontal pass go straight to the destination or to the vertical pass.
template <int W, int H, int DX, int DY>
void copyQuarterPel(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t rounding) {
    const Filter f(rounding);
    if constexpr (DY == 0) {
#pragma GCC unroll 16
        for (int y = 0; y < H; ++y) simd::storeBytes<W>(rowAt(pDst, dstStep, y), horizontalRow<W, DX>(rowAt(pSrc, srcStep, y), f));
    } else {
        if constexpr (W == 16 && DX != 0) {
            // Sixteen-wide filtered rows pass through a local buffer: held in
            // registers they would be spilled anyway.
            alignas(16) uint8_t t[(H + 1) * W];
#pragma GCC unroll 17
            for (int y = 0; y <= H; ++y) simd::storeBytes<W>(t + W * y, horizontalRow<W, DX>(rowAt(pSrc, srcStep, y), f));
            verticalPass<W, H, DY>([&](int k) { return simd::loadBytes<W>(t + W * k); }, pDst, dstStep, f);
        } else {
            __m128i t[H + 1];
#pragma GCC unroll 17
            for (int y = 0; y <= H; ++y) t[y] = horizontalRow<W, DX>(rowAt(pSrc, srcStep, y), f);
            verticalPass<W, H, DY>([&](int k) { return t[k]; }, pDst, dstStep, f);
        }
    }
}

// Entry pos of a block size's table; entry 0 is the plain copy.
template <int W, int H, int... Pos>
constexpr std::array<QpelKernel, 16> makeQuarterPelTable(std::integer_sequence<int, Pos...>) {
    return {copyQuarterPel<W, H, (Pos & 3), (Pos >> 2)>...};
}

constexpr auto kPositions = std::make_integer_sequence<int, 16>{};
constexpr std::array<QpelKernel, 16> kQuarterPel16x16 = makeQuarterPelTable<16, 16>(kPositions);
constexpr std::array<QpelKernel, 16> kQuarterPel16x8 = makeQuarterPelTable<16, 8>(kPositions);
constexpr std::array<QpelKernel, 16> kQuarterPel8x8 = makeQuarterPelTable<8, 8>(kPositions);

// The body of the three exports.
template <typename Interpolate>
StatusCode runQuarterPel(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t acc,
                         CopyKernel copy, Interpolate&& interpolate) {
    if (!pSrc || !pDst) return QEV_ERR_NULL_PTR;
    const int32_t pos = acc & 15;
    if (pos == 0) copy(pSrc, srcStep, pDst, dstStep);
    else interpolate(pos);
    return QEV_OK;
}

}  // namespace

void ownCopyQP_MPEG4_16xH(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t pos,
                          int32_t rounding, int32_t height) {
    (height == 8 ? kQuarterPel16x8 : kQuarterPel16x16)[pos & 15](pSrc, srcStep, pDst, dstStep, rounding & 1);
}

void ownCopyQP_MPEG4_8x8(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t pos,
                         int32_t rounding) {
    kQuarterPel8x8[pos & 15](pSrc, srcStep, pDst, dstStep, rounding & 1);
}

namespace impl {

StatusCode qeviCopy16x16QP_MPEG4_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                        int32_t acc, int32_t rounding) {
    return runQuarterPel(pSrc, srcStep, pDst, dstStep, acc, ownCopy16x16_8u_C1R, [&](int32_t pos) {
        ownCopyQP_MPEG4_16xH(pSrc, srcStep, pDst, dstStep, pos, rounding & 1, 16);
    });
}

StatusCode qeviCopy16x8QP_MPEG4_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                       int32_t acc, int32_t rounding) {
    return runQuarterPel(pSrc, srcStep, pDst, dstStep, acc, ownCopy16x8_8u_C1R, [&](int32_t pos) {
        ownCopyQP_MPEG4_16xH(pSrc, srcStep, pDst, dstStep, pos, rounding & 1, 8);
    });
}

StatusCode qeviCopy8x8QP_MPEG4_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                      int32_t acc, int32_t rounding) {
    return runQuarterPel(pSrc, srcStep, pDst, dstStep, acc, ownCopy8x8_8u_C1R, [&](int32_t pos) {
        ownCopyQP_MPEG4_8x8(pSrc, srcStep, pDst, dstStep, pos, rounding & 1);
    });
}

}  // namespace impl
}  // namespace qev
