// Scalar models of the H.261 loop filter, the H.263 deblocking and
// block-boundary filters and the H.263 PB-frame backward prediction, written
// from their formulas sample by sample. Plain C++, shared by the tests and the
// benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qevtest::h26x {

inline int32_t clip255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline int32_t sign(int32_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
inline int32_t absOf(int32_t v) { return v < 0 ? -v : v; }
inline int32_t maxOf(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t minOf(int32_t a, int32_t b) { return a < b ? a : b; }

// ---------------------------------------------------------------- H.261 loop filter

// Horizontal (1, 2, 1) on columns 1..6 (4 s at columns 0 and 7), then vertical
// on rows 1..6 with (sum + 8) >> 4, the edge rows (h + 2) >> 2; corners copied.
inline void loopFilter8x8(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep) {
    int32_t s[8][8], h[8][8];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) s[y][x] = src[y * srcStep + x];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) h[y][x] = (x == 0 || x == 7) ? 4 * s[y][x] : s[y][x - 1] + 2 * s[y][x] + s[y][x + 1];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int32_t d;
            if (y == 0 || y == 7)
                d = (h[y][x] + 2) >> 2;
            else
                d = (h[y - 1][x] + 2 * h[y][x] + h[y + 1][x] + 8) >> 4;
            if ((y == 0 || y == 7) && (x == 0 || x == 7)) d = s[y][x];
            dst[y * dstStep + x] = static_cast<uint8_t>(d);
        }
}

// ---------------------------------------------------------------- H.263 edges

inline constexpr int32_t kStrength[32] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 7,
                                          7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12};

// One line a, b, c, d (a two before the edge, d one after the first past it);
// strength < 0: no strength limit. C++ division truncates towards zero.
inline void deblockLine(uint8_t& a, uint8_t& b, uint8_t& c, uint8_t& d, int32_t strength) {
    const int32_t A = a, B = b, C = c, D = d;
    const int32_t delta = (A - 4 * B + 4 * C - D) / 8;
    int32_t d1 = delta;
    if (strength >= 0) d1 = sign(delta) * maxOf(0, absOf(delta) - maxOf(0, 2 * (absOf(delta) - strength)));
    const int32_t lim = absOf(d1) >> 1;
    const int32_t d2 = minOf(maxOf((A - D) / 4, -lim), lim);
    a = static_cast<uint8_t>(clip255(A - d2));
    b = static_cast<uint8_t>(clip255(B + d1));
    c = static_cast<uint8_t>(clip255(C - d1));
    d = static_cast<uint8_t>(clip255(D + d2));
}

inline void blockBoundaryLine(uint8_t& b, uint8_t& c) {
    const int32_t B = b, C = c;
    b = static_cast<uint8_t>((3 * B + C + 2) >> 2);
    c = static_cast<uint8_t>((B + 3 * C + 2) >> 2);
}

// An edge of `lines` lines at p: horizontal (lines along the row, a..d the rows
// -2..1) or vertical (a..d the columns -2..1 of each row).
inline void deblockEdge(uint8_t* p, ptrdiff_t step, bool vertical, int lines, int32_t strength) {
    for (int i = 0; i < lines; ++i) {
        uint8_t* q = vertical ? p + i * step : p + i;
        const ptrdiff_t across = vertical ? 1 : step;
        deblockLine(q[-2 * across], q[-across], q[0], q[across], strength);
    }
}

inline void blockBoundaryEdge(uint8_t* p, ptrdiff_t step, bool vertical) {
    for (int i = 0; i < 16; ++i) {
        uint8_t* q = vertical ? p + i * step : p + i;
        const ptrdiff_t across = vertical ? 1 : step;
        blockBoundaryLine(q[-across], q[0]);
    }
}

// ---------------------------------------------------------------- PB prediction

inline uint8_t backwardPrediction(const uint8_t* s, ptrdiff_t step, int acc) {
    switch (acc) {
        case 0: return s[0];
        case 1: return static_cast<uint8_t>((s[0] + s[1] + 1) >> 1);
        case 2: return static_cast<uint8_t>((s[0] + s[step] + 1) >> 1);
        default: return static_cast<uint8_t>((s[0] + s[1] + s[step] + s[step + 1] + 2) >> 2);
    }
}

inline void addBackPredPB(const uint8_t* src, ptrdiff_t srcStep, int width, int height, uint8_t* dst, ptrdiff_t dstStep,
                          int acc) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t& p = dst[y * dstStep + x];
            p = static_cast<uint8_t>((backwardPrediction(src + y * srcStep + x, srcStep, acc) + p) >> 1);
        }
}

}  // namespace qevtest::h26x
