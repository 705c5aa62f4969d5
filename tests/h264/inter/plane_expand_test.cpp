// Plane expansion in frame and field modes on small planes, against the rule
// that every sample of the extended area equals the plane sample at its
// coordinates clamped into the plane (in field modes: into the field's own first
// and last rows, the other field's rows untouched). The plane sits in a guarded
// buffer with checked slack beyond the border on every side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/random.h"

namespace {

using qevtest::GuardedPlane;
using qevtest::Rng;

constexpr int kSlack = 3;  // checked samples beyond the border on every side

// Expected storage after expanding the plane whose samples (stored top-down)
// were `before`. With upward set the call sees the rows in reverse: logical row
// r is stored row height - 1 - r.
std::vector<uint8_t> expectedAfter(const GuardedPlane<uint8_t>& plane, const std::vector<uint8_t>& before, int32_t w,
                                   int32_t h, int32_t border, int mode, bool upward) {
    const int margin = plane.margin();
    const int32_t step = plane.step();
    auto stored = [&](int x, int y) { return before[static_cast<size_t>(y + margin) * step + (x + margin)]; };
    auto toLogical = [&](int yStored) { return upward ? h - 1 - yStored : yStored; };
    const int first = mode == 2 ? 1 : 0, last = mode == 1 ? h - 2 : h - 1;
    std::vector<uint8_t> out = before;
    for (int ys = -margin; ys < h + margin; ++ys)
        for (int xs = -margin; xs < step - margin; ++xs) {
            const int y = toLogical(ys);
            const bool inside = xs >= -border && xs < w + border && y >= -border && y < h + border;
            const bool ofField = mode == 0 || ((y - first) & 1) == 0;
            if (!inside || !ofField) continue;
            const int cx = std::clamp(xs, 0, w - 1);
            const int cy = mode == 0 ? std::clamp(y, 0, h - 1) : std::clamp(y, first, last);
            out[static_cast<size_t>(ys + margin) * step + (xs + margin)] = stored(cx, toLogical(cy));
        }
    return out;
}

void checkExpansion(int32_t w, int32_t h, int32_t border, int mode, bool upward, uint64_t seed) {
    SCOPED_TRACE("w " + std::to_string(w) + " h " + std::to_string(h) + " border " + std::to_string(border) + " mode " +
                 std::to_string(mode) + (upward ? " negative step " : " ") + qevtest::seedTrace(seed));
    Rng rng(seed);
    GuardedPlane<uint8_t> plane(w, h, border + kSlack, static_cast<int>(rng.range(0, 4)));
    plane.fillRandom(rng, 0, 255);
    const std::vector<uint8_t> before = plane.snapshot();
    uint8_t* origin = upward ? &plane.at(0, h - 1) : plane.origin();
    const int32_t step = upward ? -plane.step() : plane.step();
    ASSERT_EQ(qeviExpandPlane_H264_8u_C1R(origin, w, h, step, border, mode), QEV_OK);
    const std::vector<uint8_t> expect = expectedAfter(plane, before, w, h, border, mode, upward);
    const std::vector<uint8_t> after = plane.snapshot();
    for (size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(after[i], expect[i]) << "stored sample (" << static_cast<int>(i % plane.step()) - plane.margin()
                                       << ", " << static_cast<int>(i / plane.step()) - plane.margin() << ")";
}

TEST(PlaneExpand, FrameAndFieldModesMatchTheClampRule) {
    uint64_t seed = 1;
    for (int32_t w : {1, 2, 3, 5, 8, 17, 33})
        for (int32_t h : {2, 4, 6, 10})
            for (int32_t border : {0, 1, 2, 3, 4, 7, 16, 19, 32})
                for (int mode = 0; mode < 3; ++mode) checkExpansion(w, h, border, mode, false, ++seed);
}

TEST(PlaneExpand, NegativeStepWalksUpwards) {
    uint64_t seed = 1000;
    for (int32_t w : {1, 6, 20})
        for (int32_t h : {2, 8})
            for (int32_t border : {1, 3, 18})
                for (int mode = 0; mode < 3; ++mode) checkExpansion(w, h, border, mode, true, ++seed);
}

// Both fields of one plane, border 3: the rows above alternate between the two
// fields' first rows, the rows below between their last rows, each with its
// side fills; together they cover every border row of the frame.
TEST(PlaneExpand, BothFieldsTogetherFillEveryBorderRow) {
    const int32_t w = 5, h = 6, border = 3;
    GuardedPlane<uint8_t> plane(w, h, border);
    plane.fill(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) plane.at(x, y) = static_cast<uint8_t>(10 * y + x + 1);
    ASSERT_EQ(qeviExpandPlane_H264_8u_C1R(plane.origin(), w, h, plane.step(), border, 1), QEV_OK);
    ASSERT_EQ(qeviExpandPlane_H264_8u_C1R(plane.origin(), w, h, plane.step(), border, 2), QEV_OK);
    const int sourceRow[] = {1, 0, 1};             // rows -1, -2, -3
    const int belowRow[] = {h - 2, h - 1, h - 2};  // rows h, h + 1, h + 2
    for (int x = -border; x < w + border; ++x) {
        const int cx = std::clamp(x, 0, w - 1);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(plane.at(x, -1 - k), 10 * sourceRow[k] + cx + 1) << "row " << -1 - k << " column " << x;
            EXPECT_EQ(plane.at(x, h + k), 10 * belowRow[k] + cx + 1) << "row " << h + k << " column " << x;
        }
    }
}

TEST(PlaneExpand, RefusesBadArgumentsInOrderAndWritesNothing) {
    struct Case {
        const char* what;
        bool nullPlane;
        int32_t w, h, border, mode;
        StatusCode expect;
    };
    const Case cases[] = {
        {"null", true, 4, 4, 2, 0, QEV_ERR_NULL_PTR},
        {"null, bad size", true, 0, 3, 2, 9, QEV_ERR_NULL_PTR},
        {"odd height", false, 4, 3, 2, 0, QEV_ERR_SIZE},
        {"odd height, any mode", false, 4, 3, 2, 1, QEV_ERR_SIZE},
        {"height 0", false, 4, 0, 2, 0, QEV_ERR_SIZE},
        {"negative height", false, 4, -2, 2, 0, QEV_ERR_SIZE},
        {"width 0", false, 0, 4, 2, 0, QEV_ERR_SIZE},
        {"negative width", false, -4, 4, 2, 0, QEV_ERR_SIZE},
        {"negative border", false, 4, 4, -1, 0, QEV_ERR_SIZE},
        {"minimum border", false, 4, 4, -2147483647 - 1, 7, QEV_ERR_SIZE},
        {"border 0, mode 7", false, 4, 4, 0, 7, QEV_OK},
        {"border 1, mode 3", false, 4, 4, 1, 3, QEV_ERR_BAD_ARG},
        {"border 1, mode -1", false, 4, 4, 1, -1, QEV_ERR_BAD_ARG},
    };
    for (const Case& c : cases) {
        GuardedPlane<uint8_t> plane(4, 4, 2);
        plane.fill(9);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) plane.at(x, y) = static_cast<uint8_t>(y * 4 + x);
        const auto before = plane.snapshot();
        EXPECT_EQ(qeviExpandPlane_H264_8u_C1R(c.nullPlane ? nullptr : plane.origin(), c.w, c.h, plane.step(), c.border,
                                              c.mode),
                  c.expect)
            << c.what;
        EXPECT_TRUE(plane.snapshot() == before) << c.what;
    }
}

}  // namespace
