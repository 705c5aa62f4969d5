// Flat H.264 4x4 dequantization factors, shared by the transform and the
// macroblock reconstruction families. The quantizer-dependent shift is folded
// into the entries, so consumers dequantize with one multiplication.
#pragma once

#include <array>
#include <cstdint>

namespace qev {

// Class of each 4x4 position in raster order: 0 row and column even, 1 both odd, 2 otherwise.
inline constexpr int32_t DequantPositionClass4x4[16] = {0, 2, 0, 2, 2, 1, 2, 1, 0, 2, 0, 2, 2, 1, 2, 1};

namespace detail {
inline constexpr int32_t kNormAdjust4x4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                                  {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};

constexpr std::array<int32_t, 52 * 3> makeDequantScale4x4() {
    std::array<int32_t, 52 * 3> t{};
    for (int qp = 0; qp < 52; ++qp)
        for (int k = 0; k < 3; ++k) t[3 * qp + k] = kNormAdjust4x4[qp % 6][k] << (qp / 6);
    return t;
}

constexpr std::array<int32_t, 52> makeLumaDcDequantScale() {
    std::array<int32_t, 52> t{};
    for (int qp = 0; qp < 52; ++qp) {
        int shift = qp / 6 - 2;
        t[qp] = kNormAdjust4x4[qp % 6][0] << (shift > 0 ? shift : 0);
    }
    return t;
}
}  // namespace detail

// Entry (QP, class) at 3 * QP + class: normAdjust(QP mod 6, class) << (QP / 6).
inline constexpr std::array<int32_t, 52 * 3> DequantScale4x4Table = detail::makeDequantScale4x4();

// Intra16x16 luma DC factor by QP: normAdjust(QP mod 6, 0) << max(0, QP / 6 - 2).
inline constexpr std::array<int32_t, 52> LumaDcDequantScaleTable = detail::makeLumaDcDequantScale();

static_assert(DequantScale4x4Table[0] == 10 && DequantScale4x4Table[1] == 16 && DequantScale4x4Table[2] == 13);
static_assert(DequantScale4x4Table[153] == 3584 && DequantScale4x4Table[154] == 5888 &&
              DequantScale4x4Table[155] == 4608);
static_assert(LumaDcDequantScaleTable[17] == 18 && LumaDcDequantScaleTable[18] == 20 &&
              LumaDcDequantScaleTable[51] == 896);

}  // namespace qev
