// Prediction differences against one and two references, against the scalar
// model: every export at every table entry, masked McTypes and roundControl
// values, on references that hold exactly the area a position reads (against
// an unreadable page), current blocks and outputs at odd, wide and negative
// steps with guard bytes around every row; hand-worked values; cross-checks
// with the block differences, between the bidirectional and single forms and
// between the interleaved and planar forms, and the MC block exports rebuilding
// the current block from the residual; null pointers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/me_diff_model.h"

namespace {

using qevtest::Rng;
using qevtest::mc::SourceRows;
using qevtest::mediff::OutRows;
namespace mc = qevtest::mc;
namespace model = qevtest::mediff;

using GetDiffFn = decltype(&qeviGetDiff16x16_8u16s_C1);
using GetDiffBFn = decltype(&qeviGetDiff16x16B_8u16s_C1);
using GetDiffC2P2Fn = decltype(&qeviGetDiff8x8_8u16s_C2P2);
using GetDiffBC2P2Fn = decltype(&qeviGetDiff8x8B_8u16s_C2P2);

// One row per block size, pairing the export for one reference with the export for two. The w and
// h values size the generated blocks and bound the comparison loops, so they must match the size
// the two functions really handle.
struct Planar {
    const char* name;
    GetDiffFn fn;
    GetDiffBFn fnB;
    int w, h;
};
// The order of these rows matters. McBlockRebuildsCurrentBlock walks this table by index beside
// its own arrays of MC functions, so a row added, removed or moved here needs the same change
// there.
const Planar kPlanar[] = {
    {"16x16", qeviGetDiff16x16_8u16s_C1, qeviGetDiff16x16B_8u16s_C1, 16, 16},
    {"16x8", qeviGetDiff16x8_8u16s_C1, qeviGetDiff16x8B_8u16s_C1, 16, 8},
    {"8x16", qeviGetDiff8x16_8u16s_C1, qeviGetDiff8x16B_8u16s_C1, 8, 16},
    {"8x8", qeviGetDiff8x8_8u16s_C1, qeviGetDiff8x8B_8u16s_C1, 8, 8},
    {"8x4", qeviGetDiff8x4_8u16s_C1, qeviGetDiff8x4B_8u16s_C1, 8, 4},
};

// Only the height is stored, because the width is the same for both rows: 16 interleaved bytes in,
// 8 U values and 8 V values out. The checks below write those widths as literals.
struct Interleaved {
    const char* name;
    GetDiffC2P2Fn fn;
    GetDiffBC2P2Fn fnB;
    int h;
};
// Tests pair these rows by index with local arrays of the planar and MC functions, 8x8 first and
// 8x4 second, so the order has to stay in step with them.
const Interleaved kInterleaved[] = {
    {"8x8 C2P2", qeviGetDiff8x8_8u16s_C2P2, qeviGetDiff8x8B_8u16s_C2P2, 8},
    {"8x4 C2P2", qeviGetDiff8x4_8u16s_C2P2, qeviGetDiff8x4B_8u16s_C2P2, 4},
};

// McTypes as passed: the four positions, then codes with the bits other than
// 2 and 3 set, which act as the position of their bits 2 and 3.
const int32_t kMcTypes[] = {0, 4, 8, 12, 1, 2, 3, 16, -1, 5, 13, 15, 9, 6, -4};
// Only bit 0 should matter, so 2 and INT32_MIN must behave as 0, and 3 and -1 as 1. The two
// negative values would expose an export that compares or shifts the whole number instead of
// masking it.
const int32_t kRoundings[] = {0, 1, 2, 3, -1, INT32_MIN};

// Builds the failure label. A backward code below -16 means there is no second reference and is
// left out of the text; callers pass INT32_MIN for that. The lowest real code used is -4, so it
// can't be mistaken for the marker.
std::string trace(const char* name, int32_t mcTypeF, int32_t mcTypeB, int32_t rc, uint64_t seed) {
    return std::string(name) + " mcType " + std::to_string(mcTypeF) + (mcTypeB >= -16 ? "/" + std::to_string(mcTypeB) : "") +
           " roundControl " + std::to_string(rc) + " " + qevtest::seedTrace(seed);
}

// A block of w x h bytes holding exactly the area a prediction at mcType
// reads, at a random stride, either step sign, against an unreadable page at
// either end.
std::unique_ptr<SourceRows> makeBlock(Rng& rng, int w, int h, int32_t mcType, int dist, int kind) {
    // The dist argument is the byte distance between horizontal neighbours of one component: 1 in
    // planar blocks, 2 in interleaved ones. With w 16 and dist 2, a half-sample column position
    // reads up to byte 17, so 18 columns are needed.
    const int cols = model::columnsFor(w, mcType, dist), rows = model::rowsFor(h, mcType);
    // The stride is the exact row width plus 0 to 9 spare bytes, so rows are sometimes contiguous
    // and often start at odd offsets.
    auto b = std::make_unique<SourceRows>(cols, rows, cols + static_cast<int>(rng.range(0, 9)), rng.coin(), rng.coin());
    b->fill([&](int64_t i) { return mc::drawSample(rng, kind, i); });
    return b;
}

// The width is given in values but strides are in bytes, hence 2 * values: a row of 16 differences
// takes 32 bytes. The seed is passed on to OutRows, and callers with two outputs give the second
// one seed + 1.
std::unique_ptr<OutRows> makeOut(Rng& rng, int values, int rows, uint64_t seed) {
    return std::make_unique<OutRows>(values, rows, model::outStride(rng, 2 * values), rng.coin(),
                                     model::outMisalign(rng), seed);
}

// Runs one export call on freshly drawn blocks and compares every output value with the model. The
// seed fixes the case, and the trace prints it so that a failure can be run again alone.
void checkSingle(const Planar& e, int32_t mcType, int32_t rc, bool withPred, uint64_t seed) {
    SCOPED_TRACE(trace(e.name, mcType, INT32_MIN, rc, seed) + (withPred ? " with prediction" : ""));
    Rng rng(seed);
    // Callers count the seed up by one per case, so successive cases cycle through the three kinds
    // of sample data.
    const int kind = static_cast<int>(seed % 3);
    auto ref = makeBlock(rng, e.w, e.h, mcType, 1, kind);
    // The current block is read at whole positions only, so it gets the area of mcType 0 whatever
    // position the reference uses.
    auto cur = makeBlock(rng, e.w, e.h, 0, 1, kind);
    // The prediction block is created even when it won't be passed, so that the end of the check
    // can confirm it stayed as it was.
    auto diff = makeOut(rng, e.w, e.h, seed), pred = makeOut(rng, e.w, e.h, seed + 1);
    // Without a prediction block predStep is never used for addressing.
    const int32_t predStep = withPred ? pred->step() : INT32_MIN;
    // A fatal assertion in this helper returns from the helper only. The calling loop goes on with
    // its next case, so one run can report several failing combinations.
    ASSERT_EQ(e.fn(cur->origin(), cur->step(), ref->origin(), ref->step(), diff->data(), diff->step(),
                   withPred ? pred->data() : nullptr, predStep, mcType, rc),
              QEV_OK);
    for (int y = 0; y < e.h; ++y)
        for (int x = 0; x < e.w; ++x) {
            // The model receives the same raw mcType and rc as the export, unmasked, so both sides
            // have to reduce odd codes to the same position and rounding.
            const int p = model::predictAt(ref->ref(), x, y, mcType, rc);
            // The result lies between -255 and 255, which is why the outputs are signed 16-bit
            // values. It is current minus prediction, so swapping the operands would flip every
            // sign.
            ASSERT_EQ(diff->at(x, y), cur->at(x, y) - p) << "difference at (" << x << ", " << y << ")";
            if (withPred) ASSERT_EQ(pred->at(x, y), p) << "prediction at (" << x << ", " << y << ")";
        }
    // The value loop can't see stray writes. This looks at the bytes around the rows, where a
    // store wider than the block would show.
    EXPECT_TRUE(diff->onlyRowsWritten());
    if (withPred) EXPECT_TRUE(pred->onlyRowsWritten());
    else EXPECT_TRUE(pred->untouched());
}

// The counterpart of checkSingle for two references. These exports have no prediction output, so
// only the difference is compared, and the model supplies the averaged prediction.
void checkB(const Planar& e, int32_t mcTypeF, int32_t mcTypeB, int32_t rc, uint64_t seed) {
    SCOPED_TRACE(trace(e.name, mcTypeF, mcTypeB, rc, seed));
    Rng rng(seed);
    const int kind = static_cast<int>(seed % 3);
    // Each reference is sized for its own position. If an export applied the forward position to
    // the backward block, or the reverse, it could read past the smaller area and hit the
    // unreadable page, even where the values happened to agree.
    auto refF = makeBlock(rng, e.w, e.h, mcTypeF, 1, kind), refB = makeBlock(rng, e.w, e.h, mcTypeB, 1, kind);
    auto cur = makeBlock(rng, e.w, e.h, 0, 1, kind);
    auto diff = makeOut(rng, e.w, e.h, seed);
    ASSERT_EQ(e.fnB(cur->origin(), cur->step(), refF->origin(), refF->step(), mcTypeF, refB->origin(), refB->step(),
                    mcTypeB, diff->data(), diff->step(), rc),
              QEV_OK);
    for (int y = 0; y < e.h; ++y)
        for (int x = 0; x < e.w; ++x)
            ASSERT_EQ(diff->at(x, y),
                      cur->at(x, y) - model::predictBAt(refF->ref(), refB->ref(), x, y, mcTypeF, mcTypeB, rc))
                << "at (" << x << ", " << y << ")";
    EXPECT_TRUE(diff->onlyRowsWritten());
}

// Interleaved forms: U sample i from bytes 2i (and 2i + 2), V from 2i + 1 (and
// 2i + 3). Single reference when mcTypeB is below -16.
void checkInterleaved(const Interleaved& e, int32_t mcTypeF, int32_t mcTypeB, int32_t rc, uint64_t seed) {
    // This threshold matches the one in trace, so the label and the chosen export agree on whether
    // there is a second reference. A new test code below -16 would silently turn a bidirectional
    // case into a single one.
    const bool bidirectional = mcTypeB >= -16;
    SCOPED_TRACE(trace(e.name, mcTypeF, mcTypeB, rc, seed));
    Rng rng(seed);
    const int kind = static_cast<int>(seed % 3);
    // The width here is in bytes: 16 bytes hold 8 U and V pairs. The distance of 2 makes the block
    // wide enough for the next sample of the same component.
    auto refF = makeBlock(rng, 16, e.h, mcTypeF, 2, kind);
    // In the single case this block is built at mcType 0 but never passed, which keeps one code
    // path for the setup.
    auto refB = makeBlock(rng, 16, e.h, bidirectional ? mcTypeB : 0, 2, kind);
    auto cur = makeBlock(rng, 16, e.h, 0, 2, kind);
    // The two outputs are separate blocks with their own strides and alignment, so an export that
    // used one step for both would be caught.
    auto u = makeOut(rng, 8, e.h, seed), v = makeOut(rng, 8, e.h, seed + 1);
    if (bidirectional)
        ASSERT_EQ(e.fnB(cur->origin(), cur->step(), refF->origin(), refF->step(), mcTypeF, refB->origin(),
                        refB->step(), mcTypeB, u->data(), u->step(), v->data(), v->step(), rc),
                  QEV_OK);
    else
        ASSERT_EQ(e.fn(cur->origin(), cur->step(), refF->origin(), refF->step(), u->data(), u->step(), v->data(),
                       v->step(), mcTypeF, rc),
                  QEV_OK);
    for (int y = 0; y < e.h; ++y)
        for (int x = 0; x < 16; ++x) {
            // Here x counts bytes, not samples, and the final 2 tells the model to pair byte x
            // with byte x + 2. Without it U samples would be averaged with V samples.
            const int p = bidirectional ? model::predictBAt(refF->ref(), refB->ref(), x, y, mcTypeF, mcTypeB, rc, 2)
                                        : model::predictAt(refF->ref(), x, y, mcTypeF, rc, 2);
            // Even bytes belong to U and odd ones to V, and x / 2 is the sample index: byte 6 is
            // checked against U value 3 and byte 7 against V value 3.
            OutRows& out = (x & 1) ? *v : *u;
            ASSERT_EQ(out.at(x / 2, y), cur->at(x, y) - p) << ((x & 1) ? "V" : "U") << " at (" << x / 2 << ", " << y << ")";
        }
    EXPECT_TRUE(u->onlyRowsWritten());
    EXPECT_TRUE(v->onlyRowsWritten());
}

// Every reachable entry of the 16-entry tables over several seeds, then every
// masked code with every rounding.
TEST(PredictionDiff, SingleMatchesModel) {
    // Each test starts from its own distant seed. This one uses 276 seeds per block size, 1380 in
    // all, and so stays far below the range of the next test.
    uint64_t seed = 100;
    for (const Planar& e : kPlanar) {
        // Four positions, with and without a prediction output, and two roundings make 16
        // combinations, each run on six seeds.
        for (int32_t mcType = 0; mcType < 16; mcType += 4)
            for (bool withPred : {false, true})
                for (int32_t rc : {0, 1})
                    for (int iter = 0; iter < 6; ++iter) checkSingle(e, mcType, rc, withPred, ++seed);
        for (int32_t mcType : kMcTypes)
            for (int32_t rc : kRoundings)
                for (bool withPred : {false, true}) checkSingle(e, mcType, rc, withPred, ++seed);
    }
}

TEST(PredictionDiff, BidirectionalMatchesModel) {
    uint64_t seed = 20000;
    for (const Planar& e : kPlanar) {
        // One counter covers all pairs of positions: the low two bits choose the forward one, the
        // high two the backward one. For example k = 6 gives (6 & 3) * 4 = 8 forward and (6 >> 2)
        // * 4 = 4 backward.
        for (int k = 0; k < 16; ++k)
            for (int32_t rc : {0, 1, 2, -1})
                for (int iter = 0; iter < 2; ++iter) checkB(e, (k & 3) * 4, (k >> 2) * 4, rc, ++seed);
        for (int32_t mcType : kMcTypes)
            for (int32_t rc : kRoundings) {
                // The 15 is the number of entries in kMcTypes and must change with it. The seed
                // moves on by two per pass, and as 15 is odd the partner code steps through the
                // whole list instead of half of it.
                const int32_t other = kMcTypes[seed % 15];
                // Each pair runs in both orders, so an export that masks only one of its two
                // codes, or mixes up their places in the table index, fails on one of them.
                checkB(e, mcType, other, rc, ++seed);
                checkB(e, other, mcType, rc, ++seed);
            }
    }
}

TEST(PredictionDiff, InterleavedMatchesModel) {
    uint64_t seed = 40000;
    for (const Interleaved& e : kInterleaved) {
        for (int32_t mcType : kMcTypes)
            for (int32_t rc : kRoundings)
                for (int iter = 0; iter < 2; ++iter) checkInterleaved(e, mcType, INT32_MIN, rc, ++seed);
        // The same packing of two positions into k as in the planar test. The odd codes are then
        // paired separately below.
        for (int k = 0; k < 16; ++k)
            for (int32_t rc : {0, 1, 3, -1}) checkInterleaved(e, (k & 3) * 4, (k >> 2) * 4, rc, ++seed);
        for (int32_t mcType : kMcTypes) {
            const int32_t other = kMcTypes[seed % 15];
            checkInterleaved(e, mcType, other, static_cast<int32_t>(seed % 4), ++seed);
            checkInterleaved(e, other, mcType, static_cast<int32_t>(seed % 4), ++seed);
        }
    }
}

// The 4x4 export takes neither mcType nor roundControl, so the expected value is the plain sample
// difference and both blocks use the area of mcType 0.
TEST(PredictionDiff, FourByFourMatchesModel) {
    for (uint64_t seed = 60000; seed < 60040; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        auto ref = makeBlock(rng, 4, 4, 0, 1, static_cast<int>(seed % 3));
        auto cur = makeBlock(rng, 4, 4, 0, 1, static_cast<int>(seed % 3));
        auto diff = makeOut(rng, 4, 4, seed);
        ASSERT_EQ(qeviGetDiff4x4_8u16s_C1(cur->origin(), cur->step(), ref->origin(), ref->step(), diff->data(),
                                          diff->step()),
                  QEV_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) ASSERT_EQ(diff->at(x, y), cur->at(x, y) - ref->at(x, y));
        EXPECT_TRUE(diff->onlyRowsWritten());
    }
    // diffStep 8 makes the block one run of 16 values, the same ones as at 16.
    std::vector<uint8_t> cur(4 * 4), ref(4 * 4);
    // cur climbs from 0 to 255 and ref falls from 255 to 60, so the 16 differences run from -255
    // to 195 and no two are equal. A value stored in the wrong place can't match by chance.
    for (int i = 0; i < 16; ++i) cur[i] = static_cast<uint8_t>(17 * i), ref[i] = static_cast<uint8_t>(255 - 13 * i);
    // The packed buffer has two spare values behind the block. The spaced one holds four rows of 8
    // values, of which the last four in each row should keep their 7.
    std::vector<int16_t> packed(16 + 2, 7), spaced(32, 7);
    ASSERT_EQ(qeviGetDiff4x4_8u16s_C1(cur.data(), 4, ref.data(), 4, packed.data(), 8), QEV_OK);
    ASSERT_EQ(qeviGetDiff4x4_8u16s_C1(cur.data(), 4, ref.data(), 4, spaced.data(), 16), QEV_OK);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(packed[i], cur[i] - ref[i]);
        // A step of 16 bytes is 8 values, so value i sits at row i / 4, column i % 4. For i = 6
        // that is index 8 + 2 = 10.
        EXPECT_EQ(spaced[(i / 4) * 8 + i % 4], packed[i]);
    }
    // Index 16 is the first value behind the packed block, and index 4 of the spaced buffer the
    // first one in the gap after row 0. Either would change if a row were stored too wide.
    EXPECT_EQ(packed[16], 7);
    EXPECT_EQ(spaced[4], 7);
}

// Worked values on references whose every prediction is one value: each 2x2
// cell holds s00 s01 over s10 s11 (in the interleaved forms each column twice,
// so that byte x pairs with x + 2).
TEST(PredictionDiff, HandWorkedValues) {
    struct Case {
        int32_t mcType, rc;
        uint8_t s00, s01, s10, s11;
        uint8_t cur;
        int expectPred;
    };
    // A cell must give the same prediction wherever it is read: all four values equal for type 0,
    // equal columns for 4, equal rows for 8, anything for 12. The HH results fit (sum + 2 - bit 0)
    // / 4: a sum of 6 gives 8 / 4 = 2 or 7 / 4 = 1, and a sum of 2 gives 1 or 0.
    const Case cases[] = {
        {8, 0, 1, 2, 1, 2, 10, 2},          // HF of 1 and 2 rounds up with 0 ...
        {8, 1, 1, 2, 1, 2, 10, 1},          // ... and down with 1
        {12, 0, 1, 2, 1, 2, 10, 2},         // HH of sum 6
        {12, 1, 1, 2, 1, 2, 10, 1},
        {4, 0, 10, 10, 11, 11, 10, 11},     // FH of 10 and 11
        {4, 1, 10, 10, 11, 11, 10, 10},
        {12, 0, 1, 1, 0, 0, 0, 1},          // HH of 1, 1, 0, 0
        {12, 1, 1, 1, 0, 0, 0, 0},
        {0, 1, 77, 77, 77, 77, 100, 77},    // FF: roundControl changes nothing
        {0, 0, 0, 0, 0, 0, 255, 0},         // 255 against 0 gives 255
        {12, 1, 255, 255, 255, 255, 0, 255},  // 0 against 255 gives -255
        {8, 2, 1, 2, 1, 2, 0, 2},           // only bit 0 of roundControl counts
        {8, 3, 1, 2, 1, 2, 0, 1},
        {13, 1, 1, 2, 1, 2, 0, 1},          // 13 acts as 12
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mcType " + std::to_string(c.mcType) + " rc " + std::to_string(c.rc));
        // 18 by 17 covers the largest area read: 16 bytes plus one more column for planar or two
        // for interleaved blocks, and 16 rows plus one.
        const std::vector<uint8_t> cur(18 * 17, c.cur);
        for (const Planar& e : kPlanar) {
            const std::vector<uint8_t> ref = mc::cellPattern(18, 17, 1, c.s00, c.s01, c.s10, c.s11);
            // No expected prediction or difference in the table is 7, so a value the export fails
            // to write makes the comparison fail.
            std::vector<int16_t> diff(16 * 16, 7), pred(16 * 16, 7);
            // A step of 32 bytes is 16 values, whatever the block width, which is why the checks
            // index with y * 16 + x.
            ASSERT_EQ(e.fn(cur.data(), 18, ref.data(), 18, diff.data(), 32, pred.data(), 32, c.mcType, c.rc), QEV_OK);
            for (int y = 0; y < e.h; ++y)
                for (int x = 0; x < e.w; ++x) {
                    ASSERT_EQ(pred[y * 16 + x], c.expectPred) << e.name;
                    ASSERT_EQ(diff[y * 16 + x], c.cur - c.expectPred) << e.name;
                }
        }
        for (const Interleaved& e : kInterleaved) {
            // With distance 2 the pattern gives U and V the same samples, so one expected value
            // serves both outputs.
            const std::vector<uint8_t> ref = mc::cellPattern(18, 17, 2, c.s00, c.s01, c.s10, c.s11);
            std::vector<int16_t> u(8 * 8, 7), v(8 * 8, 7);
            ASSERT_EQ(e.fn(cur.data(), 18, ref.data(), 18, u.data(), 16, v.data(), 16, c.mcType, c.rc), QEV_OK);
            // The output step of 16 bytes equals 8 values, the full width, so the rows are
            // contiguous and a single index covers the block.
            for (int i = 0; i < 8 * e.h; ++i) {
                ASSERT_EQ(u[i], c.cur - c.expectPred) << e.name;
                ASSERT_EQ(v[i], c.cur - c.expectPred) << e.name;
            }
        }
    }
}

// Bidirectional worked values: forward and backward blocks uniform in their
// columns, rows alternating top and bottom.
TEST(PredictionDiff, BidirectionalHandWorkedValues) {
    struct Side {
        int32_t mcType;
        uint8_t s00, s01, s10, s11;
    };
    struct Case {
        Side f, b;
        int32_t rc;
        // The two predictions are averaged with (PF + PB + 1) >> 1, so a half always goes up: 10
        // and 11 give 22 >> 1 = 11. roundControl acts only inside each prediction, before this
        // step.
        int expectAverage;
    };
    // In the row with 3 and 15, the forward side is 200 and the backward HH of sum 6 gives 2, so
    // the average is 203 >> 1 = 101. The swapped pair of rows needs its half-sample rounding on
    // the FH side, so each side must use its own position.
    const Case cases[] = {
        {{0, 10, 10, 10, 10}, {0, 11, 11, 11, 11}, 0, 11},  // PF 10, PB 11: rounds up ...
        {{0, 10, 10, 10, 10}, {0, 11, 11, 11, 11}, 1, 11},  // ... whatever roundControl is
        {{8, 1, 2, 1, 2}, {0, 1, 1, 1, 1}, 0, 2},           // forward HF of 1 and 2 gives 2 ...
        {{8, 1, 2, 1, 2}, {0, 1, 1, 1, 1}, 1, 1},           // ... or 1, averaged with 1
        {{4, 4, 4, 4, 4}, {12, 5, 5, 5, 5}, 1, 5},          // PF 4, PB 5
        {{8, 0, 0, 0, 0}, {4, 0, 0, 1, 1}, 0, 1},           // index 6: HF forward, FH backward
        {{4, 0, 0, 1, 1}, {8, 0, 0, 0, 0}, 0, 1},           // index 9, swapped
        {{3, 200, 200, 200, 200}, {15, 1, 2, 1, 2}, 0, 101},      // 3 acts as 0 and 15 as 12
        {{12, 255, 255, 255, 255}, {12, 255, 255, 255, 255}, 1, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mcTypeF " + std::to_string(c.f.mcType) + " mcTypeB " + std::to_string(c.b.mcType) + " rc " +
                     std::to_string(c.rc));
        // With a current value of 100 the table yields both signs, from 99 down to 100 - 255 =
        // -155, and never the fill value 7.
        const std::vector<uint8_t> cur(18 * 17, 100);
        for (const Planar& e : kPlanar) {
            const auto refF = mc::cellPattern(18, 17, 1, c.f.s00, c.f.s01, c.f.s10, c.f.s11);
            const auto refB = mc::cellPattern(18, 17, 1, c.b.s00, c.b.s01, c.b.s10, c.b.s11);
            std::vector<int16_t> diff(16 * 16, 7);
            ASSERT_EQ(e.fnB(cur.data(), 18, refF.data(), 18, c.f.mcType, refB.data(), 18, c.b.mcType, diff.data(), 32,
                            c.rc),
                      QEV_OK);
            for (int y = 0; y < e.h; ++y)
                for (int x = 0; x < e.w; ++x) ASSERT_EQ(diff[y * 16 + x], 100 - c.expectAverage) << e.name;
        }
        for (const Interleaved& e : kInterleaved) {
            const auto refF = mc::cellPattern(18, 17, 2, c.f.s00, c.f.s01, c.f.s10, c.f.s11);
            const auto refB = mc::cellPattern(18, 17, 2, c.b.s00, c.b.s01, c.b.s10, c.b.s11);
            std::vector<int16_t> u(8 * 8, 7), v(8 * 8, 7);
            ASSERT_EQ(e.fnB(cur.data(), 18, refF.data(), 18, c.f.mcType, refB.data(), 18, c.b.mcType, u.data(), 16,
                            v.data(), 16, c.rc),
                      QEV_OK);
            for (int i = 0; i < 8 * e.h; ++i) {
                ASSERT_EQ(u[i], 100 - c.expectAverage) << e.name;
                ASSERT_EQ(v[i], 100 - c.expectAverage) << e.name;
            }
        }
    }
}

// Random planes for the cross-checks: 18 bytes by 17 rows, step 24.
struct Planes {
    // One reference area serves all block sizes: 16 bytes plus 2 for the neighbouring pair, and 16
    // rows plus 1. The remaining 6 bytes of each row are filled as well, so using them by mistake
    // changes results instead of reading zeros.
    std::vector<uint8_t> cur, refF, refB;
    explicit Planes(uint64_t seed) {
        Rng rng(seed);
        // All three planes draw from one generator in this order, so they differ from each other
        // yet repeat exactly for a given seed.
        for (auto* p : {&cur, &refF, &refB}) {
            p->resize(24 * 17);
            for (auto& s : *p) s = mc::drawSample(rng, static_cast<int>(seed % 3), static_cast<int64_t>(&s - p->data()));
        }
    }
};
// This must equal the row length used to size the vectors in Planes, since the tests compute every
// offset into them from it.
constexpr int32_t kStep = 24;

// At the full-sample position the difference is the block difference.
TEST(PredictionDiff, FullPositionEqualsBlockDifference) {
    using SubFn = decltype(&qeviSub8x8_8u16s_C1R);
    struct Pair {
        GetDiffFn fn;
        SubFn sub;
        int w, h, subW, subH;  // the block, and the Sub blocks that tile it
    };
    // Sizes without a Sub export of their own are built from smaller tiles: 16x8 from two 8x8
    // blocks side by side, 8x16 from two stacked, and 8x4 from two 4x4 blocks.
    const Pair pairs[] = {
        {qeviGetDiff16x16_8u16s_C1, qeviSub16x16_8u16s_C1R, 16, 16, 16, 16},
        {qeviGetDiff16x8_8u16s_C1, qeviSub8x8_8u16s_C1R, 16, 8, 8, 8},
        {qeviGetDiff8x16_8u16s_C1, qeviSub8x8_8u16s_C1R, 8, 16, 8, 8},
        {qeviGetDiff8x8_8u16s_C1, qeviSub8x8_8u16s_C1R, 8, 8, 8, 8},
        {qeviGetDiff8x4_8u16s_C1, qeviSub4x4_8u16s_C1R, 8, 4, 4, 4},
    };
    for (uint64_t seed = 70000; seed < 70006; ++seed) {
        const Planes p(seed);
        for (const Pair& c : pairs) {
            std::vector<int16_t> viaDiff(16 * 16, 7), viaSub(16 * 16, 7);
            // No prediction output is asked for. The rounding is 1 on purpose, since it must have
            // no effect when nothing is averaged.
            ASSERT_EQ(c.fn(p.cur.data(), kStep, p.refF.data(), kStep, viaDiff.data(), 32, nullptr, 0, 0, 1), QEV_OK);
            // Tile offsets are in bytes for the sources but in int16_t values for the output. The
            // second 8x8 tile of an 8x16 block starts at 8 * 24 in the source and at 8 * 16 in
            // viaSub.
            for (int y = 0; y < c.h; y += c.subH)
                for (int x = 0; x < c.w; x += c.subW)
                    ASSERT_EQ(c.sub(p.cur.data() + y * kStep + x, kStep, p.refF.data() + y * kStep + x, kStep,
                                    viaSub.data() + y * 16 + x, 32),
                              QEV_OK);
            // The whole 256-value buffers are compared, including the 7s outside the block, so a
            // write beyond it by one export alone also shows up.
            EXPECT_EQ(viaDiff, viaSub) << c.w << "x" << c.h << " " << qevtest::seedTrace(seed);
        }
        std::vector<int16_t> viaDiff(16, 7), viaSub(16, 7);
        ASSERT_EQ(qeviGetDiff4x4_8u16s_C1(p.cur.data(), kStep, p.refF.data(), kStep, viaDiff.data(), 8), QEV_OK);
        ASSERT_EQ(qeviSub4x4_8u16s_C1R(p.cur.data(), kStep, p.refF.data(), kStep, viaSub.data(), 8), QEV_OK);
        EXPECT_EQ(viaDiff, viaSub) << "4x4 " << qevtest::seedTrace(seed);
    }
}

// One reference passed as both, with one position, gives the single result.
TEST(PredictionDiff, SameReferenceTwiceIsSingle) {
    const Planes p(71000);
    // This holds for every rounding because averaging a prediction with itself gives (2p + 1) >> 1
    // = p. Any difference therefore comes from the two forms interpolating differently.
    for (int32_t mcType = 0; mcType < 16; mcType += 4)
        for (int32_t rc : {0, 1, 2, -1}) {
            SCOPED_TRACE("mcType " + std::to_string(mcType) + " rc " + std::to_string(rc));
            for (const Planar& e : kPlanar) {
                std::vector<int16_t> single(16 * 16, 7), twice(16 * 16, 7);
                ASSERT_EQ(e.fn(p.cur.data(), kStep, p.refF.data(), kStep, single.data(), 32, nullptr, 0, mcType, rc),
                          QEV_OK);
                ASSERT_EQ(e.fnB(p.cur.data(), kStep, p.refF.data(), kStep, mcType, p.refF.data(), kStep, mcType,
                                twice.data(), 32, rc),
                          QEV_OK);
                EXPECT_EQ(single, twice) << e.name;
            }
            for (const Interleaved& e : kInterleaved) {
                std::vector<int16_t> su(64, 7), sv(64, 7), tu(64, 7), tv(64, 7);
                ASSERT_EQ(e.fn(p.cur.data(), kStep, p.refF.data(), kStep, su.data(), 16, sv.data(), 16, mcType, rc),
                          QEV_OK);
                ASSERT_EQ(e.fnB(p.cur.data(), kStep, p.refF.data(), kStep, mcType, p.refF.data(), kStep, mcType,
                                tu.data(), 16, tv.data(), 16, rc),
                          QEV_OK);
                EXPECT_EQ(su, tu) << e.name;
                EXPECT_EQ(sv, tv) << e.name;
            }
        }
}

// The interleaved forms equal the 8-wide planar forms on the de-interleaved
// U and V planes.
TEST(PredictionDiff, InterleavedEqualsPlanarOnEachPlane) {
    // Both arrays follow the order of kInterleaved, 8x8 then 8x4, because the loop below uses one
    // index for all three.
    const GetDiffFn planar[2] = {qeviGetDiff8x8_8u16s_C1, qeviGetDiff8x4_8u16s_C1};
    const GetDiffBFn planarB[2] = {qeviGetDiff8x8B_8u16s_C1, qeviGetDiff8x4B_8u16s_C1};
    uint64_t seed = 72000;
    for (int k = 0; k < 16; ++k)
        for (int32_t rc : {0, 1}) {
            const Planes p(++seed);
            const int32_t mcTypeF = (k & 3) * 4, mcTypeB = (k >> 2) * 4;
            SCOPED_TRACE("mcTypeF " + std::to_string(mcTypeF) + " mcTypeB " + std::to_string(mcTypeB) + " rc " +
                         std::to_string(rc) + " " + qevtest::seedTrace(seed));
            std::vector<uint8_t> plane[3][2];  // cur, refF, refB by component: 9 bytes by 17 rows
            const std::vector<uint8_t>* srcs[3] = {&p.cur, &p.refF, &p.refB};
            for (int s = 0; s < 3; ++s)
                for (int c = 0; c < 2; ++c) {
                    // 18 interleaved bytes split into 9 samples per component: 8 for the block and
                    // 1 more for the half-sample column.
                    plane[s][c].resize(9 * 17);
                    // Component c of sample x comes from byte 2x + c, so V sample 3 is byte 7. The
                    // distance of 2 in the interleaved plane becomes 1 here, as the planar exports
                    // expect.
                    for (int y = 0; y < 17; ++y)
                        for (int x = 0; x < 9; ++x) plane[s][c][y * 9 + x] = (*srcs[s])[y * kStep + 2 * x + c];
                }
            for (int i = 0; i < 2; ++i) {
                const Interleaved& e = kInterleaved[i];
                std::vector<int16_t> out[2][2];  // [single, bidirectional][component]
                for (auto& o : out)
                    for (auto& v : o) v.assign(64, 7);
                ASSERT_EQ(e.fn(p.cur.data(), kStep, p.refF.data(), kStep, out[0][0].data(), 16, out[0][1].data(), 16,
                               mcTypeF, rc),
                          QEV_OK);
                ASSERT_EQ(e.fnB(p.cur.data(), kStep, p.refF.data(), kStep, mcTypeF, p.refB.data(), kStep, mcTypeB,
                                out[1][0].data(), 16, out[1][1].data(), 16, rc),
                          QEV_OK);
                for (int c = 0; c < 2; ++c) {
                    std::vector<int16_t> single(64, 7), bidirectional(64, 7);
                    // The single form is compared using the forward reference only; refB takes
                    // part just in the bidirectional call below.
                    ASSERT_EQ(planar[i](plane[0][c].data(), 9, plane[1][c].data(), 9, single.data(), 16, nullptr, 0,
                                        mcTypeF, rc),
                              QEV_OK);
                    ASSERT_EQ(planarB[i](plane[0][c].data(), 9, plane[1][c].data(), 9, mcTypeF, plane[2][c].data(), 9,
                                         mcTypeB, bidirectional.data(), 16, rc),
                              QEV_OK);
                    EXPECT_EQ(out[0][c], single) << e.name << " component " << c;
                    EXPECT_EQ(out[1][c], bidirectional) << e.name << " component " << c;
                }
            }
        }
}

// The residual added back by the MC export of the same block, positions and
// rounding rebuilds the current block exactly. The 16- and 8-wide MC blocks
// read bit 0 of roundControl as these do, for every value; the interleaved
// blocks with planar residuals agree at 0 and 1.
TEST(PredictionDiff, McBlockRebuildsCurrentBlock) {
    using McFn = decltype(&qeviMC16x16_8u_C1);
    using McBFn = decltype(&qeviMC16x16B_8u_C1);
    using McP2C2Fn = decltype(&qeviMC8x8_16s8u_P2C2R);
    using McP2C2BFn = decltype(&qeviMC8x8B_16s8u_P2C2R);
    // These arrays run parallel to kPlanar and, further down, to kInterleaved. A mismatch in order
    // would pair a residual with an MC block of another size.
    const McFn mc[5] = {qeviMC16x16_8u_C1, qeviMC16x8_8u_C1, qeviMC8x16_8u_C1, qeviMC8x8_8u_C1, qeviMC8x4_8u_C1};
    const McBFn mcB[5] = {qeviMC16x16B_8u_C1, qeviMC16x8B_8u_C1, qeviMC8x16B_8u_C1, qeviMC8x8B_8u_C1,
                          qeviMC8x4B_8u_C1};
    const McP2C2Fn mcP2C2[2] = {qeviMC8x8_16s8u_P2C2R, qeviMC8x4_16s8u_P2C2R};
    const McP2C2BFn mcP2C2B[2] = {qeviMC8x8B_16s8u_P2C2R, qeviMC8x4B_16s8u_P2C2R};
    // Compares only the w by h block, since the rest of the rebuilt plane stays zero while the
    // current plane holds data. It stops at the first differing byte and reports its position.
    auto rebuilt = [](const std::vector<uint8_t>& block, const std::vector<uint8_t>& cur, int w, int h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (block[y * kStep + x] != cur[y * kStep + x])
                    return ::testing::AssertionFailure() << "byte (" << x << ", " << y << ") differs";
        return ::testing::AssertionSuccess();
    };
    uint64_t seed = 73000;
    for (int k = 0; k < 16; ++k)
        for (int32_t rc : {0, 1, 2, -1}) {
            const Planes p(++seed);
            const int32_t mcTypeF = (k & 3) * 4, mcTypeB = (k >> 2) * 4;
            SCOPED_TRACE("mcTypeF " + std::to_string(mcTypeF) + " mcTypeB " + std::to_string(mcTypeB) + " rc " +
                         std::to_string(rc) + " " + qevtest::seedTrace(seed));
            for (int i = 0; i < 5; ++i) {
                const Planar& e = kPlanar[i];
                std::vector<int16_t> diff(16 * 16), diffB(16 * 16);
                std::vector<uint8_t> block(kStep * 17, 0), blockB(kStep * 17, 0);
                // The rows of the residual are packed, 2 * w bytes apart, and the MC call must get
                // the same step to read them back.
                ASSERT_EQ(e.fn(p.cur.data(), kStep, p.refF.data(), kStep, diff.data(), 2 * e.w, nullptr, 0, mcTypeF, rc),
                          QEV_OK);
                // This works because prediction + (current - prediction) is the current sample,
                // already within 0 to 255, so clipping can't alter it. If MC rounded a prediction
                // to 1 where the difference used 2, a current value of 10 would come back as 1 + 8
                // = 9.
                ASSERT_EQ(mc[i](p.refF.data(), kStep, diff.data(), 2 * e.w, block.data(), kStep, mcTypeF, rc), QEV_OK);
                EXPECT_TRUE(rebuilt(block, p.cur, e.w, e.h)) << e.name;
                ASSERT_EQ(e.fnB(p.cur.data(), kStep, p.refF.data(), kStep, mcTypeF, p.refB.data(), kStep, mcTypeB,
                                diffB.data(), 2 * e.w, rc),
                          QEV_OK);
                ASSERT_EQ(mcB[i](p.refF.data(), kStep, mcTypeF, p.refB.data(), kStep, mcTypeB, diffB.data(), 2 * e.w,
                                 blockB.data(), kStep, rc),
                          QEV_OK);
                EXPECT_TRUE(rebuilt(blockB, p.cur, e.w, e.h)) << e.name << " bidirectional";
            }
            // The planar blocks above have already been checked for this rounding; only the
            // interleaved part is skipped for 2 and -1.
            if (rc != 0 && rc != 1) continue;
            for (int i = 0; i < 2; ++i) {
                const Interleaved& e = kInterleaved[i];
                std::vector<int16_t> u(64), v(64), uB(64), vB(64);
                std::vector<uint8_t> block(kStep * 17, 0), blockB(kStep * 17, 0);
                ASSERT_EQ(e.fn(p.cur.data(), kStep, p.refF.data(), kStep, u.data(), 16, v.data(), 16, mcTypeF, rc),
                          QEV_OK);
                // This export takes a single step for both residual planes, so U and V have to be
                // written with the same one, here 16 bytes.
                ASSERT_EQ(mcP2C2[i](p.refF.data(), kStep, u.data(), v.data(), 16, block.data(), kStep, mcTypeF, rc),
                          QEV_OK);
                EXPECT_TRUE(rebuilt(block, p.cur, 16, e.h)) << e.name;
                ASSERT_EQ(e.fnB(p.cur.data(), kStep, p.refF.data(), kStep, mcTypeF, p.refB.data(), kStep, mcTypeB,
                                uB.data(), 16, vB.data(), 16, rc),
                          QEV_OK);
                ASSERT_EQ(mcP2C2B[i](p.refF.data(), kStep, mcTypeF, p.refB.data(), kStep, mcTypeB, uB.data(), vB.data(),
                                     16, blockB.data(), kStep, rc),
                          QEV_OK);
                EXPECT_TRUE(rebuilt(blockB, p.cur, 16, e.h)) << e.name << " bidirectional";
            }
        }
}

// Each tested pointer null on its own gives -8 with every output untouched.
TEST(PredictionDiff, NullPointersWriteNothing) {
    // One uniform plane serves as current block and as both references. A call that did compute
    // something would store differences of 0 or predictions of 3, never 7, so any write into the
    // outputs is visible.
    const std::vector<uint8_t> plane(24 * 17, 3);
    const uint8_t* s = plane.data();
    std::vector<int16_t> out(16 * 16, 7), out2(16 * 16, 7);
    int16_t* d = out.data();
    int16_t* d2 = out2.data();
    for (const Planar& e : kPlanar) {
        // Each call has exactly one null among otherwise valid arguments, so the error can only
        // come from that pointer. The prediction pointer is not in the list because it is
        // optional: checkSingle passes null there and expects success.
        EXPECT_EQ(e.fn(nullptr, 24, s, 24, d, 32, d2, 32, 12, 0), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(e.fn(s, 24, nullptr, 24, d, 32, d2, 32, 12, 0), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(e.fn(s, 24, s, 24, nullptr, 32, d2, 32, 12, 0), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(e.fnB(nullptr, 24, s, 24, 12, s, 24, 12, d, 32, 0), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(e.fnB(s, 24, nullptr, 24, 12, s, 24, 12, d, 32, 0), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(e.fnB(s, 24, s, 24, 12, nullptr, 24, 12, d, 32, 0), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(e.fnB(s, 24, s, 24, 12, s, 24, 12, nullptr, 32, 0), QEV_ERR_NULL_PTR) << e.name;
    }
    EXPECT_EQ(qeviGetDiff4x4_8u16s_C1(nullptr, 24, s, 24, d, 8), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviGetDiff4x4_8u16s_C1(s, 24, nullptr, 24, d, 8), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviGetDiff4x4_8u16s_C1(s, 24, s, 24, nullptr, 8), QEV_ERR_NULL_PTR);
    // The interleaved forms have two required outputs, so U and V are each tried as null while the
    // other is valid. That valid one must stay unwritten too.
    for (const Interleaved& e : kInterleaved) {
        EXPECT_EQ(e.fn(nullptr, 24, s, 24, d, 16, d2, 16, 12, 0), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(e.fn(s, 24, nullptr, 24, d, 16, d2, 16, 12, 0), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(e.fn(s, 24, s, 24, nullptr, 16, d2, 16, 12, 0), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(e.fn(s, 24, s, 24, d, 16, nullptr, 16, 12, 0), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(e.fnB(nullptr, 24, s, 24, 12, s, 24, 12, d, 16, d2, 16, 0), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(e.fnB(s, 24, nullptr, 24, 12, s, 24, 12, d, 16, d2, 16, 0), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(e.fnB(s, 24, s, 24, 12, nullptr, 24, 12, d, 16, d2, 16, 0), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(e.fnB(s, 24, s, 24, 12, s, 24, 12, nullptr, 16, d2, 16, 0), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(e.fnB(s, 24, s, 24, 12, s, 24, 12, d, 16, nullptr, 16, 0), QEV_ERR_NULL_PTR) << e.name;
    }
    // All the calls above share these two buffers and none of them should write, so one pass at
    // the end covers every call.
    for (int16_t v : out) ASSERT_EQ(v, 7);
    for (int16_t v : out2) ASSERT_EQ(v, 7);
}

}  // namespace
