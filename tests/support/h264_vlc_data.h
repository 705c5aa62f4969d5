// The CAVLC code tables of the H.264 standard (clause 9.2: Tables 9-5, 9-7,
// 9-8, 9-9 and 9-10), the source lists that turn them into decode tables, and
// a writer of whole CAVLC blocks from their syntax values. Plain C++ (no test
// framework), shared by the tests, the benchmarks and the fuzzing targets.
//
// Codes are written as in the standard: strings of '0' and '1', spaces ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qevvc.h"
#include "support/bit_writer.h"

namespace qevtest::h264 {

// A code and the value its decode-table leaf holds.
struct VlcCode {
    std::string bits;  // '0' and '1' only
    int32_t value;
};

inline std::string compactCode(std::string_view code) {
    std::string s;
    for (char ch : code)
        if (ch == '0' || ch == '1') s.push_back(ch);
    return s;
}

// ---------------------------------------------------------------- coeff_token (Table 9-5)

// The coeff_token tables read from caller tables; nC of 8 and more uses a
// 6-bit fixed-length code instead (fixedLengthCoeffToken).
enum CoeffTokenTable { kNc0to1 = 0, kNc2to3 = 1, kNc4to7 = 2, kNcChromaDc420 = 3, kNcChromaDc422 = 4 };

struct CoeffTokenRow {
    int trailingOnes;
    int totalCoeff;
    const char* code[5];  // by CoeffTokenTable; "" where the table has no such pair
};

inline constexpr CoeffTokenRow kCoeffTokenRows[] = {
    {0,  0, {"1", "11", "1111", "01", "1"}},
    {0,  1, {"0001 01", "0010 11", "0011 11", "0001 11", "0001 111"}},
    {1,  1, {"01", "10", "1110", "1", "01"}},
    {0,  2, {"0000 0111", "0001 11", "0010 11", "0001 00", "0001 110"}},
    {1,  2, {"0001 00", "0011 1", "0111 1", "0001 10", "0001 101"}},
    {2,  2, {"001", "011", "1101", "001", "001"}},
    {0,  3, {"0000 0011 1", "0000 111", "0010 00", "0000 11", "0000 0011 1"}},
    {1,  3, {"0000 0110", "0010 10", "0110 0", "0000 011", "0001 100"}},
    {2,  3, {"0000 101", "0010 01", "0111 0", "0000 010", "0001 011"}},
    {3,  3, {"0001 1", "0101", "1100", "0001 01", "0000 1"}},
    {0,  4, {"0000 0001 11", "0000 0111", "0001 111", "0000 10", "0000 0011 0"}},
    {1,  4, {"0000 0011 0", "0001 10", "0101 0", "0000 0011", "0000 0010 1"}},
    {2,  4, {"0000 0101", "0001 01", "0101 1", "0000 0010", "0001 010"}},
    {3,  4, {"0000 11", "0100", "1011", "0000 000", "0000 01"}},
    {0,  5, {"0000 0000 111", "0000 0100", "0001 011", "", "0000 0001 11"}},
    {1,  5, {"0000 0001 10", "0000 110", "0100 0", "", "0000 0001 10"}},
    {2,  5, {"0000 0010 1", "0000 101", "0100 1", "", "0000 0010 0"}},
    {3,  5, {"0000 100", "0011 0", "1010", "", "0001 001"}},
    {0,  6, {"0000 0000 0111 1", "0000 0011 1", "0001 001", "", "0000 0000 111"}},
    {1,  6, {"0000 0000 110", "0000 0110", "0011 10", "", "0000 0000 110"}},
    {2,  6, {"0000 0001 01", "0000 0101", "0011 01", "", "0000 0001 01"}},
    {3,  6, {"0000 0100", "0010 00", "1001", "", "0001 000"}},
    {0,  7, {"0000 0000 0101 1", "0000 0001 111", "0001 000", "", "0000 0000 0111"}},
    {1,  7, {"0000 0000 0111 0", "0000 0011 0", "0010 10", "", "0000 0000 0110"}},
    {2,  7, {"0000 0000 101", "0000 0010 1", "0010 01", "", "0000 0000 101"}},
    {3,  7, {"0000 0010 0", "0001 00", "1000", "", "0000 0001 00"}},
    {0,  8, {"0000 0000 0100 0", "0000 0001 011", "0000 1111", "", "0000 0000 0011 1"}},
    {1,  8, {"0000 0000 0101 0", "0000 0001 110", "0001 110", "", "0000 0000 0101"}},
    {2,  8, {"0000 0000 0110 1", "0000 0001 101", "0001 101", "", "0000 0000 0100"}},
    {3,  8, {"0000 0001 00", "0000 100", "0110 1", "", "0000 0000 100"}},
    {0,  9, {"0000 0000 0011 11", "0000 0000 1111", "0000 1011", "", ""}},
    {1,  9, {"0000 0000 0011 10", "0000 0001 010", "0000 1110", "", ""}},
    {2,  9, {"0000 0000 0100 1", "0000 0001 001", "0001 010", "", ""}},
    {3,  9, {"0000 0000 100", "0000 0010 0", "0011 00", "", ""}},
    {0, 10, {"0000 0000 0010 11", "0000 0000 1011", "0000 0111 1", "", ""}},
    {1, 10, {"0000 0000 0010 10", "0000 0000 1110", "0000 1010", "", ""}},
    {2, 10, {"0000 0000 0011 01", "0000 0000 1101", "0000 1101", "", ""}},
    {3, 10, {"0000 0000 0110 0", "0000 0001 100", "0001 100", "", ""}},
    {0, 11, {"0000 0000 0001 111", "0000 0000 1000", "0000 0101 1", "", ""}},
    {1, 11, {"0000 0000 0001 110", "0000 0000 1010", "0000 0111 0", "", ""}},
    {2, 11, {"0000 0000 0010 01", "0000 0000 1001", "0000 1001", "", ""}},
    {3, 11, {"0000 0000 0011 00", "0000 0001 000", "0000 1100", "", ""}},
    {0, 12, {"0000 0000 0001 011", "0000 0000 0111 1", "0000 0100 0", "", ""}},
    {1, 12, {"0000 0000 0001 010", "0000 0000 0111 0", "0000 0101 0", "", ""}},
    {2, 12, {"0000 0000 0001 101", "0000 0000 0110 1", "0000 0110 1", "", ""}},
    {3, 12, {"0000 0000 0010 00", "0000 0000 1100", "0000 1000", "", ""}},
    {0, 13, {"0000 0000 0000 1111", "0000 0000 0101 1", "0000 0011 01", "", ""}},
    {1, 13, {"0000 0000 0000 001", "0000 0000 0101 0", "0000 0011 1", "", ""}},
    {2, 13, {"0000 0000 0001 001", "0000 0000 0100 1", "0000 0100 1", "", ""}},
    {3, 13, {"0000 0000 0001 100", "0000 0000 0110 0", "0000 0110 0", "", ""}},
    {0, 14, {"0000 0000 0000 1011", "0000 0000 0011 1", "0000 0010 01", "", ""}},
    {1, 14, {"0000 0000 0000 1110", "0000 0000 0010 11", "0000 0011 00", "", ""}},
    {2, 14, {"0000 0000 0000 1101", "0000 0000 0011 0", "0000 0010 11", "", ""}},
    {3, 14, {"0000 0000 0001 000", "0000 0000 0100 0", "0000 0010 10", "", ""}},
    {0, 15, {"0000 0000 0000 0111", "0000 0000 0010 01", "0000 0001 01", "", ""}},
    {1, 15, {"0000 0000 0000 1010", "0000 0000 0010 00", "0000 0010 00", "", ""}},
    {2, 15, {"0000 0000 0000 1001", "0000 0000 0010 10", "0000 0001 11", "", ""}},
    {3, 15, {"0000 0000 0000 1100", "0000 0000 0000 1", "0000 0001 10", "", ""}},
    {0, 16, {"0000 0000 0000 0100", "0000 0000 0001 11", "0000 0000 01", "", ""}},
    {1, 16, {"0000 0000 0000 0110", "0000 0000 0001 10", "0000 0001 00", "", ""}},
    {2, 16, {"0000 0000 0000 0101", "0000 0000 0001 01", "0000 0000 11", "", ""}},
    {3, 16, {"0000 0000 0000 1000", "0000 0000 0001 00", "0000 0000 10", "", ""}},
};

inline constexpr int32_t coeffTokenValue(int totalCoeff, int trailingOnes) { return (totalCoeff << 8) | trailingOnes; }

inline CoeffTokenTable coeffTokenTableForNc(int nC) { return nC < 2 ? kNc0to1 : (nC < 4 ? kNc2to3 : kNc4to7); }

inline std::vector<VlcCode> coeffTokenCodes(CoeffTokenTable table) {
    std::vector<VlcCode> codes;
    for (const auto& row : kCoeffTokenRows)
        if (row.code[table][0] != '\0')
            codes.push_back({compactCode(row.code[table]), coeffTokenValue(row.totalCoeff, row.trailingOnes)});
    return codes;
}

// "" when the table has no code for the pair.
inline std::string coeffTokenCode(CoeffTokenTable table, int totalCoeff, int trailingOnes) {
    for (const auto& row : kCoeffTokenRows)
        if (row.totalCoeff == totalCoeff && row.trailingOnes == trailingOnes) return compactCode(row.code[table]);
    return "";
}

// 8 <= nC: six bits, (TotalCoeff - 1) << 2 | TrailingOnes, and 000011 for an empty block.
inline std::string fixedLengthCoeffToken(int totalCoeff, int trailingOnes) {
    const int v = totalCoeff == 0 ? 3 : ((totalCoeff - 1) << 2) | trailingOnes;
    std::string s;
    for (int i = 5; i >= 0; --i) s.push_back(((v >> i) & 1) != 0 ? '1' : '0');
    return s;
}

// ---------------------------------------------------------------- total_zeros (Tables 9-7, 9-8, 9-9)

enum TotalZerosTable { kTotalZeros4x4 = 0, kTotalZerosChromaDc420 = 1, kTotalZerosChromaDc422 = 2 };

// Row tzVlcIndex - 1, entry total_zeros.
inline constexpr const char* kTotalZeros4x4Codes[15][16] = {
    {"1", "011", "010", "0011", "0010", "0001 1", "0001 0", "0000 11", "0000 10", "0000 011", "0000 010", "0000 0011", "0000 0010", "0000 0001 1", "0000 0001 0", "0000 0000 1"},
    {"111", "110", "101", "100", "011", "0101", "0100", "0011", "0010", "0001 1", "0001 0", "0000 11", "0000 10", "0000 01", "0000 00"},
    {"0101", "111", "110", "101", "0100", "0011", "100", "011", "0010", "0001 1", "0001 0", "0000 01", "0000 1", "0000 00"},
    {"0001 1", "111", "0101", "0100", "110", "101", "100", "0011", "011", "0010", "0001 0", "0000 1", "0000 0"},
    {"0101", "0100", "0011", "111", "110", "101", "100", "011", "0010", "0000 1", "0001", "0000 0"},
    {"0000 01", "0000 1", "111", "110", "101", "100", "011", "010", "0001", "001", "0000 00"},
    {"0000 01", "0000 1", "101", "100", "011", "11", "010", "0001", "001", "0000 00"},
    {"0000 01", "0001", "0000 1", "011", "11", "10", "010", "001", "0000 00"},
    {"0000 01", "0000 00", "0001", "11", "10", "001", "01", "0000 1"},
    {"0000 1", "0000 0", "001", "11", "10", "01", "0001"},
    {"0000", "0001", "001", "010", "1", "011"},
    {"0000", "0001", "01", "1", "001"},
    {"000", "001", "1", "01"},
    {"00", "01", "1"},
    {"0", "1"},
};
inline constexpr const char* kTotalZerosChromaDc420Codes[3][4] = {
    {"1", "01", "001", "000"},
    {"1", "01", "00"},
    {"1", "0"},
};
inline constexpr const char* kTotalZerosChromaDc422Codes[7][8] = {
    {"1", "010", "011", "0010", "0011", "0001", "0000 1", "0000 0"},
    {"000", "01", "001", "100", "101", "110", "111"},
    {"000", "001", "01", "10", "110", "111"},
    {"110", "00", "01", "10", "111"},
    {"00", "01", "10", "11"},
    {"00", "01", "1"},
    {"0", "1"},
};

// tzVlcIndex 1 to 15 (4x4), 1 to 3 (4:2:0 DC) or 1 to 7 (4:2:2 DC).
inline std::vector<VlcCode> totalZerosCodes(TotalZerosTable table, int tzVlcIndex) {
    std::vector<VlcCode> codes;
    const char* const* row = table == kTotalZeros4x4            ? kTotalZeros4x4Codes[tzVlcIndex - 1]
                             : table == kTotalZerosChromaDc420 ? kTotalZerosChromaDc420Codes[tzVlcIndex - 1]
                                                               : kTotalZerosChromaDc422Codes[tzVlcIndex - 1];
    const int entries = table == kTotalZeros4x4 ? 16 : (table == kTotalZerosChromaDc420 ? 4 : 8);
    for (int tz = 0; tz < entries && row[tz] != nullptr; ++tz) codes.push_back({compactCode(row[tz]), tz});
    return codes;
}

inline int totalZerosTableCount(TotalZerosTable table) {
    return table == kTotalZeros4x4 ? 15 : (table == kTotalZerosChromaDc420 ? 3 : 7);
}

// ---------------------------------------------------------------- run_before (Table 9-10)

// Row min(zerosLeft, 7) - 1, entry run_before.
inline constexpr const char* kRunBeforeCodes[7][15] = {
    {"1", "0"},
    {"1", "01", "00"},
    {"11", "10", "01", "00"},
    {"11", "10", "01", "001", "000"},
    {"11", "10", "011", "010", "001", "000"},
    {"11", "000", "001", "011", "010", "101", "100"},
    {"111", "110", "101", "100", "011", "010", "001", "0001", "0000 1", "0000 01", "0000 001", "0000 0001", "0000 0000 1", "0000 0000 01", "0000 0000 001"},
};

// zerosLeft 1 to 14; from 7 on every zerosLeft shares one table.
inline std::vector<VlcCode> runBeforeCodes(int zerosLeft) {
    std::vector<VlcCode> codes;
    const int row = (zerosLeft > 7 ? 7 : zerosLeft) - 1;
    for (int run = 0; run < 15 && kRunBeforeCodes[row][run] != nullptr; ++run)
        codes.push_back({compactCode(kRunBeforeCodes[row][run]), run});
    return codes;
}

// ---------------------------------------------------------------- source lists

// The VlcTableSpec of a code: word 0 unused, the level count and widths, then
// per code length 1, 2, ... the count and (code, value) records, ended by -1.
inline std::vector<int32_t> vlcTableSpec(const std::vector<VlcCode>& codes, const std::vector<int32_t>& widths) {
    std::vector<int32_t> spec{0, static_cast<int32_t>(widths.size())};
    spec.insert(spec.end(), widths.begin(), widths.end());
    size_t maxLength = 0;
    for (const auto& c : codes) maxLength = c.bits.size() > maxLength ? c.bits.size() : maxLength;
    for (size_t length = 1; length <= maxLength; ++length) {
        const size_t countAt = spec.size();
        spec.push_back(0);
        for (const auto& c : codes) {
            if (c.bits.size() != length) continue;
            int32_t code = 0;
            for (char ch : c.bits) code = static_cast<int32_t>((static_cast<uint32_t>(code) << 1) | (ch == '1' ? 1u : 0u));
            spec.push_back(code);
            spec.push_back(c.value);
            ++spec[countAt];
        }
    }
    spec.push_back(-1);
    return spec;
}

// Level widths that split codes of up to maxLength bits into levels of at most
// `step` bits (the last level takes the rest).
inline std::vector<int32_t> uniformWidths(int maxLength, int step) {
    std::vector<int32_t> widths;
    for (int left = maxLength; left > 0; left -= step) widths.push_back(left < step ? left : step);
    return widths;
}

inline size_t maxCodeLength(const std::vector<VlcCode>& codes) {
    size_t m = 0;
    for (const auto& c : codes) m = c.bits.size() > m ? c.bits.size() : m;
    return m;
}

// ---------------------------------------------------------------- block writer

// The syntax values of one CAVLC block, as the encoders report them.
struct CavlcBlockSyntax {
    int trailingOnes = 0;
    uint32_t trailingOneSigns = 0;  // first trailing one in the most significant of the TrailingOnes bits
    int totalCoeff = 0;
    int totalZeros = 0;
    int64_t levels[16] = {};  // the TotalCoeff - TrailingOnes other levels, highest position first
    int runs[16] = {};        // TotalCoeff - 1 runs
};

// The syntax values of a block from the outputs of the CAVLC syntax-value encoders.
template <typename Coef>
CavlcBlockSyntax cavlcSyntaxFrom(uint8_t trailingOnes, uint8_t signs, uint8_t totalCoeff, uint8_t totalZeros,
                                 const Coef* levels, const uint8_t* runs) {
    CavlcBlockSyntax s;
    s.trailingOnes = trailingOnes;
    s.trailingOneSigns = signs;
    s.totalCoeff = totalCoeff;
    s.totalZeros = totalZeros;
    for (int k = 0; k < totalCoeff - trailingOnes; ++k) s.levels[k] = levels[k];
    for (int k = 0; k + 1 < totalCoeff; ++k) s.runs[k] = runs[k];
    return s;
}

// Which codes a block is written with.
struct CavlcCodes {
    int coeffTokenTable;  // a CoeffTokenTable, or -1 for the fixed-length code of nC >= 8
    TotalZerosTable totalZerosTable;
    int totalZerosBias;  // the total_zeros table is tzVlcIndex TotalCoeff + bias
    int maxNumCoeff;     // total_zeros is coded when TotalCoeff is below it
};

inline CavlcCodes codesFor4x4(int nC, int maxNumCoeff) {
    return {nC >= 8 ? -1 : coeffTokenTableForNc(nC), kTotalZeros4x4, 0, maxNumCoeff};
}
inline CavlcCodes codesForChromaDc420() { return {kNcChromaDc420, kTotalZerosChromaDc420, 0, 4}; }
inline CavlcCodes codesForChromaDc422() { return {kNcChromaDc422, kTotalZerosChromaDc422, 0, 8}; }
// A restricted range of maxNumCoeff positions: short ranges take the total_zeros
// tables of the 4- and 8-coefficient chroma DC blocks, and ranges of 9 to 14
// the 4x4 tables from the one whose largest total_zeros fits the range.
inline CavlcCodes codesForRange(int nC, int maxNumCoeff) {
    CavlcCodes c = codesFor4x4(nC, maxNumCoeff);
    if (maxNumCoeff <= 4) {
        c.totalZerosTable = kTotalZerosChromaDc420;
        c.totalZerosBias = 4 - maxNumCoeff;
    } else if (maxNumCoeff <= 8) {
        c.totalZerosTable = kTotalZerosChromaDc422;
        c.totalZerosBias = 8 - maxNumCoeff;
    } else if (maxNumCoeff < 15) {
        c.totalZerosBias = 16 - maxNumCoeff;
    }
    return c;
}

// level_prefix and level_suffix of one level (clause 9.2.2.1), for levels of
// up to 32 bits; `first` is the first level after fewer than three trailing ones.
inline void writeLevel(BitWriter& w, int64_t level, int& suffixLength, bool first) {
    int64_t levelCode = level > 0 ? 2 * level - 2 : -2 * level - 1;
    if (first) levelCode -= 2;
    int prefix;
    uint64_t suffix = 0;
    int suffixBits = 0;
    const int64_t escapeBase = (suffixLength == 0 ? 15 : 0) + (int64_t{15} << suffixLength);
    if (suffixLength == 0 && levelCode < 14) {
        prefix = static_cast<int>(levelCode);
    } else if (suffixLength == 0 && levelCode < 30) {
        prefix = 14;
        suffix = static_cast<uint64_t>(levelCode - 14);
        suffixBits = 4;
    } else if (suffixLength > 0 && levelCode < (int64_t{15} << suffixLength)) {
        prefix = static_cast<int>(levelCode >> suffixLength);
        suffix = static_cast<uint64_t>(levelCode) & ((uint64_t{1} << suffixLength) - 1);
        suffixBits = suffixLength;
    } else if (levelCode - escapeBase < 4096) {
        prefix = 15;
        suffix = static_cast<uint64_t>(levelCode - escapeBase);
        suffixBits = 12;
    } else {
        const int64_t rest = levelCode - escapeBase;  // levelCode = base + suffix + 2^(prefix-3) - 4096
        prefix = 16;
        while (rest >= (int64_t{1} << (prefix - 2)) - 4096) ++prefix;
        suffix = static_cast<uint64_t>(rest - ((int64_t{1} << (prefix - 3)) - 4096));
        suffixBits = prefix - 3;
    }
    for (int i = 0; i < prefix; ++i) w.putBit(0);
    w.putBit(1);
    for (int i = suffixBits - 1; i >= 0; --i) w.putBit(static_cast<uint32_t>((suffix >> i) & 1u));
    const uint64_t magnitude = static_cast<uint64_t>(level < 0 ? -level : level);
    if (suffixLength == 0) suffixLength = 1;
    if (suffixLength < 6 && magnitude > (uint64_t{3} << (suffixLength - 1))) ++suffixLength;
}

// Writes one block: coeff_token, trailing-one signs, levels, total_zeros, runs.
inline void writeCavlcBlock(BitWriter& w, const CavlcBlockSyntax& s, const CavlcCodes& codes) {
    if (codes.coeffTokenTable < 0)
        w.putCode(fixedLengthCoeffToken(s.totalCoeff, s.trailingOnes));
    else
        w.putCode(coeffTokenCode(static_cast<CoeffTokenTable>(codes.coeffTokenTable), s.totalCoeff, s.trailingOnes));
    if (s.totalCoeff == 0) return;
    w.put(s.trailingOneSigns, s.trailingOnes);
    int suffixLength = (s.totalCoeff > 10 && s.trailingOnes < 3) ? 1 : 0;
    for (int k = 0; k < s.totalCoeff - s.trailingOnes; ++k)
        writeLevel(w, s.levels[k], suffixLength, k == 0 && s.trailingOnes < 3);
    if (s.totalCoeff < codes.maxNumCoeff) {
        const auto tz = totalZerosCodes(codes.totalZerosTable, s.totalCoeff + codes.totalZerosBias);
        w.putCode(tz.at(static_cast<size_t>(s.totalZeros)).bits);
    }
    int zerosLeft = s.totalZeros;
    for (int k = 0; k + 1 < s.totalCoeff && zerosLeft > 0; ++k) {
        w.putCode(runBeforeCodes(zerosLeft).at(static_cast<size_t>(s.runs[k])).bits);
        zerosLeft -= s.runs[k];
    }
}

// ---------------------------------------------------------------- decode tables

// Every H.264 CAVLC decode table, built through qeviHuffmanTableInitAlloc_32s.
// Each code's lookup levels are at most levelStep bits wide (1 gives a bit-by-
// bit walk that never reads past a code; 16 a single level per table).
class CavlcTableSet {
public:
    explicit CavlcTableSet(int levelStep = 8) {
        for (int t = 0; t < 5; ++t) coeffToken[t] = build(coeffTokenCodes(static_cast<CoeffTokenTable>(t)), levelStep);
        for (int i = 1; i <= 15; ++i) totalZeros4x4[i] = build(totalZerosCodes(kTotalZeros4x4, i), levelStep);
        for (int i = 1; i <= 3; ++i) totalZerosChromaDc420[i] = build(totalZerosCodes(kTotalZerosChromaDc420, i), levelStep);
        for (int i = 1; i <= 7; ++i) totalZerosChromaDc422[i] = build(totalZerosCodes(kTotalZerosChromaDc422, i), levelStep);
        for (int z = 1; z <= 7; ++z) runBefore[z] = build(runBeforeCodes(z), levelStep);
        for (int z = 8; z < 16; ++z) runBefore[z] = runBefore[7];
    }
    ~CavlcTableSet() {
        for (VlcDecodeTable* t : owned_) qeviHuffmanTableFree_32s(t);
    }
    CavlcTableSet(const CavlcTableSet&) = delete;
    CavlcTableSet& operator=(const CavlcTableSet&) = delete;

    bool ok() const { return ok_; }
    // The three coeff_token tables of the 4x4 decoders, by nC range.
    const VlcDecodeTable* const* coeffToken4x4() const { return coeffToken; }
    // The total_zeros array that a block of maxNumCoeff positions reads
    // (the chroma DC tables for 4 and 8 positions or fewer).
    const VlcDecodeTable* const* totalZerosFor(TotalZerosTable table) const {
        return table == kTotalZeros4x4 ? totalZeros4x4
                                       : (table == kTotalZerosChromaDc420 ? totalZerosChromaDc420 : totalZerosChromaDc422);
    }

    const VlcDecodeTable* coeffToken[5] = {};
    const VlcDecodeTable* totalZeros4x4[16] = {};
    const VlcDecodeTable* totalZerosChromaDc420[4] = {};
    const VlcDecodeTable* totalZerosChromaDc422[8] = {};
    const VlcDecodeTable* runBefore[16] = {};  // 7 to 15 share the table of zerosLeft > 6

private:
    const VlcDecodeTable* build(const std::vector<VlcCode>& codes, int levelStep) {
        const auto spec = vlcTableSpec(codes, uniformWidths(static_cast<int>(maxCodeLength(codes)), levelStep));
        VlcDecodeTable* table = nullptr;
        if (qeviHuffmanTableInitAlloc_32s(spec.data(), &table) != QEV_OK) {
            ok_ = false;
            return nullptr;
        }
        owned_.push_back(table);
        return table;
    }

    std::vector<VlcDecodeTable*> owned_;
    bool ok_ = true;
};

}  // namespace qevtest::h264
