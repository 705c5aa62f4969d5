// The MPEG-4 post-processing deringing filter: the threshold rule as a table
// of block ranges and on random macroblocks against the model, the smoothing
// against the model on random, flat, step and checkerboard blocks for QP
// 2..31 and thresholds in and outside 0..255, with the source holding exactly
// the 10x10 neighbourhood flush against an unreadable page and a destination
// whose surroundings are checked; in place against out of place, the QP 1
// copy, the worked blocks and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/h264_weight_model.h"
#include "support/mc_model.h"
#include "support/mpeg4_postfilter_model.h"
#include "support/random.h"

namespace {

using qevtest::Rng;
using qevtest::mc::SourceRows;
namespace m = qevtest::mpeg4post;

// ---- Thresholds ----

// A macroblock in three planes with random steps and either step sign.
struct Macroblock {
    // Each plane draws its own step and step sign, so a threshold export that used the luminance
    // step for chrominance would read the wrong samples.
    SourceRows y, cb, cr;
    explicit Macroblock(Rng& rng)
        : y(16, 16, 16 + static_cast<int>(rng.range(0, 9)), rng.coin(), rng.coin()),
          cb(8, 8, 8 + static_cast<int>(rng.range(0, 9)), rng.coin(), rng.coin()),
          cr(8, 8, 8 + static_cast<int>(rng.range(0, 9)), rng.coin(), rng.coin()) {}
    // Block j (0..3 luminance, 4 Cb, 5 Cr) sample (x, y).
    uint8_t& at(int j, int x, int yy) {
        if (j == 4) return cb.at(x, yy);
        if (j == 5) return cr.at(x, yy);
        // Bit 0 of j selects the right half and bit 1 the lower half: block 2 starts at (0, 8) and
        // block 3 at (8, 8).
        return y.at(8 * (j & 1) + x, 8 * (j >> 1) + yy);
    }
    // t must have room for six values, four luminance blocks first, then Cb and Cr, in the
    // numbering that at uses.
    StatusCode run(int32_t* t) {
        return qeviFilterDeringingThreshold_MPEG4_8u_P3R(y.origin(), y.step(), cb.origin(), cb.step(), cr.origin(),
                                                         cr.step(), t);
    }
    // Finds each block's extremes by a plain scan and leaves the rule that works across blocks to
    // deringThresholds. It reads through at, so it does not depend on the steps.
    std::array<int32_t, 6> model() {
        std::array<int, 6> hi{}, lo{};
        for (int j = 0; j < 6; ++j) {
            // The starting values are the opposite ends of the byte range, so the first sample of
            // the block replaces both.
            hi[static_cast<size_t>(j)] = 0;
            lo[static_cast<size_t>(j)] = 255;
            for (int yy = 0; yy < 8; ++yy)
                for (int x = 0; x < 8; ++x) {
                    hi[static_cast<size_t>(j)] = std::max<int>(hi[static_cast<size_t>(j)], at(j, x, yy));
                    lo[static_cast<size_t>(j)] = std::min<int>(lo[static_cast<size_t>(j)], at(j, x, yy));
                }
        }
        return m::deringThresholds(hi, lo);
    }
};

// Block j spans base..base + range, both ends present.
void fillBlock(Macroblock& mb, Rng& rng, int j, int base, int range) {
    // The caller has to keep base + range at 255 or less; beyond that the cast to a byte would
    // wrap and the block would no longer have the intended range.
    for (int yy = 0; yy < 8; ++yy)
        for (int x = 0; x < 8; ++x) mb.at(j, x, yy) = static_cast<uint8_t>(base + rng.range(0, range));
    // b is a moved on by 1..63 modulo 64, so it is never the same position. With equal positions
    // the second write would erase the first, and the block might miss its minimum.
    const int a = static_cast<int>(rng.range(0, 63)), b = (a + 1 + static_cast<int>(rng.range(0, 62))) % 64;
    mb.at(j, a % 8, a / 8) = static_cast<uint8_t>(base);
    mb.at(j, b % 8, b / 8) = static_cast<uint8_t>(base + range);
}

struct ThresholdCase {
    const char* name;
    std::array<int, 4> ranges;
    // Which luminance threshold each block ends with: its own (-1), 0 (-2), or block k's.
    std::array<int, 4> takes;
};

TEST(Mpeg4PostDeringing, ThresholdRule) {
    // The ranges sit on both sides of each limit in the rule: 15 and 16 for clearing the luminance
    // thresholds, 63 and 64 for replacing any, 31 and 32 for which blocks get replaced. When two
    // blocks share the largest range, the first one supplies the threshold.
    const std::vector<ThresholdCase> cases = {
        {"max range 15: luminance thresholds 0", {10, 12, 8, 15}, {-2, -2, -2, -2}},
        {"max range 16: unchanged", {16, 0, 3, 9}, {-1, -1, -1, -1}},
        {"max range 63: unchanged", {63, 10, 10, 10}, {-1, -1, -1, -1}},
        {"max range 70 twice: the first one, for ranges below 32", {70, 20, 40, 70}, {-1, 0, -1, -1}},
        {"max range 64 last", {31, 32, 0, 64}, {3, -1, 3, -1}},
        {"max range 255", {255, 255, 0, 31}, {-1, -1, 0, 0}},
    };
    for (const ThresholdCase& c : cases) {
        for (uint64_t seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(std::string(c.name) + " " + qevtest::seedTrace(seed));
            Rng rng(seed);
            Macroblock mb(rng);
            std::array<int32_t, 6> own{};
            for (int j = 0; j < 6; ++j) {
                // The chrominance ranges are random over the full scale to show that they neither
                // influence the luminance thresholds nor are changed by them.
                const int range = j < 4 ? c.ranges[static_cast<size_t>(j)] : static_cast<int>(rng.range(0, 255));
                const int base = static_cast<int>(rng.range(0, 255 - range));
                fillBlock(mb, rng, j, base, range);
                // This is (max + min + 1) >> 1 with max = base + range and min = base. For base 10
                // and range 15 it is 36 >> 1 = 18, the midpoint 17.5 rounded up.
                own[static_cast<size_t>(j)] = (2 * base + range + 1) >> 1;
            }
            std::array<int32_t, 6> got{};
            ASSERT_EQ(mb.run(got.data()), QEV_OK);
            for (size_t j = 0; j < 6; ++j) {
                // The chrominance blocks are held to their own midpoint in every case, including
                // those where the luminance thresholds become 0.
                const int takes = j < 4 ? c.takes[j] : -1;
                const int32_t want = takes == -1 ? own[j] : (takes == -2 ? 0 : own[static_cast<size_t>(takes)]);
                EXPECT_EQ(got[j], want) << "block " << j;
            }
            // The table already decided the expected values, so this line checks the model itself,
            // which the random test below relies on.
            EXPECT_EQ(got, mb.model());
        }
    }
}

TEST(Mpeg4PostDeringing, ThresholdsOfRandomMacroblocks) {
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        Macroblock mb(rng);
        for (int j = 0; j < 6; ++j) {
            // Three ranges in four stay within 80. Four unrestricted ranges would nearly always
            // have a maximum above 64, and the case where nothing is replaced would hardly occur.
            const int range = static_cast<int>(rng.range(0, 3) == 0 ? rng.range(0, 255) : rng.range(0, 80));
            fillBlock(mb, rng, j, static_cast<int>(rng.range(0, 255 - range)), range);
        }
        std::array<int32_t, 6> got{};
        ASSERT_EQ(mb.run(got.data()), QEV_OK);
        ASSERT_EQ(got, mb.model());
    }
}

TEST(Mpeg4PostDeringing, ThresholdRefusals) {
    Rng rng(9);
    Macroblock mb(rng);
    std::array<int32_t, 6> t;
    // A threshold lies in 0..255, so -7 cannot be a result, and any entry written by a refused
    // call is noticed.
    t.fill(-7);
    const uint8_t* y = mb.y.origin();
    const uint8_t* cb = mb.cb.origin();
    const uint8_t* cr = mb.cr.origin();
    // Each call has exactly one null pointer, and the three planes and the output take turns, so
    // no check can stand in for another.
    EXPECT_EQ(qeviFilterDeringingThreshold_MPEG4_8u_P3R(nullptr, 16, cb, 8, cr, 8, t.data()), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviFilterDeringingThreshold_MPEG4_8u_P3R(y, 16, nullptr, 8, cr, 8, t.data()), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviFilterDeringingThreshold_MPEG4_8u_P3R(y, mb.y.step(), cb, mb.cb.step(), nullptr, 8, t.data()), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviFilterDeringingThreshold_MPEG4_8u_P3R(y, 16, cb, 8, cr, 8, nullptr), QEV_ERR_NULL_PTR);
    std::array<int32_t, 6> untouched;
    untouched.fill(-7);
    EXPECT_EQ(t, untouched);
}

// ---- Smoothing ----

// The source: exactly rows and columns -1..8 of the block, flush against an
// unreadable page before or after, either step sign.
struct Neighbourhood {
    // Holds 10x10 samples, the 8x8 block with a border of one, because smoothing a sample looks at
    // its eight neighbours.
    SourceRows rows;
    Neighbourhood(Rng& rng, bool flushFront, bool upward)
        : rows(10, 10, 10 + static_cast<int>(rng.range(0, 6)), upward, flushFront) {}
    // Coordinates are relative to the block and valid from -1 to 8; the shift by one maps (-1, -1)
    // to the plane's corner.
    uint8_t& at(int x, int y) { return rows.at(x + 1, y + 1); }
    const uint8_t* block() { return &at(0, 0); }
    int32_t step() const { return rows.step(); }
    // Reads the samples present at the time of the call, so after an in-place run it would start
    // from filtered data. QP 1 bypasses deringSample, and the callback receives the row before the
    // column, the reverse of at.
    std::vector<int> model(int qp, int threshold) {
        std::vector<int> out(64);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                out[static_cast<size_t>(y * 8 + x)] = qp == 1 ? at(x, y)
                                                              : m::deringSample([&](int yy, int xx) { return static_cast<int>(at(xx, yy)); },
                                                                                x, y, qp, threshold);
        return out;
    }
};

// Kinds: 0 uniform, 1 flat within +-3, 2 a step of random height at a random
// column or row, 3 a checkerboard of two random levels, 4 a smooth ramp.
void fillNeighbourhood(Neighbourhood& n, Rng& rng, int kind) {
    const int a = static_cast<int>(rng.range(0, 255)), b = static_cast<int>(rng.range(0, 255));
    // x + 1 or y + 1 runs over 0..9, so edge 0 gives a flat area of b, and edge 9 leaves b only in
    // the last column or row, which is the border.
    const int edge = static_cast<int>(rng.range(0, 9));
    const bool columns = rng.coin();
    for (int y = -1; y <= 8; ++y)
        for (int x = -1; x <= 8; ++x) {
            int v;
            switch (kind) {
                case 0: v = static_cast<int>(rng.range(0, 255)); break;
                case 1: v = std::clamp(a + static_cast<int>(rng.range(-3, 3)), 0, 255); break;
                case 2: v = ((columns ? x : y) + 1 >= edge) ? b : a; break;
                case 3: v = ((x + y) & 1) ? b : a; break;
                // The slope spans about -49..77 around a, so the clamp often turns part of the
                // ramp into a flat area at 0 or 255.
                default: v = std::clamp(a + 9 * x - 5 * y + static_cast<int>(rng.range(-2, 2)), 0, 255); break;
            }
            n.at(x, y) = static_cast<uint8_t>(v);
        }
}

StatusCode smooth(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t qp, int32_t t) {
    return qeviFilterDeringingSmooth8x8_MPEG4_8u_C1R(src, srcStep, dst, dstStep, qp, t);
}

TEST(Mpeg4PostDeringing, SmoothingMatchesTheModel) {
    for (uint64_t round = 0; round < 1500; ++round) {
        const uint64_t seed = 31 * round + 5;
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        // Bits 0 and 1 of round choose placement and step sign and round % 5 the kind, so 20
        // consecutive rounds cover every combination.
        Neighbourhood n(rng, (round & 1) != 0, (round & 2) != 0);
        fillNeighbourhood(n, rng, static_cast<int>(round % 5));
        const int32_t qp = static_cast<int32_t>(rng.range(1, 31));
        int32_t t;
        // One threshold in six is copied from a sample of the area, so the comparison meets
        // equality, where >= and > part ways. Another sixth comes from the limits and the values
        // outside a byte, for which all samples can fall on one side.
        switch (rng.range(0, 5)) {
            case 0: t = n.at(static_cast<int>(rng.range(-1, 8)), static_cast<int>(rng.range(-1, 8))); break;
            case 1: t = std::array<int32_t, 6>{0, 255, 256, -1, INT32_MIN, INT32_MAX}[static_cast<size_t>(rng.range(0, 5))]; break;
            default: t = static_cast<int32_t>(rng.range(0, 255)); break;
        }
        qevtest::weight::Rows<uint8_t> dst(8, 8, 8 + static_cast<int32_t>(rng.range(0, 7)), rng.coin());
        dst.fill([&] { return rng.range(0, 255); });
        const std::vector<uint8_t> before = dst.snapshot();
        ASSERT_EQ(smooth(n.block(), n.step(), dst.origin(), dst.step(), qp, t), QEV_OK) << "QP " << qp << " threshold " << t;
        // The output went to a separate buffer, so the source still holds the input and the model
        // can be run after the call.
        const std::vector<int> want = n.model(qp, t);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(dst.at(x, y), want[static_cast<size_t>(y * 8 + x)])
                    << "sample (" << x << ", " << y << "), QP " << qp << ", threshold " << t;
        ASSERT_TRUE(dst.unchangedOutside(before, 8, 8));
    }
}

TEST(Mpeg4PostDeringing, InPlaceEqualsOutOfPlace) {
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        Neighbourhood n(rng, false, (seed & 1) != 0);
        fillNeighbourhood(n, rng, static_cast<int>(seed % 5));
        const int32_t qp = static_cast<int32_t>(rng.range(1, 31)), t = static_cast<int32_t>(rng.range(0, 255));
        std::vector<uint8_t> out(64);
        // This call must come first, since the next one overwrites the block it reads.
        ASSERT_EQ(smooth(n.block(), n.step(), out.data(), 8, qp, t), QEV_OK);
        // Each sample needs its neighbours as they were before filtering. An export that read back
        // a row it had already smoothed would differ from the separate output here.
        ASSERT_EQ(smooth(n.block(), n.step(), &n.at(0, 0), n.step(), qp, t), QEV_OK);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(n.at(x, y), out[static_cast<size_t>(y * 8 + x)]) << x << ", " << y;
    }
}

TEST(Mpeg4PostDeringing, QpOneCopiesTheBlock) {
    // The thresholds include values outside 0..255 because at QP 1 none of them may matter. Adding
    // 10 keeps the seed positive for -5.
    for (const int32_t t : {0, 100, 255, -5, 1000}) {
        Rng rng(static_cast<uint64_t>(t + 10));
        Neighbourhood n(rng, true, false);
        // Uniform noise makes neighbours differ, so even slight smoothing would alter the block; a
        // flat one would pass unnoticed.
        fillNeighbourhood(n, rng, 0);
        qevtest::weight::Rows<uint8_t> dst(8, 8, 11);
        dst.fill([&] { return rng.range(0, 255); });
        const std::vector<uint8_t> before = dst.snapshot();
        ASSERT_EQ(smooth(n.block(), n.step(), dst.origin(), dst.step(), 1, t), QEV_OK);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(dst.at(x, y), n.at(x, y));
        ASSERT_TRUE(dst.unchangedOutside(before, 8, 8));
    }
}

struct WorkedBlock {
    const char* name;
    int kind;  // 0 flat 100, 1 step 50 | 150 between columns 3 and 4, 2 checkerboard 100 / 110
    int32_t qp, threshold;
};

TEST(Mpeg4PostDeringing, WorkedBlocks) {
    // The flat cases put the threshold below, at and just above the sample value. In the step
    // case, threshold 100 separates 50 from 150 and each side is flat, so no sample has anything
    // to change.
    const std::vector<WorkedBlock> cases = {
        {"flat, threshold 0", 0, 10, 0},   {"flat, threshold 100", 0, 10, 100}, {"flat, threshold 101", 0, 10, 101},
        {"step", 1, 10, 100},              {"checkerboard, QP 4", 2, 4, 50},    {"checkerboard, QP 20", 2, 20, 50},
    };
    for (const WorkedBlock& c : cases) {
        SCOPED_TRACE(c.name);
        Rng rng(1);
        Neighbourhood n(rng, false, false);
        for (int y = -1; y <= 8; ++y)
            for (int x = -1; x <= 8; ++x)
                n.at(x, y) = static_cast<uint8_t>(c.kind == 0 ? 100 : c.kind == 1 ? (x <= 3 ? 50 : 150) : (((x + y) & 1) ? 110 : 100));
        std::vector<uint8_t> out(64);
        ASSERT_EQ(smooth(n.block(), n.step(), out.data(), 8, c.qp, c.threshold), QEV_OK);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const int src = n.at(x, y);
                int want = src;  // flat and step blocks keep their values
                // All samples exceed threshold 50, so the full 3x3 window with weights 1 2 1, 2 4
                // 2, 1 2 1 applies: (8 * 100 + 8 * 110 + 8) >> 4 = 105 for both levels. The change
                // is limited to QP / 2, so QP 20 allows the full 5, while QP 4 stops at 2 and
                // gives 102 and 108.
                if (c.kind == 2) want = c.qp >= 10 ? 105 : (src == 100 ? 102 : 108);
                EXPECT_EQ(out[static_cast<size_t>(y * 8 + x)], want) << x << ", " << y;
            }
    }
}

TEST(Mpeg4PostDeringing, SmoothingRefusals) {
    Rng rng(4);
    // The source is complete and readable, so each refusal below can come only from the argument
    // that the call spoils.
    Neighbourhood n(rng, false, false);
    fillNeighbourhood(n, rng, 0);
    std::vector<uint8_t> dst(64, 0xEE);
    EXPECT_EQ(smooth(nullptr, 10, dst.data(), 8, 4, 50), QEV_ERR_NULL_PTR);
    EXPECT_EQ(smooth(n.block(), n.step(), nullptr, 8, 4, 50), QEV_ERR_NULL_PTR);
    EXPECT_EQ(smooth(nullptr, 10, dst.data(), 8, 0, 50), QEV_ERR_NULL_PTR);  // the pointers before the QP
    // Both neighbours of the accepted range 1..31 are tried, along with a negative value and the
    // extremes.
    for (const int32_t qp : {0, 32, -1, INT32_MIN, INT32_MAX})
        EXPECT_EQ(smooth(n.block(), n.step(), dst.data(), 8, qp, 50), QEV_ERR_QP);
    // One comparison after all the calls is enough, since no refused call may write and nothing
    // restores the fill in between.
    EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xEE));
}

}  // namespace
