// The seven CAVLC residual decoders with the H.264 tables (at four lookup-level
// widths, and now and then one table replaced by one built from a fuzzed
// list), fuzzed nC, maxNumCoeff, startIdx/endIdx, scan (entries outside 0..15
// too), bit offset (outside 0..31 too) and stream, and table-pointer arrays
// with null entries. Every input array, the stream and the coefficient block
// sit flush against unreadable pages.
//
// Checked on every call: the status is one the decoder documents for these
// arguments; -11, -5 (a bit offset outside 0..31) and a null argument change
// nothing; scan entries are used modulo 16; -74 puts the cursor back
// to the block's start; the coefficient pointer moves by exactly one block
// when coefficients were written and not at all otherwise; an empty block is
// not touched; a written block holds exactly TotalCoeff nonzero coefficients,
// all at positions the block form allows; nothing in front of the block
// changes; and everything the call gives must equal a plain bit-by-bit model
// of the decoder over the same tables. Decoded again with one-bit lookup
// levels, with the other sample width, and from a copy of the stream cut after
// the last word the block may need, a block must come out the same.
#include <algorithm>
#include <memory>
#include <vector>

#include "support/fuzz_api.h"
#include "support/fuzz_support.h"
#include "support/h264_vlc_data.h"
#include "support/source_list.h"

using namespace qevfuzz;
namespace h264 = qevtest::h264;

namespace {

enum Form { k4x4s16, k4x4s32, kIdxs, kDc420s16, kDc420s32, kDc422s16, kDc422s32, kForms };

bool is32(Form f) { return f == k4x4s32 || f == kDc420s32 || f == kDc422s32; }
bool is4x4(Form f) { return f == k4x4s16 || f == k4x4s32 || f == kIdxs; }
int blockSize(Form f) { return is4x4(f) ? 16 : (f == kDc420s16 || f == kDc420s32 ? 4 : 8); }
bool bitOffsetValid(int32_t bit) { return bit >= 0 && bit <= 31; }
// The same decoder with the other coefficient width.
Form partner(Form f) {
    switch (f) {
        case k4x4s16: return k4x4s32;
        case k4x4s32: return k4x4s16;
        case kDc420s16: return kDc420s32;
        case kDc420s32: return kDc420s16;
        case kDc422s16: return kDc422s32;
        case kDc422s32: return kDc422s16;
        default: return kForms;
    }
}

// A block needs at most: coeff_token 16 bits, 3 sign bits, 16 levels of at
// most 36 + 32 bits, total_zeros 9 bits and 15 run_before codes of 11 bits.
constexpr int64_t kMaxBlockBits = 16 + 3 + 16 * 68 + 9 + 15 * 11;
constexpr int kSteps[4] = {1, 4, 8, 16};

struct Tables {
    std::unique_ptr<h264::CavlcTableSet> sets[4];
    Tables() {
        for (int i = 0; i < 4; ++i) {
            sets[i] = std::make_unique<h264::CavlcTableSet>(kSteps[i]);
            if (!sets[i]->ok()) fail("building the H.264 tables", __FILE__, __LINE__);
        }
    }
};

// Where the arguments of one call live; `nullArg` names the argument passed as
// null (-1: none): 0 ppBitStream, 1 pBitOffset, 2 pNumCoeff, 3 ppPosCoefbuf,
// 4 the coeff_token table(s), 5 ppTblTotalZeros, 6 ppTblRunBefore, 7 pScan,
// 8 *ppBitStream, 9 *ppPosCoefbuf.
struct Args {
    Form form;
    int32_t nC;
    int16_t maxNumCoeff;
    int32_t startIdx, endIdx;
    const VlcDecodeTable* const* coeffToken;  // three entries (4x4) or one (chroma DC)
    const VlcDecodeTable* const* totalZeros;
    const VlcDecodeTable* const* runBefore;
    const int32_t* scan;
    int nullArg;
};

struct Outcome {
    StatusCode status;
    int64_t cursor;  // bits from the stream's first bit
    int16_t numCoeff;
    int64_t moved;  // how far the coefficient pointer moved, in coefficients
    int32_t coef[16];
    bool operator==(const Outcome&) const = default;
};

constexpr int16_t kNumCoeffMark = 0x7777;
constexpr int32_t kCoefMark = 0x5B5B5B5B;

template <typename Coef>
Outcome call(const Args& a, uint32_t* stream, int32_t startBit, GuardedArena& blockArena) {
    const int n = blockSize(a.form);
    Coef* block = reinterpret_cast<Coef*>(blockArena.placeAtEnd(static_cast<size_t>(n) * sizeof(Coef)));
    for (int i = 0; i < n; ++i) block[i] = static_cast<Coef>(kCoefMark);
    Coef* pos = a.nullArg == 9 ? nullptr : block;
    uint32_t* word = a.nullArg == 8 ? nullptr : stream;
    int32_t offset = startBit;
    int16_t numCoeff = kNumCoeffMark;

    uint32_t** ppBitStream = a.nullArg == 0 ? nullptr : &word;
    int32_t* pBitOffset = a.nullArg == 1 ? nullptr : &offset;
    int16_t* pNumCoeff = a.nullArg == 2 ? nullptr : &numCoeff;
    Coef** ppPos = a.nullArg == 3 ? nullptr : &pos;
    const VlcDecodeTable* const* token = a.nullArg == 4 ? nullptr : a.coeffToken;
    const VlcDecodeTable* dcToken = a.nullArg == 4 ? nullptr : a.coeffToken[0];
    const VlcDecodeTable* const* tz = a.nullArg == 5 ? nullptr : a.totalZeros;
    const VlcDecodeTable* const* rb = a.nullArg == 6 ? nullptr : a.runBefore;
    const int32_t* scan = a.nullArg == 7 ? nullptr : a.scan;

    StatusCode st = QEV_OK;
    if constexpr (sizeof(Coef) == 2) {
        switch (a.form) {
            case k4x4s16:
                st = qev::impl::qeviDecodeCAVLCCoeffs_H264_1u16s(ppBitStream, pBitOffset, pNumCoeff, ppPos, a.nC,
                                                                 a.maxNumCoeff, token, tz, rb, scan);
                break;
            case kIdxs:
                st = qev::impl::qeviDecodeCAVLCCoeffsIdxs_H264_1u16s(ppBitStream, pBitOffset, pNumCoeff, ppPos, a.nC,
                                                                     a.maxNumCoeff, token, tz, rb, scan, a.startIdx,
                                                                     a.endIdx);
                break;
            case kDc420s16:
                st = qev::impl::qeviDecodeCAVLCChromaDcCoeffs_H264_1u16s(ppBitStream, pBitOffset, pNumCoeff, ppPos,
                                                                         dcToken, tz, rb);
                break;
            default:
                st = qev::impl::qeviDecodeCAVLCChroma422DcCoeffs_H264_1u16s(ppBitStream, pBitOffset, pNumCoeff,
                                                                            ppPos, dcToken, tz, rb);
                break;
        }
    } else {
        switch (a.form) {
            case k4x4s32:
                st = qev::impl::qeviDecodeCAVLCCoeffs_H264_1u32s(ppBitStream, pBitOffset, pNumCoeff, ppPos, a.nC,
                                                                 a.maxNumCoeff, token, tz, rb, scan);
                break;
            case kDc420s32:
                st = qev::impl::qeviDecodeCAVLCChromaDcCoeffs_H264_1u32s(ppBitStream, pBitOffset, pNumCoeff, ppPos,
                                                                         dcToken, tz, rb);
                break;
            default:
                st = qev::impl::qeviDecodeCAVLCChroma422DcCoeffs_H264_1u32s(ppBitStream, pBitOffset, pNumCoeff,
                                                                            ppPos, dcToken, tz, rb);
                break;
        }
    }
    QEV_FUZZ_CHECK(blockArena.slackIntact());
    Outcome o{};
    o.status = st;
    o.cursor = word == nullptr ? -1 : cursorPosition(stream, word, offset);
    o.numCoeff = numCoeff;
    o.moved = pos == nullptr ? -1 : pos - block;
    for (int i = 0; i < n; ++i) o.coef[i] = static_cast<int32_t>(block[i]);
    return o;
}

Outcome call(const Args& a, uint32_t* stream, int32_t startBit, GuardedArena& blockArena) {
    return is32(a.form) ? call<int32_t>(a, stream, startBit, blockArena) : call<int16_t>(a, stream, startBit, blockArena);
}

constexpr int32_t kModelScan422[8] = {0, 2, 1, 4, 6, 3, 5, 7};

// The coeff_token pairs TotalCoeff/TrailingOnes in rank order for the
// restricted-range decoder: 0 <= nC < 2, 2 <= nC < 4, 4 <= nC.
constexpr uint8_t kRankLists[3][62][2] = {
    {
        {0, 0}, {1, 1}, {2, 2}, {3, 3}, {1, 0}, {2, 1}, {4, 3}, {3, 2}, {5, 3}, {2, 0}, {3, 1},
        {4, 2}, {6, 3}, {3, 0}, {4, 1}, {5, 2}, {7, 3}, {4, 0}, {5, 1}, {6, 2}, {8, 3}, {5, 0},
        {6, 1}, {7, 2}, {9, 3}, {6, 0}, {7, 1}, {8, 2}, {10, 3}, {7, 0}, {8, 1}, {9, 2}, {8, 0},
        {9, 0}, {9, 1}, {10, 2}, {11, 3}, {10, 0}, {10, 1}, {11, 2}, {12, 3}, {11, 0}, {11, 1}, {12, 2},
        {13, 3}, {12, 0}, {12, 1}, {13, 2}, {14, 3}, {13, 1}, {13, 0}, {14, 1}, {14, 2}, {15, 3}, {14, 0},
        {15, 1}, {15, 2}, {16, 3}, {15, 0}, {16, 1}, {16, 2}, {16, 0},
    },
    {
        {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {2, 1}, {5, 3}, {1, 0}, {3, 1}, {3, 2}, {6, 3},
        {2, 0}, {4, 1}, {4, 2}, {7, 3}, {3, 0}, {5, 1}, {5, 2}, {8, 3}, {4, 0}, {6, 1}, {6, 2},
        {5, 0}, {6, 0}, {7, 1}, {7, 2}, {9, 3}, {7, 0}, {8, 1}, {8, 2}, {10, 3}, {8, 0}, {9, 1},
        {9, 2}, {11, 3}, {9, 0}, {10, 1}, {10, 2}, {12, 3}, {10, 0}, {11, 1}, {11, 2}, {11, 0}, {12, 0},
        {12, 1}, {12, 2}, {13, 3}, {13, 0}, {13, 1}, {13, 2}, {14, 3}, {14, 0}, {14, 2}, {15, 3}, {14, 1},
        {15, 0}, {15, 1}, {15, 2}, {16, 3}, {16, 0}, {16, 1}, {16, 2},
    },
    {
        {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {2, 1}, {3, 2}, {8, 3},
        {3, 1}, {4, 2}, {4, 1}, {5, 2}, {5, 1}, {1, 0}, {6, 1}, {6, 2}, {9, 3}, {2, 0}, {7, 1},
        {7, 2}, {3, 0}, {4, 0}, {8, 1}, {8, 2}, {10, 3}, {5, 0}, {9, 2}, {6, 0}, {7, 0}, {8, 0},
        {9, 1}, {10, 2}, {11, 3}, {9, 0}, {10, 1}, {11, 2}, {12, 3}, {10, 0}, {11, 1}, {12, 2}, {13, 3},
        {11, 0}, {12, 1}, {13, 2}, {12, 0}, {13, 1}, {13, 0}, {14, 1}, {14, 2}, {14, 3}, {14, 0}, {15, 1},
        {15, 2}, {15, 3}, {15, 0}, {16, 1}, {16, 2}, {16, 3}, {16, 0},
    },
};

// A plain model of the decoders, read bit by bit with the same tables: what
// each call must give, statuses, cursor, count and block contents included
// (on -74 and on a missing table entry, the count and coefficients stay as
// far as decoding got, as documented).
Outcome modelDecode(const Args& a, const uint32_t* words, int32_t startBit) {
    const int n = blockSize(a.form);
    const bool wide = is32(a.form);
    Outcome o{};
    o.status = QEV_OK;
    o.numCoeff = kNumCoeffMark;
    for (int i = 0; i < n; ++i) o.coef[i] = wide ? kCoefMark : static_cast<int16_t>(kCoefMark);
    const int64_t start = 31 - startBit;
    int64_t pos = start;
    auto bits = [&](int count) {
        const uint32_t v = streamBits(words, static_cast<uint64_t>(pos), count);
        pos += count;
        return v;
    };
    auto failed = [&](StatusCode st, int64_t cursor) {
        o.status = st;
        o.cursor = cursor;
        return o;
    };
    auto walk = [&](const VlcDecodeTable* table, uint32_t& entry) {
        int64_t read = 0;
        entry = modelWalk(words, static_cast<uint64_t>(pos), table, read);
        if ((entry >> 8) == 0xF0F1u) return false;
        pos += read - (entry & 0xFFu);
        return true;
    };

    // coeff_token
    uint32_t totalCoeff = 0, trailingOnes = 0;
    const VlcDecodeTable* token = nullptr;
    const bool fixedLength = is4x4(a.form) && a.nC >= 8;
    if (is4x4(a.form)) {
        if (!fixedLength) token = a.coeffToken[a.nC < 2 ? 0 : (a.nC < 4 ? 1 : 2)];
    } else {
        token = a.coeffToken[0];
    }
    if (a.form == kDc420s16) {
        if (streamBit(words, static_cast<uint64_t>(pos)) == 1) {
            // "1", the sign, then total_zeros "1", "01", "001" or "000".
            const uint32_t sign = streamBit(words, static_cast<uint64_t>(pos + 1));
            int position = 3, length = 5;
            if (streamBit(words, static_cast<uint64_t>(pos + 2)) == 1) position = 0, length = 3;
            else if (streamBit(words, static_cast<uint64_t>(pos + 3)) == 1) position = 1, length = 4;
            else if (streamBit(words, static_cast<uint64_t>(pos + 4)) == 1) position = 2;
            std::fill(o.coef, o.coef + 4, 0);
            o.coef[position] = sign != 0 ? -1 : 1;
            o.numCoeff = 1;
            o.cursor = pos + length;
            o.moved = 4;
            return o;
        }
        if (streamBits(words, static_cast<uint64_t>(pos), 2) == 1) {
            o.numCoeff = 0;
            o.cursor = pos + 2;
            return o;
        }
    }
    if (!fixedLength && token == nullptr) return failed(QEV_ERR_NULL_PTR, start);
    if (fixedLength) {
        const uint32_t v = bits(6);
        totalCoeff = v == 3 ? 0 : (v >> 2) + 1;
        trailingOnes = v == 3 ? 0 : v & 3;
    } else {
        uint32_t entry;
        if (!walk(token, entry)) return failed(QEV_ERR_VLC, start);
        totalCoeff = (entry >> 16) & 0xFFu;
        trailingOnes = (entry >> 8) & 0xFFu;
    }

    // The positions of the form, and the total_zeros table a TotalCoeff selects.
    int capacity = n, maxCoeff = n, bias = 0;
    if (a.form == kIdxs) {
        const int range = a.endIdx - a.startIdx + 1;
        maxCoeff = std::min<int>(a.maxNumCoeff, 16);
        capacity = std::min(maxCoeff, range);
        bias = maxCoeff <= 4 ? 4 - maxCoeff : (maxCoeff <= 8 ? 8 - maxCoeff : (maxCoeff < 15 ? 16 - maxCoeff : 0));
        auto admitted = [&](uint32_t tc, uint32_t t1) {
            return static_cast<int>(tc) <= range && static_cast<int>(t1) <= std::min(range, 3);
        };
        if (range < 15 && !admitted(totalCoeff, trailingOnes)) {
            const auto& list = kRankLists[a.nC < 2 ? 0 : (a.nC < 4 ? 1 : 2)];
            int rank = -1;
            for (int r = 0; r < 62; ++r)
                if (list[r][0] == totalCoeff && list[r][1] == trailingOnes) rank = r;
            if (rank < 0) return failed(QEV_ERR_VLC, start);
            int count = 0;
            bool found = false;
            for (int r = 0; r < 62 && !found; ++r) {
                if (!admitted(list[r][0], list[r][1]) || ++count <= rank) continue;
                totalCoeff = list[r][0];
                trailingOnes = list[r][1];
                found = true;
            }
            if (!found) return failed(QEV_ERR_VLC, start);
        }
    } else if (is4x4(a.form)) {
        maxCoeff = capacity = a.maxNumCoeff;
    }
    if (trailingOnes > 3 || trailingOnes > totalCoeff || static_cast<int>(totalCoeff) > capacity)
        return failed(QEV_ERR_VLC, start);
    o.numCoeff = static_cast<int16_t>(totalCoeff);

    int64_t levels[16] = {};
    if (trailingOnes > 0) {
        const uint32_t signs = bits(static_cast<int>(trailingOnes));
        for (uint32_t i = 0; i < trailingOnes; ++i) levels[i] = ((signs >> (trailingOnes - 1 - i)) & 1u) != 0 ? -1 : 1;
    }
    if (totalCoeff == 0) {
        o.cursor = pos;
        return o;
    }
    std::fill(o.coef, o.coef + n, 0);

    // Levels (clause 9.2.2.1); levelCode in 32 bits for the 32-bit forms,
    // modulo 2^16 for the 16-bit ones.
    constexpr uint32_t kThreshold[6] = {0, 3, 6, 12, 24, 48};
    int suffixLength = totalCoeff > 10 && trailingOnes < 3 ? 1 : 0;
    for (uint32_t i = trailingOnes; i < totalCoeff; ++i) {
        int prefix = 0;
        while (streamBit(words, static_cast<uint64_t>(pos)) == 0) {
            if (++prefix > 35) return failed(QEV_ERR_VLC, start);
            ++pos;
        }
        ++pos;
        const uint32_t first = i == trailingOnes && trailingOnes < 3 ? 1 : 0;
        uint32_t magnitude, negative;
        if (prefix < 16) {
            int suffixBits;
            uint32_t base;
            if (suffixLength == 0) {
                suffixBits = prefix < 14 ? 0 : (prefix == 14 ? 4 : 12);
                base = prefix < 14 ? 1 : (prefix == 14 ? 8 : 16);
            } else {
                suffixBits = prefix < 15 ? suffixLength : 12;
                base = (static_cast<uint32_t>(prefix) << (suffixLength - 1)) + 1;
            }
            const uint32_t suffix = suffixBits > 0 ? bits(suffixBits) : static_cast<uint32_t>(prefix);
            magnitude = base + (suffix >> 1) + first;
            negative = suffix & 1;
        } else {
            const int suffixBits = prefix - 3;
            const uint64_t suffix = bits(suffixBits);
            uint64_t levelCode = (suffixLength == 0 ? 15 : 0) + (uint64_t{15} << suffixLength) + suffix +
                                 (uint64_t{1} << suffixBits) - 4096 + 2 * first;
            levelCode &= wide ? 0xFFFFFFFFull : 0xFFFFull;
            magnitude = static_cast<uint32_t>((levelCode >> 1) + 1);
            negative = static_cast<uint32_t>(levelCode & 1);
        }
        levels[i] = negative != 0 ? -int64_t{magnitude} : int64_t{magnitude};
        if (suffixLength == 0) suffixLength = 1;
        if (suffixLength < 6 && magnitude > kThreshold[suffixLength]) ++suffixLength;
    }

    int32_t totalZeros = 0;
    if (static_cast<int>(totalCoeff) < maxCoeff) {
        const VlcDecodeTable* table = a.totalZeros[totalCoeff + static_cast<uint32_t>(bias)];
        if (table == nullptr) return failed(QEV_ERR_NULL_PTR, pos);
        uint32_t entry;
        if (!walk(table, entry)) return failed(QEV_ERR_VLC, start);
        totalZeros = static_cast<int32_t>(entry) >> 8;
        if (totalZeros < 0 || totalZeros > capacity - static_cast<int>(totalCoeff)) return failed(QEV_ERR_VLC, start);
    }
    int32_t zerosLeft = totalZeros;
    for (int i = 0, remaining = static_cast<int>(totalCoeff); remaining > 0; ++i, --remaining) {
        int32_t run = zerosLeft;
        if (remaining >= 2 && zerosLeft >= 1) {
            const VlcDecodeTable* table = a.runBefore[zerosLeft];
            if (table == nullptr) return failed(QEV_ERR_NULL_PTR, pos);
            uint32_t entry;
            if (!walk(table, entry)) return failed(QEV_ERR_VLC, start);
            run = static_cast<int32_t>(entry) >> 8;
            if (run < 0 || run > zerosLeft) return failed(QEV_ERR_VLC, start);
        }
        const int p = zerosLeft + remaining - 1;
        const int raster = a.form == kIdxs          ? a.scan[a.startIdx + p] & 15
                           : is4x4(a.form)          ? a.scan[16 - a.maxNumCoeff + p] & 15
                           : n == 8                 ? kModelScan422[p]
                                                    : p;
        o.coef[raster] = wide ? static_cast<int32_t>(static_cast<uint32_t>(levels[i]))
                              : static_cast<int16_t>(static_cast<uint16_t>(levels[i]));
        zerosLeft -= run;
    }
    o.cursor = pos;
    o.moved = n;
    return o;
}

// The invariants of one call.
void checkOutcome(const Args& a, const Outcome& o, const uint32_t* stream, int32_t startBit, bool nullEntries) {
    const int n = blockSize(a.form);
    const int64_t start = 31 - int64_t{startBit};
    const bool untouchedBlock = std::all_of(o.coef, o.coef + n, [&](int32_t v) {
        return v == (is32(a.form) ? kCoefMark : static_cast<int16_t>(kCoefMark));
    });
    auto nothingChanged = [&] {
        QEV_FUZZ_CHECK(o.cursor == (a.nullArg == 8 ? -1 : start));
        QEV_FUZZ_CHECK(o.numCoeff == kNumCoeffMark);
        QEV_FUZZ_CHECK(untouchedBlock);
        QEV_FUZZ_CHECK(o.moved == (a.nullArg == 9 ? -1 : 0));
    };

    bool rangeFault = false;
    if (a.form == k4x4s16 || a.form == k4x4s32) rangeFault = (a.maxNumCoeff != 15 && a.maxNumCoeff != 16) || a.nC < 0;
    if (a.form == kIdxs) rangeFault = a.nC < 0 || a.startIdx < 0 || a.endIdx > 15 || a.endIdx < a.startIdx;

    // A bit offset outside 0..31 is refused after the null tests (in the 16-bit
    // 4:2:0 form, those of the cursor and the count) and the range checks. The
    // chroma DC forms take their coeff_token table as an argument, so a null
    // entry there is a null argument.
    if (!bitOffsetValid(startBit)) {
        const bool nullToken = !is4x4(a.form) && a.form != kDc420s16 && a.coeffToken[0] == nullptr;
        const bool nullFirst = (a.nullArg >= 0 && (a.form != kDc420s16 || a.nullArg <= 2 || a.nullArg == 8)) || nullToken;
        QEV_FUZZ_CHECK(o.status == (nullFirst ? QEV_ERR_NULL_PTR : rangeFault ? QEV_ERR_RANGE : QEV_ERR_BAD_ARG));
        return nothingChanged();
    }

    if (a.nullArg >= 0) {
        if (o.status == QEV_ERR_NULL_PTR) return nothingChanged();
        // The 16-bit 4:2:0 form decodes "1..." without tables and "01" without
        // tables or a block.
        QEV_FUZZ_CHECK(a.form == kDc420s16 && o.status == QEV_OK && a.nullArg >= 3 && a.nullArg != 8);
        const uint32_t firstTwo = streamBits(stream, static_cast<uint64_t>(start), 2);
        if (firstTwo >= 2) {
            QEV_FUZZ_CHECK(a.nullArg >= 4 && a.nullArg <= 6 && o.numCoeff == 1 && o.moved == 4);
        } else {
            QEV_FUZZ_CHECK(firstTwo == 1 && o.numCoeff == 0 && o.cursor == start + 2 && untouchedBlock);
            QEV_FUZZ_CHECK(o.moved == (a.nullArg == 9 ? -1 : 0));
        }
        return;
    }

    if (rangeFault) {
        QEV_FUZZ_CHECK(o.status == QEV_ERR_RANGE);
        return nothingChanged();
    }
    switch (o.status) {
        case QEV_ERR_VLC:
            QEV_FUZZ_CHECK(o.cursor == start);
            QEV_FUZZ_CHECK(o.moved == 0);
            return;
        case QEV_ERR_NULL_PTR:
            QEV_FUZZ_CHECK(nullEntries);
            QEV_FUZZ_CHECK(o.moved == 0);
            QEV_FUZZ_CHECK(o.cursor >= start && o.cursor <= start + kMaxBlockBits);
            return;
        case QEV_OK:
            break;
        default:
            QEV_FUZZ_CHECK(!"a status the decoders do not document");
    }

    // Which scan positions the block form may fill, as raster indices.
    bool allowed[16] = {};
    int capacity = n;
    if (a.form == kIdxs) {
        for (int32_t k = a.startIdx; k <= a.endIdx; ++k) allowed[a.scan[k] & 15] = true;
        capacity = std::min<int>(a.endIdx - a.startIdx + 1, a.maxNumCoeff);
    } else if (is4x4(a.form)) {
        for (int k = 16 - a.maxNumCoeff; k < 16; ++k) allowed[a.scan[k] & 15] = true;
        capacity = a.maxNumCoeff;
    } else {
        std::fill(allowed, allowed + n, true);
    }
    QEV_FUZZ_CHECK(o.numCoeff >= 0 && o.numCoeff <= capacity);
    QEV_FUZZ_CHECK(o.cursor > start && o.cursor <= start + kMaxBlockBits);
    if (o.numCoeff == 0) {
        QEV_FUZZ_CHECK(untouchedBlock);
        QEV_FUZZ_CHECK(o.moved == 0);
        return;
    }
    QEV_FUZZ_CHECK(o.moved == n);
    int nonzero = 0;
    for (int i = 0; i < n; ++i) {
        if (o.coef[i] == 0) continue;
        ++nonzero;
        QEV_FUZZ_CHECK(allowed[i]);
    }
    QEV_FUZZ_CHECK(nonzero == o.numCoeff);
}

bool fitsIn16(const Outcome& o, int n) {
    return std::all_of(o.coef, o.coef + n, [](int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; });
}

int32_t pickIndex(uint8_t b, uint8_t special, const int32_t (&specials)[8], int32_t modulo) {
    return b < special ? b % modulo : specials[b & 7];
}

// The zigzag or field scan, or a shuffled one; with seeds from 0xE000 on its
// entries are moved by multiples of 16 (the ends of the 32-bit range included),
// which the decoders must read as the entries & 15.
void makeScan(uint8_t lo, uint8_t hi, int32_t (&scan)[16]) {
    constexpr int32_t kZigzag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
    constexpr int32_t kField[16] = {0, 4, 1, 8, 12, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    const uint32_t seed = lo | (hi << 8);
    if (seed < 0x8000) return void(std::copy(kZigzag, kZigzag + 16, scan));
    if (seed < 0xA000) return void(std::copy(kField, kField + 16, scan));
    for (int i = 0; i < 16; ++i) scan[i] = i;
    uint32_t state = seed * 2654435761u;
    for (int i = 15; i > 0; --i) {
        state = state * 1664525u + 1013904223u;
        std::swap(scan[i], scan[(state >> 8) % static_cast<uint32_t>(i + 1)]);
    }
    if (seed < 0xE000) return;
    constexpr int32_t kMultiples[8] = {1, -1, 62, 4096, -(1 << 27), (1 << 27) - 1, 2, -3};
    for (int i = 0; i < 16; ++i) {
        state = state * 1664525u + 1013904223u;
        const uint32_t pick = (state >> 12) & 15;
        if (pick < 8) scan[i] += 16 * kMultiples[pick];
        else if (pick == 8 && scan[i] == 0) scan[i] = INT32_MIN;
        else if (pick == 9 && scan[i] == 15) scan[i] = INT32_MAX;
    }
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Tables tables;
    static GuardedArena streamArena(1 << 14), blockArena(4096), tokenArena(4096), tzArena(4096), rbArena(4096),
        scanArena(4096);
    FuzzInput in(data, size);

    // Header: 12 bytes, then the stream's length in words, the stream, and
    // (fuzzed-table mode) the bytes of the replacement table.
    const Form form = static_cast<Form>(in.below(kForms));
    const uint8_t flags = in.byte();
    const uint8_t nCByte = in.byte(), maxByte = in.byte(), startByte = in.byte(), endByte = in.byte();
    const uint8_t offsetByte = in.byte();
    const int32_t startBit = offsetByte & 31;
    const uint32_t nullMask = in.byte() | (static_cast<uint32_t>(in.byte()) << 8);
    const uint8_t nullArgByte = in.byte();
    const uint8_t scanLo = in.byte(), scanHi = in.byte();
    const size_t streamBytes = std::min<size_t>(static_cast<size_t>(in.byte()) * 4, in.remaining());
    const uint8_t* streamData = in.rest();
    for (size_t i = 0; i < streamBytes; ++i) in.byte();

    const int step = flags & 3;
    const bool nullEntries = (flags & 4) != 0;
    const bool fuzzedTable = (flags & 8) != 0;
    const bool nullArgMode = (flags & 0x30) == 0x30;
    const uint32_t fill = (flags >> 6) == 0 ? 0u : ((flags >> 6) == 1 ? ~0u : 0x9E3779B9u * (flags >> 6));

    Args a{};
    a.form = form;
    constexpr int32_t kNcSpecial[8] = {-1, -2, INT32_MIN, INT32_MAX, 8, 16, 100, -100};
    a.nC = pickIndex(nCByte, 0xC0, kNcSpecial, 12);
    constexpr int32_t kMaxSpecial[8] = {14, 0, -1, 17, 32767, -32768, 4, 8};
    constexpr int32_t kIdxSpecial[8] = {-1, 16, INT32_MIN, INT32_MAX, 15, 0, 17, -100};
    a.startIdx = pickIndex(startByte, 0xE0, kIdxSpecial, 16);
    a.endIdx = pickIndex(endByte, 0xE0, kIdxSpecial, 16);
    if (form == kIdxs) {
        const bool natural = (maxByte & 0x20) == 0 && a.startIdx >= 0 && a.endIdx <= 15 && a.startIdx <= a.endIdx;
        a.maxNumCoeff = static_cast<int16_t>(natural ? a.endIdx - a.startIdx + 1 : pickIndex(maxByte, 0xE0, kMaxSpecial, 17));
    } else {
        a.maxNumCoeff = static_cast<int16_t>(maxByte < 0xE0 ? ((maxByte & 1) != 0 ? 15 : 16) : kMaxSpecial[maxByte & 7]);
    }
    a.nullArg = -1;
    if (nullArgMode) {
        a.nullArg = nullArgByte % 10;
        if (a.nullArg == 7 && !is4x4(form)) a.nullArg = -1;
    }

    // The table-pointer arrays, each exactly as long as its largest index needs.
    const h264::CavlcTableSet& set = *tables.sets[step];
    std::vector<const VlcDecodeTable*> token, tz, rb;
    if (is4x4(form))
        token.assign(set.coeffToken, set.coeffToken + 3);
    else
        token.assign(1, set.coeffToken[form == kDc420s16 || form == kDc420s32 ? 3 : 4]);
    const int tzKind = form == kIdxs ? (a.maxNumCoeff <= 4 ? 1 : (a.maxNumCoeff <= 8 ? 2 : 0))
                                     : (is4x4(form) ? 0 : (blockSize(form) == 4 ? 1 : 2));
    if (tzKind == 0)
        tz.assign(set.totalZeros4x4, set.totalZeros4x4 + 16);
    else if (tzKind == 1)
        tz.assign(set.totalZerosChromaDc420, set.totalZerosChromaDc420 + 4);
    else
        tz.assign(set.totalZerosChromaDc422, set.totalZerosChromaDc422 + 8);
    rb.assign(set.runBefore, set.runBefore + (is4x4(form) ? 15 : blockSize(form) - 1));
    if (nullEntries) {
        uint32_t k = 0;
        for (auto* v : {&token, &tz, &rb})
            for (auto& t : *v)
                if (((nullMask >> (k++ % 16)) & 1u) != 0) t = nullptr;
    }

    // Fuzzed-table mode: one entry replaced by a table built from a fuzzed list.
    int32_t maxWidth = kSteps[step];
    VlcDecodeTable* replacement = nullptr;
    if (fuzzedTable) {
        const uint8_t which = in.byte();
        GeneratedList source = generateList(in, ListKind::kValue, false);
        for (ListRecord& r : source.records) {
            if (which % 3 == 0)
                r.value = static_cast<int32_t>((in.below(18) << 8) | in.below(5));  // TotalCoeff, TrailingOnes
            else
                r.value = static_cast<int32_t>(in.below(20)) - 2;
        }
        const std::vector<int32_t> list = source.words();
        if (qev::impl::qeviHuffmanTableInitAlloc_32s(list.data(), &replacement) == QEV_OK) {
            std::vector<const VlcDecodeTable*>& v = which % 3 == 0 ? token : (which % 3 == 1 ? tz : rb);
            v[(which / 3) % v.size()] = replacement;
            maxWidth = std::max(maxWidth, qevfuzz::maxWidth(source));
        }
    }

    a.coeffToken = tokenArena.placeCopy(token.data(), token.size());
    a.totalZeros = tzArena.placeCopy(tz.data(), tz.size());
    a.runBefore = rbArena.placeCopy(rb.data(), rb.size());
    int32_t scan[16];
    makeScan(scanLo, scanHi, scan);
    a.scan = scanArena.placeCopy(scan, 16);

    // The stream, at least as long as any block may read.
    const size_t minWords = static_cast<size_t>((32 + kMaxBlockBits + 31) / 32) + 1;
    const std::vector<uint32_t> words = streamWords(streamData, streamBytes, minWords, fill, (flags & 0x10) != 0);
    uint32_t* stream = streamArena.placeCopy(words.data(), words.size());

    // With an offset byte from 0xF8 on, the call is made first with a bit
    // offset outside 0..31, which must change nothing; then as usual.
    if (offsetByte >= 0xF8) {
        constexpr int32_t kBadOffsets[8] = {-1, 32, 33, INT32_MIN, INT32_MAX, -32, 64, 1000};
        const int32_t bad = kBadOffsets[offsetByte & 7];
        checkOutcome(a, call(a, stream, bad, blockArena), stream, bad, nullEntries);
        QEV_FUZZ_CHECK(std::equal(words.begin(), words.end(), stream));
    }

    const Outcome o = call(a, stream, startBit, blockArena);
    QEV_FUZZ_CHECK(streamArena.slackIntact());
    QEV_FUZZ_CHECK(std::equal(words.begin(), words.end(), stream));
    checkOutcome(a, o, stream, startBit, nullEntries);
    const bool rangeFault = is4x4(form) && (a.nC < 0 || (form == kIdxs ? a.startIdx < 0 || a.endIdx > 15 || a.endIdx < a.startIdx
                                                                       : a.maxNumCoeff != 15 && a.maxNumCoeff != 16));
    if (a.nullArg < 0 && !rangeFault) QEV_FUZZ_CHECK(modelDecode(a, stream, startBit) == o);

    if (a.nullArg < 0) {
        // One-bit lookup levels walk the same codes.
        if (!fuzzedTable && step != 0) {
            Args bitwise = a;
            const h264::CavlcTableSet& set1 = *tables.sets[0];
            std::vector<const VlcDecodeTable*> token1(token.size()), tz1(tz.size()), rb1(rb.size());
            for (size_t i = 0; i < token.size(); ++i)
                token1[i] = token[i] == nullptr ? nullptr
                                                : (is4x4(form) ? set1.coeffToken[i] : set1.coeffToken[blockSize(form) == 4 ? 3 : 4]);
            const VlcDecodeTable* const* tzSet1 = tzKind == 0 ? set1.totalZeros4x4
                                                              : (tzKind == 1 ? set1.totalZerosChromaDc420 : set1.totalZerosChromaDc422);
            for (size_t i = 0; i < tz.size(); ++i) tz1[i] = tz[i] == nullptr ? nullptr : tzSet1[i];
            for (size_t i = 0; i < rb.size(); ++i) rb1[i] = rb[i] == nullptr ? nullptr : set1.runBefore[i];
            bitwise.coeffToken = tokenArena.placeCopy(token1.data(), token1.size());
            bitwise.totalZeros = tzArena.placeCopy(tz1.data(), tz1.size());
            bitwise.runBefore = rbArena.placeCopy(rb1.data(), rb1.size());
            QEV_FUZZ_CHECK(call(bitwise, stream, startBit, blockArena) == o);
            a.coeffToken = tokenArena.placeCopy(token.data(), token.size());
            a.totalZeros = tzArena.placeCopy(tz.data(), tz.size());
            a.runBefore = rbArena.placeCopy(rb.data(), rb.size());
        }

        // The other coefficient width: the same block while every level fits
        // 16 bits (the 16-bit 4:2:0 form decodes blocks that start with "1" or
        // "01" without the caller's tables, so a replaced table may tell the
        // two apart).
        if (const Form other = partner(form); other != kForms && !(replacement != nullptr && blockSize(form) == 4)) {
            Args b = a;
            b.form = other;
            const Outcome p = call(b, stream, startBit, blockArena);
            checkOutcome(b, p, stream, startBit, nullEntries);
            const Outcome& wide = is32(form) ? o : p;
            const Outcome& narrow = is32(form) ? p : o;
            if (wide.status == QEV_OK && fitsIn16(wide, blockSize(form))) QEV_FUZZ_CHECK(narrow == wide);
        }

        // The stream cut after the last word the block may need: the bits it
        // consumed plus the lookahead of its widest lookup level. (The 16-bit
        // 4:2:0 form always looks at two bits when the first is 0, to tell
        // "01" from the table's codes; only a replaced table has a shorter one.)
        if (o.status == QEV_OK) {
            int64_t reach = o.cursor + maxWidth - 1;
            if (form == kDc420s16) reach = std::max<int64_t>(reach, 31 - startBit + 2);
            const size_t needed = static_cast<size_t>((reach + 31) / 32);
            uint32_t* cut = streamArena.placeCopy(words.data(), needed);
            QEV_FUZZ_CHECK(call(a, cut, startBit, blockArena) == o);
            QEV_FUZZ_CHECK(streamArena.slackIntact());
        }
    }
    if (replacement != nullptr) qev::impl::qeviHuffmanTableFree_32s(replacement);
    return 0;
}
