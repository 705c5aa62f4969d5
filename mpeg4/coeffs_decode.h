// MPEG-4 coefficient decoding steps and kernels, for the coefficient exports
// and the fused inter reconstruction.
//
// A step reads one code at a forward reader with a single window load: the
// 12-bit TCOEF lookup or the two-level reversible lookup, then its sign bit,
// or an escape. It returns false on an illegal code, with the reader where the
// code began. Every code reads the bit at the reader's position, so the 5-byte
// window of an escape stays inside the caller's look-ahead (bit_cursor.h).
#pragma once

#include <cstdint>

#include "mpeg4/bit_cursor.h"
#include "mpeg4/coeff_tables.h"
#include "qevvc.h"

namespace qev {

// A decoded code: last, run and the signed level.
struct RunLevelCode {
    uint32_t last;
    uint32_t run;
    int32_t level;
};

QEV_CURSOR_INLINE int32_t ownApplySign(uint32_t magnitude, uint32_t negative) {
    // negative is 0 or 1: (m ^ -n) + n negates when n is 1.
    return static_cast<int32_t>((magnitude ^ (0u - negative)) + negative);
}

// The three escape modes, after the 7 bits of the escape code.
template <bool Intra>
bool ownReadTcoefEscape(ByteBitReader& r, RunLevelCode& out);

// One TCOEF code of the intra (B-16) or inter (B-17) table with its escapes.
// A third-mode level of -2048 is illegal in both; a third-mode level of 0 is
// illegal for intra and gives a zero level for inter.
template <bool Intra>
QEV_CURSOR_INLINE bool ownReadTcoef(ByteBitReader& r, RunLevelCode& out) {
    const Mpeg4TcoefDecodeTable& table = Intra ? kMpeg4IntraTcoefDecode : kMpeg4InterTcoefDecode;
    const uint32_t w = r.window32();
    const uint32_t v = w >> 20;
    if (v < 8) [[unlikely]]
        return false;
    const TcoefDecodeEntry e = table.entry[ownTcoefIndex(v)];
    if (e.level == kTcoefEscapeLevel) [[unlikely]]
        return ownReadTcoefEscape<Intra>(r, out);
    out = {e.last, e.run, ownApplySign(e.level, (w << e.length) >> 31)};
    r.skip(e.length + 1u);
    return true;
}

// The inter step of the fused reconstruction.
QEV_CURSOR_INLINE bool ownReadTcoefInter(ByteBitReader& r, RunLevelCode& out) { return ownReadTcoef<false>(r, out); }

// One reversible code of a value column (intra or inter) with its escape.
bool ownReadRvlcEscape(ByteBitReader& r, RunLevelCode& out);

// The entry number of a reversible code from the 8 bits next to the sign
// (head) and the 7 beyond them (rest); `used` is 8 when the second level was
// read, else 0. False when no code matches.
QEV_CURSOR_INLINE bool ownRvlcEntry(const RvlcIndexTable& index, uint32_t head, uint32_t rest, uint32_t& entry,
                                    uint32_t& used) {
    const uint32_t f = index.first[head];
    entry = f;
    used = 0;
    if (f >= kRvlcSecondLevel) [[unlikely]] {
        if (f == kRvlcNoCode) return false;
        const uint32_t group = f - kRvlcSecondLevel;
        const uint32_t o = index.second[index.array[group]][rest];
        if (o == kRvlcNoCode) return false;
        entry = index.base[group] + o;
        used = 8;
    }
    return true;
}

QEV_CURSOR_INLINE bool ownReadRvlc(ByteBitReader& r, const Mpeg4RvlcDecodeTable& column, RunLevelCode& out) {
    const uint32_t w = r.window32();
    const uint32_t t = w >> 24;
    if (t < kRvlcForwardEscapeBelow) [[unlikely]]
        return ownReadRvlcEscape(r, out);
    uint32_t entry, used;
    if (!ownRvlcEntry(kRvlcForwardIndex, t, (w >> 17) & 127u, entry, used)) return false;
    const RvlcValueEntry e = column.entry[entry];
    used += e.length;
    out = {e.last, e.run, ownApplySign(e.level, (w << used) >> 31)};
    r.skip(used + 1u);
    return true;
}

// ---- Kernels ----
// Each decodes one block at the caller's cursor into a block the caller has
// cleared, from the start position held in *pLastPos (the TCOEF inter kernel
// starts at -1), storing position p at scan[p] (index p when scan is null).
// On success the cursor moves past the block and *pLastPos is the last
// position; on an illegal code *pLastPos is the last stored position (the
// start when none) and on a run past 63 the overrunning position, with -191
// and the cursor unchanged.

StatusCode ownDecodeCoeffsInter_MPEG4(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                      int32_t* pLastPos, const uint8_t* scan);
StatusCode ownDecodeCoeffsIntra_MPEG4(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                      int32_t* pLastPos, const uint8_t* scan);
StatusCode ownDecodeCoeffsRVLC_MPEG4(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                     int32_t* pLastPos, const Mpeg4RvlcDecodeTable& column, const uint8_t* scan);

// Backward reversible decoding from the sign bit of the block's final code,
// start position in *pLastPos (-1, or 0 with a separate DC), coefficients
// stored in scan order. Stops at the preceding block's final code and moves
// the stored coefficients down to follow the start position. On -191 (an
// illegal code, a first code without last 1, a code at or below the start, or
// codes that would not fit above the start) the cursor is unchanged, the codes
// stay at the top positions and *pLastPos is where the next code would go.
StatusCode ownDecodeCoeffsRVLCBack_MPEG4(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                         int32_t* pLastPos, const Mpeg4RvlcDecodeTable& column);

}  // namespace qev
