// The adaptive three-frame denoiser and its state through the exported names,
// against the scalar model written from the definitions. Every source row
// touches an unreadable page at the image's left or right edge (the rows above
// and below the image are unreadable too), and nothing of the destination
// outside the region may change.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "qevvc.h"
#include "support/adaptive_denoise_model.h"
#include "support/guarded.h"
#include "support/guarded_rows.h"
#include "support/random.h"

namespace {

using qevtest::GuardedPlane;
using qevtest::GuardedRows;
using qevtest::Rng;
namespace am = qevtest::adaptivemodel;

// Checks the sizes and reciprocal table of the state first, then filtered frames against a scalar
// model. A state belongs to one region size and one neighbourhood, and the filter refuses a call
// in which either differs, so tests make a new state when these change and StatePtr frees it.
// Frames supplies three guarded sources, spans proposes region edges, and regionMatches compares
// the region and requires the rest of the destination unchanged. Flat frames and large windows add
// results that can be worked out by hand, and the last tests cover modes and arguments the filter
// turns down.
struct StateDeleter {
    void operator()(DenoiseAdaptiveState* s) const { qeviFilterDenoiseAdaptiveFree_8u_C1(s); }
};
using StatePtr = std::unique_ptr<DenoiseAdaptiveState, StateDeleter>;

StatePtr makeState(RoiSize roi, RoiSize nb) {
    // Preset to null, so that a call refused for its sizes, which leaves the pointer alone, yields
    // an empty StatePtr.
    DenoiseAdaptiveState* s = nullptr;
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_EQ(QEV_OK, qeviFilterDenoiseAdaptiveInitAlloc_8u_C1(&s, roi, nb));
    return StatePtr(s);
}

// ---- State ----

TEST(AdaptiveState, TellingEntriesAndWholeTables) {
    // Half-size 1 gives 3 * 3^2 + 1 = 28 entries, so 27, the sample count of three full 3x3
    // windows, is the last index that may be read.
    const StatePtr small = makeState({1, 1}, {1, 1});
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->nbWidth, 1);
    EXPECT_EQ(small->nbHeight, 1);
    EXPECT_EQ(small->roiWidth, 1);
    EXPECT_EQ(small->roiHeight, 1);
    // Entry n is 65535 / n rounded to nearest, and entry 0 is 1. For instance 65535 / 9 = 7281.67
    // gives 7282, 65535 / 19 = 3449.2 gives 3449, and 65535 / 2 = 32767.5 goes up to 32768.
    const int telling[][2] = {{0, 1},    {1, 65535}, {2, 32768}, {3, 21845},
                              {9, 7282}, {11, 5958}, {19, 3449}, {27, 2427}};
    for (const auto& e : telling) EXPECT_EQ(small->pRecip[e[0]], e[1]) << "entry " << e[0];

    // Whole tables against the double-precision definition, including m = 110,
    // whose table reaches past 131070 into the zero entries.
    const RoiSize cases[][2] = {{{1, 1}, {1, 1}},   {{5, 3}, {2, 1}},   {{7, 9}, {1, 3}},
                                {{20, 20}, {6, 6}}, {{9, 40}, {9, 40}}, {{110, 1}, {110, 1}}};
    // Each pair is the region, then the neighbourhood. With m the larger half-size the table has 3
    // (2m + 1)^2 + 1 entries; m = 110 gives 3 * 48841 + 1 = 146524, the one table here long enough
    // for the check at the end of the loop.
    for (const auto& c : cases) {
        const StatePtr s = makeState(c[0], c[1]);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->nbWidth, c[1].width);
        EXPECT_EQ(s->nbHeight, c[1].height);
        EXPECT_EQ(s->roiWidth, c[0].width);
        EXPECT_EQ(s->roiHeight, c[0].height);
        const int64_t count = am::tableEntries(c[1].width, c[1].height);
        for (int64_t i = 0; i < count; ++i)
            ASSERT_EQ(s->pRecip[i], am::reciprocal(i)) << "entry " << i << " of " << count;
        if (count > 131071) {
            // 65535 / 131070 is exactly one half and rounds up to 1; one entry further the
            // quotient falls below one half and gives 0.
            EXPECT_EQ(s->pRecip[131070], 1);
            EXPECT_EQ(s->pRecip[131071], 0);
        }
    }
}

TEST(AdaptiveState, ChecksInOrderAndWriteNothingOnFailure) {
    struct Case {
        bool nullState;
        RoiSize roi, nb;
        StatusCode expected;
    };
    // The first case has bad sizes too, so it fixes that the pointer is tested before them. In the
    // 9459 case the neighbourhood fits the region, which leaves the table size as the reason for
    // refusal: 2 * (3 * 18919^2 + 1) bytes exceed INT32_MAX. With INT32_MAX as the half-size even
    // 2m + 1 no longer fits 32 bits.
    const Case cases[] = {
        {true, {0, 0}, {0, 0}, QEV_ERR_NULL_PTR},
        {false, {0, 5}, {1, 1}, QEV_ERR_SIZE},
        {false, {5, -1}, {1, 1}, QEV_ERR_SIZE},
        {false, {5, 5}, {0, 1}, QEV_ERR_SIZE},
        {false, {5, 5}, {1, INT32_MIN}, QEV_ERR_SIZE},
        {false, {5, 5}, {6, 1}, QEV_ERR_SIZE},
        {false, {5, 5}, {1, 6}, QEV_ERR_SIZE},
        {false, {9459, 9459}, {9459, 1}, QEV_ERR_SIZE},
        {false, {INT32_MAX, INT32_MAX}, {INT32_MAX, INT32_MAX}, QEV_ERR_SIZE},
    };
    for (const Case& c : cases) {
        // The pointer starts at a local object, so any write to it shows, even one of null. It is
        // never passed to the free function.
        DenoiseAdaptiveState marker{};
        DenoiseAdaptiveState* s = &marker;
        EXPECT_EQ(c.expected, qeviFilterDenoiseAdaptiveInitAlloc_8u_C1(c.nullState ? nullptr : &s, c.roi, c.nb))
            << c.roi.width << "x" << c.roi.height << " nb " << c.nb.width << "x" << c.nb.height;
        EXPECT_EQ(s, &marker);
    }
    // A neighbourhood equal to the region is accepted.
    EXPECT_NE(makeState({4, 7}, {4, 7}), nullptr);
    EXPECT_EQ(QEV_ERR_NULL_PTR, qeviFilterDenoiseAdaptiveFree_8u_C1(nullptr));
}

// ---- Denoiser ----

// Three frames around one picture: the first and third differ from the
// current one by noise up to amp, so that thresholds near the differences
// split the window samples.
struct Frames {
    // A braced list is evaluated in order, so the three coin draws, one flush side for each frame,
    // are reproducible from the seed. Pixel content is drawn afterwards, from the same generator.
    Frames(int w, int h, int amp, Rng& rng)
        : w(w),
          h(h),
          rows{GuardedRows(static_cast<size_t>(w), h, rng.coin()), GuardedRows(static_cast<size_t>(w), h, rng.coin()),
               GuardedRows(static_cast<size_t>(w), h, rng.coin())} {
        // All three share one step so that they can be passed as one call's frames.
        EXPECT_EQ(rows[0].step(), rows[1].step());
        EXPECT_EQ(rows[1].step(), rows[2].step());
        const int level = static_cast<int>(rng.range(0, 255));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // About one sample in four is uniform noise; the others stay within 20 of a common
                // level. Windows thus mix small differences, which low thresholds separate, with
                // large jumps.
                const int base = rng.range(0, 3) == 0
                                     ? static_cast<int>(rng.range(0, 255))
                                     : std::clamp(level + static_cast<int>(rng.range(-20, 20)), 0, 255);
                rows[1].row(y)[x] = static_cast<uint8_t>(base);
                // Clamping keeps the neighbours in byte range, so near 0 and 255 the difference
                // can be smaller than the one drawn. With amp 0 the three frames are identical.
                for (int k : {0, 2})
                    rows[k].row(y)[x] =
                        static_cast<uint8_t>(std::clamp(base + static_cast<int>(rng.range(-amp, amp)), 0, 255));
            }
        // planes is the argument form for the filter and model the one for the scalar model; both
        // point into rows and are valid only as long as this object.
        for (int k = 0; k < 3; ++k) {
            planes[k] = rows[k].row(0);
            model[k] = am::Frame{rows[k].row(0), rows[k].step()};
        }
    }
    int32_t step() const { return rows[0].step(); }
    int w, h;
    GuardedRows rows[3];
    const uint8_t* planes[3];
    am::Frame model[3];
};

struct Span {
    int start, length;
};

// Spans touching either edge, one sample in from each, and a random one.
std::vector<Span> spans(int size, int minLength, Rng& rng) {
    std::vector<Span> v;
    // The list is written for large sizes and filtered afterwards. Size 5 with minLength 3 keeps
    // {0, 5}, {0, 4}, {1, 4} and {1, 3} and drops both single-sample spans; size 1 yields {0, 1}
    // several times, which merely repeats a region.
    const Span fixed[] = {{0, size}, {0, size - 1}, {1, size - 1}, {1, size - 2}, {0, 1}, {size - 1, 1}};
    for (const Span& s : fixed)
        if (s.length >= minLength && s.start >= 0 && s.start + s.length <= size) v.push_back(s);
    // The length is drawn first and bounds the start, so start + length never passes size. When
    // size is below minLength the result is empty.
    if (size >= minLength) {
        const int length = static_cast<int>(rng.range(minLength, size));
        v.push_back({static_cast<int>(rng.range(0, size - length)), length});
    }
    return v;
}

::testing::AssertionResult regionMatches(const GuardedPlane<uint8_t>& dst, const std::vector<uint8_t>& before,
                                         const std::vector<uint8_t>& expected, int W, const RoiRect& roi) {
    // expected is a packed image of W samples a row, indexed by image coordinates and not relative
    // to the region, whereas before is a snapshot of the whole destination storage, used for the
    // check outside the region.
    for (int y = roi.y; y < roi.y + roi.height; ++y)
        for (int x = roi.x; x < roi.x + roi.width; ++x)
            if (dst.at(x, y) != expected[static_cast<size_t>(y) * W + x])
                return ::testing::AssertionFailure() << "sample (" << x << ", " << y << "): " << int(dst.at(x, y))
                                                     << " expected " << int(expected[static_cast<size_t>(y) * W + x]);
    return dst.unchangedOutside(before, roi.x, roi.y, roi.width, roi.height);
}

TEST(AdaptiveDenoise, MatchesModel) {
    struct Image {
        int w, h;
    };
    // Widths below 18 use the per-sample rule in the 3x3 path, wider ones its
    // vector steps (whole, overlapping the last, or one partly stored).
    const Image images[] = {{1, 1},  {2, 5},  {3, 3},  {5, 4},  {9, 7}, {17, 3},
                            {18, 4}, {19, 6}, {34, 5}, {40, 9}, {61, 4}};
    const RoiSize neighbourhoods[] = {{1, 1}, {2, 1}, {1, 3}, {2, 2}, {3, 3}, {6, 2}, {6, 6}};
    // Two byte samples differ by 255 at most, so 255, 256 and INT32_MAX lie at and above the
    // largest difference, while INT32_MIN and 0 lie at or below the smallest.
    const int32_t thresholds[] = {INT32_MIN, 0, 1, 4, 13, 255, 256, INT32_MAX};
    uint64_t seed = 100;
    for (const Image& im : images)
        for (const RoiSize nb : neighbourhoods) {
            if (nb.width > im.w || nb.height > im.h) continue;  // no region can hold it
            // Counted after the skip, so seeds number only the combinations that run; the first is
            // 101.
            ++seed;
            SCOPED_TRACE(qevtest::seedTrace(seed));
            Rng rng(seed);
            Frames f(im.w, im.h, static_cast<int>(rng.range(0, 30)), rng);
            GuardedPlane<uint8_t> dst(im.w, im.h, 2, static_cast<int>(rng.range(0, 3)));
            dst.fillRandom(rng, 0, 255);
            const std::vector<uint8_t> before = dst.snapshot();
            // The least length is the neighbourhood's own size, because a state cannot be made for
            // a region smaller than its neighbourhood.
            const std::vector<Span> xs = spans(im.w, nb.width, rng), ys = spans(im.h, nb.height, rng);
            for (int mode = 0; mode < 4; ++mode)
                for (const int32_t threshold : thresholds) {
                    // The model filters the whole image once for each mode and threshold, and
                    // every region is held against its part of that result. A sample must
                    // therefore not depend on where the region's edge lies: windows reach past the
                    // region into the image.
                    const std::vector<uint8_t> expected =
                        am::denoise(f.model, im.w, im.h, nb.width, nb.height, threshold, mode);
                    for (const Span& sx : xs)
                        for (const Span& sy : ys) {
                            // Runs about one region in four to limit the time; the choice comes
                            // from the seeded generator and so repeats with the seed.
                            if (rng.range(0, 3) != 0) continue;
                            const RoiRect roi{sx.start, sy.start, sx.length, sy.length};
                            SCOPED_TRACE(testing::Message()
                                         << "image " << im.w << "x" << im.h << " nb " << nb.width << "x" << nb.height
                                         << " region " << roi.x << "," << roi.y << " " << roi.width << "x" << roi.height
                                         << " mode " << mode << " threshold " << threshold);
                            // The state has to be made for exactly this region size and
                            // neighbourhood, or the filter returns QEV_ERR_SIZE.
                            const StatePtr state = makeState({roi.width, roi.height}, nb);
                            // Puts the random bytes back, so that neither a skipped sample nor a
                            // stray write is hidden by the region filtered before.
                            std::memcpy(dst.storage(), before.data(), before.size());
                            ASSERT_EQ(QEV_OK, qeviFilterDenoiseAdaptive_8u_C1R(f.planes, f.step(), dst.origin(),
                                                                               dst.stepBytes(), {im.w, im.h}, &roi, nb,
                                                                               threshold, mode, state.get()));
                            ASSERT_TRUE(regionMatches(dst, before, expected, im.w, roi));
                        }
                }
        }
}

// Regions 1408 wide take the vector path, 1409 wide the general one; both
// equal the model, and so each other on the same content.
TEST(AdaptiveDenoise, VectorAndGeneralPathsAgree) {
    // Starting at column 1, the wider region ends at column 1409 of 0 to 1410, so both widths have
    // an image column on either side and no image edge comes into play in the horizontal
    // direction.
    const int W = 1411, H = 5;
    Rng rng(77);
    Frames f(W, H, 12, rng);
    for (int mode = 0; mode < 4; ++mode)
        for (const int32_t threshold : {0, 6, 300}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " threshold " << threshold);
            const std::vector<uint8_t> expected = am::denoise(f.model, W, H, 1, 1, threshold, mode);
            std::vector<uint8_t> results[2];
            for (const int width : {1408, 1409}) {
                const RoiRect roi{1, 0, width, H};
                const StatePtr state = makeState({width, H}, {1, 1});
                GuardedPlane<uint8_t> dst(W, H, 1);
                dst.fill(0x77);
                const std::vector<uint8_t> before = dst.snapshot();
                ASSERT_EQ(QEV_OK, qeviFilterDenoiseAdaptive_8u_C1R(f.planes, f.step(), dst.origin(), dst.stepBytes(),
                                                                   {W, H}, &roi, {1, 1}, threshold, mode, state.get()));
                ASSERT_TRUE(regionMatches(dst, before, expected, W, roi)) << "width " << width;
                // The width picks the slot: 1408 goes to results[0] and 1409 to results[1].
                std::vector<uint8_t>& r = results[width - 1408];
                // Collects columns 1 to 1408, which both regions cover; column 1409 belongs to the
                // wider one alone and would make the lengths differ.
                for (int y = 0; y < H; ++y)
                    for (int x = 1; x < 1409; ++x) r.push_back(dst.at(x, y));
            }
            EXPECT_EQ(results[0], results[1]);
        }
}

// Three equal flat frames of value v with a 3x3 window: mode 0 gives v
// (n = 11), modes 1 to 3 give v - 1 (n = 19 and 27), 0 staying 0; threshold 0
// gives the current window's mean, v. On both paths.
TEST(AdaptiveDenoise, FlatFrames) {
    // The region is the middle row from column 3 on, and even at width 1409 it ends at column
    // 1411, so its 3x3 windows lie wholly inside the image.
    const int W = 1420, H = 3;
    std::vector<uint8_t> plane(static_cast<size_t>(W) * H), dst(plane.size());
    const uint8_t* frames[3] = {plane.data(), plane.data(), plane.data()};
    // 40 and 1408 take the vector path, 1409 the general one.
    for (const int width : {40, 1408, 1409}) {
        const StatePtr state = makeState({width, 1}, {1, 1});
        const RoiRect roi{3, 1, width, 1};
        for (int v = 0; v <= 255; ++v) {
            std::fill(plane.begin(), plane.end(), static_cast<uint8_t>(v));
            for (int mode = 0; mode < 4; ++mode)
                for (const int32_t threshold : {0, 1, 1000}) {
                    ASSERT_EQ(QEV_OK, qeviFilterDenoiseAdaptive_8u_C1R(frames, W, dst.data(), W, {W, H}, &roi, {1, 1},
                                                                       threshold, mode, state.get()));
                    // The result is (sum * R[n]) >> 16. For n = 11 the factor is 11 * 5958 =
                    // 65538, just over 65536, which keeps v; 19 * 3449 = 65531 and 27 * 2427 =
                    // 65529 fall short, so any v above 0 comes out as v - 1. Threshold 0 admits no
                    // neighbour sample even at difference 0, leaving n = 9 and 9 * 7282 = 65538,
                    // which keeps v again.
                    const int expected = threshold == 0 || mode == 0 || v == 0 ? v : v - 1;
                    // The offset W selects row 1, the region's only row; x counts image columns.
                    for (int x = 3; x < 3 + width; ++x)
                        ASSERT_EQ(dst[static_cast<size_t>(W) + x], expected)
                            << "v " << v << " mode " << mode << " threshold " << threshold << " width " << width;
                }
        }
    }
}

// Large windows: sums beyond 16 bits stay exact, and a 19x19 window over three
// frames of 255 (n = 1083, T R[n] >> 16 = 257) saturates to 255.
TEST(AdaptiveDenoise, LargeWindowOfMaximumValues) {
    // Half-size 9 makes the 19x19 window. Three frames give n = 1083, a sum T of 1083 * 255 =
    // 276165, well past 16 bits, and R[n] = 61; 276165 * 61 = 16846065, shifted right by 16, is
    // 257. Without saturation the stored byte would be 1.
    const int W = 40, H = 40;
    std::vector<uint8_t> plane(static_cast<size_t>(W) * H, 255), dst(plane.size(), 0);
    const uint8_t* frames[3] = {plane.data(), plane.data(), plane.data()};
    const StatePtr state = makeState({W, H}, {9, 9});
    const RoiRect roi{0, 0, W, H};
    for (int mode = 0; mode < 4; ++mode) {
        ASSERT_EQ(QEV_OK, qeviFilterDenoiseAdaptive_8u_C1R(frames, W, dst.data(), W, {W, H}, &roi, {9, 9}, 1, mode,
                                                           state.get()));
        const am::Frame m[3] = {{plane.data(), W}, {plane.data(), W}, {plane.data(), W}};
        // The vectors can be compared whole because the region is the entire image and the
        // destination step equals W.
        EXPECT_EQ(dst, am::denoise(m, W, H, 9, 9, 1, mode)) << "mode " << mode;
        // The window around (20, 20) spans 11 to 29 in both directions, so it is complete and
        // reaches the full sample counts.
        EXPECT_EQ(dst[static_cast<size_t>(20) * W + 20], 255);
    }
}

TEST(AdaptiveDenoise, ModeOutsideRangeWarnsAndWritesNothing) {
    const int W = 1500, H = 6;
    std::vector<uint8_t> plane(static_cast<size_t>(W) * H, 50), dst(plane.size(), 0xEE);
    const uint8_t* frames[3] = {plane.data(), plane.data(), plane.data()};
    struct Case {
        RoiSize roi, nb;
    };
    // The mode has to be refused on every route: the vector path at 1408, the general one at 1409,
    // a neighbourhood other than 1x1, and a region too narrow for vector steps.
    for (const Case c : {Case{{1408, 6}, {1, 1}}, Case{{1409, 6}, {1, 1}}, Case{{30, 6}, {2, 2}}, Case{{3, 3}, {1, 1}}})
        for (const int32_t mode : {4, -1, 5, INT32_MAX, INT32_MIN}) {
            const StatePtr state = makeState(c.roi, c.nb);
            const RoiRect roi{0, 0, c.roi.width, c.roi.height};
            EXPECT_EQ(QEV_WARN_MODE, qeviFilterDenoiseAdaptive_8u_C1R(frames, W, dst.data(), W, {W, H}, &roi, c.nb, 8,
                                                                      mode, state.get()));
            // The destination is never refilled, so a write by any earlier call of this test would
            // show here as well.
            EXPECT_EQ(dst, std::vector<uint8_t>(plane.size(), 0xEE));
        }
}

TEST(AdaptiveDenoise, ChecksInOrderWriteNothing) {
    const int W = 20, H = 10;
    std::vector<uint8_t> plane(static_cast<size_t>(W) * H, 9), dst(plane.size(), 0xEE);
    const uint8_t* frames[3] = {plane.data(), plane.data(), plane.data()};
    // One frame missing in turn: the filter has to look at all three pointers, beyond the array
    // itself.
    const uint8_t* missing[3][3] = {{nullptr, plane.data(), plane.data()},
                                    {plane.data(), nullptr, plane.data()},
                                    {plane.data(), plane.data(), nullptr}};
    // Made for an 8 x 4 region and neighbourhood {2, 1}; the cases that change one of these
    // values, such as width 9 or height 3, are refused for not matching it.
    const StatePtr state = makeState({8, 4}, {2, 1});
    struct Case {
        const uint8_t* const* src;
        bool nullDst, nullState, nullRoi;
        RoiSize size;
        RoiRect roi;
        RoiSize nb;
        int32_t mode;
        StatusCode expected;
    };
    // Ends at column 10 and row 7 of a 20 x 10 image and agrees with the state, so a case using it
    // fails for its other arguments.
    const RoiRect good{2, 3, 8, 4};
    // Most cases also carry mode 9, which shows that the mode is looked at last; null cases with
    // size 0 x 0 show pointers coming before sizes. Position 13 with width 8 ends at 21, one past
    // the image, and x = INT32_MAX makes x + width overflow 32 bits yet must still be refused. In
    // the last case only the mode is wrong, giving the warning.
    const Case cases[] = {
        {nullptr, false, false, false, {0, 0}, good, {2, 1}, 9, QEV_ERR_NULL_PTR},
        {frames, true, false, false, {0, 0}, good, {2, 1}, 9, QEV_ERR_NULL_PTR},
        {frames, false, true, false, {0, 0}, good, {2, 1}, 9, QEV_ERR_NULL_PTR},
        {frames, false, false, true, {0, 0}, good, {2, 1}, 9, QEV_ERR_NULL_PTR},
        {missing[0], false, false, false, {0, 0}, good, {2, 1}, 9, QEV_ERR_NULL_PTR},
        {missing[1], false, false, false, {W, H}, good, {2, 1}, 0, QEV_ERR_NULL_PTR},
        {missing[2], false, false, false, {W, H}, good, {2, 1}, 0, QEV_ERR_NULL_PTR},
        {frames, false, false, false, {0, H}, good, {2, 1}, 9, QEV_ERR_SIZE},
        {frames, false, false, false, {W, -3}, good, {2, 1}, 9, QEV_ERR_SIZE},
        {frames, false, false, false, {W, H}, {2, 3, 0, 4}, {2, 1}, 9, QEV_ERR_SIZE},
        {frames, false, false, false, {W, H}, {2, 3, 8, -1}, {2, 1}, 9, QEV_ERR_SIZE},
        {frames, false, false, false, {W, H}, good, {0, 1}, 9, QEV_ERR_SIZE},
        {frames, false, false, false, {W, H}, good, {2, 0}, 9, QEV_ERR_SIZE},
        {frames, false, false, false, {W, H}, {13, 3, 8, 4}, {2, 1}, 9, QEV_ERR_SIZE},
        {frames, false, false, false, {W, H}, {2, 7, 8, 4}, {2, 1}, 9, QEV_ERR_SIZE},
        {frames, false, false, false, {W, H}, {-1, 3, 8, 4}, {2, 1}, 9, QEV_ERR_SIZE},
        {frames, false, false, false, {W, H}, {2, -1, 8, 4}, {2, 1}, 9, QEV_ERR_SIZE},
        {frames, false, false, false, {W, H}, {INT32_MAX, 3, 8, 4}, {2, 1}, 9, QEV_ERR_SIZE},
        {frames, false, false, false, {W, H}, {2, 3, 9, 4}, {2, 1}, 9, QEV_ERR_SIZE},
        {frames, false, false, false, {W, H}, {2, 3, 8, 3}, {2, 1}, 9, QEV_ERR_SIZE},
        {frames, false, false, false, {W, H}, good, {1, 1}, 9, QEV_ERR_SIZE},
        {frames, false, false, false, {W, H}, good, {2, 2}, 9, QEV_ERR_SIZE},
        {frames, false, false, false, {W, H}, good, {2, 1}, 9, QEV_WARN_MODE},
    };
    // Counted by index because the cases have no names; the number in a failure message is the
    // position in the table, from 0.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.expected, qeviFilterDenoiseAdaptive_8u_C1R(c.src, W, c.nullDst ? nullptr : dst.data(), W, c.size,
                                                               c.nullRoi ? nullptr : &c.roi, c.nb, 5, c.mode,
                                                               c.nullState ? nullptr : state.get()))
            << "case " << i;
        EXPECT_EQ(dst, std::vector<uint8_t>(plane.size(), 0xEE)) << "case " << i;
    }
}

}  // namespace
