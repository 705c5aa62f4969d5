// Scaling-level generation: level scales (weight times normAdjust, clause 8.5.9)
// and forward multipliers against plain integer division, for every weight,
// QP remainder and position class; refusals write nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/h264_transform_model.h"
#include "support/random.h"

namespace {

using namespace qevtest::h264;
using qevtest::GuardedArray;
using qevtest::GuardedPlane;
using qevtest::Rng;

// Recomputes the outputs of the library's 4x4 and 8x8 scaling-level generators from the weights
// that went in. In the sweeps, a list goes through one library call and then to expect4x4 or
// expect8x8, which multiply a weight for the level scale and divide a table entry by it for the
// forward multiplier. Literal rows pin a few results without those helpers, and the last test
// checks that refused calls leave both outputs alone. The table here holds the 8x8 dividends, one
// row per QP remainder and one column per position class.
constexpr int kQuant8x8[6][6] = {{13107, 11428, 20972, 12222, 16777, 15481}, {11916, 10826, 19174, 11058, 14980, 14290},
                                 {10082, 8943, 15978, 9675, 12710, 11985},   {9362, 8228, 14913, 8931, 11984, 11259},
                                 {8192, 7346, 13159, 7740, 10486, 9777},     {7282, 6428, 11570, 6830, 9118, 8640}};

// Default_4x4_Intra and Default_4x4_Inter of the standard, in zig-zag order.
constexpr std::array<uint8_t, 16> kDefault4x4Intra = {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42};
constexpr std::array<uint8_t, 16> kDefault4x4Inter = {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34};

// Weights must be nonzero, since each one is a divisor here. A failed ASSERT returns from this
// helper only, so the calling test carries on with its next check.
void expect4x4(const std::array<uint8_t, 16>& list, int m, const int16_t* inv, const uint16_t* fwd) {
    for (int p = 0; p < 16; ++p) {
        const int i = p / 4, j = p % 4, w = list[p];
        ASSERT_EQ(inv[p], w * normAdjust4x4(m, i, j)) << "m " << m << " weight " << w << " position " << p;
        ASSERT_EQ(fwd[p], kQuant4x4[m][class4x4(i, j)] / w) << "m " << m << " weight " << w << " position " << p;
    }
}

void expect8x8(const uint8_t* list, int32_t step, int m, const int16_t* inv, const uint16_t* fwd) {
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            // The list is read through the same start pointer and step as the library call gets,
            // so a negative step walks to lower addresses. Widening the step first keeps the row
            // offset signed and pointer-sized.
            const int w = list[static_cast<ptrdiff_t>(step) * i + j], p = 8 * i + j;
            ASSERT_EQ(inv[p], w * normAdjust8x8(m, i, j)) << "m " << m << " weight " << w << " position " << p;
            // The quotient is cut, not rounded to nearest: at remainder 0, weight 16 in class 4
            // gives 16777 / 16 = 1048.56, which must be stored as 1048.
            ASSERT_EQ(fwd[p], kQuant8x8[m][class8x8(i, j)] / w) << "m " << m << " weight " << w << " position " << p;
        }
}

// The expected values are literals, so this test still catches a mistake in the tables that the
// other tests compute from.
TEST(GenScaleLevel, PinnedFlatRows) {
    std::array<uint8_t, 16> flat{};
    flat.fill(16);
    int16_t inv[16];
    uint16_t fwd[16];
    ASSERT_EQ(qeviGenScaleLevel4x4_H264_8u16s_C1(flat.data(), inv, fwd, 0), QEV_OK);
    // 160, 208 and 256 are 16 times 10, 13 and 16, one product per position class, so two rows of
    // the block meet all three classes.
    const int16_t inv0[8] = {160, 208, 160, 208, 208, 256, 208, 256};
    const uint16_t fwd0[8] = {819, 504, 819, 504, 504, 327, 504, 327};
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(inv[p], inv0[p]);
        EXPECT_EQ(fwd[p], fwd0[p]);
    }
    // The ends of the weight range: 1 leaves the dividend 13107 as it is, and 255 gives 13107 /
    // 255 = 51.4, cut to 51.
    std::array<uint8_t, 16> ones{}, max{};
    ones.fill(1);
    max.fill(255);
    ASSERT_EQ(qeviGenScaleLevel4x4_H264_8u16s_C1(ones.data(), inv, fwd, 0), QEV_OK);
    EXPECT_EQ(fwd[0], 13107);
    ASSERT_EQ(qeviGenScaleLevel4x4_H264_8u16s_C1(max.data(), inv, fwd, 0), QEV_OK);
    EXPECT_EQ(fwd[0], 51);

    uint8_t flat8[64];
    std::memset(flat8, 16, sizeof flat8);
    int16_t inv8[64];
    uint16_t fwd8[64];
    ASSERT_EQ(qeviGenScaleLevel8x8_H264_8u16s_D2(flat8, 8, inv8, fwd8, 0), QEV_OK);
    // A row of the 8x8 block meets three of the six classes: 16 times 20, 19 and 25 for the level
    // scales, and 13107, 12222 and 16777 over 16 for the multipliers.
    const int16_t invRow[8] = {320, 304, 400, 304, 320, 304, 400, 304};
    const uint16_t fwdRow[8] = {819, 763, 1048, 763, 819, 763, 1048, 763};
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(inv8[p], invRow[p]);
        EXPECT_EQ(fwd8[p], fwdRow[p]);
    }
}

// Every weight 1..255 at every remainder: a list of one weight covers every class.
TEST(GenScaleLevel, EveryWeightRemainderAndClassMatchesDivision) {
    for (int m = 0; m < 6; ++m) {
        // The sweep starts at 1 because a zero weight is refused, as RefusesWithoutWriting checks.
        for (int w = 1; w <= 255; ++w) {
            std::array<uint8_t, 16> list{};
            list.fill(static_cast<uint8_t>(w));
            GuardedArray<int16_t> inv(16);
            GuardedArray<uint16_t> fwd(16);
            ASSERT_EQ(qeviGenScaleLevel4x4_H264_8u16s_C1(list.data(), inv.data(), fwd.data(), m), QEV_OK);
            expect4x4(list, m, inv.data(), fwd.data());

            uint8_t list8[64];
            std::memset(list8, w, sizeof list8);
            GuardedArray<int16_t> inv8(64);
            GuardedArray<uint16_t> fwd8(64);
            ASSERT_EQ(qeviGenScaleLevel8x8_H264_8u16s_D2(list8, 8, inv8.data(), fwd8.data(), m), QEV_OK);
            expect8x8(list8, 8, m, inv8.data(), fwd8.data());
        }
    }
}

// Unlike the one-weight sweep, lists with differing weights show whether a weight is applied at
// its own position, and whether the 8x8 call follows the step.
TEST(GenScaleLevel, MixedListsFromScanOrderAndAnyStep) {
    Rng rng(0x4401);
    for (int iter = 0; iter < 300; ++iter) {
        SCOPED_TRACE(testing::Message() << "iteration " << iter);
        const int m = iter % 6;
        // Lists arrive in zig-zag order (clauses 8.5.6 and 8.5.7) and are passed in raster order.
        std::array<uint8_t, 16> scan4{};
        // The first twelve iterations alternate the two default lists while the remainder cycles,
        // so Intra meets remainders 0, 2 and 4 and Inter meets 1, 3 and 5.
        if (iter < 12) {
            scan4 = iter % 2 == 0 ? kDefault4x4Intra : kDefault4x4Inter;
        } else {
            for (auto& w : scan4) w = static_cast<uint8_t>(rng.range(1, 255));
        }
        const auto raster4 = scanToRaster(scan4);
        GuardedArray<int16_t> inv(16);
        GuardedArray<uint16_t> fwd(16);
        ASSERT_EQ(qeviGenScaleLevel4x4_H264_8u16s_C1(raster4.data(), inv.data(), fwd.data(), m), QEV_OK);
        expect4x4(raster4, m, inv.data(), fwd.data());

        std::array<uint8_t, 64> scan8{};
        // Every third list spans the full weight range; the others stay within 6 to 42, the span
        // of the default Intra list above.
        for (auto& w : scan8) w = static_cast<uint8_t>(iter % 3 == 0 ? rng.range(1, 255) : rng.range(6, 42));
        const auto raster8 = scanToRaster(scan8);
        // The list's rows in a guarded plane with any step, upward every other time.
        GuardedPlane<uint8_t> plane(8, 8, 0, static_cast<int>(rng.range(0, 9)));
        // Upward: the caller's first row is the plane's last.
        const bool upward = iter % 2 == 1;
        // For an upward list, raster row 0 is stored in plane row 7, so starting there with a
        // negative step yields the rows in raster order again.
        for (int p = 0; p < 64; ++p) plane.at(p % 8, upward ? 7 - p / 8 : p / 8) = raster8[p];
        const uint8_t* list = upward ? &plane.at(0, 7) : plane.origin();
        const int32_t step = upward ? -plane.stepBytes() : plane.stepBytes();
        GuardedArray<int16_t> inv8(64);
        GuardedArray<uint16_t> fwd8(64);
        ASSERT_EQ(qeviGenScaleLevel8x8_H264_8u16s_D2(list, step, inv8.data(), fwd8.data(), m), QEV_OK);
        expect8x8(list, step, m, inv8.data(), fwd8.data());
        // expect8x8 fetches its weights through list and step, as the call does. Comparing with
        // raster8 directly also proves that the rows were laid out in the intended order.
        for (int p = 0; p < 64; ++p) ASSERT_EQ(inv8[p], raster8[p] * normAdjust8x8(m, p / 8, p % 8));
    }
}

TEST(GenScaleLevel, RefusesWithoutWriting) {
    std::array<uint8_t, 64> list{};
    list.fill(16);
    int16_t inv[64];
    uint16_t fwd[64];
    // Filling by bytes makes each 16-bit element 0x5A5A, the value that untouched looks for.
    auto reset = [&] {
        std::memset(inv, 0x5A, sizeof inv);
        std::memset(fwd, 0x5A, sizeof fwd);
    };
    auto untouched = [&] {
        // All 64 elements are checked after the 4x4 call too, so a write past its 16 outputs would
        // also show.
        for (int p = 0; p < 64; ++p)
            if (inv[p] != 0x5A5A || fwd[p] != 0x5A5A) return false;
        return true;
    };
    struct Case {
        const char* what;
        bool nullList, nullInv, nullFwd;
        int qpRem;
        int zeroAt;  // position of a zero weight, or -1
        StatusCode expected4x4, expected8x8;
    };
    // Some rows break several rules to fix the order of the checks: the null list also has
    // remainder 9, and remainder -1 comes with a zero weight, yet the pointer and then the
    // remainder decide the status. A bad remainder has a different status in each function, while
    // a zero weight gives QEV_ERR_QP in both.
    const Case cases[] = {
        {"null list", true, false, false, 9, 0, QEV_ERR_NULL_PTR, QEV_ERR_NULL_PTR},
        {"null level scale", false, true, false, 0, -1, QEV_ERR_NULL_PTR, QEV_ERR_NULL_PTR},
        {"null multiplier", false, false, true, 0, -1, QEV_ERR_NULL_PTR, QEV_ERR_NULL_PTR},
        {"qpRem 6", false, false, false, 6, -1, QEV_ERR_RANGE, QEV_ERR_QP},
        {"qpRem -1", false, false, false, -1, 3, QEV_ERR_RANGE, QEV_ERR_QP},
        {"zero weight first", false, false, false, 0, 0, QEV_ERR_QP, QEV_ERR_QP},
        {"zero weight last", false, false, false, 5, 15, QEV_ERR_QP, QEV_ERR_QP},
        {"zero weight in the middle", false, false, false, 2, 9, QEV_ERR_QP, QEV_ERR_QP},
    };
    for (const auto& c : cases) {
        auto l = list;
        // The zero goes into a copy, so the next case starts from the flat list again. Positions
        // up to 15 lie within the 16 weights passed to the 4x4 call.
        if (c.zeroAt >= 0) l[c.zeroAt] = 0;
        reset();
        EXPECT_EQ(qeviGenScaleLevel4x4_H264_8u16s_C1(c.nullList ? nullptr : l.data(), c.nullInv ? nullptr : inv,
                                                     c.nullFwd ? nullptr : fwd, c.qpRem),
                  c.expected4x4)
            << c.what;
        EXPECT_TRUE(untouched()) << c.what;
        // The 8x8 list with its zero in the last row as well.
        l = list;
        // Position 15 would be in the second row of an 8x8 list, so the last-weight case moves to
        // 63.
        if (c.zeroAt >= 0) l[c.zeroAt == 15 ? 63 : c.zeroAt] = 0;
        reset();
        EXPECT_EQ(qeviGenScaleLevel8x8_H264_8u16s_D2(c.nullList ? nullptr : l.data(), 8, c.nullInv ? nullptr : inv,
                                                     c.nullFwd ? nullptr : fwd, c.qpRem),
                  c.expected8x8)
            << c.what;
        EXPECT_TRUE(untouched()) << c.what;
    }
}

}  // namespace
