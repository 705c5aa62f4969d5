// What the box filter asks of the core library: the column-sum row's size, and
// -9 with nothing written and the rounding mode untouched when it gets none.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>
#include <vector>

#include "support/double/qevcore_double.h"
#include "vpp/filters/box_filter.h"

namespace {

class BoxSeam : public ::testing::Test {
protected:
    void SetUp() override { coreDoubleReset(); }
    void TearDown() override {
        coreDoubleReset();
        _mm_setcsr(0x1F80);
    }
};

StatusCode runDriver(int taps, const void* src, void* dst, RoiSize roi, int type, int ch) {
    return taps == 3 ? qev::ownFilterBox3x3(src, 512, dst, 512, roi, type, ch)
                     : qev::ownFilterBox5x5(src, 512, dst, 512, roi, type, ch);
}

TEST_F(BoxSeam, RowBufferSizeFollowsTheFormula) {
    std::vector<uint8_t> src(512 * 12), dst(512 * 12);
    for (int taps : {3, 5})
        for (int type = 0; type < 3; ++type)
            for (int ch : {1, 3, 4})
                for (int w : {1, 17, 64, 65, 100}) {
                    const int64_t e = type == 0 ? 2 : 4;
                    const int64_t expected = taps == 3 ? ((((w + 63) | 63) + 2 * ch) & ~63) * ch * e
                                                       : ((((w + 63) & ~63) + 4 * ch + 63) & ~63) * ch * e;
                    // Rows of the source overlap in memory; every read stays inside it.
                    ASSERT_EQ(QEV_OK, runDriver(taps, &src[512 * 2 + 64], &dst[0], RoiSize{w, 1}, type, ch));
                    EXPECT_EQ(coreDoubleLastMallocLen(), expected)
                        << "taps " << taps << " type " << type << " ch " << ch << " w " << w;
                }
}

// No memory: -9, no sample written, the caller's rounding field as it was.
TEST_F(BoxSeam, NoMemoryWritesNothingAndKeepsTheRoundingMode) {
    std::vector<uint8_t> src(512 * 12, 3);
    coreDoubleFailMalloc(true);
    for (int taps : {3, 5})
        for (int type = 0; type < 3; ++type)
            for (int ch : {1, 3, 4}) {
                std::vector<uint8_t> dst(512 * 12, 0xC3);
                _mm_setcsr(0x1F80 | 0x6000);
                const StatusCode status = runDriver(taps, &src[512 * 2 + 64], &dst[0], RoiSize{5, 3}, type, ch);
                const uint32_t after = _mm_getcsr();
                _mm_setcsr(0x1F80);
                EXPECT_EQ(status, QEV_ERR_NO_MEMORY);
                EXPECT_EQ(after & ~0x3Fu, 0x1F80u | 0x6000u);
                EXPECT_EQ(dst, std::vector<uint8_t>(512 * 12, 0xC3));
            }
    std::vector<uint8_t> dst(512 * 12, 0xC3);
    EXPECT_EQ(QEV_ERR_NO_MEMORY, qev::ownFilterBox_8u_C1R(&src[512 * 2 + 64], 512, &dst[0], 512, RoiSize{5, 3}, 33));
    EXPECT_EQ(QEV_ERR_NO_MEMORY, qev::ownFilterBox_8u_C1R(&src[512 * 2 + 64], 512, &dst[0], 512, RoiSize{5, 3}, 55));
    EXPECT_EQ(dst, std::vector<uint8_t>(512 * 12, 0xC3));
}

// Four channels of float sums for 2^28 pixels need 2^32 + 1024 bytes: more than
// a 32-bit size can say (it would wrap to 1024). -9 without asking for memory.
TEST_F(BoxSeam, RowBuffersBeyondInt32MaxAreRefusedWithoutAllocating) {
    uint8_t src[16] = {}, dst[16] = {};
    const RoiSize huge{1 << 28, 1};
    EXPECT_EQ(qev::ownBoxRowBufferBytes3x3(huge.width, 2, 4), (int64_t{1} << 32) + 1024);
    EXPECT_EQ(qev::ownFilterBox3x3(src, 16, dst, 16, huge, 2, 4), QEV_ERR_NO_MEMORY);
    EXPECT_EQ(qev::ownFilterBox5x5(src, 16, dst, 16, huge, 1, 4), QEV_ERR_NO_MEMORY);
    EXPECT_EQ(qev::ownFilterBox3x3(src, 16, dst, 16, RoiSize{INT32_MAX, 1}, 0, 1), QEV_ERR_NO_MEMORY);
    EXPECT_EQ(coreDoubleMallocCalls(), 0);
    for (uint8_t b : dst) EXPECT_EQ(b, 0);
}

}  // namespace
