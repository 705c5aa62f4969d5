// The 8x8 fixed-point DCT pair and its two-channel exports: the constants
// against their rules, both kernels against the operation-by-operation model
// on seeded random and extreme blocks, the flat and DC-only values, the
// checked wrappers, and the interleaved exports against the planar kernels
// for every flags value and row steps of 16, wider, 0 and negative, with
// every output flanked by guard bytes and an unreadable page. An accuracy
// report against a double-precision DCT closes (informative only).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "mpeg2dv/dct8x8.h"
#include "qevvc.h"
#include "support/guarded.h"
#include "support/mpeg2_encode_model.h"
#include "support/random.h"

namespace {

namespace m = qevtest::mpeg2;
using qevtest::GuardedArray;
using qevtest::GuardedPlane;
using qevtest::Rng;
using Block16 = std::array<int16_t, 64>;

// As a number this is 23130, far above 2040, the DC of a block of 255s, so a coefficient left
// unwritten cannot pass for a forward result.
constexpr int16_t kMark = 0x5A5A;

// 64 coefficients flush against an unreadable page, with marked values in front.
class GuardedCoefficients {
public:
    // The marks cover the 64 coefficients too. That lets untouched() prove that a refused call
    // wrote nothing, while frontIntact() is the check to use after a successful call.
    GuardedCoefficients() : mem_(kFront + 64) { std::fill(mem_.data(), mem_.data() + mem_.size(), kMark); }
    int16_t* data() { return mem_.data() + kFront; }
    Block16 values() const {
        Block16 b;
        std::copy(mem_.data() + kFront, mem_.data() + kFront + 64, b.begin());
        return b;
    }
    bool untouched() const { return std::all_of(mem_.data(), mem_.data() + mem_.size(), [](int16_t v) { return v == kMark; }); }
    bool frontIntact() const { return std::all_of(mem_.data(), mem_.data() + kFront, [](int16_t v) { return v == kMark; }); }

private:
    static constexpr size_t kFront = 8;
    GuardedArray<int16_t> mem_;
};

// Blocks of samples of several kinds, then the extremes.
std::vector<std::array<uint8_t, 64>> sampleBlocks(Rng& rng, int randomCount) {
    std::vector<std::array<uint8_t, 64>> blocks;
    for (int i = 0; i < randomCount; ++i) {
        std::array<uint8_t, 64> b{};
        // The kinds are full-range noise, low contrast around one base, hard 0 or 255, and a ramp
        // rising 9 per column and falling 7 per row. The clamp flattens a ramp near the ends: base
        // 250 gives 250 in column 0 and 255 from column 1 on in the top row.
        const int kind = i % 4;
        const int base = static_cast<int>(rng.range(0, 255));
        for (size_t k = 0; k < 64; ++k) {
            if (kind == 0) b[k] = static_cast<uint8_t>(rng.range(0, 255));
            else if (kind == 1) b[k] = static_cast<uint8_t>(std::clamp<int64_t>(base + rng.range(-12, 12), 0, 255));
            else if (kind == 2) b[k] = rng.coin() ? 255 : 0;
            else b[k] = static_cast<uint8_t>(std::clamp<int64_t>(base + static_cast<int64_t>(k % 8) * 9 - static_cast<int64_t>(k / 8) * 7, 0, 255));
        }
        blocks.push_back(b);
    }
    for (int pattern = 0; pattern < 6; ++pattern) {
        std::array<uint8_t, 64> b{};
        for (int k = 0; k < 64; ++k) {
            const int r = k / 8, c = k % 8;
            // In order: all 0, all 255, checkerboard, odd columns, odd rows, and the top four
            // rows. The stripes and the checkerboard put full swing between neighbours along one
            // or both axes.
            const bool on = pattern == 0 ? false : pattern == 1 ? true : pattern == 2 ? ((r + c) & 1) != 0 : pattern == 3 ? (c & 1) != 0 : pattern == 4 ? (r & 1) != 0 : r < 4;
            b[static_cast<size_t>(k)] = on ? 255 : 0;
        }
        blocks.push_back(b);
    }
    return blocks;
}

// Coefficient blocks of several kinds, then the extremes.
std::vector<Block16> coefficientBlocks(Rng& rng, int randomCount) {
    std::vector<Block16> blocks;
    for (int i = 0; i < randomCount; ++i) {
        Block16 b{};
        const int kind = i % 5;
        if (kind == 0) {
            // These values go far beyond what 8-bit samples transform to, so the kernel has to
            // agree with the model on overflow and saturation too, not just on ordinary pictures.
            for (int16_t& v : b) v = static_cast<int16_t>(rng.range(-32768, 32767));
        } else if (kind == 1) {
            for (int16_t& v : b) v = static_cast<int16_t>(rng.range(-300, 300));
        } else if (kind == 2) {
            // Coefficients of a picture block, as an encoder's reconstruction has them.
            std::array<uint8_t, 64> s{};
            for (uint8_t& v : s) v = static_cast<uint8_t>(rng.range(0, 255));
            b = m::modelDctFwd(s.data(), 8);
        } else if (kind == 3) {
            b[0] = static_cast<int16_t>(rng.range(-2048, 2047));
            // Up to six values are placed at random positions after the DC. Positions may repeat,
            // in which case the later value replaces the earlier one and the block is sparser
            // still.
            for (int n = static_cast<int>(rng.range(0, 6)); n > 0; --n)
                b[static_cast<size_t>(rng.range(1, 63))] = static_cast<int16_t>(rng.range(-2048, 2047));
        } else {
            for (int16_t& v : b) v = rng.coin() ? 32767 : -32768;
        }
        blocks.push_back(b);
    }
    for (int16_t fill : {int16_t{32767}, int16_t{-32768}, int16_t{0}, int16_t{2047}, int16_t{-2048}}) {
        Block16 b;
        b.fill(fill);
        blocks.push_back(b);
        // Odd columns hold the fill and even columns its bitwise complement, so 32767 alternates
        // with -32768 and 2047 with -2048. The result fits 16 bits for each fill in the list;
        // negating -32768 would not.
        for (size_t k = 0; k < 64; ++k) b[k] = (k & 1) != 0 ? fill : static_cast<int16_t>(-1 - fill);
        blocks.push_back(b);
    }
    return blocks;
}

std::string dump(const Block16& b) {
    std::string s;
    for (size_t k = 0; k < 64; ++k) s += std::to_string(b[k]) + (k % 8 == 7 ? "\n" : " ");
    return s;
}

TEST(Dct8x8, ConstantsFollowTheirRules) {
    // Row weights round(2^15 cos(k pi / 16) cos(m pi / 16)) of the model against the printed table.
    const int32_t table[4][7] = {{31521, 29692, 26722, 22725, 17855, 12299, 6270},
                                 {29692, 27969, 25172, 21407, 16819, 11585, 5906},
                                 {26722, 25172, 22654, 19266, 15137, 10426, 5315},
                                 {22725, 21407, 19266, 16384, 12873, 8867, 4520}};
    // Both indices count from 1. For class 1 and k = 1, cos(pi / 16) squared is 0.96194, times
    // 32768 gives 31521. The product is symmetric, so class 1 with k = 2 and class 2 with k = 1
    // are both 29692.
    for (int cls = 1; cls <= 4; ++cls)
        for (int k = 1; k <= 7; ++k) EXPECT_EQ(m::dct::weight(cls, k), table[cls - 1][k - 1]) << cls << " " << k;
    EXPECT_EQ(m::dct::t1(), 13036);
    EXPECT_EQ(m::dct::t2(), 27146);
    EXPECT_EQ(m::dct::t3(), -21746);
    EXPECT_EQ(m::dct::k4(), -19195);
    EXPECT_EQ(m::dct::h4(), 23170);
}

TEST(Dct8x8, ForwardKernelMatchesModel) {
    const uint64_t seed = 20260501;
    SCOPED_TRACE(qevtest::seedTrace(seed));
    Rng rng(seed);
    const int32_t steps[] = {8, 16, 23, 1000};
    const auto blocks = sampleBlocks(rng, 3000);
    for (size_t i = 0; i < blocks.size(); ++i) {
        // The steps cover packed rows, a wider even step, an odd one that shifts the alignment
        // from row to row, and a very wide one. The last row has no padding: step 1000 allocates
        // 7008 bytes, so a kernel that reads a whole step there faults.
        const int32_t step = steps[i % 4];
        // The 8 rows end flush against an unreadable page.
        GuardedArray<uint8_t> src(static_cast<size_t>(7 * step + 8));
        for (int r = 0; r < 8; ++r) std::copy_n(blocks[i].data() + 8 * r, 8, src.data() + r * step);
        GuardedCoefficients dst;
        qev::ownDCT8x8FwdKernel_8u16s(src.data(), step, dst.data());
        // The model reads the packed block with a step of 8 whatever step the kernel was given, so
        // a result that depends on the step shows up as a mismatch.
        const Block16 expected = m::modelDctFwd(blocks[i].data(), 8);
        ASSERT_EQ(dst.values(), expected) << "block " << i << "\n" << dump(expected);
        ASSERT_TRUE(dst.frontIntact());
    }
}

TEST(Dct8x8, InverseKernelMatchesModel) {
    const uint64_t seed = 20260502;
    SCOPED_TRACE(qevtest::seedTrace(seed));
    Rng rng(seed);
    const auto blocks = coefficientBlocks(rng, 3000);
    for (size_t i = 0; i < blocks.size(); ++i) {
        GuardedArray<int16_t> src(64);
        std::copy(blocks[i].begin(), blocks[i].end(), src.data());
        // The step is width plus both margins plus the last argument, so it runs from 14 to 18 and
        // most destination rows start at changing alignments.
        GuardedPlane<uint8_t> dst(8, 8, 3, static_cast<int>(i % 5));
        dst.fill(0xA7);
        // The snapshot has to be taken after the fill and before the call; unchangedOutside() then
        // catches a kernel that writes more than 8 bytes in a row.
        const auto before = dst.snapshot();
        qev::ownDCT8x8InvKernel_16s8u(src.data(), dst.origin(), dst.stepBytes());
        const std::array<uint8_t, 64> expected = m::modelDctInv(blocks[i].data());
        for (int k = 0; k < 64; ++k) ASSERT_EQ(dst.at(k % 8, k / 8), expected[static_cast<size_t>(k)]) << "block " << i << " sample " << k;
        ASSERT_TRUE(dst.unchangedOutside(before, 0, 0, 8, 8));
    }
}

TEST(Dct8x8, FlatBlocksGiveOnlyTheirDc) {
    for (int v = 0; v <= 255; ++v) {
        std::array<uint8_t, 64> s;
        s.fill(static_cast<uint8_t>(v));
        Block16 out{};
        qev::ownDCT8x8FwdKernel_8u16s(s.data(), 8, out.data());
        Block16 expected{};
        // The DC is the sum of the 64 samples divided by 8, so a flat 255 gives 2040. The other 63
        // coefficients must be exactly zero at every level, which leaves no room for a rounding
        // residue.
        expected[0] = static_cast<int16_t>(8 * v);
        ASSERT_EQ(out, expected) << "flat " << v;
    }
}

TEST(Dct8x8, DcOnlyInverseRoundsByRow) {
    struct Case {
        int16_t dc;
        uint8_t rows[8];
    };
    // The exact value is dc / 8, and halves are rounded by row: 1020 / 8 = 127.5 becomes 127 in
    // rows 3 and 4 and 128 elsewhere. An inverse that rounds all rows alike fails here even if it
    // is as accurate. Results outside 0 to 255 saturate, so -8 gives 0.
    const Case cases[] = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {1024, {128, 128, 128, 128, 128, 128, 128, 128}},
        {1020, {128, 128, 128, 127, 127, 128, 128, 128}},
        {100, {13, 13, 13, 12, 12, 13, 13, 13}},
        {4, {1, 1, 1, 0, 0, 1, 1, 1}},
        {2040, {255, 255, 255, 255, 255, 255, 255, 255}},
        {32767, {255, 255, 255, 255, 255, 255, 255, 255}},
        {-8, {0, 0, 0, 0, 0, 0, 0, 0}},
        {-32768, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dc);
        Block16 coef{};
        coef[0] = c.dc;
        uint8_t out[64];
        qev::ownDCT8x8InvKernel_16s8u(coef.data(), out, 8);
        // Every column of a row must agree; only the row decides the rounding.
        for (int k = 0; k < 64; ++k) ASSERT_EQ(out[k], c.rows[k / 8]) << "sample " << k;
    }
}

TEST(Dct8x8, WrappersCheckPointersAndSteps) {
    uint8_t samples[64] = {};
    int16_t coef[64] = {};
    struct Case {
        const char* name;
        bool nullSamples, nullCoefficients;
        int32_t step;
        StatusCode expected;
    };
    // A null pointer is reported ahead of a bad step. Steps of 0 and below are refused by these
    // wrappers, unlike the two-channel exports, which accept them.
    const Case cases[] = {
        {"null samples", true, false, 8, QEV_ERR_NULL_PTR},   {"null coefficients", false, true, 8, QEV_ERR_NULL_PTR},
        {"null before step", true, false, 0, QEV_ERR_NULL_PTR}, {"step 0", false, false, 0, QEV_ERR_STEP},
        {"step -8", false, false, -8, QEV_ERR_STEP},           {"step 1", false, false, 1, QEV_OK},
        {"step 8", false, false, 8, QEV_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t* s = c.nullSamples ? nullptr : samples;
        int16_t* k = c.nullCoefficients ? nullptr : coef;
        // Step 1 overlaps the rows; the 71 bytes it reaches are inside `samples`.
        EXPECT_EQ(qev::ownDCT8x8Fwd_8u16s_C1R(s, c.step, k), c.expected);
        // The inverse runs on the coefficients left by the forward call. Only the status is
        // compared, since overlapping rows have no useful picture to check.
        EXPECT_EQ(qev::ownDCT8x8Inv_16s8u_C1R(k, s, c.step), c.expected);
    }
}

// An interleaved block of 8 rows of 16 bytes in a guarded plane, rows exactly
// the requested step apart (upwards for a negative step); a step of 16 leaves
// no margin, so the rows are contiguous, other steps have margins of 2.
struct InterleavedPlane {
    GuardedPlane<uint8_t> plane;
    int32_t step;
    // The last plane argument is the padding that brings the row distance to exactly the step: 23
    // = 16 + 2 * 2 + 3. Magnitudes from 17 to 19 do not fit, because the margins alone would
    // exceed them and the padding would turn negative. The initialisers use the parameter, as
    // plane is constructed before step.
    explicit InterleavedPlane(int32_t stepBytes)
        : plane(16, stepBytes == 0 ? 1 : 8, marginFor(stepBytes),
                stepBytes == 0 ? 0 : std::abs(stepBytes) - 16 - 2 * marginFor(stepBytes)),
          step(stepBytes) {}
    // For a negative step the block begins at the bottom row of the plane, so seven steps upwards
    // end at plane row 0 and stay inside the allocation.
    uint8_t* block() { return step < 0 ? &plane.at(0, 7) : plane.origin(); }
    // Maps a row of the block to the row of the plane that holds it. With a step of -16, block row
    // 0 is plane row 7; with a step of 0, all eight are plane row 0.
    int planeRow(int r) const { return step == 0 ? 0 : (step > 0 ? r : 7 - r); }
    int rows() const { return step == 0 ? 1 : 8; }
    static int marginFor(int32_t stepBytes) { return std::abs(stepBytes) == 16 ? 0 : 2; }
};

const int32_t kSteps[] = {16, 16 + 7, 64, 0, -16, -(16 + 9)};

TEST(Dct8x8TwoChannel, ForwardEqualsPlanarKernels) {
    const uint64_t seed = 20260503;
    SCOPED_TRACE(qevtest::seedTrace(seed));
    Rng rng(seed);
    const auto blocks = sampleBlocks(rng, 400);
    // Neighbouring blocks are paired, so nearly every block is used once in each channel, and with
    // different content beside it. Swapped or mixed channels cannot cancel out.
    for (size_t i = 0; i + 1 < blocks.size(); ++i) {
        const int32_t stepArg = kSteps[i % 6];
        SCOPED_TRACE(stepArg);
        InterleavedPlane src(stepArg);
        // The noise goes in before the samples, so the bytes between rows hold values that would
        // disturb the coefficients if they were read.
        src.plane.fillRandom(rng, 0, 255);
        std::array<uint8_t, 64> u{}, v{};
        for (int r = 0; r < 8; ++r) {
            for (int n = 0; n < 8; ++n) {
                // With a step of 0 each pass overwrites the same 16 bytes, and the samples of row
                // 7 are what remains.
                src.plane.at(2 * n, src.planeRow(r)) = blocks[i][static_cast<size_t>(8 * r + n)];
                src.plane.at(2 * n + 1, src.planeRow(r)) = blocks[i + 1][static_cast<size_t>(8 * r + n)];
            }
        }
        // With a step of 0 every row reads the one row of the plane, so the model reads it too.
        for (int r = 0; r < 8; ++r) {
            for (int n = 0; n < 8; ++n) {
                u[static_cast<size_t>(8 * r + n)] = src.plane.at(2 * n, src.planeRow(r));
                v[static_cast<size_t>(8 * r + n)] = src.plane.at(2 * n + 1, src.planeRow(r));
            }
        }
        GuardedCoefficients dstU, dstV;
        ASSERT_EQ(qeviDCT8x8Fwd_8u16s_C2P2(src.block(), src.step, dstU.data(), dstV.data()), QEV_OK);
        ASSERT_EQ(dstU.values(), m::modelDctFwd(u.data(), 8)) << "block " << i;
        ASSERT_EQ(dstV.values(), m::modelDctFwd(v.data(), 8)) << "block " << i;
        ASSERT_TRUE(dstU.frontIntact() && dstV.frontIntact());
    }
}

TEST(Dct8x8TwoChannel, ForwardOfFlatChannels) {
    uint8_t src[128];
    // The even bytes are the first channel. Flat 128 gives a DC of 8 * 128 = 1024 and the other
    // channel stays zero, so an exchange of the outputs is seen at once.
    for (int k = 0; k < 128; ++k) src[k] = (k & 1) == 0 ? 128 : 0;
    Block16 u{}, v{};
    ASSERT_EQ(qeviDCT8x8Fwd_8u16s_C2P2(src, 16, u.data(), v.data()), QEV_OK);
    Block16 expectedU{};
    expectedU[0] = 1024;
    EXPECT_EQ(u, expectedU);
    EXPECT_EQ(v, Block16{});
}

TEST(Dct8x8TwoChannel, InverseOrFillEqualsPlanarKernelsForEveryFlag) {
    const uint64_t seed = 20260504;
    SCOPED_TRACE(qevtest::seedTrace(seed));
    Rng rng(seed);
    const auto blocks = coefficientBlocks(rng, 480);
    for (size_t i = 0; i + 1 < blocks.size(); ++i) {
        // The low three bits go through all eight values. Every eleventh block also sets bits 4 to
        // 30, which must change nothing; as 11 and 8 share no factor, these bits meet each low
        // value in turn.
        const int32_t flags = static_cast<int32_t>(i % 8) | (i % 11 == 0 ? 0x7FFFFFF0 : 0);
        // The step changes only after a full round of flags, so 48 consecutive blocks cover every
        // pairing of flags and step. Using i % 6 here would tie some flags to some steps.
        const int32_t stepArg = kSteps[(i / 8) % 6];
        SCOPED_TRACE(testing::Message() << "block " << i << " flags " << flags << " step " << stepArg);
        GuardedArray<int16_t> srcU(64), srcV(64);
        std::copy(blocks[i].begin(), blocks[i].end(), srcU.data());
        std::copy(blocks[i + 1].begin(), blocks[i + 1].end(), srcV.data());
        InterleavedPlane dst(stepArg);
        dst.plane.fill(0xC3);
        const auto before = dst.plane.snapshot();
        ASSERT_EQ(qeviDCT8x8InvOrSet_16s8u_P2C2(srcU.data(), srcV.data(), dst.block(), dst.step, flags), QEV_OK);
        const std::array<uint8_t, 64> u = m::modelDctInv(blocks[i].data()), v = m::modelDctInv(blocks[i + 1].data());
        // The bits are crossed against the argument order: 2 fills the first channel and 1 the
        // second. Bit 4 alone leaves both channels to the transform.
        const bool fillU = (flags & 2) != 0, fillV = (flags & 1) != 0;
        // With a step of 0 row 7 is written last and stays.
        for (int r = dst.step == 0 ? 7 : 0; r < 8; ++r) {
            for (int n = 0; n < 8; ++n) {
                // A filled channel takes one value for all 64 samples from coefficient 0, so it
                // lacks the row-dependent rounding of the transform. The two channels are decided
                // independently.
                const uint8_t eu = fillU ? m::modelDcFill(blocks[i][0]) : u[static_cast<size_t>(8 * r + n)];
                const uint8_t ev = fillV ? m::modelDcFill(blocks[i + 1][0]) : v[static_cast<size_t>(8 * r + n)];
                ASSERT_EQ(dst.plane.at(2 * n, dst.planeRow(r)), eu) << "row " << r << " column " << n;
                ASSERT_EQ(dst.plane.at(2 * n + 1, dst.planeRow(r)), ev) << "row " << r << " column " << n;
            }
        }
        // The block covers a single plane row when the step is 0, so rows() limits the area that
        // may change.
        ASSERT_TRUE(dst.plane.unchangedOutside(before, 0, 0, 16, dst.rows()));
    }
}

TEST(Dct8x8TwoChannel, FillValues) {
    struct Case {
        int16_t dcU, dcV;
        int32_t flags;
        uint8_t u[8], v[8];  // by row
    };
    // The fill value is the low byte of the DC shifted right by 3, without saturation: 2047 gives
    // 255 but 2048 gives 256, which wraps to 0. The shift rounds down for negatives, so -9 gives
    // -2, stored as 254, where dividing towards zero would give 255. The transform differs on the
    // same input: a DC of 100 fills with 12 but transforms to rows of 13 and 12.
    const Case cases[] = {
        {100, 1024, 3, {12, 12, 12, 12, 12, 12, 12, 12}, {128, 128, 128, 128, 128, 128, 128, 128}},
        {100, 0, 0, {13, 13, 13, 12, 12, 13, 13, 13}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {100, 0, 2, {12, 12, 12, 12, 12, 12, 12, 12}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {2040, 2048, 3, {255, 255, 255, 255, 255, 255, 255, 255}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {-8, 2047, 7, {255, 255, 255, 255, 255, 255, 255, 255}, {255, 255, 255, 255, 255, 255, 255, 255}},
        {-9, -32768, 3, {254, 254, 254, 254, 254, 254, 254, 254}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {1020, 1020, 4, {128, 128, 128, 127, 127, 128, 128, 128}, {128, 128, 128, 127, 127, 128, 128, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dcU << " " << c.dcV << " flags " << c.flags);
        // Filled channels read only their first coefficient: the rest is noise.
        int16_t u[64], v[64];
        for (int k = 0; k < 64; ++k) {
            // Only a filled channel gets noise. A transformed one keeps zeros after the DC,
            // because the expected rows hold for DC-only input. The larger products wrap in the
            // cast, 63 * 977 = 61551 becoming -3985, which is fine for noise.
            u[k] = (c.flags & 2) != 0 && k != 0 ? static_cast<int16_t>(k * 977) : 0;
            v[k] = (c.flags & 1) != 0 && k != 0 ? static_cast<int16_t>(-k * 463) : 0;
        }
        u[0] = c.dcU;
        v[0] = c.dcV;
        uint8_t out[128];
        ASSERT_EQ(qeviDCT8x8InvOrSet_16s8u_P2C2(u, v, out, 16, c.flags), QEV_OK);
        for (int r = 0; r < 8; ++r) {
            for (int n = 0; n < 8; ++n) {
                ASSERT_EQ(out[16 * r + 2 * n], c.u[r]) << "row " << r;
                ASSERT_EQ(out[16 * r + 2 * n + 1], c.v[r]) << "row " << r;
            }
        }
    }
}

TEST(Dct8x8TwoChannel, NullPointersWriteNothing) {
    uint8_t pic[128] = {};
    GuardedCoefficients u, v;
    EXPECT_EQ(qeviDCT8x8Fwd_8u16s_C2P2(nullptr, 16, u.data(), v.data()), QEV_ERR_NULL_PTR);
    // One missing output refuses the whole call: the valid channel must stay unwritten too, so all
    // pointers have to be checked before any work starts.
    EXPECT_EQ(qeviDCT8x8Fwd_8u16s_C2P2(pic, 16, nullptr, v.data()), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDCT8x8Fwd_8u16s_C2P2(pic, 16, u.data(), nullptr), QEV_ERR_NULL_PTR);
    EXPECT_TRUE(u.untouched() && v.untouched());

    // The picture was only an input until now; from here it is the destination, and the new
    // pattern shows any write.
    std::fill(std::begin(pic), std::end(pic), uint8_t{0x3C});
    EXPECT_EQ(qeviDCT8x8InvOrSet_16s8u_P2C2(nullptr, v.data(), pic, 16, 0), QEV_ERR_NULL_PTR);
    // The null check applies with both fill bits set as well.
    EXPECT_EQ(qeviDCT8x8InvOrSet_16s8u_P2C2(u.data(), nullptr, pic, 16, 3), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDCT8x8InvOrSet_16s8u_P2C2(u.data(), v.data(), nullptr, 16, 0), QEV_ERR_NULL_PTR);
    EXPECT_TRUE(std::all_of(std::begin(pic), std::end(pic), [](uint8_t b) { return b == 0x3C; }));
}

// Informative: the pair against a double-precision DCT on random pictures,
// reported, not judged.
TEST(Dct8x8, AccuracyAgainstDoublePrecision) {
    Rng rng(20260505);
    // The orthonormal one-dimensional basis. Multiplied for both axes it gives the scale of the
    // kernels: for a flat block each weight is 1/8, so 64 samples of v sum to 8 * v.
    auto basis = [](int k, int x) {
        return (k == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * x + 1) * k * m::dct::kPi / 16) / 2;
    };
    int peakFwd = 0, peakInv = 0;
    double squaresInv = 0;
    const int kBlocks = 2000;
    for (int b = 0; b < kBlocks; ++b) {
        std::array<uint8_t, 64> s{};
        for (uint8_t& v : s) v = static_cast<uint8_t>(rng.range(0, 255));
        Block16 ours{};
        qev::ownDCT8x8FwdKernel_8u16s(s.data(), 8, ours.data());
        Block16 exact{};
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) {
                double sum = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) sum += s[static_cast<size_t>(8 * y + x)] * basis(u, x) * basis(v, y);
                // Rounded to whole coefficients, because that is the form the kernel delivers and
                // the form the inverse below accepts.
                exact[static_cast<size_t>(8 * v + u)] = static_cast<int16_t>(std::lround(sum));
                peakFwd = std::max(peakFwd, std::abs(exact[static_cast<size_t>(8 * v + u)] - ours[static_cast<size_t>(8 * v + u)]));
            }
        uint8_t back[64];
        // The inverse gets the rounded exact coefficients, not those of the forward kernel, so the
        // errors of the two directions are measured apart.
        qev::ownDCT8x8InvKernel_16s8u(exact.data(), back, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                double sum = 0;
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u) sum += exact[static_cast<size_t>(8 * v + u)] * basis(u, x) * basis(v, y);
                // The reference starts from the same rounded coefficients and is limited to the
                // sample range, so neither coefficient rounding nor saturation counts as an error
                // of the inverse.
                const int ref = static_cast<int>(std::clamp<long>(std::lround(sum), 0, 255));
                const int e = back[8 * y + x] - ref;
                peakInv = std::max(peakInv, std::abs(e));
                squaresInv += e * e;
            }
    }
    // The mean is taken over 64 * 2000 = 128000 samples. Nothing is asserted, so a loss of
    // accuracy shows only in this line; the fixed seed keeps the figures comparable between runs.
    std::printf("forward peak error %d; inverse peak error %d, mean square error %.4f\n", peakFwd, peakInv,
                squaresInv / (64.0 * kBlocks));
}

}  // namespace
