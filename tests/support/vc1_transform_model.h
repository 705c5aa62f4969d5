// Plain scalar models of the VC-1 transforms, quantizers and Hadamard sums,
// written from their formulas in 64-bit arithmetic with every narrowing made
// explicit, for tests and benchmarks to check the optimised exports against.
// Blocks are W x H values, row-major with W values a row (element W * r + c).
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>

namespace qevtest::vc1 {

using Block = std::array<int16_t, 64>;

inline int16_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }
inline int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
inline int16_t sat16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }
inline int sign(int64_t v) { return (v > 0) - (v < 0); }

// The SMPTE 421M matrices, basis functions as rows.
inline constexpr int kT8[8][8] = {{12, 12, 12, 12, 12, 12, 12, 12},     {16, 15, 9, 4, -4, -9, -15, -16},
                                  {16, 6, -6, -16, -16, -6, 6, 16},     {15, -4, -16, -9, 9, 16, 4, -15},
                                  {12, -12, -12, 12, 12, -12, -12, 12}, {9, -16, 4, 15, -15, -4, 16, -9},
                                  {6, -16, 16, -6, -6, 16, -16, 6},     {4, -9, 15, -16, 16, -15, 9, -4}};
inline constexpr int kT4[4][4] = {{17, 17, 17, 17}, {22, 10, -10, -22}, {17, -17, -17, 17}, {10, -22, 22, -10}};

inline int basis(int n, int k, int j) { return n == 8 ? kT8[k][j] : kT4[k][j]; }

// ---- Inverse transform ----

// The full transform: rows (sum + 4) >> 3, columns (sum + 64 + c) >> 7, both
// saturated; in the columns, rows 0 and H/2 enter as T[0][0] * wrap16(E0 +- E[H/2]).
inline Block inverseFull(int w, int h, const Block& d) {
    Block e{}, r{};
    for (int y = 0; y < h; ++y)
        for (int j = 0; j < w; ++j) {
            int64_t s = 4;
            for (int k = 0; k < w; ++k) s += int64_t{basis(w, k, j)} * d[w * y + k];
            e[w * y + j] = sat16(s >> 3);
        }
    const int half = h / 2;
    for (int j = 0; j < w; ++j)
        for (int i = 0; i < h; ++i) {
            const int sgn = basis(h, half, i) / basis(h, 0, i);
            int64_t s = 64 + (h == 8 && i >= 4 ? 1 : 0);
            s += int64_t{basis(h, 0, 0)} * wrap16(int64_t{e[j]} + sgn * e[w * half + j]);
            for (int k = 1; k < h; ++k)
                if (k != half) s += int64_t{basis(h, k, i)} * e[w * k + j];
            r[w * i + j] = sat16(s >> 7);
        }
    return r;
}

// The DC-only path: t = (r D + 4) >> 3 unsaturated, then (c t + 64) >> 7 everywhere.
inline Block inverseDcOnly(int w, int h, int16_t dc) {
    const int64_t t = (int64_t{basis(w, 0, 0)} * dc + 4) >> 3;
    const int64_t v = (basis(h, 0, 0) * t + 64) >> 7;
    Block r{};
    for (int i = 0; i < w * h; ++i) r[i] = static_cast<int16_t>(v);
    return r;
}

// The corner (columns, rows) that the path for region (rw, rh) reads; {1, 1} is the DC-only path.
struct Corner {
    int w, h;
};
inline Corner inverseCorner(int w, int h, int rw, int rh) {
    if (rw <= 1 && rh <= 1) return {1, 1};
    if (w == h && rw <= 2 && rh <= 2) return {2, 2};
    if ((w == 8 || h == 8) && rw <= 4 && rh <= 4) return {4, 4};
    return {w, h};
}

// What the export gives for region (rw, rh): the DC-only path, or the full
// transform of the block with everything outside the read corner zeroed.
inline Block inverseWithRegion(int w, int h, const Block& d, int rw, int rh) {
    const Corner c = inverseCorner(w, h, rw, rh);
    if (c.w == 1) return inverseDcOnly(w, h, d[0]);
    Block z{};
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) z[w * y + x] = d[w * y + x];
    return inverseFull(w, h, z);
}

// ---- Forward transform ----

// round(2^e T[k][j] / |T[k]|^2) with e = 20 (4-point) or 21 (8-point).
inline int forwardBasis(int n, int k, int j) {
    int64_t norm = 0;
    for (int i = 0; i < n; ++i) norm += basis(n, k, i) * basis(n, k, i);
    const int64_t num = (int64_t{1} << (n == 4 ? 20 : 21)) * basis(n, k, j);
    const int64_t mag = (std::llabs(num) * 2 + norm) / (2 * norm);
    return static_cast<int>(num < 0 ? -mag : mag);
}

// Rows: sat16(wrap32(sum + a) >> s); columns: sat16(wrap32(sum + b) >> t).
inline Block forward(int w, int h, const Block& x) {
    const int64_t a = w == 4 ? 1024 : 2048, b = h == 4 ? (1 << 18) : (1 << 19);
    const int s = w == 4 ? 11 : 12, t = h == 4 ? 19 : 20;
    Block y{}, z{};
    for (int r = 0; r < h; ++r)
        for (int k = 0; k < w; ++k) {
            int64_t sum = a;
            for (int j = 0; j < w; ++j) sum += int64_t{forwardBasis(w, k, j)} * x[w * r + j];
            y[w * r + k] = sat16(wrap32(sum) >> s);
        }
    for (int c = 0; c < w; ++c)
        for (int k = 0; k < h; ++k) {
            int64_t sum = b;
            for (int r = 0; r < h; ++r) sum += int64_t{forwardBasis(h, k, r)} * y[w * r + c];
            z[w * k + c] = sat16(wrap32(sum) >> t);
        }
    return z;
}

// ---- Quantization ----

// v / QP truncated toward zero, the non-uniform quantizer first moving x
// toward zero by QP >> 1, and for QP 19, 21, 27, 41 and 55 one step nearer
// zero where their floored reciprocals fall short: at every non-zero multiple
// of QP, and with QP 55 at +-(55 n + 1) for n >= 341.
inline int16_t quantLevel(int16_t x, int qp, bool nonuniform) {
    const int v = nonuniform ? x - sign(x) * (qp >> 1) : x;
    int level = v / qp;
    const bool floored = qp == 19 || qp == 21 || qp == 27 || qp == 41 || qp == 55;
    const int mag = std::abs(v);
    if (floored && v != 0 && (mag % qp == 0 || (qp == 55 && mag % 55 == 1 && mag / 55 >= 341))) level -= sign(v);
    return static_cast<int16_t>(level);
}

// ---- Inverse quantization ----

// level * q (+ sign(level) * (q >> 1)) in 16 bits, q cut to its low 16 bits.
inline int16_t dequantValue(int16_t level, int32_t q, bool nonuniform) {
    const int64_t step = wrap16(q);
    const int64_t half = step >> 1;
    return wrap16(level * step + (nonuniform ? sign(level) * half : 0));
}

// 1 + the last column and row holding a non-zero value of a w x h block
// (values[w * r + c]); an intra block's row 0 always counts.
inline std::array<int, 2> extent(int w, int h, const Block& values, bool intra) {
    int width = 0, height = intra ? 1 : 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            if (values[w * r + c] != 0) {
                if (c + 1 > width) width = c + 1;
                if (r + 1 > height) height = r + 1;
            }
    return {width, height};
}

// ---- Hadamard sums ----

struct HadamardResult {
    Block out;
    int32_t sum;
};

// Saturating butterflies (p, q) -> (p + q, p - q) at distances 1, 2, 4 along
// the rows, then along the columns; each column's magnitudes (32767 for
// -32768) added as ((m0 + m1) + (m2 + m3)) + ((m4 + m5) + (m6 + m7)) with
// saturation at 32767, the column totals exactly.
inline HadamardResult hadamard(const std::array<int32_t, 64>& x) {
    int64_t v[8][8];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) v[r][c] = x[8 * r + c];
    auto butterflies = [](int64_t* p, int stride) {
        for (int d = 1; d < 8; d <<= 1)
            for (int i = 0; i < 8; ++i)
                if (!(i & d)) {
                    const int64_t a = p[stride * i], b = p[stride * (i + d)];
                    p[stride * i] = sat16(a + b);
                    p[stride * (i + d)] = sat16(a - b);
                }
    };
    for (int r = 0; r < 8; ++r) butterflies(&v[r][0], 1);
    for (int c = 0; c < 8; ++c) butterflies(&v[0][c], 8);
    HadamardResult res{};
    auto add = [](int64_t a, int64_t b) { return a + b > 32767 ? 32767 : a + b; };
    for (int c = 0; c < 8; ++c) {
        int64_t m[8];
        for (int a = 0; a < 8; ++a) m[a] = v[a][c] == -32768 ? 32767 : std::llabs(v[a][c]);
        res.sum += static_cast<int32_t>(
            add(add(add(m[0], m[1]), add(m[2], m[3])), add(add(m[4], m[5]), add(m[6], m[7]))));
    }
    for (int a = 0; a < 8; ++a)
        for (int c = 0; c < 8; ++c) res.out[8 * a + c] = static_cast<int16_t>(v[a][c]);
    return res;
}

// The exact transform: sum over r, c of H8[a][r] H8[b][c] x[r][c], H8[i][j] = (-1)^popcount(i & j).
inline std::array<int64_t, 64> hadamardExact(const std::array<int32_t, 64>& x) {
    std::array<int64_t, 64> out{};
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b)
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c) {
                    const int s = __builtin_popcount(a & r) + __builtin_popcount(b & c);
                    out[8 * a + b] += (s & 1 ? -1 : 1) * int64_t{x[8 * r + c]};
                }
    return out;
}

}  // namespace qevtest::vc1
