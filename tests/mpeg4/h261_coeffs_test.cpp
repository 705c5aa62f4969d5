// H.261 coefficient coding: the code list and lookup tables against the
// standard's table (the data file next to this test), the worked cases and
// refusals of the decoders, the reconstruction and the encoders, and the
// exports against the bit-by-bit model (tests/support/h261_coeffs_model.h) on
// every code window, on random and damaged streams and in round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "coeffs_test_util.h"
#include "mpeg4/h261_coeffs.h"
#include "mpeg4/h261_tables.h"
#include "support/h261_coeffs_model.h"
#include "support/random.h"

namespace {

using namespace mpeg4test;
using qevtest::Rng;
namespace h = qevtest::h261;

// Maps a scan position to a raster index, so an expected coefficient at scan position 5 sits at
// block[Z[5]]. Position 63 maps to raster index 63, which is why the worked cases can write either
// form.
const uint8_t* const Z = qev::ZigzagScan8x8;

// ---------------------------------------------------------------- code strings

// The table code of (run, level) with its sign bit.
std::string code(uint32_t run, int32_t level) {
    // The list is searched by magnitude, since positive and negative levels share one code and
    // differ in the sign bit appended below.
    const qev::TcoefCodeEntry* e = h::Codes::find(run, static_cast<uint32_t>(level < 0 ? -level : level));
    EXPECT_NE(e, nullptr) << run << "/" << level;
    // A missing pair fails the test but still returns a string, so the caller goes on without
    // reading through a null entry.
    return e == nullptr ? std::string() : bitsOf(e->word) + (level < 0 ? "1" : "0");
}
// Builds the 20-bit escape: a 6-bit prefix, a 6-bit run and the level as 8-bit two's complement.
// escape(5, -127) gives 000001 000101 10000001, because -127 & 0xFF is 0x81. Levels 0 and -128 can
// be built too, which the decoder cases use as illegal input.
std::string escape(uint32_t run, int32_t level) {
    return "000001 " + bitsOf(run, 6) + " " + bitsOf(static_cast<uint32_t>(level) & 0xFFu, 8);
}
// These same two bits mean level +1 when they come first in an inter block, so they end a block
// just after a first code or an intra DC.
const std::string kEob = "10";

// Counts binary digits alone, because the case strings contain spaces for readability that take up
// no bits in the stream.
int64_t lengthOf(const std::string& bits) {
    return std::count_if(bits.begin(), bits.end(), [](char ch) { return ch == '0' || ch == '1'; });
}

// ---------------------------------------------------------------- the data file

struct Row {
    // The cells stay text so that they compare directly with the printed codes. In two rows `last`
    // holds a name, end_of_block or escape, instead of a number, so run and level may be converted
    // to numbers only after those rows are ruled out.
    std::string last, run, level, code;
};

// The path is built from this source file's own location, so the test does not depend on the
// working directory. If the file can't be opened the result is empty, and the row count check in
// the caller then stops that test.
std::vector<Row> readDataRows() {
    const std::filesystem::path path = std::filesystem::path(__FILE__).parent_path() / "data" / "h261-tcoeff-table.tsv";
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        // Comment lines and lines that open with a bracket carry no code and would upset the fixed
        // row numbering.
        if (line.empty() || line[0] == '#' || line[0] == '[') continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) f.push_back(cell);
        // Pads a short line with empty cells, so that f[3] exists below, and drops columns beyond
        // the fourth.
        f.resize(4);
        rows.push_back({f[0], f[1], f[2], f[3]});
    }
    return rows;
}

TEST(H261Tables, ListMatchesTheDataFile) {
    const std::vector<Row> rows = readDataRows();
    // 65 rows are the end of block, 63 run-level codes and the escape, in that order. This has to
    // be an ASSERT, since the checks below index up to rows[64].
    ASSERT_EQ(rows.size(), 65u);
    EXPECT_EQ(rows[0].last, "end_of_block");
    EXPECT_EQ(rows[0].code, bitsOf(qev::kH261EndOfBlock));
    for (size_t i = 0; i < 63; ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        // List entry i belongs to data row i + 1, because row 0 is the end of block. The order of
        // the list is therefore tested as well as its contents.
        const qev::TcoefCodeEntry& e = qev::kH261TcoeffCodes[i];
        EXPECT_EQ(rows[i + 1].last, std::to_string(e.last));
        EXPECT_EQ(rows[i + 1].run, std::to_string(e.run));
        EXPECT_EQ(rows[i + 1].level, std::to_string(e.level));
        EXPECT_EQ(rows[i + 1].code, bitsOf(e.word));
    }
    EXPECT_EQ(rows[64].last, "escape");
    EXPECT_EQ(rows[64].code, bitsOf(qev::kH261Escape));
}

// What a prefix search of the data file's codes finds at the start of a
// 14-bit window: kind 0 none, 1 a run-level code (with its sign bit), 2 the
// end of block, 3 the escape.
struct Match {
    int kind = 0;
    // For a run-level code the length includes the sign bit; for an escape it is the full 20 bits,
    // which reach 6 bits past the window.
    uint32_t run = 0, level = 0, length = 0;
};

// Goes through all rows instead of stopping at the first hit, so that it can also prove that no
// window matches two codes. The table lookups depend on that: a window must decide its code alone.
Match prefixSearch(const std::vector<Row>& rows, const std::string& window) {
    Match m;
    for (const Row& r : rows) {
        if (window.compare(0, r.code.size(), r.code) != 0) continue;
        EXPECT_EQ(m.kind, 0) << "two codes are prefixes of " << window;
        if (r.last == "end_of_block") m = {2, 0, 0, static_cast<uint32_t>(r.code.size())};
        else if (r.last == "escape") m = {3, 0, 0, 20};
        else m = {1, static_cast<uint32_t>(std::stoi(r.run)), static_cast<uint32_t>(std::stoi(r.level)),
                  static_cast<uint32_t>(r.code.size()) + 1};
    }
    return m;
}

// The decode table and the one-code step on every window, against the search.
TEST(H261Tables, EveryWindowMatchesAPrefixSearch) {
    const std::vector<Row> rows = readDataRows();
    // 14 bits are enough for the longest table code, 13 bits plus the sign, so these 16384 values
    // cover each possible start of a code.
    for (uint32_t v = 0; v < 16384; ++v) {
        SCOPED_TRACE("window " + bitsOf(v, 14));
        const Match m = prefixSearch(rows, bitsOf(v, 14));
        // The 6 bits after the window finish an escape: run 45, level from its bits and those.
        const std::vector<uint8_t> bytes = bytesOf(bitsOf(v, 14) + "110110", 0);
        // The 20 bits fill three bytes; five zero bytes follow so that the reader has room to load
        // beyond the code it returns.
        std::vector<uint8_t> padded(bytes);
        padded.resize(bytes.size() + 5, 0);
        qev::ByteBitReader r{padded.data(), 0};
        qev::H261Code c{};
        const qev::H261Read k = qev::ownReadTcoeff_H261(r, c);
        // No code starts with nine zeros. In a 14-bit window that leaves 5 free bits, so the
        // illegal windows are exactly the values 0 to 31. The ASSERT_GE below checks the other
        // direction and comes before the table is indexed with v.
        if (m.kind == 0) {
            EXPECT_LT(v, 32u);
            EXPECT_EQ(k, qev::H261Read::Illegal);
            continue;
        }
        ASSERT_GE(v, 32u);
        const qev::H261TcoefDecodeEntry e = qev::H261TcoefDecodeTable.entry[qev::ownH261TcoefIndex(v)];
        // An escape has nothing in the decode table: its three fields add up to 0. It has to be
        // recognised from the window itself, and its run and level are read from the stream.
        if (m.kind == 3) {
            EXPECT_TRUE(qev::ownH261IsEscape(v));
            EXPECT_EQ(e.runPlusOne + e.level + e.length, 0);
            // Prefix and run take 12 bits, so the window's last two bits are the top of the level
            // and the 6 appended bits 110110 (0x36) are the rest. With v ending in 10 the level
            // byte is 0xB6, which is -74 as a signed byte.
            const uint32_t level8 = ((v & 0xFFu) << 6 | 0x36u) & 0xFFu;
            if ((level8 & 0x7Fu) == 0) {
                EXPECT_EQ(k, qev::H261Read::Illegal);
            } else {
                EXPECT_EQ(k, qev::H261Read::Code);
                // Dropping the two level bits leaves the run in the low 6 bits. Runs are stored
                // plus one, so that run 0 differs from an empty field.
                EXPECT_EQ(c.runPlusOne, ((v >> 2) & 63u) + 1);
                EXPECT_EQ(c.level, static_cast<int32_t>(static_cast<int8_t>(level8)));
                EXPECT_EQ(r.pos, 20u);
            }
            continue;
        }
        EXPECT_FALSE(qev::ownH261IsEscape(v));
        EXPECT_EQ(e.length, m.length);
        EXPECT_EQ(r.pos, m.length);
        // The end of block shares the table with the codes and is told apart by a reserved run
        // value with level 0.
        if (m.kind == 2) {
            EXPECT_EQ(e.runPlusOne, qev::kH261EndRun);
            EXPECT_EQ(e.level, 0);
            EXPECT_EQ(k, qev::H261Read::End);
        } else {
            EXPECT_EQ(e.runPlusOne, m.run + 1);
            EXPECT_EQ(e.level, m.level);
            // The sign is the last bit of the code, counted from the top of the window. For 110,
            // length 3, the shift is 11 and the bit is 0, so the level is +1.
            const bool negative = ((v >> (14 - m.length)) & 1u) != 0;
            EXPECT_EQ(k, qev::H261Read::Code);
            EXPECT_EQ(c.runPlusOne, m.run + 1);
            EXPECT_EQ(c.level, negative ? -static_cast<int32_t>(m.level) : static_cast<int32_t>(m.level));
        }
    }
}

// A word packs the total length, sign included, in its high byte and the code shifted left by one
// in its low byte, which leaves a zero sign slot for the encoder to fill. Run 0, level 1 has the
// code 11, so its word is 3 << 8 | 6, or 0x306.
TEST(H261Tables, EncodeTableHoldsTheTableCodedPairs) {
    int pairs = 0;
    for (uint32_t run = 0; run < 27; ++run)
        for (uint32_t level = 1; level < 16; ++level) {
            SCOPED_TRACE(std::to_string(run) + "/" + std::to_string(level));
            const uint16_t word = qev::H261TcoefEncodeTable.word[run][level];
            // Word 0 tells the encoder to escape the pair. It can't be confused with a code, since
            // a real word has a length in its high byte.
            if (!h::tableCoded(run, level)) {
                EXPECT_EQ(word, 0);
                continue;
            }
            ++pairs;
            const qev::TcoefCodeEntry* e = h::Codes::find(run, level);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(word >> 8, e->word.length + 1);
            EXPECT_EQ(word & 0xFF, e->word.code << 1);
        }
    // 27 at level 1, 11 at level 2, 6 + 4 + 2 at levels 3 to 5, 10 more of run 0.
    EXPECT_EQ(pairs, 60);
    // Pairs with a code that the encoders escape.
    for (const auto& [run, level] : {std::pair{1u, 6u}, {1u, 7u}, {2u, 5u}}) {
        // These three and the 60 pairs counted above make up the 63 codes of the list. The
        // decoders must accept all 63, while the encoders write 60 of them and escape the rest.
        EXPECT_NE(h::Codes::find(run, level), nullptr);
        EXPECT_EQ(qev::H261TcoefEncodeTable.word[run][level], 0);
    }
}

// ---------------------------------------------------------------- decoder calls

enum class Fn { DecInter, DecIntra, RecInter, RecIntra };

bool isIntra(Fn f) { return f == Fn::DecIntra || f == Fn::RecIntra; }
bool isRecon(Fn f) { return f == Fn::RecInter || f == Fn::RecIntra; }

// scanOrQp: the scan selector of the decoders, the QP of the reconstruction.
StatusCode call(Fn f, uint8_t** pp, uint32_t* off, int16_t* block, int32_t* last, int32_t scanOrQp) {
    // Arguments go through unchecked, because the refusal tests pass null pointers, bad offsets
    // and bad QPs on purpose.
    switch (f) {
        case Fn::DecInter: return qeviDecodeCoeffsInter_H261_1u16s(pp, off, block, last, scanOrQp);
        case Fn::DecIntra: return qeviDecodeCoeffsIntra_H261_1u16s(pp, off, block, last, scanOrQp);
        case Fn::RecInter: return qeviReconstructCoeffsInter_H261_1u16s(pp, off, block, last, scanOrQp);
        default: return qeviReconstructCoeffsIntra_H261_1u16s(pp, off, block, last, scanOrQp);
    }
}

// The model's view of the same call.
h::DecodeResult model(Fn f, const uint8_t* base, int64_t pos, int32_t scanOrQp, int16_t* block) {
    // The last int means different things to the two families. Reconstruction hands it to the
    // model as the QP and uses zigzag whatever its value. The decoders treat it as a selector,
    // where -1 means raster order (a null order) and any other number zigzag, and they pass 0 as
    // the QP.
    const bool recon = isRecon(f);
    const uint8_t* order = recon || scanOrQp != -1 ? Z : nullptr;
    return h::decodeBlock(base, pos, isIntra(f), order, block, recon ? scanOrQp : 0);
}

// 15420 lies outside both the decoded levels and the reconstruction range of -2048 to 2047, so a
// coefficient that was not written can't pass for a result.
constexpr int16_t kFill = 0x3C3C;

struct Coef {
    int index;
    int value;
};

// One decoder call with its expected results. On an error the block and `last` still show what was
// decoded before it, so the failing cases list coefficients too.
struct DecodeCase {
    const char* name;
    Fn fn;
    int32_t scanOrQp;
    // The bit offset in the first byte where the codes begin, from 0 for the top bit to 7.
    uint32_t offset;
    std::string bits;
    StatusCode status;
    // The scan position of the last coefficient stored. It is -1 if an error comes before any was
    // stored, and 0 when an intra block has just its DC.
    int32_t last;
    std::vector<Coef> coeffs;  // raster index and value, every other one 0
    // An error does not leave the cursor at the bad code. An inter block puts it back to the
    // start, so 0; an intra block with a good DC leaves it just past the DC, so 8; an illegal DC
    // gives 0.
    int64_t moved;             // bits the cursor moves
    // Set for the plain intra decoder on an illegal DC, which returns before it clears the block.
    // The intra reconstruction clears the block first, so its DC error expects zeros.
    bool untouched = false;    // the block keeps its contents
};

// The meaning of a leading 1 depends on where it stands. As the first code of an inter block, 10
// is +1 and 11 is -1. Later, or after an intra DC, 10 ends the block and level 1 at run 0 needs
// three bits, 110 or 111.
TEST(H261Decode, WorkedCases) {
    // Reconstruction is QP * (2 * |level| + 1), less 1 for an even QP, with the sign put back and
    // the result clipped to -2048..2047. QP 4, level -2 gives 4 * 5 - 1 = 19, so -19; QP 31, level
    // 40 gives 2511, clipped to 2047. The intra DC is its code times 8, except that 255 stands for
    // 1024. A run may not pass position 63: after position 60, run 3 would land on 64, so it is an
    // error and `last` stays 60.
    const std::vector<DecodeCase> cases = {
        {"inter 10 then 10: +1 at 0", Fn::DecInter, 0, 0, "10 10", QEV_OK, 0, {{0, 1}}, 4},
        {"inter 11: the short form of -1", Fn::DecInter, 0, 5, "11" + kEob, QEV_OK, 0, {{0, -1}}, 4},
        {"inter 0110: run 1, level 1", Fn::DecInter, 0, 0, "0110" + kEob, QEV_OK, 1, {{Z[1], 1}}, 6},
        {"inter first code 0100 1: level -2 at 0", Fn::DecInter, 0, 2, "0100 1" + kEob, QEV_OK, 0, {{0, -2}}, 7},
        {"a later 11 0 is run 0, level 1", Fn::DecInter, 0, 0, "10 110" + kEob, QEV_OK, 1, {{0, 1}, {Z[1], 1}}, 7},
        {"the longest code: run 0, level 15", Fn::DecInter, 0, 1, "0000 0000 1011 1 1" + kEob, QEV_OK, 0, {{0, -15}}, 16},
        {"inter: nine zeros are no code", Fn::DecInter, 0, 0, "0000 0000 0", QEV_ERR_ILLEGAL_CODE, -1, {}, 0},
        {"intra 255 then 10: DC 128", Fn::DecIntra, 0, 0, "1111 1111" + kEob, QEV_OK, 0, {{0, 128}}, 10},
        {"intra: DC 1 and an end of block straight away", Fn::DecIntra, 0, 3, "0000 0001" + kEob, QEV_OK, 0, {{0, 1}}, 10},
        {"intra: a later 11 is level -1 at run 0", Fn::DecIntra, 0, 7, "0111 1111 111" + kEob, QEV_OK, 1,
         {{0, 127}, {Z[1], -1}}, 13},
        {"intra DC code 128", Fn::DecIntra, 0, 0, "1000 0000" + kEob, QEV_ERR_ILLEGAL_CODE, -1, {}, 0, true},
        {"intra DC code 0", Fn::DecIntra, 0, 4, "0000 0000" + kEob, QEV_ERR_ILLEGAL_CODE, -1, {}, 0, true},
        {"an AC error keeps the DC and the cursor past it", Fn::DecIntra, 0, 6, "0000 0101 0110 000000000",
         QEV_ERR_ILLEGAL_CODE, 2, {{0, 5}, {Z[2], 1}}, 8},
        {"escape, level -127", Fn::DecInter, 0, 0, escape(5, -127) + kEob, QEV_OK, 5, {{Z[5], -127}}, 22},
        {"escape, level 127 at run 0", Fn::DecInter, 0, 0, escape(0, 127) + kEob, QEV_OK, 0, {{0, 127}}, 22},
        {"escape, level 0", Fn::DecInter, 0, 0, escape(3, 0) + kEob, QEV_ERR_ILLEGAL_CODE, -1, {}, 0},
        {"escape, level -128", Fn::DecIntra, 0, 0, "0000 0010" + escape(3, -128) + kEob, QEV_ERR_ILLEGAL_CODE, 0,
         {{0, 2}}, 8},
        {"escape of a pair with a code", Fn::DecInter, 0, 0, escape(1, 6) + kEob, QEV_OK, 1, {{Z[1], 6}}, 22},
        {"position 63, then a code", Fn::DecInter, 0, 0, escape(63, 1) + code(0, 1) + kEob, QEV_ERR_ILLEGAL_CODE, 63,
         {{Z[63], 1}}, 0},
        {"position 63, then the end of block", Fn::DecInter, 0, 0, escape(63, 1) + kEob, QEV_OK, 63, {{63, 1}}, 22},
        {"an overrun reports the previous position", Fn::DecInter, 0, 0, escape(60, 2) + code(3, 1) + kEob,
         QEV_ERR_ILLEGAL_CODE, 60, {{Z[60], 2}}, 0},
        {"intra overrun from position 1", Fn::DecIntra, 0, 0, "0000 0011" + escape(63, 1) + kEob,
         QEV_ERR_ILLEGAL_CODE, 0, {{0, 3}}, 8},
        {"selector -1: no scan", Fn::DecInter, -1, 0, code(4, 1) + code(0, -1) + kEob, QEV_OK, 5, {{4, 1}, {5, -1}},
         lengthOf(code(4, 1) + code(0, -1)) + 2},
        {"selectors other than -1: zigzag", Fn::DecInter, INT32_MIN, 0, code(4, 1) + code(0, -1) + kEob, QEV_OK, 5,
         {{Z[4], 1}, {Z[5], -1}}, lengthOf(code(4, 1) + code(0, -1)) + 2},
        {"selector 2 is zigzag too", Fn::DecIntra, 2, 0, "0000 1000" + code(6, 2) + kEob, QEV_OK, 7,
         {{0, 8}, {Z[7], 2}}, 8 + lengthOf(code(6, 2)) + 2},
        {"8 bits from offset 0 end on the next byte", Fn::DecInter, 0, 0, "10 0110" + kEob, QEV_OK, 2,
         {{0, 1}, {Z[2], 1}}, 8},
        {"4 bits from offset 6 end at offset 2 of the next byte", Fn::DecInter, 0, 6, "11" + kEob, QEV_OK, 0,
         {{0, -1}}, 4},
        // Reconstruction.
        {"QP 4, level -2: -19", Fn::RecInter, 4, 0, "0100 1" + kEob, QEV_OK, 0, {{0, -19}}, 7},
        {"QP 31, level 40: 2047", Fn::RecInter, 31, 0, escape(2, 40) + kEob, QEV_OK, 2, {{Z[2], 2047}}, 22},
        {"QP 31, level -40: -2048", Fn::RecInter, 31, 0, escape(2, -40) + kEob, QEV_OK, 2, {{Z[2], -2048}}, 22},
        {"QP 3, the short form: 9", Fn::RecInter, 3, 0, "10" + kEob, QEV_OK, 0, {{0, 9}}, 4},
        {"QP 1, level -1: -3", Fn::RecInter, 1, 0, "11" + code(0, -1) + kEob, QEV_OK, 1, {{0, -3}, {Z[1], -3}}, 7},
        {"QP 2, level 127: 509", Fn::RecInter, 2, 0, escape(0, 127) + kEob, QEV_OK, 0, {{0, 509}}, 22},
        {"intra: DC code 255 is 1024", Fn::RecIntra, 7, 0, "1111 1111" + kEob, QEV_OK, 0, {{0, 1024}}, 10},
        {"intra: DC code 254 is 2032, always zigzag", Fn::RecIntra, 5, 4, "1111 1110" + code(1, 1) + kEob, QEV_OK, 2,
         {{0, 2032}, {Z[2], 15}}, 8 + 4 + 2},
        {"intra: DC code 128 clears the block", Fn::RecIntra, 5, 0, "1000 0000" + kEob, QEV_ERR_ILLEGAL_CODE, -1, {}, 0},
        {"intra: an AC error keeps the DC", Fn::RecIntra, 2, 1, "0000 0001" + escape(0, -128),
         QEV_ERR_ILLEGAL_CODE, 0, {{0, 8}}, 8},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fills the bits in front of the offset with a mixed pattern, so a decoder that started at
        // the wrong bit would read different codes.
        const uint8_t head = 0xA5;
        std::vector<uint8_t> bytes = bytesOf(c.bits, c.offset, head);
        bytes.resize(bytes.size() + 4, 0x00);  // the look-ahead
        GuardedStream stream(bytes);
        GuardedBlock block(kFill);
        uint8_t* p = stream.data();
        uint32_t off = c.offset;
        // No position has this value, so a call that fails to store `last` is noticed.
        int32_t last = 12345;
        EXPECT_EQ(call(c.fn, &p, &off, block.data(), &last, c.scanOrQp), c.status);
        EXPECT_EQ(last, c.last);
        // The block starts out filled, so zeros here prove that the decoder clears all 64
        // coefficients and not just those it stores.
        std::vector<int16_t> expected(64, c.untouched ? kFill : 0);
        for (const Coef& k : c.coeffs) expected[static_cast<size_t>(k.index)] = static_cast<int16_t>(k.value);
        EXPECT_EQ(block.values(), expected);
        EXPECT_TRUE(block.frontIntact());
        // Pointer and offset are compared as one bit position. Four bits from offset 6 reach bit
        // 10, that is the next byte at offset 2.
        EXPECT_EQ((p - stream.data()) * 8 + off, c.offset + c.moved);
        EXPECT_EQ(stream.data()[0], bytes[0]);
    }
}

// Argument errors must be found before anything is written, and in a fixed order: null pointers,
// then the bit offset, then the QP. Calls with two bad arguments at once pin that order down.
TEST(H261Decode, RefusalsChangeNothing) {
    for (const Fn f : {Fn::DecInter, Fn::DecIntra, Fn::RecInter, Fn::RecIntra}) {
        SCOPED_TRACE(static_cast<int>(f));
        // Inter: +1 and the end of block; intra: the DC 168 and the end of block.
        uint8_t bytes[16] = {0xA8, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        uint8_t* p = bytes;
        // Here the pointer to the stream pointer is valid but the stream pointer is null, which is
        // refused like a null argument.
        uint8_t* nullStream = nullptr;
        uint32_t off = 0;
        int16_t block[64];
        std::fill(block, block + 64, kFill);
        int32_t last = 99;
        const int32_t arg = isRecon(f) ? 8 : 0;
        // The expected offset is a parameter because the test itself changes `off`; pointer,
        // `last` and block must still hold their first values after all the refusals so far.
        auto unchanged = [&](uint32_t offset) {
            EXPECT_EQ(p, bytes);
            EXPECT_EQ(off, offset);
            EXPECT_EQ(last, 99);
            EXPECT_EQ(std::count(block, block + 64, kFill), 64);
        };
        EXPECT_EQ(call(f, nullptr, &off, block, &last, arg), QEV_ERR_NULL_PTR);
        EXPECT_EQ(call(f, &p, nullptr, block, &last, arg), QEV_ERR_NULL_PTR);
        EXPECT_EQ(call(f, &nullStream, &off, block, &last, arg), QEV_ERR_NULL_PTR);
        EXPECT_EQ(call(f, &p, &off, nullptr, &last, arg), QEV_ERR_NULL_PTR);
        EXPECT_EQ(call(f, &p, &off, block, nullptr, arg), QEV_ERR_NULL_PTR);
        // A null pointer comes before a bad offset, the offset before the QP.
        off = 8;
        // Null block, offset 8 and, for reconstruction, QP 0 are all wrong together; the null
        // pointer must win.
        EXPECT_EQ(call(f, &p, &off, nullptr, &last, isRecon(f) ? 0 : arg), QEV_ERR_NULL_PTR);
        for (const uint32_t bad : {8u, 0xFFFFFFFFu}) {
            off = bad;
            // QP 0 is also out of range for reconstruction, so getting the offset error shows that
            // the offset is tested first.
            EXPECT_EQ(call(f, &p, &off, block, &last, isRecon(f) ? 0 : arg), QEV_ERR_BIT_OFFSET);
            unchanged(bad);
        }
        off = 0;
        // The accepted QPs are 1 to 31. The plain decoders are left out, since for them any value
        // is a valid scan selector.
        if (isRecon(f))
            for (const int32_t qp : {0, 32, -1, INT32_MIN}) EXPECT_EQ(call(f, &p, &off, block, &last, qp), QEV_ERR_QP);
        unchanged(0);
        // QP 1 and 31 are taken.
        EXPECT_EQ(call(f, &p, &off, block, &last, isRecon(f) ? 1 : arg), QEV_OK);
        p = bytes;
        off = 0;
        EXPECT_EQ(call(f, &p, &off, block, &last, isRecon(f) ? 31 : -1), QEV_OK);
        // The bits are 1010 1000 10. Inter reads 10 10 and stops after 4 bits, in the same byte.
        // Intra reads 8 bits of DC and then 10, so it stops at bit 10, byte 1, offset 2.
        EXPECT_EQ(p, bytes + (isIntra(f) ? 1 : 0));
        EXPECT_EQ(off, isIntra(f) ? 2u : 4u);
    }
}

// Runs one call of the export and of the model on `bits` at `offset`, the
// stream cut 4 bytes after the last byte the model looked at.
void expectSameAsModel(Fn f, const std::vector<uint8_t>& bits, uint32_t offset, int32_t scanOrQp) {
    // Both blocks start with the same fill, so coefficients that a failing call leaves alone are
    // compared as well.
    std::vector<int16_t> want(64, kFill);
    std::vector<uint8_t> padded(bits);
    // The model runs first on a long zero tail, because how far it has to look is not known until
    // it has decoded the block.
    padded.resize(bits.size() + 400, 0);
    const h::DecodeResult m = model(f, padded.data(), offset, scanOrQp, want.data());
    // highest / 8 is the index of the last byte looked at; one more makes it a byte count and four
    // more are the look-ahead allowed to the export. With highest at 21 the stream is 2 + 5 = 7
    // bytes.
    const size_t needed = static_cast<size_t>(m.highest / 8) + 5;
    padded.resize(needed);
    GuardedStream stream(padded);
    GuardedBlock block(kFill);
    uint8_t* p = stream.data();
    uint32_t off = offset;
    int32_t last = 12345;
    // These ASSERTs leave this helper alone, not the test that called it, so the caller's loop
    // goes on with its next input.
    ASSERT_EQ(call(f, &p, &off, block.data(), &last, scanOrQp), m.status);
    ASSERT_EQ(last, m.lastPos);
    ASSERT_EQ(block.values(), want);
    ASSERT_TRUE(block.frontIntact());
    ASSERT_EQ((p - stream.data()) * 8 + off, m.end);
}

// Every window as the first code of an inter block and as a later code (after
// an intra DC), followed by a fixed tail.
TEST(H261Decode, EveryWindowAgainstTheModel) {
    for (uint32_t v = 0; v < 16384; ++v) {
        SCOPED_TRACE("window " + bitsOf(v, 14));
        // The first 6 bits complete an escape begun by the window. After a shorter code the
        // leftover window bits and this tail are decoded as further codes, so errors later in the
        // block turn up too.
        const std::string tail = " 110110 " + code(2, 1) + kEob;
        expectSameAsModel(Fn::DecInter, bytesOf(bitsOf(v, 14) + tail, 0), 0, 0);
        // The DC 85 is legal, so decoding gets to the window, which is now a later code and starts
        // in the middle of a byte. The QP runs through 1 to 31 as v grows.
        expectSameAsModel(Fn::RecIntra, bytesOf("0101 0101" + bitsOf(v, 14) + tail, 3), 3, 1 + static_cast<int32_t>(v % 31));
    }
}

// A block with `n` levels, most small, some up to the escape's range.
std::vector<int16_t> randomBlock(Rng& rng, int n) {
    std::vector<int16_t> b(64, 0);
    // The same place can be drawn twice and the later level then replaces the first, so n is an
    // upper limit on the nonzero levels.
    for (int k = 0; k < n; ++k) {
        // Half of the draws stay within the first 16 raster indices. That packs levels together
        // and gives short runs, while the other half leaves long gaps that need escapes.
        const int at = static_cast<int>(rng.range(0, rng.coin() ? 15 : 63));
        const int64_t pick = rng.range(0, 15);
        // Of 16 equally likely picks, ten give levels 1 to 3, four give 1 to 20 and two give 1 to
        // 127, so table codes dominate but escapes still occur.
        const int64_t level = pick < 10 ? rng.range(1, 3) : pick < 14 ? rng.range(1, 20) : rng.range(1, 127);
        b[static_cast<size_t>(at)] = static_cast<int16_t>(rng.coin() ? -level : level);
    }
    return b;
}

// Streams of encoded blocks, then the same streams damaged, through all four
// decoders at every offset.
TEST(H261Decode, RandomStreamsAgainstTheModel) {
    for (uint64_t seed = 1; seed <= 600; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        // The seeds rotate through the enum, which gives each of the four functions 150 of the 600
        // seeds.
        const Fn f = static_cast<Fn>(seed % 4);
        const uint32_t offset = static_cast<uint32_t>(rng.range(0, 7));
        h::BitString s(offset, static_cast<uint8_t>(rng.next()));
        std::vector<int16_t> block = randomBlock(rng, static_cast<int>(rng.range(0, 30)));
        // An inter block without levels can't be encoded, so one level is forced. An intra DC is
        // kept within 1 to 254, the range that is written without clamping.
        if (!isIntra(f)) block[static_cast<size_t>(rng.range(0, 63))] = 1;
        else block[0] = static_cast<int16_t>(rng.range(1, 254));
        h::encodeBlock(s, block.data(), Z, 64, isIntra(f));
        // 128 random bits follow the block, so a damaged stream that has lost its end of block
        // runs on into more codes instead of straight into zeros.
        for (int k = 0; k < 4; ++k) s.put(rng.next(), 32);
        std::vector<uint8_t> bits = s.bytes();
        // Reconstruction needs a legal QP to get as far as decoding. The decoders get -1 half of
        // the time and otherwise any number, which should select zigzag.
        int32_t arg = isRecon(f) ? static_cast<int32_t>(rng.range(1, 31)) : (rng.coin() ? -1 : static_cast<int32_t>(rng.next()));
        expectSameAsModel(f, bits, offset, arg);
        // Flipped bits, and plain noise.
        const int flips = static_cast<int>(rng.range(1, 3));
        // The flips may hit any byte, including bits in front of the offset, which must not
        // matter, and bits after the block.
        for (int k = 0; k < flips; ++k) bits[static_cast<size_t>(rng.range(0, static_cast<int64_t>(bits.size()) - 1))] ^= static_cast<uint8_t>(1u << rng.range(0, 7));
        expectSameAsModel(f, bits, offset, arg);
        // Noise breaks off at an early illegal code more often than a lightly damaged stream,
        // which checks the state left by errors near the start.
        for (uint8_t& b : bits) b = static_cast<uint8_t>(rng.next());
        expectSameAsModel(f, bits, offset, arg);
    }
}

// ---------------------------------------------------------------- encoders

StatusCode encode(bool intra, const int16_t* block, uint8_t** pp, uint32_t* off, int32_t count, int32_t scan) {
    return intra ? qeviEncodeCoeffsIntra_H261_16s1u(block, pp, off, count, scan)
                 : qeviEncodeCoeffsInter_H261_16s1u(block, pp, off, count, scan);
}

struct EncodeCase {
    const char* name;
    bool intra;
    std::vector<Coef> coeffs;  // raster index and value
    // Limits how many coefficients are coded, not how many positions are scanned. The intra DC
    // counts as one, and values outside 1 to 64 are refused.
    int32_t count;
    int32_t scan;
    std::string bits;  // empty: -11, nothing written
};

TEST(H261Encode, WorkedCases) {
    // A level goes out as the two-bit short form if it is ±1 at position 0 of an inter block, else
    // by its table code, else as an escape. Magnitudes above 127 are cut to 127 first, so -32768
    // becomes -127. An intra DC is clamped to 1..254, and 128 is written as 255, as the code 128
    // is illegal. An inter block with no level has nothing to write and is refused, while an intra
    // block can consist of its DC alone.
    const std::vector<EncodeCase> cases = {
        {"inter -1 alone: 11 then 10", false, {{0, -1}}, 1, 0, "11" + kEob},
        {"inter +1 then a level: 10, code", false, {{0, 1}, {Z[3], -2}}, 64, 0, "10" + code(2, -2) + kEob},
        {"inter level 15 first: run-0 table code", false, {{0, 15}}, 1, 0, code(0, 15) + kEob},
        {"inter level 16 first: escape at run 0", false, {{0, 16}}, 1, 0, escape(0, 16) + kEob},
        {"inter coefficient 0 zero: run counts position 0", false, {{Z[3], 2}}, 1, 0, code(3, 2) + kEob},
        {"inter coefficient 0 zero, count 1 codes one level", false, {{Z[3], 2}, {Z[9], 1}}, 1, 0, code(3, 2) + kEob},
        {"inter with no level", false, {}, 64, 0, ""},
        {"inter: level 6 at run 1 is escaped", false, {{0, 1}, {Z[2], 6}}, 2, 0, "10" + escape(1, 6) + kEob},
        {"inter: level -7 at run 1 is escaped", false, {{0, 1}, {Z[2], -7}}, 2, 0, "10" + escape(1, -7) + kEob},
        {"inter: level 5 at run 2 is escaped", false, {{Z[2], 5}}, 2, 0, escape(2, 5) + kEob},
        {"inter: level 5 at run 1 has a code", false, {{Z[1], -5}}, 2, 0, code(1, -5) + kEob},
        {"inter: level 1 at run 27 is escaped", false, {{Z[27], 1}}, 2, 0, escape(27, 1) + kEob},
        {"levels beyond 127 are coded as 127", false, {{0, 300}, {Z[1], -128}, {Z[2], -32768}}, 64, 0,
         escape(0, 127) + escape(0, -127) + escape(0, -127) + kEob},
        {"the count stops the codes", false, {{0, 2}, {Z[1], 1}, {Z[5], 1}, {Z[9], 1}}, 3, 0,
         code(0, 2) + code(0, 1) + code(3, 1) + kEob},
        {"a count above the levels ends after position 63", false, {{Z[63], 1}}, 64, 0, escape(63, 1) + kEob},
        {"selector -1: no scan", false, {{5, 1}}, 64, -1, code(5, 1) + kEob},
        {"selectors other than -1: zigzag", false, {{5, 1}}, 64, 7, code(static_cast<uint32_t>(
                                                                     std::find(Z, Z + 64, 5) - Z), 1) + kEob},
        {"intra count 1: the DC and 10", true, {{0, 77}, {Z[1], 3}}, 1, 0, bitsOf(77, 8) + kEob},
        {"intra DC 128 is written as 255", true, {{0, 128}}, 64, 0, "1111 1111" + kEob},
        {"intra DC 255 is clamped to 254", true, {{0, 255}}, 64, 0, "1111 1110" + kEob},
        {"intra DC 0 is clamped to 1", true, {{0, 0}, {Z[1], 1}}, 64, 0, "0000 0001" + code(0, 1) + kEob},
        {"intra DC -5 is clamped to 1", true, {{0, -5}}, 64, 0, "0000 0001" + kEob},
        {"intra DC 3000 is clamped to 254", true, {{0, 3000}}, 64, 0, "1111 1110" + kEob},
        {"intra: the DC counts as the first coefficient", true, {{0, 9}, {Z[1], 1}, {Z[4], -1}}, 2, 0,
         bitsOf(9, 8) + code(0, 1) + kEob},
        {"intra: a later level 1 at run 0 is 11s", true, {{0, 9}, {Z[1], -1}}, 64, 0, bitsOf(9, 8) + "111" + kEob},
        {"count 0", false, {{0, 1}}, 0, 0, ""},
        {"count 65", true, {{0, 1}}, 65, 0, ""},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> levels(64, 0);
        for (const Coef& k : c.coeffs) levels[static_cast<size_t>(k.index)] = static_cast<int16_t>(k.value);
        for (const uint32_t offset : {0u, 3u, 7u}) {
            // All ones in the first byte: the bits before the offset must survive the write, and
            // those after it must be replaced by the codes.
            const uint8_t head = 0xFF;
            const std::vector<uint8_t> want = bytesOf(c.bits, offset, head);
            // The stream is exactly as long as the expected output, so the encoder has no spare
            // byte to touch. A refused call gets one byte, enough to see that it stayed as it was.
            const size_t size = c.bits.empty() ? 1 : want.size();
            GuardedStream stream(std::vector<uint8_t>(size, 0x5A));
            stream.data()[0] = head;
            uint8_t* p = stream.data();
            uint32_t off = offset;
            const StatusCode s = encode(c.intra, levels.data(), &p, &off, c.count, c.scan);
            if (c.bits.empty()) {
                EXPECT_EQ(s, QEV_ERR_RANGE);
                EXPECT_EQ(p, stream.data());
                EXPECT_EQ(off, offset);
                EXPECT_EQ(stream.data()[0], head);
                continue;
            }
            EXPECT_EQ(s, QEV_OK);
            // Compares whole bytes, so the unused low bits of the last byte are checked too and
            // not just the codes.
            EXPECT_EQ(std::vector<uint8_t>(stream.data(), stream.data() + size), want);
            EXPECT_EQ((p - stream.data()) * 8 + off, offset + lengthOf(c.bits));
        }
    }
}

TEST(H261Encode, RefusalsChangeNothing) {
    const int16_t block[64] = {1};
    uint8_t bytes[8] = {0xC3, 0x3C, 0, 0, 0, 0, 0, 0};
    uint8_t* nullStream = nullptr;
    for (const bool intra : {false, true}) {
        uint8_t* p = bytes;
        uint32_t off = 2;
        EXPECT_EQ(encode(intra, nullptr, &p, &off, 1, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(encode(intra, block, nullptr, &off, 1, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(encode(intra, block, &p, nullptr, 1, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(encode(intra, block, &nullStream, &off, 1, 0), QEV_ERR_NULL_PTR);
        // After each refused offset `off` must still hold the bad value; the encoder may not
        // normalise it into the pointer.
        for (const uint32_t bad : {8u, 0xFFFFFFFFu}) {
            off = bad;
            EXPECT_EQ(encode(intra, block, &p, &off, 0, 0), QEV_ERR_BIT_OFFSET);  // the offset before the count
            EXPECT_EQ(off, bad);
        }
        off = 2;
        // Both limits are tried from outside, 0 and 65, together with the extreme int32 values,
        // where careless arithmetic on the count could overflow.
        for (const int32_t count : {0, -1, 65, INT32_MIN, INT32_MAX}) EXPECT_EQ(encode(intra, block, &p, &off, count, 0), QEV_ERR_RANGE);
        EXPECT_EQ(p, bytes);
        EXPECT_EQ(off, 2u);
        EXPECT_EQ(bytes[0], 0xC3);
        EXPECT_EQ(bytes[1], 0x3C);
    }
}

// Random blocks (levels beyond the codes' range too) through the encoders,
// against the model's bytes in a stream exactly as long, then back through
// the decoders and the reconstruction.
TEST(H261Encode, RandomBlocksAgainstTheModelAndBack) {
    for (uint64_t seed = 1; seed <= 1500; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const bool intra = seed % 2 == 0;
        std::vector<int16_t> levels = randomBlock(rng, static_cast<int>(rng.range(0, 64)));
        // Every seventh seed gets up to four levels from the whole int16 range, which exercises
        // the cut to ±127 and the DC clamp. As 7 is odd, both intra and inter blocks are reached.
        if (seed % 7 == 0)
            for (int k = 0; k < 4; ++k) levels[static_cast<size_t>(rng.range(0, 63))] = static_cast<int16_t>(rng.range(-32768, 32767));
        // Values 0 to 3 should all behave as zigzag, as the model's order on the next line
        // assumes.
        const int32_t scan = rng.coin() ? -1 : static_cast<int32_t>(rng.range(0, 3));
        const uint8_t* order = scan == -1 ? nullptr : Z;
        const int32_t count = static_cast<int32_t>(rng.range(1, 64));
        const uint32_t offset = static_cast<uint32_t>(rng.range(0, 7));
        const uint8_t head = static_cast<uint8_t>(rng.next());
        qevtest::GuardedArray<int16_t> block(64);
        std::copy(levels.begin(), levels.end(), block.data());

        h::BitString want(offset, head);
        // False means that the block gives no codes, as with an inter block of zeros. The export
        // must then refuse the same block.
        const bool writes = h::encodeBlock(want, block.data(), order, count, intra);
        const std::vector<uint8_t> bytes = want.bytes();
        GuardedStream stream(std::vector<uint8_t>(writes ? bytes.size() : 1, head));
        uint8_t* p = stream.data();
        uint32_t off = offset;
        const StatusCode s = encode(intra, block.data(), &p, &off, count, scan);
        // The encoder works on clamped values, and this makes sure that it does not store them
        // back into the caller's block.
        ASSERT_EQ(std::vector<int16_t>(block.data(), block.data() + 64), levels);
        if (!writes) {
            ASSERT_EQ(s, QEV_ERR_RANGE);
            ASSERT_EQ(p, stream.data());
            continue;
        }
        ASSERT_EQ(s, QEV_OK);
        ASSERT_EQ(std::vector<uint8_t>(stream.data(), stream.data() + bytes.size()), bytes);
        // The model's bit count includes the bits in front of the offset, so it equals the
        // absolute cursor position.
        ASSERT_EQ(static_cast<uint64_t>(p - stream.data()) * 8 + off, want.bitCount());
        // Back: the decoders (with the same scan) and the reconstruction (zigzag) read what the model reads.
        expectSameAsModel(intra ? Fn::DecIntra : Fn::DecInter, bytes, offset, scan);
        // The results are compared with the model and not with `levels`, because the count limit
        // and the clamping mean that the stream need not hold the original block.
        expectSameAsModel(intra ? Fn::RecIntra : Fn::RecInter, bytes, offset, static_cast<int32_t>(rng.range(1, 31)));
    }
}

// Every table-coded pair and an escape at every level, as the first code of an
// inter block and after an intra DC, at every offset: encoded as the model
// writes it and decoded back to the level.
TEST(H261Encode, RoundTripOfEveryCode) {
    for (const bool intra : {false, true}) {
        for (uint32_t offset = 0; offset < 8; ++offset) {
            // Runs stop at 62 so that an intra block, whose codes start after the DC, still ends
            // at position 63 or before.
            for (uint32_t run = 0; run < 63; ++run) {
                // These are the levels that an escape can carry; 0 and -128 are illegal there.
                for (int32_t level = -127; level <= 127; ++level) {
                    if (level == 0) continue;
                    // Trying each escape at each offset would be slow, so the filter below keeps
                    // about one in nine. Run 0 at offset 0 keeps magnitudes 18, 27 and so on, and
                    // other offsets shift the choice. Pairs with a table code skip the filter.
                    const uint32_t magnitude = static_cast<uint32_t>(level < 0 ? -level : level);
                    // Escapes at every level for a few runs, every table code.
                    if (!h::tableCoded(run, magnitude) && run % 9 != (offset + magnitude) % 9) continue;
                    int16_t levels[64] = {};
                    // The run counts the zeros before the level. An inter block starts counting at
                    // position 0, an intra block at position 1, after the DC.
                    const uint32_t pos = intra ? run + 1 : run;
                    levels[Z[pos]] = static_cast<int16_t>(level);
                    // Stays within 1 to 254, so no clamping disturbs the exact comparison below.
                    // The value 128 occurs as well and must return from its special code 255.
                    if (intra) levels[0] = static_cast<int16_t>(1 + (run + magnitude) % 254);
                    // The longest output is 7 offset bits, 8 of DC, 20 of escape and 2 of end of
                    // block, 37 in all. The remaining bytes give the decoder its look-ahead.
                    uint8_t out[32] = {};
                    uint8_t* p = out;
                    uint32_t off = offset;
                    ASSERT_EQ(encode(intra, levels, &p, &off, 64, 0), QEV_OK);
                    h::BitString want(offset);
                    h::encodeBlock(want, levels, Z, 64, intra);
                    const std::vector<uint8_t> bytes = want.bytes();
                    ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), out)) << run << "/" << level << " at " << offset;
                    // Left uninitialised, because the decoder has to write all 64 values itself.
                    int16_t back[64];
                    int32_t last = 0;
                    uint8_t* q = out;
                    uint32_t qoff = offset;
                    ASSERT_EQ(intra ? qeviDecodeCoeffsIntra_H261_1u16s(&q, &qoff, back, &last, 0)
                                    : qeviDecodeCoeffsInter_H261_1u16s(&q, &qoff, back, &last, 0),
                              QEV_OK);
                    ASSERT_EQ(last, static_cast<int32_t>(pos));
                    ASSERT_TRUE(std::equal(levels, levels + 64, back)) << run << "/" << level << " at " << offset;
                    // The decoder must stop at the very bit where the encoder stopped, or the next
                    // block in a stream would be read from the wrong place.
                    ASSERT_EQ(q, p);
                    ASSERT_EQ(qoff, off);
                }
            }
        }
    }
}

}  // namespace
