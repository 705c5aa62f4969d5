// The median-threshold deinterlacer against the model of
// support/deinterlace_model.h on seeded random frames: both fields (and other
// field codes), with and without border lines, thresholds across and beyond
// 0..255, widths around the 16-byte groups, both step signs; the source holds
// exactly the lines the call reads and the destination is compared with
// margin lines. Then the threshold edge cases, the line roles and the checks.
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

constexpr int32_t kThresholds[] = {std::numeric_limits<int32_t>::min(), -300, -1, 0, 1, 2, 30, 128, 254, 255,
                                   256, 257, 100000, std::numeric_limits<int32_t>::max()};

// The source lines a call reads: one beyond the frame on either side when a
// processed line lies at its edge.
void sourceRows(int32_t fieldNum, bool copyBorder, int64_t height, int64_t& first, int64_t& last) {
    const bool odd = fieldNum == 1;
    const int64_t start = odd ? 1 : (copyBorder ? 2 : 0), end = height - (copyBorder ? 1 : 0);
    first = 0;
    last = height - 1;
    for (int64_t line = start; line < end; line += 2) {
        first = std::min(first, line - 1);
        last = std::max(last, line + 1);
    }
}

TEST(MedianThreshold, MatchesModelOnRandomFrames) {
    const int32_t fieldNums[] = {0, 1, 2, -1, 3};
    for (uint64_t seed = 1; seed <= 600; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int64_t width = randomWidth(rng, seed);
        const int64_t height = rng.range(2, 8);
        const int32_t fieldNum = fieldNums[rng.range(0, 4)];
        const int32_t copyBorder = rng.coin() ? 0 : static_cast<int32_t>(rng.range(1, 5));
        const int32_t threshold = rng.coin() ? kThresholds[rng.range(0, std::size(kThresholds) - 1)]
                                             : static_cast<int32_t>(rng.range(0, 60));
        int64_t first = 0, last = 0;
        sourceRows(fieldNum, copyBorder != 0, height, first, last);
        TestPlane src(randomShape(rng, width, first, last));
        TestPlane dst(randomShape(rng, width, -1, height));
        fillPicture(src, rng, static_cast<int>(rng.range(0, 2)));
        dst.fillRandom(rng);
        std::vector<uint8_t> expected = dst.snapshot();
        modelMedianThreshold(src.plane(), dst.planeIn(expected), width, height, threshold, fieldNum, copyBorder != 0);
        ASSERT_EQ(qeviDeinterlaceMedianThreshold_8u_C1R(src.origin(), src.step(), dst.origin(), dst.step(),
                                                        RoiSize{static_cast<int32_t>(width),
                                                                static_cast<int32_t>(height)},
                                                        threshold, fieldNum, copyBorder),
                  QEV_OK);
        ASSERT_TRUE(dst.equals(expected)) << "width " << width << " height " << height << " fieldNum " << fieldNum
                                          << " copyBorder " << copyBorder << " threshold " << threshold;
    }
}

// One processed sample c between its neighbours, on 20 columns (one group and a tail).
TEST(MedianThreshold, ThresholdCases) {
    struct Case {
        const char* what;
        uint8_t above, c, below;
        int32_t threshold;
        uint8_t out;
    };
    const Case cases[] = {
        {"threshold 0 takes the median", 10, 11, 12, 0, 11},
        {"threshold 0, outlier", 10, 200, 12, 0, 12},
        {"difference equal to the threshold", 10, 40, 20, 20, 20},
        {"difference below the threshold", 10, 39, 20, 20, 39},
        {"threshold 255, largest difference", 0, 255, 0, 255, 0},
        {"threshold 255, difference 254", 1, 255, 0, 255, 255},
        {"threshold 256 keeps everything", 0, 255, 0, 256, 255},
        {"huge threshold keeps everything", 0, 255, 0, std::numeric_limits<int32_t>::max(), 255},
        {"negative threshold takes the median", 0, 1, 0, -5, 0},
        {"a sample between its neighbours is its own median", 0, 128, 255, 0, 128},
    };
    for (const Case& c : cases) {
        const int width = 20;
        uint8_t src[3 * width], dst[3 * width];
        std::memset(src, c.above, width);
        std::memset(src + width, c.c, width);
        std::memset(src + 2 * width, c.below, width);
        std::memset(dst, 0, sizeof dst);
        ASSERT_EQ(qeviDeinterlaceMedianThreshold_8u_C1R(src, width, dst, width, RoiSize{width, 3}, c.threshold, 1, 0),
                  QEV_OK);
        for (int x = 0; x < width; ++x) ASSERT_EQ(dst[width + x], c.out) << c.what << ", column " << x;
    }
}

// Which lines are copied ('c') and processed ('p'), on a frame whose lines
// alternate 0 and 200 (every processed sample becomes the median, its
// neighbours' value, at threshold 0).
TEST(MedianThreshold, RolesOfTheLines) {
    struct Case {
        int height;
        int32_t fieldNum, copyBorder;
        const char* roles;
    };
    const Case cases[] = {
        {2, 1, 0, "cp"}, {5, 1, 0, "cpcpc"}, {5, 0, 1, "ccpcc"}, {4, 0, 0, "pcpc"}, {4, 7, 1, "ccpc"}, {6, 1, 1, "cpcpcc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.roles));
        const int width = 5;
        TestPlane src(PlaneShape{width, -1, c.height, 0, false, false});
        TestPlane dst(PlaneShape{width, 0, c.height - 1, 0, false, false});
        for (int i = -1; i <= c.height; ++i) std::memset(src.row(i), (i & 1) ? 200 : 0, width);
        ASSERT_EQ(qeviDeinterlaceMedianThreshold_8u_C1R(src.origin(), src.step(), dst.origin(), dst.step(),
                                                        RoiSize{width, c.height}, 0, c.fieldNum, c.copyBorder),
                  QEV_OK);
        for (int y = 0; y < c.height; ++y) {
            const int own = (y & 1) ? 200 : 0;
            const int want = c.roles[y] == 'c' ? own : 200 - own;
            for (int x = 0; x < width; ++x) ASSERT_EQ(dst.row(y)[x], want) << "line " << y;
        }
    }
}

TEST(MedianThreshold, RefusedArgumentsWriteNothing) {
    uint8_t src[32] = {}, dst[32];
    std::memset(dst, 0x55, sizeof dst);
    struct Case {
        const char* what;
        const uint8_t* s;
        uint8_t* d;
        RoiSize roi;
        StatusCode status;
    };
    const Case cases[] = {
        {"null source", nullptr, dst + 8, {0, 0}, QEV_ERR_NULL_PTR},
        {"null destination", src + 8, nullptr, {0, 0}, QEV_ERR_NULL_PTR},
        {"width 0", src + 8, dst + 8, {0, 2}, QEV_ERR_SIZE},
        {"height 1", src + 8, dst + 8, {2, 1}, QEV_ERR_SIZE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qeviDeinterlaceMedianThreshold_8u_C1R(c.s, 4, c.d, 4, c.roi, 10, 0, 0), c.status) << c.what;
        EXPECT_TRUE(allBytesAre(dst, 0x55)) << c.what;
    }
}

}  // namespace
