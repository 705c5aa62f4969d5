// H.261 coefficient decoding, reconstruction and encoding: long streams of
// realistic blocks (written by the library's encoders) decoded by the exports
// and by the bit-by-bit reference decoder that walks the code tree one bit at
// a time, and the same blocks encoded by the exports and by a bit-at-a-time
// writer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "mpeg4/scan_tables.h"
#include "qevvc.h"
#include "support/compare.h"
#include "support/h261_coeffs_model.h"
#include "support/random.h"

namespace {

namespace h = qevtest::h261;

// A Corpus encodes 1024 random blocks back to back from bit 0 and keeps both the blocks and the
// stream. The decoding benchmark walks that stream with either plain decoding or decoding fused
// with reconstruction, and the encoding benchmark writes the kept blocks again. Both sides carry
// the bit position from block to block, so the blocks can be read just in the order they were
// written. An intra block's DC travels in the same call as its other coefficients.
constexpr int kBlocks = 1024;
// Used by the reconstruction runs alone; plain decoding has no quantizer.
constexpr int32_t kQp = 9;

// Blocks of one kind in zigzag order, levels within the escape's range (an
// intra block's DC a valid code), and their stream.
struct Corpus {
    std::vector<std::vector<int16_t>> blocks;
    std::vector<uint8_t> stream;
    size_t bits = 0;

    Corpus(bool intra, uint32_t density) {
        qevtest::Rng rng(20260129 + density);
        // 170 bytes are 1360 bits. An H.261 escape code takes 20 bits, so even 64 of them and the
        // end-of-block code (1282 bits) fit.
        stream.assign(kBlocks * 170 + 64, 0);
        uint8_t* p = stream.data();
        uint32_t off = 0;
        for (int b = 0; b < kBlocks; ++b) {
            std::vector<int16_t> block(64);
            qevtest::mpeg4::realisticBlock([&rng] { return rng.next(); }, block.data(), qev::ZigzagScan8x8, density);
            // Levels beyond the escape code's range have no code, so they are clamped before
            // encoding.
            for (int16_t& v : block) v = static_cast<int16_t>(h::clampLevel(v));
            // The DC is drawn after the clamp, so values up to 254 survive. An inter block instead
            // gets a nonzero value at index 1, which guarantees it something to code.
            if (intra) block[0] = static_cast<int16_t>(rng.range(1, 254));
            else if (block[1] == 0) block[1] = 1;
            // 64 is passed for each block instead of a nonzero count, and BM_H261EncodeCoeffs
            // passes the same so that it repeats this work.
            if (intra)
                qeviEncodeCoeffsIntra_H261_16s1u(block.data(), &p, &off, 64, 0);
            else
                qeviEncodeCoeffsInter_H261_16s1u(block.data(), &p, &off, 64, 0);
            blocks.push_back(block);
        }
        // Whole bytes written plus the bits used in the current one: 40 bytes and offset 3 make
        // 323 bits.
        bits = static_cast<size_t>(p - stream.data()) * 8 + off;
    }
};

void setCounters(benchmark::State& state, const Corpus& c) {
    state.counters["blocks_per_s"] = benchmark::Counter(kBlocks, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bits_per_block"] = static_cast<double>(c.bits) / kBlocks;
}

// Args: intra, reconstruction, density.
void BM_H261DecodeCoeffs(benchmark::State& state) {
    const bool intra = state.range(0) != 0, recon = state.range(1) != 0;
    const Corpus c(intra, static_cast<uint32_t>(state.range(2)));
    std::vector<int16_t> out(64 * kBlocks);
    auto decodeAll = [&] {
        uint8_t* p = const_cast<uint8_t*>(c.stream.data());
        // The exports take the position as uint8_t**, hence the cast. Position and offset restart
        // on each pass.
        uint32_t off = 0;
        int32_t last;
        for (int b = 0; b < kBlocks; ++b) {
            int16_t* block = out.data() + 64 * b;
            if (recon) {
                // The fused exports take the quantizer and store reconstructed coefficients where
                // the plain ones below store levels.
                if (intra) qeviReconstructCoeffsIntra_H261_1u16s(&p, &off, block, &last, kQp);
                else qeviReconstructCoeffsInter_H261_1u16s(&p, &off, block, &last, kQp);
            } else {
                if (intra) qeviDecodeCoeffsIntra_H261_1u16s(&p, &off, block, &last, 0);
                else qeviDecodeCoeffsInter_H261_1u16s(&p, &off, block, &last, 0);
            }
        }
        benchmark::DoNotOptimize(out.data());
    };
    auto decodeAllRef = [&] {
        int64_t pos = 0;
        // A quantizer of 0 asks the model for plain levels, so one call covers both cases. The
        // returned end feeds the next block, and it must be taken in stream order.
        for (int b = 0; b < kBlocks; ++b)
            pos = h::decodeBlock(c.stream.data(), pos, intra, qev::ZigzagScan8x8, out.data() + 64 * b, recon ? kQp : 0).end;
        benchmark::DoNotOptimize(out.data());
    };
    qevbench::compare(state, decodeAll, decodeAllRef, static_cast<int64_t>(c.bits / 8));
    setCounters(state, c);
}
BENCHMARK(BM_H261DecodeCoeffs)->ArgNames({"intra", "recon", "density"})->ArgsProduct({{0, 1}, {0, 1}, {20, 60}});

// Args: intra, density.
void BM_H261EncodeCoeffs(benchmark::State& state) {
    const bool intra = state.range(0) != 0;
    const Corpus c(intra, static_cast<uint32_t>(state.range(1)));
    // Sized like the corpus buffer, into which the same blocks have already been encoded.
    std::vector<uint8_t> out(c.stream.size());
    auto encodeAll = [&] {
        uint8_t* p = out.data();
        uint32_t off = 0;
        for (int b = 0; b < kBlocks; ++b) {
            const int16_t* block = c.blocks[static_cast<size_t>(b)].data();
            if (intra) qeviEncodeCoeffsIntra_H261_16s1u(block, &p, &off, 64, 0);
            else qeviEncodeCoeffsInter_H261_16s1u(block, &p, &off, 64, 0);
        }
        benchmark::DoNotOptimize(out.data());
    };
    auto encodeAllRef = [&] {
        h::BitString s;
        // The model gets the same count of 64 as the exports, so both sides code the same blocks
        // under the same limit.
        for (int b = 0; b < kBlocks; ++b) h::encodeBlock(s, c.blocks[static_cast<size_t>(b)].data(), qev::ZigzagScan8x8, 64, intra);
        benchmark::DoNotOptimize(s.bitCount());
    };
    qevbench::compare(state, encodeAll, encodeAllRef, static_cast<int64_t>(c.bits / 8));
    setCounters(state, c);
}
BENCHMARK(BM_H261EncodeCoeffs)->ArgNames({"intra", "density"})->ArgsProduct({{0, 1}, {20, 60}});

}  // namespace
