// Motion-search SADs against plain scalar loops of the same formulas, in the
// same run: every single-block SAD at McType 0 and 12, the small-block and
// sub-block SADs, and the searches at N = 64 for each size with pRef at
// several misalignments, on the aligned path (refStep 128, pSAD aligned) and
// the any-alignment path (refStep 136). The reference loops are fixed-size
// instantiations for each block size and position, chosen before timing; data
// is in cache.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/random.h"

namespace {

// Counted in samples. Exports on 16-bit data take bytes and get 2 * kStep, while the scalar
// templates index typed pointers and get kStep for the same rows.
constexpr int32_t kStep = 64;
constexpr int kOffset = 2 * kStep + 3;  // an unaligned reference block
// Column 0 of row 3. The offset is a multiple of 64, so the block has the alignment of the
// vector's storage up to 64 bytes.
constexpr int kSrcOffset = 3 * kStep;   // an aligned current block

// Samples spread over the range up to maxValue, with a fixed seed so that runs are repeatable.
// maxValue has to fit T. Even the largest 16x16 sum at 1023 per sample, 261888, fits the 32-bit
// results.
template <typename T>
std::vector<T> randomSamples(size_t n, uint64_t seed, int64_t maxValue) {
    qevtest::Rng rng(seed);
    std::vector<T> v(n);
    for (auto& s : v) s = static_cast<T>(rng.range(0, maxValue));
    return v;
}

// Forty rows leave ample space below a 16-row block starting at row 2 or 3, including the extra
// row that vertical averaging reads.
struct Planes {
    std::vector<uint8_t> cur = randomSamples<uint8_t>(kStep * 40, 1, 255);
    std::vector<uint8_t> ref = randomSamples<uint8_t>(kStep * 40, 2, 255);
    std::vector<uint16_t> cur16 = randomSamples<uint16_t>(kStep * 40, 3, 1023);
    std::vector<uint16_t> ref16 = randomSamples<uint16_t>(kStep * 40, 4, 1023);
    const uint8_t* src() const { return cur.data() + kSrcOffset; }
    const uint8_t* reference() const { return ref.data() + kOffset; }
};
// One set of planes for all benchmarks, created on first use and outside the timed closures.
Planes& planes() {
    static Planes p;
    return p;
}

// The prediction of sample (x, y) at position index pos (0 FF, 1 FH, 2 HF, 3
// HH), the horizontal neighbour dist samples on; rows step samples apart.
template <typename T>
inline int predicted(const T* r, ptrdiff_t step, int x, int y, int pos, int dist) {
    // The step counts samples, not bytes, since it is added to a typed pointer. Positions 1 and 3
    // read the row below, positions 2 and 3 the sample dist to the right. With dist 2 the
    // neighbour belongs to the same component of interleaved pairs.
    const T* a = r + y * step + x;
    switch (pos) {
        case 0:
            return a[0];
        case 1:
            return (a[0] + a[step] + 1) >> 1;
        case 2:
            return (a[0] + a[dist] + 1) >> 1;
        default:
            return (a[0] + a[dist] + a[step] + a[step + dist] + 2) >> 2;
    }
}

// The SAD of a W x H block at position index Pos: fixed-size loops, which the
// compiler is free to unroll and vectorise.
template <typename T, int W, int H, int Pos>
[[gnu::noipa]] int32_t fixedSad(const T* s, ptrdiff_t ss, const T* r, ptrdiff_t rs) {
    // Pos is a template argument, so the switch in predicted can be settled at compile time. The
    // sample difference is taken in int, so it cannot wrap for unsigned T.
    int32_t sum = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) sum += std::abs(s[y * ss + x] - predicted(r, rs, x, y, Pos, 1));
    return sum;
}

// The instantiations for the various sizes and positions share this signature, so one can be
// picked at run time and called through a plain pointer.
template <typename T>
using FixedSadFn = int32_t (*)(const T*, ptrdiff_t, const T*, ptrdiff_t);

// Turns the run-time position into one of four compile-time instantiations. The caller passes
// McType >> 2, so McType 12 gives entry 3. The mask keeps the index inside the table for other
// values.
template <typename T, int W, int H>
FixedSadFn<T> fixedSadAt(int pos) {
    static constexpr FixedSadFn<T> kFns[4] = {fixedSad<T, W, H, 0>, fixedSad<T, W, H, 1>, fixedSad<T, W, H, 2>,
                                              fixedSad<T, W, H, 3>};
    return kFns[pos & 3];
}

// The scalar SAD of a w x h block at position index pos, chosen once outside
// the timed loop.
template <typename T>
FixedSadFn<T> scalarSadFor(int w, int h, int pos) {
    // Sizes that are not listed fall through to the last choice of their branch: width 16 with any
    // height but 16 gives 16x8, and a width other than 16 or 8 is treated as 4. A new block size
    // needs its own case here, or the wrong area would be summed.
    if (w == 16) return h == 16 ? fixedSadAt<T, 16, 16>(pos) : fixedSadAt<T, 16, 8>(pos);
    if (w == 8) return h == 16 ? fixedSadAt<T, 8, 16>(pos) : h == 8 ? fixedSadAt<T, 8, 8>(pos) : fixedSadAt<T, 8, 4>(pos);
    return h == 8 ? fixedSadAt<T, 4, 8>(pos) : fixedSadAt<T, 4, 4>(pos);
}

[[gnu::noipa]] void scalarSadC2(const uint8_t* s, ptrdiff_t ss, const uint8_t* r, ptrdiff_t rs, int pos, int32_t* u,
                                int32_t* v) {
    int32_t sums[2] = {0, 0};
    // Eight rows of 16 bytes hold 8x8 pairs. Even columns add to the first sum and odd columns to
    // the second, so x = 5 counts towards v. The neighbour distance of 2 keeps the two components
    // apart in the horizontal average.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) sums[x & 1] += std::abs(s[y * ss + x] - predicted(r, rs, x, y, pos, 2));
    *u = sums[0];
    *v = sums[1];
}

template <typename T, typename Out>
[[gnu::noipa]] void scalarBlocks(const T* s, ptrdiff_t ss, const T* r, ptrdiff_t rs, int sub, Out* out) {
    // A sub of 4 gives 4 blocks per row and 16 outputs, a sub of 8 gives 2 per row and 4 outputs.
    // With sub 4, the sample at y = 5, x = 9 goes to output 1 * 4 + 2 = 6.
    const int perRow = 16 / sub;
    // The outputs are accumulated below, so they must be cleared on each call; otherwise the sums
    // of earlier iterations would pile up.
    for (int i = 0; i < perRow * perRow; ++i) out[i] = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            out[(y / sub) * perRow + x / sub] += static_cast<Out>(std::abs(s[y * ss + x] - r[y * rs + x]));
}

template <int W>
[[gnu::noipa]] int32_t fixedSearch(const uint8_t* s, ptrdiff_t ss, const uint8_t* r, ptrdiff_t rs, int n,
                                   uint16_t* out, bool withIndex) {
    int32_t best = 0;
    // Candidate j starts j samples to the right of r, so the search reads n - 1 + W columns of
    // each reference row.
    for (int j = 0; j < n; ++j) {
        int32_t sum = 0;
        for (int y = 0; y < W; ++y)
            for (int x = 0; x < W; ++x) sum += std::abs(s[y * ss + x] - r[y * rs + j + x]);
        // The largest possible 16x16 sum is 256 * 255 = 65280, so narrowing to 16 bits loses
        // nothing.
        out[j] = static_cast<uint16_t>(sum);
        // The strict comparison keeps the first of several equal minima. At j = 0 an entry is
        // compared with itself, which leaves best at 0. Without withIndex the function returns 0.
        if (withIndex && out[j] < out[best]) best = j;
    }
    return best;
}

using SearchRefFn = int32_t (*)(const uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, int, uint16_t*, bool);
// Any width other than 2, 4 or 8 selects the 16x16 loop.
SearchRefFn scalarSearchFor(int w) {
    return w == 2 ? fixedSearch<2> : w == 4 ? fixedSearch<4> : w == 8 ? fixedSearch<8> : fixedSearch<16>;
}

const char* mcName(int32_t mcType) { return mcType == 0 ? "FF" : mcType == 4 ? "FH" : mcType == 8 ? "HF" : "HH"; }

using Sad8Fn = StatusCode (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*, int32_t);
using Sad16Fn = StatusCode (*)(const uint16_t*, int32_t, const uint16_t*, int32_t, int32_t*, int32_t);
using SadSmallFn = StatusCode (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);

// args: block (0 16x16, 1 16x8, 2 8x8), McType.
void BM_SAD_8u(benchmark::State& state) {
    // The three tables are parallel: entry b has to describe the same block in each, since the
    // scalar loop and the label are derived from kW and kH.
    static const Sad8Fn kFns[3] = {qeviSAD16x16_8u32s, qeviSAD16x8_8u32s_C1R, qeviSAD8x8_8u32s_C1R};
    static const int kW[3] = {16, 16, 8}, kH[3] = {16, 8, 8};
    const int b = static_cast<int>(state.range(0));
    const int32_t mc = static_cast<int32_t>(state.range(1));
    const Planes& p = planes();
    state.SetLabel(std::to_string(kW[b]) + "x" + std::to_string(kH[b]) + " " + mcName(mc));
    // Both results live outside the closures, so they still hold the last value from each side
    // when the timing is over and can be compared.
    int32_t sad = 0, sadRef = 0;
    const auto scalar = scalarSadFor<uint8_t>(kW[b], kH[b], mc >> 2);
    qevbench::compare(
        state,
        [&] {
            kFns[b](p.src(), kStep, p.reference(), kStep, &sad, mc);
            benchmark::DoNotOptimize(sad);
        },
        [&] {
            sadRef = scalar(p.src(), kStep, p.reference(), kStep);
            benchmark::DoNotOptimize(sadRef);
        });
    // A benchmark that times a wrong result is reported as an error. The check follows the timed
    // loops and therefore does not affect them.
    if (sad != sadRef) state.SkipWithError("result differs from the scalar loop");
}
BENCHMARK(BM_SAD_8u)->ArgsProduct({{0, 1, 2}, {0, 12}});

// args: block side (16, 8, 4), McType.
void BM_SAD_16u(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int32_t mc = static_cast<int32_t>(state.range(1));
    // Chosen by the same n that selects the scalar loop, so both sides cover the same square
    // block.
    const Sad16Fn fn = n == 16 ? qeviSAD16x16_16u32s_C1R : n == 8 ? qeviSAD8x8_16u32s_C1R : qeviSAD4x4_16u32s_C1R;
    const Planes& p = planes();
    const uint16_t* s = p.cur16.data() + kSrcOffset;
    const uint16_t* r = p.ref16.data() + kOffset;
    state.SetLabel(std::to_string(n) + "x" + std::to_string(n) + " " + mcName(mc));
    int32_t sad = 0, sadRef = 0;
    const auto scalar = scalarSadFor<uint16_t>(n, n, mc >> 2);
    qevbench::compare(
        state,
        [&] {
            // The export counts its steps in bytes, hence the factor 2. The scalar call below
            // passes kStep for the same rows because it counts samples.
            fn(s, 2 * kStep, r, 2 * kStep, &sad, mc);
            benchmark::DoNotOptimize(sad);
        },
        [&] {
            sadRef = scalar(s, kStep, r, kStep);
            benchmark::DoNotOptimize(sadRef);
        });
    if (sad != sadRef) state.SkipWithError("result differs from the scalar loop");
}
BENCHMARK(BM_SAD_16u)->ArgsProduct({{16, 8, 4}, {0, 12}});

// args: McType.
void BM_SAD8x8_C2R(benchmark::State& state) {
    const int32_t mc = static_cast<int32_t>(state.range(0));
    const Planes& p = planes();
    state.SetLabel(mcName(mc));
    int32_t u = 0, v = 0, uRef = 0, vRef = 0;
    qevbench::compare(
        state,
        [&] {
            qeviSAD8x8_8u32s_C2R(p.src(), kStep, p.reference(), kStep, &u, &v, mc);
            benchmark::DoNotOptimize(u);
            benchmark::DoNotOptimize(v);
        },
        [&] {
            // The scalar loop takes a position index from 0 to 3, so McType is shifted down by 2
            // while the export gets it unchanged.
            scalarSadC2(p.src(), kStep, p.reference(), kStep, mc >> 2, &uRef, &vRef);
            benchmark::DoNotOptimize(uRef);
            benchmark::DoNotOptimize(vRef);
        });
    if (u != uRef || v != vRef) state.SkipWithError("result differs from the scalar loop");
}
BENCHMARK(BM_SAD8x8_C2R)->Arg(0)->Arg(12);

// args: width, height.
void BM_SAD_Small(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    // Width 4 goes with height 4 or 8 and width 8 with height 4 or 16. Other heights would pick
    // the taller export of the pair, so the registered arguments must stay within these four.
    const SadSmallFn fn = w == 4 ? (h == 4 ? qeviSAD4x4_8u32s : qeviSAD4x8_8u32s_C1R)
                                 : (h == 4 ? qeviSAD8x4_8u32s_C1R : qeviSAD8x16_8u32s_C1R);
    const Planes& p = planes();
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
    int32_t sad = 0, sadRef = 0;
    // These exports take no McType, so the reference is fixed at position 0, the unaveraged
    // samples.
    const auto scalar = scalarSadFor<uint8_t>(w, h, 0);
    qevbench::compare(
        state,
        [&] {
            fn(p.src(), kStep, p.reference(), kStep, &sad);
            benchmark::DoNotOptimize(sad);
        },
        [&] {
            sadRef = scalar(p.src(), kStep, p.reference(), kStep);
            benchmark::DoNotOptimize(sadRef);
        });
    if (sad != sadRef) state.SkipWithError("result differs from the scalar loop");
}
BENCHMARK(BM_SAD_Small)->Args({4, 4})->Args({4, 8})->Args({8, 4})->Args({8, 16});

// args: sub-block side (4, 8), 0 8-bit / 1 16-bit samples.
void BM_SAD16x16Blocks(benchmark::State& state) {
    const int sub = static_cast<int>(state.range(0));
    const bool wide = state.range(1) != 0;
    const Planes& p = planes();
    state.SetLabel(std::string(sub == 4 ? "4x4 blocks " : "8x8 blocks ") + (wide ? "16u" : "8u"));
    // Sixteen entries are needed for 4x4 sub-blocks; with 8x8 the scalar loop fills the first
    // four. 8-bit sums fit 16 bits (64 * 255 = 16320 at most), and the 16-bit samples use 32-bit
    // outputs.
    uint16_t out8[16], ref8[16];
    uint32_t out16[16], ref16[16];
    const uint16_t* s = p.cur16.data() + kSrcOffset;
    const uint16_t* r = p.ref16.data() + kOffset;
    qevbench::compare(
        state,
        [&] {
            if (wide)
                (sub == 4 ? qeviSAD16x16Blocks4x4_16u32u_C1R : qeviSAD16x16Blocks8x8_16u32u_C1R)(s, 2 * kStep, r,
                                                                                                 2 * kStep, out16);
            else
                (sub == 4 ? qeviSAD16x16Blocks4x4_8u16u : qeviSAD16x16Blocks8x8_8u16u)(p.src(), kStep, p.reference(),
                                                                                       kStep, out8);
            // Both arrays are passed on although one call fills just one of them, which spares a
            // second branch in the timed code.
            benchmark::DoNotOptimize(out8);
            benchmark::DoNotOptimize(out16);
        },
        [&] {
            if (wide) scalarBlocks(s, kStep, r, kStep, sub, ref16);
            else scalarBlocks(p.src(), kStep, p.reference(), kStep, sub, ref8);
            benchmark::DoNotOptimize(ref8);
            benchmark::DoNotOptimize(ref16);
        });
}
BENCHMARK(BM_SAD16x16Blocks)->ArgsProduct({{4, 8}, {0, 1}});

using SearchFn = StatusCode (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, uint16_t*, int32_t);
using SearchIndexFn = StatusCode (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, uint16_t*, int32_t, int32_t*);

// args: block side, pRef & 15, refStep (128: aligned path, 136: any-alignment
// path), 0 SADs only / 1 with the index of the minimum.
void BM_SADSearch(benchmark::State& state) {
    constexpr int kN = 64;
    const int w = static_cast<int>(state.range(0));
    const int misalignment = static_cast<int>(state.range(1));
    const int32_t refStep = static_cast<int32_t>(state.range(2));
    const bool withIndex = state.range(3) != 0;
    SearchFn fn = w == 2   ? qeviSAD2x2xN_8u16u_C1R
                  : w == 4 ? qeviSAD4x4xN_8u16u_C1R
                  : w == 8 ? qeviSAD8x8xN_8u16u_C1R
                           : qeviSAD16x16xN_8u16u_C1R;
    // There is no 2x2 case here, so width 2 would end up at the 16x16 export. The registration
    // with an index therefore leaves out side 2.
    SearchIndexFn fnIndex = w == 4   ? qeviSAD4x4xNI_8u16u_C1R
                            : w == 8 ? qeviSAD8x8xNI_8u16u_C1R
                                     : qeviSAD16x16xNI_8u16u_C1R;
    static const std::vector<uint8_t> refPlane = randomSamples<uint8_t>(160 * 40, 5, 255);
    const Planes& p = planes();
    // The offset 16 * 160 is a multiple of 16, so the low address bits come from misalignment
    // alone. The farthest byte read, with step 136 and misalignment 13, lies near 4690 of the 6400
    // allocated.
    const uint8_t* ref = refPlane.data() + 16 * 160 + misalignment;  // refPlane.data() is 16-byte aligned
    alignas(16) uint16_t sads[kN], sadsRef[kN];
    int32_t index = 0, indexRef = 0;
    state.SetLabel(std::to_string(w) + "x" + std::to_string(w) + (withIndex ? " xNI" : " xN") +
                   " pRef&15=" + std::to_string(misalignment) + (refStep % 16 ? " any-alignment" : " aligned"));
    // Picked before timing starts, so the timed closure makes one indirect call and does not
    // choose a size.
    const auto scalar = scalarSearchFor(w);
    qevbench::compare(
        state,
        [&] {
            if (withIndex) fnIndex(p.src(), kStep, ref, refStep, sads, kN, &index);
            else fn(p.src(), kStep, ref, refStep, sads, kN);
            benchmark::DoNotOptimize(sads);
            benchmark::DoNotOptimize(index);
        },
        [&] {
            indexRef = scalar(p.src(), kStep, ref, refStep, kN, sadsRef, withIndex);
            benchmark::DoNotOptimize(sadsRef);
            benchmark::DoNotOptimize(indexRef);
        });
    // All 64 sums are compared, not just the minimum, so an error at a single candidate is found.
    for (int j = 0; j < kN; ++j)
        if (sads[j] != sadsRef[j]) state.SkipWithError("result differs from the scalar loop");
    // The reference returns the first minimum, so an export that resolved ties differently would
    // be reported here even with equal sums.
    if (withIndex && index != indexRef) state.SkipWithError("index differs from the scalar loop");
}
// The full grid of 4 sides, 4 misalignments and 2 steps gives 32 cases without an index. The
// second registration adds 6 with an index, at one misalignment.
BENCHMARK(BM_SADSearch)->ArgsProduct({{2, 4, 8, 16}, {0, 3, 8, 13}, {128, 136}, {0}});
BENCHMARK(BM_SADSearch)->ArgsProduct({{4, 8, 16}, {5}, {128, 136}, {1}});

}  // namespace
