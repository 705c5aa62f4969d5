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

// A kernel block with every field null or zero, set field by field: a bulk zero
// fill of the whole block (what value-initialisation compiles to when the block
// escapes) costs as much as a 4x4 kernel.
inline InterpolationKernelParams ownEmptyKernelParams() {
    InterpolationKernelParams p;
    p.pSrc = nullptr;
    p.srcStep = 0;
    p.pDst = nullptr;
    p.dstStep = 0;
    p.dx = 0;
    p.dy = 0;
    p.width = 0;
    p.height = 0;
    p.kernelIndex = 0;
    p.areaX = 0;
    p.areaY = 0;
    p.areaWidth = 0;
    p.areaHeight = 0;
    p.frameWidth = 0;
    p.frameHeight = 0;
    p.pSrc2 = nullptr;
    p.pDst2 = nullptr;
    p.bitDepth = 0;
    return p;
}

}  // namespace qev
