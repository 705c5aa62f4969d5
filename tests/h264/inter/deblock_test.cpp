// H.264 8-bit deblocking: every function against the scalar model of
// support/h264_deblock_model.h on seeded random blocks (noise, blocky pictures,
// lines crafted around the alpha and beta thresholds, extreme samples) with
// random and non-standard parameters and both step signs; the worked lines;
// the strong-filter grouping of each function; the null and early-return cases.
// The block always ends flush against an unreadable page and every sample
// outside the region a function may change is compared with its snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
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

struct Rect {
    int x, y, w, h;
};

// Everything a function may read.
struct Params {
    uint8_t alpha[4];
    uint8_t beta[4];
    uint8_t tc[16];
    uint8_t bs[16];
    uint32_t alphaV;  // alpha and beta of the MBAFF forms, passed by value
    uint32_t betaV;
};

DeblockingParams record(uint8_t* p, int32_t step, const Params& prm) {
    return {p, step, prm.alpha, prm.beta, prm.tc, prm.bs};
}

// How the lines of a function run through its block.
struct Lines {
    bool rows;       // lines are rows (vertical edges) or columns (horizontal edges)
    int count;       // lines per component
    int start;       // first sample of a line (chroma position for interleaved rows)
    int length;      // samples per line
    int edge0;       // index of q0 of edge 0 in the line
    int components;  // 2: row lines of interleaved chroma, component c at byte 2 * position + c
};

uint8_t* lineSample(uint8_t* base, int32_t step, const Lines& L, int line, int comp, int k) {
    return L.rows ? dm::sampleAt(base, step, L.components * (L.start + k) + comp, line)
                  : dm::sampleAt(base, step, line, L.start + k);
}

using Call = std::function<StatusCode(uint8_t*, int32_t, const Params&)>;
using Model = std::function<void(uint8_t*, int32_t, const Params&)>;

struct Form {
    std::string name;
    bool luma;
    bool mbaff;
    Rect read;     // samples the function may read
    Rect changed;  // samples it may change
    Lines lines;
    int edges;
    int bsEdgeStride;                      // the bS bytes of edge e are bsEdgeStride * e + 0..3
    int bytesPerPosition;                  // line (byte column) l lies at chroma position l / bytesPerPosition
    std::function<int(int, int)> tcIndex;  // pThresholds index of position i of edge e (U)
    Call call;
    Model model;
};

std::vector<Form> forms() {
    const auto seg = [](int e, int i) { return 4 * e + i / 4; };
    const auto pair = [](int e, int i) { return 4 * e + i / 2; };
    std::vector<Form> f;
    f.push_back(
        {"LumaVer",
         true,
         false,
         {-4, 0, 20, 16},
         {-3, 0, 17, 16},
         {true, 16, -4, 20, 4, 1},
         4,
         4,
         1,
         seg,
         [](uint8_t* p, int32_t s, const Params& q) {
             return qeviFilterDeblockingLuma_VerEdge_H264_8u_C1IR(p, s, q.alpha, q.beta, q.tc, q.bs);
         },
         [](uint8_t* p, int32_t s, const Params& q) { dm::lumaMacroblock(true, p, s, q.alpha, q.beta, q.tc, q.bs); }});
    f.push_back(
        {"LumaHor",
         true,
         false,
         {0, -4, 16, 20},
         {0, -3, 16, 17},
         {false, 16, -4, 20, 4, 1},
         4,
         4,
         1,
         seg,
         [](uint8_t* p, int32_t s, const Params& q) {
             return qeviFilterDeblockingLuma_HorEdge_H264_8u_C1IR(p, s, q.alpha, q.beta, q.tc, q.bs);
         },
         [](uint8_t* p, int32_t s, const Params& q) { dm::lumaMacroblock(false, p, s, q.alpha, q.beta, q.tc, q.bs); }});
    f.push_back({"LumaMbaff",
                 true,
                 true,
                 {-4, 0, 8, 8},
                 {-3, 0, 6, 8},
                 {true, 8, -4, 8, 4, 1},
                 1,
                 4,
                 1,
                 [](int, int i) { return i / 2; },
                 [](uint8_t* p, int32_t s, const Params& q) {
                     return qeviFilterDeblockingLuma_VerEdge_MBAFF_H264_8u_C1IR(p, s, q.alphaV, q.betaV, q.tc, q.bs);
                 },
                 [](uint8_t* p, int32_t s, const Params& q) { dm::lumaMbaff(p, s, q.alphaV, q.betaV, q.tc, q.bs); }});
    f.push_back({"ChromaVer",
                 false,
                 false,
                 {-2, 0, 8, 8},
                 {-1, 0, 6, 8},
                 {true, 8, -2, 8, 2, 1},
                 2,
                 8,
                 1,
                 pair,
                 [](uint8_t* p, int32_t s, const Params& q) {
                     return qeviFilterDeblockingChroma_VerEdge_H264_8u_C1IR(p, s, q.alpha, q.beta, q.tc, q.bs);
                 },
                 [](uint8_t* p, int32_t s, const Params& q) {
                     dm::chromaWhole(true, 1, p, s, dm::sharedChroma(q.alpha, q.beta, q.tc), q.bs);
                 }});
    f.push_back({"ChromaHor",
                 false,
                 false,
                 {0, -2, 8, 8},
                 {0, -1, 8, 6},
                 {false, 8, -2, 8, 2, 1},
                 2,
                 8,
                 1,
                 pair,
                 [](uint8_t* p, int32_t s, const Params& q) {
                     return qeviFilterDeblockingChroma_HorEdge_H264_8u_C1IR(p, s, q.alpha, q.beta, q.tc, q.bs);
                 },
                 [](uint8_t* p, int32_t s, const Params& q) {
                     dm::chromaWhole(false, 1, p, s, dm::sharedChroma(q.alpha, q.beta, q.tc), q.bs);
                 }});
    f.push_back({"ChromaVerC2IR",
                 false,
                 false,
                 {-4, 0, 16, 8},
                 {-2, 0, 12, 8},
                 {true, 8, -2, 8, 2, 2},
                 2,
                 8,
                 1,
                 pair,
                 [](uint8_t* p, int32_t s, const Params& q) {
                     return qeviFilterDeblockingChroma_VerEdge_H264_8u_C2IR(p, s, q.alpha, q.beta, q.tc, q.bs);
                 },
                 [](uint8_t* p, int32_t s, const Params& q) {
                     dm::chromaWhole(true, 2, p, s, dm::sharedChroma(q.alpha, q.beta, q.tc), q.bs);
                 }});
    f.push_back({"ChromaHorC2IR",
                 false,
                 false,
                 {0, -2, 16, 8},
                 {0, -1, 16, 6},
                 {false, 16, -2, 8, 2, 1},
                 2,
                 8,
                 2,
                 pair,
                 [](uint8_t* p, int32_t s, const Params& q) {
                     return qeviFilterDeblockingChroma_HorEdge_H264_8u_C2IR(p, s, q.alpha, q.beta, q.tc, q.bs);
                 },
                 [](uint8_t* p, int32_t s, const Params& q) {
                     dm::chromaInterleavedHor(p, s, dm::sharedChroma(q.alpha, q.beta, q.tc), q.bs);
                 }});
    f.push_back({"ChromaVerC2I",
                 false,
                 false,
                 {-4, 0, 16, 8},
                 {-2, 0, 12, 8},
                 {true, 8, -2, 8, 2, 2},
                 2,
                 8,
                 1,
                 pair,
                 [](uint8_t* p, int32_t s, const Params& q) {
                     const DeblockingParams r = record(p, s, q);
                     return qeviFilterDeblockingChroma_VerEdge_H264_8u_C2I(&r);
                 },
                 [](uint8_t* p, int32_t s, const Params& q) {
                     dm::chromaWhole(true, 2, p, s, dm::separateChroma(q.alpha, q.beta, q.tc), q.bs);
                 }});
    f.push_back({"ChromaHorC2I",
                 false,
                 false,
                 {0, -2, 16, 8},
                 {0, -1, 16, 6},
                 {false, 16, -2, 8, 2, 1},
                 2,
                 8,
                 2,
                 pair,
                 [](uint8_t* p, int32_t s, const Params& q) {
                     const DeblockingParams r = record(p, s, q);
                     return qeviFilterDeblockingChroma_HorEdge_H264_8u_C2I(&r);
                 },
                 [](uint8_t* p, int32_t s, const Params& q) {
                     dm::chromaInterleavedHor(p, s, dm::separateChroma(q.alpha, q.beta, q.tc), q.bs);
                 }});
    f.push_back({"ChromaMbaff",
                 false,
                 true,
                 {-2, 0, 4, 4},
                 {-1, 0, 2, 4},
                 {true, 4, -2, 4, 2, 1},
                 1,
                 4,
                 1,
                 [](int, int i) { return i; },
                 [](uint8_t* p, int32_t s, const Params& q) {
                     return qeviFilterDeblockingChroma_VerEdge_MBAFF_H264_8u_C1IR(p, s, q.alphaV, q.betaV, q.tc, q.bs);
                 },
                 [](uint8_t* p, int32_t s, const Params& q) { dm::chromaMbaff(p, s, q.alphaV, q.betaV, q.tc, q.bs); }});
    f.push_back({"Chroma422Ver",
                 false,
                 false,
                 {-2, 0, 8, 16},
                 {-1, 0, 6, 16},
                 {true, 16, -2, 8, 2, 1},
                 2,
                 8,
                 1,
                 seg,
                 [](uint8_t* p, int32_t s, const Params& q) {
                     const DeblockingParams r = record(p, s, q);
                     return qeviFilterDeblockingChroma422VerEdge_H264_8u_C1IR(&r);
                 },
                 [](uint8_t* p, int32_t s, const Params& q) { dm::chroma422Ver(p, s, q.alpha, q.beta, q.tc, q.bs); }});
    f.push_back({"Chroma422Hor",
                 false,
                 false,
                 {0, -2, 8, 16},
                 {0, -1, 8, 14},
                 {false, 8, -2, 16, 2, 1},
                 4,
                 4,
                 1,
                 pair,
                 [](uint8_t* p, int32_t s, const Params& q) {
                     const DeblockingParams r = record(p, s, q);
                     return qeviFilterDeblockingChroma422HorEdge_H264_8u_C1IR(&r);
                 },
                 [](uint8_t* p, int32_t s, const Params& q) { dm::chroma422Hor(p, s, q.alpha, q.beta, q.tc, q.bs); }});
    return f;
}

const Form& formNamed(const std::string& name) {
    static const std::vector<Form> all = forms();
    for (const Form& f : all)
        if (f.name == name) return f;
    ADD_FAILURE() << "no form " << name;
    return all.front();
}

// A 32x32 plane holding the block so that the last sample the function may
// read, in address order, is the last byte before the unreadable page; rows run
// downwards with a positive step and upwards with a negative one.
class Placed {
public:
    static constexpr int kSize = 32;
    Placed(const Form& f, bool negativeStep) : form_(f), negative_(negativeStep), plane_(kSize, kSize) {
        ox_ = kSize - 1 - (f.read.x + f.read.w - 1);
        oy_ = negative_ ? kSize - 1 + f.read.y : kSize - 1 - (f.read.y + f.read.h - 1);
    }
    GuardedPlane<uint8_t>& plane() { return plane_; }
    uint8_t* base() { return &plane_.at(ox_, oy_); }
    int32_t step() const { return negative_ ? -plane_.step() : plane_.step(); }
    // The same block in a copy of the plane's storage.
    uint8_t* baseIn(std::vector<uint8_t>& copy) { return copy.data() + (base() - plane_.storage()); }
    ::testing::AssertionResult unchangedOutsideRegion(const std::vector<uint8_t>& before) const {
        const Rect& c = form_.changed;
        const int y0 = negative_ ? oy_ - (c.y + c.h - 1) : oy_ + c.y;
        return plane_.unchangedOutside(before, ox_ + c.x, y0, c.w, c.h);
    }

private:
    const Form& form_;
    bool negative_;
    GuardedPlane<uint8_t> plane_;
    int ox_ = 0, oy_ = 0;
};

// Equal storage, or the first differing sample (plane coordinates) and both values.
::testing::AssertionResult sameSamples(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected) {
    for (size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i])
            return ::testing::AssertionFailure() << "sample (" << i % Placed::kSize << ", " << i / Placed::kSize
                                                 << ") is " << int(actual[i]) << ", expected " << int(expected[i]);
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------- random blocks and parameters

uint8_t clampByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// Lines stepping across each edge by about alpha and next to it by about beta,
// so that the decisions fall on both sides of their thresholds.
void fillThresholdLines(uint8_t* base, int32_t step, const Form& f, const Params& prm, Rng& rng) {
    const Lines& L = f.lines;
    for (int line = 0; line < L.count; ++line)
        for (int c = 0; c < L.components; ++c) {
            int64_t v = rng.range(0, 255);
            for (int k = 0; k < L.length; ++k) {
                *lineSample(base, step, L, line, c, k) = clampByte(v);
                const int next = k + 1 - L.edge0;
                const int rel = ((next % 4) + 4) % 4;
                const bool inner = next >= 4;
                const int64_t alpha = f.mbaff ? std::min<uint32_t>(prm.alphaV, 300) : prm.alpha[inner ? 1 : 0];
                const int64_t beta = f.mbaff ? std::min<uint32_t>(prm.betaV, 300) : prm.beta[inner ? 1 : 0];
                int64_t d;
                if (rel == 0)
                    d = alpha + rng.range(-2, 1);  // p0 -> q0
                else if (rel == 1 || rel == 3)
                    d = beta + rng.range(-2, 1);  // q0 -> q1, p1 -> p0
                else
                    d = rng.range(0, beta + 1);  // around p2 / q2
                if (rng.range(0, 5) == 0) d = rng.range(0, 3);
                v += rng.coin() ? d : -d;
            }
        }
}

// 4x4 blocks of nearly flat samples around a few levels; extreme levels
// exercise the clamps.
void fillBlocky(uint8_t* base, int32_t step, const Rect& r, Rng& rng, bool extreme) {
    const int64_t centre = rng.range(0, 255), spread = rng.range(0, 60), noise = rng.range(0, 4);
    int64_t level[8][8];
    for (auto& row : level)
        for (auto& l : row)
            l = extreme ? (rng.coin() ? rng.range(0, 6) : rng.range(249, 255)) : centre + rng.range(-spread, spread);
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            *dm::sampleAt(base, step, x, y) = clampByte(level[(y + 4) / 4][(x + 4) / 4] + rng.range(-noise, noise));
}

Params randomParams(const Form& f, Rng& rng) {
    Params p{};
    const bool typical = rng.range(0, 2) != 0;
    for (int i = 0; i < 4; ++i) {
        p.alpha[i] = static_cast<uint8_t>(typical ? rng.range(0, 80) : rng.range(0, 255));
        p.beta[i] = static_cast<uint8_t>(typical ? rng.range(0, 18) : rng.range(0, 255));
        if (rng.range(0, 15) == 0) p.alpha[i] = 0;
        if (rng.range(0, 15) == 0) p.beta[i] = 0;
    }
    const bool bigTc = rng.range(0, 4) == 0;
    for (auto& t : p.tc) t = static_cast<uint8_t>(bigTc ? rng.range(0, 255) : rng.range(0, 25));
    switch (rng.range(0, 5)) {
        case 0:  // intra: 4 on the macroblock edge, 3 inside
            for (int i = 0; i < 16; ++i) p.bs[i] = i < 4 ? 4 : 3;
            break;
        case 1:  // bS 4 everywhere, the inner edges included
            for (auto& b : p.bs) b = rng.range(0, 7) ? 4 : static_cast<uint8_t>(rng.range(0, 4));
            break;
        case 2:  // one value per edge
            for (int e = 0; e < 4; ++e) {
                const uint8_t v = static_cast<uint8_t>(rng.range(0, 4));
                for (int k = 0; k < 4; ++k) p.bs[4 * e + k] = v;
            }
            break;
        case 3:  // any byte, as a caller may pass
            for (auto& b : p.bs) b = static_cast<uint8_t>(rng.range(0, 255));
            break;
        default:
            for (auto& b : p.bs) b = static_cast<uint8_t>(rng.range(0, 4));
            break;
    }
    if (!f.mbaff && rng.range(0, 3) == 0) std::fill(p.bs + 4, p.bs + 16, 0);  // the macroblock edge alone
    if (f.mbaff && rng.coin()) {  // the equal-bS path
        const uint8_t v = p.bs[rng.range(0, 3)];
        std::fill(p.bs, p.bs + 4, v);
    }
    p.alphaV = p.alpha[0];
    p.betaV = p.beta[0];
    if (rng.range(0, 5) == 0) {
        static constexpr uint32_t kWide[] = {0, 255, 256, 257, 300, 1000, 0xFFFFFFFFu};
        p.alphaV = kWide[rng.range(0, 6)];
        p.betaV = kWide[rng.range(0, 6)];
    }
    return p;
}

class DeblockModel : public ::testing::TestWithParam<std::string> {};

TEST_P(DeblockModel, MatchesModelOnRandomBlocks) {
    const Form& f = formNamed(GetParam());
    for (uint64_t seed = 1; seed <= 1500; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed * 7919 + f.name.size());
        Placed blk(f, rng.coin());
        const Params prm = randomParams(f, rng);
        blk.plane().fillRandom(rng, 0, 255);
        switch (rng.range(0, 4)) {
            case 0:
                break;  // noise
            case 1:
                fillBlocky(blk.base(), blk.step(), f.read, rng, false);
                break;
            case 2:
                fillBlocky(blk.base(), blk.step(), f.read, rng, true);
                break;
            default:
                fillThresholdLines(blk.base(), blk.step(), f, prm, rng);
                break;
        }
        const std::vector<uint8_t> before = blk.plane().snapshot();
        std::vector<uint8_t> expected = before;
        f.model(blk.baseIn(expected), blk.step(), prm);
        ASSERT_EQ(f.call(blk.base(), blk.step(), prm), QEV_OK);
        ASSERT_TRUE(blk.unchangedOutsideRegion(before));
        ASSERT_TRUE(sameSamples(blk.plane().snapshot(), expected));
    }
}

INSTANTIATE_TEST_SUITE_P(AllForms, DeblockModel,
                         ::testing::Values("LumaVer", "LumaHor", "LumaMbaff", "ChromaVer", "ChromaHor", "ChromaVerC2IR",
                                           "ChromaHorC2IR", "ChromaVerC2I", "ChromaHorC2I", "ChromaMbaff",
                                           "Chroma422Ver", "Chroma422Hor"),
                         [](const auto& info) { return info.param; });

// ---------------------------------------------------------------- worked lines

// Writes one line pattern (p3..q3; chroma lines use p1..q1) into every line of edge e.
void writeEdgeLines(uint8_t* base, int32_t step, const Form& f, int e, const std::array<int, 8>& v) {
    const Lines& L = f.lines;
    const int reach = f.luma ? 4 : 2;
    for (int line = 0; line < L.count; ++line)
        for (int c = 0; c < L.components; ++c)
            for (int k = -reach; k < reach; ++k)
                *lineSample(base, step, L, line, c, L.edge0 + 4 * e + k) = static_cast<uint8_t>(v[4 + k]);
}

struct WorkedLine {
    bool luma;
    int alpha, beta, tc0, bS;
    std::array<int, 8> in, out;  // p3 p2 p1 p0 | q0 q1 q2 q3
};

// The lines of a macroblock or MBAFF edge, through every function of their kind:
// edge 0 carries the line in every position with the given bS, the other edges bS 0.
TEST(DeblockWorkedLines, EveryFunctionFiltersTheLineAsGiven) {
    const WorkedLine cases[] = {
        // tc = tc0 + 2 limits delta 5 to 4; p1 and q1 move by tc0
        {true, 40, 10, 2, 2, {100, 100, 100, 100, 110, 110, 110, 110}, {100, 100, 102, 104, 106, 108, 110, 110}},
        {true, 40, 10, 2, 4, {100, 100, 100, 100, 110, 110, 110, 110}, {100, 101, 103, 104, 106, 108, 109, 110}},
        // |p0 - q0| = 12 is not below (40 >> 2) + 2: only p0 and q0 change
        {true, 40, 10, 2, 4, {100, 100, 100, 100, 112, 112, 112, 112}, {100, 100, 100, 103, 109, 112, 112, 112}},
        // |p0 - q0| equal to alpha, alpha 0, beta 0: nothing changes
        {true, 10, 10, 2, 2, {100, 100, 100, 100, 110, 110, 110, 110}, {100, 100, 100, 100, 110, 110, 110, 110}},
        {true, 0, 10, 2, 4, {100, 100, 100, 100, 110, 110, 110, 110}, {100, 100, 100, 100, 110, 110, 110, 110}},
        {true, 40, 0, 2, 2, {100, 100, 100, 100, 110, 110, 110, 110}, {100, 100, 100, 100, 110, 110, 110, 110}},
        // tc0 0: p0, q0 move by 2 when ap and aq are below beta, by 0 when neither is
        {true, 40, 10, 0, 1, {100, 100, 100, 100, 110, 110, 110, 110}, {100, 100, 100, 102, 108, 110, 110, 110}},
        {true, 40, 10, 0, 1, {85, 85, 100, 100, 110, 110, 125, 125}, {85, 85, 100, 100, 110, 110, 125, 125}},
        // p0 + delta = 257 is clamped
        {true, 40, 20, 2, 1, {255, 255, 255, 255, 255, 240, 240, 240}, {255, 255, 255, 255, 253, 242, 240, 240}},
        // chroma: tc = tc0 + 1 limits delta 5 to 3; bS 4
        {false, 40, 10, 2, 2, {0, 0, 100, 100, 110, 110, 0, 0}, {0, 0, 100, 103, 107, 110, 0, 0}},
        {false, 40, 10, 2, 4, {0, 0, 100, 100, 110, 110, 0, 0}, {0, 0, 100, 103, 108, 110, 0, 0}},
        // chroma: q0 - delta and p0 + delta are clamped too (p0 would be 257)
        {false, 40, 20, 2, 1, {0, 0, 255, 255, 255, 240, 0, 0}, {0, 0, 255, 255, 253, 240, 0, 0}},
    };
    for (const std::string name :
         {"LumaVer", "LumaHor", "LumaMbaff", "ChromaVer", "ChromaHor", "ChromaVerC2IR", "ChromaHorC2IR", "ChromaVerC2I",
          "ChromaHorC2I", "ChromaMbaff", "Chroma422Ver", "Chroma422Hor"}) {
        const Form& f = formNamed(name);
        for (size_t n = 0; n < std::size(cases); ++n) {
            const WorkedLine& w = cases[n];
            if (w.luma != f.luma) continue;
            SCOPED_TRACE(name + " case " + std::to_string(n));
            Params prm{};
            std::fill(std::begin(prm.alpha), std::end(prm.alpha), static_cast<uint8_t>(w.alpha));
            std::fill(std::begin(prm.beta), std::end(prm.beta), static_cast<uint8_t>(w.beta));
            std::fill(std::begin(prm.tc), std::end(prm.tc), static_cast<uint8_t>(w.tc0));
            std::fill(prm.bs, prm.bs + 4, static_cast<uint8_t>(w.bS));
            prm.alphaV = static_cast<uint32_t>(w.alpha);
            prm.betaV = static_cast<uint32_t>(w.beta);
            Placed blk(f, false);
            Rng rng(n);
            blk.plane().fillRandom(rng, 0, 255);
            writeEdgeLines(blk.base(), blk.step(), f, 0, w.in);
            std::vector<uint8_t> expected = blk.plane().snapshot();
            writeEdgeLines(blk.baseIn(expected), blk.step(), f, 0, w.out);
            ASSERT_EQ(f.call(blk.base(), blk.step(), prm), QEV_OK);
            EXPECT_TRUE(sameSamples(blk.plane().snapshot(), expected));
        }
    }
}

// A strong edge 0 followed by a normal edge 1 differs from the reverse order:
// the edge at position 4 sees the samples that edge 0 changed.
TEST(DeblockWorkedLines, InnerEdgeSeesTheMacroblockEdgeResult) {
    for (const std::string name : {"LumaVer", "LumaHor"}) {
        SCOPED_TRACE(name);
        const Form& f = formNamed(name);
        Params prm{};
        std::fill(std::begin(prm.alpha), std::end(prm.alpha), 40);
        std::fill(std::begin(prm.beta), std::end(prm.beta), 30);
        std::fill(std::begin(prm.tc), std::end(prm.tc), 4);
        std::fill(prm.bs, prm.bs + 8, 4);  // edge 0 strong, edge 1 normal
        Placed blk(f, false);
        blk.plane().fill(0);
        // p3..p0 | q0..q3 of edge 0, then q4..q7 = p3..p0 of edge 1, then its q side.
        const int row[16] = {60, 62, 64, 66, 72, 74, 76, 78, 88, 90, 92, 94, 94, 94, 94, 94};
        for (int line = 0; line < 16; ++line)
            for (int k = 0; k < 16; ++k)
                *lineSample(blk.base(), blk.step(), f.lines, line, 0, k) = static_cast<uint8_t>(row[k]);
        std::vector<uint8_t> inOrder = blk.plane().snapshot();
        f.model(blk.baseIn(inOrder), blk.step(), prm);
        // The reverse order: edge 1 alone first, then edge 0 alone.
        std::vector<uint8_t> reverse = blk.plane().snapshot();
        Params e1 = prm, e0 = prm;
        std::fill(e1.bs, e1.bs + 4, 0);
        std::fill(e0.bs + 4, e0.bs + 8, 0);
        f.model(blk.baseIn(reverse), blk.step(), e1);
        f.model(blk.baseIn(reverse), blk.step(), e0);
        ASSERT_FALSE(sameSamples(inOrder, reverse));
        ASSERT_EQ(f.call(blk.base(), blk.step(), prm), QEV_OK);
        EXPECT_TRUE(sameSamples(blk.plane().snapshot(), inOrder));
    }
}

// ---------------------------------------------------------------- strong-filter groups

struct GroupCase {
    const char* form;
    int edge;
    std::array<uint8_t, 4> bs;  // the bS bytes of the edge
    const char* expect;         // per line position: S strong, N normal (with its own tc0), - unchanged
};

// With the worked line (100 ... | 110 ..., alpha 40, beta 10) in every line of
// one edge and pThresholds[i] = i % 4, each position shows which filter it took
// and, for the normal filter, which tc0.
TEST(DeblockGroups, StrongFilterIsTakenForTheTabledGroupsOnly) {
    const GroupCase cases[] = {
        {"LumaHor", 0, {4, 4, 4, 3}, "NNNNNNNNNNNNNNNN"},
        {"LumaHor", 0, {4, 4, 4, 4}, "SSSSSSSSSSSSSSSS"},
        {"LumaHor", 0, {4, 0, 4, 4}, "NNNN----NNNNNNNN"},
        {"LumaHor", 2, {4, 4, 4, 4}, "NNNNNNNNNNNNNNNN"},
        {"LumaVer", 0, {4, 4, 3, 3}, "SSSSSSSSNNNNNNNN"},
        {"LumaVer", 0, {3, 3, 4, 4}, "NNNNNNNNSSSSSSSS"},
        {"LumaVer", 0, {4, 0, 4, 4}, "NNNN----SSSSSSSS"},
        {"LumaVer", 0, {4, 7, 4, 4}, "NNNNNNNNSSSSSSSS"},
        {"LumaVer", 1, {4, 4, 4, 4}, "NNNNNNNNNNNNNNNN"},
        {"LumaVer", 3, {4, 4, 0, 4}, "NNNNNNNN----NNNN"},
        {"LumaMbaff", 0, {4, 1, 0, 4}, "SSNN--SS"},
        {"ChromaVer", 0, {4, 4, 3, 3}, "NNNNNNNN"},
        {"ChromaVer", 0, {4, 4, 4, 4}, "SSSSSSSS"},
        {"ChromaVer", 1, {4, 4, 4, 4}, "NNNNNNNN"},
        {"ChromaHor", 0, {4, 4, 3, 3}, "NNNNNNNN"},
        {"ChromaHor", 0, {4, 4, 4, 4}, "SSSSSSSS"},
        {"ChromaHor", 1, {4, 4, 4, 4}, "NNNNNNNN"},
        {"ChromaVerC2IR", 0, {4, 4, 3, 3}, "NNNNNNNN"},
        {"ChromaVerC2IR", 0, {4, 4, 4, 4}, "SSSSSSSS"},
        {"ChromaHorC2IR", 0, {4, 4, 3, 3}, "SSSSNNNN"},
        {"ChromaHorC2IR", 0, {3, 3, 4, 4}, "NNNNSSSS"},
        {"ChromaHorC2IR", 1, {4, 4, 4, 4}, "NNNNNNNN"},
        {"ChromaVerC2I", 0, {4, 4, 3, 3}, "NNNNNNNN"},
        {"ChromaVerC2I", 0, {4, 4, 4, 4}, "SSSSSSSS"},
        {"ChromaHorC2I", 0, {4, 4, 3, 3}, "SSSSNNNN"},
        {"ChromaHorC2I", 0, {4, 0, 4, 4}, "NN--SSSS"},
        {"ChromaMbaff", 0, {1, 2, 3, 4}, "NNNS"},
        {"ChromaMbaff", 0, {4, 4, 4, 4}, "SSSS"},
        {"ChromaMbaff", 0, {0, 4, 2, 0}, "-SN-"},
        {"Chroma422Hor", 1, {4, 0, 0, 0}, "SSSSSSSS"},
        {"Chroma422Hor", 1, {0, 4, 0, 0}, "--NN----"},
        {"Chroma422Hor", 3, {4, 4, 4, 4}, "SSSSSSSS"},
        {"Chroma422Ver", 0, {3, 4, 0, 4}, "NNNNSSSS----SSSS"},
        {"Chroma422Ver", 1, {4, 0, 3, 4}, "SSSS----NNNNSSSS"},
    };
    const std::array<int, 8> line = {100, 100, 100, 100, 110, 110, 110, 110};
    for (const GroupCase& gc : cases) {
        const Form& f = formNamed(gc.form);
        SCOPED_TRACE(std::string(gc.form) + " edge " + std::to_string(gc.edge) + " expecting " + gc.expect);
        Params prm{};
        std::fill(std::begin(prm.alpha), std::end(prm.alpha), 40);
        std::fill(std::begin(prm.beta), std::end(prm.beta), 10);
        for (int i = 0; i < 16; ++i) prm.tc[i] = static_cast<uint8_t>(i % 4);
        std::copy(gc.bs.begin(), gc.bs.end(), prm.bs + f.bsEdgeStride * gc.edge);
        prm.alphaV = 40;
        prm.betaV = 10;
        Placed blk(f, false);
        blk.plane().fill(128);
        writeEdgeLines(blk.base(), blk.step(), f, gc.edge, line);
        std::vector<uint8_t> expected = blk.plane().snapshot();
        const Lines& L = f.lines;
        for (int l = 0; l < L.count; ++l) {
            const int pos = l / f.bytesPerPosition;
            ASSERT_LT(pos, static_cast<int>(std::strlen(gc.expect)));
            const char kind = gc.expect[pos];
            for (int c = 0; c < L.components; ++c) {
                const dm::Line<uint8_t> ml{lineSample(blk.baseIn(expected), blk.step(), L, l, c, L.edge0 + 4 * gc.edge),
                                           L.rows ? L.components : blk.step()};
                dm::filterLine(ml, f.luma, kind != '-', kind == 'S', 40, 10, prm.tc[f.tcIndex(gc.edge, pos)], 255);
            }
        }
        ASSERT_EQ(f.call(blk.base(), blk.step(), prm), QEV_OK);
        EXPECT_TRUE(sameSamples(blk.plane().snapshot(), expected));
    }
}

// The _C2I forms take U and V parameters apart: a zero V alpha leaves every V
// sample alone while U is filtered, and a U line is decided on U bytes only.
TEST(DeblockGroups, InterleavedComponentsAreIndependent) {
    for (const std::string name : {"ChromaVerC2I", "ChromaHorC2I"}) {
        SCOPED_TRACE(name);
        const Form& f = formNamed(name);
        Params prm{};
        prm.alpha[0] = prm.alpha[1] = 40;
        prm.beta[0] = prm.beta[1] = prm.beta[2] = prm.beta[3] = 10;
        std::fill(std::begin(prm.tc), std::end(prm.tc), 2);
        std::fill(std::begin(prm.bs), std::end(prm.bs), 2);
        Placed blk(f, false);
        Rng rng(5);
        blk.plane().fillRandom(rng, 0, 255);
        const Lines& L = f.lines;
        const std::array<int, 4> u = {100, 100, 110, 110}, v = {0, 250, 0, 250};
        for (int e = 0; e < 2; ++e)
            for (int l = 0; l < L.count; ++l)
                for (int k = -2; k < 2; ++k) {
                    // Horizontal lines are byte columns: even ones U, odd ones V.
                    const bool isV = !L.rows && (l & 1);
                    *lineSample(blk.base(), blk.step(), L, l, 0, L.edge0 + 4 * e + k) =
                        static_cast<uint8_t>((isV ? v : u)[k + 2]);
                    if (L.rows)
                        *lineSample(blk.base(), blk.step(), L, l, 1, L.edge0 + 4 * e + k) =
                            static_cast<uint8_t>(v[k + 2]);
                }
        std::vector<uint8_t> expected = blk.plane().snapshot();
        for (int e = 0; e < 2; ++e)
            for (int l = 0; l < L.count; ++l) {
                if (!L.rows && (l & 1)) continue;
                uint8_t* q0 = lineSample(blk.baseIn(expected), blk.step(), L, l, 0, L.edge0 + 4 * e);
                const ptrdiff_t stride = L.rows ? 2 : blk.step();
                q0[-stride] = 103;
                q0[0] = 107;
            }
        ASSERT_EQ(f.call(blk.base(), blk.step(), prm), QEV_OK);
        EXPECT_TRUE(sameSamples(blk.plane().snapshot(), expected));
    }
}

// ---------------------------------------------------------------- bad input

using SixArg = StatusCode (*)(uint8_t*, int32_t, const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*);
using ByValue = StatusCode (*)(uint8_t*, int32_t, uint32_t, uint32_t, const uint8_t*, const uint8_t*);
using ByRecord = StatusCode (*)(const DeblockingParams*);

struct Filterable {
    Filterable() {
        std::fill(std::begin(alpha), std::end(alpha), 40);
        std::fill(std::begin(beta), std::end(beta), 10);
        std::fill(std::begin(tc), std::end(tc), 2);
        std::fill(std::begin(bs), std::end(bs), 2);
        // A step at every column and row: every edge of every form would be filtered.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 48; ++x) pic[y * 48 + x] = static_cast<uint8_t>(((x / 2 + y) & 4) ? 110 : 100);
    }
    uint8_t* block() { return pic + 4 * 48 + 8; }
    std::vector<uint8_t> snapshot() const { return std::vector<uint8_t>(pic, pic + sizeof pic); }
    uint8_t pic[24 * 48];
    uint8_t alpha[4], beta[4], tc[16], bs[16];
};

TEST(DeblockBadInput, NullPointersGiveMinus8AndWriteNothing) {
    const SixArg sixArg[] = {
        qeviFilterDeblockingLuma_VerEdge_H264_8u_C1IR,   qeviFilterDeblockingLuma_HorEdge_H264_8u_C1IR,
        qeviFilterDeblockingChroma_VerEdge_H264_8u_C1IR, qeviFilterDeblockingChroma_HorEdge_H264_8u_C1IR,
        qeviFilterDeblockingChroma_VerEdge_H264_8u_C2IR, qeviFilterDeblockingChroma_HorEdge_H264_8u_C2IR};
    for (SixArg fn : sixArg) {
        Filterable d;
        const auto before = d.snapshot();
        EXPECT_EQ(fn(nullptr, 48, d.alpha, d.beta, d.tc, d.bs), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fn(d.block(), 48, nullptr, d.beta, d.tc, d.bs), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fn(d.block(), 48, d.alpha, nullptr, d.tc, d.bs), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fn(d.block(), 48, d.alpha, d.beta, nullptr, d.bs), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fn(d.block(), 48, d.alpha, d.beta, d.tc, nullptr), QEV_ERR_NULL_PTR);
        EXPECT_EQ(d.snapshot(), before);
        EXPECT_EQ(fn(d.block(), 48, d.alpha, d.beta, d.tc, d.bs), QEV_OK);
        EXPECT_NE(d.snapshot(), before);
    }
    const ByRecord byRecord[] = {
        qeviFilterDeblockingChroma_VerEdge_H264_8u_C2I, qeviFilterDeblockingChroma_HorEdge_H264_8u_C2I,
        qeviFilterDeblockingChroma422VerEdge_H264_8u_C1IR, qeviFilterDeblockingChroma422HorEdge_H264_8u_C1IR};
    for (ByRecord fn : byRecord) {
        Filterable d;
        const auto before = d.snapshot();
        const DeblockingParams good{d.block(), 48, d.alpha, d.beta, d.tc, d.bs};
        EXPECT_EQ(fn(nullptr), QEV_ERR_NULL_PTR);
        for (int field = 0; field < 5; ++field) {
            DeblockingParams r = good;
            if (field == 0) r.pSrcDst = nullptr;
            if (field == 1) r.pAlpha = nullptr;
            if (field == 2) r.pBeta = nullptr;
            if (field == 3) r.pThresholds = nullptr;
            if (field == 4) r.pBs = nullptr;
            EXPECT_EQ(fn(&r), QEV_ERR_NULL_PTR) << "field " << field;
        }
        EXPECT_EQ(d.snapshot(), before);
        EXPECT_EQ(fn(&good), QEV_OK);
        EXPECT_NE(d.snapshot(), before);
    }
}

// The MBAFF forms test their pointers first, then return 0 without touching
// the picture when alpha is 0 or pBs[0..3] are all 0.
TEST(DeblockBadInput, MbaffFormsTestPointersThenReturnEarly) {
    for (ByValue fn :
         {qeviFilterDeblockingLuma_VerEdge_MBAFF_H264_8u_C1IR, qeviFilterDeblockingChroma_VerEdge_MBAFF_H264_8u_C1IR}) {
        Filterable d;
        const auto before = d.snapshot();
        EXPECT_EQ(fn(nullptr, 48, 0, 10, d.tc, d.bs), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fn(d.block(), 48, 0, 10, nullptr, d.bs), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fn(d.block(), 48, 0, 10, d.tc, nullptr), QEV_ERR_NULL_PTR);
        EXPECT_EQ(fn(d.block(), 48, 0, 10, d.tc, d.bs), QEV_OK);
        const uint8_t zeroBs[16] = {0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
        EXPECT_EQ(fn(d.block(), 48, 40, 10, d.tc, zeroBs), QEV_OK);
        EXPECT_EQ(d.snapshot(), before);
        EXPECT_EQ(fn(d.block(), 48, 40, 10, d.tc, d.bs), QEV_OK);
        EXPECT_NE(d.snapshot(), before);
    }
}

}  // namespace
