// Edge-directed field interpolation against the model of
// support/deinterlace_model.h on seeded random fields (noise, alternating
// extremes, smooth pictures) of widths around the switch to 16-sample groups,
// both field positions, with and without the copied border line, both step
// signs; the source holds exactly the lines the call may read and ends flush
// against an unreadable page, the destination is compared with a line of
// margin. Then the per-sample rule and its ties, the line roles, the checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qevvc.h"
#include "tests/vpp/deinterlace/test_planes.h"

namespace {

using namespace qevtest::deint;
using qevtest::Rng;

// The source lines a call reads: -1 (fieldNum 0) or height (fieldNum 1) when
// no border line is copied.
void sourceRows(int fieldNum, bool copyBorder, int64_t height, int64_t& first, int64_t& last) {
    first = fieldNum == 0 && !copyBorder ? -1 : 0;
    last = fieldNum == 1 && !copyBorder ? height : height - 1;
}

TEST(EdgeDetect, MatchesModelOnRandomFields) {
    for (uint64_t seed = 1; seed <= 600; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int64_t width = randomWidth(rng, seed);
        const int64_t height = rng.range(1, 6);
        const int fieldNum = static_cast<int>(rng.range(0, 1));
        const int32_t copyBorder = rng.coin() ? 0 : static_cast<int32_t>(rng.range(1, 9));
        int64_t first = 0, last = 0;
        sourceRows(fieldNum, copyBorder != 0, height, first, last);
        TestPlane src(randomShape(rng, width, first, last));
        TestPlane dst(randomShape(rng, width, -1, height));
        fillPicture(src, rng, static_cast<int>(rng.range(0, 2)));
        dst.fillRandom(rng);
        std::vector<uint8_t> expected = dst.snapshot();
        modelEdgeDetect(src.plane(), dst.planeIn(expected), width, height, fieldNum, copyBorder != 0);
        ASSERT_EQ(qeviDeinterlaceEdgeDetect_8u_C1R(src.origin(), src.step(), dst.origin(), dst.step(),
                                                   RoiSize{static_cast<int32_t>(width), static_cast<int32_t>(height)},
                                                   fieldNum, copyBorder),
                  QEV_OK);
        ASSERT_TRUE(dst.equals(expected)) << "width " << width << " height " << height << " fieldNum " << fieldNum
                                          << " copyBorder " << copyBorder;
    }
}

// One interpolated sample between A = (a0, a1, a2) and B = (b0, b1, b2).
TEST(EdgeDetect, PairChoiceAndTies) {
    struct Case {
        const char* what;
        uint8_t a[3], b[3];
        uint8_t out;
    };
    const Case cases[] = {
        {"first diagonal differs least", {10, 50, 90}, {200, 60, 12}, 11},
        {"first diagonal ties the vertical", {10, 50, 90}, {200, 52, 12}, 51},
        {"second diagonal differs least", {200, 50, 12}, {10, 60, 90}, 11},
        {"second diagonal ties the vertical", {200, 50, 12}, {10, 52, 90}, 51},
        {"diagonals tie: the second is compared", {10, 50, 20}, {20, 90, 10}, 20},
        {"diagonals tie with the vertical", {10, 50, 20}, {20, 50, 10}, 50},
        {"vertical edge", {0, 255, 0}, {0, 255, 0}, 255},
        {"rounding up", {0, 0, 0}, {9, 1, 9}, 1},
        {"extremes", {255, 0, 255}, {0, 255, 0}, 128},
    };
    for (const Case& c : cases) {
        // Field lines 0 and 1, fieldNum 1, copyBorder set: destination line 0 lies between them.
        uint8_t src[6], dst[6] = {};
        for (int x = 0; x < 3; ++x) src[x] = c.a[x], src[3 + x] = c.b[x];
        ASSERT_EQ(qeviDeinterlaceEdgeDetect_8u_C1R(src, 3, dst, 3, RoiSize{3, 2}, 1, 1), QEV_OK);
        EXPECT_EQ(dst[1], c.out) << c.what;
        EXPECT_EQ(dst[0], c.a[0]) << c.what;
        EXPECT_EQ(dst[2], c.a[2]) << c.what;
        EXPECT_EQ(dst[3], c.b[0]);  // the copied last line
    }
}

// Which source lines each destination line comes from, on flat source lines
// (value 20 * (i + 2) for source line i): 'c' copied from the source line of
// the same index, otherwise the digit k of the source pair (k - 1, k).
TEST(EdgeDetect, RolesOfTheLines) {
    struct Case {
        int height, fieldNum, copyBorder;
        const char* roles;
    };
    const Case cases[] = {
        {1, 0, 1, "c"}, {1, 1, 1, "c"}, {4, 0, 1, "c123"}, {4, 1, 1, "123c"},
        {4, 0, 0, "0123"}, {4, 1, 0, "1234"}, {2, 1, 0, "12"}, {3, 0, 0, "012"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.roles) + " fieldNum " + std::to_string(c.fieldNum));
        const int width = 4;
        TestPlane src(PlaneShape{width, -1, c.height, 0, false, false});
        TestPlane dst(PlaneShape{width, 0, c.height - 1, 0, false, false});
        const auto value = [](int64_t i) { return static_cast<int>(20 * (i + 2)); };
        for (int64_t i = -1; i <= c.height; ++i)
            for (int x = 0; x < width; ++x) src.row(i)[x] = static_cast<uint8_t>(value(i));
        ASSERT_EQ(qeviDeinterlaceEdgeDetect_8u_C1R(src.origin(), src.step(), dst.origin(), dst.step(),
                                                   RoiSize{width, c.height}, c.fieldNum, c.copyBorder),
                  QEV_OK);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < width; ++x) {
                int want = value(y);
                if (c.roles[y] != 'c' && x > 0 && x < width - 1) {
                    const int k = c.roles[y] - '0';
                    want = (value(k - 1) + value(k) + 1) >> 1;
                }
                EXPECT_EQ(dst.row(y)[x], want) << "line " << y << " column " << x;
            }
        }
    }
}

TEST(EdgeDetect, RefusedArgumentsWriteNothing) {
    uint8_t src[16] = {}, dst[16];
    std::memset(dst, 0x33, sizeof dst);
    struct Case {
        const char* what;
        const uint8_t* s;
        uint8_t* d;
        RoiSize roi;
        int32_t fieldNum;
        StatusCode status;
    };
    const Case cases[] = {
        {"null source", nullptr, dst, {0, 0}, 2, QEV_ERR_NULL_PTR},
        {"null destination", src + 4, nullptr, {0, 0}, 2, QEV_ERR_NULL_PTR},
        {"width 0", src + 4, dst, {0, 2}, 2, QEV_ERR_SIZE},
        {"height 0", src + 4, dst, {2, 0}, 2, QEV_ERR_SIZE},
        {"fieldNum 2", src + 4, dst, {2, 2}, 2, QEV_ERR_BAD_ARG},
        {"fieldNum -1", src + 4, dst, {2, 2}, -1, QEV_ERR_BAD_ARG},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qeviDeinterlaceEdgeDetect_8u_C1R(c.s, 4, c.d, 4, c.roi, c.fieldNum, 0), c.status) << c.what;
        EXPECT_TRUE(allBytesAre(dst, 0x33)) << c.what;
    }
}

}  // namespace
