// The H.263 TCOEF code lists against the standard's tables (the data file next
// to this test), the generated decode table sets window by window against a
// prefix search of the data file, the encode descriptors against their
// figures, and the reciprocal table against its formulas.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mpeg4/code_lists.h"
#include "mpeg4/h263_tables.h"
#include "mpeg4/quant_tables.h"
#include "tcoef_data_file.h"

namespace {

// One code of the data file. `code` is the codeword as text, '0' and '1' with the leading bit
// first and no sign bit, so a test that compares it with a table counting the sign adds one to its
// length or appends a "0".
struct Row {
    uint32_t last, run, level;
    std::string code;
};

// `rows` keeps the order of the data file, which matters because the code lists are compared with
// it index by index.
struct Table {
    std::vector<Row> rows;  // the codes, escape left out
    std::string escape;
};

// Writes the low `n` bits of `v`, highest first, keeping leading zeros: bitsOf(3, 7) gives
// "0000011".
std::string bitsOf(uint32_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) s.push_back(((v >> i) & 1u) != 0 ? '1' : '0');
    return s;
}

std::map<std::string, Table> readDataFile() {
    std::map<std::string, Table> tables;
    for (const auto& [section, rows] : mpeg4test::readTcoefDataFile("h263-tcoef-tables.tsv"))
        for (const mpeg4test::TcoefDataRow& r : rows) {
            // The escape row has a word instead of a number in its LAST column, so it must be
            // split off before std::stoul, which throws on text that isn't a number.
            if (r.last == "escape")
                tables[section].escape = r.code;
            else
                tables[section].rows.push_back({static_cast<uint32_t>(std::stoul(r.last)),
                                                static_cast<uint32_t>(std::stoul(r.run)),
                                                static_cast<uint32_t>(std::stoul(r.level)), r.code});
        }
    return tables;
}

// The file is read on the first call and kept in a function-local static, so the references that
// the two accessors below hand out stay valid between tests. `at` throws when a section is absent.
const std::map<std::string, Table>& dataFile() {
    static const std::map<std::string, Table> t = readDataFile();
    return t;
}
const Table& ordinaryTable() { return dataFile().at("inter_tcoef"); }
const Table& advIntraTable() { return dataFile().at("h263_annex_i_intra_tcoef"); }

struct Kind {
    const char* name;
    const qev::TcoefCodeEntry* list;
    // A function instead of a reference: kKinds is set up before main, and this way the file isn't
    // read until a test calls data().
    const Table& (*data)();
    const qev::H263TcoefDecodeTableSet& decode;
    const qev::H263TcoefEncodeDescriptor& encode;
};

const Kind kKinds[2] = {
    {"ordinary", qev::kInterTcoefCodes, ordinaryTable, qev::H263TcoefDecodeTables, qev::H263TcoefEncodeTable},
    {"advanced intra", qev::kH263AdvIntraTcoefCodes, advIntraTable, qev::H263AdvIntraTcoefDecodeTables,
     qev::H263AdvIntraTcoefEncodeTable},
};

TEST(H263CodeLists, MatchTheDataFile) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const Table& t = k.data();
        // Fatal on a mismatch, because the loop below indexes `rows` up to 101.
        ASSERT_EQ(t.rows.size(), 102u);
        EXPECT_EQ(t.escape, "0000011");
        for (size_t i = 0; i < 102; ++i) {
            const qev::TcoefCodeEntry& e = k.list[i];
            EXPECT_EQ(e.last, t.rows[i].last) << i;
            EXPECT_EQ(e.run, t.rows[i].run) << i;
            EXPECT_EQ(e.level, t.rows[i].level) << i;
            EXPECT_EQ(bitsOf(e.word.code, e.word.length), t.rows[i].code) << i;
        }
    }
    // The same 102 codewords with other meanings.
    std::set<std::string> ordinary, advIntra;
    for (const Row& r : ordinaryTable().rows) ordinary.insert(r.code);
    for (const Row& r : advIntraTable().rows) advIntra.insert(r.code);
    // A repeated codeword would shrink the set, so 102 shows that the codes are distinct; the
    // equality then carries this over to the other table.
    EXPECT_EQ(ordinary.size(), 102u);
    EXPECT_EQ(ordinary, advIntra);
}

// Every 13-bit window: the row of the data file whose code (with its sign
// bit) begins the window must be the entry the range formula picks.
TEST(H263DecodeTables, EveryWindowAgainstAPrefixSearch) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const Table& t = k.data();
        for (uint32_t w = 0; w < 8192; ++w) {
            const std::string bits = bitsOf(w, 13);
            const Row* match = nullptr;
            // A second matching row sets the pointer back to null, so two codes that both begin
            // the window fail the ASSERT_NE below just as no match does.
            for (const Row& r : t.rows)
                if (bits.compare(0, r.code.size(), r.code) == 0) match = match == nullptr ? &r : nullptr;
            const bool escape = bits.compare(0, 7, t.escape) == 0;
            // Nine leading zeros begin neither a code nor the escape. Skipping them also keeps (w
            // >> 1) - 8 from wrapping below zero.
            if (w < 16) {
                EXPECT_TRUE(match == nullptr && !escape) << bits;
                continue;
            }
            // 192 to 255 are the windows whose top seven bits are 0000011, the escape; the table
            // entries for them are not looked at.
            if (w >= 192 && w < 256) {
                EXPECT_TRUE(escape && match == nullptr) << bits;
                continue;
            }
            ASSERT_NE(match, nullptr) << bits;
            // Fewer leading zeros need fewer bits for the lookup: the top 7 from 1024 up, the top
            // 10 from 256, the top 12 below that. The subtraction makes each range start at index
            // 0; window 300 gives 300 >> 3 = 37 and so entry 5 of range 1.
            const qev::H263TcoefDecodeEntry e = w >= 1024  ? k.decode.range[0][(w >> 6) - 16]
                                                : w >= 256 ? k.decode.range[1][(w >> 3) - 32]
                                                           : k.decode.range[2][(w >> 1) - 8];
            EXPECT_EQ(e.last, match->last) << bits;
            EXPECT_EQ(e.runPlusOne, match->run + 1) << bits;
            EXPECT_EQ(e.level, match->level) << bits;
            // The stored length includes the sign bit.
            EXPECT_EQ(e.length, match->code.size() + 1) << bits;
        }
    }
}

// An offset is the index of the first code of its RUN, and the step to the next offset is the
// largest LEVEL of that RUN: 0 then 12 means RUN 0 has levels 1 to 12.
TEST(H263EncodeTables, LevelOffsetsAndLargestRuns) {
    // LAST 0 of the ordinary table: 0, 12, 18, 22, 25, 28, 31, 34, 36, 38, 40,
    // 42, 43, then one more per RUN up to the closing 58; LAST 1: 58, 61, 63,
    // then one more per RUN up to 102.
    std::vector<uint32_t> ordinary0 = {0, 12, 18, 22, 25, 28, 31, 34, 36, 38, 40, 42, 43};
    while (ordinary0.back() < 58) ordinary0.push_back(ordinary0.back() + 1);
    std::vector<int32_t> ordinary1 = {58, 61, 63};
    while (ordinary1.back() < 102) ordinary1.push_back(ordinary1.back() + 1);
    const std::vector<uint32_t> adv0 = {0, 25, 32, 36, 40, 43, 46, 48, 50, 52, 54, 55, 56, 57, 58};
    std::vector<int32_t> adv1 = {58, 68, 72, 75, 78, 80, 82, 84, 86};
    while (adv1.back() < 102) adv1.push_back(adv1.back() + 1);

    struct Want {
        const qev::H263TcoefEncodeDescriptor& d;
        uint32_t maxRun0;
        int32_t maxRun1;
        const std::vector<uint32_t>& offsets0;
        const std::vector<int32_t>& offsets1;
    };
    const Want wants[2] = {{qev::H263TcoefEncodeTable, 26, 40, ordinary0, ordinary1},
                           {qev::H263AdvIntraTcoefEncodeTable, 13, 23, adv0, adv1}};
    for (const Want& w : wants) {
        EXPECT_EQ(w.d.maxRunLast0, w.maxRun0);
        EXPECT_EQ(w.d.maxRunLast1, w.maxRun1);
        // One offset for each RUN from 0 to the largest, plus the closing one: 26 + 2 = 28.
        ASSERT_EQ(w.offsets0.size(), w.maxRun0 + 2);
        ASSERT_EQ(w.offsets1.size(), static_cast<size_t>(w.maxRun1 + 2));
        for (size_t r = 0; r < w.offsets0.size(); ++r) EXPECT_EQ(w.d.levelOffsetsLast0[r], w.offsets0[r]) << r;
        for (size_t r = 0; r < w.offsets1.size(); ++r) EXPECT_EQ(w.d.levelOffsetsLast1[r], w.offsets1[r]) << r;
    }
}

// Each descriptor entry is the data file's code of its (LAST, RUN, LEVEL)
// with a 0 sign bit, found where the offsets say.
TEST(H263EncodeTables, CodesOfEveryMeaning) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        for (const Row& r : k.data().rows) {
            const uint32_t first = r.last == 0 ? k.encode.levelOffsetsLast0[r.run]
                                               : static_cast<uint32_t>(k.encode.levelOffsetsLast1[r.run]);
            // Levels start at 1, hence the - 1. Ordinary LAST 0, RUN 1, LEVEL 3 is 12 + 3 - 1 =
            // 14, whose code and length sit side by side at codes[28] and codes[29].
            const uint32_t i = first + r.level - 1;
            const uint32_t code = k.encode.codes[2 * i], length = k.encode.codes[2 * i + 1];
            EXPECT_EQ(bitsOf(code, static_cast<int>(length)), r.code + "0") << r.last << "/" << r.run << "/" << r.level;
        }
    }
}

TEST(HalfQpReciprocalTable, MatchesBothFormulas) {
    // QP 0 has no reciprocal, so its entry is checked apart from the loop, which would divide by
    // zero.
    EXPECT_EQ(qev::HalfQpReciprocalTable[0], 0u);
    for (uint32_t qp = 1; qp <= 31; ++qp) {
        // Both divisions truncate before the 1 is added: for QP 3, 65536 / 6 and 32768 / 3 both
        // give 10922, so the entry is 10923.
        EXPECT_EQ(qev::HalfQpReciprocalTable[qp], 65536u / (2 * qp) + 1) << qp;
        EXPECT_EQ(qev::HalfQpReciprocalTable[qp], 32768u / qp + 1) << qp;
    }
    EXPECT_EQ(qev::HalfQpReciprocalTable[1], 32769u);
    EXPECT_EQ(qev::HalfQpReciprocalTable[2], 16385u);
    EXPECT_EQ(qev::HalfQpReciprocalTable[3], 10923u);
    EXPECT_EQ(qev::HalfQpReciprocalTable[8], 4097u);
    EXPECT_EQ(qev::HalfQpReciprocalTable[31], 1058u);
}

}  // namespace
