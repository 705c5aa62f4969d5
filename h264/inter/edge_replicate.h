// Copies of a reference area with the frame's edge elements repeated outside it.
//
// A block interpolator whose reference area (the block moved by its vector and
// widened by the filter margins) reaches outside the reference frame copies the
// area into a small buffer through one of these and runs its ordinary kernel on
// the copy. Buffer element (r, c), 0 <= r < areaHeight, 0 <= c < areaWidth, is
// frame element (clamp(areaY + r, 0, frameHeight - 1), clamp(areaX + c, 0,
// frameWidth - 1)): both edges of a pair are repeated, also when the area is
// wider or higher than the frame, and the area may lie any distance outside.
//
// Families, by element:
//   _8u     one byte; steps in bytes;
//   _8u_C2  one interleaved (U, V) byte pair; positions, widths and frame widths
//           count pairs, steps count bytes;
//   _16u    one unsigned 16-bit sample; steps count samples (pSrc and pDst of
//           the block then point at uint16_t data, passed as byte pointers).
//
// Fields of the InterpolationKernelParams block that are read:
//   pSrc, srcStep        frame origin (element at row 0, column 0) and row step
//   pDst, dstStep        buffer's first element and row step (>= areaWidth)
//   areaX, areaY         frame column and row of the area's first element
//   areaWidth/Height     area size in elements, each >= 1
//   frameWidth/Height    frame size in elements, each >= 1
// The frame is read only inside its bounds, only in rows and columns the area
// touches or the edge row/column nearest to it; the buffer is written only in
// its areaHeight rows of areaWidth elements. The frame and the buffer must not
// overlap. An area that lies wholly outside on a side is first moved to meet the
// frame with one column (row) and the moved areaX / areaY are stored back in the
// block (the copy does not change by that); no other field is written.
//
// mask is the crossing mask of the area (bit 0 areaX < 0, bit 1 areaX +
// areaWidth > frameWidth, bit 2 areaY < 0, bit 3 areaY + areaHeight >
// frameHeight), computed from the same fields, e.g. by ownPlaceReferenceArea;
// the kernel clamps on the sides the mask names and relies on the area being
// inside on the others. Mask 0 copies nothing. Every call returns 0.
#pragma once

#include <cstdint>

#include "h264/inter/interp_records.h"

namespace qev {

int32_t ownCopyReplicateEdge_8u(int32_t mask, InterpolationKernelParams* pKernelParams);
int32_t ownCopyReplicateEdge_8u_C2(int32_t mask, InterpolationKernelParams* pKernelParams);
int32_t ownCopyReplicateEdge_16u(int32_t mask, InterpolationKernelParams* pKernelParams);

// Crossing mask of an area against a frame, in 64-bit arithmetic so that any
// block position plus any motion vector is compared exactly.
constexpr int32_t ownCrossingMask(int64_t areaX, int64_t areaY, int64_t areaWidth, int64_t areaHeight,
                                  int64_t frameWidth, int64_t frameHeight) {
    return (areaX < 0 ? 1 : 0) | (areaX + areaWidth > frameWidth ? 2 : 0) | (areaY < 0 ? 4 : 0) |
           (areaY + areaHeight > frameHeight ? 8 : 0);
}

// For the out-of-frame path of a block interpolator: stores the area, given in
// 64-bit frame coordinates, and the frame size into the block and returns its
// crossing mask (ownCrossingMask of the 64-bit values). A coordinate that lies
// wholly outside the frame is first moved so that the area meets the frame with
// one column (row); the replicated copy is the same, and every stored value fits
// in 32 bits whatever the vector. Needs frameWidth, frameHeight >= 1 and
// areaWidth, areaHeight >= 1. Pass the returned mask to ownCopyReplicateEdge_*.
inline int32_t ownPlaceReferenceArea(InterpolationKernelParams* p, int64_t areaX, int64_t areaY,
                                     int32_t areaWidth, int32_t areaHeight, int32_t frameWidth,
                                     int32_t frameHeight) {
    const int32_t mask = ownCrossingMask(areaX, areaY, areaWidth, areaHeight, frameWidth, frameHeight);
    if (areaX + areaWidth <= 0) areaX = 1 - int64_t{areaWidth};
    if (areaX >= frameWidth) areaX = int64_t{frameWidth} - 1;
    if (areaY + areaHeight <= 0) areaY = 1 - int64_t{areaHeight};
    if (areaY >= frameHeight) areaY = int64_t{frameHeight} - 1;
    p->areaX = static_cast<int32_t>(areaX);
    p->areaY = static_cast<int32_t>(areaY);
    p->areaWidth = areaWidth;
    p->areaHeight = areaHeight;
    p->frameWidth = frameWidth;
    p->frameHeight = frameHeight;
    return mask;
}

}  // namespace qev
