// Where the 8x8 blocks of an AVS macroblock lie and which of their neighbours
// exist, shared by the decoder's reconstruction and the intra encoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "avs/intra_pred.h"

namespace qev {

// Offset of luma quarter q (0 to 3: rows 0-7 then 8-15, columns 0-7 then 8-15)
// from the macroblock's first sample; pointer-width, whatever the step.
constexpr ptrdiff_t ownAvsQuarterOffset(int32_t q, int32_t step) {
    return static_cast<ptrdiff_t>(q >> 1) * 8 * step + (q & 1) * 8;
}

// Offset of the lower 8x8 block of a chroma plane (rows 8 to 15).
constexpr ptrdiff_t ownAvsLowerBlockOffset(int32_t step) { return 8 * static_cast<ptrdiff_t>(step); }

// The neighbour flags of luma quarter q from the macroblock's flags F.
// Quarter 0 keeps F but for its above-right samples, which lie above quarter 1;
// its below-left samples are the left macroblock's rows 8 to 15 (F bit 6).
// Quarter 1 has quarter 0 on its left and nothing finished below-left;
// quarter 2 has quarters 0 and 1 above and above-right; quarter 3 has
// everything but the above-right and below-left samples.
constexpr int32_t ownAvsLumaQuarterFlags(int32_t flags, int32_t q) {
    switch (q) {
        case 0: return flags & ~kAvsNoAboveRight;
        case 1: return (flags & ~kAvsNoLeft) | kAvsNoBelowLeft;
        case 2: return (flags & kAvsNoLeft) | kAvsNoBelowLeft;
        default: return kAvsNoAboveRight | kAvsNoBelowLeft;
    }
}

// The flags of both chroma blocks: nothing below-left is ever finished.
constexpr int32_t ownAvsChromaFlags(int32_t flags) { return flags | kAvsNoBelowLeft; }

}  // namespace qev
