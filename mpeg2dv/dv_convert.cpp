// DV and DV100 macroblocks to packed 4:2:2 at full size and from reduced
// (4x4-per-block) inverse transforms: one row kernel per layout.
#include "mpeg2dv/dv_convert_kernels.h"

namespace qev {
namespace {

using namespace dvconv;

// 4:1:1 chroma brought to twice its width: lane 2k of the pair takes c_k,
// lane 2k+1 (c_k + c_next(k)) >> 1 with a 16-bit saturating sum. next is a
// pshufb mask giving c_next(k) in lane k; where next(k) = k the average is
// c_k again (a doubled value that saturates still maps to the same byte).
struct Interpolated {
    __m128i lo, hi;  // the values of lanes 0-7 and 8-15
};
inline Interpolated interpolate411(__m128i c, __m128i next) {
    const __m128i avg = _mm_srai_epi16(_mm_adds_epi16(c, _mm_shuffle_epi8(c, next)), 1);
    return {_mm_unpacklo_epi16(c, avg), _mm_unpackhi_epi16(c, avg)};
}
// c_(k+1) for k = 0..6, c7 for k = 7.
inline __m128i nextOfRow() { return _mm_setr_epi8(2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 14, 15); }
// The same within each half (c0..c3 and c4..c7): c3 and c7 repeat.
inline __m128i nextOfHalves() { return _mm_setr_epi8(2, 3, 4, 5, 6, 7, 6, 7, 10, 11, 12, 13, 14, 15, 14, 15); }

// 4:1:1, 32 x 8: row r of Y0..Y3 with chroma row r, 64 bytes.
struct Full411 {
    static constexpr int kRows = 8;
    static void row(const int16_t* mb, int r, uint8_t* out) {
        const Interpolated cb = interpolate411(loadRow(mb, kCb, r), nextOfRow());
        const Interpolated cr = interpolate411(loadRow(mb, kCr, r), nextOfRow());
        storePairs<16>(out, loadRow(mb, kY0, r), loadRow(mb, kY1, r), cb.lo, cr.lo);
        storePairs<16>(out + 32, loadRow(mb, kY2, r), loadRow(mb, kY3, r), cb.hi, cr.hi);
    }
};

// 4:1:1 right edge, 16 x 16: rows 0-7 Y0 Y1 with chroma columns 0-3, rows
// 8-15 Y2 Y3 with columns 4-7 of the same chroma rows.
struct Edge411 {
    static constexpr int kRows = 16;
    static void row(const int16_t* mb, int y, uint8_t* out) {
        const int r = y & 7;
        const bool lower = y >= 8;
        const Interpolated cb = interpolate411(loadRow(mb, kCb, r), nextOfHalves());
        const Interpolated cr = interpolate411(loadRow(mb, kCr, r), nextOfHalves());
        storePairs<16>(out, loadRow(mb, lower ? kY2 : kY0, r), loadRow(mb, lower ? kY3 : kY1, r), lower ? cb.hi : cb.lo,
                       lower ? cr.hi : cr.lo);
    }
};

// Two 8 x 8 luma blocks side by side with one row of chroma, sample k serving
// pair k: the 4:2:0 (rows picked by ChromaRow), 4:2:2 and DV100 rows.
inline void row16(const int16_t* mb, int left, int right, int lumaRow, int cr, int cb, int chromaRow, uint8_t* out) {
    storePairs<16>(out, loadRow(mb, left, lumaRow), loadRow(mb, right, lumaRow), loadRow(mb, cb, chromaRow),
                   loadRow(mb, cr, chromaRow));
}

// 4:2:0, 16 x 16: luma row y takes chroma row 2 (y div 4) + (y mod 2).
struct Full420 {
    static constexpr int kRows = 16;
    static void row(const int16_t* mb, int y, uint8_t* out) {
        const bool lower = y >= 8;
        row16(mb, lower ? kY2 : kY0, lower ? kY3 : kY1, y & 7, kCr, kCb, 2 * (y >> 2) + (y & 1), out);
    }
};

// 4:2:2 (Left, Right = blocks 0, 2) and the DV100 halves, 16 x 8.
template <int Left, int Right, int Cr, int Cb>
struct Full16x8 {
    static constexpr int kRows = 8;
    static void row(const int16_t* mb, int r, uint8_t* out) { row16(mb, Left, Right, r, Cr, Cb, r, out); }
};
using Full422 = Full16x8<kY0, kY2, kCr, kCb>;
using Dv100First = Full16x8<kY0, kY1, kCr0, kCb0>;
using Dv100Second = Full16x8<kY2, kY3, kCr1, kCb1>;

// ---------------------------------------------------------------- reduced

// Chroma samples 0-3 of a reduced row, each repeated for two pairs.
inline __m128i repeatedChroma(const int16_t* mb, int b, int r) {
    const __m128i c = simd::load8(reducedRow(mb, b, r));
    return _mm_unpacklo_epi16(c, c);
}

// 4:1:1, 16 x 4.
struct Reduced411 {
    static constexpr int kRows = 4;
    static void row(const int16_t* mb, int r, uint8_t* out) {
        storePairs<16>(out, loadReducedPair(mb, kY0, kY1, r), loadReducedPair(mb, kY2, kY3, r),
                       repeatedChroma(mb, kCb, r), repeatedChroma(mb, kCr, r));
    }
};

// 4:1:1 right edge, 8 x 8: rows 0-3 Y0 Y1 with chroma samples 0-1 of row y,
// rows 4-7 Y2 Y3 with samples 2-3.
struct ReducedEdge411 {
    static constexpr int kRows = 8;
    static void row(const int16_t* mb, int y, uint8_t* out) {
        const int r = y & 3;
        const bool lower = y >= 4;
        __m128i cb = repeatedChroma(mb, kCb, r), cr = repeatedChroma(mb, kCr, r);
        if (lower) {
            cb = _mm_srli_si128(cb, 8);
            cr = _mm_srli_si128(cr, 8);
        }
        storePairs<8>(out, loadReducedPair(mb, lower ? kY2 : kY0, lower ? kY3 : kY1, r), cb, cr);
    }
};

// 4:2:0, 8 x 8: luma row y with chroma row y div 2.
struct Reduced420 {
    static constexpr int kRows = 8;
    static void row(const int16_t* mb, int y, uint8_t* out) {
        const bool lower = y >= 4;
        storePairs<8>(out, loadReducedPair(mb, lower ? kY2 : kY0, lower ? kY3 : kY1, y & 3),
                      simd::load8(reducedRow(mb, kCb, y >> 1)), simd::load8(reducedRow(mb, kCr, y >> 1)));
    }
};

// 4:2:2, 8 x 4: blocks 0 and 2.
struct Reduced422 {
    static constexpr int kRows = 4;
    static void row(const int16_t* mb, int r, uint8_t* out) {
        storePairs<8>(out, loadReducedPair(mb, kY0, kY2, r), simd::load8(reducedRow(mb, kCb, r)),
                      simd::load8(reducedRow(mb, kCr, r)));
    }
};

}  // namespace

namespace impl {

StatusCode qeviYCrCb411ToYCbCr422_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                    int32_t dstStep) {
    return convertSegment<Full411, EntryRule::StopAtNullSource>(pSrc, pDst, dstStep);
}

StatusCode qeviYCrCb411ToYCbCr422_EdgeDV_16s8u_P3C2R(const int16_t* pSrc, uint8_t* pDst, int32_t dstStep) {
    return convertOne<Edge411>(pSrc, pDst, dstStep);
}

StatusCode qeviYCrCb420ToYCbCr422_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                    int32_t dstStep) {
    return convertSegment<Full420, EntryRule::CheckFirst>(pSrc, pDst, dstStep);
}

StatusCode qeviYCrCb422ToYCbCr422_5MBDV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                    int32_t dstStep) {
    return convertSegment<Full422, EntryRule::StopAtNull>(pSrc, pDst, dstStep);
}

StatusCode qeviYCrCb422ToYCbCr422_10HalvesMB16x8_DV100_16s8u_P3C2R(const int16_t* pSrc, uint8_t* const pDst[10],
                                                                   int32_t dstStep) {
    if (!pSrc || !pDst) return QEV_ERR_NULL_PTR;
    for (int i = 0; i < 2 * kMacroblocks; ++i)
        if (!pDst[i]) return QEV_ERR_NULL_PTR;
    for (int m = 0; m < kMacroblocks; ++m) {
        const int16_t* mb = pSrc + 8 * kBlockSamples * m;
        convertMacroblock<Dv100First>(mb, pDst[2 * m], dstStep);
        convertMacroblock<Dv100Second>(mb, pDst[2 * m + 1], dstStep);
    }
    return QEV_OK;
}

StatusCode qeviYCrCb411ToYCbCr422_16x4x5MB_DV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                          int32_t dstStep) {
    return convertSegment<Reduced411, EntryRule::StopAtNullSource>(pSrc, pDst, dstStep);
}

StatusCode qeviYCrCb411ToYCbCr422_8x8MB_DV_16s8u_P3C2R(const int16_t* pSrc, uint8_t* pDst, int32_t dstStep) {
    return convertOne<ReducedEdge411>(pSrc, pDst, dstStep);
}

StatusCode qeviYCrCb420ToYCbCr422_8x8x5MB_DV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                         int32_t dstStep) {
    return convertSegment<Reduced420, EntryRule::CheckFirst>(pSrc, pDst, dstStep);
}

StatusCode qeviYCrCb422ToYCbCr422_8x4x5MB_DV_16s8u_P3C2R(const int16_t* const pSrc[5], uint8_t* const pDst[5],
                                                         int32_t dstStep) {
    return convertSegment<Reduced422, EntryRule::CheckFirst>(pSrc, pDst, dstStep);
}

}  // namespace impl
}  // namespace qev
