// The H.263 TCOEF and INTRADC decoders: fixed streams for the syntax and
// its faults, the refusals, and long random streams (intact and damaged)
// against the bit-by-bit model, each block read from guarded memory cut 4
// bytes after the last byte the model looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "h263_test_util.h"
#include "qevvc.h"

namespace {

using namespace h263test;
using qevtest::Rng;

// Gives the three block kinds one signature. Advanced intra has no export of its own: it is the
// intra call with its flag set.
StatusCode decodeCall(Kind kind, uint8_t** pp, uint32_t* off, int16_t* block, int32_t* last, int32_t modQuant,
                      int32_t scan) {
    if (kind == Kind::Inter) return qeviDecodeCoeffsInter_H263_1u16s(pp, off, block, last, modQuant, scan);
    return qeviDecodeCoeffsIntra_H263_1u16s(pp, off, block, last, kind == Kind::AdvIntra, modQuant, scan);
}

// One stream and the exact outcome expected of it. last is the scan position of the last level
// decoded. If the first code already fails, it is one before the starting position: -1 for an
// inter block, 0 for a normal intra block, which starts at position 1.
struct Fixture {
    const char* what;
    Kind kind;
    bool modQuant;
    int32_t scan;
    std::string bits;
    StatusCode status;
    int32_t last;
    std::vector<std::pair<int, int16_t>> levels;  // (raster index, level); every other AC stays 0
};

// On success a decoder consumes every bit of a fixture.
int64_t bitCount(const std::string& bits) { return std::count(bits.begin(), bits.end(), '0') + std::count(bits.begin(), bits.end(), '1'); }

std::vector<Fixture> fixtures() {
    const std::string stop = tcoef(false, 1, 0, 1);  // LAST 1, RUN 0, LEVEL 1
    // Positions add up as previous + 1 + RUN. In the 12-bit case RUN 26 lands on position 26 and
    // RUN 33 on 26 + 1 + 33 = 60. In the overrun case position 10 is followed by RUN 63, which
    // gives 74, past 63, so the code is illegal and last stays at 10. An extended level sends the
    // low five bits of an 11-bit two's complement number first, then the high six: -1024 is 00000
    // 100000 and 1023 is 11111 011111.
    return {
        {"escape LAST 1 RUN 63 on an inter block", Kind::Inter, false, 0, escape(1, 63, 5), QEV_OK, 63, {{63, 5}}},
        {"first code illegal", Kind::Inter, false, 0, "000000000 1111", QEV_ERR_ILLEGAL_CODE, -1, {}},
        {"intra first code RUN 63", Kind::Intra, false, 0, escape(1, 63, 1), QEV_ERR_ILLEGAL_CODE, 0, {}},
        {"plain escape LEVEL -128 illegal", Kind::Inter, false, 0, escape(1, 0, 0x80) + " 00000 100000",
         QEV_ERR_ILLEGAL_CODE, -1, {}},
        {"extended level -1024", Kind::Inter, true, 0, escape(1, 0, 0x80) + " 00000 100000", QEV_OK, 0, {{0, -1024}}},
        {"extended level 1023", Kind::Inter, true, 0, escape(1, 2, 0x80) + " 11111 011111", QEV_OK, 2, {{8, 1023}}},
        {"extended level -1", Kind::AdvIntra, true, 1, escape(1, 1, 0x80) + " 11111 111111", QEV_OK, 1, {{8, -1}}},
        {"extended level 0 stores 0", Kind::Inter, true, 0, escape(0, 0, 0x80) + " 00000 000000 " + stop, QEV_OK, 1,
         {{1, 1}}},
        {"escape LEVEL 0, plain", Kind::Inter, false, 0, escape(1, 0, 0), QEV_ERR_ILLEGAL_CODE, -1, {}},
        {"escape LEVEL 0, modified quantization", Kind::Inter, true, 0, escape(1, 0, 0), QEV_ERR_ILLEGAL_CODE, -1, {}},
        {"plain escape levels 127 and -127", Kind::Inter, false, 0, escape(0, 0, 127) + escape(1, 0, 129), QEV_OK, 1,
         {{0, 127}, {1, -127}}},
        {"selector 3 stores in scan order", Kind::Inter, false, 3, tcoef(false, 0, 2, 1) + tcoef(false, 1, 0, -2), QEV_OK,
         3, {{2, 1}, {3, -2}}},
        {"selector -1 stores in scan order", Kind::Intra, false, -1, tcoef(false, 0, 2, 1) + stop, QEV_OK, 4,
         {{3, 1}, {4, 1}}},
        {"alternate horizontal scan", Kind::Intra, false, 2, tcoef(false, 0, 7, 2) + tcoef(false, 1, 0, -1), QEV_OK, 9,
         {{qev::AlternateHorizontalScan8x8[8], 2}, {qev::AlternateHorizontalScan8x8[9], -1}}},
        {"110 with sign 1, ordinary table", Kind::Inter, false, 0, "1101 " + stop, QEV_OK, 2, {{1, -1}, {8, 1}}},
        {"110 with sign 1, advanced intra table", Kind::AdvIntra, false, 0, "1101 " + tcoef(true, 1, 0, 1), QEV_OK, 1,
         {{0, -2}, {1, 1}}},
        {"an overrun reports the previous position", Kind::Inter, false, 0, tcoef(false, 0, 10, 1) + escape(1, 63, 1),
         QEV_ERR_ILLEGAL_CODE, 10, {{qev::ZigzagScan8x8[10], 1}}},
        {"an illegal code after two levels", Kind::Intra, true, 0, tcoef(false, 0, 0, 3) + tcoef(false, 0, 1, -1) +
         escape(1, 0, 0), QEV_ERR_ILLEGAL_CODE, 3, {{1, 3}, {16, -1}}},
        {"12-bit codewords", Kind::Inter, false, 0, tcoef(false, 0, 26, 1) + tcoef(false, 1, 33, -1), QEV_OK, 60,
         {{qev::ZigzagScan8x8[26], 1}, {qev::ZigzagScan8x8[60], -1}}},
    };
}

TEST(H263DecodeCoeffs, Fixtures) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.what);
        // Each stream is tried at all eight bit offsets, so its codes straddle the byte boundaries
        // in different ways.
        for (uint32_t offset = 0; offset < 8; ++offset) {
            SCOPED_TRACE("offset " + std::to_string(offset));
            const uint8_t head = 0xA5;
            const std::vector<uint8_t> bytes = bytesOf(f.bits, offset, head, 1);
            std::vector<uint8_t> padded = bytes;
            // Four more bytes give the decoder something to read ahead into. They are all ones,
            // and the cursor check below shows that none of them was counted as consumed.
            padded.resize(bytes.size() + 4, 0xFF);
            GuardedStream stream(padded);
            GuardedBlock block(0x3C3C);
            // Plays the DC value already stored by the caller: a normal intra decode must keep it,
            // while the other kinds must replace element 0.
            block[0] = 77;
            uint8_t* p = stream.data();
            uint32_t off = offset;
            // A value that cannot be a scan position, so the check on last also shows that the
            // decoder writes it when a code is illegal.
            int32_t last = 0x7777;
            EXPECT_EQ(decodeCall(f.kind, &p, &off, block.data(), &last, f.modQuant, f.scan), f.status);
            EXPECT_EQ(last, f.last);
            // Positions without a level must read 0 even when decoding fails. Levels decoded
            // before the fault stay in the block.
            std::vector<int16_t> want(64, 0);
            if (f.kind == Kind::Intra) want[0] = 77;
            for (const auto& [index, level] : f.levels)
                if (index != 0 || f.kind != Kind::Intra) want[static_cast<size_t>(index)] = level;
            EXPECT_EQ(block.values(), want);
            EXPECT_TRUE(block.frontIntact());
            // Turns pointer and offset back into a distance in bits. Starting at offset 6 and
            // ending one byte further at offset 3 gives 8 + 3 - 6 = 5.
            const int64_t moved = (p - stream.data()) * 8 + off - offset;
            // A fault leaves the cursor where it was, even if earlier codes of the block were
            // decoded, so the caller still has the start of the block.
            EXPECT_EQ(moved, f.status == QEV_OK ? bitCount(f.bits) : 0);
        }
    }
}

TEST(H263DecodeCoeffs, CursorAtByteBoundaries) {
    // 8 bits from offset 0: one byte further, offset 0. 5 bits from offset 6:
    // one byte further, offset 3.
    const qevtest::mpeg4::Code* code8 = nullptr;
    // The table word does not include the sign bit, so a 7-bit word plus the "0" added below makes
    // 8 bits. LAST 1 ends the block after this single code. If several words fit, the last one in
    // the table is used.
    for (const auto& c : h::codes().ordinary.codes())
        if (c.level != 0 && c.last == 1 && c.word.length == 7) code8 = &c;
    ASSERT_NE(code8, nullptr);
    struct Case {
        std::string bits;
        uint32_t offset, bytes, endOffset;
    };
    // The first case ends exactly on a byte boundary, where the offset must wrap to 0 and not stay
    // at 8. In the second, 6 + 5 = 11 bits, which is one byte and 3 bits.
    const Case cases[] = {{bitsOf(code8->word) + "0", 0, 1, 0}, {tcoef(false, 1, 0, 1), 6, 1, 3}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = bytesOf(c.bits, c.offset);
        bytes.resize(bytes.size() + 4, 0);
        GuardedStream stream(bytes);
        GuardedBlock block;
        uint8_t* p = stream.data();
        uint32_t off = c.offset;
        // Left unset on purpose of the call: last is an output only, and it is not compared here.
        int32_t last;
        ASSERT_EQ(qeviDecodeCoeffsInter_H263_1u16s(&p, &off, block.data(), &last, 0, 0), QEV_OK);
        EXPECT_EQ(p, stream.data() + c.bytes);
        EXPECT_EQ(off, c.endOffset);
    }
}

// Null pointers give -8 and bad offsets -193, in the documented order, with
// nothing written.
TEST(H263DecodeCoeffs, Refusals) {
    std::vector<uint8_t> bytes(16, 0x55);
    GuardedStream stream(bytes);
    for (const Kind kind : {Kind::Inter, Kind::Intra, Kind::AdvIntra}) {
        SCOPED_TRACE(nameOf(kind));
        GuardedBlock block(0x3C3C);
        const std::vector<int16_t> before = block.values();
        uint8_t* p = stream.data();
        // A valid pp that points to a null stream pointer is refused in the same way as a null pp.
        uint8_t* nullStream = nullptr;
        uint32_t off = 2;
        int32_t last = 0x7777;
        EXPECT_EQ(decodeCall(kind, nullptr, &off, block.data(), &last, 0, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(decodeCall(kind, &p, nullptr, block.data(), &last, 0, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(decodeCall(kind, &nullStream, &off, block.data(), &last, 0, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(decodeCall(kind, &p, &off, nullptr, &last, 0, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(decodeCall(kind, &p, &off, block.data(), nullptr, 0, 0), QEV_ERR_NULL_PTR);
        // A null pointer wins over a bad offset.
        uint32_t bad = 8;
        EXPECT_EQ(decodeCall(kind, &p, &bad, nullptr, &last, 0, 0), QEV_ERR_NULL_PTR);
        // 8 is the smallest offset outside 0..7. The values with the top bit set would turn
        // negative in a signed comparison and slip under an upper limit, so they check that the
        // offset is treated as unsigned.
        for (const uint32_t badOffset : {8u, 9u, 0x80000000u, 0xFFFFFFFFu}) {
            uint32_t o = badOffset;
            EXPECT_EQ(decodeCall(kind, &p, &o, block.data(), &last, 1, 0), QEV_ERR_BIT_OFFSET);
            EXPECT_EQ(o, badOffset);
        }
        // Checked once after all the refusals: none of them may have moved the cursor or touched
        // last or the block.
        EXPECT_EQ(p, stream.data());
        EXPECT_EQ(off, 2u);
        EXPECT_EQ(last, 0x7777);
        EXPECT_EQ(block.values(), before);
    }
}

TEST(H263DecodeDc, Codes) {
    for (uint32_t code = 0; code < 256; ++code)
        for (uint32_t offset = 0; offset < 8; ++offset) {
            const std::vector<uint8_t> bytes = bytesOf(bitsOf(code, 8), offset, 0xC3, 1);
            // The decoder gets exactly two bytes at every offset. At offset 0 the eight bits fill
            // just the first byte, so the second is supplied here as 0xFF.
            GuardedStream stream(std::vector<uint8_t>{bytes[0], bytes.size() > 1 ? bytes[1] : uint8_t{0xFF}});
            uint8_t* p = stream.data();
            uint32_t off = offset;
            int16_t dc = 0x3C3C;
            const StatusCode s = qeviDecodeDCIntra_H263_1u16s(&p, &off, &dc);
            // The codes 0 and 128 are illegal, and on them neither the output nor the cursor may
            // change.
            if (code == 0 || code == 128) {
                ASSERT_EQ(s, QEV_ERR_ILLEGAL_CODE) << code;
                EXPECT_EQ(dc, 0x3C3C);
                EXPECT_EQ(p, stream.data());
            } else {
                ASSERT_EQ(s, QEV_OK) << code;
                // Every legal code stands for its own value except 255, which means 128. Code 200,
                // for example, decodes to 200, so the result must not be sign-extended from eight
                // bits.
                EXPECT_EQ(dc, code == 255 ? 128 : static_cast<int16_t>(code)) << code;
                // The code is always eight bits long, so success moves the pointer by one byte and
                // leaves the bit offset alone.
                EXPECT_EQ(p, stream.data() + 1);
            }
            EXPECT_EQ(off, offset);
        }
}

TEST(H263DecodeDc, Refusals) {
    // 0x40 at offset 0 is a legal code that would decode to 64, so a call that wrongly went ahead
    // would show up in dc, which must still be 5 at the end.
    GuardedStream stream(std::vector<uint8_t>{0x40, 0x40});
    uint8_t* p = stream.data();
    uint8_t* nullStream = nullptr;
    uint32_t off = 0;
    int16_t dc = 5;
    EXPECT_EQ(qeviDecodeDCIntra_H263_1u16s(nullptr, &off, &dc), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeDCIntra_H263_1u16s(&p, nullptr, &dc), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeDCIntra_H263_1u16s(&nullStream, &off, &dc), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeDCIntra_H263_1u16s(&p, &off, nullptr), QEV_ERR_NULL_PTR);
    off = 8;
    EXPECT_EQ(qeviDecodeDCIntra_H263_1u16s(&p, &off, &dc), QEV_ERR_BIT_OFFSET);
    off = 0xFFFFFFFFu;
    EXPECT_EQ(qeviDecodeDCIntra_H263_1u16s(&p, &off, &dc), QEV_ERR_BIT_OFFSET);
    EXPECT_EQ(p, stream.data());
    EXPECT_EQ(dc, 5);
}

// Streams of realistic blocks written by the model, some with flipped bits,
// decoded block by block; each call reads a copy of the stream from the
// cursor that ends 4 bytes after the last byte the model looked at, flush
// against an unreadable page.
TEST(H263DecodeCoeffs, RandomStreamsAgainstTheModel) {
    for (const Kind kind : {Kind::Inter, Kind::Intra, Kind::AdvIntra})
        for (const bool modQuant : {false, true})
            for (const int32_t scan : kSelectors) {
                // The terms keep the seeds of different kinds and flags apart. The mask makes
                // selector -1 count as 15, so the seed stays positive and below the step of 50.
                const uint64_t seed = 9100 + static_cast<uint64_t>(kind) * 100 + (modQuant ? 50 : 0) +
                                      static_cast<uint64_t>(scan & 15);
                SCOPED_TRACE(qevtest::seedTrace(seed) + " " + nameOf(kind) + (modQuant ? " modquant" : "") +
                             " scan " + std::to_string(scan));
                Rng rng(seed);
                const uint8_t* order = codingOrder(scan);
                const uint32_t offset = static_cast<uint32_t>(rng.range(0, 7));
                h::BitString s(offset, static_cast<uint8_t>(rng.next()));
                for (int b = 0; b < 60; ++b) {
                    int16_t levels[64];
                    realisticLevels(rng, levels, order, static_cast<uint32_t>(rng.range(5, 90)), modQuant);
                    // encodeBlock returns false when the block holds no level to code. A block of
                    // ones with a count of 1 is written instead, so that every round adds at least
                    // one code to the stream.
                    if (!h::encodeBlock(s, levels, order, 64, kind == Kind::AdvIntra, modQuant, startOf(kind)))
                        h::encodeBlock(s, std::vector<int16_t>(64, 1).data(), order, 1, kind == Kind::AdvIntra, modQuant,
                                       startOf(kind));
                }
                std::vector<uint8_t> bytes = s.bytes();
                // Ten single-bit flips at random places. The model decodes the same damaged bytes,
                // so illegal codes and overruns are compared just like intact blocks.
                for (int i = 0; i < 10; ++i)  // damage
                    bytes[static_cast<size_t>(rng.range(0, static_cast<int64_t>(bytes.size()) - 1))] ^=
                        static_cast<uint8_t>(1u << rng.range(0, 7));
                // The tail lets a block that lost its end run on past the written data without
                // leaving the vector.
                bytes.resize(bytes.size() + 300, rng.coin() ? 0x00 : 0xFF);

                // An absolute bit position in the whole stream. Both sides start each block from
                // it, and it advances by the model's result.
                int64_t pos = offset;
                // There are more rounds than written blocks because a damaged block may take
                // several attempts, one bit apart. The limit stops the loop close to the end of
                // the bytes.
                for (int b = 0; b < 80 && pos / 8 + 8 < static_cast<int64_t>(bytes.size()); ++b) {
                    std::vector<int16_t> want(64, 0);
                    // The random DC must survive in element 0 of a normal intra block and must be
                    // replaced for the other kinds.
                    const int16_t dc = static_cast<int16_t>(rng.range(-32768, 32767));
                    if (kind == Kind::Intra) want[0] = dc;
                    const qevtest::mpeg4::DecodeResult r =
                        h::decode(bytes.data(), pos, kind == Kind::AdvIntra, modQuant, startOf(kind), order, want.data());
                    const size_t from = static_cast<size_t>(pos / 8);
                    // highest is the index of the last bit the model looked at: its byte plus four
                    // more are kept. With pos 20 and highest 37, from is 2 and needed is 4 + 5 - 2
                    // = 7, which covers bytes 2 to 8.
                    const size_t needed = static_cast<size_t>(r.highest / 8) + 5 - from;
                    // Must hold before the copy below, whose iterators would otherwise run past
                    // the end of the vector.
                    ASSERT_LE(from + needed, bytes.size());
                    GuardedStream stream(std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(from),
                                                              bytes.begin() + static_cast<ptrdiff_t>(from + needed)));
                    GuardedBlock block(0x3C3C);
                    block[0] = dc;
                    uint8_t* p = stream.data();
                    uint32_t off = static_cast<uint32_t>(pos % 8);
                    int32_t last = 0x7777;
                    // Any non-zero flag has to switch modified quantization on, so it is drawn
                    // with either sign and many sizes rather than always being 1.
                    const int32_t modFlag = modQuant ? static_cast<int32_t>(rng.range(1, 1 << 30)) * (rng.coin() ? -1 : 1) : 0;
                    const StatusCode st = decodeCall(kind, &p, &off, block.data(), &last, modFlag, scan);
                    ASSERT_EQ(st, r.status) << "block " << b;
                    ASSERT_EQ(last, r.lastPos) << "block " << b;
                    ASSERT_EQ(block.values(), want) << "block " << b;
                    ASSERT_TRUE(block.frontIntact());
                    // The decoder saw a copy starting at byte from, so its cursor is shifted back
                    // into whole-stream bits before it is compared with the model.
                    const int64_t end = static_cast<int64_t>(from) * 8 + (p - stream.data()) * 8 + off;
                    ASSERT_EQ(end, r.end) << "block " << b;
                    // Go on past a damaged block by one bit.
                    pos = r.status == QEV_OK ? r.end : pos + 1;
                }
            }
}

}  // namespace
