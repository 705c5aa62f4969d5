// Scalar reference model of H.264 residual reconstruction, for tests.
//
// Two layers:
//  - std*: the H.264 standard's scaling, inverse transforms and DC transforms
//    (clauses 8.5.10 to 8.5.13), computed exactly in 64 bits, with a flag that
//    tells whether every intermediate value the standard bounds stayed within
//    16 bits (a conforming block); for such blocks the library must match.
//  - lib*: the library's defined 16-bit behaviour for ANY input (wrapping
//    dequantization, saturation of the bounded intermediates, exact rounding
//    of the transforms' (x + 32) >> 6),
//    written plainly from its formulas, so kernels can be checked on extreme
//    and non-conforming values too; and its 32-bit forms of high bit depths
//    (lib32*, the same transforms wrapping in 32 bits), with the sample update
//    of bit depth bd.
// Plus helpers: level-scale tables, the flat dequantization factors and a
// forward 4x4 transform with quantization for realistic coefficients.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <vector>

namespace qevtest::h264model {

// ---------------------------------------------------------------- helpers

inline int16_t sat16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }
inline int16_t low16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu)); }
inline int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
inline bool fits16(int64_t v) { return v >= -32768 && v <= 32767; }
// Arithmetic right shift and left shift on 64-bit values without UB.
inline int64_t asr(int64_t v, int s) { return v >= 0 ? (v >> s) : -((-v - 1) >> s) - 1; }
inline int64_t shl(int64_t v, int s) { return v * (int64_t{1} << s); }
// A residual added to a sample of bit depth bd: the residual limited to
// 1 - 2^bd .. 2^bd - 1, then the sum clamped to 0 .. 2^bd - 1 (for a sample in
// range, the plain clamp of the sum).
template <typename S>
inline S addClip(S pred, int64_t r, int bitDepth = 8) {
    const int64_t m = (int64_t{1} << bitDepth) - 1;
    return static_cast<S>(std::clamp<int64_t>(pred + std::clamp<int64_t>(r, -m, m), 0, m));
}

// normAdjust4x4 (clause 8.5.9) of (QP mod 6, raster position).
inline int32_t normAdjust4x4(int m, int pos) {
    static const int32_t v[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
    int i = pos >> 2, j = pos & 3;
    int cls = (i % 2 == 0 && j % 2 == 0) ? 0 : ((i % 2 == 1 && j % 2 == 1) ? 1 : 2);
    return v[m][cls];
}

// normAdjust8x8 (clause 8.5.9) of (QP mod 6, raster position).
inline int32_t normAdjust8x8(int m, int pos) {
    static const int32_t v[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                                    {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
    int i = pos >> 3, j = pos & 7;
    int k;
    if (i % 4 == 0 && j % 4 == 0) k = 0;
    else if (i % 2 == 1 && j % 2 == 1) k = 1;
    else if (i % 4 == 2 && j % 4 == 2) k = 2;
    else if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) k = 3;
    else if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) k = 4;
    else k = 5;
    return v[m][k];
}

// LevelScale4x4(m, pos) = weight * normAdjust4x4; weights null means flat (16).
inline std::array<int16_t, 16> levelScale4x4(int qpRem, const uint8_t* weights = nullptr) {
    std::array<int16_t, 16> t{};
    for (int p = 0; p < 16; ++p) t[p] = static_cast<int16_t>((weights ? weights[p] : 16) * normAdjust4x4(qpRem, p));
    return t;
}
inline std::array<int16_t, 64> levelScale8x8(int qpRem, const uint8_t* weights = nullptr) {
    std::array<int16_t, 64> t{};
    for (int p = 0; p < 64; ++p) t[p] = static_cast<int16_t>((weights ? weights[p] : 16) * normAdjust8x8(qpRem, p));
    return t;
}

// The level-scale table of an n x n block (n = 4 or 8), raster order.
inline std::vector<int16_t> levelScaleTable(int n, int qpRem, const uint8_t* weights = nullptr) {
    std::vector<int16_t> t(static_cast<size_t>(n) * n);
    for (size_t p = 0; p < t.size(); ++p) {
        const int pos = static_cast<int>(p);
        const int32_t norm = n == 4 ? normAdjust4x4(qpRem, pos) : normAdjust8x8(qpRem, pos);
        t[p] = static_cast<int16_t>((weights ? weights[p] : 16) * norm);
    }
    return t;
}

// Flat 4x4 factor of (QP, position): normAdjust4x4 << QP / 6.
inline int32_t flatFactor4x4(int qp, int pos) { return normAdjust4x4(qp % 6, pos) << (qp / 6); }
// Flat Intra16x16 DC factor: normAdjust(QP mod 6, class 0) << max(0, QP / 6 - 2).
inline int32_t flatLumaDcFactor(int qp) { return normAdjust4x4(qp % 6, 0) << std::max(0, qp / 6 - 2); }

// ---------------------------------------------------------------- the standard (exact)

// Clause 8.5.12.1: scaled 4x4 coefficient.
inline int64_t stdScale4x4(int64_t c, int32_t levelScale, int qp) {
    if (qp >= 24) return shl(c * levelScale, qp / 6 - 4);
    return asr(c * levelScale + (int64_t{1} << (3 - qp / 6)), 4 - qp / 6);
}
// Clause 8.5.13.1: scaled 8x8 coefficient.
inline int64_t stdScale8x8(int64_t c, int32_t levelScale, int qp) {
    if (qp >= 36) return shl(c * levelScale, qp / 6 - 6);
    return asr(c * levelScale + (int64_t{1} << (5 - qp / 6)), 6 - qp / 6);
}

struct StdResidual4x4 {
    int64_t r[16];
    bool conforming;  // every d, e, f, g, h value within 16 bits
};

// Clause 8.5.12.2 on dequantized values d (raster order).
inline StdResidual4x4 stdInverse4x4(const int64_t d[16]) {
    StdResidual4x4 out{};
    bool ok = true;
    int64_t f[16];
    for (int i = 0; i < 16; ++i) ok = ok && fits16(d[i]);
    for (int i = 0; i < 4; ++i) {
        const int64_t* x = d + 4 * i;
        int64_t e0 = x[0] + x[2], e1 = x[0] - x[2], e2 = asr(x[1], 1) - x[3], e3 = x[1] + asr(x[3], 1);
        f[4 * i + 0] = e0 + e3, f[4 * i + 1] = e1 + e2, f[4 * i + 2] = e1 - e2, f[4 * i + 3] = e0 - e3;
        ok = ok && fits16(e0) && fits16(e1) && fits16(e2) && fits16(e3);
    }
    for (int i = 0; i < 16; ++i) ok = ok && fits16(f[i]);
    for (int j = 0; j < 4; ++j) {
        int64_t g0 = f[j] + f[8 + j], g1 = f[j] - f[8 + j], g2 = asr(f[4 + j], 1) - f[12 + j], g3 = f[4 + j] + asr(f[12 + j], 1);
        int64_t h[4] = {g0 + g3, g1 + g2, g1 - g2, g0 - g3};
        ok = ok && fits16(g0) && fits16(g1) && fits16(g2) && fits16(g3);
        for (int i = 0; i < 4; ++i) {
            ok = ok && fits16(h[i]);
            out.r[4 * i + j] = asr(h[i] + 32, 6);
        }
    }
    out.conforming = ok;
    return out;
}

// One 1-D pass of clause 8.5.13.2 on 8 values; ok cleared when an intermediate leaves 16 bits.
inline void stdPass8(const int64_t* in, int64_t* out, bool& ok) {
    int64_t a0 = in[0] + in[4], a4 = in[0] - in[4], a2 = asr(in[2], 1) - in[6], a6 = in[2] + asr(in[6], 1);
    int64_t b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
    int64_t a1 = in[5] - in[3] - in[7] - asr(in[7], 1);
    int64_t a3 = in[1] + in[7] - in[3] - asr(in[3], 1);
    int64_t a5 = in[7] - in[1] + in[5] + asr(in[5], 1);
    int64_t a7 = in[5] + in[3] + in[1] + asr(in[1], 1);
    int64_t b1 = a1 + asr(a7, 2), b3 = a3 + asr(a5, 2), b5 = asr(a3, 2) - a5, b7 = a7 - asr(a1, 2);
    int64_t o[8] = {b0 + b7, b2 + b5, b4 + b3, b6 + b1, b6 - b1, b4 - b3, b2 - b5, b0 - b7};
    for (int64_t v : {a0, a1, a2, a3, a4, a5, a6, a7, b0, b1, b2, b3, b4, b5, b6, b7}) ok = ok && fits16(v);
    for (int k = 0; k < 8; ++k) {
        ok = ok && fits16(o[k]);
        out[k] = o[k];
    }
}

struct StdResidual8x8 {
    int64_t r[64];
    bool conforming;
};

// Clause 8.5.13.2 on dequantized values d (raster order).
inline StdResidual8x8 stdInverse8x8(const int64_t d[64]) {
    StdResidual8x8 out{};
    bool ok = true;
    for (int i = 0; i < 64; ++i) ok = ok && fits16(d[i]);
    int64_t g[64];
    for (int i = 0; i < 8; ++i) stdPass8(d + 8 * i, g + 8 * i, ok);
    for (int j = 0; j < 8; ++j) {
        int64_t col[8], m[8];
        for (int i = 0; i < 8; ++i) col[i] = g[8 * i + j];
        stdPass8(col, m, ok);
        for (int i = 0; i < 8; ++i) out.r[8 * i + j] = asr(m[i] + 32, 6);
    }
    out.conforming = ok;
    return out;
}

// Clause 8.5.10: f = H c H, then dcY with LevelScale4x4(QP mod 6, 0, 0) = ls0.
// conforming: every c and f within 16 bits.
inline bool stdLumaDc(const int64_t c[16], int32_t ls0, int qp, int64_t dc[16]) {
    static const int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    bool ok = true;
    int64_t t[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            int64_t s = 0;
            for (int k = 0; k < 4; ++k) s += H[i][k] * c[4 * k + j];
            t[4 * i + j] = s;
        }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            int64_t f = 0;
            for (int k = 0; k < 4; ++k) f += t[4 * i + k] * H[k][j];
            ok = ok && fits16(f) && fits16(c[4 * i + j]);
            dc[4 * i + j] = qp >= 36 ? shl(f * ls0, qp / 6 - 6) : asr(f * ls0 + (int64_t{1} << (5 - qp / 6)), 6 - qp / 6);
        }
    return ok;
}

// Clause 8.5.11: 2x2 transform of c (raster c00 c01 c10 c11), then dcC with ls0.
inline bool stdChromaDc(const int64_t c[4], int32_t ls0, int qp, int64_t dc[4]) {
    int64_t f[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3], c[0] + c[1] - c[2] - c[3],
                    c[0] - c[1] - c[2] + c[3]};
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        ok = ok && fits16(f[i]) && fits16(c[i]);
        dc[i] = asr(shl(f[i] * ls0, qp / 6), 5);
    }
    return ok;
}

// ---------------------------------------------------------------- the library's 16-bit forms

// Flat 4x4 dequantization: low 16 bits of c * factor.
inline int16_t libDequantFlat4x4(int16_t c, int qp, int pos) { return low16(int64_t{c} * flatFactor4x4(qp, pos)); }

// Level-scaled 4x4: low16(low16((c * ls + rounding) >> rs) << lsft).
inline int16_t libDequantScaled4x4(int16_t c, int16_t ls, int rounding, int rs, int lsft) {
    int16_t t = low16(asr(int64_t{c} * ls + rounding, rs));
    return low16(shl(t, lsft));
}

// Level-scaled 8x8, form chosen by the rounding term.
inline int16_t libDequantScaled8x8(int16_t c, int16_t ls, int rounding, int rs, int lsft) {
    if (rounding != 0) return low16(asr(int64_t{c} * ls + rounding, rs));
    return low16(shl(low16(int64_t{c} * ls), lsft));
}

// How the library's transforms narrow: Sat16 saturates every named value to
// 16 bits and rounds (x + 32) >> 6 exactly; Wrap32 keeps the low 32 bits of
// every value, x + 32 included.
struct Sat16 {
    using T = int16_t;
    static T narrow(int64_t v) { return sat16(v); }
    static T round6(int64_t v) { return static_cast<T>(asr(v + 32, 6)); }
};
struct Wrap32 {
    using T = int32_t;
    static T narrow(int64_t v) { return wrap32(v); }
    static T round6(int64_t v) { return static_cast<T>(asr(wrap32(v + 32), 6)); }
};

// The 4x4 core of clause 8.5.12.2: rows, then columns, then (x + 32) >> 6.
template <class A>
inline void core4x4(const typename A::T d[16], typename A::T r[16]) {
    using T = typename A::T;
    auto pass = [](T& x0, T& x1, T& x2, T& x3) {
        const int64_t e0 = A::narrow(int64_t{x0} + x2), e1 = A::narrow(int64_t{x0} - x2);
        const int64_t e2 = A::narrow(asr(x1, 1) - x3), e3 = A::narrow(x1 + asr(x3, 1));
        x0 = A::narrow(e0 + e3), x1 = A::narrow(e1 + e2), x2 = A::narrow(e1 - e2), x3 = A::narrow(e0 - e3);
    };
    T t[16];
    std::copy(d, d + 16, t);
    for (int i = 0; i < 4; ++i) pass(t[4 * i], t[4 * i + 1], t[4 * i + 2], t[4 * i + 3]);
    for (int j = 0; j < 4; ++j) pass(t[j], t[4 + j], t[8 + j], t[12 + j]);
    for (int i = 0; i < 16; ++i) r[i] = A::round6(t[i]);
}
inline void libCore4x4(const int16_t d[16], int16_t r[16]) { core4x4<Sat16>(d, r); }
inline void lib32Core4x4(const int32_t d[16], int32_t r[16]) { core4x4<Wrap32>(d, r); }

// DC-only residual: (DC + 32) >> 6 in 32 bits.
inline int16_t libDcOnly(int16_t dc) { return static_cast<int16_t>(asr(int64_t{dc} + 32, 6)); }

// One 1-D pass of the library's 8x8 transform: named values narrowed, the
// four odd sums formed exactly before they are.
template <class A>
inline void pass8(typename A::T* x) {
    auto n = [](int64_t v) -> int64_t { return A::narrow(v); };
    const int64_t a0 = n(int64_t{x[0]} + x[4]), a4 = n(int64_t{x[0]} - x[4]);
    const int64_t a2 = n(asr(x[2], 1) - x[6]), a6 = n(x[2] + asr(x[6], 1));
    const int64_t b0 = n(a0 + a6), b2 = n(a4 + a2), b4 = n(a4 - a2), b6 = n(a0 - a6);
    const int64_t a1 = n(int64_t{x[5]} - x[3] - x[7] - asr(x[7], 1));
    const int64_t a3 = n(int64_t{x[1]} + x[7] - x[3] - asr(x[3], 1));
    const int64_t a5 = n(int64_t{x[7]} - x[1] + x[5] + asr(x[5], 1));
    const int64_t a7 = n(int64_t{x[5]} + x[3] + x[1] + asr(x[1], 1));
    const int64_t b1 = n(a1 + asr(a7, 2)), b3 = n(a3 + asr(a5, 2)), b5 = n(asr(a3, 2) - a5), b7 = n(a7 - asr(a1, 2));
    x[0] = A::narrow(b0 + b7), x[1] = A::narrow(b2 + b5), x[2] = A::narrow(b4 + b3), x[3] = A::narrow(b6 + b1);
    x[4] = A::narrow(b6 - b1), x[5] = A::narrow(b4 - b3), x[6] = A::narrow(b2 - b5), x[7] = A::narrow(b0 - b7);
}
inline void libPass8(int16_t* x) { pass8<Sat16>(x); }

// The 8x8 core of clause 8.5.13.2: rows, then columns, then (x + 32) >> 6.
template <class A>
inline void core8x8(const typename A::T d[64], typename A::T r[64]) {
    using T = typename A::T;
    T t[64];
    std::copy(d, d + 64, t);
    for (int i = 0; i < 8; ++i) pass8<A>(t + 8 * i);
    for (int j = 0; j < 8; ++j) {
        T col[8];
        for (int i = 0; i < 8; ++i) col[i] = t[8 * i + j];
        pass8<A>(col);
        for (int i = 0; i < 8; ++i) t[8 * i + j] = col[i];
    }
    for (int i = 0; i < 64; ++i) r[i] = A::round6(t[i]);
}
inline void libCore8x8(const int16_t d[64], int16_t r[64]) { core8x8<Sat16>(d, r); }
inline void lib32Core8x8(const int32_t d[64], int32_t r[64]) { core8x8<Wrap32>(d, r); }

// The 4x4 Hadamard, rows first, then columns, every sum narrowed.
template <class A>
inline void hadamard4x4(const typename A::T c[16], typename A::T f[16]) {
    using T = typename A::T;
    auto pass = [](T& x0, T& x1, T& x2, T& x3) {
        const int64_t s = A::narrow(int64_t{x0} + x1), d = A::narrow(int64_t{x0} - x1);
        const int64_t t = A::narrow(int64_t{x2} + x3), u = A::narrow(int64_t{x2} - x3);
        x0 = A::narrow(s + t), x1 = A::narrow(s - t), x2 = A::narrow(d - u), x3 = A::narrow(d + u);
    };
    std::copy(c, c + 16, f);
    for (int i = 0; i < 4; ++i) pass(f[4 * i], f[4 * i + 1], f[4 * i + 2], f[4 * i + 3]);
    for (int j = 0; j < 4; ++j) pass(f[j], f[4 + j], f[8 + j], f[12 + j]);
}
inline void libHadamard4x4(const int16_t c[16], int16_t f[16]) { hadamard4x4<Sat16>(c, f); }

// The 32-bit scaling of high bit depths, wrapping: (c x L) << (q - split) when
// q = qp / 6 is at least split, else (c x L + 2^(split - 1 - q)) >> (split - q).
// Split 4 is the 4x4 rule, split 6 the 8x8 and the luma DC rule.
inline int32_t lib32Scale(int32_t c, int32_t levelScale, int qp, int split) {
    const int q = qp / 6;
    const int64_t p = wrap32(int64_t{c} * levelScale);
    if (q >= split) return wrap32(shl(p, q - split));
    return static_cast<int32_t>(asr(wrap32(p + (int64_t{1} << (split - 1 - q))), split - q));
}

// The 32-bit luma DC: Hadamard, then each value scaled by ls0 (split 6).
inline void lib32LumaDc(int32_t dc[16], int32_t ls0, int qp) {
    int32_t f[16];
    hadamard4x4<Wrap32>(dc, f);
    for (int i = 0; i < 16; ++i) dc[i] = lib32Scale(f[i], ls0, qp, 6);
}

inline void libLumaDcFlat(int16_t dc[16], int32_t scale, int shift) {
    int16_t f[16];
    libHadamard4x4(dc, f);
    for (int i = 0; i < 16; ++i) dc[i] = sat16(asr(int64_t{f[i]} * scale + shift, shift));
}

inline void libLumaDcScaled(int16_t dc[16], int32_t scale, int rounding, int rs, int lsft) {
    int16_t f[16];
    libHadamard4x4(dc, f);
    for (int i = 0; i < 16; ++i) dc[i] = sat16(shl(asr(int64_t{f[i]} * scale + rounding, rs), lsft));
}

// Flat chroma DC: column sums and differences saturated to 16 bits, the second
// stage exact, (f x scale) >> 1 saturated.
inline void libChromaDcFlat(const int16_t in[4], int16_t out[4], int32_t scale) {
    int64_t g0 = sat16(in[0] + in[2]), g1 = sat16(in[1] + in[3]), g2 = sat16(in[0] - in[2]), g3 = sat16(in[1] - in[3]);
    const int64_t f[4] = {g0 + g1, g0 - g1, g2 + g3, g2 - g3};
    for (int i = 0; i < 4; ++i) out[i] = sat16(asr(f[i] * static_cast<int16_t>(scale), 1));
}

// Level-scaled chroma DC: both stages saturating 16-bit, then
// low16(sat16((f x scale) >> rs) << lsft).
inline void libChromaDcScaled(int16_t dc[4], int32_t scale, int lsft, int rs) {
    int16_t g0 = sat16(dc[0] + dc[2]), g1 = sat16(dc[1] + dc[3]), g2 = sat16(dc[0] - dc[2]), g3 = sat16(dc[1] - dc[3]);
    const int16_t f[4] = {sat16(g0 + g1), sat16(g0 - g1), sat16(g2 + g3), sat16(g2 - g3)};
    for (int i = 0; i < 4; ++i) dc[i] = low16(shl(sat16(asr(int64_t{f[i]} * static_cast<int16_t>(scale), rs)), lsft));
}

// ---------------------------------------------------------------- realistic coefficients

// Forward 4x4 core transform (Cf X Cf^T) of a residual, raster order.
inline void forward4x4(const int32_t x[16], int32_t w[16]) {
    static const int C[4][4] = {{1, 1, 1, 1}, {2, 1, -1, -2}, {1, -1, -1, 1}, {1, -2, 2, -1}};
    int32_t t[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            int32_t s = 0;
            for (int k = 0; k < 4; ++k) s += C[i][k] * x[4 * k + j];
            t[4 * i + j] = s;
        }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            int32_t s = 0;
            for (int k = 0; k < 4; ++k) s += t[4 * i + k] * C[j][k];
            w[4 * i + j] = s;
        }
}

// Quantizes forward-transform output to levels at QP (inter rounding, 1/6).
inline void quantize4x4(const int32_t w[16], int qp, int16_t levels[16]) {
    static const int32_t mf[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                                     {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};
    const int qbits = 15 + qp / 6;
    const int64_t f = (int64_t{1} << qbits) / 6;
    for (int p = 0; p < 16; ++p) {
        int i = p >> 2, j = p & 3;
        int cls = (i % 2 == 0 && j % 2 == 0) ? 0 : ((i % 2 == 1 && j % 2 == 1) ? 1 : 2);
        int64_t a = std::abs(static_cast<int64_t>(w[p]));
        int64_t q = (a * mf[qp % 6][cls] + f) >> qbits;
        levels[p] = sat16(w[p] < 0 ? -q : q);
    }
}

// Levels of a residual block: forward transform then quantization.
inline void levelsFromResidual4x4(const int32_t residual[16], int qp, int16_t levels[16]) {
    int32_t w[16];
    forward4x4(residual, w);
    quantize4x4(w, qp, levels);
}

}  // namespace qevtest::h264model
