// H.264 weighted prediction, 8-bit planar, interleaved chroma and 16-bit,
// against scalar models of clause 8.4.2.3 on random blocks, weights, offsets
// and logWD, for every served block size. Sources end flush against
// unreadable pages; destinations are checked for writes outside the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "qevvc.h"
#include "support/h264_weight_model.h"
#include "support/random.h"

namespace {

namespace model = qevtest::weight;
using qevtest::Rng;
using qevtest::weight::Rows;

// Widths and heights are both drawn from this list, so crossing it with itself gives 16 block
// sizes, including lopsided ones such as 2x16. The refusal tests below expect the fixed-size forms
// to reject sizes outside it, such as 3, 6 or 32.
constexpr int32_t kSides[] = {2, 4, 8, 16};
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

// Argument ranges: H.264's own, the full 16-bit weights with logWD 0..30, any
// 32-bit weight and offset (exact results, mostly clipped), and values around
// the limits of 8- and 16-bit lanes (|w1| + |w2| about 128, logWD about 7 and
// 14, offsets about 2^8 and 2^15).
enum class Regime { H264, Wide16, Any32, Limits };
// Tests walk this list or index it with range(0, 3), so a new regime needs an entry here, a wider
// index there, and a decision in each draw function, where an unlisted value falls into the last
// branch.
constexpr Regime kRegimes[] = {Regime::H264, Regime::Wide16, Regime::Any32, Regime::Limits};

// N is deduced from the array, so a list passed here can grow without a second edit. The upper
// bound is N - 1 because range includes both ends.
template <size_t N>
int32_t pick(const int32_t (&values)[N], Rng& rng) {
    return values[rng.range(0, N - 1)];
}

// Draws one prediction weight. Each call consumes random numbers, so changing a branch shifts
// every later draw of the same case and a recorded seed then stands for different data.
int32_t drawWeight(Regime r, Rng& rng) {
    switch (r) {
        case Regime::H264: return static_cast<int32_t>(rng.range(-128, 127));
        case Regime::Wide16:
            // One draw in four is an end of the 16-bit range, which a uniform draw over 65536
            // values would hardly ever hit.
            if (rng.range(0, 3) == 0) return rng.coin() ? -32768 : 32767;
            return static_cast<int32_t>(rng.range(-32768, 32767));
        // Pairs from this list put |w1| + |w2| just below, at and just above 128. With samples of
        // 255, weights 64 and 64 give 32640, which fits a signed 16-bit lane, while 64 and 65 give
        // 32895, which does not.
        case Regime::Limits: {
            const int32_t picks[] = {-129, -128, -127, -65, -64, -1, 0, 1, 63, 64, 65, 127, 128};
            return pick(picks, rng);
        }
        // Serves Any32. -32769 and 32768 are the first values outside 16 bits on either side. The
        // index bound 4 is written by hand here and must follow the length of the list.
        default: {
            const int32_t picks[] = {kMin32, kMax32, -32769, 32768, static_cast<int32_t>(rng.next())};
            return picks[rng.range(0, 4)];
        }
    }
}

// Draws one offset. The ranges are wider than those of the weights because an offset is added
// after the shift, so its size alone decides whether the result still fits a narrow lane before
// the clip.
int32_t drawOffset(Regime r, Rng& rng) {
    switch (r) {
        case Regime::H264: return static_cast<int32_t>(rng.range(-128, 127));
        case Regime::Wide16: return static_cast<int32_t>(rng.range(-(1 << 26), 1 << 26));
        // The values sit in clusters around -2^15, -2^8, 2^8, 2^15 and 2^25, with a neighbour next
        // to each limit, so that a form which switches its arithmetic by offset size is tried on
        // both sides of the switch.
        case Regime::Limits: {
            const int32_t picks[] = {-32769, -32768, -32767, -257, -256, -128, -1,      0,
                                     127,    255,    256,    32767, 32768, 1 << 25, (1 << 25) + 1};
            return pick(picks, rng);
        }
        default: {
            // Offsets spread over 32 bits push nearly every result to 0 or the maximum. The draw
            // from -300 to 300 keeps some results between the two, where an error of one is still
            // visible.
            const int32_t picks[] = {kMin32, kMax32, static_cast<int32_t>(rng.next()),
                                     static_cast<int32_t>(rng.range(-300, 300))};
            return picks[rng.range(0, 3)];
        }
    }
}

// Draws the shift exponent. 30 is the largest value the forms accept, as 31 is refused in the
// argument tests. The bi-directional formula shifts by logWD + 1, so 30 there means a shift of 31.
int32_t drawLogWD(Regime r, Rng& rng) {
    if (r == Regime::Limits) {
        const int32_t picks[] = {0, 1, 6, 7, 8, 13, 14, 15, 29, 30};
        return pick(picks, rng);
    }
    return static_cast<int32_t>(r == Regime::H264 ? rng.range(0, 7) : rng.range(0, 30));
}

// Sample sets: uniform noise, only 0 and the maximum, all maximum.
enum class Fill { Noise, Extremes, Max };
constexpr Fill kFills[] = {Fill::Noise, Fill::Extremes, Fill::Max};

// Returns int64_t so that one function serves 8-bit and 16-bit blocks; the caller sets the top
// value. Max takes nothing from the generator, so the draws that follow it differ from those of
// the other fills under the same seed.
int64_t drawSample(Fill f, Rng& rng, int64_t maxValue) {
    switch (f) {
        case Fill::Noise: return rng.range(0, maxValue);
        case Fill::Extremes: return rng.coin() ? maxValue : 0;
        default: return maxValue;
    }
}

// Fills through a generator callback, one draw per sample, so the contents depend on the
// generator's state at the time of the call. Blocks must therefore be filled in a fixed order for
// a seed to give the same case again.
template <typename T>
void fillSamples(Rows<T>& rows, Fill f, Rng& rng, int64_t maxValue) {
    rows.fill([&] { return drawSample(f, rng, maxValue); });
}

// Copies the w x h block of `from` into `to`.
template <typename T>
void copyBlock(Rows<T>& from, Rows<T>& to, int32_t w, int32_t h) {
    // Copies by coordinates instead of by memory, so the two blocks may have different steps. Only
    // the block itself is copied and the target's surroundings stay as they were.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) to.at(x, y) = from.at(x, y);
}

// Every sample of the w x h block of `out` equals expect(x, y), and nothing else changed.
template <typename T, typename F>
void expectBlock(Rows<T>& out, const std::vector<T>& before, int32_t w, int32_t h, F&& expect, const char* what) {
    // The trace names the form under test, since one case runs several forms in turn and a failing
    // coordinate alone would not tell them apart.
    SCOPED_TRACE(what);
    // The result is widened to int64_t to match what the models return. A failed ASSERT leaves
    // only this helper, not the test that called it, so the remaining forms of the case still run.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            ASSERT_EQ(static_cast<int64_t>(out.at(x, y)), expect(x, y)) << "at (" << x << ", " << y << ")";
    // `before` must be a snapshot of the same block taken right before the call under test. An
    // older one would report the writes of an earlier call as stray writes.
    EXPECT_TRUE(out.unchangedOutside(before, w, h));
}

// Most tests build a new generator from the seed for each case, so the size and seed printed here
// are enough to rebuild a failing case without running the ones before it.
std::string caseName(int32_t w, int32_t h, uint64_t seed) {
    return std::to_string(w) + "x" + std::to_string(h) + " " + qevtest::seedTrace(seed);
}

// ---------------------------------------------------------------------------
// 8-bit planar

TEST(WeightPlanar, BiDirFormsMatchModelAtEverySize) {
    // Gives 16 sizes x 4 regimes x 3 fills x 5 rounds = 960 cases with seeds 101 to 1060. The seed
    // goes up before it is used, so each case has its own.
    uint64_t seed = 100;
    for (int32_t w : kSides)
        for (int32_t h : kSides)
            for (Regime regime : kRegimes)
                for (Fill fill : kFills)
                    for (int iter = 0; iter < 5; ++iter) {
                        ++seed;
                        SCOPED_TRACE(caseName(w, h, seed));
                        Rng rng(seed);
                        // The three steps are drawn separately, from w to w + 9, so a form that
                        // used one block's step for another would read or write the wrong rows in
                        // most cases.
                        const int32_t sa = w + static_cast<int32_t>(rng.range(0, 9));
                        const int32_t sb = w + static_cast<int32_t>(rng.range(0, 9));
                        const int32_t sd = w + static_cast<int32_t>(rng.range(0, 9));
                        // The P2P1R forms take a single step for both sources, so bSameStep
                        // repeats the samples of b with the step of a. Both kinds of form then see
                        // equal input and can share one expectation.
                        Rows<uint8_t> a(w, h, sa), b(w, h, sb), bSameStep(w, h, sa), d(w, h, sd);
                        fillSamples(a, fill, rng, 255);
                        fillSamples(b, fill, rng, 255);
                        copyBlock(b, bSameStep, w, h);
                        // The destination starts as noise over the full byte range, so a sample
                        // that is skipped will most likely differ from the expected one.
                        d.fill([&] { return rng.range(0, 255); });
                        const int32_t logWD = drawLogWD(regime, rng);
                        const int32_t w1 = drawWeight(regime, rng), w2 = drawWeight(regime, rng);
                        const int32_t o1 = drawOffset(regime, rng), o2 = drawOffset(regime, rng);
                        const RoiSize roi{w, h};
                        // The expected values are worked out from the sources at checking time.
                        // That is sound here because the destination is a separate block and the
                        // calls leave the sources alone; the in-place tests have to use snapshots
                        // instead.
                        auto expl = [&](int32_t x, int32_t y) {
                            return model::clipTo(model::explicitBi(a.at(x, y), b.at(x, y), logWD, w1, o1, w2, o2), 255);
                        };
                        // The implicit model takes neither logWD nor offsets: the shift is fixed
                        // at 6 with rounding 32. Samples 1 and 2 with weights 32 and 32 give (32 +
                        // 64 + 32) >> 6 = 2.
                        auto impl = [&](int32_t x, int32_t y) {
                            return model::clipTo(model::implicitBi(a.at(x, y), b.at(x, y), w1, w2), 255);
                        };

                        // The destination is reused for all four forms, so the snapshot is renewed
                        // before each call and the surroundings are compared with their latest
                        // state.
                        auto before = d.snapshot();
                        ASSERT_EQ(qeviBiDirWeightBlock_H264_8u_P3P1R(a.origin(), b.origin(), d.origin(), sa, sb, sd,
                                                                     logWD, w1, o1, w2, o2, roi),
                                  QEV_OK);
                        expectBlock(d, before, w, h, expl, "explicit P3P1R");

                        before = d.snapshot();
                        ASSERT_EQ(qeviBiDirWeightBlock_H264_8u_P2P1R(a.origin(), bSameStep.origin(), d.origin(), sa, sd,
                                                                     logWD, w1, o1, w2, o2, roi),
                                  QEV_OK);
                        expectBlock(d, before, w, h, expl, "explicit P2P1R");

                        before = d.snapshot();
                        ASSERT_EQ(qeviBiDirWeightBlockImplicit_H264_8u_P2P1R(a.origin(), bSameStep.origin(), d.origin(),
                                                                             sa, sd, w1, w2, roi),
                                  QEV_OK);
                        expectBlock(d, before, w, h, impl, "implicit P2P1R");

                        before = d.snapshot();
                        ASSERT_EQ(qeviBiDirWeightBlockImplicit_H264_8u_P3P1R(a.origin(), b.origin(), d.origin(), sa, sb,
                                                                             sd, w1, w2, roi),
                                  QEV_OK);
                        expectBlock(d, before, w, h, impl, "implicit P3P1R");
                    }
}

// Covers the forms that write over their own input. Every expectation reads a snapshot taken
// before the call, because the live block already holds results by the time it is checked.
TEST(WeightPlanar, UniDirAndWeightedAverageMatchModelAtEverySize) {
    uint64_t seed = 5000;
    for (int32_t w : kSides)
        for (int32_t h : kSides)
            for (Regime regime : kRegimes)
                for (Fill fill : kFills)
                    for (int iter = 0; iter < 5; ++iter) {
                        ++seed;
                        SCOPED_TRACE(caseName(w, h, seed));
                        Rng rng(seed);
                        // One step serves all blocks of the case, since the weighted average takes
                        // a single step for its source and its source-destination. It also lets
                        // the same index formula address every snapshot.
                        const int32_t step = w + static_cast<int32_t>(rng.range(0, 9));
                        Rows<uint8_t> x(w, h, step), src1(w, h, step);
                        fillSamples(x, fill, rng, 255);
                        fillSamples(src1, fill, rng, 255);
                        // Second copy of the input for the C1IR form, because the C1R call
                        // destroys the first one.
                        Rows<uint8_t> x2(w, h, step);
                        copyBlock(x, x2, w, h);
                        const std::vector<uint8_t> in = x.snapshot();
                        auto inAt = [&](int32_t cx, int32_t cy) {
                            // In a snapshot the sample (0, 0) of a block lies 16 samples from the
                            // start, after the leading guard area, and rows follow at the block's
                            // step. With step 10, sample (3, 2) is at 16 + 20 + 3 = 39.
                            return in[16 + static_cast<size_t>(cy) * step + cx];
                        };
                        const int32_t logWD = drawLogWD(regime, rng);
                        const int32_t wt = drawWeight(regime, rng), off = drawOffset(regime, rng);
                        const RoiSize roi{w, h};
                        auto uniExpect = [&](int32_t cx, int32_t cy) {
                            return model::clipTo(model::uni(inAt(cx, cy), logWD, wt, off), 255);
                        };

                        ASSERT_EQ(qeviUniDirWeightBlock_H264_8u_C1R(x.origin(), step, logWD, wt, off, roi), QEV_OK);
                        expectBlock(x, in, w, h, uniExpect, "uni C1R");
                        auto in2 = x2.snapshot();
                        ASSERT_EQ(qeviUniDirWeightBlock_H264_8u_C1IR(x2.origin(), step, logWD, wt, off, roi), QEV_OK);
                        expectBlock(x2, in2, w, h, uniExpect, "uni C1IR");

                        // Weighted average over a fresh copy of the input block.
                        Rows<uint8_t> bd(w, h, step);
                        // Noise first, then the block on top, so the bytes around the block are
                        // random and a stray write is likely to show.
                        bd.fill([&] { return rng.range(0, 255); });
                        for (int32_t cy = 0; cy < h; ++cy)
                            for (int32_t cx = 0; cx < w; ++cx) bd.at(cx, cy) = inAt(cx, cy);
                        // Taken after the copy, so it holds both the input samples and the
                        // surroundings that the call has to leave alone.
                        const std::vector<uint8_t> bIn = bd.snapshot();
                        const int32_t shift = drawLogWD(regime, rng);
                        const int32_t w1 = drawWeight(regime, rng), w2 = drawWeight(regime, rng);
                        // Here w1 belongs to the separate source and w2 to the block being
                        // overwritten. The offset is added whole after the shift, not halved as in
                        // the bi-directional forms. Rounding is half the divisor, and none for
                        // shift 0, where 1 << (shift - 1) would be undefined. The sums are 64-bit
                        // because 255 times a 32-bit weight does not fit 32 bits.
                        auto avgExpect = [&](int32_t cx, int32_t cy) {
                            const int64_t r = shift > 0 ? int64_t{1} << (shift - 1) : 0;
                            return model::clipTo(
                                ((int64_t{src1.at(cx, cy)} * w1 + int64_t{inAt(cx, cy)} * w2 + r) >> shift) + off, 255);
                        };
                        ASSERT_EQ(
                            qeviWeightedAverage_H264_8u_C1IR(src1.origin(), bd.origin(), step, w1, w2, shift, off, roi),
                            QEV_OK);
                        expectBlock(bd, bIn, w, h, avgExpect, "weighted average");
                    }
}

// Uni-directional weights either side of the byte range of the common path
// (127 and -128 in it, 128 beyond it) with the extreme offsets and logWD, at
// every size the common path serves, on noise and on 0/255 samples.
TEST(WeightPlanar, UniDirAtTheCommonRangeLimits) {
    // The largest product with weight 127 is 255 * 127 = 32385 and the smallest with -128 is
    // -32640, both within 16 bits. Weight 128 gives 32640, which fits as well, but 128 itself is
    // no longer a signed byte.
    uint64_t seed = 9000;
    for (int32_t w : {4, 8, 16})
        for (int32_t h : kSides)
            for (int32_t wt : {-128, 127, 128})
                for (int32_t off : {-128, 127})
                    for (int32_t logWD : {0, 7})
                        for (Fill fill : {Fill::Noise, Fill::Extremes}) {
                            ++seed;
                            SCOPED_TRACE(caseName(w, h, seed) + " weight " + std::to_string(wt) + " offset " +
                                         std::to_string(off) + " logWD " + std::to_string(logWD));
                            Rng rng(seed);
                            // A fixed step, wider than the largest block, leaves the weight,
                            // offset and logWD as the only things that vary between cases of one
                            // size.
                            const int32_t step = 32;
                            Rows<uint8_t> x(w, h, step);
                            fillSamples(x, fill, rng, 255);
                            const std::vector<uint8_t> in = x.snapshot();
                            Rows<uint8_t> x2(w, h, step);
                            copyBlock(x, x2, w, h);
                            const std::vector<uint8_t> in2 = x2.snapshot();
                            auto expect = [&](int32_t cx, int32_t cy) {
                                return model::clipTo(
                                    model::uni(in[16 + static_cast<size_t>(cy) * step + cx], logWD, wt, off), 255);
                            };
                            ASSERT_EQ(qeviUniDirWeightBlock_H264_8u_C1R(x.origin(), step, logWD, wt, off, {w, h}),
                                      QEV_OK);
                            expectBlock(x, in, w, h, expect, "uni C1R");
                            ASSERT_EQ(qeviUniDirWeightBlock_H264_8u_C1IR(x2.origin(), step, logWD, wt, off, {w, h}),
                                      QEV_OK);
                            expectBlock(x2, in2, w, h, expect, "uni C1IR");
                        }
}

// The any-size implicit form: odd and wide sizes, negative steps and different
// steps per block, with 16-bit and wider weights.
TEST(WeightPlanar, ImplicitP3P1RServesAnySizeAndNegativeSteps) {
    uint64_t seed = 9000;
    for (int iter = 0; iter < 160; ++iter) {
        ++seed;
        Rng rng(seed);
        // Both draws stand in one declaration, where the width is evaluated before the height, so
        // a seed gives the same size every time. Unlike kSides, the ranges include 1, odd numbers
        // and widths above 16.
        const int32_t w = static_cast<int32_t>(rng.range(1, 40)), h = static_cast<int32_t>(rng.range(1, 18));
        SCOPED_TRACE(caseName(w, h, seed));
        // Each block gets its own direction, so cases where only one of the three runs upwards
        // also occur. The calls below must then pass the block's own step(), which carries the
        // sign, and not the width-based number given to the constructor.
        const bool up1 = rng.coin(), up2 = rng.coin(), upD = rng.coin();
        Rows<uint8_t> a(w, h, w + static_cast<int32_t>(rng.range(0, 5)), up1);
        Rows<uint8_t> b(w, h, w + static_cast<int32_t>(rng.range(0, 5)), up2);
        Rows<uint8_t> d(w, h, w + static_cast<int32_t>(rng.range(0, 5)), upD);
        const Fill fill = kFills[rng.range(0, 2)];
        fillSamples(a, fill, rng, 255);
        fillSamples(b, fill, rng, 255);
        d.fill([&] { return rng.range(0, 255); });
        const Regime regime = kRegimes[rng.range(0, 3)];
        // Within the standard the two implicit weights add up to 64. Drawing w1 from -64 to 128
        // keeps w2 = 64 - w1 in the same range: w1 = -64 gives w2 = 128. The other regimes draw
        // both weights freely.
        const int32_t w1 = regime == Regime::H264 ? static_cast<int32_t>(rng.range(-64, 128)) : drawWeight(regime, rng);
        const int32_t w2 = regime == Regime::H264 ? 64 - w1 : drawWeight(regime, rng);
        const auto before = d.snapshot();
        ASSERT_EQ(qeviBiDirWeightBlockImplicit_H264_8u_P3P1R(a.origin(), b.origin(), d.origin(), a.step(), b.step(),
                                                             d.step(), w1, w2, RoiSize{w, h}),
                  QEV_OK);
        expectBlock(
            d, before, w, h,
            [&](int32_t x, int32_t y) { return model::clipTo(model::implicitBi(a.at(x, y), b.at(x, y), w1, w2), 255); },
            "implicit P3P1R");
    }
}

// The destination may be either source itself (same address and step).
TEST(WeightPlanar, DestinationMayBeASource) {
    // One generator runs through all 32 cases, so the samples of a case depend on those before it,
    // and the trace carries only the size and the role of the destination.
    Rng rng(77);
    for (int32_t w : kSides)
        for (int32_t h : kSides)
            for (int which = 0; which < 2; ++which) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (which ? " dst = src2" : " dst = src1"));
                const int32_t step = w + 3;
                Rows<uint8_t> a(w, h, step), b(w, h, step);
                a.fill([&] { return rng.range(0, 255); });
                b.fill([&] { return rng.range(0, 255); });
                // Both sources are saved although only one is overwritten, so the expectation can
                // use the same two snapshots whichever block is the destination.
                const auto inA = a.snapshot(), inB = b.snapshot();
                auto at = [&](const std::vector<uint8_t>& v, int32_t x, int32_t y) {
                    return int64_t{v[16 + static_cast<size_t>(y) * step + x]};
                };
                // A reference and not a copy: the call has to receive the very address and step of
                // a source. inD serves both as the state before the call and as the data for
                // restoring the block afterwards.
                Rows<uint8_t>& d = which ? b : a;
                const auto& inD = which ? inB : inA;
                // Unequal weights of opposite sign make a mix-up of the sources visible. For
                // samples 100 and 50 the result is ((3700 - 450 + 32) >> 6) + ((11 - 4 + 1) >> 1)
                // = 51 + 4 = 55.
                const int32_t logWD = 5, w1 = 37, w2 = -9, o1 = 11, o2 = -4;

                ASSERT_EQ(qeviBiDirWeightBlock_H264_8u_P3P1R(a.origin(), b.origin(), d.origin(), step, step, step,
                                                             logWD, w1, o1, w2, o2, RoiSize{w, h}),
                          QEV_OK);
                expectBlock(
                    d, inD, w, h,
                    [&](int32_t x, int32_t y) {
                        return model::clipTo(model::explicitBi(at(inA, x, y), at(inB, x, y), logWD, w1, o1, w2, o2),
                                             255);
                    },
                    "explicit");
                // Restore and repeat with the implicit table form.
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x) d.at(x, y) = static_cast<uint8_t>(at(inD, x, y));
                // Weights 40 and 24 add up to 64 yet differ, so exchanged sources would still
                // change the result. The destination was restored first, as this call must start
                // from the original samples again.
                ASSERT_EQ(qeviBiDirWeightBlockImplicit_H264_8u_P2P1R(a.origin(), b.origin(), d.origin(), step, step, 40,
                                                                     24, RoiSize{w, h}),
                          QEV_OK);
                expectBlock(
                    d, inD, w, h,
                    [&](int32_t x, int32_t y) {
                        return model::clipTo(model::implicitBi(at(inA, x, y), at(inB, x, y), 40, 24), 255);
                    },
                    "implicit");
            }
}

// Worked values: rounding, flooring shifts and offsets, offset before the clip.
TEST(WeightPlanar, KnownValues) {
    // One row of constant samples and parameters with a result worked out by hand, independent of
    // the model used by the random tests.
    struct Bi {
        int a, b, logWD, w1, o1, w2, o2, expect;
    };
    // The offset part is ((o1 + o2 + 1) >> 1) and floors as well. In the row with -16200 twice,
    // -32399 >> 1 = -16200, and 16320 - 16200 = 120. The large offsets bring big sums back into
    // 0..255, where a lost carry cannot hide behind the clip.
    const Bi bis[] = {
        {200, 100, 0, 1, 0, 1, 0, 150},    // (a + b + 1) >> 1
        {0, 255, 0, 1, 0, -1, 0, 0},       // (-255 + 1) >> 1 = -127, clipped
        {3, 0, 1, -1, 0, 0, 5, 2},         // (-3 + 2) >> 2 = -1, plus (0 + 5 + 1) >> 1 = 3
        {10, 10, 0, 1, -2, 1, 0, 9},       // combined offset (-2 + 0 + 1) >> 1 = -1
        {10, 10, 0, 1, -1, 1, 0, 10},      // (-1 + 0 + 1) >> 1 = 0
        {10, 10, 0, 1, 1, 1, 2, 12},       // (1 + 2 + 1) >> 1 = 2
        {250, 250, 0, 1, 10, 1, 10, 255},  // 260 before the clip
        // Sums at and beyond the reach of 16-bit lanes, offsets beyond 16 bits.
        {255, 255, 0, 64, -16200, 64, -16200, 120},     // 32640 >> 1 = 16320
        {255, 255, 0, 65, -16300, 64, -16300, 148},     // 32895 (> 32767) >> 1 = 16448
        {255, 255, 0, -65, 16500, -64, 16500, 53},      // (-32895 + 1) >> 1 = -16447
        {10, 10, 0, 1, 32768, 1, 32768, 255},           // offset 32768
        {250, 250, 0, 1, -32769, 1, -32769, 0},         // offset -32769
        {255, 255, 14, 64, 0, 64, 0, 1},                // (32640 + 2^14) >> 15 = 1
        {255, 255, 15, 127, 200, 127, 0, 101},          // (64770 + 2^15) >> 16 = 1, plus 100
    };
    // 2x2 is scalar, 2x16 generic, the others vector kernels.
    const RoiSize sizes[] = {{2, 2}, {2, 16}, {4, 2}, {4, 8}, {8, 8}, {16, 16}};
    for (const Bi& c : bis)
        for (RoiSize r : sizes) {
            // 256 bytes hold a 16x16 block at step 16, the largest size in the list. With constant
            // sources every sample of the block has the same expected value, whatever the size.
            uint8_t a[256], b[256], d[256];
            std::fill(a, a + 256, static_cast<uint8_t>(c.a));
            std::fill(b, b + 256, static_cast<uint8_t>(c.b));
            ASSERT_EQ(qeviBiDirWeightBlock_H264_8u_P2P1R(a, b, d, 16, 16, c.logWD, c.w1, c.o1, c.w2, c.o2, r), QEV_OK);
            // i is the index of a row's first sample and moves by the step of 16. Only samples
            // inside the block are read, as the rest of d is never initialised.
            for (int i = 0; i < r.height * 16; i += 16)
                for (int x = 0; x < r.width; ++x)
                    ASSERT_EQ(d[i + x], c.expect) << c.a << " " << c.b << " " << c.w1 << " " << c.o1 << " at "
                                                  << r.width << "x" << r.height;
        }
    {
        uint8_t a[4] = {1, 1, 1, 1}, b[4] = {2, 2, 2, 2}, d[4];
        ASSERT_EQ(qeviBiDirWeightBlockImplicit_H264_8u_P2P1R(a, b, d, 2, 2, 32, 32, RoiSize{2, 2}), QEV_OK);
        EXPECT_EQ(d[0], 2);
    }
    struct Uni {
        int x, logWD, weight, offset, expect;
    };
    // The rows are 10 * 3 - 5 = 25 without any rounding at logWD 0, then (3 + 1) >> 1 = 2, then
    // ((-5 + 2) >> 2) + 10 = -1 + 10 = 9, where the shift of a negative sum floors.
    const Uni unis[] = {{10, 0, 3, -5, 25}, {3, 1, 1, 0, 2}, {5, 2, -1, 10, 9}};
    for (const Uni& c : unis) {
        uint8_t x[16];
        std::fill(x, x + 16, static_cast<uint8_t>(c.x));
        ASSERT_EQ(qeviUniDirWeightBlock_H264_8u_C1R(x, 4, c.logWD, c.weight, c.offset, RoiSize{4, 4}), QEV_OK);
        for (uint8_t v : x) EXPECT_EQ(v, c.expect);
    }
    {
        uint8_t a[16], b[16];
        // a rises from 0 to 255 and b falls from 255 to 210, so the sums run from 255 to 465 in
        // steps of 14 and the positions all differ.
        for (int i = 0; i < 16; ++i) a[i] = static_cast<uint8_t>(i * 17), b[i] = static_cast<uint8_t>(255 - i * 3);
        uint8_t b0[16];
        // The average overwrites b, so the input is kept in b0 for the expectations and for
        // restoring b before the second call.
        std::copy(b, b + 16, b0);
        ASSERT_EQ(qeviWeightedAverage_H264_8u_C1IR(a, b, 4, 32, 32, 6, 0, RoiSize{4, 4}), QEV_OK);
        // Weights 32 and 32 with shift 6 amount to the plain rounded average: (32a + 32b + 32) >>
        // 6 equals (a + b + 1) >> 1. For a = 17 and b = 252 both give 135.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i], (a[i] + b0[i] + 1) >> 1);
        std::copy(b0, b0 + 16, b);
        // With shift 0 there is no rounding, and the offset of -300 splits the block: the first
        // four sums, 255 to 297, clip to 0, and the later ones stay positive, up to 465 - 300 =
        // 165.
        ASSERT_EQ(qeviWeightedAverage_H264_8u_C1IR(a, b, 4, 1, 1, 0, -300, RoiSize{4, 4}), QEV_OK);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i], model::clipTo(a[i] + b0[i] - 300, 255));
    }
}

// Checks in order: null pointer, step, size, then logWD or shift; nothing is written on failure.
TEST(WeightPlanar, RefusesBadArgumentsInOrder) {
    // Sources of 1 and 2 would average to 2, so a bi-directional call that went ahead despite a
    // bad argument would change the 7s in the destination.
    std::vector<uint8_t> a(16 * 16, 1), b(16 * 16, 2), d(16 * 16, 7);
    const uint8_t* s1 = a.data();
    const uint8_t* s2 = b.data();
    uint8_t* dst = d.data();
    using Call = std::function<StatusCode()>;
    // These helpers return a call to be made later. The inner lambda captures by value because the
    // helper's parameters are gone by the time the loop over the cases runs it.
    auto expl = [&](const uint8_t* p1, const uint8_t* p2, uint8_t* pd, int32_t ss, int32_t ds, int32_t logWD,
                    RoiSize r) {
        return Call([=] { return qeviBiDirWeightBlock_H264_8u_P2P1R(p1, p2, pd, ss, ds, logWD, 1, 0, 1, 0, r); });
    };
    auto expl3 = [&](int32_t s1s, int32_t s2s, int32_t ds, int32_t logWD, RoiSize r) {
        return Call(
            [=] { return qeviBiDirWeightBlock_H264_8u_P3P1R(s1, s2, dst, s1s, s2s, ds, logWD, 1, 0, 1, 0, r); });
    };
    auto impl = [&](const uint8_t* p1, int32_t ss, int32_t ds, RoiSize r) {
        return Call([=] { return qeviBiDirWeightBlockImplicit_H264_8u_P2P1R(p1, s2, dst, ss, ds, 32, 32, r); });
    };
    auto uni = [&](uint8_t* p, int32_t step, int32_t logWD, RoiSize r) {
        return Call([=] { return qeviUniDirWeightBlock_H264_8u_C1R(p, step, logWD, 1, 0, r); });
    };
    auto uniI = [&](uint8_t* p, int32_t step, int32_t logWD, RoiSize r) {
        return Call([=] { return qeviUniDirWeightBlock_H264_8u_C1IR(p, step, logWD, 1, 0, r); });
    };
    auto avg = [&](const uint8_t* p1, uint8_t* p, int32_t step, int32_t shift, RoiSize r) {
        return Call([=] { return qeviWeightedAverage_H264_8u_C1IR(p1, p, step, 1, 1, shift, 0, r); });
    };
    // A case holds a ready-made call instead of arguments, so forms with different signatures can
    // share one table and one checking loop.
    struct Case {
        const char* what;
        Call call;
        StatusCode expect;
    };
    // Rows with two faults fix the order of the checks: the expected code is that of the earlier
    // one. Width 3 with step 2 is a step error, with step 16 a size error. A negative width counts
    // as a step error in the explicit and uni-directional forms but as a size error in the
    // weighted average.
    const Case cases[] = {
        {"explicit null src1", expl(nullptr, s2, dst, 16, 16, 0, {16, 16}), QEV_ERR_NULL_PTR},
        {"explicit null dst, bad size", expl(s1, s2, nullptr, 1, 1, 99, {3, 3}), QEV_ERR_NULL_PTR},
        {"explicit step w-1", expl(s1, s2, dst, 15, 16, 0, {16, 16}), QEV_ERR_STEP},
        {"explicit step below w, bad size", expl(s1, s2, dst, 2, 16, 0, {3, 4}), QEV_ERR_STEP},
        {"explicit bad size", expl(s1, s2, dst, 16, 16, 0, {3, 4}), QEV_ERR_SIZE},
        {"explicit height 1", expl(s1, s2, dst, 16, 16, 0, {4, 1}), QEV_ERR_SIZE},
        {"explicit negative width", expl(s1, s2, dst, 16, 16, 0, {-4, 4}), QEV_ERR_STEP},
        {"explicit negative step", expl(s1, s2, dst, -16, 16, 0, {4, 4}), QEV_ERR_STEP},
        {"explicit negative dst step", expl(s1, s2, dst, 16, kMin32, 0, {4, 4}), QEV_ERR_STEP},
        {"explicit logWD -1", expl(s1, s2, dst, 16, 16, -1, {4, 4}), QEV_ERR_RANGE},
        {"explicit logWD 31", expl(s1, s2, dst, 16, 16, 31, {4, 4}), QEV_ERR_RANGE},
        {"explicit bad size before logWD", expl(s1, s2, dst, 16, 16, 31, {4, 6}), QEV_ERR_SIZE},
        {"explicit P3 null src2", Call([&] {
             // Written out because expl3 has no parameter for the pointers. Capturing by reference
             // is fine here, as s1 and dst outlive the table.
             return qeviBiDirWeightBlock_H264_8u_P3P1R(s1, nullptr, dst, 16, 16, 16, 0, 1, 0, 1, 0, {4, 4});
         }),
         QEV_ERR_NULL_PTR},
        {"explicit P3 src2 step", expl3(16, 3, 16, 0, {4, 4}), QEV_ERR_STEP},
        {"explicit P3 negative src1 step", expl3(-1, 16, 16, 0, {4, 4}), QEV_ERR_STEP},
        {"explicit P3 width 32", expl3(64, 64, 64, 0, {32, 4}), QEV_ERR_SIZE},
        {"explicit P3 logWD", expl3(16, 16, 16, 1000, {4, 4}), QEV_ERR_RANGE},
        {"implicit null src1", impl(nullptr, 16, 16, {4, 4}), QEV_ERR_NULL_PTR},
        {"implicit dst step", impl(s1, 16, 3, {4, 4}), QEV_ERR_STEP},
        {"implicit w 3 step 2", impl(s1, 2, 16, {3, 2}), QEV_ERR_STEP},
        {"implicit w 3 step 16", impl(s1, 16, 16, {3, 2}), QEV_ERR_SIZE},
        {"implicit negative step", impl(s1, -16, 16, {4, 4}), QEV_ERR_STEP},
        {"uni null", uni(nullptr, 16, 0, {4, 4}), QEV_ERR_NULL_PTR},
        {"uni step", uni(dst, 7, 0, {8, 8}), QEV_ERR_STEP},
        {"uni negative step", uni(dst, -8, 0, {8, 8}), QEV_ERR_STEP},
        {"uni negative width", uni(dst, 16, 0, {-2, 2}), QEV_ERR_STEP},
        {"uni size", uni(dst, 16, 0, {8, 0}), QEV_ERR_SIZE},
        {"uni logWD", uni(dst, 16, 31, {8, 8}), QEV_ERR_RANGE},
        {"uni C1IR step", uniI(dst, 1, 0, {2, 2}), QEV_ERR_STEP},
        {"uni C1IR logWD", uniI(dst, 16, -5, {2, 2}), QEV_ERR_RANGE},
        {"average null src1", avg(nullptr, dst, 16, 0, {4, 4}), QEV_ERR_NULL_PTR},
        {"average null srcdst", avg(s1, nullptr, 16, 0, {4, 4}), QEV_ERR_NULL_PTR},
        {"average step", avg(s1, dst, 3, 0, {4, 4}), QEV_ERR_STEP},
        {"average negative step", avg(s1, dst, -16, 0, {4, 4}), QEV_ERR_STEP},
        {"average negative width", avg(s1, dst, 16, 0, {-4, 4}), QEV_ERR_SIZE},
        {"average shift 31", avg(s1, dst, 16, 31, {4, 4}), QEV_ERR_RANGE},
        {"average shift -1", avg(s1, dst, 16, -1, {4, 4}), QEV_ERR_RANGE},
    };
    // All calls in the table are meant to fail, so the destination is filled once beforehand and
    // must still hold 7 after each of them.
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.expect) << c.what;
        for (uint8_t v : d) ASSERT_EQ(v, 7) << c.what;
    }
    // Accepted edge values: a step equal to the width, logWD and shift 30.
    EXPECT_EQ(expl(s1, s2, dst, 4, 4, 30, {4, 4})(), QEV_OK);
    EXPECT_EQ(avg(s1, dst, 4, 30, {4, 4})(), QEV_OK);
    // The any-size implicit form tests neither steps nor sizes and writes nothing for an empty region.
    std::fill(d.begin(), d.end(), 7);
    // Each region has a dimension of zero or less. The last one has the smallest 32-bit value on
    // both sides, whose negation and product do not fit 32 bits, so emptiness has to be decided
    // before any such arithmetic. The steps of -1 show that they are not tested.
    for (RoiSize r : {RoiSize{0, 4}, RoiSize{4, 0}, RoiSize{-3, 5}, RoiSize{kMin32, kMin32}}) {
        EXPECT_EQ(qeviBiDirWeightBlockImplicit_H264_8u_P3P1R(s1, s2, dst, -1, -1, -1, 32, 32, r), QEV_OK);
        for (uint8_t v : d) ASSERT_EQ(v, 7);
    }
    // A null pointer with a non-empty region is still refused, although this form tests neither
    // steps nor sizes.
    EXPECT_EQ(qeviBiDirWeightBlockImplicit_H264_8u_P3P1R(nullptr, s2, dst, 16, 16, 16, 32, 32, {4, 4}),
              QEV_ERR_NULL_PTR);
}

// ---------------------------------------------------------------------------
// Interleaved chroma

ChromaWeightParams drawChromaWeights(Rng& rng, int32_t logWDMax) {
    // One statement per field keeps the order of the draws fixed. Weights and offsets cover the
    // whole signed byte, while the caller chooses the top logWD: 40 to go past the modulo of 16,
    // or 7 to stay where 16-bit lanes do not saturate.
    ChromaWeightParams p{};
    p.logWD = static_cast<int32_t>(rng.range(0, logWDMax));
    p.weightU = static_cast<int8_t>(rng.range(-128, 127));
    p.weightV = static_cast<int8_t>(rng.range(-128, 127));
    p.offsetU = static_cast<int8_t>(rng.range(-128, 127));
    p.offsetV = static_cast<int8_t>(rng.range(-128, 127));
    return p;
}

TEST(WeightInterleaved, MatchModelAtEverySize) {
    // Gives 16 sizes x 3 fills x 8 rounds = 384 cases. There is no regime here, because the
    // weights and offsets are limited to signed bytes.
    uint64_t seed = 20000;
    for (int32_t w : kSides)
        for (int32_t h : kSides)
            for (Fill fill : kFills)
                for (int iter = 0; iter < 8; ++iter) {
                    ++seed;
                    SCOPED_TRACE(caseName(w, h, seed));
                    Rng rng(seed);
                    // A row of w chroma samples is w pairs of U and V, hence 2 * w bytes. The
                    // blocks and steps are measured in bytes, whereas the width in the parameter
                    // record stays in pairs.
                    const int32_t bytes = 2 * w;
                    const int32_t sa = bytes + static_cast<int32_t>(rng.range(0, 5));
                    const int32_t sb = bytes + static_cast<int32_t>(rng.range(0, 5));
                    const int32_t sd = bytes + static_cast<int32_t>(rng.range(0, 5));
                    Rows<uint8_t> a(bytes, h, sa), b(bytes, h, sb), d(bytes, h, sd);
                    fillSamples(a, fill, rng, 255);
                    fillSamples(b, fill, rng, 255);
                    d.fill([&] { return rng.range(0, 255); });
                    // logWD beyond 15 checks that it is taken modulo 16.
                    const ChromaWeightParams p1 = drawChromaWeights(rng, 40), p2 = drawChromaWeights(rng, 40);
                    // The record lists pointer and step for the two sources and the destination,
                    // then width, height and bit depth. The 8-bit calls in this test pass 0 as the
                    // bit depth.
                    WeightBlockParams bp{a.origin(), sa, b.origin(), sb, d.origin(), sd, w, h, 0};
                    // Only the first record's logWD takes part, reduced to its low four bits: 37
                    // acts as 5. p2 has a logWD of its own, drawn separately, so using the wrong
                    // one would show.
                    const int l = p1.logWD & 15;

                    auto before = d.snapshot();
                    ASSERT_EQ(qeviBiDirWeightBlock_H264_8u_C2R(&bp, &p1, &p2), QEV_OK);
                    expectBlock(
                        d, before, bytes, h,
                        [&](int32_t x, int32_t y) {
                            // Even bytes are U and odd bytes V, each with its own weights and
                            // offsets from both records.
                            const bool u = (x & 1) == 0;
                            return model::clipTo(
                                model::explicitBi(a.at(x, y), b.at(x, y), l, u ? p1.weightU : p1.weightV,
                                                  u ? p1.offsetU : p1.offsetV, u ? p2.weightU : p2.weightV,
                                                  u ? p2.offsetU : p2.offsetV),
                                255);
                        },
                        "bi C2R");

                    // Uni-directional in place on the result; the source pointers are not read.
                    const std::vector<uint8_t> in = d.snapshot();
                    // Tight copy of the block as the bi-directional call left it. The next call
                    // overwrites that block, so its expectation needs the old samples from here,
                    // while `in` covers the surroundings.
                    std::vector<uint8_t> block(static_cast<size_t>(bytes) * h);
                    for (int32_t y = 0; y < h; ++y)
                        for (int32_t x = 0; x < bytes; ++x) block[static_cast<size_t>(y) * bytes + x] = d.at(x, y);
                    // Null sources with steps of -1 would be refused if the uni-directional form
                    // looked at them.
                    WeightBlockParams up{nullptr, -1, nullptr, -1, d.origin(), sd, w, h, 0};
                    ASSERT_EQ(qeviUniDirWeightBlock_H264_8u_C2R(&up, &p2), QEV_OK);
                    expectBlock(
                        d, in, bytes, h,
                        [&](int32_t x, int32_t y) {
                            const bool u = (x & 1) == 0;
                            // The model gets logWD unreduced, unlike the bi-directional check
                            // above, and its value is compared without a further clip. It is a
                            // separate model because the interleaved form saturates its 16-bit sum
                            // before the shift, which the planar formula does not.
                            return int64_t{model::uniInterleaved(block[static_cast<size_t>(y) * bytes + x], p2.logWD,
                                                                 u ? p2.weightU : p2.weightV,
                                                                 u ? p2.offsetU : p2.offsetV)};
                        },
                        "uni C2R");
                }
}

// On the same samples, the interleaved forms equal the planar forms applied to
// the U and V planes with their own weights (uni-directional for logWD 0..7,
// where the 16-bit lanes never saturate).
TEST(WeightInterleaved, EqualsPlanarOnTheSameSamples) {
    // Compares two forms with each other instead of with a model, so it also holds both to the
    // same reading of which weight belongs to which plane.
    uint64_t seed = 30000;
    for (int32_t w : kSides)
        for (int32_t h : kSides)
            for (int iter = 0; iter < 6; ++iter) {
                ++seed;
                SCOPED_TRACE(caseName(w, h, seed));
                Rng rng(seed);
                const int32_t bytes = 2 * w;
                std::vector<uint8_t> a(static_cast<size_t>(bytes) * h), b(a.size());
                for (auto& v : a) v = static_cast<uint8_t>(rng.range(0, 255));
                // The first round of each size uses only 0 and 255 in the second source, to reach
                // the largest sums. The later rounds use noise.
                for (auto& v : b) v = static_cast<uint8_t>(iter == 0 ? 255 * (rng.next() & 1) : rng.range(0, 255));
                // Up to logWD 7 the largest sum is 255 * 127 + 64 = 32449, below 32767, so the
                // saturation that sets the interleaved uni-directional form apart cannot happen
                // and equality is exact.
                const ChromaWeightParams p1 = drawChromaWeights(rng, 7), p2 = drawChromaWeights(rng, 7);
                std::vector<uint8_t> dC2(a.size());
                WeightBlockParams bp{a.data(), bytes, b.data(), bytes, dC2.data(), bytes, w, h, 0};
                ASSERT_EQ(qeviBiDirWeightBlock_H264_8u_C2R(&bp, &p1, &p2), QEV_OK);
                // The uni-directional form works in place, so it gets its own copy and `a` stays
                // intact for splitting into planes below.
                std::vector<uint8_t> uniC2 = a;
                WeightBlockParams up{nullptr, 0, nullptr, 0, uniC2.data(), bytes, w, h, 0};
                ASSERT_EQ(qeviUniDirWeightBlock_H264_8u_C2R(&up, &p1), QEV_OK);

                // c is 0 for U and 1 for V. It is both the byte position within a pair and the
                // choice of weight and offset.
                for (int c = 0; c < 2; ++c) {
                    std::vector<uint8_t> pa(static_cast<size_t>(w) * h), pb(pa.size()), pd(pa.size());
                    for (size_t i = 0; i < pa.size(); ++i) pa[i] = a[2 * i + c], pb[i] = b[2 * i + c];
                    const int32_t w1 = c ? p1.weightV : p1.weightU, w2 = c ? p2.weightV : p2.weightU;
                    const int32_t o1 = c ? p1.offsetV : p1.offsetU, o2 = c ? p2.offsetV : p2.offsetU;
                    // Both planes use p1.logWD, as the interleaved form ignores the logWD of its
                    // second record. Passing p2.logWD here would break the equality in most cases.
                    ASSERT_EQ(qeviBiDirWeightBlock_H264_8u_P3P1R(pa.data(), pb.data(), pd.data(), w, w, w, p1.logWD, w1,
                                                                 o1, w2, o2, RoiSize{w, h}),
                              QEV_OK);
                    std::vector<uint8_t> pu = pa;
                    ASSERT_EQ(qeviUniDirWeightBlock_H264_8u_C1R(pu.data(), w, p1.logWD, w1, o1, RoiSize{w, h}), QEV_OK);
                    for (size_t i = 0; i < pa.size(); ++i) {
                        ASSERT_EQ(dC2[2 * i + c], pd[i]) << "bi, component " << c << " sample " << i;
                        ASSERT_EQ(uniC2[2 * i + c], pu[i]) << "uni, component " << c << " sample " << i;
                    }
                }
            }
}

TEST(WeightInterleaved, KnownValues) {
    // Runs a 2x2 block of equal pairs and returns the first pair. EXPECT is used because an ASSERT
    // needs a function that returns nothing.
    auto uni = [](uint8_t u, uint8_t v, ChromaWeightParams p) {
        uint8_t blk[8] = {u, v, u, v, u, v, u, v};
        WeightBlockParams bp{nullptr, 0, nullptr, 0, blk, 4, 2, 2, 0};
        EXPECT_EQ(qeviUniDirWeightBlock_H264_8u_C2R(&bp, &p), QEV_OK);
        return std::pair<int, int>(blk[0], blk[1]);
    };
    // U is 100 * 2 - 10 = 190 and V is -100 + 127 = 27, so an exchange of the two components'
    // weights or offsets would show.
    EXPECT_EQ(uni(100, 100, {0, 2, -1, -10, 127}), (std::pair<int, int>(190, 27)));
    // 16 acts as 0 and 17 as 1.
    EXPECT_EQ(uni(100, 3, {16, 2, 1, -10, 0}), (std::pair<int, int>(190, 3)));
    // logWD 17 acts as 1: (3 + 1) >> 1 = 2. Without the reduction, a shift by 17 would leave 0.
    EXPECT_EQ(uni(3, 3, {17, 1, 1, 0, 0}), (std::pair<int, int>(2, 2)));
    // logWD 15: 255*127 + 2^14 is held at 32767 before the shift, giving 0; logWD 7 gives 253.
    EXPECT_EQ(uni(255, 255, {15, 127, 127, 0, 0}), (std::pair<int, int>(0, 0)));
    // The sum is 32385 + 64 = 32449, which needs no saturation, and 32449 >> 7 = 253.
    EXPECT_EQ(uni(255, 255, {7, 127, 127, 0, 0}), (std::pair<int, int>(253, 253)));

    // Only the first record's logWD counts; combined offsets floor per component.
    uint8_t a[8] = {10, 10, 10, 10, 10, 10, 10, 10}, b[8] = {10, 10, 10, 10, 10, 10, 10, 10}, d[8];
    WeightBlockParams bp{a, 4, b, 4, d, 4, 2, 2, 0};
    // The second record's logWD of 9 must have no effect. If it were used, V would be (20 + 512)
    // >> 10 = 0 instead of 10.
    ChromaWeightParams q1{0, 1, 1, -128, -1}, q2{9, 1, 1, -128, 0};
    ASSERT_EQ(qeviBiDirWeightBlock_H264_8u_C2R(&bp, &q1, &q2), QEV_OK);
    EXPECT_EQ(d[0], 0);   // 10 - 128
    EXPECT_EQ(d[1], 10);  // (-1 + 0 + 1) >> 1 = 0
    // Only the U offsets change. Both are within a signed byte, but their sum of 201 is not, so it
    // has to be formed in a wider type.
    q1.offsetU = 100;
    q2.offsetU = 101;  // (100 + 101 + 1) >> 1 = 101
    ASSERT_EQ(qeviBiDirWeightBlock_H264_8u_C2R(&bp, &q1, &q2), QEV_OK);
    // 10 from the samples plus the combined offset of 101.
    EXPECT_EQ(d[0], 111);
}

TEST(WeightInterleaved, RefusesBadArgumentsInOrder) {
    std::vector<uint8_t> a(64 * 16, 1), b(64 * 16, 2), d(64 * 16, 7);
    const ChromaWeightParams wt{0, 1, 1, 0, 0};
    // Builds a record over the shared buffers from steps and size only. The steps are in bytes and
    // the width in pairs, so the smallest step accepted for width 4 is 8.
    auto params = [&](int32_t s1, int32_t s2, int32_t sd, int32_t w, int32_t h) {
        return WeightBlockParams{a.data(), s1, b.data(), s2, d.data(), sd, w, h, 0};
    };
    // Each case has two expected codes, because the uni-directional form reads only the
    // destination and the first weights. A fault in a source or in the second weights must not
    // make it fail.
    struct Case {
        const char* what;
        WeightBlockParams p;
        bool nullRecord, nullWeights1, nullWeights2;
        StatusCode bi, uni;
    };
    WeightBlockParams noSrc1 = params(32, 32, 32, 16, 16);
    noSrc1.pSrc1 = nullptr;
    // Steps and size are bad too, so a null result shows that the pointers are checked first.
    WeightBlockParams noDst = params(1, 1, 1, 3, 3);
    noDst.pDst = nullptr;
    // Step 7 is refused for width 4 and step 8 accepted, which fixes the limit at twice the width.
    // A negative width is a size error here, unlike in the planar explicit and uni-directional
    // forms.
    const Case cases[] = {
        {"null record", params(32, 32, 32, 16, 16), true, false, false, QEV_ERR_NULL_PTR, QEV_ERR_NULL_PTR},
        {"null weights", params(32, 32, 32, 16, 16), false, true, false, QEV_ERR_NULL_PTR, QEV_ERR_NULL_PTR},
        {"null second weights", params(32, 32, 32, 16, 16), false, false, true, QEV_ERR_NULL_PTR, QEV_OK},
        {"null src1 (not read by uni)", noSrc1, false, false, false, QEV_ERR_NULL_PTR, QEV_OK},
        {"null dst with bad steps", noDst, false, false, false, QEV_ERR_NULL_PTR, QEV_ERR_NULL_PTR},
        {"dst step width - 1", params(8, 8, 3, 4, 4), false, false, false, QEV_ERR_STEP, QEV_ERR_STEP},
        {"dst step 2 width - 1 (rows would overlap)", params(8, 8, 7, 4, 4), false, false, false, QEV_ERR_STEP,
         QEV_ERR_STEP},
        {"src1 step 2 width - 1", params(7, 8, 8, 4, 4), false, false, false, QEV_ERR_STEP, QEV_OK},
        {"negative src2 step", params(8, -8, 8, 4, 4), false, false, false, QEV_ERR_STEP, QEV_OK},
        {"negative dst step", params(8, 8, -8, 4, 4), false, false, false, QEV_ERR_STEP, QEV_ERR_STEP},
        {"step below width, bad size", params(2, 2, 2, 3, 3), false, false, false, QEV_ERR_STEP, QEV_ERR_STEP},
        {"width 3", params(8, 8, 8, 3, 4), false, false, false, QEV_ERR_SIZE, QEV_ERR_SIZE},
        {"negative width", params(8, 8, 8, -4, 4), false, false, false, QEV_ERR_SIZE, QEV_ERR_SIZE},
        {"height 32", params(8, 8, 8, 4, 32), false, false, false, QEV_ERR_SIZE, QEV_ERR_SIZE},
        {"step exactly 2 width", params(8, 8, 8, 4, 4), false, false, false, QEV_OK, QEV_OK},
    };
    for (const Case& c : cases) {
        // A case that is accepted writes to the destination, so the buffer is reset before each
        // call to keep the cases independent.
        std::fill(d.begin(), d.end(), 7);
        const WeightBlockParams* rec = c.nullRecord ? nullptr : &c.p;
        EXPECT_EQ(qeviBiDirWeightBlock_H264_8u_C2R(rec, c.nullWeights1 ? nullptr : &wt, c.nullWeights2 ? nullptr : &wt),
                  c.bi)
            << c.what;
        // The buffer is compared only after a refusal, since an accepted call is expected to
        // change it.
        if (c.bi != QEV_OK)
            for (uint8_t v : d) ASSERT_EQ(v, 7) << c.what;
        std::fill(d.begin(), d.end(), 7);
        EXPECT_EQ(qeviUniDirWeightBlock_H264_8u_C2R(rec, c.nullWeights1 ? nullptr : &wt), c.uni) << c.what;
        if (c.uni != QEV_OK)
            for (uint8_t v : d) ASSERT_EQ(v, 7) << c.what;
    }
}

// ---------------------------------------------------------------------------
// 16-bit

constexpr int32_t kBitDepths[] = {8, 10, 14};

TEST(Weight16u, WeightedFormsMatchModelAtBitDepths8To14) {
    // Gives 3 bit depths x 16 sizes x 4 regimes x 4 rounds = 768 cases. The fill is drawn at
    // random here instead of being looped over.
    uint64_t seed = 40000;
    for (int32_t bd : kBitDepths)
        for (int32_t w : kSides)
            for (int32_t h : kSides)
                for (Regime regime : kRegimes)
                    for (int iter = 0; iter < 4; ++iter) {
                        ++seed;
                        SCOPED_TRACE(caseName(w, h, seed) + " bit depth " + std::to_string(bd));
                        Rng rng(seed);
                        // The largest sample at this depth, 1023 for 10 bits. It is the clip limit
                        // in every expectation, also in the rounds whose input samples go beyond
                        // it.
                        const int64_t maxValue = (int64_t{1} << bd) - 1;
                        // Mostly in-range samples; sometimes any 16-bit value, which the formulas take too.
                        const int64_t sampleMax = iter == 3 ? 65535 : maxValue;
                        const Fill fill = kFills[rng.range(0, 2)];
                        const int32_t sa = w + static_cast<int32_t>(rng.range(0, 5));
                        const int32_t sb = w + static_cast<int32_t>(rng.range(0, 5));
                        const int32_t sd = w + static_cast<int32_t>(rng.range(0, 5));
                        Rows<uint16_t> a(w, h, sa), b(w, h, sb), d(w, h, sd);
                        fillSamples(a, fill, rng, sampleMax);
                        fillSamples(b, fill, rng, sampleMax);
                        // Covers all 16 bits whatever the depth, so a sample left unwritten will
                        // often lie above the clip limit.
                        d.fill([&] { return rng.range(0, 65535); });
                        const int32_t logWD = drawLogWD(regime, rng);
                        const int32_t w1 = drawWeight(regime, rng), w2 = drawWeight(regime, rng);
                        // In the standard's own range the offset scales with the bit depth: at 10
                        // bits it is multiplied by 4 and runs from -512 to 508. The other regimes
                        // already go far beyond that and are used as drawn.
                        const int32_t o1 = drawOffset(regime, rng) * (regime == Regime::H264 ? 1 << (bd - 8) : 1);
                        const int32_t o2 = drawOffset(regime, rng) * (regime == Regime::H264 ? 1 << (bd - 8) : 1);
                        // Steps count 16-bit samples, not bytes, just like the steps of the
                        // blocks. The last field is the bit depth, from which the forms take their
                        // clip limit.
                        WeightBlockParams bp{a.origin(), sa, b.origin(), sb, d.origin(), sd, w, h, bd};

                        auto before = d.snapshot();
                        ASSERT_EQ(qeviBidirWeight_H264_16u_P2P1R(&bp, logWD, w1, o1, w2, o2), QEV_OK);
                        expectBlock(
                            d, before, w, h,
                            [&](int32_t x, int32_t y) {
                                return model::clipTo(model::explicitBi(a.at(x, y), b.at(x, y), logWD, w1, o1, w2, o2),
                                                     maxValue);
                            },
                            "explicit 16u");

                        before = d.snapshot();
                        ASSERT_EQ(qeviBidirWeightImplicit_H264_16u_P2P1R(&bp, w1, w2), QEV_OK);
                        expectBlock(
                            d, before, w, h,
                            [&](int32_t x, int32_t y) {
                                return model::clipTo(model::implicitBi(a.at(x, y), b.at(x, y), w1, w2), maxValue);
                            },
                            "implicit 16u");

                        // The uni-directional form comes last because it overwrites a, which the
                        // two expectations above still read. Its own expectation uses the
                        // snapshot.
                        const std::vector<uint16_t> in = a.snapshot();
                        // This form takes no parameter record, so the bit depth is passed as the
                        // last argument.
                        ASSERT_EQ(qeviUnidirWeight_H264_16u_IP2P1R(a.origin(), sa, logWD, w1, o1, RoiSize{w, h}, bd),
                                  QEV_OK);
                        expectBlock(
                            a, in, w, h,
                            [&](int32_t x, int32_t y) {
                                return model::clipTo(
                                    model::uni(in[16 + static_cast<size_t>(y) * sa + x], logWD, w1, o1), maxValue);
                            },
                            "uni 16u");
                    }
}

// The default average serves every size from 2 x 2 to 16 x 16 and walks
// upwards with a negative step.
TEST(Weight16u, DefaultAverageAtEverySizeAndNegativeSteps) {
    // Visits all 225 sizes, odd ones included, which the weighted forms refuse.
    uint64_t seed = 50000;
    for (int32_t w = 2; w <= 16; ++w)
        for (int32_t h = 2; h <= 16; ++h) {
            ++seed;
            SCOPED_TRACE(caseName(w, h, seed));
            Rng rng(seed);
            Rows<uint16_t> a(w, h, w + static_cast<int32_t>(rng.range(0, 3)), rng.coin());
            Rows<uint16_t> b(w, h, w + static_cast<int32_t>(rng.range(0, 3)), rng.coin());
            Rows<uint16_t> d(w, h, w + static_cast<int32_t>(rng.range(0, 3)), rng.coin());
            const Fill fill = kFills[rng.range(0, 2)];
            fillSamples(a, fill, rng, 65535);
            fillSamples(b, fill, rng, 65535);
            d.fill([&] { return rng.range(0, 65535); });
            // bitDepth is not read.
            WeightBlockParams bp{a.origin(), a.step(), b.origin(), b.step(), d.origin(), d.step(), w, h, -7};
            const auto before = d.snapshot();
            ASSERT_EQ(qeviBidir_H264_16u_P2P1R(&bp), QEV_OK);
            // No clip is needed: the average of two 16-bit samples is itself a 16-bit sample. The
            // sum is not, as 65535 + 65535 + 1 = 131071 needs 17 bits, so a 16-bit addition would
            // lose the carry.
            expectBlock(
                d, before, w, h, [&](int32_t x, int32_t y) { return (int64_t{a.at(x, y)} + b.at(x, y) + 1) >> 1; },
                "default 16u");
        }
}

// At bit depth 8 the 16-bit forms give the 8-bit forms' results on the same samples.
TEST(Weight16u, AtBitDepth8EqualsThe8BitForms) {
    uint64_t seed = 60000;
    for (int32_t w : kSides)
        for (int32_t h : kSides)
            for (Regime regime : kRegimes) {
                ++seed;
                SCOPED_TRACE(caseName(w, h, seed));
                Rng rng(seed);
                // The buffers are tight, with the step equal to the width, so one index runs over
                // all samples in both depths.
                const size_t n = static_cast<size_t>(w) * h;
                std::vector<uint8_t> a8(n), b8(n), d8(n);
                std::vector<uint16_t> a16(n), b16(n), d16(n);
                for (size_t i = 0; i < n; ++i) {
                    a8[i] = static_cast<uint8_t>(rng.range(0, 255));
                    b8[i] = static_cast<uint8_t>(rng.range(0, 255));
                    a16[i] = a8[i];
                    b16[i] = b8[i];
                }
                const int32_t logWD = drawLogWD(regime, rng);
                const int32_t w1 = drawWeight(regime, rng), w2 = drawWeight(regime, rng);
                const int32_t o1 = drawOffset(regime, rng), o2 = drawOffset(regime, rng);
                const RoiSize roi{w, h};
                WeightBlockParams bp{a16.data(), w, b16.data(), w, d16.data(), w, w, h, 8};
                // Compares whatever the last pair of calls left in d8 and d16, so both calls of a
                // pair must have run before it is used.
                auto same = [&](const char* what) {
                    for (size_t i = 0; i < n; ++i) ASSERT_EQ(d16[i], d8[i]) << what << " sample " << i;
                };
                ASSERT_EQ(qeviBiDirWeightBlock_H264_8u_P3P1R(a8.data(), b8.data(), d8.data(), w, w, w, logWD, w1, o1,
                                                             w2, o2, roi),
                          QEV_OK);
                ASSERT_EQ(qeviBidirWeight_H264_16u_P2P1R(&bp, logWD, w1, o1, w2, o2), QEV_OK);
                same("explicit");
                ASSERT_EQ(
                    qeviBiDirWeightBlockImplicit_H264_8u_P2P1R(a8.data(), b8.data(), d8.data(), w, w, w1, w2, roi),
                    QEV_OK);
                ASSERT_EQ(qeviBidirWeightImplicit_H264_16u_P2P1R(&bp, w1, w2), QEV_OK);
                same("implicit");
                // The uni-directional forms work in place, so both destinations are first loaded
                // with the same samples at their own widths.
                d8 = a8;
                d16 = a16;
                ASSERT_EQ(qeviUniDirWeightBlock_H264_8u_C1R(d8.data(), w, logWD, w1, o1, roi), QEV_OK);
                ASSERT_EQ(qeviUnidirWeight_H264_16u_IP2P1R(d16.data(), w, logWD, w1, o1, roi, 8), QEV_OK);
                same("uni");
                // The 8-bit counterpart of the default average comes from the interpolation
                // functions and takes one step for all three blocks, which the tight layout
                // allows.
                ASSERT_EQ(qeviInterpolateBlock_H264_8u_P2P1R(a8.data(), b8.data(), d8.data(), w, h, w), QEV_OK);
                ASSERT_EQ(qeviBidir_H264_16u_P2P1R(&bp), QEV_OK);
                same("default");
            }
}

TEST(Weight16u, KnownValues) {
    // 1100 lies above the 10-bit maximum of 1023. The average stays 1100 and the clip brings it
    // down to 1023.
    uint16_t a[4] = {1100, 1100, 1100, 1100}, b[4] = {1100, 1100, 1100, 1100}, d[4];
    WeightBlockParams bp{a, 2, b, 2, d, 2, 2, 2, 10};
    ASSERT_EQ(qeviBidirWeight_H264_16u_P2P1R(&bp, 0, 1, 0, 1, 0), QEV_OK);
    EXPECT_EQ(d[0], 1023);
    ASSERT_EQ(qeviBidirWeight_H264_16u_P2P1R(&bp, 0, 1, -1105, 1, -1105), QEV_OK);  // 1100 - 1105 = -5
    EXPECT_EQ(d[0], 0);
    // Only the depth in the record changes, and the same samples and weights now clip at 255.
    bp.bitDepth = 8;
    ASSERT_EQ(qeviBidirWeight_H264_16u_P2P1R(&bp, 0, 1, 0, 1, 0), QEV_OK);
    EXPECT_EQ(d[0], 255);
    ASSERT_EQ(qeviBidirWeightImplicit_H264_16u_P2P1R(&bp, 32, 32), QEV_OK);
    EXPECT_EQ(d[0], 255);

    uint16_t x[4] = {1000, 1000, 1000, 1000};
    // 1000 * 2 - 24 = 1976 fits 12 bits and passes unchanged. The same input at 10 bits, tried
    // next, clips to 1023. The block is refilled in between because the call works in place.
    ASSERT_EQ(qeviUnidirWeight_H264_16u_IP2P1R(x, 2, 0, 2, -24, RoiSize{2, 2}, 12), QEV_OK);
    EXPECT_EQ(x[0], 1976);
    std::fill(x, x + 4, 1000);
    ASSERT_EQ(qeviUnidirWeight_H264_16u_IP2P1R(x, 2, 0, 2, -24, RoiSize{2, 2}, 10), QEV_OK);
    EXPECT_EQ(x[0], 1023);

    std::fill(a, a + 4, 65535);
    std::fill(b, b + 4, 65535);
    // The record still says bit depth 8 here, yet the full 65535 is expected, because the default
    // average does not clip by depth.
    ASSERT_EQ(qeviBidir_H264_16u_P2P1R(&bp), QEV_OK);
    EXPECT_EQ(d[0], 65535);
    // Sums far beyond 32 bits: 65535 * (2^31 - 1) twice, shifted by 31.
    bp.bitDepth = 14;
    // The weighted sum shifts down to 131070, which then clips to the 14-bit maximum. A 32-bit sum
    // would wrap long before the shift.
    ASSERT_EQ(qeviBidirWeight_H264_16u_P2P1R(&bp, 30, kMax32, 0, kMax32, 0), QEV_OK);
    EXPECT_EQ(d[0], 16383);
    // The weights add up to -1. The offset sum of -2^32 + 1 does not fit 32 bits either, and
    // halved with flooring it gives exactly -2^31.
    ASSERT_EQ(qeviBidirWeight_H264_16u_P2P1R(&bp, 30, kMax32, kMin32, kMin32, kMin32), QEV_OK);
    EXPECT_EQ(d[0], 0);  // (65535 * -1 + 2^30) >> 31 = 0, minus 2^31
}

TEST(Weight16u, RefusesBadArgumentsInOrder) {
    std::vector<uint16_t> a(16 * 16, 1), b(16 * 16, 2), d(16 * 16, 7);
    auto params = [&](int32_t s1, int32_t s2, int32_t sd, int32_t w, int32_t h, int32_t bd) {
        // The first source starts mid-buffer, so that a negative step stays inside it.
        return WeightBlockParams{a.data() + 128, s1, b.data(), s2, d.data(), sd, w, h, bd};
    };
    WeightBlockParams noSrc2 = params(16, 16, 16, 4, 4, 10);
    noSrc2.pSrc2 = nullptr;
    // The explicit and implicit weighted forms share one expected code and the default average has
    // its own, since it takes every size from 2 to 16 and tests neither steps nor bit depth.
    struct Case {
        const char* what;
        WeightBlockParams p;
        int32_t logWD;
        StatusCode weighted, deflt;
    };
    // The row of size 4x6 with depth 40 shows that the size is checked before the depth. In the
    // default column, only a null pointer or a side outside 2 to 16 leads to a refusal.
    const Case cases[] = {
        {"null src2", noSrc2, 0, QEV_ERR_NULL_PTR, QEV_ERR_NULL_PTR},
        {"dst step width - 1", params(16, 16, 3, 4, 4, 10), 0, QEV_ERR_STEP, QEV_OK},
        {"negative src1 step", params(-16, 16, 16, 4, 4, 10), 0, QEV_ERR_STEP, QEV_OK},
        {"width 3", params(16, 16, 16, 3, 4, 10), 0, QEV_ERR_SIZE, QEV_OK},
        {"3 x 5", params(16, 16, 16, 3, 5, 10), 0, QEV_ERR_SIZE, QEV_OK},
        {"width 1", params(16, 16, 16, 1, 4, 10), 0, QEV_ERR_SIZE, QEV_ERR_SIZE},
        {"height 17", params(16, 16, 16, 4, 17, 10), 0, QEV_ERR_SIZE, QEV_ERR_SIZE},
        {"negative width", params(16, 16, 16, -4, 4, 10), 0, QEV_ERR_SIZE, QEV_ERR_SIZE},
        {"bit depth 7", params(16, 16, 16, 4, 4, 7), 0, QEV_ERR_RANGE, QEV_OK},
        {"bit depth 15", params(16, 16, 16, 4, 4, 15), 0, QEV_ERR_RANGE, QEV_OK},
        {"bit depth 40", params(16, 16, 16, 4, 4, 40), 0, QEV_ERR_RANGE, QEV_OK},
        {"bad size before bit depth", params(16, 16, 16, 4, 6, 40), 0, QEV_ERR_SIZE, QEV_OK},
        {"logWD 31 (explicit only)", params(16, 16, 16, 4, 4, 10), 31, QEV_ERR_RANGE, QEV_OK},
        {"logWD -1 (explicit only)", params(16, 16, 16, 4, 4, 10), -1, QEV_ERR_RANGE, QEV_OK},
    };
    for (const Case& c : cases) {
        std::fill(d.begin(), d.end(), 7);
        EXPECT_EQ(qeviBidirWeight_H264_16u_P2P1R(&c.p, c.logWD, 1, 0, 1, 0), c.weighted) << c.what;
        if (c.weighted != QEV_OK)
            for (uint16_t v : d) ASSERT_EQ(v, 7) << c.what;
        // The implicit form has no logWD, so the two rows whose only fault is logWD would be
        // accepted by it and are left out.
        if (c.logWD == 0) {
            EXPECT_EQ(qeviBidirWeightImplicit_H264_16u_P2P1R(&c.p, 32, 32), c.weighted) << c.what;
            if (c.weighted != QEV_OK)
                for (uint16_t v : d) ASSERT_EQ(v, 7) << c.what;
        }
        // The default average accepts many of these cases and writes to the destination, so it
        // starts from a fresh fill.
        std::fill(d.begin(), d.end(), 7);
        EXPECT_EQ(qeviBidir_H264_16u_P2P1R(&c.p), c.deflt) << c.what;
        if (c.deflt != QEV_OK)
            for (uint16_t v : d) ASSERT_EQ(v, 7) << c.what;
    }
    // A null record is tried apart from the table, as its cases hold the record by value.
    EXPECT_EQ(qeviBidir_H264_16u_P2P1R(nullptr), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviBidirWeight_H264_16u_P2P1R(nullptr, 0, 1, 0, 1, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviBidirWeightImplicit_H264_16u_P2P1R(nullptr, 1, 1), QEV_ERR_NULL_PTR);

    // The uni-directional form has its own table because it takes a pointer, step and region
    // directly instead of a record.
    struct UniCase {
        const char* what;
        uint16_t* p;
        int32_t step, logWD;
        RoiSize roi;
        int32_t bd;
        StatusCode expect;
    };
    uint16_t* x = d.data();
    // A negative width is a step error here, while the forms that take a record report it as a
    // size error.
    const UniCase unis[] = {
        {"null", nullptr, 16, 0, {4, 4}, 10, QEV_ERR_NULL_PTR},
        {"step", x, 3, 0, {4, 4}, 10, QEV_ERR_STEP},
        {"negative step", x, -16, 0, {4, 4}, 10, QEV_ERR_STEP},
        {"negative width (unsigned test)", x, 16, 0, {-4, 4}, 10, QEV_ERR_STEP},
        {"size", x, 16, 0, {4, 3}, 10, QEV_ERR_SIZE},
        {"bit depth", x, 16, 0, {4, 4}, 16, QEV_ERR_RANGE},
        {"logWD", x, 16, 31, {4, 4}, 10, QEV_ERR_RANGE},
        {"logWD -2", x, 16, -2, {4, 4}, 10, QEV_ERR_RANGE},
    };
    // Weight 3 and offset 1 would turn a 7 into 22 at logWD 0, so untouched 7s show that the call
    // stopped before processing the block it was given.
    for (const UniCase& c : unis) {
        std::fill(d.begin(), d.end(), 7);
        EXPECT_EQ(qeviUnidirWeight_H264_16u_IP2P1R(c.p, c.step, c.logWD, 3, 1, c.roi, c.bd), c.expect) << c.what;
        for (uint16_t v : d) ASSERT_EQ(v, 7) << c.what;
    }
}

}  // namespace
