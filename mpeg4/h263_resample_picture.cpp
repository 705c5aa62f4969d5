// H.263 reference picture resampling: every sample of a destination 4:2:0
// picture maps through four corner vectors to a position in the source
// picture, at half- or sixteenth-sample accuracy, and takes the bilinear
// value there; samples outside the source are a fill value or repeat the
// nearest edge sample.
//
// The corners are extrapolated to a virtual frame whose sizes are powers of
// two, so only the three virtual corners need a true division and every row
// and sample position is a shift. Corners, row vectors and the position
// accumulators are 64-bit: with sizes up to 65536 and 16-bit vectors the
// virtual-corner products stay below 2^57 and the accumulators below 2^45,
// where 32 bits overflow already at 704x576 to 352x288.
#include <algorithm>
#include <cstdint>

#include "frame/common.h"
#include "qevvc/h263_resample.h"

namespace qev {
namespace {

constexpr int32_t kMaxDimension = 65536;

struct Vec64 {
    int64_t x, y;
};

// n // d: the nearest integer, halves away from zero (d > 0).
inline int64_t divRound(int64_t n, int64_t d) { return (n + (n < 0 ? -(d / 2) : d / 2)) / d; }

// n // 2^k for k >= 1, the same rounding by an arithmetic shift.
inline int64_t shiftRound(int64_t n, int32_t k) { return (n + (int64_t{1} << (k - 1)) - (n < 0 ? 1 : 0)) >> k; }

inline int32_t log2Ceil(int32_t v) {
    int32_t m = 0;
    while ((int64_t{1} << m) < v) ++m;
    return m;
}

struct SourcePlane {
    const uint8_t* base;
    int32_t step;
    int32_t width, height;
    int32_t fill;  // 0..255, or negative for edge repetition
};

// The geometry of one call: the corner TL, the virtual corners, the frame
// exponents and the position shift.
struct Mapping {
    Vec64 tl, vtr, vbl, vbr;
    int32_t m, n;  // Wv = 2^m, Hv = 2^n
    int32_t a;     // fraction bits: 1 or 4
    int32_t s;     // m + 6 - a
};

Mapping makeMapping(const int16_t* d, int32_t w, int32_t h, int32_t wd, int32_t hd, int32_t accuracy) {
    const int64_t dw = 2 * (int64_t{w} - wd), dh = 2 * (int64_t{h} - hd);
    const Vec64 tl{16 * int64_t{d[0]}, 16 * int64_t{d[1]}};
    const Vec64 tr{16 * (int64_t{d[0]} + d[2] + dw), 16 * (int64_t{d[1]} + d[3])};
    const Vec64 bl{16 * (int64_t{d[0]} + d[4]), 16 * (int64_t{d[1]} + d[5] + dh)};
    const Vec64 br{16 * (int64_t{d[0]} + d[2] + d[4] + d[6] + dw), 16 * (int64_t{d[1]} + d[3] + d[5] + d[7] + dh)};
    Mapping g;
    g.m = log2Ceil(wd);
    g.n = log2Ceil(hd);
    const int64_t wv = int64_t{1} << g.m, hv = int64_t{1} << g.n;
    auto corners = [&](int64_t Vec64::*c) {
        const int64_t top = tl.*c * (wd - wv) + tr.*c * wv;
        const int64_t bottom = bl.*c * (wd - wv) + br.*c * wv;
        g.tl.*c = tl.*c;
        g.vtr.*c = divRound(top, wd);
        g.vbl.*c = divRound(tl.*c * (hd - hv) + bl.*c * hv, hd);
        g.vbr.*c = divRound(top * (hd - hv) + bottom * hv, int64_t{wd} * hd);
    };
    corners(&Vec64::x);
    corners(&Vec64::y);
    g.a = accuracy == 0 ? 1 : 4;
    g.s = g.m + 6 - g.a;
    return g;
}

// Sample (x, y) of the plane, the fill value or the nearest sample outside.
template <bool Fill>
inline int32_t fetch(const SourcePlane& p, int64_t x, int64_t y) {
    if constexpr (Fill) {
        if (x < 0 || x >= p.width || y < 0 || y >= p.height) return p.fill;
    } else {
        x = clampTo<int64_t>(x, 0, p.width - 1);
        y = clampTo<int64_t>(y, 0, p.height - 1);
    }
    return rowAt(p.base, p.step, y)[x];
}

// One destination row of `count` samples between the row vectors L and R.
// span is 2 Wv for luma and Wv for chroma (whose displacement is halved),
// yBase is 64 Wv j. The positions X, Y are in units of 1 / (64 Wv) sample and
// accumulate along the row, the rounding term 2^(s - 1) included.
template <bool Fill, int32_t A>
void resampleRow(const SourcePlane& p, const Mapping& g, Vec64 l, Vec64 r, int64_t span, int64_t yBase, int32_t rnd,
                 uint8_t* d, int32_t count) {
    constexpr int32_t kOne = 1 << A, kMask = kOne - 1;
    const int32_t s = g.s;
    const int64_t half = int64_t{1} << (s - 1);
    int64_t x = l.x * (span - 1) + r.x + half;
    int64_t y = yBase + l.y * (span - 1) + r.y + half;
    const int64_t dx = (int64_t{64} << g.m) + 2 * (r.x - l.x);
    const int64_t dy = 2 * (r.y - l.y);
    const int32_t bias = (1 << (2 * A - 1)) - 1 + rnd;
    const uint64_t innerW = static_cast<uint64_t>(p.width) - 1, innerH = static_cast<uint64_t>(p.height) - 1;
    for (int32_t i = 0; i < count; ++i, x += dx, y += dy) {
        const int64_t px = x >> s, py = y >> s;
        const int64_t x0 = px >> A, y0 = py >> A;
        const int32_t fx = static_cast<int32_t>(px & kMask), fy = static_cast<int32_t>(py & kMask);
        int32_t p00, p10, p01, p11;
        // All four neighbours inside: read them directly.
        if (static_cast<uint64_t>(x0) < innerW && static_cast<uint64_t>(y0) < innerH) {
            const uint8_t* q = rowAt(p.base, p.step, y0) + x0;
            const uint8_t* q1 = q + p.step;
            p00 = q[0];
            p10 = q[1];
            p01 = q1[0];
            p11 = q1[1];
        } else {
            p00 = fetch<Fill>(p, x0, y0);
            p10 = fetch<Fill>(p, x0 + 1, y0);
            p01 = fetch<Fill>(p, x0, y0 + 1);
            p11 = fetch<Fill>(p, x0 + 1, y0 + 1);
        }
        const int32_t top = (kOne - fx) * p00 + fx * p10;
        const int32_t bottom = (kOne - fx) * p01 + fx * p11;
        d[i] = static_cast<uint8_t>(((kOne - fy) * top + fy * bottom + bias) >> (2 * A));
    }
}

struct DestPlane {
    uint8_t* base;
    int32_t step;
};

// Luma rows 0 .. Hd - 1; chroma row j of both planes follows luma row j while
// j < Hd / 2, from the same corners and shifts.
template <bool Fill, int32_t A>
void resamplePicture(const SourcePlane (&src)[3], const DestPlane (&dst)[3], int32_t wd, int32_t hd, const Mapping& g,
                     int32_t rnd) {
    const int64_t wv = int64_t{1} << g.m, hv = int64_t{1} << g.n;
    auto rowVectors = [&](int64_t weightTop, int64_t weightBottom, int32_t k, Vec64& l, Vec64& r) {
        l = {shiftRound(g.tl.x * weightTop + g.vbl.x * weightBottom, k),
             shiftRound(g.tl.y * weightTop + g.vbl.y * weightBottom, k)};
        r = {shiftRound(g.vtr.x * weightTop + g.vbr.x * weightBottom, k),
             shiftRound(g.vtr.y * weightTop + g.vbr.y * weightBottom, k)};
    };
    for (int64_t j = 0; j < hd; ++j) {
        Vec64 l, r;
        rowVectors(2 * hv - 2 * j - 1, 2 * j + 1, g.n + 1, l, r);
        resampleRow<Fill, A>(src[0], g, l, r, 2 * wv, (64 * wv) * j, rnd, rowAt(dst[0].base, dst[0].step, j), wd);
        if (j < hd / 2) {
            rowVectors(hv - 2 * j - 1, 2 * j + 1, g.n, l, r);
            for (int c = 1; c < 3; ++c)
                resampleRow<Fill, A>(src[c], g, l, r, wv, (64 * wv) * j, rnd, rowAt(dst[c].base, dst[c].step, j),
                                     wd / 2);
        }
    }
}

// Computes all three destination planes; fillY negative selects edge
// repetition for every plane.
void ownResample_H263_8u_P3R(const uint8_t* pSrcY, int32_t srcYStep, RoiSize srcYRoiSize, const uint8_t* pSrcCb,
                             int32_t srcCbStep, const uint8_t* pSrcCr, int32_t srcCrStep, uint8_t* pDstY,
                             int32_t dstYStep, RoiSize dstYRoiSize, uint8_t* pDstCb, int32_t dstCbStep, uint8_t* pDstCr,
                             int32_t dstCrStep, const int16_t* pWarpParams, int32_t accuracy, int32_t rnd,
                             int32_t fillY, int32_t fillCb, int32_t fillCr) {
    const int32_t w = srcYRoiSize.width, h = srcYRoiSize.height;
    const SourcePlane src[3] = {{pSrcY, srcYStep, w, h, fillY},
                                {pSrcCb, srcCbStep, w / 2, h / 2, fillCb},
                                {pSrcCr, srcCrStep, w / 2, h / 2, fillCr}};
    const DestPlane dst[3] = {{pDstY, dstYStep}, {pDstCb, dstCbStep}, {pDstCr, dstCrStep}};
    const int32_t wd = dstYRoiSize.width, hd = dstYRoiSize.height;
    const Mapping g = makeMapping(pWarpParams, w, h, wd, hd, accuracy);
    const bool fill = fillY >= 0;
    if (fill && g.a == 1) resamplePicture<true, 1>(src, dst, wd, hd, g, rnd);
    else if (fill) resamplePicture<true, 4>(src, dst, wd, hd, g, rnd);
    else if (g.a == 1) resamplePicture<false, 1>(src, dst, wd, hd, g, rnd);
    else resamplePicture<false, 4>(src, dst, wd, hd, g, rnd);
}

inline bool validDimension(int32_t v) { return v >= 4 && v <= kMaxDimension && (v & 1) == 0; }
inline bool validSample(int32_t v) { return v >= 0 && v <= 255; }

}  // namespace

namespace impl {

StatusCode qeviResample_H263_8u_P3R(const uint8_t* pSrcY, int32_t srcYStep, RoiSize srcYRoiSize, const uint8_t* pSrcCb,
                                    int32_t srcCbStep, const uint8_t* pSrcCr, int32_t srcCrStep, uint8_t* pDstY,
                                    int32_t dstYStep, RoiSize dstYRoiSize, uint8_t* pDstCb, int32_t dstCbStep,
                                    uint8_t* pDstCr, int32_t dstCrStep, const int16_t* pWarpParams, int32_t accuracy,
                                    int32_t rnd, int32_t fillMode, const int32_t* pFillColor) {
    if (pSrcY == nullptr || pSrcCb == nullptr || pSrcCr == nullptr || pDstY == nullptr || pDstCb == nullptr ||
        pDstCr == nullptr || pWarpParams == nullptr)
        return QEV_ERR_NULL_PTR;
    if (fillMode == 0 && pFillColor == nullptr) return QEV_ERR_NULL_PTR;
    if (!validDimension(srcYRoiSize.width) || !validDimension(srcYRoiSize.height) ||
        !validDimension(dstYRoiSize.width) || !validDimension(dstYRoiSize.height))
        return QEV_ERR_SIZE;
    if (rnd != 0 && rnd != 1) return QEV_ERR_BAD_ARG;
    int32_t fill[3] = {-1, -1, -1};
    if (fillMode == 0) {
        // A negative Y selects edge repetition and leaves Cb, Cr unread. A value
        // outside 0..255 would take the stored results out of the byte.
        if (pFillColor[0] >= 0) {
            fill[0] = pFillColor[0];
            fill[1] = pFillColor[1];
            fill[2] = pFillColor[2];
            if (!validSample(fill[0]) || !validSample(fill[1]) || !validSample(fill[2])) return QEV_ERR_BAD_ARG;
        }
    } else if (fillMode == 1) {
        fill[0] = 16;
        fill[1] = fill[2] = 128;
    } else if (fillMode == 2) {
        fill[0] = fill[1] = fill[2] = 128;
    }
    ownResample_H263_8u_P3R(pSrcY, srcYStep, srcYRoiSize, pSrcCb, srcCbStep, pSrcCr, srcCrStep, pDstY, dstYStep,
                            dstYRoiSize, pDstCb, dstCbStep, pDstCr, dstCrStep, pWarpParams, accuracy, rnd, fill[0],
                            fill[1], fill[2]);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
