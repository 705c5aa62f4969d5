// The adaptive denoiser's state against the core-library double: what it
// allocates, and that no failure leaves memory behind.
#include <gtest/gtest.h>

#include <cstdint>

#include "qevvc.h"
#include "support/double/qevcore_double.h"

namespace qev::impl {
decltype(::qeviFilterDenoiseAdaptiveInitAlloc_8u_C1) qeviFilterDenoiseAdaptiveInitAlloc_8u_C1;
decltype(::qeviFilterDenoiseAdaptiveFree_8u_C1) qeviFilterDenoiseAdaptiveFree_8u_C1;
}  // namespace qev::impl

namespace {

constexpr auto initAlloc = qev::impl::qeviFilterDenoiseAdaptiveInitAlloc_8u_C1;
constexpr auto release = qev::impl::qeviFilterDenoiseAdaptiveFree_8u_C1;

class AdaptiveStateSeam : public ::testing::Test {
protected:
    void SetUp() override { coreDoubleReset(); }
    void TearDown() override { coreDoubleReset(); }
};

// The table holds 3 (2m + 1)^2 + 1 entries of two bytes: 28 for 1x1, 76 for 2x1.
TEST_F(AdaptiveStateSeam, TableSizes) {
    struct Case {
        RoiSize nb;
        int32_t bytes;
    };
    for (const Case c : {Case{{1, 1}, 56}, Case{{2, 1}, 152}, Case{{1, 2}, 152}, Case{{3, 2}, 296}}) {
        coreDoubleReset();
        DenoiseAdaptiveState* s = nullptr;
        ASSERT_EQ(QEV_OK, initAlloc(&s, {8, 8}, c.nb));
        EXPECT_EQ(coreDoubleMallocCalls(), 2);
        EXPECT_EQ(coreDoubleLastMallocLen(), c.bytes);
        EXPECT_EQ(QEV_OK, release(s));
        EXPECT_EQ(coreDoubleFreeCalls(), 2);
    }
}

TEST_F(AdaptiveStateSeam, NoMemoryForTheRecordOrTheTable) {
    DenoiseAdaptiveState marker{};
    DenoiseAdaptiveState* s = &marker;
    coreDoubleFailMallocAfter(0);
    EXPECT_EQ(QEV_ERR_NO_MEMORY, initAlloc(&s, {8, 8}, {1, 1}));
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(coreDoubleMallocCalls(), 1);
    EXPECT_EQ(coreDoubleFreeCalls(), 0);

    // The table fails: the record goes back.
    coreDoubleReset();
    s = &marker;
    coreDoubleFailMallocAfter(1);
    EXPECT_EQ(QEV_ERR_NO_MEMORY, initAlloc(&s, {8, 8}, {2, 2}));
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(coreDoubleMallocCalls(), 2);
    EXPECT_EQ(coreDoubleFreeCalls(), 1);
}

// The largest half-size, 9458, asks for 2147117336 bytes (here refused by the
// double); 9459 would need more than INT32_MAX and is refused before any
// allocation.
TEST_F(AdaptiveStateSeam, LargestTable) {
    DenoiseAdaptiveState* s = nullptr;
    coreDoubleFailMallocAfter(1);
    EXPECT_EQ(QEV_ERR_NO_MEMORY, initAlloc(&s, {9458, 9458}, {9458, 1}));
    EXPECT_EQ(coreDoubleLastMallocLen(), 2147117336);
    EXPECT_EQ(coreDoubleFreeCalls(), 1);

    coreDoubleReset();
    DenoiseAdaptiveState marker{};
    s = &marker;
    EXPECT_EQ(QEV_ERR_SIZE, initAlloc(&s, {20000, 9459}, {1, 9459}));
    EXPECT_EQ(s, &marker);
    EXPECT_EQ(coreDoubleMallocCalls(), 0);
}

// Free releases the table only when there is one.
TEST_F(AdaptiveStateSeam, FreeWithoutTable) {
    DenoiseAdaptiveState* s = nullptr;
    ASSERT_EQ(QEV_OK, initAlloc(&s, {4, 4}, {1, 1}));
    // Hand the table back ourselves, as a caller might have done.
    qevFree(s->pRecip);
    s->pRecip = nullptr;
    coreDoubleReset();
    EXPECT_EQ(QEV_OK, release(s));
    EXPECT_EQ(coreDoubleFreeCalls(), 1);
    EXPECT_EQ(QEV_ERR_NULL_PTR, release(nullptr));
    EXPECT_EQ(coreDoubleFreeCalls(), 1);
}

}  // namespace
