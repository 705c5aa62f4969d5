// CAVLC blocks through the encoders and back through the decoders. A block of
// coefficients from the fuzzer's bytes (any 16-bit levels for the 16-bit forms,
// levels below 2^28 in magnitude for the 32-bit ones) goes through the
// syntax-value encoder of its form, whose outputs are checked against a plain
// model and written into arrays exactly as long as the block needs, flush
// against unreadable pages; the test bit writer turns the values into a stream
// of exactly the words the block fills; the decoder of the form must give back
// the block, its TotalCoeff and a cursor just after it. Encoder calls with a
// range outside 0..15 or reversed must give -11 and write nothing. With flag
// 0x20 the scan's entries are moved by multiples of 16, which encoders and
// decoders must read as the entries & 15.
#include <algorithm>
#include <memory>
#include <vector>

#include "support/bit_writer.h"
#include "support/fuzz_api.h"
#include "support/fuzz_support.h"
#include "support/h264_vlc_data.h"

using namespace qevfuzz;
namespace h264 = qevtest::h264;

namespace {

// The order matters: every form from kDc420s16 on counts as chroma DC, and the forms up to
// kDc420s32 among those have 4 coefficients, the rest 8. kForms stays last as the bound for the
// random pick.
enum Form { k4x4s16, k4x4s32, kIdxs, kDc420s16, kDc420s32, kDc422s16, kDc422s32, kForms };

// The widths the four table sets are built with, indexed by the low two bits of the flags. Index 0
// is the one-bit set, which gets no extra word after the stream.
constexpr int kSteps[4] = {1, 4, 8, 16};
// Entry i is the raster position of the i-th coefficient in coding order. The 4:2:2 DC encoders
// and decoders take no scan argument, so they must apply this same order themselves.
constexpr int32_t kChromaDc422Scan[8] = {0, 2, 1, 4, 6, 3, 5, 7};

struct Syntax {
    // The first trailing one visited ends up in the highest used bit of signs. The zeros field
    // counts the zero coefficients at scan positions below the last nonzero one.
    uint8_t trailingOnes = 0, signs = 0, total = 0, zeros = 0;
    // Only the coefficients not coded as trailing ones, highest scan position first. 64 bits hold
    // the levels of both coefficient widths.
    int64_t levels[16] = {};
    // runs[k] is the number of zeros between the k-th nonzero coefficient visited and the next
    // one, so total - 1 entries are in use.
    uint8_t runs[16] = {};
};

// The encoders' rule, visiting scan positions last down to first.
Syntax modelEncode(const int64_t* src, const int32_t* scan, int first, int last) {
    Syntax s;
    // Here z counts the zeros since the last nonzero coefficient. Example in scan order: 0, 3, 0,
    // 1, -1, 0 gives trailingOnes 2, signs binary 10, levels {3}, runs {0, 1}, total 3 and zeros
    // 2.
    uint32_t z = 0, runSum = 0;
    bool taking = true;
    for (int i = last; i >= first; --i) {
        const int64_t v = src[scan[i] & 15];
        if (v == 0) {
            ++z;
            continue;
        }
        // Trailing ones end after three, or at the first nonzero value other than 1 or -1. A later
        // 1 or -1 is stored as an ordinary level.
        if (taking && (v == 1 || v == -1)) {
            ++s.trailingOnes;
            s.signs = static_cast<uint8_t>((s.signs << 1) | (v < 0 ? 1 : 0));
            taking = s.trailingOnes < 3;
        } else {
            // total is not yet incremented, so the difference is the number of levels stored so
            // far.
            s.levels[s.total - s.trailingOnes] = v;
            taking = false;
        }
        // The first nonzero coefficient visited has nothing above it, so the zeros counted before
        // it belong to no run and are dropped by the reset of z.
        if (s.total > 0) {
            s.runs[s.total - 1] = static_cast<uint8_t>(z);
            runSum += z;
        }
        ++s.total;
        z = 0;
    }
    // What is left in z are the zeros below the lowest nonzero coefficient. In an all-zero block
    // it is the whole range, so a 16-position block expects zeros to be 16.
    s.zeros = static_cast<uint8_t>(z + runSum);
    return s;
}

template <typename Coef>
struct EncodeOut {
    uint8_t trailingOnes, signs, total, zeros;
    Coef* levels;
    uint8_t* runs;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first call and kept for the life of the process, so later inputs reuse the same
    // tables.
    static std::unique_ptr<h264::CavlcTableSet> sets[4];
    if (!sets[0])
        for (int i = 0; i < 4; ++i) sets[i] = std::make_unique<h264::CavlcTableSet>(kSteps[i]);
    static GuardedArena srcArena(4096), levelArena(4096), runArena(4096), streamArena(1 << 14), blockArena(4096);

    FuzzInput in(data, size);
    const Form form = static_cast<Form>(in.below(kForms));
    // Bits 0-1 choose the table set, 4 leaves out the first scan position, 8 and 0x10 go to the
    // bit writer, 0x20 moves the scan entries and 0x80 adds an encoder call with a bad range.
    const uint8_t flags = in.byte();
    const int step = flags & 3;
    const int32_t nC = static_cast<int32_t>(in.below(20));
    int startIdx = static_cast<int>(in.below(16)), endIdx = static_cast<int>(in.below(16));
    // Only kIdxs uses this range, and its valid calls need it in ascending order. The values are
    // read for every form, so the input layout up to here does not depend on the form.
    if (startIdx > endIdx) std::swap(startIdx, endIdx);
    const int32_t startBit = static_cast<int32_t>(in.below(32));
    const uint8_t scanSel = in.byte();
    const bool wide = form == k4x4s32 || form == kDc420s32 || form == kDc422s32;
    const bool dc = form >= kDc420s16;
    const int n = dc ? (form <= kDc420s32 ? 4 : 8) : 16;

    // The scan and the positions the block form codes.
    int32_t scan[16];
    for (int i = 0; i < 16; ++i) scan[i] = i;
    // Selector 0 keeps the identity scan. Any other value shuffles it by swaps, so it stays a
    // permutation and no two scan positions share a raster position.
    if (!dc && scanSel != 0) {
        uint32_t state = scanSel * 2654435761u;
        for (int i = 15; i > 0; --i) {
            state = state * 1664525u + 1013904223u;
            // The low bits of a generator modulo a power of two repeat after short periods, so the
            // index is taken from bit 8 up.
            std::swap(scan[i], scan[(state >> 8) % static_cast<uint32_t>(i + 1)]);
        }
    }
    if (form == kDc422s16 || form == kDc422s32) std::copy(kChromaDc422Scan, kChromaDc422Scan + 8, scan);
    // The DC forms are left out because their encoders and decoders receive no scan.
    if (!dc && (flags & 0x20) != 0) {
        // The extremes still fit in 32 bits: 16 * -(1 << 27) is INT32_MIN, and 16 * ((1 << 27) -
        // 1) + 15 is INT32_MAX. Negative multiples keep the low four bits too: 5 - 16 = -11, and
        // -11 & 15 is 5.
        constexpr int32_t kMultiples[8] = {1, -1, 62, 4096, -(1 << 27), (1 << 27) - 1, 0, -3};
        uint32_t state = (scanSel + 1u) * 40503u;
        for (int i = 0; i < 16; ++i) {
            state = state * 1664525u + 1013904223u;
            scan[i] += 16 * kMultiples[(state >> 13) & 7];
            // INT32_MIN has low bits 0 and INT32_MAX has low bits 15, so these two replacements
            // keep the position while using the most extreme entries.
            if (scan[i] == 0 && (state & 1) != 0) scan[i] = INT32_MIN;
            if (scan[i] == 15 && (state & 1) != 0) scan[i] = INT32_MAX;
        }
    }
    int first = 0, last = n - 1;
    int maxNumCoeff = n;
    if (form == kIdxs) {
        first = startIdx;
        last = endIdx;
        // Both ends are inclusive, so the range 3..7 has 5 coefficients.
        maxNumCoeff = endIdx - startIdx + 1;
    } else if (!dc && (flags & 4) != 0) {
        first = 1;  // a block whose DC is coded elsewhere
        maxNumCoeff = 15;
    }

    // The coefficients, in raster order; positions outside the coded range stay 0.
    int64_t src[16] = {};
    for (int i = first; i <= last; ++i) {
        const uint8_t c = in.byte();
        int64_t v = 0;
        // Of the 256 byte values, 32 read a full-range level, 64 give a small one and the other
        // 160 leave a zero, so blocks have runs as well as levels.
        if (c >= 0xE0) {
            const uint32_t raw = in.u32();
            // The remainder keeps the sign and stays below 2^28 in magnitude. The 16-bit case
            // keeps the low half, so -32768 can occur.
            v = wide ? static_cast<int32_t>(raw) % (int32_t{1} << 28) : static_cast<int16_t>(raw);
        } else if (c >= 0xA0) {
            // Magnitudes 1 to 8 with bit 3 as the sign: 0xA0 gives 1 and 0xA8 gives -1, which
            // makes trailing ones common.
            v = 1 + (c & 7);
            if ((c & 8) != 0) v = -v;
        }
        src[scan[i] & 15] = v;
    }
    const Syntax expect = modelEncode(src, scan, first, last);
    const int levelCount = expect.total - expect.trailingOnes;
    // An empty block has no runs, and without the max the count would be -1 and turn into a huge
    // size.
    const int runCount = std::max(expect.total - 1, 0);

    // The encoder, with its outputs exactly as long as the block needs.
    Syntax got;
    {
        // The tag's type selects the coefficient width. The branches must be if constexpr because
        // each family of encoders takes pointers to its own type.
        auto encode = [&](auto tag) {
            using Coef = decltype(tag);
            Coef* source = reinterpret_cast<Coef*>(srcArena.placeAtEnd(static_cast<size_t>(n) * sizeof(Coef)));
            for (int i = 0; i < n; ++i) source[i] = static_cast<Coef>(src[i]);
            // Sized from the model's count, so an encoder that emits one level too many runs into
            // the unreadable page.
            Coef* levels = reinterpret_cast<Coef*>(levelArena.placeAtEnd(static_cast<size_t>(levelCount) * sizeof(Coef)));
            uint8_t* runs = runArena.placeAtEnd(static_cast<size_t>(runCount));
            const int32_t* scanPtr = scan;
            StatusCode st;
            if constexpr (sizeof(Coef) == 2) {
                if (form == kDc420s16)
                    st = qev::impl::qeviEncodeChromaDcCoeffsCAVLC_H264_16s(source, &got.trailingOnes, &got.signs, &got.total,
                                                                           &got.zeros, levels, runs);
                else if (form == kDc422s16)
                    st = qev::impl::qeviEncodeCoeffsCAVLCChromaDC2x4_H264_16s(source, &got.trailingOnes, &got.signs,
                                                                              &got.total, &got.zeros, levels, runs);
                else
                    st = qev::impl::qeviEncodeCoeffsCAVLC_H264_16s(source, static_cast<uint8_t>(first), scanPtr,
                                                                   static_cast<uint8_t>(last), &got.trailingOnes,
                                                                   &got.signs, &got.total, &got.zeros, levels, runs);
            } else {
                if (form == kDc420s32)
                    st = qev::impl::qeviEncodeCoeffsCAVLCChromaDC2x2_H264_32s(source, &got.trailingOnes, &got.signs,
                                                                              &got.total, &got.zeros, levels, runs);
                else if (form == kDc422s32)
                    st = qev::impl::qeviEncodeCoeffsCAVLCChromaDC2x4_H264_32s(source, &got.trailingOnes, &got.signs,
                                                                              &got.total, &got.zeros, levels, runs);
                else
                    st = qev::impl::qeviEncodeCoeffsCAVLC_H264_32s(source, first, scanPtr, last, &got.trailingOnes,
                                                                   &got.signs, &got.total, &got.zeros, levels, runs);
            }
            QEV_FUZZ_CHECK(st == QEV_OK);
            // Copied out because the results are needed after the lambda, and as a reference for
            // the bad-range call below, which is handed the same arrays.
            for (int k = 0; k < levelCount; ++k) got.levels[k] = levels[k];
            for (int k = 0; k < runCount; ++k) got.runs[k] = runs[k];
            QEV_FUZZ_CHECK(srcArena.slackIntact() && levelArena.slackIntact() && runArena.slackIntact());

            // A range outside 0..15, or reversed, writes nothing.
            if (!dc && (flags & 0x80) != 0) {
                // No valid result can be 0xEE, since trailingOnes is at most 3, signs at most 7,
                // and total and zeros at most 16. Any write therefore shows.
                uint8_t t1 = 0xEE, signs = 0xEE, total = 0xEE, zeros = 0xEE;
                constexpr int32_t kBad[4][2] = {{0, 16}, {5, 4}, {-1, 3}, {INT32_MIN, 15}};
                const int bad = static_cast<int>(in.below(4));
                const int32_t f = kBad[bad][0], l = kBad[bad][1];
                if constexpr (sizeof(Coef) == 2) {
                    // The 16-bit form takes its range as uint8_t, where INT32_MIN would become 0
                    // and turn the last row into the valid range 0..15. Rows with a negative start
                    // use 0..16 instead.
                    if (f >= 0)
                        st = qev::impl::qeviEncodeCoeffsCAVLC_H264_16s(source, static_cast<uint8_t>(f), scanPtr,
                                                                       static_cast<uint8_t>(l), &t1, &signs, &total,
                                                                       &zeros, levels, runs);
                    else
                        st = qev::impl::qeviEncodeCoeffsCAVLC_H264_16s(source, 0, scanPtr, 16, &t1, &signs, &total, &zeros,
                                                                       levels, runs);
                } else {
                    st = qev::impl::qeviEncodeCoeffsCAVLC_H264_32s(source, f, scanPtr, l, &t1, &signs, &total, &zeros,
                                                                   levels, runs);
                }
                QEV_FUZZ_CHECK(st == QEV_ERR_RANGE);
                QEV_FUZZ_CHECK(t1 == 0xEE && signs == 0xEE && total == 0xEE && zeros == 0xEE);
                // The arrays still hold the output of the valid call, so any difference means the
                // rejected call wrote to them.
                for (int k = 0; k < levelCount; ++k) QEV_FUZZ_CHECK(levels[k] == static_cast<Coef>(got.levels[k]));
                for (int k = 0; k < runCount; ++k) QEV_FUZZ_CHECK(runs[k] == got.runs[k]);
            }
        };
        if (wide)
            encode(int32_t{});
        else
            encode(int16_t{});
    }
    // After these checks got equals the model in every field in use, so the stream below can be
    // built from got.
    QEV_FUZZ_CHECK(got.trailingOnes == expect.trailingOnes && got.signs == expect.signs && got.total == expect.total &&
                   got.zeros == expect.zeros);
    QEV_FUZZ_CHECK(std::equal(expect.levels, expect.levels + levelCount, got.levels));
    QEV_FUZZ_CHECK(std::equal(expect.runs, expect.runs + runCount, got.runs));

    // The stream: exactly the words the block fills (one more when lookup
    // levels wider than a bit may read past the last code).
    h264::CavlcBlockSyntax syntax;
    syntax.trailingOnes = got.trailingOnes;
    syntax.trailingOneSigns = got.signs;
    syntax.totalCoeff = got.total;
    syntax.totalZeros = got.zeros;
    std::copy(got.levels, got.levels + 16, syntax.levels);
    for (int k = 0; k < 16; ++k) syntax.runs[k] = got.runs[k];
    const h264::CavlcCodes codes = form == kIdxs ? h264::codesForRange(nC, maxNumCoeff)
                                   : dc          ? (n == 4 ? h264::codesForChromaDc420() : h264::codesForChromaDc422())
                                                 : h264::codesFor4x4(nC, maxNumCoeff);
    qevtest::BitWriter writer(startBit, (flags & 8) != 0);
    h264::writeCavlcBlock(writer, syntax, codes);
    // Taken before the padding, so it counts the bits of the block's codes alone.
    const uint64_t written = writer.bitCount();
    writer.pad((flags >> 4) & 1, step == 0 ? 0 : 1, in.u32());
    uint32_t* stream = streamArena.placeCopy(writer.words().data(), writer.words().size());

    // The decoder of the form.
    const h264::CavlcTableSet& set = *sets[step];
    // Chosen by the table the codes refer to, not by the form, so the decoder reads total zeros
    // with the same table the writer used.
    const VlcDecodeTable* const* tz = codes.totalZerosTable == h264::kTotalZeros4x4 ? set.totalZeros4x4
                                      : codes.totalZerosTable == h264::kTotalZerosChromaDc420 ? set.totalZerosChromaDc420
                                                                                             : set.totalZerosChromaDc422;
    uint32_t* word = stream;
    int32_t offset = startBit;
    // No block has a TotalCoeff of -1, so a decoder that leaves the count unset fails the
    // comparison below.
    int16_t numCoeff = -1;
    int64_t decoded[16];
    int64_t moved = 0;
    StatusCode st;
    auto decode = [&](auto tag) {
        using Coef = decltype(tag);
        Coef* block = reinterpret_cast<Coef*>(blockArena.placeAtEnd(static_cast<size_t>(n) * sizeof(Coef)));
        // The filler is nonzero, so in a block with coefficients the decoder must write the zeros
        // as well to match the source.
        std::fill(block, block + n, static_cast<Coef>(0x5B5B));
        Coef* pos = block;
        if constexpr (sizeof(Coef) == 2) {
            // The 4x4 forms get nC and the whole array of coefficient token tables, while the DC
            // forms get one fixed table, entry 3 for 4:2:0 and entry 4 for 4:2:2.
            if (form == k4x4s16)
                st = qev::impl::qeviDecodeCAVLCCoeffs_H264_1u16s(&word, &offset, &numCoeff, &pos, nC,
                                                                 static_cast<int16_t>(maxNumCoeff), set.coeffToken, tz,
                                                                 set.runBefore, scan);
            else if (form == kIdxs)
                st = qev::impl::qeviDecodeCAVLCCoeffsIdxs_H264_1u16s(&word, &offset, &numCoeff, &pos, nC,
                                                                     static_cast<int16_t>(maxNumCoeff), set.coeffToken,
                                                                     tz, set.runBefore, scan, startIdx, endIdx);
            else if (form == kDc420s16)
                st = qev::impl::qeviDecodeCAVLCChromaDcCoeffs_H264_1u16s(&word, &offset, &numCoeff, &pos,
                                                                         set.coeffToken[3], tz, set.runBefore);
            else
                st = qev::impl::qeviDecodeCAVLCChroma422DcCoeffs_H264_1u16s(&word, &offset, &numCoeff, &pos,
                                                                            set.coeffToken[4], tz, set.runBefore);
        } else {
            if (form == k4x4s32)
                st = qev::impl::qeviDecodeCAVLCCoeffs_H264_1u32s(&word, &offset, &numCoeff, &pos, nC,
                                                                 static_cast<int16_t>(maxNumCoeff), set.coeffToken, tz,
                                                                 set.runBefore, scan);
            else if (form == kDc420s32)
                st = qev::impl::qeviDecodeCAVLCChromaDcCoeffs_H264_1u32s(&word, &offset, &numCoeff, &pos,
                                                                         set.coeffToken[3], tz, set.runBefore);
            else
                st = qev::impl::qeviDecodeCAVLCChroma422DcCoeffs_H264_1u32s(&word, &offset, &numCoeff, &pos,
                                                                            set.coeffToken[4], tz, set.runBefore);
        }
        for (int i = 0; i < n; ++i) decoded[i] = block[i];
        // Counted in coefficients, not bytes, which is why it can be compared with n for both
        // widths.
        moved = pos - block;
        QEV_FUZZ_CHECK(blockArena.slackIntact());
    };
    if (wide)
        decode(int32_t{});
    else
        decode(int16_t{});

    QEV_FUZZ_CHECK(st == QEV_OK);
    QEV_FUZZ_CHECK(numCoeff == got.total);
    // The bit offset counts down from 31 at the start of a word, so the block begins 31 - startBit
    // bits in. With startBit 20 and 30 bits written, the cursor must be at bit 41.
    QEV_FUZZ_CHECK(cursorPosition(stream, word, offset) == 31 - startBit + static_cast<int64_t>(written));
    // For an empty block the decoder must leave the output pointer where it was, and the block's
    // contents are not compared.
    if (got.total == 0) {
        QEV_FUZZ_CHECK(moved == 0);
    } else {
        // The pointer advances by the whole block even when only part of it is coded, as with
        // kIdxs or a block of 15 coefficients.
        QEV_FUZZ_CHECK(moved == n);
        QEV_FUZZ_CHECK(std::equal(src, src + n, decoded));
    }
    QEV_FUZZ_CHECK(streamArena.slackIntact());
    return 0;
}
