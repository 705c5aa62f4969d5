// AVS luma interpolation of one block: picks the kernel of the block's width
// and quarter-sample position, and runs it on the frame where the reference
// area lies inside it, else on an edge-replicated copy of the area.
#include <cstddef>
#include <cstdint>

#include "avs/avs_interp.h"
#include "h264/inter/edge_replicate.h"
#include "qevvc/avs_inter.h"

namespace qev::impl {

StatusCode qeviInterpolateLumaBlock_AVS_8u_P1R(const InterpolateBlockParams* pParams) {
    if (pParams == nullptr || pParams->pSrc[0] == nullptr || pParams->pDst[0] == nullptr) return QEV_ERR_NULL_PTR;
    const InterpolateBlockParams& rec = *pParams;
    // The copies work in groups of four rows and the work buffer holds 21 rows.
    if (rec.blockWidth != 8 && rec.blockWidth != 16) return QEV_ERR_SIZE;
    if ((rec.blockHeight & 3) != 0 || rec.blockHeight > 16) return QEV_ERR_SIZE;
    if (rec.blockHeight <= 0) return QEV_OK;
    if (rec.frameWidth < 1 || rec.frameHeight < 1) return QEV_ERR_SIZE;

    InterpolationKernelParams block = ownEmptyKernelParams();
    block.srcStep = rec.srcStep;
    block.pDst = rec.pDst[0];
    block.dstStep = rec.dstStep;
    block.width = rec.blockWidth;
    block.height = rec.blockHeight;

    // A zero vector is tested like any other: its area is the block itself.
    const int32_t dx = rec.mvX & 3, dy = rec.mvY & 3;
    const int64_t originX = int64_t{rec.blockX} + (rec.mvX >> 2);
    const int64_t originY = int64_t{rec.blockY} + (rec.mvY >> 2);
    block.kernelIndex = (rec.blockWidth & 16) | (dy << 2) | dx;
    const int32_t mask = ownPlaceReferenceArea(&block, originX - (dx != 0 ? 2 : 0), originY - (dy != 0 ? 2 : 0),
                                               rec.blockWidth + (dx != 0 ? 5 : 0),
                                               rec.blockHeight + (dy != 0 ? 5 : 0), rec.frameWidth, rec.frameHeight);
    if (mask == 0) {
        block.pSrc = rec.pSrc[0] + static_cast<ptrdiff_t>(originY) * rec.srcStep + static_cast<ptrdiff_t>(originX);
        AvsLumaInterpolationTable[block.kernelIndex](&block);
        return QEV_OK;
    }
    block.pSrc = rec.pSrc[0];
    return ownRunLumaOnReplicatedArea<uint8_t>(mask, &block, ownCopyReplicateEdge_8u, AvsLumaInterpolationTable);
}

}  // namespace qev::impl
