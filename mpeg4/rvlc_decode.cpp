// MPEG-4 reversible TCOEF codes: the forward escape and backward decoding.
//
// The escape is 30 bits: 00001, last, run (6), marker 1, level magnitude (11,
// nonzero), marker 1, 0000, sign. Backwards it is recognised by the four 0 bits
// before the sign, which no table code ends with.
#include <cstring>

#include "mpeg4/coeffs_decode.h"
#include "mpeg4/scan_tables.h"
#include "qevvc/mpeg4_coeffs.h"

namespace qev {

EscapeCode ownDecodeRvlcEscape(uint64_t w) {
    // bitsAt(i, n): the n bits from bit i of the code.
    auto bitsAt = [w](uint32_t at, uint32_t n) { return static_cast<uint32_t>((w << at) >> (64u - n)); };
    const uint32_t level = bitsAt(13, 11), tail = bitsAt(25, 5);
    if (bitsAt(0, 5) != 1u || bitsAt(12, 1) == 0 || level == 0 || bitsAt(24, 1) == 0 || tail > 1u) return {};
    return {{bitsAt(5, 1), bitsAt(6, 6), ownApplySign(level, tail)}, 30};
}

namespace {

// One code read backwards, ending with its sign bit at the reader's position;
// `bits` is its length with the sign.
QEV_CURSOR_INLINE bool readRvlcBack(ByteBitBackReader& r, const Mpeg4RvlcDecodeTable& column, RunLevelCode& out,
                                    uint32_t& bits) {
    const uint64_t w = r.peek(16);  // bit i: the bit i places before the current one
    const uint32_t negative = static_cast<uint32_t>(w & 1u);
    const uint32_t t = static_cast<uint32_t>(w >> 1) & 0xFFu;
    if ((t & 15u) == 0) {
        // Escape, from its sign back: 0000, marker, level (11), marker, run (6), last, 00001.
        const uint64_t x = r.peek(30);
        auto bitsAt = [x](uint32_t at, uint32_t n) { return static_cast<uint32_t>((x >> at) & ((1u << n) - 1u)); };
        const uint32_t level = bitsAt(6, 11);
        if (bitsAt(5, 1) == 0 || level == 0 || bitsAt(17, 1) == 0 || bitsAt(25, 5) != 1u) return false;
        out = {bitsAt(24, 1), bitsAt(18, 6), ownApplySign(level, negative)};
        bits = 30;
        return true;
    }
    uint32_t entry, used;
    if (!ownRvlcEntry(kRvlcBackwardIndex, t, static_cast<uint32_t>(w >> 9) & 127u, entry, used)) return false;
    const RvlcValueEntry e = column.entry[entry];
    out = {e.last, e.run, ownApplySign(e.level, negative)};
    bits = used + e.length + 1u;
    return true;
}

}  // namespace

StatusCode ownDecodeCoeffsRVLCBack_MPEG4(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                         int32_t* pLastPos, const Mpeg4RvlcDecodeTable& column) {
    ByteBitBackReader r = ownOpenBackReader(ppBitStream, pBitOffset);
    const int32_t start = *pLastPos;
    int32_t p = 63;
    for (bool first = true;; first = false) {
        RunLevelCode c;
        uint32_t bits;
        if (!readRvlcBack(r, column, c, bits)) break;
        // The block's final code comes first; the next code with last 1 ends the preceding block.
        if (first != (c.last != 0)) {
            if (first) break;
            const int32_t shift = p - start;
            if (shift < 0) break;  // the runs reach below the start: the codes do not fit
            std::memmove(pCoeffs + start + 1, pCoeffs + p + 1, static_cast<size_t>(63 - p) * sizeof(int16_t));
            std::memset(pCoeffs + 64 - shift, 0, static_cast<size_t>(shift) * sizeof(int16_t));
            *pLastPos = 63 - shift;
            ownStoreBackReader(r, ppBitStream, pBitOffset);
            return QEV_OK;
        }
        if (p <= start) break;
        pCoeffs[p] = static_cast<int16_t>(c.level);
        p -= static_cast<int32_t>(c.run) + 1;
        r.back(bits);
    }
    *pLastPos = p;
    return QEV_ERR_ILLEGAL_CODE;
}

namespace impl {

StatusCode qeviDecodeCoeffsInterRVLCBack_MPEG4_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                                     int32_t* pLastPos) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || pCoeffs == nullptr || pLastPos == nullptr ||
        *ppBitStream == nullptr)
        return QEV_ERR_NULL_PTR;
    if (const StatusCode s = ownCheckCursorOffset(pBitOffset); s != QEV_OK) return s;
    *pLastPos = -1;
    ownClearBlock(pCoeffs, false);
    return ownDecodeCoeffsRVLCBack_MPEG4(ppBitStream, pBitOffset, pCoeffs, pLastPos, kMpeg4InterRvlcDecode);
}

StatusCode qeviDecodeCoeffsIntraRVLCBack_MPEG4_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                                     int32_t* pLastPos, int32_t dcSeparate) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || pCoeffs == nullptr || pLastPos == nullptr ||
        *ppBitStream == nullptr)
        return QEV_ERR_NULL_PTR;
    if (const StatusCode s = ownCheckCursorOffset(pBitOffset); s != QEV_OK) return s;
    const int32_t start = dcSeparate != 0 ? 0 : -1;
    *pLastPos = start;
    ownClearBlock(pCoeffs, start == 0);
    return ownDecodeCoeffsRVLCBack_MPEG4(ppBitStream, pBitOffset, pCoeffs, pLastPos, kMpeg4IntraRvlcDecode);
}

}  // namespace impl
}  // namespace qev
