// Exp-Golomb decoding: random ue(v)/se(v) codes at random bit positions
// against the definitions of clause 9.1, codes that do not fit the 16-bit
// result, runs of zeros too long for any code, and the cursor at word ends of
// a guarded stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qevvc.h"
#include "support/bit_writer.h"
#include "support/guarded.h"
#include "support/random.h"

namespace {

using qevtest::BitWriter;
using qevtest::Rng;

struct GuardedStream {
    explicit GuardedStream(const std::vector<uint32_t>& words) : mem(words.empty() ? 1 : words.size()) {
        std::copy(words.begin(), words.end(), mem.data());
    }
    uint32_t* at(size_t w) { return mem.data() + w; }
    qevtest::GuardedArray<uint32_t> mem;
};

int leadingZerosOf(uint64_t codeNum) {
    int m = 0;
    while (((codeNum + 1) >> (m + 1)) != 0) ++m;
    return m;
}

// What each export stores for codeNum: the value's low bits, or 0 when the
// code is too long for the result.
int16_t expected16(uint64_t codeNum, bool isSigned) {
    if (leadingZerosOf(codeNum) > 16) return 0;
    const int64_t v = !isSigned ? static_cast<int64_t>(codeNum)
                                : ((codeNum & 1) != 0 ? static_cast<int64_t>((codeNum + 1) / 2) : -static_cast<int64_t>(codeNum / 2));
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu));
}

int32_t expected32(uint64_t codeNum, bool isSigned) {
    const int64_t v = !isSigned ? static_cast<int64_t>(codeNum)
                                : ((codeNum & 1) != 0 ? static_cast<int64_t>((codeNum + 1) / 2) : -static_cast<int64_t>(codeNum / 2));
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu));
}

// Many codes back to back: lengths spread over 1 to 63 bits, the stream
// ending flush against an unreadable page with the last code's last bit at
// bit 0 of the last word.
TEST(ExpGolomb, RandomCodesMatchTheDefinition) {
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int startBit = static_cast<int>(rng.range(0, 31));
        BitWriter w(startBit, rng.coin());
        std::vector<uint64_t> codes;
        std::vector<qevtest::BitPosition> ends;
        for (int i = 0; i < 400; ++i) {
            const int m = static_cast<int>(rng.range(0, 31));
            const uint64_t codeNum = (uint64_t{1} << m) - 1 + (static_cast<uint64_t>(rng.next()) & ((uint64_t{1} << m) - 1));
            codes.push_back(codeNum);
            w.putUe(codeNum);
            ends.push_back(qevtest::positionAfter(startBit, w.bitCount()));
        }
        // Complete the last word with single-bit codes ("1", value 0).
        while (w.bitIndex() != 31) {
            codes.push_back(0);
            w.putUe(0);
            ends.push_back(qevtest::positionAfter(startBit, w.bitCount()));
        }
        GuardedStream s(w.words());
        for (bool wide : {false, true}) {
            for (bool isSigned : {false, true}) {
                uint32_t* p = s.at(0);
                int32_t bit = startBit;
                for (size_t i = 0; i < codes.size(); ++i) {
                    if (wide) {
                        int32_t v = 0x55555555;
                        ASSERT_EQ(qeviDecodeExpGolombOne_H264_1u32s(&p, &bit, &v, isSigned ? 7 : 0), QEV_OK);
                        ASSERT_EQ(v, expected32(codes[i], isSigned)) << "code " << i << " codeNum " << codes[i];
                    } else {
                        int16_t v = 0x5555;
                        ASSERT_EQ(qeviDecodeExpGolombOne_H264_1u16s(&p, &bit, &v, isSigned ? 1 : 0), QEV_OK);
                        ASSERT_EQ(v, expected16(codes[i], isSigned)) << "code " << i << " codeNum " << codes[i];
                    }
                    ASSERT_EQ(p, s.at(ends[i].word));
                    ASSERT_EQ(bit, ends[i].bit);
                }
            }
        }
    }
}

TEST(ExpGolomb, SmallAndBoundaryCodes) {
    struct Case {
        const char* bits;
        int32_t u16, s16, u32, s32;
        int consumed;
    };
    const Case cases[] = {
        {"1", 0, 0, 0, 0, 1},
        {"010", 1, 1, 1, 1, 3},
        {"011", 2, -1, 2, -1, 3},
        {"00100", 3, 2, 3, 2, 5},
        // Sixteen zeros, 1, sixteen ones: codeNum 131070.
        {"0000000000000000 1 1111111111111111", static_cast<int16_t>(65534), static_cast<int16_t>(-65535), 131070, -65535, 33},
        // Seventeen zeros, 1, seventeen info bits 0...01: the 16-bit export skips them.
        {"00000000000000000 1 00000000000000001", 0, 0, 131072, -65536, 35},
        // Thirty-one zeros, 1, thirty-one ones: codeNum 2^32 - 2, the largest there is.
        {"0000000000000000000000000000000 1 1111111111111111111111111111111", 0, 0, -2, INT32_MIN + 1, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        for (int startBit : {31, 3, 0}) {
            BitWriter w(startBit);
            w.putCode(c.bits);
            w.pad(0, 1);
            GuardedStream s(w.words());
            const auto end = qevtest::positionAfter(startBit, static_cast<uint64_t>(c.consumed));
            const int32_t want[4] = {c.u16, c.s16, c.u32, c.s32};
            for (int form = 0; form < 4; ++form) {
                uint32_t* p = s.at(0);
                int32_t bit = startBit;
                int32_t got;
                if (form < 2) {
                    int16_t v = 0;
                    ASSERT_EQ(qeviDecodeExpGolombOne_H264_1u16s(&p, &bit, &v, static_cast<uint8_t>(form)), QEV_OK);
                    got = v;
                } else {
                    ASSERT_EQ(qeviDecodeExpGolombOne_H264_1u32s(&p, &bit, &got, form - 2), QEV_OK);
                }
                EXPECT_EQ(got, want[form]) << "form " << form;
                EXPECT_EQ(p, s.at(end.word));
                EXPECT_EQ(bit, end.bit);
            }
        }
    }
}

// A code whose 1 bit is the last bit of a word: the cursor reaches bit 31 of
// the next word before the info bits are read.
TEST(ExpGolomb, OneBitAtTheEndOfAWord) {
    BitWriter w(2);
    w.putCode("001 10");  // codeNum 5
    w.pad(0);
    GuardedStream s(w.words());
    uint32_t* p = s.at(0);
    int32_t bit = 2;
    int32_t v = 0;
    ASSERT_EQ(qeviDecodeExpGolombOne_H264_1u32s(&p, &bit, &v, 0), QEV_OK);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(p, s.at(1));
    EXPECT_EQ(bit, 29);
}

// More than 31 leading zeros start no code: -74, nothing moved or written,
// however long the run (here up to the unreadable page).
TEST(ExpGolomb, TooManyLeadingZeros) {
    for (int zeros : {32, 40, 200}) {
        SCOPED_TRACE(zeros);
        for (int startBit : {31, 0, 13}) {
            BitWriter w(startBit);
            for (int i = 0; i < zeros; ++i) w.putBit(0);
            w.putBit(1);
            w.pad(1, 2, 0xFFFFFFFFu);
            GuardedStream s(w.words());
            for (bool wide : {false, true}) {
                uint32_t* p = s.at(0);
                int32_t bit = startBit;
                int16_t v16 = 77;
                int32_t v32 = 77;
                const StatusCode st = wide ? qeviDecodeExpGolombOne_H264_1u32s(&p, &bit, &v32, 1)
                                           : qeviDecodeExpGolombOne_H264_1u16s(&p, &bit, &v16, 1);
                EXPECT_EQ(st, QEV_ERR_VLC);
                EXPECT_EQ(p, s.at(0));
                EXPECT_EQ(bit, startBit);
                EXPECT_EQ(v16, 77);
                EXPECT_EQ(v32, 77);
            }
        }
    }
    // A stream of nothing but zeros up to the unreadable page.
    GuardedStream zeros(std::vector<uint32_t>(1, 0));
    uint32_t* p = zeros.at(0);
    int32_t bit = 31;
    int32_t v = 0;
    EXPECT_EQ(qeviDecodeExpGolombOne_H264_1u32s(&p, &bit, &v, 0), QEV_ERR_VLC);
}

TEST(ExpGolomb, BadArguments) {
    GuardedStream s(std::vector<uint32_t>{0x80000000u});
    uint32_t* p = s.at(0);
    uint32_t* none = nullptr;
    int32_t bit = 31;
    int16_t v16 = 9;
    int32_t v32 = 9;
    EXPECT_EQ(qeviDecodeExpGolombOne_H264_1u16s(nullptr, &bit, &v16, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeExpGolombOne_H264_1u16s(&p, nullptr, &v16, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeExpGolombOne_H264_1u16s(&p, &bit, nullptr, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeExpGolombOne_H264_1u16s(&none, &bit, &v16, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeExpGolombOne_H264_1u32s(nullptr, &bit, &v32, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeExpGolombOne_H264_1u32s(&p, nullptr, &v32, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeExpGolombOne_H264_1u32s(&p, &bit, nullptr, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviDecodeExpGolombOne_H264_1u32s(&none, &bit, &v32, 0), QEV_ERR_NULL_PTR);
    for (int32_t badBit : {-1, 32, 33, INT32_MIN, INT32_MAX}) {
        bit = badBit;
        EXPECT_EQ(qeviDecodeExpGolombOne_H264_1u16s(&p, &bit, &v16, 1), QEV_ERR_BAD_ARG);
        EXPECT_EQ(qeviDecodeExpGolombOne_H264_1u32s(&p, &bit, &v32, 1), QEV_ERR_BAD_ARG);
        EXPECT_EQ(bit, badBit);
    }
    EXPECT_EQ(p, s.at(0));
    EXPECT_EQ(v16, 9);
    EXPECT_EQ(v32, 9);
}

}  // namespace
