// Coefficient scans: both directions against a plain model on random blocks
// for every selector and count, the worked cases, and the refusals. The
// inverse source ends at an unreadable page right after position lastPos, so
// reading further faults; destinations are guarded on both sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mpeg4/scan_tables.h"
#include "qevvc.h"
#include "support/guarded.h"
#include "support/random.h"

namespace {

using qevtest::GuardedArray;
using qevtest::Rng;

// Only 1 and 2 name a scan of their own; every other value, negative ones included, means zigzag.
// That is why the tests also pass 3, -5 and INT32_MIN.
const uint8_t* orderOf(int32_t selector) {
    return selector == 1 ? qev::AlternateVerticalScan8x8
                         : (selector == 2 ? qev::AlternateHorizontalScan8x8 : qev::ZigzagScan8x8);
}

// The count switches between two behaviours. From 20 up all 64 positions are copied and n no
// longer matters; below 20 the walk keeps only the first n non-zero values.
std::vector<int16_t> modelForward(const int16_t* src, int32_t n, int32_t selector) {
    const uint8_t* s = orderOf(selector);
    std::vector<int16_t> out(64, 0);
    int copied = 0;
    for (int p = 0; p < 64; ++p) {
        if (n >= 20) {
            out[static_cast<size_t>(p)] = src[s[p]];
        } else if (src[s[p]] != 0 && copied < n) {
            // A kept value stays at its own scan position instead of being packed to the front,
            // and only non-zero values use up the count. With n = 2 and values at raster 8 and 16,
            // they land at positions 2 and 3.
            out[static_cast<size_t>(p)] = src[s[p]];
            ++copied;
        }
    }
    return out;
}

// Positions after last stay zero in the raster block, so a caller never has to clear the
// destination. Position 0 is copied apart from the loop because it maps to raster 0 in the scans,
// which makes last = 0 a valid call.
std::vector<int16_t> modelInverse(const int16_t* src, int32_t last, int32_t selector) {
    const uint8_t* s = orderOf(selector);
    std::vector<int16_t> out(64, 0);
    out[0] = src[0];
    for (int p = 1; p <= last; ++p) out[s[p]] = src[p];
    return out;
}

// 64 values with 8 checked guard values in front, flush against a page.
class GuardedBlock {
public:
    // The 64 values are marked as well as the guard, so a position the scan forgets to clear
    // compares as -777 and not as a zero.
    GuardedBlock() { std::fill(mem_.data(), mem_.data() + 72, int16_t{-777}); }
    int16_t* data() { return mem_.data() + 8; }
    bool frontIntact() { return std::all_of(mem_.data(), mem_.data() + 8, [](int16_t v) { return v == -777; }); }
    std::vector<int16_t> values() { return std::vector<int16_t>(data(), data() + 64); }

private:
    GuardedArray<int16_t> mem_{72};
};

TEST(CoeffScan, RandomAgainstModel) {
    const int32_t kSelectors[6] = {0, 1, 2, 3, -5, INT32_MIN};
    for (uint64_t seed = 1; seed <= 600; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        int16_t src[64];
        const int64_t density = rng.range(0, 100);
        // The density is drawn once per block, from all zeros to nearly all non-zero. The sparse
        // walk therefore meets blocks with fewer non-zero values than n as well as blocks with
        // more.
        for (int16_t& v : src) v = rng.range(0, 99) < density ? static_cast<int16_t>(rng.range(INT16_MIN, INT16_MAX)) : 0;
        const int32_t selector = kSelectors[rng.range(0, 5)];

        const int32_t n = static_cast<int32_t>(rng.range(1, 64));
        GuardedBlock fwd;
        ASSERT_EQ(qeviScanFwd_16s_C1(src, fwd.data(), n, selector), 0);
        EXPECT_EQ(fwd.values(), modelForward(src, n, selector));
        EXPECT_TRUE(fwd.frontIntact());

        const int32_t last = static_cast<int32_t>(rng.range(0, 63));
        GuardedArray<int16_t> scanned(static_cast<size_t>(last + 1));
        // The random values are reused directly as scan-ordered input. This is no round trip: a
        // sparse forward scan may already have dropped values.
        std::copy(src, src + last + 1, scanned.data());
        GuardedBlock inv;
        ASSERT_EQ(qeviScanInv_16s_C1(scanned.data(), inv.data(), last, selector), 0);
        EXPECT_EQ(inv.values(), modelInverse(src, last, selector));
        EXPECT_TRUE(inv.frontIntact());
    }
}

TEST(CoeffScan, WorkedCases) {
    std::vector<int16_t> raster(64, 0);
    for (int i = 0; i < 64; ++i) raster[static_cast<size_t>(i)] = static_cast<int16_t>(i == 5 ? 0 : 100 + i);
    // One destination serves all the calls below without being refilled, so each comparison also
    // proves that the previous result was overwritten, zeros included.
    GuardedBlock out;
    // Dense from 20 on: every position, zeros included.
    for (int32_t n : {64, 20}) {
        ASSERT_EQ(qeviScanFwd_16s_C1(raster.data(), out.data(), n, 0), 0);
        for (int p = 0; p < 64; ++p) EXPECT_EQ(out.data()[p], raster[qev::ZigzagScan8x8[p]]);
    }
    // 19 takes the sparse walk: the first 19 non-zero values in scan order.
    ASSERT_EQ(qeviScanFwd_16s_C1(raster.data(), out.data(), 19, 0), 0);
    EXPECT_EQ(out.values(), modelForward(raster.data(), 19, 0));
    // The zero at position 15 does not use up the count, so 19 values fill positions 0 to 14 and
    // 16 to 19. Position 20 is the first one cut off.
    EXPECT_NE(out.data()[19], 0);
    EXPECT_EQ(out.data()[20], 0);
    EXPECT_EQ(out.data()[15], 0);  // zigzag position 15 is raster index 5, which is 0

    std::vector<int16_t> two(64, 0);
    two[0] = 5;
    two[1] = 7;
    // A count of 1 drops the 7 although it is not zero.
    ASSERT_EQ(qeviScanFwd_16s_C1(two.data(), out.data(), 1, 0), 0);
    std::vector<int16_t> expected(64, 0);
    expected[0] = 5;
    EXPECT_EQ(out.values(), expected);

    std::vector<int16_t> column(64, 0);
    column[8] = 3;
    column[16] = -4;
    ASSERT_EQ(qeviScanFwd_16s_C1(column.data(), out.data(), 2, 0), 0);
    expected.assign(64, 0);
    expected[2] = 3;
    expected[3] = -4;
    EXPECT_EQ(out.values(), expected);

    // Inverse: position 1 goes to raster 8 (selector 1) or 1 (2, and zigzag for any other).
    const int16_t scanned[2] = {11, 22};
    for (auto [selector, index] : {std::pair{1, 8}, {2, 1}, {0, 1}, {3, 1}, {-5, 1}}) {
        ASSERT_EQ(qeviScanInv_16s_C1(scanned, out.data(), 1, selector), 0);
        expected.assign(64, 0);
        expected[0] = 11;
        expected[static_cast<size_t>(index)] = 22;
        EXPECT_EQ(out.values(), expected) << "selector " << selector;
    }
    // With a last position of 0 the 22 must be ignored.
    ASSERT_EQ(qeviScanInv_16s_C1(scanned, out.data(), 0, 1), 0);
    expected.assign(64, 0);
    expected[0] = 11;
    EXPECT_EQ(out.values(), expected);
}

TEST(CoeffScan, Refusals) {
    int16_t src[64] = {1};
    GuardedBlock out;
    const std::vector<int16_t> before = out.values();
    EXPECT_EQ(qeviScanFwd_16s_C1(nullptr, out.data(), 5, 0), -8);
    EXPECT_EQ(qeviScanFwd_16s_C1(src, nullptr, 5, 0), -8);
    EXPECT_EQ(qeviScanInv_16s_C1(nullptr, out.data(), 5, 0), -8);
    EXPECT_EQ(qeviScanInv_16s_C1(src, nullptr, 5, 0), -8);
    for (int32_t n : {0, 65, -1, INT32_MIN}) EXPECT_EQ(qeviScanFwd_16s_C1(src, out.data(), n, 0), -11);
    for (int32_t last : {-1, 64, INT32_MAX}) EXPECT_EQ(qeviScanInv_16s_C1(src, out.data(), last, 0), -11);
    // Both arguments are bad here: the pointer check has to come before the range check.
    EXPECT_EQ(qeviScanFwd_16s_C1(nullptr, out.data(), 0, 0), -8);
    EXPECT_EQ(out.values(), before);
}

}  // namespace
