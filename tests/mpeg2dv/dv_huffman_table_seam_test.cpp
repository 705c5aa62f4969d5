// What the DV code table builder asks of the core library: the size it
// requests at the largest widths that can be sized, and no request at all
// beyond them; a failed request gives -9 and a null table.
#include <gtest/gtest.h>

#include <cstdint>

#include "qevvc.h"
#include "support/double/qevcore_double.h"

namespace qev::impl {
decltype(::qeviInitAllocHuffmanTable_DV_32u) qeviInitAllocHuffmanTable_DV_32u;
}

namespace {

struct SizeCase {
    uint32_t b1, b2;
    int calls;         // requests to the core library
    int32_t bytes;     // the size of the request
};

const SizeCase kSizes[] = {
    {28, 27, 1, 1610612736}, {27, 28, 1, 1610612736}, {0, 0, 1, 8},       {10, 3, 1, 4 * (1024 + 8)},
    {28, 28, 0, 0},          {29, 0, 0, 0},           {30, 0, 0, 0},      {31, 0, 0, 0},
    {0, 30, 0, 0},           {32, 0, 0, 0},           {0xFFFFFFFFu, 0, 0, 0},
};

TEST(DvHuffmanTableSeam, SizeRequestsAtTheBoundary) {
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(testing::Message() << c.b1 << ", " << c.b2);
        coreDoubleReset();
        coreDoubleFailMalloc(true);
        const uint32_t l1[1] = {c.b1}, l2[1] = {c.b2};
        DvHuffmanTable* t = reinterpret_cast<DvHuffmanTable*>(uintptr_t{0x1000});
        EXPECT_EQ(qev::impl::qeviInitAllocHuffmanTable_DV_32u(l1, l2, &t), QEV_ERR_NO_MEMORY);
        EXPECT_EQ(t, nullptr);
        EXPECT_EQ(coreDoubleMallocCalls(), c.calls);
        if (c.calls != 0) EXPECT_EQ(coreDoubleLastMallocLen(), c.bytes);
    }
}

TEST(DvHuffmanTableSeam, TheTableComesFromTheCoreLibrary) {
    coreDoubleReset();
    const uint32_t l1[4] = {1, 0, 0, 0}, l2[1] = {0};
    DvHuffmanTable* t = nullptr;
    ASSERT_EQ(qev::impl::qeviInitAllocHuffmanTable_DV_32u(l1, l2, &t), QEV_OK);
    EXPECT_EQ(coreDoubleMallocCalls(), 1);
    EXPECT_EQ(coreDoubleLastMallocLen(), 12);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t[i], 0xFFu);
    qevFree(t);
}

}  // namespace
