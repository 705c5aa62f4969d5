// The 16-bit unsigned box and Gauss region filters against a direct 2-D mask
// model: random and extreme images whose window ends flush against an
// unreadable page (the bottom window row's last sample, or the top row's with a
// negative step), destinations at every 2-byte offset with noise around them;
// the divisions over their whole sum ranges; the golden values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/guarded.h"
#include "support/random.h"
#include "vpp/filters/int_lanes.h"
#include "vpp/filters/int_pass_test_support.h"
#include "vpp/filters/region16u_filters.h"

namespace {

using inttest::Fill;
using qevtest::Rng;
using Filter = void (*)(const uint16_t*, int32_t, uint16_t*, int32_t, int32_t, int32_t);

// ---------------------------------------------------------------- the model

int64_t box9(int64_t s) { return ((s + 5) * 477218588) >> 32; }
int64_t box25(int64_t s) { return ((s + 13) * 171798691) >> 32; }
int64_t box25Float(int64_t s) {
    float k25;
    const uint32_t bits = 0x3D23D70A;
    std::memcpy(&k25, &bits, 4);
    return inttest::clampTo(std::lrintf(static_cast<float>(s) * k25), 0, 65535);
}
int64_t gauss16(int64_t s) { return (s + 7 + ((s >> 4) & 1)) >> 4; }
int64_t gauss571(int64_t s) { return ((s + 286) * 7521834) >> 32; }

constexpr int kBox3[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr int kBox5[25] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr int kGauss3[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
constexpr int kGauss5[25] = {2,  7,  12, 7,  2,  7,  31, 52, 31, 7,  12, 52, 127,
                             52, 12, 7,  31, 52, 31, 7,  2,  7,  12, 7,  2};

struct RegionCase {
    const char* name;
    Filter filter;
    int r, d;
    bool keepAlpha;
    const int* mask;  // (2r + 1)^2 weights, top row first
    int64_t (*divide)(int64_t s);
};

const RegionCase kCases[] = {
    {"FilterBox3x3_16u_C1R", qev::ownFilterBox3x3_16u_C1R, 1, 1, false, kBox3, box9},
    {"FilterBox3x3_16u_C3R", qev::ownFilterBox3x3_16u_C3R, 1, 3, false, kBox3, box9},
    {"FilterBox3x3_16u_AC4R", qev::ownFilterBox3x3_16u_AC4R, 1, 4, true, kBox3, box9},
    {"FilterBox5x5_16u_C1R", qev::ownFilterBox5x5_16u_C1R, 2, 1, false, kBox5, box25Float},
    {"FilterBox5x5_16u_C3R", qev::ownFilterBox5x5_16u_C3R, 2, 3, false, kBox5, box25},
    {"FilterBox5x5_16u_AC4R", qev::ownFilterBox5x5_16u_AC4R, 2, 4, true, kBox5, box25Float},
    {"FilterGauss3x3_16u_C1R", qev::ownFilterGauss3x3_16u_C1R, 1, 1, false, kGauss3, gauss16},
    {"FilterGauss3x3_16u_C3R", qev::ownFilterGauss3x3_16u_C3R, 1, 3, false, kGauss3, gauss16},
    {"FilterGauss3x3_16u_C4R", qev::ownFilterGauss3x3_16u_C4R, 1, 4, false, kGauss3, gauss16},
    {"FilterGauss3x3_16u_AC4R", qev::ownFilterGauss3x3_16u_AC4R, 1, 4, true, kGauss3, gauss16},
    {"FilterGauss5x5_16u_C1R", qev::ownFilterGauss5x5_16u_C1R, 2, 1, false, kGauss5, gauss571},
    {"FilterGauss5x5_16u_C3R", qev::ownFilterGauss5x5_16u_C3R, 2, 3, false, kGauss5, gauss571},
    {"FilterGauss5x5_16u_C4R", qev::ownFilterGauss5x5_16u_C4R, 2, 4, false, kGauss5, gauss571},
    {"FilterGauss5x5_16u_AC4R", qev::ownFilterGauss5x5_16u_AC4R, 2, 4, true, kGauss5, gauss571},
};

// A source window of (w + 2r) x (h + 2r) pixels, rows `step` samples apart,
// whose last sample in memory ends flush against an unreadable page; with
// `upwards` the window's rows run upwards in memory (a negative step).
class Window {
public:
    Window(int w, int h, int r, int d, int extra, bool upwards)
        : w_(w), h_(h), r_(r), d_(d), step_((w + 2 * r) * d + extra), upwards_(upwards),
          bytes_((static_cast<size_t>(h + 2 * r - 1) * static_cast<size_t>(step_) + static_cast<size_t>((w + 2 * r) * d)) *
                 2) {}
    // Sample c of pixel (x, y) relative to the region's first pixel.
    uint16_t* at(int x, int y, int c = 0) {
        const int row = upwards_ ? h_ + r_ - 1 - y : y + r_;
        return reinterpret_cast<uint16_t*>(bytes_.data()) + static_cast<ptrdiff_t>(row) * step_ + (x + r_) * d_ + c;
    }
    int32_t stepBytes() const { return (upwards_ ? -2 : 2) * step_; }

private:
    int w_, h_, r_, d_, step_;
    bool upwards_;
    qevtest::GuardedBytes bytes_;
};

// Runs one filter on a w x h region and compares every destination byte.
void runRegion(const RegionCase& c, int w, int h, Rng& rng, Fill fill, bool upwards, int dstOffset, int dstExtra) {
    SCOPED_TRACE(testing::Message() << c.name << " " << w << "x" << h << (upwards ? " upwards" : "") << " dst offset "
                                    << dstOffset << " extra " << dstExtra);
    const int r = c.r, d = c.d;
    Window src(w, h, r, d, static_cast<int>(rng.range(0, 3)), upwards);
    for (int y = -r; y < h + r; ++y)
        for (int x = -r; x < w + r; ++x)
            for (int ch = 0; ch < d; ++ch) *src.at(x, y, ch) = inttest::drawSample<uint16_t>(rng, fill);
    const int dstStep = w * d + dstExtra;  // samples
    const size_t dstSamples = static_cast<size_t>(dstOffset) + static_cast<size_t>(h) * static_cast<size_t>(dstStep);
    qevtest::GuardedBytes dst(dstSamples * 2);
    for (size_t i = 0; i < dst.size(); ++i) dst.data()[i] = static_cast<uint8_t>(rng.next());
    std::vector<uint8_t> want(dst.data(), dst.data() + dst.size());
    uint16_t* out = reinterpret_cast<uint16_t*>(dst.data()) + dstOffset;
    auto* expected = reinterpret_cast<uint16_t*>(want.data()) + dstOffset;
    inttest::applyMask(
        c.mask, r, w, h, d, c.keepAlpha, [&](int x, int y, int ch) { return int64_t{*src.at(x, y, ch)}; },
        [&](int x, int y, int ch, int64_t s) {
            expected[static_cast<ptrdiff_t>(y) * dstStep + x * d + ch] = static_cast<uint16_t>(c.divide(s));
        });
    c.filter(src.at(0, 0), src.stepBytes(), out, dstStep * 2, w, h);
    for (size_t i = 0; i < dst.size(); ++i)
        if (dst.data()[i] != want[i]) {
            const auto sample = static_cast<ptrdiff_t>(i / 2) - dstOffset;
            FAIL() << "destination sample " << sample << " (row " << sample / dstStep << ", sample "
                   << sample % dstStep << ") differs";
        }
}

TEST(Region16uFilters, MatchTheMaskModel) {
    uint64_t seed = 7000;
    for (const RegionCase& c : kCases) {
        for (int w = 1; w <= 21; ++w) {
            ++seed;
            SCOPED_TRACE(qevtest::seedTrace(seed));
            Rng rng(seed);
            const Fill fill = w % 3 == 0 ? Fill::Extremes : Fill::Uniform;
            const int h = 1 + static_cast<int>(rng.range(0, 3));
            runRegion(c, w, h, rng, fill, w % 4 == 1, static_cast<int>(rng.range(0, 7)),
                      static_cast<int>(rng.range(0, 5)));
            if (HasFatalFailure()) return;
        }
        ++seed;
        Rng rng(seed);
        runRegion(c, 300, 2, rng, Fill::Uniform, false, 3, 0);  // several chunks of a row
        if (HasFatalFailure()) return;
    }
}

TEST(Region16uFilters, SizesBelowOneWriteNothing) {
    for (const RegionCase& c : kCases)
        for (auto [w, h] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-1, 5}, std::pair{5, INT32_MIN}}) {
            qevtest::GuardedBytes dst(64);
            std::memset(dst.data(), 0x5A, dst.size());
            const uint16_t src[1] = {};
            c.filter(src, 0, reinterpret_cast<uint16_t*>(dst.data()), 32, w, h);
            for (size_t i = 0; i < dst.size(); ++i) ASSERT_EQ(dst.data()[i], 0x5A) << c.name << " " << w << "x" << h;
        }
}

// ---------------------------------------------------------------- divisions over their sum ranges

// Each lane helper against the nearest integer over 0 .. last.
template <typename Divide>
void sweep(const char* name, int64_t last, int64_t divisor, Divide divide) {
    for (int64_t s = 0; s <= last; s += 4) {
        const __m128i v = _mm_setr_epi32(static_cast<int32_t>(s), static_cast<int32_t>(s + 1),
                                         static_cast<int32_t>(s + 2), static_cast<int32_t>(s + 3));
        alignas(16) int32_t q[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(q), divide(v));
        for (int i = 0; i < 4 && s + i <= last; ++i) {
            const int64_t want = inttest::halfEven(s + i, divisor);
            if (q[i] != want) FAIL() << name << ": S = " << s + i << " gives " << q[i] << ", not " << want;
        }
    }
}

TEST(Region16uFilters, DivisionsGiveTheNearestIntegerOverTheirRanges) {
    sweep("box 9", 9 * 65535, 9, qev::pass::boxMean9);
    sweep("box 25", 25 * 65535, 25, qev::pass::boxMean25);
    sweep("box 25 float", 25 * 65535, 25, qev::pass::boxMean25Float);  // under round-to-nearest
    sweep("Gauss 16", 16 * 65535, 16, qev::pass::halfEven16);
    sweep("Gauss 571", 571 * 65535, 571, qev::pass::gaussMean571);
}

// ---------------------------------------------------------------- golden values

// The filter of a one-channel (7 x 7 window) image holding `centre` at its
// middle and `rest` elsewhere; returns the 3 x 3 or 5 x 5 outputs around it.
std::vector<int> impulse(Filter f, int r, uint16_t centre, uint16_t rest) {
    const int n = 2 * r + 1, size = n + 2 * r;
    std::vector<uint16_t> src(static_cast<size_t>(size * size), rest);
    src[static_cast<size_t>((size / 2) * size + size / 2)] = centre;
    std::vector<uint16_t> dst(static_cast<size_t>(n * n));
    f(src.data() + r * size + r, size * 2, dst.data(), n * 2, n, n);
    return {dst.begin(), dst.end()};
}

TEST(Region16uFilters, GoldenValues) {
    for (const RegionCase& c : kCases) {
        // A flat 65535 stays 65535.
        const int n = 2 * c.r + 1 + 2 * c.r;
        std::vector<uint16_t> src(static_cast<size_t>(n * n * c.d), 65535), dst(static_cast<size_t>(c.d), 1);
        c.filter(src.data() + (c.r * n + c.r) * c.d, n * c.d * 2, dst.data(), c.d * 2, 1, 1);
        for (int ch = 0; ch < c.d; ++ch) EXPECT_EQ(dst[static_cast<size_t>(ch)], c.keepAlpha && ch == 3 ? 1 : 65535) << c.name;
    }
    // Box rounding edges: sums of 4 and 5 (3x3), 12 and 13 (5x5).
    EXPECT_EQ(impulse(qev::ownFilterBox3x3_16u_C1R, 1, 4, 0), std::vector<int>(9, 0));
    EXPECT_EQ(impulse(qev::ownFilterBox3x3_16u_C1R, 1, 5, 0), std::vector<int>(9, 1));
    EXPECT_EQ(impulse(qev::ownFilterBox5x5_16u_C1R, 2, 12, 0), std::vector<int>(25, 0));
    EXPECT_EQ(impulse(qev::ownFilterBox5x5_16u_C1R, 2, 13, 0), std::vector<int>(25, 1));
    // 3x3 Gauss ties go to the even neighbour.
    EXPECT_EQ(impulse(qev::ownFilterGauss3x3_16u_C1R, 1, 8, 0), (std::vector<int>{0, 1, 0, 1, 2, 1, 0, 1, 0}));
    EXPECT_EQ(impulse(qev::ownFilterGauss3x3_16u_C1R, 1, 24, 0), (std::vector<int>{2, 3, 2, 3, 6, 3, 2, 3, 2}));
    EXPECT_EQ(impulse(qev::ownFilterGauss3x3_16u_C1R, 1, 40, 0), (std::vector<int>{2, 5, 2, 5, 10, 5, 2, 5, 2}));
    // A single 571 reproduces the 5x5 mask; a single 65535 gives 230 at the corners.
    EXPECT_EQ(impulse(qev::ownFilterGauss5x5_16u_C1R, 2, 571, 0), std::vector<int>(kGauss5, kGauss5 + 25));
    const std::vector<int> big = impulse(qev::ownFilterGauss5x5_16u_C1R, 2, 65535, 0);
    for (int corner : {0, 4, 20, 24}) EXPECT_EQ(big[static_cast<size_t>(corner)], 230);
}

}  // namespace
