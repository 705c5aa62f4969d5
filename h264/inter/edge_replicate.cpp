// Copies of a reference area with the frame's edge elements repeated: the
// 8-bit, interleaved-pair and 16-bit families behind one template.
#include "h264/inter/edge_replicate.h"

#include <cstddef>
#include <cstring>

#include "h264/inter/interp_kernels.h"

namespace qev {
namespace {

// Writes n copies of the elemBytes-wide element at e from d on.
template <int ElemBytes>
inline void fillElements(uint8_t* d, const uint8_t* e, int64_t n) {
    if constexpr (ElemBytes == 1) {
        std::memset(d, *e, static_cast<size_t>(n));
    } else {
        uint8_t elem[ElemBytes];
        std::memcpy(elem, e, ElemBytes);
        for (int64_t i = 0; i < n; ++i) std::memcpy(d + i * ElemBytes, elem, ElemBytes);
    }
}

enum : int { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };

// The copy for the edges named by Mask; the area lies inside the frame on every
// other side. Elements are ElemBytes wide, steps count StepUnit bytes.
// Rows that come from the same frame row as the row before are copied from the
// buffer row already built.
template <int ElemBytes, int StepUnit, int Mask>
void copyReplicateEdge(InterpolationKernelParams* p) {
    const int64_t areaWidth = p->areaWidth, areaHeight = p->areaHeight;
    const int64_t frameWidth = p->frameWidth, frameHeight = p->frameHeight;
    int64_t areaX = p->areaX, areaY = p->areaY;

    // Move an area that lies wholly outside so that it meets the frame.
    if constexpr ((Mask & kLeft) != 0) if (areaX + areaWidth <= 0) areaX = 1 - areaWidth;
    if constexpr ((Mask & kRight) != 0) if (areaX >= frameWidth) areaX = frameWidth - 1;
    if constexpr ((Mask & kTop) != 0) if (areaY + areaHeight <= 0) areaY = 1 - areaHeight;
    if constexpr ((Mask & kBottom) != 0) if (areaY >= frameHeight) areaY = frameHeight - 1;
    p->areaX = static_cast<int32_t>(areaX);
    p->areaY = static_cast<int32_t>(areaY);

    // Columns: nLeft copies of frame column 0, nIn frame columns from firstX on,
    // nRight copies of frame column frameWidth - 1.
    int64_t nLeft = 0;
    if constexpr ((Mask & kLeft) != 0) nLeft = areaX < 0 ? (-areaX < areaWidth ? -areaX : areaWidth) : 0;
    const int64_t firstX = areaX + nLeft;
    int64_t nIn = areaWidth - nLeft;
    if constexpr ((Mask & kRight) != 0) if (frameWidth - firstX < nIn) nIn = frameWidth - firstX;
    const int64_t nRight = areaWidth - nLeft - nIn;

    const uint8_t* frame = p->pSrc;
    const ptrdiff_t srcStepBytes = static_cast<ptrdiff_t>(p->srcStep) * StepUnit;
    const ptrdiff_t dstStepBytes = static_cast<ptrdiff_t>(p->dstStep) * StepUnit;
    const size_t rowBytes = static_cast<size_t>(areaWidth) * ElemBytes;

    int64_t prevRow = -1;
    uint8_t* prevDst = nullptr;
    for (int64_t r = 0; r < areaHeight; ++r) {
        int64_t y = areaY + r;
        if constexpr ((Mask & kTop) != 0) if (y < 0) y = 0;
        if constexpr ((Mask & kBottom) != 0) if (y > frameHeight - 1) y = frameHeight - 1;
        uint8_t* dst = p->pDst + dstStepBytes * r;
        if (y == prevRow) {
            std::memcpy(dst, prevDst, rowBytes);
        } else {
            const uint8_t* src = frame + srcStepBytes * y + firstX * ElemBytes;
            fillElements<ElemBytes>(dst, src, nLeft);
            std::memcpy(dst + nLeft * ElemBytes, src, static_cast<size_t>(nIn) * ElemBytes);
            fillElements<ElemBytes>(dst + (nLeft + nIn) * ElemBytes, src + (nIn - 1) * ElemBytes, nRight);
        }
        prevRow = y;
        prevDst = dst;
    }
}

// Entry m serves crossing mask m: 0 none (ownNoOp), then L, R, LR, T, TL, TR,
// TLR, B, BL, BR, BLR, TB, TBL, TBR, TBLR (ownCopyReplicateEdgeL_8u ...
// ownCopyReplicateEdgeTBLR_8u and their _8u_C2 and _16u counterparts). The
// entries whose mask holds both edges of a pair repeat both edges.
template <int ElemBytes, int StepUnit>
constexpr EdgeReplicateKernel kEdgeTable[16] = {
    ownNoOp<InterpolationKernelParams*>,      copyReplicateEdge<ElemBytes, StepUnit, 1>,
    copyReplicateEdge<ElemBytes, StepUnit, 2>,  copyReplicateEdge<ElemBytes, StepUnit, 3>,
    copyReplicateEdge<ElemBytes, StepUnit, 4>,  copyReplicateEdge<ElemBytes, StepUnit, 5>,
    copyReplicateEdge<ElemBytes, StepUnit, 6>,  copyReplicateEdge<ElemBytes, StepUnit, 7>,
    copyReplicateEdge<ElemBytes, StepUnit, 8>,  copyReplicateEdge<ElemBytes, StepUnit, 9>,
    copyReplicateEdge<ElemBytes, StepUnit, 10>, copyReplicateEdge<ElemBytes, StepUnit, 11>,
    copyReplicateEdge<ElemBytes, StepUnit, 12>, copyReplicateEdge<ElemBytes, StepUnit, 13>,
    copyReplicateEdge<ElemBytes, StepUnit, 14>, copyReplicateEdge<ElemBytes, StepUnit, 15>,
};

}  // namespace

int32_t ownCopyReplicateEdge_8u(int32_t mask, InterpolationKernelParams* pKernelParams) {
    kEdgeTable<1, 1>[mask & 15](pKernelParams);
    return 0;
}

int32_t ownCopyReplicateEdge_8u_C2(int32_t mask, InterpolationKernelParams* pKernelParams) {
    kEdgeTable<2, 1>[mask & 15](pKernelParams);
    return 0;
}

int32_t ownCopyReplicateEdge_16u(int32_t mask, InterpolationKernelParams* pKernelParams) {
    kEdgeTable<2, 2>[mask & 15](pKernelParams);
    return 0;
}

}  // namespace qev
