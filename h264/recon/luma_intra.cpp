// 8-bit H.264 luma intra macroblock reconstruction: Intra_4x4 (whole macroblock
// and 16x8 halves, flat and level-scaled), Intra_16x16 (flat and level-scaled)
// and Intra_8x8 (whole macroblock and halves). Each block is predicted in place
// from the reconstructed samples around it, then gets its residual, so later
// blocks predict from earlier reconstructed ones.
#include <cstdint>

#include "frame/common.h"
#include "h264/entropy/dequant_tables.h"
#include "h264/recon/intra_pred_luma.h"
#include "h264/recon/mb_common.h"
#include "h264/recon/recon_tables.h"
#include "h264/recon/residual_kernels.h"
#include "qevvc.h"

namespace qev {

namespace {

// The residual path of the Intra_4x4 forms.
enum class Residual4x4 {
    Flat,      // DequantScale4x4Table16s, coefficients left unchanged
    FlatHalf,  // DequantScale4x4Table16s, the residual replaces the coefficients
    Scaled,    // level-scale table, the residual replaces the coefficients
    Bypass,    // coefficients added as they stand
};

// Blocks 0 .. blocks-1 of an Intra_4x4 macroblock or half. Block k's coded bit
// is bit k + cbpShift. A mode outside 0..8 stops at its block with -11, the
// blocks before it reconstructed and *ppCoeff as on entry.
StatusCode reconstructIntra4x4Blocks(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step, const int32_t* pModes,
                                     uint32_t cbp, int32_t QP, uint32_t unavailable, const int16_t* pLevelScale,
                                     Residual4x4 residual, int blocks, int cbpShift) {
    // The cursor keeps its own read position, and the single commit after the loop publishes it.
    // The early return on a bad mode therefore leaves the caller's pointer where it was, although
    // earlier blocks are already reconstructed.
    MbCoeffCursor cursor(ppCoeff);
    const DequantShiftRule rule = DequantShiftRule::coeff4x4(QP);
    // Collects over all blocks whether a predictor returned nonzero. It changes just the final
    // status, so a macroblock that reports kStatusIntraFillUsed is still fully reconstructed.
    bool filled = false;
    for (int k = 0; k < blocks; ++k) {
        const int32_t mode = pModes[k];
        // The cast folds negative modes into the same test: -1 becomes 4294967295, which is above
        // 8. This has to come before the mode indexes the predictor table. Modes are checked block
        // by block, not up front.
        if (static_cast<uint32_t>(mode) > 8u) return QEV_ERR_RANGE;
        uint8_t* block = pSrcDst + luma4x4Offset(k, step);
        // Prediction runs for uncoded blocks too, because later blocks read their samples. The |=
        // evaluates its right side every time; a short-circuiting "filled || ..." would skip the
        // prediction of every block after the first fill.
        filled |= LumaIntra4x4PredTable[mode](block, step, blockAvailability(kNeighbours4x4[k], unavailable)) != 0;
        // Block 3 tests bit 4 when cbpShift is 1 and bit 3 when it is 0. An uncoded block takes
        // nothing from the cursor, so the coefficient stream holds coded blocks only, packed in
        // block order.
        if ((cbp >> (k + cbpShift) & 1u) == 0) continue;
        int16_t* coeffs = cursor.take(kCoeffs4x4);
        switch (residual) {
            case Residual4x4::Flat:
                ownDequantTransformAddFull4x4_H264_16s8u(block, step, block, step, coeffs, QP);
                break;
            case Residual4x4::FlatHalf:
                ownDequantTransformAdd4x4_H264_16s8u(block, coeffs, nullptr, block, step, step, QP, 1);
                break;
            case Residual4x4::Scaled:
                // The null argument stands where the scaled Intra_16x16 form passes a separate DC,
                // and the final 1 where it passes its coded flag. Here the DC is simply the
                // block's own first coefficient.
                ownDequantTransformAddScaled4x4_H264_16s8u(block, coeffs, pLevelScale, nullptr, block, step, step,
                                                           rule.rounding, rule.rightShift, rule.leftShift, 1);
                break;
            case Residual4x4::Bypass:
                // coeffs is passed twice, the second time in the place of the DC pointer, so the
                // DC is read from the block's own first entry.
                ownBypassAdd4x4_H264_16s8u(block, coeffs, coeffs, block, step, step, 1);
                break;
        }
    }
    cursor.commit();
    return filled ? kStatusIntraFillUsed : QEV_OK;
}

// Any mode other than 0, 1 or 2 ends up as plane prediction, and only the DC case looks at the
// availability bits. Callers must therefore have passed checkIntra16x16Mode with the same mode and
// availability first.
void predictIntra16x16(uint8_t* pSrcDst, int32_t step, int32_t mode, uint32_t unavailable) {
    switch (mode) {
        case 0: ownPredictIntra16x16Vertical_H264_8u(pSrcDst, step); break;
        case 1: ownPredictIntra16x16Horizontal_H264_8u(pSrcDst, step); break;
        case 2:
            ownPredictIntra16x16DC_H264_8u(pSrcDst, step, (unavailable & unavail::kTop) != 0,
                                           (unavailable & unavail::kLeft) != 0);
            break;
        default: ownPredictIntra16x16Plane_H264_8u(pSrcDst, step); break;
    }
}

// The Intra_8x8 forms: blocks 0 .. blocks-1 of a macroblock (4) or half (2), coded bit k.
StatusCode reconstructIntra8x8(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step, const int32_t* pModes, uint32_t cbp,
                               int32_t QP, uint32_t unavailable, const int16_t* pLevelScale, uint8_t bypassFlag,
                               int blocks) {
    // ppCoeff is tested before it is dereferenced, so the order of these terms matters. The
    // level-scale table is required even when bypass will leave it unused.
    if (!ppCoeff || !pSrcDst || !pModes || !*ppCoeff || !pLevelScale) return QEV_ERR_NULL_PTR;
    if (!isValidLumaQp(QP)) return QEV_ERR_RANGE;
    const bool bypass = useTransformBypass(bypassFlag, QP);
    MbCoeffCursor cursor(ppCoeff);
    const DequantShiftRule rule = DequantShiftRule::coeff8x8(QP);
    for (int k = 0; k < blocks; ++k) {
        const int32_t mode = pModes[k];
        if (static_cast<uint32_t>(mode) > 8u) return QEV_ERR_RANGE;
        uint8_t* block = pSrcDst + luma8x8Offset(k, step);
        // The reference samples are copied out before prediction overwrites the block, and they
        // are gathered anew for each block because the neighbours include blocks finished earlier
        // in this loop. Moving this ahead of the previous block's residual would predict from
        // unfinished samples.
        const int32_t flags = blockAvailability(kNeighbours8x8[k], unavailable);
        Intra8x8RefSamples<> ref;
        ownGetIntra8x8RefSamples_H264_8u(&ref, block, step, flags);
        ownPredictIntra8x8_H264_8u(&ref, block, step, mode, flags);
        // One bit covers all 64 coefficients of an 8x8 block, and there is no offset: block k is
        // bit k for the whole macroblock and for the half alike.
        if ((cbp >> k & 1u) == 0) continue;
        const int16_t* coeffs = cursor.take(kCoeffs8x8);
        if (bypass)
            ownBypassAdd8x8_H264_16s8u(block, coeffs, step);
        else
            ownDequantTransformAddScaled8x8_H264_16s8u(block, coeffs, pLevelScale, step, rule.rounding,
                                                       rule.rightShift, rule.leftShift);
    }
    // Reached only when every mode was valid; a range error above leaves *ppCoeff unchanged.
    // Unlike the Intra_4x4 loop, nothing here reports that fill values were used.
    cursor.commit();
    return QEV_OK;
}

// The level-scaled Intra_4x4 forms (whole macroblock: 16 blocks, coded bits
// from 1; half: 8 blocks, coded bits from 0), with transform bypass.
StatusCode reconstructIntra4x4Scaled(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step, const int32_t* pModes,
                                     uint32_t cbp, int32_t QP, uint8_t availability, const int16_t* pLevelScale,
                                     uint8_t bypass, int blocks, int cbpShift) {
    // The shared block loop checks modes but not pointers or QP, so both have to be verified here
    // before it derives its shifts from QP.
    if (!ppCoeff || !pSrcDst || !pModes || !*ppCoeff || !pLevelScale) return QEV_ERR_NULL_PTR;
    if (!isValidLumaQp(QP)) return QEV_ERR_RANGE;
    return reconstructIntra4x4Blocks(ppCoeff, pSrcDst, step, pModes, cbp, QP, availability, pLevelScale,
                                     useTransformBypass(bypass, QP) ? Residual4x4::Bypass : Residual4x4::Scaled,
                                     blocks, cbpShift);
}

}  // namespace

namespace impl {

// ---------------------------------------------------------------- Intra_4x4

StatusCode qeviReconstructLumaIntra4x4MB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step,
                                                        const int32_t* pModes, uint32_t cbp, int32_t QP,
                                                        uint8_t availability, const int16_t* pLevelScale,
                                                        uint8_t bypass) {
    // Sixteen blocks use coded bits 1 to 16; bit 0 of cbp is not read.
    return reconstructIntra4x4Scaled(ppCoeff, pSrcDst, step, pModes, cbp, QP, availability, pLevelScale, bypass, 16, 1);
}

StatusCode qeviReconstructLumaIntraMB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step,
                                                     const int32_t* pModes, uint32_t cbp, int32_t QP,
                                                     uint8_t availability) {
    if (!ppCoeff || !pSrcDst || !pModes || !*ppCoeff) return QEV_ERR_NULL_PTR;
    if (!isValidLumaQp(QP)) return QEV_ERR_RANGE;
    // The null level-scale table is acceptable because the Flat path works from QP and does not
    // read it. This form has no bypass.
    return reconstructIntra4x4Blocks(ppCoeff, pSrcDst, step, pModes, cbp, QP, availability, nullptr,
                                     Residual4x4::Flat, 16, 1);
}

StatusCode qeviReconstructLumaIntraHalf4x4MB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step,
                                                            const int32_t* pModes, uint32_t cbp, int32_t QP,
                                                            uint8_t availability, const int16_t* pLevelScale,
                                                            uint8_t bypass) {
    // Eight blocks use coded bits 0 to 7. In H.264 block order the first eight cover a 16x8 area,
    // so pSrcDst is the top-left sample of the half, not necessarily of the macroblock.
    return reconstructIntra4x4Scaled(ppCoeff, pSrcDst, step, pModes, cbp, QP, availability, pLevelScale, bypass, 8, 0);
}

StatusCode qeviReconstructLumaIntraHalfMB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step,
                                                         const int32_t* pModes, uint32_t cbp, int32_t QP,
                                                         uint8_t availability) {
    if (!ppCoeff || !pSrcDst || !pModes || !*ppCoeff) return QEV_ERR_NULL_PTR;
    // This is the one entry point here that checks step. With both step and QP invalid, the step
    // error is the one returned.
    if (step < 1) return QEV_ERR_STEP;
    if (!isValidLumaQp(QP)) return QEV_ERR_RANGE;
    // FlatHalf overwrites the coefficients with the residual, so the caller cannot read the
    // original values from the buffer afterwards.
    return reconstructIntra4x4Blocks(ppCoeff, pSrcDst, step, pModes, cbp, QP, availability, nullptr,
                                     Residual4x4::FlatHalf, 8, 0);
}

// ---------------------------------------------------------------- Intra_16x16

StatusCode qeviReconstructLumaIntra16x16MB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step,
                                                          int32_t mode, uint32_t cbp, int32_t QP,
                                                          uint8_t availability) {
    if (!ppCoeff || !pSrcDst || !*ppCoeff) return QEV_ERR_NULL_PTR;
    if (!isValidLumaQp(QP)) return QEV_ERR_RANGE;
    if (const StatusCode st = checkIntra16x16Mode(mode, availability); st != QEV_OK) return st;
    // Prediction comes before the cbp test because a macroblock without coefficients still needs
    // its predicted samples. In that case the function returns with *ppCoeff untouched.
    predictIntra16x16(pSrcDst, step, mode, availability);
    if ((cbp & (cbp::kLumaDc | cbp::kLuma4x4Mask)) == 0) return QEV_OK;

    MbCoeffCursor cursor(ppCoeff);
    // With no coded DC, the loop reads from a shared zero block instead of branching. It must stay
    // read-only, hence the const pointer; the transform below writes through dcBlock instead.
    const int16_t* dc = ZeroDcBlock16s;
    // The DC coefficients precede the 4x4 blocks in the stream, so they must be taken first. They
    // are transformed in place, and dc keeps pointing into the coefficient buffer while the cursor
    // moves on.
    if (cbp & cbp::kLumaDc) {
        int16_t* dcBlock = cursor.take(kCoeffsLumaDc);
        ownTransformDequantLumaDC_H264_16s(dcBlock, LumaDcDequantScaleTable[QP], lumaDcFlatShift(QP));
        dc = dcBlock;
    }
    // Horizontal pairs 2j, 2j + 1: their DC entries are adjacent in the raster DC array.
    for (int k = 0; k < 16; k += 2) {
        // For k = 2 the pair is blocks 2 and 3, on the second row of 4x4 blocks. Their raster
        // positions are 4 and 5, so pairDc[0] serves the left block and pairDc[1] the right.
        uint8_t* block = pSrcDst + luma4x4Offset(k, step);
        uint8_t* right = block + 4;
        const int16_t* pairDc = dc + luma4x4Raster(k);
        const bool codedLeft = (cbp & cbp::luma4x4(k)) != 0;
        const bool codedRight = (cbp & cbp::luma4x4(k + 1)) != 0;
        // A block without its own coefficients can still have a nonzero DC, so each of the four
        // cases adds a DC to both blocks. What differs is how much is taken: two blocks' worth,
        // one or none.
        if (codedLeft && codedRight) {
            ownDequantTransformAddAC4x4Pair_H264_16s8u(block, step, block, step, pairDc, cursor.take(2 * kCoeffs4x4),
                                                       QP);
        } else if (codedLeft) {
            ownDequantTransformAddAC4x4_H264_16s8u(block, step, block, step, pairDc, cursor.take(kCoeffs4x4), QP);
            ownTransformAddDC4x4_H264_16s8u(right, step, right, step, pairDc + 1);
        } else if (codedRight) {
            // The left block has no entry in the stream, so the next coefficients belong to the
            // right block.
            ownTransformAddDC4x4_H264_16s8u(block, step, block, step, pairDc);
            ownDequantTransformAddAC4x4_H264_16s8u(right, step, right, step, pairDc + 1, cursor.take(kCoeffs4x4), QP);
        } else {
            ownTransformAddDC4x4Pair_H264_16s8u(block, step, block, step, pairDc);
        }
    }
    cursor.commit();
    return QEV_OK;
}

StatusCode qeviReconstructLumaIntra_16x16MB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step,
                                                           int32_t mode, uint32_t cbp, int32_t QP,
                                                           uint8_t availability, const int16_t* pLevelScale,
                                                           uint8_t bypass) {
    if (!ppCoeff || !pSrcDst || !*ppCoeff || !pLevelScale) return QEV_ERR_NULL_PTR;
    if (!isValidLumaQp(QP)) return QEV_ERR_RANGE;
    if (const StatusCode st = checkIntra16x16Mode(mode, availability); st != QEV_OK) return st;
    predictIntra16x16(pSrcDst, step, mode, availability);
    if ((cbp & (cbp::kLumaDc | cbp::kLuma4x4Mask)) == 0) return QEV_OK;

    // Decided once for the macroblock, so that the DC and the 4x4 blocks are treated alike. Mixing
    // the two would combine a scaled DC with unscaled coefficients.
    const bool lossless = useTransformBypass(bypass, QP);
    MbCoeffCursor cursor(ppCoeff);
    const int16_t* dc = ZeroDcBlock16s;
    if (cbp & cbp::kLumaDc) {
        int16_t* dcBlock = cursor.take(kCoeffsLumaDc);
        // Under bypass the DC values are residual samples already and go on untransformed.
        // Otherwise just entry 0 of the level-scale table is used, since each DC value stands for
        // coefficient 0 of its 4x4 block.
        if (!lossless) {
            const DequantShiftRule r = DequantShiftRule::lumaDc(QP);
            ownTransformDequantLumaDCScaled_H264_16s(dcBlock, pLevelScale[0], r.rounding, r.rightShift, r.leftShift);
        }
        dc = dcBlock;
    }
    const DequantShiftRule rule = DequantShiftRule::coeff4x4(QP);
    for (int k = 0; k < 16; ++k) {
        uint8_t* block = pSrcDst + luma4x4Offset(k, step);
        const int16_t* blockDc = dc + luma4x4Raster(k);
        // The kernel is called for all 16 blocks so that the DC also reaches uncoded ones. For
        // those coeffs is null and coded is 0, so the two must stay in step.
        const int32_t coded = (cbp & cbp::luma4x4(k)) != 0;
        int16_t* coeffs = coded ? cursor.take(kCoeffs4x4) : nullptr;
        if (lossless)
            ownBypassAdd4x4_H264_16s8u(block, coeffs, blockDc, block, step, step, coded);
        else
            ownDequantTransformAddScaled4x4_H264_16s8u(block, coeffs, pLevelScale, blockDc, block, step, step,
                                                       rule.rounding, rule.rightShift, rule.leftShift, coded);
    }
    cursor.commit();
    return QEV_OK;
}

// ---------------------------------------------------------------- Intra_8x8

StatusCode qeviReconstructLumaIntra8x8MB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step,
                                                        const int32_t* pModes, uint32_t cbp, int32_t QP,
                                                        uint8_t availability, const int16_t* pLevelScale,
                                                        uint8_t bypass) {
    return reconstructIntra8x8(ppCoeff, pSrcDst, step, pModes, cbp, QP, availability, pLevelScale, bypass, 4);
}

StatusCode qeviReconstructLumaIntraHalf8x8MB_H264_16s8u_C1R(int16_t** ppCoeff, uint8_t* pSrcDst, int32_t step,
                                                            const int32_t* pModes, uint32_t cbp, int32_t QP,
                                                            uint8_t availability, const int16_t* pLevelScale,
                                                            uint8_t bypass) {
    // Blocks 0 and 1 lie side by side and make up the 16x8 half, so pModes needs two entries and
    // cbp bits 0 and 1 apply.
    return reconstructIntra8x8(ppCoeff, pSrcDst, step, pModes, cbp, QP, availability, pLevelScale, bypass, 2);
}

}  // namespace impl

}  // namespace qev
