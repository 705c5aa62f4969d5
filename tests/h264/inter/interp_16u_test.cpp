// 16-bit H.264 luma and chroma interpolation against the scalar models of
// clauses 8.4.2.2.1 (clip bound 2^bitDepth - 1) and 8.4.2.2.2, through the
// exported names. Reference planes hold exactly the samples a block may read
// and touch an unreadable page, so any read outside them faults; destinations
// sit in guarded planes whose surroundings must stay unchanged. Samples range
// over all 16-bit values, above the clip bound too.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/h264_interp_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedBytes;
using qevtest::GuardedPlane;
using qevtest::Rng;
namespace model = qevtest::h264model;

// The largest sample value after clipping, with bitDepth first pulled into 1..16 so the shift
// stays defined for inputs such as INT_MIN or 31. Depth 10 gives 1023, depth 0 gives 1 and depth
// 31 gives 65535. The result is 64-bit because the model is compared in that type.
constexpr int64_t boundOf(int32_t bitDepth) {
    const int32_t b = bitDepth < 1 ? 1 : (bitDepth > 16 ? 16 : bitDepth);
    return (int64_t{1} << b) - 1;
}

// How the samples of a test plane are drawn.
enum class Fill {
    Any,       // any 16-bit value, mostly above the clip bound
    InRange,   // 0 .. bound
    Extremes,  // 0 or 65535
    Patterns,  // rows of 65535,0,65535,65535,0,65535 or its inverse: the six-tap sums at their ends
};
constexpr Fill kFills[] = {Fill::Any, Fill::InRange, Fill::Extremes, Fill::Patterns};

// Only InRange uses bound, and only Patterns uses x, rowPattern and phase. With taps 1, -5, 20,
// 20, -5, 1 the pattern 65535,0,65535,65535,0,65535 puts the full value under the positive taps,
// giving 42 * 65535 = 2752470. The inverse puts it under the two -5 taps, giving -10 * 65535 =
// -655350.
uint16_t drawSample(Fill fill, Rng& rng, int64_t bound, int x, int rowPattern, int phase) {
    static const bool kHigh[6] = {true, false, true, true, false, true};
    switch (fill) {
        case Fill::Any: return static_cast<uint16_t>(rng.next());
        case Fill::InRange: return static_cast<uint16_t>(rng.range(0, bound));
        case Fill::Extremes: return rng.coin() ? 65535 : 0;
        // A high slot equals rowPattern 1 and a low slot equals rowPattern 0, so the comparison
        // yields the pattern for 1 and its inverse for 0. The phase shifts where the period of six
        // starts.
        default: return kHigh[(x + phase) % 6] == (rowPattern != 0) ? 65535 : 0;
    }
}

// A plane of exactly cols x rows samples, rows |step| samples apart, that
// touches an unreadable page at its first sample (flushFront) or after its
// last. A negative step stores the rows bottom-up.
struct ExactPlane {
    // The last row gets no padding: 9 columns, 13 rows and a row step of 11 take (11 * 12 + 9) * 2
    // = 282 bytes. This lets the last sample, and not some unused padding, touch the page behind
    // the storage when flushFront is false.
    ExactPlane(int cols, int rows, int rowStep, bool flushFront, bool negativeStep)
        : cols(cols), rows(rows), step(negativeStep ? -rowStep : rowStep),
          storage((static_cast<size_t>(rowStep) * (rows - 1) + cols) * 2, flushFront) {}
    // With a negative step row 0 is the last one in memory. For 3 rows and step -10 it starts at
    // sample 20 and row 2 at sample 0, so adding step per row stays within the storage. Callers
    // must use this pointer as the plane's origin and not storage.data().
    uint16_t* row0() {
        auto* base = reinterpret_cast<uint16_t*>(storage.data());
        return step > 0 ? base : base + static_cast<ptrdiff_t>(rows - 1) * -step;
    }
    // Coordinates must lie within cols x rows, as nothing is clamped here. The row offset is
    // computed at pointer width and carries the sign of step.
    uint16_t& at(int64_t x, int64_t y) { return row0()[static_cast<ptrdiff_t>(y) * step + x]; }
    // One phase serves the whole plane while each row draws its own choice between pattern and
    // inverse. Horizontal sums thus meet their extremes at some column of each period, and
    // vertical sums see random mixes of 0 and 65535. Padding between rows is not written.
    void fill(Fill f, Rng& rng, int64_t bound) {
        const int phase = static_cast<int>(rng.range(0, 5));
        for (int y = 0; y < rows; ++y) {
            const int rowPattern = static_cast<int>(rng.range(0, 1));
            for (int x = 0; x < cols; ++x) at(x, y) = drawSample(f, rng, bound, x, rowPattern, phase);
        }
    }
    // The size counts only real samples; a row's padding shows up in step alone.
    int cols, rows;
    // Distance from row y to row y + 1 in samples, not bytes; negative when the rows are stored
    // bottom-up.
    int32_t step;
    GuardedBytes storage;
};

// A destination block with a margin of checked samples around it.
struct Dest {
    // Adds 0 to 5 unused samples to each row, so that a kernel which takes the block width for the
    // step writes to the wrong place and is caught by the comparison.
    Dest(int w, int h, Rng& rng) : Dest(w, h, rng, static_cast<int>(rng.range(0, 5))) {}
    // With `extra` unused samples a row: blocks sharing one step.
    Dest(int w, int h, Rng& rng, int extra) : plane(w, h, 3, extra) {
        // The fill must come before the snapshot, and the snapshot before the call under test.
        // Random contents make a stray write visible unless it happens to store the value already
        // there.
        plane.fillRandom(rng, 0, 65535);
        before = plane.snapshot();
    }
    GuardedPlane<uint16_t> plane;
    // Contents of the whole plane as they were before the call; matches() and untouched() compare
    // against them, so the plane must not be refilled without taking a new snapshot.
    std::vector<uint16_t> before;
    uint16_t* ptr() { return plane.origin(); }
    // Counted in samples, the unit in which the 16-bit records take their steps.
    int32_t step() const { return plane.step(); }
    ::testing::AssertionResult untouched() const { return plane.unchangedOutside(before, 0, 0, 0, 0); }
};

// The first sample where the block differs from model(x, y), or the margin check.
template <typename Model>
::testing::AssertionResult matches(const Dest& d, int w, int h, const Model& want) {
    // Scans row by row and stops at the first difference, so a failure names one coordinate
    // instead of flooding the log. Both values are widened to 64 bits, which keeps a model result
    // outside the 16-bit range from being cut down to a false match.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int64_t got = d.plane.at(x, y), expected = want(x, y);
            if (got != expected)
                return ::testing::AssertionFailure() << "sample (" << x << ", " << y << ") is " << got << ", model "
                                                     << expected;
        }
    // Reached only when the block itself is right; now everything outside the w x h block must
    // still equal the snapshot.
    return d.plane.unchangedOutside(d.before, 0, 0, w, h);
}

struct Shape {
    int w, h;
};

// ================================================================ luma

constexpr Shape kLumaPlainShapes[] = {{4, 4}, {4, 8}, {8, 4}, {8, 8}, {8, 16}, {16, 8}, {16, 16}};
// The block test picks from this table with the index range 0..4, so a change in its length has to
// be carried over there.
constexpr int kDepths[] = {8, 10, 12, 14, 16};

// Fills the record in its field order: source, its step, destination, its step, fractions, size,
// depth. The record keeps a pointer into d, so d must outlive the call that uses it.
InterpolateParams16u lumaParams(const uint16_t* src, int32_t srcStep, Dest& d, int dx, int dy, Shape s,
                                int32_t bitDepth) {
    return InterpolateParams16u{src, srcStep, d.ptr(), d.step(), dx, dy, RoiSize{s.w, s.h}, bitDepth};
}

// Plain form: every depth, served shape and position, planes of exactly the
// samples the position reads, flush against a guard page at either end.
TEST(Luma16Plain, MatchesModelAtEveryDepthShapeAndPosition) {
    uint64_t seed = 0;
    for (int depth : kDepths)
        for (Fill fill : kFills)
            for (const Shape s : kLumaPlainShapes)
                for (int pos = 0; pos < 16; ++pos) {
                    // Each combination gets its own seed, which the trace prints, so that one
                    // failing case can be drawn again without running those before it.
                    ++seed;
                    SCOPED_TRACE(qevtest::seedTrace(seed));
                    Rng rng(seed);
                    // The low two bits are the horizontal quarter and the next two the vertical
                    // one: position 6 is dx 2, dy 1.
                    const int dx = pos & 3, dy = pos >> 2;
                    // Six taps reach 2 samples before and 3 after the block, but only along an
                    // axis with a fraction. An 8 x 8 block at dx 2, dy 0 gets 13 columns and just
                    // 8 rows, so a kernel that also loads rows above or below leaves the plane.
                    const int cols = s.w + (dx ? 5 : 0), rows = s.h + (dy ? 5 : 0);
                    ExactPlane ref(cols, rows, cols + static_cast<int>(rng.range(0, 3)), rng.coin(), false);
                    ref.fill(fill, rng, boundOf(depth));
                    Dest d(s.w, s.h, rng);
                    // Skips the two leading columns or rows where the filter needs them; along an
                    // axis without a fraction the block starts at the plane's own edge.
                    const uint16_t* block = &ref.at(dx ? 2 : 0, dy ? 2 : 0);
                    const InterpolateParams16u p = lumaParams(block, ref.step, d, dx, dy, s, depth);
                    ASSERT_EQ(qeviInterpolateLuma_H264_16u_C1R(&p), QEV_OK);
                    const model::DirectPlane<uint16_t> P{block, ref.step};
                    // The model reads the same samples through the same pointer and step, so its
                    // coordinates are relative to the block and go as low as -2 on an axis with a
                    // fraction.
                    ASSERT_TRUE(matches(d, s.w, s.h, [&](int x, int y) {
                        return model::lumaSample(P, x, y, dx, dy, boundOf(depth));
                    })) << s.w << "x" << s.h << " depth " << depth << " dx " << dx << " dy " << dy;
                }
}

// A flat block reproduces its value at every position (the taps sum to 32),
// and the half samples next to a jump from the bound to 0 stay in 0..bound.
TEST(Luma16Plain, FlatBlocksAndClippedHalfSamples) {
    for (int depth : {10, 16})
        for (int value : {0, 1, 513, 1023, 65535})
            for (int pos = 0; pos < 16; ++pos) {
                // 21 is 16 + 5, enough for a 16 x 16 block at the positions with both fractions;
                // the block starts at row 2, column 2.
                std::vector<uint16_t> ref(21 * 21, static_cast<uint16_t>(value));
                uint16_t out[16 * 16];
                InterpolateParams16u p{&ref[2 * 21 + 2], 21, out, 16, pos & 3, pos >> 2, RoiSize{16, 16}, depth};
                ASSERT_EQ(qeviInterpolateLuma_H264_16u_C1R(&p), QEV_OK);
                // Position 0 is a plain copy and keeps values above the bound. A filtered flat
                // area gives (32 * value + 16) >> 5 = value, which is then clipped: 65535 at depth
                // 10 becomes 1023.
                const int64_t want = (pos & 3) == 0 && (pos >> 2) == 0 ? value : std::min<int64_t>(value, boundOf(depth));
                // A quarter sample next to a full one averages the unclipped sample.
                const bool withFull = pos == 1 || pos == 3 || pos == 4 || pos == 12;
                // Positions 1, 3, 4 and 12 average a full sample, which is not clipped, with a
                // half sample, which is. For 65535 at depth 10 that is (65535 + 1023 + 1) >> 1 =
                // 33279, well above the bound. When the value is within the bound both terms are
                // equal and the average returns it.
                const int64_t quarter = withFull ? (value + want + 1) >> 1 : want;
                for (uint16_t v : out) ASSERT_EQ(v, pos == 0 ? value : quarter) << "value " << value << " position " << pos;
            }
    // Columns of 1023 beside columns of 0 at depth 10: no half sample leaves 0..1023.
    std::vector<uint16_t> ref(21 * 21);
    // Cells 2 wide and 3 high alternate between 0 and 1023. Across a cell, 0,0,1023,1023,0,0 sums
    // to 40 * 1023 and rounds to 1279, above the bound. The opposite, 1023,1023,0,0,1023,1023,
    // sums to -8 * 1023 and rounds to -256. Both must therefore be clipped.
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) ref[y * 21 + x] = (x / 2 + y / 3) % 2 != 0 ? 1023 : 0;
    for (int pos = 1; pos < 16; ++pos) {
        uint16_t out[16 * 16];
        InterpolateParams16u p{&ref[2 * 21 + 2], 21, out, 16, pos & 3, pos >> 2, RoiSize{16, 16}, 10};
        ASSERT_EQ(qeviInterpolateLuma_H264_16u_C1R(&p), QEV_OK);
        // One comparison covers both ends: an unclipped negative result stored in 16 unsigned bits
        // would show up as a large value, for instance -256 as 65280.
        for (uint16_t v : out) ASSERT_LE(v, 1023) << "position " << pos;
    }
}

// bitDepth outside 1..16 acts as the nearest of them.
TEST(Luma16Plain, BitDepthOutsideItsRangeIsClamped) {
    // One generator runs through the whole test, so the trace identifies a case by depth and
    // position instead of by a seed.
    Rng rng(77);
    for (int32_t depth : {-1, 0, 1, 15, 16, 17, 31, INT_MIN, INT_MAX})
        for (int pos = 0; pos < 16; ++pos) {
            SCOPED_TRACE(::testing::Message() << "bitDepth " << depth << " position " << pos);
            const int dx = pos & 3, dy = pos >> 2;
            // 13 is 8 + 5, so the same plane layout serves all sixteen positions. The samples take
            // any 16-bit value, so that the clip bound shows: with depth -1, 0 or 1 a half sample
            // can only be 0 or 1.
            ExactPlane ref(13, 13, 13, false, false);
            ref.fill(Fill::Any, rng, 65535);
            Dest d(8, 8, rng);
            const uint16_t* block = &ref.at(2, 2);
            const InterpolateParams16u p = lumaParams(block, ref.step, d, dx, dy, {8, 8}, depth);
            ASSERT_EQ(qeviInterpolateLuma_H264_16u_C1R(&p), QEV_OK);
            const model::DirectPlane<uint16_t> P{block, ref.step};
            EXPECT_TRUE(matches(d, 8, 8, [&](int x, int y) { return model::lumaSample(P, x, y, dx, dy, boundOf(depth)); }));
        }
}

// Depths up to 10 on samples below 1024 but one, at each sample the position
// reads in turn: the result must still be exact wherever that sample lies,
// the first or last row or column read included.
TEST(Luma16Plain, OneLargeSampleAnywhereAtLowDepths) {
    uint64_t seed = 5000;
    for (const Shape s : kLumaPlainShapes)
        for (int pos = 1; pos < 16; ++pos) {
            const int dx = pos & 3, dy = pos >> 2;
            const int cols = s.w + (dx ? 5 : 0), rows = s.h + (dy ? 5 : 0);
            // Walks the plane row by row, one case per place of the large sample. A 4 x 4 block at
            // dx 1, dy 0 reads 9 x 4 samples and so gives 36 cases; 16 x 16 with both fractions
            // gives 21 * 21 = 441.
            for (int at = 0; at < cols * rows; ++at) {
                ++seed;
                SCOPED_TRACE(qevtest::seedTrace(seed));
                Rng rng(seed);
                const int32_t depth = rng.coin() ? 10 : 9;
                ExactPlane ref(cols, rows, cols, rng.coin(), false);
                ref.fill(Fill::InRange, rng, boundOf(depth));
                // With samples up to 1023 a six-tap sum stays within -10230..42966, a span that
                // fits in 16 bits. A single 65535 under a tap of 20 adds 1310700, so arithmetic
                // that is narrow enough for the other samples gives a wrong result here. The rest
                // of the plane must stay below 1024 for the case to isolate that one sample.
                ref.at(at % cols, at / cols) = static_cast<uint16_t>(rng.range(1024, 65535));
                Dest d(s.w, s.h, rng);
                const uint16_t* block = &ref.at(dx ? 2 : 0, dy ? 2 : 0);
                const InterpolateParams16u p = lumaParams(block, ref.step, d, dx, dy, s, depth);
                ASSERT_EQ(qeviInterpolateLuma_H264_16u_C1R(&p), QEV_OK);
                const model::DirectPlane<uint16_t> P{block, ref.step};
                ASSERT_TRUE(matches(d, s.w, s.h, [&](int x, int y) {
                    return model::lumaSample(P, x, y, dx, dy, boundOf(depth));
                })) << s.w << "x" << s.h << " dx " << dx << " dy " << dy << " large sample " << at % cols << ", "
                    << at / cols;
            }
        }
}

// Top and Bottom: the plain form on a reference gathered by the test, whose
// rows beyond the picture's first (last) row repeat it. The picture starts
// right after (ends right at) an unreadable page, so no row beyond it is read.
TEST(Luma16Field, TopAndBottomEqualThePlainFormOnAGatheredReference) {
    uint64_t seed = 3000;
    for (bool top : {true, false})
        for (const Shape s : kLumaPlainShapes)
            for (int pos = 0; pos < 16; ++pos) {
                const int dx = pos & 3, dy = pos >> 2;
                // The block reads rows -2..h+2 when dy is not 0 and rows 0..h-1 otherwise; left is
                // the matching column offset. These values size both the picture and the gathered
                // copy, so the two have to agree.
                const int up = dy ? 2 : 0, down = dy ? 3 : 0, left = dx ? 2 : 0;
                const int cols = s.w + (dx ? 5 : 0), rows = s.h + up + down;
                for (int32_t out : {-3, -1, 0, 1, s.h / 2, s.h - 1, s.h, s.h + 5, INT_MIN}) {
                    ++seed;
                    SCOPED_TRACE(::testing::Message() << qevtest::seedTrace(seed) << (top ? " Top " : " Bottom ") << s.w
                                                      << "x" << s.h << " pos " << pos << " outPixels " << out);
                    Rng rng(seed);
                    // Block rows t = -up .. h-1+down read picture row edge(t).
                    const int64_t edgeRow = top ? int64_t{out} : int64_t{s.h} - 1 - out;
                    // Maps a row the filter asks for to the row it must read. For Top with h 8 and
                    // outPixels 1, rows -2..10 become 1,1,1,1,2,..,10. For Bottom with outPixels
                    // 3, rows above 4 become 4. The arithmetic is 64-bit because h - 1 - INT_MIN
                    // does not fit in 32 bits.
                    auto edge = [&](int64_t t) { return top ? std::max(t, edgeRow) : std::min(t, edgeRow); };
                    // edge() never decreases as its row grows, so its values at both ends bound
                    // the rows read. In the Top example these are 1 and 10, a picture of 10 rows
                    // for 13 filter rows. With outPixels h + 5 both ends are the same row and the
                    // picture is a single row.
                    const int64_t first = edge(-up), last = edge(s.h - 1 + down);
                    // The picture holds rows first..last; row edgeRow (when read) is its first (last) row.
                    const int pictureRows = static_cast<int>(last - first + 1);
                    // The guard page goes on the side where rows are replaced: in front for Top,
                    // behind for Bottom. Reading a replaced row at its real address, instead of
                    // repeating the edge row, then tends to fault and not just to give wrong
                    // samples.
                    ExactPlane pic(cols, pictureRows, cols + 1, top, false);
                    pic.fill(Fill::Any, rng, 65535);
                    // Block row 0 may lie outside the picture: its address is formed without
                    // pointer arithmetic outside the plane.
                    const auto* block = reinterpret_cast<const uint16_t*>(
                        reinterpret_cast<uintptr_t>(pic.row0() + left) - static_cast<uintptr_t>(first * pic.step * 2));
                    Dest d(s.w, s.h, rng);
                    const InterpolateParams16u p = lumaParams(block, pic.step, d, dx, dy, s, 12);
                    ASSERT_EQ((top ? qeviInterpolateLumaTop_H264_16u_C1R : qeviInterpolateLumaBottom_H264_16u_C1R)(&p, out),
                              QEV_OK);
                    // Row k of the copy stands for block row k - up; subtracting first turns the
                    // mapped row into an index within the picture. The copy needs no replacement
                    // of rows, so the plain form can work on it directly.
                    std::vector<uint16_t> gathered(static_cast<size_t>(rows) * cols);
                    for (int k = 0; k < rows; ++k)
                        for (int x = 0; x < cols; ++x)
                            gathered[static_cast<size_t>(k) * cols + x] = pic.at(x, edge(k - up) - first);
                    // A second destination with its own snapshot, so that the field form's result
                    // in d stays available for the comparison.
                    Dest plain(s.w, s.h, rng);
                    const InterpolateParams16u q =
                        lumaParams(&gathered[static_cast<size_t>(up) * cols + left], cols, plain, dx, dy, s, 12);
                    ASSERT_EQ(qeviInterpolateLuma_H264_16u_C1R(&q), QEV_OK);
                    // The expected samples come from the plain form, not from the model. Both
                    // calls use depth 12 on samples of any size, so clipping takes part on both
                    // sides.
                    ASSERT_TRUE(matches(d, s.w, s.h, [&](int x, int y) { return int64_t{plain.plane.at(x, y)}; }));
                }
            }
}

// The block form's record for a frame plane.
InterpolateBlockParams16u blockParams(ExactPlane& frame, Dest& d, int w, int h, int32_t bx, int32_t by, int32_t mvX,
                                      int32_t mvY, int32_t bitDepth) {
    // Starting from zeros leaves pSrc[1] and pDst[1] null, which suits luma with its single plane;
    // the chroma caller fills them in afterwards.
    InterpolateBlockParams16u p{};
    // Pointer and step must come as a pair, since a bottom-up frame has its row 0 at the end of
    // the storage and a negative step.
    p.pSrc[0] = frame.row0();
    p.srcStep = frame.step;
    p.pDst[0] = d.ptr();
    p.dstStep = d.step();
    p.frameWidth = frame.cols;
    p.frameHeight = frame.rows;
    p.blockWidth = w;
    p.blockHeight = h;
    p.blockX = bx;
    p.blockY = by;
    p.mvX = mvX;
    p.mvY = mvY;
    p.bitDepth = bitDepth;
    return p;
}

::testing::AssertionResult lumaBlockMatches(ExactPlane& frame, Dest& d, const InterpolateBlockParams16u& p) {
    // Position, vector, size and depth are taken from the record itself, so the model gets exactly
    // what the call got. The depth passes through boundOf(), which makes this usable for depths
    // outside 1..16 too.
    const model::ClampedPlane<uint16_t> P{frame.row0(), frame.step, frame.cols, frame.rows};
    std::vector<uint16_t> want(static_cast<size_t>(p.blockWidth) * p.blockHeight);
    model::lumaBlock(P, p.blockX, p.blockY, p.mvX, p.mvY, p.blockWidth, p.blockHeight, want.data(), p.blockWidth,
                     boundOf(p.bitDepth));
    return matches(d, p.blockWidth, p.blockHeight,
                   [&](int x, int y) { return int64_t{want[static_cast<size_t>(y) * p.blockWidth + x]}; });
}

// Block form on frames of 1 to 20 samples each way stored with nothing around
// them, against the model with both coordinates clamped: every served shape
// and position, references inside, across and wholly outside every edge.
TEST(Luma16Block, MatchesClampedModel) {
    const int sizes[] = {4, 8, 12, 16};
    // Replaces the computed vectors in the last of the eight rounds: a small negative one, ones
    // that lead far beyond the frame, and zero.
    const int32_t specialMvs[] = {-1, -4000, 1 << 30, -(1 << 30), 0};
    uint64_t seed = 5000;
    for (int w : sizes)
        for (int h : sizes)
            for (int pos = 0; pos < 16; ++pos)
                for (int i = 0; i < 8; ++i) {
                    ++seed;
                    SCOPED_TRACE(qevtest::seedTrace(seed));
                    Rng rng(seed);
                    // In rounds 0 and 4 the frame is at least 5 samples larger than the block each
                    // way, so the reference can lie wholly inside. Otherwise sides of 1 to 20
                    // samples often make the frame smaller than the area read.
                    const bool roomy = i % 4 == 0;
                    const int fw = roomy ? w + 5 + static_cast<int>(rng.range(0, 6)) : static_cast<int>(rng.range(1, 20));
                    const int fh = roomy ? h + 5 + static_cast<int>(rng.range(0, 6)) : static_cast<int>(rng.range(1, 20));
                    ExactPlane frame(fw, fh, fw + static_cast<int>(rng.range(0, 2)), rng.coin(), rng.coin());
                    const int depth = kDepths[rng.range(0, 4)];
                    frame.fill(i % 3 == 0 ? Fill::Extremes : Fill::Any, rng, boundOf(depth));
                    const int dx = pos & 3, dy = pos >> 2;
                    // The reference position is drawn first and the vector derived from it, so
                    // that areas beyond each edge occur however the block itself is placed.
                    const int64_t refX = rng.range(-w - 12, fw + 12), refY = rng.range(-h - 12, fh + 12);
                    const auto bx = static_cast<int32_t>(rng.range(-8, fw + 8));
                    const auto by = static_cast<int32_t>(rng.range(-8, fh + 8));
                    // Vectors count quarter samples. For refX -3, bx 5 and dx 1 this gives -8 * 4
                    // + 1 = -31; shifting right by 2 gives back -8 and the low two bits give back
                    // 1, so the fraction is right for negative vectors as well.
                    int32_t mvX = static_cast<int32_t>((refX - bx) * 4 + dx), mvY = static_cast<int32_t>((refY - by) * 4 + dy);
                    if (i == 7) mvX = specialMvs[pos % 5], mvY = specialMvs[(pos + w) % 5];
                    Dest d(w, h, rng);
                    const InterpolateBlockParams16u p = blockParams(frame, d, w, h, bx, by, mvX, mvY, depth);
                    ASSERT_EQ(qeviInterpolateLumaBlock_H264_16u_P1R(&p), QEV_OK);
                    ASSERT_TRUE(lumaBlockMatches(frame, d, p))
                        << "frame " << fw << "x" << fh << " block " << w << "x" << h << " at (" << bx << ", " << by
                        << ") mv (" << mvX << ", " << mvY << ")";
                }
}

// Vectors and positions at the ends of the 32-bit range, zero vectors of
// blocks outside the frame included, and bitDepth outside 1..16.
TEST(Luma16Block, ExtremeVectorsPositionsAndDepths) {
    Rng rng(42);
    // With 5 extra columns a block 16 wide needs 21, more than the 19 here, so each horizontal
    // fraction at that width needs repeated columns even for a reference near the middle.
    ExactPlane frame(19, 13, 19, false, false);
    frame.fill(Fill::Any, rng, 65535);
    const int32_t mvs[] = {INT32_MIN, INT32_MIN + 3, -4000, -9, -1, 0, 1, 6, 4000, INT32_MAX - 3, INT32_MAX};
    const int32_t positions[] = {INT32_MIN, -1, 0, 7, INT32_MAX};
    const int32_t depths[] = {-1, 0, 1, 10, 15, 16, 17, 31, INT_MIN, INT_MAX};
    int n = 0;
    for (int w : {4, 12, 16})
        for (int32_t mvX : mvs)
            for (int32_t mvY : mvs)
                for (int32_t bx : positions) {
                    // The vertical position is derived from mvX and bx instead of adding a further
                    // loop: mvX 1 with bx 7 gives 8 % 5 = 3, so by is 7. Adding as unsigned lets
                    // the sum wrap, where INT32_MAX + INT32_MAX would overflow as signed.
                    const int32_t by = positions[(static_cast<uint32_t>(mvX) + static_cast<uint32_t>(bx)) % 5];
                    Dest d(w, 8, rng);
                    // The counter runs on across all loops, so the ten depths take turns from
                    // block to block.
                    const InterpolateBlockParams16u p = blockParams(frame, d, w, 8, bx, by, mvX, mvY, depths[n++ % 10]);
                    ASSERT_EQ(qeviInterpolateLumaBlock_H264_16u_P1R(&p), QEV_OK);
                    ASSERT_TRUE(lumaBlockMatches(frame, d, p))
                        << "block (" << bx << ", " << by << ") mv (" << mvX << ", " << mvY << ") depth " << p.bitDepth;
                }
}

// At depth 8 on 8-bit values every 16-bit luma form equals its 8-bit
// counterpart on the shapes both serve.
TEST(Luma16, EqualsThe8BitFormsAtDepth8) {
    Rng rng(88);
    std::vector<uint8_t> ref8(40 * 40);
    std::vector<uint16_t> ref16(40 * 40);
    for (size_t i = 0; i < ref8.size(); ++i) ref16[i] = ref8[i] = static_cast<uint8_t>(rng.next());
    // Rows and columns 10 to 30 are the furthest the filters reach from here for a 16 x 16 block,
    // inside the 40 x 40 plane.
    const size_t at = 12 * 40 + 12;
    for (const Shape s : kLumaPlainShapes)
        for (int pos = 0; pos < 16; ++pos) {
            SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " position " << pos);
            const int dx = pos & 3, dy = pos >> 2;
            for (int form = 0; form < 3; ++form) {
                // Both outputs start as zeros and are compared in full, so a write outside the
                // block's shape by just one of the two forms is noticed as well.
                uint8_t out8[16 * 16] = {};
                uint16_t out16[16 * 16] = {};
                const int32_t outPixels = 3;
                const RoiSize roi{s.w, s.h};
                // The step is 40 here and in the 8-bit calls, since both count samples; in bytes
                // the 16-bit rows are twice as far apart.
                InterpolateParams16u p{&ref16[at], 40, out16, 16, dx, dy, roi, 8};
                if (form == 0) {
                    ASSERT_EQ(qeviInterpolateLuma_H264_8u_C1R(&ref8[at], 40, out8, 16, dx, dy, roi), QEV_OK);
                    ASSERT_EQ(qeviInterpolateLuma_H264_16u_C1R(&p), QEV_OK);
                } else if (form == 1) {
                    ASSERT_EQ(qeviInterpolateLumaTop_H264_8u_C1R(&ref8[at], 40, out8, 16, dx, dy, outPixels, roi), QEV_OK);
                    ASSERT_EQ(qeviInterpolateLumaTop_H264_16u_C1R(&p, outPixels), QEV_OK);
                } else {
                    ASSERT_EQ(qeviInterpolateLumaBottom_H264_8u_C1R(&ref8[at], 40, out8, 16, dx, dy, outPixels, roi), QEV_OK);
                    ASSERT_EQ(qeviInterpolateLumaBottom_H264_16u_C1R(&p, outPixels), QEV_OK);
                }
                for (int i = 0; i < 16 * 16; ++i) ASSERT_EQ(out16[i], out8[i]) << "form " << form << " sample " << i;
            }
        }
    for (int w : {4, 8, 16})
        for (int h : {4, 8, 12, 16})
            for (int i = 0; i < 40; ++i) {
                InterpolateBlockParams b8{};
                b8.pSrc[0] = ref8.data();
                b8.srcStep = 40;
                // The frame may be smaller than the buffer it lies in while the step stays 40.
                // Reading the random samples past its edge, instead of repeating the edge, then
                // shows unless both forms do it alike.
                b8.frameWidth = static_cast<int32_t>(rng.range(1, 40));
                b8.frameHeight = static_cast<int32_t>(rng.range(1, 40));
                b8.blockWidth = w;
                b8.blockHeight = h;
                b8.blockX = static_cast<int32_t>(rng.range(-20, 50));
                b8.blockY = static_cast<int32_t>(rng.range(-20, 50));
                b8.mvX = static_cast<int32_t>(rng.range(-100, 100));
                b8.mvY = i == 0 ? 0 : static_cast<int32_t>(rng.range(-100, 100));
                // Together with the line above this makes the first round a zero vector in both
                // directions, which random draws from -100..100 would rarely give.
                if (i == 0) b8.mvX = 0;
                uint8_t out8[16 * 16] = {};
                uint16_t out16[16 * 16] = {};
                b8.pDst[0] = out8;
                b8.dstStep = 16;
                // Each geometry field is copied from the 8-bit record; only the planes, the output
                // and the depth differ, so any difference in the results comes from the sample
                // type.
                InterpolateBlockParams16u b16{};
                b16.frameWidth = b8.frameWidth;
                b16.frameHeight = b8.frameHeight;
                b16.blockWidth = w;
                b16.blockHeight = h;
                b16.blockX = b8.blockX;
                b16.blockY = b8.blockY;
                b16.mvX = b8.mvX;
                b16.mvY = b8.mvY;
                b16.pSrc[0] = ref16.data();
                b16.srcStep = 40;
                b16.pDst[0] = out16;
                b16.dstStep = 16;
                b16.bitDepth = 8;
                ASSERT_EQ(qeviInterpolateLumaBlock_H264_8u_P1R(&b8), QEV_OK);
                ASSERT_EQ(qeviInterpolateLumaBlock_H264_16u_P1R(&b16), QEV_OK);
                for (int k = 0; k < 16 * 16; ++k) ASSERT_EQ(out16[k], out8[k]) << w << "x" << h << " case " << i;
            }
}

// Statuses in the order of the checks; nothing is written on failure, nor for an empty block.
TEST(Luma16BadInput, PlainTopAndBottom) {
    std::vector<uint16_t> ref(64 * 64, 9);
    const uint16_t* src = &ref[20 * 64 + 20];
    Rng rng(5);
    Dest d(16, 16, rng);
    uint16_t* out = d.ptr();
    struct Case {
        const uint16_t* src;
        uint16_t* dst;
        int32_t srcStep, dstStep;
        int dx, dy, w, h;
        StatusCode status;
    };
    // Several rows break more than one rule to pin down the order. In the second one dx 7 and size
    // 6 x 2 are also bad, yet the null pointer must win. Then come steps, which may not be
    // negative or below the width, then the fractions and last the size. The dstStep of 64 is not
    // d's own step, so a row expecting success does not belong here.
    const Case cases[] = {
        {nullptr, out, 64, 64, 0, 0, 4, 4, QEV_ERR_NULL_PTR},
        {src, nullptr, 64, 64, 7, 0, 6, 2, QEV_ERR_NULL_PTR},
        {src, out, 3, 64, 9, 0, 4, 4, QEV_ERR_STEP},  // steps before the fraction
        {src, out, 64, 7, 0, 0, 8, 8, QEV_ERR_STEP},
        {src, out, -64, 64, 0, 0, 4, 4, QEV_ERR_STEP},
        {src, out, 64, 64, 4, 0, 6, 4, QEV_ERR_BAD_ARG},  // the fraction before the size
        {src, out, 64, 64, -1, 0, 4, 4, QEV_ERR_BAD_ARG},
        {src, out, 64, 64, 0, 4, 4, 4, QEV_ERR_BAD_ARG},
        {src, out, 64, 64, 1, INT_MIN, 4, 4, QEV_ERR_BAD_ARG},
        {src, out, 64, 64, 1, 1, 4, 16, QEV_ERR_SIZE},
        {src, out, 64, 64, 1, 1, 16, 4, QEV_ERR_SIZE},
        {src, out, 64, 64, 1, 1, 12, 8, QEV_ERR_SIZE},
        {src, out, 64, 64, 1, 1, 8, 12, QEV_ERR_SIZE},
        {src, out, 64, 64, 1, 1, 0, 4, QEV_ERR_SIZE},
        {src, out, 64, 64, 1, 1, 8, 0, QEV_ERR_SIZE},
        {src, out, 64, 64, 1, 1, 8, -8, QEV_ERR_SIZE},
        {src, out, 64, 64, 1, 1, 8, 32, QEV_ERR_SIZE},
        {src, out, 64, 64, 1, 1, 2, 2, QEV_ERR_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "steps " << c.srcStep << "/" << c.dstStep << " dx " << c.dx << " dy " << c.dy
                                          << " size " << c.w << "x" << c.h);
        const InterpolateParams16u p{c.src, c.srcStep, c.dst, c.dstStep, c.dx, c.dy, RoiSize{c.w, c.h}, 10};
        // The Top and Bottom forms must refuse the same input with the same status, so each row
        // runs through all three.
        EXPECT_EQ(qeviInterpolateLuma_H264_16u_C1R(&p), c.status);
        EXPECT_EQ(qeviInterpolateLumaTop_H264_16u_C1R(&p, 1), c.status);
        EXPECT_EQ(qeviInterpolateLumaBottom_H264_16u_C1R(&p, 1), c.status);
        EXPECT_TRUE(d.untouched());
    }
    EXPECT_EQ(qeviInterpolateLuma_H264_16u_C1R(nullptr), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviInterpolateLumaTop_H264_16u_C1R(nullptr, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviInterpolateLumaBottom_H264_16u_C1R(nullptr, 0), QEV_ERR_NULL_PTR);
}

TEST(Luma16BadInput, BlockForm) {
    std::vector<uint16_t> ref(64 * 64, 9);
    Rng rng(6);
    Dest d(16, 16, rng);
    // A valid record that each case copies and then spoils, so the fields a case does not edit
    // cannot be the cause of its status.
    InterpolateBlockParams16u good{};
    good.pSrc[0] = ref.data();
    good.srcStep = 64;
    good.pDst[0] = d.ptr();
    good.dstStep = d.step();
    good.frameWidth = 64;
    good.frameHeight = 64;
    good.blockWidth = 8;
    good.blockHeight = 8;
    good.blockX = 4;
    good.blockY = 4;
    good.mvX = 5;
    good.mvY = -3;
    good.bitDepth = 10;
    EXPECT_EQ(qeviInterpolateLumaBlock_H264_16u_P1R(nullptr), QEV_ERR_NULL_PTR);
    struct Case {
        void (*edit)(InterpolateBlockParams16u&);
        StatusCode expected;
    };
    // Unlike the plain forms, a block with no rows or no columns is a success, but only once the
    // size rules hold: width 28 with height 0 is still refused. The empty check in turn comes
    // before the frame check, as height -4 on a frame of width 0 succeeds. Negative multiples of 4
    // count as empty for the height but not for the width.
    const Case cases[] = {
        {[](InterpolateBlockParams16u& p) { p.pSrc[0] = nullptr; p.blockWidth = 5; }, QEV_ERR_NULL_PTR},
        {[](InterpolateBlockParams16u& p) { p.pDst[0] = nullptr; }, QEV_ERR_NULL_PTR},
        {[](InterpolateBlockParams16u& p) { p.blockHeight = 6; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams16u& p) { p.blockHeight = -6; p.blockWidth = 0; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams16u& p) { p.blockWidth = 2; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams16u& p) { p.blockWidth = -4; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams16u& p) { p.blockWidth = 32; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams16u& p) { p.blockWidth = 20; }, QEV_ERR_SIZE},  // beyond the 16 x 16 kernels
        {[](InterpolateBlockParams16u& p) { p.blockWidth = 28; p.blockHeight = 0; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams16u& p) { p.blockHeight = 20; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams16u& p) { p.frameWidth = 0; }, QEV_ERR_SIZE},  // an area on an empty frame
        {[](InterpolateBlockParams16u& p) { p.frameHeight = -5; p.mvX = 0; p.mvY = 0; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams16u& p) { p.blockHeight = 0; }, QEV_OK},  // empty blocks
        {[](InterpolateBlockParams16u& p) { p.blockHeight = -4; p.frameWidth = 0; }, QEV_OK},
        {[](InterpolateBlockParams16u& p) { p.blockWidth = 0; p.blockHeight = 16; }, QEV_OK},
    };
    for (const Case& c : cases) {
        InterpolateBlockParams16u p = good;
        c.edit(p);
        SCOPED_TRACE(::testing::Message() << p.blockWidth << "x" << p.blockHeight << " frame " << p.frameWidth << "x"
                                          << p.frameHeight);
        EXPECT_EQ(qeviInterpolateLumaBlock_H264_16u_P1R(&p), c.expected);
        // Holds for the successful rows too, because each of them is an empty block.
        EXPECT_TRUE(d.untouched());
    }
    // pSrc[1] and pDst[1] are not read; width and height 12 are served.
    InterpolateBlockParams16u p = good;
    p.pSrc[1] = nullptr;
    p.pDst[1] = nullptr;
    p.blockWidth = 12;
    p.blockHeight = 12;
    EXPECT_EQ(qeviInterpolateLumaBlock_H264_16u_P1R(&p), QEV_OK);
}

// ================================================================ chroma

constexpr int kChromaHeights[] = {2, 4, 8, 16};
// Combined with each height above, 2 x 16 and 8 x 2 included.
constexpr int kChromaWidths[] = {2, 4, 8};

// The depth is fixed at 10, although the tests also use samples up to 65535: chroma results are
// not clipped, so it must have no effect.
InterpolateParams16u chromaParams(const uint16_t* src, int32_t srcStep, Dest& d, int dx, int dy, Shape s) {
    return InterpolateParams16u{src, srcStep, d.ptr(), d.step(), dx, dy, RoiSize{s.w, s.h}, 10};
}

// Plain form: every served shape at all 64 fractions, planes of exactly the
// samples the fraction reads (rows at least 8 samples apart, as the form needs).
TEST(Chroma16Plain, MatchesModelAtEveryShapeAndFraction) {
    uint64_t seed = 9000;
    for (Fill fill : {Fill::Any, Fill::Extremes, Fill::InRange})
        for (int h : kChromaHeights)
            for (int w : kChromaWidths)
                for (int f = 0; f < 64; ++f) {
                    ++seed;
                    SCOPED_TRACE(qevtest::seedTrace(seed));
                    Rng rng(seed);
                    // Chroma fractions are eighths, three bits each: f 45 is dx 5, dy 5.
                    const int dx = f & 7, dy = f >> 3;
                    // Bilinear weights need one more column or row only when that fraction is not
                    // 0. At dx 0 the neighbour has weight 0, and a kernel that loads it anyway
                    // steps outside this plane.
                    const int cols = w + (dx != 0), rows = h + (dy != 0);
                    // Steps below 8 are refused whatever the width, so a block 2 wide still needs
                    // rows 8 samples apart. The unused samples lie between rows and not after the
                    // last one.
                    ExactPlane ref(cols, rows, std::max(cols, 8) + static_cast<int>(rng.range(0, 2)), rng.coin(), false);
                    ref.fill(fill, rng, 1023);
                    Dest d(w, h, rng);
                    const InterpolateParams16u p = chromaParams(ref.row0(), ref.step, d, dx, dy, {w, h});
                    ASSERT_EQ(qeviInterpolateChroma_H264_16u_C1R(&p), QEV_OK);
                    const model::DirectPlane<uint16_t> P{ref.row0(), ref.step};
                    ASSERT_TRUE(matches(d, w, h, [&](int x, int y) { return model::chromaSample(P, x, y, dx, dy); }))
                        << w << "x" << h << " dx " << dx << " dy " << dy;
                }
}

// Known values, and a reference of all 65535 reproduced at every fraction
// (no clip, no overflow) whatever bitDepth says.
TEST(Chroma16Plain, KnownValuesAndTheLargestSample) {
    const uint16_t ref[3][8] = {{10, 21, 0}, {30, 45, 0}};
    const struct {
        int dx, dy;
        int64_t want;
    } cases[] = {{4, 0, (10 + 21 + 1) >> 1}, {0, 4, (10 + 30 + 1) >> 1}, {4, 4, (10 + 21 + 30 + 45 + 2) >> 2}, {0, 0, 10}};
    // Only the first sample is compared. At dx 4, dy 4 each weight is 16, so (16 * 106 + 32) >> 6
    // = 27, the same as the table's (106 + 2) >> 2.
    for (const auto& c : cases) {
        uint16_t out[2][8] = {};
        const InterpolateParams16u p{&ref[0][0], 8, &out[0][0], 8, c.dx, c.dy, RoiSize{2, 2}, 10};
        ASSERT_EQ(qeviInterpolateChroma_H264_16u_C1R(&p), QEV_OK);
        EXPECT_EQ(out[0][0], c.want) << "dx " << c.dx << " dy " << c.dy;
    }
    // 9 x 17 samples hold an 8 x 16 block plus the extra column and row. The four weights sum to
    // 64, so the result is (64 * 65535 + 32) >> 6 = 65535, with an intermediate sum far beyond 16
    // bits.
    std::vector<uint16_t> flat(9 * 17, 65535);
    for (int32_t depth : {8, 10, 16, 0, INT_MIN})
        for (int f = 0; f < 64; ++f) {
            std::vector<uint16_t> dst(8 * 16, 0);
            const InterpolateParams16u p{flat.data(), 9, dst.data(), 8, f & 7, f >> 3, RoiSize{8, 16}, depth};
            ASSERT_EQ(qeviInterpolateChroma_H264_16u_C1R(&p), QEV_OK);
            EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint16_t v) { return v == 65535; })) << "fraction " << f;
        }
}

// Top and Bottom: the plain form on a reference gathered by the test (rows
// beyond the picture's first or last row repeat it); the picture touches an
// unreadable page on the side of that row. A negative outPixels replaces no row.
TEST(Chroma16Field, TopAndBottomEqualThePlainFormOnAGatheredReference) {
    uint64_t seed = 9500;
    for (bool top : {true, false})
        for (int h : kChromaHeights)
            for (int w : kChromaWidths)
                for (int f : {0, 3, 24, 45, 63}) {
                    const int dx = f & 7, dy = f >> 3;
                    const int cols = w + (dx != 0), rows = h + (dy != 0);
                    for (int32_t out : {-3, -1, 0, 1, h - 1, h, h + 3, h + 5, INT_MIN}) {
                        ++seed;
                        SCOPED_TRACE(::testing::Message() << qevtest::seedTrace(seed) << (top ? " Top " : " Bottom ") << w
                                                          << "x" << h << " dx " << dx << " dy " << dy << " outPixels " << out);
                        Rng rng(seed);
                        const int64_t edgeRow = top ? int64_t{out} : int64_t{h} - 1 - out;
                        // As in the luma test, but rows start at 0 because the bilinear filter
                        // reads nothing above the block. For Bottom with h 4 and outPixels 4 the
                        // edge row is -1, so each row read is the one just above the block and the
                        // picture has a single row.
                        auto edge = [&](int64_t k) { return top ? std::max(k, edgeRow) : std::min(k, edgeRow); };
                        const int64_t first = edge(0), last = edge(rows - 1);
                        ExactPlane pic(cols, static_cast<int>(last - first + 1), std::max(cols, 8), top, false);
                        pic.fill(Fill::Any, rng, 65535);
                        // Block row 0 lies first rows before the picture's first row, and may be
                        // outside the storage. The address is worked out on integers, where a
                        // negative first simply wraps and moves it forward.
                        const auto* block = reinterpret_cast<const uint16_t*>(
                            reinterpret_cast<uintptr_t>(pic.row0()) - static_cast<uintptr_t>(first * pic.step * 2));
                        Dest d(w, h, rng);
                        const InterpolateParams16u p = chromaParams(block, pic.step, d, dx, dy, {w, h});
                        ASSERT_EQ((top ? qeviInterpolateChromaTop_H264_16u_C1R : qeviInterpolateChromaBottom_H264_16u_C1R)(&p, out),
                                  QEV_OK);
                        // The rows are 16 apart here, which meets the minimum step of 8 and holds
                        // the widest row of 9 samples.
                        std::vector<uint16_t> gathered(static_cast<size_t>(rows) * 16);
                        for (int k = 0; k < rows; ++k)
                            for (int x = 0; x < cols; ++x) gathered[static_cast<size_t>(k) * 16 + x] = pic.at(x, edge(k) - first);
                        Dest plain(w, h, rng);
                        const InterpolateParams16u q = chromaParams(gathered.data(), 16, plain, dx, dy, {w, h});
                        ASSERT_EQ(qeviInterpolateChroma_H264_16u_C1R(&q), QEV_OK);
                        ASSERT_TRUE(matches(d, w, h, [&](int x, int y) { return int64_t{plain.plane.at(x, y)}; }));
                    }
                }
}

// Runs the block form on U and V frames and checks both planes against the
// model with clamped coordinates, and the margins of both destinations.
void checkChromaBlock(ExactPlane& u, ExactPlane& v, int w, int h, int32_t bx, int32_t by, int32_t mvX, int32_t mvY,
                      Rng& rng) {
    SCOPED_TRACE(::testing::Message() << "frame " << u.cols << "x" << u.rows << ", block " << w << "x" << h << " at (" << bx
                                      << ", " << by << "), mv (" << mvX << ", " << mvY << ")");
    // The record has one dstStep for both planes, so the two destinations must be built with the
    // same number of unused samples.
    const int extra = static_cast<int>(rng.range(0, 5));
    Dest du(w, h, rng, extra), dv(w, h, rng, extra);
    // bitDepth is not read.
    InterpolateBlockParams16u p = blockParams(u, du, w, h, bx, by, mvX, mvY, static_cast<int32_t>(rng.next()));
    // Size and step were taken from u alone, so v must have the same dimensions, the same row step
    // and the same direction.
    p.pSrc[1] = v.row0();
    p.pDst[1] = dv.ptr();
    ASSERT_EQ(qeviInterpolateChromaBlock_H264_16u_P2R(&p), QEV_OK);
    const int dx = mvX & 7, dy = mvY & 7;
    // The right shift rounds down and the low three bits hold the rest: for mvX -17 they are -3
    // and 7, and -3 * 8 + 7 = -17. The sum is 64-bit because a position near INT32_MAX plus a
    // positive vector leaves the 32-bit range.
    const int64_t ax = int64_t{bx} + (mvX >> 3), ay = int64_t{by} + (mvY >> 3);
    for (int plane = 0; plane < 2; ++plane) {
        ExactPlane& f = plane == 0 ? u : v;
        const model::ClampedPlane<uint16_t> P{f.row0(), f.step, f.cols, f.rows};
        // A failure in U does not end the function, so V is still checked and the report shows
        // whether one plane or both are wrong.
        EXPECT_TRUE(matches(plane == 0 ? du : dv, w, h,
                            [&](int x, int y) { return model::chromaSample(P, ax + x, ay + y, dx, dy); }))
            << (plane == 0 ? "U" : "V");
    }
}

// Reference areas inside, across and wholly outside every edge of small frames,
// narrower and lower than the area included, every served shape; zero vectors
// of blocks inside and outside the frame.
TEST(Chroma16Block, BothPlanesMatchClampedModel) {
    const int sizes[] = {1, 2, 3, 5, 8, 9, 12, 20};
    const int32_t specialMvs[] = {-1, -4000, 1 << 30, -(1 << 30), 0, 7};
    uint64_t seed = 12000;
    for (int fw : sizes)
        for (int fh : sizes) {
            ++seed;
            SCOPED_TRACE(qevtest::seedTrace(seed));
            Rng rng(seed);
            const bool negative = rng.coin();
            // The two planes touch guard pages at opposite ends, and odd and even seeds swap them,
            // so one call meets both kinds of guard. They share the sign of the step, as the
            // record requires.
            ExactPlane u(fw, fh, fw + 3, (seed & 1) != 0, negative), v(fw, fh, fw + 3, (seed & 1) == 0, negative);
            u.fill(Fill::Any, rng, 65535);
            v.fill(rng.coin() ? Fill::Extremes : Fill::Any, rng, 65535);
            for (int n = 0; n < 40; ++n) {
                // Even sizes only: widths 2 to 14 and heights 2 to 16, the range the block form
                // accepts.
                const int w = 2 * static_cast<int>(rng.range(1, 7)), h = 2 * static_cast<int>(rng.range(1, 8));
                const auto bx = static_cast<int32_t>(rng.range(-4, fw + 4)), by = static_cast<int32_t>(rng.range(-4, fh + 4));
                const int64_t ax = rng.range(-12 - w, fw + 4), ay = rng.range(-12 - h, fh + 4);
                int32_t mvX = static_cast<int32_t>((ax - bx) * 8 + rng.range(0, 7));
                int32_t mvY = static_cast<int32_t>((ay - by) * 8 + rng.range(0, 7));
                // The vertical index is shifted by 3, so a vector differs between its two
                // directions: round 0 pairs -1 with -(1 << 30) and round 5 pairs 7 with 1 << 30.
                if (n < 6) mvX = specialMvs[n], mvY = specialMvs[(n + 3) % 6];
                if (n == 6 || n == 7) mvX = mvY = 0;
                checkChromaBlock(u, v, w, h, bx, by, mvX, mvY, rng);
                // The helper reports sample differences without aborting, so any failure has to be
                // asked for here, not just a fatal one.
                if (::testing::Test::HasFailure()) return;
            }
        }
}

TEST(Chroma16Block, ExtremeVectorsAndPositions) {
    Rng rng(17);
    // At 6 x 5 the frame is smaller than most blocks below, so even a reference at the origin has
    // to repeat its last column or row.
    ExactPlane u(6, 5, 9, false, false), v(6, 5, 9, true, false);
    u.fill(Fill::Any, rng, 65535);
    v.fill(Fill::Any, rng, 65535);
    constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
    const struct {
        int w, h;
        int32_t bx, by, mvX, mvY;
    } cases[] = {
        {8, 8, 0, 0, kMin, kMin},  {8, 8, 0, 0, kMax, kMax},      {14, 16, 3, 2, kMin, kMax}, {2, 2, kMax, kMax, kMax, kMax},
        {6, 16, kMin, kMin, kMin, 5}, {10, 4, kMax, 0, 1, kMin},  {2, 12, kMin, kMax, kMax, kMin},
        {8, 8, kMax, kMax, 0, 0},  {4, 16, kMin, kMin, 0, 0},     {12, 2, kMax - 7, kMax - 15, 9, -9},
        {14, 14, kMin + 4, kMin + 8, -17, 23},
    };
    for (const auto& c : cases) checkChromaBlock(u, v, c.w, c.h, c.bx, c.by, c.mvX, c.mvY, rng);
}

// At 8-bit values every 16-bit chroma form equals its 8-bit counterpart on the
// shapes both serve.
TEST(Chroma16, EqualsThe8BitFormsOn8BitValues) {
    Rng rng(99);
    std::vector<uint8_t> u8(30 * 30), v8(30 * 30);
    std::vector<uint16_t> u16(30 * 30), v16(30 * 30);
    for (size_t i = 0; i < u8.size(); ++i) {
        u16[i] = u8[i] = static_cast<uint8_t>(rng.next());
        v16[i] = v8[i] = static_cast<uint8_t>(rng.next());
    }
    // The furthest sample read is at row 8 + 16, column 8 + 8, inside the 30 x 30 planes.
    const size_t at = 8 * 30 + 8;
    const Shape shapes[] = {{2, 2}, {2, 4}, {2, 8}, {4, 2}, {4, 4}, {4, 8}, {4, 16}, {8, 4}, {8, 8}, {8, 16}};
    for (const Shape s : shapes)
        for (int f = 0; f < 64; ++f) {
            SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " fraction " << f);
            const int dx = f & 7, dy = f >> 3;
            const RoiSize roi{s.w, s.h};
            for (int form = 0; form < 3; ++form) {
                uint8_t out8[16 * 8] = {};
                uint16_t out16[16 * 8] = {};
                const InterpolateParams16u p{&u16[at], 30, out16, 8, dx, dy, roi, 8};
                // Top replaces rows above row 2, Bottom only the last row of the block and what
                // follows it.
                const int32_t outPixels = form == 1 ? 2 : 1;
                StatusCode s8, s16;
                if (form == 0) {
                    s8 = qeviInterpolateChroma_H264_8u_C1R(&u8[at], 30, out8, 8, dx, dy, roi);
                    s16 = qeviInterpolateChroma_H264_16u_C1R(&p);
                } else if (form == 1) {
                    s8 = qeviInterpolateChromaTop_H264_8u_C1R(&u8[at], 30, out8, 8, dx, dy, outPixels, roi);
                    s16 = qeviInterpolateChromaTop_H264_16u_C1R(&p, outPixels);
                } else {
                    s8 = qeviInterpolateChromaBottom_H264_8u_C1R(&u8[at], 30, out8, 8, dx, dy, outPixels, roi);
                    s16 = qeviInterpolateChromaBottom_H264_16u_C1R(&p, outPixels);
                }
                ASSERT_EQ(s8, QEV_OK);
                ASSERT_EQ(s16, QEV_OK);
                for (int i = 0; i < 16 * 8; ++i) ASSERT_EQ(out16[i], out8[i]) << "form " << form << " sample " << i;
            }
            // The block forms on a 20 x 18 frame, the reference anywhere around it.
            InterpolateBlockParams b8{};
            InterpolateBlockParams16u b16{};
            uint8_t p8[2][16 * 8] = {};
            uint16_t p16[2][16 * 8] = {};
            b8.pSrc[0] = u8.data();
            b8.pSrc[1] = v8.data();
            b16.pSrc[0] = u16.data();
            b16.pSrc[1] = v16.data();
            // The frame takes 20 x 18 of the 30 x 30 planes, so random samples lie right of it and
            // below it. Using them in place of the repeated edge changes the output.
            b8.srcStep = b16.srcStep = 30;
            b8.pDst[0] = p8[0];
            b8.pDst[1] = p8[1];
            b16.pDst[0] = p16[0];
            b16.pDst[1] = p16[1];
            b8.dstStep = b16.dstStep = 8;
            b8.frameWidth = b16.frameWidth = 20;
            b8.frameHeight = b16.frameHeight = 18;
            b8.blockWidth = b16.blockWidth = s.w;
            b8.blockHeight = b16.blockHeight = s.h;
            b8.blockX = b16.blockX = static_cast<int32_t>(rng.range(-10, 25));
            b8.blockY = b16.blockY = static_cast<int32_t>(rng.range(-10, 25));
            b8.mvX = b16.mvX = static_cast<int32_t>(rng.range(-80, 80));
            // Every ninth fraction has no vertical movement, which also tests blocks whose vector
            // is purely horizontal.
            b8.mvY = b16.mvY = f % 9 == 0 ? 0 : static_cast<int32_t>(rng.range(-80, 80));
            ASSERT_EQ(qeviInterpolateChromaBlock_H264_8u_P2R(&b8), QEV_OK);
            ASSERT_EQ(qeviInterpolateChromaBlock_H264_16u_P2R(&b16), QEV_OK);
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < 16 * 8; ++i) ASSERT_EQ(p16[k][i], p8[k][i]) << "block form, plane " << k << " sample " << i;
        }
}

TEST(Chroma16BadInput, PlainTopAndBottom) {
    std::vector<uint16_t> ref(32 * 40, 7);
    Rng rng(3);
    Dest d(16, 16, rng);
    struct Case {
        bool nullSrc, nullDst;
        int32_t srcStep, dstStep;
        int dx, dy, w, h;
        StatusCode status;
    };
    // The checks run from pointers to steps to fractions to size, and rows that break two rules
    // show which comes first. Each step must be at least 8 for any width, as dstStep 7 fails even
    // at width 2. An empty block is an error here, unlike in the block form.
    const Case cases[] = {
        {true, false, 32, 32, 9, 0, 3, 3, QEV_ERR_NULL_PTR},
        {false, true, 7, 32, 0, 0, 4, 4, QEV_ERR_NULL_PTR},
        {false, false, 7, 32, 8, 0, 4, 4, QEV_ERR_STEP},  // steps before fractions
        {false, false, 32, 7, 0, 0, 2, 2, QEV_ERR_STEP},  // any width
        {false, false, -32, 32, 0, 0, 2, 2, QEV_ERR_STEP},
        {false, false, 32, 32, 8, 0, 4, 4, QEV_ERR_BAD_ARG},
        {false, false, 32, 32, 0, -1, 3, 3, QEV_ERR_BAD_ARG},
        {false, false, 32, 32, INT_MIN, 0, 4, 4, QEV_ERR_BAD_ARG},
        {false, false, 32, 32, 0, 9, 4, 4, QEV_ERR_BAD_ARG},
        {false, false, 32, 32, 3, 5, 4, 6, QEV_ERR_SIZE},   // height first
        {false, false, 32, 32, 3, 5, 16, 6, QEV_ERR_SIZE},
        {false, false, 32, 32, 3, 5, 16, 4, QEV_ERR_SIZE},  // then width
        {false, false, 32, 32, 3, 5, 6, 8, QEV_ERR_SIZE},
        {false, false, 32, 32, 3, 5, 0, 8, QEV_ERR_SIZE},
        {false, false, 32, 32, 3, 5, 4, 0, QEV_ERR_SIZE},   // no empty block
        {false, false, 32, 32, 3, 5, 4, 32, QEV_ERR_SIZE},
        {false, false, 32, 32, 3, 5, 2, 16, QEV_OK},        // 2 x 16 is served
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "steps " << c.srcStep << "/" << c.dstStep << " dx " << c.dx << " dy " << c.dy
                                          << " size " << c.w << "x" << c.h);
        // A new destination per row, since the served row at the end does write and must not
        // disturb another row's snapshot.
        Dest out(16, 20, rng);
        const InterpolateParams16u p{c.nullSrc ? nullptr : &ref[2 * 32 + 2], c.srcStep, c.nullDst ? nullptr : out.ptr(),
                                     c.dstStep, c.dx, c.dy, RoiSize{c.w, c.h}, 10};
        EXPECT_EQ(qeviInterpolateChroma_H264_16u_C1R(&p), c.status);
        EXPECT_EQ(qeviInterpolateChromaTop_H264_16u_C1R(&p, 1), c.status);
        // The valid row succeeds with -1 as well, since a negative outPixels is no error.
        EXPECT_EQ(qeviInterpolateChromaBottom_H264_16u_C1R(&p, -1), c.status);
        if (c.status != QEV_OK) EXPECT_TRUE(out.untouched());
    }
    EXPECT_EQ(qeviInterpolateChroma_H264_16u_C1R(nullptr), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviInterpolateChromaTop_H264_16u_C1R(nullptr, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviInterpolateChromaBottom_H264_16u_C1R(nullptr, 0), QEV_ERR_NULL_PTR);
    EXPECT_TRUE(d.untouched());
}

TEST(Chroma16BadInput, BlockForm) {
    std::vector<uint16_t> u(32 * 32, 1), v(32 * 32, 2);
    Rng rng(4);
    // Each destination draws its own padding, so their steps may differ while the record carries
    // only du's. That is enough as long as no row here writes; a row that does would need both
    // built with the same padding, as in checkChromaBlock().
    Dest du(16, 20, rng), dv(16, 20, rng);
    InterpolateBlockParams16u good{};
    good.pSrc[0] = u.data();
    good.pSrc[1] = v.data();
    good.srcStep = 32;
    good.pDst[0] = du.ptr();
    good.pDst[1] = dv.ptr();
    good.dstStep = du.step();
    good.frameWidth = 32;
    good.frameHeight = 32;
    good.blockWidth = 4;
    good.blockHeight = 4;
    good.blockX = 2;
    good.blockY = 2;
    good.mvX = 3;
    good.mvY = -2;
    EXPECT_EQ(qeviInterpolateChromaBlock_H264_16u_P2R(nullptr), QEV_ERR_NULL_PTR);
    struct Case {
        int w, h;
        int32_t frameWidth, frameHeight, mv;
        int nullField;  // 0..3: pSrc[0], pSrc[1], pDst[0], pDst[1]; -1 none
        StatusCode status;
    };
    // A null in any of the four pointers wins over the bad size 3 x 3. Size rules follow, and a
    // width of 0 breaks them even at height 0, while luma takes it as empty. Height 0 with a valid
    // width succeeds before the frame is looked at, as 14 x 0 on a 0 x 0 frame shows. For other
    // blocks an empty frame is an error even with a zero vector.
    const Case cases[] = {
        {3, 3, 32, 32, 3, 0, QEV_ERR_NULL_PTR},  {4, 4, 32, 32, 3, 1, QEV_ERR_NULL_PTR},
        {4, 4, 32, 32, 3, 2, QEV_ERR_NULL_PTR},  {4, 4, 32, 32, 3, 3, QEV_ERR_NULL_PTR},
        {4, 3, 32, 32, 3, -1, QEV_ERR_SIZE},     {4, -2, 32, 32, 3, -1, QEV_ERR_SIZE},
        {0, 4, 32, 32, 3, -1, QEV_ERR_SIZE},     {0, 0, 32, 32, 3, -1, QEV_ERR_SIZE},
        {16, 4, 32, 32, 3, -1, QEV_ERR_SIZE},    {3, 4, 32, 32, 3, -1, QEV_ERR_SIZE},
        {-2, 4, 32, 32, 3, -1, QEV_ERR_SIZE},    {4, 18, 32, 32, 3, -1, QEV_ERR_SIZE},
        {17, 0, 32, 32, 3, -1, QEV_ERR_SIZE},    {4, 0, 32, 32, 3, -1, QEV_OK},
        {14, 0, 0, 0, 3, -1, QEV_OK},            {4, 4, 0, 32, 3, -1, QEV_ERR_SIZE},
        {4, 4, 32, -1, 0, -1, QEV_ERR_SIZE},     {4, 4, INT_MIN, 0, 0, -1, QEV_ERR_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " frame " << c.frameWidth << "x" << c.frameHeight
                                          << " null " << c.nullField);
        InterpolateBlockParams16u p = good;
        p.blockWidth = c.w;
        p.blockHeight = c.h;
        p.frameWidth = c.frameWidth;
        p.frameHeight = c.frameHeight;
        p.mvX = p.mvY = c.mv;
        if (c.nullField == 0) p.pSrc[0] = nullptr;
        if (c.nullField == 1) p.pSrc[1] = nullptr;
        if (c.nullField == 2) p.pDst[0] = nullptr;
        if (c.nullField == 3) p.pDst[1] = nullptr;
        EXPECT_EQ(qeviInterpolateChromaBlock_H264_16u_P2R(&p), c.status);
        // Both planes are checked for each row, so writing U before finding that a V pointer is
        // null would fail here.
        EXPECT_TRUE(du.untouched());
        EXPECT_TRUE(dv.untouched());
    }
}

}  // namespace
