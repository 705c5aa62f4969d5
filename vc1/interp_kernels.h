// What the VC-1 intensity-compensated block interpolation uses of the
// bilinear and bicubic interpolators: the block sizes each serves, the
// two-channel bilinear dispatch, and the one-channel implementations.
#pragma once

#include <cstdint>

#include "frame/common.h"

namespace qev {
namespace vc1 {

// One channel: 16x16, 8x8, 8x4 and 4x4 (width x height).
constexpr bool servesBilinearC1(int32_t width, int32_t height) {
    return (width == 16 && height == 16) || (width == 8 && (height == 8 || height == 4)) ||
           (width == 4 && height == 4);
}
// Interleaved U/V: 8x8, 8x4 and 4x4 sample pairs.
constexpr bool servesBilinearC2(int32_t width, int32_t height) {
    return (width == 8 && (height == 8 || height == 4)) || (width == 4 && height == 4);
}
// Bicubic: 8x8, 16x8 and 16x16.
constexpr bool servesBicubic(int32_t width, int32_t height) {
    return (width == 8 && height == 8) || (width == 16 && (height == 8 || height == 16));
}

// Runs the two-channel bilinear kernel of the record's size, position and
// rounding (dx & 3, dy & 3, roundingControl & 1) and returns QEV_OK. The size
// must be served and the pointers set; nothing is checked.
StatusCode ownInterpolateBilinear_VC1_8u_C2R(const Vc1InterpolationParams& params);

}  // namespace vc1

namespace impl {
decltype(::qeviInterpolateQPBilinear_VC1_8u_C1R) qeviInterpolateQPBilinear_VC1_8u_C1R;
decltype(::qeviInterpolateQPBicubic_VC1_8u_C1R) qeviInterpolateQPBicubic_VC1_8u_C1R;
}  // namespace impl

}  // namespace qev
