// The byte bit cursor's readers and writer against a bit-at-a-time model, in
// buffers that end (or, backwards, begin) exactly where the windows may reach.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "mpeg4/bit_cursor.h"
#include "support/guarded.h"
#include "support/mpeg4_coeffs_model.h"
#include "support/random.h"

namespace {

using qevtest::Rng;
using qevtest::mpeg4::BitString;
using qevtest::mpeg4::bitAt;

uint64_t modelBits(const uint8_t* base, int64_t from, int n, bool backward) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        if (backward)
            v |= uint64_t{bitAt(base, from - i)} << i;
        else
            v = (v << 1) | bitAt(base, from + i);
    }
    return v;
}

// Forwards, window32 reads the cursor byte and the 3 after it, window40 the 4
// after it; the stream ends right there against an unreadable page.
TEST(ByteBitCursor, ForwardWindows) {
    Rng rng(11);
    for (uint32_t offset = 0; offset < 8; ++offset)
        for (int wide = 0; wide < 2; ++wide) {
            const size_t bytes = wide != 0 ? 5 : 4;
            qevtest::GuardedBytes mem(bytes);
            for (size_t i = 0; i < bytes; ++i) mem.data()[i] = static_cast<uint8_t>(rng.next());
            const qev::ByteBitReader r{mem.data(), offset};
            if (wide != 0)
                EXPECT_EQ(r.window40() >> 31, modelBits(mem.data(), offset, 33, false)) << offset;
            else
                EXPECT_EQ(r.window32() >> 7, modelBits(mem.data(), offset, 25, false)) << offset;
        }
}

TEST(ByteBitCursor, BackwardWindows) {
    Rng rng(12);
    for (uint32_t offset = 0; offset < 8; ++offset)
        for (int wide = 0; wide < 2; ++wide) {
            const size_t bytes = wide != 0 ? 5 : 4;
            qevtest::GuardedBytes mem(bytes, true);  // the window's first byte follows the unreadable page
            for (size_t i = 0; i < bytes; ++i) mem.data()[i] = static_cast<uint8_t>(rng.next());
            const int64_t pos = 8 * static_cast<int64_t>(bytes - 1) + offset;
            const qev::ByteBitBackReader r{mem.data(), pos};
            if (wide != 0)
                EXPECT_EQ(r.window40() & ((uint64_t{1} << 33) - 1), modelBits(mem.data(), pos, 33, true)) << offset;
            else
                EXPECT_EQ(r.window32() & ((1u << 25) - 1), modelBits(mem.data(), pos, 25, true)) << offset;
            EXPECT_EQ(r.byte(), mem.data() + bytes - 1);
            EXPECT_EQ(r.offset(), offset);
        }
}

// The cursor after n bits from an offset: the byte that holds the next bit.
TEST(ByteBitCursor, StoreBackNamesTheByteOfTheNextBit) {
    struct Case {
        uint32_t offset, bits;
        ptrdiff_t byte;
        uint32_t after;
    } cases[] = {{0, 8, 1, 0}, {6, 3, 1, 1}, {0, 0, 0, 0}, {7, 1, 1, 0}, {3, 30, 4, 1}, {5, 11, 2, 0}};
    uint8_t stream[8] = {};
    for (const Case& c : cases) {
        uint8_t* p = stream;
        uint32_t off = c.offset;
        qev::ByteBitReader r = qev::ownOpenReader(&p, &off);
        r.skip(c.bits);
        qev::ownStoreReader(r, &p, &off);
        EXPECT_EQ(p - stream, c.byte) << c.offset << "+" << c.bits;
        EXPECT_EQ(off, c.after) << c.offset << "+" << c.bits;
    }
}

// Random codes of 1 to 32 bits from every offset: the bytes equal the model's,
// the leading bits of the first byte are kept, the free bits of the last byte
// are 0 and the byte after it is never touched.
TEST(ByteBitCursor, WriterMatchesABitAtATimeWriter) {
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const uint32_t offset = static_cast<uint32_t>(seed % 8);
        const uint8_t head = static_cast<uint8_t>(rng.next());
        const int count = static_cast<int>(rng.range(1, 70));
        std::vector<std::pair<uint32_t, uint32_t>> codes;
        BitString model(offset, head);
        for (int i = 0; i < count; ++i) {
            const uint32_t length = static_cast<uint32_t>(rng.range(1, 32));
            const uint32_t code = rng.next() >> (32 - length);
            codes.push_back({code, length});
            model.put(code, static_cast<int>(length));
        }
        const std::vector<uint8_t> expected = model.bytes();
        // One byte of slack behind the last written byte, then the unreadable page.
        qevtest::GuardedBytes mem(expected.size() + 1);
        std::memset(mem.data(), 0xC3, expected.size() + 1);
        mem.data()[0] = head;
        uint8_t* p = mem.data();
        uint32_t off = offset;
        qev::ByteBitWriter w = qev::ownOpenWriter(&p, &off);
        for (const auto& [code, length] : codes) w.put(code, length);
        qev::ownCloseWriter(w, &p, &off);
        ASSERT_EQ(std::vector<uint8_t>(mem.data(), mem.data() + expected.size()), expected);
        EXPECT_EQ(mem.data()[expected.size()], 0xC3);
        EXPECT_EQ(static_cast<uint64_t>(p - mem.data()) * 8 + off, model.bitCount());
    }
}

}  // namespace
