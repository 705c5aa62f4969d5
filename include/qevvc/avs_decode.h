/* AVS coefficient decoding and macroblock reconstruction (intra prediction, dequantization, 8x8 inverse transform). */
#ifndef QEVVC_AVS_DECODE_H
#define QEVVC_AVS_DECODE_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Coefficient decoders: the (run, level) codes of one 8x8 block up to its
 * end-of-block code, from a word bit cursor (*ppBitStream the current 32-bit
 * native word, *pBitOffset the index, 31 to 0, of its next unread bit counting
 * from the most significant one). pDstCoeff receives the 64 coefficients in
 * raster order (8 x row + column), each level's low 16 bits; *pNumCoeff the
 * count the reconstruction takes: 1 plus the zigzag position of the last
 * nonzero coefficient (0 for an empty block), or 63 whenever scanType is not 0.
 * scanType & 1 picks the scan: 0 zigzag, 1 field. A code that would place a
 * coefficient past scan position 63 ends the block like the end-of-block code;
 * after position 63 is filled one more code is read.
 *
 * Results: -8 when ppBitStream, *ppBitStream, pBitOffset, pNumCoeff or
 * pDstCoeff is null, then -5 for a bit index outside 0..31, with nothing read
 * or written. -74 for a code with more leading zeros than the longest code
 * (its 1 bit and suffix must fit in 31 bits): the cursor is left where the
 * block started, and the coefficients and count are written for the pairs
 * decoded before it. Otherwise 0, with the cursor after the last code read.
 *
 * The stream must hold the block's codes followed by one more readable 32-bit
 * word. A word is loaded only when one of its bits is needed, so in fact no
 * word past the one holding the last bit read is touched.
 */
StatusCode qeviDecodeLumaBlockIntra_AVS_1u16s(uint32_t** ppBitStream, int32_t* pBitOffset, int32_t* pNumCoeff,
                                              int16_t* pDstCoeff, int32_t scanType);
StatusCode qeviDecodeLumaBlockInter_AVS_1u16s(uint32_t** ppBitStream, int32_t* pBitOffset, int32_t* pNumCoeff,
                                              int16_t* pDstCoeff, int32_t scanType);
StatusCode qeviDecodeChromaBlock_AVS_1u16s(uint32_t** ppBitStream, int32_t* pBitOffset, int32_t* pNumCoeff,
                                           int16_t* pDstCoeff, int32_t scanType);

/*
 * Macroblock reconstruction in place. *ppSrcCoeff points at the next block of
 * a run of 64-coefficient blocks, one per coded 8x8 block in cbp-bit order; on
 * success it has moved past the blocks used (64 per selected block). Each coded
 * block is dequantized by QP, inverse-transformed and added to the samples
 * already there, clamped to 0..255; pNumCoeff[i] is the decoder's count of the
 * block of cbp bit i and picks the cheapest exact path (1: DC only, 2 to 10:
 * the first ten zigzag positions), so it must describe the block. step is the
 * row step in bytes of every plane passed (negative: rows run upwards).
 *
 * Luma blocks: bit 0 rows 0-7 columns 0-7, bit 1 columns 8-15, bit 2 rows 8-15
 * columns 0-7, bit 3 rows 8-15 columns 8-15. Inter chroma: bit 0 U rows 0-7,
 * bit 1 V rows 0-7, bit 2 U rows 8-15, bit 3 V rows 8-15 (8 columns each).
 * Intra chroma: bit 0 U, bit 1 V (one 8x8 block each). Other cbp bits are ignored.
 *
 * Intra macroblocks are predicted from the samples around them in the same
 * plane. flags marks unavailable neighbours of the macroblock: bit 0 the
 * column to its left, bit 2 the row above, bit 5 the 8 samples above and to
 * the right of the macroblock's row above, bit 6 the 8 samples below the left
 * column of the upper-left 8x8 block (rows 8 to 15 of the left macroblock);
 * for chroma, bit 6 is always taken as set. Luma quarters are predicted and
 * reconstructed in order 0 to 3, each from the finished samples of the earlier
 * ones, with mode pPredModes[q] & 7 (0 vertical, 1 horizontal, 2 DC,
 * 3 down-left, 4 down-right, 5 to 7 the value 128); chroma U then V with mode
 * predMode & 3 (0 DC, 1 horizontal, 2 vertical, 3 plane). A mode whose
 * neighbours are unavailable leaves the block's samples as they were (its
 * residual is still added) and the result is still 0. The neighbours read are
 * the row above (16 samples and, unless bit 5 is set, the 8 after them), the
 * column to the left (16 samples; for luma with bit 6 clear, rows 8 to 15 of
 * the left column are read for the upper-left quarter) and the corner.
 *
 * Results, the first failing check decides: -8 when ppSrcCoeff, a plane
 * pointer (pSrcDst; pSrcDstU, then pSrcDstV) or *ppSrcCoeff is null, then when
 * pPredModes is null (luma intra) or pNumCoeff is null while cbp selects a
 * block; -11 when QP, compared as unsigned, exceeds 63 (luma) or 51 (chroma).
 * Nothing is written then. Otherwise 0.
 */
StatusCode qeviReconstructLumaInter_AVS_16s8u_C1R(int16_t** ppSrcCoeff, uint8_t* pSrcDst, int32_t step,
                                                  const int32_t* pNumCoeff, int32_t cbp, int32_t QP);
StatusCode qeviReconstructChromaInter_AVS_16s8u_C1R(int16_t** ppSrcCoeff, uint8_t* pSrcDstU, uint8_t* pSrcDstV,
                                                    int32_t step, const int32_t* pNumCoeff, int32_t cbp, int32_t QP);
StatusCode qeviReconstructLumaIntra_AVS_16s8u_C1R(int16_t** ppSrcCoeff, uint8_t* pSrcDst, int32_t step,
                                                  const int32_t* pPredModes, const int32_t* pNumCoeff, int32_t cbp,
                                                  int32_t QP, int32_t flags);
StatusCode qeviReconstructChromaIntra_AVS_16s8u_C1R(int16_t** ppSrcCoeff, uint8_t* pSrcDstU, uint8_t* pSrcDstV,
                                                    int32_t step, int32_t predMode, const int32_t* pNumCoeff,
                                                    int32_t cbp, int32_t QP, int32_t flags);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_AVS_DECODE_H */
