// Edge-preserving smoothing denoiser: box means of the source, a Roberts-cross
// edge map on them, then a blend of each non-edge sample with its non-edge
// neighbours. Everything between the steps lives in the caller's work buffer.
#include "vpp/denoise/smooth.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "frame/common.h"
#include "frame/memory.h"
#include "vpp/filters/box_filter.h"

namespace qev {
namespace {

// The image rows (or columns) of a region's work areas, in the image's
// coordinates: the area spans [areaFirst, areaLast], the box filter computes
// [boxFirst, boxLast] (the part inside the image's inner samples), and the rest
// repeats the nearest computed row.
struct AreaSpan {
    int64_t start, length;
    int64_t areaFirst, areaLast, boxFirst, boxLast;
    bool extendBefore, extendAfter;

    AreaSpan(int64_t regionStart, int64_t regionLength, int64_t imageLength)
        : start(regionStart), length(regionLength) {
        const int64_t after = imageLength - (start + length);
        areaFirst = start == 0 ? 0 : start - 1;
        areaLast = std::min(start + length + 1, imageLength - 1);
        boxFirst = start >= 2 ? start - 1 : 1;
        boxLast = after >= 3 ? start + length + 1 : imageLength - 2;
        extendBefore = start <= 1;
        extendAfter = after <= 2;
    }
    int64_t areaCount() const { return areaLast - areaFirst + 1; }
    int64_t boxCount() const { return boxLast - boxFirst + 1; }
};

// The box means of the whole area (image at least 3 x 3): one box filter call
// for the inner part, then the computed rows and columns repeated outwards,
// rows first so that the corners are filled too.
StatusCode fillBoxArea(const uint8_t* pSrc, int32_t srcStep, uint8_t* pBox, int32_t pitch, const AreaSpan& rows,
                       const AreaSpan& cols) {
    uint8_t* first = pBox + (rows.boxFirst - rows.areaFirst) * pitch + (cols.boxFirst - cols.areaFirst);
    const auto boxWidth = static_cast<int32_t>(cols.boxCount());
    const auto boxHeight = static_cast<int32_t>(rows.boxCount());
    const StatusCode status = ownFilterBox_8u_C1R(pSrc + rows.boxFirst * srcStep + cols.boxFirst, srcStep, first, pitch,
                                                  RoiSize{boxWidth, boxHeight}, 33);
    if (status != QEV_OK) return status;
    if (rows.extendBefore) ownCopy_8u(first, first - pitch, boxWidth);
    if (rows.extendAfter) {
        uint8_t* last = rowAt(first, pitch, boxHeight - 1);
        ownCopy_8u(last, last + pitch, boxWidth);
    }
    uint8_t* column = pBox + (cols.boxFirst - cols.areaFirst);
    const RoiSize areaColumn{1, static_cast<int32_t>(rows.areaCount())};
    if (cols.extendBefore) ownCopy_8u_C1R(column, pitch, column - 1, pitch, areaColumn);
    if (cols.extendAfter) ownCopy_8u_C1R(column + boxWidth - 1, pitch, column + boxWidth, pitch, areaColumn);
    return QEV_OK;
}

// The edge map over the area: Roberts cross on the box means, then the
// image's last row and column (when in the area) marked as edges.
void fillEdgeArea(const uint8_t* pBox, uint8_t* pMap, int32_t pitch, const AreaSpan& rows, const AreaSpan& cols,
                  int64_t imageHeight, int64_t imageWidth, int32_t threshold) {
    const auto areaRows = static_cast<int32_t>(rows.areaCount());
    const auto areaCols = static_cast<int32_t>(cols.areaCount());
    if (threshold == 0) {
        ownSet_8u_C1R(255, pMap, pitch, RoiSize{areaCols, areaRows});
        return;
    }
    ownSmoothEdgeMap_8u(pBox, pMap, areaRows - 1, areaCols - 1, pitch, threshold);
    // Marked when the blend reads them: the region reaches the last inner row or column.
    if (rows.start + rows.length >= imageHeight - 1) ownSet_8u(255, rowAt(pMap, pitch, areaRows - 1), areaCols);
    if (cols.start + cols.length >= imageWidth - 1)
        ownSet_8u_C1R(255, pMap + (areaCols - 1), pitch, RoiSize{1, areaRows});
}

}  // namespace

namespace impl {

StatusCode qeviFilterDenoiseSmooth_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                          RoiSize size, const RoiRect* pRoi, int32_t threshold, uint8_t* pWork) {
    if (pSrc == nullptr || pDst == nullptr || pWork == nullptr || pRoi == nullptr) return QEV_ERR_NULL_PTR;
    if (size.height < 1 || size.width < 1) return QEV_ERR_SIZE;
    const RoiRect roi = *pRoi;
    if (roi.height < 3) return QEV_ERR_TOO_SMALL;
    // The work areas' pitch, width + 3, is a 32-bit step.
    if (roi.x < 0 || roi.y < 0 || roi.width < 1 || roi.width > INT32_MAX - 3 ||
        int64_t{roi.x} + roi.width > size.width || int64_t{roi.y} + roi.height > size.height)
        return QEV_ERR_SIZE;
    if (srcStep < 1) return QEV_ERR_STEP;

    uint32_t border = 0;
    if (roi.x == 0) border |= kSmoothBorderLeft;
    if (roi.x + roi.width == size.width) border |= kSmoothBorderRight;
    if (roi.y == 0) border |= kSmoothBorderTop;
    if (roi.y + roi.height == size.height) border |= kSmoothBorderBottom;

    const int32_t pitch = roi.width + 3;
    uint8_t* pMap = pWork;
    // Below 3 samples across there are no inner samples: every region sample
    // lies on the image's border and is copied.
    if (size.width >= 3) {
        uint8_t* pBox = pWork + (int64_t{roi.height} + 3) * pitch;
        const AreaSpan rows(roi.y, roi.height, size.height);
        const AreaSpan cols(roi.x, roi.width, size.width);
        const StatusCode status = fillBoxArea(pSrc, srcStep, pBox, pitch, rows, cols);
        if (status != QEV_OK) return status;
        // |d| >= threshold holds for every d when threshold <= 0.
        fillEdgeArea(pBox, pMap, pitch, rows, cols, size.height, size.width, std::max(threshold, 0));
    }
    ownSmoothBlend_8u(rowAt(pSrc, srcStep, roi.y) + roi.x, pMap, rowAt(pDst, dstStep, roi.y) + roi.x,
                      RoiSize{roi.width, roi.height}, srcStep, dstStep, border);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
