// The 3-row column passes over image rows against their formulas: source rows
// of exactly `count` samples touching an unreadable page at their start or end,
// the row a pass must not read made unreadable, both step signs, a column row
// that ends flush against an unreadable page at its last element plus canaries;
// the golden values of the 16-bit and signed 8-bit differences.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/guarded_rows.h"
#include "support/random.h"
#include "vpp/filters/int_pass_test_support.h"
#include "vpp/filters/int_passes.h"

namespace {

using inttest::Fill;
using qevtest::Rng;

// Element k = a * r0[k] + b * r1[k] + c * r2[k], wrapped to the element type.
template <typename T, typename E>
struct Column3Case {
    const char* name;
    void (*pass)(const T*, E*, int32_t, int32_t);
    int coef[3];
};

template <typename T, typename E>
void runCase(const Column3Case<T, E>& c, uint64_t seedBase) {
    for (int variant = 0; variant < 4; ++variant) {
        const bool flushFront = (variant & 1) != 0, negativeStep = (variant & 2) != 0;
        inttest::forEachCount(c.name, seedBase + 100 * static_cast<uint64_t>(variant),
                              [&](int count, Rng& rng, Fill fill, int) {
            SCOPED_TRACE(testing::Message() << "variant " << variant);
            const auto n = static_cast<size_t>(count);
            qevtest::GuardedRows src(n * sizeof(T), 3, flushFront);
            // Window row j; with a negative step the rows run upwards in memory.
            auto row = [&](int j) { return src.rowAs<T>(negativeStep ? 2 - j : j); };
            for (int j = 0; j < 3; ++j)
                for (size_t k = 0; k < n; ++k) row(j)[k] = inttest::drawSample<T>(rng, fill);
            inttest::RowBuffer<E> buf(n, inttest::roundUp16(n * sizeof(E)), rng);
            for (size_t k = 0; k < n; ++k) {
                int64_t v = 0;
                for (int j = 0; j < 3; ++j) v += c.coef[j] * int64_t{row(j)[k]};
                buf.set(k, static_cast<E>(sizeof(E) == 2 ? inttest::wrap16(v) : inttest::wrap32(v)));
            }
            // Expected elements are in buf's snapshot; clear what the pass writes.
            for (size_t k = 0; k < n; ++k) buf.data()[k] = static_cast<E>(~buf.get(k));
            for (int j = 0; j < 3; ++j)
                if (c.coef[j] == 0 && count > 0) inttest::makeUnreadable(row(j), n * sizeof(T));
            const int32_t step = negativeStep ? -src.step() : src.step();
            c.pass(row(0), buf.data(), count, step);
            ASSERT_TRUE(buf.matchesSnapshot());
        });
        if (::testing::Test::HasFatalFailure()) return;
    }
}

const Column3Case<uint8_t, int16_t> k8u[] = {
    {"DiffColumn3_8u16s", qev::ownDiffColumn3_8u16s, {-1, 0, 1}},
    {"ScharrColumn3_8u16s", qev::ownScharrColumn3_8u16s, {3, 10, 3}},
    {"SecondDiffColumn3_8u16s", qev::ownSecondDiffColumn3_8u16s, {1, -2, 1}},
};
const Column3Case<int8_t, int16_t> k8s[] = {
    {"DiffColumn3_8s16s", qev::ownDiffColumn3_8s16s, {-1, 0, 1}},
    {"ScharrColumn3_8s16s", qev::ownScharrColumn3_8s16s, {3, 10, 3}},
    {"SmoothColumn3_8s16s", qev::ownSmoothColumn3_8s16s, {1, 2, 1}},
    {"SecondDiffColumn3_8s16s", qev::ownSecondDiffColumn3_8s16s, {1, -2, 1}},
};
const Column3Case<int16_t, int32_t> k16s[] = {
    {"DiffColumn3_16s32s", qev::ownDiffColumn3_16s32s, {-1, 0, 1}},
};

TEST(IntColumn3Passes, MatchTheirFormulas) {
    uint64_t seed = 1000;
    for (const auto& c : k8u) runCase(c, seed += 1000);
    for (const auto& c : k8s) runCase(c, seed += 1000);
    for (const auto& c : k16s) runCase(c, seed += 1000);
}

// One element from the samples a (above), b (centre), c (below).
template <typename T, typename E>
int64_t single(void (*pass)(const T*, E*, int32_t, int32_t), int64_t a, int64_t b, int64_t c) {
    const T rows[3][1] = {{static_cast<T>(a)}, {static_cast<T>(b)}, {static_cast<T>(c)}};
    alignas(16) E buf[16 / sizeof(E)] = {};
    pass(rows[0], buf, 1, static_cast<int32_t>(sizeof(rows[0])));
    return buf[0];
}

TEST(IntColumn3Passes, GoldenValues) {
    // 16-bit differences are exact: -32768 above, 32767 below gives 65535.
    EXPECT_EQ(single(qev::ownDiffColumn3_16s32s, -32768, 0, 32767), 65535);
    EXPECT_EQ(single(qev::ownDiffColumn3_16s32s, 32767, 0, -32768), -65535);
    // Signed bytes: 127 above, -128 below gives -255; unsigned 255 reads as 255, signed as -1.
    EXPECT_EQ(single(qev::ownDiffColumn3_8s16s, 127, 0, -128), -255);
    EXPECT_EQ(single(qev::ownScharrColumn3_8u16s, 255, 255, 255), 16 * 255);
    EXPECT_EQ(single(qev::ownScharrColumn3_8s16s, -1, -1, -1), -16);
    EXPECT_EQ(single(qev::ownSecondDiffColumn3_8u16s, 0, 255, 0), -510);
    EXPECT_EQ(single(qev::ownSecondDiffColumn3_8s16s, -128, 127, -128), -510);
}

}  // namespace
