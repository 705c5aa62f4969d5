// MPEG-1/2 encoding: the two-channel forward DCT and inverse DCT (or DC fill)
// and the MPEG-2 quantizers against plain scalar loops of the same arithmetic
// (the operation-by-operation models), over 64 blocks in cache; the block
// code writers on quantized blocks of random pictures against a bit-by-bit
// writer walking the same tables, in blocks per second.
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
#include "support/mpeg2_encode_model.h"
#include "support/random.h"

namespace {

// Fixed-seed pixel blocks are turned into coefficients or levels before timing starts, and each
// benchmark then hands two lambdas over the same data to qevbench::compare, first the export and
// then its model. Outputs go through DoNotOptimize so the work is not dropped as unused. The
// in-place quantizers get a fresh copy of their block on each call, and the block writers reset
// their stream state on each pass, so repeated passes do the same work. QEV_SCALAR keeps a wrapper
// out of line and stops GCC from vectorizing its loops or turning them into memset or memcpy
// calls.
#define QEV_SCALAR __attribute__((noinline, optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns")))

namespace m = qevtest::mpeg2;

// At 128 bytes per two-channel block this is 8192 bytes of pixels, and 16384 bytes of coefficients
// when both channels are kept.
constexpr int kBlocks = 64;

// Interleaved two-channel blocks of smooth pictures with edges (8 rows of 16 bytes each).
std::vector<uint8_t> pictureBlocks(uint64_t seed) {
    qevtest::Rng rng(seed);
    std::vector<uint8_t> pic(128 * kBlocks);
    for (int b = 0; b < kBlocks; ++b) {
        const int64_t base = rng.range(16, 235), edge = rng.range(0, 15), step = rng.range(-60, 60);
        for (int k = 0; k < 128; ++k) {
            // Bytes alternate between the channels, so halving the position in the 16-byte row
            // gives the column within a channel: k = 21 is row 1, byte 5, hence column 2 of the
            // second channel.
            const int64_t col = (k % 16) / 2;
            // The step applies to the columns right of edge % 8. With edge 10 that is columns 3 to
            // 7; with edge 7 or 15 no column qualifies and the block stays smooth. Both channels
            // share base, edge and step and differ just in the noise.
            const int64_t v = base + (col > edge % 8 ? step : 0) + rng.range(-6, 6);
            // The sum can leave the byte range, for example 235 + 60 + 6 = 301 or 16 - 60 - 6 =
            // -50, so it is clamped before the narrowing cast.
            pic[static_cast<size_t>(128 * b + k)] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
        }
    }
    return pic;
}

// ---------------------------------------------------------------- DCT

QEV_SCALAR void scalarForwardC2P2(const uint8_t* src, int16_t* u, int16_t* v) {
    // The model transforms one channel at a time, so the even bytes (u) and odd bytes (v) are
    // first split into packed 8x8 planes.
    uint8_t planar[2][64];
    for (int k = 0; k < 64; ++k) {
        planar[0][k] = src[2 * k];
        planar[1][k] = src[2 * k + 1];
    }
    const auto cu = m::modelDctFwd(planar[0], 8), cv = m::modelDctFwd(planar[1], 8);
    // 128 is a byte count: 64 coefficients of two bytes.
    std::memcpy(u, cu.data(), 128);
    std::memcpy(v, cv.data(), 128);
}

QEV_SCALAR void scalarInverseP2C2(const int16_t* u, const int16_t* v, uint8_t* dst, int32_t flags) {
    const auto su = m::modelDctInv(u), sv = m::modelDctInv(v);
    for (int k = 0; k < 64; ++k) {
        // Bit 1 of flags selects the DC fill for u and the even output bytes, bit 0 does the same
        // for v and the odd ones. A fill depends on coefficient 0 alone.
        dst[2 * k] = (flags & 2) != 0 ? m::modelDcFill(u[0]) : su[static_cast<size_t>(k)];
        dst[2 * k + 1] = (flags & 1) != 0 ? m::modelDcFill(v[0]) : sv[static_cast<size_t>(k)];
    }
}

void BM_Dct8x8Fwd_C2P2(benchmark::State& state) {
    const std::vector<uint8_t> pic = pictureBlocks(11);
    // Each pixel block yields 64 u coefficients followed by 64 v coefficients, so 128 * b is the
    // right offset both in bytes of pic and in int16_t elements of coef.
    std::vector<int16_t> coef(128 * kBlocks);
    auto opt = [&] {
        for (int b = 0; b < kBlocks; ++b)
            qeviDCT8x8Fwd_8u16s_C2P2(pic.data() + 128 * b, 16, coef.data() + 128 * b, coef.data() + 128 * b + 64);
        benchmark::DoNotOptimize(coef.data());
    };
    auto ref = [&] {
        for (int b = 0; b < kBlocks; ++b) scalarForwardC2P2(pic.data() + 128 * b, coef.data() + 128 * b, coef.data() + 128 * b + 64);
        benchmark::DoNotOptimize(coef.data());
    };
    qevbench::compare(state, opt, ref, 128 * kBlocks);
}
BENCHMARK(BM_Dct8x8Fwd_C2P2);

// Args: flags (0 both transformed, 3 both filled).
void BM_Dct8x8InvOrSet_P2C2(benchmark::State& state) {
    const int32_t flags = static_cast<int32_t>(state.range(0));
    const std::vector<uint8_t> pic = pictureBlocks(12);
    std::vector<int16_t> coef(128 * kBlocks);
    // The scalar model prepares the coefficients outside the timed lambdas, so both inverse
    // transforms read identical input that does not depend on the forward export.
    for (int b = 0; b < kBlocks; ++b) scalarForwardC2P2(pic.data() + 128 * b, coef.data() + 128 * b, coef.data() + 128 * b + 64);
    std::vector<uint8_t> out(128 * kBlocks);
    auto opt = [&] {
        for (int b = 0; b < kBlocks; ++b)
            qeviDCT8x8InvOrSet_16s8u_P2C2(coef.data() + 128 * b, coef.data() + 128 * b + 64, out.data() + 128 * b, 16, flags);
        benchmark::DoNotOptimize(out.data());
    };
    auto ref = [&] {
        for (int b = 0; b < kBlocks; ++b) scalarInverseP2C2(coef.data() + 128 * b, coef.data() + 128 * b + 64, out.data() + 128 * b, flags);
        benchmark::DoNotOptimize(out.data());
    };
    qevbench::compare(state, opt, ref, 128 * kBlocks);
}
BENCHMARK(BM_Dct8x8InvOrSet_P2C2)->ArgName("flags")->Arg(0)->Arg(3);

// ---------------------------------------------------------------- quantization

QEV_SCALAR int32_t scalarQuant(int16_t* block, int32_t qp, const float* recip, bool intra) {
    // The block is overwritten with its levels, so callers must restore it before the next call.
    // The result is added to the same counter as the n reported by the exports.
    return m::modelQuant(block, qp, recip, intra);
}

// Args: form (0 intra with the default matrix, 1 non-intra with a matrix, 2 non-intra flat).
void BM_Mpeg2Quant(benchmark::State& state) {
    const int form = static_cast<int>(state.range(0));
    const std::vector<uint8_t> pic = pictureBlocks(13);
    // Just the first channel of each picture block is quantized. The second channel's coefficients
    // land in other, which is overwritten for each block and not read.
    std::vector<int16_t> coef(64 * kBlocks), work(64 * kBlocks), other(64);
    for (int b = 0; b < kBlocks; ++b) qeviDCT8x8Fwd_8u16s_C2P2(pic.data() + 128 * b, 16, coef.data() + 64 * b, other.data());
    std::array<float, 64> recip{};
    // The quantizers take reciprocals of the matrix entries. The integer division k / 4 gives
    // steps of four equal entries, from 1/16 for k = 0 to 3 up to 1/31 for k = 60 to 63.
    for (size_t k = 0; k < 64; ++k) recip[k] = 1.0f / static_cast<float>(16 + k / 4);
    // A null matrix selects the default matrix in the intra call and flat weighting in the
    // non-intra call, so form 1 alone passes recip.
    const float* matrix = form == 1 ? recip.data() : nullptr;
    const int32_t qp = 6;
    int32_t counts = 0;
    // Block b's coefficients copied to its work block, for the in-place functions.
    auto restore = [&](int b) {
        // Without this copy, passes after the first would quantize levels instead of coefficients.
        // Eight 16-byte moves cover the 128-byte block, and the unaligned forms ask nothing of the
        // vector's alignment.
        int16_t* dst = work.data() + 64 * b;
        for (int k = 0; k < 64; k += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef.data() + 64 * b + k)));
        return dst;
    };
    auto opt = [&] {
        for (int b = 0; b < kBlocks; ++b) {
            int32_t n = 0;
            if (form == 0)
                qeviQuantIntra_MPEG2_16s_C1I(restore(b), qp, matrix, &n);
            else
                qeviQuant_MPEG2_16s_C1I(restore(b), qp, matrix, &n);
            counts += n;
        }
        benchmark::DoNotOptimize(work.data());
    };
    auto ref = [&] {
        for (int b = 0; b < kBlocks; ++b) counts += scalarQuant(restore(b), qp, matrix, form == 0);
        benchmark::DoNotOptimize(work.data());
    };
    qevbench::compare(state, opt, ref, 128 * kBlocks);
    // The sum of both sides' counts is consumed here so that the returned counts are used as well
    // as the blocks.
    benchmark::DoNotOptimize(counts);
}
BENCHMARK(BM_Mpeg2Quant)->ArgName("form")->DenseRange(0, 2);

// ---------------------------------------------------------------- block code writers

constexpr int kWriterBlocks = 256;

// Args: intra, quantizer scale (fewer levels as it grows).
void BM_Mpeg2PutBlock(benchmark::State& state) {
    const bool intra = state.range(0) != 0;
    const int32_t qp = static_cast<int32_t>(state.range(1));
    qevtest::Rng rng(14);
    std::vector<int16_t> levels(64 * kWriterBlocks), other(64);
    std::vector<int32_t> counts(kWriterBlocks);
    for (int b = 0; b < kWriterBlocks; ++b) {
        std::array<uint8_t, 128> pic{};
        const int64_t base = rng.range(16, 235), spread = rng.range(2, 40);
        // Noise around a random base replaces the edge pictures. A larger spread leaves more
        // nonzero levels after quantization, so block lengths vary within one run.
        for (uint8_t& v : pic) v = static_cast<uint8_t>(std::clamp<int64_t>(base + rng.range(-spread, spread), 0, 255));
        int16_t* blk = levels.data() + 64 * b;
        qeviDCT8x8Fwd_8u16s_C2P2(pic.data(), 16, blk, other.data());
        // The quantizers work in place, so the transform's DC has to be read before either branch
        // runs.
        const int16_t dc = blk[0];
        if (intra) {
            qeviQuantIntra_MPEG2_16s_C1I(blk, qp, nullptr, &counts[static_cast<size_t>(b)]);
            // The intra DC is stored after quantization, replacing whatever the quantizer left
            // there. A mid-grey block with DC 1024 gives 1024 >> 3 = 128, the value at which the
            // predictor starts.
            blk[0] = static_cast<int16_t>(dc >> 3);
        } else {
            blk[0] = static_cast<int16_t>(dc - 1024);  // a residual's DC
            qeviQuant_MPEG2_16s_C1I(blk, qp, nullptr, &counts[static_cast<size_t>(b)]);
        }
    }
    // The tables are built once outside the timed lambdas, and both writers read the same ones.
    const m::EncodeTable table(m::kDctCoefficientsZeroSpec);
    const std::array<uint32_t, 24> dc = m::dcSizeCodes(m::kDctDcSizeLuminanceSpec);
    int32_t scan[64];
    for (int p = 0; p < 64; ++p) scan[p] = qev::ZigzagScan8x8[p];
    // 67 words give a block 2144 bits, over 33 bits for each of its 64 coefficients.
    std::vector<uint32_t> stream(67 * kWriterBlocks, 0);
    // Starting at the full size makes the first pass clear the whole buffer. Later passes clear
    // the words completed by the previous pass plus one for the partly filled word, and the min
    // keeps that extra word inside the vector.
    size_t used = stream.size();
    auto opt = [&] {
        std::memset(stream.data(), 0, std::min(used + 1, stream.size()) * 4);
        uint32_t* w = stream.data();
        // A pass starts with an empty 32-bit word and the mid-grey predictor. Leaving either at
        // its old value would change the stream from one pass to the next.
        int32_t freeBits = 32, pred = 128;
        for (int b = 0; b < kWriterBlocks; ++b) {
            const int16_t* blk = levels.data() + 64 * b;
            if (intra)
                qeviPutIntraBlock(&w, &freeBits, blk, &pred, dc.data(), table.get(), scan, 2, 2, counts[static_cast<size_t>(b)]);
            else
                qeviPutNonIntraBlock(&w, &freeBits, blk, table.get(), scan, 2, 2, counts[static_cast<size_t>(b)]);
        }
        used = static_cast<size_t>(w - stream.data());
        benchmark::DoNotOptimize(stream.data());
    };
    // Set by the reference lambda and read after compare, so the bits_per_block counter comes from
    // the model's writer.
    uint64_t bits = 0;
    auto ref = [&] {
        qevtest::BitWriter out(31);
        m::PutBlockCall call;
        call.intra = intra;
        call.scan = scan;
        call.predictor = 128;
        call.dcTable = dc.data();
        call.acTable = table.get();
        // Length 2 and code 2 describe the two bits 10 that end a block, the same pair the exports
        // receive as 2, 2.
        call.eobLength = 2;
        call.eobCode = 2;
        for (int b = 0; b < kWriterBlocks; ++b) {
            call.block = levels.data() + 64 * b;
            call.count = counts[static_cast<size_t>(b)];
            m::modelWriteBlock(call, out);
            // The export gets its predictor by pointer, while here the chain is kept by hand: the
            // next block is predicted from this block's DC level.
            call.predictor = call.block[0];
        }
        bits = out.bitCount();
        benchmark::DoNotOptimize(out.words().data());
    };
    qevbench::compare(state, opt, ref);
    state.counters["blocks_per_s"] = benchmark::Counter(kWriterBlocks, benchmark::Counter::kIsIterationInvariantRate);
    // ref_ns is the reference time of one pass over 256 blocks, so 51200 ns would give 5,000,000
    // blocks per second. The test avoids dividing by zero when there is no reference time.
    state.counters["ref_blocks_per_s"] = state.counters["ref_ns"] > 0 ? kWriterBlocks * 1e9 / state.counters["ref_ns"] : 0;
    state.counters["bits_per_block"] = static_cast<double>(bits) / kWriterBlocks;
}
BENCHMARK(BM_Mpeg2PutBlock)->ArgNames({"intra", "qp"})->ArgsProduct({{1, 0}, {2, 8, 24}});

}  // namespace
