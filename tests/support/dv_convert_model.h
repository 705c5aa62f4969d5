// Plain scalar models of the DV 2-4-8 transforms and of the conversions of
// decoded DV macroblocks to packed 4:2:2 pictures, written from the formulas:
// the transform constants are computed from their definitions, every wrap and
// saturation is spelled out in 64-bit arithmetic, and the pictures are built
// pixel pair by pixel pair from the luminance area of each layout. Plain C++
// (no test framework), shared by the tests and the benchmarks.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qevtest::dvconv {

// ---------------------------------------------------------------- arithmetic

// The low 16 bits as a signed value; the low 32 bits as a signed value.
inline int64_t w16(int64_t x) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(x))); }
inline int64_t w32(int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x))); }
inline int64_t sat16(int64_t x) { return x < -32768 ? -32768 : (x > 32767 ? 32767 : x); }
// A 16-bit saturating addition, and the high half of a 16 x 16 product.
inline int64_t S(int64_t a, int64_t b) { return sat16(a + b); }
inline int64_t mulhi(int64_t x, int64_t c) { return (x * c) >> 16; }  // arithmetic shift: floors

// ---------------------------------------------------------------- 2-4-8 transforms

inline double lambda(int k) { return k == 0 ? 1.0 / std::sqrt(2.0) : 1.0; }
constexpr double kPi = 3.14159265358979323846;

// The forward horizontal constants: nearest integer to 2^16 lambda(h)
// cos((2k+1) h pi/16) / (4 sqrt 2) (even rows) or 2^16 cos(pi/8) lambda(h)
// cos(...) / 4 (odd rows).
inline int64_t frwK(bool oddRow, int h, int k) {
    const double c = lambda(h) * std::cos((2 * k + 1) * h * kPi / 16);
    const double v = oddRow ? 65536.0 * std::cos(kPi / 8) * c / 4 : 65536.0 * c / (4 * std::sqrt(2.0));
    return std::llround(v);
}
// The inverse constants: floor(2^15 cos(k pi/16) / sqrt 2), k = 1..7; k = 8
// stands for floor(2^15 / (2 sqrt 2)). A hair added keeps exact values exact.
inline int64_t invC(int k) {
    const double v = k == 8 ? 32768.0 / (2 * std::sqrt(2.0)) : 32768.0 * std::cos(k * kPi / 16) / std::sqrt(2.0);
    return static_cast<int64_t>(std::floor(v + 1e-9));
}
// The reduced inverse tables, truncated towards zero on the 32767 scale.
inline int64_t redM(int h, int n) {
    return static_cast<int64_t>(std::trunc(32767.0 * lambda(h) * std::cos((2 * n + 1) * h * kPi / 16)));
}
inline int64_t redV(int i, int k) {
    return static_cast<int64_t>(std::trunc(32767.0 * lambda(k) * std::cos((2 * i + 1) * k * kPi / 8)));
}

inline void dct248Forward(int16_t* x) {
    int64_t t[8][8];
    const int64_t tan = std::llround(std::tan(kPi / 8) * 65536.0);  // 27146
    for (int j = 0; j < 8; ++j) {
        for (int half = 0; half < 2; ++half) {
            int64_t u[4];
            for (int i = 0; i < 4; ++i)
                u[i] = half == 0 ? x[16 * i + j] + x[16 * i + 8 + j] : x[16 * i + j] - x[16 * i + 8 + j];
            int64_t* col[4] = {&t[4 * half][j], &t[4 * half + 1][j], &t[4 * half + 2][j], &t[4 * half + 3][j]};
            *col[0] = w16(u[0] + u[1] + u[2] + u[3]);
            *col[1] = w16((u[0] - u[3]) + (w32(tan * (u[1] - u[2]) + 32768) >> 16));
            *col[2] = w16((u[0] + u[3]) - (u[1] + u[2]));
            *col[3] = w16((w32(tan * (u[0] - u[3]) + 32768) >> 16) - (u[1] - u[2]));
        }
    }
    for (int r = 0; r < 8; ++r) {
        for (int h = 0; h < 8; ++h) {
            int64_t sum = 0;
            for (int k = 0; k < 4; ++k) {
                const int64_t pair = h % 2 == 0 ? t[r][k] + t[r][7 - k] : t[r][k] - t[r][7 - k];
                sum += frwK(r % 2 == 1, h, k) * pair;
            }
            x[8 * r + h] = static_cast<int16_t>(w16(w32(sum + 32768) >> 16));
        }
    }
}

inline void dct248Inverse(int16_t* x) {
    const int64_t c1 = invC(1), c2 = invC(2), c3 = invC(3), c4 = invC(4), c5 = invC(5), c6 = invC(6), c7 = invC(7);
    const int64_t half = invC(8);
    int64_t y[8][8];
    for (int r = 0; r < 8; ++r) {
        int64_t A[8];
        for (int k = 0; k < 8; ++k) A[k] = w16(16 * static_cast<int64_t>(x[8 * r + k]));
        const int64_t e[4] = {c4 * (A[0] + A[4]) + c2 * A[2] + c6 * A[6], c4 * (A[0] - A[4]) + c6 * A[2] - c2 * A[6],
                              c4 * (A[0] - A[4]) - c6 * A[2] + c2 * A[6], c4 * (A[0] + A[4]) - c2 * A[2] - c6 * A[6]};
        int64_t E[4];
        for (int i = 0; i < 4; ++i) E[i] = sat16(w32(e[i] + 16384) >> 15);
        const int64_t P = c1 * A[1] + c7 * A[7], Q = c7 * A[1] - c1 * A[7];
        const int64_t R = c3 * A[3] + c5 * A[5], Sd = c3 * A[5] - c5 * A[3];
        const int64_t O[4] = {sat16(w32(P + R + 16384) >> 15),
                              sat16((w16(w32(P + Q - R - Sd + 8192) >> 14) * half + 16384) >> 15),
                              sat16((w16(w32(P - Q - R + Sd + 8192) >> 14) * half + 16384) >> 15),
                              sat16(w32(Q + Sd + 16384) >> 15)};
        for (int i = 0; i < 4; ++i) {
            y[r][i] = S(E[i], O[i]);
            y[r][7 - i] = sat16(E[i] - O[i]);
        }
    }
    int64_t v[8][8];  // the halves after the vertical step
    for (int j = 0; j < 8; ++j) {
        for (int h = 0; h < 2; ++h) {
            const int64_t z0 = y[4 * h][j], z1 = y[4 * h + 1][j], z2 = y[4 * h + 2][j], z3 = y[4 * h + 3][j];
            const int64_t a = S(mulhi(w16(4 * z1), c2), mulhi(w16(4 * z3), c6));
            const int64_t b = sat16(mulhi(w16(4 * z1), c6) - mulhi(w16(4 * z3), c2));
            const int64_t s = S(z0, z2), d = sat16(z0 - z2);
            v[4 * h][j] = S(S(s, a), 32) >> 6;
            v[4 * h + 1][j] = S(S(d, b), 32) >> 6;
            v[4 * h + 2][j] = S(sat16(d - b), 32) >> 6;
            v[4 * h + 3][j] = S(sat16(s - a), 32) >> 6;
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) {
            x[16 * i + j] = static_cast<int16_t>(S(v[i][j], v[4 + i][j]));
            x[16 * i + 8 + j] = static_cast<int16_t>(sat16(v[i][j] - v[4 + i][j]));
        }
}

inline void dct248ReducedInverse(int16_t* x) {
    int64_t g[4][4];
    for (int k = 0; k < 4; ++k) {
        int64_t t[8];
        for (int n = 0; n < 8; ++n) {
            int64_t p[8];
            for (int h = 0; h < 8; ++h) p[h] = mulhi(w16(16 * static_cast<int64_t>(x[8 * k + h])), redM(h, n));
            t[n] = S(S(S(p[0], p[1]), S(p[2], p[3])), S(S(p[4], p[5]), S(p[6], p[7])));
        }
        for (int m = 0; m < 4; ++m) g[k][m] = S(t[2 * m], t[2 * m + 1]) >> 5;
    }
    for (int i = 0; i < 4; ++i)
        for (int m = 0; m < 4; ++m) {
            int64_t q[4];
            for (int k = 0; k < 4; ++k) q[k] = mulhi(w16(8 * g[k][m]), redV(i, k));
            x[4 * i + m] = static_cast<int16_t>(S(S(q[0], q[1]), S(q[2], q[3])) >> 3);
        }
}

// ---------------------------------------------------------------- pictures

inline uint8_t mapSample(int64_t s) { return static_cast<uint8_t>(s < -128 ? 0 : (s > 127 ? 255 : s + 128)); }

enum class Layout { Mb411, Edge411, Mb420, Mb422, Dv100First, Dv100Second };

// The bytes of one macroblock's output, row by row.
struct Picture {
    int rows = 0, rowBytes = 0;
    std::vector<uint8_t> bytes;
    Picture(int r, int b) : rows(r), rowBytes(b), bytes(static_cast<size_t>(r * b)) {}
    uint8_t* row(int y) { return bytes.data() + static_cast<size_t>(y * rowBytes); }
    const uint8_t* row(int y) const { return bytes.data() + static_cast<size_t>(y * rowBytes); }
    // Pair q of row y: Y (left), Cb, Y (right), Cr.
    void setPair(int y, int q, int64_t left, int64_t cb, int64_t right, int64_t cr) {
        uint8_t* p = row(y) + 4 * q;
        p[0] = mapSample(left);
        p[1] = mapSample(cb);
        p[2] = mapSample(right);
        p[3] = mapSample(cr);
    }
};

// Luminance area of a layout with blocks of n x n samples (8, or 4 for the
// reduced 4x4 results in the first 16 samples of each block), and its size.
inline int lumaColumns(Layout l, int n) { return l == Layout::Mb411 ? 4 * n : 2 * n; }
inline int lumaRows(Layout l, int n) { return l == Layout::Edge411 || l == Layout::Mb420 ? 2 * n : n; }
inline int64_t lumaAt(Layout l, const int16_t* mb, int n, int r, int c) {
    int b = 0;
    switch (l) {
        case Layout::Mb411: b = c / n; break;
        case Layout::Edge411:
        case Layout::Mb420: b = 2 * (r / n) + c / n; break;
        case Layout::Mb422: b = c < n ? 0 : 2; break;
        case Layout::Dv100First: b = c / n; break;
        case Layout::Dv100Second: b = 2 + c / n; break;
    }
    return mb[64 * b + n * (r % n) + c % n];
}
// Chroma block sample (row r, column c) with rows of n.
inline int64_t chromaAt(Layout l, const int16_t* mb, bool cb, int n, int r, int c) {
    int b = cb ? 5 : 4;
    if (l == Layout::Dv100First) b = cb ? 6 : 4;
    if (l == Layout::Dv100Second) b = cb ? 7 : 5;
    return mb[64 * b + n * r + c];
}

// The 4:1:1 interpolation of chroma samples first..last (8 or 4) to twice as
// many pair values: pair 2k c_k, pair 2k+1 the floored mean of c_k and
// c_(k+1) (16-bit saturating sum), the last pair c_last.
inline int64_t interpolated411(Layout l, const int16_t* mb, bool cb, int r, int first, int count, int pair) {
    const int k = first + pair / 2;
    const int64_t c = chromaAt(l, mb, cb, 8, r, k);
    if (pair % 2 == 0 || k == first + count - 1) return c;
    return S(c, chromaAt(l, mb, cb, 8, r, k + 1)) >> 1;
}

// Full size: output row y is luma row y of the area.
inline Picture fullSize(Layout l, const int16_t* mb) {
    const int rows = lumaRows(l, 8), pairs = lumaColumns(l, 8) / 2;
    Picture p(rows, 4 * pairs);
    for (int y = 0; y < rows; ++y)
        for (int q = 0; q < pairs; ++q) {
            int64_t cb = 0, cr = 0;
            switch (l) {
                case Layout::Mb411:
                    cb = interpolated411(l, mb, true, y, 0, 8, q);
                    cr = interpolated411(l, mb, false, y, 0, 8, q);
                    break;
                case Layout::Edge411:
                    cb = interpolated411(l, mb, true, y % 8, 4 * (y / 8), 4, q);
                    cr = interpolated411(l, mb, false, y % 8, 4 * (y / 8), 4, q);
                    break;
                case Layout::Mb420:
                    cb = chromaAt(l, mb, true, 8, 2 * (y / 4) + y % 2, q);
                    cr = chromaAt(l, mb, false, 8, 2 * (y / 4) + y % 2, q);
                    break;
                default:
                    cb = chromaAt(l, mb, true, 8, y, q);
                    cr = chromaAt(l, mb, false, 8, y, q);
                    break;
            }
            p.setPair(y, q, lumaAt(l, mb, 8, y, 2 * q), cb, lumaAt(l, mb, 8, y, 2 * q + 1), cr);
        }
    return p;
}

// Reduced (4x4 per block): output row y is luma row y of the 4x4-block area.
inline Picture reduced(Layout l, const int16_t* mb) {
    const int rows = lumaRows(l, 4), pairs = lumaColumns(l, 4) / 2;
    Picture p(rows, 4 * pairs);
    for (int y = 0; y < rows; ++y)
        for (int q = 0; q < pairs; ++q) {
            int r = y, c = q;
            if (l == Layout::Mb411) c = q / 2;
            if (l == Layout::Edge411) r = y % 4, c = 2 * (y / 4) + q / 2;
            if (l == Layout::Mb420) r = y / 2;
            p.setPair(y, q, lumaAt(l, mb, 4, y, 2 * q), chromaAt(l, mb, true, 4, r, c), lumaAt(l, mb, 4, y, 2 * q + 1),
                      chromaAt(l, mb, false, 4, r, c));
        }
    return p;
}

// ---------------------------------------------------------------- downscaling

// 4:1:1 and 4:2:0 averages with 16-bit saturating sums. Column sum of n rows
// from r (n = 2 or 4, accumulated in row order).
template <typename At>
int64_t columnSum(At&& at, int r, int c, int n) {
    int64_t v = at(r, c);
    for (int i = 1; i < n; ++i) v = S(v, at(r + i, c));
    return v;
}
// 2:1 of column sums: S(v(2j), v(2j+1)); 4:1: S(S(v(4j), v(4j+2)), S(v(4j+1), v(4j+3))).
template <typename V>
int64_t pairSum(V&& v, int j) { return S(v(2 * j), v(2 * j + 1)); }
template <typename V>
int64_t quadSum(V&& v, int j) { return S(S(v(4 * j), v(4 * j + 2)), S(v(4 * j + 1), v(4 * j + 3))); }

// Truncating division of an exact sum (the 4:2:2 forms).
inline int64_t T(int64_t x, int64_t d) { return x / d; }

// A downscaled macroblock (scale 2, 4 or 8) of the Mb411, Edge411, Mb420 or
// Mb422 layout. The 8:1 4:1:1 and 4:2:2 forms write one row.
inline Picture zoomOut(Layout l, int scale, const int16_t* mb) {
    auto Y = [&](int r, int c) { return lumaAt(l, mb, 8, r, c); };
    auto K = [&](bool cb) { return [&, cb](int r, int c) { return chromaAt(l, mb, cb, 8, r, c); }; };
    if (scale == 8) {
        auto dc = [&](int b) { return mb[64 * b]; };
        if (l == Layout::Mb411) {
            Picture p(1, 8);
            p.setPair(0, 0, dc(0), dc(5), dc(1), dc(4));
            p.setPair(0, 1, dc(2), dc(5), dc(3), dc(4));
            return p;
        }
        if (l == Layout::Mb422) {
            Picture p(1, 4);
            p.setPair(0, 0, dc(0), dc(5), dc(2), dc(4));
            return p;
        }
        Picture p(2, 4);
        p.setPair(0, 0, dc(0), dc(5), dc(1), dc(4));
        p.setPair(1, 0, dc(2), dc(5), dc(3), dc(4));
        return p;
    }
    const int rows = lumaRows(l, 8) / scale, pixels = lumaColumns(l, 8) / scale;
    Picture p(rows, 2 * pixels);
    for (int y = 0; y < rows; ++y) {
        auto luma = [&](int j) -> int64_t {
            if (l == Layout::Mb422) {
                int64_t sum = 0;
                for (int i = 0; i < scale; ++i)
                    for (int c = 0; c < scale; ++c) sum += Y(scale * y + i, scale * j + c);
                return T(sum, scale * scale);
            }
            auto v = [&](int c) { return columnSum(Y, scale * y, c, scale); };
            return scale == 2 ? pairSum(v, j) >> 2 : quadSum(v, j) >> 4;
        };
        auto chroma = [&](bool cb, int j) -> int64_t {
            auto k = K(cb);
            switch (l) {
                case Layout::Mb411:
                    if (scale == 2) return S(k(2 * y, j), k(2 * y + 1, j)) >> 1;
                    return pairSum([&](int c) { return columnSum(k, 4 * y, c, 4); }, j) >> 3;
                case Layout::Edge411: {
                    const int half = y / (rows / 2), r = y % (rows / 2);
                    if (scale == 2) return S(k(2 * r, j + 4 * half), k(2 * r + 1, j + 4 * half)) >> 1;
                    return pairSum([&](int c) { return columnSum(k, 4 * r, c, 4); }, j + 2 * half) >> 3;
                }
                case Layout::Mb420: {
                    const int m = scale == 2 ? y / 2 : y;
                    auto v = [&](int c) { return columnSum(k, 2 * m, c, 2); };
                    return scale == 2 ? pairSum(v, j) >> 2 : quadSum(v, j) >> 3;
                }
                default: {
                    int64_t sum = 0;
                    for (int i = 0; i < scale; ++i)
                        for (int c = 0; c < scale; ++c) sum += k(scale * y + i, scale * j + c);
                    return T(sum, scale * scale);
                }
            }
        };
        for (int q = 0; q < pixels / 2; ++q)
            p.setPair(y, q, luma(2 * q), chroma(true, q), luma(2 * q + 1), chroma(false, q));
    }
    return p;
}

}  // namespace qevtest::dvconv
