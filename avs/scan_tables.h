// The two coefficient scans of AVS 8x8 blocks, scan position to raster index
// (8 x row + column): scan 0 the zigzag order shared with the MPEG families,
// scan 1 the field scan. The zigzag order also ranks coefficients for the
// count the reconstruction takes (1 plus the last nonzero zigzag position).
#pragma once

#include <cstdint>

#include "mpeg4/scan_tables.h"

namespace qev {

inline constexpr uint8_t AvsFieldScan8x8[64] = {
    0,  8,  16, 1,  24, 32, 9,  17, 40, 48, 25, 2,  10, 56, 33, 18, 3,  41, 49, 26, 11, 19,
    4,  57, 34, 12, 42, 27, 20, 50, 35, 28, 5,  13, 58, 43, 36, 21, 6,  29, 51, 44, 14, 22,
    37, 59, 52, 30, 45, 60, 38, 53, 46, 61, 54, 7,  62, 15, 23, 31, 39, 47, 55, 63};

// Indexed by scanType & 1.
inline constexpr const uint8_t* AvsScanTable[2] = {ZigzagScan8x8, AvsFieldScan8x8};

}  // namespace qev
