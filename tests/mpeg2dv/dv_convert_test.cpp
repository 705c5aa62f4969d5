// The 21 conversions of decoded DV macroblocks to packed 4:2:2 (full size,
// reduced, downscaled by 2, 4 and 8) against the placement and averaging
// models of tests/support/dv_convert_model.h, on random blocks near the clamp
// limits and at the extremes that saturate the sums; exact, odd, wide and
// negative steps; every macroblock's source flush against an unreadable page
// and its destination rows inside guard bytes between unreadable pages; the
// rules for null entries of the pointer arrays with what is written before
// the stop; and the worked values of the mapping, interpolation and averages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/dv_convert_model.h"
#include "support/guarded.h"
#include "support/random.h"

namespace {

namespace model = qevtest::dvconv;
using model::Layout;
using model::Picture;
using qevtest::Rng;

using FiveFn = StatusCode (*)(const int16_t* const*, uint8_t* const*, int32_t);
using FiveNoStepFn = StatusCode (*)(const int16_t* const*, uint8_t* const*);
using OneFn = StatusCode (*)(const int16_t*, uint8_t*, int32_t);
using Dv100Fn = StatusCode (*)(const int16_t*, uint8_t* const*, int32_t);

enum class Size { Full, Reduced, Zoom2, Zoom4, Zoom8 };
enum class Rule { CheckFirst, StopAtNull, StopAtNullSource, SkipNull, Single };

struct Form {
    const char* name;
    Layout layout;
    Size size;
    Rule rule;
    FiveFn five = nullptr;
    FiveNoStepFn fiveNoStep = nullptr;
    OneFn one = nullptr;
    Dv100Fn dv100 = nullptr;

    bool isDv100() const { return dv100 != nullptr; }
    int sources() const { return one ? 1 : 5; }
    int units() const { return one ? 1 : isDv100() ? 10 : 5; }
    int blocksPerSource() const { return isDv100() ? 40 : 6; }
    bool hasStep() const { return fiveNoStep == nullptr; }
};

Form five(const char* n, Layout l, Size s, Rule r, FiveFn f) { return {n, l, s, r, f}; }
Form fiveNoStep(const char* n, Layout l, Rule r, FiveNoStepFn f) { return {n, l, Size::Zoom8, r, nullptr, f}; }
Form one(const char* n, Layout l, Size s, OneFn f) { return {n, l, s, Rule::Single, nullptr, nullptr, f}; }

const Form kForms[] = {
    five("411 5MB", Layout::Mb411, Size::Full, Rule::StopAtNullSource, qeviYCrCb411ToYCbCr422_5MBDV_16s8u_P3C2R),
    one("411 edge", Layout::Edge411, Size::Full, qeviYCrCb411ToYCbCr422_EdgeDV_16s8u_P3C2R),
    five("420 5MB", Layout::Mb420, Size::Full, Rule::CheckFirst, qeviYCrCb420ToYCbCr422_5MBDV_16s8u_P3C2R),
    five("422 5MB", Layout::Mb422, Size::Full, Rule::StopAtNull, qeviYCrCb422ToYCbCr422_5MBDV_16s8u_P3C2R),
    {"DV100 halves", Layout::Dv100First, Size::Full, Rule::CheckFirst, nullptr, nullptr, nullptr,
     qeviYCrCb422ToYCbCr422_10HalvesMB16x8_DV100_16s8u_P3C2R},
    five("411 16x4x5MB", Layout::Mb411, Size::Reduced, Rule::StopAtNullSource,
         qeviYCrCb411ToYCbCr422_16x4x5MB_DV_16s8u_P3C2R),
    one("411 8x8MB", Layout::Edge411, Size::Reduced, qeviYCrCb411ToYCbCr422_8x8MB_DV_16s8u_P3C2R),
    five("420 8x8x5MB", Layout::Mb420, Size::Reduced, Rule::CheckFirst, qeviYCrCb420ToYCbCr422_8x8x5MB_DV_16s8u_P3C2R),
    five("422 8x4x5MB", Layout::Mb422, Size::Reduced, Rule::CheckFirst, qeviYCrCb422ToYCbCr422_8x4x5MB_DV_16s8u_P3C2R),
    five("411 ZoomOut2 5MB", Layout::Mb411, Size::Zoom2, Rule::StopAtNullSource,
         qeviYCrCb411ToYCbCr422_ZoomOut2_5MBDV_16s8u_P3C2R),
    one("411 ZoomOut2 edge", Layout::Edge411, Size::Zoom2, qeviYCrCb411ToYCbCr422_ZoomOut2_EdgeDV_16s8u_P3C2R),
    five("411 ZoomOut4 5MB", Layout::Mb411, Size::Zoom4, Rule::StopAtNullSource,
         qeviYCrCb411ToYCbCr422_ZoomOut4_5MBDV_16s8u_P3C2R),
    one("411 ZoomOut4 edge", Layout::Edge411, Size::Zoom4, qeviYCrCb411ToYCbCr422_ZoomOut4_EdgeDV_16s8u_P3C2R),
    fiveNoStep("411 ZoomOut8 5MB", Layout::Mb411, Rule::SkipNull, qeviYCrCb411ToYCbCr422_ZoomOut8_5MBDV_16s8u_P3C2R),
    one("411 ZoomOut8 edge", Layout::Edge411, Size::Zoom8, qeviYCrCb411ToYCbCr422_ZoomOut8_EdgeDV_16s8u_P3C2R),
    five("420 ZoomOut2 5MB", Layout::Mb420, Size::Zoom2, Rule::CheckFirst, qeviYCrCb420ToYCbCr422_ZoomOut2_5MBDV_16s8u_P3C2R),
    five("420 ZoomOut4 5MB", Layout::Mb420, Size::Zoom4, Rule::CheckFirst, qeviYCrCb420ToYCbCr422_ZoomOut4_5MBDV_16s8u_P3C2R),
    five("420 ZoomOut8 5MB", Layout::Mb420, Size::Zoom8, Rule::CheckFirst, qeviYCrCb420ToYCbCr422_ZoomOut8_5MBDV_16s8u_P3C2R),
    five("422 ZoomOut2 5MB", Layout::Mb422, Size::Zoom2, Rule::StopAtNull, qeviYCrCb422ToYCbCr422_ZoomOut2_5MBDV_16s8u_P3C2R),
    five("422 ZoomOut4 5MB", Layout::Mb422, Size::Zoom4, Rule::StopAtNull, qeviYCrCb422ToYCbCr422_ZoomOut4_5MBDV_16s8u_P3C2R),
    fiveNoStep("422 ZoomOut8 5MB", Layout::Mb422, Rule::StopAtNull, qeviYCrCb422ToYCbCr422_ZoomOut8_5MBDV_16s8u_P3C2R),
};

const Form& formNamed(const std::string& n) {
    for (const Form& f : kForms)
        if (n == f.name) return f;
    ADD_FAILURE() << "no form " << n;
    return kForms[0];
}

// The model picture of unit u (a macroblock, or a DV100 half) from its source.
Picture modelUnit(const Form& f, const int16_t* src, int u) {
    if (f.isDv100()) return model::fullSize(u % 2 ? Layout::Dv100Second : Layout::Dv100First, src + 8 * 64 * (u / 2));
    switch (f.size) {
        case Size::Full: return model::fullSize(f.layout, src);
        case Size::Reduced: return model::reduced(f.layout, src);
        case Size::Zoom2: return model::zoomOut(f.layout, 2, src);
        case Size::Zoom4: return model::zoomOut(f.layout, 4, src);
        case Size::Zoom8: break;
    }
    return model::zoomOut(f.layout, 8, src);
}

// The rows and row bytes of one unit's output.
Picture shapeOf(const Form& f) {
    std::vector<int16_t> zeros(64 * 40);
    const Picture p = modelUnit(f, zeros.data(), 0);
    return Picture(p.rows, p.rowBytes);
}

// One unit's destination: its rows `step` bytes apart inside a region with
// kFront guard bytes in front and `tail` behind, between unreadable pages.
class Destination {
public:
    static constexpr size_t kFront = 24;
    Destination(int rows, int rowBytes, int32_t step, size_t tail)
        : rows_(rows), rowBytes_(rowBytes), step_(step),
          span_(static_cast<size_t>(rows - 1) * static_cast<size_t>(std::abs(step)) + static_cast<size_t>(rowBytes)),
          buf_(kFront + span_ + tail) {}
    uint8_t* first() {
        uint8_t* top = buf_.data() + kFront;
        return step_ >= 0 ? top : top + static_cast<ptrdiff_t>(rows_ - 1) * -static_cast<ptrdiff_t>(step_);
    }
    void fill(uint8_t seed) {
        for (size_t i = 0; i < buf_.size(); ++i) buf_.data()[i] = static_cast<uint8_t>(seed + 37 * i);
        before_.assign(buf_.data(), buf_.data() + buf_.size());
    }
    bool untouched() const { return std::equal(before_.begin(), before_.end(), buf_.data()); }
    // The rows hold p, and every byte outside them kept its fill.
    ::testing::AssertionResult holds(const Picture& p) {
        std::vector<uint8_t> expected = before_;
        for (int y = 0; y < rows_; ++y) {
            const ptrdiff_t at = (first() - buf_.data()) + static_cast<ptrdiff_t>(step_) * y;
            std::memcpy(expected.data() + at, p.row(y), static_cast<size_t>(rowBytes_));
        }
        for (size_t i = 0; i < expected.size(); ++i) {
            if (buf_.data()[i] != expected[i]) {
                const ptrdiff_t rel = static_cast<ptrdiff_t>(i) - (first() - buf_.data());
                return ::testing::AssertionFailure() << "byte " << rel << " from the first row: " << int(buf_.data()[i])
                                                     << ", expected " << int(expected[i]);
            }
        }
        return ::testing::AssertionSuccess();
    }

private:
    int rows_, rowBytes_;
    int32_t step_;
    size_t span_;
    qevtest::GuardedBytes buf_;
    std::vector<uint8_t> before_;
};

// Sources (one per macroblock, or the 40 DV100 blocks) flush against an
// unreadable page, and one destination per unit.
struct Harness {
    const Form& form;
    Picture shape;
    int32_t step;
    std::vector<std::unique_ptr<qevtest::GuardedArray<int16_t>>> src;
    std::vector<std::unique_ptr<Destination>> dst;

    size_t srcOffset;  // values in front of each source: 16-byte aligned or not

    Harness(const Form& f, int32_t stepExtra, bool negative, size_t sourceOffset = 0)
        : form(f), shape(shapeOf(f)),
          step((negative ? -1 : 1) * (shape.rowBytes + stepExtra)), srcOffset(sourceOffset) {
        for (int m = 0; m < f.sources(); ++m)
            src.push_back(std::make_unique<qevtest::GuardedArray<int16_t>>(srcOffset + size_t(64 * f.blocksPerSource())));
        for (int u = 0; u < f.units(); ++u)
            dst.push_back(std::make_unique<Destination>(shape.rows, shape.rowBytes, f.hasStep() ? step : 0,
                                                        static_cast<size_t>(u % 3 == 0 ? 0 : 2 * u + 1)));
    }
    int16_t* source(int m) { return src[static_cast<size_t>(m)]->data() + srcOffset; }
    const int16_t* sourceOfUnit(int u) { return source(form.isDv100() ? 0 : u); }
    void fillDestinations(uint8_t seed) {
        for (size_t u = 0; u < dst.size(); ++u) dst[u]->fill(static_cast<uint8_t>(seed + 11 * u));
    }
    // The export with the given arrays (entries replaced by null where asked).
    StatusCode call(const int16_t* const* srcs, uint8_t* const* dsts) {
        if (form.one) return form.one(srcs ? srcs[0] : nullptr, dsts ? dsts[0] : nullptr, step);
        if (form.dv100) return form.dv100(srcs ? srcs[0] : nullptr, dsts, step);
        if (form.fiveNoStep) return form.fiveNoStep(srcs, dsts);
        return form.five(srcs, dsts, step);
    }
    StatusCode call(int nullSource = -1, int nullDest = -1) {
        const int16_t* s[5] = {};
        uint8_t* d[10] = {};
        for (int m = 0; m < form.sources(); ++m) s[m] = m == nullSource ? nullptr : source(m);
        for (int u = 0; u < form.units(); ++u) d[u] = u == nullDest ? nullptr : dst[static_cast<size_t>(u)]->first();
        return call(s, d);
    }
    ::testing::AssertionResult unitHoldsModel(int u) {
        return dst[static_cast<size_t>(u)]->holds(modelUnit(form, sourceOfUnit(u), u));
    }
};

// Samples of one kind for a whole block: near the clamp limits, larger values
// whose sums saturate, any 16-bit value, or a mix of extremes.
void fillBlock(Rng& rng, int16_t* block) {
    static const int16_t ext[] = {-32768, -32767, -16385, -16384, -129, -128, -1, 0, 1, 127, 128, 16383, 16384, 32767};
    const int kind = static_cast<int>(rng.range(0, 5));
    for (int i = 0; i < 64; ++i) {
        int64_t v = 0;
        switch (kind) {
            case 0:
            case 1: v = rng.range(-140, 140); break;
            case 2: v = rng.range(-600, 600); break;
            case 3: v = rng.range(9000, 32767) * (rng.coin() ? 1 : -1); break;
            case 4: v = rng.range(-32768, 32767); break;
            default: v = ext[rng.range(0, std::size(ext) - 1)]; break;
        }
        block[i] = static_cast<int16_t>(v);
    }
}

struct StepCase {
    int32_t extra;
    bool negative;
    size_t sourceOffset;
};
const StepCase kSteps[] = {{0, false, 0}, {1, false, 3}, {21, false, 8}, {0, true, 1}, {3, true, 0}, {64, true, 5}};

TEST(DvConvert, ExportsEqualTheModelsOnRandomMacroblocks) {
    for (const Form& f : kForms) {
        for (const StepCase& sc : kSteps) {
            if (!f.hasStep() && sc.negative) continue;  // no step: only the source offsets differ
            Harness h(f, sc.extra, sc.negative, sc.sourceOffset);
            SCOPED_TRACE(std::string(f.name) + ", step " + std::to_string(h.step));
            for (uint64_t seed = 1; seed <= 24; ++seed) {
                SCOPED_TRACE(qevtest::seedTrace(seed));
                Rng rng(seed * 1000003 + static_cast<uint64_t>(sc.extra) * 17 + (sc.negative ? 5 : 0));
                for (int m = 0; m < f.sources(); ++m)
                    for (int b = 0; b < f.blocksPerSource(); ++b) fillBlock(rng, h.source(m) + 64 * b);
                h.fillDestinations(static_cast<uint8_t>(seed));
                ASSERT_EQ(h.call(), QEV_OK);
                for (int u = 0; u < f.units(); ++u) ASSERT_TRUE(h.unitHoldsModel(u)) << "unit " << u;
            }
        }
    }
}

// ---------------------------------------------------------------- null pointers

TEST(DvConvert, NullArraysAndPointersWriteNothing) {
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        Harness h(f, 0, false);
        h.fillDestinations(3);
        const int16_t* s[5] = {h.source(0), h.source(0), h.source(0), h.source(0), h.source(0)};
        uint8_t* d[10];
        for (int u = 0; u < f.units(); ++u) d[u] = h.dst[static_cast<size_t>(u)]->first();
        EXPECT_EQ(h.call(nullptr, d), QEV_ERR_NULL_PTR);
        EXPECT_EQ(h.call(s, nullptr), QEV_ERR_NULL_PTR);
        for (auto& dst : h.dst) EXPECT_TRUE(dst->untouched());
    }
}

// What each rule leaves after a null source or destination at macroblock m:
// the status and which units hold the conversion (the others untouched).
TEST(DvConvert, NullEntriesFollowEachFormsRule) {
    for (const Form& f : kForms) {
        if (f.rule == Rule::Single) continue;
        SCOPED_TRACE(f.name);
        Harness h(f, 5, false);
        Rng rng(77);
        for (int m = 0; m < f.sources(); ++m)
            for (int b = 0; b < f.blocksPerSource(); ++b) fillBlock(rng, h.source(m) + 64 * b);
        // Null source m, null destination m, both (DV100: destination u only).
        for (int which = 0; which < 3; ++which) {
            for (int m = 0; m < f.units(); ++m) {
                if (f.isDv100() && which != 1) continue;
                SCOPED_TRACE("null " + std::string(which == 0 ? "source" : which == 1 ? "destination" : "both") +
                             " at " + std::to_string(m));
                h.fillDestinations(static_cast<uint8_t>(m + 10 * which));
                const StatusCode st = h.call(which != 1 ? m : -1, which != 0 ? m : -1);
                StatusCode expected = QEV_ERR_NULL_PTR;
                int writtenBelow = 0;      // units before this one are written
                bool writtenAfter = false;  // units after the null one too
                switch (f.rule) {
                    case Rule::CheckFirst: break;
                    case Rule::StopAtNull: writtenBelow = m; break;
                    case Rule::StopAtNullSource:
                        writtenBelow = m;
                        if (which != 1) expected = QEV_OK;
                        break;
                    case Rule::SkipNull:
                        expected = QEV_OK;
                        writtenBelow = m;
                        writtenAfter = true;
                        break;
                    case Rule::Single: break;
                }
                EXPECT_EQ(st, expected);
                for (int u = 0; u < f.units(); ++u) {
                    const bool written = u < writtenBelow || (writtenAfter && u > m);
                    if (written) EXPECT_TRUE(h.unitHoldsModel(u)) << "unit " << u;
                    else EXPECT_TRUE(h.dst[static_cast<size_t>(u)]->untouched()) << "unit " << u << " written";
                }
            }
        }
    }
}

// The forms that stop at a null source read neither that entry's destination
// nor anything after it: those may hold anything, null included.
TEST(DvConvert, StopAtNullSourceIgnoresTheRest) {
    for (const char* n : {"411 5MB", "411 16x4x5MB", "411 ZoomOut2 5MB", "411 ZoomOut4 5MB"}) {
        const Form& f = formNamed(n);
        SCOPED_TRACE(n);
        Harness h(f, 0, false);
        Rng rng(5);
        for (int m = 0; m < 5; ++m)
            for (int b = 0; b < 6; ++b) fillBlock(rng, h.source(m) + 64 * b);
        h.fillDestinations(9);
        const int16_t* s[5] = {h.source(0), h.source(1), nullptr, h.source(3), nullptr};
        uint8_t* d[5] = {h.dst[0]->first(), h.dst[1]->first(), nullptr, nullptr, nullptr};
        EXPECT_EQ(h.call(s, d), QEV_OK);
        EXPECT_TRUE(h.unitHoldsModel(0));
        EXPECT_TRUE(h.unitHoldsModel(1));
        for (int u = 2; u < 5; ++u) EXPECT_TRUE(h.dst[static_cast<size_t>(u)]->untouched());
    }
}

// ---------------------------------------------------------------- worked values

// One macroblock through a form, every block filled by fill(block, index).
template <typename Fill>
Picture convertOne(const Form& f, Fill&& fill) {
    Harness h(f, 0, false);
    for (int m = 0; m < f.sources(); ++m)
        for (int b = 0; b < f.blocksPerSource(); ++b)
            for (int i = 0; i < 64; ++i) h.source(m)[64 * b + i] = fill(b, i);
    h.fillDestinations(1);
    EXPECT_EQ(h.call(), QEV_OK);
    Picture p = h.shape;
    for (int y = 0; y < p.rows; ++y) std::memcpy(p.row(y), h.dst[0]->first() + ptrdiff_t(h.step) * y, size_t(p.rowBytes));
    EXPECT_TRUE(h.unitHoldsModel(0));
    return p;
}

TEST(DvConvert, MappingClampsAroundZero) {
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        const Picture zero = convertOne(f, [](int, int) -> int16_t { return 0; });
        EXPECT_TRUE(std::all_of(zero.bytes.begin(), zero.bytes.end(), [](uint8_t v) { return v == 128; }));
        const Picture low = convertOne(f, [](int, int) -> int16_t { return -129; });
        EXPECT_TRUE(std::all_of(low.bytes.begin(), low.bytes.end(), [](uint8_t v) { return v == 0; }));
        const Picture high = convertOne(f, [](int, int) -> int16_t { return 128; });
        EXPECT_TRUE(std::all_of(high.bytes.begin(), high.bytes.end(), [](uint8_t v) { return v == 255; }));
    }
}

// Chroma byte (1 for Cb, 3 for Cr) of pair q in row y.
uint8_t chromaByte(const Picture& p, int y, int q, bool cb) { return p.row(y)[4 * q + (cb ? 1 : 3)]; }

TEST(DvConvert, FullSize411InterpolatesWithinEachRow) {
    // Cb row 0: 10, 21, -3, 0, then 5 .. ; Cr row 0 counts up.
    const int16_t cbRow[8] = {10, 21, -3, 0, 5, 6, 7, 90};
    auto fill = [&](int b, int i) -> int16_t {
        if (b == 5 && i < 8) return cbRow[i];
        return static_cast<int16_t>(b == 4 ? i : 0);
    };
    const Picture p = convertOne(formNamed("411 5MB"), fill);
    EXPECT_EQ(chromaByte(p, 0, 0, true), 128 + 10);
    EXPECT_EQ(chromaByte(p, 0, 1, true), 128 + 15);  // (10 + 21) >> 1
    EXPECT_EQ(chromaByte(p, 0, 5, true), 126);       // (-3 + 0) >> 1 = -2
    EXPECT_EQ(chromaByte(p, 0, 14, true), 128 + 90);
    EXPECT_EQ(chromaByte(p, 0, 15, true), 128 + 90);  // the last pair repeats c7
    // The right edge does not interpolate from c3 to c4: pair 7 of the upper
    // half is c3, pair 0 of the lower half c4.
    const Picture e = convertOne(formNamed("411 edge"), fill);
    EXPECT_EQ(chromaByte(e, 0, 6, true), 128 + 0);
    EXPECT_EQ(chromaByte(e, 0, 7, true), 128 + 0);
    EXPECT_EQ(chromaByte(e, 8, 0, true), 128 + 5);
    EXPECT_EQ(chromaByte(e, 8, 7, true), 128 + 90);
}

TEST(DvConvert, FullSize420PairsChromaRowsAcrossFourLines) {
    // Chroma row r holds r everywhere.
    const Picture p = convertOne(formNamed("420 5MB"), [](int b, int i) -> int16_t { return b >= 4 ? i / 8 : 0; });
    const int expectedRow[16] = {0, 1, 0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7};
    for (int y = 0; y < 16; ++y)
        for (int q = 0; q < 8; ++q) {
            EXPECT_EQ(chromaByte(p, y, q, true), 128 + expectedRow[y]) << y;
            EXPECT_EQ(chromaByte(p, y, q, false), 128 + expectedRow[y]) << y;
        }
}

// The first output luma byte of every downscaling form when the top-left area
// of block 0 holds `area` (row by row, 2x2 or 4x4) and everything else 0.
struct AreaCase {
    const char* what;
    std::vector<int16_t> area;
    int scale;
    uint8_t averaging, truncating;  // 4:1:1 and 4:2:0 forms; 4:2:2 forms
};

TEST(DvConvert, DownscalingRoundsAsEachFamilyDoes) {
    std::vector<int16_t> minusOnes(16, -1), oneOfSixteen(16, 0);
    oneOfSixteen[5] = -1;
    const AreaCase cases[] = {
        {"1 2 2 2", {1, 2, 2, 2}, 2, 129, 129},
        {"-1 -2 -2 -2", {-1, -2, -2, -2}, 2, 126, 127},
        {"4x4 of -1", minusOnes, 4, 127, 127},
        {"one -1 among 0", oneOfSixteen, 4, 127, 128},
    };
    for (const AreaCase& c : cases) {
        const int n = c.scale;
        for (const Form& f : kForms) {
            if (f.size != (n == 2 ? Size::Zoom2 : Size::Zoom4)) continue;
            SCOPED_TRACE(std::string(c.what) + ", " + f.name);
            const Picture p = convertOne(f, [&](int b, int i) -> int16_t {
                const int r = i / 8, col = i % 8;
                return b == 0 && r < n && col < n ? c.area[static_cast<size_t>(n * r + col)] : 0;
            });
            EXPECT_EQ(p.row(0)[0], f.layout == Layout::Mb422 ? c.truncating : c.averaging);
        }
    }
}

TEST(DvConvert, ZoomOut2Of411AveragesChromaVerticallyOnly) {
    // Cb column j holds 8 j on even rows and 8 j + 2 on odd rows.
    const Picture p = convertOne(formNamed("411 ZoomOut2 5MB"), [](int b, int i) -> int16_t {
        return b == 5 ? static_cast<int16_t>(8 * (i % 8) + 2 * ((i / 8) % 2)) : 0;
    });
    for (int q = 0; q < 8; ++q) EXPECT_EQ(chromaByte(p, 0, q, true), 128 + 8 * q + 1) << q;
}

TEST(DvConvert, ZoomOut8ReadsSampleZeroOnly) {
    for (const Form& f : kForms) {
        if (f.size != Size::Zoom8) continue;
        SCOPED_TRACE(f.name);
        const Picture a = convertOne(f, [](int b, int i) -> int16_t { return i == 0 ? 10 * b - 20 : 0; });
        const Picture b = convertOne(f, [](int b, int i) -> int16_t { return i == 0 ? 10 * b - 20 : 500 - 3 * i; });
        EXPECT_EQ(a.bytes, b.bytes);
    }
}

}  // namespace
