// MPEG-1/2 block code writers: the worked cases as bit strings, word
// boundaries, the refusals and their order, table words that are no code, the
// 67-word bound; and the round trip: pictures through the forward DCT and the
// MPEG-2 quantizers, written by both writers at every starting free-bit count
// (and as macroblocks of blocks back to back), equal word for word to the
// bit-by-bit model, with guard words after the bound, then decoded by the
// MPEG-2 block decoders with the standard tables into exactly the
// coefficients the inverse quantization of the written levels gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mpeg4/scan_tables.h"
#include "qevvc.h"
#include "support/bit_writer.h"
#include "support/guarded.h"
#include "support/mpeg2_decode_model.h"
#include "support/mpeg2_encode_model.h"
#include "support/random.h"

namespace {

namespace m = qevtest::mpeg2;
using qevtest::BitWriter;
using qevtest::GuardedArray;
using qevtest::Rng;

// With one free bit in the starting word, an intra block can reach 31 + 32 + 11 + 63 x 32 + 32 =
// 2122 bits: unused bits, DC size code, differential, level codes and end of block. That is a
// little over 66 words, so 67 must be there, counted from the starting word.
constexpr size_t kBoundWords = 67;
constexpr size_t kGuardWords = 4;
constexpr uint32_t kGuard = 0xDEADBEEFu;

// The reference to an array of 64 makes the compiler refuse a table of another length. The copy
// widens the entries to the int32_t the exports take.
std::array<int32_t, 64> widened(const uint8_t (&scan)[64]) {
    std::array<int32_t, 64> s{};
    std::copy(std::begin(scan), std::end(scan), s.begin());
    return s;
}
const std::array<int32_t, 64> kZigzag = widened(qev::ZigzagScan8x8);
const std::array<int32_t, 64> kAlternate = widened(qev::AlternateVerticalScan8x8);

// Holds the encoder's tables next to the decoder's, built from the same lists, so the round trips
// can write with one side and read with the other. The DC arrays hold a code and its length for
// each size from 0 to 11, which makes 24 words.
struct Tables {
    m::EncodeTable zero{m::kDctCoefficientsZeroSpec};
    m::EncodeTable one{m::kDctCoefficientsOneSpec};
    std::array<uint32_t, 24> dcLuma = m::dcSizeCodes(m::kDctDcSizeLuminanceSpec);
    std::array<uint32_t, 24> dcChroma = m::dcSizeCodes(m::kDctDcSizeChrominanceSpec);
    m::Mpeg2TableSet decode{0};
};
// Built once on first use and kept until the program ends, so calls can hold plain pointers into
// it.
const Tables& tables() {
    static const Tables t;
    return t;
}

// The output words: `initial` (element 0 the starting word), then guard words,
// the whole run flush against an unreadable page.
struct WriterResult {
    StatusCode status = 0;
    std::vector<uint32_t> words;  // initial.size() + kGuardWords of them
    ptrdiff_t word = 0;
    // Free bits run from 1 to 32, where 32 means that nothing of the current word is used yet.
    int32_t freeBits = 0;
    int32_t predictor = 0;
};

// Runs the export for c.intra on a fresh guarded copy, so that c and initial stay as they were and
// matchesModel can start the model from the same words.
WriterResult callWriter(const m::PutBlockCall& c, const std::vector<uint32_t>& initial) {
    GuardedArray<uint32_t> mem(initial.size() + kGuardWords);
    std::copy(initial.begin(), initial.end(), mem.data());
    std::fill(mem.data() + initial.size(), mem.data() + mem.size(), kGuard);
    uint32_t* p = mem.data();
    WriterResult r;
    // The export updates the free-bit count and the predictor in place, so both start as copies of
    // the call's values. A non-intra call leaves the predictor as it is.
    r.freeBits = c.freeBits;
    r.predictor = c.predictor;
    r.status = c.intra ? qeviPutIntraBlock(&p, &r.freeBits, c.block, &r.predictor, c.dcTable, c.acTable, c.scan,
                                           c.eobLength, c.eobCode, c.count)
                       : qeviPutNonIntraBlock(&p, &r.freeBits, c.block, c.acTable, c.scan, c.eobLength, c.eobCode, c.count);
    r.word = p - mem.data();
    r.words = mem.snapshot();
    return r;
}

// The export against the bit-by-bit model on one call, with kBoundWords
// output words: the bits above the position random (kept), the rest zero.
::testing::AssertionResult matchesModel(const m::PutBlockCall& c, uint32_t aboveBits) {
    std::vector<uint32_t> initial(kBoundWords, 0);
    // Keeps the bits above the position and clears the free ones: 5 free bits keep bits 31 to 5.
    // With 32 free bits the whole word is free, and it is handled apart because shifting a 32-bit
    // value by 32 is undefined.
    initial[0] = c.freeBits >= 32 ? 0 : aboveBits & ~((1u << c.freeBits) - 1);
    const WriterResult got = callWriter(c, initial);
    std::vector<uint32_t> expected = initial;
    // The model writes into expected in place, starting from the same words as the export.
    const m::PutBlockOutcome want = m::modelPutBlock(c, expected);
    // The guards are appended after the model has run, so the comparison also covers the words
    // behind the bound.
    expected.insert(expected.end(), kGuardWords, kGuard);
    if (got.status != want.status) return ::testing::AssertionFailure() << "status " << got.status << " not " << want.status;
    if (got.words != expected) {
        for (size_t i = 0; i < expected.size(); ++i)
            if (got.words[i] != expected[i])
                return ::testing::AssertionFailure() << "word " << i << ": " << std::hex << got.words[i] << " not " << expected[i];
    }
    // After a refusal the export must not have moved its pointer, so word 0 is expected whatever
    // the model's outcome holds.
    const ptrdiff_t word = want.status == 0 ? static_cast<ptrdiff_t>(want.word) : 0;
    if (got.word != word || got.freeBits != want.freeBits || got.predictor != want.predictor)
        return ::testing::AssertionFailure() << "position " << got.word << "/" << got.freeBits << " not " << word << "/"
                                             << want.freeBits << ", predictor " << got.predictor << " not " << want.predictor;
    return ::testing::AssertionSuccess();
}

// The words a bit string makes from an empty word.
std::vector<uint32_t> wordsOf(const std::string& bits, size_t count) {
    // Starts at bit 31, the top of an empty word, which matches a writer that starts with 32 free
    // bits.
    BitWriter w(31);
    w.putCode(bits);
    std::vector<uint32_t> v = w.words();
    v.resize(count, 0);
    return v;
}

// Takes levels by scan position and stores them at their raster index, clearing the rest. The scan
// entries are used as they are and must be 0 to 63. The returned pointer goes into b, so b must
// outlive the call that uses it.
int16_t* levelsAt(std::array<int16_t, 64>& b, std::initializer_list<std::pair<int, int>> scanLevels, const int32_t* scan) {
    b.fill(0);
    for (auto [p, v] : scanLevels) b[static_cast<size_t>(scan[p])] = static_cast<int16_t>(v);
    return b.data();
}

TEST(Mpeg2PutBlock, WorkedCases) {
    const Tables& t = tables();
    struct Case {
        const char* name;
        bool intra;
        int32_t predictor;
        std::initializer_list<std::pair<int, int>> levels;  // (scan position, level)
        // For intra blocks the count covers the AC levels and leaves out the DC. For non-intra
        // blocks it includes the first level, and a non-zero level at position 0 is written even
        // when the count is 0.
        int32_t count;
        const char* bits;
        int32_t predictorAfter;
    };
    // In the first case 97 - 100 = -3 has size 2 and is sent as -3 + 3 = 0, so code 01 is followed
    // by 00. An escape is 000001, six bits of run and twelve of level: run 40 is 101000, and 3000
    // saturates to 2047, or 011111111111. Negative levels stop at -2047, because -2048 is not
    // written.
    const Case cases[] = {
        {"intra diff -3: size 2, then 00", true, 100, {{0, 97}}, 0, "01 00 10", 97},
        {"intra diff 0: only the size-0 code", true, 97, {{0, 97}}, 0, "100 10", 97},
        {"intra diff 255: size 8", true, 0, {{0, 255}}, 0, "1111110 11111111 10", 255},
        {"intra diff -2047: size 11", true, 2047, {{0, 0}}, 0, "111111111 00000000000 10", 0},
        {"intra AC run 0 level 1, run 2 level -1", true, 0, {{1, 1}, {4, -1}}, 2, "100 110 01011 10", 0},
        {"intra count 0 writes the DC and the end", true, 0, {{0, 1}, {1, 5}}, 0, "00 1 10", 1},
        {"non-intra +1 first: 10", false, 0, {{0, 1}}, 1, "10 10", 0},
        {"non-intra -1 first: 11", false, 0, {{0, -1}}, 1, "11 10", 0},
        {"non-intra 3 first: the table code", false, 0, {{0, 3}}, 1, "001010 10", 0},
        {"non-intra first zero, 2 at position 1: run 1", false, 0, {{1, 2}}, 1, "0001100 10", 0},
        {"non-intra 1 later uses the long form", false, 0, {{0, 1}, {1, 1}}, 2, "10 110 10", 0},
        {"non-intra count 0 writes the first level", false, 0, {{0, -1}, {3, 7}}, 0, "11 10", 0},
        {"non-intra count 0, first zero", false, 0, {{3, 7}}, 0, "10", 0},
        {"run above the largest: escape", false, 0, {{40, 1}}, 1, "000001 101000 000000000001 10", 0},
        {"level above the row's largest: escape", false, 0, {{0, 41}}, 1, "000001 000000 000000101001 10", 0},
        {"escape of -1: twelve 1 bits", false, 0, {{33, -1}}, 1, "000001 100001 111111111111 10", 0},
        {"escape saturates 3000", false, 0, {{0, 3000}}, 1, "000001 000000 011111111111 10", 0},
        {"escape saturates -2048", false, 0, {{0, -2048}}, 1, "000001 000000 100000000001 10", 0},
        {"escape saturates -32768", true, 0, {{0, 0}, {5, -32768}}, 1, "100 000001 000100 100000000001 10", 0},
        {"run 63 at position 63", false, 0, {{63, 2}}, 1, "000001 111111 000000000010 10", 0},
        {"count beyond the levels stops at 63", true, 0, {{0, 0}, {62, 1}}, 50, "100 000001 111101 000000000001 10", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<int16_t, 64> block{};
        m::PutBlockCall call;
        call.intra = c.intra;
        call.block = levelsAt(block, c.levels, kZigzag.data());
        call.scan = kZigzag.data();
        call.predictor = c.predictor;
        call.dcTable = t.dcLuma.data();
        call.acTable = t.zero.get();
        // The end of block is 10, the code that goes with table zero. The bit strings above end in
        // it.
        call.eobLength = 2;
        call.eobCode = 0b10;
        call.count = c.count;
        const WriterResult r = callWriter(call, std::vector<uint32_t>(kBoundWords, 0));
        ASSERT_EQ(r.status, QEV_OK);
        // The expected words are filled up with zeros to the full bound, so stray bits behind the
        // last code fail the comparison as well.
        std::vector<uint32_t> expected = wordsOf(c.bits, kBoundWords);
        expected.insert(expected.end(), kGuardWords, kGuard);
        EXPECT_EQ(r.words, expected);
        EXPECT_EQ(r.predictor, c.predictorAfter);
        EXPECT_TRUE(matchesModel(call, 0));
    }
}

TEST(Mpeg2PutBlock, WordBoundaries) {
    // A non-intra block whose only level is the first (written 10) or none,
    // and an end-of-block code, into two words with other bits in them.
    struct Case {
        const char* name;
        int first;
        // freeBits is the starting position and freeAfter the one expected at the end. An
        // eobLength of 0 leaves the end-of-block code out, so a case can look at the first level's
        // code alone.
        int32_t freeBits, eobLength;
        uint32_t eobCode;
        std::array<uint32_t, 2> initial, expected;
        ptrdiff_t word;
        int32_t freeAfter;
    };
    // A code that fits the current word is ORed in, and one that crosses into the next word
    // replaces that word. In the third case 10 fills the last two bits of word 0 and 101 is ORed
    // into the top of word 1: 0xA0000000 | 1 = 0xA0000001, with 29 bits free. Free bits must
    // therefore be zero before a call.
    const Case cases[] = {
        {"a code ending at bit 0 leaves the next word as it was", 1, 2, 0, 0, {0xFFFFFFFCu, 0x12345678u},
         {0xFFFFFFFEu, 0x12345678u}, 1, 32},
        {"a code crossing a boundary stores the next word whole", 1, 1, 0, 0, {0xFFFFFFFEu, 0x12345678u},
         {0xFFFFFFFFu, 0}, 1, 31},
        {"after a word's end the next code is ORed into the word it reaches", 1, 2, 3, 0b101, {0, 1}, {2, 0xA0000001u}, 1, 29},
        {"a 32-bit code into an empty word", 0, 32, 32, 0x89ABCDEFu, {0, 0x55555555u}, {0x89ABCDEFu, 0x55555555u}, 1, 32},
        {"an empty end-of-block code changes nothing", 0, 32, 0, 0, {0x77777777u, 0}, {0x77777777u, 0}, 0, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<int16_t, 64> block{};
        block[0] = static_cast<int16_t>(c.first);
        m::PutBlockCall call;
        call.intra = false;
        call.block = block.data();
        call.scan = kZigzag.data();
        call.acTable = tables().zero.get();
        // With a first level of 0 the count is 0 too, so the end-of-block code is the one thing
        // left to write.
        call.count = c.first != 0 ? 1 : 0;
        call.freeBits = c.freeBits;
        call.eobLength = c.eobLength;
        call.eobCode = static_cast<int32_t>(c.eobCode);
        const WriterResult r = callWriter(call, {c.initial[0], c.initial[1]});
        ASSERT_EQ(r.status, QEV_OK);
        EXPECT_EQ(r.words[0], c.expected[0]);
        EXPECT_EQ(r.words[1], c.expected[1]);
        EXPECT_EQ(r.word, c.word);
        // A code that ends at bit 0 moves the position on to the next word with 32 free bits; a
        // count of 0 is not a valid position.
        EXPECT_EQ(r.freeBits, c.freeAfter);
        // matchesModel keeps just the bits of initial[0] above the position and clears the other
        // words, so this is a second run from a clean start.
        EXPECT_TRUE(matchesModel(call, c.initial[0]));
    }
}

TEST(Mpeg2PutBlock, RefusalsWriteNothing) {
    const Tables& t = tables();
    std::array<int16_t, 64> block{};
    // A DC of 2047 against predictor 0 has size 11, the largest allowed. Predictor -1 makes the
    // difference 2048, which needs size 12.
    levelsAt(block, {{0, 2047}, {1, 5}}, kZigzag.data());
    std::array<uint32_t, 24> longDc = t.dcLuma;
    // Changes the length of size 11, the size this block uses with predictor 0; the other sizes
    // keep their normal codes.
    longDc[2 * 11 + 1] = 33;
    // Names the one pointer passed as null. Words is the address of the word pointer, while Cursor
    // leaves that address valid and makes the pointer behind it null.
    enum Null { None, Words, Free, Block, Pred, Dc, Ac, Scan, Cursor };
    struct Case {
        const char* name;
        bool intra;
        Null null;
        int32_t freeBits, predictor, eobLength;
        const uint32_t* dc;
        StatusCode expected;
    };
    const uint32_t* dc = t.dcLuma.data();
    // Cases with two bad arguments fix the order of the checks: null pointers first, then the
    // free-bit count, then the DC size, then the code lengths. Changing that order would change
    // the status a caller sees.
    const Case cases[] = {
        {"null word pointer", true, Words, 32, 0, 2, dc, QEV_ERR_NULL_PTR},
        {"null free-bit count", true, Free, 32, 0, 2, dc, QEV_ERR_NULL_PTR},
        {"null block", true, Block, 32, 0, 2, dc, QEV_ERR_NULL_PTR},
        {"null predictor", true, Pred, 32, 0, 2, dc, QEV_ERR_NULL_PTR},
        {"null DC table", true, Dc, 32, 0, 2, dc, QEV_ERR_NULL_PTR},
        {"null AC table", true, Ac, 32, 0, 2, dc, QEV_ERR_NULL_PTR},
        {"null scan", true, Scan, 32, 0, 2, dc, QEV_ERR_NULL_PTR},
        {"null *ppBitStream", true, Cursor, 32, 0, 2, dc, QEV_ERR_NULL_PTR},
        {"null before a bad count", true, Block, 0, 0, 40, dc, QEV_ERR_NULL_PTR},
        {"free bits 0", true, None, 0, 0, 2, dc, QEV_ERR_BAD_ARG},
        {"free bits 33", true, None, 33, 0, 2, dc, QEV_ERR_BAD_ARG},
        {"free bits -1", true, None, -1, 0, 2, dc, QEV_ERR_BAD_ARG},
        {"bad count before a bad DC size", true, None, 33, -1, 2, dc, QEV_ERR_BAD_ARG},
        {"DC size 12", true, None, 32, -1, 2, dc, QEV_ERR_RANGE},
        {"DC difference beyond 32 bits", true, None, 32, INT32_MIN, 2, dc, QEV_ERR_RANGE},
        {"DC size before the lengths", true, None, 32, -1, 33, dc, QEV_ERR_RANGE},
        {"end-of-block length 33", true, None, 32, 0, 33, dc, QEV_ERR_SIZE},
        {"end-of-block length -1", true, None, 32, 0, -1, dc, QEV_ERR_SIZE},
        {"DC size code length 33", true, None, 32, 0, 2, longDc.data(), QEV_ERR_SIZE},
        {"non-intra null word pointer", false, Words, 32, 0, 2, dc, QEV_ERR_NULL_PTR},
        {"non-intra null free-bit count", false, Free, 32, 0, 2, dc, QEV_ERR_NULL_PTR},
        {"non-intra null block", false, Block, 32, 0, 2, dc, QEV_ERR_NULL_PTR},
        {"non-intra null AC table", false, Ac, 32, 0, 2, dc, QEV_ERR_NULL_PTR},
        {"non-intra null scan", false, Scan, 32, 0, 2, dc, QEV_ERR_NULL_PTR},
        {"non-intra null *ppBitStream", false, Cursor, 32, 0, 2, dc, QEV_ERR_NULL_PTR},
        {"non-intra free bits 0", false, None, 0, 0, 2, dc, QEV_ERR_BAD_ARG},
        {"non-intra free bits 33 before the length", false, None, 33, 0, 40, dc, QEV_ERR_BAD_ARG},
        {"non-intra end-of-block length 33", false, None, 32, 0, 33, dc, QEV_ERR_SIZE},
        {"non-intra end-of-block length INT32_MIN", false, None, 32, 0, INT32_MIN, dc, QEV_ERR_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedArray<uint32_t> out(kBoundWords);
        std::fill(out.data(), out.data() + out.size(), 0u);
        // The top four bits stand for output written earlier, which a refused call has to leave
        // alone.
        out[0] = 0xF0000000u;
        uint32_t* word = c.null == Cursor ? nullptr : out.data();
        int32_t freeBits = c.freeBits, predictor = c.predictor;
        uint32_t** pp = c.null == Words ? nullptr : &word;
        int32_t* pFree = c.null == Free ? nullptr : &freeBits;
        const int16_t* b = c.null == Block ? nullptr : block.data();
        const int32_t* ac = c.null == Ac ? nullptr : t.zero.get();
        const int32_t* scan = c.null == Scan ? nullptr : kZigzag.data();
        // The intra count of 1 and the non-intra count of 2 both take in the level 5 at position
        // 1, so a writer that started before checking would have codes to write.
        const StatusCode st = c.intra ? qeviPutIntraBlock(pp, pFree, b, c.null == Pred ? nullptr : &predictor,
                                                          c.null == Dc ? nullptr : c.dc, ac, scan, c.eobLength, 2, 1)
                                      : qeviPutNonIntraBlock(pp, pFree, b, ac, scan, c.eobLength, 2, 2);
        EXPECT_EQ(st, c.expected);
        EXPECT_EQ(word, c.null == Cursor ? nullptr : out.data());
        EXPECT_EQ(freeBits, c.freeBits);
        EXPECT_EQ(predictor, c.predictor);
        EXPECT_EQ(out[0], 0xF0000000u);
        // Checks the whole bound, so codes written before a late refusal are noticed even when the
        // position was put back.
        EXPECT_TRUE(std::all_of(out.data() + 1, out.data() + out.size(), [](uint32_t w) { return w == 0; }));
    }
}

// A table of runs 0 and 1 written by hand: run 0 has levels -2..2 with -2
// missing (0), 1 of length 40 and 2 a 20-bit code; run 1 has no record.
std::vector<int32_t> handTable(int32_t header) {
    // Words 1 and 2 are byte offsets to the rows of runs 0 and 1. A row is addressed from its
    // middle, which holds the largest level: 5 * 4 leads to the 2, and level L lies L words from
    // there. A level word is the code shifted up by 16 with the length in the low bits. The header
    // has the largest run in its top bits, so 1 << 20 means runs up to 1.
    return {header, 5 * 4, 9 * 4, 0, (0b110 << 16) | 3, 2, (0x5 << 16) | 40, static_cast<int32_t>((0xABCDu << 16) | 20u), 0, -1};
}

TEST(Mpeg2PutBlock, TableWordsThatAreNoCode) {
    const std::vector<int32_t> table = handTable(1 << 20);
    const std::vector<int32_t> noRuns = handTable(static_cast<int32_t>(0xFFF00000u));  // largest run -1
    struct Case {
        const char* name;
        const std::vector<int32_t>* table;
        std::initializer_list<std::pair<int, int>> levels;
        const char* bits;
    };
    // The strings are for intra, where position 1 directly after the DC is run 0. A code of length
    // 40 cannot be used and becomes an escape, while 20 bits of 0xABCD get four leading zeros.
    const Case cases[] = {
        {"level -1 has a code", &table, {{0, 0}, {1, -1}}, "110"},
        {"level -2 missing: escape", &table, {{0, 0}, {1, -2}}, "000001 000000 111111111110"},
        {"level 1 of length 40: escape", &table, {{0, 0}, {1, 1}}, "000001 000000 000000000001"},
        {"level 2: 20 bits of 0xABCD", &table, {{0, 0}, {1, 2}}, "0000 1010 1011 1100 1101"},
        {"level 3 above the row: escape", &table, {{0, 0}, {1, 3}}, "000001 000000 000000000011"},
        {"run 1 without records: escape", &table, {{0, 0}, {2, -1}}, "000001 000001 111111111111"},
        {"run 2 above the largest: escape", &table, {{0, 0}, {3, 2}}, "000001 000010 000000000010"},
        {"largest run -1: escape", &noRuns, {{0, 0}, {1, -1}}, "000001 000000 111111111111"},
    };
    // Scan entries carry bits above 63, which do not count.
    int32_t scan[64];
    // The added bits start at bit 6, so the low six still hold the zigzag entry: position 1
    // becomes 0x1041, and 0x1041 & 63 is 1.
    for (int p = 0; p < 64; ++p) scan[p] = kZigzag.data()[p] | (p * 0x1000 + 64);
    for (const Case& c : cases) {
        for (bool intra : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (intra ? " (intra)" : " (non-intra, runs one longer)"));
            std::array<int16_t, 64> block{};
            m::PutBlockCall call;
            call.intra = intra;
            // The levels are placed with the plain zigzag scan because levelsAt does not mask its
            // entries; with the other array it would index outside the block.
            call.block = levelsAt(block, c.levels, kZigzag.data());
            call.scan = scan;
            call.dcTable = tables().dcLuma.data();
            call.acTable = c.table->data();
            call.count = 1;
            EXPECT_TRUE(matchesModel(call, 0));
            // In a non-intra block the zero at position 0 counts towards the run, so the strings
            // do not fit and the model comparison has to do.
            if (!intra) continue;
            // After the size-0 code.
            const WriterResult r = callWriter(call, std::vector<uint32_t>(kBoundWords, 0));
            ASSERT_EQ(r.status, QEV_OK);
            std::vector<uint32_t> expected = wordsOf(std::string("100 ") + c.bits, kBoundWords);
            expected.insert(expected.end(), kGuardWords, kGuard);
            EXPECT_EQ(r.words, expected);
        }
    }
    // The non-intra first level through a table whose largest run is negative: the escape directly.
    std::array<int16_t, 64> block{};
    m::PutBlockCall call;
    call.intra = false;
    call.block = levelsAt(block, {{0, 2}}, kZigzag.data());
    call.scan = kZigzag.data();
    // A header with a negative largest run gives no run a row, so even run 0 at position 0 goes to
    // the escape.
    call.acTable = noRuns.data();
    call.count = 1;
    const WriterResult r = callWriter(call, std::vector<uint32_t>(kBoundWords, 0));
    std::vector<uint32_t> expected = wordsOf("000001 000000 000000000010", kBoundWords);
    expected.insert(expected.end(), kGuardWords, kGuard);
    EXPECT_EQ(r.words, expected);
}

TEST(Mpeg2PutBlock, LongestBlocksStayInside67Words) {
    // Every code at its longest: a 32-bit DC size code, 11 differential bits,
    // 63 (non-intra 64) 32-bit level codes, a 32-bit end-of-block code; the
    // position starts with one free bit.
    // Run 0 with levels -2..2, every one a 32-bit code.
    const std::vector<int32_t> table = {0, 4 * 4, static_cast<int32_t>((0x4322u << 16) | 32u), static_cast<int32_t>((0x4321u << 16) | 32u),
                                        2, (0x1234 << 16) | 32, (0x1235 << 16) | 32};
    std::array<uint32_t, 24> dc{};
    // The pair for size 11 is a code of 32 one bits and its length. The other sizes stay empty,
    // since the DC below always has size 11.
    dc[2 * 11] = 0xFFFFFFFFu;
    dc[2 * 11 + 1] = 32;
    std::array<int16_t, 64> block;
    block.fill(1);
    for (bool intra : {true, false}) {
        SCOPED_TRACE(intra ? "intra" : "non-intra");
        // A first level of 1 would get the two-bit short code, so the non-intra block starts with
        // 2 to reach the 32-bit code.
        block[0] = intra ? 2047 : 2;  // size 11; non-intra a 32-bit first code
        m::PutBlockCall call;
        call.intra = intra;
        call.block = block.data();
        call.scan = kZigzag.data();
        call.predictor = 0;
        call.dcTable = dc.data();
        call.acTable = table.data();
        call.eobLength = 32;
        call.eobCode = -1;
        // 64 is more than the 63 AC levels of an intra block, so the writer stops at the end of
        // the scan and not at the count.
        call.count = 64;
        call.freeBits = 1;
        std::vector<uint32_t> words(kBoundWords, 0);
        const m::PutBlockOutcome o = m::modelPutBlock(call, words);
        // The non-intra block has 64 level codes and the end of block but no DC part: 31 + 65 x 32
        // = 2111 bits, which fit in 66 words. The intra block needs 2122 and so the 67th word.
        EXPECT_EQ(o.reach, intra ? kBoundWords : kBoundWords - 1);
        EXPECT_TRUE(matchesModel(call, 0xFFFFFFFFu));
    }
}

TEST(Mpeg2PutBlock, RandomCallsMatchModel) {
    // Any levels, scans with entries outside 0..63 and repeated, counts below
    // 0 and above 64, predictors, end-of-block codes and starting positions.
    const uint64_t seed = 20260523;
    SCOPED_TRACE(qevtest::seedTrace(seed));
    Rng rng(seed);
    const Tables& t = tables();
    for (int i = 0; i < 3000; ++i) {
        SCOPED_TRACE(i);
        std::array<int16_t, 64> block{};
        // A percentage of non-zero values, drawn anew for each block, so the blocks range from
        // empty to full and the runs from long to zero.
        const int64_t density = rng.range(0, 100);
        // A quarter of the drawn levels cover the whole 16-bit range. The others stay within 45,
        // on both sides of 40, where the codes for run 0 in table zero end and escapes begin.
        for (int16_t& v : block)
            if (rng.range(0, 99) < density)
                v = static_cast<int16_t>(rng.range(0, 3) == 0 ? rng.range(-32768, 32767) : rng.range(-45, 45));
        std::array<int32_t, 64> scan{};
        const bool permuted = rng.coin();
        for (int p = 0; p < 64; ++p)
            scan[static_cast<size_t>(p)] = permuted ? (i % 2 == 0 ? kZigzag : kAlternate)[static_cast<size_t>(p)]
                                                    : static_cast<int32_t>(rng.next());
        m::PutBlockCall call;
        call.intra = rng.coin();
        call.block = block.data();
        call.scan = scan.data();
        // Mostly a DC difference of size 0..11; sometimes any predictor (size 12 and more is refused).
        call.predictor = rng.range(0, 9) == 0 ? static_cast<int32_t>(rng.next()) : static_cast<int32_t>(block[0] + rng.range(-2047, 2047));
        call.dcTable = rng.coin() ? t.dcLuma.data() : t.dcChroma.data();
        call.acTable = rng.coin() ? t.zero.get() : t.one.get();
        call.eobLength = static_cast<int32_t>(rng.range(0, 32));
        call.eobCode = static_cast<int32_t>(rng.next());
        // Negative counts and counts above 64 are no refusal; the model says how much is written
        // for them.
        call.count = static_cast<int32_t>(rng.range(-3, 70));
        call.freeBits = static_cast<int32_t>(rng.range(1, 32));
        ASSERT_TRUE(matchesModel(call, rng.next()));
    }
}

// ---------------------------------------------------------------- round trip

// The coefficients the MPEG-2 decoders give for the written levels: the
// levels of the first `count` non-zero scan positions (escapes saturated),
// inverse-quantized, the intra DC shifted, mismatch control.
std::array<int16_t, 64> decodedCoefficients(bool intra, const int16_t* levels, const int32_t* scan, int32_t count,
                                            int32_t qp, const int16_t* weights, int32_t dcShift, int32_t& last) {
    // Works from the levels and not from the bits, so an error shared by writer and reader still
    // shows. The count and the clamp follow the writer, the rest the decoder.
    std::array<int16_t, 64> out{};
    const m::Decoder kind = intra ? m::Decoder::Mpeg2Intra : m::Decoder::Mpeg2NonIntra;
    int32_t written = 0;
    last = 0;
    // The intra DC is not dequantized with a weight, so that scan starts at 1 and the DC is set
    // after the loop.
    for (int p = intra ? 1 : 0; p < 64; ++p) {
        const int k = scan[p] & 63;
        if (levels[k] == 0) continue;
        // The test for p > 0 lets a non-zero level at position 0 through whatever the count is,
        // just as the writer does.
        if (p > 0 && written >= count) break;
        // Matches the escape, which cannot carry more than 2047 either way. Levels with a code of
        // their own are far smaller and pass unchanged.
        const int32_t level = std::clamp<int32_t>(levels[k], -2047, 2047);
        out[static_cast<size_t>(k)] = m::modelDequantize(kind, level, qp, weights != nullptr ? weights[k] : 16);
        last = p;
        ++written;
    }
    if (intra) out[0] = static_cast<int16_t>(static_cast<uint16_t>(levels[0] << dcShift));
    // The MPEG-2 non-intra decoder reports 1 when no position after 0 is coded, so the expected
    // value follows it.
    if (!intra && last == 0) last = 1;
    int64_t sum = 0;
    for (int16_t v : out) sum += v;
    // Mismatch control flips the lowest bit of coefficient 63 when the sum is even: 0 becomes 1, 5
    // becomes 4. A negative odd sum leaves the remainder -1, so comparing with 0 works for both
    // signs.
    if (sum % 2 == 0) out[63] = static_cast<int16_t>(out[63] ^ 1);
    return out;
}

// A quantized block from a random picture: intra levels with the DC as an
// encoder codes it (the coefficient >> (3 - precision)), non-intra levels
// with at least one non-zero value; some blocks get raw levels beyond the
// escape range.
struct CodedBlock {
    std::array<int16_t, 64> levels{};
    int32_t count = 0;
};

CodedBlock codedBlock(Rng& rng, bool intra, int32_t qp, const float* recip, int32_t dcPrecision) {
    // 128 bytes are eight rows of 16, from which the transform fills two blocks. The second one
    // has to be given but is not used.
    std::array<uint8_t, 128> pic{};
    // One picture in four is noise over a wide range, the others vary by at most 30 around a base,
    // which gives sparse blocks with longer runs.
    const int64_t base = rng.range(0, 255), spread = rng.range(0, 3) == 0 ? 128 : rng.range(1, 30);
    for (uint8_t& v : pic) v = static_cast<uint8_t>(std::clamp<int64_t>(base + rng.range(-spread, spread), 0, 255));
    CodedBlock b;
    std::array<int16_t, 64> other{};
    EXPECT_EQ(qeviDCT8x8Fwd_8u16s_C2P2(pic.data(), 16, b.levels.data(), other.data()), QEV_OK);
    // The quantizer works in place, so the DC is saved first and the intra level is made from it
    // afterwards.
    const int16_t dc = b.levels[0];
    StatusCode st = intra ? qeviQuantIntra_MPEG2_16s_C1I(b.levels.data(), qp, recip, &b.count)
                          : qeviQuant_MPEG2_16s_C1I(b.levels.data(), qp, recip, &b.count);
    EXPECT_EQ(st, QEV_OK);
    if (intra) b.levels[0] = static_cast<int16_t>(dc >> (3 - dcPrecision));
    if (rng.range(0, 7) == 0) {
        // Raw levels beyond what the quantizers give: the escapes saturate them.
        for (int n = 0; n < 3; ++n) {
            const size_t k = static_cast<size_t>(rng.range(1, 63));
            // Has to come before the value is overwritten, since a zero that turns into a level
            // raises the count and a replaced level does not. A count left too low would make the
            // writer stop early.
            if (b.levels[k] == 0) ++b.count;
            b.levels[k] = static_cast<int16_t>(rng.coin() ? rng.range(2048, 32767) : rng.range(-32768, -2048));
        }
    }
    // An empty non-intra block would be written as the end-of-block code 10 alone, and the decoder
    // reads 10 at the start of a block as level 1. Such a block cannot make the round trip, so it
    // gets one level.
    if (!intra && b.count == 0) {
        b.levels[static_cast<size_t>(rng.range(0, 63))] = static_cast<int16_t>(rng.coin() ? 1 : -1);
        b.count = 1;
    }
    return b;
}

struct Stream {
    GuardedArray<uint32_t> words;
    // The writers OR codes into the words they reach, so the stream has to start out as zeros.
    explicit Stream(size_t n) : words(n) { std::fill(words.data(), words.data() + n, 0u); }
};

TEST(Mpeg2PutBlock, RoundTripThroughTheDecoders) {
    const uint64_t seed = 20260521;
    SCOPED_TRACE(qevtest::seedTrace(seed));
    Rng rng(seed);
    const Tables& t = tables();
    ASSERT_TRUE(t.zero.ok() && t.one.ok() && t.decode.ok());
    for (int i = 0; i < 48; ++i) {
        // The bits of i pick the combination: kind, then AC table, DC table and scan. They repeat
        // after 16 blocks, so the 48 blocks go through them three times with new pictures and
        // weights.
        const bool intra = i % 2 == 0;
        const bool tableOne = intra && (i / 2) % 2 == 1, chroma = (i / 4) % 2 == 1;
        const int32_t* scan = (i / 8) % 2 == 0 ? kZigzag.data() : kAlternate.data();
        const int32_t qp = static_cast<int32_t>(rng.range(1, 112));
        const int32_t dcPrecision = static_cast<int32_t>(rng.range(0, 3));
        // Weights: the default intra matrix, flat (non-intra without a matrix), or random.
        std::array<int16_t, 64> weights{};
        std::array<float, 64> recip{};
        const int weightKind = static_cast<int>(rng.range(0, 2));
        for (size_t k = 0; k < 64; ++k) {
            weights[k] = weightKind == 0 ? (intra ? m::kDefaultIntraMatrix[k] : int16_t{16}) : static_cast<int16_t>(rng.range(1, 255));
            // The quantizers take reciprocal weights as floats and the decoders the integer
            // weights, so both are made from the same number.
            recip[k] = 1.0f / static_cast<float>(weights[k]);
        }
        const bool flat = !intra && weightKind == 0;
        // The default intra matrix and the flat non-intra weights are the quantizers' own (no matrix).
        const CodedBlock b = codedBlock(rng, intra, qp, weightKind == 0 ? nullptr : recip.data(), dcPrecision);
        // Keeps the predictor within the range of DC levels at this precision, 0 to 255 at
        // precision 0 and 0 to 2047 at 3, so the difference never needs more than size 11.
        const int32_t predictor = static_cast<int32_t>(rng.range(0, 2047 >> (3 - dcPrecision)));
        // The end-of-block code belongs to the coefficient table, so it is taken from the list the
        // AC codes come from.
        const m::SpecRecord eob = m::endOfBlockOf(tableOne ? m::kDctCoefficientsOneSpec : m::kDctCoefficientsZeroSpec);
        for (int32_t freeBits = 32; freeBits >= 1; --freeBits) {
            SCOPED_TRACE(testing::Message() << "block " << i << " free bits " << freeBits);
            m::PutBlockCall call;
            call.intra = intra;
            call.block = b.levels.data();
            call.scan = scan;
            call.predictor = predictor;
            call.dcTable = chroma ? t.dcChroma.data() : t.dcLuma.data();
            call.acTable = tableOne ? t.one.get() : t.zero.get();
            call.eobLength = eob.length;
            call.eobCode = static_cast<int32_t>(eob.code);
            call.count = b.count;
            call.freeBits = freeBits;
            ASSERT_TRUE(matchesModel(call, rng.next()));

            // Written into a zeroed stream, then read back from the same position.
            Stream s(kBoundWords + 2);
            // The stream has two words more than the writer can need, which leaves the decoder's
            // lookups something to read behind the last code.
            uint32_t* w = s.words.data();
            int32_t f = freeBits, pred = predictor;
            const StatusCode st = intra ? qeviPutIntraBlock(&w, &f, b.levels.data(), &pred, call.dcTable, call.acTable, scan,
                                                            call.eobLength, call.eobCode, call.count)
                                        : qeviPutNonIntraBlock(&w, &f, b.levels.data(), call.acTable, scan, call.eobLength,
                                                               call.eobCode, call.count);
            ASSERT_EQ(st, QEV_OK);
            uint32_t* r = s.words.data();
            // The writer counts free bits and the reader names the next bit, so 32 free bits
            // correspond to bit 31 and 1 free bit to bit 0.
            int32_t bit = freeBits - 1, last = -1;
            uint16_t dcPred = static_cast<uint16_t>(predictor);
            std::array<int16_t, 64> coef{};
            const StatusCode dst = intra ? qeviReconstructDCTBlockIntra_MPEG2_32s(
                                               &r, &bit, chroma ? t.decode.dcChroma : t.decode.dcLuma,
                                               tableOne ? t.decode.coeffOne : t.decode.coeffZero, scan, qp, weights.data(),
                                               &dcPred, 3 - dcPrecision, coef.data(), &last)
                                         : qeviReconstructDCTBlock_MPEG2_32s(&r, &bit, t.decode.coeffZero, t.decode.coeffZero,
                                                                             scan, qp, flat ? nullptr : weights.data(),
                                                                             coef.data(), &last);
            ASSERT_EQ(dst, QEV_OK);
            int32_t expectedLast = 0;
            const auto expected = decodedCoefficients(intra, b.levels.data(), scan, b.count, qp, flat ? nullptr : weights.data(),
                                                      3 - dcPrecision, expectedLast);
            ASSERT_EQ(coef, expected);
            ASSERT_EQ(last, expectedLast);
            // The coded DC level itself becomes the next predictor, without the shift the
            // coefficient gets.
            if (intra) ASSERT_EQ(dcPred, static_cast<uint16_t>(b.levels[0]));
            // The reader stands where the writer stopped.
            ASSERT_EQ((r - s.words.data()) * 32 + (31 - bit), (w - s.words.data()) * 32 + (32 - f));
        }
    }
}

TEST(Mpeg2PutBlock, MacroblocksBackToBack) {
    const uint64_t seed = 20260522;
    SCOPED_TRACE(qevtest::seedTrace(seed));
    Rng rng(seed);
    const Tables& t = tables();
    const m::SpecRecord eob = m::endOfBlockOf(m::kDctCoefficientsZeroSpec);
    for (int mb = 0; mb < 40; ++mb) {
        const bool intra = mb % 2 == 0;
        const int32_t qp = static_cast<int32_t>(rng.range(1, 31));
        std::vector<CodedBlock> blocks;
        // Null selects the quantizers' own weights, and precision 0 stores the intra DC as the
        // coefficient >> 3.
        for (int b = 0; b < 6; ++b) blocks.push_back(codedBlock(rng, intra, qp, nullptr, 0));
        const int32_t start = static_cast<int32_t>(rng.range(1, 32));
        // A block takes at most 67 words counted from the one it starts in, so six times the bound
        // is enough at any starting position.
        Stream s(6 * kBoundWords);
        uint32_t* w = s.words.data();
        int32_t f = start;
        int32_t preds[3] = {128, 128, 128};  // Y, Cb, Cr
        for (int b = 0; b < 6; ++b) {
            // Blocks 0 to 3 share predictor 0, and blocks 4 and 5 use 1 and 2. The reading loop
            // maps them the same way, since each predictor has to see the same sequence of DC
            // levels on both sides.
            const int c = b < 4 ? 0 : b - 3;
            const StatusCode st =
                intra ? qeviPutIntraBlock(&w, &f, blocks[b].levels.data(), &preds[c], c == 0 ? t.dcLuma.data() : t.dcChroma.data(),
                                          t.zero.get(), kZigzag.data(), eob.length, static_cast<int32_t>(eob.code), blocks[b].count)
                      : qeviPutNonIntraBlock(&w, &f, blocks[b].levels.data(), t.zero.get(), kZigzag.data(), eob.length,
                                             static_cast<int32_t>(eob.code), blocks[b].count);
            // Position and predictors carry over into the next block, which so begins in the
            // middle of a word in most places and must keep the bits already there.
            ASSERT_EQ(st, QEV_OK);
        }
        // Reading starts after all six blocks are written, so a block that damaged its
        // predecessor's last bits is found when that one is decoded.
        uint32_t* r = s.words.data();
        int32_t bit = start - 1;
        uint16_t dpreds[3] = {128, 128, 128};
        for (int b = 0; b < 6; ++b) {
            SCOPED_TRACE(testing::Message() << "macroblock " << mb << " block " << b);
            const int c = b < 4 ? 0 : b - 3;
            std::array<int16_t, 64> coef{};
            int32_t last = 0;
            const StatusCode st = intra ? qeviReconstructDCTBlockIntra_MPEG2_32s(
                                              &r, &bit, c == 0 ? t.decode.dcLuma : t.decode.dcChroma, t.decode.coeffZero,
                                              kZigzag.data(), qp, m::kDefaultIntraMatrix, &dpreds[c], 0, coef.data(), &last)
                                        : qeviReconstructDCTBlock_MPEG2_32s(&r, &bit, t.decode.coeffZero, t.decode.coeffZero,
                                                                            kZigzag.data(), qp, nullptr, coef.data(), &last);
            ASSERT_EQ(st, QEV_OK);
            int32_t expectedLast = 0;
            // Shift 0 is used for the decoder and here alike, so coefficient 0 is the coded DC
            // level itself.
            ASSERT_EQ(coef, decodedCoefficients(intra, blocks[b].levels.data(), kZigzag.data(), blocks[b].count, qp,
                                                intra ? m::kDefaultIntraMatrix : nullptr, 0, expectedLast));
        }
        // Compared once, after the sixth block, because a block that ended in the wrong place
        // would make the ones behind it decode wrongly.
        ASSERT_EQ((r - s.words.data()) * 32 + (31 - bit), (w - s.words.data()) * 32 + (32 - f));
    }
}

}  // namespace
