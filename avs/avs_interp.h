// The kernels of the AVS luma interpolation (internal to avs/).
#pragma once

#include <array>

#include "h264/inter/interp_kernels.h"

namespace qev {

// 32 kernels indexed (width & 16) | (dy << 2) | dx for block widths 8 and 16
// and quarter-sample fractions dx, dy. Entries 0 and 16 are the full-sample
// copies ownCopyBlockW8_8u and ownCopyBlockW16_8u; the others interpolate.
// Each kernel reads its block's pSrc, srcStep, pDst, dstStep and height
// (a positive multiple of 4, at most 16), and writes exactly 8 or 16 columns
// of height rows at pDst. Relative to pSrc it reads columns -2..width+2 only
// when dx != 0 (else 0..width-1) and rows -2..height+2 only when dy != 0 (else
// 0..height-1): nothing outside the reference area.
extern const std::array<InterpolationKernel, 32> AvsLumaInterpolationTable;

}  // namespace qev
