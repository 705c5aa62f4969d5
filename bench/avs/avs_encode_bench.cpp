// AVS intra encoding: the forward transform and quantization against a plain
// scalar loop (integer butterflies, the same exact arithmetic), and the time
// of one whole luma macroblock decision and one chroma decision.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qevvc.h"
#include "support/avs_writer.h"
#include "support/compare.h"
#include "support/random.h"

namespace {

#define QEV_SCALAR __attribute__((noinline, optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns")))

namespace avs = qevtest::avs;

// Covers each QP four times in the check below, where qp = b % 64; even QPs get the inter offset
// there and odd ones the intra offset, as both follow b.
constexpr int kBlocks = 256;

// Residuals as an encoder sees them: ramps with noise, within -255..255.
std::vector<int16_t> residualBlocks(uint64_t seed) {
    qevtest::Rng rng(seed);
    std::vector<int16_t> r(64 * kBlocks);
    for (int b = 0; b < kBlocks; ++b) {
        const int64_t amp = rng.range(2, 60), gx = rng.range(-8, 8), gy = rng.range(-8, 8), base = rng.range(-40, 40);
        for (int i = 0; i < 64; ++i)
            r[static_cast<size_t>(64 * b + i)] = static_cast<int16_t>(
                std::clamp<int64_t>(base + gx * (i % 8 - 4) + gy * (i / 8 - 4) + rng.range(-amp, amp), -255, 255));
    }
    return r;
}

// ---- Scalar reference of the forward transform and quantization ----

constexpr int32_t kScale[4][4] = {
    {32768, 37958, 36158, 37958}, {37958, 43969, 41884, 43969}, {36158, 41884, 39898, 41884}, {37958, 43969, 41884, 43969}};
constexpr uint32_t kQuant[64] = {
    16384, 14888, 13777, 12634, 11585, 10624, 9684, 8885, 8151, 7512, 6889, 6317, 5813, 5312, 4871, 4479,
    4096,  3756,  3444,  3152,  2896,  2652,  2439, 2233, 2045, 1878, 1722, 1581, 1447, 1327, 1218, 1117,
    1024,  939,   861,   790,   724,   664,   609,  559,  512,  469,  431,  395,  362,  332,  304,  279,
    256,   235,   215,   197,   181,   166,   152,  140,  128,  117,  108,  99,   91,   83,   76,   70};

// The 8-point forward butterfly: out[k] = sum over i of T[k][i] in[i * stride].
inline void forward8(const int32_t* in, int stride, int32_t out[8]) {
    int32_t s[4], d[4];
    for (int i = 0; i < 4; ++i) {
        // Folding by symmetry halves the multiplications: even outputs need the sums, odd ones the
        // differences. A single 1 at input 0 gives 8, 10, 10, 9, 8, 6, 4, 2, the matrix's first
        // column.
        s[i] = in[i * stride] + in[(7 - i) * stride];
        d[i] = in[i * stride] - in[(7 - i) * stride];
    }
    const int32_t a0 = s[0] + s[3], a1 = s[1] + s[2], b0 = s[0] - s[3], b1 = s[1] - s[2];
    out[0] = 8 * (a0 + a1);
    out[4] = 8 * (a0 - a1);
    out[2] = 10 * b0 + 4 * b1;
    out[6] = 4 * b0 - 10 * b1;
    out[1] = 10 * d[0] + 9 * d[1] + 6 * d[2] + 2 * d[3];
    out[3] = 9 * d[0] - 2 * d[1] - 10 * d[2] - 6 * d[3];
    out[5] = 6 * d[0] - 10 * d[1] + 2 * d[2] + 9 * d[3];
    out[7] = 2 * d[0] - 6 * d[1] + 9 * d[2] - 10 * d[3];
}

struct Ranks {
    Ranks() {
        const std::vector<int>& zigzag = avs::scanOrder(0);
        for (int p = 0; p < 64; ++p) rank[zigzag[static_cast<size_t>(p)]] = p + 1;
    }
    int32_t rank[64];
};
const Ranks kRanks;

QEV_SCALAR int32_t scalarTransformQuant(const int16_t* src, int16_t* dst, int qp, bool intra) {
    int32_t in[64], x[64];
    for (int i = 0; i < 64; ++i) in[i] = src[i];
    for (int c = 0; c < 8; ++c) {
        int32_t out[8];
        forward8(in + c, 8, out);
        // The narrowing must stay, to agree with the kernel's wrapping lanes. Eight residuals of
        // 511 give 8 x 8 x 511 = 32704, which fits; eight of 512 would wrap to -32768.
        for (int k = 0; k < 8; ++k) x[8 * k + c] = static_cast<int16_t>(out[k]);  // 16 bits, wrapping
    }
    // Both offsets are less than half of 2^19, which widens the zero zone. At q = 256 the first
    // nonzero level needs t x 256 >= 524288 - 84560, so t >= 1718 for intra, against 1883 for
    // inter.
    const uint32_t q = kQuant[qp], offset = intra ? 10 * 8456 : 10 * 4228;
    int32_t count = 0;
    for (int k = 0; k < 8; ++k) {
        int32_t y[8];
        forward8(x + 8 * k, 1, y);
        for (int u = 0; u < 8; ++u) {
            // Shifted before the magnitude is taken, as the order decides how halves round: 12
            // gives 2 but -12 gives -1.
            const int32_t v = (y[u] + 4) >> 3;
            // Multiplied in 64 bits because |v| can reach 2^18 and the scale 43969, bounds whose
            // product exceeds 2^32.
            const uint64_t t = (static_cast<uint64_t>(std::abs(v)) * static_cast<uint64_t>(kScale[k & 3][u & 3])) >> 16;
            // Unsigned because the sum can pass 2^31: |v| = 2^18 with scale 32768 gives t =
            // 131072, and times 16384 that is already 2^31.
            const int32_t m = static_cast<int32_t>((static_cast<uint32_t>(t) * q + offset) >> 19);
            dst[8 * k + u] = static_cast<int16_t>(v < 0 ? -m : m);
            // A maximum is needed since raster order is not zigzag order: index 2 has rank 6 and
            // is met before index 8 with rank 3.
            if (m != 0) count = std::max(count, kRanks.rank[8 * k + u]);
        }
    }
    return count;
}

void BM_AvsTransformQuantFwd(benchmark::State& state) {
    const std::vector<int16_t> residuals = residualBlocks(5);
    std::vector<int16_t> levels(64 * kBlocks), refLevels(64 * kBlocks);
    // The reference must do the same work: check it once.
    for (int b = 0; b < kBlocks; ++b) {
        int32_t n = 0;
        const int qp = b % 64;
        qeviTransformQuant8x8Fwd_AVS_16s_C1(&residuals[64 * b], &levels[64 * b], &n, qp, b & 1);
        const int32_t refCount = scalarTransformQuant(&residuals[64 * b], &refLevels[64 * b], qp, (b & 1) != 0);
        if (refCount != n || !std::equal(&levels[64 * b], &levels[64 * b + 64], &refLevels[64 * b])) std::abort();
    }
    int i = 0, j = 0;
    int32_t count = 0;
    qevbench::compare(
        state,
        [&] {
            qeviTransformQuant8x8Fwd_AVS_16s_C1(&residuals[64 * i], &levels[64 * i], &count, 28, 1);
            benchmark::DoNotOptimize(count);
            i = (i + 1) % kBlocks;
        },
        [&] {
            count = scalarTransformQuant(&residuals[64 * j], &refLevels[64 * j], 28, true);
            benchmark::DoNotOptimize(count);
            j = (j + 1) % kBlocks;
        });
}
BENCHMARK(BM_AvsTransformQuantFwd);

// ---- Whole decisions ----

// A picture of 16 macroblocks in a row (the reconstruction) and a source of
// the same size, both with neighbours around every macroblock.
struct Pictures {
    // 288 bytes: sixteen 16-sample macroblocks and 16 samples of border on each side. The 24 rows
    // are 4 above, 16 of macroblocks and 4 below, which the offsets in reconAt and sourceAt rely
    // on, with mb from 0 to 15.
    static constexpr int32_t kStep = 16 * 16 + 32;
    explicit Pictures(uint64_t seed) : recon(kStep * 24), source(kStep * 24) {
        qevtest::Rng rng(seed);
        // The source stays in 74..182 and recon differs from it by at most 4, so the neighbours in
        // recon resemble the source.
        for (size_t i = 0; i < source.size(); ++i) {
            const int x = static_cast<int>(i % kStep), y = static_cast<int>(i / kStep);
            const int64_t v = 128 + ((x * 7) % 61 - 30) + ((y * 5) % 37 - 18) + rng.range(-6, 6);
            source[i] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
            recon[i] = static_cast<uint8_t>(std::clamp<int64_t>(v + rng.range(-4, 4), 0, 255));
        }
    }
    uint8_t* reconAt(int mb) { return recon.data() + 4 * kStep + 16 + 16 * mb; }
    const uint8_t* sourceAt(int mb) const { return source.data() + 4 * kStep + 16 + 16 * mb; }
    std::vector<uint8_t> recon, source;
};

void BM_AvsIntraDecisionLuma(benchmark::State& state) {
    Pictures p(9);
    std::vector<int16_t> room(4 * 64);
    int32_t modes[4], cbp = 0;
    int mb = 0;
    for (auto _ : state) {
        // Reset on each iteration to the start of room, four blocks of 64 levels, because the call
        // gets the cursor's address. Nothing restores recon, so whatever a call writes there is
        // input for later ones.
        int16_t* cursor = room.data();
        qeviDisassembleLumaIntra_AVS_16s8u_C1R(p.sourceAt(mb), Pictures::kStep, p.reconAt(mb), Pictures::kStep,
                                               &cursor, modes, &cbp, static_cast<int32_t>(state.range(0)), 0);
        benchmark::DoNotOptimize(cbp);
        mb = (mb + 1) % 15;
    }
}
// By kQuant these QPs have the factors 5813, 1447 and 362, each step of 16 making quantization
// about four times coarser.
BENCHMARK(BM_AvsIntraDecisionLuma)->Arg(12)->Arg(28)->Arg(44)->ArgNames({"qp"});

void BM_AvsIntraDecisionChroma(benchmark::State& state) {
    Pictures p(10);
    std::vector<int16_t> room(2 * 64);
    int32_t mode = 0, cbp = 0;
    int mb = 0;
    for (auto _ : state) {
        int16_t* cursor = room.data();
        // U and V: the upper-left and upper-right quarters of neighbouring areas.
        const uint8_t* src[2] = {p.sourceAt(mb), p.sourceAt(mb) + 8};
        // The destinations are stacked in the macroblock's left half and do not overlap; the row
        // just above V's is the last of U's.
        uint8_t* dst[2] = {p.reconAt(mb), p.reconAt(mb) + 8 * Pictures::kStep};
        qeviDisassembleChroma420Intra_AVS_16s8u_C1R(src, Pictures::kStep, dst, Pictures::kStep, &cursor, &mode, &cbp,
                                                    static_cast<int32_t>(state.range(0)), 0);
        benchmark::DoNotOptimize(cbp);
        mb = (mb + 1) % 15;
    }
}
BENCHMARK(BM_AvsIntraDecisionChroma)->Arg(12)->Arg(28)->Arg(44)->ArgNames({"qp"});

}  // namespace
