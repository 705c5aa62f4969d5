// The built-in tables of the DV segment decoders: the two coefficient scans and
// the two-level AC code lookup, generated at compile time from the code lists
// (dv_code_list.h). A list that does not fit the lookup's layout, or a code
// that is not complete and prefix-free, stops the build.
#pragma once

#include <array>
#include <cstdint>

#include "mpeg2dv/dv_code_list.h"
#include "mpeg4/scan_tables.h"

namespace qev {

// ---------------------------------------------------------------- scans

// Entries 0-63: the 8x8 zigzag scan. Entries 64-127: the 2-4-8 scan, which
// sends scan positions 2k and 2k + 1 to q_k and q_k + 32, q the zigzag order of
// a block of 4 rows of 8 (the sum half in rows 0-3, the difference half in 4-7).
inline constexpr uint8_t kDvZigzag4x8[32] = {0,  1,  8,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 26, 19,
                                             12, 5,  6,  13, 20, 27, 28, 21, 14, 7,  15, 22, 29, 30, 23, 31};

constexpr std::array<uint8_t, 128> makeDvScanTable() {
    std::array<uint8_t, 128> t{};
    for (int p = 0; p < 64; ++p) t[p] = ZigzagScan8x8[p];
    for (int k = 0; k < 32; ++k) {
        t[64 + 2 * k] = kDvZigzag4x8[k];
        t[64 + 2 * k + 1] = static_cast<uint8_t>(kDvZigzag4x8[k] + 32);
    }
    return t;
}
inline constexpr std::array<uint8_t, 128> DvScanTable = makeDvScanTable();
inline constexpr int kDvScanZigzag = 0;
inline constexpr int kDvScan248 = 64;

// ---------------------------------------------------------------- AC codes

// One code: its length in bits (the sign bit included), the scan positions it
// advances and the coefficient it writes (amplitude x 64, signed).
struct DvAcCodeEntry {
    uint8_t length;
    uint8_t advance;
    int16_t value;
};
static_assert(sizeof(DvAcCodeEntry) == 4);

// Entries 0-479: indexed by the next 9 bits, every code of at most 9 bits.
// A 9-bit index of 480-507 (first bits 1111, not 1111111) goes to the second
// level: entry (index & 63) x 16 + the next 4 bits, in 512-959, that is the
// low 10 bits of the next 13 bits; there are the codes of 10 to 13 bits.
// Indices 508-511 (1111111) are the escape, decoded arithmetically.
// Entries 480-511 and 960-1023 stay empty (length 0).
struct DvAcCodeTable {
    DvAcCodeEntry entry[1024];
};

inline constexpr uint32_t kDvFirstLevelBits = 9;
inline constexpr uint32_t kDvSecondLevelBits = 13;
inline constexpr uint32_t kDvSecondLevelFrom = 480;
inline constexpr uint32_t kDvEscapeFrom = 508;
inline constexpr uint32_t kDvEscapeLength = 16;

constexpr DvAcCodeTable makeDvAcCodeTable() {
    DvAcCodeTable t{};
    // Kraft sum of every code, in units of 2^-16: exactly 1 for a complete code.
    uint32_t kraft = 0;
    auto fill = [&t, &kraft](uint32_t code, uint32_t length, uint8_t advance, int16_t value) {
        if (length < 1 || length > kDvSecondLevelBits) throw "a DV code has 1 to 13 bits";
        kraft += 1u << (16 - length);
        const bool second = length > kDvFirstLevelBits;
        const uint32_t indexBits = second ? kDvSecondLevelBits : kDvFirstLevelBits;
        const uint32_t lo = code << (indexBits - length), hi = (code + 1) << (indexBits - length);
        // A long code lies within one 9-bit index (lo >> 4), which must select the second level.
        if (second ? ((lo >> 4) < kDvSecondLevelFrom || (lo >> 4) >= kDvEscapeFrom) : hi > kDvSecondLevelFrom)
            throw "codes of up to 9 bits never begin 1111, longer ones begin 1111 but not 1111111";
        for (uint32_t v = lo; v < hi; ++v) {
            DvAcCodeEntry& e = t.entry[second ? (v & 1023u) : v];
            if (e.length != 0) throw "the DV code is not prefix-free";
            e = {static_cast<uint8_t>(length), advance, value};
        }
    };
    for (const DvAcCode& c : kDvAcCodes) {
        if (c.word.length < 2 || c.word.length > 12) throw "a signed DV code has 2 to 12 bits before its sign";
        for (uint32_t sign = 0; sign < 2; ++sign) {
            const int32_t value = (sign != 0 ? -64 : 64) * c.amplitude;
            fill((c.word.code << 1) | sign, c.word.length + 1u, static_cast<uint8_t>(c.run + 1),
                 static_cast<int16_t>(value));
        }
    }
    fill(kDvEndOfBlock.word.code, kDvEndOfBlock.word.length, kDvEndOfBlock.advance, 0);
    for (const DvZeroRunCode& z : kDvZeroRunCodes) fill(z.word.code, z.word.length, z.advance, 0);
    for (uint32_t n = 0; n < (1u << kDvZeroRunBits); ++n)
        fill((kDvZeroRunPrefix.code << kDvZeroRunBits) | n, kDvZeroRunPrefix.length + kDvZeroRunBits,
             static_cast<uint8_t>(n + 1), 0);
    // The escape is not in the table; it takes the last 2^-7 of the code space.
    if (kDvEscapePrefix.length != 7 || (kDvEscapePrefix.code << 2) != kDvEscapeFrom)
        throw "the escape prefix is 1111111";
    kraft += 1u << (16 - kDvEscapePrefix.length);
    if (kraft != (1u << 16)) throw "the DV code is not complete";
    for (uint32_t i = kDvSecondLevelFrom; i < 512; ++i)
        if (t.entry[i].length != 0) throw "entries 480-511 stay empty";
    return t;
}

inline constexpr DvAcCodeTable kDvAcCodeTable = makeDvAcCodeTable();

// The anchors of the code: 00 (run 0, amplitude 1), 010 (0, 2), 0111 (1, 1)
// and 111110111111 (1, 17), each with its sign bit.
static_assert(kDvAcCodeTable.entry[0b001000000].length == 3 && kDvAcCodeTable.entry[0b001000000].advance == 1 &&
              kDvAcCodeTable.entry[0b001000000].value == -64);
static_assert(kDvAcCodeTable.entry[0b010000000].length == 4 && kDvAcCodeTable.entry[0b010000000].value == 128);
static_assert(kDvAcCodeTable.entry[0b011100000].length == 5 && kDvAcCodeTable.entry[0b011100000].advance == 2 &&
              kDvAcCodeTable.entry[0b011100000].value == 64);
static_assert(kDvAcCodeTable.entry[0b1111101111111 & 1023].length == 13 &&
              kDvAcCodeTable.entry[0b1111101111111 & 1023].advance == 2 &&
              kDvAcCodeTable.entry[0b1111101111111 & 1023].value == -17 * 64);

}  // namespace qev
