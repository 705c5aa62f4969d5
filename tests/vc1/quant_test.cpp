// VC-1 forward quantization and inverse quantization with the non-zero
// extent: every QP and step over every 16-bit input, every shape against the
// models at odd and negative steps, extents against a scan of the output, and
// the order of the argument checks.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/random.h"
#include "support/vc1_transform_model.h"
#include "vc1/guarded_block.h"

namespace {

using namespace qevtest::vc1;
using qevtest::Rng;

using QuantInter = StatusCode (*)(int16_t*, int32_t, int32_t, RoiSize);
using QuantIntra = StatusCode (*)(int16_t*, int32_t, int32_t);
using QuantInvInterIp = StatusCode (*)(int16_t*, int32_t, int32_t, RoiSize, RoiSize*);
using QuantInvInterOp = StatusCode (*)(const int16_t*, int32_t, int16_t*, int32_t, int32_t, RoiSize, RoiSize*);
using QuantInvIntraIp = StatusCode (*)(int16_t*, int32_t, int32_t, RoiSize*);
using QuantInvIntraOp = StatusCode (*)(const int16_t*, int32_t, int16_t*, int32_t, int32_t, RoiSize*);

// Binds the six entry points of one quantizer to the flag the models quantLevel and dequantValue
// take, so a test can loop over both quantizers and compute its expected values from the same row
// it calls. The flag has to agree with the functions beside it.
struct Quantizer {
    bool nonuniform;
    QuantInter inter;
    QuantIntra intra;
    QuantInvInterIp invInterIp;
    QuantInvInterOp invInterOp;
    QuantInvIntraIp invIntraIp;
    QuantInvIntraOp invIntraOp;
};

// The six function types all differ, so a function in the wrong column does not compile, but a
// uniform function in the non-uniform row would. KnownValuesAndExtents takes the rows by index: 0
// is uniform, 1 is non-uniform.
const Quantizer kQuantizers[] = {
    {false, qeviQuantInterUniform_VC1_16s_C1IR, qeviQuantIntraUniform_VC1_16s_C1IR,
     qeviQuantInvInterUniform_VC1_16s_C1IR, qeviQuantInvInterUniform_VC1_16s_C1R,
     qeviQuantInvIntraUniform_VC1_16s_C1IR, qeviQuantInvIntraUniform_VC1_16s_C1R},
    {true, qeviQuantInterNonuniform_VC1_16s_C1IR, qeviQuantIntraNonuniform_VC1_16s_C1IR,
     qeviQuantInvInterNonuniform_VC1_16s_C1IR, qeviQuantInvInterNonuniform_VC1_16s_C1R,
     qeviQuantInvIntraNonuniform_VC1_16s_C1IR, qeviQuantInvIntraNonuniform_VC1_16s_C1R},
};

// Each entry is {width, height}, in samples. The random tests draw an index with seed % 5 and use
// the value 4, one past this table, for the intra form, so a new shape here means changing that
// modulus too.
constexpr std::array<int, 2> kShapes[] = {{8, 8}, {8, 4}, {4, 8}, {4, 4}};

std::string kindName(const Quantizer& k) { return k.nonuniform ? "non-uniform" : "uniform"; }

// ---- Forward quantization ----

// Every QP, every 16-bit value, inter 8x8 blocks of consecutive values.
TEST(Vc1Quant, EveryQpOverEveryValue) {
    Rng rng(21);
    for (const Quantizer& k : kQuantizers) {
        for (int qp = 2; qp <= 62; ++qp) {
            SCOPED_TRACE(kindName(k) + ", QP " + std::to_string(qp));
            // One guarded block with one step serves all 1024 loads of a QP; the step is drawn
            // again for the next QP.
            GuardedBlock16 block(8, 8, randomStep(rng, 8), static_cast<int>(rng.range(0, 1)));
            // 65536 values in runs of 64 make 1024 blocks. The last run starts at 32704 and ends
            // at 32767, so first + i stays within 16 bits.
            for (int first = -32768; first < 32768; first += 64) {
                Block x{};
                for (int i = 0; i < 64; ++i) x[i] = static_cast<int16_t>(first + i);
                block.load(rng, x);
                ASSERT_EQ(k.inter(block.data(), block.step(), qp, {8, 8}), QEV_OK);
                // The form without an argument is used after calls that may change the values, the
                // form with true where the block must stay as it was loaded.
                ASSERT_TRUE(block.untouched());
                const Block levels = block.values();
                for (int i = 0; i < 64; ++i) ASSERT_EQ(levels[i], quantLevel(x[i], qp, k.nonuniform)) << "x " << x[i];
            }
        }
    }
}

// Every shape and the intra form on random blocks; intra keeps its first value.
TEST(Vc1Quant, EveryShapeAndIntraMatchModel) {
    for (const Quantizer& k : kQuantizers) {
        for (uint64_t seed = 1; seed <= 400; ++seed) {
            SCOPED_TRACE(kindName(k) + ", " + qevtest::seedTrace(seed));
            Rng rng(seed);
            const int qp = static_cast<int>(rng.range(2, 62));
            // 400 seeds give each of the five forms 80 blocks per quantizer.
            const int shape = static_cast<int>(seed % 5);  // 4 is intra
            const int w = shape < 4 ? kShapes[shape][0] : 8, h = shape < 4 ? kShapes[shape][1] : 8;
            Block x{};
            // Half of the values span all 16 bits and half stay within 200 of zero, where large
            // QPs give levels of 0 or a few units and the rounding of the first steps shows.
            for (int i = 0; i < w * h; ++i)
                x[i] = static_cast<int16_t>(rng.coin() ? rng.range(-32768, 32767) : rng.range(-200, 200));
            GuardedBlock16 block(w, h, randomStep(rng, w), static_cast<int>(rng.range(0, 1)));
            block.load(rng, x);
            const StatusCode st =
                shape < 4 ? k.inter(block.data(), block.step(), qp, {w, h}) : k.intra(block.data(), block.step(), qp);
            ASSERT_EQ(st, QEV_OK);
            ASSERT_TRUE(block.untouched());
            const Block levels = block.values();
            for (int i = 0; i < w * h; ++i) {
                // Only position 0 of the intra form is exempt from quantization; in the other
                // shapes the first value is quantized like its neighbours.
                const int16_t expected = shape == 4 && i == 0 ? x[0] : quantLevel(x[i], qp, k.nonuniform);
                ASSERT_EQ(levels[i], expected) << "QP " << qp << ", " << w << "x" << h << ", position " << i;
            }
        }
    }
}

// Pins levels as literal numbers, independent of the model. The uniform level is not always the
// truncated quotient: at QP 55, 110 gives 1 rather than 2, and 18756 gives 340 although 55 * 341
// is 18755. At QP 19, 19 gives 0 and 20 gives 1. In the non-uniform cases level 1 starts at one
// and a half QP: at QP 10, 14 gives 0 and 15 gives 1.
TEST(Vc1Quant, KnownLevels) {
    struct Case {
        bool nonuniform;
        int qp, x, level;
    };
    const Case kCases[] = {
        {false, 2, 3, 1},      {false, 2, -3, -1},   {true, 2, 1, 0},       {true, 2, 2, 0},
        {true, 2, 3, 1},       {true, 2, -3, -1},    {true, 10, 14, 0},     {true, 10, 15, 1},
        {true, 10, -15, -1},   {false, 7, 13, 1},    {false, 7, 14, 2},     {false, 7, -7, -1},
        {false, 19, 19, 0},    {false, 19, 20, 1},   {false, 19, -38, -1},  {false, 20, 20, 1},
        {false, 55, 110, 1},   {false, 55, 18756, 340}, {false, 55, 32726, 594}, {false, 3, -32768, -10922},
        {false, 62, 32767, 528}, {false, 62, -32768, -528},
    };
    for (const Case& c : kCases) {
        int16_t block[16] = {};
        // Index 5 is row 1, column 1 of the 4x4 block, so the value is reached only if the 8-byte
        // step is applied as four 16-bit samples per row.
        block[5] = static_cast<int16_t>(c.x);
        const QuantInter fn = c.nonuniform ? qeviQuantInterNonuniform_VC1_16s_C1IR : qeviQuantInterUniform_VC1_16s_C1IR;
        ASSERT_EQ(fn(block, 8, c.qp, {4, 4}), QEV_OK);
        EXPECT_EQ(block[5], c.level) << (c.nonuniform ? "non-uniform" : "uniform") << ", QP " << c.qp << ", " << c.x;
    }
    // Intra: the first value stays with either quantizer and any QP.
    for (const Quantizer& k : kQuantizers)
        for (int qp : {2, 7, 32, 55, 62}) {
            int16_t block[64];
            for (int i = 0; i < 64; ++i) block[i] = 1000;
            ASSERT_EQ(k.intra(block, 16, qp), QEV_OK);
            EXPECT_EQ(block[0], 1000);
            // 1000 sits at both positions, so the kept first value and the quantized second one
            // come from the same input.
            EXPECT_EQ(block[1], quantLevel(1000, qp, k.nonuniform));
        }
}

// The order is pointer, then QP, then shape. A null block with QP 1 and shape 16x2 reports the
// pointer, and QP 0 with that same shape reports the range. QPs 2 and 62 are both accepted, 1 and
// 63 are not.
TEST(Vc1Quant, ChecksInOrder) {
    struct Case {
        bool nullBlock;
        int qp;
        RoiSize shape;
        StatusCode expected;
    };
    const Case kCases[] = {
        {true, 1, {16, 2}, QEV_ERR_NULL_PTR}, {true, 8, {8, 8}, QEV_ERR_NULL_PTR},
        {false, 1, {8, 8}, QEV_ERR_RANGE},    {false, 63, {8, 8}, QEV_ERR_RANGE},
        {false, 0, {16, 2}, QEV_ERR_RANGE},   {false, -5, {8, 8}, QEV_ERR_RANGE},
        {false, 62, {8, 2}, QEV_ERR_SIZE},    {false, 2, {16, 8}, QEV_ERR_SIZE},
        {false, 2, {0, 0}, QEV_ERR_SIZE},     {false, 2, {-4, 4}, QEV_ERR_SIZE},
        {false, 2, {4, 8}, QEV_OK},           {false, 62, {8, 4}, QEV_OK},
    };
    Rng rng(22);
    Block x{};
    x.fill(999);
    for (const Quantizer& k : kQuantizers)
        for (const Case& c : kCases) {
            SCOPED_TRACE(kindName(k) + ", QP " + std::to_string(c.qp) + ", shape " + std::to_string(c.shape.width) +
                         "x" + std::to_string(c.shape.height));
            // The block stays 8x8 even for the 16-wide cases, because those shapes must be refused
            // before any sample is touched.
            GuardedBlock16 block(8, 8, 16);
            block.load(rng, x);
            EXPECT_EQ(k.inter(c.nullBlock ? nullptr : block.data(), 16, c.qp, c.shape), c.expected);
            if (c.expected != QEV_OK) EXPECT_TRUE(block.untouched(true));
            // The intra form takes no shape, so only the 8x8 cases apply to it. All of those
            // expect an error, which is why the check below demands an unchanged block
            // unconditionally; an 8x8 case expecting QEV_OK would need that check made
            // conditional, as the inter one is.
            if (c.shape.width == 8 && c.shape.height == 8) {
                block.load(rng, x);
                EXPECT_EQ(k.intra(c.nullBlock ? nullptr : block.data(), 16, c.qp), c.expected);
                EXPECT_TRUE(block.untouched(true));
            }
        }
}

// ---- Inverse quantization ----

// Runs one inverse quantization in both forms on levels; checks the values,
// the extent against a scan of them, the guards and the untouched source.
void checkInverse(const Quantizer& k, int w, int h, bool intra, const Block& levels, int32_t q, Rng& rng) {
    Block expected{}, computed{};
    // Two copies are kept because the intra form returns the first level as it came, while the
    // extent is judged on what that level would have dequantized to.
    for (int i = 0; i < w * h; ++i) computed[i] = expected[i] = dequantValue(levels[i], q, k.nonuniform);
    if (intra) expected[0] = levels[0];
    const std::array<int, 2> extentExpected = extent(w, h, computed, intra);

    const int32_t srcStep = randomStep(rng, w), dstStep = randomStep(rng, w);
    SCOPED_TRACE(kindName(k) + (intra ? " intra" : " inter") + ", " + std::to_string(w) + "x" + std::to_string(h) +
                 ", q " + std::to_string(q) + ", steps " + std::to_string(srcStep) + "/" + std::to_string(dstStep));
    GuardedBlock16 src(w, h, srcStep, static_cast<int>(rng.range(0, 1)));
    GuardedBlock16 dst(w, h, dstStep, static_cast<int>(rng.range(0, 1)));
    src.load(rng, levels);
    dst.load(rng, Block{});
    // No extent can be negative, so a call that leaves the size unwritten fails the comparison
    // below.
    RoiSize outOfPlace{-99, -99};
    const StatusCode op = intra ? k.invIntraOp(src.data(), srcStep, dst.data(), dstStep, q, &outOfPlace)
                                : k.invInterOp(src.data(), srcStep, dst.data(), dstStep, q, {w, h}, &outOfPlace);
    ASSERT_EQ(op, QEV_OK);
    EXPECT_TRUE(src.untouched(true));
    EXPECT_TRUE(dst.untouched());

    // The in-place run gets a fresh block with the same levels and the source's step, so both
    // forms start from equal input and must give equal values and extents.
    GuardedBlock16 block(w, h, srcStep, static_cast<int>(rng.range(0, 1)));
    block.load(rng, levels);
    RoiSize inPlace{-99, -99};
    const StatusCode ip = intra ? k.invIntraIp(block.data(), srcStep, q, &inPlace)
                                : k.invInterIp(block.data(), srcStep, q, {w, h}, &inPlace);
    ASSERT_EQ(ip, QEV_OK);
    EXPECT_TRUE(block.untouched());

    const Block a = dst.values(), b = block.values();
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(a[i], expected[i]) << "out of place, position " << i << ", level " << levels[i];
        ASSERT_EQ(b[i], expected[i]) << "in place, position " << i << ", level " << levels[i];
    }
    EXPECT_EQ(outOfPlace.width, extentExpected[0]);
    EXPECT_EQ(outOfPlace.height, extentExpected[1]);
    EXPECT_EQ(inPlace.width, extentExpected[0]);
    EXPECT_EQ(inPlace.height, extentExpected[1]);
}

// Every level at a spread of steps, among them the wrapping and negative ones.
TEST(Vc1QuantInv, EveryLevelAtManySteps) {
    std::vector<int32_t> steps;
    for (int q = 2; q <= 62; ++q) steps.push_back(q);
    // Besides the ordinary steps 2 to 62, these probe steps whose low 16 bits differ from the
    // whole number: 65539 is 65536 + 3, -65536 has low bits of 0, and 0x8000 is negative as a
    // 16-bit value.
    for (int32_t q : {0, 1, -1, -2, 63, 65539, 0x7FFF, 0x8000, -65536, INT32_MIN, INT32_MAX}) steps.push_back(q);
    Rng rng(23);
    for (const Quantizer& k : kQuantizers)
        for (int32_t q : steps) {
            SCOPED_TRACE(kindName(k) + ", q " + std::to_string(q));
            GuardedBlock16 src(8, 8, 16), dst(8, 8, randomStep(rng, 8), 1);
            for (int first = -32768; first < 32768; first += 64) {
                Block levels{};
                for (int i = 0; i < 64; ++i) levels[i] = static_cast<int16_t>(first + i);
                src.load(rng, levels);
                dst.load(rng, Block{});
                // The size pointer may not be null, so one is passed here although this test looks
                // at values only; ExtentsMatchScanOfOutput compares the extents.
                RoiSize nz{};
                ASSERT_EQ(k.invInterOp(src.data(), 16, dst.data(), dst.step(), q, {8, 8}, &nz), QEV_OK);
                ASSERT_TRUE(dst.untouched());
                const Block out = dst.values();
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ(out[i], dequantValue(levels[i], q, k.nonuniform)) << "level " << levels[i];
            }
        }
}

// Sparse blocks of every shape, intra and inter, with levels that wrap to zero
// among them: values and extents.
TEST(Vc1QuantInv, ExtentsMatchScanOfOutput) {
    // With the uniform quantizer, 16384 * 4 and 8192 * 8 are both 65536, whose low 16 bits are 0.
    // 8192 * 4 is 32768, which wraps to -32768 and so still counts towards the extent.
    static constexpr int16_t kWrapToZero[] = {16384, -16384, 8192, 0};  // with q 4 or 8 their products wrap to 0
    for (const Quantizer& k : kQuantizers)
        for (uint64_t seed = 1; seed <= 2000; ++seed) {
            SCOPED_TRACE(qevtest::seedTrace(seed));
            Rng rng(seed);
            const int shape = static_cast<int>(seed % 5);  // 4 is intra
            const bool intra = shape == 4;
            const int w = intra ? 8 : kShapes[shape][0], h = intra ? 8 : kShapes[shape][1];
            // The fixed steps come up half of the time so that products wrapping to zero are
            // common. A uniform step of 0 turns every level into 0, giving an empty extent from
            // non-zero input.
            const int32_t q = rng.coin() ? static_cast<int32_t>(rng.range(2, 62))
                                         : std::array<int32_t, 4>{4, 8, 0, 65539}[rng.range(0, 3)];
            Block levels{};
            // A count of 0 leaves the block empty. Positions may repeat, in which case the later
            // level replaces the earlier one.
            const int count = static_cast<int>(rng.range(0, 4));
            for (int n = 0; n < count; ++n) {
                const int pos = static_cast<int>(rng.range(0, w * h - 1));
                levels[pos] = rng.coin() ? static_cast<int16_t>(rng.range(-40, 40)) : kWrapToZero[rng.range(0, 3)];
            }
            checkInverse(k, w, h, intra, levels, q, rng);
            // A fatal failure inside checkInverse returns only from the helper; without this the
            // remaining seeds would still run.
            if (HasFatalFailure()) return;
        }
}

TEST(Vc1QuantInv, KnownValuesAndExtents) {
    const Quantizer& uniform = kQuantizers[0];
    const Quantizer& nonuniform = kQuantizers[1];
    EXPECT_EQ(dequantValue(3, 9, true), 31);
    EXPECT_EQ(dequantValue(-3, 9, true), -31);
    EXPECT_EQ(dequantValue(-7, 10, false), -70);
    EXPECT_EQ(dequantValue(600, 62, false), -28336);

    // Levels not listed are zero, and only the positions in values are compared. The extent is
    // {width, height}, the reverse of the row, column order used in the lists.
    struct Case {
        const Quantizer* k;
        int w, h;
        bool intra;
        int32_t q;
        std::vector<std::array<int, 3>> levels;  // row, column, level
        std::vector<std::array<int, 3>> values;  // row, column, expected value
        RoiSize extent;
    };
    // The extent is one past the last non-zero column and row: a lone value at row 3, column 2
    // gives {3, 4}. An empty inter block gives {0, 0}, an empty intra block {0, 1}. For q 65539
    // the level 7 gives 7 * 3 = 21.
    const Case kCases[] = {
        {&uniform, 8, 8, false, 10, {}, {{0, 0, 0}}, {0, 0}},
        {&nonuniform, 4, 4, false, 9, {{0, 0, 3}, {1, 1, -3}}, {{0, 0, 31}, {1, 1, -31}, {0, 1, 0}}, {2, 2}},
        {&uniform, 4, 4, false, 10, {{3, 2, -7}}, {{3, 2, -70}}, {3, 4}},
        {&uniform, 8, 8, false, 62, {{2, 3, 600}}, {{2, 3, -28336}}, {4, 3}},
        {&uniform, 4, 8, false, 65539, {{5, 2, 7}}, {{5, 2, 21}}, {3, 6}},
        {&uniform, 4, 8, false, 5, {{0, 0, 1}}, {{0, 0, 5}}, {1, 1}},
        {&nonuniform, 8, 4, false, 7, {{3, 7, -2}}, {{3, 7, -17}}, {8, 4}},
        {&uniform, 8, 8, true, 12, {{0, 0, 5}}, {{0, 0, 5}}, {1, 1}},
        {&nonuniform, 8, 8, true, 12, {}, {{0, 0, 0}}, {0, 1}},
        {&uniform, 8, 8, true, 12, {{0, 7, 1}}, {{0, 7, 12}}, {8, 1}},
        // The computed first value (0 here) decides the extent, not the kept level.
        {&uniform, 8, 8, true, 4, {{0, 0, 16384}, {6, 1, 1}}, {{0, 0, 16384}, {6, 1, 4}}, {2, 7}},
    };
    for (const Case& c : kCases) {
        Block levels{};
        for (const auto& [r, col, v] : c.levels) levels[c.w * r + col] = static_cast<int16_t>(v);
        Block out{};
        RoiSize nz{-1, -1};
        // Steps are in bytes, so 2 * w describes rows packed without padding, matching the c.w * r
        // + col indexing.
        const StatusCode st = c.intra ? c.k->invIntraOp(levels.data(), 2 * c.w, out.data(), 2 * c.w, c.q, &nz)
                                      : c.k->invInterOp(levels.data(), 2 * c.w, out.data(), 2 * c.w, c.q,
                                                        {c.w, c.h}, &nz);
        ASSERT_EQ(st, QEV_OK);
        for (const auto& [r, col, v] : c.values) EXPECT_EQ(out[c.w * r + col], v) << "row " << r << " column " << col;
        EXPECT_EQ(nz.width, c.extent.width) << c.w << "x" << c.h << (c.intra ? " intra" : "") << ", q " << c.q;
        EXPECT_EQ(nz.height, c.extent.height) << c.w << "x" << c.h << (c.intra ? " intra" : "") << ", q " << c.q;
    }
    // q 65539 acts as q 3.
    Rng rng(24);
    Block levels{};
    // Levels up to 500 at step 3 stay far from the 16-bit limits, so any difference would come
    // from how the step is reduced. The non-uniform form is used because its added offset depends
    // on the step as well.
    for (int i = 0; i < 64; ++i) levels[i] = static_cast<int16_t>(rng.range(-500, 500));
    int16_t a[64], b[64];
    RoiSize na{}, nb{};
    ASSERT_EQ(qeviQuantInvInterNonuniform_VC1_16s_C1R(levels.data(), 16, a, 16, 65539, {8, 8}, &na), QEV_OK);
    ASSERT_EQ(qeviQuantInvInterNonuniform_VC1_16s_C1R(levels.data(), 16, b, 16, 3, {8, 8}, &nb), QEV_OK);
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
}

// Any null pointer, the size pointer included, is reported before a bad shape: a null size with
// shape 16x8 gives the pointer error. The step is 8 throughout, since no step value is refused.
TEST(Vc1QuantInv, ChecksInOrderAndNothingWrittenOnFailure) {
    Rng rng(25);
    Block levels{};
    // A level of 3 at step 8 would become at least 24, so a value dequantized in place by a
    // refused call cannot pass for the original.
    levels.fill(3);
    for (const Quantizer& k : kQuantizers) {
        struct Case {
            bool nullSrc, nullDst, nullSize;
            RoiSize shape;
            StatusCode expected;
        };
        const Case kCases[] = {
            {true, false, false, {8, 8}, QEV_ERR_NULL_PTR},  {false, true, false, {8, 8}, QEV_ERR_NULL_PTR},
            {false, false, true, {16, 8}, QEV_ERR_NULL_PTR}, {false, false, true, {8, 8}, QEV_ERR_NULL_PTR},
            {false, false, false, {16, 8}, QEV_ERR_SIZE},    {false, false, false, {8, 2}, QEV_ERR_SIZE},
            {false, false, false, {0, 4}, QEV_ERR_SIZE},     {false, false, false, {4, -8}, QEV_ERR_SIZE},
        };
        for (const Case& c : kCases) {
            SCOPED_TRACE(kindName(k) + ", shape " + std::to_string(c.shape.width) + "x" +
                         std::to_string(c.shape.height));
            GuardedBlock16 src(8, 8, 16), dst(8, 8, 16);
            src.load(rng, levels);
            dst.load(rng, Block{});
            RoiSize nz{-7, -7};
            RoiSize* pNz = c.nullSize ? nullptr : &nz;
            const int16_t* s = c.nullSrc ? nullptr : src.data();
            int16_t* d = c.nullDst ? nullptr : dst.data();
            EXPECT_EQ(k.invInterOp(s, 16, d, 16, 8, c.shape, pNz), c.expected);
            // The in-place form has a single block, so a null source and a null destination both
            // map to a null block here.
            EXPECT_EQ(k.invInterIp(c.nullSrc || c.nullDst ? nullptr : src.data(), 16, 8, c.shape, pNz), c.expected);
            if (c.shape.width == 8 && c.shape.height == 8) {
                EXPECT_EQ(k.invIntraOp(s, 16, d, 16, 8, pNz), c.expected);
                EXPECT_EQ(k.invIntraIp(c.nullSrc || c.nullDst ? nullptr : src.data(), 16, 8, pNz), c.expected);
            }
            // Every case expects an error, so these checks need no condition. The in-place calls
            // work on src, so its check covers their writes too, and the size must keep its
            // starting -7.
            EXPECT_TRUE(src.untouched(true));
            EXPECT_TRUE(dst.untouched(true));
            EXPECT_EQ(nz.width, -7);
            EXPECT_EQ(nz.height, -7);
        }
    }
}

}  // namespace
