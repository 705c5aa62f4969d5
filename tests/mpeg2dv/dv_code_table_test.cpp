// The DV AC code: the code list against the data file next to this test, the
// file's own checks (lengths, the prefixes the two-level lookup relies on,
// completeness, prefix freedom, the anchors), every entry of the decoders'
// lookup against a plain search of the file's codes, and the two scans.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mpeg2dv/dv_code_list.h"
#include "mpeg2dv/dv_tables.h"

namespace {

struct Row {
    int run, amplitude;
    std::string code;
};

std::vector<Row> readDataFile() {
    const std::filesystem::path path = std::filesystem::path(__FILE__).parent_path() / "data" / "dv-ac-codes.tsv";
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<Row> rows;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (header) {  // the column names
            header = false;
            continue;
        }
        std::stringstream ss(line);
        Row r;
        ss >> r.run >> r.amplitude >> r.code;
        rows.push_back(r);
    }
    return rows;
}

std::string bitsOf(uint32_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) s.push_back(((v >> i) & 1u) != 0 ? '1' : '0');
    return s;
}
std::string bitsOf(const qev::CodeWord& w) { return bitsOf(w.code, w.length); }

// A complete code as a bit string with what it decodes to.
struct FullCode {
    std::string bits;
    int advance;
    int value;
};

// Every code of the stream from the data file and the codes without a sign
// bit; the escape stands as its 7-bit prefix (advance 0).
std::vector<FullCode> allCodes(const std::vector<Row>& rows) {
    std::vector<FullCode> codes;
    for (const Row& r : rows) {
        codes.push_back({r.code + "0", r.run + 1, 64 * r.amplitude});
        codes.push_back({r.code + "1", r.run + 1, -64 * r.amplitude});
    }
    codes.push_back({"0110", 64, 0});
    codes.push_back({"11111001110", 1, 0});
    codes.push_back({"11111001111", 2, 0});
    for (int n = 0; n < 4; ++n) codes.push_back({"1111101011" + bitsOf(static_cast<uint32_t>(n), 2), 3 + n, 0});
    for (int n = 0; n < 64; ++n) codes.push_back({"1111110" + bitsOf(static_cast<uint32_t>(n), 6), n + 1, 0});
    codes.push_back({"1111111", 0, 0});
    return codes;
}

TEST(DvCodeTable, TheCodeListIsTheDataFile) {
    const std::vector<Row> rows = readDataFile();
    ASSERT_EQ(rows.size(), std::size(qev::kDvAcCodes));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].run, qev::kDvAcCodes[i].run) << i;
        EXPECT_EQ(rows[i].amplitude, qev::kDvAcCodes[i].amplitude) << i;
        EXPECT_EQ(rows[i].code, bitsOf(qev::kDvAcCodes[i].word)) << i;
    }
    EXPECT_EQ(bitsOf(qev::kDvEndOfBlock.word), "0110");
    EXPECT_EQ(bitsOf(qev::kDvZeroRunPrefix), "1111110");
    EXPECT_EQ(bitsOf(qev::kDvEscapePrefix), "1111111");
}

TEST(DvCodeTable, TheDataFileFitsTheTwoLevelLookup) {
    const std::vector<Row> rows = readDataFile();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        ASSERT_GE(r.code.size(), 2u);
        ASSERT_LE(r.code.size(), 12u);
        ASSERT_EQ(r.code.find_first_not_of("01"), std::string::npos);
        // With the sign: up to 9 bits never begin 1111; longer ones begin 1111, never 1111111.
        if (r.code.size() + 1 <= 9) EXPECT_NE(r.code.substr(0, 4), "1111");
        else {
            EXPECT_EQ(r.code.substr(0, 4), "1111");
            EXPECT_NE(r.code.substr(0, 7), "1111111");
        }
    }
    // The anchors.
    auto codeOf = [&rows](int run, int amplitude) {
        for (const Row& r : rows)
            if (r.run == run && r.amplitude == amplitude) return r.code;
        return std::string();
    };
    EXPECT_EQ(codeOf(0, 1), "00");
    EXPECT_EQ(codeOf(0, 2), "010");
    EXPECT_EQ(codeOf(1, 1), "0111");
    EXPECT_EQ(codeOf(1, 17), "111110111111");
}

TEST(DvCodeTable, TheCodeIsCompleteAndPrefixFree) {
    const std::vector<FullCode> codes = allCodes(readDataFile());
    uint64_t kraft = 0;  // in units of 2^-16
    for (const FullCode& c : codes) kraft += uint64_t{1} << (16 - c.bits.size());
    EXPECT_EQ(kraft, uint64_t{1} << 16);
    for (size_t i = 0; i < codes.size(); ++i)
        for (size_t j = 0; j < codes.size(); ++j)
            if (i != j) ASSERT_NE(codes[j].bits.rfind(codes[i].bits, 0), 0u) << codes[i].bits << " begins " << codes[j].bits;
}

// The one code that begins the bit string s, or null.
const FullCode* codeBeginning(const std::vector<FullCode>& codes, const std::string& s) {
    const FullCode* found = nullptr;
    for (const FullCode& c : codes)
        if (s.rfind(c.bits, 0) == 0) {
            EXPECT_EQ(found, nullptr) << s;
            found = &c;
        }
    return found;
}

TEST(DvCodeTable, LookupEntriesMatchAPlainSearchOfTheCodes) {
    const std::vector<FullCode> codes = allCodes(readDataFile());
    const qev::DvAcCodeTable& t = qev::kDvAcCodeTable;
    for (uint32_t i = 0; i < 1024; ++i) {
        SCOPED_TRACE(i);
        const qev::DvAcCodeEntry& e = t.entry[i];
        std::string bits;
        if (i < 480) bits = bitsOf(i, 9);
        else if (i >= 512 && i < 960) bits = bitsOf((7u << 10) | i, 13);
        else {
            EXPECT_EQ(e.length, 0);
            continue;
        }
        const FullCode* c = codeBeginning(codes, bits);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->advance, 0) << "an escape index holds an entry";
        EXPECT_EQ(e.length, c->bits.size());
        EXPECT_EQ(e.advance, c->advance);
        EXPECT_EQ(e.value, c->value);
    }
    // Indices 480-507 select the second level, 508-511 the escape.
    for (uint32_t i = 480; i < 512; ++i) {
        const std::string bits = bitsOf(i, 9);
        EXPECT_EQ(bits.substr(0, 4), "1111");
        EXPECT_EQ(bits.substr(0, 7) == "1111111", i >= 508);
    }
}

TEST(DvCodeTable, Scans) {
    for (int p = 0; p < 64; ++p) EXPECT_EQ(qev::DvScanTable[p], qev::ZigzagScan8x8[p]);
    const uint8_t scan248[64] = {0,  32, 1,  33, 8,  40, 2,  34, 9,  41, 16, 48, 24, 56, 17, 49, 10, 42, 3,  35, 4,  36,
                                 11, 43, 18, 50, 25, 57, 26, 58, 19, 51, 12, 44, 5,  37, 6,  38, 13, 45, 20, 52, 27, 59,
                                 28, 60, 21, 53, 14, 46, 7,  39, 15, 47, 22, 54, 29, 61, 30, 62, 23, 55, 31, 63};
    for (int p = 0; p < 64; ++p) EXPECT_EQ(qev::DvScanTable[64 + p], scan248[p]) << p;
}

}  // namespace
