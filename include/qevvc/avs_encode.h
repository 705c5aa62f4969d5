/* AVS intra encoding: forward transform and quantization, intra mode decision with reconstruction. */
#ifndef QEVVC_AVS_ENCODE_H
#define QEVVC_AVS_ENCODE_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Forward 8x8 transform, scaling by position and quantization of one block of
 * residuals (raster order, 8 x row + column) into levels (raster order,
 * 8 x vertical + horizontal frequency), for the reconstruction of
 * avs_decode.h at the same QP. intra nonzero selects the intra rounding
 * offset (10 x 8456), zero the inter one (10 x 4228). *pNumCoeff receives 1
 * plus the zigzag position of the last nonzero level (0 when every level is
 * 0), the count the reconstruction takes. The transform's first stage is held
 * in 16 bits, wrapping, which is exact for residuals within -511..511 (every
 * difference of two 8-bit samples); every later step is exact, and every level
 * lies within -5496..5496. pSrc and pDst may be the same block.
 *
 * Results: -8 when pSrc, pDst or pNumCoeff is null (in that order), then -5
 * when QP, compared as unsigned, exceeds 63; nothing is written then.
 * Otherwise 0.
 */
StatusCode qeviTransformQuant8x8Fwd_AVS_16s_C1(const int16_t* pSrc, int16_t* pDst, int32_t* pNumCoeff, int32_t QP,
                                               int32_t intra);

/*
 * The encoder's intra step for one macroblock: for each 8x8 block the
 * prediction mode with the smallest sum of absolute differences to the source
 * is chosen (the lowest mode among equal sums), its residual is quantized with
 * intra rounding, and the block is reconstructed in the picture at pDst
 * exactly as the intra reconstruction of avs_decode.h does from the same
 * modes, cbp, levels and counts.
 *
 * Luma: the 16x16 block at pSrc (row step srcStep) is coded into the 16x16
 * block at pDst (row step dstStep), quarter by quarter in the order of
 * avs_decode.h, each predicted from the reconstruction of the earlier ones.
 * Only modes 0 to 4 are tried; pPredModes[q] receives the mode of quarter q,
 * bit q of *pCbp is set when quarter q has a nonzero level.
 * Chroma 4:2:0: the 8x8 blocks at pSrc[0] (U) and pSrc[1] (V) are coded into
 * pDst[0] and pDst[1], one chroma mode 0 to 3 for both, chosen by the sum of
 * the two blocks' sums; *pCbp bit 0 for U, bit 1 for V.
 *
 * flags marks the unavailable neighbours of the macroblock as in
 * avs_decode.h; those it leaves available must already be reconstructed
 * around pDst. The source must not overlap the reconstruction region.
 *
 * *ppDstCoeff points at room for four (luma) or two (chroma) blocks of 64
 * coefficients, which is also used as scratch. On return the levels of the
 * coded blocks lie there one after another in cbp-bit order (with only V
 * coded, V's levels come first), and *ppDstCoeff has moved past them; it is
 * left as it was when no block is coded. The room past the coded blocks holds
 * scratch.
 *
 * Results, the first failing check decides: -8 for a null pointer, tested in
 * the order pSrc, pDst, ppDstCoeff, *ppDstCoeff, pPredModes, pCbp (luma) or
 * pSrc, pDst, pSrc[0], pSrc[1], pDst[0], pDst[1], ppDstCoeff, *ppDstCoeff,
 * pPredMode, pCbp (chroma); then -11 when QP, compared as unsigned, exceeds 63
 * (luma) or 51 (chroma). Nothing is written then. Otherwise 0.
 */
StatusCode qeviDisassembleLumaIntra_AVS_16s8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                                  int16_t** ppDstCoeff, int32_t* pPredModes, int32_t* pCbp, int32_t QP,
                                                  int32_t flags);
StatusCode qeviDisassembleChroma420Intra_AVS_16s8u_C1R(const uint8_t* const* pSrc, int32_t srcStep,
                                                       uint8_t* const* pDst, int32_t dstStep, int16_t** ppDstCoeff,
                                                       int32_t* pPredMode, int32_t* pCbp, int32_t QP, int32_t flags);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_AVS_ENCODE_H */
