// CABAC encoding: context bins, bypass bins and whole residual blocks (random
// 4x4 and 8x8 blocks) through the exports, against the standard's bit-serial
// encoder (PutBit with outstanding bits, one renormalization step at a time)
// and its residual binarization doing the same work in the same run: like the
// exports, the reference takes one call per bin (or per block) on a coder held
// in memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/h264_cabac_model.h"
#include "support/random.h"

namespace {

namespace cm = qevtest::cabac;
using qevtest::Rng;

constexpr uint32_t kBufferBytes = 1u << 20;

// Contexts of a running slice: mostly adapted states, some near equiprobable.
void drawContexts(uint8_t* ctx, Rng& rng) {
    for (int i = 0; i < cm::kContexts; ++i) {
        const int p = rng.range(0, 99) < 70 ? static_cast<int>(rng.range(20, 62)) : static_cast<int>(rng.range(0, 62));
        ctx[i] = static_cast<uint8_t>(p | (rng.range(0, 1) << 6));
    }
    ctx[cm::kEndOfSliceCtx] = 63;
}

// A record initialized on buf with the given contexts, to be copied before each pass.
struct Coder {
    std::vector<uint8_t> buf = std::vector<uint8_t>(kBufferBytes);
    CabacEncoderState snapshot{};
    CabacEncoderState work{};
    uint8_t contexts[cm::kContexts];

    explicit Coder(Rng& rng) {
        drawContexts(contexts, rng);
        qeviCABACInit_H264(&snapshot, buf.data(), 0, kBufferBytes, 26, 0);
        std::memcpy(snapshot.contexts, contexts, sizeof contexts);
    }
    CabacEncoderState* restart() {
        std::memcpy(&work, &snapshot, sizeof work);
        return &work;
    }
};

[[gnu::noinline]] void refDecision(cm::ModelEncoder& m, uint32_t ctx, uint32_t bin) { m.decision(ctx, bin); }
[[gnu::noinline]] void refBypass(cm::ModelEncoder& m, uint32_t bin) { m.bypass(bin); }
template <typename Coef>
[[gnu::noinline]] void refBlock(cm::ModelEncoder& m, const Coef* coef, int last, const cm::BlockForm& form) {
    cm::binarizeResidualBlock(m, coef, last, form);
}

struct Bin {
    uint16_t ctx;
    uint8_t bin;
};

// Bins as a slice produces them: mostly the MPS of their context, more so the higher its state.
std::vector<Bin> drawBins(const uint8_t* ctx, int count, Rng& rng) {
    std::vector<Bin> bins;
    for (int i = 0; i < count; ++i) {
        uint16_t c;
        do c = static_cast<uint16_t>(rng.range(0, cm::kContexts - 1));
        while (c == cm::kEndOfSliceCtx);
        const int p = ctx[c] & 63, mps = ctx[c] >> 6;
        const bool lps = rng.range(0, 99) < std::max(3, 50 - p * 3 / 4);
        bins.push_back({c, static_cast<uint8_t>(lps ? 1 - mps : mps)});
    }
    return bins;
}

void BM_CabacContextBins(benchmark::State& state) {
    Rng rng(11);
    Coder coder(rng);
    const std::vector<Bin> bins = drawBins(coder.contexts, 4096, rng);
    auto opt = [&] {
        CabacEncoderState* s = coder.restart();
        for (const Bin& b : bins) qeviCABACEncodeBin_H264(b.ctx, b.bin, s);
        benchmark::DoNotOptimize(s->pWrite);
    };
    auto ref = [&] {
        cm::ModelEncoder m(nullptr, 0, coder.contexts);
        for (const Bin& b : bins) refDecision(m, b.ctx, b.bin);
        benchmark::DoNotOptimize(m.bitCount());
    };
    qevbench::compare(state, opt, ref);
    state.counters["bins_per_s"] =
        benchmark::Counter(static_cast<double>(bins.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CabacContextBins);

void BM_CabacBypassBins(benchmark::State& state) {
    Rng rng(12);
    Coder coder(rng);
    std::vector<uint8_t> bins(4096);
    for (auto& b : bins) b = static_cast<uint8_t>(rng.range(0, 1));
    auto opt = [&] {
        CabacEncoderState* s = coder.restart();
        for (uint8_t b : bins) qeviCABACEncodeBinBypass_H264(b, s);
        benchmark::DoNotOptimize(s->pWrite);
    };
    auto ref = [&] {
        cm::ModelEncoder m(nullptr, 0, coder.contexts);
        for (uint8_t b : bins) refBypass(m, b);
        benchmark::DoNotOptimize(m.bitCount());
    };
    qevbench::compare(state, opt, ref);
    state.counters["bins_per_s"] =
        benchmark::Counter(static_cast<double>(bins.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CabacBypassBins);

struct Block {
    int16_t coef[64];
    int last;
    bool frame;
};

// Coded blocks as an encoder makes them: levels thinning out along the scan, mostly
// small, now and then large.
std::vector<Block> drawBlocks(int cat, int count, Rng& rng) {
    const int n = cat == 5 ? 64 : 16;
    std::vector<Block> blocks;
    for (int k = 0; k < count; ++k) {
        Block b{};
        b.frame = rng.range(0, 9) < 7;
        const int density = static_cast<int>(rng.range(10, 95));
        for (int i = 0; i < n; ++i) {
            if (rng.range(0, 99) >= density - i * (cat == 5 ? 1 : 4)) continue;
            const int c = static_cast<int>(rng.range(0, 99));
            const int a = c < 60 ? 1 : c < 80 ? static_cast<int>(rng.range(2, 3)) : c < 95 ? static_cast<int>(rng.range(4, 14))
                                                                                         : static_cast<int>(rng.range(15, 300));
            b.coef[i] = static_cast<int16_t>(rng.coin() ? -a : a);
        }
        b.last = -1;
        for (int i = 0; i < n; ++i)
            if (b.coef[i]) b.last = i;
        if (b.last < 0) b.coef[b.last = 0] = 1;
        blocks.push_back(b);
    }
    return blocks;
}

// Counts the bins of the blocks.
struct BinCounter {
    int64_t bins = 0;
    void decision(uint32_t, uint32_t) { ++bins; }
    void bypass(uint32_t) { ++bins; }
};

void BM_CabacResidual(benchmark::State& state) {
    const int cat = static_cast<int>(state.range(0));
    Rng rng(13 + cat);
    Coder coder(rng);
    const std::vector<Block> blocks = drawBlocks(cat, cat == 5 ? 16 : 64, rng);
    BinCounter counter;
    for (const Block& b : blocks) cm::binarizeResidualBlock(counter, b.coef, b.last, cm::BlockForm{cat, 0, b.frame});
    auto opt = [&] {
        CabacEncoderState* s = coder.restart();
        for (const Block& b : blocks)
            qeviCABACEncodeResidualBlock_H264_16s(b.coef, b.last, static_cast<uint32_t>(cat), 0, b.frame, s);
        benchmark::DoNotOptimize(s->pWrite);
    };
    auto ref = [&] {
        cm::ModelEncoder m(nullptr, 0, coder.contexts);
        for (const Block& b : blocks) refBlock(m, b.coef, b.last, cm::BlockForm{cat, 0, b.frame});
        benchmark::DoNotOptimize(m.bitCount());
    };
    qevbench::compare(state, opt, ref);
    state.counters["blocks_per_s"] =
        benchmark::Counter(static_cast<double>(blocks.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bins_per_s"] =
        benchmark::Counter(static_cast<double>(counter.bins), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CabacResidual)->ArgName("cat")->Arg(2)->Arg(5);

}  // namespace
