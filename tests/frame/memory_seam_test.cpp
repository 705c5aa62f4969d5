// What the frame asks of the core library and of the processor: linked against
// the core-library double, with the processor-information reads replaced here.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/copy_kernels.h"
#include "frame/cpuid.h"
#include "frame/memory.h"
#include "qevvc.h"
#include "support/double/qevcore_double.h"

namespace qev {
namespace impl {
// Declared by hand in the inner namespace, so that the last test calls this implementation
// directly and not the global function of the same name.
const LibraryVersion* qevvcGetLibVersion(void);
}

// The processor the kernels see: a vendor, a leaf-2 answer, and a count of reads.
struct FakeCpu {
    bool intel = false;
    // The low byte 1 is the repeat count the lookup expects; with no descriptors after it, the
    // default answer names no cache.
    CpuidResult leaf2{0x00000001u, 0, 0, 0};
    int reads = 0;
};
FakeCpu gCpu;

// Every call counts, whatever the leaf, so a read count of zero proves that a kernel did not
// consult the processor at all.
CpuidResult ownCpuid(uint32_t leaf) {
    ++gCpu.reads;
    if (leaf == 0)
        return gCpu.intel ? CpuidResult{0x16, 0x756E6547u, 0x6C65746Eu, 0x49656E69u}
                          : CpuidResult{0x10, 0x68747541u, 0x444D4163u, 0x69746E65u};
    if (leaf == 2) return gCpu.leaf2;
    return CpuidResult{};
}

}  // namespace qev

namespace {

class Seam : public ::testing::Test {
protected:
    // The double and gCpu are global state. Resetting both keeps counters, a forced allocation
    // failure or a fake cache from leaking into the next test.
    void SetUp() override {
        coreDoubleReset();
        qev::gCpu = qev::FakeCpu{};
    }
};

TEST_F(Seam, AllocationWrappersAskTheCoreLibraryAsSpecified) {
    EXPECT_EQ(qev::ownMalloc_8u(0), nullptr);
    EXPECT_EQ(qev::ownMalloc_8u(-5), nullptr);
    EXPECT_EQ(qev::ownMalloc_16s(-1), nullptr);
    // The three empty or negative requests above must be turned away before they reach the core
    // library, so its call counter stays at zero.
    EXPECT_EQ(coreDoubleMallocCalls(), 0);
    int16_t* p = qev::ownMalloc_16s(3);
    ASSERT_NE(p, nullptr);
    // The length is given in elements but requested in bytes: 3 elements of 2 bytes make 6.
    EXPECT_EQ(coreDoubleLastMallocLen(), 6);
    qev::ownFree(p);
    coreDoubleFailMalloc(true);
    EXPECT_EQ(qev::ownMalloc_8u(10), nullptr);
    EXPECT_EQ(qev::ownMalloc_16s(10), nullptr);
}

TEST_F(Seam, RegionFillAsksForTheCacheSizeOnlyAboveTheThreshold) {
    std::vector<uint8_t> plane(1024 * 600);
    EXPECT_EQ(qev::ownSet_8u_C1R(1, plane.data(), 1024, RoiSize{1024, 512}), QEV_OK);  // exactly 524,288
    EXPECT_EQ(coreDoubleCacheCalls(), 0);
    EXPECT_EQ(qev::ownSet_8u_C1R(2, plane.data(), 1024, RoiSize{1024, 600}), QEV_OK);  // 614,400
    EXPECT_EQ(coreDoubleCacheCalls(), 1);
    // A known cache no larger than the region streams; the bytes are the same.
    coreDoubleSetCache(0, 256 * 1024);
    // The 1000 x 600 = 600,000 bytes exceed both the threshold and the 262,144-byte cache.
    // Starting one byte in, the region leaves column 0 and columns 1001 to 1023 with the 2 of the
    // previous fill.
    EXPECT_EQ(qev::ownSet_8u_C1R(3, plane.data() + 1, 1024, RoiSize{1000, 600}), QEV_OK);
    EXPECT_EQ(coreDoubleCacheCalls(), 2);
    for (int y = 0; y < 600; ++y) {
        ASSERT_EQ(plane[static_cast<size_t>(y) * 1024], 2);
        for (int x = 1; x <= 1000; ++x) ASSERT_EQ(plane[static_cast<size_t>(y) * 1024 + x], 3);
        for (int x = 1001; x < 1024; ++x) ASSERT_EQ(plane[static_cast<size_t>(y) * 1024 + x], 2);
    }
}

TEST_F(Seam, CacheLookupReadsLeafTwoDescriptors) {
    EXPECT_EQ(qev::ownLookupCacheSize(), 0);  // another vendor: nothing
    qev::gCpu.intel = true;
    qev::gCpu.leaf2 = {0x00000002u, 0x000000ECu, 0, 0};  // repeat count not 1
    EXPECT_EQ(qev::ownLookupCacheSize(), 0);
    // The low byte is the count and the next byte, 0x43, is the only descriptor, which stands for
    // 512 KiB.
    qev::gCpu.leaf2 = {0x00004301u, 0, 0, 0};
    EXPECT_EQ(qev::ownLookupCacheSize(), 512 * 1024);
    // Descriptors are spread over two registers, and the answer must be the maximum over both
    // rather than the first or last one found.
    qev::gCpu.leaf2 = {0x00434901u, 0x00000000u, 0x0000EB00u, 0};  // the largest named cache wins
    EXPECT_EQ(qev::ownLookupCacheSize(), 18 * 1024 * 1024);
    qev::gCpu.leaf2 = {0x00004301u, 0x800000ECu, 0, 0};  // bit 31: the register holds no descriptors
    EXPECT_EQ(qev::ownLookupCacheSize(), 512 * 1024);
    qev::gCpu.leaf2 = {0x00E40001u, 0, 0, 0x00000048u};  // every byte but the count counts
    EXPECT_EQ(qev::ownLookupCacheSize(), 8 * 1024 * 1024);
    // Alone, 0x48 gives 3 MiB, so the 8 MiB of the previous case came from 0xE4 in the first
    // register.
    qev::gCpu.leaf2 = {0x00000001u, 0, 0, 0x00000048u};
    EXPECT_EQ(qev::ownLookupCacheSize(), 3 * 1024 * 1024);
    // The count byte exists only in the first register; the 0x01 at the bottom of the second is an
    // ordinary descriptor and must not be taken for a size.
    qev::gCpu.leaf2 = {0x00000001u, 0x00FF0A01u, 0, 0};  // nothing recognised
    EXPECT_EQ(qev::ownLookupCacheSize(), 0);
}

TEST_F(Seam, KernelsLookUpTheCacheOnlyFromTheirThresholds) {
    // Static storage keeps these two 2 MiB buffers off the stack.
    alignas(16) static uint8_t a[1 << 21];
    alignas(16) static uint8_t b[1 << 21];
    qev::ownZeroKernel_8u(a, 524288);
    EXPECT_EQ(qev::gCpu.reads, 0);
    qev::ownZeroKernel_8u(a, 524289);
    EXPECT_GT(qev::gCpu.reads, 0);

    qev::gCpu.reads = 0;
    // The total of 63 x 17,000 = 1,071,000 bytes is above 1 MiB, so it is the short row that must
    // prevent the lookup here.
    qev::ownCopyKernel_8u_C1R(a, 64, b, 64, 63, 17000);  // rows of 63 bytes never stream
    EXPECT_EQ(qev::gCpu.reads, 0);
    qev::ownCopyKernel_8u(a, b, (1 << 20) - 1);
    EXPECT_EQ(qev::gCpu.reads, 0);

    // A processor with a 512 KiB cache: a 1 MiB copy and fill stream, bytes unchanged.
    qev::gCpu.intel = true;
    qev::gCpu.leaf2 = {0x00004301u, 0, 0, 0};
    // The multiplier is odd, so the pattern repeats only after 256 bytes and a copy shifted by
    // less than that shows up.
    for (size_t i = 0; i < sizeof a; ++i) a[i] = static_cast<uint8_t>(i * 31 + 7);
    std::memset(b, 0, sizeof b);
    // The odd source offset and the 9 bytes beyond 1 MiB make the kernel handle a misaligned
    // source and a short tail around the large blocks.
    qev::ownCopyKernel_8u(a + 3, b, (1 << 20) + 9);
    EXPECT_GT(qev::gCpu.reads, 0);
    EXPECT_EQ(std::memcmp(a + 3, b, (1 << 20) + 9), 0);
    EXPECT_EQ(b[(1 << 20) + 9], 0);
    std::memset(b, 0, sizeof b);
    // Rows of 524,280 bytes at a step of 524,288 leave 8 bytes between them; the check after each
    // row makes sure that the gap stays zero.
    qev::ownCopyKernel_8u_C1R(a + 1, 1 << 19, b + 5, 1 << 19, (1 << 19) - 8, 2);
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(std::memcmp(a + 1 + (r << 19), b + 5 + (r << 19), (1 << 19) - 8), 0);
        EXPECT_EQ(b[5 + (r << 19) + (1 << 19) - 8], 0);
    }
    // The fill value is passed by address. Here a[0] is 7 and a[1] is 38, so a result of a[0]
    // throughout shows that only the first byte is used.
    qev::ownSetKernel_8u(a, b + 1, 1 << 20);
    for (size_t i = 1; i <= (1 << 20); ++i) ASSERT_EQ(b[i], a[0]);
    EXPECT_EQ(b[0], 0);
}

TEST_F(Seam, VersionFollowsTheFeatureAnswerOnEveryCall) {
    coreDoubleSetFeature(1);
    const LibraryVersion* plus = qev::impl::qevvcGetLibVersion();
    EXPECT_STREQ(plus->name, "qevVC SSE4.1/4.2 (z6)+");
    EXPECT_EQ(qev::impl::qevvcGetLibVersion(), plus);
    coreDoubleSetFeature(0);
    const LibraryVersion* plain = qev::impl::qevvcGetLibVersion();
    EXPECT_STREQ(plain->name, "qevVC SSE4.1/4.2 (z6)");
    // The two names live in separate records, so the pointer from the first call stays valid and
    // unchanged after the feature answer switches.
    EXPECT_NE(plain, plus);
    EXPECT_STREQ(plain->versionText, plus->versionText);
    EXPECT_STREQ(plain->buildDate, plus->buildDate);
    EXPECT_EQ(std::memcmp(plain->editionCode, plus->editionCode, 4), 0);
}

}  // namespace
