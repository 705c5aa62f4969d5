// The smoothing denoiser without memory for the box filter's row buffer: -9
// with nothing written to the destination.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qevvc.h"
#include "support/double/qevcore_double.h"

namespace qev::impl {
StatusCode qeviFilterDenoiseSmooth_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                          RoiSize size, const RoiRect* pRoi, int32_t threshold, uint8_t* pWork);
}

namespace {

TEST(SmoothDenoiseSeam, NoMemoryForTheBoxFilterWritesNothing) {
    coreDoubleReset();
    coreDoubleFailMalloc(true);
    std::vector<uint8_t> src(20 * 12, 90), dst(20 * 12, 0x3C), work(2 * 13 * 23);
    for (const RoiRect roi : {RoiRect{0, 0, 20, 12}, RoiRect{3, 2, 6, 5}}) {
        EXPECT_EQ(QEV_ERR_NO_MEMORY, qev::impl::qeviFilterDenoiseSmooth_8u_C1R(src.data(), 20, dst.data(), 20,
                                                                               RoiSize{20, 12}, &roi, 8, work.data()));
        EXPECT_EQ(dst, std::vector<uint8_t>(20 * 12, 0x3C));
    }
    // An image narrower than 3 needs no box means: the region is copied.
    const RoiRect narrow{0, 0, 2, 12};
    EXPECT_EQ(QEV_OK, qev::impl::qeviFilterDenoiseSmooth_8u_C1R(src.data(), 20, dst.data(), 20, RoiSize{2, 12}, &narrow,
                                                                8, work.data()));
    for (int y = 0; y < 12; ++y) EXPECT_EQ(dst[static_cast<size_t>(y) * 20 + 1], 90);
    EXPECT_EQ(coreDoubleMallocCalls(), 2);
    coreDoubleReset();
}

}  // namespace
