// Constant tables of the H.263 picture tools.
#pragma once

#include <cstdint>

namespace qev {

// The deblocking filter strength by QP (1 to 31); entry 0 is never used.
inline constexpr uint32_t H263DeblockingStrengthTable[32] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 7,
                                                             7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12};

}  // namespace qev
