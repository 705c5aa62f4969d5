/* H.264 high-bit-depth macroblock reconstruction: 32-bit coefficients, 16-bit samples,
 * and the 8-bit 4:2:2 chroma functions (16-bit coefficients, 8-bit samples).
 *
 * Every function takes the arguments of one colour component in a caller-owned
 * HighReconParams32s16u record (HighReconParams16s8u for the 8-bit 4:2:2
 * chroma functions), which it reads and never writes. In HighReconParams32s16u
 * steps count samples (16-bit elements), not bytes. M = 2^bitDepth - 1 is the
 * largest sample, F = 2^(bitDepth - 1) the value that stands in for a missing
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

/* ---------------------------------------------------------------- chroma pairs
 *
 * The chroma functions (names ending in _IP2R) take an array of two record
 * pointers, element 0 for the U component and element 1 for the V component;
 * the two records may hold the same cursor. Each component's block is 8
 * samples wide and 8 (4:2:0) or 16 (4:2:2) rows tall; its 4x4 blocks n = 0..3
 * or 0..7 lie in raster order (column 4 (n mod 2), row 4 (n div 2)). Per
 * record, cbp bit 0 is the component's DC block (4 values for 4:2:0, 8 for
 * 4:2:2: two wide, four tall, value n the DC of block n) and bit n + 1 the 4x4
 * block n; nothing is done when both whole patterns are zero. The units are
 * consumed in the order U DC, V DC, the coded blocks of U, those of V; each
 * caller's pointer is advanced as every unit is taken and read afresh for the
 * next, so a shared cursor reads one stream in that order. A consumed DC block
 * is left holding its scaled DC values (as given under bypass), a coded 4x4
 * block its residual (under bypass its coefficients with value 0 replaced by
 * the block's DC). An uncoded block with a nonzero DC d gets (d + 32) >> 6 on
 * every sample, or under bypass d on its top-left sample only.
 *
 * Steps: in the HighReconParams32s16u forms the step counts 16-bit samples, so
 * rows are 2 x step bytes apart; in the HighReconParams16s8u forms it counts
 * bytes, which are their 8-bit samples. The 4:2:2 32s16u functions test no
 * step: it is sign-extended and used as given (a negative step walks upward).
 *
 * In the 32s16u forms only the U record's bitDepth is read (8 to 14, else -11):
 * it sets the QP' range 0..6 bitDepth - 9, M and F of both components; the
 * 16s8u forms take qp 0..39, M 255 and F 128. Checks, in this order, before
 * anything is read or written: -8 (the array, either record, then per
 * component ppCoeff, pSrcDst, *ppCoeff, pLevelScale), -14 (a step below 1,
 * where tested), -11 (the U bitDepth, then either qp), then the mode. Intra
 * modes are intra_chroma_pred_mode: 0 DC, 1 horizontal, 2 vertical, 3 plane;
 * the full forms refuse with -117 (QEV_ERR_INTRA_NEIGHBOUR_MISSING), writing
 * nothing, vertical without the row above, horizontal without the left column
 * and plane without any of the row above, the left column and the sample
 * above-left, then a mode outside 0..3 with -11. DC never fails: F stands in
 * when neither neighbour may be used. An intra function predicts both
 * components, then returns the status of its residual function.
 * Residuals are added with the clamped sample update above (16s8u: s + r
 * clamped to 0..255). Products with the DC level scales and every other sum,
 * product and left shift wrap as unsigned 32-bit values; the right shifts are
 * arithmetic. */

/* 4:2:0: adds the residual (DC blocks ((f x L0) << (qp / 6)) >> 5 after the
 * 2x2 transform; L0 is value 0 of pLevelScale) to the 8x8 blocks in place. */
StatusCode qeviReconstructChromaInter4x4_H264High_32s16u_IP2R(HighReconParams32s16u* pParams[2]);

/* 4:2:0 intra: predicts both 8x8 blocks with mode, then adds the residual. */
StatusCode qeviReconstructChromaIntra4x4_H264High_32s16u_IP2R(HighReconParams32s16u* pParams[2], int32_t mode,
                                                             uint32_t availability);

/* 4:2:0 intra for a block whose left column has one availability for rows 0..3
 * and another for rows 4..7: DC (the row above and rows 0..3 of the left column
 * from availabilityUpper, rows 4..7 of the left column from availabilityLower
 * bit 1) or vertical (needs availabilityUpper's row above); every other mode
 * gives -117. */
StatusCode qeviReconstructChromaIntraHalf4x4_H264High_32s16u_IP2R(HighReconParams32s16u* pParams[2], int32_t mode,
                                                                 uint32_t availabilityUpper,
                                                                 uint32_t availabilityLower);

/* The record of one chroma component of the 8-bit 4:2:2 functions: 48 bytes. */
typedef struct HighReconParams16s8u {
    int16_t** ppCoeff;          /* the caller's cursor into the packed coefficient array */
    uint8_t* pSrcDst;           /* top-left sample of the component's 8x16 block, read and written in place */
    int32_t step;               /* row step in bytes */
    uint32_t cbp;               /* bit 0 the DC block, bit n + 1 the 4x4 block n */
    int32_t qp;                 /* the chroma QP, 0 to 39 */
    const int16_t* pLevelScale; /* the 16 LevelScale4x4(qp mod 6) values, raster order */
    int32_t bypass;             /* transform-bypass flag */
} HighReconParams16s8u;

/* 4:2:2: adds the residual to the 8x16 blocks in place. The DC block is
 * transformed (2x4) and scaled with QPdc = qp + 3 and dcLevelScaleU or
 * dcLevelScaleV (LevelScale4x4(QPdc mod 6, 0, 0)): (f x S) << (QPdc / 6 - 6),
 * or (f x S + 2^(5 - QPdc / 6)) >> (6 - QPdc / 6) below QPdc 36. The 16s8u
 * form keeps each transformed DC, scaled DC and scaled coefficient to its low
 * 16 bits, runs the row pass and the first column stage of the 4x4 transform
 * in wrapping 16-bit arithmetic, and adds each residual as s + r clamped to
 * 0..255; checks -8, -14, then -11 for a qp outside 0..39. */
StatusCode qeviReconstructChroma422Inter4x4_H264High_16s8u_IP2R(HighReconParams16s8u* pParams[2],
                                                                uint32_t dcLevelScaleU, uint32_t dcLevelScaleV);
StatusCode qeviReconstructChroma422Inter4x4_H264High_32s16u_IP2R(HighReconParams32s16u* pParams[2],
                                                                 uint32_t dcLevelScaleU, uint32_t dcLevelScaleV);

/* 4:2:2 intra: predicts both 8x16 blocks with mode, then adds the residual. */
StatusCode qeviReconstructChroma422Intra4x4_H264High_16s8u_IP2R(HighReconParams16s8u* pParams[2], int32_t mode,
                                                                uint32_t availability, uint32_t dcLevelScaleU,
                                                                uint32_t dcLevelScaleV);
StatusCode qeviReconstructChroma422Intra4x4_H264High_32s16u_IP2R(HighReconParams32s16u* pParams[2], int32_t mode,
                                                                 uint32_t availability, uint32_t dcLevelScaleU,
                                                                 uint32_t dcLevelScaleV);

/* 4:2:2 intra, DC only (every other mode gives -117), for a block whose left
 * column has one availability for rows 0..7 and another for rows 8..15: the row
 * above and rows 0..7 of the left column from availabilityUpper, rows 8..15 of
 * the left column from availabilityLower bit 1. */
StatusCode qeviReconstructChroma422IntraHalf4x4_H264High_16s8u_IP2R(HighReconParams16s8u* pParams[2], int32_t mode,
                                                                    uint32_t availabilityUpper,
                                                                    uint32_t availabilityLower,
                                                                    uint32_t dcLevelScaleU, uint32_t dcLevelScaleV);
StatusCode qeviReconstructChroma422IntraHalf4x4_H264High_32s16u_IP2R(HighReconParams32s16u* pParams[2], int32_t mode,
                                                                     uint32_t availabilityUpper,
                                                                     uint32_t availabilityLower,
                                                                     uint32_t dcLevelScaleU, uint32_t dcLevelScaleV);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_RECON_HIGH_H */
