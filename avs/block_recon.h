// AVS 8x8 block reconstruction: dequantization by QP, the 8x8 integer inverse
// transform and the addition to an 8-bit prediction in place, clamped to
// 0..255. Shared by the macroblock reconstruction and the intra encoder, so
// that an encoder reconstructs exactly what a decoder sees.
//
// Arithmetic (every kernel): w = (c x scale + 2^(shift-1)) >> shift in 32 bits,
// held in 16 bits; rows first, H = (sum over u of w[v][u] T[u][x] + 4) >> 3;
// then columns, R = (sum over v of H[v][x] T[v][y] + 64) >> 7; the sample
// becomes clamp(prediction + R). The kernels hold w and the partial sums in
// 16-bit lanes (saturating additions), except the full kernel's column sums,
// which are exact in 32 bits. Wherever those values fit in 16 bits the three
// kernels give the same samples, equal to the formulas; beyond that the
// samples are unspecified, but a kernel still reads only its coefficients and
// writes only its 8x8 block.
#pragma once

#include <cstdint>

#include "qevvc.h"

namespace qev {

struct AvsDequantEntry {
    uint32_t scale;  // 32768 to 65535
    uint32_t shift;  // 7 to 14
};

// By QP, 0 to 63.
inline constexpr AvsDequantEntry AvsDequantTable[64] = {
    {32768, 14}, {36061, 14}, {38968, 14}, {42495, 14}, {46341, 14}, {50535, 14}, {55437, 14}, {60424, 14},
    {32932, 13}, {35734, 13}, {38968, 13}, {42495, 13}, {46177, 13}, {50535, 13}, {55109, 13}, {59933, 13},
    {65535, 13}, {35734, 12}, {38968, 12}, {42577, 12}, {46341, 12}, {50617, 12}, {55027, 12}, {60097, 12},
    {32809, 11}, {35734, 11}, {38968, 11}, {42454, 11}, {46382, 11}, {50576, 11}, {55109, 11}, {60056, 11},
    {65535, 11}, {35734, 10}, {38968, 10}, {42495, 10}, {46320, 10}, {50515, 10}, {55109, 10}, {60076, 10},
    {65535, 10}, {35744, 9},  {38968, 9},  {42495, 9},  {46341, 9},  {50535, 9},  {55099, 9},  {60087, 9},
    {65535, 9},  {35734, 8},  {38973, 8},  {42500, 8},  {46341, 8},  {50535, 8},  {55109, 8},  {60097, 8},
    {32771, 7},  {35734, 7},  {38965, 7},  {42497, 7},  {46341, 7},  {50535, 7},  {55109, 7},  {60099, 7}};

// Row k is the basis function of frequency k, column x the sample position.
inline constexpr int8_t AvsTransformMatrix8x8[8][8] = {
    {8, 8, 8, 8, 8, 8, 8, 8},         {10, 9, 6, 2, -2, -6, -9, -10}, {10, 4, -4, -10, -10, -4, 4, 10},
    {9, -2, -10, -6, 6, 10, 2, -9},   {8, -8, -8, 8, 8, -8, -8, 8},   {6, -10, 2, 9, -9, -2, 10, -6},
    {4, -10, 10, -4, -4, 10, -10, 4}, {2, -6, 9, -10, 10, -9, 6, -2}};

// The kernels, with scale and shift from AvsDequantTable (any scale from 32768
// to 65535 with a shift from 1 to 15 works the same way).
// DC: r = (sat16(8d + 64)) >> 7 for d the low 16 bits of the dequantized
// coefficient 0, added to every sample.
void ownReconstructBlock8x8DC_AVS_16s8u(uint8_t* pSrcDst, int32_t step, const int16_t* pCoeff, uint32_t scale,
                                        uint32_t shift);
void ownReconstructBlock8x8Sparse_AVS_16s8u(uint8_t* pSrcDst, int32_t step, const int16_t* pCoeff, uint32_t scale,
                                            uint32_t shift);
void ownReconstructBlock8x8Full_AVS_16s8u(uint8_t* pSrcDst, int32_t step, const int16_t* pCoeff, uint32_t scale,
                                          uint32_t shift);

// Reconstructs one block of raster-order coefficients (any address) onto the
// 8x8 prediction at pSrcDst. numCoeff is the decoders' count and is trusted:
// 1 reads only coefficient 0 (DC kernel); 2 to 10 only rows 0-3, columns 0-3,
// which hold the first ten zigzag positions (sparse kernel); any other value
// runs the full kernel. QP (0 to 63) is not checked. Returns 0.
inline StatusCode ownReconstructBlock8x8_AVS_16s8u(const int16_t* pCoeff, uint8_t* pSrcDst, int32_t step,
                                                   int32_t numCoeff, int32_t QP) {
    const AvsDequantEntry q = AvsDequantTable[QP];
    if (numCoeff == 1)
        ownReconstructBlock8x8DC_AVS_16s8u(pSrcDst, step, pCoeff, q.scale, q.shift);
    else if (numCoeff >= 2 && numCoeff <= 10)
        ownReconstructBlock8x8Sparse_AVS_16s8u(pSrcDst, step, pCoeff, q.scale, q.shift);
    else
        ownReconstructBlock8x8Full_AVS_16s8u(pSrcDst, step, pCoeff, q.scale, q.shift);
    return QEV_OK;
}

}  // namespace qev
