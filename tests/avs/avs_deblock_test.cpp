// AVS luma and chroma deblocking against the scalar model of the decisions and
// filters, through the exported names. Each block sits in storage that holds
// exactly the samples the function may read (three on each side of an edge)
// and touches an unreadable page at its first or last byte; the whole storage
// must equal the model's afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/avs_inter_model.h"
#include "support/guarded.h"
#include "support/random.h"

namespace {

using qevtest::GuardedBytes;
using qevtest::Rng;
namespace model = qevtest::avsmodel;
using model::Function;

const Function kFunctions[] = {Function::LumaHor, Function::LumaVer, Function::ChromaHor, Function::ChromaVer};

StatusCode callLibrary(Function f, const DeblockingParams* d) {
    switch (f) {
        case Function::LumaHor: return qeviFilterDeblockingLuma_HorEdge_AVS_8u_C1IR(d);
        case Function::LumaVer: return qeviFilterDeblockingLuma_VerEdge_AVS_8u_C1IR(d);
        case Function::ChromaHor: return qeviFilterDeblockingChroma_HorEdge_AVS_8u_C1IR(d);
        default: return qeviFilterDeblockingChroma_VerEdge_AVS_8u_C1IR(d);
    }
}

bool isHorizontal(Function f) { return f == Function::LumaHor || f == Function::ChromaHor; }
int blockSize(Function f) { return f == Function::LumaHor || f == Function::LumaVer ? 16 : 8; }

// The block with three rows above it (horizontal functions) or three columns
// left of it (vertical ones), rows `cols` apart, flush against a guard page.
struct Block {
    Block(Function f, bool flushFront)
        : cols(blockSize(f) + (isHorizontal(f) ? 0 : 3)),
          rows(blockSize(f) + (isHorizontal(f) ? 3 : 0)),
          storage(static_cast<size_t>(cols) * rows, flushFront),
          origin(storage.data() + (isHorizontal(f) ? 3 * cols : 3)) {}
    std::vector<uint8_t> snapshot() const { return {storage.data(), storage.data() + storage.size()}; }
    int cols, rows;
    GuardedBytes storage;
    uint8_t* origin;  // the block's top-left sample
};

struct Thresholds {
    uint8_t alpha[2], beta[2], tc[2], bs[4];
};

// Lines across each edge with steps near beta and a jump near alpha at the
// edge, as pictures have them, so that every decision goes both ways.
void fillNearThresholds(Function f, Block& b, const Thresholds& t, Rng& rng) {
    for (size_t i = 0; i < b.storage.size(); ++i) b.storage.data()[i] = static_cast<uint8_t>(rng.next());
    const int size = blockSize(f), start = -3;
    for (int line = 0; line < size; ++line) {
        int v = static_cast<int>(rng.range(0, 255));
        for (int i = start; i < size; ++i) {
            const int e = i >= 8 ? 1 : 0;
            if (i == 0 || i == 8) {
                const int jump = t.alpha[e] + 2;
                v += static_cast<int>(rng.range(-jump, jump));
            } else {
                const int step = std::max<int>(1, t.beta[e]) + 1;
                v += static_cast<int>(rng.range(-step, step));
            }
            if (rng.range(0, 40) == 0) v = rng.coin() ? 0 : 255;
            v = std::clamp(v, 0, 255);
            uint8_t* at = isHorizontal(f) ? b.origin + static_cast<ptrdiff_t>(i) * b.cols + line
                                          : b.origin + static_cast<ptrdiff_t>(line) * b.cols + i;
            *at = static_cast<uint8_t>(v);
        }
    }
}

// Runs the library and the model on the same block and compares every sample.
::testing::AssertionResult matchesModel(Function f, Block& b, const Thresholds& t) {
    std::vector<uint8_t> expected = b.snapshot();
    model::deblock(f, expected.data() + (b.origin - b.storage.data()), b.cols, t.alpha, t.beta, t.tc, t.bs);
    const DeblockingParams d{b.origin, b.cols, t.alpha, t.beta, t.tc, t.bs};
    const DeblockingParams copy = d;
    if (callLibrary(f, &d) != QEV_OK) return ::testing::AssertionFailure() << "status";
    if (std::memcmp(&d, &copy, sizeof d) != 0) return ::testing::AssertionFailure() << "record changed";
    for (size_t i = 0; i < expected.size(); ++i)
        if (b.storage.data()[i] != expected[i])
            return ::testing::AssertionFailure()
                   << "sample (" << static_cast<int>(i) % b.cols << ", " << static_cast<int>(i) / b.cols << ") of the storage is "
                   << int(b.storage.data()[i]) << ", expected " << int(expected[i]) << "; alpha " << int(t.alpha[0])
                   << "/" << int(t.alpha[1]) << " beta " << int(t.beta[0]) << "/" << int(t.beta[1]) << " tc "
                   << int(t.tc[0]) << "/" << int(t.tc[1]) << " bS " << int(t.bs[0]) << int(t.bs[1]) << int(t.bs[2])
                   << int(t.bs[3]);
    return ::testing::AssertionSuccess();
}

// Random thresholds over 0..255 (small ones more often) and random strengths.
TEST(AvsDeblock, MatchesModelOnRandomEdges) {
    uint64_t seed = 61000;
    for (Function f : kFunctions)
        for (int trial = 0; trial < 1500; ++trial) {
            ++seed;
            SCOPED_TRACE(qevtest::seedTrace(seed));
            Rng rng(seed);
            Thresholds t;
            for (int e = 0; e < 2; ++e) {
                const bool wide = rng.range(0, 3) == 0;
                t.alpha[e] = static_cast<uint8_t>(wide ? rng.range(0, 255) : rng.range(0, 64));
                t.beta[e] = static_cast<uint8_t>(wide ? rng.range(0, 255) : rng.range(0, 24));
                t.tc[e] = static_cast<uint8_t>(wide ? rng.range(0, 255) : rng.range(0, 12));
            }
            const bool allStrong = trial % 3 == 0;
            for (uint8_t& s : t.bs) s = static_cast<uint8_t>(allStrong ? 2 : rng.range(0, 3));
            Block b(f, rng.coin());
            fillNearThresholds(f, b, t, rng);
            ASSERT_TRUE(matchesModel(f, b, t));
        }
}

// Every pattern of strengths 0..3 over the four entries, for every function.
TEST(AvsDeblock, EveryStrengthPattern) {
    uint64_t seed = 62000;
    for (Function f : kFunctions)
        for (int pattern = 0; pattern < 256; ++pattern)
            for (int trial = 0; trial < 2; ++trial) {
                ++seed;
                SCOPED_TRACE(qevtest::seedTrace(seed));
                Rng rng(seed);
                Thresholds t{{40, 24}, {8, 6}, {3, 5}, {}};
                for (int k = 0; k < 4; ++k) t.bs[k] = static_cast<uint8_t>((pattern >> (2 * k)) & 3);
                Block b(f, trial == 1);
                fillNearThresholds(f, b, t, rng);
                ASSERT_TRUE(matchesModel(f, b, t));
            }
}

// One line of a flat step edge p = 100, q = 110 across the given edge of a
// block; returns the samples p2..q2 after the call.
std::vector<int> stepEdge(Function f, const Thresholds& t, int line, int edge) {
    Block b(f, false);
    std::memset(b.storage.data(), 100, b.storage.size());
    const int size = blockSize(f);
    for (int l = 0; l < size; ++l)
        for (int i = 8 * edge; i < size; ++i)
            (isHorizontal(f) ? b.origin[i * b.cols + l] : b.origin[l * b.cols + i]) = 110;
    const DeblockingParams d{b.origin, b.cols, t.alpha, t.beta, t.tc, t.bs};
    EXPECT_EQ(QEV_OK, callLibrary(f, &d));
    std::vector<int> out;
    for (int i = 8 * edge - 3; i < 8 * edge + 3; ++i)
        out.push_back(isHorizontal(f) ? b.origin[i * b.cols + line] : b.origin[line * b.cols + i]);
    return out;
}

TEST(AvsDeblock, WorkedExamples) {
    const std::vector<int> untouched = {100, 100, 100, 110, 110, 110};
    // Strength 1, alpha 20, beta 5, tc 2: delta 3 clipped to 2; p1 and q1 keep their values.
    const Thresholds normal{{20, 20}, {5, 5}, {2, 2}, {1, 1, 1, 1}};
    // Both strengths 2 and alpha 60: the full strong filter on both sides.
    const Thresholds strong{{60, 60}, {5, 5}, {2, 2}, {2, 2, 2, 2}};
    // A pair (2, 1) takes the normal filter on both segments.
    const Thresholds mixed{{60, 60}, {5, 5}, {2, 2}, {2, 1, 1, 1}};
    for (Function f : kFunctions) {
        const bool luma = blockSize(f) == 16;
        SCOPED_TRACE(static_cast<int>(f));
        EXPECT_EQ((std::vector<int>{100, 100, 102, 108, 110, 110}), stepEdge(f, normal, 0, 0));
        EXPECT_EQ((std::vector<int>{100, luma ? 103 : 100, 103, 108, luma ? 108 : 110, 110}), stepEdge(f, strong, 1, 0));
        EXPECT_EQ((std::vector<int>{100, 100, 102, 108, 110, 110}), stepEdge(f, mixed, 2, 0));
        if (luma) EXPECT_EQ((std::vector<int>{100, 100, 102, 108, 110, 110}), stepEdge(f, normal, 9, 1));
        // alpha 0 filters nothing.
        const Thresholds closed{{0, 0}, {5, 5}, {2, 2}, {2, 2, 2, 2}};
        EXPECT_EQ(untouched, stepEdge(f, closed, 3, 0));
    }
    // bS[0] = 1 alone on the vertical luma function: rows 0-7 of the left edge only.
    const Thresholds first{{20, 20}, {5, 5}, {2, 2}, {1, 0, 0, 0}};
    EXPECT_EQ((std::vector<int>{100, 100, 102, 108, 110, 110}), stepEdge(Function::LumaVer, first, 7, 0));
    EXPECT_EQ(untouched, stepEdge(Function::LumaVer, first, 8, 0));
    EXPECT_EQ(untouched, stepEdge(Function::LumaVer, first, 0, 1));
    // Chroma: the vertical edge reads bS[0] and bS[2], the horizontal one bS[0] and bS[1].
    const Thresholds inner{{20, 20}, {5, 5}, {2, 2}, {0, 2, 0, 2}};
    for (int line = 0; line < 8; ++line) EXPECT_EQ(untouched, stepEdge(Function::ChromaVer, inner, line, 0));
    const Thresholds left{{20, 20}, {5, 5}, {2, 2}, {1, 0, 3, 3}};
    EXPECT_EQ((std::vector<int>{100, 100, 102, 108, 110, 110}), stepEdge(Function::ChromaHor, left, 3, 0));
    EXPECT_EQ(untouched, stepEdge(Function::ChromaHor, left, 4, 0));
}

// Null record or pointers in the checked order; nothing is written. All
// strengths 0 leave the block alone.
TEST(AvsDeblock, NullPointersAndZeroStrengths) {
    for (Function f : kFunctions) {
        Block b(f, true);
        Rng rng(63);
        for (size_t i = 0; i < b.storage.size(); ++i) b.storage.data()[i] = static_cast<uint8_t>(rng.next());
        const std::vector<uint8_t> before = b.snapshot();
        const uint8_t alpha[2] = {200, 200}, beta[2] = {200, 200}, tc[2] = {9, 9}, bs[4] = {1, 2, 1, 2}, none[4] = {};
        const DeblockingParams good{b.origin, b.cols, alpha, beta, tc, bs};
        EXPECT_EQ(QEV_ERR_NULL_PTR, callLibrary(f, nullptr));
        for (int k = 0; k < 5; ++k) {
            DeblockingParams d = good;
            if (k == 0) d.pSrcDst = nullptr;
            if (k == 1) d.pAlpha = nullptr;
            if (k == 2) d.pBeta = nullptr;
            if (k == 3) d.pThresholds = nullptr;
            if (k == 4) d.pBs = nullptr;
            EXPECT_EQ(QEV_ERR_NULL_PTR, callLibrary(f, &d)) << k;
        }
        DeblockingParams d = good;
        d.pBs = none;
        EXPECT_EQ(QEV_OK, callLibrary(f, &d));
        EXPECT_EQ(before, b.snapshot());
    }
}

}  // namespace
