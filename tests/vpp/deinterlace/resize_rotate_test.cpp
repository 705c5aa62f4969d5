// 4:2:2 to downscaled, rotated 16-bit RGB against the model of
// support/yuv_convert_model.h: all 48 combinations of factor, sampling, pixel
// format and rotation on seeded random pictures with odd and even output
// sizes, odd source sizes and leftover columns and rows, a source holding only
// the bytes of the picture and a guarded destination of exactly the rotated
// size with rows dstStep / 2 apart (odd and negative steps). Then the colour
// conversion on known triples, the averaging of a single raised luma, the
// placement of the rotations and the order of the checks.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/yuv_convert_model.h"
#include "tests/vpp/deinterlace/test_planes.h"

namespace {

using namespace qevtest::deint;
using qevtest::Rng;
namespace yc = qevtest::yuvconv;

// A guarded destination of w x h 16-bit pixels, rows dstStep / 2 pixels apart
// (a negative step puts row 0 last), ending flush against an unreadable page.
// The whole storage, row slack included, is compared.
class RgbPlane {
public:
    RgbPlane(int64_t w, int64_t h, int32_t dstStep)
        : pitch_(dstStep / 2), stepAbs_(pitch_ < 0 ? -pitch_ : pitch_),
          row0_(pitch_ < 0 ? static_cast<size_t>((h - 1) * stepAbs_) : 0),
          pixels_(static_cast<size_t>((h - 1) * stepAbs_ + w)) {}
    uint16_t* origin() { return pixels_.data() + row0_; }
    uint16_t* originIn(std::vector<uint16_t>& v) const { return v.data() + row0_; }
    std::vector<uint16_t> snapshot() const { return pixels_.snapshot(); }
    void fillRandom(Rng& rng) {
        for (size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = static_cast<uint16_t>(rng.next());
    }
    ::testing::AssertionResult equals(const std::vector<uint16_t>& expected) const {
        const std::vector<uint16_t> got = pixels_.snapshot();
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != expected[i])
                return ::testing::AssertionFailure() << "storage pixel " << i << ": got 0x" << std::hex << got[i]
                                                     << ", expected 0x" << expected[i];
        return ::testing::AssertionSuccess();
    }

private:
    ptrdiff_t pitch_, stepAbs_;
    size_t row0_;
    qevtest::GuardedArray<uint16_t> pixels_;
};

constexpr int32_t kFactors[] = {2, 4, 8};

std::string describe(int32_t width, int32_t height, int32_t f, int32_t sampling, int32_t rgb555, int32_t rotation) {
    return std::to_string(width) + " x " + std::to_string(height) + " factor " + std::to_string(f) + " sampling " +
           std::to_string(sampling) + (rgb555 ? " RGB555" : " RGB565") + " rotation " + std::to_string(rotation);
}

// Runs the export and the model on one picture; dstStep is derived from the
// rotated output width plus slack (odd steps included) with the given sign.
::testing::AssertionResult convertsLikeTheModel(Rng& rng, int32_t width, int32_t height, int32_t f, int32_t sampling,
                                                int32_t rgb555, int32_t rotation) {
    const int64_t ow = width / f, oh = height / f;
    const bool turned = rotation == 1 || rotation == 2;
    const int64_t dw = turned ? oh : ow, dh = turned ? ow : oh;
    const int32_t stepBytes = static_cast<int32_t>(2 * dw + rng.range(0, 9));
    const int32_t dstStep = rng.coin() ? -stepBytes : stepBytes;

    TestPlane src(randomShape(rng, 2 * int64_t{width}, 0, height - 1));
    fillPicture(src, rng, static_cast<int>(rng.range(0, 2)));
    RgbPlane dst(dw, dh, dstStep);
    dst.fillRandom(rng);
    std::vector<uint16_t> expected = dst.snapshot();
    yc::modelResizeCCRotate(src.origin(), src.step(), width, height, dst.originIn(expected), dstStep, f, sampling,
                            rgb555, rotation);
    const StatusCode want = (width | height) & 1 ? QEV_WARN_ODD_SIZE : QEV_OK;
    const StatusCode got = qeviResizeCCRotate_8u_C2R(src.origin(), src.step(), RoiSize{width, height}, dst.origin(),
                                                     dstStep, f, sampling, rgb555, rotation);
    if (got != want) return ::testing::AssertionFailure() << "status " << got << ", expected " << want;
    return dst.equals(expected) << " dstStep " << dstStep;
}

TEST(ResizeCCRotate, EveryCombinationMatchesTheModel) {
    uint64_t seed = 0;
    for (int32_t f : kFactors)
        for (int32_t sampling : {1, 2})
            for (int32_t rgb555 : {0, 1})
                for (int32_t rotation = 0; rotation < 4; ++rotation)
                    for (int n = 0; n < 12; ++n) {
                        SCOPED_TRACE(qevtest::seedTrace(++seed));
                        Rng rng(seed);
                        // Output sizes 1 .. 9 (odd and even), plus 0 .. f - 1 leftover source pixels.
                        const int32_t width = static_cast<int32_t>(f * rng.range(1, 9) + rng.range(0, f - 1));
                        const int32_t height = static_cast<int32_t>(f * rng.range(1, 6) + rng.range(0, f - 1));
                        const int32_t flag = rgb555 != 0 && rng.coin() ? static_cast<int32_t>(rng.next()) | 1 : rgb555;
                        ASSERT_TRUE(convertsLikeTheModel(rng, width, height, f, sampling, flag, rotation))
                            << describe(width, height, f, sampling, flag, rotation);
                    }
}

// Uniform pictures of one (Y, Cb, Cr): every mode gives the plain conversion.
TEST(ResizeCCRotate, KnownColours) {
    struct Case {
        uint8_t y, cb, cr;
        uint16_t rgb565, rgb555;
    };
    const Case cases[] = {
        {235, 128, 128, 0xFFFF, 0x7FFF},                               // white
        {16, 128, 128, 0x0000, 0x0000},                                // black
        {126, 128, 128, 16 | 32 << 5 | 16 << 11, 16 | 16 << 5 | 16 << 10},  // mid grey
        {81, 90, 240, 0xF800, 0x7C00},                                 // red alone
        {145, 54, 34, 0x07E0, 0x03E0},                                 // green alone
        {41, 240, 110, 0x001F, 0x001F},                                // blue alone
        {0, 0, 0, 0x0420, 0x0200},                                     // red and blue clamp at 0
        {255, 255, 255, 0xFBFF, 0x7DFF},                               // red and blue clamp at 31
        {255, 0, 0, 0x4FE2, 0x27E2},                                   // green clamps at its maximum
        {0, 255, 255, 0xB81D, 0x5C1D},                                 // green clamps at 0
    };
    for (const Case& c : cases)
        for (int32_t f : kFactors)
            for (int32_t sampling : {1, 2})
                for (int32_t rgb555 : {0, 1}) {
                    SCOPED_TRACE("Y " + std::to_string(c.y) + " Cb " + std::to_string(c.cb) + " Cr " +
                                 std::to_string(c.cr) + " factor " + std::to_string(f) + " sampling " +
                                 std::to_string(sampling) + (rgb555 ? " RGB555" : " RGB565"));
                    const int32_t width = 3 * f, height = f;  // a pair and an unpaired last column
                    std::vector<uint8_t> src(static_cast<size_t>(2 * width * height));
                    for (size_t k = 0; k < src.size(); k += 4) {
                        src[k] = c.cb;
                        src[k + 1] = c.y;
                        src[k + 2] = c.cr;
                        src[k + 3] = c.y;
                    }
                    uint16_t dst[3] = {};
                    ASSERT_EQ(qeviResizeCCRotate_8u_C2R(src.data(), 2 * width, RoiSize{width, height}, dst, 6, f,
                                                        sampling, rgb555, 0),
                              QEV_OK);
                    for (uint16_t px : dst) EXPECT_EQ(px, rgb555 ? c.rgb555 : c.rgb565);
                }
}

// Factor 4, sampling 2: footprints of luma 26 with one sample raised to 29.
// A paired pixel's trees round it up to 27, the unpaired last column's means
// keep 26, wherever the raised sample lies. With neutral chroma luma 27 is
// RGB565 (1, 3, 1) and 26 is (1, 2, 1).
TEST(ResizeCCRotate, SingleRaisedLumaInAFootprint) {
    const int32_t width = 12, height = 4;  // output 3 x 1: a pair and the last column
    const uint16_t paired = 1 | 3 << 5 | 1 << 11, alone = 1 | 2 << 5 | 1 << 11;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE("row " + std::to_string(r) + " position " + std::to_string(k));
            std::vector<uint8_t> src(static_cast<size_t>(2 * width * height));
            for (size_t b = 0; b < src.size(); ++b) src[b] = b % 2 ? 26 : 128;
            for (int j = 0; j < 3; ++j) src[static_cast<size_t>(r * 2 * width + 2 * (4 * j + k) + 1)] = 29;
            uint16_t dst[3] = {};
            ASSERT_EQ(qeviResizeCCRotate_8u_C2R(src.data(), 2 * width, RoiSize{width, height}, dst, 6, 4, 2, 0, 0),
                      QEV_OK);
            EXPECT_EQ(dst[0], paired);
            EXPECT_EQ(dst[1], paired);
            EXPECT_EQ(dst[2], alone);
        }
}

// A 4 x 2 output: pixel (0, 0) goes to row 3, column 0 with rotation 1 and to
// row 0, column 1 with rotation 2; each pixel is written once.
TEST(ResizeCCRotate, RotatedPlacement) {
    const int32_t width = 8, height = 4;
    std::vector<uint8_t> src(static_cast<size_t>(2 * width * height), 128);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 2; ++i) src[static_cast<size_t>(2 * i * 2 * width + 2 * (2 * j) + 1)] = 0;
    src[1] = 235;  // output (0, 0) white, the other sampled pixels black
    struct Case {
        int32_t rotation, rows, cols, row, col;
    };
    const Case cases[] = {{0, 2, 4, 0, 0}, {1, 4, 2, 3, 0}, {2, 4, 2, 0, 1}, {3, 2, 4, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE("rotation " + std::to_string(c.rotation));
        const int32_t dstStep = 2 * c.cols + 4;  // two pixels of slack a row
        std::vector<uint16_t> dst(static_cast<size_t>(c.rows * (c.cols + 2)), 0x1234);
        ASSERT_EQ(qeviResizeCCRotate_8u_C2R(src.data(), 2 * width, RoiSize{width, height}, dst.data(), dstStep, 2, 1,
                                            0, c.rotation),
                  QEV_OK);
        for (int r = 0; r < c.rows; ++r)
            for (int x = 0; x < c.cols + 2; ++x) {
                const uint16_t want = x >= c.cols ? 0x1234 : (r == c.row && x == c.col ? 0xFFFF : 0);
                EXPECT_EQ(dst[static_cast<size_t>(r * (c.cols + 2) + x)], want) << "row " << r << " column " << x;
            }
    }
}

// Statuses in the order of the checks; a refused call writes nothing.
TEST(ResizeCCRotate, Checks) {
    std::vector<uint8_t> src(2 * 16 * 16, 100);
    struct Case {
        const char* what;
        bool nullSrc, nullDst;
        RoiSize roi;
        int32_t factor, sampling, rotation;
        StatusCode status;
    };
    const Case cases[] = {
        {"null source", true, false, {8, 8}, 2, 1, 0, QEV_ERR_NULL_PTR},
        {"null destination", false, true, {8, 8}, 2, 1, 0, QEV_ERR_NULL_PTR},
        {"null before the size", true, false, {0, 0}, 3, 0, 9, QEV_ERR_NULL_PTR},
        {"width below the factor", false, false, {7, 8}, 8, 1, 0, QEV_ERR_SIZE},
        {"height below the factor", false, false, {8, 3}, 4, 1, 0, QEV_ERR_SIZE},
        {"size before the factor: factor 16", false, false, {8, 8}, 16, 1, 0, QEV_ERR_SIZE},
        {"size before the factor: width 0", false, false, {0, 8}, 3, 0, 9, QEV_ERR_SIZE},
        {"factor 3", false, false, {8, 8}, 3, 1, 0, QEV_ERR_FACTOR},
        {"factor 0", false, false, {8, 8}, 0, 1, 0, QEV_ERR_FACTOR},
        {"factor -2", false, false, {8, 8}, -2, 1, 0, QEV_ERR_FACTOR},
        {"factor before the sampling", false, false, {8, 8}, 6, 0, 9, QEV_ERR_FACTOR},
        {"sampling 0", false, false, {8, 8}, 2, 0, 0, QEV_ERR_SAMPLING},
        {"sampling 3", false, false, {8, 8}, 2, 3, 0, QEV_ERR_SAMPLING},
        {"sampling before the rotation", false, false, {8, 8}, 2, -1, 9, QEV_ERR_SAMPLING},
        {"rotation 4", false, false, {8, 8}, 2, 1, 4, QEV_ERR_BAD_ARG},
        {"rotation -1", false, false, {8, 8}, 4, 2, -1, QEV_ERR_BAD_ARG},
        {"rotation INT_MIN", false, false, {8, 8}, 8, 2, INT_MIN, QEV_ERR_BAD_ARG},
        {"even size", false, false, {8, 8}, 8, 2, 1, QEV_OK},
        {"width 5, factor 2", false, false, {5, 4}, 2, 2, 0, QEV_WARN_ODD_SIZE},
        {"height 9, factor 8", false, false, {8, 9}, 8, 1, 3, QEV_WARN_ODD_SIZE},
        {"width 6, factor 4: columns dropped, no warning", false, false, {6, 4}, 4, 2, 2, QEV_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t dst[64];
        std::fill(std::begin(dst), std::end(dst), 0xABCD);
        EXPECT_EQ(qeviResizeCCRotate_8u_C2R(c.nullSrc ? nullptr : src.data(), 32, c.roi, c.nullDst ? nullptr : dst,
                                            16, c.factor, c.sampling, 0, c.rotation),
                  c.status);
        if (c.status < 0)
            for (uint16_t px : dst) ASSERT_EQ(px, 0xABCD);
    }
}

}  // namespace
