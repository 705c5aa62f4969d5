// Constant tables of the 8-bit reconstruction kernels, also read by the 8-bit
// deblocking filters.
#pragma once

#include <array>
#include <cstdint>

#include "h264/entropy/dequant_tables.h"

namespace qev {

namespace detail {
constexpr std::array<uint8_t, 768> makeClip8u() {
    std::array<uint8_t, 768> t{};
    for (int i = 0; i < 768; ++i) {
        int v = i - 256;
        t[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    return t;
}
}  // namespace detail

// 768 bytes clamping an index from -256 to 511 into 0..255; Clip8uTable points
// at the entry for index 0, so Clip8uTable[i] is valid for -256 <= i <= 511.
alignas(16) inline constexpr std::array<uint8_t, 768> kClip8uTableStorage = detail::makeClip8u();
inline constexpr const uint8_t* Clip8uTable = kClip8uTableStorage.data() + 256;

namespace detail {
constexpr std::array<int16_t, 52 * 16> makeDequantScale4x4_16s() {
    std::array<int16_t, 52 * 16> t{};
    for (int qp = 0; qp < 52; ++qp)
        for (int p = 0; p < 16; ++p)
            t[16 * qp + p] = static_cast<int16_t>(DequantScale4x4Table[3 * qp + DequantPositionClass4x4[p]]);
    return t;
}
}  // namespace detail

// Flat 4x4 dequantization factor of (QP, raster position p) at 16 * QP + p:
// DequantScale4x4Table at the class of p. Rows are 32 bytes, 16-byte aligned,
// so a kernel loads a row with two aligned loads. Largest entry 5888.
alignas(16) inline constexpr std::array<int16_t, 52 * 16> DequantScale4x4Table16s = detail::makeDequantScale4x4_16s();

// Chroma quantizer 0..39 to the rounding term and shifts of the 4x4 rule of
// DequantShiftRule (read by the interleaved level-scaled chroma kernels).
inline constexpr uint8_t ChromaDequantRoundTable[40] = {
    8, 8, 8, 8, 8, 8, 4, 4, 4, 4, 4, 4, 2, 2, 2, 2, 2, 2, 1, 1,
    1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr uint8_t ChromaDequantRightShiftTable[40] = {
    4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 1, 1,
    1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr uint8_t ChromaDequantLeftShiftTable[40] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2};

// The rounding term and the two shifts with which a level-scaled kernel forms
// ((c * levelScale + rounding) >> rightShift) << leftShift from a caller's
// LevelScale table (weight times normAdjust for QP mod 6). QP / 6 is integer
// division; every rule expects a QP the caller has already validated (luma
// 0..51, chroma 0..39). The chroma DC rule has no rounding term.
struct DequantShiftRule {
    int32_t rounding;
    int32_t rightShift;
    int32_t leftShift;

    // 4x4 coefficients (clause 8.5.12.1).
    static constexpr DequantShiftRule coeff4x4(int32_t qp) {
        const int32_t q = qp / 6;
        return q < 4 ? DequantShiftRule{1 << (3 - q), 4 - q, 0} : DequantShiftRule{0, 0, q - 4};
    }
    // 8x8 coefficients (clause 8.5.13.1).
    static constexpr DequantShiftRule coeff8x8(int32_t qp) {
        const int32_t q = qp / 6;
        return q < 6 ? DequantShiftRule{1 << (5 - q), 6 - q, 0} : DequantShiftRule{0, 0, q - 6};
    }
    // Intra16x16 luma DC after the 4x4 Hadamard (clause 8.5.10).
    static constexpr DequantShiftRule lumaDc(int32_t qp) { return coeff8x8(qp); }
    // 4:2:0 chroma DC after the 2x2 Hadamard (clause 8.5.11.2).
    static constexpr DequantShiftRule chromaDc(int32_t qp) {
        const int32_t q = qp / 6;
        return q <= 5 ? DequantShiftRule{0, 5 - q, 0} : DequantShiftRule{0, 0, q - 5};
    }
};

// All-zero DC arrays that stand in for an uncoded DC block (16 elements serve
// the Intra16x16 luma DC, a 4:2:0 plane's 4 and a 4:2:2 plane's 8). Kernels
// never write a DC array they are given, so these stay zero.
alignas(16) inline constexpr int16_t ZeroDcBlock16s[16] = {};
alignas(16) inline constexpr int32_t ZeroDcBlock32s[16] = {};

static_assert(DequantScale4x4Table16s[0] == 10 && DequantScale4x4Table16s[1] == 13 &&
              DequantScale4x4Table16s[16 * 6 + 5] == 32 && DequantScale4x4Table16s[16 * 51 + 15] == 5888 &&
              DequantScale4x4Table16s[16 * 51 + 14] == 4608);
static_assert(DequantShiftRule::coeff4x4(23).rounding == 1 && DequantShiftRule::coeff4x4(23).rightShift == 1 &&
              DequantShiftRule::coeff4x4(24).rounding == 0 && DequantShiftRule::coeff4x4(51).leftShift == 4);
static_assert(DequantShiftRule::coeff8x8(35).rounding == 1 && DequantShiftRule::coeff8x8(51).leftShift == 2);
static_assert(DequantShiftRule::chromaDc(35).rightShift == 0 && DequantShiftRule::chromaDc(36).leftShift == 1);

namespace detail {
constexpr bool chromaTablesMatchRule() {
    for (int qp = 0; qp < 40; ++qp) {
        DequantShiftRule r = DequantShiftRule::coeff4x4(qp);
        if (ChromaDequantRoundTable[qp] != r.rounding || ChromaDequantRightShiftTable[qp] != r.rightShift ||
            ChromaDequantLeftShiftTable[qp] != r.leftShift)
            return false;
    }
    return true;
}
}  // namespace detail
static_assert(detail::chromaTablesMatchRule());

}  // namespace qev
