// AVS luma interpolation of one block: picks the kernel of the block's width
// and quarter-sample position, and runs it on the frame where the reference
// area lies inside it, else on an edge-replicated copy of the area.
#include <cstddef>
#include <cstdint>

#include "avs/avs_interp.h"
#include "h264/inter/edge_replicate.h"
#include "qevvc/avs_inter.h"

namespace qev {
namespace {

// The full-sample origin of a checked record, its reference area (the origin
// widened by 2 before and 3 after in each fractional direction) and its kernel
// index, in 64 bits so that no position or vector overflows them.
struct BlockPlacement {
    int64_t originX, originY;
    int64_t areaX, areaY;
    int32_t areaWidth, areaHeight;
    int32_t index;
};

inline BlockPlacement placeBlock(const InterpolateBlockParams& rec) {
    const int32_t dx = rec.mvX & 3, dy = rec.mvY & 3;
    BlockPlacement b;
    b.originX = int64_t{rec.blockX} + (rec.mvX >> 2);
    b.originY = int64_t{rec.blockY} + (rec.mvY >> 2);
    b.areaX = b.originX - (dx != 0 ? 2 : 0);
    b.areaY = b.originY - (dy != 0 ? 2 : 0);
    b.areaWidth = rec.blockWidth + (dx != 0 ? 5 : 0);
    b.areaHeight = rec.blockHeight + (dy != 0 ? 5 : 0);
    b.index = (rec.blockWidth & 16) | (dy << 2) | dx;
    return b;
}

// The kernel block of a record: its destination, size and kernel index, and
// the reference at pSrc with the record's step.
inline InterpolationKernelParams kernelBlock(const InterpolateBlockParams& rec, const uint8_t* pSrc, int32_t index) {
    InterpolationKernelParams block = ownEmptyKernelParams();
    block.pSrc = pSrc;
    block.srcStep = rec.srcStep;
    block.pDst = rec.pDst[0];
    block.dstStep = rec.dstStep;
    block.width = rec.blockWidth;
    block.height = rec.blockHeight;
    block.kernelIndex = index;
    return block;
}

// The out-of-frame path: the area, edge-replicated into the work buffer, then
// the kernel on it. Kept apart so that the in-frame path needs neither the
// buffer nor its aligned stack frame.
[[gnu::noinline]] void interpolateReplicated(const InterpolateBlockParams& rec) {
    const BlockPlacement b = placeBlock(rec);
    InterpolationKernelParams block = kernelBlock(rec, rec.pSrc[0], b.index);
    const int32_t mask =
        ownPlaceReferenceArea(&block, b.areaX, b.areaY, b.areaWidth, b.areaHeight, rec.frameWidth, rec.frameHeight);
    ownRunLumaOnReplicatedArea<uint8_t>(mask, &block, ownCopyReplicateEdge_8u, AvsLumaInterpolationTable);
}

}  // namespace

namespace impl {

StatusCode qeviInterpolateLumaBlock_AVS_8u_P1R(const InterpolateBlockParams* pParams) {
    if (pParams == nullptr || pParams->pSrc[0] == nullptr || pParams->pDst[0] == nullptr) return QEV_ERR_NULL_PTR;
    const InterpolateBlockParams& rec = *pParams;
    // The copies work in groups of four rows and the work buffer holds 21 rows.
    if (rec.blockWidth != 8 && rec.blockWidth != 16) return QEV_ERR_SIZE;
    if ((rec.blockHeight & 3) != 0 || rec.blockHeight > 16) return QEV_ERR_SIZE;
    if (rec.blockHeight <= 0) return QEV_OK;
    if (rec.frameWidth < 1 || rec.frameHeight < 1) return QEV_ERR_SIZE;

    // A zero vector is tested like any other: its area is the block itself.
    // An area that ends exactly at the last column or row is inside.
    const BlockPlacement b = placeBlock(rec);
    if (b.areaX < 0 || b.areaY < 0 || b.areaX + b.areaWidth > rec.frameWidth ||
        b.areaY + b.areaHeight > rec.frameHeight) {
        interpolateReplicated(rec);
        return QEV_OK;
    }
    const uint8_t* pSrc = rec.pSrc[0] + static_cast<ptrdiff_t>(b.originY) * rec.srcStep + static_cast<ptrdiff_t>(b.originX);
    const InterpolationKernelParams block = kernelBlock(rec, pSrc, b.index);
    AvsLumaInterpolationTable[b.index](&block);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
