// MPEG-4 inverse quantization of single levels, exact for every QP: the
// scalar route of the inverse quantizers and the fused inter reconstruction.
//
// Products are formed in 64 bits: |2c + sign(c)| <= 65537 and a weight of at
// most 65535 give at most 2^32 - 1, times |QP| <= 2^31 stays below 2^63.
#pragma once

#include <algorithm>
#include <cstdint>

#include "mpeg4/quant_records.h"
#include "qevvc.h"

namespace qev {

// The bounds of bit depth N (4 to 12).
struct QuantInvBounds {
    int32_t lower, upper;
    explicit constexpr QuantInvBounds(int32_t bitDepth)
        : lower(-(1 << (bitDepth + 3))), upper((1 << (bitDepth + 3)) - 1) {}
    // Written as a max and a min, which compile to conditional moves.
    constexpr int16_t clip(int64_t v) const {
        return static_cast<int16_t>(std::min<int64_t>(std::max<int64_t>(v, lower), upper));
    }
};

// Without a matrix: sign(c) (2 QP |c| + QP) for odd QP, sign(c) (2 QP |c| + QP - 1) for even QP.
struct QuantInvPlainRule {
    int64_t twoQp, addend;
    explicit constexpr QuantInvPlainRule(int32_t QP)
        : twoQp(2 * int64_t{QP}), addend(int64_t{QP} - ((QP & 1) ^ 1)) {}
    // Masks instead of conditions, so that no branch depends on the sign of
    // a decoded level: negative and nonzero are 0 or -1.
    constexpr int64_t operator()(int32_t c) const {
        const int64_t negative = int64_t{c} >> 63;
        const int64_t magnitude = (int64_t{c} ^ negative) - negative;
        const int64_t nonzero = -magnitude >> 63;
        const int64_t m = twoQp * magnitude + (addend & nonzero);
        return (m ^ negative) - negative;
    }
};

// Inter with a matrix: trunc((2c + sign(c)) W QP / 16).
constexpr int64_t ownQuantInvInterWeighted(int32_t c, uint32_t weight, int32_t QP) {
    const int64_t twice = 2 * int64_t{c} + (c > 0 ? 1 : 0) - (c < 0 ? 1 : 0);
    return twice * weight * QP / 16;
}

// Intra AC with a matrix: trunc(c W QP / 8).
constexpr int64_t ownQuantInvIntraWeighted(int32_t c, uint32_t weight, int32_t QP) {
    return int64_t{c} * weight * QP / 8;
}

// Flips the lowest bit of coefficient 63 (+1 when even, -1 when odd), the
// mismatch control's change when the sum of the block is even.
inline void ownMismatchFlip(int16_t* block) { block[63] = static_cast<int16_t>(block[63] ^ 1); }

// The inter inverse quantization export (mpeg4/quant_inv.cpp), which the
// reversible path of the inter reconstruction calls directly.
namespace impl {
decltype(::qeviQuantInvInter_MPEG4_16s_C1I) qeviQuantInvInter_MPEG4_16s_C1I;
}  // namespace impl

}  // namespace qev
