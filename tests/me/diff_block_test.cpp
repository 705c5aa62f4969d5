// Block differences, subtract-and-SAD and the sums of 4x4 sub-blocks, against
// the scalar model: seeded blocks of 8- and 16-bit samples (extremes
// included) in guarded memory at odd, wide and negative steps, outputs with
// guard bytes around every row and array; a table of layout and wrap cases;
// cross-checks between the sums, the Sub output and the interleaved and
// planar forms; null pointers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/me_diff_model.h"

namespace {

using qevtest::Rng;
using qevtest::mc::SourceRows;
using qevtest::mediff::OutRows;
namespace mc = qevtest::mc;
namespace model = qevtest::mediff;

// Sample draws: 8-bit as the MC model draws them; 16-bit 0 uniform, 1 the
// extremes (0, 1, 32767, 32768, 40000, 65535), 2 ten-bit samples.
int drawSample16(Rng& rng, int kind) {
    // Values from 32768 up do not fit int16_t, so differences built on them exercise the 16-bit
    // wrap: 40000 - 0 is stored as -25536.
    static const int kExtremes[] = {0, 1, 32767, 32768, 40000, 65535};
    if (kind == 1) return kExtremes[rng.range(0, 5)];
    if (kind == 2) return static_cast<int>(rng.range(0, 1023));
    return static_cast<int>(rng.range(0, 65535));
}

// A w x h block of T samples at a random stride (even for evenStride),
// either step sign, against an unreadable page at either end.
template <typename T>
struct Samples {
    // Held by pointer because the stride has to be worked out in the constructor body before the
    // rows can be built.
    std::unique_ptr<SourceRows> rows;
    Samples(Rng& rng, int w, int h, int kind, bool evenStride = false) {
        int stride = static_cast<int>(sizeof(T)) * w + static_cast<int>(rng.range(0, 9));
        // Clearing bit 0 cannot make the stride shorter than a row, since a row of 16-bit samples
        // has an even byte count: 16 + 5 becomes 20, and 16 + 0 stays 16.
        if (evenStride) stride &= ~1;
        rows = std::make_unique<SourceRows>(static_cast<int>(sizeof(T)) * w, h, stride, rng.coin(), rng.coin());
        // This fills single bytes. For 16-bit samples the loop below then overwrites the block
        // with whole values.
        rows->fill([&](int64_t i) { return mc::drawSample(rng, kind, i); });
        // Without evenStride the rows can start at odd addresses, so the samples are stored
        // through storeAt instead of a uint16_t pointer.
        if constexpr (sizeof(T) == 2)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    model::storeAt<uint16_t>(&rows->at(2 * x, y), static_cast<uint16_t>(drawSample16(rng, kind)));
    }
    // Returning int keeps the full range of either type, so a caller's subtraction cannot wrap
    // before the model decides how it should.
    int at(int x, int y) {
        if constexpr (sizeof(T) == 2) return model::loadAt<uint16_t>(&rows->at(2 * x, y));
        else return rows->at(x, y);
    }
    // For 16-bit samples this pointer may be odd. It is only handed to the tested function, while
    // the checks read through at().
    const T* data() { return reinterpret_cast<const T*>(rows->origin()); }
    int32_t step() const { return rows->step(); }
};

// Steps are in bytes for both sources and for the output, whatever the sample type.
template <typename T>
using SubFn = StatusCode (*)(const T*, int32_t, const T*, int32_t, int16_t*, int32_t);

// Draws two w x w blocks of the same kind, runs one Sub function and compares each output value
// with the wrapped difference. Everything follows from the seed, so a failing call can be repeated
// alone.
template <typename T>
void checkSub(const char* name, SubFn<T> fn, int w, uint64_t seed) {
    SCOPED_TRACE(std::string(name) + " " + qevtest::seedTrace(seed));
    Rng rng(seed);
    const int kind = static_cast<int>(seed % 3);
    Samples<T> a(rng, w, w, kind), b(rng, w, w, kind);
    // A packed output row takes 2 * w bytes, the smallest stride asked for. Direction and
    // alignment of the output vary separately from those of the sources.
    OutRows d(w, w, model::outStride(rng, 2 * w), rng.coin(), model::outMisalign(rng), seed);
    ASSERT_EQ(fn(a.data(), a.step(), b.data(), b.step(), d.data(), d.step()), QEV_OK);
    // The expected value wraps to 16 bits. Differences of 8-bit samples lie in -255..255, so the
    // wrap matters only for the 16-bit forms.
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(d.at(x, y), model::wrapDiff(a.at(x, y), b.at(x, y))) << "at (" << x << ", " << y << ")";
    // The values were checked above. This covers the bytes around and between the output rows.
    EXPECT_TRUE(d.onlyRowsWritten());
}

TEST(BlockDiff, SubMatchesModel) {
    // Sixty seeds give each function twenty blocks of each of the three draw kinds.
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        checkSub<uint8_t>("Sub16x16", qeviSub16x16_8u16s_C1R, 16, seed);
        checkSub<uint8_t>("Sub8x8", qeviSub8x8_8u16s_C1R, 8, seed);
        checkSub<uint8_t>("Sub4x4", qeviSub4x4_8u16s_C1R, 4, seed);
        checkSub<uint16_t>("Sub8x8 16u", qeviSub8x8_16u16s_C1R, 8, seed);
        checkSub<uint16_t>("Sub4x4 16u", qeviSub4x4_16u16s_C1R, 4, seed);
    }
}

// The differences as qeviSub8x8_8u16s_C1R writes them, and a SAD equal both
// to the model's and to the sum of |differences| written.
TEST(BlockDiff, SubSADMatchesModel) {
    for (uint64_t seed = 100; seed < 200; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int kind = static_cast<int>(seed % 3);
        Samples<uint8_t> a(rng, 8, 8, kind), b(rng, 8, 8, kind);
        OutRows d(8, 8, model::outStride(rng, 16), rng.coin(), model::outMisalign(rng), seed);
        // Two 16-bit values in one 4-byte row make up the 32-bit result, with guards that catch a
        // wider store.
        OutRows sad(2, 1, 4, false, rng.coin() ? 0 : 8, seed + 1);  // a uint32_t, aligned
        ASSERT_EQ(qeviSubSAD8x8_8u16s_C1R(a.data(), a.step(), b.data(), b.step(), d.data(), d.step(),
                                          reinterpret_cast<uint32_t*>(sad.data())),
                  QEV_OK);
        // Two totals are kept: expect comes from the sources and written from the differences the
        // call stored, so an error in either output can be told apart.
        int64_t expect = 0, written = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // No wrap is needed here, because a difference of two 8-bit samples fits int16_t.
                ASSERT_EQ(d.at(x, y), a.at(x, y) - b.at(x, y)) << "at (" << x << ", " << y << ")";
                expect += std::abs(a.at(x, y) - b.at(x, y));
                written += std::abs(d.at(x, y));
            }
        EXPECT_EQ(sad.at32(0), expect);
        EXPECT_EQ(written, expect);
        EXPECT_TRUE(d.onlyRowsWritten());
        EXPECT_TRUE(sad.onlyRowsWritten());
    }
    // Identical blocks give zeros and 0; 255 against 0 gives 255 and 16320.
    const std::vector<uint8_t> zeros(64, 0), full(64, 255);
    // Both outputs start nonzero, so the zeros expected from identical blocks prove that the call
    // wrote them.
    std::vector<int16_t> d(64, 7);
    uint32_t sad = 1;
    // The output step is 16 bytes, eight packed int16_t, which is why the whole vector can be
    // compared at once.
    ASSERT_EQ(qeviSubSAD8x8_8u16s_C1R(full.data(), 8, full.data(), 8, d.data(), 16, &sad), QEV_OK);
    EXPECT_EQ(sad, 0u);
    EXPECT_EQ(d, std::vector<int16_t>(64, 0));
    ASSERT_EQ(qeviSubSAD8x8_8u16s_C1R(full.data(), 8, zeros.data(), 8, d.data(), 16, &sad), QEV_OK);
    EXPECT_EQ(sad, 16320u);
    EXPECT_EQ(d, std::vector<int16_t>(64, 255));
}

// Neither output has a step: the sums and the differences are packed arrays. The last pointer may
// be null when the differences are not wanted.
template <typename T, typename Sum>
using SumsDiffFn = StatusCode (*)(const T*, int32_t, const T*, int32_t, Sum*, int16_t*);

// 16-bit forms: rows at even strides and, at random, bit 0 of a step set,
// which they ignore.
template <typename T, typename Sum>
void checkSumsDiff(const char* name, SumsDiffFn<T, Sum> fn, int w, bool withDiff, uint64_t seed) {
    // The same check serves both sample widths. The expected sums are built from the model's
    // differences, and the optional difference array is checked in the same pass.
    SCOPED_TRACE(std::string(name) + (withDiff ? " with differences " : " ") + qevtest::seedTrace(seed));
    Rng rng(seed);
    const int kind = static_cast<int>(seed % 3);
    const bool wide = sizeof(T) == 2;
    // The 16-bit sources need even strides, because the functions drop bit 0 of the step. An odd
    // stride would make them read from the wrong rows.
    Samples<T> src(rng, w, w, kind, wide), pred(rng, w, w, kind, wide);
    // Setting bit 0 must not change which rows are read. It holds for upward blocks too: -32
    // becomes -31, and clearing bit 0 of -31 gives -32 again.
    const int32_t srcStep = src.step() + (wide && rng.coin() ? 1 : 0);
    const int32_t predStep = pred.step() + (wide && rng.coin() ? 1 : 0);
    // There is one sum per 16 samples, 16 for a 16x16 block and 4 for an 8x8 one. sumValues counts
    // 16-bit units, so 16 int32_t sums need 32 of them.
    const int nSums = w * w / 16, sumValues = nSums * static_cast<int>(sizeof(Sum)) / 2;
    // Each array is a single guarded row of exactly its packed length, so writing one element too
    // many is detected.
    OutRows sums(sumValues, 1, 2 * sumValues, false, model::outMisalign(rng), seed);
    OutRows diff(w * w, 1, 2 * w * w, false, model::outMisalign(rng), seed + 1);
    ASSERT_EQ(fn(src.data(), srcStep, pred.data(), predStep, reinterpret_cast<Sum*>(sums.data()),
                 withDiff ? diff.data() : nullptr),
              QEV_OK);
    // Eight-bit sums reach at most 16 * 255 = 4080 and fit int16_t. Sixteen-bit ones can reach 16
    // * -32768 = -524288, hence the int32_t results. The model adds in 64 bits for both.
    std::vector<int64_t> expect(nSums, 0);
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) {
            // The difference is wrapped before it is added, so the sum is that of the stored
            // values and not of the exact differences.
            const int16_t d = model::wrapDiff(src.at(x, y), pred.at(x, y));
            expect[model::subBlockOf(w, x, y)] += d;
            // Differences come out sub-block by sub-block, 16 values each, so the raster position
            // is translated before the lookup.
            if (withDiff)
                ASSERT_EQ(diff.at(model::blockedIndex(w, x, y), 0), d) << "difference at (" << x << ", " << y << ")";
        }
    for (int k = 0; k < nSums; ++k)
        ASSERT_EQ(sizeof(Sum) == 4 ? sums.at32(k) : sums.at(k, 0), expect[k]) << "sum of sub-block " << k;
    EXPECT_TRUE(sums.onlyRowsWritten());
    // When null was passed, the buffer that stood ready must still be as it was created.
    if (withDiff) EXPECT_TRUE(diff.onlyRowsWritten());
    else EXPECT_TRUE(diff.untouched());
}

TEST(BlockDiff, SumsDiffMatchesModel) {
    // Each seed runs with and without the difference array. The inputs are the same in both runs,
    // because the helper seeds its generator afresh.
    for (uint64_t seed = 300; seed < 360; ++seed)
        for (bool withDiff : {false, true}) {
            checkSumsDiff<uint8_t, int16_t>("SumsDiff16x16", qeviSumsDiff16x16Blocks4x4_8u16s_C1, 16, withDiff, seed);
            checkSumsDiff<uint8_t, int16_t>("SumsDiff8x8", qeviSumsDiff8x8Blocks4x4_8u16s_C1, 8, withDiff, seed);
            checkSumsDiff<uint16_t, int32_t>("SumsDiff16x16 16u", qeviSumsDiff16x16Blocks4x4_16u32s_C1R, 16,
                                             withDiff, seed);
            checkSumsDiff<uint16_t, int32_t>("SumsDiff8x8 16u", qeviSumsDiff8x8Blocks4x4_16u32s_C1R, 8, withDiff,
                                             seed);
        }
}

// Each channel's differences go out when its own pointer is given; both
// channels' sums always.
TEST(BlockDiff, InterleavedSumsDiffMatchesModel) {
    for (uint64_t seed = 400; seed < 440; ++seed)
        for (int outputs = 0; outputs < 4; ++outputs) {
            const bool withU = (outputs & 1) != 0, withV = (outputs & 2) != 0;
            SCOPED_TRACE(std::string(withU ? "U " : "") + (withV ? "V " : "") + qevtest::seedTrace(seed));
            Rng rng(seed);
            const int kind = static_cast<int>(seed % 3);
            // Eight U and V pairs take 16 bytes a row, with U at the even bytes and V at the odd
            // ones. The predictions are two separate 8x8 planes.
            Samples<uint8_t> src(rng, 16, 8, kind), predU(rng, 8, 8, kind), predV(rng, 8, 8, kind);
            // Every output has its own guarded array, so a value sent to the wrong channel shows
            // up in a comparison or a guard.
            OutRows sumsU(4, 1, 8, false, model::outMisalign(rng), seed), sumsV(4, 1, 8, false, model::outMisalign(rng), seed + 1);
            OutRows diffU(64, 1, 128, false, model::outMisalign(rng), seed + 2),
                diffV(64, 1, 128, false, model::outMisalign(rng), seed + 3);
            ASSERT_EQ(qeviSumsDiff8x8Blocks4x4_8u16s_C2P2(src.data(), src.step(), predU.data(), predU.step(),
                                                          predV.data(), predV.step(), sumsU.data(),
                                                          withU ? diffU.data() : nullptr, sumsV.data(),
                                                          withV ? diffV.data() : nullptr),
                      QEV_OK);
            // Both channels are summed whatever pointers are given, since the sums are required
            // even when the differences are not.
            int expect[2][4] = {};
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    // Sample x of a channel lies at byte 2 * x for U and 2 * x + 1 for V, while
                    // its prediction is at plain x.
                    const int du = src.at(2 * x, y) - predU.at(x, y), dv = src.at(2 * x + 1, y) - predV.at(x, y);
                    expect[0][model::subBlockOf(8, x, y)] += du;
                    expect[1][model::subBlockOf(8, x, y)] += dv;
                    if (withU) ASSERT_EQ(diffU.at(model::blockedIndex(8, x, y), 0), du) << "U at (" << x << ", " << y << ")";
                    if (withV) ASSERT_EQ(diffV.at(model::blockedIndex(8, x, y), 0), dv) << "V at (" << x << ", " << y << ")";
                }
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(sumsU.at(k, 0), expect[0][k]) << "U sum " << k;
                ASSERT_EQ(sumsV.at(k, 0), expect[1][k]) << "V sum " << k;
            }
            EXPECT_TRUE(sumsU.onlyRowsWritten());
            EXPECT_TRUE(sumsV.onlyRowsWritten());
            // The explicit AssertionResult gives both arms of the conditional a common type.
            EXPECT_TRUE(withU ? diffU.onlyRowsWritten() : ::testing::AssertionResult(diffU.untouched()));
            EXPECT_TRUE(withV ? diffV.onlyRowsWritten() : ::testing::AssertionResult(diffV.untouched()));
        }
}

// ---- Layout and wrap cases ----

enum Form { kSub16x16, kSub8x8, kSub4x4, kSub8x8_16u, kSub4x4_16u, kSubSAD8x8, kSums16x16, kSums8x8, kSums16x16_16u,
            kSums8x8_16u };
// wide marks 16-bit samples. sums marks the forms that return an array of sub-block sums;
// SubSAD8x8 leaves it false, because run() stores its single SAD separately.
struct FormInfo {
    const char* name;
    int w;
    bool wide, sums;
};
// Rows are looked up by Form value, so they must stay in the order of the enum.
const FormInfo kForms[] = {
    {"Sub16x16", 16, false, false},        {"Sub8x8", 8, false, false},
    {"Sub4x4", 4, false, false},           {"Sub8x8 16u", 8, true, false},
    {"Sub4x4 16u", 4, true, false},        {"SubSAD8x8", 8, false, false},
    {"SumsDiff16x16", 16, false, true},    {"SumsDiff8x8", 8, false, true},
    {"SumsDiff16x16 16u", 16, true, true}, {"SumsDiff8x8 16u", 8, true, true},
};

// The outputs of one call: the differences as written (raster rows of w for
// Sub, blocked for SumsDiff) and the sums (or the SAD).
struct Outputs {
    std::vector<int16_t> diff;
    // Widened to 64 bits so that int16_t sums, int32_t sums and the unsigned SAD can share one
    // table of expected values.
    std::vector<int64_t> sums;
};

// src(x, y) and pred(x, y) laid in rows strideBytes apart, bottom-up for a
// negative step; step is passed as given (its bit 0 included).
Outputs run(Form form, const std::function<int(int, int)>& srcAt, const std::function<int(int, int)>& predAt,
            int strideBytes, int32_t stepBits, bool upward) {
    // One entry point for all the forms: it lays out both sources, calls the function chosen by
    // form and returns the outputs in a common shape.
    const FormInfo& f = kForms[form];
    const int bytes = f.wide ? 2 : 1, w = f.w;
    // The buffers hold exactly w rows of strideBytes, so strideBytes must be at least the packed
    // row length.
    std::vector<uint8_t> src(static_cast<size_t>(strideBytes) * w), pred(src.size());
    for (int y = 0; y < w; ++y) {
        // Upward, row 0 of the block is the last row in memory. For w = 4, rows 0 to 3 lie at
        // memory rows 3 to 0.
        const int memRow = upward ? w - 1 - y : y;
        for (int x = 0; x < w; ++x) {
            uint8_t* s = &src[static_cast<size_t>(memRow) * strideBytes + bytes * x];
            uint8_t* p = &pred[static_cast<size_t>(memRow) * strideBytes + bytes * x];
            if (f.wide) {
                // An odd strideBytes puts some rows at odd addresses, so these values are stored
                // through storeAt.
                model::storeAt<uint16_t>(s, static_cast<uint16_t>(srcAt(x, y)));
                model::storeAt<uint16_t>(p, static_cast<uint16_t>(predAt(x, y)));
            } else {
                *s = static_cast<uint8_t>(srcAt(x, y));
                *p = static_cast<uint8_t>(predAt(x, y));
            }
        }
    }
    // Offset of block row 0. For a 4x4 block with 7-byte rows laid upward it is 21, and the step
    // of -7 then walks back to the start of the buffer.
    const size_t first = upward ? static_cast<size_t>(strideBytes) * (w - 1) : 0;
    // stepBits is added after the sign is applied, so -18 with 1 becomes -17. Clearing bit 0 of
    // that gives -18 again, the true distance between the rows.
    const int32_t step = (upward ? -strideBytes : strideBytes) + stepBits;
    const uint8_t* s8 = src.data() + first;
    const uint8_t* p8 = pred.data() + first;
    const auto* s16 = reinterpret_cast<const uint16_t*>(s8);
    const auto* p16 = reinterpret_cast<const uint16_t*>(p8);
    // The differences start as 7, a value that no case in the table expects, so an unwritten entry
    // is noticed where it is checked.
    Outputs out{std::vector<int16_t>(static_cast<size_t>(w) * w, 7), std::vector<int64_t>()};
    int16_t* d = out.diff.data();
    // Only the array that matches the form is filled, and only its first w * w / 16 entries are
    // read back.
    int16_t sums16[16];
    int32_t sums32[16];
    uint32_t sad = 0;
    // Output rows are packed, so index y * w + x finds a Sub difference.
    const int32_t dStep = 2 * w;
    StatusCode st = QEV_OK;
    switch (form) {
        case kSub16x16: st = qeviSub16x16_8u16s_C1R(s8, step, p8, step, d, dStep); break;
        case kSub8x8: st = qeviSub8x8_8u16s_C1R(s8, step, p8, step, d, dStep); break;
        case kSub4x4: st = qeviSub4x4_8u16s_C1R(s8, step, p8, step, d, dStep); break;
        case kSub8x8_16u: st = qeviSub8x8_16u16s_C1R(s16, step, p16, step, d, dStep); break;
        case kSub4x4_16u: st = qeviSub4x4_16u16s_C1R(s16, step, p16, step, d, dStep); break;
        case kSubSAD8x8:
            st = qeviSubSAD8x8_8u16s_C1R(s8, step, p8, step, d, dStep, &sad);
            // The SAD takes entry 0 of the sums, so a case can check it in the same way as a
            // sub-block sum.
            out.sums.push_back(sad);
            break;
        case kSums16x16: st = qeviSumsDiff16x16Blocks4x4_8u16s_C1(s8, step, p8, step, sums16, d); break;
        case kSums8x8: st = qeviSumsDiff8x8Blocks4x4_8u16s_C1(s8, step, p8, step, sums16, d); break;
        case kSums16x16_16u: st = qeviSumsDiff16x16Blocks4x4_16u32s_C1R(s16, step, p16, step, sums32, d); break;
        case kSums8x8_16u: st = qeviSumsDiff8x8Blocks4x4_16u32s_C1R(s16, step, p16, step, sums32, d); break;
    }
    // An ASSERT cannot be used in a function that returns a value, so a bad status is recorded
    // here and the outputs are still returned.
    EXPECT_EQ(st, QEV_OK);
    // Sub forms leave the sums empty, so their cases must not list any sum checks.
    if (f.sums)
        for (int k = 0; k < w * w / 16; ++k) out.sums.push_back(f.wide ? sums32[k] : sums16[k]);
    return out;
}

TEST(BlockDiff, LayoutAndWrapCases) {
    // Builds a source that is the same at all coordinates.
    const auto value = [](int v) { return [v](int, int) { return v; }; };
    const auto position = [](int x, int y) { return x + 16 * y; };  // 0..255 over a 16x16 block
    struct Check {
        // The index counts in the order of the output: raster for the Sub forms, sub-block by
        // sub-block for the SumsDiff forms.
        int index;
        int64_t value;
    };
    struct Case {
        const char* what;
        Form form;
        std::function<int(int, int)> src, pred;
        int strideExtra;  // bytes beyond the packed row
        int32_t stepBits;
        bool upward;
        std::vector<Check> diff, sums;
    };
    // In the blocked layout, difference 16 + 5 is row 1, column 1 of sub-block 1: sample (5, 1),
    // whose value is 5 + 16. For the sum of sub-block 1, columns 4 to 7 add up to 22 in each of
    // four rows and rows 0 to 3 add 16 * 6 in each of four columns: 88 + 384 = 472. For the
    // wrapped sums, 40000 is stored as -25536, and 16 of those make -408576.
    const Case cases[] = {
        {"255 against 0", kSub16x16, value(255), value(0), 0, 0, false, {{0, 255}, {255, 255}}, {}},
        {"0 against 255", kSub4x4, value(0), value(255), 3, 0, true, {{0, -255}, {15, -255}}, {}},
        {"SAD of 255 against 0", kSubSAD8x8, value(255), value(0), 0, 0, false, {{63, 255}}, {{0, 16320}}},
        {"sums of 255 against 0", kSums8x8, value(255), value(0), 0, 0, false, {{63, 255}}, {{0, 4080}, {3, 4080}}},
        {"sums of 0 against 255", kSums16x16, value(0), value(255), 1, 0, true, {{0, -255}}, {{0, -4080}, {15, -4080}}},
        {"65535 against 0 gives -1", kSub4x4_16u, value(65535), value(0), 0, 0, false, {{0, -1}, {15, -1}}, {}},
        {"40000 against 0", kSub4x4_16u, value(40000), value(0), 0, 0, false, {{5, -25536}}, {}},
        {"16-bit rows at odd addresses", kSub8x8_16u, value(40000), value(1), 1, 0, true, {{63, -25537}}, {}},
        {"16-bit sums add the stored values", kSums8x8_16u, value(40000), value(0), 0, 0, false,
         {{0, -25536}, {63, -25536}}, {{0, -408576}, {3, -408576}}},
        {"65535 against 0 sums -16", kSums16x16_16u, value(65535), value(0), 0, 0, true, {{255, -1}}, {{15, -16}}},
        // Sub-block 1 holds rows 0-3, columns 4-7; sub-block 4 rows 4-7, columns 0-3.
        {"blocked layout", kSums16x16, position, value(0), 0, 0, false,
         {{16, 4}, {16 + 5, 16 + 5}, {64, 64}, {64 + 15, 7 * 16 + 3}, {255, 255}},
         {{1, 4 * 22 + 4 * 16 * 6}, {4, 4 * 6 + 4 * 16 * 22}}},
        {"blocked layout upward", kSums16x16, position, value(0), 5, 0, true, {{16, 4}, {64, 64}},
         {{1, 4 * 22 + 4 * 16 * 6}, {4, 4 * 6 + 4 * 16 * 22}}},
        {"blocked layout 8x8", kSums8x8, position, value(0), 0, 0, false, {{16, 4}, {32, 64}, {48, 68}},
         {{1, 4 * 22 + 4 * 16 * 6}, {2, 4 * 6 + 4 * 16 * 22}}},
        // A step of 33 reads rows 32 bytes apart; upward, a step of -17 reads them 18 bytes apart.
        {"16-bit step 33", kSums16x16_16u, position, value(0), 0, 1, false, {{16, 4}, {64, 64}},
         {{1, 4 * 22 + 4 * 16 * 6}, {4, 4 * 6 + 4 * 16 * 22}}},
        {"16-bit step -31", kSums8x8_16u, position, value(1), 2, 1, true, {{32, 63}},
         {{1, 4 * 22 + 4 * 16 * 6 - 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kForms[c.form].name) + ": " + c.what);
        const FormInfo& f = kForms[c.form];
        // The stride is the packed row in bytes plus the extra of the case: a 16-bit 8x8 block
        // with an extra of 2 has rows 18 bytes apart.
        const Outputs out = run(c.form, c.src, c.pred, (f.wide ? 2 : 1) * f.w + c.strideExtra, c.stepBits, c.upward);
        for (const Check& k : c.diff) EXPECT_EQ(out.diff[k.index], k.value) << "difference " << k.index;
        for (const Check& k : c.sums) EXPECT_EQ(out.sums[k.index], k.value) << "sum " << k.index;
    }
}

// ---- Cross-checks ----

// The sums equal the sub-block sums of the Sub output of the same blocks and
// of the differences the call itself wrote; the interleaved form equals the
// planar 8x8 form on each de-interleaved channel.
TEST(BlockDiff, SumsAgreeWithSubAndBetweenLayouts) {
    for (uint64_t seed = 500; seed < 520; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        std::vector<uint8_t> a(16 * 16), b(16 * 16);
        std::vector<uint16_t> a16(16 * 16), b16(16 * 16);
        for (int i = 0; i < 256; ++i) {
            // Only a follows the seed's kind. b keeps kind 0, so extreme samples also meet
            // ordinary ones.
            a[i] = mc::drawSample(rng, static_cast<int>(seed % 3), i), b[i] = mc::drawSample(rng, 0, i);
            a16[i] = static_cast<uint16_t>(drawSample16(rng, static_cast<int>(seed % 3)));
            b16[i] = static_cast<uint16_t>(drawSample16(rng, 0));
        }
        // Adds a raster of differences into its 4x4 sub-blocks, which gives sums that do not
        // depend on the SumsDiff functions.
        auto subBlockSums = [](const std::vector<int16_t>& raster, int w) {
            std::vector<int64_t> s(w * w / 16, 0);
            for (int y = 0; y < w; ++y)
                for (int x = 0; x < w; ++x) s[model::subBlockOf(w, x, y)] += raster[y * w + x];
            return s;
        };
        // In the blocked layout each run of 16 values is one sub-block, so i / 16 is the index of
        // its sum.
        auto blockedSums = [](const std::vector<int16_t>& blocked) {
            std::vector<int64_t> s(blocked.size() / 16, 0);
            for (size_t i = 0; i < blocked.size(); ++i) s[i / 16] += blocked[i];
            return s;
        };
        // Copies n sums of any integer type to 64 bits, so that vectors of int16_t, int32_t and
        // int64_t can be compared directly.
        auto widen = [](const auto* v, int n) { return std::vector<int64_t>(v, v + n); };

        std::vector<int16_t> sub(256), blocked(256);
        int16_t sums16[16];
        int32_t sums32[16];
        ASSERT_EQ(qeviSub16x16_8u16s_C1R(a.data(), 16, b.data(), 16, sub.data(), 32), QEV_OK);
        ASSERT_EQ(qeviSumsDiff16x16Blocks4x4_8u16s_C1(a.data(), 16, b.data(), 16, sums16, blocked.data()), QEV_OK);
        // The first check ties the sums to a separate function, the second to the differences that
        // the same call stored.
        EXPECT_EQ(widen(sums16, 16), subBlockSums(sub, 16));
        EXPECT_EQ(widen(sums16, 16), blockedSums(blocked));

        std::vector<int16_t> sub8(64), blocked8(64);
        // The 8x8 calls read the top left corner of the 16x16 blocks: the source step stays 16,
        // while the output rows are packed at 16 bytes, eight int16_t.
        ASSERT_EQ(qeviSub8x8_8u16s_C1R(a.data(), 16, b.data(), 16, sub8.data(), 16), QEV_OK);
        ASSERT_EQ(qeviSumsDiff8x8Blocks4x4_8u16s_C1(a.data(), 16, b.data(), 16, sums16, blocked8.data()), QEV_OK);
        EXPECT_EQ(widen(sums16, 4), subBlockSums(sub8, 8));
        EXPECT_EQ(widen(sums16, 4), blockedSums(blocked8));

        // Steps count bytes, so a row of 16 samples of 16 bits is 32.
        ASSERT_EQ(qeviSub8x8_16u16s_C1R(a16.data(), 32, b16.data(), 32, sub8.data(), 16), QEV_OK);
        ASSERT_EQ(qeviSumsDiff8x8Blocks4x4_16u32s_C1R(a16.data(), 32, b16.data(), 32, sums32, blocked8.data()), QEV_OK);
        EXPECT_EQ(widen(sums32, 4), subBlockSums(sub8, 8));
        EXPECT_EQ(widen(sums32, 4), blockedSums(blocked8));

        for (int q = 0; q < 4; ++q) {
            // The 16x16 raster is put together from four 8x8 calls: bit 1 of q selects the lower
            // half and bit 0 the right half. For q = 3 the offset is 128 + 8, row 8 and column 8.
            // The output step of 32 bytes keeps the quadrants in one raster of 16 columns.
            const int off = (q >> 1) * 8 * 16 + (q & 1) * 8;
            ASSERT_EQ(qeviSub8x8_16u16s_C1R(a16.data() + off, 32, b16.data() + off, 32,
                                            sub.data() + (q >> 1) * 8 * 16 + (q & 1) * 8, 32),
                      QEV_OK);
        }
        ASSERT_EQ(qeviSumsDiff16x16Blocks4x4_16u32s_C1R(a16.data(), 32, b16.data(), 32, sums32, blocked.data()), QEV_OK);
        EXPECT_EQ(widen(sums32, 16), subBlockSums(sub, 16));
        EXPECT_EQ(widen(sums32, 16), blockedSums(blocked));

        // a as an interleaved 8x8 block (16 bytes a row); the prediction planes from b.
        std::vector<uint8_t> planeU(64), planeV(64);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) planeU[y * 8 + x] = a[y * 16 + 2 * x], planeV[y * 8 + x] = a[y * 16 + 2 * x + 1];
        std::vector<int16_t> diffU(64), diffV(64), planarDiff(64);
        int16_t sumsU[4], sumsV[4], planarSums[4];
        // The first 64 bytes of b serve as the U prediction and the next 64 as the V prediction,
        // each with rows of 8.
        ASSERT_EQ(qeviSumsDiff8x8Blocks4x4_8u16s_C2P2(a.data(), 16, b.data(), 8, b.data() + 64, 8, sumsU, diffU.data(),
                                                      sumsV, diffV.data()),
                  QEV_OK);
        // The planar buffers are reused for V below, so the U results must be compared before the
        // second call.
        ASSERT_EQ(qeviSumsDiff8x8Blocks4x4_8u16s_C1(planeU.data(), 8, b.data(), 8, planarSums, planarDiff.data()), QEV_OK);
        EXPECT_EQ(widen(sumsU, 4), widen(planarSums, 4));
        EXPECT_EQ(diffU, planarDiff);
        ASSERT_EQ(qeviSumsDiff8x8Blocks4x4_8u16s_C1(planeV.data(), 8, b.data() + 64, 8, planarSums, planarDiff.data()),
                  QEV_OK);
        EXPECT_EQ(widen(sumsV, 4), widen(planarSums, 4));
        EXPECT_EQ(diffV, planarDiff);
    }
}

// Each tested pointer null on its own gives -8 with every output untouched.
TEST(BlockDiff, NullPointersWriteNothing) {
    const std::vector<uint8_t> s8(16 * 16, 9);
    const std::vector<uint16_t> s16(16 * 16, 9);
    const uint8_t* a = s8.data();
    const uint16_t* a16 = s16.data();
    // Both sources hold 9 throughout, so a difference, sum or SAD written by mistake would be 0
    // and stand out against the 7.
    std::vector<int16_t> d(256, 7), d2(256, 7), sums(16, 7), sums2(16, 7);
    std::vector<int32_t> sums32(16, 7);
    uint32_t sad = 7;
    int16_t* o = d.data();
    using Sub8 = SubFn<uint8_t>;
    for (Sub8 fn : {Sub8(qeviSub16x16_8u16s_C1R), Sub8(qeviSub8x8_8u16s_C1R), Sub8(qeviSub4x4_8u16s_C1R)}) {
        EXPECT_EQ(fn(nullptr, 16, a, 16, o, 32), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fn(a, 16, nullptr, 16, o, 32), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fn(a, 16, a, 16, nullptr, 32), QEV_ERR_NULL_PTR);
    }
    using Sub16 = SubFn<uint16_t>;
    for (Sub16 fn : {Sub16(qeviSub8x8_16u16s_C1R), Sub16(qeviSub4x4_16u16s_C1R)}) {
        EXPECT_EQ(fn(nullptr, 32, a16, 32, o, 32), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fn(a16, 32, nullptr, 32, o, 32), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fn(a16, 32, a16, 32, nullptr, 32), QEV_ERR_NULL_PTR);
    }
    // Four pointers are required here: the two sources, the differences and the SAD.
    EXPECT_EQ(qeviSubSAD8x8_8u16s_C1R(nullptr, 16, a, 16, o, 16, &sad), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviSubSAD8x8_8u16s_C1R(a, 16, nullptr, 16, o, 16, &sad), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviSubSAD8x8_8u16s_C1R(a, 16, a, 16, nullptr, 16, &sad), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviSubSAD8x8_8u16s_C1R(a, 16, a, 16, o, 16, nullptr), QEV_ERR_NULL_PTR);
    using Sums8 = SumsDiffFn<uint8_t, int16_t>;
    // Only the sources and the sums are tried as null, because a null difference pointer is a
    // valid request to leave the differences out.
    for (Sums8 fn : {Sums8(qeviSumsDiff16x16Blocks4x4_8u16s_C1), Sums8(qeviSumsDiff8x8Blocks4x4_8u16s_C1)}) {
        EXPECT_EQ(fn(nullptr, 16, a, 16, sums.data(), o), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fn(a, 16, nullptr, 16, sums.data(), o), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fn(a, 16, a, 16, nullptr, o), QEV_ERR_NULL_PTR);
    }
    using Sums16 = SumsDiffFn<uint16_t, int32_t>;
    for (Sums16 fn : {Sums16(qeviSumsDiff16x16Blocks4x4_16u32s_C1R), Sums16(qeviSumsDiff8x8Blocks4x4_16u32s_C1R)}) {
        EXPECT_EQ(fn(nullptr, 32, a16, 32, sums32.data(), o), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fn(a16, 32, nullptr, 32, sums32.data(), o), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fn(a16, 32, a16, 32, nullptr, o), QEV_ERR_NULL_PTR);
    }
    int16_t* su = sums.data();
    int16_t* sv = sums2.data();
    int16_t* o2 = d2.data();
    // The required pointers are the interleaved source, both predictions and both sums. The two
    // difference pointers stay valid in these calls, so a write through them would be seen.
    EXPECT_EQ(qeviSumsDiff8x8Blocks4x4_8u16s_C2P2(nullptr, 16, a, 8, a, 8, su, o, sv, o2), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviSumsDiff8x8Blocks4x4_8u16s_C2P2(a, 16, nullptr, 8, a, 8, su, o, sv, o2), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviSumsDiff8x8Blocks4x4_8u16s_C2P2(a, 16, a, 8, a, 8, nullptr, o, sv, o2), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviSumsDiff8x8Blocks4x4_8u16s_C2P2(a, 16, a, 8, nullptr, 8, su, o, sv, o2), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviSumsDiff8x8Blocks4x4_8u16s_C2P2(a, 16, a, 8, a, 8, su, o, nullptr, o2), QEV_ERR_NULL_PTR);
    // The outputs are shared by all the calls above and checked once at the end, so a write by any
    // of them is found here.
    for (int16_t v : d) ASSERT_EQ(v, 7);
    for (int16_t v : d2) ASSERT_EQ(v, 7);
    for (int16_t v : sums) ASSERT_EQ(v, 7);
    for (int16_t v : sums2) ASSERT_EQ(v, 7);
    for (int32_t v : sums32) ASSERT_EQ(v, 7);
    EXPECT_EQ(sad, 7u);
}

}  // namespace
