// 8-bit H.264 chroma interpolation from planar references: the kernel table,
// the plain, Top and Bottom forms and the two-plane block form.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "frame/common.h"
#include "frame/memory.h"
#include "h264/inter/chroma_interp_kernels.h"
#include "h264/inter/edge_replicate.h"
#include "qevvc.h"

namespace qev {

using chroma::kBoth;
using chroma::kCopy;
using chroma::kHor;
using chroma::kVer;
using chroma::ownChromaKernel;

const InterpolationKernel ChromaInterpolationTable_8u[16] = {
    ownChromaKernel<2, 1, kCopy>, ownChromaKernel<2, 1, kHor>, ownChromaKernel<2, 1, kVer>, ownChromaKernel<2, 1, kBoth>,
    ownChromaKernel<4, 1, kCopy>, ownChromaKernel<4, 1, kHor>, ownChromaKernel<4, 1, kVer>, ownChromaKernel<4, 1, kBoth>,
    ownChromaKernel<8, 1, kCopy>, ownChromaKernel<8, 1, kHor>, ownChromaKernel<8, 1, kVer>, ownChromaKernel<8, 1, kBoth>,
    ownChromaKernel<8, 1, kCopy>, ownChromaKernel<8, 1, kHor>, ownChromaKernel<8, 1, kVer>, ownChromaKernel<8, 1, kBoth>,
};

// The block form's path for a reference area that crosses the frame: each
// plane's area goes into a buffer of 16-byte rows (a served area is at most
// 9 x 17).
int32_t ownInterpolateChromaEdge_H264_8u(int32_t mask, InterpolationKernelParams* kp) {
    chroma::ownRunPlanesOnReplicatedArea<uint8_t>(mask, kp, ownCopyReplicateEdge_8u,
                                                  ChromaInterpolationTable_8u[kp->kernelIndex & 15]);
    return 0;
}

namespace {

enum class FieldEdge { Top, Bottom };

// Top and Bottom forms: gathers the rows the kernel reads into a buffer of
// 16-byte rows, replacing reference rows outside the picture by its first (Top)
// or last (Bottom) row, then runs the kernel on the buffer. Row numbers are
// formed in 64 bits: outPixels is not range-checked.
StatusCode ownInterpolateChromaField(FieldEdge edge, const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst,
                                     int32_t dstStep, int32_t dx, int32_t dy, int32_t outPixels, RoiSize roiSize) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    const int32_t check = ownCheckChromaArgs(dx, dy, roiSize);
    if (check != 0) return check < 0 ? check : QEV_OK;

    constexpr int32_t kBufStep = 16;
    alignas(16) uint8_t buf[17 * kBufStep];
    const int32_t rows = roiSize.height + (dy != 0 ? 1 : 0);
    const int32_t cols = roiSize.width + (dx != 0 ? 1 : 0);
    // Top: buffer row k holds reference row max(k, outPixels); Bottom: row
    // min(k, h - 1 - outPixels). A negative outPixels replaces no row.
    const int64_t edgeRow = edge == FieldEdge::Top ? int64_t{outPixels} : int64_t{roiSize.height} - 1 - outPixels;
    for (int32_t k = 0; k < rows; ++k) {
        const int64_t row = edge == FieldEdge::Top ? std::max<int64_t>(k, edgeRow) : std::min<int64_t>(k, edgeRow);
        ownCopy_8u(rowAt(pSrc, srcStep, row), buf + k * kBufStep, cols);
    }

    InterpolationKernelParams kp = ownChromaPlainParams(buf, kBufStep, pDst, dstStep, dx, dy, roiSize);
    ChromaInterpolationTable_8u[ownChromaKernelIndex(roiSize.width, dx, dy)](&kp);
    return QEV_OK;
}

// A planar block with the common heights of its width as constants.
template <int B, int C>
[[gnu::always_inline]] inline void plainBlock(const uint8_t* s, ptrdiff_t ss, uint8_t* d, ptrdiff_t ds, int32_t h,
                                              int32_t dx, int32_t dy) {
    switch (h) {
        case 4: chroma::chromaBlock<B, 1, C, 4>(s, ss, d, ds, h, dx, dy); break;
        case 8: chroma::chromaBlock<B, 1, C, 8>(s, ss, d, ds, h, dx, dy); break;
        default: chroma::chromaBlock<B, 1, C>(s, ss, d, ds, h, dx, dy); break;
    }
}

}  // namespace

namespace impl {

StatusCode qeviInterpolateChroma_H264_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                             int32_t dx, int32_t dy, RoiSize roiSize) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    const int32_t check = ownCheckChromaArgs(dx, dy, roiSize);
    if (check != 0) return check < 0 ? check : QEV_OK;
    // The kernel inline, chosen by a switch on the table index (widths are 2, 4
    // or 8, so the last case is index 11).
    const ptrdiff_t ss = srcStep, ds = dstStep;
    const int32_t h = roiSize.height;
    switch (ownChromaKernelIndex(roiSize.width, dx, dy)) {
        case 0: chroma::chromaBlock<2, 1, kCopy>(pSrc, ss, pDst, ds, h, dx, dy); break;
        case 1: chroma::chromaBlock<2, 1, kHor>(pSrc, ss, pDst, ds, h, dx, dy); break;
        case 2: chroma::chromaBlock<2, 1, kVer>(pSrc, ss, pDst, ds, h, dx, dy); break;
        case 3: chroma::chromaBlock<2, 1, kBoth>(pSrc, ss, pDst, ds, h, dx, dy); break;
        case 4: chroma::chromaBlock<4, 1, kCopy>(pSrc, ss, pDst, ds, h, dx, dy); break;
        case 5: plainBlock<4, kHor>(pSrc, ss, pDst, ds, h, dx, dy); break;
        case 6: plainBlock<4, kVer>(pSrc, ss, pDst, ds, h, dx, dy); break;
        case 7: plainBlock<4, kBoth>(pSrc, ss, pDst, ds, h, dx, dy); break;
        case 8: chroma::chromaBlock<8, 1, kCopy>(pSrc, ss, pDst, ds, h, dx, dy); break;
        case 9: plainBlock<8, kHor>(pSrc, ss, pDst, ds, h, dx, dy); break;
        case 10: plainBlock<8, kVer>(pSrc, ss, pDst, ds, h, dx, dy); break;
        default: plainBlock<8, kBoth>(pSrc, ss, pDst, ds, h, dx, dy); break;
    }
    return QEV_OK;
}

StatusCode qeviInterpolateChromaTop_H264_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                                int32_t dx, int32_t dy, int32_t outPixels, RoiSize roiSize) {
    return ownInterpolateChromaField(FieldEdge::Top, pSrc, srcStep, pDst, dstStep, dx, dy, outPixels, roiSize);
}

StatusCode qeviInterpolateChromaBottom_H264_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst,
                                                   int32_t dstStep, int32_t dx, int32_t dy, int32_t outPixels,
                                                   RoiSize roiSize) {
    return ownInterpolateChromaField(FieldEdge::Bottom, pSrc, srcStep, pDst, dstStep, dx, dy, outPixels, roiSize);
}

StatusCode qeviInterpolateChromaBlock_H264_8u_P2R(const InterpolateBlockParams* pParams) {
    if (pParams == nullptr || pParams->pSrc[0] == nullptr || pParams->pSrc[1] == nullptr ||
        pParams->pDst[0] == nullptr || pParams->pDst[1] == nullptr)
        return QEV_ERR_NULL_PTR;
    const InterpolateBlockParams& bp = *pParams;
    if (const int32_t shape = ownCheckChromaBlockShape(bp); shape != 0) return shape < 0 ? shape : QEV_OK;
    InterpolationKernelParams kp = ownEmptyKernelParams();
    int64_t offset = 0;
    const int32_t mask = ownPlanChromaBlock(bp, 1, &kp, &offset);
    if (mask < 0) return mask;
    if (mask == 0) {
        const InterpolationKernel kernel = ChromaInterpolationTable_8u[kp.kernelIndex];
        kp.pSrc = bp.pSrc[0] + offset;
        kp.pDst = bp.pDst[0];
        kernel(&kp);
        kp.pSrc = bp.pSrc[1] + offset;
        kp.pDst = bp.pDst[1];
        kernel(&kp);
        return QEV_OK;
    }
    kp.pSrc = bp.pSrc[0];
    kp.pSrc2 = bp.pSrc[1];
    kp.pDst = bp.pDst[0];
    kp.pDst2 = bp.pDst[1];
    return ownInterpolateChromaEdge_H264_8u(mask, &kp);
}

}  // namespace impl
}  // namespace qev
