// CAVLC residual decoding and the CAVLC syntax-value encoders.
//
// The decoders are checked by round trips over the H.264 code tables (clause
// 9.2) built through qeviHuffmanTableInitAlloc_32s with several level widths:
// random blocks -> syntax values from the encoders -> bits from the test
// writer -> decoder, many blocks per stream, the stream and every coefficient
// block guarded. The encoders are checked against a plain model of the syntax
// elements. Damaged streams (truncated, all zeros, all ones, noise, bad table
// values) must give 0 or -74 without touching anything outside the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "qevvc.h"
#include "support/bit_writer.h"
#include "support/guarded.h"
#include "support/h264_vlc_data.h"
#include "support/random.h"

namespace {

namespace h = qevtest::h264;
using qevtest::BitWriter;
using qevtest::GuardedArray;
using qevtest::Rng;

// Maps scan position to raster index in a 4x4 block stored row by row: position 2 is raster 4, the
// first coefficient of the second row. The known-answer tests place and look up coefficients
// through it, so a changed entry changes what those streams mean.
constexpr int32_t kZigzag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
// Scan position to raster index for a DC block two wide and four high. Position 2 is raster 1,
// which is why the short 4:2:2 stream with total_zeros 2 expects its +1 there. The chroma exports
// take no scan argument, so this copy has to agree with the order they use internally.
constexpr int32_t kChromaDc422Scan[8] = {0, 2, 1, 4, 6, 3, 5, 7};

// Picks the export to call, the code tables and the block size together. kRange exists for 16-bit
// coefficients only; decode reports a test failure if it is asked for a 32-bit one.
enum class Form { k4x4, kRange, kChromaDc420, kChromaDc422 };

// A kRange block counts as 16 coefficients however narrow its index range is, because the decoder
// clears and steps over the whole 4x4 block.
int blockSize(Form f) { return f == Form::kChromaDc420 ? 4 : (f == Form::kChromaDc422 ? 8 : 16); }

// The table sets: walks one bit per level (never reading past a code), and
// lookups of up to 5 and 16 bits.
const h::CavlcTableSet& tables(int levelStep) {
    // Built on first use and kept until the program ends, so the pointers tests store in
    // DecodeArgs stay valid. A step other than 1 or 5 falls through to the 16-bit set.
    static h::CavlcTableSet one(1), five(5), sixteen(16);
    return levelStep == 1 ? one : (levelStep == 5 ? five : sixteen);
}

// ------------------------------------------------------------------ encoder calls and model

// Syntax values of the coefficients visited from scan position last down to first.
template <typename Coef>
h::CavlcBlockSyntax encodeWithExport(Form form, const Coef* src, const int32_t* scan, int first, int last) {
    // The outputs start at 238, a value no block can produce for any of the four, so one the
    // encoder fails to write shows up in the syntax comparison.
    uint8_t t1 = 0xEE, signs = 0xEE, tc = 0xEE, tz = 0xEE;
    // Left uninitialised because only the first tc - t1 levels and the first tc - 1 runs mean
    // anything; comparisons must stay within those counts.
    Coef levels[16];
    uint8_t runs[16];
    StatusCode st;
    // The exports are typed by coefficient width, so the choice is made at compile time and the
    // other branch is not instantiated. The chroma exports take neither scan nor range: scan,
    // first and last matter for the 4x4 and range forms alone. The 16-bit 4x4 export takes its
    // bounds as uint8_t, so a negative bound cannot be passed through here.
    if constexpr (sizeof(Coef) == 2) {
        st = form == Form::kChromaDc420   ? qeviEncodeChromaDcCoeffsCAVLC_H264_16s(src, &t1, &signs, &tc, &tz, levels, runs)
             : form == Form::kChromaDc422 ? qeviEncodeCoeffsCAVLCChromaDC2x4_H264_16s(src, &t1, &signs, &tc, &tz, levels, runs)
                                          : qeviEncodeCoeffsCAVLC_H264_16s(src, static_cast<uint8_t>(first), scan,
                                                                           static_cast<uint8_t>(last), &t1, &signs, &tc, &tz,
                                                                           levels, runs);
    } else {
        st = form == Form::kChromaDc420   ? qeviEncodeCoeffsCAVLCChromaDC2x2_H264_32s(src, &t1, &signs, &tc, &tz, levels, runs)
             : form == Form::kChromaDc422 ? qeviEncodeCoeffsCAVLCChromaDC2x4_H264_32s(src, &t1, &signs, &tc, &tz, levels, runs)
                                          : qeviEncodeCoeffsCAVLC_H264_32s(src, first, scan, last, &t1, &signs, &tc, &tz, levels, runs);
    }
    // EXPECT rather than ASSERT, since the fatal form needs a function that returns void. A failed
    // call therefore still returns a syntax, built from the prefilled values.
    EXPECT_EQ(st, QEV_OK);
    return h::cavlcSyntaxFrom(t1, signs, tc, tz, levels, runs);
}

// The syntax elements by their definitions (clause 7.4.5.3.3).
h::CavlcBlockSyntax modelSyntax(const std::vector<int64_t>& inScanOrder) {
    // Relies on a new CavlcBlockSyntax having zero counts and signs, because the loop below counts
    // up from them. As an example, scan order 0 3 0 1 -1 -1 0 1 has its nonzero positions at 7, 5,
    // 4, 3, 1, giving totalCoeff 5, three trailing ones, levels 1 and 3, runs 1 0 0 1 and
    // totalZeros 3.
    h::CavlcBlockSyntax s;
    std::vector<int> nonzero;  // scan positions, highest first
    for (int i = static_cast<int>(inScanOrder.size()) - 1; i >= 0; --i)
        if (inScanOrder[static_cast<size_t>(i)] != 0) nonzero.push_back(i);
    s.totalCoeff = static_cast<int>(nonzero.size());
    // Trailing ones are the run of +1 and -1 met first from the high end, three at most; the first
    // larger magnitude ends them. A fourth one is coded as an ordinary level. The inputs are
    // 64-bit, so taking the magnitude of INT32_MIN is well defined.
    while (s.trailingOnes < 3 && s.trailingOnes < s.totalCoeff &&
           std::abs(inScanOrder[static_cast<size_t>(nonzero[static_cast<size_t>(s.trailingOnes)])]) == 1) {
        // The coefficient at the highest position ends up in the most significant sign bit. Values
        // 1, -1, -1 visited in that order give binary 011, which is 3.
        s.trailingOneSigns = (s.trailingOneSigns << 1) |
                             (inScanOrder[static_cast<size_t>(nonzero[static_cast<size_t>(s.trailingOnes)])] < 0 ? 1u : 0u);
        ++s.trailingOnes;
    }
    // Levels are stored from index 0 after the trailing ones are left out, still from the highest
    // position down.
    for (int k = s.trailingOnes; k < s.totalCoeff; ++k)
        s.levels[k - s.trailingOnes] = inScanOrder[static_cast<size_t>(nonzero[static_cast<size_t>(k)])];
    // A run is the number of zeros between a coefficient and the next lower one: positions 7 and 5
    // give 1. The lowest coefficient gets no entry, as its run is whatever remains of totalZeros.
    for (int k = 0; k + 1 < s.totalCoeff; ++k) s.runs[k] = nonzero[static_cast<size_t>(k)] - nonzero[static_cast<size_t>(k) + 1] - 1;
    // For an empty block the encoders report the full length, 4 for a 2x2 block or 16 for a full
    // 4x4 range, and the model follows them. Otherwise this counts the zeros below the highest
    // nonzero position: position 7 with five coefficients gives 7 + 1 - 5 = 3.
    s.totalZeros = s.totalCoeff == 0 ? static_cast<int>(inScanOrder.size())
                                     : nonzero[0] + 1 - s.totalCoeff;
    return s;
}

// Compares levels and runs only as far as the counts in a make them meaningful, since entries past
// that may be uninitialised. Checks are non-fatal, so one mismatch lists the differing fields
// together.
void expectSameSyntax(const h::CavlcBlockSyntax& a, const h::CavlcBlockSyntax& b) {
    EXPECT_EQ(a.trailingOnes, b.trailingOnes);
    EXPECT_EQ(a.trailingOneSigns, b.trailingOneSigns);
    EXPECT_EQ(a.totalCoeff, b.totalCoeff);
    EXPECT_EQ(a.totalZeros, b.totalZeros);
    for (int k = 0; k < a.totalCoeff - a.trailingOnes; ++k) EXPECT_EQ(a.levels[k], b.levels[k]) << "level " << k;
    for (int k = 0; k + 1 < a.totalCoeff; ++k) EXPECT_EQ(a.runs[k], b.runs[k]) << "run " << k;
}

// ------------------------------------------------------------------ decoder calls

struct DecodeArgs {
    Form form = Form::k4x4;
    // Read by the 4x4 and range forms only. The chroma DC forms have a coeff_token table of their
    // own, which is why cases for them can carry -1 or -2 here without effect.
    int nC = 0;
    // Goes to the 4x4 and range decoders and also selects the codes in codesFor. For a range it
    // has to equal endIdx - startIdx + 1 whenever the stream is meant to decode to what was
    // written.
    int maxNumCoeff = 16;
    // Inclusive scan positions, read by the range decoder alone.
    int startIdx = 0, endIdx = 15;
    // Not owned: a caller that sets a scan of its own must keep that array alive until decode
    // returns. The chroma forms ignore it.
    const int32_t* scan = kZigzag4x4;
    // Must be set before decode, which dereferences it even when all three replacement arrays are
    // given.
    const h::CavlcTableSet* tables = nullptr;
    // Replacements for the caller's table arrays (null: the set's).
    const VlcDecodeTable* const* coeffToken = nullptr;
    const VlcDecodeTable* const* totalZeros = nullptr;
    const VlcDecodeTable* const* runBefore = nullptr;
};

// Used both when writing a block and when decode chooses its total_zeros tables, so the two sides
// cannot pick different codes for the same arguments.
h::CavlcCodes codesFor(const DecodeArgs& a) {
    switch (a.form) {
        case Form::kChromaDc420: return h::codesForChromaDc420();
        case Form::kChromaDc422: return h::codesForChromaDc422();
        case Form::kRange: return h::codesForRange(a.nC, a.maxNumCoeff);
        default: return h::codesFor4x4(a.nC, a.maxNumCoeff);
    }
}

// Single entry point to the seven decoder exports. Stream, bit index, count and block pointer are
// handed over untouched, so tests can pass bad values or a null count and see the export's own
// reaction. Table arrays come from the set unless the arguments replace them.
template <typename Coef>
StatusCode decode(const DecodeArgs& a, uint32_t** pp, int32_t* bit, int16_t* num, Coef** buf) {
    const h::CavlcTableSet& t = *a.tables;
    const auto codes = codesFor(a);
    // The total_zeros array depends on the block size, so it follows from the codes chosen for
    // this form and not from the form directly.
    const VlcDecodeTable* const* tz = a.totalZeros ? a.totalZeros : t.totalZerosFor(codes.totalZerosTable);
    const VlcDecodeTable* const* rb = a.runBefore ? a.runBefore : t.runBefore;
    const VlcDecodeTable* const* ct = a.coeffToken ? a.coeffToken : t.coeffToken;
    const auto max16 = static_cast<int16_t>(a.maxNumCoeff);
    if constexpr (sizeof(Coef) == 2) {
        switch (a.form) {
            case Form::k4x4: return qeviDecodeCAVLCCoeffs_H264_1u16s(pp, bit, num, buf, a.nC, max16, ct, tz, rb, a.scan);
            case Form::kRange:
                return qeviDecodeCAVLCCoeffsIdxs_H264_1u16s(pp, bit, num, buf, a.nC, max16, ct, tz, rb, a.scan, a.startIdx, a.endIdx);
            case Form::kChromaDc420:
                // The chroma decoders take one coeff_token table instead of an array indexed by nC
                // range, so the entry is picked here. When a replacement array is given, its entry
                // 0 is the one used.
                return qeviDecodeCAVLCChromaDcCoeffs_H264_1u16s(pp, bit, num, buf, a.coeffToken ? a.coeffToken[0] : t.coeffToken[h::kNcChromaDc420], tz, rb);
            case Form::kChromaDc422:
                return qeviDecodeCAVLCChroma422DcCoeffs_H264_1u16s(pp, bit, num, buf, a.coeffToken ? a.coeffToken[0] : t.coeffToken[h::kNcChromaDc422], tz, rb);
        }
    } else {
        switch (a.form) {
            case Form::k4x4: return qeviDecodeCAVLCCoeffs_H264_1u32s(pp, bit, num, buf, a.nC, max16, ct, tz, rb, a.scan);
            case Form::kChromaDc420:
                return qeviDecodeCAVLCChromaDcCoeffs_H264_1u32s(pp, bit, num, buf, a.coeffToken ? a.coeffToken[0] : t.coeffToken[h::kNcChromaDc420], tz, rb);
            case Form::kChromaDc422:
                return qeviDecodeCAVLCChroma422DcCoeffs_H264_1u32s(pp, bit, num, buf, a.coeffToken ? a.coeffToken[0] : t.coeffToken[h::kNcChromaDc422], tz, rb);
            default: break;
        }
    }
    // Reached for the 32-bit range form. The recorded failure is what counts, because the status
    // returned is the success value.
    ADD_FAILURE() << "no such decoder";
    return 0;
}

// A coefficient block flush against an unreadable page, with a front canary.
template <typename Coef>
struct GuardedBlock {
    // Elements kept in front of the block. The end of the block meets the guard page, but a write
    // just before its start would land in readable memory, so these hold a known pattern instead.
    static constexpr int kFront = 8;
    explicit GuardedBlock(int size) : size(size), mem(static_cast<size_t>(size + kFront)) { fill(0x5A5A); }
    // Each element gets a different value, so an element copied from a neighbour is noticed as
    // well as one overwritten. The largest, 0x5A5A + 23, still fits in 16 bits, and both widths
    // hold the same numbers.
    void fill(int32_t v) {
        for (int i = 0; i < size + kFront; ++i) mem[static_cast<size_t>(i)] = static_cast<Coef>(v + i);
    }
    // Starting kFront elements in makes the last coefficient the last element of the allocation,
    // which is what places it against the guard page.
    Coef* block() { return mem.data() + kFront; }
    // Assumes the pattern written by the constructor. Refilling with another value would make this
    // and untouched report damage.
    bool frontIntact() {
        for (int i = 0; i < kFront; ++i)
            if (mem[static_cast<size_t>(i)] != static_cast<Coef>(0x5A5A + i)) return false;
        return true;
    }
    // Stricter than frontIntact: the block itself must still hold the pattern too. A decoder that
    // clears the block and then reports it empty fails here.
    bool untouched() {
        for (int i = 0; i < size + kFront; ++i)
            if (mem[static_cast<size_t>(i)] != static_cast<Coef>(0x5A5A + i)) return false;
        return true;
    }
    int size;
    GuardedArray<Coef> mem;
};

// Decodes one block into a guarded 16-bit (or, when wide, 32-bit) block of 16
// coefficients and reports the status, the coefficients, and whether the block
// and the coefficient pointer were left as they were.
struct GuardedDecode {
    // Coefficients are widened to 32 bits so that one set of checks serves both widths. If the
    // decoder wrote nothing, coeffs holds the fill pattern and not zeros, so look at untouched or
    // the count before reading values from it.
    StatusCode status;
    std::array<int32_t, 16> coeffs;
    bool untouched;
    bool pointerMoved;
};

// Gives the decoder a block of 16 whatever the form; with a chroma form, the entries after the
// first 4 or 8 keep the pattern. Everything needed is copied out before the guarded block is
// released, which is also why the pointer is reported as moved or not and never returned.
template <typename Coef>
GuardedDecode decodeIntoGuarded(const DecodeArgs& a, uint32_t** pp, int32_t* bit, int16_t* num) {
    GuardedBlock<Coef> out(16);
    Coef* cur = out.block();
    GuardedDecode r;
    r.status = decode(a, pp, bit, num, &cur);
    // Reads through out.block() because a successful decode of a nonempty block has moved cur past
    // the coefficients.
    for (int k = 0; k < 16; ++k) r.coeffs[static_cast<size_t>(k)] = out.block()[k];
    r.untouched = out.untouched();
    r.pointerMoved = cur != out.block();
    return r;
}

// Turns the run-time width into the template argument, so tests can loop over both widths with a
// bool.
GuardedDecode decodeIntoGuarded(bool wide, const DecodeArgs& a, uint32_t** pp, int32_t* bit, int16_t* num) {
    return wide ? decodeIntoGuarded<int32_t>(a, pp, bit, num) : decodeIntoGuarded<int16_t>(a, pp, bit, num);
}

// Copies the words so that the last one ends at the guard page, where a read past the stream
// faults. At least one word is allocated, so an empty vector still gives a readable stream.
struct GuardedStream {
    explicit GuardedStream(const std::vector<uint32_t>& words) : mem(std::max<size_t>(words.size(), 1)) {
        std::copy(words.begin(), words.end(), mem.data());
    }
    // With w equal to the word count this is the one-past-the-end position, fit for comparing a
    // cursor but not for reading.
    uint32_t* at(size_t w) { return mem.data() + w; }
    GuardedArray<uint32_t> mem;
};

// ------------------------------------------------------------------ random blocks

template <typename Coef>
int64_t randomLevel(Rng& rng) {
    // Weights magnitudes the way residual data tends to fall: of 100 draws, 55 give 1, 25 give 2
    // to 4, 12 give 5 to 100, 6 give 101 to 5000 and 2 go up to the limit of the type. The ones
    // exercise trailing ones, and the rare large values reach the escape codes.
    const int64_t kind = rng.range(0, 99);
    int64_t m;
    if (kind < 55)
        m = 1;
    else if (kind < 80)
        m = rng.range(2, 4);
    else if (kind < 92)
        m = rng.range(5, 100);
    else if (kind < 98)
        m = rng.range(101, 5000);
    else
        m = sizeof(Coef) == 2 ? rng.range(5000, 32767) : rng.range(5000, int64_t{1} << 31);
    // The widest 32-bit magnitude is 2^31, which exists only as a negative number. It is returned
    // as INT32_MIN when negative and lowered by one to INT32_MAX otherwise. The 16-bit draw stops
    // at 32767, so -32768 has to be tested elsewhere.
    const bool negative = rng.coin();
    if (negative) return -m;
    return m == (int64_t{1} << 31) ? m - 1 : (sizeof(Coef) == 2 && m == 32768 ? 32767 : m);
}

// Values for scan positions [first, last] of a block (the others zero), in raster order.
template <typename Coef>
void randomBlock(Rng& rng, Coef* raster, int size, const int32_t* scan, int first, int last) {
    // The whole block is cleared first, since the loop below touches chosen positions only and
    // those outside first to last must stay zero.
    std::fill(raster, raster + size, Coef{0});
    const int n = last - first + 1;
    // Shape 0 gives an empty block, 1 fills the range completely, 2 uses only +1 and -1, and the
    // other seven mix levels at random. Empty and full blocks take their own paths in the syntax,
    // without levels in one and without total_zeros in the other, and would be rare if left to
    // chance.
    const int64_t shape = rng.range(0, 9);
    const int count = shape == 0 ? 0 : (shape == 1 ? n : static_cast<int>(rng.range(1, n)));
    std::vector<int> positions(static_cast<size_t>(n));
    std::iota(positions.begin(), positions.end(), first);
    for (int i = 0; i < count; ++i) {
        // A partial shuffle: drawing j from the part not yet used means no position is chosen
        // twice, so the block ends up with exactly count nonzero values.
        const size_t j = static_cast<size_t>(rng.range(i, n - 1));
        std::swap(positions[static_cast<size_t>(i)], positions[j]);
        const int64_t v = shape == 2 ? (rng.coin() ? 1 : -1) : randomLevel<Coef>(rng);
        // Positions are scan positions; the scan turns them into raster indexes here, as the
        // decoder will later.
        raster[scan[positions[static_cast<size_t>(i)]]] = static_cast<Coef>(v);
    }
}

std::vector<int32_t> randomScan(Rng& rng) {
    std::vector<int32_t> s(16);
    std::iota(s.begin(), s.end(), 0);
    // Shuffles from the end, so the result is a permutation of 0 to 15. Each raster index appears
    // once, which the round trip needs: a repeated index would let one coefficient overwrite
    // another.
    for (size_t i = 15; i > 0; --i) std::swap(s[i], s[static_cast<size_t>(rng.range(0, static_cast<int64_t>(i)))]);
    return s;
}

// ------------------------------------------------------------------ round trips

struct RoundTripCase {
    // Becomes the test's name suffix through INSTANTIATE_TEST_SUITE_P, so it must be unique and
    // made of letters, digits and underscores.
    const char* name;
    Form form;
    bool wide;  // 32-bit coefficients
    // Lookup width handed to tables: 1, 5 or 16.
    int levelStep;
};

class CavlcRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Writes 120 random blocks back to back into one stream and then decodes them with a single
// running cursor. The end of each block was noted while writing, so a decoder that consumes one
// bit too many or too few is caught at that block and not as garbage in a later one.
template <typename Coef>
void roundTrip(const RoundTripCase& c, uint64_t seed) {
    SCOPED_TRACE(qevtest::seedTrace(seed));
    Rng rng(seed);
    const int size = blockSize(c.form);
    const int blocks = 120;
    // Keeps what the second loop needs to decode and check a block. It owns its scan because
    // args.scan points into that vector, which must not be resized or replaced afterwards.
    struct Block {
        DecodeArgs args;
        std::vector<int32_t> scan;
        std::vector<Coef> raster;
        int totalCoeff;
        qevtest::BitPosition end;
    };
    std::vector<Block> list(blocks);
    // Bit indexes count down from 31, the top bit of a word, so a random start covers codes that
    // straddle a word boundary in different ways.
    const int startBit = static_cast<int>(rng.range(0, 31));
    BitWriter w(startBit, rng.coin());
    for (auto& b : list) {
        b.args.form = c.form;
        b.args.tables = &tables(c.levelStep);
        const int64_t pick = rng.range(0, 9);
        // Seven draws in ten give nC 0 to 6, one gives 8 and two give 9 to 16. That reaches the
        // coeff_token classes 0 to 1, 2 to 3, 4 to 7 and 8 and above, the last being the
        // fixed-length code.
        b.args.nC = pick < 7 ? static_cast<int>(pick) : (pick == 7 ? 8 : static_cast<int>(rng.range(9, 16)));
        // The chroma decoders have their order built in, so the encoder side must use the matching
        // fixed order. The 4x4 and range decoders take the scan as an argument and get a random
        // one.
        b.scan = c.form == Form::kChromaDc422 ? std::vector<int32_t>(kChromaDc422Scan, kChromaDc422Scan + 8)
                 : c.form == Form::kChromaDc420 ? std::vector<int32_t>{0, 1, 2, 3}
                                                : randomScan(rng);
        b.args.scan = b.scan.data();
        int first = 0, last = size - 1;
        if (c.form == Form::k4x4) {
            b.args.maxNumCoeff = rng.coin() ? 16 : 15;
            // With a limit of 15 the first scan position is left out, so coefficients go to
            // positions 1 to 15. A value at position 0 would be lost by the encoder call and break
            // the comparison.
            first = 16 - b.args.maxNumCoeff;
        } else if (c.form == Form::kRange) {
            first = static_cast<int>(rng.range(0, 15));
            last = static_cast<int>(rng.range(first, 15));
            // One range in four is forced to 1 to 15, a block without its DC position, which
            // random bounds would seldom give.
            if (rng.range(0, 3) == 0) first = 1, last = 15;
            b.args.startIdx = first;
            b.args.endIdx = last;
            // The code tables depend on how many positions the range holds. With another value
            // here the writer and the decoder would disagree about when total_zeros is present.
            b.args.maxNumCoeff = last - first + 1;
        }
        b.raster.resize(static_cast<size_t>(size));
        randomBlock(rng, b.raster.data(), size, b.scan.data(), first, last);
        const auto syntax = encodeWithExport(c.form, b.raster.data(), b.scan.data(), first, last);
        b.totalCoeff = syntax.totalCoeff;
        h::writeCavlcBlock(w, syntax, codesFor(b.args));
        // Taken after the block is written, so this is the position of the next block's first bit,
        // and for the last block the position where padding begins.
        b.end = qevtest::positionAfter(startBit, w.bitCount());
    }
    // Lookups of several bits may read up to 15 bits past the last code.
    w.pad(rng.coin() ? 1u : 0u, c.levelStep == 1 ? 0 : 1, rng.next());
    // The stream is copied only now, with all blocks and padding in place. For the one-bit tables
    // no extra word was asked for, so reading well beyond the last code reaches the guard page.
    GuardedStream stream(w.words());
    // The cursor pair is set once and carried through the loop; it is never moved to the recorded
    // position, only compared with it.
    uint32_t* p = stream.at(0);
    int32_t bit = startBit;
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "block " << i << " nC " << list[i].args.nC);
        Block& b = list[i];
        GuardedBlock<Coef> out(size);
        Coef* cursor = out.block();
        int16_t num = -1;
        // Fatal checks, because the following block is found only through this one's cursor and
        // would fail for no reason of its own.
        ASSERT_EQ(decode(b.args, &p, &bit, &num, &cursor), QEV_OK);
        ASSERT_EQ(num, b.totalCoeff);
        ASSERT_EQ(p, stream.at(b.end.word));
        ASSERT_EQ(bit, b.end.bit);
        ASSERT_TRUE(out.frontIntact());
        // A block with no coefficients is reported by the count alone: nothing is cleared and the
        // block pointer stays, so the caller can reuse the space.
        if (b.totalCoeff == 0) {
            EXPECT_EQ(cursor, out.block());
            EXPECT_TRUE(out.untouched());
            continue;
        }
        // A block with coefficients moves the pointer by its full size, whatever the number of
        // coefficients or the width of the range.
        EXPECT_EQ(cursor, out.block() + size);
        for (int k = 0; k < size; ++k) ASSERT_EQ(out.block()[k], b.raster[static_cast<size_t>(k)]) << "coefficient " << k;
    }
}

TEST_P(CavlcRoundTrip, RandomBlocksDecodeToWhatWasEncoded) {
    const RoundTripCase& c = GetParam();
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        if (c.wide)
            roundTrip<int32_t>(c, seed);
        else
            roundTrip<int16_t>(c, seed);
    }
}

// Pairs decoder forms and widths with lookup widths. There is no 32-bit range row because that
// decoder does not exist.
const RoundTripCase kRoundTrips[] = {
    {"Luma16_bitwise", Form::k4x4, false, 1},       {"Luma16_5", Form::k4x4, false, 5},
    {"Luma16_16", Form::k4x4, false, 16},           {"Luma32_bitwise", Form::k4x4, true, 1},
    {"Luma32_5", Form::k4x4, true, 5},              {"Range16_bitwise", Form::kRange, false, 1},
    {"Range16_16", Form::kRange, false, 16},        {"ChromaDc420_16_bitwise", Form::kChromaDc420, false, 1},
    {"ChromaDc420_16_5", Form::kChromaDc420, false, 5}, {"ChromaDc420_32_bitwise", Form::kChromaDc420, true, 1},
    {"ChromaDc420_32_16", Form::kChromaDc420, true, 16}, {"ChromaDc422_16_bitwise", Form::kChromaDc422, false, 1},
    {"ChromaDc422_16_5", Form::kChromaDc422, false, 5}, {"ChromaDc422_32_bitwise", Form::kChromaDc422, true, 1},
    {"ChromaDc422_32_16", Form::kChromaDc422, true, 16},
};

INSTANTIATE_TEST_SUITE_P(Forms, CavlcRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const testing::TestParamInfo<RoundTripCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------------ known answers and edge cases

std::vector<uint32_t> streamOf(const char* code, int startBit = 31) {
    // Spaces in code strings only separate syntax elements and take up no bits. The zero padding
    // fills out the last word, so the result can go straight into a GuardedStream.
    BitWriter w(startBit);
    w.putCode(code);
    w.pad(0);
    return w.words();
}

// The classic worked example: 0 3 -1 0 / 0 -1 1 0 / 1 0 0 0 / 0 0 0 0 in
// zigzag order, nC 0, is 0000100 011 1 0010 111 10 1 1 01.
TEST(CavlcDecode, WorkedExample) {
    const int16_t raster[16] = {0, 3, -1, 0, 0, -1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    // In scan order the block reads 0 3 0 1 -1 -1 0 1. From the top, 1, -1 and -1 are the trailing
    // ones with signs 011. The next +1 is a plain level, as only three can be trailing, and 3
    // follows. The highest position is 7, so there are 7 + 1 - 5 = 3 zeros below it.
    const auto syntax = encodeWithExport(Form::k4x4, raster, kZigzag4x4, 0, 15);
    EXPECT_EQ(syntax.totalCoeff, 5);
    EXPECT_EQ(syntax.trailingOnes, 3);
    EXPECT_EQ(syntax.trailingOneSigns, 3u);
    EXPECT_EQ(syntax.totalZeros, 3);
    BitWriter w;
    h::writeCavlcBlock(w, syntax, h::codesFor4x4(0, 16));
    EXPECT_EQ(w.bitCount(), 24u);
    // Codes fill a word from its top bit, so shifting right by 8 leaves the 24 bits written.
    EXPECT_EQ(w.words()[0] >> 8, 0x08E5EDu);  // 0000 1000 1110 0101 1110 1101
    for (bool wide : {false, true}) {
        // Decodes the stream typed out by hand and not the one from the writer, so a mistake
        // shared by encoder and writer cannot hide one in the decoder.
        GuardedStream s(streamOf("0000100 011 1 0010 111 10 1 1 01"));
        uint32_t* p = s.at(0);
        int32_t bit = 31;
        int16_t num = 0;
        DecodeArgs a;
        a.tables = &tables(5);
        const GuardedDecode r = decodeIntoGuarded(wide, a, &p, &bit, &num);
        ASSERT_EQ(r.status, QEV_OK);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(r.coeffs[k], raster[k]);
        EXPECT_EQ(num, 5);
        EXPECT_EQ(bit, 31 - 24);
    }
}

// Small fixed streams, each with what it must give.
TEST(CavlcDecode, ShortStreams) {
    struct Case {
        const char* what;
        Form form;
        int nC, maxNumCoeff;
        const char* bits;
        StatusCode status;
        int numCoeff;  // -1: pNumCoeff untouched
        int consumed;  // bits; 0 with -74 (cursor put back)
        std::vector<int> block;  // expected coefficients; empty: block untouched
    };
    // At nC 8 and above coeff_token is six bits: TotalCoeff - 1 in the upper four and TrailingOnes
    // in the lower two, with 000011 set aside for an empty block. So 000010 would be 1 with 2
    // trailing ones, and 000111 would be 2 with 3. A failing case reports -1 if coeff_token itself
    // was refused, or the count already stored if a later element was bad: 4 for the all-zero
    // chroma stream, 1 for the overlong level_prefix.
    const Case cases[] = {
        {"nC 8, 000011: empty block", Form::k4x4, 8, 16, "000011", QEV_OK, 0, 6, {}},
        {"nC 8, TotalCoeff 1 TrailingOnes 2 does not exist", Form::k4x4, 8, 16, "000010 1", QEV_ERR_VLC, -1, 0, {}},
        {"nC 8, TotalCoeff 2 TrailingOnes 3 does not exist", Form::k4x4, 9, 16, "000111 111", QEV_ERR_VLC, -1, 0, {}},
        {"TotalCoeff 16 with maxNumCoeff 15", Form::k4x4, 8, 15, "111111 111 1111111111111", QEV_ERR_VLC, -1, 0, {}},
        // 16/3, signs 111, then +1 ("1", suffixLength 0) and twelve -1 ("1" and suffix 1).
        {"all ones at nC 8: sixteen coefficients, no total_zeros or runs", Form::k4x4, 8, 16,
         "111111 111 1 11 11 11 11 11 11 11 11 11 11 11 11", QEV_OK, 16, 34,
         {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, -1, -1, -1}},
        {"4:2:0 DC 1 1 01: -1 at position 1", Form::kChromaDc420, -1, 4, "1 1 01", QEV_OK, 1, 4, {0, -1, 0, 0}},
        {"4:2:0 DC 1 0 1: +1 at position 0", Form::kChromaDc420, -1, 4, "1 0 1", QEV_OK, 1, 3, {1, 0, 0, 0}},
        {"4:2:0 DC 1 0 001: +1 at position 2", Form::kChromaDc420, -1, 4, "1 0 001", QEV_OK, 1, 5, {0, 0, 1, 0}},
        {"4:2:0 DC 1 1 000: -1 at position 3", Form::kChromaDc420, -1, 4, "1 1 000", QEV_OK, 1, 5, {0, 0, 0, -1}},
        {"4:2:0 DC 01: empty", Form::kChromaDc420, -1, 4, "01", QEV_OK, 0, 2, {}},
        // 0000000 is 4/3; the level after it finds no 1 bit.
        {"4:2:0 DC all zeros", Form::kChromaDc420, -1, 4, "0000000000000000", QEV_ERR_VLC, 4, 0, {}},
        // 4:2:2 DC 0001111 = TotalCoeff 1 TrailingOnes 0, level "1" -> +2, total_zeros 7 "00000".
        {"4:2:2 DC single level at the last scan position", Form::kChromaDc422, -2, 8, "0001111 1 00000", QEV_OK, 1, 13,
         {0, 0, 0, 0, 0, 0, 0, 2}},
        // 4:2:2 DC 01 (1/1), sign 0, total_zeros 2 "011": scan position 2 = raster 1.
        {"4:2:2 DC +1 at scan position 2", Form::kChromaDc422, -2, 8, "01 0 011", QEV_OK, 1, 6, {0, 1, 0, 0, 0, 0, 0, 0}},
        {"level_prefix of 36 zeros", Form::k4x4, 0, 16, "0001 01 000000000000000000000000000000000000 1", QEV_ERR_VLC, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool wide : {false, true}) {
            BitWriter w;
            w.putCode(c.bits);
            // The codes are only a few bits long while the tables used here look up 16 at once, so
            // the lookups need readable zeros after them.
            w.pad(0, 2);
            GuardedStream s(w.words());
            uint32_t* p = s.at(0);
            int32_t bit = 31;
            int16_t num = -1;
            DecodeArgs a;
            a.form = c.form;
            a.nC = c.nC;
            a.maxNumCoeff = c.maxNumCoeff;
            a.scan = kZigzag4x4;
            a.tables = &tables(16);
            const int size = blockSize(c.form);
            // Generic because the block and cursor types differ by width; the expectations do not.
            // Coefficients are not compared after an error, where only the status, count, cursor
            // and front pattern are fixed by the case.
            auto check = [&](auto& out, auto* cursor, StatusCode st) {
                EXPECT_EQ(st, c.status);
                EXPECT_EQ(num, c.numCoeff);
                // With consumed 0 this is the start position, which is how the failing cases
                // demand that the cursor was put back.
                const auto end = qevtest::positionAfter(31, static_cast<uint64_t>(c.consumed));
                EXPECT_EQ(p, s.at(end.word));
                EXPECT_EQ(bit, end.bit);
                EXPECT_TRUE(out.frontIntact());
                if (c.block.empty() && c.status == QEV_OK) {
                    EXPECT_TRUE(out.untouched());
                    EXPECT_EQ(cursor, out.block());
                } else if (c.status == QEV_OK) {
                    EXPECT_EQ(cursor, out.block() + size);
                    // Expected values for 4x4 cases are listed in scan order and those for chroma
                    // in raster order, hence the mapping for one form only. In the
                    // sixteen-coefficient case the +1 is at scan position 12, just below the three
                    // trailing ones.
                    for (int k = 0; k < size; ++k)
                        EXPECT_EQ(out.block()[c.form == Form::k4x4 ? kZigzag4x4[k] : k], c.block[static_cast<size_t>(k)])
                            << "coefficient " << k;
                }
            };
            if (wide) {
                GuardedBlock<int32_t> out(size);
                int32_t* cursor = out.block();
                const StatusCode st = decode(a, &p, &bit, &num, &cursor);
                check(out, cursor, st);
            } else {
                GuardedBlock<int16_t> out(size);
                int16_t* cursor = out.block();
                const StatusCode st = decode(a, &p, &bit, &num, &cursor);
                check(out, cursor, st);
            }
        }
    }
}

// maxNumCoeff 15 places levels at pScan[1] and up, and still clears pScan[0].
TEST(CavlcDecode, FifteenCoefficientBlockClearsScanPositionZero) {
    Rng rng(7);
    for (int i = 0; i < 50; ++i) {
        const auto scan = randomScan(rng);
        int16_t raster[16];
        randomBlock(rng, raster, 16, scan.data(), 1, 15);
        const auto syntax = encodeWithExport(Form::k4x4, raster, scan.data(), 1, 15);
        // An empty block is left untouched by the decoder, so its position 0 would still hold the
        // fill pattern and there is nothing to check.
        if (syntax.totalCoeff == 0) continue;
        BitWriter w;
        h::writeCavlcBlock(w, syntax, h::codesFor4x4(3, 15));
        w.pad(0, 1);
        GuardedStream s(w.words());
        uint32_t* p = s.at(0);
        int32_t bit = 31;
        int16_t num;
        GuardedBlock<int16_t> out(16);
        int16_t* c = out.block();
        DecodeArgs a;
        a.nC = 3;
        a.maxNumCoeff = 15;
        a.scan = scan.data();
        a.tables = &tables(5);
        ASSERT_EQ(decode(a, &p, &bit, &num, &c), QEV_OK);
        // Raster index scan[0] started out as the fill pattern and is never coded, so a zero there
        // proves that the decoder cleared it.
        EXPECT_EQ(out.block()[scan[0]], 0);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(out.block()[k], raster[k]);
    }
}

// 16-bit decoders keep an escaped levelCode modulo 2^16; 32-bit decoders
// compute it in 32 bits, so high-bit-depth levels come out whole.
TEST(CavlcDecode, EscapedLevelWidths) {
    struct Case {
        int64_t level;
        int32_t as16;
        int32_t as32;
    };
    // A positive level has levelCode 2 * level - 2, a negative one 2 * |level| - 1. For 40000 that
    // is 79998, which modulo 65536 is 14462 and decodes as (14462 + 2) / 2 = 7232. For 32768 it is
    // 65534, which fits, but the resulting 32768 wraps to -32768 when stored in 16 bits.
    const Case cases[] = {
        {32767, 32767, 32767}, {-32768, -32768, -32768}, {32768, -32768, 32768},  // levelCode 65534
        {40000, 7232, 40000},  {-40000, -7232, -40000},  {1 << 20, -32768, 1 << 20},
        {-(int64_t{1} << 31), -32768, INT32_MIN},  // levelCode 2^32 - 1
        {(int64_t{1} << 31) - 1, 32767, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // TotalCoeff 1, TrailingOnes 0 at nC 0 ("0001 01"), the level, total_zeros 0 ("1").
        h::CavlcBlockSyntax s;
        // Filled in by hand because the 16-bit encoder cannot be given a level beyond its own
        // type. With the zero count left at 0 the single coefficient lies at scan position 0,
        // which is raster 0.
        s.totalCoeff = 1;
        s.levels[0] = c.level;
        BitWriter w;
        h::writeCavlcBlock(w, s, h::codesFor4x4(0, 16));
        const uint64_t bits = w.bitCount();
        w.pad(0, 1);
        for (bool wide : {false, true}) {
            GuardedStream st(w.words());
            uint32_t* p = st.at(0);
            int32_t bit = 31;
            int16_t num;
            DecodeArgs a;
            a.tables = &tables(5);
            const GuardedDecode r = decodeIntoGuarded(wide, a, &p, &bit, &num);
            ASSERT_EQ(r.status, QEV_OK);
            const int32_t got = r.coeffs[0];
            EXPECT_EQ(got, wide ? c.as32 : c.as16);
            const auto end = qevtest::positionAfter(31, bits);
            EXPECT_EQ(p, st.at(end.word));
            EXPECT_EQ(bit, end.bit);
        }
    }
    // The 32-bit chroma DC decoders compute the same 32-bit levels.
    for (Form form : {Form::kChromaDc420, Form::kChromaDc422}) {
        h::CavlcBlockSyntax s;
        s.totalCoeff = 1;
        // Too large for 16 bits, so a chroma decoder that computed the level in 16 bits would not
        // return it.
        s.levels[0] = 100000;
        s.totalZeros = 0;
        BitWriter w;
        h::writeCavlcBlock(w, s, form == Form::kChromaDc420 ? h::codesForChromaDc420() : h::codesForChromaDc422());
        w.pad(0, 1);
        GuardedStream st(w.words());
        uint32_t* p = st.at(0);
        int32_t bit = 31;
        int16_t num;
        DecodeArgs a;
        a.form = form;
        a.tables = &tables(5);
        GuardedBlock<int32_t> out(blockSize(form));
        int32_t* cur = out.block();
        ASSERT_EQ(decode(a, &p, &bit, &num, &cur), QEV_OK);
        EXPECT_EQ(out.block()[0], 100000);
    }
}

// Level sequences that sit exactly on each suffixLength threshold (3, 6, 12,
// 24, 48) and one above it, from suffixLength 0 and 1, both signs.
TEST(CavlcDecode, SuffixLengthThresholds) {
    // After a level is read, suffixLength grows if its magnitude exceeds the current threshold, so
    // a value on the limit and the one above it must lead to different code lengths for the next
    // level. The sequences of 16 start at suffixLength 1, as they have more than ten coefficients
    // and fewer than three trailing ones; those of 10 and 2 start at 0. No entry is 1 or -1, so no
    // value is taken as a trailing one.
    const std::vector<std::vector<int>> sequences = {
        {3, 3, 4, 6, 6, 7, 12, 12, 13, 24, 24, 25, 48, 48, 49, 5},
        {-3, -4, -6, -7, -12, -13, -24, -25, -48, -49, -2, -2, -2, -2, -2, -2},
        {4, 3, 4, 6, 7, 12, 13, 24, 25, 48},
        {3, 5},
        {4, 5},
        {2, 2, 3, 3, 6, 6, 12, 12, 24, 24, 48, 48, 96, 200, 4000, 30000},
    };
    for (const auto& seq : sequences) {
        SCOPED_TRACE(testing::Message() << "first " << seq[0] << " count " << seq.size());
        int32_t raster[16] = {};
        // Levels are coded from the highest position down, so the first entry goes to scan
        // position 15 to be the first one decoded.
        for (size_t k = 0; k < seq.size(); ++k) raster[kZigzag4x4[15 - k]] = seq[k];
        int16_t raster16[16];
        // The listed values all fit in 16 bits, so both widths must give the same coefficients.
        for (int k = 0; k < 16; ++k) raster16[k] = static_cast<int16_t>(raster[k]);
        const auto syntax = encodeWithExport(Form::k4x4, raster, kZigzag4x4, 0, 15);
        BitWriter w;
        h::writeCavlcBlock(w, syntax, h::codesFor4x4(1, 16));
        const uint64_t bits = w.bitCount();
        w.pad(0, 1);
        GuardedStream s(w.words());
        DecodeArgs a;
        a.nC = 1;
        a.tables = &tables(5);
        for (bool wide : {false, true}) {
            uint32_t* p = s.at(0);
            int32_t bit = 31;
            int16_t num;
            const GuardedDecode r = decodeIntoGuarded(wide, a, &p, &bit, &num);
            ASSERT_EQ(r.status, QEV_OK);
            for (int k = 0; k < 16; ++k) EXPECT_EQ(r.coeffs[k], wide ? raster[k] : raster16[k]);
            EXPECT_EQ(bit, qevtest::positionAfter(31, bits).bit);
        }
    }
}

// ------------------------------------------------------------------ restricted range

DecodeArgs rangeArgs(int nC, int start, int end, int maxNumCoeff) {
    // Leaves the scan at the default zigzag, which the range tests use to look up positions.
    // maxNumCoeff is a separate argument and is not derived from the bounds.
    DecodeArgs a;
    a.form = Form::kRange;
    a.nC = nC;
    a.startIdx = start;
    a.endIdx = end;
    a.maxNumCoeff = maxNumCoeff;
    a.tables = &tables(5);
    return a;
}

// Fifteen coefficients over positions 1 to 15 with no trailing one: the pair
// 15/0 is admitted by the range and decodes as itself.
TEST(CavlcRange, FifteenCoefficientsWithoutTrailingOnes) {
    // These values reach the coeff_token classes 0 to 1, 2 to 3, 4 to 7 and 8 and above.
    for (int nC : {0, 1, 2, 5, 9}) {
        SCOPED_TRACE(nC);
        int16_t raster[16] = {};
        // Position k gets magnitude k + 1 with alternating sign, so 2, -3, 4 up to 16. No
        // magnitude is 1, which is what forces the pair 15/0; the two assertions below confirm
        // that before the decoder is tried.
        for (int k = 1; k < 16; ++k) raster[kZigzag4x4[k]] = static_cast<int16_t>(k % 2 ? k + 1 : -k - 1);
        const auto syntax = encodeWithExport(Form::kRange, raster, kZigzag4x4, 1, 15);
        ASSERT_EQ(syntax.totalCoeff, 15);
        ASSERT_EQ(syntax.trailingOnes, 0);
        BitWriter w;
        h::writeCavlcBlock(w, syntax, h::codesForRange(nC, 15));
        const uint64_t bits = w.bitCount();
        w.pad(0, 1);
        GuardedStream s(w.words());
        uint32_t* p = s.at(0);
        int32_t bit = 31;
        int16_t num;
        GuardedBlock<int16_t> out(16);
        int16_t* c = out.block();
        ASSERT_EQ(decode(rangeArgs(nC, 1, 15, 15), &p, &bit, &num, &c), QEV_OK);
        EXPECT_EQ(num, 15);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(out.block()[k], raster[k]);
        EXPECT_EQ(bit, qevtest::positionAfter(31, bits).bit);
    }
}

// A pair the range does not admit takes the place of the admitted pair of the
// same rank; with no such pair the code is invalid.
TEST(CavlcRange, PairsOutsideTheRange) {
    struct Case {
        const char* what;
        int nC, start, end;
        const char* bits;
        StatusCode status;
        int numCoeff;
        int consumed;
        int position;  // scan position of the single coefficient
        int value;
    };
    // Ranks count from 0. In the last case 001011 reads as 3 coefficients with 3 trailing ones and
    // becomes 2/1, so one sign bit and one level follow. With two coefficients in two positions
    // there is no room for zeros and no total_zeros is read, which gives 6 + 1 + 1 = 8 bits.
    const Case cases[] = {
        // n = 1, nC 0: "001" is 2/2 (rank 2) -> 1/0; level "1": +1 plus the first-level step = +2.
        {"rank 2 in a one-position range", 0, 5, 5, "001 1", QEV_OK, 1, 4, 5, 2},
        // "00011" is 3/3 (rank 3): a one-position range admits only three pairs.
        {"rank beyond the admitted pairs", 0, 5, 5, "00011 000", QEV_ERR_VLC, -1, 0, 0, 0},
        // n = 15: a TotalCoeff of 16 is never substituted.
        {"TotalCoeff 16 in fifteen positions", 8, 1, 15, "111111 111 1111111111111", QEV_ERR_VLC, -1, 0, 0, 0},
        // nC 9: 001011 is 3/3 (rank 3 of the third list); two positions admit
        // 0/0, 1/1, 2/2, 2/1 ... -> 2/1: sign 0, level "1" (+2), no total_zeros.
        {"fixed-length code substituted", 9, 14, 15, "001011 0 1", QEV_OK, 2, 8, 14, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter w;
        w.putCode(c.bits);
        w.pad(0, 2);
        GuardedStream s(w.words());
        uint32_t* p = s.at(0);
        int32_t bit = 31;
        int16_t num = -1;
        GuardedBlock<int16_t> out(16);
        int16_t* cur = out.block();
        EXPECT_EQ(decode(rangeArgs(c.nC, c.start, c.end, c.end - c.start + 1), &p, &bit, &num, &cur), c.status);
        EXPECT_EQ(num, c.numCoeff);
        const auto end = qevtest::positionAfter(31, static_cast<uint64_t>(c.consumed));
        EXPECT_EQ(p, s.at(end.word));
        EXPECT_EQ(bit, end.bit);
        EXPECT_TRUE(out.frontIntact());
        // Looks at one position per case; the other coefficient of the substituted 2/1 pair is
        // checked separately below.
        if (c.status == QEV_OK) EXPECT_EQ(out.block()[kZigzag4x4[c.position]], c.value);
    }
    // The two-coefficient case: 2/1 puts +1 (the trailing one) above the level +2.
    {
        BitWriter w;
        w.putCode("001011 0 1");
        w.pad(0, 1);
        GuardedStream s(w.words());
        uint32_t* p = s.at(0);
        int32_t bit = 31;
        int16_t num;
        GuardedBlock<int16_t> out(16);
        int16_t* cur = out.block();
        ASSERT_EQ(decode(rangeArgs(9, 14, 15, 2), &p, &bit, &num, &cur), QEV_OK);
        // The trailing one is read first and therefore takes the higher position, 15. The level
        // "1" would mean +1 but becomes +2, because with fewer than three trailing ones the first
        // level cannot have magnitude 1.
        EXPECT_EQ(out.block()[kZigzag4x4[15]], 1);
        EXPECT_EQ(out.block()[kZigzag4x4[14]], 2);
    }
}

// ------------------------------------------------------------------ bad arguments

TEST(CavlcDecode, RangeAndIndexArguments) {
    struct Case {
        Form form;
        int nC, maxNumCoeff, start, end;
    };
    // One bad argument per case: a limit other than 15 or 16, a negative nC, a start below 0, an
    // end above 15, and a start after the end.
    const Case cases[] = {
        {Form::k4x4, 0, 14, 0, 15},   {Form::k4x4, 0, 17, 0, 15},    {Form::k4x4, -1, 16, 0, 15},
        {Form::kRange, -1, 16, 0, 15}, {Form::kRange, 0, 16, -1, 15}, {Form::kRange, 0, 16, 0, 16},
        {Form::kRange, 0, 16, 6, 5},
    };
    // A valid block at nC 0, so a refusal can come only from the arguments. The cursor is reset
    // for each call, so one stream serves them all.
    GuardedStream s(streamOf("0001 01 1 1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "nC " << c.nC << " max " << c.maxNumCoeff << " range " << c.start << ".." << c.end);
        for (bool wide : {false, true}) {
            if (wide && c.form == Form::kRange) continue;
            uint32_t* p = s.at(0);
            int32_t bit = 31;
            int16_t num = -1;
            DecodeArgs a;
            a.form = c.form;
            a.nC = c.nC;
            a.maxNumCoeff = c.maxNumCoeff;
            a.startIdx = c.start;
            a.endIdx = c.end;
            a.tables = &tables(5);
            const GuardedDecode r = decodeIntoGuarded(wide, a, &p, &bit, &num);
            const StatusCode st = r.status;
            // The block and the block pointer must both be unchanged: a range error is found
            // before anything is cleared.
            const bool untouched = r.untouched && !r.pointerMoved;
            EXPECT_EQ(st, QEV_ERR_RANGE);
            EXPECT_TRUE(untouched);
            EXPECT_EQ(num, -1);
            EXPECT_EQ(p, s.at(0));
            EXPECT_EQ(bit, 31);
        }
    }
}

// A bit index outside 0..31 gives -5 before anything is read or written, in
// every decoder: stream position, count, block and block pointer unchanged.
// Null pointers (-8) and, in the 4x4 decoders, the range checks (-11) come first.
TEST(CavlcDecode, BitIndexOutsideTheWordIsRefused) {
    const Form forms[] = {Form::k4x4, Form::kRange, Form::kChromaDc420, Form::kChromaDc422};
    GuardedStream s(streamOf("1 1 01 0001 01 1 1"));
    // Takes in the neighbours of the valid range and both ends of the type.
    for (int32_t bad : {-1, 32, 33, INT32_MIN, INT32_MAX})
        for (Form form : forms)
            for (bool wide : {false, true}) {
                if (wide && form == Form::kRange) continue;
                SCOPED_TRACE(testing::Message() << "bit " << bad << " form " << static_cast<int>(form) << (wide ? " 32-bit" : ""));
                DecodeArgs a;
                a.form = form;
                a.tables = &tables(5);
                uint32_t* p = s.at(0);
                int32_t bit = bad;
                int16_t num = -1;
                const GuardedDecode r = decodeIntoGuarded(wide, a, &p, &bit, &num);
                EXPECT_EQ(r.status, QEV_ERR_BAD_ARG);
                EXPECT_TRUE(r.untouched);
                EXPECT_FALSE(r.pointerMoved);
                EXPECT_EQ(num, -1);
                EXPECT_EQ(p, s.at(0));
                EXPECT_EQ(bit, bad);
                if (form == Form::k4x4 || form == Form::kRange) {
                    // The bit index is still bad here, so getting the range error shows which of
                    // the two checks comes first.
                    a.nC = -1;
                    EXPECT_EQ(decodeIntoGuarded(wide, a, &p, &bit, &num).status, QEV_ERR_RANGE);
                }
                // For the 4x4 and range forms nC is still -1 as well, so three errors compete and
                // the null pointer has to win.
                EXPECT_EQ(decodeIntoGuarded(wide, a, &p, &bit, nullptr).status, QEV_ERR_NULL_PTR);
            }
}

// A scan of entries outside 0..15 (16, 1000, -1, the ends of the 32-bit range)
// reads and writes the same coefficients as the same scan with every entry
// & 15: encoders and decoders against coefficient blocks flush with guard pages.
TEST(CavlcScan, EntriesAreTakenModulo16) {
    // Each factor is multiplied by 16 and added to an entry, leaving its low four bits as they
    // were. The factors include negative and very large ones, yet the sums stay within 32 bits.
    constexpr int32_t kMultiples[] = {1, 62, -1, 1 << 20, -(1 << 26), 7};
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const std::vector<int32_t> scan = randomScan(rng);
        std::vector<int32_t> wrapped(16);
        for (size_t k = 0; k < 16; ++k) {
            const int32_t e = scan[k];
            // INT32_MIN has low bits 0000 and INT32_MAX has 1111, so they can stand for 0 and 15.
            // Tying them to even and odd positions leaves ordinary multiples for the remaining
            // cases.
            wrapped[k] = e == 0 && k % 2 == 0 ? INT32_MIN
                         : e == 15 && k % 2 == 1 ? INT32_MAX
                                                 : e + 16 * kMultiples[rng.range(0, 5)];
        }
        // The examples: 16 stands for 0, 1000 for 8, -1 for 15.
        for (size_t k = 0; k < 16; ++k) {
            // These come after the general rule and override it. On even seeds 16 and -1 replace
            // what was chosen for 0 and 15, so the two extreme values above survive on odd seeds
            // only.
            if (scan[k] == 0 && seed % 2 == 0) wrapped[k] = 16;
            if (scan[k] == 8) wrapped[k] = 1000;
            if (scan[k] == 15 && seed % 2 == 0) wrapped[k] = -1;
        }
        // Guarded as well, so reading a seventeenth scan entry faults.
        GuardedArray<int32_t> guardedScan(16);
        std::copy(wrapped.begin(), wrapped.end(), guardedScan.data());

        for (const Form form : {Form::k4x4, Form::kRange})
            for (bool wide : {false, true}) {
                if (wide && form == Form::kRange) continue;
                DecodeArgs a;
                a.form = form;
                a.tables = &tables(5);
                a.nC = static_cast<int>(rng.range(0, 9));
                int first = 0, last = 15;
                if (form == Form::kRange) {
                    first = static_cast<int>(rng.range(0, 15));
                    last = static_cast<int>(rng.range(first, 15));
                    a.startIdx = first;
                    a.endIdx = last;
                    a.maxNumCoeff = last - first + 1;
                } else if (rng.coin()) {
                    a.maxNumCoeff = 15;
                    first = 1;
                }
                GuardedArray<int32_t> raster32(16);
                // Filled through the plain scan, so the block is the same whichever scan is tested
                // on it.
                randomBlock(rng, raster32.data(), 16, scan.data(), first, last);
                GuardedArray<int16_t> raster16(16);
                // Narrowing can change a large value, even to zero (65536 becomes 0). The syntax
                // is therefore computed anew for each width and not shared.
                for (int k = 0; k < 16; ++k) raster16[static_cast<size_t>(k)] = static_cast<int16_t>(raster32[static_cast<size_t>(k)]);

                const h::CavlcBlockSyntax syntax = wide ? encodeWithExport(form, raster32.data(), scan.data(), first, last)
                                                        : encodeWithExport(form, raster16.data(), scan.data(), first, last);
                // The plain-scan result is the reference. The wrapped scan has to produce the same
                // syntax before its decoding is looked at.
                expectSameSyntax(wide ? encodeWithExport(form, raster32.data(), guardedScan.data(), first, last)
                                      : encodeWithExport(form, raster16.data(), guardedScan.data(), first, last),
                                 syntax);

                BitWriter w;
                h::writeCavlcBlock(w, syntax, codesFor(a));
                w.pad(0, 1);
                GuardedStream stream(w.words());
                // Entry 0 comes from the plain scan and entry 1 from the wrapped one, both reading
                // the same stream.
                GuardedDecode results[2];
                for (int run = 0; run < 2; ++run) {
                    a.scan = run == 0 ? scan.data() : guardedScan.data();
                    uint32_t* p = stream.at(0);
                    int32_t bit = 31;
                    int16_t num = -1;
                    results[run] = decodeIntoGuarded(wide, a, &p, &bit, &num);
                    ASSERT_EQ(results[run].status, QEV_OK);
                    EXPECT_EQ(num, syntax.totalCoeff);
                }
                EXPECT_EQ(results[1].coeffs, results[0].coeffs);
                // An empty block leaves the fill pattern in both results. They still have to match
                // each other, but not the zero raster.
                if (syntax.totalCoeff > 0)
                    for (int k = 0; k < 16; ++k)
                        EXPECT_EQ(results[1].coeffs[static_cast<size_t>(k)],
                                  wide ? raster32[static_cast<size_t>(k)] : raster16[static_cast<size_t>(k)]);
            }
    }
}

// Every pointer argument, in turn null, gives -8 before anything moves; a
// table entry is only looked at when the block needs it.
TEST(CavlcDecode, NullPointers) {
    const auto& t = tables(5);
    GuardedStream s(streamOf("0001 01 1 1"));  // nC 0: one level, total_zeros 0
    uint32_t* p = s.at(0);
    // A null can sit at two levels: the address of the stream or block pointer, or the pointer
    // stored there. These variables give a valid address that holds null.
    uint32_t* noStream = nullptr;
    int32_t bit = 31;
    int16_t num = -1;
    int16_t block16[16];
    int32_t block32[16];
    int16_t* c16 = block16;
    int32_t* c32 = block32;
    int16_t* none16 = nullptr;
    int32_t* none32 = nullptr;
    const VlcDecodeTable* const* ct = t.coeffToken;
    const VlcDecodeTable* const* tz = t.totalZeros4x4;
    const VlcDecodeTable* const* rb = t.runBefore;
    const VlcDecodeTable* dc = t.coeffToken[h::kNcChromaDc420];
    const int32_t* sc = kZigzag4x4;
    // The calls run in the order listed and share one cursor, count and pair of block pointers, so
    // the checks after the list show that none of them moved anything.
    const StatusCode results[] = {
        qeviDecodeCAVLCCoeffs_H264_1u16s(nullptr, &bit, &num, &c16, 0, 16, ct, tz, rb, sc),
        qeviDecodeCAVLCCoeffs_H264_1u16s(&p, nullptr, &num, &c16, 0, 16, ct, tz, rb, sc),
        qeviDecodeCAVLCCoeffs_H264_1u16s(&p, &bit, nullptr, &c16, 0, 16, ct, tz, rb, sc),
        qeviDecodeCAVLCCoeffs_H264_1u16s(&p, &bit, &num, nullptr, 0, 16, ct, tz, rb, sc),
        qeviDecodeCAVLCCoeffs_H264_1u16s(&p, &bit, &num, &none16, 0, 16, ct, tz, rb, sc),
        qeviDecodeCAVLCCoeffs_H264_1u16s(&noStream, &bit, &num, &c16, 0, 16, ct, tz, rb, sc),
        qeviDecodeCAVLCCoeffs_H264_1u16s(&p, &bit, &num, &c16, 0, 16, nullptr, tz, rb, sc),
        qeviDecodeCAVLCCoeffs_H264_1u16s(&p, &bit, &num, &c16, 0, 16, ct, nullptr, rb, sc),
        qeviDecodeCAVLCCoeffs_H264_1u16s(&p, &bit, &num, &c16, 0, 16, ct, tz, nullptr, sc),
        qeviDecodeCAVLCCoeffs_H264_1u16s(&p, &bit, &num, &c16, 0, 16, ct, tz, rb, nullptr),
        qeviDecodeCAVLCCoeffs_H264_1u32s(&p, &bit, &num, &none32, 0, 16, ct, tz, rb, sc),
        qeviDecodeCAVLCCoeffs_H264_1u32s(&p, &bit, &num, &c32, 0, 16, ct, tz, rb, nullptr),
        qeviDecodeCAVLCCoeffsIdxs_H264_1u16s(&p, &bit, &num, &c16, 0, 16, ct, tz, rb, nullptr, 0, 15),
        qeviDecodeCAVLCCoeffsIdxs_H264_1u16s(&p, &bit, &num, &none16, 0, 16, ct, tz, rb, sc, 0, 15),
        qeviDecodeCAVLCChromaDcCoeffs_H264_1u16s(nullptr, &bit, &num, &c16, dc, tz, rb),
        qeviDecodeCAVLCChromaDcCoeffs_H264_1u16s(&p, &bit, nullptr, &c16, dc, tz, rb),
        qeviDecodeCAVLCChromaDcCoeffs_H264_1u16s(&noStream, &bit, &num, &c16, dc, tz, rb),
        qeviDecodeCAVLCChromaDcCoeffs_H264_1u32s(&p, &bit, &num, &c32, nullptr, tz, rb),
        qeviDecodeCAVLCChromaDcCoeffs_H264_1u32s(&p, &bit, &num, &none32, dc, tz, rb),
        qeviDecodeCAVLCChroma422DcCoeffs_H264_1u16s(&p, &bit, &num, &c16, dc, nullptr, rb),
        qeviDecodeCAVLCChroma422DcCoeffs_H264_1u16s(&p, &bit, &num, &none16, dc, tz, rb),
        qeviDecodeCAVLCChroma422DcCoeffs_H264_1u32s(&p, &bit, &num, &c32, dc, tz, nullptr),
        qeviDecodeCAVLCChroma422DcCoeffs_H264_1u32s(&p, nullptr, &num, &c32, dc, tz, rb),
    };
    for (size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], QEV_ERR_NULL_PTR) << "call " << i;
    EXPECT_EQ(p, s.at(0));
    EXPECT_EQ(bit, 31);
    EXPECT_EQ(num, -1);
    EXPECT_EQ(c16, block16);
    EXPECT_EQ(c32, block32);

    // A missing coeff_token table of the nC range, before anything is read.
    const VlcDecodeTable* partial[3] = {t.coeffToken[0], nullptr, t.coeffToken[2]};
    EXPECT_EQ(qeviDecodeCAVLCCoeffs_H264_1u16s(&p, &bit, &num, &c16, 2, 16, partial, tz, rb, sc), QEV_ERR_NULL_PTR);
    EXPECT_EQ(bit, 31);
    // Entries the block does not need may be null.
    const VlcDecodeTable* onlyTz1[16] = {};
    // total_zeros tables are indexed by TotalCoeff, which is 1 in this stream. It has no zeros to
    // distribute, so run_before is never looked up and that array can be all null.
    onlyTz1[1] = t.totalZeros4x4[1];
    const VlcDecodeTable* noRuns[16] = {};
    EXPECT_EQ(qeviDecodeCAVLCCoeffs_H264_1u16s(&p, &bit, &num, &c16, 0, 16, partial, onlyTz1, noRuns, sc), QEV_OK);
    EXPECT_EQ(num, 1);
    // Six bits of coeff_token, one of level and one of total_zeros.
    EXPECT_EQ(bit, 31 - 8);
    // The 4:2:0 16-bit fast paths need no tables at all.
    GuardedStream fast(streamOf("1 1 01 01"));
    uint32_t* f = fast.at(0);
    int32_t fbit = 31;
    // The successful call above moved c16 to the end of block16, so it has to go back before
    // another block is written.
    c16 = block16;
    // Decodes "1 1 01": one trailing one, negative, with one zero before it, four bits in all.
    // Table pointers are not checked in advance on this path, unlike for the calls in the list
    // above.
    EXPECT_EQ(qeviDecodeCAVLCChromaDcCoeffs_H264_1u16s(&f, &fbit, &num, &c16, nullptr, nullptr, nullptr), QEV_OK);
    EXPECT_EQ(fbit, 27);
    // The remaining "01" is an empty block. No coefficients are stored, so even a null block
    // pointer is accepted.
    EXPECT_EQ(qeviDecodeCAVLCChromaDcCoeffs_H264_1u16s(&f, &fbit, &num, nullptr, nullptr, nullptr, nullptr), QEV_OK);
    EXPECT_EQ(num, 0);
    EXPECT_EQ(fbit, 25);
}

// A null total_zeros or run_before entry met mid-block: -8 with the cursor,
// the count and the coefficients as far as decoding got.
TEST(CavlcDecode, MissingTableEntryMidBlock) {
    const auto& t = tables(5);
    // Two levels +1, +1 (2/2, "001"), signs 00; total_zeros for TotalCoeff 2: 3 ("100");
    // run_before(3) = 1 ("10"); the last coefficient takes the remaining 2.
    GuardedStream s(streamOf("001 00 100 10"));
    // Local copies, so single entries can be cleared without changing the tables shared with the
    // other tests.
    const VlcDecodeTable* tz[16];
    const VlcDecodeTable* rb[16];
    std::copy(t.totalZeros4x4, t.totalZeros4x4 + 16, tz);
    std::copy(t.runBefore, t.runBefore + 16, rb);
    {
        // Indexed by TotalCoeff, which is 2 here. The count and the five bits of coeff_token and
        // signs are already taken when the lookup finds null.
        tz[2] = nullptr;
        uint32_t* p = s.at(0);
        int32_t bit = 31;
        int16_t num = -1;
        GuardedBlock<int16_t> out(16);
        int16_t* cur = out.block();
        EXPECT_EQ(qeviDecodeCAVLCCoeffs_H264_1u16s(&p, &bit, &num, &cur, 0, 16, t.coeffToken, tz, rb, kZigzag4x4),
                  QEV_ERR_NULL_PTR);
        EXPECT_EQ(num, 2);
        EXPECT_EQ(bit, 31 - 5);
        // The block has been cleared but the pointer has not moved. The cursor stays where
        // decoding stopped, unlike after a bad code, where it returns to the start.
        EXPECT_EQ(cur, out.block());
        for (int k = 0; k < 16; ++k) EXPECT_EQ(out.block()[k], 0);
        tz[2] = t.totalZeros4x4[2];
    }
    {
        // Indexed by the zeros still to be placed, which is 3 for the first run. By then
        // total_zeros has been read too, making 3 + 2 + 3 = 8 bits.
        rb[3] = nullptr;
        uint32_t* p = s.at(0);
        int32_t bit = 31;
        int16_t num = -1;
        GuardedBlock<int16_t> out(16);
        int16_t* cur = out.block();
        EXPECT_EQ(qeviDecodeCAVLCCoeffs_H264_1u16s(&p, &bit, &num, &cur, 0, 16, t.coeffToken, tz, rb, kZigzag4x4),
                  QEV_ERR_NULL_PTR);
        EXPECT_EQ(bit, 31 - 8);
        EXPECT_EQ(cur, out.block());
        for (int k = 0; k < 16; ++k) EXPECT_EQ(out.block()[k], 0);
        rb[3] = t.runBefore[3];
        // With the entry restored the same stream decodes fully, which shows that only the null
        // entry stopped it. The block pointer can be reused because the failed call left it in
        // place.
        p = s.at(0);
        bit = 31;
        ASSERT_EQ(qeviDecodeCAVLCCoeffs_H264_1u16s(&p, &bit, &num, &cur, 0, 16, t.coeffToken, tz, rb, kZigzag4x4), QEV_OK);
        // Two coefficients and three zeros put the upper one at position 2 + 3 - 1 = 4; the run of
        // 1 puts the other at position 2.
        EXPECT_EQ(out.block()[kZigzag4x4[4]], 1);
        EXPECT_EQ(out.block()[kZigzag4x4[2]], 1);
        EXPECT_EQ(bit, 31 - 10);
    }
}

// ------------------------------------------------------------------ damaged streams and tables

// A one-level table from (bits, value) pairs.
struct OwnedTable {
    // Makes the single lookup as wide as the longest code, so one level holds every entry. A
    // constructor has no status to return, so a failed build is recorded as a test failure.
    explicit OwnedTable(const std::vector<h::VlcCode>& codes) {
        const auto spec = h::vlcTableSpec(codes, {static_cast<int32_t>(h::maxCodeLength(codes))});
        EXPECT_EQ(qeviHuffmanTableInitAlloc_32s(spec.data(), &table), QEV_OK);
    }
    // The struct owns the table. An instance must not be copied, as both copies would free it, and
    // must outlive the decoder calls that use it.
    ~OwnedTable() { qeviHuffmanTableFree_32s(table); }
    VlcDecodeTable* table = nullptr;
};

// Table values that would steer a write outside the block are refused.
TEST(CavlcDecode, TableValuesOutsideTheirRange) {
    const auto& t = tables(5);
    // coeff_token values are packed as TotalCoeff in the upper byte and TrailingOnes in the lower.
    // The first three entries are out of range; 1/0 and 2/2 are valid and are there to lead on to
    // the bad total_zeros and run_before tables.
    OwnedTable badToken({{"1", (17 << 8) | 0},
                         {"01", (2 << 8) | 3},
                         {"001", (1 << 8) | 4},
                         {"00001", (1 << 8) | 0},
                         {"000001", (2 << 8) | 2}});
    OwnedTable badZeros({{"1", 20}, {"0", -1}});
    OwnedTable badRun({{"1", 2}, {"0", -1}});
    // The same table in all three slots, so the result does not depend on which one nC selects.
    const VlcDecodeTable* ct[3] = {badToken.table, badToken.table, badToken.table};
    const VlcDecodeTable* tz[16];
    const VlcDecodeTable* rb[16];
    struct Case {
        const char* what;
        const char* bits;
        bool zeros, runs;
        int maxNumCoeff;
    };
    const Case cases[] = {
        {"TotalCoeff 17", "1", false, false, 16},
        {"TrailingOnes above TotalCoeff", "01", false, false, 16},
        {"TrailingOnes 4", "001", false, false, 16},
        // 1/0, level +2, then total_zeros from a table that gives 20 or -1.
        {"total_zeros 20", "00001 1 1", true, false, 16},
        {"total_zeros -1", "00001 1 0", true, false, 16},
        // 2/2, signs 00, total_zeros 1 ("110"), then run_before 2 or -1 with one zero left.
        {"run_before above zerosLeft", "000001 00 110 1", false, true, 16},
        {"run_before -1", "000001 00 110 0", false, true, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The arrays are refilled for each case, so a table planted by one case does not reach the
        // next.
        std::copy(t.totalZeros4x4, t.totalZeros4x4 + 16, tz);
        std::copy(t.runBefore, t.runBefore + 16, rb);
        // Entry 1 is the one these streams reach: TotalCoeff is 1 in the total_zeros cases, and
        // one zero is left in the run_before cases.
        if (c.zeros) tz[1] = badZeros.table;
        if (c.runs) rb[1] = badRun.table;
        BitWriter w;
        w.putCode(c.bits);
        w.pad(0, 1);
        GuardedStream s(w.words());
        for (bool wide : {false, true}) {
            uint32_t* p = s.at(0);
            int32_t bit = 31;
            int16_t num = -1;
            StatusCode st;
            bool front;
            if (wide) {
                GuardedBlock<int32_t> out(16);
                int32_t* cur = out.block();
                st = qeviDecodeCAVLCCoeffs_H264_1u32s(&p, &bit, &num, &cur, 0, static_cast<int16_t>(c.maxNumCoeff), ct, tz, rb,
                                                      kZigzag4x4);
                front = out.frontIntact() && cur == out.block();
            } else {
                GuardedBlock<int16_t> out(16);
                int16_t* cur = out.block();
                st = qeviDecodeCAVLCCoeffs_H264_1u16s(&p, &bit, &num, &cur, 0, static_cast<int16_t>(c.maxNumCoeff), ct, tz, rb,
                                                      kZigzag4x4);
                front = out.frontIntact() && cur == out.block();
            }
            EXPECT_EQ(st, QEV_ERR_VLC);
            EXPECT_TRUE(front);
            // A bad table value is treated like a bad code: the cursor goes back to the start even
            // though valid elements were read first.
            EXPECT_EQ(p, s.at(0));
            EXPECT_EQ(bit, 31);
        }
    }
}

// Truncated blocks followed by zeros, ones or noise, and streams that are all
// zeros, all ones or noise: every decoder gives 0 or -74, the cursor stays
// inside the stream (at the start on -74), the block pointer moves by 0 or
// one block and nothing outside the block changes.
template <typename Coef>
void damagedStreams(Form form, uint64_t seed) {
    SCOPED_TRACE(qevtest::seedTrace(seed));
    Rng rng(seed);
    const int size = blockSize(form);
    for (int trial = 0; trial < 200; ++trial) {
        DecodeArgs a;
        a.form = form;
        // Rotates the three lookup widths, so damaged input reaches both bit-by-bit walks and wide
        // lookups.
        a.tables = &tables(trial % 3 == 0 ? 1 : (trial % 3 == 1 ? 5 : 16));
        a.nC = static_cast<int>(rng.range(0, 12));
        a.maxNumCoeff = form == Form::k4x4 ? (rng.coin() ? 16 : 15) : 16;
        const auto scan = randomScan(rng);
        a.scan = scan.data();
        if (form == Form::kRange) {
            a.startIdx = static_cast<int>(rng.range(0, 15));
            a.endIdx = static_cast<int>(rng.range(a.startIdx, 15));
            // Drawn without regard to the bounds, so the range decoder also meets a limit that
            // does not fit its range. Trials that begin with a valid block replace it below.
            a.maxNumCoeff = static_cast<int>(rng.range(1, 16));
        }
        const int startBit = static_cast<int>(rng.range(0, 31));
        BitWriter w(startBit);
        // Two kinds out of five begin with a real block cut short; the others go straight to the
        // filler.
        const int64_t kind = rng.range(0, 4);
        if (kind <= 1) {
            // A valid block cut short.
            std::vector<Coef> raster(static_cast<size_t>(size));
            const int first = form == Form::kRange ? a.startIdx : (form == Form::k4x4 ? 16 - a.maxNumCoeff : 0);
            const int last = form == Form::kRange ? a.endIdx : size - 1;
            const int32_t ident[4] = {0, 1, 2, 3};
            const int32_t* bs = form == Form::kChromaDc422 ? kChromaDc422Scan : (form == Form::kChromaDc420 ? ident : scan.data());
            // The block is written with codes chosen by this value, so it has to match the range
            // before encoding.
            if (form == Form::kRange) a.maxNumCoeff = last - first + 1;
            randomBlock(rng, raster.data(), size, bs, first, last);
            const auto syntax = encodeWithExport(form, raster.data(), bs, first, last);
            BitWriter full;
            h::writeCavlcBlock(full, syntax, codesFor(a));
            // Zero and the full length are both possible, so some trials start on plain filler and
            // some hold an intact block.
            const uint64_t keep = static_cast<uint64_t>(rng.range(0, static_cast<int64_t>(full.bitCount())));
            // The block was written from the top bit of its first word, so bit i is found by
            // shifting right by 31 - i % 32. Copying bit by bit lets it start at the random
            // startBit of the real stream.
            for (uint64_t i = 0; i < keep; ++i) w.putBit((full.words()[i / 32] >> (31 - i % 32)) & 1u);
        }
        // Filler of zeros makes prefixes run on without an end, ones give the shortest prefixes,
        // and noise gives everything between.
        const int64_t tail = rng.range(0, 2);
        const size_t fillWords = 80;  // 2560 bits: more than any block can read
        for (size_t i = 0; i < fillWords * 32; ++i) w.putBit(tail == 0 ? 0u : (tail == 1 ? 1u : rng.next() & 1u));
        GuardedStream s(w.words());
        uint32_t* p = s.at(0);
        int32_t bit = startBit;
        int16_t num = -1;
        GuardedBlock<Coef> out(size);
        Coef* cur = out.block();
        const StatusCode st = decode(a, &p, &bit, &num, &cur);
        // Damage may still happen to form a valid block, so success is accepted. A range or
        // argument error is not, since the arguments themselves are valid.
        ASSERT_TRUE(st == QEV_OK || st == QEV_ERR_VLC) << st;
        ASSERT_TRUE(out.frontIntact());
        if (st == QEV_ERR_VLC) {
            EXPECT_EQ(p, s.at(0));
            EXPECT_EQ(bit, startBit);
        } else {
            // Equal to the start for an empty block, otherwise moved by exactly one block; other
            // distances would misplace the next block.
            EXPECT_TRUE(cur == out.block() || cur == out.block() + size);
            EXPECT_LE(p, s.at(s.mem.size()));
        }
    }
}

TEST(CavlcDecode, DamagedStreams) {
    for (uint64_t seed = 1; seed <= 3; ++seed) {
        damagedStreams<int16_t>(Form::k4x4, seed);
        damagedStreams<int32_t>(Form::k4x4, seed);
        damagedStreams<int16_t>(Form::kRange, seed);
        damagedStreams<int16_t>(Form::kChromaDc420, seed);
        damagedStreams<int32_t>(Form::kChromaDc420, seed);
        damagedStreams<int16_t>(Form::kChromaDc422, seed);
        damagedStreams<int32_t>(Form::kChromaDc422, seed);
    }
}

// ------------------------------------------------------------------ encoders

TEST(CavlcEncode, MatchesTheSyntaxModel) {
    Rng rng(11);
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        // Range encoding needs no form of its own here, because the 4x4 encoders already take
        // first and last.
        const Form form = i % 3 == 0 ? Form::k4x4 : (i % 3 == 1 ? Form::kChromaDc420 : Form::kChromaDc422);
        const int size = blockSize(form);
        const auto scan = form == Form::k4x4 ? randomScan(rng)
                          : form == Form::kChromaDc422 ? std::vector<int32_t>(kChromaDc422Scan, kChromaDc422Scan + 8)
                                                       : std::vector<int32_t>{0, 1, 2, 3};
        const int first = form == Form::k4x4 ? static_cast<int>(rng.range(0, 15)) : 0;
        const int last = form == Form::k4x4 ? static_cast<int>(rng.range(first, 15)) : size - 1;
        std::vector<int32_t> raster32(static_cast<size_t>(size));
        // Fills the whole block even when a narrower range is encoded. The model sees only the
        // positions in the range, so an encoder that looked outside it would differ.
        randomBlock(rng, raster32.data(), size, scan.data(), 0, size - 1);  // values outside the range too
        // Adds the extreme values that randomBlock gives rarely. Narrowed to 16 bits, INT32_MIN
        // becomes 0 and INT32_MAX becomes -1, so the two widths can have different syntax for the
        // same block and each gets its own model.
        if (rng.coin()) raster32[static_cast<size_t>(rng.range(0, size - 1))] = rng.coin() ? INT32_MIN : INT32_MAX;
        std::vector<int16_t> raster16(static_cast<size_t>(size));
        for (int k = 0; k < size; ++k) raster16[static_cast<size_t>(k)] = static_cast<int16_t>(raster32[static_cast<size_t>(k)]);
        // The model wants values in scan order, so they are gathered through the scan from first
        // to last. 64-bit storage keeps the negation of INT32_MIN in range.
        std::vector<int64_t> inScan32, inScan16;
        for (int k = first; k <= last; ++k) {
            inScan32.push_back(raster32[static_cast<size_t>(scan[static_cast<size_t>(k)])]);
            inScan16.push_back(raster16[static_cast<size_t>(scan[static_cast<size_t>(k)])]);
        }
        expectSameSyntax(encodeWithExport(form, raster32.data(), scan.data(), first, last), modelSyntax(inScan32));
        expectSameSyntax(encodeWithExport(form, raster16.data(), scan.data(), first, last), modelSyntax(inScan16));
    }
}

// Outputs are written only as far as the block has levels and runs.
TEST(CavlcEncode, WritesOnlyTheEntriesItReports) {
    Rng rng(12);
    for (int i = 0; i < 200; ++i) {
        int16_t raster[16];
        const auto scan = randomScan(rng);
        randomBlock(rng, raster, 16, scan.data(), 0, 15);
        // Sized to the largest need: 16 levels when there are no trailing ones, and 15 runs, one
        // fewer than the coefficients. Writing a sixteenth run would fault.
        GuardedArray<int16_t> levels(16);
        GuardedArray<uint8_t> runs(15);
        std::fill(levels.data(), levels.data() + 16, int16_t{0x7777});
        std::fill(runs.data(), runs.data() + 15, uint8_t{0x77});
        uint8_t t1, signs, tc, tz;
        ASSERT_EQ(qeviEncodeCoeffsCAVLC_H264_16s(raster, 0, scan.data(), 15, &t1, &signs, &tc, &tz, levels.data(), runs.data()),
                  QEV_OK);
        // The first unused level is at tc - t1, as trailing ones are reported by sign only. Used
        // entries may hold any value, so they are not checked here.
        for (int k = tc - t1; k < 16; ++k) EXPECT_EQ(levels[static_cast<size_t>(k)], 0x7777);
        // An empty block would give -1, so the bound is held at 0 and all 15 entries must be
        // unchanged.
        for (int k = std::max(tc - 1, 0); k < 15; ++k) EXPECT_EQ(runs[static_cast<size_t>(k)], 0x77);
    }
}

TEST(CavlcEncode, SmallBlocks) {
    struct Case {
        const char* what;
        Form form;
        std::vector<int32_t> raster;
        int first, last;
        int t1, signs, tc, tz;
        std::vector<int64_t> levels;
        std::vector<int> runs;
    };
    // In the first case the values from the top are 1, -1, 0, 3. Two trailing ones have signs 01,
    // so 1; the highest position is 3, so there is 3 + 1 - 3 = 1 zero; and the runs are 0 and 1.
    // In the second the fourth one is left as a level, because three are already counted.
    const Case cases[] = {
        {"2x2 (3, 0, -1, 1)", Form::kChromaDc420, {3, 0, -1, 1}, 0, 3, 2, 1, 3, 1, {3}, {0, 1}},
        {"four trailing-one candidates", Form::kChromaDc420, {1, -1, 1, 1}, 0, 3, 3, 1, 4, 0, {1}, {0, 0, 0}},
        {"all-zero 2x2", Form::kChromaDc420, {0, 0, 0, 0}, 0, 3, 0, 0, 0, 4, {}, {}},
        {"all-zero 4x4 range 0..15", Form::k4x4, std::vector<int32_t>(16, 0), 0, 15, 0, 0, 0, 16, {}, {}},
        {"one position", Form::k4x4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -5, 0, 0, 0, 0, 0}, 11, 11, 0, 0, 1, 0, {-5}, {}},
        {"2x4 raster 7 only", Form::kChromaDc422, {0, 0, 0, 0, 0, 0, 0, 4}, 0, 7, 0, 0, 1, 7, {4}, {}},
        {"2x4 raster 1 only (scan 2)", Form::kChromaDc422, {0, -1, 0, 0, 0, 0, 0, 0}, 0, 7, 1, 1, 1, 2, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h::CavlcBlockSyntax want;
        want.trailingOnes = c.t1;
        want.trailingOneSigns = static_cast<uint32_t>(c.signs);
        want.totalCoeff = c.tc;
        want.totalZeros = c.tz;
        std::copy(c.levels.begin(), c.levels.end(), want.levels);
        std::copy(c.runs.begin(), c.runs.end(), want.runs);
        // The listed values fit in 16 bits, so both widths are held to the same expected syntax.
        std::vector<int16_t> r16(c.raster.begin(), c.raster.end());
        expectSameSyntax(encodeWithExport(c.form, c.raster.data(), kZigzag4x4, c.first, c.last), want);
        expectSameSyntax(encodeWithExport(c.form, r16.data(), kZigzag4x4, c.first, c.last), want);
    }
}

TEST(CavlcEncode, BadArguments) {
    const int16_t s16[16] = {1};
    const int32_t s32[16] = {1};
    // The value 9 marks the outputs; the checks at the end show that none of the refused calls
    // wrote to them.
    uint8_t t1 = 9, signs = 9, tc = 9, tz = 9, runs[16];
    int16_t l16[16];
    int32_t l32[16];
    const int32_t* sc = kZigzag4x4;
    // Range errors: an end of 16 and a start after the end for both widths. Negative bounds are
    // tried on the 32-bit export only, as the 16-bit one takes unsigned bytes.
    EXPECT_EQ(qeviEncodeCoeffsCAVLC_H264_16s(s16, 0, sc, 16, &t1, &signs, &tc, &tz, l16, runs), QEV_ERR_RANGE);
    EXPECT_EQ(qeviEncodeCoeffsCAVLC_H264_16s(s16, 4, sc, 3, &t1, &signs, &tc, &tz, l16, runs), QEV_ERR_RANGE);
    EXPECT_EQ(qeviEncodeCoeffsCAVLC_H264_32s(s32, 0, sc, 16, &t1, &signs, &tc, &tz, l32, runs), QEV_ERR_RANGE);
    EXPECT_EQ(qeviEncodeCoeffsCAVLC_H264_32s(s32, -1, sc, 15, &t1, &signs, &tc, &tz, l32, runs), QEV_ERR_RANGE);
    EXPECT_EQ(qeviEncodeCoeffsCAVLC_H264_32s(s32, 16, sc, 15, &t1, &signs, &tc, &tz, l32, runs), QEV_ERR_RANGE);
    // Both bounds are negative and in order, so a check that only compared them with each other,
    // or only limited the end, would let this through.
    EXPECT_EQ(qeviEncodeCoeffsCAVLC_H264_32s(s32, INT32_MIN, sc, -1, &t1, &signs, &tc, &tz, l32, runs), QEV_ERR_RANGE);
    EXPECT_EQ(qeviEncodeCoeffsCAVLC_H264_16s(nullptr, 0, sc, 15, &t1, &signs, &tc, &tz, l16, runs), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviEncodeCoeffsCAVLC_H264_16s(s16, 0, nullptr, 15, &t1, &signs, &tc, &tz, l16, runs), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviEncodeCoeffsCAVLC_H264_16s(s16, 0, sc, 15, &t1, &signs, &tc, &tz, l16, nullptr), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviEncodeCoeffsCAVLC_H264_32s(s32, 0, sc, 15, nullptr, &signs, &tc, &tz, l32, runs), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviEncodeCoeffsCAVLC_H264_32s(s32, 0, sc, 15, &t1, &signs, &tc, &tz, nullptr, runs), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviEncodeChromaDcCoeffsCAVLC_H264_16s(s16, &t1, nullptr, &tc, &tz, l16, runs), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviEncodeCoeffsCAVLCChromaDC2x2_H264_32s(nullptr, &t1, &signs, &tc, &tz, l32, runs), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviEncodeCoeffsCAVLCChromaDC2x4_H264_16s(s16, &t1, &signs, nullptr, &tz, l16, runs), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviEncodeCoeffsCAVLCChromaDC2x4_H264_32s(s32, &t1, &signs, &tc, nullptr, l32, runs), QEV_ERR_NULL_PTR);
    EXPECT_EQ(t1, 9);
    EXPECT_EQ(signs, 9);
    EXPECT_EQ(tc, 9);
    EXPECT_EQ(tz, 9);
}

}  // namespace
