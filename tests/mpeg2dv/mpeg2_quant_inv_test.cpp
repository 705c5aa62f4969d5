// MPEG-2 inverse quantization with mismatch control: the worked cases (the
// saturation of wide products among them), the refusals, and both exports
// against the exact model on random levels over the whole quantizer and weight
// ranges, with block and matrix at aligned and unaligned addresses and the
// block flanked by guard values and an unreadable page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/mpeg2_decode_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedArray;
using qevtest::Rng;

// Intra goes to the intra export. The other two share the non-intra export and differ only in
// whether a matrix is passed.
enum class Form { Intra, NonIntra, NonIntraFlat };

// NonIntraFlat drops whatever weights the caller supplied and passes a null matrix, which the
// non-intra export accepts as flat weighting. Flat acts like a weight of 16 throughout: level 1
// with Q 2 gives 3 either way.
StatusCode callForm(Form f, int16_t* block, int32_t qp, const int16_t* weights) {
    if (f == Form::Intra) return qeviQuantInvIntra_MPEG2_16s_C1I(block, qp, weights);
    return qeviQuantInv_MPEG2_16s_C1I(block, qp, f == Form::NonIntraFlat ? nullptr : weights);
}

// A block at element `offset` of a guarded run whose end is an unreadable page;
// the values in front and behind are checked.
class GuardedBlock {
public:
    // The run holds 8 + 64 + 7 = 79 values, so offset must stay within 0 to 7. At 7 the block's
    // last value is also the last of the run and a read past it hits the page; smaller offsets
    // leave guard values behind the block.
    explicit GuardedBlock(int offset) : offset_(offset), mem_(static_cast<size_t>(kFront + 64 + 7)) {
        std::fill(mem_.data(), mem_.data() + mem_.size(), int16_t{0x3C3C});
    }
    int16_t* data() { return mem_.data() + kFront + offset_; }
    // Checks the 15 values outside the block. At offset 0 that is 8 in front and 7 behind; at
    // offset 7 all 15 are in front and only the page watches the far end.
    bool guardsIntact() const {
        for (size_t i = 0; i < mem_.size(); ++i) {
            const bool inside = i >= static_cast<size_t>(kFront + offset_) && i < static_cast<size_t>(kFront + offset_ + 64);
            if (!inside && mem_.data()[i] != int16_t{0x3C3C}) return false;
        }
        return true;
    }

private:
    static constexpr int kFront = 8;
    int offset_;
    GuardedArray<int16_t> mem_;
};

// Runs one form in place on a guarded copy of levels, so the caller's array stays usable for the
// model. The status and guards are checked here; the 64 results go to out for the caller to
// compare.
void run(Form f, const int16_t* levels, int32_t qp, const int16_t* weights, int offset, std::vector<int16_t>& out) {
    GuardedBlock block(offset);
    std::copy(levels, levels + 64, block.data());
    // 72 values leave room for 64 weights at any offset up to 7. The matrix gets the same offset
    // as the block, so both shift by the same number of elements.
    std::vector<int16_t> w(72, 0);
    const int16_t* matrix = nullptr;
    if (weights != nullptr) {
        std::copy(weights, weights + 64, w.begin() + offset);
        matrix = w.data() + offset;
    }
    EXPECT_EQ(callForm(f, block.data(), qp, matrix), 0);
    EXPECT_TRUE(block.guardsIntact());
    out.assign(block.data(), block.data() + 64);
}

// The lists are sparse (index, value) pairs, and positions not listed are 0. The expected list
// must include what mismatch control does to coefficient 63, even where the input leaves it at 0.
struct Case {
    const char* name;
    Form form;
    int32_t qp;
    int16_t weight;  // every weight
    std::vector<std::pair<int, int>> levels;
    std::vector<std::pair<int, int>> expected;  // every other result 0
};

TEST(Mpeg2QuantInv, WorkedCases) {
    // Intra gives level x Q x W / 16 and non-intra (2 x level + sign) x Q x W / 32, both cut
    // towards zero: 5 x 3 x 20 / 16 = 18.75 becomes 18, and 3 x 2 x 16 / 32 = 3. A zero level
    // stays 0 however large Q is. After saturation to -2048..2047, an even sum flips the lowest
    // bit of coefficient 63, so 0 becomes 1, 7 becomes 6 and -4 becomes -3. The intra DC is
    // neither scaled nor clipped (3000 stays), but it counts in the sum.
    const std::vector<Case> cases = {
        {"intra 5 x 3 x 20 / 16", Form::Intra, 3, 20, {{1, 5}, {2, -5}}, {{1, 18}, {2, -18}, {63, 1}}},
        {"intra DC passes and counts (even)", Form::Intra, 3, 20, {{0, 3000}, {1, 5}}, {{0, 3000}, {1, 18}, {63, 1}}},
        {"intra DC passes and counts (odd)", Form::Intra, 3, 20, {{0, 3001}, {1, 5}}, {{0, 3001}, {1, 18}}},
        {"non-intra 1, -1, 0 with W 16, Q 2", Form::NonIntra, 2, 16, {{0, 1}, {1, -1}}, {{0, 3}, {1, -3}, {63, 1}}},
        {"non-intra 0 with a large Q", Form::NonIntra, 112, 255, {}, {{63, 1}}},
        {"flat 1, -1 with Q 2", Form::NonIntraFlat, 2, 0, {{0, 1}, {1, -1}}, {{0, 3}, {1, -3}, {63, 1}}},
        {"flat 100 with Q 31 saturates", Form::NonIntraFlat, 31, 0, {{3, 100}}, {{3, 2047}}},
        {"zero intra block", Form::Intra, 5, 16, {}, {{63, 1}}},
        {"only an odd coefficient 63", Form::NonIntra, 2, 16, {{63, 1}}, {{63, 3}}},
        {"even sum, coefficient 63 of 7", Form::Intra, 1, 16, {{1, 1}, {63, 7}}, {{1, 1}, {63, 6}}},
        {"even sum, coefficient 63 of -4", Form::Intra, 1, 16, {{1, 2}, {63, -4}}, {{1, 2}, {63, -3}}},
        // Products beyond 16 bits saturate: 1000 x 4 x 16 / 16 is 2047, not -96.
        {"intra 1000 x 4 x 16", Form::Intra, 4, 16, {{1, 1000}}, {{1, 2047}}},
        {"intra -1000 x 4 x 16", Form::Intra, 4, 16, {{1, -1000}}, {{1, -2048}, {63, 1}}},
        {"non-intra 32767 x 112 x 255", Form::NonIntra, 112, 255, {{9, 32767}, {10, -32768}}, {{9, 2047}, {10, -2048}}},
        // Only the low 16 bits of the quantizer scale count.
        {"Q 65539 is 3", Form::Intra, 65539, 20, {{1, 5}}, {{1, 18}, {63, 1}}},
        {"Q 65535 is -1", Form::Intra, 65535, 16, {{1, 5}}, {{1, -5}}},
        {"Q -32768", Form::NonIntraFlat, -32768, 0, {{1, 1}, {2, -1}}, {{1, -2048}, {2, 2047}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int16_t levels[64] = {};
        for (auto [k, v] : c.levels) levels[k] = static_cast<int16_t>(v);
        const std::vector<int16_t> weights(64, c.weight);
        std::vector<int16_t> expected(64, 0);
        for (auto [k, v] : c.expected) expected[static_cast<size_t>(k)] = static_cast<int16_t>(v);
        // The result must not depend on the address, so each case runs at an even and at odd
        // element offsets.
        for (int offset : {0, 1, 5}) {
            std::vector<int16_t> out;
            run(c.form, levels, c.qp, weights.data(), offset, out);
            EXPECT_EQ(out, expected) << "offset " << offset;
        }
        // The model has to meet the same hand-worked figures, which is what lets the random test
        // use it as its reference.
        std::vector<int16_t> model(levels, levels + 64);
        qevtest::mpeg2::modelQuantInv(model.data(), c.qp, c.form == Form::NonIntraFlat ? nullptr : weights.data(),
                                      c.form == Form::Intra);
        EXPECT_EQ(model, expected);
    }
}

TEST(Mpeg2QuantInv, RandomAgainstModel) {
    const int16_t kExtremes[6] = {INT16_MIN, INT16_MIN + 1, -1, 0, 1, INT16_MAX};
    // These stress the cut to the low 16 bits: 65536 and INT32_MIN become 0, INT32_MAX and 65535
    // become -1, and 32768 becomes -32768.
    const int32_t kQps[8] = {INT32_MIN, INT32_MAX, 32767, 32768, -32768, 65535, 65536, -1};
    for (Form f : {Form::Intra, Form::NonIntra, Form::NonIntraFlat}) {
        for (uint64_t seed = 1; seed <= 1500; ++seed) {
            SCOPED_TRACE(::testing::Message() << "form " << static_cast<int>(f) << ", " << qevtest::seedTrace(seed));
            // The form is less than 31, so no two pairs of seed and form start the generator from
            // the same number.
            Rng rng(seed * 31 + static_cast<uint64_t>(f));
            // The picks are drawn once per block, so all 64 values share one kind of distribution
            // and a block of nothing but extremes and zeros does occur.
            const int64_t levelPick = rng.range(0, 3), weightPick = rng.range(0, 3), qpPick = rng.range(0, 9);
            int16_t levels[64];
            int16_t weights[64];
            for (int k = 0; k < 64; ++k) {
                const bool zero = rng.range(0, 99) < 40;
                levels[k] = zero ? 0
                            : levelPick == 0 ? static_cast<int16_t>(rng.range(-64, 64))
                            : levelPick == 1 ? static_cast<int16_t>(rng.range(-2048, 2047))
                            : levelPick == 2 ? static_cast<int16_t>(rng.range(INT16_MIN, INT16_MAX))
                                             : kExtremes[rng.range(0, 5)];
                weights[k] = weightPick == 0 ? qevtest::mpeg2::kDefaultIntraMatrix[k]
                             : weightPick == 1 ? static_cast<int16_t>(rng.range(1, 255))
                             : weightPick == 2 ? static_cast<int16_t>(rng.range(INT16_MIN, INT16_MAX))
                                               : kExtremes[rng.range(0, 5)];
            }
            // Six picks in ten take a scale from 1 to 112, two take an arbitrary 32-bit value and
            // two an entry of the edge list.
            const int32_t qp = qpPick < 6 ? static_cast<int32_t>(rng.range(1, 112))
                               : qpPick < 8 ? static_cast<int32_t>(rng.next())
                                            : kQps[rng.range(0, 7)];
            std::vector<int16_t> model(levels, levels + 64);
            qevtest::mpeg2::modelQuantInv(model.data(), qp, f == Form::NonIntraFlat ? nullptr : weights, f == Form::Intra);
            std::vector<int16_t> out;
            // Offset 7 is among the draws and puts the block directly against the unreadable page.
            run(f, levels, qp, weights, static_cast<int>(rng.range(0, 7)), out);
            ASSERT_EQ(out, model);
        }
    }
}

TEST(Mpeg2QuantInv, Refusals) {
    int16_t block[64];
    std::fill(block, block + 64, int16_t{9});
    const int16_t weights[64] = {16};
    EXPECT_EQ(qeviQuantInvIntra_MPEG2_16s_C1I(nullptr, 2, weights), -8);
    // A missing matrix is an error only for the intra export; the non-intra one reads it as flat.
    EXPECT_EQ(qeviQuantInvIntra_MPEG2_16s_C1I(block, 2, nullptr), -8);
    EXPECT_EQ(qeviQuantInv_MPEG2_16s_C1I(nullptr, 2, weights), -8);
    // A null matrix is legal here, so this refusal can come only from the null block.
    EXPECT_EQ(qeviQuantInv_MPEG2_16s_C1I(nullptr, 2, nullptr), -8);
    // The refused call that did receive the block must have left it unwritten.
    EXPECT_TRUE(std::all_of(block, block + 64, [](int16_t v) { return v == 9; }));
}

}  // namespace
