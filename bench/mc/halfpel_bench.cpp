// Generic motion compensation: the half-sample copies, residual additions,
// block averages and interpolate-and-average exports against plain scalar loops
// of the same formulas, in the same run. Blocks sit at an odd column of a
// 64-byte-wide plane, data in cache. The reference loops are plain C++ at the
// block's fixed size, which the compiler is free to vectorise.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/random.h"

namespace {

// Row distance in bytes, passed for every source and destination plane here. A plane has 24 rows
// of it, 1536 bytes. The largest read, a 16x16 block at position 3 from kOffset, touches 17 rows
// and 17 columns and ends at byte 18 * 64 + 19 = 1171.
constexpr int32_t kStep = 64;
// In bytes, not values: 16 bytes are one row of eight int16_t, hence the division by 2 where
// scalarAddHP indexes the residual.
constexpr int32_t kResidualStep = 16;
// Row 2, column 3. Only the sources are shifted this way; destinations start at the first byte of
// their plane.
constexpr int kOffset = 2 * kStep + 3;  // an unaligned block

std::vector<uint8_t> randomBytes(size_t n, uint64_t seed) {
    qevtest::Rng rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& s : v) s = static_cast<uint8_t>(rng.range(0, 255));
    return v;
}

// The 64 values are one 8x8 block with packed rows, which is what kResidualStep describes.
std::vector<int16_t> randomResidual(uint64_t seed) {
    qevtest::Rng rng(seed);
    std::vector<int16_t> v(64);
    // The values exceed the sample range on purpose of the sum: 200 + 300 and 200 - 300 both leave
    // 0..255, so the clamp has work at either end.
    for (auto& s : v) s = static_cast<int16_t>(rng.range(-300, 300));
    return v;
}

struct Planes {
    std::vector<uint8_t> ref = randomBytes(kStep * 24, 1);
    std::vector<uint8_t> other = randomBytes(kStep * 24, 2);
    std::vector<uint8_t> dst = randomBytes(kStep * 24, 3);
    // Members are initialised in declaration order, so dst has to stay above dstRef for this copy
    // to see its bytes. Both sides then start from identical destinations, which matters for the
    // in-place forms that read them.
    std::vector<uint8_t> dstRef = dst;
    std::vector<int16_t> residual = randomResidual(4);
    const uint8_t* src() const { return ref.data() + kOffset; }
};

// Takes the full int sum, because narrowing first would wrap: 260 would become 4 instead of 255.
inline uint8_t clampSample(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Scalar references: the prediction of one sample, one loop per position.
template <typename Out>
void scalarPredict(const uint8_t* s, int32_t ss, int w, int h, int pos, int r, Out&& out) {
    // The position is tested once per block, outside the loops. Each sample goes to out as (x, y,
    // prediction), and out decides whether to store, average or add a residual.
    switch (pos) {
        case 0:
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) out(x, y, s[y * ss + x]);
            break;
        case 1:
            // r = 0 rounds halves up and r = 1 rounds them down: for 3 and 4 the result is 8 >> 1
            // = 4 or 7 >> 1 = 3. This position reads one column to the right of the block.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) out(x, y, (s[y * ss + x] + s[y * ss + x + 1] + 1 - r) >> 1);
            break;
        case 2:
            // Averages with the sample below, so one row past the block must be readable.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) out(x, y, (s[y * ss + x] + s[(y + 1) * ss + x] + 1 - r) >> 1);
            break;
        default:
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint8_t* a = s + y * ss + x;
                    // With four samples r lowers the bias from 2 to 1: a sum of 6 gives 8 >> 2 = 2
                    // or 7 >> 2 = 1.
                    out(x, y, (a[0] + a[1] + a[ss] + a[ss + 1] + 2 - r) >> 2);
                }
    }
}

// W and H are template parameters so that the loop bounds are constants; noipa keeps the call from
// being inlined or specialised for its arguments.
template <int W, int H>
[[gnu::noipa]] void scalarCopy(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int pos, int r) {
    scalarPredict(s, ss, W, H, pos, r, [&](int x, int y, int p) { d[y * ds + x] = static_cast<uint8_t>(p); });
}

template <int W, int H>
[[gnu::noipa]] void scalarInterpolateAverage(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int pos, int r) {
    scalarPredict(s, ss, W, H, pos, r, [&](int x, int y, int p) {
        uint8_t& t = d[y * ds + x];
        // This second average rounds up whatever r is; r acts only on the prediction. With p = 10
        // and t = 13 the sample becomes 24 >> 1 = 12.
        t = static_cast<uint8_t>((p + t + 1) >> 1);
    });
}

// At position 0 the prediction is the source sample itself, read just before its own write, so s
// and d may be the same block.
[[gnu::noipa]] void scalarAddHP(const int16_t* res, const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int pos,
                                   int r) {
    scalarPredict(s, ss, 8, 8, pos, r,
                  [&](int x, int y, int p) { d[y * ds + x] = clampSample(p + res[y * (kResidualStep / 2) + x]); });
}

[[gnu::noipa]] void scalarAddC(int16_t value, uint8_t* d, int32_t ds) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) d[y * ds + x] = clampSample(d[y * ds + x] + value);
}

// One step serves all three blocks. b may equal d, since each sample is read before it is
// overwritten.
template <int N>
[[gnu::noipa]] void scalarAverage(const uint8_t* a, const uint8_t* b, uint8_t* d, int32_t step) {
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) d[y * step + x] = static_cast<uint8_t>((a[y * step + x] + b[y * step + x] + 1) >> 1);
}

using HalfPelFn = StatusCode (*)(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t);

const char* positionName(int pos) {
    // Indexed by the position numbering of scalarPredict: 1 (HF) is the horizontal half sample and
    // 2 (FH) the vertical one.
    static const char* kNames[4] = {"FF", "HF", "FH", "HH"};
    return kNames[pos & 3];
}

// Expects 16x16, 16x8, 8x8 or 8x4. Other sizes are not rejected but fall through to one of these.
HalfPelFn copyOf(int w, int h) {
    if (w == 16) return h == 16 ? qeviCopy16x16HP_8u_C1R : qeviCopy16x8HP_8u_C1R;
    return h == 8 ? qeviCopy8x8HP_8u_C1R : qeviCopy8x4HP_8u_C1R;
}

using ReferenceFn = void (*)(const uint8_t*, int32_t, uint8_t*, int32_t, int, int);

// Maps a run-time size to a fixed-size instantiation. A function template cannot be a template
// argument, so Of is a class template that carries the function in its fn member.
template <template <int, int> class Of>
ReferenceFn referenceOf(int w, int h) {
    if (w == 16) return h == 16 ? Of<16, 16>::fn : Of<16, 8>::fn;
    return h == 8 ? Of<8, 8>::fn : Of<8, 4>::fn;
}

template <int W, int H>
struct CopyReference {
    static constexpr ReferenceFn fn = scalarCopy<W, H>;
};

template <int W, int H>
struct InterpolateAverageReference {
    static constexpr ReferenceFn fn = scalarInterpolateAverage<W, H>;
};

HalfPelFn interpolateAverageOf(int w, int h) {
    if (w == 16) return h == 16 ? qeviInterpolateAverage16x16_8u_C1IR : qeviInterpolateAverage16x8_8u_C1IR;
    return h == 8 ? qeviInterpolateAverage8x8_8u_C1IR : qeviInterpolateAverage8x4_8u_C1IR;
}

// The half-sample copies and interpolate-and-average. args: width, height,
// position (1..3), rounding, 0 copy / 1 interpolate-and-average.
void BM_HalfPelBlock(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int pos = static_cast<int>(state.range(2)), r = static_cast<int>(state.range(3));
    const bool averaged = state.range(4) != 0;
    // Built on the first call and kept for all argument sets, so destination contents carry over
    // from one run to the next.
    static Planes p;
    // Both functions are chosen here, so the timed lambdas contain only an indirect call.
    const HalfPelFn fn = averaged ? interpolateAverageOf(w, h) : copyOf(w, h);
    const ReferenceFn ref =
        averaged ? referenceOf<InterpolateAverageReference>(w, h) : referenceOf<CopyReference>(w, h);
    state.SetLabel(std::string(averaged ? "interpolate-average " : "copy ") + positionName(pos) + " R" +
                   std::to_string(r));
    qevbench::compare(
        state,
        [&] {
            fn(p.src(), kStep, p.dst.data(), kStep, pos, r);
            // Keeps the compiler from treating the written block as unused.
            benchmark::DoNotOptimize(p.dst.data());
        },
        [&] {
            ref(p.src(), kStep, p.dstRef.data(), kStep, pos, r);
            benchmark::DoNotOptimize(p.dstRef.data());
        },
        w * h);
}
// Every combination is registered: 3 positions x 2 roundings x 2 operations = 12 runs.
BENCHMARK(BM_HalfPelBlock)->ArgsProduct({{16}, {16}, {1, 2, 3}, {0, 1}, {0, 1}});
BENCHMARK(BM_HalfPelBlock)->ArgsProduct({{8}, {8}, {1, 2, 3}, {0, 1}, {0, 1}});
BENCHMARK(BM_HalfPelBlock)->ArgsProduct({{16}, {8}, {1, 2, 3}, {0, 1}, {1}});
BENCHMARK(BM_HalfPelBlock)->ArgsProduct({{8}, {4}, {1, 2, 3}, {0, 1}, {1}});

// args: position (0..3), rounding.
void BM_Add8x8HP(benchmark::State& state) {
    const int pos = static_cast<int>(state.range(0)), r = static_cast<int>(state.range(1));
    static Planes p;
    state.SetLabel(std::string(positionName(pos)) + " R" + std::to_string(r));
    qevbench::compare(
        state,
        [&] {
            qeviAdd8x8HP_16s8u_C1RS(p.residual.data(), kResidualStep, p.src(), kStep, p.dst.data(), kStep, pos, r);
            benchmark::DoNotOptimize(p.dst.data());
        },
        [&] {
            scalarAddHP(p.residual.data(), p.src(), kStep, p.dstRef.data(), kStep, pos, r);
            benchmark::DoNotOptimize(p.dstRef.data());
        },
        64);
}
BENCHMARK(BM_Add8x8HP)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

void BM_Add8x8InPlace(benchmark::State& state) {
    static Planes p;
    qevbench::compare(
        state,
        [&] {
            qeviAdd8x8_16s8u_C1IRS(p.residual.data(), kResidualStep, p.dst.data(), kStep);
            benchmark::DoNotOptimize(p.dst.data());
        },
        [&] {
            // Position 0 with the destination as its own source turns scalarAddHP into a plain
            // in-place addition. The same residual is added on every call, so samples with a
            // non-zero residual drift to 0 or 255 and stay there.
            scalarAddHP(p.residual.data(), p.dstRef.data(), kStep, p.dstRef.data(), kStep, 0, 0);
            benchmark::DoNotOptimize(p.dstRef.data());
        },
        64);
}
BENCHMARK(BM_Add8x8InPlace);

void BM_AddC8x8(benchmark::State& state) {
    static Planes p;
    // Captured by reference and shared by both lambdas. The sign flips after each call so that the
    // block does not saturate; a constant +3 would bring every sample to 255 within 85 calls.
    int16_t value = 3;
    qevbench::compare(
        state,
        [&] {
            qeviAddC8x8_16s8u_C1IR(value, p.dst.data(), kStep);
            value = static_cast<int16_t>(-value);
            benchmark::DoNotOptimize(p.dst.data());
        },
        [&] {
            scalarAddC(value, p.dstRef.data(), kStep);
            value = static_cast<int16_t>(-value);
            benchmark::DoNotOptimize(p.dstRef.data());
        },
        64);
}
BENCHMARK(BM_AddC8x8);

// args: block side, 0 in place / 1 three blocks.
void BM_Average(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool three = state.range(1) != 0;
    static Planes p;
    state.SetLabel(three ? "three blocks" : "in place");
    // Same offset as src() in a second plane, so both inputs are unaligned. It is used only by the
    // three-block form; in place, the destination is the second input, for the export and the
    // scalar loop alike.
    const uint8_t* other = p.other.data() + kOffset;
    qevbench::compare(
        state,
        [&] {
            if (three)
                (n == 16 ? qeviAverage16x16_8u_C1R : qeviAverage8x8_8u_C1R)(p.src(), kStep, other, kStep,
                                                                            p.dst.data(), kStep);
            else
                (n == 16 ? qeviAverage16x16_8u_C1IR : qeviAverage8x8_8u_C1IR)(p.src(), kStep, p.dst.data(), kStep);
            benchmark::DoNotOptimize(p.dst.data());
        },
        [&] {
            (n == 16 ? scalarAverage<16> : scalarAverage<8>)(p.src(), three ? other : p.dstRef.data(), p.dstRef.data(),
                                                             kStep);
            benchmark::DoNotOptimize(p.dstRef.data());
        },
        n * n);
}
BENCHMARK(BM_Average)->ArgsProduct({{16, 8}, {0, 1}});

}  // namespace
