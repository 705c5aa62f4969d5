// 8-bit H.264 chroma interpolation, planar and interleaved, against a scalar
// model of clause 8.4.2.2.2 (with the reference coordinates clamped into the
// frame for the block forms). Reference planes sit flush against unreadable
// pages, so a read of any sample the filter does not need past the plane faults;
// destinations are surrounded by checked margins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/h264_interp_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedBytes;
using qevtest::GuardedPlane;
using qevtest::Rng;

struct Shape {
    int32_t w, h;
};
constexpr Shape kServed[] = {{2, 2}, {2, 4}, {2, 8}, {4, 2}, {4, 4}, {4, 8}, {4, 16}, {8, 4}, {8, 8}, {8, 16}};

// Sample sets: uniform noise, only the extremes 0 and 255, all 255.
enum class Fill { Noise, Extremes, Max };
constexpr Fill kFills[] = {Fill::Noise, Fill::Extremes, Fill::Max};

uint8_t sampleOf(Fill fill, Rng& rng) {
    switch (fill) {
        case Fill::Noise: return static_cast<uint8_t>(rng.range(0, 255));
        case Fill::Extremes: return rng.coin() ? 255 : 0;
        default: return 255;
    }
}

void fillBytes(uint8_t* p, size_t n, Fill fill, Rng& rng) {
    for (size_t i = 0; i < n; ++i) p[i] = sampleOf(fill, rng);
}

// Clause 8.4.2.2.2 for the output at (i, j) (the shared model); ref(x, y) is
// asked only for the samples whose weight is not zero.
template <typename Ref>
int modelSample(const Ref& ref, int64_t i, int64_t j, int dx, int dy) {
    return static_cast<int>(qevtest::h264model::chromaSample(ref, i, j, dx, dy));
}

// Rows of bytes in guarded memory: the last row in memory holds only rowBytes
// bytes, so with flushFront false the plane ends exactly at an unreadable page
// and with flushFront true it starts exactly after one. With negativeStep the
// rows run upwards in memory (origin is the last row stored).
class RawPlane {
public:
    RawPlane(int32_t rowBytes, int32_t rows, int32_t stepBytes, bool flushFront, bool negativeStep)
        : rows_(rows), stepBytes_(stepBytes), negative_(negativeStep),
          bytes_(static_cast<size_t>(stepBytes) * (rows - 1) + rowBytes, flushFront) {}

    uint8_t* origin() { return negative_ ? bytes_.data() + static_cast<size_t>(stepBytes_) * (rows_ - 1) : bytes_.data(); }
    int32_t step() const { return negative_ ? -stepBytes_ : stepBytes_; }
    uint8_t& at(int64_t xByte, int64_t row) { return origin()[row * step() + xByte]; }
    void fill(Fill fill, Rng& rng) { fillBytes(bytes_.data(), bytes_.size(), fill, rng); }

private:
    int32_t rows_, stepBytes_;
    bool negative_;
    GuardedBytes bytes_;
};

// A destination block of wBytes x h with a margin of checked bytes around it.
struct Dest {
    GuardedPlane<uint8_t> plane;
    std::vector<uint8_t> before;
    Dest(int32_t wBytes, int32_t h, Rng& rng) : plane(wBytes, h, 4, 3) {
        plane.fillRandom(rng, 0, 255);
        before = plane.snapshot();
    }
    uint8_t* ptr() { return plane.origin(); }
    int32_t step() const { return plane.step(); }
    uint8_t at(int x, int y) const { return plane.at(x, y); }
    ::testing::AssertionResult untouchedOutside(int32_t wBytes, int32_t h) const {
        return plane.unchangedOutside(before, 0, 0, wBytes, h);
    }
    ::testing::AssertionResult untouched() const { return plane.unchangedOutside(before, 0, 0, 0, 0); }
};

// The first mismatch between an output (sample x at byte x * stride + offset of
// its row) and the model, or success.
template <typename Model>
::testing::AssertionResult matches(const Dest& d, int32_t w, int32_t h, int stride, int offset, const Model& model) {
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int got = d.at(x * stride + offset, y), want = model(x, y);
            if (got != want)
                return ::testing::AssertionFailure() << "sample (" << x << ", " << y << ") is " << got << ", model "
                                                     << want;
        }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------- plain forms

// Every served shape at all 64 positions on planes that hold exactly the
// samples the position needs, with positive and negative steps.
TEST(ChromaInterpPlain, MatchesModelAtEveryPositionAndShape) {
    for (uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const Fill fill = kFills[seed - 1];
        for (const Shape s : kServed)
            for (int dy = 0; dy < 8; ++dy)
                for (int dx = 0; dx < 8; ++dx)
                    for (bool negative : {false, true}) {
                        SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " dx " << dx << " dy " << dy
                                                          << (negative ? " negative step" : ""));
                        const int32_t cols = s.w + (dx != 0), rows = s.h + (dy != 0);
                        RawPlane ref(cols, rows, cols, false, negative);
                        ref.fill(fill, rng);
                        Dest d(s.w, s.h, rng);
                        ASSERT_EQ(qeviInterpolateChroma_H264_8u_C1R(ref.origin(), ref.step(), d.ptr(), d.step(), dx,
                                                                    dy, RoiSize{s.w, s.h}),
                                  QEV_OK);
                        auto sample = [&](int64_t x, int64_t y) { return int{ref.at(x, y)}; };
                        EXPECT_TRUE(matches(d, s.w, s.h, 1, 0,
                                            [&](int x, int y) { return modelSample(sample, x, y, dx, dy); }));
                        EXPECT_TRUE(d.untouchedOutside(s.w, s.h));
                    }
    }
}

TEST(ChromaInterpPlain, KnownValues) {
    // Half positions are the rounded averages; a flat 255 reference stays 255.
    const uint8_t ref[3][3] = {{10, 21, 0}, {30, 45, 0}, {0, 0, 0}};
    struct Case {
        int dx, dy, want;
    } cases[] = {{4, 0, (10 + 21 + 1) >> 1}, {0, 4, (10 + 30 + 1) >> 1}, {4, 4, (10 + 21 + 30 + 45 + 2) >> 2}, {0, 0, 10}};
    for (const Case& c : cases) {
        uint8_t out[2][2] = {};
        ASSERT_EQ(qeviInterpolateChroma_H264_8u_C1R(&ref[0][0], 3, &out[0][0], 2, c.dx, c.dy, RoiSize{2, 2}), QEV_OK);
        EXPECT_EQ(out[0][0], c.want) << "dx " << c.dx << " dy " << c.dy;
    }
    std::vector<uint8_t> flat(9 * 17, 255), dst(8 * 16, 0);
    for (int dy = 0; dy < 8; ++dy)
        for (int dx = 0; dx < 8; ++dx) {
            ASSERT_EQ(qeviInterpolateChroma_H264_8u_C1R(flat.data(), 9, dst.data(), 8, dx, dy, RoiSize{8, 16}), QEV_OK);
            EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t v) { return v == 255; }));
        }
}

// Top: reference row j is read from row max(j, outPixels), whose row outPixels is
// the picture's first row; the picture starts right after an unreadable page, so
// any read above it faults. Bottom: row min(j, h - 1 - outPixels), the picture's
// last row, which ends right at an unreadable page.
TEST(ChromaInterpField, TopAndBottomMatchModel) {
    Rng rng(11);
    for (const Shape s : kServed)
        for (int dy = 0; dy < 8; dy += 3)
            for (int dx = 0; dx < 8; dx += 3)
                for (int32_t out = -4; out <= s.h + 3; ++out) {
                    SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " dx " << dx << " dy " << dy
                                                      << " outPixels " << out);
                    const int32_t cols = s.w + (dx != 0), rows = s.h + (dy != 0);
                    const int32_t pictureRows = rows + 5, step = cols + 2;
                    const RoiSize roi{s.w, s.h};
                    {
                        RawPlane pic(cols, pictureRows, step, true, false);
                        pic.fill(Fill::Noise, rng);
                        // Reference row `out` is picture row 0.
                        const auto* pSrc = reinterpret_cast<const uint8_t*>(
                            reinterpret_cast<uintptr_t>(pic.origin()) - static_cast<intptr_t>(out) * step);
                        Dest d(s.w, s.h, rng);
                        ASSERT_EQ(qeviInterpolateChromaTop_H264_8u_C1R(pSrc, step, d.ptr(), d.step(), dx, dy, out, roi),
                                  QEV_OK);
                        auto sample = [&](int64_t x, int64_t y) { return int{pic.at(x, std::max<int64_t>(y, out) - out)}; };
                        EXPECT_TRUE(matches(d, s.w, s.h, 1, 0,
                                            [&](int x, int y) { return modelSample(sample, x, y, dx, dy); }))
                            << "Top";
                        EXPECT_TRUE(d.untouchedOutside(s.w, s.h));
                    }
                    {
                        RawPlane pic(cols, pictureRows, step, false, false);
                        pic.fill(Fill::Noise, rng);
                        // Reference row h - 1 - out is the picture's last row.
                        const int64_t lastRef = int64_t{s.h} - 1 - out;
                        const int64_t srcRow = pictureRows - 1 - lastRef;
                        const auto* pSrc = reinterpret_cast<const uint8_t*>(
                            reinterpret_cast<uintptr_t>(pic.origin()) + static_cast<intptr_t>(srcRow * step));
                        Dest d(s.w, s.h, rng);
                        ASSERT_EQ(
                            qeviInterpolateChromaBottom_H264_8u_C1R(pSrc, step, d.ptr(), d.step(), dx, dy, out, roi),
                            QEV_OK);
                        auto sample = [&](int64_t x, int64_t y) { return int{pic.at(x, srcRow + std::min(y, lastRef))}; };
                        EXPECT_TRUE(matches(d, s.w, s.h, 1, 0,
                                            [&](int x, int y) { return modelSample(sample, x, y, dx, dy); }))
                            << "Bottom";
                        EXPECT_TRUE(d.untouchedOutside(s.w, s.h));
                    }
                }
}

TEST(ChromaInterpField, NonPositiveOutPixelsEqualThePlainForm) {
    Rng rng(12);
    for (const Shape s : kServed)
        for (int32_t out : {0, -1, -3, std::numeric_limits<int32_t>::min()}) {
            const int dx = 5, dy = 3;
            std::vector<uint8_t> ref(17 * 9);
            fillBytes(ref.data(), ref.size(), Fill::Noise, rng);
            uint8_t plain[16 * 8], top[16 * 8], bottom[16 * 8];
            const RoiSize roi{s.w, s.h};
            ASSERT_EQ(qeviInterpolateChroma_H264_8u_C1R(ref.data(), 9, plain, 8, dx, dy, roi), QEV_OK);
            ASSERT_EQ(qeviInterpolateChromaTop_H264_8u_C1R(ref.data(), 9, top, 8, dx, dy, out, roi), QEV_OK);
            // Bottom with outPixels 0 replaces row h when dy != 0, so compare it at dy = 0.
            const int bottomDy = out < 0 ? dy : 0;
            ASSERT_EQ(qeviInterpolateChromaBottom_H264_8u_C1R(ref.data(), 9, bottom, 8, dx, bottomDy, out, roi), QEV_OK);
            uint8_t plainBottom[16 * 8];
            ASSERT_EQ(qeviInterpolateChroma_H264_8u_C1R(ref.data(), 9, plainBottom, 8, dx, bottomDy, roi), QEV_OK);
            for (int y = 0; y < s.h; ++y) {
                EXPECT_EQ(0, std::memcmp(top + 8 * y, plain + 8 * y, s.w)) << "Top, outPixels " << out;
                EXPECT_EQ(0, std::memcmp(bottom + 8 * y, plainBottom + 8 * y, s.w)) << "Bottom, outPixels " << out;
            }
        }
}

// The interleaved-to-planar plain form on exactly the needed pairs equals the
// planar form on the de-interleaved planes, and the model.
TEST(ChromaInterpPlainC2P2, EqualsPlanarOnDeinterleavedPlanes) {
    Rng rng(21);
    for (const Shape s : kServed)
        for (int dy = 0; dy < 8; ++dy)
            for (int dx = 0; dx < 8; ++dx)
                for (bool negative : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " dx " << dx << " dy " << dy
                                                      << (negative ? " negative step" : ""));
                    const int32_t cols = s.w + (dx != 0), rows = s.h + (dy != 0);
                    RawPlane ref(2 * cols, rows, 2 * cols + 2 * (dx & 1), false, negative);
                    ref.fill((dx + dy) % 3 == 0 ? Fill::Extremes : Fill::Noise, rng);
                    std::vector<uint8_t> u(cols * rows), v(cols * rows);
                    for (int y = 0; y < rows; ++y)
                        for (int x = 0; x < cols; ++x) {
                            u[y * cols + x] = ref.at(2 * x, y);
                            v[y * cols + x] = ref.at(2 * x + 1, y);
                        }
                    Dest du(s.w, s.h, rng), dv(s.w, s.h, rng);
                    const RoiSize roi{s.w, s.h};
                    ASSERT_EQ(qeviInterpolateChroma_H264_8u_C2P2R(ref.origin(), ref.step(), du.ptr(), dv.ptr(),
                                                                   du.step(), dx, dy, roi),
                              QEV_OK);
                    uint8_t pu[16 * 8], pv[16 * 8];
                    ASSERT_EQ(qeviInterpolateChroma_H264_8u_C1R(u.data(), cols, pu, 8, dx, dy, roi), QEV_OK);
                    ASSERT_EQ(qeviInterpolateChroma_H264_8u_C1R(v.data(), cols, pv, 8, dx, dy, roi), QEV_OK);
                    EXPECT_TRUE(matches(du, s.w, s.h, 1, 0, [&](int x, int y) { return int{pu[y * 8 + x]}; })) << "U";
                    EXPECT_TRUE(matches(dv, s.w, s.h, 1, 0, [&](int x, int y) { return int{pv[y * 8 + x]}; })) << "V";
                    auto sampleU = [&](int64_t x, int64_t y) { return int{ref.at(2 * x, y)}; };
                    EXPECT_TRUE(matches(du, s.w, s.h, 1, 0,
                                        [&](int x, int y) { return modelSample(sampleU, x, y, dx, dy); }));
                    EXPECT_TRUE(du.untouchedOutside(s.w, s.h));
                    EXPECT_TRUE(dv.untouchedOutside(s.w, s.h));
                }
}

// ---------------------------------------------------------------- block forms

// One reference frame stored three ways: U and V planes (one row step, the U
// plane flush against the page before it or after it, the V plane the other way)
// and the interleaved plane, all with random bytes beyond the frame's width.
struct Frames {
    int32_t fw, fh;
    RawPlane u, v, uv;
    Frames(int32_t fw_, int32_t fh_, bool flushFront, bool negative, Rng& rng)
        : fw(fw_), fh(fh_), u(fw_, fh_, fw_ + 3, flushFront, negative), v(fw_, fh_, fw_ + 3, !flushFront, negative),
          uv(2 * fw_, fh_, 2 * fw_ + 6, flushFront, !negative) {
        u.fill(Fill::Noise, rng);
        v.fill(Fill::Noise, rng);
        uv.fill(Fill::Noise, rng);
        const bool extremes = rng.coin();
        for (int32_t y = 0; y < fh; ++y)
            for (int32_t x = 0; x < fw; ++x) {
                if (extremes) {
                    u.at(x, y) = rng.coin() ? 255 : 0;
                    v.at(x, y) = rng.coin() ? 255 : 0;
                }
                uv.at(2 * x, y) = u.at(x, y);
                uv.at(2 * x + 1, y) = v.at(x, y);
            }
    }
};

struct BlockCase {
    Shape s;
    int32_t blockX, blockY, mvX, mvY;
};

// Runs the three block forms on one case and checks each against the clamped
// model, the interleaved outputs against the planar ones, and every margin.
void checkBlockForms(Frames& f, const BlockCase& c, Rng& rng) {
    SCOPED_TRACE(::testing::Message() << "frame " << f.fw << "x" << f.fh << ", block " << c.s.w << "x" << c.s.h
                                      << " at (" << c.blockX << ", " << c.blockY << "), mv (" << c.mvX << ", "
                                      << c.mvY << ")");
    const int32_t w = c.s.w, h = c.s.h;
    const int dx = c.mvX & 7, dy = c.mvY & 7;
    const int64_t ax = int64_t{c.blockX} + (c.mvX >> 3), ay = int64_t{c.blockY} + (c.mvY >> 3);
    auto clampX = [&](int64_t x) { return std::clamp<int64_t>(x, 0, f.fw - 1); };
    auto clampY = [&](int64_t y) { return std::clamp<int64_t>(y, 0, f.fh - 1); };
    auto modelU = [&](int x, int y) {
        return modelSample([&](int64_t i, int64_t j) { return int{f.u.at(clampX(ax + i), clampY(ay + j))}; }, x, y, dx,
                           dy);
    };
    auto modelV = [&](int x, int y) {
        return modelSample([&](int64_t i, int64_t j) { return int{f.v.at(clampX(ax + i), clampY(ay + j))}; }, x, y, dx,
                           dy);
    };

    Dest pu(w, h, rng), pv(w, h, rng);
    InterpolateBlockParams bp{};
    bp.pSrc[0] = f.u.origin();
    bp.pSrc[1] = f.v.origin();
    bp.srcStep = f.u.step();
    bp.pDst[0] = pu.ptr();
    bp.pDst[1] = pv.ptr();
    bp.dstStep = pu.step();
    bp.frameWidth = f.fw;
    bp.frameHeight = f.fh;
    bp.blockWidth = w;
    bp.blockHeight = h;
    bp.blockX = c.blockX;
    bp.blockY = c.blockY;
    bp.mvX = c.mvX;
    bp.mvY = c.mvY;
    ASSERT_EQ(qeviInterpolateChromaBlock_H264_8u_P2R(&bp), QEV_OK);
    EXPECT_TRUE(matches(pu, w, h, 1, 0, modelU)) << "P2R U";
    EXPECT_TRUE(matches(pv, w, h, 1, 0, modelV)) << "P2R V";
    EXPECT_TRUE(pu.untouchedOutside(w, h));
    EXPECT_TRUE(pv.untouchedOutside(w, h));

    Dest cu(w, h, rng), cv(w, h, rng), cc(2 * w, h, rng);
    InterpolateBlockParams bi = bp;
    bi.pSrc[0] = f.uv.origin();
    bi.pSrc[1] = nullptr;  // not read by the interleaved forms
    bi.srcStep = f.uv.step();
    bi.pDst[0] = cu.ptr();
    bi.pDst[1] = cv.ptr();
    bi.dstStep = cu.step();
    ASSERT_EQ(qeviInterpolateChromaBlock_H264_8u_C2P2R(&bi), QEV_OK);
    EXPECT_TRUE(matches(cu, w, h, 1, 0, [&](int x, int y) { return int{pu.at(x, y)}; })) << "C2P2R U vs P2R";
    EXPECT_TRUE(matches(cv, w, h, 1, 0, [&](int x, int y) { return int{pv.at(x, y)}; })) << "C2P2R V vs P2R";
    EXPECT_TRUE(cu.untouchedOutside(w, h));
    EXPECT_TRUE(cv.untouchedOutside(w, h));

    bi.pDst[0] = cc.ptr();
    bi.pDst[1] = nullptr;  // not read by C2C2R
    bi.dstStep = cc.step();
    ASSERT_EQ(qeviInterpolateChromaBlock_H264_8u_C2C2R(&bi), QEV_OK);
    EXPECT_TRUE(matches(cc, w, h, 2, 0, [&](int x, int y) { return int{pu.at(x, y)}; })) << "C2C2R U vs P2R";
    EXPECT_TRUE(matches(cc, w, h, 2, 1, [&](int x, int y) { return int{pv.at(x, y)}; })) << "C2C2R V vs P2R";
    EXPECT_TRUE(cc.untouchedOutside(2 * w, h));
}

// Reference areas inside, across and wholly outside every edge of small frames,
// narrower and lower than the area included (both edges of a pair repeated).
TEST(ChromaInterpBlock, AllFormsMatchClampedModel) {
    const int32_t sizes[] = {1, 2, 3, 5, 8, 9, 12, 20};
    uint64_t seed = 100;
    for (int32_t fw : sizes)
        for (int32_t fh : sizes) {
            ++seed;
            SCOPED_TRACE(qevtest::seedTrace(seed));
            Rng rng(seed);
            Frames f(fw, fh, (seed & 1) != 0, (seed & 2) != 0, rng);
            for (int n = 0; n < 24; ++n) {
                BlockCase c;
                c.s = kServed[rng.range(0, 9)];
                c.blockX = static_cast<int32_t>(rng.range(0, fw - 1));
                c.blockY = static_cast<int32_t>(rng.range(0, fh - 1));
                // Areas starting up to 12 samples before and 4 after the frame.
                const int64_t ax = rng.range(-12 - c.s.w, fw + 4), ay = rng.range(-12 - c.s.h, fh + 4);
                c.mvX = static_cast<int32_t>((ax - c.blockX) * 8 + rng.range(0, 7));
                c.mvY = static_cast<int32_t>((ay - c.blockY) * 8 + rng.range(0, 7));
                if (n == 0) c.mvX = -1, c.mvY = 0;       // one column left at fraction 7
                if (n == 1) c.blockX = 0, c.mvX = -8;    // one full column over the left edge
                if (n == 2) c.mvX = -4000, c.mvY = 0;    // far outside on the left
                if (n == 3) c.mvX = 8 * fw, c.mvY = 8 * fh + 3;
                if (c.mvX == 0 && c.mvY == 0) c.mvY = 1;
                checkBlockForms(f, c, rng);
                if (::testing::Test::HasFailure()) return;
            }
            // A zero vector copies the block at its own position when it fits, and
            // repeats the edges like any other vector when it does not.
            for (const Shape s : kServed) {
                const bool fits = s.w <= fw && s.h <= fh;
                const int32_t bx = static_cast<int32_t>(fits ? rng.range(0, fw - s.w) : rng.range(-s.w - 3, fw + 3));
                const int32_t by = static_cast<int32_t>(fits ? rng.range(0, fh - s.h) : rng.range(-s.h - 3, fh + 3));
                checkBlockForms(f, BlockCase{s, bx, by, 0, 0}, rng);
                checkBlockForms(f, BlockCase{s, static_cast<int32_t>(rng.range(-s.w - 3, fw + 3)),
                                             static_cast<int32_t>(rng.range(-s.h - 3, fh + 3)), 0, 0},
                                rng);
            }
        }
}

// The interleaved block forms on a frame that is exactly the reference area (so
// the direct path runs, and any read beyond the needed pairs faults), every
// served shape at all 64 positions, rows forwards and backwards in memory.
TEST(ChromaInterpBlock, InterleavedFormsAtEveryPositionAndShape) {
    Rng rng(31);
    for (const Shape s : kServed)
        for (int dy = 0; dy < 8; ++dy)
            for (int dx = 0; dx < 8; ++dx)
                for (bool negative : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " dx " << dx << " dy " << dy
                                                      << (negative ? " negative step" : ""));
                    const int32_t cols = s.w + (dx != 0), rows = s.h + (dy != 0);
                    RawPlane ref(2 * cols, rows, 2 * cols + 4, false, negative);
                    ref.fill(dx == dy ? Fill::Extremes : Fill::Noise, rng);
                    Dest du(s.w, s.h, rng), dv(s.w, s.h, rng), duv(2 * s.w, s.h, rng);
                    InterpolateBlockParams bp{};
                    bp.pSrc[0] = ref.origin();
                    bp.srcStep = ref.step();
                    bp.pDst[0] = du.ptr();
                    bp.pDst[1] = dv.ptr();
                    bp.dstStep = du.step();
                    bp.frameWidth = cols;
                    bp.frameHeight = rows;
                    bp.blockWidth = s.w;
                    bp.blockHeight = s.h;
                    bp.mvX = dx;
                    bp.mvY = dy;
                    ASSERT_EQ(qeviInterpolateChromaBlock_H264_8u_C2P2R(&bp), QEV_OK);
                    bp.pDst[0] = duv.ptr();
                    bp.dstStep = duv.step();
                    ASSERT_EQ(qeviInterpolateChromaBlock_H264_8u_C2C2R(&bp), QEV_OK);
                    for (int comp = 0; comp < 2; ++comp) {
                        auto sample = [&](int64_t x, int64_t y) { return int{ref.at(2 * x + comp, y)}; };
                        auto model = [&](int x, int y) { return modelSample(sample, x, y, dx, dy); };
                        EXPECT_TRUE(matches(comp == 0 ? du : dv, s.w, s.h, 1, 0, model)) << "C2P2R component " << comp;
                        EXPECT_TRUE(matches(duv, s.w, s.h, 2, comp, model)) << "C2C2R component " << comp;
                    }
                    EXPECT_TRUE(du.untouchedOutside(s.w, s.h));
                    EXPECT_TRUE(dv.untouchedOutside(s.w, s.h));
                    EXPECT_TRUE(duv.untouchedOutside(2 * s.w, s.h));
                }
}

// Area arithmetic is exact in 64 bits: vectors and positions at the ends of the
// 32-bit range take the out-of-frame path and repeat the nearest corner or edge.
TEST(ChromaInterpBlock, ExtremeVectorsAndPositions) {
    Rng rng(7);
    Frames f(6, 5, false, false, rng);
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    const BlockCase cases[] = {
        {{8, 8}, 0, 0, kMin, kMin},      {{8, 8}, 0, 0, kMax, kMax},      {{4, 4}, 3, 2, kMin, kMax},
        {{2, 2}, kMax, kMax, kMax, kMax}, {{4, 16}, kMin, kMin, kMin, 5},  {{8, 4}, kMax, 0, 1, kMin},
        {{2, 8}, kMin, kMax, kMax, kMin}, {{4, 2}, kMax - 3, kMin + 2, -1, -1},
        // Zero vectors and small ones of either sign at the ends of the range.
        {{8, 8}, kMax, kMax, 0, 0},       {{4, 16}, kMin, kMin, 0, 0},     {{2, 2}, 3, kMax - 1, 0, 0},
        {{8, 4}, kMin + 1, 2, 0, 0},      {{4, 8}, kMax - 7, kMax - 15, 9, -9}, {{8, 16}, kMin + 4, kMin + 8, -17, 23},
        {{2, 4}, kMax, kMin, -8, 8},
    };
    for (const BlockCase& c : cases) checkBlockForms(f, c, rng);
}

// An area ending exactly at the last column and row takes the direct path; one
// sample further takes the out-of-frame path; both follow the model.
TEST(ChromaInterpBlock, AreaEndingAtTheLastColumnOrRow) {
    Rng rng(8);
    Frames f(10, 9, true, false, rng);
    for (const Shape s : kServed)
        for (int extra = 0; extra <= 1; ++extra) {
            // Area of width w + 1 ending at column 10 - 1 + extra.
            const int32_t ax = 10 - (s.w + 1) + extra, ay = 9 - (s.h + 1) + extra;
            BlockCase c{s, 0, 0, ax * 8 + 3, ay * 8 + 5};
            if (ax < 0 || ay < 0) continue;
            checkBlockForms(f, c, rng);
        }
}

// ---------------------------------------------------------------- bad input

struct SizeCase {
    int32_t w, h, status;
};
// Shapes the size check refuses, shapes the kernels do not serve, and empty ones.
constexpr SizeCase kSizeCases[] = {
    {16, 4, QEV_ERR_SIZE}, {3, 4, QEV_ERR_SIZE},  {4, 3, QEV_ERR_SIZE},  {-2, 4, QEV_ERR_SIZE}, {6, 4, QEV_ERR_SIZE},
    {0, 4, QEV_ERR_SIZE},  {10, 8, QEV_ERR_SIZE}, {12, 8, QEV_ERR_SIZE}, {14, 4, QEV_ERR_SIZE}, {2, 16, QEV_ERR_SIZE},
    {2, 6, QEV_ERR_SIZE},  {4, 6, QEV_ERR_SIZE},  {4, 32, QEV_ERR_SIZE}, {8, 2, QEV_ERR_SIZE},  {8, 12, QEV_ERR_SIZE},
    {4, -2, QEV_ERR_SIZE}, {4, -16, QEV_ERR_SIZE}, {16, 0, QEV_ERR_SIZE}, {3, 0, QEV_ERR_SIZE},  {4, 0, QEV_OK},
    {6, 0, QEV_OK},        {0, 0, QEV_OK},         {8, 0, QEV_OK},
    // Sizes whose low bits agree with a served shape.
    {65544, 8, QEV_ERR_SIZE}, {8, 65544, QEV_ERR_SIZE}, {std::numeric_limits<int32_t>::min() + 8, 8, QEV_ERR_SIZE},
    {4, std::numeric_limits<int32_t>::min() + 4, QEV_ERR_SIZE},
};

// Calls one of the four non-block forms with the given arguments.
using NonBlockCall = StatusCode (*)(const uint8_t*, uint8_t*, uint8_t*, int32_t, int32_t, RoiSize);
StatusCode callPlain(const uint8_t* s, uint8_t* d, uint8_t*, int32_t dx, int32_t dy, RoiSize r) {
    return qeviInterpolateChroma_H264_8u_C1R(s, 32, d, 32, dx, dy, r);
}
StatusCode callTop(const uint8_t* s, uint8_t* d, uint8_t*, int32_t dx, int32_t dy, RoiSize r) {
    return qeviInterpolateChromaTop_H264_8u_C1R(s, 32, d, 32, dx, dy, 1, r);
}
StatusCode callBottom(const uint8_t* s, uint8_t* d, uint8_t*, int32_t dx, int32_t dy, RoiSize r) {
    return qeviInterpolateChromaBottom_H264_8u_C1R(s, 32, d, 32, dx, dy, 1, r);
}
StatusCode callC2P2(const uint8_t* s, uint8_t* d, uint8_t* d2, int32_t dx, int32_t dy, RoiSize r) {
    return qeviInterpolateChroma_H264_8u_C2P2R(s, 32, d, d2, 32, dx, dy, r);
}

TEST(ChromaInterpBadInput, NonBlockFormsCheckPointersFractionsAndShapes) {
    const struct {
        const char* name;
        NonBlockCall call;
        bool secondDst;
    } forms[] = {{"plain", callPlain, false}, {"Top", callTop, false}, {"Bottom", callBottom, false}, {"C2P2R", callC2P2, true}};
    std::vector<uint8_t> src(32 * 40, 7);
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        Rng rng(3);
        Dest d(32, 20, rng), d2(32, 20, rng);
        uint8_t* const dst = d.ptr();
        uint8_t* const dst2 = d2.ptr();
        // Null pointers come first, even with a bad fraction and size.
        EXPECT_EQ(form.call(nullptr, dst, dst2, 9, 0, {3, 3}), QEV_ERR_NULL_PTR);
        EXPECT_EQ(form.call(src.data(), nullptr, dst2, 8, 0, {4, 4}), QEV_ERR_NULL_PTR);
        if (form.secondDst) EXPECT_EQ(form.call(src.data(), dst, nullptr, 0, 0, {4, 4}), QEV_ERR_NULL_PTR);
        // Fractions before sizes; negative values fail.
        for (auto [dx, dy] : {std::pair{8, 0}, {-1, 0}, {0, 9}, {0, -8}, {std::numeric_limits<int32_t>::min(), 0}}) {
            EXPECT_EQ(form.call(src.data(), dst, dst2, dx, dy, {4, 4}), QEV_ERR_BAD_ARG) << dx << ", " << dy;
            EXPECT_EQ(form.call(src.data(), dst, dst2, dx, dy, {3, 3}), QEV_ERR_BAD_ARG) << dx << ", " << dy;
        }
        for (const SizeCase& c : kSizeCases)
            EXPECT_EQ(form.call(src.data(), dst, dst2, 3, 5, {c.w, c.h}), c.status) << c.w << "x" << c.h;
        EXPECT_TRUE(d.untouched());
        EXPECT_TRUE(d2.untouched());
    }
}

TEST(ChromaInterpBadInput, BlockFormsCheckPointersShapesAndEmptyFrames) {
    Rng rng(4);
    Frames f(16, 16, false, false, rng);
    using BlockCall = StatusCode (*)(const InterpolateBlockParams*);
    const struct {
        const char* name;
        BlockCall call;
        bool interleaved, needsSrc1, needsDst1;
    } forms[] = {{"P2R", qeviInterpolateChromaBlock_H264_8u_P2R, false, true, true},
                 {"C2P2R", qeviInterpolateChromaBlock_H264_8u_C2P2R, true, false, true},
                 {"C2C2R", qeviInterpolateChromaBlock_H264_8u_C2C2R, true, false, false}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        Dest d(32, 20, rng), d2(32, 20, rng);
        InterpolateBlockParams bp{};
        bp.pSrc[0] = form.interleaved ? f.uv.origin() : f.u.origin();
        bp.pSrc[1] = f.v.origin();
        bp.srcStep = form.interleaved ? f.uv.step() : f.u.step();
        bp.pDst[0] = d.ptr();
        bp.pDst[1] = d2.ptr();
        bp.dstStep = d.step();
        bp.frameWidth = 16;
        bp.frameHeight = 16;
        bp.blockWidth = 4;
        bp.blockHeight = 4;
        bp.blockX = 2;
        bp.blockY = 2;
        bp.mvX = 3;
        bp.mvY = -2;

        EXPECT_EQ(form.call(nullptr), QEV_ERR_NULL_PTR);
        InterpolateBlockParams b = bp;
        b.pSrc[0] = nullptr;
        b.blockWidth = 3;
        EXPECT_EQ(form.call(&b), QEV_ERR_NULL_PTR);
        b = bp;
        b.pDst[0] = nullptr;
        EXPECT_EQ(form.call(&b), QEV_ERR_NULL_PTR);
        for (const SizeCase& c : kSizeCases) {
            b = bp;
            b.blockWidth = c.w;
            b.blockHeight = c.h;
            EXPECT_EQ(form.call(&b), c.status) << c.w << "x" << c.h;
        }
        // Edge samples are repeated from the frame: a reference area on an empty
        // frame is refused, with a zero vector too.
        for (auto [fw, fh] : {std::pair{0, 16}, {16, 0}, {-5, 16}, {16, std::numeric_limits<int32_t>::min()}, {0, 0}})
            for (const int32_t mv : {-2, 0}) {
                b = bp;
                b.frameWidth = fw;
                b.frameHeight = fh;
                b.mvX = b.mvY = mv;
                EXPECT_EQ(form.call(&b), QEV_ERR_SIZE) << fw << "x" << fh << " mv " << mv;
            }
        EXPECT_TRUE(d.untouched());
        EXPECT_TRUE(d2.untouched());

        // The second plane pointers: required where the form uses them, else ignored.
        b = bp;
        b.pSrc[1] = nullptr;
        EXPECT_EQ(form.call(&b), form.needsSrc1 ? QEV_ERR_NULL_PTR : QEV_OK);
        b = bp;
        b.pDst[1] = nullptr;
        EXPECT_EQ(form.call(&b), form.needsDst1 ? QEV_ERR_NULL_PTR : QEV_OK);
    }
}

}  // namespace
