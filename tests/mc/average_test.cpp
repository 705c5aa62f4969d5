// Block averages and interpolate-and-average against the model: the rounding-up
// average (p + q + 1) >> 1 of two blocks, and of a half-sample prediction
// (rounded first) with the destination, at every table entry and masked code,
// with random steps of either sign, aliasing, hand-worked values and the
// cross-checks with the copies and the plain averages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/h264_weight_model.h"
#include "support/mc_model.h"
#include "support/random.h"

namespace {

using qevtest::Rng;
using qevtest::mc::SourceRows;
using qevtest::weight::Rows;
namespace model = qevtest::mc;

using InPlaceFn = StatusCode (*)(const uint8_t*, int32_t, uint8_t*, int32_t);
using ThreeBlockFn = StatusCode (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, uint8_t*, int32_t);
using InterpolateAverageFn = StatusCode (*)(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t);

// The two averaging exports for one square block size, n samples on a side. inPlace reads its
// second block as a source and overwrites it, while threeBlock writes its result to a separate
// destination.
struct AverageExport {
    const char* name;
    InPlaceFn inPlace;
    ThreeBlockFn threeBlock;
    int n;
};
const AverageExport kAverages[] = {
    {"16x16", qeviAverage16x16_8u_C1IR, qeviAverage16x16_8u_C1R, 16},
    {"8x8", qeviAverage8x8_8u_C1IR, qeviAverage8x8_8u_C1R, 8},
};

// Pairs an interpolate-and-average export with the copy of the same size. Both take the same
// arguments, so a test can pass identical source, step and code to each; the copy overwrites the
// destination where fn averages into it.
struct InterpolateAverageExport {
    const char* name;
    InterpolateAverageFn fn;
    InterpolateAverageFn copy;  // the copy of the same size
    int w, h;
};
const InterpolateAverageExport kInterpolateAverages[] = {
    {"16x16", qeviInterpolateAverage16x16_8u_C1IR, qeviCopy16x16HP_8u_C1R, 16, 16},
    {"16x8", qeviInterpolateAverage16x8_8u_C1IR, qeviCopy16x8HP_8u_C1R, 16, 8},
    {"8x8", qeviInterpolateAverage8x8_8u_C1IR, qeviCopy8x8HP_8u_C1R, 8, 8},
    {"8x4", qeviInterpolateAverage8x4_8u_C1IR, qeviCopy8x4HP_8u_C1R, 8, 4},
};

// The acc and rounding arguments of one call, unmasked, just as they are passed to the export.
struct Code {
    int32_t acc, rounding;
};
// The first eight codes are the combinations of acc 0 to 3 with rounding 0 and 1. The others carry
// extra or negative high bits that must not matter: acc -4 means full sample because -4 & 3 is 0,
// acc 5 acts as 1, and rounding 3 or -1 acts as 1 while rounding 2 acts as 0.
const Code kCodes[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1},  {2, 0}, {2, 1}, {3, 0},  {3, 1},
                       {4, 1}, {-4, 0}, {5, 0}, {-1, 1}, {1, 3}, {3, 2}, {2, -1}, {7, -1}};

// Packs the w by h samples into a vector with no gaps, sample (x, y) at index y * w + x, whatever
// the step or row direction of the storage. Tests use it to keep inputs that a call is about to
// overwrite, and to compare blocks with different steps.
std::vector<uint8_t> blockOf(Rows<uint8_t>& rows, int w, int h) {
    std::vector<uint8_t> v(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[static_cast<size_t>(y) * w + x] = rows.at(x, y);
    return v;
}

// Each iteration runs both forms on the same pair of blocks. The three-block call has to come
// first, because the in-place call replaces b with the result.
TEST(BlockAverage, MatchesModelWithStepsOfEitherSign) {
    uint64_t seed = 500;
    for (const AverageExport& e : kAverages)
        for (int iter = 0; iter < 30; ++iter) {
            ++seed;
            SCOPED_TRACE(std::string(e.name) + " " + qevtest::seedTrace(seed));
            Rng rng(seed);
            const int n = e.n, kind = iter % 3;
            // Every step is at least n, so rows never overlap. strideB runs through n, n + 2 and
            // so on up to n + 8, which makes b gapless on every fifth iteration.
            const int32_t strideA = n + static_cast<int32_t>(rng.range(0, 9)), strideB = n + 2 * (iter % 5);
            const int32_t strideD = n + static_cast<int32_t>(rng.range(0, 9));
            // The row directions of a and b go through all four combinations in every four
            // iterations; d below changes on a cycle of three, so twelve iterations cover all
            // eight.
            Rows<uint8_t> a(n, n, strideA, iter % 2 == 0, 0), b(n, n, strideB, iter % 4 < 2, 0);
            a.fill([&] { return model::drawSample(rng, kind, 0); });
            b.fill([&] { return model::drawSample(rng, kind, 0); });
            // Expected values come from these copies, not from the live blocks, since b no longer
            // holds its input after the in-place call.
            const auto a0 = blockOf(a, n, n), b0 = blockOf(b, n, n);

            Rows<uint8_t> d(n, n, strideD, iter % 3 == 0);
            d.fill([&] { return rng.range(0, 255); });
            // Taken after the fill and before the call, so that any byte changed outside the n by
            // n block is put down to the call.
            auto before = d.snapshot();
            ASSERT_EQ(e.threeBlock(a.origin(), a.step(), b.origin(), b.step(), d.origin(), d.step()), QEV_OK);
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) ASSERT_EQ(d.at(x, y), model::averageUp(a0[y * n + x], b0[y * n + x]));
            EXPECT_TRUE(d.unchangedOutside(before, n, n));

            // The snapshot variable now holds b, which is the destination of the next call.
            // Results are still checked against b0, so a three-block call that had altered its
            // source b could show up here as well.
            before = b.snapshot();
            ASSERT_EQ(e.inPlace(a.origin(), a.step(), b.origin(), b.step()), QEV_OK);
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) ASSERT_EQ(b.at(x, y), model::averageUp(a0[y * n + x], b0[y * n + x]));
            EXPECT_TRUE(b.unchangedOutside(before, n, n));
        }
}

// The destination may be a source (same address and step): as the first or the
// second source of the three-block form, or as the source of the in-place form.
TEST(BlockAverage, DestinationMayBeASource) {
    // One generator serves all the cases, so the data of a case depends on the cases run before
    // it; adding or reordering cases changes the later blocks.
    Rng rng(61);
    for (const AverageExport& e : kAverages)
        for (int which = 0; which < 3; ++which) {
            const int n = e.n;
            // The destination is a in all three cases. Only case 1 stores it bottom-up, so
            // aliasing is also tried with a negative step.
            Rows<uint8_t> a(n, n, n + 3, which == 1), b(n, n, n + 5);
            a.fill([&] { return rng.range(0, 255); });
            b.fill([&] { return rng.range(0, 255); });
            const auto a0 = blockOf(a, n, n), b0 = blockOf(b, n, n);
            std::vector<uint8_t> expect(a0.size());
            // Cases 0 and 1 share one expectation because the average is symmetric in its sources.
            // In case 2 the block must come out unchanged, as (p + p + 1) >> 1 is p: for 7, 15 >>
            // 1 is 7.
            for (size_t i = 0; i < expect.size(); ++i)
                expect[i] = static_cast<uint8_t>(model::averageUp(a0[i], which == 2 ? a0[i] : b0[i]));
            if (which == 0)
                ASSERT_EQ(e.threeBlock(a.origin(), a.step(), b.origin(), b.step(), a.origin(), a.step()), QEV_OK);
            else if (which == 1)
                ASSERT_EQ(e.threeBlock(b.origin(), b.step(), a.origin(), a.step(), a.origin(), a.step()), QEV_OK);
            else
                ASSERT_EQ(e.inPlace(a.origin(), a.step(), a.origin(), a.step()), QEV_OK);  // averaged with itself
            EXPECT_EQ(blockOf(a, n, n), expect) << e.name << " case " << which;
        }
}

TEST(BlockAverage, HandWorkedValues) {
    struct Case {
        uint8_t p, q, expect;
    };
    // The sum needs more than eight bits: 254 and 255 give 510 >> 1 = 255, and 0 and 255 give 256
    // >> 1 = 128. An odd sum rounds up, so 10 and 13 give 24 >> 1 = 12.
    const Case cases[] = {{0, 1, 1}, {254, 255, 255}, {255, 255, 255}, {0, 255, 128}, {10, 13, 12}, {0, 0, 0}};
    for (const AverageExport& e : kAverages)
        for (const Case& c : cases) {
            // All buffers are 16x16 even for the 8x8 export, so the samples beyond its block can
            // be checked for stray writes.
            std::vector<uint8_t> p(256, c.p), q(256, c.q), d(256, 9);
            ASSERT_EQ(e.threeBlock(p.data(), 16, q.data(), 16, d.data(), 16), QEV_OK);
            // Must follow the three-block call, which still needs the original q.
            ASSERT_EQ(e.inPlace(p.data(), 16, q.data(), 16), QEV_OK);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    // Outside the block d keeps its fill value 9, and q below keeps its input
                    // value c.q.
                    const uint8_t want = (x < e.n && y < e.n) ? c.expect : 9;
                    ASSERT_EQ(d[y * 16 + x], want) << e.name << " " << int(c.p) << ", " << int(c.q);
                    ASSERT_EQ(q[y * 16 + x], (x < e.n && y < e.n) ? c.expect : c.q) << e.name;
                }
        }
}

// Runs 4 sizes by 16 codes by 10 iterations, 640 blocks, each with its own seed, so a failing one
// can be rebuilt from the trace alone.
TEST(InterpolateAverage, MatchesModelForEveryEntryAndCode) {
    uint64_t seed = 600;
    for (const InterpolateAverageExport& e : kInterpolateAverages)
        for (const Code& code : kCodes)
            for (int iter = 0; iter < 10; ++iter) {
                ++seed;
                SCOPED_TRACE(std::string(e.name) + " acc " + std::to_string(code.acc) + " rounding " +
                             std::to_string(code.rounding) + " " + qevtest::seedTrace(seed));
                Rng rng(seed);
                // The model gets the masked position and rounding, while the export gets the raw
                // code, so the export has to do the masking itself to agree.
                const int pos = model::positionOf(code.acc), r = code.rounding & 1, kind = iter % 3;
                const int cols = model::columnsRead(e.w, pos), rows = model::rowsRead(e.h, pos);
                // The source holds just the columns and rows this position reads, so a read beyond
                // them can hit the unreadable page instead of passing unnoticed.
                SourceRows src(cols, rows, cols + static_cast<int>(rng.range(0, 9)), rng.coin(), rng.coin());
                src.fill([&](int64_t i) { return model::drawSample(rng, kind, i); });
                Rows<uint8_t> d(e.w, e.h, e.w + static_cast<int32_t>(rng.range(0, 9)), rng.coin());
                d.fill([&] { return model::drawSample(rng, kind, 0); });
                // The destination is also an input here, so its samples must be saved before the
                // call overwrites them.
                const auto d0 = blockOf(d, e.w, e.h);
                const auto before = d.snapshot();
                ASSERT_EQ(e.fn(src.origin(), src.step(), d.origin(), d.step(), code.acc, code.rounding), QEV_OK);
                // The model rounds twice, as the export must: the prediction is first brought to a
                // whole sample using r, and that result is then averaged upwards with the old
                // destination whatever r is.
                for (int y = 0; y < e.h; ++y)
                    for (int x = 0; x < e.w; ++x)
                        ASSERT_EQ(d.at(x, y),
                                  model::averageUp(model::predict(src.ref(), x, y, pos, r), d0[y * e.w + x]))
                            << "at (" << x << ", " << y << ")";
                EXPECT_TRUE(d.unchangedOutside(before, e.w, e.h));
            }
}

// Interpolate-and-average equals the copy of the same size into a scratch block
// followed by an in-place average; at the full-sample position it equals the
// 16x16 and 8x8 in-place averages.
TEST(InterpolateAverage, EqualsCopyThenAverage) {
    Rng rng(77);
    // Seventeen rows of 24 samples leave the extra row and column that a 16x16 block needs at the
    // half-sample positions.
    std::vector<uint8_t> ref(17 * 24);
    for (auto& v : ref) v = static_cast<uint8_t>(rng.range(0, 255));
    for (const InterpolateAverageExport& e : kInterpolateAverages)
        for (const Code& code : kCodes) {
            std::vector<uint8_t> start(16 * 16);
            for (auto& v : start) v = static_cast<uint8_t>(rng.range(0, 255));
            // Both results start from the same bytes and are compared over all 256 samples, so the
            // comparison also catches a write outside the w by h block.
            std::vector<uint8_t> direct = start, twoStep = start, scratch(16 * 16);
            ASSERT_EQ(e.fn(ref.data(), 24, direct.data(), 16, code.acc, code.rounding), QEV_OK);
            ASSERT_EQ(e.copy(ref.data(), 24, scratch.data(), 16, code.acc, code.rounding), QEV_OK);
            // The model does the averaging step, which lets the same loop serve 16x8 and 8x4,
            // sizes that have no entry in kAverages.
            for (int y = 0; y < e.h; ++y)
                for (int x = 0; x < e.w; ++x)
                    twoStep[y * 16 + x] = static_cast<uint8_t>(model::averageUp(scratch[y * 16 + x], twoStep[y * 16 + x]));
            EXPECT_EQ(direct, twoStep) << e.name << " acc " << code.acc << " rounding " << code.rounding;
            // Reached for acc 0, 4 and -4 with the square sizes. The plain average has no rounding
            // argument, so a match also shows that rounding has no effect at full sample.
            if ((code.acc & 3) == 0 && e.w == e.h) {
                std::vector<uint8_t> plain = start;
                const InPlaceFn average = e.w == 16 ? qeviAverage16x16_8u_C1IR : qeviAverage8x8_8u_C1IR;
                ASSERT_EQ(average(ref.data(), 24, plain.data(), 16), QEV_OK);
                EXPECT_EQ(direct, plain) << e.name << " rounding " << code.rounding;
            }
        }
}

TEST(InterpolateAverage, HandWorkedValues) {
    struct Case {
        int32_t acc, rounding;
        uint8_t s00, s01, s10, s11, d, expect;
    };
    // The fifth row shows the two roundings: the samples sum to 42, so rounding 0 predicts 44 >> 2
    // = 11 and, with destination 12, gives 24 >> 1 = 12; rounding 1 predicts 43 >> 2 = 10 and
    // gives 23 >> 1 = 11.
    const Case cases[] = {
        {1, 0, 10, 11, 10, 11, 10, 11}, {1, 1, 10, 11, 10, 11, 10, 10},  // prediction 11 or 10, then up
        {1, 0, 0, 1, 0, 1, 0, 1},                                        // 1 before the average, then 1
        {3, 0, 10, 10, 10, 12, 12, 12}, {3, 1, 10, 10, 10, 12, 12, 11},
        {2, 1, 254, 254, 255, 255, 255, 255}, {0, 1, 0, 0, 0, 0, 255, 128},
    };
    for (const InterpolateAverageExport& e : kInterpolateAverages)
        for (const Case& c : cases) {
            // The four samples repeat by the parity of x and y, so every 2x2 neighbourhood holds
            // the same four in some order. With the values chosen, every output inside the block
            // is therefore the one expected number.
            uint8_t src[17 * 17];
            for (int y = 0; y < 17; ++y)
                for (int x = 0; x < 17; ++x)
                    src[y * 17 + x] = (y & 1) ? ((x & 1) ? c.s11 : c.s10) : ((x & 1) ? c.s01 : c.s00);
            std::vector<uint8_t> d(16 * 16, c.d);
            ASSERT_EQ(e.fn(src, 17, d.data(), 16, c.acc, c.rounding), QEV_OK);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    ASSERT_EQ(d[y * 16 + x], (x < e.w && y < e.h) ? c.expect : c.d)
                        << e.name << " acc " << c.acc << " rounding " << c.rounding;
        }
}

// One pointer at a time is null while the others point to full-size buffers, so the error code can
// only come from that argument.
TEST(Averages, NullPointersWriteNothing) {
    std::vector<uint8_t> a(17 * 17, 3), b(256, 5), d(256, 7);
    for (const AverageExport& e : kAverages) {
        EXPECT_EQ(e.inPlace(a.data(), 16, nullptr, 16), QEV_ERR_NULL_PTR);
        EXPECT_EQ(e.inPlace(nullptr, 16, d.data(), 16), QEV_ERR_NULL_PTR);
        EXPECT_EQ(e.threeBlock(nullptr, 16, b.data(), 16, d.data(), 16), QEV_ERR_NULL_PTR);
        EXPECT_EQ(e.threeBlock(a.data(), 16, nullptr, 16, d.data(), 16), QEV_ERR_NULL_PTR);
        EXPECT_EQ(e.threeBlock(a.data(), 16, b.data(), 16, nullptr, 16), QEV_ERR_NULL_PTR);
    }
    for (const InterpolateAverageExport& e : kInterpolateAverages) {
        EXPECT_EQ(e.fn(nullptr, 17, d.data(), 16, 3, 1), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(e.fn(a.data(), 17, nullptr, 16, 3, 1), QEV_ERR_NULL_PTR) << e.name;
    }
    // d was the destination of every call with a null source, so one check at the end covers them
    // all.
    for (uint8_t v : d) ASSERT_EQ(v, 7);
}

}  // namespace
