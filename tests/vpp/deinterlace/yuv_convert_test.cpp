// 4:2:2 to rotated 4:2:0 against the model of support/yuv_convert_model.h on
// seeded random pictures: every rotation, both layouts on the same samples,
// sizes from 2 x 2 to beyond several vector blocks and tiles, odd widths and
// heights, planes of their own steps and signs, every source plane holding
// only the bytes it may read and every destination plane exactly its rotated
// size, compared with its row slack. Then the 2 x 2 picture in every rotation,
// a luma step twice the chroma steps, and the checks.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/yuv_convert_model.h"
#include "tests/vpp/deinterlace/test_planes.h"

namespace {

using namespace qevtest::deint;
using qevtest::Rng;
namespace yc = qevtest::yuvconv;

// Builds the same 4:2:2 samples in a packed and a planar form, runs the two rotating converters
// and compares three destination planes with a model result. Destination carries that comparison:
// its constructor keeps the initial bytes, model writes the expected ones, matches compares, and
// reset puts the initial bytes back before a second call. Source arrays are ordered Cb, Y, Cr but
// destination arrays Y, Cb, Cr. Sizes are rounded down to even numbers, and the destination planes
// are dimensioned from that working size.
yc::Out8 out8(const OutPlane& p) { return yc::Out8{p.origin, p.step}; }

// The planar form of a packed picture: Cb, Y, Cr planes of the given shapes,
// their bytes outside the picture random.
struct PlanarCopy {
    // Held by pointer because TestPlane has no default constructor and the shapes arrive only with
    // the constructor's arguments.
    std::unique_ptr<TestPlane> planes[3];
    // These point into the storage of planes, so they are valid only while this object lives.
    const uint8_t* ptrs[3];
    int32_t steps[3];

    // Expects the even working size, since chroma is copied for width / 2 columns; the shapes must
    // be in the order Cb, Y, Cr and hold at least that many bytes a row.
    PlanarCopy(Rng& rng, TestPlane& packed, int32_t width, int32_t height, const PlaneShape shapes[3]) {
        for (int k = 0; k < 3; ++k) {
            planes[k] = std::make_unique<TestPlane>(shapes[k]);
            planes[k]->fillRandom(rng);
            ptrs[k] = planes[k]->origin();
            steps[k] = planes[k]->step();
        }
        for (int32_t r = 0; r < height; ++r) {
            const uint8_t* row = packed.row(r);
            // Four packed bytes Cb Y Cr Y carry two pixels: pixel c has its luma at 2c + 1, pair j
            // its Cb at 4j and its Cr at 4j + 2. Pixel 3 takes byte 7 and shares bytes 4 and 6
            // with pixel 2.
            for (int32_t c = 0; c < width; ++c) planes[1]->row(r)[c] = row[2 * c + 1];
            for (int32_t j = 0; j < width / 2; ++j) {
                planes[0]->row(r)[j] = row[4 * j];
                planes[2]->row(r)[j] = row[4 * j + 2];
            }
        }
    }
};

// Destination Y, Cb, Cr planes of the rotated working size, random content.
struct Destination {
    std::unique_ptr<TestPlane> planes[3];
    // Both start as the same random bytes; the model then changes expected, so row slack it does
    // not write is required to come back unchanged.
    std::vector<uint8_t> initial[3], expected[3];
    uint8_t* ptrs[3];
    int32_t steps[3];

    Destination(Rng& rng, int32_t width, int32_t height, int rotation) {
        const int64_t w = width / 2 * 2, h = height / 2 * 2;
        // Rotations 1 and 2 are the quarter turns, which swap the sides; 0 and 3 keep them. A 7 x
        // 4 source has the working size 6 x 4, and rotation 1 makes of it a Y plane 4 wide and 6
        // high with chroma planes 2 wide and 3 high.
        const bool turned = rotation == 1 || rotation == 2;
        const int64_t dw = turned ? h : w, dh = turned ? w : h;
        for (int k = 0; k < 3; ++k) {
            const int64_t n = k == 0 ? dw : dw / 2, rows = k == 0 ? dh : dh / 2;
            planes[k] = std::make_unique<TestPlane>(randomShape(rng, n, 0, rows - 1));
            planes[k]->fillRandom(rng);
            initial[k] = expected[k] = planes[k]->snapshot();
            ptrs[k] = planes[k]->origin();
            steps[k] = planes[k]->step();
        }
    }
    // Has to run before matches. Because expected is not const, planeIn gives its writable form,
    // and the model writes into the vectors while the real planes stay as they are.
    void model(const yc::Source422& s, int32_t width, int32_t height, int rotation) {
        yc::model422To420Rotate(s, out8(planes[0]->planeIn(expected[0])), out8(planes[1]->planeIn(expected[1])),
                                out8(planes[2]->planeIn(expected[2])), width, height, rotation);
    }
    ::testing::AssertionResult matches() const {
        for (int k = 0; k < 3; ++k) {
            auto r = planes[k]->equals(expected[k]);
            if (!r) return r << " in plane " << (k == 0 ? "Y" : k == 1 ? "Cb" : "Cr");
        }
        return ::testing::AssertionSuccess();
    }
    // Without this a second call that wrote nothing would pass on the first call's output. The
    // expected bytes remain valid because they were built on these initial ones.
    void reset() {
        for (int k = 0; k < 3; ++k) planes[k]->load(initial[k]);
    }
};

int32_t randomSize(Rng& rng, int64_t maxRandom) {
    // About half the sizes come from the list, the others from 2 to maxRandom. The list does not
    // obey that limit: 130 can come up for a width drawn with 100.
    constexpr int32_t kSizes[] = {2, 3, 4, 5, 14, 15, 16, 17, 18, 19, 31, 32, 33, 34, 35, 48, 49, 64, 65, 66, 81, 130};
    return rng.coin() ? kSizes[rng.range(0, std::size(kSizes) - 1)] : static_cast<int32_t>(rng.range(2, maxRandom));
}

TEST(Yuv422To420Rotate, BothLayoutsMatchTheModel) {
    for (uint64_t seed = 1; seed <= 480; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        // The 480 seeds give each rotation 120 runs.
        const int rotation = static_cast<int>(seed % 4);
        const int32_t width = randomSize(rng, 100), height = randomSize(rng, 150);
        // Sources hold only the working size: a last odd column or row is not read.
        const int32_t w = width & ~1, h = height & ~1;
        TestPlane packed(randomShape(rng, 2 * int64_t{w}, 0, h - 1));
        fillPicture(packed, rng, static_cast<int>(rng.range(0, 2)));
        // A braced list is evaluated from left to right, so a seed reproduces the same three
        // shapes. Each plane draws its own slack, sign and flush side.
        const PlaneShape shapes[3] = {randomShape(rng, w / 2, 0, h - 1), randomShape(rng, w, 0, h - 1),
                                      randomShape(rng, w / 2, 0, h - 1)};
        PlanarCopy planar(rng, packed, w, h, shapes);
        Destination dst(rng, width, height, rotation);
        // One model run serves both layouts, because planar holds the same samples as packed.
        dst.model(yc::packedSource(packed.origin(), packed.step()), width, height, rotation);
        // One odd side is enough: 5 | 4 is 5, whose low bit is set. The warning does not stop the
        // conversion, so the planes are compared either way.
        const StatusCode want = (width | height) & 1 ? QEV_WARN_ODD_SIZE : QEV_OK;
        const std::string what = "width " + std::to_string(width) + " height " + std::to_string(height) +
                                 " rotation " + std::to_string(rotation);

        ASSERT_EQ(qeviCbYCr422ToYCbCr420_Rotate_8u_C2P3R(packed.origin(), packed.step(), RoiSize{width, height},
                                                         dst.ptrs, dst.steps, rotation),
                  want)
            << what;
        ASSERT_TRUE(dst.matches()) << "C2P3R " << what;
        dst.reset();
        ASSERT_EQ(qeviCbYCr422ToYCbCr420_Rotate_8u_P3R(planar.ptrs, planar.steps, RoiSize{width, height}, dst.ptrs,
                                                       dst.steps, rotation),
                  want)
            << what;
        ASSERT_TRUE(dst.matches()) << "P3R " << what;
    }
}

// Rows (10, 20, 30, 40) and (11, 21, 31, 41): Cb 10 and 11, lumas 20 40 / 21 41, Cr 30 and 31.
TEST(Yuv422To420Rotate, TwoByTwoInEveryRotation) {
    const uint8_t packed[8] = {10, 20, 30, 40, 11, 21, 31, 41};
    const uint8_t cbIn[2] = {10, 11}, yIn[4] = {20, 40, 21, 41}, crIn[2] = {30, 31};
    const uint8_t* planes[3] = {cbIn, yIn, crIn};
    const int32_t srcSteps[3] = {1, 2, 1};
    // Read row by row, starting from 20 40 / 21 41: rotation 0 keeps the order, 1 brings the right
    // column 40 41 to the top row, 2 brings the left column there, read upwards as 21 20, and 3
    // reverses the four.
    const uint8_t lumas[4][4] = {{20, 40, 21, 41}, {40, 41, 20, 21}, {21, 20, 41, 40}, {41, 21, 40, 20}};
    for (int rotation = 0; rotation < 4; ++rotation)
        for (bool planar : {false, true}) {
            SCOPED_TRACE("rotation " + std::to_string(rotation) + (planar ? " P3R" : " C2P3R"));
            uint8_t y[4] = {}, cb = 0, cr = 0;
            uint8_t* dst[3] = {y, &cb, &cr};
            // A 2 x 2 picture keeps its dimensions when turned, so one set of steps serves the
            // four rotations.
            const int32_t steps[3] = {2, 1, 1};
            const StatusCode st = planar ? qeviCbYCr422ToYCbCr420_Rotate_8u_P3R(planes, srcSteps, RoiSize{2, 2}, dst,
                                                                                steps, rotation)
                                         : qeviCbYCr422ToYCbCr420_Rotate_8u_C2P3R(packed, 4, RoiSize{2, 2}, dst,
                                                                                  steps, rotation);
            ASSERT_EQ(st, QEV_OK);
            EXPECT_EQ(std::vector<uint8_t>(y, y + 4), std::vector<uint8_t>(lumas[rotation], lumas[rotation] + 4));
            // The expected chroma is the mean of the two rows rounded up: (10 + 11 + 1) / 2 = 11
            // and (30 + 31 + 1) / 2 = 31. Rounding down would give 10 and 30.
            EXPECT_EQ(cb, 11);
            EXPECT_EQ(cr, 31);
        }
}

// Each source plane's second row of a pair is read with that plane's own
// step: the luma step twice the chroma steps, both signs.
TEST(Yuv422To420Rotate, PlanesKeepTheirOwnSteps) {
    for (bool negative : {false, true})
        for (int32_t width : {6, 20, 40})
            for (int rotation = 0; rotation < 4; ++rotation) {
                SCOPED_TRACE("width " + std::to_string(width) + " rotation " + std::to_string(rotation) +
                             (negative ? " negative steps" : ""));
                // rotation * 2 + negative stays within 0 to 7, so each combination has a seed of
                // its own.
                Rng rng(static_cast<uint64_t>(width * 8 + rotation * 2 + negative));
                const int32_t height = 18, chromaSlack = 3;
                PlaneShape chroma{width / 2, 0, height - 1, chromaSlack, negative, false};
                // The luma slack comes to 6 for these even widths: at width 20 the chroma step is
                // 13 and the luma step 26. A chroma row fetched with the luma step would be one
                // row too far, and a luma row fetched with the chroma step would start in the
                // middle of a row.
                PlaneShape luma{width, 0, height - 1, 2 * (width / 2 + chromaSlack) - width, negative, false};
                TestPlane cb(chroma), y(luma), cr(chroma);
                ASSERT_EQ(y.step(), 2 * cb.step());
                cb.fillRandom(rng);
                y.fillRandom(rng);
                cr.fillRandom(rng);
                const uint8_t* ptrs[3] = {cb.origin(), y.origin(), cr.origin()};
                const int32_t steps[3] = {cb.step(), y.step(), cr.step()};
                Destination dst(rng, width, height, rotation);
                dst.model(yc::planarSource(ptrs, steps), width, height, rotation);
                ASSERT_EQ(qeviCbYCr422ToYCbCr420_Rotate_8u_P3R(ptrs, steps, RoiSize{width, height}, dst.ptrs,
                                                               dst.steps, rotation),
                          QEV_OK);
                EXPECT_TRUE(dst.matches());
            }
}

// Statuses in the order of the checks; a refused call writes nothing.
TEST(Yuv422To420Rotate, Checks) {
    // In the packed form eight rows of step 32 span the 256 bytes. In the planar form Cb takes
    // bytes 0 to 31, Y 32 to 95 and Cr 96 to 127, which gives the offsets used in run.
    uint8_t src[4 * 64];
    for (size_t i = 0; i < sizeof src; ++i) src[i] = static_cast<uint8_t>(i * 13);
    // Just large enough for 8 x 8: 64 lumas and 4 x 4 samples of either chroma.
    uint8_t y[64], cb[16], cr[16];
    const int32_t steps[3] = {8, 4, 4}, srcSteps[3] = {4, 8, 4};
    // Names the one argument that run replaces by null. Source numbers count Cb, Y, Cr and
    // destination numbers Y, Cb, Cr; kSrc stands for the array of planes in the planar form and
    // for the picture in the packed one.
    enum Null { kNone, kSrc, kDstArray, kDst0, kDst1, kDst2, kDstStep, kSrc0, kSrc1, kSrc2, kSrcStep };
    struct Case {
        const char* what;
        Null null;
        RoiSize roi;
        int32_t rotation;
        StatusCode status;
    };
    // The mixed cases settle the order: a null plane with size 1 x 1 and rotation 9 reports the
    // pointer, 1 x 8 with rotation 4 the size, and 5 x 3 with rotation 4 the rotation, not the
    // odd-size warning.
    const Case cases[] = {
        {"null source", kSrc, {8, 8}, 0, QEV_ERR_NULL_PTR},
        {"null destination array", kDstArray, {8, 8}, 0, QEV_ERR_NULL_PTR},
        {"null Y plane", kDst0, {8, 8}, 0, QEV_ERR_NULL_PTR},
        {"null Cb plane", kDst1, {8, 8}, 0, QEV_ERR_NULL_PTR},
        {"null Cr plane", kDst2, {8, 8}, 0, QEV_ERR_NULL_PTR},
        {"null destination steps", kDstStep, {8, 8}, 0, QEV_ERR_NULL_PTR},
        {"null pointer before the size", kDst2, {1, 1}, 9, QEV_ERR_NULL_PTR},
        {"width 1", kNone, {1, 8}, 0, QEV_ERR_SIZE},
        {"height 1", kNone, {8, 1}, 0, QEV_ERR_SIZE},
        {"width 0", kNone, {0, 8}, 0, QEV_ERR_SIZE},
        {"negative height", kNone, {8, -2}, 0, QEV_ERR_SIZE},
        {"size before the rotation", kNone, {1, 8}, 4, QEV_ERR_SIZE},
        {"rotation 4", kNone, {8, 8}, 4, QEV_ERR_BAD_ARG},
        {"rotation -1", kNone, {8, 8}, -1, QEV_ERR_BAD_ARG},
        {"rotation INT_MIN", kNone, {8, 8}, INT_MIN, QEV_ERR_BAD_ARG},
        {"rotation 4, odd size", kNone, {5, 3}, 4, QEV_ERR_BAD_ARG},
        {"2 x 2", kNone, {2, 2}, 3, QEV_OK},
        {"8 x 8", kNone, {8, 8}, 1, QEV_OK},
        {"5 x 3", kNone, {5, 3}, 0, QEV_WARN_ODD_SIZE},
        {"8 x 7", kNone, {8, 7}, 2, QEV_WARN_ODD_SIZE},
        {"3 x 8", kNone, {3, 8}, 1, QEV_WARN_ODD_SIZE},
    };
    // The packed form takes a single source pointer and a plain step, so these cases have no
    // counterpart there.
    const Case planarOnly[] = {
        {"null Cb source", kSrc0, {8, 8}, 0, QEV_ERR_NULL_PTR},
        {"null Y source", kSrc1, {8, 8}, 0, QEV_ERR_NULL_PTR},
        {"null Cr source", kSrc2, {8, 8}, 0, QEV_ERR_NULL_PTR},
        {"null source steps", kSrcStep, {8, 8}, 0, QEV_ERR_NULL_PTR},
    };
    const auto run = [&](const Case& c, bool planar) {
        SCOPED_TRACE(std::string(c.what) + (planar ? " P3R" : " C2P3R"));
        // Refilled for every run, since an accepted case leaves its picture in the planes and
        // would spoil the check of a later refusal.
        std::memset(y, 0x5A, sizeof y);
        std::memset(cb, 0x5A, sizeof cb);
        std::memset(cr, 0x5A, sizeof cr);
        uint8_t* dst[3] = {c.null == kDst0 ? nullptr : y, c.null == kDst1 ? nullptr : cb,
                           c.null == kDst2 ? nullptr : cr};
        const uint8_t* planes[3] = {c.null == kSrc0 ? nullptr : src, c.null == kSrc1 ? nullptr : src + 32,
                                    c.null == kSrc2 ? nullptr : src + 96};
        uint8_t* const* dstArg = c.null == kDstArray ? nullptr : dst;
        const int32_t* dstSteps = c.null == kDstStep ? nullptr : steps;
        const StatusCode st =
            planar ? qeviCbYCr422ToYCbCr420_Rotate_8u_P3R(c.null == kSrc ? nullptr : planes,
                                                          c.null == kSrcStep ? nullptr : srcSteps, c.roi, dstArg,
                                                          dstSteps, c.rotation)
                   : qeviCbYCr422ToYCbCr420_Rotate_8u_C2P3R(c.null == kSrc ? nullptr : src, 32, c.roi, dstArg,
                                                            dstSteps, c.rotation);
        EXPECT_EQ(st, c.status);
        if (st < 0) {
            EXPECT_TRUE(allBytesAre(y, 0x5A));
            EXPECT_TRUE(allBytesAre(cb, 0x5A));
            EXPECT_TRUE(allBytesAre(cr, 0x5A));
        }
    };
    for (const Case& c : cases)
        for (bool planar : {false, true}) run(c, planar);
    for (const Case& c : planarOnly) run(c, true);
}

}  // namespace
