// What the CABAC record allocation asks of the core library: linked against the
// core-library double.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qevvc.h"
#include "support/double/qevcore_double.h"

namespace qev::impl {
decltype(::qeviCABACInitAlloc_H264) qeviCABACInitAlloc_H264;
decltype(::qeviCABACFree_H264) qeviCABACFree_H264;
}  // namespace qev::impl

namespace {

namespace impl = qev::impl;

TEST(CabacAllocation, OneRecordOf504BytesZeroFilledBeforeInit) {
    coreDoubleReset();
    alignas(4) uint8_t stream[64] = {};
    CabacEncoderState* s = nullptr;
    ASSERT_EQ(impl::qeviCABACInitAlloc_H264(&s, stream, 0, 64, 26, -1), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(coreDoubleMallocCalls(), 1);
    EXPECT_EQ(coreDoubleLastMallocLen(), 504);
    // Contexts the I slice does not set are zero, not left over from the allocator.
    for (int c = 11; c <= 59; ++c) EXPECT_EQ(s->contexts[c], 0) << c;
    EXPECT_EQ(s->pStart, stream);
    EXPECT_EQ(impl::qeviCABACFree_H264(s), 0);
}

TEST(CabacAllocation, FailureIsMinus4AndRefusedArgumentsAllocateNothing) {
    coreDoubleReset();
    alignas(4) uint8_t stream[64] = {};
    CabacEncoderState* const sentinel = reinterpret_cast<CabacEncoderState*>(uintptr_t{0x40});
    CabacEncoderState* s = sentinel;
    EXPECT_EQ(impl::qeviCABACInitAlloc_H264(&s, stream + 1, 0, 60, 26, 0), QEV_WRN_CABAC_MISALIGNED);
    EXPECT_EQ(impl::qeviCABACInitAlloc_H264(&s, stream, 0, 4, 26, 0), QEV_ERR_SIZE);
    EXPECT_EQ(impl::qeviCABACInitAlloc_H264(&s, stream, 0, 64, 26, 5), QEV_ERR_RANGE);
    EXPECT_EQ(coreDoubleMallocCalls(), 0);
    coreDoubleFailMalloc(true);
    EXPECT_EQ(impl::qeviCABACInitAlloc_H264(&s, stream, 0, 64, 26, 0), QEV_ERR_CABAC_ALLOC);
    EXPECT_EQ(coreDoubleMallocCalls(), 1);
    EXPECT_EQ(s, sentinel);
    coreDoubleFailMalloc(false);
}

}  // namespace
