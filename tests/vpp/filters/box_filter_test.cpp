// The box filter's entry and drivers against the scalar model, for every sample
// type, layout and mask size. Sources are planes whose every row touches an
// unreadable page one pixel (3x3) or two pixels (5x5) beyond the region, on the
// left or on the right; destinations sit at every sample offset from a 16-byte
// boundary with noise all around that must stay as it was.
#include "vpp/filters/box_filter.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/box_filter_model.h"
#include "support/guarded.h"
#include "support/guarded_rows.h"
#include "support/random.h"
#include "vpp/filters/filter_test_support.h"

namespace {

using filtertest::DestRows;
using filtertest::Fill;
using qevtest::GuardedRows;
using qevtest::Rng;
namespace bm = qevtest::boxmodel;

// Restores the caller's MXCSR when a test ends.
class MxcsrRestore {
public:
    // Construct it before the first _mm_setcsr of a test, or it saves the changed state instead of
    // the caller's.
    MxcsrRestore() : saved_(_mm_getcsr()) {}
    // Runs on early exits too: a failed ASSERT returns from the test body, and without this the
    // next test would inherit its rounding mode.
    ~MxcsrRestore() { _mm_setcsr(saved_); }

private:
    uint32_t saved_;
};

// type is 0 for 8-bit unsigned, 1 for 16-bit signed and 2 for float; ch is 1, 3 or 4, where 4
// means AC4 with its fourth sample left alone; taps is the mask side, 3 or 5.
struct Config {
    int type, ch, taps;
};

// Builds the parameter part of the test name, such as 16s_AC4_5x5 for {1, 4, 5}. Names must stay
// unique within the suite, and type indexes kTypes directly, so it must be 0..2.
std::string configName(const ::testing::TestParamInfo<Config>& info) {
    static const char* kTypes[] = {"8u", "16s", "32f"};
    const Config& c = info.param;
    return std::string(kTypes[c.type]) +
           (c.ch == 1   ? "_C1"
            : c.ch == 3 ? "_C3"
                        : "_AC4") +
           (c.taps == 3 ? "_3x3" : "_5x5");
}

// Steps are in bytes. Any taps value other than 3 selects the 5x5 driver.
StatusCode runDriver(const Config& c, const void* src, int32_t srcStep, void* dst, int32_t dstStep, RoiSize roi) {
    return c.taps == 3 ? qev::ownFilterBox3x3(src, srcStep, dst, dstStep, roi, c.type, c.ch)
                       : qev::ownFilterBox5x5(src, srcStep, dst, dstStep, roi, c.type, c.ch);
}

// A source region of w x h pixels with exactly taps / 2 pixels of border, each
// row flush against an unreadable page on one side.
template <typename T>
struct Source {
    // Rows are sized from r, so r has to be declared before `rows`: members are initialised in
    // declaration order. A 5-pixel C3 float row with 5 taps takes (5 + 4) * 3 * 4 = 108 bytes.
    Source(int w, int h, const Config& c, bool flushFront, Fill fill, Rng& rng)
        : r(c.taps / 2), ch(c.ch), rows(static_cast<size_t>(w + 2 * r) * c.ch * sizeof(T), h + 2 * r, flushFront) {
        for (int y = 0; y < rows.rows(); ++y) {
            // Border pixels and the fourth AC4 samples get random data as well, so a result that
            // wrongly mixes them in shows up.
            T* row = rows.rowAs<T>(y);
            for (size_t i = 0; i < rows.rowBytes() / sizeof(T); ++i) row[i] = filtertest::drawSample<T>(rng, fill);
        }
    }
    // Skips r rows and r pixels to the region's top left corner; the border is then reached
    // through negative offsets, as the drivers expect.
    const uint8_t* first() const { return rows.row(r) + static_cast<size_t>(r) * ch * sizeof(T); }
    bm::PlaneView<T> view() const { return {first(), rows.step(), ch}; }
    int r, ch;
    GuardedRows rows;
};

// Expected destination of a filtered region: the model's mean in every
// filtered sample, the fourth sample of AC4 pixels as it was.
template <typename T>
void expectModel(DestRows<T>& dst, const bm::PlaneView<T>& src, int w, int h, const Config& c) {
    // Only filtered samples get a new expectation. What is not named here keeps its noise, which
    // is how a stray write to a fourth sample is caught.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < c.ch; ++k)
                if (!(c.ch == 4 && k == 3)) dst.expect(y, x * c.ch + k, bm::boxMean(src, x, y, k, c.taps));
}

// Filters one random region for each width from 1 to 70, varying height, fill, guard side and
// destination offset along with the width.
template <typename T>
void driverMatchesModel(const Config& c) {
    // Sample positions within 16 bytes: 16 for 8-bit, 8 for 16-bit and 4 for float samples.
    const int offsets = 16 / static_cast<int>(sizeof(T));
    for (int w = 1; w <= 70; ++w) {
        // Each parameter has its own decimal digits, so no two cases share a seed: type 1, ch 3,
        // taps 5 and w 17 give 103517.
        const uint64_t seed = static_cast<uint64_t>(c.type * 100000 + c.ch * 1000 + c.taps * 100 + w);
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        // Each ninth width gets a taller region of 9 rows, so that the window also moves down over
        // many rows.
        const int h = w % 9 == 0 ? 9 : static_cast<int>(rng.range(1, 5));
        const Fill fill = w % 4 == 0 ? Fill::Extremes : Fill::Uniform;
        // 5 has no common factor with 16, 8 or 4, so consecutive widths step through all sample
        // offsets. For w = 7 and 16-bit samples, 35 % 8 = 3 samples, or 6 bytes.
        const int offset = (w * 5 % offsets) * static_cast<int>(sizeof(T));
        Source<T> src(w, h, c, (w & 1) != 0, fill, rng);
        DestRows<T> dst(w * c.ch, h, offset, rng);
        // The model must run under the rounding mode the results are meant to have; here that is
        // the mode the test was started with.
        expectModel(dst, src.view(), w, h, c);
        ASSERT_EQ(QEV_OK, runDriver(c, src.first(), src.rows.step(), dst.origin(), dst.stepBytes(), RoiSize{w, h}));
        // This also compares the noise around the region, so a write outside it fails even when
        // all the means are right.
        ASSERT_TRUE(dst.matches()) << "w " << w << " h " << h << " offset " << offset;
    }
}

class BoxDriver : public ::testing::TestWithParam<Config> {};

// Turns the run-time type code into the template argument. A new type code needs a line here,
// since an unknown one would run no check and pass.
TEST_P(BoxDriver, MatchesModelAtEveryWidthAndDestinationOffset) {
    const Config c = GetParam();
    if (c.type == 0) driverMatchesModel<uint8_t>(c);
    if (c.type == 1) driverMatchesModel<int16_t>(c);
    if (c.type == 2) driverMatchesModel<float>(c);
}

// 3 types, 3 layouts and 2 mask sizes make 18 configurations.
std::vector<Config> allConfigs() {
    std::vector<Config> v;
    for (int type = 0; type < 3; ++type)
        for (int ch : {1, 3, 4})
            for (int taps : {3, 5}) v.push_back({type, ch, taps});
    return v;
}
INSTANTIATE_TEST_SUITE_P(AllTypesAndLayouts, BoxDriver, ::testing::ValuesIn(allConfigs()), configName);

// ---------------------------------------------------------------- formulas

// Column sums that make every window sum S of [lo, hi] appear: S split over
// `taps` neighbouring columns (each part a column sum that samples can give),
// so the window at the first of them sums to S and every other window holds a
// sum of real column sums too.
template <typename Sum, typename Pass, typename Expect>
void sweepSums(int taps, int64_t lo, int64_t hi, int64_t bias, Pass pass, Expect expected) {
    // Sums are tested in chunks so that the buffers stay small while the 16-bit ranges run to over
    // a million sums.
    constexpr int kChunk = 4096;
    // Rounded up to a multiple of 8 elements, which is a whole number of 16-byte groups for both
    // 16-bit and 32-bit sums.
    qevtest::GuardedArray<Sum> buf((static_cast<size_t>(kChunk) * taps + 7) / 8 * 8);
    std::vector<typename Expect::Out> out(static_cast<size_t>(kChunk) * taps);
    for (int64_t first = lo; first <= hi; first += kChunk) {
        // The last chunk may be shorter: 0..6375 is 6376 sums, split into 4096 and 2280.
        const int64_t n = std::min<int64_t>(kChunk, hi - first + 1);
        // A stored value equal to the bias stands for a column sum of 0. Refilling removes what
        // the previous chunk left behind the end of a shorter one.
        for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<Sum>(bias);
        for (int64_t m = 0; m < n; ++m) {
            const int64_t s = first + m;
            // Division rounding down, so rem is 0..taps - 1 for negative sums too. With 3 taps, s
            // = -5 gives q = -7 / 3 = -2 and rem = 1, hence the parts -1, -2, -2.
            const int64_t q = (s >= 0 ? s : s - (taps - 1)) / taps, rem = s - q * taps;
            for (int i = 0; i < taps; ++i)
                buf[static_cast<size_t>(m * taps + i)] = static_cast<Sum>(q + (i < rem ? 1 : 0) + bias);
        }
        // The last window starts at the first column of the last group, (n - 1) * taps, so this
        // many windows fit. For n = 4096 and 3 taps that is 12286.
        const auto count = static_cast<int32_t>(n * taps - (taps - 1));
        pass(buf.data(), out.data(), count);
        for (int32_t j = 0; j < count; ++j) {
            // Summed again from the buffer, because windows that straddle two groups have other
            // sums than the ones laid out. For 4 and 5 the columns are 2, 1, 1, 2, 2, 1, and the
            // window at index 1 gives 1 + 1 + 2 = 4.
            int64_t s = 0;
            for (int i = 0; i < taps; ++i) s += static_cast<int64_t>(buf[static_cast<size_t>(j + i)]) - bias;
            ASSERT_EQ(out[static_cast<size_t>(j)], expected(s)) << "S = " << s;
        }
    }
}

// Expected value for a window of D samples; sweepSums takes its output element type from Out.
template <typename O, int D>
struct Nearest {
    using Out = O;
    // D is odd in both uses, 9 and 25, so no quotient ends in exactly one half and the nearest
    // integer is unique: 4 / 9 gives 0 and 5 / 9 gives 1.
    O operator()(int64_t s) const { return static_cast<O>(bm::nearestQuotient(s, D)); }
};

TEST(BoxFormulas, EightBitMeansAreTheNearestIntegerForEverySum) {
    // The upper limits are all samples at 255: 2295 for 9 samples and 6375 for 25.
    sweepSums<uint16_t>(3, 0, 9 * 255, 0, qev::ownBoxRowMean3_8u_C1, Nearest<uint8_t, 9>{});
    sweepSums<uint16_t>(5, 0, 25 * 255, 0, qev::ownBoxRowMean5_8u_C1, Nearest<uint8_t, 25>{});
}

// Under round-to-nearest, float(S) * K converts to the nearest integer of S / 9
// or S / 25 for every sum of 16-bit samples.
TEST(BoxFormulas, SixteenBitProductIsTheNearestIntegerForEverySum) {
    // The three-row sums carry 3 * 32768 = 98304 per column, so the lowest column sum is stored as
    // 0. The five-row sums are plain signed values, hence the bias of 0 below.
    sweepSums<uint32_t>(3, -9 * 32768, 9 * 32767, 98304, qev::ownBoxRowMean3_16s_C1, Nearest<int16_t, 9>{});
    // The largest magnitude is 25 * 32768 = 819200, below 2^24, so converting the sum to float is
    // exact and only the product can round.
    sweepSums<int32_t>(5, -25 * 32768, 25 * 32767, 0, qev::ownBoxRowMean5_16s_C1, Nearest<int16_t, 25>{});
}

// ---------------------------------------------------------------- rounding mode

TEST(BoxRounding, SixteenBitResultsAndCallerStateSurviveEveryRoundingMode) {
    MxcsrRestore restore;
    const uint32_t kDefault = 0x1F80;
    for (int taps : {3, 5})
        for (int ch : {1, 4}) {
            const Config c{1, ch, taps};
            Rng rng(static_cast<uint64_t>(taps * 10 + ch));
            const int w = 37, h = 6;
            Source<int16_t> src(w, h, c, false, Fill::Uniform, rng);
            // The four values of the rounding field: to nearest, down, up and towards zero.
            for (uint32_t rc : {0x0000u, 0x2000u, 0x4000u, 0x6000u})
                for (uint32_t extra : {0x0000u, 0x8040u}) {  // FTZ and DAZ
                    SCOPED_TRACE(testing::Message() << "taps " << taps << " ch " << ch << " mxcsr " << std::hex
                                                    << (kDefault | rc | extra));
                    // One sample past a 16-byte boundary, so the output rows do not start aligned.
                    DestRows<int16_t> dst(w * ch, h, 2, rng);
                    // The model converts under round-to-nearest, the mode in force here.
                    expectModel(dst, src.view(), w, h, c);
                    const uint32_t set = kDefault | rc | extra;
                    // Set only after the model has run; otherwise the expected values would follow
                    // the mode under test instead of round-to-nearest.
                    _mm_setcsr(set);
                    const StatusCode status =
                        runDriver(c, src.first(), src.rows.step(), dst.origin(), dst.stepBytes(), RoiSize{w, h});
                    // Read directly after the call, before code of the test can touch the
                    // register.
                    const uint32_t after = _mm_getcsr();
                    // Back to the default before the assertions and before the next round's model,
                    // which needs round-to-nearest.
                    _mm_setcsr(kDefault);
                    ASSERT_EQ(QEV_OK, status);
                    // The mask drops the six exception flags in the low bits. Rounding field,
                    // exception masks, FTZ and DAZ must all come back as set.
                    EXPECT_EQ(after & ~0x3Fu, set) << "control bits changed";  // sticky flags may change
                    ASSERT_TRUE(dst.matches());
                }
        }
}

// Float samples follow the caller's rounding mode, which the drivers leave alone.
TEST(BoxRounding, FloatResultsFollowTheCallersRoundingMode) {
    MxcsrRestore restore;
    for (int taps : {3, 5}) {
        const Config c{2, 3, taps};
        Rng rng(static_cast<uint64_t>(taps));
        const int w = 21, h = 4;
        Source<float> src(w, h, c, true, Fill::Uniform, rng);
        DestRows<float> dst(w * 3, h, 4, rng);
        // Round towards zero, set before the model this time: model and driver must round alike
        // for the float results to agree.
        _mm_setcsr(0x1F80 | 0x6000);
        expectModel(dst, src.view(), w, h, c);
        const StatusCode status =
            runDriver(c, src.first(), src.rows.step(), dst.origin(), dst.stepBytes(), RoiSize{w, h});
        const uint32_t after = _mm_getcsr();
        _mm_setcsr(0x1F80);
        ASSERT_EQ(QEV_OK, status);
        // Only the two rounding bits are compared here.
        EXPECT_EQ(after & 0x6000u, 0x6000u);
        ASSERT_TRUE(dst.matches());
    }
}

// ---------------------------------------------------------------- golden cases

// 1x1 regions through the drivers: the block around the pixel holds `base`
// everywhere except its centre, which holds `centre`.
struct Golden {
    const char* name;
    // runGolden is instantiated for types 0 and 1 only.
    int type, taps;
    // base fills the whole taps x taps block and centre then replaces its middle sample, so with
    // base 0 the window sum equals centre.
    int32_t base, centre;
    int32_t expected;
};

// The small sums lie on either side of one half: 4 / 9 = 0.44 and 12 / 25 = 0.48 go to 0, while 5
// / 9 = 0.56 and 13 / 25 = 0.52 go to 1. The constant blocks at the ends of the ranges show that
// no intermediate sum saturates or wraps.
const Golden kGolden[] = {
    {"constant 255, 3x3", 0, 3, 255, 255, 255},
    {"constant 255, 5x5", 0, 5, 255, 255, 255},
    {"3x3 sum 4 gives 0", 0, 3, 0, 4, 0},
    {"3x3 sum 5 gives 1", 0, 3, 0, 5, 1},
    {"5x5 sum 12 gives 0", 0, 5, 0, 12, 0},
    {"5x5 sum 13 gives 1", 0, 5, 0, 13, 1},
    {"16-bit all -32768, 3x3", 1, 3, -32768, -32768, -32768},
    {"16-bit all -32768, 5x5", 1, 5, -32768, -32768, -32768},
    {"16-bit 3x3 sum 4 gives 0", 1, 3, 0, 4, 0},
    {"16-bit 3x3 sum -5 gives -1", 1, 3, 0, -5, -1},
    {"16-bit all 32767, 5x5", 1, 5, 32767, 32767, 32767},
};

template <typename T>
void runGolden(const Golden& g) {
    const Config c{g.type, 1, g.taps};
    for (bool flushFront : {false, true}) {
        // Exactly taps samples per row and taps rows, so the one window uses up all the readable
        // samples.
        GuardedRows rows(static_cast<size_t>(g.taps) * sizeof(T), g.taps, flushFront);
        for (int y = 0; y < g.taps; ++y)
            for (int x = 0; x < g.taps; ++x) rows.rowAs<T>(y)[x] = static_cast<T>(g.base);
        // Written after the fill, which would otherwise overwrite it.
        rows.rowAs<T>(g.taps / 2)[g.taps / 2] = static_cast<T>(g.centre);
        // The 7s on both sides of the result reveal a store wider than one sample.
        T out[3] = {7, 7, 7};
        ASSERT_EQ(QEV_OK, runDriver(c, rows.row(g.taps / 2) + (g.taps / 2) * sizeof(T), rows.step(), &out[1], 16,
                                    RoiSize{1, 1}));
        EXPECT_EQ(out[1], static_cast<T>(g.expected)) << g.name;
        EXPECT_EQ(out[0], 7);
        EXPECT_EQ(out[2], 7);
    }
}

// Only types 0 and 1 are dispatched; a float row in the table would need a branch of its own.
TEST(BoxGolden, OnePixelRegions) {
    for (const Golden& g : kGolden) {
        if (g.type == 0) runGolden<uint8_t>(g);
        if (g.type == 1) runGolden<int16_t>(g);
    }
}

// A column of 1.0e8 and then 1.0s: once the large row has left the 5x5 window
// every mean is exactly 1.0 (carried float sums would give 0.84 from then on).
TEST(BoxGolden, FloatFiveByFiveSumsDoNotDrift) {
    const int h = 8;
    // One pixel column plus two border pixels on each side, and h + 4 rows for the two border rows
    // above and below.
    GuardedRows rows(5 * sizeof(float), h + 4, false);
    for (int y = 0; y < h + 4; ++y)
        for (int x = 0; x < 5; ++x) rows.rowAs<float>(y)[x] = 1.0f;
    // Row 0 is in the window of output row 0 only. Floats near 1.0e8 are 8 apart, so adding 1.0
    // four times changes nothing; a carried sum would then go 1.0e8 - 1.0e8 + 1 = 1 instead of 5,
    // and the mean would be 21 / 25 = 0.84.
    rows.rowAs<float>(0)[2] = 1.0e8f;
    // Starts at -1 so that a row left unwritten cannot pass as 1.0.
    std::vector<float> out(h, -1.0f);
    ASSERT_EQ(QEV_OK, qev::ownFilterBox5x5(rows.row(2) + 2 * sizeof(float), rows.step(), out.data(), sizeof(float),
                                           RoiSize{1, h}, 2, 1));
    // Starts at 1 because the window of output row 0 still contains the large sample.
    for (int y = 1; y < h; ++y) EXPECT_EQ(out[static_cast<size_t>(y)], 1.0f) << "row " << y;
}

// ---------------------------------------------------------------- refusals

// Every refusal leaves the destination and MXCSR as they were.
struct EntryCase {
    const char* name;
    bool nullSrc, nullDst;
    // The accepted mask codes are 33 and 55.
    int32_t w, h, srcStep, dstStep, mask;
    StatusCode expected;
};

// Several rows break two rules at once to pin the order of the checks: pointers, then size, then
// steps, then mask. Width 0 with source step 0 must report the size, and step -1 with mask 34 the
// step.
const EntryCase kEntryCases[] = {
    {"null source", true, false, 4, 4, 64, 64, 33, QEV_ERR_NULL_PTR},
    {"null destination", false, true, 4, 4, 64, 64, 55, QEV_ERR_NULL_PTR},
    {"null pointer before size", false, true, 0, 4, 64, 64, 33, QEV_ERR_NULL_PTR},
    {"width 0 before the steps", false, false, 0, 4, 0, 64, 33, QEV_ERR_SIZE},
    {"height -1", false, false, 4, -1, 64, 64, 33, QEV_ERR_SIZE},
    {"source step 0 on a valid region", false, false, 4, 4, 0, 64, 33, QEV_ERR_STEP},
    {"destination step -64", false, false, 4, 4, 64, -64, 33, QEV_ERR_STEP},
    {"step before mask size", false, false, 4, 4, -1, 64, 34, QEV_ERR_STEP},
    {"mask size 34", false, false, 4, 4, 64, 64, 34, qev::kStatusBadMaskSize},
    {"mask size 0", false, false, 4, 4, 64, 64, 0, qev::kStatusBadMaskSize},
    {"mask size 53", false, false, 4, 4, 64, 64, 53, qev::kStatusBadMaskSize},
};

TEST(BoxRefusals, EntryChecksInOrder) {
    MxcsrRestore restore;
    // Ten rows of 64 bytes; the region starts at row 2, column 2, which leaves room for a 5x5
    // window around a 4x4 region.
    std::vector<uint8_t> src(64 * 10, 9);
    for (const EntryCase& e : kEntryCases) {
        std::vector<uint8_t> dst(64 * 10, 0xA5);
        // A rounding mode other than the default, so that a refusal path which resets the register
        // is noticed.
        _mm_setcsr(0x1F80 | 0x4000);
        const StatusCode status =
            qev::ownFilterBox_8u_C1R(e.nullSrc ? nullptr : &src[2 * 64 + 2], e.srcStep,
                                     e.nullDst ? nullptr : &dst[2 * 64 + 2], e.dstStep, RoiSize{e.w, e.h}, e.mask);
        const uint32_t after = _mm_getcsr();
        _mm_setcsr(0x1F80);
        EXPECT_EQ(status, e.expected) << e.name;
        EXPECT_EQ(after & ~0x3Fu, 0x1F80u | 0x4000u) << e.name;
        // The whole buffer is compared, not just the region, so a write anywhere in it counts.
        EXPECT_EQ(dst, std::vector<uint8_t>(64 * 10, 0xA5)) << e.name;
    }
}

// Type and channel codes outside 0..2 and {1, 3, 4} (code 2 included) are
// refused before anything is allocated or read.
TEST(BoxRefusals, DriversRefuseUnknownCodes) {
    MxcsrRestore restore;
    // Pairs of type and channel code. Each pair has exactly one bad member, so neither check can
    // hide the absence of the other.
    const int32_t kCodes[][2] = {{-1, 1}, {3, 1}, {4, 1}, {0, 0}, {0, 2}, {1, 2}, {2, 5}, {1, -1}, {INT32_MIN, 1}};
    for (const auto& code : kCodes)
        for (int taps : {3, 5}) {
            std::vector<uint8_t> dst(256, 0x5A);
            _mm_setcsr(0x1F80 | 0x2000);
            // The bad codes go through Config unchanged; only taps is used to pick the driver.
            const Config c{code[0], code[1], taps};
            // The source is never read: a null pointer would fault if it were.
            const StatusCode status = runDriver(c, nullptr, 64, dst.data(), 64, RoiSize{2, 2});
            const uint32_t after = _mm_getcsr();
            _mm_setcsr(0x1F80);
            EXPECT_EQ(status, QEV_ERR_BAD_ARG) << "type " << code[0] << " ch " << code[1] << " taps " << taps;
            // Round down was set before the call and must still be set, as must the exception
            // masks.
            EXPECT_EQ(after & ~0x3Fu, 0x1F80u | 0x2000u);
            EXPECT_EQ(dst, std::vector<uint8_t>(256, 0x5A));
        }
}

// ---------------------------------------------------------------- tables

TEST(BoxTables, SlotsHoldTheirPasses) {
    using qev::ownBoxColumnEntry;
    using qev::ownBoxRowEntry;
    // The first six slots pair a box and a smooth sum for each type: 8-bit at 0 and 1, 16-bit at 2
    // and 3, float at 4 and 5. Slots 6 to 8 hold box sums only, and the last two are empty.
    const qev::BoxColumnPass sum3[11] = {ownBoxColumnEntry<qev::ownBoxColumnSum3_8u>,
                                         ownBoxColumnEntry<qev::ownSmoothColumnSum3_8u>,
                                         ownBoxColumnEntry<qev::ownBoxColumnSum3_16s>,
                                         ownBoxColumnEntry<qev::ownSmoothColumnSum3_16s>,
                                         ownBoxColumnEntry<qev::ownBoxColumnSum3_32f>,
                                         ownBoxColumnEntry<qev::ownSmoothColumnSum3_32f>,
                                         ownBoxColumnEntry<qev::ownBoxColumnSum3_8u>,
                                         ownBoxColumnEntry<qev::ownBoxColumnSum3_8u>,
                                         ownBoxColumnEntry<qev::ownBoxColumnSum3_8s>,
                                         nullptr,
                                         nullptr};
    // Compares function addresses, so a slot must hold the very same ownBoxColumnEntry
    // instantiation, not just a pass with equal results.
    for (size_t i = 0; i < 11; ++i) EXPECT_EQ(qev::BoxColumnSum3Table[i], sum3[i]) << "slot " << i;
    // The slot is 4 * type + ch, which leaves slot 0 empty: 16-bit C3 is 4 * 1 + 3 = 7. Channel
    // code 2 repeats the C1 pass in the table, although the drivers refuse that code.
    const qev::BoxRowPass row3[13] = {nullptr,
                                      ownBoxRowEntry<qev::ownBoxRowMean3_8u_C1>,
                                      ownBoxRowEntry<qev::ownBoxRowMean3_8u_C1>,
                                      ownBoxRowEntry<qev::ownBoxRowMean3_8u_C3>,
                                      ownBoxRowEntry<qev::ownBoxRowMean3_8u_AC4>,
                                      ownBoxRowEntry<qev::ownBoxRowMean3_16s_C1>,
                                      ownBoxRowEntry<qev::ownBoxRowMean3_16s_C1>,
                                      ownBoxRowEntry<qev::ownBoxRowMean3_16s_C3>,
                                      ownBoxRowEntry<qev::ownBoxRowMean3_16s_AC4>,
                                      ownBoxRowEntry<qev::ownBoxRowMean3_32f_C1>,
                                      ownBoxRowEntry<qev::ownBoxRowMean3_32f_C1>,
                                      ownBoxRowEntry<qev::ownBoxRowMean3_32f_C3>,
                                      ownBoxRowEntry<qev::ownBoxRowMean3_32f_AC4>};
    for (size_t i = 0; i < 13; ++i) EXPECT_EQ(qev::BoxRowMean3Table[i], row3[i]) << "slot " << i;
    // Same order without the empty first slot, so the index is 4 * type + ch - 1: 16-bit C3 is at
    // 6.
    const qev::BoxRowPass row5[12] = {
        ownBoxRowEntry<qev::ownBoxRowMean5_8u_C1>,  ownBoxRowEntry<qev::ownBoxRowMean5_8u_C1>,
        ownBoxRowEntry<qev::ownBoxRowMean5_8u_C3>,  ownBoxRowEntry<qev::ownBoxRowMean5_8u_AC4>,
        ownBoxRowEntry<qev::ownBoxRowMean5_16s_C1>, ownBoxRowEntry<qev::ownBoxRowMean5_16s_C1>,
        ownBoxRowEntry<qev::ownBoxRowMean5_16s_C3>, ownBoxRowEntry<qev::ownBoxRowMean5_16s_AC4>,
        ownBoxRowEntry<qev::ownBoxRowMean5_32f_C1>, ownBoxRowEntry<qev::ownBoxRowMean5_32f_C1>,
        ownBoxRowEntry<qev::ownBoxRowMean5_32f_C3>, ownBoxRowEntry<qev::ownBoxRowMean5_32f_AC4>};
    // Prints i + 1 so that slot numbers in failure messages match those of the 3x3 table.
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(qev::BoxRowMean5Table[i], row5[i]) << "slot " << i + 1;
    // The five-row tables are indexed by type alone: 8-bit, 16-bit, float.
    EXPECT_EQ(qev::BoxColumnSum5Table[0], ownBoxColumnEntry<qev::ownBoxColumnSum5_8u>);
    EXPECT_EQ(qev::BoxColumnSum5Table[1], ownBoxColumnEntry<qev::ownBoxColumnSum5_16s>);
    EXPECT_EQ(qev::BoxColumnSum5Table[2], ownBoxColumnEntry<qev::ownBoxColumnSum5_32f>);
    EXPECT_EQ(qev::BoxColumnUpdate5Table[0], ownBoxColumnEntry<qev::ownBoxColumnUpdate5_8u>);
    EXPECT_EQ(qev::BoxColumnUpdate5Table[1], ownBoxColumnEntry<qev::ownBoxColumnUpdate5_16s>);
    EXPECT_EQ(qev::BoxColumnUpdate5Table[2], ownBoxColumnEntry<qev::ownBoxColumnUpdate5_32f>);
    // The update table has two more slots after the three types, and both must stay null.
    EXPECT_EQ(qev::BoxColumnUpdate5Table[3], nullptr);
    EXPECT_EQ(qev::BoxColumnUpdate5Table[4], nullptr);
}

}  // namespace
