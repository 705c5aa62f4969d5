/* H.263 coefficients: TCOEF and INTRADC decoding and encoding at a byte bit
 * cursor, forward and inverse quantization, and decoding with inverse
 * quantization in one pass. */
#ifndef QEVVC_H263_COEFFS_H
#define QEVVC_H263_COEFFS_H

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
 * Blocks are 64 signed 16-bit values in raster order (8 x row + column). Flags
 * (advIntra: advanced intra coding; modQuant: modified quantization; coded)
 * are on when nonzero. QP is 1 to 31, else -192. Blocks coded in the
 * advanced intra mode use the advanced intra TCOEF table from scan position 0;
 * normal intra blocks carry their DC as the INTRADC code and their AC levels
 * in the ordinary table from scan position 1; inter blocks use the ordinary
 * table from position 0.
 *
 * Decoders read the bits of the block and may fetch up to 4 bytes past the
 * byte that holds the last bit they read, so the stream must be readable that
 * far. A block has at most 64 codes of at most 33 bits; on a damaged stream a
 * decoder reads at most one code more before it reports the fault, so 269
 * readable bytes from the cursor always suffice. On success a decoder moves
 * the cursor past the block's codes and returns 0; an illegal code or a run
 * past scan position 63 gives -191 with the cursor where the block's codes
 * began, the levels stored before the fault in the otherwise cleared block,
 * and the last position naming the last stored one (the start position minus
 * one when none was stored).
 *
 * Encoders write the block's codes from the cursor on, keep the bits of the
 * current byte before the offset, clear the free low bits of the final byte
 * and leave the cursor on the first free bit. A block takes at most 64 codes
 * of at most 33 bits: 265 writable bytes from the cursor always suffice. No
 * byte after the one that holds the final bit is touched.
 */

/* Inter block: clears the block and decodes its TCOEF codes. Scan: 0 zigzag,
 * 1 alternate vertical, 2 alternate horizontal, any other value none (scan
 * position p stored at index p). With modQuant an escape LEVEL of -128 is
 * followed by the 11-bit extended level (-1024..1023); without it, -128 is
 * illegal. */
StatusCode qeviDecodeCoeffsInter_H263_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                            int32_t* pLastPos, int32_t modQuant, int32_t scan);
/* Intra block, scans as for inter blocks. Normal intra mode: coefficient 0
 * (the caller's INTRADC level) is kept whatever the result, the others are
 * cleared and decoded; the last position is 0 when no AC level was stored. */
StatusCode qeviDecodeCoeffsIntra_H263_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                            int32_t* pLastPos, int32_t advIntra, int32_t modQuant, int32_t scan);
/* The 8-bit INTRADC code: 255 gives 128, codes 0 and 128 give -191 with
 * nothing written. Reads the current byte and the next. */
StatusCode qeviDecodeDCIntra_H263_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pDC);

/*
 * Coefficient encoders. count (1 to 64, else -11) is the number of nonzero
 * levels to code from the start position on: the code of the count-th one
 * carries LAST 1. A count above the block's nonzero levels is taken as their
 * number; a block with no nonzero level to code gives -11 with nothing
 * written. Levels are clamped to -127..127 (plain escape), or to -1024..1023
 * with modQuant, where magnitudes from 128 take the extended escape. Scan: 0
 * zigzag, 1 alternate vertical, 2 alternate horizontal, any other value none.
 */
StatusCode qeviEncodeCoeffsInter_H263_16s1u(const int16_t* pCoeffs, uint8_t** ppBitStream, uint32_t* pBitOffset,
                                            uint32_t count, int32_t modQuant, int32_t scan);
/* Normal intra mode: coefficient 0 is not coded here (see the INTRADC encoder). */
StatusCode qeviEncodeCoeffsIntra_H263_16s1u(const int16_t* pCoeffs, uint8_t** ppBitStream, uint32_t* pBitOffset,
                                            uint32_t count, int32_t advIntra, int32_t modQuant, int32_t scan);
/* The INTRADC code of a level clamped to 1..254; 128 is written as 255. */
StatusCode qeviEncodeDCIntra_H263_16s1u(int16_t dc, uint8_t** ppBitStream, uint32_t* pBitOffset);

/*
 * Forward quantization in place; *pCount receives the number of nonzero
 * levels. Division by 2 QP is a multiplication with floor(32768 / QP) + 1
 * keeping the upper 16 bits, and the results follow that exactly (they can
 * exceed true division by one). |COF| is read as unsigned, so -32768 counts as
 * 32768.
 *   inter:          |L| = (max(|COF| - floor(QP / 2), 0) * R) >> 16
 *   normal intra:   |L| = (|COF| * R) >> 16 for the AC; the DC becomes
 *                   (DC + 4) >> 3 clamped to 1..254, and counts as nonzero
 *   advanced intra: |L| = (min(|COF| + floor(3 QP / 4), 32767) * R) >> 16
 * Without modQuant the levels are limited to -127..127 below QP 8 (inter and
 * normal intra) and at every QP (advanced intra).
 */
StatusCode qeviQuantInter_H263_16s_C1I(int16_t* pCoeffs, int32_t QP, int32_t* pCount, int32_t modQuant);
StatusCode qeviQuantIntra_H263_16s_C1I(int16_t* pCoeffs, int32_t QP, int32_t* pCount, int32_t advIntra,
                                       int32_t modQuant);

/*
 * Inverse quantization in place of the rows 0 to lastIndex / 8 (lastIndex 0 to
 * 63, else -11; later rows are left as they are). With q = QP for odd QP and
 * QP - 1 for even QP, formed in 32 bits:
 *   inter and normal intra AC: 0 stays 0, else L * 2QP + q with the sign of L,
 *                              clamped to -2048..2047, or with modQuant
 *                              saturated to -32768..32767;
 *   advanced intra:            L * 2QP, saturated to -32768..32767.
 * Normal intra: coefficient 0, the INTRADC level read as unsigned, becomes 8
 * times it (low 16 bits), and the AC rows are processed only for a lastIndex
 * above 0.
 */
StatusCode qeviQuantInvInter_H263_16s_C1I(int16_t* pCoeffs, int32_t lastIndex, int32_t QP, int32_t modQuant);
StatusCode qeviQuantInvIntra_H263_16s_C1I(int16_t* pCoeffs, int32_t lastIndex, int32_t QP, int32_t advIntra,
                                          int32_t modQuant);

/*
 * Decoding with inverse quantization: the decoders' syntax and faults, each
 * level stored reconstructed by the rules above (an extended level of 0 stays
 * 0). Inter and normal intra blocks use the zigzag scan; advanced intra blocks
 * scan 1 alternate vertical, 2 alternate horizontal, any other value zigzag.
 */
StatusCode qeviReconstructCoeffsInter_H263_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                                 int32_t* pLastPos, int32_t QP, int32_t modQuant);
/* Normal intra mode: the INTRADC code first (0 or 128: -191, last position -1,
 * block and cursor untouched), then with `coded` the AC codes; coefficient 0
 * becomes 8 times the DC level whatever the AC codes give. With `coded` off
 * the last position is 0 and coefficients 1 to 63 are not written. When the AC
 * codes fail the cursor stays behind the INTRADC code. In the advanced intra
 * mode `coded` is not read. */
StatusCode qeviReconstructCoeffsIntra_H263_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                                 int32_t* pLastPos, int32_t coded, int32_t QP, int32_t advIntra,
                                                 int32_t scan, int32_t modQuant);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H263_COEFFS_H */
