// MPEG-4 coefficient decoding and encoding: long streams of realistic blocks
// (written by the library's encoders) decoded by the exports and by a
// bit-by-bit reference decoder that walks code trees one bit at a time, and
// the same blocks encoded by the exports and by a bit-at-a-time writer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "mpeg4/scan_tables.h"
#include "qevvc.h"
#include "support/compare.h"
#include "support/mpeg4_coeffs_model.h"
#include "support/random.h"

namespace {

namespace m = qevtest::mpeg4;

// A Corpus encodes 1024 random blocks into one continuous bit stream and keeps the blocks, their
// nonzero counts and the stream's bit limits. Forward decoding starts at its first bit, backward
// decoding at its last bit, and encoding replays the kept blocks with the kept counts. In each
// case the position left by one block is where the next one starts, so a single wrong code length
// would shift everything after it. The DC benchmark builds its own stream in the same way. Corpora
// are built outside the timed lambdas.
constexpr int kBlocks = 1024;

// Selects the encoder, decoder and code tables: intra blocks leave coefficient 0 out of this
// stream, and reversible ones use codes that can also be read backwards.
struct Kind {
    bool intra;
    bool reversible;
};

// The index is intra + 2 * reversible, matching the kind argument. The backward benchmark relies
// on this when it adds 2 to its intra argument to reach the reversible kinds.
const Kind kKinds[4] = {{false, false}, {true, false}, {false, true}, {true, true}};

// Blocks of one kind in zigzag order (intra with its DC coded separately) and
// their stream, with a final code in front for backward reading.
struct Corpus {
    std::vector<std::vector<int16_t>> blocks;
    // Nonzero coefficients per block, without the DC for intra kinds. The encoders need this exact
    // number, so it must stay in step with blocks.
    std::vector<int32_t> counts;
    std::vector<uint8_t> stream;
    size_t begin = 0;     // byte of the first block (offset 0)
    int64_t lastBit = 0;  // the last bit of the last block
    // Length of the coded blocks alone, without the codes in front of them.
    size_t bits = 0;

    Corpus(const Kind& kind, uint32_t density) {
        // The seed depends on density but not on the kind, so the four kinds start from the same
        // random sequence and stay comparable.
        qevtest::Rng rng(20260126 + density);
        stream.assign(kBlocks * 128 + 64, 0);
        // The codes start 16 bytes into the buffer, so a backward reader has bytes of the same
        // buffer in front of the first code.
        uint8_t* p = stream.data() + 16;
        uint32_t off = 0;
        const int16_t one[64] = {1};
        // The first code is written unconditionally because off is already 0 and the loop alone
        // would write nothing. Repeating one fixed-length code must return to offset 0 within
        // eight codes: a 5-bit code would pass through 5, 2, 7, 4, 1, 6, 3 and 0.
        qeviEncodeCoeffsInter_MPEG4_16s1u(one, &p, &off, 1, 1, 0);
        while (off != 0) qeviEncodeCoeffsInter_MPEG4_16s1u(one, &p, &off, 1, 1, 0);  // to a byte boundary
        begin = static_cast<size_t>(p - stream.data());
        // First coded scan position: intra blocks skip position 0, their DC.
        const int32_t start = kind.intra ? 1 : 0;
        for (int b = 0; b < kBlocks; ++b) {
            std::vector<int16_t> block(64);
            m::realisticBlock([&rng] { return rng.next(); }, block.data(), qev::ZigzagScan8x8, density);
            // A block is ended by marking its last nonzero coefficient, so an empty one could not
            // be coded. Index 1 is also position 1 of the zigzag scan, which counts for intra and
            // inter blocks alike.
            if (m::countNonzero(block.data(), qev::ZigzagScan8x8, start) == 0) block[1] = 1;
            // Counted again because the line above may have added a coefficient.
            const int32_t n = m::countNonzero(block.data(), qev::ZigzagScan8x8, start);
            if (kind.intra)
                qeviEncodeCoeffsIntra_MPEG4_16s1u(block.data(), &p, &off, n, kind.reversible, 1, 0);
            else
                qeviEncodeCoeffsInter_MPEG4_16s1u(block.data(), &p, &off, n, kind.reversible, 0);
            blocks.push_back(block);
            counts.push_back(n);
        }
        // p and off name the first unwritten bit, so one is subtracted. With p at byte 40 and off
        // 3, the last written bit is 40 * 8 + 3 - 1 = 322.
        lastBit = (p - stream.data()) * 8 + off - 1;
        bits = static_cast<size_t>(lastBit + 1) - begin * 8;
    }
};

void setCounters(benchmark::State& state, const Corpus& c) {
    state.counters["blocks_per_s"] = benchmark::Counter(kBlocks, benchmark::Counter::kIsIterationInvariantRate);
    // Blocks per pass over the reference time in nanoseconds, scaled to seconds, or 0 when that
    // time is missing.
    state.counters["ref_blocks_per_s"] = state.counters["ref_ns"] > 0 ? kBlocks * 1e9 / state.counters["ref_ns"] : 0;
    state.counters["bits_per_block"] = static_cast<double>(c.bits) / kBlocks;
}

// Args: kind (0 inter, 1 intra, 2 reversible inter, 3 reversible intra), density.
void BM_Mpeg4DecodeCoeffs(benchmark::State& state) {
    const Kind kind = kKinds[state.range(0)];
    const Corpus c(kind, static_cast<uint32_t>(state.range(1)));
    std::vector<int16_t> out(64 * kBlocks);
    auto decodeAll = [&] {
        // The exports advance the read position through a uint8_t**, which is why const is cast
        // away. Offset 0 is right because the corpus starts its blocks on a byte boundary.
        uint8_t* p = const_cast<uint8_t*>(c.stream.data() + c.begin);
        uint32_t off = 0;
        int32_t last;
        for (int b = 0; b < kBlocks; ++b) {
            int16_t* block = out.data() + 64 * b;
            if (kind.intra)
                qeviDecodeCoeffsIntra_MPEG4_1u16s(&p, &off, block, &last, kind.reversible, 1, 0);
            else
                qeviDecodeCoeffsInter_MPEG4_1u16s(&p, &off, block, &last, kind.reversible, 0);
        }
        benchmark::DoNotOptimize(out.data());
    };
    auto decodeAllRef = [&] {
        int64_t pos = static_cast<int64_t>(c.begin) * 8;
        for (int b = 0; b < kBlocks; ++b) {
            int16_t* block = out.data() + 64 * b;
            // The model's output block is cleared by hand. Index 0 is left out because an intra DC
            // is not part of this stream.
            for (int i = 1; i < 64; ++i) block[i] = 0;
            // The index handed over is the one before the first coded position: 0 for intra, where
            // coding starts at 1, and -1 for inter, where it starts at 0. The returned end is the
            // next block's start.
            pos = m::decodeForward(c.stream.data(), pos, kind.intra, kind.reversible, kind.intra ? 0 : -1,
                                   qev::ZigzagScan8x8, block).end;
        }
        benchmark::DoNotOptimize(out.data());
    };
    qevbench::compare(state, decodeAll, decodeAllRef, static_cast<int64_t>(c.bits / 8));
    setCounters(state, c);
}
BENCHMARK(BM_Mpeg4DecodeCoeffs)
    ->ArgNames({"kind", "density"})
    ->ArgsProduct({{0, 1, 2, 3}, {20, 60}});

// Reversible blocks read backwards, last block first. Args: intra, density.
void BM_Mpeg4DecodeCoeffsRVLCBack(benchmark::State& state) {
    const Kind kind = kKinds[2 + state.range(0)];
    const Corpus c(kind, static_cast<uint32_t>(state.range(1)));
    std::vector<int16_t> out(64 * kBlocks);
    auto decodeAll = [&] {
        // Reading starts on the last bit itself, not after it: lastBit 322 becomes byte 40, bit 2.
        uint8_t* p = const_cast<uint8_t*>(c.stream.data() + c.lastBit / 8);
        uint32_t off = static_cast<uint32_t>(c.lastBit % 8);
        int32_t last;
        // The last block in the stream comes out first, so b counts down and each block still
        // lands in its own slot.
        for (int b = kBlocks - 1; b >= 0; --b) {
            int16_t* block = out.data() + 64 * b;
            if (kind.intra)
                qeviDecodeCoeffsIntraRVLCBack_MPEG4_1u16s(&p, &off, block, &last, 1);
            else
                qeviDecodeCoeffsInterRVLCBack_MPEG4_1u16s(&p, &off, block, &last);
        }
        benchmark::DoNotOptimize(out.data());
    };
    auto decodeAllRef = [&] {
        int64_t pos = c.lastBit;
        for (int b = kBlocks - 1; b >= 0; --b) {
            int16_t* block = out.data() + 64 * b;
            for (int i = 1; i < 64; ++i) block[i] = 0;
            // Here end is the last bit of the block before, which is the next one to decode.
            pos = m::decodeBackward(c.stream.data(), pos, kind.intra, kind.intra ? 0 : -1, block).end;
        }
        benchmark::DoNotOptimize(out.data());
    };
    qevbench::compare(state, decodeAll, decodeAllRef, static_cast<int64_t>(c.bits / 8));
    setCounters(state, c);
}
BENCHMARK(BM_Mpeg4DecodeCoeffsRVLCBack)->ArgNames({"intra", "density"})->ArgsProduct({{0, 1}, {20, 60}});

// Args: kind, density.
void BM_Mpeg4EncodeCoeffs(benchmark::State& state) {
    const Kind kind = kKinds[state.range(0)];
    const Corpus c(kind, static_cast<uint32_t>(state.range(1)));
    // The corpus buffer's size is enough, since the same blocks were written there behind extra
    // leading codes.
    std::vector<uint8_t> out(c.stream.size());
    auto encodeAll = [&] {
        uint8_t* p = out.data();
        uint32_t off = 0;
        for (int b = 0; b < kBlocks; ++b) {
            const int16_t* block = c.blocks[static_cast<size_t>(b)].data();
            const int32_t n = c.counts[static_cast<size_t>(b)];
            if (kind.intra)
                qeviEncodeCoeffsIntra_MPEG4_16s1u(block, &p, &off, n, kind.reversible, 1, 0);
            else
                qeviEncodeCoeffsInter_MPEG4_16s1u(block, &p, &off, n, kind.reversible, 0);
        }
        benchmark::DoNotOptimize(out.data());
    };
    auto encodeAllRef = [&] {
        // A new bit string for each pass keeps one pass's output from being appended to another's.
        m::BitString s;
        for (int b = 0; b < kBlocks; ++b)
            m::encodeBlock(s, c.blocks[static_cast<size_t>(b)].data(), qev::ZigzagScan8x8, c.counts[static_cast<size_t>(b)],
                           kind.intra, kind.reversible, kind.intra ? 1 : 0);
        benchmark::DoNotOptimize(s.bitCount());
    };
    qevbench::compare(state, encodeAll, encodeAllRef, static_cast<int64_t>(c.bits / 8));
    setCounters(state, c);
}
BENCHMARK(BM_Mpeg4EncodeCoeffs)->ArgNames({"kind", "density"})->ArgsProduct({{0, 1, 2, 3}, {20, 60}});

// Intra DC differentials, decoded and encoded.
void BM_Mpeg4DcIntra(benchmark::State& state) {
    const bool decode = state.range(0) != 0;
    qevtest::Rng rng(5);
    std::vector<int16_t> dcs(kBlocks);
    for (int16_t& d : dcs) d = static_cast<int16_t>(rng.range(-300, 300));
    // Four bytes are set aside per differential, with 16 bytes of slack at the end.
    std::vector<uint8_t> stream(kBlocks * 4 + 16);
    uint8_t* p = stream.data();
    uint32_t off = 0;
    // The flag is set for blocks 4 and 5 of each group of six, the order of four luminance and two
    // chrominance blocks in a 4:2:0 macroblock. It selects the code table, so decoding must repeat
    // the same pattern to stay in step.
    for (int i = 0; i < kBlocks; ++i) qeviEncodeDCIntra_MPEG4_16s1u(dcs[static_cast<size_t>(i)], &p, &off, i % 6 >= 4);
    std::vector<int16_t> out(kBlocks);
    auto opt = [&] {
        // The encode case starts over at bit 0 and writes the same values into the same buffer, so
        // passes produce the same stream.
        uint8_t* q = stream.data();
        uint32_t qoff = 0;
        for (int i = 0; i < kBlocks; ++i) {
            if (decode)
                qeviDecodeDCIntra_MPEG4_1u16s(&q, &qoff, &out[static_cast<size_t>(i)], i % 6 >= 4);
            else
                qeviEncodeDCIntra_MPEG4_16s1u(dcs[static_cast<size_t>(i)], &q, &qoff, i % 6 >= 4);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(stream.data());
    };
    auto ref = [&] {
        if (decode) {
            int64_t pos = 0;
            for (int i = 0; i < kBlocks; ++i) {
                const m::DcResult r = m::decodeDc(stream.data(), pos, i % 6 >= 4);
                out[static_cast<size_t>(i)] = r.dc;
                // The codes vary in length, so the next position is known just from the one
                // decoded here.
                pos = r.end;
            }
        } else {
            m::BitString s;
            for (int i = 0; i < kBlocks; ++i) m::encodeDc(s, dcs[static_cast<size_t>(i)], i % 6 >= 4);
            benchmark::DoNotOptimize(s.bitCount());
        }
        benchmark::DoNotOptimize(out.data());
    };
    qevbench::compare(state, opt, ref);
    state.counters["dc_per_s"] = benchmark::Counter(kBlocks, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Mpeg4DcIntra)->ArgName("decode")->Arg(0)->Arg(1);

}  // namespace
