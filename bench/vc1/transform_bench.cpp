// VC-1 transforms, quantization, inverse quantization and Hadamard sums: each
// export against a plain scalar loop of the same formulas, over 256 blocks in cache.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/random.h"
#include "support/vc1_transform_model.h"

namespace {

#define QEV_SCALAR __attribute__((noinline, optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns")))

using qevtest::vc1::Block;

// With 64 coefficients of 2 bytes per block, each vector in Blocks takes 32 KiB.
constexpr int kBlocks = 256;

// Clamps to the 16-bit range but returns 32 bits, so the callers can go on calculating without
// casts.
inline int32_t sat(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// Residual-like blocks (within +-255) and their coefficients with a dead zone.
struct Blocks {
    // Block b starts at 64 * b whatever its size, and a smaller block is packed at w values a row
    // from there. That is why the benchmarks step by 64 between blocks but pass 2 * W bytes as the
    // row step.
    Blocks(int w, int h) : residuals(64 * kBlocks), coefficients(64 * kBlocks), out(64 * kBlocks) {
        qevtest::Rng rng(31);
        for (int b = 0; b < kBlocks; ++b) {
            Block x{};
            // Each block gets its own noise amplitude and diagonal slope. The slope term is g
            // times column minus row, so for w = 8 and i = 10 (column 2, row 1) it adds g.
            const int amp = static_cast<int>(rng.range(4, 255)), g = static_cast<int>(rng.range(-8, 8));
            for (int i = 0; i < w * h; ++i)
                x[i] = static_cast<int16_t>(std::clamp<int64_t>(g * (i % w - i / w) + rng.range(-amp, amp), -255, 255));
            Block d = qevtest::vc1::forward(w, h, x);
            // Starts at 1 so that the first coefficient survives however small it is; the others
            // are zeroed below magnitude 12.
            for (int i = 1; i < w * h; ++i)
                if (std::abs(d[i]) < 12) d[i] = 0;
            std::copy(x.begin(), x.end(), residuals.begin() + 64 * b);
            std::copy(d.begin(), d.end(), coefficients.begin() + 64 * b);
        }
    }
    // The coefficients of block b copied to its output, for the in-place quantizers.
    void restore(int b) {
        for (int i = 0; i < 64; i += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&out[64 * b + i]),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(&coefficients[64 * b + i])));
    }
    // out is the destination of both the library call and the scalar loop, so its contents belong
    // to whichever ran last.
    std::vector<int16_t> residuals, coefficients, out;
};

// ---- Scalar references ----

// The inverse transform in its even/odd form: rows (x + 4) >> 3, columns
// (x + 64 [+ 1]) >> 7, the column sum and difference of rows 0 and H/2 in 16 bits.
template <int N>
inline void inverse1d(const int32_t* s, int stride, int32_t* o, bool columns) {
    // A stride of 1 walks a row and a stride of W walks a column, which lets one function serve
    // both passes.
    auto at = [&](int k) { return s[stride * k]; };
    if constexpr (N == 8) {
        // The cast wraps rather than saturates: in the column pass 30000 + 10000 becomes -25536.
        // Replacing it with sat would change results for such input.
        const int32_t sum = columns ? static_cast<int16_t>(at(0) + at(4)) : at(0) + at(4);
        const int32_t diff = columns ? static_cast<int16_t>(at(0) - at(4)) : at(0) - at(4);
        const int32_t t1 = 12 * sum, t2 = 12 * diff;
        const int32_t t3 = 16 * at(2) + 6 * at(6), t4 = 6 * at(2) - 16 * at(6);
        const int32_t e[4] = {t1 + t3, t2 + t4, t2 - t4, t1 - t3};
        const int32_t d[4] = {16 * at(1) + 15 * at(3) + 9 * at(5) + 4 * at(7),
                              15 * at(1) - 4 * at(3) - 16 * at(5) - 9 * at(7),
                              9 * at(1) - 16 * at(3) + 4 * at(5) + 15 * at(7),
                              4 * at(1) - 9 * at(3) + 15 * at(5) - 16 * at(7)};
        // Outputs i and 7 - i share the same even and odd parts and differ only in the sign of the
        // odd one, so four steps give all eight values.
        for (int i = 0; i < 4; ++i) {
            o[stride * i] = e[i] + d[i];
            // The extra 1 goes to rows 4 to 7 of the column pass only. Together with the later +
            // 64 it lifts a value of 63 to 128, which gives 1 where the upper rows would give 0.
            // The 4-point branch has no such term.
            o[stride * (7 - i)] = e[i] - d[i] + (columns ? 1 : 0);
        }
    } else {
        const int32_t sum = columns ? static_cast<int16_t>(at(0) + at(2)) : at(0) + at(2);
        const int32_t diff = columns ? static_cast<int16_t>(at(0) - at(2)) : at(0) - at(2);
        const int32_t d0 = 22 * at(1) + 10 * at(3), d1 = 10 * at(1) - 22 * at(3);
        o[0] = 17 * sum + d0;
        o[stride] = 17 * diff + d1;
        o[2 * stride] = 17 * diff - d1;
        o[3 * stride] = 17 * sum - d0;
    }
}

template <int W, int H>
QEV_SCALAR void scalarInverse(const int16_t* src, int16_t* dst) {
    int32_t in[64], t[64], o[64];
    for (int i = 0; i < W * H; ++i) in[i] = src[i];
    for (int r = 0; r < H; ++r) {
        // Rows must come before columns because each pass rounds. For 8x8 with only a first
        // coefficient of 64, the row pass gives (12 * 64 + 4) >> 3 = 96 across row 0, and the
        // column pass (12 * 96 + 64) >> 7 = 9 everywhere.
        inverse1d<W>(in + W * r, 1, t + W * r, false);
        for (int j = 0; j < W; ++j) t[W * r + j] = sat((t[W * r + j] + 4) >> 3);
    }
    for (int j = 0; j < W; ++j) inverse1d<H>(t + j, W, o + j, true);
    for (int i = 0; i < W * H; ++i) dst[i] = static_cast<int16_t>(sat((o[i] + 64) >> 7));
}

template <int W, int H>
QEV_SCALAR void scalarForward(const int16_t* src, int16_t* dst) {
    // Built once per block size on the first call and reused afterwards. Row k holds the weights
    // of output k, so the inner loops read the table sequentially.
    static const auto basisW = [] {
        std::array<int32_t, 64> b{};
        for (int k = 0; k < W; ++k)
            for (int j = 0; j < W; ++j) b[W * k + j] = qevtest::vc1::forwardBasis(W, k, j);
        return b;
    }();
    static const auto basisH = [] {
        std::array<int32_t, 64> b{};
        for (int k = 0; k < H; ++k)
            for (int j = 0; j < H; ++j) b[H * k + j] = qevtest::vc1::forwardBasis(H, k, j);
        return b;
    }();
    // The shifts depend on the length of each pass: 11 and 19 for 4 points, 12 and 20 for 8. An
    // 8x4 block therefore uses 12 for its rows and 19 for its columns.
    constexpr int s = W == 4 ? 11 : 12, t = H == 4 ? 19 : 20;
    int32_t y[64];
    for (int r = 0; r < H; ++r)
        for (int k = 0; k < W; ++k) {
            // Starts at half the divisor to round to nearest. The sum is unsigned so that the
            // additions may wrap without undefined behaviour, and it is cast back to signed before
            // the shift to keep the sign.
            uint32_t sum = 1u << (s - 1);
#pragma GCC unroll 8
            for (int j = 0; j < W; ++j) sum += static_cast<uint32_t>(basisW[W * k + j] * src[W * r + j]);
            y[W * r + k] = sat(static_cast<int32_t>(sum) >> s);
        }
    for (int c = 0; c < W; ++c)
        for (int k = 0; k < H; ++k) {
            uint32_t sum = 1u << (t - 1);
#pragma GCC unroll 8
            for (int r = 0; r < H; ++r) sum += static_cast<uint32_t>(basisH[H * k + r] * y[W * r + c]);
            dst[W * k + c] = static_cast<int16_t>(sat(static_cast<int32_t>(sum) >> t));
        }
}

// level = floor(m v / 2^(16+s)) + (v < 0), QP 13: m 20165, s 2.
QEV_SCALAR void scalarQuant8x8(int16_t* block, bool nonuniform) {
    // Fixed to one quantizer: 20165 / 2^18 is just above 1/13. The benchmark must therefore pass
    // 13 to the library as well.
    constexpr int kQp = 13, kShift = 18;
    constexpr int32_t kFactor = 20165;
    for (int i = 0; i < 64; ++i) {
        int32_t v = block[i];
        // Moves the value 6 towards zero before the division. Small values may cross zero, but
        // still end at level 0: 3 becomes -3, whose product shifts to -1, and the correction below
        // brings it back to 0.
        if (nonuniform) v -= (v > 0 ? kQp >> 1 : (v < 0 ? -(kQp >> 1) : 0));
        // The right shift rounds down, so adding 1 for negative values makes the levels symmetric:
        // 26 gives 2, and -26 gives -3 + 1 = -2. The product fits 32 bits for any 16-bit input.
        block[i] = static_cast<int16_t>(((kFactor * v) >> kShift) + (v < 0));
    }
}

QEV_SCALAR void scalarQuantInv8x8(const int16_t* src, int16_t* dst, int q, bool nonuniform, RoiSize* size) {
    const int half = q >> 1;
    int width = 0, height = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const int32_t l = src[8 * r + c];
            // The offset follows the sign of the level, and zero stays zero: with q 13, level -3
            // gives -39, or -45 when nonuniform. The cast keeps the low 16 bits and does not
            // saturate.
            const int16_t v = static_cast<int16_t>(l * q + (nonuniform ? (l > 0 ? half : (l < 0 ? -half : 0)) : 0));
            dst[8 * r + c] = v;
            // Finds the smallest top-left rectangle holding the nonzero results. Rows are visited
            // in order, so the last hit sets the height, while the width needs a maximum. Hits at
            // row 0, column 5 and row 2, column 1 give 6x3; an all-zero block gives 0x0.
            if (v != 0) {
                width = c + 1 > width ? c + 1 : width;
                height = r + 1;
            }
        }
    size->width = width;
    size->height = height;
}

template <typename T>
QEV_SCALAR void scalarHadamard(const T* src, int16_t* dst, int32_t* pSum) {
    int32_t v[64];
    for (int i = 0; i < 64; ++i) v[i] = src[i];
    // Three in-place butterfly stages over eight values. Each pairs the indices whose bit d is
    // clear with those d further on: for d = 2 the pairs are 0-2, 1-3, 4-6 and 5-7.
    auto stages = [&](int base, int stride) {
#pragma GCC unroll 4
        for (int d = 1; d < 8; d <<= 1)
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i)
                if (!(i & d)) {
                    const int32_t a = v[base + stride * i], b = v[base + stride * (i + d)];
                    // Saturating after every stage makes the order of stages and passes matter for
                    // large input. The benchmark data never gets there, as 64 * 255 = 16320.
                    v[base + stride * i] = sat(a + b);
                    v[base + stride * (i + d)] = sat(a - b);
                }
    };
    for (int r = 0; r < 8; ++r) stages(8 * r, 1);
    for (int c = 0; c < 8; ++c) stages(c, 8);
    // Only the upper bound is checked, because the magnitudes added are never negative.
    auto add = [](int32_t a, int32_t b) { return a + b > 32767 ? 32767 : a + b; };
    int32_t sum = 0;
    for (int c = 0; c < 8; ++c) {
        int32_t m[8];
        // The magnitude of -32768 does not fit 16 bits, so it becomes 32767.
        for (int a = 0; a < 8; ++a) m[a] = v[8 * a + c] == -32768 ? 32767 : std::abs(v[8 * a + c]);
        // Each column's sum is capped at 32767, but the columns are added in 32 bits, so the total
        // can reach 8 * 32767 = 262136.
        sum += add(add(add(m[0], m[1]), add(m[2], m[3])), add(add(m[4], m[5]), add(m[6], m[7])));
    }
    for (int i = 0; i < 64; ++i) dst[i] = static_cast<int16_t>(v[i]);
    *pSum = sum;
}

// ---- Benchmarks ----

template <int W, int H>
void BM_Vc1InverseFull(benchmark::State& state) {
    using Fn = StatusCode (*)(const int16_t*, int32_t, int16_t*, int32_t, RoiSize);
    // Chosen at compile time from the template arguments, so the timed loop contains no size
    // dispatch.
    constexpr Fn kFn = W == 8 ? (H == 8 ? qeviTransform8x8Inv_VC1_16s_C1R : qeviTransform8x4Inv_VC1_16s_C1R)
                              : (H == 8 ? qeviTransform4x8Inv_VC1_16s_C1R : qeviTransform4x4Inv_VC1_16s_C1R);
    Blocks blocks(W, H);
    qevbench::compare(
        state,
        [&] {
            for (int b = 0; b < kBlocks; ++b)
                kFn(&blocks.coefficients[64 * b], 2 * W, &blocks.out[64 * b], 2 * W, {W, H});
            // Makes the compiler treat the written blocks as observed, so the stores cannot be
            // dropped.
            benchmark::ClobberMemory();
        },
        [&] {
            for (int b = 0; b < kBlocks; ++b) scalarInverse<W, H>(&blocks.coefficients[64 * b], &blocks.out[64 * b]);
            benchmark::ClobberMemory();
        },
        kBlocks * W * H * 2);
}
BENCHMARK(BM_Vc1InverseFull<8, 8>);
BENCHMARK(BM_Vc1InverseFull<8, 4>);
BENCHMARK(BM_Vc1InverseFull<4, 8>);
BENCHMARK(BM_Vc1InverseFull<4, 4>);

template <int W, int H>
void BM_Vc1Forward(benchmark::State& state) {
    using Fn = StatusCode (*)(const int16_t*, int32_t, int16_t*, int32_t);
    constexpr Fn kFn = W == 8 ? (H == 8 ? qeviTransform8x8Fwd_VC1_16s_C1R : qeviTransform8x4Fwd_VC1_16s_C1R)
                              : (H == 8 ? qeviTransform4x8Fwd_VC1_16s_C1R : qeviTransform4x4Fwd_VC1_16s_C1R);
    Blocks blocks(W, H);
    qevbench::compare(
        state,
        [&] {
            for (int b = 0; b < kBlocks; ++b) kFn(&blocks.residuals[64 * b], 2 * W, &blocks.out[64 * b], 2 * W);
            benchmark::ClobberMemory();
        },
        [&] {
            for (int b = 0; b < kBlocks; ++b) scalarForward<W, H>(&blocks.residuals[64 * b], &blocks.out[64 * b]);
            benchmark::ClobberMemory();
        },
        kBlocks * W * H * 2);
}
BENCHMARK(BM_Vc1Forward<8, 8>);
BENCHMARK(BM_Vc1Forward<4, 4>);

void BM_Vc1Quant8x8(benchmark::State& state) {
    const bool nonuniform = state.range(0) != 0;
    Blocks blocks(8, 8);
    const auto quant = nonuniform ? qeviQuantInterNonuniform_VC1_16s_C1IR : qeviQuantInterUniform_VC1_16s_C1IR;
    qevbench::compare(
        state,
        [&] {
            for (int b = 0; b < kBlocks; ++b) {
                // The quantizers work in place, so without a fresh copy later passes would
                // quantize levels instead of coefficients. Both sides pay the same copying cost.
                blocks.restore(b);
                quant(&blocks.out[64 * b], 16, 13, {8, 8});
            }
            benchmark::ClobberMemory();
        },
        [&] {
            for (int b = 0; b < kBlocks; ++b) {
                blocks.restore(b);
                scalarQuant8x8(&blocks.out[64 * b], nonuniform);
            }
            benchmark::ClobberMemory();
        },
        kBlocks * 128);
}
BENCHMARK(BM_Vc1Quant8x8)->Arg(0)->Arg(1);

void BM_Vc1QuantInv8x8(benchmark::State& state) {
    const bool nonuniform = state.range(0) != 0;
    Blocks blocks(8, 8);
    // Turns the coefficients into levels before timing starts. Truncating division keeps the
    // products in range: at most 2520 * 13 + 6 = 32766 in magnitude.
    for (auto& v : blocks.coefficients) v = static_cast<int16_t>(v / 13);
    std::vector<RoiSize> sizes(kBlocks);
    const auto inv = nonuniform ? qeviQuantInvInterNonuniform_VC1_16s_C1R : qeviQuantInvInterUniform_VC1_16s_C1R;
    qevbench::compare(
        state,
        [&] {
            for (int b = 0; b < kBlocks; ++b)
                inv(&blocks.coefficients[64 * b], 16, &blocks.out[64 * b], 16, 13, {8, 8}, &sizes[b]);
            benchmark::ClobberMemory();
        },
        [&] {
            for (int b = 0; b < kBlocks; ++b)
                scalarQuantInv8x8(&blocks.coefficients[64 * b], &blocks.out[64 * b], 13, nonuniform, &sizes[b]);
            benchmark::ClobberMemory();
        },
        kBlocks * 128);
}
BENCHMARK(BM_Vc1QuantInv8x8)->Arg(0)->Arg(1);

void BM_Vc1Hadamard8x8(benchmark::State& state) {
    const bool eightBit = state.range(0) != 0;
    Blocks blocks(8, 8);
    std::vector<uint8_t> pixels(64 * kBlocks);
    // Shifts residuals to mid-grey and keeps the low byte, so large ones wrap: 200 becomes 328 and
    // is stored as 72.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(blocks.residuals[i] + 128);
    std::vector<int32_t> sums(kBlocks);
    qevbench::compare(
        state,
        [&] {
            for (int b = 0; b < kBlocks; ++b) {
                // The step is in bytes, so a row of eight samples is 8 here and 16 for the 16-bit
                // input.
                if (eightBit) qeviHadamard8x8Sum_VC1_8u16s(&pixels[64 * b], 8, &blocks.out[64 * b], &sums[b]);
                else qeviHadamard8x8Sum_VC1_16s(&blocks.residuals[64 * b], 16, &blocks.out[64 * b], &sums[b]);
            }
            benchmark::ClobberMemory();
        },
        [&] {
            for (int b = 0; b < kBlocks; ++b) {
                if (eightBit) scalarHadamard(&pixels[64 * b], &blocks.out[64 * b], &sums[b]);
                else scalarHadamard(&blocks.residuals[64 * b], &blocks.out[64 * b], &sums[b]);
            }
            benchmark::ClobberMemory();
        },
        kBlocks * 64 * (eightBit ? 1 : 2));
}
BENCHMARK(BM_Vc1Hadamard8x8)->Arg(1)->Arg(0);

}  // namespace
