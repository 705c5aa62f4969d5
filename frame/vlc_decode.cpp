// Decoding one code with a table built by the VLC table builders.
#include "frame/vlc.h"

namespace qev::impl {

StatusCode qeviDecodeHuffmanOne_1u32s(uint32_t** ppBitStream, int32_t* pBitOffset, int32_t* pDst,
                                      const VlcDecodeTable* pTable) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || pTable == nullptr || *ppBitStream == nullptr ||
        pDst == nullptr)
        return QEV_ERR_NULL_PTR;
    if (!ownBitOffsetValid(*pBitOffset)) return QEV_ERR_BAD_ARG;
    WordBitCursor c = ownLoadCursor(ppBitStream, pBitOffset);
    const uint32_t entry = ownVlcWalk(c, pTable);
    if (ownVlcIsEmpty(entry)) {
        // The cursor stays after every bit the walk read.
        ownStoreCursor(c, ppBitStream, pBitOffset);
        *pDst = static_cast<int32_t>(kVlcEmptyValue);
        return QEV_ERR_VLC;
    }
    ownGiveBackBits(c, ownVlcGiveBack(entry));
    ownStoreCursor(c, ppBitStream, pBitOffset);
    *pDst = ownVlcValue(entry);
    return QEV_OK;
}

StatusCode qeviDecodeHuffmanPair_1u16s(uint32_t** ppBitStream, int32_t* pBitOffset, const RunLevelDecodeTable* pTable,
                                       uint8_t* pRun, int16_t* pLevel) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || pTable == nullptr || pRun == nullptr ||
        pLevel == nullptr || *ppBitStream == nullptr)
        return QEV_ERR_NULL_PTR;
    if (!ownBitOffsetValid(*pBitOffset)) return QEV_ERR_BAD_ARG;
    WordBitCursor c = ownLoadCursor(ppBitStream, pBitOffset);
    uint32_t entry;
    // An invalid code leaves the caller's cursor where it was.
    if (!ownVlcDecode(c, pTable, entry)) return QEV_ERR_VLC;
    ownStoreCursor(c, ppBitStream, pBitOffset);
    *pRun = ownVlcRun(entry);
    *pLevel = ownVlcLevel(entry);
    return QEV_OK;
}

}  // namespace qev::impl
