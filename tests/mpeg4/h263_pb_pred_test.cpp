// H.263 PB-frame backward prediction: worked samples of each position, the
// refusals, and the export against the scalar model for every position code,
// widths 1 to 33 (the 8-, 4- and 1-sample paths) and several heights, with
// every source row flush against an unreadable page right after the column
// the position reads, no readable row beyond the last it reads, and signed
// steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/guarded_rows.h"
#include "support/h26x_filters_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedPlane;
using qevtest::GuardedRows;
using qevtest::Rng;
namespace m = qevtest::h26x;

// One worked prediction for a 1x1 region. The four source samples cover the most a position can
// read, and those that the case's position does not use are 0.
struct Sample {
    const char* name;
    // Position code: bit 0 asks for the horizontal half sample, bit 1 for the vertical one, so 3
    // averages all four source samples.
    int32_t acc;
    uint8_t src[4];  // s(0, 0), s(1, 0), s(0, 1), s(1, 1)
    // The destination before the call. It is an input as well: the prediction is averaged with it,
    // and out is the result.
    uint8_t dst;
    uint8_t out;
};

// The two roundings differ, and the cases tell them apart. For code 1, (10 + 11 + 1) >> 1 gives
// 11, then (10 + 11) >> 1 gives 10; rounding the second average up would give 11. For code 3, (1 +
// 2 + 2 + 2 + 2) >> 2 gives 2, then (0 + 2) >> 1 gives 1.
TEST(H263AddBackPredPB, WorkedSamples) {
    const Sample cases[] = {
        {"full sample, the average truncates", 0, {101, 0, 0, 0}, 200, 150},
        {"horizontal half rounds up, the average truncates", 1, {10, 11, 0, 0}, 10, 10},
        {"vertical half", 2, {10, 0, 13, 0}, 0, 6},
        {"both halves", 3, {1, 2, 2, 2}, 0, 1},
        {"both halves at the extremes", 3, {255, 255, 255, 255}, 255, 255},
        {"full sample 255 and 0", 0, {255, 0, 0, 0}, 0, 127},
    };
    for (const Sample& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t src[4] = {c.src[0], c.src[1], c.src[2], c.src[3]};  // rows of 2, step 2
        // The sample under test sits between two marker bytes, so a store wider than one sample is
        // noticed.
        uint8_t dst[3] = {0x77, c.dst, 0x77};
        EXPECT_EQ(qeviAddBackPredPB_H263_8u_C1R(src, 2, RoiSize{1, 1}, dst + 1, 1, c.acc), QEV_OK);
        EXPECT_EQ(dst[1], c.out);
        EXPECT_EQ(dst[0], 0x77);
        EXPECT_EQ(dst[2], 0x77);
    }
}

// The cases with several bad arguments fix the order of the checks: a null pointer is reported
// before a size of 0 and code 9, and the size before the code.
TEST(H263AddBackPredPB, RefusalsWriteNothing) {
    const uint8_t src[64] = {};
    uint8_t dst[64];
    std::fill(dst, dst + 64, uint8_t{9});
    struct Case {
        const uint8_t* src;
        // Whether the real destination is passed; false passes nullptr.
        bool dst;
        RoiSize size;
        int32_t acc;
        StatusCode status;
    };
    const Case cases[] = {
        {nullptr, true, {4, 4}, 0, QEV_ERR_NULL_PTR},
        {src, false, {4, 4}, 0, QEV_ERR_NULL_PTR},
        {nullptr, true, {0, 4}, 9, QEV_ERR_NULL_PTR},
        {src, true, {0, 4}, 0, QEV_ERR_SIZE},
        {src, true, {4, 0}, 1, QEV_ERR_SIZE},
        {src, true, {-1, 4}, 2, QEV_ERR_SIZE},
        {src, true, {4, INT32_MIN}, 3, QEV_ERR_SIZE},
        {src, true, {0, 4}, 9, QEV_ERR_SIZE},
        {src, true, {4, 4}, 4, QEV_ERR_BAD_ARG},
        {src, true, {4, 4}, -1, QEV_ERR_BAD_ARG},
        {src, true, {4, 4}, INT32_MIN, QEV_ERR_BAD_ARG},
        {src, true, {4, 4}, 12, QEV_ERR_BAD_ARG},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qeviAddBackPredPB_H263_8u_C1R(c.src, 8, c.size, c.dst ? dst : nullptr, 8, c.acc), c.status);
        // The buffer is not refilled between cases, so a single stray write fails this case and
        // the later ones.
        EXPECT_EQ(std::count(dst, dst + 64, uint8_t{9}), 64);
    }
}

// Source samples: random, 0/255, or smooth with a small ripple.
uint8_t sourceSample(int kind, Rng& rng, int x, int y) {
    if (kind == 0) return static_cast<uint8_t>(rng.range(0, 255));
    if (kind == 1) return rng.coin() ? 255 : 0;
    // The ramp wraps at 256, so large regions also contain sharp jumps: x 33, y 17 with ripple 3
    // gives 285, stored as 29.
    return static_cast<uint8_t>((x * 7 + y * 3 + rng.range(0, 3)) & 0xFF);
}

TEST(H263AddBackPredPB, MatchesTheModel) {
    const int heights[] = {1, 2, 3, 8, 16, 17};
    for (int32_t acc = 0; acc < 4; ++acc) {
        for (int width = 1; width <= 33; ++width) {
            for (const int height : heights) {
                const uint64_t seed = static_cast<uint64_t>(acc * 10000 + width * 100 + height);
                SCOPED_TRACE("code " + std::to_string(acc) + ", " + std::to_string(width) + "x" +
                             std::to_string(height) + ", " + qevtest::seedTrace(seed));
                Rng rng(seed);
                // 10000 and 100 both leave remainder 1 when divided by 3, so the kind is (acc +
                // width + height) % 3, and the chosen heights bring all three kinds to every code
                // and width.
                const int kind = static_cast<int>(seed % 3);
                // The heights include odd and even values, so each width runs in both directions.
                const bool upward = (width + height) % 2 != 0;
                // Exactly the columns and rows the position reads.
                const int cols = width + (acc & 1), rows = height + (acc >> 1);
                GuardedRows src(static_cast<size_t>(cols), rows, false);
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < cols; ++x) src.row(y)[x] = sourceSample(kind, rng, x, y);
                GuardedPlane<uint8_t> dst(width, height, 2, static_cast<int>(rng.range(0, 9)));
                dst.fillRandom(rng, 0, 255);
                const std::vector<uint8_t> before = dst.snapshot();
                // With negative steps the region starts at the bottom rows and walks upward.
                const uint8_t* s = upward ? src.row(rows - 1) : src.row(0);
                const int32_t srcStep = upward ? -src.step() : src.step();
                uint8_t* d = upward ? &dst.at(0, height - 1) : &dst.at(0, 0);
                const int32_t dstStep = upward ? -dst.stepBytes() : dst.stepBytes();
                // The expected block starts as a copy of the destination, because the average
                // reads it. It is filled in the order the call walks the rows, so its row 0 is the
                // bottom row when the steps are negative.
                std::vector<uint8_t> want(static_cast<size_t>(width * height));
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) want[static_cast<size_t>(y * width + x)] = d[static_cast<ptrdiff_t>(y) * dstStep + x];
                m::addBackPredPB(s, srcStep, width, height, want.data(), width, acc);
                ASSERT_EQ(qeviAddBackPredPB_H263_8u_C1R(s, srcStep, RoiSize{width, height}, d, dstStep, acc), QEV_OK);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        ASSERT_EQ(d[static_cast<ptrdiff_t>(y) * dstStep + x], want[static_cast<size_t>(y * width + x)]) << x << ", " << y;
                // This check uses plane coordinates, so the same rectangle holds for both
                // directions.
                ASSERT_TRUE(dst.unchangedOutside(before, 0, 0, width, height));
            }
        }
    }
}

}  // namespace
