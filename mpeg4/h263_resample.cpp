// H.263 down- and upsampling by two in both directions: 16x16 prediction-error
// blocks to 8x8 and back, and 8-bit planes to half and double size.
//
// Doubling places output sample i of a line between source samples
// a = (i - 1) >> 1 and a + 1 with weights 3, 1 (i odd) or 1, 3 (i even). The
// 8-bit bodies first form, per source row, the horizontal sums
// h(x) = 3 s(a) + s(a + 1) or s(a) + 3 s(a + 1) of every output column x, and
// then combine two rows' sums the same way: out = (3 h + h' + 7 + rnd) >> 4.
// A sample left or right of the row is the fill value or the row's end sample,
// and the sums of a row above or below the plane are 4 F, or those of the
// nearest row. With edge repetition and rnd 0 or 1 this is the reduced form:
// corners (16 s + 7 + rnd) >> 4 = s, edges
// (4 (3 near + far) + 7 + rnd) >> 4 = (3 near + far + 1 + rnd) >> 2.
#include "mpeg4/h263_resample.h"

#include <smmintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "frame/common.h"
#include "frame/simd.h"
#include "qevvc/h263_resample.h"

namespace qev {
namespace {

// ---------------------------------------------------------------- 16-bit blocks

// The 16-bit sums wrap, as the arithmetic of the prediction errors allows.
void ownDownsampleFour16x16_H263_16s(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep) {
    const __m128i two = _mm_set1_epi16(2);
    for (int32_t i = 0; i < 8; ++i) {
        const int16_t* r0 = byteRowAt(pSrc, srcStep, 2 * i);
        const int16_t* r1 = byteRowAt(pSrc, srcStep, 2 * i + 1);
        const __m128i left = _mm_add_epi16(simd::load16(r0), simd::load16(r1));
        const __m128i right = _mm_add_epi16(simd::load16(r0 + 8), simd::load16(r1 + 8));
        const __m128i sum = _mm_add_epi16(_mm_hadd_epi16(left, right), two);
        simd::store16(byteRowAt(pDst, dstStep, i), _mm_srai_epi16(sum, 2));
    }
}

// Eight 32-bit values, columns 0..3 and 4..7.
struct Row32 {
    __m128i lo, hi;
};

// 3 v + n per lane.
inline __m128i weigh31(__m128i v, __m128i n) { return _mm_add_epi32(_mm_add_epi32(v, _mm_slli_epi32(v, 1)), n); }

// (n + 8) / 16, the division truncating toward zero.
inline __m128i roundDiv16(__m128i n) {
    const __m128i t = _mm_add_epi32(n, _mm_set1_epi32(8));
    return _mm_srai_epi32(_mm_add_epi32(t, _mm_srli_epi32(_mm_srai_epi32(t, 31), 28)), 4);
}

// With the outer rows and columns repeated, every output is (weighted sum + 8) / 16:
// an edge sample becomes (4 (3 near + far) + 8) / 16 = (3 near + far + 2) / 4
// exactly. Only the corners differ ((16 s + 8) / 16 is s + 1 for negative s),
// so they are put in afterwards. The sums reach 16 x 32768 and take 32-bit lanes.
void ownUpsampleFour8x8_H263_16s(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep) {
    __m128i raw[8];
    Row32 s[8];
    for (int32_t r = 0; r < 8; ++r) {
        raw[r] = simd::load16(byteRowAt(pSrc, srcStep, r));
        s[r] = {_mm_cvtepi16_epi32(raw[r]), _mm_cvtepi16_epi32(_mm_unpackhi_epi64(raw[r], raw[r]))};
    }
    for (int32_t y = 0; y < 16; ++y) {
        // Output row 2r weighs source rows r - 1 and r by 1 and 3, row 2r + 1 rows r and r + 1 by 3 and 1.
        const int32_t r = y >> 1;
        const Row32& nb = s[(y & 1) != 0 ? std::min(r + 1, 7) : std::max(r - 1, 0)];
        const __m128i vLo = weigh31(s[r].lo, nb.lo), vHi = weigh31(s[r].hi, nb.hi);
        // The column neighbours c - 1 and c + 1, the outer columns repeated.
        const __m128i leftLo = _mm_alignr_epi8(vLo, _mm_shuffle_epi32(vLo, 0x00), 12);
        const __m128i leftHi = _mm_alignr_epi8(vHi, vLo, 12);
        const __m128i rightLo = _mm_alignr_epi8(vHi, vLo, 4);
        const __m128i rightHi = _mm_alignr_epi8(_mm_shuffle_epi32(vHi, 0xFF), vHi, 4);
        const __m128i evenLo = roundDiv16(weigh31(vLo, leftLo)), oddLo = roundDiv16(weigh31(vLo, rightLo));
        const __m128i evenHi = roundDiv16(weigh31(vHi, leftHi)), oddHi = roundDiv16(weigh31(vHi, rightHi));
        __m128i out0 = _mm_packs_epi32(_mm_unpacklo_epi32(evenLo, oddLo), _mm_unpackhi_epi32(evenLo, oddLo));
        __m128i out1 = _mm_packs_epi32(_mm_unpacklo_epi32(evenHi, oddHi), _mm_unpackhi_epi32(evenHi, oddHi));
        if (y == 0 || y == 15) {
            out0 = _mm_insert_epi16(out0, _mm_extract_epi16(raw[r], 0), 0);
            out1 = _mm_insert_epi16(out1, _mm_extract_epi16(raw[r], 7), 7);
        }
        int16_t* d = byteRowAt(pDst, dstStep, y);
        simd::store16(d, out0);
        simd::store16(d + 8, out1);
    }
}

// ---------------------------------------------------------------- 8-bit halving

// N (2, 4 or 8) outputs from 2N samples of each of two rows; k = 1 + rnd.
template <int N>
inline void downsampleStep(const uint8_t* r0, const uint8_t* r1, uint8_t* d, __m128i k) {
    const __m128i ones = _mm_set1_epi8(1);
    const __m128i top = _mm_maddubs_epi16(simd::loadBytes<2 * N>(r0), ones);
    const __m128i bottom = _mm_maddubs_epi16(simd::loadBytes<2 * N>(r1), ones);
    const __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(top, bottom), k), 2);
    simd::storeBytes<N>(d, _mm_packus_epi16(v, v));
}

// width / 2 outputs per pair of rows; an odd last column or row is not read.
// Rows of 8 outputs or more end with a step overlapping the previous one.
void ownDownsampleFour_H263_8u(const uint8_t* pSrc, int32_t srcStep, int32_t width, int32_t height, uint8_t* pDst,
                               int32_t dstStep, int32_t rnd) {
    const __m128i k = _mm_set1_epi16(static_cast<int16_t>(1 + rnd));
    const int32_t outWidth = width / 2, outHeight = height / 2;
    for (int32_t i = 0; i < outHeight; ++i) {
        const uint8_t* r0 = rowAt(pSrc, srcStep, 2 * int64_t{i});
        const uint8_t* r1 = rowAt(pSrc, srcStep, 2 * int64_t{i} + 1);
        uint8_t* d = rowAt(pDst, dstStep, i);
        if (outWidth >= 8) {
            ptrdiff_t x = 0;
            for (; x + 8 <= outWidth; x += 8) downsampleStep<8>(r0 + 2 * x, r1 + 2 * x, d + x, k);
            if (x < outWidth) {
                x = outWidth - 8;
                downsampleStep<8>(r0 + 2 * x, r1 + 2 * x, d + x, k);
            }
            continue;
        }
        ptrdiff_t x = 0;
        if ((outWidth & 4) != 0) {
            downsampleStep<4>(r0, r1, d, k);
            x = 4;
        }
        if ((outWidth & 2) != 0) {
            downsampleStep<2>(r0 + 2 * x, r1 + 2 * x, d + x, k);
            x += 2;
        }
        if ((outWidth & 1) != 0)
            d[x] = static_cast<uint8_t>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 1 + rnd) >> 2);
    }
}

// ---------------------------------------------------------------- 8-bit doubling
//
// Output columns 2j - 1 and 2j lie between the source columns j - 1 and j:
// column 2j - 1 takes p = 3 s(j - 1) + s(j), column 2j takes
// q = s(j - 1) + 3 s(j). A unit is 8 such pairs, read as 9 samples from
// s(j0 - 1) and written as 16 bytes from output column 2 j0 - 1. Per unit the
// p and q of the previous source row are kept, so that each source row's sums
// are formed once for the two output rows next to it.
//
// The wide body runs its units straight on the source rows, pairs j = 1 .. W - 1
// (the inner output columns 1 .. 2W - 2), in tiles of 256 pairs, each tile
// down the whole plane; the last unit of a row starts at W - 8 and overlaps
// its neighbour, so no unit reads past the row. The outer columns 0 and
// 2W - 1 follow by the scalar rule. The narrow body copies each source row
// with its two outside samples into a padded row and runs its units there,
// pairs j = 0 .. W, through a row buffer.

constexpr int32_t kTilePairs = 256;
constexpr int32_t kTileUnits = kTilePairs / 8;

struct UpsampleUnits {
    ptrdiff_t first[kTileUnits];  // each unit's first sample in the row it reads: j0 - 1, or j0 when padded
    int32_t count;
    __m128i k;     // 7 + rnd
    __m128i edge;  // 4 F + 7 + rnd, the first and last rows in fill mode
    __m128i sums[2 * kTileUnits];  // p, q of the buffered source row

    UpsampleUnits(int32_t rnd, int32_t fillSum)
        : count(0), k(_mm_set1_epi16(static_cast<int16_t>(7 + rnd))),
          edge(_mm_set1_epi16(static_cast<int16_t>(fillSum + 7 + rnd))) {}
};

// p and q of the 8 pairs (s[i], s[i + 1]), i = 0 .. 7.
inline void pairSums(const uint8_t* s, __m128i& p, __m128i& q) {
    const __m128i a = simd::loadWidenU8<8>(s);
    const __m128i b = simd::loadWidenU8<8>(s + 1);
    const __m128i ab = _mm_add_epi16(a, b);
    p = _mm_add_epi16(ab, _mm_add_epi16(a, a));
    q = _mm_add_epi16(ab, _mm_add_epi16(b, b));
}

// Stores (p >> 4, q >> 4) interleaved.
inline void storeUnit(uint8_t* d, __m128i p, __m128i q) {
    const __m128i packed = _mm_packus_epi16(_mm_srli_epi16(p, 4), _mm_srli_epi16(q, 4));
    simd::store16(d, _mm_shuffle_epi8(packed, _mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15)));
}

// An outer output row from buffered sums h: (3 h + 4 F + 7 + rnd) >> 4, or with
// edge repetition (4 h + 7 + rnd) >> 4.
template <bool Fill>
inline __m128i outerRow(__m128i h, const UpsampleUnits& t) {
    const __m128i h3 = _mm_add_epi16(h, _mm_add_epi16(h, h));
    return Fill ? _mm_add_epi16(h3, t.edge) : _mm_add_epi16(_mm_add_epi16(h3, h), t.k);
}

// The first output row from source row s; fills the buffer. Unit u reads
// from s + first[u] and writes at d + 2 first[u] (d addresses the output
// column of pair 1, less one).
template <bool Fill>
void ownUpsampleFourFirstRow_8u(UpsampleUnits& t, const uint8_t* s, uint8_t* d) {
    for (int32_t u = 0; u < t.count; ++u) {
        __m128i p, q;
        pairSums(s + t.first[u], p, q);
        t.sums[2 * u] = p;
        t.sums[2 * u + 1] = q;
        storeUnit(d + 2 * t.first[u], outerRow<Fill>(p, t), outerRow<Fill>(q, t));
    }
}

// Output rows 2r + 1 and 2r + 2 from the buffered source row r and row
// r + 1 at s, which then takes its place in the buffer.
void ownUpsampleFourRowPair_8u(UpsampleUnits& t, const uint8_t* s, uint8_t* d1, uint8_t* d2) {
    for (int32_t u = 0; u < t.count; ++u) {
        const ptrdiff_t j = t.first[u];
        __m128i p, q;
        pairSums(s + j, p, q);
        const __m128i pPrev = t.sums[2 * u], qPrev = t.sums[2 * u + 1];
        t.sums[2 * u] = p;
        t.sums[2 * u + 1] = q;
        // 3 prev + next + k and prev + 3 next + k share prev + next + k.
        const __m128i pBoth = _mm_add_epi16(_mm_add_epi16(pPrev, p), t.k);
        const __m128i qBoth = _mm_add_epi16(_mm_add_epi16(qPrev, q), t.k);
        storeUnit(d1 + 2 * j, _mm_add_epi16(pBoth, _mm_add_epi16(pPrev, pPrev)),
                  _mm_add_epi16(qBoth, _mm_add_epi16(qPrev, qPrev)));
        storeUnit(d2 + 2 * j, _mm_add_epi16(pBoth, _mm_add_epi16(p, p)), _mm_add_epi16(qBoth, _mm_add_epi16(q, q)));
    }
}

// The last output row from the buffered last source row.
template <bool Fill>
void ownUpsampleFourLastRow_8u(const UpsampleUnits& t, uint8_t* d) {
    for (int32_t u = 0; u < t.count; ++u)
        storeUnit(d + 2 * t.first[u], outerRow<Fill>(t.sums[2 * u], t), outerRow<Fill>(t.sums[2 * u + 1], t));
}

// Output columns 0 and 2W - 1 of every output row, from h = F + 3 s(0) and
// h = 3 s(W - 1) + F (F the end sample with edge repetition).
template <bool Fill>
void ownUpsampleFourEdgeColumns_8u(const uint8_t* pSrc, int32_t srcStep, int32_t width, int32_t height,
                                   uint8_t* pDst, int32_t dstStep, int32_t rnd, int32_t fill) {
    const int32_t k = 7 + rnd;
    const ptrdiff_t last = 2 * ptrdiff_t{width} - 1;
    auto sums = [&](int64_t r, int32_t* h) {
        const uint8_t* s = rowAt(pSrc, srcStep, r);
        h[0] = (Fill ? fill : s[0]) + 3 * s[0];
        h[1] = 3 * s[width - 1] + (Fill ? fill : s[width - 1]);
    };
    auto put = [&](int64_t y, const int32_t* h3, const int32_t* h1) {
        uint8_t* d = rowAt(pDst, dstStep, y);
        d[0] = static_cast<uint8_t>((3 * h3[0] + h1[0] + k) >> 4);
        d[last] = static_cast<uint8_t>((3 * h3[1] + h1[1] + k) >> 4);
    };
    int32_t prev[2], next[2];
    const int32_t outside[2] = {Fill ? 4 * fill : 0, Fill ? 4 * fill : 0};
    sums(0, prev);
    put(0, prev, Fill ? outside : prev);
    for (int64_t r = 0; r + 1 < height; ++r) {
        sums(r + 1, next);
        put(2 * r + 1, prev, next);
        put(2 * r + 2, next, prev);
        std::swap(prev, next);
    }
    put(2 * int64_t{height} - 1, prev, Fill ? outside : prev);
}

template <bool Fill>
void upsampleWide(const uint8_t* pSrc, int32_t srcStep, int32_t width, int32_t height, uint8_t* pDst,
                  int32_t dstStep, int32_t rnd, int32_t fill) {
    UpsampleUnits t(rnd, Fill ? 4 * fill : 0);
    // Pairs j = 1 .. W - 1; unit j0 starts at source column j0 - 1, the last at W - 9.
    const int32_t pairs = width - 1;
    for (int32_t t0 = 0; t0 < pairs; t0 += kTilePairs) {
        const int32_t tilePairs = std::min(kTilePairs, pairs - t0);
        t.count = (tilePairs + 7) / 8;
        for (int32_t u = 0; u < t.count; ++u) t.first[u] = std::min<ptrdiff_t>(t0 + 8 * u, width - 9);
        ownUpsampleFourFirstRow_8u<Fill>(t, pSrc, pDst + 1);
        for (int64_t r = 0; r + 1 < height; ++r)
            ownUpsampleFourRowPair_8u(t, rowAt(pSrc, srcStep, r + 1), rowAt(pDst, dstStep, 2 * r + 1) + 1,
                                      rowAt(pDst, dstStep, 2 * r + 2) + 1);
        ownUpsampleFourLastRow_8u<Fill>(t, rowAt(pDst, dstStep, 2 * int64_t{height} - 1) + 1);
    }
    ownUpsampleFourEdgeColumns_8u<Fill>(pSrc, srcStep, width, height, pDst, dstStep, rnd, fill);
}

template <bool Fill>
void upsampleNarrow(const uint8_t* pSrc, int32_t srcStep, int32_t width, int32_t height, uint8_t* pDst,
                    int32_t dstStep, int32_t rnd, int32_t fill) {
    UpsampleUnits t(rnd, Fill ? 4 * fill : 0);
    // Pairs j = 0 .. W over padded[j] = s(j - 1); output column 2j - 1 lands in line[2j].
    t.count = width / 8 + 1;
    for (int32_t u = 0; u < t.count; ++u) t.first[u] = 8 * u;
    uint8_t padded[32] = {};
    uint8_t line[2][48];
    auto load = [&](int64_t r) {
        const uint8_t* s = rowAt(pSrc, srcStep, r);
        padded[0] = static_cast<uint8_t>(Fill ? fill : s[0]);
        std::memcpy(padded + 1, s, static_cast<size_t>(width));
        padded[width + 1] = static_cast<uint8_t>(Fill ? fill : s[width - 1]);
    };
    const size_t outBytes = 2 * static_cast<size_t>(width);
    load(0);
    ownUpsampleFourFirstRow_8u<Fill>(t, padded, line[0]);
    std::memcpy(pDst, line[0] + 1, outBytes);
    for (int64_t r = 0; r + 1 < height; ++r) {
        load(r + 1);
        ownUpsampleFourRowPair_8u(t, padded, line[0], line[1]);
        std::memcpy(rowAt(pDst, dstStep, 2 * r + 1), line[0] + 1, outBytes);
        std::memcpy(rowAt(pDst, dstStep, 2 * r + 2), line[1] + 1, outBytes);
    }
    ownUpsampleFourLastRow_8u<Fill>(t, line[0]);
    std::memcpy(rowAt(pDst, dstStep, 2 * int64_t{height} - 1), line[0] + 1, outBytes);
}

using UpsampleBody = void (*)(const uint8_t*, int32_t, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t);

// By fill mode: edge repetition, fill.
constexpr UpsampleBody kUpsampleNarrow[2] = {upsampleNarrow<false>, upsampleNarrow<true>};
constexpr UpsampleBody kUpsampleWide[2] = {upsampleWide<false>, upsampleWide<true>};

}  // namespace

void ownUpsampleFourNarrow_H263_8u(const uint8_t* pSrc, int32_t srcStep, int32_t width, int32_t height, uint8_t* pDst,
                                   int32_t dstStep, int32_t rnd, int32_t fill) {
    kUpsampleNarrow[fill >= 0](pSrc, srcStep, width, height, pDst, dstStep, rnd, fill);
}

void ownUpsampleFourWide_H263_8u(const uint8_t* pSrc, int32_t srcStep, int32_t width, int32_t height, uint8_t* pDst,
                                 int32_t dstStep, int32_t rnd, int32_t fill) {
    kUpsampleWide[fill >= 0](pSrc, srcStep, width, height, pDst, dstStep, rnd, fill);
}

namespace impl {

StatusCode qeviDownsampleFour16x16_H263_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    ownDownsampleFour16x16_H263_16s(pSrc, srcStep, pDst, dstStep);
    return QEV_OK;
}

StatusCode qeviUpsampleFour8x8_H263_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    ownUpsampleFour8x8_H263_16s(pSrc, srcStep, pDst, dstStep);
    return QEV_OK;
}

StatusCode qeviDownsampleFour_H263_8u_C1R(const uint8_t* pSrc, int32_t srcStep, RoiSize srcRoiSize, uint8_t* pDst,
                                          int32_t dstStep, int32_t rnd) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (srcRoiSize.width < 1 || srcRoiSize.height < 1) return QEV_ERR_SIZE;
    // Other addends leave 0..255 and wrap the byte.
    if (rnd != 0 && rnd != 1) return QEV_ERR_BAD_ARG;
    ownDownsampleFour_H263_8u(pSrc, srcStep, srcRoiSize.width, srcRoiSize.height, pDst, dstStep, rnd);
    return QEV_OK;
}

StatusCode qeviUpsampleFour_H263_8u_C1R(const uint8_t* pSrc, int32_t srcStep, RoiSize srcRoiSize, uint8_t* pDst,
                                        int32_t dstStep, int32_t rnd, int32_t fillValue) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    const int32_t width = srcRoiSize.width, height = srcRoiSize.height;
    if (width < 4 || height < 4 || (width & 1) != 0 || (height & 1) != 0) return QEV_ERR_SIZE;
    // Other addends leave 0..255; a fill above 255 also leaves the 16-bit sums.
    if (rnd != 0 && rnd != 1) return QEV_ERR_BAD_ARG;
    if (fillValue > 255) return QEV_ERR_BAD_ARG;
    ownUpsampleFour_H263_8u(pSrc, srcStep, width, height, pDst, dstStep, rnd, fillValue);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
