// MPEG-4 quarter-sample copies at every position and rounding of 16x16, 16x8
// and 8x8 blocks, and the overlapped block motion compensation, against
// plain scalar loops of the same formulas in the same run. Blocks sit at an
// odd column of a 64-byte-wide plane of smooth content with edges, in cache.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/mpeg4_mc_model.h"
#include "support/random.h"

namespace {

// noipa keeps the compiler from inlining or specialising these loops for their callers, and the
// two options switch off loop and straight-line vectorization.
#define QEV_SCALAR __attribute__((noipa, optimize("no-tree-vectorize", "no-tree-slp-vectorize")))

constexpr int32_t kStep = 64;
// Row 20, column 21 leaves room on all sides, so the negative vectors of the overlapped benchmarks
// still read inside the 48-row plane.
constexpr int kOffset = 20 * kStep + 21;

// A wrapping ramp, a jump of 90 after column 30 and slight noise. The sum peaks at 127 + 90 + 8 =
// 225, so the cast never wraps.
std::vector<uint8_t> picture(uint64_t seed) {
    qevtest::Rng rng(seed);
    std::vector<uint8_t> p(kStep * 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < kStep; ++x)
            p[static_cast<size_t>(y * kStep + x)] = static_cast<uint8_t>(((x * 5 + y * 3) & 127) + (x > 30 ? 90 : 0) +
                                                                         rng.range(0, 8));
    return p;
}

// ---- Scalar reference ----

using qevtest::mpeg4mc::clip255;
using qevtest::mpeg4mc::mirror;

// The n values at offset d of the line p(0..n), samples pStep apart.
inline void filterLine(const uint8_t* p, ptrdiff_t pStep, int n, int d, int r, uint8_t* out, ptrdiff_t outStep) {
    // Holds the line extended by three samples at each end, n + 7 values, which is 23 for the
    // largest n of 16.
    int e[24];
    // The extension is taken from the line itself through mirror, so the filter needs just n + 1
    // real samples.
    for (int k = -3; k <= n + 3; ++k) e[k + 3] = p[mirror(n, k) * pStep];
    for (int i = 0; i < n; ++i) {
        const int* m = e + i + 3;
        // The eight taps sum to 32, matching the shift by 5, so a flat line keeps its value.
        const int sum = 20 * (m[0] + m[1]) - 6 * (m[-1] + m[2]) + 3 * (m[-2] + m[3]) - (m[-3] + m[4]);
        // With r = 0 halves round up, with r = 1 down: a sum of 48 gives 2 or 1. The negative taps
        // can overshoot, so the value is clipped before any averaging.
        const int h = clip255((sum + 16 - r) >> 5);
        int v = h;
        // Offset 2 is the filtered value itself. Offsets 1 and 3 average it with the nearer whole
        // sample, left or right, using the same rounding control.
        if (d == 0) v = m[0];
        else if (d == 1) v = (h + m[0] + 1 - r) >> 1;
        else if (d == 3) v = (h + m[1] + 1 - r) >> 1;
        out[i * outStep] = static_cast<uint8_t>(v);
    }
}

// Filters rows into t, then columns of t. The intermediate is already rounded and clipped to 8
// bits, so swapping the passes could change results.
QEV_SCALAR void refQuarterPel(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int w, int h, int pos, int r) {
    const int dx = pos & 3, dy = pos >> 2;
    uint8_t t[17 * 16];
    // A vertical fraction needs one row more, since filterLine reads samples 0 to h to make h
    // values. That is why t has 17 rows.
    const int rows = dy ? h + 1 : h;
    for (int y = 0; y < rows; ++y) {
        if (dx) filterLine(s + y * ss, 1, w, dx, r, t + 16 * y, 1);
        else
            for (int x = 0; x < w; ++x) t[16 * y + x] = s[y * ss + x];
    }
    if (dy) {
        for (int x = 0; x < w; ++x) filterLine(t + x, 16, h, dy, r, d + x, ds);
    } else {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) d[y * ds + x] = t[16 * y + x];
    }
}

// ---- Quarter-sample copies ----

using CopyFn = StatusCode (*)(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t);

void BM_Mpeg4CopyQP(benchmark::State& state) {
    // The first benchmark argument indexes this table, so its order must match the range 0 to 2
    // registered below.
    static const struct {
        CopyFn fn;
        int w, h;
    } kSizes[3] = {{qeviCopy16x16QP_MPEG4_8u_C1R, 16, 16}, {qeviCopy16x8QP_MPEG4_8u_C1R, 16, 8}, {qeviCopy8x8QP_MPEG4_8u_C1R, 8, 8}};
    const auto& size = kSizes[state.range(0)];
    const int32_t pos = static_cast<int32_t>(state.range(1)), r = static_cast<int32_t>(state.range(2));
    const std::vector<uint8_t> ref = picture(1);
    std::vector<uint8_t> dst(kStep * 16), dstRef(kStep * 16);
    const uint8_t* src = ref.data() + kOffset;
    qevbench::compare(
        state,
        [&] {
            size.fn(src, kStep, dst.data(), kStep, pos, r);
            benchmark::ClobberMemory();
        },
        [&] {
            refQuarterPel(src, kStep, dstRef.data(), kStep, size.w, size.h, pos, r);
            benchmark::ClobberMemory();
        },
        size.w * size.h);
    state.SetLabel(std::to_string(size.w) + "x" + std::to_string(size.h) + " dx " + std::to_string(pos & 3) + " dy " +
                   std::to_string(pos >> 2) + " r" + std::to_string(r));
}
// Three sizes, sixteen positions and two roundings make 96 cases.
BENCHMARK(BM_Mpeg4CopyQP)->ArgsProduct({{0, 1, 2}, benchmark::CreateDenseRange(0, 15, 1), {0, 1}});

// ---- Overlapped block motion compensation ----

inline int halfPel(const uint8_t* s, int32_t ss, int x, int y, const int16_t* mv, int r) {
    // The shift rounds down and the low bit is the half, which also holds for negative vectors: -3
    // gives -2 whole samples plus one half, or -1.5.
    const uint8_t* a = s + (y + (mv[1] >> 1)) * ss + x + (mv[0] >> 1);
    // Bit 0 selects a horizontal half and bit 1 a vertical one. Samples 10 and 11 average to 11
    // with r = 0 and to 10 with r = 1.
    switch ((mv[0] & 1) | ((mv[1] & 1) << 1)) {
        case 0: return a[0];
        case 1: return (a[0] + a[1] + 1 - r) >> 1;
        case 2: return (a[0] + a[ss] + 1 - r) >> 1;
        default: return (a[0] + a[1] + a[ss] + a[ss + 1] + 2 - r) >> 2;
    }
}

// Entry 0 is the block's own vector; 1 and 2 serve its left and right halves, 3 and 4 its top and
// bottom halves. Each holds x, then y.
struct Mvs {
    int16_t v[5][2];
};

// Every sample is predicted three times, with the block's own vector, the one for its side and the
// one for its top or bottom half, and blend weights them by position.
QEV_SCALAR void refObmcHalfPel(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int n, const Mvs& m, int r) {
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int pc = halfPel(s, ss, x, y, m.v[0], r);
            const int ph = halfPel(s, ss, x, y, m.v[x < n / 2 ? 1 : 2], r);
            const int pv = halfPel(s, ss, x, y, m.v[y < n / 2 ? 3 : 4], r);
            d[y * ds + x] = static_cast<uint8_t>(qevtest::mpeg4mc::blend(n, x, y, pc, ph, pv));
        }
}

// Predicts the whole 8x8 block with all five vectors first, because the quarter-sample filter
// works on lines, then picks three values per sample.
QEV_SCALAR void refObmcQuarterPel(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, const Mvs& m, int r) {
    uint8_t p[5][64];
    for (int i = 0; i < 5; ++i) {
        const int16_t* mv = m.v[i];
        // Splits each component into whole samples and a fraction of 0 to 3: -7 becomes -2 and 1,
        // as -8 + 1 = -7. The fractions are packed as dx + 4 * dy, the form refQuarterPel unpacks.
        refQuarterPel(s + (mv[1] >> 2) * ss + (mv[0] >> 2), ss, p[i], 8, 8, 8, (mv[0] & 3) + 4 * (mv[1] & 3), r);
    }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int i = 8 * y + x;
            d[y * ds + x] = static_cast<uint8_t>(qevtest::mpeg4mc::blend(8, x, y, p[0][i], p[x < 4 ? 1 : 2][i], p[y < 4 ? 3 : 4][i]));
        }
}

using ObmcFn = StatusCode (*)(const uint8_t*, int32_t, uint8_t*, int32_t, const int16_t*, const int16_t*,
                              const int16_t*, const int16_t*, const int16_t*, int32_t);

// Five different vectors with fractions in both directions.
template <int N, bool Quarter>
void BM_Mpeg4Obmc(benchmark::State& state) {
    // Quarter ignores N when choosing the function, and its reference is fixed at 8x8, so it must
    // be instantiated with N = 8.
    const ObmcFn fn = Quarter ? qeviOBMC8x8QP_MPEG4_8u_C1R : (N == 8 ? qeviOBMC8x8HP_MPEG4_8u_C1R : qeviOBMC16x16HP_MPEG4_8u_C1R);
    const Mvs m = Quarter ? Mvs{{{5, -3}, {-7, 2}, {9, 6}, {-2, -13}, {3, 11}}}
                          : Mvs{{{3, -1}, {-3, 2}, {5, 3}, {-2, -5}, {1, 7}}};
    const std::vector<uint8_t> ref = picture(2);
    std::vector<uint8_t> dst(kStep * 16), dstRef(kStep * 16);
    const uint8_t* src = ref.data() + kOffset;
    qevbench::compare(
        state,
        [&] {
            // The vectors are passed in the order of Mvs, and both sides use rounding control 0.
            fn(src, kStep, dst.data(), kStep, m.v[0], m.v[1], m.v[2], m.v[3], m.v[4], 0);
            benchmark::ClobberMemory();
        },
        [&] {
            if constexpr (Quarter) refObmcQuarterPel(src, kStep, dstRef.data(), kStep, m, 0);
            else refObmcHalfPel(src, kStep, dstRef.data(), kStep, N, m, 0);
            benchmark::ClobberMemory();
        },
        N * N);
}
BENCHMARK(BM_Mpeg4Obmc<8, false>)->Name("BM_Mpeg4Obmc8x8HP");
BENCHMARK(BM_Mpeg4Obmc<16, false>)->Name("BM_Mpeg4Obmc16x16HP");
BENCHMARK(BM_Mpeg4Obmc<8, true>)->Name("BM_Mpeg4Obmc8x8QP");

}  // namespace
