// MC of 2- and 4-wide blocks against the 64-bit integer model: every table
// entry and masked codes of every size, with roundings up to the int32 ends,
// on seeded references against an unreadable page, residuals at odd and
// negative steps and guarded destinations; worked values; null pointers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/mc_model.h"
#include "support/random.h"

namespace {

using qevtest::Rng;
using qevtest::mc::McBlockInputs;
using qevtest::mc::SourceRows;
namespace model = qevtest::mc;

using McFn = decltype(&qeviMC2x2_8u_C1);
using McBFn = decltype(&qeviMC2x2B_8u_C1);

struct Size {
    const char* name;
    McFn fn;
    McBFn fnB;
    int w, h;
};
// The largest width here is 4 and the largest height 8. The hand-worked and null tests size their
// fixed buffers from that: 5x9 reference samples, 4x8 residuals and 4x8 output bytes. A bigger
// size added here needs those buffers enlarged too.
const Size kSizes[] = {
    {"2x2", qeviMC2x2_8u_C1, qeviMC2x2B_8u_C1, 2, 2}, {"2x4", qeviMC2x4_8u_C1, qeviMC2x4B_8u_C1, 2, 4},
    {"4x2", qeviMC4x2_8u_C1, qeviMC4x2B_8u_C1, 4, 2}, {"4x4", qeviMC4x4_8u_C1, qeviMC4x4B_8u_C1, 4, 4},
    {"4x8", qeviMC4x8_8u_C1, qeviMC4x8B_8u_C1, 4, 8},
};

// Every McType from 0 to 15 (each table entry), then codes whose other bits are ignored.
std::vector<int32_t> mcTypes() {
    std::vector<int32_t> v;
    for (int32_t m = 0; m < 16; ++m) v.push_back(m);
    // A code outside 0 to 15 has to act as a small one: the worked cases below expect 20 to give
    // what 4 gives, and -8 what 8 gives.
    for (int32_t m : {16, 20, -8, -1, -4, 13, INT_MIN, INT_MAX}) v.push_back(m);
    return v;
}
// The far values push a half-sample prediction well outside 0..255. At the int32 ends the sum no
// longer fits 32 bits, for example 255 + 255 + 1 - INT_MIN.
const int32_t kRoundings[] = {0, 1, 2, -1, 3, 1000, -1000, INT_MIN, INT_MAX};

// The result stays 64-bit and unclamped, so that a caller can add the residual, or average two
// predictions, before the single clamp.
int64_t predict(SourceRows& ref, int x, int y, int32_t mcType, int32_t rc) {
    return model::predictInteger(ref.ref(), x, y, model::positionOfMcType(mcType), rc);
}

TEST(McSmall, SingleMatchesModelForEveryEntryAndRounding) {
    uint64_t seed = 6000;
    for (const Size& s : kSizes)
        for (int32_t mcType : mcTypes())
            for (int32_t rc : kRoundings) {
                // The seed advances in the innermost loop, so each combination gets its own data
                // and the trace names the one seed needed to replay it.
                ++seed;
                SCOPED_TRACE(std::string(s.name) + " mcType " + std::to_string(mcType) + " roundControl " +
                             std::to_string(rc) + " " + qevtest::seedTrace(seed));
                Rng rng(seed);
                McBlockInputs in(rng, s.w, s.h, 1, {model::positionOfMcType(mcType)}, 1, static_cast<int>(seed % 3));
                ASSERT_EQ(s.fn(in.ref(0).origin(), in.ref(0).step(), in.residual().data(), in.residual().step(),
                               in.dst().origin(), in.dst().step(), mcType, rc),
                          QEV_OK);
                // The residual is added to the unclamped prediction and only the sum is clamped.
                // Clamping the prediction first would give other results at extreme roundings.
                for (int y = 0; y < s.h; ++y)
                    for (int x = 0; x < s.w; ++x)
                        ASSERT_EQ(in.dst().at(x, y),
                                  model::clampSample(predict(in.ref(0), x, y, mcType, rc) + in.residual().at(x, y)))
                            << "at (" << x << ", " << y << ")";
                EXPECT_TRUE(in.onlyBlockWritten());
            }
}

TEST(McSmall, BidirectionalMatchesModelForEveryEntryAndRounding) {
    uint64_t seed = 7000;
    const std::vector<int32_t> codes = mcTypes();
    // There are 24 codes, and forward code i meets every third backward code from i % 4 on: i = 0
    // takes 0, 3, ... 21 and i = 1 takes 1, 4, ... 22. The shifted start varies the pairs at about
    // a third of the cost of all 576.
    for (const Size& s : kSizes)
        for (size_t i = 0; i < codes.size(); ++i)
            for (size_t j = i % 4; j < codes.size(); j += 3)
                for (int32_t rc : kRoundings) {
                    ++seed;
                    const int32_t mcTypeF = codes[i], mcTypeB = codes[j];
                    SCOPED_TRACE(std::string(s.name) + "B mcTypeF " + std::to_string(mcTypeF) + " mcTypeB " +
                                 std::to_string(mcTypeB) + " roundControl " + std::to_string(rc) + " " +
                                 qevtest::seedTrace(seed));
                    Rng rng(seed);
                    McBlockInputs in(rng, s.w, s.h, 1,
                                     {model::positionOfMcType(mcTypeF), model::positionOfMcType(mcTypeB)}, 1,
                                     static_cast<int>(seed % 3));
                    // Here each McType follows its own reference's step and the rounding comes
                    // last, unlike the single form, where the McType and rounding close the list.
                    ASSERT_EQ(s.fnB(in.ref(0).origin(), in.ref(0).step(), mcTypeF, in.ref(1).origin(), in.ref(1).step(),
                                    mcTypeB, in.residual().data(), in.residual().step(), in.dst().origin(),
                                    in.dst().step(), rc),
                              QEV_OK);
                    // Both directions use the same rounding. Their unclamped predictions are
                    // averaged, the residual is added, and the clamp comes last.
                    for (int y = 0; y < s.h; ++y)
                        for (int x = 0; x < s.w; ++x)
                            ASSERT_EQ(in.dst().at(x, y),
                                      model::clampSample(model::averageWithResidual(
                                          predict(in.ref(0), x, y, mcTypeF, rc), predict(in.ref(1), x, y, mcTypeB, rc),
                                          in.residual().at(x, y))))
                                << "at (" << x << ", " << y << ")";
                    EXPECT_TRUE(in.onlyBlockWritten());
                }
}

// Worked values on references whose every prediction is the one value.
TEST(McSmall, HandWorkedValues) {
    struct Case {
        int32_t mcType, rc;
        uint8_t s00, s01, s10, s11;
        int16_t residual;
        uint8_t expect;
    };
    // A two-sample average is (a + b + 1 - rc) / 2 and a four-sample one (sum + 2 - rc) / 4,
    // truncated toward zero. With rc 2 on zeros, -1 / 2 is 0 and residual 1 gives 1, where
    // rounding down would give 0. With INT_MAX on 255 the prediction is hugely negative, so even
    // residual 32767 leaves 0.
    const Case cases[] = {
        {4, 0, 10, 10, 11, 11, 0, 11},
        {4, 1, 10, 10, 11, 11, 0, 10},
        {12, 0, 10, 10, 10, 12, 0, 11},
        {12, 1, 10, 10, 10, 12, 0, 10},
        {4, 2, 10, 10, 11, 11, 0, 10},
        {4, 2, 0, 0, 0, 0, 1, 1},
        {8, -1, 10, 11, 10, 11, 0, 11},
        {8, 3, 10, 11, 10, 11, 0, 9},
        {12, 1000, 255, 255, 255, 255, 0, 5},
        {12, -1000, 0, 0, 0, 0, 0, 250},
        {4, INT_MIN, 0, 0, 0, 0, 0, 255},
        {4, INT_MAX, 255, 255, 255, 255, 32767, 0},
        {8, INT_MIN, 255, 255, 255, 255, -32768, 255},
        {0, INT_MIN, 200, 200, 200, 200, 100, 255},
        {0, 1, 10, 10, 10, 10, -20, 0},
        {20, 0, 10, 10, 11, 11, 0, 11},
        {-8, 1, 10, 11, 10, 11, 0, 10},
    };
    for (const Size& s : kSizes)
        for (const Case& c : cases) {
            // Five columns and nine rows cover the largest block, 4x8, plus the extra column and
            // row that half positions read.
            const std::vector<uint8_t> ref = model::cellPattern(5, 9, 1, c.s00, c.s01, c.s10, c.s11);
            const std::vector<int16_t> res(4 * 8, c.residual);
            // The fill value 7 is not an expected value of any case, so a sample left unwritten
            // fails the check.
            std::vector<uint8_t> dst(4 * 8, 7);
            ASSERT_EQ(s.fn(ref.data(), 5, res.data(), 8, dst.data(), 4, c.mcType, c.rc), QEV_OK);
            EXPECT_TRUE(model::blockIs(dst.data(), 4, s.w, s.h, c.expect))
                << s.name << " mcType " << c.mcType << " rc " << c.rc;
        }
}

TEST(McSmall, BidirectionalHandWorkedValues) {
    struct Case {
        int32_t mcTypeF;
        uint8_t fTop, fBottom;
        int32_t mcTypeB;
        uint8_t bTop, bBottom;
        int32_t rc;
        int16_t residual;
        uint8_t expect;
    };
    // The final average rounds up whatever rc is: (10 + 13 + 1) / 2 is 12 with rc 0, 1 and
    // INT_MIN. The rounding acts only inside a half-sample prediction: 12 over 13 gives 13 or 12,
    // so the averages with 10 are 12 and 11. With INT_MIN on zeros each prediction is 2^30, and
    // their sum already exceeds int32.
    const Case cases[] = {
        {0, 10, 10, 0, 13, 13, 0, 0, 12},         {0, 10, 10, 0, 13, 13, 1, 0, 12},
        {0, 10, 10, 4, 12, 13, 0, 0, 12},         {0, 10, 10, 4, 12, 13, 1, 0, 11},
        {0, 100, 100, 0, 101, 101, 0, 5, 106},    {0, 100, 100, 0, 100, 100, 7, 16384, 255},
        {4, 0, 0, 4, 0, 0, INT_MIN, -32768, 255}, {4, 255, 255, 12, 255, 255, INT_MAX, 32767, 0},
        {0, 10, 10, 0, 13, 13, INT_MIN, 0, 12},   {12, 0, 0, 12, 0, 0, 2, 1, 1},
    };
    for (const Size& s : kSizes)
        for (const Case& c : cases) {
            // Samples change only from row to row, so a case at position 0 needs equal top and
            // bottom values to have one expected result.
            const auto refF = model::cellPattern(5, 9, 1, c.fTop, c.fTop, c.fBottom, c.fBottom);
            const auto refB = model::cellPattern(5, 9, 1, c.bTop, c.bTop, c.bBottom, c.bBottom);
            const std::vector<int16_t> res(4 * 8, c.residual);
            std::vector<uint8_t> dst(4 * 8, 7);
            ASSERT_EQ(s.fnB(refF.data(), 5, c.mcTypeF, refB.data(), 5, c.mcTypeB, res.data(), 8, dst.data(), 4, c.rc),
                      QEV_OK);
            EXPECT_TRUE(model::blockIs(dst.data(), 4, s.w, s.h, c.expect)) << s.name << " rc " << c.rc;
        }
}

TEST(McSmall, NullPointersWriteNothing) {
    std::vector<uint8_t> ref(5 * 9, 3), dst(4 * 8, 7);
    const std::vector<int16_t> res(4 * 8, 0);
    const uint8_t* r = ref.data();
    const int16_t* e = res.data();
    uint8_t* d = dst.data();
    for (const Size& s : kSizes) {
        EXPECT_EQ(s.fn(nullptr, 5, e, 8, d, 4, 12, 0), QEV_ERR_NULL_PTR) << s.name;
        EXPECT_EQ(s.fn(r, 5, nullptr, 8, d, 4, 12, 0), QEV_ERR_NULL_PTR) << s.name;
        EXPECT_EQ(s.fn(r, 5, e, 8, nullptr, 4, 12, 0), QEV_ERR_NULL_PTR) << s.name;
        EXPECT_EQ(s.fnB(nullptr, 5, 12, r, 5, 12, e, 8, d, 4, 0), QEV_ERR_NULL_PTR) << s.name;
        EXPECT_EQ(s.fnB(r, 5, 12, nullptr, 5, 12, e, 8, d, 4, 0), QEV_ERR_NULL_PTR) << s.name;
        EXPECT_EQ(s.fnB(r, 5, 12, r, 5, 12, nullptr, 8, d, 4, 0), QEV_ERR_NULL_PTR) << s.name;
        EXPECT_EQ(s.fnB(r, 5, 12, r, 5, 12, e, 8, nullptr, 4, 0), QEV_ERR_NULL_PTR) << s.name;
    }
    // A stray prediction would store 3, the reference value, over the fill of 7.
    for (uint8_t v : dst) ASSERT_EQ(v, 7);
}

}  // namespace
