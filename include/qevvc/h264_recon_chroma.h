/* H.264 8-bit 4:2:0 chroma prediction and reconstruction. */
#ifndef QEVVC_H264_RECON_CHROMA_H
#define QEVVC_H264_RECON_CHROMA_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Chroma of one macroblock: an 8x8 block per component, either in two planes
 * that share one row step (_P2R) or in one plane holding U and V interleaved
 * byte by byte, U first (_C2R, 8 rows of 16 bytes). Steps are signed byte
 * distances between rows.
 *
 * ppSrcDstCoeff is the caller's cursor into a packed array of coefficients:
 * per set bit of cbp, in this order, the U DC block (bit 17, 4 values), the V
 * DC block (bit 18), U 4x4 blocks 0..3 (bits 19..22, 16 values each, raster
 * order) and V 4x4 blocks 0..3 (bits 23..26). On success the cursor has moved
 * past every unit present. Other cbp bits are ignored.
 *
 * Availability of the reconstruction forms is an IntraUnavailableFlags value
 * (a set bit marks a neighbour missing: 1 the left column, 4 the row above,
 * 16 the sample above-left); the stand-alone predictor takes an
 * IntraAvailableFlags value (a set bit marks it present: 1 the row above, 2 the
 * left column, 32 the sample above-left). Modes: 0 DC, 1 horizontal, 2
 * vertical, 3 plane. A mode that needs a neighbour marked missing gives
 * QEV_ERR_INTRA_NEIGHBOUR_MISSING (-117) with nothing written.
 *
 * The _P2R forms leave in the coefficient array the dequantized DC values of
 * each coded DC block and the residual of each coded 4x4 block (components in
 * transform bypass excepted); the _C2R forms leave it unchanged.
 */

/* Predicts one 8x8 block of one plane in place (step at least 8, IntraAvailableFlags). */
StatusCode qeviPredictIntraChroma8x8_H264_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep, int32_t mode,
                                                  uint32_t availability);

/* Adds the interleaved chroma residual with level-scale tables (QPs 0..39) and transform bypass. */
StatusCode qeviReconstructChromaInter4x4MB_H264_16s8u_C2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstUV,
                                                          int32_t srcDstStep, uint32_t cbp, uint32_t chromaQPU,
                                                          uint32_t chromaQPV, const int16_t* pLevelScaleU,
                                                          const int16_t* pLevelScaleV, uint32_t bypassFlag);

/* Adds the two-plane chroma residual with level-scale tables (QPs 0..39) and transform bypass. */
StatusCode qeviReconstructChromaInter4x4MB_H264_16s8u_P2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstU,
                                                          uint8_t* pSrcDstV, int32_t srcDstStep, uint32_t cbp,
                                                          uint32_t chromaQPU, uint32_t chromaQPV,
                                                          const int16_t* pLevelScaleU, const int16_t* pLevelScaleV,
                                                          uint8_t bypassFlag);

/* Adds the interleaved chroma residual with flat dequantization (one QP 0..39; step at least 1). */
StatusCode qeviReconstructChromaInterMB_H264_16s8u_C2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstUV,
                                                       int32_t srcDstStep, uint32_t cbp, uint32_t QP);

/* Adds the two-plane chroma residual with flat dequantization (one QP 0..39). */
StatusCode qeviReconstructChromaInterMB_H264_16s8u_P2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstU,
                                                       uint8_t* pSrcDstV, int32_t srcDstStep, uint32_t cbp,
                                                       uint32_t QP);

/* Predicts the interleaved chroma in place, then adds its residual with level-scale tables and bypass. */
StatusCode qeviReconstructChromaIntra4x4MB_H264_16s8u_C2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstUV,
                                                          int32_t srcDstStep, int32_t mode, uint32_t cbp,
                                                          uint32_t chromaQPU, uint32_t chromaQPV,
                                                          uint32_t availability, const int16_t* pLevelScaleU,
                                                          const int16_t* pLevelScaleV, uint32_t bypassFlag);

/* Predicts the two-plane chroma in place, then adds its residual with level-scale tables and bypass. */
StatusCode qeviReconstructChromaIntra4x4MB_H264_16s8u_P2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstU,
                                                          uint8_t* pSrcDstV, int32_t srcDstStep, int32_t mode,
                                                          uint32_t cbp, uint32_t chromaQPU, uint32_t chromaQPV,
                                                          uint8_t availability, const int16_t* pLevelScaleU,
                                                          const int16_t* pLevelScaleV, uint8_t bypassFlag);

/* Predicts the interleaved chroma in place, then adds its residual with flat dequantization (step at least 1). */
StatusCode qeviReconstructChromaIntraMB_H264_16s8u_C2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstUV,
                                                       int32_t srcDstStep, int32_t mode, uint32_t cbp, uint32_t QP,
                                                       uint32_t availability);

/* Predicts the two-plane chroma in place, then adds its residual with flat dequantization. */
StatusCode qeviReconstructChromaIntraMB_H264_16s8u_P2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstU,
                                                       uint8_t* pSrcDstV, int32_t srcDstStep, uint32_t mode,
                                                       uint32_t cbp, uint32_t QP, uint8_t availability);

/* Two-plane DC or vertical prediction with the left neighbours judged per 4-row half (availTop for rows
 * 0..3 and the row above, availBottom for rows 4..7), then the level-scaled residual with bypass. */
StatusCode qeviReconstructChromaIntraHalfs4x4MB_H264_16s8u_P2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstU,
                                                               uint8_t* pSrcDstV, int32_t srcDstStep, int32_t mode,
                                                               uint32_t cbp, uint32_t chromaQPU, uint32_t chromaQPV,
                                                               uint8_t availTop, uint8_t availBottom,
                                                               const int16_t* pLevelScaleU,
                                                               const int16_t* pLevelScaleV, uint8_t bypassFlag);

/* The same as qeviReconstructChromaIntraHalfs4x4MB_H264_16s8u_P2R. */
StatusCode qeviReconstructChromaIntraHalves4x4MB_H264_16s8u_P2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstU,
                                                                uint8_t* pSrcDstV, int32_t srcDstStep, int32_t mode,
                                                                uint32_t cbp, uint32_t chromaQPU, uint32_t chromaQPV,
                                                                uint8_t availTop, uint8_t availBottom,
                                                                const int16_t* pLevelScaleU,
                                                                const int16_t* pLevelScaleV, uint8_t bypassFlag);

/* Two-plane DC or vertical prediction with per-half left availability, then the flat residual. */
StatusCode qeviReconstructChromaIntraHalfsMB_H264_16s8u_P2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstU,
                                                            uint8_t* pSrcDstV, int32_t srcDstStep, int32_t mode,
                                                            uint32_t cbp, uint32_t QP, uint8_t availTop,
                                                            uint8_t availBottom);

/* The same as qeviReconstructChromaIntraHalfsMB_H264_16s8u_P2R. */
StatusCode qeviReconstructChromaIntraHalvesMB_H264_16s8u_P2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstU,
                                                             uint8_t* pSrcDstV, int32_t srcDstStep, int32_t mode,
                                                             uint32_t cbp, uint32_t QP, uint8_t availTop,
                                                             uint8_t availBottom);

/* Interleaved DC or vertical prediction with per-half left availability, then the flat residual (step at least 1). */
StatusCode qeviReconstructChromaIntraHalvesMB_H264_16s8u_C2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstUV,
                                                             int32_t srcDstStep, int32_t mode, uint32_t cbp,
                                                             uint32_t QP, uint32_t availTop, uint32_t availBottom);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_RECON_CHROMA_H */
