// Packed 4:2:2 to downscaled, rotated RGB565 or RGB555. One loop per factor,
// sampling mode, pixel format and rotation, chosen once per call: each pass
// forms the two lumas and the shared chroma of an output pair, converts both
// pixels and stores them; the last column of an odd output width has its own
// averages. Plain integer code: the output is at least four times smaller than
// the input, so the footprint reads dominate.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "frame/common.h"
#include "qevvc.h"
#include "vpp/deinterlace/yuv_convert_rotation.h"

namespace qev {
namespace {

inline uint32_t avg(uint32_t a, uint32_t b) { return (a + b + 1) >> 1; }

// Studio-range BT.601 to 16-bit RGB in 13-bit fixed point; the shifts
// truncate (arithmetic shifts of signed values).
template <bool Rgb555>
inline uint16_t toRgb16(uint32_t luma, uint32_t cb, uint32_t cr) {
    const int32_t y = 1192 * static_cast<int32_t>(luma) - 19072;
    const int32_t u = static_cast<int32_t>(cb) - 128, v = static_cast<int32_t>(cr) - 128;
    const int32_t blue = clampTo((y + 2065 * u) >> 13, 0, 31);
    const int32_t red = clampTo((y + 1634 * v) >> 13, 0, 31);
    const int32_t g = y - 401 * u - 833 * v;
    if constexpr (Rgb555) return static_cast<uint16_t>(blue | clampTo(g >> 13, 0, 31) << 5 | red << 10);
    else return static_cast<uint16_t>(blue | clampTo(g >> 12, 0, 63) << 5 | red << 11);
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
    static uint32_t column8(Sample s) {
        return avg(avg(avg(s(0), s(1)), avg(s(2), s(3))), avg(avg(s(4), s(5)), avg(s(6), s(7))));
    }

    // Averaged luma of the output pixel whose footprint starts at pixel x. The
    // horizontal trees of factors 4 and 8 pair positions k and k + F/2.
    uint32_t lumaAverage(int64_t x) const {
        const auto y = [&](int r, int k) { return luma(r, x + k); };
        if constexpr (F == 2) {
            return avg(avg(y(0, 0), y(0, 1)), avg(y(1, 0), y(1, 1)));
        } else if constexpr (F == 4) {
            const auto row = [&](int r) { return avg(avg(y(r, 0), y(r, 2)), avg(y(r, 1), y(r, 3))); };
            return avg(avg(row(0), row(1)), avg(row(2), row(3)));
        } else {
            const auto col = [&](int k) { return column8([&](int r) { return y(r, k); }); };
            return avg(avg(avg(col(0), col(4)), avg(col(2), col(6))), avg(avg(col(1), col(5)), avg(col(3), col(7))));
        }
    }

    // Averaged chroma shared by an output pair whose even pixel's pairs start at pa.
    template <int Off>
    uint32_t chromaAverage(int64_t pa) const {
        const int64_t pb = pa + F / 2;
        const auto c = [&](int r, int64_t p) { return chroma<Off>(r, p); };
        if constexpr (F == 2) {
            return avg(avg(c(0, pa), c(0, pb)), avg(c(1, pa), c(1, pb)));
        } else if constexpr (F == 4) {
            const auto row = [&](int r) { return avg(avg(c(r, pa), c(r, pa + 1)), avg(c(r, pb), c(r, pb + 1))); };
            return avg(avg(row(0), row(1)), avg(row(2), row(3)));
        } else {
            const auto col = [&](int64_t p) { return column8([&](int r) { return c(r, p); }); };
            return avg(avg(avg(col(pa), col(pa + 2)), avg(col(pa + 1), col(pa + 3))),
                       avg(avg(col(pb), col(pb + 2)), avg(col(pb + 1), col(pb + 3))));
        }
    }

    // Luma of the unpaired last column: factor 2 as a paired pixel, factors 4
    // and 8 rounded row means, then their rounded mean.
    uint32_t lumaAverageAlone(int64_t x) const {
        if constexpr (F == 2) {
            return lumaAverage(x);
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

template <int F, int Sampling, bool Rgb555, int Rot>
void resizeCCRotate(const uint8_t* pSrc, int32_t srcStep, int64_t ow, int64_t oh, uint16_t* pDst, ptrdiff_t pitch) {
    const RotatedRows<Rot> dst{pDst, pitch, ow, oh};
    const ptrdiff_t dj = dst.delta();
    constexpr int kRows = Sampling == 2 ? F : 1;
    for (int64_t i = 0; i < oh; ++i) {
        Footprint<kRows == 1 ? 1 : F> fp;
        for (int r = 0; r < kRows; ++r) fp.rows[r] = rowAt(pSrc, srcStep, F * i + r);
        uint16_t* out = dst.out(i);
        for (int64_t j = 0; j + 1 < ow; j += 2) {
            const int64_t x = F * j;  // first source pixel of the even output pixel
            uint32_t y0, y1, cb, cr;
            if constexpr (Sampling == 1) {
                y0 = fp.luma(0, x);
                y1 = fp.luma(0, x + F);
                cb = fp.template chroma<0>(0, x / 2);
                cr = fp.template chroma<2>(0, x / 2);
            } else {
                y0 = fp.lumaAverage(x);
                y1 = fp.lumaAverage(x + F);
                cb = fp.template chromaAverage<0>(x / 2);
                cr = fp.template chromaAverage<2>(x / 2);
            }
            out[dj * j] = toRgb16<Rgb555>(y0, cb, cr);
            out[dj * (j + 1)] = toRgb16<Rgb555>(y1, cb, cr);
        }
        if (ow & 1) {
            const int64_t j = ow - 1, x = F * j;
            if constexpr (Sampling == 1)
                out[dj * j] = toRgb16<Rgb555>(fp.luma(0, x), fp.template chroma<0>(0, x / 2),
                                              fp.template chroma<2>(0, x / 2));
            else
                out[dj * j] = toRgb16<Rgb555>(fp.lumaAverageAlone(x), fp.template chromaAverageAlone<0>(x / 2),
                                              fp.template chromaAverageAlone<2>(x / 2));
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
