/* DV and DV100: segment decoding, inverse quantization and weighting, the DV code table. */
#ifndef QEVVC_DV_DECODE_H
#define QEVVC_DV_DECODE_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Compressed segment: five compressed macroblocks of 80 bytes one after
 * another (400 bytes, read only, nothing read beyond them). In each
 * macroblock the low 4 bits of byte 3 are the quantization number (QNO) and
 * bytes 4-79 hold the block areas: DV 14, 14, 14, 14, 10, 10 bytes (Y0-Y3,
 * Cr, Cb); DV100 10 bytes six times, then 8, 8 (Y0-Y3, Cr0, Cr1, Cb0, Cb1).
 * An area starts with a 12-bit header (most significant bit of each byte
 * first): 9-bit two's-complement DC, the DCT mode bit (1: 2-4-8 DCT), the
 * 2-bit class number; the AC codes follow.
 *
 * Coefficient blocks: 30 (DV) or 40 (DV100) blocks of 64 signed 16-bit
 * values, block 6m + b (DV) or 8m + b (DV100) for block b of macroblock m.
 * Coefficient 0 is the DC times 128; an AC coefficient is its signed
 * amplitude times 64. 8x8 blocks (every DV100 block) are in raster order;
 * 2-4-8 blocks hold the line-pair sums in rows 0-3 and the differences in
 * rows 4-7. The decoders write coefficient 0 and the positions the codes
 * reach, nothing else: hand over zeroed blocks.
 *
 * Information word, one per block: bit 0 set when the block's end-of-block
 * code was reached; bits 4-5 the class number, bit 6 the DCT mode bit (the
 * area's second byte AND 0x70); bits 8-15 the scan position of the last code
 * stored (0 when none was); bits 16-19 the macroblock's QNO; other bits 0.
 *
 * The table arguments are neither checked nor read. Every bit string decodes
 * (the code is complete), so the only statuses are 0 and -8 (a null segment,
 * coefficient or information pointer, tested in that order, nothing written).
 */

/* A two-part direct-lookup code table made by qeviInitAllocHuffmanTable_DV_32u
 * and released with qeviFreeHuffmanTable_DV_32u (vlc.h): 2^b1 entries of the
 * first part, then 2^b2 of the second, each {u8 length (255: empty), u8
 * payload, u16 value x 64}. */
typedef uint32_t DvHuffmanTable;

/* The three passes of DV: each block in its own area, then the overflow of
 * unfinished blocks into the spare bits of their macroblock, then into the
 * spare bits of the whole segment. */
StatusCode qeviHuffmanDecodeSegment_DV_8u16s(const uint8_t* pStream, const uint32_t* pScanTables,
                                             const uint32_t* pHuffTable, int16_t* pBlocks, uint32_t* pBlockInfo);
/* The same for DV100 segments of five macroblocks of eight blocks; always the
 * 8x8 zigzag scan (the mode bit is only copied to the information word). */
StatusCode qeviHuffmanDecodeSegment_DV100_8u16s(const uint8_t* pStream, const uint32_t* pScanTables,
                                                const uint32_t* pHuffTable, int16_t* pBlocks, uint32_t* pBlockInfo);
/* The first pass only, each block decoded from its own area and only up to
 * the scan-position bound: the low 8 bits of bound, of which values above 64
 * count as 64. */
StatusCode qeviHuffmanDecodeSegmentOnePass_DV_8u16s(const uint8_t* pStream, const uint32_t* pScanTables,
                                                    const uint32_t* pHuffTable, int16_t* pBlocks,
                                                    uint32_t* pBlockInfo, int32_t bound);

/*
 * Inverse quantization and weighting of one block of 64 coefficients in
 * place, element k of each table applying to element k of the block. -8 when
 * a pointer is null, nothing written; else 0.
 */

/* c = (high half of c x T[k]) << 2, kept to 16 bits (T in units of 2^-14). */
StatusCode qeviQuantInv_DV_16s_C1I(int16_t* pSrcDst, const int16_t* pDequantTable);
/* c = high half of (low half of (c >> 3) x S[k]) x W[k]. */
StatusCode qeviQuantWeightBlockInv_DV_16s_C1I(int16_t* pSrcDst, const int16_t* pStepTable,
                                              const int16_t* pWeightTable);
/* c = saturate(((low half of (c >> 6) x s) x W[k]) >> 5), s the low 16 bits of
 * quantScale; then the DC becomes its input value >> 5. */
StatusCode qeviQuantWeightBlockInv_DV100_16s_C1I(int16_t* pSrcDst, const int16_t* pWeightTable,
                                                 int32_t quantScale);

/*
 * Builds a DvHuffmanTable from two source lists of 32-bit words: word 0 the
 * part's index width b, words 1-2 not read, then for L = 1..b a signed count
 * and, when positive, that many {code, payload, value} records (code in its
 * low L bits). A record fills the 2^(b-L) entries whose index begins with its
 * code with {L (L + 4 in the second part), payload & 255, (value x 64) &
 * 0xFFFF}; later records overwrite earlier ones. The lists are trusted.
 * -8 for a null list 1, list 2 or result pointer (in that order); -9 with
 * *ppTable set to null when a width is 31 or more, the size 4 x (2^b1 + 2^b2)
 * exceeds 2^31 - 1, or the allocation fails.
 */
StatusCode qeviInitAllocHuffmanTable_DV_32u(const uint32_t* pSrcTable1, const uint32_t* pSrcTable2,
                                            DvHuffmanTable** ppHuffTable);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_DV_DECODE_H */
