// The MPEG-4 quarter-sample copies: the worked rows of the filter (clipping,
// rounding and the size-dependent mirror rule), flat sources, the refusals,
// and all three exports against the scalar model at every position and
// rounding on random, extreme, checkerboard and step sources, each held in
// exactly the area its position reads, flush against an unreadable page at
// one end, with both step signs, masked position and rounding bits, and a
// destination whose gaps between rows are checked.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/h264_weight_model.h"
#include "support/mc_model.h"
#include "support/mpeg4_mc_model.h"
#include "support/random.h"

namespace {

using qevtest::Rng;
using qevtest::mc::SourceRows;
namespace m = qevtest::mpeg4mc;

using CopyFn = StatusCode (*)(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t);

// Keeping each export as data beside its block size lets the tests run one body over all three.
struct Size {
    const char* name;
    CopyFn fn;
    int w, h;
};
// WorkedRow::size picks entries by position, 0 for 16x16, 1 for 16x8 and 2 for 8x8, so reordering
// this table changes which export those cases run.
const Size kSizes[] = {
    {"16x16", qeviCopy16x16QP_MPEG4_8u_C1R, 16, 16},
    {"16x8", qeviCopy16x8QP_MPEG4_8u_C1R, 16, 8},
    {"8x8", qeviCopy8x8QP_MPEG4_8u_C1R, 8, 8},
};

// The low two bits of a position are the horizontal quarter step, the next two the vertical one. A
// nonzero step needs just one sample past the block, because the filter mirrors at the edge
// instead of reading on: for 16x16, position 5 reads 17 by 17 and position 4 reads 16 by 17.
int columnsRead(const Size& s, int pos) { return s.w + ((pos & 3) ? 1 : 0); }
int rowsRead(const Size& s, int pos) { return s.h + ((pos & 12) ? 1 : 0); }

// Source draws: 0 uniform, 1 only 0, 1, 254 and 255, 2 a 0/255 checkerboard,
// 3 a 0/255 step at a random column and row, 4 a smooth ramp with noise.
void fillSource(SourceRows& src, Rng& rng, int kind) {
    // A step equal to the width or the row count leaves that direction without an edge inside the
    // source.
    const int stepX = static_cast<int>(rng.range(0, src.width())), stepY = static_cast<int>(rng.range(0, src.rows()));
    const bool invert = rng.coin();
    for (int y = 0; y < src.rows(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            int v;
            switch (kind) {
                case 0: v = static_cast<int>(rng.range(0, 255)); break;
                case 1: v = std::array<int, 4>{0, 1, 254, 255}[static_cast<size_t>(rng.range(0, 3))]; break;
                case 2: v = ((x + y) & 1) ? 255 : 0; break;
                // The inequality acts as an exclusive or, so the two steps cut the source into
                // quadrants: samples past both steps or before both are 0, the other two quadrants
                // 255.
                case 3: v = (x >= stepX) != (y >= stepY) ? 255 : 0; break;
                default: v = (7 * x + 5 * y + static_cast<int>(rng.range(0, 6))) & 255; break;
            }
            // Inverting a step swaps which end of the range the filter overshoots, so both clips
            // get exercised. Kinds 0 and 1 are already symmetric draws and stay as they are.
            src.at(x, y) = static_cast<uint8_t>(invert && kind >= 2 ? 255 - v : v);
        }
}

TEST(Mpeg4QuarterPelCopy, MatchTheModelAtEveryPositionAndRounding) {
    for (const Size& size : kSizes) {
        for (int pos = 0; pos < 16; ++pos) {
            for (int r = 0; r < 2; ++r) {
                for (uint64_t round = 0; round < 10; ++round) {
                    // The terms cannot overlap, so every combination has its own seed: 16x8 at
                    // position 5, rounding 1, round 3 gives 2400000 + 5000 + 100 + 3 = 2405103.
                    const uint64_t seed = 100000 * static_cast<uint64_t>(size.w + size.h) + 1000 * static_cast<uint64_t>(pos) +
                                          100 * static_cast<uint64_t>(r) + round;
                    SCOPED_TRACE(std::string(size.name) + " position " + std::to_string(pos) + " rounding " +
                                 std::to_string(r) + " " + qevtest::seedTrace(seed));
                    Rng rng(seed);
                    const int cols = columnsRead(size, pos), rows = rowsRead(size, pos);
                    // Flush against the page before the first row, or after the last byte; either step sign.
                    SourceRows src(cols, rows, cols + static_cast<int>(rng.range(0, 9)), (round & 2) != 0, (round & 1) != 0);
                    src.fill([&](int64_t) { return rng.range(0, 255); });
                    // Ten rounds use each kind twice, five rounds apart, so the low bit of the
                    // round differs between the two: the step source runs in rounds 3 and 8 with
                    // different placement flags.
                    fillSource(src, rng, static_cast<int>(round % 5));
                    qevtest::weight::Rows<uint8_t> dst(size.w, size.h, size.w + static_cast<int32_t>(rng.range(0, 7)), rng.coin());
                    dst.fill([&] { return rng.range(0, 255); });
                    // The snapshot has to be taken after the fill and before the call, since the
                    // last assertion compares the bytes outside the block with it.
                    const std::vector<uint8_t> before = dst.snapshot();
                    // Bits above those read are ignored: 16 acts as 0, 17 as 1, rounding 2 as 0, 3 as 1.
                    const int32_t acc = pos + 16 * static_cast<int32_t>(rng.range(-2, 2));
                    // Negative values are covered too: r = 1 may be passed as -1, 1 or 3, whose
                    // lowest bit is 1 in each case. The model below gets the plain pos and r.
                    const int32_t rounding = r + 2 * static_cast<int32_t>(rng.range(-1, 1));
                    ASSERT_EQ(size.fn(src.origin(), src.step(), dst.origin(), dst.step(), acc, rounding), QEV_OK);
                    const std::vector<int> want = m::predictQuarterPel(src.ref(), size.w, size.h, pos, r);
                    for (int y = 0; y < size.h; ++y)
                        for (int x = 0; x < size.w; ++x)
                            ASSERT_EQ(dst.at(x, y), want[static_cast<size_t>(y * size.w + x)]) << "sample (" << x << ", " << y << ")";
                    ASSERT_TRUE(dst.unchangedOutside(before, size.w, size.h));
                }
            }
        }
    }
}

// The prediction as a filter over the reference block extended by mirroring
// in both directions, rows then columns: the model's line-by-line rule must
// give the same.
std::vector<int> extendedBlockPrediction(const qevtest::mc::Ref& s, int w, int h, int pos, int r) {
    // This split needs pos in 0..15, as nothing is masked here.
    const int dx = pos & 3, dy = pos >> 2;
    // Mirroring the indexes lets the filter run past the block without special cases. For a width
    // of 8, column 9 reads column 8 again and column 10 reads column 7.
    auto ext = [&](int x, int y) { return s(m::mirror(w, x), m::mirror(h, y)); };
    // Eight taps over i-3..i+4, symmetric about the midpoint between i and i+1. The weights sum to
    // 32, which the shift by 5 divides out. Taking v as a callable lets the same code filter rows
    // and columns.
    auto tap = [](auto&& v, int i) {
        return 20 * (v(i) + v(i + 1)) - 6 * (v(i - 1) + v(i + 2)) + 3 * (v(i - 2) + v(i + 3)) - (v(i - 3) + v(i + 4));
    };
    // Steps 1 and 3 average the half sample with its nearer whole neighbour, and r = 1 turns ties
    // downward: 127 with 0 gives 63, 128 with 0 at r = 0 gives 64.
    auto quarter = [&](int half, int at, int next, int d) {
        if (d == 1) return (half + at + 1 - r) >> 1;
        if (d == 3) return (half + next + 1 - r) >> 1;
        return d == 2 ? half : at;
    };
    // The horizontal values of every extended row -3..h+4.
    auto t = [&](int x, int y) {
        if (dx == 0) return ext(x, y);
        // The clip must come before the averaging. A sum of -1020 shifts to -32 and becomes 0;
        // left negative, it would pull the quarter sample down.
        const int half = m::clip255((tap([&](int i) { return ext(i, y); }, x) + 16 - r) >> 5);
        return quarter(half, ext(x, y), ext(x + 1, y), dx);
    };
    std::vector<int> out(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = t(x, y);
            if (dy) {
                // The vertical filter works on finished horizontal values, already rounded and
                // clipped, so swapping the two passes could change results. It asks t for rows
                // y-3..y+4, which ext folds back into the block.
                const int half = m::clip255((tap([&](int j) { return t(x, j); }, y) + 16 - r) >> 5);
                v = quarter(half, t(x, y), t(x, y + 1), dy);
            }
            out[static_cast<size_t>(y * w + x)] = v;
        }
    return out;
}

TEST(Mpeg4QuarterPelCopy, ModelMatchesTheMirroredBlockFormulation) {
    for (const Size& size : kSizes)
        for (int pos = 1; pos < 16; ++pos)
            for (int r = 0; r < 2; ++r) {
                // The seeds run from 79 to 108, so over the positions and roundings of one size
                // each source kind comes up six times.
                const uint64_t seed = 77 + static_cast<uint64_t>(pos * 2 + r);
                SCOPED_TRACE(std::string(size.name) + " position " + std::to_string(pos) + " " + qevtest::seedTrace(seed));
                Rng rng(seed);
                SourceRows src(size.w + 1, size.h + 1, size.w + 1, false, false);
                fillSource(src, rng, static_cast<int>(seed % 5));
                EXPECT_EQ(m::predictQuarterPel(src.ref(), size.w, size.h, pos, r),
                          extendedBlockPrediction(src.ref(), size.w, size.h, pos, r));
            }
}

// One row s(0..7) = 0, s(8..) = 255, repeated on every row, at dy = 0.
struct WorkedRow {
    const char* name;
    int size;  // index into kSizes
    int dx, r;
    std::vector<int> first;  // outputs 0..n-1
};

// Output 7 shows the mirror rule. In a 16-wide row samples 8 to 11 are all 255, so the sum is (20
// - 6 + 3 - 1) * 255 = 4080, and (4080 + 16) >> 5 = 128. In an 8-wide row, index 9 folds to 8 but
// 10 and 11 fold onto zeros, leaving (20 - 6) * 255 = 3570 and an output of 112.
TEST(Mpeg4QuarterPelCopy, WorkedRows) {
    const std::vector<WorkedRow> cases = {
        {"16-wide half, output 6 clipped from a negative sum", 0, 2, 0, {0, 0, 0, 0, 0, 16, 0, 128}},
        {"16-wide half, rounding down", 0, 2, 1, {0, 0, 0, 0, 0, 16, 0, 127}},
        {"16-wide quarter", 0, 1, 0, {0, 0, 0, 0, 0, 8, 0, 64}},
        {"16-wide quarter, rounding down", 0, 1, 1, {0, 0, 0, 0, 0, 8, 0, 63}},
        {"16-wide three quarters", 0, 3, 0, {0, 0, 0, 0, 0, 8, 0, 192}},
        {"16-wide three quarters, rounding down", 0, 3, 1, {0, 0, 0, 0, 0, 8, 0, 191}},
        {"16x8 rows are those of 16x16", 1, 2, 0, {0, 0, 0, 0, 0, 16, 0, 128}},
        {"8x8 half: the mirror folds the edge back", 2, 2, 0, {0, 0, 0, 0, 0, 16, 0, 112}},
        {"8x8 half, rounding down", 2, 2, 1, {0, 0, 0, 0, 0, 16, 0, 112}},
        {"8x8 three quarters", 2, 3, 0, {0, 0, 0, 0, 0, 8, 0, 184}},
        {"8x8 three quarters, rounding down", 2, 3, 1, {0, 0, 0, 0, 0, 8, 0, 183}},
    };
    for (const WorkedRow& c : cases) {
        SCOPED_TRACE(c.name);
        const Size& size = kSizes[c.size];
        // The extra column is there for the horizontal step; dy is 0, so no extra row is needed.
        SourceRows src(size.w + 1, size.h, size.w + 1, false, false);
        for (int y = 0; y < size.h; ++y)
            for (int x = 0; x <= size.w; ++x) src.at(x, y) = x < 8 ? 0 : 255;
        std::vector<uint8_t> dst(static_cast<size_t>(size.w * size.h), 0xEE);
        ASSERT_EQ(size.fn(src.origin(), src.step(), dst.data(), size.w, c.dx, c.r), QEV_OK);
        for (int y = 0; y < size.h; ++y)
            for (size_t x = 0; x < c.first.size(); ++x)
                EXPECT_EQ(dst[static_cast<size_t>(y * size.w) + x], c.first[x]) << "row " << y << " output " << x;
    }
}

// With weights summing to 32, a flat value v gives (32v + 16 - r) >> 5 = v, and averaging v with
// itself keeps it at either rounding.
TEST(Mpeg4QuarterPelCopy, FlatSourceGivesItsValueEverywhere) {
    for (const Size& size : kSizes)
        for (const int v : {0, 1, 128, 254, 255})
            for (int pos = 0; pos < 16; ++pos)
                for (int r = 0; r < 2; ++r) {
                    SourceRows src(size.w + 1, size.h + 1, size.w + 1, false, false);
                    src.fill([&](int64_t) { return v; });
                    // 0xEE is 238, none of the flat values tried, so a sample left unwritten fails
                    // the comparison.
                    std::vector<uint8_t> dst(static_cast<size_t>(size.w * size.h), 0xEE);
                    ASSERT_EQ(size.fn(src.origin(), src.step(), dst.data(), size.w, pos, r), QEV_OK);
                    for (uint8_t got : dst) ASSERT_EQ(got, v) << size.name << " position " << pos << " rounding " << r;
                }
}

TEST(Mpeg4QuarterPelCopy, NullPointersWriteNothing) {
    for (const Size& size : kSizes) {
        uint8_t src[17 * 17] = {};
        std::vector<uint8_t> dst(256, 0xEE);
        // Plain copy, a step in both directions, and a value that masks to 0: the null check must
        // hold on each of these paths.
        for (const int32_t acc : {0, 5, 16}) {
            EXPECT_EQ(size.fn(nullptr, 17, dst.data(), 16, acc, 0), QEV_ERR_NULL_PTR) << size.name;
            EXPECT_EQ(size.fn(src, 17, nullptr, 16, acc, 0), QEV_ERR_NULL_PTR) << size.name;
        }
        EXPECT_EQ(dst, std::vector<uint8_t>(256, 0xEE));
    }
}

}  // namespace
