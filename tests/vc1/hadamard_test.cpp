// VC-1 8x8 Hadamard sums of 8-bit and 16-bit blocks against the staged
// saturating model, the exact +-1 matrix product where nothing saturates, and
// the known values, with guarded outputs at unaligned addresses.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/random.h"
#include "support/vc1_transform_model.h"
#include "vc1/guarded_block.h"

namespace {

using namespace qevtest::vc1;
using qevtest::GuardedBytes;
using qevtest::GuardedPlane;
using qevtest::Rng;

using Input = std::array<int32_t, 64>;

// 64 output values at byteOffset into a guarded buffer, the sum flush against a guard page.
struct Outputs {
    // The 64 values take 128 bytes, so the buffer is sized for them to end exactly at its last
    // byte, leaving byteOffset spare bytes in front.
    explicit Outputs(int byteOffset) : offset(byteOffset), bytes(128 + static_cast<size_t>(byteOffset)), sum(1) {
        std::memset(bytes.data(), 0x5A, bytes.size());
        // The sum adds magnitudes and can't be negative, so a call that leaves it unwritten stays
        // visible.
        sum[0] = -12345;
    }
    int16_t* dst() { return reinterpret_cast<int16_t*>(bytes.data() + offset); }
    // Copies through memcpy so that reading a value back doesn't depend on the address being
    // aligned for int16_t.
    int16_t value(int i) const {
        int16_t v;
        std::memcpy(&v, bytes.data() + offset + 2 * i, 2);
        return v;
    }
    // Catches writes ahead of dst(), which the page behind the buffer can't. With offset 0 there
    // is nothing to check and it passes.
    bool frontUntouched() const {
        for (int i = 0; i < offset; ++i)
            if (bytes.data()[i] != 0x5A) return false;
        return true;
    }
    int offset;
    GuardedBytes bytes;
    qevtest::GuardedArray<int32_t> sum;
};

// Runs the 8-bit (x within 0..255) or 16-bit form on x at a random step and
// output alignment; checks against the model.
void checkHadamard(const Input& x, bool eightBit, Rng& rng) {
    const int offset = 2 * static_cast<int>(rng.range(0, 7));
    Outputs out(offset);
    StatusCode st;
    int32_t step;
    if (eightBit) {
        // Rows bottom up at times, through a negative step.
        const bool upwards = rng.coin();
        GuardedPlane<uint8_t> src(8, 8, 0, static_cast<int>(rng.range(0, 9)));
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) src.at(c, upwards ? 7 - r : r) = static_cast<uint8_t>(x[8 * r + c]);
        // Input row r was stored in plane row 7 - r, so starting at row 7 with the negated step
        // hands the function the rows in the order the model gets them.
        step = upwards ? -src.stepBytes() : src.stepBytes();
        st = qeviHadamard8x8Sum_VC1_8u16s(&src.at(0, upwards ? 7 : 0), step, out.dst(), out.sum.data());
    } else {
        Block b{};
        // The narrowing loses nothing as long as callers keep x within -32768..32767.
        for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(x[i]);
        step = randomStep(rng, 8);
        GuardedBlock16 src(8, 8, step, static_cast<int>(rng.range(0, 1)));
        // Must come before the call: it fills the surroundings, stores the block and takes the
        // snapshot that untouched() compares with.
        src.load(rng, b);
        st = qeviHadamard8x8Sum_VC1_16s(src.data(), step, out.dst(), out.sum.data());
        // The source is input only, so the block's own values are compared too, not just the bytes
        // around them.
        EXPECT_TRUE(src.untouched(true));
    }
    SCOPED_TRACE(std::string(eightBit ? "8-bit" : "16-bit") + ", step " + std::to_string(step) + ", offset " +
                 std::to_string(offset));
    // A failed ASSERT returns from this helper alone; a calling loop has to test HasFatalFailure()
    // to stop as well.
    ASSERT_EQ(st, QEV_OK);
    const HadamardResult expected = hadamard(x);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out.value(i), expected.out[i]) << "value (" << i / 8 << ", " << i % 8 << ")";
    EXPECT_EQ(out.sum[0], expected.sum);
    EXPECT_TRUE(out.frontUntouched());
}

Input randomInput(Rng& rng, int lo, int hi) {
    Input x{};
    for (auto& v : x) v = static_cast<int32_t>(rng.range(lo, hi));
    return x;
}

TEST(Vc1Hadamard, MatchesModelOnRandomAndExtremeBlocks) {
    for (uint64_t seed = 1; seed <= 1500; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        Input x{};
        switch (seed % 4) {
            case 0: x = randomInput(rng, -32768, 32767); break;
            // An exact output can reach 64 * 600 = 38400 here, only just past the 16-bit limit,
            // whereas the full-range blocks exceed it easily.
            case 1: x = randomInput(rng, -600, 600); break;
            case 2:
                // Only the two limits: adding two equal ones already overflows 16 bits, which
                // stresses the saturation.
                for (auto& v : x) v = rng.coin() ? 32767 : -32768;
                break;
            default: {
                // A smooth block with an edge, as residuals are.
                const int base = static_cast<int>(rng.range(-4000, 4000)), g = static_cast<int>(rng.range(-500, 500));
                // Rises by g per column, falls by g per row, and jumps by 3000 from column 5 on.
                // The values stay within -7500..10500, so they fit the 16-bit block.
                for (int i = 0; i < 64; ++i) x[i] = base + g * (i % 8 - i / 8) + (i % 8 > 4 ? 3000 : 0);
            }
        }
        checkHadamard(x, false, rng);
        const Input pixels = randomInput(rng, 0, 255);
        checkHadamard(pixels, true, rng);
        if (HasFatalFailure()) return;
    }
}

// For 8-bit input nothing saturates: the exact product and the exact sum of magnitudes.
TEST(Vc1Hadamard, EightBitIsTheExactTransform) {
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        Rng rng(seed);
        Input x = randomInput(rng, 0, 255);
        // Every third seed uses a checkerboard instead. It has 32 samples of 255, so all its
        // energy goes into two outputs of magnitude 8160.
        if (seed % 3 == 0)
            for (int i = 0; i < 64; ++i) x[i] = (i / 8 + i % 8) % 2 ? 255 : 0;
        const auto exact = hadamardExact(x);
        const HadamardResult model = hadamard(x);
        int64_t sum = 0;
        for (int i = 0; i < 64; ++i) {
            // Ties the saturating model to the plain matrix product: the largest output for bytes
            // is 64 * 255 = 16320, well inside 16 bits.
            ASSERT_EQ(model.out[i], exact[i]) << qevtest::seedTrace(seed);
            sum += exact[i] < 0 ? -exact[i] : exact[i];
        }
        ASSERT_EQ(model.sum, sum) << qevtest::seedTrace(seed);
        checkHadamard(x, true, rng);
    }
}

TEST(Vc1Hadamard, KnownValues) {
    int16_t out[64];
    int32_t sum = 0;
    uint8_t pixels[64];

    std::memset(pixels, 255, sizeof pixels);
    ASSERT_EQ(qeviHadamard8x8Sum_VC1_8u16s(pixels, 8, out, &sum), QEV_OK);
    EXPECT_EQ(out[0], 16320);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(out[i], 0);
    EXPECT_EQ(sum, 16320);

    std::memset(pixels, 0, sizeof pixels);
    ASSERT_EQ(qeviHadamard8x8Sum_VC1_8u16s(pixels, 8, out, &sum), QEV_OK);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], 0);
    EXPECT_EQ(sum, 0);

    for (int i = 0; i < 64; ++i) pixels[i] = static_cast<uint8_t>(3 * i);
    ASSERT_EQ(qeviHadamard8x8Sum_VC1_8u16s(pixels, 8, out, &sum), QEV_OK);
    // The ramp is 3 * (8 * row + column). Output 0 is the total, 3 * 2016 = 6048; output 1
    // alternates signs along a row, giving -12 per row and -96 over eight rows.
    const int16_t row0[8] = {6048, -96, -192, 0, -384, 0, 0, 0};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(out[c], row0[c]);
    EXPECT_EQ(out[8], -768);
    for (int c = 1; c < 8; ++c) EXPECT_EQ(out[8 + c], 0);
    // Outputs 16 and 32 aren't checked singly, but the sum covers them: row 0 contributes 6720 and
    // the rest of column 0 adds 768 + 1536 + 3072.
    EXPECT_EQ(sum, 12096);

    int16_t block[64];
    for (int16_t v : {int16_t{32767}, int16_t{-32768}}) {
        for (auto& b : block) b = v;
        // The step counts bytes, so eight 16-bit values a row make 16.
        ASSERT_EQ(qeviHadamard8x8Sum_VC1_16s(block, 16, out, &sum), QEV_OK);
        EXPECT_EQ(out[0], v);
        for (int i = 1; i < 64; ++i) EXPECT_EQ(out[i], 0);
        // For -32768 the magnitude 32768 doesn't fit in 16 bits, so both inputs give 32767.
        EXPECT_EQ(sum, 32767);
    }

    // Row 0 of 625s: 5000 in column 0 of every output row, the column total clamped.
    for (int i = 0; i < 64; ++i) block[i] = i < 8 ? 625 : 0;
    ASSERT_EQ(qeviHadamard8x8Sum_VC1_16s(block, 16, out, &sum), QEV_OK);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], i % 8 == 0 ? 5000 : 0);
    // Column 0 would total 8 * 5000 = 40000, which is held at 32767; the other columns add
    // nothing.
    EXPECT_EQ(sum, 32767);
}

TEST(Vc1Hadamard, NullPointersWriteNothing) {
    uint8_t pixels[64] = {};
    int16_t block[64] = {};
    // One set of outputs serves all six calls, each with a single null pointer, since none of them
    // may write; the fill and the preset sum are checked once at the end.
    Outputs out(2);
    EXPECT_EQ(qeviHadamard8x8Sum_VC1_8u16s(nullptr, 8, out.dst(), out.sum.data()), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviHadamard8x8Sum_VC1_8u16s(pixels, 8, nullptr, out.sum.data()), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviHadamard8x8Sum_VC1_8u16s(pixels, 8, out.dst(), nullptr), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviHadamard8x8Sum_VC1_16s(nullptr, 16, out.dst(), out.sum.data()), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviHadamard8x8Sum_VC1_16s(block, 16, nullptr, out.sum.data()), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviHadamard8x8Sum_VC1_16s(block, 16, out.dst(), nullptr), QEV_ERR_NULL_PTR);
    for (size_t i = 0; i < out.bytes.size(); ++i) EXPECT_EQ(out.bytes.data()[i], 0x5A);
    EXPECT_EQ(out.sum[0], -12345);
}

}  // namespace
