// DV and DV100: whole segments of random blocks (written by the test encoder,
// packed close to full so that blocks overflow as in real streams) decoded by
// the exports and by the bit-by-bit reference decoder, which walks the code
// tree one bit at a time; and the inverse quantization and weighting of
// blocks against plain scalar loops.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/common.h"
#include "qevvc.h"
#include "support/compare.h"
#include "support/dv_encoder.h"
#include "support/dv_segment_model.h"
#include "support/random.h"

// Keeps the reference loops truly scalar: no inlining into the caller, no vectorisation, and no
// replacement of loops by library calls such as memset.
#define QEV_SCALAR __attribute__((noinline, optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns")))

namespace {

namespace dv = qevtest::dv;

constexpr int kSegments = 128;

// Kinds: 0 DV 8x8 blocks, 1 DV 2-4-8 blocks, 2 DV100, 3 DV first pass only.
struct SegmentCorpus {
    bool dv100;
    std::vector<uint8_t> bytes;
    size_t codedBits = 0;

    // The seed depends on the kind, so each kind has its own repeatable data. The body keeps
    // adding whole segments until 128 are stored.
    explicit SegmentCorpus(int kind) : dv100(kind == 2) {
        qevtest::Rng rng(20260301 + static_cast<uint64_t>(kind));
        while (bytes.size() < kSegments * dv::kSegmentBytes) {
            dv::MacroblockSpec mbs[dv::kMacroblocks];
            // An upper limit drawn once per segment, so the corpus mixes sparse and dense
            // segments. DV100 gets a lower ceiling than the other kinds.
            const int density = static_cast<int>(rng.range(10, dv100 ? 20 : 26));
            size_t bits = 0;
            for (dv::MacroblockSpec& mb : mbs) {
                mb.head[3] = static_cast<uint8_t>(rng.next());
                for (int k = 0; k < dv::blocksPerMacroblock(dv100); ++k) {
                    mb.blocks[k] = dv::randomBlock([&rng] { return rng.next(); }, static_cast<int>(rng.range(2, density)),
                                                   kind == 1 ? 1 : 0);
                    // Collected in a local variable first, because the segment may still be
                    // rejected below.
                    bits += dv::blockBits(mb.blocks[k]).size();
                }
            }
            const dv::Segment seg = dv::packSegment(dv100, mbs);
            // A segment whose blocks did not fit completely is dropped and another one is drawn.
            // Its bits are not added to codedBits, so the fill figure describes the stored
            // segments only.
            if (!seg.complete) continue;
            bytes.insert(bytes.end(), seg.bytes.begin(), seg.bytes.end());
            codedBits += bits;
        }
    }
    const uint8_t* segment(int i) const { return bytes.data() + static_cast<size_t>(i) * dv::kSegmentBytes; }
};

// Args: kind.
void BM_DvDecodeSegment(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const SegmentCorpus c(kind);
    // Sizes both output buffers: 64 coefficients per block and one info word per block.
    const int nb = dv::blocksPerSegment(c.dv100);
    std::vector<int16_t> blocks(static_cast<size_t>(64 * nb));
    std::vector<uint32_t> info(static_cast<size_t>(nb));
    auto opt = [&] {
        for (int i = 0; i < kSegments; ++i) {
            // Clears the coefficients left by the previous segment. Both closures do this, so the
            // cost is the same on either side of the comparison.
            std::memset(blocks.data(), 0, blocks.size() * 2);
            if (kind == 2) qeviHuffmanDecodeSegment_DV100_8u16s(c.segment(i), nullptr, nullptr, blocks.data(), info.data());
            else if (kind == 3)
                qeviHuffmanDecodeSegmentOnePass_DV_8u16s(c.segment(i), nullptr, nullptr, blocks.data(), info.data(), 64);
            else qeviHuffmanDecodeSegment_DV_8u16s(c.segment(i), nullptr, nullptr, blocks.data(), info.data());
            benchmark::DoNotOptimize(blocks.data());
        }
    };
    auto ref = [&] {
        for (int i = 0; i < kSegments; ++i) {
            std::memset(blocks.data(), 0, blocks.size() * 2);
            dv::decodeSegment(c.segment(i), c.dv100, kind == 3, 64, blocks.data(), info.data());
            benchmark::DoNotOptimize(blocks.data());
        }
    };
    qevbench::compare(state, opt, ref, kSegments * dv::kSegmentBytes);
    state.counters["segments_per_s"] = benchmark::Counter(kSegments, benchmark::Counter::kIsIterationInvariantRate);
    // Has to follow compare, which supplies ref_ns. If that is 0 the rate is set to 0 instead of
    // dividing by it. A time of 64000 ns for the 128 segments gives 2000000 per second.
    state.counters["ref_segments_per_s"] = state.counters["ref_ns"] > 0 ? kSegments * 1e9 / state.counters["ref_ns"] : 0;
    // The coded bits relative to 3040 per segment: an average of 2736 gives 0.9.
    state.counters["fill"] = static_cast<double>(c.codedBits) / (kSegments * (3200.0 - 5 * 32));
}
BENCHMARK(BM_DvDecodeSegment)->ArgName("kind")->DenseRange(0, 3);

// ---------------------------------------------------------------- quantization

constexpr int kBlocks = 64;

// One block with both tables (the second unused by the inverse quantization)
// and the DV100 scale.
using QuantFn = void (*)(int16_t* block, const int16_t* t1, const int16_t* t2);
constexpr int32_t kDv100Scale = 37;

// Keeps the high half of the product and multiplies it by 4: 16000 * 8192 >> 16 is 2000, stored as
// 8000. The left shift is done unsigned so that it is well defined for negative values.
QEV_SCALAR void scalarQuantInv(int16_t* block, const int16_t* t, const int16_t*) {
    for (int k = 0; k < 64; ++k)
        block[k] = static_cast<int16_t>(static_cast<uint32_t>((block[k] * t[k]) >> 16) << 2);
}
QEV_SCALAR void scalarWeight(int16_t* block, const int16_t* s, const int16_t* w) {
    for (int k = 0; k < 64; ++k) {
        // The first product is cut to 16 bits before the second multiplication, so the steps
        // cannot be merged. With block 800, s 200 and w 16384: 100 * 200 = 20000, then 5000.
        const int16_t b = static_cast<int16_t>((block[k] >> 3) * s[k]);
        block[k] = static_cast<int16_t>((b * w[k]) >> 16);
    }
}
QEV_SCALAR void scalarWeight100(int16_t* block, const int16_t* w, const int16_t*) {
    // Saved before the loop, which would otherwise overwrite block[0] with a weighted value. The
    // saved coefficient is just shifted: 640 becomes 20.
    const int16_t dc = static_cast<int16_t>(block[0] >> 5), s = static_cast<int16_t>(kDv100Scale);
    for (int k = 0; k < 64; ++k) {
        // For a coefficient of 640, 10 * 37 = 370; with a weight of 16 the result is 5920 >> 5 =
        // 185. The final value is saturated, the intermediate product is cut to 16 bits.
        const int16_t b = static_cast<int16_t>((block[k] >> 6) * s);
        block[k] = qev::sat16((b * w[k]) >> 5);
    }
    block[0] = dc;
}

// The three wrappers give the exports one common signature, so they can sit in a table next to the
// scalar loops.
void optQuantInv(int16_t* block, const int16_t* t, const int16_t*) { qeviQuantInv_DV_16s_C1I(block, t); }
void optWeight(int16_t* block, const int16_t* s, const int16_t* w) { qeviQuantWeightBlockInv_DV_16s_C1I(block, s, w); }
void optWeight100(int16_t* block, const int16_t* w, const int16_t*) {
    qeviQuantWeightBlockInv_DV100_16s_C1I(block, w, kDv100Scale);
}

// The two tables must list the operations in the same order, because one index selects the pair to
// compare.
constexpr QuantFn kOptQuant[3] = {optQuantInv, optWeight, optWeight100};
constexpr QuantFn kRefQuant[3] = {scalarQuantInv, scalarWeight, scalarWeight100};

// Args: 0 DV inverse quantization, 1 DV weighting, 2 DV100 weighting.
void BM_DvQuant(benchmark::State& state) {
    const int fn = static_cast<int>(state.range(0));
    qevtest::Rng rng(11);
    // In place over and over: the time does not depend on the values.
    std::vector<int16_t> work(64 * kBlocks), t1(64), t2(64);
    for (int16_t& v : work) v = static_cast<int16_t>(rng.range(-16320, 16320));
    for (int16_t& v : t1) v = static_cast<int16_t>(rng.range(1, 32767));
    for (int16_t& v : t2) v = static_cast<int16_t>(rng.range(1, 32767));
    auto run = [&](QuantFn f) {
        // The blocks lie back to back, 64 coefficients each, and share the same two tables.
        for (int b = 0; b < kBlocks; ++b) f(work.data() + 64 * b, t1.data(), t2.data());
        benchmark::DoNotOptimize(work.data());
    };
    // The last argument is the bytes per run: 64 coefficients of 2 bytes for each of the 64
    // blocks, 8192 in total.
    qevbench::compare(state, [&] { run(kOptQuant[fn]); }, [&] { run(kRefQuant[fn]); }, 128 * kBlocks);
}
BENCHMARK(BM_DvQuant)->ArgName("fn")->DenseRange(0, 2);

}  // namespace
