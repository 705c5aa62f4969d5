// MPEG-4 coefficient decoding steps and kernels, for the coefficient exports
// and the fused inter reconstruction.
//
// A step reads one code from the reader's window (bit_cursor.h): the 12-bit
// TCOEF lookup or the two-level reversible lookup, then its sign bit, or an
// escape. It returns false on an illegal code, with the reader where the code
// began.
#pragma once

#include <smmintrin.h>

#include <cstdint>

#include "frame/simd.h"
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

// An escape decoded from its window (bit 63 is its first bit): the code and
// its length in bits, 0 when it is illegal. Kept out of line and off the
// reader, so that the common path keeps the reader in registers.
struct EscapeCode {
    RunLevelCode code;
    uint32_t bits;
};

// The three escape modes, from a window that starts with the 7-bit escape code.
template <bool Intra>
EscapeCode ownDecodeTcoefEscape(uint64_t window);

QEV_CURSOR_INLINE bool ownTakeEscape(ByteBitReader& r, const EscapeCode& e, RunLevelCode& out) {
    if (e.bits == 0) return false;
    out = e.code;
    r.skip(e.bits);
    return true;
}

// One TCOEF code of the intra (B-16) or inter (B-17) table with its escapes.
// A third-mode level of -2048 is illegal in both; a third-mode level of 0 is
// illegal for intra and gives a zero level for inter.
template <bool Intra>
QEV_CURSOR_INLINE bool ownReadTcoef(ByteBitReader& r, RunLevelCode& out) {
    const Mpeg4TcoefDecodeTable& table = Intra ? kMpeg4IntraTcoefDecode : kMpeg4InterTcoefDecode;
    const uint64_t w = r.peek(13);
    const uint32_t v = static_cast<uint32_t>(w >> 52);
    if (v < 8) [[unlikely]]
        return false;
    const TcoefDecodeEntry e = table.entry[ownTcoefIndex(v)];
    if (e.level == kTcoefEscapeLevel) [[unlikely]]
        return ownTakeEscape(r, ownDecodeTcoefEscape<Intra>(r.peek(30)), out);
    out = {e.last, e.run, ownApplySign(e.level, static_cast<uint32_t>((w << e.length) >> 63))};
    r.skip(e.length + 1u);
    return true;
}

// The inter step of the fused reconstruction.
QEV_CURSOR_INLINE bool ownReadTcoefInter(ByteBitReader& r, RunLevelCode& out) { return ownReadTcoef<false>(r, out); }

// The reversible escape (00001 ...) from its window; also refuses 00000.
EscapeCode ownDecodeRvlcEscape(uint64_t window);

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

// One reversible code of a value column (intra or inter) with its escape.
QEV_CURSOR_INLINE bool ownReadRvlc(ByteBitReader& r, const Mpeg4RvlcDecodeTable& column, RunLevelCode& out) {
    const uint64_t w = r.peek(16);
    const uint32_t t = static_cast<uint32_t>(w >> 56);
    if (t < kRvlcForwardEscapeBelow) [[unlikely]]
        return ownTakeEscape(r, ownDecodeRvlcEscape(r.peek(30)), out);
    uint32_t entry, used;
    if (!ownRvlcEntry(kRvlcForwardIndex, t, static_cast<uint32_t>(w >> 49) & 127u, entry, used)) return false;
    const RvlcValueEntry e = column.entry[entry];
    used += e.length;
    out = {e.last, e.run, ownApplySign(e.level, static_cast<uint32_t>((w << used) >> 63))};
    r.skip(used + 1u);
    return true;
}

// Clears the 64 coefficients with eight vector stores (written out: as a loop
// the compiler makes a string store of it, whose start-up costs more than the
// stores); with keepDc, coefficient 0 keeps its value.
QEV_CURSOR_INLINE void ownClearBlock(int16_t* block, bool keepDc) {
    const __m128i zero = _mm_setzero_si128();
    simd::store16(block, keepDc ? _mm_blend_epi16(zero, simd::load16(block), 1) : zero);
    simd::store16(block + 8, zero);
    simd::store16(block + 16, zero);
    simd::store16(block + 24, zero);
    simd::store16(block + 32, zero);
    simd::store16(block + 40, zero);
    simd::store16(block + 48, zero);
    simd::store16(block + 56, zero);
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
