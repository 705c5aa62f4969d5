// Plain scalar models of the AVS inter steps, for checking the optimised
// exports: the quarter-sample luma interpolation from its half-sample
// definitions and its position table (reference samples clamped into the
// frame), the weighted prediction formula, and the deblocking filters with
// the edge layout of each function (the per-position decision is H.264's). Everything is computed in
// 64-bit integers, straight from the formulas.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/h264_deblock_model.h"

namespace qevtest::avsmodel {

inline int64_t clip255(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline int64_t clampCoord(int64_t v, int64_t size) { return v < 0 ? 0 : (v >= size ? size - 1 : v); }

// ---------------------------------------------------------------- interpolation

// The reference frame, every coordinate clamped into it (the frame is at least 1 x 1).
struct Reference {
    const uint8_t* origin;  // sample (0, 0)
    ptrdiff_t step;         // bytes, may be negative
    int64_t width;
    int64_t height;
    int64_t operator()(int64_t x, int64_t y) const {
        return origin[static_cast<ptrdiff_t>(clampCoord(y, height)) * step + static_cast<ptrdiff_t>(clampCoord(x, width))];
    }
};

// The taps (-1, 5, 5, -1) over f(t - 1 .. t + 2).
template <typename F>
int64_t halfTaps(F f, int64_t t) {
    return -f(t - 1) + 5 * f(t) + 5 * f(t + 1) - f(t + 2);
}
// QL = (-1, -2, 96, 42, -7) over f(t - 2 .. t + 2); QR = (-7, 42, 96, -2, -1) over f(t - 1 .. t + 3).
template <typename F>
int64_t quarterLeft(F f, int64_t t) {
    return -f(t - 2) - 2 * f(t - 1) + 96 * f(t) + 42 * f(t + 1) - 7 * f(t + 2);
}
template <typename F>
int64_t quarterRight(F f, int64_t t) {
    return -7 * f(t - 1) + 42 * f(t) + 96 * f(t + 1) - 2 * f(t + 2) - f(t + 3);
}

// The exact sum of a position before its rounding and shift: output sample =
// clip((sum + (1 << (shift - 1))) >> shift). R is any callable R(x, y).
struct PositionSum {
    int64_t sum;
    int shift;
};

template <typename Plane>
PositionSum positionSum(const Plane& R, int64_t x, int64_t y, int dx, int dy) {
    auto H = [&](int64_t u, int64_t v) { return halfTaps([&](int64_t t) { return R(t, v); }, u); };
    auto V = [&](int64_t u, int64_t v) { return halfTaps([&](int64_t t) { return R(u, t); }, v); };
    auto J = [&](int64_t u, int64_t v) { return halfTaps([&](int64_t t) { return H(u, t); }, v); };
    auto row = [&](int64_t v) { return [&R, v](int64_t t) { return R(t, v); }; };
    auto column = [&](int64_t u) { return [&R, u](int64_t t) { return R(u, t); }; };
    auto hColumn = [&](int64_t u) { return [&H, u](int64_t t) { return H(u, t); }; };
    auto vRow = [&](int64_t v) { return [&V, v](int64_t t) { return V(t, v); }; };
    switch (4 * dy + dx) {
        case 0: return {R(x, y), 0};
        case 1: return {quarterLeft(row(y), x), 7};
        case 2: return {H(x, y), 3};
        case 3: return {quarterRight(row(y), x), 7};
        case 4: return {quarterLeft(column(x), y), 7};
        case 5: return {64 * R(x, y) + J(x, y), 7};
        case 6: return {quarterLeft(hColumn(x), y), 10};
        case 7: return {64 * R(x + 1, y) + J(x, y), 7};
        case 8: return {V(x, y), 3};
        case 9: return {quarterLeft(vRow(y), x), 10};
        case 10: return {J(x, y), 6};
        case 11: return {quarterRight(vRow(y), x), 10};
        case 12: return {quarterRight(column(x), y), 7};
        case 13: return {64 * R(x, y + 1) + J(x, y), 7};
        case 14: return {quarterRight(hColumn(x), y), 10};
        default: return {64 * R(x + 1, y + 1) + J(x, y), 7};
    }
}

template <typename Plane>
uint8_t lumaSample(const Plane& R, int64_t x, int64_t y, int dx, int dy) {
    const PositionSum s = positionSum(R, x, y, dx, dy);
    if (s.shift == 0) return static_cast<uint8_t>(s.sum);
    return static_cast<uint8_t>(clip255((s.sum + (int64_t{1} << (s.shift - 1))) >> s.shift));
}

// The predicted block of a record's fields into out (rows outStep apart):
// sample (i, j) at quarter-sample fraction (mvX & 3, mvY & 3) right of and below
// the full sample (blockX + (mvX >> 2) + i, blockY + (mvY >> 2) + j).
inline void lumaBlock(const Reference& R, int32_t blockX, int32_t blockY, int32_t mvX, int32_t mvY, int width,
                      int height, uint8_t* out, ptrdiff_t outStep) {
    const int64_t x0 = int64_t{blockX} + (mvX >> 2), y0 = int64_t{blockY} + (mvY >> 2);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) out[j * outStep + i] = lumaSample(R, x0 + i, y0 + j, mvX & 3, mvY & 3);
}

// ---------------------------------------------------------------- weighting

inline uint8_t weighted(int64_t s, int64_t scale, int64_t offset) {
    return static_cast<uint8_t>(clip255(((s * scale + 16) >> 5) + offset));
}

// ---------------------------------------------------------------- deblocking

// One position across an edge, and the decision on it: the same as H.264's.
using Line = deblock::Line<uint8_t>;
using deblock::absv;
using deblock::clip3;

// Decides and filters one position. Luma changes up to p1..q1, chroma only
// p0 and q0; p2 and q2 are read by luma and by the chroma strong filter only.
inline void filterPosition(const Line& l, bool luma, bool strong, int64_t alpha, int64_t beta, int64_t tc) {
    if (!deblock::filterSamplesFlag(l, alpha, beta)) return;
    const int64_t p1 = l.p(1), p0 = l.p(0), q0 = l.q(0), q1 = l.q(1);
    const bool needOuter = luma || strong;
    const int64_t p2 = needOuter ? l.p(2) : 0, q2 = needOuter ? l.q(2) : 0;
    const bool ap = absv(p2 - p0) < beta, aq = absv(q2 - q0) < beta;
    if (strong) {
        const bool small = absv(p0 - q0) < (alpha >> 2) + 2;
        if (ap && small) {
            l.setP(0, (p1 + 2 * p0 + q0 + 2) >> 2);
            if (luma) l.setP(1, (2 * p1 + p0 + q0 + 2) >> 2);
        } else {
            l.setP(0, (2 * p1 + p0 + q0 + 2) >> 2);
        }
        if (aq && small) {
            l.setQ(0, (q1 + 2 * q0 + p0 + 2) >> 2);
            if (luma) l.setQ(1, (2 * q1 + q0 + p0 + 2) >> 2);
        } else {
            l.setQ(0, (2 * q1 + q0 + p0 + 2) >> 2);
        }
        return;
    }
    const int64_t delta = clip3(-tc, tc, (3 * (q0 - p0) + (p1 - q1) + 4) >> 3);
    const int64_t np0 = clip255(p0 + delta), nq0 = clip255(q0 - delta);
    l.setP(0, np0);
    l.setQ(0, nq0);
    if (!luma) return;
    if (ap) l.setP(1, clip255(p1 + clip3(-tc, tc, (3 * (np0 - p1) + (p2 - nq0) + 4) >> 3)));
    if (aq) l.setQ(1, clip255(q1 - clip3(-tc, tc, (3 * (q1 - nq0) + (np0 - q2) + 4) >> 3)));
}

enum class Function { LumaHor, LumaVer, ChromaHor, ChromaVer };

// One of the four functions on the block at pSrcDst (rows `step` bytes apart).
inline void deblock(Function f, uint8_t* pSrcDst, ptrdiff_t step, const uint8_t* alpha, const uint8_t* beta,
                    const uint8_t* tc, const uint8_t* bs) {
    const bool luma = f == Function::LumaHor || f == Function::LumaVer;
    const bool hor = f == Function::LumaHor || f == Function::ChromaHor;
    const int edges = luma ? 2 : 1, perSegment = luma ? 8 : 4;
    for (int e = 0; e < edges; ++e) {
        // The strength indices of the edge's two segments.
        int s0, s1;
        if (f == Function::LumaHor) s0 = 2 * e, s1 = 2 * e + 1;
        else if (f == Function::LumaVer) s0 = e, s1 = e + 2;
        else if (f == Function::ChromaHor) s0 = 0, s1 = 1;
        else s0 = 0, s1 = 2;
        const bool strong = bs[s0] == 2 && bs[s1] == 2;
        for (int k = 0; k < 2 * perSegment; ++k) {
            const int strength = bs[k < perSegment ? s0 : s1];
            if (strength == 0) continue;
            // Position k along the edge; the edge lies 8 e samples in.
            uint8_t* q0 = hor ? pSrcDst + (8 * e) * step + k : pSrcDst + k * step + 8 * e;
            filterPosition({q0, hor ? step : 1}, luma, strong, alpha[e], beta[e], tc[e]);
        }
    }
}

}  // namespace qevtest::avsmodel
