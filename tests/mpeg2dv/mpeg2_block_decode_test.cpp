// MPEG-1/2 block decoding: the worked cases, the refusals and damaged input,
// and the four exports against the bit-by-bit model on random blocks written
// with the standard tables (every escape form, the short first code, DC sizes
// 0 to 11, positions up to 63), on damaged streams and at every start bit,
// each stream cut right after the last word the model read and flush against
// an unreadable page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mpeg4/scan_tables.h"
#include "qevvc.h"
#include "support/bit_writer.h"
#include "support/guarded.h"
#include "support/mpeg2_decode_model.h"
#include "support/random.h"

namespace {

using namespace qevtest::mpeg2;
using qevtest::BitWriter;
using qevtest::GuardedArray;
using qevtest::Rng;

// The decoders take their scan as int32_t, so both library tables are copied element by element
// into that type. The index is the coding position, the stored value the raster index in the
// block.
struct ScanSet {
    int32_t zigzag[64];
    int32_t alternate[64];
    ScanSet() {
        for (int p = 0; p < 64; ++p) {
            zigzag[p] = qev::ZigzagScan8x8[p];
            alternate[p] = qev::AlternateVerticalScan8x8[p];
        }
    }
};
const ScanSet kScans;

// The second argument matches how many numbers one code takes in the table lists, as the
// hand-written lists further down show: code and value for DC sizes, code, run and level for
// coefficients. Streams are written from these records, while the exports decode with the tables
// built by tables().
struct Records {
    std::vector<SpecRecord> dcLuma = specRecords(kDctDcSizeLuminanceSpec, 2);
    std::vector<SpecRecord> dcChroma = specRecords(kDctDcSizeChrominanceSpec, 2);
    std::vector<SpecRecord> zero = specRecords(kDctCoefficientsZeroSpec, 3);
    std::vector<SpecRecord> one = specRecords(kDctCoefficientsOneSpec, 3);
};
const Records kRecords;

// Lookup levels of the lists' own widths (10 + 7 for the coefficients), one
// bit, five bits, and one level as wide as the longest code.
const int kLevelSteps[4] = {0, 1, 5, 17};

// The four sets are built once, on the first call, and live until the program ends, so pointers
// stored in a DecodeCall stay valid. acRecordsOf and dcRecordsOf compare these pointers, which
// works because a step index keeps returning the same set. stepIndex is not checked and must be 0
// to 3.
const Mpeg2TableSet& tables(int stepIndex) {
    static const Mpeg2TableSet sets[4] = {Mpeg2TableSet(kLevelSteps[0]), Mpeg2TableSet(kLevelSteps[1]),
                                          Mpeg2TableSet(kLevelSteps[2]), Mpeg2TableSet(kLevelSteps[3])};
    return sets[stepIndex];
}

std::vector<int16_t> repeated(int16_t w) { return std::vector<int16_t>(64, w); }
// Held at namespace scope because standardCall hands out a pointer to it that is used after the
// function has returned.
const std::vector<int16_t> kFlat16 = repeated(16);

// A 64-value block with 16 checked guard values in front and its end flush
// against an unreadable page.
class GuardedBlock {
public:
    GuardedBlock() {
        // The guard values differ from index to index, so a constant fill or a copy shifted by one
        // place is noticed as well.
        for (int i = 0; i < kFront; ++i) mem_[static_cast<size_t>(i)] = static_cast<int16_t>(0x5A5A + i);
        // The block starts out non-zero so that zeros in the result must come from the export.
        // 0x7777 also lies outside the saturated range -2048 to 2047, so an AC coefficient left
        // unwritten cannot pass for a decoded one.
        for (int i = 0; i < 64; ++i) data()[i] = static_cast<int16_t>(0x7777);
    }
    int16_t* data() { return mem_.data() + kFront; }
    // Finds changed values at indices -16 to -1. The other end is covered by the page right behind
    // index 63.
    bool frontIntact() {
        for (int i = 0; i < kFront; ++i)
            if (mem_[static_cast<size_t>(i)] != static_cast<int16_t>(0x5A5A + i)) return false;
        return true;
    }
    // Returns a copy, because the block in callExport is gone by the time the result is compared.
    std::array<int16_t, 64> values() {
        std::array<int16_t, 64> v{};
        std::copy(data(), data() + 64, v.begin());
        return v;
    }

private:
    static constexpr int kFront = 16;
    GuardedArray<int16_t> mem_{64 + kFront};
};

// A negative number is no scan position, so finding it in last after a call means that the export
// stored nothing there.
constexpr int32_t kLastSentinel = -12345;

struct ExportResult {
    StatusCode status;
    std::array<int16_t, 64> block;
    int32_t last;
    uint16_t predictor;
    int64_t cursor;
};

// Calls the export of c.kind on `words` at (word 0, c.startBit).
ExportResult callExport(const DecodeCall& c, uint32_t* words) {
    GuardedBlock block;
    uint32_t* p = words;
    int32_t bit = c.startBit;
    int32_t last = kLastSentinel;
    // The two non-intra exports take no predictor, so for them this value comes back as it went
    // in. A predictor of -1 in Expect asks for exactly that.
    uint16_t pred = c.predictor;
    StatusCode st = 0;
    switch (c.kind) {
    case Decoder::Mpeg1Intra:
        st = qeviReconstructDCTBlockIntra_MPEG1_32s(&p, &bit, c.dcTable, c.acTable, c.scan, c.qp, c.weights, &pred,
                                                    block.data(), &last);
        break;
    case Decoder::Mpeg2Intra:
        st = qeviReconstructDCTBlockIntra_MPEG2_32s(&p, &bit, c.dcTable, c.acTable, c.scan, c.qp, c.weights, &pred,
                                                    c.dcShift, block.data(), &last);
        break;
    case Decoder::Mpeg1NonIntra:
        st = qeviReconstructDCTBlock_MPEG1_32s(&p, &bit, c.firstTable, c.acTable, c.scan, c.qp, c.weights,
                                               block.data(), &last);
        break;
    case Decoder::Mpeg2NonIntra:
        st = qeviReconstructDCTBlock_MPEG2_32s(&p, &bit, c.firstTable, c.acTable, c.scan, c.qp, c.weights,
                                               block.data(), &last);
        break;
    }
    EXPECT_TRUE(block.frontIntact());
    // A block that ends at bit 0 must leave the pointer at the next word with bit 31. The cursor
    // formula below gives 32 for word 0 with bit -1 as well as for word 1 with bit 31, so it
    // cannot tell the two apart and the range is checked here.
    EXPECT_TRUE(bit >= 0 && bit <= 31) << bit;
    // Bit 31 is the first bit of a word, so the cursor counts the bits from the start of the
    // stream: word 1 with bit 28 gives 32 + 3 = 35.
    return {st, block.values(), last, pred, (p - words) * int64_t{32} + (31 - bit)};
}

// The export against the model on `words` (extended with filler words so that
// every read finds its bits: a block reads at most 65 codes of at most 17 + 22
// bits), on a copy that ends at the last word the model read.
::testing::AssertionResult matchesModel(DecodeCall c, const std::vector<uint32_t>& words) {
    std::vector<uint32_t> padded = words;
    // 65 codes of 39 bits are 2535 bits, with up to 31 skipped bits in front 2566, and 128 words
    // hold 4096. Longer input keeps its length.
    padded.resize(std::max<size_t>(padded.size(), 128), 0x6DB6DB6Du);
    c.words = padded.data();
    const DecodeOutcome m = modelDecode(c);
    // The reach counts bits from the start of word 0 and is rounded up to whole words: 64 bits
    // need 2 words, 65 need 3. The model has to run first, since its reach sets the size of the
    // copy the export gets.
    const size_t needed = static_cast<size_t>((m.reach + 31) / 32);
    // A lookup that reads further ahead than the model hits the page behind this copy, even when
    // the value it decodes would be right.
    GuardedArray<uint32_t> stream(needed);
    std::copy(padded.begin(), padded.begin() + static_cast<ptrdiff_t>(needed), stream.data());
    const ExportResult r = callExport(c, stream.data());
    if (r.status != m.status) return ::testing::AssertionFailure() << "status " << r.status << ", model " << m.status;
    for (int k = 0; k < 64; ++k)
        if (r.block[static_cast<size_t>(k)] != m.block[static_cast<size_t>(k)])
            return ::testing::AssertionFailure() << "coefficient " << k << " is " << r.block[static_cast<size_t>(k)]
                                                 << ", model " << m.block[static_cast<size_t>(k)];
    // When the model leaves last unwritten the sentinel must still be there, so a failed block
    // that stores a position anyway is caught.
    if (r.last != (m.lastWritten ? m.last : kLastSentinel))
        return ::testing::AssertionFailure() << "last " << r.last << ", model " << m.last;
    if (r.predictor != m.predictor)
        return ::testing::AssertionFailure() << "predictor " << r.predictor << ", model " << m.predictor;
    if (r.cursor != m.cursor) return ::testing::AssertionFailure() << "cursor " << r.cursor << ", model " << m.cursor;
    return ::testing::AssertionSuccess();
}

// A call with the standard tables: MPEG-2 intra blocks may take table one.
DecodeCall standardCall(Decoder kind, int stepIndex, bool chroma, bool tableOne) {
    const Mpeg2TableSet& t = tables(stepIndex);
    DecodeCall c;
    c.kind = kind;
    c.dcTable = chroma ? t.dcChroma : t.dcLuma;
    c.firstTable = t.coeffZero;
    // tableOne has no effect on the other three kinds, so callers may pass any choice along with
    // any kind.
    c.acTable = kind == Decoder::Mpeg2Intra && tableOne ? t.coeffOne : t.coeffZero;
    c.scan = kScans.zigzag;
    // MPEG-1 non-intra gets a real flat matrix because its export refuses a null one, while for
    // MPEG-2 non-intra null stands for flat 16. The stream pointer is not set here; matchesModel
    // fills it in.
    c.weights = isIntra(kind) ? kDefaultIntraMatrix : (kind == Decoder::Mpeg1NonIntra ? kFlat16.data() : nullptr);
    c.qp = 8;
    return c;
}

// The records are found by comparing table addresses, so that a block is written with the codes
// its call will decode. An acTable that is none of the four coeffOne tables, a hand-built one
// included, counts as table zero.
const std::vector<SpecRecord>& acRecordsOf(const DecodeCall& c) {
    return c.acTable == tables(0).coeffOne || c.acTable == tables(1).coeffOne || c.acTable == tables(2).coeffOne ||
                   c.acTable == tables(3).coeffOne
               ? kRecords.one
               : kRecords.zero;
}

// Works like acRecordsOf: an address that matches none of the four chrominance tables yields the
// luminance records.
const std::vector<SpecRecord>& dcRecordsOf(const DecodeCall& c) {
    for (int i = 0; i < 4; ++i)
        if (c.dcTable == tables(i).dcChroma) return kRecords.dcChroma;
    return kRecords.dcLuma;
}

// The stream of one block at c.startBit, followed by `tail` words of tailFill.
std::vector<uint32_t> streamOf(const DecodeCall& c, const BlockCode& b, uint32_t tailFill = 0, size_t tail = 2) {
    BitWriter w(c.startBit, (tailFill & 1u) != 0);
    writeBlock(w, c.kind, dcRecordsOf(c), acRecordsOf(c), b);
    w.pad(tailFill & 1u, tail, tailFill);
    return w.words();
}

constexpr Decoder kKinds[4] = {Decoder::Mpeg1Intra, Decoder::Mpeg2Intra, Decoder::Mpeg1NonIntra,
                               Decoder::Mpeg2NonIntra};

const char* nameOf(Decoder d) {
    switch (d) {
    case Decoder::Mpeg1Intra: return "MPEG-1 intra";
    case Decoder::Mpeg2Intra: return "MPEG-2 intra";
    case Decoder::Mpeg1NonIntra: return "MPEG-1 non-intra";
    case Decoder::Mpeg2NonIntra: return "MPEG-2 non-intra";
    }
    return "";
}

// ---------------------------------------------------------------- worked cases

struct Expect {
    StatusCode status;
    std::vector<std::pair<int, int>> coeffs;  // raster index and value; all others 0
    int32_t last;                             // kLastSentinel: not written
    int predictor;                            // -1: unchanged
    int64_t consumed;                         // bits from the start
};

// Each case is checked twice, the export against the numbers worked by hand and then against the
// model on a guarded copy. Passing both ties the model to the worked numbers too, and the random
// tests rest on that model.
void expectCase(const char* name, const DecodeCall& c, const std::vector<uint32_t>& words, const Expect& e) {
    SCOPED_TRACE(name);
    std::vector<uint32_t> copy = words;
    const ExportResult r = callExport(c, copy.data());
    EXPECT_EQ(r.status, e.status);
    std::array<int16_t, 64> expected{};
    for (auto [k, v] : e.coeffs) expected[static_cast<size_t>(k)] = static_cast<int16_t>(v);
    EXPECT_EQ(r.block, expected);
    EXPECT_EQ(r.last, e.last);
    EXPECT_EQ(r.predictor, e.predictor < 0 ? c.predictor : e.predictor);
    // The bits in front of the start count in the cursor: with startBit 6 a block begins at cursor
    // 25, and 6 consumed bits end it at 31.
    EXPECT_EQ(r.cursor, 31 - c.startBit + e.consumed);
    EXPECT_TRUE(matchesModel(c, words));
}

// The length includes the sign bit, so level 1 and level -1 take the same number of bits. The pair
// must have a code of its own, because the record is dereferenced without a check.
int64_t codeLength(const std::vector<SpecRecord>& records, int run, int level) {
    return findRunLevelRecord(records, run, level)->length;
}
// Searches the luminance list alone, which fits the worked cases because they ask standardCall for
// luminance tables. A size without a record gives 0.
int64_t dcLength(int size) {
    for (const SpecRecord& r : kRecords.dcLuma)
        if (r.first == size) return r.length;
    return 0;
}

TEST(Mpeg2BlockDecode, IntraDc) {
    // MPEG-1: predictor 1024, size 2 bits 00 (differential -3); the block is the
    // DC alone. The end of block sits at bits 2 and 1 of word 0, so its 10-bit
    // lookup reads 7 bits of word 1 and gives 8 back across the word boundary.
    DecodeCall c = standardCall(Decoder::Mpeg1Intra, 0, false, false);
    c.predictor = 1024;
    c.startBit = 6;
    BlockCode b;
    b.dcSize = 2;
    b.dcBits = 0;
    // Size 2 with bits 00 is 0 - (4 - 1) = -3, and MPEG-1 counts the differential in steps of 8:
    // 1024 - 24 = 1000. Block and predictor hold the same value.
    expectCase("MPEG-1 differential -3", c, streamOf(c, b), {0, {{0, 1000}}, 0, 1000, dcLength(2) + 2 + 2});

    // MPEG-2: predictor 128, size 3 bits 101 (differential 5), shift 3: 1064, even,
    // so mismatch control sets coefficient 63 to 1.
    c = standardCall(Decoder::Mpeg2Intra, 0, false, false);
    c.predictor = 128;
    c.dcShift = 3;
    b.dcSize = 3;
    b.dcBits = 5;
    // The predictor keeps the unshifted sum 128 + 5 = 133, while the block gets 133 << 3 = 1064.
    expectCase("MPEG-2 differential 5, shift 3", c, streamOf(c, b), {0, {{0, 1064}, {63, 1}}, 0, 133, dcLength(3) + 3 + 2});
    c.dcShift = 35;  // modulo 32
    expectCase("MPEG-2 shift 35", c, streamOf(c, b), {0, {{0, 1064}, {63, 1}}, 0, 133, dcLength(3) + 3 + 2});

    // Size 0 reads no differential bits; the DC is the predictor.
    c = standardCall(Decoder::Mpeg1Intra, 2, false, false);
    c.predictor = 77;
    b.dcSize = 0;
    // dcBits still holds 5 from the case above and must have no effect at size 0. The tail is all
    // ones, so reading differential bits by mistake would change the cursor and the DC.
    expectCase("size 0", c, streamOf(c, b, ~0u), {0, {{0, 77}}, 0, 77, dcLength(0) + 2});

    // Size 11, differential -2047 (bits 0): MPEG-2 wraps the level modulo 2^16.
    c = standardCall(Decoder::Mpeg2Intra, 1, false, false);
    c.predictor = 1000;
    c.dcShift = 0;
    b.dcSize = 11;
    b.dcBits = 0;
    // 1000 - 2047 = -1047, which the 16-bit predictor holds as 65536 - 1047 = 64489. The sum -1047
    // is odd, so coefficient 63 stays 0.
    expectCase("size 11", c, streamOf(c, b), {0, {{0, -1047}}, 0, 64489, dcLength(11) + 11 + 2});
}

TEST(Mpeg2BlockDecode, IntraDequantization) {
    DecodeCall c = standardCall(Decoder::Mpeg1Intra, 0, false, false);
    c.predictor = 8;
    // c.weights points into these vectors, so they must live until the last case of the test has
    // run.
    const std::vector<int16_t> w8 = repeated(8), w16 = repeated(16), w255 = repeated(255);
    const int z1 = kScans.zigzag[1], z2 = kScans.zigzag[2];
    // Both codes have run 0, so the levels land on scan positions 1 and 2, right behind the DC,
    // and last is 2.
    auto twoCodes = [&](int level1, int level2) {
        BlockCode b;
        b.coefficients = {{0, level1, false}, {0, level2, false}};
        return b;
    };
    const int64_t dc = dcLength(0) + 2;  // size 0 and the end of block
    c.qp = 1;
    c.weights = w8.data();
    // The value is 2 x level x QP x W / 16, here 2 x 1 x 1 x 8 / 16 = 1.
    expectCase("MPEG-1 level 1, W 8 gives 1", c, streamOf(c, twoCodes(1, -1)),
               {0, {{0, 8}, {z1, 1}, {z2, -1}}, 2, 8, dc + 2 * codeLength(kRecords.zero, 0, 1)});
    c.weights = w16.data();
    // An even non-zero value moves one step towards zero: 2 becomes 1 and -2 becomes -1.
    expectCase("MPEG-1 level 1, W 16 gives 2, made odd", c, streamOf(c, twoCodes(1, -1)),
               {0, {{0, 8}, {z1, 1}, {z2, -1}}, 2, 8, dc + 2 * codeLength(kRecords.zero, 0, 1)});
    c.qp = 31;
    c.weights = w255.data();
    // 2 x 40 x 31 x 255 / 16 = 39525, which cut to 16 bits would turn into -26011. The clamp
    // therefore has to come before the value is narrowed.
    expectCase("MPEG-1 saturates beyond 16 bits", c, streamOf(c, twoCodes(40, -40)),
               {0, {{0, 8}, {z1, 2047}, {z2, -2048}}, 2, 8, dc + 2 * codeLength(kRecords.zero, 0, 40)});

    // MPEG-2 saturates before mismatch control: 40 x 112 x 255 / 16 = 71400
    // gives 2047 and the sum 2 + 2047 - 2048 is odd; the low 16 bits (5864
    // and -5864) would have made it even.
    c = standardCall(Decoder::Mpeg2Intra, 0, false, false);
    c.qp = 112;
    c.weights = w255.data();
    c.predictor = 2;
    expectCase("MPEG-2 saturates", c, streamOf(c, twoCodes(40, -40)),
               {0, {{0, 2}, {z1, 2047}, {z2, -2048}}, 2, 2, dc + 2 * codeLength(kRecords.zero, 0, 40)});
}

TEST(Mpeg2BlockDecode, EscapesAndLastPosition) {
    DecodeCall c = standardCall(Decoder::Mpeg1Intra, 0, false, false);
    const std::vector<int16_t> w8 = repeated(8);
    // With QP 1 and W 8 the factor 2 x 1 x 8 / 16 is 1, so the coefficients show the escape levels
    // directly, apart from the step to an odd value.
    c.qp = 1;
    c.weights = w8.data();
    const int64_t dc = dcLength(0);
    // b = 0x80, x = 0x01 is -255; b = 0x00, x = 0x80 is 128, made odd.
    BlockCode b;
    b.coefficients = {{0, -255, true}, {0, 128, true}, {0, -3, true}};
    // An escape takes 6 bits, its run 6 and its level 8 or, in the long form, 16. So -3 costs 20
    // bits, while -255 and 128 cost 28 each.
    expectCase("MPEG-1 escapes", c, streamOf(c, b),
               {0, {{kScans.zigzag[1], -255}, {kScans.zigzag[2], 127}, {kScans.zigzag[3], -3}}, 3, 0,
                dc + 28 + 28 + 20 + 2});
    // Position 63 is accepted; a run to 64 is refused after the escape fields.
    b.coefficients = {{62, 5, true}};
    // The DC holds position 0, so a run of 62 leads to position 1 + 62 = 63.
    expectCase("position 63", c, streamOf(c, b), {0, {{63, 5}}, 63, 0, dc + 6 + 14 + 2});
    b.coefficients = {{63, 5, true}};
    b.endOfBlock = false;
    expectCase("position 64", c, streamOf(c, b), {-74, {}, kLastSentinel, 0, dc + 6 + 14});

    // MPEG-2: 18 bits of run and 12-bit level.
    c = standardCall(Decoder::Mpeg2NonIntra, 0, false, false);
    c.qp = 2;
    b.endOfBlock = true;
    b.coefficients = {{5, -2048, true}, {0, 2047, true}};
    // At QP 2 and W 16, level 2047 gives (2 x 2047 + 1) x 2 x 16 / 32 = 4095, clamped to 2047, and
    // -2048 gives -4097, clamped to -2048. Their sum -1 is odd, so coefficient 63 stays 0. With no
    // DC in front, a run of 5 ends at position 5.
    expectCase("MPEG-2 escapes", c, streamOf(c, b),
               {0, {{kScans.zigzag[5], -2048}, {kScans.zigzag[6], 2047}}, 6, -1, 24 + 24 + 2});
}

TEST(Mpeg2BlockDecode, NonIntraShortFirstCode) {
    // 1s with sign 0, then the end of block; QP 2, W 16 at scan[0].
    BlockCode b;
    b.coefficients = {{0, 1, false}};
    DecodeCall c = standardCall(Decoder::Mpeg1NonIntra, 0, false, false);
    const std::vector<int16_t> w16 = repeated(16);
    c.weights = w16.data();
    c.qp = 2;
    c.scan = kScans.alternate;
    // (2 x 1 + 1) x 2 x 16 / 16 = 6, which is even and becomes 5. MPEG-2 divides by 32, hence the
    // 3 in the next case.
    expectCase("MPEG-1: 6, made odd", c, streamOf(c, b), {0, {{0, 5}}, 0, -1, 4});
    c.kind = Decoder::Mpeg2NonIntra;
    expectCase("MPEG-2: 3, odd sum, last 1", c, streamOf(c, b), {0, {{0, 3}}, 1, -1, 4});
    c.qp = 4;
    // last follows the coded positions, so it does not move to 63 when mismatch control sets that
    // coefficient. MPEG-2 reports 1 here although position 0 is the only one coded, where MPEG-1
    // reports 0.
    expectCase("MPEG-2: 6, coefficient 63 becomes 1", c, streamOf(c, b), {0, {{0, 6}, {63, 1}}, 1, -1, 4});
    c.weights = nullptr;
    expectCase("MPEG-2 without a matrix", c, streamOf(c, b), {0, {{0, 6}, {63, 1}}, 1, -1, 4});
    b.coefficients = {{0, -1, false}, {1, 2, false}};
    // After position 0, run 1 leads to position 2, with (2 x 2 + 1) x 4 x 16 / 32 = 10. The sum -6
    // + 10 = 4 is even, so coefficient 63 becomes 1.
    expectCase("sign 1, then a table code", c, streamOf(c, b),
               {0, {{0, -6}, {kScans.alternate[2], 10}, {63, 1}}, 2, -1, 2 + codeLength(kRecords.zero, 1, 2) + 2});
}

TEST(Mpeg2BlockDecode, MatrixNullIsFlatSixteen) {
    Rng rng(3301);
    const std::vector<int16_t> w16 = repeated(16);
    for (int i = 0; i < 200; ++i) {
        DecodeCall c = standardCall(Decoder::Mpeg2NonIntra, static_cast<int>(rng.range(0, 3)), false, false);
        c.qp = static_cast<int32_t>(rng.range(1, 112));
        c.startBit = static_cast<int>(rng.range(0, 31));
        const auto words = streamOf(c, randomBlockCode([&] { return rng.next(); }, c.kind, 60));
        c.weights = nullptr;
        std::vector<uint32_t> a = words, b = words;
        const ExportResult flat = callExport(c, a.data());
        c.weights = w16.data();
        const ExportResult sixteen = callExport(c, b.data());
        // The stream holds a whole block, so success is required; otherwise two calls failing
        // alike would pass the comparisons below.
        EXPECT_EQ(flat.status, 0);
        EXPECT_EQ(flat.block, sixteen.block);
        EXPECT_EQ(flat.last, sixteen.last);
        EXPECT_EQ(flat.cursor, sixteen.cursor);
    }
}

// ---------------------------------------------------------------- damaged input and refusals

// A table built from (code string, value / run, level) records.
struct BuiltTable {
    uint32_t* table = nullptr;
    BuiltTable(std::vector<int32_t> list, bool runLevel) {
        const StatusCode st = runLevel ? qeviHuffmanRunLevelTableInitAlloc_32s(list.data(), &table)
                                       : qeviHuffmanTableInitAlloc_32s(list.data(), &table);
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // build is recorded and the test goes on.
        EXPECT_EQ(st, 0);
    }
    ~BuiltTable() { qeviHuffmanTableFree_32s(table); }
};

TEST(Mpeg2BlockDecode, InvalidCodes) {
    // DC sizes: code 0 is size 32, 10 size -1, 11 size 0; one level of 2 bits.
    BuiltTable badSizes({0, 1, 2, 1, 0, 32, 2, 2, -1, 3, 0, -1}, false);
    for (Decoder kind : {Decoder::Mpeg1Intra, Decoder::Mpeg2Intra}) {
        DecodeCall c = standardCall(kind, 0, false, false);
        c.dcTable = badSizes.table;
        c.predictor = 500;
        // The failure consumes the bits of the code itself, 1 here and 2 in the next case. The
        // block comes back cleared, while predictor and last are untouched.
        expectCase("size 32", c, {0x00000000u, 0}, {-74, {}, kLastSentinel, -1, 1});
        expectCase("size -1", c, {0x80000000u, 0}, {-74, {}, kLastSentinel, -1, 2});
    }

    // First-code tables whose code 0 is the end of block, or that have no code 00.
    BuiltTable firstEob({0, 1, 1, 1, 0, 254, 0, -1}, true);
    // The list has no 1-bit code and one 2-bit code, 01 for run 3 and level 1, so a lookup of 00
    // finds an empty entry.
    BuiltTable firstGap({0, 1, 2, 0, 1, 0b01, 3, 1, -1}, true);
    for (Decoder kind : {Decoder::Mpeg1NonIntra, Decoder::Mpeg2NonIntra}) {
        DecodeCall c = standardCall(kind, 0, false, false);
        c.firstTable = firstEob.table;
        expectCase("first code end of block", c, {0x00000000u, 0}, {-74, {}, kLastSentinel, -1, 1});
        c.firstTable = firstGap.table;
        expectCase("first code empty", c, {0x00000000u, 0}, {-74, {}, kLastSentinel, -1, 2});
    }

    // Twelve zeros have no code: the coefficients so far stay, the predictor
    // keeps its new value, no mismatch control; the walk's 10 + 7 bits are read.
    DecodeCall c = standardCall(Decoder::Mpeg2Intra, 0, false, false);
    c.qp = 2;
    c.predictor = 10;
    c.startBit = 3;
    BlockCode b;
    b.dcSize = 1;
    b.dcBits = 1;
    b.coefficients = {{0, 1, false}};
    b.endOfBlock = false;
    BitWriter w(c.startBit);
    writeBlock(w, c.kind, kRecords.dcLuma, kRecords.zero, b);
    const int64_t before = static_cast<int64_t>(w.bitCount());
    w.pad(0, 2, 0);
    // The differential 1 makes the DC 11, and level 1 at QP 2 and weight 16 gives 2. Size code,
    // differential bit and level code take 2 + 1 + 3 = 6 bits, so the cursor stops 23 bits in.
    expectCase("twelve zeros", c, w.words(), {-74, {{0, 11}, {1, 2}}, kLastSentinel, 11, before + 17});

    // A leaf that gives back more bits than its level read.
    const uint32_t malformed[3] = {1, 0x00F0F101u, (1u << 16) | 5u};
    c = standardCall(Decoder::Mpeg1Intra, 0, false, false);
    c.acTable = malformed;
    b = BlockCode{};
    BitWriter m(31);
    writeBlock(m, c.kind, kRecords.dcLuma, kRecords.zero, b);  // size 0, then 10: its 1 reaches the leaf
    m.pad(0, 1, 0);
    c.predictor = 3;
    // The DC and the predictor were stored before the coefficient lookup failed, so both hold 3
    // afterwards.
    expectCase("give-back beyond the level", c, m.words(), {-74, {{0, 3}}, kLastSentinel, 3, dcLength(0) + 1});
}

TEST(Mpeg2BlockDecode, RefusalsWriteNothing) {
    const Mpeg2TableSet& t = tables(0);
    const int32_t* scan = kScans.zigzag;
    const int16_t* w = kDefaultIntraMatrix;
    uint32_t words[2] = {0xFFFFFFFFu, 0};
    for (int32_t badBit : {-1, 32, INT32_MIN, INT32_MAX}) {
        uint32_t* p = words;
        int32_t bit = badBit, last = 7;
        uint16_t pred = 9;
        int16_t block[64];
        // A decoding failure clears the block, but a refused argument must leave these fives in
        // place.
        std::fill(block, block + 64, int16_t{5});
        EXPECT_EQ(qeviReconstructDCTBlockIntra_MPEG1_32s(&p, &bit, t.dcLuma, t.coeffZero, scan, 1, w, &pred, block, &last), -5);
        EXPECT_EQ(qeviReconstructDCTBlockIntra_MPEG2_32s(&p, &bit, t.dcLuma, t.coeffZero, scan, 1, w, &pred, 0, block, &last), -5);
        EXPECT_EQ(qeviReconstructDCTBlock_MPEG1_32s(&p, &bit, t.coeffZero, t.coeffZero, scan, 1, w, block, &last), -5);
        EXPECT_EQ(qeviReconstructDCTBlock_MPEG2_32s(&p, &bit, t.coeffZero, t.coeffZero, scan, 1, nullptr, block, &last), -5);
        EXPECT_TRUE(p == words && bit == badBit && last == 7 && pred == 9);
        EXPECT_TRUE(std::all_of(block, block + 64, [](int16_t v) { return v == 5; }));
    }

    uint32_t* p = words;
    uint32_t* nullWord = nullptr;
    int32_t bit = 31, last = 7;
    uint16_t pred = 9;
    int16_t block[64];
    std::fill(block, block + 64, int16_t{5});
    const VlcDecodeTable* dc = t.dcLuma;
    const RunLevelDecodeTable* ac = t.coeffZero;
    // The two lambdas give the intra exports one signature by fixing QP 1 and, for MPEG-2, shift
    // 0, so a single list of checks serves both.
    auto intra1 = [](uint32_t** pp, int32_t* pb, const VlcDecodeTable* d, const RunLevelDecodeTable* a, const int32_t* s,
                      const int16_t* m, uint16_t* pr, int16_t* bl, int32_t* pl) {
        return qeviReconstructDCTBlockIntra_MPEG1_32s(pp, pb, d, a, s, 1, m, pr, bl, pl);
    };
    auto intra2 = [](uint32_t** pp, int32_t* pb, const VlcDecodeTable* d, const RunLevelDecodeTable* a, const int32_t* s,
                      const int16_t* m, uint16_t* pr, int16_t* bl, int32_t* pl) {
        return qeviReconstructDCTBlockIntra_MPEG2_32s(pp, pb, d, a, s, 1, m, pr, 0, bl, pl);
    };
    // The unary plus turns the captureless lambdas into function pointers. Without it they would
    // have two different types and could not share a braced list.
    for (auto call : {+intra1, +intra2}) {
        // Each call has a single null among valid arguments, so the -8 can be traced to that one
        // pointer.
        EXPECT_EQ(call(nullptr, &bit, dc, ac, scan, w, &pred, block, &last), -8);
        EXPECT_EQ(call(&p, nullptr, dc, ac, scan, w, &pred, block, &last), -8);
        EXPECT_EQ(call(&nullWord, &bit, dc, ac, scan, w, &pred, block, &last), -8);
        EXPECT_EQ(call(&p, &bit, nullptr, ac, scan, w, &pred, block, &last), -8);
        EXPECT_EQ(call(&p, &bit, dc, nullptr, scan, w, &pred, block, &last), -8);
        EXPECT_EQ(call(&p, &bit, dc, ac, nullptr, w, &pred, block, &last), -8);
        EXPECT_EQ(call(&p, &bit, dc, ac, scan, nullptr, &pred, block, &last), -8);
        EXPECT_EQ(call(&p, &bit, dc, ac, scan, w, nullptr, block, &last), -8);
        EXPECT_EQ(call(&p, &bit, dc, ac, scan, w, &pred, nullptr, &last), -8);
        EXPECT_EQ(call(&p, &bit, dc, ac, scan, w, &pred, block, nullptr), -8);
    }
    for (bool mpeg2 : {false, true}) {
        auto call = [mpeg2](uint32_t** pp, int32_t* pb, const RunLevelDecodeTable* f, const RunLevelDecodeTable* a,
                            const int32_t* s, const int16_t* m, int16_t* bl, int32_t* pl) {
            return mpeg2 ? qeviReconstructDCTBlock_MPEG2_32s(pp, pb, f, a, s, 1, m, bl, pl)
                         : qeviReconstructDCTBlock_MPEG1_32s(pp, pb, f, a, s, 1, m, bl, pl);
        };
        EXPECT_EQ(call(nullptr, &bit, ac, ac, scan, w, block, &last), -8);
        EXPECT_EQ(call(&p, nullptr, ac, ac, scan, w, block, &last), -8);
        EXPECT_EQ(call(&nullWord, &bit, ac, ac, scan, w, block, &last), -8);
        EXPECT_EQ(call(&p, &bit, nullptr, ac, scan, w, block, &last), -8);
        EXPECT_EQ(call(&p, &bit, ac, nullptr, scan, w, block, &last), -8);
        EXPECT_EQ(call(&p, &bit, ac, ac, nullptr, w, block, &last), -8);
        EXPECT_EQ(call(&p, &bit, ac, ac, scan, w, nullptr, &last), -8);
        EXPECT_EQ(call(&p, &bit, ac, ac, scan, w, block, nullptr), -8);
        // For MPEG-2 a null matrix is legal, so that call would decode a block and move the shared
        // cursor, which the checks after the loop would report.
        if (!mpeg2) EXPECT_EQ(call(&p, &bit, ac, ac, scan, nullptr, block, &last), -8);
    }
    EXPECT_TRUE(p == words && bit == 31 && last == 7 && pred == 9 && nullWord == nullptr);
    EXPECT_TRUE(std::all_of(block, block + 64, [](int16_t v) { return v == 5; }));
}

// ---------------------------------------------------------------- against the model

// Random call parameters: standard and extreme quantizer scales, weights, scans
// (zigzag, alternate, any permutation, entries outside 0..63), predictors and
// DC shifts.
struct CallParams {
    // The DecodeCall from randomCall points into this storage, so it must outlive the call and
    // must not be filled again while the call is in use.
    std::vector<int16_t> weights;
    int32_t scan[64];
};

DecodeCall randomCall(Rng& rng, Decoder kind, CallParams& params) {
    DecodeCall c = standardCall(kind, static_cast<int>(rng.range(0, 3)), rng.coin(), rng.coin());
    c.startBit = static_cast<int>(rng.range(0, 31));
    const int64_t qpPick = rng.range(0, 9);
    // Seven picks in ten give a scale from 1 to 112, one gives any 32-bit value and two give an
    // extreme, so products far beyond the normal range are compared with the model as well.
    c.qp = qpPick < 7 ? static_cast<int32_t>(rng.range(1, 112))
                      : (qpPick == 7 ? static_cast<int32_t>(rng.next()) : (rng.coin() ? INT32_MAX : INT32_MIN));
    const int64_t wPick = rng.range(0, 4);
    params.weights.resize(64);
    // Pick 0 copies the default intra matrix, 1 and 2 give weights from 1 to 255, and 3 and 4 give
    // any 16-bit value, zero and negative ones included.
    for (int k = 0; k < 64; ++k)
        params.weights[static_cast<size_t>(k)] =
            wPick == 0 ? kDefaultIntraMatrix[k]
                       : static_cast<int16_t>(wPick < 3 ? rng.range(1, 255) : rng.range(INT16_MIN, INT16_MAX));
    c.weights = kind == Decoder::Mpeg2NonIntra && wPick == 4 ? nullptr : params.weights.data();
    const int64_t sPick = rng.range(0, 5);
    // Picks 0 and 1 are the zigzag scan, 2 and 3 the alternate one. Pick 4 shuffles the alternate
    // scan, which keeps each raster index once, and pick 5 replaces the entries with any 32-bit
    // values.
    for (int p = 0; p < 64; ++p) params.scan[p] = sPick < 2 ? kScans.zigzag[p] : kScans.alternate[p];
    if (sPick == 4) std::shuffle(params.scan, params.scan + 64, std::mt19937(static_cast<uint32_t>(rng.next())));
    if (sPick == 5)
        for (int p = 0; p < 64; ++p) params.scan[p] = static_cast<int32_t>(rng.next());
    c.scan = params.scan;
    c.predictor = static_cast<uint16_t>(rng.next());
    // Four calls in five use a shift from 0 to 3; the rest take any 32-bit value, which the modulo
    // 32 rule has to bring into range.
    c.dcShift = rng.range(0, 4) < 4 ? static_cast<int32_t>(rng.range(0, 3)) : static_cast<int32_t>(rng.next());
    return c;
}

TEST(Mpeg2BlockDecode, RandomBlocksAgainstModel) {
    for (Decoder kind : kKinds) {
        for (uint64_t seed = 1; seed <= 300; ++seed) {
            SCOPED_TRACE(::testing::Message() << nameOf(kind) << ", " << qevtest::seedTrace(seed));
            Rng rng(seed * 7919 + static_cast<uint64_t>(kind));
            CallParams params;
            DecodeCall c = randomCall(rng, kind, params);
            const BlockCode b = randomBlockCode([&] { return rng.next(); }, kind, static_cast<int>(rng.range(0, 100)));
            // Random words follow the block. Lookups read ahead into them, so the result must not
            // depend on what stands behind the end of block.
            std::vector<uint32_t> words = streamOf(c, b, rng.next(), 3);
            ASSERT_TRUE(matchesModel(c, words));
            // The same stream damaged by a few flipped bits.
            for (int flips = static_cast<int>(rng.range(1, 3)); flips > 0; --flips) {
                // Positions count from bit 0 of word 0, so 37 is bit 5 of word 1. A flip may also
                // fall in front of the block or in its tail, and two flips may cancel.
                const size_t at = static_cast<size_t>(rng.range(0, static_cast<int64_t>(words.size() * 32 - 1)));
                words[at / 32] ^= 1u << (at % 32);
            }
            // A damaged stream may still decode, so the test asks for the same outcome as the
            // model and not for a certain status.
            ASSERT_TRUE(matchesModel(c, words));
        }
    }
}

TEST(Mpeg2BlockDecode, NoiseAgainstModel) {
    Rng rng(4242);
    for (Decoder kind : kKinds) {
        for (int i = 0; i < 300; ++i) {
            SCOPED_TRACE(::testing::Message() << nameOf(kind) << ", case " << i);
            CallParams params;
            DecodeCall c = randomCall(rng, kind, params);
            // Noise, biased towards zeros or ones so that long codes and escapes appear.
            const uint32_t bias = static_cast<uint32_t>(rng.range(0, 2));
            std::vector<uint32_t> words(64);
            // ANDing two random words leaves a bit set with a chance of 1/4, ORing them with 3/4.
            for (uint32_t& v : words) v = bias == 0 ? rng.next() : (bias == 1 ? rng.next() & rng.next() : rng.next() | rng.next());
            ASSERT_TRUE(matchesModel(c, words));
        }
    }
}

// Every start bit; with one-bit lookup levels the final read ends exactly at
// the end of the block, placed so that it ends at bit 0 of the last word.
TEST(Mpeg2BlockDecode, EveryStartBitAndWordBoundaries) {
    Rng rng(777);
    for (Decoder kind : kKinds) {
        for (int step = 0; step < 4; ++step) {
            for (int startBit = 0; startBit < 32; ++startBit) {
                SCOPED_TRACE(::testing::Message() << nameOf(kind) << ", step " << kLevelSteps[step] << ", bit " << startBit);
                // The start bit also picks the tables: over four neighbouring bits both DC tables
                // meet both values of tableOne.
                DecodeCall c = standardCall(kind, step, startBit % 2 == 1, startBit % 4 < 2);
                c.startBit = startBit;
                const BlockCode b = randomBlockCode([&] { return rng.next(); }, kind, 30);
                ASSERT_TRUE(matchesModel(c, streamOf(c, b, rng.next(), 2)));
                if (step != 1) continue;
                BitWriter probe(31);
                writeBlock(probe, kind, dcRecordsOf(c), acRecordsOf(c), b);
                // A block of 40 bits gives (31 + 40) % 32 = 7: its first 8 bits fill word 0 from
                // bit 7 down, and the other 32 fill word 1 down to bit 0.
                c.startBit = static_cast<int>((31 + probe.bitCount()) % 32);
                const auto words = streamOf(c, b, rng.next(), 1);
                c.words = words.data();
                const DecodeOutcome m = modelDecode(c);
                ASSERT_EQ(m.status, 0);
                // A reach of whole words means matchesModel cuts the stream right behind the
                // block, so reading one bit too many hits the unreadable page.
                EXPECT_EQ(m.reach % 32, 0);
                ASSERT_TRUE(matchesModel(c, words));
            }
        }
    }
}

}  // namespace
