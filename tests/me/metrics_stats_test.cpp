// Block statistics and activity measures against the scalar model: every
// export on seeded random blocks (exact-size blocks between unreadable pages,
// steps of either sign, 16-bit rows at odd addresses), both names of each
// shared pair, the single-precision variance under every rounding mode, the
// 16s variance against the saturating form within its exact range, one table
// of worked values, the edge-test thresholds and the null pointers.
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/me_metrics_model.h"
#include "support/random.h"

namespace {

using qevtest::Rng;
using qevtest::metrics::Block;
using qevtest::metrics::ResultSlots;
using qevtest::metrics::SampleBlock;
namespace model = qevtest::metrics;

constexpr int32_t kUntouched = 0x5A5A5A5A;

template <typename T>
SampleBlock<T> randomBlock(Rng& rng, int w, int h, int kind, int64_t lo, int64_t hi) {
    SampleBlock<T> b(rng, w, h);
    b.fill([&](int x, int y) { return model::drawValue(rng, kind, x, y, lo, hi); });
    return b;
}

// ---- Zeros ----

TEST(BlockStats, CountZerosMatchesModel) {
    for (uint64_t seed = 9000; seed < 9200; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        qevtest::GuardedArray<int16_t> coeffs(64);
        const int64_t zeroPercent = rng.range(0, 100);
        int expected = 0;
        for (int i = 0; i < 64; ++i) {
            const bool zero = rng.range(1, 100) <= zeroPercent;
            coeffs[i] = zero ? 0 : static_cast<int16_t>(rng.coin() ? rng.range(1, 32767) : rng.range(-32768, -1));
            expected += zero;
        }
        ResultSlots<int32_t> out(1);
        ASSERT_EQ(qeviCountZeros8x8_16s_C1(coeffs.data(), out.data()), QEV_OK);
        EXPECT_EQ(out[0], expected);
        EXPECT_TRUE(out.frontIntact());
    }
}

// ---- Variances and sums ----

using VarSum8Fn = StatusCode (*)(const uint8_t*, int32_t, int32_t*, int32_t*);
using VarSum16Fn = StatusCode (*)(const int16_t*, int32_t, int32_t*, int32_t*);
struct VarSum8Name {
    const char* name;
    VarSum8Fn fn;
};
struct VarSum16Name {
    const char* name;
    VarSum16Fn fn;
};
const VarSum8Name kVarSum8[] = {{"VarMean8x8_8u", qeviVarMean8x8_8u32s_C1R}, {"VarSum8x8_8u", qeviVarSum8x8_8u32s_C1R}};
const VarSum16Name kVarSum16[] = {{"VarMean8x8_16s", qeviVarMean8x8_16s32s_C1R},
                                  {"VarSum8x8_16s", qeviVarSum8x8_16s32s_C1R}};

// Runs a VarMean/VarSum export and checks both results against the model.
template <typename T, typename Fn>
void expectVarSum(Fn fn, SampleBlock<T>& b, int32_t var, int32_t sum) {
    ResultSlots<int32_t> outVar(1), outSum(1);
    ASSERT_EQ(fn(b.data(), b.step(), outVar.data(), outSum.data()), QEV_OK);
    EXPECT_EQ(outVar[0], var);
    EXPECT_EQ(outSum[0], sum);
    EXPECT_TRUE(outVar.frontIntact() && outSum.frontIntact());
}

template <typename T>
model::VarSum exactVarSum(SampleBlock<T>& b) {
    const int64_t s = model::blockSum(b.block(), 8, 8), q = model::blockSumOfSquares(b.block(), 8, 8);
    return {model::floatVariance64(s, q), static_cast<int32_t>(s)};
}

TEST(BlockStats, VariancesMatchModel) {
    for (uint64_t seed = 9300; seed < 9500; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int kind = static_cast<int>(seed % 4);
        SampleBlock<uint8_t> b16 = randomBlock<uint8_t>(rng, 16, 16, kind, 0, 255);
        ResultSlots<int32_t> out(1);
        ASSERT_EQ(qeviVariance16x16_8u32s(b16.data(), b16.step(), out.data()), QEV_OK);
        EXPECT_EQ(out[0], model::variance16x16(b16.block()));
        EXPECT_TRUE(out.frontIntact());

        SampleBlock<uint8_t> b8 = randomBlock<uint8_t>(rng, 8, 8, kind, 0, 255);
        const model::VarSum v8 = exactVarSum(b8);
        for (const VarSum8Name& e : kVarSum8) {
            SCOPED_TRACE(e.name);
            expectVarSum(e.fn, b8, v8.var, v8.sum);
        }
        const int64_t lo = seed % 3 == 0 ? -32768 : -300, hi = seed % 3 == 0 ? 32767 : 300;
        SampleBlock<int16_t> s16 = randomBlock<int16_t>(rng, 8, 8, kind, lo, hi);
        const model::VarSum v16 = exactVarSum(s16);
        for (const VarSum16Name& e : kVarSum16) {
            SCOPED_TRACE(e.name);
            expectVarSum(e.fn, s16, v16.var, v16.sum);
        }
    }
}

// The single-precision variance follows the caller's rounding mode step by
// step. Blocks are searched (fixed seed) until some give different results in
// different modes, so the comparison has cases that tell the modes apart.
TEST(BlockStats, FloatVarianceUnderEveryRoundingMode) {
    const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    const int saved = std::fegetround();
    Rng rng(9600);
    int telling = 0;
    for (int iter = 0; iter < 20000 && telling < 40; ++iter) {
        const bool wide = iter % 2 == 1;
        SampleBlock<uint8_t> b8 = randomBlock<uint8_t>(rng, 8, 8, iter % 4, 0, 255);
        SampleBlock<int16_t> s16 = randomBlock<int16_t>(rng, 8, 8, iter % 4, wide ? -32768 : -4095, wide ? 32767 : 4095);
        int32_t first8 = 0, first16 = 0;
        bool differs = false;
        for (int mode : modes) {
            std::fesetround(mode);
            const model::VarSum v8 = exactVarSum(b8), v16 = exactVarSum(s16);
            int32_t var8 = kUntouched, sum8 = 0, var16 = kUntouched, sum16 = 0;
            const StatusCode st8 = qeviVarMean8x8_8u32s_C1R(b8.data(), b8.step(), &var8, &sum8);
            const StatusCode st16 = qeviVarSum8x8_16s32s_C1R(s16.data(), s16.step(), &var16, &sum16);
            std::fesetround(saved);
            ASSERT_TRUE(st8 == QEV_OK && st16 == QEV_OK);
            ASSERT_EQ(var8, v8.var) << "iteration " << iter << " mode " << mode;
            ASSERT_EQ(var16, v16.var) << "iteration " << iter << " mode " << mode;
            if (mode == FE_TONEAREST) first8 = var8, first16 = var16;
            differs = differs || var8 != first8 || var16 != first16;
        }
        telling += differs;
    }
    EXPECT_GT(telling, 0) << "no block told the rounding modes apart";
}

// The 16s sums are exact; saturating 16-bit column sums and wrapping 32-bit
// square sums agree with them within +-4095, the range where those are exact.
TEST(BlockStats, SixteenBitVarianceAgreesWithSaturatingFormWithinRange) {
    for (uint64_t seed = 9700; seed < 9900; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        SampleBlock<int16_t> b = randomBlock<int16_t>(rng, 8, 8, static_cast<int>(seed % 4), -4095, 4095);
        const model::VarSum sat = model::saturatingVarSum16s(b.block());
        expectVarSum(qeviVarMean8x8_16s32s_C1R, b, sat.var, sat.sum);
    }
}

// ---- Deviation, frame/field activity, edges ----

TEST(BlockStats, DeviationAndActivityMatchModel) {
    for (uint64_t seed = 10000; seed < 10200; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int kind = static_cast<int>(seed % 4);
        SampleBlock<uint8_t> b16 = randomBlock<uint8_t>(rng, 16, 16, kind, 0, 255);
        SampleBlock<uint8_t> b8 = randomBlock<uint8_t>(rng, 8, 8, kind, 0, 255);
        ResultSlots<int32_t> out(1), field(1);
        ASSERT_EQ(qeviMeanAbsDev16x16_8u32s_C1R(b16.data(), b16.step(), out.data()), QEV_OK);
        EXPECT_EQ(out[0], model::meanAbsDev(b16.block(), 256));
        ASSERT_EQ(qeviMeanAbsDev8x8_8u32s_C1R(b8.data(), b8.step(), out.data()), QEV_OK);
        EXPECT_EQ(out[0], model::meanAbsDev(b8.block(), 64));

        const model::FrameField f8 = model::frameFieldSAD(b16.block());
        ASSERT_EQ(qeviFrameFieldSAD16x16_8u32s_C1R(b16.data(), b16.step(), out.data(), field.data()), QEV_OK);
        EXPECT_TRUE(out[0] == f8.frame && field[0] == f8.field) << out[0] << " " << field[0];
        const int64_t lo = seed % 2 ? -32768 : -500, hi = seed % 2 ? 32767 : 500;
        SampleBlock<int16_t> s16 = randomBlock<int16_t>(rng, 16, 16, kind, lo, hi);
        const model::FrameField f16 = model::frameFieldSAD(s16.block());
        ASSERT_EQ(qeviFrameFieldSAD16x16_16s32s_C1R(s16.data(), s16.step(), out.data(), field.data()), QEV_OK);
        EXPECT_TRUE(out[0] == f16.frame && field[0] == f16.field) << out[0] << " " << field[0];
        EXPECT_TRUE(out.frontIntact() && field.frontIntact());
    }
}

const int32_t kDiffThresholds[] = {INT_MIN, -256, -1, 0, 1, 2, 5, 20, 100, 126, 127, 128, 200, 254, 255, 256, 1000,
                                   32767, 32768, 65534, 65535, 65536, INT_MAX};
const int32_t kCountThresholds[] = {INT_MIN, -256, -1, 0, 1, 14, 15, 50, 100, 224, 225, 255, 256, 257, 511, INT_MAX};

// Runs both edge tests on one block pair and checks them against the model.
void expectEdges(SampleBlock<uint8_t>& b8, SampleBlock<uint16_t>& b16, int32_t diffThreshold, int32_t countThreshold) {
    SCOPED_TRACE("diffThreshold " + std::to_string(diffThreshold) + " countThreshold " + std::to_string(countThreshold));
    ResultSlots<uint8_t> r8(1, 0xA5);
    ASSERT_EQ(qeviEdgesDetect16x16_8u_C1R(b8.data(), b8.step(), diffThreshold, countThreshold, r8.data()), QEV_OK);
    EXPECT_EQ(r8[0], model::edgesDetect(b8.block(), diffThreshold, countThreshold));
    EXPECT_TRUE(r8.frontIntact(0xA5));
    ResultSlots<int32_t> r16(1);
    ASSERT_EQ(qeviEdgesDetect16x16_16u_C1R(b16.data(), b16.step(), diffThreshold, countThreshold, r16.data()), QEV_OK);
    EXPECT_EQ(r16[0], model::edgesDetect(b16.block(), diffThreshold, countThreshold));
    EXPECT_TRUE(r16.frontIntact());
}

TEST(BlockStats, EdgesDetectMatchesModel) {
    for (uint64_t seed = 10300; seed < 10400; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int kind = static_cast<int>(seed % 4);
        SampleBlock<uint8_t> b8 = randomBlock<uint8_t>(rng, 16, 16, kind, 0, 255);
        SampleBlock<uint16_t> b16 = randomBlock<uint16_t>(rng, 16, 16, kind, 0, seed % 2 ? 65535 : 1023);
        for (int32_t d : kDiffThresholds) expectEdges(b8, b16, d, static_cast<int32_t>(rng.range(-2, 230)));
        for (int32_t c : kCountThresholds) expectEdges(b8, b16, static_cast<int32_t>(rng.range(-1, 300)), c);
        // Thresholds around the block's own differences.
        for (int i = 0; i < 8; ++i)
            expectEdges(b8, b16, static_cast<int32_t>(rng.range(0, 64)), static_cast<int32_t>(rng.range(0, 225)));
    }
}

// ---- Worked values ----

// One table of blocks with known results: fill(x, y) for 8-bit blocks and
// fill16(x, y) for 16-bit ones, then the expected results of every export that
// the case names (-1: not checked).
struct Worked {
    const char* name;
    int (*fill)(int x, int y);
    int (*fill16)(int x, int y);
    int64_t variance16x16, meanAbsDev16, meanAbsDev8, var8x8, sum8x8, frame, field, frame16, field16;
};
const Worked kWorked[] = {
    {"flat 255", [](int, int) { return 255; }, [](int, int) { return 300; }, 0, 0, 0, 0, 16320, 0, 0, 0, 0},
    // 8x8: 32 samples of 0 and 32 of 255 give 16256 (from 16256.25) and sum 8160,
    // mean 128, deviation 8160; 16x16: 128 of each, 4161600 and deviation 32640.
    {"halves 0 and 255", [](int x, int) { return x % 8 < 4 ? 0 : 255; }, [](int, int y) { return y < 8 ? 0 : 300; },
     4161600, 32640, 8160, 16256, 8160, 0, 0, 0, 2 * 300 * 16},
    // Rows alternating 0 and 255: frame 57120, field 0; 16s rows of 0 and 300:
    // frame 67200 (exact, beyond 16 bits), field 0.
    {"alternating rows", [](int, int y) { return y & 1 ? 255 : 0; }, [](int, int y) { return y & 1 ? 300 : 0; }, 4161600,
     32640, 8160, 16256, 8160, 57120, 0, 67200, 0},
    // Rows 0..7 of 0 and 8..15 of 255: frame 0 (rows 7 and 8 are not paired), field 8160.
    {"top and bottom halves", [](int, int y) { return y < 8 ? 0 : 255; }, [](int, int y) { return y < 8 ? -32768 : 32767; },
     4161600, 32640, 0, 0, 0, 0, 8160, 0, 2 * 16 * 65535},
    {"16s extremes alternating", [](int x, int) { return x; }, [](int x, int y) { return (x + y) & 1 ? 32767 : -32768; },
     -1, -1, -1, -1, -1, 0, 0, 14 * 16 * 65535, 0},
};

TEST(BlockStats, WorkedValues) {
    for (const Worked& c : kWorked) {
        SCOPED_TRACE(c.name);
        SampleBlock<uint8_t> b16(16, 16, 21, true, false), b8(8, 8, 8, false, true);
        b16.fill(c.fill);
        b8.fill(c.fill);
        SampleBlock<int16_t> s16(16, 16, 35, false, false);
        s16.fill(c.fill16);
        int32_t r = 0, r2 = 0;
        const auto check = [](int64_t expected, int64_t got, const char* what) {
            if (expected >= 0) EXPECT_EQ(got, expected) << what;
        };
        ASSERT_EQ(qeviVariance16x16_8u32s(b16.data(), b16.step(), &r), QEV_OK);
        check(c.variance16x16, r, "variance 16x16");
        ASSERT_EQ(qeviMeanAbsDev16x16_8u32s_C1R(b16.data(), b16.step(), &r), QEV_OK);
        check(c.meanAbsDev16, r, "deviation 16x16");
        ASSERT_EQ(qeviMeanAbsDev8x8_8u32s_C1R(b8.data(), b8.step(), &r), QEV_OK);
        check(c.meanAbsDev8, r, "deviation 8x8");
        for (const VarSum8Name& e : kVarSum8) {
            ASSERT_EQ(e.fn(b8.data(), b8.step(), &r, &r2), QEV_OK);
            check(c.var8x8, r, e.name);
            check(c.sum8x8, r2, e.name);
        }
        ASSERT_EQ(qeviFrameFieldSAD16x16_8u32s_C1R(b16.data(), b16.step(), &r, &r2), QEV_OK);
        check(c.frame, r, "frame");
        check(c.field, r2, "field");
        ASSERT_EQ(qeviFrameFieldSAD16x16_16s32s_C1R(s16.data(), s16.step(), &r, &r2), QEV_OK);
        check(c.frame16, r, "frame 16s");
        check(c.field16, r2, "field 16s");
    }
}

// The 16s variance at the extremes of the sample range, where 16-bit column
// sums would saturate and 32-bit square sums wrap.
TEST(BlockStats, SixteenBitVarianceAtExtremes) {
    struct Case {
        const char* name;
        int (*fill)(int x, int y);
        int32_t var, sum;
    };
    const Case cases[] = {
        {"all -32768", [](int, int) { return -32768; }, 0, -32768 * 64},
        {"all 32767", [](int, int) { return 32767; }, 0, 32767 * 64},
        // Half -32768, half 32767: mean -0.5, variance 32767.5^2 = 1073709056.25,
        // in single precision 1073709056.
        {"halves -32768 and 32767", [](int x, int) { return x < 4 ? -32768 : 32767; }, 1073709056, -32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleBlock<int16_t> b(8, 8, 17, true, true);
        b.fill(c.fill);
        const model::VarSum m = exactVarSum(b);
        EXPECT_EQ(m.var, c.var);
        EXPECT_EQ(m.sum, c.sum);
        for (const VarSum16Name& e : kVarSum16) {
            SCOPED_TRACE(e.name);
            expectVarSum(e.fn, b, c.var, c.sum);
        }
    }
}

TEST(BlockStats, CountZerosAllAndNone) {
    qevtest::GuardedArray<int16_t> coeffs(64);
    for (int i = 0; i < 64; ++i) coeffs[i] = 0;
    int32_t count = -1;
    ASSERT_EQ(qeviCountZeros8x8_16s_C1(coeffs.data(), &count), QEV_OK);
    EXPECT_EQ(count, 64);
    for (int i = 0; i < 64; ++i) coeffs[i] = static_cast<int16_t>(i % 2 ? -1 - i : 1 + 500 * i);
    ASSERT_EQ(qeviCountZeros8x8_16s_C1(coeffs.data(), &count), QEV_OK);
    EXPECT_EQ(count, 0);
}

// Edge test cases: a flat block gives 0 for any count threshold of 0 or more;
// one differing bottom-right sample flags nothing; a different column 15 flags
// the 15 samples of column 14 (1 with a count threshold of 14, 0 with 15);
// every threshold is read whole as a signed 32-bit value: 127 and 200 are
// plain difference thresholds on the 8-bit form (not a capped difference
// against a signed byte), 256 a plain count threshold (not its low byte), and
// the 16-bit form computes and writes a result for every threshold.
TEST(BlockStats, EdgesDetectWorkedThresholds) {
    struct Case {
        const char* name;
        int (*fill)(int x, int y);
        int32_t diffThreshold, countThreshold;
        int expected8, expected16;
    };
    const Case cases[] = {
        {"flat", [](int, int) { return 77; }, 0, 0, 0, 0},
        {"flat, negative difference threshold", [](int, int) { return 77; }, -1, 224, 1, 1},
        {"flat, count threshold 225", [](int, int) { return 77; }, -1, 225, 0, 0},
        {"bottom-right sample", [](int x, int y) { return x == 15 && y == 15 ? 255 : 0; }, 10, 0, 0, 0},
        {"column 15, count 14", [](int x, int) { return x == 15 ? 200 : 0; }, 150, 14, 1, 1},
        {"column 15, count 15", [](int x, int) { return x == 15 ? 200 : 0; }, 150, 15, 0, 0},
        {"alternating columns, threshold 127", [](int x, int) { return x & 1 ? 255 : 0; }, 127, 0, 1, 1},
        {"alternating columns, threshold 254", [](int x, int) { return x & 1 ? 255 : 0; }, 254, 0, 1, 1},
        {"alternating columns, threshold 255", [](int x, int) { return x & 1 ? 255 : 0; }, 255, -1, 1, 1},
        {"alternating columns, threshold 255, count 0", [](int x, int) { return x & 1 ? 255 : 0; }, 255, 0, 0, 0},
        {"column 15 by 150, threshold 200", [](int x, int) { return x == 15 ? 150 : 0; }, 200, 0, 0, 0},
        {"column 15 by 201, threshold 200", [](int x, int) { return x == 15 ? 201 : 0; }, 200, 0, 1, 1},
        {"one sample, count threshold 256", [](int x, int y) { return x == 3 && y == 3 ? 90 : 0; }, 10, 256, 0, 0},
        {"everything, count threshold 256", [](int x, int) { return x & 1 ? 90 : 0; }, -1, 256, 0, 0},
        {"flat, count threshold -1", [](int, int) { return 5; }, 65535, -1, 1, 1},
        {"one sample, count threshold 257", [](int x, int y) { return x == 3 && y == 3 ? 90 : 0; }, 10, 257, 0, 0},
        {"threshold 65536", [](int x, int) { return x & 1 ? 255 : 0; }, 65536, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleBlock<uint8_t> b8(16, 16, 16, false, true);
        SampleBlock<uint16_t> b16(16, 16, 33, true, false);
        b8.fill(c.fill);
        b16.fill(c.fill);
        uint8_t r8 = 0xA5;
        int32_t r16 = kUntouched;
        ASSERT_EQ(qeviEdgesDetect16x16_8u_C1R(b8.data(), b8.step(), c.diffThreshold, c.countThreshold, &r8), QEV_OK);
        ASSERT_EQ(qeviEdgesDetect16x16_16u_C1R(b16.data(), b16.step(), c.diffThreshold, c.countThreshold, &r16), QEV_OK);
        EXPECT_EQ(r8, c.expected8);
        EXPECT_EQ(r16, c.expected16);
        EXPECT_EQ(model::edgesDetect(b8.block(), c.diffThreshold, c.countThreshold), c.expected8);
    }
    // On 16-bit samples: differences above 255, up to 65535.
    SampleBlock<uint16_t> wide(16, 16, 32, false, false);
    wide.fill([](int x, int) { return x & 1 ? 65535 : 0; });
    for (int32_t d : {0, 255, 65534, 65535}) {
        int32_t r = kUntouched;
        ASSERT_EQ(qeviEdgesDetect16x16_16u_C1R(wide.data(), wide.step(), d, 224, &r), QEV_OK);
        EXPECT_EQ(r, d < 65535 ? 1 : 0) << "diffThreshold " << d;
    }
}

// ---- Null pointers ----

// Each tested pointer null in turn: -8 and nothing written.
TEST(BlockStats, NullPointers) {
    const uint8_t block8[16 * 16] = {};
    const int16_t block16[16 * 16] = {};
    const uint16_t blockU16[16 * 16] = {};
    ResultSlots<int32_t> a(1), b(1);
    ResultSlots<uint8_t> e8(1, 0xA5);
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE("pointer " + std::to_string(which));
        const uint8_t* s8 = which == 0 ? nullptr : block8;
        const int16_t* s16 = which == 0 ? nullptr : block16;
        const uint16_t* u16 = which == 0 ? nullptr : blockU16;
        int32_t* first = which == 1 ? nullptr : a.data();
        int32_t* second = which == 2 ? nullptr : b.data();
        if (which < 2) {
            // CountZeros tests pCount, then pSrc.
            EXPECT_EQ(qeviCountZeros8x8_16s_C1(which == 1 ? nullptr : block16, which == 0 ? nullptr : a.data()),
                      QEV_ERR_NULL_PTR);
            EXPECT_EQ(qeviVariance16x16_8u32s(s8, 16, first), QEV_ERR_NULL_PTR);
            EXPECT_EQ(qeviMeanAbsDev16x16_8u32s_C1R(s8, 16, first), QEV_ERR_NULL_PTR);
            EXPECT_EQ(qeviMeanAbsDev8x8_8u32s_C1R(s8, 16, first), QEV_ERR_NULL_PTR);
            EXPECT_EQ(qeviEdgesDetect16x16_16u_C1R(u16, 32, 0, -1, first), QEV_ERR_NULL_PTR);
            EXPECT_EQ(qeviEdgesDetect16x16_8u_C1R(s8, 16, 0, -1, which == 1 ? nullptr : e8.data()), QEV_ERR_NULL_PTR);
        }
        for (const VarSum8Name& e : kVarSum8) EXPECT_EQ(e.fn(s8, 16, first, second), QEV_ERR_NULL_PTR) << e.name;
        for (const VarSum16Name& e : kVarSum16) EXPECT_EQ(e.fn(s16, 32, first, second), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(qeviFrameFieldSAD16x16_8u32s_C1R(s8, 16, first, second), QEV_ERR_NULL_PTR);
        EXPECT_EQ(qeviFrameFieldSAD16x16_16s32s_C1R(s16, 32, first, second), QEV_ERR_NULL_PTR);
    }
    EXPECT_TRUE(a[0] == kUntouched && b[0] == kUntouched && e8[0] == 0xA5);
}

}  // namespace
