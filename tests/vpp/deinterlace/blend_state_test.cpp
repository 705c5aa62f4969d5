// The blend deinterlacers' weight state: the worked parameter sets, a grid of
// extreme thresholds and weights against the model of
// support/deinterlace_model.h and the invariants the blend relies on, the
// four build functions giving one result, the checks and their order, and the
// release rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/deinterlace_model.h"

namespace {

using qevtest::deint::BlendStateModel;
using qevtest::deint::BlendStateView;
using qevtest::deint::blendStateInvariantBroken;
using qevtest::deint::blendStateMismatch;
using qevtest::deint::modelBlendState;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
// Passes the size check, which refuses a width or height of 2; the model the results are compared
// with takes no size.
constexpr RoiSize kRoi{16, 16};

// Everything one build leaves behind, copied out so that it outlives the state: the next build
// overwrites the shared buffer, and an allocated state is released before buildWith returns.
// thresholds and weights are the arrays handed to the library, which it puts into ascending order
// in place.
struct Built {
    int32_t thresholds[2];
    double weights[2];
    DeinterlaceBlendState fields;  // pWeights cleared
    // 512 entries: the weight w for motion m at index m and 256 - w at index 256 + m. A full
    // weight is 256, one more than a byte can hold.
    std::vector<uint16_t> table;
};

// One build through one of the four functions, from a buffer full of `junk`.
Built buildWith(int form, int32_t t0, int32_t t1, double w0, double w1, uint8_t junk = 0xA5) {
    // When the build fails the table stays empty, which the size checks in matchesModel and
    // invariantsHold report instead of reading past its end.
    Built b{{t0, t1}, {w0, w1}, {}, {}};
    // 32 bytes of state, then 512 two-byte weights: 32 + 1024 = 1056. The state holds a pointer,
    // hence the alignment.
    alignas(8) static uint8_t buffer[1056];
    std::memset(buffer, junk, sizeof buffer);
    DeinterlaceBlendState* st = nullptr;
    StatusCode status = QEV_ERR_SIZE;
    // Forms 0 and 1 build in the buffer, so only there does the junk matter; forms 2 and 3 get
    // their memory from the library.
    switch (form) {
    case 0: status = qeviDeinterlaceBlendInit_8u_C1(kRoi, b.thresholds, b.weights, &st, buffer); break;
    case 1: status = qeviDeinterlaceBlendInit_8u_C2(kRoi, b.thresholds, b.weights, &st, buffer); break;
    case 2: status = qeviDeinterlaceBlendInitAlloc_8u_C1(kRoi, b.thresholds, b.weights, &st); break;
    default: status = qeviDeinterlaceBlendInitAlloc_8u_C2(kRoi, b.thresholds, b.weights, &st); break;
    }
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void; the return below takes its place.
    EXPECT_EQ(status, QEV_OK);
    if (status != QEV_OK || st == nullptr) return b;
    // origin records who owns the memory: 1 for a caller's buffer, 2 for an allocation. The
    // release functions accept only the second.
    EXPECT_EQ(st->origin, form < 2 ? 1 : 2);
    if (form < 2) {
        EXPECT_EQ(reinterpret_cast<uint8_t*>(st), buffer);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(st->pWeights), buffer + 32);
    }
    // The table has to be copied before the release below. pWeights is then cleared in the copy,
    // since it would point at freed or reused memory.
    b.table.assign(st->pWeights, st->pWeights + 512);
    b.fields = *st;
    b.fields.pWeights = nullptr;
    if (form >= 2) EXPECT_EQ((form == 2 ? qeviDeinterlaceBlendFree_8u_C1 : qeviDeinterlaceBlendFree_8u_C2)(st), QEV_OK);
    return b;
}

// The initialiser is positional and takes rampLast before rampFirst, the reverse of their order in
// Worked. The table goes in as a pointer into b, so b must outlive the view.
BlendStateView viewOf(const Built& b) {
    return BlendStateView{{b.thresholds[0], b.thresholds[1]},
                          {b.weights[0], b.weights[1]},
                          b.fields.slope,
                          b.fields.intercept,
                          b.fields.rampLast,
                          b.fields.rampFirst,
                          b.table.data()};
}

::testing::AssertionResult matchesModel(const Built& b, const BlendStateModel& m) {
    if (b.table.size() != 512) return ::testing::AssertionFailure() << "no table";
    // A null result means agreement; otherwise the text names what differs and goes into the
    // failure message.
    const char* fault = blendStateMismatch(viewOf(b), m);
    if (fault == nullptr) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << fault << " differs from the model";
}

::testing::AssertionResult invariantsHold(const Built& b) {
    if (b.table.size() != 512) return ::testing::AssertionFailure() << "no table";
    // This check looks at the state alone, without the model's numbers, so it can fail even where
    // library and model agree.
    const char* fault = blendStateInvariantBroken(viewOf(b));
    if (fault == nullptr) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "broken: " << fault;
}

// The table follows from four numbers: weight 0 below rampFirst, 256 above rampLast, and slope * m
// + intercept between them. An empty ramp has rampLast = rampFirst - 1 and makes a step at
// rampFirst: 10 and 9 give 0 at m = 9 and 256 at m = 10, while 256 and 255 put the step past the
// last m, so every weight is 0.
struct Worked {
    int32_t t0, t1;
    double w0, w1;
    int32_t slope, intercept, rampFirst, rampLast;
    std::vector<std::pair<int, int>> entries;  // (index, value)
};

TEST(BlendState, WorkedParameterSets) {
    // For thresholds 10 and 50 with weights 0 and 1 the slope is 256 / 40 = 6.4, kept as 6, and
    // the intercept is -10 * 6.4 = -64. So m = 10 gives -4, held at 0; m = 11 gives 2; m = 53
    // gives 254; and m = 54 would give 260, held at 256. The first row passes both pairs in
    // descending order and must end in the same state.
    const Worked cases[] = {
        {50, 10, 1.0, 0.0, 6, -64, 11, 53, {{10, 0}, {11, 2}, {53, 254}, {54, 256}, {256 + 11, 254}}},
        {10, 50, 0.0, 1.0, 6, -64, 11, 53, {{10, 0}, {11, 2}, {53, 254}, {54, 256}, {256 + 11, 254}}},
        {20, 80, 0.0, 1.0, 4, -85, 22, 85, {{21, 0}, {22, 3}, {80, 235}, {85, 255}, {86, 256}}},
        {0, 255, 0.0, 1.0, 1, 0, 0, 255, {{0, 0}, {1, 1}, {128, 128}, {255, 255}, {256 + 255, 1}}},
        {0, 1, 0.0, 1.0, 256, 0, 0, 1, {{0, 0}, {1, 256}, {200, 256}, {256, 256}}},
        {10, 10, 0.0, 1.0, 0, 0, 10, 9, {{9, 0}, {10, 256}, {255, 256}, {256 + 9, 256}}},
        {0, 0, 0.0, 1.0, 0, 0, 0, -1, {{0, 256}, {255, 256}}},
        {300, 300, 0.0, 1.0, 0, 0, 300, 299, {{0, 0}, {255, 0}, {256 + 255, 256}}},
        {0, 10, 2.0, 3.0, 0, 256, 0, 255, {{0, 256}, {255, 256}}},
        {10, 50, 0.0, 0.0, 0, 0, 0, 255, {{0, 0}, {255, 0}}},
        {0, 1, -100.0, -99.9, 0, 0, 256, 255, {{0, 0}, {1, 0}, {255, 0}}},
        // A foot below -32767: raised to e - 32767 and the slope taken again through (tHi, 256 * upper).
        {0, 200, -127.0, 1.0, 163, -32511, 200, 201, {{199, 0}, {200, 89}, {201, 252}, {202, 256}}},
        // The same with tHi 0 (no line to take again) and with a slope that comes out negative: every weight 0.
        {-1, 0, -32768.0, -200.0, 0, 0, 256, 255, {{0, 0}, {255, 0}}},
        {0, 1, -32768.0, -200.0, 0, 0, 256, 255, {{0, 0}, {1, 0}, {255, 0}}},
    };
    for (const Worked& c : cases) {
        SCOPED_TRACE("thresholds " + std::to_string(c.t0) + ", " + std::to_string(c.t1) + " weights " +
                     std::to_string(c.w0) + ", " + std::to_string(c.w1));
        const Built b = buildWith(0, c.t0, c.t1, c.w0, c.w1);
        // Each pair is sorted on its own: swapping the thresholds does not swap the weights, so
        // the lower weight always goes with the lower threshold.
        EXPECT_EQ(b.thresholds[0], std::min(c.t0, c.t1));
        EXPECT_EQ(b.thresholds[1], std::max(c.t0, c.t1));
        EXPECT_EQ(b.weights[0], std::min(c.w0, c.w1));
        EXPECT_EQ(b.weights[1], std::max(c.w0, c.w1));
        EXPECT_EQ(b.fields.slope, c.slope);
        EXPECT_EQ(b.fields.intercept, c.intercept);
        EXPECT_EQ(b.fields.rampFirst, c.rampFirst);
        EXPECT_EQ(b.fields.rampLast, c.rampLast);
        for (auto [i, v] : c.entries) EXPECT_EQ(b.table[i], v) << "entry " << i;
        EXPECT_TRUE(invariantsHold(b));
        EXPECT_TRUE(matchesModel(b, modelBlendState(c.t0, c.t1, c.w0, c.w1)));
    }
}

// The four build functions give one state, whatever the buffer held before.
TEST(BlendState, EveryBuildFunctionGivesTheSameState) {
    // The distance between the last-but-one pair's ends is 2^32 - 1, which does not fit in
    // int32_t.
    const int32_t pairs[][2] = {{10, 50}, {7, 7}, {kMin32, kMax32}, {-3, 2}};
    // Two of these pairs are in descending order, and infinity is a valid weight here, unlike NaN.
    const double weights[][2] = {{0.0, 1.0}, {0.3, -2.0}, {kInf, 0.5}, {-40000.0, 1e9}};
    for (const auto& t : pairs)
        for (const auto& w : weights) {
            // The reference is built over zeros and the others over 0xFF, so a byte of the fields
            // or table that Init left unwritten would differ between the two.
            const Built first = buildWith(0, t[0], t[1], w[0], w[1], 0x00);
            for (int form = 0; form < 4; ++form) {
                const Built other = buildWith(form, t[0], t[1], w[0], w[1], 0xFF);
                EXPECT_TRUE(matchesModel(other, modelBlendState(t[0], t[1], w[0], w[1])))
                    << "form " << form << " thresholds " << t[0] << ", " << t[1];
                // origin is left out of the comparison because it differs between the buffer and
                // the allocating forms.
                EXPECT_EQ(other.fields.slope, first.fields.slope) << "form " << form;
                EXPECT_EQ(other.fields.intercept, first.fields.intercept) << "form " << form;
                EXPECT_EQ(other.fields.rampLast, first.fields.rampLast) << "form " << form;
                EXPECT_EQ(other.fields.rampFirst, first.fields.rampFirst) << "form " << form;
                EXPECT_EQ(other.table, first.table) << "form " << form;
            }
        }
}

// Thresholds and weights at and beyond every bound, each pair in both orders.
TEST(BlendState, ExtremeParametersKeepTheInvariants) {
    const int32_t thresholds[] = {kMin32, -100000, -256, -1, 0, 1, 2, 10, 127, 254, 255, 256, 300, 65536, kMax32};
    // With a lower threshold of 0, -127 and -126 fall on either side of the lowest intercept seen
    // for a full upper weight: 256 * -127 = -32512 is one below -32511, while 256 * -126 = -32256
    // is above it.
    const double weights[] = {-kInf, -1e300, -40000.0, -32768.0, -127.0, -126.0, -1.0, -1e-9, -0.0, 0.0,
                              1e-9, 0.25, 0.5, 0.999, 1.0, 1.5, 2.0, 128.5, 32767.0, 40000.0, 1e300, kInf};
    for (int32_t t0 : thresholds)
        for (int32_t t1 : thresholds)
            for (double w0 : weights)
                for (double w1 : weights) {
                    // 15 * 15 threshold pairs times 22 * 22 weight pairs make 108900 builds, so
                    // one buffer form is used here and the equality of the four forms is left to
                    // the test above.
                    const Built b = buildWith(0, t0, t1, w0, w1);
                    // Called only when an assertion fails, which spares the loop the string work.
                    // std::to_string prints six decimals, so 1e-9 and 0.0 look alike in the
                    // message.
                    const auto where = [&] {
                        return "thresholds " + std::to_string(t0) + ", " + std::to_string(t1) + " weights " +
                               std::to_string(w0) + ", " + std::to_string(w1);
                    };
                    ASSERT_TRUE(invariantsHold(b)) << where();
                    ASSERT_TRUE(matchesModel(b, modelBlendState(t0, t1, w0, w1))) << where();
                }
}

TEST(BlendState, GetSizeIs1056UnderBothNames) {
    for (auto* getSize : {qeviDeinterlaceBlendGetSize_8u_C1, qeviDeinterlaceBlendGetSize_8u_C2}) {
        // Starts at a value no size can have, so a call that returned QEV_OK without writing would
        // be noticed.
        int32_t size = -1;
        EXPECT_EQ(getSize(&size), QEV_OK);
        EXPECT_EQ(size, 1056);
        EXPECT_EQ(getSize(nullptr), QEV_ERR_NULL_PTR);
    }
    EXPECT_EQ(sizeof(DeinterlaceBlendState), 32u);
}

// Each failing call writes nothing: not the thresholds, the weights, *ppState or the buffer.
TEST(BlendState, RefusedArgumentsWriteNothing) {
    // Most rows carry more than one fault, and the expected status shows which check comes first:
    // pointers, then size, then the NaN test. "width 2" has a NaN weight as well and must still
    // give QEV_ERR_SIZE.
    struct Case {
        const char* what;
        bool nullState, nullBuffer, nullThresholds, nullWeights;
        RoiSize roi;
        double w0;
        // The two differ for "null buffer only": InitAlloc takes no buffer, so it gets past the
        // pointers and stops at the 2 by 2 size.
        StatusCode init, initAlloc;
    };
    const Case cases[] = {
        {"null ppState", true, false, false, false, {2, 2}, kNaN, QEV_ERR_NULL_PTR, QEV_ERR_NULL_PTR},
        {"null buffer", false, true, true, true, {2, 2}, kNaN, QEV_ERR_NULL_PTR, QEV_ERR_NULL_PTR},
        {"null buffer only", false, true, false, false, {2, 2}, kNaN, QEV_ERR_NULL_PTR, QEV_ERR_SIZE},
        {"null thresholds", false, false, true, false, {2, 2}, kNaN, QEV_ERR_NULL_PTR, QEV_ERR_NULL_PTR},
        {"null weights", false, false, false, true, {2, 2}, kNaN, QEV_ERR_NULL_PTR, QEV_ERR_NULL_PTR},
        {"width 2", false, false, false, false, {2, 3}, kNaN, QEV_ERR_SIZE, QEV_ERR_SIZE},
        {"height 2", false, false, false, false, {3, 2}, 0.0, QEV_ERR_SIZE, QEV_ERR_SIZE},
        {"negative width", false, false, false, false, {kMin32, 9}, 0.0, QEV_ERR_SIZE, QEV_ERR_SIZE},
        {"NaN weight", false, false, false, false, {3, 3}, kNaN, QEV_ERR_RANGE, QEV_ERR_RANGE},
        {"negative NaN", false, false, false, false, {3, 3}, -kNaN, QEV_ERR_RANGE, QEV_ERR_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool alloc : {false, true}) {
            // Puts the row's weight in the first slot and then in the second, so that a NaN test
            // covering just one of them fails.
            for (bool nanSecond : {false, true}) {
                // Descending on purpose: a call that sorted the thresholds before finishing its
                // checks would leave 10, 50 behind.
                int32_t thresholds[2] = {50, 10};
                double weights[2] = {1.0, 0.0};
                weights[nanSecond ? 1 : 0] = c.w0;
                // The weights are compared as bytes, because a NaN is unequal even to itself.
                double saved[2];
                std::memcpy(saved, weights, sizeof saved);
                alignas(8) uint8_t buffer[1056];
                std::memset(buffer, 0x5A, sizeof buffer);
                // Neither null nor the address a successful Init would store, so clearing *ppState
                // shows up as much as setting it. It is never dereferenced.
                DeinterlaceBlendState* marker = reinterpret_cast<DeinterlaceBlendState*>(buffer + 8);
                DeinterlaceBlendState* st = marker;
                DeinterlaceBlendState** pp = c.nullState ? nullptr : &st;
                int32_t* t = c.nullThresholds ? nullptr : thresholds;
                double* w = c.nullWeights ? nullptr : weights;
                for (int form = 0; form < 2; ++form) {
                    StatusCode status;
                    if (alloc)
                        status = (form == 0 ? qeviDeinterlaceBlendInitAlloc_8u_C1
                                            : qeviDeinterlaceBlendInitAlloc_8u_C2)(c.roi, t, w, pp);
                    else
                        status = (form == 0 ? qeviDeinterlaceBlendInit_8u_C1 : qeviDeinterlaceBlendInit_8u_C2)(
                            c.roi, t, w, pp, c.nullBuffer ? nullptr : buffer);
                    EXPECT_EQ(status, alloc ? c.initAlloc : c.init) << (alloc ? "InitAlloc" : "Init") << " " << form;
                    EXPECT_EQ(st, marker);
                    EXPECT_EQ(thresholds[0], 50);
                    EXPECT_EQ(thresholds[1], 10);
                    EXPECT_EQ(std::memcmp(weights, saved, sizeof saved), 0);
                    for (uint8_t byte : buffer) ASSERT_EQ(byte, 0x5A);
                }
            }
        }
    }
}

TEST(BlendState, FreeReleasesOnlyAllocatedStates) {
    for (auto* release : {qeviDeinterlaceBlendFree_8u_C1, qeviDeinterlaceBlendFree_8u_C2}) {
        EXPECT_EQ(release(nullptr), QEV_ERR_NULL_PTR);
        int32_t t[2] = {10, 50};
        double w[2] = {0.0, 1.0};
        alignas(8) uint8_t buffer[1056];
        DeinterlaceBlendState* st = nullptr;
        ASSERT_EQ(qeviDeinterlaceBlendInit_8u_C1(kRoi, t, w, &st, buffer), QEV_OK);
        const std::vector<uint8_t> before(buffer, buffer + sizeof buffer);
        // A state in the caller's buffer is refused with its bytes unchanged; the buffer stays the
        // caller's to manage.
        EXPECT_EQ(release(st), QEV_ERR_CONTEXT);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), buffer));
        // Allocated through the C2 name and released through each name in turn, so either release
        // function must take a state from the other's allocator.
        ASSERT_EQ(qeviDeinterlaceBlendInitAlloc_8u_C2(kRoi, t, w, &st), QEV_OK);
        EXPECT_EQ(st->origin, 2);
        EXPECT_EQ(release(st), QEV_OK);
    }
}

}  // namespace
