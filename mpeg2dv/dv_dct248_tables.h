// The constants of the DV 2-4-8 DCTs, as the fixed-point arithmetic uses
// them (shared by the kernels and the benchmark's scalar loops).
#pragma once

#include <cstdint>

namespace qev::dct248 {

// Horizontal coefficients of the even rows (0, 2, 4, 6) and of the odd rows,
// each rounded: 2^16 lambda(h) cos((2k+1) h pi/16) / (4 sqrt 2), and the odd
// rows' carry the cos(pi/8) that the vertical step left out.
inline constexpr int16_t kFrwEven[8][4] = {
    {8192, 8192, 8192, 8192},
    {11363, 9633, 6436, 2260},
    {10703, 4433, -4433, -10703},
    {9633, -2260, -11363, -6436},
    {8192, -8192, -8192, 8192},
    {6436, -11363, 2260, 9633},
    {4433, -10703, 10703, -4433},
    {2260, -6436, 9633, -11363},
};
inline constexpr int16_t kFrwOdd[8][4] = {
    {10703, 10703, 10703, 10703},
    {14846, 12586, 8410, 2953},
    {13985, 5793, -5793, -13985},
    {12586, -2953, -14846, -8410},
    {10703, -10703, -10703, 10703},
    {8410, -14846, 2953, 12586},
    {5793, -13985, 13985, -5793},
    {2953, -8410, 12586, -14846},
};
// tan(pi/8) 2^16, rounded.
inline constexpr int32_t kTanPi8 = 27146;

// floor(2^15 cos(k pi/16) / sqrt 2) for k = 1..7, and floor(2^15 / (2 sqrt 2)).
inline constexpr int16_t kC1 = 22725, kC2 = 21406, kC3 = 19265, kC4 = 16384, kC5 = 12872, kC6 = 8866, kC7 = 4520;
inline constexpr int16_t kHalfSqrt2 = 11585;

// trunc(32767 lambda(h) cos((2n+1) h pi/16)), row h, position n.
alignas(16) inline constexpr int16_t kRedM[8][8] = {
    {23169, 23169, 23169, 23169, 23169, 23169, 23169, 23169},
    {32137, 27244, 18204, 6392, -6392, -18204, -27244, -32137},
    {30272, 12539, -12539, -30272, -30272, -12539, 12539, 30272},
    {27244, -6392, -32137, -18204, 18204, 32137, 6392, -27244},
    {23169, -23169, -23169, 23169, 23169, -23169, -23169, 23169},
    {18204, -32137, 6392, 27244, -27244, -6392, 32137, -18204},
    {12539, -30272, 30272, -12539, -12539, 30272, -30272, 12539},
    {6392, -18204, 27244, -32137, 32137, -27244, 18204, -6392},
};
// trunc(32767 lambda(k) cos((2i+1) k pi/8)), output row i, input row k.
inline constexpr int16_t kRedV[4][4] = {
    {23169, 30272, 23169, 12539},
    {23169, 12539, -23169, -30272},
    {23169, -12539, -23169, 30272},
    {23169, -30272, 23169, -12539},
};

}  // namespace qev::dct248
