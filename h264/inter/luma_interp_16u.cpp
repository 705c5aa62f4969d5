// 16-bit H.264 luma interpolation: the plain, Top and Bottom forms and the
// block form with the reference clamped into the frame. The arithmetic lives in
// the kernels of LumaInterpolationTable_16u (luma_interp_kernels_16u.cpp);
// steps count samples throughout.
#include <cstddef>
#include <cstdint>

#include "frame/common.h"
#include "frame/memory.h"
#include "h264/inter/edge_replicate.h"
#include "h264/inter/interp_kernels.h"
#include "qevvc/h264_interp.h"

namespace qev {

static_assert(offsetof(InterpolateParams16u, srcStep) == 8 && offsetof(InterpolateParams16u, pDst) == 16 &&
              offsetof(InterpolateParams16u, dx) == 28 && offsetof(InterpolateParams16u, roiSize) == 36 &&
              offsetof(InterpolateParams16u, bitDepth) == 44 && sizeof(InterpolateParams16u) == 48);
static_assert(offsetof(InterpolateBlockParams16u, srcStep) == 16 && offsetof(InterpolateBlockParams16u, pDst) == 24 &&
              offsetof(InterpolateBlockParams16u, dstStep) == 40 &&
              offsetof(InterpolateBlockParams16u, mvY) == offsetof(InterpolateBlockParams, mvY) &&
              offsetof(InterpolateBlockParams16u, bitDepth) == 76 && sizeof(InterpolateBlockParams16u) == 80);

namespace {

// Rows and columns of a gather or edge buffer: a 16 x 16 block with the filter
// margins (2 before, 3 after) in rows of 32 samples.
constexpr int kBufferRows = 21;
constexpr int kBufferStep = 32;

// The checks of the plain, Top and Bottom forms, in order.
StatusCode checkPlainArgs(const InterpolateParams16u* p) {
    if (p == nullptr || p->pSrc == nullptr || p->pDst == nullptr) return QEV_ERR_NULL_PTR;
    const int32_t width = p->roiSize.width, height = p->roiSize.height;
    if (p->srcStep < width || p->dstStep < width) return QEV_ERR_STEP;
    if (static_cast<uint32_t>(p->dx | p->dy) > 3u) return QEV_ERR_BAD_ARG;
    // Sides 4, 8 and 16 by one bit test each, but 4x16 and 16x4.
    const auto served = [](int32_t side) { return static_cast<uint32_t>(side) <= 16u && ((0x10110u >> side) & 1u) != 0; };
    if (!served(width) || !served(height) || width + height == 20) return QEV_ERR_SIZE;
    return QEV_OK;
}

enum class FieldEdge { Top, Bottom };

// The Top and Bottom forms: gathers the rows the kernel reads into a local
// buffer, then runs the kernel on it. Top: block row t reads picture row
// max(t, outPixels); Bottom: min(t, height - 1 - outPixels). The edge row is
// formed in 64 bits, so every outPixels follows the rule.
StatusCode interpolateGathered(const InterpolateParams16u* p, FieldEdge edge, int32_t outPixels) {
    if (StatusCode st = checkPlainArgs(p); st != QEV_OK) return st;
    const int32_t up = p->dy != 0 ? 2 : 0, down = p->dy != 0 ? 3 : 0;
    const int32_t left = p->dx != 0 ? 2 : 0, right = p->dx != 0 ? 3 : 0;
    const int32_t rowLength = p->roiSize.width + left + right;
    const int32_t rowCount = p->roiSize.height + up + down;
    const int64_t edgeRow = edge == FieldEdge::Top ? int64_t{outPixels} : int64_t{p->roiSize.height} - 1 - outPixels;
    alignas(64) uint16_t gather[kBufferRows * kBufferStep];
    for (int32_t k = 0; k < rowCount; ++k) {
        const int64_t t = int64_t{k} - up;
        const int64_t row = edge == FieldEdge::Top ? (t > edgeRow ? t : edgeRow) : (t < edgeRow ? t : edgeRow);
        ownCopy_16u(rowAt(p->pSrc, p->srcStep, row) - left, gather + k * kBufferStep, rowLength);
    }
    const InterpolationKernelParams block = ownKernelParams16u(p, gather + up * kBufferStep + left, kBufferStep);
    LumaInterpolationTable_16u[p->dy * 4 + p->dx](&block);
    return QEV_OK;
}

}  // namespace

// Out-of-frame path of the block form: copies the reference area with the
// frame's edges repeated into a stack buffer and runs the block's kernel there.
// The block holds the frame origin in pSrc, the frame and area fields placed by
// ownPlaceReferenceArea and kernelIndex; the area is at most 21 x 21. Returns 0.
int32_t ownInterpolateLumaEdge_H264_16u(int32_t mask, InterpolationKernelParams* block) {
    return ownRunLumaOnReplicatedArea<uint16_t>(mask, block, ownCopyReplicateEdge_16u, LumaInterpolationTable_16u);
}

namespace impl {

StatusCode qeviInterpolateLuma_H264_16u_C1R(const InterpolateParams16u* pParams) {
    if (StatusCode st = checkPlainArgs(pParams); st != QEV_OK) return st;
    const uint32_t index = static_cast<uint32_t>(ownLumaKernelIndex(pParams->roiSize.width, pParams->dx, pParams->dy));
    return LumaKernelTable_16u[index](pParams->pSrc, pParams->srcStep, pParams->pDst, pParams->dstStep,
                                      pParams->roiSize.height, ownClampBitDepth(pParams->bitDepth));
}

StatusCode qeviInterpolateLumaTop_H264_16u_C1R(const InterpolateParams16u* pParams, int32_t outPixels) {
    return interpolateGathered(pParams, FieldEdge::Top, outPixels);
}

StatusCode qeviInterpolateLumaBottom_H264_16u_C1R(const InterpolateParams16u* pParams, int32_t outPixels) {
    return interpolateGathered(pParams, FieldEdge::Bottom, outPixels);
}

StatusCode qeviInterpolateLumaBlock_H264_16u_P1R(const InterpolateBlockParams16u* pParams) {
    if (pParams == nullptr || pParams->pSrc[0] == nullptr || pParams->pDst[0] == nullptr) return QEV_ERR_NULL_PTR;
    const int32_t width = pParams->blockWidth, height = pParams->blockHeight;
    if ((height & 3) != 0 || (width & ~28) != 0) return QEV_ERR_SIZE;
    // The kernels and the edge buffer hold 16 x 16 samples.
    if (width > 16 || height > 16) return QEV_ERR_SIZE;
    if (width == 0 || height <= 0) return QEV_OK;

    InterpolationKernelParams block = ownEmptyKernelParams();
    block.srcStep = pParams->srcStep;
    block.pDst = reinterpret_cast<uint8_t*>(pParams->pDst[0]);
    block.dstStep = pParams->dstStep;
    block.width = width;
    block.height = height;
    block.bitDepth = ownClampBitDepth(pParams->bitDepth);

    // Quarter-sample fraction from the low bits, integer part by an arithmetic
    // shift; positions and the area in 64 bits, so no vector can overflow them.
    // A zero vector is an area like any other.
    const int32_t fx = pParams->mvX & 3, fy = pParams->mvY & 3;
    const int64_t intX = int64_t{pParams->blockX} + (pParams->mvX >> 2);
    const int64_t intY = int64_t{pParams->blockY} + (pParams->mvY >> 2);
    const int64_t areaX = intX - (fx != 0 ? 2 : 0), areaY = intY - (fy != 0 ? 2 : 0);
    const int32_t areaWidth = width + (fx != 0 ? 5 : 0), areaHeight = height + (fy != 0 ? 5 : 0);
    block.kernelIndex = fy * 4 + fx;

    const int32_t mask = ownCrossingMask(areaX, areaY, areaWidth, areaHeight, pParams->frameWidth, pParams->frameHeight);
    if (mask == 0) {
        // The area lies inside the frame: run on the plane itself.
        const uint16_t* src = pParams->pSrc[0] + static_cast<ptrdiff_t>(intY) * pParams->srcStep + static_cast<ptrdiff_t>(intX);
        block.pSrc = reinterpret_cast<const uint8_t*>(src);
        LumaInterpolationTable_16u[block.kernelIndex](&block);
        return QEV_OK;
    }
    // Edge samples are repeated from the frame, so it needs at least one.
    if (pParams->frameWidth < 1 || pParams->frameHeight < 1) return QEV_ERR_SIZE;
    ownPlaceReferenceArea(&block, areaX, areaY, areaWidth, areaHeight, pParams->frameWidth, pParams->frameHeight);
    block.pSrc = reinterpret_cast<const uint8_t*>(pParams->pSrc[0]);
    return ownInterpolateLumaEdge_H264_16u(mask, &block);
}

}  // namespace impl
}  // namespace qev
