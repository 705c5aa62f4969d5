// The blend deinterlacers against the model of support/deinterlace_model.h on
// seeded random frames: widths around the switch to 16-sample groups, every
// height from 3 to 9, both kept fields, both temporal references, with and
// without copying the kept lines, states whose ramps cut through groups and
// the states that take the whole-picture shortcuts, both step signs. Every
// plane ends flush against an unreadable page and each destination is
// compared byte for byte, one line above and below it included. Then the
// three-line median on its own and the checks of both exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qevvc.h"
#include "tests/vpp/deinterlace/test_planes.h"
#include "vpp/deinterlace/deinterlace_kernels.h"

namespace {

using namespace qevtest::deint;
using qevtest::Rng;

// what is printed in the trace of a failing seed, so it should say which path or ramp the
// parameters are meant to reach.
struct StateSpec {
    int32_t t0, t1;
    double w0, w1;
    const char* what;
};

// Some tables appear twice with different ramps, because the ramp decides the path. {0, 0} has the
// empty ramp 0..-1 and {0, 10, 2.0, 3.0} the ramp 0..255 with slope 0 and intercept 256: both hold
// 256 for every m, but only the first is meant for the shortcut. {300, 300} and {10, 50, 0.0, 0.0}
// do the same for weight 0.
const StateSpec kStates[] = {
    {10, 50, 0.0, 1.0, "ramp over 11..53"},
    {20, 80, 0.1, 0.9, "ramp from a raised foot"},
    {0, 255, 0.0, 1.0, "w = m"},
    {3, 9, 0.2, 1.0, "steep ramp"},
    {0, 1, 0.0, 1.0, "step at 1"},
    {100, 0, 1.0, 0.0, "ramp over 0..100"},
    {12, 12, 0.0, 1.0, "equal thresholds"},
    {0, 0, 0.0, 1.0, "every weight 256: spatial shortcut"},
    {-40, -40, 0.0, 1.0, "negative equal thresholds: spatial shortcut"},
    {300, 300, 0.0, 1.0, "every weight 0: median shortcut"},
    {10, 50, 0.0, 0.0, "every weight 0 through the ramp"},
    {0, 10, 2.0, 3.0, "every weight 256 through the ramp"},
    {-5, 200, 0.5, 0.5, "every weight 128"},
};

// state and its pWeights point into bytes, so a StateBuffer must stay where it was built: a copy
// would still refer to the original's memory.
struct StateBuffer {
    alignas(8) uint8_t bytes[1056];
    DeinterlaceBlendState* state = nullptr;
};

void buildState(StateBuffer& b, const StateSpec& s) {
    // Local copies, because Init sorts both arrays in place and the specs are const.
    int32_t t[2] = {s.t0, s.t1};
    double w[2] = {s.w0, s.w1};
    // A failed assertion ends only this helper, not the test that called it.
    ASSERT_EQ(qeviDeinterlaceBlendInit_8u_C1(RoiSize{3, 3}, t, w, &b.state, b.bytes), QEV_OK);
}

// out = base + noise in -amp..amp, clamped, over rows 0..rows-1 of n bytes.
void deriveFrame(TestPlane& out, TestPlane& base, int64_t rows, int64_t n, int amp, Rng& rng) {
    out.fillRandom(rng);
    // Clamping keeps the noise from wrapping: 250 + 24 becomes 255, not 18. With amp 0 the rows
    // equal those of base.
    for (int64_t y = 0; y < rows; ++y)
        for (int64_t x = 0; x < n; ++x)
            out.row(y)[x] = static_cast<uint8_t>(std::clamp<int64_t>(base.row(y)[x] + rng.range(-amp, amp), 0, 255));
}

enum class Form { C1, C2 };

class Blend : public ::testing::TestWithParam<Form> {};

TEST_P(Blend, MatchesModelOnRandomFrames) {
    const bool c2 = GetParam() == Form::C2;
    // Samples per pixel. Row lengths in bytes are width * ch, while the library and the model are
    // given the width in pixels.
    const int ch = c2 ? 2 : 1;
    // Built once and shared by all the seeds, since the blend takes the state as const.
    StateBuffer states[std::size(kStates)];
    for (size_t i = 0; i < std::size(kStates); ++i) buildState(states[i], kStates[i]);
    // From no motion at all to noise that can move a sample across the whole range, so different
    // parts of the weight table come into use.
    const int amps[] = {0, 2, 8, 24, 64, 255};

    for (uint64_t seed = 1; seed <= 900; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        // Everything random in a pass is drawn from this generator, so the seed alone reproduces
        // it. Adding or moving a draw changes all the later ones for every seed.
        Rng rng(seed);
        // Every tenth seed takes a long row, 90 of the 900; the others stay at 3..40, where the
        // remainder after whole groups makes up much of the row.
        const int64_t width = seed % 10 == 0 ? rng.range(41, 300) : rng.range(3, 40);
        const int64_t height = rng.range(3, 9);
        const int64_t n = width * ch;
        const size_t stateIndex = static_cast<size_t>(rng.range(0, std::size(kStates) - 1));
        const StateSpec& spec = kStates[stateIndex];
        SCOPED_TRACE(spec.what);
        // C1 takes the field codes in full (0 or 1); C2 by their lowest bit.
        const int32_t keptField = c2 ? static_cast<int32_t>(rng.range(-3, 4)) : static_cast<int32_t>(rng.range(0, 1));
        // Goes beyond 0 and 1 to pin down how each form reads it: C1 compares the whole value with
        // keptField, C2 only the lowest bits. With refField 2 and keptField 0, C1 takes the next
        // frame and C2 the previous one.
        const int32_t refField = static_cast<int32_t>(rng.range(-2, 3));
        // Any nonzero value asks for the copy, not just 1.
        const int32_t copyKept = rng.coin() ? 0 : static_cast<int32_t>(rng.range(1, 3));
        const int kept = keptField & 1;
        const bool fromPrev = c2 ? (refField & 1) == kept : refField == keptField;

        // C1 receives one step for all three frames, so they must share a shape. C2 receives a
        // step for each, and the block below gives prev and next shapes of their own.
        const PlaneShape frameShape = randomShape(rng, n, 0, height - 1);
        PlaneShape curShape = frameShape, prevShape = frameShape, nextShape = frameShape;
        if (c2) {
            prevShape = randomShape(rng, n, 0, height - 1);
            nextShape = randomShape(rng, n, 0, height - 1);
        }
        TestPlane cur(curShape), prev(prevShape), next(nextShape);
        // Rows -1 and height are margins: nothing may write them, and equals compares them too.
        TestPlane dst(randomShape(rng, n, -1, height));
        fillPicture(cur, rng, static_cast<int>(rng.range(0, 2)));
        deriveFrame(prev, cur, height, n, amps[rng.range(0, 5)], rng);
        deriveFrame(next, cur, height, n, amps[rng.range(0, 5)], rng);
        // Random contents make stray writes visible. expected starts as a snapshot of the same
        // bytes, so lines that are to be left alone, such as kept lines without copyKept, must
        // come out unchanged.
        dst.fillRandom(rng);

        std::vector<uint8_t> expected = dst.snapshot();
        // The model reads the weights from the library's own table, so this test covers only the
        // blending; blend_state_test.cpp checks the table itself.
        modelBlend(prev.plane(), cur.plane(), next.plane(), dst.planeIn(expected), width, height, ch, fromPrev, kept,
                   copyKept != 0, states[stateIndex].state->pWeights);
        const RoiSize roi{static_cast<int32_t>(width), static_cast<int32_t>(height)};
        StatusCode status;
        if (c2) {
            status = qeviDeinterlaceBlend_8u_C2(prev.origin(), prev.step(), cur.origin(), cur.step(), next.origin(),
                                                next.step(), dst.origin(), dst.step(), roi, refField, keptField,
                                                copyKept, states[stateIndex].state);
        } else {
            // The order is previous, current, next, with the current frame's step standing for all
            // three.
            const uint8_t* frames[3] = {prev.origin(), cur.origin(), next.origin()};
            status = qeviDeinterlaceBlend_8u_C1(frames, cur.step(), dst.origin(), dst.step(), roi, refField,
                                                keptField, copyKept, states[stateIndex].state);
        }
        ASSERT_EQ(status, QEV_OK);
        ASSERT_TRUE(dst.equals(expected)) << "width " << width << " height " << height << " keptField " << keptField
                                          << " refField " << refField << " copyKept " << copyKept;
    }
}

// A state whose ramp covers every m, on frames whose motion sweeps 0..255
// along each row, so that groups hold weights of 0, 256 and the ramp at once.
TEST_P(Blend, MotionSweepThroughTheRamp) {
    const bool c2 = GetParam() == Form::C2;
    const int ch = c2 ? 2 : 1;
    // {1, 2} has slope 256 and intercept -256, so the weight jumps from 0 at m = 1 to 256 at m =
    // 2; {60, 60} is a step with no ramp at all.
    for (const StateSpec& spec : {StateSpec{40, 90, 0.0, 1.0, ""}, StateSpec{1, 2, 0.0, 1.0, ""},
                                  StateSpec{0, 255, 0.25, 0.75, ""}, StateSpec{60, 60, 0.0, 1.0, ""}}) {
        StateBuffer sb;
        buildState(sb, spec);
        const int64_t width = 160, height = 7, n = width * ch;
        const PlaneShape shape{n, 0, height - 1, 3, false, false};
        TestPlane prev(shape), cur(shape), next(shape), dst(PlaneShape{n, -1, height, 0, true, false});
        // A fixed seed for each state, 47, 8, 7 and 67, keeps the frames the same from run to run.
        Rng rng(spec.t0 + 7);
        cur.fillRandom(rng);
        // A snapshot fits only a plane of the same shape, which is why the three sources share
        // one.
        prev.load(cur.snapshot());
        next.load(cur.snapshot());
        // A sample and its XOR with x differ by at most x: by 0 in column 0 and by 1 or 3 in
        // column 3. C1 rows end at x = 159; C2 rows have 320 samples, so the pattern starts again
        // at 256.
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < n; ++x) prev.row(y)[x] = static_cast<uint8_t>(cur.row(y)[x] ^ (x & 0xFF));
        std::vector<uint8_t> expected = dst.snapshot();
        // The arguments true, 0, true match refField 0, keptField 0 and copyKept 1 in the calls
        // below; change them together.
        modelBlend(prev.plane(), cur.plane(), next.plane(), dst.planeIn(expected), width, height, ch, true, 0, true,
                   sb.state->pWeights);
        const RoiSize roi{static_cast<int32_t>(width), static_cast<int32_t>(height)};
        if (c2) {
            ASSERT_EQ(qeviDeinterlaceBlend_8u_C2(prev.origin(), prev.step(), cur.origin(), cur.step(), next.origin(),
                                                 next.step(), dst.origin(), dst.step(), roi, 0, 0, 1, sb.state),
                      QEV_OK);
        } else {
            const uint8_t* frames[3] = {prev.origin(), cur.origin(), next.origin()};
            ASSERT_EQ(qeviDeinterlaceBlend_8u_C1(frames, cur.step(), dst.origin(), dst.step(), roi, 0, 0, 1, sb.state),
                      QEV_OK);
        }
        EXPECT_TRUE(dst.equals(expected)) << spec.t0 << ", " << spec.t1;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, Blend, ::testing::Values(Form::C1, Form::C2),
                         [](const auto& info) { return info.param == Form::C1 ? "C1" : "C2"; });

// The line roles, with states of weight 256 (the spatial shortcut and the
// per-sample path), so that a rebuilt line between flat lines is their
// vertical average inside and the kept line above (keptField 0) or below
// (keptField 1) in its border columns: which lines are copied, kept or rebuilt.
TEST(BlendLines, RolesOfTheLines) {
    struct Case {
        int height, keptField, copyKept;
        const char* roles;  // per line: c copied from the current frame, r rebuilt, - left alone
    };
    const Case cases[] = {
        {3, 1, 0, "c-c"}, {3, 0, 1, "crc"}, {3, 0, 0, "-r-"}, {4, 0, 0, "-r-c"},
        {4, 1, 0, "c-r-"}, {4, 1, 1, "ccrc"}, {5, 1, 0, "c-r-c"}, {6, 0, 1, "crcrcc"},
    };
    // Both specs give weight 256 for every m, the first by the empty ramp and the second by a ramp
    // of slope 0, so both paths must agree on the roles.
    for (const StateSpec& spec : {StateSpec{0, 0, 0.0, 1.0, ""}, StateSpec{0, 10, 2.0, 3.0, ""}}) {
        StateBuffer sb;
        buildState(sb, spec);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.roles) + " keptField " + std::to_string(c.keptField));
            const int width = 5;
            const PlaneShape shape{width, 0, c.height - 1, 0, false, false};
            // prev and next are not filled: with every weight 256 the complement is 0, so their
            // samples have no say in the result.
            TestPlane prev(shape), cur(shape), next(shape), dst(shape);
            // Line y holds 10 * (y + 1), at most 60, so 0xEE can only mean a line that was not
            // written.
            for (int y = 0; y < c.height; ++y) std::memset(cur.row(y), 10 * (y + 1), width);
            std::memset(dst.origin(), 0xEE, dst.size());
            const uint8_t* frames[3] = {prev.origin(), cur.origin(), next.origin()};
            ASSERT_EQ(qeviDeinterlaceBlend_8u_C1(frames, cur.step(), dst.origin(), dst.step(),
                                                 RoiSize{width, c.height}, 0, c.keptField, c.copyKept, sb.state),
                      QEV_OK);
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < width; ++x) {
                    int want = 0xEE;
                    if (c.roles[y] == 'c') want = 10 * (y + 1);
                    if (c.roles[y] == 'r')
                        want = x > 0 && x < width - 1 ? 10 * (y + 1) : 10 * (c.keptField == 0 ? y : y + 2);
                    EXPECT_EQ(dst.row(y)[x], want) << "line " << y << " column " << x;
                }
            }
        }
    }
}

TEST(BlendChecks, RefusedArgumentsWriteNothing) {
    StateBuffer sb;
    buildState(sb, kStates[0]);
    // A shallow copy: the fields are those of a valid state, and only the table pointer is
    // cleared.
    DeinterlaceBlendState noTable = *sb.state;
    noTable.pWeights = nullptr;
    uint8_t frame[64] = {};
    uint8_t dst[64];
    std::memset(dst, 0x77, sizeof dst);
    const uint8_t* frames[3] = {frame, frame, frame};
    const uint8_t* missing[3] = {frame, nullptr, frame};
    const RoiSize ok{4, 4};
    // The pointer rows also have a 2 by 2 size and kept field 5, and "width 2" has the bad field
    // too. The expected statuses therefore fix the order: pointers, including each frame and the
    // table, then size, then the kept field.
    struct Case {
        const char* what;
        const uint8_t* const* src;
        uint8_t* out;
        const DeinterlaceBlendState* state;
        RoiSize roi;
        int32_t keptField;
        StatusCode c1;
    };
    const Case cases[] = {
        {"null frames", nullptr, dst, nullptr, {2, 2}, 5, QEV_ERR_NULL_PTR},
        {"null destination", frames, nullptr, sb.state, {2, 2}, 5, QEV_ERR_NULL_PTR},
        {"null state", frames, dst, nullptr, {2, 2}, 5, QEV_ERR_NULL_PTR},
        {"null frame", missing, dst, sb.state, {2, 2}, 5, QEV_ERR_NULL_PTR},
        {"null table", frames, dst, &noTable, {2, 2}, 5, QEV_ERR_NULL_PTR},
        {"width 2", frames, dst, sb.state, {2, 4}, 5, QEV_ERR_SIZE},
        {"height 2", frames, dst, sb.state, {4, 2}, 0, QEV_ERR_SIZE},
        {"kept field 2", frames, dst, sb.state, ok, 2, QEV_ERR_BAD_ARG},
        {"kept field -1", frames, dst, sb.state, ok, -1, QEV_ERR_BAD_ARG},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qeviDeinterlaceBlend_8u_C1(c.src, 8, c.out, 8, c.roi, 0, c.keptField, 1, c.state), c.c1) << c.what;
        EXPECT_TRUE(allBytesAre(dst, 0x77)) << c.what;
    }

    // C2: the destination and the state first, then the three frames, then the table, then the size.
    struct Case2 {
        // There is no kept field column, since C2 uses only its lowest bit and so has no value to
        // refuse.
        const char* what;
        const uint8_t *prev, *cur, *next;
        uint8_t* out;
        const DeinterlaceBlendState* state;
        RoiSize roi;
        StatusCode status;
    };
    const Case2 cases2[] = {
        {"null destination", nullptr, nullptr, nullptr, nullptr, sb.state, {2, 2}, QEV_ERR_NULL_PTR},
        {"null state", frame, frame, frame, dst, nullptr, {2, 2}, QEV_ERR_NULL_PTR},
        {"null previous", nullptr, frame, frame, dst, &noTable, {2, 2}, QEV_ERR_NULL_PTR},
        {"null current", frame, nullptr, frame, dst, sb.state, {2, 2}, QEV_ERR_NULL_PTR},
        {"null next", frame, frame, nullptr, dst, sb.state, {2, 2}, QEV_ERR_NULL_PTR},
        {"null table", frame, frame, frame, dst, &noTable, {2, 2}, QEV_ERR_NULL_PTR},
        {"width 2", frame, frame, frame, dst, sb.state, {2, 3}, QEV_ERR_SIZE},
        {"height 2", frame, frame, frame, dst, sb.state, {3, 2}, QEV_ERR_SIZE},
    };
    for (const Case2& c : cases2) {
        // The steps are 16 where C1 has 8, because a C2 pixel takes two bytes.
        EXPECT_EQ(qeviDeinterlaceBlend_8u_C2(c.prev, 16, c.cur, 16, c.next, 16, c.out, 16, c.roi, 0, 0, 1, c.state),
                  c.status)
            << c.what;
        EXPECT_TRUE(allBytesAre(dst, 0x77)) << c.what;
    }
}

// The three-line median on its own: random rows of every length up to 70 and
// both step signs against the scalar median, and its checks in order.
TEST(Median3, MatchesTheScalarMedian) {
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        // Widths and heights start at 1: unlike the blend, the median has no minimum of 3.
        const int64_t width = rng.range(1, 70), height = rng.range(1, 4);
        const PlaneShape shape = randomShape(rng, width, 0, 3 * height - 1);
        TestPlane src(shape), dst(randomShape(rng, width, -1, height));
        fillPicture(src, rng, static_cast<int>(rng.range(0, 1)));
        dst.fillRandom(rng);
        std::vector<uint8_t> expected = dst.snapshot();
        // A view into expected, so the vector must not be resized while it is in use.
        const OutPlane want = dst.planeIn(expected);
        // Planes are interleaved rows of one picture: plane k starts at row k, step 3 rows.
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x)
                want.row(y)[x] = static_cast<uint8_t>(
                    median3(src.row(3 * y)[x], src.row(3 * y + 1)[x], src.row(3 * y + 2)[x]));
        const uint8_t* planes[3] = {src.row(0), src.row(1), src.row(2)};
        // Stepping three rows at a time keeps each plane on its own rows: with height 4, plane 2
        // reads rows 2, 5, 8 and 11, and 11 is the last row of the shape. The sign of the step
        // carries over to the product.
        ASSERT_EQ(qev::ownMedian3_8u(planes, ptrdiff_t{3} * src.step(), dst.origin(), dst.step(), width, height),
                  QEV_OK);
        ASSERT_TRUE(dst.equals(expected));
    }
    uint8_t row[4] = {}, out[4] = {9, 9, 9, 9};
    const uint8_t* planes[3] = {row, row, row};
    const uint8_t* holed[3] = {row, row, nullptr};
    // The plane array and the destination are checked before the size, so the zero size does not
    // hide the null pointer.
    EXPECT_EQ(qev::ownMedian3_8u(nullptr, 4, out, 4, 0, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qev::ownMedian3_8u(planes, 4, nullptr, 4, 4, 1), QEV_ERR_NULL_PTR);
    // The three plane pointers are checked only after the size: with width or height 0 the null
    // third plane goes unreported, and with 4 by 1 it gives QEV_ERR_NULL_PTR. The C1 blend looks
    // at its frame pointers before the size.
    EXPECT_EQ(qev::ownMedian3_8u(holed, 4, out, 4, 0, 1), QEV_ERR_SIZE);
    EXPECT_EQ(qev::ownMedian3_8u(holed, 4, out, 4, 4, 0), QEV_ERR_SIZE);
    EXPECT_EQ(qev::ownMedian3_8u(holed, 4, out, 4, 4, 1), QEV_ERR_NULL_PTR);
    for (uint8_t b : out) EXPECT_EQ(b, 9);
}

}  // namespace
