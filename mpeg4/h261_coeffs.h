// H.261 TCOEFF decoding: the one-code step and the block kernel shared by the
// decoders; the reconstruction runs the same walk with the inverse
// quantization in its store.
#pragma once

#include <cstdint>

#include "mpeg4/bit_cursor.h"
#include "mpeg4/coeffs_decode.h"
#include "mpeg4/h261_tables.h"
#include "qevvc.h"

namespace qev {

enum class H261Read : uint8_t { Code, End, Illegal };

struct H261Code {
    uint32_t runPlusOne;
    int32_t level;
};

// One code that is not the first of an inter block: a table code and its sign
// bit, the escape (000001, run in 6 bits, level in 8 bits two's complement, 0
// and -128 illegal) or the end of block. Moves the reader past it unless it
// is illegal.
QEV_CURSOR_INLINE H261Read ownReadTcoeff_H261(ByteBitReader& r, H261Code& out) {
    const uint64_t w = r.peek(20);
    const uint32_t v = static_cast<uint32_t>(w >> 50);
    // Windows from 000001 down: the escape, codes of 10 to 13 bits, or no code.
    if (v < 512) [[unlikely]] {
        if (ownH261IsEscape(v)) {
            const uint32_t level8 = static_cast<uint32_t>(w >> 44) & 0xFFu;
            if ((level8 & 0x7Fu) == 0) return H261Read::Illegal;
            out = {(static_cast<uint32_t>(w >> 52) & 63u) + 1u, static_cast<int32_t>(level8 ^ 0x80u) - 0x80};
            r.skip(20);
            return H261Read::Code;
        }
        if (v < 32) return H261Read::Illegal;
    }
    const H261TcoefDecodeEntry e = H261TcoefDecodeTable.entry[ownH261TcoefIndex(v)];
    r.skip(e.length);
    if (e.level == 0) return H261Read::End;
    out = {e.runPlusOne, ownApplySign(e.level, (v >> (14u - e.length)) & 1u)};
    return H261Read::Code;
}

// The walk over a block's codes from position start (0 inter, 1 intra):
// store(p, level) for each code at scan position p. Inter blocks take a first
// code 1s as level +-1 at position 0. Returns 0 at the end of block with the
// reader past it, or -191 on an illegal code or a run past 63; last is the
// last stored position (start - 1 when none) either way.
template <typename Store>
QEV_CURSOR_INLINE StatusCode ownWalkTcoeffs_H261(ByteBitReader& r, int32_t start, int32_t& last, Store&& store) {
    int32_t p = start - 1;
    if (start == 0) {
        const uint64_t w = r.peek(2);
        if ((w >> 63) != 0) {
            store(0, ownApplySign(1, static_cast<uint32_t>(w >> 62) & 1u));
            r.skip(2);
            p = 0;
        }
    }
    for (;;) {
        H261Code c;
        const H261Read k = ownReadTcoeff_H261(r, c);
        if (k == H261Read::End) {
            last = p;
            return QEV_OK;
        }
        if (k == H261Read::Illegal) break;
        const int32_t next = p + static_cast<int32_t>(c.runPlusOne);
        if (next > 63) break;
        store(next, c.level);
        p = next;
    }
    last = p;
    return QEV_ERR_ILLEGAL_CODE;
}

// The kernel of both decoders: clears the block and decodes from the start
// position, storing position p at scan[p] (index p when scan is null). On
// success the cursor moves past the end of block; on -191 it is unchanged.
// *pLastPos is written either way.
StatusCode ownDecodeCoeffs_H261(uint8_t** ppBitStream, uint32_t* pBitOffset, int16_t* pCoeffs, int32_t* pLastPos,
                                int32_t start, const uint8_t* scan);

}  // namespace qev
