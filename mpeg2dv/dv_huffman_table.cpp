// The DV code table builder: a two-part direct-lookup table of a code from two
// source lists, in one block from the allocation wrapper. The lists are
// trusted: their counts must match the records that follow and no record is
// longer than its part's width (a record fills only entries of its own part
// whatever it holds, since its base is masked to the width).
#include <algorithm>
#include <cstdint>

#include "frame/memory.h"
#include "qevvc.h"

namespace qev {
namespace {

constexpr uint32_t kEmptyEntry = 255;  // {length 255, payload 0, value 0}
// A part of width 31 alone would need 2^33 bytes.
constexpr uint32_t kMaxWidth = 30;

// Fills the 2^b entries of one part from its list; the second part stores
// its lengths 4 more.
void fillPart(const uint32_t* pList, uint32_t* pPart, uint32_t lengthBias) {
    const uint32_t width = pList[0];
    const uint32_t mask = (uint32_t{1} << width) - 1;
    const uint32_t* p = pList + 3;
    for (uint32_t length = 1; length <= width; ++length) {
        const int32_t count = static_cast<int32_t>(*p++);
        for (int32_t r = 0; r < count; ++r, p += 3) {
            const uint32_t shift = width - length;
            const uint32_t base = (p[0] << shift) & mask;
            const uint32_t entry = (length + lengthBias) | ((p[1] & 255u) << 8) | (((p[2] << 6) & 0xFFFFu) << 16);
            std::fill_n(pPart + base, size_t{1} << shift, entry);
        }
    }
}

}  // namespace

namespace impl {

StatusCode qeviInitAllocHuffmanTable_DV_32u(const uint32_t* pSrcTable1, const uint32_t* pSrcTable2,
                                            DvHuffmanTable** ppHuffTable) {
    if (!pSrcTable1 || !pSrcTable2 || !ppHuffTable) return QEV_ERR_NULL_PTR;
    const uint32_t width1 = pSrcTable1[0], width2 = pSrcTable2[0];
    // The size from the widths as given, exactly: a part too wide or a block
    // beyond the allocator's signed 32-bit count is refused before anything is asked.
    if (width1 > kMaxWidth || width2 > kMaxWidth) {
        *ppHuffTable = nullptr;
        return QEV_ERR_NO_MEMORY;
    }
    const uint64_t entries1 = uint64_t{1} << width1, entries2 = uint64_t{1} << width2;
    const uint64_t bytes = 4 * (entries1 + entries2);
    if (bytes > static_cast<uint64_t>(INT32_MAX)) {
        *ppHuffTable = nullptr;
        return QEV_ERR_NO_MEMORY;
    }
    auto* table = static_cast<uint32_t*>(ownMalloc_8u(static_cast<int32_t>(bytes)));
    *ppHuffTable = table;
    if (!table) return QEV_ERR_NO_MEMORY;
    std::fill_n(table, entries1 + entries2, kEmptyEntry);
    fillPart(pSrcTable1, table, 0);
    fillPart(pSrcTable2, table + entries1, 4);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
