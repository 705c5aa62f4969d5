// Scalar models of the H.264 luma sample interpolation (clause 8.4.2.2.1, for
// 8-bit samples and for 16-bit samples with the clip bound 2^bitDepth - 1) and
// of the reference sample clamping of clause 8.4.2.2: plain loops over the
// standard's formulas, for checking the optimised kernels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qevtest::h264model {

inline int clipTo(int64_t v, int64_t maxValue) { return static_cast<int>(v < 0 ? 0 : (v > maxValue ? maxValue : v)); }
inline int64_t clampCoord(int64_t v, int64_t size) { return v < 0 ? 0 : (v >= size ? size - 1 : v); }

// A reference plane read with every coordinate clamped into it, as clause 8.4.2.2
// gives for reference samples outside the picture. The plane is at least 1 x 1.
template <typename T>
struct ClampedPlane {
    const T* origin;     // sample (0, 0)
    ptrdiff_t step;      // in samples, may be negative
    int64_t width;
    int64_t height;
    int operator()(int64_t x, int64_t y) const {
        return origin[static_cast<ptrdiff_t>(clampCoord(y, height)) * step + static_cast<ptrdiff_t>(clampCoord(x, width))];
    }
};

// A plane read as it stands: every addressed sample must exist.
template <typename T>
struct DirectPlane {
    const T* origin;
    ptrdiff_t step;
    int operator()(int64_t x, int64_t y) const {
        return origin[static_cast<ptrdiff_t>(y) * step + static_cast<ptrdiff_t>(x)];
    }
};

// The six-tap filter (1, -5, 20, 20, -5, 1) over samples e0..e5.
inline int64_t tap6(int64_t e0, int64_t e1, int64_t e2, int64_t e3, int64_t e4, int64_t e5) {
    return e0 - 5 * e1 + 20 * e2 + 20 * e3 - 5 * e4 + e5;
}

// Luma prediction sample at quarter-sample fraction (dx, dy) to the right of and
// below the full sample G = P(x, y); P(u, v) returns the reference sample.
// Half samples are clipped to 0..maxValue (255, or 2^bitDepth - 1); quarter
// samples average two values as they are, full samples unclipped.
template <typename Plane>
int lumaSample(const Plane& P, int64_t x, int64_t y, int dx, int dy, int64_t maxValue = 255) {
    auto b1 = [&](int64_t u, int64_t v) {
        return tap6(P(u - 2, v), P(u - 1, v), P(u, v), P(u + 1, v), P(u + 2, v), P(u + 3, v));
    };
    auto h1 = [&](int64_t u, int64_t v) {
        return tap6(P(u, v - 2), P(u, v - 1), P(u, v), P(u, v + 1), P(u, v + 2), P(u, v + 3));
    };
    auto half = [maxValue](int64_t v) { return clipTo((v + 16) >> 5, maxValue); };
    auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
    // Each position reads only the samples its own formula names.
    auto G = [&] { return P(x, y); };
    auto H = [&] { return P(x + 1, y); };
    auto M = [&] { return P(x, y + 1); };
    auto b = [&] { return half(b1(x, y)); };
    auto s = [&] { return half(b1(x, y + 1)); };
    auto h = [&] { return half(h1(x, y)); };
    auto m = [&] { return half(h1(x + 1, y)); };
    auto j = [&] {
        const int64_t j1 = tap6(b1(x, y - 2), b1(x, y - 1), b1(x, y), b1(x, y + 1), b1(x, y + 2), b1(x, y + 3));
        return clipTo((j1 + 512) >> 10, maxValue);
    };
    switch (dy * 4 + dx) {
        case 0: return G();
        case 1: return avg(G(), b());      // a
        case 2: return b();                // b
        case 3: return avg(H(), b());      // c
        case 4: return avg(G(), h());      // d
        case 5: return avg(b(), h());      // e
        case 6: return avg(b(), j());      // f
        case 7: return avg(b(), m());      // g
        case 8: return h();                // h
        case 9: return avg(h(), j());      // i
        case 10: return j();               // j
        case 11: return avg(j(), m());     // k
        case 12: return avg(M(), h());     // n
        case 13: return avg(h(), s());     // p
        case 14: return avg(j(), s());     // q
        default: return avg(m(), s());     // r
    }
}

// The block prediction of a record: width x height samples at (blockX, blockY)
// moved by the quarter-sample vector (mvX, mvY), reference coordinates clamped.
template <typename Plane, typename T>
void lumaBlock(const Plane& P, int64_t blockX, int64_t blockY, int32_t mvX, int32_t mvY, int width, int height,
               T* dst, ptrdiff_t dstStep, int64_t maxValue = 255) {
    const int64_t x0 = blockX + (mvX >> 2), y0 = blockY + (mvY >> 2);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            dst[r * dstStep + c] = static_cast<T>(lumaSample(P, x0 + c, y0 + r, mvX & 3, mvY & 3, maxValue));
}

// The chroma prediction sample of clause 8.4.2.2.2 at eighth-sample fraction
// (dx, dy) from A = P(x, y), B = P(x + 1, y), C = P(x, y + 1), D = P(x + 1, y + 1);
// only the samples whose weight is not zero are read.
template <typename Plane>
int64_t chromaSample(const Plane& P, int64_t x, int64_t y, int dx, int dy) {
    const int64_t a = P(x, y);
    if (dx != 0 && dy != 0)
        return ((8 - dx) * (8 - dy) * a + dx * (8 - dy) * P(x + 1, y) + (8 - dx) * dy * P(x, y + 1) +
                dx * dy * P(x + 1, y + 1) + 32) >> 6;
    if (dx != 0) return ((8 - dx) * a + dx * P(x + 1, y) + 4) >> 3;
    if (dy != 0) return ((8 - dy) * a + dy * P(x, y + 1) + 4) >> 3;
    return a;
}

// The edge-replicated copy of an area: element (r, c) is frame element
// (clamp(areaY + r), clamp(areaX + c)); elemBytes bytes an element, the frame
// row step and the buffer row step in bytes.
inline void replicateArea(const uint8_t* frame, ptrdiff_t frameStepBytes, int64_t frameWidth, int64_t frameHeight,
                          int64_t areaX, int64_t areaY, int64_t areaWidth, int64_t areaHeight, int elemBytes,
                          uint8_t* dst, ptrdiff_t dstStepBytes) {
    for (int64_t r = 0; r < areaHeight; ++r)
        for (int64_t c = 0; c < areaWidth; ++c)
            for (int b = 0; b < elemBytes; ++b)
                dst[r * dstStepBytes + c * elemBytes + b] =
                    frame[clampCoord(areaY + r, frameHeight) * frameStepBytes + clampCoord(areaX + c, frameWidth) * elemBytes + b];
}

}  // namespace qevtest::h264model
