// The H.261 TCOEFF code table in decoding and encoding form, generated at
// compile time from its code list (code_lists.h). A list that does not fit a
// table's layout stops the build.
#pragma once

#include <cstdint>

#include "mpeg4/code_lists.h"

namespace qev {

// ---------------------------------------------------------------- decoding

// run + 1 (kH261EndRun for the end of block, 0 for a window no table code
// starts), level magnitude (0 for the end of block) and the code length with
// its sign bit (2 for the end of block).
struct H261TcoefDecodeEntry {
    uint8_t runPlusOne;
    uint8_t level;
    uint8_t length;
};

inline constexpr uint8_t kH261EndRun = 127;

// A lookup takes the next 14 bits v (from 32; below, nine zeros, no code
// matches). Three arrays lie back to back: v from 2560 one entry per 512 (27
// entries, codes of up to 5 bits without the sign), v 512..2559 one per 64 (32
// entries, up to 8 bits), v 32..511 one per 2 (240 entries, up to 13 bits).
// The windows of the escape 000001 (v 256..511) hold no table code.
struct H261TcoefDecodeTableLayout {
    H261TcoefDecodeEntry entry[27 + 32 + 240];
};

// The entry of a window v (32 to 16383): (v >> 9) - 5, 27 + (v >> 6) - 8 or
// 59 + (v >> 1) - 16.
constexpr uint32_t ownH261TcoefIndex(uint32_t v) {
    const uint32_t high = v >= 2560 ? 1u : 0u, middle = v >= 512 ? 1u : 0u;
    return (43u - 24u * middle - 24u * high) + (v >> (1u + 5u * middle + 3u * high));
}

// Whether a window starts with the escape code.
constexpr bool ownH261IsEscape(uint32_t v) { return (v >> 8) == 1u; }

constexpr H261TcoefDecodeTableLayout makeH261TcoefDecodeTable() {
    H261TcoefDecodeTableLayout t{};
    bool filled[27 + 32 + 240]{};
    auto fill = [&](const CodeWord& w, H261TcoefDecodeEntry e) {
        if (w.length < 2 || w.length > 13) throw "TCOEFF codes have 2 to 13 bits before the sign";
        const uint32_t lo = w.code << (14 - w.length), hi = (w.code + 1) << (14 - w.length);
        if (lo < 32) throw "no TCOEFF code begins with nine zeros";
        for (uint32_t v = lo; v < hi; ++v) {
            if (ownH261IsEscape(v)) throw "no TCOEFF code begins with the escape";
            // Every window of an entry carries the same code.
            const uint32_t i = ownH261TcoefIndex(v);
            H261TcoefDecodeEntry& slot = t.entry[i];
            if (filled[i] && (slot.runPlusOne != e.runPlusOne || slot.level != e.level || slot.length != e.length))
                throw "two codes share one TCOEFF entry";
            slot = e;
            filled[i] = true;
        }
    };
    for (const TcoefCodeEntry& c : kH261TcoeffCodes) {
        if (c.last != 0 || c.run > 26 || c.level == 0 || c.level > 15) throw "TCOEFF codes have runs to 26, levels to 15";
        fill(c.word, {static_cast<uint8_t>(c.run + 1), c.level, static_cast<uint8_t>(c.word.length + 1)});
    }
    fill(kH261EndOfBlock, {kH261EndRun, 0, kH261EndOfBlock.length});
    for (uint32_t v = 32; v < 16384; ++v)
        if (filled[ownH261TcoefIndex(v)] == ownH261IsEscape(v)) throw "every window but the escape's has a code";
    return t;
}

inline constexpr H261TcoefDecodeTableLayout H261TcoefDecodeTable = makeH261TcoefDecodeTable();

// ---------------------------------------------------------------- encoding

// Whether the encoders write (run, level magnitude) with a table code; the
// other pairs go out as escapes, run 1 with levels 6 and 7 and run 2 with
// level 5 too, although they have codes.
constexpr bool ownH261IsTableCoded(uint32_t run, uint32_t level) {
    if (level == 0) return false;
    if (run == 0) return level <= 15;
    if (level <= 2) return level == 1 ? run <= 26 : run <= 10;
    return level <= 5 && run + 2 * level < 12;
}

// word[run][level]: the code length with its sign bit in the high byte, the
// code followed by a 0 sign bit in the low byte; 0 where the pair is escaped.
struct H261TcoefEncodeTableLayout {
    uint16_t word[27][16];
};

constexpr H261TcoefEncodeTableLayout makeH261TcoefEncodeTable() {
    H261TcoefEncodeTableLayout t{};
    for (const TcoefCodeEntry& c : kH261TcoeffCodes) {
        if (!ownH261IsTableCoded(c.run, c.level)) continue;
        const uint32_t code = c.word.code << 1, length = c.word.length + 1u;
        if (code > 0xFF) throw "a table code with its sign fits the low byte";
        t.word[c.run][c.level] = static_cast<uint16_t>((length << 8) | code);
    }
    for (uint32_t run = 0; run < 27; ++run)
        for (uint32_t level = 0; level < 16; ++level)
            if ((t.word[run][level] != 0) != ownH261IsTableCoded(run, level)) throw "every table-coded pair has a code";
    return t;
}

inline constexpr H261TcoefEncodeTableLayout H261TcoefEncodeTable = makeH261TcoefEncodeTable();

}  // namespace qev
