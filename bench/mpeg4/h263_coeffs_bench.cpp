// H.263 coefficients: the forward and inverse quantizers against plain scalar
// loops on full and sparse blocks; decoding, fused decoding and encoding of
// long streams of realistic blocks (written by the library's encoders)
// against the bit-by-bit model.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "mpeg4/scan_tables.h"
#include "qevvc.h"
#include "support/compare.h"
#include "support/h263_coeffs_model.h"
#include "support/random.h"

namespace {

// The quantizer half copies coefficient or level blocks into a work buffer and runs an export or a
// scalar loop over them in place, so each call must be preceded by a restore. The entropy half
// encodes a Corpus once, then decodes its stream or encodes its blocks again, carrying the bit
// position from block to block. Normal intra blocks need care throughout: their DC has its own
// code and its own scaling, so it is kept apart from the other 63 coefficients. The macro keeps
// the scalar loops from being inlined, vectorized or turned into library calls.
#define QEV_SCALAR __attribute__((noinline, optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns")))

namespace h = qevtest::h263;

constexpr int kQuantBlocks = 64;

// ---------------------------------------------------------------- scalar loops

// Rule 0 inter, 1 normal intra (DC left to the caller), 2 advanced intra.
QEV_SCALAR int32_t scalarQuant(int16_t* block, int32_t qp, int rule, bool limit) {
    // Division by 2 * qp is done as a multiplication and a shift by 16, so qp must not be 0. The +
    // 1 makes up for the truncated quotient: for qp 12 the factor is 2731, and 24 * 2731 >> 16 =
    // 1, whereas 2730 would give 0.
    const uint32_t reciprocal = 32768u / static_cast<uint32_t>(qp) + 1u;
    // For qp 12 the offset is 6 for inter, 9 for advanced intra and 0 for normal intra.
    const uint32_t offset = rule == 0 ? static_cast<uint32_t>(qp / 2) : rule == 2 ? static_cast<uint32_t>(3 * qp / 4) : 0u;
    int32_t count = 0;
    // Normal intra starts at 1, so its DC is neither changed nor counted here.
    for (int i = rule == 1 ? 1 : 0; i < 64; ++i) {
        const int32_t c = block[i];
        // The magnitude is taken in 32 bits, so -32768 becomes 32768 without overflow. The sign
        // returns at the end, which makes the rounding symmetric around 0.
        uint32_t m = static_cast<uint32_t>(c < 0 ? -c : c);
        // Inter subtracts the offset and so widens the zero zone. For qp 12 a magnitude of 29
        // gives 23 and level 0, while 30 gives 24 and level 1. The comparison keeps the unsigned
        // value from wrapping below 0.
        if (rule == 0) m = m > offset ? m - offset : 0;
        // Advanced intra adds the offset and so rounds up earlier: for qp 12 a magnitude of 15
        // becomes 24 and already gives level 1. The sum saturates at 32767.
        if (rule == 2) m = m + offset < 32767 ? m + offset : 32767;
        uint32_t l = (m * reciprocal) >> 16;
        if (limit && l > 127) l = 127;
        const int32_t v = c < 0 ? -static_cast<int32_t>(l) : static_cast<int32_t>(l);
        block[i] = static_cast<int16_t>(v);
        // Counted after quantization, so coefficients that fell to 0 do not contribute.
        count += v != 0;
    }
    return count;
}

QEV_SCALAR void scalarQuantInv(int16_t* block, int32_t lastIndex, int32_t qp, bool clamp) {
    // Gives qp itself when it is odd and qp - 1 when it is even: 13 stays 13, 12 becomes 11.
    const int32_t q = (qp - 1) | 1;
    // The range is rounded up to a whole group of eight: lastIndex 10 processes 16 entries, 63
    // processes 64.
    const int32_t end = 8 * (lastIndex / 8) + 8;
    for (int i = 0; i < end; ++i) {
        const int32_t l = block[i];
        // Zero must stay zero; without this test the line below would turn it into -q.
        if (l == 0) continue;
        // Level 3 with qp 13 gives 3 * 26 + 13 = 91, and level -3 gives -91.
        int32_t v = l * 2 * qp + (l > 0 ? q : -q);
        // Without the 12-bit clamp the value still saturates to the int16_t range, so the cast
        // cannot wrap.
        const int32_t lo = clamp ? -2048 : -32768, hi = clamp ? 2047 : 32767;
        block[i] = static_cast<int16_t>(v < lo ? lo : v > hi ? hi : v);
    }
}

// ---------------------------------------------------------------- quantizers

// The quantizers work in place: each call first copies its block back from
// the source (a few vector moves, the same on both sides).
inline int16_t* restore(std::vector<int16_t>& work, const std::vector<int16_t>& src, int b) {
    int16_t* block = work.data() + 64 * b;
    std::memcpy(block, src.data() + 64 * b, 128);
    return block;
}

// Forward-transform-like coefficients: full (every coefficient sizeable) or
// sparse (small values that quantize mostly to 0).
std::vector<int16_t> coefficientBlocks(bool full) {
    qevtest::Rng rng(full ? 11 : 12);
    std::vector<int16_t> v(64 * kQuantBlocks);
    for (size_t i = 0; i < v.size(); ++i) {
        // The spread halves with each quarter of the block: 2047, 1023, 511, 255 when full and 24,
        // 12, 6, 3 when sparse. Sparse inter blocks become entirely zero at qp 12, where a
        // magnitude of at least 30 is needed.
        const int32_t spread = full ? 2047 >> ((i % 64) / 16) : 24 >> ((i % 64) / 16);
        v[i] = static_cast<int16_t>(rng.range(-spread, spread));
    }
    return v;
}

// Args: kind (0 inter, 1 intra, 2 advanced intra), full, QP.
void BM_H263Quant(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const bool full = state.range(1) != 0;
    const int32_t qp = static_cast<int32_t>(state.range(2));
    const std::vector<int16_t> src = coefficientBlocks(full);
    std::vector<int16_t> work(src.size());
    int32_t total = 0;
    auto opt = [&] {
        for (int b = 0; b < kQuantBlocks; ++b) {
            restore(work, src, b);
            int32_t count;
            if (kind == 0)
                qeviQuantInter_H263_16s_C1I(work.data() + 64 * b, qp, &count, 0);
            else
                qeviQuantIntra_H263_16s_C1I(work.data() + 64 * b, qp, &count, kind == 2, 0);
            total += count;
        }
        benchmark::DoNotOptimize(work.data());
    };
    auto ref = [&] {
        for (int b = 0; b < kQuantBlocks; ++b) {
            int16_t* block = restore(work, src, b);
            const int32_t dc = block[0];
            // The limit of 127 matters for small quantizers: at qp 4 a coefficient of 2047 would
            // give level 255. From qp 8 on, the inter and normal intra rules cannot exceed 127
            // with these inputs, as 2047 * 4097 >> 16 is 127. Advanced intra adds its offset first
            // and could reach 128 there, so it is limited throughout.
            total += scalarQuant(block, qp, kind, kind == 2 || qp < 8);
            if (kind == 1) {
                // The normal intra DC is divided by 8 with rounding and held within 1 to 254: 1020
                // gives 128, and a negative DC gives 1.
                const int32_t d = (dc + 4) >> 3;
                block[0] = static_cast<int16_t>(d < 1 ? 1 : d > 254 ? 254 : d);
                // The DC is at least 1 after the clamp and scalarQuant skipped it, so it is added
                // to the count here.
                ++total;
            }
        }
        benchmark::DoNotOptimize(work.data());
    };
    qevbench::compare(state, opt, ref);
    benchmark::DoNotOptimize(total);
    state.counters["blocks_per_s"] = benchmark::Counter(kQuantBlocks, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_H263Quant)->ArgNames({"kind", "full", "qp"})->ArgsProduct({{0, 1, 2}, {1, 0}, {4, 12}});

// Levels: full (every level nonzero, last index 63) or sparse (a few low
// levels, last index 10). Args: intra (normal intra), full, modified quantization.
void BM_H263QuantInv(benchmark::State& state) {
    const bool intra = state.range(0) != 0, full = state.range(1) != 0, modQuant = state.range(2) != 0;
    constexpr int32_t qp = 13;
    qevtest::Rng rng(21);
    std::vector<int16_t> src(64 * kQuantBlocks, 0);
    // The | 1 makes each drawn level odd and therefore nonzero: 0 becomes 1, -40 becomes -39 and
    // 40 becomes 41. Sparse blocks fill about a third of positions 0 to 10 and leave the rest 0.
    for (int b = 0; b < kQuantBlocks; ++b)
        for (int i = 0; i < (full ? 64 : 11); ++i)
            if (full || rng.range(0, 2) == 0) src[static_cast<size_t>(64 * b + i)] = static_cast<int16_t>(rng.range(-40, 40) | 1);
    // Covers the last position the loop above can fill, so no nonzero level lies beyond it.
    const int32_t lastIndex = full ? 63 : 10;
    std::vector<int16_t> work(src.size());
    auto opt = [&] {
        for (int b = 0; b < kQuantBlocks; ++b) {
            restore(work, src, b);
            if (intra)
                qeviQuantInvIntra_H263_16s_C1I(work.data() + 64 * b, lastIndex, qp, 0, modQuant);
            else
                qeviQuantInvInter_H263_16s_C1I(work.data() + 64 * b, lastIndex, qp, modQuant);
        }
        benchmark::DoNotOptimize(work.data());
    };
    auto ref = [&] {
        for (int b = 0; b < kQuantBlocks; ++b) {
            int16_t* block = restore(work, src, b);
            // The DC level is saved first because scalarQuantInv treats index 0 like the other
            // levels and overwrites it.
            const uint16_t dc = static_cast<uint16_t>(block[0]);
            // Modified quantization lifts the 12-bit clamp, hence the negation.
            scalarQuantInv(block, lastIndex, qp, !modQuant);
            // The product is reduced modulo 65536 without signed overflow: level -3 is 65533 as
            // uint16_t, and times 8 it comes back as -24.
            if (intra) block[0] = static_cast<int16_t>(static_cast<uint16_t>(dc * 8u));
        }
        benchmark::DoNotOptimize(work.data());
    };
    qevbench::compare(state, opt, ref);
    state.counters["blocks_per_s"] = benchmark::Counter(kQuantBlocks, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_H263QuantInv)->ArgNames({"intra", "full", "modquant"})->ArgsProduct({{0, 1}, {1, 0}, {0, 1}});

// ---------------------------------------------------------------- entropy coding

constexpr int kBlocks = 1024;

// The values 0, 1 and 2 are the kind arguments of the benchmarks below, so the order must not
// change.
enum Kind { kInter, kIntra, kAdvIntra };

// Realistic blocks of one kind in zigzag order and their stream (normal
// intra blocks with their INTRADC codes).
struct Corpus {
    std::vector<std::vector<int16_t>> blocks;
    // Nonzero coefficients per block; for normal intra the DC is not included, since it has a code
    // of its own.
    std::vector<uint32_t> counts;
    std::vector<uint8_t> stream;
    size_t bits = 0;

    Corpus(int kind, uint32_t density, bool modQuant) {
        // Seeding by density alone starts the kinds from the same sequence, though normal intra
        // draws an extra value per block for its DC.
        qevtest::Rng rng(20260128 + density);
        stream.assign(kBlocks * 160 + 64, 0);
        uint8_t* p = stream.data();
        uint32_t off = 0;
        const int start = kind == kIntra ? 1 : 0;
        for (int b = 0; b < kBlocks; ++b) {
            std::vector<int16_t> block(64);
            qevtest::mpeg4::realisticBlock([&rng] { return rng.next(); }, block.data(), qev::ZigzagScan8x8, density);
            // The remainder keeps the sign, giving levels of -1024 to 1024 with modified
            // quantization and -127 to 127 without. A multiple of the divisor becomes 0 (256 %
            // 128), so the nonzero count has to come afterwards.
            for (int16_t& v : block) v = static_cast<int16_t>(v % (modQuant ? 1025 : 128));
            // The coefficient encoders get at least one nonzero level per block. Index 1 lies
            // inside the coded range for all three kinds.
            if (qevtest::mpeg4::countNonzero(block.data(), qev::ZigzagScan8x8, start) == 0) block[1] = 1;
            const uint32_t n = static_cast<uint32_t>(qevtest::mpeg4::countNonzero(block.data(), qev::ZigzagScan8x8, start));
            if (kind == kIntra) {
                // This replaces the generated DC after counting, which does no harm because the
                // count for this kind starts at position 1.
                block[0] = static_cast<int16_t>(rng.range(1, 254));
                // The DC code goes in front of the block's coefficients, so each decoder below has
                // to read it first.
                qeviEncodeDCIntra_H263_16s1u(block[0], &p, &off);
            }
            if (kind == kInter)
                qeviEncodeCoeffsInter_H263_16s1u(block.data(), &p, &off, n, modQuant, 0);
            else
                qeviEncodeCoeffsIntra_H263_16s1u(block.data(), &p, &off, n, kind == kAdvIntra, modQuant, 0);
            blocks.push_back(block);
            counts.push_back(n);
        }
        bits = static_cast<size_t>(p - stream.data()) * 8 + off;
    }
};

void setCounters(benchmark::State& state, const Corpus& c) {
    state.counters["blocks_per_s"] = benchmark::Counter(kBlocks, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bits_per_block"] = static_cast<double>(c.bits) / kBlocks;
}

// The model's decoding of a whole corpus, each level through `store`.
template <typename Store>
void modelDecodeAll(const Corpus& c, int kind, bool modQuant, std::vector<int16_t>& out, Store&& store) {
    int64_t pos = 0;
    for (int b = 0; b < kBlocks; ++b) {
        int16_t* block = out.data() + 64 * b;
        // The callback stores just the levels found in the stream, so the whole block is cleared,
        // including index 0.
        for (int i = 0; i < 64; ++i) block[i] = 0;
        if (kind == kIntra) {
            // The DC bypasses store and stays a plain level. Its code has a fixed length of 8
            // bits, which is what pos skips.
            block[0] = h::decodeDc(c.stream.data(), pos).level;
            pos += 8;
        }
        pos = h::decodeWith(c.stream.data(), pos, kind == kAdvIntra, modQuant, kind == kIntra ? 1 : 0, qev::ZigzagScan8x8,
                            [&](int index, int32_t level) { block[index] = store(level); })
                  .end;
    }
    benchmark::DoNotOptimize(out.data());
}

// The decoders, or the fused decoding against the model's decoding with the
// reconstruction of each level. Args: kind, density, modified quantization, fused.
void BM_H263DecodeCoeffs(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const bool modQuant = state.range(2) != 0, fused = state.range(3) != 0;
    const Corpus c(kind, static_cast<uint32_t>(state.range(1)), modQuant);
    constexpr int32_t qp = 9;
    std::vector<int16_t> out(64 * kBlocks);
    auto decodeAll = [&] {
        uint8_t* p = const_cast<uint8_t*>(c.stream.data());
        uint32_t off = 0;
        int32_t last;
        for (int b = 0; b < kBlocks; ++b) {
            int16_t* block = out.data() + 64 * b;
            // In the fused case one call also takes care of a normal intra block's DC, so there is
            // no separate DC call as in the plain case.
            if (fused) {
                if (kind == kInter)
                    qeviReconstructCoeffsInter_H263_1u16s(&p, &off, block, &last, qp, modQuant);
                else
                    qeviReconstructCoeffsIntra_H263_1u16s(&p, &off, block, &last, 1, qp, kind == kAdvIntra, 0, modQuant);
            } else if (kind == kInter) {
                qeviDecodeCoeffsInter_H263_1u16s(&p, &off, block, &last, modQuant, 0);
            } else {
                // Reads the DC code into block[0] and moves p and off to the first coefficient
                // code. Without it the next call would start 8 bits too early.
                if (kind == kIntra) qeviDecodeDCIntra_H263_1u16s(&p, &off, block);
                qeviDecodeCoeffsIntra_H263_1u16s(&p, &off, block, &last, kind == kAdvIntra, modQuant, 0);
            }
        }
        benchmark::DoNotOptimize(out.data());
    };
    auto decodeAllRef = [&] {
        if (!fused) {
            modelDecodeAll(c, kind, modQuant, out, [](int32_t level) { return static_cast<int16_t>(level); });
            return;
        }
        // Each coefficient is reconstructed as it is stored, standing in for the exports' fused
        // decoding.
        modelDecodeAll(c, kind, modQuant, out,
                       [&](int32_t level) { return h::reconstructLevel(level, qp, kind == kAdvIntra, modQuant); });
        // modelDecodeAll left the normal intra DC as a level, so it is scaled here: 128 becomes
        // 1024. The other kinds sent index 0 through store and need no further step.
        if (kind == kIntra)
            for (int b = 0; b < kBlocks; ++b) out[static_cast<size_t>(64 * b)] = static_cast<int16_t>(8 * out[static_cast<size_t>(64 * b)]);
    };
    qevbench::compare(state, decodeAll, decodeAllRef, static_cast<int64_t>(c.bits / 8));
    setCounters(state, c);
}
BENCHMARK(BM_H263DecodeCoeffs)
    ->ArgNames({"kind", "density", "modquant", "fused"})
    ->ArgsProduct({{0, 1, 2}, {20, 60}, {0, 1}, {0, 1}});

// Args: kind, density, modified quantization.
void BM_H263EncodeCoeffs(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const bool modQuant = state.range(2) != 0;
    const Corpus c(kind, static_cast<uint32_t>(state.range(1)), modQuant);
    // As large as the corpus buffer, where the same blocks were encoded with the same settings.
    std::vector<uint8_t> out(c.stream.size());
    auto encodeAll = [&] {
        uint8_t* p = out.data();
        uint32_t off = 0;
        for (int b = 0; b < kBlocks; ++b) {
            const int16_t* block = c.blocks[static_cast<size_t>(b)].data();
            const uint32_t n = c.counts[static_cast<size_t>(b)];
            if (kind == kInter) {
                qeviEncodeCoeffsInter_H263_16s1u(block, &p, &off, n, modQuant, 0);
            } else {
                // Same order as in the corpus: the DC code of a normal intra block, then its
                // coefficients, with a count that leaves the DC out.
                if (kind == kIntra) qeviEncodeDCIntra_H263_16s1u(block[0], &p, &off);
                qeviEncodeCoeffsIntra_H263_16s1u(block, &p, &off, n, kind == kAdvIntra, modQuant, 0);
            }
        }
        benchmark::DoNotOptimize(out.data());
    };
    auto encodeAllRef = [&] {
        h::BitString s;
        for (int b = 0; b < kBlocks; ++b) {
            const int16_t* block = c.blocks[static_cast<size_t>(b)].data();
            if (kind == kIntra) h::encodeDc(s, block[0]);
            // The last argument is the first coded position, 1 for normal intra because encodeDc
            // has just written position 0.
            h::encodeBlock(s, block, qev::ZigzagScan8x8, c.counts[static_cast<size_t>(b)], kind == kAdvIntra, modQuant,
                           kind == kIntra ? 1 : 0);
        }
        benchmark::DoNotOptimize(s.bitCount());
    };
    qevbench::compare(state, encodeAll, encodeAllRef, static_cast<int64_t>(c.bits / 8));
    setCounters(state, c);
}
BENCHMARK(BM_H263EncodeCoeffs)->ArgNames({"kind", "density", "modquant"})->ArgsProduct({{0, 1, 2}, {20, 60}, {0, 1}});

}  // namespace
