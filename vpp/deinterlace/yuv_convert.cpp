// 4:2:2 to 4:2:0 with rotation, from a packed (Cb Y0 Cr Y1) or a planar
// source. One engine over source layout and rotation: a block step splits 8
// pixel pairs of two source rows into 16 + 16 luma bytes and one register of
// averaged chroma (Cb in the low 8 bytes, Cr in the high 8); rotations 0 and 3
// store them row by row (3 byte-reversed), two blocks at a time where the row
// is wide enough; rotations 1 and 2 gather 16 source rows into a tile and
// transpose it. Pictures narrower or lower than a block take the scalar step.
// Blocks at the right and bottom edges overlap their neighbours rather than
// reading past the working size.
#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "vpp/deinterlace/yuv_convert_rotation.h"
#include "qevvc.h"

namespace qev {
namespace {

constexpr int64_t kBlockPairs = 8;  // pixel pairs of one block step (16 luma columns)
constexpr int64_t kTileRows = 16;   // source rows of a rotation 1 or 2 tile
constexpr int64_t kBandRows = 64;   // source rows walked together by rotations 1 and 2

inline uint8_t avgU8(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

// ---------------------------------------------------------------- sources

struct PackedSource {
    const uint8_t* base;
    int32_t step;

    uint8_t luma(int64_t r, int64_t c) const { return rowAt(base, step, r)[2 * c + 1]; }
    uint8_t cb(int64_t r, int64_t j) const { return rowAt(base, step, r)[4 * j]; }
    uint8_t cr(int64_t r, int64_t j) const { return rowAt(base, step, r)[4 * j + 2]; }

    // Pairs j .. j + 7 of row r: 16 luma bytes; Cb | Cr, 8 bytes each.
    void loadBlock(int64_t r, int64_t j, __m128i& y, __m128i& c) const {
        const uint8_t* p = rowAt(base, step, r) + 4 * j;
        const __m128i split = _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 0, 4, 8, 12, 2, 6, 10, 14);
        const __m128i a = _mm_shuffle_epi8(simd::load16(p), split);  // Y x8, Cb x4, Cr x4
        const __m128i b = _mm_shuffle_epi8(simd::load16(p + 16), split);
        y = _mm_unpacklo_epi64(a, b);
        c = _mm_unpackhi_epi32(a, b);  // Cb 0-3, Cb 4-7, Cr 0-3, Cr 4-7
    }
    // Pairs j .. j + 15 of row r: 32 luma bytes, 16 Cb, 16 Cr.
    void loadWide(int64_t r, int64_t j, __m128i y[2], __m128i& cb, __m128i& cr) const {
        __m128i c0, c1;
        loadBlock(r, j, y[0], c0);
        loadBlock(r, j + 8, y[1], c1);
        cb = _mm_unpacklo_epi64(c0, c1);
        cr = _mm_unpackhi_epi64(c0, c1);
    }
};

struct PlanarSource {
    const uint8_t *cbBase, *yBase, *crBase;
    int32_t cbStep, yStep, crStep;

    uint8_t luma(int64_t r, int64_t c) const { return rowAt(yBase, yStep, r)[c]; }
    uint8_t cb(int64_t r, int64_t j) const { return rowAt(cbBase, cbStep, r)[j]; }
    uint8_t cr(int64_t r, int64_t j) const { return rowAt(crBase, crStep, r)[j]; }

    void loadBlock(int64_t r, int64_t j, __m128i& y, __m128i& c) const {
        y = simd::load16(rowAt(yBase, yStep, r) + 2 * j);
        c = _mm_unpacklo_epi64(simd::load8(rowAt(cbBase, cbStep, r) + j), simd::load8(rowAt(crBase, crStep, r) + j));
    }
    void loadWide(int64_t r, int64_t j, __m128i y[2], __m128i& cb, __m128i& cr) const {
        const uint8_t* py = rowAt(yBase, yStep, r) + 2 * j;
        y[0] = simd::load16(py);
        y[1] = simd::load16(py + 16);
        cb = simd::load16(rowAt(cbBase, cbStep, r) + j);
        cr = simd::load16(rowAt(crBase, crStep, r) + j);
    }
};

struct Planes420 {
    uint8_t *y, *cb, *cr;
    int32_t yStep, cbStep, crStep;

    uint8_t* yRow(int64_t r) const { return rowAt(y, yStep, r); }
    uint8_t* cbRow(int64_t r) const { return rowAt(cb, cbStep, r); }
    uint8_t* crRow(int64_t r) const { return rowAt(cr, crStep, r); }
};

// The 2x2 luma block and the chroma sample of row pair r, pixel pair j.
template <int Rot, typename Src>
void convertPair(const Src& s, const Planes420& d, int64_t r, int64_t j, int64_t w, int64_t h) {
    for (int64_t dr = 0; dr < 2; ++dr)
        for (int64_t dc = 0; dc < 2; ++dc) {
            const Place p = place<Rot>(r + dr, 2 * j + dc, w, h);
            d.yRow(p.row)[p.col] = s.luma(r + dr, 2 * j + dc);
        }
    const Place q = place<Rot>(r / 2, j, w / 2, h / 2);
    d.cbRow(q.row)[q.col] = avgU8(s.cb(r, j), s.cb(r + 1, j));
    d.crRow(q.row)[q.col] = avgU8(s.cr(r, j), s.cr(r + 1, j));
}

// ---------------------------------------------------------------- byte transposes

// Byte transposes of 16 x 16 (four rounds; x[m] ends as column m) and 8 x 16
// (three rounds; x[m] holds column 2m in its low 8 bytes, 2m + 1 in its high 8).
inline void transpose16x16(__m128i x[16]) { simd::transposeRounds<16, 4>(x); }
inline void transpose8x16(__m128i x[8]) { simd::transposeRounds<8, 3>(x); }

inline void storeHigh8(void* p, __m128i v) { simd::store8(p, _mm_unpackhi_epi64(v, v)); }

// ---------------------------------------------------------------- engine

// Rotations 0 and 3: each row pair in blocks of Pairs (8 or 16) pixel pairs;
// a 16-pair block holds its Cb and its Cr in one register each.
template <int Rot, int64_t Pairs, typename Src>
void convertRows(const Src& s, const Planes420& d, int64_t w, int64_t h) {
    static_assert(Pairs == 8 || Pairs == 16);
    constexpr int kHalves = static_cast<int>(Pairs / kBlockPairs);
    const int64_t pairs = w / 2;
    const __m128i reverse16 = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i reverse8x2 = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    const int64_t below = Rot == 3 ? -1 : 1;  // destination row of source row r + 1
    for (int64_t r = 0; r < h; r += 2) {
        for (int64_t j0 = 0; j0 < pairs; j0 += Pairs) {
            const int64_t j = j0 + Pairs <= pairs ? j0 : pairs - Pairs;
            __m128i y0[kHalves], y1[kHalves], cb, cr;
            if constexpr (Pairs == 16) {
                __m128i cb1, cr1;
                s.loadWide(r, j, y0, cb, cr);
                s.loadWide(r + 1, j, y1, cb1, cr1);
                cb = _mm_avg_epu8(cb, cb1);
                cr = _mm_avg_epu8(cr, cr1);
                if constexpr (Rot == 3) {
                    cb = _mm_shuffle_epi8(cb, reverse16);
                    cr = _mm_shuffle_epi8(cr, reverse16);
                }
            } else {
                __m128i c0, c1;
                s.loadBlock(r, j, y0[0], c0);
                s.loadBlock(r + 1, j, y1[0], c1);
                cb = _mm_avg_epu8(c0, c1);  // Cb in the low half, Cr in the high half
                if constexpr (Rot == 3) cb = _mm_shuffle_epi8(cb, reverse8x2);
                cr = _mm_unpackhi_epi64(cb, cb);
            }
#pragma GCC unroll 2
            for (int b = 0; b < kHalves; ++b) {
                if constexpr (Rot == 3) {
                    y0[b] = _mm_shuffle_epi8(y0[b], reverse16);
                    y1[b] = _mm_shuffle_epi8(y1[b], reverse16);
                }
                // Leftmost destination column of this half's luma.
                const Place py = place<Rot>(r, 2 * (j + kBlockPairs * b) + (Rot == 3 ? 15 : 0), w, h);
                simd::store16(d.yRow(py.row) + py.col, y0[b]);
                simd::store16(d.yRow(py.row + below) + py.col, y1[b]);
            }
            const Place pc = place<Rot>(r / 2, Rot == 3 ? j + Pairs - 1 : j, pairs, h / 2);
            if constexpr (Pairs == 16) {
                simd::store16(d.cbRow(pc.row) + pc.col, cb);
                simd::store16(d.crRow(pc.row) + pc.col, cr);
            } else {
                simd::store8(d.cbRow(pc.row) + pc.col, cb);
                simd::store8(d.crRow(pc.row) + pc.col, cr);
            }
        }
    }
}

// One tile of rotations 1 and 2: 16 source rows from r by 8 pixel pairs from
// j, transposed so that each source column becomes one destination row. For
// rotation 2 the rows enter the transpose bottom first, which lays them out
// right to left.
template <int Rot, typename Src>
inline void convertTile(const Src& s, const Planes420& d, int64_t r, int64_t j, int64_t w, int64_t h) {
    const int64_t pairs = w / 2;
    __m128i y[16], c[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        __m128i ya, yb, ca, cb;
        s.loadBlock(r + 2 * k, j, ya, ca);
        s.loadBlock(r + 2 * k + 1, j, yb, cb);
        y[Rot == 2 ? 15 - 2 * k : 2 * k] = ya;
        y[Rot == 2 ? 14 - 2 * k : 2 * k + 1] = yb;
        c[Rot == 2 ? 7 - k : k] = _mm_avg_epu8(ca, cb);
    }
    transpose16x16(y);
    transpose8x16(c);
    // y[m] is source column 2j + m; place() of its first byte's row.
#pragma GCC unroll 16
    for (int m = 0; m < 16; ++m) {
        const Place p = place<Rot>(Rot == 2 ? r + 15 : r, 2 * j + m, w, h);
        simd::store16(d.yRow(p.row) + p.col, y[m]);
    }
    // c[q] holds Cb of pairs j + 2q, j + 2q + 1, c[q + 4] their Cr.
    const int64_t i = Rot == 2 ? r / 2 + 7 : r / 2;
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        const Place even = place<Rot>(i, j + 2 * q, pairs, h / 2);
        const Place odd = place<Rot>(i, j + 2 * q + 1, pairs, h / 2);
        simd::store8(d.cbRow(even.row) + even.col, c[q]);
        storeHigh8(d.cbRow(odd.row) + odd.col, c[q]);
        simd::store8(d.crRow(even.row) + even.col, c[q + 4]);
        storeHigh8(d.crRow(odd.row) + odd.col, c[q + 4]);
    }
}

// Rotations 1 and 2: bands of kBandRows source rows, each walked by pixel
// pairs with its tiles stacked, so that every destination row receives a run
// of kBandRows bytes while its cache line is still held.
template <int Rot, typename Src>
void convertTiles(const Src& s, const Planes420& d, int64_t w, int64_t h) {
    const int64_t pairs = w / 2;
    for (int64_t band = 0; band < h; band += kBandRows)
        for (int64_t j0 = 0; j0 < pairs; j0 += kBlockPairs) {
            const int64_t j = j0 + kBlockPairs <= pairs ? j0 : pairs - kBlockPairs;
            for (int64_t r0 = band; r0 < band + kBandRows && r0 < h; r0 += kTileRows)
                convertTile<Rot>(s, d, r0 + kTileRows <= h ? r0 : h - kTileRows, j, w, h);
        }
}

template <int Rot, typename Src>
void convert422To420(const Src& s, const Planes420& d, int64_t w, int64_t h) {
    constexpr bool kTiled = Rot == 1 || Rot == 2;
    if (w >= 2 * kBlockPairs && (!kTiled || h >= kTileRows)) {
        if constexpr (kTiled) convertTiles<Rot>(s, d, w, h);
        else if (w >= 4 * kBlockPairs) convertRows<Rot, 2 * kBlockPairs>(s, d, w, h);
        else convertRows<Rot, kBlockPairs>(s, d, w, h);
        return;
    }
    for (int64_t r = 0; r < h; r += 2)
        for (int64_t j = 0; j < w / 2; ++j) convertPair<Rot>(s, d, r, j, w, h);
}

template <typename Src>
using ConvertKernel = void (*)(const Src&, const Planes420&, int64_t, int64_t);

template <typename Src>
constexpr ConvertKernel<Src> kConvertByRotation[4] = {convert422To420<0, Src>, convert422To420<1, Src>,
                                                      convert422To420<2, Src>, convert422To420<3, Src>};

// Size and rotation checks after the pointer checks, then the conversion.
template <typename Src>
StatusCode convertChecked(const Src& s, RoiSize roiSize, uint8_t* const pDst[3], const int32_t dstStep[3],
                          int32_t rotation) {
    if (roiSize.width < 2 || roiSize.height < 2) return QEV_ERR_SIZE;
    if (rotation < 0 || rotation > 3) return QEV_ERR_BAD_ARG;
    const Planes420 d{pDst[0], pDst[1], pDst[2], dstStep[0], dstStep[1], dstStep[2]};
    kConvertByRotation<Src>[rotation](s, d, roiSize.width & ~1, roiSize.height & ~1);
    return ((roiSize.width | roiSize.height) & 1) != 0 ? QEV_WARN_ODD_SIZE : QEV_OK;
}

bool anyNull(uint8_t* const p[3]) { return p[0] == nullptr || p[1] == nullptr || p[2] == nullptr; }

}  // namespace

namespace impl {

StatusCode qeviCbYCr422ToYCbCr420_Rotate_8u_C2P3R(const uint8_t* pSrc, int32_t srcStep, RoiSize roiSize,
                                                  uint8_t* const pDst[3], const int32_t dstStep[3], int32_t rotation) {
    if (pSrc == nullptr || pDst == nullptr || anyNull(pDst) || dstStep == nullptr) return QEV_ERR_NULL_PTR;
    return convertChecked(PackedSource{pSrc, srcStep}, roiSize, pDst, dstStep, rotation);
}

StatusCode qeviCbYCr422ToYCbCr420_Rotate_8u_P3R(const uint8_t* const pSrc[3], const int32_t srcStep[3],
                                                RoiSize roiSize, uint8_t* const pDst[3], const int32_t dstStep[3],
                                                int32_t rotation) {
    if (pSrc == nullptr || pDst == nullptr || anyNull(pDst)) return QEV_ERR_NULL_PTR;
    if (pSrc[0] == nullptr || pSrc[1] == nullptr || pSrc[2] == nullptr) return QEV_ERR_NULL_PTR;
    if (srcStep == nullptr || dstStep == nullptr) return QEV_ERR_NULL_PTR;
    const PlanarSource s{pSrc[0], pSrc[1], pSrc[2], srcStep[0], srcStep[1], srcStep[2]};
    return convertChecked(s, roiSize, pDst, dstStep, rotation);
}

}  // namespace impl
}  // namespace qev
