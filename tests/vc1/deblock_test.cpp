// VC-1 in-loop deblocking: the six edge forms against the scalar loop filter
// on lines built around the thresholds, random and extreme lines, every
// quantizer class and flag combination, at odd and negative steps inside
// guarded memory (switched-off segments beyond the region's end fault when
// read); worked fixtures for the thresholds, the third-position rule, the
// flag bits and the planes of interleaved chroma; all-off edges that must not
// read; null pointers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/random.h"
#include "vc1/canvas.h"
#include "vc1/filters_model.h"

namespace {

using namespace qevtest::vc1;
using qevtest::Rng;

using OnePlane = StatusCode (*)(uint8_t*, int32_t, int32_t, uint32_t);
using TwoPlane = StatusCode (*)(uint8_t*, int32_t, int32_t, uint32_t, uint32_t);

struct Form {
    int id;
    const char* name;
    bool horizontal;
    int length;  // positions along the edge, per plane
    int planes;
    OnePlane one;
    TwoPlane two;

    bool luma() const { return length == 16; }
    int segments() const { return length / 4; }
    // The byte of sample k (0..7 = P1..P8) of position i of a plane.
    int64_t offset(int32_t step, int plane, int i, int k) const {
        return horizontal ? int64_t{step} * (k - 4) + planes * i + plane : int64_t{step} * i + planes * (k - 4) + plane;
    }
    // Whether the flags leave segment s on.
    bool segmentOn(uint32_t flags, int s) const { return ((flags >> (luma() ? s : s + 1)) & 1) == 0; }
    StatusCode call(uint8_t* p, int32_t quant, int32_t step, uint32_t fu, uint32_t fv) const {
        return planes == 2 ? two(p, quant, step, fu, fv) : one(p, quant, step, fu);
    }
};

void PrintTo(const Form& f, std::ostream* os) { *os << f.name; }

const Form kForms[] = {
    {0, "luma hor", true, 16, 1, qeviFilterDeblockingLuma_HorEdge_VC1_8u_C1IR, nullptr},
    {1, "luma ver", false, 16, 1, qeviFilterDeblockingLuma_VerEdge_VC1_8u_C1IR, nullptr},
    {2, "chroma hor", true, 8, 1, qeviFilterDeblockingChroma_HorEdge_VC1_8u_C1IR, nullptr},
    {3, "chroma ver", false, 8, 1, qeviFilterDeblockingChroma_VerEdge_VC1_8u_C1IR, nullptr},
    {4, "chroma hor C2", true, 8, 2, nullptr, qeviFilterDeblockingChroma_HorEdge_VC1_8u_C2IR},
    {5, "chroma ver C2", false, 8, 2, nullptr, qeviFilterDeblockingChroma_VerEdge_VC1_8u_C2IR},
};

// The bytes a call may touch: the segments on in some plane, every plane's
// samples there (interleaved samples of one group share their bytes).
Extent reachable(const Form& f, int32_t step, const uint32_t flags[2]) {
    Extent e;
    for (int s = 0; s < f.segments(); ++s) {
        bool on = false;
        for (int pl = 0; pl < f.planes; ++pl) on = on || f.segmentOn(flags[pl], s);
        if (!on) continue;
        for (int pl = 0; pl < f.planes; ++pl)
            for (int i = 4 * s; i < 4 * s + 4; ++i)
                for (int k = 0; k < 8; k += 7) {
                    const int64_t o = f.offset(step, pl, i, k);
                    e.lo = std::min(e.lo, o);
                    e.hi = std::max(e.hi, o + 1);
                }
    }
    return e;
}

using Line = std::array<int32_t, 8>;

// One line across the edge in one of several shapes.
Line makeLine(Rng& rng, int shape, int32_t pq) {
    Line l{};
    const int32_t p = std::clamp(pq, 1, 60);
    switch (shape) {
        case 0: {  // a step near the thresholds over smooth sides
            const int32_t v = static_cast<int32_t>(rng.range(16, 239));
            const int32_t jump = static_cast<int32_t>(rng.range(-3 * p - 4, 3 * p + 4));
            const int32_t noise = rng.range(0, 3) == 0 ? static_cast<int32_t>(rng.range(2, p / 2 + 3)) : 1;
            for (int k = 0; k < 8; ++k)
                l[k] = std::clamp(v + (k >= 4 ? jump : 0) + static_cast<int32_t>(rng.range(-noise, noise)), 0, 255);
            break;
        }
        case 1:  // any bytes
            for (int32_t& s : l) s = static_cast<int32_t>(rng.range(0, 255));
            break;
        case 2:  // extremes
            for (int k = 0; k < 8; ++k) l[k] = rng.coin() ? 255 : 0;
            break;
        default: {  // nearly flat: P4 - P5 within -1..1
            const int32_t v = static_cast<int32_t>(rng.range(1, 254));
            for (int k = 0; k < 8; ++k) l[k] = std::clamp(v + static_cast<int32_t>(rng.range(-1, 1)), 0, 255);
            break;
        }
    }
    return l;
}

int32_t pickQuant(Rng& rng) {
    static constexpr int32_t kQuants[] = {-5, 0, 1, 2, 8, 9, 31, 100, 300, 0x10005, 0x1FFFF, 0x8000, 0x7FFF, INT32_MIN};
    return rng.coin() ? kQuants[rng.range(0, 13)] : static_cast<int32_t>(rng.range(1, 31));
}

int32_t pickStep(Rng& rng, int rowBytes) {
    const int32_t s = static_cast<int32_t>(rowBytes + rng.range(0, 2) * rng.range(1, 37));
    return rng.coin() ? s : -s;
}

uint32_t pickFlags(Rng& rng, const Form& f, int round) {
    uint32_t bits = f.luma() ? static_cast<uint32_t>(round % 16) : static_cast<uint32_t>(round % 4) << 1;
    if (round >= 32) bits = rng.next();  // ignored bits too
    return bits;
}

class Vc1Deblock : public ::testing::TestWithParam<Form> {};

TEST_P(Vc1Deblock, MatchesModel) {
    const Form& f = GetParam();
    for (int round = 0; round < 800; ++round) {
        const uint64_t seed = 100000 * static_cast<uint64_t>(f.id) + static_cast<uint64_t>(round);
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int32_t quant = pickQuant(rng), pq = pquantOf(quant);
        const uint32_t flags[2] = {pickFlags(rng, f, round), pickFlags(rng, f, round / 4 + 7 * (round & 3))};
        const int32_t step = pickStep(rng, f.horizontal ? f.planes * f.length : 8 * f.planes);
        SCOPED_TRACE(std::string(f.name) + ", quant " + std::to_string(quant) + ", flags " + std::to_string(flags[0]) +
                     "/" + std::to_string(flags[1]) + ", step " + std::to_string(step));
        const Extent e = reachable(f, step, flags);
        if (e.empty()) {  // nothing may be read: the edge inside an unreadable page
            qevtest::GuardedBytes page(64);
            ASSERT_EQ(f.call(page.data() + page.size() + 2048, quant, step, flags[0], flags[1]), QEV_OK);
            continue;
        }
        Canvas c(e);
        c.randomize(rng);
        for (int pl = 0; pl < f.planes; ++pl)
            for (int s = 0; s < f.segments(); ++s) {
                if (!f.segmentOn(flags[0], s) && !f.segmentOn(flags[f.planes - 1], s)) continue;
                std::array<Line, 4> seg{};
                const int shape = static_cast<int>(rng.range(0, 4));
                for (int j = 0; j < 4; ++j) {
                    seg[j] = makeLine(rng, shape == 4 ? static_cast<int>(rng.range(0, 3)) : shape, pq);
                    for (int k = 0; k < 8; ++k)
                        c.set8(f.offset(step, pl, 4 * s + j, k), static_cast<uint8_t>(seg[j][k]));
                }
                if (!f.segmentOn(flags[pl], s) || !loopFilterSegment(seg, pq)) continue;
                for (int j = 0; j < 4; ++j)
                    for (int k = 3; k <= 4; ++k) c.expect8(f.offset(step, pl, 4 * s + j, k), static_cast<uint8_t>(seg[j][k]));
            }
        ASSERT_EQ(f.call(c.origin(), quant, step, flags[0], flags[1]), QEV_OK);
        ASSERT_TRUE(c.matches());
    }
}

// Every position a 60 | 80 step: a0 = 8, a3 = 0, clip = -10, so PQUANT 9
// filters every position to 65 | 75 and PQUANT 8 or below nothing. `broken`
// (plane << 8 | position) gets P4 = P5 + breakBy (clip 0), failing there.
struct Fixture {
    const char* what;
    int form;
    int32_t quant;
    uint32_t flagsU, flagsV;
    int broken;      // -1 none
    int32_t breakBy;
    uint32_t filteredU, filteredV;  // segments that must change
};

const Fixture kFixtures[] = {
    {"PQUANT 9 filters", 0, 9, 0, 0, -1, 0, 0xF, 0},
    {"PQUANT 8 does not", 0, 8, 0, 0, -1, 0, 0, 0},
    {"PQUANT 0", 1, 0, 0, 0, -1, 0, 0, 0},
    {"PQUANT below 0", 2, -9, 0, 0, -1, 0, 0, 0},
    {"PQUANT from the low 16 bits", 3, 0x70009, 0, 0, -1, 0, 0x3, 0},
    {"PQUANT low 16 bits negative", 3, 0x18000, 0, 0, -1, 0, 0, 0},
    {"third position P4 = P5", 0, 9, 0, 0, 6, 0, 0xD, 0},
    {"third position P4 - P5 = 1", 1, 9, 0, 0, 14, 1, 0x7, 0},
    {"other position failing", 1, 9, 0, 0, 13, 0, 0xF, 0},
    {"luma ver flags 5", 1, 9, 5, 0, -1, 0, 0xA, 0},
    {"luma hor flags 10", 0, 9, 10, 0, -1, 0, 0x5, 0},
    {"chroma bit 0 ignored", 2, 9, 1, 0, -1, 0, 0x3, 0},
    {"chroma ver bit 1", 3, 9, 2, 0, -1, 0, 0x2, 0},
    {"chroma hor bit 2", 2, 9, 4, 0, -1, 0, 0x1, 0},
    {"C2 hor: V third fails", 4, 9, 0, 0, 0x102, 0, 0x3, 0x2},
    {"C2 ver: U third fails", 5, 9, 0, 0, 0x006, 0, 0x1, 0x3},
    {"C2 hor: U off, V on", 4, 9, 6, 0, -1, 0, 0, 0x3},
    {"C2 ver: U seg 0, V seg 1", 5, 9, 4, 2, -1, 0, 0x1, 0x2},
};

TEST(Vc1DeblockFixtures, WorkedEdges) {
    for (const Fixture& fx : kFixtures) {
        const Form& f = kForms[fx.form];
        SCOPED_TRACE(std::string(f.name) + ": " + fx.what);
        const int32_t step = 40;
        Canvas c(Extent{}.rows(step, -8, 20, -16, 39));
        Rng rng(5);
        c.randomize(rng);
        for (int pl = 0; pl < f.planes; ++pl)
            for (int i = 0; i < f.length; ++i)
                for (int k = 0; k < 8; ++k) c.set8(f.offset(step, pl, i, k), k < 4 ? 60 : 80);
        if (fx.broken >= 0) c.set8(f.offset(step, fx.broken >> 8, fx.broken & 0xFF, 3), static_cast<uint8_t>(80 + fx.breakBy));
        for (int pl = 0; pl < f.planes; ++pl)
            for (int i = 0; i < f.length; ++i) {
                const bool self = fx.broken == (pl << 8 | i);
                if (((pl ? fx.filteredV : fx.filteredU) >> (i / 4) & 1) && !self) {
                    c.expect8(f.offset(step, pl, i, 3), 65);
                    c.expect8(f.offset(step, pl, i, 4), 75);
                }
            }
        ASSERT_EQ(f.call(c.origin(), fx.quant, step, fx.flagsU, fx.flagsV), QEV_OK);
        EXPECT_TRUE(c.matches());
    }
}

// With every segment of an edge switched off nothing is read: the pointer
// lies inside an unreadable page.
TEST(Vc1DeblockFixtures, AllSegmentsOffReadNothing) {
    qevtest::GuardedBytes page(64);
    uint8_t* inside = page.data() + page.size() + 2048;
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        const uint32_t all = f.luma() ? 0xFu : 0x6u;
        for (int32_t step : {64, -64, 7}) {
            EXPECT_EQ(f.call(inside, 9, step, all, all), QEV_OK);
            EXPECT_EQ(f.call(inside, 9, step, all | 0xFFFFFFF0u, ~0u), QEV_OK);
        }
    }
}

TEST(Vc1DeblockFixtures, NullPointer) {
    for (const Form& f : kForms) EXPECT_EQ(f.call(nullptr, 9, 64, 0, 0), QEV_ERR_NULL_PTR) << f.name;
}

INSTANTIATE_TEST_SUITE_P(Forms, Vc1Deblock, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

}  // namespace
