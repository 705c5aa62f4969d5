// DV macroblocks to packed 4:2:2 reduced by 2, 4 and 8.
//
// 4:1:1 and 4:2:0: every sum is a 16-bit saturating addition (paddsw,
// phaddsw) in the order the averages are defined: the rows of a column first,
// then neighbouring columns, then one arithmetic shift. 4:2:2: exact sums, the
// quotient rounded towards zero, per sample. 8:1: sample 0 of each block.
#include <cstring>

#include "mpeg2dv/dv_convert_kernels.h"

namespace qev {
namespace {

using namespace dvconv;

// S(S(S(row r, r+1), r+2), r+3) of a block's column values.
inline __m128i columnSum2(const int16_t* mb, int b, int r) {
    return _mm_adds_epi16(loadRow(mb, b, r), loadRow(mb, b, r + 1));
}
inline __m128i columnSum4(const int16_t* mb, int b, int r) {
    return _mm_adds_epi16(_mm_adds_epi16(columnSum2(mb, b, r), loadRow(mb, b, r + 2)), loadRow(mb, b, r + 3));
}
// Of the column sums v of one block: S(v(4j), v(4j+2)) and S(v(4j+1), v(4j+3))
// for j = 0, 1 in lanes 2j, 2j+1 (lanes 4-7 are not used).
inline __m128i quadPairs(__m128i v) {
    const __m128i w = _mm_adds_epi16(v, _mm_srli_si128(v, 4));
    return _mm_shuffle_epi32(w, _MM_SHUFFLE(2, 0, 2, 0));
}
// The quads of two blocks summed: S of each lane pair, four values.
inline __m128i quadSums(__m128i va, __m128i vb) {
    const __m128i q = _mm_unpacklo_epi64(quadPairs(va), quadPairs(vb));
    return _mm_hadds_epi16(q, q);
}

// Output row y of a 16 x 16 luma area (Y0 Y1 above Y2 Y3) reduced by 2
// (8 pixels, from rows 2y, 2y+1) and by 4 (4 pixels, from rows 4y..4y+3).
inline __m128i squareLuma2(const int16_t* mb, int y) {
    const int r = 2 * (y & 3);
    const bool lower = y >= 4;
    return _mm_srai_epi16(_mm_hadds_epi16(columnSum2(mb, lower ? kY2 : kY0, r), columnSum2(mb, lower ? kY3 : kY1, r)), 2);
}
inline __m128i squareLuma4(const int16_t* mb, int y) {
    const int r = 4 * (y & 1);
    const bool lower = y >= 2;
    return _mm_srai_epi16(quadSums(columnSum4(mb, lower ? kY2 : kY0, r), columnSum4(mb, lower ? kY3 : kY1, r)), 4);
}

// 4:1:1 2:1, 16 x 4: luma 2x2 sums >> 2, chroma vertical pairs >> 1.
struct Zoom2_411 {
    static constexpr int kRows = 4;
    static void row(const int16_t* mb, int k, uint8_t* out) {
        const int r = 2 * k;
        const __m128i y0 = _mm_srai_epi16(_mm_hadds_epi16(columnSum2(mb, kY0, r), columnSum2(mb, kY1, r)), 2);
        const __m128i y1 = _mm_srai_epi16(_mm_hadds_epi16(columnSum2(mb, kY2, r), columnSum2(mb, kY3, r)), 2);
        storePairs<16>(out, y0, y1, _mm_srai_epi16(columnSum2(mb, kCb, r), 1), _mm_srai_epi16(columnSum2(mb, kCr, r), 1));
    }
};

// 4:1:1 right edge 2:1, 8 x 8: rows 0-3 Y0 Y1 with chroma columns 0-3, rows
// 4-7 Y2 Y3 with columns 4-7 of the same chroma rows.
struct Zoom2Edge411 {
    static constexpr int kRows = 8;
    static void row(const int16_t* mb, int y, uint8_t* out) {
        const int r = 2 * (y & 3);
        const bool lower = y >= 4;
        const __m128i luma = squareLuma2(mb, y);
        __m128i cb = _mm_srai_epi16(columnSum2(mb, kCb, r), 1), cr = _mm_srai_epi16(columnSum2(mb, kCr, r), 1);
        if (lower) {
            cb = _mm_srli_si128(cb, 8);
            cr = _mm_srli_si128(cr, 8);
        }
        storePairs<8>(out, luma, cb, cr);
    }
};

// Chroma of four rows from row r: S(x(2j), x(2j+1)) >> 3, Cb in lanes 0-3
// and Cr in lanes 4-7.
inline __m128i chroma4x2(const int16_t* mb, int r) {
    return _mm_srai_epi16(_mm_hadds_epi16(columnSum4(mb, kCb, r), columnSum4(mb, kCr, r)), 3);
}

// 4:1:1 4:1, 8 x 2.
struct Zoom4_411 {
    static constexpr int kRows = 2;
    static void row(const int16_t* mb, int k, uint8_t* out) {
        const int r = 4 * k;
        const __m128i q01 = _mm_unpacklo_epi64(quadPairs(columnSum4(mb, kY0, r)), quadPairs(columnSum4(mb, kY1, r)));
        const __m128i q23 = _mm_unpacklo_epi64(quadPairs(columnSum4(mb, kY2, r)), quadPairs(columnSum4(mb, kY3, r)));
        const __m128i c = chroma4x2(mb, r);
        storePairs<8>(out, _mm_srai_epi16(_mm_hadds_epi16(q01, q23), 4), c, _mm_srli_si128(c, 8));
    }
};

// 4:1:1 right edge 4:1, 4 x 4: rows 0-1 Y0 Y1 with chroma pairs 0-1, rows
// 2-3 Y2 Y3 with pairs 2-3 of the same chroma rows.
struct Zoom4Edge411 {
    static constexpr int kRows = 4;
    static void row(const int16_t* mb, int y, uint8_t* out) {
        __m128i c = chroma4x2(mb, 4 * (y & 1));
        if (y >= 2) c = _mm_srli_si128(c, 4);
        storePairs<4>(out, squareLuma4(mb, y), c, _mm_srli_si128(c, 8));
    }
};

// 4:2:0 2:1, 8 x 8: output rows 2m and 2m+1 share chroma rows 2m, 2m+1.
struct Zoom2_420 {
    static constexpr int kRows = 8;
    static void row(const int16_t* mb, int y, uint8_t* out) {
        const int m = y >> 1;
        const __m128i c =
            _mm_srai_epi16(_mm_hadds_epi16(columnSum2(mb, kCb, 2 * m), columnSum2(mb, kCr, 2 * m)), 2);
        storePairs<8>(out, squareLuma2(mb, y), c, _mm_srli_si128(c, 8));
    }
};

// 4:2:0 4:1, 4 x 4: luma 4x4 quads, chroma quads of the vertical pair sums of
// rows 2y, 2y+1.
struct Zoom4_420 {
    static constexpr int kRows = 4;
    static void row(const int16_t* mb, int y, uint8_t* out) {
        const __m128i c = _mm_srai_epi16(quadSums(columnSum2(mb, kCb, 2 * y), columnSum2(mb, kCr, 2 * y)), 3);
        storePairs<4>(out, squareLuma4(mb, y), c, _mm_srli_si128(c, 4));
    }
};

// ---------------------------------------------------------------- 4:2:2

// T(sum of the N x N area at row r, column c of the 16 x 8 luma area of
// blocks 0 and 2, or of one chroma block, N x N).
template <int N>
inline int16_t areaMean(const int16_t* block, int r, int c) {
    int32_t sum = 0;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) sum += block[8 * (r + i) + c + j];
    return static_cast<int16_t>(sum / (N * N));
}

// N = 2 (8 x 4) and N = 4 (4 x 2): 8 / N pixels per block row.
template <int N>
struct Zoom422 {
    static constexpr int kRows = 8 / N;
    static constexpr int kPixels = 16 / N;
    static void row(const int16_t* mb, int k, uint8_t* out) {
        alignas(16) int16_t luma[8] = {}, cb[8] = {}, cr[8] = {};
        const int r = N * k;
        for (int j = 0; j < kPixels; ++j) {
            const int b = j < kPixels / 2 ? kY0 : kY2;
            luma[j] = areaMean<N>(mb + kBlockSamples * b, r, N * (j % (kPixels / 2)));
        }
        for (int j = 0; j < kPixels / 2; ++j) {
            cb[j] = areaMean<N>(mb + kBlockSamples * kCb, r, N * j);
            cr[j] = areaMean<N>(mb + kBlockSamples * kCr, r, N * j);
        }
        storePairs<kPixels>(out, simd::load16(luma), simd::load16(cb), simd::load16(cr));
    }
};

// ---------------------------------------------------------------- 8:1

// Sample 0 of block b, mapped.
inline uint8_t dcByte(const int16_t* mb, int b) { return mapSample(mb[kBlockSamples * b]); }
// The pixel pair of blocks left and right with the macroblock's chroma.
inline void storeDcPair(uint8_t* out, const int16_t* mb, int left, int right) {
    const uint8_t bytes[4] = {dcByte(mb, left), dcByte(mb, kCb), dcByte(mb, right), dcByte(mb, kCr)};
    std::memcpy(out, bytes, 4);
}
// 4:1:1 right edge and 4:2:0: Y0 Y1 above Y2 Y3.
inline void zoom8Square(const int16_t* mb, uint8_t* dst, int32_t dstStep) {
    storeDcPair(dst, mb, kY0, kY1);
    storeDcPair(rowAt(dst, dstStep, 1), mb, kY2, kY3);
}

}  // namespace

namespace impl {

StatusCode qeviYCrCb411ToYCbCr422_ZoomOut2_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                             int32_t dstStep) {
    return convertSegment<Zoom2_411, EntryRule::StopAtNullSource>(pSrc, pDst, dstStep);
}

StatusCode qeviYCrCb411ToYCbCr422_ZoomOut2_EdgeDV_16s8u_P3C2R(const int16_t* pSrc, uint8_t* pDst, int32_t dstStep) {
    return convertOne<Zoom2Edge411>(pSrc, pDst, dstStep);
}

StatusCode qeviYCrCb411ToYCbCr422_ZoomOut4_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                             int32_t dstStep) {
    return convertSegment<Zoom4_411, EntryRule::StopAtNullSource>(pSrc, pDst, dstStep);
}

StatusCode qeviYCrCb411ToYCbCr422_ZoomOut4_EdgeDV_16s8u_P3C2R(const int16_t* pSrc, uint8_t* pDst, int32_t dstStep) {
    return convertOne<Zoom4Edge411>(pSrc, pDst, dstStep);
}

StatusCode qeviYCrCb411ToYCbCr422_ZoomOut8_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5]) {
    return convertSegment<EntryRule::SkipNull>(pSrc, pDst, [](const int16_t* mb, uint8_t* out) {
        storeDcPair(out, mb, kY0, kY1);
        storeDcPair(out + 4, mb, kY2, kY3);
    });
}

StatusCode qeviYCrCb411ToYCbCr422_ZoomOut8_EdgeDV_16s8u_P3C2R(const int16_t* pSrc, uint8_t* pDst, int32_t dstStep) {
    if (!pSrc || !pDst) return QEV_ERR_NULL_PTR;
    zoom8Square(pSrc, pDst, dstStep);
    return QEV_OK;
}

StatusCode qeviYCrCb420ToYCbCr422_ZoomOut2_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                             int32_t dstStep) {
    return convertSegment<Zoom2_420, EntryRule::CheckFirst>(pSrc, pDst, dstStep);
}

StatusCode qeviYCrCb420ToYCbCr422_ZoomOut4_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                             int32_t dstStep) {
    return convertSegment<Zoom4_420, EntryRule::CheckFirst>(pSrc, pDst, dstStep);
}

StatusCode qeviYCrCb420ToYCbCr422_ZoomOut8_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                             int32_t dstStep) {
    return convertSegment<EntryRule::CheckFirst>(
        pSrc, pDst, [dstStep](const int16_t* mb, uint8_t* out) { zoom8Square(mb, out, dstStep); });
}

StatusCode qeviYCrCb422ToYCbCr422_ZoomOut2_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                             int32_t dstStep) {
    return convertSegment<Zoom422<2>, EntryRule::StopAtNull>(pSrc, pDst, dstStep);
}

StatusCode qeviYCrCb422ToYCbCr422_ZoomOut4_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                             int32_t dstStep) {
    return convertSegment<Zoom422<4>, EntryRule::StopAtNull>(pSrc, pDst, dstStep);
}

StatusCode qeviYCrCb422ToYCbCr422_ZoomOut8_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5]) {
    return convertSegment<EntryRule::StopAtNull>(pSrc, pDst,
                                                 [](const int16_t* mb, uint8_t* out) { storeDcPair(out, mb, kY0, kY2); });
}

}  // namespace impl
}  // namespace qev
