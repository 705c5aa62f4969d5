// Residual kernels of interleaved 4:2:0 chroma: one block position of a plane
// holding U and V alternately (U on the even bytes), i.e. 4 rows of 8 bytes
// that carry a U and a V 4x4 block. Every kernel works in place on those 32
// bytes at pSrcDstUV (signed row step in bytes) and touches nothing else.
//
// Coefficient blocks are 16 values in raster order per plane and are never
// written; a plane's block is read only when that plane's AC flag is set (or,
// in the bypass kernels, always). dcU/dcV are the planes' DC values: already
// dequantized (bypass: as coded); each replaces coefficient 0 of its block.
//
// The arithmetic is that of the one-plane kernels (residual_kernels.h): the 4x4
// core with saturating passes and exact (h + 32) >> 6, and a DC-only plane
// adding (DC + 32) >> 6 formed in 32 bits; a plane with neither AC nor DC keeps
// its bytes. U and V run through the transform together, one U/V pair per
// 32-bit lane, so the reconstructed bytes come out interleaved.
#pragma once

#include <cstdint>

namespace qev {

// Level-scaled dequantization per plane with the plane's QP (0..39):
// d[p] = low16(sat16((c[p] * ls[p] + ChromaDequantRoundTable[QP]) >>
// ChromaDequantRightShiftTable[QP]) << ChromaDequantLeftShiftTable[QP]).
// A plane with its AC flag clear takes the DC-only form.
void ownDequantTransformAddScaled4x4_H264_16s8u_C2R(const int16_t* pCoeffsU, const int16_t* pCoeffsV,
                                                    uint8_t* pSrcDstUV, int32_t step, const int16_t* pLevelScaleU,
                                                    const int16_t* pLevelScaleV, int32_t acU, int16_t dcU,
                                                    int32_t acV, int16_t dcV, int32_t QPU, int32_t QPV);

// Both planes have AC coefficients: level-scaled as above, one transform pass.
void ownDequantTransformAddScaledUV4x4_H264_16s8u_C2R(const int16_t* pCoeffsU, const int16_t* pCoeffsV,
                                                      uint8_t* pSrcDstUV, int32_t step, const int16_t* pLevelScaleU,
                                                      const int16_t* pLevelScaleV, int16_t dcU, int16_t dcV,
                                                      int32_t QPU, int32_t QPV);

// Flat dequantization with one QP (0..51) for both planes:
// d[p] = low16(c[p] * DequantScale4x4Table16s[16 * QP + p]). QP is not used
// when both flags are clear.
void ownDequantTransformAdd4x4_H264_16s8u_C2R(const int16_t* pCoeffsU, const int16_t* pCoeffsV, uint8_t* pSrcDstUV,
                                              int32_t step, int32_t acU, int16_t dcU, int32_t acV, int16_t dcV,
                                              int32_t QP);

// Both planes have AC coefficients: flat, one transform pass.
void ownDequantTransformAddUV4x4_H264_16s8u_C2R(const int16_t* pCoeffsU, const int16_t* pCoeffsV, uint8_t* pSrcDstUV,
                                                int32_t step, int32_t QP, int16_t dcU, int16_t dcV);

// DC-only form for both planes.
void ownTransformAddDCUV4x4_H264_16s8u_C2R(uint8_t* pSrcDstUV, int32_t step, int16_t dcU, int16_t dcV);

// Transform bypass of both planes: each sample plus its coefficient (position
// 0 replaced by the plane's DC), clamped to 0..255.
void ownBypassAddUV4x4_H264_16s8u_C2R(uint8_t* pSrcDstUV, int32_t step, const int16_t* pCoeffsU,
                                      const int16_t* pCoeffsV, int16_t dcU, int16_t dcV);

// Transform bypass of one plane: U when the low four bits of planeSelect are
// zero, else V; the other plane's bytes keep their values.
void ownBypassAdd4x4_H264_16s8u_C2R(const int16_t* pCoeffs, uint8_t* pSrcDstUV, int32_t step, int16_t dc,
                                    int32_t planeSelect);

}  // namespace qev
