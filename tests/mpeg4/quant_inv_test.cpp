// MPEG-4 inverse quantization: the worked cases, the mismatch control, the
// DC scaler and clipping by bit depth, the refusals, and both exports against
// the scalar model over QPs (exact for every QP), bit depths 4..12, matrices
// and last indexes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "quant_test_util.h"
#include "qevvc.h"
#include "support/random.h"

namespace {

using namespace qevtest::mpeg4quant;
using qevtest::Rng;

// One signature for both exports lets a table mix intra and inter cases. The inter export has no
// block type, so that argument is dropped for it.
StatusCode inverse(bool intra, int16_t* block, int32_t last, void* spec, int32_t qp, int32_t blockType) {
    return intra ? qeviQuantInvIntra_MPEG4_16s_C1I(block, last, spec, qp, blockType)
                 : qeviQuantInvInter_MPEG4_16s_C1I(block, last, spec, qp);
}

struct Coef {
    int index;
    int value;
};

struct BlockCase {
    const char* name;
    bool intra;
    // Results are clipped to -2^(depth+3) .. 2^(depth+3) - 1, which is -2048..2047 at depth 8 and
    // -128..127 at depth 4.
    int32_t depth;
    std::vector<Coef> weights;  // over a matrix of all 16; none: no matrix
    bool matrix;
    int32_t qp;
    // The last index to process; a negative one means no levels, though intra still reconstructs
    // the DC.
    int32_t last;
    std::vector<Coef> levels;
    std::vector<Coef> result;  // every other coefficient 0
};

// Plain inter levels give 2 * QP * |c| + QP, less 1 for an even QP: level 3 at QP 4 gives 24 + 3 =
// 27. Weighted ones give (2|c| + 1) * W * QP / 16 cut toward zero: weight 17 at QP 3 turns level 1
// into 153 / 16 = 9. With a matrix, an even sum of results then moves coefficient 63 by one, which
// explains the {63, 1} entries; 12 at index 63 becomes 13.
TEST(Mpeg4QuantInv, WorkedBlocks) {
    const BlockCase cases[] = {
        {"plain odd QP", false, 8, {}, false, 5, 10, {{9, 3}, {10, -3}}, {{9, 35}, {10, -35}}},
        {"plain even QP", false, 8, {}, false, 4, 10, {{9, 3}, {10, -1}}, {{9, 27}, {10, -11}}},
        {"plain clipped", false, 8, {}, false, 31, 10, {{9, 300}, {10, -300}}, {{9, 2047}, {10, -2048}}},
        {"plain depth 12", false, 12, {}, false, 8, 1, {{1, 3000}}, {{1, 32767}}},
        {"plain empty", false, 8, {}, false, 5, -1, {}, {}},
        {"weighted", false, 8, {}, true, 4, 11, {{9, 3}, {10, -3}, {11, 1}}, {{9, 28}, {10, -28}, {11, 12}, {63, 1}}},
        {"weight 17", false, 8, {{9, 17}, {10, 17}}, true, 3, 10, {{9, 1}, {10, -1}}, {{9, 9}, {10, -9}, {63, 1}}},
        {"weighted empty", false, 8, {}, true, 4, -1, {}, {{63, 1}}},
        {"level at 63", false, 8, {}, true, 4, 63, {{63, 1}}, {{63, 13}}},
        {"odd sum kept", false, 8, {}, true, 3, 63, {{0, 1}, {5, -1}, {63, 1}}, {{0, 9}, {5, -9}, {63, 9}}},
        {"weights 3 and 19", false, 8, {{0, 3}, {63, 19}}, true, 2, 63, {{0, 1}, {63, -1}}, {{0, 1}, {63, -8}}},
        {"level at 0", false, 8, {}, true, 4, 0, {{0, 1}}, {{0, 12}, {63, 1}}},
        {"intra AC", true, 8, {}, true, 4, 9, {{9, 3}}, {{9, 24}, {63, 1}}},
        {"intra AC weight 17", true, 8, {{9, 17}}, true, 3, 9, {{0, 1}, {9, -1}}, {{0, 8}, {9, -6}, {63, 1}}},
        {"intra DC", true, 8, {}, false, 10, 0, {{0, 5}}, {{0, 90}}},
        {"intra DC clipped", true, 4, {}, false, 10, 0, {{0, 10}}, {{0, 127}}},
        {"intra DC even", true, 8, {}, true, 10, 0, {{0, 5}}, {{0, 90}, {63, 1}}},
        {"intra DC odd", true, 8, {}, true, 9, 0, {{0, 1}}, {{0, 17}}},
        {"intra plain AC", true, 8, {}, false, 4, 2, {{0, 2}, {2, -1}}, {{0, 16}, {2, -11}}},
        {"intra chroma", true, 8, {}, false, 30, -1, {{0, 1}}, {{0, 24}}},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // With every weight at 16 the division by 16 cancels, so the inter results can be checked
        // by hand as (2|c| + 1) * QP.
        std::vector<uint8_t> matrix(64, 16);
        for (const Coef& w : c.weights) matrix[w.index] = static_cast<uint8_t>(w.value);
        InverseRecord spec(c.matrix ? matrix.data() : nullptr, c.depth);
        int16_t in[64] = {};
        for (const Coef& l : c.levels) in[l.index] = static_cast<int16_t>(l.value);
        std::vector<int16_t> want(64, 0);
        for (const Coef& r : c.result) want[r.index] = static_cast<int16_t>(r.value);
        CoeffBlock block(10);
        block.set(in);
        // The block type hangs on the case name, so renaming that case would silently run it as
        // luma, where QP 30 scales by 44 instead of 24.
        const int32_t blockType = std::strcmp(c.name, "intra chroma") == 0 ? 1 : 0;
        ASSERT_EQ(inverse(c.intra, block.data(), c.last, spec.data(), c.qp, blockType), QEV_OK);
        // All 64 coefficients are compared, which also covers those after the last index and the
        // change to coefficient 63.
        EXPECT_EQ(block.values(), want);
        EXPECT_TRUE(block.outsideIntact());
    }
}

// The DC scaler by QP and block type, read as the reconstruction of DC level 1
// at bit depth 12; the large QPs clip.
TEST(Mpeg4QuantInv, DcScaler) {
    // The QPs sit on both sides of each change of formula: 4 and 5, 8 and 9, 24 and 25. Luma at 25
    // gives 2 * 25 - 16 = 34, chroma (24 + 13) / 2 = 18 at 24. 16391 is the largest QP whose luma
    // scaler, 32766, still fits; the next would be 32768.
    const struct {
        int32_t qp, luma, chroma;
    } cases[] = {{1, 8, 8},       {4, 8, 8},     {5, 10, 9},    {8, 16, 10},    {9, 17, 11},
                 {24, 32, 18},    {25, 34, 19},  {31, 46, 25},  {200, 384, 194}, {0, 8, 8},
                 {-5, 8, 8},      {16391, 32766, 16385}, {1 << 20, 32767, 32767}, {INT32_MAX, 32767, 32767}};
    // At depth 12 the clip range is the whole 16-bit range, so a DC level of 1 shows the scaler
    // itself until it passes 32767.
    InverseRecord spec(nullptr, 12);
    for (const auto& c : cases) {
        // Any nonzero type counts as chroma, negative ones included.
        for (const int32_t type : {0, 1, -3}) {
            int16_t block[64] = {1};
            ASSERT_EQ(qeviQuantInvIntra_MPEG4_16s_C1I(block, 0, spec.data(), c.qp, type), QEV_OK);
            EXPECT_EQ(block[0], type == 0 ? c.luma : c.chroma) << "QP " << c.qp << " type " << type;
        }
        // The scaler is at least 8, so the lowest level must saturate for every QP. At INT32_MAX
        // the luma scaler alone exceeds 32 bits, which a narrow product would wrap.
        int16_t block[64] = {-32768};
        ASSERT_EQ(qeviQuantInvIntra_MPEG4_16s_C1I(block, 0, spec.data(), c.qp, 0), QEV_OK);
        EXPECT_EQ(block[0], -32768);
    }
}

TEST(Mpeg4QuantInv, Refusals) {
    const std::vector<uint8_t> flat(64, 16);
    InverseRecord good(flat.data(), 8);
    RecordBlock uninitialised(156, 0);
    RecordBlock forward(412, 0);
    // A properly initialised forward record must still be refused by the inverse exports.
    ASSERT_EQ(qeviQuantInterInit_MPEG4(flat.data(), forward.data(), 8), QEV_OK);
    RecordBlock depth13(156, 4);
    {
        // An inverse record whose bit depth was changed to 13.
        ASSERT_EQ(qeviQuantInvInterInit_MPEG4(flat.data(), depth13.data(), 12), QEV_OK);
        const int32_t bad = 13;
        // The depth is overwritten after the init call, which would otherwise store 12 over it.
        std::memcpy(depth13.record() + 128, &bad, 4);
    }
    // The rows also fix the order of the checks: index 64 with an uninitialised record reports the
    // range error, so the index is tested first. The record is tested even when last is -1 and
    // there is nothing to decode. Negative indexes have no lower limit.
    const struct {
        void* spec;
        int32_t last;
        StatusCode status;
    } cases[] = {{good.data(), 64, QEV_ERR_RANGE},           {good.data(), INT32_MAX, QEV_ERR_RANGE},
                 {uninitialised.data(), 64, QEV_ERR_RANGE},  {uninitialised.data(), 5, QEV_ERR_CONTEXT},
                 {forward.data(), 5, QEV_ERR_CONTEXT},        {depth13.data(), -1, QEV_ERR_CONTEXT},
                 {good.data(), 63, QEV_OK},                   {good.data(), INT32_MIN, QEV_OK}};
    for (const bool intra : {false, true}) {
        for (const auto& c : cases) {
            int16_t in[64];
            for (int k = 0; k < 64; ++k) in[k] = static_cast<int16_t>(k % 7 - 3);
            CoeffBlock block(2);
            block.set(in);
            EXPECT_EQ(inverse(intra, block.data(), c.last, c.spec, 4, 0), c.status) << c.last;
            // 128 bytes are the 64 coefficients; a refused call must leave them all as they were.
            if (c.status != QEV_OK) EXPECT_EQ(std::memcmp(block.data(), in, 128), 0);
        }
        int16_t block[64] = {3};
        EXPECT_EQ(inverse(intra, nullptr, 0, good.data(), 4, 0), QEV_ERR_NULL_PTR);
        // Index 99 would be a range error on its own, so this expects the null check to come
        // before it.
        EXPECT_EQ(inverse(intra, block, 99, nullptr, 4, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(block[0], 3);
    }
}

// Both exports against the model: every bit depth, five kinds of matrix, QPs
// inside and outside the vector routes' ranges, last indexes -1..63 and
// levels up to the 16-bit extremes.
TEST(Mpeg4QuantInv, AgainstModel) {
    // Zero and negative QPs are not refused: they go through the same formulas, so the exports
    // must agree with the model's 128-bit arithmetic there as well.
    const int32_t qps[] = {1,   2,   3,     4,     5,     7,       8,       12,        17,       30, 31,
                           0,   -1,  -6,    32,    63,    64,      65,      127,       128,      129,
                           200, 255, 16383, 16384, 32767, 1 << 20, 1 << 30, INT32_MAX, INT32_MIN};
    const int32_t fixedLasts[] = {-1, 0, 1, 7, 8, 62, 63, INT32_MIN};
    forEachSetup({4, 5, 6, 7, 8, 9, 10, 11, 12}, 27300,
                 [&](int32_t depth, const uint8_t* m, MatrixKind kind, bool intra, Rng& rng) {
        InverseRecord spec(m, depth, rng.coin(), static_cast<uint32_t>(rng.range(0, 15)));
        for (const int32_t qp : qps) {
            for (int rep = 0; rep < 4; ++rep) {
                // Half of the repetitions take an edge index, where vector code tends to change
                // path, and the other half any index from -1 to 63.
                const int32_t last = rep < 2 ? fixedLasts[rng.range(0, 7)] : static_cast<int32_t>(rng.range(-1, 63));
                int16_t in[64];
                // The fourth repetition draws from -32768..32767; the others use either the usual
                // level range or small values that clip less often.
                const int32_t range = rep == 3 ? 32767 : rng.coin() ? 2047 : 60;
                randomBlock(rng, in, -range - (rep == 3 ? 1 : 0), range, 40);
                // Levels after last are cleared, so the comparison does not depend on how an
                // export treats nonzero ones there. The test for a negative last keeps INT32_MIN
                // from becoming a negative array index.
                for (int k = last < 0 ? 0 : last + 1; k < 64; ++k) in[k] = 0;
                const int32_t blockType = static_cast<int32_t>(rng.range(0, 2));
                int16_t want[64];
                std::memcpy(want, in, sizeof want);
                // The model works in place, so it gets its own copy and the export still starts
                // from the untouched input. Block type 2 is passed to the model as chroma, like 1.
                inverseBlock({m, depth, qp, intra, blockType != 0}, want, last);
                CoeffBlock block(static_cast<uint32_t>(2 * rng.range(0, 7)));
                block.set(in);
                ASSERT_EQ(inverse(intra, block.data(), last, spec.data(), qp, blockType), QEV_OK);
                ASSERT_EQ(block.values(), std::vector<int16_t>(want, want + 64))
                    << "depth " << depth << " QP " << qp << " last " << last << " intra " << intra << " kind "
                    << static_cast<int>(kind);
                ASSERT_TRUE(block.outsideIntact());
            }
        }
    });
}

}  // namespace
