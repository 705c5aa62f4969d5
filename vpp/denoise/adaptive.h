// Pieces of the adaptive three-frame denoiser shared by its general path and
// its vector path for 3x3 windows (internal to vpp/denoise).
#pragma once

#include <cstdint>

#include "qevvc.h"

namespace qev {

// Regions wider than this with a 3x3 window take the general path.
constexpr int32_t kAdaptive3x3MaxWidth = 1408;

// The three frames of a call (first, current, third) with their shared step,
// and the image size.
struct AdaptiveFrames {
    const uint8_t* first;
    const uint8_t* cur;
    const uint8_t* third;
    int32_t step;
    int32_t width;
    int32_t height;
};

// The denoised value of the sample at (y, x) over the window of half-sizes
// nbWidth x nbHeight cut at the image's edges, for a mode of 0 to 3: window
// sums and counts in 64 bits, the result (T * pRecip[n]) >> 16 saturated to
// 255. pRecip covers every count of three such windows.
uint8_t ownDenoiseAdaptiveSample(const AdaptiveFrames& frames, int64_t y, int64_t x, int32_t nbWidth, int32_t nbHeight,
                                 int32_t threshold, int32_t mode, const uint16_t* pRecip);

// Copies the region's samples on the image's border from the current frame:
// its first row when it starts at row 0, its last row when it ends at the
// last image row, then its first and last columns likewise.
void ownDenoiseAdaptiveCopyBorder(const uint8_t* pCur, int32_t srcStep, uint8_t* pDst, int32_t dstStep, RoiSize size,
                                  const RoiRect& roi);

// The denoiser for a 3x3 window (half-sizes 1 x 1) on a checked region at
// most kAdaptive3x3MaxWidth wide, with the same results as the general path:
// QEV_WARN_MODE with nothing written for a mode outside 0 to 3, else QEV_OK.
// Reads pRecip[0 .. 27] and, of each frame, only samples inside the image.
StatusCode ownDenoiseAdaptive3x3_8u_C1R(const uint8_t* const* ppSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                        RoiSize size, const RoiRect* pRoi, int32_t threshold, int32_t mode,
                                        const uint16_t* pRecip);

}  // namespace qev
