// The 3-tap row passes over a column row: each against its formula for counts
// 0 to 70, the column row's readable slack ending flush against an unreadable
// page, centre rows read no further than their stated extent, destinations
// with canaries on both sides; the half-to-even divisions over every value
// they can meet; the filters' golden values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "support/random.h"
#include "vpp/filters/int_pass_test_support.h"
#include "vpp/filters/int_passes.h"

namespace {

using inttest::clamp8;
using inttest::Fill;
using inttest::halfEven;
using inttest::sat16;
using inttest::wrap16;
using inttest::wrap32;
using qevtest::Rng;

using Model = int64_t (*)(int64_t l, int64_t m, int64_t r, int64_t p);

// A pass with (pCentre, pBuf, pDst, count) or, with no centre, (pBuf, pDst, count).
template <typename C, typename B, typename O>
struct Row3Case {
    const char* name;
    // One of the two pointers is null in each case, and call() goes by `centred`.
    void (*plain)(const B*, O*, int32_t);
    void (*centred)(const C*, const B*, O*, int32_t);
    // Distance in samples between the three taps. A value of 4 also means that the pass works on
    // whole pixels, so a partial last pixel stays unwritten.
    int d;
    bool keepAlpha;
    int64_t lo, hi;  // range of a column-row element
    // Gets the column-row elements at j, j + d and j + 2d and the centre sample at j, and returns
    // the exact output; models of passes without a centre ignore the last argument.
    Model model;
    size_t slack = 36;  // readable bytes a driver keeps past the last element needed
};

// Hides the two signatures from the tests, which supply a centre row in either case; it goes
// unused when `centred` is null.
template <typename C, typename B, typename O>
void call(const Row3Case<C, B, O>& c, const C* centre, const B* buf, O* dst, int32_t count) {
    if (c.centred)
        c.centred(centre, buf, dst, count);
    else
        c.plain(buf, dst, count);
}

// Checks one pass on random data for counts 0 to 70 and then for negative counts. Destination
// bytes without an expected value must keep their noise, which covers alpha samples, partial
// pixels and the canaries on both sides.
template <typename C, typename B, typename O>
void runCase(const Row3Case<C, B, O>& c, uint64_t seedBase) {
    inttest::forEachCount(c.name, seedBase, [&](int count, Rng& rng, Fill fill, int trailing) {
        // Output count - 1 reads element count - 1 + 2d, hence count + 2d elements; for count 0
        // the pass may read nothing.
        const size_t needed = count > 0 ? static_cast<size_t>(count + 2 * c.d) : 0;
        // Rounding down never grants more than the stated slack and keeps the row on a 16-byte
        // boundary. Count 1 with d 1 and 16-bit elements: 6 bytes needed, 6 + 36 = 42, so 32 bytes
        // are readable.
        inttest::RowBuffer<B> buf(needed, count > 0 ? inttest::roundDown16(needed * sizeof(B) + c.slack) : 0, rng);
        // The slack is filled from the same range as the needed elements, so a pass that lets it
        // into a result is caught by a wrong value.
        for (size_t k = 0; k < buf.roomElements(); ++k) buf.set(k, static_cast<B>(inttest::draw(rng, fill, c.lo, c.hi)));
        // A centred pass may load up to 14 bytes past its last centre sample. Counts 3, 7, 11 and
        // so on place the row right after the unreadable page instead, to catch reads in front of
        // it.
        inttest::SourceRow<C> centre(static_cast<size_t>(count), c.centred ? 14 : 0, count % 4 == 3, rng);
        for (int j = 0; j < count; ++j) centre.set(static_cast<size_t>(j), inttest::drawSample<C>(rng, fill));
        inttest::OutRow<O> dst(count, trailing, rng);
        // This holds for the four-channel passes with and without alpha: at count 6 samples 4 and
        // 5 must stay as they were. Three-channel passes write all `count` samples, even when the
        // last pixel is incomplete.
        const int n = c.d == 4 ? inttest::wholePixels(count) : count;
        for (int j = 0; j < n; ++j) {
            if (c.keepAlpha && j % 4 == 3) continue;
            // Widening to int64_t first matters for the unsigned column rows, where a difference l
            // - r would otherwise be taken modulo 2^32 for uint32_t.
            const auto at = [&](int k) { return int64_t{buf.get(static_cast<size_t>(k))}; };
            dst.expect(j, c.model(at(j), at(j + c.d), at(j + 2 * c.d), centre.get(static_cast<size_t>(j))));
        }
        call(c, centre.data(), buf.data(), dst.data(), count);
        ASSERT_TRUE(dst.matches());
    });
    // Negative counts write nothing.
    for (int32_t count : {-1, -4, INT32_MIN}) {
        // Offset 99 lies beyond the 71 seeds used by the counts above. INT32_MIN is among the
        // counts because negating it, or subtracting a group size from it, overflows.
        Rng rng(seedBase + 99);
        inttest::RowBuffer<B> buf(0, 64, rng);
        inttest::SourceRow<C> centre(16, 0, false, rng);
        inttest::OutRow<O> dst(16, 0, rng);
        call(c, centre.data(), buf.data(), dst.data(), count);
        ASSERT_TRUE(dst.matches()) << c.name << " count " << count;
    }
}

// Gives each case its own block of 1000 seeds. It stops at a fatal failure itself, since
// forEachCount looks for one only after running a count, and runCase would go on to the negative
// counts.
template <typename C, typename B, typename O, size_t N>
void runCases(const Row3Case<C, B, O> (&cases)[N], uint64_t seedBase) {
    for (const auto& c : cases) {
        runCase(c, seedBase);
        if (::testing::Test::HasFatalFailure()) return;
        seedBase += 1000;
    }
}

// ---------------------------------------------------------------- models

int64_t negDiff8u(int64_t l, int64_t, int64_t r, int64_t) { return clamp8(l - r); }
// The difference is taken modulo 2^32, then read as signed: l = 4294967295 and r = 0 give -1, not
// 32767.
int64_t negDiff16s(int64_t l, int64_t, int64_t r, int64_t) { return sat16(wrap32(l - r)); }
// The sum wraps at 16 bits before the clamp: three elements of 20000 make 60000, which becomes
// -5536 and ends as 0.
int64_t sum8u(int64_t l, int64_t m, int64_t r, int64_t) { return clamp8(wrap16(l + m + r)); }
int64_t sum16s(int64_t l, int64_t m, int64_t r, int64_t) { return sat16(wrap32(l + m + r)); }
int64_t smooth8u(int64_t l, int64_t m, int64_t r, int64_t) { return clamp8(wrap16(l + 2 * m + r)); }
int64_t smooth16s(int64_t l, int64_t m, int64_t r, int64_t) { return sat16(wrap32(l + 2 * m + r)); }

// The box sum l + m + r already holds the centre once, so the factor 9 leaves it a weight of 8
// against -1 for its eight neighbours. With sums up to 765 the value stays within -2295 to 2295,
// so no 16-bit wrap is modelled.
int64_t hipass8u(int64_t l, int64_t m, int64_t r, int64_t p) { return clamp8(9 * p - (l + m + r)); }
// The column sums are of samples biased by 32768. Biasing p as well puts 9 * 32768 on both sides
// of the subtraction, so the bias cancels.
int64_t hipass16s(int64_t l, int64_t m, int64_t r, int64_t p) { return sat16(wrap32(9 * (p + 32768) - (l + m + r))); }
int64_t hipassWide(int64_t l, int64_t m, int64_t r, int64_t p) { return sat16(9 * p - (l + m + r)); }
// Elements up to 1020 give at most 4 * 1020 = 4080, and 4080 / 16 = 255, so the cap does not
// change a result in the range of the cases.
int64_t gauss8u(int64_t l, int64_t m, int64_t r, int64_t) {
    const int64_t q = halfEven(l + 2 * m + r, 16);
    return q > 255 ? 255 : q;
}
// Removing the bias after the division is exact: 32768 is even, so a tie goes to the same
// neighbour as it would without the bias. The largest element, 262140, gives 65535 - 32768 =
// 32767.
int64_t gauss16s(int64_t l, int64_t m, int64_t r, int64_t) { return sat16(halfEven(l + 2 * m + r, 16) - 32768); }
// The factor 17 is 16 for the centre plus 1 for its share in the box sum. Negative values become 0
// before the division, and large ones saturate after it: 17 * 255 = 4335 gives 542, then 255.
int64_t sharpen8u(int64_t l, int64_t m, int64_t r, int64_t p) {
    const int64_t v = 17 * p - (l + m + r);
    return clamp8(halfEven(v > 0 ? v : 0, 8));
}
// The bias enters 17 times through p and 9 times through the box sum, leaving 8 * 32768 = 262144
// to take off. Negative values are divided here, not cut to 0, so ties below zero count too.
int64_t sharpen16s(int64_t l, int64_t m, int64_t r, int64_t p) {
    return sat16(halfEven(wrap32(17 * (p + 32768) - (l + m + r) - 262144), 8));
}

// The weights add up to 16, so a constant row wraps early: three elements of 3000 give 48000,
// which becomes -17536.
int64_t scharr(int64_t l, int64_t m, int64_t r, int64_t) { return wrap16(3 * (l + r) + 10 * m); }
int64_t smooth(int64_t l, int64_t m, int64_t r, int64_t) { return wrap16(l + 2 * m + r); }
// The two first differences saturate, while the smoothing, Scharr and second-difference models
// wrap; the passes are not interchangeable in this respect.
int64_t diff(int64_t l, int64_t, int64_t r, int64_t) { return sat16(r - l); }
int64_t negDiff(int64_t l, int64_t, int64_t r, int64_t) { return sat16(l - r); }
int64_t secondDiff(int64_t l, int64_t m, int64_t r, int64_t) { return wrap16(l - 2 * m + r); }

// ---------------------------------------------------------------- cases
// Element ranges: the whole type where the formula is modular, otherwise the
// sums the column passes give (8-bit box 0..765, [1, 2, 1] 0..1020; 16-bit
// biased box 0..196605, [1, 2, 1] 0..262140; 8s box -384..381).

constexpr int64_t kU16 = 65535, kU32 = 4294967295;
constexpr int64_t kS32Lo = INT32_MIN, kS32Hi = INT32_MAX;

// The first type argument belongs to a centre row these passes never receive. The difference must
// not wrap at 16 bits: l = 40000 and r = 0 give 255, where a wrapped -25536 would give 0.
const Row3Case<uint8_t, uint16_t, uint8_t> kGradient8u[] = {
    {"NegDiffRow3_16u8u_C1", qev::ownNegDiffRow3_16u8u_C1, nullptr, 1, false, 0, kU16, negDiff8u},
    {"NegDiffRow3_16u8u_C3", qev::ownNegDiffRow3_16u8u_C3, nullptr, 3, false, 0, kU16, negDiff8u},
    {"NegDiffRow3_16u8u_C4", qev::ownNegDiffRow3_16u8u_C4, nullptr, 4, false, 0, kU16, negDiff8u},
    {"NegDiffRow3_16u8u_AC4", qev::ownNegDiffRow3_16u8u_AC4, nullptr, 4, true, 0, kU16, negDiff8u},
};
// The full int16_t range drives the sums past 16 bits, so the wrap inside sum8u and smooth8u is
// put to the test as well as the clamp.
const Row3Case<uint8_t, int16_t, uint8_t> kGradientDiff8u[] = {
    {"SumRow3_16s8u_C1", qev::ownSumRow3_16s8u_C1, nullptr, 1, false, -32768, 32767, sum8u},
    {"SumRow3_16s8u_C3", qev::ownSumRow3_16s8u_C3, nullptr, 3, false, -32768, 32767, sum8u},
    {"SumRow3_16s8u_C4", qev::ownSumRow3_16s8u_C4, nullptr, 4, false, -32768, 32767, sum8u},
    {"SumRow3_16s8u_AC4", qev::ownSumRow3_16s8u_AC4, nullptr, 4, true, -32768, 32767, sum8u},
    {"SmoothRow3_16s8u_C1", qev::ownSmoothRow3_16s8u_C1, nullptr, 1, false, -32768, 32767, smooth8u},
    {"SmoothRow3_16s8u_C3", qev::ownSmoothRow3_16s8u_C3, nullptr, 3, false, -32768, 32767, smooth8u},
    {"SmoothRow3_16s8u_C4", qev::ownSmoothRow3_16s8u_C4, nullptr, 4, false, -32768, 32767, smooth8u},
    {"SmoothRow3_16s8u_AC4", qev::ownSmoothRow3_16s8u_AC4, nullptr, 4, true, -32768, 32767, smooth8u},
};
const Row3Case<int16_t, uint32_t, int16_t> kGradient16s[] = {
    {"NegDiffRow3_32s16s_C1", qev::ownNegDiffRow3_32s16s_C1, nullptr, 1, false, 0, kU32, negDiff16s},
    {"NegDiffRow3_32s16s_C3", qev::ownNegDiffRow3_32s16s_C3, nullptr, 3, false, 0, kU32, negDiff16s},
    {"NegDiffRow3_32s16s_C4", qev::ownNegDiffRow3_32s16s_C4, nullptr, 4, false, 0, kU32, negDiff16s},
    {"NegDiffRow3_32s16s_AC4", qev::ownNegDiffRow3_32s16s_AC4, nullptr, 4, true, 0, kU32, negDiff16s},
};
const Row3Case<int16_t, int32_t, int16_t> kGradientDiff16s[] = {
    {"SumRow3_32s16s_C1", qev::ownSumRow3_32s16s_C1, nullptr, 1, false, kS32Lo, kS32Hi, sum16s},
    {"SumRow3_32s16s_C3", qev::ownSumRow3_32s16s_C3, nullptr, 3, false, kS32Lo, kS32Hi, sum16s},
    {"SumRow3_32s16s_C4", qev::ownSumRow3_32s16s_C4, nullptr, 4, false, kS32Lo, kS32Hi, sum16s},
    {"SumRow3_32s16s_AC4", qev::ownSumRow3_32s16s_AC4, nullptr, 4, true, kS32Lo, kS32Hi, sum16s},
    {"SmoothRow3_32s16s_C1", qev::ownSmoothRow3_32s16s_C1, nullptr, 1, false, kS32Lo, kS32Hi, smooth16s},
    {"SmoothRow3_32s16s_C3", qev::ownSmoothRow3_32s16s_C3, nullptr, 3, false, kS32Lo, kS32Hi, smooth16s},
    {"SmoothRow3_32s16s_C4", qev::ownSmoothRow3_32s16s_C4, nullptr, 4, false, kS32Lo, kS32Hi, smooth16s},
    {"SmoothRow3_32s16s_AC4", qev::ownSmoothRow3_32s16s_AC4, nullptr, 4, true, kS32Lo, kS32Hi, smooth16s},
};

// Entries 0, 4 and 8 are the one-channel high-pass, Gauss and sharpen passes. The division sweeps
// and golden values refer to them by index, here and in kFilters16s, so new entries must not shift
// them.
const Row3Case<uint8_t, uint16_t, uint8_t> kFilters8u[] = {
    {"HipassRow3_8u_C1", nullptr, qev::ownHipassRow3_8u_C1, 1, false, 0, 765, hipass8u},
    {"HipassRow3_8u_C3", nullptr, qev::ownHipassRow3_8u_C3, 3, false, 0, 765, hipass8u},
    {"HipassRow3_8u_C4", nullptr, qev::ownHipassRow3_8u_C4, 4, false, 0, 765, hipass8u},
    {"HipassRow3_8u_AC4", nullptr, qev::ownHipassRow3_8u_AC4, 4, true, 0, 765, hipass8u},
    {"GaussRow3_8u_C1", qev::ownGaussRow3_8u_C1, nullptr, 1, false, 0, 1020, gauss8u},
    {"GaussRow3_8u_C3", qev::ownGaussRow3_8u_C3, nullptr, 3, false, 0, 1020, gauss8u},
    {"GaussRow3_8u_C4", qev::ownGaussRow3_8u_C4, nullptr, 4, false, 0, 1020, gauss8u},
    {"GaussRow3_8u_AC4", qev::ownGaussRow3_8u_AC4, nullptr, 4, true, 0, 1020, gauss8u},
    {"SharpenRow3_8u_C1", nullptr, qev::ownSharpenRow3_8u_C1, 1, false, 0, 765, sharpen8u},
    {"SharpenRow3_8u_C3", nullptr, qev::ownSharpenRow3_8u_C3, 3, false, 0, 765, sharpen8u},
    {"SharpenRow3_8u_C4", nullptr, qev::ownSharpenRow3_8u_C4, 4, false, 0, 765, sharpen8u},
    {"SharpenRow3_8u_AC4", nullptr, qev::ownSharpenRow3_8u_AC4, 4, true, 0, 765, sharpen8u},
};
// The high-pass cases draw from all of uint32_t because their model wraps at 32 bits; Gauss and
// sharpen stay within the sums of three or four biased samples, 3 * 65535 = 196605 and 4 * 65535 =
// 262140.
const Row3Case<int16_t, uint32_t, int16_t> kFilters16s[] = {
    {"HipassRow3_16s_C1", nullptr, qev::ownHipassRow3_16s_C1, 1, false, 0, kU32, hipass16s},
    {"HipassRow3_16s_C3", nullptr, qev::ownHipassRow3_16s_C3, 3, false, 0, kU32, hipass16s},
    {"HipassRow3_16s_C4", nullptr, qev::ownHipassRow3_16s_C4, 4, false, 0, kU32, hipass16s},
    {"HipassRow3_16s_AC4", nullptr, qev::ownHipassRow3_16s_AC4, 4, true, 0, kU32, hipass16s},
    {"GaussRow3_16s_C1", qev::ownGaussRow3_16s_C1, nullptr, 1, false, 0, 262140, gauss16s},
    {"GaussRow3_16s_C3", qev::ownGaussRow3_16s_C3, nullptr, 3, false, 0, 262140, gauss16s},
    {"GaussRow3_16s_C4", qev::ownGaussRow3_16s_C4, nullptr, 4, false, 0, 262140, gauss16s},
    {"GaussRow3_16s_AC4", qev::ownGaussRow3_16s_AC4, nullptr, 4, true, 0, 262140, gauss16s},
    {"SharpenRow3_16s_C1", nullptr, qev::ownSharpenRow3_16s_C1, 1, false, 0, 196605, sharpen16s},
    {"SharpenRow3_16s_C3", nullptr, qev::ownSharpenRow3_16s_C3, 3, false, 0, 196605, sharpen16s},
    {"SharpenRow3_16s_C4", nullptr, qev::ownSharpenRow3_16s_C4, 4, false, 0, 196605, sharpen16s},
    {"SharpenRow3_16s_AC4", nullptr, qev::ownSharpenRow3_16s_AC4, 4, true, 0, 196605, sharpen16s},
};
const Row3Case<uint8_t, uint16_t, int16_t> kHipass8u16s[] = {
    {"HipassRow3_8u16s_C1", nullptr, qev::ownHipassRow3_8u16s_C1, 1, false, 0, 765, hipassWide},
};
const Row3Case<int8_t, int16_t, int16_t> kHipass8s16s[] = {
    {"HipassRow3_8s16s_C1", nullptr, qev::ownHipassRow3_8s16s_C1, 1, false, -384, 381, hipassWide},
};

// These passes are held to 32 bytes of slack instead of 36. At count 4 the needed elements take 12
// bytes, so 44 rounds down to 32 readable bytes, where the default would give 48.
const Row3Case<int16_t, int16_t, int16_t> kDerivative16s[] = {
    {"ScharrRow3_16s_C1", qev::ownScharrRow3_16s_C1, nullptr, 1, false, -32768, 32767, scharr, 32},
    {"SmoothRow3_16s_C1", qev::ownSmoothRow3_16s_C1, nullptr, 1, false, -32768, 32767, smooth, 32},
    {"DiffRow3_16s_C1", qev::ownDiffRow3_16s_C1, nullptr, 1, false, -32768, 32767, diff, 32},
    {"NegDiffRow3_16s_C1", qev::ownNegDiffRow3_16s_C1, nullptr, 1, false, -32768, 32767, negDiff, 32},
    {"SecondDiffRow3_16s_C1", qev::ownSecondDiffRow3_16s_C1, nullptr, 1, false, -32768, 32767, secondDiff, 32},
};

TEST(IntRow3Passes, GradientPassesMatchTheirFormulas) {
    runCases(kGradient8u, 1000);
    runCases(kGradientDiff8u, 11000);
    runCases(kGradient16s, 21000);
    runCases(kGradientDiff16s, 31000);
}

// The bases are far enough apart for 1000 seeds per case: the twelve cases from 41000 end below
// 53000, before 61000.
TEST(IntRow3Passes, HighPassGaussAndSharpenPassesMatchTheirFormulas) {
    runCases(kFilters8u, 41000);
    runCases(kFilters16s, 61000);
    runCases(kHipass8u16s, 81000);
    runCases(kHipass8s16s, 82000);
}

TEST(IntRow3Passes, OneChannelDerivativePassesMatchTheirFormulas) { runCases(kDerivative16s, 91000); }

// ---------------------------------------------------------------- every rounding case
// v = B[3k] + 2 B[3k + 1] + B[3k + 2] (Gauss) or 17 P - S (sharpen) takes every
// value of its range at the outputs 3k, B[3k + 1] and B[3k + 2] being 0; the
// other outputs are checked against the model all the same.

template <typename T>
T* aligned16(std::vector<T>& storage) {
    // Adds 15 and clears the low four bits, so up to 15 bytes are skipped: the caller needs spare
    // elements at the end and must not resize the vector while the pointer is in use.
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t{15});
}

// values[k] gives (B[3k], P[3k]); the pass runs over chunks of them.
template <typename C, typename B, typename O>
void sweep(const Row3Case<C, B, O>& c, int64_t first, int64_t last,
           const std::function<std::pair<int64_t, int64_t>(int64_t)>& value) {
    constexpr int64_t kChunk = 1 << 16;
    for (int64_t v0 = first; v0 <= last; v0 += kChunk) {
        const int64_t values = last - v0 + 1 < kChunk ? last - v0 + 1 : kChunk;
        // Three elements per value leave two zeros between neighbours. Output 3k sees its value as
        // l, while 3k + 1 and 3k + 2 see the next one as r and as m.
        const auto count = static_cast<int32_t>(3 * values);
        // The 32 spare zeros serve the two elements read past the last output, the alignment and
        // the slack. For 16-bit elements that is 64 bytes, against 4 + 15 + 36 = 55.
        std::vector<B> bufStorage(static_cast<size_t>(count) + 32, 0);
        B* buf = aligned16(bufStorage);
        std::vector<C> centre(static_cast<size_t>(count), 0);
        for (int64_t k = 0; k < values; ++k) {
            const auto [b, p] = value(v0 + k);
            // One element may carry more than a column pass would deliver, such as 4080 for the
            // 8-bit Gauss pass, because it stands for the whole weighted sum.
            buf[3 * k] = static_cast<B>(b);
            centre[static_cast<size_t>(3 * k)] = static_cast<C>(p);
        }
        std::vector<O> out(static_cast<size_t>(count));
        call(c, centre.data(), buf, out.data(), count);
        for (int32_t j = 0; j < count; ++j) {
            const int64_t want = c.model(buf[j], buf[j + 1], buf[j + 2], centre[static_cast<size_t>(j)]);
            if (out[static_cast<size_t>(j)] != want) {
                FAIL() << c.name << ": output " << j << " of the chunk from " << v0 << " is "
                       << int64_t{out[static_cast<size_t>(j)]} << ", expected " << want;
            }
        }
    }
}

TEST(IntRow3Passes, HalfToEvenDivisionsHoldForEveryValue) {
    // 16 * 255 is the largest sum of an 8-bit image under weights adding up to 16; the line below
    // does the same for biased 16-bit samples.
    sweep(kFilters8u[4], 0, 16 * 255, [](int64_t v) { return std::pair<int64_t, int64_t>{v, 0}; });
    sweep(kFilters16s[4], 0, 16 * 65535, [](int64_t v) { return std::pair<int64_t, int64_t>{v, 0}; });
    // 17 P - S = v with S = 17 P - v in 0..16.
    sweep(kFilters8u[8], 0, 17 * 255, [](int64_t v) {
        // Rounding v / 17 up gives the smallest P that reaches v: v = 18 gives P = 2 and S = 34 -
        // 18 = 16. The last value, 17 * 255, gives P = 255, so the cast to uint8_t loses nothing.
        const int64_t p = (v + 16) / 17;
        return std::pair<int64_t, int64_t>{17 * p - v, p};
    });
    // 17 (P + 32768) - S - 262144 = v, P + 32768 in 0..65535 and S in 0..589815.
    sweep(kFilters16s[8], -17 * 32768 - 9 * 32767, 17 * 32767 + 9 * 32768, [](int64_t v) {
        // t is 17 times the biased centre minus S. For t <= 0 the centre is 0 and S = -t, up to
        // 589815 at the first value. Otherwise S stays below 17: v = 0 gives t = 262144, biased
        // 15421 and S = 262157 - 262144 = 13.
        const int64_t t = v + 262144;
        const int64_t biased = t <= 0 ? 0 : (t + 16) / 17;
        return std::pair<int64_t, int64_t>{17 * biased - t, biased - 32768};
    });
}

// ---------------------------------------------------------------- golden values

// One output sample of a one-channel pass from (l, m, r) and a centre sample.
template <typename C, typename B, typename O>
int64_t single(const Row3Case<C, B, O>& c, int64_t l, int64_t m, int64_t r, int64_t p) {
    // The remaining elements are zero and give a pass room to load whole groups; 16-bit elements
    // make 32 bytes, as much as runCase allows at count 1. The taps sit next to each other, so
    // this fits cases with d = 1.
    alignas(16) B buf[16] = {static_cast<B>(l), static_cast<B>(m), static_cast<B>(r)};
    const C centre[1] = {static_cast<C>(p)};
    O out[1] = {};
    call(c, centre, buf, out, 1);
    return out[0];
}

TEST(IntRow3Passes, GoldenValues) {
    // These references hide the model functions of the same names, so within this test gauss8u is
    // a table entry to be run, not the formula.
    const auto& gauss8u = kFilters8u[4];
    const auto& sharpen8u = kFilters8u[8];
    const auto& sharpen16s = kFilters16s[8];
    // Gauss ties: v = 8, 24, 40 give 0, 2, 2.
    EXPECT_EQ(single(gauss8u, 8, 0, 0, 0), 0);
    EXPECT_EQ(single(gauss8u, 24, 0, 0, 0), 2);
    EXPECT_EQ(single(gauss8u, 40, 0, 0, 0), 2);
    // Sharpen 16s: v = -4, -12, 4, 12 give 0, -2, 0, 2 (centre 0: v = 294912 - S).
    for (auto [v, want] : {std::pair{-4, 0}, std::pair{-12, -2}, std::pair{4, 0}, std::pair{12, 2}})
        EXPECT_EQ(single(sharpen16s, 294912 - v, 0, 0, 0), want) << "v " << v;
    // Sharpen 8u: a constant image keeps its value; a dark centre in a bright
    // neighbourhood gives 0; 255 in black gives 4080 / 8, saturated.
    for (int c : {0, 1, 77, 254, 255}) EXPECT_EQ(single(sharpen8u, 3 * c, 3 * c, 3 * c, c), c);
    // 17 * 0 - 2040 is negative, so the model's cut to 0 applies before the division.
    EXPECT_EQ(single(sharpen8u, 765, 510, 765, 0), 0);
    EXPECT_EQ(single(sharpen8u, 0, 255, 0, 255), 255);
    // High-pass of a constant image is 0; a bright pixel gives 2040 there and -255 beside it.
    EXPECT_EQ(single(kFilters8u[0], 600, 600, 600, 200), 0);
    // 98304 is the bias of three samples, 3 * 32768. The box sum is then 3 * 94602 = 283806, the
    // same as 9 * (-1234 + 32768).
    const int64_t flat16s = 98304 + 3 * -1234;  // a box column sum of three -1234
    EXPECT_EQ(single(kFilters16s[0], flat16s, flat16s, flat16s, -1234), 0);
    EXPECT_EQ(single(kHipass8u16s[0], 0, 255, 0, 255), 2040);
    EXPECT_EQ(single(kHipass8u16s[0], 0, 0, 255, 0), -255);
    // Gradients: three column differences of 65535 through the Sobel pass saturate.
    EXPECT_EQ(single(kGradientDiff16s[4], 65535, 65535, 65535, 0), 32767);
    // 8u Prewitt along a brightening row gives 0, along a darkening one 3 * step.
    EXPECT_EQ(single(kGradient8u[0], 3 * 10, 3 * 20, 3 * 30, 0), 0);
    // The column sums are 600 and 450, and their difference of 150 fits without clamping; the
    // middle column has no weight.
    EXPECT_EQ(single(kGradient8u[0], 3 * 200, 3 * 100, 3 * 150, 0), 150);
    EXPECT_EQ(single(kGradient8u[0], 765, 0, 0, 0), 255);
    // One-channel 16-bit passes: 3 x 20000 smoothed wraps to 14464; the differences saturate.
    EXPECT_EQ(single(kDerivative16s[1], 20000, 20000, 20000, 0), 14464);
    // 32767 - (-32768) = 65535 is cut to 32767; the next line takes the opposite order and ends at
    // the lower limit.
    EXPECT_EQ(single(kDerivative16s[2], -32768, 0, 32767, 0), 32767);
    EXPECT_EQ(single(kDerivative16s[3], -32768, 0, 32767, 0), -32768);
}

}  // namespace
