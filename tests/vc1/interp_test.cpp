// VC-1 quarter-sample interpolation: the bilinear (one channel and
// interleaved U/V) and bicubic exports against the scalar models of every
// size, position and rounding, on random planes and on planes of 0 and 255,
// at dense, odd and negative steps, with offsets and rounding values beyond
// the bits used; reference areas flush against unreadable pages on every side
// at the exact footprint; guard bytes around every destination; the worked
// values of the two filters; refused sizes and null pointers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/guarded_rows.h"
#include "support/random.h"
#include "support/vc1_interp_model.h"
#include "vc1/canvas.h"

namespace {

using namespace qevtest::vc1;
namespace model = qevtest::vc1interp;
using qevtest::Rng;

enum class Fn { BilinearC1, BilinearC2, Bicubic };

struct Form {
    Fn fn;
    const char* name;
    int w, h;  // samples, or pairs for C2

    int dist() const { return fn == Fn::BilinearC2 ? 2 : 1; }
    int rowBytes() const { return w * dist(); }
    StatusCode call(const Vc1InterpolationParams* p) const {
        switch (fn) {
            case Fn::BilinearC1: return qeviInterpolateQPBilinear_VC1_8u_C1R(p);
            case Fn::BilinearC2: return qeviInterpolateQPBilinear_VC1_8u_C2R(p);
            default: return qeviInterpolateQPBicubic_VC1_8u_C1R(p);
        }
    }
    // The bytes a position reads around the block: rows r0..r1 and byte
    // columns c0..c1, relative to pSrc.
    struct Footprint {
        int r0, r1, c0, c1;
    };
    Footprint footprint(int dx, int dy) const {
        dx &= 3, dy &= 3;
        if (fn == Fn::Bicubic)
            return {dy ? -1 : 0, dy ? h + 1 : h - 1, dx ? -1 : 0, dx ? w + 1 : w - 1};
        return {0, dy ? h : h - 1, 0, rowBytes() - 1 + (dx ? dist() : 0)};
    }
    // The model's byte at block row y, byte column b.
    int predict(const uint8_t* src, int32_t step, int y, int b, int dx, int dy, int r) const {
        dx &= 3, dy &= 3, r &= 1;
        const int k = b % dist();
        auto s = [&](int rr, int cc) { return int{src[static_cast<ptrdiff_t>(step) * rr + dist() * cc + k]}; };
        if (fn == Fn::Bicubic) return model::bicubic(s, y, b, dx, dy, r);
        return model::bilinear(s, y, b / dist(), dx, dy, r);
    }
};

void PrintTo(const Form& f, std::ostream* os) { *os << f.name << " " << f.w << "x" << f.h; }

const Form kForms[] = {
    {Fn::BilinearC1, "bilinear", 16, 16}, {Fn::BilinearC1, "bilinear", 8, 8},    {Fn::BilinearC1, "bilinear", 8, 4},
    {Fn::BilinearC1, "bilinear", 4, 4},   {Fn::BilinearC2, "bilinear C2", 8, 8}, {Fn::BilinearC2, "bilinear C2", 8, 4},
    {Fn::BilinearC2, "bilinear C2", 4, 4}, {Fn::Bicubic, "bicubic", 8, 8},       {Fn::Bicubic, "bicubic", 16, 8},
    {Fn::Bicubic, "bicubic", 16, 16},
};

enum class Fill { Random, Extremes, Flat };

void fill(Canvas& c, Rng& rng, const Extent& e, Fill kind, uint8_t flat = 0) {
    c.randomize(rng);
    for (int64_t off = e.lo; off < e.hi; ++off) {
        const uint8_t v = kind == Fill::Random ? static_cast<uint8_t>(rng.next())
                          : kind == Fill::Flat ? flat
                                               : static_cast<uint8_t>(rng.coin() ? 255 : 0);
        c.set8(off, v);
    }
}

std::string describe(const Form& f, int dx, int dy, int r, int32_t srcStep, int32_t dstStep, uint64_t seed) {
    return std::string(f.name) + " " + std::to_string(f.w) + "x" + std::to_string(f.h) + " dx " + std::to_string(dx) +
           " dy " + std::to_string(dy) + " rounding " + std::to_string(r) + " steps " + std::to_string(srcStep) + "/" +
           std::to_string(dstStep) + " " + qevtest::seedTrace(seed);
}

// One call on a source canvas over the footprint and a guarded destination;
// every destination byte and every byte around it checked.
void checkCall(const Form& f, Rng& rng, uint64_t seed, int dx, int dy, int r, int32_t srcStep, int32_t dstStep,
               Fill kind) {
    SCOPED_TRACE(describe(f, dx, dy, r, srcStep, dstStep, seed));
    const Form::Footprint fp = f.footprint(dx, dy);
    const Extent srcExtent = Extent{}.rows(srcStep, fp.r0, fp.r1, fp.c0, fp.c1);
    Canvas src(srcExtent, static_cast<size_t>(rng.range(0, 20)));
    fill(src, rng, srcExtent, kind);
    src.snapshot();
    Canvas dst(Extent{}.rows(dstStep, 0, f.h - 1, 0, f.rowBytes() - 1), static_cast<size_t>(rng.range(0, 20)));
    dst.randomize(rng);
    for (int y = 0; y < f.h; ++y)
        for (int b = 0; b < f.rowBytes(); ++b)
            dst.expect8(int64_t{dstStep} * y + b,
                        static_cast<uint8_t>(f.predict(src.origin(), srcStep, y, b, dx, dy, r)));
    const Vc1InterpolationParams p{src.origin(), srcStep, dst.origin(), dstStep, dx, dy, f.w, f.h, r};
    ASSERT_EQ(f.call(&p), QEV_OK);
    EXPECT_TRUE(dst.matches());
    EXPECT_TRUE(src.matches());
}

class Vc1Interp : public ::testing::TestWithParam<Form> {};

// Every position and rounding at a dense, an odd and a negative step, random
// and 0/255 planes; offsets and rounding values carry bits above those used.
TEST_P(Vc1Interp, MatchesModel) {
    const Form& f = GetParam();
    const uint64_t seed = 0x1C0 + static_cast<uint64_t>(f.fn) * 64 + static_cast<uint64_t>(f.w * 3 + f.h);
    Rng rng(seed);
    for (int pos = 0; pos < 16; ++pos)
        for (int r = 0; r < 2; ++r)
            for (int stepKind = 0; stepKind < 3; ++stepKind)
                for (Fill kind : {Fill::Random, Fill::Extremes}) {
                    const int span = f.rowBytes() + 3 * f.dist();
                    const int32_t srcStep = stepKind == 0   ? span
                                            : stepKind == 1 ? span + 2 * static_cast<int32_t>(rng.range(0, 9)) + 1
                                                            : -span - static_cast<int32_t>(rng.range(0, 9));
                    const int32_t dstStep = stepKind == 2 ? -f.rowBytes() - static_cast<int32_t>(rng.range(0, 5))
                                                          : f.rowBytes() + static_cast<int32_t>(rng.range(0, 7));
                    const int dx = (pos >> 2) + 4 * static_cast<int>(rng.range(-2, 2));
                    const int dy = (pos & 3) + 4 * static_cast<int>(rng.range(-2, 2));
                    checkCall(f, rng, seed, dx, dy, r + 2 * static_cast<int>(rng.range(-3, 3)), srcStep, dstStep, kind);
                    if (HasFatalFailure()) return;
                }
}

// The reference holds exactly the footprint, every row flush against an
// unreadable page on its left and then on its right side, with unreadable
// rows above and below: a read of any other byte faults.
TEST_P(Vc1Interp, ReadsExactlyTheFootprint) {
    const Form& f = GetParam();
    Rng rng(0xF007 + static_cast<uint64_t>(f.w * 17 + f.h));
    for (int pos = 0; pos < 16; ++pos)
        for (bool flushFront : {true, false}) {
            const int dx = pos >> 2, dy = pos & 3, r = pos & 1;
            const Form::Footprint fp = f.footprint(dx, dy);
            const int rows = fp.r1 - fp.r0 + 1, cols = fp.c1 - fp.c0 + 1;
            qevtest::GuardedRows ref(static_cast<size_t>(cols), rows, flushFront);
            for (int y = 0; y < rows; ++y)
                for (int c = 0; c < cols; ++c) ref.row(y)[c] = static_cast<uint8_t>(rng.next());
            const uint8_t* pSrc = ref.row(-fp.r0) - fp.c0;
            std::vector<uint8_t> out(static_cast<size_t>(f.rowBytes() * f.h));
            const Vc1InterpolationParams p{pSrc, ref.step(), out.data(), f.rowBytes(), dx, dy, f.w, f.h, r};
            ASSERT_EQ(f.call(&p), QEV_OK);
            for (int y = 0; y < f.h; ++y)
                for (int b = 0; b < f.rowBytes(); ++b)
                    ASSERT_EQ(out[static_cast<size_t>(y * f.rowBytes() + b)], f.predict(pSrc, ref.step(), y, b, dx, dy, r))
                        << "dx " << dx << " dy " << dy << " at (" << b << ", " << y << ")";
        }
}

// Flat planes give the flat value everywhere, for each rounding.
TEST_P(Vc1Interp, FlatPlanes) {
    const Form& f = GetParam();
    Rng rng(7);
    for (int v : {0, 1, 128, 254, 255})
        for (int pos = 0; pos < 32; ++pos) {
            const int dx = pos & 3, dy = (pos >> 2) & 3, r = pos >> 4;
            SCOPED_TRACE("value " + std::to_string(v) + " dx " + std::to_string(dx) + " dy " + std::to_string(dy) +
                         " r " + std::to_string(r));
            const int32_t step = f.rowBytes() + 8;
            const Form::Footprint fp = f.footprint(dx, dy);
            const Extent e = Extent{}.rows(step, fp.r0, fp.r1, fp.c0, fp.c1);
            Canvas src(e);
            fill(src, rng, e, Fill::Flat, static_cast<uint8_t>(v));
            std::vector<uint8_t> out(static_cast<size_t>(f.rowBytes() * f.h), static_cast<uint8_t>(v ^ 0x5A));
            const Vc1InterpolationParams p{src.origin(), step, out.data(), f.rowBytes(), dx, dy, f.w, f.h, r};
            ASSERT_EQ(f.call(&p), QEV_OK);
            for (uint8_t o : out) ASSERT_EQ(o, v);
        }
}

INSTANTIATE_TEST_SUITE_P(Forms, Vc1Interp, ::testing::ValuesIn(kForms));

// Worked values: out(0, 0) of a 4x4 bilinear or 8x8 bicubic block over a plane
// given by rows -1..2 and columns -1..2 around the block (repeated beyond).
TEST(Vc1InterpWorked, Values) {
    struct Case {
        Fn fn;
        int dx, dy, r;
        uint8_t plane[4][4];  // [row + 1][column + 1]
        int expected;
    };
    static const Case kCases[] = {
        // Bilinear half samples over 10 | 11: r = 0 rounds up, r = 1 down.
        {Fn::BilinearC1, 2, 0, 0, {{10, 10, 11, 11}, {10, 10, 11, 11}, {10, 10, 11, 11}, {10, 10, 11, 11}}, 11},
        {Fn::BilinearC1, 2, 0, 1, {{10, 10, 11, 11}, {10, 10, 11, 11}, {10, 10, 11, 11}, {10, 10, 11, 11}}, 10},
        {Fn::BilinearC1, 0, 2, 0, {{10, 10, 10, 10}, {10, 10, 10, 10}, {11, 11, 11, 11}, {11, 11, 11, 11}}, 11},
        {Fn::BilinearC1, 0, 2, 1, {{10, 10, 10, 10}, {10, 10, 10, 10}, {11, 11, 11, 11}, {11, 11, 11, 11}}, 10},
        // Both halves over a, b, c, d = 0, 0, 0, 2.
        {Fn::BilinearC1, 2, 2, 0, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 0}}, 1},
        {Fn::BilinearC1, 2, 2, 1, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 0}}, 0},
        // Quarter and three quarters over a = 0, b = 2.
        {Fn::BilinearC1, 1, 0, 0, {{0, 0, 2, 0}, {0, 0, 2, 0}, {0, 0, 2, 0}, {0, 0, 2, 0}}, 1},
        {Fn::BilinearC1, 1, 0, 1, {{0, 0, 2, 0}, {0, 0, 2, 0}, {0, 0, 2, 0}, {0, 0, 2, 0}}, 0},
        {Fn::BilinearC1, 3, 0, 0, {{0, 0, 2, 0}, {0, 0, 2, 0}, {0, 0, 2, 0}, {0, 0, 2, 0}}, 2},
        {Fn::BilinearC1, 3, 0, 1, {{0, 0, 2, 0}, {0, 0, 2, 0}, {0, 0, 2, 0}, {0, 0, 2, 0}}, 1},
        // Bicubic exact halves over 1, 1, 0, 0: horizontal rounds up with R = 0,
        // vertical down.
        {Fn::Bicubic, 2, 0, 0, {{1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}}, 1},
        {Fn::Bicubic, 2, 0, 1, {{1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}}, 0},
        {Fn::Bicubic, 0, 2, 0, {{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0},
        {Fn::Bicubic, 0, 2, 1, {{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 1},
        // Rows up to 0 hold 0, rows from 1 on 1: every intermediate is 4, the
        // second pass sums to 64.
        {Fn::Bicubic, 2, 2, 0, {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}}, 1},
        {Fn::Bicubic, 2, 2, 1, {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}}, 0},
        {Fn::Bicubic, 0, 2, 0, {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}}, 0},
        {Fn::Bicubic, 0, 2, 1, {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}}, 1},
        // Overshoot next to a step of 0 | 255, clamped at both ends.
        {Fn::Bicubic, 1, 0, 0, {{0, 255, 255, 255}, {0, 255, 255, 255}, {0, 255, 255, 255}, {0, 255, 255, 255}}, 255},
        {Fn::Bicubic, 1, 0, 0, {{255, 0, 0, 0}, {255, 0, 0, 0}, {255, 0, 0, 0}, {255, 0, 0, 0}}, 0},
        // A negative intermediate, unclamped: I(-1) = (-765 + 16) >> 5 = -24,
        // then (-3 x -24 + 63) >> 7 = 1.
        {Fn::Bicubic, 3, 3, 1, {{255, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 1},
        {Fn::Bicubic, 1, 0, 0, {{0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}}, 60},
    };
    for (const Case& c : kCases) {
        const bool bicubic = c.fn == Fn::Bicubic;
        const int w = bicubic ? 8 : 4;
        SCOPED_TRACE(std::string(bicubic ? "bicubic" : "bilinear") + " dx " + std::to_string(c.dx) + " dy " +
                     std::to_string(c.dy) + " r " + std::to_string(c.r));
        constexpr int32_t kStep = 16;
        std::vector<uint8_t> plane(kStep * 14);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < kStep; ++x) plane[y * kStep + x] = c.plane[std::min(y, 3)][std::min(x, 3)];
        std::vector<uint8_t> out(static_cast<size_t>(w * w));
        const Vc1InterpolationParams p{plane.data() + kStep + 1, kStep, out.data(), w, c.dx, c.dy, w, w, c.r};
        ASSERT_EQ(bicubic ? qeviInterpolateQPBicubic_VC1_8u_C1R(&p) : qeviInterpolateQPBilinear_VC1_8u_C1R(&p), QEV_OK);
        EXPECT_EQ(out[0], c.expected);
        auto s = [&](int rr, int cc) { return int{p.pSrc[kStep * rr + cc]}; };
        EXPECT_EQ(bicubic ? model::bicubic(s, 0, 0, c.dx, c.dy, c.r) : model::bilinear(s, 0, 0, c.dx, c.dy, c.r),
                  c.expected);
    }
}

// dx 5 acts as 1, dy -1 as 3, rounding 2 as 0 and 3 as 1, in every export.
TEST(Vc1InterpWorked, OffsetsAndRoundingMasked) {
    Rng rng(55);
    std::vector<uint8_t> plane(48 * 48);
    for (uint8_t& v : plane) v = static_cast<uint8_t>(rng.next());
    for (const Form& f : kForms)
        for (int r : {2, 3}) {
            std::vector<uint8_t> a(f.rowBytes() * f.h), b(a.size());
            const Vc1InterpolationParams masked{plane.data() + 48 * 4 + 4, 48, a.data(), f.rowBytes(), 1, 3, f.w, f.h, r & 1};
            const Vc1InterpolationParams raw{plane.data() + 48 * 4 + 4, 48, b.data(), f.rowBytes(), 5, -1, f.w, f.h, r};
            ASSERT_EQ(f.call(&masked), QEV_OK);
            ASSERT_EQ(f.call(&raw), QEV_OK);
            EXPECT_EQ(a, b) << f.name << " " << f.w << "x" << f.h << " rounding " << r;
        }
}

// Interleaved U/V: channel 0 all 255 and channel 1 all 0 stay apart at every position.
TEST(Vc1InterpWorked, ChannelsKeptApart) {
    std::vector<uint8_t> plane(48 * 24);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = i % 2 == 0 ? 255 : 0;
    for (const Form& f : kForms) {
        if (f.fn != Fn::BilinearC2) continue;
        for (int pos = 0; pos < 32; ++pos) {
            std::vector<uint8_t> out(f.rowBytes() * f.h, 77);
            const Vc1InterpolationParams p{plane.data() + 48 * 2 + 4, 48, out.data(), f.rowBytes(), pos & 3,
                                           (pos >> 2) & 3, f.w, f.h, pos >> 4};
            ASSERT_EQ(f.call(&p), QEV_OK);
            for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i % 2 == 0 ? 255 : 0) << f.w << "x" << f.h << " pos " << pos;
        }
    }
}

// Sizes outside each export's list and null pointers: the status, nothing
// written, and nothing read (the source lies in an unreadable page).
TEST(Vc1InterpChecks, RefusedSizesAndNullPointers) {
    qevtest::GuardedBytes end(16);
    const uint8_t* unreadable = end.data() + end.size();
    struct Size {
        int w, h;
        bool bilinearC1, bilinearC2, bicubic;
    };
    static constexpr Size kSizes[] = {
        {16, 16, true, false, true}, {16, 8, false, false, true}, {8, 16, false, false, false},
        {8, 8, true, true, true},    {8, 4, true, true, false},   {4, 4, true, true, false},
        {4, 8, false, false, false}, {16, 4, false, false, false}, {2, 2, false, false, false},
        {0, 0, false, false, false}, {-16, 16, false, false, false}, {16, -16, false, false, false},
        {8, 0, false, false, false}, {32, 32, false, false, false}, {4, 16, false, false, false},
    };
    std::vector<uint8_t> dst(64 * 40, 0x33);
    const std::vector<uint8_t> before = dst;
    for (const Size& s : kSizes)
        for (Fn fn : {Fn::BilinearC1, Fn::BilinearC2, Fn::Bicubic}) {
            const bool served = fn == Fn::BilinearC1 ? s.bilinearC1 : fn == Fn::BilinearC2 ? s.bilinearC2 : s.bicubic;
            if (served) continue;
            const Form f{fn, "", s.w, s.h};
            const Vc1InterpolationParams p{unreadable, 64, dst.data() + 64 * 8, 64, 1, 1, s.w, s.h, 0};
            EXPECT_EQ(f.call(&p), QEV_ERR_SIZE) << static_cast<int>(fn) << " " << s.w << "x" << s.h;
        }
    std::vector<uint8_t> src(64 * 40, 1);
    for (Fn fn : {Fn::BilinearC1, Fn::BilinearC2, Fn::Bicubic}) {
        const Form f{fn, "", 8, 8};
        EXPECT_EQ(f.call(nullptr), QEV_ERR_NULL_PTR);
        const Vc1InterpolationParams noSrc{nullptr, 64, dst.data() + 64 * 8, 64, 1, 1, 8, 8, 0};
        EXPECT_EQ(f.call(&noSrc), QEV_ERR_NULL_PTR);
        const Vc1InterpolationParams noDst{src.data() + 64 * 8, 64, nullptr, 64, 1, 1, 8, 8, 0};
        EXPECT_EQ(f.call(&noDst), QEV_ERR_NULL_PTR);
        // A null pointer is reported before a refused size.
        const Vc1InterpolationParams both{nullptr, 64, dst.data(), 64, 1, 1, 3, 3, 0};
        EXPECT_EQ(f.call(&both), QEV_ERR_NULL_PTR);
    }
    EXPECT_EQ(dst, before);
}

}  // namespace
