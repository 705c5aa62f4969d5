// Kernels shared by the interpolation families: the kernel signatures, the empty
// kernel and the full-sample block copies. The H.264 chroma, AVS and VC-1
// families reach these; each is defined once, in the luma interpolation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "h264/inter/interp_records.h"
#include "qevvc.h"

namespace qev {

// An interpolation kernel: reads its block, writes width x height samples at pDst.
using InterpolationKernel = void (*)(const InterpolationKernelParams*);
// An edge-replication kernel: may rewrite areaX and areaY of its block.
using EdgeReplicateKernel = void (*)(InterpolationKernelParams*);

// The empty kernel. Each table instantiates it with its own signature
// (ownNoOp<InterpolationKernelParams*> for the edge tables), so no call goes
// through a pointer of a mismatched function type.
template <typename... Args>
inline void ownNoOp(Args...) {}

// Full-sample copies of height rows of 4, 8 or 16 bytes from pSrc (rows srcStep
// apart) to pDst (rows dstStep apart), for any height (callers pass positive
// multiples of 4; 0 or less copies nothing). They read exactly the copied bytes
// and need no alignment. Entry 0 of each width
// group of the luma table; entries 0 and 16 of the AVS luma table.
void ownCopyBlockW4_8u(const InterpolationKernelParams* p);
void ownCopyBlockW8_8u(const InterpolationKernelParams* p);
void ownCopyBlockW16_8u(const InterpolationKernelParams* p);

// The 8-bit luma interpolation kernels, at ownLumaKernelIndex(width, dx, dy)
// for widths 4, 8 and 16 and quarter-sample fractions dx, dy: 4 * (width + dy)
// + dx, so groups 16, 32 and 64, whose dy and dx are the index bits 2..3 and
// 0..1 (the other entries are null). Entry 0 of a group is its block copy;
// every entry writes its width x height samples, for a height that is a
// positive multiple of 4, and reads the reference columns -2..width+2 only when
// dx != 0 and rows -2..height+2 only when dy != 0 (else only the block's own
// columns or rows), relative to pSrc. LumaKernelTable_8u holds them with direct
// arguments (they return QEV_OK), LumaInterpolationTable_8u on a kernel record.
constexpr int32_t ownLumaKernelIndex(int32_t width, int32_t dx, int32_t dy) { return 4 * (width + dy) + dx; }
constexpr size_t kLumaKernelCount = 80;
using LumaKernel_8u = StatusCode (*)(const uint8_t* pSrc, ptrdiff_t srcStep, uint8_t* pDst, ptrdiff_t dstStep,
                                     int32_t height);
extern const std::array<LumaKernel_8u, kLumaKernelCount> LumaKernelTable_8u;
extern const std::array<InterpolationKernel, kLumaKernelCount> LumaInterpolationTable_8u;

// Depths outside 1..16 have no meaning for 16-bit samples: they act as the
// nearest of them.
constexpr int32_t ownClampBitDepth(int32_t bitDepth) { return bitDepth < 1 ? 1 : (bitDepth > 16 ? 16 : bitDepth); }

// The 16-bit luma interpolation kernels, indexed dy * 4 + dx. pSrc and pDst of
// the block point at uint16_t samples, the steps count samples, and bitDepth
// (1..16) sets the clip bound 2^bitDepth - 1. Each serves widths 4, 8, 12 and
// 16 and any height from 1 to 16, and reads as the 8-bit kernels do: columns
// -2..width+2 only when dx != 0, rows -2..height+2 only when dy != 0.
extern const std::array<InterpolationKernel, 16> LumaInterpolationTable_16u;
// The same kernels for widths 4, 8 and 16 with direct arguments, at
// ownLumaKernelIndex(width, dx, dy) (the other entries are null); bitDepth is
// 1..16 and height 1..16. They return QEV_OK.
using LumaKernel_16u = StatusCode (*)(const uint16_t* pSrc, ptrdiff_t srcStep, uint16_t* pDst, ptrdiff_t dstStep,
                                      int32_t height, int32_t bitDepth);
extern const std::array<LumaKernel_16u, kLumaKernelCount> LumaKernelTable_16u;

// Every sample of the width x height block at pSrcDst becomes
// (pSrcDst + pSrc + 1) >> 1; steps count samples. Nothing happens when width
// or height is below 1.
void ownAverage_16u_C1IR(uint16_t* pSrcDst, int64_t srcDstStep, const uint16_t* pSrc, int64_t srcStep, int32_t width,
                         int32_t height);

// The kernel block of a 16-bit plain, Top or Bottom form: the record's
// destination, fractions and size, the reference at pSrc (rows srcStep samples
// apart), and bitDepth taken as 1 below 1 and 16 above 16, so that the luma clip
// bound 2^bitDepth - 1 fits a sample.
inline InterpolationKernelParams ownKernelParams16u(const InterpolateParams16u* p, const uint16_t* pSrc,
                                                    int64_t srcStep) {
    InterpolationKernelParams block = ownEmptyKernelParams();
    block.pSrc = reinterpret_cast<const uint8_t*>(pSrc);
    block.srcStep = srcStep;
    block.pDst = reinterpret_cast<uint8_t*>(p->pDst);
    block.dstStep = p->dstStep;
    block.dx = p->dx;
    block.dy = p->dy;
    block.width = p->roiSize.width;
    block.height = p->roiSize.height;
    block.bitDepth = ownClampBitDepth(p->bitDepth);
    return block;
}

// The out-of-frame path of the luma block forms, for 8-bit (Sample uint8_t,
// steps in bytes) and 16-bit samples: copies the reference area (the block's
// area and frame fields, frame origin in pSrc) with copy, the form's
// ownCopyReplicateEdge_*, into a stack buffer of 21 rows of 32 samples whose
// step is areaWidth rounded up to 16, then runs entry kernelIndex of table on
// it from past the filter margins (two rows down when kernelIndex & 12, the dy
// bits, is not 0, two samples right when kernelIndex & 3 is not 0), into the
// block's pDst and dstStep. Returns 0.
template <typename Sample, typename Table>
inline int32_t ownRunLumaOnReplicatedArea(int32_t mask, InterpolationKernelParams* block,
                                          int32_t (*copy)(int32_t, InterpolationKernelParams*), const Table& table) {
    const int32_t index = block->kernelIndex;
    const int64_t step = (int64_t{block->areaWidth} + 15) & ~int64_t{15};
    alignas(64) Sample edge[21 * 32];
    uint8_t* const dst = block->pDst;
    const int64_t dstStep = block->dstStep;
    block->pDst = reinterpret_cast<uint8_t*>(edge);
    block->dstStep = step;
    copy(mask, block);
    const Sample* area = edge + ((index & 12) != 0 ? 2 * step : 0) + ((index & 3) != 0 ? 2 : 0);
    block->pSrc = reinterpret_cast<const uint8_t*>(area);
    block->srcStep = step;
    block->pDst = dst;
    block->dstStep = dstStep;
    table[index](block);
    return 0;
}

}  // namespace qev
