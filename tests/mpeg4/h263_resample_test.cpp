// H.263 halving and doubling and the spatial-scalability interpolation:
// worked examples, refusals, and every export against the scalar models of
// support/h263_resample_model.h on seeded random and extreme planes. Each
// source region (step = width) sits flush against an unreadable page at its
// front or its back, since no formula reads outside it; destinations are
// guarded planes whose surroundings must not change. Both step signs.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/h263_resample_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedArray;
using qevtest::GuardedBytes;
using qevtest::GuardedPlane;
using qevtest::Rng;
namespace m = qevtest::h263rs;

// ---------------------------------------------------------------- worked examples

enum class Op { Down8, Up8, Down16, Up16, Spatial };

struct Spot {
    int x, y, value;  // y = -1: every row
};

// Expectations are layered: a spot overrides corner and edge, those override everywhere, and
// INT_MIN in everywhere leaves an output unchecked.
struct Worked {
    const char* name;
    Op op;
    int width, height;        // source
    int tileWidth;            // the source repeats this tile (row-major, tileWidth wide)
    std::vector<int> tile;
    // One field serves two exports, since no example needs a fill value and an interpolation type
    // together. The other operations ignore it.
    int32_t rnd, arg;         // rnd; fill value (Up8) or type (Spatial)
    int everywhere;           // expected at every output not in spots (INT_MIN: none)
    std::vector<Spot> spots;  // expected outputs
    int edge = INT_MIN;       // if set, expected at the outer outputs other than the corners
    int corner = INT_MIN;     // if set, expected at the four corners
};

// Halving drops an odd last column, so 5 gives 2. In the interpolation only type 2 keeps the
// width; the remaining types, unknown ones included, double it.
int outWidth(Op op, int w, int32_t arg) {
    switch (op) {
        case Op::Down8: return w / 2;
        case Op::Down16: return 8;
        case Op::Up16: return 16;
        case Op::Up8: return 2 * w;
        case Op::Spatial: return arg == 2 ? w : 2 * w;
    }
    // The switch covers the listed operations, but an enum variable can hold other values, so the
    // function still needs a return here.
    return 0;
}
// Only types 2 and 3 double the height. Together with outWidth() this makes 2 vertical, 3 both
// directions and anything else horizontal.
int outHeight(Op op, int h, int32_t arg) {
    switch (op) {
        case Op::Down8: return h / 2;
        case Op::Down16: return 8;
        case Op::Up16: return 16;
        case Op::Up8: return 2 * h;
        case Op::Spatial: return arg == 2 || arg == 3 ? 2 * h : h;
    }
    return 0;
}

// Runs one worked example on contiguous rows and returns the output, row-major.
std::vector<int> runWorked(const Worked& c) {
    const int ow = outWidth(c.op, c.width, c.arg), oh = outHeight(c.op, c.height, c.arg);
    // The tile's height follows from its length, so four values with a tile width of 1 form a
    // column and with a width of 4 form a row.
    const int tileHeight = static_cast<int>(c.tile.size()) / c.tileWidth;
    std::vector<int> src;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) src.push_back(c.tile[static_cast<size_t>((y % tileHeight) * c.tileWidth + x % c.tileWidth)]);
    std::vector<int> out(static_cast<size_t>(ow * oh));
    StatusCode st = QEV_OK;
    // The 16-bit exports take no size, as their blocks are fixed. Their steps are in bytes: 32 for
    // a row of 16 samples and 16 for a row of 8.
    if (c.op == Op::Down16 || c.op == Op::Up16) {
        std::vector<int16_t> s(src.begin(), src.end()), d(out.size());
        st = c.op == Op::Down16 ? qeviDownsampleFour16x16_H263_16s_C1R(s.data(), 32, d.data(), 16)
                                : qeviUpsampleFour8x8_H263_16s_C1R(s.data(), 16, d.data(), 32);
        std::copy(d.begin(), d.end(), out.begin());
    } else {
        // The output gets one extra byte with a known value, which shows a write directly behind
        // the last sample.
        std::vector<uint8_t> s(src.begin(), src.end()), d(out.size() + 1, 0xEE);
        const RoiSize size{c.width, c.height};
        if (c.op == Op::Down8) st = qeviDownsampleFour_H263_8u_C1R(s.data(), c.width, size, d.data(), ow, c.rnd);
        if (c.op == Op::Up8) st = qeviUpsampleFour_H263_8u_C1R(s.data(), c.width, size, d.data(), ow, c.rnd, c.arg);
        if (c.op == Op::Spatial) st = qeviSpatialInterpolation_H263_8u_C1R(s.data(), c.width, size, d.data(), ow, c.arg);
        EXPECT_EQ(d.back(), 0xEE) << "write past the output";
        // The marker byte is left out of the copy, because out has room for the samples only.
        std::copy(d.begin(), d.end() - 1, out.begin());
    }
    EXPECT_EQ(st, QEV_OK);
    return out;
}

TEST(H263Resample, WorkedExamples) {
    // The same four values serve as a row and, with tile width 1, as a column, so the horizontal
    // and vertical examples expect the same numbers.
    const std::vector<int> row4 = {0, 100, 200, 40};
    // Halving computes (sum + 1 + rnd) >> 2, so 1 1 2 2 gives 7 >> 2 = 1 or 8 >> 2 = 2. Doubling
    // 200 with fill 0 keeps 12/16 at an edge, which is 150, and 9/16 in a corner: (1800 + 7) >> 4
    // = 112, or 113 with rnd 1. Between 0 and 100 the interpolation gives 100 / 4 = 25 and 300 / 4
    // = 75.
    const Worked cases[] = {
        {"halving a plane of 10", Op::Down8, 4, 4, 1, {10}, 0, 0, 10, {}},
        {"halving 1 2 2 2, rnd 0", Op::Down8, 2, 2, 2, {1, 2, 2, 2}, 0, 0, 2, {}},
        {"halving 1 2 2 2, rnd 1", Op::Down8, 2, 2, 2, {1, 2, 2, 2}, 1, 0, 2, {}},
        {"halving 1 1 2 2, rnd 0", Op::Down8, 2, 2, 2, {1, 1, 2, 2}, 0, 0, 1, {}},
        {"halving 1 1 2 2, rnd 1", Op::Down8, 2, 2, 2, {1, 1, 2, 2}, 1, 0, 2, {}},
        {"halving 5 columns gives 2", Op::Down8, 5, 2, 5, {0, 4, 8, 12, 255, 4, 8, 12, 16, 255}, 0, 0, INT_MIN,
         {{0, 0, 4}, {1, 0, 12}}},
        {"halving an odd height drops the last row", Op::Down8, 2, 3, 2, {8, 8, 8, 8, 255, 255}, 0, 0, 8, {}},
        {"16-bit halving of -1 -1 -1 -2", Op::Down16, 16, 16, 2, {-1, -1, -1, -2}, 0, 0, -1, {}},
        {"16-bit doubling of -1: corners -1, the rest truncates to 0", Op::Up16, 8, 8, 1, {-1}, 0, 0, 0,
         {{0, 0, -1}, {15, 0, -1}, {0, 15, -1}, {15, 15, -1}}},
        {"16-bit doubling of 5", Op::Up16, 8, 8, 1, {5}, 0, 0, 5, {}},
        {"doubling 200 with edge repetition", Op::Up8, 4, 4, 1, {200}, 0, -1, 200, {}},
        {"doubling 200 with fill 0, rnd 0", Op::Up8, 4, 4, 1, {200}, 0, 0, 200, {}, 150, 112},
        {"doubling 200 with fill 0, rnd 1", Op::Up8, 4, 4, 1, {200}, 1, 0, 200, {}, 150, 113},
        {"doubling 200 with fill 0, 20 wide", Op::Up8, 20, 4, 1, {200}, 1, 0, 200, {}, 150, 113},
        {"horizontal 0 100 200 40", Op::Spatial, 4, 4, 4, row4, 0, 1, INT_MIN,
         {{0, -1, 0}, {1, -1, 25}, {2, -1, 75}, {3, -1, 125}, {4, -1, 175}, {5, -1, 160}, {6, -1, 80}, {7, -1, 40}}},
        {"type 0 is horizontal", Op::Spatial, 4, 4, 4, row4, 0, 0, INT_MIN, {{1, -1, 25}, {5, -1, 160}}},
        {"type 7 is horizontal", Op::Spatial, 4, 4, 4, row4, 0, 7, INT_MIN, {{1, -1, 25}, {5, -1, 160}}},
        {"vertical 0 100 200 40", Op::Spatial, 4, 4, 1, row4, 0, 2, INT_MIN,
         {{2, 0, 0}, {2, 1, 25}, {2, 2, 75}, {2, 3, 125}, {2, 4, 175}, {2, 5, 160}, {2, 6, 80}, {2, 7, 40}}},
        {"constant under type 1", Op::Spatial, 6, 4, 1, {77}, 0, 1, 77, {}},
        {"constant under type 2", Op::Spatial, 6, 4, 1, {77}, 0, 2, 77, {}},
        {"constant under type 3", Op::Spatial, 6, 4, 1, {77}, 0, 3, 77, {}},
        {"constant under type 3, 20 wide", Op::Spatial, 20, 4, 1, {255}, 0, 3, 255, {}},
    };
    for (const Worked& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> out = runWorked(c);
        const int ow = outWidth(c.op, c.width, c.arg), oh = outHeight(c.op, c.height, c.arg);
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                // A corner lies on two sides at once, so it has to be tested before the edges, or
                // it would be given the edge value.
                const bool outerX = x == 0 || x == ow - 1, outerY = y == 0 || y == oh - 1;
                int want = c.everywhere;
                if (outerX && outerY && c.corner != INT_MIN) want = c.corner;
                else if ((outerX || outerY) && c.edge != INT_MIN) want = c.edge;
                // The spots are applied last so that they can override the general expectation, as
                // the -1 corners do in the 16-bit doubling where the rest is 0.
                for (const Spot& s : c.spots)
                    if (s.x == x && (s.y == y || s.y == -1)) want = s.value;
                // Examples that list only single outputs leave the others at INT_MIN, and those
                // are skipped.
                if (want != INT_MIN) EXPECT_EQ(out[static_cast<size_t>(y * ow + x)], want) << x << ", " << y;
            }
    }
}

TEST(H263Resample, SixteenBitEdgePair) {
    // Source row 0 of -1, 0, ...: output (1, 0) = (3 x -1 + 0 + 2) / 4 = 0; (2, 0) = (-1 + 0 + 2) / 4 = 0.
    int16_t src[64] = {};
    // Only the start of row 0 is set. The first output row depends on that source row alone, so
    // the zeros below cannot influence the results.
    src[0] = -1;
    src[1] = 0;
    src[2] = -8;
    int16_t dst[256];
    ASSERT_EQ(qeviUpsampleFour8x8_H263_16s_C1R(src, 16, dst, 32), QEV_OK);
    // A corner output is a plain copy of the corner sample, without weights or rounding.
    EXPECT_EQ(dst[0], -1);
    EXPECT_EQ(dst[1], 0);
    EXPECT_EQ(dst[2], 0);
    // -6 / 4 is -1 when truncated, whereas an arithmetic shift would give -2. The next line
    // separates the two in the same way: -22 / 4 is -5, a shift gives -6.
    EXPECT_EQ(dst[3], (3 * 0 - 8 + 2) / 4);  // -1, truncated toward zero
    EXPECT_EQ(dst[4], (0 - 24 + 2) / 4);     // -5
}

// ---------------------------------------------------------------- refusals

TEST(H263Resample, RefusalsWriteNothing) {
    std::vector<uint8_t> src(64 * 64, 9);
    // The whole buffer holds one value, so counting it after a call shows a write at any position,
    // including the space between rows.
    std::vector<uint8_t> dst(128 * 128, 0x5A);
    uint8_t* s = src.data();
    uint8_t* d = dst.data();
    enum Which { Down, Up, Spatial };
    struct Case {
        Which which;
        bool nullSrc, nullDst;
        RoiSize size;
        int32_t rnd, arg;
        StatusCode status;
    };
    // Entries with several errors fix the order of the checks: null pointers before the size, the
    // size before rnd and the fill value. The 1x1 halving is an acceptable size without output,
    // and its rnd is still checked. The interpolation wants even sizes of at least 4 in both
    // directions, even if it doubles only one.
    const Case cases[] = {
        {Down, true, false, {4, 4}, 0, 0, QEV_ERR_NULL_PTR},
        {Down, false, true, {0, 0}, 5, 0, QEV_ERR_NULL_PTR},
        {Down, false, false, {0, 4}, 0, 0, QEV_ERR_SIZE},
        {Down, false, false, {4, 0}, 0, 0, QEV_ERR_SIZE},
        {Down, false, false, {INT32_MIN, 4}, 2, 0, QEV_ERR_SIZE},
        {Down, false, false, {4, 4}, 2, 0, QEV_ERR_BAD_ARG},
        {Down, false, false, {1, 1}, -1, 0, QEV_ERR_BAD_ARG},
        {Down, false, false, {4, 4}, INT32_MAX, 0, QEV_ERR_BAD_ARG},
        {Up, true, false, {4, 4}, 0, -1, QEV_ERR_NULL_PTR},
        {Up, false, true, {2, 4}, 0, -1, QEV_ERR_NULL_PTR},
        {Up, false, false, {2, 4}, 0, -1, QEV_ERR_SIZE},
        {Up, false, false, {4, 2}, 0, -1, QEV_ERR_SIZE},
        {Up, false, false, {6, 3}, 0, -1, QEV_ERR_SIZE},
        {Up, false, false, {7, 4}, 0, -1, QEV_ERR_SIZE},
        {Up, false, false, {-4, 4}, 2, 300, QEV_ERR_SIZE},
        {Up, false, false, {4, 4}, 2, 0, QEV_ERR_BAD_ARG},
        {Up, false, false, {4, 4}, -1, -1, QEV_ERR_BAD_ARG},
        {Up, false, false, {18, 4}, 0, 256, QEV_ERR_BAD_ARG},
        {Up, false, false, {4, 4}, 1, INT32_MAX, QEV_ERR_BAD_ARG},
        {Spatial, true, false, {4, 4}, 0, 3, QEV_ERR_NULL_PTR},
        {Spatial, false, true, {3, 4}, 0, 1, QEV_ERR_NULL_PTR},
        {Spatial, false, false, {4, 5}, 0, 1, QEV_ERR_SIZE},
        {Spatial, false, false, {4, 5}, 0, 2, QEV_ERR_SIZE},
        {Spatial, false, false, {4, 5}, 0, 3, QEV_ERR_SIZE},
        {Spatial, false, false, {6, 2}, 0, 1, QEV_ERR_SIZE},
        {Spatial, false, false, {6, 2}, 0, 2, QEV_ERR_SIZE},
        {Spatial, false, false, {6, 2}, 0, 3, QEV_ERR_SIZE},
        {Spatial, false, false, {2, 8}, 0, 9, QEV_ERR_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.which)) + ": " + std::to_string(c.size.width) + "x" +
                     std::to_string(c.size.height) + " rnd " + std::to_string(c.rnd) + " arg " + std::to_string(c.arg));
        const uint8_t* ps = c.nullSrc ? nullptr : s;
        uint8_t* pd = c.nullDst ? nullptr : d;
        StatusCode st = QEV_OK;
        if (c.which == Down) st = qeviDownsampleFour_H263_8u_C1R(ps, 64, c.size, pd, 128, c.rnd);
        if (c.which == Up) st = qeviUpsampleFour_H263_8u_C1R(ps, 64, c.size, pd, 128, c.rnd, c.arg);
        if (c.which == Spatial) st = qeviSpatialInterpolation_H263_8u_C1R(ps, 64, c.size, pd, 128, c.arg);
        EXPECT_EQ(st, c.status);
        // The count covers the complete buffer after every case, so the first case that writes
        // something is the one reported.
        EXPECT_EQ(std::count(dst.begin(), dst.end(), uint8_t{0x5A}), static_cast<ptrdiff_t>(dst.size()));
    }
    // One array stands in for source or destination, whichever is not null. It is large enough for
    // a 16x16 block in either role.
    int16_t block[256] = {};
    EXPECT_EQ(qeviDownsampleFour16x16_H263_16s_C1R(nullptr, 32, block, 16), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDownsampleFour16x16_H263_16s_C1R(block, 32, nullptr, 16), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviUpsampleFour8x8_H263_16s_C1R(nullptr, 16, block, 32), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviUpsampleFour8x8_H263_16s_C1R(block, 16, nullptr, 32), QEV_ERR_NULL_PTR);
    EXPECT_EQ(std::count(block, block + 256, int16_t{0}), 256);
}

// ---------------------------------------------------------------- 16-bit blocks against the model

// Blocks at any byte alignment and odd byte steps: samples are copied in and
// out with memcpy.
struct Block16 {
    std::vector<uint8_t> bytes;
    int32_t step;
    size_t offset;
    int rows, cols;
    // The last row has no step padding, so the buffer ends directly behind the last sample. The
    // initializers use the parameters because bytes is set up before the other members.
    Block16(int rows_, int cols_, int32_t step_, size_t offset_)
        : bytes(offset_ + static_cast<size_t>(step_) * (rows_ - 1) + 2 * static_cast<size_t>(cols_)), step(step_),
          offset(offset_), rows(rows_), cols(cols_) {}
    // The offset counts bytes and may be odd, so the address need not be aligned for 16-bit
    // access. get() and set() therefore go through memcpy.
    uint8_t* at(int r, int c) { return bytes.data() + offset + static_cast<size_t>(r) * step + 2 * static_cast<size_t>(c); }
    int16_t get(int r, int c) {
        int16_t v;
        std::memcpy(&v, at(r, c), 2);
        return v;
    }
    void set(int r, int c, int16_t v) { std::memcpy(at(r, c), &v, 2); }
    // The pointer may be misaligned. It is only handed to the exports here and is not dereferenced
    // in the test.
    int16_t* origin() { return reinterpret_cast<int16_t*>(bytes.data() + offset); }
};

TEST(H263Resample, SixteenBitMatchesTheModel) {
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        // Even seeds test halving from 16x16 to 8x8, odd seeds doubling from 8x8 to 16x16.
        const bool down = seed % 2 == 0;
        const int inN = down ? 16 : 8, outN = down ? 8 : 16;
        // Prediction errors of 8-bit pictures, 12-bit residuals or the whole range (wrapping sums).
        const int64_t range = seed % 5 == 0 ? 32768 : (seed % 5 == 1 ? 255 : 2048);
        // The step exceeds the row length by 0 to 5 bytes, so rows can start at changing
        // alignments within one block.
        Block16 src(inN, inN, static_cast<int32_t>(2 * inN + rng.range(0, 5)), static_cast<size_t>(rng.range(0, 3)));
        Block16 dst(outN, outN, static_cast<int32_t>(2 * outN + rng.range(0, 5)), static_cast<size_t>(rng.range(0, 3)));
        // The gaps between rows are filled with noise too, so an export that reads them by mistake
        // gives results that differ from the model.
        for (uint8_t& b : src.bytes) b = static_cast<uint8_t>(rng.next());
        for (uint8_t& b : dst.bytes) b = static_cast<uint8_t>(rng.next());
        // Both arrays are sized for the larger block and packed without gaps. The model works on
        // them while the export sees the spaced-out copy.
        int16_t in[256], want[256];
        for (int r = 0; r < inN; ++r)
            for (int c = 0; c < inN; ++c) {
                int64_t v = rng.range(-range, range - 1);
                // One seed in seven uses only the two ends of the range, which brings out overflow
                // in the sums far more often than uniform values do.
                if (seed % 7 == 3) v = rng.coin() ? range - 1 : -range;
                in[r * inN + c] = static_cast<int16_t>(v);
                src.set(r, c, in[r * inN + c]);
            }
        const std::vector<uint8_t> before = dst.bytes;
        if (down) {
            // The model's steps count samples, 16 and 8, while the export below takes byte steps.
            m::downsample16x16(in, 16, want, 8);
            ASSERT_EQ(qeviDownsampleFour16x16_H263_16s_C1R(src.origin(), src.step, dst.origin(), dst.step), QEV_OK);
        } else {
            m::upsample8x8(in, 8, want, 16);
            ASSERT_EQ(qeviUpsampleFour8x8_H263_16s_C1R(src.origin(), src.step, dst.origin(), dst.step), QEV_OK);
        }
        for (int r = 0; r < outN; ++r)
            for (int c = 0; c < outN; ++c) ASSERT_EQ(dst.get(r, c), want[r * outN + c]) << c << ", " << r;
        // Nothing else changed: clear the outputs in both copies and compare.
        std::vector<uint8_t> after = dst.bytes, expect = before;
        // The positions are computed as distances from the start of dst.bytes, because after and
        // expect are copies at other addresses with the same layout.
        for (int r = 0; r < outN; ++r) {
            std::memset(after.data() + (dst.at(r, 0) - dst.bytes.data()), 0, 2 * static_cast<size_t>(outN));
            std::memset(expect.data() + (dst.at(r, 0) - dst.bytes.data()), 0, 2 * static_cast<size_t>(outN));
        }
        ASSERT_EQ(after, expect);
    }
}

TEST(H263Resample, SixteenBitSumsWrap) {
    // 4 x 32767 + 2 = 0x1FFFE wraps to -2, which shifts to -1.
    int16_t src[256], dst[64];
    std::fill(src, src + 256, int16_t{32767});
    // These four indices are the top left 2x2 group of the 16-wide block, so output 0 sums four
    // times the minimum and the other outputs four times the maximum.
    src[0] = src[1] = src[16] = src[17] = -32768;  // -131072 + 2 wraps to 2: 0
    ASSERT_EQ(qeviDownsampleFour16x16_H263_16s_C1R(src, 32, dst, 16), QEV_OK);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[1], -1);
    EXPECT_EQ(dst[63], -1);
}

// ---------------------------------------------------------------- 8-bit planes against the models

// Source samples: random (kinds 0..3), 0/255, all 255, all 0, or smooth with a ripple.
uint8_t sourceSample(int kind, Rng& rng, int x, int y) {
    // The kind is drawn from 0 to 7, so about half of the seeds get random samples and the rest
    // share the special patterns.
    switch (kind) {
        case 4: return rng.coin() ? 255 : 0;
        case 5: return 255;
        case 6: return 0;
        case 7: return static_cast<uint8_t>((x * 5 + y * 3 + rng.range(0, 4)) & 0xFF);
        default: return static_cast<uint8_t>(rng.range(0, 255));
    }
}

using Call = std::function<StatusCode(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep)>;
using Model = std::function<void(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep)>;

// A w x h source flush against an unreadable page at its front or its back,
// an ow x oh guarded destination, rows walking down or up; the source kind,
// the placement and the direction drawn from the seed.
void checkAgainstModel(int w, int h, int ow, int oh, uint64_t seed, const Call& call, const Model& model) {
    Rng rng(seed);
    // The kind, the placement and the direction are drawn before any sample. Another order would
    // change the planes behind the seeds that the traces print.
    const int kind = static_cast<int>(rng.range(0, 7));
    const bool flushFront = rng.coin(), upward = rng.coin();
    // With the step equal to the width there is no padding, so the first or the last sample of the
    // plane touches the unreadable page.
    GuardedBytes srcBytes(static_cast<size_t>(w) * h, flushFront);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) srcBytes.data()[static_cast<size_t>(y) * w + x] = sourceSample(kind, rng, x, y);
    // A source one column wide or one row high halves to nothing. The destination still gets at
    // least one sample, so that an address can be passed.
    GuardedPlane<uint8_t> dst(std::max(ow, 1), std::max(oh, 1), static_cast<int>(rng.range(0, 1)),
                              static_cast<int>(rng.range(0, 5)));
    dst.fillRandom(rng, 0, 255);
    const std::vector<uint8_t> before = dst.snapshot();

    // Walking upward starts at the last row and uses a negative step, so the export must treat the
    // step as signed.
    const uint8_t* s = upward ? srcBytes.data() + static_cast<size_t>(w) * (h - 1) : srcBytes.data();
    const int32_t srcStep = upward ? -w : w;
    // An empty output has no last row, and oh - 1 would be -1. The first row is passed in that
    // case.
    uint8_t* d = upward && oh > 0 ? &dst.at(0, oh - 1) : &dst.at(0, 0);
    const int32_t dstStep = upward ? -dst.stepBytes() : dst.stepBytes();
    // The model sees the rows in the order the call walks them.
    std::vector<uint8_t> want(static_cast<size_t>(std::max(ow * oh, 1)));
    // The model reads the source with the same start and step as the export but writes packed rows
    // from the top. Row y of want is then row y in walking order, which the comparison below
    // reaches through dstStep.
    model(s, srcStep, want.data(), ow);
    ASSERT_EQ(call(s, srcStep, d, dstStep), QEV_OK);
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            ASSERT_EQ(d[static_cast<ptrdiff_t>(y) * dstStep + x], want[static_cast<size_t>(y) * ow + x]) << "output " << x << ", " << y;
    // For an empty output the rectangle is empty as well, and the whole destination must equal its
    // snapshot.
    ASSERT_TRUE(dst.unchangedOutside(before, 0, 0, ow, oh));
}

TEST(H263Resample, DownsampleMatchesTheModel) {
    // Height 1 produces no output row, and 3 and 7 have a last row without a partner.
    const int heights[] = {1, 2, 3, 4, 7, 10};
    for (int w = 1; w <= 40; ++w)
        for (const int h : heights)
            for (int32_t rnd = 0; rnd < 2; ++rnd) {
                // h x 10 + rnd stays below 1000, so the seeds of different sizes do not collide.
                const uint64_t seed = static_cast<uint64_t>(w * 1000 + h * 10 + rnd);
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " rnd " + std::to_string(rnd) + ", " +
                             qevtest::seedTrace(seed));
                checkAgainstModel(
                    w, h, w / 2, h / 2, seed,
                    [&](const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds) {
                        return qeviDownsampleFour_H263_8u_C1R(s, ss, RoiSize{w, h}, d, ds, rnd);
                    },
                    [&](const uint8_t* s, ptrdiff_t ss, uint8_t* d, ptrdiff_t ds) { m::downsample(s, ss, w, h, d, ds, rnd); });
            }
}

// The unpaired last row and column are never read: the source ends right
// before them at an unreadable page.
TEST(H263Resample, DownsampleReadsNoUnpairedRowOrColumn) {
    struct Case {
        int w, h;
    };
    for (const Case c : {Case{5, 4}, Case{17, 2}, Case{1, 6}, Case{4, 5}, Case{20, 3}, Case{7, 7}, Case{6, 1}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // Rows 0 .. 2 floor(h / 2) - 1, the last of them without an odd last column.
        const int rows = c.h / 2 * 2;
        // For 5x4 this is 5 x 4 - 1 = 19 bytes, as the fifth sample of the last row is left out.
        // Without any row pair one byte is still allocated so that there is a valid address to
        // pass.
        const size_t bytes = rows == 0 ? 1 : static_cast<size_t>(c.w) * rows - static_cast<size_t>(c.w & 1);
        GuardedBytes src(bytes, false);
        for (size_t i = 0; i < bytes; ++i) src.data()[i] = static_cast<uint8_t>(i * 7);
        std::vector<uint8_t> want(static_cast<size_t>(c.w * c.h), 0), got(want.size() + 1, 0);
        // The model gets the even row count and is skipped if there is none, so it stays inside
        // the shortened source whatever it does with an unpaired row.
        if (rows > 0) m::downsample(src.data(), c.w, c.w, rows, want.data(), c.w / 2, 1);
        // The export is told the full height, including a row that is not in the buffer, so
        // reading it would run into the unreadable page.
        ASSERT_EQ(qeviDownsampleFour_H263_8u_C1R(src.data(), c.w, RoiSize{c.w, c.h}, got.data(), c.w / 2, 1), QEV_OK);
        for (int i = 0; i < c.w / 2 * (c.h / 2); ++i) EXPECT_EQ(got[static_cast<size_t>(i)], want[static_cast<size_t>(i)]);
        // The byte behind the last output must still be 0. For 1x6 and 6x1 there is no output, so
        // this is the first byte.
        EXPECT_EQ(got[static_cast<size_t>(c.w / 2 * (c.h / 2))], 0);
    }
}

// Widths through the narrow body (up to 16) and the wide one (from 18),
// around its tile of 256 columns.
std::vector<int> upsampleWidths() {
    std::vector<int> widths;
    // Odd widths are left out because the exports that use this list refuse them.
    for (int w = 4; w <= 40; w += 2) widths.push_back(w);
    // 254, 256 and 258 end shortly before, on and after the first tile boundary; 512 and 514 do
    // the same for the end of the second tile.
    for (const int w : {254, 256, 258, 512, 514}) widths.push_back(w);
    return widths;
}

TEST(H263Resample, UpsampleMatchesTheModel) {
    const int heights[] = {4, 6, 10};
    for (const int w : upsampleWidths())
        for (const int h : heights)
            for (int32_t rnd = 0; rnd < 2; ++rnd)
                for (int mode = 0; mode < 2; ++mode) {
                    const uint64_t seed = static_cast<uint64_t>(w * 1000 + h * 10 + rnd * 2 + mode);
                    // This generator only supplies the fill values. checkAgainstModel() starts its
                    // own from the same seed, so the planes do not depend on how many values are
                    // drawn here.
                    Rng rng(seed);
                    // Fill values 0..255 (the extremes too); edge repetition with any negative value.
                    const int32_t fills[] = {0, 255, static_cast<int32_t>(rng.range(1, 254)), -1, INT32_MIN,
                                             static_cast<int32_t>(rng.range(-1000, -1))};
                    // Mode 0 picks from the first three entries and mode 1 from the last three.
                    // Example: w 4, h 4, rnd 0 and mode 1 give seed 4041, then 4041 / 4 % 3 = 2
                    // and index 5, the random negative value.
                    const int32_t fill = fills[(mode == 0 ? 0 : 3) + static_cast<int>(seed / 4 % 3)];
                    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " rnd " + std::to_string(rnd) +
                                 " fill " + std::to_string(fill) + ", " + qevtest::seedTrace(seed));
                    checkAgainstModel(
                        w, h, 2 * w, 2 * h, seed,
                        [&](const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds) {
                            return qeviUpsampleFour_H263_8u_C1R(s, ss, RoiSize{w, h}, d, ds, rnd, fill);
                        },
                        [&](const uint8_t* s, ptrdiff_t ss, uint8_t* d, ptrdiff_t ds) {
                            m::upsample(s, ss, w, h, d, ds, rnd, fill);
                        });
                }
}

TEST(H263Resample, SpatialInterpolationMatchesTheModel) {
    // 3, 2 and 1 are the defined directions. The other four must behave like type 1, negative
    // values included.
    const int32_t types[] = {3, 2, 1, 0, 7, -1, INT32_MIN};
    std::vector<int> widths = upsampleWidths();
    widths.push_back(176);
    const int heights[] = {4, 6, 8};
    for (const int32_t type : types)
        for (const int w : widths)
            for (const int h : heights) {
                // The four alias types skip the widths above 40 except 176, since type 1 already
                // runs the full list for the horizontal interpolation.
                if (type != 3 && type != 2 && type != 1 && w > 40 && w != 176) continue;
                // The mask keeps the seed from going negative: -1 becomes 255. INT32_MIN becomes 0
                // and so gets the same planes as type 0.
                const uint64_t seed = static_cast<uint64_t>((type & 0xFF) * 100000 + w * 10 + h);
                SCOPED_TRACE("type " + std::to_string(type) + ", " + std::to_string(w) + "x" + std::to_string(h) + ", " +
                             qevtest::seedTrace(seed));
                const int ow = type == 2 ? w : 2 * w, oh = type == 2 || type == 3 ? 2 * h : h;
                checkAgainstModel(
                    w, h, ow, oh, seed,
                    [&](const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds) {
                        return qeviSpatialInterpolation_H263_8u_C1R(s, ss, RoiSize{w, h}, d, ds, type);
                    },
                    [&](const uint8_t* s, ptrdiff_t ss, uint8_t* d, ptrdiff_t ds) {
                        m::spatialInterpolation(s, ss, w, h, d, ds, type);
                    });
            }
}

// Type 3 is the doubling with rnd 1 and edge repetition; the destination at
// every byte alignment.
TEST(H263Resample, SpatialBothDirectionsIsTheRoundedDoubling) {
    for (const int w : {8, 16, 18, 34, 100}) {
        // The offsets 0, 3, 6, 9, 12 and 15 mix even and odd addresses. Both exports use the same
        // one, so they meet the same alignment within their buffers.
        for (int offset = 0; offset < 16; offset += 3) {
            SCOPED_TRACE(std::to_string(w) + " wide, destination offset " + std::to_string(offset));
            Rng rng(static_cast<uint64_t>(w * 16 + offset));
            const int h = 6;
            std::vector<uint8_t> src(static_cast<size_t>(w * h));
            for (uint8_t& v : src) v = static_cast<uint8_t>(rng.range(0, 255));
            // The 16 extra bytes leave room for the largest offset, 15. Both buffers start as
            // zeros.
            std::vector<uint8_t> a(static_cast<size_t>(4 * w * h) + 16), b(a.size());
            ASSERT_EQ(qeviSpatialInterpolation_H263_8u_C1R(src.data(), w, RoiSize{w, h}, a.data() + offset, 2 * w, 3), QEV_OK);
            ASSERT_EQ(qeviUpsampleFour_H263_8u_C1R(src.data(), w, RoiSize{w, h}, b.data() + offset, 2 * w, 1, -1), QEV_OK);
            // Comparing the complete buffers covers the output and also the bytes before and after
            // it, where a stray write by one export would differ from the other.
            ASSERT_EQ(a, b);
        }
    }
}

}  // namespace
