// MPEG-4 inter block reconstruction from the bitstream: TCOEF codes decoded
// and inverse-quantized in one pass, each coefficient as soon as its code is
// read; blocks with reversible codes are decoded first and then go through the
// inter inverse quantizer.
#include "mpeg4/bit_cursor.h"
#include "mpeg4/coeffs_decode.h"
#include "mpeg4/quant_inv.h"
#include "mpeg4/quant_records.h"
#include "mpeg4/scan_tables.h"
#include "qevvc/mpeg4_quant.h"

namespace qev {
namespace {

// The decoding walk of the inter kernel with value(level, raster index) in
// place of the level; with Weighted the mismatch control of the weighted
// method ends a block that decodes.
template <bool Weighted, typename Value>
QEV_CURSOR_INLINE StatusCode reconstructWalk(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                             int32_t* pLastPos, const uint8_t* scan, const QuantInvBounds& bounds,
                                             Value value) {
    ownClearBlock(pCoeffs, false);
    ByteBitReader r = ownOpenReader(ppBitStream, pBitOffset);
    int32_t p = -1;
    uint32_t parity = 0;
    for (;;) {
        RunLevelCode c;
        if (!ownReadTcoefInter(r, c)) break;
        const int32_t next = p + static_cast<int32_t>(c.run) + 1;
        if (next > 63) {
            p = next;
            break;
        }
        p = next;
        const uint32_t k = scan[p];
        const int16_t f = bounds.clip(value(c.level, k));
        pCoeffs[k] = f;
        parity ^= static_cast<uint32_t>(f);
        if (c.last != 0) {
            ownStoreReader(r, ppBitStream, pBitOffset);
            *pLastPos = p;
            if (Weighted && (parity & 1u) == 0) ownMismatchFlip(pCoeffs);
            return QEV_OK;
        }
    }
    *pLastPos = p;
    return QEV_ERR_ILLEGAL_CODE;
}

// Weights null: the method without a matrix. Levels are at most 2047 in
// magnitude, so the 64-bit products are exact for every QP.
StatusCode ownReconstructCoeffsInter_MPEG4(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                           int32_t* pLastPos, const uint8_t* scan, const uint16_t* weights,
                                           int32_t QP, int32_t bitDepth) {
    const QuantInvBounds bounds(bitDepth);
    if (weights == nullptr) {
        const QuantInvPlainRule rule(QP);
        return reconstructWalk<false>(ppBitStream, pBitOffset, pCoeffs, pLastPos, scan, bounds,
                                      [rule](int32_t level, uint32_t) { return rule(level); });
    }
    return reconstructWalk<true>(
        ppBitStream, pBitOffset, pCoeffs, pLastPos, scan, bounds,
        [weights, QP](int32_t level, uint32_t k) { return ownQuantInvInterWeighted(level, weights[k], QP); });
}

}  // namespace

namespace impl {

StatusCode qeviReconstructCoeffsInter_MPEG4_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                                  int32_t* pLastPos, int32_t reversible, int32_t scan,
                                                  const void* pSpec, int32_t QP) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || pCoeffs == nullptr || pLastPos == nullptr ||
        *ppBitStream == nullptr || pSpec == nullptr)
        return QEV_ERR_NULL_PTR;
    if (const StatusCode s = ownCheckCursorOffset(pBitOffset); s != QEV_OK) return s;
    const Mpeg4QuantInvSpec& spec = *ownSpecAt<const Mpeg4QuantInvSpec>(pSpec);
    if (!ownIsQuantInvBitDepth(spec.bitDepth)) return QEV_ERR_CONTEXT;
    const uint8_t* order = ownScanOrder(scan_codes::kMpeg4InterRecon, scan);
    if (reversible != 0) {
        *pLastPos = -1;
        ownClearBlock(pCoeffs, false);
        const StatusCode s =
            ownDecodeCoeffsRVLC_MPEG4(ppBitStream, pBitOffset, pCoeffs, pLastPos, kMpeg4InterRvlcDecode, order);
        if (s != QEV_OK) return s;
        return qeviQuantInvInter_MPEG4_16s_C1I(pCoeffs, 63, pSpec, QP);
    }
    return ownReconstructCoeffsInter_MPEG4(ppBitStream, pBitOffset, pCoeffs, pLastPos, order,
                                           spec.matrixPresent != 0 ? spec.weights : nullptr, QP, spec.bitDepth);
}

}  // namespace impl
}  // namespace qev
