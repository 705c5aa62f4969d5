// AVS luma interpolation against the scalar model of its half-sample filters
// and position table, through the exported name. Reference frames hold exactly
// their samples and touch an unreadable page on one side, so a read outside
// the frame faults; destinations sit in guarded planes whose surroundings must
// stay unchanged.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cstdint>
#include <vector>

#include "qevvc.h"
#include "support/avs_inter_model.h"
#include "support/guarded.h"
#include "support/random.h"

namespace {

using qevtest::GuardedBytes;
using qevtest::GuardedPlane;
using qevtest::Rng;
namespace model = qevtest::avsmodel;

const int kWidths[] = {8, 16};
const int kHeights[] = {4, 8, 12, 16};

enum class Fill { Uniform, Extremes };

// A frame of exactly cols x rows samples touching an unreadable page at its
// first byte (flushFront) or after its last; with a negative step the rows
// are stored bottom-up.
struct Frame {
    Frame(int cols, int rows, bool flushFront, bool negativeStep)
        : cols(cols), rows(rows), step(negativeStep ? -cols : cols), storage(static_cast<size_t>(cols) * rows, flushFront) {}
    void fill(Fill how, Rng& rng) {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                at(x, y) = how == Fill::Uniform ? static_cast<uint8_t>(rng.next()) : (rng.coin() ? 255 : 0);
    }
    uint8_t* row0() { return step > 0 ? storage.data() : storage.data() + static_cast<ptrdiff_t>(rows - 1) * cols; }
    uint8_t& at(int x, int y) { return row0()[static_cast<ptrdiff_t>(y) * step + x]; }
    model::Reference reference() { return {row0(), step, cols, rows}; }
    int cols, rows;
    int32_t step;
    GuardedBytes storage;
};

// A destination with a margin of noise around it.
struct Dest {
    Dest(int w, int h, Rng& rng) : plane(w, h, 3, static_cast<int>(rng.range(0, 5))) {
        plane.fillRandom(rng, 0, 255);
        before = plane.snapshot();
    }
    GuardedPlane<uint8_t> plane;
    std::vector<uint8_t> before;
};

InterpolateBlockParams record(Frame& f, Dest& d, int w, int h, int32_t blockX, int32_t blockY, int32_t mvX,
                              int32_t mvY) {
    InterpolateBlockParams p{};
    p.pSrc[0] = f.row0();
    p.srcStep = f.step;
    p.pDst[0] = d.plane.origin();
    p.dstStep = d.plane.stepBytes();
    p.frameWidth = f.cols;
    p.frameHeight = f.rows;
    p.blockWidth = w;
    p.blockHeight = h;
    p.blockX = blockX;
    p.blockY = blockY;
    p.mvX = mvX;
    p.mvY = mvY;
    return p;
}

// The destination holds the model's block and nothing around it changed.
::testing::AssertionResult matchesModel(Frame& f, Dest& d, const InterpolateBlockParams& p) {
    const int w = p.blockWidth, h = p.blockHeight;
    std::vector<uint8_t> expected(static_cast<size_t>(w) * h);
    model::lumaBlock(f.reference(), p.blockX, p.blockY, p.mvX, p.mvY, w, h, expected.data(), w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (d.plane.at(x, y) != expected[static_cast<size_t>(y) * w + x])
                return ::testing::AssertionFailure()
                       << "sample (" << x << ", " << y << ") is " << int(d.plane.at(x, y)) << ", expected "
                       << int(expected[static_cast<size_t>(y) * w + x]) << "; frame " << f.cols << "x" << f.rows
                       << " block " << w << "x" << h << " at (" << p.blockX << ", " << p.blockY << ") mv (" << p.mvX
                       << ", " << p.mvY << ")";
    return d.plane.unchangedOutside(d.before, 0, 0, w, h);
}

// Every shape and position on frames of 1 to 24 samples each way and on frames
// that hold the whole area: references inside, across and far outside every
// edge, zero vectors with the block partly or wholly outside, both step signs.
TEST(AvsLumaInterp, MatchesModelOnSmallFrames) {
    uint64_t seed = 41000;
    for (int w : kWidths)
        for (int h : kHeights)
            for (int pos = 0; pos < 16; ++pos)
                for (int i = 0; i < 16; ++i) {
                    ++seed;
                    SCOPED_TRACE(qevtest::seedTrace(seed));
                    Rng rng(seed);
                    const bool roomy = i % 4 == 0;
                    const int fw = roomy ? w + 5 + static_cast<int>(rng.range(0, 8)) : static_cast<int>(rng.range(1, 24));
                    const int fh = roomy ? h + 5 + static_cast<int>(rng.range(0, 8)) : static_cast<int>(rng.range(1, 24));
                    Frame frame(fw, fh, rng.coin(), rng.coin());
                    frame.fill(i % 3 == 2 ? Fill::Extremes : Fill::Uniform, rng);
                    const int32_t blockX = static_cast<int32_t>(rng.range(-w - 4, fw + 4));
                    const int32_t blockY = static_cast<int32_t>(rng.range(-h - 4, fh + 4));
                    // The full-sample origin: mostly near the frame, sometimes far beyond it.
                    const int64_t reach = i % 5 == 1 ? 60 : 8;
                    int64_t refX = rng.range(-w - reach, fw + reach), refY = rng.range(-h - reach, fh + reach);
                    if (i % 7 == 3) refX = blockX, refY = blockY;  // vector within one sample
                    const int32_t mvX = static_cast<int32_t>((refX - blockX) * 4 + (pos & 3));
                    const int32_t mvY = static_cast<int32_t>((refY - blockY) * 4 + (pos >> 2));
                    Dest dst(w, h, rng);
                    const InterpolateBlockParams p = record(frame, dst, w, h, blockX, blockY, mvX, mvY);
                    ASSERT_EQ(QEV_OK, qeviInterpolateLumaBlock_AVS_8u_P1R(&p));
                    ASSERT_TRUE(matchesModel(frame, dst, p));
                }
}

// For one output sample, every reference sample with a positive weight in its
// sum is 255 and every one with a negative weight 0 (or the reverse): the
// largest and smallest sums, which the saturating paths must still round to
// 255 and 0. The weights come from the model's sum over unit samples.
TEST(AvsLumaInterp, ExtremeSumsClipExactly) {
    uint64_t seed = 42000;
    for (int w : kWidths)
        for (int pos = 1; pos < 16; ++pos)
            for (int trial = 0; trial < 6; ++trial) {
                ++seed;
                SCOPED_TRACE(qevtest::seedTrace(seed));
                Rng rng(seed);
                const int h = 16, dx = pos & 3, dy = pos >> 2;
                Frame frame(w + 9, h + 9, rng.coin(), false);
                frame.fill(Fill::Uniform, rng);
                const int i = static_cast<int>(rng.range(0, w - 1)), j = static_cast<int>(rng.range(0, h - 1));
                const int x = 3 + i, y = 3 + j;  // block at (3, 3), zero integer displacement
                const bool high = trial % 2 == 0;
                for (int v = y - 3; v <= y + 4; ++v)
                    for (int u = x - 3; u <= x + 4; ++u) {
                        auto unit = [u, v](int64_t a, int64_t b) -> int64_t { return a == u && b == v ? 1 : 0; };
                        const int64_t weight = model::positionSum(unit, x, y, dx, dy).sum;
                        if (weight != 0) frame.at(u, v) = (weight > 0) == high ? 255 : 0;
                    }
                Dest dst(w, h, rng);
                const InterpolateBlockParams p = record(frame, dst, w, h, 3, 3, dx, dy);
                ASSERT_EQ(QEV_OK, qeviInterpolateLumaBlock_AVS_8u_P1R(&p));
                ASSERT_TRUE(matchesModel(frame, dst, p));
                EXPECT_EQ(high ? 255 : 0, dst.plane.at(i, j)) << "position (" << dx << ", " << dy << ")";
            }
}

// The 8-wide kernels give the left half of the 16-wide result, in the frame
// and on the edge-replicated path.
TEST(AvsLumaInterp, NarrowBlockIsLeftHalfOfWide) {
    Rng rng(43);
    Frame frame(40, 40, false, false);
    frame.fill(Fill::Uniform, rng);
    for (int pos = 0; pos < 16; ++pos)
        for (int32_t origin : {12, -1}) {
            const int32_t mvX = 4 * origin + (pos & 3), mvY = 4 * origin + (pos >> 2);
            Dest wide(16, 16, rng), narrow(8, 16, rng);
            const InterpolateBlockParams pw = record(frame, wide, 16, 16, 0, 0, mvX, mvY);
            const InterpolateBlockParams pn = record(frame, narrow, 8, 16, 0, 0, mvX, mvY);
            ASSERT_EQ(QEV_OK, qeviInterpolateLumaBlock_AVS_8u_P1R(&pw));
            ASSERT_EQ(QEV_OK, qeviInterpolateLumaBlock_AVS_8u_P1R(&pn));
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(wide.plane.at(x, y), narrow.plane.at(x, y)) << "pos " << pos << " origin " << origin;
        }
}

// Vectors and block positions at the ends of the 32-bit range: the origin and
// the area are formed in 64 bits, so nothing wraps into the in-frame path.
TEST(AvsLumaInterp, ExtremeVectorsAndPositions) {
    Rng rng(44);
    Frame frame(23, 17, false, false);
    frame.fill(Fill::Uniform, rng);
    const int32_t mvs[] = {INT32_MIN, INT32_MIN + 3, -4001, -9, -1, 0, 1, 6, 4002, INT32_MAX - 3, INT32_MAX};
    const int32_t positions[] = {INT32_MIN, -1, 0, 7, INT32_MAX};
    for (int w : kWidths)
        for (int32_t mvX : mvs)
            for (int32_t mvY : mvs)
                for (int32_t bx : positions) {
                    const int32_t by = positions[(static_cast<uint32_t>(mvX) ^ static_cast<uint32_t>(mvY)) % 5];
                    Dest dst(w, 8, rng);
                    const InterpolateBlockParams p = record(frame, dst, w, 8, bx, by, mvX, mvY);
                    ASSERT_EQ(QEV_OK, qeviInterpolateLumaBlock_AVS_8u_P1R(&p));
                    ASSERT_TRUE(matchesModel(frame, dst, p));
                }
}

// Behaviours that need no model: copies, repeated edges and flat references.
TEST(AvsLumaInterp, CopiesAndRepeatedEdges) {
    Rng rng(45);
    Frame frame(32, 24, true, false);
    frame.fill(Fill::Uniform, rng);
    // A zero vector copies the block; (4, 0) copies it one sample to the right,
    // the last column repeating at the right edge.
    {
        Dest dst(16, 8, rng);
        const InterpolateBlockParams p = record(frame, dst, 16, 8, 5, 7, 0, 0);
        ASSERT_EQ(QEV_OK, qeviInterpolateLumaBlock_AVS_8u_P1R(&p));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) ASSERT_EQ(frame.at(5 + x, 7 + y), dst.plane.at(x, y));
    }
    {
        Dest dst(16, 8, rng);
        const InterpolateBlockParams p = record(frame, dst, 16, 8, 16, 4, 4, 0);
        ASSERT_EQ(QEV_OK, qeviInterpolateLumaBlock_AVS_8u_P1R(&p));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) ASSERT_EQ(frame.at(x < 15 ? 17 + x : 31, 4 + y), dst.plane.at(x, y));
    }
    // Far outside a corner every sample is the corner sample, at every position.
    for (int pos = 0; pos < 16; ++pos) {
        Dest dst(8, 8, rng);
        const InterpolateBlockParams p = record(frame, dst, 8, 8, 0, 0, -200 + (pos & 3), -200 + (pos >> 2));
        ASSERT_EQ(QEV_OK, qeviInterpolateLumaBlock_AVS_8u_P1R(&p));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(frame.at(0, 0), dst.plane.at(x, y)) << "pos " << pos;
    }
    // A flat reference gives its value everywhere.
    for (int v : {0, 77, 255}) {
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) frame.at(x, y) = static_cast<uint8_t>(v);
        for (int pos = 0; pos < 16; ++pos) {
            Dest dst(16, 16, rng);
            const InterpolateBlockParams p = record(frame, dst, 16, 16, 8, 4, pos & 3, pos >> 2);
            ASSERT_EQ(QEV_OK, qeviInterpolateLumaBlock_AVS_8u_P1R(&p));
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) ASSERT_EQ(v, dst.plane.at(x, y)) << "pos " << pos;
        }
    }
}

// Statuses in the order of the checks; a refused call, and an empty height,
// write nothing.
TEST(AvsLumaInterp, BadInputWritesNothing) {
    Rng rng(46);
    Frame frame(32, 32, false, false);
    frame.fill(Fill::Uniform, rng);
    Dest dst(16, 16, rng);
    const InterpolateBlockParams good = record(frame, dst, 16, 16, 4, 4, 5, 6);
    EXPECT_EQ(QEV_ERR_NULL_PTR, qeviInterpolateLumaBlock_AVS_8u_P1R(nullptr));
    struct Case {
        void (*edit)(InterpolateBlockParams&);
        StatusCode expected;
    };
    const Case cases[] = {
        {[](InterpolateBlockParams& p) { p.pSrc[0] = nullptr; p.pDst[0] = nullptr; }, QEV_ERR_NULL_PTR},
        {[](InterpolateBlockParams& p) { p.pDst[0] = nullptr; p.blockWidth = 5; }, QEV_ERR_NULL_PTR},
        {[](InterpolateBlockParams& p) { p.blockWidth = 4; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams& p) { p.blockWidth = 24; p.blockHeight = 0; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams& p) { p.blockWidth = 0; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams& p) { p.blockHeight = 6; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams& p) { p.blockHeight = 20; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams& p) { p.blockHeight = -3; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams& p) { p.frameWidth = 0; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams& p) { p.frameHeight = -5; p.mvX = 0; p.mvY = 0; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams& p) { p.blockHeight = 0; p.frameWidth = 0; }, QEV_OK},
        {[](InterpolateBlockParams& p) { p.blockHeight = -4; }, QEV_OK},
    };
    for (const Case& c : cases) {
        InterpolateBlockParams p = good;
        c.edit(p);
        EXPECT_EQ(c.expected, qeviInterpolateLumaBlock_AVS_8u_P1R(&p));
        ASSERT_TRUE(dst.plane.unchangedOutside(dst.before, 0, 0, 0, 0));
    }
    // The record is only read.
    InterpolateBlockParams p = good;
    ASSERT_EQ(QEV_OK, qeviInterpolateLumaBlock_AVS_8u_P1R(&p));
    EXPECT_EQ(0, std::memcmp(&p, &good, sizeof p));
}

}  // namespace
