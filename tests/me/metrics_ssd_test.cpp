// Squared differences and difference statistics at half-sample positions
// against the scalar model: every export over one table of position codes per
// reading rule, on seeded random blocks whose references hold exactly the area
// the position reads (flush against unreadable pages), with the results in
// guarded slots; refused codes leave every output untouched. Then the worked
// values and the null pointers.
#include <gtest/gtest.h>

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

// Every code of 0..15, the first codes outside, and the extremes.
const int32_t kCodes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 28, -1, -4, -13, INT_MIN, INT_MAX};

// How an export reads its code: the McType whose prediction it makes, or -1
// for a refused code.
enum class Reading { Shifted, Exact, Bits };
int effectiveMcType(Reading reading, int32_t code) {
    switch (reading) {
        case Reading::Shifted: return model::shiftedMcType(code);
        case Reading::Exact: return (code & ~12) == 0 ? code : -1;
        default: return ((code >> 3) & 1) * 8 + ((code >> 2) & 1) * 4;
    }
}

// The prediction a code gives by its reading rule (from the formula of that
// rule: the four-sample form for the bit readings).
int predictFor(Reading reading, const Block<uint8_t>& r, int x, int y, int32_t code) {
    if (reading == Reading::Bits) return model::predictByBits(r, x, y, code);
    return model::predictMcType(r, x, y, effectiveMcType(reading, code));
}

// A reference block holding exactly the area the code's prediction reads (the
// whole 16 + 1 square for refused codes).
SampleBlock<uint8_t> referenceFor(Rng& rng, int w, int h, int mcType, int kind) {
    const int cols = mcType < 0 ? w + 1 : model::columnsRead(w, mcType), rows = mcType < 0 ? h + 1 : model::rowsRead(h, mcType);
    SampleBlock<uint8_t> ref(rng, cols, rows);
    ref.fill([&](int x, int y) { return model::drawValue(rng, kind, x, y, 0, 255); });
    return ref;
}

SampleBlock<uint8_t> currentBlock(Rng& rng, int w, int h, int kind) {
    SampleBlock<uint8_t> cur(rng, w, h);
    cur.fill([&](int x, int y) { return model::drawValue(rng, kind, x + 1, y + 2, 0, 255); });
    return cur;
}

std::string codeTrace(const char* name, int32_t code, uint64_t seed) {
    return std::string(name) + " mcType " + std::to_string(code) + " " + qevtest::seedTrace(seed);
}

// ---- SSD 4x4, 8x8 and the 16x16 squared difference ----

using SsdFn = StatusCode (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*, int32_t);
StatusCode sqrDiff16x16(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* out, int32_t code) {
    return qeviSqrDiff16x16_8u32s(s, ss, r, rs, code, out);
}
struct SsdExport {
    const char* name;
    SsdFn fn;
    int size;
    Reading reading;
};
const SsdExport kSsd[] = {
    {"SSD4x4", qeviSSD4x4_8u32s_C1R, 4, Reading::Shifted},
    {"SSD8x8", qeviSSD8x8_8u32s_C1R, 8, Reading::Shifted},
    {"SqrDiff16x16", sqrDiff16x16, 16, Reading::Exact},
};

TEST(Ssd, MatchesModelForEveryCode) {
    uint64_t seed = 5000;
    for (const SsdExport& e : kSsd)
        for (int32_t code : kCodes)
            for (int iter = 0; iter < 16; ++iter) {
                ++seed;
                SCOPED_TRACE(codeTrace(e.name, code, seed));
                Rng rng(seed);
                const int mc = effectiveMcType(e.reading, code), kind = iter % 4;
                SampleBlock<uint8_t> cur = currentBlock(rng, e.size, e.size, kind);
                SampleBlock<uint8_t> ref = referenceFor(rng, e.size, e.size, mc, kind);
                ResultSlots<int32_t> out(1);
                const StatusCode st = e.fn(cur.data(), cur.step(), ref.data(), ref.step(), out.data(), code);
                EXPECT_TRUE(out.frontIntact());
                if (mc < 0) {
                    EXPECT_EQ(st, QEV_ERR_BAD_ARG);
                    EXPECT_EQ(out[0], 0x5A5A5A5A);
                    continue;
                }
                ASSERT_EQ(st, QEV_OK);
                const Block<uint8_t> r = ref.block();
                EXPECT_EQ(out[0], model::ssd(cur.block(), e.size, e.size,
                                             [&](int x, int y) { return predictFor(e.reading, r, x, y, code); }));
            }
}

TEST(Ssd, BidirectionalMatchesModelForEveryCodePair) {
    uint64_t seed = 6000;
    for (int32_t codeF : kCodes)
        for (int32_t codeB : {0, 4, 8, 12, 1, 5, 9, 13, 16, -1}) {
            ++seed;
            SCOPED_TRACE(codeTrace("SqrDiff16x16B", codeF, seed) + " mcTypeB " + std::to_string(codeB));
            Rng rng(seed);
            const int kind = static_cast<int>(seed % 4);
            SampleBlock<uint8_t> cur = currentBlock(rng, 16, 16, kind);
            SampleBlock<uint8_t> refF = referenceFor(rng, 16, 16, effectiveMcType(Reading::Bits, codeF), kind);
            SampleBlock<uint8_t> refB = referenceFor(rng, 16, 16, effectiveMcType(Reading::Bits, codeB), kind);
            ResultSlots<int32_t> out(1);
            ASSERT_EQ(qeviSqrDiff16x16B_8u32s(cur.data(), cur.step(), refF.data(), refF.step(), codeF, refB.data(),
                                              refB.step(), codeB, out.data()),
                      QEV_OK);
            const Block<uint8_t> f = refF.block(), b = refB.block();
            EXPECT_EQ(out[0], model::ssd(cur.block(), 16, 16, [&](int x, int y) {
                          return (model::predictByBits(f, x, y, codeF) + model::predictByBits(b, x, y, codeB) + 1) >> 1;
                      }));
            EXPECT_TRUE(out.frontIntact());
        }
}

// ---- Difference statistics ----

using VarMeanDiffFn = StatusCode (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, const int32_t*, int32_t*,
                                     int32_t*, int32_t);
struct VarMeanDiffExport {
    const char* name;
    VarMeanDiffFn fn;
    int h;
    Reading reading;
};
const VarMeanDiffExport kVarMeanDiff[] = {
    {"VarMeanDiff16x16", qeviVarMeanDiff16x16_8u32s_C1R, 16, Reading::Exact},
    {"VarMeanDiff16x8", qeviVarMeanDiff16x8_8u32s_C1R, 8, Reading::Bits},
};

// The true source sum of 8x8 part k (raster order) of a 16-wide block.
int32_t partSum(SampleBlock<uint8_t>& cur, int k) {
    int32_t s = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) s += static_cast<int32_t>(cur.block()(8 * (k % 2) + x, 8 * (k / 2) + y));
    return s;
}

// Source sums: the true ones, off by a little, or anything a 32-bit value holds.
int32_t drawSourceSum(Rng& rng, int64_t trueSum, int iter) {
    switch (iter % 4) {
        case 0:
        case 1: return static_cast<int32_t>(trueSum);
        case 2: return static_cast<int32_t>(trueSum + rng.range(-600, 600));
        default: {
            static const int32_t kExtremes[] = {INT_MIN, INT_MAX, INT_MIN + 7, INT_MAX - 9, -1, 0};
            return rng.coin() ? kExtremes[rng.range(0, 5)] : static_cast<int32_t>(rng.range(INT_MIN, INT_MAX));
        }
    }
}

// Runs a statistics export and checks every part against the model, or that a
// refused code leaves all outputs as they were.
void checkVarMeanDiff(const VarMeanDiffExport& e, SampleBlock<uint8_t>& cur, SampleBlock<uint8_t>& ref, int32_t code,
                      const std::vector<int32_t>& srcSum) {
    const size_t parts = e.h / 4;
    ResultSlots<int32_t> sums(parts), var(parts), mean(parts);
    for (size_t k = 0; k < parts; ++k) sums[k] = srcSum[k];
    const StatusCode st = e.fn(cur.data(), cur.step(), ref.data(), ref.step(), sums.data(), var.data(), mean.data(), code);
    EXPECT_TRUE(var.frontIntact() && mean.frontIntact() && sums.frontIntact());
    for (size_t k = 0; k < parts; ++k) EXPECT_EQ(sums[k], srcSum[k]);
    if (effectiveMcType(e.reading, code) < 0) {
        EXPECT_EQ(st, QEV_ERR_BAD_ARG);
        for (size_t k = 0; k < parts; ++k) EXPECT_TRUE(var[k] == 0x5A5A5A5A && mean[k] == 0x5A5A5A5A) << "part " << k;
        return;
    }
    ASSERT_EQ(st, QEV_OK);
    const Block<uint8_t> r = ref.block();
    for (size_t k = 0; k < parts; ++k) {
        const model::PartStats m = model::partStats(cur.block(), 8 * static_cast<int>(k % 2), 8 * static_cast<int>(k / 2),
                                                    srcSum[k],
                                                    [&](int x, int y) { return predictFor(e.reading, r, x, y, code); });
        EXPECT_EQ(var[k], m.var) << "part " << k << " source sum " << srcSum[k];
        EXPECT_EQ(mean[k], m.mean) << "part " << k << " source sum " << srcSum[k];
    }
}

TEST(VarMeanDiff, MatchesModelForEveryCodeAndSourceSum) {
    uint64_t seed = 7000;
    for (const VarMeanDiffExport& e : kVarMeanDiff)
        for (int32_t code : kCodes)
            for (int iter = 0; iter < 12; ++iter) {
                ++seed;
                SCOPED_TRACE(codeTrace(e.name, code, seed));
                Rng rng(seed);
                const int kind = iter % 4;
                SampleBlock<uint8_t> cur = currentBlock(rng, 16, e.h, kind);
                SampleBlock<uint8_t> ref = referenceFor(rng, 16, e.h, effectiveMcType(e.reading, code), kind);
                std::vector<int32_t> srcSum;
                for (int k = 0; k < e.h / 4; ++k) srcSum.push_back(drawSourceSum(rng, partSum(cur, k), iter));
                checkVarMeanDiff(e, cur, ref, code, srcSum);
            }
}

// ---- Worked values ----

// The four-sample position takes all four samples at once: 0, 0, 0, 1 predict
// 0 (two rounding-up averages in a row would give 1) and 0, 1, 1, 1 predict 1;
// at the two-sample positions 10 and 11 predict 11. Each reference pattern puts
// the same samples under every prediction, so against a current block of zeros
// the 4x4 SSD is 16 p^2.
TEST(Ssd, FourSampleAndTwoSamplePredictions) {
    struct Case {
        const char* name;
        int32_t mcType;
        int (*ref)(int x, int y);
        int prediction;
    };
    const Case cases[] = {
        {"0 0 0 1", 12, [](int x, int y) { return (x & y & 1) ? 1 : 0; }, 0},
        {"0 1 1 1", 12, [](int x, int y) { return (x & y & 1) ? 0 : 1; }, 1},
        {"255 255 255 254", 12, [](int x, int y) { return (x & y & 1) ? 254 : 255; }, 255},
        {"vertical 10 11", 4, [](int, int y) { return y & 1 ? 11 : 10; }, 11},
        {"horizontal 10 11", 8, [](int x, int) { return x & 1 ? 11 : 10; }, 11},
        {"full", 0, [](int, int) { return 10; }, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleBlock<uint8_t> cur(4, 4, 4, false, false);
        cur.fill([](int, int) { return 0; });
        const int cols = model::columnsRead(4, c.mcType), rows = model::rowsRead(4, c.mcType);
        SampleBlock<uint8_t> ref(cols, rows, cols, false, true);
        ref.fill(c.ref);
        ResultSlots<int32_t> out(1);
        ASSERT_EQ(qeviSSD4x4_8u32s_C1R(cur.data(), cur.step(), ref.data(), ref.step(), out.data(), c.mcType), QEV_OK);
        EXPECT_EQ(out[0], 16 * c.prediction * c.prediction);
        EXPECT_EQ(model::predictMcType(ref.block(), 1, 2, c.mcType), c.prediction);
    }
}

// In the bidirectional form predictions 10 and 11 average to 11.
TEST(Ssd, BidirectionalAverageRoundsUp) {
    SampleBlock<uint8_t> cur(16, 16, 16, false, false), refF(16, 16, 16, false, true), refB(16, 16, 16, true, false);
    cur.fill([](int, int) { return 0; });
    refF.fill([](int, int) { return 10; });
    refB.fill([](int, int) { return 11; });
    ResultSlots<int32_t> out(1);
    ASSERT_EQ(qeviSqrDiff16x16B_8u32s(cur.data(), 16, refF.data(), 16, 0, refB.data(), refB.step(), 0, out.data()), QEV_OK);
    EXPECT_EQ(out[0], 256 * 121);
}

// The largest SSD: 255 against 0 at McType 0 gives 16,646,400 for 16x16; each
// quarter then has mean 2040 and variance 0 with the true source sum 16320.
TEST(Ssd, LargestDifferences) {
    SampleBlock<uint8_t> cur(16, 16, 16, false, false), ref(16, 16, 16, true, true);
    cur.fill([](int, int) { return 255; });
    ref.fill([](int, int) { return 0; });
    ResultSlots<int32_t> out(1);
    ASSERT_EQ(qeviSqrDiff16x16_8u32s(cur.data(), 16, ref.data(), ref.step(), 0, out.data()), QEV_OK);
    EXPECT_EQ(out[0], 16646400);
    ASSERT_EQ(qeviSqrDiff16x16B_8u32s(cur.data(), 16, ref.data(), ref.step(), 0, ref.data(), ref.step(), 0, out.data()),
              QEV_OK);
    EXPECT_EQ(out[0], 16646400);
    ASSERT_EQ(qeviSSD8x8_8u32s_C1R(cur.data(), 16, ref.data(), ref.step(), out.data(), 0), QEV_OK);
    EXPECT_EQ(out[0], 64 * 65025);

    ResultSlots<int32_t> sums(4), var(4), mean(4);
    for (int k = 0; k < 4; ++k) sums[k] = 16320;
    ASSERT_EQ(qeviVarMeanDiff16x16_8u32s_C1R(cur.data(), 16, ref.data(), ref.step(), sums.data(), var.data(), mean.data(), 0),
              QEV_OK);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(mean[k] == 2040 && var[k] == 0) << "part " << k;
}

// Hand-made parts: a block equal to its reference gives mean 0 and variance 0;
// differences summing to -9 give mean -1 (truncation toward zero, not -2); a
// part whose squared sum is not above the square of its mean gets variance 0.
TEST(VarMeanDiff, WorkedParts) {
    struct Case {
        const char* name;
        int (*cur)(int x, int y);
        int (*ref)(int x, int y);
        int32_t srcSumOffset;  // added to the true source sum
        int32_t mean, var;     // of every part
    };
    const Case cases[] = {
        {"equal", [](int x, int y) { return (x * 13 + y * 7) & 255; }, [](int x, int y) { return (x * 13 + y * 7) & 255; }, 0,
         0, 0},
        // Nine samples one below the reference: sum -9, mean -1; S = 9 > 1, (9 - 1) / 64 = 0.
        {"sum -9", [](int x, int y) { return (x % 8) * 8 + (y % 8) < 9 ? 99 : 100; }, [](int, int) { return 100; }, 0, -1, 0},
        // Every difference 3: S = 576, mean 24, 576 = 24^2 is not above it.
        {"flat +3", [](int, int) { return 103; }, [](int, int) { return 100; }, 0, 24, 0},
        // Differences +-20 alternating: mean 0, variance 400.
        {"alternating +-20", [](int x, int y) { return (x + y) & 1 ? 120 : 80; }, [](int, int) { return 100; }, 0, 0, 400},
        // A wrong source sum, +64 off: mean 8, S = 0, variance 0.
        {"source sum off by 64", [](int, int) { return 50; }, [](int, int) { return 50; }, 64, 8, 0},
    };
    for (const Case& c : cases)
        for (const VarMeanDiffExport& e : kVarMeanDiff) {
            SCOPED_TRACE(std::string(c.name) + " " + e.name);
            SampleBlock<uint8_t> cur(16, e.h, 19, false, false), ref(16, e.h, 16, true, true);
            cur.fill(c.cur);
            ref.fill(c.ref);
            const size_t parts = e.h / 4;
            ResultSlots<int32_t> sums(parts), var(parts), mean(parts);
            for (size_t k = 0; k < parts; ++k) sums[k] = partSum(cur, static_cast<int>(k)) + c.srcSumOffset;
            ASSERT_EQ(e.fn(cur.data(), cur.step(), ref.data(), ref.step(), sums.data(), var.data(), mean.data(), 0), QEV_OK);
            for (size_t k = 0; k < parts; ++k) EXPECT_TRUE(mean[k] == c.mean && var[k] == c.var) << "part " << k;
        }
}

// The source sums may share storage with the means (read before anything is written).
TEST(VarMeanDiff, SourceSumsInPlaceOfMeans) {
    Rng rng(8100);
    SampleBlock<uint8_t> cur = currentBlock(rng, 16, 16, 0), ref = referenceFor(rng, 16, 16, 12, 0);
    ResultSlots<int32_t> var(4), meanApart(4), varApart(4), inPlace(4);
    for (int k = 0; k < 4; ++k) inPlace[k] = 9000 + 100 * k;
    const std::vector<int32_t> sums = {inPlace[0], inPlace[1], inPlace[2], inPlace[3]};
    ASSERT_EQ(qeviVarMeanDiff16x16_8u32s_C1R(cur.data(), cur.step(), ref.data(), ref.step(), sums.data(), varApart.data(),
                                             meanApart.data(), 12),
              QEV_OK);
    ASSERT_EQ(qeviVarMeanDiff16x16_8u32s_C1R(cur.data(), cur.step(), ref.data(), ref.step(), inPlace.data(), var.data(),
                                             inPlace.data(), 12),
              QEV_OK);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(inPlace[k] == meanApart[k] && var[k] == varApart[k]) << "part " << k;
}

// ---- Null pointers ----

// Each pointer null in turn, in every export, in the order the exports test
// them: -8 and nothing written, refused position codes included.
TEST(Ssd, NullPointers) {
    const uint8_t block[17 * 17] = {};
    const int32_t srcSum[4] = {};
    const auto samples = [&](int which, int i) { return which == i ? nullptr : block; };
    for (int which = 0; which < 3; ++which) {  // pSrc, pRef, pSSD
        SCOPED_TRACE("pointer " + std::to_string(which));
        ResultSlots<int32_t> out(1);
        int32_t* result = which == 2 ? nullptr : out.data();
        for (const SsdExport& e : kSsd)
            for (int32_t code : {0, 5})
                EXPECT_EQ(e.fn(samples(which, 0), 17, samples(which, 1), 17, result, code), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(out[0], 0x5A5A5A5A);
    }
    for (int which = 0; which < 4; ++which) {  // pSrc, pRefF, pRefB, pSSD
        SCOPED_TRACE("pointer " + std::to_string(which));
        ResultSlots<int32_t> out(1);
        EXPECT_EQ(qeviSqrDiff16x16B_8u32s(samples(which, 0), 17, samples(which, 1), 17, 12, samples(which, 2), 17, 12,
                                          which == 3 ? nullptr : out.data()),
                  QEV_ERR_NULL_PTR);
        EXPECT_EQ(out[0], 0x5A5A5A5A);
    }
    for (int which = 0; which < 5; ++which) {  // pSrc, pRef, pSrcSum, pVar, pMean
        SCOPED_TRACE("pointer " + std::to_string(which));
        ResultSlots<int32_t> var(4), mean(4);
        for (const VarMeanDiffExport& e : kVarMeanDiff)
            for (int32_t code : {0, 3})
                EXPECT_EQ(e.fn(samples(which, 0), 17, samples(which, 1), 17, which == 2 ? nullptr : srcSum,
                               which == 3 ? nullptr : var.data(), which == 4 ? nullptr : mean.data(), code),
                          QEV_ERR_NULL_PTR)
                    << e.name;
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(var[k] == 0x5A5A5A5A && mean[k] == 0x5A5A5A5A);
    }
}

}  // namespace
