// MPEG-4 forward and inverse quantization of full blocks, each export against
// a plain scalar loop of the same formulas over a picture's worth of blocks
// (in the second-level cache; enough of them that the branch predictor cannot
// learn the scalar loops' data); and the fused inter reconstruction against
// the decoder followed by the inverse quantizer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "mpeg4/scan_tables.h"
#include "qevvc.h"
#include "support/compare.h"
#include "support/mpeg4_coeffs_model.h"

namespace {

// Used by the reference loops. noinline keeps such a loop an out-of-line call, and the two options
// stop GCC from vectorizing it or turning it into memcpy or memset. Without them the speedup
// counter would compare the export with another vector version.
#define QEV_SCALAR __attribute__((noinline, optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns")))

// At 64 coefficients of 2 bytes, 1024 blocks take 128 KiB, so the input and its work area together
// touch about 256 KiB per pass.
constexpr int kBlocks = 1024;
constexpr int kQp = 7;

// Transform coefficients of a residual: magnitudes falling off with frequency.
std::vector<int16_t> coefficientBlocks(int32_t limit) {
    // A fixed seed gives the same coefficients on each run, so timings of different runs are
    // comparable.
    std::mt19937 gen(27);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<int16_t> v(64 * kBlocks);
    for (int b = 0; b < kBlocks; ++b)
        for (int k = 0; k < 64; ++k) {
            // The spread is 400 at k = 0 and falls to 400 / 15, about 27, at k = 63, where row and
            // column are both 7.
            const double sigma = 400.0 / (1.0 + (k / 8) + (k % 8));
            const double x = std::round(normal(gen) * sigma);
            // The clamp must come before the narrowing, because the normal distribution has no
            // bound. A limit of 2047 gives -2048..2047, and 32767 gives exactly the int16_t range.
            v[64 * b + k] = static_cast<int16_t>(std::max<double>(-limit - 1, std::min<double>(limit, x)));
        }
    return v;
}

// Quantized levels of full blocks: mostly small, some wide, nonzero up to 63.
std::vector<int16_t> levelBlocks() {
    std::mt19937 gen(28);
    std::vector<int16_t> v(64 * kBlocks);
    for (int b = 0; b < kBlocks; ++b) {
        qevtest::mpeg4::realisticBlock([&gen] { return static_cast<uint32_t>(gen()); }, v.data() + 64 * b, nullptr, 90);
        // Forces the last coefficient to be nonzero, so a last index of 63 is true for each block
        // and the inverse quantizers have the whole block to cover.
        v[64 * b + 63] = 1;
    }
    return v;
}

std::vector<uint8_t> benchMatrix() {
    std::vector<uint8_t> m(64);
    // Weights run from 8 at k = 0 to 8 + 21 + 14 = 43 at k = 63. None is zero, which matters
    // because the scalar loops and the reciprocal table divide by them.
    for (int k = 0; k < 64; ++k) m[k] = static_cast<uint8_t>(8 + 3 * (k / 8) + 2 * (k % 8));
    return m;
}

// The input blocks and a work area for them in one allocation, the work area
// 1056 bytes off the input's 4 KiB alignment: a copy between addresses 4 KiB
// apart would stall every load behind the previous store.
struct Blocks {
    // Sized in int16_t values: two copies of the input plus a gap of 528 values, which is 1056
    // bytes. The input must hold exactly 64 * kBlocks values, since work(), restore() and result()
    // use that constant and not the vector's size.
    explicit Blocks(const std::vector<int16_t>& in) : storage(2 * in.size() + 528) {
        std::copy(in.begin(), in.end(), storage.begin());
    }
    const int16_t* input() const { return storage.data(); }
    int16_t* work() { return storage.data() + 64 * kBlocks + 528; }
    // Copies 64 coefficients of 2 bytes per block. The quantizers work in place, so without this a
    // second pass would quantize values that are already quantized. The copy is part of the timed
    // pass on both sides, which pulls the measured ratio somewhat towards 1.
    void restore() { std::memcpy(work(), input(), 128 * kBlocks); }
    std::vector<int16_t> result() { return std::vector<int16_t>(work(), work() + 64 * kBlocks); }
    std::vector<int16_t> storage;
};

// A record block, passed at an odd address.
struct Record {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(412 + 16);
    void* data() { return bytes.data() + 1; }
};

// ---- Scalar references ----

// The DC scaler of QP 1..31.
inline int dcScaler(int qp, bool chroma) {
    // The luma pieces are 8, 2 * qp, qp + 8 and 2 * qp - 16, so QP 7 gives 14, QP 24 gives 32 and
    // QP 25 gives 34. The callers here pass chroma = false.
    if (qp <= 4) return 8;
    if (!chroma) return qp <= 8 ? 2 * qp : qp <= 24 ? qp + 8 : 2 * qp - 16;
    return qp <= 24 ? (qp + 13) >> 1 : qp - 6;
}

// Works on the magnitude and puts the sign back, so rounding is symmetric around zero. At QP 7 the
// scaler is 14, and d = 100 gives (100 + 7) / 14 = 7, while d = -100 gives -7. The level is capped
// at 2047.
inline int quantDc(int d, int qp) {
    const int s = dcScaler(qp, false);
    const int m = std::min((std::abs(d) + s / 2) / s, 2047);
    return d < 0 ? -m : m;
}

// Divides by multiplying with 16-bit fixed-point reciprocals. At QP 7, t is 4682, about 65536 /
// 14. Without a matrix, intra 100 becomes (100 * 4682) >> 16 = 7, and inter first takes off the
// dead zone of 3, so 97 gives 6. The return value is the number of nonzero levels, including the
// intra DC.
template <bool Intra, bool Matrix>
QEV_SCALAR int scalarQuantInteger(int16_t* c, const uint8_t* matrix, int qp) {
    const uint32_t t = 32768u / qp + 1u, deadZone = Intra ? 0u : qp / 2u, bias = (3u * qp + 2u) / 4u;
    const int dc = c[0];
    int count = 0;
    for (int k = 0; k < 64; ++k) {
        const int v = c[k];
        uint32_t a = static_cast<uint32_t>(std::abs(v)), m;
        if (Matrix) {
            // Scales the magnitude to 16 * a / w, rounded. With w = 8, r is 8193 and a = 100
            // becomes 200; intra then adds the bias of 5, and 205 * t >> 16 gives level 14. A
            // weight of 1 would make r 65537, so it gets 65535, the largest 16-bit value.
            const uint32_t w = matrix[k], r = w == 1 ? 65535u : 65536u / w + 1u;
            a = ((16u * a + (w >> 1)) * r) >> 16;
            if (Intra) a += bias;
            m = std::min((a * t) >> 16, 2047u);
        } else {
            m = ((a > deadZone ? a - deadZone : 0u) * t) >> 16;
        }
        // The intra DC has its own scaler and is written after the loop from the saved dc. Zeroing
        // it here keeps it out of count until then, so it is not counted twice.
        if (Intra && k == 0) m = 0;
        c[k] = static_cast<int16_t>(v < 0 ? -static_cast<int>(m) : static_cast<int>(m));
        count += m != 0;
    }
    if (Intra) {
        c[0] = static_cast<int16_t>(quantDc(dc, qp));
        count += c[0] != 0;
    }
    return count;
}

// The cast drops the fraction towards zero for both signs, so rounding is up to the caller. The
// result is limited to -2047..2047.
inline int truncClamp(float v) {
    const int t = static_cast<int>(v);  // |v| stays far below 2^31 here
    return t < -2047 ? -2047 : t > 2047 ? 2047 : t;
}

// The float counterpart of the integer loop: it multiplies by a step reciprocal, and with a matrix
// also by recip[k], which must hold 1 / weight. The return value again counts nonzero levels with
// the intra DC.
template <bool Intra, bool Matrix>
QEV_SCALAR int scalarQuantSingle(int16_t* c, const float* recip, int qp) {
    // Two of the scales lie slightly above the exact quotient, so that a multiple of the step does
    // not end just below a whole number and lose a level in the truncation: at QP 7, 14 * s must
    // reach 1. Intra with a matrix uses the exact 8 / qp and rounds with 0.501 instead.
    const float s = !Matrix ? static_cast<float>(0.5000001 / qp)
                   : !Intra ? static_cast<float>(8.00001 / qp)
                            : 8.0f / static_cast<float>(qp);
    const int half = qp / 2, dc = c[0];
    int count = 0;
    for (int k = 0; k < 64; ++k) {
        const int v = c[k];
        int level;
        // The inter dead zone moves v towards zero by half, so at QP 7 a value of 100 becomes 97 /
        // 14 and truncates to 6. A value smaller than half changes sign here, but its quotient
        // stays below 1 in magnitude and truncates to 0.
        if (!Matrix && !Intra)
            level = truncClamp(static_cast<float>(v > 0 ? v - half : v + half) * s);
        else if (!Matrix)
            level = truncClamp(static_cast<float>(v) * s);
        else if (!Intra)
            level = truncClamp((static_cast<float>(v) * s) * recip[k]);
        else
            level = truncClamp((static_cast<float>(v) * s) * recip[k] + (v >= 0 ? 0.501f : -0.501f));
        if (Intra && k == 0) level = 0;
        c[k] = static_cast<int16_t>(level);
        count += level != 0;
    }
    // The DC level comes from the integer division in quantDc even in this float form, using the
    // value saved before the loop overwrote c[0].
    if (Intra) {
        c[0] = static_cast<int16_t>(quantDc(dc, qp));
        count += c[0] != 0;
    }
    return count;
}

inline int clip(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Inverse quantization of QP 1..31 at bit depth 8, the 32-bit products exact.
template <bool Intra, bool Matrix>
QEV_SCALAR void scalarQuantInv(int16_t* c, const uint8_t* matrix, int qp, int last) {
    // The addend is odd for either parity of QP: 7 for QP 7 and 7 for QP 8. Without a matrix,
    // level 3 at QP 7 becomes 2 * 7 * 3 + 7 = 49, and level -3 becomes -49.
    const int addend = (qp & 1) != 0 ? qp : qp - 1;
    // Computed before the loop, because without a matrix the loop starts at 0 and overwrites c[0]
    // with the AC formula. The intra branch below puts this value back.
    const int dc = clip(c[0] * dcScaler(qp, false), -2048, 2047);
    int sum = 0;
    // With an intra matrix the loop skips the DC, so that sum receives it once, from the branch
    // after the loop. In the other intra form sum is not used, and starting at 0 does no harm.
    for (int k = Intra && Matrix ? 1 : 0; k <= last; ++k) {
        const int v = c[k];
        // A zero level must stay zero. The formulas below would otherwise give it a value from the
        // addend or from the -1 term.
        if (v == 0) continue;
        int f;
        if (!Matrix)
            f = v > 0 ? 2 * qp * v + addend : 2 * qp * v - addend;
        else if (!Intra)
            f = (2 * v + (v > 0 ? 1 : -1)) * matrix[k] * qp / 16;
        else
            f = v * matrix[k] * qp / 8;
        f = clip(f, -2048, 2047);
        c[k] = static_cast<int16_t>(f);
        sum += f;
    }
    if (Intra) {
        c[0] = static_cast<int16_t>(dc);
        sum += dc;
    }
    // Makes the sum of the block odd. If it is even, flipping the lowest bit of the last
    // coefficient changes that coefficient by one: 0 becomes 1 and 2047 becomes 2046, so it stays
    // within -2048..2047. This can make c[63] nonzero even when last is below 63.
    if (Matrix && (sum & 1) == 0) c[63] = static_cast<int16_t>(c[63] ^ 1);
}

// ---- Forward quantization ----

using ScalarFwd = int (*)(int16_t*, const void*, int);

// Gives the integer and float loops one signature so they fit in one table. The cast is unchecked:
// table must point to floats when Single is true and to byte weights otherwise.
template <bool Intra, bool Matrix, bool Single>
int scalarFwd(int16_t* c, const void* table, int qp) {
    if constexpr (Single)
        return scalarQuantSingle<Intra, Matrix>(c, static_cast<const float*>(table), qp);
    else
        return scalarQuantInteger<Intra, Matrix>(c, static_cast<const uint8_t*>(table), qp);
}

// Indexed by intra, matrix and single precision, in the order of the template arguments.
constexpr ScalarFwd kScalarFwd[2][2][2] = {
    {{scalarFwd<false, false, false>, scalarFwd<false, false, true>},
     {scalarFwd<false, true, false>, scalarFwd<false, true, true>}},
    {{scalarFwd<true, false, false>, scalarFwd<true, false, true>},
     {scalarFwd<true, true, false>, scalarFwd<true, true, true>}},
};

// Times opt(block) against ref(block) over all blocks, each pass from the
// input again; the two must agree.
template <typename Opt, typename Ref>
void compareOverBlocks(benchmark::State& state, Blocks& blocks, Opt opt, Ref ref) {
    // restore() sits inside the pass, so opt and ref start from identical blocks and pay the same
    // copying cost.
    auto pass = [&blocks](auto& each) {
        blocks.restore();
        for (int b = 0; b < kBlocks; ++b) each(blocks.work() + 64 * b);
        benchmark::DoNotOptimize(blocks.work());
    };
    // Results are compared once before timing. The first result has to be copied out, since the
    // second pass restores and overwrites the same work area.
    pass(opt);
    const std::vector<int16_t> fromOpt = blocks.result();
    pass(ref);
    if (blocks.result() != fromOpt) state.SkipWithError("the scalar loop and the export differ");
    qevbench::compare(state, [&] { pass(opt); }, [&] { pass(ref); });
    // The iteration-invariant rate multiplies the 1024 blocks of one pass by the number of
    // iterations and divides by the time.
    state.counters["blocks_per_s"] = benchmark::Counter(kBlocks, benchmark::Counter::kIsIterationInvariantRate);
}

// Args: intra, matrix, bit depth (8: integer forms, 10: single precision).
void BM_Mpeg4QuantFwd(benchmark::State& state) {
    const bool intra = state.range(0) != 0, withMatrix = state.range(1) != 0;
    const int32_t depth = static_cast<int32_t>(state.range(2));
    // The coefficient range follows the depth. The integer forms get -2048..2047, which keeps the
    // 32-bit products of the scalar loop from overflowing.
    Blocks blocks(coefficientBlocks(depth <= 8 ? 2047 : 32767));
    const std::vector<uint8_t> matrix = benchMatrix();
    std::vector<float> recip(64);
    for (int k = 0; k < 64; ++k) recip[k] = static_cast<float>(1.0 / matrix[k]);
    Record spec;
    // Intra and inter cases both use this one record, and a null matrix selects the form without
    // weights.
    qeviQuantInterInit_MPEG4(withMatrix ? matrix.data() : nullptr, spec.data(), depth);
    int32_t total = 0;
    const ScalarFwd ref = kScalarFwd[intra][withMatrix][depth > 8];
    // Must agree with the last index of kScalarFwd above: reciprocals for the float loops, weights
    // for the integer ones.
    const void* table = depth > 8 ? static_cast<const void*>(recip.data()) : matrix.data();
    compareOverBlocks(
        state, blocks,
        [&](int16_t* block) {
            int32_t count;
            if (intra)
                qeviQuantIntra_MPEG4_16s_C1I(block, spec.data(), kQp, &count, 0);
            else
                qeviQuantInter_MPEG4_16s_C1I(block, spec.data(), kQp, &count);
            total += count;
        },
        [&](int16_t* block) { total += ref(block, table, kQp); });
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_Mpeg4QuantFwd)->ArgNames({"intra", "matrix", "depth"})->ArgsProduct({{0, 1}, {0, 1}, {8, 10}});

// ---- Inverse quantization ----

using ScalarInv = void (*)(int16_t*, const uint8_t*, int, int);
// Indexed by intra and then matrix. The loops without a matrix accept the pointer but do not read
// it.
constexpr ScalarInv kScalarInv[2][2] = {{scalarQuantInv<false, false>, scalarQuantInv<false, true>},
                                        {scalarQuantInv<true, false>, scalarQuantInv<true, true>}};

// Args: intra, matrix. Full blocks (last index 63), bit depth 8.
void BM_Mpeg4QuantInv(benchmark::State& state) {
    const bool intra = state.range(0) != 0, withMatrix = state.range(1) != 0;
    Blocks blocks(levelBlocks());
    const std::vector<uint8_t> matrix = benchMatrix();
    Record spec;
    qeviQuantInvInterInit_MPEG4(withMatrix ? matrix.data() : nullptr, spec.data(), 8);
    const ScalarInv ref = kScalarInv[intra][withMatrix];
    compareOverBlocks(
        state, blocks,
        [&](int16_t* block) {
            if (intra)
                qeviQuantInvIntra_MPEG4_16s_C1I(block, 63, spec.data(), kQp, 0);
            else
                qeviQuantInvInter_MPEG4_16s_C1I(block, 63, spec.data(), kQp);
        },
        [&](int16_t* block) { ref(block, matrix.data(), kQp, 63); });
}
BENCHMARK(BM_Mpeg4QuantInv)->ArgNames({"intra", "matrix"})->ArgsProduct({{0, 1}, {0, 1}});

// ---- Inter reconstruction from the bitstream ----

// Args: matrix, density of the blocks. The reference is the decoder followed
// by the inverse quantizer over the whole block.
void BM_Mpeg4ReconstructInter(benchmark::State& state) {
    const bool withMatrix = state.range(0) != 0;
    const uint32_t density = static_cast<uint32_t>(state.range(1));
    std::mt19937 gen(29 + density);
    // Leaves 260 bytes, or 2080 bits, per block, about 32 bits for each of the 64 coefficients,
    // plus 16 bytes after the last block.
    std::vector<uint8_t> stream(kBlocks * 260 + 16, 0);
    uint8_t* w = stream.data();
    uint32_t wo = 0;
    for (int b = 0; b < kBlocks; ++b) {
        int16_t levels[64];
        qevtest::mpeg4::realisticBlock([&gen] { return static_cast<uint32_t>(gen()); }, levels, qev::ZigzagScan8x8,
                                       density);
        // Guarantees at least one nonzero level, so no block handed to the encoder is empty.
        levels[0] = 1;
        qeviEncodeCoeffsInter_MPEG4_16s1u(levels, &w, &wo, 64, 0, 0);
    }
    const std::vector<uint8_t> matrix = benchMatrix();
    Record spec;
    qeviQuantInvInterInit_MPEG4(withMatrix ? matrix.data() : nullptr, spec.data(), 8);
    std::vector<int16_t> out(64 * kBlocks);
    // Each pass starts again at the head of the stream. Blocks have no index in the stream: p and
    // off carry the position from one call to the next, so they must be decoded in the order they
    // were encoded.
    auto fused = [&] {
        uint8_t* p = stream.data();
        uint32_t off = 0;
        int32_t last;
        for (int b = 0; b < kBlocks; ++b)
            qeviReconstructCoeffsInter_MPEG4_1u16s(&p, &off, out.data() + 64 * b, &last, 0, 0, spec.data(), kQp);
        benchmark::DoNotOptimize(out.data());
    };
    // Passes 63 and not the decoded last, so the inverse quantizer goes over the whole block
    // whatever its density.
    auto twoSteps = [&] {
        uint8_t* p = stream.data();
        uint32_t off = 0;
        int32_t last;
        for (int b = 0; b < kBlocks; ++b) {
            qeviDecodeCoeffsInter_MPEG4_1u16s(&p, &off, out.data() + 64 * b, &last, 0, 0);
            qeviQuantInvInter_MPEG4_16s_C1I(out.data() + 64 * b, 63, spec.data(), kQp);
        }
        benchmark::DoNotOptimize(out.data());
    };
    qevbench::compare(state, fused, twoSteps, w - stream.data());
    state.counters["blocks_per_s"] = benchmark::Counter(kBlocks, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Mpeg4ReconstructInter)->ArgNames({"matrix", "density"})->ArgsProduct({{0, 1}, {20, 60}});

}  // namespace
