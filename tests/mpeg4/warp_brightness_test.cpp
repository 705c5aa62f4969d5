// Sprite brightness change: the worked values, every factor's edge, random
// regions of every width (the vector groups and the short tail) against the
// model on guarded planes, and the refusals.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/mpeg4_warp_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedPlane;
using qevtest::Rng;
using qevtest::mpeg4warp::brightness;

TEST(Mpeg4SpriteBrightness, WorkedValues) {
    const struct {
        int32_t f;
        int p, expected;
    } cases[] = {
        {-100, 255, 0}, {-112, 200, 0}, {-101, 255, 0},  // m = 0 and below
        {100, 100, 200}, {100, 127, 254}, {100, 128, 255},
        {1, 51, 52},                                     // 512 in place of 520 would give 51
        {1648, 1, 17}, {1648, 14, 245}, {1648, 15, 255},
        {50, 0, 0}, {50, 255, 255}, {-50, 255, 128}, {-1, 255, 253}, {-1, 1, 1},
    };
    for (const auto& c : cases) {
        uint8_t v = static_cast<uint8_t>(c.p);
        ASSERT_EQ(qeviChangeSpriteBrightness_MPEG4_8u_C1IR(&v, 1, 1, 1, c.f), QEV_OK);
        EXPECT_EQ(v, c.expected) << "f " << c.f << " p " << c.p;
        // The model is held to the same worked values, because the random test below takes it as
        // its reference.
        EXPECT_EQ(brightness(c.p, c.f), c.expected) << "model, f " << c.f << " p " << c.p;
    }
}

// Widths 0 to 50 (groups of 16 and 8 and every tail), negative steps, all
// factors at the edges and at random, every sample value.
TEST(Mpeg4SpriteBrightness, RandomRegionsAgainstTheModel) {
    const int32_t factors[] = {-112, -101, -100, -99, -1, 1, 2, 49, 50, 51, 99, 100, 101, 1000, 1647, 1648};
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        // Seeds 1 to 51 run through the widths 0 to 50 once, so no width depends on chance; later
        // seeds draw one.
        const int32_t w = static_cast<int32_t>(seed <= 51 ? seed - 1 : rng.range(0, 50));
        const int32_t h = static_cast<int32_t>(rng.range(1, 6));
        // The table has 16 entries, matching seed % 16. Every third seed draws from the full
        // accepted range instead.
        const int32_t f = seed % 3 == 0 ? static_cast<int32_t>(rng.range(-112, 1648)) : factors[seed % 16];
        // The plane keeps at least one column, so that origin is a valid address when w is 0.
        GuardedPlane<uint8_t> plane(std::max(w, 1), h, 2, static_cast<int>(rng.range(0, 3)));
        plane.fillRandom(rng, 0, 255);
        const std::vector<uint8_t> before = plane.snapshot();
        const bool bottomUp = rng.coin();
        // For a bottom-up region the origin is the last row and the step is negative, so row y of
        // the call is plane row h - 1 - y.
        uint8_t* origin = bottomUp ? &plane.at(0, h - 1) : &plane.at(0, 0);
        const int32_t step = bottomUp ? -plane.stepBytes() : plane.stepBytes();
        ASSERT_EQ(qeviChangeSpriteBrightness_MPEG4_8u_C1IR(origin, step, w, h, f), QEV_OK);
        EXPECT_TRUE(plane.unchangedOutside(before, 0, 0, w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int row = bottomUp ? h - 1 - y : y;
                // The snapshot includes the border of 2 samples on each side, hence the + 2 in
                // both directions. The old value must come from it because the export works in
                // place.
                const size_t i = static_cast<size_t>(row + 2) * plane.step() + (x + 2);
                ASSERT_EQ(plane.at(x, row), brightness(before[i], f)) << "f " << f << " w " << w << " at " << x << "," << y;
            }
    }
}

TEST(Mpeg4SpriteBrightness, RefusalsAndNoWork) {
    GuardedPlane<uint8_t> plane(20, 4, 1);
    Rng rng(2);
    plane.fillRandom(rng, 0, 255);
    const std::vector<uint8_t> before = plane.snapshot();
    EXPECT_EQ(qeviChangeSpriteBrightness_MPEG4_8u_C1IR(nullptr, 20, 20, 4, 50), QEV_ERR_NULL_PTR);
    // The factor 5000 is out of range too, so the null pointer check has to come first.
    EXPECT_EQ(qeviChangeSpriteBrightness_MPEG4_8u_C1IR(nullptr, 20, 20, 4, 5000), QEV_ERR_NULL_PTR);
    // The nearest refused values on both sides of the accepted range -112 to 1648, and the
    // extremes of the type.
    for (int32_t f : {-113, 1649, INT_MIN, INT_MAX})
        EXPECT_EQ(qeviChangeSpriteBrightness_MPEG4_8u_C1IR(&plane.at(0, 0), plane.stepBytes(), 20, 4, f), QEV_ERR_RANGE);
    // f = 0 and empty regions: success, untouched (any step).
    EXPECT_EQ(qeviChangeSpriteBrightness_MPEG4_8u_C1IR(&plane.at(0, 0), plane.stepBytes(), 20, 4, 0), QEV_OK);
    EXPECT_EQ(qeviChangeSpriteBrightness_MPEG4_8u_C1IR(&plane.at(0, 0), INT_MIN, 0, 4, 100), QEV_OK);
    EXPECT_EQ(qeviChangeSpriteBrightness_MPEG4_8u_C1IR(&plane.at(0, 0), plane.stepBytes(), 20, -3, 100), QEV_OK);
    EXPECT_EQ(qeviChangeSpriteBrightness_MPEG4_8u_C1IR(&plane.at(0, 0), plane.stepBytes(), INT_MIN, 4, 100), QEV_OK);
    EXPECT_EQ(plane.snapshot(), before);
}

}  // namespace
