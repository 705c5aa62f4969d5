// The byte bit cursor shared by the MPEG-4, H.263 and H.261 coefficient
// functions: a byte pointer and the number (0 to 7) of bits of that byte
// already used, bits taken most significant first.
//
// Readers work on a copy (a base pointer and a bit position) and store it back
// only on success, so a decoder that fails leaves the caller's cursor alone.
// They hold a window of the stream in a register: peek(n) returns it with at
// least n (up to 33) bits of the stream from the position on, loading the 5
// bytes from the byte that holds the position when fewer are held. Callers
// peek at the start of a code, whose first bit they read, so no load reaches
// more than 4 bytes beyond (backwards: before) the bytes the decoder reads:
// the caller's stream must be readable that far. One load serves the codes
// that fit in it.
//
// The writer gathers codes in a 64-bit accumulator that starts with the used
// bits of the caller's current byte and stores whole bytes; see ByteBitWriter.
#pragma once

#include <cstdint>

#include "frame/simd.h"
#include "qevvc.h"

#define QEV_CURSOR_INLINE inline __attribute__((always_inline))

namespace qev {

// The checks every coefficient function makes first, in this order after its
// own null tests: the byte pointer held by the cursor (-8), then the offset
// (-193, compared as unsigned so that a negative offset read as unsigned is
// refused too).
QEV_CURSOR_INLINE StatusCode ownCheckCursorOffset(const uint32_t* pBitOffset) {
    return *pBitOffset > 7u ? QEV_ERR_BIT_OFFSET : QEV_OK;
}

QEV_CURSOR_INLINE uint32_t ownLoadBE32(const uint8_t* p) { return __builtin_bswap32(simd::loadU32(p)); }

// ---- Forward reader ----

struct ByteBitReader {
    const uint8_t* base;
    uint64_t pos;        // bits from base[0]'s most significant bit
    uint64_t cache = 0;  // the bits from pos on, the first in bit 63
    uint32_t held = 0;   // how many of them are stream bits

    const uint8_t* byte() const { return base + (pos >> 3); }
    uint32_t offset() const { return static_cast<uint32_t>(pos & 7u); }

    // The next bits, first one in bit 63, at least n of them (n up to 33) from the stream.
    QEV_CURSOR_INLINE uint64_t peek(uint32_t n) {
        if (held < n) {
            const uint8_t* p = byte();
            cache = ((uint64_t{ownLoadBE32(p)} << 32) | (uint64_t{p[4]} << 24)) << offset();
            held = 40u - offset();
        }
        return cache;
    }
    // Moves past n peeked bits.
    QEV_CURSOR_INLINE void skip(uint32_t n) {
        cache <<= n;
        held -= n;
        pos += n;
    }
};

QEV_CURSOR_INLINE ByteBitReader ownOpenReader(uint8_t* const* ppBitStream, const uint32_t* pBitOffset) {
    return ByteBitReader{*ppBitStream, *pBitOffset};
}

// The position only moves inside the caller's stream, so handing it back as
// the caller's non-const pointer is sound.
QEV_CURSOR_INLINE void ownStoreReader(const ByteBitReader& r, uint8_t** ppBitStream, uint32_t* pBitOffset) {
    *ppBitStream = const_cast<uint8_t*>(r.byte());
    *pBitOffset = r.offset();
}

// ---- Backward reader ----
// The position names the last bit of the codes still to be read; reading
// moves it towards lower addresses, possibly before base.

struct ByteBitBackReader {
    const uint8_t* base;
    int64_t pos;         // bit position relative to base[0]'s most significant bit
    uint64_t cache = 0;  // the bits that end at pos, the bit at pos in bit 0
    uint32_t held = 0;   // how many of them are stream bits

    const uint8_t* byte() const { return base + (pos >> 3); }  // arithmetic shift: floor
    uint32_t offset() const { return static_cast<uint32_t>(pos & 7); }

    // The bits that end at the current one, which is bit 0; at least n of
    // them (n up to 33) from the stream.
    QEV_CURSOR_INLINE uint64_t peek(uint32_t n) {
        if (held < n) {
            const uint8_t* p = byte();
            cache = ((uint64_t{ownLoadBE32(p - 4)} << 8) | p[0]) >> (7u - offset());
            held = 33u + offset();
        }
        return cache;
    }
    // Moves before n peeked bits.
    QEV_CURSOR_INLINE void back(uint32_t n) {
        cache >>= n;
        held -= n;
        pos -= n;
    }
};

QEV_CURSOR_INLINE ByteBitBackReader ownOpenBackReader(uint8_t* const* ppBitStream, const uint32_t* pBitOffset) {
    return ByteBitBackReader{*ppBitStream, static_cast<int64_t>(*pBitOffset)};
}

QEV_CURSOR_INLINE void ownStoreBackReader(const ByteBitBackReader& r, uint8_t** ppBitStream, uint32_t* pBitOffset) {
    *ppBitStream = const_cast<uint8_t*>(r.byte());
    *pBitOffset = r.offset();
}

// ---- Writer ----
// acc holds `bits` pending bits from its bit 63 down, the first ones being the
// used bits of the caller's byte (the others of that byte cleared). A code that
// would fill it first sends out the accumulator as 8 whole bytes: the code then
// reaches the last of them, so each of those bytes ends up holding written bits
// (a partial byte or zero tail is written again later). close() stores the bytes
// that hold pending bits, the free low bits of the last one 0, and moves the
// caller's cursor to the first free bit. Codes are at most 32 bits.

struct ByteBitWriter {
    uint8_t* out;
    uint64_t acc;
    uint32_t bits;

    QEV_CURSOR_INLINE void put(uint32_t code, uint32_t length) {
        if (bits + length >= 64) {
            simd::storeU64(out, __builtin_bswap64(acc));
            out += bits >> 3;
            acc <<= bits & ~7u;
            bits &= 7u;
        }
        acc |= uint64_t{code} << (64u - bits - length);
        bits += length;
    }
};

QEV_CURSOR_INLINE ByteBitWriter ownOpenWriter(uint8_t* const* ppBitStream, const uint32_t* pBitOffset) {
    uint8_t* out = *ppBitStream;
    const uint32_t used = *pBitOffset;
    // used is 0 to 7: the mask keeps the bits before the offset.
    const uint64_t head = uint64_t{static_cast<uint8_t>(out[0] & (0xFF00u >> used))} << 56;
    return ByteBitWriter{out, head, used};
}

// The pending bytes (at most 8) go out as a 4-, a 2- and a 1-byte store.
QEV_CURSOR_INLINE void ownCloseWriter(ByteBitWriter& w, uint8_t** ppBitStream, uint32_t* pBitOffset) {
    const uint32_t bytes = (w.bits + 7u) >> 3;
    uint64_t be = __builtin_bswap64(w.acc);  // the first byte lowest
    uint8_t* out = w.out;
    if (bytes == 8) {
        simd::storeU64(out, be);
    } else {
        if ((bytes & 4u) != 0) {
            simd::storeU32(out, static_cast<uint32_t>(be));
            out += 4;
            be >>= 32;
        }
        if ((bytes & 2u) != 0) {
            simd::storeU16(out, static_cast<uint16_t>(be));
            out += 2;
            be >>= 16;
        }
        if ((bytes & 1u) != 0) *out = static_cast<uint8_t>(be);
    }
    *ppBitStream = w.out + (w.bits >> 3);
    *pBitOffset = w.bits & 7u;
}

}  // namespace qev
