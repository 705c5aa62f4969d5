/* MPEG-4 part 2 quantization: the caller-kept forward and inverse quantization
 * records, forward and inverse quantization of 8x8 blocks, and inter block
 * reconstruction straight from the bitstream. */
#ifndef QEVVC_MPEG4_QUANT_H
#define QEVVC_MPEG4_QUANT_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Records. The caller asks for the size, provides that many bytes at any
 * alignment and passes the start of its block to Init and to every
 * quantization call; the record itself lives at the first 16-byte-aligned
 * address in the block. A record therefore must not be copied to a block
 * aligned differently (modulo 16): initialise the new block instead. Once Init
 * has returned, a record is only read and may serve any number of calls on any
 * threads.
 *
 * A weighting matrix is 64 weights of 1 to 255, entry k for coefficient k of
 * the blocks (the blocks' own raster order); null means no matrix. A zero
 * weight gives -192 with the kind, the bit depth and the entries before that
 * weight written but not the matrix-present field: the record must then be
 * initialised again before it is used.
 *
 * Blocks are 64 signed 16-bit coefficients in raster order, at any alignment,
 * changed in place. A refused call writes nothing.
 */

/* Writes 412, the bytes of a forward record block. -8 for a null pointer. */
StatusCode qeviQuantInterGetSize_MPEG4(int32_t* pSpecSize);
/* The same function as qeviQuantInterGetSize_MPEG4. */
StatusCode qeviQuantIntraGetSize_MPEG4(int32_t* pSpecSize);
/* Writes 156, the bytes of an inverse record block. -8 for a null pointer. */
StatusCode qeviQuantInvInterGetSize_MPEG4(int32_t* pSpecSize);
/* The same function as qeviQuantInvInterGetSize_MPEG4. */
StatusCode qeviQuantInvIntraGetSize_MPEG4(int32_t* pSpecSize);

/* Forward record for bitsPerPixel, which is not range-checked: 8 or less
 * selects the integer quantizers, 9 or more the single-precision ones. Checks:
 * pSpec null -8, then a zero weight -192. The inter and intra forms write the
 * same record apart from its kind; either serves both quantizers. */
StatusCode qeviQuantInterInit_MPEG4(const uint8_t* pQuantMatrix, void* pSpec, int32_t bitsPerPixel);
StatusCode qeviQuantIntraInit_MPEG4(const uint8_t* pQuantMatrix, void* pSpec, int32_t bitsPerPixel);

/* Inverse record. Checks: pSpec null -8, bitsPerPixel outside 4..12 -11
 * (nothing written), then a zero weight -192. Either form serves both inverse
 * quantizers and qeviReconstructCoeffsInter_MPEG4_1u16s. */
StatusCode qeviQuantInvInterInit_MPEG4(const uint8_t* pQuantMatrix, void* pSpec, int32_t bitsPerPixel);
StatusCode qeviQuantInvIntraInit_MPEG4(const uint8_t* pQuantMatrix, void* pSpec, int32_t bitsPerPixel);

/*
 * Forward quantization in place; *pCountNonZero receives the number of
 * nonzero levels. Checks: pCoeffs, pSpec, pCountNonZero null -8; QP below 1,
 * or above 31 with a record bit depth of 8 or less, -192.
 *
 * Bit depth 8 or less: integer forms in 16-bit arithmetic, defined for
 * coefficients of -2048 to 2047 (others give unspecified levels, nothing
 * worse). Higher bit depths: single-precision forms, which assume the
 * processor's default round-to-nearest mode; the library does not set MXCSR.
 * Levels are limited to -2047..2047 except in the integer forms without a
 * matrix.
 */
StatusCode qeviQuantInter_MPEG4_16s_C1I(int16_t* pCoeffs, const void* pSpec, int32_t QP, int32_t* pCountNonZero);
/* Intra block: the AC coefficients as above, the DC (coefficient 0) divided
 * by the DC scaler of QP with halves rounded away from zero, limited to
 * -2047..2047 and counted when nonzero. blockType 0 luminance, any other value
 * chrominance. */
StatusCode qeviQuantIntra_MPEG4_16s_C1I(int16_t* pCoeffs, const void* pSpec, int32_t QP, int32_t* pCountNonZero,
                                        int32_t blockType);

/*
 * Inverse quantization in place. lastIndex is the highest position holding a
 * nonzero level, negative for none; the positions after it must be zero (the
 * work may cover the rest of the row of eight that holds it). Results are
 * clipped to -2^(N+3)..2^(N+3)-1 for the record's bit depth N; with a matrix,
 * the mismatch control flips the lowest bit of coefficient 63 when the sum of
 * the results is even. Every QP enters the formulas, with exact arithmetic.
 * Checks: pCoeffs, pSpec null -8; lastIndex above 63 -11; a record bit depth
 * outside 4..12 (no inverse record) -17.
 */
StatusCode qeviQuantInvInter_MPEG4_16s_C1I(int16_t* pCoeffs, int32_t lastIndex, const void* pSpec, int32_t QP);
/* Intra block: the DC level times the DC scaler of QP (blockType 0
 * luminance, any other value chrominance), clipped; with a matrix the
 * mismatch control counts the DC too. */
StatusCode qeviQuantInvIntra_MPEG4_16s_C1I(int16_t* pCoeffs, int32_t lastIndex, const void* pSpec, int32_t QP,
                                           int32_t blockType);

/*
 * Decodes the TCOEF codes of an inter block at the byte bit cursor (see
 * qevvc/mpeg4_coeffs.h for the cursor and how far decoders read) and
 * inverse-quantizes them with the inverse record pSpec, exactly as
 * qeviDecodeCoeffsInter_MPEG4_1u16s followed by qeviQuantInvInter_MPEG4_16s_C1I
 * with last index 63. Scan: 1 alternate vertical, any other value zigzag.
 * *pLastPos receives the last scan position. Checks: ppBitStream, pBitOffset,
 * pCoeffs, pLastPos, *ppBitStream, pSpec null -8; offset above 7 -193; a
 * record bit depth outside 4..12 -17; nothing is read or written before these
 * pass.
 *
 * An illegal code gives -191 with the cursor unchanged, the coefficients
 * reconstructed so far in the block and no mismatch control; *pLastPos is the
 * last stored position (-1 for none), or the overrunning one for a run past
 * 63. With reversible nonzero the block is decoded with the reversible codes
 * first; a failure there returns its status with the decoded levels left
 * unquantized in the block.
 */
StatusCode qeviReconstructCoeffsInter_MPEG4_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                                  int32_t* pLastPos, int32_t reversible, int32_t scan,
                                                  const void* pSpec, int32_t QP);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_MPEG4_QUANT_H */
