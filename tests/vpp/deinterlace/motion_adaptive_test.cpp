// The motion-adaptive deinterlacer against the model of
// support/deinterlace_model.h on seeded random planes that differ by small or
// large noise (so that the stillness test goes both ways), thresholds across
// and beyond 0..255, both kept fields, both plane roles, the copy and
// protection flags, widths around the 16-byte groups and both step signs; the
// planes hold only the frame's lines and end flush against an unreadable page,
// the destination is compared with margin lines. Then the worked samples, the
// line roles and the checks.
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

constexpr int32_t kThresholds[] = {std::numeric_limits<int32_t>::min(), -1, 0, 1, 2, 6, 30, 254, 255,
                                   256, 300, std::numeric_limits<int32_t>::max()};

TEST(MotionAdaptive, MatchesModelOnRandomPlanes) {
    const int amps[] = {0, 1, 3, 10, 255};
    for (uint64_t seed = 1; seed <= 600; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int64_t width = randomWidth(rng, seed);
        const int64_t height = rng.range(1, 8);
        const int32_t keptField = static_cast<int32_t>(rng.range(0, 1));
        const int32_t refField = static_cast<int32_t>(rng.range(-1, 2));
        const int32_t copyKept = rng.coin() ? 0 : static_cast<int32_t>(rng.range(1, 4));
        const int32_t protectStill = rng.coin() ? 0 : static_cast<int32_t>(rng.range(1, 4));
        const int32_t threshold = rng.coin() ? kThresholds[rng.range(0, std::size(kThresholds) - 1)]
                                             : static_cast<int32_t>(rng.range(0, 12));
        const PlaneShape shape = randomShape(rng, width, 0, height - 1);
        TestPlane p0(shape), p1(shape), p2(shape), p3(shape);
        TestPlane* planes[4] = {&p0, &p1, &p2, &p3};
        fillPicture(p0, rng, static_cast<int>(rng.range(0, 2)));
        const int amp = amps[rng.range(0, 4)];
        for (int k = 1; k < 4; ++k) {
            std::vector<uint8_t> v = p0.snapshot();
            for (auto& b : v) b = static_cast<uint8_t>(std::clamp<int64_t>(b + rng.range(-amp, amp), 0, 255));
            planes[k]->load(v);
        }
        TestPlane dst(randomShape(rng, width, -1, height));
        dst.fillRandom(rng);
        std::vector<uint8_t> expected = dst.snapshot();
        const Plane views[4] = {p0.plane(), p1.plane(), p2.plane(), p3.plane()};
        modelMotionAdaptive(views, dst.planeIn(expected), width, height, threshold, refField == keptField, keptField,
                            copyKept != 0, protectStill != 0);
        const uint8_t* src[4] = {p0.origin(), p1.origin(), p2.origin(), p3.origin()};
        ASSERT_EQ(qeviDeinterlaceMotionAdaptive_8u_C1(src, p0.step(), dst.origin(), dst.step(),
                                                      RoiSize{static_cast<int32_t>(width),
                                                              static_cast<int32_t>(height)},
                                                      threshold, refField, keptField, copyKept, protectStill),
                  QEV_OK);
        ASSERT_TRUE(dst.equals(expected)) << "width " << width << " height " << height << " keptField " << keptField
                                          << " refField " << refField << " threshold " << threshold;
    }
}

// One rebuilt line (height 3, keptField 0, planes 0 and 1 as A and B) of 40
// equal samples: t on A's line 1, up and down on every plane's lines 0 and 2.
// With threshold 1 the samples are still (all differences 0), with 0 moving.
TEST(MotionAdaptive, WorkedSamples) {
    struct Case {
        const char* what;
        uint8_t t, up, down;
        int32_t threshold, protectStill;
        uint8_t out;
    };
    const Case cases[] = {
        {"still, protected, both below", 100, 60, 65, 1, 1, 63},
        {"still, protected, one inside", 100, 60, 75, 1, 1, 100},
        {"still, unprotected", 100, 60, 65, 1, 0, 100},
        {"still, protected, lo at 0", 20, 0, 0, 1, 1, 20},
        {"moving, above the 235 cap", 230, 236, 236, 0, 0, 236},
        {"moving, at the cap", 229, 235, 235, 0, 0, 229},
        {"moving, t near 0: nothing below", 3, 0, 0, 0, 0, 3},
        {"moving, just above hi", 3, 10, 10, 0, 0, 10},
        {"moving, at hi", 3, 9, 9, 0, 0, 3},
        {"moving, t above the cap", 250, 240, 241, 0, 1, 241},
        {"moving, both below lo", 100, 90, 93, 0, 0, 92},
    };
    for (const Case& c : cases) {
        const int width = 40;
        uint8_t planes[4][3 * width];
        for (auto& p : planes) {
            std::memset(p, c.up, width);
            std::memset(p + width, c.t, width);
            std::memset(p + 2 * width, c.down, width);
        }
        uint8_t dst[3 * width] = {};
        const uint8_t* src[4] = {planes[0], planes[1], planes[2], planes[3]};
        ASSERT_EQ(qeviDeinterlaceMotionAdaptive_8u_C1(src, width, dst, width, RoiSize{width, 3}, c.threshold, 0, 0, 1,
                                                      c.protectStill),
                  QEV_OK);
        for (int x = 0; x < width; ++x) ASSERT_EQ(dst[width + x], c.out) << c.what << ", column " << x;
    }
}

// Which lines are kept ('k', copied from B with copyKept), copied from B
// ('c'), rebuilt ('r') or left alone ('-'). B's line y holds (y + 3)^2 and A
// holds 77, so a rebuilt (moving) line is one more than B's own line.
TEST(MotionAdaptive, RolesOfTheLines) {
    struct Case {
        int height;
        int32_t keptField, copyKept;
        const char* roles;
    };
    const Case cases[] = {
        {2, 0, 1, "kc"}, {2, 1, 1, "ck"}, {5, 0, 1, "krkrk"}, {5, 1, 0, "c-r-c"},
        {4, 0, 0, "-r-c"}, {4, 1, 1, "ckrk"}, {1, 0, 1, "k"}, {1, 1, 0, "c"},
    };
    for (bool sameField : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.roles) + (sameField ? " A = plane 0" : " A = plane 1"));
            const int width = 21;
            const PlaneShape shape{width, 0, c.height - 1, 0, false, false};
            TestPlane p0(shape), p1(shape), p2(shape), p3(shape), dst(shape);
            TestPlane& a = sameField ? p0 : p1;
            TestPlane& b = sameField ? p1 : p2;
            for (int y = 0; y < c.height; ++y) {
                std::memset(a.row(y), 77, width);
                std::memset(b.row(y), (y + 3) * (y + 3), width);
            }
            std::memset(dst.origin(), 0xEE, dst.size());
            const uint8_t* src[4] = {p0.origin(), p1.origin(), p2.origin(), p3.origin()};
            const int32_t refField = sameField ? c.keptField : 1 - c.keptField;
            ASSERT_EQ(qeviDeinterlaceMotionAdaptive_8u_C1(src, p0.step(), dst.origin(), dst.step(),
                                                          RoiSize{width, c.height}, 0, refField, c.keptField,
                                                          c.copyKept, 0),
                      QEV_OK);
            for (int y = 0; y < c.height; ++y) {
                const char role = c.roles[y];
                const int want = role == '-' ? 0xEE : (y + 3) * (y + 3) + (role == 'r' ? 1 : 0);
                for (int x = 0; x < width; ++x) ASSERT_EQ(dst.row(y)[x], want) << "line " << y;
            }
        }
    }
}

TEST(MotionAdaptive, RefusedArgumentsWriteNothing) {
    uint8_t frame[32] = {}, dst[32];
    std::memset(dst, 0x66, sizeof dst);
    const uint8_t* planes[4] = {frame, frame, frame, frame};
    const uint8_t* holed[4] = {frame, frame, frame, nullptr};
    struct Case {
        const char* what;
        const uint8_t* const* src;
        uint8_t* d;
        RoiSize roi;
        int32_t keptField;
        StatusCode status;
    };
    const Case cases[] = {
        {"null planes", nullptr, dst + 8, {0, 0}, 2, QEV_ERR_NULL_PTR},
        {"null destination", planes, nullptr, {0, 0}, 2, QEV_ERR_NULL_PTR},
        {"null plane 3", holed, dst + 8, {0, 0}, 2, QEV_ERR_NULL_PTR},
        {"width 0", planes, dst + 8, {0, 2}, 2, QEV_ERR_SIZE},
        {"height 0", planes, dst + 8, {2, 0}, 2, QEV_ERR_SIZE},
        {"kept field 2", planes, dst + 8, {2, 2}, 2, QEV_ERR_BAD_ARG},
        {"kept field -1", planes, dst + 8, {2, 2}, -1, QEV_ERR_BAD_ARG},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qeviDeinterlaceMotionAdaptive_8u_C1(c.src, 4, c.d, 4, c.roi, 10, 0, c.keptField, 1, 1), c.status)
            << c.what;
        EXPECT_TRUE(allBytesAre(dst, 0x66)) << c.what;
    }
}

}  // namespace
