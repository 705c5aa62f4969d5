// The 8x8 fixed-point DCT of 8-bit samples and its inverse, the checked
// single-channel wrappers over them and the split and merge of interleaved
// two-channel blocks (internal to mpeg2dv).
#pragma once

#include <cstdint>

#include "qevvc.h"

namespace qev {

// Forward transform of 8 rows of 8 samples (row r at pSrc + r x srcStep) into
// 64 contiguous coefficients. No argument is checked.
void ownDCT8x8FwdKernel_8u16s(const uint8_t* pSrc, int32_t srcStep, int16_t* pDst);
// Inverse transform of 64 contiguous coefficients into 8 rows of 8 samples
// clamped to 0..255 (row r at pDst + r x dstStep). No argument is checked.
void ownDCT8x8InvKernel_16s8u(const int16_t* pSrc, uint8_t* pDst, int32_t dstStep);

// The kernels behind checks: -8 for a null pointer, -14 for a step below 1.
StatusCode ownDCT8x8Fwd_8u16s_C1R(const uint8_t* pSrc, int32_t srcStep, int16_t* pDst);
StatusCode ownDCT8x8Inv_16s8u_C1R(const int16_t* pSrc, uint8_t* pDst, int32_t dstStep);

// Splits 8 rows of 16 interleaved bytes into two planar blocks of 8 rows of 8
// bytes with a step of 16 (even bytes to U, odd bytes to V).
void ownDeinterleave8x8_8u_C2P2(uint8_t* pDstU, uint8_t* pDstV, const uint8_t* pSrc, int32_t srcStep);
// Writes 8 rows of 16 interleaved bytes. A channel whose flag bit is clear
// (bit 1 U, bit 0 V) comes from its planar block (8 rows of 8 bytes, step 16);
// a channel whose bit is set is filled with (c0 >> 3) & 255, c0 the first
// 16-bit coefficient at its source.
void ownInterleaveOrSetDC8x8_8u_P2C2(const void* pSrcU, const void* pSrcV, uint8_t* pDst, int32_t dstStep,
                                     int32_t flags);

}  // namespace qev
