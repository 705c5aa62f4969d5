// DV and DV100 segment decoding: the three exports against the bit-by-bit
// model (tests/support/dv_segment_model.h) on random, encoded and damaged
// segments; segments from the test encoder decoded back to their blocks; and
// the worked cases of the three passes. Segments sit flush against unreadable
// pages, outputs end flush against one and have guard values in front.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/dv_encoder.h"
#include "support/dv_segment_model.h"
#include "support/guarded.h"
#include "support/random.h"

namespace {

namespace dv = qevtest::dv;
using qevtest::Rng;

enum class Decoder { Dv, Dv100, OnePass };

bool isDv100(Decoder d) { return d == Decoder::Dv100; }
int blockCount(Decoder d) { return dv::blocksPerSegment(isDv100(d)); }

constexpr size_t kFront = 32;  // guard values in front of each output
constexpr int16_t kBlockMark = 0x5A5A;
constexpr uint32_t kInfoMark = 0xA5A5A5A5u;

struct Output {
    StatusCode status = 0;
    std::vector<int16_t> blocks;
    std::vector<uint32_t> info;
};

StatusCode callExport(Decoder d, const uint8_t* seg, const uint32_t* t1, const uint32_t* t2, int16_t* blocks,
                      uint32_t* info, int32_t bound) {
    switch (d) {
        case Decoder::Dv: return qeviHuffmanDecodeSegment_DV_8u16s(seg, t1, t2, blocks, info);
        case Decoder::Dv100: return qeviHuffmanDecodeSegment_DV100_8u16s(seg, t1, t2, blocks, info);
        case Decoder::OnePass: return qeviHuffmanDecodeSegmentOnePass_DV_8u16s(seg, t1, t2, blocks, info, bound);
    }
    return 1;
}

// Blocks filled with `prefill` (64 values a block, or zeros when empty).
std::vector<int16_t> initialBlocks(Decoder d, const std::vector<int16_t>& prefill) {
    return prefill.empty() ? std::vector<int16_t>(static_cast<size_t>(64 * blockCount(d)), 0) : prefill;
}

// The export on a copy of the segment that ends flush against an unreadable
// page (or, with flushFront, starts right after one); its outputs end flush
// against one and their guard values in front must not change.
Output decodeExport(Decoder d, const uint8_t* segment, int32_t bound = 64, const std::vector<int16_t>& prefill = {},
                    bool flushFront = false) {
    const size_t nb = static_cast<size_t>(blockCount(d));
    qevtest::GuardedBytes seg(dv::kSegmentBytes, flushFront);
    std::memcpy(seg.data(), segment, dv::kSegmentBytes);
    qevtest::GuardedArray<int16_t> blocks(kFront + 64 * nb);
    qevtest::GuardedArray<uint32_t> info(kFront + nb);
    const std::vector<int16_t> init = initialBlocks(d, prefill);
    for (size_t i = 0; i < kFront; ++i) blocks[i] = kBlockMark, info[i] = kInfoMark;
    std::memcpy(blocks.data() + kFront, init.data(), init.size() * 2);
    for (size_t i = 0; i < nb; ++i) info[kFront + i] = kInfoMark;
    // The table arguments point at an unreadable page: they must not be read.
    qevtest::GuardedBytes unreadable(4);
    const auto* tables = reinterpret_cast<const uint32_t*>(unreadable.data() + 4);
    Output out;
    out.status = callExport(d, seg.data(), tables, tables, blocks.data() + kFront, info.data() + kFront, bound);
    for (size_t i = 0; i < kFront; ++i) {
        EXPECT_EQ(blocks[i], kBlockMark) << "written in front of the blocks";
        EXPECT_EQ(info[i], kInfoMark) << "written in front of the information words";
    }
    out.blocks.assign(blocks.data() + kFront, blocks.data() + kFront + 64 * nb);
    out.info.assign(info.data() + kFront, info.data() + kFront + nb);
    return out;
}

Output decodeModel(Decoder d, const uint8_t* segment, int32_t bound = 64, const std::vector<int16_t>& prefill = {}) {
    Output out;
    out.blocks = initialBlocks(d, prefill);
    out.info.assign(static_cast<size_t>(blockCount(d)), 0);
    dv::decodeSegment(segment, isDv100(d), d == Decoder::OnePass, bound, out.blocks.data(), out.info.data());
    return out;
}

::testing::AssertionResult sameOutput(const Output& got, const Output& want) {
    if (got.status != want.status) return ::testing::AssertionFailure() << "status " << got.status;
    for (size_t i = 0; i < want.info.size(); ++i)
        if (got.info[i] != want.info[i])
            return ::testing::AssertionFailure() << "block " << i << ": info 0x" << std::hex << got.info[i]
                                                 << ", model 0x" << want.info[i];
    for (size_t i = 0; i < want.blocks.size(); ++i)
        if (got.blocks[i] != want.blocks[i])
            return ::testing::AssertionFailure() << "block " << i / 64 << " coefficient " << i % 64 << ": "
                                                 << got.blocks[i] << ", model " << want.blocks[i];
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------- segments

using SegmentBytes = std::array<uint8_t, dv::kSegmentBytes>;

// Five macroblocks of random blocks with about `density` coefficients each
// (the mode bit random for DV).
void randomMacroblocks(Rng& rng, bool dv100, int density, dv::MacroblockSpec (&mbs)[dv::kMacroblocks]) {
    for (dv::MacroblockSpec& mb : mbs) {
        for (uint8_t& h : mb.head) h = static_cast<uint8_t>(rng.next());
        for (int k = 0; k < dv::blocksPerMacroblock(dv100); ++k)
            mb.blocks[k] = dv::randomBlock([&rng] { return rng.next(); },
                                           static_cast<int>(rng.range(0, density)), static_cast<int>(rng.next() & 1));
    }
}

SegmentBytes encodedSegment(Rng& rng, bool dv100, int density) {
    dv::MacroblockSpec mbs[dv::kMacroblocks];
    randomMacroblocks(rng, dv100, density, mbs);
    return dv::packSegment(dv100, mbs, static_cast<uint32_t>(rng.next())).bytes;
}

// Uniform bytes, bytes rich in ones (long codes, escapes), encoded segments
// and encoded segments with a few bits flipped.
SegmentBytes randomSegment(Rng& rng, bool dv100, int kind) {
    SegmentBytes s{};
    switch (kind % 4) {
        case 0:
            for (uint8_t& b : s) b = static_cast<uint8_t>(rng.next());
            break;
        case 1:
            for (uint8_t& b : s) b = static_cast<uint8_t>(rng.next() | rng.next());
            break;
        default:
            s = encodedSegment(rng, dv100, static_cast<int>(rng.range(0, 40)));
            if (kind % 4 == 3)
                for (int i = static_cast<int>(rng.range(1, 8)); i > 0; --i)
                    s[static_cast<size_t>(rng.range(0, 399))] ^= static_cast<uint8_t>(1u << rng.range(0, 7));
            break;
    }
    return s;
}

std::vector<int16_t> randomBlocks(Rng& rng, Decoder d) {
    std::vector<int16_t> v(static_cast<size_t>(64 * blockCount(d)));
    for (int16_t& x : v) x = static_cast<int16_t>(rng.next());
    return v;
}

// ---------------------------------------------------------------- refusals

TEST(DvDecode, NullPointersAreRefusedBeforeAnythingIsWritten) {
    SegmentBytes seg{};
    for (Decoder d : {Decoder::Dv, Decoder::Dv100, Decoder::OnePass}) {
        std::vector<int16_t> blocks(static_cast<size_t>(64 * blockCount(d)), kBlockMark);
        std::vector<uint32_t> info(static_cast<size_t>(blockCount(d)), kInfoMark);
        const uint8_t* segs[3] = {nullptr, seg.data(), seg.data()};
        int16_t* bs[3] = {blocks.data(), nullptr, blocks.data()};
        uint32_t* is[3] = {info.data(), info.data(), nullptr};
        for (int which = 0; which < 3; ++which) {
            EXPECT_EQ(callExport(d, segs[which], nullptr, nullptr, bs[which], is[which], 64), QEV_ERR_NULL_PTR);
            EXPECT_EQ(callExport(d, nullptr, nullptr, nullptr, bs[which], nullptr, 64), QEV_ERR_NULL_PTR);
        }
        for (int16_t v : blocks) ASSERT_EQ(v, kBlockMark);
        for (uint32_t v : info) ASSERT_EQ(v, kInfoMark);
    }
}

// ---------------------------------------------------------------- against the model

TEST(DvDecode, ExportsEqualTheModelOnRandomSegments) {
    const int32_t bounds[] = {0, 1, 2, 7, 33, 63, 64, 65, 200, 255, 256 + 10, -1, INT32_MIN, INT32_MAX};
    for (Decoder d : {Decoder::Dv, Decoder::Dv100, Decoder::OnePass}) {
        for (uint64_t seed = 1; seed <= 300; ++seed) {
            SCOPED_TRACE(qevtest::seedTrace(seed));
            Rng rng(seed * 7919 + static_cast<uint64_t>(d));
            const SegmentBytes seg = randomSegment(rng, isDv100(d), static_cast<int>(seed));
            const int32_t bound = d == Decoder::OnePass ? bounds[seed % std::size(bounds)] : 64;
            const std::vector<int16_t> prefill = randomBlocks(rng, d);
            ASSERT_TRUE(sameOutput(decodeExport(d, seg.data(), bound, prefill, seed % 5 == 0),
                                   decodeModel(d, seg.data(), bound, prefill)));
        }
    }
}

// The extremes: all zeros, all ones and the two alternating patterns.
TEST(DvDecode, ExportsEqualTheModelOnConstantSegments) {
    for (Decoder d : {Decoder::Dv, Decoder::Dv100, Decoder::OnePass}) {
        for (uint8_t fill : {0x00, 0xFF, 0x55, 0xAA, 0x66, 0xFE}) {
            SCOPED_TRACE(static_cast<int>(fill));
            SegmentBytes seg;
            seg.fill(fill);
            ASSERT_TRUE(sameOutput(decodeExport(d, seg.data()), decodeModel(d, seg.data())));
        }
    }
}

// ---------------------------------------------------------------- round trip

// Decodes a packed segment and checks every block against what was coded:
// coefficient 0, the coded positions, the information word.
void expectDecodesTo(bool dv100, const dv::MacroblockSpec (&mbs)[dv::kMacroblocks], const SegmentBytes& seg) {
    const Decoder d = dv100 ? Decoder::Dv100 : Decoder::Dv;
    const Output out = decodeExport(d, seg.data());
    ASSERT_EQ(out.status, QEV_OK);
    const int nb = dv::blocksPerMacroblock(dv100);
    for (int m = 0; m < dv::kMacroblocks; ++m) {
        for (int k = 0; k < nb; ++k) {
            const dv::BlockSpec& b = mbs[m].blocks[k];
            const size_t i = static_cast<size_t>(m * nb + k);
            const bool scan248 = !dv100 && b.mode != 0;
            const std::array<int16_t, 64> want = dv::decodedBlock(b, scan248);
            for (size_t c = 0; c < 64; ++c)
                ASSERT_EQ(out.blocks[64 * i + c], want[c]) << "macroblock " << m << " block " << k << " coefficient " << c;
            const uint32_t info = 1u | static_cast<uint32_t>(b.cls & 3) << 4 | static_cast<uint32_t>(b.mode & 1) << 6 |
                                  static_cast<uint32_t>(dv::lastPosition(b)) << 8 |
                                  static_cast<uint32_t>(mbs[m].head[3] & 15) << 16;
            ASSERT_EQ(out.info[i], info) << "macroblock " << m << " block " << k;
        }
    }
    ASSERT_TRUE(sameOutput(out, decodeModel(d, seg.data())));
}

TEST(DvDecode, EncodedSegmentsDecodeBackToTheirBlocks) {
    for (bool dv100 : {false, true}) {
        int complete = 0;
        for (uint64_t seed = 1; seed <= 400; ++seed) {
            SCOPED_TRACE(qevtest::seedTrace(seed));
            Rng rng(seed + (dv100 ? 100000 : 0));
            dv::MacroblockSpec mbs[dv::kMacroblocks];
            randomMacroblocks(rng, dv100, static_cast<int>(seed % 24), mbs);
            const dv::Segment seg = dv::packSegment(dv100, mbs, static_cast<uint32_t>(seed));
            if (!seg.complete) continue;
            ++complete;
            expectDecodesTo(dv100, mbs, seg.bytes);
        }
        EXPECT_GT(complete, 200);  // the densities must leave most segments codable
    }
}

// ---------------------------------------------------------------- worked cases

// n run-0 amplitude-1 codes (3 bits each, positions 1..n).
dv::BlockSpec ones(int n, int dc = 5) {
    dv::BlockSpec b;
    b.dc = dc;
    for (int i = 0; i < n; ++i) b.ac.emplace_back(0, (i % 2) != 0 ? -1 : 1);
    return b;
}

// Every block empty (the end of block right after the header) unless set.
struct Layout {
    dv::MacroblockSpec mbs[dv::kMacroblocks];
    explicit Layout() {
        for (int m = 0; m < dv::kMacroblocks; ++m) mbs[m].head[3] = static_cast<uint8_t>(0xF0 | (m + 3));
    }
};

struct PassCase {
    const char* name;
    bool dv100;
    // (macroblock, block, coefficients) set in an otherwise empty segment.
    std::vector<std::array<int, 3>> blocks;
};

// Header 12 bits, 3 bits a code, end of block 4 bits: a 112-bit area holds
// 32 codes exactly, an 80-bit area 21 codes and 4 bits to spare.
const PassCase kPassCases[] = {
    // A luminance block overflows into the spare bits of block 1, right after its header and end of block.
    {"OverflowIntoNextBlock", false, {{0, 0, 40}}},
    // The code at the end of block 0's area straddles into the first spare bits (34 codes end at bit 114).
    {"CodeStraddlesIntoSpareBits", false, {{0, 0, 34}, {0, 1, 30}}},
    // Block 0 ends exactly at its area's end (no spare bits); block 1 overflows into block 2.
    {"BlockEndsExactlyAtItsArea", false, {{0, 0, 32}, {0, 1, 40}}},
    // Two unfinished blocks: the second continues where the first one's end of block ended.
    {"TwoUnfinishedBlocksInOneMacroblock", false, {{1, 0, 45}, {1, 2, 45}, {1, 3, 10}}},
    // No spare bits left in macroblock 0: its overflow goes to the spare bits of later macroblocks.
    {"OverflowAcrossMacroblocks",
     false,
     {{0, 0, 60}, {0, 1, 60}, {0, 2, 60}, {0, 3, 60}, {0, 4, 40}, {0, 5, 40}, {2, 1, 20}}},
    // Macroblock 3's spare bits run out in the middle of a block, which continues in macroblock 4.
    {"MacroblockSpareRunsOutMidBlock", false, {{3, 0, 63}, {3, 1, 63}, {3, 2, 63}, {3, 4, 30}}},
    // Chroma blocks (80-bit areas) overflowing into luminance spare bits.
    {"ChromaOverflow", false, {{4, 4, 40}, {4, 5, 40}}},
    // The last spare bits of the segment, up to its byte 399, complete an overflow.
    {"SpareBitsAtTheEndOfTheSegment", false, {{4, 0, 60}, {4, 1, 32}, {4, 2, 32}, {4, 3, 32}, {4, 4, 21}, {4, 5, 2},
                                              {3, 0, 32}, {3, 1, 32}, {3, 2, 32}, {3, 3, 32}, {3, 4, 40}, {3, 5, 40}}},
    {"Dv100SpareBitsAtTheEndOfTheSegment", true, {{4, 0, 60}, {4, 7, 1}}},
    {"Dv100Overflow", true, {{0, 0, 40}, {0, 6, 30}, {2, 7, 50}, {2, 3, 63}}},
    {"Dv100OverflowAcrossMacroblocks",
     true,
     {{1, 0, 40}, {1, 1, 40}, {1, 2, 40}, {1, 3, 40}, {1, 4, 40}, {1, 5, 40}, {1, 6, 30}, {1, 7, 30}}},
};

class DvPasses : public ::testing::TestWithParam<PassCase> {};

TEST_P(DvPasses, DecodesBackToTheCodedBlocks) {
    const PassCase& c = GetParam();
    Layout l;
    for (const auto& [m, k, n] : c.blocks) l.mbs[m].blocks[k] = ones(n, m * 10 + k - 20);
    const dv::Segment seg = dv::packSegment(c.dv100, l.mbs, 0);
    ASSERT_TRUE(seg.complete);
    expectDecodesTo(c.dv100, l.mbs, seg.bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, DvPasses, ::testing::ValuesIn(kPassCases),
                         [](const ::testing::TestParamInfo<PassCase>& i) { return std::string(i.param.name); });

TEST(DvDecode, EndOfBlockRightAfterTheHeaderWritesOnlyTheDc) {
    Layout l;
    l.mbs[0].blocks[0].dc = -256;
    l.mbs[0].blocks[0].cls = 2;
    l.mbs[0].blocks[1] = ones(40);  // overflows into block 0's spare bits from bit 16 on
    const dv::Segment seg = dv::packSegment(false, l.mbs, 0);
    ASSERT_TRUE(seg.complete);
    EXPECT_EQ(seg.bytes[4 + 1] & 0x0F, 0x6);  // 0110 right after the header
    std::vector<int16_t> prefill(30 * 64, kBlockMark);
    const Output out = decodeExport(Decoder::Dv, seg.bytes.data(), 64, prefill);
    EXPECT_EQ(out.blocks[0], -256 * 128);
    for (int c = 1; c < 64; ++c) ASSERT_EQ(out.blocks[static_cast<size_t>(c)], kBlockMark) << c;
    EXPECT_EQ(out.info[0], 1u | (2u << 4) | (3u << 16));
    for (int p = 1; p <= 40; ++p)
        ASSERT_EQ(out.blocks[64 + qev::ZigzagScan8x8[p]], (p % 2) != 0 ? 64 : -64) << p;
    EXPECT_EQ(out.info[1], 1u | (40u << 8) | (3u << 16));
}

TEST(DvDecode, SegmentWhoseBlocksAllEndInTheirAreas) {
    Rng rng(77);
    dv::MacroblockSpec mbs[dv::kMacroblocks];
    for (dv::MacroblockSpec& mb : mbs) {
        mb.head[3] = static_cast<uint8_t>(rng.next());
        for (int k = 0; k < 6; ++k) {
            do {
                mb.blocks[k] = dv::randomBlock([&rng] { return rng.next(); }, 12, k % 2);
            } while (dv::blockBits(mb.blocks[k]).size() > size_t(8 * dv::areaBytes(false, k)));
        }
    }
    // Whatever the spare bits hold, nothing reads them.
    const SegmentBytes a = dv::packSegment(false, mbs, 0).bytes, b = dv::packSegment(false, mbs, 1).bytes;
    ASSERT_NE(a, b);
    expectDecodesTo(false, mbs, a);
    expectDecodesTo(false, mbs, b);
}

// Blocks that still overflow after the third pass keep a prefix of their
// coefficients and end without their end-of-block flag.
TEST(DvDecode, BlocksStillUnfinishedAfterTheThirdPass) {
    for (bool dv100 : {false, true}) {
        Layout l;
        const int nb = dv::blocksPerMacroblock(dv100);
        for (int m = 0; m < dv::kMacroblocks; ++m)
            for (int k = 0; k < nb; ++k) l.mbs[m].blocks[k] = ones(m == 2 ? 4 : 63, k);
        const dv::Segment seg = dv::packSegment(dv100, l.mbs, 1);
        ASSERT_FALSE(seg.complete);
        const Decoder d = dv100 ? Decoder::Dv100 : Decoder::Dv;
        const Output out = decodeExport(d, seg.bytes.data());
        ASSERT_TRUE(sameOutput(out, decodeModel(d, seg.bytes.data())));
        int unfinished = 0;
        for (int i = 0; i < dv::blocksPerSegment(dv100); ++i) {
            const uint32_t info = out.info[static_cast<size_t>(i)];
            const int last = static_cast<int>((info >> 8) & 255);
            const std::array<int16_t, 64> want = dv::decodedBlock(l.mbs[i / nb].blocks[i % nb], false);
            for (int p = 1; p < 64; ++p) {
                const int16_t got = out.blocks[static_cast<size_t>(64 * i + qev::ZigzagScan8x8[p])];
                ASSERT_EQ(got, p <= last ? want[qev::ZigzagScan8x8[p]] : 0) << "block " << i << " position " << p;
            }
            if ((info & 1u) == 0) ++unfinished;
            else EXPECT_EQ(last, dv::lastPosition(l.mbs[i / nb].blocks[i % nb]));
        }
        EXPECT_GT(unfinished, 0);
    }
}

// Raw bits for one block in an otherwise empty segment.
SegmentBytes segmentWithBlockBits(bool dv100, int m, int k, const dv::Bits& bits) {
    uint8_t heads[dv::kMacroblocks][4] = {};
    std::vector<dv::Bits> blocks;
    for (int i = 0; i < dv::blocksPerSegment(dv100); ++i) blocks.push_back(dv::blockBits(dv::BlockSpec{}));
    blocks[static_cast<size_t>(m * dv::blocksPerMacroblock(dv100) + k)] = bits;
    return dv::packSegmentBits(dv100, heads, blocks, 1).bytes;
}

dv::Bits headerBits(int dc, int mode, int cls) {
    dv::Bits b;
    dv::putBits(b, static_cast<uint32_t>(dc) & 0x1FF, 9);
    dv::putBits(b, static_cast<uint32_t>(mode), 1);
    dv::putBits(b, static_cast<uint32_t>(cls), 2);
    return b;
}

TEST(DvDecode, CodePassingPosition63EndsTheBlockWithoutItsFlag) {
    dv::Bits b = headerBits(1, 0, 0);
    dv::putRunAmplitude(b, 61, 3);  // position 62
    dv::putRunAmplitude(b, 1, 1);   // would reach 64: ends the block, not stored
    dv::putRunAmplitude(b, 0, 7);   // spare bits from here on
    dv::putEndOfBlock(b);
    const SegmentBytes seg = segmentWithBlockBits(false, 1, 2, b);
    std::vector<int16_t> prefill(30 * 64, kBlockMark);
    const Output out = decodeExport(Decoder::Dv, seg.data(), 64, prefill);
    const size_t at = 64 * 8;
    EXPECT_EQ(out.info[8], 62u << 8);
    EXPECT_EQ(out.blocks[at + qev::ZigzagScan8x8[62]], 192);
    EXPECT_EQ(out.blocks[at + qev::ZigzagScan8x8[63]], kBlockMark);
    ASSERT_TRUE(sameOutput(out, decodeModel(Decoder::Dv, seg.data(), 64, prefill)));
}

TEST(DvDecode, ZeroRunsAndEscapesWriteTheirValues) {
    dv::Bits b = headerBits(-1, 1, 3);
    dv::putEscape(b, 0, true);    // position 1: 0
    dv::putEscape(b, 255, true);  // position 2: -255
    dv::putZeroRun(b, 3);         // position 5: 0
    dv::putEscape(b, 23, false);  // position 6: 23
    dv::putZeroRun(b, 40);        // position 46: 0 (the 6-bit form)
    dv::putRunAmplitude(b, 1, 17);  // position 48: the longest table code
    dv::putZeroRun(b, 1);           // position 49: 0
    dv::putRunAmplitude(b, 0, 22);  // position 50
    dv::putEndOfBlock(b);
    const SegmentBytes seg = segmentWithBlockBits(false, 4, 0, b);
    std::vector<int16_t> prefill(30 * 64, kBlockMark);
    const Output out = decodeExport(Decoder::Dv, seg.data(), 64, prefill);
    const size_t at = 64 * 24;
    auto coeff = [&](int p) { return out.blocks[at + static_cast<size_t>(dv::scanIndex(true, p))]; };
    EXPECT_EQ(out.blocks[at], -128);
    EXPECT_EQ(coeff(1), 0);
    EXPECT_EQ(coeff(2), -255 * 64);
    EXPECT_EQ(coeff(3), kBlockMark);
    EXPECT_EQ(coeff(5), 0);
    EXPECT_EQ(coeff(6), 23 * 64);
    EXPECT_EQ(coeff(45), kBlockMark);
    EXPECT_EQ(coeff(46), 0);
    EXPECT_EQ(coeff(48), 17 * 64);
    EXPECT_EQ(coeff(49), 0);
    EXPECT_EQ(coeff(50), 22 * 64);
    EXPECT_EQ(out.info[24], 1u | 0x70u | (50u << 8));
    ASSERT_TRUE(sameOutput(out, decodeModel(Decoder::Dv, seg.data(), 64, prefill)));
}

// DV100 ignores the mode bit for the scan and still reports it.
TEST(DvDecode, Dv100BlockWithTheModeBitSetUsesTheZigzag) {
    Layout l;
    dv::BlockSpec b = ones(20, 3);
    b.ac[5] = {2, 9};
    b.mode = 1;
    b.cls = 1;
    l.mbs[3].blocks[6] = b;
    l.mbs[3].blocks[0] = ones(30);  // overflows: 102 bits
    const dv::Segment seg = dv::packSegment(true, l.mbs, 0);
    ASSERT_TRUE(seg.complete);
    expectDecodesTo(true, l.mbs, seg.bytes);
    const Output out = decodeExport(Decoder::Dv100, seg.bytes.data());
    EXPECT_EQ(out.info[30] & 0x70u, 0x50u);
    EXPECT_EQ(out.blocks[64 * 30 + qev::ZigzagScan8x8[8]], 9 * 64);
}

TEST(DvDecode, OnePassBounds) {
    Rng rng(5);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const SegmentBytes seg = encodedSegment(rng, false, 30);
        const std::vector<int16_t> prefill = randomBlocks(rng, Decoder::OnePass);
        // Bounds 0 and 1 write coefficient 0 of every block and nothing else.
        for (int32_t bound : {0, 1, 256, 257}) {
            const Output out = decodeExport(Decoder::OnePass, seg.data(), bound, prefill);
            ASSERT_EQ(out.status, QEV_OK);
            for (size_t i = 0; i < out.blocks.size(); ++i)
                if (i % 64 != 0) ASSERT_EQ(out.blocks[i], prefill[i]) << bound << " " << i;
            for (uint32_t info : out.info) ASSERT_EQ(info & 0xFF00u, 0u);
        }
        // Bound 64 is the first pass of the three-pass decoder: equal where no block overflows,
        // overflowing blocks incomplete with bit 0 clear.
        const Output one = decodeExport(Decoder::OnePass, seg.data(), 64, prefill);
        ASSERT_TRUE(sameOutput(one, decodeModel(Decoder::OnePass, seg.data(), 64, prefill)));
        const Output three = decodeExport(Decoder::Dv, seg.data(), 64, prefill);
        for (int m = 0; m < dv::kMacroblocks; ++m) {
            for (int k = 0; k < 6; ++k) {
                const size_t i = static_cast<size_t>(6 * m + k);
                const bool fits = (one.info[i] & 1u) != 0;
                if (fits) {
                    ASSERT_EQ(one.info[i], three.info[i]);
                    for (size_t c = 0; c < 64; ++c) ASSERT_EQ(one.blocks[64 * i + c], three.blocks[64 * i + c]);
                }
            }
        }
        // Bounds above 64 count as 64.
        for (int32_t bound : {65, 200, 255, -1})
            ASSERT_TRUE(sameOutput(decodeExport(Decoder::OnePass, seg.data(), bound, prefill), one)) << bound;
    }
}

TEST(DvDecode, OnePassBoundStopsBeforeThePositionItNames) {
    Layout l;
    l.mbs[0].blocks[4] = ones(20);
    const dv::Segment seg = dv::packSegment(false, l.mbs, 0);
    std::vector<int16_t> prefill(30 * 64, 0);
    for (int32_t bound : {2, 10, 20, 21}) {
        const Output out = decodeExport(Decoder::OnePass, seg.bytes.data(), bound, prefill);
        const int last = std::min(bound - 1, 20);
        EXPECT_EQ(out.info[4], (bound > 20 ? 1u : 0u) | static_cast<uint32_t>(last) << 8 | 3u << 16) << bound;
        for (int p = 1; p < 64; ++p)
            ASSERT_EQ(out.blocks[64 * 4 + qev::ZigzagScan8x8[p]], p <= last ? ((p % 2) != 0 ? 64 : -64) : 0) << p;
    }
}

}  // namespace
