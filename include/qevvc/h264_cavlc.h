/* H.264 CAVLC and Exp-Golomb decoding, CAVLC syntax values for encoding. */
#ifndef QEVVC_H264_CAVLC_H
#define QEVVC_H264_CAVLC_H

#include "qevvc.h"
#include "qevvc/vlc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The CAVLC decoders read one residual block at the word bit cursor with the
 * caller's coeff_token, total_zeros and run_before tables (VlcDecodeTable
 * layout; a coeff_token leaf holds (TotalCoeff << 8) | TrailingOnes). A block
 * with coefficients is written in raster order at *ppPosCoefbuf, which then
 * moves past it; an empty block is not written. Scan tables hold 16 raster
 * positions (0 to 15); each entry is used modulo 16. A bit index outside 0..31
 * gives -5 before anything is read or written. On an invalid code the cursor
 * goes back to the block's start and the result is -74.
 */

/* 4x4 block (maxNumCoeff 16 or 15), 16-bit coefficients. */
StatusCode qeviDecodeCAVLCCoeffs_H264_1u16s(uint32_t** ppBitStream, int32_t* pBitOffset, int16_t* pNumCoeff,
                                            int16_t** ppPosCoefbuf, int32_t nC, int16_t maxNumCoeff,
                                            const VlcDecodeTable* const* ppTblCoeffToken,
                                            const VlcDecodeTable* const* ppTblTotalZeros,
                                            const VlcDecodeTable* const* ppTblRunBefore, const int32_t* pScan);
/* 4x4 block (maxNumCoeff 16 or 15), 32-bit coefficients. */
StatusCode qeviDecodeCAVLCCoeffs_H264_1u32s(uint32_t** ppBitStream, int32_t* pBitOffset, int16_t* pNumCoeff,
                                            int32_t** ppPosCoefbuf, int32_t nC, int16_t maxNumCoeff,
                                            const VlcDecodeTable* const* ppTblCoeffToken,
                                            const VlcDecodeTable* const* ppTblTotalZeros,
                                            const VlcDecodeTable* const* ppTblRunBefore, const int32_t* pScan);
/* 4x4 block restricted to the scan positions startIdx to endIdx, 16-bit coefficients. */
StatusCode qeviDecodeCAVLCCoeffsIdxs_H264_1u16s(uint32_t** ppBitStream, int32_t* pBitOffset, int16_t* pNumCoeff,
                                                int16_t** ppPosCoefbuf, int32_t nC, int16_t maxNumCoeff,
                                                const VlcDecodeTable* const* ppTblCoeffToken,
                                                const VlcDecodeTable* const* ppTblTotalZeros,
                                                const VlcDecodeTable* const* ppTblRunBefore, const int32_t* pScan,
                                                int32_t startIdx, int32_t endIdx);
/* 4:2:0 chroma DC block (4 coefficients), 16-bit coefficients. */
StatusCode qeviDecodeCAVLCChromaDcCoeffs_H264_1u16s(uint32_t** ppBitStream, int32_t* pBitOffset, int16_t* pNumCoeff,
                                                    int16_t** ppPosCoefbuf, const VlcDecodeTable* pTblCoeffToken,
                                                    const VlcDecodeTable* const* ppTblTotalZeros,
                                                    const VlcDecodeTable* const* ppTblRunBefore);
/* 4:2:0 chroma DC block (4 coefficients), 32-bit coefficients. */
StatusCode qeviDecodeCAVLCChromaDcCoeffs_H264_1u32s(uint32_t** ppBitStream, int32_t* pBitOffset, int16_t* pNumCoeff,
                                                    int32_t** ppPosCoefbuf, const VlcDecodeTable* pTblCoeffToken,
                                                    const VlcDecodeTable* const* ppTblTotalZeros,
                                                    const VlcDecodeTable* const* ppTblRunBefore);
/* 4:2:2 chroma DC block (8 coefficients, 2 wide and 4 high), 16-bit coefficients. */
StatusCode qeviDecodeCAVLCChroma422DcCoeffs_H264_1u16s(uint32_t** ppBitStream, int32_t* pBitOffset,
                                                       int16_t* pNumCoeff, int16_t** ppPosCoefbuf,
                                                       const VlcDecodeTable* pTblCoeffToken,
                                                       const VlcDecodeTable* const* ppTblTotalZeros,
                                                       const VlcDecodeTable* const* ppTblRunBefore);
/* 4:2:2 chroma DC block (8 coefficients, 2 wide and 4 high), 32-bit coefficients. */
StatusCode qeviDecodeCAVLCChroma422DcCoeffs_H264_1u32s(uint32_t** ppBitStream, int32_t* pBitOffset,
                                                       int16_t* pNumCoeff, int32_t** ppPosCoefbuf,
                                                       const VlcDecodeTable* pTblCoeffToken,
                                                       const VlcDecodeTable* const* ppTblTotalZeros,
                                                       const VlcDecodeTable* const* ppTblRunBefore);

/* Reads one Exp-Golomb code, ue(v) or (isSigned nonzero) se(v), into 16 bits; longer codes are skipped and give 0.
 * Both forms refuse a bit index outside 0..31 with -5. */
StatusCode qeviDecodeExpGolombOne_H264_1u16s(uint32_t** ppBitStream, int32_t* pBitOffset, int16_t* pDst,
                                             uint8_t isSigned);
/* Reads one Exp-Golomb code, ue(v) or (isSigned nonzero) se(v), into 32 bits. */
StatusCode qeviDecodeExpGolombOne_H264_1u32s(uint32_t** ppBitStream, int32_t* pBitOffset, int32_t* pDst,
                                             int32_t isSigned);

/*
 * The encoders turn one block into CAVLC syntax values: TrailingOnes, their
 * signs (first trailing one in the most significant used bit), TotalCoeff,
 * total_zeros, the other levels from the highest scan position down
 * (TotalCoeff - TrailingOnes entries) and the run of each nonzero coefficient
 * but the last (TotalCoeff - 1 entries). Scan entries are used modulo 16.
 */

/* 4x4 block, scan positions firstIdx to lastIdx of pScan, 16-bit coefficients. */
StatusCode qeviEncodeCoeffsCAVLC_H264_16s(const int16_t* pSrc, uint8_t firstIdx, const int32_t* pScan,
                                          uint8_t lastIdx, uint8_t* pTrailingOnes, uint8_t* pTrailingOneSigns,
                                          uint8_t* pNumCoeffs, uint8_t* pTotalZeros, int16_t* pLevels,
                                          uint8_t* pRuns);
/* 4x4 block, scan positions firstIdx to lastIdx of pScan, 32-bit coefficients. */
StatusCode qeviEncodeCoeffsCAVLC_H264_32s(const int32_t* pSrc, int32_t firstIdx, const int32_t* pScan,
                                          int32_t lastIdx, uint8_t* pTrailingOnes, uint8_t* pTrailingOneSigns,
                                          uint8_t* pNumCoeffs, uint8_t* pTotalZeros, int32_t* pLevels,
                                          uint8_t* pRuns);
/* 2x2 chroma DC block, 16-bit values. */
StatusCode qeviEncodeChromaDcCoeffsCAVLC_H264_16s(const int16_t* pSrc, uint8_t* pTrailingOnes,
                                                  uint8_t* pTrailingOneSigns, uint8_t* pNumCoeffs,
                                                  uint8_t* pTotalZeros, int16_t* pLevels, uint8_t* pRuns);
/* 2x2 chroma DC block, 32-bit values. */
StatusCode qeviEncodeCoeffsCAVLCChromaDC2x2_H264_32s(const int32_t* pSrc, uint8_t* pTrailingOnes,
                                                     uint8_t* pTrailingOneSigns, uint8_t* pNumCoeffs,
                                                     uint8_t* pTotalZeros, int32_t* pLevels, uint8_t* pRuns);
/* 2x4 (4:2:2) chroma DC block in raster order, visited in the 4:2:2 chroma DC scan, 16-bit values. */
StatusCode qeviEncodeCoeffsCAVLCChromaDC2x4_H264_16s(const int16_t* pSrc, uint8_t* pTrailingOnes,
                                                     uint8_t* pTrailingOneSigns, uint8_t* pNumCoeffs,
                                                     uint8_t* pTotalZeros, int16_t* pLevels, uint8_t* pRuns);
/* 2x4 (4:2:2) chroma DC block in raster order, visited in the 4:2:2 chroma DC scan, 32-bit values. */
StatusCode qeviEncodeCoeffsCAVLCChromaDC2x4_H264_32s(const int32_t* pSrc, uint8_t* pTrailingOnes,
                                                     uint8_t* pTrailingOneSigns, uint8_t* pNumCoeffs,
                                                     uint8_t* pTotalZeros, int32_t* pLevels, uint8_t* pRuns);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_CAVLC_H */
