// Luma intra predictors: the stand-alone 4x4 and 16x16 exports (IntraAvailableFlags)
// and the 8x8 reference filter and prediction kernels, against the scalar model
// of clause 8.3 on every mode and availability combination, with random and
// extreme neighbours, positive and negative row steps, and the plane flush
// against an unreadable page.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "h264/recon/intra_pred_luma.h"
#include "qevvc.h"
#include "support/guarded.h"
#include "support/h264_intra_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedPlane;
using qevtest::Rng;
namespace model = qevtest::intra;

constexpr int kFlagBits[4] = {model::kTop, model::kLeft, model::kCorner, model::kTopRight};

int flagsFromIndex(int i) {
    int f = 0;
    for (int b = 0; b < 4; ++b)
        if (i & (1 << b)) f |= kFlagBits[b];
    return f;
}

// Sample patterns, as a function of the block-relative position of a sample.
// StepUp and StepDown jump between 0 and 255 halfway along the row above and
// the left column, which gives the plane its steepest gradients of each sign.
enum class Pattern { Random, Zero, Max, Alternate, TopMaxLeftMin, TopMinLeftMax, StepUp, StepDown };
constexpr Pattern kPatterns[] = {Pattern::Random,        Pattern::Zero,          Pattern::Max,
                                 Pattern::Alternate,     Pattern::TopMaxLeftMin, Pattern::TopMinLeftMax,
                                 Pattern::StepUp,        Pattern::StepDown};

// An n x n block with its neighbours (x = -1 .. 2n-1, y = -1 .. n-1) in a plane
// that ends at an unreadable page. flipped: the picture is stored bottom-up and
// addressed with a negative step, so that the row above is the last row.
class BlockPlane {
public:
    BlockPlane(int n, bool flipped) : n_(n), flipped_(flipped), plane_(2 * n + 1, n + 1) {}

    uint8_t* block() { return flipped_ ? &plane_.at(1, n_ - 1) : &plane_.at(1, 1); }
    int32_t step() const { return flipped_ ? -plane_.step() : plane_.step(); }
    // Block-relative sample (x, y).
    uint8_t& sample(int x, int y) { return block()[static_cast<ptrdiff_t>(y) * step() + x]; }

    void fill(Pattern pattern, Rng& rng) {
        for (int y = -1; y < n_; ++y)
            for (int x = -1; x < 2 * n_; ++x) sample(x, y) = value(pattern, x, y, rng);
    }
    std::vector<uint8_t> snapshot() const { return plane_.snapshot(); }
    ::testing::AssertionResult onlyBlockChanged(const std::vector<uint8_t>& before) const {
        return plane_.unchangedOutside(before, 1, flipped_ ? 0 : 1, n_, n_);
    }
    ::testing::AssertionResult unchanged(const std::vector<uint8_t>& before) const {
        return plane_.unchangedOutside(before, 0, 0, 0, 0);
    }

private:
    static uint8_t value(Pattern pattern, int x, int y, Rng& rng) {
        switch (pattern) {
            case Pattern::Random: return static_cast<uint8_t>(rng.range(0, 255));
            case Pattern::Zero: return 0;
            case Pattern::Max: return 255;
            case Pattern::Alternate: return ((x + y) & 1) ? 255 : 0;
            case Pattern::TopMaxLeftMin: return y < 0 ? 255 : 0;
            case Pattern::TopMinLeftMax: return y < 0 ? 0 : 255;
            case Pattern::StepUp: return (y < 0 ? x : y) >= 8 ? 255 : 0;
            case Pattern::StepDown: return (y < 0 ? x : y) >= 8 ? 0 : 255;
        }
        return 0;
    }

    int n_;
    bool flipped_;
    GuardedPlane<uint8_t> plane_;
};

::testing::AssertionResult blockEquals(BlockPlane& bp, int n, const uint8_t* expected) {
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (bp.sample(x, y) != expected[n * y + x])
                return ::testing::AssertionFailure() << "sample (" << x << ", " << y << ") is " << int(bp.sample(x, y))
                                                     << ", expected " << int(expected[n * y + x]);
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------- 4x4 export

TEST(PredictIntra4x4, MatchesModelForEveryModeAndAvailability) {
    for (bool flipped : {false, true}) {
        BlockPlane bp(4, flipped);
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            Rng rng(seed);
            for (Pattern pattern : kPatterns) {
                for (int mode = 0; mode <= 8; ++mode) {
                    for (int i = 0; i < 16; ++i) {
                        SCOPED_TRACE(testing::Message() << qevtest::seedTrace(seed) << " mode " << mode << " flags "
                                                        << flagsFromIndex(i) << " flipped " << flipped);
                        bp.fill(pattern, rng);
                        const int flags = flagsFromIndex(i);
                        uint8_t expected[16];
                        const bool filled = model::predict4x4(bp.block(), bp.step(), mode, flags, expected);
                        // Bits other than 1, 2, 32 and 64 have no effect.
                        const int noise = static_cast<int>(rng.next()) & ~99;
                        const auto before = bp.snapshot();
                        const StatusCode st = qeviPredictIntra_4x4_H264_8u_C1IR(bp.block(), bp.step(), mode, flags | noise);
                        EXPECT_EQ(st, filled ? 11 : 0);
                        EXPECT_TRUE(blockEquals(bp, 4, expected));
                        EXPECT_TRUE(bp.onlyBlockChanged(before));
                    }
                }
            }
        }
    }
}

// The fill rules, independently of the model: a prediction with a neighbour
// missing equals the prediction with every neighbour present after the missing
// samples were replaced by their stand-ins.
struct FillCase {
    const char* what;
    int mode;
    int flags;        // with the neighbour missing
    int warned;       // expected status
    bool top128, left128, corner128, topRightRepeat, topRight128;
};

TEST(PredictIntra4x4, MissingNeighboursBehaveAsTheirStandIns) {
    const FillCase cases[] = {
        {"diagonal down-left, above-right missing repeats p[3,-1]", 3, 1 | 2 | 32, 0, false, false, false, true, false},
        {"vertical-left, above-right missing repeats p[3,-1]", 7, 1, 0, false, false, false, true, false},
        {"diagonal down-left, above missing: 128 above, real above-right", 3, 64, 11, true, false, false, false, false},
        {"diagonal down-left, above and above-right missing", 3, 2, 11, true, false, false, false, true},
        {"diagonal down-right, corner missing", 4, 1 | 2 | 64, 11, false, false, true, false, false},
        {"vertical-right, left missing", 5, 1 | 32 | 64, 11, false, true, false, false, false},
        {"horizontal-down, above missing", 6, 2 | 32, 11, true, false, false, false, false},
        {"horizontal-up, left missing", 8, 1 | 32 | 64, 11, false, true, false, false, false},
        {"vertical, above missing", 0, 2 | 32 | 64, 11, true, false, false, false, false},
        {"horizontal, left missing", 1, 1 | 32 | 64, 11, false, true, false, false, false},
        {"DC, nothing available: 128 and no warning", 2, 0, 0, true, true, true, false, true},
    };
    Rng rng(77);
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.what);
        BlockPlane bp(4, false);
        bp.fill(Pattern::Random, rng);
        const StatusCode st = qeviPredictIntra_4x4_H264_8u_C1IR(bp.block(), bp.step(), c.mode, c.flags);
        EXPECT_EQ(st, c.warned);
        uint8_t got[16];
        for (int i = 0; i < 16; ++i) got[i] = bp.sample(i % 4, i / 4);

        for (int x = 0; x < 4; ++x)
            if (c.top128) bp.sample(x, -1) = 128;
        for (int x = 4; x < 8; ++x) {
            if (c.topRight128) bp.sample(x, -1) = 128;
            if (c.topRightRepeat) bp.sample(x, -1) = bp.sample(3, -1);
        }
        for (int y = 0; y < 4; ++y)
            if (c.left128) bp.sample(-1, y) = 128;
        if (c.corner128) bp.sample(-1, -1) = 128;
        const int all = c.mode == 2 && c.flags == 0 ? 0 : 1 | 2 | 32 | 64;
        EXPECT_EQ(qeviPredictIntra_4x4_H264_8u_C1IR(bp.block(), bp.step(), c.mode, all), 0);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(bp.sample(i % 4, i / 4), got[i]) << "sample " << i;
    }
}

TEST(PredictIntra4x4, RefusesBadArgumentsBeforeWriting) {
    BlockPlane bp(4, false);
    Rng rng(3);
    bp.fill(Pattern::Random, rng);
    const auto before = bp.snapshot();
    EXPECT_EQ(qeviPredictIntra_4x4_H264_8u_C1IR(nullptr, bp.step(), 0, 99), -8);
    EXPECT_EQ(qeviPredictIntra_4x4_H264_8u_C1IR(nullptr, bp.step(), 9, 99), -8);
    for (int mode : {9, 11, 12, -1, INT_MIN, INT_MAX})
        EXPECT_EQ(qeviPredictIntra_4x4_H264_8u_C1IR(bp.block(), bp.step(), mode, 99), -11) << mode;
    EXPECT_TRUE(bp.unchanged(before));
}

// ---------------------------------------------------------------- 16x16 export

int expected16x16Status(int mode, int flags) {
    const bool top = flags & model::kTop, left = flags & model::kLeft, corner = flags & model::kCorner;
    if ((mode == 0 && !top) || (mode == 1 && !left) || (mode == 3 && !(top && left && corner))) return -117;
    if (mode < 0 || mode > 3) return -11;
    return 0;
}

TEST(PredictIntra16x16, MatchesModelForEveryModeAndAvailability) {
    for (bool flipped : {false, true}) {
        BlockPlane bp(16, flipped);
        for (uint64_t seed = 1; seed <= 3; ++seed) {
            Rng rng(seed);
            for (Pattern pattern : kPatterns) {
                for (int mode = 0; mode <= 4; ++mode) {
                    for (int i = 0; i < 16; ++i) {
                        const int flags = flagsFromIndex(i) | (static_cast<int>(rng.next()) & ~99);
                        SCOPED_TRACE(testing::Message() << qevtest::seedTrace(seed) << " mode " << mode << " flags "
                                                        << flags << " flipped " << flipped);
                        bp.fill(pattern, rng);
                        const auto before = bp.snapshot();
                        uint8_t expected[256];
                        const int status = expected16x16Status(mode, flags);
                        if (status == 0)
                            model::predict16x16(bp.block(), bp.step(), mode, flags & model::kTop,
                                                flags & model::kLeft, expected);
                        EXPECT_EQ(qeviPredictIntra_16x16_H264_8u_C1IR(bp.block(), bp.step(), mode, flags), status);
                        if (status != 0) {
                            EXPECT_TRUE(bp.unchanged(before));
                            continue;
                        }
                        EXPECT_TRUE(blockEquals(bp, 16, expected));
                        EXPECT_TRUE(bp.onlyBlockChanged(before));
                    }
                }
            }
        }
    }
}

TEST(PredictIntra16x16, RefusesBadArgumentsInOrder) {
    BlockPlane bp(16, false);
    Rng rng(5);
    bp.fill(Pattern::Random, rng);
    const auto before = bp.snapshot();
    struct Case {
        uint8_t* p;
        int mode, flags;
        StatusCode status;
    } cases[] = {
        {nullptr, 0, 0, -8},            // the pointer first, before the neighbour check
        {nullptr, 7, 99, -8},
        {bp.block(), 0, 2 | 32, -117},  // vertical without the row above
        {bp.block(), 1, 1 | 32, -117},  // horizontal without the left column
        {bp.block(), 3, 1 | 2, -117},   // plane without the corner
        {bp.block(), 3, 32, -117},
        {bp.block(), 4, 0, -11},        // a bad mode whatever the availability
        {bp.block(), 4, 99, -11},
        {bp.block(), -1, 99, -11},
        {bp.block(), INT_MIN, 0, -11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qeviPredictIntra_16x16_H264_8u_C1IR(c.p, bp.step(), c.mode, c.flags), c.status)
            << "mode " << c.mode << " flags " << c.flags;
    EXPECT_TRUE(bp.unchanged(before));
}

// Rows 16 bytes apart: the left sample of each row is the last sample of the
// row before, so every neighbour has to be read before the first row is
// written. The model reads the neighbours before the call.
TEST(PredictIntra16x16, RowsSixteenBytesApartReadEveryNeighbourFirst) {
    for (int32_t step : {16, -16}) {
        for (int mode = 0; mode <= 3; ++mode) {
            SCOPED_TRACE(testing::Message() << "step " << step << " mode " << mode);
            Rng rng(static_cast<uint64_t>(40 + mode));
            std::vector<uint8_t> buf(16 * 20 + 64);
            for (uint8_t& v : buf) v = static_cast<uint8_t>(rng.range(0, 255));
            // The row above lies 16 bytes before the block (after it for step -16).
            uint8_t* block = buf.data() + 32 + (step > 0 ? 16 : 16 * 16);
            uint8_t expected[256];
            model::predict16x16(block, step, mode, true, true, expected);
            const std::vector<uint8_t> before = buf;
            ASSERT_EQ(qeviPredictIntra_16x16_H264_8u_C1IR(block, step, mode, 99), 0);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    ASSERT_EQ(block[static_cast<ptrdiff_t>(y) * step + x], expected[16 * y + x]) << x << ", " << y;
            // Nothing outside the 256 bytes of the block changed.
            const ptrdiff_t first = (block - buf.data()) + (step > 0 ? 0 : 15 * step);
            for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(buf.size()); ++i)
                if (i < first || i >= first + 256) ASSERT_EQ(buf[i], before[i]) << "byte " << i;
        }
    }
}

// A plane prediction on a known linear ramp: p[x, -1] = 8x + 8, p[-1, y] = 4y + 4,
// corner 0, so that the expected samples follow from the formula by hand.
TEST(PredictIntra16x16, PlaneOnARampAndDcFromOneSide) {
    BlockPlane bp(16, false);
    for (int x = -1; x < 16; ++x) bp.sample(x, -1) = static_cast<uint8_t>(8 * x + 8);
    for (int y = 0; y < 16; ++y) bp.sample(-1, y) = static_cast<uint8_t>(4 * y + 4);
    // H = sum (i+1) * (8 (8+i) + 8 - 8 (6-i) - 8) = sum (i+1) * 16 (i+1) = 16 * 204 = 3264,
    // b = (5 * 3264 + 32) >> 6 = 255; V = 8 * 204 = 1632, c = (5 * 1632 + 32) >> 6 = 128;
    // a = 16 * (64 + 128) = 3072.
    ASSERT_EQ(qeviPredictIntra_16x16_H264_8u_C1IR(bp.block(), bp.step(), 3, 1 | 2 | 32), 0);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            int v = (3072 + 255 * (x - 7) + 128 * (y - 7) + 16) >> 5;
            v = v < 0 ? 0 : v > 255 ? 255 : v;
            ASSERT_EQ(bp.sample(x, y), v) << x << ", " << y;
        }
    }
    // DC with only the left column: (sum of 4y + 4 + 8) >> 4 = (544 + 8) >> 4 = 34.
    ASSERT_EQ(qeviPredictIntra_16x16_H264_8u_C1IR(bp.block(), bp.step(), 2, 2), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(bp.sample(x, y), 34);
    ASSERT_EQ(qeviPredictIntra_16x16_H264_8u_C1IR(bp.block(), bp.step(), 2, 0), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(bp.sample(x, y), 128);
}

// ---------------------------------------------------------------- 8x8 kernels

TEST(PredictIntra8x8, ReferenceFilterAndEveryModeMatchModel) {
    for (bool flipped : {false, true}) {
        BlockPlane bp(8, flipped);
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            Rng rng(seed);
            for (Pattern pattern : kPatterns) {
                for (int i = 0; i < 16; ++i) {
                    const int flags = flagsFromIndex(i);
                    bp.fill(pattern, rng);
                    SCOPED_TRACE(testing::Message() << qevtest::seedTrace(seed) << " flags " << flags << " flipped "
                                                    << flipped);
                    const model::Ref8x8 ref = model::referenceSamples8x8(bp.block(), bp.step(), flags);
                    qev::Intra8x8RefSamples got;
                    std::memset(&got, 0xA5, sizeof got);
                    qev::ownGetIntra8x8RefSamples_H264_8u(&got, bp.block(), bp.step(), flags);
                    EXPECT_EQ(got.samples[0], ref.corner);
                    for (int x = 0; x < 16; ++x) EXPECT_EQ(got.samples[1 + x], ref.top[x]) << "top " << x;
                    for (int y = 0; y < 8; ++y) EXPECT_EQ(got.samples[17 + y], ref.left[y]) << "left " << y;

                    for (int mode = 0; mode <= 8; ++mode) {
                        uint8_t expected[64];
                        model::predict8x8(ref, mode, flags, expected);
                        const auto before = bp.snapshot();
                        qev::ownPredictIntra8x8_H264_8u(&got, bp.block(), bp.step(), mode, flags);
                        EXPECT_TRUE(blockEquals(bp, 8, expected)) << "mode " << mode;
                        EXPECT_TRUE(bp.onlyBlockChanged(before));
                    }
                    uint8_t expected[64];
                    model::predict8x8(ref, 3, flags, expected);
                    qev::ownPredictIntra8x8DiagDownLeft_H264_8u(&got, bp.block(), bp.step());
                    EXPECT_TRUE(blockEquals(bp, 8, expected));
                }
            }
        }
    }
}

// Hand-computed filter values at the boundaries of each available run.
TEST(PredictIntra8x8, ReferenceFilterBoundaries) {
    BlockPlane bp(8, false);
    for (int x = -1; x < 16; ++x) bp.sample(x, -1) = static_cast<uint8_t>(16 + 8 * x);  // corner 8, t0 16 .. t15 136
    for (int y = 0; y < 8; ++y) bp.sample(-1, y) = static_cast<uint8_t>(200 - 4 * y);   // l0 200 .. l7 172
    qev::Intra8x8RefSamples r;
    qev::ownGetIntra8x8RefSamples_H264_8u(&r, bp.block(), bp.step(), 1 | 2 | 32 | 64);
    EXPECT_EQ(r.samples[0], (200 + 2 * 8 + 16 + 2) >> 2);  // corner between l0 and t0
    EXPECT_EQ(r.samples[1], (8 + 2 * 16 + 24 + 2) >> 2);   // t0 with the corner
    EXPECT_EQ(r.samples[16], (128 + 3 * 136 + 2) >> 2);    // t15 repeats itself
    EXPECT_EQ(r.samples[17], (8 + 2 * 200 + 196 + 2) >> 2);
    EXPECT_EQ(r.samples[24], (176 + 3 * 172 + 2) >> 2);
    // Corner missing: t0 and l0 use 3t + t form, the corner stays 128.
    qev::ownGetIntra8x8RefSamples_H264_8u(&r, bp.block(), bp.step(), 1 | 2 | 64);
    EXPECT_EQ(r.samples[0], 128);
    EXPECT_EQ(r.samples[1], (3 * 16 + 24 + 2) >> 2);
    EXPECT_EQ(r.samples[17], (3 * 200 + 196 + 2) >> 2);
    // Above-right missing: t8..t15 repeat t7 = 72 before filtering.
    qev::ownGetIntra8x8RefSamples_H264_8u(&r, bp.block(), bp.step(), 1 | 2 | 32);
    EXPECT_EQ(r.samples[8], (64 + 2 * 72 + 72 + 2) >> 2);
    for (int x = 9; x <= 16; ++x) EXPECT_EQ(r.samples[x], 72);
    // Row above missing, above-right present: 128 then the real samples, unfiltered.
    qev::ownGetIntra8x8RefSamples_H264_8u(&r, bp.block(), bp.step(), 2 | 32 | 64);
    for (int x = 1; x <= 8; ++x) EXPECT_EQ(r.samples[x], 128);
    for (int x = 9; x <= 16; ++x) EXPECT_EQ(r.samples[x], 16 + 8 * (x - 1));
    EXPECT_EQ(r.samples[0], (3 * 8 + 200 + 2) >> 2);  // corner with the left column only
}

}  // namespace
