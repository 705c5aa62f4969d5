// The MPEG-4 coefficient code tables in decoding and encoding form, generated
// at compile time from the code lists (code_lists.h). A generator that finds a
// list not fitting its table's layout stops the build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpeg4/code_lists.h"

namespace qev {

// ---------------------------------------------------------------- TCOEF decoding

// One code: last, run, level (255 for the escape code) and the code length
// without the sign bit; length 0 marks a window that no code starts.
struct TcoefDecodeEntry {
    uint8_t last;
    uint8_t run;
    uint8_t level;
    uint8_t length;
};

inline constexpr uint8_t kTcoefEscapeLevel = 255;

// A lookup takes the next 12 bits v (v from 8; below 8 no code matches). The
// entries are three arrays back to back: v 8..127 one entry each (120 entries,
// codes of 7 to 12 bits), v 128..511 one entry per 4 (96 entries, codes of up
// to 10 bits), v 512..4095 one entry per 32 (112 entries, codes of up to 7
// bits).
struct Mpeg4TcoefDecodeTable {
    TcoefDecodeEntry entry[328];
};

// The entry index of a 12-bit window v (8 to 4095): 216 + (v - 512) / 32,
// 120 + (v - 128) / 4 or v - 8, that is 200 + v / 32, 88 + v / 4 or v - 8
// (the base wraps for the first array).
constexpr uint32_t ownTcoefIndex(uint32_t v) {
    const uint32_t high = v >= 512 ? 1u : 0u, middle = v >= 128 ? 1u : 0u;
    return (0u - 8u + 96u * middle + 112u * high) + (v >> (3u * high + 2u * middle));
}

template <size_t N>
constexpr Mpeg4TcoefDecodeTable makeTcoefDecodeTable(const TcoefCodeEntry (&codes)[N]) {
    Mpeg4TcoefDecodeTable t{};
    auto fill = [&t](uint32_t code, uint32_t length, TcoefDecodeEntry e) {
        if (length < 2 || length > 12) throw "TCOEF codes have 2 to 12 bits";
        const uint32_t lo = code << (12 - length), hi = (code + 1) << (12 - length);
        if (lo < 8) throw "no TCOEF code begins with nine zeros";
        for (uint32_t v = lo; v < hi; ++v) {
            // Every window of an entry must carry the same code.
            TcoefDecodeEntry& slot = t.entry[ownTcoefIndex(v)];
            if (slot.length != 0 && (slot.length != e.length || slot.level != e.level || slot.run != e.run ||
                                     slot.last != e.last))
                throw "two codes share one TCOEF entry";
            slot = e;
        }
    };
    for (const TcoefCodeEntry& c : codes)
        fill(c.word.code, c.word.length, {c.last, c.run, c.level, c.word.length});
    fill(kTcoefEscape.code, kTcoefEscape.length, {0, 0, kTcoefEscapeLevel, kTcoefEscape.length});
    for (const TcoefDecodeEntry& e : t.entry)
        if (e.length == 0) throw "a TCOEF window matches no code";
    return t;
}

inline constexpr Mpeg4TcoefDecodeTable kMpeg4IntraTcoefDecode = makeTcoefDecodeTable(kMpeg4IntraTcoefCodes);
inline constexpr Mpeg4TcoefDecodeTable kMpeg4InterTcoefDecode = makeTcoefDecodeTable(kInterTcoefCodes);

// LMAX(last, run): the largest level with a code, by last and run (0 past the
// largest run). RMAX(last, level) + 1: the run the second escape mode adds, by
// last and level (0 at level 0 and past the largest level).
struct Mpeg4LmaxTable {
    uint8_t lmax[2][64];
};
struct Mpeg4RmaxTable {
    uint8_t rmaxPlusOne[2][32];
};

template <size_t N>
constexpr Mpeg4LmaxTable makeLmaxTable(const TcoefCodeEntry (&codes)[N]) {
    Mpeg4LmaxTable t{};
    for (const TcoefCodeEntry& c : codes)
        if (c.level > t.lmax[c.last][c.run]) t.lmax[c.last][c.run] = c.level;
    return t;
}

template <size_t N>
constexpr Mpeg4RmaxTable makeRmaxTable(const TcoefCodeEntry (&codes)[N]) {
    Mpeg4RmaxTable t{};
    for (const TcoefCodeEntry& c : codes) {
        if (c.level >= 32) throw "TCOEF levels stay below 32";
        if (c.run + 1 > t.rmaxPlusOne[c.last][c.level]) t.rmaxPlusOne[c.last][c.level] = static_cast<uint8_t>(c.run + 1);
    }
    return t;
}

inline constexpr Mpeg4LmaxTable kMpeg4IntraLmax = makeLmaxTable(kMpeg4IntraTcoefCodes);
inline constexpr Mpeg4LmaxTable kMpeg4InterLmax = makeLmaxTable(kInterTcoefCodes);
inline constexpr Mpeg4RmaxTable kMpeg4IntraRmax = makeRmaxTable(kMpeg4IntraTcoefCodes);
inline constexpr Mpeg4RmaxTable kMpeg4InterRmax = makeRmaxTable(kInterTcoefCodes);

// ---------------------------------------------------------------- encoding

// A code followed by a 0 sign bit, and its length with the sign.
struct EncodeCode {
    uint32_t code;
    uint32_t length;
};

// Per last and run: LMAX (0 past the largest run) and the entry offset, so
// that the code of (last, run, level) is entry[offset + level - 1].
struct TcoefRunCodes {
    uint8_t lmax;
    uint8_t offset;
};

// The encoding form of a run-level code list (TCOEF: 102 codes, reversible:
// 169). RMAX, where needed, comes from the decoding tables.
template <size_t N>
struct RunLevelEncodeTable {
    uint8_t maxRun[2];
    TcoefRunCodes run[2][64];
    EncodeCode entry[N];
};

struct RunLevelWord {
    RunLevel meaning;
    uint32_t code;
    uint32_t length;
};

// From codes in (last, run, level) order.
template <size_t N>
constexpr RunLevelEncodeTable<N> makeEncodeTable(const RunLevelWord (&codes)[N]) {
    RunLevelEncodeTable<N> t{};
    for (size_t i = 0; i < N; ++i) {
        const RunLevel c = codes[i].meaning;
        TcoefRunCodes& r = t.run[c.last][c.run];
        if (c.last > 1 || c.run > 63 || c.level != r.lmax + 1 || (i > 0 && c.last < codes[i - 1].meaning.last))
            throw "codes come in (last, run, level) order, the levels of a run 1, 2, 3, ...";
        if (c.level == 1) r.offset = static_cast<uint8_t>(i);
        r.lmax = c.level;
        if (c.run > t.maxRun[c.last]) t.maxRun[c.last] = c.run;
        t.entry[i] = {codes[i].code << 1, codes[i].length + 1u};
    }
    for (int last = 0; last < 2; ++last)
        for (int run = 0; run <= t.maxRun[last]; ++run)
            if (t.run[last][run].lmax == 0) throw "every run up to the largest has a code";
    return t;
}

using Mpeg4TcoefEncodeTable = RunLevelEncodeTable<102>;

template <size_t N>
constexpr Mpeg4TcoefEncodeTable makeTcoefEncodeTable(const TcoefCodeEntry (&codes)[N]) {
    static_assert(N == 102);
    RunLevelWord words[N]{};
    for (size_t i = 0; i < N; ++i) words[i] = {{codes[i].last, codes[i].run, codes[i].level}, codes[i].word.code, codes[i].word.length};
    const Mpeg4TcoefEncodeTable t = makeEncodeTable(words);
    // The second escape mode codes a level at any run up to RMAX(level), which
    // needs LMAX to fall with the run.
    for (int last = 0; last < 2; ++last)
        for (int run = 1; run <= t.maxRun[last]; ++run)
            if (t.run[last][run].lmax > t.run[last][run - 1].lmax) throw "TCOEF LMAX falls with the run";
    return t;
}

inline constexpr Mpeg4TcoefEncodeTable kMpeg4IntraTcoefEncode = makeTcoefEncodeTable(kMpeg4IntraTcoefCodes);
inline constexpr Mpeg4TcoefEncodeTable kMpeg4InterTcoefEncode = makeTcoefEncodeTable(kInterTcoefCodes);

// ---------------------------------------------------------------- reversible decoding

// A value column entry: last, run, level and the code length without the sign
// bit, counted after the first 8 bits for the codes longer than 8.
struct RvlcValueEntry {
    uint8_t last;
    uint8_t run;
    uint8_t level;
    uint8_t length;
};

struct Mpeg4RvlcDecodeTable {
    RvlcValueEntry entry[169];
};

inline constexpr uint8_t kRvlcSecondLevel = 100;  // first-level values from here select a second level
inline constexpr uint8_t kRvlcNoCode = 255;

// The index tables, one for each reading direction, shared by both columns.
// first[] is indexed by the 8 bits next to the sign (forwards: the first 8
// bits of the code; backwards: the 8 bits that end at the code's last bit, that
// bit least significant). A value below 100 is the entry number of a code of
// at most 8 bits; 100 + k selects group k, whose second-level array is indexed
// by the 7 bits after (backwards: before, the nearest one least significant)
// those 8 and gives the entry number minus base[k]. 255: no code.
struct RvlcIndexTable {
    uint8_t first[256];
    uint8_t base[16];
    uint8_t array[16];  // the second-level array of each group; equal arrays are shared
    uint8_t second[16][128];
};

// Forward reading: windows whose first 5 bits are 0 are the escape (00001) or
// no code (00000); the table leaves them out.
inline constexpr uint32_t kRvlcForwardEscapeBelow = 16;

constexpr RvlcIndexTable makeRvlcIndex(bool backward) {
    constexpr size_t N = sizeof kRvlcTcoefCodes / sizeof kRvlcTcoefCodes[0];
    static_assert(N == 169);
    RvlcIndexTable t{};
    for (uint8_t& f : t.first) f = kRvlcNoCode;
    uint8_t groupOf[256]{};
    uint8_t second[16][128]{};
    int groups = 0;
    for (size_t e = 0; e < N; ++e) {
        const uint32_t code = kRvlcTcoefCodes[e].word.code, length = kRvlcTcoefCodes[e].word.length;
        if (length < 3 || length > 15) throw "reversible codes have 3 to 15 bits";
        if (((code << (32 - length)) >> 28) == 0 || (code & 15u) == 0) throw "no reversible code begins or ends with 0000";
        if (length <= 8) {
            if (e >= kRvlcSecondLevel) throw "short reversible codes come first in the list";
            // Every 8-bit window that this code starts (forwards) or ends (backwards).
            for (uint32_t rest = 0; rest < (1u << (8 - length)); ++rest) {
                const uint32_t t8 = backward ? (rest << length) | code : (code << (8 - length)) | rest;
                if (t.first[t8] != kRvlcNoCode) throw "two reversible codes share a window";
                t.first[t8] = static_cast<uint8_t>(e);
            }
            continue;
        }
        const uint32_t extra = length - 8;
        const uint32_t head = backward ? code & 0xFFu : code >> extra;        // the 8 bits by the sign or the start
        const uint32_t tail = backward ? code >> 8 : code & ((1u << extra) - 1u);  // the other 1 to 7 bits
        if (t.first[head] == kRvlcNoCode) {
            if (groups == 16) throw "at most 16 second-level groups";
            t.first[head] = static_cast<uint8_t>(kRvlcSecondLevel + groups);
            t.base[groups] = static_cast<uint8_t>(e);
            for (uint8_t& s : second[groups]) s = kRvlcNoCode;
            groupOf[head] = static_cast<uint8_t>(groups++);
        } else if (t.first[head] < kRvlcSecondLevel) {
            throw "a short reversible code is a prefix of a long one";
        }
        const int g = groupOf[head];
        if (e < t.base[g]) throw "group bases are their lowest entries";
        for (uint32_t rest = 0; rest < (1u << (7 - extra)); ++rest) {
            const uint32_t s7 = backward ? (rest << extra) | tail : (tail << (7 - extra)) | rest;
            if (second[g][s7] != kRvlcNoCode) throw "two reversible codes share a second-level window";
            second[g][s7] = static_cast<uint8_t>(e - t.base[g]);
        }
    }
    // Equal arrays are stored once.
    int arrays = 0;
    for (int g = 0; g < groups; ++g) {
        int match = -1;
        for (int a = 0; a < arrays && match < 0; ++a) {
            bool same = true;
            for (int i = 0; i < 128; ++i) same = same && t.second[a][i] == second[g][i];
            if (same) match = a;
        }
        if (match < 0) {
            for (int i = 0; i < 128; ++i) t.second[arrays][i] = second[g][i];
            match = arrays++;
        }
        t.array[g] = static_cast<uint8_t>(match);
    }
    return t;
}

inline constexpr RvlcIndexTable kRvlcForwardIndex = makeRvlcIndex(false);
inline constexpr RvlcIndexTable kRvlcBackwardIndex = makeRvlcIndex(true);

constexpr Mpeg4RvlcDecodeTable makeRvlcValues(bool inter) {
    Mpeg4RvlcDecodeTable t{};
    for (size_t e = 0; e < 169; ++e) {
        const RvlcCodeEntry& c = kRvlcTcoefCodes[e];
        const RunLevel v = inter ? c.inter : c.intra;
        const uint8_t length = c.word.length > 8 ? static_cast<uint8_t>(c.word.length - 8) : c.word.length;
        t.entry[e] = {v.last, v.run, v.level, length};
    }
    return t;
}

inline constexpr Mpeg4RvlcDecodeTable kMpeg4IntraRvlcDecode = makeRvlcValues(false);
inline constexpr Mpeg4RvlcDecodeTable kMpeg4InterRvlcDecode = makeRvlcValues(true);

// ---------------------------------------------------------------- reversible encoding

using Mpeg4RvlcEncodeTable = RunLevelEncodeTable<169>;

constexpr Mpeg4RvlcEncodeTable makeRvlcEncodeTable(bool inter) {
    // The column's codes in (last, run, level) order.
    int16_t byMeaning[2][64][32]{};
    for (auto& a : byMeaning)
        for (auto& b : a)
            for (int16_t& e : b) e = -1;
    for (size_t e = 0; e < 169; ++e) {
        const RunLevel v = inter ? kRvlcTcoefCodes[e].inter : kRvlcTcoefCodes[e].intra;
        if (v.last > 1 || v.run > 63 || v.level == 0 || v.level > 31 || byMeaning[v.last][v.run][v.level] >= 0)
            throw "every reversible code has its own meaning in each column";
        byMeaning[v.last][v.run][v.level] = static_cast<int16_t>(e);
    }
    RunLevelWord words[169]{};
    size_t next = 0;
    for (uint8_t last = 0; last < 2; ++last)
        for (uint8_t run = 0; run < 64; ++run)
            for (uint8_t level = 1; level < 32; ++level)
                if (const int16_t e = byMeaning[last][run][level]; e >= 0)
                    words[next++] = {{last, run, level}, kRvlcTcoefCodes[e].word.code, kRvlcTcoefCodes[e].word.length};
    return makeEncodeTable(words);
}

inline constexpr Mpeg4RvlcEncodeTable kMpeg4IntraRvlcEncode = makeRvlcEncodeTable(false);
inline constexpr Mpeg4RvlcEncodeTable kMpeg4InterRvlcEncode = makeRvlcEncodeTable(true);

// ---------------------------------------------------------------- dct_dc_size

// Entries 0..12 hold the codes (no sign bit) of the sizes, 13..15 are empty (length 0).
struct Mpeg4DcSizeCodeTable {
    EncodeCode luma[16];
    EncodeCode chroma[16];
};

constexpr Mpeg4DcSizeCodeTable makeDcSizeCodeTable() {
    Mpeg4DcSizeCodeTable t{};
    for (int s = 0; s < 13; ++s) {
        if (kDcSizeLumaCodes[s].size != s || kDcSizeChromaCodes[s].size != s) throw "size codes are listed by size";
        t.luma[s] = {kDcSizeLumaCodes[s].word.code, kDcSizeLumaCodes[s].word.length};
        t.chroma[s] = {kDcSizeChromaCodes[s].word.code, kDcSizeChromaCodes[s].word.length};
    }
    return t;
}

inline constexpr Mpeg4DcSizeCodeTable kMpeg4DcSizeCodes = makeDcSizeCodeTable();

}  // namespace qev
