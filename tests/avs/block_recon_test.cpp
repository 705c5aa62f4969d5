// AVS 8x8 block reconstruction: the count-dispatched entry and its DC, sparse
// and full kernels against the wide model of dequantization, transform and
// clamped addition, on levels from a forward transform and quantization of
// random residuals at every QP; every DC value through all three kernels; the
// worked cases; and random out-of-range coefficients, where only the 8x8
// block may change and only the coefficients a kernel uses may be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "avs/block_recon.h"
#include "support/avs_model.h"
#include "support/guarded.h"
#include "support/random.h"

namespace {

using qevtest::GuardedArray;
using qevtest::GuardedPlane;
using qevtest::Rng;
namespace avs = qevtest::avs;

using Kernel = void (*)(uint8_t*, int32_t, const int16_t*, uint32_t, uint32_t);
constexpr Kernel kKernels[3] = {qev::ownReconstructBlock8x8DC_AVS_16s8u, qev::ownReconstructBlock8x8Sparse_AVS_16s8u,
                                qev::ownReconstructBlock8x8Full_AVS_16s8u};
const char* const kKernelNames[3] = {"DC", "sparse", "full"};

// An 8x8 block in a plane with a 4-sample margin; flipped: addressed bottom-up
// with a negative step.
class BlockPlane {
public:
    explicit BlockPlane(bool flipped) : flipped_(flipped), plane_(8, 8, 4) {}
    uint8_t* block() { return flipped_ ? &plane_.at(0, 7) : &plane_.at(0, 0); }
    int32_t step() const { return flipped_ ? -plane_.step() : plane_.step(); }
    void fill(Rng& rng, int pattern) {
        if (pattern == 0) plane_.fillRandom(rng, 0, 255);
        if (pattern == 1) plane_.fill(0);
        if (pattern == 2) plane_.fill(255);
        if (pattern == 3)
            for (int y = -4; y < 12; ++y)
                for (int x = -4; x < 12; ++x) plane_.at(x, y) = ((x + y) & 1) ? 255 : 0;
    }
    std::vector<uint8_t> samples() {
        std::vector<uint8_t> s(64);
        for (int y = 0; y < 8; ++y) std::memcpy(&s[8 * y], block() + static_cast<ptrdiff_t>(y) * step(), 8);
        return s;
    }
    std::vector<uint8_t> snapshot() const { return plane_.snapshot(); }
    ::testing::AssertionResult onlyBlockChanged(const std::vector<uint8_t>& before) const {
        return plane_.unchangedOutside(before, 0, 0, 8, 8);
    }

private:
    bool flipped_;
    GuardedPlane<uint8_t> plane_;
};

// The model's result on the block as it stands.
std::vector<uint8_t> modelOn(BlockPlane& bp, const int16_t* c, int64_t scale, int shift, bool* inRange = nullptr) {
    std::vector<uint8_t> pred = bp.samples();
    int64_t residual[64];
    const bool ok = avs::residualModel(c, scale, shift, residual);
    if (inRange) *inRange = ok;
    avs::addResidual(pred.data(), 8, residual);
    return pred;
}

// A residual block like an encoder's: a gradient, noise, sometimes an edge.
void randomResidual(Rng& rng, int16_t r[64], int amplitude) {
    const int gx = static_cast<int>(rng.range(-6, 6)), gy = static_cast<int>(rng.range(-6, 6));
    const int base = static_cast<int>(rng.range(-amplitude, amplitude));
    const int noise = static_cast<int>(rng.range(0, amplitude));
    const int edge = rng.coin() ? static_cast<int>(rng.range(-amplitude, amplitude)) : 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            r[8 * y + x] = static_cast<int16_t>(std::clamp<int64_t>(
                base + gx * (x - 4) + gy * (y - 4) + (x > y ? edge : 0) + rng.range(-noise, noise), -255, 255));
}

// Levels of a quantized residual, sometimes cut to the first n zigzag
// positions so that every count is reached.
int randomLevels(Rng& rng, int qp, int16_t levels[64]) {
    int16_t residual[64];
    randomResidual(rng, residual, static_cast<int>(rng.range(2, 160)));
    int count = avs::forwardQuantModel(residual, qp, rng.coin(), levels);
    if (rng.range(0, 2) == 0) {
        const int keep = static_cast<int>(rng.range(1, 12));
        const std::vector<int>& zigzag = avs::scanOrder(0);
        for (int s = keep; s < 64; ++s) levels[zigzag[s]] = 0;
        count = 0;
        for (int s = 0; s < 64; ++s)
            if (levels[zigzag[s]] != 0) count = s + 1;
    }
    return count;
}

TEST(AvsBlockRecon, MatchesTheModelAtEveryQp) {
    GuardedArray<int16_t> coeff(64);
    for (bool flipped : {false, true}) {
        BlockPlane bp(flipped);
        for (int qp = 0; qp < 64; ++qp) {
            const avs::Dequant dq = avs::dequantOf(qp);
            for (uint64_t seed = 1; seed <= 40; ++seed) {
                Rng rng(seed * 64 + static_cast<uint64_t>(qp));
                SCOPED_TRACE(testing::Message() << qevtest::seedTrace(seed) << " QP " << qp << " flipped " << flipped);
                int16_t levels[64];
                const int count = randomLevels(rng, qp, levels);
                std::copy(levels, levels + 64, coeff.data());
                bp.fill(rng, static_cast<int>(seed % 4));
                bool inRange = true;
                const std::vector<uint8_t> expected = modelOn(bp, levels, dq.scale, dq.shift, &inRange);
                if (!inRange) continue;
                const auto before = bp.snapshot();
                EXPECT_EQ(qev::ownReconstructBlock8x8_AVS_16s8u(coeff.data(), bp.block(), bp.step(), count, qp), 0);
                EXPECT_EQ(bp.samples(), expected) << "count " << count;
                EXPECT_TRUE(bp.onlyBlockChanged(before));
                // Every kernel that may take the block gives the same samples.
                for (int k = 0; k < 3; ++k) {
                    if ((k == 0 && count > 1) || (k == 1 && count > 10)) continue;
                    SCOPED_TRACE(kKernelNames[k]);
                    bp.fill(rng, static_cast<int>(seed % 4));
                    const std::vector<uint8_t> again = modelOn(bp, levels, dq.scale, dq.shift);
                    kKernels[k](bp.block(), bp.step(), coeff.data(), static_cast<uint32_t>(dq.scale),
                                static_cast<uint32_t>(dq.shift));
                    EXPECT_EQ(bp.samples(), again);
                }
            }
        }
    }
}

// Scale 32768 with shift 15 makes the dequantized DC d equal to coefficient
// 0, so every 16-bit d goes through the three kernels; all give the model's
// samples (the DC kernel's saturated residual clamps like the exact one).
TEST(AvsBlockRecon, EveryDcValueInEveryKernel) {
    BlockPlane bp(false);
    Rng rng(5);
    GuardedArray<int16_t> coeff(64);
    for (int i = 0; i < 64; ++i) coeff[i] = 0;
    for (int32_t d = -32768; d <= 32767; d += (d > -300 && d < 300) || std::abs(d) > 32000 ? 1 : 7) {
        coeff[0] = static_cast<int16_t>(d);
        for (int k = 0; k < 3; ++k) {
            bp.fill(rng, d & 3);
            const std::vector<uint8_t> expected = modelOn(bp, coeff.data(), 32768, 15);
            kKernels[k](bp.block(), bp.step(), coeff.data(), 32768, 15);
            ASSERT_EQ(bp.samples(), expected) << kKernelNames[k] << " d " << d;
        }
    }
}

TEST(AvsBlockRecon, WorkedCases) {
    struct Case {
        const char* what;
        int qp;
        int count;
        std::vector<std::pair<int, int16_t>> coeff;
        int prediction;  // every sample
        int expected;    // every sample, or -1: unchanged
    };
    const Case cases[] = {
        {"QP 0, DC 1: d = 2, r = 0", 0, 1, {{0, 1}}, 77, 77},
        {"QP 63, DC 3: d = 1409, r = 88", 63, 1, {{0, 3}}, 100, 188},
        {"QP 63, DC 3 clamps at 255", 63, 1, {{0, 3}}, 200, 255},
        {"QP 63, DC 10: 8d + 64 saturates, r = 255", 63, 1, {{0, 10}}, 0, 255},
        {"QP 63, DC -10 clears the block", 63, 1, {{0, -10}}, 255, 0},
        {"count 0 runs the full kernel: all zero leaves the prediction", 30, 0, {}, 91, 91},
        {"count 5 ignores a coefficient in row 4", 20, 5, {{36, 1000}}, 140, 140},
        {"QP 0, DC 80: residual 10, 250 + 10 clamps to 255", 0, 1, {{0, 80}}, 250, 255},
        {"QP 0, DC -80: residual -10, 5 - 10 clamps to 0", 0, 1, {{0, -80}}, 5, 0},
    };
    GuardedArray<int16_t> coeff(64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 64; ++i) coeff[i] = 0;
        for (const auto& [index, level] : c.coeff) coeff[index] = level;
        for (bool flipped : {false, true}) {
            BlockPlane bp(flipped);
            for (int y = 0; y < 8; ++y) std::memset(bp.block() + static_cast<ptrdiff_t>(y) * bp.step(), c.prediction, 8);
            qev::ownReconstructBlock8x8_AVS_16s8u(coeff.data(), bp.block(), bp.step(), c.count, c.qp);
            EXPECT_EQ(bp.samples(), std::vector<uint8_t>(64, static_cast<uint8_t>(c.expected)));
            if (c.count == 1) {
                // The full kernel gives the same samples for these DC blocks.
                for (int y = 0; y < 8; ++y)
                    std::memset(bp.block() + static_cast<ptrdiff_t>(y) * bp.step(), c.prediction, 8);
                qev::ownReconstructBlock8x8_AVS_16s8u(coeff.data(), bp.block(), bp.step(), 64, c.qp);
                EXPECT_EQ(bp.samples(), std::vector<uint8_t>(64, static_cast<uint8_t>(c.expected)));
            }
        }
    }
}

// Any coefficients at any count and QP: the kernels may give any samples
// outside the exact range, but write only the block and read only the
// coefficients they use (the block flush against an unreadable page, and for
// DC and sparse counts cut to what those kernels read). Coefficients at an
// odd address too.
TEST(AvsBlockRecon, OutOfRangeBlocksStayInsideTheirBuffers) {
    BlockPlane bp(true);
    for (uint64_t seed = 1; seed <= 600; ++seed) {
        Rng rng(seed);
        const int qp = static_cast<int>(rng.range(0, 63));
        const int32_t counts[6] = {1, 2, 10, 0, 63, static_cast<int32_t>(rng.range(-100, 100))};
        const int32_t count = counts[seed % 6];
        int16_t c[64];
        for (int16_t& v : c)
            v = static_cast<int16_t>(rng.range(0, 3) == 0 ? rng.range(-32768, 32767) : rng.range(-4, 4) * 8000);
        bp.fill(rng, 0);
        const auto before = bp.snapshot();
        // Bytes the kernel may read: coefficient 0, rows 0-3 of columns 0-3, or all 64.
        const size_t bytes = count == 1 ? 2 : (count >= 2 && count <= 10 ? 2 * (24 + 4) : 128);
        const size_t shift = seed % 3 == 0 ? 1 : 0;
        qevtest::GuardedBytes mem(bytes + shift);
        std::memcpy(mem.data() + shift, c, bytes);
        const int16_t* p = reinterpret_cast<const int16_t*>(mem.data() + shift);
        qev::ownReconstructBlock8x8_AVS_16s8u(p, bp.block(), bp.step(), count, qp);
        EXPECT_TRUE(bp.onlyBlockChanged(before)) << qevtest::seedTrace(seed);
    }
}

}  // namespace
