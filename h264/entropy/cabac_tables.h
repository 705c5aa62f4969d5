// Constant tables of the H.264 CABAC encoder. A context byte holds pStateIdx in
// bits 0-5 and valMPS in bit 6; bit 7 is zero.
#pragma once

#include <cstdint>

namespace qev {

// rangeTabLPS[pStateIdx][qCodIRangeIdx].
inline constexpr uint8_t kCabacRangeTabLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    { 95, 116, 137, 158}, { 90, 110, 130, 150}, { 85, 104, 123, 142}, { 81,  99, 117, 135},
    { 77,  94, 111, 128}, { 73,  89, 105, 122}, { 69,  85, 100, 116}, { 66,  80,  95, 110},
    { 62,  76,  90, 104}, { 59,  72,  86,  99}, { 56,  69,  81,  94}, { 53,  65,  77,  89},
    { 51,  62,  73,  85}, { 48,  59,  69,  80}, { 46,  56,  66,  76}, { 43,  53,  63,  72},
    { 41,  50,  59,  69}, { 39,  48,  56,  65}, { 37,  45,  54,  62}, { 35,  43,  51,  59},
    { 33,  41,  48,  56}, { 32,  39,  46,  53}, { 30,  37,  43,  50}, { 29,  35,  41,  48},
    { 27,  33,  39,  45}, { 26,  31,  37,  43}, { 24,  30,  35,  41}, { 23,  28,  33,  39},
    { 22,  27,  32,  37}, { 21,  26,  30,  35}, { 20,  24,  29,  33}, { 19,  23,  27,  31},
    { 18,  22,  26,  30}, { 17,  21,  25,  28}, { 16,  20,  23,  27}, { 15,  19,  22,  25},
    { 14,  18,  21,  24}, { 14,  17,  20,  23}, { 13,  16,  19,  22}, { 12,  15,  18,  21},
    { 12,  14,  17,  20}, { 11,  14,  16,  19}, { 11,  13,  15,  18}, { 10,  12,  15,  17},
    { 10,  12,  14,  16}, {  9,  11,  13,  15}, {  9,  11,  12,  14}, {  8,  10,  12,  14},
    {  8,   9,  11,  13}, {  7,   9,  11,  12}, {  7,   9,  10,  12}, {  7,   8,  10,  11},
    {  6,   8,   9,  11}, {  6,   7,   9,  10}, {  6,   7,   8,   9}, {  2,   2,   2,   2},
};

// transIdxLPS[pStateIdx]; transIdxMPS is pStateIdx + 1 up to 62, and state 63 is kept.
inline constexpr uint8_t kCabacTransIdxLps[64] = {
    0, 0, 1, 2, 2, 4, 4, 5, 6, 7, 8, 9, 9, 11, 11, 12, 13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};

// The coder's tables in one block, so that one base address serves every lookup.
struct CabacCoderTables {
    uint8_t rangeLps[128][4];  // by context byte (rows 64-127 repeat 0-63), column (range >> 6) & 3
    uint8_t lpsShift[128][4];  // the renormalization shift after an LPS: rLPS << shift is 256..510
    uint8_t transition[256];   // the context byte after coding a bin: [bin * 128 + byte]
};

constexpr CabacCoderTables makeCabacCoderTables() {
    CabacCoderTables t{};
    for (int s = 0; s < 128; ++s) {
        const int p = s & 63, mps = s >> 6;
        for (int q = 0; q < 4; ++q) {
            const int r = kCabacRangeTabLps[p][q];
            int k = 0;
            while ((r << k) < 256) ++k;
            t.rangeLps[s][q] = static_cast<uint8_t>(r);
            t.lpsShift[s][q] = static_cast<uint8_t>(k);
        }
        // valMPS flips on an LPS in state 0; state 63 (end_of_slice_flag) is kept.
        for (int bin = 0; bin < 2; ++bin) {
            int next = s;
            if (p != 63) {
                if (bin == mps)
                    next = (p < 62 ? p + 1 : 62) | (mps << 6);
                else
                    next = kCabacTransIdxLps[p] | ((p == 0 ? 1 - mps : mps) << 6);
            }
            t.transition[bin * 128 + s] = static_cast<uint8_t>(next);
        }
    }
    return t;
}

inline constexpr CabacCoderTables kCabacTables = makeCabacCoderTables();

// A run of consecutive contexts with their (m, n) initialization values. stride 2:
// one pair per context; stride 6: the pairs of cabac_init_idc 0, 1 and 2.
struct CabacInitBlock {
    uint16_t firstCtx;
    uint16_t count;
    uint8_t stride;
    const int8_t* values;
};
// I slices: contexts 0-10 and 60-459 (276 excluded); P and B slices: 11-459.
constexpr int kCabacInitBlockCountI = 10;
constexpr int kCabacInitBlockCountPB = 12;
extern const CabacInitBlock kCabacInitBlocksI[kCabacInitBlockCountI];
extern const CabacInitBlock kCabacInitBlocksPB[kCabacInitBlockCountPB];

// ctxIdxInc of the 8x8 significance map by scanning position (63 is never coded).
// significant_coeff_flag of frame-coded 8x8 blocks.
inline constexpr uint8_t kCabacSigInc8x8Frame[64] = {
     0,  1,  2,  3,  4,  5,  5,  4,  4,  3,  3,  4,  4,  4,  5,  5,
     4,  4,  4,  4,  3,  3,  6,  7,  7,  7,  8,  9, 10,  9,  8,  7,
     7,  6, 11, 12, 13, 11,  6,  7,  8,  9, 14, 10,  9,  8,  6, 11,
    12, 13, 11,  6,  9, 14, 10,  9, 11, 12, 13, 11, 14, 10, 12,  0,
};

// significant_coeff_flag of field-coded 8x8 blocks.
inline constexpr uint8_t kCabacSigInc8x8Field[64] = {
     0,  1,  1,  2,  2,  3,  3,  4,  5,  6,  7,  7,  7,  8,  4,  5,
     6,  9, 10, 10,  8, 11, 12, 11,  9,  9, 10, 10,  8, 11, 12, 11,
     9,  9, 10, 10,  8, 11, 12, 11,  9,  9, 10, 10,  8, 13, 13,  9,
     9, 10, 10,  8, 13, 13,  9,  9, 10, 10, 14, 14, 14, 14, 14,  0,
};

// last_significant_coeff_flag of 8x8 blocks, frame and field.
inline constexpr uint8_t kCabacLastInc8x8[64] = {
     0,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,
     2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,
     3,  3,  3,  3,  3,  3,  3,  3,  4,  4,  4,  4,  4,  4,  4,  4,
     5,  5,  5,  5,  6,  6,  6,  6,  7,  7,  7,  7,  8,  8,  8,  8,
};

}  // namespace qev
