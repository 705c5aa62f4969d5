// The DV 2-4-8 forward, inverse and reduced inverse DCTs against scalar models
// of their fixed-point formulas (tests/support/dv_convert_model.h): random
// blocks in and beyond the nominal ranges, extremes that make the sums wrap
// and saturate, the worked blocks, and forward then inverse on 8-bit samples.
// Blocks sit at every 16-bit offset of a 16-byte line inside buffers that end
// flush against an unreadable page, with guard values around them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/dv_convert_model.h"
#include "support/guarded.h"
#include "support/random.h"

namespace {

namespace model = qevtest::dvconv;
using qevtest::Rng;
using Block = std::array<int16_t, 64>;

enum class Fn { Forward, Inverse, Reduced };
constexpr Fn kFns[] = {Fn::Forward, Fn::Inverse, Fn::Reduced};
const char* name(Fn fn) { return fn == Fn::Forward ? "forward" : fn == Fn::Inverse ? "inverse" : "reduced inverse"; }

StatusCode callExport(Fn fn, int16_t* block) {
    switch (fn) {
        case Fn::Forward: return qeviDCT2x4x8Frw_16s_C1I(block);
        case Fn::Inverse: return qeviDCT2x4x8Inv_16s_C1I(block);
        case Fn::Reduced: return qeviDCT8x4x2To4x4Inv_DV_16s_C1I(block);
    }
    return 1;
}

Block runModel(Fn fn, Block b) {
    switch (fn) {
        case Fn::Forward: model::dct248Forward(b.data()); break;
        case Fn::Inverse: model::dct248Inverse(b.data()); break;
        case Fn::Reduced: model::dct248ReducedInverse(b.data()); break;
    }
    return b;
}

// The export on a copy `offset` values into a buffer that ends flush against
// an unreadable page (offset 0 leaves 8 guard values behind the block).
Block runExport(Fn fn, const Block& in, size_t offset) {
    constexpr size_t kSlack = 8;
    qevtest::GuardedArray<int16_t> buf(offset + 64 + kSlack);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<int16_t>(0x7A5A - 3 * i);
    const std::vector<int16_t> before = buf.snapshot();
    std::memcpy(buf.data() + offset, in.data(), sizeof(Block));
    EXPECT_EQ(callExport(fn, buf.data() + offset), QEV_OK);
    for (size_t i = 0; i < buf.size(); ++i)
        if (i < offset || i >= offset + 64) EXPECT_EQ(buf[i], before[i]) << "value " << i << " outside the block";
    Block out;
    std::memcpy(out.data(), buf.data() + offset, sizeof(Block));
    return out;
}

Block randomBlock(Rng& rng, int64_t lo, int64_t hi) {
    Block b;
    for (int16_t& v : b) v = static_cast<int16_t>(rng.range(lo, hi));
    return b;
}

// Coefficients the way a decoder hands them over: a few low frequencies, most
// of the block zero.
Block sparseBlock(Rng& rng, int64_t limit) {
    Block b{};
    const int n = static_cast<int>(rng.range(1, 12));
    for (int i = 0; i < n; ++i) {
        const int r = static_cast<int>(rng.range(0, 7)), c = static_cast<int>(rng.range(0, rng.coin() ? 3 : 7));
        b[8 * r + c] = static_cast<int16_t>(rng.range(-limit, limit));
    }
    return b;
}

TEST(DvDct248, NullBlockIsRefused) {
    for (Fn fn : kFns) EXPECT_EQ(callExport(fn, nullptr), QEV_ERR_NULL_PTR) << name(fn);
}

TEST(DvDct248, ExportsEqualTheModelOnRandomBlocks) {
    for (Fn fn : kFns) {
        SCOPED_TRACE(name(fn));
        for (uint64_t seed = 1; seed <= 1500; ++seed) {
            SCOPED_TRACE(qevtest::seedTrace(seed));
            Rng rng(seed * 7919 + static_cast<uint64_t>(fn));
            // In range (samples or coefficients within -2048..2047), 8-bit
            // samples, sparse decoder-like blocks, and any 16-bit values.
            Block b;
            switch (seed % 4) {
                case 0: b = randomBlock(rng, -2048, 2047); break;
                case 1: b = randomBlock(rng, -128, 127); break;
                case 2: b = sparseBlock(rng, 2047); break;
                default: b = randomBlock(rng, -32768, 32767); break;
            }
            ASSERT_EQ(runExport(fn, b, seed % 8), runModel(fn, b));
        }
    }
}

// Blocks of extreme values: every 32-bit sum that can wrap does so for some of
// them, and every 16-bit keep and saturation is reached.
TEST(DvDct248, ExtremeBlocks) {
    const int16_t ext[] = {-32768, -32767, -16385, -2048, -739, -1, 0, 1, 739, 2047, 16384, 32767};
    std::vector<Block> blocks;
    for (int16_t a : ext) {
        for (int16_t b : ext) {
            Block flat, checker, rows, single{};
            for (int i = 0; i < 64; ++i) {
                flat[i] = a;
                checker[i] = ((i / 8 + i % 8) & 1) ? b : a;
                rows[i] = (i / 8) & 1 ? b : a;
            }
            single[static_cast<size_t>(static_cast<uint16_t>(b) % 64)] = a;
            blocks.insert(blocks.end(), {flat, checker, rows, single});
        }
    }
    // Alternating signs along rows and columns: the odd parts add up.
    for (int16_t a : {int16_t(2047), int16_t(-2048), int16_t(32767), int16_t(-32768)}) {
        Block alt;
        for (int i = 0; i < 64; ++i) alt[i] = static_cast<int16_t>((i % 8 == 1 || i % 8 == 3 || i % 8 == 6) ? ~a : a);
        blocks.push_back(alt);
    }
    for (Fn fn : kFns)
        for (size_t i = 0; i < blocks.size(); ++i) ASSERT_EQ(runExport(fn, blocks[i], i % 8), runModel(fn, blocks[i])) << name(fn) << " block " << i;
}

// Full-range samples make the forward product 27146 (u1 - u2) leave 32 bits;
// the inverse's odd-part sum P + Q - R - S does so for coefficients within
// +-2047, and a lone 739 at row 1, column 1 makes its vertical 4 z1 wrap.
TEST(DvDct248, SumsWrapAsTheArithmeticDoes) {
    Block steps{};
    for (int i = 16; i < 48; ++i) steps[static_cast<size_t>(i)] = i < 32 ? 32767 : -32768;  // lines 2-3, 4-5
    ASSERT_GT(27146LL * (2 * 32767 + 2 * 32768), INT32_MAX);
    EXPECT_EQ(runExport(Fn::Forward, steps, 1), runModel(Fn::Forward, steps));

    Block odd{};
    for (int r = 0; r < 8; ++r) {
        odd[8 * r + 1] = 2047;
        odd[8 * r + 7] = -2048;
        odd[8 * r + 3] = -2048;
        odd[8 * r + 5] = -2048;
    }
    const int64_t A1 = 16 * 2047, A7 = -16 * 2048, A3 = -16 * 2048, A5 = -16 * 2048;
    const int64_t sum = (22725 * A1 + 4520 * A7) + (4520 * A1 - 22725 * A7) - (19265 * A3 + 12872 * A5) -
                        (19265 * A5 - 12872 * A3);
    ASSERT_GT(sum, INT32_MAX);  // the block does reach the wrap
    EXPECT_EQ(runExport(Fn::Inverse, odd, 3), runModel(Fn::Inverse, odd));
    Block lone{};
    lone[9] = 739;
    EXPECT_EQ(runExport(Fn::Inverse, lone, 0), runModel(Fn::Inverse, lone));
}

struct Worked {
    const char* what;
    Block in;
    Fn fn;
    Block out;
};

Block filled(int16_t v) {
    Block b;
    b.fill(v);
    return b;
}
Block linesOf(int16_t even, int16_t odd) {
    Block b;
    for (int i = 0; i < 64; ++i) b[i] = (i / 8) % 2 == 0 ? even : odd;
    return b;
}
Block ramp() {
    Block b;
    for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(16 * (i % 8));
    return b;
}
Block checkerboard() {
    Block b;
    for (int i = 0; i < 64; ++i) b[i] = (i / 8 + i % 8) % 2 == 0 ? 255 : 0;
    return b;
}
Block with(Block b, std::initializer_list<std::pair<int, int16_t>> values) {
    for (const auto& [at, v] : values) b[static_cast<size_t>(at)] = v;
    return b;
}
// 16 reduced results in front of the untouched rest of the block.
Block reducedOut(const Block& in, int16_t v) {
    Block b = in;
    std::fill(b.begin(), b.begin() + 16, v);
    return b;
}
Block reducedOut(const Block& in, std::array<int16_t, 4> row) {
    Block b = in;
    for (int i = 0; i < 16; ++i) b[static_cast<size_t>(i)] = row[static_cast<size_t>(i % 4)];
    return b;
}

TEST(DvDct248, WorkedBlocks) {
    const Block dc800 = with(Block{}, {{0, 800}});
    const Block lines = with(Block{}, {{0, 400}, {32, 400}});
    const Block rampCoef = with(Block{}, {{0, 448}, {1, -292}, {3, -30}, {5, -9}, {7, -2}});
    const Block checkerCoef = with(Block{}, {{0, 1020}, {33, 184}, {35, 217}, {37, 325}, {39, 924}});
    const Block dc8 = with(Block{}, {{0, 8}}), dcm8 = with(Block{}, {{0, -8}});
    const Worked cases[] = {
        {"flat 100 forward", filled(100), Fn::Forward, dc800},
        {"flat 100 inverse", dc800, Fn::Inverse, filled(100)},
        {"flat 100 reduced", dc800, Fn::Reduced, reducedOut(dc800, 99)},
        {"even lines forward", linesOf(100, 0), Fn::Forward, lines},
        {"even lines inverse", lines, Fn::Inverse, linesOf(100, 0)},
        {"even lines reduced", lines, Fn::Reduced, reducedOut(lines, 49)},
        {"ramp forward", ramp(), Fn::Forward, rampCoef},
        {"ramp reduced", rampCoef, Fn::Reduced, reducedOut(rampCoef, {7, 39, 71, 103})},
        {"checkerboard forward", checkerboard(), Fn::Forward, checkerCoef},
        {"checkerboard reduced", checkerCoef, Fn::Reduced, reducedOut(checkerCoef, 127)},
        {"DC 8 inverse", dc8, Fn::Inverse, filled(1)},
        {"DC 8 reduced", dc8, Fn::Reduced, reducedOut(dc8, 0)},
        {"DC -8 inverse", dcm8, Fn::Inverse, filled(-1)},
        {"DC -8 reduced", dcm8, Fn::Reduced, reducedOut(dcm8, -2)},
    };
    for (const Worked& w : cases) {
        EXPECT_EQ(runExport(w.fn, w.in, 5), w.out) << w.what;
        EXPECT_EQ(runModel(w.fn, w.in), w.out) << w.what << " (model)";
    }
    // The checkerboard comes back unclamped: 256 and 0 or 255 and 1.
    const Block back = runExport(Fn::Inverse, checkerCoef, 0);
    EXPECT_EQ(back, runModel(Fn::Inverse, checkerCoef));
    EXPECT_EQ(std::vector<int16_t>(back.begin(), back.begin() + 8), (std::vector<int16_t>{256, 0, 255, 1, 255, 1, 256, 0}));
    for (size_t i = 0; i < 64; ++i) {
        const int expected = (i / 8 + i % 8) % 2 == 0 ? 255 : 0;
        EXPECT_LE(std::abs(back[i] - expected), 1) << i;
    }
}

// The reduced inverse reads coefficient rows 0-3 only: rows 4-7 change nothing.
TEST(DvDct248, ReducedInverseIgnoresTheDifferenceRows) {
    Rng rng(404);
    for (int i = 0; i < 200; ++i) {
        Block a = randomBlock(rng, -2048, 2047), b = a;
        for (int k = 32; k < 64; ++k) b[static_cast<size_t>(k)] = static_cast<int16_t>(rng.range(-32768, 32767));
        const Block ra = runExport(Fn::Reduced, a, 1), rb = runExport(Fn::Reduced, b, 2);
        ASSERT_TRUE(std::equal(ra.begin(), ra.begin() + 16, rb.begin())) << i;
    }
}

// Forward then inverse gives 8-bit samples back within a unit or two.
TEST(DvDct248, ForwardThenInverseReturnsTheSamples) {
    Rng rng(2024);
    for (int i = 0; i < 2000; ++i) {
        SCOPED_TRACE(qevtest::seedTrace(static_cast<uint64_t>(i)));
        const Block x = i % 3 == 0 ? randomBlock(rng, -128, 127) : randomBlock(rng, -40, 40);
        const Block back = runExport(Fn::Inverse, runExport(Fn::Forward, x, 0), 4);
        for (int k = 0; k < 64; ++k) {
            ASSERT_LE(std::abs(back[static_cast<size_t>(k)] - x[static_cast<size_t>(k)]), 2) << "sample " << k;
        }
    }
}

}  // namespace
