// H.263 coefficient decoding with the inverse quantization folded in: the
// decoding loop of the decoders, each level stored reconstructed.
#include "mpeg4/h263_coeffs_decode.h"
#include "mpeg4/h263_quant.h"
#include "qevvc/h263_coeffs.h"

namespace qev {
namespace {

// Decodes H.263 coefficient codes into a block of reconstructed values in one pass, with no
// separate array of levels. The public inter and intra entries check their arguments and then pick
// one of four wrappers, which differ in code tables, scan order, dequantization rule and whether
// modified quantization applies. All four wrappers end in one template, which clears the block and
// hands the decoder a callback that scales and places each level. The bitstream cursor is passed
// by address throughout, so the intra DC code must be consumed before AC decoding continues from
// it.
template <bool ModQuant, H263Dequant Rule>
StatusCode reconstructLevels(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs, int32_t* pLastPos,
                             int32_t qp, const H263TcoefDecodeTableSet& set, const uint8_t* order, int32_t start) {
    // Both terms depend on qp alone, so they are formed once per block; qp 6 gives twoQp 12.
    const int32_t twoQp = 2 * qp, q = ownH263Rounding(qp);
    // The callback writes only positions that have a code, so the others need their zero
    // beforehand. The clearing also precedes any decoding error, so a failed call does not keep
    // the old block.
    ownClearBlock(pCoeffs, false);
    // ModQuant is passed on to the code reader, while Rule acts only in the callback, so the two
    // can be combined freely.
    return ownDecodeBlockH263<ModQuant>(ppBitStream, pBitOffset, pLastPos, set, start, [&](int32_t p, int32_t level) {
        // p counts along the scan and order turns it into the place in the block.
        pCoeffs[order[p]] = ownDequantLevelH263<Rule>(level, twoQp, q);
    });
}

// Runs before anything is read or written, so an argument error leaves the block, the cursor and
// the last position untouched.
StatusCode checkArgs(uint8_t** ppBitStream, uint32_t* pBitOffset, const int16_t* pCoeffs, const int32_t* pLastPos,
                     int32_t qp) {
    // ppBitStream itself is tested before it is dereferenced; the short-circuit order matters.
    if (ppBitStream == nullptr || pBitOffset == nullptr || *ppBitStream == nullptr || pCoeffs == nullptr ||
        pLastPos == nullptr)
        return QEV_ERR_NULL_PTR;
    if (const StatusCode s = ownCheckCursorOffset(pBitOffset); s != QEV_OK) return s;
    return ownIsValidQpH263(qp) ? QEV_OK : QEV_ERR_QP;
}

}  // namespace

// start is the first scan position to fill: 0 for a whole block, 1 when the DC is coded
// separately.
StatusCode ownReconstructCoeffs_H263(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                     int32_t* pLastPos, int32_t qp, int32_t start) {
    return reconstructLevels<false, H263Dequant::Clamped>(ppBitStream, pBitOffset, pCoeffs, pLastPos, qp,
                                                          H263TcoefDecodeTables, ZigzagScan8x8, start);
}

// Same tables and scan as the plain variant; modified quantization changes the code reading and
// swaps the clamped rule for the saturated one.
StatusCode ownReconstructCoeffsModQuant_H263(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                             int32_t* pLastPos, int32_t qp, int32_t start) {
    return reconstructLevels<true, H263Dequant::Saturated>(ppBitStream, pBitOffset, pCoeffs, pLastPos, qp,
                                                           H263TcoefDecodeTables, ZigzagScan8x8, start);
}

// The scan is chosen by the caller, and decoding begins at position 0 because the DC is coded with
// the other coefficients here.
StatusCode ownReconstructCoeffsAdvIntra_H263(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                             int32_t* pLastPos, int32_t qp, int32_t scan) {
    return reconstructLevels<false, H263Dequant::AdvIntra>(ppBitStream, pBitOffset, pCoeffs, pLastPos, qp,
                                                           H263AdvIntraTcoefDecodeTables,
                                                           ownScanOrder(scan_codes::kH263AdvIntraRecon, scan), 0);
}

StatusCode ownReconstructCoeffsAdvIntraModQuant_H263(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                                     int32_t* pLastPos, int32_t qp, int32_t scan) {
    return reconstructLevels<true, H263Dequant::AdvIntra>(ppBitStream, pBitOffset, pCoeffs, pLastPos, qp,
                                                          H263AdvIntraTcoefDecodeTables,
                                                          ownScanOrder(scan_codes::kH263AdvIntraRecon, scan), 0);
}

namespace impl {

StatusCode qeviReconstructCoeffsInter_H263_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                                 int32_t* pLastPos, int32_t QP, int32_t modQuant) {
    if (const StatusCode s = checkArgs(ppBitStream, pBitOffset, pCoeffs, pLastPos, QP); s != QEV_OK) return s;
    return modQuant != 0 ? ownReconstructCoeffsModQuant_H263(ppBitStream, pBitOffset, pCoeffs, pLastPos, QP, 0)
                         : ownReconstructCoeffs_H263(ppBitStream, pBitOffset, pCoeffs, pLastPos, QP, 0);
}

// Normal intra: the INTRADC code, then (coded flag on) the AC codes from scan
// position 1; coefficient 0 is written last, so that it holds the DC whatever
// the AC codes gave. An illegal INTRADC code leaves block and cursor alone; the
// cursor stays behind it when the AC codes fail.
StatusCode qeviReconstructCoeffsIntra_H263_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                                 int32_t* pLastPos, int32_t coded, int32_t QP, int32_t advIntra,
                                                 int32_t scan, int32_t modQuant) {
    if (const StatusCode s = checkArgs(ppBitStream, pBitOffset, pCoeffs, pLastPos, QP); s != QEV_OK) return s;
    // This path reads no INTRADC code and ignores coded, so a call always decodes coefficient
    // codes.
    if (advIntra != 0)
        return modQuant != 0
                   ? ownReconstructCoeffsAdvIntraModQuant_H263(ppBitStream, pBitOffset, pCoeffs, pLastPos, QP, scan)
                   : ownReconstructCoeffsAdvIntra_H263(ppBitStream, pBitOffset, pCoeffs, pLastPos, QP, scan);
    const uint32_t code = ownPeekIntraDcCodeH263(*ppBitStream, *pBitOffset);
    // A last position of -1 tells this failure apart from a block holding only its DC, which
    // reports 0.
    if (!ownIsLegalIntraDcCodeH263(code)) {
        *pLastPos = -1;
        return QEV_ERR_ILLEGAL_CODE;
    }
    *ppBitStream += 1;
    StatusCode s = QEV_OK;
    // With coded zero the block is not cleared: only coefficient 0 is written and the other
    // entries keep what they held.
    if (coded != 0)
        s = modQuant != 0 ? ownReconstructCoeffsModQuant_H263(ppBitStream, pBitOffset, pCoeffs, pLastPos, QP, 1)
                          : ownReconstructCoeffs_H263(ppBitStream, pBitOffset, pCoeffs, pLastPos, QP, 1);
    else
        *pLastPos = 0;
    // AC decoding clears the block, so a DC stored earlier would be lost. The store also happens
    // when s holds an error. A DC level of 128 becomes 1024.
    pCoeffs[0] = static_cast<int16_t>(8 * ownIntraDcLevelH263(code));
    return s;
}

}  // namespace impl
}  // namespace qev
