// The smoothing denoiser through the exported name, against the scalar model
// written from the definitions of the box means, the edge map and the blend.
// Every source row touches an unreadable page at the image's left or right
// edge (and the rows above and below the image are unreadable), the work
// buffer is exactly 2 (h + 3)(w + 3) bytes flush against an unreadable page,
// and nothing of the destination outside the region may change.
#include "vpp/denoise/smooth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/guarded_rows.h"
#include "support/random.h"
#include "support/smooth_denoise_model.h"

namespace {

using qevtest::GuardedBytes;
using qevtest::GuardedPlane;
using qevtest::GuardedRows;
using qevtest::Rng;
namespace sm = qevtest::smoothmodel;

const int32_t kThresholds[] = {-7, 0, 1, 8, 255, 256, INT32_MAX};

enum class Kind { Random, Blocky };

// A W x H source whose rows are guarded on one side.
struct SourceImage {
    SourceImage(int w, int h, Kind kind, bool flushFront, Rng& rng)
        : w(w), h(h), rows(static_cast<size_t>(w), h, flushFront) {
        // Blocky: 4x4 blocks of one level with a little noise, so that edges
        // lie on block boundaries and flat areas are smoothed.
        std::vector<int> levels(static_cast<size_t>((w / 4 + 1) * (h / 4 + 1)));
        for (int& l : levels) l = static_cast<int>(rng.range(0, 255));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int v = static_cast<int>(rng.range(0, 255));
                if (kind == Kind::Blocky)
                    v = std::clamp(
                        levels[static_cast<size_t>((y / 4) * (w / 4 + 1) + x / 4)] + static_cast<int>(rng.range(-3, 3)),
                        0, 255);
                rows.row(y)[x] = static_cast<uint8_t>(v);
            }
    }
    sm::Image image() const { return {rows.row(0), rows.step(), w, h}; }
    int w, h;
    GuardedRows rows;
};

struct Placement {
    int x, w;
};

// Regions 0, 1, 2 and 3 samples from each image edge (as far as the image
// allows), and random ones 1 to 20 wide.
std::vector<Placement> placements(int size, int minLength, Rng& rng) {
    std::vector<Placement> v;
    for (int before = 0; before <= 3; ++before)
        for (int after = 0; after <= 3; ++after) {
            const int length = size - before - after;
            if (length >= minLength) v.push_back({before, length});
        }
    for (int i = 0; i < 4 && size >= minLength; ++i) {
        const int length = static_cast<int>(rng.range(minLength, std::min(size, 20)));
        v.push_back({static_cast<int>(rng.range(0, size - length)), length});
    }
    return v;
}

TEST(SmoothDenoise, MatchesModel) {
    const int widths[] = {1, 2, 3, 4, 5, 9, 23, 40};
    const int heights[] = {3, 4, 6, 11, 24};
    uint64_t seed = 0;
    for (Kind kind : {Kind::Random, Kind::Blocky})
        for (int W : widths)
            for (int H : heights) {
                ++seed;
                SCOPED_TRACE(qevtest::seedTrace(seed));
                Rng rng(seed);
                SourceImage src(W, H, kind, (seed & 1) != 0, rng);
                GuardedPlane<uint8_t> dst(W, H, 2, static_cast<int>(rng.range(0, 3)));
                dst.fillRandom(rng, 0, 255);
                const std::vector<uint8_t> before = dst.snapshot();
                const std::vector<Placement> xs = placements(W, 1, rng), ys = placements(H, 3, rng);
                for (size_t t = 0; t < std::size(kThresholds); ++t) {
                    const int32_t threshold = kThresholds[t];
                    const std::vector<uint8_t> expected = sm::denoise(src.image(), threshold);
                    for (size_t ix = 0; ix < xs.size(); ++ix)
                        for (size_t iy = 0; iy < ys.size(); ++iy) {
                            if ((ix + iy + t) % 3 != 0) continue;
                            const RoiRect roi{xs[ix].x, ys[iy].x, xs[ix].w, ys[iy].w};
                            SCOPED_TRACE(testing::Message()
                                         << "image " << W << "x" << H << " region " << roi.x << "," << roi.y << " "
                                         << roi.width << "x" << roi.height << " threshold " << threshold);
                            std::memcpy(dst.storage(), before.data(), before.size());
                            GuardedBytes work(2 * static_cast<size_t>(roi.height + 3) * (roi.width + 3),
                                              ((ix + iy) & 1) != 0);
                            ASSERT_EQ(QEV_OK, qeviFilterDenoiseSmooth_8u_C1R(
                                                  src.rows.row(0), src.rows.step(), dst.origin(), dst.stepBytes(),
                                                  RoiSize{W, H}, &roi, threshold, work.data()));
                            for (int y = roi.y; y < roi.y + roi.height; ++y)
                                for (int x = roi.x; x < roi.x + roi.width; ++x)
                                    ASSERT_EQ(int(dst.at(x, y)), int(expected[static_cast<size_t>(y) * W + x]))
                                        << "sample (" << x << ", " << y << ")";
                            ASSERT_TRUE(dst.unchangedOutside(before, roi.x, roi.y, roi.width, roi.height));
                        }
                }
            }
}

// A threshold of 0 or less makes every sample an edge: the region is copied.
TEST(SmoothDenoise, NonPositiveThresholdCopiesTheRegion) {
    Rng rng(7);
    SourceImage src(30, 20, Kind::Random, false, rng);
    for (int32_t threshold : {0, -1, INT32_MIN}) {
        std::vector<uint8_t> dst(30 * 20, 0);
        std::vector<uint8_t> work(2 * 19 * 27);
        const RoiRect roi{2, 1, 24, 16};
        ASSERT_EQ(QEV_OK, qeviFilterDenoiseSmooth_8u_C1R(src.rows.row(0), src.rows.step(), dst.data(), 30,
                                                         RoiSize{30, 20}, &roi, threshold, work.data()));
        for (int y = 1; y < 17; ++y)
            for (int x = 2; x < 26; ++x) ASSERT_EQ(dst[static_cast<size_t>(y) * 30 + x], src.rows.row(y)[x]);
    }
}

// Above 255 only the image's last row and column are edges; a flat image then
// comes out as it went in (9, 6 and 4 equal samples average to themselves).
TEST(SmoothDenoise, FlatImageWithoutRobertsEdgesIsUnchanged) {
    for (int v : {0, 1, 77, 254, 255}) {
        std::vector<uint8_t> src(25 * 14, static_cast<uint8_t>(v)), dst(25 * 14, 0), work(2 * 17 * 28);
        const RoiRect roi{0, 0, 25, 14};
        ASSERT_EQ(QEV_OK, qeviFilterDenoiseSmooth_8u_C1R(src.data(), 25, dst.data(), 25, RoiSize{25, 14}, &roi, 256,
                                                         work.data()));
        EXPECT_EQ(dst, src) << "value " << v;
    }
}

// The blend of one sample whose 3x3 block holds n non-edge samples of value v
// (the centre among them): n = 1, 3, 5, 7 give v - 1 (0 stays 0), the other
// counts give v.
TEST(SmoothDenoise, BlendOfEqualSamplesByCount) {
    for (int n = 1; n <= 9; ++n)
        for (int v : {0, 1, 100, 255}) {
            uint8_t src[3 * 3], dst[3 * 3];
            std::memset(src, v, sizeof src);
            std::memset(dst, 0xEE, sizeof dst);
            // Map area of a 1x1 region away from the image's edges: pitch 4,
            // the sample at [1][1]; its block is rows 0..2, columns 0..2.
            uint8_t map[4 * 4];
            std::memset(map, 255, sizeof map);
            map[1 * 4 + 1] = 0;
            const int order[8][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
            for (int k = 0; k < n - 1; ++k) map[order[k][0] * 4 + order[k][1]] = 0;
            qev::ownSmoothBlend_8u(&src[4], map, &dst[4], RoiSize{1, 1}, 3, 3, 0);
            const int expected = (n % 2 == 1 && n < 9 && v > 0) ? v - 1 : v;
            EXPECT_EQ(int(dst[4]), expected) << "n " << n << " v " << v;
            EXPECT_EQ(dst[3], 0xEE);
            EXPECT_EQ(dst[5], 0xEE);
        }
}

// ---------------------------------------------------------------- refusals

struct RefusalCase {
    const char* name;
    int nullArg;  // 0 none, 1 pSrc, 2 pDst, 3 pWork, 4 pRoi
    RoiSize size;
    RoiRect roi;
    int32_t srcStep;
    StatusCode expected;
};

const RefusalCase kRefusals[] = {
    {"null source", 1, {16, 16}, {0, 0, 8, 8}, 16, QEV_ERR_NULL_PTR},
    {"null destination", 2, {16, 16}, {0, 0, 8, 8}, 16, QEV_ERR_NULL_PTR},
    {"null work buffer", 3, {16, 16}, {0, 0, 8, 8}, 16, QEV_ERR_NULL_PTR},
    {"null region", 4, {16, 16}, {0, 0, 8, 8}, 16, QEV_ERR_NULL_PTR},
    {"null pointer before image size", 3, {0, 16}, {0, 0, 8, 8}, 16, QEV_ERR_NULL_PTR},
    {"image width 0", 0, {0, 16}, {0, 0, 8, 8}, 16, QEV_ERR_SIZE},
    {"image height -1", 0, {16, -1}, {0, 0, 8, 8}, 16, QEV_ERR_SIZE},
    {"image size before region height", 0, {16, 0}, {0, 0, 8, 2}, 16, QEV_ERR_SIZE},
    {"region height 2", 0, {16, 16}, {0, 0, 8, 2}, 16, QEV_ERR_TOO_SMALL},
    {"region height 2 outside the image", 0, {16, 16}, {-5, 30, 40, 2}, 16, QEV_ERR_TOO_SMALL},
    {"region height 2 before the step", 0, {16, 16}, {0, 0, 8, 2}, 0, QEV_ERR_TOO_SMALL},
    {"x below 0", 0, {16, 16}, {-1, 0, 8, 8}, 16, QEV_ERR_SIZE},
    {"y below 0", 0, {16, 16}, {0, -1, 8, 8}, 16, QEV_ERR_SIZE},
    {"width 0", 0, {16, 16}, {0, 0, 0, 8}, 16, QEV_ERR_SIZE},
    {"past the right edge", 0, {16, 16}, {9, 0, 8, 8}, 16, QEV_ERR_SIZE},
    {"past the bottom edge", 0, {16, 16}, {0, 9, 8, 8}, 16, QEV_ERR_SIZE},
    {"x + width beyond 32 bits", 0, {16, 16}, {INT32_MAX, 0, 1, 8}, 16, QEV_ERR_SIZE},
    {"y + height beyond 32 bits", 0, {16, 16}, {0, INT32_MAX, 8, 3}, 16, QEV_ERR_SIZE},
    {"pitch beyond 32 bits", 0, {INT32_MAX, 16}, {0, 0, INT32_MAX, 8}, 16, QEV_ERR_SIZE},
    {"placement before the step", 0, {16, 16}, {-1, 0, 8, 8}, 0, QEV_ERR_SIZE},
    {"source step 0", 0, {16, 16}, {0, 0, 8, 8}, 0, QEV_ERR_STEP},
    {"negative source step", 0, {16, 16}, {0, 0, 8, 8}, -16, QEV_ERR_STEP},
};

TEST(SmoothDenoise, RefusalsInOrderWriteNothing) {
    std::vector<uint8_t> src(16 * 16, 40);
    for (const RefusalCase& c : kRefusals) {
        std::vector<uint8_t> dst(16 * 16, 0x3C), work(2 * 19 * 19, 0x77);
        const StatusCode status = qeviFilterDenoiseSmooth_8u_C1R(
            c.nullArg == 1 ? nullptr : src.data(), c.srcStep, c.nullArg == 2 ? nullptr : dst.data(), 16, c.size,
            c.nullArg == 4 ? nullptr : &c.roi, 8, c.nullArg == 3 ? nullptr : work.data());
        EXPECT_EQ(status, c.expected) << c.name;
        EXPECT_EQ(dst, std::vector<uint8_t>(16 * 16, 0x3C)) << c.name;
        EXPECT_EQ(work, std::vector<uint8_t>(2 * 19 * 19, 0x77)) << c.name;
    }
}

}  // namespace
