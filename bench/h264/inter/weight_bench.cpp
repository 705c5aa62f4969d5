// H.264 weighted prediction and block averaging: the exports against plain
// scalar loops of clause 8.4.2.3 doing the same work, 16x16 and 8x8 blocks of a
// 64-sample-wide plane, data in cache.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/random.h"

namespace {

// Distance between rows in samples, the same for sources and destinations, so one index y * kStep
// + x addresses a sample in each plane. It must not be less than the widest row written, 16
// samples.
constexpr int32_t kStep = 64;

// Fills a vector from a generator seeded with `seed`, so a given seed yields the same samples on
// each run, while the two sources in Planes8 use different seeds. maxValue must fit T, since the
// drawn value is narrowed by the cast.
template <typename T>
std::vector<T> randomSamples(size_t n, uint64_t seed, int maxValue) {
    qevtest::Rng rng(seed);
    std::vector<T> v(n);
    for (auto& s : v) s = static_cast<T>(rng.range(0, maxValue));
    return v;
}

// Clamps while the value is still an int. The references call it before narrowing to a sample;
// casting first would wrap, so 260 would become 4 instead of 255.
inline int clipTo(int v, int maxValue) { return v < 0 ? 0 : (v > maxValue ? maxValue : v); }

// Scalar references: plain loops over distinct (restrict) blocks that the
// compiler is free to vectorise with its full cost model, so that the speedup
// column compares with the best a plain loop gives. The block width W is a
// constant, as in a codec's own per-size loops, so that each width gets a
// vector length that fits it.
#define QEV_REFERENCE __attribute__((noinline, optimize("O3")))

// f.operator()<W>() with the width w (4, 8 or 16) as the constant W.
template <typename F>
void withWidth(int w, const F& f) {
    // The width is known at run time but the loops need it as a template argument, hence one call
    // per width. Whatever is not 4 or 8 ends up in the 16 branch, so callers must pass one of the
    // three widths.
    if (w == 4) f.template operator()<4>();
    else if (w == 8) f.template operator()<8>();
    else f.template operator()<16>();
}

// Bi-predictive weighting with explicit weights. The weighted sum is rounded and shifted by logWD
// + 1, the extra bit because two predictions are added; the mean offset comes after the shift and
// the clamp last. With logWD 5, weights 45 and 19 and offsets -3 and 6, two samples of 100 give
// (6400 + 32) >> 6 = 100, plus 2, so 102.
template <int w>
QEV_REFERENCE void scalarExplicit(const uint8_t* __restrict a, const uint8_t* __restrict b, uint8_t* __restrict d,
                                  int32_t step, int logWD, int w1, int o1, int w2, int o2, int h) {
    // Mean of the two offsets, a half rounding up: -3 and 6 give 4 >> 1 = 2. It is constant over
    // the block, so it is worked out once.
    const int offset = (o1 + o2 + 1) >> 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * step + x;
            d[i] = static_cast<uint8_t>(clipTo(((a[i] * w1 + b[i] * w2 + (1 << logWD)) >> (logWD + 1)) + offset, 255));
        }
}

// The explicit formula with logWD fixed at 5 and no offsets, which leaves + 32 and >> 6. A weight
// may be negative, so both ends of the clamp count: with 112 and -48, samples 200 and 0 give 350,
// cut to 255, and samples 0 and 200 give -150, raised to 0.
template <int w>
QEV_REFERENCE void scalarImplicit(const uint8_t* __restrict a, const uint8_t* __restrict b, uint8_t* __restrict d,
                                  int32_t step, int w1, int w2, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * step + x;
            d[i] = static_cast<uint8_t>(clipTo((a[i] * w1 + b[i] * w2 + 32) >> 6, 255));
        }
}

// Rounded mean of two blocks. It needs no clamp, as the largest case, (255 + 255 + 1) >> 1, is
// still 255.
template <int w>
QEV_REFERENCE void scalarAverage(const uint8_t* __restrict a, const uint8_t* __restrict b, uint8_t* __restrict d,
                                 int32_t step, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * step + x;
            d[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
        }
}

// Weights one block in place, so d is both source and destination. With logWD 5, weight 45 and
// offset -7, a sample of 100 becomes ((4500 + 16) >> 5) - 7 = 134.
template <int w>
QEV_REFERENCE void scalarUni(uint8_t* __restrict d, int32_t step, int logWD, int weight, int offset, int h) {
    // Half of the divisor 1 << logWD. At logWD 0 there is nothing to round, and the test keeps the
    // shift count from becoming -1, which is undefined.
    const int round = logWD > 0 ? 1 << (logWD - 1) : 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t& v = d[y * step + x];
            v = static_cast<uint8_t>(clipTo(((v * weight + round) >> logWD) + offset, 255));
        }
}

// Mixes a into d in place, so each call builds on what the last one left in d. With weights 45 and
// 19, shift 6 and offset 3, a = 100 over d = 0 gives 73, and the next call gives 95.
template <int w>
QEV_REFERENCE void scalarWeightedAverage(const uint8_t* __restrict a, uint8_t* __restrict d, int32_t step, int w1,
                                         int w2, int shift, int offset, int h) {
    const int round = shift > 0 ? 1 << (shift - 1) : 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * step + x;
            d[i] = static_cast<uint8_t>(clipTo(((a[i] * w1 + d[i] * w2 + round) >> shift) + offset, 255));
        }
}

// Two source planes and one destination per side, each 32 rows of 64 bytes, which holds a 16x16
// block. Separate destinations keep the export and the reference from working on each other's
// output when they update in place.
struct Planes8 {
    std::vector<uint8_t> a = randomSamples<uint8_t>(kStep * 32, 1, 255);
    std::vector<uint8_t> b = randomSamples<uint8_t>(kStep * 32, 2, 255);
    std::vector<uint8_t> d = std::vector<uint8_t>(kStep * 32);
    std::vector<uint8_t> dRef = std::vector<uint8_t>(kStep * 32);
};

// Weights with |w1| + |w2| up to 128 (16-bit lanes) and above it (32-bit lanes).
void BM_WeightExplicitBi(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const bool wide = state.range(1) != 0;
    // Static, so the planes are filled once and shared by the sizes and weight sets this function
    // runs with.
    static Planes8 p;
    // 45 + 19 = 64 = 1 << (logWD + 1), so the narrow set keeps the sample level. The wide set has
    // 190 over 128, which raises the level by about half.
    const int logWD = wide ? 6 : 5, w1 = wide ? 100 : 45, o1 = -3, w2 = wide ? 90 : 19, o2 = 6;
    state.SetLabel(wide ? "32-bit lanes" : "16-bit lanes");
    qevbench::compare(
        state,
        [&] {
            qeviBiDirWeightBlock_H264_8u_P2P1R(p.a.data(), p.b.data(), p.d.data(), kStep, kStep, logWD, w1, o1, w2, o2,
                                               RoiSize{size, size});
            // Makes the destination observable, so that the compiler cannot drop stores whose
            // result is not read here.
            benchmark::DoNotOptimize(p.d.data());
        },
        [&] {
            withWidth(size, [&]<int W>() {
                scalarExplicit<W>(p.a.data(), p.b.data(), p.dRef.data(), kStep, logWD, w1, o1, w2, o2, size);
            });
            benchmark::DoNotOptimize(p.dRef.data());
        },
        size * size);
}

void BM_WeightImplicitBi(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const bool wide = state.range(1) != 0;
    static Planes8 p;
    // Both pairs sum to 64, which the fixed >> 6 turns into unity gain. The second passes the 128
    // limit by its magnitudes, 112 + 48 = 160.
    const int w1 = wide ? 112 : 40, w2 = wide ? -48 : 24;
    state.SetLabel(wide ? "32-bit lanes" : "16-bit lanes");
    qevbench::compare(
        state,
        [&] {
            qeviBiDirWeightBlockImplicit_H264_8u_P2P1R(p.a.data(), p.b.data(), p.d.data(), kStep, kStep, w1, w2,
                                                       RoiSize{size, size});
            benchmark::DoNotOptimize(p.d.data());
        },
        [&] {
            withWidth(size, [&]<int W>() { scalarImplicit<W>(p.a.data(), p.b.data(), p.dRef.data(), kStep, w1, w2, size); });
            benchmark::DoNotOptimize(p.dRef.data());
        },
        size * size);
}

void BM_WeightAverageBlock(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    static Planes8 p;
    qevbench::compare(
        state,
        [&] {
            qeviInterpolateBlock_H264_8u_P3P1R(p.a.data(), p.b.data(), p.d.data(), size, size, kStep, kStep, kStep);
            benchmark::DoNotOptimize(p.d.data());
        },
        [&] {
            withWidth(size, [&]<int W>() { scalarAverage<W>(p.a.data(), p.b.data(), p.dRef.data(), kStep, size); });
            benchmark::DoNotOptimize(p.dRef.data());
        },
        size * size);
}

// Interleaved chroma, 8x8 pairs: the same explicit formula per component.
void BM_WeightExplicitBiC2(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    static Planes8 p;
    const ChromaWeightParams q1{5, 45, -20, -3, 7}, q2{5, 19, 83, 6, -1};
    const WeightBlockParams bp{p.a.data(), kStep, p.b.data(), kStep, p.d.data(), kStep, size, size, 8};
    qevbench::compare(
        state,
        [&] {
            qeviBiDirWeightBlock_H264_8u_C2R(&bp, &q1, &q2);
            benchmark::DoNotOptimize(p.d.data());
        },
        [&] {
            // The low four bits of q1's logWD serve both components, while the offsets are
            // averaged for U and V separately.
            const int logWD = q1.logWD & 15;
            const int ou = (q1.offsetU + q2.offsetU + 1) >> 1, ov = (q1.offsetV + q2.offsetV + 1) >> 1;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < 2 * size; ++x) {
                    // size counts U/V pairs, so a row holds 2 * size bytes, 16 for size 8. U lies
                    // at even x and V at odd x, and this parity selects the weights and the
                    // offset.
                    const int i = y * kStep + x;
                    const bool u = (x & 1) == 0;
                    const int s = p.a[i] * (u ? q1.weightU : q1.weightV) + p.b[i] * (u ? q2.weightU : q2.weightV);
                    p.dRef[i] = static_cast<uint8_t>(clipTo(((s + (1 << logWD)) >> (logWD + 1)) + (u ? ou : ov), 255));
                }
            benchmark::DoNotOptimize(p.dRef.data());
        },
        2 * size * size);
}

// 16-bit samples at bit depth 10.
void BM_WeightExplicitBi16u(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    // Sizes that keep the blocks off the same offsets modulo 4 KiB (no false store-to-load aliasing).
    static std::vector<uint16_t> a = randomSamples<uint16_t>(kStep * 32 + 200, 3, 1023);
    // Without the extra samples each array would take 64 * 32 * 2 = 4096 bytes, exactly 4 KiB.
    static std::vector<uint16_t> b = randomSamples<uint16_t>(kStep * 32 + 400, 4, 1023);
    static std::vector<uint16_t> d(kStep * 32 + 600), dRef(kStep * 32 + 600);
    const int logWD = 5, w1 = 45, o1 = -12, w2 = 19, o2 = 24;
    const WeightBlockParams bp{a.data(), kStep, b.data(), kStep, d.data(), kStep, size, size, 10};
    qevbench::compare(
        state,
        [&] {
            qeviBidirWeight_H264_16u_P2P1R(&bp, logWD, w1, o1, w2, o2);
            benchmark::DoNotOptimize(d.data());
        },
        [&] {
            // The arithmetic of scalarExplicit with the clamp at the 10-bit maximum: the offset is
            // 13 >> 1 = 6, so two samples of 1020 give 1026, cut to 1023.
            const int offset = (o1 + o2 + 1) >> 1;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const int i = y * kStep + x;
                    dRef[i] = static_cast<uint16_t>(
                        clipTo(((a[i] * w1 + b[i] * w2 + (1 << logWD)) >> (logWD + 1)) + offset, 1023));
                }
            benchmark::DoNotOptimize(dRef.data());
        },
        2 * size * size);
}

// Uni-directional weighting in place, in 16-bit lanes (|weight| <= 128, logWD
// <= 7) and in 32-bit lanes (the timing does not depend on the samples).
void BM_WeightUni(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const bool wide = state.range(1) != 0;
    static Planes8 p;
    // The wide set is past both 16-bit limits: logWD 9 is above 7 and the weight 700 above 128.
    const int logWD = wide ? 9 : 5, weight = wide ? 700 : 45, offset = -7;
    state.SetLabel(wide ? "32-bit lanes" : "16-bit lanes");
    qevbench::compare(
        state,
        [&] {
            qeviUniDirWeightBlock_H264_8u_C1IR(p.d.data(), kStep, logWD, weight, offset, RoiSize{size, size});
            benchmark::DoNotOptimize(p.d.data());
        },
        [&] {
            withWidth(size, [&]<int W>() { scalarUni<W>(p.dRef.data(), kStep, logWD, weight, offset, size); });
            benchmark::DoNotOptimize(p.dRef.data());
        },
        size * size);
}

// The weighted average in place.
void BM_WeightedAverage(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    static Planes8 p;
    // The weights sum to 1 << shift, so the result is a true average of a and d before the offset
    // is added.
    const int w1 = 45, w2 = 19, shift = 6, offset = 3;
    qevbench::compare(
        state,
        [&] {
            qeviWeightedAverage_H264_8u_C1IR(p.a.data(), p.d.data(), kStep, w1, w2, shift, offset,
                                             RoiSize{size, size});
            benchmark::DoNotOptimize(p.d.data());
        },
        [&] {
            withWidth(size, [&]<int W>() {
                scalarWeightedAverage<W>(p.a.data(), p.dRef.data(), kStep, w1, w2, shift, offset, size);
            });
            benchmark::DoNotOptimize(p.dRef.data());
        },
        size * size);
}

// The first list is the block size, read as range(0), and the second the weight set, read as
// range(1). A function that reads range(1) must be registered with both lists.
BENCHMARK(BM_WeightExplicitBi)->ArgsProduct({{16, 8}, {0, 1}});
BENCHMARK(BM_WeightUni)->ArgsProduct({{16, 8, 4}, {0, 1}});
BENCHMARK(BM_WeightedAverage)->ArgsProduct({{16, 8}});
BENCHMARK(BM_WeightImplicitBi)->ArgsProduct({{16, 8}, {0, 1}});
BENCHMARK(BM_WeightAverageBlock)->Arg(16);
BENCHMARK(BM_WeightExplicitBiC2)->Arg(8);
BENCHMARK(BM_WeightExplicitBi16u)->Arg(16);

}  // namespace
