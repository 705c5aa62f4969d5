// The 8-bit residual kernels against a scalar model (tests/support/h264_recon_model.h),
// on seeded random blocks and extreme values, in place and out of place, with
// positive and negative steps, inside guarded planes and guarded coefficient
// arrays; plus the shared tables and the stand-alone 4x4 residual export.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "h264/recon/mb_common.h"
#include "h264/recon/recon_tables.h"
#include "h264/recon/residual_kernels.h"
#include "qevvc.h"
#include "support/guarded.h"
#include "support/h264_recon_model.h"
#include "support/random.h"

namespace {

namespace m = qevtest::h264model;
using qevtest::GuardedArray;
using qevtest::GuardedPlane;
using qevtest::Rng;

// ---------------------------------------------------------------- fixtures

// A w x h block inside a guarded plane, addressed top-down (positive step) or
// with its first row at the bottom of the plane and a negative step.
class Area {
public:
    // The block fills the whole plane, so for an upward area the block's row 0 is plane row h - 1.
    // Only the addressing differs between the two directions, not the storage.
    Area(int w, int h, bool upward) : plane_(w, h, 8, 5), upward_(upward) {}
    // Adding y times step() to this pointer reaches px(0, y) in both directions. An upward area
    // therefore starts at the plane's last row and its negative step walks back towards plane row
    // 0.
    uint8_t* ptr() { return &px(0, 0); }
    int32_t step() const { return upward_ ? -plane_.stepBytes() : plane_.stepBytes(); }
    // Sample (x, y) as the kernel addresses it.
    uint8_t& px(int x, int y) { return upward_ ? plane_.at(x, plane_.height() - 1 - y) : plane_.at(x, y); }
    // Takes plane coordinates, not those of px(). The rectangle (0, 0, w, h) covers the block in
    // either direction, so callers can hand it to unchangedOutside() without asking about upward.
    GuardedPlane<uint8_t>& plane() { return plane_; }
    int w() const { return plane_.width(); }
    int h() const { return plane_.height(); }

private:
    GuardedPlane<uint8_t> plane_;
    bool upward_;
};

// randomKind() casts 0..3 to this type, so a new enumerator needs a wider range there and a case
// in both coefficient generators.
enum class Kind { Realistic, Small, Large, Extreme };

// range() includes both of its ends, here and throughout these tests.
Kind randomKind(Rng& rng) { return static_cast<Kind>(rng.range(0, 3)); }

// Sixteen coefficients of a 4x4 block.
void randomCoeffs4x4(Rng& rng, Kind kind, int qp, int16_t* c) {
    // Every kind stores all sixteen entries, so callers may pass memory they have not set.
    switch (kind) {
    case Kind::Realistic: {
        // Peak residual amplitude. 255 is the largest difference two 8-bit samples can have.
        const int amp = std::array<int, 4>{6, 30, 120, 255}[rng.range(0, 3)];
        int32_t residual[16];
        for (int& r : residual) r = static_cast<int32_t>(rng.range(-amp, amp));
        // The levels are made for this QP, so the caller has to run the kernel and its model with
        // the same one for the block to stay realistic.
        m::levelsFromResidual4x4(residual, qp, c);
        break;
    }
    case Kind::Small:
        // About half the entries are zero. The value is drawn only when the coin says so, so the
        // number of draws varies, but the sequence is still fixed by the seed.
        for (int i = 0; i < 16; ++i) c[i] = rng.coin() ? 0 : static_cast<int16_t>(rng.range(-40, 40));
        break;
    case Kind::Large:
        // These reach far beyond what dequantization can hold in 16 bits: 32767 x 10 is already
        // 327670 at QP 0. Such blocks test the wrapping behaviour against the model, not against
        // the standard.
        for (int i = 0; i < 16; ++i) c[i] = static_cast<int16_t>(rng.range(-32768, 32767));
        break;
    case Kind::Extreme: {
        // 32736 is the first value for which adding the rounding 32 leaves 16 bits (32768), and
        // -32737 the first below -32736 whose rounded result is -512 instead of -511. The index
        // limit 10 has to follow the length of this list.
        static const int16_t pick[] = {0, 0, 0, 1, -1, 32767, -32768, 32736, -32737, 2047, -2048};
        for (int i = 0; i < 16; ++i) c[i] = pick[rng.range(0, 10)];
        break;
    }
    }
}

// Sixty-four coefficients of an 8x8 block: sparse levels whose size falls with
// frequency, or wide / extreme values.
void randomCoeffs8x8(Rng& rng, Kind kind, int16_t* c) {
    switch (kind) {
    case Kind::Realistic:
    case Kind::Small: {
        // Small and Realistic take the same path here and differ only in this peak, unlike the 4x4
        // generator, which derives realistic levels from a residual.
        const int amp = kind == Kind::Small ? 12 : 200;
        for (int p = 0; p < 64; ++p) {
            // Row plus column of raster position p, from 0 at the DC to 14 in the far corner.
            const int f = (p >> 3) + (p & 7);
            // The bound halves with every second step of f: 200 at the DC, 200 >> 3 = 25 at f = 6,
            // 200 >> 7 = 1 at f = 14. With amp 12 the shift reaches 0 from f = 8 on, and the floor
            // of 1 keeps high-frequency levels of +-1 possible.
            const int a = std::max(1, amp >> (f / 2));
            // Two positions in three are zero without a further draw, and the drawn level may be
            // zero as well.
            c[p] = rng.range(0, 2) == 0 ? static_cast<int16_t>(rng.range(-a, a)) : 0;
        }
        break;
    }
    case Kind::Large:
        for (int p = 0; p < 64; ++p) c[p] = static_cast<int16_t>(rng.range(-32768, 32767));
        break;
    case Kind::Extreme: {
        // Four of the eleven picks are zero. The mid-sized values 300 and 1500 mix with the 16-bit
        // ends so that large and moderate terms meet in the same butterfly.
        static const int16_t pick[] = {0, 0, 0, 0, 1, -1, 32767, -32768, 300, -300, 1500};
        for (int p = 0; p < 64; ++p) c[p] = pick[rng.range(0, 10)];
        break;
    }
    }
}

// A level-scale table: flat (16 x normAdjust) or a random weight matrix.
template <size_t N>
std::array<int16_t, N> randomLevelScale(Rng& rng, int qpRem) {
    std::array<uint8_t, N> w{};
    // One coin for the whole matrix: either all weights are 16 or each is drawn on its own.
    const bool flat = rng.coin();
    // A weight of 16 is the neutral one: 16 x normAdjust is what the flat kernels' factors
    // correspond to. Random weights start at 1, so no coefficient is scaled away.
    for (auto& x : w) x = flat ? 16 : static_cast<uint8_t>(rng.range(1, 255));
    // The two functions return arrays of different lengths, so the branch that does not fit N has
    // to be dropped at compile time. A plain if would not compile.
    if constexpr (N == 16) return m::levelScale4x4(qpRem, w.data());
    else return m::levelScale8x8(qpRem, w.data());
}

// ---------------------------------------------------------------- tables

TEST(ReconTables, Clip8uTableEnds) {
    // The table is indexed from -256 to 511, so the name must refer to a place inside the storage
    // with at least 256 entries in front of it. The picks are both ends and the neighbours of the
    // two clipping points 0 and 255.
    const int idx[] = {-256, -1, 0, 1, 128, 255, 256, 511};
    const int want[] = {0, 0, 0, 1, 128, 255, 255, 255};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(qev::Clip8uTable[idx[i]], want[i]) << idx[i];
}

TEST(ReconTables, DequantScale4x4Table16sMatchesClassTable) {
    // The table holds sixteen factors per QP in raster order, so QP qp starts at 16 * qp.
    for (int qp = 0; qp < 52; ++qp)
        for (int p = 0; p < 16; ++p)
            ASSERT_EQ(qev::DequantScale4x4Table16s[16 * qp + p], m::flatFactor4x4(qp, p)) << qp << " " << p;
    // Literal values from here on, so that an error shared by the table and the model still shows.
    const int16_t row0[4] = {10, 13, 10, 13};
    for (int p = 0; p < 4; ++p) EXPECT_EQ(qev::DequantScale4x4Table16s[p], row0[p]);
    // Position 5 is (1, 1), with factor 16 at QP 0. QP 6 doubles it to 32.
    EXPECT_EQ(qev::DequantScale4x4Table16s[16 * 6 + 5], 32);
    // 51 = 8 x 6 + 3, so the QP 3 factors are shifted left by 8: 18 << 8 = 4608 at position 14 and
    // 23 << 8 = 5888 at position 15.
    EXPECT_EQ(qev::DequantScale4x4Table16s[16 * 51 + 14], 4608);
    EXPECT_EQ(qev::DequantScale4x4Table16s[16 * 51 + 15], 5888);
}

TEST(ReconTables, ChromaTablesAndShiftRule) {
    struct Row {
        int qp, rnd, rs, ls;
    };
    // With k = qp / 6 the scaling shifts right by 4 - k while that is positive and left by k - 4
    // after. QP 23 has k = 3: shift 1, rounding 1. QP 24 needs no shift, and QP 39 has k = 6: left
    // by 2.
    const Row chroma[] = {{0, 8, 4, 0}, {23, 1, 1, 0}, {24, 0, 0, 0}, {29, 0, 0, 0}, {30, 0, 0, 1}, {39, 0, 0, 2}};
    for (const Row& r : chroma) {
        EXPECT_EQ(qev::ChromaDequantRoundTable[r.qp], r.rnd) << r.qp;
        EXPECT_EQ(qev::ChromaDequantRightShiftTable[r.qp], r.rs) << r.qp;
        EXPECT_EQ(qev::ChromaDequantLeftShiftTable[r.qp], r.ls) << r.qp;
    }
    using R = qev::DequantShiftRule;
    // The expected columns are rounding, right shift, left shift, the order in which the luma and
    // coefficient kernels take them.
    struct RuleCase {
        R got;
        int rnd, rs, ls;
    };
    // The 4x4 rule changes direction at QP 24, the 8x8 and luma DC rules at QP 36, because they
    // shift right by 6 - qp / 6 instead of 4 - qp / 6. Chroma DC starts from a right shift of 5
    // and has no rounding term at any QP listed.
    const RuleCase rules[] = {
        {R::coeff4x4(0), 8, 4, 0},  {R::coeff4x4(23), 1, 1, 0}, {R::coeff4x4(24), 0, 0, 0},
        {R::coeff4x4(51), 0, 0, 4}, {R::coeff8x8(0), 32, 6, 0}, {R::coeff8x8(35), 1, 1, 0},
        {R::coeff8x8(36), 0, 0, 0}, {R::coeff8x8(51), 0, 0, 2}, {R::lumaDc(35), 1, 1, 0},
        {R::lumaDc(42), 0, 0, 1},   {R::chromaDc(0), 0, 5, 0},  {R::chromaDc(30), 0, 0, 0},
        {R::chromaDc(35), 0, 0, 0}, {R::chromaDc(36), 0, 0, 1}, {R::chromaDc(39), 0, 0, 1},
    };
    for (const RuleCase& c : rules) {
        EXPECT_EQ(c.got.rounding, c.rnd);
        EXPECT_EQ(c.got.rightShift, c.rs);
        EXPECT_EQ(c.got.leftShift, c.ls);
    }
    // The OR is zero only if both entries are, so one check covers both tables.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(qev::ZeroDcBlock16s[i] | qev::ZeroDcBlock32s[i], 0);
}

// Every rule reproduces the standard's scaling exactly (flat and weighted tables).
TEST(ReconTables, ShiftRuleReproducesStandardScaling) {
    Rng rng(7);
    // QP 51 is the top of the 8-bit range. The rules depend on QP only through qp / 6, while the
    // level scale is drawn on its own, so each rule meets the whole range of scales.
    for (int qp = 0; qp < 52; ++qp) {
        const auto r4 = qev::DequantShiftRule::coeff4x4(qp);
        const auto r8 = qev::DequantShiftRule::coeff8x8(qp);
        for (int n = 0; n < 200; ++n) {
            // 255 is the largest weight and 29 the largest 4x4 normAdjust value, which makes 7395
            // the largest scale drawn.
            const int64_t c = rng.range(-3000, 3000), ls = rng.range(1, 255 * 29);
            // The order is fixed: add the rounding, shift right, then shift left. At least one of
            // the shifts is zero in each rule. The 64-bit arithmetic keeps the 16-bit wrapping of
            // the kernels out of this comparison.
            EXPECT_EQ(m::shl(m::asr(c * ls + r4.rounding, r4.rightShift), r4.leftShift), m::stdScale4x4(c, int32_t(ls), qp));
            EXPECT_EQ(m::shl(m::asr(c * ls + r8.rounding, r8.rightShift), r8.leftShift), m::stdScale8x8(c, int32_t(ls), qp));
        }
    }
}

// ---------------------------------------------------------------- 4x4 kernels, random

// One 4x4 kernel form: how many blocks it covers, whether it takes DC values
// and leaves the residual in the coefficients, how to call it, and its model.
struct Form4x4 {
    // Used in failure messages and, with each '/' turned into '_', as the test's name suffix. It
    // has to stay unique, since gtest rejects duplicate parameter names.
    std::string name;
    int blocks;           // 1, or 2 for the 8x4 pair forms
    bool takesDc;         // gets DC values (one per block)
    bool writesResidual;  // leaves the residual in the coefficients
    enum Std { None, Flat, Scaled } std;  // full core: comparable with the standard
    // qp, level scale (scaled forms) and the call.
    std::function<void(const uint8_t*, int32_t, uint8_t*, int32_t, int16_t*, const int16_t*, int, const int16_t*)> run;
    // Model residual of one block from its coefficients and DC (null when the form has none).
    std::function<void(const int16_t*, const int16_t*, int, const int16_t*, int16_t*)> model;
    // When set, the random test passes the same area as prediction and destination, and run
    // ignores its first two arguments.
    bool inPlaceOnly = false;  // takes one block pointer and step
};

// Reference for the flat full-core forms: dequantize the sixteen coefficients, put the separate DC
// in place, then run the integer core.
void flatModel(const int16_t* c, const int16_t* dc, int qp, int16_t* r) {
    int16_t d[16];
    for (int p = 0; p < 16; ++p) d[p] = m::libDequantFlat4x4(c[p], qp, p);
    // The DC has been through its own transform and dequantization already, so it replaces d[0]
    // after scaling. c[0] then has no influence.
    if (dc) d[0] = *dc;
    m::libCore4x4(d, r);
}
// Reference for the paths that skip the core: one rounded value for all sixteen samples. With a DC
// given, neither c nor qp is used, so c may then be null.
void dcOnlyModel(const int16_t* c, const int16_t* dc, int qp, int16_t* r) {
    const int16_t v = dc ? *dc : m::libDequantFlat4x4(c[0], qp, 0);
    for (int p = 0; p < 16; ++p) r[p] = m::libDcOnly(v);
}
// Same steps as flatModel(), but each position has its own level scale and the QP enters only
// through the shift rule and the table the caller built for qp % 6.
void scaledModel(const int16_t* c, const int16_t* dc, int qp, const int16_t* ls, int16_t* r) {
    const auto rule = qev::DequantShiftRule::coeff4x4(qp);
    int16_t d[16];
    for (int p = 0; p < 16; ++p) d[p] = m::libDequantScaled4x4(c[p], ls[p], rule.rounding, rule.rightShift, rule.leftShift);
    if (dc) d[0] = *dc;
    m::libCore4x4(d, r);
}
// Only ls[0] matters here, and only when no separate DC is given.
void scaledDcOnlyModel(const int16_t* c, const int16_t* dc, int qp, const int16_t* ls, int16_t* r) {
    const auto rule = qev::DequantShiftRule::coeff4x4(qp);
    const int16_t v = dc ? *dc : m::libDequantScaled4x4(c[0], ls[0], rule.rounding, rule.rightShift, rule.leftShift);
    for (int p = 0; p < 16; ++p) r[p] = m::libDcOnly(v);
}
// Transform bypass: the coefficients are the residual in raster order, without scaling or
// rounding. QP and level scale are accepted only to fit the common signature.
void bypassModel(const int16_t* c, const int16_t* dc, int, const int16_t*, int16_t* r) {
    for (int p = 0; p < 16; ++p) r[p] = c[p];
    if (dc) r[0] = *dc;
}

// The position in this list is the parameter of the Kernel4x4 tests. An added or removed entry
// needs the range in INSTANTIATE_TEST_SUITE_P changed with it.
std::vector<Form4x4> forms4x4() {
    using namespace qev;
    // Adapts a model without level scales to the common signature by dropping that argument.
    auto flat = [](auto f) {
        return [f](const int16_t* c, const int16_t* dc, int qp, const int16_t*, int16_t* r) { f(c, dc, qp, r); };
    };
    // Captures nothing, so the entries can copy it and outlive this function.
    const auto rule = [](int qp) { return DequantShiftRule::coeff4x4(qp); };
    return {
        {"Add4x4/dc/ac", 1, true, true, Form4x4::Flat,
         [](auto p, auto ps, auto d, auto ds, auto c, auto dc, int qp, auto) {
             // The kernels disagree on argument order: this family takes prediction, coefficients,
             // DC, destination, then both steps, while the Add...4x4 forms below pair each pointer
             // with its step. The acFlag 0x40 checks that a set flag need not be 1.
             ownDequantTransformAdd4x4_H264_16s8u(p, c, dc, d, ps, ds, qp, 0x40);
         },
         flat(flatModel)},
        {"Add4x4/nodc/ac", 1, false, true, Form4x4::Flat,
         [](auto p, auto ps, auto d, auto ds, auto c, auto, int qp, auto) {
             ownDequantTransformAdd4x4_H264_16s8u(p, c, nullptr, d, ps, ds, qp, 1);
         },
         flat(flatModel)},
        {"Add4x4/dc/noac", 1, true, false, Form4x4::None,
         [](auto p, auto ps, auto d, auto ds, auto c, auto dc, int qp, auto) {
             // With acFlag 0 the coefficients are left alone, which is why writesResidual is false
             // although the same function writes them back in the entries above.
             ownDequantTransformAdd4x4_H264_16s8u(p, c, dc, d, ps, ds, qp, 0);
         },
         flat(dcOnlyModel)},
        {"Add4x4/nodc/noac", 1, false, false, Form4x4::None,
         [](auto p, auto ps, auto d, auto ds, auto c, auto, int qp, auto) {
             // Neither a DC nor AC: the value comes from dequantizing c[0], and the rest of the
             // block is not used.
             ownDequantTransformAdd4x4_H264_16s8u(p, c, nullptr, d, ps, ds, qp, 0);
         },
         flat(dcOnlyModel)},
        {"AddAC4x4", 1, true, false, Form4x4::Flat,
         [](auto p, auto ps, auto d, auto ds, auto c, auto dc, int qp, auto) {
             // Same result as Add4x4/dc/ac, but the coefficients must come out unchanged.
             ownDequantTransformAddAC4x4_H264_16s8u(p, ps, d, ds, dc, c, qp);
         },
         flat(flatModel)},
        {"AddDC4x4", 1, true, false, Form4x4::None,
         [](auto p, auto ps, auto d, auto ds, auto, auto dc, int, auto) {
             ownTransformAddDC4x4_H264_16s8u(p, ps, d, ds, dc);
         },
         flat(dcOnlyModel)},
        {"AddFull4x4", 1, false, false, Form4x4::Flat,
         [](auto p, auto ps, auto d, auto ds, auto c, auto, int qp, auto) {
             ownDequantTransformAddFull4x4_H264_16s8u(p, ps, d, ds, c, qp);
         },
         flat(flatModel)},
        {"AddAC4x4Pair", 2, true, false, Form4x4::Flat,
         [](auto p, auto ps, auto d, auto ds, auto c, auto dc, int qp, auto) {
             // The pair forms cover two blocks side by side: dc[0] and c[0..15] belong to the left
             // one, dc[1] and c[16..31] to the right one.
             ownDequantTransformAddAC4x4Pair_H264_16s8u(p, ps, d, ds, dc, c, qp);
         },
         flat(flatModel)},
        {"AddDC4x4Pair", 2, true, false, Form4x4::None,
         [](auto p, auto ps, auto d, auto ds, auto, auto dc, int, auto) {
             ownTransformAddDC4x4Pair_H264_16s8u(p, ps, d, ds, dc);
         },
         flat(dcOnlyModel)},
        {"AddFull4x4Pair", 2, false, false, Form4x4::Flat,
         [](auto p, auto ps, auto d, auto ds, auto c, auto, int qp, auto) {
             ownDequantTransformAddFull4x4Pair_H264_16s8u(p, ps, d, ds, c, qp);
         },
         flat(flatModel)},
        {"Scaled4x4/dc/ac", 1, true, true, Form4x4::Scaled,
         [rule](auto p, auto ps, auto d, auto ds, auto c, auto dc, int qp, auto ls) {
             // The scaled kernels take no QP but the three numbers of its rule, so the rule is
             // worked out anew for each call.
             const auto r = rule(qp);
             ownDequantTransformAddScaled4x4_H264_16s8u(p, c, ls, dc, d, ps, ds, r.rounding, r.rightShift, r.leftShift, 2);
         },
         scaledModel},
        {"Scaled4x4/nodc/ac", 1, false, true, Form4x4::Scaled,
         [rule](auto p, auto ps, auto d, auto ds, auto c, auto, int qp, auto ls) {
             const auto r = rule(qp);
             ownDequantTransformAddScaled4x4_H264_16s8u(p, c, ls, nullptr, d, ps, ds, r.rounding, r.rightShift,
                                                        r.leftShift, 1);
         },
         scaledModel},
        {"Scaled4x4/dc/noac", 1, true, false, Form4x4::None,
         [rule](auto p, auto ps, auto d, auto ds, auto c, auto dc, int qp, auto ls) {
             const auto r = rule(qp);
             ownDequantTransformAddScaled4x4_H264_16s8u(p, c, ls, dc, d, ps, ds, r.rounding, r.rightShift, r.leftShift, 0);
         },
         scaledDcOnlyModel},
        {"Scaled4x4/nodc/noac", 1, false, false, Form4x4::None,
         [rule](auto p, auto ps, auto d, auto ds, auto c, auto, int qp, auto ls) {
             const auto r = rule(qp);
             ownDequantTransformAddScaled4x4_H264_16s8u(p, c, ls, nullptr, d, ps, ds, r.rounding, r.rightShift,
                                                        r.leftShift, 0);
         },
         scaledDcOnlyModel},
        {"BypassAdd4x4/ac", 1, true, false, Form4x4::None,
         [](auto p, auto ps, auto d, auto ds, auto c, auto dc, int, auto) {
             // Only acFlag 1 is listed. With 0 this kernel changes sample (0, 0) alone, which
             // bypassModel does not describe; Kernel4x4Pinned.BypassCases checks that path.
             ownBypassAdd4x4_H264_16s8u(p, c, dc, d, ps, ds, 1);
         },
         bypassModel},
        {"BypassAddFull4x4", 1, false, false, Form4x4::None,
         [](auto p, auto ps, auto d, auto ds, auto c, auto, int, auto) { ownBypassAddFull4x4_H264_16s8u(d, ds, p, ps, c); },
         bypassModel},
        {"Scaled4x4Pair", 2, false, true, Form4x4::Scaled,
         [rule](auto, auto, auto d, auto ds, auto c, auto, int qp, auto ls) {
             // The only pair form that leaves its residual in the coefficients, sixteen values per
             // block.
             const auto r = rule(qp);
             ownDequantTransformAddScaled4x4Pair_H264_16s8u(d, ds, c, ls, r.rounding, r.rightShift, r.leftShift);
         },
         scaledModel, true},
        {"BypassAddFull4x4Pair", 2, false, false, Form4x4::None,
         [](auto, auto, auto d, auto ds, auto c, auto, int, auto) { ownBypassAddFull4x4Pair_H264_16s8u(d, ds, c); },
         bypassModel, true},
    };
}

// The parameter is an index into forms4x4(), not the form itself, so gtest never has to copy or
// print the function objects.
class Kernel4x4 : public ::testing::TestWithParam<size_t> {};

TEST_P(Kernel4x4, MatchesModelOnRandomBlocks) {
    const Form4x4 form = forms4x4()[GetParam()];
    const int width = 4 * form.blocks;
    // The array is sized to exactly what the form may touch, so a single-block kernel that used
    // the next block's coefficients would leave it.
    const int n = 16 * form.blocks;
    int conforming = 0;
    for (uint64_t seed = 1; seed <= 700; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        // The index stays below 7919, so no two pairs of form and seed share a generator state.
        Rng rng(seed * 7919 + GetParam());
        const bool inPlace = form.inPlaceOnly || rng.coin(), upward = rng.coin();
        const int qp = static_cast<int>(rng.range(0, 51));
        const Kind kind = randomKind(rng);
        // Prediction and destination run in the same direction here. Opposite step signs are
        // tested through the export.
        Area pred(width, 4, upward), dst(width, 4, upward);
        pred.plane().fillRandom(rng, 0, 255);
        // Random contents make a destination sample that the kernel forgot to write very likely to
        // fail the comparison.
        dst.plane().fillRandom(rng, 0, 255);
        // A reference, not a copy: in place the kernel gets the same pointer and step for both of
        // its blocks.
        Area& out = inPlace ? pred : dst;
        GuardedArray<int16_t> coeffs(n);
        for (int b = 0; b < form.blocks; ++b) randomCoeffs4x4(rng, kind, qp, coeffs.data() + 16 * b);
        GuardedArray<int16_t> dc(form.blocks);
        for (int b = 0; b < form.blocks; ++b)
            dc[b] = static_cast<int16_t>(kind == Kind::Extreme || kind == Kind::Large ? rng.range(-32768, 32767)
                                                                                      : rng.range(-3000, 3000));
        // The table covers qp % 6 and the shift rule covers qp / 6, so both must come from the
        // same QP. It is drawn for flat forms too, which ignore it.
        const auto ls = randomLevelScale<16>(rng, qp % 6);

        // Expected samples from the model.
        std::vector<uint8_t> want(static_cast<size_t>(width) * 4);
        // Starts as the input, and only forms that write back get their residual copied in. One
        // final comparison thus covers both untouched and rewritten coefficients.
        std::vector<int16_t> wantCoeffs = coeffs.snapshot();
        // All expectations are worked out before the call, because an in-place kernel overwrites
        // the prediction and some forms overwrite the coefficients the model reads.
        for (int b = 0; b < form.blocks; ++b) {
            int16_t r[16];
            form.model(coeffs.data() + 16 * b, form.takesDc ? &dc[b] : nullptr, qp, ls.data(), r);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) want[y * width + 4 * b + x] = m::addClip(pred.px(4 * b + x, y), r[4 * y + x]);
            if (form.writesResidual) std::copy(r, r + 16, wantCoeffs.begin() + 16 * b);

            // For conforming blocks the model is the standard's exact result.
            if (form.std != Form4x4::None) {
                // 64-bit values, so the standard's result is not bent by 16-bit wrapping.
                int64_t d[16];
                for (int p = 0; p < 16; ++p) {
                    // The standard's formula wants a level scale, and for flat forms this is 16 x
                    // normAdjust. At QP 0, position 0 that is 160, and (160 c + 8) >> 4 = 10 c,
                    // the flat factor.
                    const int32_t scale = form.std == Form4x4::Flat ? 16 * m::normAdjust4x4(qp % 6, p) : ls[p];
                    d[p] = m::stdScale4x4(coeffs[16 * b + p], scale, qp);
                }
                if (form.takesDc) d[0] = dc[b];
                const m::StdResidual4x4 s = m::stdInverse4x4(d);
                // Blocks that do not conform are compared with the model only, since the 16-bit
                // arithmetic has nothing in the standard to match there.
                if (s.conforming) {
                    ++conforming;
                    for (int p = 0; p < 16; ++p) ASSERT_EQ(s.r[p], r[p]) << form.name << " position " << p;
                }
            }
        }

        // Taken just before the call. In place both snapshots show the same plane.
        const auto predBefore = pred.plane().snapshot();
        const auto outBefore = out.plane().snapshot();
        // Every form gets the full set of arguments, and its lambda passes on those its kernel
        // takes.
        form.run(pred.ptr(), pred.step(), out.ptr(), out.step(), coeffs.data(), dc.data(), qp, ls.data());

        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(out.px(x, y), want[y * width + x]) << form.name << " (" << x << ", " << y << ") qp " << qp;
        ASSERT_TRUE(out.plane().unchangedOutside(outBefore, 0, 0, width, 4)) << form.name;
        // In place the prediction is the output, so this would fail by design.
        if (!inPlace) ASSERT_EQ(pred.plane().snapshot(), predBefore) << form.name;
        // Also catches a form that writes a residual back when it should not.
        ASSERT_EQ(coeffs.snapshot(), wantCoeffs) << form.name;
    }
    // Without a lower limit, a change in the generators could leave no conforming blocks, and the
    // comparison with the standard would pass without checking a thing.
    if (form.std != Form4x4::None)
        EXPECT_GT(conforming, 100) << "too few conforming blocks to compare with the standard";
}

// The end is exclusive and has to equal the number of entries in forms4x4(). A larger value would
// index past the list, a smaller one would leave the last forms untested.
INSTANTIATE_TEST_SUITE_P(Forms, Kernel4x4, ::testing::Range<size_t>(0, 18),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             // gtest allows only letters, digits and underscores here.
                             std::string s = forms4x4()[info.param].name;
                             for (char& ch : s)
                                 if (ch == '/') ch = '_';
                             return s;
                         });

// With the flat-equivalent level-scale table (16 x normAdjust) and the shift
// rule, the level-scaled kernel gives the flat kernel's samples at every QP
// whenever the dequantized values fit 16 bits.
TEST(Kernel4x4Scaled, FlatEquivalentTableMatchesFlatKernel) {
    for (int qp = 0; qp < 52; ++qp) {
        // Without a weight matrix the function gives the flat table, 160 at position 0 for QP 0.
        const auto ls = m::levelScale4x4(qp % 6);
        const auto rule = qev::DequantShiftRule::coeff4x4(qp);
        for (uint64_t seed = 1; seed <= 40; ++seed) {
            Rng rng(seed * 131 + qp);
            int16_t c[16];
            // Large and Extreme are left out because hardly any of their blocks would pass the
            // 16-bit condition below.
            randomCoeffs4x4(rng, rng.coin() ? Kind::Realistic : Kind::Small, qp, c);
            bool fits = true;
            // Multiplied in 64 bits, so that a product too large for 16 bits is seen and not
            // wrapped into range.
            for (int p = 0; p < 16; ++p) fits = fits && m::fits16(int64_t{c[p]} * m::flatFactor4x4(qp, p));
            if (!fits) continue;
            uint8_t pred[16], a[16], b[16];
            for (auto& v : pred) v = static_cast<uint8_t>(rng.range(0, 255));
            int16_t c2[16];
            // With acFlag 1 the scaled kernel replaces its coefficients by the residual, so it
            // works on a copy.
            std::copy(c, c + 16, c2);
            qev::ownDequantTransformAddFull4x4_H264_16s8u(pred, 4, a, 4, c, qp);
            qev::ownDequantTransformAddScaled4x4_H264_16s8u(pred, c2, ls.data(), nullptr, b, 4, 4, rule.rounding,
                                                            rule.rightShift, rule.leftShift, 1);
            for (int i = 0; i < 16; ++i) ASSERT_EQ(a[i], b[i]) << "qp " << qp << " seed " << seed;
        }
    }
}

// ---------------------------------------------------------------- 4x4 pinned cases

uint8_t block[16];  // a 4x4 block with step 4
// The block is shared by several tests and keeps its contents between calls, so each test fills it
// before its first kernel call.
void fillBlock(uint8_t v) { std::fill(block, block + 16, v); }

TEST(Kernel4x4Pinned, DcOnlyRounding) {
    struct Case {
        int16_t dc;
        int delta;
    };
    // 32736..32767 give 512 (DC + 32 in 32 bits), not a wrapped -512.
    const Case cases[] = {{31, 0}, {32, 1}, {-32, 0}, {-33, -1}, {64, 1}, {32735, 511}, {32736, 512}, {32767, 512},
                          {-32768, -512}};
    // The bounds follow from (dc + 32) >> 6 with a flooring shift: 31 gives 63 >> 6 = 0, 32 gives
    // 1, -32 gives 0, and -33 gives -1 >> 6 = -1.
    for (const Case& c : cases) {
        for (int form = 0; form < 3; ++form) {
            uint8_t pred[16], dst[16];
            std::fill(pred, pred + 16, 128);
            // The single-block kernels use only the first value.
            int16_t dcs[2] = {c.dc, c.dc};
            if (form == 0) qev::ownTransformAddDC4x4_H264_16s8u(pred, 4, dst, 4, dcs);
            // A given DC with acFlag 0 makes the coefficients unnecessary, so null is accepted,
            // and the QP of 10 has no effect on the already scaled DC.
            if (form == 1) qev::ownDequantTransformAdd4x4_H264_16s8u(pred, nullptr, dcs, dst, 4, 4, 10, 0);
            if (form == 2) {
                int16_t r[16];
                qev::ownDequantTransformAdd4x4_H264_16s8u(pred, r, dcs, dst, 4, 4, 10, 0);
            }
            // Around 128 the deltas 511 and 512 both clip to 255, so the samples cannot tell them
            // apart. The residual read back from the core below can.
            for (int i = 0; i < 16; ++i) EXPECT_EQ(dst[i], m::addClip(128, c.delta)) << "dc " << c.dc << " form " << form;
        }
        // The full core on a block holding only this DC agrees (exact rounding of h + 32).
        int16_t coeffs[16] = {};
        uint8_t pred[16], dst[16];
        std::fill(pred, pred + 16, 128);
        const int16_t dc = c.dc;
        // QP 0 and zero coefficients leave the DC as the only input, and acFlag 1 makes the kernel
        // store the unclipped residual in coeffs.
        qev::ownDequantTransformAdd4x4_H264_16s8u(pred, coeffs, &dc, dst, 4, 4, 0, 1);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(coeffs[i], c.delta) << "core, dc " << c.dc;
    }
}

TEST(Kernel4x4Pinned, ClampAtBothEnds) {
    // A flat residual of 10 (DC 640) on 250 gives 255; -10 on 3 gives 0.
    const int16_t plus = 640, minus = -640;
    uint8_t pred[16], dst[16];
    std::fill(pred, pred + 16, 250);
    // (640 + 32) >> 6 = 10, and 250 + 10 = 260 clamps to 255.
    qev::ownTransformAddDC4x4_H264_16s8u(pred, 4, dst, 4, &plus);
    for (uint8_t v : dst) EXPECT_EQ(v, 255);
    std::fill(pred, pred + 16, 3);
    // (-640 + 32) >> 6 floors -9.5 to -10, so 3 - 10 = -7 clamps to 0.
    qev::ownTransformAddDC4x4_H264_16s8u(pred, 4, dst, 4, &minus);
    for (uint8_t v : dst) EXPECT_EQ(v, 0);
}

TEST(Kernel4x4Pinned, WrappedDequantizationAndResidualWriteBack) {
    // c[0] = 64 at QP 0: d[0] = 640, residual 10; at QP 51 the product 64 x 3584
    // keeps its low 16 bits, -32768, residual -512.
    for (int ac = 0; ac < 2; ++ac) {
        // Both QPs run with acFlag 0 and 1. A block holding only c[0] must give the same samples
        // through the DC-only path and the full core.
        for (int qp : {0, 51}) {
            int16_t c[16] = {64};
            uint8_t pred[16], dst[16];
            std::fill(pred, pred + 16, 100);
            qev::ownDequantTransformAdd4x4_H264_16s8u(pred, c, nullptr, dst, 4, 4, qp, ac);
            // 100 + 10 = 110 at QP 0. At QP 51 the residual is (-32768 + 32) >> 6 = -512, which
            // clamps every sample to 0.
            const int want = qp == 0 ? 110 : 0;
            for (uint8_t v : dst) EXPECT_EQ(v, want) << "qp " << qp << " ac " << ac;
            // The flag decides what c holds afterwards: sixteen residual values, or the input
            // untouched.
            if (ac) for (int16_t v : c) EXPECT_EQ(v, qp == 0 ? 10 : -512);
            else EXPECT_EQ(c[0], 64);
        }
    }
    // With a DC pointer and acFlag set, c[0] is ignored and a lone DC of 64
    // leaves sixteen 1s.
    int16_t c[16] = {1000};
    const int16_t dc = 64;
    uint8_t pred[16], dst[16];
    std::fill(pred, pred + 16, 7);
    // (64 + 32) >> 6 = 1, so 7 becomes 8. Had the kernel used c[0] = 1000 at QP 30, the samples
    // would clip to an end of the range.
    qev::ownDequantTransformAdd4x4_H264_16s8u(pred, c, &dc, dst, 4, 4, 30, 1);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(c[i], 1);
        EXPECT_EQ(dst[i], 8);
    }
}

TEST(Kernel4x4Pinned, PairFormsSplitLeftAndRight) {
    uint8_t area[32];
    std::fill(area, area + 32, 50);
    int16_t coeffs[32] = {};
    const int16_t dcs[2] = {64, -64};
    // All AC values are zero, so each half moves by its own DC: 64 gives +1, and -64 gives -32 >>
    // 6 = -1.
    qev::ownDequantTransformAddAC4x4Pair_H264_16s8u(area, 8, area, 8, dcs, coeffs, 20);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(area[8 * y + x], x < 4 ? 51 : 49);
    // Runs on the result of the call before, so the halves go from 51 to 52 and from 49 to 48.
    qev::ownTransformAddDC4x4Pair_H264_16s8u(area, 8, area, 8, dcs);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(area[8 * y + x], x < 4 ? 52 : 48);
}

TEST(Kernel4x4Pinned, LevelScaledCases) {
    // QP 0 (rounding 8, right shift 4), ls[0] = 160, c[0] = 7: d[0] = 70, every
    // sample +1, the coefficients then hold sixteen 1s.
    const auto ls = m::levelScale4x4(0);
    // 16 x 10, the number the worked values of this test rest on: (7 x 160 + 8) >> 4 = 70, and (70
    // + 32) >> 6 = 1.
    ASSERT_EQ(ls[0], 160);
    int16_t c[16] = {7};
    fillBlock(20);
    qev::ownDequantTransformAddScaled4x4_H264_16s8u(block, c, ls.data(), nullptr, block, 4, 4, 8, 4, 0, 1);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(block[i], 21);
        EXPECT_EQ(c[i], 1);
    }
    // acFlag 0 with a DC of -33: every sample -1, the coefficients untouched.
    int16_t c2[16] = {5, 6, 7};
    const int16_t dc = -33;
    qev::ownDequantTransformAddScaled4x4_H264_16s8u(block, c2, ls.data(), &dc, block, 4, 4, 8, 4, 0, 0);
    // The block still holds 21 from the first call, so -1 leaves 20. The null-coefficient call
    // after it takes it to 19.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 20);
    EXPECT_EQ(c2[0], 5);
    EXPECT_EQ(c2[2], 7);
    // acFlag 0 and a DC: the coefficient pointer is never touched.
    qev::ownDequantTransformAddScaled4x4_H264_16s8u(block, nullptr, ls.data(), &dc, block, 4, 4, 8, 4, 0, 0);
    EXPECT_EQ(block[15], 19);
}

TEST(Kernel4x4Pinned, BypassCases) {
    // acFlag 0: only sample (0,0) changes, -300 on 100 gives 0; the coefficients
    // are not read (null is fine).
    fillBlock(100);
    const int16_t dc = -300;
    qev::ownBypassAdd4x4_H264_16s8u(block, nullptr, &dc, block, 4, 4, 0);
    EXPECT_EQ(block[0], 0);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(block[i], 100);
    const int16_t big = 30000;
    // Sample (0, 0) is 0 after the previous call. 0 + 30000 must clip to 255, which a sum cut to 8
    // bits first would miss.
    qev::ownBypassAdd4x4_H264_16s8u(block, nullptr, &big, block, 4, 4, 0);
    EXPECT_EQ(block[0], 255);
    // acFlag set, pDC at the block's own coefficient 0: 250 + 10 gives 255, 250 - 251 gives 0.
    for (int16_t v : {int16_t(10), int16_t(-251)}) {
        int16_t c[16];
        std::fill(c, c + 16, v);
        fillBlock(250);
        // The DC pointer aims at c[0] itself, so this form must give the same samples as the full
        // bypass form run next on a refilled block.
        qev::ownBypassAdd4x4_H264_16s8u(block, c, c, block, 4, 4, 1);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], v > 0 ? 255 : 0);
        fillBlock(250);
        qev::ownBypassAddFull4x4_H264_16s8u(block, 4, block, 4, c);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], v > 0 ? 255 : 0);
        EXPECT_EQ(c[3], v);
    }
}

// ---------------------------------------------------------------- 8x8 kernels

TEST(Kernel8x8, MatchesModelOnRandomBlocks) {
    // Counts blocks for which the standard's own result could be compared, checked against a
    // minimum at the end.
    int conforming = 0;
    for (uint64_t seed = 1; seed <= 1500; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int qp = static_cast<int>(rng.range(0, 51));
        const bool upward = rng.coin();
        const Kind kind = randomKind(rng);
        // One seed in eight takes the bypass kernel, which needs no level scale or shift rule.
        const bool bypass = rng.range(0, 7) == 0;
        // Both 8x8 kernels take a single block pointer and step, so the area is prediction and
        // destination in one.
        Area area(8, 8, upward);
        area.plane().fillRandom(rng, 0, 255);
        GuardedArray<int16_t> coeffs(64);
        randomCoeffs8x8(rng, kind, coeffs.data());
        const auto ls = randomLevelScale<64>(rng, qp % 6);
        const auto rule = qev::DequantShiftRule::coeff8x8(qp);

        int16_t r[64];
        if (bypass) {
            std::copy(coeffs.data(), coeffs.data() + 64, r);
        } else {
            int16_t d[64];
            int64_t dStd[64];
            for (int p = 0; p < 64; ++p) {
                // d holds 16-bit values as the kernel does, while dStd keeps the standard's 64-bit
                // ones. They part when a product does not fit, and such blocks are expected to
                // show up as not conforming.
                d[p] = m::libDequantScaled8x8(coeffs[p], ls[p], rule.rounding, rule.rightShift, rule.leftShift);
                dStd[p] = m::stdScale8x8(coeffs[p], ls[p], qp);
            }
            m::libCore8x8(d, r);
            const m::StdResidual8x8 s = m::stdInverse8x8(dStd);
            if (s.conforming) {
                ++conforming;
                // Checks the model, not the kernel. The kernel is compared with the model's
                // samples below.
                for (int p = 0; p < 64; ++p) ASSERT_EQ(s.r[p], r[p]) << "model differs from the standard at " << p;
            }
        }
        // Worked out before the call, since the kernel overwrites the prediction.
        uint8_t want[64];
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) want[8 * y + x] = m::addClip(area.px(x, y), r[8 * y + x]);

        const auto before = area.plane().snapshot();
        const auto coeffsBefore = coeffs.snapshot();
        if (bypass)
            qev::ownBypassAdd8x8_H264_16s8u(area.ptr(), coeffs.data(), area.step());
        else
            qev::ownDequantTransformAddScaled8x8_H264_16s8u(area.ptr(), coeffs.data(), ls.data(), area.step(),
                                                            rule.rounding, rule.rightShift, rule.leftShift);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(area.px(x, y), want[8 * y + x]) << "(" << x << ", " << y << ") qp " << qp;
        ASSERT_TRUE(area.plane().unchangedOutside(before, 0, 0, 8, 8));
        // Unlike some 4x4 forms, the 8x8 kernels leave no residual behind: the coefficients must
        // be as they were, bypass or not.
        ASSERT_EQ(coeffs.snapshot(), coeffsBefore);
    }
    EXPECT_GT(conforming, 300);
}

// Row 0 = 0 2 0 -48 0 62 0 7 at QP 36 with a flat list and prediction 128: the
// standard gives 91 at (0,0); d5 - d3 = 33440 must not saturate on the way.
TEST(Kernel8x8, OddSumsDoNotSaturateOnTheWay) {
    int16_t c[64] = {0, 2, 0, -48, 0, 62, 0, 7};
    const auto ls = m::levelScale8x8(0);
    int64_t d[64];
    // QP 36 needs no shift, so d is c times ls. With 304 at the odd positions of row 0, d5 = 62 x
    // 304 = 18848 and d3 = -48 x 304 = -14592, and their difference 33440 is above 32767.
    for (int p = 0; p < 64; ++p) d[p] = m::stdScale8x8(c[p], ls[p], 36);
    const m::StdResidual8x8 s = m::stdInverse8x8(d);
    ASSERT_TRUE(s.conforming);
    uint8_t area[64];
    std::fill(area, area + 64, 128);
    // The three zeros are the rule for QP 36: no rounding and no shift.
    qev::ownDequantTransformAddScaled8x8_H264_16s8u(area, c, ls.data(), 8, 0, 0, 0);
    EXPECT_EQ(area[0], 91);
    for (int p = 0; p < 64; ++p) EXPECT_EQ(area[p], m::addClip(128, s.r[p])) << p;
}

TEST(Kernel8x8, PinnedCases) {
    const auto ls0 = m::levelScale8x8(0);
    // 16 x 20, the scale used in the cases below.
    ASSERT_EQ(ls0[0], 320);
    // QP 0 (rounding 32, right shift 6): c[0] = 7 gives d[0] = 35 and +1 everywhere; c[0] = 6 nothing.
    for (int16_t v : {int16_t(7), int16_t(6)}) {
        int16_t c[64] = {v};
        uint8_t area[64];
        std::fill(area, area + 64, 40);
        // For 7: (2240 + 32) >> 6 = 35, then (35 + 32) >> 6 = 1. For 6: (1920 + 32) >> 6 = 30,
        // then 62 >> 6 = 0, so the prediction stays at 40.
        qev::ownDequantTransformAddScaled8x8_H264_16s8u(area, c, ls0.data(), 8, 32, 6, 0);
        for (uint8_t s : area) EXPECT_EQ(s, v == 7 ? 41 : 40);
    }
    // QP 36 / 42: d = c x ls, then shifted left by 1 (wrapping); c[0] = 1 with
    // ls 320 gives 320 -> (320 + 32) >> 6 = 5, and 640 -> 10.
    for (int ls : {0, 1}) {
        int16_t c[64] = {1};
        uint8_t area[64];
        std::fill(area, area + 64, 0);
        qev::ownDequantTransformAddScaled8x8_H264_16s8u(area, c, ls0.data(), 8, 0, 0, ls);
        for (uint8_t s : area) EXPECT_EQ(s, ls == 0 ? 5 : 10);
    }
    // Bypass: 128 - 200 clamps to 0, 128 + 127 to 255; coefficients unchanged.
    for (int16_t v : {int16_t(-200), int16_t(127)}) {
        int16_t c[64];
        std::fill(c, c + 64, v);
        uint8_t area[64];
        std::fill(area, area + 64, 128);
        qev::ownBypassAdd8x8_H264_16s8u(area, c, 8);
        for (uint8_t s : area) EXPECT_EQ(s, v < 0 ? 0 : 255);
        EXPECT_EQ(c[63], v);
    }
}

// ---------------------------------------------------------------- DC kernels

TEST(DcKernels, MatchModelOnRandomInput) {
    int conforming = 0;
    for (uint64_t seed = 1; seed <= 3000; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int qp = static_cast<int>(rng.range(0, 51));
        // Three size classes: small values that mostly conform, medium ones, and the full 16-bit
        // range where the saturation of the kernels comes into play.
        const int64_t lim = std::array<int64_t, 3>{50, 2000, 32768}[rng.range(0, 2)];
        GuardedArray<int16_t> luma(16);
        // A limit of 32768 can draw +32768, which int16_t cannot hold, so the draw is clamped to
        // 32767.
        for (int i = 0; i < 16; ++i) luma[i] = static_cast<int16_t>(std::clamp<int64_t>(rng.range(-lim, lim), -32768, 32767));
        // Kept apart because the luma kernels work in place. Each later section reloads its input
        // from here.
        const auto in = luma.snapshot();
        int64_t c64[16];
        for (int i = 0; i < 16; ++i) c64[i] = in[i];

        // Flat luma DC.
        int16_t want[16];
        std::copy(in.begin(), in.end(), want);
        const int32_t scale = m::flatLumaDcFactor(qp);
        const int shift = qev::lumaDcFlatShift(qp);
        m::libLumaDcFlat(want, scale, shift);
        qev::ownTransformDequantLumaDC_H264_16s(luma.data(), scale, shift);
        for (int i = 0; i < 16; ++i) ASSERT_EQ(luma[i], want[i]) << "flat luma " << i << " qp " << qp;
        int64_t stdDc[16];
        // Returns whether the block conforms. The result must also fit 16 bits before it can be
        // compared, since the kernel saturates and the exact value does not.
        if (m::stdLumaDc(c64, 16 * m::normAdjust4x4(qp % 6, 0), qp, stdDc)) {
            bool fits = true;
            for (int64_t v : stdDc) fits = fits && m::fits16(v);
            if (fits) {
                ++conforming;
                for (int i = 0; i < 16; ++i) ASSERT_EQ(stdDc[i], want[i]) << "flat luma vs standard " << i;
            }
        }

        // Level-scaled luma DC with a random weight.
        const int32_t ls0 = static_cast<int32_t>(rng.range(1, 255)) * m::normAdjust4x4(qp % 6, 0);
        const auto rule = qev::DequantShiftRule::lumaDc(qp);
        // The flat kernel has replaced the input by its output, so both copies are loaded again.
        std::copy(in.begin(), in.end(), luma.data());
        std::copy(in.begin(), in.end(), want);
        m::libLumaDcScaled(want, ls0, rule.rounding, rule.rightShift, rule.leftShift);
        qev::ownTransformDequantLumaDCScaled_H264_16s(luma.data(), ls0, rule.rounding, rule.rightShift, rule.leftShift);
        for (int i = 0; i < 16; ++i) ASSERT_EQ(luma[i], want[i]) << "scaled luma " << i << " qp " << qp;
        if (m::stdLumaDc(c64, ls0, qp, stdDc)) {
            bool fits = true;
            for (int64_t v : stdDc) fits = fits && m::fits16(v);
            if (fits)
                for (int i = 0; i < 16; ++i) ASSERT_EQ(stdDc[i], want[i]) << "scaled luma vs standard " << i;
        }

        // Chroma DC, flat (out of place and in place) and level-scaled, QP 0..39.
        const int cqp = qp % 40;
        GuardedArray<int16_t> chroma(4), out(4);
        for (int i = 0; i < 4; ++i) chroma[i] = in[i];
        int16_t wantC[4];
        // This table is read with a stride of three entries per QP, and the first of them is the
        // factor for position 0, the one DC values use.
        const int32_t cscale = qev::DequantScale4x4Table[3 * cqp];
        m::libChromaDcFlat(chroma.data(), wantC, cscale);
        qev::ownTransformDequantChromaDC_H264_16s(chroma.data(), out.data(), cscale);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(out[i], wantC[i]) << "flat chroma " << i;
        // The out-of-place call must leave its input alone, and the in-place call that follows
        // relies on it.
        ASSERT_EQ(chroma[0], in[0]);
        qev::ownTransformDequantChromaDC_H264_16s(chroma.data(), chroma.data(), cscale);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(chroma[i], wantC[i]) << "flat chroma in place " << i;
        int64_t c4[4] = {in[0], in[1], in[2], in[3]}, stdC[4];
        if (m::stdChromaDc(c4, 16 * m::normAdjust4x4(cqp % 6, 0), cqp, stdC) && m::fits16(stdC[0]) &&
            m::fits16(stdC[1]) && m::fits16(stdC[2]) && m::fits16(stdC[3]))
            for (int i = 0; i < 4; ++i) ASSERT_EQ(stdC[i], wantC[i]) << "flat chroma vs standard " << i;

        const auto crule = qev::DequantShiftRule::chromaDc(cqp);
        const int32_t cls0 = static_cast<int32_t>(rng.range(1, 255)) * m::normAdjust4x4(cqp % 6, 0);
        for (int i = 0; i < 4; ++i) chroma[i] = wantC[i] = in[i];
        // Left shift comes before right shift here and there is no rounding, unlike in the luma DC
        // functions.
        m::libChromaDcScaled(wantC, cls0, crule.leftShift, crule.rightShift);
        qev::ownTransformDequantChromaDCScaled_H264_16s(chroma.data(), cls0, crule.leftShift, crule.rightShift);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(chroma[i], wantC[i]) << "scaled chroma " << i;
        if (m::stdChromaDc(c4, cls0, cqp, stdC) && m::fits16(stdC[0]) && m::fits16(stdC[1]) && m::fits16(stdC[2]) &&
            m::fits16(stdC[3]))
            for (int i = 0; i < 4; ++i) ASSERT_EQ(stdC[i], wantC[i]) << "scaled chroma vs standard " << i;
    }
    // Counts flat luma blocks only. The scaled and chroma comparisons have no minimum of their
    // own.
    EXPECT_GT(conforming, 500);
}

TEST(DcKernels, PinnedCases) {
    // A lone DC reaches all sixteen outputs with weight +1, so a single expected value describes
    // the whole block.
    auto lumaOnly = [](int16_t v) {
        std::array<int16_t, 16> a{};
        a[0] = v;
        return a;
    };
    // For flat cases rnd holds the kernel's shift argument, and rs and ls are not used.
    struct LumaCase {
        int16_t c0;
        bool scaled;
        int32_t scale, rnd, rs, ls;
        int16_t want;
    };
    const LumaCase luma[] = {
        {1, false, 10, 2, 0, 0, 3},          // flat QP 0: (10 + 2) >> 2
        {1, false, 10, 0, 0, 0, 10},         // flat QP 12
        {1, true, 160, 0, 0, 0, 160},        // scaled QP 36
        {1, true, 160, 0, 0, 1, 320},        // scaled QP 42
        {1, true, 160, 32, 6, 0, 3},         // scaled QP 0
        {-1, true, 160, 0, 0, 1, -320},      // scaled QP 42, negative
        {300, true, 7000, 0, 0, 2, 32767},   // saturates after the left shift
        {-300, true, 7000, 0, 0, 2, -32768},
    };
    for (const LumaCase& c : luma) {
        auto dc = lumaOnly(c.c0);
        if (c.scaled)
            qev::ownTransformDequantLumaDCScaled_H264_16s(dc.data(), c.scale, c.rnd, c.rs, c.ls);
        else
            qev::ownTransformDequantLumaDC_H264_16s(dc.data(), c.scale, c.rnd);
        for (int16_t v : dc) EXPECT_EQ(v, c.want) << c.c0 << " scale " << c.scale;
    }
    // Results beyond 16 bits saturate inside the transform: a row of 32767
    // gives 32767 where the exact value is 65534 or more.
    std::array<int16_t, 16> big{};
    big[0] = big[1] = 32767;
    // Scale 1 and shift 0 pass the transform's own result through, so the saturation seen comes
    // from the sums.
    qev::ownTransformDequantLumaDC_H264_16s(big.data(), 1, 0);
    EXPECT_EQ(big[0], 32767);
    // Output 2 takes the two inputs with opposite signs, 32767 - 32767 = 0, so saturation does not
    // touch it.
    EXPECT_EQ(big[2], 0);

    // Here ls comes before rs, the reverse of LumaCase, following the argument order of the chroma
    // kernel.
    struct ChromaCase {
        std::array<int16_t, 4> c;
        bool scaled;
        int32_t scale, ls, rs;
        std::array<int16_t, 4> want;
    };
    // Flat results are halved: 1 x 10 >> 1 = 5. In the saturating rows the second stage forms
    // 32767 - 32768 = -1 and 32767 + 32768 = 65535, and the latter is cut to 32767 only in the
    // final result.
    const ChromaCase chroma[] = {
        {{1, 0, 0, 0}, false, 10, 0, 0, {5, 5, 5, 5}},
        {{-1, 0, 0, 0}, false, 10, 0, 0, {-5, -5, -5, -5}},
        {{0, 1, 0, 0}, false, 10, 0, 0, {5, -5, 5, -5}},
        {{0, 0, 1, 0}, false, 10, 0, 0, {5, 5, -5, -5}},
        {{1, 0, 0, 0}, true, 160, 0, 5, {5, 5, 5, 5}},
        {{1, 0, 0, 0}, true, 160, 1, 0, {320, 320, 320, 320}},
        // Flat: the column sums saturate (32767, -32768), the second stage is exact.
        {{20000, -20000, 20000, -20000}, false, 2, 0, 0, {-1, 32767, 0, 0}},
        // Scaled: both stages saturate.
        {{20000, -20000, 20000, -20000}, true, 1, 0, 0, {-1, 32767, 0, 0}},
    };
    for (const ChromaCase& c : chroma) {
        auto v = c.c;
        if (c.scaled) qev::ownTransformDequantChromaDCScaled_H264_16s(v.data(), c.scale, c.ls, c.rs);
        else qev::ownTransformDequantChromaDC_H264_16s(v.data(), v.data(), c.scale);
        EXPECT_EQ(v, c.want);
    }
}

// ---------------------------------------------------------------- the export

TEST(DequantTransformResidualAndAdd, StatusOrder) {
    uint8_t pred[16] = {}, dst[16] = {};
    int16_t c[16] = {};
    const int16_t dc = 64;
    struct Case {
        const uint8_t* pred;
        int16_t* c;
        const int16_t* dc;
        uint8_t* dst;
        int32_t qp, ac;
        StatusCode want;
    };
    // The rows fix the order of the checks: null prediction or destination first, then the QP
    // range, then missing coefficients. Null coefficients pass only with a DC and acFlag 0. That
    // accepted row has to stay last, because the check after the loop looks at what it left in
    // dst.
    const Case cases[] = {
        {nullptr, c, &dc, dst, 0, 0, QEV_ERR_NULL_PTR},  {pred, c, &dc, nullptr, 0, 0, QEV_ERR_NULL_PTR},
        {nullptr, c, &dc, dst, 52, 0, QEV_ERR_NULL_PTR}, {pred, c, &dc, dst, 52, 0, QEV_ERR_RANGE},
        {pred, c, &dc, dst, -1, 0, QEV_ERR_RANGE},       {pred, nullptr, nullptr, dst, -1, 0, QEV_ERR_RANGE},
        {pred, nullptr, nullptr, dst, 0, 0, QEV_ERR_NULL_PTR}, {pred, nullptr, &dc, dst, 0, 1, QEV_ERR_NULL_PTR},
        {pred, nullptr, &dc, dst, 51, 0, QEV_OK},
    };
    for (const Case& k : cases) {
        // A marker value: a rejected call must not have written a single sample.
        std::fill(dst, dst + 16, 9);
        EXPECT_EQ(qeviDequantTransformResidualAndAdd_H264_16s_C1I(k.pred, k.c, k.dc, k.dst, 4, 4, k.qp, k.ac), k.want);
        if (k.want != QEV_OK)
            for (uint8_t v : dst) EXPECT_EQ(v, 9);
    }
    // The accepted null-coefficient call added (64 + 32) >> 6 = 1 to each sample of pred.
    for (uint8_t v : dst) EXPECT_EQ(v, 1);
}

TEST(DequantTransformResidualAndAdd, MatchesModelThroughTheExport) {
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int qp = static_cast<int>(rng.range(0, 51));
        const bool withDc = rng.coin();
        // Any non-zero flag selects the full core, so large values and ones with a clear low bit
        // are drawn too.
        const int32_t ac = rng.coin() ? static_cast<int32_t>(rng.range(1, 1 << 30)) : 0;
        // Each area draws its own direction, so the two steps may have opposite signs.
        Area pred(4, 4, rng.coin()), dst(4, 4, rng.coin());
        pred.plane().fillRandom(rng, 0, 255);
        GuardedArray<int16_t> c(16);
        randomCoeffs4x4(rng, randomKind(rng), qp, c.data());
        const int16_t dc = static_cast<int16_t>(rng.range(-32768, 32767));
        int16_t r[16];
        // acFlag chooses the model as it chooses the path in the export: the full core, or one
        // value for the whole block.
        if (ac) flatModel(c.data(), withDc ? &dc : nullptr, qp, r);
        else dcOnlyModel(c.data(), withDc ? &dc : nullptr, qp, r);
        auto wantCoeffs = c.snapshot();
        // Only the full core writes its residual back.
        if (ac) std::copy(r, r + 16, wantCoeffs.begin());
        const auto before = dst.plane().snapshot();
        ASSERT_EQ(qeviDequantTransformResidualAndAdd_H264_16s_C1I(pred.ptr(), c.data(), withDc ? &dc : nullptr,
                                                                  dst.ptr(), pred.step(), dst.step(), qp, ac),
                  QEV_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) ASSERT_EQ(dst.px(x, y), m::addClip(pred.px(x, y), r[4 * y + x]));
        ASSERT_TRUE(dst.plane().unchangedOutside(before, 0, 0, 4, 4));
        ASSERT_EQ(c.snapshot(), wantCoeffs);
    }
}

// The DC-only path at the DC values where (dc + 32) >> 6 changes, at both ends
// of the 16-bit range and where the residual clips every sample, on flat and
// random predictions; the coefficients are neither read nor written.
TEST(DequantTransformResidualAndAdd, DcOnlyAtRoundingAndRangeEdges) {
    // Neighbouring entries sit on both sides of a change in the result: 95 gives 1 and 96 gives 2,
    // 32735 gives 511 and 32736 gives 512. Around 16351 and 16352 the residual goes from 255 to
    // 256, and from 255 on every 8-bit sample clips to 255.
    const int16_t dcs[] = {-32768, -32767, -32737, -32736, -16353, -16352, -97, -96, -33, -32, -31,
                           0,      31,     32,     95,     96,     16351,  16352, 32735, 32736, 32767};
    // One generator serves all cases, so the data of a case depends on those run before it.
    Rng rng(20261228);
    for (int16_t dc : dcs) {
        for (int fill = 0; fill < 3; ++fill) {
            SCOPED_TRACE(::testing::Message() << "dc " << dc << " fill " << fill);
            // The fill also sets the directions: opposite for 0, both downward for 1 and both
            // upward for 2.
            Area pred(4, 4, fill == 2), dst(4, 4, fill != 1);
            // Equal bounds give a constant plane: all 0, where negative residuals clip at once,
            // and all 255, where positive ones do.
            if (fill == 0) pred.plane().fillRandom(rng, 0, 0);
            else if (fill == 1) pred.plane().fillRandom(rng, 255, 255);
            else pred.plane().fillRandom(rng, 0, 255);
            GuardedArray<int16_t> c(16);
            // Random coefficients make it show if the kernel used c[0] instead of the DC, or wrote
            // to the block.
            for (int p = 0; p < 16; ++p) c.data()[p] = static_cast<int16_t>(rng.range(-32768, 32767));
            const auto coeffs = c.snapshot();
            int16_t r[16];
            // QP 0 stands in for any QP, because the model does not use it when a DC is given. The
            // export gets a random one and must give the same samples.
            dcOnlyModel(c.data(), &dc, 0, r);
            const auto before = dst.plane().snapshot();
            const int32_t qp = static_cast<int32_t>(rng.range(0, 51));
            ASSERT_EQ(qeviDequantTransformResidualAndAdd_H264_16s_C1I(pred.ptr(), c.data(), &dc, dst.ptr(), pred.step(),
                                                                      dst.step(), qp, 0),
                      QEV_OK);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) ASSERT_EQ(dst.px(x, y), m::addClip(pred.px(x, y), r[4 * y + x]));
            ASSERT_TRUE(dst.plane().unchangedOutside(before, 0, 0, 4, 4));
            ASSERT_EQ(c.snapshot(), coeffs);
        }
    }
}

}  // namespace
