// The MPEG-4 post-processing deblocking filter: worked lines on both edge
// forms and step signs, the refusals, both forms against the scalar model for
// every QP and a spread of thresholds on random lines biased towards flat
// ones (every mode and branch is reached), in planes holding exactly the
// ten lines' samples, and the vertical form as the transpose of the
// horizontal one.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/mpeg4_postfilter_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedPlane;
using qevtest::Rng;
namespace m = qevtest::mpeg4post;

using Line = std::array<int, 10>;

// The ten samples of eight lines across an edge as a plane holding nothing
// else: rows -5..+4 (horizontal edge) or columns -5..+4 (vertical edge).
struct EdgePlane {
    // vertical selects the export and the plane's shape; upward selects a negative step. Tests
    // address samples through at, so they need not know either.
    bool vertical, upward;
    GuardedPlane<uint8_t> plane;

    EdgePlane(bool ver, bool up, int extra) : vertical(ver), upward(up), plane(ver ? 10 : 8, ver ? 8 : 10, 0, extra) {}
    // Sample k (s0..s9) of line i. A negative step walks the plane's rows upwards.
    uint8_t& at(int i, int k) {
        if (vertical) return plane.at(k, upward ? 7 - i : i);
        // Across a horizontal edge the step runs along the samples themselves. With a negative
        // step s0 is row 9 and s5 is row 4, and s6 is then found at pointer() + step(), as the
        // filter expects.
        return plane.at(i, upward ? 9 - k : k);
    }
    int32_t step() const { return upward ? -plane.stepBytes() : plane.stepBytes(); }
    uint8_t* pointer() { return &at(0, 5); }
    StatusCode run(int32_t qp, int32_t thr1, int32_t thr2) {
        return vertical ? qeviFilterDeblocking8x8VerEdge_MPEG4_8u_C1IR(pointer(), step(), qp, thr1, thr2)
                        : qeviFilterDeblocking8x8HorEdge_MPEG4_8u_C1IR(pointer(), step(), qp, thr1, thr2);
    }
    // Only s1..s8 of the lines may change.
    ::testing::AssertionResult onlyLinesChanged(const std::vector<uint8_t>& before) const {
        // The rectangle is given as left, top, width, height, here columns 1..8 of all rows. For
        // the horizontal edge it is rows 1..8, which mirroring maps onto themselves, so both step
        // signs share it.
        if (vertical) return plane.unchangedOutside(before, 1, 0, 8, 8);
        return plane.unchangedOutside(before, 0, 1, 8, 8);
    }
};

// in and out are the same line before and after filtering. One case is written to all eight lines,
// so the filter must treat each of them alike.
struct WorkedLine {
    const char* name;
    int32_t qp, thr1, thr2;
    Line in, out;
};

TEST(Mpeg4PostDeblocking, WorkedLines) {
    const Line step4 = {100, 100, 100, 100, 100, 104, 104, 104, 104, 104};
    // DC offset mode smooths when max - min is below 2 QP: at QP 4 that is 4 < 8. At QP 2 it is 4
    // < 4, so the line stays as it was.
    const Line step4Smoothed = {100, 100, 101, 101, 102, 103, 103, 104, 104, 104};
    // Default mode moves only s4 and s5. Here a30 is (5 * 4 - 2 * 4) / 8 = 1.5 and the flat sides
    // give 0, so the correction is 5 * 1.5 / 8, rounded to 1.
    const Line step4Default = {100, 100, 100, 100, 101, 103, 104, 104, 104, 104};
    // (2 * 50 - 5 * 50 + 5 * 58 - 2 * 58) / 8 = 24 / 8 = 3. QP 3 therefore sits exactly on the
    // limit, and at QP 4 the correction 5 * 3 / 8 rounds to 2, giving 52 and 56.
    const Line step8 = {50, 50, 50, 50, 50, 58, 58, 58, 58, 58};  // a30 = 3
    // The mode depends on how many of the nine neighbouring pairs differ by at most THR1, compared
    // with THR2. With THR1 = -1 the count is 0, which meets THR2 = 0 but not 1; with THR1 = 255 it
    // is 9, which can never meet 10.
    const std::vector<WorkedLine> cases = {
        {"flat: DC offset mode, unchanged", 7, 2, 6, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
        {"a step of 4, DC offset mode", 4, 2, 6, step4, step4Smoothed},
        {"a step of 4 at QP 2: max - min is not below 2 QP", 2, 2, 6, step4, step4},
        {"a ramp with a jump, default mode", 20, 2, 6, {60, 70, 80, 90, 100, 120, 130, 140, 150, 160},
         {60, 70, 80, 90, 101, 119, 130, 140, 150, 160}},
        {"a ramp with a jump, DC offset mode", 20, 2, 6, {100, 101, 102, 103, 104, 120, 121, 122, 123, 124},
         {100, 102, 104, 107, 110, 114, 117, 120, 122, 124}},
        {"|a30| equal to QP is left alone", 3, 2, 10, step8, step8},
        {"|a30| below QP", 4, 2, 10, step8, {50, 50, 50, 50, 52, 56, 58, 58, 58, 58}},
        {"a negative THR1 with THR2 0: DC offset mode", 4, -1, 0, step4, step4Smoothed},
        {"a negative THR1 with THR2 1: default mode", 4, -1, 1, step4, step4Default},
        {"extreme thresholds: DC offset mode", 4, INT32_MIN, INT32_MIN, step4, step4Smoothed},
        {"extreme thresholds: default mode", 4, INT32_MAX, INT32_MAX, step4, step4Default},
        {"every pair flat and THR2 10: default mode", 4, 255, 10, step4, step4Default},
    };
    for (const WorkedLine& c : cases)
        for (const bool vertical : {false, true})
            for (const bool upward : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (vertical ? ", vertical edge" : ", horizontal edge") +
                             (upward ? ", negative step" : ""));
                EdgePlane e(vertical, upward, 3);
                Rng rng(1);
                e.plane.fillRandom(rng, 0, 255);
                for (int i = 0; i < 8; ++i)
                    for (int k = 0; k < 10; ++k) e.at(i, k) = static_cast<uint8_t>(c.in[static_cast<size_t>(k)]);
                // The snapshot has to follow the writing of the lines, or onlyLinesChanged would
                // take the test's own writes to s0 and s9 for the filter's.
                const std::vector<uint8_t> before = e.plane.snapshot();
                ASSERT_EQ(e.run(c.qp, c.thr1, c.thr2), QEV_OK);
                for (int i = 0; i < 8; ++i)
                    for (int k = 0; k < 10; ++k) EXPECT_EQ(e.at(i, k), c.out[static_cast<size_t>(k)]) << "line " << i << " s" << k;
                EXPECT_TRUE(e.onlyLinesChanged(before));
            }
}

TEST(Mpeg4PostDeblocking, Refusals) {
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        EdgePlane e(vertical, false, 0);
        Rng rng(3);
        e.plane.fillRandom(rng, 0, 255);
        const std::vector<uint8_t> before = e.plane.snapshot();
        // The accepted range is 1..31, so 0 and 32 are the nearest values outside it, and the
        // extremes catch a check that does arithmetic on QP first.
        for (const int32_t qp : {0, 32, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(e.run(qp, 2, 6), QEV_ERR_QP);
        EXPECT_EQ(e.plane.snapshot(), before);
        // QP 0 is invalid as well, so this call also fixes the order of the checks: the pointer is
        // reported before the QP.
        EXPECT_EQ(qeviFilterDeblocking8x8HorEdge_MPEG4_8u_C1IR(nullptr, 8, 0, 2, 6), QEV_ERR_NULL_PTR);
        EXPECT_EQ(qeviFilterDeblocking8x8VerEdge_MPEG4_8u_C1IR(nullptr, 8, 4, 2, 6), QEV_ERR_NULL_PTR);
    }
}

// A line by kind: 0 uniform, 1 flat within +-2 with a step of up to 2 QP + 4
// at the edge, 2 flat within +-1 everywhere, 3 a smooth ramp with an edge jump,
// 4 0/255 extremes with flat runs.
Line randomLine(Rng& rng, int kind, int qp) {
    Line s{};
    auto clip = [](int64_t v) { return static_cast<int>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    const int64_t base = rng.range(0, 255);
    // The bound scales with QP and goes a little past 2 QP, so flat lines fall on both sides of
    // the limit that decides whether DC offset mode smooths.
    const int64_t jump = rng.range(-(2 * qp + 4), 2 * qp + 4);
    const int64_t slope = rng.range(-6, 6);
    for (int k = 0; k < 10; ++k) {
        switch (kind) {
            case 0: s[static_cast<size_t>(k)] = clip(rng.range(0, 255)); break;
            case 1: s[static_cast<size_t>(k)] = clip(base + rng.range(-2, 2) + (k >= 5 ? jump : 0)); break;
            case 2: s[static_cast<size_t>(k)] = clip(base + rng.range(-1, 1)); break;
            case 3: s[static_cast<size_t>(k)] = clip(base + slope * k + (k >= 5 ? jump : 0) + rng.range(-1, 1)); break;
            // One sample in four is random; the others are 0 before the edge and 255 behind it,
            // the largest step a line can have.
            default: s[static_cast<size_t>(k)] = rng.range(0, 3) == 0 ? clip(rng.range(0, 255)) : (k < 5 ? 0 : 255); break;
        }
    }
    return s;
}

TEST(Mpeg4PostDeblocking, MatchTheModel) {
    // Negative values make no pair flat and 300 makes every pair flat. In the list below, -3 and 0
    // are met by any line, while 10 and 20 exceed the nine pairs and force default mode.
    const int32_t thr1s[] = {-5, -1, 0, 1, 2, 3, 6, 300};
    const int32_t thr2s[] = {-3, 0, 1, 4, 6, 8, 9, 10, 20};
    // Counts what the model did for each line. The check after the loops fails if a change to the
    // generators or thresholds stops reaching one of the four outcomes, which the comparison alone
    // would not notice.
    int reached[2][2] = {};  // [DC offset mode][changed]
    for (const bool vertical : {false, true}) {
        for (int32_t qp = 1; qp <= 31; ++qp) {
            for (int round = 0; round < 24; ++round) {
                // Rounds stay below 24 and the vertical form adds 500, so the seeds of one QP
                // never run into those of the next.
                const uint64_t seed = 1000 * static_cast<uint64_t>(qp) + static_cast<uint64_t>(round) + (vertical ? 500 : 0);
                SCOPED_TRACE(std::string(vertical ? "vertical" : "horizontal") + " QP " + std::to_string(qp) + " " +
                             qevtest::seedTrace(seed));
                Rng rng(seed);
                const int32_t thr1 = thr1s[rng.range(0, 7)], thr2 = thr2s[rng.range(0, 8)];
                EdgePlane e(vertical, (round & 1) != 0, static_cast<int>(rng.range(0, 4)));
                e.plane.fillRandom(rng, 0, 255);
                std::array<Line, 8> want{};
                for (int i = 0; i < 8; ++i) {
                    Line s = randomLine(rng, static_cast<int>(rng.range(0, 4)), qp);
                    // The samples go into the plane before the model runs, because deblockLine
                    // changes s in place and s is then kept as the expected line.
                    for (int k = 0; k < 10; ++k) e.at(i, k) = static_cast<uint8_t>(s[static_cast<size_t>(k)]);
                    const m::DeblockTrace t = m::deblockLine(s, qp, thr1, thr2);
                    ++reached[t.dcMode][t.changed];
                    want[static_cast<size_t>(i)] = s;
                }
                const std::vector<uint8_t> before = e.plane.snapshot();
                ASSERT_EQ(e.run(qp, thr1, thr2), QEV_OK);
                for (int i = 0; i < 8; ++i)
                    for (int k = 0; k < 10; ++k)
                        ASSERT_EQ(e.at(i, k), want[static_cast<size_t>(i)][static_cast<size_t>(k)]) << "line " << i << " s" << k;
                ASSERT_TRUE(e.onlyLinesChanged(before));
            }
        }
    }
    for (int mode = 0; mode < 2; ++mode)
        for (int changed = 0; changed < 2; ++changed) EXPECT_GT(reached[mode][changed], 0) << mode << changed;
}

TEST(Mpeg4PostDeblocking, VerticalEdgeIsTheTransposedHorizontalEdge) {
    constexpr int kSize = 16;
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        std::vector<uint8_t> picture(kSize * kSize), transposed(kSize * kSize);
        const int64_t base = rng.range(20, 230);
        // Two samples in three lie within 3 of base and the rest are random, which mixes flat and
        // busy lines. base stays in 20..230, so the offsets cannot leave the byte range.
        for (auto& s : picture) s = static_cast<uint8_t>(rng.range(0, 2) ? base + rng.range(-3, 3) : rng.range(0, 255));
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) transposed[static_cast<size_t>(x * kSize + y)] = picture[static_cast<size_t>(y * kSize + x)];
        const int32_t qp = static_cast<int32_t>(rng.range(1, 31)), thr1 = static_cast<int32_t>(rng.range(-1, 4)),
                      thr2 = static_cast<int32_t>(rng.range(0, 10));
        // The filter needs eight columns from x0 and rows y0 - 5 to y0 + 4. The largest values, x0
        // = 8 and y0 = 11, end exactly at column 15 and row 15.
        const int x0 = static_cast<int>(rng.range(0, kSize - 8)), y0 = static_cast<int>(rng.range(5, kSize - 5));
        ASSERT_EQ(qeviFilterDeblocking8x8HorEdge_MPEG4_8u_C1IR(&picture[static_cast<size_t>(y0 * kSize + x0)], kSize, qp, thr1, thr2), QEV_OK);
        ASSERT_EQ(qeviFilterDeblocking8x8VerEdge_MPEG4_8u_C1IR(&transposed[static_cast<size_t>(x0 * kSize + y0)], kSize, qp, thr1, thr2), QEV_OK);
        // Comparing the whole picture and not just the filtered lines also reveals a stray write
        // made by only one of the two forms.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                ASSERT_EQ(transposed[static_cast<size_t>(x * kSize + y)], picture[static_cast<size_t>(y * kSize + x)]) << x << ", " << y;
    }
}

}  // namespace
