// The 5x5 high-pass output passes: each against its formula with the column-sum
// row ending flush against an unreadable page after the group holding element
// count - 1 + 4d and the centre row after its count samples; then whole 5x5
// high-pass filters assembled from the box column sums, their update and the
// pass, against a direct 2-D model.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/guarded.h"
#include "support/guarded_rows.h"
#include "support/random.h"
#include "vpp/filters/box_filter.h"
#include "vpp/filters/filter_test_support.h"

namespace {

using filtertest::DestRows;
using filtertest::Fill;
using qevtest::Rng;

// Narrows only after comparing in 64 bits, so an out-of-range result saturates instead of
// wrapping: for uint8_t, 6120 becomes 255 and -255 becomes 0.
template <typename O>
O clampOut(int64_t v) {
    constexpr int64_t lo = std::numeric_limits<O>::min(), hi = std::numeric_limits<O>::max();
    return static_cast<O>(v < lo ? lo : (v > hi ? hi : v));
}

// One output pass under test. O is the sample type and S the wider column-sum type; `pass` takes
// the centre row, the column sums, the destination and a count in elements, not pixels. `d` is
// both the channel count and the distance between neighbouring taps, and `keepAlpha` marks passes
// that must leave every fourth element alone.
template <typename O, typename S>
struct HipassCase {
    const char* name;
    void (*pass)(const O*, const S*, O*, int32_t);
    int d;
    bool keepAlpha;
};

const HipassCase<uint8_t, uint16_t> kCases8u[] = {
    {"HipassRow5_8u_C1", qev::ownHipassRow5_8u_C1, 1, false},
    {"HipassRow5_8u_C3", qev::ownHipassRow5_8u_C3, 3, false},
    {"HipassRow5_8u_C4", qev::ownHipassRow5_8u_C4, 4, false},
    {"HipassRow5_8u_AC4", qev::ownHipassRow5_8u_AC4, 4, true},
};
// Five 16-bit samples can sum to 5 * -32768 = -163840, hence int32_t sums here; five bytes reach
// at most 1275, which fits uint16_t.
const HipassCase<int16_t, int32_t> kCases16s[] = {
    {"HipassRow5_16s_C1", qev::ownHipassRow5_16s_C1, 1, false},
    {"HipassRow5_16s_C3", qev::ownHipassRow5_16s_C3, 3, false},
    {"HipassRow5_16s_C4", qev::ownHipassRow5_16s_C4, 4, false},
    {"HipassRow5_16s_AC4", qev::ownHipassRow5_16s_AC4, 4, true},
};

// Column sums of five samples, drawn from samples so that the extremes occur.
template <typename O, typename S>
S drawColumnSum(Rng& rng, Fill fill) {
    int64_t s = 0;
    for (int i = 0; i < 5; ++i) s += filtertest::drawSample<O>(rng, fill);
    return static_cast<S>(s);
}

// Feeds the pass random column sums that need not agree with the centre row, so the horizontal
// step is checked on its own, apart from the code that builds the sums.
template <typename O, typename S>
void runPassCase(const HipassCase<O, S>& c) {
    filtertest::forEachRowLength<O>(c.name, [&](int pixels, Rng& rng, int offset) {
        const Fill fill = pixels % 3 == 0 ? Fill::Extremes : Fill::Uniform;
        const int count = pixels * c.d;
        // The last output element, count - 1, reads its fifth tap at count - 1 + 4d, so count + 4d
        // sums are needed: two C3 pixels give count 6 and need 18. An empty row needs none.
        qevtest::GuardedArray<S> buf(filtertest::wholeGroups<S>(count == 0 ? 0 : count + 4 * c.d));
        for (size_t k = 0; k < buf.size(); ++k) buf[k] = drawColumnSum<O, S>(rng, fill);
        qevtest::GuardedArray<O> centre(static_cast<size_t>(count));
        for (int j = 0; j < count; ++j) centre[static_cast<size_t>(j)] = filtertest::drawSample<O>(rng, fill);
        DestRows<O> dst(count, 1, offset, rng);
        for (int j = 0; j < count; ++j) {
            if (c.keepAlpha && j % 4 == 3) continue;
            // Worked in 8 bits: a centre of 255 with sums adding up to 255 gives 25 * 255 - 255 =
            // 6120, clamped to 255; sums of 1275 each give 6375 - 6375 = 0.
            int64_t s = 0;
            for (int i = 0; i < 5; ++i) s += buf[static_cast<size_t>(j + i * c.d)];
            dst.expect(0, j, clampOut<O>(25 * int64_t{centre[static_cast<size_t>(j)]} - s));
        }
        // With a zero count both inputs are null, so the pass must return without reading either.
        c.pass(count > 0 ? centre.data() : nullptr, count > 0 ? buf.data() : nullptr,
               reinterpret_cast<O*>(dst.origin()), count);
        ASSERT_TRUE(dst.matches());
    });
}

TEST(HipassRow5, EightBitPassesMatchTheFormula) {
    for (const auto& c : kCases8u) runPassCase(c);
}
TEST(HipassRow5, SixteenBitPassesMatchTheFormula) {
    for (const auto& c : kCases16s) runPassCase(c);
}

// ---------------------------------------------------------------- assembled filters

enum class Picture { Random, Extremes, HighImpulse, LowImpulse };

// Coordinates are relative to the filtered region, so border pixels have x or y below 0 or past
// its end. The impulse pictures ignore rng and give all channels of a pixel the same value.
template <typename O>
O pictureSample(Picture p, Rng& rng, int x, int y, int ix, int iy) {
    constexpr O lo = std::numeric_limits<O>::min(), hi = std::numeric_limits<O>::max();
    switch (p) {
        case Picture::Random:
            return filtertest::drawSample<O>(rng, Fill::Uniform);
        case Picture::Extremes:
            return filtertest::drawSample<O>(rng, Fill::Extremes);
        case Picture::HighImpulse:
            return x == ix && y == iy ? hi : lo;
        default:
            return x == ix && y == iy ? lo : hi;
    }
}

// The filter over a w x h region whose source has a border of two pixels: the
// box filter's five-row column sums for the first row, its update from row to
// row, the output pass per row.
template <typename O, typename S>
void runAssembled(const HipassCase<O, S>& c, void (*sum5)(const O*, S*, int32_t, int32_t),
                  void (*update5)(const O*, S*, int32_t, int32_t)) {
    // Restarts for each case, so every case sees the same seeds, one per picture and width.
    uint64_t seed = 500;
    for (Picture picture : {Picture::Random, Picture::Extremes, Picture::HighImpulse, Picture::LowImpulse})
        for (int w : {1, 3, 8, 13, 21}) {
            ++seed;
            SCOPED_TRACE(qevtest::seedTrace(seed));
            SCOPED_TRACE(testing::Message() << c.name << " w " << w << " picture " << static_cast<int>(picture));
            Rng rng(seed);
            const int h = 6, ch = c.d;
            // The impulse may land in the two-pixel border, where it still affects outputs near
            // the edge.
            const int ix = static_cast<int>(rng.range(-2, w + 1)), iy = static_cast<int>(rng.range(-2, h + 1));
            qevtest::GuardedRows src(static_cast<size_t>(w + 4) * ch * sizeof(O), h + 4, (w & 1) != 0);
            for (int y = 0; y < h + 4; ++y)
                for (int x = 0; x < w + 4; ++x)
                    for (int k = 0; k < ch; ++k)
                        src.rowAs<O>(y)[x * ch + k] = pictureSample<O>(picture, rng, x - 2, y - 2, ix, iy);
            auto at = [&](int x, int y, int k) { return int64_t{src.rowAs<O>(y + 2)[(x + 2) * ch + k]}; };

            DestRows<O> dst(w * ch, h, 0, rng);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int k = 0; k < ch; ++k) {
                        if (c.keepAlpha && k == 3) continue;
                        int64_t s = 0;
                        for (int dy = -2; dy <= 2; ++dy)
                            for (int dx = -2; dx <= 2; ++dx) s += at(x + dx, y + dy, k);
                        dst.expect(y, x * ch + k, clampOut<O>(25 * at(x, y, k) - s));
                    }

            // Sums cover the side borders too, because the pass reads 4 * ch elements beyond its w
            // * ch outputs.
            const int32_t columns = (w + 4) * ch;
            const int group = 16 / static_cast<int>(sizeof(S));
            // Rounds up to whole 16-byte groups and adds one spare group, since aligning the
            // pointer can skip up to 15 bytes. For 15 columns of uint16_t that is 16 + 8 = 24
            // elements.
            std::vector<S, std::allocator<S>> storage(
                static_cast<size_t>((columns + group - 1) / group * group + group));
            S* buf = reinterpret_cast<S*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t{15});
            sum5(src.rowAs<O>(0), buf, columns, src.step());
            for (int y = 0; y < h; ++y) {
                // The centre pointer skips the two left border pixels, but buf does not: its
                // element 0 is the leftmost tap, two pixels left of the first output.
                c.pass(src.rowAs<O>(y + 2) + 2 * ch, buf, dst.row(y), w * ch);
                // Must follow the pass, which still needs the sums of source rows y to y + 4. The
                // next window ends at row y + 5, which after the last output row would lie outside
                // the h + 4 source rows.
                if (y + 1 < h) update5(src.rowAs<O>(y), buf, columns, src.step());
            }
            ASSERT_TRUE(dst.matches());
        }
}

TEST(HipassRow5, AssembledEightBitFiltersMatchTheDirectModel) {
    for (const auto& c : kCases8u) runAssembled(c, qev::ownBoxColumnSum5_8u, qev::ownBoxColumnUpdate5_8u);
}
TEST(HipassRow5, AssembledSixteenBitFiltersMatchTheDirectModel) {
    for (const auto& c : kCases16s) runAssembled(c, qev::ownBoxColumnSum5_16s, qev::ownBoxColumnUpdate5_16s);
}

}  // namespace
