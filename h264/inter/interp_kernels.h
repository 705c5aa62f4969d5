// Kernels shared by the interpolation families: the kernel signatures, the empty
// kernel and the full-sample block copies. The H.264 chroma, AVS and VC-1
// families reach these; each is defined once, in the luma interpolation.
#pragma once

#include <array>
#include <cstdint>

#include "h264/inter/interp_records.h"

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

// The 8-bit luma interpolation kernels, indexed ((2 * width) & 48) | (dy << 2) | dx
// for widths 4, 8 and 16 (groups 0, 16, 32; group 48 repeats group 32) and
// quarter-sample fractions dx, dy. Entry 0 of a group is its block copy; every
// entry writes its width x height samples, for any height >= 1, and reads the
// reference columns -2..width+2 only when dx != 0 and rows -2..height+2 only when
// dy != 0 (else only the block's own columns or rows), relative to pSrc.
extern const std::array<InterpolationKernel, 64> LumaInterpolationTable_8u;

}  // namespace qev
