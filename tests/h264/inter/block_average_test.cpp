// Rounding average of two 8-bit blocks, one step for all blocks or one per
// block, against (a + b + 1) >> 1 at every size from 2 x 2 to 16 x 16. Sources
// end flush against unreadable pages; destinations are checked for writes
// outside the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/h264_weight_model.h"
#include "support/random.h"

namespace {

using qevtest::Rng;
using qevtest::weight::Rows;

// Uniform noise, or only 0 and 255 (255 and 255 must stay 255).
uint8_t drawSample(bool extremes, Rng& rng) {
    return static_cast<uint8_t>(extremes ? (rng.coin() ? 255 : 0) : rng.range(0, 255));
}

// Reads the sources after the call, so it suits only calls whose destination is separate from
// them. The sum is formed in int, which keeps the ninth bit: 255 + 255 + 1 = 511 and 511 >> 1 =
// 255. A failed ASSERT returns from this helper only, so the calling loop goes on with the next
// size.
void expectAverage(Rows<uint8_t>& a, Rows<uint8_t>& b, Rows<uint8_t>& d, const std::vector<uint8_t>& before, int32_t w,
                   int32_t h) {
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            ASSERT_EQ(d.at(x, y), (a.at(x, y) + b.at(x, y) + 1) >> 1) << "at (" << x << ", " << y << ")";
    EXPECT_TRUE(d.unchangedOutside(before, w, h));
}

// Every size, both forms; the three-step form with a different step per block,
// sometimes negative (steps are not tested and walk upwards).
TEST(BlockAverage, MatchesModelAtEverySize) {
    uint64_t seed = 1;
    for (int32_t w = 2; w <= 16; ++w)
        for (int32_t h = 2; h <= 16; ++h)
            for (int iter = 0; iter < 2; ++iter) {
                // Every combination of size and iteration gets its own seed, so a failure can be
                // replayed from the seed in the trace.
                ++seed;
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + qevtest::seedTrace(seed));
                Rng rng(seed);
                const bool extremes = iter == 1;
                // From no padding up to 7 extra bytes per row. This form takes a single step, so
                // all three blocks must share it.
                const int32_t step = w + static_cast<int32_t>(rng.range(0, 7));
                {
                    Rows<uint8_t> a(w, h, step), b(w, h, step), d(w, h, step);
                    a.fill([&] { return drawSample(extremes, rng); });
                    b.fill([&] { return drawSample(extremes, rng); });
                    // The destination gets noise before the snapshot is taken, so that writes
                    // outside the block can be detected afterwards.
                    d.fill([&] { return rng.range(0, 255); });
                    const auto before = d.snapshot();
                    ASSERT_EQ(qeviInterpolateBlock_H264_8u_P2P1R(a.origin(), b.origin(), d.origin(), w, h, step),
                              QEV_OK);
                    expectAverage(a, b, d, before, w, h);
                }
                // Each block draws its own step and direction, so mixing up two of the step
                // arguments would read or write the wrong rows.
                Rows<uint8_t> a(w, h, w + static_cast<int32_t>(rng.range(0, 7)), rng.range(0, 3) == 0);
                Rows<uint8_t> b(w, h, w + static_cast<int32_t>(rng.range(0, 7)), rng.range(0, 3) == 0);
                Rows<uint8_t> d(w, h, w + static_cast<int32_t>(rng.range(0, 7)), rng.range(0, 3) == 0);
                a.fill([&] { return drawSample(extremes, rng); });
                b.fill([&] { return drawSample(extremes, rng); });
                d.fill([&] { return rng.range(0, 255); });
                const auto before = d.snapshot();
                ASSERT_EQ(qeviInterpolateBlock_H264_8u_P3P1R(a.origin(), b.origin(), d.origin(), w, h, a.step(),
                                                             b.step(), d.step()),
                          QEV_OK);
                expectAverage(a, b, d, before, w, h);
            }
}

TEST(BlockAverage, KnownValuesAndInPlace) {
    struct Pair {
        uint8_t a, b, expect;
    };
    // An odd sum rounds up: 0 and 1 give 2 >> 1 = 1, and 10 and 13 give 24 >> 1 = 12. The pair 255
    // and 254 reaches 510 before the shift, which needs more than 8 bits.
    const Pair pairs[] = {{255, 254, 255}, {255, 255, 255}, {0, 1, 1}, {10, 13, 12}, {0, 0, 0}};
    for (const Pair& p : pairs) {
        uint8_t a[16 * 16], b[16 * 16], d[16 * 16];
        std::fill(a, a + 256, p.a);
        std::fill(b, b + 256, p.b);
        ASSERT_EQ(qeviInterpolateBlock_H264_8u_P3P1R(a, b, d, 16, 16, 16, 16, 16), QEV_OK);
        for (uint8_t v : d) ASSERT_EQ(v, p.expect);
        // Has to come after the three-step call, because it overwrites a, which that call reads as
        // a source.
        ASSERT_EQ(qeviInterpolateBlock_H264_8u_P2P1R(a, b, a, 16, 16, 16), QEV_OK);  // in place over the first source
        for (uint8_t v : a) ASSERT_EQ(v, p.expect);
    }
}

TEST(BlockAverage, RefusesNullPointersThenSizes) {
    // 32 rows of 32 bytes hold even the refused 17-sample sizes, so a call that wrongly ran with
    // one of those would write inside d and be caught by the check for 7.
    std::vector<uint8_t> a(32 * 32, 1), b(32 * 32, 2), d(32 * 32, 7);
    struct Case {
        const char* what;
        const uint8_t *s1, *s2;
        uint8_t* dst;
        int32_t w, h;
        StatusCode expect;
    };
    // The accepted range is 2 to 16 in both directions, and the cases step just outside it or go
    // negative. The null destination comes with a bad size to show that pointers are tested first.
    // The minimum is written as a subtraction because 2147483648 does not fit in a 32-bit int.
    const Case cases[] = {
        {"null src1", nullptr, b.data(), d.data(), 4, 4, QEV_ERR_NULL_PTR},
        {"null src2", a.data(), nullptr, d.data(), 4, 4, QEV_ERR_NULL_PTR},
        {"null dst, bad size", a.data(), b.data(), nullptr, 1, 0, QEV_ERR_NULL_PTR},
        {"width 1", a.data(), b.data(), d.data(), 1, 4, QEV_ERR_SIZE},
        {"width 17", a.data(), b.data(), d.data(), 17, 4, QEV_ERR_SIZE},
        {"negative width", a.data(), b.data(), d.data(), -4, 4, QEV_ERR_SIZE},
        {"height 0", a.data(), b.data(), d.data(), 4, 0, QEV_ERR_SIZE},
        {"height 17", a.data(), b.data(), d.data(), 4, 17, QEV_ERR_SIZE},
        {"height minimum", a.data(), b.data(), d.data(), 16, -2147483647 - 1, QEV_ERR_SIZE},
    };
    for (const Case& c : cases) {
        // The steps are valid for every case, so the pointer or size is the only reason to refuse.
        // Both forms must return the same code, and d is checked once after the two calls.
        EXPECT_EQ(qeviInterpolateBlock_H264_8u_P2P1R(c.s1, c.s2, c.dst, c.w, c.h, 32), c.expect) << c.what;
        EXPECT_EQ(qeviInterpolateBlock_H264_8u_P3P1R(c.s1, c.s2, c.dst, c.w, c.h, 32, 32, 32), c.expect) << c.what;
        for (uint8_t v : d) ASSERT_EQ(v, 7) << c.what;
    }
}

}  // namespace
