// MC of interleaved U/V blocks with planar residuals against the scalar
// model: every table entry at heights 4 and 8 with roundings whose HH rule
// differs from bit 0, seeded references against an unreadable page, residual
// planes at odd and negative steps, guarded destinations; worked values, the
// exact bidirectional residual, bottom-up layouts, the cross-check with the
// interleaved 16-wide forms on the merged residual, and null pointers.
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

using P2C2Fn = decltype(&qeviMC8x8_16s8u_P2C2R);
using P2C2BFn = decltype(&qeviMC8x8B_16s8u_P2C2R);
using McFn = decltype(&qeviMC16x8UV_8u_C1);
using McBFn = decltype(&qeviMC16x8BUV_8u_C1);

// Pairs the planar-residual functions with the interleaved ones of the same height. The width
// needs no field: it is always 8 U/V pairs, or 16 bytes.
struct Export {
    const char* name;
    P2C2Fn fn;
    P2C2BFn fnB;
    McFn interleaved;
    McBFn interleavedB;
    int h;
};
// These names count pairs while the interleaved names count bytes, so 8x4 belongs with MC16x4 and
// 8x8 with MC16x8UV.
const Export kExports[] = {
    {"8x4", qeviMC8x4_16s8u_P2C2R, qeviMC8x4B_16s8u_P2C2R, qeviMC16x4_8u_C1, qeviMC16x4B_8u_C1, 4},
    {"8x8", qeviMC8x8_16s8u_P2C2R, qeviMC8x8B_16s8u_P2C2R, qeviMC16x8UV_8u_C1, qeviMC16x8BUV_8u_C1, 8},
};

// roundControl 2 and INT_MIN round HH with 1 and the two-sample halves with 0.
const int32_t kRoundings[] = {0, 1, 2, 3, -1, INT_MIN};

// The position has to be known before the rounding, because the same roundControl can round
// position 12 differently from the two-sample halves. The distance is 2 since both components
// share a row.
int predict(SourceRows& ref, int x, int y, int32_t mcType, int32_t rc) {
    const int pos = model::positionOfMcType(mcType);
    return model::predict(ref.ref(), x, y, pos, model::p2c2Rounding(pos, rc), 2);
}

// The residual of byte x: U value x / 2 for an even x, V value x / 2 for an odd one.
int residualOf(McBlockInputs& in, int x, int y) { return in.residual(x & 1).at(x >> 1, y); }

// Checks one single-reference call on seeded inputs, byte by byte over the 16-byte rows. The
// failing seed is part of the trace.
void checkSingle(const Export& e, int32_t mcType, int32_t rc, uint64_t seed) {
    SCOPED_TRACE(std::string(e.name) + " mcType " + std::to_string(mcType) + " roundControl " + std::to_string(rc) +
                 " " + qevtest::seedTrace(seed));
    Rng rng(seed);
    // The second 2 asks for separate U and V residual planes. Each has half as many values per row
    // as the block has bytes.
    McBlockInputs in(rng, 16, e.h, 2, {model::positionOfMcType(mcType)}, 2, static_cast<int>(seed % 3));
    // The function takes one residual step for both planes, so the U and V planes must be laid out
    // with the same step; the step of plane 0 stands for both.
    ASSERT_EQ(e.fn(in.ref(0).origin(), in.ref(0).step(), in.residual(0).data(), in.residual(1).data(),
                   in.residual(0).step(), in.dst().origin(), in.dst().step(), mcType, rc),
              QEV_OK);
    for (int y = 0; y < e.h; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(in.dst().at(x, y), model::addClamped(predict(in.ref(0), x, y, mcType, rc), residualOf(in, x, y)))
                << "at (" << x << ", " << y << ")";
    // Reached once the whole block matches, this looks for writes outside it.
    EXPECT_TRUE(in.onlyBlockWritten());
}

// Same comparison for two references, each with its own position and readable area.
void checkB(const Export& e, int32_t mcTypeF, int32_t mcTypeB, int32_t rc, uint64_t seed) {
    SCOPED_TRACE(std::string(e.name) + "B mcTypeF " + std::to_string(mcTypeF) + " mcTypeB " + std::to_string(mcTypeB) +
                 " roundControl " + std::to_string(rc) + " " + qevtest::seedTrace(seed));
    Rng rng(seed);
    McBlockInputs in(rng, 16, e.h, 2, {model::positionOfMcType(mcTypeF), model::positionOfMcType(mcTypeB)}, 2,
                     static_cast<int>(seed % 3));
    ASSERT_EQ(e.fnB(in.ref(0).origin(), in.ref(0).step(), mcTypeF, in.ref(1).origin(), in.ref(1).step(), mcTypeB,
                    in.residual(0).data(), in.residual(1).data(), in.residual(0).step(), in.dst().origin(),
                    in.dst().step(), rc),
              QEV_OK);
    for (int y = 0; y < e.h; ++y)
        for (int x = 0; x < 16; ++x) {
            // The rounding is worked out per side, so with roundControl 2 a side at position 12
            // rounds down its ties while a side at 4 or 8 rounds them up in the same call.
            const int p =
                model::averageUp(predict(in.ref(0), x, y, mcTypeF, rc), predict(in.ref(1), x, y, mcTypeB, rc));
            ASSERT_EQ(in.dst().at(x, y), model::addClamped(p, residualOf(in, x, y))) << "at (" << x << ", " << y << ")";
        }
    EXPECT_TRUE(in.onlyBlockWritten());
}

TEST(McP2C2, SingleMatchesModelForEveryEntryAndRounding) {
    // Three consecutive seeds per combination go through the three residual modes once each.
    uint64_t seed = 2000;
    for (const Export& e : kExports)
        for (int32_t mcType : {0, 4, 8, 12, 16, 5, -4, 13, 1})
            for (int32_t rc : kRoundings)
                for (int iter = 0; iter < 3; ++iter) checkSingle(e, mcType, rc, ++seed);
}

TEST(McP2C2, BidirectionalMatchesModelForEveryEntryAndRounding) {
    uint64_t seed = 3000;
    for (const Export& e : kExports) {
        for (int32_t mcTypeF = 0; mcTypeF < 16; mcTypeF += 4)
            for (int32_t mcTypeB = 0; mcTypeB < 16; mcTypeB += 4)
                for (int32_t rc : kRoundings) checkB(e, mcTypeF, mcTypeB, rc, ++seed);
        // These codes reduce to 0, 4, 12 and 12. Each is tried on the forward side with
        // roundControl 2, where position 12 departs from bit 0, and on the backward side with 1.
        for (int32_t masked : {16, 5, -4, 13}) {
            checkB(e, masked, 12, 2, ++seed);
            checkB(e, 8, masked, 1, ++seed);
        }
    }
}

// Worked values on uniform predictions; the U and V rows differ, so a mix of
// the components would show.
TEST(McP2C2, HandWorkedValues) {
    // Just the U samples vary; the V result is fixed by the setup below.
    struct Case {
        int32_t mcType, rc;
        uint8_t u00, u01, u10, u11;  // U samples of each 2x2 cell of pairs: [row][pair]
        int16_t residual;
        uint8_t expectU;
    };
    // The roundControl 2 rows show the split rule: the four-sample sum 42 gives 10, as with 1,
    // while the pairs 10 and 11 give 11, as with 0. Testing bit 0 for every position would give 11
    // in the first case.
    const Case cases[] = {
        {8, 0, 10, 11, 10, 11, 0, 11},   {8, 1, 10, 11, 10, 11, 0, 10},          {8, 2, 10, 11, 10, 11, 0, 11},
        {12, 0, 10, 10, 10, 12, 0, 11},  {12, 1, 10, 10, 10, 12, 0, 10},         {12, 2, 10, 10, 10, 12, 0, 10},
        {4, 0, 10, 10, 11, 11, 0, 11},   {4, 2, 10, 10, 11, 11, 0, 11},          {4, 1, 10, 10, 11, 11, 0, 10},
        {12, 0, 0, 0, 0, 0, 32767, 255}, {12, 2, 255, 255, 255, 255, -32768, 0}, {0, 0, 0, 0, 0, 0, 300, 255},
    };
    for (const Export& e : kExports)
        for (const Case& c : cases) {
            // 9 pairs by 9 rows is what position 12 needs for the 8x8 block; the lower block uses
            // the top of it.
            std::vector<uint8_t> ref(18 * 9);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 18; ++x) {
                    // Parity is taken on the pair index, not the byte index, so that neighbouring
                    // U samples differ: bytes 0 and 2 belong to pairs 0 and 1.
                    const bool pairOdd = (x >> 1) & 1;
                    const uint8_t u = (y & 1) ? (pairOdd ? c.u11 : c.u10) : (pairOdd ? c.u01 : c.u00);
                    ref[y * 18 + x] = (x & 1) ? 200 : u;  // V constant 200
                }
            // V gets a zero residual and a constant reference, so it must come out as 200 at every
            // position and rounding. Any U residual added to the wrong lane breaks that.
            std::vector<int16_t> resU(8 * 8, c.residual), resV(8 * 8, 0);
            std::vector<uint8_t> dst(16 * 8, 7);
            ASSERT_EQ(e.fn(ref.data(), 18, resU.data(), resV.data(), 16, dst.data(), 16, c.mcType, c.rc), QEV_OK);
            for (int y = 0; y < e.h; ++y)
                for (int x = 0; x < 16; ++x)
                    ASSERT_EQ(dst[y * 16 + x], (x & 1) ? 200 : c.expectU)
                        << e.name << " mcType " << c.mcType << " rc " << c.rc << " at (" << x << ", " << y << ")";
        }
}

// The bidirectional residual is added exactly: 16384 and -16385 clamp to 255
// and 0 as any large residual does, and (10, 13) averages to 12 with either
// rounding.
TEST(McP2C2, BidirectionalResidualIsExact) {
    struct Case {
        uint8_t f, b;
        int16_t residual;
        uint8_t expect;
    };
    // The average comes first and the clamp last: 255 and 254 average to 255, and adding 1 stays
    // at 255; 100 and 101 average to 101, and adding 5 gives 106. A residual doubled in 16 bits
    // before the addition would wrap for 16384 and -16385.
    const Case cases[] = {{100, 100, 16384, 255}, {100, 100, -16385, 0}, {0, 0, 16383, 255}, {255, 255, -16384, 0},
                          {100, 100, 32767, 255}, {200, 255, -32768, 0}, {10, 13, 0, 12},    {10, 11, 0, 11},
                          {100, 101, 5, 106},     {0, 0, -1, 0},         {255, 254, 1, 255}};
    for (const Export& e : kExports)
        for (const Case& c : cases)
            for (int32_t rc : {0, 1}) {
                // Uniform references predict their own value at any position and rounding, so the
                // result depends on nothing but the average and the residual.
                const std::vector<uint8_t> refF(18 * 9, c.f), refB(18 * 9, c.b);
                // The same plane is passed for U and V, which gives all 16 bytes of a row one
                // expected value.
                const std::vector<int16_t> res(8 * 8, c.residual);
                std::vector<uint8_t> dst(16 * 8, 7);
                ASSERT_EQ(
                    e.fnB(refF.data(), 18, 12, refB.data(), 18, 4, res.data(), res.data(), 16, dst.data(), 16, rc),
                    QEV_OK);
                for (int i = 0; i < 16 * e.h; ++i)
                    ASSERT_EQ(dst[i], c.expect) << e.name << " " << int(c.f) << ", " << int(c.b) << " + " << c.residual;
            }
}

// The interleaved 16-wide forms of the same height on the merged residual
// (U value i at lane 2i, V value i at lane 2i + 1) give the same block.
TEST(McP2C2, EqualsInterleavedFormOnMergedResidual) {
    uint64_t seed = 4000;
    for (const Export& e : kExports)
        for (int entry = 0; entry < 32; ++entry)
            for (int iter = 0; iter < 2; ++iter) {
                ++seed;
                SCOPED_TRACE(std::string(e.name) + " entry " + std::to_string(entry) + " " + qevtest::seedTrace(seed));
                Rng rng(seed);
                // rc stays at 0 or 1, where both families round alike. At 2 they would differ for
                // position 12, so this equality must not be extended to other values.
                const int32_t mcTypeF = ((entry >> 1) & 3) * 4, mcTypeB = (entry >> 3) * 4, rc = entry & 1;
                std::vector<uint8_t> refF(18 * 9), refB(18 * 9);
                for (auto& v : refF) v = static_cast<uint8_t>(rng.range(0, 255));
                for (auto& v : refB) v = static_cast<uint8_t>(rng.range(0, 255));
                std::vector<int16_t> u(8 * 8), v(8 * 8), merged(16 * 8);
                for (int i = 0; i < 64; ++i) {
                    u[i] = model::drawResidual(rng, static_cast<int>(seed % 3));
                    v[i] = model::drawResidual(rng, static_cast<int>(seed % 3));
                    // For i = 10 the row is 1 and the column 2, so U goes to index 20 and V to
                    // index 21.
                    merged[(i / 8) * 16 + 2 * (i % 8)] = u[i];
                    merged[(i / 8) * 16 + 2 * (i % 8) + 1] = v[i];
                }
                std::vector<uint8_t> a(16 * 8), b(16 * 8), aB(16 * 8), bB(16 * 8);
                // The planar residual step is 16 bytes for 8 values and the merged one 32 bytes
                // for 16.
                ASSERT_EQ(e.fn(refF.data(), 18, u.data(), v.data(), 16, a.data(), 16, mcTypeF, rc), QEV_OK);
                ASSERT_EQ(e.interleaved(refF.data(), 18, merged.data(), 32, b.data(), 16, mcTypeF, rc), QEV_OK);
                // Whole buffers are compared; at height 4 the lower rows stay zero in both unless
                // one function writes too far.
                EXPECT_EQ(a, b);
                ASSERT_EQ(e.fnB(refF.data(), 18, mcTypeF, refB.data(), 18, mcTypeB, u.data(), v.data(), 16, aB.data(),
                                16, rc),
                          QEV_OK);
                ASSERT_EQ(e.interleavedB(refF.data(), 18, mcTypeF, refB.data(), 18, mcTypeB, merged.data(), 32,
                                         bB.data(), 16, rc),
                          QEV_OK);
                EXPECT_EQ(aB, bB);
            }
}

// Every plane stored bottom-up (negative steps) gives the rows of the same
// planes stored top-down.
TEST(McP2C2, BottomUpLayoutsMatchTopDown) {
    Rng rng(12);
    for (const Export& e : kExports)
        for (int32_t mcType : {0, 4, 8, 12}) {
            // The steps differ between the stored copies as well as their direction, so a result
            // that depends on the distance between rows would also show.
            SourceRows downF(18, 9, 19, false, false), upF(18, 9, 21, true, true);
            SourceRows downB(18, 9, 18, false, true), upB(18, 9, 23, true, false);
            // U and V keep equal steps within each direction, because the call accepts a single
            // step for the pair.
            model::ResidualRows downU(8, 8, 16, false), upU(8, 8, 17, true), downV(8, 8, 16, false),
                upV(8, 8, 17, true);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 18; ++x) {
                    // One drawn value goes to the same logical position of both layouts; drawing
                    // separately would make the references differ.
                    downF.at(x, y) = upF.at(x, y) = static_cast<uint8_t>(rng.range(0, 255));
                    downB.at(x, y) = upB.at(x, y) = static_cast<uint8_t>(rng.range(0, 255));
                }
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const int16_t a = model::drawResidual(rng, 0), b = model::drawResidual(rng, 0);
                    downU.set(x, y, a), upU.set(x, y, a), downV.set(x, y, b), upV.set(x, y, b);
                }
            // Destinations for the two directions also differ in step. The 2 in the bidirectional
            // names keeps them apart from the backward references.
            qevtest::weight::Rows<uint8_t> down(16, 8, 16), up(16, 8, 20, true), downB2(16, 8, 16),
                upB2(16, 8, 18, true);
            ASSERT_EQ(e.fn(downF.origin(), downF.step(), downU.data(), downV.data(), downU.step(), down.origin(),
                           down.step(), mcType, 1),
                      QEV_OK);
            ASSERT_EQ(
                e.fn(upF.origin(), upF.step(), upU.data(), upV.data(), upU.step(), up.origin(), up.step(), mcType, 1),
                QEV_OK);
            // Using 12 - mcType for the backward side pairs 0 with 12 and 4 with 8, so the two
            // sides always sit at different positions. roundControl 2 brings in the separate rule
            // for position 12.
            ASSERT_EQ(e.fnB(downF.origin(), downF.step(), mcType, downB.origin(), downB.step(), 12 - mcType,
                            downU.data(), downV.data(), downU.step(), downB2.origin(), downB2.step(), 2),
                      QEV_OK);
            ASSERT_EQ(e.fnB(upF.origin(), upF.step(), mcType, upB.origin(), upB.step(), 12 - mcType, upU.data(),
                            upV.data(), upU.step(), upB2.origin(), upB2.step(), 2),
                      QEV_OK);
            // Access goes through logical rows, so row y of one layout is compared with row y of
            // the other wherever each is stored.
            for (int y = 0; y < e.h; ++y)
                for (int x = 0; x < 16; ++x) {
                    ASSERT_EQ(down.at(x, y), up.at(x, y))
                        << e.name << " mcType " << mcType << " at (" << x << ", " << y << ")";
                    ASSERT_EQ(downB2.at(x, y), upB2.at(x, y))
                        << e.name << "B mcType " << mcType << " at (" << x << ", " << y << ")";
                }
        }
}

TEST(McP2C2, NullPointersWriteNothing) {
    std::vector<uint8_t> ref(18 * 9, 3), dst(16 * 8, 7);
    const std::vector<int16_t> res(8 * 8, 0);
    const uint8_t* r = ref.data();
    // One buffer serves as both U and V, which lets each residual pointer be nulled while the
    // other remains valid.
    const int16_t* u = res.data();
    uint8_t* d = dst.data();
    for (const Export& e : kExports) {
        EXPECT_EQ(e.fn(nullptr, 18, u, u, 16, d, 16, 12, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(e.fn(r, 18, nullptr, u, 16, d, 16, 12, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(e.fn(r, 18, u, nullptr, 16, d, 16, 12, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(e.fn(r, 18, u, u, 16, nullptr, 16, 12, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(e.fnB(nullptr, 18, 12, r, 18, 12, u, u, 16, d, 16, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(e.fnB(r, 18, 12, nullptr, 18, 12, u, u, 16, d, 16, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(e.fnB(r, 18, 12, r, 18, 12, nullptr, u, 16, d, 16, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(e.fnB(r, 18, 12, r, 18, 12, u, nullptr, 16, d, 16, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(e.fnB(r, 18, 12, r, 18, 12, u, u, 16, nullptr, 16, 0), QEV_ERR_NULL_PTR);
    }
    // Checked after both heights, so a write made by any call that was given this destination
    // would be seen.
    for (uint8_t v : dst) ASSERT_EQ(v, 7);
}

}  // namespace
