// The DV code table builder against its model (tests/support/dv_table_model.h)
// on random well-formed lists, the worked cases, the refusals and the widths
// whose size cannot be allocated.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/dv_table_model.h"
#include "support/random.h"

namespace {

namespace dv = qevtest::dv;
using qevtest::Rng;

DvHuffmanTable* const kUntouched = reinterpret_cast<DvHuffmanTable*>(uintptr_t{0x1000});

// Builds, checks against the model and releases.
void expectTableOf(const std::vector<uint32_t>& l1, const std::vector<uint32_t>& l2) {
    DvHuffmanTable* table = kUntouched;
    ASSERT_EQ(qeviInitAllocHuffmanTable_DV_32u(l1.data(), l2.data(), &table), QEV_OK);
    ASSERT_NE(table, nullptr);
    const std::vector<uint32_t> want = dv::modelDvTable(l1.data(), l2.data());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(table[i], want[i]) << "entry " << i;
    EXPECT_EQ(qeviFreeHuffmanTable_DV_32u(table), QEV_OK);
}

TEST(DvHuffmanTable, RandomListsEqualTheModel) {
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        auto next = [&rng] { return rng.next(); };
        const uint32_t b1 = static_cast<uint32_t>(rng.range(0, 12)), b2 = static_cast<uint32_t>(rng.range(0, 8));
        const int32_t minCount = seed % 3 == 0 ? -3 : 0;
        expectTableOf(dv::randomSourceList(next, b1, minCount, 4), dv::randomSourceList(next, b2, minCount, 3));
    }
}

TEST(DvHuffmanTable, WorkedCases) {
    // Lists without records: every entry empty.
    expectTableOf({3, 0, 0, 0, 0, 0}, {0, 9, 9});
    DvHuffmanTable* t = nullptr;
    const std::vector<uint32_t> empty1 = {2, 0, 0, 0, 0}, empty2 = {1, 0, 0, 0};
    ASSERT_EQ(qeviInitAllocHuffmanTable_DV_32u(empty1.data(), empty2.data(), &t), QEV_OK);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(t[i], 0x000000FFu) << i;
    qeviFreeHuffmanTable_DV_32u(t);

    // Width 3: a length-1 record fills half the part, a length-3 one a single entry; the
    // second part stores length + 4; -1 and 255 as 0xFFC0 and 0x3FC0; only the low bits
    // of code, payload and value count. The zero and negative counts are skipped.
    const std::vector<uint32_t> l1 = {3, 77, 77,
                                      1, 0xFFFFFFFEu, 0x1AB, 0xFFFFFFFFu,   // L1: code 0
                                      0,                                    // L2: none
                                      1, 0x7, 0x5, 255};                    // L3: code 111
    const std::vector<uint32_t> l2 = {2, 0, 0, static_cast<uint32_t>(-2), 1, 0x6, 3, 0x400 + 5};  // L2: code 10
    ASSERT_EQ(qeviInitAllocHuffmanTable_DV_32u(l1.data(), l2.data(), &t), QEV_OK);
    const uint32_t want[12] = {1 | 0xAB00 | 0xFFC00000u, 1 | 0xAB00 | 0xFFC00000u, 1 | 0xAB00 | 0xFFC00000u,
                               1 | 0xAB00 | 0xFFC00000u, 0xFF, 0xFF, 0xFF, 3 | 0x0500 | 0x3FC00000u,
                               0xFF, 0xFF, 6 | 0x0300 | (5u * 64 << 16), 0xFF};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(t[i], want[i]) << i;
    qeviFreeHuffmanTable_DV_32u(t);
    expectTableOf(l1, l2);

    // A later record overwrites what an earlier one filled.
    expectTableOf({2, 0, 0, 1, 1, 1, 1, 1, 0x3, 2, 2}, {1, 0, 0, 2, 0, 1, 1, 0, 2, 2});
}

TEST(DvHuffmanTable, NullPointersAreRefusedInOrder) {
    const std::vector<uint32_t> l = {1, 0, 0, 0};
    DvHuffmanTable* t = kUntouched;
    EXPECT_EQ(qeviInitAllocHuffmanTable_DV_32u(nullptr, l.data(), &t), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviInitAllocHuffmanTable_DV_32u(l.data(), nullptr, &t), QEV_ERR_NULL_PTR);
    EXPECT_EQ(t, kUntouched);
    EXPECT_EQ(qeviInitAllocHuffmanTable_DV_32u(l.data(), l.data(), nullptr), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviInitAllocHuffmanTable_DV_32u(nullptr, nullptr, nullptr), QEV_ERR_NULL_PTR);
}

// Widths whose table cannot be sized in the allocator's signed 32-bit count:
// -9 with a null table and nothing read beyond word 0 of the lists.
TEST(DvHuffmanTable, WidthsBeyondTheAllocatableSize) {
    const uint32_t widths[][2] = {{28, 28}, {29, 0}, {0, 29}, {30, 0}, {31, 0}, {0, 31}, {32, 0}, {32, 32},
                                  {33, 1},  {64, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& w : widths) {
        const uint32_t l1[1] = {w[0]}, l2[1] = {w[1]};
        DvHuffmanTable* t = kUntouched;
        EXPECT_EQ(qeviInitAllocHuffmanTable_DV_32u(l1, l2, &t), QEV_ERR_NO_MEMORY) << w[0] << " " << w[1];
        EXPECT_EQ(t, nullptr);
    }
}

}  // namespace
