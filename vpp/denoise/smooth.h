// Kernels of the edge-preserving smoothing denoiser (internal to vpp/denoise).
//
// The work buffer holds two areas of the same shape, pitch w + 3 for a region
// of w by h: the edge map, then the 3x3 box means. Entry [i][j] of either
// belongs to the image sample (y + r0 - 1 + i, x + c0 - 1 + j), r0 = 1 when the
// region touches the image's top edge and c0 = 1 when it touches the left edge.
// Map entries are 0 (not an edge) or 255 (edge).
#pragma once

#include <array>
#include <cstdint>

#include "qevvc.h"

namespace qev {

// Region edges that lie on the image's edges.
enum SmoothBorder : uint32_t {
    kSmoothBorderLeft = 1,
    kSmoothBorderRight = 2,
    kSmoothBorderTop = 4,
    kSmoothBorderBottom = 8,
};

// Roughly 65536 / n for a count n of samples: 65535 for n = 1, rounded to
// nearest for n = 2 .. 9; entry 0 is never used for a result.
extern const std::array<uint16_t, 10> SmoothReciprocalTable;

// Roberts cross on the box means: for i < rows and j < cols, pMap[i][j] = 255
// when |pBox[i][j] - pBox[i + 1][j + 1]| >= threshold or
// |pBox[i][j + 1] - pBox[i + 1][j]| >= threshold, else 0 (a threshold of 0 or
// less marks everything, above 255 nothing). Reads exactly the rows 0 .. rows
// and columns 0 .. cols of pBox, writes exactly the rows x cols entries of pMap;
// both with the pitch given.
void ownSmoothEdgeMap_8u(const uint8_t* pBox, uint8_t* pMap, int32_t rows, int32_t cols, int32_t pitch,
                         int32_t threshold);

// Copies the region's samples on the image's edges (borderFlags, SmoothBorder)
// from the source, then blends every other region sample: an edge keeps its
// source value; otherwise, over the n non-edge samples of its 3x3 block (the
// centre included) with source sum T, it becomes
// min(255, (T * SmoothReciprocalTable[n]) >> 16). pSrcRoi and pDstRoi point at
// the region's first sample, pMap at the map area (pitch roiSize.width + 3).
// Reads the source only within the region and the samples around its blended
// part, writes exactly the region.
void ownSmoothBlend_8u(const uint8_t* pSrcRoi, const uint8_t* pMap, uint8_t* pDstRoi, RoiSize roiSize, int32_t srcStep,
                       int32_t dstStep, uint32_t borderFlags);

}  // namespace qev
