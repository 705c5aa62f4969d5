// Scalar model of the MPEG-4 post-processing filters, written from the
// formulas: the deblocking of one line of ten samples, the deringing
// thresholds of a macroblock and the deringing smoothing of an 8x8 block.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace qevtest::mpeg4post {

// x / 8 rounded to the nearest integer, halves away from zero.
inline int divRound8(int x) { return x >= 0 ? (x + 4) / 8 : -((-x + 4) / 8); }

struct DeblockTrace {
    bool dcMode = false;  // the mode chosen by eq_cnt and THR2
    bool changed = false;
};

// One line s[0..9] filtered; returns which mode was chosen and whether the
// line was changed by it.
inline DeblockTrace deblockLine(std::array<int, 10>& s, int qp, int thr1, int thr2) {
    int eqCnt = 0;
    for (int i = 0; i < 9; ++i) eqCnt += std::abs(s[i] - s[i + 1]) <= thr1 ? 1 : 0;
    DeblockTrace trace;
    const std::array<int, 10> v = s;
    if (eqCnt < thr2) {
        const int a30 = divRound8(2 * v[3] - 5 * v[4] + 5 * v[5] - 2 * v[6]);
        const int a31 = divRound8(2 * v[1] - 5 * v[2] + 5 * v[3] - 2 * v[4]);
        const int a32 = divRound8(2 * v[5] - 5 * v[6] + 5 * v[7] - 2 * v[8]);
        if (std::abs(a30) >= qp) return trace;
        const int least = std::min({std::abs(a30), std::abs(a31), std::abs(a32)});
        const int a30p = a30 > 0 ? least : (a30 < 0 ? -least : 0);
        if (a30p == a30) return trace;
        const int d0 = divRound8(5 * (a30p - a30));
        const int h = (v[4] - v[5]) / 2;  // truncates toward zero
        const int d = h >= 0 ? std::clamp(d0, 0, h) : std::clamp(d0, h, 0);
        s[4] = v[4] - d;
        s[5] = v[5] + d;
        trace.changed = d != 0;
        return trace;
    }
    trace.dcMode = true;
    const int hi = *std::max_element(v.begin() + 1, v.begin() + 9), lo = *std::min_element(v.begin() + 1, v.begin() + 9);
    if (hi - lo >= 2 * qp) return trace;
    const int P = std::abs(v[0] - v[1]) < qp ? v[0] : v[1];
    const int Q = std::abs(v[8] - v[9]) < qp ? v[9] : v[8];
    auto p = [&](int m) { return m <= 0 ? P : (m >= 9 ? Q : v[static_cast<size_t>(m)]); };
    for (int n = 1; n <= 8; ++n) {
        s[static_cast<size_t>(n)] = (p(n - 4) + p(n - 3) + 2 * p(n - 2) + 2 * p(n - 1) + 4 * p(n) + 2 * p(n + 1) +
                                     2 * p(n + 2) + p(n + 3) + p(n + 4) + 8) >> 4;
        trace.changed |= s[static_cast<size_t>(n)] != v[static_cast<size_t>(n)];
    }
    return trace;
}

// The six thresholds of a macroblock from the maximum and minimum of each
// block (0..3 luminance, 4 Cb, 5 Cr).
inline std::array<int32_t, 6> deringThresholds(const std::array<int, 6>& max, const std::array<int, 6>& min) {
    std::array<int32_t, 6> t{};
    for (size_t j = 0; j < 6; ++j) t[j] = (max[j] + min[j] + 1) >> 1;
    int maxRange = -1;
    size_t k = 0;
    for (size_t j = 0; j < 4; ++j)
        if (max[j] - min[j] > maxRange) {
            maxRange = max[j] - min[j];
            k = j;
        }
    const int32_t tk = t[k];
    for (size_t j = 0; j < 4; ++j) {
        if (maxRange < 16) t[j] = 0;
        else if (maxRange >= 64 && max[j] - min[j] < 32) t[j] = tk;
    }
    return t;
}

// One output of the smoothing: r(y, x) reads the source at rows and columns
// -1..8 of the block.
template <typename Sample>
int deringSample(Sample&& r, int x, int y, int qp, int threshold) {
    int below = 0, sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int v = r(y + dy, x + dx);
            below += v < threshold ? 1 : 0;
            sum += (dy == 0 ? 2 : 1) * (dx == 0 ? 2 : 1) * v;
        }
    const int c = r(y, x);
    if (below != 0 && below != 9) return c;
    const int m = qp >> 1;
    return std::clamp((sum + 8) >> 4, c - m, c + m);
}

}  // namespace qevtest::mpeg4post
