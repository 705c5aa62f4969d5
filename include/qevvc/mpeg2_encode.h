/* MPEG-1/2 block encoding: the 8x8 forward and inverse DCT of interleaved two-channel blocks, MPEG-2
 * quantization with its non-zero counts, and the intra and non-intra block code writers. */
#ifndef QEVVC_MPEG2_ENCODE_H
#define QEVVC_MPEG2_ENCODE_H

#include "qevvc.h"
#include "qevvc/vlc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * 8x8 DCT of one block of an interleaved two-channel picture: 8 rows of 16
 * bytes, row r at pSrc/pDst + r x step (a signed distance; 0 and negative
 * steps are honoured), byte 2n the U sample and byte 2n + 1 the V sample of
 * column n. Coefficient blocks are 64 contiguous values, index 8v + u
 * (vertical frequency v, horizontal frequency u), scaled so that a flat
 * block of value s has the DC 8s; samples enter without a level shift.
 *
 * The transform is a fixed-point row-column DCT whose every rounding,
 * saturation and 16-bit shift is fixed, so results are bit-exact. The
 * inverse clamps samples to 0..255.
 *
 * Inverse: flags bit 1 set fills U, bit 0 set fills V, with the byte
 * (c0 >> 3) & 255 of the block's first coefficient c0 (only c0 is read; a DC
 * outside 0..2047 keeps the low 8 bits); other bits are ignored. A channel
 * with its bit clear is inverse-transformed.
 *
 * -8 for a null pointer, nothing written; otherwise 0.
 */
StatusCode qeviDCT8x8Fwd_8u16s_C2P2(const uint8_t* pSrc, int32_t srcStep, int16_t* pDstU, int16_t* pDstV);
StatusCode qeviDCT8x8InvOrSet_16s8u_P2C2(const int16_t* pSrcU, const int16_t* pSrcV, uint8_t* pDst, int32_t dstStep,
                                         int32_t flags);

/*
 * MPEG-2 quantization of one 8x8 block in place, truncating toward zero, and
 * the number of non-zero results (intra: coefficients 1..63; the intra DC is
 * left as it is and never counted).
 *
 * With reciprocal weights R (64 floats in raster order, R[k] = 1/W[k]), in
 * single precision rounded to nearest whatever the caller's MXCSR rounding
 * field holds (it is set for the call and restored):
 *   x = (c x (16 / Q)) x R[k], each product rounded; the level is x truncated
 *   to 32 bits (out of range and NaN give -2^31), saturated to 16 bits and
 *   clamped to -2047..2047.
 * The intra function without a matrix uses the reciprocals of the default
 * intra matrix, each rounded to six decimals. The non-intra function without
 * a matrix computes, for Q of 2 or more, (|c| x r) >> 16 with
 * r = (Q / 2 + 65536) / Q, at most 2047, with the sign of c (|-32768| counts
 * as 32767); for Q of 1 or less it leaves the block unchanged and only counts.
 * Negative Q are taken as they come.
 *
 * -8 for a null block or count, -10 for Q = 0, nothing written; otherwise 0.
 */
StatusCode qeviQuantIntra_MPEG2_16s_C1I(int16_t* pSrcDst, int32_t QP, const float* pQPMatrix, int32_t* pCount);
StatusCode qeviQuant_MPEG2_16s_C1I(int16_t* pSrcDst, int32_t QP, const float* pQPMatrix, int32_t* pCount);

/*
 * Block code writers. The output position is the word pointer *ppBitStream
 * and the number of free bits *pFreeBits of that word (32 for an empty word,
 * 1..32): bits go from the most significant end of each native 32-bit word.
 * The current word is ORed with the first bits; a word that a code enters by
 * crossing a boundary is stored whole; a code ending exactly at a word's end
 * leaves the count at 32 and the pointer on the next word, untouched. The
 * bits from the position on must be zero on entry. There is no capacity
 * argument: one block touches at most 67 words from the one the position
 * starts in (at most 2,091 bits).
 *
 * Levels are 64 values in raster order; scan[p] & 63 is the raster index of
 * scan position p (entries 1..63 are read). Each (run, level) is written with
 * the table's code (code << 16 | length at centre + level of row run), or as
 * the 24-bit escape 000001, run (6 bits), level (12 bits, saturated to
 * -2047..2047) when the run is above the table's largest run (header bits
 * 20-31, signed), |level| above the row's largest level, or the entry's length
 * is 0 or above 32. The walk ends once `count` non-zero levels are written or
 * at position 63; the end-of-block code (EOBLen bits of EOBCode) follows.
 *
 * Intra: the DC difference d = block[0] - *pDCPred (the predictor becomes
 * block[0]), its size s (bits of |d|, 0..11) written with entry s of
 * pDCSizeTable ({code, length} pairs), then s bits of d (d > 0) or of
 * d + 2^s - 1; count is the number of non-zero AC levels. Non-intra: a first
 * level of +1 or -1 is written 10 or 11, another non-zero one as the pair
 * (0, level), a zero one not at all (the walk then starts with run 1); count
 * includes it.
 *
 * Status, each before anything is written: -8 for a null pointer or a null
 * *ppBitStream; -5 for a free-bit count outside 1..32; -11 (intra) for a DC
 * size above 11, the predictor unchanged; -6 for an end-of-block length or a
 * DC size code length outside 0..32. Otherwise 0.
 */
StatusCode qeviPutIntraBlock(uint32_t** ppBitStream, int32_t* pFreeBits, const int16_t* pSrcBlock, int32_t* pDCPred,
                             const uint32_t* pDCSizeTable, const RunLevelEncodeTable* pACTable,
                             const int32_t* pScanMatrix, int32_t EOBLen, int32_t EOBCode, int32_t count);
StatusCode qeviPutNonIntraBlock(uint32_t** ppBitStream, int32_t* pFreeBits, const int16_t* pSrcBlock,
                                const RunLevelEncodeTable* pACTable, const int32_t* pScanMatrix, int32_t EOBLen,
                                int32_t EOBCode, int32_t count);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_MPEG2_ENCODE_H */
