// The H.263 TCOEF code tables in decoding and encoding form, generated at
// compile time from the code lists (code_lists.h): the ordinary table (the
// inter list, shared with MPEG-4) and the advanced intra table. A generator
// that finds a list not fitting its table's layout stops the build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpeg4/code_lists.h"
#include "mpeg4/scan_tables.h"

namespace qev {

namespace scan_codes {
using enum ScanKind;
// The selector rows of the H.263 functions (order of -1, 0, 1, 2, other).
inline constexpr ScanSelectorCodes kH263Coding{{None, Zigzag, Vertical, Horizontal, None}};
inline constexpr ScanSelectorCodes kH263AdvIntraRecon{{Zigzag, Zigzag, Vertical, Horizontal, Zigzag}};
}  // namespace scan_codes

// ---------------------------------------------------------------- decoding

// One codeword: LAST (0 or 1), RUN + 1, |LEVEL| and the codeword length with
// its trailing sign bit.
struct H263TcoefDecodeEntry {
    uint8_t last;
    uint8_t runPlusOne;
    uint8_t level;
    uint8_t length;
};

// The arrays of the three ranges of the 13-bit window w (the next 13 bits):
//   w 1024..8191 (a one in the first three bits): index (w >> 6) - 16;
//   w 256..1023: index (w >> 3) - 32;
//   w 16..255: index (w >> 1) - 8, the escape windows 192..255 excluded.
// An element stands for every window that begins with its codeword. Windows
// below 16 match no codeword.
struct H263TcoefDecodeTableSet {
    const H263TcoefDecodeEntry* range[3];
};

struct H263TcoefDecodeArrays {
    H263TcoefDecodeEntry high[112];
    H263TcoefDecodeEntry middle[96];
    H263TcoefDecodeEntry low[88];
};

inline constexpr uint32_t kH263EscapeWindowsFrom = 192;  // 0000011 followed by 6 bits

template <size_t N>
constexpr H263TcoefDecodeArrays makeH263DecodeArrays(const TcoefCodeEntry (&codes)[N]) {
    static_assert(N == 102);
    H263TcoefDecodeArrays t{};
    bool filledHigh[112]{}, filledMiddle[96]{}, filledLow[88]{};
    for (const TcoefCodeEntry& c : codes) {
        const uint32_t length = c.word.length;
        if (length < 2 || length > 12) throw "H.263 TCOEF codewords have 2 to 12 bits";
        if (c.last > 1 || c.run > 63 || c.level == 0 || c.level > 127) throw "a TCOEF meaning out of range";
        const H263TcoefDecodeEntry e{c.last, static_cast<uint8_t>(c.run + 1), c.level,
                                     static_cast<uint8_t>(length + 1)};
        const uint32_t lo = c.word.code << (13 - length), hi = (c.word.code + 1) << (13 - length);
        if (lo < 16) throw "no TCOEF codeword begins with nine zeros";
        for (uint32_t w = lo; w < hi; ++w) {
            H263TcoefDecodeEntry* slot;
            bool* filled;
            if (w >= 1024) {
                if (length > 7) throw "range 1 holds codewords of up to 7 bits";
                slot = &t.high[(w >> 6) - 16];
                filled = &filledHigh[(w >> 6) - 16];
            } else if (w >= 256) {
                if (length > 10) throw "range 2 holds codewords of up to 10 bits";
                slot = &t.middle[(w >> 3) - 32];
                filled = &filledMiddle[(w >> 3) - 32];
            } else {
                if (w >= kH263EscapeWindowsFrom) throw "a TCOEF codeword among the escape windows";
                slot = &t.low[(w >> 1) - 8];
                filled = &filledLow[(w >> 1) - 8];
            }
            if (*filled && (slot->last != e.last || slot->runPlusOne != e.runPlusOne || slot->level != e.level ||
                            slot->length != e.length))
                throw "two TCOEF codewords share an entry";
            *slot = e;
            *filled = true;
        }
    }
    for (bool f : filledHigh)
        if (!f) throw "a range-1 window matches no codeword";
    for (bool f : filledMiddle)
        if (!f) throw "a range-2 window matches no codeword";
    for (bool f : filledLow)
        if (!f) throw "a range-3 window matches no codeword";
    return t;
}

inline constexpr H263TcoefDecodeArrays kH263TcoefDecodeArrays = makeH263DecodeArrays(kInterTcoefCodes);
inline constexpr H263TcoefDecodeArrays kH263AdvIntraTcoefDecodeArrays = makeH263DecodeArrays(kH263AdvIntraTcoefCodes);

inline constexpr H263TcoefDecodeTableSet H263TcoefDecodeTables{
    {kH263TcoefDecodeArrays.high, kH263TcoefDecodeArrays.middle, kH263TcoefDecodeArrays.low}};
inline constexpr H263TcoefDecodeTableSet H263AdvIntraTcoefDecodeTables{
    {kH263AdvIntraTcoefDecodeArrays.high, kH263AdvIntraTcoefDecodeArrays.middle, kH263AdvIntraTcoefDecodeArrays.low}};

// ---------------------------------------------------------------- encoding

// The code array lists every (LAST, RUN, LEVEL) with a codeword in (LAST,
// RUN, LEVEL) order as (code, length) pairs, the code being the codeword
// followed by a 0 sign bit, its length counting the sign. Entry r of a
// level-offset array is the index of (LAST, r, 1); entry r + 1 closes RUN r,
// and the closing entry after the largest RUN is the first index of LAST 1
// (LAST 0) or the number of codes (LAST 1).
struct H263TcoefEncodeDescriptor {
    uint32_t maxRunLast0;
    int32_t maxRunLast1;
    const uint32_t* levelOffsetsLast0;
    const int32_t* levelOffsetsLast1;
    const uint32_t* codes;
};

struct H263TcoefEncodeArrays {
    uint32_t maxRunLast0;
    int32_t maxRunLast1;
    uint32_t offsetsLast0[65];
    int32_t offsetsLast1[65];
    uint32_t codes[2 * 102];
};

template <size_t N>
constexpr H263TcoefEncodeArrays makeH263EncodeArrays(const TcoefCodeEntry (&codes)[N]) {
    static_assert(N == 102);
    H263TcoefEncodeArrays t{};
    int32_t maxRun[2] = {-1, -1};
    int32_t offsets[2][65]{};
    for (size_t i = 0; i < N; ++i) {
        const TcoefCodeEntry& c = codes[i];
        // Each code follows its predecessor: the next level of the same RUN,
        // or level 1 of the next RUN (RUN 0 when LAST turns to 1).
        const bool sameRun = i > 0 && c.last == codes[i - 1].last && c.run == codes[i - 1].run;
        const bool ordered = sameRun ? c.level == codes[i - 1].level + 1
                                     : c.level == 1 && c.last <= 1 && c.run == maxRun[c.last] + 1 &&
                                           (i == 0 || c.last >= codes[i - 1].last);
        if (!ordered || c.run > 63) throw "codes come in (last, run, level) order, every RUN from 0 with levels 1, 2, ...";
        if (!sameRun) {
            maxRun[c.last] = c.run;
            offsets[c.last][c.run] = static_cast<int32_t>(i);
        }
        t.codes[2 * i] = c.word.code << 1;
        t.codes[2 * i + 1] = c.word.length + 1u;
    }
    if (maxRun[0] < 0 || maxRun[1] < 0) throw "both LAST values have codewords";
    size_t firstLast1 = 0;
    while (codes[firstLast1].last == 0) ++firstLast1;
    offsets[0][maxRun[0] + 1] = static_cast<int32_t>(firstLast1);
    offsets[1][maxRun[1] + 1] = static_cast<int32_t>(N);
    t.maxRunLast0 = static_cast<uint32_t>(maxRun[0]);
    t.maxRunLast1 = maxRun[1];
    for (int r = 0; r <= maxRun[0] + 1; ++r) t.offsetsLast0[r] = static_cast<uint32_t>(offsets[0][r]);
    for (int r = 0; r <= maxRun[1] + 1; ++r) t.offsetsLast1[r] = offsets[1][r];
    return t;
}

inline constexpr H263TcoefEncodeArrays kH263TcoefEncodeArrays = makeH263EncodeArrays(kInterTcoefCodes);
inline constexpr H263TcoefEncodeArrays kH263AdvIntraTcoefEncodeArrays = makeH263EncodeArrays(kH263AdvIntraTcoefCodes);

inline constexpr H263TcoefEncodeDescriptor H263TcoefEncodeTable{
    kH263TcoefEncodeArrays.maxRunLast0, kH263TcoefEncodeArrays.maxRunLast1, kH263TcoefEncodeArrays.offsetsLast0,
    kH263TcoefEncodeArrays.offsetsLast1, kH263TcoefEncodeArrays.codes};
inline constexpr H263TcoefEncodeDescriptor H263AdvIntraTcoefEncodeTable{
    kH263AdvIntraTcoefEncodeArrays.maxRunLast0, kH263AdvIntraTcoefEncodeArrays.maxRunLast1,
    kH263AdvIntraTcoefEncodeArrays.offsetsLast0, kH263AdvIntraTcoefEncodeArrays.offsetsLast1,
    kH263AdvIntraTcoefEncodeArrays.codes};

}  // namespace qev
