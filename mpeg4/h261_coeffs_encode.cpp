// H.261 TCOEFF and INTRA DC encoding at a byte bit cursor. The block becomes
// a mask of its nonzero levels in scan order (scan_mask.h) and codes are
// written for the set bits only.
#include "mpeg4/bit_cursor.h"
#include "mpeg4/h261_tables.h"
#include "mpeg4/scan_mask.h"
#include "mpeg4/scan_tables.h"
#include "qevvc/h261.h"

namespace qev {
namespace {

// Levels beyond -127..127 are coded as -127 or 127: the escape holds 8 bits
// and forbids -128.
constexpr uint32_t kMaxLevel = 127;

// The table code of (run, level) with its sign bit, else the 20-bit escape.
QEV_CURSOR_INLINE void putTcoeff(ByteBitWriter& w, uint32_t run, int32_t level) {
    const uint32_t negative = level < 0 ? 1u : 0u;
    const uint32_t a = static_cast<uint32_t>(level < 0 ? -level : level);
    const uint32_t magnitude = a < kMaxLevel ? a : kMaxLevel;
    if (run < 27 && magnitude < 16) {
        const uint32_t word = H261TcoefEncodeTable.word[run][magnitude];
        if (word != 0) {
            w.put((word & 0xFFu) | negative, word >> 8);
            return;
        }
    }
    const uint32_t level8 = (negative != 0 ? 0u - magnitude : magnitude) & 0xFFu;
    w.put((kH261Escape.code << 14) | (run << 8) | level8, 20);
}

// The first code of an inter block, coefficient 0 nonzero: level +-1 as 1s.
QEV_CURSOR_INLINE void putFirstInter(ByteBitWriter& w, int32_t level) {
    if (level == 1 || level == -1)
        w.put(level < 0 ? 3u : 2u, 2);
    else
        putTcoeff(w, 0, level);
}

// The INTRA DC code: the level clamped to 1..254, 128 written as 255 (0 and
// 128 are forbidden codes).
QEV_CURSOR_INLINE void putIntraDc(ByteBitWriter& w, int32_t dc) {
    const uint32_t level = static_cast<uint32_t>(dc < 1 ? 1 : (dc > 254 ? 254 : dc));
    w.put(level == 128 ? 255u : level, 8);
}

template <bool Intra>
StatusCode encodeCoeffs(const int16_t* pCoeffs, uint8_t** ppBitStream, uint32_t* pBitOffset, int32_t countNonZero,
                        int32_t scan) {
    if (pCoeffs == nullptr || ppBitStream == nullptr || pBitOffset == nullptr || *ppBitStream == nullptr)
        return QEV_ERR_NULL_PTR;
    if (const StatusCode s = ownCheckCursorOffset(pBitOffset); s != QEV_OK) return s;
    if (countNonZero < 1 || countNonZero > 64) return QEV_ERR_RANGE;
    const uint8_t* order = ownScanOrder(scan_codes::kH261Coding, scan);
    uint64_t mask = ownNonzeroScanMask(pCoeffs, order);
    // An inter block needs a level: the end of block cannot come first.
    if (!Intra && mask == 0) return QEV_ERR_RANGE;
    if (order == nullptr) order = kRasterOrder8x8;

    ByteBitWriter w = ownOpenWriter(ppBitStream, pBitOffset);
    int32_t coded = 0;
    uint32_t next = 0;  // the position a run of 0 would code
    // Every scan begins at raster index 0, so coefficient 0 is bit 0.
    if (Intra || (mask & 1u) != 0) {
        if constexpr (Intra)
            putIntraDc(w, pCoeffs[0]);
        else
            putFirstInter(w, pCoeffs[0]);
        mask &= ~uint64_t{1};
        coded = 1;
        next = 1;
    }
    for (; coded < countNonZero && mask != 0; ++coded) {
        const uint32_t p = static_cast<uint32_t>(__builtin_ctzll(mask));
        mask &= mask - 1;
        putTcoeff(w, p - next, pCoeffs[order[p]]);
        next = p + 1;
    }
    w.put(kH261EndOfBlock.code, kH261EndOfBlock.length);
    ownCloseWriter(w, ppBitStream, pBitOffset);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviEncodeCoeffsInter_H261_16s1u(const int16_t* pCoeffs, uint8_t** ppBitStream, uint32_t* pBitOffset,
                                            int32_t countNonZero, int32_t scan) {
    return encodeCoeffs<false>(pCoeffs, ppBitStream, pBitOffset, countNonZero, scan);
}

StatusCode qeviEncodeCoeffsIntra_H261_16s1u(const int16_t* pCoeffs, uint8_t** ppBitStream, uint32_t* pBitOffset,
                                            int32_t countNonZero, int32_t scan) {
    return encodeCoeffs<true>(pCoeffs, ppBitStream, pBitOffset, countNonZero, scan);
}

}  // namespace impl
}  // namespace qev
