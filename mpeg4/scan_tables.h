// The 8x8 coefficient scans: entry p is the raster index (8 x row + column) of
// scan position p. Shared by the MPEG-4, H.263 and H.261 coefficient functions
// and the MPEG-1/2 scans.
//
// Each function family reads its scan selector argument through its own row
// of codes (scan_codes::...): the selector values -1, 0, 1 and 2 each name an
// order, and one more order stands for every other value. No scan means that
// the block is in scan order already (position p is index p).
#pragma once

#include <cstdint>

namespace qev {

inline constexpr uint8_t ZigzagScan8x8[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

inline constexpr uint8_t AlternateHorizontalScan8x8[64] = {
    0,  1,  2,  3,  8,  9,  16, 17, 10, 11, 4,  5,  6,  7,  15, 14, 13, 12, 19, 18, 24, 25,
    32, 33, 26, 27, 20, 21, 22, 23, 28, 29, 30, 31, 34, 35, 40, 41, 48, 49, 42, 43, 36, 37,
    38, 39, 44, 45, 46, 47, 50, 51, 56, 57, 58, 59, 52, 53, 54, 55, 60, 61, 62, 63};

// Also the alternate scan of MPEG-2.
inline constexpr uint8_t AlternateVerticalScan8x8[64] = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
    4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
    52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

// Scan position p is index p: what kernels that take a table read for no scan.
inline constexpr uint8_t kRasterOrder8x8[64] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
    44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

enum class ScanKind : uint8_t { None, Zigzag, Vertical, Horizontal };

// The table of each kind; null for no scan.
inline constexpr const uint8_t* kScanTableOfKind[4] = {nullptr, ZigzagScan8x8, AlternateVerticalScan8x8,
                                                       AlternateHorizontalScan8x8};

// The order each selector value names, for one family of functions.
struct ScanSelectorCodes {
    ScanKind kind[5];  // selector -1, 0, 1, 2, any other value
};

// The scan table of `selector` (null: no scan).
inline const uint8_t* ownScanOrder(const ScanSelectorCodes& codes, int32_t selector) {
    const uint32_t slot = static_cast<uint32_t>(selector) + 1u;  // -1..2 -> 0..3
    return kScanTableOfKind[static_cast<uint8_t>(codes.kind[slot < 4u ? slot : 4u])];
}

// The selector codes of each family.
namespace scan_codes {
using enum ScanKind;
// Each row: the order of selector -1, 0, 1, 2, and of any other value.
inline constexpr ScanSelectorCodes kMpeg4InterDecode{{None, Zigzag, Vertical, None, None}};
inline constexpr ScanSelectorCodes kMpeg4IntraDecode{{None, Zigzag, Vertical, Horizontal, None}};
inline constexpr ScanSelectorCodes kMpeg4RvlcBack{{None, None, None, None, None}};
inline constexpr ScanSelectorCodes kMpeg4InterRecon{{Zigzag, Zigzag, Vertical, Zigzag, Zigzag}};
inline constexpr ScanSelectorCodes kMpeg4InterEncode{{None, Zigzag, Vertical, Zigzag, Zigzag}};
inline constexpr ScanSelectorCodes kMpeg4IntraEncode{{None, Zigzag, Vertical, Horizontal, Zigzag}};
inline constexpr ScanSelectorCodes kH261Coding{{None, Zigzag, Zigzag, Zigzag, Zigzag}};
inline constexpr ScanSelectorCodes kH261Recon{{Zigzag, Zigzag, Zigzag, Zigzag, Zigzag}};
}  // namespace scan_codes

}  // namespace qev
