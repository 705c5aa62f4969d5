// Variable-length-code tables and their decoders: the built words against a
// plain model of the layout rules, decoding against a bit-string model on
// random prefix codes, the word bit cursor at word boundaries and at the very
// end of a guarded stream, refused lists and null pointers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "frame/vlc.h"
#include "qevvc.h"
#include "support/bit_writer.h"
#include "support/guarded.h"
#include "support/random.h"

namespace {

using qevtest::BitWriter;
using qevtest::GuardedArray;
using qevtest::Rng;

// Entry for a bit pattern that no code covers. Bit 0x80 is clear, so a walk stops on it as it does
// on a leaf. Shifted right by 8 it gives 0xF0F1, or 61681, which the value decoder stores on
// failure. Read as a run-level leaf it is run 241, level 240. The random codes avoid both meanings
// so that a real leaf is never mistaken for it.
constexpr uint32_t kEmpty = 0x00F0F101u;

// ------------------------------------------------------------------ models

// A code as a bit string, first bit first.
std::string codeString(uint32_t code, int length) {
    // Codes may be longer than the 32-bit word that holds them. Positions from bit 32 up are
    // written as '0' without shifting, because a shift by 32 or more is undefined. Code 1 with
    // length 40 gives 39 zeros and then a one.
    std::string s;
    for (int i = length - 1; i >= 0; --i) s.push_back(i < 32 && ((code >> i) & 1u) != 0 ? '1' : '0');
    return s;
}

// Reads count bits first bit first, taking positions past the end of the string as 0.
// bitsValue("01", 1, 3) sees 1, 0, 0 and returns 4. With a count above 32 the leading bits are
// shifted out and the low 32 remain.
uint32_t bitsValue(const std::string& bits, size_t from, size_t count) {
    uint32_t v = 0;
    for (size_t i = 0; i < count; ++i) v = (v << 1) | (from + i < bits.size() && bits[from + i] == '1' ? 1u : 0u);
    return v;
}

// One code of a list. words points into the spec vector itself: words[0] is the code, words[1] the
// value or the run, and words[2] the level in three-word records. The vector must outlive the
// record and must not grow meanwhile.
struct SpecRecord {
    std::string bits;
    const int32_t* words;
};

struct ParsedSpec {
    std::vector<int32_t> widths;
    std::vector<SpecRecord> records;
};

// Splits a list into level widths and records. Word 0 is skipped, word 1 is the number of widths,
// and after the widths comes one group for each code length from 1 up: a count, then that many
// records. A negative count ends the list, and nothing else bounds the loop. {0, 1, 2, 1, 1, 5, 1,
// 1, 7, -1} is one width of 2, code "1" with value 5 and code "01" with value 7.
ParsedSpec parseSpec(const std::vector<int32_t>& spec, int recordWords) {
    ParsedSpec p;
    const int32_t n = spec[1];
    p.widths.assign(spec.begin() + 2, spec.begin() + 2 + n);
    size_t pos = 2 + static_cast<size_t>(n);
    for (int length = 1;; ++length) {
        const int32_t count = spec[pos++];
        if (count < 0) break;
        for (int32_t i = 0; i < count; ++i, pos += recordWords)
            p.records.push_back({codeString(static_cast<uint32_t>(spec[pos]), length), &spec[pos]});
    }
    return p;
}

// The decode-table layout, built literally: sizing against the records seen
// so far, then every record walked in list order.
std::vector<uint32_t> modelDecodeTable(const std::vector<int32_t>& spec, bool runLevel) {
    const ParsedSpec p = parseSpec(spec, runLevel ? 3 : 2);
    // cum[j] is the number of bits read once j levels have been walked. A code ends in the first
    // level j for which cum[j] reaches its length, so widths {1, 2} give {0, 1, 3} and a two-bit
    // code ends in the second level.
    std::vector<size_t> cum{0};
    for (int32_t w : p.widths) cum.push_back(cum.back() + static_cast<size_t>(w));
    // Each subtable takes one word for its width and then 2^width entries. The root is always
    // present; the loop below adds the deeper ones.
    size_t size = 1 + (size_t{1} << p.widths[0]);
    for (size_t r = 0; r < p.records.size(); ++r) {
        const std::string& bits = p.records[r].bits;
        // A code longer than cum[j] needs a subtable at level j. It shares that of an earlier
        // record only if the other code also goes past cum[j] bits and has the same first cum[j]
        // bits; otherwise the size grows by a new subtable.
        for (size_t j = 1; j < cum.size() && cum[j] < bits.size(); ++j) {
            bool shared = false;
            for (size_t e = 0; e < r; ++e) {
                const std::string& other = p.records[e].bits;
                if (other.size() > cum[j] && other.compare(0, cum[j], bits, 0, cum[j]) == 0) shared = true;
            }
            if (!shared) size += 1 + (size_t{1} << p.widths[j]);
        }
    }
    std::vector<uint32_t> t(size, kEmpty);
    t[0] = static_cast<uint32_t>(p.widths[0]);
    size_t next = 1 + (size_t{1} << p.widths[0]);
    for (const auto& rec : p.records) {
        size_t head = 0;
        for (size_t j = 1;; ++j) {
            const size_t w = static_cast<size_t>(p.widths[j - 1]);
            if (cum[j] < rec.bits.size()) {
                // An entry with bit 0x80 is a link whose upper 24 bits hold the index of the next
                // subtable's width word. The first code to pass through an entry claims the next
                // free block, and later codes with the same prefix follow the link. With widths
                // {1, 2}, code "01" turns entry 0 into 3 << 8 | 0x80, or 0x380. The reference
                // stays valid because t already has its full size.
                uint32_t& e = t[head + 1 + bitsValue(rec.bits, cum[j - 1], w)];
                if ((e & 0x80u) == 0) {
                    e = static_cast<uint32_t>(next << 8) | 0x80u;
                    t[next] = static_cast<uint32_t>(p.widths[j]);
                    next += 1 + (size_t{1} << p.widths[j]);
                }
                head = e >> 8;
                continue;
            }
            // s is how many bits the last level reads beyond the code. It goes into the low byte
            // of the leaf so that a decoder can give them back. The code's remaining bits are
            // moved up by s to find its first entry.
            const uint32_t s = static_cast<uint32_t>(cum[j] - rec.bits.size());
            const uint32_t first = bitsValue(rec.bits, cum[j - 1], rec.bits.size() - cum[j - 1]) << s;
            // A run-level leaf has the level in bits 16 to 31 and the run in bits 8 to 15; a plain
            // leaf has the value in the upper 24 bits. The shifts work on unsigned copies, so
            // negative levels and values keep their two's complement bits.
            const uint32_t leaf = runLevel ? (static_cast<uint32_t>(rec.words[2]) << 16) |
                                                 ((static_cast<uint32_t>(rec.words[1]) & 0xFFu) << 8) | s
                                           : (static_cast<uint32_t>(rec.words[1]) << 8) | s;
            // The unread tail can be any of 2^s patterns, so each gets the same leaf. Code "1" in
            // a level of width 2 has s = 1 and fills entries 2 and 3.
            for (uint32_t k = 0; k < (1u << s); ++k) t[head + 1 + first + k] = leaf;
            break;
        }
    }
    return t;
}

// The table walk over a bit string: the final entry and the bits the walk read.
std::pair<uint32_t, size_t> modelWalk(const std::vector<uint32_t>& t, const std::string& bits, size_t pos) {
    // Follows links until an entry without bit 0x80 turns up. The returned count covers whole
    // levels, so the caller must subtract the low byte of a leaf to get the code's length, but
    // must not do so for the empty entry, whose low byte is 1 as well.
    size_t head = 0, start = pos;
    for (;;) {
        const size_t w = t[head];
        const uint32_t e = t[head + 1 + bitsValue(bits, pos, w)];
        pos += w;
        if ((e & 0x80u) == 0) return {e, pos - start};
        head = e >> 8;
    }
}

// The encode-table layout from its description.
std::vector<int32_t> modelEncodeTable(const std::vector<int32_t>& spec) {
    // Three passes: count the levels of each run, place the rows, then store the codes. The counts
    // have to be complete first, since the position of a row depends on the sizes of the rows
    // before it.
    const ParsedSpec p = parseSpec(spec, 3);
    std::map<int, int> count, maxLevel;
    int maxRun = 0;
    uint32_t esc = 0, eob = 0;
    for (const auto& r : p.records) {
        const int run = r.words[1], level = r.words[2];
        // Header field for the escape and end-of-block codes: code above a four-bit length. It
        // must fit in 10 bits, because the end-of-block field starts at bit 10 and the largest run
        // at bit 20.
        const uint32_t field = (static_cast<uint32_t>(r.words[0]) << 4) | static_cast<uint32_t>(r.bits.size());
        if (run == 255) {
            esc |= field;
        } else if (run == 254) {
            eob |= field;
        } else {
            ++count[run];
            maxLevel[run] = std::max(maxLevel[run], std::abs(level));
            maxRun = std::max(maxRun, run);
        }
    }
    // One header word, maxRun + 1 row offsets, maxRun + 1 row centres and one word for each record
    // add up to the records plus 2 * maxRun + 3. Escape and end-of-block records are counted too
    // although they have no row, which leaves zero words at the end.
    std::vector<int32_t> t((p.records.size() + 2 * static_cast<size_t>(maxRun)) + 3, 0);
    t[0] = static_cast<int32_t>(esc | (eob << 10) | (static_cast<uint32_t>(maxRun) << 20));
    // Offsets are in bytes and point at the centre of a row, with count / 2 words on each side for
    // negative and positive levels. Row 0 begins after the header and the offsets, at word maxRun
    // + 2. With no records the centre is word 2, so the offset is 8.
    int offset = 4 * (maxRun + 2 + count[0] / 2);
    for (int r = 0; r <= maxRun; ++r) {
        if (r > 0) offset += 4 * (count[r - 1] / 2 + count[r] / 2 + 1);
        t[1 + r] = offset;
        // The centre word, where level 0 would be, holds the largest magnitude of the run, or -1
        // if the run has no codes.
        t[offset / 4] = count[r] == 0 ? -1 : maxLevel[r];
    }
    for (const auto& r : p.records) {
        const int run = r.words[1];
        if (run == 255 || run == 254) continue;
        // The signed level is the distance from the centre, so level -2 lies two words before it.
        // When a run and level occur twice, the later record overwrites the earlier one.
        t[t[1 + run] / 4 + r.words[2]] =
            static_cast<int32_t>((static_cast<uint32_t>(r.words[0]) << 16) | static_cast<uint32_t>(r.bits.size()));
    }
    return t;
}

// ------------------------------------------------------------------ random codes

struct RandomCode {
    // The code is kept as text because it can exceed 32 bits. Plain lists take value and run-level
    // lists take run and level, so one set of codes serves both kinds of table.
    std::string bits;
    int32_t value, run, level;
};

// A prefix code from random splits of a binary tree; with `drop`, some leaves
// are left out so that the code has invalid prefixes.
std::vector<RandomCode> randomPrefixCode(Rng& rng, int leaves, int maxLength, bool drop) {
    // "0" and "1" already form a complete prefix code. Splitting a leaf c into c0 and c1 keeps it
    // complete and prefix-free. The limit on tries ends the loop when the leaves are all at
    // maxLength and the wanted number can't be reached, as with maxLength 1, where two codes
    // remain.
    std::vector<std::string> codes{"0", "1"};
    for (int tries = 0; static_cast<int>(codes.size()) < leaves && tries < 10 * leaves; ++tries) {
        const size_t i = static_cast<size_t>(rng.range(0, static_cast<int64_t>(codes.size()) - 1));
        if (static_cast<int>(codes[i].size()) >= maxLength) continue;
        const std::string c = codes[i];
        codes[i] = c + "0";
        codes.push_back(c + "1");
    }
    // Removes a single leaf, and only from a code of more than two. Bit strings that begin with
    // that leaf then match no code.
    if (drop && codes.size() > 2) codes.erase(codes.begin() + rng.range(0, static_cast<int64_t>(codes.size()) - 1));
    std::vector<RandomCode> out;
    for (const auto& c : codes) {
        int32_t value = static_cast<int32_t>(rng.range(-(1 << 23), (1 << 23) - 1));
        // This value, and run 241 with level 240 below, would build a leaf whose upper 24 bits
        // equal those of the empty entry, and the tests could not tell a decoded code from a
        // failed one.
        if (value == 0xF0F1) value = 0;
        int32_t run = static_cast<int32_t>(rng.range(0, 255)), level = static_cast<int32_t>(rng.range(-32768, 32767));
        if (run == 241 && level == 240) run = 0;
        out.push_back({c, value, run, level});
    }
    // List order: by length, in random order within a length.
    for (size_t i = out.size(); i > 1; --i) std::swap(out[i - 1], out[static_cast<size_t>(rng.range(0, static_cast<int64_t>(i) - 1))]);
    std::stable_sort(out.begin(), out.end(), [](const RandomCode& a, const RandomCode& b) { return a.bits.size() < b.bits.size(); });
    return out;
}

// Inverse of parseSpec: writes the widths, then a group for each length up to the longest,
// including groups with count 0, and closes with -1. Codes of one length keep their order from the
// list, which matters because subtables are numbered in the order records first need them.
std::vector<int32_t> specFor(const std::vector<RandomCode>& codes, const std::vector<int32_t>& widths, bool runLevel) {
    std::vector<int32_t> spec{0, static_cast<int32_t>(widths.size())};
    spec.insert(spec.end(), widths.begin(), widths.end());
    size_t maxLength = 0;
    for (const auto& c : codes) maxLength = std::max(maxLength, c.bits.size());
    for (size_t length = 1; length <= maxLength; ++length) {
        // The position of the count is kept as an index, since the vector may reallocate while the
        // records are appended.
        const size_t at = spec.size();
        spec.push_back(0);
        for (const auto& c : codes) {
            if (c.bits.size() != length) continue;
            spec.push_back(static_cast<int32_t>(bitsValue(c.bits, 0, c.bits.size())));
            if (runLevel) {
                spec.push_back(c.run);
                spec.push_back(c.level);
            } else {
                spec.push_back(c.value);
            }
            ++spec[at];
        }
    }
    spec.push_back(-1);
    return spec;
}

std::vector<int32_t> randomWidths(Rng& rng, int maxLength) {
    const int levels = static_cast<int>(rng.range(1, 4));
    std::vector<int32_t> widths;
    int total = 0;
    for (int j = 0; j < levels; ++j) {
        widths.push_back(static_cast<int32_t>(rng.range(1, 8)));
        total += widths.back();
    }
    // The widths must add up to at least the longest code, as a longer code is refused. The last
    // level takes up the shortfall: widths {3, 5} with a longest code of 20 become {3, 17}.
    if (total < maxLength) widths.back() += maxLength - total;
    return widths;
}

// A stream in guarded memory: the last word sits flush against an unreadable page.
struct GuardedStream {
    // An empty list still gets one word, so the array is never of size zero.
    explicit GuardedStream(const std::vector<uint32_t>& words) : mem(std::max<size_t>(words.size(), 1)) {
        std::copy(words.begin(), words.end(), mem.data());
    }
    // The index may be one past the last word, which gives the expected end pointer for a cursor.
    // That pointer is only compared, never read through.
    uint32_t* at(size_t word) { return mem.data() + word; }
    GuardedArray<uint32_t> mem;
};

// Owns a table that a builder stores through &p, so an ASSERT that leaves the test early still
// frees it. The null check covers a builder that failed, because the release function returns an
// error for null. Copying a Table would free the block twice.
template <typename T>
struct Table {
    T* p = nullptr;
    ~Table() {
        if (p != nullptr) qeviHuffmanTableFree_32s(p);
    }
};

// A table pointer carries no length, so the caller supplies the word count, in most tests from the
// size of the model.
std::vector<uint32_t> words(const uint32_t* t, size_t n) { return std::vector<uint32_t>(t, t + n); }

// ------------------------------------------------------------------ builders

TEST(VlcTables, BuildTheDocumentedSmallTables) {
    {
        const int32_t spec[] = {0, 1, 2, 1, 1, 5, 1, 1, 7, -1};
        Table<VlcDecodeTable> t;
        ASSERT_EQ(qeviHuffmanTableInitAlloc_32s(spec, &t.p), QEV_OK);
        // Width 2, then the entries for "00", "01", "10" and "11". "00" has no code, "01" uses
        // both bits, and "1" covers the last two entries with one bit to give back.
        EXPECT_EQ(words(t.p, 5), (std::vector<uint32_t>{2, kEmpty, 0x700, 0x501, 0x501}));
    }
    {
        const int32_t spec[] = {0, 2, 1, 2, 1, 1, 3, 1, 1, 9, -1};
        Table<VlcDecodeTable> t;
        ASSERT_EQ(qeviHuffmanTableInitAlloc_32s(spec, &t.p), QEV_OK);
        // The root has width 1: bit 0 links to index 3, and bit 1 is value 3. At index 3 is a
        // subtable of width 2, where the remaining "1" of "01" fills entries 2 and 3 with value 9
        // and one bit to give back.
        EXPECT_EQ(words(t.p, 8), (std::vector<uint32_t>{1, 0x380, 0x300, 2, kEmpty, kEmpty, 0x901, 0x901}));
    }
    {
        // Negative values read back negative; a level of -1 is 0xFFFF in bits 16-31.
        const int32_t spec[] = {0, 1, 1, 2, 0, -3, 1, -1, -1};
        Table<VlcDecodeTable> t;
        ASSERT_EQ(qeviHuffmanTableInitAlloc_32s(spec, &t.p), QEV_OK);
        EXPECT_EQ(qev::ownVlcValue(t.p[1]), -3);
        EXPECT_EQ(qev::ownVlcValue(t.p[2]), -1);
        const int32_t rl[] = {0, 1, 1, 2, 0, 3, -1, 1, 0, 1, -1};
        Table<RunLevelDecodeTable> r;
        ASSERT_EQ(qeviHuffmanRunLevelTableInitAlloc_32s(rl, &r.p), QEV_OK);
        // Code "0" has run 3 and level -1. It uses the full width of 1, so the low byte is 0.
        EXPECT_EQ(r.p[1], 0xFFFF0300u);
        EXPECT_EQ(r.p[2], 0x00010000u);
    }
}

// A list that ends right after its widths. The decode builders refuse it and leave the output
// pointer alone, while the encode builder makes a table of three words. The sentinel is a made-up
// address, so it is held in a plain pointer: a Table would try to free it.
TEST(VlcTables, ListWithoutRecords) {
    const int32_t spec[] = {0, 1, 4, -1};
    VlcDecodeTable* sentinel = reinterpret_cast<VlcDecodeTable*>(uintptr_t{0x10});
    VlcDecodeTable* d = sentinel;
    EXPECT_EQ(qeviHuffmanTableInitAlloc_32s(spec, &d), QEV_ERR_NO_MEMORY);
    EXPECT_EQ(d, sentinel);
    RunLevelDecodeTable* r = sentinel;
    EXPECT_EQ(qeviHuffmanRunLevelTableInitAlloc_32s(spec, &r), QEV_ERR_NO_MEMORY);
    EXPECT_EQ(r, sentinel);
    Table<RunLevelEncodeTable> e;
    ASSERT_EQ(qeviCreateRLEncodeTable(spec, &e.p), QEV_OK);
    EXPECT_EQ(e.p[0], 0);
    EXPECT_EQ(e.p[1], 8);
    EXPECT_EQ(e.p[2], -1);
}

// Random prefix codes, random level widths: every word of the built table
// equals the model's.
TEST(VlcTables, DecodeTablesMatchTheLayoutModel) {
    for (uint64_t seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int maxLength = static_cast<int>(rng.range(1, 20));
        const auto codes = randomPrefixCode(rng, static_cast<int>(rng.range(2, 80)), maxLength, rng.coin());
        size_t longest = 0;
        for (const auto& c : codes) longest = std::max(longest, c.bits.size());
        // Takes the real longest code rather than maxLength, since the splits may stop short of
        // that limit.
        const auto widths = randomWidths(rng, static_cast<int>(longest));
        for (bool runLevel : {false, true}) {
            const auto spec = specFor(codes, widths, runLevel);
            const auto model = modelDecodeTable(spec, runLevel);
            Table<uint32_t> t;
            const StatusCode st = runLevel ? qeviHuffmanRunLevelTableInitAlloc_32s(spec.data(), &t.p)
                                           : qeviHuffmanTableInitAlloc_32s(spec.data(), &t.p);
            ASSERT_EQ(st, QEV_OK);
            ASSERT_EQ(words(t.p, model.size()), model);
        }
    }
}

// Builds lists that the encode builder must accept. Levels come in pairs of +l and -l, so a run
// with levels up to m has 2m records and m words on each side of its centre, just enough for level
// m.
TEST(VlcTables, EncodeTableMatchesTheLayoutModel) {
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        // Runs 0..maxRun, some empty; each run with levels +-1..m; an escape
        // and an end-of-block record, each only sometimes.
        struct Rec {
            int run, level;
        };
        std::vector<Rec> recs;
        const int maxRun = static_cast<int>(rng.range(0, 63));
        for (int r = 0; r <= maxRun; ++r) {
            const int m = rng.range(0, 3) == 0 ? 0 : static_cast<int>(rng.range(1, 20));
            for (int l = 1; l <= m; ++l) recs.push_back({r, l}), recs.push_back({r, -l});
            if (m > 0 && rng.coin()) {  // a duplicate: an odd count, one slack word
                // The repeated level makes the count 2m + 1. Half of that still rounds down to m,
                // so the row reaches as far as before and the extra record only adds an unused
                // word.
                const int l = static_cast<int>(rng.range(1, m));
                recs.push_back({r, rng.coin() ? l : -l});
            }
        }
        if (rng.coin()) recs.push_back({255, 0});
        if (rng.coin()) recs.push_back({254, 0});
        // Codes need not be prefix-free for the encode table; lengths 1 to 24,
        // escape and end-of-block codes short enough for their header fields.
        std::vector<int32_t> spec{0, 2, 7, 9};
        // Indexed by code length, 1 to 24; index 0 stays empty and is skipped below.
        std::vector<std::vector<int32_t>> byLength(25);
        for (const auto& r : recs) {
            // Six code bits above a four-bit length make exactly the 10 bits of a header field, so
            // longer escape or end-of-block codes would run into the next field.
            const int length = static_cast<int>(r.run >= 254 ? rng.range(1, 6) : rng.range(1, 24));
            const int32_t code = static_cast<int32_t>(rng.next() & ((1u << length) - 1));
            byLength[static_cast<size_t>(length)].insert(byLength[static_cast<size_t>(length)].end(), {code, r.run, r.level});
        }
        for (size_t length = 1; length < byLength.size(); ++length) {
            spec.push_back(static_cast<int32_t>(byLength[length].size() / 3));
            spec.insert(spec.end(), byLength[length].begin(), byLength[length].end());
        }
        spec.push_back(-1);
        const auto model = modelEncodeTable(spec);
        Table<RunLevelEncodeTable> t;
        ASSERT_EQ(qeviCreateRLEncodeTable(spec.data(), &t.p), QEV_OK);
        // Includes the slack words, which must be zero rather than what the allocator left.
        ASSERT_EQ(std::vector<int32_t>(t.p, t.p + model.size()), model);
    }
}

// Lists that would place entries outside the sized block are refused before
// any table exists.
TEST(VlcTables, RefuseMalformedLists) {
    enum Builder { kDecode, kRunLevel, kEncode };
    struct Case {
        const char* what;
        Builder builder;
        std::vector<int32_t> spec;
        StatusCode expected;
    };
    // Each list breaks one rule and is otherwise well formed. The out-of-range runs, for example,
    // come with levels 1 and -1 so that the row itself is balanced. In "level outside its row" run
    // 0 has two records, hence one word on each side, and level 2 does not fit. In "prefix across
    // levels" code "0" is the start of "001", which goes on into the second level.
    const Case cases[] = {
        {"no levels", kDecode, {0, 0, 1, 1, 0, -1}, QEV_ERR_SIZE},
        {"no levels (run-level)", kRunLevel, {0, -2, 1, 1, 0, 1, -1}, QEV_ERR_SIZE},
        {"no levels (encode)", kEncode, {0, 0, 1, 1, 0, 1, -1}, QEV_ERR_SIZE},
        {"negative width", kDecode, {0, 1, -1, 1, 1, 0, -1}, QEV_ERR_SIZE},
        {"width beyond 2^28 entries", kDecode, {0, 2, 1, 29, 2, 0, 5, 1, 6, -1}, QEV_ERR_SIZE},
        {"code is a prefix of another", kDecode, {0, 1, 3, 1, 1, 5, 1, 2, 6, -1}, QEV_ERR_BAD_ARG},
        {"same code twice", kRunLevel, {0, 1, 2, 0, 2, 1, 0, 1, 1, 0, 2, -1}, QEV_ERR_BAD_ARG},
        {"prefix across levels", kDecode, {0, 2, 1, 2, 1, 0, 4, 0, 1, 1, 5, -1}, QEV_ERR_BAD_ARG},
        {"code longer than all levels", kDecode, {0, 2, 1, 1, 0, 0, 1, 1, 4, -1}, QEV_ERR_BAD_ARG},
        {"run above 63", kEncode, {0, 1, 4, 2, 0, 64, 1, 1, 64, -1, -1}, QEV_ERR_BAD_ARG},
        {"negative run", kEncode, {0, 1, 4, 2, 0, -1, 1, 1, -1, -1, -1}, QEV_ERR_BAD_ARG},
        {"level 0", kEncode, {0, 1, 4, 2, 0, 0, 0, 1, 0, 1, -1}, QEV_ERR_BAD_ARG},
        {"level outside its row", kEncode, {0, 1, 4, 0, 2, 0, 0, 1, 1, 0, 2, -1}, QEV_ERR_BAD_ARG},
        {"only positive levels", kEncode, {0, 1, 4, 0, 0, 3, 0, 0, 1, 1, 0, 2, 2, 0, 3, -1}, QEV_ERR_BAD_ARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t* sentinel = reinterpret_cast<int32_t*>(uintptr_t{0x10});
        int32_t* table = sentinel;
        StatusCode st;
        if (c.builder == kEncode) {
            st = qeviCreateRLEncodeTable(c.spec.data(), &table);
        } else {
            // The builders take different pointer types. The decode builders get a copy of the
            // sentinel, which is then copied back, so the check at the end serves all three.
            uint32_t* t = reinterpret_cast<uint32_t*>(table);
            st = c.builder == kDecode ? qeviHuffmanTableInitAlloc_32s(c.spec.data(), &t)
                                      : qeviHuffmanRunLevelTableInitAlloc_32s(c.spec.data(), &t);
            table = reinterpret_cast<int32_t*>(t);
        }
        EXPECT_EQ(st, c.expected);
        EXPECT_EQ(table, sentinel);
    }
}

// A code may pass through levels of width 0 and be longer than 32 bits (its
// bits beyond the code word being 0).
TEST(VlcTables, WideAndDegenerateLevels) {
    // The widths below end their levels after 1, 1, 17, 33 and 41 bits. "01" passes through the
    // level of width 0 and ends in the first one of width 16 with 15 bits to give back, so it
    // fills 32768 entries. The 40-bit codes reach the last level with 7 bits left and give back
    // one.
    const std::vector<RandomCode> codes = {
        {"1", 1, 0, 0}, {"01", 2, 0, 0}, {std::string(39, '0') + "1", 3, 0, 0}, {std::string(40, '0'), 4, 0, 0}};
    const auto spec = specFor(codes, {1, 0, 16, 16, 8}, false);
    const auto model = modelDecodeTable(spec, false);
    Table<VlcDecodeTable> t;
    ASSERT_EQ(qeviHuffmanTableInitAlloc_32s(spec.data(), &t.p), QEV_OK);
    ASSERT_EQ(words(t.p, model.size()), model);
    BitWriter w(5);
    for (const auto& c : codes) w.putCode(c.bits);
    // Taken before padding, so it counts the codes alone and marks where the cursor must end. The
    // padding is needed because the walk for the last code reads 41 bits, one more than the code
    // has.
    const uint64_t payload = w.bitCount();
    w.pad(0, 1);
    GuardedStream s(w.words());
    uint32_t* p = s.at(0);
    int32_t bit = 5;
    for (const auto& c : codes) {
        int32_t v = 0;
        ASSERT_EQ(qeviDecodeHuffmanOne_1u32s(&p, &bit, &v, t.p), QEV_OK);
        EXPECT_EQ(v, c.value);
    }
    const auto end = qevtest::positionAfter(5, payload);
    EXPECT_EQ(p, s.at(end.word));
    EXPECT_EQ(bit, end.bit);
}

TEST(VlcTables, NullPointers) {
    const int32_t spec[] = {0, 1, 1, 2, 0, 1, 1, 2, -1};
    VlcDecodeTable* d = nullptr;
    RunLevelEncodeTable* e = nullptr;
    EXPECT_EQ(qeviHuffmanTableInitAlloc_32s(nullptr, &d), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviHuffmanTableInitAlloc_32s(spec, nullptr), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviHuffmanRunLevelTableInitAlloc_32s(nullptr, &d), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviHuffmanRunLevelTableInitAlloc_32s(spec, nullptr), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviCreateRLEncodeTable(nullptr, &e), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviCreateRLEncodeTable(spec, nullptr), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviHuffmanTableFree_32s(nullptr), QEV_ERR_NULL_PTR);
}

// The DV release shares the implementation; it is looked up at run time so
// that this test also builds while the name is not yet exported.
TEST(VlcTables, DvReleaseIsTheSameFunction) {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the lookup
    // reaches the same copy the other tests call. The handle still counts as a reference and has
    // to be closed.
    void* lib = dlopen(QEVVC_LIB_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    using FreeFn = StatusCode (*)(void*);
    auto dv = reinterpret_cast<FreeFn>(dlsym(lib, "qeviFreeHuffmanTable_DV_32u"));
    if (dv == nullptr) {
        dlclose(lib);
        GTEST_SKIP() << "qeviFreeHuffmanTable_DV_32u is not exported";
    }
    EXPECT_EQ(dv(nullptr), QEV_ERR_NULL_PTR);
    const int32_t spec[] = {0, 1, 1, 2, 0, 1, 1, 2, -1};
    // A plain pointer rather than a Table, because the looked-up function releases the block and a
    // destructor would release it again.
    VlcDecodeTable* d = nullptr;
    ASSERT_EQ(qeviHuffmanTableInitAlloc_32s(spec, &d), QEV_OK);
    EXPECT_EQ(dv(d), QEV_OK);
    dlclose(lib);
}

// ------------------------------------------------------------------ cursor

// Reads and give-backs of every width against a bit-string model, on a
// guarded stream whose last read ends exactly at bit 0 of the last word.
TEST(WordBitCursor, ReadsAndGiveBacksMatchTheBitModel) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int startBit = static_cast<int>(rng.range(0, 31));
        std::vector<uint32_t> w(40);
        for (auto& x : w) x = rng.next();
        std::string bits;
        for (uint32_t x : w) bits += codeString(x, 32);
        const size_t total = 32 * w.size();
        GuardedStream s(w);
        qev::WordBitCursor c{s.at(0), startBit};
        // Bit 31 is the first bit of a word, so a start index of b means 31 - b bits are already
        // behind the cursor. From here pos / 32 is the expected word and 31 - pos % 32 the
        // expected bit.
        size_t pos = static_cast<size_t>(31 - startBit);
        while (pos < total) {
            // Widths run from 0 to 32 and are capped by what is left of the stream. Peeking first
            // and then reading the same width also shows that a peek does not move the cursor.
            const int n = static_cast<int>(rng.range(0, static_cast<int64_t>(std::min<size_t>(32, total - pos))));
            ASSERT_EQ(qev::ownPeekBits(c, n), bitsValue(bits, pos, static_cast<size_t>(n))) << "peek " << n << " at " << pos;
            ASSERT_EQ(qev::ownReadBits(c, n), bitsValue(bits, pos, static_cast<size_t>(n)));
            pos += static_cast<size_t>(n);
            ASSERT_EQ(c.word, s.at(0) + pos / 32);
            ASSERT_EQ(c.bit, 31 - static_cast<int>(pos % 32));
            if (pos < total && rng.coin()) {
                // The cap at pos keeps the cursor inside the first word at the earliest, though it
                // may go back before the starting bit.
                const int k = static_cast<int>(rng.range(0, static_cast<int64_t>(std::min<size_t>(31, pos))));
                qev::ownGiveBackBits(c, k);
                pos -= static_cast<size_t>(k);
                ASSERT_EQ(c.word, s.at(0) + pos / 32);
                ASSERT_EQ(c.bit, 31 - static_cast<int>(pos % 32));
            }
        }
        EXPECT_EQ(c.word, s.at(0) + w.size());  // one past the stream, nothing loaded there
        EXPECT_EQ(c.bit, 31);
    }
}

// The window reader: peeks of any width with partial consumption, leading
// zero counts and the cursor it closes to, against the same model; the
// stream ends flush against an unreadable page.
TEST(WordBitCursor, WindowMatchesTheBitModel) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int startBit = static_cast<int>(rng.range(0, 31));
        std::vector<uint32_t> w(40);
        // Zero words and words shifted right produce long runs of zeros, some of them across word
        // boundaries, which plain random words would rarely give.
        for (auto& x : w) x = rng.range(0, 3) == 0 ? 0u : (rng.coin() ? rng.next() : rng.next() >> rng.range(0, 31));
        std::string bits;
        for (uint32_t x : w) bits += codeString(x, 32);
        const size_t total = 32 * w.size();
        // The last 1 bit: a zero count may not look beyond it.
        const size_t lastOne = bits.rfind('1');
        GuardedStream s(w);
        qev::WordBitWindow win = qev::ownOpenWindow(qev::WordBitCursor{s.at(0), startBit});
        size_t pos = static_cast<size_t>(31 - startBit);
        while (pos < total) {
            if (rng.range(0, 3) == 0 && lastOne != std::string::npos && pos <= lastOne) {
                int32_t zeros = -1;
                const size_t one = bits.find('1', pos);
                // A run of more than 40 zeros must be refused. The position after a refusal is not
                // part of this check, so the seed ends there.
                const bool within = one - pos <= 40;
                ASSERT_EQ(qev::ownReadLeadingZeros(win, 40, zeros), within);
                if (!within) break;
                ASSERT_EQ(static_cast<size_t>(zeros), one - pos);
                // A successful count consumes the zeros and the one that ends them.
                pos = one + 1;
            } else {
                const int n = static_cast<int>(rng.range(0, static_cast<int64_t>(std::min<size_t>(32, total - pos))));
                const int used = static_cast<int>(rng.range(0, n));
                ASSERT_EQ(qev::ownPeekBits(win, n), bitsValue(bits, pos, static_cast<size_t>(n))) << "peek " << n << " at " << pos;
                qev::ownSkipBits(win, used);
                pos += static_cast<size_t>(used);
            }
            // Closing returns a cursor while the loop goes on using the window, so the exact
            // position can be checked after each step.
            const qev::WordBitCursor c = qev::ownCloseWindow(win);
            ASSERT_EQ(c.word, s.at(0) + pos / 32);
            ASSERT_EQ(c.bit, 31 - static_cast<int>(pos % 32));
        }
    }
}

TEST(WordBitCursor, LeadingZeroCountStopsAtItsBound) {
    struct Case {
        int startBit, zeros, bound;
        bool found;
    };
    // The bound is inclusive: 35 zeros with bound 35 are found, 36 are not. The starts at bit 0
    // force the count to go on in the next word. From bit 5, 35 zeros and a one take the stream
    // offset from 26 to 62, which is word 1, bit 1.
    const Case cases[] = {{31, 0, 35, true}, {0, 0, 35, true}, {0, 1, 35, true}, {5, 35, 35, true},
                          {31, 36, 35, false}, {3, 70, 35, false}, {0, 31, 31, true}, {17, 32, 31, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "start " << k.startBit << " zeros " << k.zeros);
        BitWriter w(k.startBit);
        for (int i = 0; i < k.zeros; ++i) w.putBit(0);
        w.putBit(1);
        w.pad(0);
        GuardedStream s(w.words());
        qev::WordBitCursor c{s.at(0), k.startBit};
        int32_t zeros = -1;
        ASSERT_EQ(qev::ownReadLeadingZeros(c, k.bound, zeros), k.found);
        if (!k.found) continue;
        EXPECT_EQ(zeros, k.zeros);
        const auto end = qevtest::positionAfter(k.startBit, static_cast<uint64_t>(k.zeros) + 1);
        EXPECT_EQ(c.word, s.at(end.word));
        EXPECT_EQ(c.bit, end.bit);
    }
}

// ------------------------------------------------------------------ decoders

// Codes "1" (value 5) and "01" (value 7) in one level of width 2, stream word 0x40000000.
class SmallTableDecode : public ::testing::Test {
protected:
    // The pair table has the same two codes: "1" is run 3 with level -2 and "01" is run 4 with
    // level 5. "00" has no code in either table. The second word starts with a one, so a read from
    // bit 0 of the first word yields "01" across the boundary.
    void SetUp() override {
        const int32_t spec[] = {0, 1, 2, 1, 1, 5, 1, 1, 7, -1};
        ASSERT_EQ(qeviHuffmanTableInitAlloc_32s(spec, &table_.p), QEV_OK);
        const int32_t rl[] = {0, 1, 2, 1, 1, 3, -2, 1, 1, 4, 5, -1};
        ASSERT_EQ(qeviHuffmanRunLevelTableInitAlloc_32s(rl, &pairs_.p), QEV_OK);
        stream_.mem[0] = 0x40000000u;
        stream_.mem[1] = 0x80000000u;
    }
    Table<VlcDecodeTable> table_;
    Table<RunLevelDecodeTable> pairs_;
    GuardedStream stream_{std::vector<uint32_t>(2)};
};

// Each decode reads the two bits of the level and then gives back the leaf's low byte. On "00" the
// value decoder still stores 61681 and moves past both bits, unlike the pair decoder in the next
// test.
TEST_F(SmallTableDecode, OneValueAtEachIndex) {
    struct Case {
        int32_t bit;
        StatusCode status;
        int32_t value;
        size_t endWord;
        int32_t endBit;
    };
    const Case cases[] = {
        {31, QEV_OK, 7, 0, 29},           // "01"
        {30, QEV_OK, 5, 0, 29},           // "10": "1", one bit given back
        {29, QEV_ERR_VLC, 61681, 0, 27},  // "00": no code, nothing given back
        {0, QEV_OK, 7, 1, 30},            // bit 0 (0) and bit 31 of the next word (1): "01"
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bit);
        uint32_t* p = stream_.at(0);
        int32_t bit = k.bit, v = 0;
        EXPECT_EQ(qeviDecodeHuffmanOne_1u32s(&p, &bit, &v, table_.p), k.status);
        EXPECT_EQ(v, k.value);
        EXPECT_EQ(p, stream_.at(k.endWord));
        EXPECT_EQ(bit, k.endBit);
    }
    // "10" read across the words from index 0: the word pointer advances
    // (index 30), the give-back of one bit leaves it at index 31 of word 1.
    stream_.mem[0] = 1;
    stream_.mem[1] = 0;
    uint32_t* p = stream_.at(0);
    int32_t bit = 0, v = 0;
    EXPECT_EQ(qeviDecodeHuffmanOne_1u32s(&p, &bit, &v, table_.p), QEV_OK);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(p, stream_.at(1));
    EXPECT_EQ(bit, 31);
}

// A failed pair decode can be retried from the same place, since neither cursor nor outputs
// change. The word pointer is therefore still at the first word, and setting bit is enough to
// start the next two decodes.
TEST_F(SmallTableDecode, PairLeavesEverythingOnAnInvalidCode) {
    uint32_t* p = stream_.at(0);
    int32_t bit = 29;  // "00"
    uint8_t run = 77;
    int16_t level = 77;
    EXPECT_EQ(qeviDecodeHuffmanPair_1u16s(&p, &bit, pairs_.p, &run, &level), QEV_ERR_VLC);
    EXPECT_EQ(p, stream_.at(0));
    EXPECT_EQ(bit, 29);
    EXPECT_EQ(run, 77);
    EXPECT_EQ(level, 77);
    bit = 31;  // "01": run 4, level 5
    EXPECT_EQ(qeviDecodeHuffmanPair_1u16s(&p, &bit, pairs_.p, &run, &level), QEV_OK);
    EXPECT_EQ(run, 4);
    EXPECT_EQ(level, 5);
    EXPECT_EQ(bit, 29);
    bit = 30;  // "1": run 3, level -2
    EXPECT_EQ(qeviDecodeHuffmanPair_1u16s(&p, &bit, pairs_.p, &run, &level), QEV_OK);
    EXPECT_EQ(run, 3);
    EXPECT_EQ(level, -2);
    EXPECT_EQ(bit, 29);
}

TEST_F(SmallTableDecode, NullPointers) {
    uint32_t* p = stream_.at(0);
    // Its address is a valid argument, but the stream pointer stored there is null. This is a
    // separate check from passing a null address.
    uint32_t* none = nullptr;
    int32_t bit = 31, v = 0;
    uint8_t run = 0;
    int16_t level = 0;
    EXPECT_EQ(qeviDecodeHuffmanOne_1u32s(nullptr, &bit, &v, table_.p), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeHuffmanOne_1u32s(&p, nullptr, &v, table_.p), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeHuffmanOne_1u32s(&p, &bit, nullptr, table_.p), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeHuffmanOne_1u32s(&p, &bit, &v, nullptr), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeHuffmanOne_1u32s(&none, &bit, &v, table_.p), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeHuffmanPair_1u16s(nullptr, &bit, pairs_.p, &run, &level), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeHuffmanPair_1u16s(&p, nullptr, pairs_.p, &run, &level), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeHuffmanPair_1u16s(&p, &bit, nullptr, &run, &level), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeHuffmanPair_1u16s(&p, &bit, pairs_.p, nullptr, &level), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeHuffmanPair_1u16s(&p, &bit, pairs_.p, &run, nullptr), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeHuffmanPair_1u16s(&none, &bit, pairs_.p, &run, &level), QEV_ERR_NULL_PTR);
    EXPECT_EQ(p, stream_.at(0));
    EXPECT_EQ(bit, 31);
}

// A bit index outside 0..31 is refused before the stream or the table is
// read; cursor and outputs keep their values.
TEST_F(SmallTableDecode, BitIndexOutsideTheWordIsRefused) {
    for (int32_t bad : {-1, 32, 33, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(bad);
        uint32_t* p = stream_.at(0);
        int32_t bit = bad, v = 99;
        uint8_t run = 77;
        int16_t level = 77;
        EXPECT_EQ(qeviDecodeHuffmanOne_1u32s(&p, &bit, &v, table_.p), QEV_ERR_BAD_ARG);
        EXPECT_EQ(qeviDecodeHuffmanPair_1u16s(&p, &bit, pairs_.p, &run, &level), QEV_ERR_BAD_ARG);
        // Both decoders have run on the same cursor by now, so these checks cover the two calls
        // together.
        EXPECT_EQ(p, stream_.at(0));
        EXPECT_EQ(bit, bad);
        EXPECT_EQ(v, 99);
        EXPECT_EQ(run, 77);
        EXPECT_EQ(level, 77);
        // Null pointers are reported first.
        EXPECT_EQ(qeviDecodeHuffmanOne_1u32s(&p, &bit, &v, nullptr), QEV_ERR_NULL_PTR);
        EXPECT_EQ(qeviDecodeHuffmanPair_1u16s(&p, &bit, pairs_.p, nullptr, &level), QEV_ERR_NULL_PTR);
    }
}

// Random prefix codes (some with invalid prefixes), random widths and start
// bits: both decoders against the bit-string walk of the model table.
TEST(VlcDecode, RandomCodesMatchTheBitModel) {
    // A leaf is dropped from each code of more than two, so both invalid prefixes and valid codes
    // turn up in the stream.
    for (uint64_t seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const auto codes = randomPrefixCode(rng, static_cast<int>(rng.range(2, 60)), static_cast<int>(rng.range(1, 24)), true);
        size_t longest = 0;
        for (const auto& c : codes) longest = std::max(longest, c.bits.size());
        const auto widths = randomWidths(rng, static_cast<int>(longest));
        const bool runLevel = rng.coin();
        const auto spec = specFor(codes, widths, runLevel);
        const auto model = modelDecodeTable(spec, runLevel);
        Table<uint32_t> table;
        ASSERT_EQ(runLevel ? qeviHuffmanRunLevelTableInitAlloc_32s(spec.data(), &table.p)
                           : qeviHuffmanTableInitAlloc_32s(spec.data(), &table.p),
                  QEV_OK);
        // Random bits: valid codes mostly, whatever the random bits give.
        const int startBit = static_cast<int>(rng.range(0, 31));
        BitWriter w(startBit);
        for (int i = 0; i < 300; ++i) {
            if (rng.range(0, 9) == 0)
                w.put(rng.next(), static_cast<int>(rng.range(1, 32)));
            else
                w.putCode(codes[static_cast<size_t>(rng.range(0, static_cast<int64_t>(codes.size()) - 1))].bits);
        }
        // Measured before the padding: decoding stops at the end of the payload, but the walk for
        // the last code may read whole levels beyond it.
        const uint64_t payload = w.bitCount();
        w.pad(0, 2);
        std::string bits;
        for (uint32_t x : w.words()) bits += codeString(x, 32);
        GuardedStream s(w.words());
        uint32_t* p = s.at(0);
        int32_t bit = startBit;
        size_t pos = static_cast<size_t>(31 - startBit);
        while (pos < 31 - static_cast<size_t>(startBit) + payload) {
            const auto [entry, walked] = modelWalk(model, bits, pos);
            // Reliable only because randomPrefixCode never hands out a value or a run-level pair
            // with these upper bits.
            const bool empty = (entry >> 8) == 0xF0F1u;
            int32_t value = -1;
            uint8_t run = 0;
            int16_t level = 0;
            const StatusCode st = runLevel ? qeviDecodeHuffmanPair_1u16s(&p, &bit, table.p, &run, &level)
                                           : qeviDecodeHuffmanOne_1u32s(&p, &bit, &value, table.p);
            if (empty) {
                ASSERT_EQ(st, QEV_ERR_VLC);
                if (!runLevel) {
                    EXPECT_EQ(value, 61681);
                    // The value decoder keeps all walked bits consumed here. The low byte of the
                    // empty entry is 1 but is not given back.
                    pos += walked;
                } else {
                    pos += 1;  // unchanged cursor: step over one bit by hand
                    bit -= 1;
                    if (bit < 0) bit = 31, ++p;
                }
            } else {
                ASSERT_EQ(st, QEV_OK);
                // The low byte is the number of bits read beyond the code. A one-bit code in a
                // level of width 2 has walked 2 and gives back 1.
                pos += walked - (entry & 0xFFu);
                if (runLevel) {
                    EXPECT_EQ(run, static_cast<uint8_t>(entry >> 8));
                    EXPECT_EQ(level, static_cast<int16_t>(entry >> 16));
                } else {
                    // The cast to signed comes before the shift so that the sign of the 24-bit
                    // value is carried down.
                    EXPECT_EQ(value, static_cast<int32_t>(entry) >> 8);
                }
            }
            ASSERT_EQ(p, s.at(pos / 32));
            ASSERT_EQ(bit, 31 - static_cast<int>(pos % 32));
        }
    }
}

// Fixed-length 4-bit codes in one level of width 4: eight codes fill the only
// word, and the last read ends at bit 0 with the next page unreadable.
TEST(VlcDecode, LastCodeEndsAtTheStreamEnd) {
    // The sixteen codes fill each entry of the table, so no pattern is invalid. Values run from
    // -20 for nibble 0 to 25 for nibble 15, and the pairs are run i with level -i, so a mixed-up
    // entry shows at once.
    std::vector<RandomCode> codes;
    for (int i = 0; i < 16; ++i) codes.push_back({codeString(static_cast<uint32_t>(i), 4), i * 3 - 20, i, -i});
    for (bool runLevel : {false, true}) {
        const auto spec = specFor(codes, {4}, runLevel);
        Table<uint32_t> t;
        ASSERT_EQ(runLevel ? qeviHuffmanRunLevelTableInitAlloc_32s(spec.data(), &t.p)
                           : qeviHuffmanTableInitAlloc_32s(spec.data(), &t.p),
                  QEV_OK);
        GuardedStream s(std::vector<uint32_t>{0x0123ABCFu});
        uint32_t* p = s.at(0);
        int32_t bit = 31;
        for (int i = 0; i < 8; ++i) {
            // The nibbles come out from the top of the word: 0, 1, 2, 3, 10, 11, 12, 15.
            const int nibble = static_cast<int>((0x0123ABCFu >> (28 - 4 * i)) & 15);
            int32_t v = 0;
            uint8_t run = 0;
            int16_t level = 0;
            if (runLevel) {
                ASSERT_EQ(qeviDecodeHuffmanPair_1u16s(&p, &bit, t.p, &run, &level), QEV_OK);
                EXPECT_EQ(run, nibble);
                EXPECT_EQ(level, -nibble);
            } else {
                ASSERT_EQ(qeviDecodeHuffmanOne_1u32s(&p, &bit, &v, t.p), QEV_OK);
                EXPECT_EQ(v, nibble * 3 - 20);
            }
        }
        // After 32 bits the cursor stands at the first bit of a word that does not exist. Loading
        // that word ahead of need would fault on the guard page.
        EXPECT_EQ(p, s.at(1));
        EXPECT_EQ(bit, 31);
    }
}

}  // namespace
