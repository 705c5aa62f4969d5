// Building and releasing variable-length-code tables from the caller's source
// lists. Every list is checked completely before the table block is obtained,
// so a list that would place an entry outside the block it sized (a code that
// is not prefix-free, a code longer than all levels together, an encode
// record whose run or level has no slot) is refused and nothing stays
// allocated.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/memory.h"
#include "frame/vlc.h"

namespace qev {
namespace {

// A level of width 28 already needs 2^30 bytes; wider levels cannot be sized
// in the 32-bit byte count of the allocator.
constexpr int32_t kMaxLevelWidth = 28;
// Link indices are read back from bits 8-31 by an arithmetic shift, so every
// subtable head must lie below 2^23.
constexpr int64_t kMaxLinkedTableWords = int64_t{1} << 23;
constexpr int64_t kMaxBytes = INT32_MAX;

// A code of a list: its L low bits, zero-extended beyond 32 bits.
struct Code {
    uint32_t bits;
    uint32_t length;
};

constexpr uint32_t maskToLength(uint32_t code, int64_t length) {
    return length >= 32 ? code : code & LowBitMaskTable[length];
}

// The first k bits of a code (k <= length).
constexpr uint32_t codePrefix(const Code& c, int64_t k) {
    const int64_t drop = static_cast<int64_t>(c.length) - k;
    return drop >= 32 ? 0u : c.bits >> drop;
}

// Bit-string order: by the common prefix, then shorter first, so a code that is
// a prefix of another sorts directly before some code it begins.
bool codeLess(const Code& a, const Code& b) {
    const int64_t common = std::min(a.length, b.length);
    const uint32_t pa = codePrefix(a, common), pb = codePrefix(b, common);
    if (pa != pb) return pa < pb;
    return a.length < b.length;
}

bool isPrefixOf(const Code& a, const Code& b) { return a.length <= b.length && codePrefix(b, a.length) == a.bits; }

// The parsed shape of a source list.
struct SpecShape {
    int32_t levels = 0;
    const int32_t* widths = nullptr;  // widths[0..levels-1]
    const int32_t* groups = nullptr;  // first count, code length 1
    int64_t records = 0;
};

// Reads N and checks it (-6); the widths are checked when the table uses them.
StatusCode readLevels(const int32_t* pSpec, SpecShape& shape) {
    const int32_t levels = pSpec[1];
    if (levels < 1) return QEV_ERR_SIZE;
    shape.levels = levels;
    shape.widths = pSpec + 2;
    shape.groups = pSpec + 2 + levels;
    return QEV_OK;
}

// Visits every record: fn(code, length, record) for each record in list order.
template <typename Fn>
void forEachRecord(const int32_t* groups, int32_t recordWords, Fn&& fn) {
    const int32_t* p = groups;
    for (int64_t length = 1;; ++length) {
        const int32_t count = *p++;
        if (count < 0) return;
        for (int32_t i = 0; i < count; ++i, p += recordWords) fn(length, p);
    }
}

// The leaf word of a record, s being the bits read beyond the code.
using LeafFn = uint32_t (*)(const int32_t* record, uint32_t s);

uint32_t valueLeaf(const int32_t* record, uint32_t s) { return (static_cast<uint32_t>(record[1]) << 8) | s; }

uint32_t runLevelLeaf(const int32_t* record, uint32_t s) {
    return (static_cast<uint32_t>(record[2]) << 16) | ((static_cast<uint32_t>(record[1]) & 0xFFu) << 8) | s;
}

StatusCode buildDecodeTable(const int32_t* pSpec, uint32_t** ppTable, int32_t recordWords, LeafFn leaf) {
    if (pSpec == nullptr || ppTable == nullptr) return QEV_ERR_NULL_PTR;
    SpecShape shape;
    if (StatusCode st = readLevels(pSpec, shape); st != QEV_OK) return st;
    const int32_t levels = shape.levels;
    int64_t totalBits = 0;
    for (int32_t j = 0; j < levels; ++j) {
        const int32_t w = shape.widths[j];
        if (w < 0 || w > kMaxLevelWidth) return QEV_ERR_SIZE;
        totalBits += w;
    }

    // Pass 1: count the records and refuse codes longer than all levels together.
    bool tooLong = false;
    forEachRecord(shape.groups, recordWords, [&](int64_t length, const int32_t*) {
        ++shape.records;
        if (length > totalBits) tooLong = true;
    });
    if (tooLong) return QEV_ERR_BAD_ARG;
    if (shape.records * static_cast<int64_t>(sizeof(Code)) > kMaxBytes) return QEV_ERR_SIZE;

    // The temporary list of codes; a list without records gets no block (-9).
    auto* codes = static_cast<Code*>(ownMalloc_8u(static_cast<int32_t>(shape.records * sizeof(Code))));
    if (codes == nullptr) return QEV_ERR_NO_MEMORY;
    int64_t n = 0;
    forEachRecord(shape.groups, recordWords, [&](int64_t length, const int32_t* rec) {
        codes[n++] = Code{maskToLength(static_cast<uint32_t>(rec[0]), length), static_cast<uint32_t>(length)};
    });

    // Prefix-free check and sizing on the codes in bit-string order: all codes
    // sharing a prefix are contiguous, so each distinct cum(j)-bit prefix of a
    // code longer than cum(j) (one subtable of level j + 1) starts where the
    // prefix changes.
    std::sort(codes, codes + n, codeLess);
    bool prefixFree = true;
    for (int64_t i = 1; i < n; ++i)
        if (isPrefixOf(codes[i - 1], codes[i])) prefixFree = false;
    int64_t words = 1 + (int64_t{1} << shape.widths[0]);
    bool linked = false;
    int64_t cum = 0;
    for (int32_t j = 0; prefixFree && j + 1 < levels; ++j) {
        cum += shape.widths[j];
        const int64_t subtableWords = 1 + (int64_t{1} << shape.widths[j + 1]);
        bool have = false;
        uint32_t last = 0;
        for (int64_t i = 0; i < n; ++i) {
            if (codes[i].length <= cum) continue;
            const uint32_t p = codePrefix(codes[i], cum);
            if (!have || p != last) {
                words += subtableWords;
                linked = true;
            }
            have = true;
            last = p;
        }
        if (words * 4 > kMaxBytes) break;
    }
    ownFree(codes);
    if (!prefixFree) return QEV_ERR_BAD_ARG;
    if (words * 4 > kMaxBytes || (linked && words > kMaxLinkedTableWords)) return QEV_ERR_SIZE;

    auto* table = static_cast<uint32_t*>(ownMalloc_8u(static_cast<int32_t>(words * 4)));
    if (table == nullptr) return QEV_ERR_NO_MEMORY;
    std::fill(table, table + words, kVlcEmptyEntry);
    table[0] = static_cast<uint32_t>(shape.widths[0]);

    // Pass 2, in list order: the subtables appear in the order their first code
    // needs them, exactly as the layout prescribes.
    uint32_t next = 1u + (1u << shape.widths[0]);
    forEachRecord(shape.groups, recordWords, [&](int64_t length, const int32_t* rec) {
        const Code code{maskToLength(static_cast<uint32_t>(rec[0]), length), static_cast<uint32_t>(length)};
        uint32_t head = 0;
        int64_t consumed = 0;
        for (int32_t j = 0;; ++j) {
            const int32_t w = shape.widths[j];
            const int64_t end = consumed + w;
            if (end < length) {
                const uint32_t index = codePrefix(code, end) & LowBitMaskTable[w];
                uint32_t& slot = table[head + 1 + index];
                if (!ownVlcIsLink(slot)) {
                    // Empty: the prefix check leaves no leaf on the path of a longer code.
                    slot = (next << 8) | kVlcLinkFlag;
                    table[next] = static_cast<uint32_t>(shape.widths[j + 1]);
                    next += 1u + (1u << shape.widths[j + 1]);
                }
                head = slot >> 8;
                consumed = end;
                continue;
            }
            const uint32_t s = static_cast<uint32_t>(end - length);
            const uint32_t tail = maskToLength(code.bits, length - consumed);
            const uint32_t first = head + 1 + (tail << s);
            const uint32_t entry = leaf(rec, s);
            for (uint32_t k = 0; k < (1u << s); ++k) table[first + k] = entry;
            return;
        }
    });
    *ppTable = table;
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviHuffmanTableInitAlloc_32s(const VlcTableSpec* pSpec, VlcDecodeTable** ppTable) {
    return buildDecodeTable(pSpec, ppTable, 2, valueLeaf);
}

StatusCode qeviHuffmanRunLevelTableInitAlloc_32s(const VlcTableSpec* pSpec, RunLevelDecodeTable** ppTable) {
    return buildDecodeTable(pSpec, ppTable, 3, runLevelLeaf);
}

// Run 255 marks the escape record, run 254 the end-of-block record; every
// other record needs a run of 0 to 63 and a level inside its run's row
// (1 <= |level| <= cnt(run) / 2), or its word would land outside the row.
StatusCode qeviCreateRLEncodeTable(const VlcTableSpec* pSpec, RunLevelEncodeTable** ppTable) {
    if (pSpec == nullptr || ppTable == nullptr) return QEV_ERR_NULL_PTR;
    SpecShape shape;
    if (StatusCode st = readLevels(pSpec, shape); st != QEV_OK) return st;

    constexpr int32_t kRuns = 64;
    int64_t count[kRuns] = {};
    int64_t maxLevel[kRuns] = {};
    int32_t maxRun = 0;
    uint32_t escape = 0, endOfBlock = 0;
    bool bad = false;
    forEachRecord(shape.groups, 3, [&](int64_t length, const int32_t* rec) {
        ++shape.records;
        const uint32_t field = (static_cast<uint32_t>(rec[0]) << 4) | static_cast<uint32_t>(length);
        const int32_t run = rec[1];
        const int64_t level = rec[2];
        if (run == 255) {
            escape |= field;
        } else if (run == 254) {
            endOfBlock |= field;
        } else if (run < 0 || run >= kRuns || level == 0) {
            bad = true;
        } else {
            ++count[run];
            maxLevel[run] = std::max(maxLevel[run], level < 0 ? -level : level);
            maxRun = std::max(maxRun, run);
        }
    });
    if (bad) return QEV_ERR_BAD_ARG;
    for (int32_t r = 0; r < kRuns; ++r)
        if (maxLevel[r] > count[r] / 2) return QEV_ERR_BAD_ARG;
    const int64_t bytes = (shape.records + 2 * int64_t{maxRun}) * 4 + 12;
    if (bytes > kMaxBytes) return QEV_ERR_SIZE;

    auto* table = static_cast<int32_t*>(ownMalloc_8u(static_cast<int32_t>(bytes)));
    if (table == nullptr) return QEV_ERR_NO_MEMORY;
    std::memset(table, 0, static_cast<size_t>(bytes));
    // Each header field keeps to its ten bits, so an oversized escape or
    // end-of-block code cannot change the largest run that readers rely on.
    table[0] = static_cast<int32_t>((escape & 0x3FFu) | ((endOfBlock & 0x3FFu) << 10) |
                                    (static_cast<uint32_t>(maxRun) << 20));
    int64_t centre = maxRun + 2 + count[0] / 2;  // word index of row 0's centre
    for (int32_t r = 0; r <= maxRun; ++r) {
        if (r > 0) centre += count[r - 1] / 2 + count[r] / 2 + 1;
        table[1 + r] = static_cast<int32_t>(centre * 4);
        table[centre] = count[r] == 0 ? -1 : static_cast<int32_t>(maxLevel[r]);
    }
    forEachRecord(shape.groups, 3, [&](int64_t length, const int32_t* rec) {
        const int32_t run = rec[1];
        if (run == 255 || run == 254) return;
        const int32_t row = table[1 + run] / 4;
        table[row + rec[2]] =
            static_cast<int32_t>((static_cast<uint32_t>(rec[0]) << 16) | static_cast<uint32_t>(length));
    });
    *ppTable = table;
    return QEV_OK;
}

StatusCode qeviHuffmanTableFree_32s(void* pTable) {
    if (pTable == nullptr) return QEV_ERR_NULL_PTR;
    ownFree(pTable);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
