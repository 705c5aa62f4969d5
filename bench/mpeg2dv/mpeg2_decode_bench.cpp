// MPEG-1/2 decoding: the block decoders on a long stream of random valid
// blocks written with the standard tables, against the bit-by-bit model
// walking one-bit lookup levels; the MPEG-2 inverse quantizers and the inverse
// DCT of transposed blocks against plain scalar loops of the same formulas,
// over 256 blocks in cache.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mpeg4/scan_tables.h"
#include "qevvc.h"
#include "support/bit_writer.h"
#include "support/compare.h"
#include "support/mpeg2_decode_model.h"
#include "support/random.h"

namespace {

// Times three stages of MPEG-1/2 decoding against reference code. BM_Mpeg2DecodeBlocks walks one
// continuous bit stream from Corpus, each block starting where the previous one ended, so both
// walks carry a position and a DC predictor along. BM_Mpeg2QuantInv restores the levels before
// each in-place call, and BM_Mpeg2IdctTransposed reads fixed coefficients and writes to a separate
// buffer. Inputs come from fixed seeds, so both sides of a case work on the same data.
#define QEV_SCALAR __attribute__((noinline, optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns")))

namespace m = qevtest::mpeg2;

constexpr int kBlocks = 1024;
// The first benchmark argument indexes this array, so its order must match the kinds listed above
// BM_Mpeg2DecodeBlocks.
constexpr m::Decoder kKinds[4] = {m::Decoder::Mpeg1Intra, m::Decoder::Mpeg2Intra, m::Decoder::Mpeg1NonIntra,
                                  m::Decoder::Mpeg2NonIntra};

int32_t kZigzag[64];
// The initializer exists for its side effect: it copies the scan into 32-bit entries, the form
// passed to the decoders, while statics are set up and before the benchmarks run.
const bool kScanReady = [] {
    for (int p = 0; p < 64; ++p) kZigzag[p] = qev::ZigzagScan8x8[p];
    return true;
}();

// ---------------------------------------------------------------- block decoders

// kBlocks blocks of one kind back to back, the stream padded for the walks.
struct Corpus {
    std::vector<uint32_t> words;
    size_t bits = 0;

    Corpus(m::Decoder kind, int density) {
        // Kind and density enter the seed, so each case has its own stream but gets the same one
        // on every run.
        qevtest::Rng rng(20260401 + static_cast<uint64_t>(kind) * 7 + static_cast<uint64_t>(density));
        qevtest::BitWriter w(31);
        const auto dc = m::specRecords(m::kDctDcSizeLuminanceSpec, 2);
        const auto ac = m::specRecords(m::kDctCoefficientsZeroSpec, 3);
        for (int b = 0; b < kBlocks; ++b) m::writeBlock(w, kind, dc, ac, m::randomBlockCode([&] { return rng.next(); }, kind, density));
        // The length is taken before padding, so the throughput figure counts only bits that
        // belong to blocks.
        bits = w.bitCount();
        w.pad(0, 4, 0);
        words = w.words();
    }
};

// Tables for the timed export. They are built once, on the first call, and shared by all later
// cases.
const m::Mpeg2TableSet& wideTables() {
    static const m::Mpeg2TableSet t(0);  // levels of 9 (DC) and 10 + 7 (coefficients)
    return t;
}
// Tables with one-bit levels for the model, which therefore walks each code bit by bit.
const m::Mpeg2TableSet& bitTables() {
    static const m::Mpeg2TableSet t(1);
    return t;
}

// Args: kind (0 MPEG-1 intra, 1 MPEG-2 intra, 2 MPEG-1 non-intra, 3 MPEG-2 non-intra), density.
void BM_Mpeg2DecodeBlocks(benchmark::State& state) {
    const m::Decoder kind = kKinds[state.range(0)];
    const Corpus c(kind, static_cast<int>(state.range(1)));
    const m::Mpeg2TableSet& t = wideTables();
    std::vector<int16_t> out(64 * kBlocks);
    int32_t last = 0;
    auto decodeAll = [&] {
        // The decoders take the address of the stream pointer and move it on together with bit,
        // hence a mutable local copy. Neither may be reset between blocks.
        uint32_t* p = const_cast<uint32_t*>(c.words.data());
        int32_t bit = 31;
        // The DC predictor carries over from one intra block to the next and restarts at 0 with
        // each pass over the stream.
        uint16_t pred = 0;
        for (int b = 0; b < kBlocks; ++b) {
            int16_t* block = out.data() + 64 * b;
            switch (kind) {
            case m::Decoder::Mpeg1Intra:
                qeviReconstructDCTBlockIntra_MPEG1_32s(&p, &bit, t.dcLuma, t.coeffZero, kZigzag, 8, m::kDefaultIntraMatrix,
                                                       &pred, block, &last);
                break;
            case m::Decoder::Mpeg2Intra:
                qeviReconstructDCTBlockIntra_MPEG2_32s(&p, &bit, t.dcLuma, t.coeffZero, kZigzag, 8, m::kDefaultIntraMatrix,
                                                       &pred, 3, block, &last);
                break;
            case m::Decoder::Mpeg1NonIntra:
                qeviReconstructDCTBlock_MPEG1_32s(&p, &bit, t.coeffZero, t.coeffZero, kZigzag, 8, m::kDefaultIntraMatrix,
                                                  block, &last);
                break;
            case m::Decoder::Mpeg2NonIntra:
                // No matrix is passed for this kind; the model's call.weights below is null in the
                // same case, so both dequantize alike.
                qeviReconstructDCTBlock_MPEG2_32s(&p, &bit, t.coeffZero, t.coeffZero, kZigzag, 8, nullptr, block, &last);
                break;
            }
        }
        benchmark::DoNotOptimize(out.data());
    };
    auto decodeAllRef = [&] {
        const m::Mpeg2TableSet& bt = bitTables();
        m::DecodeCall call;
        call.kind = kind;
        call.words = c.words.data();
        call.dcTable = bt.dcLuma;
        call.firstTable = bt.coeffZero;
        call.acTable = bt.coeffZero;
        call.scan = kZigzag;
        call.qp = 8;
        call.weights = kind == m::Decoder::Mpeg2NonIntra ? nullptr : m::kDefaultIntraMatrix;
        call.dcShift = 3;
        int64_t pos = 0;
        for (int b = 0; b < kBlocks; ++b) {
            // pos counts bits from the start of the stream. At pos = 70 the model starts in word 2
            // at bit 31 - 6 = 25, bit 31 being the first of a word.
            call.words = c.words.data() + pos / 32;
            call.startBit = 31 - static_cast<int>(pos % 32);
            const m::DecodeOutcome o = m::modelDecode(call);
            // Feeds the predictor back in, as the export does through pred.
            call.predictor = o.predictor;
            std::memcpy(out.data() + 64 * b, o.block.data(), 128);
            // The cursor counts from the start of the word, so the bits already used there are
            // subtracted: from pos = 70, a cursor of 46 adds 46 - 6 = 40 and gives 110.
            pos += o.cursor - (31 - call.startBit);
        }
        benchmark::DoNotOptimize(out.data());
    };
    qevbench::compare(state, decodeAll, decodeAllRef, static_cast<int64_t>(c.bits / 8));
    // The library multiplies this count by the iterations and divides by the time, so it stands
    // for the blocks of one pass.
    state.counters["blocks_per_s"] = benchmark::Counter(kBlocks, benchmark::Counter::kIsIterationInvariantRate);
    // Turns the time of one reference pass into a rate: 2048000 ns for 1024 blocks gives 500000
    // blocks per second. The test avoids a division by zero when no reference time was recorded.
    state.counters["ref_blocks_per_s"] = state.counters["ref_ns"] > 0 ? kBlocks * 1e9 / state.counters["ref_ns"] : 0;
    state.counters["bits_per_block"] = static_cast<double>(c.bits) / kBlocks;
}
BENCHMARK(BM_Mpeg2DecodeBlocks)->ArgNames({"kind", "density"})->ArgsProduct({{0, 1, 2, 3}, {15, 50}});

// ---------------------------------------------------------------- inverse quantization

// Few enough blocks for the levels and the work copy to stay in the first-level cache.
constexpr int kIqBlocks = 64;

// Levels decaying with frequency, as a quantizer leaves them.
struct LevelBlocks {
    std::vector<int16_t> levels, work;
    LevelBlocks() : levels(64 * kIqBlocks), work(64 * kIqBlocks) {
        qevtest::Rng rng(77);
        for (int b = 0; b < kIqBlocks; ++b) {
            const int64_t amp = rng.range(1, 120);
            for (int i = 0; i < 64; ++i) {
                // The limit falls with row plus column: an amplitude of 120 at i = 10 (row 1,
                // column 2) allows 120 / 4 = 30. It never drops below 1, so high frequencies can
                // still hold a level.
                const int64_t mag = std::max<int64_t>(1, amp / (1 + (i >> 3) + (i & 7)));
                levels[static_cast<size_t>(64 * b + i)] =
                    rng.range(0, 99) < 45 ? 0 : static_cast<int16_t>(rng.range(-mag, mag));
            }
        }
    }
    // Block i's levels copied to its work block, for the in-place functions.
    int16_t* restore(int i) {
        int16_t* dst = work.data() + 64 * i;
        for (int k = 0; k < 64; k += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels.data() + 64 * i + k)));
        return dst;
    }
};

QEV_SCALAR void scalarQuantInv(int16_t* block, int32_t qp, const int16_t* weights, bool intra) {
    const int32_t q = static_cast<int16_t>(qp);
    int32_t parity = 0;
    for (int k = 0; k < 64; ++k) {
        const int32_t c = block[k];
        int32_t v;
        if (intra) {
            // The intra DC value passes through unscaled and, below, unclamped. Other levels
            // truncate toward zero: 3 * 24 * 19 / 16 is 85.5 and gives 85.
            v = k == 0 ? c : static_cast<int32_t>(int64_t{c} * q * weights[k] / 16);
        } else {
            // A missing matrix means a flat weight of 16.
            const int32_t w = weights != nullptr ? weights[k] : 16;
            // Moves the doubled level one step away from zero and leaves zero at zero: c = -3 with
            // q = 24 and w = 16 gives -7 * 24 * 16 / 32 = -84.
            v = static_cast<int32_t>((2 * int64_t{c} + (c > 0) - (c < 0)) * q * w / 32);
        }
        if (!intra || k != 0) v = std::clamp(v, -2048, 2047);
        block[k] = static_cast<int16_t>(v);
        // Bit 0 of this XOR is the parity of the sum of all outputs, so it must see the clamped
        // values and the DC term as well.
        parity ^= v;
    }
    // Mismatch control: if the sum is even, the lowest bit of the last coefficient is flipped,
    // which makes it odd. An all-zero block therefore ends with block[63] = 1.
    if ((parity & 1) == 0) block[63] = static_cast<int16_t>(block[63] ^ 1);
}

// Args: form (0 intra, 1 non-intra, 2 non-intra without a matrix).
void BM_Mpeg2QuantInv(benchmark::State& state) {
    const int form = static_cast<int>(state.range(0));
    LevelBlocks b;
    const int16_t* w = m::kDefaultIntraMatrix;
    const int32_t qp = 24;
    auto opt = [&] {
        for (int i = 0; i < kIqBlocks; ++i) {
            int16_t* blk = b.restore(i);
            if (form == 0)
                qeviQuantInvIntra_MPEG2_16s_C1I(blk, qp, w);
            else
                qeviQuantInv_MPEG2_16s_C1I(blk, qp, form == 1 ? w : nullptr);
        }
        benchmark::DoNotOptimize(b.work.data());
    };
    auto ref = [&] {
        for (int i = 0; i < kIqBlocks; ++i) scalarQuantInv(b.restore(i), qp, form == 2 ? nullptr : w, form == 0);
        benchmark::DoNotOptimize(b.work.data());
    };
    qevbench::compare(state, opt, ref);
}
BENCHMARK(BM_Mpeg2QuantInv)->ArgName("form")->DenseRange(0, 2);

// ---------------------------------------------------------------- inverse DCT of transposed blocks

constexpr int kDctBlocks = 64;

// Coefficients of smooth blocks (decaying with frequency), transposed.
struct CoefficientBlocks {
    std::vector<int16_t> coeffs;
    std::vector<uint8_t> out;
    CoefficientBlocks() : coeffs(64 * kDctBlocks), out(64 * 4 * kDctBlocks) {
        qevtest::Rng rng(5);
        for (int b = 0; b < kDctBlocks; ++b)
            for (int i = 0; i < 64; ++i) {
                // The limit is 601 for the DC term and 1 + 600 / 15 = 41 for the last coefficient.
                const int64_t mag = 1 + 600 / (1 + (i >> 3) + (i & 7));
                coeffs[static_cast<size_t>(64 * b + i)] = rng.range(0, 99) < 40 ? 0 : static_cast<int16_t>(rng.range(-mag, mag));
            }
    }
};

// The fixed-point transform of one block, written as it is specified; Planes
// samples per output column (2: every other sample of an interleaved pair).
template <bool Wide, int Planes>
QEV_SCALAR void scalarIdct(const int16_t* s, uint8_t* dst, int32_t step, bool reduced) {
    int32_t t[8][8];
    for (int v = 0; v < 8; ++v) {
        int32_t x[8];
        uint32_t y[8];
        // The input is transposed: 8 * u + v puts the horizontal frequency u in the row index, so
        // this first pass already yields columns n. With reduced set, only the 4x4 low-frequency
        // corner counts and the rest is read as zero.
        for (int u = 0; u < 8; ++u) x[u] = reduced && (u > 3 || v > 3) ? 0 : s[8 * u + v];
        m::modelIdctKernel(x, y);
        for (int n = 0; n < 8; ++n) t[v][n] = static_cast<int32_t>(y[n] + 32768u) >> 16;
    }
    for (int n = 0; n < 8; ++n) {
        int32_t x[8];
        uint32_t y[8];
        for (int v = 0; v < 8; ++v) x[v] = t[v][n];
        m::modelIdctKernel(x, y);
        for (int r = 0; r < 8; ++r) {
            // The bias is 131072, half of 1 << 18, plus a further 32768, so results round up from
            // a fraction of 0.375: y = 98304 gives 262144 >> 18 = 1.
            const int32_t sample = static_cast<int32_t>(y[r] + 163840u) >> 18;
            uint8_t* row = dst + static_cast<ptrdiff_t>(step) * r;
            if constexpr (Wide) {
                // Wide samples keep their sign and are limited to -256 to 255, while the byte form
                // clamps to 0 to 255.
                const int16_t v16 = static_cast<int16_t>(std::max(std::min(sample, 255), -256));
                std::memcpy(row + 2 * Planes * n, &v16, 2);
            } else {
                row[Planes * n] = static_cast<uint8_t>(std::clamp(sample, 0, 255));
            }
        }
    }
}

// Args: wide (16-bit samples), count (64 full, 9 reduced), two planes.
void BM_Mpeg2IdctTransposed(benchmark::State& state) {
    const bool wide = state.range(0) != 0, two = state.range(2) != 0;
    const int32_t count = static_cast<int32_t>(state.range(1));
    CoefficientBlocks c;
    // Bytes per row of 8 samples: 8 for single bytes, up to 32 for interleaved 16-bit pairs.
    const int32_t step = 8 * (wide ? 2 : 1) * (two ? 2 : 1);
    // A two-plane call consumes two coefficient blocks, so half as many calls cover the same 64
    // blocks.
    const int blocks = two ? kDctBlocks / 2 : kDctBlocks;
    auto opt = [&] {
        for (int b = 0; b < blocks; ++b) {
            const int16_t* s = c.coeffs.data() + 64 * (two ? 2 * b : b);
            // Each output block takes 8 rows of step bytes, so blocks are stacked and do not
            // overlap.
            uint8_t* d = c.out.data() + 8 * step * b;
            if (two) {
                if (wide)
                    qeviDCT8x8Inv_AANTransposed_16s_P2C2R(s, s + 64, reinterpret_cast<int16_t*>(d), step, count, count);
                else
                    qeviDCT8x8Inv_AANTransposed_16s8u_P2C2R(s, s + 64, d, step, count, count);
            } else if (wide) {
                qeviDCT8x8Inv_AANTransposed_16s_C1R(s, reinterpret_cast<int16_t*>(d), step, count);
            } else {
                qeviDCT8x8Inv_AANTransposed_16s8u_C1R(s, d, step, count);
            }
        }
        benchmark::DoNotOptimize(c.out.data());
    };
    // Two planes: U and V each to its own samples of the pair.
    auto ref = [&] {
        for (int b = 0; b < kDctBlocks; ++b) {
            const int16_t* s = c.coeffs.data() + 64 * b;
            // Blocks 2k and 2k + 1 share one output block, the odd one shifted by one sample. For
            // byte output with step 16, block 5 starts at 8 * 16 * 2 + 1 = 257.
            uint8_t* d = c.out.data() + (two ? 8 * step * (b / 2) + (b % 2) * (wide ? 2 : 1) : 8 * step * b);
            if (two)
                wide ? scalarIdct<true, 2>(s, d, step, count < 10) : scalarIdct<false, 2>(s, d, step, count < 10);
            else
                wide ? scalarIdct<true, 1>(s, d, step, count < 10) : scalarIdct<false, 1>(s, d, step, count < 10);
        }
        benchmark::DoNotOptimize(c.out.data());
    };
    qevbench::compare(state, opt, ref);
}
BENCHMARK(BM_Mpeg2IdctTransposed)->ArgNames({"wide", "count", "two"})->ArgsProduct({{0, 1}, {64, 9}, {0, 1}});

}  // namespace
