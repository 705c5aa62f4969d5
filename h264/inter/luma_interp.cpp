// 8-bit H.264 luma interpolation: the plain, Top and Bottom forms and the block
// form with the reference clamped into the frame. The arithmetic lives in the
// kernels of LumaInterpolationTable_8u (luma_interp_kernels.cpp).
#include <cstddef>
#include <cstdint>

#include "frame/common.h"
#include "frame/memory.h"
#include "h264/inter/edge_replicate.h"
#include "h264/inter/interp_kernels.h"
#include "qevvc/h264_interp.h"

namespace qev {
namespace {

// Rows and columns of a gather or edge buffer: a 16 x 16 block with the filter
// margins (2 before, 3 after) in rows of 32 bytes.
constexpr int kBufferRows = 21;
constexpr int kBufferStep = 32;

// Shape checks shared by every form: a served width, a height that is a multiple
// of 4 and, for the forms with a fixed row buffer, at most 16 rows.
inline StatusCode checkShape(int32_t width, int32_t height, bool bufferedForm) {
    // Widths 4, 8 and 16 by one bit test, which no served width branches around.
    if (static_cast<uint32_t>(width) > 16u || ((0x10110u >> width) & 1u) == 0) return QEV_ERR_SIZE;
    if ((height & 3) != 0) return QEV_ERR_SIZE;
    if (bufferedForm && height > 16) return QEV_ERR_SIZE;
    return QEV_OK;
}

inline StatusCode checkPlainArgs(const uint8_t* pSrc, const uint8_t* pDst, int32_t dx, int32_t dy, RoiSize roiSize,
                                 bool bufferedForm) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (static_cast<uint32_t>(dx | dy) > 3u) return QEV_ERR_BAD_ARG;
    return checkShape(roiSize.width, roiSize.height, bufferedForm);
}

// The Top and Bottom forms: gathers the rows the kernel reads into a local
// buffer, source row sourceRow(t) for block row t, then runs the kernel on it.
template <typename SourceRow>
void interpolateGathered(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t dx,
                         int32_t dy, RoiSize roiSize, SourceRow sourceRow) {
    const int32_t up = dy != 0 ? 2 : 0, down = dy != 0 ? 3 : 0;
    const int32_t left = dx != 0 ? 2 : 0, right = dx != 0 ? 3 : 0;
    const int32_t rowLength = roiSize.width + left + right;
    const int32_t rowCount = roiSize.height + up + down;
    alignas(32) uint8_t gather[kBufferRows * kBufferStep];
    for (int32_t k = 0; k < rowCount; ++k) {
        const int64_t row = sourceRow(int64_t{k} - up);
        ownCopy_8u(rowAt(pSrc, srcStep, row) - left, gather + k * kBufferStep, rowLength);
    }
    LumaKernelTable_8u[ownLumaKernelIndex(roiSize.width, dx, dy)](gather + up * kBufferStep + left, kBufferStep, pDst,
                                                                dstStep, roiSize.height);
}

}  // namespace

// Out-of-frame path of the block form: copies the reference area with the
// frame's edges repeated into a stack buffer and runs the block's kernel there.
// The block holds the frame origin in pSrc, the frame and area fields placed by
// ownPlaceReferenceArea and kernelIndex; the area is at most 21 x 21. Returns 0.
int32_t ownInterpolateLumaEdge_H264_8u(int32_t mask, InterpolationKernelParams* block) {
    return ownRunLumaOnReplicatedArea<uint8_t>(mask, block, ownCopyReplicateEdge_8u, LumaInterpolationTable_8u);
}

namespace impl {

StatusCode qeviInterpolateLuma_H264_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                           int32_t dx, int32_t dy, RoiSize roiSize) {
    if (StatusCode st = checkPlainArgs(pSrc, pDst, dx, dy, roiSize, false); st != QEV_OK) return st;
    if (roiSize.height <= 0) return QEV_OK;
    const uint32_t index = static_cast<uint32_t>(ownLumaKernelIndex(roiSize.width, dx, dy));
    return LumaKernelTable_8u[index](pSrc, srcStep, pDst, dstStep, roiSize.height);
}

StatusCode qeviInterpolateLumaTop_H264_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                              int32_t dx, int32_t dy, int32_t outPixels, RoiSize roiSize) {
    if (StatusCode st = checkPlainArgs(pSrc, pDst, dx, dy, roiSize, true); st != QEV_OK) return st;
    if (roiSize.height <= 0) return QEV_OK;
    // Rows above block row outPixels, the picture's first row, repeat it.
    interpolateGathered(pSrc, srcStep, pDst, dstStep, dx, dy, roiSize,
                        [outPixels](int64_t t) { return t > outPixels ? t : int64_t{outPixels}; });
    return QEV_OK;
}

StatusCode qeviInterpolateLumaBottom_H264_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst,
                                                 int32_t dstStep, int32_t dx, int32_t dy, int32_t outPixels,
                                                 RoiSize roiSize) {
    if (StatusCode st = checkPlainArgs(pSrc, pDst, dx, dy, roiSize, true); st != QEV_OK) return st;
    if (roiSize.height <= 0) return QEV_OK;
    // Rows below block row height - 1 - outPixels, the picture's last row, repeat it.
    const int64_t lastRow = int64_t{roiSize.height} - 1 - outPixels;
    interpolateGathered(pSrc, srcStep, pDst, dstStep, dx, dy, roiSize,
                        [lastRow](int64_t t) { return t < lastRow ? t : lastRow; });
    return QEV_OK;
}

StatusCode qeviInterpolateLumaBlock_H264_8u_P1R(const InterpolateBlockParams* pParams) {
    if (pParams == nullptr || pParams->pSrc[0] == nullptr || pParams->pDst[0] == nullptr) return QEV_ERR_NULL_PTR;
    const int32_t width = pParams->blockWidth, height = pParams->blockHeight;
    if (StatusCode st = checkShape(width, height, true); st != QEV_OK) return st;
    if (height <= 0) return QEV_OK;
    // Edge samples are repeated from the frame, so it needs at least one.
    if (pParams->frameWidth < 1 || pParams->frameHeight < 1) return QEV_ERR_SIZE;

    InterpolationKernelParams block = ownEmptyKernelParams();
    block.srcStep = pParams->srcStep;
    block.pDst = pParams->pDst[0];
    block.dstStep = pParams->dstStep;
    block.width = width;
    block.height = height;

    // Quarter-sample fraction from the low bits, integer part by an arithmetic
    // shift; positions and the area in 64 bits, so no vector can overflow them.
    const int32_t fx = pParams->mvX & 3, fy = pParams->mvY & 3;
    const int64_t intX = int64_t{pParams->blockX} + (pParams->mvX >> 2);
    const int64_t intY = int64_t{pParams->blockY} + (pParams->mvY >> 2);
    const int64_t areaX = intX - (fx != 0 ? 2 : 0), areaY = intY - (fy != 0 ? 2 : 0);
    const int32_t areaWidth = width + (fx != 0 ? 5 : 0), areaHeight = height + (fy != 0 ? 5 : 0);
    block.kernelIndex = ownLumaKernelIndex(width, fx, fy);

    const int32_t mask = ownPlaceReferenceArea(&block, areaX, areaY, areaWidth, areaHeight, pParams->frameWidth,
                                               pParams->frameHeight);
    if (mask == 0) {
        // The area lies inside the frame: run on the plane itself.
        const uint8_t* src =
            pParams->pSrc[0] + static_cast<ptrdiff_t>(intY) * pParams->srcStep + static_cast<ptrdiff_t>(intX);
        return LumaKernelTable_8u[block.kernelIndex](src, pParams->srcStep, block.pDst, block.dstStep, height);
    }
    block.pSrc = pParams->pSrc[0];
    return ownInterpolateLumaEdge_H264_8u(mask, &block);
}

}  // namespace impl
}  // namespace qev
