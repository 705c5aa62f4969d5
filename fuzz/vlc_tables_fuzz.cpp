// The three table builders and the release on source lists made from the
// fuzzer's bytes. Every list ends flush against an unreadable page, so reading
// past its terminator faults. A list the rules allow must build exactly the
// table the layout prescribes (compared word for word with a plain model, the
// block no larger than it needs); a list that breaks them must be refused with
// one of the statuses its faults call for, with nothing stored; each code of a
// decode table must then decode to its record.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <vector>

#include "support/fuzz_api.h"
#include "support/fuzz_support.h"
#include "support/source_list.h"

using namespace qevfuzz;

namespace {

// The allocator rounds requests up to 64 bytes: the byte after that rounding
// must already be outside the block.
bool allocatedWithin(const void* block, size_t bytes) {
    const size_t rounded = (bytes + 63) / 64 * 64;
    return __asan_address_is_poisoned(static_cast<const char*>(block) + rounded) != 0;
}

// Decodes each code of an accepted decode list from a three-word stream
// flush against a guard page, the code at a fuzzed offset and fuzzed bits
// after it, and checks its value and length.
void decodeEveryCode(FuzzInput& in, const GeneratedList& source, const uint32_t* table, GuardedArena& arena) {
    const size_t limit = std::min<size_t>(source.records.size(), 16);
    for (size_t i = 0; i < limit; ++i) {
        const ListRecord& r = source.records[in.below(static_cast<uint32_t>(source.records.size()))];
        const int32_t start = static_cast<int32_t>(in.below(32));
        // Noise before the code (above the start bit) and after it.
        uint32_t words[3] = {in.u32(), in.u32(), in.u32()};
        const uint64_t pos = 31 - static_cast<uint64_t>(start);
        for (int64_t k = 0; k < r.length; ++k) {
            const uint64_t p = pos + static_cast<uint64_t>(k);
            const int64_t shift = r.length - 1 - k;
            const uint32_t bit = shift >= 32 ? 0 : (r.code >> shift) & 1u;
            const uint32_t mask = 1u << (31 - (p & 31));
            words[p >> 5] = bit != 0 ? (words[p >> 5] | mask) : (words[p >> 5] & ~mask);
        }
        uint32_t* stream = arena.placeCopy(words, 3);
        uint32_t* cursor = stream;
        int32_t offset = start;
        // A leaf whose value part is 0xF0F1 reads as the empty entry.
        StatusCode st;
        if (source.kind == ListKind::kValue) {
            int32_t value = 0;
            st = qev::impl::qeviDecodeHuffmanOne_1u32s(&cursor, &offset, &value, table);
            if ((static_cast<uint32_t>(r.value) & 0xFFFFFFu) == 0xF0F1u) {
                QEV_FUZZ_CHECK(st == QEV_ERR_VLC && value == 0xF0F1);
            } else {
                QEV_FUZZ_CHECK(st == QEV_OK);
                QEV_FUZZ_CHECK(value == static_cast<int32_t>(static_cast<uint32_t>(r.value) << 8) >> 8);
            }
        } else {
            uint8_t run = 0;
            int16_t level = 0;
            st = qev::impl::qeviDecodeHuffmanPair_1u16s(&cursor, &offset, table, &run, &level);
            if ((((static_cast<uint32_t>(r.level) << 8) | (static_cast<uint32_t>(r.run) & 0xFFu)) & 0xFFFFFFu) == 0xF0F1u) {
                QEV_FUZZ_CHECK(st == QEV_ERR_VLC && cursor == stream && offset == start);
            } else {
                QEV_FUZZ_CHECK(st == QEV_OK);
                QEV_FUZZ_CHECK(run == static_cast<uint8_t>(r.run) && level == static_cast<int16_t>(r.level));
            }
        }
        if (st == QEV_OK) QEV_FUZZ_CHECK(cursorPosition(stream, cursor, offset) == static_cast<int64_t>(pos) + r.length);
        QEV_FUZZ_CHECK(arena.slackIntact());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GuardedArena listArena(1 << 16);
    static GuardedArena streamArena(4096);
    FuzzInput in(data, size);
    const ListKind kind = static_cast<ListKind>(in.below(3));
    const GeneratedList source = generateList(in, kind, true);
    const std::vector<int32_t> words = source.words();
    if (words.size() * sizeof(int32_t) > listArena.capacity()) return 0;
    const int32_t* list = listArena.placeCopy(words.data(), words.size());

    const std::set<int32_t> expected = expectedStatuses(source);
    int32_t untouched = 0;
    void* const kUntouched = &untouched;
    void* table = kUntouched;
    StatusCode st;
    if (kind == ListKind::kValue)
        st = qev::impl::qeviHuffmanTableInitAlloc_32s(list, reinterpret_cast<VlcDecodeTable**>(&table));
    else if (kind == ListKind::kRunLevel)
        st = qev::impl::qeviHuffmanRunLevelTableInitAlloc_32s(list, reinterpret_cast<RunLevelDecodeTable**>(&table));
    else
        st = qev::impl::qeviCreateRLEncodeTable(list, reinterpret_cast<RunLevelEncodeTable**>(&table));
    QEV_FUZZ_CHECK(expected.count(st) == 1);
    QEV_FUZZ_CHECK(listArena.slackIntact());
    QEV_FUZZ_CHECK(std::equal(words.begin(), words.end(), list));
    if (st != QEV_OK) {
        QEV_FUZZ_CHECK(table == kUntouched);
        return 0;
    }
    QEV_FUZZ_CHECK(table != nullptr && table != kUntouched);

    if (kind == ListKind::kEncode) {
        const std::vector<int32_t> model = modelEncodeTable(source);
        const int32_t* t = static_cast<const int32_t*>(table);
        QEV_FUZZ_CHECK(std::equal(model.begin(), model.end(), t));
        QEV_FUZZ_CHECK(allocatedWithin(table, model.size() * sizeof(int32_t)));
    } else {
        const std::vector<uint32_t> model = modelDecodeTable(source);
        const uint32_t* t = static_cast<const uint32_t*>(table);
        QEV_FUZZ_CHECK(std::equal(model.begin(), model.end(), t));
        QEV_FUZZ_CHECK(allocatedWithin(table, model.size() * sizeof(uint32_t)));
        decodeEveryCode(in, source, t, streamArena);
    }
    QEV_FUZZ_CHECK(qev::impl::qeviHuffmanTableFree_32s(table) == QEV_OK);

    // Null arguments are refused before anything is read or stored.
    if (in.flag()) {
        void* kept = kUntouched;
        QEV_FUZZ_CHECK(qev::impl::qeviHuffmanTableInitAlloc_32s(nullptr, reinterpret_cast<VlcDecodeTable**>(&kept)) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(qev::impl::qeviHuffmanRunLevelTableInitAlloc_32s(nullptr, reinterpret_cast<RunLevelDecodeTable**>(&kept)) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(qev::impl::qeviCreateRLEncodeTable(nullptr, reinterpret_cast<RunLevelEncodeTable**>(&kept)) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(kept == kUntouched);
        QEV_FUZZ_CHECK(qev::impl::qeviHuffmanTableInitAlloc_32s(list, nullptr) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(qev::impl::qeviHuffmanRunLevelTableInitAlloc_32s(list, nullptr) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(qev::impl::qeviCreateRLEncodeTable(list, nullptr) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(qev::impl::qeviHuffmanTableFree_32s(nullptr) == QEV_ERR_NULL_PTR);
    }
    return 0;
}
