// MPEG-4 forward quantization: the worked cases, the intra DC and its scaler,
// the refusals, and both exports against the scalar model on random blocks
// over QPs, bit depths and matrices, at every even misalignment.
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

StatusCode quantize(bool intra, int16_t* block, void* spec, int32_t qp, int32_t* count, int32_t blockType) {
    return intra ? qeviQuantIntra_MPEG4_16s_C1I(block, spec, qp, count, blockType)
                 : qeviQuantInter_MPEG4_16s_C1I(block, spec, qp, count);
}

enum class M { None, Flat16, AllOne };

struct LevelCase {
    int32_t depth;
    M matrix;
    bool intra;
    int32_t qp;
    std::vector<std::pair<int16_t, int16_t>> values;  // coefficient, level
};

// AC coefficients at position 9; the intra DC is 0.
TEST(Mpeg4Quant, WorkedLevels) {
    const LevelCase cases[] = {
        {8, M::None, false, 10, {{25, 1}, {24, 0}, {-25, -1}, {2047, 102}, {-2048, -102}}},
        {8, M::None, false, 1, {{3, 1}, {-3, -1}, {1, 0}, {-1, 0}}},
        {8, M::Flat16, false, 2, {{100, 25}, {7, 1}, {8, 2}, {-8, -2}}},
        {8, M::AllOne, false, 1, {{100, 799}, {2047, 2047}, {-2048, -2047}}},
        {8, M::None, true, 5, {{100, 10}, {10, 1}, {9, 0}}},
        {8, M::Flat16, true, 4, {{100, 12}, {5, 1}}},
        {10, M::None, false, 4, {{100, 12}, {-100, -12}, {0, 0}, {1, 0}, {-1, 0}, {2, 0}, {-2, 0}, {3, 0}}},
        {10, M::Flat16, true, 4, {{100, 13}, {-100, -13}, {6, 1}}},
        {10, M::Flat16, false, 4, {{30000, 2047}}},
    };
    const std::vector<uint8_t> flat(64, 16), ones(64, 1);
    for (const LevelCase& c : cases) {
        const uint8_t* m = c.matrix == M::Flat16 ? flat.data() : c.matrix == M::AllOne ? ones.data() : nullptr;
        ForwardRecord spec(m, c.depth);
        for (const auto& [coeff, level] : c.values) {
            SCOPED_TRACE(testing::Message() << "depth " << c.depth << " intra " << c.intra << " QP " << c.qp << " c "
                                            << coeff);
            CoeffBlock block(2);
            int16_t in[64] = {};
            in[9] = coeff;
            block.set(in);
            int32_t count = -1;
            ASSERT_EQ(quantize(c.intra, block.data(), spec.data(), c.qp, &count, 0), QEV_OK);
            std::vector<int16_t> want(64, 0);
            want[9] = level;
            EXPECT_EQ(block.values(), want);
            EXPECT_EQ(count, level != 0 ? 1 : 0);
            EXPECT_TRUE(block.outsideIntact());
        }
    }
}

struct DcCase {
    int32_t qp;
    int32_t blockType;
    int16_t dc;
    int16_t level;
};

// The DC with the scaler of QP: luminance QP 10 divides by 18, QP 4 by 8.
TEST(Mpeg4Quant, IntraDc) {
    const DcCase cases[] = {
        {10, 0, 100, 6}, {10, 0, -100, -6}, {10, 0, 9, 1},       {10, 0, 8, 0},     {10, 0, -9, -1},
        {4, 0, 16384, 2047}, {4, 0, -16384, -2047}, {4, 1, 4, 1}, {4, 0, 3, 0},     {4, 0, -12, -2},
        {5, 0, 5, 1},        {5, 1, 5, 1},          {5, 1, 4, 0}, {31, 0, 23, 1},   {31, 0, 22, 0},
        {31, 7, 13, 1},      {31, 7, 12, 0},        {25, -1, -10, -1}, {24, 0, 32767, 1024}, {1, 0, -32768, -2047},
    };
    for (const int32_t depth : {8, 12}) {
        for (const bool withMatrix : {false, true}) {
            const std::vector<uint8_t> flat(64, 16);
            ForwardRecord spec(withMatrix ? flat.data() : nullptr, depth);
            for (const DcCase& c : cases) {
                SCOPED_TRACE(testing::Message() << "QP " << c.qp << " type " << c.blockType << " dc " << c.dc);
                int16_t block[64] = {};
                block[0] = c.dc;
                block[1] = 1000;  // one nonzero AC level for the count
                int32_t count = -1;
                ASSERT_EQ(qeviQuantIntra_MPEG4_16s_C1I(block, spec.data(), c.qp, &count, c.blockType), QEV_OK);
                EXPECT_EQ(block[0], c.level);
                EXPECT_EQ(count, 1 + (c.level != 0 ? 1 : 0));
            }
        }
    }
}

// The DC scaler of large QPs (bit depths above 8): 2 QP - 16 and (QP + 13) / 2
// formed without overflow.
TEST(Mpeg4Quant, IntraDcLargeQp) {
    ForwardRecord spec(nullptr, 12);
    const struct {
        int32_t qp, blockType;
        int16_t dc, level;
    } cases[] = {{INT32_MAX, 0, 32767, 0}, {INT32_MAX, 1, -32768, 0}, {1 << 20, 0, 32767, 0},
                 {200, 0, 32767, 85},      {200, 1, -32768, -169}, {16391, 0, 32767, 1}, {16392, 0, 16384, 1}};
    for (const auto& c : cases) {
        int16_t block[64] = {};
        block[0] = c.dc;
        int32_t count = -1;
        ASSERT_EQ(qeviQuantIntra_MPEG4_16s_C1I(block, spec.data(), c.qp, &count, c.blockType), QEV_OK);
        EXPECT_EQ(block[0], c.level) << c.qp;
        EXPECT_EQ(block[0], forwardDc(c.dc, c.qp, c.blockType != 0)) << c.qp;
        EXPECT_EQ(count, c.level != 0 ? 1 : 0);
    }
}

TEST(Mpeg4Quant, ZeroBlocks) {
    for (const int32_t depth : {8, 10}) {
        const std::vector<uint8_t> flat(64, 16);
        for (const uint8_t* m : {static_cast<const uint8_t*>(nullptr), flat.data()}) {
            ForwardRecord spec(m, depth);
            for (const bool intra : {false, true}) {
                int16_t block[64] = {};
                int32_t count = -1;
                ASSERT_EQ(quantize(intra, block, spec.data(), 9, &count, 0), QEV_OK);
                EXPECT_EQ(count, 0);
                for (int16_t v : block) EXPECT_EQ(v, 0);
            }
        }
    }
}

// Refused calls leave the block and the count alone.
TEST(Mpeg4Quant, Refusals) {
    ForwardRecord spec8(nullptr, 8), spec9(nullptr, 9);
    const struct {
        void* spec;
        int32_t qp;
        StatusCode status;
    } cases[] = {{spec8.data(), 0, QEV_ERR_QP},         {spec8.data(), -1, QEV_ERR_QP}, {spec8.data(), 32, QEV_ERR_QP},
                 {spec8.data(), INT32_MAX, QEV_ERR_QP}, {spec8.data(), INT32_MIN, QEV_ERR_QP},
                 {spec9.data(), 0, QEV_ERR_QP},         {spec9.data(), INT32_MIN, QEV_ERR_QP},
                 {spec9.data(), 32, QEV_OK},            {spec8.data(), 31, QEV_OK}};
    for (const bool intra : {false, true}) {
        for (const auto& c : cases) {
            CoeffBlock block(6);
            int16_t in[64];
            for (int k = 0; k < 64; ++k) in[k] = static_cast<int16_t>(100 * k - 3000);
            block.set(in);
            int32_t count = -5;
            EXPECT_EQ(quantize(intra, block.data(), c.spec, c.qp, &count, 0), c.status) << c.qp;
            if (c.status != QEV_OK) {
                EXPECT_EQ(std::memcmp(block.data(), in, 128), 0);
                EXPECT_EQ(count, -5);
            }
        }
        int16_t block[64] = {7};
        int32_t count = -5;
        EXPECT_EQ(quantize(intra, nullptr, spec8.data(), 4, &count, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(quantize(intra, block, nullptr, 4, &count, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(quantize(intra, block, spec8.data(), 4, nullptr, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(quantize(intra, block, spec8.data(), 0, nullptr, 0), QEV_ERR_NULL_PTR);  // -8 comes first
        EXPECT_EQ(block[0], 7);
        EXPECT_EQ(count, -5);
    }
}

// Both exports against the model: QP 1..31 and beyond it for the
// single-precision forms, bit depths on both sides of 8, five kinds of
// matrix, records from either Init, every even block misalignment.
TEST(Mpeg4Quant, AgainstModel) {
    const int32_t bigQps[] = {32, 33, 200, 4096, 65535, 1 << 20, INT32_MAX - 1, INT32_MAX};
    forEachSetup({4, 8, 9, 12}, 27100, [&](int32_t depth, const uint8_t* m, MatrixKind kind, bool intra, Rng& rng) {
        ForwardRecord spec(m, depth, rng.coin(), static_cast<uint32_t>(rng.range(0, 15)));
        std::vector<int32_t> qps;
        for (int32_t qp = 1; qp <= 31; ++qp) qps.push_back(qp);
        if (depth > 8) qps.insert(qps.end(), std::begin(bigQps), std::end(bigQps));
        // The integer forms are defined for -2048..2047, the others for every value.
        const int32_t lo = depth <= 8 ? -2048 : -32768, hi = depth <= 8 ? 2047 : 32767;
        for (const int32_t qp : qps) {
            for (int rep = 0; rep < 3; ++rep) {
                int16_t in[64];
                randomBlock(rng, in, lo, hi, rep * 30);
                const int32_t blockType = static_cast<int32_t>(rng.range(-1, 2));
                ForwardSetup f{m, depth, qp, intra, blockType != 0};
                int16_t want[64];
                std::memcpy(want, in, sizeof want);
                const int32_t wantCount = forwardBlock(f, want);
                CoeffBlock block(static_cast<uint32_t>(2 * rng.range(0, 7)));
                block.set(in);
                int32_t count = -1;
                ASSERT_EQ(quantize(intra, block.data(), spec.data(), qp, &count, blockType), QEV_OK);
                ASSERT_EQ(block.values(), std::vector<int16_t>(want, want + 64))
                    << "depth " << depth << " QP " << qp << " intra " << intra << " kind " << static_cast<int>(kind);
                ASSERT_EQ(count, wantCount);
                ASSERT_TRUE(block.outsideIntact());
            }
        }
        EXPECT_TRUE(spec.intact());
    });
}

// Coefficients outside -2048..2047 in the integer forms: the call stays
// within the block and the other positions are quantized as usual.
TEST(Mpeg4Quant, IntegerFormsOutsideTheirRange) {
    Rng rng(27200);
    const std::vector<uint8_t> ones(64, 1);
    const int16_t extremes[] = {32767, -32767, -32768, 2048, -2049, 20000};
    for (const uint8_t* m : {static_cast<const uint8_t*>(nullptr), ones.data()}) {
        ForwardRecord spec(m, 8);
        for (const bool intra : {false, true}) {
            for (const int32_t qp : {1, 2, 31}) {
                int16_t in[64];
                randomBlock(rng, in, -2048, 2047, 20);
                for (int k = 1; k < 64; k += 5) in[k] = extremes[k % 6];
                int16_t want[64];
                std::memcpy(want, in, sizeof want);
                forwardBlock({m, 8, qp, intra, false}, want);
                CoeffBlock block(4);
                block.set(in);
                int32_t count = -1;
                ASSERT_EQ(quantize(intra, block.data(), spec.data(), qp, &count, 0), QEV_OK);
                const std::vector<int16_t> got = block.values();
                for (int k = 0; k < 64; ++k)
                    if (k % 5 != 1) EXPECT_EQ(got[k], want[k]) << k;
                EXPECT_TRUE(block.outsideIntact());
            }
        }
    }
}

}  // namespace
