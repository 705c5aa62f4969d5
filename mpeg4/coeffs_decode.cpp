// MPEG-4 TCOEF and intra DC decoding at a byte bit cursor.
#include <cstring>

#include "mpeg4/coeffs_decode.h"
#include "mpeg4/scan_tables.h"
#include "qevvc/mpeg4_coeffs.h"

namespace qev {

// Decodes from a left-aligned window by value and never touches the reader, so ownTakeEscape can
// skip the returned bit count, or refuse the code when that count is 0. The empty result {} used
// for illegal input has bits 0.
template <bool Intra>
EscapeCode ownDecodeTcoefEscape(uint64_t w) {
    const Mpeg4TcoefDecodeTable& table = Intra ? kMpeg4IntraTcoefDecode : kMpeg4InterTcoefDecode;
    const Mpeg4LmaxTable& lmax = Intra ? kMpeg4IntraLmax : kMpeg4InterLmax;
    const Mpeg4RmaxTable& rmax = Intra ? kMpeg4IntraRmax : kMpeg4InterRmax;
    // bitsAt(i, n): the n bits from bit i of the escape, which starts with its 7-bit code.
    auto bitsAt = [w](uint32_t at, uint32_t n) { return static_cast<uint32_t>((w << at) >> (64u - n)); };
    // The two bits after the escape code choose the mode: 11 is fixed-length, while 0 and 10 wrap
    // an ordinary table code.
    if (bitsAt(7, 2) == 3u) {
        // Third mode: 11, last, run (6), marker, level (12, two's complement), marker.
        const uint32_t last = bitsAt(9, 1), run = bitsAt(10, 6), level12 = bitsAt(17, 12);
        // Both markers must be 1. The level field 0x800 would be -2048, which is refused for intra
        // and inter alike.
        if (bitsAt(16, 1) == 0 || bitsAt(29, 1) == 0 || level12 == 0x800u) return {};
        if (Intra && level12 == 0) return {};
        // Flipping the top bit and subtracting 0x800 sign-extends the 12 bits: 0xFFF becomes
        // 0x7FF, then 2047 - 2048 = -1.
        return {{last, run, static_cast<int32_t>(level12 ^ 0x800u) - 0x800}, 30};
    }
    // First mode (0) and second mode (10): a table code follows, which may not be an escape.
    const uint32_t at = bitsAt(7, 1) == 0 ? 8u : 9u;
    const uint32_t v = bitsAt(at, 12);
    // Nine leading zeros match no table code, the same test ownReadTcoef makes before its lookup.
    if (v < 8) return {};
    const TcoefDecodeEntry e = table.entry[ownTcoefIndex(v)];
    // An escape inside an escape is illegal; without this test the marker value would be taken for
    // a real level.
    if (e.level == kTcoefEscapeLevel) return {};
    // The table length leaves out the sign, so the sign is the next bit. With at = 8 and a 4-bit
    // code it is bit 12, and the escape takes 13 bits.
    const uint32_t negative = bitsAt(at + e.length, 1);
    const uint32_t bits = at + e.length + 1u;
    // The first mode extends the level by LMAX of the decoded last and run; the second keeps the
    // level and extends the run by RMAX + 1.
    if (at == 8) return {{e.last, e.run, ownApplySign(uint32_t{e.level} + lmax.lmax[e.last][e.run], negative)}, bits};
    return {{e.last, uint32_t{e.run} + rmax.rmaxPlusOne[e.last][e.level], ownApplySign(e.level, negative)}, bits};
}

// The header only declares the template, so these instantiations give other users of ownReadTcoef
// something to link against.
template EscapeCode ownDecodeTcoefEscape<false>(uint64_t);
template EscapeCode ownDecodeTcoefEscape<true>(uint64_t);

namespace {

// The forward walk shared by the TCOEF and reversible kernels.
template <typename ReadCode>
QEV_CURSOR_INLINE StatusCode decodeForward(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                           int32_t* pLastPos, const uint8_t* scan, int32_t start, ReadCode read) {
    const uint8_t* order = scan != nullptr ? scan : kRasterOrder8x8;
    // The walk advances a local reader. The caller's cursor is written only once a code with last
    // = 1 is stored, so both error exits leave it unchanged.
    ByteBitReader r = ownOpenReader(ppBitStream, pBitOffset);
    int32_t p = start;
    for (;;) {
        RunLevelCode c;
        if (!read(r, c)) break;
        // p is the last filled position and run counts the zeros skipped after it: from -1, a run
        // of 2 stores at 2, and a following run of 0 stores at 3.
        p += static_cast<int32_t>(c.run) + 1;
        // Must come before the store, since order has 64 entries. As p grows with every code, this
        // also bounds the loop.
        if (p > 63) break;
        pCoeffs[order[p]] = static_cast<int16_t>(c.level);
        if (c.last != 0) {
            ownStoreReader(r, ppBitStream, pBitOffset);
            *pLastPos = p;
            return QEV_OK;
        }
    }
    *pLastPos = p;
    return QEV_ERR_ILLEGAL_CODE;
}

template <bool Intra>
StatusCode decodeTcoef(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs, int32_t* pLastPos,
                       const uint8_t* scan, int32_t start) {
    return decodeForward(ppBitStream, pBitOffset, pCoeffs, pLastPos, scan, start,
                         [](ByteBitReader& r, RunLevelCode& c) { return ownReadTcoef<Intra>(r, c); });
}

}  // namespace

StatusCode ownDecodeCoeffsInter_MPEG4(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                      int32_t* pLastPos, const uint8_t* scan) {
    // The start is fixed at -1 and the incoming *pLastPos is not read, so a caller need not set
    // it.
    return decodeTcoef<false>(ppBitStream, pBitOffset, pCoeffs, pLastPos, scan, -1);
}

StatusCode ownDecodeCoeffsIntra_MPEG4(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                      int32_t* pLastPos, const uint8_t* scan) {
    // *pLastPos is an input here as well as the result: it must hold -1, or 0 to begin after a
    // separate DC.
    return decodeTcoef<true>(ppBitStream, pBitOffset, pCoeffs, pLastPos, scan, *pLastPos);
}

StatusCode ownDecodeCoeffsRVLC_MPEG4(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                     int32_t* pLastPos, const Mpeg4RvlcDecodeTable& column, const uint8_t* scan) {
    return decodeForward(ppBitStream, pBitOffset, pCoeffs, pLastPos, scan, *pLastPos,
                         [&column](ByteBitReader& r, RunLevelCode& c) { return ownReadRvlc(r, column, c); });
}

namespace impl {

StatusCode qeviDecodeCoeffsInter_MPEG4_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                             int32_t* pLastPos, int32_t reversible, int32_t scan) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || pCoeffs == nullptr || pLastPos == nullptr ||
        *ppBitStream == nullptr)
        return QEV_ERR_NULL_PTR;
    if (const StatusCode s = ownCheckCursorOffset(pBitOffset); s != QEV_OK) return s;
    const uint8_t* order = ownScanOrder(scan_codes::kMpeg4InterDecode, scan);
    // The walk writes coded positions only, so the zeros between them come from this clear. It
    // follows the argument checks, which therefore return with the block untouched.
    ownClearBlock(pCoeffs, false);
    if (reversible != 0) {
        *pLastPos = -1;
        return ownDecodeCoeffsRVLC_MPEG4(ppBitStream, pBitOffset, pCoeffs, pLastPos, kMpeg4InterRvlcDecode, order);
    }
    return ownDecodeCoeffsInter_MPEG4(ppBitStream, pBitOffset, pCoeffs, pLastPos, order);
}

// Without a separate DC the whole block is cleared: coefficient 0 is then the
// first code's to fill.
StatusCode qeviDecodeCoeffsIntra_MPEG4_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                             int32_t* pLastPos, int32_t reversible, int32_t dcSeparate,
                                             int32_t scan) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || pCoeffs == nullptr || pLastPos == nullptr ||
        *ppBitStream == nullptr)
        return QEV_ERR_NULL_PTR;
    if (const StatusCode s = ownCheckCursorOffset(pBitOffset); s != QEV_OK) return s;
    const uint8_t* order = ownScanOrder(scan_codes::kMpeg4IntraDecode, scan);
    // With start 0, a first run of 0 lands on position 1, and coefficient 0 keeps the DC already
    // in the block.
    const int32_t start = dcSeparate != 0 ? 0 : -1;
    *pLastPos = start;
    ownClearBlock(pCoeffs, start == 0);
    if (reversible != 0)
        return ownDecodeCoeffsRVLC_MPEG4(ppBitStream, pBitOffset, pCoeffs, pLastPos, kMpeg4IntraRvlcDecode, order);
    return ownDecodeCoeffsIntra_MPEG4(ppBitStream, pBitOffset, pCoeffs, pLastPos, order);
}

// dct_dc_size by its structure: luminance 11 -> 1, 10 -> 2, 011 -> 0, 010 -> 3
// and z >= 2 zeros then 1 -> z + 2; chrominance 11 -> 0, 10 -> 1, 01 -> 2 and
// z >= 2 zeros then 1 -> z + 1. Sizes stop at 12. The whole code (at most 12 +
// 12 + 1 bits) lies in one window.
StatusCode qeviDecodeDCIntra_MPEG4_1u16s(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pDC,
                                         int32_t blockType) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || pDC == nullptr || *ppBitStream == nullptr)
        return QEV_ERR_NULL_PTR;
    if (const StatusCode s = ownCheckCursorOffset(pBitOffset); s != QEV_OK) return s;
    ByteBitReader r = ownOpenReader(ppBitStream, pBitOffset);
    // The next bits now sit at the top of a 32-bit word, so leading zeros and fields can be taken
    // with plain shifts.
    const uint32_t w = static_cast<uint32_t>(r.peek(25) >> 32);
    const bool luma = blockType == 0;
    // The | 1 keeps the count defined for an all-zero word, which gives 31 and is then refused by
    // the size limit.
    const uint32_t zeros = static_cast<uint32_t>(__builtin_clz(w | 1u));
    uint32_t size, length;
    if (zeros >= 2) {
        size = zeros + (luma ? 2u : 1u);
        length = zeros + 1u;
        if (size > 12) return QEV_ERR_ILLEGAL_CODE;
    } else {
        // The first three bits: luminance 1xx, 011, 010; chrominance 1xx, 01x.
        constexpr uint8_t kLumaSize[8] = {0, 0, 3, 0, 2, 2, 1, 1}, kLumaLength[8] = {0, 0, 3, 3, 2, 2, 2, 2};
        // Indexes 0 and 1 are never read in these tables, because two or more leading zeros take
        // the branch above.
        constexpr uint8_t kChromaSize[8] = {0, 0, 2, 2, 1, 1, 0, 0};
        const uint32_t top3 = w >> 29;
        size = luma ? kLumaSize[top3] : kChromaSize[top3];
        length = luma ? kLumaLength[top3] : 2u;
    }
    // Size 0 carries no value bits and needs its own case, as the shift by 32 - size would
    // otherwise be undefined.
    if (size == 0) {
        *pDC = 0;
    } else {
        const uint32_t u = (w << length) >> (32u - size);
        // A leading 1 means the value is positive and stored as is; a leading 0 means negative.
        // For size 3, 101 gives 5 and 010 gives 2 - 8 + 1 = -5.
        const int32_t dc = (u >> (size - 1)) != 0 ? static_cast<int32_t>(u) : static_cast<int32_t>(u) - (1 << size) + 1;
        *pDC = static_cast<int16_t>(dc);
        length += size;
        if (size > 8) {
            // Sizes above 8 are followed by a marker that must be 1. A 0 returns before the cursor
            // is stored.
            if (((w << length) >> 31) == 0) return QEV_ERR_ILLEGAL_CODE;
            ++length;
        }
    }
    r.skip(length);
    ownStoreReader(r, ppBitStream, pBitOffset);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
