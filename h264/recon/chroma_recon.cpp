// 8-bit 4:2:0 chroma reconstruction of one macroblock, in two planes (P2R) or
// interleaved (C2R). The residual exports (clauses 8.5.11 and 8.5.12) add the
// U and V residual in place to the prediction already in the picture, with
// level-scale tables and transform bypass or with flat dequantization; the
// intra exports first write the intra prediction (clause 8.3.4) and then hand
// over to them.
#include <algorithm>
#include <bit>

#include "h264/recon/chroma_kernels.h"
#include "h264/recon/intra_pred_chroma.h"
#include "h264/recon/mb_common.h"
#include "h264/recon/recon_tables.h"
#include "h264/recon/residual_kernels.h"

namespace qev {
namespace {

// These masks are used only to count coded blocks when the AC data is skipped, bits 19..22 for U
// and 23..26 for V. The block loops test single bits through cbp::chromaAc instead, so both must
// name the same bits; otherwise the V pointer and the final cursor position would disagree with
// the blocks really used.
constexpr uint32_t kAcBitsU = 0xFu << 19;
constexpr uint32_t kAcBitsV = 0xFu << 23;

// Top-left sample of 4x4 block i (raster order) of an 8x8 component block; in
// the interleaved layout a block position spans 8 bytes of each row.
constexpr ptrdiff_t planeBlockOffset(int32_t i, int32_t step) {
    // i >> 1 is the block row and i & 1 the block column. With a step of 64, block 3 lies at 64 *
    // 4 + 4 = 260. The step is widened before the multiplication, so the product is formed in
    // ptrdiff_t.
    return static_cast<ptrdiff_t>(step) * (4 * (i >> 1)) + 4 * (i & 1);
}
// Rows advance as in the planar layout, but a column is 8 bytes wide because four U and four V
// samples alternate. With a step of 64, block 3 lies at 64 * 4 + 8 = 264.
constexpr ptrdiff_t interleavedBlockOffset(int32_t i, int32_t step) {
    return static_cast<ptrdiff_t>(step) * (4 * (i >> 1)) + 8 * (i & 1);
}

// Transform bypass of an uncoded block: only its top-left sample takes the DC.
inline void bypassDcOnly(uint8_t* sample, int16_t dc) {
    // The clamp bounds the table index to -256..511 for an 8-bit sample and loses nothing, since a
    // residual of 256 already carries even sample 0 past 255. For sample 10 and a DC of 1000 the
    // index is 10 + 256 = 266.
    if (dc != 0) *sample = Clip8uTable[*sample + std::clamp<int32_t>(dc, -256, 256)];
}

// The bypass handling of one component at an interleaved block position.
inline void bypassComponentC2R(uint8_t* area, int32_t step, int32_t comp, const int16_t* coeffs, bool coded,
                               int16_t dc) {
    // comp is 0 for U and 1 for V and doubles as the byte offset of the component's first sample
    // in the interleaved area. coeffs is used only when the block is coded, so for an uncoded
    // block it may point at the data of a later one.
    if (coded)
        ownBypassAdd4x4_H264_16s8u_C2R(coeffs, area, step, dc, comp);
    else
        bypassDcOnly(area + comp, dc);
}

// Skips the coded AC blocks of both components at once, remembering where
// each component's first coded block lies.
struct AcStarts {
    // Each pointer stands at the component's next unused coded block, and the caller moves it on
    // after each coded block. When a component has no coded AC block its pointer has no data of
    // its own and must not be read.
    const int16_t* u;
    const int16_t* v;
};

// The coefficients hold the U blocks before the V blocks, while the interleaved loops need both at
// one block position. Taking both runs up front gives two independent read pointers and leaves the
// cursor behind the AC data, so a later commit does not depend on how the loop moves them.
inline AcStarts skipAcBlocks(MbCoeffCursor<>& cursor, uint32_t cbp) {
    AcStarts s{};
    // Only coded blocks occupy space. With U blocks 0 and 2 coded the popcount is 2, so V starts 2
    // * kCoeffs4x4 coefficients after U. U has to be taken first.
    s.u = cursor.take(kCoeffs4x4 * std::popcount(cbp & kAcBitsU));
    s.v = cursor.take(kCoeffs4x4 * std::popcount(cbp & kAcBitsV));
    return s;
}

// The level-scaled dequantization of one component's DC block in place.
inline void dequantChromaDcScaled(int16_t* dc, int32_t qp, const int16_t* pLevelScale) {
    // Only entry 0 of the level-scale table is used for the DC block, and the shifts depend on the
    // component's own QP. The block is overwritten, so the caller decides whether that is the
    // coefficient buffer (the planar form) or a local copy (the interleaved form).
    const DequantShiftRule rule = DequantShiftRule::chromaDc(qp);
    ownTransformDequantChromaDCScaled_H264_16s(dc, pLevelScale[0], rule.leftShift, rule.rightShift);
}

}  // namespace

namespace impl {

// The planes are separate, so the components can be processed one after the other in the order of
// the coefficients, and a single cursor serves the whole macroblock. The DC values written back
// into the caller's buffer are read again by the block loop through dc[].
StatusCode qeviReconstructChromaInter4x4MB_H264_16s8u_P2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstU,
                                                          uint8_t* pSrcDstV, int32_t srcDstStep, uint32_t cbp,
                                                          uint32_t chromaQPU, uint32_t chromaQPV,
                                                          const int16_t* pLevelScaleU, const int16_t* pLevelScaleV,
                                                          uint8_t bypassFlag) {
    if (!ppSrcDstCoeff || !pSrcDstU || !pSrcDstV || !*ppSrcDstCoeff || !pLevelScaleU || !pLevelScaleV)
        return QEV_ERR_NULL_PTR;
    if (!isValidChromaQp(chromaQPU) || !isValidChromaQp(chromaQPV)) return QEV_ERR_RANGE;
    // With no chroma bit set there is nothing to add. The picture and the caller's coefficient
    // pointer stay untouched, as they do on the error returns above.
    if ((cbp & cbp::kChromaMask) == 0) return QEV_OK;

    MbCoeffCursor cursor(ppSrcDstCoeff);
    uint8_t* const planes[2] = {pSrcDstU, pSrcDstV};
    const int32_t qp[2] = {static_cast<int32_t>(chromaQPU), static_cast<int32_t>(chromaQPV)};
    const int16_t* const levelScale[2] = {pLevelScaleU, pLevelScaleV};
    // Bypass is decided per component because U and V have their own QP: with the flag set, one
    // may be bypassed while the other is still transformed.
    const bool bypass[2] = {useTransformBypass(bypassFlag, qp[0]), useTransformBypass(bypassFlag, qp[1])};

    // DC blocks first, U then V, dequantized in place at the cursor.
    const int16_t* dc[2] = {ZeroDcBlock16s, ZeroDcBlock16s};
    // Both DC blocks precede the AC data, so this loop has to finish before the first 4x4 block is
    // read. A component without a DC bit takes nothing from the cursor and keeps pointing at the
    // shared constant block, which spares the block loop a test.
    for (int32_t c = 0; c < 2; ++c) {
        if (!(cbp & cbp::chromaDc(c))) continue;
        int16_t* block = cursor.take(kCoeffsChromaDc);
        // In bypass the DC values are themselves the residual, so they are used as they were read.
        if (!bypass[c]) dequantChromaDcScaled(block, qp[c], levelScale[c]);
        dc[c] = block;
    }
    for (int32_t c = 0; c < 2; ++c) {
        // The rounding and shifts depend only on the QP, so one rule serves the four blocks of a
        // component.
        const DequantShiftRule rule = DequantShiftRule::coeff4x4(qp[c]);
        for (int32_t i = 0; i < 4; ++i) {
            uint8_t* block = planes[c] + planeBlockOffset(i, srcDstStep);
            // ac is the masked bit itself, not 0 or 1, so it may only be tested against zero.
            const int32_t ac = static_cast<int32_t>(cbp & cbp::chromaAc(c, i));
            // The position is handed over for uncoded blocks too and then points at the data of
            // the next coded one. With blocks 0 and 3 coded, block 0 gets the first coefficients,
            // and blocks 1, 2 and 3 get the same following position, which only block 3 owns.
            int16_t* coeffs = cursor.position();
            if (bypass[c])
                ownBypassAdd4x4_H264_16s8u(block, coeffs, dc[c] + i, block, srcDstStep, srcDstStep, ac);
            else
                ownDequantTransformAddScaled4x4_H264_16s8u(block, coeffs, levelScale[c], dc[c] + i, block, srcDstStep,
                                                           srcDstStep, rule.rounding, rule.rightShift, rule.leftShift,
                                                           ac);
            // The cursor moves only after the kernel has been given the position, and only for a
            // coded block; moving it for an uncoded one would shift the data of the blocks that
            // follow.
            if (ac) cursor.take(kCoeffs4x4);
        }
    }
    cursor.commit();
    return QEV_OK;
}

// U and V are handled together at each block position, so that the kernels can update an
// interleaved area in one call. The two components may still differ in QP, bypass and coded
// blocks, which is why the loop selects a kernel per position.
StatusCode qeviReconstructChromaInter4x4MB_H264_16s8u_C2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstUV,
                                                          int32_t srcDstStep, uint32_t cbp, uint32_t chromaQPU,
                                                          uint32_t chromaQPV, const int16_t* pLevelScaleU,
                                                          const int16_t* pLevelScaleV, uint32_t bypassFlag) {
    if (!ppSrcDstCoeff || !pSrcDstUV || !*ppSrcDstCoeff || !pLevelScaleU || !pLevelScaleV) return QEV_ERR_NULL_PTR;
    if (!isValidChromaQp(chromaQPU) || !isValidChromaQp(chromaQPV)) return QEV_ERR_RANGE;
    if ((cbp & cbp::kChromaMask) == 0) return QEV_OK;

    MbCoeffCursor cursor(ppSrcDstCoeff);
    const int32_t qpU = static_cast<int32_t>(chromaQPU), qpV = static_cast<int32_t>(chromaQPV);
    const bool bypassU = useTransformBypass(bypassFlag, qpU), bypassV = useTransformBypass(bypassFlag, qpV);

    // DC values on a private copy: the caller's coefficients stay as they are.
    int16_t dc[2][4] = {};
    const int32_t qp[2] = {qpU, qpV};
    const bool bypass[2] = {bypassU, bypassV};
    const int16_t* const levelScale[2] = {pLevelScaleU, pLevelScaleV};
    for (int32_t c = 0; c < 2; ++c) {
        if (!(cbp & cbp::chromaDc(c))) continue;
        // The local array starts as zeros, so a component without a DC bit takes no coefficients
        // and contributes a DC of 0 to the choices below.
        std::copy_n(cursor.take(kCoeffsChromaDc), 4, dc[c]);
        if (!bypass[c]) dequantChromaDcScaled(dc[c], qp[c], levelScale[c]);
    }
    const int16_t* const dcU = dc[0];
    const int16_t* const dcV = dc[1];
    // This must follow the DC loop, since the AC data starts where the last DC block ends. From
    // here on the cursor is already at its final position.
    AcStarts next = skipAcBlocks(cursor, cbp);

    for (int32_t i = 0; i < 4; ++i) {
        uint8_t* area = pSrcDstUV + interleavedBlockOffset(i, srcDstStep);
        const bool acU = (cbp & cbp::chromaAc(0, i)) != 0, acV = (cbp & cbp::chromaAc(1, i)) != 0;
        // Both components are transformed. Two coded blocks go to the joint kernel, and one coded
        // block to the kernel with a flag per component. With none coded, two nonzero DC values
        // take the joint DC kernel and a single one the flat kernel with flags and QP 0, its DC
        // being dequantized already. If both DC values are 0 the area is left alone.
        if (!bypassU && !bypassV) {
            if (acU && acV)
                ownDequantTransformAddScaledUV4x4_H264_16s8u_C2R(next.u, next.v, area, srcDstStep, pLevelScaleU,
                                                                 pLevelScaleV, dcU[i], dcV[i], qpU, qpV);
            else if (acU || acV)
                ownDequantTransformAddScaled4x4_H264_16s8u_C2R(next.u, next.v, area, srcDstStep, pLevelScaleU,
                                                               pLevelScaleV, acU, dcU[i], acV, dcV[i], qpU, qpV);
            else if (dcU[i] != 0 && dcV[i] != 0)
                ownTransformAddDCUV4x4_H264_16s8u_C2R(area, srcDstStep, dcU[i], dcV[i]);
            else if (dcU[i] != 0 || dcV[i] != 0)
                ownDequantTransformAdd4x4_H264_16s8u_C2R(next.u, next.v, area, srcDstStep, 0, dcU[i], 0, dcV[i], 0);
        } else if (bypassU && bypassV) {
            // Both components are bypassed. The joint kernel needs two coded blocks; otherwise
            // each component is treated by itself and may reduce to a single DC sample.
            if (acU && acV) {
                ownBypassAddUV4x4_H264_16s8u_C2R(area, srcDstStep, next.u, next.v, dcU[i], dcV[i]);
            } else {
                bypassComponentC2R(area, srcDstStep, 0, next.u, acU, dcU[i]);
                bypassComponentC2R(area, srcDstStep, 1, next.v, acV, dcV[i]);
            }
        } else if (bypassU) {
            // Only U is bypassed. Its samples get the bypass residual here, and the scaled kernel
            // then receives flag 0 and DC 0 for U, so that it has only the V residual to add.
            bypassComponentC2R(area, srcDstStep, 0, next.u, acU, dcU[i]);
            ownDequantTransformAddScaled4x4_H264_16s8u_C2R(next.u, next.v, area, srcDstStep, pLevelScaleU, pLevelScaleV,
                                                           0, 0, acV, dcV[i], qpU, qpV);
        } else {
            // The mirrored case: the scaled kernel gets flag 0 and DC 0 for V, whose residual is
            // added by the bypass call after it.
            ownDequantTransformAddScaled4x4_H264_16s8u_C2R(next.u, next.v, area, srcDstStep, pLevelScaleU, pLevelScaleV,
                                                           acU, dcU[i], 0, 0, qpU, qpV);
            bypassComponentC2R(area, srcDstStep, 1, next.v, acV, dcV[i]);
        }
        // Each pointer advances only past a block of its own component. If U is coded and V is
        // not, next.v stays at the data of the next coded V block.
        if (acU) next.u += kCoeffs4x4;
        if (acV) next.v += kCoeffs4x4;
    }
    cursor.commit();
    return QEV_OK;
}

// The flat form has one QP for both components, no level-scale tables and no bypass. It walks the
// coefficients as the level-scaled planar form does: both DC blocks, then the U blocks, then the V
// blocks, through one cursor.
StatusCode qeviReconstructChromaInterMB_H264_16s8u_P2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstU,
                                                       uint8_t* pSrcDstV, int32_t srcDstStep, uint32_t cbp,
                                                       uint32_t QP) {
    if (!ppSrcDstCoeff || !pSrcDstU || !pSrcDstV || !*ppSrcDstCoeff) return QEV_ERR_NULL_PTR;
    // The check has to come before the QP is used, because 3 * qp indexes the dequantization table
    // below.
    if (!isValidChromaQp(QP)) return QEV_ERR_RANGE;
    if ((cbp & cbp::kChromaMask) == 0) return QEV_OK;

    MbCoeffCursor cursor(ppSrcDstCoeff);
    const int32_t qp = static_cast<int32_t>(QP);
    uint8_t* const planes[2] = {pSrcDstU, pSrcDstV};
    const int16_t* dc[2] = {ZeroDcBlock16s, ZeroDcBlock16s};
    for (int32_t c = 0; c < 2; ++c) {
        if (!(cbp & cbp::chromaDc(c))) continue;
        int16_t* block = cursor.take(kCoeffsChromaDc);
        // Source and destination are the same block, so the dequantized DC values replace the
        // caller's coefficients. The scale is the table entry at 3 * qp, which is entry 30 for a
        // QP of 10.
        ownTransformDequantChromaDC_H264_16s(block, block, DequantScale4x4Table[3 * qp]);
        dc[c] = block;
    }
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < 4; ++i) {
            uint8_t* block = planes[c] + planeBlockOffset(i, srcDstStep);
            const int32_t ac = static_cast<int32_t>(cbp & cbp::chromaAc(c, i));
            ownDequantTransformAdd4x4_H264_16s8u(block, cursor.position(), dc[c] + i, block, srcDstStep, srcDstStep,
                                                 qp, ac);
            // Uncoded blocks take no coefficients, so the position passed to the next call is
            // unchanged.
            if (ac) cursor.take(kCoeffs4x4);
        }
    }
    cursor.commit();
    return QEV_OK;
}

// Like the level-scaled interleaved form, this reads U and V through two pointers and keeps the
// dequantized DC values in local arrays. With one flat scale and no bypass, the choice at each
// position depends only on the coded bits and the DC values.
StatusCode qeviReconstructChromaInterMB_H264_16s8u_C2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstUV,
                                                       int32_t srcDstStep, uint32_t cbp, uint32_t QP) {
    if (!ppSrcDstCoeff || !pSrcDstUV || !*ppSrcDstCoeff) return QEV_ERR_NULL_PTR;
    if (!isValidChromaQp(QP)) return QEV_ERR_RANGE;
    // The step is tested before the coded pattern, so a step of 0 is reported even when there is
    // no chroma residual to add.
    if (srcDstStep < 1) return QEV_ERR_STEP;
    if ((cbp & cbp::kChromaMask) == 0) return QEV_OK;

    MbCoeffCursor cursor(ppSrcDstCoeff);
    const int32_t qp = static_cast<int32_t>(QP);
    int16_t dcU[4] = {}, dcV[4] = {};
    // Both calls take from the same cursor, so U has to come before V. The result goes to the
    // local array, which stays zero when the DC bit is clear.
    if (cbp & cbp::kChromaDcU) ownTransformDequantChromaDC_H264_16s(cursor.take(kCoeffsChromaDc), dcU, DequantScale4x4Table[3 * qp]);
    if (cbp & cbp::kChromaDcV) ownTransformDequantChromaDC_H264_16s(cursor.take(kCoeffsChromaDc), dcV, DequantScale4x4Table[3 * qp]);
    AcStarts next = skipAcBlocks(cursor, cbp);

    for (int32_t i = 0; i < 4; ++i) {
        uint8_t* area = pSrcDstUV + interleavedBlockOffset(i, srcDstStep);
        const bool acU = (cbp & cbp::chromaAc(0, i)) != 0, acV = (cbp & cbp::chromaAc(1, i)) != 0;
        // The second branch also takes positions where exactly one DC is nonzero, so in the last
        // branch the two are both zero or both nonzero and testing dcU is enough. Without coded
        // AC, DC values 5 and 0 go to the second branch, 5 and -3 to the joint DC kernel, and 0
        // and 0 need no call.
        if (acU && acV)
            ownDequantTransformAddUV4x4_H264_16s8u_C2R(next.u, next.v, area, srcDstStep, qp, dcU[i], dcV[i]);
        else if (acU || acV || (dcU[i] != 0) != (dcV[i] != 0))
            ownDequantTransformAdd4x4_H264_16s8u_C2R(next.u, next.v, area, srcDstStep, acU, dcU[i], acV, dcV[i], qp);
        else if (dcU[i] != 0)
            ownTransformAddDCUV4x4_H264_16s8u_C2R(area, srcDstStep, dcU[i], dcV[i]);
        if (acU) next.u += kCoeffs4x4;
        if (acV) next.v += kCoeffs4x4;
    }
    cursor.commit();
    return QEV_OK;
}

}  // namespace impl
// ---------------------------------------------------------------- intra

namespace {

// The unsigned parameter lets one comparison refuse negative modes as well: -1 arrives as
// 4294967295. The callers rely on it before they index a prediction table with the mode.
bool validMode(uint32_t mode) { return mode <= 3; }

// The neighbours of the macroblock-pair forms: the row above and the left
// samples of rows 0..3 from availTop, the left samples of rows 4..7 from availBottom.
ChromaDcNeighbours halvesNeighbours(uint32_t availTop, uint32_t availBottom) {
    // A set bit means the neighbour is missing, hence the comparisons with 0. The top bit of
    // availBottom is not looked at, because the row above the macroblock is described by availTop
    // alone.
    return {(availTop & unavail::kTop) == 0, (availTop & unavail::kLeft) == 0, (availBottom & unavail::kLeft) == 0};
}

// Prediction of the macroblock-pair forms: DC by halves, or vertical when the
// row above is there; anything else is refused before a sample is written.
template <typename Dc, typename Vertical>
bool predictHalves(int32_t mode, uint32_t availTop, uint32_t availBottom, Dc&& dc, Vertical&& vertical) {
    // DC has no refusal: missing neighbours are passed on in the structure for the predictor to
    // deal with.
    if (mode == 0) {
        dc(halvesNeighbours(availTop, availBottom));
        return true;
    }
    if (mode == 2 && (availTop & unavail::kTop) == 0) {
        vertical();
        return true;
    }
    // Modes 1 and 3, values outside 0..3 and vertical without the row above all end here. The mode
    // is compared and not used as an index, so the callers need no range check of their own.
    return false;
}

// Binds the planar predictors for both level-scale variants of the halves forms. The lambdas
// capture by reference, which holds because predictHalves runs at most one of them before it
// returns.
bool predictHalvesP2R(int32_t mode, uint32_t availTop, uint32_t availBottom, uint8_t* pU, uint8_t* pV, int32_t step) {
    return predictHalves(
        mode, availTop, availBottom,
        [&](ChromaDcNeighbours nb) { ownPredictIntraChromaDCHalves_H264_8u_P2R(pU, pV, step, nb); },
        [&] { ownPredictIntraChromaVerticalCopy_H264_8u_P2R(pU, pV, step); });
}

}  // namespace

namespace impl {

// The arguments are checked before the prediction writes into the picture, although the residual
// function checks its own again; otherwise a bad QP would be found only after samples had changed.
StatusCode qeviReconstructChromaIntra4x4MB_H264_16s8u_C2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstUV,
                                                          int32_t srcDstStep, int32_t mode, uint32_t cbp,
                                                          uint32_t chromaQPU, uint32_t chromaQPV,
                                                          uint32_t availability, const int16_t* pLevelScaleU,
                                                          const int16_t* pLevelScaleV, uint32_t bypassFlag) {
    if (!ppSrcDstCoeff || !pSrcDstUV || !*ppSrcDstCoeff || !pLevelScaleU || !pLevelScaleV) return QEV_ERR_NULL_PTR;
    if (!isValidChromaQp(chromaQPU) || !isValidChromaQp(chromaQPV) || !validMode(static_cast<uint32_t>(mode)))
        return QEV_ERR_RANGE;
    // A nonzero result from the predictor ends the call before the residual step, so the caller's
    // coefficient pointer is not advanced.
    if (ChromaIntraPredTableC2R[mode](pSrcDstUV, srcDstStep, availability) != 0) return kStatusIntraNeighbourMissing;
    return qeviReconstructChromaInter4x4MB_H264_16s8u_C2R(ppSrcDstCoeff, pSrcDstUV, srcDstStep, cbp, chromaQPU,
                                                          chromaQPV, pLevelScaleU, pLevelScaleV, bypassFlag);
}

// The planar counterpart predicts both planes with one call and then adds the residual to them.
// When cbp has no chroma bit the residual step returns at once and the prediction is the final
// picture.
StatusCode qeviReconstructChromaIntra4x4MB_H264_16s8u_P2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstU,
                                                          uint8_t* pSrcDstV, int32_t srcDstStep, int32_t mode,
                                                          uint32_t cbp, uint32_t chromaQPU, uint32_t chromaQPV,
                                                          uint8_t availability, const int16_t* pLevelScaleU,
                                                          const int16_t* pLevelScaleV, uint8_t bypassFlag) {
    if (!ppSrcDstCoeff || !pSrcDstU || !pSrcDstV || !*ppSrcDstCoeff || !pLevelScaleU || !pLevelScaleV)
        return QEV_ERR_NULL_PTR;
    if (!isValidChromaQp(chromaQPU) || !isValidChromaQp(chromaQPV) || !validMode(static_cast<uint32_t>(mode)))
        return QEV_ERR_RANGE;
    if (ChromaIntraPredTableP2R[mode](pSrcDstU, pSrcDstV, srcDstStep, availability) != 0)
        return kStatusIntraNeighbourMissing;
    return qeviReconstructChromaInter4x4MB_H264_16s8u_P2R(ppSrcDstCoeff, pSrcDstU, pSrcDstV, srcDstStep, cbp,
                                                          chromaQPU, chromaQPV, pLevelScaleU, pLevelScaleV,
                                                          bypassFlag);
}

StatusCode qeviReconstructChromaIntraMB_H264_16s8u_C2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstUV,
                                                       int32_t srcDstStep, int32_t mode, uint32_t cbp, uint32_t QP,
                                                       uint32_t availability) {
    if (!ppSrcDstCoeff || !pSrcDstUV || !*ppSrcDstCoeff) return QEV_ERR_NULL_PTR;
    if (!isValidChromaQp(QP) || !validMode(static_cast<uint32_t>(mode))) return QEV_ERR_RANGE;
    // The step is tested here as well because the prediction already uses it, before the residual
    // function could refuse it.
    if (srcDstStep < 1) return QEV_ERR_STEP;
    if (ChromaIntraPredTableC2R[mode](pSrcDstUV, srcDstStep, availability) != 0) return kStatusIntraNeighbourMissing;
    return qeviReconstructChromaInterMB_H264_16s8u_C2R(ppSrcDstCoeff, pSrcDstUV, srcDstStep, cbp, QP);
}

// Here the mode is unsigned already, so it goes to validMode without a cast. The single QP holds
// for both planes.
StatusCode qeviReconstructChromaIntraMB_H264_16s8u_P2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstU,
                                                       uint8_t* pSrcDstV, int32_t srcDstStep, uint32_t mode,
                                                       uint32_t cbp, uint32_t QP, uint8_t availability) {
    if (!ppSrcDstCoeff || !pSrcDstU || !pSrcDstV || !*ppSrcDstCoeff) return QEV_ERR_NULL_PTR;
    if (!isValidChromaQp(QP) || !validMode(mode)) return QEV_ERR_RANGE;
    if (ChromaIntraPredTableP2R[mode](pSrcDstU, pSrcDstV, srcDstStep, availability) != 0)
        return kStatusIntraNeighbourMissing;
    return qeviReconstructChromaInterMB_H264_16s8u_P2R(ppSrcDstCoeff, pSrcDstU, pSrcDstV, srcDstStep, cbp, QP);
}

// Serves macroblocks whose upper and lower left neighbours can differ in availability. An
// unsupported mode is reported with the same status as a missing neighbour, not as a range error.
StatusCode qeviReconstructChromaIntraHalfs4x4MB_H264_16s8u_P2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstU,
                                                               uint8_t* pSrcDstV, int32_t srcDstStep, int32_t mode,
                                                               uint32_t cbp, uint32_t chromaQPU, uint32_t chromaQPV,
                                                               uint8_t availTop, uint8_t availBottom,
                                                               const int16_t* pLevelScaleU,
                                                               const int16_t* pLevelScaleV, uint8_t bypassFlag) {
    if (!ppSrcDstCoeff || !pSrcDstU || !pSrcDstV || !*ppSrcDstCoeff || !pLevelScaleU || !pLevelScaleV)
        return QEV_ERR_NULL_PTR;
    if (!isValidChromaQp(chromaQPU) || !isValidChromaQp(chromaQPV)) return QEV_ERR_RANGE;
    // The prediction has to be complete before the residual is added, since the residual step
    // reads the predicted samples and updates them in place.
    if (!predictHalvesP2R(mode, availTop, availBottom, pSrcDstU, pSrcDstV, srcDstStep))
        return kStatusIntraNeighbourMissing;
    return qeviReconstructChromaInter4x4MB_H264_16s8u_P2R(ppSrcDstCoeff, pSrcDstU, pSrcDstV, srcDstStep, cbp,
                                                          chromaQPU, chromaQPV, pLevelScaleU, pLevelScaleV,
                                                          bypassFlag);
}

// The same sequence with flat dequantization: pointers, QP, prediction by halves, then the flat
// planar residual with one QP for both planes.
StatusCode qeviReconstructChromaIntraHalfsMB_H264_16s8u_P2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstU,
                                                            uint8_t* pSrcDstV, int32_t srcDstStep, int32_t mode,
                                                            uint32_t cbp, uint32_t QP, uint8_t availTop,
                                                            uint8_t availBottom) {
    if (!ppSrcDstCoeff || !pSrcDstU || !pSrcDstV || !*ppSrcDstCoeff) return QEV_ERR_NULL_PTR;
    if (!isValidChromaQp(QP)) return QEV_ERR_RANGE;
    if (!predictHalvesP2R(mode, availTop, availBottom, pSrcDstU, pSrcDstV, srcDstStep))
        return kStatusIntraNeighbourMissing;
    return qeviReconstructChromaInterMB_H264_16s8u_P2R(ppSrcDstCoeff, pSrcDstU, pSrcDstV, srcDstStep, cbp, QP);
}

// Another exported name for the Halfs function with the same parameters in the same order; checks,
// status values and results are those of the function it calls.
StatusCode qeviReconstructChromaIntraHalves4x4MB_H264_16s8u_P2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstU,
                                                                uint8_t* pSrcDstV, int32_t srcDstStep, int32_t mode,
                                                                uint32_t cbp, uint32_t chromaQPU, uint32_t chromaQPV,
                                                                uint8_t availTop, uint8_t availBottom,
                                                                const int16_t* pLevelScaleU,
                                                                const int16_t* pLevelScaleV, uint8_t bypassFlag) {
    return qeviReconstructChromaIntraHalfs4x4MB_H264_16s8u_P2R(ppSrcDstCoeff, pSrcDstU, pSrcDstV, srcDstStep, mode, cbp,
                                                               chromaQPU, chromaQPV, availTop, availBottom,
                                                               pLevelScaleU, pLevelScaleV, bypassFlag);
}

// Forwards unchanged to the flat Halfs function, so a change of behaviour there applies to both
// names.
StatusCode qeviReconstructChromaIntraHalvesMB_H264_16s8u_P2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstU,
                                                             uint8_t* pSrcDstV, int32_t srcDstStep, int32_t mode,
                                                             uint32_t cbp, uint32_t QP, uint8_t availTop,
                                                             uint8_t availBottom) {
    return qeviReconstructChromaIntraHalfsMB_H264_16s8u_P2R(ppSrcDstCoeff, pSrcDstU, pSrcDstV, srcDstStep, mode, cbp, QP,
                                                            availTop, availBottom);
}

StatusCode qeviReconstructChromaIntraHalvesMB_H264_16s8u_C2R(int16_t** ppSrcDstCoeff, uint8_t* pSrcDstUV,
                                                             int32_t srcDstStep, int32_t mode, uint32_t cbp,
                                                             uint32_t QP, uint32_t availTop, uint32_t availBottom) {
    if (!ppSrcDstCoeff || !pSrcDstUV || !*ppSrcDstCoeff) return QEV_ERR_NULL_PTR;
    if (!isValidChromaQp(QP)) return QEV_ERR_RANGE;
    if (srcDstStep < 1) return QEV_ERR_STEP;
    // The mode rules are shared with the planar forms through predictHalves; only the two
    // predictors differ, each writing U and V into the one interleaved area.
    const bool predicted = predictHalves(
        mode, availTop, availBottom,
        [&](ChromaDcNeighbours nb) { ownPredictIntraChromaDCHalves_H264_8u_C2R(pSrcDstUV, srcDstStep, nb); },
        [&] { ownPredictIntraChromaVerticalCopy_H264_8u_C2R(pSrcDstUV, srcDstStep); });
    // A refusal leaves both the picture and the coefficient pointer as they were, because
    // predictHalves returns false only when neither predictor has run.
    if (!predicted) return kStatusIntraNeighbourMissing;
    return qeviReconstructChromaInterMB_H264_16s8u_C2R(ppSrcDstCoeff, pSrcDstUV, srcDstStep, cbp, QP);
}

}  // namespace impl
}  // namespace qev
