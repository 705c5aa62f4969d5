// What the blend state asks of the core library: two blocks for an allocated
// state, both released by Free, and on a failed allocation a null state with
// nothing left allocated and nothing else written.
#include <gtest/gtest.h>

#include <cstring>

#include "qevvc.h"
#include "support/double/qevcore_double.h"

namespace qev::impl {
decltype(::qeviDeinterlaceBlendInitAlloc_8u_C1) qeviDeinterlaceBlendInitAlloc_8u_C1;
decltype(::qeviDeinterlaceBlendInitAlloc_8u_C2) qeviDeinterlaceBlendInitAlloc_8u_C2;
decltype(::qeviDeinterlaceBlendInit_8u_C1) qeviDeinterlaceBlendInit_8u_C1;
decltype(::qeviDeinterlaceBlendFree_8u_C1) qeviDeinterlaceBlendFree_8u_C1;
}  // namespace qev::impl

namespace {

namespace impl = qev::impl;

class BlendStateSeam : public ::testing::Test {
protected:
    void SetUp() override { coreDoubleReset(); }
    void TearDown() override { coreDoubleReset(); }
};

TEST_F(BlendStateSeam, AllocatedStateIsTwoBlocksReleasedTogether) {
    int32_t t[2] = {10, 50};
    double w[2] = {0.0, 1.0};
    DeinterlaceBlendState* st = nullptr;
    ASSERT_EQ(impl::qeviDeinterlaceBlendInitAlloc_8u_C1(RoiSize{3, 3}, t, w, &st), QEV_OK);
    EXPECT_EQ(coreDoubleMallocCalls(), 2);
    EXPECT_EQ(coreDoubleLastMallocLen(), 1024);
    EXPECT_EQ(impl::qeviDeinterlaceBlendFree_8u_C1(st), QEV_OK);
    EXPECT_EQ(coreDoubleFreeCalls(), 2);

    // A state in caller memory asks for nothing and is not released.
    alignas(8) uint8_t buffer[1056];
    coreDoubleReset();
    ASSERT_EQ(impl::qeviDeinterlaceBlendInit_8u_C1(RoiSize{3, 3}, t, w, &st, buffer), QEV_OK);
    EXPECT_EQ(impl::qeviDeinterlaceBlendFree_8u_C1(st), QEV_ERR_CONTEXT);
    EXPECT_EQ(coreDoubleMallocCalls(), 0);
    EXPECT_EQ(coreDoubleFreeCalls(), 0);
}

TEST_F(BlendStateSeam, FailedAllocationLeavesNothingBehind) {
    // 0: the record fails; 1: the table fails after the record was obtained.
    for (int successes : {0, 1}) {
        for (auto* initAlloc : {impl::qeviDeinterlaceBlendInitAlloc_8u_C1, impl::qeviDeinterlaceBlendInitAlloc_8u_C2}) {
            SCOPED_TRACE(successes);
            coreDoubleReset();
            coreDoubleFailMallocAfter(successes);
            int32_t t[2] = {50, 10};
            double w[2] = {1.0, 0.0};
            DeinterlaceBlendState marker{};
            DeinterlaceBlendState* st = &marker;
            EXPECT_EQ(initAlloc(RoiSize{3, 3}, t, w, &st), QEV_ERR_NO_MEMORY);
            EXPECT_EQ(st, nullptr);
            EXPECT_EQ(coreDoubleMallocCalls(), successes + 1);
            EXPECT_EQ(coreDoubleFreeCalls(), successes);
            EXPECT_EQ(t[0], 50);
            EXPECT_EQ(t[1], 10);
            EXPECT_EQ(w[0], 1.0);
            EXPECT_EQ(w[1], 0.0);
        }
    }
}

// The checks before the allocation ask the core library for nothing.
TEST_F(BlendStateSeam, RefusedArgumentsAllocateNothing) {
    int32_t t[2] = {10, 50};
    double w[2] = {0.0, __builtin_nan("")};
    DeinterlaceBlendState* st = nullptr;
    EXPECT_EQ(impl::qeviDeinterlaceBlendInitAlloc_8u_C1(RoiSize{3, 3}, t, w, &st), QEV_ERR_RANGE);
    EXPECT_EQ(impl::qeviDeinterlaceBlendInitAlloc_8u_C1(RoiSize{2, 3}, t, w, &st), QEV_ERR_SIZE);
    EXPECT_EQ(impl::qeviDeinterlaceBlendInitAlloc_8u_C1(RoiSize{3, 3}, nullptr, w, &st), QEV_ERR_NULL_PTR);
    EXPECT_EQ(coreDoubleMallocCalls(), 0);
}

}  // namespace
