// Packed 4:2:2 to downscaled, rotated RGB565 or RGB555. One loop per factor,
// sampling mode, pixel format and rotation, chosen once per call: each pass
// forms the lumas and the shared chroma of two output pairs, converts the four
// pixels in vector lanes and stores them; a last pair and the last column of
// an odd output width follow alone, the column with its own averages. The
// averaging trees run on registers of packed bytes with pavgb, which is
// exactly (a + b + 1) >> 1 per byte.
#include <smmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "frame/common.h"
#include "frame/simd.h"
#include "qevvc.h"
#include "vpp/deinterlace/yuv_convert_rotation.h"

namespace qev {
namespace {

inline uint32_t avg(uint32_t a, uint32_t b) { return (a + b + 1) >> 1; }
inline __m128i avg(__m128i a, __m128i b) { return _mm_avg_epu8(a, b); }  // the same, per byte

template <int I>
inline uint32_t byteAt(__m128i v) {
    return static_cast<uint32_t>(_mm_extract_epi8(v, I));
}

// Studio-range BT.601 to 16-bit RGB in 13-bit fixed point, four pixels in
// 32-bit lanes (each pixel in the low half of its lane); the shifts truncate
// (arithmetic shifts of signed values, at most 1192 * 255 + 2065 * 127 in
// magnitude).
template <bool Rgb555>
inline __m128i toRgb16x4(__m128i luma, __m128i cb, __m128i cr) {
    const auto k = [](int32_t c) { return _mm_set1_epi32(c); };
    const auto clamp = [&](__m128i v, int32_t hi) { return _mm_min_epi32(_mm_max_epi32(v, _mm_setzero_si128()), k(hi)); };
    const __m128i y = _mm_sub_epi32(_mm_mullo_epi32(luma, k(1192)), k(19072));
    const __m128i u = _mm_sub_epi32(cb, k(128)), v = _mm_sub_epi32(cr, k(128));
    const __m128i blue = clamp(_mm_srai_epi32(_mm_add_epi32(y, _mm_mullo_epi32(u, k(2065))), 13), 31);
    const __m128i red = clamp(_mm_srai_epi32(_mm_add_epi32(y, _mm_mullo_epi32(v, k(1634))), 13), 31);
    const __m128i g = _mm_sub_epi32(_mm_sub_epi32(y, _mm_mullo_epi32(u, k(401))), _mm_mullo_epi32(v, k(833)));
    const __m128i green = Rgb555 ? clamp(_mm_srai_epi32(g, 13), 31) : clamp(_mm_srai_epi32(g, 12), 63);
    return _mm_or_si128(_mm_or_si128(blue, _mm_slli_epi32(green, 5)), _mm_slli_epi32(red, Rgb555 ? 10 : 11));
}

// The F footprint rows of one output row (sampling 2), or its first row only.
template <int F>
struct Footprint {
    const uint8_t* rows[F];

    // Luma of footprint row r, source pixel x; chroma (Off 0 Cb, 2 Cr) of pair p.
    uint32_t luma(int r, int64_t x) const { return rows[r][2 * x + 1]; }
    template <int Off>
    uint32_t chroma(int r, int64_t p) const {
        return rows[r][4 * p + Off];
    }

    // avg(avg(avg(s0, s1), avg(s2, s3)), avg(avg(s4, s5), avg(s6, s7))) down the eight rows.
    template <typename Sample>
    static auto column8(Sample s) {
        return avg(avg(avg(s(0), s(1)), avg(s(2), s(3))), avg(avg(s(4), s(5)), avg(s(6), s(7))));
    }

    // Averaged lumas of an output pair whose even pixel's footprint starts at
    // pixel x, and the chroma they share. Each step averages whole registers
    // of packed bytes, Cb Y0 Cr Y1 ..., with a copy of themselves shifted by
    // the distance of the two samples the tree pairs there; the trees end in
    // byte 1 (luma, and byte 5 or 9 for the odd pixel), 0 (Cb) and 2 (Cr).
    void pairAverages(int64_t x, uint32_t& y0, uint32_t& y1, uint32_t& cb, uint32_t& cr) const {
        const auto half = [](__m128i v, auto shift) { return avg(v, _mm_srli_si128(v, decltype(shift)::value)); };
        using S2 = std::integral_constant<int, 2>;
        using S4 = std::integral_constant<int, 4>;
        using S8 = std::integral_constant<int, 8>;
        if constexpr (F == 2) {
            // Two pairs a row: luma pairs neighbours, chroma pairs a0 with b0.
            const __m128i r0 = simd::load8(rows[0] + 2 * x), r1 = simd::load8(rows[1] + 2 * x);
            const __m128i l = avg(half(r0, S2{}), half(r1, S2{})), c = avg(half(r0, S4{}), half(r1, S4{}));
            y0 = byteAt<1>(l);
            y1 = byteAt<5>(l);
            cb = byteAt<0>(c);
            cr = byteAt<2>(c);
        } else if constexpr (F == 4) {
            // Each row across first: positions 0 with 2, 1 with 3 (pairs a0
            // with a1), then luma 0 with 1 and chroma a with b; then the rows.
            __m128i l[4], c[4];
            for (int r = 0; r < 4; ++r) {
                const __m128i h = half(simd::load16(rows[r] + 2 * x), S4{});
                l[r] = half(h, S2{});
                c[r] = half(h, S8{});
            }
            const __m128i lv = avg(avg(l[0], l[1]), avg(l[2], l[3])), cv = avg(avg(c[0], c[1]), avg(c[2], c[3]));
            y0 = byteAt<1>(lv);
            y1 = byteAt<9>(lv);
            cb = byteAt<0>(cv);
            cr = byteAt<2>(cv);
        } else {
            // Every column down the rows first; then positions k with k + 4
            // (pairs a0 with a2), k with k + 2 (a0 with a1), and luma 0 with 1.
            const auto across = [&](int64_t px) {
                const __m128i v = column8([&](int r) { return simd::load16(rows[r] + 2 * px); });
                return half(half(v, S8{}), S4{});
            };
            const __m128i e = across(x), o = across(x + 8), c = avg(e, o);
            y0 = avg(byteAt<1>(e), byteAt<3>(e));
            y1 = avg(byteAt<1>(o), byteAt<3>(o));
            cb = byteAt<0>(c);
            cr = byteAt<2>(c);
        }
    }

    // Luma of the unpaired last column: factor 2 as a paired pixel, factors 4
    // and 8 rounded row means, then their rounded mean.
    uint32_t lumaAverageAlone(int64_t x) const {
        if constexpr (F == 2) {
            return avg(avg(luma(0, x), luma(0, x + 1)), avg(luma(1, x), luma(1, x + 1)));
        } else {
            uint32_t sum = 0;
            for (int r = 0; r < F; ++r) {
                uint32_t row = 0;
                for (int k = 0; k < F; ++k) row += luma(r, x + k);
                sum += (row + F / 2) / F;
            }
            return (sum + F / 2) / F;
        }
    }

    // Chroma of the unpaired last column from its own pairs p .. p + F/2 - 1.
    template <int Off>
    uint32_t chromaAverageAlone(int64_t p) const {
        const auto c = [&](int r, int64_t q) { return chroma<Off>(r, q); };
        if constexpr (F == 2) {
            return avg(c(0, p), c(1, p));
        } else if constexpr (F == 4) {
            uint32_t sum = 0;
            for (int r = 0; r < 4; ++r) sum += avg(c(r, p), c(r, p + 1));
            return (sum + 2) >> 2;
        } else {
            uint32_t sum = 0;
            for (int r = 0; r < 8; ++r) sum += (c(r, p) + c(r, p + 1) + c(r, p + 2) + c(r, p + 3) + 2) >> 2;
            return (sum + 4) >> 3;
        }
    }
};

// Output pixel (i, j) goes to out(i) + j * delta: the destination row and
// column of (i, 0), then one pixel per j along the rotated direction.
template <int Rot>
struct RotatedRows {
    uint16_t* base;
    ptrdiff_t pitch;  // pixels
    int64_t ow, oh;

    uint16_t* out(int64_t i) const {
        const Place p = place<Rot>(i, 0, ow, oh);
        return base + pitch * p.row + p.col;
    }
    ptrdiff_t delta() const {
        if constexpr (Rot == 0) return 1;
        else if constexpr (Rot == 1) return -pitch;
        else if constexpr (Rot == 2) return pitch;
        else return -1;
    }
};

// Samples in 32-bit lanes; one value fills all four.
inline __m128i lanes(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return _mm_setr_epi32(static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c),
                          static_cast<int32_t>(d));
}
inline __m128i lanes(uint32_t a) { return lanes(a, a, a, a); }

// Stores the first n (1, 2 or 4) pixels of px, output pixels j .. j + n - 1
// of the row that starts at out.
template <int Rot>
inline void storePixels(uint16_t* out, ptrdiff_t dj, int64_t j, __m128i px, int n) {
    const __m128i p16 = _mm_packus_epi32(px, px);
    if constexpr (Rot == 0 || Rot == 3) {
        if (n == 4) {
            if constexpr (Rot == 0) simd::store8(out + j, p16);
            else simd::store8(out - j - 3, _mm_shufflelo_epi16(p16, _MM_SHUFFLE(0, 1, 2, 3)));
            return;
        }
    }
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), p16);
    for (int k = 0; k < n; ++k) out[dj * (j + k)] = lanes[k];
}

template <int F, int Sampling, bool Rgb555, int Rot>
void resizeCCRotate(const uint8_t* pSrc, int32_t srcStep, int64_t ow, int64_t oh, uint16_t* pDst, ptrdiff_t pitch) {
    const RotatedRows<Rot> dst{pDst, pitch, ow, oh};
    const ptrdiff_t dj = dst.delta();
    constexpr int kRows = Sampling == 2 ? F : 1;
    for (int64_t i = 0; i < oh; ++i) {
        Footprint<kRows == 1 ? 1 : F> fp;
        for (int r = 0; r < kRows; ++r) fp.rows[r] = rowAt(pSrc, srcStep, F * i + r);
        uint16_t* out = dst.out(i);
        // The lumas of output pair (j, j + 1) and their shared chroma.
        const auto pair = [&](int64_t j, uint32_t& y0, uint32_t& y1, uint32_t& cb, uint32_t& cr) {
            const int64_t x = F * j;  // first source pixel of the even output pixel
            if constexpr (Sampling == 1) {
                y0 = fp.luma(0, x);
                y1 = fp.luma(0, x + F);
                cb = fp.template chroma<0>(0, x / 2);
                cr = fp.template chroma<2>(0, x / 2);
            } else {
                fp.pairAverages(x, y0, y1, cb, cr);
            }
        };
        int64_t j = 0;
        for (; j + 3 < ow; j += 4) {
            uint32_t y[4], cb[2], cr[2];
            pair(j, y[0], y[1], cb[0], cr[0]);
            pair(j + 2, y[2], y[3], cb[1], cr[1]);
            const __m128i px = toRgb16x4<Rgb555>(lanes(y[0], y[1], y[2], y[3]), lanes(cb[0], cb[0], cb[1], cb[1]),
                                                 lanes(cr[0], cr[0], cr[1], cr[1]));
            storePixels<Rot>(out, dj, j, px, 4);
        }
        if (j + 1 < ow) {
            uint32_t y0, y1, cb, cr;
            pair(j, y0, y1, cb, cr);
            storePixels<Rot>(out, dj, j, toRgb16x4<Rgb555>(lanes(y0, y1, y1, y1), lanes(cb), lanes(cr)), 2);
            j += 2;
        }
        if (j < ow) {
            const int64_t x = F * j;
            uint32_t y, cb, cr;
            if constexpr (Sampling == 1) {
                y = fp.luma(0, x);
                cb = fp.template chroma<0>(0, x / 2);
                cr = fp.template chroma<2>(0, x / 2);
            } else {
                y = fp.lumaAverageAlone(x);
                cb = fp.template chromaAverageAlone<0>(x / 2);
                cr = fp.template chromaAverageAlone<2>(x / 2);
            }
            storePixels<Rot>(out, dj, j, toRgb16x4<Rgb555>(lanes(y), lanes(cb), lanes(cr)), 1);
        }
    }
}

using ResizeKernel = void (*)(const uint8_t*, int32_t, int64_t, int64_t, uint16_t*, ptrdiff_t);

// Index ((factor index * 2 + sampling - 1) * 2 + rgb555) * 4 + rotation.
constexpr int kFactors[3] = {2, 4, 8};
template <size_t... I>
constexpr std::array<ResizeKernel, sizeof...(I)> makeResizeTable(std::index_sequence<I...>) {
    return {resizeCCRotate<kFactors[I / 16], 1 + static_cast<int>(I / 8 % 2), I / 4 % 2 != 0,
                           static_cast<int>(I % 4)>...};
}
constexpr auto kResizeTable = makeResizeTable(std::make_index_sequence<48>{});

}  // namespace

namespace impl {

StatusCode qeviResizeCCRotate_8u_C2R(const uint8_t* pSrc, int32_t srcStep, RoiSize roiSize, uint16_t* pDst,
                                     int32_t dstStep, int32_t factor, int32_t sampling, int32_t rgb555,
                                     int32_t rotation) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (roiSize.width < factor || roiSize.height < factor) return QEV_ERR_SIZE;
    const int factorIndex = factor == 2 ? 0 : factor == 4 ? 1 : factor == 8 ? 2 : -1;
    if (factorIndex < 0) return QEV_ERR_FACTOR;
    if (sampling != 1 && sampling != 2) return QEV_ERR_SAMPLING;
    if (rotation < 0 || rotation > 3) return QEV_ERR_BAD_ARG;
    const size_t index = ((static_cast<size_t>(factorIndex) * 2 + static_cast<size_t>(sampling - 1)) * 2 +
                          (rgb555 != 0 ? 1 : 0)) * 4 + static_cast<size_t>(rotation);
    kResizeTable[index](pSrc, srcStep, roiSize.width / factor, roiSize.height / factor, pDst, dstStep / 2);
    return ((roiSize.width | roiSize.height) & 1) != 0 ? QEV_WARN_ODD_SIZE : QEV_OK;
}

}  // namespace impl
}  // namespace qev
