// MPEG-4 warping record: the size, Init's refusals in their order (nothing
// written), the fields Init writes for each number of points (worked cases),
// the fields it leaves, the tag test of the three readers, and the global
// motion vector against the mean of its 256 displacements.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/mpeg4_warp_model.h"
#include "support/random.h"
#include "warp_test_util.h"

namespace {

using namespace qevtest::mpeg4warp;
using qevtest::Rng;

// A valid base that other tests copy and then change in one or two fields, so a refusal can be
// traced to the edit. The values are also those worked through by hand in TwoPointLayout; changing
// one here changes the expected fields there.
Params twoPoint() {
    Params p;
    p.n = 2;
    p.spriteType = 2;
    p.accuracy = 1;
    p.roundingType = 1;
    p.fcode = 2;
    p.sprite = {-3, 5, 7, 8};
    p.vop = {0, 0, 176, 144};
    p.du[0] = 3, p.du[1] = -5;
    p.dv[0] = -2, p.dv[1] = 7;
    return p;
}

TEST(Mpeg4WarpRecord, Size) {
    int32_t size = -1;
    EXPECT_EQ(qeviWarpGetSize_MPEG4(&size), QEV_OK);
    // More than the 296 bytes compared in Misalignments, which leaves room for the record to start
    // at an aligned address inside a block at any misalignment.
    EXPECT_EQ(size, 384);
    EXPECT_EQ(qeviWarpGetSize_MPEG4(nullptr), QEV_ERR_NULL_PTR);
}

// Every refusal in its order, the first failing check deciding, with the
// block unchanged byte for byte.
TEST(Mpeg4WarpRecord, InitRefusalsWriteNothing) {
    // Names the one pointer that a case passes as null; the edit function changes the other
    // arguments.
    enum Null { kNone, kBlock, kSprite, kVop, kDu, kDv };
    struct Case {
        const char* what;
        StatusCode expected;
        Null null;
        void (*edit)(Params&);
    };
    // Cases with two faults fix the order: null block or rectangles, number of points, accuracy
    // and fcode, sizes, displacements, and last whether the model fits its fields. For the affine
    // shift, a height of 2^29 + 1 is raised to 2^30, and accuracy 0 adds 3, giving 33. A width of
    // 2^30 + 1 is raised to 2^31, which an int32_t cannot hold.
    const Case cases[] = {
        {"null block", QEV_ERR_NULL_PTR, kBlock, [](Params&) {}},
        {"null sprite rectangle", QEV_ERR_NULL_PTR, kSprite, [](Params& p) { p.n = 9; }},
        {"null VOP rectangle", QEV_ERR_NULL_PTR, kVop, [](Params& p) { p.sprite.width = 0; }},
        {"n negative", QEV_ERR_RANGE, kNone, [](Params& p) { p.n = -1; }},
        {"n 5", QEV_ERR_RANGE, kNone, [](Params& p) { p.n = 5; }},
        {"n INT_MIN", QEV_ERR_RANGE, kNone, [](Params& p) { p.n = INT_MIN; }},
        {"four points, GMC", QEV_ERR_RANGE, kNone, [](Params& p) { p.n = 4, p.spriteType = 2; }},
        {"four points, type 0, before accuracy", QEV_ERR_RANGE, kNone,
         [](Params& p) { p.n = 4, p.spriteType = 0, p.accuracy = 9; }},
        {"accuracy -1", QEV_ERR_RANGE, kNone, [](Params& p) { p.accuracy = -1; }},
        {"accuracy 4, before sizes", QEV_ERR_RANGE, kNone, [](Params& p) { p.accuracy = 4, p.vop.width = 0; }},
        {"fcode 0", QEV_ERR_RANGE, kNone, [](Params& p) { p.fcode = 0; }},
        {"fcode 8, before sizes", QEV_ERR_RANGE, kNone, [](Params& p) { p.fcode = 8, p.sprite.height = 0; }},
        {"sprite width 0", QEV_ERR_SIZE, kNone, [](Params& p) { p.sprite.width = 0; }},
        {"sprite height -1", QEV_ERR_SIZE, kNone, [](Params& p) { p.sprite.height = -1; }},
        {"VOP width 0", QEV_ERR_SIZE, kNone, [](Params& p) { p.vop.width = 0; }},
        {"VOP height INT_MIN, before du", QEV_ERR_SIZE, kDu, [](Params& p) { p.vop.height = INT_MIN; }},
        {"du null, one point", QEV_ERR_NULL_PTR, kDu, [](Params& p) { p.n = 1; }},
        {"dv null, three points", QEV_ERR_NULL_PTR, kDv, [](Params& p) { p.n = 3; }},
        {"dv null, four points", QEV_ERR_NULL_PTR, kDv, [](Params& p) { p.n = 4, p.spriteType = 1; }},
        {"du null before an unfit model", QEV_ERR_NULL_PTR, kDu, [](Params& p) { p.vop.width = (1 << 30) + 1; }},
        // Models whose set-up leaves the 32-bit fields.
        {"W' of 2^31", QEV_ERR_RANGE, kNone, [](Params& p) { p.vop.width = (1 << 30) + 1; }},
        {"16 i0 beyond 2^31", QEV_ERR_RANGE, kNone, [](Params& p) { p.n = 1, p.vop.x = 1 << 27; }},
        {"8 du[0] beyond 2^31", QEV_ERR_RANGE, kNone, [](Params& p) { p.n = 1, p.du[0] = INT32_MAX; }},
        {"8 dv[0] below -2^31", QEV_ERR_RANGE, kNone, [](Params& p) { p.n = 3, p.dv[0] = INT32_MIN; }},
        {"affine shift 33", QEV_ERR_RANGE, kNone,
         [](Params& p) { p.n = 3, p.accuracy = 0, p.vop.height = (1 << 29) + 1; }},
        {"four column steps beyond 2^31", QEV_ERR_RANGE, kNone,
         [](Params& p) { p.accuracy = 3, p.vop.width = 1 << 27; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Params p = twoPoint();
        c.edit(p);
        // The refusals must not depend on how the block is aligned.
        for (uint32_t mis : {0u, 5u}) {
            Record r(mis);
            const std::vector<uint8_t> before = r.bytes();
            const StatusCode st = qeviWarpInit_MPEG4(
                c.null == kBlock ? nullptr : r.block(), c.null == kDu ? nullptr : p.du, c.null == kDv ? nullptr : p.dv,
                p.n, p.spriteType, p.accuracy, p.roundingType, p.quarterSample, p.fcode,
                c.null == kSprite ? nullptr : &p.sprite, c.null == kVop ? nullptr : &p.vop);
            EXPECT_EQ(st, c.expected);
            // Compares the whole block, so even a tag or a single field written before the refusal
            // would show.
            EXPECT_EQ(r.bytes(), before);
        }
    }
}

// What a caller may pass: n = 0 needs no displacements; sprite type,
// rounding type and quarter-sample flag have no range; four points accept
// sizes whose 32-bit products would overflow.
TEST(Mpeg4WarpRecord, InitAccepts) {
    Record r;
    Params p = twoPoint();
    p.n = 0;
    // The displacement pointers are null here, which is accepted only because no points are used.
    EXPECT_EQ(qeviWarpInit_MPEG4(r.block(), nullptr, nullptr, 0, 7, 3, 0, 0, 7, &p.sprite, &p.vop), QEV_OK);
    p = twoPoint();
    p.spriteType = INT_MIN, p.roundingType = -5, p.quarterSample = INT_MAX;
    EXPECT_EQ(initRecord(r, p), QEV_OK);
    // Nonzero inputs are stored as 1: -5 for the rounding type and INT_MAX for the quarter-sample
    // flag.
    EXPECT_EQ(r.read<int32_t>(field::roundingControl), 1);
    EXPECT_EQ(r.read<int32_t>(field::quarterSample), 1);
    p.n = 4, p.spriteType = 1, p.accuracy = 3;
    p.vop = {INT_MAX, INT_MIN, INT_MAX, INT_MAX};
    p.sprite = {INT_MIN, INT_MAX, INT_MAX, INT_MAX};
    for (int k = 0; k < 4; ++k) p.du[k] = INT_MAX, p.dv[k] = INT_MIN;
    EXPECT_EQ(initRecord(r, p), QEV_OK);
    // Half of INT_MAX rounded up is 2^30. Computing it as (width + 1) / 2 in 32 bits would
    // overflow before the division.
    EXPECT_EQ(r.read<int32_t>(field::chromaSpriteRect + 8), 1 << 30);
}

// Two points, GMC, rounding type 1, accuracy 1: every field by hand.
TEST(Mpeg4WarpRecord, TwoPointLayout) {
    Record r(3);
    ASSERT_EQ(initRecord(r, twoPoint()), QEV_OK);
    EXPECT_EQ(std::memcmp(r.record() + field::warpTag, "QAMC", 4), 0);
    // The start is 16*i0 + 8*du[0] in 1/16 sample, here 8*3 = 24 and 8*(-2) = -16. The width 176
    // is raised to 256, so i1'' = 16*256 + (-80*24 + 256*(-16))/176 = 4096 - 34 = 4062, and the
    // column step is 4062 - 24 = 4038. The shift is 8 for the width of 256 plus 3 less the
    // accuracy, 10, with half of 2^10 as its rounding term. The sum 7680 is 1920, the total of the
    // x offsets in a 16x16 macroblock, times 4 for quarter samples.
    const struct {
        size_t offset;
        int32_t value;
    } fields[] = {
        {field::roundingControl, 1}, {field::quarterSample, 0}, {field::numWarpingPoints, 2}, {field::accuracy, 1},
        {field::mvMin, -64}, {field::mvMax, 63},
        {field::spriteRect, -3}, {field::spriteRect + 4, 5}, {field::spriteRect + 8, 7}, {field::spriteRect + 12, 8},
        // Negative odd origins divide toward zero; sizes round up.
        {field::chromaSpriteRect, -1}, {field::chromaSpriteRect + 4, 2}, {field::chromaSpriteRect + 8, 4},
        {field::chromaSpriteRect + 12, 4},
        {field::vopX, 0}, {field::vopY, 0}, {field::rI0, 24}, {field::rJ0, -16},
        // tx = 6, ty = -4 in 1/4 sample, halved toward the odd neighbour.
        {field::chromaTx, 12}, {field::chromaTy, -8},
        {field::bilinearRound, 124}, {field::affineDenom, 256}, {field::mbOffsetSum, 7680},
        {field::affineRound, 512}, {field::affineShift, 10},
        // i1'' = 4062, j1'' = 65.
        {field::fColStep, 4038}, {field::gColStep, 81}, {field::fRowStep, -81}, {field::gRowStep, 4038},
    };
    for (const auto& f : fields) EXPECT_EQ(r.read<int32_t>(f.offset), f.value) << "offset " << f.offset;
    // Six vectors of four lanes at the start of the record: both row steps, four column steps at
    // once (4*4038 = 16152, 4*81 = 324), and the column offsets of lanes 0 to 3. They must agree
    // with the scalar steps checked above.
    const int32_t lanes[6][4] = {{-81, -81, -81, -81},         {4038, 4038, 4038, 4038}, {16152, 16152, 16152, 16152},
                                 {324, 324, 324, 324},         {0, 4038, 8076, 12114},   {0, 81, 162, 243}};
    for (int v = 0; v < 6; ++v)
        for (int l = 0; l < 4; ++l) EXPECT_EQ(r.read<int32_t>(16 * v + 4 * l), lanes[v][l]) << "vector " << v;
}

// Three points: the smaller side's steps are scaled up, for either side.
TEST(Mpeg4WarpRecord, ThreePointScaling) {
    struct Case {
        int32_t type, accuracy;
        RoiRect vop;
        int32_t rI0, rJ0, chromaTx, chromaTy, fc, gc, fr, gr, shift, denom, round;
    };
    // In the first case both sides are powers of two already, so i1'' = 16*(-3 + 16) + 8*(-7 + 9)
    // = 224. Less the start of -104 this is 328 over 16 columns, and times 4 it becomes 1312, on
    // the same scale as the rows. The shift is 6 for the side of 64 plus 3 less accuracy 2, which
    // is 7. Scaling to the larger side lets rows and columns share one shift and one rounding
    // term.
    const Case cases[] = {
        // H' = 64 > W' = 16: the column steps times 4, shift beta + rho.
        {1, 2, {-3, 5, 16, 64}, -104, 120, -52, 60, 1312, -96, 32, 1112, 7, 64, 64},
        // W' = 128 > H' = 32: the row steps times 4.
        {2, 0, {1, 2, 100, 20}, -40, 72, -24, 40, 2140, -31, 204, 2612, 10, 128, 512},
    };
    for (const Case& c : cases) {
        Params p;
        p.n = 3, p.spriteType = c.type, p.accuracy = c.accuracy, p.vop = c.vop, p.sprite = {0, 0, 50, 50};
        const int32_t du[3] = {-7, 9, 4}, dv[3] = {5, -3, 11};
        std::memcpy(p.du, du, sizeof du);
        std::memcpy(p.dv, dv, sizeof dv);
        Record r;
        ASSERT_EQ(initRecord(r, p), QEV_OK);
        EXPECT_EQ(r.read<int32_t>(field::rI0), c.rI0);
        EXPECT_EQ(r.read<int32_t>(field::rJ0), c.rJ0);
        EXPECT_EQ(r.read<int32_t>(field::chromaTx), c.chromaTx);
        EXPECT_EQ(r.read<int32_t>(field::chromaTy), c.chromaTy);
        EXPECT_EQ(r.read<int32_t>(field::fColStep), c.fc);
        EXPECT_EQ(r.read<int32_t>(field::gColStep), c.gc);
        EXPECT_EQ(r.read<int32_t>(field::fRowStep), c.fr);
        EXPECT_EQ(r.read<int32_t>(field::gRowStep), c.gr);
        EXPECT_EQ(r.read<int32_t>(field::affineShift), c.shift);
        EXPECT_EQ(r.read<int32_t>(field::affineDenom), c.denom);
        EXPECT_EQ(r.read<int32_t>(field::affineRound), c.round);
        EXPECT_EQ(r.read<int32_t>(field::bilinearRound), 128);
    }
}

// Width 1 at accuracy 3: W' = 1, and the shift and its rounding term are 0.
TEST(Mpeg4WarpRecord, WidthOneAtAccuracyThree) {
    // The shift is log2(1) + 3 - 3 = 0. The rounding term needs a case of its own here, since half
    // of 2^0 would mean a shift by -1. The offset sum is 1920 times 16 steps to a sample.
    Params p = twoPoint();
    p.accuracy = 3, p.vop.width = 1;
    Record r;
    ASSERT_EQ(initRecord(r, p), QEV_OK);
    EXPECT_EQ(r.read<int32_t>(field::affineDenom), 1);
    EXPECT_EQ(r.read<int32_t>(field::affineShift), 0);
    EXPECT_EQ(r.read<int32_t>(field::affineRound), 0);
    EXPECT_EQ(r.read<int32_t>(field::mbOffsetSum), 1920 * 16);
    EXPECT_EQ(r.read<int32_t>(field::bilinearRound), 127);
}

// The one-point chroma translation at accuracy 0, origin 0: static sprites
// round the half up, GMC toward the odd neighbour.
TEST(Mpeg4WarpRecord, ChromaTranslation) {
    // With du[0] = 3 the luma moves by 3 half samples and chroma by 1.5 of its own. Rounding up
    // gives 2, stored as 16 in 1/16 sample; the odd neighbour is 1, stored as 8. For -1 the half
    // is -0.5: up gives 0, odd gives -1 and so -8. At -3 both rules meet in -1.
    const struct {
        int32_t type, du0, chromaTx;
    } cases[] = {{1, 3, 16}, {2, 3, 8}, {1, -1, 0}, {2, -1, -8}, {1, -3, -8}, {2, -3, -8}, {2, 4, 16}, {1, 1, 8}};
    for (const auto& c : cases) {
        Params p = twoPoint();
        // Both components get the same displacement, so one expected value serves for chromaTx and
        // chromaTy.
        p.n = 1, p.accuracy = 0, p.spriteType = c.type, p.du[0] = c.du0, p.dv[0] = c.du0;
        Record r;
        ASSERT_EQ(initRecord(r, p), QEV_OK);
        EXPECT_EQ(r.read<int32_t>(field::chromaTx), c.chromaTx) << "type " << c.type << " du " << c.du0;
        EXPECT_EQ(r.read<int32_t>(field::chromaTy), c.chromaTx) << "type " << c.type << " du " << c.du0;
    }
}

// Four points: D, g and h exact, the rest formed from them.
TEST(Mpeg4WarpRecord, PerspectiveCoefficients) {
    Params p;
    p.n = 4, p.spriteType = 1, p.accuracy = 1, p.vop = {2, -1, 8, 4}, p.sprite = {0, 0, 9, 9};
    const int32_t du[4] = {3, -2, 1, 4}, dv[4] = {-1, 2, 5, -3};
    std::memcpy(p.du, du, sizeof du);
    std::memcpy(p.dv, dv, sizeof dv);
    Record r;
    ASSERT_EQ(initRecord(r, p), QEV_OK);
    // In quarter samples the warped corners are (14, -6), (42, -2), (16, 20) and (52, 18). From
    // these D = (-10)*2 - (-36)*(-20) = -740, entry 8, and entry 9 is D times the area 8*4,
    // -23680. Entries 6 and 7 are g = -200*4 and h = 220*8. Exact comparison of doubles is sound
    // here because these are whole numbers well within 53 bits.
    const double expected[10] = {-116480, 16320, -331520, -10240, -118720, 142080, -800, 1760, -740, -23680};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(r.read<double>(field::perspCoeffs + 8 * k), expected[k]) << k;
    EXPECT_EQ(r.read<int32_t>(field::bilinearRound), 128);
    EXPECT_EQ(r.read<int32_t>(field::roundingControl), 0);
}

// Fields not used by a model keep what the block held.
TEST(Mpeg4WarpRecord, UnusedFieldsKept) {
    // The fill byte repeated four times, which is what an untouched 32-bit field reads as.
    const uint32_t fill = 0x01010101u * Record::kFill;
    struct Case {
        int32_t n;
        std::vector<size_t> kept;
    };
    // Offsets that must still hold the fill after Init. With no points even the rounding fields
    // stay unwritten, so a reader has to look at the number of points before it uses them. The
    // offset perspCoeffs + 76 is the last four bytes of the ten doubles.
    const Case cases[] = {
        {0, {field::roundingControl, field::quarterSample, field::bilinearRound, field::rI0, field::chromaTx,
             field::fColStep, field::fRowStepV, field::perspCoeffs, field::affineShift}},
        {1, {field::fColStep, field::gRowStep, field::fRowStepV, field::gColLaneV, field::affineDenom,
             field::mbOffsetSum, field::affineRound, field::affineShift, field::perspCoeffs}},
        {2, {field::perspCoeffs, field::perspCoeffs + 76}},
        {4, {field::rI0, field::rJ0, field::chromaTx, field::chromaTy, field::fColStep, field::fColStep4V,
             field::affineShift, field::mbOffsetSum}},
    };
    for (const Case& c : cases) {
        Params p = twoPoint();
        p.n = c.n;
        // Four points are refused with sprite type 2, so that case switches to type 1.
        p.spriteType = c.n == 4 ? 1 : 2;
        Record r(11);
        ASSERT_EQ(initRecord(r, p), QEV_OK);
        for (size_t offset : c.kept) EXPECT_EQ(r.read<uint32_t>(offset), fill) << "n " << c.n << " offset " << offset;
    }
}

// Every misalignment of the block gives the same record at its aligned address.
TEST(Mpeg4WarpRecord, Misalignments) {
    Record first(0);
    ASSERT_EQ(initRecord(first, twoPoint()), QEV_OK);
    for (uint32_t mis = 1; mis < 16; ++mis) {
        Record r(mis);
        ASSERT_EQ(initRecord(r, twoPoint()), QEV_OK);
        // Compares from the aligned address, not from the start of the block, whose leading bytes
        // differ in number with the misalignment.
        EXPECT_EQ(std::memcmp(r.record(), first.record(), 296), 0) << mis;
    }
}

// A block Init did not fill, a damaged tag, a record moved to other
// alignment and (for the vector) a four-point record give -17 with nothing
// written; null pointers give -8.
TEST(Mpeg4WarpRecord, ReadersRefuseUntaggedBlocks) {
    // The numbers are misalignments. A record in a block at 4 starts 12 bytes in, one in a block
    // at 9 starts 7 bytes in, so after the byte copy into moved a reader looks at the wrong place
    // and finds no tag. A filled block therefore cannot be copied freely between addresses.
    Record valid(4), fresh(2), damaged(4), moved(9), fourInTwo(4), perspective(6);
    ASSERT_EQ(initRecord(valid, twoPoint()), QEV_OK);
    ASSERT_EQ(initRecord(damaged, twoPoint()), QEV_OK);
    damaged.record()[field::warpTag + 3] = 'D';
    std::memcpy(moved.block(), valid.block(), kRecordBytes);
    ASSERT_EQ(initRecord(fourInTwo, twoPoint()), QEV_OK);
    // Only the number of points is changed and the tag stays valid, so the vector's refusal must
    // come from the count.
    fourInTwo.write<int32_t>(field::numWarpingPoints, 4);
    Params four = twoPoint();
    four.n = 4, four.spriteType = 1;
    ASSERT_EQ(initRecord(perspective, four), QEV_OK);

    uint8_t src[64 * 64], dst1[64], dst2[64];
    std::memset(src, 9, sizeof src);
    const RoiRect rect{0, 0, 4, 4};
    // Refills the outputs before each use and requires that the refusing reader leaves them alone:
    // 77 in the vector, 0xEE in both planes.
    auto check = [&](const uint8_t* block, bool vectorOnly) {
        std::memset(dst1, 0xEE, sizeof dst1);
        std::memset(dst2, 0xEE, sizeof dst2);
        int16_t mv[2] = {77, 77};
        EXPECT_EQ(qeviCalcGlobalMV_MPEG4(0, 0, mv, block), QEV_ERR_CONTEXT);
        EXPECT_EQ(mv[0], 77);
        EXPECT_EQ(mv[1], 77);
        // Four points are refused for the vector only, so the two warping calls are not expected
        // to fail on such a record and are left out.
        if (vectorOnly) return;
        EXPECT_EQ(qeviWarpLuma_MPEG4_8u_C1R(src, 64, dst1, 8, &rect, block), QEV_ERR_CONTEXT);
        EXPECT_EQ(qeviWarpChroma_MPEG4_8u_P2R(src, 64, src, 64, dst1, 8, dst2, 8, &rect, block), QEV_ERR_CONTEXT);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(dst1[i], 0xEE);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(dst2[i], 0xEE);
    };
    const struct {
        const char* what;
        const uint8_t* block;
        bool vectorOnly;
    } cases[] = {{"never initialised", fresh.block(), false},
                 {"damaged tag", damaged.block(), false},
                 {"moved to other alignment", moved.block(), false},
                 {"four points in an affine record", fourInTwo.block(), true},
                 {"four points", perspective.block(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        check(c.block, c.vectorOnly);
    }

    int16_t mv[2];
    EXPECT_EQ(qeviCalcGlobalMV_MPEG4(0, 0, nullptr, valid.block()), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviCalcGlobalMV_MPEG4(0, 0, mv, nullptr), QEV_ERR_NULL_PTR);
}

// ---- Global motion vector ----

void expectVectors(const Params& p, Rng& rng, int count, int64_t positionRange) {
    // Puts one record and one model side by side, built from the same parameters, and compares
    // them at count positions. A failed ASSERT leaves this helper only, so the calling test goes
    // on with its next seed.
    Record r(static_cast<uint32_t>(rng.range(0, 15)));
    ASSERT_EQ(initRecord(r, p), QEV_OK) << describe(p);
    const Model model(p);
    for (int i = 0; i < count; ++i) {
        // About half the positions lie on the macroblock grid, from -64 to 192; the rest are
        // arbitrary, negative ones included.
        const int32_t x = static_cast<int32_t>(rng.coin() ? 16 * rng.range(-4, 12) : rng.range(-positionRange, positionRange));
        const int32_t y = static_cast<int32_t>(rng.coin() ? 16 * rng.range(-4, 12) : rng.range(-positionRange, positionRange));
        int16_t got[2] = {0, 0}, want[2];
        ASSERT_EQ(qeviCalcGlobalMV_MPEG4(x, y, got, r.block()), QEV_OK);
        model.globalMv(x, y, want);
        ASSERT_EQ(got[0], want[0]) << describe(p) << " at " << x << "," << y;
        ASSERT_EQ(got[1], want[1]) << describe(p) << " at " << x << "," << y;
    }
}

TEST(Mpeg4WarpGlobalMv, RandomModelsAgainstTheMean) {
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        // The remainder gives 0 to 3 points in turn; four are left out because the vector call
        // refuses them.
        expectVectors(randomParams(rng, static_cast<int32_t>(seed % 4)), rng, 12, 300);
    }
}

// Numerators beyond 32 bits take the wide sums: VOPs about a million samples
// wide at positions as far, with gentle slopes that keep the vectors in range.
TEST(Mpeg4WarpGlobalMv, WideNumerators) {
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        Params p = randomParams(rng, 2 + static_cast<int32_t>(seed % 2));
        p.fcode = 7;
        // A side of 2^18 makes a column step of about 16*2^18 = 2^22, so 512 columns already bring
        // the product to 2^31.
        p.vop.width = static_cast<int32_t>(rng.range(1 << 18, 1 << 22));
        p.vop.height = static_cast<int32_t>(rng.range(1 << 18, 1 << 22));
        // Starts at 1: the first displacement, which shifts the whole VOP, stays as randomParams
        // drew it, and only those that set the slope are replaced.
        for (int k = 1; k < 3; ++k) {
            p.du[k] = static_cast<int32_t>(rng.range(-200, 200));
            p.dv[k] = static_cast<int32_t>(rng.range(-200, 200));
        }
        expectVectors(p, rng, 8, 1 << 22);
    }
}

TEST(Mpeg4WarpGlobalMv, WorkedCases) {
    Record r;
    Params p = twoPoint();
    int16_t mv[2];
    // No points: (0, 0), whatever the position.
    p.n = 0;
    ASSERT_EQ(initRecord(r, p), QEV_OK);
    ASSERT_EQ(qeviCalcGlobalMV_MPEG4(160, -48, mv, r.block()), QEV_OK);
    EXPECT_EQ(mv[0], 0);
    EXPECT_EQ(mv[1], 0);
    // One point: (2 i0 + du[0], 2 j0 + dv[0]) half samples, doubled in quarter samples.
    p.n = 1, p.vop.x = 3, p.vop.y = -2, p.du[0] = 5, p.dv[0] = -7;
    for (int32_t q : {0, 1}) {
        p.quarterSample = q;
        ASSERT_EQ(initRecord(r, p), QEV_OK);
        ASSERT_EQ(qeviCalcGlobalMV_MPEG4(32, 16, mv, r.block()), QEV_OK);
        // 2*3 + 5 = 11 half samples, or 22 quarter samples; vertically 2*(-2) - 7 = -11. The
        // position 32, 16 has no influence on a translation.
        EXPECT_EQ(mv[0], 11 << q);
        EXPECT_EQ(mv[1], -11 << q);
    }
    // Clipped to [-32, 31] at fcode 1.
    p.fcode = 1, p.quarterSample = 0, p.vop.x = 0, p.vop.y = 0, p.du[0] = 40, p.dv[0] = -33;
    ASSERT_EQ(initRecord(r, p), QEV_OK);
    ASSERT_EQ(qeviCalcGlobalMV_MPEG4(0, 0, mv, r.block()), QEV_OK);
    // The displacements 40 and -33 lie just outside on either side, which shows that the range is
    // not symmetric.
    EXPECT_EQ(mv[0], 31);
    EXPECT_EQ(mv[1], -32);
    // Two points with du[1] = dv[1] = 0 and W a power of two: a translation,
    // the one-point vector at every macroblock.
    for (int32_t accuracy = 0; accuracy < 4; ++accuracy) {
        Params t = twoPoint();
        // A width of 64 is its own power of two, so the steps come out without rounding and the
        // slope is exact. The range at fcode 4 is wide enough to leave -9 and 13 unclipped.
        t.fcode = 4, t.accuracy = accuracy, t.vop = {0, 0, 64, 48}, t.du[0] = -9, t.dv[0] = 13, t.du[1] = t.dv[1] = 0;
        ASSERT_EQ(initRecord(r, t), QEV_OK);
        for (int32_t y = 0; y < 48; y += 16)
            for (int32_t x = 0; x < 64; x += 16) {
                ASSERT_EQ(qeviCalcGlobalMV_MPEG4(x, y, mv, r.block()), QEV_OK);
                EXPECT_EQ(mv[0], -9);
                EXPECT_EQ(mv[1], 13);
            }
    }
}

}  // namespace
