// The two variable-length-code decoders, over tables built from fuzzed source
// lists and over the fixed H.264 CAVLC tables, on fuzzed streams at a fuzzed
// bit offset. A bit-by-bit model of the table walk gives each code's entry and
// the bits the walk reads; the decoders must give that value (or -74 with the
// cursor rule of each decoder) and leave the cursor just after the code. The
// same codes are then decoded again from a copy of the stream that ends at the
// last word the walks needed, flush against an unreadable page, and must give
// the same results without touching the page. An offset byte from 0xF8 on
// first passes a bit offset outside 0..31, which must give -5 and change
// nothing.
#include <memory>
#include <vector>

#include "support/fuzz_api.h"
#include "support/fuzz_support.h"
#include "support/h264_vlc_data.h"
#include "support/source_list.h"

using namespace qevfuzz;
namespace h264 = qevtest::h264;

namespace {

constexpr uint32_t kEmptyValue = 0xF0F1u;

// The fixed tables: every H.264 CAVLC table at four lookup-level widths, and
// a run-level table over the coeff_token codes (run TotalCoeff, level
// TrailingOnes - 2, so that levels are negative too).
struct FixedTables {
    std::unique_ptr<h264::CavlcTableSet> sets[4];
    std::vector<const uint32_t*> value[4];
    std::vector<uint32_t*> runLevel;
    int32_t sumWidths[4] = {};

    ~FixedTables() {
        for (uint32_t* t : runLevel) qev::impl::qeviHuffmanTableFree_32s(t);
    }
    FixedTables() {
        constexpr int kSteps[4] = {1, 4, 8, 16};
        for (int i = 0; i < 4; ++i) {
            sets[i] = std::make_unique<h264::CavlcTableSet>(kSteps[i]);
            if (!sets[i]->ok()) fail("building the H.264 tables", __FILE__, __LINE__);
            const h264::CavlcTableSet& s = *sets[i];
            for (const VlcDecodeTable* t : s.coeffToken) value[i].push_back(t);
            for (int k = 1; k <= 15; ++k) value[i].push_back(s.totalZeros4x4[k]);
            for (int k = 1; k <= 3; ++k) value[i].push_back(s.totalZerosChromaDc420[k]);
            for (int k = 1; k <= 7; ++k) value[i].push_back(s.totalZerosChromaDc422[k]);
            for (int k = 1; k <= 7; ++k) value[i].push_back(s.runBefore[k]);
            sumWidths[i] = 16;  // no H.264 CAVLC code is longer than 16 bits
            for (int t = 0; t < 5; ++t) {
                std::vector<int32_t> source{0, 0};
                const auto codes = h264::coeffTokenCodes(static_cast<h264::CoeffTokenTable>(t));
                const auto widths = h264::uniformWidths(static_cast<int>(h264::maxCodeLength(codes)), kSteps[i]);
                source[1] = static_cast<int32_t>(widths.size());
                source.insert(source.end(), widths.begin(), widths.end());
                for (size_t length = 1; length <= h264::maxCodeLength(codes); ++length) {
                    const size_t countAt = source.size();
                    source.push_back(0);
                    for (const auto& c : codes) {
                        if (c.bits.size() != length) continue;
                        int32_t code = 0;
                        for (char ch : c.bits) code = code * 2 + (ch == '1' ? 1 : 0);
                        source.insert(source.end(), {code, c.value >> 8, (c.value & 0xFF) - 2});
                        ++source[countAt];
                    }
                }
                source.push_back(-1);
                RunLevelDecodeTable* table = nullptr;
                if (qev::impl::qeviHuffmanRunLevelTableInitAlloc_32s(source.data(), &table) != QEV_OK)
                    fail("building the run-level table", __FILE__, __LINE__);
                runLevel.push_back(table);
            }
        }
    }
};

struct CodeResult {
    StatusCode status;
    int64_t cursor;  // absolute bit position after the call
    int32_t value;
    uint8_t run;
    int16_t level;
    bool operator==(const CodeResult&) const = default;
};

// Decodes up to kMaxCodes codes in a row from `stream` at the start bit.
// With `model`, checks each against the walk model and records how far the
// walks read (reach, in bits from the stream's first bit).
std::vector<CodeResult> decodeRun(const uint32_t* stream, int32_t startBit, const uint32_t* table, bool pair,
                                  int count, bool model, int64_t& reach) {
    std::vector<CodeResult> results;
    uint32_t* cursor = const_cast<uint32_t*>(stream);
    int32_t offset = startBit;
    for (int i = 0; i < count; ++i) {
        const int64_t pos = cursorPosition(stream, cursor, offset);
        CodeResult r{};
        const int32_t kValueMark = 0x13579BDF;
        const uint8_t kRunMark = 0xC3;
        const int16_t kLevelMark = 0x2468;
        r.value = kValueMark;
        r.run = kRunMark;
        r.level = kLevelMark;
        if (pair)
            r.status = qev::impl::qeviDecodeHuffmanPair_1u16s(&cursor, &offset, table, &r.run, &r.level);
        else
            r.status = qev::impl::qeviDecodeHuffmanOne_1u32s(&cursor, &offset, &r.value, table);
        r.cursor = cursorPosition(stream, cursor, offset);
        QEV_FUZZ_CHECK(offset >= 0 && offset <= 31);
        if (model) {
            int64_t bitsRead = 0;
            const uint32_t entry = modelWalk(stream, static_cast<uint64_t>(pos), table, bitsRead);
            reach = std::max(reach, pos + bitsRead);
            const bool empty = (entry >> 8) == kEmptyValue;
            const int64_t after = pos + bitsRead - (entry & 0xFFu);
            if (pair) {
                QEV_FUZZ_CHECK(r.value == kValueMark);
                if (empty) {
                    // Nothing written, the cursor where it was.
                    QEV_FUZZ_CHECK(r.status == QEV_ERR_VLC && r.cursor == pos);
                    QEV_FUZZ_CHECK(r.run == kRunMark && r.level == kLevelMark);
                } else {
                    QEV_FUZZ_CHECK(r.status == QEV_OK && r.cursor == after);
                    QEV_FUZZ_CHECK(r.run == static_cast<uint8_t>(entry >> 8) && r.level == static_cast<int16_t>(entry >> 16));
                }
            } else {
                QEV_FUZZ_CHECK(r.run == kRunMark && r.level == kLevelMark);
                if (empty) {
                    // 61681 written, the cursor after every bit the walk read.
                    QEV_FUZZ_CHECK(r.status == QEV_ERR_VLC && r.value == 61681 && r.cursor == pos + bitsRead);
                } else {
                    QEV_FUZZ_CHECK(r.status == QEV_OK && r.cursor == after);
                    QEV_FUZZ_CHECK(r.value == static_cast<int32_t>(entry) >> 8);
                }
            }
        }
        results.push_back(r);
        if (pair && r.status != QEV_OK) break;
    }
    return results;
}

// A bit offset outside 0..31 gives -5 before anything is read or written.
void checkBadOffset(const uint32_t* table, uint32_t* stream, int32_t bad) {
    uint32_t* cursor = stream;
    int32_t offset = bad, value = 99;
    uint8_t run = 5;
    int16_t level = 6;
    QEV_FUZZ_CHECK(qev::impl::qeviDecodeHuffmanOne_1u32s(&cursor, &offset, &value, table) == QEV_ERR_BAD_ARG);
    QEV_FUZZ_CHECK(qev::impl::qeviDecodeHuffmanPair_1u16s(&cursor, &offset, table, &run, &level) == QEV_ERR_BAD_ARG);
    QEV_FUZZ_CHECK(cursor == stream && offset == bad && value == 99 && run == 5 && level == 6);
}

// Null arguments give -8 before anything is read or written.
void checkNulls(const uint32_t* table, uint32_t* stream) {
    uint32_t* cursor = stream;
    uint32_t* nullWord = nullptr;
    int32_t offset = 7, value = 99;
    uint8_t run = 5;
    int16_t level = 6;
    QEV_FUZZ_CHECK(qev::impl::qeviDecodeHuffmanOne_1u32s(nullptr, &offset, &value, table) == QEV_ERR_NULL_PTR);
    QEV_FUZZ_CHECK(qev::impl::qeviDecodeHuffmanOne_1u32s(&cursor, nullptr, &value, table) == QEV_ERR_NULL_PTR);
    QEV_FUZZ_CHECK(qev::impl::qeviDecodeHuffmanOne_1u32s(&cursor, &offset, &value, nullptr) == QEV_ERR_NULL_PTR);
    QEV_FUZZ_CHECK(qev::impl::qeviDecodeHuffmanOne_1u32s(&nullWord, &offset, &value, table) == QEV_ERR_NULL_PTR);
    QEV_FUZZ_CHECK(qev::impl::qeviDecodeHuffmanOne_1u32s(&cursor, &offset, nullptr, table) == QEV_ERR_NULL_PTR);
    QEV_FUZZ_CHECK(qev::impl::qeviDecodeHuffmanPair_1u16s(nullptr, &offset, table, &run, &level) == QEV_ERR_NULL_PTR);
    QEV_FUZZ_CHECK(qev::impl::qeviDecodeHuffmanPair_1u16s(&cursor, nullptr, table, &run, &level) == QEV_ERR_NULL_PTR);
    QEV_FUZZ_CHECK(qev::impl::qeviDecodeHuffmanPair_1u16s(&cursor, &offset, nullptr, &run, &level) == QEV_ERR_NULL_PTR);
    QEV_FUZZ_CHECK(qev::impl::qeviDecodeHuffmanPair_1u16s(&cursor, &offset, table, nullptr, &level) == QEV_ERR_NULL_PTR);
    QEV_FUZZ_CHECK(qev::impl::qeviDecodeHuffmanPair_1u16s(&cursor, &offset, table, &run, nullptr) == QEV_ERR_NULL_PTR);
    QEV_FUZZ_CHECK(qev::impl::qeviDecodeHuffmanPair_1u16s(&nullWord, &offset, table, &run, &level) == QEV_ERR_NULL_PTR);
    QEV_FUZZ_CHECK(cursor == stream && offset == 7 && value == 99 && run == 5 && level == 6 && nullWord == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FixedTables fixed;
    static GuardedArena streamArena(1 << 16);
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    const bool pair = (mode & 1) != 0;
    const int count = 1 + static_cast<int>((mode >> 1) & 7);
    const uint8_t offsetByte = in.byte();
    const int32_t startBit = offsetByte & 31;
    const uint8_t fillSel = in.byte();

    const uint32_t* table = nullptr;
    uint32_t* built = nullptr;
    int64_t sumWidths = 0;
    if ((mode & 0x10) != 0) {
        const int set = in.below(4);
        if (pair)
            table = fixed.runLevel[static_cast<size_t>(set) * 5 + in.below(5)];
        else
            table = fixed.value[static_cast<size_t>(set)][in.below(static_cast<uint32_t>(fixed.value[set].size()))];
        sumWidths = fixed.sumWidths[set] + 16;
    } else {
        const GeneratedList source = generateList(in, pair ? ListKind::kRunLevel : ListKind::kValue, false);
        const std::vector<int32_t> words = source.words();
        StatusCode st = pair ? qev::impl::qeviHuffmanRunLevelTableInitAlloc_32s(words.data(), &built)
                             : qev::impl::qeviHuffmanTableInitAlloc_32s(words.data(), &built);
        if (st != QEV_OK) return 0;  // a list without records
        table = built;
        for (int32_t w : source.widths) sumWidths += w;
    }

    // The stream, padded so that every walk finds its bits.
    const size_t bytes = std::min<size_t>(in.remaining(), 8192);
    const uint32_t fill = (fillSel & 3) == 0 ? 0u : ((fillSel & 3) == 1 ? ~0u : 0x5A5A5A5Au * fillSel);
    const size_t minWords = static_cast<size_t>((32 + sumWidths * count + 31) / 32) + 1;
    const std::vector<uint32_t> words = streamWords(in.rest(), bytes, minWords, fill, (fillSel & 4) != 0);
    uint32_t* stream = streamArena.placeCopy(words.data(), words.size());

    if (offsetByte >= 0xF8) {
        constexpr int32_t kBadOffsets[8] = {-1, 32, 33, INT32_MIN, INT32_MAX, -32, 64, 1000};
        checkBadOffset(table, stream, kBadOffsets[offsetByte & 7]);
    }

    int64_t reach = 0;
    const std::vector<CodeResult> first = decodeRun(stream, startBit, table, pair, count, true, reach);
    QEV_FUZZ_CHECK(streamArena.slackIntact());
    QEV_FUZZ_CHECK(std::equal(words.begin(), words.end(), stream));

    // Again with the stream cut after the last word any walk needed.
    const size_t needed = static_cast<size_t>((reach + 31) / 32);
    uint32_t* cut = streamArena.placeCopy(words.data(), needed);
    int64_t unused = 0;
    const std::vector<CodeResult> second = decodeRun(cut, startBit, table, pair, count, false, unused);
    QEV_FUZZ_CHECK(first == second);
    QEV_FUZZ_CHECK(streamArena.slackIntact());

    if ((fillSel & 0x80) != 0) checkNulls(table, stream);
    if (built != nullptr) qev::impl::qeviHuffmanTableFree_32s(built);
    return 0;
}
