// Scalar models of the H.263 resampling functions, written from their
// formulas sample by sample: the 16-bit and 8-bit halving and doubling, the
// spatial-scalability interpolation and the reference picture resampling.
// Plain C++, shared by the tests, the benchmarks and the fuzz target. Steps
// are in elements (bytes for 8-bit planes, int16_t for the blocks).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qevtest::h263rs {

// ---------------------------------------------------------------- 16-bit blocks

// The four-sample sum and the +2 wrap in 16 bits, then the arithmetic shift.
inline void downsample16x16(const int16_t* src, ptrdiff_t srcStep, int16_t* dst, ptrdiff_t dstStep) {
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const int32_t sum = src[2 * i * srcStep + 2 * j] + src[2 * i * srcStep + 2 * j + 1] +
                                src[(2 * i + 1) * srcStep + 2 * j] + src[(2 * i + 1) * srcStep + 2 * j + 1] + 2;
            const int16_t wrapped = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(sum) & 0xFFFF));
            dst[i * dstStep + j] = static_cast<int16_t>(wrapped >> 2);
        }
}

// Neighbour a = (i - 1) >> 1 of doubled position i and the weights on a and a + 1.
inline int lowerNeighbour(int i) { return (i - 1) >> 1; }
inline int weightOnLower(int i) { return (i & 1) != 0 ? 3 : 1; }

// Corners copied, edges (w_a near + w_b far + 2) / 4 along the edge, inner
// samples (weighted sum + 8) / 16; C++ division truncates toward zero.
inline void upsample8x8(const int16_t* src, ptrdiff_t srcStep, int16_t* dst, ptrdiff_t dstStep) {
    auto s = [&](int r, int c) { return int32_t{src[r * srcStep + c]}; };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool edgeRow = y == 0 || y == 15, edgeCol = x == 0 || x == 15;
            const int ay = lowerNeighbour(y), ax = lowerNeighbour(x);
            const int wy = weightOnLower(y), wx = weightOnLower(x);
            int32_t v;
            if (edgeRow && edgeCol) {
                v = s(y == 0 ? 0 : 7, x == 0 ? 0 : 7);
            } else if (edgeRow) {
                const int r = y == 0 ? 0 : 7;
                v = (wx * s(r, ax) + (4 - wx) * s(r, ax + 1) + 2) / 4;
            } else if (edgeCol) {
                const int c = x == 0 ? 0 : 7;
                v = (wy * s(ay, c) + (4 - wy) * s(ay + 1, c) + 2) / 4;
            } else {
                const int32_t sum = wy * (wx * s(ay, ax) + (4 - wx) * s(ay, ax + 1)) +
                                    (4 - wy) * (wx * s(ay + 1, ax) + (4 - wx) * s(ay + 1, ax + 1));
                v = (sum + 8) / 16;
            }
            dst[y * dstStep + x] = static_cast<int16_t>(v);
        }
}

// ---------------------------------------------------------------- 8-bit planes

inline void downsample(const uint8_t* src, ptrdiff_t srcStep, int width, int height, uint8_t* dst, ptrdiff_t dstStep,
                       int rnd) {
    for (int i = 0; i < height / 2; ++i)
        for (int j = 0; j < width / 2; ++j) {
            const uint8_t* a = src + 2 * i * srcStep + 2 * j;
            dst[i * dstStep + j] = static_cast<uint8_t>((a[0] + a[1] + a[srcStep] + a[srcStep + 1] + 1 + rnd) >> 2);
        }
}

// The general rule: every output is (9, 3, 3, 1-weighted sum + 7 + rnd) >> 4
// over the two row and two column neighbours, a sample outside the plane being
// fill or, for a negative fill, the nearest plane sample.
inline void upsample(const uint8_t* src, ptrdiff_t srcStep, int width, int height, uint8_t* dst, ptrdiff_t dstStep,
                     int rnd, int fill) {
    auto s = [&](int r, int c) -> int32_t {
        if (r < 0 || r >= height || c < 0 || c >= width) {
            if (fill >= 0) return fill;
            r = r < 0 ? 0 : (r >= height ? height - 1 : r);
            c = c < 0 ? 0 : (c >= width ? width - 1 : c);
        }
        return src[r * srcStep + c];
    };
    for (int y = 0; y < 2 * height; ++y)
        for (int x = 0; x < 2 * width; ++x) {
            const int ay = lowerNeighbour(y), ax = lowerNeighbour(x);
            const int wy = weightOnLower(y), wx = weightOnLower(x);
            const int32_t sum = wy * (wx * s(ay, ax) + (4 - wx) * s(ay, ax + 1)) +
                                (4 - wy) * (wx * s(ay + 1, ax) + (4 - wx) * s(ay + 1, ax + 1));
            dst[y * dstStep + x] = static_cast<uint8_t>((sum + 7 + rnd) >> 4);
        }
}

// Spatial-scalability interpolation by type: 3 both directions, 2 vertical,
// anything else horizontal.
inline void spatialInterpolation(const uint8_t* src, ptrdiff_t srcStep, int width, int height, uint8_t* dst,
                                 ptrdiff_t dstStep, int type) {
    auto f = [](int32_t nearSample, int32_t farSample) { return static_cast<uint8_t>((3 * nearSample + farSample + 2) >> 2); };
    if (type == 3) {
        upsample(src, srcStep, width, height, dst, dstStep, 1, -1);
    } else if (type == 2) {
        for (int x = 0; x < width; ++x) {
            dst[x] = src[x];
            for (int r = 0; r + 1 < height; ++r) {
                const int32_t a = src[r * srcStep + x], b = src[(r + 1) * srcStep + x];
                dst[(2 * r + 1) * dstStep + x] = f(a, b);
                dst[(2 * r + 2) * dstStep + x] = f(b, a);
            }
            dst[(2 * height - 1) * dstStep + x] = src[(height - 1) * srcStep + x];
        }
    } else {
        for (int y = 0; y < height; ++y) {
            const uint8_t* s = src + y * srcStep;
            uint8_t* d = dst + y * dstStep;
            d[0] = s[0];
            d[1] = f(s[0], s[1]);
            for (int x = 1; x <= width - 2; ++x) {
                d[2 * x] = f(s[x], s[x - 1]);
                d[2 * x + 1] = f(s[x], s[x + 1]);
            }
            d[2 * width - 2] = f(s[width - 1], s[width - 2]);
            d[2 * width - 1] = s[width - 1];
        }
    }
}

// ---------------------------------------------------------------- reference picture resampling

// n // d: the nearest integer, halves away from zero, by truncating division.
inline int64_t roundDiv(int64_t n, int64_t d) {
    const int64_t sign = n > 0 ? 1 : (n < 0 ? -1 : 0);
    return (n + sign * (d / 2)) / d;
}

struct ResamplePlane {
    const uint8_t* src;
    ptrdiff_t srcStep;
    int width, height;  // of this plane
    uint8_t* dst;
    ptrdiff_t dstStep;
    int32_t fill;  // negative: edge repetition
};

// Luma (planes[0]) W x H to Wd x Hd, chroma (planes[1], planes[2]) at half
// those sizes; every position computed directly from its formula, in 64 bits.
inline void resample(const ResamplePlane planes[3], int wd, int hd, const int16_t d[8], int accuracy, int rnd) {
    const int64_t w = planes[0].width, h = planes[0].height;
    struct V {
        int64_t x, y;
    };
    const int64_t dw = 2 * (w - wd), dh = 2 * (h - hd);
    const V tl{16 * int64_t{d[0]}, 16 * int64_t{d[1]}};
    const V tr{16 * (d[0] + d[2] + dw), 16 * (int64_t{d[1]} + d[3])};
    const V bl{16 * (int64_t{d[0]} + d[4]), 16 * (d[1] + d[5] + dh)};
    const V br{16 * (d[0] + d[2] + d[4] + d[6] + dw), 16 * (d[1] + d[3] + d[5] + d[7] + dh)};
    int64_t wv = 1, hv = 1;
    int m = 0;
    while (wv < wd) {
        wv *= 2;
        ++m;
    }
    while (hv < hd) hv *= 2;
    auto virt = [&](int64_t V::*c, V& vtr, V& vbl, V& vbr) {
        vtr.*c = roundDiv(tl.*c * (wd - wv) + tr.*c * wv, wd);
        vbl.*c = roundDiv(tl.*c * (hd - hv) + bl.*c * hv, hd);
        vbr.*c = roundDiv((tl.*c * (wd - wv) + tr.*c * wv) * (hd - hv) + (bl.*c * (wd - wv) + br.*c * wv) * hv,
                          int64_t{wd} * hd);
    };
    V vtr{}, vbl{}, vbr{};
    virt(&V::x, vtr, vbl, vbr);
    virt(&V::y, vtr, vbl, vbr);
    const int a = accuracy == 0 ? 1 : 4;
    const int s = m + 6 - a;
    const int64_t one = int64_t{1} << a;

    auto value = [&](const ResamplePlane& p, int64_t px, int64_t py) {
        const int64_t x0 = px >> a, y0 = py >> a, fx = px & (one - 1), fy = py & (one - 1);
        auto at = [&](int64_t x, int64_t y) -> int64_t {
            if (x < 0 || x >= p.width || y < 0 || y >= p.height) {
                if (p.fill >= 0) return p.fill;
                x = x < 0 ? 0 : (x >= p.width ? p.width - 1 : x);
                y = y < 0 ? 0 : (y >= p.height ? p.height - 1 : y);
            }
            return p.src[y * p.srcStep + x];
        };
        const int64_t v = (one - fy) * ((one - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                          fy * ((one - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1)) + (one * one) / 2 - 1 + rnd;
        return static_cast<uint8_t>(v >> (2 * a));
    };
    // Row j of a plane: span 2Hv (luma) or Hv (chroma) down, 2Wv or Wv across.
    auto row = [&](const ResamplePlane& p, int64_t j, int64_t spanY, int64_t spanX, int count) {
        const V l{roundDiv(tl.x * (spanY - 2 * j - 1) + vbl.x * (2 * j + 1), spanY),
                  roundDiv(tl.y * (spanY - 2 * j - 1) + vbl.y * (2 * j + 1), spanY)};
        const V r{roundDiv(vtr.x * (spanY - 2 * j - 1) + vbr.x * (2 * j + 1), spanY),
                  roundDiv(vtr.y * (spanY - 2 * j - 1) + vbr.y * (2 * j + 1), spanY)};
        for (int64_t i = 0; i < count; ++i) {
            const int64_t x = 64 * wv * i + l.x * (spanX - 2 * i - 1) + r.x * (2 * i + 1);
            const int64_t y = 64 * wv * j + l.y * (spanX - 2 * i - 1) + r.y * (2 * i + 1);
            const int64_t half = int64_t{1} << (s - 1);
            p.dst[j * p.dstStep + i] = value(p, (x + half) >> s, (y + half) >> s);
        }
    };
    for (int64_t j = 0; j < hd; ++j) {
        row(planes[0], j, 2 * hv, 2 * wv, wd);
        if (j < hd / 2) {
            row(planes[1], j, hv, wv, wd / 2);
            row(planes[2], j, hv, wv, wd / 2);
        }
    }
}

// The fill values a fill mode selects (all negative for edge repetition).
inline void fillValues(int mode, const int32_t* colour, int32_t out[3]) {
    out[0] = out[1] = out[2] = -1;
    if (mode == 0 && colour[0] >= 0) {
        out[0] = colour[0];
        out[1] = colour[1];
        out[2] = colour[2];
    } else if (mode == 1) {
        out[0] = 16;
        out[1] = out[2] = 128;
    } else if (mode == 2) {
        out[0] = out[1] = out[2] = 128;
    }
}

}  // namespace qevtest::h263rs
