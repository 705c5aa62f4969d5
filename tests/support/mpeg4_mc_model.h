// Scalar model of the MPEG-4 quarter-sample block prediction (8-tap filter
// with the mirror rule at the block's edges, rows first, 8-bit intermediates)
// and of the overlapped block motion compensation built on it and on the
// half-sample rule, written from the formulas.
#pragma once

#include <cstdint>
#include <vector>

#include "support/mc_model.h"

namespace qevtest::mpeg4mc {

using qevtest::mc::Ref;

inline int clip255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The sample of a line p(0..n) that the filter sees at k: mirrored at both ends.
inline int mirror(int n, int k) { return k < 0 ? -1 - k : (k > n ? 2 * n + 1 - k : k); }

// The half-sample value between p(i) and p(i+1) of a line of n + 1 samples.
inline int halfSample(const std::vector<int>& p, int i, int r) {
    const int n = static_cast<int>(p.size()) - 1;
    auto m = [&](int k) { return p[static_cast<size_t>(mirror(n, k))]; };
    const int sum = 20 * (m(i) + m(i + 1)) - 6 * (m(i - 1) + m(i + 2)) + 3 * (m(i - 2) + m(i + 3)) - (m(i - 3) + m(i + 4));
    return clip255((sum + 16 - r) >> 5);
}

// The n values of a line at quarter offset d (0..3).
inline std::vector<int> lineValues(const std::vector<int>& p, int d, int r) {
    const int n = static_cast<int>(p.size()) - 1;
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const size_t at = static_cast<size_t>(i);
        switch (d) {
            case 0: v[at] = p[at]; break;
            case 1: v[at] = (halfSample(p, i, r) + p[at] + 1 - r) >> 1; break;
            case 2: v[at] = halfSample(p, i, r); break;
            default: v[at] = (halfSample(p, i, r) + p[at + 1] + 1 - r) >> 1; break;
        }
    }
    return v;
}

// The w x h prediction (row-major) at position pos (dx = pos & 3, dy =
// (pos >> 2) & 3) with rounding bit r, reading only the area the position
// needs: rows first (rows 0..h-1, or 0..h when dy is not 0), then columns.
inline std::vector<int> predictQuarterPel(const Ref& s, int w, int h, int pos, int r) {
    const int dx = pos & 3, dy = (pos >> 2) & 3;
    const int rows = dy ? h + 1 : h;
    std::vector<std::vector<int>> t(static_cast<size_t>(rows));
    for (int y = 0; y < rows; ++y) {
        std::vector<int> line(static_cast<size_t>(dx ? w + 1 : w));
        for (int x = 0; x < static_cast<int>(line.size()); ++x) line[static_cast<size_t>(x)] = s(x, y);
        if (dx) t[static_cast<size_t>(y)] = lineValues(line, dx, r);
        else t[static_cast<size_t>(y)] = line;
    }
    std::vector<int> out(static_cast<size_t>(w * h));
    for (int x = 0; x < w; ++x) {
        std::vector<int> column(static_cast<size_t>(rows));
        for (int y = 0; y < rows; ++y) column[static_cast<size_t>(y)] = t[static_cast<size_t>(y)][static_cast<size_t>(x)];
        const std::vector<int> v = dy ? lineValues(column, dy, r) : column;
        for (int y = 0; y < h; ++y) out[static_cast<size_t>(y * w + x)] = v[static_cast<size_t>(y)];
    }
    return out;
}

// ---- Overlapped block motion compensation ----

// The 8x8 weights Wc, Wh, Wv, rows top to bottom.
inline const int kWeightC[8][8] = {{4, 5, 5, 5, 5, 5, 5, 4}, {5, 5, 5, 5, 5, 5, 5, 5}, {5, 5, 6, 6, 6, 6, 5, 5},
                                   {5, 5, 6, 6, 6, 6, 5, 5}, {5, 5, 6, 6, 6, 6, 5, 5}, {5, 5, 6, 6, 6, 6, 5, 5},
                                   {5, 5, 5, 5, 5, 5, 5, 5}, {4, 5, 5, 5, 5, 5, 5, 4}};
inline const int kWeightH[8][8] = {{2, 1, 1, 1, 1, 1, 1, 2}, {2, 2, 1, 1, 1, 1, 2, 2}, {2, 2, 1, 1, 1, 1, 2, 2},
                                   {2, 2, 1, 1, 1, 1, 2, 2}, {2, 2, 1, 1, 1, 1, 2, 2}, {2, 2, 1, 1, 1, 1, 2, 2},
                                   {2, 2, 1, 1, 1, 1, 2, 2}, {2, 1, 1, 1, 1, 1, 1, 2}};
inline const int kWeightV[8][8] = {{2, 2, 2, 2, 2, 2, 2, 2}, {1, 1, 2, 2, 2, 2, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1},
                                   {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1},
                                   {1, 1, 2, 2, 2, 2, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 2}};

// The blend of one sample of an n x n block (n 8 or 16).
inline int blend(int n, int x, int y, int pc, int ph, int pv) {
    const int s = n / 8, wx = x / s, wy = y / s;
    return (kWeightC[wy][wx] * pc + kWeightH[wy][wx] * ph + kWeightV[wy][wx] * pv + 4) >> 3;
}

struct Vector {
    int16_t x, y;
};

// The five vectors of a block: own, left, right, above, below.
struct Vectors {
    Vector cur, left, right, above, below;
    // The horizontal and vertical neighbour of sample (x, y) of an n x n block.
    const Vector& horizontal(int n, int x) const { return x < n / 2 ? left : right; }
    const Vector& vertical(int n, int y) const { return y < n / 2 ? above : below; }
};

// The half-sample prediction of block sample (x, y) with vector v: the
// reference moved by (v.x >> 1, v.y >> 1), position (v.x & 1) + 2 (v.y & 1).
inline int predictHalfPel(const Ref& s, int x, int y, Vector v, int r) {
    const Ref moved{s.origin + static_cast<ptrdiff_t>(v.y >> 1) * s.step + (v.x >> 1), s.step};
    return qevtest::mc::predict(moved, x, y, (v.x & 1) | ((v.y & 1) << 1), r);
}

// The n x n HP OBMC result, rounding bit r.
inline std::vector<int> obmcHalfPel(const Ref& s, int n, const Vectors& v, int r) {
    std::vector<int> out(static_cast<size_t>(n * n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            out[static_cast<size_t>(y * n + x)] =
                blend(n, x, y, predictHalfPel(s, x, y, v.cur, r), predictHalfPel(s, x, y, v.horizontal(n, x), r),
                      predictHalfPel(s, x, y, v.vertical(n, y), r));
    return out;
}

// The whole 8x8 quarter-sample prediction with vector v.
inline std::vector<int> wholeQuarterPel(const Ref& s, Vector v, int r) {
    const Ref moved{s.origin + static_cast<ptrdiff_t>(v.y >> 2) * s.step + (v.x >> 2), s.step};
    return predictQuarterPel(moved, 8, 8, (v.x & 3) + 4 * (v.y & 3), r);
}

// The 8x8 QP OBMC result: every neighbour's part taken from its whole-block prediction.
inline std::vector<int> obmcQuarterPel(const Ref& s, const Vectors& v, int r) {
    const std::vector<int> pc = wholeQuarterPel(s, v.cur, r);
    const std::vector<int> left = wholeQuarterPel(s, v.left, r), right = wholeQuarterPel(s, v.right, r);
    const std::vector<int> above = wholeQuarterPel(s, v.above, r), below = wholeQuarterPel(s, v.below, r);
    std::vector<int> out(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const size_t i = static_cast<size_t>(y * 8 + x);
            out[i] = blend(8, x, y, pc[i], (x < 4 ? left : right)[i], (y < 4 ? above : below)[i]);
        }
    return out;
}

}  // namespace qevtest::mpeg4mc
