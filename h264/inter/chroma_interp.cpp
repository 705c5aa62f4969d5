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

// The kernels the plain export jumps to keep its argument registers (with gcc:
// no clone of them takes changed arguments).
#if defined(__clang__)
#define QEV_TAIL_KERNEL [[gnu::noinline]]
#else
#define QEV_TAIL_KERNEL [[gnu::noipa]]
#endif

// One planar shape and case, with the export's arguments less the size.
template <int B, int H, int C>
QEV_TAIL_KERNEL StatusCode plainKernel(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t dx,
                                       int32_t dy) {
    chroma::chromaBlock<B, 1, C, H>(pSrc, srcStep, pDst, dstStep, H, dx, dy);
    return QEV_OK;
}

// The kernel of a served shape for fractions in 0..7.
template <int B, int H>
[[gnu::always_inline]] inline StatusCode plainShape(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                                    int32_t dx, int32_t dy) {
    if (dy != 0) {
        if (dx != 0) return plainKernel<B, H, kBoth>(pSrc, srcStep, pDst, dstStep, dx, dy);
        return plainKernel<B, H, kVer>(pSrc, srcStep, pDst, dstStep, dx, dy);
    }
    if (dx != 0) return plainKernel<B, H, kHor>(pSrc, srcStep, pDst, dstStep, dx, dy);
    return plainKernel<B, H, kCopy>(pSrc, srcStep, pDst, dstStep, dx, dy);
}

// The plain export for every call its fast path does not serve: the checks in
// their order, then the kernel table.
QEV_TAIL_KERNEL StatusCode plainChecked(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t dx,
                                        int32_t dy, RoiSize roiSize) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    const int32_t check = ownCheckChromaArgs(dx, dy, roiSize);
    if (check != 0) return check < 0 ? check : QEV_OK;
    InterpolationKernelParams kp = ownChromaPlainParams(pSrc, srcStep, pDst, dstStep, dx, dy, roiSize);
    ChromaInterpolationTable_8u[ownChromaKernelIndex(roiSize.width, dx, dy)](&kp);
    return QEV_OK;
}

// A width and height as one 64-bit value, laid out as RoiSize.
constexpr uint64_t shapeKey(uint32_t width, uint32_t height) { return width | uint64_t{height} << 32; }
inline uint64_t shapeKey(RoiSize roiSize) {
    return shapeKey(static_cast<uint32_t>(roiSize.width), static_cast<uint32_t>(roiSize.height));
}

// The plain export's served shapes other than 8x8 and 4x4, out of line so that
// the export reaches the kernels of those two with the fewest taken branches.
QEV_TAIL_KERNEL StatusCode plainOtherShapes(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                            int32_t dx, int32_t dy, RoiSize roiSize) {
    const uint64_t key = shapeKey(roiSize);
    if (key == shapeKey(8, 4)) return plainShape<8, 4>(pSrc, srcStep, pDst, dstStep, dx, dy);
    if (key == shapeKey(4, 8)) return plainShape<4, 8>(pSrc, srcStep, pDst, dstStep, dx, dy);
    if (key == shapeKey(2, 2)) return plainShape<2, 2>(pSrc, srcStep, pDst, dstStep, dx, dy);
    if (key == shapeKey(4, 2)) return plainShape<4, 2>(pSrc, srcStep, pDst, dstStep, dx, dy);
    if (key == shapeKey(2, 4)) return plainShape<2, 4>(pSrc, srcStep, pDst, dstStep, dx, dy);
    if (key == shapeKey(8, 16)) return plainShape<8, 16>(pSrc, srcStep, pDst, dstStep, dx, dy);
    if (key == shapeKey(4, 16)) return plainShape<4, 16>(pSrc, srcStep, pDst, dstStep, dx, dy);
    if (key == shapeKey(2, 8)) return plainShape<2, 8>(pSrc, srcStep, pDst, dstStep, dx, dy);
    return plainChecked(pSrc, srcStep, pDst, dstStep, dx, dy, roiSize);
}

}  // namespace

namespace impl {

StatusCode qeviInterpolateChroma_H264_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                             int32_t dx, int32_t dy, RoiSize roiSize) {
    // Valid pointers and fractions and a served shape go straight to the kernel
    // (the shapes by how often a decoder meets them); all else is checked in order.
    if (pSrc == nullptr || pDst == nullptr || static_cast<uint32_t>(dx | dy) > 7u) [[unlikely]]
        return plainChecked(pSrc, srcStep, pDst, dstStep, dx, dy, roiSize);
    const uint64_t key = shapeKey(roiSize);
    if (key == shapeKey(8, 8)) return plainShape<8, 8>(pSrc, srcStep, pDst, dstStep, dx, dy);
    if (key != shapeKey(4, 4)) return plainOtherShapes(pSrc, srcStep, pDst, dstStep, dx, dy, roiSize);
    return plainShape<4, 4>(pSrc, srcStep, pDst, dstStep, dx, dy);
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
