// The mosquito denoiser's state against the core-library double: the one
// block it asks for, and that no failure leaves memory behind or writes the
// caller's pointer.
#include <gtest/gtest.h>

#include <cstdint>

#include "qevvc.h"
#include "support/double/qevcore_double.h"
#include "vpp/denoise/mosquito.h"

namespace qev::impl {
decltype(::qeviFilterDenoiseMosquitoInitAlloc_8u_C1) qeviFilterDenoiseMosquitoInitAlloc_8u_C1;
decltype(::qeviFilterDenoiseMosquitoFree_8u_C1) qeviFilterDenoiseMosquitoFree_8u_C1;
}  // namespace qev::impl

namespace {

constexpr auto initAlloc = qev::impl::qeviFilterDenoiseMosquitoInitAlloc_8u_C1;
constexpr auto release = qev::impl::qeviFilterDenoiseMosquitoFree_8u_C1;

class MosquitoStateSeam : public ::testing::Test {
protected:
    void SetUp() override { coreDoubleReset(); }
    void TearDown() override { coreDoubleReset(); }
};

// pad + blk + 495: 96 + 32 for 1x1, 5184 + 1632 for 64x64; heights of 5 to 7
// have room for two record rows (13x6: 294 -> 304, 2 * 2 * 20 -> 80).
TEST_F(MosquitoStateSeam, BlockSizes) {
    struct Case {
        RoiSize size;
        int32_t bytes;
    };
    for (const Case c : {Case{{1, 1}, 623}, Case{{64, 64}, 7311}, Case{{13, 6}, 879}, Case{{8, 4}, 735}}) {
        coreDoubleReset();
        DenoiseMosquitoState* s = nullptr;
        ASSERT_EQ(QEV_OK, initAlloc(&s, c.size));
        EXPECT_EQ(coreDoubleMallocCalls(), 1);
        EXPECT_EQ(coreDoubleLastMallocLen(), c.bytes);
        EXPECT_EQ(QEV_OK, release(s));
        EXPECT_EQ(coreDoubleFreeCalls(), 1);
    }
}

TEST_F(MosquitoStateSeam, FailuresKeepNothing) {
    DenoiseMosquitoState* marker = reinterpret_cast<DenoiseMosquitoState*>(uintptr_t{0x1230});
    DenoiseMosquitoState* s = marker;
    coreDoubleFailMalloc(true);
    EXPECT_EQ(QEV_ERR_NO_MEMORY, initAlloc(&s, {64, 64}));
    EXPECT_EQ(s, marker);
    EXPECT_EQ(coreDoubleMallocCalls(), 1);
    EXPECT_EQ(coreDoubleFreeCalls(), 0);
    coreDoubleReset();

    // Sizes: below 1, and a block above INT32_MAX, with nothing asked for.
    for (const RoiSize size : {RoiSize{0, 5}, RoiSize{5, 0}, RoiSize{-3, 5}, RoiSize{40443, 40443},
                               RoiSize{INT32_MAX, 1}, RoiSize{INT32_MAX, INT32_MAX}}) {
        EXPECT_EQ(QEV_ERR_SIZE, initAlloc(&s, size));
        EXPECT_EQ(s, marker);
    }
    // The largest square whose block fits is asked for (and refused by the double).
    coreDoubleFailMalloc(true);
    EXPECT_EQ(QEV_ERR_NO_MEMORY, initAlloc(&s, {40442, 40442}));
    EXPECT_EQ(coreDoubleLastMallocLen(), 2147465727);
    EXPECT_EQ(s, marker);
    EXPECT_EQ(QEV_ERR_NULL_PTR, initAlloc(nullptr, {0, 0}));
    EXPECT_EQ(coreDoubleMallocCalls(), 1);
}

TEST_F(MosquitoStateSeam, FreeRefusesWhatItCannotRelease) {
    EXPECT_EQ(QEV_ERR_NULL_PTR, release(nullptr));
    DenoiseMosquitoState* s = nullptr;
    ASSERT_EQ(QEV_OK, initAlloc(&s, {16, 16}));
    void* block = s->pAllocation;
    s->pAllocation = nullptr;
    EXPECT_EQ(QEV_ERR_NULL_PTR, release(s));
    EXPECT_EQ(coreDoubleFreeCalls(), 0);
    s->pAllocation = block;
    EXPECT_EQ(QEV_OK, release(s));
    EXPECT_EQ(coreDoubleFreeCalls(), 1);
}

}  // namespace
