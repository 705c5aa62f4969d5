// The H.263 edge filters: the worked lines of the deblocking and
// block-boundary filters on every form, the refusals, and the exports against
// the scalar model for every QP on random lines, lines around the ramp
// thresholds and 0/255 extremes, with positive and negative steps, in planes
// whose samples beyond the lines a form may touch are compared after the call.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/h26x_filters_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedPlane;
using qevtest::Rng;
namespace m = qevtest::h26x;

enum class Form { Deblock8, Deblock16, Boundary };

struct Filter {
    const char* name;
    Form form;
    bool vertical;
    int lines;
};

const Filter kFilters[6] = {
    {"8x8 horizontal", Form::Deblock8, false, 8},     {"8x8 vertical", Form::Deblock8, true, 8},
    {"16x16 horizontal", Form::Deblock16, false, 16}, {"16x16 vertical", Form::Deblock16, true, 16},
    {"boundary horizontal", Form::Boundary, false, 16}, {"boundary vertical", Form::Boundary, true, 16},
};

StatusCode run(const Filter& f, uint8_t* p, int32_t step, int32_t qp) {
    switch (f.form) {
        case Form::Deblock8:
            return f.vertical ? qeviFilterDeblocking8x8VerEdge_H263_8u_C1IR(p, step, qp)
                              : qeviFilterDeblocking8x8HorEdge_H263_8u_C1IR(p, step, qp);
        case Form::Deblock16:
            return f.vertical ? qeviFilterDeblocking16x16VerEdge_H263_8u_C1IR(p, step)
                              : qeviFilterDeblocking16x16HorEdge_H263_8u_C1IR(p, step);
        default:
            return f.vertical ? qeviFilterBlockBoundaryVerEdge_H263_8u_C1IR(p, step)
                              : qeviFilterBlockBoundaryHorEdge_H263_8u_C1IR(p, step);
    }
}

void runModel(const Filter& f, uint8_t* p, int32_t step, int32_t qp) {
    if (f.form == Form::Boundary) m::blockBoundaryEdge(p, step, f.vertical);
    else m::deblockEdge(p, step, f.vertical, f.lines, f.form == Form::Deblock8 ? m::kStrength[qp] : -1);
}

// The lines of an edge as a plane: a..d are plane columns 0..3 (vertical edge)
// or rows 0..3 (horizontal edge), the lines run along the other direction.
struct EdgePlane {
    const Filter& f;
    GuardedPlane<uint8_t> plane;
    bool upward;  // a negative step: the lines and a..d are walked from the far end

    EdgePlane(const Filter& filter, int margin, int extra, bool up)
        : f(filter), plane(filter.vertical ? 4 : filter.lines, filter.vertical ? filter.lines : 4, margin, extra),
          upward(up) {}
    // Sample k (0 a .. 3 d) of line i.
    uint8_t& at(int i, int k) {
        if (f.vertical) return plane.at(k, upward ? f.lines - 1 - i : i);
        return plane.at(i, upward ? 3 - k : k);
    }
    int32_t step() const { return upward ? -plane.stepBytes() : plane.stepBytes(); }
    uint8_t* pointer() { return &at(0, 2); }
};

struct WorkedLine {
    const char* name;
    Form form;
    int32_t qp;
    std::array<int, 4> in, out;
};

TEST(H263EdgeFilters, WorkedLines) {
    const std::vector<WorkedLine> cases = {
        {"flat, 8x8", Form::Deblock8, 7, {90, 90, 90, 90}, {90, 90, 90, 90}},
        {"flat, 16x16", Form::Deblock16, 0, {3, 3, 3, 3}, {3, 3, 3, 3}},
        {"flat, boundary", Form::Boundary, 0, {0, 255, 255, 0}, {0, 255, 255, 0}},
        {"a step of 80 is past 2 x strength at QP 31", Form::Deblock8, 31, {0, 0, 80, 80}, {0, 0, 80, 80}},
        {"a step of 80 without strength", Form::Deblock16, 0, {0, 0, 80, 80}, {15, 30, 50, 65}},
        {"a step of 40 on the ramp at QP 31", Form::Deblock8, 31, {0, 0, 40, 40}, {4, 9, 31, 36}},
        {"a step of 40 without strength", Form::Deblock16, 0, {0, 0, 40, 40}, {7, 15, 25, 33}},
        {"QP 1: the d2 clamp is 0", Form::Deblock8, 1, {0, 0, 3, 4}, {0, 1, 2, 4}},
        {"a negative delta rounds towards zero", Form::Deblock8, 31, {0, 3, 1, 1}, {0, 2, 2, 1}},
        {"c - d1 is clipped to 255", Form::Deblock16, 0, {0, 255, 255, 255}, {15, 224, 255, 240}},
        {"alternating extremes", Form::Deblock16, 0, {255, 0, 255, 0}, {192, 159, 96, 63}},
        {"boundary 0 | 255", Form::Boundary, 0, {9, 0, 255, 9}, {9, 64, 191, 9}},
        {"boundary rounds halves up", Form::Boundary, 0, {0, 1, 3, 0}, {0, 2, 3, 0}},
    };
    for (const WorkedLine& c : cases) {
        for (const Filter& f : kFilters) {
            if (f.form != c.form) continue;
            for (const bool upward : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", " + f.name + (upward ? ", negative step" : ""));
                EdgePlane e(f, 2, 0, upward);
                e.plane.fill(0xEE);
                for (int i = 0; i < f.lines; ++i)
                    for (int k = 0; k < 4; ++k) e.at(i, k) = static_cast<uint8_t>(c.in[k]);
                const std::vector<uint8_t> before = e.plane.snapshot();
                EXPECT_EQ(run(f, e.pointer(), e.step(), c.qp), QEV_OK);
                for (int i = 0; i < f.lines; ++i)
                    for (int k = 0; k < 4; ++k) EXPECT_EQ(e.at(i, k), c.out[k]) << "line " << i << ", sample " << k;
                EXPECT_TRUE(e.plane.unchangedOutside(before, 0, 0, e.plane.width(), e.plane.height()));
            }
        }
    }
}

TEST(H263EdgeFilters, Refusals) {
    for (const Filter& f : kFilters) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(run(f, nullptr, 64, 5), QEV_ERR_NULL_PTR);
        if (f.form != Form::Deblock8) continue;
        EdgePlane e(f, 2, 0, false);
        Rng rng(7);
        e.plane.fillRandom(rng, 0, 255);
        const std::vector<uint8_t> before = e.plane.snapshot();
        for (const int32_t qp : {0, 32, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(run(f, e.pointer(), e.step(), qp), QEV_ERR_QP);
        EXPECT_EQ(e.plane.snapshot(), before);
        EXPECT_EQ(run(f, nullptr, 64, 0), QEV_ERR_NULL_PTR);  // the pointer before the QP
    }
}

// One line by kind: random samples, a line near the ramp thresholds of the
// strength (b and c apart by up to 4 x (strength + 2), a and d near them), or
// 0/255 extremes.
std::array<uint8_t, 4> randomLine(Rng& rng, int kind, int32_t strength) {
    auto clip = [](int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    if (kind == 0) return {clip(rng.range(0, 255)), clip(rng.range(0, 255)), clip(rng.range(0, 255)), clip(rng.range(0, 255))};
    if (kind == 1) {
        const int64_t span = 4 * (strength + 2);
        const int64_t b = rng.range(0, 255), c = b + rng.range(-span, span);
        return {clip(b + rng.range(-9, 9)), clip(b), clip(c), clip(c + rng.range(-9, 9))};
    }
    return {rng.coin() ? uint8_t{255} : uint8_t{0}, rng.coin() ? uint8_t{255} : uint8_t{0},
            rng.coin() ? uint8_t{255} : uint8_t{0}, rng.coin() ? uint8_t{255} : uint8_t{0}};
}

TEST(H263EdgeFilters, MatchTheModel) {
    for (const Filter& f : kFilters) {
        for (int32_t qp = 1; qp <= 31; ++qp) {
            for (int round = 0; round < 24; ++round) {
                const uint64_t seed = static_cast<uint64_t>(1000 * qp + 37 * round) + static_cast<uint64_t>(f.form) * 100000 + (f.vertical ? 1 : 0);
                SCOPED_TRACE(std::string(f.name) + ", QP " + std::to_string(qp) + ", " + qevtest::seedTrace(seed));
                Rng rng(seed);
                const bool upward = round % 2 != 0;
                // Every other round the plane has no margin: the lines touch unreadable memory.
                const int margin = round % 4 < 2 ? 3 : 0;
                const int extra = static_cast<int>(rng.range(0, 5));
                EdgePlane got(f, margin, extra, upward), want(f, margin, extra, upward);
                got.plane.fillRandom(rng, 0, 255);
                for (int i = 0; i < f.lines; ++i) {
                    const std::array<uint8_t, 4> line = randomLine(rng, (round / 4 + i) % 3, m::kStrength[qp]);
                    for (int k = 0; k < 4; ++k) got.at(i, k) = line[static_cast<size_t>(k)];
                }
                const std::vector<uint8_t> before = got.plane.snapshot();
                std::copy(before.begin(), before.end(), want.plane.storage());
                runModel(f, want.pointer(), want.step(), qp);
                ASSERT_EQ(run(f, got.pointer(), got.step(), qp), QEV_OK);
                ASSERT_EQ(got.plane.snapshot(), want.plane.snapshot());
                // Only a..d (b and c for the boundary filter) of the lines may change.
                const int first = f.form == Form::Boundary ? 1 : 0, count = f.form == Form::Boundary ? 2 : 4;
                if (f.vertical)
                    ASSERT_TRUE(got.plane.unchangedOutside(before, first, 0, count, f.lines));
                else
                    ASSERT_TRUE(got.plane.unchangedOutside(before, 0, upward ? 3 - first - count + 1 : first, f.lines, count));
            }
        }
    }
}

}  // namespace
