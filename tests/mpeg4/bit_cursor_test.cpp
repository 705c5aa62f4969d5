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

// A reader walks a random stream in random steps of 1 to 33 bits; every
// peek shows the model's bits. The stream ends 4 bytes after the byte of the
// last peek position (backwards: starts 4 bytes before it) against an
// unreadable page.
TEST(ByteBitCursor, ReadersMatchTheModel) {
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const bool backward = (seed & 1) != 0;
        std::vector<uint8_t> bytes(64);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng.next());
        std::vector<uint32_t> steps;
        int64_t walked = 0;
        while (walked < 8 * 40) {
            steps.push_back(static_cast<uint32_t>(rng.range(1, 33)));
            walked += steps.back();
        }
        const uint32_t offset = static_cast<uint32_t>(rng.range(0, 7));
        // The position of each peek, and how far the walk may read.
        int64_t at = 0;
        for (size_t i = 0; i + 1 < steps.size(); ++i) at += steps[i];
        const size_t lastByte = static_cast<size_t>((offset + at) / 8);
        if (!backward) {
            qevtest::GuardedBytes mem(lastByte + 5);
            std::copy(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(lastByte + 5), mem.data());
            qev::ByteBitReader r{mem.data(), offset};
            for (const uint32_t n : steps) {
                const uint64_t w = r.peek(n);
                ASSERT_EQ(w >> (64 - n), modelBits(mem.data(), static_cast<int64_t>(r.pos), static_cast<int>(n), false));
                r.skip(n);
            }
        } else {
            // Backwards from bit 8 * 59 + offset.
            const int64_t start = 8 * 59 + offset;
            const int64_t lowest = start - at;
            const size_t first = static_cast<size_t>(lowest / 8) - 4;
            qevtest::GuardedBytes mem(bytes.size() - first, true);
            std::copy(bytes.begin() + static_cast<ptrdiff_t>(first), bytes.end(), mem.data());
            qev::ByteBitBackReader r{mem.data(), start - static_cast<int64_t>(8 * first)};
            for (const uint32_t n : steps) {
                const uint64_t w = r.peek(n);
                ASSERT_EQ(w & ((uint64_t{1} << n) - 1), modelBits(mem.data(), r.pos, static_cast<int>(n), true));
                r.back(n);
            }
        }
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
        r.peek(33);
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
