// VC-1 inverse and forward transforms of every shape, in place and out of
// place, against the scalar models on random and extreme blocks at odd and
// negative steps, the shortcut paths picked by the non-zero region, and the
// round trip forward then inverse.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/random.h"
#include "support/vc1_transform_model.h"
#include "vc1/guarded_block.h"

namespace {

using namespace qevtest::vc1;
using qevtest::Rng;

using InverseInPlace = StatusCode (*)(int16_t*, int32_t, RoiSize);
using InverseOutOfPlace = StatusCode (*)(const int16_t*, int32_t, int16_t*, int32_t, RoiSize);
using ForwardInPlace = StatusCode (*)(int16_t*, int32_t);
using ForwardOutOfPlace = StatusCode (*)(const int16_t*, int32_t, int16_t*, int32_t);

// Ties a block size to its four entry points so that each test can loop over the shapes. w counts
// columns and h rows. Only the inverse functions take a region, so a forward call has nothing to
// pass one to.
struct Shape {
    int w, h;
    InverseInPlace invIp;
    InverseOutOfPlace invOp;
    ForwardInPlace fwdIp;
    ForwardOutOfPlace fwdOp;
};

// The four pointer types all differ, so a function placed in the wrong column does not compile. A
// function of the wrong size in the right column does compile, so check the 8x4 and 4x8 rows with
// care when editing.
const Shape kShapes[] = {
    {8, 8, qeviTransform8x8Inv_VC1_16s_C1IR, qeviTransform8x8Inv_VC1_16s_C1R, qeviTransform8x8Fwd_VC1_16s_C1IR,
     qeviTransform8x8Fwd_VC1_16s_C1R},
    {8, 4, qeviTransform8x4Inv_VC1_16s_C1IR, qeviTransform8x4Inv_VC1_16s_C1R, qeviTransform8x4Fwd_VC1_16s_C1IR,
     qeviTransform8x4Fwd_VC1_16s_C1R},
    {4, 8, qeviTransform4x8Inv_VC1_16s_C1IR, qeviTransform4x8Inv_VC1_16s_C1R, qeviTransform4x8Fwd_VC1_16s_C1IR,
     qeviTransform4x8Fwd_VC1_16s_C1R},
    {4, 4, qeviTransform4x4Inv_VC1_16s_C1IR, qeviTransform4x4Inv_VC1_16s_C1R, qeviTransform4x4Fwd_VC1_16s_C1IR,
     qeviTransform4x4Fwd_VC1_16s_C1R},
};

// Returns a reference into the static table, so it stays valid for the whole run. A size missing
// from the table aborts the test program instead of failing one test.
const Shape& shapeOf(int w, int h) {
    for (const Shape& s : kShapes)
        if (s.w == w && s.h == h) return s;
    std::abort();
}

std::string shapeName(const Shape& s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

// Draws a listed edge value a quarter of the time, a small value a quarter, and the full int16_t
// range otherwise. Some picks sit on limits of the row stage: 21845 in an 8-wide row gives (12 *
// 21845 + 4) >> 3 = 32768, one above the int16_t maximum. Both bounds of range are inclusive, so
// the index limit 10 must follow the length of kPicks.
int16_t extremeOrAny(Rng& rng) {
    static constexpr int16_t kPicks[] = {-32768, 32767, -32767, 0, 1, -1, 16384, -16385, 9411, 21845, -21846};
    switch (rng.range(0, 3)) {
        case 0: return kPicks[rng.range(0, 10)];
        case 1: return static_cast<int16_t>(rng.range(-300, 300));
        default: return static_cast<int16_t>(rng.range(-32768, 32767));
    }
}

// Coefficients a decoder sees: the forward transform of a residual within
// +-255, with small values dropped; its true region beside it.
Block realisticCoefficients(Rng& rng, int w, int h, std::array<int, 2>& region) {
    Block x{};
    const int amp = static_cast<int>(rng.range(0, 255));
    for (int i = 0; i < w * h; ++i) x[i] = static_cast<int16_t>(rng.range(-amp, amp));
    Block d = forward(w, h, x);
    const int deadZone = static_cast<int>(rng.range(0, 40));
    // Starts at 1 so that the DC value survives however small it is. A dead zone of 0 drops
    // nothing.
    for (int i = 1; i < w * h; ++i)
        if (std::abs(d[i]) < deadZone) d[i] = 0;
    // Measured after the small values are dropped, since dropping them is what shrinks the region
    // and makes the shortcut paths reachable.
    region = extent(w, h, d, false);
    return d;
}

// Random values inside a random top-left corner (its region), zeros outside.
Block sparseCoefficients(Rng& rng, int w, int h, std::array<int, 2>& region) {
    const int cw = static_cast<int>(rng.range(1, w)), ch = static_cast<int>(rng.range(1, h));
    Block d{};
    // Blocks are packed at the shape's own width, so row y starts at w * y, not at 8 * y. Values
    // inside the corner may also be zero, so the reported region bounds the non-zero values but
    // need not fit them tightly.
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) d[w * y + x] = rng.coin() ? extremeOrAny(rng) : 0;
    region = {cw, ch};
    return d;
}

// The region passed with a block: its true one, the full one, or anything.
RoiSize pickRegion(Rng& rng, int w, int h, const std::array<int, 2>& truth) {
    // Regions that are empty, negative, oversized or smaller than the data are legal input here.
    // The caller hands the same region to the model, so a region that leaves out non-zero
    // coefficients still has one defined result. The index range 0 to 13 below must follow the
    // length of this list.
    static constexpr RoiSize kOdd[] = {{0, 0}, {-3, -3}, {-1, 5}, {1, 0}, {0, 1}, {2, 2}, {4, 4}, {2, 3}, {3, 4},
                                       {5, 2}, {8, 8}, {100, -7}, {INT32_MIN, INT32_MAX}, {INT32_MAX, 1}};
    switch (rng.range(0, 3)) {
        case 0: return {truth[0], truth[1]};
        case 1: return {w, h};
        default: return kOdd[rng.range(0, 13)];
    }
}

// Runs an inverse or forward transform of one shape in both forms on d and
// checks both against expected, the guards and the untouched source.
void checkBothForms(const Shape& s, bool inverse, const Block& d, RoiSize region, const Block& expected, Rng& rng) {
    // The out-of-place form gets two independently drawn steps, and the in-place form reuses
    // srcStep. The region is ignored when inverse is false, though it still shows in the trace.
    const int32_t srcStep = randomStep(rng, s.w), dstStep = randomStep(rng, s.w);
    SCOPED_TRACE(shapeName(s) + (inverse ? " inverse" : " forward") + ", region (" + std::to_string(region.width) +
                 ", " + std::to_string(region.height) + "), steps " + std::to_string(srcStep) + "/" +
                 std::to_string(dstStep));
    GuardedBlock16 src(s.w, s.h, srcStep, static_cast<int>(rng.range(0, 1)));
    GuardedBlock16 dst(s.w, s.h, dstStep, static_cast<int>(rng.range(0, 1)));
    src.load(rng, d);
    dst.load(rng, Block{});
    const StatusCode op = inverse ? s.invOp(src.data(), srcStep, dst.data(), dstStep, region)
                                  : s.fwdOp(src.data(), srcStep, dst.data(), dstStep);
    ASSERT_EQ(op, QEV_OK);
    // The source is checked with true because its coefficients must survive as well as the bytes
    // around them. The destination is checked without it, since its block has just been written.
    EXPECT_TRUE(src.untouched(true));
    EXPECT_TRUE(dst.untouched());
    const Block outOfPlace = dst.values();

    // The in-place run starts from a fresh block loaded with the same d, so it does not depend on
    // what the first run left behind.
    GuardedBlock16 block(s.w, s.h, srcStep, static_cast<int>(rng.range(0, 1)));
    block.load(rng, d);
    const StatusCode ip = inverse ? s.invIp(block.data(), srcStep, region) : s.fwdIp(block.data(), srcStep);
    ASSERT_EQ(ip, QEV_OK);
    EXPECT_TRUE(block.untouched());
    const Block inPlace = block.values();

    // Both forms are held to the same expected block, so they must also agree with each other bit
    // for bit. ASSERT stops at the first wrong sample and leaves only this helper, so looping
    // callers have to test HasFatalFailure themselves.
    for (int i = 0; i < s.w * s.h; ++i) {
        ASSERT_EQ(outOfPlace[i], expected[i]) << "out of place, row " << i / s.w << " column " << i % s.w;
        ASSERT_EQ(inPlace[i], expected[i]) << "in place, row " << i / s.w << " column " << i % s.w;
    }
}

// ---- Inverse transforms ----

TEST(Vc1InverseTransform, MatchesModelOnRandomBlocksAndRegions) {
    for (const Shape& s : kShapes) {
        for (uint64_t seed = 1; seed <= 1500; ++seed) {
            SCOPED_TRACE(qevtest::seedTrace(seed));
            // The generator's seed is derived from the traced one: trace seed 5 on 8x4 means
            // Rng(32). Use this formula to replay a failure.
            Rng rng(seed * 4 + static_cast<uint64_t>(s.w + s.h));
            std::array<int, 2> truth{};
            Block d{};
            switch (seed % 3) {
                case 0: d = realisticCoefficients(rng, s.w, s.h, truth); break;
                case 1: d = sparseCoefficients(rng, s.w, s.h, truth); break;
                default:
                    for (int i = 0; i < s.w * s.h; ++i) d[i] = extremeOrAny(rng);
                    truth = {s.w, s.h};
            }
            const RoiSize region = pickRegion(rng, s.w, s.h, truth);
            checkBothForms(s, true, d, region, inverseWithRegion(s.w, s.h, d, region.width, region.height), rng);
            // Without this return, a failed ASSERT in the helper would let the loop carry on
            // through the remaining seeds and shapes.
            if (HasFatalFailure()) return;
        }
    }
}

// With the region stated correctly every shortcut equals the full transform,
// the DC-only path within its range.
TEST(Vc1InverseTransform, ShortcutsEqualFullTransformForCorrectRegions) {
    for (const Shape& s : kShapes) {
        // The largest DC whose row stage still fits int16_t. For a 4-wide row, (17 * 15419 + 4) >>
        // 3 = 32765 fits, while 15420 gives 32768. For an 8-wide row the factor is 12, which moves
        // the limit to 21844.
        const int dcLimit = s.w == 4 ? 15419 : 21844;
        for (uint64_t seed = 1; seed <= 1000; ++seed) {
            SCOPED_TRACE(qevtest::seedTrace(seed));
            Rng rng(seed);
            std::array<int, 2> truth{};
            Block d = seed % 2 ? sparseCoefficients(rng, s.w, s.h, truth) : realisticCoefficients(rng, s.w, s.h, truth);
            // A region of at most 1x1 selects the DC-only path, which matches the full transform
            // only within the limit, so the DC is redrawn inside it. The lower bound reaches one
            // further because -15420 still gives -32767.
            if (truth[0] <= 1 && truth[1] <= 1) d[0] = static_cast<int16_t>(rng.range(-dcLimit - 1, dcLimit));
            checkBothForms(s, true, d, {truth[0], truth[1]}, inverseFull(s.w, s.h, d), rng);
            if (HasFatalFailure()) return;
        }
    }
}

struct InverseCase {
    int w, h;
    std::vector<std::array<int, 3>> coefficients;  // row, column, value
    RoiSize region;
    // A single entry fills the whole block. Otherwise the list needs exactly h entries, because
    // the row number indexes it directly.
    std::vector<int> expected;  // every value of the block, or one per row when h values
};

TEST(Vc1InverseTransform, KnownValues) {
    // The same DC of 32767 appears under several regions to tell the paths apart. On 4x4 the
    // DC-only path keeps the row result 69630 and ends at (17 * 69630 + 64) >> 7 = 9248, while the
    // full path saturates it to 32767 and ends at 4352.
    const InverseCase kCases[] = {
        {4, 4, {{0, 0, 64}}, {1, 1}, {18}},
        {4, 4, {{0, 0, 64}}, {4, 4}, {18}},
        {4, 8, {{0, 0, 64}}, {1, 1}, {13}},
        {8, 4, {{0, 0, 64}}, {8, 4}, {13}},
        {8, 8, {{0, 0, 64}}, {1, 1}, {9}},
        {8, 8, {{0, 0, 64}}, {8, 8}, {9}},
        {4, 4, {{0, 0, 32767}}, {1, 1}, {9248}},
        {4, 4, {{0, 0, 32767}}, {4, 4}, {4352}},
        {8, 8, {{0, 0, 32767}}, {1, 1}, {4608}},
        {8, 8, {{0, 0, 32767}}, {4, 4}, {3072}},
        {4, 8, {{0, 0, 32767}}, {1, 1}, {6528}},
        {4, 8, {{0, 0, 32767}}, {4, 4}, {3072}},
        {8, 4, {{0, 0, 32767}}, {1, 1}, {6528}},
        {8, 4, {{0, 0, 32767}}, {4, 4}, {4352}},
        // (0, 0) and (-3, -3) take the DC-only path; (-1, 5) the full transform.
        {4, 4, {{0, 0, 32767}}, {0, 0}, {9248}},
        {4, 4, {{0, 0, 32767}}, {-3, -3}, {9248}},
        {4, 4, {{0, 0, 32767}}, {-1, 5}, {4352}},
        // The even part's sum 39996 wraps to -25540 before the scaling by 17.
        {4, 4, {{0, 0, 9411}, {2, 0, 9411}}, {4, 4}, {-3392, 0, 0, -3392}},
        // D[3][3] lies outside the region and is ignored.
        {4, 4, {{0, 0, 64}, {3, 3, 500}}, {2, 2}, {18}},
        {8, 8, {{1, 0, 100}}, {1, 2}, {19, 18, 11, 5, -5, -11, -18, -19}},
    };
    for (const InverseCase& c : kCases) {
        const Shape& s = shapeOf(c.w, c.h);
        Block d{};
        for (const auto& [r, col, v] : c.coefficients) d[c.w * r + col] = static_cast<int16_t>(v);
        Block expected{};
        for (int i = 0; i < c.w * c.h; ++i)
            expected[i] = static_cast<int16_t>(c.expected.size() == 1 ? c.expected[0] : c.expected[i / c.w]);
        Rng rng(7);
        checkBothForms(s, true, d, c.region, expected, rng);
    }

    // 4x4, only D[0][1] = 100: every row is 37, 17, -17, -37.
    Block d{};
    // The row stage turns 100 into 275, 125, -125 and -275, and the column stage scales each by 17
    // / 128 with rounding. The shift rounds downwards: -2125 + 64 = -2061 becomes -17, not -16.
    d[1] = 100;
    Block rows{};
    for (int i = 0; i < 16; ++i) rows[i] = static_cast<int16_t>(std::array<int, 4>{37, 17, -17, -37}[i % 4]);
    Rng rng(8);
    checkBothForms(shapeOf(4, 4), true, d, {2, 1}, rows, rng);

    // 8x8 of 3000s: the first row begins 16895, -6328, 5801.
    Block all{};
    // Large enough to overflow the row stage: the first output of a row is (90 * 3000 + 4) >> 3 =
    // 33750, above 32767. Steps are in bytes, hence 16 for eight packed int16_t values.
    all.fill(3000);
    int16_t out[64];
    Block in = all;
    ASSERT_EQ(qeviTransform8x8Inv_VC1_16s_C1R(in.data(), 16, out, 16, {8, 8}), QEV_OK);
    EXPECT_EQ(out[0], 16895);
    EXPECT_EQ(out[1], -6328);
    EXPECT_EQ(out[2], 5801);
}

// The DC-only path leaves the row stage unsaturated: it agrees with the full
// transform up to 15419 / -15420 (4-wide) and 21844 / -21845 (8-wide), and
// beyond them only where the rounding hides the saturation.
TEST(Vc1InverseTransform, DcOnlyPathDivergesOnlyBeyondItsRange) {
    for (const Shape& s : kShapes) {
        // The smallest positive DC whose row result no longer fits. The values tried below
        // straddle both limits: first - 1 and -first are inside, first and -first - 1 are outside.
        const int first = s.w == 4 ? 15420 : 21845;
        for (int dc : {first - 1, first, 32767, -first, -first - 1, -32768}) {
            SCOPED_TRACE(shapeName(s) + ", DC " + std::to_string(dc));
            Block d{};
            d[0] = static_cast<int16_t>(dc);
            int16_t dcOnly[64], full[64];
            ASSERT_EQ(s.invOp(d.data(), 2 * s.w, dcOnly, 2 * s.w, {1, 1}), QEV_OK);
            ASSERT_EQ(s.invOp(d.data(), 2 * s.w, full, 2 * s.w, {s.w, s.h}), QEV_OK);
            const bool beyond = dc >= first || dc < -first;
            // Nothing is compared between the paths just beyond the limit, because they may still
            // agree there. For a 4x4 DC of 15420 the row results are 32768 and 32767, yet both end
            // at 4352. Only the two extreme values below are required to differ.
            if (!beyond) EXPECT_EQ(dcOnly[0], full[0]);
            if (dc == 32767 || dc == -32768) EXPECT_NE(dcOnly[0], full[0]);
            EXPECT_EQ(dcOnly[0], inverseDcOnly(s.w, s.h, d[0])[0]);
            EXPECT_EQ(full[0], inverseFull(s.w, s.h, d)[0]);
        }
    }
}

// ---- Forward transforms ----

TEST(Vc1ForwardTransform, MatchesModelOnRandomAndExtremeBlocks) {
    for (const Shape& s : kShapes) {
        for (uint64_t seed = 1; seed <= 1500; ++seed) {
            SCOPED_TRACE(qevtest::seedTrace(seed));
            Rng rng(seed * 8 + static_cast<uint64_t>(s.w * s.h));
            Block x{};
            // Cycles through residual-sized, moderate and nearly full-range input. The symmetric
            // range never yields -32768, which comes only from the extremeOrAny blocks on every
            // fifth seed.
            const int range = seed % 3 == 0 ? 255 : (seed % 3 == 1 ? 2000 : 32767);
            for (int i = 0; i < s.w * s.h; ++i)
                x[i] = seed % 5 == 0 ? extremeOrAny(rng) : static_cast<int16_t>(rng.range(-range, range));
            checkBothForms(s, false, x, {}, forward(s.w, s.h, x), rng);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(Vc1ForwardTransform, KnownValues) {
    struct Case {
        int w, h, input, dc;
    };
    // A constant block must give a DC and exact zeros elsewhere. The last case is not a scaled-up
    // copy of the third: 100 gives 354, so 32767 would need about 116000, which int16_t cannot
    // hold. It pins the result for overflowing input.
    const Case kCases[] = {{4, 4, 0, 0},   {8, 8, 0, 0},   {4, 4, 100, 354}, {8, 8, 100, 711},
                           {8, 4, 100, 502}, {4, 8, 100, 502}, {4, 4, 32767, 3855}};
    for (const Case& c : kCases) {
        Block x{};
        // Only the first w * h entries belong to the shape. The rest of the Block stays zero and
        // is not compared.
        std::fill(x.begin(), x.begin() + c.w * c.h, static_cast<int16_t>(c.input));
        Block expected{};
        expected[0] = static_cast<int16_t>(c.dc);
        Rng rng(9);
        checkBothForms(shapeOf(c.w, c.h), false, x, {}, expected, rng);
    }
    // 354 at (0, 0) of a 4x4 block of 100s transforms back to 100 everywhere.
    Block d{};
    // Row stage: (17 * 354 + 4) >> 3 = 752. Column stage: (17 * 752 + 64) >> 7 = 100.
    d[0] = 354;
    Block hundreds{};
    std::fill(hundreds.begin(), hundreds.begin() + 16, int16_t{100});
    Rng rng(10);
    checkBothForms(shapeOf(4, 4), true, d, {4, 4}, hundreds, rng);
}

// Residuals within +-255 of every shape come back within +-2.
TEST(Vc1ForwardTransform, InverseRecoversResiduals) {
    for (const Shape& s : kShapes) {
        int worst = 0;
        for (uint64_t seed = 1; seed <= 3000; ++seed) {
            Rng rng(seed);
            Block x{};
            // Every fourth seed uses the full amplitude, so large residuals do not depend on luck.
            // Every seventh seed overrides this with samples of exactly 255 or -255, the harshest
            // jumps in the range.
            const int amp = seed % 4 == 0 ? 255 : static_cast<int>(rng.range(0, 255));
            for (int i = 0; i < s.w * s.h; ++i)
                x[i] = seed % 7 == 0 ? static_cast<int16_t>(rng.coin() ? 255 : -255)
                                     : static_cast<int16_t>(rng.range(-amp, amp));
            Block d{}, r{};
            ASSERT_EQ(s.fwdOp(x.data(), 2 * s.w, d.data(), 2 * s.w), QEV_OK);
            // The full region is passed because any coefficient may be non-zero after the forward
            // transform. A smaller one could drop coefficients and spoil the round trip.
            ASSERT_EQ(s.invOp(d.data(), 2 * s.w, r.data(), 2 * s.w, {s.w, s.h}), QEV_OK);
            for (int i = 0; i < s.w * s.h; ++i) worst = std::max(worst, std::abs(r[i] - x[i]));
            // worst carries over between seeds of a shape, but since it is checked after each one,
            // the seed printed is the first to exceed the bound.
            ASSERT_LE(worst, 2) << shapeName(s) << ", " << qevtest::seedTrace(seed);
        }
    }
}

// ---- Null pointers ----

TEST(Vc1Transforms, NullPointersAreRefusedBeforeAnyWrite) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(shapeName(s));
        Rng rng(11);
        Block d{};
        // Both blocks hold 5s instead of zeros, so a call that cleared its destination before
        // refusing would be noticed.
        d.fill(5);
        GuardedBlock16 src(s.w, s.h, 2 * s.w), dst(s.w, s.h, 2 * s.w);
        src.load(rng, d);
        dst.load(rng, d);
        const int32_t step = 2 * s.w;
        EXPECT_EQ(s.invIp(nullptr, step, {s.w, s.h}), QEV_ERR_NULL_PTR);
        EXPECT_EQ(s.invOp(nullptr, step, dst.data(), step, {s.w, s.h}), QEV_ERR_NULL_PTR);
        EXPECT_EQ(s.invOp(src.data(), step, nullptr, step, {s.w, s.h}), QEV_ERR_NULL_PTR);
        EXPECT_EQ(s.invOp(nullptr, step, nullptr, step, {s.w, s.h}), QEV_ERR_NULL_PTR);
        EXPECT_EQ(s.fwdIp(nullptr, step), QEV_ERR_NULL_PTR);
        EXPECT_EQ(s.fwdOp(nullptr, step, dst.data(), step), QEV_ERR_NULL_PTR);
        EXPECT_EQ(s.fwdOp(src.data(), step, nullptr, step), QEV_ERR_NULL_PTR);
        // Checked once after all the calls, including those that had one valid pointer. The
        // destination is checked with true here too, because a refused call must leave its values
        // alone.
        EXPECT_TRUE(src.untouched(true));
        EXPECT_TRUE(dst.untouched(true));
    }
}

}  // namespace
