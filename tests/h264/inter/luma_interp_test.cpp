// 8-bit H.264 luma interpolation against the scalar model of clause 8.4.2.2.1,
// through the exported names. Reference planes hold exactly the samples a
// position may read and touch unreadable pages, so any read outside them faults;
// destinations sit in guarded planes whose surroundings must stay unchanged.
#include <gtest/gtest.h>

#include <algorithm>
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

const int kWidths[] = {4, 8, 16};
const int kHeights[] = {4, 8, 16};

// How the samples of a test plane are drawn.
enum class Fill {
    Uniform,   // any byte
    Extremes,  // 0 or 255
    Patterns,  // rows of 255,0,255,255,0,255 or 0,255,0,0,255,0, driving b1 to 10710 and -2550
};

uint8_t drawSample(Fill fill, Rng& rng, int x, int rowPattern, int phase) {
    static const uint8_t kHigh[6] = {255, 0, 255, 255, 0, 255};
    switch (fill) {
        case Fill::Uniform: return static_cast<uint8_t>(rng.next());
        case Fill::Extremes: return rng.coin() ? 255 : 0;
        default: {
            const uint8_t v = kHigh[(x + phase) % 6];
            return rowPattern ? v : static_cast<uint8_t>(255 - v);
        }
    }
}

// A plane of exactly `cols` x `rows` samples, rows `cols` apart, that touches
// an unreadable page at its first byte (flushFront) or after its last. With a
// negative step the rows are stored bottom-up.
struct ExactPlane {
    ExactPlane(int cols, int rows, bool flushFront, bool negativeStep, Fill fill, Rng& rng)
        : cols(cols), rows(rows), storage(static_cast<size_t>(cols) * rows, flushFront) {
        step = negativeStep ? -cols : cols;
        const int phase = static_cast<int>(rng.range(0, 5));
        for (int y = 0; y < rows; ++y) {
            const int rowPattern = static_cast<int>(rng.range(0, 1));
            for (int x = 0; x < cols; ++x) at(x, y) = drawSample(fill, rng, x, rowPattern, phase);
        }
    }
    uint8_t* row0() { return step > 0 ? storage.data() : storage.data() + static_cast<ptrdiff_t>(rows - 1) * cols; }
    uint8_t& at(int x, int y) { return row0()[static_cast<ptrdiff_t>(y) * step + x]; }
    int cols, rows;
    int32_t step;
    GuardedBytes storage;
};

// Destination with a margin around it, filled with noise.
struct Dest {
    Dest(int w, int h, Rng& rng) : plane(w, h, 3, static_cast<int>(rng.range(0, 5))) {
        plane.fillRandom(rng, 0, 255);
        before = plane.snapshot();
    }
    GuardedPlane<uint8_t> plane;
    std::vector<uint8_t> before;
};

::testing::AssertionResult matches(Dest& d, const std::vector<uint8_t>& expected, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (d.plane.at(x, y) != expected[static_cast<size_t>(y) * w + x])
                return ::testing::AssertionFailure() << "sample (" << x << ", " << y << ") is " << int(d.plane.at(x, y))
                                                     << ", expected " << int(expected[static_cast<size_t>(y) * w + x]);
    return d.plane.unchangedOutside(d.before, 0, 0, w, h);
}

// Plain form: every position, width and height (beyond 16 rows too), both step
// signs, planes flush against a guard page at either end, three kinds of samples.
TEST(LumaInterp, PlainFormMatchesModel) {
    const int heights[] = {4, 8, 12, 16, 32};
    uint64_t seed = 0;
    for (Fill fill : {Fill::Uniform, Fill::Extremes, Fill::Patterns})
        for (int w : kWidths)
            for (int h : heights)
                for (int pos = 0; pos < 16; ++pos)
                    for (int variant = 0; variant < 4; ++variant) {
                        ++seed;
                        SCOPED_TRACE(qevtest::seedTrace(seed));
                        Rng rng(seed);
                        const int dx = pos & 3, dy = pos >> 2;
                        const int left = dx ? 2 : 0, top = dy ? 2 : 0;
                        ExactPlane ref(w + (dx ? 5 : 0), h + (dy ? 5 : 0), (variant & 1) != 0, (variant & 2) != 0, fill, rng);
                        Dest dst(w, h, rng);
                        const uint8_t* block = &ref.at(left, top);
                        ASSERT_EQ(QEV_OK, qeviInterpolateLuma_H264_8u_C1R(block, ref.step, dst.plane.origin(),
                                                                          dst.plane.stepBytes(), dx, dy, {w, h}));
                        std::vector<uint8_t> expected(static_cast<size_t>(w) * h);
                        model::DirectPlane<uint8_t> P{block, ref.step};
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x)
                                expected[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(model::lumaSample(P, x, y, dx, dy));
                        ASSERT_TRUE(matches(dst, expected, w, h)) << "w " << w << " h " << h << " dx " << dx << " dy " << dy;
                    }
}

// On a uniform reference every position reproduces the value: the taps sum to 32.
TEST(LumaInterp, UniformReferenceIsReproduced) {
    for (int value : {0, 1, 128, 254, 255})
        for (int pos = 0; pos < 16; ++pos) {
            std::vector<uint8_t> ref(21 * 21, static_cast<uint8_t>(value));
            uint8_t out[16 * 16];
            ASSERT_EQ(QEV_OK, qeviInterpolateLuma_H264_8u_C1R(&ref[2 * 21 + 2], 21, out, 16, pos & 3, pos >> 2, {16, 16}));
            for (uint8_t v : out) ASSERT_EQ(v, value) << "position " << pos;
        }
}

// The field forms. An interlaced frame holds two fields; the Top form runs on the
// top field (its first row is the frame's first row, against the front guard
// page) and the Bottom form on the bottom field (its last row is the frame's last,
// against the back guard page), both with the field step. Each must equal the
// plain form on a de-interleaved copy of the field whose rows beyond the
// picture's edge repeat that edge row, and the model with clamped rows.
TEST(LumaInterp, FieldFormsMatchPlainFormOnDeinterleavedField) {
    uint64_t seed = 1000;
    for (bool top : {true, false})
        for (int w : kWidths)
            for (int h : kHeights)
                for (int pos = 0; pos < 16; ++pos) {
                    ++seed;
                    SCOPED_TRACE(qevtest::seedTrace(seed));
                    Rng rng(seed);
                    const int dx = pos & 3, dy = pos >> 2;
                    const int left = dx ? 2 : 0, up = dy ? 2 : 0, down = dy ? 3 : 0;
                    const int cols = w + (dx ? 5 : 0);
                    const int fieldRows = 30;
                    // Exactly the columns the block reads; frame rows interleave the two fields.
                    GuardedBytes frame(static_cast<size_t>(cols) * 2 * fieldRows, top);
                    for (size_t i = 0; i < frame.size(); ++i) frame.data()[i] = static_cast<uint8_t>(rng.next());
                    const int32_t fieldStep = 2 * cols;
                    const uint8_t* field = frame.data() + (top ? 0 : cols);
                    auto fieldAt = [&](int x, int r) { return field[static_cast<ptrdiff_t>(r) * fieldStep + x]; };

                    // outPixels from well inside the picture to beyond the whole block.
                    for (int outPixels : {-6, -3, -2, -1, 0, 1, 2, h / 2, h - 1, h, h + 1, h + 2, h + 4}) {
                        // Field row of block row 0, chosen so the block reads only existing field rows.
                        // Top: block row outPixels is the field's row 0; Bottom: block row
                        // h - 1 - outPixels is the field's last row.
                        const int64_t edgeRow = top ? outPixels : int64_t{h} - 1 - outPixels;
                        const int64_t row0 = top ? -edgeRow : fieldRows - 1 - edgeRow;
                        // The block rows the form reads, all inside the picture.
                        const int64_t firstRead = top ? std::max<int64_t>(-up, edgeRow) : std::min<int64_t>(-up, edgeRow);
                        const int64_t lastRead = top ? std::max<int64_t>(h - 1 + down, edgeRow) : std::min<int64_t>(h - 1 + down, edgeRow);
                        if (row0 + firstRead < 0 || row0 + lastRead > fieldRows - 1) continue;
                        const uint8_t* block = field + row0 * fieldStep + left;

                        Dest dst(w, h, rng);
                        auto fn = top ? qeviInterpolateLumaTop_H264_8u_C1R : qeviInterpolateLumaBottom_H264_8u_C1R;
                        ASSERT_EQ(QEV_OK, fn(block, fieldStep, dst.plane.origin(), dst.plane.stepBytes(), dx, dy, outPixels, {w, h}))
                            << "outPixels " << outPixels;

                        // De-interleaved field with the rows beyond the picture's edge repeated.
                        const int rows = h + up + down;
                        std::vector<uint8_t> copy(static_cast<size_t>(rows) * cols);
                        for (int k = 0; k < rows; ++k) {
                            int64_t t = k - up;
                            if (top) t = std::max<int64_t>(t, outPixels);
                            else t = std::min<int64_t>(t, int64_t{h} - 1 - outPixels);
                            for (int x = 0; x < cols; ++x) copy[static_cast<size_t>(k) * cols + x] = fieldAt(x, static_cast<int>(row0 + t));
                        }
                        uint8_t viaPlain[16 * 16];
                        ASSERT_EQ(QEV_OK, qeviInterpolateLuma_H264_8u_C1R(&copy[static_cast<size_t>(up) * cols + left], cols,
                                                                          viaPlain, w, dx, dy, {w, h}));
                        // The model with clamped rows, built from the same field.
                        std::vector<uint8_t> expected(static_cast<size_t>(w) * h);
                        auto P = [&](int64_t x, int64_t y) {
                            const int64_t t = top ? std::max<int64_t>(y, outPixels) : std::min<int64_t>(y, int64_t{h} - 1 - outPixels);
                            return int{fieldAt(static_cast<int>(x + left), static_cast<int>(row0 + t))};
                        };
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x) {
                                expected[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(model::lumaSample(P, x, y, dx, dy));
                                ASSERT_EQ(viaPlain[y * w + x], expected[static_cast<size_t>(y) * w + x]);
                            }
                        ASSERT_TRUE(matches(dst, expected, w, h)) << "w " << w << " h " << h << " pos " << pos << " outPixels " << outPixels;
                    }
                }
}

// Block form on small frames (1 to 20 samples each way) stored with nothing
// around them, against the model with both coordinates clamped: references
// inside, across and wholly outside every edge, at every position and shape.
TEST(LumaInterp, BlockFormMatchesClampedModel) {
    uint64_t seed = 5000;
    for (int w : kWidths)
        for (int h : kHeights)
            for (int pos = 0; pos < 16; ++pos)
                for (int i = 0; i < 14; ++i) {
                    ++seed;
                    SCOPED_TRACE(qevtest::seedTrace(seed));
                    Rng rng(seed);
                    const int frameWidth = static_cast<int>(rng.range(1, 20)), frameHeight = static_cast<int>(rng.range(1, 20));
                    // Mostly small frames; some large enough to hold the whole area inside.
                    const bool roomy = i % 4 == 0;
                    const int fw = roomy ? w + 5 + static_cast<int>(rng.range(0, 6)) : frameWidth;
                    const int fh = roomy ? h + 5 + static_cast<int>(rng.range(0, 6)) : frameHeight;
                    ExactPlane frame(fw, fh, rng.coin(), rng.coin(), i % 3 == 0 ? Fill::Extremes : Fill::Uniform, rng);
                    const int dx = pos & 3, dy = pos >> 2;
                    // Integer reference position from far left/above to far right/below.
                    const int64_t refX = rng.range(-w - 12, fw + 12), refY = rng.range(-h - 12, fh + 12);
                    const int32_t blockX = static_cast<int32_t>(rng.range(-8, fw + 8));
                    const int32_t blockY = static_cast<int32_t>(rng.range(-8, fh + 8));
                    InterpolateBlockParams params{};
                    params.pSrc[0] = frame.row0();
                    params.srcStep = frame.step;
                    Dest dst(w, h, rng);
                    params.pDst[0] = dst.plane.origin();
                    params.dstStep = dst.plane.stepBytes();
                    params.frameWidth = fw;
                    params.frameHeight = fh;
                    params.blockWidth = w;
                    params.blockHeight = h;
                    params.blockX = blockX;
                    params.blockY = blockY;
                    params.mvX = static_cast<int32_t>((refX - blockX) * 4 + dx);
                    params.mvY = static_cast<int32_t>((refY - blockY) * 4 + dy);
                    ASSERT_EQ(QEV_OK, qeviInterpolateLumaBlock_H264_8u_P1R(&params));
                    std::vector<uint8_t> expected(static_cast<size_t>(w) * h);
                    model::ClampedPlane<uint8_t> P{frame.row0(), frame.step, fw, fh};
                    model::lumaBlock(P, blockX, blockY, params.mvX, params.mvY, w, h, expected.data(), w);
                    ASSERT_TRUE(matches(dst, expected, w, h))
                        << "frame " << fw << "x" << fh << " block " << w << "x" << h << " at (" << blockX << ", " << blockY
                        << ") mv (" << params.mvX << ", " << params.mvY << ")";
                }
}

// Extreme vectors and positions: the area is formed in 64 bits, so nothing wraps
// into the in-frame path; far references repeat the nearest edge sample.
TEST(LumaInterp, BlockFormExtremeVectors) {
    Rng rng(42);
    ExactPlane frame(19, 13, false, false, Fill::Uniform, rng);
    const int32_t mvs[] = {INT32_MIN, INT32_MIN + 3, -4000, -9, -1, 0, 1, 6, 4000, INT32_MAX - 3, INT32_MAX};
    const int32_t positions[] = {INT32_MIN, -1, 0, 7, INT32_MAX};
    for (int w : kWidths)
        for (int32_t mvX : mvs)
            for (int32_t mvY : mvs)
                for (int32_t bx : positions) {
                    const int32_t by = positions[(static_cast<uint32_t>(mvX) + static_cast<uint32_t>(bx)) % 5];
                    Dest dst(w, 8, rng);
                    InterpolateBlockParams params{};
                    params.pSrc[0] = frame.row0();
                    params.srcStep = frame.step;
                    params.pDst[0] = dst.plane.origin();
                    params.dstStep = dst.plane.stepBytes();
                    params.frameWidth = 19;
                    params.frameHeight = 13;
                    params.blockWidth = w;
                    params.blockHeight = 8;
                    params.blockX = bx;
                    params.blockY = by;
                    params.mvX = mvX;
                    params.mvY = mvY;
                    ASSERT_EQ(QEV_OK, qeviInterpolateLumaBlock_H264_8u_P1R(&params));
                    std::vector<uint8_t> expected(static_cast<size_t>(w) * 8);
                    model::ClampedPlane<uint8_t> P{frame.row0(), frame.step, 19, 13};
                    model::lumaBlock(P, bx, by, mvX, mvY, w, 8, expected.data(), w);
                    ASSERT_TRUE(matches(dst, expected, w, 8)) << "block (" << bx << ", " << by << ") mv (" << mvX << ", " << mvY << ")";
                }
}

// Statuses, in the order of the checks; nothing is written on failure, and
// an empty height writes nothing either.
TEST(LumaInterp, BadInputAndEmptyBlocks) {
    std::vector<uint8_t> ref(64 * 64, 9);
    const uint8_t* src = &ref[20 * 64 + 20];
    GuardedPlane<uint8_t> dst(16, 32, 2);
    dst.fill(0x5A);
    const auto before = dst.snapshot();
    uint8_t* out = dst.origin();
    const int32_t os = dst.stepBytes();
    struct Case {
        const uint8_t* src;
        uint8_t* dst;
        int dx, dy, w, h;
        StatusCode plain, field;  // plain form; Top and Bottom forms
    };
    const Case cases[] = {
        {nullptr, out, 0, 0, 4, 4, QEV_ERR_NULL_PTR, QEV_ERR_NULL_PTR},
        {src, nullptr, 0, 0, 4, 4, QEV_ERR_NULL_PTR, QEV_ERR_NULL_PTR},
        {nullptr, out, 7, 0, 6, 2, QEV_ERR_NULL_PTR, QEV_ERR_NULL_PTR},
        {src, out, 4, 0, 6, 4, QEV_ERR_BAD_ARG, QEV_ERR_BAD_ARG},  // the position check comes first
        {src, out, -1, 0, 4, 4, QEV_ERR_BAD_ARG, QEV_ERR_BAD_ARG},
        {src, out, 0, 4, 4, 4, QEV_ERR_BAD_ARG, QEV_ERR_BAD_ARG},
        {src, out, 1, INT32_MIN, 4, 4, QEV_ERR_BAD_ARG, QEV_ERR_BAD_ARG},
        {src, out, 1, 1, 6, 4, QEV_ERR_SIZE, QEV_ERR_SIZE},
        {src, out, 1, 1, 0, 4, QEV_ERR_SIZE, QEV_ERR_SIZE},
        {src, out, 1, 1, 12, 4, QEV_ERR_SIZE, QEV_ERR_SIZE},
        {src, out, 1, 1, 20, 4, QEV_ERR_SIZE, QEV_ERR_SIZE},
        {src, out, 1, 1, 24, 4, QEV_ERR_SIZE, QEV_ERR_SIZE},
        {src, out, 1, 1, 28, 4, QEV_ERR_SIZE, QEV_ERR_SIZE},
        {src, out, 1, 1, -4, 4, QEV_ERR_SIZE, QEV_ERR_SIZE},
        {src, out, 1, 1, 8, 2, QEV_ERR_SIZE, QEV_ERR_SIZE},
        {src, out, 1, 1, 8, -3, QEV_ERR_SIZE, QEV_ERR_SIZE},
        {src, out, 1, 1, 8, 20, QEV_OK, QEV_ERR_SIZE},  // the field forms hold 16 rows
        {src, out, 1, 1, 8, 0, QEV_OK, QEV_OK},         // empty: nothing written
        {src, out, 1, 1, 8, -8, QEV_OK, QEV_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "dx " << c.dx << " dy " << c.dy << " size " << c.w << "x" << c.h);
        const bool writes = c.plain == QEV_OK && c.h > 0;
        EXPECT_EQ(c.plain, qeviInterpolateLuma_H264_8u_C1R(c.src, 64, c.dst, os, c.dx, c.dy, {c.w, c.h}));
        if (!writes) EXPECT_TRUE(dst.unchangedOutside(before, 0, 0, 0, 0));
        dst.fill(0x5A);
        EXPECT_EQ(c.field, qeviInterpolateLumaTop_H264_8u_C1R(c.src, 64, c.dst, os, c.dx, c.dy, 1, {c.w, c.h}));
        EXPECT_EQ(c.field, qeviInterpolateLumaBottom_H264_8u_C1R(c.src, 64, c.dst, os, c.dx, c.dy, 1, {c.w, c.h}));
        if (c.field != QEV_OK || c.h <= 0) EXPECT_TRUE(dst.unchangedOutside(before, 0, 0, 0, 0));
        dst.fill(0x5A);
    }

    // Block form.
    InterpolateBlockParams good{};
    good.pSrc[0] = ref.data();
    good.srcStep = 64;
    good.pDst[0] = out;
    good.dstStep = os;
    good.frameWidth = 64;
    good.frameHeight = 64;
    good.blockWidth = 8;
    good.blockHeight = 8;
    good.blockX = 4;
    good.blockY = 4;
    good.mvX = 5;
    good.mvY = -3;
    EXPECT_EQ(QEV_ERR_NULL_PTR, qeviInterpolateLumaBlock_H264_8u_P1R(nullptr));
    struct BlockCase {
        void (*edit)(InterpolateBlockParams&);
        StatusCode expected;
    };
    const BlockCase blockCases[] = {
        {[](InterpolateBlockParams& p) { p.pSrc[0] = nullptr; }, QEV_ERR_NULL_PTR},
        {[](InterpolateBlockParams& p) { p.pDst[0] = nullptr; p.blockWidth = 5; }, QEV_ERR_NULL_PTR},
        {[](InterpolateBlockParams& p) { p.blockHeight = 6; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams& p) { p.blockWidth = 12; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams& p) { p.blockWidth = 0; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams& p) { p.blockHeight = 20; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams& p) { p.frameWidth = 0; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams& p) { p.frameHeight = -5; p.mvX = 0; p.mvY = 0; }, QEV_ERR_SIZE},
        {[](InterpolateBlockParams& p) { p.blockHeight = 0; }, QEV_OK},
        {[](InterpolateBlockParams& p) { p.blockHeight = -4; }, QEV_OK},
    };
    for (const BlockCase& c : blockCases) {
        InterpolateBlockParams p = good;
        c.edit(p);
        EXPECT_EQ(c.expected, qeviInterpolateLumaBlock_H264_8u_P1R(&p));
        EXPECT_TRUE(dst.unchangedOutside(before, 0, 0, 0, 0));
    }
    // pSrc[1] and pDst[1] are not read.
    InterpolateBlockParams p = good;
    p.pSrc[1] = nullptr;
    p.pDst[1] = nullptr;
    EXPECT_EQ(QEV_OK, qeviInterpolateLumaBlock_H264_8u_P1R(&p));
}

}  // namespace
