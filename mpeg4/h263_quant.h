// What the H.263 quantizers, inverse quantizers and fused reconstruction
// share: the QP range, the rounding term and the reconstruction of one level.
#pragma once

#include <cstdint>

namespace qev {

inline bool ownIsValidQpH263(int32_t qp) { return qp >= 1 && qp <= 31; }

// The reconstruction of a level, formed in 32 bits (|L| <= 1024, 2 QP <= 62). Rule 1 (inter and normal
// intra): 0 stays 0, else L 2QP + q with the sign of L, clamped to
// -2048..2047 without modified quantization and saturated to 16 bits with it.
// Rule 2 (advanced intra): L 2QP, saturated to 16 bits.

enum class H263Dequant : uint8_t { Clamped, Saturated, AdvIntra };

// The rounding term q: QP when odd, QP - 1 when even.
constexpr int32_t ownH263Rounding(int32_t qp) { return (qp - 1) | 1; }

template <H263Dequant Rule>
inline __attribute__((always_inline)) int16_t ownDequantLevelH263(int32_t level, int32_t twoQp, int32_t q) {
    int32_t v = level * twoQp;
    if constexpr (Rule != H263Dequant::AdvIntra) v += level > 0 ? q : level < 0 ? -q : 0;
    constexpr int32_t kLow = Rule == H263Dequant::Clamped ? -2048 : -32768;
    constexpr int32_t kHigh = Rule == H263Dequant::Clamped ? 2047 : 32767;
    return static_cast<int16_t>(v < kLow ? kLow : v > kHigh ? kHigh : v);
}

}  // namespace qev
