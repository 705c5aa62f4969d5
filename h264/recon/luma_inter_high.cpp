// High-bit-depth luma inter macroblock reconstruction: the residual of a
// macroblock's 4x4 or 8x8 blocks is added in place to the 16-bit prediction
// the caller has placed in the picture.
#include "h264/recon/high_common.h"
#include "h264/recon/mb_common.h"
#include "h264/recon/residual_high.h"
#include "qevvc.h"

namespace qev::impl {

StatusCode qeviReconstructLumaInter4x4_H264High_32s16u_IP1R(HighReconParams32s16u* pParams) {
    if (const StatusCode st = ownCheckHighReconLuma(pParams); st != QEV_OK) return st;
    const HighReconParams32s16u& p = *pParams;
    if ((p.cbp & cbp::kLuma4x4Mask) == 0) return QEV_OK;

    const bool bypass = useHighBypass(p);
    const HighScale4x4 scale(p.pLevelScale, p.qp);
    const HighSampleUpdate update = HighSampleUpdate::limited(p.bitDepth);
    HighCoeffCursor cursor(p.ppCoeff);
    for (int32_t k = 0; k < 16; ++k) {
        if ((p.cbp & cbp::luma4x4(k)) == 0) continue;
        int32_t* coeffs = cursor.take(kCoeffs4x4);
        cursor.commit();
        uint16_t* block = p.pSrcDst + luma4x4Offset(k, p.step);
        if (bypass)
            ownAddResidual4x4_32s16u(block, p.step, coeffs, update);
        else
            ownScaleTransformAdd4x4_32s16u(block, p.step, coeffs, scale, update);
    }
    return QEV_OK;
}

StatusCode qeviReconstructLumaInter8x8_H264High_32s16u_IP1R(HighReconParams32s16u* pParams) {
    if (const StatusCode st = ownCheckHighReconLuma(pParams); st != QEV_OK) return st;
    const HighReconParams32s16u& p = *pParams;
    // Bits 0..15 decide whether there is work; only bits 0..3 name blocks.
    if ((p.cbp & 0xFFFFu) == 0) return QEV_OK;

    const bool bypass = useHighBypass(p);
    const int32_t q6 = p.qp / 6;
    const HighSampleUpdate update = HighSampleUpdate::limited(p.bitDepth);
    HighCoeffCursor cursor(p.ppCoeff);
    for (int32_t k = 0; k < 4; ++k) {
        if ((p.cbp & cbp::luma8x8(k)) == 0) continue;
        int32_t* coeffs = cursor.take(kCoeffs8x8);
        cursor.commit();
        uint16_t* block = p.pSrcDst + luma8x8Offset(k, p.step);
        if (bypass)
            ownAddResidual8x8_32s16u(block, p.step, coeffs, update);
        else
            ownScaleTransformAdd8x8_32s16u(block, p.step, coeffs, p.pLevelScale, q6, update, HighKeep::Residual);
    }
    return QEV_OK;
}

}  // namespace qev::impl
