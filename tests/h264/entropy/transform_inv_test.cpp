// Flat 4x4 and DC dequantization and the bare inverse 4x4 transforms, checked
// against scalar models of their arithmetic widths and against the standard's
// exact clauses where no value overflows.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/h264_transform_model.h"
#include "support/random.h"

namespace {

using namespace qevtest::h264;
using qevtest::GuardedArray;
using qevtest::GuardedPlane;
using qevtest::Rng;

// Looks up the class factor for raster position p (row p / 4, column p % 4) and doubles it for
// every 6 steps of QP. Position 0 gives 10 at QP 0 and 14 << 8 = 3584 at QP 51.
int flatFactor(int qp, int p) { return kV4x4[qp % 6][class4x4(p / 4, p % 4)] << (qp / 6); }

// A coefficient for stress inputs: extremes, small values and full-range noise.
int16_t stressValue(Rng& rng) {
    // 16384 and -16385 sit just past half the 16-bit range, so adding either to itself overflows
    // (32768 and -32770). That exercises the first butterfly sum, not just the last one.
    static constexpr int16_t kPicks[] = {-32768, 32767, -32767, 0, 1, -1, 16384, -16385};
    // Draws 2 and 3 both reach the default, so half of the values are full-range noise.
    switch (rng.range(0, 3)) {
        case 0: return kPicks[rng.range(0, 7)];
        case 1: return static_cast<int16_t>(rng.range(-64, 64));
        default: return static_cast<int16_t>(rng.range(-32768, 32767));
    }
}

std::array<int16_t, 16> stressBlock(Rng& rng) {
    std::array<int16_t, 16> b{};
    for (auto& v : b) v = stressValue(rng);
    return b;
}

// Levels in the range the QP allows, narrowed to the 16-bit type the functions take. These blocks
// are the ones also compared with the standard's exact arithmetic, unlike those from stressBlock.
std::array<int16_t, 16> realisticLevels(Rng& rng, int qp) {
    std::array<int16_t, 16> b{};
    const auto levels = randomLevels4x4(rng, qp, 255);
    for (int p = 0; p < 16; ++p) b[p] = sat16(levels[p]);
    return b;
}

// ---- Models of the exports' widths ----

std::array<int16_t, 16> modelDequantTransformResidual(const std::array<int16_t, 16>& c, const int16_t* pDC, int ac,
                                                      int qp) {
    // A supplied DC is used as it stands, already scaled. Otherwise c[0] is scaled like any other
    // coefficient and cut to its low 16 bits before it is used.
    const int16_t dc = pDC != nullptr ? *pDC : wrap16(int64_t{c[0]} * flatFactor(qp, 0));
    std::array<int16_t, 16> out{};
    // With ac zero the other 15 coefficients are ignored even if they are not zero. The rounding
    // sum is formed in int, so a DC of 32767 gives 32799 >> 6 = 512 instead of wrapping to a
    // negative value.
    if (ac == 0) {
        out.fill(wrap16((dc + 32) >> 6));
        return out;
    }
    std::array<int16_t, 16> d{};
    for (int p = 0; p < 16; ++p) d[p] = wrap16(int64_t{c[p]} * flatFactor(qp, p));
    // Must follow the loop, which has just stored the scaled c[0] here. Without this line a DC
    // passed through pDC would be lost.
    d[0] = dc;
    return modelInvWrap16(d);
}

// Every addition saturates; 32 goes into e and f of the column pass before the last butterfly.
std::array<int16_t, 16> modelInvSat16(const std::array<int16_t, 16>& d) {
    std::array<int16_t, 16> f{}, out{};
    // Row pass. The halvings are arithmetic shifts that round towards minus infinity, so x1 = -1
    // contributes -1, not 0. Each intermediate is clamped on its own, because clamping only the
    // final sums would give other results once an inner sum overflows.
    for (int i = 0; i < 4; ++i) {
        const int32_t x0 = d[4 * i], x1 = d[4 * i + 1], x2 = d[4 * i + 2], x3 = d[4 * i + 3];
        const int32_t e = sat16(x0 + x2), fv = sat16(x0 - x2), g = sat16((x1 >> 1) - x3), h = sat16(x1 + (x3 >> 1));
        f[4 * i] = sat16(e + h);
        f[4 * i + 1] = sat16(fv + g);
        f[4 * i + 2] = sat16(fv - g);
        f[4 * i + 3] = sat16(e - h);
    }
    for (int j = 0; j < 4; ++j) {
        const int32_t x0 = f[j], x1 = f[4 + j], x2 = f[8 + j], x3 = f[12 + j];
        // The place of the 32 matters when e is near the limit. With e = 32767 and h = -64, adding
        // 32 first clamps back to 32767 and gives 32703 >> 6 = 510, whereas rounding after the
        // butterfly would give 32735 >> 6 = 511.
        const int32_t e = sat16(sat16(x0 + x2) + 32), fv = sat16(sat16(x0 - x2) + 32);
        const int32_t g = sat16((x1 >> 1) - x3), h = sat16(x1 + (x3 >> 1));
        out[j] = static_cast<int16_t>(sat16(e + h) >> 6);
        out[4 + j] = static_cast<int16_t>(sat16(fv + g) >> 6);
        out[8 + j] = static_cast<int16_t>(sat16(fv - g) >> 6);
        out[12 + j] = static_cast<int16_t>(sat16(e - h) >> 6);
    }
    return out;
}

std::array<int16_t, 4> modelChromaDc(const std::array<int16_t, 4>& c, int qp) {
    // The 2x2 Hadamard sums wrap to 16 bits before scaling. The product with the largest factor,
    // 3584, still fits in 32 bits, so the only other loss is the final narrowing.
    const int32_t f[4] = {wrap16(c[0] + c[1] + c[2] + c[3]), wrap16(c[0] - c[1] + c[2] - c[3]),
                          wrap16(c[0] + c[1] - c[2] - c[3]), wrap16(c[0] - c[1] - c[2] + c[3])};
    std::array<int16_t, 4> out{};
    // The halving is a plain arithmetic shift with no rounding term, so an odd negative product
    // rounds down.
    for (int p = 0; p < 4; ++p) out[p] = wrap16((f[p] * flatFactor(qp, 0)) >> 1);
    return out;
}

std::array<int16_t, 16> modelLumaDc(const std::array<int16_t, 16>& c, int qp) {
    // Widened to 64 bits so that the Hadamard sums cannot overflow. Unlike the chroma model, this
    // one wraps only the final result.
    std::array<int64_t, 16> c64{};
    for (int p = 0; p < 16; ++p) c64[p] = c[p];
    const auto f = hadamard4x4(c64);
    // The net scaling is factor * 2^(qp / 6) / 4. Below QP 12 that leaves a right shift of 2 or 1,
    // and from QP 12 on the shift is 0 and the scale on the next line carries the remaining left
    // shift.
    const int shift = qp < 6 ? 2 : (qp < 12 ? 1 : 0);
    const int64_t scale = kV4x4[qp % 6][0] << (qp / 6 >= 2 ? qp / 6 - 2 : 0);
    std::array<int16_t, 16> out{};
    // shift also serves as the rounding term, since half of the divisor is 2 for a shift of 2, 1
    // for a shift of 1 and 0 for none. At QP 0 an f of 1 gives (10 + 2) >> 2 = 3.
    for (int p = 0; p < 16; ++p) out[p] = wrap16((f[p] * scale + shift) >> shift);
    return out;
}

std::array<int64_t, 16> widen(const std::array<int16_t, 16>& v) {
    std::array<int64_t, 16> w{};
    for (int p = 0; p < 16; ++p) w[p] = v[p];
    return w;
}

// ---- Argument checks ----

TEST(DequantTransformResidual, RefusesInOrderAndWritesNothing) {
    struct Case {
        bool nullBlock;
        int32_t step;
        int32_t qp;
        StatusCode expected;
    };
    // Each case with several bad arguments fixes which error wins: null pointer first, then QP,
    // then step. The step is in bytes and a row of four 16-bit values needs 8, so 7, 0 and -8 are
    // all refused.
    const Case cases[] = {
        {true, 7, -1, QEV_ERR_NULL_PTR}, {false, 7, -1, QEV_ERR_RANGE}, {false, 8, 52, QEV_ERR_RANGE},
        {false, 7, 0, QEV_ERR_STEP},     {false, -8, 51, QEV_ERR_STEP}, {false, 0, 20, QEV_ERR_STEP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " QP " << c.qp);
        // Twice the size of a 4x4 block, so a write past the block would also show in the
        // comparison.
        std::array<int16_t, 32> block{};
        block.fill(77);
        const auto before = block;
        const int16_t dc = 5;
        EXPECT_EQ(qeviDequantTransformResidual_H264_16s_C1I(c.nullBlock ? nullptr : block.data(), c.step, &dc, 1, c.qp),
                  c.expected);
        EXPECT_EQ(block, before);
    }
}

TEST(FlatDcTransforms, RefuseNullAndQp) {
    std::array<int16_t, 16> block{};
    block.fill(3);
    const auto before = block;
    EXPECT_EQ(qeviTransformDequantChromaDC_H264_16s_C1I(nullptr, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviTransformDequantLumaDC_H264_16s_C1I(nullptr, 0), QEV_ERR_NULL_PTR);
    // The values just outside 0..51 test the limits. The 32-bit extremes would expose a range
    // check that narrows or overflows.
    for (int qp : {-1, 52, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(qeviTransformDequantChromaDC_H264_16s_C1I(block.data(), qp), QEV_ERR_RANGE);
        EXPECT_EQ(qeviTransformDequantLumaDC_H264_16s_C1I(block.data(), qp), QEV_ERR_RANGE);
    }
    // One comparison covers all the refused calls above, because none of them may change the
    // block.
    EXPECT_EQ(block, before);
    int16_t s16[16] = {};
    int32_t s32[16] = {};
    EXPECT_EQ(qeviTransformResidual4x4Inv_H264_16s_C1(nullptr, s16), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviTransformResidual4x4Inv_H264_16s_C1(s16, nullptr), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviTransformResidual4x4Inv_H264_32s_C1(nullptr, s32), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviTransformResidual4x4Inv_H264_32s_C1(s32, nullptr), QEV_ERR_NULL_PTR);
}

// ---- The 4x4 residual path ----

TEST(DequantTransformResidual, PinnedDcCases) {
    // ac 0, no pDC, QP 0, c[0] = 10: DC 100, every output (100 + 32) >> 6 = 2; the rest is ignored.
    std::array<int16_t, 16> b{};
    // The large negative filler would change the outputs if an AC coefficient were used despite ac
    // being 0.
    b.fill(-31000);
    b[0] = 10;
    ASSERT_EQ(qeviDequantTransformResidual_H264_16s_C1I(b.data(), 8, nullptr, 0, 0), QEV_OK);
    for (int16_t v : b) EXPECT_EQ(v, 2);
    // With pDC, c[0] is neither read nor scaled: DC 6400 gives 100 everywhere.
    b.fill(0);
    // At QP 30 this value would be scaled by 10 << 5 = 320, so a result of 100 shows that pDC
    // replaced it: (6400 + 32) >> 6 = 100. ac is 1 here, so the full transform runs on a block
    // with zero AC.
    b[0] = 12345;
    const int16_t dc = 6400;
    ASSERT_EQ(qeviDequantTransformResidual_H264_16s_C1I(b.data(), 8, &dc, 1, 30), QEV_OK);
    for (int16_t v : b) EXPECT_EQ(v, 100);
    // ac 0 with a DC whose 32-bit product leaves 16 bits: the DC is a 16-bit coefficient (low 16 bits).
    b.fill(0);
    b[0] = 10;  // 10 * 3584 = 35840, low 16 bits -29696
    ASSERT_EQ(qeviDequantTransformResidual_H264_16s_C1I(b.data(), 8, nullptr, 0, 51), QEV_OK);
    // -29664 / 64 is -463.5, and the arithmetic shift rounds it down to -464.
    for (int16_t v : b) EXPECT_EQ(v, (-29696 + 32) >> 6);
}

TEST(DequantTransformResidual, MatchesModelAndStandardOnEveryQp) {
    Rng rng(0x4105);
    const int extras[] = {0, 3, 12};
    int compared = 0;
    for (int qp = 0; qp <= 51; ++qp) {
        for (int iter = 0; iter < 48; ++iter) {
            SCOPED_TRACE(testing::Message() << "QP " << qp << " iteration " << iter);
            const bool realistic = iter % 2 == 0;
            const auto c = realistic ? realisticLevels(rng, qp) : stressBlock(rng);
            // Every fifth iteration takes the DC-only path. Otherwise ac is an arbitrary positive
            // number, because only zero against non-zero may matter.
            const int ac = (iter % 5 == 4) ? 0 : static_cast<int>(rng.range(1, 1000));
            const bool withDc = iter % 3 == 1;
            const int16_t dc = realistic ? static_cast<int16_t>(rng.range(-4096, 4096)) : stressValue(rng);
            GuardedPlane<int16_t> plane(4, 4, 0, extras[iter % 3]);
            // The noise has to go in before the block and the snapshot. It makes a stray write
            // outside the 4x4 area visible when compared with the snapshot after the call.
            plane.fillRandom(rng, -32768, 32767);
            for (int p = 0; p < 16; ++p) plane.at(p % 4, p / 4) = c[p];
            const auto snap = plane.snapshot();
            // An odd byte step acts as the even one below it.
            const int32_t step = plane.stepBytes() + (iter % 4 == 3 ? 1 : 0);
            ASSERT_EQ(qeviDequantTransformResidual_H264_16s_C1I(plane.origin(), step, withDc ? &dc : nullptr, ac, qp),
                      QEV_OK);
            ASSERT_TRUE(plane.unchangedOutside(snap, 0, 0, 4, 4));
            const auto expected = modelDequantTransformResidual(c, withDc ? &dc : nullptr, ac, qp);
            for (int p = 0; p < 16; ++p) ASSERT_EQ(plane.at(p % 4, p / 4), expected[p]) << "position " << p;

            // Blocks with ac 0 are left out because their AC levels are ignored, while the
            // standard's transform would use them.
            if (realistic && ac != 0) {
                const auto d = scale4x4Block(widen(c), qp, flatLevelScale4x4(qp % 6), withDc, dc);
                bool fits = true;
                const auto r = inverseTransform4x4(d, &fits);
                // The exact transform and the 16-bit one need agree only while nothing leaves the
                // 16-bit range. Beyond that, the wrapping model above is the sole reference.
                if (fits) {
                    ++compared;
                    for (int p = 0; p < 16; ++p) ASSERT_EQ(plane.at(p % 4, p / 4), r[p]) << "standard, position " << p;
                }
            }
        }
    }
    // Guards against the standard comparison being skipped almost everywhere. Each QP has 24
    // realistic iterations, 5 of them with ac 0, so at most 19 can count and an average of more
    // than 10 must.
    EXPECT_GT(compared, 52 * 10);
}

// ---- DC transforms ----

TEST(FlatDcTransforms, PinnedValues) {
    // A lone first coefficient spreads to all four outputs: 1 * 10 >> 1 = 5 at QP 0. A lone second
    // one, tested below, changes sign from column to column.
    std::array<int16_t, 4> c = {1, 0, 0, 0};
    ASSERT_EQ(qeviTransformDequantChromaDC_H264_16s_C1I(c.data(), 0), QEV_OK);
    EXPECT_EQ(c, (std::array<int16_t, 4>{5, 5, 5, 5}));
    c = {-1, 0, 0, 0};
    ASSERT_EQ(qeviTransformDequantChromaDC_H264_16s_C1I(c.data(), 0), QEV_OK);
    EXPECT_EQ(c, (std::array<int16_t, 4>{-5, -5, -5, -5}));
    c = {0, 1, 0, 0};
    ASSERT_EQ(qeviTransformDequantChromaDC_H264_16s_C1I(c.data(), 0), QEV_OK);
    EXPECT_EQ(c, (std::array<int16_t, 4>{5, -5, 5, -5}));

    // Covers each shift range of the luma DC scaling: (10 + 2) >> 2 = 3 at QP 0, (10 + 1) >> 1 = 5
    // at QP 6, (11 + 1) >> 1 = 6 at QP 7, 10 unshifted at QP 12 and 14 << 6 = 896 at QP 51.
    for (auto [qp, expected] : {std::pair{0, 3}, std::pair{12, 10}, std::pair{6, 5}, std::pair{7, 6}, std::pair{51, 896}}) {
        std::array<int16_t, 16> l{};
        l[0] = 1;
        ASSERT_EQ(qeviTransformDequantLumaDC_H264_16s_C1I(l.data(), qp), QEV_OK);
        for (int16_t v : l) EXPECT_EQ(v, expected) << "QP " << qp;
    }
}

TEST(FlatDcTransforms, MatchModelAndStandardOnEveryQp) {
    Rng rng(0x4106);
    for (int qp = 0; qp <= 51; ++qp) {
        for (int iter = 0; iter < 40; ++iter) {
            SCOPED_TRACE(testing::Message() << "QP " << qp << " iteration " << iter);
            const bool realistic = iter % 2 == 0;
            GuardedArray<int16_t> chroma(4), luma(16);
            std::array<int16_t, 4> c4{};
            std::array<int16_t, 16> c16{};
            // Realistic sums stay within 1600 for chroma and 3200 for luma, so the Hadamard stage
            // never wraps for them. The scaled result can still leave 16 bits at high QP, which is
            // why the standard comparison below tests in16 for each output.
            for (auto& v : c4) v = realistic ? static_cast<int16_t>(rng.range(-400, 400)) : stressValue(rng);
            for (auto& v : c16) v = realistic ? static_cast<int16_t>(rng.range(-200, 200)) : stressValue(rng);
            std::memcpy(chroma.data(), c4.data(), sizeof c4);
            std::memcpy(luma.data(), c16.data(), sizeof c16);
            ASSERT_EQ(qeviTransformDequantChromaDC_H264_16s_C1I(chroma.data(), qp), QEV_OK);
            ASSERT_EQ(qeviTransformDequantLumaDC_H264_16s_C1I(luma.data(), qp), QEV_OK);
            const auto ec = modelChromaDc(c4, qp);
            const auto el = modelLumaDc(c16, qp);
            for (int p = 0; p < 4; ++p) ASSERT_EQ(chroma[p], ec[p]) << "chroma " << p;
            for (int p = 0; p < 16; ++p) ASSERT_EQ(luma[p], el[p]) << "luma " << p;

            // The flat tables reproduce clauses 8.5.10 and 8.5.11 (LevelScale = 16 * normAdjust).
            const auto sc = chromaDc420({c4[0], c4[1], c4[2], c4[3]}, qp, 16 * kV4x4[qp % 6][0]);
            const auto sl = lumaDc(widen(c16), qp, 16 * kV4x4[qp % 6][0]);
            for (int p = 0; p < 4; ++p)
                if (in16(sc[p]) && realistic) ASSERT_EQ(chroma[p], sc[p]) << "standard chroma " << p;
            for (int p = 0; p < 16; ++p)
                if (in16(sl[p]) && realistic) ASSERT_EQ(luma[p], sl[p]) << "standard luma " << p;
        }
    }
}

// ---- Bare inverse transforms ----

TEST(InverseTransform4x4, PinnedSaturationAndWrap) {
    std::array<int16_t, 16> s{};
    s[0] = 32767;
    std::array<int16_t, 16> d16{};
    ASSERT_EQ(qeviTransformResidual4x4Inv_H264_16s_C1(s.data(), d16.data()), QEV_OK);
    // The 16-bit form clamps 32767 + 32 back to 32767, and 32767 >> 6 = 511. The 32-bit form below
    // has room for 32799 and gives 512.
    for (int16_t v : d16) EXPECT_EQ(v, 511);
    std::array<int32_t, 16> s32{}, d32{};
    s32[0] = 32767;
    ASSERT_EQ(qeviTransformResidual4x4Inv_H264_32s_C1(s32.data(), d32.data()), QEV_OK);
    for (int32_t v : d32) EXPECT_EQ(v, 512);
    // The 32-bit form wraps: INT32_MAX + 32 becomes negative before the shift.
    s32.fill(0);
    s32[0] = INT32_MAX;
    ASSERT_EQ(qeviTransformResidual4x4Inv_H264_32s_C1(s32.data(), d32.data()), QEV_OK);
    for (int32_t v : d32) EXPECT_EQ(v, static_cast<int32_t>(0x8000001Fu) >> 6);
}

TEST(InverseTransform4x4, MatchesModelsInPlaceAndAtAnyAlignment) {
    Rng rng(0x4107);
    for (int iter = 0; iter < 3000; ++iter) {
        SCOPED_TRACE(testing::Message() << "iteration " << iter);
        const bool realistic = iter % 2 == 0;
        const int qp = static_cast<int>(rng.range(0, 51));
        std::array<int16_t, 16> s16{};
        std::array<int32_t, 16> s32{};
        if (realistic) {
            const auto d = scale4x4Block(widen(realisticLevels(rng, qp)), qp, flatLevelScale4x4(qp % 6));
            for (int p = 0; p < 16; ++p) {
                // Scaled coefficients may exceed 16 bits at high QP. The 16-bit input is then
                // clamped while the 32-bit one keeps the value, so the two forms no longer
                // transform the same block.
                s16[p] = sat16(d[p]);
                s32[p] = static_cast<int32_t>(d[p]);
            }
        } else {
            s16 = stressBlock(rng);
            for (auto& v : s32) {
                const int kind = static_cast<int>(rng.range(0, 3));
                v = kind == 0 ? (rng.coin() ? INT32_MAX : INT32_MIN)
                              : static_cast<int32_t>(kind == 1 ? rng.range(-100000, 100000) : static_cast<int32_t>(rng.next()));
            }
        }
        // Outputs flush against a guard page; the 32-bit source and destination
        // are offset from 16-byte alignment every other time.
        const size_t offset = iter % 2 == 1 ? 1 : 0;
        GuardedArray<int16_t> out16(16);
        // The extra element moves the block 4 bytes from the start while its end stays at the end
        // of the array.
        GuardedArray<int32_t> in32(16 + offset), out32(16 + offset);
        std::memcpy(in32.data() + offset, s32.data(), sizeof s32);
        ASSERT_EQ(qeviTransformResidual4x4Inv_H264_16s_C1(s16.data(), out16.data()), QEV_OK);
        ASSERT_EQ(qeviTransformResidual4x4Inv_H264_32s_C1(in32.data() + offset, out32.data() + offset), QEV_OK);
        const auto e16 = modelInvSat16(s16);
        const auto e32 = modelInv32(s32);
        for (int p = 0; p < 16; ++p) {
            ASSERT_EQ(out16[p], e16[p]) << "16s position " << p;
            ASSERT_EQ(out32[p + offset], e32[p]) << "32s position " << p;
        }
        if (realistic) {
            std::array<int64_t, 16> d{};
            for (int p = 0; p < 16; ++p) d[p] = s32[p];
            bool fits = true;
            const auto r = inverseTransform4x4(d, &fits);
            // The 32-bit output must equal the exact result for every realistic block. The 16-bit
            // output is held to it only when no value overflowed, since saturation changes the
            // result otherwise.
            for (int p = 0; p < 16; ++p) {
                ASSERT_EQ(out32[p + offset], r[p]) << "standard 32s position " << p;
                if (fits) ASSERT_EQ(out16[p], r[p]) << "standard 16s position " << p;
            }
        }
        // In place.
        auto a16 = s16;
        auto a32 = s32;
        ASSERT_EQ(qeviTransformResidual4x4Inv_H264_16s_C1(a16.data(), a16.data()), QEV_OK);
        ASSERT_EQ(qeviTransformResidual4x4Inv_H264_32s_C1(a32.data(), a32.data()), QEV_OK);
        ASSERT_EQ(a16, e16);
        ASSERT_EQ(a32, e32);
    }
}

// Forward core transform, then the scaling 64 * 400 / (s_i s_j) with s = (4, 5, 4, 5)
// that inverts it exactly, then the inverse transform: 400 times the block.
TEST(InverseTransform4x4, InvertsTheForwardCoreTransform) {
    // 25600 divides evenly by 16, 25 and 20, and the results are even enough for both halvings in
    // the inverse to be exact. A flat block of 255 has a forward DC of 4080, 4080 * 1600 =
    // 6528000, and (6528000 + 32) >> 6 = 102000 = 400 * 255.
    static constexpr int32_t kScale[3] = {1600, 1024, 1280};  // class 0, 1, 2
    Rng rng(0x4108);
    for (int iter = 0; iter < 300; ++iter) {
        alignas(4) uint8_t pred[16];
        for (auto& v : pred) v = static_cast<uint8_t>(rng.range(0, 255));
        // The first two blocks are all 0 and all 255, the ends of the sample range. The random
        // draws above still take place, so later blocks do not depend on this override.
        if (iter < 2) std::memset(pred, iter == 0 ? 0 : 255, sizeof pred);
        int16_t y[16];
        ASSERT_EQ(qeviTransformPrediction_H264_8u16s_C1(pred, 4, y), QEV_OK);
        int32_t z[16], r[16];
        for (int p = 0; p < 16; ++p) z[p] = y[p] * kScale[class4x4(p / 4, p % 4)];
        ASSERT_EQ(qeviTransformResidual4x4Inv_H264_32s_C1(z, r), QEV_OK);
        for (int p = 0; p < 16; ++p) ASSERT_EQ(r[p], 400 * pred[p]) << "iteration " << iter << " position " << p;
    }
}

}  // namespace
