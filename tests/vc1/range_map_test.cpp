// VC-1 range mapping: every R over every sample value, worked values, the
// eight-sample and the sample-by-sample paths over widths 1..17 and beyond at
// padded, odd, negative and overlapping steps (and in place) against the
// per-sample model inside guarded memory, and the checks in their order.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/random.h"
#include "vc1/canvas.h"
#include "vc1/filters_model.h"

namespace {

using namespace qevtest::vc1;
using qevtest::Rng;

// Maps a w x h source at srcStep into a destination at dstStep, both guarded,
// and checks every destination byte: rows in order, each sample the model's
// value of the source sample at its place (later rows win where rows overlap).
void checkMapping(Rng& rng, int w, int h, int32_t srcStep, int32_t dstStep, int32_t r) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + ", steps " + std::to_string(srcStep) + "/" +
                 std::to_string(dstStep) + ", R " + std::to_string(r));
    Canvas src(Extent{}.rows(srcStep, 0, h - 1, 0, w - 1), static_cast<size_t>(rng.range(0, 15)));
    Canvas dst(Extent{}.rows(dstStep, 0, h - 1, 0, w - 1), static_cast<size_t>(rng.range(0, 15)));
    src.randomize(rng);
    dst.randomize(rng);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            dst.expect8(int64_t{dstStep} * y + x, rangeMap(src.get8(int64_t{srcStep} * y + x), r));
    ASSERT_EQ(qeviRangeMapping_VC1_8u_C1R(src.origin(), srcStep, dst.origin(), dstStep, {w, h}, r), QEV_OK);
    EXPECT_TRUE(src.matches());
    EXPECT_TRUE(dst.matches());
}

TEST(Vc1RangeMapping, EveryValueAndR) {
    std::array<uint8_t, 256> all{};
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    for (int r = 0; r <= 7; ++r)
        for (int w : {256, 255}) {  // the eight-sample path, the one-by-one path
            SCOPED_TRACE("R " + std::to_string(r) + ", width " + std::to_string(w));
            std::array<uint8_t, 256> out{};
            ASSERT_EQ(qeviRangeMapping_VC1_8u_C1R(all.data(), 256, out.data(), 256, {w, 1}, r), QEV_OK);
            for (int i = 0; i < w; ++i) ASSERT_EQ(out[i], rangeMap(static_cast<uint8_t>(i), r)) << "x " << i;
        }
}

TEST(Vc1RangeMapping, WorkedValues) {
    struct Case {
        int r;
        uint8_t x, v;
    };
    static constexpr Case kCases[] = {{0, 0, 0},     {0, 1, 0},     {0, 127, 127}, {0, 128, 128}, {0, 129, 129},
                                      {0, 255, 255}, {7, 127, 126}, {7, 128, 128}, {7, 129, 130}, {7, 0, 0},
                                      {7, 255, 255}, {7, 100, 72},  {3, 200, 236}, {3, 30, 0}};
    for (const Case& c : kCases) {
        for (int w : {1, 8}) {  // both paths
            std::array<uint8_t, 8> in{}, out{};
            in.fill(c.x);
            ASSERT_EQ(qeviRangeMapping_VC1_8u_C1R(in.data(), 8, out.data(), 8, {w, 1}, c.r), QEV_OK);
            EXPECT_EQ(out[0], c.v) << "R " << c.r << ", x " << int{c.x} << ", width " << w;
        }
        EXPECT_EQ(rangeMap(c.x, c.r), c.v);
    }
}

TEST(Vc1RangeMapping, WidthsAndSteps) {
    Rng rng(11);
    for (int w = 1; w <= 17; ++w)
        for (int h : {1, 2, 5}) {
            const int32_t r = static_cast<int32_t>(rng.range(0, 7));
            checkMapping(rng, w, h, w, w, r);
            checkMapping(rng, w, h, w + static_cast<int32_t>(rng.range(1, 9)), -w - static_cast<int32_t>(rng.range(0, 9)),
                         r);
            checkMapping(rng, w, h, -w, w + 3, r);
            // Steps below the width take the sample-by-sample path; the
            // source rows then overlap, and so may the destination's.
            if (w > 1) {
                checkMapping(rng, w, h, w - 1, w, r);
                checkMapping(rng, w, h, w, static_cast<int32_t>(rng.range(1, w - 1)), r);
                checkMapping(rng, w, h, 0, w, r);
            }
        }
    for (int w : {24, 64, 720, 1000}) {
        checkMapping(rng, w, 3, w, w, static_cast<int32_t>(rng.range(0, 7)));
        checkMapping(rng, w, 3, w + 5, -w - 1, static_cast<int32_t>(rng.range(0, 7)));
    }
    // Width 8 with a source step of 7: sample by sample over overlapping rows.
    checkMapping(rng, 8, 4, 7, 8, 5);
}

TEST(Vc1RangeMapping, InPlace) {
    Rng rng(12);
    for (int w : {8, 13, 16, 40}) {
        Canvas c(Extent{}.rows(w + 3, 0, 3, 0, w - 1));
        c.randomize(rng);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < w; ++x) c.expect8((w + 3) * y + x, rangeMap(c.get8((w + 3) * y + x), 6));
        ASSERT_EQ(qeviRangeMapping_VC1_8u_C1R(c.origin(), w + 3, c.origin(), w + 3, {w, 4}, 6), QEV_OK);
        EXPECT_TRUE(c.matches()) << "width " << w;
    }
}

// -8 before -11 before the size; an empty rectangle reads and writes nothing.
TEST(Vc1RangeMapping, ChecksInOrder) {
    qevtest::GuardedBytes page(64);
    uint8_t* unreadable = page.data() + page.size() + 2048;
    uint8_t buf[64] = {};
    EXPECT_EQ(qeviRangeMapping_VC1_8u_C1R(nullptr, 8, buf, 8, {8, 8}, 9), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviRangeMapping_VC1_8u_C1R(buf, 8, nullptr, 8, {8, 8}, -1), QEV_ERR_NULL_PTR);
    for (int32_t r : {8, -1, INT32_MIN, INT32_MAX, 1 << 16}) {
        EXPECT_EQ(qeviRangeMapping_VC1_8u_C1R(unreadable, 8, unreadable, 8, {8, 8}, r), QEV_ERR_RANGE) << r;
        EXPECT_EQ(qeviRangeMapping_VC1_8u_C1R(unreadable, 8, unreadable, 8, {0, 0}, r), QEV_ERR_RANGE) << r;
    }
    for (RoiSize s : {RoiSize{0, 4}, RoiSize{4, 0}, RoiSize{-8, 4}, RoiSize{8, -1}, RoiSize{INT32_MIN, INT32_MIN}})
        EXPECT_EQ(qeviRangeMapping_VC1_8u_C1R(unreadable, 8, unreadable, 8, s, 7), QEV_OK);
}

}  // namespace
