// H.263 TCOEF and INTRADC decoding at a byte bit cursor.
#include "mpeg4/h263_coeffs_decode.h"

#include "qevvc/h263_coeffs.h"

namespace qev {
namespace {

// Decodes H.263 blocks of run, level and last codes into coefficient levels, and the INTRADC code
// on its own. The entry points check their arguments and choose a table set and a start position;
// a runtime flag then selects one of two instantiations of the block loop, with or without the
// extended escape. In normal intra mode the DC is not part of the loop: its code has to be
// consumed first and its level placed in coefficient 0. On an illegal code the cursor is unchanged
// and the levels stored so far stay in the block.
template <bool ModQuant>
StatusCode decodeLevels(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs, int32_t* pLastPos,
                        const H263TcoefDecodeTableSet& set, int32_t start, int32_t scan) {
    const uint8_t* scanOrder = ownScanOrder(scan_codes::kH263Coding, scan);
    // A null order from the selector means raster order; the table stands in for it so that the
    // store needs no branch.
    const uint8_t* order = scanOrder != nullptr ? scanOrder : kRasterOrder8x8;
    ownClearBlock(pCoeffs, false);
    // The cast loses nothing: plain levels lie within -127..127 and extended ones within
    // -1024..1023.
    return ownDecodeBlockH263<ModQuant>(ppBitStream, pBitOffset, pLastPos, set, start,
                                        [&](int32_t p, int32_t level) { pCoeffs[order[p]] = static_cast<int16_t>(level); });
}

}  // namespace

StatusCode ownDecodeCoeffs_H263(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs, int32_t* pLastPos,
                                const H263TcoefDecodeTableSet& set, int32_t start, int32_t scan) {
    return decodeLevels<false>(ppBitStream, pBitOffset, pCoeffs, pLastPos, set, start, scan);
}

// Here an escape level of -128 announces an 11-bit level instead of being illegal: u = 8 and h = 4
// give 32 x 4 + 8 = 136.
StatusCode ownDecodeCoeffsModQuant_H263(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                        int32_t* pLastPos, const H263TcoefDecodeTableSet& set, int32_t start,
                                        int32_t scan) {
    return decodeLevels<true>(ppBitStream, pBitOffset, pCoeffs, pLastPos, set, start, scan);
}

namespace {

StatusCode decodeCoeffs(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs, int32_t* pLastPos,
                        const H263TcoefDecodeTableSet& set, int32_t start, int32_t modQuant, int32_t scan) {
    // Turns the runtime flag into a template argument once per block, keeping the test out of the
    // code loop.
    return modQuant != 0 ? ownDecodeCoeffsModQuant_H263(ppBitStream, pBitOffset, pCoeffs, pLastPos, set, start, scan)
                         : ownDecodeCoeffs_H263(ppBitStream, pBitOffset, pCoeffs, pLastPos, set, start, scan);
}

StatusCode checkDecodeArgs(uint8_t** ppBitStream, uint32_t* pBitOffset, const int16_t* pCoeffs,
                           const int32_t* pLastPos) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || *ppBitStream == nullptr || pCoeffs == nullptr ||
        pLastPos == nullptr)
        return QEV_ERR_NULL_PTR;
    return ownCheckCursorOffset(pBitOffset);
}

}  // namespace

namespace impl {

StatusCode qeviDecodeCoeffsInter_H263_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                            int32_t* pLastPos, int32_t modQuant, int32_t scan) {
    if (const StatusCode s = checkDecodeArgs(ppBitStream, pBitOffset, pCoeffs, pLastPos); s != QEV_OK) return s;
    return decodeCoeffs(ppBitStream, pBitOffset, pCoeffs, pLastPos, H263TcoefDecodeTables, 0, modQuant, scan);
}

// In the normal intra mode the caller's coefficient 0 (the INTRADC level) is
// kept and the codes fill scan positions 1 to 63.
StatusCode qeviDecodeCoeffsIntra_H263_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                            int32_t* pLastPos, int32_t advIntra, int32_t modQuant, int32_t scan) {
    if (const StatusCode s = checkDecodeArgs(ppBitStream, pBitOffset, pCoeffs, pLastPos); s != QEV_OK) return s;
    // Advanced intra has its own table set and codes coefficient 0 like the others, so it starts
    // at position 0 and the caller's value there is discarded.
    if (advIntra != 0)
        return decodeCoeffs(ppBitStream, pBitOffset, pCoeffs, pLastPos, H263AdvIntraTcoefDecodeTables, 0, modQuant,
                            scan);
    // Saved because the kernel clears the whole block, and restored below whether or not decoding
    // succeeds. With start 1, *pLastPos is 0 when no code was stored.
    const int16_t dc = pCoeffs[0];
    const StatusCode s = decodeCoeffs(ppBitStream, pBitOffset, pCoeffs, pLastPos, H263TcoefDecodeTables, 1, modQuant, scan);
    pCoeffs[0] = dc;
    return s;
}

StatusCode qeviDecodeDCIntra_H263_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pDC) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || *ppBitStream == nullptr || pDC == nullptr)
        return QEV_ERR_NULL_PTR;
    if (const StatusCode s = ownCheckCursorOffset(pBitOffset); s != QEV_OK) return s;
    // The code may straddle two bytes: at bit offset 3 it is the low 5 bits of the first and the
    // top 3 of the second. The second byte is read even at offset 0, so it must be readable.
    const uint32_t code = ownPeekIntraDcCodeH263(*ppBitStream, *pBitOffset);
    // Returns before *pDC or the cursor is written. A legal code moves the cursor by one byte and
    // leaves the bit offset alone.
    if (!ownIsLegalIntraDcCodeH263(code)) return QEV_ERR_ILLEGAL_CODE;
    *pDC = static_cast<int16_t>(ownIntraDcLevelH263(code));
    *ppBitStream += 1;
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
