/* MPEG-1/2 block decoding: coefficient codes with inverse quantization, coefficient scans, MPEG-2 inverse
 * quantization and the inverse DCT of transposed blocks. */
#ifndef QEVVC_MPEG2_DECODE_H
#define QEVVC_MPEG2_DECODE_H

#include "qevvc.h"
#include "qevvc/vlc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Block decoders. Each reads the coefficient codes of one 8x8 block at the
 * word bit cursor, clears the 64 coefficients (raster order), places every
 * inverse-quantized level at raster index scan[p] & 63 of its scan position p
 * and, at the end-of-block code, writes the scan position of the last coded
 * coefficient to *pLastPos.
 *
 * Tables: the DC-size table is a VlcDecodeTable whose values are the sizes
 * (0..31; any other value is an invalid code); the coefficient tables are
 * RunLevelDecodeTables (run 254 end of block, run 255 escape). The intra
 * decoders and the MPEG-1 non-intra decoder read a level from bits 16-23 of
 * an entry (signed), the MPEG-2 non-intra decoder from bits 16-31. A non-intra
 * block's first code is the short form 1s when it starts with a 1 bit, else a
 * code of the first-code table. Escapes: MPEG-1 6 bits run and an 8-bit level
 * (0x00 and 0x80 followed by 8 more bits), MPEG-2 6 bits run and a 12-bit
 * signed level.
 *
 * Inverse quantization, W the weight of the raster index, QP the quantizer
 * scale, every product exact and every division truncating toward zero:
 *   MPEG-1 intra AC       2 L QP W / 16,               made odd, saturated to -2048..2047
 *   MPEG-1 non-intra      (2 L + sign L) QP W / 16,    made odd, saturated to -2048..2047
 *   MPEG-2 intra AC       2 L QP W / 32,               saturated to -2048..2047
 *   MPEG-2 non-intra      (2 L + sign L) QP W / 32,    saturated to -2048..2047
 * The MPEG-1 intra DC is predictor + 8 x differential, the MPEG-2 one
 * predictor + differential shifted left by dcShift & 31 (modulo 2^16, neither
 * weighted nor saturated); the predictor keeps the new value (MPEG-1: the DC
 * itself, MPEG-2: the unshifted level). MPEG-2 decoders end with mismatch
 * control: when the 64 coefficients sum to an even number, coefficient 63 has
 * its lowest bit flipped. The MPEG-2 non-intra decoder reports a last position
 * of 0 as 1; its matrix may be null (64 weights of 16).
 *
 * Status: -8 for a null pointer or a null *ppBitStream (before anything is
 * written), -5 for a bit index outside 0..31 (before anything is written),
 * -74 for an invalid code, a DC size outside 0..31 or a scan position past
 * 63. After -74 the coefficients placed so far stay, the DC predictor keeps
 * any new value, *pLastPos is not written and no mismatch control is applied;
 * the cursor stands after every bit of the table walk for an invalid code and
 * just after the code and its escape fields for a position past 63. A leaf
 * that gives back more bits than its lookup level read is an invalid code
 * (the MPEG-1 DC size is decoded by qeviDecodeHuffmanOne_1u32s, where only a
 * give-back to before the block's first bit is, and the cursor goes back
 * there); no table the builders make has one. A table walk reads the full
 * width of each level it visits, so the stream must hold up to (width - 1)
 * bits past a code that ends inside a level.
 */
StatusCode qeviReconstructDCTBlockIntra_MPEG1_32s(uint32_t** ppBitStream, int32_t* pBitOffset,
                                                  const VlcDecodeTable* pDCSizeTable,
                                                  const RunLevelDecodeTable* pACTable, const int32_t* pScanMatrix,
                                                  int32_t QP, const int16_t* pQPMatrix, uint16_t* pDCPred,
                                                  int16_t* pDstBlock, int32_t* pLastPos);
StatusCode qeviReconstructDCTBlockIntra_MPEG2_32s(uint32_t** ppBitStream, int32_t* pBitOffset,
                                                  const VlcDecodeTable* pDCSizeTable,
                                                  const RunLevelDecodeTable* pACTable, const int32_t* pScanMatrix,
                                                  int32_t QP, const int16_t* pQPMatrix, uint16_t* pDCPred,
                                                  int32_t shiftDCVal, int16_t* pDstBlock, int32_t* pLastPos);
StatusCode qeviReconstructDCTBlock_MPEG1_32s(uint32_t** ppBitStream, int32_t* pBitOffset,
                                             const RunLevelDecodeTable* pFirstTable,
                                             const RunLevelDecodeTable* pACTable, const int32_t* pScanMatrix,
                                             int32_t QP, const int16_t* pQPMatrix, int16_t* pDstBlock,
                                             int32_t* pLastPos);
StatusCode qeviReconstructDCTBlock_MPEG2_32s(uint32_t** ppBitStream, int32_t* pBitOffset,
                                             const RunLevelDecodeTable* pFirstTable,
                                             const RunLevelDecodeTable* pACTable, const int32_t* pScanMatrix,
                                             int32_t QP, const int16_t* pQPMatrix, int16_t* pDstBlock,
                                             int32_t* pLastPos);

/*
 * Coefficient scans between raster and scan order. Selector 1 is the
 * alternate-vertical scan (the MPEG-2 alternate scan), 2 the
 * alternate-horizontal scan, any other value the zigzag scan. Source and
 * destination must not overlap. -8 for a null block, -11 for a count or
 * position out of range, nothing written.
 *
 * Forward: with countNonZero from 20 on, all 64 positions are copied; below
 * 20 the destination is cleared and the first countNonZero non-zero values in
 * scan order are copied (1..64).
 * Inverse: the destination is cleared, the DC copied and positions 1 to
 * lastPos placed (0..63); positions beyond lastPos are not read.
 */
StatusCode qeviScanFwd_16s_C1(const int16_t* pSrc, int16_t* pDst, int32_t countNonZero, int32_t scan);
StatusCode qeviScanInv_16s_C1(const int16_t* pSrc, int16_t* pDst, int32_t lastPos, int32_t scan);

/*
 * MPEG-2 inverse quantization in place with mismatch control. Q is the low 16
 * bits of QP read as signed, W a weight (raster order):
 *   intra, k = 1..63:  c Q W / 16
 *   non-intra:         (2c + sign c) Q W / 32   (null matrix: W = 16)
 * from exact products, truncated toward zero and saturated to -2048..2047;
 * the intra DC is left as it is. Then, when the 64 values sum to an even
 * number, coefficient 63 has its lowest bit flipped. -8 for a null block (or
 * a null intra matrix).
 */
StatusCode qeviQuantInvIntra_MPEG2_16s_C1I(int16_t* pSrcDst, int32_t QP, const int16_t* pQPMatrix);
StatusCode qeviQuantInv_MPEG2_16s_C1I(int16_t* pSrcDst, int32_t QP, const int16_t* pQPMatrix);

/*
 * 8x8 inverse DCT of a transposed block (element 8u + v holds horizontal
 * frequency u, vertical frequency v) in fixed point with the truncated
 * cosines floor(cos(k pi / 16) 2^16): a first pass along u rounding with
 * 2^15 >> 16, a second along v rounding with 163840 >> 18, 32-bit arithmetic
 * that wraps. Samples are clamped to 0..255 (8u) or -256..255 (16s); rows are
 * dstStep bytes apart (the 16-bit rows need no alignment).
 *
 * By count: 10 or more the full transform, 1 to 9 the transform of the 4x4
 * low-frequency quarter only, 0 (below 0 in the 8-bit forms) every sample
 * src[0] / 8 truncated; below 0 in the 16-bit forms every sample 0 without
 * reading the block. The two-plane forms transform U and V, each by its own
 * count, into samples interleaved U first, and write only the 16 (8u) or 32
 * (16s) bytes of each row. -8 for a null pointer, -14 for dstStep below 1.
 */
StatusCode qeviDCT8x8Inv_AANTransposed_16s8u_C1R(const int16_t* pSrc, uint8_t* pDst, int32_t dstStep, int32_t count);
StatusCode qeviDCT8x8Inv_AANTransposed_16s8u_P2C2R(const int16_t* pSrcU, const int16_t* pSrcV, uint8_t* pDst,
                                                   int32_t dstStep, int32_t countU, int32_t countV);
StatusCode qeviDCT8x8Inv_AANTransposed_16s_C1R(const int16_t* pSrc, int16_t* pDst, int32_t dstStep, int32_t count);
StatusCode qeviDCT8x8Inv_AANTransposed_16s_P2C2R(const int16_t* pSrcU, const int16_t* pSrcV, int16_t* pDst,
                                                 int32_t dstStep, int32_t countU, int32_t countV);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_MPEG2_DECODE_H */
