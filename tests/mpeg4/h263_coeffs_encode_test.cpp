// The H.263 TCOEF and INTRADC encoders: fixed blocks with their exact bits,
// the count and clamping rules, the refusals, and random blocks against the
// bit-by-bit model written into a stream exactly as long as the model's,
// flush against an unreadable page.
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

// Gives the three block kinds one signature, with advanced intra passed as a flag to the intra
// export.
StatusCode encodeCall(Kind kind, const int16_t* block, uint8_t** pp, uint32_t* off, uint32_t count, int32_t modQuant,
                      int32_t scan) {
    if (kind == Kind::Inter) return qeviEncodeCoeffsInter_H263_16s1u(block, pp, off, count, modQuant, scan);
    return qeviEncodeCoeffsIntra_H263_16s1u(block, pp, off, count, kind == Kind::AdvIntra, modQuant, scan);
}

// Encodes at `offset` into a stream exactly as long as `bits` needs, the bits
// before the offset from `head`; checks the bytes and the cursor.
void expectBits(Kind kind, const std::vector<int16_t>& levels, uint32_t count, bool modQuant, int32_t scan,
                const std::string& bits, uint32_t offset, uint8_t head) {
    const std::vector<uint8_t> want = bytesOf(bits, offset, head, 0);
    // The canvas starts with mixed bits, so a byte the encoder failed to write, or only ORed into,
    // differs from the expected one. The first byte holds head, whose bits before the offset must
    // survive.
    std::vector<uint8_t> canvas(want.size(), 0x5A);
    canvas[0] = head;
    // The stream has no spare bytes, so an encoder that writes whole words past its last byte runs
    // out of it.
    GuardedStream stream(canvas);
    uint8_t* p = stream.data();
    uint32_t off = offset;
    ASSERT_EQ(encodeCall(kind, levels.data(), &p, &off, count, modQuant, scan), QEV_OK);
    EXPECT_EQ(std::vector<uint8_t>(stream.data(), stream.data() + want.size()), want) << bits;
    // Only the digits count: the spaces in a fixture are there to separate its fields for the
    // reader.
    const int64_t length = std::count(bits.begin(), bits.end(), '0') + std::count(bits.begin(), bits.end(), '1');
    EXPECT_EQ((p - stream.data()) * 8 + off, offset + length);
}

// Pairs are (raster index, level), not scan positions, and everything else is 0.
std::vector<int16_t> blockWith(std::initializer_list<std::pair<int, int16_t>> levels) {
    std::vector<int16_t> b(64, 0);
    for (const auto& [i, v] : levels) b[static_cast<size_t>(i)] = v;
    return b;
}

// One block and the exact bits it must give. count is the number of levels to code, which leaves
// out the DC of a normal intra block.
struct Fixture {
    const char* what;
    Kind kind;
    bool modQuant;
    int32_t scan;
    std::vector<int16_t> block;
    uint32_t count;
    std::string bits;
};

std::vector<Fixture> fixtures() {
    const int z63 = qev::ZigzagScan8x8[63];
    // The runs follow from the scan: raster 8 is zigzag position 2, so after a level at position 0
    // it has RUN 1. When count is 2 and there are three levels, the second gets LAST 1 and the
    // third is dropped. With modified quantization, levels from -127 to 127 keep the 8-bit escape.
    // Larger ones send 0x80 and then 11 bits, low five first: -1000 is 10000011000 and goes out as
    // 11000 100000.
    return {
        {"single -1", Kind::Inter, false, 0, blockWith({{0, -1}}), 1, "01111"},
        {"single level at position 63", Kind::Inter, false, 0, blockWith({{z63, 3}}), 1, "0000011 1 111111 00000011"},
        {"modified quantization, 128", Kind::Inter, true, 0, blockWith({{0, 128}}), 1, escape(1, 0, 0x80) + " 00000 000100"},
        {"modified quantization, -128", Kind::Inter, true, 0, blockWith({{0, -128}}), 1, escape(1, 0, 0x80) + " 00000 111100"},
        {"modified quantization, 127", Kind::Inter, true, 0, blockWith({{0, 127}}), 1, escape(1, 0, 127)},
        {"modified quantization, -1024", Kind::Inter, true, 0, blockWith({{0, -1024}}), 1, escape(1, 0, 0x80) + " 00000 100000"},
        {"modified quantization, 1023", Kind::Inter, true, 0, blockWith({{0, 1023}}), 1, escape(1, 0, 0x80) + " 11111 011111"},
        {"modified quantization, -1000", Kind::Inter, true, 0, blockWith({{0, -1000}}), 1, escape(1, 0, 0x80) + " 11000 100000"},
        {"advanced intra, 2", Kind::AdvIntra, false, 0, blockWith({{0, 2}}), 1, "0011000"},
        {"inter, 2", Kind::Inter, false, 0, blockWith({{0, 2}}), 1, "0000110010"},
        {"a count below the levels", Kind::Inter, false, 0, blockWith({{0, 1}, {1, 1}, {8, 1}}), 2, "100 " + tcoef(false, 1, 0, 1)},
        {"a count above the levels", Kind::Inter, false, 0, blockWith({{0, 1}, {8, -2}}), 64,
         "100 " + tcoef(false, 1, 1, -2)},
        {"normal intra leaves the DC out", Kind::Intra, false, 0, blockWith({{0, 99}, {1, 1}}), 64, tcoef(false, 1, 0, 1)},
        {"no scan", Kind::Intra, false, 7, blockWith({{0, 99}, {3, -1}}), 1, tcoef(false, 1, 2, -1)},
        {"alternate vertical scan", Kind::AdvIntra, false, 1, blockWith({{8, 1}}), 1, tcoef(true, 1, 1, 1)},
        {"alternate horizontal scan", Kind::AdvIntra, false, 2, blockWith({{2, 1}}), 1, tcoef(true, 1, 2, 1)},
        // Levels out of the codable range are clamped.
        {"plain 200 as 127", Kind::Inter, false, 0, blockWith({{0, 200}}), 1, escape(1, 0, 127)},
        {"plain -128 as -127", Kind::Inter, false, 0, blockWith({{0, -128}}), 1, escape(1, 0, 129)},
        {"plain -32768 as -127", Kind::Inter, false, 0, blockWith({{0, -32768}}), 1, escape(1, 0, 129)},
        {"modified quantization 32767 as 1023", Kind::Inter, true, 0, blockWith({{0, 32767}}), 1,
         escape(1, 0, 0x80) + " 11111 011111"},
        {"modified quantization -32768 as -1024", Kind::AdvIntra, true, 0, blockWith({{0, -32768}}), 1,
         escape(1, 0, 0x80) + " 00000 100000"},
    };
}

TEST(H263EncodeCoeffs, Fixtures) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.what);
        // Repeats the fixture at every bit offset, since the same bits are then merged into the
        // first byte and split across bytes differently.
        for (uint32_t offset = 0; offset < 8; ++offset) expectBits(f.kind, f.block, f.count, f.modQuant, f.scan, f.bits, offset, 0xB7);
    }
}

TEST(H263EncodeCoeffs, NothingToCode) {
    struct Case {
        Kind kind;
        std::vector<int16_t> block;
        uint32_t count;
    };
    // Three ways to have nothing to code: a count of 0, a count above 64, and a block without
    // levels. A normal intra block whose only non-zero value is the DC belongs to the last group,
    // because the DC is not coded here.
    const Case cases[] = {
        {Kind::Inter, blockWith({{0, 1}}), 0},  {Kind::Inter, blockWith({{0, 1}}), 65},
        {Kind::Inter, blockWith({{0, 1}}), 0xFFFFFFFFu},  {Kind::Inter, blockWith({}), 1},
        {Kind::Intra, blockWith({{0, 5}}), 1},  {Kind::AdvIntra, blockWith({}), 64},
    };
    for (const Case& c : cases) {
        GuardedStream stream(std::vector<uint8_t>(4, 0x5A));
        uint8_t* p = stream.data();
        uint32_t off = 3;
        // The refusal must come before any output: the cursor and all four bytes are checked to be
        // unchanged.
        EXPECT_EQ(encodeCall(c.kind, c.block.data(), &p, &off, c.count, 0, 0), QEV_ERR_RANGE) << c.count;
        EXPECT_EQ(p, stream.data());
        EXPECT_EQ(off, 3u);
        EXPECT_EQ(std::vector<uint8_t>(stream.data(), stream.data() + 4), std::vector<uint8_t>(4, 0x5A));
    }
}

TEST(H263EncodeCoeffs, Refusals) {
    // For normal intra this block has only a DC and so nothing to code. The null pointer error is
    // still expected, which shows that the pointers are checked first.
    const std::vector<int16_t> block = blockWith({{0, 1}});
    GuardedStream stream(std::vector<uint8_t>(4, 0x5A));
    for (const Kind kind : {Kind::Inter, Kind::Intra, Kind::AdvIntra}) {
        uint8_t* p = stream.data();
        uint8_t* nullStream = nullptr;
        uint32_t off = 1;
        EXPECT_EQ(encodeCall(kind, block.data(), nullptr, &off, 1, 0, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(encodeCall(kind, block.data(), &p, nullptr, 1, 0, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(encodeCall(kind, nullptr, &p, &off, 1, 0, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(encodeCall(kind, block.data(), &nullStream, &off, 1, 0, 0), QEV_ERR_NULL_PTR);
        // Then the offset, before the count.
        for (const uint32_t bad : {8u, 0xFFFFFFFFu}) {
            uint32_t o = bad;
            // The count of 0 would by itself give QEV_ERR_RANGE, so getting the offset error
            // proves the order of the two checks.
            EXPECT_EQ(encodeCall(kind, block.data(), &p, &o, 0, 0, 0), QEV_ERR_BIT_OFFSET);
            EXPECT_EQ(o, bad);
        }
        EXPECT_EQ(p, stream.data());
        EXPECT_EQ(off, 1u);
    }
    uint8_t* p = stream.data();
    uint8_t* nullStream = nullptr;
    uint32_t off = 1;
    // The DC encoder takes its value directly, so only the stream pointer, the pointer inside it
    // and the offset can be null.
    EXPECT_EQ(qeviEncodeDCIntra_H263_16s1u(5, nullptr, &off), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviEncodeDCIntra_H263_16s1u(5, &p, nullptr), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviEncodeDCIntra_H263_16s1u(5, &nullStream, &off), QEV_ERR_NULL_PTR);
    off = 8;
    EXPECT_EQ(qeviEncodeDCIntra_H263_16s1u(5, &p, &off), QEV_ERR_BIT_OFFSET);
    EXPECT_EQ(p, stream.data());
    // Covers all the refusals above, for blocks and for the DC: none of them wrote to the stream.
    EXPECT_EQ(std::vector<uint8_t>(stream.data(), stream.data() + 4), std::vector<uint8_t>(4, 0x5A));
}

// The DC value 128 is the code 255; the value is clamped to 1..254.
TEST(H263EncodeDc, Codes) {
    struct Case {
        int16_t dc;
        uint32_t code;
    };
    // 0 and 255 are never sent as plain values: 0 becomes 1 and 255 becomes 254. 384 is 256 + 128,
    // so its low byte looks like 128, yet it must give 254: the whole value has to be tested, not
    // its low byte. The same goes for 256, whose low byte is 0.
    const Case cases[] = {{128, 255}, {1, 1}, {254, 254}, {127, 127}, {129, 129}, {0, 1}, {-1, 1}, {-32768, 1},
                          {255, 254}, {256, 254}, {384, 254}, {32767, 254}};
    for (const Case& c : cases)
        for (uint32_t offset = 0; offset < 8; ++offset) {
            const std::vector<uint8_t> want = bytesOf(bitsOf(c.code, 8), offset, 0xE9, 0);
            std::vector<uint8_t> canvas(want.size(), 0x5A);
            canvas[0] = 0xE9;
            GuardedStream stream(canvas);
            uint8_t* p = stream.data();
            uint32_t off = offset;
            ASSERT_EQ(qeviEncodeDCIntra_H263_16s1u(c.dc, &p, &off), QEV_OK);
            EXPECT_EQ(std::vector<uint8_t>(stream.data(), stream.data() + want.size()), want) << c.dc << " @" << offset;
            // Eight bits are written whatever the value, so the pointer moves one byte and the
            // offset stays the same.
            EXPECT_EQ(p, stream.data() + 1);
            EXPECT_EQ(off, offset);
        }
    // 128 at offset 5: the current byte keeps its top five bits and takes 111,
    // the next byte 11111 and three zero bits.
    std::vector<uint8_t> bytes = {0xA8, 0x5A};
    GuardedStream stream(bytes);
    uint8_t* p = stream.data();
    uint32_t off = 5;
    ASSERT_EQ(qeviEncodeDCIntra_H263_16s1u(128, &p, &off), QEV_OK);
    // 0xA8 is 10101000: the top five bits 10101 are kept and 111 fills the rest, giving 10101111 =
    // 0xAF. The second byte becomes 11111000 = 0xF8, with nothing left of the old 0x5A.
    EXPECT_EQ(stream.data()[0], 0xAF);
    EXPECT_EQ(stream.data()[1], 0xF8);
}

// Random blocks with levels of every size, random counts (some above the
// number of levels), every flag and selector, against the model.
TEST(H263EncodeCoeffs, RandomBlocksAgainstTheModel) {
    for (const Kind kind : {Kind::Inter, Kind::Intra, Kind::AdvIntra})
        for (const bool modQuant : {false, true})
            for (const int32_t scan : kSelectors) {
                // Each combination has its own fixed seed, so it can be repeated alone. The mask
                // keeps the selector part from 0 to 15 even for a negative selector.
                const uint64_t seed = 7300 + static_cast<uint64_t>(kind) * 100 + (modQuant ? 50 : 0) +
                                      static_cast<uint64_t>(scan & 15);
                SCOPED_TRACE(qevtest::seedTrace(seed) + " " + nameOf(kind) + (modQuant ? " modquant" : "") +
                             " scan " + std::to_string(scan));
                Rng rng(seed);
                const uint8_t* order = codingOrder(scan);
                for (int b = 0; b < 200; ++b) {
                    int16_t levels[64];
                    // The lambda holds rng by reference, so the block and the later choices draw
                    // from one sequence.
                    qevtest::mpeg4::realisticBlock([&rng] { return rng.next(); }, levels, order,
                                                   static_cast<uint32_t>(rng.range(1, 100)));
                    // In every tenth block about a quarter of the positions get the int16 limits.
                    // These go through the clamps: to 127 and -127 in plain mode, to 1023 and
                    // -1024 with modified quantization.
                    if (b % 10 == 0)  // extremes
                        for (int i = 0; i < 64; ++i)
                            if (rng.range(0, 3) == 0) levels[i] = rng.coin() ? -32768 : 32767;
                    // Counts from the first coded position, so the DC of a normal intra block is
                    // left out. It can be 0, and the encoder then has to refuse the block.
                    const uint32_t present = static_cast<uint32_t>(qevtest::mpeg4::countNonzero(levels, order, startOf(kind)));
                    // About half the blocks use the exact number of levels. For the others the
                    // count may fall short, which drops the last levels, or exceed it, which must
                    // change nothing.
                    const uint32_t count = rng.coin() ? present : static_cast<uint32_t>(rng.range(1, 64));
                    const uint32_t offset = static_cast<uint32_t>(rng.range(0, 7));
                    const uint8_t head = static_cast<uint8_t>(rng.next());
                    h::BitString model(offset, head);
                    // The model's return value decides which outcome is expected: false means that
                    // the encoder must report QEV_ERR_RANGE.
                    const bool writes = h::encodeBlock(model, levels, order, count, kind == Kind::AdvIntra, modQuant,
                                                       startOf(kind));
                    const std::vector<uint8_t> want = model.bytes();
                    // When nothing is to be written, a single byte is enough to show that the
                    // encoder left it alone.
                    std::vector<uint8_t> canvas(writes ? want.size() : 1, 0x5A);
                    canvas[0] = head;
                    GuardedStream stream(canvas);
                    uint8_t* p = stream.data();
                    uint32_t off = offset;
                    // Only negative values are drawn, so an encoder that tested for a flag above 0
                    // would fail here. Any non-zero value means on.
                    const int32_t modFlag = modQuant ? static_cast<int32_t>(rng.range(INT32_MIN, -1)) : 0;
                    const StatusCode s = encodeCall(kind, levels, &p, &off, count, modFlag, scan);
                    if (!writes) {
                        ASSERT_EQ(s, QEV_ERR_RANGE) << "block " << b;
                        ASSERT_EQ(p, stream.data());
                        ASSERT_EQ(stream.data()[0], head);
                        continue;
                    }
                    ASSERT_EQ(s, QEV_OK) << "block " << b;
                    ASSERT_EQ(std::vector<uint8_t>(stream.data(), stream.data() + want.size()), want) << "block " << b;
                    // bitCount() includes the bits before the starting offset, so it is compared
                    // with the cursor's full distance from the start of the stream.
                    ASSERT_EQ(static_cast<uint64_t>(p - stream.data()) * 8 + off, model.bitCount()) << "block " << b;
                }
            }
}

}  // namespace
