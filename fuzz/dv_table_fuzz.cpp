// The DV code table builder on well-formed source lists made from the
// fuzzer's bytes: fuzzed widths (capped for speed), counts (zero and negative
// ones too), codes, payloads and values. Each list ends flush against an
// unreadable page, so reading past it faults; the table must equal the model
// (tests/support/dv_table_model.h) and be no larger than it needs. Widths that
// cannot be allocated must give -9 and a null table; null arguments -8.
//
// Input: flags (bit 0 a width that cannot be allocated, bit 1 a null
// argument), the two widths, then per length a count byte and 12 bytes per
// record, for the first list and then the second.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <vector>

#include "qevvc.h"
#include "support/dv_table_model.h"
#include "support/fuzz_api.h"
#include "support/fuzz_support.h"

using namespace qevfuzz;

namespace qev::impl {
decltype(::qeviInitAllocHuffmanTable_DV_32u) qeviInitAllocHuffmanTable_DV_32u;
}  // namespace qev::impl

namespace {

constexpr uint32_t kMaxWidths[2] = {14, 10};
constexpr int32_t kMaxRecords = 48;

std::vector<uint32_t> fuzzedList(FuzzInput& in, uint32_t width) {
    std::vector<uint32_t> l = {width, in.u32(), in.u32()};
    int32_t records = 0;
    for (uint32_t length = 1; length <= width; ++length) {
        const int32_t count = static_cast<int32_t>(static_cast<int8_t>(in.byte())) % 5;
        const size_t at = l.size();
        l.push_back(static_cast<uint32_t>(count));
        int32_t written = 0;
        for (; written < count && records < kMaxRecords; ++written, ++records) {
            l.push_back(in.u32());
            l.push_back(in.u32());
            l.push_back(in.u32());
        }
        if (count > 0) l[at] = static_cast<uint32_t>(written);  // the count matches its records
    }
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GuardedArena arena1(1 << 16), arena2(1 << 16);
    FuzzInput in(data, size);
    const uint8_t flags = in.byte();
    uint32_t widths[2] = {in.byte() % (kMaxWidths[0] + 1), in.byte() % (kMaxWidths[1] + 1)};
    if ((flags & 1) != 0) {
        constexpr uint32_t kWide[8] = {28, 29, 30, 31, 32, 33, 0x80000000u, 0xFFFFFFFFu};
        const uint32_t wide = kWide[(flags >> 2) & 7];
        widths[(flags >> 5) & 1] = wide;
        if (wide == 28) widths[0] = widths[1] = 28;  // 2^31 bytes: one too many
    }
    std::vector<uint32_t> l1 = (flags & 1) != 0 ? std::vector<uint32_t>{widths[0]} : fuzzedList(in, widths[0]);
    std::vector<uint32_t> l2 = (flags & 1) != 0 ? std::vector<uint32_t>{widths[1]} : fuzzedList(in, widths[1]);
    const uint32_t* p1 = arena1.placeCopy(l1.data(), l1.size());
    const uint32_t* p2 = arena2.placeCopy(l2.data(), l2.size());

    DvHuffmanTable* const kUnset = reinterpret_cast<DvHuffmanTable*>(uintptr_t{0x1000});
    DvHuffmanTable* table = kUnset;
    if ((flags & 2) != 0) {
        const int which = (flags >> 6) % 3;
        const StatusCode st = qev::impl::qeviInitAllocHuffmanTable_DV_32u(which == 0 ? nullptr : p1,
                                                                           which == 1 ? nullptr : p2,
                                                                           which == 2 ? nullptr : &table);
        QEV_FUZZ_CHECK(st == QEV_ERR_NULL_PTR && table == kUnset);
        return 0;
    }
    const StatusCode st = qev::impl::qeviInitAllocHuffmanTable_DV_32u(p1, p2, &table);
    if ((flags & 1) != 0) {
        QEV_FUZZ_CHECK(st == QEV_ERR_NO_MEMORY && table == nullptr);
        return 0;
    }
    QEV_FUZZ_CHECK(st == QEV_OK && table != nullptr);
    const std::vector<uint32_t> want = qevtest::dv::modelDvTable(l1.data(), l2.data());
    QEV_FUZZ_CHECK(std::equal(want.begin(), want.end(), table));
    // The allocator rounds requests up to 64 bytes: the byte after that rounding is outside the block.
    const size_t rounded = (want.size() * 4 + 63) / 64 * 64;
    QEV_FUZZ_CHECK(__asan_address_is_poisoned(reinterpret_cast<const char*>(table) + rounded) != 0);
    // The release of DV tables is the same function.
    // qeviFreeHuffmanTable_DV_32u is this function under a second name.
    QEV_FUZZ_CHECK(qev::impl::qeviHuffmanTableFree_32s(table) == QEV_OK);
    return 0;
}
