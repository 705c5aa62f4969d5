// H.264 16-bit deblocking: every function against the scalar model of
// support/h264_deblock_model.h (max = 2^bitDepth - 1) on seeded random blocks at
// depths 8, 10 and 14 (noise, blocky pictures, lines around the alpha and beta
// thresholds, samples near the largest value) with scaled and non-standard
// parameters and both step signs; the worked 10-bit lines; the strong-filter
// groups; equality with the 8-bit functions at depth 8; bitDepth outside 1..16;
// the null and early-return cases. The block always ends flush against an
// unreadable page and every sample outside the region a function may change is
// compared with its snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/h264_deblock_model.h"
#include "support/random.h"

namespace {

namespace dm = qevtest::deblock;
using qevtest::GuardedPlane;
using qevtest::Rng;

int64_t maxOf(int32_t bitDepth) {
    const int32_t b = bitDepth < 1 ? 1 : (bitDepth > 16 ? 16 : bitDepth);
    return (int64_t{1} << b) - 1;
}

struct Rect {
    int x, y, w, h;
};

// Everything a function reads.
struct Params {
    uint16_t alpha[2], beta[2], tc[16];
    uint8_t bs[16];
    int32_t bitDepth;
};

DeblockingParams16u record(uint16_t* p, int32_t step, const Params& q) {
    return {p, step, q.alpha, q.beta, q.tc, q.bs, q.bitDepth};
}

using Call = StatusCode (*)(const DeblockingParams16u*);
using Model = std::function<void(uint16_t*, int32_t, const Params&)>;

struct Form {
    std::string name;
    bool luma, mbaff, vertical;
    Rect read;     // samples the function may read
    Rect changed;  // samples it may change
    int edges, edgeSpacing;  // edges at 0, edgeSpacing, ...
    int lines;               // lines per edge
    Call call;
    Model model;
};

const std::vector<Form>& forms() {
    static const std::vector<Form> f = {
        {"LumaVer", true, false, true, {-4, 0, 20, 16}, {-3, 0, 18, 16}, 4, 4, 16,
         qeviFilterDeblockingLumaVerEdge_H264_16u_C1IR,
         [](uint16_t* p, int32_t s, const Params& q) {
             dm::lumaMacroblock16(true, p, s, q.alpha, q.beta, q.tc, q.bs, maxOf(q.bitDepth));
         }},
        {"LumaHor", true, false, false, {0, -4, 16, 20}, {0, -3, 16, 18}, 4, 4, 16,
         qeviFilterDeblockingLumaHorEdge_H264_16u_C1IR,
         [](uint16_t* p, int32_t s, const Params& q) {
             dm::lumaMacroblock16(false, p, s, q.alpha, q.beta, q.tc, q.bs, maxOf(q.bitDepth));
         }},
        {"LumaMbaff", true, true, true, {-4, 0, 8, 8}, {-3, 0, 6, 8}, 1, 4, 8,
         qeviFilterDeblockingLumaVerEdgeMBAFF_H264_16u_C1IR,
         [](uint16_t* p, int32_t s, const Params& q) {
             dm::lumaMbaff(p, s, q.alpha[0], q.beta[0], q.tc, q.bs, maxOf(q.bitDepth));
         }},
        {"ChromaVer", false, false, true, {-2, 0, 10, 8}, {-1, 0, 6, 8}, 2, 4, 8,
         qeviFilterDeblockingChromaVerEdge_H264_16u_C1IR,
         [](uint16_t* p, int32_t s, const Params& q) {
             dm::chroma420Planar16(true, p, s, q.alpha, q.beta, q.tc, q.bs, maxOf(q.bitDepth));
         }},
        {"ChromaHor", false, false, false, {0, -2, 8, 10}, {0, -1, 8, 6}, 2, 4, 8,
         qeviFilterDeblockingChromaHorEdge_H264_16u_C1IR,
         [](uint16_t* p, int32_t s, const Params& q) {
             dm::chroma420Planar16(false, p, s, q.alpha, q.beta, q.tc, q.bs, maxOf(q.bitDepth));
         }},
        {"ChromaMbaff", false, true, true, {-2, 0, 4, 4}, {-1, 0, 2, 4}, 1, 4, 4,
         qeviFilterDeblockingChromaVerEdgeMBAFF_H264_16u_C1IR,
         [](uint16_t* p, int32_t s, const Params& q) {
             dm::chromaMbaff(p, s, q.alpha[0], q.beta[0], q.tc, q.bs, maxOf(q.bitDepth));
         }},
        {"Chroma422Ver", false, false, true, {-2, 0, 10, 16}, {-1, 0, 6, 16}, 2, 4, 16,
         qeviFilterDeblockingChroma422VerEdge_H264_16u_C1IR,
         [](uint16_t* p, int32_t s, const Params& q) {
             dm::chroma422Ver(p, s, q.alpha, q.beta, q.tc, q.bs, maxOf(q.bitDepth));
         }},
        {"Chroma422Hor", false, false, false, {0, -2, 8, 18}, {0, -1, 8, 14}, 4, 4, 8,
         qeviFilterDeblockingChroma422HorEdge_H264_16u_C1IR,
         [](uint16_t* p, int32_t s, const Params& q) {
             dm::chroma422Hor(p, s, q.alpha, q.beta, q.tc, q.bs, maxOf(q.bitDepth));
         }},
    };
    return f;
}

const Form& formNamed(const std::string& name) {
    for (const Form& f : forms())
        if (f.name == name) return f;
    ADD_FAILURE() << "no form " << name;
    return forms().front();
}

// A 32x32 plane holding the block so that the last sample the function may
// read, in address order, is the last one before the unreadable page; rows run
// downwards with a positive step and upwards with a negative one.
class Placed {
public:
    static constexpr int kSize = 32;
    Placed(const Form& f, bool negativeStep) : form_(f), negative_(negativeStep), plane_(kSize, kSize) {
        ox_ = kSize - 1 - (f.read.x + f.read.w - 1);
        oy_ = negative_ ? kSize - 1 + f.read.y : kSize - 1 - (f.read.y + f.read.h - 1);
    }
    GuardedPlane<uint16_t>& plane() { return plane_; }
    uint16_t* base() { return &plane_.at(ox_, oy_); }
    int32_t step() const { return negative_ ? -plane_.step() : plane_.step(); }
    uint16_t* baseIn(std::vector<uint16_t>& copy) { return copy.data() + (base() - plane_.storage()); }
    ::testing::AssertionResult unchangedOutsideRegion(const std::vector<uint16_t>& before) const {
        const Rect& c = form_.changed;
        const int y0 = negative_ ? oy_ - (c.y + c.h - 1) : oy_ + c.y;
        return plane_.unchangedOutside(before, ox_ + c.x, y0, c.w, c.h);
    }
    // Sample k (0 = p_{reach-1}) of line `line` across edge e.
    uint16_t& lineSample(std::vector<uint16_t>* copy, int e, int line, int k, int reach) {
        uint16_t* b = copy ? baseIn(*copy) : base();
        const int across = form_.edgeSpacing * e + k - reach;
        return form_.vertical ? *dm::sampleAt(b, step(), across, line) : *dm::sampleAt(b, step(), line, across);
    }

private:
    const Form& form_;
    bool negative_;
    GuardedPlane<uint16_t> plane_;
    int ox_ = 0, oy_ = 0;
};

::testing::AssertionResult sameSamples(const std::vector<uint16_t>& actual, const std::vector<uint16_t>& expected) {
    for (size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i])
            return ::testing::AssertionFailure() << "sample (" << i % Placed::kSize << ", " << i / Placed::kSize
                                                 << ") is " << actual[i] << ", expected " << expected[i];
    return ::testing::AssertionSuccess();
}

// Runs the function and the model on the same block and compares.
::testing::AssertionResult runAndCompare(const Form& f, Placed& blk, const Params& prm) {
    const std::vector<uint16_t> before = blk.plane().snapshot();
    std::vector<uint16_t> expected = before;
    f.model(blk.baseIn(expected), blk.step(), prm);
    const DeblockingParams16u r = record(blk.base(), blk.step(), prm);
    if (f.call(&r) != QEV_OK) return ::testing::AssertionFailure() << "status not 0";
    if (auto outside = blk.unchangedOutsideRegion(before); !outside) return outside;
    return sameSamples(blk.plane().snapshot(), expected);
}

// ---------------------------------------------------------------- random blocks and parameters

// The standard's alpha, beta and tc0 ranges scaled to the depth, or any 16-bit value.
Params randomParams(Rng& rng, int32_t bitDepth) {
    Params p{};
    p.bitDepth = bitDepth;
    const int shift = std::clamp(bitDepth, 8, 16) - 8;
    const bool typical = rng.range(0, 3) != 0;
    for (int i = 0; i < 2; ++i) {
        p.alpha[i] = static_cast<uint16_t>(typical ? rng.range(0, 255) << shift : rng.range(0, 65535));
        p.beta[i] = static_cast<uint16_t>(typical ? rng.range(0, 18) << shift : rng.range(0, 65535));
        if (rng.range(0, 15) == 0) p.alpha[i] = 0;
        if (rng.range(0, 15) == 0) p.beta[i] = 0;
    }
    for (auto& t : p.tc) t = static_cast<uint16_t>(typical ? rng.range(0, 25) << shift : rng.range(0, 65535));
    switch (rng.range(0, 5)) {
        case 0:  // intra: 4 on the macroblock edge, 3 inside
            for (int i = 0; i < 16; ++i) p.bs[i] = i < 4 ? 4 : 3;
            break;
        case 1:  // mostly 4, the inner edges included
            for (auto& b : p.bs) b = rng.range(0, 7) ? 4 : static_cast<uint8_t>(rng.range(0, 4));
            break;
        case 2:  // one value per edge
            for (int e = 0; e < 4; ++e) std::fill(p.bs + 4 * e, p.bs + 4 * e + 4, static_cast<uint8_t>(rng.range(0, 4)));
            break;
        case 3:  // any byte, as a caller may pass
            for (auto& b : p.bs) b = static_cast<uint8_t>(rng.range(0, 255));
            break;
        default:
            for (auto& b : p.bs) b = static_cast<uint8_t>(rng.range(0, 4));
            break;
    }
    return p;
}

// Lines stepping across each edge by about alpha and next to it by about beta,
// so that the decisions fall on both sides of their thresholds; some run at
// the top of the sample range, where p0 and q0 are clamped.
void fillThresholdLines(Placed& blk, const Form& f, const Params& prm, int64_t maxValue, Rng& rng) {
    const int reach = f.luma ? 4 : 2;
    for (int line = 0; line < f.lines; ++line) {
        int64_t v = rng.coin() ? maxValue - rng.range(0, 40) : rng.range(0, maxValue);
        const int span = f.edgeSpacing * (f.edges - 1) + 2 * reach;
        for (int k = 0; k < span; ++k) {
            blk.lineSample(nullptr, 0, line, k, reach) = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, maxValue));
            const int next = k + 1 - reach;
            const int rel = ((next % 4) + 4) % 4;
            const int a = f.mbaff || next < 4 ? 0 : (f.edges == 2 ? std::min(next / 4, 1) : 1);
            int64_t d = rel == 0 ? prm.alpha[a] + rng.range(-2, 1) : rel == 1 || rel == 3 ? prm.beta[a] + rng.range(-2, 1)
                                                                                           : rng.range(0, prm.beta[a] + 1);
            if (rng.range(0, 5) == 0) d = rng.range(0, 3);
            v += rng.coin() ? d : -d;
        }
    }
}

// 4x4 blocks of nearly flat samples around a few levels, near 0 and the
// largest value when extreme.
void fillBlocky(Placed& blk, const Form& f, int64_t maxValue, Rng& rng, bool extreme) {
    const int64_t spread = rng.range(0, maxValue / 4), noise = rng.range(0, 4), centre = rng.range(0, maxValue);
    int64_t level[8][8];
    for (auto& row : level)
        for (auto& l : row)
            l = extreme ? (rng.coin() ? rng.range(0, 6) : maxValue - rng.range(0, 6)) : centre + rng.range(-spread, spread);
    for (int y = f.read.y; y < f.read.y + f.read.h; ++y)
        for (int x = f.read.x; x < f.read.x + f.read.w; ++x)
            *dm::sampleAt(blk.base(), blk.step(), x, y) =
                static_cast<uint16_t>(std::clamp<int64_t>(level[(y + 4) / 4][(x + 4) / 4] + rng.range(-noise, noise), 0, maxValue));
}

class Deblock16Model : public ::testing::TestWithParam<std::string> {};

TEST_P(Deblock16Model, MatchesModelOnRandomBlocks) {
    const Form& f = formNamed(GetParam());
    for (uint64_t seed = 1; seed <= 900; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed * 7919 + f.name.size());
        const int32_t depths[] = {8, 10, 14, 10, 12, 16};
        const int32_t depth = depths[seed % 6];
        const int64_t maxValue = maxOf(depth);
        Placed blk(f, rng.coin());
        const Params prm = randomParams(rng, depth);
        // Mostly samples of the depth; now and then any 16-bit value.
        blk.plane().fillRandom(rng, 0, rng.range(0, 9) == 0 ? 65535 : maxValue);
        switch (rng.range(0, 4)) {
            case 0: break;  // noise
            case 1: fillBlocky(blk, f, maxValue, rng, false); break;
            case 2: fillBlocky(blk, f, maxValue, rng, true); break;
            default: fillThresholdLines(blk, f, prm, maxValue, rng); break;
        }
        ASSERT_TRUE(runAndCompare(f, blk, prm)) << "depth " << depth;
    }
}

// Edge 0 alone (every bS of the other edges 0), samples of the depth: the
// single-edge paths, strong, normal and mixed, against the model.
TEST_P(Deblock16Model, MatchesModelWithEdgeZeroAlone) {
    const Form& f = formNamed(GetParam());
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed * 104729 + f.name.size());
        const int32_t depth = seed % 2 ? 10 : 12;
        const int64_t maxValue = maxOf(depth);
        Placed blk(f, rng.coin());
        Params prm = randomParams(rng, depth);
        std::fill(prm.bs + (f.edges == 2 ? 8 : 4), prm.bs + 16, uint8_t{0});
        blk.plane().fillRandom(rng, 0, maxValue);
        if (rng.coin()) fillThresholdLines(blk, f, prm, maxValue, rng);
        else fillBlocky(blk, f, maxValue, rng, rng.range(0, 3) == 0);
        ASSERT_TRUE(runAndCompare(f, blk, prm)) << "depth " << depth;
    }
}

// Samples below 4096 (now and then one of 4096) at any bitDepth, in range or
// not, with edge 0 alone (odd seeds) or every edge: the 16-bit-lane paths
// against the 32-bit ones they fall back to; p0 and q0 are clamped to the
// clamped depth's largest value, below some of the samples at small depths.
TEST_P(Deblock16Model, MatchesModelBelow4096AtAnyDepth) {
    const Form& f = formNamed(GetParam());
    const int32_t depths[] = {INT_MIN, -1, 0, 1, 2, 5, 8, 9, 11, 12, 13, 15, 16, 17, INT_MAX};
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed * 15485863 + f.name.size());
        const int32_t depth = depths[seed % std::size(depths)];
        Placed blk(f, rng.coin());
        Params prm = randomParams(rng, depth);
        if (seed % 2) std::fill(prm.bs + (f.edges == 2 ? 8 : 4), prm.bs + 16, uint8_t{0});
        const int64_t top = rng.range(0, 7) == 0 ? 4096 : 4095;
        blk.plane().fillRandom(rng, 0, top);
        if (rng.coin()) fillThresholdLines(blk, f, prm, top, rng);
        else fillBlocky(blk, f, top, rng, rng.range(0, 3) == 0);
        ASSERT_TRUE(runAndCompare(f, blk, prm)) << "depth " << depth;
    }
}

INSTANTIATE_TEST_SUITE_P(AllForms, Deblock16Model,
                         ::testing::Values("LumaVer", "LumaHor", "LumaMbaff", "ChromaVer", "ChromaHor", "ChromaMbaff",
                                           "Chroma422Ver", "Chroma422Hor"),
                         [](const auto& info) { return info.param; });

// bitDepth outside 1..16 acts as the nearest of them: the model at the clamped depth.
TEST(Deblock16, BitDepthOutsideItsRange) {
    for (const Form& f : forms())
        for (int32_t depth : {-1, 0, 1, 15, 16, 17, 31, INT_MIN, INT_MAX})
            for (uint64_t seed = 1; seed <= 20; ++seed) {
                SCOPED_TRACE(::testing::Message() << f.name << " bitDepth " << depth << " " << qevtest::seedTrace(seed));
                Rng rng(seed);
                Placed blk(f, false);
                Params prm = randomParams(rng, depth);
                blk.plane().fillRandom(rng, 0, 65535);
                fillThresholdLines(blk, f, prm, maxOf(depth), rng);
                ASSERT_TRUE(runAndCompare(f, blk, prm));
            }
}

// ---------------------------------------------------------------- worked lines

struct WorkedLine {
    bool luma;
    uint16_t alpha, beta, tc0;
    uint8_t bS;
    std::array<int, 8> in, out;  // p3 p2 p1 p0 | q0 q1 q2 q3
};

// The 10-bit lines through every function of their kind: edge 0 carries the
// line in every position with the given bS, the other edges bS 0.
TEST(Deblock16WorkedLines, EveryFunctionFiltersTheLineAsGiven) {
    const WorkedLine cases[] = {
        // tc = 8 + 1 + 1
        {true, 160, 40, 8, 2, {400, 400, 400, 400, 440, 440, 440, 440}, {400, 400, 408, 410, 430, 432, 440, 440}},
        {true, 160, 40, 8, 4, {400, 400, 400, 400, 440, 440, 440, 440}, {400, 405, 410, 415, 425, 430, 435, 440}},
        // p0 and q0 clamped to 1023
        {true, 160, 80, 8, 1, {1023, 1023, 1023, 1023, 1023, 960, 960, 960}, {1023, 1023, 1023, 1023, 1015, 968, 960, 960}},
        // chroma: tc = 9; bS 4
        {false, 160, 40, 8, 2, {0, 0, 400, 400, 440, 440, 0, 0}, {0, 0, 400, 409, 431, 440, 0, 0}},
        {false, 160, 40, 8, 4, {0, 0, 400, 400, 440, 440, 0, 0}, {0, 0, 400, 410, 430, 440, 0, 0}},
    };
    for (const Form& f : forms())
        for (size_t n = 0; n < std::size(cases); ++n) {
            const WorkedLine& w = cases[n];
            if (w.luma != f.luma) continue;
            SCOPED_TRACE(f.name + " case " + std::to_string(n));
            Params prm{};
            std::fill(std::begin(prm.alpha), std::end(prm.alpha), w.alpha);
            std::fill(std::begin(prm.beta), std::end(prm.beta), w.beta);
            std::fill(std::begin(prm.tc), std::end(prm.tc), w.tc0);
            std::fill(prm.bs, prm.bs + 4, w.bS);
            prm.bitDepth = 10;
            Placed blk(f, false);
            Rng rng(n);
            blk.plane().fillRandom(rng, 0, 1023);
            std::vector<uint16_t> expected = blk.plane().snapshot();
            const int reach = f.luma ? 4 : 2;
            for (int line = 0; line < f.lines; ++line)
                for (int k = 0; k < 2 * reach; ++k) {
                    blk.lineSample(nullptr, 0, line, k, reach) = static_cast<uint16_t>(w.in[4 - reach + k]);
                    blk.lineSample(&expected, 0, line, k, reach) = static_cast<uint16_t>(w.out[4 - reach + k]);
                }
            const DeblockingParams16u r = record(blk.base(), blk.step(), prm);
            ASSERT_EQ(f.call(&r), QEV_OK);
            EXPECT_TRUE(sameSamples(blk.plane().snapshot(), expected));
        }
}

// ---------------------------------------------------------------- strong-filter groups

struct GroupCase {
    const char* form;
    int edge;
    std::array<uint8_t, 4> bs;  // the bS bytes of the edge (pBs[8e..] or pBs[4e..] as the form reads them)
    const char* expect;         // per line: S strong, N normal (with its own tc0), - unchanged
};

// With the 10-bit worked line (400 ... | 440 ..., alpha 160, beta 40) in every
// line of one edge and pThresholds[i] = i % 4 + 1, each line shows which filter
// it took; the whole block equals the model, so a normal line took its own tc0.
TEST(Deblock16Groups, StrongFilterIsTakenForTheTabledLinesOnly) {
    const GroupCase cases[] = {
        {"LumaVer", 2, {4, 3, 4, 0}, "SSSSNNNNSSSS----"},  // a bS of 4 on an inner edge is strong
        {"LumaHor", 1, {4, 4, 4, 4}, "SSSSSSSSSSSSSSSS"},
        {"LumaHor", 0, {4, 4, 4, 3}, "SSSSSSSSSSSSNNNN"},
        {"LumaMbaff", 0, {1, 4, 0, 4}, "NNSS--SS"},
        {"ChromaHor", 0, {4, 0, 0, 0}, "SSSSSSSS"},  // all of edge 0 when pBs[0] is 4
        {"ChromaHor", 0, {3, 4, 4, 4}, "NNNNNNNN"},
        {"ChromaHor", 1, {4, 4, 4, 4}, "NNNNNNNN"},  // never on edge 1
        {"ChromaVer", 1, {4, 0, 2, 4}, "SS--NNSS"},  // per row pair, on either edge
        {"ChromaMbaff", 0, {1, 2, 0, 4}, "NN-S"},
        {"Chroma422Ver", 1, {0, 4, 1, 4}, "----SSSSNNNNSSSS"},
        {"Chroma422Hor", 2, {4, 0, 0, 0}, "SSSSSSSS"},
        {"Chroma422Hor", 3, {0, 4, 0, 1}, "--NN--NN"},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.form << " edge " << c.edge);
        const Form& f = formNamed(c.form);
        Params prm{};
        std::fill(std::begin(prm.alpha), std::end(prm.alpha), 160);
        std::fill(std::begin(prm.beta), std::end(prm.beta), 40);
        for (int i = 0; i < 16; ++i) prm.tc[i] = static_cast<uint16_t>(i % 4 + 1);
        prm.bitDepth = 10;
        const bool pairedBs = f.name == "ChromaVer" || f.name == "ChromaHor" || f.name == "Chroma422Ver";
        std::copy(c.bs.begin(), c.bs.end(), prm.bs + (pairedBs ? 8 : 4) * c.edge);
        Placed blk(f, false);
        blk.plane().fill(0);
        const int reach = f.luma ? 4 : 2;
        const std::array<int, 8> line = {400, 400, 400, 400, 440, 440, 440, 440};
        for (int l = 0; l < f.lines; ++l)
            for (int k = 0; k < 2 * reach; ++k) blk.lineSample(nullptr, c.edge, l, k, reach) = static_cast<uint16_t>(line[4 - reach + k]);
        std::vector<uint16_t> expected = blk.plane().snapshot();
        f.model(blk.baseIn(expected), blk.step(), prm);
        const DeblockingParams16u r = record(blk.base(), blk.step(), prm);
        ASSERT_EQ(f.call(&r), QEV_OK);
        ASSERT_TRUE(sameSamples(blk.plane().snapshot(), expected));
        // q0 tells the filters apart: strong 425 (luma) or 430 (chroma), normal
        // 440 - tc (delta 15 clipped to tc, at most 6), unchanged 440.
        for (int l = 0; l < f.lines; ++l) {
            const int q0 = blk.lineSample(nullptr, c.edge, l, reach, reach);
            const char want = c.expect[l];
            if (want == '-') EXPECT_EQ(q0, 440) << "line " << l;
            if (want == 'S') EXPECT_EQ(q0, f.luma ? 425 : 430) << "line " << l;
            if (want == 'N') {
                EXPECT_NE(q0, 440) << "line " << l;
                EXPECT_NE(q0, f.luma ? 425 : 430) << "line " << l;
            }
        }
    }
}

// ---------------------------------------------------------------- the 8-bit functions

// At depth 8 on 8-bit values, with the standard's bS patterns (bS 4 only on
// edge 0, there alike; per line in the MBAFF forms), every 16-bit function
// equals its 8-bit counterpart.
TEST(Deblock16, EqualsThe8BitFunctionsAtDepth8) {
    using Call8 = std::function<void(uint8_t*, int32_t, const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*)>;
    const std::vector<std::pair<std::string, Call8>> counterparts = {
        {"LumaVer", [](uint8_t* p, int32_t s, const uint8_t* a, const uint8_t* b, const uint8_t* t, const uint8_t* bs) {
             qeviFilterDeblockingLuma_VerEdge_H264_8u_C1IR(p, s, a, b, t, bs);
         }},
        {"LumaHor", [](uint8_t* p, int32_t s, const uint8_t* a, const uint8_t* b, const uint8_t* t, const uint8_t* bs) {
             qeviFilterDeblockingLuma_HorEdge_H264_8u_C1IR(p, s, a, b, t, bs);
         }},
        {"LumaMbaff", [](uint8_t* p, int32_t s, const uint8_t* a, const uint8_t* b, const uint8_t* t, const uint8_t* bs) {
             qeviFilterDeblockingLuma_VerEdge_MBAFF_H264_8u_C1IR(p, s, a[0], b[0], t, bs);
         }},
        {"ChromaVer", [](uint8_t* p, int32_t s, const uint8_t* a, const uint8_t* b, const uint8_t* t, const uint8_t* bs) {
             qeviFilterDeblockingChroma_VerEdge_H264_8u_C1IR(p, s, a, b, t, bs);
         }},
        {"ChromaHor", [](uint8_t* p, int32_t s, const uint8_t* a, const uint8_t* b, const uint8_t* t, const uint8_t* bs) {
             qeviFilterDeblockingChroma_HorEdge_H264_8u_C1IR(p, s, a, b, t, bs);
         }},
        {"ChromaMbaff", [](uint8_t* p, int32_t s, const uint8_t* a, const uint8_t* b, const uint8_t* t, const uint8_t* bs) {
             qeviFilterDeblockingChroma_VerEdge_MBAFF_H264_8u_C1IR(p, s, a[0], b[0], t, bs);
         }},
        {"Chroma422Ver", [](uint8_t* p, int32_t s, const uint8_t* a, const uint8_t* b, const uint8_t* t, const uint8_t* bs) {
             const DeblockingParams r{p, s, a, b, t, bs};
             qeviFilterDeblockingChroma422VerEdge_H264_8u_C1IR(&r);
         }},
        {"Chroma422Hor", [](uint8_t* p, int32_t s, const uint8_t* a, const uint8_t* b, const uint8_t* t, const uint8_t* bs) {
             const DeblockingParams r{p, s, a, b, t, bs};
             qeviFilterDeblockingChroma422HorEdge_H264_8u_C1IR(&r);
         }},
    };
    for (const auto& [name, call8] : counterparts) {
        const Form& f = formNamed(name);
        for (uint64_t seed = 1; seed <= 300; ++seed) {
            SCOPED_TRACE(name + " " + qevtest::seedTrace(seed));
            Rng rng(seed);
            Params prm{};
            uint8_t alpha8[4], beta8[4], tc8[16];
            for (int i = 0; i < 4; ++i) {
                alpha8[i] = static_cast<uint8_t>(rng.range(0, 255));
                beta8[i] = static_cast<uint8_t>(rng.range(0, 18));
            }
            for (int i = 0; i < 16; ++i) tc8[i] = static_cast<uint8_t>(rng.range(0, 25));
            // bS 4 on the macroblock edge alike (per line in MBAFF), 0..3 inside.
            const bool intra = rng.coin();
            for (int i = 0; i < 16; ++i) prm.bs[i] = static_cast<uint8_t>(rng.range(0, 3));
            if (f.mbaff) {
                for (int i = 0; i < 4; ++i) prm.bs[i] = static_cast<uint8_t>(rng.range(0, 4));
            } else if (intra) {
                std::fill(prm.bs, prm.bs + 4, 4);
            }
            std::copy(alpha8, alpha8 + 2, prm.alpha);
            std::copy(beta8, beta8 + 2, prm.beta);
            std::copy(tc8, tc8 + 16, prm.tc);
            prm.bitDepth = 8;
            Placed blk(f, rng.coin());
            blk.plane().fillRandom(rng, 0, 255);
            fillThresholdLines(blk, f, prm, 255, rng);
            std::vector<uint8_t> bytes(blk.plane().storageCount());
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(blk.plane().storage()[i]);
            const ptrdiff_t at = blk.base() - blk.plane().storage();
            call8(bytes.data() + at, blk.step(), alpha8, beta8, tc8, prm.bs);
            const DeblockingParams16u r = record(blk.base(), blk.step(), prm);
            ASSERT_EQ(f.call(&r), QEV_OK);
            for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(blk.plane().storage()[i], bytes[i]) << "sample " << i;
        }
    }
}

// ---------------------------------------------------------------- bad input and early returns

// -8 for a null record or any null pointer in it, pBeta included in the MBAFF
// forms, with nothing written; the MBAFF forms then return 0 at once when
// pAlpha[0] is 0 or pBs[0..3] are all 0.
TEST(Deblock16BadInput, NullPointersAndEarlyReturns) {
    for (const Form& f : forms()) {
        SCOPED_TRACE(f.name);
        Placed blk(f, false);
        Rng rng(1);
        Params prm = randomParams(rng, 10);
        std::fill(prm.bs, prm.bs + 16, 2);
        std::fill(std::begin(prm.alpha), std::end(prm.alpha), 4000);
        std::fill(std::begin(prm.beta), std::end(prm.beta), 4000);
        blk.plane().fillRandom(rng, 0, 1023);
        const std::vector<uint16_t> before = blk.plane().snapshot();
        EXPECT_EQ(f.call(nullptr), QEV_ERR_NULL_PTR);
        for (int field = 0; field < 5; ++field) {
            DeblockingParams16u r = record(blk.base(), blk.step(), prm);
            if (field == 0) r.pSrcDst = nullptr;
            if (field == 1) r.pAlpha = nullptr;
            if (field == 2) r.pBeta = nullptr;
            if (field == 3) r.pThresholds = nullptr;
            if (field == 4) r.pBs = nullptr;
            EXPECT_EQ(f.call(&r), QEV_ERR_NULL_PTR) << "field " << field;
        }
        EXPECT_TRUE(sameSamples(blk.plane().snapshot(), before));
        if (!f.mbaff) continue;
        Params noAlpha = prm;
        noAlpha.alpha[0] = 0;
        Params noBs = prm;
        std::fill(noBs.bs, noBs.bs + 4, 0);
        for (const Params& q : {noAlpha, noBs}) {
            const DeblockingParams16u r = record(blk.base(), blk.step(), q);
            EXPECT_EQ(f.call(&r), QEV_OK);
            EXPECT_TRUE(sameSamples(blk.plane().snapshot(), before));
        }
    }
}

}  // namespace
