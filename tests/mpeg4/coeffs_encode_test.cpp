// MPEG-4 coefficient and intra DC encoding: the worked cases of the code
// syntax, the counts and levels the encoders settle, the refusals, and the
// exports against the bit-by-bit model in streams that end exactly after the
// last byte the model writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "coeffs_test_util.h"
#include "support/random.h"

namespace {

using namespace mpeg4test;
using qevtest::Rng;

// Runs the MPEG-4 coefficient and intra DC encoders and compares the bytes, the status and the
// advanced cursor, a byte pointer plus a bit offset, with an expected result. The tables of
// hand-written cases go through one checker, which turns a bit string into bytes and calls the
// encoder through a callback. The refusal test instead shares one patterned buffer between its
// calls and checks that the buffer and the cursor stay as they were. The random test draws its
// block, call and count from a seed, so a failing seed can be replayed, and takes its expectation
// from the model.
struct EncodeCall {
    bool intra;
    bool reversible;
    bool dcSeparate;
    int32_t scan;
};

// The inter export takes no separate-DC flag, so dcSeparate is dropped when intra is false. Code
// that derives a start position from a call has to test both flags.
StatusCode callEncode(const EncodeCall& c, const int16_t* block, uint8_t** pp, uint32_t* off, int32_t count) {
    if (c.intra) return qeviEncodeCoeffsIntra_MPEG4_16s1u(block, pp, off, count, c.reversible, c.dcSeparate, c.scan);
    return qeviEncodeCoeffsInter_MPEG4_16s1u(block, pp, off, count, c.reversible, c.scan);
}

struct Level {
    int index;  // raster
    int value;
};

// The levels go into an otherwise zero block. The count limits how many nonzero levels are coded,
// and the bits leave out those that already stand before the offset.
struct EncodeCase {
    const char* name;
    EncodeCall call;
    std::vector<Level> levels;
    int32_t count;
    uint32_t offset;
    std::string bits;  // what is written from the offset on
};

constexpr EncodeCall kInter{false, false, false, 0};
constexpr EncodeCall kIntra{true, false, false, 0};
constexpr EncodeCall kRvlcInter{false, true, false, 0};
// Maps a scan position to its raster index, so a level placed at Z[n] with zeros before it has run
// n under the zigzag order.
const uint8_t* const Z = qev::ZigzagScan8x8;

// The bits may hold spaces for reading, which are skipped. The head is the first byte's old
// content: its top `offset` bits must survive the call, and the encoder replaces the rest.
void expectWrites(const std::string& name, const std::string& bits, uint32_t offset, uint8_t head,
                  const std::function<StatusCode(uint8_t**, uint32_t*)>& encode) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> expected = bytesOf(bits, offset, head);
    // The stream is exactly as long as the expected bytes and lies against the guard page, so a
    // write past the last byte faults. The 0xC3 filling shows when unused low bits of the last
    // byte are not cleared, since bytesOf pads them with zeros.
    GuardedStream stream(std::vector<uint8_t>(expected.size(), 0xC3));
    stream.data()[0] = head;
    uint8_t* p = stream.data();
    uint32_t off = offset;
    ASSERT_EQ(encode(&p, &off), QEV_OK);
    EXPECT_EQ(std::vector<uint8_t>(stream.data(), stream.data() + expected.size()), expected);
    int64_t n = 0;
    for (char ch : bits) n += ch == '0' || ch == '1';
    // The cursor must advance by the number of bits written. Five bits from offset 5 end at bit
    // 10, which is byte 1 with offset 2.
    EXPECT_EQ((p - stream.data()) * 8 + off, offset + n);
}

TEST(Mpeg4Encode, WorkedCases) {
    // The closing code for a level 1 directly after another level: last 1, run 0, positive sign.
    const std::string end = tcoef(false, 1, 0, 1);
    // Three escape forms follow the prefix 0000011. The first lowers the level: 13 at run 0 is
    // sent as the code of level 1, 12 less. The second lowers the run: 30 is sent as 3, 27 less.
    // The third spells out last, a 6-bit run and a 12-bit two's complement level between marker
    // bits, so 100 becomes 000001100100. The reversible escape has an 11-bit magnitude instead,
    // with the sign as its final bit.
    const std::vector<EncodeCase> cases = {
        {"inter +1 at raster 0", kInter, {{0, 1}}, 1, 0, "0111 0"},
        {"inter 13 at run 0: first escape mode", kInter, {{0, 13}, {Z[1], 1}}, 2, 0, "0000011 0 10 0" + end},
        {"inter 1 at run 30: second escape mode", kInter, {{Z[30], 1}, {Z[31], -1}}, 2, 1,
         "0000011 10" + tcoef(false, 0, 3, 1) + tcoef(false, 1, 0, -1)},
        {"inter 100: third escape mode", kInter, {{0, 100}}, 1, 2, "0000011 11 1 000000 1 000001100100 1"},
        {"inter -2047: third escape mode", kInter, {{Z[5], -2047}}, 1, 2, "0000011 11 1 000101 1 100000000001 1"},
        {"reversible inter 20 at run 0: escape", kRvlcInter, {{0, 20}}, 1, 3,
         "00001 1 000000 1 00000010100 1 0000 0"},
        {"reversible inter -3 after a run of 2", kRvlcInter, {{Z[2], -3}}, 1, 3, rvlc(false, 1, 2, -3)},
        {"intra without a separate DC codes the DC", kIntra, {{0, 2}, {Z[1], 1}}, 2, 0,
         tcoef(true, 0, 0, 2) + tcoef(true, 1, 0, 1)},
        {"intra with a separate DC skips it", EncodeCall{true, false, true, 0}, {{0, 99}, {Z[3], 1}}, 1, 0,
         tcoef(true, 1, 2, 1)},
        {"count 2 of five levels: two codes", kInter, {{0, 1}, {Z[1], 1}, {Z[2], 1}, {Z[3], 1}, {Z[4], 1}}, 2, 0,
         tcoef(false, 0, 0, 1) + tcoef(false, 1, 0, 1)},
        {"count 64 of two levels: the second has last 1", kInter, {{Z[1], 2}, {Z[9], -1}}, 64, 0,
         tcoef(false, 0, 1, 2) + tcoef(false, 1, 7, -1)},
        {"reversible count 64 of one level", EncodeCall{true, true, false, 0}, {{Z[4], 1}}, 64, 0,
         rvlc(true, 1, 4, 1)},
        {"intra selector 2 is alternate horizontal", EncodeCall{true, false, false, 2},
         {{qev::AlternateHorizontalScan8x8[2], 1}}, 1, 0, tcoef(true, 1, 2, 1)},
        {"inter selector 2 is zigzag", EncodeCall{false, false, false, 2}, {{Z[2], 1}}, 1, 0, tcoef(false, 1, 2, 1)},
        {"selector -1 is no scan", EncodeCall{false, false, false, -1}, {{2, 1}}, 1, 0, tcoef(false, 1, 2, 1)},
        {"inter selector 1 is alternate vertical", EncodeCall{false, false, false, 1},
         {{qev::AlternateVerticalScan8x8[2], 1}}, 1, 0, tcoef(false, 1, 2, 1)},
        {"offset 5 keeps the leading bits", kInter, {{0, 1}}, 1, 5, "0111 0"},
        // Levels beyond -2047..2047 are coded as the nearest of them.
        {"level 2048 is coded as 2047", kInter, {{0, 2048}}, 1, 0, "0000011 11 1 000000 1 011111111111 1"},
        {"level -2048 is coded as -2047", kInter, {{0, -2048}}, 1, 0, "0000011 11 1 000000 1 100000000001 1"},
        {"level -32768 is coded as -2047", kIntra, {{0, -32768}}, 1, 0, "0000011 11 1 000000 1 100000000001 1"},
        {"reversible 32767 is coded as 2047", kRvlcInter, {{0, 32767}}, 1, 0, "00001 1 000000 1 11111111111 1 0000 0"},
    };
    for (const EncodeCase& c : cases) {
        int16_t block[64] = {};
        for (const Level& l : c.levels) block[l.index] = static_cast<int16_t>(l.value);
        expectWrites(c.name, c.bits, c.offset, 0xB6,
                     [&](uint8_t** pp, uint32_t* off) { return callEncode(c.call, block, pp, off, c.count); });
    }
}

// A size code comes first, then that many value bits, then a marker bit if the size is above 8.
// Thus 300 needs 9 bits, 100101100, and a marker, while 255 fits in 8 without one. A negative
// value is sent as the value plus 2^size - 1: -3 has size 2 and gives 00.
TEST(Mpeg4Encode, DcWorkedCases) {
    struct DcCase {
        const char* name;
        int16_t dc;
        // Only 1 selects the chrominance size codes here; the cases with 2 and -1 expect
        // luminance.
        int32_t blockType;
        uint32_t offset;
        std::string bits;
    } cases[] = {
        {"0, luminance", 0, 0, 0, "011"},
        {"0, chrominance", 0, 1, 6, "11"},
        {"-3", -3, 0, 0, "10 00"},
        {"300: size 9 with a marker", 300, 0, 3, "00000001 100101100 1"},
        {"-4095, chrominance", -4095, 1, 7, "000000000001 000000000000 1"},
        {"4095, luminance", 4095, 0, 1, "00000000001 111111111111 1"},
        {"255: size 8 has no marker", 255, 0, 0, "0000001 11111111"},
        {"block type 2 writes luminance codes", 1, 2, 0, "11 1"},
        {"block type -1 writes luminance codes", -1, -1, 0, "11 0"},
        {"block type 1, chrominance", 1, 1, 0, "10 1"},
    };
    for (const DcCase& c : cases)
        expectWrites(c.name, c.bits, c.offset, 0x4D, [&](uint8_t** pp, uint32_t* off) {
            return qeviEncodeDCIntra_MPEG4_16s1u(c.dc, pp, off, c.blockType);
        });
}

// -8, then -193, then -11; nothing is written by a refused call.
TEST(Mpeg4Encode, RefusalsInOrder) {
    int16_t block[64] = {};
    // One nonzero level, so that the bad-count cases are refused for their count and not for an
    // empty block.
    block[5] = 3;
    const int16_t empty[64] = {};
    uint8_t bytes[256];
    std::fill(bytes, bytes + 256, uint8_t{0xE7});
    uint8_t* nullStream = nullptr;
    struct Refusal {
        const char* name;
        StatusCode status;
        std::function<StatusCode(uint8_t**, uint32_t*)> call;
        // The bit offset passed in. Values above 7 in the null cases break a second rule on
        // purpose, so the expected status also proves which check comes first.
        uint32_t offset;
    };
    // Several rows break more than one rule. The null block also has offset 9 and count 0 yet must
    // report the null pointer, and DC 9999 at offset 8 must report the offset.
    const std::vector<Refusal> refusals = {
        {"null block", QEV_ERR_NULL_PTR, [&](uint8_t** pp, uint32_t* o) { return qeviEncodeCoeffsInter_MPEG4_16s1u(nullptr, pp, o, 0, 0, 0); }, 9},
        {"null cursor", QEV_ERR_NULL_PTR, [&](uint8_t**, uint32_t* o) { return qeviEncodeCoeffsInter_MPEG4_16s1u(block, nullptr, o, 1, 0, 0); }, 0},
        {"null offset", QEV_ERR_NULL_PTR, [&](uint8_t** pp, uint32_t*) { return qeviEncodeCoeffsIntra_MPEG4_16s1u(block, pp, nullptr, 1, 0, 0, 0); }, 0},
        {"null byte", QEV_ERR_NULL_PTR, [&](uint8_t**, uint32_t* o) { return qeviEncodeCoeffsIntra_MPEG4_16s1u(block, &nullStream, o, 1, 0, 0, 0); }, 9},
        {"null DC cursor", QEV_ERR_NULL_PTR, [&](uint8_t**, uint32_t* o) { return qeviEncodeDCIntra_MPEG4_16s1u(5000, nullptr, o, 0); }, 0},
        {"null DC byte", QEV_ERR_NULL_PTR, [&](uint8_t**, uint32_t* o) { return qeviEncodeDCIntra_MPEG4_16s1u(1, &nullStream, o, 0); }, 9},
        {"null DC offset", QEV_ERR_NULL_PTR, [&](uint8_t** pp, uint32_t*) { return qeviEncodeDCIntra_MPEG4_16s1u(1, pp, nullptr, 0); }, 0},
        {"offset 8", QEV_ERR_BIT_OFFSET, [&](uint8_t** pp, uint32_t* o) { return qeviEncodeCoeffsInter_MPEG4_16s1u(block, pp, o, 0, 0, 0); }, 8},
        {"offset -1", QEV_ERR_BIT_OFFSET, [&](uint8_t** pp, uint32_t* o) { return qeviEncodeCoeffsIntra_MPEG4_16s1u(empty, pp, o, 99, 1, 1, 0); }, 0xFFFFFFFFu},
        {"DC offset 8", QEV_ERR_BIT_OFFSET, [&](uint8_t** pp, uint32_t* o) { return qeviEncodeDCIntra_MPEG4_16s1u(9999, pp, o, 0); }, 8},
        {"count 0", QEV_ERR_RANGE, [&](uint8_t** pp, uint32_t* o) { return qeviEncodeCoeffsInter_MPEG4_16s1u(block, pp, o, 0, 0, 0); }, 3},
        {"count 65", QEV_ERR_RANGE, [&](uint8_t** pp, uint32_t* o) { return qeviEncodeCoeffsInter_MPEG4_16s1u(block, pp, o, 65, 1, 0); }, 3},
        {"count -1", QEV_ERR_RANGE, [&](uint8_t** pp, uint32_t* o) { return qeviEncodeCoeffsIntra_MPEG4_16s1u(block, pp, o, -1, 0, 0, 0); }, 3},
        {"count 64 with a separate DC", QEV_ERR_RANGE, [&](uint8_t** pp, uint32_t* o) { return qeviEncodeCoeffsIntra_MPEG4_16s1u(block, pp, o, 64, 0, 1, 0); }, 3},
        {"no nonzero level", QEV_ERR_RANGE, [&](uint8_t** pp, uint32_t* o) { return qeviEncodeCoeffsInter_MPEG4_16s1u(empty, pp, o, 1, 1, 0); }, 3},
        {"only a separate DC", QEV_ERR_RANGE, [&](uint8_t** pp, uint32_t* o) {
             // The sole nonzero value sits at raster 0, which a separate DC skips, so no level
             // remains to carry last 1.
             int16_t dcOnly[64] = {};
             dcOnly[0] = 8;
             return qeviEncodeCoeffsIntra_MPEG4_16s1u(dcOnly, pp, o, 1, 0, 1, 0);
         }, 3},
        {"DC 4096", QEV_ERR_RANGE, [&](uint8_t** pp, uint32_t* o) { return qeviEncodeDCIntra_MPEG4_16s1u(4096, pp, o, 0); }, 3},
        {"DC -32768", QEV_ERR_RANGE, [&](uint8_t** pp, uint32_t* o) { return qeviEncodeDCIntra_MPEG4_16s1u(-32768, pp, o, 1); }, 3},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        uint8_t* p = bytes + 4;
        uint32_t off = r.offset;
        EXPECT_EQ(r.call(&p, &off), r.status);
        EXPECT_EQ(p, bytes + 4);
        EXPECT_EQ(off, r.offset);
        // Counting over the whole buffer also catches writes before the cursor, which starts 4
        // bytes in.
        EXPECT_EQ(std::count(bytes, bytes + 256, uint8_t{0xE7}), 256);
    }
    // Counts 64 without a separate DC, and 63 with it, are taken.
    uint8_t* p = bytes + 4;
    uint32_t off = 0;
    EXPECT_EQ(qeviEncodeCoeffsIntra_MPEG4_16s1u(block, &p, &off, 64, 0, 0, 0), QEV_OK);
    // The pointer stays where the first call left it and only the bit offset restarts. That is
    // enough here because just the status is checked.
    off = 0;
    EXPECT_EQ(qeviEncodeCoeffsIntra_MPEG4_16s1u(block, &p, &off, 63, 0, 1, 0), QEV_OK);
}

// Random blocks of every kind, with levels beyond the code range and counts
// above the block's levels: the bytes, the kept leading bits and the cursor
// equal the model's, in a stream that ends right after the model's last byte.
TEST(Mpeg4Encode, MatchesTheModel) {
    // Covers each named order, no scan (-1), and unknown selectors, which the encoders take as
    // zigzag. Selector 2 means alternate horizontal for intra but zigzag for inter.
    const int32_t scans[] = {0, 1, 2, -1, 3, 7, INT32_MIN};
    for (uint64_t seed = 1; seed <= 3000; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        // Braced initialisers are evaluated left to right, so a seed gives the same call
        // everywhere. Function arguments would not guarantee that order.
        const EncodeCall call{rng.coin(), rng.coin(), rng.coin(), scans[rng.range(0, 6)]};
        // An inter call may have drawn dcSeparate as true; it has no effect there, so position 0
        // is still coded.
        const int32_t start = call.intra && call.dcSeparate ? 1 : 0;
        const uint8_t* order = encodeOrder(call.intra, call.scan);
        qevtest::GuardedArray<int16_t> block(64);
        m::realisticBlock([&rng] { return rng.next(); }, block.data(), order, static_cast<uint32_t>(rng.range(1, 100)));
        if (rng.range(0, 9) == 0) block[static_cast<size_t>(rng.range(0, 63))] = static_cast<int16_t>(rng.next());
        // The magnitude of -32768 does not fit in 16 bits, so this exercises the clamp to -2047 at
        // its extreme.
        if (rng.range(0, 19) == 0) block[static_cast<size_t>(rng.range(0, 63))] = -32768;
        const int32_t present = m::countNonzero(block.data(), order, start);
        // Half the draws take any legal count, which may exceed the levels present; the others
        // stay within them. The lower bound of 1 keeps the range valid for a block without levels,
        // so its refusal comes from the block and not from the count.
        const int32_t count = static_cast<int32_t>(rng.coin() ? rng.range(1, 64 - start) : rng.range(1, std::max(present, 1)));
        const uint32_t offset = static_cast<uint32_t>(rng.range(0, 7));
        const uint8_t head = static_cast<uint8_t>(rng.next());

        m::BitString model(offset, head);
        const bool writes = m::encodeBlock(model, block.data(), order, count, call.intra, call.reversible, start);
        const std::vector<uint8_t> expected = model.bytes();
        // A refused call gets a single byte to compare. Otherwise the length is exactly the
        // model's, and the random filling exposes bits of the last byte that the encoder leaves
        // unset.
        GuardedStream stream(std::vector<uint8_t>(writes ? expected.size() : 1, static_cast<uint8_t>(rng.next())));
        stream.data()[0] = head;
        // Taken after the head is stored, so it is the true state before the call.
        const std::vector<uint8_t> before(stream.data(), stream.data() + (writes ? expected.size() : 1));
        uint8_t* p = stream.data();
        uint32_t off = offset;
        const StatusCode status = callEncode(call, block.data(), &p, &off, count);
        if (!writes) {
            ASSERT_EQ(status, QEV_ERR_RANGE);
            ASSERT_EQ(p, stream.data());
            ASSERT_EQ(off, offset);
            ASSERT_EQ(std::vector<uint8_t>(stream.data(), stream.data() + 1), before);
            continue;
        }
        ASSERT_EQ(status, QEV_OK);
        ASSERT_EQ(std::vector<uint8_t>(stream.data(), stream.data() + expected.size()), expected);
        // The model's bit count includes the leading offset bits, so it is compared with the
        // absolute cursor position and no offset is added.
        ASSERT_EQ(static_cast<uint64_t>(p - stream.data()) * 8 + off, model.bitCount());
    }
}

}  // namespace
