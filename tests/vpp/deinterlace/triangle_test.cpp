// The triangle-filter deinterlacer against the model of
// support/deinterlace_model.h on seeded random pictures: every strip code
// (and others), centre weights across and beyond 0..256 and negative ones,
// widths around the 16-byte groups, both step signs, the source holding only
// the lines a code reads and the destination compared with margin lines; the
// two-channel form against the one-channel form on the same bytes; a strip
// sequence against the whole picture; the line roles; the checks.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "qevvc.h"
#include "tests/vpp/deinterlace/test_planes.h"

namespace {

using namespace qevtest::deint;
using qevtest::Rng;

constexpr int32_t kCodes[] = {1, 4, 16, 0, 2, 8, -1};
constexpr int32_t kWeights[] = {0, 1, 2, 100, 128, 200, 255, 256, 257, 1000, -1, std::numeric_limits<int32_t>::min()};

bool readsAbove(int32_t code) { return code == 4 || code == 16; }

TEST(Triangle, MatchesModelOnRandomPictures) {
    for (uint64_t seed = 1; seed <= 600; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const bool c2 = rng.coin();
        const int64_t width = randomWidth(rng, seed);
        // Height 3 is the least the filter accepts. n counts bytes: width 17 gives 34 in the
        // two-channel form, while the region passed to the filter stays 17 wide.
        const int64_t height = rng.range(3, 8), n = width * (c2 ? 2 : 1);
        const int32_t code = kCodes[rng.range(0, std::size(kCodes) - 1)];
        const int32_t weight = rng.coin() ? kWeights[rng.range(0, std::size(kWeights) - 1)]
                                          : static_cast<int32_t>(rng.range(0, 300));
        TestPlane src(randomShape(rng, n, readsAbove(code) ? -2 : 0, height - 1));
        // No code writes beyond lines -1 to height - 1, so lines -2 and height are margins that
        // must come back unchanged.
        TestPlane dst(randomShape(rng, n, -2, height));
        fillPicture(src, rng, static_cast<int>(rng.range(0, 2)));
        dst.fillRandom(rng);
        std::vector<uint8_t> expected = dst.snapshot();
        modelTriangle(src.plane(), dst.planeIn(expected), n, height, weight, code);
        const RoiSize roi{static_cast<int32_t>(width), static_cast<int32_t>(height)};
        const auto filter = c2 ? qeviDeinterlaceFilterTriangle_8u_C2R : qeviDeinterlaceFilterTriangle_8u_C1R;
        ASSERT_EQ(filter(src.origin(), src.step(), dst.origin(), dst.step(), roi, weight, code), QEV_OK);
        ASSERT_TRUE(dst.equals(expected)) << (c2 ? "C2R" : "C1R") << " width " << width << " height " << height
                                          << " code " << code << " weight " << weight;
    }
}

TEST(Triangle, TwoChannelsEqualOneChannelOfTwiceTheWidth) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int32_t width = static_cast<int32_t>(rng.range(1, 40)), height = static_cast<int32_t>(rng.range(3, 6));
        // seed % 7 walks the codes, so 40 seeds use each of them at least five times; the source
        // holds lines from -2 because 4 and 16 are among them.
        const int32_t code = kCodes[seed % std::size(kCodes)], weight = static_cast<int32_t>(rng.range(0, 256));
        TestPlane src(randomShape(rng, 2 * width, -2, height - 1));
        src.fillRandom(rng);
        const PlaneShape shape = randomShape(rng, 2 * width, -2, height);
        // Both destinations need one shape and the same starting bytes, because equals compares
        // storage index by index, margins and slack included.
        TestPlane a(shape), b(shape);
        a.fillRandom(rng);
        b.load(a.snapshot());
        ASSERT_EQ(qeviDeinterlaceFilterTriangle_8u_C2R(src.origin(), src.step(), a.origin(), a.step(),
                                                       RoiSize{width, height}, weight, code),
                  QEV_OK);
        ASSERT_EQ(qeviDeinterlaceFilterTriangle_8u_C1R(src.origin(), src.step(), b.origin(), b.step(),
                                                       RoiSize{2 * width, height}, weight, code),
                  QEV_OK);
        EXPECT_TRUE(a.equals(b.snapshot()));
    }
}

// Strips coded 1, 4, ..., 4, 16, each starting where the previous ended,
// write every line once and give the whole-picture result.
TEST(Triangle, StripsMakeTheWholePicture) {
    const int32_t width = 37, heights[] = {3, 5, 4, 3, 7};
    int32_t total = 0;
    for (int32_t h : heights) total += h;
    // The picture has 22 lines and the strips start at 0, 3, 8, 12 and 15. A later strip finds its
    // lines -2 and -1 in the picture itself.
    TestPlane src(PlaneShape{width, 0, total - 1, 5, false, false});
    TestPlane whole(PlaneShape{width, 0, total - 1, 0, false, false}), strips(PlaneShape{width, 0, total - 1, 0, true, false});
    Rng rng(3);
    src.fillRandom(rng);
    ASSERT_EQ(qeviDeinterlaceFilterTriangle_8u_C1R(src.origin(), src.step(), whole.origin(), whole.step(),
                                                   RoiSize{width, total}, 90, 0),
              QEV_OK);
    int32_t y = 0;
    for (size_t i = 0; i < std::size(heights); ++i) {
        const int32_t code = i == 0 ? 1 : (i + 1 == std::size(heights) ? 16 : 4);
        ASSERT_EQ(qeviDeinterlaceFilterTriangle_8u_C1R(src.row(y), src.step(), strips.row(y), strips.step(),
                                                       RoiSize{width, heights[i]}, 90, code),
                  QEV_OK);
        y += heights[i];
    }
    // Rows are compared one at a time because the two destinations run in opposite directions in
    // memory.
    for (int32_t r = 0; r < total; ++r)
        EXPECT_EQ(std::memcmp(whole.row(r), strips.row(r), width), 0) << "line " << r;
}

// Lines -1 .. height-1 of the region: 'c' copied, 'f' filtered, '-' not
// written. Source line i holds (i + 3)^2, so that a filtered line (weight 0:
// the floor of the mean of its neighbours) is one more than its source line.
TEST(Triangle, RolesOfTheLines) {
    struct Case {
        int height;
        int32_t code;
        const char* roles;
    };
    const Case cases[] = {
        {3, 0, "-cfc"}, {3, 1, "-cf-"}, {3, 4, "fff-"}, {3, 16, "fffc"}, {5, 7, "-cfffc"}, {4, 16, "ffffc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.roles) + " code " + std::to_string(c.code));
        const int width = 19;
        TestPlane src(PlaneShape{width, -2, c.height - 1, 0, false, false});
        TestPlane dst(PlaneShape{width, -1, c.height - 1, 0, false, false});
        for (int i = -2; i < c.height; ++i) std::memset(src.row(i), (i + 3) * (i + 3), width);
        // With a positive step and firstRow -1, row -1 is the start of the storage, so this fills
        // the whole plane; with a negative step it would run past the end.
        std::memset(dst.row(-1), 0xEE, dst.size());
        ASSERT_EQ(qeviDeinterlaceFilterTriangle_8u_C1R(src.origin(), src.step(), dst.origin(), dst.step(),
                                                       RoiSize{width, c.height}, 0, c.code),
                  QEV_OK);
        for (int y = -1; y < c.height; ++y) {
            const char role = c.roles[y + 1];
            const int want = role == '-' ? 0xEE : (y + 3) * (y + 3) + (role == 'f' ? 1 : 0);
            for (int x = 0; x < width; ++x) ASSERT_EQ(dst.row(y)[x], want) << "line " << y << " column " << x;
        }
    }
}

TEST(Triangle, RefusedArgumentsWriteNothing) {
    // The calls pass pointers 16 bytes in, two rows of step 8, so lines -2 and -1 lie inside the
    // arrays for codes 4 and 16.
    uint8_t src[64] = {}, dst[64];
    std::memset(dst, 0x44, sizeof dst);
    struct Case {
        const char* what;
        const uint8_t* s;
        uint8_t* d;
        RoiSize roi;
        int32_t code;
        StatusCode status;
    };
    // The null cases carry a 0 x 0 region, so they also fix that pointers are tested before sizes.
    const Case cases[] = {
        {"null source", nullptr, dst + 16, {0, 0}, 0, QEV_ERR_NULL_PTR},
        {"null destination", src + 16, nullptr, {0, 0}, 0, QEV_ERR_NULL_PTR},
        {"height 2", src + 16, dst + 16, {4, 2}, 0, QEV_ERR_SIZE},
        {"height 2, middle strip", src + 16, dst + 16, {4, 2}, 4, QEV_ERR_SIZE},
        {"height 2, last strip", src + 16, dst + 16, {4, 2}, 16, QEV_ERR_SIZE},
        {"width 0", src + 16, dst + 16, {0, 3}, 1, QEV_ERR_SIZE},
    };
    for (const Case& c : cases)
        for (auto* filter : {qeviDeinterlaceFilterTriangle_8u_C1R, qeviDeinterlaceFilterTriangle_8u_C2R}) {
            EXPECT_EQ(filter(c.s, 8, c.d, 8, c.roi, 128, c.code), c.status) << c.what;
            EXPECT_TRUE(allBytesAre(dst, 0x44)) << c.what;
        }
}

}  // namespace
