// H.263 coefficient decoding: the TCOEF step, the block loop shared by the
// decoders and the fused reconstruction, and the INTRADC code.
//
// The loop stores each decoded level through a store policy: the decoders
// store the level, the fused kernels its reconstruction. Reads stay within
// the reader's bound (bit_cursor.h): every peek is made at the first bit of a
// code, and the longest code (the extended escape) has 33 bits.
#pragma once

#include <cstdint>

#include "mpeg4/bit_cursor.h"
#include "mpeg4/coeffs_decode.h"
#include "mpeg4/h263_tables.h"
#include "mpeg4/scan_tables.h"
#include "qevvc.h"

namespace qev {

// The escape from its window (bit 63 is its first bit): 0000011, LAST, RUN
// (6 bits), LEVEL (8 bits, two's complement), 22 bits. LEVEL 0 is illegal;
// LEVEL -128 is illegal too, or with modified quantization announces the
// 11-bit extended level: u (5 bits) then h (6 bits, two's complement), the
// level being 32 h + u, 33 bits in all.
template <bool ModQuant>
QEV_CURSOR_INLINE EscapeCode ownDecodeH263Escape(uint64_t w) {
    const uint32_t last = static_cast<uint32_t>(w >> 56) & 1u;
    const uint32_t run = static_cast<uint32_t>(w >> 50) & 63u;
    const uint32_t level8 = static_cast<uint32_t>(w >> 42) & 255u;
    if (level8 == 0) return {};
    if (level8 != 128) return {{last, run, static_cast<int32_t>(level8 ^ 128u) - 128}, 22};
    if constexpr (!ModQuant) return {};
    const uint32_t extended = static_cast<uint32_t>(w >> 31) & 0x7FFu;
    const int32_t high = static_cast<int32_t>((extended & 63u) ^ 32u) - 32;
    return {{last, run, high * 32 + static_cast<int32_t>(extended >> 6)}, 33};
}

// One TCOEF code of the table set, with its escape; false on an illegal code,
// with the reader where the code began.
template <bool ModQuant>
QEV_CURSOR_INLINE bool ownReadTcoefH263(ByteBitReader& r, const H263TcoefDecodeTableSet& set, RunLevelCode& out) {
    const uint32_t w = static_cast<uint32_t>(r.peek(13) >> 51);
    if ((w >> 6) == 3u) [[unlikely]]
        return ownTakeEscape(r, ownDecodeH263Escape<ModQuant>(r.peek(33)), out);
    if (w < 16) [[unlikely]]
        return false;
    // Range 1, 2 or 3 by the leading zeros, without a branch.
    const uint32_t below1024 = w < 1024 ? 1u : 0u, below256 = w < 256 ? 1u : 0u;
    const uint32_t shift = 6u - 3u * below1024 - 2u * below256;
    const uint32_t base = 16u + 16u * below1024 - 24u * below256;
    const H263TcoefDecodeEntry e = set.range[below1024 + below256][(w >> shift) - base];
    out = {e.last, e.runPlusOne - 1u, ownApplySign(e.level, (w >> (13u - e.length)) & 1u)};
    r.skip(e.length);
    return true;
}

// Decodes one block at the caller's cursor from scan position `start`,
// calling store(p, level) for each code; the caller has cleared the block.
// On success the cursor moves past the block and *pLastPos is the last
// position. On an illegal code or a run past 63, -191 with the cursor
// unchanged and *pLastPos the position before that code (start - 1 when
// none was stored).
template <bool ModQuant, typename Store>
QEV_CURSOR_INLINE StatusCode ownDecodeBlockH263(uint8_t** ppBitStream, uint32_t* pBitOffset, int32_t* pLastPos,
                                                const H263TcoefDecodeTableSet& set, int32_t start, Store&& store) {
    ByteBitReader r = ownOpenReader(ppBitStream, pBitOffset);
    int32_t p = start - 1;
    for (;;) {
        RunLevelCode c;
        if (!ownReadTcoefH263<ModQuant>(r, set, c)) break;
        const int32_t next = p + static_cast<int32_t>(c.run) + 1;
        if (next > 63) break;
        p = next;
        store(p, c.level);
        if (c.last != 0) {
            ownStoreReader(r, ppBitStream, pBitOffset);
            *pLastPos = p;
            return QEV_OK;
        }
    }
    *pLastPos = p;
    return QEV_ERR_ILLEGAL_CODE;
}

// The 8-bit INTRADC code at the cursor, read from the current byte and the next.
QEV_CURSOR_INLINE uint32_t ownPeekIntraDcCodeH263(const uint8_t* p, uint32_t bitOffset) {
    return ((((uint32_t{p[0]} << 8) | p[1]) << bitOffset) >> 8) & 255u;
}
QEV_CURSOR_INLINE bool ownIsLegalIntraDcCodeH263(uint32_t code) { return (code & 127u) != 0; }
// The level of a legal INTRADC code: 255 stands for 128.
QEV_CURSOR_INLINE int32_t ownIntraDcLevelH263(uint32_t code) { return code == 255 ? 128 : static_cast<int32_t>(code); }

// ---- Kernels ----

// Clear the block and decode it from scan position `start` in the order of
// the selector (kH263Coding), with the plain or the extended escape.
StatusCode ownDecodeCoeffs_H263(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs, int32_t* pLastPos,
                                const H263TcoefDecodeTableSet& set, int32_t start, int32_t scan);
StatusCode ownDecodeCoeffsModQuant_H263(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                        int32_t* pLastPos, const H263TcoefDecodeTableSet& set, int32_t start,
                                        int32_t scan);

// The fused kernels: clear the block and store each level reconstructed.
// Inter and normal intra (zigzag, from scan position `start`): rule 1, clamped
// or, with the extended escape, saturated. Advanced intra (from position 0,
// order of the selector by kH263AdvIntraRecon): rule 2.
StatusCode ownReconstructCoeffs_H263(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                     int32_t* pLastPos, int32_t qp, int32_t start);
StatusCode ownReconstructCoeffsModQuant_H263(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                             int32_t* pLastPos, int32_t qp, int32_t start);
StatusCode ownReconstructCoeffsAdvIntra_H263(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                             int32_t* pLastPos, int32_t qp, int32_t scan);
StatusCode ownReconstructCoeffsAdvIntraModQuant_H263(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs,
                                                     int32_t* pLastPos, int32_t qp, int32_t scan);

}  // namespace qev
