// The 16- and 8-wide MC block families against the scalar model: every table
// entry of every export at its height and masked codes, on seeded references
// that hold exactly the area a position reads (against an unreadable page),
// residuals at odd and negative steps and guarded destinations; hand-worked
// values; cross-checks with the half-sample copies, interpolate-and-average and
// between the interleaved and planar forms; null pointers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/mc_model.h"
#include "support/random.h"

namespace {

using qevtest::Rng;
using qevtest::mc::McBlockInputs;
using qevtest::mc::SourceRows;
using qevtest::weight::Rows;
namespace model = qevtest::mc;

using McFn = decltype(&qeviMC16x16_8u_C1);
using McBFn = decltype(&qeviMC16x16B_8u_C1);

// Groups one exported single-reference function with the geometry the model needs, so one checking
// routine can serve the whole family.
struct SingleExport {
    const char* name;
    McFn fn;
    // Width counts bytes and height counts rows. dist is how far apart in bytes the two samples of
    // a horizontal pair lie: 1 for planar rows, 2 for interleaved ones, where the neighbour of a U
    // byte is the next U byte.
    int w, h, dist;
};
// The two-reference counterpart of SingleExport. It needs its own type because each reference is
// followed by its own McType in the argument list.
struct BExport {
    const char* name;
    McBFn fn;
    int w, h, dist;
};

// The dist value must follow the layout rather than the name: MC16x4 is interleaved although
// nothing in its name says so, and with dist 1 the model would pair U with V.
const SingleExport kSingles[] = {
    {"MC16x16", qeviMC16x16_8u_C1, 16, 16, 1},  {"MC16x8", qeviMC16x8_8u_C1, 16, 8, 1},
    {"MC16x8UV", qeviMC16x8UV_8u_C1, 16, 8, 2}, {"MC16x4", qeviMC16x4_8u_C1, 16, 4, 2},
    {"MC8x16", qeviMC8x16_8u_C1, 8, 16, 1},     {"MC8x8", qeviMC8x8_8u_C1, 8, 8, 1},
    {"MC8x4", qeviMC8x4_8u_C1, 8, 4, 1},
};
const BExport kBs[] = {
    {"MC16x16B", qeviMC16x16B_8u_C1, 16, 16, 1},  {"MC16x8B", qeviMC16x8B_8u_C1, 16, 8, 1},
    {"MC16x8BUV", qeviMC16x8BUV_8u_C1, 16, 8, 2}, {"MC16x4B", qeviMC16x4B_8u_C1, 16, 4, 2},
    {"MC8x16B", qeviMC8x16B_8u_C1, 8, 16, 1},     {"MC8x8B", qeviMC8x8B_8u_C1, 8, 8, 1},
    {"MC8x4B", qeviMC8x4B_8u_C1, 8, 4, 1},
};

// A McType as passed and the table position it must act as (0, 4, 8, 12).
struct McTypeCase {
    // Keeping the expected code beside the passed one means the expectation does not come from the
    // same masking that is being tested.
    int32_t mcType, actsAs;
};
// Bits 2 and 3 alone select the position: 5 & 12 is 4, 16 & 12 is 0, and -4 & 12 is 12 in two's
// complement. The four plain codes must stay first, because the bidirectional test picks its
// partner with an index below 4.
const McTypeCase kMcTypes[] = {{0, 0}, {4, 4},  {8, 8}, {12, 12}, {1, 0},  {2, 0},
                               {3, 0}, {16, 0}, {5, 4}, {-4, 12}, {13, 12}};
// Bit 0 is what counts here, so 2 must behave as 0, and 3 and -1 as 1.
const int32_t kRoundings[] = {0, 1, 2, 3, -1};

// Builds the failure context, ending in the seed, so a failing random case can be rerun alone.
// Single-reference checks pass 0 for mcTypeB.
std::string trace(const char* name, int32_t mcTypeF, int32_t mcTypeB, int32_t rc, uint64_t seed) {
    return std::string(name) + " mcTypeF " + std::to_string(mcTypeF) + " mcTypeB " + std::to_string(mcTypeB) +
           " roundControl " + std::to_string(rc) + " " + qevtest::seedTrace(seed);
}

// Takes the table position the code must act as, not the raw McType, so that a function which
// fails to mask its argument disagrees with the model.
int predict(SourceRows& ref, int x, int y, int32_t actsAs, int32_t rc, int dist) {
    return model::predict(ref.ref(), x, y, model::positionOfMcType(actsAs), model::bitRounding(rc), dist);
}

// Runs one export on inputs derived wholly from the seed and compares each byte with the model. A
// failed ASSERT leaves just this helper, so the calling loop goes on to the next case.
void checkSingle(const SingleExport& e, int32_t mcType, int32_t actsAs, int32_t rc, uint64_t seed) {
    SCOPED_TRACE(trace(e.name, mcType, 0, rc, seed));
    Rng rng(seed);
    // One listed position gives one reference, followed by one residual plane. The position is
    // passed as well because it decides how much of the reference may be read; seed % 3 picks the
    // way residuals are drawn, so three consecutive seeds use all three.
    McBlockInputs in(rng, e.w, e.h, e.dist, {model::positionOfMcType(actsAs)}, 1, static_cast<int>(seed % 3));
    ASSERT_EQ(e.fn(in.ref(0).origin(), in.ref(0).step(), in.residual().data(), in.residual().step(), in.dst().origin(),
                   in.dst().step(), mcType, rc),
              QEV_OK);
    // The residual is added to the finished prediction and clamped once, as in 200 + 100 giving
    // 255.
    for (int y = 0; y < e.h; ++y)
        for (int x = 0; x < e.w; ++x)
            ASSERT_EQ(in.dst().at(x, y),
                      model::addClamped(predict(in.ref(0), x, y, actsAs, rc, e.dist), in.residual().at(x, y)))
                << "at (" << x << ", " << y << ")";
    // Matching block bytes do not show that the function stayed inside the block, so the
    // surroundings of the destination are checked separately.
    EXPECT_TRUE(in.onlyBlockWritten());
}

// The two-reference form of checkSingle: both sides share the rounding and the residual but have
// their own position and reference.
void checkB(const BExport& e, const McTypeCase& f, const McTypeCase& b, int32_t rc, uint64_t seed) {
    SCOPED_TRACE(trace(e.name, f.mcType, b.mcType, rc, seed));
    Rng rng(seed);
    // Two positions give two references, each limited to the area its own position reads. An
    // over-read on one side is therefore not hidden by a larger area on the other.
    McBlockInputs in(rng, e.w, e.h, e.dist, {model::positionOfMcType(f.actsAs), model::positionOfMcType(b.actsAs)}, 1,
                     static_cast<int>(seed % 3));
    // Each McType comes straight after its reference step and roundControl is last, unlike the
    // single form, where both follow the destination.
    ASSERT_EQ(e.fn(in.ref(0).origin(), in.ref(0).step(), f.mcType, in.ref(1).origin(), in.ref(1).step(), b.mcType,
                   in.residual().data(), in.residual().step(), in.dst().origin(), in.dst().step(), rc),
              QEV_OK);
    for (int y = 0; y < e.h; ++y)
        for (int x = 0; x < e.w; ++x) {
            // The order matters: each side is rounded under rc first, then the two are averaged
            // with ties going up whatever rc is, and the residual comes last. Sides 10 and 13 give
            // (10 + 13 + 1) >> 1 = 12.
            const int p = model::averageUp(predict(in.ref(0), x, y, f.actsAs, rc, e.dist),
                                           predict(in.ref(1), x, y, b.actsAs, rc, e.dist));
            ASSERT_EQ(in.dst().at(x, y), model::addClamped(p, in.residual().at(x, y)))
                << "at (" << x << ", " << y << ")";
        }
    EXPECT_TRUE(in.onlyBlockWritten());
}

// Every entry of the 8-entry tables, then every masked code with every
// rounding, at each export's height.
TEST(McBlock, SingleMatchesModelForEveryEntryAndCode) {
    // This test and the bidirectional one start from well-separated seeds, so their traces do not
    // overlap.
    uint64_t seed = 1000;
    for (const SingleExport& e : kSingles) {
        // Bit 0 of the entry is the rounding and the two bits above it are the position: entry 5
        // gives McType 8 with rounding 1. Six consecutive seeds use each residual mode twice.
        for (int entry = 0; entry < 8; ++entry)
            for (int iter = 0; iter < 6; ++iter) checkSingle(e, (entry >> 1) * 4, (entry >> 1) * 4, entry & 1, ++seed);
        // Here the passed code and the code it acts as may differ, which the entry loop above
        // never exercises.
        for (const McTypeCase& c : kMcTypes)
            for (int32_t rc : kRoundings) checkSingle(e, c.mcType, c.actsAs, rc, ++seed);
    }
}

// Every entry of the 32-entry tables, then masked codes for F and for B.
TEST(McBlock, BidirectionalMatchesModelForEveryEntryAndCode) {
    uint64_t seed = 5000;
    for (const BExport& e : kBs) {
        // The entry packs the rounding in bit 0, the forward position in bits 1 and 2 and the
        // backward position in bits 3 and 4. Entry 22 is forward 12, backward 8, rounding 0.
        for (int entry = 0; entry < 32; ++entry) {
            const McTypeCase f{((entry >> 1) & 3) * 4, ((entry >> 1) & 3) * 4}, b{(entry >> 3) * 4, (entry >> 3) * 4};
            for (int iter = 0; iter < 3; ++iter) checkB(e, f, b, entry & 1, ++seed);
        }
        for (const McTypeCase& c : kMcTypes)
            for (int32_t rc : kRoundings) {
                // Chosen before the seed advances, so both calls below use the same pair with the
                // sides swapped. A masking error is thus caught on the forward and on the backward
                // argument.
                const McTypeCase& other = kMcTypes[seed % 4];
                checkB(e, c, other, rc, ++seed);
                checkB(e, other, c, rc, ++seed);
            }
    }
}

// Worked values on references whose every prediction is the one value; in the
// interleaved forms the cells repeat each column twice, so byte x pairs with x + 2.
TEST(McBlock, HandWorkedValues) {
    // One cell is repeated over the whole reference, so a single expected byte describes the
    // complete block.
    struct Case {
        int32_t mcType, rc;
        uint8_t s00, s01, s10, s11;  // s[row][column] of each 2x2 cell
        int16_t residual;
        uint8_t expect;
    };
    // For the cell 10, 10, 10, 12 the sum is 42: rounding 0 gives (42 + 2) >> 2 = 11, while
    // rounding 1 must give 10. For the vertical pair 10, 11 the results are (21 + 1) >> 1 = 11 and
    // 21 >> 1 = 10. The extreme residuals require the sum to be formed wider than 16 bits or with
    // saturation, then clamped to 0 to 255.
    const Case cases[] = {
        {4, 0, 10, 10, 11, 11, 0, 11},
        {4, 1, 10, 10, 11, 11, 0, 10},
        {12, 0, 10, 10, 10, 12, 0, 11},
        {12, 1, 10, 10, 10, 12, 0, 10},
        {8, 2, 10, 11, 10, 11, 0, 11},
        {8, -1, 10, 11, 10, 11, 0, 10},
        {0, 0, 200, 200, 200, 200, 100, 255},
        {0, 1, 10, 10, 10, 10, -20, 0},
        {12, 1, 255, 255, 255, 255, -32768, 0},
        {12, 0, 0, 0, 0, 0, 32767, 255},
        {4, 0, 1, 1, 2, 2, 0, 2},
        {12, 0, 1, 1, 2, 2, 0, 2},
        {12, 1, 1, 1, 2, 2, 0, 1},
        {12, 0, 255, 255, 255, 255, 0, 255},
    };
    for (const SingleExport& e : kSingles)
        for (const Case& c : cases) {
            // 18 columns by 17 rows covers the largest need: 16 bytes plus 2 for an interleaved
            // horizontal pair, and 16 rows plus one for a vertical pair.
            const std::vector<uint8_t> ref = model::cellPattern(18, 17, e.dist, c.s00, c.s01, c.s10, c.s11);
            // Steps are in bytes, so a row of 16 residuals has step 32. Narrower and lower blocks
            // use the top-left part of the same buffer.
            const std::vector<int16_t> res(16 * 16, c.residual);
            std::vector<uint8_t> dst(16 * 16, 7);
            ASSERT_EQ(e.fn(ref.data(), 18, res.data(), 32, dst.data(), 16, c.mcType, c.rc), QEV_OK);
            EXPECT_TRUE(model::blockIs(dst.data(), 16, e.w, e.h, c.expect))
                << e.name << " mcType " << c.mcType << " rc " << c.rc;
        }
}

// Bidirectional worked values: forward and backward blocks each uniform in its
// prediction.
TEST(McBlock, BidirectionalHandWorkedValues) {
    // With uniform columns a horizontal half changes nothing, so just the vertical half can mix
    // top and bottom.
    struct Side {
        int32_t mcType;
        uint8_t top, bottom;  // rows alternate top, bottom; columns are uniform
    };
    struct Case {
        Side f, b;
        int32_t rc;
        int16_t residual;
        uint8_t expect;
    };
    // Sides 10 and 13 give 12 under both roundings, since the final average ignores roundControl.
    // With a backward half of 12 and 13, rounding 0 predicts 13 and gives (10 + 13 + 1) >> 1 = 12,
    // but rounding 1 predicts 12 and gives (10 + 12 + 1) >> 1 = 11.
    const Case cases[] = {
        {{0, 10, 10}, {0, 13, 13}, 0, 0, 12},
        {{0, 10, 10}, {0, 13, 13}, 1, 0, 12},
        {{0, 10, 10}, {4, 12, 13}, 0, 0, 12},
        {{0, 10, 10}, {4, 12, 13}, 1, 0, 11},
        {{0, 1, 1}, {0, 2, 2}, 1, 0, 2},
        {{0, 100, 100}, {0, 101, 101}, 0, 5, 106},
        {{0, 100, 100}, {0, 100, 100}, 0, 16384, 255},
        {{0, 100, 100}, {0, 100, 100}, 1, -16385, 0},
        {{12, 0, 0}, {12, 0, 0}, 0, 32767, 255},
        {{12, 255, 255}, {4, 255, 255}, 1, -32768, 0},
        {{4, 0, 1}, {0, 0, 0}, 0, 0, 1},
    };
    for (const BExport& e : kBs)
        for (const Case& c : cases) {
            // A pattern built with dist 1 also suits the interleaved exports here, because all
            // columns hold the same value.
            const auto refF = model::cellPattern(18, 17, 1, c.f.top, c.f.top, c.f.bottom, c.f.bottom);
            const auto refB = model::cellPattern(18, 17, 1, c.b.top, c.b.top, c.b.bottom, c.b.bottom);
            const std::vector<int16_t> res(16 * 16, c.residual);
            std::vector<uint8_t> dst(16 * 16, 7);
            ASSERT_EQ(
                e.fn(refF.data(), 18, c.f.mcType, refB.data(), 18, c.b.mcType, res.data(), 32, dst.data(), 16, c.rc),
                QEV_OK);
            EXPECT_TRUE(model::blockIs(dst.data(), 16, e.w, e.h, c.expect)) << e.name << " rc " << c.rc;
        }
}

// Both horizontal halves with rounding 1: forward pair (1, 2) and backward pair
// (1, 2) each predict 1, so the block is 1, not the 2 of one average of four.
TEST(McBlock, EachPredictionRoundsBeforeTheAverage) {
    std::vector<uint8_t> ref(17 * 16);
    // The column index restarts with each row, so every row begins with 1 and every horizontal
    // pair sums to 3. Rounding 1 makes that 3 >> 1 = 1, and averaging 1 with 1 keeps 1.
    for (int i = 0; i < 17 * 16; ++i) ref[i] = ((i % 17) & 1) ? 2 : 1;
    std::vector<int16_t> res(16 * 16, 0);
    std::vector<uint8_t> dst(16 * 16, 7);
    // McType 8 reads one extra column but no extra row, so 17 by 16 samples are enough. Both sides
    // use the same reference.
    ASSERT_EQ(qeviMC16x16B_8u_C1(ref.data(), 17, 8, ref.data(), 17, 8, res.data(), 32, dst.data(), 16, 1), QEV_OK);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(dst[y * 16 + x], 1) << "at (" << x << ", " << y << ")";
}

// With a zero residual the planar single forms are the half-sample copies and
// the planar bidirectional forms a copy of F followed by interpolate-and-average
// of B, at the same rounding; acc is the McType with the position bits reversed.
TEST(McBlock, ZeroResidualEqualsCopyAndInterpolateAverage) {
    using CopyFn = StatusCode (*)(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t);
    // Ties each planar block size to the copy and the in-place average that must reproduce it.
    struct Pair {
        McFn mc;
        McBFn mcB;
        CopyFn copy, interpolateAverage;
        int w, h;
    };
    const Pair pairs[] = {
        {qeviMC16x16_8u_C1, qeviMC16x16B_8u_C1, qeviCopy16x16HP_8u_C1R, qeviInterpolateAverage16x16_8u_C1IR, 16, 16},
        {qeviMC16x8_8u_C1, qeviMC16x8B_8u_C1, qeviCopy16x8HP_8u_C1R, qeviInterpolateAverage16x8_8u_C1IR, 16, 8},
        {qeviMC8x8_8u_C1, qeviMC8x8B_8u_C1, qeviCopy8x8HP_8u_C1R, qeviInterpolateAverage8x8_8u_C1IR, 8, 8},
        {qeviMC8x4_8u_C1, qeviMC8x4B_8u_C1, qeviCopy8x4HP_8u_C1R, qeviInterpolateAverage8x4_8u_C1IR, 8, 4},
    };
    // Moves bit 3 to bit 0 and bit 2 to bit 1: McType 4 becomes 2, 8 becomes 1, and 0 and 12
    // become 0 and 3.
    auto accOf = [](int32_t mcType) { return ((mcType >> 3) & 1) | ((mcType >> 1) & 2); };
    Rng rng(77);
    // 17 rows and a step of 24 leave room for the extra row and column of a 16x16 block at
    // position 12.
    std::vector<uint8_t> refF(24 * 17), refB(24 * 17);
    for (auto& v : refF) v = static_cast<uint8_t>(rng.range(0, 255));
    for (auto& v : refB) v = static_cast<uint8_t>(rng.range(0, 255));
    const std::vector<int16_t> zeros(16 * 16, 0);
    for (const Pair& p : pairs)
        for (int32_t rc : {0, 1})
            for (int32_t mcTypeF = 0; mcTypeF < 16; mcTypeF += 4) {
                // Both buffers start zeroed and are compared whole, so for smaller blocks a stray
                // write by one of the two functions also shows as a difference.
                std::vector<uint8_t> viaMc(16 * 16), viaCopy(16 * 16);
                ASSERT_EQ(p.mc(refF.data(), 24, zeros.data(), 32, viaMc.data(), 16, mcTypeF, rc), QEV_OK);
                ASSERT_EQ(p.copy(refF.data(), 24, viaCopy.data(), 16, accOf(mcTypeF), rc), QEV_OK);
                EXPECT_EQ(viaMc, viaCopy) << p.w << "x" << p.h << " mcType " << mcTypeF << " rc " << rc;
                for (int32_t mcTypeB = 0; mcTypeB < 16; mcTypeB += 4) {
                    // The average reads its destination as the forward prediction, so the buffer
                    // has to start as the finished copy of F. A fresh copy is taken for each
                    // mcTypeB because the call overwrites it.
                    std::vector<uint8_t> viaMcB(16 * 16), viaAverage = viaCopy;
                    ASSERT_EQ(p.mcB(refF.data(), 24, mcTypeF, refB.data(), 24, mcTypeB, zeros.data(), 32, viaMcB.data(),
                                    16, rc),
                              QEV_OK);
                    ASSERT_EQ(p.interpolateAverage(refB.data(), 24, viaAverage.data(), 16, accOf(mcTypeB), rc), QEV_OK);
                    EXPECT_EQ(viaMcB, viaAverage)
                        << p.w << "x" << p.h << " mcTypeF " << mcTypeF << " mcTypeB " << mcTypeB << " rc " << rc;
                }
            }
}

// The interleaved forms on U/V rows equal the 8-wide planar forms on each
// de-interleaved plane, with the residual de-interleaved alike.
TEST(McBlock, InterleavedEqualsPlanarOnEachPlane) {
    // h is the row count shared by all four functions; the interleaved width of 16 bytes
    // corresponds to 8 samples in each plane.
    struct Pair {
        McFn uv, planar;
        McBFn uvB, planarB;
        int h;
    };
    const Pair pairs[] = {{qeviMC16x8UV_8u_C1, qeviMC8x8_8u_C1, qeviMC16x8BUV_8u_C1, qeviMC8x8B_8u_C1, 8},
                          {qeviMC16x4_8u_C1, qeviMC8x4_8u_C1, qeviMC16x4B_8u_C1, qeviMC8x4B_8u_C1, 4}};
    uint64_t seed = 9000;
    for (const Pair& p : pairs)
        for (int entry = 0; entry < 32; ++entry) {
            ++seed;
            SCOPED_TRACE("height " + std::to_string(p.h) + " entry " + std::to_string(entry) + " " +
                         qevtest::seedTrace(seed));
            Rng rng(seed);
            const int32_t mcTypeF = ((entry >> 1) & 3) * 4, mcTypeB = (entry >> 3) * 4, rc = entry & 1;
            // An interleaved row holds 9 pairs, 8 for the block and one for the horizontal half,
            // and there is one extra row for the vertical half. Each plane is therefore 9 by 9.
            std::vector<uint8_t> refF(18 * 9), refB(18 * 9), plane[2][2];  // [reference][component]
            std::vector<int16_t> res(16 * 8), resPlane[2];
            for (auto& v : refF) v = static_cast<uint8_t>(rng.range(0, 255));
            for (auto& v : refB) v = static_cast<uint8_t>(rng.range(0, 255));
            for (auto& v : res) v = model::drawResidual(rng, static_cast<int>(seed % 3));
            for (int c = 0; c < 2; ++c) {
                plane[0][c].resize(9 * 9), plane[1][c].resize(9 * 9), resPlane[c].resize(8 * 8);
                for (int y = 0; y < 9; ++y)
                    for (int x = 0; x < 9; ++x) {
                        // Component 0 takes the even bytes and component 1 the odd ones; x = 8
                        // with c = 1 reads byte 17, the last of the row.
                        plane[0][c][y * 9 + x] = refF[y * 18 + 2 * x + c];
                        plane[1][c][y * 9 + x] = refB[y * 18 + 2 * x + c];
                    }
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) resPlane[c][y * 8 + x] = res[y * 16 + 2 * x + c];
            }
            // out and outB are reused for both components, so each plane has to be compared before
            // the next one is computed.
            std::vector<uint8_t> uv(16 * 8, 0), uvB(16 * 8, 0), out(8 * 8), outB(8 * 8);
            ASSERT_EQ(p.uv(refF.data(), 18, res.data(), 32, uv.data(), 16, mcTypeF, rc), QEV_OK);
            ASSERT_EQ(p.uvB(refF.data(), 18, mcTypeF, refB.data(), 18, mcTypeB, res.data(), 32, uvB.data(), 16, rc),
                      QEV_OK);
            for (int c = 0; c < 2; ++c) {
                // The de-interleaved residual has 8 values per row, hence step 16 where the
                // interleaved one has 32.
                ASSERT_EQ(p.planar(plane[0][c].data(), 9, resPlane[c].data(), 16, out.data(), 8, mcTypeF, rc), QEV_OK);
                ASSERT_EQ(p.planarB(plane[0][c].data(), 9, mcTypeF, plane[1][c].data(), 9, mcTypeB, resPlane[c].data(),
                                    16, outB.data(), 8, rc),
                          QEV_OK);
                for (int y = 0; y < p.h; ++y)
                    for (int x = 0; x < 8; ++x) {
                        ASSERT_EQ(uv[y * 16 + 2 * x + c], out[y * 8 + x])
                            << "component " << c << " at (" << x << ", " << y << ")";
                        ASSERT_EQ(uvB[y * 16 + 2 * x + c], outB[y * 8 + x])
                            << "component " << c << " at (" << x << ", " << y << ")";
                    }
            }
        }
}

// The same residual values at an aligned address with the packed step and at
// odd addresses or negative steps give the same block.
TEST(McBlock, ResidualLayoutDoesNotMatter) {
    Rng rng(31);
    std::vector<uint8_t> ref(17 * 17);
    for (auto& v : ref) v = static_cast<uint8_t>(rng.range(0, 255));
    for (const SingleExport& e : kSingles) {
        // For a 16-wide block the steps are 32, 33, -35 and -34. An odd step puts alternate rows
        // at odd addresses, which fails if the code assumes aligned residual loads.
        model::ResidualRows packed(e.w, e.h, 2 * e.w, false), odd(e.w, e.h, 2 * e.w + 1, false),
            oddUp(e.w, e.h, 2 * e.w + 3, true), wide(e.w, e.h, 34, true);
        for (int y = 0; y < e.h; ++y)
            for (int x = 0; x < e.w; ++x) {
                // Each value is drawn once and stored in all four layouts, so layout is the one
                // thing that differs between the calls.
                const int16_t v = model::drawResidual(rng, 2);
                packed.set(x, y, v), odd.set(x, y, v), oddUp.set(x, y, v), wide.set(x, y, v);
            }
        std::vector<uint8_t> expect(16 * 16);
        // The packed result serves as the reference; agreement with the model is the concern of
        // the earlier tests. Position 12 reads the full 17 by 17 area.
        ASSERT_EQ(e.fn(ref.data(), 17, packed.data(), packed.step(), expect.data(), 16, 12, 1), QEV_OK);
        for (model::ResidualRows* r : {&odd, &oddUp, &wide}) {
            std::vector<uint8_t> got(16 * 16);
            ASSERT_EQ(e.fn(ref.data(), 17, r->data(), r->step(), got.data(), 16, 12, 1), QEV_OK);
            EXPECT_EQ(got, expect) << e.name << " residual step " << r->step();
        }
    }
}

// Each call nulls one pointer and leaves the others valid, so every pointer check has to work by
// itself.
TEST(McBlock, NullPointersWriteNothing) {
    std::vector<uint8_t> ref(18 * 17, 3), dst(16 * 16, 7);
    const std::vector<int16_t> res(16 * 16, 0);
    const uint8_t* r = ref.data();
    const int16_t* e = res.data();
    uint8_t* d = dst.data();
    for (const SingleExport& x : kSingles) {
        EXPECT_EQ(x.fn(nullptr, 18, e, 32, d, 16, 12, 0), QEV_ERR_NULL_PTR) << x.name;
        EXPECT_EQ(x.fn(r, 18, nullptr, 32, d, 16, 12, 0), QEV_ERR_NULL_PTR) << x.name;
        EXPECT_EQ(x.fn(r, 18, e, 32, nullptr, 16, 12, 0), QEV_ERR_NULL_PTR) << x.name;
    }
    for (const BExport& x : kBs) {
        EXPECT_EQ(x.fn(nullptr, 18, 12, r, 18, 12, e, 32, d, 16, 0), QEV_ERR_NULL_PTR) << x.name;
        EXPECT_EQ(x.fn(r, 18, 12, nullptr, 18, 12, e, 32, d, 16, 0), QEV_ERR_NULL_PTR) << x.name;
        EXPECT_EQ(x.fn(r, 18, 12, r, 18, 12, nullptr, 32, d, 16, 0), QEV_ERR_NULL_PTR) << x.name;
        EXPECT_EQ(x.fn(r, 18, 12, r, 18, 12, e, 32, nullptr, 16, 0), QEV_ERR_NULL_PTR) << x.name;
    }
    // The destination is shared by all the calls above, so one look at the end shows a write by
    // any of them that received it.
    for (uint8_t v : dst) ASSERT_EQ(v, 7);
}

}  // namespace
