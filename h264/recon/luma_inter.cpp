// 8-bit luma inter macroblock reconstruction: the residual of a macroblock is
// added in place to the prediction the caller has placed in the picture.
#include "h264/recon/mb_common.h"
#include "h264/recon/recon_tables.h"
#include "h264/recon/residual_kernels.h"

namespace qev {
namespace {

// Walks the coded 4x4 blocks of a macroblock as the horizontal pairs 2j, 2j + 1
// (the two halves of one 8x4 row of a quadrant): pair(block, coeffs) when both
// are coded, one pair kernel doing the work of the two single-block calls (same
// samples, same residual), else single(block, coeffs) for the coded one. The
// cursor is stored back after every pair that had a coded block.
template <typename Pair, typename Single>
void forEachCodedPair4x4(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step, uint32_t cbp, Pair&& pair,
                         Single&& single) {
    MbCoeffCursor cursor(ppCoeff);
    for (int32_t j = 0; j < 8; ++j) {
        const bool left = (cbp & cbp::luma4x4(2 * j)) != 0;
        const bool right = (cbp & cbp::luma4x4(2 * j + 1)) != 0;
        uint8_t* block = pSrcDst + luma4x4Offset(2 * j, step);
        if (left && right)
            pair(block, cursor.take(2 * kCoeffs4x4));
        else if (left || right)
            single(right ? block + 4 : block, cursor.take(kCoeffs4x4));
        else
            continue;
        cursor.commit();
    }
}

}  // namespace

namespace impl {

StatusCode qeviReconstructLumaInter4x4MB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step, uint32_t cbp,
                                                        int32_t QP, const int16_t* pLevelScale, uint8_t bypass) {
    if (!ppCoeff || !pSrcDst || !*ppCoeff || !pLevelScale) return QEV_ERR_NULL_PTR;
    if (!isValidLumaQp(QP)) return QEV_ERR_RANGE;
    if ((cbp & cbp::kLuma4x4Mask) == 0) return QEV_OK;

    const DequantShiftRule rule = DequantShiftRule::coeff4x4(QP);
    if (useTransformBypass(bypass, QP)) {
        forEachCodedPair4x4(
            ppCoeff, pSrcDst, step, cbp,
            [&](uint8_t* block, int16_t* coeffs) { ownBypassAddFull4x4Pair_H264_16s8u(block, step, coeffs); },
            [&](uint8_t* block, int16_t* coeffs) { ownBypassAddFull4x4_H264_16s8u(block, step, block, step, coeffs); });
    } else {
        forEachCodedPair4x4(
            ppCoeff, pSrcDst, step, cbp,
            [&](uint8_t* block, int16_t* coeffs) {
                ownDequantTransformAddScaled4x4Pair_H264_16s8u(block, step, coeffs, pLevelScale, rule.rounding,
                                                               rule.rightShift, rule.leftShift);
            },
            [&](uint8_t* block, int16_t* coeffs) {
                ownDequantTransformAddScaled4x4_H264_16s8u(block, coeffs, pLevelScale, nullptr, block, step, step,
                                                           rule.rounding, rule.rightShift, rule.leftShift, 1);
            });
    }
    return QEV_OK;
}

StatusCode qeviReconstructLumaInter8x8MB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step, uint32_t cbp,
                                                        int32_t QP, const int16_t* pLevelScale, uint8_t bypass) {
    if (!ppCoeff || !pSrcDst || !*ppCoeff || !pLevelScale) return QEV_ERR_NULL_PTR;
    if (!isValidLumaQp(QP)) return QEV_ERR_RANGE;
    // Bits 0..15 decide whether there is work; only bits 0..3 name blocks.
    if ((cbp & 0xFFFFu) == 0) return QEV_OK;

    MbCoeffCursor cursor(ppCoeff);
    const bool lossless = useTransformBypass(bypass, QP);
    const DequantShiftRule rule = DequantShiftRule::coeff8x8(QP);
    for (int32_t k = 0; k < 4; ++k) {
        if (!(cbp & cbp::luma8x8(k))) continue;
        uint8_t* block = pSrcDst + luma8x8Offset(k, step);
        const int16_t* coeffs = cursor.take(kCoeffs8x8);
        cursor.commit();
        if (lossless)
            ownBypassAdd8x8_H264_16s8u(block, coeffs, step);
        else
            ownDequantTransformAddScaled8x8_H264_16s8u(block, coeffs, pLevelScale, step, rule.rounding,
                                                       rule.rightShift, rule.leftShift);
    }
    return QEV_OK;
}

StatusCode qeviReconstructLumaInterMB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step, uint32_t cbp,
                                                     int32_t QP) {
    if (!ppCoeff || !pSrcDst || !*ppCoeff) return QEV_ERR_NULL_PTR;
    if (!isValidLumaQp(QP)) return QEV_ERR_RANGE;
    if ((cbp & cbp::kLuma4x4Mask) == 0) return QEV_OK;

    forEachCodedPair4x4(
        ppCoeff, pSrcDst, step, cbp,
        [&](uint8_t* block, int16_t* coeffs) {
            ownDequantTransformAddFull4x4Pair_H264_16s8u(block, step, block, step, coeffs, QP);
        },
        [&](uint8_t* block, int16_t* coeffs) {
            ownDequantTransformAddFull4x4_H264_16s8u(block, step, block, step, coeffs, QP);
        });
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
