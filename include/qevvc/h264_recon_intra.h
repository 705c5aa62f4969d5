/* H.264 8-bit luma intra prediction and intra macroblock reconstruction.
 *
 * The stand-alone predictors take IntraAvailableFlags (a set bit means the
 * neighbour IS available: 1 the row above, 2 the left column, 32 the sample
 * above-left, 64 the samples above-right). The macroblock reconstruction
 * functions take IntraUnavailableFlags (a set bit means the neighbour is NOT
 * available: 1 the left column, 4 the row above, 16 the sample above-left, 32
 * the samples above-right). Status 11 is a warning: a 4x4 prediction used the
 * fill value 128 for a missing neighbour its mode needs (the work is complete);
 * -117: a 16x16 mode needs a neighbour marked missing (nothing is written). */
#ifndef QEVVC_H264_RECON_INTRA_H
#define QEVVC_H264_RECON_INTRA_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Predicts the 16x16 block at pSrcDst in place with Intra16x16PredMode mode (0..3). */
StatusCode qeviPredictIntra_16x16_H264_8u_C1IR(uint8_t* pSrcDst, int32_t step, int32_t mode, int32_t availability);

/* Predicts the 4x4 block at pSrcDst in place with Intra4x4PredMode mode (0..8); 11 when 128 stood in. */
StatusCode qeviPredictIntra_4x4_H264_8u_C1IR(uint8_t* pSrcDst, int32_t step, int32_t mode, int32_t availability);

/* Intra_4x4 macroblock, level-scaled dequantization or transform bypass; cbp bits 1..16. */
StatusCode qeviReconstructLumaIntra4x4MB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step,
                                                        const int32_t* pModes, uint32_t cbp, int32_t QP,
                                                        uint8_t availability, const int16_t* pLevelScale,
                                                        uint8_t bypass);

/* Intra_4x4 macroblock, flat dequantization; cbp bits 1..16. */
StatusCode qeviReconstructLumaIntraMB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step,
                                                     const int32_t* pModes, uint32_t cbp, int32_t QP,
                                                     uint8_t availability);

/* Upper 16x8 half of an Intra_4x4 macroblock (blocks 0..7), level-scaled or bypass; cbp bits 0..7. */
StatusCode qeviReconstructLumaIntraHalf4x4MB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step,
                                                            const int32_t* pModes, uint32_t cbp, int32_t QP,
                                                            uint8_t availability, const int16_t* pLevelScale,
                                                            uint8_t bypass);

/* Upper 16x8 half of an Intra_4x4 macroblock, flat dequantization; cbp bits 0..7; step below 1 gives -14. */
StatusCode qeviReconstructLumaIntraHalfMB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step,
                                                         const int32_t* pModes, uint32_t cbp, int32_t QP,
                                                         uint8_t availability);

/* Intra_16x16 macroblock, flat dequantization; cbp bit 0 the DC block, bits 1..16 the AC blocks. */
StatusCode qeviReconstructLumaIntra16x16MB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step,
                                                          int32_t mode, uint32_t cbp, int32_t QP,
                                                          uint8_t availability);

/* Intra_16x16 macroblock, level-scaled dequantization or transform bypass. */
StatusCode qeviReconstructLumaIntra_16x16MB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step,
                                                           int32_t mode, uint32_t cbp, int32_t QP,
                                                           uint8_t availability, const int16_t* pLevelScale,
                                                           uint8_t bypass);

/* Intra_8x8 macroblock (four 8x8 blocks), level-scaled (64 factors) or bypass; cbp bits 0..3. */
StatusCode qeviReconstructLumaIntra8x8MB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step,
                                                        const int32_t* pModes, uint32_t cbp, int32_t QP,
                                                        uint8_t availability, const int16_t* pLevelScale,
                                                        uint8_t bypass);

/* Upper 16x8 half of an Intra_8x8 macroblock (two 8x8 blocks); cbp bits 0 and 1. */
StatusCode qeviReconstructLumaIntraHalf8x8MB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step,
                                                            const int32_t* pModes, uint32_t cbp, int32_t QP,
                                                            uint8_t availability, const int16_t* pLevelScale,
                                                            uint8_t bypass);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_RECON_INTRA_H */
