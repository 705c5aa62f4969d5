// MPEG-4 quantization records: the sizes, the byte layout Init writes at the
// first 16-byte-aligned address, what a refused or partial Init leaves, and
// that every misalignment of the caller's block gives the same record and the
// same quantization results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "quant_test_util.h"
#include "qevvc.h"
#include "support/random.h"

namespace {

using namespace qevtest::mpeg4quant;
using qevtest::Rng;

using InitFn = StatusCode (*)(const uint8_t*, void*, int32_t);

struct InitKind {
    const char* name;
    InitFn init;
    bool inverse;
    const char* tag;
};

const InitKind kInits[] = {
    {"inter", qeviQuantInterInit_MPEG4, false, "UAMC"},
    {"intra", qeviQuantIntraInit_MPEG4, false, "TAMC"},
    {"inverse inter", qeviQuantInvInterInit_MPEG4, true, "SAMC"},
    {"inverse intra", qeviQuantInvIntraInit_MPEG4, true, "RAMC"},
};

// Field offsets from the aligned address.
constexpr size_t kReciprocals = 128;
constexpr size_t kForwardDepth = 384, kForwardPresent = 388, kForwardTag = 392, kForwardLayout = 396;
constexpr size_t kInverseDepth = 128, kInversePresent = 132, kInverseTag = 136, kInverseLayout = 140;

int32_t sizeOf(bool inverse) { return inverse ? 156 : 412; }

template <typename T>
T readAt(const uint8_t* p, size_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

TEST(Mpeg4QuantRecords, SizesAndSharedNames) {
    using SizeFn = StatusCode (*)(int32_t*);
    const struct {
        SizeFn fn;
        int32_t size;
    } cases[] = {{qeviQuantInterGetSize_MPEG4, 412},
                 {qeviQuantIntraGetSize_MPEG4, 412},
                 {qeviQuantInvInterGetSize_MPEG4, 156},
                 {qeviQuantInvIntraGetSize_MPEG4, 156}};
    for (const auto& c : cases) {
        int32_t size = -1;
        EXPECT_EQ(c.fn(&size), QEV_OK);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(c.fn(nullptr), QEV_ERR_NULL_PTR);
    }
}

TEST(Mpeg4QuantRecords, NullBlock) {
    const std::vector<uint8_t> matrix(64, 16);
    for (const InitKind& k : kInits) {
        EXPECT_EQ(k.init(matrix.data(), nullptr, 8), QEV_ERR_NULL_PTR) << k.name;
        EXPECT_EQ(k.init(nullptr, nullptr, 8), QEV_ERR_NULL_PTR) << k.name;
    }
}

// The worked examples, field by field.
TEST(Mpeg4QuantRecords, ForwardLayout) {
    std::vector<uint8_t> matrix(64, 16);
    matrix[3] = 1;
    matrix[9] = 255;
    for (const int32_t depth : {8, 10}) {
        for (const InitKind& k : kInits) {
            if (k.inverse) continue;
            RecordBlock block(412, 5);
            ASSERT_EQ(k.init(matrix.data(), block.data(), depth), QEV_OK);
            const uint8_t* r = block.record();
            EXPECT_EQ(r, block.data() + 11);
            for (int i = 0; i < 64; ++i) {
                const uint16_t weight = readAt<uint16_t>(r, 2 * i);
                if (depth == 8) {
                    const uint16_t want = i == 3 ? 0 : i == 9 ? 127 : 8;
                    const uint16_t recip = i == 3 ? 65535 : i == 9 ? 258 : 4097;
                    EXPECT_EQ(weight, want) << i;
                    EXPECT_EQ(readAt<uint16_t>(r, kReciprocals + 2 * i), recip) << i;
                } else {
                    EXPECT_EQ(weight, matrix[i]) << i;
                    EXPECT_EQ(readAt<float>(r, kReciprocals + 4 * i), static_cast<float>(1.0 / matrix[i])) << i;
                }
            }
            if (depth == 10) EXPECT_EQ(readAt<float>(r, kReciprocals), 0.0625f);
            EXPECT_EQ(readAt<int32_t>(r, kForwardDepth), depth);
            EXPECT_EQ(readAt<uint32_t>(r, kForwardPresent), 1u);
            EXPECT_EQ(std::memcmp(r + kForwardTag, k.tag, 4), 0) << k.name;
            EXPECT_TRUE(block.outsideIntact());
        }
    }
}

// Every weight 1..255: the 16-bit and single-precision reciprocals.
TEST(Mpeg4QuantRecords, ReciprocalsOfEveryWeight) {
    for (int base = 1; base <= 255; base += 64) {
        std::vector<uint8_t> matrix(64);
        for (int i = 0; i < 64; ++i) matrix[i] = static_cast<uint8_t>(std::min(base + i, 255));
        RecordBlock b8(412, 0), b9(412, 0);
        ASSERT_EQ(qeviQuantInterInit_MPEG4(matrix.data(), b8.data(), 8), QEV_OK);
        ASSERT_EQ(qeviQuantInterInit_MPEG4(matrix.data(), b9.data(), 9), QEV_OK);
        for (int i = 0; i < 64; ++i) {
            const uint32_t w = matrix[i];
            EXPECT_EQ(readAt<uint16_t>(b8.record(), kReciprocals + 2 * i), w == 1 ? 65535u : 65536u / w + 1u) << w;
            EXPECT_EQ(readAt<uint16_t>(b8.record(), 2 * i), w / 2) << w;
            EXPECT_EQ(readAt<float>(b9.record(), kReciprocals + 4 * i), static_cast<float>(1.0 / w)) << w;
        }
    }
}

TEST(Mpeg4QuantRecords, InverseLayout) {
    Rng rng(27001);
    std::vector<uint8_t> matrix = makeMatrix(MatrixKind::Random, rng);
    for (const int32_t depth : {4, 8, 12}) {
        for (const InitKind& k : kInits) {
            if (!k.inverse) continue;
            RecordBlock block(156, 9);
            ASSERT_EQ(k.init(matrix.data(), block.data(), depth), QEV_OK);
            const uint8_t* r = block.record();
            for (int i = 0; i < 64; ++i) EXPECT_EQ(readAt<uint16_t>(r, 2 * i), matrix[i]) << i;
            EXPECT_EQ(readAt<int32_t>(r, kInverseDepth), depth);
            EXPECT_EQ(readAt<uint32_t>(r, kInversePresent), 1u);
            EXPECT_EQ(std::memcmp(r + kInverseTag, k.tag, 4), 0) << k.name;
            EXPECT_TRUE(block.outsideIntact());
        }
    }
}

// The inter and intra forms differ in the tag alone.
TEST(Mpeg4QuantRecords, InterAndIntraRecordsDifferInTheTagOnly) {
    Rng rng(27002);
    const std::vector<uint8_t> matrix = makeMatrix(MatrixKind::Random, rng);
    for (const int32_t depth : {6, 8, 9, 12}) {
        for (const bool inverse : {false, true}) {
            RecordBlock a(sizeOf(inverse), 3), b(sizeOf(inverse), 3);
            const InitKind& ka = kInits[inverse ? 2 : 0];
            const InitKind& kb = kInits[inverse ? 3 : 1];
            ASSERT_EQ(ka.init(matrix.data(), a.data(), depth), QEV_OK);
            ASSERT_EQ(kb.init(matrix.data(), b.data(), depth), QEV_OK);
            const size_t tag = inverse ? kInverseTag : kForwardTag;
            EXPECT_EQ(std::memcmp(a.record(), b.record(), tag), 0);
        }
    }
}

// No matrix: the kind, the bit depth and matrix present 0; weights and
// reciprocals untouched.
TEST(Mpeg4QuantRecords, NullMatrix) {
    for (const InitKind& k : kInits) {
        RecordBlock block(sizeOf(k.inverse), 0);
        const std::vector<uint8_t> before = block.bytes();
        ASSERT_EQ(k.init(nullptr, block.data(), 7), QEV_OK);
        const uint8_t* r = block.record();
        const size_t depthAt = k.inverse ? kInverseDepth : kForwardDepth;
        EXPECT_EQ(std::memcmp(r, before.data(), depthAt), 0) << k.name;
        EXPECT_EQ(readAt<int32_t>(r, depthAt), 7);
        EXPECT_EQ(readAt<uint32_t>(r, depthAt + 4), 0u);
        EXPECT_EQ(std::memcmp(r + depthAt + 8, k.tag, 4), 0);
        EXPECT_TRUE(block.outsideIntact());
    }
}

// A zero weight at position 40: -192, entries 0..39, the kind and the bit
// depth written; entries 40..63 and matrix present untouched.
TEST(Mpeg4QuantRecords, ZeroWeightStopsInit) {
    std::vector<uint8_t> matrix(64, 16);
    matrix[40] = 0;
    for (const int32_t depth : {8, 10}) {
        for (const InitKind& k : kInits) {
            RecordBlock block(sizeOf(k.inverse), 0);
            const std::vector<uint8_t> before = block.bytes();
            ASSERT_EQ(k.init(matrix.data(), block.data(), depth), QEV_ERR_QP) << k.name;
            const uint8_t* r = block.record();
            const uint8_t* old = before.data();
            for (int i = 0; i < 64; ++i) {
                const uint16_t want = i < 40 ? (k.inverse || depth > 8 ? 16 : 8) : readAt<uint16_t>(old, 2 * i);
                EXPECT_EQ(readAt<uint16_t>(r, 2 * i), want) << k.name << " weight " << i;
                if (k.inverse) continue;
                if (depth == 8)
                    EXPECT_EQ(readAt<uint16_t>(r, kReciprocals + 2 * i),
                              i < 40 ? 4097 : readAt<uint16_t>(old, kReciprocals + 2 * i));
                else
                    EXPECT_EQ(std::memcmp(r + kReciprocals + 4 * i, i < 40 ? r + kReciprocals : old + kReciprocals + 4 * i, 4), 0);
            }
            const size_t depthAt = k.inverse ? kInverseDepth : kForwardDepth;
            EXPECT_EQ(readAt<int32_t>(r, depthAt), depth);
            EXPECT_EQ(readAt<uint32_t>(r, depthAt + 4), readAt<uint32_t>(old, depthAt + 4)) << "matrix present written";
            EXPECT_EQ(std::memcmp(r + depthAt + 8, k.tag, 4), 0);
            EXPECT_TRUE(block.outsideIntact());
        }
    }
}

TEST(Mpeg4QuantRecords, BitDepths) {
    const std::vector<uint8_t> matrix(64, 16);
    for (const int32_t depth : {3, 13, 0, -1, INT32_MIN, INT32_MAX}) {
        for (const InitKind& k : kInits) {
            RecordBlock block(sizeOf(k.inverse), 1);
            const std::vector<uint8_t> before = block.bytes();
            if (k.inverse) {
                // Out of range: -11 before the null matrix or a zero weight matters.
                EXPECT_EQ(k.init(matrix.data(), block.data(), depth), QEV_ERR_RANGE) << depth;
                EXPECT_EQ(k.init(nullptr, block.data(), depth), QEV_ERR_RANGE) << depth;
                EXPECT_EQ(block.bytes(), before);
            } else {
                // The forward record takes any bit depth as given.
                EXPECT_EQ(k.init(matrix.data(), block.data(), depth), QEV_OK) << depth;
                EXPECT_EQ(readAt<int32_t>(block.record(), kForwardDepth), depth);
            }
        }
    }
    for (const int32_t depth : {4, 12}) {
        RecordBlock block(156, 0);
        EXPECT_EQ(qeviQuantInvInterInit_MPEG4(matrix.data(), block.data(), depth), QEV_OK);
    }
}

// Every misalignment of the caller's block: the same record bytes at the
// aligned address, nothing written outside the block, and the same results of
// every quantizer.
TEST(Mpeg4QuantRecords, EveryMisalignmentGivesTheSameResults) {
    Rng rng(27003);
    const std::vector<uint8_t> matrix = makeMatrix(MatrixKind::Random, rng);
    int16_t levels[64], coeffs[64];
    randomBlock(rng, levels, -200, 200, 50);
    randomBlock(rng, coeffs, -2048, 2047, 10);
    for (const int32_t depth : {8, 10}) {
        for (const bool withMatrix : {false, true}) {
            std::vector<uint8_t> forward0, inverse0;
            std::vector<int16_t> results0;
            for (uint32_t mis = 0; mis < 16; ++mis) {
                SCOPED_TRACE(testing::Message() << "misalignment " << mis << " depth " << depth);
                RecordBlock fwd(412, mis), inv(156, mis);
                const uint8_t* m = withMatrix ? matrix.data() : nullptr;
                ASSERT_EQ(qeviQuantIntraInit_MPEG4(m, fwd.data(), depth), QEV_OK);
                ASSERT_EQ(qeviQuantInvInterInit_MPEG4(m, inv.data(), depth), QEV_OK);
                EXPECT_TRUE(fwd.outsideIntact());
                EXPECT_TRUE(inv.outsideIntact());
                const std::vector<uint8_t> f(fwd.record(), fwd.record() + kForwardLayout);
                const std::vector<uint8_t> i(inv.record(), inv.record() + kInverseLayout);
                std::vector<int16_t> results;
                for (int call = 0; call < 4; ++call) {
                    int16_t b[64];
                    std::memcpy(b, call < 2 ? coeffs : levels, sizeof b);
                    int32_t count = -1;
                    if (call == 0) EXPECT_EQ(qeviQuantInter_MPEG4_16s_C1I(b, fwd.data(), 7, &count), QEV_OK);
                    if (call == 1) EXPECT_EQ(qeviQuantIntra_MPEG4_16s_C1I(b, fwd.data(), 7, &count, 0), QEV_OK);
                    if (call == 2) EXPECT_EQ(qeviQuantInvInter_MPEG4_16s_C1I(b, 63, inv.data(), 7), QEV_OK);
                    if (call == 3) EXPECT_EQ(qeviQuantInvIntra_MPEG4_16s_C1I(b, 63, inv.data(), 7, 1), QEV_OK);
                    results.insert(results.end(), b, b + 64);
                    results.push_back(static_cast<int16_t>(count));
                }
                if (mis == 0) {
                    forward0 = f;
                    inverse0 = i;
                    results0 = results;
                } else {
                    EXPECT_EQ(f, forward0);
                    EXPECT_EQ(i, inverse0);
                    EXPECT_EQ(results, results0);
                }
            }
        }
    }
}

}  // namespace
