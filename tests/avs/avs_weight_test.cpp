// AVS weighted prediction against the formula d = clip(((s * scale + 16) >> 5)
// + offset), through the exported name: every admitted size, in place and
// apart, scale and offset over their full 16-bit meaning and beyond, guarded
// source and destination.
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <cstdint>
#include <vector>

#include "qevvc.h"
#include "support/avs_inter_model.h"
#include "support/guarded.h"
#include "support/random.h"

namespace {

using qevtest::GuardedPlane;
using qevtest::Rng;
namespace model = qevtest::avsmodel;

// Scales and offsets at and beyond the edges of the 16-bit kernels' range.
const int32_t kScales[] = {INT32_MIN, -65536, -257, -256, -255, -32, -1, 0, 1, 16, 31, 32, 33, 255, 256, 257, 512, 100000, INT32_MAX};
// The values 65541 and -65541 are 65536 + 5 and its negative: cut to 16 bits they would turn into
// 5 and -5, so a kernel that narrows the offset before clamping it gives a visibly different
// sample.
const int32_t kOffsets[] = {INT32_MIN, -65541, -32769, -32768, -1778, -300, -1, 0, 5, 300, 32767, 32768, 65541, INT32_MAX};

// Half the draws come from the listed edge values and half evenly from lo to hi. The call sites
// narrow the result to int32_t, so lo and hi must fit 32 bits.
int64_t pick(Rng& rng, const int32_t* values, size_t count, int64_t lo, int64_t hi) {
    return rng.coin() ? values[rng.range(0, static_cast<int64_t>(count) - 1)] : rng.range(lo, hi);
}

// Each width 4..28 and height 4..36 the size test admits, in place or into a
// second plane, on random and on extreme samples; exactly width x height
// samples change.
TEST(AvsWeight, MatchesFormulaForEveryAdmittedSize) {
    uint64_t seed = 51000;
    for (int w = 4; w <= 28; w += 4)
        for (int h = 4; h <= 36; h += 4)
            for (int trial = 0; trial < 6; ++trial) {
                // Each case gets its own seed, so the one in the trace is enough to replay a
                // failure without running the cases before it.
                ++seed;
                SCOPED_TRACE(qevtest::seedTrace(seed));
                Rng rng(seed);
                const int32_t scale = static_cast<int32_t>(pick(rng, kScales, std::size(kScales), -300, 300));
                // The random offsets reach far enough to cancel a large product: sample 255 at
                // scale 255 gives (65025 + 16) >> 5 = 2032, and offset -1800 brings it back to
                // 232, inside the unclipped range.
                const int32_t offset = static_cast<int32_t>(pick(rng, kOffsets, std::size(kOffsets), -2100, 2100));
                // Trials 0 and 3 run in place; trials 1 and 5 take the 0 and 255 samples and write
                // to the second plane.
                const bool inPlace = trial % 3 == 0;
                GuardedPlane<uint8_t> src(w, h, 2, static_cast<int>(rng.range(0, 9)));
                GuardedPlane<uint8_t> dst(w, h, 2, static_cast<int>(rng.range(0, 9)));
                if (trial % 4 == 1)
                    for (size_t i = 0; i < src.storageCount(); ++i) src.storage()[i] = rng.coin() ? 255 : 0;
                else
                    src.fillRandom(rng, 0, 255);
                dst.fillRandom(rng, 0, 255);
                GuardedPlane<uint8_t>& out = inPlace ? src : dst;
                // Both snapshots must precede the call: in place the source samples are
                // overwritten, and the expected values can then come only from the copy.
                const std::vector<uint8_t> input = src.snapshot(), before = out.snapshot();
                ASSERT_EQ(QEV_OK, qeviWeightPrediction_AVS_8u_C1R(src.origin(), src.stepBytes(), out.origin(),
                                                                 out.stepBytes(), scale, offset, {w, h}));
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        // The snapshot includes the margin of 2 the planes are built with, so
                        // sample (0, 0) sits at 2 * step + 2. Changing that margin means changing
                        // both additions here.
                        const uint8_t s = input[static_cast<size_t>(y + 2) * src.step() + x + 2];
                        ASSERT_EQ(model::weighted(s, scale, offset), out.at(x, y))
                            << w << "x" << h << " sample (" << x << ", " << y << ") s " << int(s) << " scale " << scale
                            << " offset " << offset << (inPlace ? " in place" : "");
                    }
                ASSERT_TRUE(out.unchangedOutside(before, 0, 0, w, h));
                // An empty rectangle excuses no sample, so the whole source plane must equal its
                // snapshot.
                if (!inPlace) ASSERT_TRUE(src.unchangedOutside(input, 0, 0, 0, 0));
            }
}

// Rows addressed bottom-up with negative steps.
TEST(AvsWeight, NegativeSteps) {
    Rng rng(52);
    GuardedPlane<uint8_t> src(28, 12, 0, 3), dst(28, 12, 0, 1);
    src.fillRandom(rng, 0, 255);
    dst.fillRandom(rng, 0, 255);
    // Both planes start at their last row, 11, and walk upwards, so row y still maps to row y and
    // the comparison below can use the same coordinates on both sides.
    ASSERT_EQ(QEV_OK, qeviWeightPrediction_AVS_8u_C1R(&src.at(0, 11), -src.stepBytes(), &dst.at(0, 11),
                                                     -dst.stepBytes(), 45, -20, {28, 12}));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 28; ++x) ASSERT_EQ(model::weighted(src.at(x, y), 45, -20), dst.at(x, y));
}

// Single values of the formula, independent of the model.
TEST(AvsWeight, KnownValues) {
    struct Case {
        uint8_t s;
        int32_t scale, offset;
        uint8_t expected;
    };
    // The shift rounds down for negative sums too: 40 at scale -32 gives -1264 >> 5 = -40, then
    // 215 with offset 255, where division towards zero would give 216. Offsets -1778 and -1777
    // against 2032 land on 254 and exactly 255. The last row needs a product wider than 32 bits,
    // which still outweighs the most negative offset.
    const Case cases[] = {
        {200, 32, 0, 200},   {200, 0, 77, 77},    {9, 0, -5, 0},       {255, 16, 0, 128},  {1, 16, 0, 1},
        {255, 1, 0, 8},      {15, 1, 0, 0},       {40, -32, 255, 215}, {10, 32, 300, 255}, {250, 32, -300, 0},
        {255, 255, -1778, 254}, {255, 255, -1777, 255}, {255, 256, -8000, 0}, {1, -257, 9, 1},
        {100, 32, 65541, 255}, {100, 32, -65541, 0}, {255, INT32_MAX, INT32_MIN, 255},
    };
    for (const Case& c : cases) {
        uint8_t block[4 * 4];
        for (uint8_t& b : block) b = c.s;
        // Source and destination are the same packed 4x4 array, so these values also go through
        // the in-place path.
        ASSERT_EQ(QEV_OK, qeviWeightPrediction_AVS_8u_C1R(block, 4, block, 4, c.scale, c.offset, {4, 4}));
        for (uint8_t b : block)
            ASSERT_EQ(c.expected, b) << "s " << int(c.s) << " scale " << c.scale << " offset " << c.offset;
    }
}

// Refused sizes and null pointers write nothing; empty sizes return 0 and
// write nothing.
TEST(AvsWeight, RefusedAndEmptySizesWriteNothing) {
    Rng rng(53);
    GuardedPlane<uint8_t> src(40, 40, 0), dst(40, 40, 0);
    src.fillRandom(rng, 0, 255);
    dst.fillRandom(rng, 0, 255);
    const std::vector<uint8_t> before = dst.snapshot();
    struct Case {
        bool nullSrc, nullDst;
        RoiSize size;
        StatusCode expected;
    };
    // A null pointer wins over a bad size, as 7x6 shows. Widths stop at 28, so 32 and 36 are
    // refused although they are multiples of 4. Height -3 is refused but -8 counts as empty, so
    // the multiple-of-4 test comes before the empty test; a negative width is refused even when it
    // is a multiple of 4.
    const Case cases[] = {
        {true, false, {8, 8}, QEV_ERR_NULL_PTR}, {false, true, {8, 8}, QEV_ERR_NULL_PTR},
        {true, false, {7, 6}, QEV_ERR_NULL_PTR}, {false, false, {7, 8}, QEV_ERR_SIZE},
        {false, false, {32, 8}, QEV_ERR_SIZE},   {false, false, {36, 8}, QEV_ERR_SIZE},
        {false, false, {-4, 8}, QEV_ERR_SIZE},   {false, false, {8, 2}, QEV_ERR_SIZE},
        {false, false, {16, 6}, QEV_ERR_SIZE},   {false, false, {16, -3}, QEV_ERR_SIZE},
        {false, false, {0, 8}, QEV_OK},          {false, false, {16, 0}, QEV_OK},
        {false, false, {16, -8}, QEV_OK},        {false, false, {0, -4}, QEV_OK},
    };
    for (const Case& c : cases) {
        const StatusCode st = qeviWeightPrediction_AVS_8u_C1R(c.nullSrc ? nullptr : src.origin(), src.stepBytes(),
                                                              c.nullDst ? nullptr : dst.origin(), dst.stepBytes(), 20,
                                                              3, c.size);
        EXPECT_EQ(c.expected, st) << c.size.width << "x" << c.size.height;
        // One snapshot serves all cases because none may write. A stray write stops the test here,
        // since it would make every later comparison fail as well.
        ASSERT_TRUE(dst.unchangedOutside(before, 0, 0, 0, 0));
    }
}

}  // namespace
