/* H.264 high-bit-depth macroblock reconstruction: 32-bit coefficients, 16-bit samples.
 *
 * Every function takes the arguments of one colour component in a caller-owned
 * HighReconParams32s16u record, which it reads and never writes. Steps count
 * samples (16-bit elements), not bytes. M = 2^bitDepth - 1 is the largest
 * sample, F = 2^(bitDepth - 1) the value that stands in for a missing
 * neighbour in 4x4 and 8x8 prediction (and for the DC modes with no neighbour).
 *
 * The coefficient cursor *ppCoeff points into one packed array of the coded
 * units of the component, back to back in the order the function consumes
 * them, each in raster order: 16 values per 4x4 block (and for the Intra16x16
 * luma DC block, value 4i + j the DC level of the block in block row i and
 * column j), 64 per 8x8 block. A unit whose coded-block-pattern bit is clear
 * has no place in the array. On success the cursor has moved past every unit
 * consumed. The consumed units are a work area: each function says what it
 * leaves in them.
 *
 * qp is QP' = QP + 6 (bitDepth - 8), 0 to 6 bitDepth + 3 for luma. Transform
 * bypass (lossless) applies when bypass is nonzero and qp is 0: the
 * coefficients are then the residual. Outside bypass the coefficients are
 * scaled with pLevelScale (LevelScale4x4 or LevelScale8x8 of QP' mod 6 in
 * raster order), inverse-transformed and added. All arithmetic is 32-bit and
 * wraps; a residual r is added to a sample s as min(max(s + min(max(r, 1 -
 * 2^bitDepth), M), 0), M) unless a function says otherwise.
 *
 * Checks, in this order, before anything is read or written:
 *   QEV_ERR_NULL_PTR (-8)  pParams, ppCoeff, pSrcDst, *ppCoeff, pLevelScale or the
 *                          mode array is null (also where the call would not use it);
 *   QEV_ERR_STEP (-14)     step below 1;
 *   QEV_ERR_RANGE (-11)    bitDepth outside 8..14, then qp outside 0..6 bitDepth + 3.
 * Intra functions take an IntraUnavailableFlags value (a set bit: the neighbour
 * is NOT available; 1 the left column, 4 the row above, 16 the sample
 * above-left, 32 the samples above-right) and read no neighbour it marks
 * missing. Per-block mode arrays are tested block by block: a mode outside 0..8
 * gives -11 when its block's turn comes, the blocks before it reconstructed and
 * *ppCoeff left as on entry. */
#ifndef QEVVC_H264_RECON_HIGH_H
#define QEVVC_H264_RECON_HIGH_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One colour component of one macroblock (or of one 16x8 half): 48 bytes. */
typedef struct HighReconParams32s16u {
    int32_t** ppCoeff;          /* the caller's cursor into the packed coefficient array */
    uint16_t* pSrcDst;          /* top-left sample of the macroblock (or the half), read and written in place */
    int32_t step;               /* row step in samples */
    uint32_t cbp;               /* coded-block pattern; each function names its bits */
    int32_t qp;                 /* QP' with the bit-depth offset */
    const int16_t* pLevelScale; /* 16 (4x4) or 64 (8x8) level-scale values, raster order */
    int32_t bypass;             /* transform-bypass flag */
    int32_t bitDepth;           /* 8 to 14 */
} HighReconParams32s16u;

/* Adds the 4x4-transform luma residual (cbp bit k + 1 for block k, luma4x4BlkIdx order) to the prediction in
 * pSrcDst. Each coded block is left holding its 16 residual values (its coefficients under bypass). */
StatusCode qeviReconstructLumaInter4x4_H264High_32s16u_IP1R(HighReconParams32s16u* pParams);

/* Intra_4x4 macroblock: 16 modes, cbp bit k + 1 for block k. Each coefficient is first saturated to 16 bits
 * (this form keeps the 16-bit levels of its interface although higher bit depths allow larger ones), then scaled;
 * coded blocks are left holding their scaled values (their coefficients under bypass). Each residual is added
 * as s + r clamped to 0..M. Returns 11 (QEV_WARN_INTRA_NEIGHBOUR_FILLED) when F stood in for a neighbour a
 * block's mode needs. */
StatusCode qeviReconstructLumaIntra4x4_H264High_32s16u_IP1R(HighReconParams32s16u* pParams, const int32_t* pModes,
                                                           uint32_t availability);

/* Upper 16x8 half of an Intra_4x4 macroblock (blocks 0..7): 8 modes, cbp bit k for block k. Coded blocks are
 * left holding their residual (zeros when all their coefficients are zero; the coefficients under bypass).
 * Warns like the whole form. */
StatusCode qeviReconstructLumaIntraHalf4x4_H264High_32s16u_IP1R(HighReconParams32s16u* pParams, const int32_t* pModes,
                                                               uint32_t availability);

/* Intra_16x16 macroblock: Intra16x16PredMode 0..3 (-11 otherwise); -117 (QEV_ERR_INTRA_NEIGHBOUR_MISSING) with
 * nothing written when vertical lacks the row above, horizontal the left column, or plane any of the row above,
 * the left column and the sample above-left. cbp bit 0 the DC block (first in the array), bit k + 1 the AC block
 * of 4x4 block k (its value 0 is not read). The DC block is left holding the scaled DC values; a coded AC block
 * its residual, or its DC and zeros when its AC values were all zero. */
StatusCode qeviReconstructLumaIntra16x16_H264High_32s16u_IP1R(HighReconParams32s16u* pParams, int32_t mode,
                                                             uint32_t availability);

/* Adds the 8x8-transform luma residual (cbp bit k for 8x8 block k, raster order; nothing is done when bits 0..15
 * are all clear) to the prediction in pSrcDst. Each coded block is left holding its residual (its coefficients
 * under bypass). */
StatusCode qeviReconstructLumaInter8x8_H264High_32s16u_IP1R(HighReconParams32s16u* pParams);

/* Intra_8x8 macroblock: 4 modes, cbp bit k for 8x8 block k. Coded blocks are left holding their residual, or
 * their scaled values when only the first of them is nonzero (their coefficients under bypass). */
StatusCode qeviReconstructLumaIntra8x8_H264High_32s16u_IP1R(HighReconParams32s16u* pParams, const int32_t* pModes,
                                                           uint32_t availability);

/* One 16x8 half of an Intra_8x8 macroblock: 2 modes, cbp bits 0 and 1 for the left and the right block. */
StatusCode qeviReconstructLumaIntraHalf8x8_H264High_32s16u_IP1R(HighReconParams32s16u* pParams, const int32_t* pModes,
                                                               uint32_t availability);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_RECON_HIGH_H */
