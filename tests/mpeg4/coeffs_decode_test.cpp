// MPEG-4 coefficient and intra DC decoding: the worked cases of the code
// syntax, the refusals, and the exports against the bit-by-bit model on valid,
// damaged and random streams cut right where the decoders may stop reading.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "coeffs_test_util.h"
#include "support/random.h"

namespace {

using namespace mpeg4test;
using qevtest::Rng;

// Maps a scan position to its raster index. The tables below count positions in scan order, so
// Z[1] is where the second coefficient of a zigzag block must land.
const uint8_t* const Z = qev::ZigzagScan8x8;

// The meaning of index depends on the table: forward cases give a raster index, backward cases a
// scan position. Both end up as a plain index into the 64 expected values.
struct Coef {
    int index;
    int value;
};

struct ForwardCase {
    const char* name;
    ForwardCall call;
    uint32_t offset;
    std::string bits;
    StatusCode status;
    // Scan position of the last coefficient placed. It stays -1 when nothing was placed, and on an
    // overrun it is the position that was asked for: after position 60, a run of 3 gives 61 + 3 =
    // 64.
    int32_t last;
    std::vector<Coef> coeffs;  // raster index and value; every other coefficient is 0 (or the kept DC)
    int64_t consumed;          // bits moved over on success
};

// The fields are, in order, intra, reversible, dcSeparate and the scan selector.
constexpr ForwardCall kInter{false, false, false, 0};
constexpr ForwardCall kIntra{true, false, false, 0};
constexpr ForwardCall kRvlcInter{false, true, false, 0};

// Works on a copy, so the shared constants above keep their values. withDcSeparate does the same.
ForwardCall withScan(ForwardCall c, int32_t scan) {
    c.scan = scan;
    return c;
}
ForwardCall withDcSeparate(ForwardCall c) {
    c.dcSeparate = true;
    return c;
}

// Builds a third-mode escape of 7 + 2 + 1 + 6 + 1 + 12 + 1 = 30 bits. The level is a 12-bit two's
// complement number, so the mask turns -2047 into 0x801 and the code carries no separate sign bit.
// The markers are parameters so that cases can set one to 0 and expect a refusal.
std::string third(uint32_t last, uint32_t run, int32_t level, uint32_t marker1 = 1, uint32_t marker2 = 1) {
    return "0000011 11 " + bitsOf(last, 1) + " " + bitsOf(run, 6) + " " + bitsOf(marker1, 1) + " " +
           bitsOf(static_cast<uint32_t>(level) & 0xFFFu, 12) + " " + bitsOf(marker2, 1);
}
// Builds a reversible escape, also 30 bits: 5 + 1 + 6 + 1 + 11 + 1 + 5. Here the level is a
// magnitude and the sign is the last bit of the tail, so tail 0 is positive, tail 1 negative, and
// tail 2 (00010) is an illegal code.
std::string rvlcEscape(uint32_t last, uint32_t run, uint32_t level, uint32_t tail) {
    return "00001 " + bitsOf(last, 1) + " " + bitsOf(run, 6) + " 1 " + bitsOf(level, 11) + " 1 " + bitsOf(tail, 5);
}
// Counts only the digits, because the case strings contain spaces for reading: "0111 1" is 5 bits.
int64_t lengthOf(const std::string& bits) {
    int64_t n = 0;
    for (char ch : bits) n += ch == '0' || ch == '1';
    return n;
}

// Put into coefficient 0 before the decode. With a separate DC it must survive; otherwise it must
// be replaced by 0 or by a decoded level, so a decoder that wrongly keeps or clears it is noticed.
constexpr int16_t kKeptDc = 77;

// Decodes one case and compares the status, the last position, the whole block and the cursor.
// Failing cases get the same block check: the block must be cleared and must hold just the
// coefficients decoded before the illegal code.
void runForwardCase(const ForwardCase& c) {
    SCOPED_TRACE(c.name);
    // Fills the bits in front of the offset, which do not belong to the code. With mixed ones and
    // zeros there, a decoder that starts at the wrong bit reads something else.
    const uint8_t head = 0xA5;
    std::vector<uint8_t> bytes = bytesOf(c.bits, c.offset, head);
    bytes.resize(bytes.size() + 4, 0x00);  // the look-ahead; zeros are no code
    GuardedStream stream(bytes);
    GuardedBlock block;
    block[0] = kKeptDc;
    uint8_t* p = stream.data();
    uint32_t off = c.offset;
    // No case expects this value, so the decoder has to write the last position on illegal codes
    // as well.
    int32_t last = 12345;
    EXPECT_EQ(callForward(c.call, &p, &off, block.data(), &last), c.status);
    EXPECT_EQ(last, c.last);
    std::vector<int16_t> expected(64, 0);
    if (c.call.intra && c.call.dcSeparate) expected[0] = kKeptDc;
    for (const Coef& k : c.coeffs) expected[static_cast<size_t>(k.index)] = static_cast<int16_t>(k.value);
    EXPECT_EQ(block.values(), expected);
    EXPECT_TRUE(block.frontIntact());
    // After an illegal code the cursor must be back at the start, even if several codes were
    // decoded before it.
    const int64_t moved = c.status == QEV_OK ? c.consumed : 0;
    // Compares the cursor as one bit number, whatever mix of byte pointer and offset it is held
    // in: 30 bits from offset 7 end at bit 37, which is byte 4, offset 5.
    EXPECT_EQ((p - stream.data()) * 8 + off, c.offset + moved);
    // The mask selects the bits before the offset: for offset 3 its low byte is 0xE0, the top
    // three bits. At offset 0 the low byte is empty and nothing is compared.
    EXPECT_EQ(stream.data()[0] & (0xFF00u >> c.offset), head & (0xFF00u >> c.offset));
}

TEST(Mpeg4Decode, WorkedCases) {
    // A final code of 5 bits with run 0 and level 1. Appended to a case, it puts a 1 directly
    // after the coefficient before it, which also proves that the previous code was read to its
    // exact end.
    const std::string end = tcoef(false, 1, 0, 1);  // inter 0111 0
    const std::string endIntra = tcoef(true, 1, 0, 1);
    // A code lands at the previous position + run + 1, counting from -1, or from 0 with a separate
    // DC. The first escape mode adds the largest level to the coded one: 12 + 12 = 24. The second
    // adds the largest run plus 1: code 110 has run 1, so 1 + 26 + 1 = 28 and the coefficient
    // lands at Z[28]. Selectors that name no scan are not refused: positions are then used
    // directly as raster indices.
    const std::vector<ForwardCase> cases = {
        {"inter 0111 1 is -1 at position 0", kInter, 0, "0111 1", QEV_OK, 0, {{0, -1}}, 5},
        {"intra 110 is level 2 at run 0", kIntra, 3, "110 0" + endIntra, QEV_OK, 1, {{0, 2}, {Z[1], 1}}, 9},
        {"inter 110 is run 1, level 1", kInter, 3, "110 0" + end, QEV_OK, 2, {{Z[1], 1}, {Z[2], 1}}, 9},
        {"first escape mode adds LMAX", kInter, 5, "0000011 0" + tcoef(false, 0, 0, 12) + end, QEV_OK, 1,
         {{0, 24}, {Z[1], 1}}, 8 + lengthOf(tcoef(false, 0, 0, 12)) + 5},
        {"second escape mode adds RMAX + 1", kInter, 1, "0000011 10 110 1" + end, QEV_OK, 29,
         {{Z[28], -1}, {Z[29], 1}}, 13 + 5},
        {"third escape mode level 0 is a zero coefficient for inter", kInter, 7, third(0, 2, 0) + tcoef(false, 1, 0, 3),
         QEV_OK, 3, {{Z[3], 3}}, 30 + lengthOf(tcoef(false, 1, 0, 3))},
        {"third escape mode level 0 is illegal for intra", kIntra, 7, third(0, 2, 0) + endIntra, QEV_ERR_ILLEGAL_CODE,
         -1, {}, 0},
        {"third escape mode keeps the sign in the level", kInter, 2, third(1, 0, -2047), QEV_OK, 0, {{0, -2047}}, 30},
        {"a run from 60 to 64 overruns", kInter, 0, third(0, 60, 1) + tcoef(false, 0, 3, 1), QEV_ERR_ILLEGAL_CODE, 64,
         {{Z[60], 1}}, 0},
        {"a separate DC is kept and the first code lands at 1", withDcSeparate(kIntra), 4, tcoef(true, 1, 0, -4),
         QEV_OK, 1, {{Z[1], -4}}, lengthOf(tcoef(true, 1, 0, -4))},
        {"intra without a separate DC clears coefficient 0 too", kIntra, 0, tcoef(true, 1, 1, 1), QEV_OK, 1,
         {{Z[1], 1}}, lengthOf(tcoef(true, 1, 1, 1))},
        {"intra selector 7 is no scan", withScan(kIntra, 7), 0, tcoef(true, 0, 2, 1) + endIntra, QEV_OK, 3,
         {{2, 1}, {3, 1}}, lengthOf(tcoef(true, 0, 2, 1)) + 5},
        {"inter selector 2 is no scan", withScan(kInter, 2), 0, tcoef(false, 0, 2, 1) + end, QEV_OK, 3,
         {{2, 1}, {3, 1}}, lengthOf(tcoef(false, 0, 2, 1)) + 5},
        {"intra selector 2 is alternate horizontal", withScan(kIntra, 2), 0, tcoef(true, 0, 4, 1) + endIntra, QEV_OK, 5,
         {{qev::AlternateHorizontalScan8x8[4], 1}, {qev::AlternateHorizontalScan8x8[5], 1}},
         lengthOf(tcoef(true, 0, 4, 1)) + 5},
        {"inter selector 1 is alternate vertical", withScan(kInter, 1), 0, tcoef(false, 0, 4, 1) + end, QEV_OK, 5,
         {{qev::AlternateVerticalScan8x8[4], 1}, {qev::AlternateVerticalScan8x8[5], 1}},
         lengthOf(tcoef(false, 0, 4, 1)) + 5},
        {"nine zeros are no code", kInter, 6, "000000000 111", QEV_ERR_ILLEGAL_CODE, -1, {}, 0},
        {"an illegal code keeps what came before", kInter, 0, "10 1 000000000", QEV_ERR_ILLEGAL_CODE, 0, {{0, -1}}, 0},
        {"an escape in the first escape mode", kInter, 0, "0000011 0 0000011" + end, QEV_ERR_ILLEGAL_CODE, -1, {}, 0},
        {"an escape in the second escape mode", kIntra, 0, "0000011 10 0000011" + endIntra, QEV_ERR_ILLEGAL_CODE, -1,
         {}, 0},
        {"nine zeros in the first escape mode", kInter, 0, "0000011 0 000000000", QEV_ERR_ILLEGAL_CODE, -1, {}, 0},
        {"a first marker bit 0", kInter, 0, third(1, 0, 5, 0, 1), QEV_ERR_ILLEGAL_CODE, -1, {}, 0},
        {"a second marker bit 0", kIntra, 0, third(1, 0, 5, 1, 0), QEV_ERR_ILLEGAL_CODE, -1, {}, 0},
        {"third escape mode level -2048", kInter, 0, third(1, 0, -2048), QEV_ERR_ILLEGAL_CODE, -1, {}, 0},
        {"reversible 1110 then 10111", kRvlcInter, 0, "111 0 1011 1", QEV_OK, 2, {{Z[1], 1}, {Z[2], -1}}, 9},
        {"reversible escape, sign 1", kRvlcInter, 3, rvlcEscape(1, 3, 5, 1), QEV_OK, 3, {{Z[3], -5}}, 30},
        {"reversible escape, tail 00010", kRvlcInter, 3, rvlcEscape(1, 3, 5, 2), QEV_ERR_ILLEGAL_CODE, -1, {}, 0},
        {"reversible escape, level 0", kRvlcInter, 3, rvlcEscape(1, 3, 0, 0), QEV_ERR_ILLEGAL_CODE, -1, {}, 0},
        {"reversible escape, a marker 0", kRvlcInter, 0,
         "00001 1 000011 0 00000000101 1 00000", QEV_ERR_ILLEGAL_CODE, -1, {}, 0},
        {"reversible, five zeros", kRvlcInter, 0, "00000 111", QEV_ERR_ILLEGAL_CODE, -1, {}, 0},
        {"reversible run past 63", kRvlcInter, 0, rvlcEscape(0, 63, 1, 0) + rvlc(false, 1, 0, 1), QEV_ERR_ILLEGAL_CODE,
         64, {{Z[63], 1}}, 0},
        {"reversible intra with a separate DC", withDcSeparate(ForwardCall{true, true, false, 0}), 5,
         rvlc(true, 0, 0, 2) + rvlc(true, 1, 1, 1), QEV_OK, 3, {{Z[1], 2}, {Z[3], 1}},
         lengthOf(rvlc(true, 0, 0, 2) + rvlc(true, 1, 1, 1))},
        {"reversible intra without it starts at 0", ForwardCall{true, true, false, 0}, 5, rvlc(true, 1, 0, -3), QEV_OK,
         0, {{0, -3}}, lengthOf(rvlc(true, 1, 0, -3))},
    };
    for (const ForwardCase& c : cases) runForwardCase(c);
}

// ---------------------------------------------------------------- intra DC

struct DcCase {
    const char* name;
    // Only 0 selects the luminance size codes. The cases use -1, 1, 2 and 5 to show that other
    // values select chrominance.
    int32_t blockType;
    uint32_t offset;
    std::string bits;
    StatusCode status;
    // Kept apart from the status because the two can disagree: a bad marker bit is reported as an
    // illegal code after the DC has already been stored.
    bool written;
    int16_t dc;
    int64_t consumed;
};

TEST(Mpeg4Decode, DcWorkedCases) {
    // The size code tells how many value bits follow. A value with top bit 1 stands for itself;
    // with top bit 0, 2^size - 1 is subtracted: after 001 (size 4), 0110 is 6 - 15 = -9. A marker
    // bit follows from size 9 on, so size 8 takes 7 + 8 = 15 bits and the longest chrominance code
    // 12 + 12 + 1 = 25.
    const std::vector<DcCase> cases = {
        {"luminance 011 is 0", 0, 6, "011", QEV_OK, true, 0, 3},
        {"luminance 001 0110 is -9", 0, 0, "001 0110", QEV_OK, true, -9, 7},
        {"chrominance 0001 1011 is 11, a whole byte", 1, 0, "0001 1011", QEV_OK, true, 11, 8},
        {"the longest chrominance code", 1, 7, "000000000001 100000000000 1", QEV_OK, true, 2048, 25},
        {"the longest chrominance code, negative", 5, 3, "000000000001 000000000000 1", QEV_OK, true, -4095, 25},
        {"the longest luminance code", 0, 1, "00000000001 011111111111 1", QEV_OK, true, -2048, 24},
        {"luminance 11 is size 1", 0, 0, "11 1", QEV_OK, true, 1, 3},
        {"block type 2 reads chrominance codes", 2, 0, "11 1", QEV_OK, true, 0, 2},
        {"eleven zeros: luminance size too long", 0, 2, "00000000000 1", QEV_ERR_ILLEGAL_CODE, false, 0, 0},
        {"twelve zeros: chrominance size too long", -1, 2, "000000000000 1", QEV_ERR_ILLEGAL_CODE, false, 0, 0},
        {"a marker 0 after size 9: the DC is written", 0, 4, "00000001 100101100 0", QEV_ERR_ILLEGAL_CODE, true, 300,
         0},
        {"size 8 has no marker", 0, 0, "0000001 00000000", QEV_OK, true, -255, 15},
    };
    for (const DcCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = bytesOf(c.bits, c.offset, 0x5A);
        bytes.resize(bytes.size() + 4, 0x00);
        GuardedStream stream(bytes);
        qevtest::GuardedArray<int16_t> dc(1);
        // A pattern no case decodes to, so an output left alone can be told from one that was
        // written.
        dc[0] = 0x3C3C;
        uint8_t* p = stream.data();
        uint32_t off = c.offset;
        EXPECT_EQ(qeviDecodeDCIntra_MPEG4_1u16s(&p, &off, dc.data(), c.blockType), c.status);
        EXPECT_EQ(dc[0], c.written ? c.dc : int16_t{0x3C3C});
        EXPECT_EQ((p - stream.data()) * 8 + off, c.offset + (c.status == QEV_OK ? c.consumed : 0));
    }
}

// ---------------------------------------------------------------- backward

struct BackCase {
    const char* name;
    bool intra;
    bool dcSeparate;
    std::vector<std::string> codes;  // in stream order; the first is the preceding block's final code
    StatusCode status;
    // On success, the position of the block's final coefficient once it has been moved into place.
    // On failure, the position where the next code would have gone, which can be below the start,
    // as in -2.
    int32_t last;
    std::vector<Coef> coeffs;  // scan positions
};

std::vector<std::string> repeat(const std::string& code, int n) { return std::vector<std::string>(static_cast<size_t>(n), code); }

std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Going backwards, the first position is not known until the end, so coefficients are placed from
// 63 downwards and then moved. One code with run 5 goes to 63 and leaves the next place at 57; the
// 58 free positions down to 0 are the shift, and 63 - 58 = 5. On an illegal code nothing is moved,
// which is why those cases expect values at 62 and 63.
TEST(Mpeg4Decode, BackwardWorkedCases) {
    const std::string before = rvlc(false, 1, 0, 1);
    std::vector<Coef> full;
    for (int i = 0; i < 64; ++i) full.push_back({i, 1});
    // The overrun with -2 goes: level 1 at 63, level 9 at 62, then its run of 63 leads to 62 - 64
    // = -2. With a separate DC position 0 is already taken, so a run of 62 from position 63 leaves
    // the next code no place. Exactly 64 codes fill the block with shift 0, and a 65th has nowhere
    // to go.
    const std::vector<BackCase> cases = {
        {"one code, last 1, run 5", false, false, {before, rvlc(false, 1, 5, -1)}, QEV_OK, 5, {{5, -1}}},
        {"a first code with last 0", false, false, {before, rvlc(false, 0, 0, 1)}, QEV_ERR_ILLEGAL_CODE, 63, {}},
        {"intra with a separate DC fills from 1", true, true, {before, rvlc(true, 0, 0, 3), rvlc(true, 1, 0, 1)}, QEV_OK,
         2, {{1, 3}, {2, 1}}},
        {"intra without it fills from 0", true, false, {before, rvlc(true, 0, 0, 3), rvlc(true, 1, 1, 1)}, QEV_OK, 2,
         {{0, 3}, {2, 1}}},
        {"64 codes of run 0: shift 0", false, false,
         join({{before}, repeat(rvlc(false, 0, 0, 1), 63), {rvlc(false, 1, 0, 1)}}), QEV_OK, 63, full},
        {"65 codes: the last one has no place", false, false,
         join({{before}, repeat(rvlc(false, 0, 0, 1), 64), {rvlc(false, 1, 0, 1)}}), QEV_ERR_ILLEGAL_CODE, -1, full},
        {"an escape read backwards", false, false, {before, rvlcEscape(0, 7, 1000, 1), rvlc(false, 1, 0, 2)}, QEV_OK, 8,
         {{7, -1000}, {8, 2}}},
        {"runs reaching below the start move nothing", false, false, {before, rvlcEscape(0, 63, 9, 0),
                                                                       rvlc(false, 1, 0, 1)},
         QEV_ERR_ILLEGAL_CODE, -2, {{62, 9}, {63, 1}}},
        {"with a separate DC, a run onto position 0", true, true, {before, rvlc(true, 0, 0, 1), rvlcEscape(1, 62, 4, 0)},
         QEV_ERR_ILLEGAL_CODE, 0, {{63, 4}}},
        {"an illegal code keeps the top positions", false, false, {before, "0000 0000 0000", rvlc(false, 0, 1, 1),
                                                                    rvlc(false, 1, 0, 1)},
         QEV_ERR_ILLEGAL_CODE, 60, {{62, 1}, {63, 1}}},
    };
    for (const BackCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bits;
        for (const std::string& code : c.codes) bits += code;
        for (uint32_t startOffset = 0; startOffset < 8; startOffset += 3) {
            // The stream starts 4 bytes before its first bit, right after an unreadable page.
            std::vector<uint8_t> bytes(4, 0xFF);
            const std::vector<uint8_t> body = bytesOf(bits, startOffset, 0xFF, 1);
            bytes.insert(bytes.end(), body.begin(), body.end());
            GuardedStream stream(bytes, true);
            // The 32 is the 4 bytes put in front. With start offset 3 and 35 code bits, the last
            // bit is 32 + 3 + 35 - 1 = 69.
            const int64_t lastBit = 32 + startOffset + lengthOf(bits) - 1;
            // A backward decoder is handed the position of the last bit of the block itself, not
            // of the bit after it. Bit 69 is byte 8, offset 5.
            uint8_t* p = stream.data() + lastBit / 8;
            uint32_t off = static_cast<uint32_t>(lastBit % 8);
            GuardedBlock block;
            block[0] = kKeptDc;
            int32_t last = 12345;
            const StatusCode s = c.intra ? qeviDecodeCoeffsIntraRVLCBack_MPEG4_1u16s(&p, &off, block.data(), &last,
                                                                                      c.dcSeparate ? 1 : 0)
                                         : qeviDecodeCoeffsInterRVLCBack_MPEG4_1u16s(&p, &off, block.data(), &last);
            EXPECT_EQ(s, c.status);
            EXPECT_EQ(last, c.last);
            std::vector<int16_t> expected(64, 0);
            if (c.intra && c.dcSeparate) expected[0] = kKeptDc;
            for (const Coef& k : c.coeffs) expected[static_cast<size_t>(k.index)] = static_cast<int16_t>(k.value);
            EXPECT_EQ(block.values(), expected);
            const int64_t cursor = (p - stream.data()) * 8 + off;
            // On success the cursor rests on the last bit of the preceding block's final code,
            // which is just where a backward decode of that block would begin. On failure it has
            // not moved.
            EXPECT_EQ(cursor, s == QEV_OK ? 32 + startOffset + lengthOf(c.codes[0]) - 1 : lastBit);
        }
    }
}

// ---------------------------------------------------------------- refusals

TEST(Mpeg4Decode, RefusalsChangeNothing) {
    // The cursor is placed in the middle of this array, so there are bytes on both sides of it for
    // forward and backward decoders.
    uint8_t bytes[16] = {0x71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t* nullStream = nullptr;
    // 8 is the first offset outside a byte. The two largest values turn negative when taken as
    // signed, so a signed check for "less than 8" would let them through.
    for (const uint32_t bad : {8u, 9u, 0xFFFFFFFFu, 0x80000000u}) {
        uint8_t* p = bytes + 8;
        uint32_t off = bad;
        int16_t block[64];
        std::fill(block, block + 64, int16_t{7});
        int32_t last = 99;
        int16_t dc = 5;
        // The five calls share the same variables, and the checks come after the last of them, so
        // a change made by any one call is caught.
        EXPECT_EQ(qeviDecodeCoeffsInter_MPEG4_1u16s(&p, &off, block, &last, 0, 0), QEV_ERR_BIT_OFFSET);
        EXPECT_EQ(qeviDecodeCoeffsIntra_MPEG4_1u16s(&p, &off, block, &last, 1, 1, 0), QEV_ERR_BIT_OFFSET);
        EXPECT_EQ(qeviDecodeDCIntra_MPEG4_1u16s(&p, &off, &dc, 0), QEV_ERR_BIT_OFFSET);
        EXPECT_EQ(qeviDecodeCoeffsInterRVLCBack_MPEG4_1u16s(&p, &off, block, &last), QEV_ERR_BIT_OFFSET);
        EXPECT_EQ(qeviDecodeCoeffsIntraRVLCBack_MPEG4_1u16s(&p, &off, block, &last, 0), QEV_ERR_BIT_OFFSET);
        EXPECT_EQ(p, bytes + 8);
        EXPECT_EQ(off, bad);
        EXPECT_EQ(last, 99);
        EXPECT_EQ(dc, 5);
        EXPECT_EQ(std::count(block, block + 64, int16_t{7}), 64);
        // A null pointer comes before the offset.
        EXPECT_EQ(qeviDecodeCoeffsInter_MPEG4_1u16s(&nullStream, &off, block, &last, 0, 0), QEV_ERR_NULL_PTR);
    }
    uint8_t* p = bytes + 8;
    // From here the offset is valid and each call has exactly one null: an argument itself, or the
    // stream pointer it points to. The outputs can stay uninitialized because a refusal must come
    // before they are used.
    uint32_t off = 0;
    int16_t block[64];
    int32_t last;
    int16_t dc;
    EXPECT_EQ(qeviDecodeCoeffsInter_MPEG4_1u16s(nullptr, &off, block, &last, 0, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeCoeffsInter_MPEG4_1u16s(&p, nullptr, block, &last, 0, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeCoeffsInter_MPEG4_1u16s(&p, &off, nullptr, &last, 1, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeCoeffsInter_MPEG4_1u16s(&p, &off, block, nullptr, 0, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeCoeffsIntra_MPEG4_1u16s(nullptr, &off, block, &last, 0, 0, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeCoeffsIntra_MPEG4_1u16s(&p, nullptr, block, &last, 0, 0, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeCoeffsIntra_MPEG4_1u16s(&p, &off, nullptr, &last, 0, 1, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeCoeffsIntra_MPEG4_1u16s(&p, &off, block, nullptr, 1, 0, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeCoeffsIntra_MPEG4_1u16s(&nullStream, &off, block, &last, 0, 0, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeDCIntra_MPEG4_1u16s(nullptr, &off, &dc, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeDCIntra_MPEG4_1u16s(&p, nullptr, &dc, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeDCIntra_MPEG4_1u16s(&p, &off, nullptr, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeDCIntra_MPEG4_1u16s(&nullStream, &off, &dc, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeCoeffsInterRVLCBack_MPEG4_1u16s(nullptr, &off, block, &last), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeCoeffsInterRVLCBack_MPEG4_1u16s(&p, nullptr, block, &last), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeCoeffsInterRVLCBack_MPEG4_1u16s(&p, &off, nullptr, &last), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeCoeffsInterRVLCBack_MPEG4_1u16s(&p, &off, block, nullptr), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeCoeffsInterRVLCBack_MPEG4_1u16s(&nullStream, &off, block, &last), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeCoeffsIntraRVLCBack_MPEG4_1u16s(nullptr, &off, block, &last, 1), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeCoeffsIntraRVLCBack_MPEG4_1u16s(&p, nullptr, block, &last, 1), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeCoeffsIntraRVLCBack_MPEG4_1u16s(&p, &off, nullptr, &last, 1), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeCoeffsIntraRVLCBack_MPEG4_1u16s(&p, &off, block, nullptr, 1), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeCoeffsIntraRVLCBack_MPEG4_1u16s(&nullStream, &off, block, &last, 1), QEV_ERR_NULL_PTR);
    EXPECT_EQ(p, bytes + 8);
}

// ---------------------------------------------------------------- against the model

// A stream of blocks the model writes, then damaged or replaced by noise.
std::vector<uint8_t> trialStream(Rng& rng, const ForwardCall& call, uint32_t offset, uint8_t head, int kind) {
    std::vector<uint8_t> bytes;
    if (kind < 2) {
        m::BitString s(offset, head);
        // The decoder under test reads just the first block. The others put real codes behind it,
        // so reading on past its end would find something plausible.
        for (int b = 0; b < 3; ++b) {
            int16_t block[64];
            const uint8_t* order = encodeOrder(call.intra, call.scan);
            m::realisticBlock([&rng] { return rng.next(); }, block, order, static_cast<uint32_t>(rng.range(1, 100)));
            // Sets scan position 63, through the scan order if there is one, so the block is not
            // entirely zero whatever was drawn.
            block[order != nullptr ? order[63] : 63] = 1;
            m::encodeBlock(s, block, order, static_cast<int32_t>(rng.range(1, 64)), call.intra, call.reversible,
                           call.intra && call.dcSeparate ? 1 : 0);
        }
        bytes = s.bytes();
        if (kind == 1)  // damaged: a few flipped bits
            for (int i = 0; i < 3; ++i) {
                // The range includes both ends, hence the - 1. The same bit can be drawn twice and
                // flip back, so the damage may be smaller than three bits.
                const size_t at = static_cast<size_t>(rng.range(0, static_cast<int64_t>(bytes.size()) - 1));
                bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1u << rng.range(0, 7)));
            }
    }
    // Noise after (or instead of) the blocks; zero bytes often, to reach the escapes.
    while (bytes.size() < 600) bytes.push_back(rng.coin() ? static_cast<uint8_t>(rng.next()) : 0);
    // Restores the bits in front of the offset, which the noise has overwritten: for offset 3, the
    // top three bits come from head and the low five stay noise.
    if (kind == 2) bytes[0] = static_cast<uint8_t>((head & (0xFF00u >> offset)) | (bytes[0] & (0xFFu >> offset)));
    return bytes;
}

// Runs the model first, then cuts the stream according to how far the model looked. The decoder
// has to give the same result from a stream that ends 4 bytes later.
TEST(Mpeg4Decode, ForwardMatchesTheModel) {
    // 0, 1 and 2 can select a scan; the others, negative ones included, must be handled as the
    // model handles them.
    const int32_t scans[] = {0, 1, 2, -1, 3, 7, INT32_MIN};
    for (uint64_t seed = 1; seed <= 3000; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        // A fresh generator for each seed makes a trial independent of the ones before it, so the
        // traced seed alone reproduces a failure. Adding, removing or reordering a draw changes
        // the trials that all seeds produce.
        Rng rng(seed);
        const ForwardCall call{rng.coin(), rng.range(0, 2) == 0, rng.coin(), scans[rng.range(0, 6)]};
        const uint32_t offset = static_cast<uint32_t>(rng.range(0, 7));
        const uint8_t head = static_cast<uint8_t>(rng.next());
        const std::vector<uint8_t> bytes = trialStream(rng, call, offset, head, static_cast<int>(rng.range(0, 2)));

        // The position before the first code: -1 lets a code with run 0 land at 0, while 0 makes
        // it land at 1 and leaves the DC alone.
        const int32_t start = call.intra && call.dcSeparate ? 0 : -1;
        std::vector<int16_t> expected(64, 0);
        expected[0] = static_cast<int16_t>(start == 0 ? rng.next() : 0);
        // Saved before the model runs, because the model decodes straight into expected and the
        // decoder needs the same starting DC.
        const int16_t dc = expected[0];
        const m::DecodeResult want = m::decodeForward(bytes.data(), offset, call.intra, call.reversible, start,
                                                      decodeOrder(call.intra, call.scan), expected.data());
        // The stream ends 4 bytes after the last byte the model looked at.
        const size_t needed = static_cast<size_t>(want.highest / 8) + 5;
        ASSERT_LE(needed, bytes.size());
        GuardedStream stream(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(needed)));
        // A random start value instead of 0, so that a coefficient the decoder forgets to clear
        // differs from the model's block.
        GuardedBlock block(static_cast<int16_t>(rng.next()));
        block[0] = dc;
        uint8_t* p = stream.data();
        uint32_t off = offset;
        int32_t last = 12345;
        ASSERT_EQ(callForward(call, &p, &off, block.data(), &last), want.status);
        ASSERT_EQ(last, want.lastPos);
        ASSERT_EQ(block.values(), expected);
        ASSERT_TRUE(block.frontIntact());
        ASSERT_EQ((p - stream.data()) * 8 + off, want.end);
    }
}

TEST(Mpeg4Decode, DcMatchesTheModel) {
    for (uint64_t seed = 1; seed <= 2000; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        // Covers both sides of 0: the model is told only whether the type differs from 0.
        const int32_t blockType = static_cast<int32_t>(rng.range(-1, 2));
        const uint32_t offset = static_cast<uint32_t>(rng.range(0, 7));
        std::vector<uint8_t> bytes(16);
        // Three bytes in four are the AND of two draws, so their bits are 1 only a quarter of the
        // time. That makes the long runs of zeros that begin the large sizes, and the ones too
        // long to be legal, turn up often enough.
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng.range(0, 3) == 0 ? rng.next() : rng.next() & rng.next());
        const m::DcResult want = m::decodeDc(bytes.data(), offset, blockType != 0);
        // 16 bytes are enough: 25 bits from offset 7 end in byte 3, which needs 8 bytes with the
        // look-ahead.
        GuardedStream stream(std::vector<uint8_t>(bytes.begin(), bytes.begin() + want.highest / 8 + 5));
        uint8_t* p = stream.data();
        uint32_t off = offset;
        int16_t dc = 0x3C3C;
        ASSERT_EQ(qeviDecodeDCIntra_MPEG4_1u16s(&p, &off, &dc, blockType), want.status);
        ASSERT_EQ(dc, want.written ? want.dc : int16_t{0x3C3C});
        ASSERT_EQ((p - stream.data()) * 8 + off, want.end);
    }
}

TEST(Mpeg4Decode, BackwardMatchesTheModel) {
    for (uint64_t seed = 1; seed <= 3000; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        // dcSeparate can be true only for intra, since the inter function has no such argument.
        // The second draw is skipped for inter.
        const bool intra = rng.coin(), dcSeparate = intra && rng.coin();
        const int kind = static_cast<int>(rng.range(0, 2));
        // Noise, then (kinds 0 and 1) a preceding final code and a block.
        std::vector<uint8_t> bytes(300);
        for (uint8_t& b : bytes) b = rng.coin() ? static_cast<uint8_t>(rng.next()) : 0;
        m::BitString s(0, 0);
        for (uint8_t b : bytes) s.put(b, 8);
        // Kind 2 has no block to end, so the decode starts at a random bit of the last noise byte.
        int64_t lastBit = 8 * 300 - 1 - rng.range(0, 7);
        if (kind < 2) {
            // Writes a code with last 1, run 0 to 3 and level 1, followed by its sign bit. It is
            // what stops the backward decode of an undamaged block.
            s.putWord(m::codes().rvlc(intra).find(1, static_cast<uint32_t>(rng.range(0, 3)), 1)->word);
            s.putBit(static_cast<uint32_t>(rng.next() & 1u));
            int16_t block[64];
            m::realisticBlock([&rng] { return rng.next(); }, block, nullptr, static_cast<uint32_t>(rng.range(1, 100)));
            block[63] = 2;
            m::encodeBlock(s, block, nullptr, 64, intra, true, dcSeparate ? 1 : 0);
            lastBit = static_cast<int64_t>(s.bitCount()) - 1;
            bytes = s.bytes();
            if (kind == 1) {
                // Flips one bit among the last 201, close to where the decode begins, so it often
                // hits a code that is read. The 2400 noise bits in front keep the index from going
                // negative.
                const int64_t at = lastBit - rng.range(0, 200);
                bytes[static_cast<size_t>(at / 8)] ^= static_cast<uint8_t>(0x80u >> (at % 8));
            }
        }
        bytes.resize(bytes.size() + 4, 0x00);
        const int32_t start = dcSeparate ? 0 : -1;
        std::vector<int16_t> expected(64, 0);
        expected[0] = static_cast<int16_t>(dcSeparate ? rng.next() : 0);
        const int16_t dc = expected[0];
        const m::DecodeResult want = m::decodeBackward(bytes.data(), lastBit, intra, start, expected.data());
        // The stream starts 4 bytes before the first byte the model looked at.
        const int64_t first = want.lowest / 8 - 4;
        ASSERT_GE(first, 0);
        // The copy also ends with the byte that holds the last bit, so nothing of the original
        // stream follows the starting point.
        GuardedStream stream(std::vector<uint8_t>(bytes.begin() + first, bytes.begin() + lastBit / 8 + 1), true);
        GuardedBlock block(static_cast<int16_t>(rng.next()));
        block[0] = dc;
        // The cut moved the start of the stream by first bytes, so the byte index is reduced by as
        // much. The bit offset is unaffected because the cut falls on a byte boundary.
        uint8_t* p = stream.data() + (lastBit / 8 - first);
        uint32_t off = static_cast<uint32_t>(lastBit % 8);
        int32_t last = 12345;
        const StatusCode status = intra ? qeviDecodeCoeffsIntraRVLCBack_MPEG4_1u16s(&p, &off, block.data(), &last, dcSeparate)
                                        : qeviDecodeCoeffsInterRVLCBack_MPEG4_1u16s(&p, &off, block.data(), &last);
        ASSERT_EQ(status, want.status);
        ASSERT_EQ(last, want.lastPos);
        ASSERT_EQ(block.values(), expected);
        ASSERT_TRUE(block.frontIntact());
        // Adding first * 8 turns the position back into a bit number of the uncut stream, which is
        // what the model reports.
        ASSERT_EQ((p - stream.data()) * 8 + off + first * 8, want.end);
    }
}

}  // namespace
