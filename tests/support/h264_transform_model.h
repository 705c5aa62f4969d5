// A plain scalar model of H.264 inverse scanning, quantizer derivation, scaling
// and inverse transforms (clauses 8.5.6 to 8.5.12 of the H.264 standard), in
// exact 64-bit arithmetic, for tests to check the optimised exports against.
//
// Every function computes the standard's value without narrowing; `fits16`
// flags tell whether every intermediate stayed inside the signed 16-bit range,
// the range in which the 16-bit exports must agree with the standard exactly.
// A small forward transform and quantizer (an encoder's, not normative) make
// realistic coefficient levels from random residuals. The forward side's
// butterflies (4x4, 8x8) and the 8x8 inverse are written once over a narrowing
// rule applied to every sum: exact, saturating to 16 bits or wrapping in 32.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>

#include "support/random.h"

namespace qevtest::h264 {

// ---- Narrowing helpers, for the tests' models of each export's widths ----

inline int16_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }
inline int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
inline int16_t sat16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }
inline bool in16(int64_t v) { return v >= -32768 && v <= 32767; }
inline int64_t clip3(int64_t lo, int64_t hi, int64_t v) { return v < lo ? lo : (v > hi ? hi : v); }

// ---- Clauses 8.5.6 and 8.5.7: zig-zag scans ----

// zigzag[k] is the raster index (N * row + column) of scan position k.
template <int N>
constexpr std::array<int, N * N> makeZigzag() {
    std::array<int, N * N> scan{};
    int k = 0;
    for (int d = 0; d < 2 * N - 1; ++d) {
        // Odd diagonals run down-left from the top row, even ones up-right from the left column.
        for (int t = 0; t <= d; ++t) {
            const int row = (d % 2 == 1) ? t : d - t;
            const int col = d - row;
            if (row < N && col < N) scan[k++] = N * row + col;
        }
    }
    return scan;
}
inline constexpr std::array<int, 16> kZigzag4x4 = makeZigzag<4>();
inline constexpr std::array<int, 64> kZigzag8x8 = makeZigzag<8>();
static_assert(kZigzag4x4[2] == 4 && kZigzag4x4[3] == 8 && kZigzag4x4[6] == 3 && kZigzag4x4[15] == 15);
static_assert(kZigzag8x8[2] == 8 && kZigzag8x8[3] == 16 && kZigzag8x8[63] == 63);

// A list in scan order (as the bitstream carries it) put into raster order.
template <size_t S>
std::array<uint8_t, S> scanToRaster(const std::array<uint8_t, S>& scanOrder) {
    std::array<uint8_t, S> raster{};
    for (size_t k = 0; k < S; ++k) raster[S == 16 ? kZigzag4x4[k] : kZigzag8x8[k]] = scanOrder[k];
    return raster;
}

// ---- Clause 8.5.8: chroma quantizer ----

// QP'c from QPY, the chroma offset and the chroma bit depth.
inline int chromaQp(int qpY, int chromaQpOffset, int bitDepthC = 8) {
    static constexpr int kQpc[22] = {29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36,
                                     36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};
    const int qpBdOffset = 6 * (bitDepthC - 8);
    const int qpi = static_cast<int>(clip3(-qpBdOffset, 51, qpY + chromaQpOffset));
    const int qpc = qpi < 30 ? qpi : kQpc[qpi - 30];
    return qpc + qpBdOffset;
}

// ---- Clause 8.5.9: scaling functions ----

inline constexpr int kV4x4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
inline constexpr int kV8x8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                                    {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};

inline int class4x4(int i, int j) { return (i % 2 == 0 && j % 2 == 0) ? 0 : ((i % 2 == 1 && j % 2 == 1) ? 1 : 2); }
inline int class8x8(int i, int j) {
    if (i % 4 == 0 && j % 4 == 0) return 0;
    if (i % 2 == 1 && j % 2 == 1) return 1;
    if (i % 4 == 2 && j % 4 == 2) return 2;
    if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) return 3;
    if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) return 4;
    return 5;
}
inline int normAdjust4x4(int m, int i, int j) { return kV4x4[m][class4x4(i, j)]; }
inline int normAdjust8x8(int m, int i, int j) { return kV8x8[m][class8x8(i, j)]; }

// LevelScale4x4(m, i, j) = weightScale4x4(i, j) * normAdjust4x4(m, i, j), raster order.
inline std::array<int16_t, 16> levelScale4x4(const std::array<uint8_t, 16>& weightsRaster, int m) {
    std::array<int16_t, 16> ls{};
    for (int p = 0; p < 16; ++p) ls[p] = static_cast<int16_t>(weightsRaster[p] * normAdjust4x4(m, p / 4, p % 4));
    return ls;
}
inline std::array<int16_t, 16> flatLevelScale4x4(int m) {
    std::array<uint8_t, 16> flat{};
    flat.fill(16);
    return levelScale4x4(flat, m);
}

// ---- Clause 8.5.10: Intra16x16 luma DC ----

inline constexpr int kHadamard4[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};

// f = H c H of a 4x4 raster block, exact.
inline std::array<int64_t, 16> hadamard4x4(const std::array<int64_t, 16>& c) {
    std::array<int64_t, 16> t{}, f{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) t[4 * i + j] += kHadamard4[i][k] * c[4 * k + j];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) f[4 * i + j] += t[4 * i + k] * kHadamard4[k][j];
    return f;
}

// dcY of clause 8.5.10 for QP'Y = qp and levelScale00 = LevelScale4x4(qp % 6, 0, 0).
inline std::array<int64_t, 16> lumaDc(const std::array<int64_t, 16>& c, int qp, int64_t levelScale00) {
    std::array<int64_t, 16> f = hadamard4x4(c), dc{};
    for (int p = 0; p < 16; ++p)
        dc[p] = qp >= 36 ? (f[p] * levelScale00) * (int64_t{1} << (qp / 6 - 6))
                         : (f[p] * levelScale00 + (int64_t{1} << (5 - qp / 6))) >> (6 - qp / 6);
    return dc;
}

// ---- Clause 8.5.11: chroma DC ----

// 4:2:0: c is the 2x2 raster block; qp is QP'c.
inline std::array<int64_t, 4> chromaDc420(const std::array<int64_t, 4>& c, int qp, int64_t levelScale00) {
    const int64_t f[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3], c[0] + c[1] - c[2] - c[3],
                          c[0] - c[1] - c[2] + c[3]};
    std::array<int64_t, 4> dc{};
    for (int p = 0; p < 4; ++p) dc[p] = ((f[p] * levelScale00) * (int64_t{1} << (qp / 6))) >> 5;
    return dc;
}

// 4:2:2: c is four rows of two in raster order; qp is QP'c, levelScale00 is taken at (qp + 3) % 6.
inline std::array<int64_t, 8> chromaDc422(const std::array<int64_t, 8>& c, int qp, int64_t levelScale00) {
    std::array<int64_t, 8> f{}, dc{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 4; ++k) f[2 * i + j] += kHadamard4[i][k] * (j == 0 ? c[2 * k] + c[2 * k + 1] : c[2 * k] - c[2 * k + 1]);
    const int qpDc = qp + 3;
    for (int p = 0; p < 8; ++p)
        dc[p] = qpDc >= 36 ? (f[p] * levelScale00) * (int64_t{1} << (qpDc / 6 - 6))
                           : (f[p] * levelScale00 + (int64_t{1} << (5 - qpDc / 6))) >> (6 - qpDc / 6);
    return dc;
}

// ---- Clause 8.5.12: 4x4 residual blocks ----

// 8.5.12.1 for one coefficient at raster position p.
inline int64_t scale4x4(int64_t c, int qp, int64_t levelScale) {
    return qp >= 24 ? (c * levelScale) * (int64_t{1} << (qp / 6 - 4))
                    : (c * levelScale + (int64_t{1} << (3 - qp / 6))) >> (4 - qp / 6);
}

// 8.5.12.1 for a block; with dcGiven, position 0 is the already dequantized dc.
inline std::array<int64_t, 16> scale4x4Block(const std::array<int64_t, 16>& c, int qp,
                                             const std::array<int16_t, 16>& levelScale, bool dcGiven = false,
                                             int64_t dc = 0) {
    std::array<int64_t, 16> d{};
    for (int p = 0; p < 16; ++p) d[p] = scale4x4(c[p], qp, levelScale[p]);
    if (dcGiven) d[0] = dc;
    return d;
}

// 8.5.12.2: rows, then columns, then (h + 32) >> 6. fits16 (if given) is cleared
// when an input or intermediate leaves the signed 16-bit range.
inline std::array<int64_t, 16> inverseTransform4x4(const std::array<int64_t, 16>& d, bool* fits16 = nullptr) {
    bool ok = true;
    auto note = [&](int64_t v) { ok = ok && in16(v); return v; };
    std::array<int64_t, 16> f{}, r{};
    for (int p = 0; p < 16; ++p) note(d[p]);
    for (int i = 0; i < 4; ++i) {
        const int64_t* x = &d[4 * i];
        const int64_t e0 = note(x[0] + x[2]), e1 = note(x[0] - x[2]);
        const int64_t e2 = note((x[1] >> 1) - x[3]), e3 = note(x[1] + (x[3] >> 1));
        f[4 * i + 0] = note(e0 + e3);
        f[4 * i + 1] = note(e1 + e2);
        f[4 * i + 2] = note(e1 - e2);
        f[4 * i + 3] = note(e0 - e3);
    }
    for (int j = 0; j < 4; ++j) {
        const int64_t g0 = note(f[j] + f[8 + j]), g1 = note(f[j] - f[8 + j]);
        note(g0 + 32);
        note(g1 + 32);
        const int64_t g2 = note((f[4 + j] >> 1) - f[12 + j]), g3 = note(f[4 + j] + (f[12 + j] >> 1));
        const int64_t h[4] = {note(g0 + g3), note(g1 + g2), note(g1 - g2), note(g0 - g3)};
        for (int i = 0; i < 4; ++i) r[4 * i + j] = note(h[i] + 32) >> 6;
    }
    if (fits16 != nullptr) *fits16 = ok;
    return r;
}

// ---- Forward transforms and quantization ----

// Narrowing rules for the templated butterflies below: each applies to every sum.
struct Exact {
    int64_t operator()(int64_t v) const { return v; }
};
struct Sat16 {
    int64_t operator()(int64_t v) const { return sat16(v); }
};
struct Wrap32 {
    int64_t operator()(int64_t v) const { return wrap32(v); }
};

// The forward core transform of four values in the library's grouping:
// s03 + s12, (d03 + d03) + d12, s03 - s12, (d03 - d12) - d12.
template <class N>
void fwd4(const int64_t* x, int64_t* y, N n) {
    const int64_t s03 = n(x[0] + x[3]), d03 = n(x[0] - x[3]), s12 = n(x[1] + x[2]), d12 = n(x[1] - x[2]);
    y[0] = n(s03 + s12);
    y[1] = n(n(d03 + d03) + d12);
    y[2] = n(s03 - s12);
    y[3] = n(n(d03 - d12) - d12);
}

// The forward 8x8 butterfly (the transposed integer basis divided by 8 through its shifts).
template <class N>
void fwd8(const int64_t* x, int64_t* y, N n) {
    const int64_t s07 = n(x[0] + x[7]), s16 = n(x[1] + x[6]), s25 = n(x[2] + x[5]), s34 = n(x[3] + x[4]);
    const int64_t d07 = n(x[0] - x[7]), d16 = n(x[1] - x[6]), d25 = n(x[2] - x[5]), d34 = n(x[3] - x[4]);
    const int64_t a0 = n(s07 + s34), a1 = n(s16 + s25), a2 = n(s07 - s34), a3 = n(s16 - s25);
    y[0] = n(a0 + a1);
    y[4] = n(a0 - a1);
    y[2] = n(a2 + (a3 >> 1));
    y[6] = n((a2 >> 1) - a3);
    const int64_t b4 = n(n(d16 + d25) + n((d07 >> 1) + d07));
    const int64_t b5 = n(n(d07 - d34) - n((d25 >> 1) + d25));
    const int64_t b6 = n(n(d07 + d34) - n((d16 >> 1) + d16));
    const int64_t b7 = n(n(d16 - d25) + n((d34 >> 1) + d34));
    y[1] = n((b7 >> 2) + b4);
    y[3] = n((b6 >> 2) + b5);
    y[5] = n(b6 - (b5 >> 2));
    y[7] = n((b4 >> 2) - b7);
}

// The inverse 8x8 butterfly of clause 8.5.13.2 in the library's grouping.
template <class N>
void inv8(const int64_t* d, int64_t* g, N n) {
    const int64_t e0 = n(d[0] + d[4]), e2 = n(d[0] - d[4]), e4 = n((d[2] >> 1) - d[6]), e6 = n((d[6] >> 1) + d[2]);
    const int64_t e1 = n(n(d[5] - d[3]) - n((d[7] >> 1) + d[7]));
    const int64_t e3 = n(n(d[7] + d[1]) - n((d[3] >> 1) + d[3]));
    const int64_t e5 = n(n(d[7] - d[1]) + n((d[5] >> 1) + d[5]));
    const int64_t e7 = n(n(d[5] + d[3]) + n((d[1] >> 1) + d[1]));
    const int64_t f0 = n(e0 + e6), f6 = n(e0 - e6), f2 = n(e2 + e4), f4 = n(e2 - e4);
    const int64_t f1 = n((e7 >> 2) + e1), f7 = n(e7 - (e1 >> 2)), f3 = n((e5 >> 2) + e3), f5 = n((e3 >> 2) - e5);
    g[0] = n(f0 + f7);
    g[1] = n(f2 + f5);
    g[2] = n(f4 + f3);
    g[3] = n(f6 + f1);
    g[4] = n(f6 - f1);
    g[5] = n(f4 - f3);
    g[6] = n(f2 - f5);
    g[7] = n(f0 - f7);
}

// A separable S x S transform by a 1-D pass: along each row first, then down
// each column, no rounding.
template <int S, class Pass>
std::array<int64_t, S * S> rowsThenColumns(const std::array<int64_t, S * S>& x, Pass pass) {
    std::array<int64_t, S * S> t{}, y{};
    for (int i = 0; i < S; ++i) pass(&x[S * i], &t[S * i]);
    for (int j = 0; j < S; ++j) {
        int64_t col[S], out[S];
        for (int i = 0; i < S; ++i) col[i] = t[S * i + j];
        pass(col, out);
        for (int i = 0; i < S; ++i) y[S * i + j] = out[i];
    }
    return y;
}
template <class N = Exact>
std::array<int64_t, 16> forward4x4(const std::array<int64_t, 16>& x, N n = {}) {
    return rowsThenColumns<4>(x, [&](const int64_t* a, int64_t* b) { fwd4(a, b, n); });
}
template <class N = Exact>
std::array<int64_t, 64> forward8x8(const std::array<int64_t, 64>& x, N n = {}) {
    return rowsThenColumns<8>(x, [&](const int64_t* a, int64_t* b) { fwd8(a, b, n); });
}
// The block m of clause 8.5.13.2, before its (m + 32) >> 6.
template <class N = Exact>
std::array<int64_t, 64> inverse8x8(const std::array<int64_t, 64>& d, N n = {}) {
    return rowsThenColumns<8>(d, [&](const int64_t* a, int64_t* b) { inv8(a, b, n); });
}

// The 2x2 and 2x4 chroma DC transforms (forward and inverse alike), exact:
// c raster, the 2x4 block as four rows of two.
inline std::array<int64_t, 4> hadamard2x2(const std::array<int64_t, 4>& c) {
    return {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3], c[0] + c[1] - c[2] - c[3], c[0] - c[1] - c[2] + c[3]};
}
inline std::array<int64_t, 8> hadamard2x4(const std::array<int64_t, 8>& c) {
    std::array<int64_t, 8> f{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 4; ++k) f[2 * i + j] += kHadamard4[i][k] * (j == 0 ? c[2 * k] + c[2 * k + 1] : c[2 * k] - c[2 * k + 1]);
    return f;
}

// The dead-zone rounding offset: a third (intra) or a sixth of 2^shift.
inline int64_t quantRound(int shift, bool intra) { return (int64_t{1} << shift) / (intra ? 3 : 6); }

// sign(c) * ((|c| * m + r) >> shift), exact (|c| * m within 2^62; >> floors).
inline int64_t deadZone(int64_t c, int64_t m, int64_t r, int shift) {
    const int64_t q = ((c < 0 ? -c : c) * m + r) >> shift;
    return c < 0 ? -q : (c == 0 ? 0 : q);
}

// ---- An encoder's side, for realistic inputs ----

// The forward core transform T X T' (no scaling), exact.
inline std::array<int64_t, 16> forwardCore4x4(const std::array<int64_t, 16>& x) {
    static constexpr int kT[4][4] = {{1, 1, 1, 1}, {2, 1, -1, -2}, {1, -1, -1, 1}, {1, -2, 2, -1}};
    std::array<int64_t, 16> t{}, y{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) t[4 * i + j] += x[4 * i + k] * kT[j][k];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) y[4 * i + j] += kT[i][k] * t[4 * k + j];
    return y;
}

// LevelScale2 of clause 8.6.1 (the 4x4 quantization factors) by m and class.
inline constexpr int kQuant4x4[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                                        {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};

// Quantizes forward-core coefficients at qp with rounding of one third of the step.
inline std::array<int64_t, 16> quantize4x4(const std::array<int64_t, 16>& coef, int qp) {
    std::array<int64_t, 16> level{};
    const int shift = 15 + qp / 6;
    for (int p = 0; p < 16; ++p) {
        const int64_t mag = std::llabs(coef[p]);
        const int64_t q = (mag * kQuant4x4[qp % 6][class4x4(p / 4, p % 4)] + (int64_t{1} << shift) / 3) >> shift;
        level[p] = coef[p] < 0 ? -q : q;
    }
    return level;
}

// Levels of a random residual block with samples in [-amplitude, amplitude].
inline std::array<int64_t, 16> randomLevels4x4(Rng& rng, int qp, int amplitude) {
    std::array<int64_t, 16> x{};
    // Smooth or noisy blocks, at random.
    const int64_t base = rng.range(-amplitude, amplitude);
    const int64_t spread = rng.coin() ? amplitude : amplitude / 8;
    for (auto& v : x) v = clip3(-amplitude, amplitude, base + rng.range(-spread, spread));
    return quantize4x4(forwardCore4x4(x), qp);
}

// A residual block of N samples: smooth or noisy video of 8 or 14 bits (now and
// then flat at the extreme), or any 16-bit values with the extremes frequent.
enum class ResidualKind { Video8, Video14, Extreme };
template <size_t N>
std::array<int64_t, N> randomResidual(Rng& rng, ResidualKind kind) {
    std::array<int64_t, N> x{};
    if (kind == ResidualKind::Extreme) {
        static constexpr int64_t kPicks[] = {-32768, 32767, -32767, 0, 1, -1};
        for (auto& v : x) v = rng.coin() ? kPicks[rng.range(0, 5)] : rng.range(-32768, 32767);
        return x;
    }
    const int64_t amp = kind == ResidualKind::Video8 ? 255 : 16383;
    const int64_t base = rng.range(-amp, amp), spread = rng.coin() ? amp : amp / 16;
    for (auto& v : x) v = clip3(-amp, amp, base + rng.range(-spread, spread));
    if (rng.range(0, 7) == 0) x.fill(rng.coin() ? amp : -amp);
    return x;
}

// The 4x4 inverse transform as the 16-bit exports compute it:
// Rows wrap to 16 bits; in the columns e, f, g, h wrap to 16 bits and each
// output is their sum plus 32 at full width, shifted by 6.
inline std::array<int16_t, 16> modelInvWrap16(const std::array<int16_t, 16>& d) {
    std::array<int16_t, 16> f{}, out{};
    for (int i = 0; i < 4; ++i) {
        const int32_t x0 = d[4 * i], x1 = d[4 * i + 1], x2 = d[4 * i + 2], x3 = d[4 * i + 3];
        const int32_t e = x0 + x2, fv = x0 - x2, g = (x1 >> 1) - x3, h = x1 + (x3 >> 1);
        f[4 * i] = wrap16(e + h);
        f[4 * i + 1] = wrap16(fv + g);
        f[4 * i + 2] = wrap16(fv - g);
        f[4 * i + 3] = wrap16(e - h);
    }
    for (int j = 0; j < 4; ++j) {
        const int32_t x0 = f[j], x1 = f[4 + j], x2 = f[8 + j], x3 = f[12 + j];
        const int32_t e = wrap16(x0 + x2), fv = wrap16(x0 - x2), g = wrap16((x1 >> 1) - x3), h = wrap16(x1 + (x3 >> 1));
        out[j] = wrap16((e + h + 32) >> 6);
        out[4 + j] = wrap16((fv + g + 32) >> 6);
        out[8 + j] = wrap16((fv - g + 32) >> 6);
        out[12 + j] = wrap16((e - h + 32) >> 6);
    }
    return out;
}

// The 4x4 inverse transform in 32-bit wrapping arithmetic, with the final (x + 32) >> 6:
// 32-bit wrapping arithmetic throughout, done in unsigned 32 bits.
inline std::array<int32_t, 16> modelInv32(const std::array<int32_t, 16>& d) {
    auto pass = [](uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t* o) {
        const uint32_t e = x0 + x2, f = x0 - x2;
        const uint32_t g = static_cast<uint32_t>(static_cast<int32_t>(x1) >> 1) - x3;
        const uint32_t h = x1 + static_cast<uint32_t>(static_cast<int32_t>(x3) >> 1);
        o[0] = e + h;
        o[1] = f + g;
        o[2] = f - g;
        o[3] = e - h;
    };
    uint32_t t[16], o[4];
    for (int i = 0; i < 4; ++i) {
        pass(static_cast<uint32_t>(d[4 * i]), static_cast<uint32_t>(d[4 * i + 1]), static_cast<uint32_t>(d[4 * i + 2]),
             static_cast<uint32_t>(d[4 * i + 3]), o);
        for (int j = 0; j < 4; ++j) t[4 * i + j] = o[j];
    }
    std::array<int32_t, 16> out{};
    for (int j = 0; j < 4; ++j) {
        pass(t[j], t[4 + j], t[8 + j], t[12 + j], o);
        for (int i = 0; i < 4; ++i) out[4 * i + j] = static_cast<int32_t>(o[i] + 32u) >> 6;
    }
    return out;
}

}  // namespace qevtest::h264
