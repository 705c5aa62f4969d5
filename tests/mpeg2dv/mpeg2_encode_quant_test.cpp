// MPEG-2 quantization: the worked cases and refusals, both functions against
// a scalar model with the same single-precision steps on seeded random blocks,
// random reciprocal matrices (raw float bit patterns too) and quantizer scales
// over 1..112, negative and extreme, with block and matrix at aligned and
// unaligned addresses and the block flanked by guard values and an
// unreadable page; the integer path on every 16-bit input; and the caller's
// MXCSR in each rounding mode.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/mpeg2_encode_model.h"
#include "support/random.h"

namespace {

namespace m = qevtest::mpeg2;
using qevtest::GuardedArray;
using qevtest::Rng;

// A guard is caught only when it is overwritten with some other value, so a stray write that
// happens to store 0x3C3C goes unseen.
constexpr int16_t kMark = 0x3C3C;
// The count is a number of nonzero levels, 0 to 64, so a negative start value shows whether the
// call wrote it at all.
constexpr int32_t kCountMark = -777;

enum class Form { Intra, NonIntra };

// Pointers pass through unchecked, nulls included, because the refusal test needs them to reach
// the exports. A null recip is a valid argument: the intra form then uses its default matrix and
// the non-intra form its flat integer path.
StatusCode callForm(Form f, int16_t* block, int32_t qp, const float* recip, int32_t* count) {
    return f == Form::Intra ? qeviQuantIntra_MPEG2_16s_C1I(block, qp, recip, count)
                            : qeviQuant_MPEG2_16s_C1I(block, qp, recip, count);
}

// A block at element `offset` of a guarded run ending at an unreadable page;
// the values around it are checked.
class GuardedBlock {
public:
    // offset must be 0 to 7. The run holds 8 + 64 + 7 = 79 values: offset 0 leaves 8 guards before
    // the block and 7 after, while offset 7 leaves 15 before and none after, so the block's last
    // value touches the unreadable page and a read past it faults.
    explicit GuardedBlock(int offset) : offset_(offset), mem_(static_cast<size_t>(kFront + 64 + 7)) {
        std::fill(mem_.data(), mem_.data() + mem_.size(), kMark);
    }
    int16_t* data() { return mem_.data() + kFront + offset_; }
    // Scans the whole run and skips the 64 block elements, so writes before the block are found
    // too, where no page boundary would stop them.
    bool guardsIntact() const {
        for (size_t i = 0; i < mem_.size(); ++i) {
            const bool inside = i >= static_cast<size_t>(kFront + offset_) && i < static_cast<size_t>(kFront + offset_ + 64);
            if (!inside && mem_.data()[i] != kMark) return false;
        }
        return true;
    }

private:
    static constexpr int kFront = 8;
    int offset_;
    GuardedArray<int16_t> mem_;
};

// Quantizes `levels` through the export (block at element offset `offset`,
// matrix at float offset `offset` of its own run) and checks the guards.
std::vector<int16_t> run(Form f, const std::vector<int16_t>& levels, int32_t qp, const float* recip, int offset,
                         int32_t& count) {
    // levels must hold 64 values. The copy is needed because the exports work in place, and the
    // caller still compares against or reuses its own vector.
    GuardedBlock block(offset);
    std::copy(levels.begin(), levels.end(), block.data());
    // Three spare floats allow matrix offsets 0 to 3. The block offset is reduced modulo 4, so
    // block offsets 3 and 7 both put the last reciprocal at the very end of its run.
    GuardedArray<float> matrixMem(64 + 3);
    const float* matrix = nullptr;
    if (recip != nullptr) {
        std::copy(recip, recip + 64, matrixMem.data() + offset % 4);
        matrix = matrixMem.data() + offset % 4;
    }
    // The mark replaces whatever the caller had in count, so an export that returns without
    // storing a count leaves -777 and fails the caller's comparison.
    count = kCountMark;
    EXPECT_EQ(callForm(f, block.data(), qp, matrix, &count), QEV_OK);
    EXPECT_TRUE(block.guardsIntact());
    return std::vector<int16_t>(block.data(), block.data() + 64);
}

// levels is taken by value because the model also quantizes in place; the caller's block stays as
// input and the modified copy is returned.
std::vector<int16_t> model(Form f, std::vector<int16_t> levels, int32_t qp, const float* recip, int32_t& count) {
    count = m::modelQuant(levels.data(), qp, recip, f == Form::Intra);
    return levels;
}

TEST(Mpeg2Quant, DefaultReciprocalsAreSixDecimals) {
    const std::array<float, 64> r = m::defaultIntraReciprocals();
    EXPECT_EQ(r[0], 0.125f);
    EXPECT_EQ(r[1], 0.0625f);
    EXPECT_EQ(r[2], 0.052632f);   // 1/19
    EXPECT_EQ(r[63], 0.012048f);  // 1/83
    // Through the export: with Q = 16 a coefficient c at k becomes trunc(c x R[k]),
    // so 10^6 (saturated to 32767) shows R[k] to within its rounding.
    for (int k = 1; k < 64; ++k) {
        // Position 0 is left out of the loop because the intra form copies the DC value
        // unquantized. Each block has one nonzero coefficient, so a wrong result points to a
        // single matrix entry. For k = 2, 32767 x 0.052632 is about 1724.6, which truncates to
        // 1724.
        std::vector<int16_t> b(64, 0);
        b[static_cast<size_t>(k)] = 32767;
        int32_t count = 0;
        const auto out = run(Form::Intra, b, 16, nullptr, 0, count);
        EXPECT_EQ(out[static_cast<size_t>(k)], std::min<int32_t>(2047, static_cast<int32_t>(32767.0f * r[static_cast<size_t>(k)]))) << k;
    }
}

TEST(Mpeg2Quant, WorkedCases) {
    const float sixteenth[64] = {0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f,
                                 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f,
                                 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f,
                                 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f,
                                 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f,
                                 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f,
                                 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f,
                                 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f};
    // One hard reciprocal at each of positions 1 to 5, the rest 1/16. With Q = 1 the level is
    // scaled by 16 first: 32 x 16 x -0.0625 = -32 at position 4, and 32767 x 16 x 1e-40 truncates
    // to 0 at position 5, which is therefore not counted.
    std::array<float, 64> odd{};
    odd.fill(0.0625f);
    odd[1] = std::numeric_limits<float>::quiet_NaN();
    odd[2] = std::numeric_limits<float>::infinity();
    odd[3] = 1e30f;
    odd[4] = -0.0625f;
    odd[5] = 1e-40f;  // denormal
    // Levels and expected results are sparse (position, value) pairs. recip points at the local
    // arrays above, which outlive the table.
    struct Case {
        const char* name;
        Form form;
        int32_t qp;
        const float* recip;
        std::vector<std::pair<int, int>> levels;
        std::vector<std::pair<int, int>> expected;  // every other result 0
        int32_t count;
    };
    // The float rows follow 16 / Q x level x R, truncated toward zero and clamped to +-2047: Q -2
    // turns -7 into 3.5 and then 3. The flat rows agree with multiplying by floor(65536 / Q) and
    // dropping 16 bits: for Q 31 that is 2114, and 62 x 2114 = 131068 falls just under 2 x 65536,
    // giving 1. Flat Q 1 and below changes nothing, so even 32767 is not clamped, but nonzero
    // values are still counted, position 0 included.
    const std::vector<Case> cases = {
        {"intra default Q 4: 100 gives 25", Form::Intra, 4, nullptr, {{1, 100}}, {{1, 25}}, 1},
        {"intra DC kept and not counted", Form::Intra, 4, nullptr, {{0, 5000}, {1, 100}}, {{0, 5000}, {1, 25}}, 1},
        {"intra DC -32768 kept", Form::Intra, 4, nullptr, {{0, -32768}}, {{0, -32768}}, 0},
        {"float path clamps -2048 to -2047", Form::Intra, 1, sixteenth, {{1, -2048}, {2, 2048}}, {{1, -2047}, {2, 2047}}, 2},
        {"non-intra float -2048", Form::NonIntra, 1, sixteenth, {{0, -2048}}, {{0, -2047}}, 1},
        {"non-intra float negative Q", Form::NonIntra, -2, sixteenth, {{0, 100}, {9, -7}}, {{0, -50}, {9, 3}}, 2},
        {"NaN, infinity and overflow give -2047", Form::NonIntra, 1, odd.data(), {{1, 5}, {2, 5}, {3, 5}, {4, 32}, {5, 32767}},
         {{1, -2047}, {2, -2047}, {3, -2047}, {4, -32}}, 4},
        {"flat Q 2: 5 and -5", Form::NonIntra, 2, nullptr, {{0, 5}, {1, -5}}, {{0, 2}, {1, -2}}, 2},
        {"flat Q 3: 3 gives 0, 4 gives 1", Form::NonIntra, 3, nullptr, {{0, 3}, {1, 4}, {2, -4}}, {{1, 1}, {2, -1}}, 2},
        {"flat Q 2 saturates to 2047", Form::NonIntra, 2, nullptr, {{0, 4096}, {1, -32768}, {2, 32767}}, {{0, 2047}, {1, -2047}, {2, 2047}}, 3},
        {"flat Q 31 falls one short at exact multiples", Form::NonIntra, 31, nullptr, {{0, 62}, {1, -93}, {2, 30}}, {{0, 1}, {1, -2}}, 2},
        {"flat Q 1 leaves the block", Form::NonIntra, 1, nullptr, {{0, -2048}, {5, 32767}, {6, 1}}, {{0, -2048}, {5, 32767}, {6, 1}}, 3},
        {"flat Q -7 leaves the block", Form::NonIntra, -7, nullptr, {{0, 9}, {63, -32768}}, {{0, 9}, {63, -32768}}, 2},
        {"zeros, intra", Form::Intra, 5, nullptr, {}, {}, 0},
        {"zeros, float", Form::NonIntra, 5, sixteenth, {}, {}, 0},
        {"zeros, flat", Form::NonIntra, 5, nullptr, {}, {}, 0},
        {"zeros, flat Q 1", Form::NonIntra, 1, nullptr, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both vectors start at zero, so comparing all 64 results also proves that positions not
        // listed stay zero.
        std::vector<int16_t> levels(64, 0), expected(64, 0);
        for (auto [k, v] : c.levels) levels[static_cast<size_t>(k)] = static_cast<int16_t>(v);
        for (auto [k, v] : c.expected) expected[static_cast<size_t>(k)] = static_cast<int16_t>(v);
        int32_t count = 0;
        EXPECT_EQ(run(c.form, levels, c.qp, c.recip, 0, count), expected);
        EXPECT_EQ(count, c.count);
    }
}

TEST(Mpeg2Quant, RefusalsWriteNothing) {
    const float recip[64] = {};
    for (Form f : {Form::Intra, Form::NonIntra}) {
        // Each refusal is tried with and without a matrix, since a null matrix alone is no error
        // and must not change which status comes back.
        for (const float* matrix : {recip, static_cast<const float*>(nullptr)}) {
            GuardedBlock block(0);
            std::fill(block.data(), block.data() + 64, int16_t{1234});
            int32_t count = kCountMark;
            EXPECT_EQ(callForm(f, nullptr, 4, matrix, &count), QEV_ERR_NULL_PTR);
            EXPECT_EQ(callForm(f, block.data(), 4, matrix, nullptr), QEV_ERR_NULL_PTR);
            EXPECT_EQ(callForm(f, nullptr, 0, matrix, &count), QEV_ERR_NULL_PTR);  // pointers first
            EXPECT_EQ(callForm(f, block.data(), 0, matrix, &count), QEV_ERR_QUANT_ZERO);
            // Checked once after the four calls: the marks are not renewed between them, so a
            // write by an earlier call would still show here.
            EXPECT_EQ(count, kCountMark);
            EXPECT_TRUE(std::all_of(block.data(), block.data() + 64, [](int16_t v) { return v == 1234; }));
            EXPECT_TRUE(block.guardsIntact());
        }
    }
}

// Blocks of several kinds: uniform 16-bit, DCT coefficients of pictures, small levels, extremes.
std::vector<int16_t> randomBlock(Rng& rng, int kind) {
    std::vector<int16_t> b(64, 0);
    if (kind == 0) {
        for (int16_t& v : b) v = static_cast<int16_t>(rng.range(-32768, 32767));
    } else if (kind == 1) {
        std::array<uint8_t, 64> s{};
        const int64_t base = rng.range(0, 255);
        // Samples stay within 40 of a common base before clamping to 8 bits, so the transform sees
        // a low-contrast picture block rather than noise over the full range.
        for (uint8_t& v : s) v = static_cast<uint8_t>(std::clamp<int64_t>(base + rng.range(-40, 40), 0, 255));
        const auto c = m::modelDctFwd(s.data(), 8);
        std::copy(c.begin(), c.end(), b.begin());
    } else if (kind == 2) {
        // About three quarters of the values are zero, which exercises the nonzero count as much
        // as the arithmetic.
        for (int16_t& v : b) v = static_cast<int16_t>(rng.range(0, 3) == 0 ? rng.range(-300, 300) : 0);
    } else {
        // Only the two ends of the 16-bit range occur, which drives many results into the clamp.
        for (int16_t& v : b) v = rng.coin() ? int16_t{32767} : int16_t{-32768};
    }
    return b;
}

// Reciprocal matrices: 1/W of random weights, the same scaled, or raw bit patterns.
std::vector<float> randomReciprocals(Rng& rng, int kind) {
    std::vector<float> r(64);
    for (float& v : r) {
        if (kind == 0) {
            // The range starts at 1 to keep the division finite.
            v = 1.0f / static_cast<float>(rng.range(1, 255));
        } else if (kind == 1) {
            // Multiples of 2^-20 up to 1 are exact in single precision, so this division adds no
            // rounding of its own.
            v = static_cast<float>(rng.range(1, 1 << 20)) / static_cast<float>(1 << 20);
        } else {
            // Any bit pattern can come up: NaN, infinities, denormals and negative values. memcpy
            // reinterprets the bits without breaking the aliasing rules.
            const uint32_t bits = rng.next();
            std::memcpy(&v, &bits, 4);
        }
    }
    return r;
}

TEST(Mpeg2Quant, FloatPathMatchesModel) {
    const uint64_t seed = 20260511;
    SCOPED_TRACE(qevtest::seedTrace(seed));
    Rng rng(seed);
    std::vector<int32_t> qps;
    for (int32_t q = 1; q <= 112; ++q) qps.push_back(q);
    // 2^24 + 1 and three times that have no exact float form, so they test the rounding of Q to
    // single precision; INT32_MAX rounds up to 2^31, and INT32_MIN has no positive counterpart in
    // 32 bits.
    for (int32_t q : {-1, -2, -31, -112, 113, 1 << 24, (1 << 24) + 1, 16777217 * 3, INT32_MAX, INT32_MIN, INT32_MIN + 1})
        qps.push_back(q);
    for (int i = 0; i < 4000; ++i) {
        const Form f = i % 2 == 0 ? Form::Intra : Form::NonIntra;
        // The list has 123 entries, so the first 400 cases walk it more than three times. As 123
        // is odd and the form alternates with i, each Q meets both forms within the first two
        // rounds; later cases draw Q at random.
        const int32_t qp = i < 400 ? qps[static_cast<size_t>(i) % qps.size()] : qps[static_cast<size_t>(rng.range(0, static_cast<int64_t>(qps.size()) - 1))];
        const auto levels = randomBlock(rng, static_cast<int>(rng.range(0, 3)));
        const int recipKind = static_cast<int>(rng.range(0, 3));  // 3: intra default
        const auto recip = randomReciprocals(rng, recipKind % 3);
        // Only the intra form may get null here. For the non-intra form null would select the
        // integer path, so kind 3 falls back to the kind 0 matrix through the modulo above.
        const float* matrix = f == Form::Intra && recipKind == 3 ? nullptr : recip.data();
        SCOPED_TRACE(testing::Message() << "case " << i << " Q " << qp);
        int32_t count = 0, expectedCount = 0;
        // run must come before the model comparison, and expectedCount is filled in only by that
        // model call, so the counts are compared last.
        const auto out = run(f, levels, qp, matrix, i % 8, count);
        ASSERT_EQ(out, model(f, levels, qp, matrix, expectedCount));
        ASSERT_EQ(count, expectedCount);
    }
}

TEST(Mpeg2Quant, IntegerPathOnEveryInput) {
    // Starts at 2 because Q 1 leaves the block unchanged. The larger values straddle 65536 and go
    // up to the 32-bit limit.
    std::vector<int32_t> qps;
    for (int32_t q = 2; q <= 112; ++q) qps.push_back(q);
    for (int32_t q : {255, 65535, 65536, 65537, 131073, 1000000000, INT32_MAX}) qps.push_back(q);
    GuardedBlock block(3);
    for (int32_t qp : qps) {
        SCOPED_TRACE(qp);
        // Steps of 64 split the 65536 possible inputs into 1024 blocks, the last ending at 32767.
        // The non-intra form quantizes position 0 as well, so no input escapes the test.
        for (int32_t first = -32768; first < 32768; first += 64) {
            std::vector<int16_t> levels(64);
            for (int k = 0; k < 64; ++k) levels[static_cast<size_t>(k)] = static_cast<int16_t>(first + k);
            std::copy(levels.begin(), levels.end(), block.data());
            int32_t count = kCountMark, expectedCount = 0;
            ASSERT_EQ(qeviQuant_MPEG2_16s_C1I(block.data(), qp, nullptr, &count), QEV_OK);
            const auto expected = model(Form::NonIntra, levels, qp, nullptr, expectedCount);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), block.data())) << "inputs from " << first;
            ASSERT_EQ(count, expectedCount);
        }
    }
    // One guarded block serves all the calls and its guards are never refilled, so a single check
    // at the end covers every one of them.
    EXPECT_TRUE(block.guardsIntact());
}

TEST(Mpeg2Quant, CallerRoundingModeChangesNothing) {
    const uint64_t seed = 20260512;
    SCOPED_TRACE(qevtest::seedTrace(seed));
    Rng rng(seed);
    // 16 / 3 rounded to nearest, times 3, is 16.0 and gives level 1 with R = 1/16;
    // rounded down or toward zero the same steps give 0.
    std::vector<int16_t> edge(64, 0);
    // Position 1 is used because the intra form would leave a value at position 0 untouched.
    edge[1] = 3;
    const std::vector<float> sixteenth(64, 0.0625f);
    struct Input {
        Form form;
        std::vector<int16_t> levels;
        int32_t qp;
        std::vector<float> recip;
    };
    std::vector<Input> inputs = {{Form::Intra, edge, 3, sixteenth}, {Form::NonIntra, edge, 3, sixteenth}};
    // These matrices are never null, so every input takes the float path, where the rounding mode
    // could matter. Each third Q is negative.
    for (int i = 0; i < 200; ++i)
        inputs.push_back({i % 2 == 0 ? Form::Intra : Form::NonIntra, randomBlock(rng, i % 4),
                          static_cast<int32_t>(rng.range(1, 112)) * (i % 3 == 0 ? -1 : 1), randomReciprocals(rng, i % 2)});
    std::vector<std::vector<int16_t>> expected;
    std::vector<int32_t> expectedCounts;
    for (const Input& in : inputs) {
        int32_t c = 0;
        expected.push_back(model(in.form, in.levels, in.qp, in.recip.data(), c));
        expectedCounts.push_back(c);
    }
    // Confirms that the model itself ran in round-to-nearest; otherwise the expected values would
    // be no reference for the other modes.
    EXPECT_EQ(expected[0][1], 1);
    const uint32_t saved = _mm_getcsr();
    for (uint32_t mode = 0; mode < 4; ++mode) {
        for (uint32_t extra : {0u, 0x8040u}) {  // flush-to-zero and denormals-are-zero too
            // 0x1F80 masks all floating-point exceptions and leaves the flags clear. The mode goes
            // into bits 13 and 14: 0 nearest, 1 down, 2 up, 3 toward zero. Mode 3 with both
            // denormal bits gives 0xFFC0.
            const uint32_t csr = 0x1F80u | (mode << 13) | extra;
            SCOPED_TRACE(testing::Message() << "MXCSR " << std::hex << csr);
            for (size_t i = 0; i < inputs.size(); ++i) {
                std::vector<int16_t> b = inputs[i].levels;
                int32_t count = 0;
                // The altered state covers just the call and the read after it. It is put back
                // before the assertions, because a failing ASSERT returns from the test and would
                // otherwise leave the thread in the wrong mode.
                _mm_setcsr(csr);
                const StatusCode st = callForm(inputs[i].form, b.data(), inputs[i].qp, inputs[i].recip.data(), &count);
                const uint32_t after = _mm_getcsr();
                _mm_setcsr(saved);
                ASSERT_EQ(st, QEV_OK);
                // The low six bits are sticky exception flags that ordinary arithmetic may set.
                // Denormals-are-zero is bit 6, just above them, so it is still compared.
                ASSERT_EQ(after & ~0x3Fu, csr) << "the caller's MXCSR is restored (flags aside)";
                ASSERT_EQ(b, expected[i]) << "input " << i;
                ASSERT_EQ(count, expectedCounts[i]);
            }
        }
    }
}

}  // namespace
