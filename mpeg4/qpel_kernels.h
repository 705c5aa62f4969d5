// MPEG-4 quarter-sample prediction kernels and the 8x8 copy that the
// overlapped motion compensation builds on.
#pragma once

#include <cstdint>

#include "qevvc/mpeg4_mc.h"

namespace qev {

// The prediction of a 16 x height block (height 8 or 16) or an 8x8 block at
// position pos (1..15: dx = pos & 3, dy = pos >> 2) with rounding bit
// rounding (0 or 1). They read the source area the export documents (W x H,
// one column more when dx is not 0, one row more when dy is not 0) and write
// exactly the destination block; steps are signed. They test nothing.
void ownCopyQP_MPEG4_16xH(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t pos,
                          int32_t rounding, int32_t height);
void ownCopyQP_MPEG4_8x8(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t pos,
                         int32_t rounding);

namespace impl {
decltype(::qeviCopy8x8QP_MPEG4_8u_C1R) qeviCopy8x8QP_MPEG4_8u_C1R;
}  // namespace impl

}  // namespace qev
