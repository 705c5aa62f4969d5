// AVS decoding side: the coefficient decoders in blocks per second against the
// bit-by-bit model decoder; the 8x8 reconstruction by kernel and a whole luma
// macroblock against a plain scalar loop (integer butterflies with the same
// count-based shortcuts).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/avs_model.h"
#include "support/avs_writer.h"
#include "support/bit_writer.h"
#include "support/compare.h"
#include "support/random.h"

namespace {

// Keeps the reference a true scalar baseline: noinline leaves it a real call, and the optimize
// options stop GCC from vectorizing its loops or replacing them with calls such as memset.
#define QEV_SCALAR __attribute__((noinline, optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns")))

namespace avs = qevtest::avs;

// Must stay a multiple of 4: the macroblock case takes blocks i to i + 3 and wraps i by modulo, so
// the last group starts at 252 and ends at 255.
constexpr int kBlocks = 256;

// Levels of quantized residuals at mixed QPs, with their counts; `shape`
// picks DC-only (0), sparse (1), full (2) or any (3) blocks.
struct LevelBlocks {
    // Fills the arrays by rejection: a candidate goes into slot b, and b advances only once its
    // count fits the wanted shape. A rejected one is overwritten by the next draw.
    LevelBlocks(int shape, uint64_t seed) : levels(64 * kBlocks), counts(kBlocks), qps(kBlocks) {
        qevtest::Rng rng(seed);
        const std::vector<int>& zigzag = avs::scanOrder(0);
        for (int b = 0; b < kBlocks;) {
            int16_t residual[64];
            const int amp = static_cast<int>(rng.range(4, 100)), g = static_cast<int>(rng.range(-8, 8));
            for (int i = 0; i < 64; ++i)
                residual[i] = static_cast<int16_t>(std::clamp<int64_t>(g * (i % 8 - i / 8) + rng.range(-amp, amp), -255, 255));
            const int qp = static_cast<int>(rng.range(8, 40));
            int16_t* l = &levels[64 * b];
            int n = avs::forwardQuantModel(residual, qp, true, l);
            const int s = shape == 3 ? static_cast<int>(rng.range(0, 2)) : shape;
            // Zigzag positions kept: 1 leaves the DC, 10 leaves positions 0 to 9, 64 leaves the
            // block as quantized. The limits match the count branches of scalarReconstruct, so
            // shapes 0 to 2 each time one of its paths.
            const int keep = s == 0 ? 1 : (s == 1 ? 10 : 64);
            for (int p = keep; p < 64; ++p) l[zigzag[p]] = 0;
            // Counted again because the clearing may have removed the last nonzero level: with
            // levels at positions 0, 3 and 20 and keep 10, the count falls from 21 to 4.
            n = 0;
            for (int p = 0; p < 64; ++p)
                if (l[zigzag[p]] != 0) n = p + 1;
            if ((s == 0 && n != 1) || (s == 1 && (n < 2 || n > 10)) || (s == 2 && n < 11)) continue;
            counts[b] = n;
            qps[b] = qp;
            ++b;
        }
    }
    std::vector<int16_t> levels;
    std::vector<int32_t> counts, qps;
};

// ---- Scalar reference of the reconstruction ----

// One 8-point inverse butterfly on 32-bit values a[0..7] (stride), e +- o.
inline void butterfly(const int32_t* in, int32_t* out, int inputs) {
    // With inputs 4 the upper half counts as zero and in[4..7] is not read, which matters because
    // the caller leaves those entries unset.
    const int32_t w0 = in[0], w1 = in[1], w2 = in[2], w3 = in[3];
    const int32_t w4 = inputs > 4 ? in[4] : 0, w5 = inputs > 4 ? in[5] : 0;
    const int32_t w6 = inputs > 4 ? in[6] : 0, w7 = inputs > 4 ? in[7] : 0;
    const int32_t a0 = 8 * (w0 + w4), a1 = 8 * (w0 - w4);
    const int32_t b0 = 10 * w2 + 4 * w6, b1 = 4 * w2 - 10 * w6;
    const int32_t e[4] = {a0 + b0, a1 + b1, a1 - b1, a0 - b0};
    const int32_t o[4] = {10 * w1 + 9 * w3 + 6 * w5 + 2 * w7, 9 * w1 - 2 * w3 - 10 * w5 - 6 * w7,
                          6 * w1 - 10 * w3 + 2 * w5 + 9 * w7, 2 * w1 - 6 * w3 + 9 * w5 - 10 * w7};
    // Even basis rows are symmetric and odd ones antisymmetric, so one e and one o give two
    // outputs. With w1 = 1 alone, e is 0 and o is 10, 9, 6, 2, giving 10, 9, 6, 2, -2, -6, -9,
    // -10.
    for (int x = 0; x < 4; ++x) {
        out[x] = e[x] + o[x];
        out[7 - x] = e[x] - o[x];
    }
}

inline uint8_t clip(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

QEV_SCALAR void scalarReconstruct(const int16_t* c, uint8_t* dst, ptrdiff_t step, int count, int qp) {
    const avs::Dequant d = avs::dequantOf(qp);
    const int32_t scale = static_cast<int32_t>(d.scale), round = 1 << (d.shift - 1);
    auto dequant = [&](int16_t v) { return static_cast<int32_t>((int64_t{v} * scale + round) >> d.shift); };
    if (count == 1) {
        // Equals the two full passes for a lone DC: the row pass gives (8 D + 4) >> 3 = D in all
        // eight columns, leaving just the column rounding. D = 20 adds (160 + 64) >> 7 = 1 to each
        // sample.
        const int32_t r = (8 * dequant(c[0]) + 64) >> 7;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) dst[y * step + x] = clip(dst[y * step + x] + r);
        return;
    }
    // The first ten zigzag positions are the four antidiagonals with row + column <= 3, all inside
    // the upper-left 4x4. Any other count here, 0 included, runs the full 8x8.
    const int n = count >= 2 && count <= 10 ? 4 : 8;
    int32_t h[64] = {};
    for (int v = 0; v < n; ++v) {
        int32_t w[8], out[8];
        for (int u = 0; u < n; ++u) w[u] = dequant(c[8 * v + u]);
        butterfly(w, out, n);
        for (int x = 0; x < 8; ++x) h[8 * v + x] = (out[x] + 4) >> 3;
    }
    for (int x = 0; x < 8; ++x) {
        int32_t col[8], out[8];
        for (int v = 0; v < n; ++v) col[v] = h[8 * v + x];
        butterfly(col, out, n);
        for (int y = 0; y < 8; ++y) dst[y * step + x] = clip(dst[y * step + x] + ((out[y] + 64) >> 7));
    }
}

constexpr int32_t kStep = 64;

// Shapes 0 to 2: one block (cbp 1) that is DC-only, sparse or full; shape 3:
// a macroblock with all four blocks coded, shapes mixed.
void BM_AvsReconstructLumaInter(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const int perCall = shape == 3 ? 4 : 1;
    LevelBlocks blocks(shape, 7 + static_cast<uint64_t>(shape));
    std::vector<uint8_t> picture(kStep * 16, 128), refPicture(picture);
    int i = 0, j = 0;
    qevbench::compare(
        state,
        [&] {
            int16_t* run = &blocks.levels[64 * i];
            // The coded pattern is 1 for one block and 15 for four. One QP, that of the first
            // block, serves the whole call, and the scalar side uses qps[j] likewise.
            qeviReconstructLumaInter_AVS_16s8u_C1R(&run, picture.data(), kStep, &blocks.counts[i], (1 << perCall) - 1,
                                                   blocks.qps[i]);
            benchmark::DoNotOptimize(picture.data());
            i = (i + perCall) % kBlocks;
        },
        [&] {
            for (int q = 0; q < perCall; ++q)
                scalarReconstruct(&blocks.levels[64 * (j + q)], refPicture.data() + (q >> 1) * 8 * kStep + (q & 1) * 8,
                                  kStep, blocks.counts[j + q], blocks.qps[j]);
            benchmark::DoNotOptimize(refPicture.data());
            j = (j + perCall) % kBlocks;
        });
}
BENCHMARK(BM_AvsReconstructLumaInter)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgNames({"dc0_sparse1_full2_mb3"});

// ---- Decoders ----

using Decoder = StatusCode (*)(uint32_t**, int32_t*, int32_t*, int16_t*, int32_t);

void BM_AvsDecodeBlocks(benchmark::State& state) {
    const avs::Group g = avs::kGroups[state.range(0)];
    const Decoder dec = state.range(0) == 0   ? qeviDecodeLumaBlockIntra_AVS_1u16s
                        : state.range(0) == 1 ? qeviDecodeLumaBlockInter_AVS_1u16s
                                              : qeviDecodeChromaBlock_AVS_1u16s;
    LevelBlocks blocks(3, 17);
    qevtest::BitWriter w(31);
    for (int b = 0; b < kBlocks; ++b) avs::writeBlock(w, g, &blocks.levels[64 * b], 0);
    w.pad(0, 2);
    std::vector<uint32_t> words = w.words();
    int16_t coeff[64];
    qevbench::compare(
        state,
        [&] {
            // Rewound once per pass; within the pass the cursor and offset carry over from block
            // to block, since the 256 blocks are written one after another into one stream. The 31
            // repeats the value given to the writer.
            uint32_t* cursor = words.data();
            int32_t offset = 31, count;
            for (int b = 0; b < kBlocks; ++b) dec(&cursor, &offset, &count, coeff, 0);
            benchmark::DoNotOptimize(coeff);
        },
        [&] {
            uint64_t pos = 0;
            for (int b = 0; b < kBlocks; ++b) {
                const avs::DecodeOutcome o = avs::modelDecode(g, words.data(), words.size(), pos, 0);
                pos = o.end;
                benchmark::DoNotOptimize(o.coeff);
            }
        });
    state.counters["blocks_per_s"] = benchmark::Counter(static_cast<double>(kBlocks) * static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AvsDecodeBlocks)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"intra0_inter1_chroma2"});

}  // namespace
