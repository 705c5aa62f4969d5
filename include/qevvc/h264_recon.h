/* H.264 8-bit luma inter macroblock reconstruction and residual addition. */
#ifndef QEVVC_H264_RECON_H
#define QEVVC_H264_RECON_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Status values of the 8-bit and high-bit-depth H.264 macroblock reconstruction. */
enum {
    QEV_WARN_INTRA_NEIGHBOUR_FILLED = 11,  /* a 4x4 intra prediction used the fill value 128 for a missing neighbour */
    QEV_ERR_INTRA_NEIGHBOUR_MISSING = -117 /* an intra mode needs a neighbour marked missing; nothing written */
};

/* Dequantizes (flat, QP 0..51), inverse-transforms one 4x4 block and adds it to pPred into pDst; with acFlag nonzero
 * the residual replaces the coefficients. pDC (already dequantized) replaces coefficient 0 when given; pCoeffs may be
 * null when pDC is given and acFlag is 0. */
StatusCode qeviDequantTransformResidualAndAdd_H264_16s_C1I(const uint8_t* pPred, int16_t* pCoeffs, const int16_t* pDC,
                                                           uint8_t* pDst, int32_t predStep, int32_t dstStep, int32_t QP,
                                                           int32_t acFlag);

/* Adds the 4x4-transform luma residual of an inter macroblock (cbp bits 1..16) to the prediction in pSrcDst, with a
 * 16-entry level-scale table or transform bypass (bypass nonzero and QP 0); coded blocks are left holding the
 * residual outside bypass. */
StatusCode qeviReconstructLumaInter4x4MB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step, uint32_t cbp,
                                                        int32_t QP, const int16_t* pLevelScale, uint8_t bypass);

/* Adds the 8x8-transform luma residual of an inter macroblock (cbp bits 0..3) to the prediction in pSrcDst, with a
 * 64-entry level-scale table or transform bypass; the coefficients are left unchanged. */
StatusCode qeviReconstructLumaInter8x8MB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step, uint32_t cbp,
                                                        int32_t QP, const int16_t* pLevelScale, uint8_t bypass);

/* Adds the 4x4-transform luma residual of an inter macroblock (cbp bits 1..16), flat dequantization, to the
 * prediction in pSrcDst; the coefficients are left unchanged. */
StatusCode qeviReconstructLumaInterMB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step, uint32_t cbp,
                                                     int32_t QP);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_RECON_H */
