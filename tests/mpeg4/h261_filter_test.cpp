// The H.261 loop filter: the worked cases of the filter, and the export
// against the scalar model on random blocks and 0/255 patterns, in place and
// out of place, with signed steps and guarded planes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/h26x_filters_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedPlane;
using qevtest::Rng;
namespace m = qevtest::h26x;

using Block = std::vector<std::vector<int>>;  // [y][x]

// Runs the export out of place on one block. Cells are indexed [y][x] here while at() takes (x,
// y), so the two copy loops swap the order. A bad status is reported with EXPECT, so the block is
// still returned and compared.
Block filtered(const Block& in) {
    GuardedPlane<uint8_t> src(8, 8), dst(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) src.at(x, y) = static_cast<uint8_t>(in[y][x]);
    EXPECT_EQ(qeviFilter8x8_H261_8u_C1R(src.origin(), src.stepBytes(), dst.origin(), dst.stepBytes()), QEV_OK);
    Block out(8, std::vector<int>(8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) out[y][x] = dst.at(x, y);
    return out;
}

// Each triple is {y, x, value}. It overrides the fill at that position, and when a position is
// listed twice the later triple wins.
Block blockOf(int fill, std::vector<std::array<int, 3>> samples = {}) {
    Block b(8, std::vector<int>(8, fill));
    for (const auto& [y, x, v] : samples) b[y][x] = v;
    return b;
}

TEST(H261LoopFilter, WorkedCases) {
    struct Case {
        const char* name;
        Block in, out;
    };
    Block corners = blockOf(255, {{0, 0, 3}, {0, 7, 0}, {7, 0, 100}, {7, 7, 17}});
    // With 3 in the top left corner, the sample beside it on the edge is (3 + 765 + 2) >> 2 = 192,
    // using weights 1 2 1 along the edge. The diagonal one is (3 + 3825 + 8) >> 4 = 239. The
    // corners themselves come out as they went in.
    Block cornersOut = blockOf(255, {{0, 0, 3}, {0, 7, 0}, {7, 0, 100}, {7, 7, 17},
                                     // the edge neighbours of the corners see them along the edge
                                     {0, 1, (3 + 2 * 255 + 255 + 2) >> 2}, {1, 0, (3 + 2 * 255 + 255 + 2) >> 2},
                                     {0, 6, (0 + 3 * 255 + 2) >> 2}, {1, 7, (0 + 3 * 255 + 2) >> 2},
                                     {7, 1, (100 + 3 * 255 + 2) >> 2}, {6, 0, (100 + 3 * 255 + 2) >> 2},
                                     {7, 6, (17 + 3 * 255 + 2) >> 2}, {6, 7, (17 + 3 * 255 + 2) >> 2},
                                     // and the interior diagonal neighbours with weight 1/16
                                     {1, 1, (3 + 15 * 255 + 8) >> 4}, {1, 6, (0 + 15 * 255 + 8) >> 4},
                                     {6, 1, (100 + 15 * 255 + 8) >> 4}, {6, 6, (17 + 15 * 255 + 8) >> 4}});
    // Halves round up on both paths. An interior 6 gives (24 + 8) >> 4 = 2 at its own place, (12 +
    // 8) >> 4 = 1 beside it and (6 + 8) >> 4 = 0 on the diagonal. An edge sample of 3 gives (6 +
    // 2) >> 2 = 2, and the interior sample next to it gets (6 + 8) >> 4 = 0.
    const std::vector<Case> cases = {
        {"flat 0", blockOf(0), blockOf(0)},
        {"flat 255", blockOf(255), blockOf(255)},
        {"flat 77", blockOf(77), blockOf(77)},
        {"16 at (3, 3)", blockOf(0, {{3, 3, 16}}),
         blockOf(0, {{3, 3, 4}, {2, 3, 2}, {4, 3, 2}, {3, 2, 2}, {3, 4, 2}, {2, 2, 1}, {2, 4, 1}, {4, 2, 1}, {4, 4, 1}})},
        {"4 at (0, 3)", blockOf(0, {{0, 3, 4}}), blockOf(0, {{0, 3, 2}, {0, 2, 1}, {0, 4, 1}, {1, 3, 1}})},
        {"4 at (3, 7), a right edge column", blockOf(0, {{3, 7, 4}}), blockOf(0, {{3, 7, 2}, {2, 7, 1}, {4, 7, 1}, {3, 6, 1}})},
        {"corners are copied", corners, cornersOut},
        {"an interior sum of 24 gives 2", blockOf(0, {{3, 3, 6}}),
         blockOf(0, {{3, 3, 2}, {2, 3, 1}, {4, 3, 1}, {3, 2, 1}, {3, 4, 1}, {2, 2, 0}})},
        {"an edge sum of 6 gives 2", blockOf(0, {{7, 4, 3}}), blockOf(0, {{7, 4, 2}, {7, 3, 1}, {7, 5, 1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filtered(c.in), c.out);
    }
}

TEST(H261LoopFilter, NullPointers) {
    uint8_t block[64] = {};
    EXPECT_EQ(qeviFilter8x8_H261_8u_C1R(nullptr, 8, block, 8), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviFilter8x8_H261_8u_C1R(block, 8, nullptr, 8), QEV_ERR_NULL_PTR);
}

// Samples by pattern: random, random 0/255, a 0/255 checkerboard, 0/255 rows or
// columns, one bright sample.
uint8_t patternSample(int pattern, Rng& rng, int x, int y) {
    // Only patterns 0 and 1 draw from rng, so the later random choices of a seed depend on its
    // pattern. Rows and columns differ in phase: odd rows are bright in pattern 3, even columns in
    // pattern 4.
    switch (pattern) {
        case 0: return static_cast<uint8_t>(rng.range(0, 255));
        case 1: return rng.coin() ? 255 : 0;
        case 2: return (x + y) % 2 != 0 ? 255 : 0;
        case 3: return y % 2 != 0 ? 255 : 0;
        case 4: return x % 2 != 0 ? 0 : 255;
        default: return x == 0 && y == 0 ? 255 : 0;
    }
}

TEST(H261LoopFilter, MatchesTheModel) {
    for (uint64_t seed = 1; seed <= 3000; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        // Pattern and placement both follow from the seed, so a failing seed alone reproduces its
        // case.
        const int pattern = static_cast<int>(seed % 6);
        const bool inPlace = seed % 3 == 0;
        const bool upward = rng.coin();
        GuardedPlane<uint8_t> src(8, 8, 2, static_cast<int>(rng.range(0, 9)));
        GuardedPlane<uint8_t> dst(8, 8, 2, static_cast<int>(rng.range(0, 9)));
        src.fillRandom(rng, 0, 255);
        dst.fillRandom(rng, 0, 255);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) src.at(x, y) = patternSample(pattern, rng, x, y);
        GuardedPlane<uint8_t>& out = inPlace ? src : dst;
        // The snapshot is taken after the input is in place, so it holds the surroundings exactly
        // as the export finds them.
        const std::vector<uint8_t> before = out.snapshot();
        // A negative step walks the block from its bottom row up.
        const int first = upward ? 7 : 0;
        const int32_t srcStep = upward ? -src.stepBytes() : src.stepBytes();
        const int32_t outStep = upward ? -out.stepBytes() : out.stepBytes();
        uint8_t want[64];
        // The model has to run before the export, because in place the export overwrites the very
        // samples the model reads.
        m::loopFilter8x8(&src.at(0, first), srcStep, want, 8);
        ASSERT_EQ(qeviFilter8x8_H261_8u_C1R(&src.at(0, first), srcStep, &out.at(0, first), outStep), QEV_OK);
        // want is in walking order: with a negative step its row 0 belongs to plane row 7, hence
        // the 7 - y.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(out.at(x, upward ? 7 - y : y), want[8 * y + x]) << x << ", " << y;
        ASSERT_TRUE(out.unchangedOutside(before, 0, 0, 8, 8));
    }
}

}  // namespace
