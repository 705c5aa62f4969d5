// AVS coefficient decoders: blocks written by the test code writer and read
// back by the three decoders at every start bit and with both scans; every
// listed code and escapes around the run limits of every table; blocks that
// fill position 63; a bit-by-bit model on random and damaged streams flush
// against an unreadable page, again on the stream cut after the last word the
// model read; the argument checks and the invalid-code rule.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "qevvc.h"
#include "support/avs_model.h"
#include "support/avs_writer.h"
#include "support/bit_writer.h"
#include "support/guarded.h"
#include "support/random.h"

namespace {

using qevtest::BitWriter;
using qevtest::GuardedArray;
using qevtest::Rng;
namespace avs = qevtest::avs;
using avs::Group;

using Decoder = StatusCode (*)(uint32_t**, int32_t*, int32_t*, int16_t*, int32_t);
constexpr Decoder kDecoders[3] = {qeviDecodeLumaBlockIntra_AVS_1u16s, qeviDecodeLumaBlockInter_AVS_1u16s,
                                  qeviDecodeChromaBlock_AVS_1u16s};
Decoder decoderOf(Group g) { return kDecoders[static_cast<int>(g)]; }

constexpr int16_t kMark = 0x5A5A;
constexpr int32_t kCountMark = -12345;

struct Decoded {
    StatusCode status;
    uint64_t end;  // cursor position in bits from bit 31 of word 0
    int32_t count;
    std::vector<int16_t> coeff;
};

// Decodes from word 0, bit startBit, of a copy of `words` (at least `minWords`
// long, padded with `fill`) that ends flush against an unreadable page.
Decoded decode(Group g, std::vector<uint32_t> words, int startBit, int32_t scanType, size_t minWords = 0,
               uint32_t fill = 0) {
    if (words.size() < minWords) words.resize(minWords, fill);
    GuardedArray<uint32_t> stream(words.size());
    std::copy(words.begin(), words.end(), stream.data());
    GuardedArray<int16_t> coeff(64);
    for (int i = 0; i < 64; ++i) coeff[i] = kMark;
    uint32_t* cursor = stream.data();
    int32_t offset = startBit, count = kCountMark;
    const StatusCode st = decoderOf(g)(&cursor, &offset, &count, coeff.data(), scanType);
    return {st, static_cast<uint64_t>(cursor - stream.data()) * 32 + static_cast<uint64_t>(31 - offset), count,
            coeff.snapshot()};
}

// The count a well-formed block reports.
int32_t expectedCount(const int16_t* block, int32_t scanType) {
    if (scanType != 0) return 63;
    const std::vector<int>& zigzag = avs::scanOrder(0);
    int32_t n = 0;
    for (int s = 0; s < 64; ++s)
        if (block[zigzag[s]] != 0) n = s + 1;
    return n;
}

// A random block: a few to all positions, levels mostly small, some large and
// some at the 16-bit extremes.
std::vector<int16_t> randomBlock(Rng& rng) {
    std::vector<int16_t> b(64, 0);
    const int shape = static_cast<int>(rng.range(0, 3));
    const int nonzero = shape == 0 ? static_cast<int>(rng.range(0, 4)) : static_cast<int>(rng.range(0, 64));
    for (int k = 0; k < nonzero; ++k) {
        const int64_t pick = rng.range(0, 19);
        int64_t level = pick < 12 ? rng.range(1, 3) : (pick < 18 ? rng.range(1, 40) : rng.range(1, 32767));
        if (pick == 19 && rng.coin()) level = 32768;
        if (rng.coin()) level = -level;
        if (level == 32768) level = 32767;
        b[static_cast<size_t>(rng.range(0, 63))] = static_cast<int16_t>(level);
    }
    if (shape == 3) b[static_cast<size_t>(avs::scanOrder(static_cast<int>(rng.range(0, 1)))[63])] = 1;
    return b;
}

TEST(AvsDecodeTables, ListedBaseLevelsFollowTheRule) {
    // The writer's RefAbsLevel lists are those given with the tables; they
    // must be 1 plus the largest listed level of each run, and each run's
    // levels must be listed without gaps, so that escapes can code every level.
    for (Group g : avs::kGroups) {
        const avs::CodeTables& t = avs::tables(g);
        for (size_t k = 0; k < t.table.size(); ++k) {
            SCOPED_TRACE(testing::Message() << avs::groupName(g) << " T" << k);
            std::vector<uint32_t> rule(32, 0), listed(32, 0);
            uint32_t largestRun = 0;
            for (const avs::Entry& e : t.table[k]) {
                if (e.run == avs::kEobRun) continue;
                const uint32_t a = static_cast<uint32_t>(std::abs(e.level));
                rule[e.run] = std::max(rule[e.run], a + 1);
                listed[e.run] += 1;
                largestRun = std::max(largestRun, e.run);
            }
            EXPECT_EQ(t.refAbs[k], rule);
            for (uint32_t r = 0; r <= largestRun; ++r) EXPECT_EQ(listed[r], 2 * (rule[r] - 1)) << "run " << r;
            EXPECT_EQ(t.runLimit(t.steps[k].state), largestRun);
        }
    }
}

TEST(AvsDecode, RandomBlocksRoundTripAtEveryStartBit) {
    for (Group g : avs::kGroups) {
        for (uint64_t seed = 1; seed <= 6; ++seed) {
            Rng rng(seed * 31 + static_cast<uint64_t>(g));
            for (int startBit = 0; startBit < 32; ++startBit) {
                for (int32_t scanType : {0, 1, 2, -1}) {
                    SCOPED_TRACE(testing::Message() << avs::groupName(g) << " " << qevtest::seedTrace(seed) << " bit "
                                                    << startBit << " scan " << scanType);
                    const std::vector<int16_t> block = randomBlock(rng);
                    BitWriter w(startBit, rng.coin());
                    avs::writeBlock(w, g, block.data(), scanType & 1);
                    const uint64_t end = static_cast<uint64_t>(31 - startBit) + w.bitCount();
                    w.pad(rng.coin() ? 1u : 0u);
                    const Decoded d = decode(g, w.words(), startBit, scanType, w.words().size() + 1, ~0u);
                    ASSERT_EQ(d.status, QEV_OK);
                    EXPECT_EQ(d.end, end);
                    EXPECT_EQ(d.count, expectedCount(block.data(), scanType));
                    EXPECT_EQ(d.coeff, block);
                }
            }
        }
    }
}

// Every listed code of every table, reached by a first level that selects the
// table, and every escape run from 0 to past the run limit.
TEST(AvsDecode, EveryCodeAndEscapeOfEveryTable) {
    for (Group g : avs::kGroups) {
        const avs::CodeTables& t = avs::tables(g);
        for (size_t k = 0; k < t.table.size(); ++k) {
            const int64_t selecting = k == 0 ? 0 : static_cast<int64_t>(t.steps[k - 1].maxLevel) + 1;
            std::vector<avs::Pair> cases;
            for (const avs::Entry& e : t.table[k])
                if (e.run != avs::kEobRun) cases.push_back({e.run, e.level});
            const uint32_t limit = t.runLimit(t.steps[k].state);
            for (uint32_t run = 0; run <= limit + 4; ++run)
                for (int64_t extra : {0, 1, 7, 1000}) {
                    const int64_t base = run > limit ? 1 : t.refAbs[k][run];
                    // Levels of table k's own range keep the table in use.
                    const int64_t level = std::min<int64_t>(base + extra, 30000);
                    if (level >= base) cases.push_back({run, extra % 2 ? -level : level});
                }
            for (const avs::Pair& c : cases) {
                SCOPED_TRACE(testing::Message() << avs::groupName(g) << " T" << k << " pair " << c.run << "/" << c.level);
                BitWriter w(17);
                avs::CodeWriter cw(g, w);
                if (selecting > 0) cw.pair(0, -selecting);
                ASSERT_EQ(cw.table(), static_cast<int>(k));
                const int escapesBefore = cw.escapeCodes();
                cw.pair(c.run, c.level);
                const bool escaped = cw.escapeCodes() > escapesBefore;
                EXPECT_EQ(escaped, t.codeNumOf(static_cast<int>(k), c.run, c.level) < 0);
                cw.endOfBlock();
                const uint64_t end = 14 + w.bitCount();
                w.pad(0);
                const Decoded d = decode(g, w.words(), 17, 0, w.words().size() + 1);
                ASSERT_EQ(d.status, QEV_OK);
                EXPECT_EQ(d.end, end);
                std::vector<int16_t> expected(64, 0);
                const std::vector<int>& zigzag = avs::scanOrder(0);
                // The pair's run counts the zeros below it; the first pair sits above it.
                expected[static_cast<size_t>(zigzag[c.run])] = static_cast<int16_t>(c.level);
                if (selecting > 0) expected[static_cast<size_t>(zigzag[c.run + 1])] = static_cast<int16_t>(-selecting);
                EXPECT_EQ(d.coeff, expected);
                EXPECT_EQ(d.count, static_cast<int32_t>(c.run + (selecting > 0 ? 2 : 1)));
            }
        }
    }
}

// Worked cases, each written as codeNums so that they hold independently of
// the writer's table logic.
TEST(AvsDecode, HandWrittenBlocks) {
    struct Code {
        uint64_t value;
        int order;
    };
    struct Case {
        const char* what;
        Group g;
        std::vector<Code> codes;
        int32_t scanType;
        std::vector<std::pair<int, int16_t>> coeff;  // raster index, level
        int32_t count;
    };
    const Case cases[] = {
        {"intra end of block first (T0 codeNum 58)", Group::IntraLuma, {{58, 2}}, 0, {}, 0},
        {"intra end of block first, field scan", Group::IntraLuma, {{58, 2}}, 1, {}, 63},
        {"inter end of block first (T0 codeNum 58, order 3)", Group::InterLuma, {{58, 3}}, 0, {}, 0},
        {"chroma end of block first", Group::Chroma, {{58, 2}}, 0, {}, 0},
        {"intra single DC +1, then T1 end of block (codeNum 8)", Group::IntraLuma, {{0, 2}, {8, 2}}, 0, {{0, 1}}, 1},
        {"inter DC -1 read with order 3, then T1 end of block (codeNum 2) with order 2",
         Group::InterLuma, {{1, 3}, {2, 2}}, 0, {{0, -1}}, 1},
        {"chroma: +1 in T0 (order 2), T1 end of block with order 0", Group::Chroma, {{0, 2}, {0, 0}}, 0, {{0, 1}}, 1},
        {"chroma: (0, 2) in T0, then T2 code (0, -2) with order 1, T2 end of block", Group::Chroma,
         {{14, 2}, {4, 1}, {2, 1}}, 0, {{0, -2}, {1, 2}}, 2},
        {"intra level 3 goes straight to T3; 4 stays there; 5 moves to T4",
         Group::IntraLuma, {{38, 2}, {10, 2}, {11, 2}, {6, 2}}, 0, {{8, 3}, {1, -4}, {0, 5}}, 3},
        {"intra escape run 0 below the limit: e + RefAbsLevel (T0 base 4)", Group::IntraLuma,
         {{60, 2}, {2, 1}, {6, 2}}, 0, {{0, 6}}, 1},
        {"intra escape run 23 above T0's limit 22: e + 1", Group::IntraLuma,
         {{59 + 46, 2}, {0, 1}, {8, 2}}, 0, {{34, -1}}, 24},
        {"field scan: (1, +1), then (0, +1) at scan position 0 and (1, +1) two above it", Group::IntraLuma,
         {{2, 2}, {0, 2}, {8, 2}}, 1, {{16, 1}, {0, 1}}, 63},
        {"an escape with run 64 ends the block after its level code", Group::InterLuma, {{59 + 128, 3}, {5, 0}}, 0,
         {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int startBit : {31, 16, 2, 0}) {
            BitWriter w(startBit);
            for (const Code& code : c.codes) avs::putExpGolomb(w, code.value, code.order);
            const uint64_t end = static_cast<uint64_t>(31 - startBit) + w.bitCount();
            w.pad(1);
            const Decoded d = decode(c.g, w.words(), startBit, c.scanType, w.words().size() + 1);
            ASSERT_EQ(d.status, QEV_OK);
            EXPECT_EQ(d.end, end);
            EXPECT_EQ(d.count, c.count);
            std::vector<int16_t> expected(64, 0);
            for (const auto& [index, level] : c.coeff) expected[static_cast<size_t>(index)] = level;
            EXPECT_EQ(d.coeff, expected);
        }
    }
}

// Position 63 filled: count 64, and the next code is read whatever it is.
TEST(AvsDecode, FullBlockConsumesOneMoreCode) {
    Rng rng(63);
    for (Group g : avs::kGroups) {
        for (int terminator = 0; terminator < 3; ++terminator) {
            for (int trial = 0; trial < 20; ++trial) {
                SCOPED_TRACE(testing::Message() << avs::groupName(g) << " terminator " << terminator << " trial " << trial);
                std::vector<int16_t> block = randomBlock(rng);
                block[63] = static_cast<int16_t>(rng.coin() ? 2 : -1);
                const int startBit = static_cast<int>(rng.range(0, 31));
                BitWriter w(startBit);
                avs::CodeWriter cw(g, w);
                cw.pairs(avs::pairsOfBlock(block.data(), 0));
                ASSERT_EQ(cw.position(), 64u);
                if (terminator == 0) cw.endOfBlock();
                if (terminator == 1) cw.codeNum(static_cast<uint64_t>(rng.range(0, 58)));  // any listed code
                if (terminator == 2) {                                                   // an escape and its level
                    cw.codeNum(static_cast<uint64_t>(rng.range(59, 200)));
                    cw.escapeLevel(static_cast<uint64_t>(rng.range(0, 5000)));
                }
                const uint64_t end = static_cast<uint64_t>(31 - startBit) + w.bitCount();
                w.pad(0);
                const Decoded d = decode(g, w.words(), startBit, 0, w.words().size() + 1);
                ASSERT_EQ(d.status, QEV_OK);
                EXPECT_EQ(d.end, end);
                EXPECT_EQ(d.count, 64);
                EXPECT_EQ(d.coeff, block);
            }
        }
    }
}

// Streams of every kind against the bit-by-bit model: random words, words
// with sparse ones (long codes, invalid ones), all zeros, all ones, and
// writer blocks with damaged words. The stream holds the most one block can
// take and ends at an unreadable page; then it is cut after the last word the
// model read, and the decoder must give the same result without touching more.
TEST(AvsDecode, MatchesTheBitModelOnAnyStream) {
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        Rng rng(seed);
        const Group g = avs::kGroups[seed % 3];
        const int kind = static_cast<int>(seed / 3 % 6);
        const int startBit = static_cast<int>(rng.range(0, 31));
        constexpr int32_t kScans[5] = {0, 1, 2, -1, INT32_MIN};
        const int32_t scanType = kScans[rng.range(0, 4)];
        SCOPED_TRACE(testing::Message() << qevtest::seedTrace(seed) << " " << avs::groupName(g) << " kind " << kind);
        std::vector<uint32_t> words(avs::kMaxBlockWords);
        for (uint32_t& v : words) {
            switch (kind) {
                case 0: v = rng.next(); break;
                case 1: v = (rng.range(0, 3) == 0) ? (1u << rng.range(0, 31)) : 0u; break;
                case 2: v = 0; break;
                case 3: v = ~0u; break;
                default: v = rng.next() & rng.next() & rng.next(); break;
            }
        }
        if (kind == 5) {
            BitWriter w(startBit);
            avs::writeBlock(w, g, randomBlock(rng).data(), scanType & 1);
            w.pad(0);
            for (size_t i = 0; i < w.words().size(); ++i) words[i] = w.words()[i];
            words[static_cast<size_t>(rng.range(0, static_cast<int64_t>(w.words().size()) - 1))] ^= 1u << rng.range(0, 31);
        }
        const avs::DecodeOutcome m = avs::modelDecode(g, words.data(), words.size(), static_cast<uint64_t>(31 - startBit), scanType);
        const Decoded d = decode(g, words, startBit, scanType);
        ASSERT_EQ(d.status, m.status);
        EXPECT_EQ(d.end, m.end);
        EXPECT_EQ(d.count, m.count);
        EXPECT_EQ(d.coeff, std::vector<int16_t>(m.coeff, m.coeff + 64));

        const std::vector<uint32_t> cut(words.begin(), words.begin() + static_cast<ptrdiff_t>((m.reach + 31) / 32));
        const Decoded again = decode(g, cut, startBit, scanType);
        EXPECT_EQ(again.status, d.status);
        EXPECT_EQ(again.end, d.end);
        EXPECT_EQ(again.coeff, d.coeff);
    }
}

// A code with more leading zeros than the longest code: -74, the cursor where
// the block started, the pairs decoded before it placed.
TEST(AvsDecode, TooLongCodeIsInvalid) {
    struct Case {
        const char* what;
        Group g;
        int order;  // of the code that is too long
        bool asEscapeLevel;
    };
    const Case cases[] = {
        {"intra codeNum, order 2: 29 zeros", Group::IntraLuma, 2, false},
        {"intra escape level, order 1: 30 zeros", Group::IntraLuma, 1, true},
        {"inter escape level, order 0: 31 zeros", Group::InterLuma, 0, true},
        {"chroma T1 codeNum, order 0: 31 zeros", Group::Chroma, 0, false},
    };
    for (const Case& c : cases) {
        for (int startBit : {31, 5, 0}) {
            SCOPED_TRACE(testing::Message() << c.what << " bit " << startBit);
            for (bool longest : {true, false}) {
                BitWriter w(startBit);
                avs::CodeWriter cw(c.g, w);
                cw.pair(0, 1);  // DC +1: chroma moves to T1 (order 0)
                cw.pair(2, -1);
                const int zeros = 30 - c.order + (longest ? 0 : 1);
                if (c.asEscapeLevel) cw.codeNum(59 + 2 * 3);
                for (int i = 0; i < zeros; ++i) w.putBit(0);
                w.putBit(1);
                for (int i = 0; i < zeros + c.order; ++i) w.putBit(1);
                cw.codeNum(0);
                cw.endOfBlock();
                w.pad(0);
                const Decoded d = decode(c.g, w.words(), startBit, 0, w.words().size() + 1);
                std::vector<int16_t> expected(64, 0);
                const std::vector<int>& zigzag = avs::scanOrder(0);
                if (!longest) {
                    // The pairs so far cover positions 0 to 3: +1 at the top, -1 above two zeros.
                    EXPECT_EQ(d.status, QEV_ERR_VLC);
                    EXPECT_EQ(d.end, static_cast<uint64_t>(31 - startBit));
                    EXPECT_EQ(d.count, 4);
                    expected[static_cast<size_t>(zigzag[3])] = 1;
                    expected[static_cast<size_t>(zigzag[2])] = -1;
                    EXPECT_EQ(d.coeff, expected);
                } else {
                    // The longest code is valid: a huge run ends the block, a huge escape
                    // level keeps its low 16 bits.
                    EXPECT_EQ(d.status, QEV_OK);
                }
            }
        }
    }
}

TEST(AvsDecode, LongestEscapeLevelKeepsItsLow16Bits) {
    for (Group g : avs::kGroups) {
        const avs::CodeTables& t = avs::tables(g);
        BitWriter w(9);
        avs::CodeWriter cw(g, w);
        // Largest escape level code of the format: 30 - k zeros, then 31 bits of ones.
        const uint64_t e = (uint64_t{1} << 31) - 1 - (uint64_t{1} << t.escapeOrder);
        const int64_t level = static_cast<int64_t>(e + t.refAbs[0][0]);
        cw.pair(0, -level);
        ASSERT_EQ(cw.table(), static_cast<int>(t.table.size()) - 1);
        cw.pair(0, 1);  // coded in the last table with its order
        cw.endOfBlock();
        w.pad(0);
        const Decoded d = decode(g, w.words(), 9, 0, w.words().size() + 1);
        ASSERT_EQ(d.status, QEV_OK);
        EXPECT_EQ(d.coeff[1], static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(-level))));
        EXPECT_EQ(d.coeff[0], 1);
        EXPECT_EQ(d.count, 2);
    }
}

TEST(AvsDecode, RefusesNullPointersAndBadBitOffsetsWithoutTouchingAnything) {
    std::vector<uint32_t> words(4, 0x80000000u);
    for (Group g : avs::kGroups) {
        const Decoder dec = decoderOf(g);
        uint32_t* cursor = words.data();
        uint32_t* nullWord = nullptr;
        int32_t offset = 31, count = kCountMark;
        std::vector<int16_t> coeff(64, kMark);
        EXPECT_EQ(dec(nullptr, &offset, &count, coeff.data(), 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(dec(&nullWord, &offset, &count, coeff.data(), 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(dec(&cursor, nullptr, &count, coeff.data(), 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(dec(&cursor, &offset, nullptr, coeff.data(), 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(dec(&cursor, &offset, &count, nullptr, 0), QEV_ERR_NULL_PTR);
        // A null comes before a bad offset.
        int32_t bad = 32;
        EXPECT_EQ(dec(&cursor, &bad, &count, nullptr, 0), QEV_ERR_NULL_PTR);
        for (int32_t b : {-1, 32, 33, 64, INT32_MIN, INT32_MAX}) {
            bad = b;
            EXPECT_EQ(dec(&cursor, &bad, &count, coeff.data(), 0), QEV_ERR_BAD_ARG) << b;
            EXPECT_EQ(bad, b);
        }
        EXPECT_EQ(cursor, words.data());
        EXPECT_EQ(offset, 31);
        EXPECT_EQ(count, kCountMark);
        EXPECT_EQ(coeff, std::vector<int16_t>(64, kMark));
    }
}

}  // namespace
