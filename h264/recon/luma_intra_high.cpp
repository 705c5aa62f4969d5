// High-bit-depth luma intra macroblock reconstruction: Intra_4x4 (whole
// macroblock and 16x8 halves), Intra_16x16 and Intra_8x8 (whole macroblock and
// halves) on 16-bit samples. Each block is predicted in place from the
// reconstructed samples around it, with F = 2^(bd - 1) for a missing
// neighbour, then gets its residual, so later blocks predict from earlier ones.
#include "h264/recon/high_common.h"
#include "h264/recon/intra_pred_luma_16u.h"
#include "h264/recon/mb_common.h"
#include "h264/recon/recon_tables.h"
#include "h264/recon/residual_high.h"
#include "qevvc.h"

namespace qev {

namespace {

// The Intra_4x4 forms: 16 blocks with coded bit k + 1 (Whole), or the 8 blocks
// of a half with coded bit k. The whole form saturates its coefficients to
// 16 bits, keeps the scaled values and clamps s + r; the Half form scales the
// coefficients as they are, keeps the residual, leaves an all-zero block's
// prediction alone and limits r first. A mode outside 0..8 stops at its block
// with -11, the blocks before it reconstructed and *ppCoeff as on entry.
template <bool Whole>
StatusCode reconstructIntra4x4High(const HighReconParams32s16u* pParams, const int32_t* pModes,
                                   uint32_t availability) {
    if (const StatusCode st = ownCheckHighReconLuma(pParams, pModes == nullptr); st != QEV_OK) return st;
    const HighReconParams32s16u& p = *pParams;
    constexpr int32_t kBlocks = Whole ? 16 : 8;
    constexpr int32_t kCbpShift = Whole ? 1 : 0;

    const bool bypass = useHighBypass(p);
    const HighScale4x4 scale(p.pLevelScale, p.qp);
    const HighSampleUpdate update =
        Whole ? HighSampleUpdate::sumOnly(p.bitDepth) : HighSampleUpdate::limited(p.bitDepth);
    const uint16_t fill = highFillValue(p.bitDepth);
    HighCoeffCursor cursor(p.ppCoeff);
    bool filled = false;
    for (int32_t k = 0; k < kBlocks; ++k) {
        const int32_t mode = pModes[k];
        if (static_cast<uint32_t>(mode) > 8u) return QEV_ERR_RANGE;
        uint16_t* block = p.pSrcDst + luma4x4Offset(k, p.step);
        const int32_t flags = blockAvailability(kNeighbours4x4[k], availability);
        filled |= LumaIntra4x4PredTable16u[mode](block, p.step, flags, fill) != 0;
        if ((p.cbp >> (k + kCbpShift) & 1u) == 0) continue;
        int32_t* coeffs = cursor.take(kCoeffs4x4);
        if (bypass)
            ownAddResidual4x4_32s16u(block, p.step, coeffs, update);
        else if constexpr (Whole)
            ownSatScaleTransformAdd4x4_32s16u(block, p.step, coeffs, scale, update);
        else if (!ownIsZero4x4_32s(coeffs))
            ownScaleTransformAdd4x4_32s16u(block, p.step, coeffs, scale, update);
    }
    cursor.commit();
    return filled ? kStatusIntraFillUsed : QEV_OK;
}

// The Intra_8x8 forms: 4 blocks (whole macroblock) or 2 (half), coded bit k.
template <int32_t Blocks>
StatusCode reconstructIntra8x8High(const HighReconParams32s16u* pParams, const int32_t* pModes,
                                   uint32_t availability) {
    if (const StatusCode st = ownCheckHighReconLuma(pParams, pModes == nullptr); st != QEV_OK) return st;
    const HighReconParams32s16u& p = *pParams;

    const bool bypass = useHighBypass(p);
    const int32_t q6 = p.qp / 6;
    const HighSampleUpdate update = HighSampleUpdate::limited(p.bitDepth);
    const uint16_t fill = highFillValue(p.bitDepth);
    HighCoeffCursor cursor(p.ppCoeff);
    for (int32_t k = 0; k < Blocks; ++k) {
        const int32_t mode = pModes[k];
        if (static_cast<uint32_t>(mode) > 8u) return QEV_ERR_RANGE;
        uint16_t* block = p.pSrcDst + luma8x8Offset(k, p.step);
        const int32_t flags = blockAvailability(kNeighbours8x8[k], availability);
        Intra8x8RefSamples<uint16_t> ref;
        ownGetIntra8x8RefSamples_H264_16u(&ref, block, p.step, flags, fill);
        ownPredictIntra8x8_H264_16u(&ref, block, p.step, mode, flags, fill);
        if ((p.cbp >> k & 1u) == 0) continue;
        int32_t* coeffs = cursor.take(kCoeffs8x8);
        if (bypass)
            ownAddResidual8x8_32s16u(block, p.step, coeffs, update);
        else
            ownScaleTransformAdd8x8_32s16u(block, p.step, coeffs, p.pLevelScale, q6, update, HighKeep::Scaled);
    }
    cursor.commit();
    return QEV_OK;
}

void predictIntra16x16High(uint16_t* pSrcDst, int32_t step, int32_t mode, uint32_t unavailable, int32_t bitDepth) {
    switch (mode) {
        case 0: ownPredictIntra16x16Vertical_H264_16u(pSrcDst, step); break;
        case 1: ownPredictIntra16x16Horizontal_H264_16u(pSrcDst, step); break;
        case 2:
            ownPredictIntra16x16DC_H264_16u(pSrcDst, step, (unavailable & unavail::kTop) != 0,
                                            (unavailable & unavail::kLeft) != 0, highFillValue(bitDepth));
            break;
        default: ownPredictIntra16x16Plane_H264_16u(pSrcDst, step, highMaxSample(bitDepth)); break;
    }
}

}  // namespace

namespace impl {

StatusCode qeviReconstructLumaIntra4x4_H264High_32s16u_IP1R(HighReconParams32s16u* pParams, const int32_t* pModes,
                                                           uint32_t availability) {
    return reconstructIntra4x4High<true>(pParams, pModes, availability);
}

StatusCode qeviReconstructLumaIntraHalf4x4_H264High_32s16u_IP1R(HighReconParams32s16u* pParams, const int32_t* pModes,
                                                               uint32_t availability) {
    return reconstructIntra4x4High<false>(pParams, pModes, availability);
}

StatusCode qeviReconstructLumaIntra16x16_H264High_32s16u_IP1R(HighReconParams32s16u* pParams, int32_t mode,
                                                             uint32_t availability) {
    if (const StatusCode st = ownCheckHighReconLuma(pParams); st != QEV_OK) return st;
    if (const StatusCode st = checkIntra16x16Mode(mode, availability); st != QEV_OK) return st;
    const HighReconParams32s16u& p = *pParams;
    predictIntra16x16High(p.pSrcDst, p.step, mode, availability, p.bitDepth);
    if ((p.cbp & (cbp::kLumaDc | cbp::kLuma4x4Mask)) == 0) return QEV_OK;

    const bool bypass = useHighBypass(p);
    const HighScale4x4 scale(p.pLevelScale, p.qp);
    const HighSampleUpdate update = HighSampleUpdate::limited(p.bitDepth);
    HighCoeffCursor cursor(p.ppCoeff);
    const int32_t* dc = ZeroDcBlock32s;
    if (p.cbp & cbp::kLumaDc) {
        int32_t* dcBlock = cursor.take(kCoeffsLumaDc);
        cursor.commit();
        if (!bypass) ownTransformScaleLumaDc_32s(dcBlock, p.pLevelScale[0], p.qp / 6);
        dc = dcBlock;
    }
    for (int32_t k = 0; k < 16; ++k) {
        uint16_t* block = p.pSrcDst + luma4x4Offset(k, p.step);
        const int32_t blockDc = dc[luma4x4Raster(k)];
        if (p.cbp & cbp::luma4x4(k)) {
            int32_t* coeffs = cursor.take(kCoeffs4x4);
            cursor.commit();
            if (bypass) {
                coeffs[0] = blockDc;
                ownAddResidual4x4_32s16u(block, p.step, coeffs, update);
            } else {
                ownScaleTransformAddAc4x4_32s16u(block, p.step, coeffs, blockDc, scale, update);
            }
        } else if (blockDc != 0) {
            // Under bypass the DC is the residual of the top-left sample alone.
            if (bypass)
                block[0] = highUpdateSample(block[0], blockDc, p.bitDepth);
            else
                ownAddConstant4x4_32s16u(block, p.step, highDcOnlyResidual(blockDc), update);
        }
    }
    return QEV_OK;
}

StatusCode qeviReconstructLumaIntra8x8_H264High_32s16u_IP1R(HighReconParams32s16u* pParams, const int32_t* pModes,
                                                           uint32_t availability) {
    return reconstructIntra8x8High<4>(pParams, pModes, availability);
}

StatusCode qeviReconstructLumaIntraHalf8x8_H264High_32s16u_IP1R(HighReconParams32s16u* pParams, const int32_t* pModes,
                                                               uint32_t availability) {
    return reconstructIntra8x8High<2>(pParams, pModes, availability);
}

}  // namespace impl

}  // namespace qev
