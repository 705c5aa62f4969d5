// The internal half-sample interface that other families build on: the row
// predictor at every width, neighbour distance, position and rounding against
// the model (rows flush against unreadable pages, bytes past the width zero),
// and the 28 named copy kernels against the model and against their tables.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "mc/halfpel_kernels.h"
#include "support/h264_weight_model.h"
#include "support/mc_model.h"
#include "support/random.h"

namespace {

using qev::HalfPel;
using qevtest::Rng;
using qevtest::mc::SourceRows;
namespace model = qevtest::mc;

// Rows taken from one HalfPelRows object. With more than one, a mistake in moving from one row to
// the next shows up after the first.
constexpr int kRows = 5;

// kRows consecutive rows through HalfPelRows, each compared with the model and
// with the single-row predictor at that row.
template <int W, int Dist, int Pos, int R>
void checkRows(uint64_t seed) {
    // All four template arguments and the seed go into the trace, because the failing assertion
    // sits in code shared by every instantiation.
    SCOPED_TRACE("W " + std::to_string(W) + " dist " + std::to_string(Dist) + " pos " + std::to_string(Pos) + " r " +
                 std::to_string(R) + " " + qevtest::seedTrace(seed));
    Rng rng(seed);
    // The neighbour distance widens the source row but not the row count, so Dist is passed for
    // the columns only.
    const int cols = model::columnsRead(W, Pos, Dist), rows = model::rowsRead(kRows, Pos);
    SourceRows src(cols, rows, cols + static_cast<int>(rng.range(0, 7)), rng.coin(), rng.coin());
    // The caller passes seed * 8 + I, and since 8 is not a multiple of 3, each position and
    // rounding meets all three sample kinds as the outer seed advances.
    const int kind = static_cast<int>(seed % 3);
    src.fill([&](int64_t i) { return model::drawSample(rng, kind, i); });
    // Built once, before the loop: the object keeps its place between calls, so next() has to be
    // called exactly once per row and in order for row y to match the model.
    qev::HalfPelRows<W, Dist, static_cast<HalfPel>(Pos), R> walk(src.origin(), src.step());
    for (int y = 0; y < kRows; ++y) {
        // _mm_store_si128 requires 16-byte alignment, hence the alignas on both buffers.
        alignas(16) uint8_t walked[16], single[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(walked), walk.next());
        // The single-row predictor is given the address of row y each time and so depends on no
        // earlier row. If it matches the model and the walk does not, the fault lies in what the
        // walk carries over.
        _mm_store_si128(reinterpret_cast<__m128i*>(single),
                        qev::ownPredictHalfPelRow_8u<W, Dist, static_cast<HalfPel>(Pos), R>(&src.at(0, y), src.step()));
        // All 16 bytes are checked whatever the width: for W = 4, bytes 4 to 15 must be zero.
        for (int x = 0; x < 16; ++x) {
            const int expect = x < W ? model::predict(src.ref(), x, y, Pos, R, Dist) : 0;
            ASSERT_EQ(walked[x], expect) << "row " << y << " byte " << x;
            ASSERT_EQ(single[x], expect) << "row " << y << " byte " << x;
        }
    }
}

template <int W, int Dist, int... I>
void checkEveryPositionAndRounding(std::integer_sequence<int, I...>, uint64_t seed) {
    (checkRows<W, Dist, I / 2, I % 2>(seed * 8 + I), ...);
}

// Width, distance, position and rounding are template arguments, so each combination must be
// spelled out at compile time; only the seed varies at run time. That makes 30 seeds by 6 width
// and distance pairs by 8 indices, 1440 checks.
TEST(HalfPelRows, MatchModelAtEveryWidthDistancePositionAndRounding) {
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        const auto all = std::make_integer_sequence<int, 8>{};
        checkEveryPositionAndRounding<4, 1>(all, seed);
        checkEveryPositionAndRounding<8, 1>(all, seed);
        checkEveryPositionAndRounding<16, 1>(all, seed);
        checkEveryPositionAndRounding<4, 2>(all, seed);
        checkEveryPositionAndRounding<8, 2>(all, seed);
        checkEveryPositionAndRounding<16, 2>(all, seed);
    }
}

// A copy kernel with the size, position and rounding it is expected to have built in. The kernel
// takes none of these as arguments, so the fields serve only the model and the table lookup.
struct NamedKernel {
    const char* name;
    qev::CopyKernel kernel;
    int w, h, pos, r;
};
// In the names, HF goes with position 1, FH with 2 and HH with 3. Full sample has a single kernel
// per size, listed with rounding 0, which makes seven per size.
const NamedKernel kNamed[] = {
    {"ownCopy16x16_8u_C1R", qev::ownCopy16x16_8u_C1R, 16, 16, 0, 0},
    {"ownCopy16x16HP_HF_R0_8u_C1R", qev::ownCopy16x16HP_HF_R0_8u_C1R, 16, 16, 1, 0},
    {"ownCopy16x16HP_HF_R1_8u_C1R", qev::ownCopy16x16HP_HF_R1_8u_C1R, 16, 16, 1, 1},
    {"ownCopy16x16HP_FH_R0_8u_C1R", qev::ownCopy16x16HP_FH_R0_8u_C1R, 16, 16, 2, 0},
    {"ownCopy16x16HP_FH_R1_8u_C1R", qev::ownCopy16x16HP_FH_R1_8u_C1R, 16, 16, 2, 1},
    {"ownCopy16x16HP_HH_R0_8u_C1R", qev::ownCopy16x16HP_HH_R0_8u_C1R, 16, 16, 3, 0},
    {"ownCopy16x16HP_HH_R1_8u_C1R", qev::ownCopy16x16HP_HH_R1_8u_C1R, 16, 16, 3, 1},
    {"ownCopy16x8_8u_C1R", qev::ownCopy16x8_8u_C1R, 16, 8, 0, 0},
    {"ownCopy16x8HP_HF_R0_8u_C1R", qev::ownCopy16x8HP_HF_R0_8u_C1R, 16, 8, 1, 0},
    {"ownCopy16x8HP_HF_R1_8u_C1R", qev::ownCopy16x8HP_HF_R1_8u_C1R, 16, 8, 1, 1},
    {"ownCopy16x8HP_FH_R0_8u_C1R", qev::ownCopy16x8HP_FH_R0_8u_C1R, 16, 8, 2, 0},
    {"ownCopy16x8HP_FH_R1_8u_C1R", qev::ownCopy16x8HP_FH_R1_8u_C1R, 16, 8, 2, 1},
    {"ownCopy16x8HP_HH_R0_8u_C1R", qev::ownCopy16x8HP_HH_R0_8u_C1R, 16, 8, 3, 0},
    {"ownCopy16x8HP_HH_R1_8u_C1R", qev::ownCopy16x8HP_HH_R1_8u_C1R, 16, 8, 3, 1},
    {"ownCopy8x8_8u_C1R", qev::ownCopy8x8_8u_C1R, 8, 8, 0, 0},
    {"ownCopy8x8HP_HF_R0_8u_C1R", qev::ownCopy8x8HP_HF_R0_8u_C1R, 8, 8, 1, 0},
    {"ownCopy8x8HP_HF_R1_8u_C1R", qev::ownCopy8x8HP_HF_R1_8u_C1R, 8, 8, 1, 1},
    {"ownCopy8x8HP_FH_R0_8u_C1R", qev::ownCopy8x8HP_FH_R0_8u_C1R, 8, 8, 2, 0},
    {"ownCopy8x8HP_FH_R1_8u_C1R", qev::ownCopy8x8HP_FH_R1_8u_C1R, 8, 8, 2, 1},
    {"ownCopy8x8HP_HH_R0_8u_C1R", qev::ownCopy8x8HP_HH_R0_8u_C1R, 8, 8, 3, 0},
    {"ownCopy8x8HP_HH_R1_8u_C1R", qev::ownCopy8x8HP_HH_R1_8u_C1R, 8, 8, 3, 1},
    {"ownCopy8x4_8u_C1R", qev::ownCopy8x4_8u_C1R, 8, 4, 0, 0},
    {"ownCopy8x4HP_HF_R0_8u_C1R", qev::ownCopy8x4HP_HF_R0_8u_C1R, 8, 4, 1, 0},
    {"ownCopy8x4HP_HF_R1_8u_C1R", qev::ownCopy8x4HP_HF_R1_8u_C1R, 8, 4, 1, 1},
    {"ownCopy8x4HP_FH_R0_8u_C1R", qev::ownCopy8x4HP_FH_R0_8u_C1R, 8, 4, 2, 0},
    {"ownCopy8x4HP_FH_R1_8u_C1R", qev::ownCopy8x4HP_FH_R1_8u_C1R, 8, 4, 2, 1},
    {"ownCopy8x4HP_HH_R0_8u_C1R", qev::ownCopy8x4HP_HH_R0_8u_C1R, 8, 4, 3, 0},
    {"ownCopy8x4HP_HH_R1_8u_C1R", qev::ownCopy8x4HP_HH_R1_8u_C1R, 8, 4, 3, 1},
};

// Picks the table by size and returns a reference to it. It handles just the four sizes in kNamed:
// any width but 16 is taken as 8, and an unlisted height falls through to the smaller table.
const std::array<qev::CopyKernel, 8>& tableOf(int w, int h) {
    if (w == 16) return h == 16 ? qev::Copy16x16HPTable_8u_C1R : qev::Copy16x8HPTable_8u_C1R;
    return h == 8 ? qev::Copy8x8HPTable_8u_C1R : qev::Copy8x4HPTable_8u_C1R;
}

// Each named kernel computes its own size, position and rounding, and sits in
// its size's table at index rounding + 2 * position (both roundings at full sample).
TEST(NamedCopyKernels, MatchModelAndTheirTableEntries) {
    uint64_t seed = 40;
    for (const NamedKernel& k : kNamed) {
        const auto& table = tableOf(k.w, k.h);
        // Compares the function pointers themselves, so an entry that merely behaves alike does
        // not pass. Position 2 with rounding 1, for example, must be at index 1 + 2 * 2 = 5.
        EXPECT_EQ(table[k.r + 2 * k.pos], k.kernel) << k.name;
        // The full-sample kernel fills index 1 as well as index 0. With this check the 28 kernels
        // account for all 32 entries of the four tables.
        if (k.pos == 0) EXPECT_EQ(table[1], k.kernel) << k.name;
        for (int iter = 0; iter < 6; ++iter) {
            // The seed runs on across kernels and is never reset, so inserting a row in kNamed
            // changes the data of the rows after it.
            ++seed;
            SCOPED_TRACE(std::string(k.name) + " " + qevtest::seedTrace(seed));
            Rng rng(seed);
            const int cols = model::columnsRead(k.w, k.pos), rows = model::rowsRead(k.h, k.pos);
            SourceRows src(cols, rows, cols + static_cast<int>(rng.range(0, 9)), rng.coin(), rng.coin());
            src.fill([&](int64_t i) { return model::drawSample(rng, iter % 3, i); });
            qevtest::weight::Rows<uint8_t> dst(k.w, k.h, k.w + static_cast<int32_t>(rng.range(0, 5)), rng.coin());
            dst.fill([&] { return rng.range(0, 255); });
            // The random fill has to come before the snapshot, which then serves to detect writes
            // into the gaps between rows.
            const auto before = dst.snapshot();
            k.kernel(src.origin(), src.step(), dst.origin(), dst.step());
            for (int y = 0; y < k.h; ++y)
                for (int x = 0; x < k.w; ++x) ASSERT_EQ(dst.at(x, y), model::predict(src.ref(), x, y, k.pos, k.r));
            EXPECT_TRUE(dst.unchangedOutside(before, k.w, k.h));
        }
    }
}

}  // namespace
