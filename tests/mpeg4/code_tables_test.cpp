// The MPEG-4 coefficient code lists against the standard's tables (the data
// file next to this test), and every generated lookup and encode table against
// a plain search of those lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mpeg4/code_lists.h"
#include "mpeg4/coeff_tables.h"
#include "mpeg4/coeffs_decode.h"
#include "tcoef_data_file.h"

namespace {

using qev::CodeWord;

// Writes the low n bits with the highest first and keeps leading zeros, so 5 in 4 bits is "0101".
// The zeros matter because codes such as "011" and "11" have the same value and differ only in
// length.
std::string bitsOfValue(uint32_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) s.push_back(((v >> i) & 1u) != 0 ? '1' : '0');
    return s;
}

std::string bitsOf(const CodeWord& w) { return bitsOfValue(w.code, w.length); }

// The inverse of bitsOfValue for up to 32 characters; beyond that the leading bits are shifted
// out.
uint32_t valueOfBits(const std::string& bits) {
    uint32_t v = 0;
    for (char ch : bits) v = (v << 1) | (ch == '1' ? 1u : 0u);
    return v;
}

using Row = mpeg4test::TcoefDataRow;

// The data file's rows by section.
std::map<std::string, std::vector<Row>> readDataFile() { return mpeg4test::readTcoefDataFile("mpeg4-tcoef-tables.tsv"); }

// N comes from the array itself, so a list that gains or loses an entry fails the row count. List
// and rows must be in the same order, and the section ends with one extra row for the escape.
// Numbers are compared as text because the data rows hold strings.
template <size_t N>
void expectTcoefListMatches(const qev::TcoefCodeEntry (&list)[N], const std::vector<Row>& rows) {
    // Has to stop here on a mismatch, since the loop and the escape check index rows up to N.
    ASSERT_EQ(rows.size(), N + 1);
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(std::to_string(list[i].last), rows[i].last);
        EXPECT_EQ(std::to_string(list[i].run), rows[i].run);
        EXPECT_EQ(std::to_string(list[i].level), rows[i].level);
        EXPECT_EQ(bitsOf(list[i].word), rows[i].code);
    }
    EXPECT_EQ(rows[N].last, "escape");
    EXPECT_EQ(rows[N].code, bitsOf(qev::kTcoefEscape));
}

TEST(Mpeg4CodeLists, MatchTheDataFile) {
    const auto sections = readDataFile();
    // Checked first because at() throws on a missing section, which would hide the cause.
    ASSERT_TRUE(sections.count("mpeg4_intra_tcoef") && sections.count("inter_tcoef"));
    expectTcoefListMatches(qev::kMpeg4IntraTcoefCodes, sections.at("mpeg4_intra_tcoef"));
    expectTcoefListMatches(qev::kInterTcoefCodes, sections.at("inter_tcoef"));

    // The reversible columns, joined by code.
    for (const bool inter : {false, true}) {
        // One reversible entry carries an intra and an inter meaning for the same code word, while
        // the data file has a section for each. The code string is therefore the key that joins
        // them, and row order does not matter.
        const auto& rows = sections.at(inter ? "rvlc_inter_tcoef" : "rvlc_intra_tcoef");
        ASSERT_EQ(rows.size(), 170u);
        EXPECT_EQ(rows.back().last, "escape");
        EXPECT_EQ(rows.back().code, "0000");
        std::map<std::string, std::string> meaning;
        for (size_t i = 0; i + 1 < rows.size(); ++i)
            meaning[rows[i].code] = rows[i].last + "/" + rows[i].run + "/" + rows[i].level;
        // 169 keys from 169 rows show that no code appears twice in the section; a duplicate would
        // have overwritten the earlier meaning.
        ASSERT_EQ(meaning.size(), 169u);
        for (const auto& e : qev::kRvlcTcoefCodes) {
            const qev::RunLevel v = inter ? e.inter : e.intra;
            const std::string code = bitsOf(e.word);
            ASSERT_TRUE(meaning.count(code)) << code;
            EXPECT_EQ(meaning.at(code), std::to_string(v.last) + "/" + std::to_string(v.run) + "/" +
                                            std::to_string(v.level))
                << code;
            // Removing the matched row makes a second entry with the same code fail the lookup,
            // and an empty map at the end shows that every row was used.
            meaning.erase(code);
        }
        EXPECT_TRUE(meaning.empty());
    }
}

// Checks the two code lists against literal strings, then the table indexed by size against the
// lists. The size field has to equal the position, since both are addressed by size.
TEST(Mpeg4CodeLists, DcSizeCodes) {
    const char* luma[13] = {"011",       "11",         "10",          "010",          "001",
                            "0001",      "00001",      "000001",      "0000001",      "00000001",
                            "000000001", "0000000001", "00000000001"};
    const char* chroma[13] = {"11",         "10",          "01",          "001",         "0001",
                              "00001",      "000001",      "0000001",     "00000001",    "000000001",
                              "0000000001", "00000000001", "000000000001"};
    for (int s = 0; s < 13; ++s) {
        EXPECT_EQ(qev::kDcSizeLumaCodes[s].size, s);
        EXPECT_EQ(bitsOf(qev::kDcSizeLumaCodes[s].word), luma[s]);
        EXPECT_EQ(qev::kDcSizeChromaCodes[s].size, s);
        EXPECT_EQ(bitsOf(qev::kDcSizeChromaCodes[s].word), chroma[s]);
        EXPECT_EQ(qev::kMpeg4DcSizeCodes.luma[s].code, qev::kDcSizeLumaCodes[s].word.code);
        EXPECT_EQ(qev::kMpeg4DcSizeCodes.luma[s].length, qev::kDcSizeLumaCodes[s].word.length);
        EXPECT_EQ(qev::kMpeg4DcSizeCodes.chroma[s].code, qev::kDcSizeChromaCodes[s].word.code);
        EXPECT_EQ(qev::kMpeg4DcSizeCodes.chroma[s].length, qev::kDcSizeChromaCodes[s].word.length);
    }
    // The indexed table has 16 places but only sizes 0 to 12 have codes; length 0 marks the rest
    // as having none.
    for (int s = 13; s < 16; ++s) {
        EXPECT_EQ(qev::kMpeg4DcSizeCodes.luma[s].length, 0u);
        EXPECT_EQ(qev::kMpeg4DcSizeCodes.chroma[s].length, 0u);
    }
}

// Equal strings count as prefixes of each other, and isSuffix treats them alike, so a search
// within one set must skip the string itself.
bool isPrefix(const std::string& a, const std::string& b) { return a.size() <= b.size() && b.compare(0, a.size(), a) == 0; }
bool isSuffix(const std::string& a, const std::string& b) {
    return a.size() <= b.size() && b.compare(b.size() - a.size(), a.size(), a) == 0;
}

// The escape joins the list's codes because a decoder meets it in the same place, so it must not
// collide with any of them. The result has n + 1 strings.
std::vector<std::string> tcoefStrings(const qev::TcoefCodeEntry* list, size_t n) {
    std::vector<std::string> s;
    for (size_t i = 0; i < n; ++i) s.push_back(bitsOf(list[i].word));
    s.push_back(bitsOf(qev::kTcoefEscape));
    return s;
}

// The escape is left out here; the shape test checks these codes against its 0000 separately.
std::vector<std::string> rvlcStrings() {
    std::vector<std::string> s;
    for (const auto& e : qev::kRvlcTcoefCodes) s.push_back(bitsOf(e.word));
    return s;
}

TEST(Mpeg4CodeLists, PrefixFreeAndReversibleShape) {
    const std::vector<std::vector<std::string>> sets = {
        tcoefStrings(qev::kMpeg4IntraTcoefCodes, 102), tcoefStrings(qev::kInterTcoefCodes, 102), rvlcStrings()};
    for (size_t k = 0; k < sets.size(); ++k)
        for (size_t i = 0; i < sets[k].size(); ++i)
            for (size_t j = 0; j < sets[k].size(); ++j) {
                if (i == j) continue;
                EXPECT_FALSE(isPrefix(sets[k][i], sets[k][j])) << sets[k][i] << " " << sets[k][j];
                // Only the reversible set is also read from its end, where a code that is the tail
                // of another would be ambiguous.
                if (k == 2) EXPECT_FALSE(isSuffix(sets[k][i], sets[k][j])) << sets[k][i] << " " << sets[k][j];
            }
    // Reversible codes: the per-length counts, and none begins or ends with
    // 0000 (the escape's head and tail).
    std::map<size_t, int> perLength;
    for (const std::string& s : sets[2]) {
        ++perLength[s.size()];
        EXPECT_FALSE(isPrefix("0000", s)) << s;
        EXPECT_FALSE(isSuffix("0000", s)) << s;
    }
    // The counts add up to 169, the size of the reversible list, and 15 bits is the longest code,
    // which is why the lookups below work on 15-bit windows.
    const std::map<size_t, int> expected = {{3, 2},   {4, 3},   {5, 6},   {6, 8},   {7, 10},  {8, 12}, {9, 14},
                                            {10, 16}, {11, 18}, {12, 20}, {13, 22}, {14, 24}, {15, 14}};
    EXPECT_EQ(perLength, expected);
}

// ---------------------------------------------------------------- TCOEF lookup

TEST(Mpeg4TcoefTables, EveryWindowMatchesAPrefixSearch) {
    // The index folds 12-bit windows into 328 entries. The end points fit three bands: 8 to 127 in
    // steps of 1 (120 entries), 128 to 511 in steps of 4 (96 entries) and 512 to 4095 in steps of
    // 32 (112 entries). Windows that share an entry must decode alike, and the loop over all
    // windows below verifies this.
    EXPECT_EQ(qev::ownTcoefIndex(8), 0u);
    EXPECT_EQ(qev::ownTcoefIndex(127), 119u);
    EXPECT_EQ(qev::ownTcoefIndex(128), 120u);
    EXPECT_EQ(qev::ownTcoefIndex(511), 215u);
    EXPECT_EQ(qev::ownTcoefIndex(512), 216u);
    EXPECT_EQ(qev::ownTcoefIndex(4095), 327u);
    for (const bool intra : {false, true}) {
        SCOPED_TRACE(intra ? "intra" : "inter");
        const qev::TcoefCodeEntry* list = intra ? qev::kMpeg4IntraTcoefCodes : qev::kInterTcoefCodes;
        const qev::Mpeg4TcoefDecodeTable& table = intra ? qev::kMpeg4IntraTcoefDecode : qev::kMpeg4InterTcoefDecode;
        for (uint32_t v = 0; v < 4096; ++v) {
            const std::string window = bitsOfValue(v, 12);
            int found = -1;
            // The search keeps the last hit, but the codes are prefix-free, so there is at most
            // one.
            for (int i = 0; i < 102; ++i)
                if (isPrefix(bitsOf(list[i].word), window)) found = i;
            const bool escape = isPrefix(bitsOf(qev::kTcoefEscape), window);
            // These windows begin with nine zeros, which no code does. They have no place in the
            // table, so the index function must not be called for them.
            if (v < 8) {
                EXPECT_TRUE(found < 0 && !escape) << v;
                continue;
            }
            const qev::TcoefDecodeEntry e = table.entry[qev::ownTcoefIndex(v)];
            // An escape is recognised by its level value; last and run carry no meaning there and
            // are not compared.
            if (escape) {
                EXPECT_EQ(e.level, qev::kTcoefEscapeLevel) << v;
                EXPECT_EQ(e.length, 7) << v;
                continue;
            }
            // Every window from 8 up that is not an escape must begin with a code, so the table
            // has no gaps. The assertion also protects the indexing of list by found.
            ASSERT_GE(found, 0) << v;
            EXPECT_EQ(e.last, list[found].last) << v;
            EXPECT_EQ(e.run, list[found].run) << v;
            EXPECT_EQ(e.level, list[found].level) << v;
            // The length is that of the code word alone; the sign bit that follows is not
            // included.
            EXPECT_EQ(e.length, list[found].word.length) << v;
        }
    }
}


// The LMAX and RMAX rows of the standard, and what the lists give.
TEST(Mpeg4TcoefTables, LmaxAndRmax) {
    // Holds the largest level for each run, starting at run 0. Runs past the end of the vector
    // have no code, and the tables must give 0 for them.
    struct LmaxRow {
        bool intra;
        int last;
        std::vector<int> lmax;  // by run
    };
    // Fills with 1 up to and including run upTo, so ones({3, 2}, 40) has 41 values for runs 0 to
    // 40.
    auto ones = [](std::vector<int> head, int upTo) {
        while (static_cast<int>(head.size()) <= upTo) head.push_back(1);
        return head;
    };
    const LmaxRow lmaxRows[] = {
        {true, 0, {27, 10, 5, 4, 3, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1}},
        {true, 1, ones({8, 3, 2, 2, 2, 2, 2}, 20)},
        {false, 0, ones({12, 6, 4, 3, 3, 3, 3, 2, 2, 2, 2}, 26)},
        {false, 1, ones({3, 2}, 40)},
    };
    for (const LmaxRow& row : lmaxRows) {
        const qev::Mpeg4LmaxTable& t = row.intra ? qev::kMpeg4IntraLmax : qev::kMpeg4InterLmax;
        const qev::Mpeg4TcoefEncodeTable& enc = row.intra ? qev::kMpeg4IntraTcoefEncode : qev::kMpeg4InterTcoefEncode;
        // The vector starts at run 0, so its size less one is the longest run with a code: 15
        // values give 14 for intra with last 0.
        EXPECT_EQ(enc.maxRun[row.last], row.lmax.size() - 1);
        for (int run = 0; run < 64; ++run) {
            const int expected = run < static_cast<int>(row.lmax.size()) ? row.lmax[static_cast<size_t>(run)] : 0;
            EXPECT_EQ(t.lmax[row.last][run], expected) << row.intra << " " << row.last << " " << run;
            // The encode table keeps its own copy of the limit beside each run's offset, and the
            // two must agree.
            EXPECT_EQ(enc.run[row.last][run].lmax, expected) << row.intra << " " << row.last << " " << run;
        }
    }
    struct RmaxRow {
        bool intra;
        int last;
        std::vector<int> rmax;  // by level from 1
    };
    // Here upTo is the number of values, not the last index, because the vector starts at level 1.
    // The zeros it adds are real limits: such a level has a code for run 0 only.
    auto zeros = [](std::vector<int> head, int upTo) {
        while (static_cast<int>(head.size()) < upTo) head.push_back(0);
        return head;
    };
    const RmaxRow rmaxRows[] = {
        {true, 0, zeros({14, 9, 7, 3, 2, 1, 1, 1, 1, 1}, 27)},
        {true, 1, zeros({20, 6, 1}, 8)},
        {false, 0, zeros({26, 10, 6, 2, 1, 1}, 12)},
        {false, 1, {40, 1, 0}},
    };
    for (const RmaxRow& row : rmaxRows) {
        const qev::Mpeg4RmaxTable& t = row.intra ? qev::kMpeg4IntraRmax : qev::kMpeg4InterRmax;
        EXPECT_EQ(t.rmaxPlusOne[row.last][0], 0);
        for (int level = 1; level < 32; ++level) {
            // The table stores the limit plus one so that 0 can mean no code at all. For intra
            // with last 0, level 1 gives 14 + 1 = 15, level 27 gives 0 + 1 = 1 and level 28 gives
            // 0.
            const int expected = level <= static_cast<int>(row.rmax.size()) ? row.rmax[static_cast<size_t>(level - 1)] + 1 : 0;
            EXPECT_EQ(t.rmaxPlusOne[row.last][level], expected) << row.intra << " " << row.last << " " << level;
        }
    }
}

TEST(Mpeg4TcoefTables, TellingRows) {
    struct Telling {
        const char* window;  // 12 bits
        bool intra;
        int last, run, level, length;
    };
    // Literal results that do not depend on the code lists. The window starting 110 tells the
    // tables apart: level 2 at run 0 for intra, level 1 at run 1 for inter. The last two rows are
    // the 7-bit escape 0000011, shown by level 255.
    const Telling rows[] = {
        {"100000000000", false, 0, 0, 1, 2},   {"100000000000", true, 0, 0, 1, 2},
        {"110000000000", true, 0, 0, 2, 3},    {"110000000000", false, 0, 1, 1, 3},
        {"011100000000", false, 1, 0, 1, 4},   {"011100000000", true, 1, 0, 1, 4},
        {"000001100000", false, 0, 0, 255, 7}, {"000001100000", true, 0, 0, 255, 7},
    };
    for (const Telling& r : rows) {
        const uint32_t v = valueOfBits(r.window);
        const qev::TcoefDecodeEntry e =
            (r.intra ? qev::kMpeg4IntraTcoefDecode : qev::kMpeg4InterTcoefDecode).entry[qev::ownTcoefIndex(v)];
        EXPECT_EQ(e.last, r.last) << r.window;
        EXPECT_EQ(e.run, r.run) << r.window;
        EXPECT_EQ(e.level, r.level) << r.window;
        EXPECT_EQ(e.length, r.length) << r.window;
    }
}

// Levels of one (last, run) pair lie side by side from the pair's offset, with level 1 first. An
// entry is the list code shifted left by one, leaving the lowest bit free for the sign, and its
// length counts that bit: "10" is stored as 4 with length 3.
TEST(Mpeg4TcoefTables, EncodeEntriesAreTheListCodes) {
    for (const bool intra : {false, true}) {
        const qev::TcoefCodeEntry* list = intra ? qev::kMpeg4IntraTcoefCodes : qev::kInterTcoefCodes;
        const qev::Mpeg4TcoefEncodeTable& t = intra ? qev::kMpeg4IntraTcoefEncode : qev::kMpeg4InterTcoefEncode;
        for (int i = 0; i < 102; ++i) {
            const qev::TcoefRunCodes rc = t.run[list[i].last][list[i].run];
            // Must hold before the entry is read, since a level above lmax would land in another
            // pair's codes.
            ASSERT_LE(list[i].level, rc.lmax);
            const qev::EncodeCode e = t.entry[rc.offset + list[i].level - 1];
            EXPECT_EQ(e.code, list[i].word.code << 1) << i;
            EXPECT_EQ(e.length, list[i].word.length + 1) << i;
        }
    }
}

// ---------------------------------------------------------------- reversible lookups

// Entry number of the code that begins (forwards) or ends (backwards) the
// 15-bit string, -1 if none; the escape head or tail 0000 gives -2.
int searchRvlc(const std::string& bits, bool backward) {
    // No code begins or ends with 0000, so this test cannot hide one.
    if (backward ? isSuffix("0000", bits) : isPrefix("0000", bits)) return -2;
    for (int e = 0; e < 169; ++e) {
        const std::string code = bitsOf(qev::kRvlcTcoefCodes[e].word);
        if (backward ? isSuffix(code, bits) : isPrefix(code, bits)) return e;
    }
    return -1;
}

// The kernels' lookup of a 15-bit string: entry number, -1 no code, -2 escape.
int lookupRvlc(uint32_t v15, bool backward, int& length) {
    // The first lookup takes the 8 bits nearest the reading end and the second the other 7.
    // Forwards the head is the top 8 bits; backwards it is the low 8 and the rest lies above it.
    const uint32_t head = backward ? v15 & 0xFFu : v15 >> 7;
    const uint32_t rest = backward ? v15 >> 8 : v15 & 127u;
    // Returns before the index is consulted. On this and the no-code return, length keeps the
    // caller's value.
    if (backward ? (head & 15u) == 0 : head < qev::kRvlcForwardEscapeBelow) return -2;
    uint32_t entry, used;
    if (!qev::ownRvlcEntry(backward ? qev::kRvlcBackwardIndex : qev::kRvlcForwardIndex, head, rest, entry, used))
        return -1;
    // The value entry holds only the part of the length that used does not cover, so a 15-bit code
    // adds up as 8 + 7. The inter table serves both kinds because its lengths equal the intra
    // ones.
    length = static_cast<int>(used + qev::kMpeg4InterRvlcDecode.entry[entry].length);
    return static_cast<int>(entry);
}

// Goes through all 32768 windows in both directions. As no code is longer than 15 bits, each
// window settles its result completely, including the cases with no code.
TEST(Mpeg4RvlcTables, EveryWindowMatchesAPrefixOrSuffixSearch) {
    for (const bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "backward" : "forward");
        for (uint32_t v = 0; v < (1u << 15); ++v) {
            const int expected = searchRvlc(bitsOfValue(v, 15), backward);
            int length = -1;
            const int got = lookupRvlc(v, backward, length);
            ASSERT_EQ(got, expected) << bitsOfValue(v, 15);
            if (got >= 0) EXPECT_EQ(length, qev::kRvlcTcoefCodes[got].word.length) << bitsOfValue(v, 15);
        }
    }
}

TEST(Mpeg4RvlcTables, ValueColumnsAndTellingRows) {
    for (int e = 0; e < 169; ++e) {
        const auto& c = qev::kRvlcTcoefCodes[e];
        // Codes longer than 8 bits store only what remains after the first 8, so 11 bits are
        // stored as 3; shorter codes store their full length.
        const int length = c.word.length > 8 ? c.word.length - 8 : c.word.length;
        for (const bool inter : {false, true}) {
            const qev::RunLevel v = inter ? c.inter : c.intra;
            const qev::RvlcValueEntry x = (inter ? qev::kMpeg4InterRvlcDecode : qev::kMpeg4IntraRvlcDecode).entry[e];
            EXPECT_EQ(x.last, v.last);
            EXPECT_EQ(x.run, v.run);
            EXPECT_EQ(x.level, v.level);
            EXPECT_EQ(x.length, length);
            // The encode entry of the same meaning is this code.
            const qev::Mpeg4RvlcEncodeTable& t = inter ? qev::kMpeg4InterRvlcEncode : qev::kMpeg4IntraRvlcEncode;
            // Goes back from meaning to code, so the encode and decode tables are shown to be
            // inverses for all 169 entries in both columns.
            const qev::TcoefRunCodes rc = t.run[v.last][v.run];
            ASSERT_LE(v.level, rc.lmax);
            EXPECT_EQ(t.entry[rc.offset + v.level - 1].code, c.word.code << 1);
            EXPECT_EQ(t.entry[rc.offset + v.level - 1].length, c.word.length + 1u);
        }
    }
    EXPECT_EQ(qev::kMpeg4IntraRvlcEncode.maxRun[0], 19);
    EXPECT_EQ(qev::kMpeg4IntraRvlcEncode.maxRun[1], 44);
    EXPECT_EQ(qev::kMpeg4InterRvlcEncode.maxRun[0], 38);
    EXPECT_EQ(qev::kMpeg4InterRvlcEncode.maxRun[1], 44);

    struct Telling {
        const char* code;
        qev::RunLevel intra, inter;
    };
    // Each row gives one code with its two meanings: 0001 is run 1, level 1 for intra but run 0,
    // level 2 for inter.
    const Telling rows[] = {
        {"110", {0, 0, 1}, {0, 0, 1}},   {"111", {0, 0, 2}, {0, 1, 1}},   {"0001", {0, 1, 1}, {0, 0, 2}},
        {"1010", {0, 0, 3}, {0, 2, 1}},  {"1011", {1, 0, 1}, {1, 0, 1}},  {"00100", {0, 2, 1}, {0, 0, 3}},
        {"00101", {0, 3, 1}, {0, 3, 1}}, {"01000", {0, 1, 2}, {0, 4, 1}}, {"01001", {0, 0, 4}, {0, 5, 1}},
        {"10010", {1, 1, 1}, {1, 1, 1}}, {"10011", {1, 2, 1}, {1, 2, 1}}, {"011111101111101", {1, 44, 1}, {1, 44, 1}},
    };
    for (const Telling& r : rows) {
        // The lookup needs 15 bits, so the code is filled up with ones: 110 becomes
        // 110111111111111. The codes are prefix-free, so the filling cannot change which one is
        // found.
        const std::string padded = std::string(r.code) + std::string(15 - std::string(r.code).size(), '1');
        int length = -1;
        const int e = lookupRvlc(valueOfBits(padded), false, length);
        ASSERT_GE(e, 0) << r.code;
        // Confirms that the entry is the code of this row and not a shorter or longer one that the
        // padded string also happens to reach.
        EXPECT_EQ(bitsOf(qev::kRvlcTcoefCodes[e].word), r.code);
        for (const bool inter : {false, true}) {
            const qev::RvlcValueEntry x = (inter ? qev::kMpeg4InterRvlcDecode : qev::kMpeg4IntraRvlcDecode).entry[e];
            const qev::RunLevel v = inter ? r.inter : r.intra;
            EXPECT_EQ(x.last, v.last) << r.code;
            EXPECT_EQ(x.run, v.run) << r.code;
            EXPECT_EQ(x.level, v.level) << r.code;
        }
    }
}

}  // namespace
