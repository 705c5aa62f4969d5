/* MPEG-4 part 2 texture coefficients and intra DC: decoding and encoding at a byte bit cursor. */
#ifndef QEVVC_MPEG4_COEFFS_H
#define QEVVC_MPEG4_COEFFS_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Byte bit cursor: *ppBitStream is the byte that holds the next bit and
 * *pBitOffset (0 to 7) counts the bits of that byte already used, from its most
 * significant bit. An offset above 7 (compared as unsigned) gives -193 right
 * after the null checks; a refused call writes nothing.
 *
 * Blocks are 64 signed 16-bit values in raster order (8 x row + column). Scan
 * selectors pick the order of scan positions: 0 zigzag, 1 alternate vertical,
 * 2 alternate horizontal (intra only), as each function says; "no scan" means
 * that scan position p is index p. The last position is the scan position of
 * the last coefficient stored, -1 when none was.
 *
 * Decoders read the bits of the block and may fetch up to 4 bytes past the
 * byte that holds the last bit they read (the backward decoders: up to 4 bytes
 * before the first bit they read), so the stream must be readable that far. A
 * valid block has at most 64 codes of at most 30 bits; on a damaged stream a
 * decoder reads at most one code more before it reports the overrun, so 249
 * readable bytes from the cursor (backward: up to and including the cursor
 * byte) always suffice. The backward decoders also read the final code of the
 * preceding block, where they stop.
 *
 * On success a decoder moves the cursor past the block's codes and returns 0.
 * An illegal code or a run past position 63 gives -191 with the cursor
 * unchanged; the coefficients stored before it stay in the block.
 *
 * Encoders write the block's codes from the cursor on, keep the bits of the
 * current byte before the offset, clear the free low bits of the final byte
 * and leave the cursor on the first free bit. A block takes at most 64 codes
 * of at most 30 bits: 241 writable bytes from the cursor always suffice. No
 * byte after the one that holds the final bit is touched.
 */

/* Inter block: clears the block and decodes its TCOEF codes (reversible codes
 * when reversible is nonzero). Scan: 0 zigzag, 1 alternate vertical, any other
 * value no scan. */
StatusCode qeviDecodeCoeffsInter_MPEG4_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                             int32_t* pLastPos, int32_t reversible, int32_t scan);
/* Intra block. dcSeparate nonzero: the DC was coded on its own, coefficient 0
 * of the block is kept and the codes fill positions 1 to 63; zero: the DC is
 * the first code and the whole block is cleared. Scan: 0 zigzag, 1 alternate
 * vertical, 2 alternate horizontal, any other value no scan. */
StatusCode qeviDecodeCoeffsIntra_MPEG4_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                             int32_t* pLastPos, int32_t reversible, int32_t dcSeparate,
                                             int32_t scan);
/* Intra DC differential (dct_dc_size, then the value and, above size 8, a
 * marker bit). Block type 0 reads the luminance size codes, any other value the
 * chrominance ones (the encoder reads only 1 as chrominance). A size code too
 * long gives -191 with nothing written; a zero marker bit gives -191 with the
 * DC written and the cursor unchanged. */
StatusCode qeviDecodeDCIntra_MPEG4_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pDC,
                                         int32_t blockType);

/*
 * Reversible codes read backwards: the cursor names the last bit of the
 * block's codes (the sign bit of its final code), at bit index *pBitOffset of
 * *ppBitStream, and the codes are read towards lower addresses until the final
 * code of the preceding block, which the caller must make sure is there. The
 * block is written in scan order. On success the cursor names the sign bit of
 * that preceding code, ready for the next call. On -191 the cursor is
 * unchanged and the block holds the codes read so far at the top positions;
 * the last position is where the next code would have gone.
 */

/* Inter block, positions 0 to 63. */
StatusCode qeviDecodeCoeffsInterRVLCBack_MPEG4_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                                     int32_t* pLastPos);
/* Intra block; dcSeparate nonzero keeps coefficient 0 and fills positions 1 to 63. */
StatusCode qeviDecodeCoeffsIntraRVLCBack_MPEG4_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                                     int32_t* pLastPos, int32_t dcSeparate);

/*
 * Encoders. countNonZero (1 to 64; intra with dcSeparate 1 to 63) is the
 * number of nonzero levels to code: the code of the countNonZero-th nonzero
 * level carries last = 1. A count above the block's nonzero levels is taken as
 * their number; a block with no nonzero level gives -11 and nothing is
 * written. Levels beyond -2047..2047 are coded as -2047 or 2047.
 */

/* Scan: 1 alternate vertical, -1 no scan, any other value zigzag. */
StatusCode qeviEncodeCoeffsInter_MPEG4_16s1u(const int16_t* pCoeffs, uint8_t** ppBitStream, uint32_t* pBitOffset,
                                             int32_t countNonZero, int32_t reversible, int32_t scan);
/* dcSeparate nonzero: coefficient 0 is not coded here. Scan: 2 alternate
 * horizontal, 1 alternate vertical, -1 no scan, any other value zigzag. */
StatusCode qeviEncodeCoeffsIntra_MPEG4_16s1u(const int16_t* pCoeffs, uint8_t** ppBitStream, uint32_t* pBitOffset,
                                             int32_t countNonZero, int32_t reversible, int32_t dcSeparate,
                                             int32_t scan);
/* Intra DC differential, -4095 to 4095 (else -11, nothing written). Block type
 * 1 writes the chrominance size codes, any other value the luminance ones. */
StatusCode qeviEncodeDCIntra_MPEG4_16s1u(int16_t dc, uint8_t** ppBitStream, uint32_t* pBitOffset, int32_t blockType);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_MPEG4_COEFFS_H */
