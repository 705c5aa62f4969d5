// Residual kernels of the 8-bit H.264 reconstruction functions: dequantize,
// inverse-transform, add to a prediction and clamp to 0..255.
//
// Kernels check nothing and return nothing; the exports validate first. Every
// step is a signed byte step (a negative step addresses rows upwards). Each
// kernel reads exactly the samples of its block(s) and the coefficients it is
// documented to read; prediction and destination may be the same block.
//
// Arithmetic shared by every 4x4 kernel (the "4x4 core", clause 8.5.12.2):
// the dequantized block d goes through a horizontal then a vertical pass of
//   e0 = d0 + d2, e1 = d0 - d2, e2 = (d1 >> 1) - d3, e3 = d1 + (d3 >> 1),
//   f0 = e0 + e3, f1 = e1 + e2, f2 = e1 - e2, f3 = e0 - e3,
// every sum saturated to 16 bits (the standard bounds all of them to 16 bits,
// so conforming input never saturates), and each result h becomes
// r = (h + 32) >> 6, rounded exactly (no 16-bit wrap or saturation of h + 32).
// The residual r is added to the zero-extended prediction sample and clamped.
// A DC-only block adds (DC + 32) >> 6, DC + 32 formed in 32 bits; it equals the
// core applied to a block holding only that DC, for every 16-bit DC.
#pragma once

#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstdint>

#include "h264/entropy/transform_kernels.h"

namespace qev {

// ---- Flat 4x4 kernels (DequantScale4x4Table16s row QP, QP 0..51) ----
// d[p] = low 16 bits of c[p] * DequantScale4x4Table16s[16 * QP + p].

// One block. DC: *pDC when pDC is given (used as already dequantized), else the
// dequantized c[0]. acFlag nonzero: full core on all 16 values, and the 16
// residuals r are written back into pCoeffs (raster order). acFlag 0: DC-only
// form; pCoeffs is not written, and not read at all when pDC is given (it may
// then be null).
void ownDequantTransformAdd4x4_H264_16s8u(const uint8_t* pPred, int16_t* pCoeffs, const int16_t* pDC, uint8_t* pDst,
                                          int32_t predStep, int32_t dstStep, int32_t QP, int32_t acFlag);

// One block with its DC from *pDC and dequantized AC coefficients 1..15
// (c[0] is not used); full core. pCoeffs is not written.
void ownDequantTransformAddAC4x4_H264_16s8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep,
                                            const int16_t* pDC, const int16_t* pCoeffs, int32_t QP);

// One block, DC-only form with *pDC.
void ownTransformAddDC4x4_H264_16s8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep,
                                     const int16_t* pDC);

// One block, all 16 coefficients dequantized (c[0] with its class 0 factor); full core.
void ownDequantTransformAddFull4x4_H264_16s8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep,
                                              const int16_t* pCoeffs, int32_t QP);

// Two horizontally adjacent blocks (an 8x4 area): pCoeffs holds 32 values, the
// left block's 16 then the right block's; pDC[0] and pDC[1] are their DCs.
// Same samples as two single-block calls.
void ownDequantTransformAddAC4x4Pair_H264_16s8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep,
                                                const int16_t* pDC, const int16_t* pCoeffs, int32_t QP);
void ownTransformAddDC4x4Pair_H264_16s8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep,
                                         const int16_t* pDC);
void ownDequantTransformAddFull4x4Pair_H264_16s8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst,
                                                  int32_t dstStep, const int16_t* pCoeffs, int32_t QP);

// ---- Level-scaled and bypass 4x4 kernels ----

// d[p] = low16(low16((c[p] * pLevelScale[p] + rounding) >> rightShift) << leftShift),
// product and sum in 32 bits, with rounding/rightShift/leftShift from
// DequantShiftRule::coeff4x4 (rounding 0..8, shifts 0..4). DC: *pDC when given,
// else d[0]. acFlag nonzero: full core and the 16 residuals are written back
// into pCoeffs. acFlag 0: DC-only form; pCoeffs is untouched, and not read when
// pDC is given (it may then be null).
void ownDequantTransformAddScaled4x4_H264_16s8u(const uint8_t* pPred, int16_t* pCoeffs, const int16_t* pLevelScale,
                                                const int16_t* pDC, uint8_t* pDst, int32_t predStep, int32_t dstStep,
                                                int32_t rounding, int32_t rightShift, int32_t leftShift,
                                                int32_t acFlag);

// Two horizontally adjacent coded blocks in place (an 8x4 area), no separate
// DC: pCoeffs holds 32 values, left block first; the same samples and residual
// write-back as two calls of the single-block kernel with acFlag set.
void ownDequantTransformAddScaled4x4Pair_H264_16s8u(uint8_t* pSrcDst, int32_t step, int16_t* pCoeffs,
                                                    const int16_t* pLevelScale, int32_t rounding, int32_t rightShift,
                                                    int32_t leftShift);

// Transform bypass. acFlag nonzero: residual = the 16 coefficients with
// position 0 replaced by *pDC, added to the 16 samples. acFlag 0: only sample
// (0,0) is written, as pred(0,0) + *pDC clamped; the coefficients are not read
// (callers work in place, so the other 15 samples already hold the prediction).
// pCoeffs is never written.
void ownBypassAdd4x4_H264_16s8u(const uint8_t* pPred, const int16_t* pCoeffs, const int16_t* pDC, uint8_t* pDst,
                                int32_t predStep, int32_t dstStep, int32_t acFlag);

// Transform bypass of all 16 coefficients. Note the argument order: destination first.
void ownBypassAddFull4x4_H264_16s8u(uint8_t* pDst, int32_t dstStep, const uint8_t* pPred, int32_t predStep,
                                    const int16_t* pCoeffs);

// Transform bypass of two horizontally adjacent blocks in place (32 values, left
// block first); the same samples as two ownBypassAddFull4x4_H264_16s8u calls.
void ownBypassAddFull4x4Pair_H264_16s8u(uint8_t* pSrcDst, int32_t step, const int16_t* pCoeffs);

// ---- 8x8 kernels (in place, 8 rows of 8 samples; pCoeffs never written) ----

// Dequantization by the rounding argument: nonzero, d = low16((c * ls + rounding)
// >> rightShift); zero, d = low16(low16(c * ls) << leftShift) (values from
// DequantShiftRule::coeff8x8). Then the inverse 8x8 transform of clause 8.5.13.2:
// the four odd-part values (a1, a3, a5, a7) are summed exactly in 32 bits,
// every named intermediate and output is saturated to 16 bits (the standard
// bounds them, so conforming input is reproduced exactly), and each output
// becomes (x + 32) >> 6, rounded exactly, then is added and clamped.
void ownDequantTransformAddScaled8x8_H264_16s8u(uint8_t* pSrcDst, const int16_t* pCoeffs, const int16_t* pLevelScale,
                                                int32_t step, int32_t rounding, int32_t rightShift,
                                                int32_t leftShift);

// Transform bypass: each sample plus its coefficient, clamped.
void ownBypassAdd8x8_H264_16s8u(uint8_t* pSrcDst, const int16_t* pCoeffs, int32_t step);

// ---- DC transform kernels (in place unless stated) ----
// The luma 4x4 Hadamard runs along rows, then columns, in saturating 16-bit
// arithmetic (s = x0 + x1, d = x0 - x1, t = x2 + x3, u = x2 - x3; outputs
// s + t, s - t, d - u, d + u); whenever the results fit 16 bits, as the standard
// requires, this is exact. scale is used as a signed 16-bit factor (0..32767).

// Intra16x16 luma DC, flat: pDC[i] = sat16((f * scale + shift) >> shift), with
// scale = LumaDcDequantScaleTable[QP] and shift 2 (QP 0..5), 1 (6..11), 0 (12..).
void ownTransformDequantLumaDC_H264_16s(int16_t* pDC, int32_t scale, int32_t shift);

// Intra16x16 luma DC, level-scaled: pDC[i] = sat16(((f * scale + rounding) >>
// rightShift) << leftShift), the left shift before the saturation (values from
// DequantShiftRule::lumaDc, scale = pLevelScale[0]).
void ownTransformDequantLumaDCScaled_H264_16s(int16_t* pDC, int32_t scale, int32_t rounding, int32_t rightShift,
                                              int32_t leftShift);

// 4:2:0 chroma DC, level-scaled: the 2x2 transform wholly in saturating 16-bit
// arithmetic (column sums and differences c0 + c2, c1 + c3, c0 - c2, c1 - c3,
// then of those pairs), then pDC[i] = low16(sat16((f * scale) >> rightShift) <<
// leftShift), no rounding term (DequantShiftRule::chromaDc). Note the order:
// leftShift before rightShift.
void ownTransformDequantChromaDCScaled_H264_16s(int16_t* pDC, int32_t scale, int32_t leftShift, int32_t rightShift);

// 4:2:0 chroma DC, flat: column sums and differences saturated to 16 bits, the
// second stage exact in 32 bits inside the product, pDst[i] = sat16((f * scale)
// >> 1) with scale = DequantScale4x4Table[3 * QP]. pDst may equal pSrc.
void ownTransformDequantChromaDC_H264_16s(const int16_t* pSrc, int16_t* pDst, int32_t scale);

// ---- Building blocks of the 4x4 core, for kernels of other layouts ----
// (the interleaved-chroma kernels use them so that every 4x4 path rounds and
// saturates alike). Lanes are signed 16-bit. The 1-D pass of the core, every
// sum saturated, is ownIdct4_16s<Arith16::Saturate> (h264/entropy/transform_kernels.h).

// The DC-only residual (DC + 32) >> 6, formed in 32 bits: -512..512 for every 16-bit DC.
inline int16_t ownDcOnlyResidual_16s(int16_t dc) { return static_cast<int16_t>((int32_t{dc} + 32) >> 6); }

// Adds eight 16-bit residuals to eight 8-bit samples (low 8 bytes of pred),
// clamped to 0..255; the result is in the low 8 bytes.
inline __m128i ownAddClamp8_16s8u(__m128i pred8, __m128i residual) {
    const __m128i sum = _mm_adds_epi16(_mm_cvtepu8_epi16(pred8), residual);
    return _mm_packus_epi16(sum, sum);
}

}  // namespace qev
