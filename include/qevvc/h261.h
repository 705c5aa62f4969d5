/* H.261 transform coefficients (TCOEFF and INTRA DC) at a byte bit cursor:
 * decoding, decoding with inverse quantization, encoding; and the H.261 loop
 * filter of an 8x8 block. */
#ifndef QEVVC_H261_H
#define QEVVC_H261_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Byte bit cursor: *ppBitStream is the byte that holds the next bit and
 * *pBitOffset (0 to 7) counts the bits of that byte already used, from its most
 * significant bit. Checks, in this order: null pointers (-8: the cursor's two
 * pointers, the byte pointer it holds and the other pointers), an offset above
 * 7 compared as unsigned (-193), then each function's own; a refused call
 * writes nothing.
 *
 * Blocks are 64 signed 16-bit values in raster order (8 x row + column). The
 * scan selector -1 means no scan (scan position p is index p); any other value
 * is the zigzag scan. The last position is the scan position of the last
 * coefficient stored, -1 when none was.
 *
 * Decoders may fetch up to 4 bytes past the byte that holds the last bit they
 * read, so the stream must be readable that far. On success the cursor moves
 * past the end-of-block code and the result is 0. An illegal code (no code
 * matches, an escape level of 0 or -128, the INTRA DC codes 0 and 128) or a
 * run past position 63 gives -191: the last position is then the last stored
 * one, the coefficients stored before stay in the block, and the cursor is
 * unchanged, except that the intra functions leave it past a valid DC code.
 *
 * Encoders write from the cursor on, keep the bits of the current byte before
 * the offset, clear the free low bits of the final byte and leave the cursor
 * on the first free bit; no byte after the one that holds the final bit is
 * touched. A block takes at most an 8-bit DC or a first code of 20 bits, 63
 * codes of at most 20 bits and the 2-bit end of block: 162 writable bytes from
 * the cursor always suffice.
 */

/* Inter block: clears the block and decodes its codes from position 0; a first
 * code 1s is level +1 (s = 0) or -1 (s = 1) at position 0. */
StatusCode qeviDecodeCoeffsInter_H261_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                            int32_t* pLastPos, int32_t scan);
/* Intra block: the 8-bit INTRA DC code (255 stands for 128), then the codes of
 * positions 1 to 63. A DC code of 0 or 128 gives -191 with the last position -1
 * and the block and cursor untouched; otherwise the byte pointer moves one
 * byte on, the block is cleared and decoded, and coefficient 0 gets the DC
 * level whatever the status of the other codes. */
StatusCode qeviDecodeCoeffsIntra_H261_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                            int32_t* pLastPos, int32_t scan);

/* Decoding with the inverse quantization of H.261, always in zigzag order: a
 * level L becomes sign(L) x (QP x (2|L| + 1)), less 1 when QP is even, clipped
 * to -2048..2047. QP outside 1..31 gives -192 after the cursor checks. The
 * intra form clears the block, refuses a DC code of 0 or 128 as the decoder
 * does, and sets coefficient 0 to 8 x the DC code (1024 for the code 255). */
StatusCode qeviReconstructCoeffsInter_H261_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                                 int32_t* pLastPos, int32_t QP);
StatusCode qeviReconstructCoeffsIntra_H261_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                                 int32_t* pLastPos, int32_t QP);

/*
 * Encoders. countNonZero (1 to 64, else -11) is the number of coefficients to
 * code, coefficient 0 of an intra block counting as the first: the codes stop
 * after that many and the end of block follows (also when the block has fewer).
 * Intra: coefficient 0 is written as the INTRA DC code, clamped to 1..254 and
 * 128 written as 255. Inter: a nonzero coefficient 0 is written first (level
 * +-1 as 1s); an inter block with no nonzero level gives -11, nothing written.
 * AC levels beyond -127..127 are coded as -127 or 127.
 */
StatusCode qeviEncodeCoeffsInter_H261_16s1u(const int16_t* pCoeffs, uint8_t** ppBitStream, uint32_t* pBitOffset,
                                            int32_t countNonZero, int32_t scan);
StatusCode qeviEncodeCoeffsIntra_H261_16s1u(const int16_t* pCoeffs, uint8_t** ppBitStream, uint32_t* pBitOffset,
                                            int32_t countNonZero, int32_t scan);

/* The loop filter: the separable (1, 2, 1) / 4 filter in both directions,
 * halves rounded up, the edge rows and columns filtered along the edge only
 * and the corners copied. pSrc and pDst name 8x8 blocks with signed row steps;
 * they may be the same block. -8 when either pointer is null. */
StatusCode qeviFilter8x8_H261_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H261_H */
