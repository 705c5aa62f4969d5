// H.261 TCOEFF and INTRA DC decoding, and decoding with the H.261 inverse
// quantization, at a byte bit cursor.
#include "mpeg4/h261_coeffs.h"
#include "mpeg4/scan_tables.h"
#include "qevvc/h261.h"

namespace qev {
namespace {

// Decodes H.261 blocks from a bit cursor, either to plain levels or to inverse-quantized
// coefficients. The entry points check their arguments, handle the INTRA DC code where there is
// one, and then run the shared TCOEFF walk, which hands position and level to a store lambda. That
// lambda is where the two forms differ: one writes the level in a selectable scan order, the other
// dequantizes it in zigzag order. The walk uses a local reader and writes the cursor back only on
// success. The block has to be cleared first, since only coded positions are stored.
StatusCode checkDecodeArgs(uint8_t** ppBitStream, const uint32_t* pBitOffset, const int16_t* pCoeffs,
                           const int32_t* pLastPos) {
    // The order matters: ppBitStream is tested before it is dereferenced, and the offset is read
    // only once its pointer is known to be non-null.
    if (ppBitStream == nullptr || pBitOffset == nullptr || *ppBitStream == nullptr || pCoeffs == nullptr ||
        pLastPos == nullptr)
        return QEV_ERR_NULL_PTR;
    return ownCheckCursorOffset(pBitOffset);
}

// The 8-bit INTRA DC code at the cursor; 0 and 128 are forbidden.
uint32_t peekIntraDc(uint8_t** ppBitStream, const uint32_t* pBitOffset) {
    // Peeks through a temporary reader, so the caller's cursor stays put and the code can be
    // rejected without undoing anything.
    return static_cast<uint32_t>(ownOpenReader(ppBitStream, pBitOffset).peek(8) >> 56);
}
// Dropping the top bit makes 0 and 128 the same case, so one test covers both.
bool isForbiddenDc(uint32_t code) { return (code & 0x7Fu) == 0; }

// The decoding walk from `start` with store(p, level), the cursor written
// back on success.
template <typename Store>
StatusCode walkAtCursor(uint8_t** ppBitStream, uint32_t* pBitOffset, int32_t* pLastPos, int32_t start, Store&& store) {
    ByteBitReader r = ownOpenReader(ppBitStream, pBitOffset);
    // Needs no initial value: the walk sets it on both of its exits.
    int32_t last;
    const StatusCode s = ownWalkTcoeffs_H261(r, start, last, store);
    // On failure the caller's cursor stays where the walk began, while levels stored before the
    // bad code remain in the block.
    if (s == QEV_OK) ownStoreReader(r, ppBitStream, pBitOffset);
    *pLastPos = last;
    return s;
}

// sign(L) x (QP x (2|L| + 1) - (1 if QP is even)), clipped to -2048..2047.
// |L| is at most 127, so the product stays below 2^13.
struct H261Dequant {
    // For QP 5 these are 10 and 5, so level 3 gives 35 = 5 x 7. For QP 4 they are 8 and 3, so
    // level -3 gives -(24 + 3) = -27. A level of 0 would wrongly yield add, but the walk never
    // stores one.
    uint32_t twoQp, add;
    explicit H261Dequant(int32_t qp)
        : twoQp(2u * static_cast<uint32_t>(qp)), add(static_cast<uint32_t>(qp) - ((static_cast<uint32_t>(qp) & 1u) ^ 1u)) {}
    int16_t operator()(int32_t level) const {
        const uint32_t negative = level < 0 ? 1u : 0u;
        const uint32_t magnitude = static_cast<uint32_t>(level < 0 ? -level : level);
        const int32_t f = ownApplySign(twoQp * magnitude + add, negative);
        // Clipping is needed before narrowing: QP 31 with level 127 gives 7905, stored as 2047.
        return static_cast<int16_t>(f < -2048 ? -2048 : (f > 2047 ? 2047 : f));
    }
};

// Decoding with the inverse quantization, zigzag order, into a block the
// caller has cleared.
StatusCode reconstructAtCursor(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs, int32_t* pLastPos,
                               int32_t start, int32_t QP) {
    // Built once per block, so each level costs one multiplication and one addition.
    const H261Dequant dequant(QP);
    return walkAtCursor(ppBitStream, pBitOffset, pLastPos, start,
                        [&](int32_t p, int32_t level) { pCoeffs[ZigzagScan8x8[p]] = dequant(level); });
}

// The upper limit also keeps the dequantizer's product within its stated bound.
bool isValidQp(int32_t QP) { return QP >= 1 && QP <= 31; }

}  // namespace

StatusCode ownDecodeCoeffs_H261(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs, int32_t* pLastPos,
                                int32_t start, const uint8_t* scan) {
    // The raster table replaces a null scan, so the store can index without a test per level. The
    // walk ends before storing past position 63, which keeps p inside the table.
    const uint8_t* order = scan != nullptr ? scan : kRasterOrder8x8;
    ownClearBlock(pCoeffs, false);
    return walkAtCursor(ppBitStream, pBitOffset, pLastPos, start,
                        [&](int32_t p, int32_t level) { pCoeffs[order[p]] = static_cast<int16_t>(level); });
}

namespace impl {

StatusCode qeviDecodeCoeffsInter_H261_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                            int32_t* pLastPos, int32_t scan) {
    if (const StatusCode s = checkDecodeArgs(ppBitStream, pBitOffset, pCoeffs, pLastPos); s != QEV_OK) return s;
    return ownDecodeCoeffs_H261(ppBitStream, pBitOffset, pCoeffs, pLastPos, 0,
                                ownScanOrder(scan_codes::kH261Coding, scan));
}

StatusCode qeviDecodeCoeffsIntra_H261_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                            int32_t* pLastPos, int32_t scan) {
    if (const StatusCode s = checkDecodeArgs(ppBitStream, pBitOffset, pCoeffs, pLastPos); s != QEV_OK) return s;
    // The DC code is judged before the block is cleared, so a forbidden one leaves coefficients
    // and cursor as they were.
    const uint32_t dc = peekIntraDc(ppBitStream, pBitOffset);
    if (isForbiddenDc(dc)) {
        *pLastPos = -1;
        return QEV_ERR_ILLEGAL_CODE;
    }
    // The DC code is 8 bits long, so the cursor moves one whole byte and the bit offset stays. If
    // the walk then fails, the cursor remains just after the DC code.
    ++*ppBitStream;
    const StatusCode s = ownDecodeCoeffs_H261(ppBitStream, pBitOffset, pCoeffs, pLastPos, 1,
                                              ownScanOrder(scan_codes::kH261Coding, scan));
    // Must follow the kernel, which clears the whole block. It runs on a failed walk too, so the
    // DC level is kept; code 255 stands for 128.
    pCoeffs[0] = static_cast<int16_t>(dc == 255 ? 128 : dc);
    return s;
}

StatusCode qeviReconstructCoeffsInter_H261_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                                 int32_t* pLastPos, int32_t QP) {
    if (const StatusCode s = checkDecodeArgs(ppBitStream, pBitOffset, pCoeffs, pLastPos); s != QEV_OK) return s;
    if (!isValidQp(QP)) return QEV_ERR_QP;
    ownClearBlock(pCoeffs, false);
    // Start 0 enables the short first code 1s, which the intra calls bypass by starting at 1.
    return reconstructAtCursor(ppBitStream, pBitOffset, pCoeffs, pLastPos, 0, QP);
}

StatusCode qeviReconstructCoeffsIntra_H261_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                                 int32_t* pLastPos, int32_t QP) {
    if (const StatusCode s = checkDecodeArgs(ppBitStream, pBitOffset, pCoeffs, pLastPos); s != QEV_OK) return s;
    if (!isValidQp(QP)) return QEV_ERR_QP;
    ownClearBlock(pCoeffs, false);
    const uint32_t dc = peekIntraDc(ppBitStream, pBitOffset);
    if (isForbiddenDc(dc)) {
        *pLastPos = -1;
        return QEV_ERR_ILLEGAL_CODE;
    }
    // The DC has a fixed step of 8, independent of QP: code 254 gives 2032, and 255 gives 8 x 128
    // = 1024. Writing it before the walk is fine here, because the block is already cleared and
    // the walk starts at position 1.
    pCoeffs[0] = static_cast<int16_t>(dc == 255 ? 1024 : 8 * dc);
    ++*ppBitStream;
    return reconstructAtCursor(ppBitStream, pBitOffset, pCoeffs, pLastPos, 1, QP);
}

}  // namespace impl
}  // namespace qev
