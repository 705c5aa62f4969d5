// The 5-tap row passes and 5-row column passes against their formulas: image
// rows of exactly count - 1 + 4d samples touching an unreadable page at their
// start or end, profile rows whose whole 16-byte groups end flush against an
// unreadable page, rows a column pass must not read made unreadable, outputs
// with canaries; the division by 571 over every sum of the 8-bit and 16-bit
// ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/guarded.h"
#include "support/random.h"
#include "vpp/filters/int_pass_test_support.h"
#include "vpp/filters/int_passes.h"

namespace {

using inttest::Fill;
using qevtest::Rng;

// ---------------------------------------------------------------- row passes

// Up to three profile rows, each a set of five tap coefficients.
template <typename T, typename E>
struct Row5Case {
    const char* name;
    // Outputs come as an array so that one signature serves the one-row and three-row passes; a
    // one-row case uses rows[0], and the other entries stay null.
    void (*pass)(const T* src, E* const* rows, int32_t count);
    // Samples between neighbouring taps: output x reads x, x + d and so on up to x + 4d, which
    // keeps interleaved channels apart.
    int d;
    int rows;
    int coef[3][5];
};

// The lambdas capture nothing, so they convert to the plain function pointer in Row5Case; T and E
// are arguments because the lambda's parameters must have exactly the types of that pointer.
#define QEV_PROFILES(fn, T, E) [](const T* s, E* const* r, int32_t n) { qev::fn(s, r[0], r[1], r[2], n); }
#define QEV_ONE_ROW(fn, T, E) [](const T* s, E* const* r, int32_t n) { qev::fn(s, r[0], n); }

// Runs one pass over counts 0 to 70 and compares its rows with a 64-bit sum of the taps. The
// buffers are sized to the permitted reads and writes, so a pass that goes too far faults or
// breaks a canary even if its values are right.
template <typename T, typename E>
void runRowCase(const Row5Case<T, E>& c, uint64_t seedBase) {
    inttest::forEachCount(c.name, seedBase, [&](int count, Rng& rng, Fill fill, int) {
        const size_t n = static_cast<size_t>(count);
        // The last output, x = count - 1, reads up to x + 4d: count 5 with d 3 takes 5 + 12 = 17
        // samples. For count 0 no sample may be read at all.
        const size_t taps = count > 0 ? n + 4 * static_cast<size_t>(c.d) : 0;
        // One row cannot be flush at both ends, so parity decides: odd counts catch reads in front
        // of the row, even counts reads past its end.
        inttest::SourceRow<T> src(taps, 0, count % 2 == 1, rng);
        for (size_t k = 0; k < taps; ++k) src.set(k, inttest::drawSample<T>(rng, fill));
        const size_t room = inttest::roundUp16(n * sizeof(E));
        std::vector<std::unique_ptr<inttest::RowBuffer<E>>> rows;
        E* outs[3] = {};
        for (int r = 0; r < c.rows; ++r) {
            // The whole room counts as used, so a pass may fill its last 16-byte group: 5 elements
            // of int16_t take 10 bytes, and elements 5 to 7 may hold anything.
            rows.push_back(std::make_unique<inttest::RowBuffer<E>>(room / sizeof(E), room, rng));
            outs[r] = rows.back()->data();
        }
        c.pass(src.data(), outs, count);
        for (int r = 0; r < c.rows; ++r) {
            ASSERT_TRUE(rows[static_cast<size_t>(r)]->canariesIntact()) << "profile row " << r;
            for (size_t x = 0; x < n; ++x) {
                int64_t v = 0;
                for (int t = 0; t < 5; ++t) v += c.coef[r][t] * int64_t{src.get(x + static_cast<size_t>(t * c.d))};
                // wrap16 returns a signed value and the cast to E turns it back for uint16_t rows:
                // the third Gauss profile over samples of 255 gives 255 * 255 = 65025, wrapped to
                // -511, then 65025 again.
                const auto want = static_cast<E>(sizeof(E) == 2 ? inttest::wrap16(v) : inttest::wrap32(v));
                ASSERT_EQ(rows[static_cast<size_t>(r)]->get(x), want) << "profile row " << r << " element " << x;
            }
        }
    });
}

// The Laplace profiles sum to -12, 0 and 24. Taken in the order 0, 1, 2, 1, 0 they add up to 0, so
// a constant image cancels in a column pass with weights of 1.
const Row5Case<uint8_t, int16_t> kRows8u[] = {
    {"LaplaceRow5_8u16s_C1", QEV_PROFILES(ownLaplaceRow5_8u16s_C1, uint8_t, int16_t), 1, 3,
     {{-1, -3, -4, -3, -1}, {-3, 0, 6, 0, -3}, {-4, 6, 20, 6, -4}}},
    {"LaplaceRow5_8u16s_C3", QEV_PROFILES(ownLaplaceRow5_8u16s_C3, uint8_t, int16_t), 3, 3,
     {{-1, -3, -4, -3, -1}, {-3, 0, 6, 0, -3}, {-4, 6, 20, 6, -4}}},
    {"LaplaceRow5_8u16s_C4", QEV_PROFILES(ownLaplaceRow5_8u16s_C4, uint8_t, int16_t), 4, 3,
     {{-1, -3, -4, -3, -1}, {-3, 0, 6, 0, -3}, {-4, 6, 20, 6, -4}}},
    {"SmoothRow5_8u16s_C1", QEV_ONE_ROW(ownSmoothRow5_8u16s_C1, uint8_t, int16_t), 1, 1, {{1, 4, 6, 4, 1}}},
    {"DiffRow5_8u16s_C1", QEV_ONE_ROW(ownDiffRow5_8u16s_C1, uint8_t, int16_t), 1, 1, {{1, 2, 0, -2, -1}}},
    {"SecondDiffRow5_8u16s_C1", QEV_ONE_ROW(ownSecondDiffRow5_8u16s_C1, uint8_t, int16_t), 1, 1, {{1, 0, -2, 0, 1}}},
};
// These profiles sum to 30, 128 and 255. In the order 0, 1, 2, 1, 0 that makes 2 * (30 + 128) +
// 255 = 571, the divisor of the Gauss column passes; changing a coefficient changes the divisor
// too.
const Row5Case<uint8_t, uint16_t> kGaussRows8u[] = {
    {"GaussRow5_8u16u_C1", QEV_PROFILES(ownGaussRow5_8u16u_C1, uint8_t, uint16_t), 1, 3,
     {{2, 7, 12, 7, 2}, {7, 31, 52, 31, 7}, {12, 52, 127, 52, 12}}},
    {"GaussRow5_8u16u_C3", QEV_PROFILES(ownGaussRow5_8u16u_C3, uint8_t, uint16_t), 3, 3,
     {{2, 7, 12, 7, 2}, {7, 31, 52, 31, 7}, {12, 52, 127, 52, 12}}},
    {"GaussRow5_8u16u_C4", QEV_PROFILES(ownGaussRow5_8u16u_C4, uint8_t, uint16_t), 4, 3,
     {{2, 7, 12, 7, 2}, {7, 31, 52, 31, 7}, {12, 52, 127, 52, 12}}},
};
const Row5Case<int8_t, int16_t> kRows8s[] = {
    {"LaplaceRow5_8s16s_C1", QEV_PROFILES(ownLaplaceRow5_8s16s_C1, int8_t, int16_t), 1, 3,
     {{-1, -3, -4, -3, -1}, {-3, 0, 6, 0, -3}, {-4, 6, 20, 6, -4}}},
    {"SmoothRow5_8s16s_C1", QEV_ONE_ROW(ownSmoothRow5_8s16s_C1, int8_t, int16_t), 1, 1, {{1, 4, 6, 4, 1}}},
    {"DiffRow5_8s16s_C1", QEV_ONE_ROW(ownDiffRow5_8s16s_C1, int8_t, int16_t), 1, 1, {{1, 2, 0, -2, -1}}},
    {"SecondDiffRow5_8s16s_C1", QEV_ONE_ROW(ownSecondDiffRow5_8s16s_C1, int8_t, int16_t), 1, 1, {{1, 0, -2, 0, 1}}},
};
const Row5Case<int16_t, int32_t> kRows16s[] = {
    {"LaplaceRow5_16s32s_C1", QEV_PROFILES(ownLaplaceRow5_16s32s_C1, int16_t, int32_t), 1, 3,
     {{-1, -3, -4, -3, -1}, {-3, 0, 6, 0, -3}, {-4, 6, 20, 6, -4}}},
    {"LaplaceRow5_16s32s_C3", QEV_PROFILES(ownLaplaceRow5_16s32s_C3, int16_t, int32_t), 3, 3,
     {{-1, -3, -4, -3, -1}, {-3, 0, 6, 0, -3}, {-4, 6, 20, 6, -4}}},
    {"LaplaceRow5_16s32s_C4", QEV_PROFILES(ownLaplaceRow5_16s32s_C4, int16_t, int32_t), 4, 3,
     {{-1, -3, -4, -3, -1}, {-3, 0, 6, 0, -3}, {-4, 6, 20, 6, -4}}},
    {"GaussRow5_16s32s_C1", QEV_PROFILES(ownGaussRow5_16s32s_C1, int16_t, int32_t), 1, 3,
     {{2, 7, 12, 7, 2}, {7, 31, 52, 31, 7}, {12, 52, 127, 52, 12}}},
    {"GaussRow5_16s32s_C3", QEV_PROFILES(ownGaussRow5_16s32s_C3, int16_t, int32_t), 3, 3,
     {{2, 7, 12, 7, 2}, {7, 31, 52, 31, 7}, {12, 52, 127, 52, 12}}},
    {"GaussRow5_16s32s_C4", QEV_PROFILES(ownGaussRow5_16s32s_C4, int16_t, int32_t), 4, 3,
     {{2, 7, 12, 7, 2}, {7, 31, 52, 31, 7}, {12, 52, 127, 52, 12}}},
};

TEST(IntPass5, RowPassesMatchTheirFormulas) {
    // forEachCount adds the count, at most 70, so steps of 1000 keep the seeds of the cases apart.
    // A case put in the middle changes the data of those after it.
    uint64_t seed = 1000;
    for (const auto& c : kRows8u) runRowCase(c, seed += 1000);
    for (const auto& c : kGaussRows8u) runRowCase(c, seed += 1000);
    for (const auto& c : kRows8s) runRowCase(c, seed += 1000);
    for (const auto& c : kRows16s) runRowCase(c, seed += 1000);
}

// ---------------------------------------------------------------- column passes

// out = finish(S), S the sum of coef[j] * rj taken in the pass's arithmetic.
template <typename E, typename O>
struct Column5Case {
    const char* name;
    void (*pass)(const E*, const E*, const E*, const E*, const E*, O*, int32_t);
    // A weight of 0 means more than no contribution: the pass must not read that row.
    int coef[5];
    bool keepAlpha;
    // Applies wrap, division and clamp to the exact 64-bit sum. Their order matters as soon as the
    // sum leaves the range of the pass's arithmetic.
    int64_t (*finish)(int64_t s);
};

// 571 is odd, so no sum lies halfway: 285 gives 0 and 286 gives 1, -285 gives 0 and -286 gives -1.
// The floor keeps this right for negative sums, where plain division would truncate towards 0.
int64_t nearest571(int64_t s) { return inttest::floorDiv(s + 285, 571); }
// The wrap comes before the clamp: a sum of 40000 becomes -25536 and then 0, not 255.
int64_t laplace8u(int64_t s) { return inttest::clamp8(inttest::wrap16(s)); }
int64_t keep16(int64_t s) { return inttest::wrap16(s); }
int64_t saturate32(int64_t s) { return inttest::sat16(inttest::wrap32(s)); }
int64_t gauss8u(int64_t s) { return inttest::clamp8(nearest571(s)); }  // zero-extended rows: no wrap
int64_t gauss16s(int64_t s) { return inttest::sat16(nearest571(inttest::wrap32(s))); }

// Feeds five independent random rows to one pass. Expected values are worked out before the call,
// so they do not depend on what the pass does to its inputs.
template <typename E, typename O>
void runColumnCase(const Column5Case<E, O>& c, uint64_t seedBase) {
    inttest::forEachCount(c.name, seedBase, [&](int count, Rng& rng, Fill fill, int trailing) {
        const size_t n = static_cast<size_t>(count);
        const size_t room = inttest::roundUp16(n * sizeof(E));
        // The extra 16 bytes keep the hole from being empty at count 0.
        qevtest::GuardedBytes hole(room + 16);  // stands for a row that must not be read
        inttest::makeUnreadable(hole.data(), hole.size());
        std::vector<std::unique_ptr<inttest::RowBuffer<E>>> rows;
        const E* ptrs[5];
        for (int j = 0; j < 5; ++j) {
            rows.push_back(std::make_unique<inttest::RowBuffer<E>>(0, room, rng));
            // The padding up to the 16-byte boundary gets samples too, as a pass may load whole
            // groups; they must not reach the output.
            for (size_t k = 0; k < room / sizeof(E); ++k) rows.back()->set(k, inttest::drawSample<E>(rng, fill));
            ptrs[j] = c.coef[j] != 0 ? rows.back()->data() : reinterpret_cast<const E*>(hole.data());
        }
        inttest::OutRow<O> dst(count, trailing, rng);
        // With keepAlpha a partial last pixel is left alone: at count 7 samples 0 to 2 are
        // expected to change, while 3 to 6 keep their noise.
        const int outputs = c.keepAlpha ? inttest::wholePixels(count) : count;
        for (int x = 0; x < outputs; ++x) {
            if (c.keepAlpha && x % 4 == 3) continue;
            int64_t s = 0;
            for (int j = 0; j < 5; ++j)
                if (c.coef[j] != 0) s += c.coef[j] * int64_t{rows[static_cast<size_t>(j)]->get(static_cast<size_t>(x))};
            dst.expect(x, c.finish(s));
        }
        c.pass(ptrs[0], ptrs[1], ptrs[2], ptrs[3], ptrs[4], dst.data(), count);
        ASSERT_TRUE(dst.matches());
    });
}

const Column5Case<int16_t, uint8_t> kColumns16s8u[] = {
    {"LaplaceColumn5_16s8u", qev::ownLaplaceColumn5_16s8u, {1, 1, 1, 1, 1}, false, laplace8u},
    {"LaplaceColumn5_16s8u_AC4", qev::ownLaplaceColumn5_16s8u_AC4, {1, 1, 1, 1, 1}, true, laplace8u},
};
const Column5Case<int16_t, int16_t> kColumns16s[] = {
    {"LaplaceColumn5_16s", qev::ownLaplaceColumn5_16s, {1, 1, 1, 1, 1}, false, keep16},
    {"SmoothColumn5_16s", qev::ownSmoothColumn5_16s, {1, 4, 6, 4, 1}, false, keep16},
    {"DiffColumn5_16s", qev::ownDiffColumn5_16s, {-1, -2, 0, 2, 1}, false, keep16},
    {"SecondDiffColumn5_16s", qev::ownSecondDiffColumn5_16s, {1, 0, -2, 0, 1}, false, keep16},
};
const Column5Case<int32_t, int16_t> kColumns32s[] = {
    {"LaplaceColumn5_32s16s", qev::ownLaplaceColumn5_32s16s, {1, 1, 1, 1, 1}, false, saturate32},
    {"LaplaceColumn5_32s16s_AC4", qev::ownLaplaceColumn5_32s16s_AC4, {1, 1, 1, 1, 1}, true, saturate32},
    {"GaussColumn5_32s16s", qev::ownGaussColumn5_32s16s, {1, 1, 1, 1, 1}, false, gauss16s},
    {"GaussColumn5_32s16s_AC4", qev::ownGaussColumn5_32s16s_AC4, {1, 1, 1, 1, 1}, true, gauss16s},
};
const Column5Case<uint16_t, uint8_t> kColumns16u[] = {
    {"GaussColumn5_16u8u", qev::ownGaussColumn5_16u8u, {1, 1, 1, 1, 1}, false, gauss8u},
    {"GaussColumn5_16u8u_AC4", qev::ownGaussColumn5_16u8u_AC4, {1, 1, 1, 1, 1}, true, gauss8u},
};

TEST(IntPass5, ColumnPassesMatchTheirFormulas) {
    uint64_t seed = 100000;
    for (const auto& c : kColumns16s8u) runColumnCase(c, seed += 1000);
    for (const auto& c : kColumns16s) runColumnCase(c, seed += 1000);
    for (const auto& c : kColumns32s) runColumnCase(c, seed += 1000);
    for (const auto& c : kColumns16u) runColumnCase(c, seed += 1000);
}

// The Gauss column passes divide every sum of their range exactly: each sum is
// spread over the five rows, the first rows taking as much as their type holds.
template <typename E, typename O>
void sweepDivision(const Column5Case<E, O>& c, int64_t first, int64_t last) {
    constexpr int64_t kChunk = 1 << 16;
    std::vector<E> storage[5];
    E* rows[5];
    for (int j = 0; j < 5; ++j) {
        // Aligning uses up at most 15 bytes; the rest of the 16 spare elements leaves room for
        // loading a whole last group.
        storage[j].resize(kChunk + 16);
        rows[j] = reinterpret_cast<E*>((reinterpret_cast<uintptr_t>(storage[j].data()) + 15) & ~uintptr_t{15});
    }
    std::vector<O> out(kChunk);
    for (int64_t s0 = first; s0 <= last; s0 += kChunk) {
        const int64_t values = last - s0 + 1 < kChunk ? last - s0 + 1 : kChunk;
        for (int64_t k = 0; k < values; ++k) {
            int64_t left = s0 + k;
            for (auto& row : rows) {
                // For uint16_t rows a sum of 70000 is split into 65535, 4465, 0, 0, 0. The range
                // must fit in five rows, or a remainder would be dropped and the pass would see a
                // smaller sum than finish().
                const int64_t v = inttest::clampTo(left, inttest::lowest<E>(), inttest::highest<E>());
                row[k] = static_cast<E>(v);
                left -= v;
            }
        }
        c.pass(rows[0], rows[1], rows[2], rows[3], rows[4], out.data(), static_cast<int32_t>(values));
        for (int64_t k = 0; k < values; ++k)
            if (out[static_cast<size_t>(k)] != c.finish(s0 + k))
                FAIL() << c.name << ": S = " << s0 + k << " gives " << int64_t{out[static_cast<size_t>(k)]};
    }
}

TEST(IntPass5, DivisionBy571HoldsForEverySum) {
    // The passes are picked by their place in the tables, so reordering those would sweep another
    // pass. 5 * 65535 is the most five uint16_t rows can hold.
    sweepDivision(kColumns16u[0], 0, 5 * 65535);               // 8-bit images reach 571 * 255
    sweepDivision(kColumns32s[2], -571 * 32768, 571 * 32767);  // the sums of 16-bit images
}

}  // namespace
