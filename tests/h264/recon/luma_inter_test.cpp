// The 8-bit luma inter macroblock exports against a scalar model of the whole
// macroblock: random coded-block patterns, QPs, coefficients and bypass, the
// packed coefficient array flush against an unreadable page (it may be read
// exactly as far as the pattern says), the picture inside a guarded plane with
// positive and negative steps; plus the argument checks and pinned cases.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "h264/recon/mb_common.h"
#include "h264/recon/recon_tables.h"
#include "qevvc.h"
#include "support/guarded.h"
#include "support/h264_recon_model.h"
#include "support/random.h"

namespace {

namespace m = qevtest::h264model;
using qevtest::GuardedArray;
using qevtest::GuardedPlane;
using qevtest::Rng;

// Selects the export under test. The two scaled forms take a level-scale table and a bypass byte;
// Flat4x4 takes neither, so tests that vary those arguments treat it separately. The enumerator's
// value also feeds the random seed.
enum class Form { Scaled4x4, Scaled8x8, Flat4x4 };
// These strings also become the parameterized test names, so they must stay distinct and hold only
// letters, digits and underscores.
const char* formName(Form f) { return f == Form::Scaled4x4 ? "Inter4x4" : (f == Form::Scaled8x8 ? "Inter8x8" : "InterFlat"); }

// A 16x16 macroblock in a guarded plane, addressed downwards or, with a
// negative step, from its bottom row upwards.
class Macroblock {
public:
    explicit Macroblock(bool upward) : plane_(16, 16, 16, 7), upward_(upward) {}
    // Pairs with step(): ptr() + y * step() is picture row y in both directions. Upward, ptr()
    // lies in storage row 15 and one step leads to storage row 14, the row px(x, 1) also names.
    uint8_t* ptr() { return &px(0, 0); }
    int32_t step() const { return upward_ ? -plane_.stepBytes() : plane_.stepBytes(); }
    uint8_t& px(int x, int y) { return upward_ ? plane_.at(x, 15 - y) : plane_.at(x, y); }
    GuardedPlane<uint8_t>& plane() { return plane_; }

private:
    GuardedPlane<uint8_t> plane_;
    bool upward_;
};

// Coefficients of one unit: realistic levels, small, or anything 16 bits hold.
void randomUnit(Rng& rng, int qp, int16_t* c, int n) {
    // Kind 0 exists only for 4x4 units. With n = 64 it falls through to the sparse branch below,
    // so 8x8 units are sparse for kinds 0, 1 and 2.
    const int kind = static_cast<int>(rng.range(0, 3));
    if (kind == 0 && n == 16) {
        int32_t residual[16];
        const int amp = static_cast<int>(rng.range(4, 200));
        for (int& r : residual) r = static_cast<int32_t>(rng.range(-amp, amp));
        m::levelsFromResidual4x4(residual, qp, c);
        return;
    }
    for (int i = 0; i < n; ++i) {
        // Kind 3 pushes the dequantizer and transform to the ends of 16-bit arithmetic. In the
        // sparse kinds about one position in three gets a level from -60 to 60 and the rest are
        // zero.
        if (kind == 3) c[i] = static_cast<int16_t>(rng.range(-32768, 32767));
        else c[i] = rng.range(0, 2) == 0 ? static_cast<int16_t>(rng.range(-60, 60)) : 0;
    }
}

// Model of one macroblock: writes the expected samples into want (16x16) and
// the expected coefficient array after the call.
void modelMacroblock(Form form, Macroblock& mb, std::vector<int16_t>& coeffs, uint32_t cbp, int qp,
                     const int16_t* ls, bool bypass, uint8_t want[256]) {
    // Starting from the current picture keeps blocks without a coded bit at their present samples.
    // It also means the model has to run before the export overwrites the macroblock.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) want[16 * y + x] = mb.px(x, y);
    // Index into the packed array; it moves on only for a coded unit. With cbp 0x5 in the 8x8
    // form, block 2 reads from index 64, not 128.
    size_t pos = 0;
    // The flag alone is not enough: at any other QP it has no effect and the levels are
    // dequantized and transformed.
    const bool lossless = bypass && qp == 0;
    if (form == Form::Scaled8x8) {
        // Bits 4 to 15 pass this test but name no block, so a pattern such as 0x10 also leaves
        // picture and coefficients alone, by way of a loop that finds nothing coded.
        if ((cbp & 0xFFFF) == 0) return;
        const auto rule = qev::DequantShiftRule::coeff8x8(qp);
        for (int k = 0; k < 4; ++k) {
            if (!(cbp & (1u << k))) continue;
            int16_t r[64];
            if (lossless) {
                std::copy(&coeffs[pos], &coeffs[pos] + 64, r);
            } else {
                // Dequantizing into a local array leaves coeffs as passed in, which is the
                // coefficient memory expected after an 8x8 call.
                int16_t d[64];
                for (int p = 0; p < 64; ++p)
                    d[p] = m::libDequantScaled8x8(coeffs[pos + p], ls[p], rule.rounding, rule.rightShift, rule.leftShift);
                m::libCore8x8(d, r);
            }
            // Blocks run left to right, then down: block 1 starts at (8, 0), block 2 at (0, 8),
            // block 3 at (8, 8).
            const int x0 = 8 * (k & 1), y0 = 8 * (k >> 1);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    uint8_t& s = want[16 * (y0 + y) + x0 + x];
                    s = m::addClip(s, r[8 * y + x]);
                }
            pos += 64;
        }
        return;
    }
    const auto rule = qev::DequantShiftRule::coeff4x4(qp);
    for (int k = 0; k < 16; ++k) {
        // The 4x4 patterns are shifted by one: block k is coded by bit k + 1 and bit 0 names no
        // unit. The 8x8 branch above uses bit k directly.
        if (!(cbp & (1u << (k + 1)))) continue;
        int16_t d[16], r[16];
        // The flat export has no bypass argument, so its levels are dequantized even at QP 0.
        if (form == Form::Scaled4x4 && lossless) {
            std::copy(&coeffs[pos], &coeffs[pos] + 16, r);
        } else {
            for (int p = 0; p < 16; ++p)
                d[p] = form == Form::Flat4x4
                           ? m::libDequantFlat4x4(coeffs[pos + p], qp, p)
                           : m::libDequantScaled4x4(coeffs[pos + p], ls[p], rule.rounding, rule.rightShift, rule.leftShift);
            m::libCore4x4(d, r);
            // Updates the caller's expected array in place. Bypass skips this and the flat form
            // keeps its levels, so the later comparison of coefficient memory depends on both form
            // and QP.
            if (form == Form::Scaled4x4) std::copy(r, r + 16, &coeffs[pos]);  // residual left behind
        }
        const int x0 = qev::luma4x4X(k), y0 = qev::luma4x4Y(k);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                uint8_t& s = want[16 * (y0 + y) + x0 + x];
                s = m::addClip(s, r[4 * y + x]);
            }
        pos += 16;
    }
}

// The flat export receives neither ls nor bypass, so a bad value in either cannot show up through
// it. The final return covers a value outside the enumeration.
StatusCode callForm(Form form, int16_t** pp, uint8_t* dst, int32_t step, uint32_t cbp, int32_t qp, const int16_t* ls,
                    uint8_t bypass) {
    switch (form) {
    case Form::Scaled4x4: return qeviReconstructLumaInter4x4MB_H264_16s8u_C1R(pp, dst, step, cbp, qp, ls, bypass);
    case Form::Scaled8x8: return qeviReconstructLumaInter8x8MB_H264_16s8u_C1R(pp, dst, step, cbp, qp, ls, bypass);
    case Form::Flat4x4: return qeviReconstructLumaInterMB_H264_16s8u_C1R(pp, dst, step, cbp, qp);
    }
    return QEV_ERR_BAD_ARG;
}

// Gives the expected cursor advance in units, and with it the exact array size. Mask 0x1FFFE keeps
// bits 1 to 16: cbp 0x7 counts two units in the 4x4 forms but three in the 8x8 form.
int unitsOf(Form form, uint32_t cbp) {
    if (form == Form::Scaled8x8) return (cbp & 0xFFFF) ? __builtin_popcount(cbp & 0xF) : 0;
    return __builtin_popcount(cbp & 0x1FFFE);
}

class LumaInter : public ::testing::TestWithParam<Form> {};

// The expected picture and coefficients are computed before the call, because the export changes
// the macroblock and, in the scaled 4x4 form, the coefficients in place. An ASSERT ends the test
// at the first seed that differs, and the trace names it.
TEST_P(LumaInter, MatchesModelOnRandomMacroblocks) {
    const Form form = GetParam();
    const int unit = form == Form::Scaled8x8 ? 64 : 16;
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        // Adding the form (0 to 2) to a multiple of 1000003 gives each form its own number stream
        // for the same seed, while a failure stays reproducible.
        Rng rng(seed * 1000003 + static_cast<uint64_t>(form));
        const bool bypass = form != Form::Flat4x4 && rng.coin();
        // QP 0 is forced on about half of the bypass rounds; a uniform draw alone would reach the
        // lossless path in about one of 52 of them.
        const int qp = bypass && rng.coin() ? 0 : static_cast<int>(rng.range(0, 51));
        // All 32 bits are random, so bits that name no block are often set and the export has to
        // disregard them.
        uint32_t cbp = rng.next();
        if (rng.range(0, 3) == 0) cbp |= form == Form::Scaled8x8 ? 0xF : 0x1FFFE;  // every block coded
        if (form == Form::Scaled8x8 && rng.range(0, 5) == 0) cbp &= ~0xFu;       // only unnamed bits
        Macroblock mb(rng.coin());
        mb.plane().fillRandom(rng, 0, 255);
        const int units = unitsOf(form, cbp);
        // Sized to the coded units, so reading one coefficient further hits the unreadable page.
        // The maximum keeps one element when nothing is coded; the cursor must still not move
        // then.
        GuardedArray<int16_t> coeffs(std::max(1, units * unit));
        for (int u = 0; u < units; ++u) randomUnit(rng, qp, coeffs.data() + u * unit, unit);
        std::array<uint8_t, 64> weights{};
        for (auto& w : weights) w = rng.coin() ? 16 : static_cast<uint8_t>(rng.range(1, 255));
        // The tables depend only on qp % 6; the part of the scaling that grows with qp / 6 is
        // carried by the shifts of the dequantization rule.
        const auto ls4 = m::levelScale4x4(qp % 6, weights.data());
        const auto ls8 = m::levelScale8x8(qp % 6, weights.data());
        const int16_t* ls = form == Form::Scaled8x8 ? ls8.data() : ls4.data();

        std::vector<int16_t> wantCoeffs = coeffs.snapshot();
        uint8_t want[256];
        modelMacroblock(form, mb, wantCoeffs, cbp, qp, ls, bypass, want);

        const auto before = mb.plane().snapshot();
        int16_t* cursor = coeffs.data();
        // Any nonzero byte has to act as bypass, hence a random value from 1 to 255 rather than a
        // plain 1.
        ASSERT_EQ(callForm(form, &cursor, mb.ptr(), mb.step(), cbp, qp, ls, bypass ? uint8_t(rng.range(1, 255)) : 0),
                  QEV_OK);
        ASSERT_EQ(cursor - coeffs.data(), units * unit) << "cbp " << std::hex << cbp;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(mb.px(x, y), want[16 * y + x]) << formName(form) << " (" << x << ", " << y << ") qp " << qp
                                                         << " cbp " << std::hex << cbp;
        ASSERT_TRUE(mb.plane().unchangedOutside(before, 0, 0, 16, 16));
        ASSERT_EQ(coeffs.snapshot(), wantCoeffs) << "coefficient memory after the call";
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, LumaInter, ::testing::Values(Form::Scaled4x4, Form::Scaled8x8, Form::Flat4x4),
                         [](const ::testing::TestParamInfo<Form>& info) { return std::string(formName(info.param)); });

// With the flat-equivalent level-scale table the scaled 4x4 export reconstructs
// the same picture as the flat export at every QP.
TEST(LumaInterFlatVsScaled, FlatEquivalentTableGivesTheFlatPicture) {
    for (int qp = 0; qp < 52; ++qp) {
        SCOPED_TRACE("qp " + std::to_string(qp));
        Rng rng(static_cast<uint64_t>(qp) + 99);
        const uint32_t cbp = rng.next() | 0x1FFFE;
        std::vector<int16_t> a(256), b;
        for (int u = 0; u < 16; ++u) {
            int32_t residual[16];
            for (int& r : residual) r = static_cast<int32_t>(rng.range(-100, 100));
            m::levelsFromResidual4x4(residual, qp, a.data() + 16 * u);
        }
        // Each export gets its own copy. The scaled form replaces levels with residuals, so a
        // shared array would make the result depend on the order of the two calls.
        b = a;
        uint8_t picA[256], picB[256];
        for (int i = 0; i < 256; ++i) picA[i] = picB[i] = static_cast<uint8_t>(rng.range(0, 255));
        // Called without weights, the helper yields the flat-equivalent table, for which both
        // dequantizers have to agree.
        const auto ls = m::levelScale4x4(qp % 6);
        int16_t* pa = a.data();
        int16_t* pb = b.data();
        ASSERT_EQ(qeviReconstructLumaInterMB_H264_16s8u_C1R(&pa, picA, 16, cbp, qp), QEV_OK);
        ASSERT_EQ(qeviReconstructLumaInter4x4MB_H264_16s8u_C1R(&pb, picB, 16, cbp, qp, ls.data(), 0), QEV_OK);
        EXPECT_EQ(pa - a.data(), 256);
        EXPECT_EQ(pb - b.data(), 256);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(picA[i], picB[i]) << "sample " << i;
    }
}

TEST(LumaInterChecks, RefusalsComeFirstAndTouchNothing) {
    std::vector<int16_t> coeffs(256, 5);
    const auto ls = m::levelScale8x8(0);
    struct Case {
        bool nullPP, nullDst, nullCursor, nullLs;
        int32_t qp;
        StatusCode want;
    };
    // The fifth case pairs a null destination with QP 52 and expects the null error, which fixes
    // the order of the checks. The others test one fault each, including QPs just outside 0 to 51.
    const Case cases[] = {
        {true, false, false, false, 0, QEV_ERR_NULL_PTR},  {false, true, false, false, 0, QEV_ERR_NULL_PTR},
        {false, false, true, false, 0, QEV_ERR_NULL_PTR},  {false, false, false, true, 0, QEV_ERR_NULL_PTR},
        {false, true, false, false, 52, QEV_ERR_NULL_PTR}, {false, false, false, false, 52, QEV_ERR_RANGE},
        {false, false, false, false, -1, QEV_ERR_RANGE},   {false, false, false, false, INT32_MIN, QEV_ERR_RANGE},
    };
    for (Form form : {Form::Scaled4x4, Form::Scaled8x8, Form::Flat4x4}) {
        for (const Case& c : cases) {
            // A null table is no error for the flat form: the call would pass the checks and
            // reconstruct.
            if (form == Form::Flat4x4 && c.nullLs) continue;
            uint8_t pic[256];
            std::fill(pic, pic + 256, 77);
            int16_t* cursor = c.nullCursor ? nullptr : coeffs.data();
            // With all pattern bits set, a call that got past the checks would consume
            // coefficients and move the cursor.
            const StatusCode st = callForm(form, c.nullPP ? nullptr : &cursor, c.nullDst ? nullptr : pic, 16, 0xFFFFFFFF,
                                           c.qp, c.nullLs ? nullptr : ls.data(), 0);
            EXPECT_EQ(st, c.want) << formName(form) << " qp " << c.qp;
            EXPECT_EQ(cursor, c.nullCursor ? nullptr : coeffs.data());
            for (uint8_t v : pic) ASSERT_EQ(v, 77);
        }
    }
}

// Patterns that code nothing return 0 with nothing read (the cursor points at
// an unreadable page) and nothing written; the 8x8 form tests bits 0..15.
TEST(LumaInterChecks, EmptyPatterns) {
    GuardedArray<int16_t> unit(16);
    int16_t* past = unit.data() + 16;  // the first unreadable element
    const auto ls = m::levelScale8x8(0);
    struct Case {
        Form form;
        uint32_t cbp;
    };
    // 0xFFFE0001 sets all bits except 1 to 16, the ones that name 4x4 blocks. 0xFFF0 is nonzero in
    // the low 16 bits yet names no 8x8 block, and 0xFFFF0000 is zero there.
    const Case cases[] = {{Form::Scaled4x4, 0}, {Form::Scaled4x4, 1}, {Form::Scaled4x4, 0xFFFE0001u},
                          {Form::Flat4x4, 1},   {Form::Flat4x4, 0xFFFE0000u}, {Form::Scaled8x8, 0},
                          {Form::Scaled8x8, 0x10}, {Form::Scaled8x8, 0xFFF0}, {Form::Scaled8x8, 0xFFFF0000u}};
    for (const Case& c : cases) {
        Macroblock mb(false);
        Rng rng(c.cbp);
        mb.plane().fillRandom(rng, 0, 255);
        const auto before = mb.plane().snapshot();
        int16_t* cursor = past;
        EXPECT_EQ(callForm(c.form, &cursor, mb.ptr(), mb.step(), c.cbp, 20, ls.data(), 0), QEV_OK);
        EXPECT_EQ(cursor, past) << formName(c.form) << " cbp " << std::hex << c.cbp;
        EXPECT_EQ(mb.plane().snapshot(), before);
    }
}

TEST(LumaInterPinned, EightByEightPatternBitZeroIsBlockZero) {
    std::vector<int16_t> coeffs(64, 0);
    coeffs[0] = 1;  // 320 at QP 36 with the flat table: +5 on all 64 samples
    const auto ls = m::levelScale8x8(0);
    uint8_t pic[256];
    std::fill(pic, pic + 256, 100);
    int16_t* cursor = coeffs.data();
    ASSERT_EQ(qeviReconstructLumaInter8x8MB_H264_16s8u_C1R(&cursor, pic, 16, 1, 36, ls.data(), 0), QEV_OK);
    EXPECT_EQ(cursor, coeffs.data() + 64);
    // The transform rounds (320 + 32) >> 6 to 5, so block 0 goes from 100 to 105 and the three
    // uncoded blocks keep 100.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(pic[16 * y + x], x < 8 && y < 8 ? 105 : 100);
    EXPECT_EQ(coeffs[0], 1);
}

TEST(LumaInterPinned, BypassOnlyAtQpZero) {
    for (Form form : {Form::Scaled4x4, Form::Scaled8x8}) {
        const uint32_t cbp = form == Form::Scaled8x8 ? 0xF : 0x1FFFE;
        for (int16_t v : {int16_t(300), int16_t(-300)}) {
            // The residual is added as it stands and clipped: 128 + 300 gives 255 and 128 - 300
            // gives 0.
            std::vector<int16_t> coeffs(256, v);  // four 8x8 or sixteen 4x4 blocks
            const auto ls4 = m::levelScale4x4(0);
            const auto ls8 = m::levelScale8x8(0);
            uint8_t pic[256];
            std::fill(pic, pic + 256, 128);
            int16_t* cursor = coeffs.data();
            ASSERT_EQ(callForm(form, &cursor, pic, 16, cbp, 0, form == Form::Scaled8x8 ? ls8.data() : ls4.data(), 1),
                      QEV_OK);
            EXPECT_EQ(cursor - coeffs.data(), 256);
            for (uint8_t s : pic) EXPECT_EQ(s, v > 0 ? 255 : 0);
            for (int16_t c : coeffs) EXPECT_EQ(c, v);  // bypass leaves the coefficients
        }
        // QP 5 with bypass set: dequantized and transformed (a lone small DC changes no sample).
        std::vector<int16_t> coeffs(256, 0);
        coeffs[0] = 1;
        const auto ls4 = m::levelScale4x4(5);
        const auto ls8 = m::levelScale8x8(5);
        uint8_t pic[256];
        std::fill(pic, pic + 256, 128);
        int16_t* cursor = coeffs.data();
        // Block 0 is bit 0 in the 8x8 form and bit 1 in the 4x4 form. For 4x4 the level 1 becomes
        // (288 + 8) >> 4 = 18, then (18 + 32) >> 6 = 0. Had bypass applied, the first sample would
        // be 129.
        ASSERT_EQ(callForm(form, &cursor, pic, 16, form == Form::Scaled8x8 ? 1 : 2, 5,
                           form == Form::Scaled8x8 ? ls8.data() : ls4.data(), 1),
                  QEV_OK);
        EXPECT_EQ(pic[0], 128) << "a transformed DC of 1 at QP 5 is below the rounding threshold";
    }
}

TEST(LumaInterPinned, FlatFormPairsAndSingles) {
    // Bits 1 and 2 (blocks 0 and 1, one pair) consume 32; bits 1 and 3 (blocks 0
    // and 2, two pairs) consume 16 + 16; a DC of 64 per block adds 10 everywhere
    // in the block at QP 0 ((64 x 10 + 32) >> 6).
    struct Case {
        uint32_t cbp;
        int blocks[2];
    };
    // 0x30000 >> 1 is 0x18000, bits 15 and 16, so the last case covers the final pair of blocks at
    // the upper end of the pattern.
    const Case cases[] = {{0x6, {0, 1}}, {0xA, {0, 2}}, {0x30000 >> 1, {14, 15}}};
    for (const Case& c : cases) {
        // Exactly two units long: if a lone block were read as a pair, the second block of pattern
        // 0xA would reach past index 31 into the unreadable page.
        GuardedArray<int16_t> coeffs(32);
        for (int i = 0; i < 32; ++i) coeffs[i] = i % 16 == 0 ? 64 : 0;
        uint8_t pic[256];
        std::fill(pic, pic + 256, 50);
        int16_t* cursor = coeffs.data();
        ASSERT_EQ(qeviReconstructLumaInterMB_H264_16s8u_C1R(&cursor, pic, 16, c.cbp, 0), QEV_OK);
        EXPECT_EQ(cursor, coeffs.data() + 32);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                bool inside = false;
                for (int k : c.blocks)
                    inside = inside || (x >= qev::luma4x4X(k) && x < qev::luma4x4X(k) + 4 && y >= qev::luma4x4Y(k) &&
                                        y < qev::luma4x4Y(k) + 4);
                EXPECT_EQ(pic[16 * y + x], inside ? 60 : 50) << std::hex << c.cbp << std::dec << " (" << x << ", " << y << ")";
            }
        EXPECT_EQ(coeffs[0], 64) << "the flat form leaves the coefficients";
    }
}

}  // namespace
