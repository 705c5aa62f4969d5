// The argument block that every interpolator fills on its stack and hands to its
// interpolation and edge-replication kernels. Each form fills the fields its
// kernels read; the edge-replication kernels may rewrite areaX and areaY. In the
// 16-bit forms pSrc and pDst point at uint16_t samples and the steps count samples.
#pragma once

#include <cstdint>

namespace qev {

struct InterpolationKernelParams {
    const uint8_t* pSrc;   // interpolation: full sample of the block's top-left output;
                           // edge replication: origin of the reference plane
    int64_t srcStep;       // sign-widened row step (bytes; samples in 16-bit forms)
    uint8_t* pDst;
    int64_t dstStep;
    int32_t dx;            // fractions, read by the chroma kernels
    int32_t dy;
    int32_t width;
    int32_t height;
    int32_t kernelIndex;
    int32_t areaX;         // reference area, counted from the plane origin (may be negative)
    int32_t areaY;
    int32_t areaWidth;
    int32_t areaHeight;
    int32_t frameWidth;
    int32_t frameHeight;
    const uint8_t* pSrc2;  // second (V) reference plane
    uint8_t* pDst2;        // second (V) destination
    int32_t bitDepth;
};

}  // namespace qev
