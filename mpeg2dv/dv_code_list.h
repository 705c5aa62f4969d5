// The DV AC code (IEC 61834-2, the same code as SMPTE 314M): every code as its
// bits, most significant first, with what it stands for. The decoding table
// (dv_tables.h) is generated from here at compile time, and the test models
// read these lists too.
//
// A (run, amplitude) code is followed in the stream by one sign bit (1
// negative), which the list leaves out. The codes without a sign bit are the
// end of block, the zero runs and the escape.
#pragma once

#include <cstdint>

#include "mpeg4/code_lists.h"

namespace qev {

struct DvAcCode {
    CodeWord word;
    uint8_t run;
    uint8_t amplitude;
};

// (run, amplitude) codes, 2 to 12 bits before the sign bit.
inline constexpr DvAcCode kDvAcCodes[82] = {
    {"00", 0, 1},
    {"010", 0, 2},
    {"0111", 1, 1},
    {"1000", 0, 3},
    {"1001", 0, 4},
    {"10100", 2, 1},
    {"10101", 1, 2},
    {"10110", 0, 5},
    {"10111", 0, 6},
    {"110000", 3, 1},
    {"110001", 4, 1},
    {"110010", 0, 7},
    {"110011", 0, 8},
    {"1101000", 5, 1},
    {"1101001", 6, 1},
    {"1101010", 2, 2},
    {"1101011", 1, 3},
    {"1101100", 1, 4},
    {"1101101", 0, 9},
    {"1101110", 0, 10},
    {"1101111", 0, 11},
    {"11100000", 7, 1},
    {"11100001", 8, 1},
    {"11100010", 9, 1},
    {"11100011", 10, 1},
    {"11100100", 3, 2},
    {"11100101", 4, 2},
    {"11100110", 2, 3},
    {"11100111", 1, 5},
    {"11101000", 1, 6},
    {"11101001", 1, 7},
    {"11101010", 0, 12},
    {"11101011", 0, 13},
    {"11101100", 0, 14},
    {"11101101", 0, 15},
    {"11101110", 0, 16},
    {"11101111", 0, 17},
    {"111100000", 11, 1},
    {"111100001", 12, 1},
    {"111100010", 13, 1},
    {"111100011", 14, 1},
    {"111100100", 5, 2},
    {"111100101", 6, 2},
    {"111100110", 3, 3},
    {"111100111", 4, 3},
    {"111101000", 2, 4},
    {"111101001", 2, 5},
    {"111101010", 1, 8},
    {"111101011", 0, 18},
    {"111101100", 0, 19},
    {"111101101", 0, 20},
    {"111101110", 0, 21},
    {"111101111", 0, 22},
    {"1111100000", 5, 3},
    {"1111100001", 3, 4},
    {"1111100010", 3, 5},
    {"1111100011", 2, 6},
    {"1111100100", 1, 9},
    {"1111100101", 1, 10},
    {"1111100110", 1, 11},
    {"11111010000", 6, 3},
    {"11111010001", 4, 4},
    {"11111010010", 3, 6},
    {"11111010011", 1, 12},
    {"11111010100", 1, 13},
    {"11111010101", 1, 14},
    {"111110110000", 7, 2},
    {"111110110001", 8, 2},
    {"111110110010", 9, 2},
    {"111110110011", 10, 2},
    {"111110110100", 7, 3},
    {"111110110101", 8, 3},
    {"111110110110", 4, 5},
    {"111110110111", 3, 7},
    {"111110111000", 2, 7},
    {"111110111001", 2, 8},
    {"111110111010", 2, 9},
    {"111110111011", 2, 10},
    {"111110111100", 2, 11},
    {"111110111101", 1, 15},
    {"111110111110", 1, 16},
    {"111110111111", 1, 17},
};

// A code without a sign bit and the scan positions it advances.
struct DvZeroRunCode {
    CodeWord word;
    uint8_t advance;
};

// End of block: its advance passes every bound.
inline constexpr DvZeroRunCode kDvEndOfBlock{"0110", 64};
// Short zero runs: a 0 written at the position where the advance ends.
inline constexpr DvZeroRunCode kDvZeroRunCodes[6] = {
    {"11111001110", 1},  {"11111001111", 2},  {"111110101100", 3},
    {"111110101101", 4}, {"111110101110", 5}, {"111110101111", 6},
};
// Long zero run: the prefix, then 6 bits n; advance n + 1, a 0 written there.
inline constexpr CodeWord kDvZeroRunPrefix{"1111110"};
inline constexpr int kDvZeroRunBits = 6;
// Escape: the prefix, 8 amplitude bits a, the sign bit; advance 1, value +-a.
inline constexpr CodeWord kDvEscapePrefix{"1111111"};
inline constexpr int kDvEscapeAmplitudeBits = 8;

}  // namespace qev
