// The word bit cursor and the variable-length-code table walk, shared by every
// decoder that reads 32-bit-word streams (generic VLC, H.264 CAVLC and
// Exp-Golomb, MPEG-1/2, AVS).
//
// Stream: 32-bit native words at ascending addresses, bits taken from bit 31
// down to bit 0 of each word. The caller's cursor is a word pointer and the
// index (31 to 0) of the next unread bit; decoders copy it into a
// WordBitCursor, work on the copy and store it back when they are done, so a
// cursor that must be put back is simply not stored.
//
// Two readers share these rules: WordBitCursor reads straight from the words
// (single codes), WordBitWindow keeps up to 63 unread bits in a register (many
// codes in a row); either converts to the other at a code boundary.
//
// Read-ahead: a read loads the word after the current one only when some of
// the bits it returns lie there; a read that ends exactly at bit 0 moves to the
// next word without loading it. A table walk reads the full width of each
// level it visits (the caller's stream must hold up to width - 1 bits past a
// code that ends inside a level); with the leaf's give-back the cursor ends
// just after the code. Link indices are read with a logical shift, which is
// the same for every table the builders make (heads below 2^23).
#pragma once

#include <cstdint>

#include "qevvc.h"
#include "qevvc/vlc.h"

// The helpers below sit in the inner loops of every decoder.
#define QEV_VLC_INLINE inline __attribute__((always_inline))

namespace qev {

// Word n is 2^n - 1, n = 0 to 32.
inline constexpr uint32_t LowBitMaskTable[33] = {
    0x00000000u, 0x00000001u, 0x00000003u, 0x00000007u, 0x0000000Fu, 0x0000001Fu, 0x0000003Fu,
    0x0000007Fu, 0x000000FFu, 0x000001FFu, 0x000003FFu, 0x000007FFu, 0x00000FFFu, 0x00001FFFu,
    0x00003FFFu, 0x00007FFFu, 0x0000FFFFu, 0x0001FFFFu, 0x0003FFFFu, 0x0007FFFFu, 0x000FFFFFu,
    0x001FFFFFu, 0x003FFFFFu, 0x007FFFFFu, 0x00FFFFFFu, 0x01FFFFFFu, 0x03FFFFFFu, 0x07FFFFFFu,
    0x0FFFFFFFu, 0x1FFFFFFFu, 0x3FFFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu};

// Decode-table entries. An entry is a link exactly when bit 7 is set; the
// empty entry is a leaf whose value part is 0xF0F1, so any leaf with that value
// reads as "no code begins with these bits".
inline constexpr uint32_t kVlcEmptyEntry = 0x00F0F101u;
inline constexpr uint32_t kVlcEmptyValue = 0xF0F1u;
inline constexpr uint32_t kVlcLinkFlag = 0x80u;

constexpr bool ownVlcIsLink(uint32_t entry) { return (entry & kVlcLinkFlag) != 0; }
constexpr bool ownVlcIsEmpty(uint32_t entry) { return (entry >> 8) == kVlcEmptyValue; }
// The signed 24-bit value of a leaf (arithmetic shift).
constexpr int32_t ownVlcValue(uint32_t entry) { return static_cast<int32_t>(entry) >> 8; }
// The number of bits a leaf's level read beyond the end of its code.
constexpr int32_t ownVlcGiveBack(uint32_t entry) { return static_cast<int32_t>(entry & 0xFFu); }
// Run (bits 8-15) and signed level (bits 16-31) of a run-level leaf.
constexpr uint8_t ownVlcRun(uint32_t entry) { return static_cast<uint8_t>(entry >> 8); }
constexpr int16_t ownVlcLevel(uint32_t entry) { return static_cast<int16_t>(entry >> 16); }

// A caller's bit index can stand for a cursor only from 31 down to 0: any
// other value would be an out-of-range shift and an index past
// LowBitMaskTable. Decoders refuse it before they read anything.
constexpr bool ownBitOffsetValid(int32_t bit) { return static_cast<uint32_t>(bit) <= 31u; }

// A working copy of the caller's cursor; bit is 31 to 0.
struct WordBitCursor {
    const uint32_t* word;
    int32_t bit;
};

QEV_VLC_INLINE WordBitCursor ownLoadCursor(uint32_t* const* ppBitStream, const int32_t* pBitOffset) {
    return WordBitCursor{*ppBitStream, *pBitOffset};
}

// The word pointer only ever moves inside the caller's stream, so handing it
// back as the caller's non-const pointer is sound.
QEV_VLC_INLINE void ownStoreCursor(const WordBitCursor& c, uint32_t** ppBitStream, int32_t* pBitOffset) {
    *ppBitStream = const_cast<uint32_t*>(c.word);
    *pBitOffset = c.bit;
}

// The next n bits (0 to 32) as an unsigned number, first bit most significant;
// the cursor does not move.
QEV_VLC_INLINE uint32_t ownPeekBits(const WordBitCursor& c, int32_t n) {
    const int32_t avail = c.bit + 1;
    const uint64_t head = c.word[0] & LowBitMaskTable[avail];
    if (n <= avail) return static_cast<uint32_t>(head >> (avail - n));
    const uint64_t both = (head << 32) | c.word[1];
    return static_cast<uint32_t>(both >> (avail + 32 - n));
}

// Moves past n bits (0 to 32) without loading anything.
QEV_VLC_INLINE void ownSkipBits(WordBitCursor& c, int32_t n) {
    c.bit -= n;
    if (c.bit < 0) {
        c.bit += 32;
        ++c.word;
    }
}

QEV_VLC_INLINE uint32_t ownReadBits(WordBitCursor& c, int32_t n) {
    const uint32_t v = ownPeekBits(c, n);
    ownSkipBits(c, n);
    return v;
}

QEV_VLC_INLINE uint32_t ownReadBit(WordBitCursor& c) { return ownReadBits(c, 1); }

// Gives back k bits (0 to 31) that were read.
QEV_VLC_INLINE void ownGiveBackBits(WordBitCursor& c, int32_t k) {
    c.bit += k;
    if (c.bit > 31) {
        c.bit -= 32;
        --c.word;
    }
}

// Counts the 0 bits before the next 1 bit and consumes both; one leading-zero
// count per word visited, and a word is loaded only while no 1 bit has been
// found. More than maxZeros zeros gives false, with the cursor somewhere
// inside the run (callers put it back).
QEV_VLC_INLINE bool ownReadLeadingZeros(WordBitCursor& c, int32_t maxZeros, int32_t& zeros) {
    int32_t count = 0;
    for (;;) {
        const int32_t avail = c.bit + 1;
        const uint32_t bits = c.word[0] & LowBitMaskTable[avail];
        if (bits != 0) {
            const int32_t lz = __builtin_clz(bits) - (32 - avail);
            count += lz;
            if (count > maxZeros) return false;
            ownSkipBits(c, lz + 1);
            zeros = count;
            return true;
        }
        count += avail;
        if (count > maxZeros) return false;
        ++c.word;
        c.bit = 31;
    }
}

// Walks the table from its first level and returns the final entry (a leaf,
// possibly the empty one); the cursor stands after every bit the walk read,
// nothing given back yet.
QEV_VLC_INLINE uint32_t ownVlcWalk(WordBitCursor& c, const uint32_t* table) {
    int32_t width = static_cast<int32_t>(table[0]);
    uint32_t entry = table[1 + ownReadBits(c, width)];
    while (ownVlcIsLink(entry)) {
        const uint32_t head = entry >> 8;
        width = static_cast<int32_t>(table[head]);
        entry = table[head + 1 + ownReadBits(c, width)];
    }
    return entry;
}

// Decodes one code: false on the empty entry (cursor after the bits read);
// otherwise the leaf, with the cursor just after the code.
QEV_VLC_INLINE bool ownVlcDecode(WordBitCursor& c, const uint32_t* table, uint32_t& entry) {
    entry = ownVlcWalk(c, table);
    if (ownVlcIsEmpty(entry)) return false;
    ownGiveBackBits(c, ownVlcGiveBack(entry));
    return true;
}

// A 64-bit window over the stream for decoders that read many codes in a row
// (a CAVLC block, an MPEG block): unread bits are kept left-aligned, and a word
// is loaded only when a peek needs bits beyond those held, so the read-ahead
// rules are those of WordBitCursor. Table lookups peek the level's width and
// consume only the code, so nothing is given back.
struct WordBitWindow {
    const uint32_t* next;  // the next word to load
    uint64_t bits;         // unread bits, first one at bit 63; below them zeros
    int32_t count;         // unread bits held, 0 to 63
};

QEV_VLC_INLINE WordBitWindow ownOpenWindow(const WordBitCursor& c) {
    const int32_t avail = c.bit + 1;
    return WordBitWindow{c.word + 1, static_cast<uint64_t>(c.word[0] & LowBitMaskTable[avail]) << (64 - avail), avail};
}

// The cursor standing at the window's next unread bit.
QEV_VLC_INLINE WordBitCursor ownCloseWindow(const WordBitWindow& w) {
    return WordBitCursor{w.next - ((w.count + 31) >> 5), (w.count + 31) & 31};
}

// The next n bits (0 to 32).
QEV_VLC_INLINE uint32_t ownPeekBits(WordBitWindow& w, int32_t n) {
    if (w.count < n) {
        w.bits |= static_cast<uint64_t>(*w.next++) << (32 - w.count);
        w.count += 32;
    }
    return static_cast<uint32_t>((w.bits >> (63 - n)) >> 1);
}

// Consumes n bits (0 to 32) that a peek has made available.
QEV_VLC_INLINE void ownSkipBits(WordBitWindow& w, int32_t n) {
    w.bits <<= n;
    w.count -= n;
}

QEV_VLC_INLINE uint32_t ownReadBits(WordBitWindow& w, int32_t n) {
    const uint32_t v = ownPeekBits(w, n);
    ownSkipBits(w, n);
    return v;
}

// As ownReadLeadingZeros, on a window.
QEV_VLC_INLINE bool ownReadLeadingZeros(WordBitWindow& w, int32_t maxZeros, int32_t& zeros) {
    int32_t count = 0;
    while (w.bits == 0) {
        count += w.count;
        if (count > maxZeros) return false;
        w.bits = static_cast<uint64_t>(*w.next++) << 32;
        w.count = 32;
    }
    const int32_t lz = __builtin_clzll(w.bits);
    count += lz;
    if (count > maxZeros) return false;
    // lz + 1 may be 64 when the 1 is the last bit held.
    w.bits = (w.bits << lz) << 1;
    w.count -= lz + 1;
    zeros = count;
    return true;
}

// Decodes one code: false on the empty entry (window position unspecified);
// otherwise the leaf, with the window just after the code.
QEV_VLC_INLINE bool ownVlcDecode(WordBitWindow& w, const uint32_t* table, uint32_t& entry) {
    int32_t width = static_cast<int32_t>(table[0]);
    entry = table[1 + ownPeekBits(w, width)];
    while (ownVlcIsLink(entry)) {
        ownSkipBits(w, width);
        const uint32_t head = entry >> 8;
        width = static_cast<int32_t>(table[head]);
        entry = table[head + 1 + ownPeekBits(w, width)];
    }
    if (ownVlcIsEmpty(entry)) return false;
    ownSkipBits(w, width - ownVlcGiveBack(entry));
    return true;
}

}  // namespace qev
