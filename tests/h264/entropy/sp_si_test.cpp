// SP/SI reconstruction: the forward prediction transform, the 4x4 block
// requantization and the chroma DC requantization, against scalar models of
// the exports' widths and the exact transform-domain formulas of clause 8.6.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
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

// Checks the library's SP/SI functions against two kinds of scalar model. The model functions copy
// the 16-bit and 32-bit wrapping and must match on any input, while the standard functions compute
// in 64 bits and are compared only when their fits16 flag stays true. Prediction samples are
// transformed first, and the coefficients then enter block or chroma DC requantization, which
// overwrites its levels in place. The last test chains the three calls, passing the chroma DC
// results to the blocks through pDC. The weights here are indexed by the same position class as
// kV4x4 and kQuant4x4.
constexpr int kWeightA[3] = {16, 25, 20};

// The dequantization factor doubles with every 6 steps of QP: QP 28 has remainder 4 and quotient
// 4, so class 0 gives 16 << 4 = 256. A negative qp would index before the table, so callers pass
// the effective quantizer, not an ignored QP.
int64_t factor(int qp, int cls) { return int64_t{kV4x4[qp % 6][cls]} << (qp / 6); }

// Requantization with QS: (|s| * LevelScale2 + 2^(shift - 1)) >> shift, signed.
int64_t requantLevel(int64_t s, int qs, int cls, int shift) {
    // Rounding works on the magnitude and the sign is put back afterwards, so s and -s give
    // opposite levels. Shifting a negative s directly would round toward minus infinity instead.
    const int64_t level = (std::llabs(s) * kQuant4x4[qs % 6][cls] + (int64_t{1} << (shift - 1))) >> shift;
    return s > 0 ? level : -level;
}

// ---- Models of the exports' widths ----

std::array<int16_t, 16> modelSispBlock(const std::array<int16_t, 16>& c, const std::array<int16_t, 16>& pred,
                                       const int16_t* pDC, int ac, int qp, int qs, int switching) {
    // Switching replaces QP by QS for the residual as well. The raw qp must not be used after
    // this, because tests pass values such as -100 or 77 when switching is on.
    const int qpx = switching != 0 ? qs : qp;
    std::array<int16_t, 16> coef{};
    for (int i = 0; i < 16; ++i) {
        const int k = class4x4(i / 4, i % 4);
        if (i == 0 && pDC != nullptr) {
            // A DC given by the caller is already dequantized, so it skips prediction, residual
            // and requantization.
            coef[0] = *pDC;
            continue;
        }
        // The residual product is a 32-bit product: it wraps there.
        const int64_t r = (i == 0 || ac != 0) ? (wrap32(int64_t{c[i]} * kWeightA[k] * factor(qpx, k)) >> 6) : 0;
        // With QP and QS 28, a DC level of 3 adds 3 * 16 * 256 >> 6 = 192 to a prediction of 1600.
        // Requantizing 1792 with shift 19 gives level 28, which dequantizes to 28 * 256 = 7168 and
        // ends as sample value 112.
        const int64_t level = requantLevel(pred[i] + r, qs, k, 15 + qs / 6);
        // The dequantized coefficient is kept in 16 bits, so large stress values wrap here before
        // the inverse transform.
        coef[i] = wrap16(level * factor(qs, k));
    }
    auto out = modelInvWrap16(coef);
    for (auto& v : out) v = static_cast<int16_t>(clip3(0, 255, v));
    return out;
}

// Clause 8.6.1 (and 8.6.2 for a given chroma DC) in exact arithmetic.
std::array<int64_t, 16> standardSispBlock(const std::array<int16_t, 16>& c, const std::array<int16_t, 16>& pred,
                                          const int16_t* pDC, int qpx, int qs, bool* fits16) {
    std::array<int64_t, 16> level{};
    for (int i = 0; i < 16; ++i) {
        const int k = class4x4(i / 4, i % 4);
        // The product stays in 64 bits and never wraps, unlike the one in modelSispBlock. There is
        // no ac argument, so the caller must zero the AC levels itself to model ac 0.
        const int64_t cs = pred[i] + (((int64_t{c[i]} * kV4x4[qpx % 6][k] * kWeightA[k]) << (qpx / 6)) >> 6);
        level[i] = requantLevel(cs, qs, k, 15 + qs / 6);
    }
    const auto d = scale4x4Block(level, qs, flatLevelScale4x4(qs % 6), pDC != nullptr, pDC != nullptr ? *pDC : 0);
    // The caller must set the flag to true beforehand and ignore the samples if it comes back
    // false.
    auto r = inverseTransform4x4(d, fits16);
    for (auto& v : r) v = clip3(0, 255, v);
    return r;
}

// The four predicted DCs go through a 2x2 transform, take the scaled residual, are requantized and
// dequantized with QS, and go through the 2x2 transform again. Four DCs of 1600 at QS 28 sum to
// 6400, which gives level 50 and then 12800; halving in the last step returns 6400 at each
// position.
std::array<int16_t, 4> modelSispChromaDc(const std::array<int16_t, 4>& c, const std::array<int16_t, 4>& p, int qp,
                                         int qs, int switching) {
    const int qpx = switching != 0 ? qs : qp;
    const int64_t t[4] = {wrap16(p[0] + p[1] + p[2] + p[3]), wrap16(p[0] - p[1] + p[2] - p[3]),
                          wrap16(p[0] + p[1] - p[2] - p[3]), wrap16(p[0] - p[1] - p[2] + p[3])};
    int64_t d[4];
    for (int i = 0; i < 4; ++i) {
        // The shift is 5 here and 6 in the block model, and the requantization shift is 16 instead
        // of 15: the 2x2 transform has already doubled the scale of the prediction.
        const int64_t s = t[i] + ((c[i] * 16 * factor(qpx, 0)) >> 5);
        d[i] = wrap16(requantLevel(s, qs, 0, 16 + qs / 6) * factor(qs, 0));
    }
    // The sums are formed and halved in 64 bits, and only the result wraps to 16.
    return {wrap16((d[0] + d[1] + d[2] + d[3]) >> 1), wrap16((d[0] - d[1] + d[2] - d[3]) >> 1),
            wrap16((d[0] + d[1] - d[2] - d[3]) >> 1), wrap16((d[0] - d[1] - d[2] + d[3]) >> 1)};
}

// fits16 tells whether the dequantized levels and the results lie in the signed 16-bit range.
std::array<int64_t, 4> standardSispChromaDc(const std::array<int16_t, 4>& c, const std::array<int16_t, 4>& p, int qpx,
                                            int qs, bool* fits16) {
    // These sums of four 16-bit values fit in int, so they are exact where modelSispChromaDc wraps
    // them.
    const int64_t t[4] = {p[0] + p[1] + p[2] + p[3], p[0] - p[1] + p[2] - p[3], p[0] + p[1] - p[2] - p[3],
                          p[0] - p[1] - p[2] + p[3]};
    std::array<int64_t, 4> level{};
    for (int i = 0; i < 4; ++i) {
        const int64_t cs = t[i] + (((int64_t{c[i]} * kV4x4[qpx % 6][0] * 16) << (qpx / 6)) >> 5);
        level[i] = requantLevel(cs, qs, 0, 16 + qs / 6);
        *fits16 = *fits16 && in16(level[i] * factor(qs, 0));
    }
    const auto dc = chromaDc420(level, qs, 16 * kV4x4[qs % 6][0]);
    // The flag is only ever lowered, so one value out of range marks the whole result as not
    // comparable.
    for (int64_t v : dc) *fits16 = *fits16 && in16(v);
    return dc;
}

// The narrowing loses nothing for 8-bit samples: the DC is the plain sum, at most 16 * 255 = 4080,
// and the other coefficients also stay well inside 16 bits.
std::array<int16_t, 16> transformedPrediction(const uint8_t* block4x4) {
    std::array<int64_t, 16> x{};
    for (int p = 0; p < 16; ++p) x[p] = block4x4[p];
    const auto y = forwardCore4x4(x);
    std::array<int16_t, 16> out{};
    for (int p = 0; p < 16; ++p) out[p] = static_cast<int16_t>(y[p]);
    return out;
}

// Mixes fixed picks, among them both 16-bit limits, with values from the full range, so that the
// wrapping steps of the models are reached often.
int16_t stressValue(Rng& rng) {
    static constexpr int16_t kPicks[] = {-32768, 32767, -1600, 1600, 0, 1, -1, 9180};
    return rng.coin() ? kPicks[rng.range(0, 7)] : static_cast<int16_t>(rng.range(-32768, 32767));
}

// ---- Forward prediction transform ----

TEST(TransformPrediction, MatchesTheCoreTransformForAnyStepSign) {
    Rng rng(0x4201);
    for (int iter = 0; iter < 400; ++iter) {
        SCOPED_TRACE(testing::Message() << "iteration " << iter);
        GuardedPlane<uint8_t> plane(4, 4, 0, static_cast<int>(rng.range(0, 13)));
        if (iter % 7 == 0) {
            // Every seventh plane is flat, at 255 or 0, the two ends of the sample range.
            plane.fill(iter % 2 == 0 ? 255 : 0);
        } else {
            plane.fillRandom(rng, 0, 255);
        }
        // Every other call walks the rows upwards from the last one.
        const bool upward = iter % 2 == 1;
        const uint8_t* src = upward ? &plane.at(0, 3) : plane.origin();
        const int32_t step = upward ? -plane.stepBytes() : plane.stepBytes();
        // The block is gathered through the same pointer and step as the call receives, so the
        // expected values follow the upward row order too.
        uint8_t block[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) block[4 * r + c] = src[static_cast<ptrdiff_t>(step) * r + c];
        GuardedArray<int16_t> out(16);
        ASSERT_EQ(qeviTransformPrediction_H264_8u16s_C1(src, step, out.data()), QEV_OK);
        const auto expected = transformedPrediction(block);
        for (int p = 0; p < 16; ++p) ASSERT_EQ(out[p], expected[p]) << "position " << p;
    }
    uint8_t flat[16];
    std::memset(flat, 100, sizeof flat);
    int16_t y[16];
    ASSERT_EQ(qeviTransformPrediction_H264_8u16s_C1(flat, 4, y), QEV_OK);
    // A flat block has only a DC, 16 * 100 = 1600; the other coefficients cancel to zero.
    EXPECT_EQ(y[0], 1600);
    for (int p = 1; p < 16; ++p) EXPECT_EQ(y[p], 0);
    EXPECT_EQ(qeviTransformPrediction_H264_8u16s_C1(nullptr, 4, y), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviTransformPrediction_H264_8u16s_C1(flat, 4, nullptr), QEV_ERR_NULL_PTR);
}

// ---- 4x4 block reconstruction ----

TEST(SispBlock, RefusesNullsAndQuantizersOutOfRangeWritingNothing) {
    struct Case {
        bool nullBlock, nullPred;
        int32_t qp, qs, switching;
        StatusCode expected;
    };
    // The third row has a null block along with a bad QP and QS, and the null pointer decides the
    // status. QS must lie in 0 to 51 with switching on or off, while the rows with a bad QP have
    // switching off, the only mode in which QP counts.
    const Case cases[] = {
        {true, false, 28, 28, 0, QEV_ERR_NULL_PTR}, {false, true, 28, 28, 0, QEV_ERR_NULL_PTR},
        {true, false, -1, 99, 0, QEV_ERR_NULL_PTR}, {false, false, 28, -1, 0, QEV_ERR_RANGE},
        {false, false, 28, 52, 0, QEV_ERR_RANGE},   {false, false, 28, 52, 1, QEV_ERR_RANGE},
        {false, false, -1, 28, 0, QEV_ERR_RANGE},   {false, false, 52, 28, 0, QEV_ERR_RANGE},
        {false, false, INT32_MIN, 28, 0, QEV_ERR_RANGE},
    };
    // Only the first element is 1600; the rest are zero, which is the transformed prediction of a
    // flat block of 100.
    const std::array<int16_t, 16> pred{1600};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "QP " << c.qp << " QS " << c.qs << " switching " << c.switching);
        std::array<int16_t, 16> block{};
        block.fill(9);
        const auto before = block;
        EXPECT_EQ(qeviDequantTransformResidual_SISP_H264_16s_C1I(c.nullBlock ? nullptr : block.data(),
                                                                 c.nullPred ? nullptr : pred.data(), nullptr, 1, c.qp,
                                                                 c.qs, c.switching),
                  c.expected);
        EXPECT_EQ(block, before);
        // The chroma DC call runs through the same table, since both functions must refuse the
        // same arguments with the same status.
        std::array<int16_t, 4> dc{3, 3, 3, 3};
        const std::array<int16_t, 4> predDc{6400, 0, 0, 0};
        EXPECT_EQ(qeviTransformDequantChromaDC_SISP_H264_16s_C1I(c.nullBlock ? nullptr : dc.data(),
                                                                 c.nullPred ? nullptr : predDc.data(), c.qp, c.qs,
                                                                 c.switching),
                  c.expected);
        EXPECT_EQ(dc, (std::array<int16_t, 4>{3, 3, 3, 3}));
    }
}

TEST(SispBlock, PinnedFlatPredictions) {
    const std::array<int16_t, 16> pred100{1600};
    struct Case {
        int16_t level0;
        int ac;
        int qp, qs, switching;
        int16_t predDc;
        int expected;
    };
    // The first row traces as 1600 to level 25, then 25 * 256 = 6400, then (6400 + 32) >> 6 = 100.
    // With -1600 the same path ends at -100 and clips to 0. At QS 0, 4080 gives level 1632, then
    // 16320, and 255 after the final shift.
    const Case cases[] = {
        {0, 1, 28, 28, 0, 1600, 100},  // the prediction comes back
        {0, 1, 60, 28, 1, 1600, 100},  // switching: QP is not used, even out of range
        {3, 0, 28, 28, 0, 1600, 112},  // a DC level of 3 with ac 0
        {0, 1, 28, 28, 0, -1600, 0},   // negative results clip to 0
        {0, 1, 0, 0, 0, 4080, 255},    // flat 255 at the finest QS
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "QP " << c.qp << " QS " << c.qs << " level " << c.level0);
        std::array<int16_t, 16> pred = pred100;
        pred[0] = c.predDc;
        std::array<int16_t, 16> block{};
        block[0] = c.level0;
        // With ac 0 the AC levels get large nonzero values, so the output would stop being flat if
        // the call used them.
        if (c.ac == 0)
            for (int p = 1; p < 16; ++p) block[p] = static_cast<int16_t>(1000 * p);  // not read
        ASSERT_EQ(qeviDequantTransformResidual_SISP_H264_16s_C1I(block.data(), pred.data(), nullptr, c.ac, c.qp, c.qs,
                                                                 c.switching),
                  QEV_OK);
        for (int16_t v : block) EXPECT_EQ(v, c.expected);
    }
    // With pDC, position 0 takes *pDC without requantization: a DC of 6464 gives 101, which QS 28 cannot give.
    std::array<int16_t, 16> block{};
    // At QS 28 the DC moves in steps of 256, so the neighbouring values 6400 and 6656 give samples
    // 100 and 104. A result of 101 is possible only if the DC is taken as it is.
    const int16_t dc = 6464;
    ASSERT_EQ(qeviDequantTransformResidual_SISP_H264_16s_C1I(block.data(), pred100.data(), &dc, 1, 28, 28, 0), QEV_OK);
    for (int16_t v : block) EXPECT_EQ(v, 101);
}

TEST(SispBlock, MatchesModelAndStandardOnEveryQs) {
    Rng rng(0x4202);
    int compared = 0;
    for (int qs = 0; qs <= 51; ++qs) {
        for (int iter = 0; iter < 40; ++iter) {
            SCOPED_TRACE(testing::Message() << "QS " << qs << " iteration " << iter);
            const bool realistic = iter % 2 == 0;
            const int switching = iter % 4 == 1 ? 1 : 0;
            // With switching on, QP is drawn from far outside its range to show that the call
            // neither checks nor uses it.
            const int qp = switching != 0 ? static_cast<int>(rng.range(-100, 100)) : static_cast<int>(rng.range(0, 51));
            const int qpx = switching != 0 ? qs : qp;
            const int ac = iter % 5 == 3 ? 0 : 1;
            const bool withDc = iter % 6 == 5;
            std::array<int16_t, 16> pred{}, c{};
            int16_t dc = 0;
            // Realistic inputs come from real sample blocks and bounded levels, so that the exact
            // arithmetic usually fits in 16 bits; the other half aims at wrapping.
            if (realistic) {
                uint8_t samples[16];
                for (auto& v : samples) v = static_cast<uint8_t>(rng.range(0, 255));
                pred = transformedPrediction(samples);
                const auto levels = randomLevels4x4(rng, qpx, 60);
                for (int p = 0; p < 16; ++p) c[p] = static_cast<int16_t>(levels[p]);
                dc = static_cast<int16_t>(rng.range(0, 16320));
            } else {
                for (auto& v : pred) v = stressValue(rng);
                for (auto& v : c) v = stressValue(rng);
                dc = stressValue(rng);
            }
            GuardedArray<int16_t> block(16);
            // The call overwrites its levels with samples, so it works on a copy and c stays
            // available for both models.
            std::memcpy(block.data(), c.data(), sizeof c);
            ASSERT_EQ(qeviDequantTransformResidual_SISP_H264_16s_C1I(block.data(), pred.data(), withDc ? &dc : nullptr,
                                                                     ac, qp, qs, switching),
                      QEV_OK);
            const auto expected = modelSispBlock(c, pred, withDc ? &dc : nullptr, ac, qp, qs, switching);
            for (int p = 0; p < 16; ++p) ASSERT_EQ(block[p], expected[p]) << "position " << p;
            if (realistic) {
                // ac 0 equals zero AC levels.
                auto levels = c;
                if (ac == 0) std::fill(levels.begin() + 1, levels.end(), int16_t{0});
                bool fits = true;
                const auto s = standardSispBlock(levels, pred, withDc ? &dc : nullptr, qpx, qs, &fits);
                // Outside 16 bits the exact result and the wrapping one may differ, so such blocks
                // are checked against the width model only.
                if (fits) {
                    ++compared;
                    for (int p = 0; p < 16; ++p) ASSERT_EQ(block[p], s[p]) << "standard, position " << p;
                }
            }
        }
    }
    // Stops the standard comparison from being skipped unnoticed: 20 realistic blocks for each of
    // 52 QS values make 1040, and more than 780 must have been compared.
    EXPECT_GT(compared, 52 * 15);
}

// ---- Chroma DC ----

TEST(SispChromaDc, MatchesModelAndStandardOnEveryQs) {
    Rng rng(0x4203);
    int compared = 0;
    for (int qs = 0; qs <= 51; ++qs) {
        for (int iter = 0; iter < 60; ++iter) {
            SCOPED_TRACE(testing::Message() << "QS " << qs << " iteration " << iter);
            const bool realistic = iter % 2 == 0;
            const int switching = iter % 3 == 2 ? 1 : 0;
            // QP 77 is out of range, and the call must still succeed because switching makes it
            // use QS.
            const int qp = switching != 0 ? 77 : static_cast<int>(rng.range(0, 51));
            std::array<int16_t, 4> c{}, p{};
            // Realistic residual levels dequantize to at most about a block's DC range.
            const int qpx = switching != 0 ? qs : qp;
            // The limit shrinks as the factor grows: QP 0 has factor 10 and is capped at 40, QP 28
            // gives 8160 / 256 = 31, and QP 51 gives 8160 / 3584 = 2.
            const int64_t bound = std::max<int64_t>(1, std::min<int64_t>(40, 8160 / factor(qpx, 0)));
            for (int i = 0; i < 4; ++i) {
                c[i] = realistic ? static_cast<int16_t>(rng.range(-bound, bound)) : stressValue(rng);
                // 4080 is the DC of a 4x4 block of samples 255, the largest that a real prediction
                // can have.
                p[i] = realistic ? static_cast<int16_t>(rng.range(0, 4080)) : stressValue(rng);
            }
            GuardedArray<int16_t> dc(4);
            std::memcpy(dc.data(), c.data(), sizeof c);
            ASSERT_EQ(qeviTransformDequantChromaDC_SISP_H264_16s_C1I(dc.data(), p.data(), qp, qs, switching), QEV_OK);
            const auto expected = modelSispChromaDc(c, p, qp, qs, switching);
            for (int i = 0; i < 4; ++i) ASSERT_EQ(dc[i], expected[i]) << "position " << i;
            if (realistic) {
                // Set afresh for each input, because standardSispChromaDc can clear the flag but
                // never sets it.
                bool fits = true;
                const auto s = standardSispChromaDc(c, p, qpx, qs, &fits);
                if (fits) {
                    ++compared;
                    for (int i = 0; i < 4; ++i) ASSERT_EQ(dc[i], s[i]) << "standard, position " << i;
                }
            }
        }
    }
    // There are 30 realistic inputs per QS, 1560 in total, and more than 1040 of them must reach
    // the standard comparison.
    EXPECT_GT(compared, 52 * 20);
}

// A flat chroma plane of 100: four transformed predictions, their DCs requantized,
// then each 4x4 block reconstructed with its DC passed as pDC.
TEST(SispChromaDc, FeedsTheBlockReconstruction) {
    uint8_t plane[8][8];
    std::memset(plane, 100, sizeof plane);
    std::array<int16_t, 16> preds[4];
    std::array<int16_t, 4> predDc{};
    for (int b = 0; b < 4; ++b) {
        // Block b starts at row 4 * (b / 2) and column 4 * (b % 2), so the DCs are collected in
        // raster order; the step is 8, the width of the whole plane.
        ASSERT_EQ(qeviTransformPrediction_H264_8u16s_C1(&plane[4 * (b / 2)][4 * (b % 2)], 8, preds[b].data()), QEV_OK);
        predDc[b] = preds[b][0];
    }
    std::array<int16_t, 4> dc{};
    // The residual DCs are zero, so the output is just the requantized prediction. The call
    // replaces them with dequantized values, the form in which pDC expects them.
    ASSERT_EQ(qeviTransformDequantChromaDC_SISP_H264_16s_C1I(dc.data(), predDc.data(), 28, 28, 0), QEV_OK);
    EXPECT_EQ(dc, (std::array<int16_t, 4>{6400, 6400, 6400, 6400}));
    for (int b = 0; b < 4; ++b) {
        std::array<int16_t, 16> block{};
        // Each DC must go to the block it was collected from. With zero levels and ac 0, 6400 is
        // the only nonzero coefficient and comes back as (6400 + 32) >> 6 = 100.
        ASSERT_EQ(qeviDequantTransformResidual_SISP_H264_16s_C1I(block.data(), preds[b].data(), &dc[b], 0, 28, 28, 0),
                  QEV_OK);
        for (int16_t v : block) EXPECT_EQ(v, 100) << "block " << b;
    }
}

}  // namespace
