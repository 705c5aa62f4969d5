// 8x8 residual additions against the model clamp(p + v, 0, 255): every entry of
// the half-sample table and masked codes, residual extremes on extreme
// predictions, residual rows at odd addresses and negative steps, the constant
// addition, and the cross-check with the half-sample copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/h264_weight_model.h"
#include "support/mc_model.h"
#include "support/random.h"

namespace {

using qevtest::Rng;
using qevtest::mc::SourceRows;
using qevtest::weight::Rows;
namespace model = qevtest::mc;

// Residual values that probe the clamp and the 16-bit range.
const int16_t kExtremeResiduals[] = {32767, -32768, -32767, 300, -300, 255, -255, 1, -1, 0};

// An 8x8 residual block in guarded bytes: rows of 16 bytes `stride` bytes apart
// (odd strides put rows at odd addresses), upward rows for a negative step.
class Residual {
public:
    // A row of eight 16-bit values takes 16 bytes, so a stride below 16 would make rows overlap.
    Residual(int stride, bool upward) : rows_(16, 8, stride, upward, 0) {}
    // The row may start at an odd address, where a plain int16_t store would be misaligned, so the
    // value is copied as bytes. x is doubled because the rows count bytes.
    void set(int x, int y, int16_t v) { std::memcpy(&rows_.at(2 * x, y), &v, 2); }
    // Reads go through the same origin and step that the tested function receives, so the expected
    // values follow its view of the block.
    int16_t at(int x, int y) { return model::residualAt(rows_.origin(), rows_.step(), x, y); }
    // The pointer may be odd. It is meant to be passed on to the tested functions, not
    // dereferenced here.
    const int16_t* data() { return reinterpret_cast<const int16_t*>(rows_.origin()); }
    int32_t step() const { return rows_.step(); }
    // The draw runs once per value in raster order, which keeps a seeded block repeatable.
    template <typename Draw>
    void fill(Draw&& draw) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) set(x, y, draw());
    }

private:
    Rows<uint8_t> rows_;
};

// Kind 1 picks from the ten extremes, and the bound 9 must follow the array's length. Kind 2 spans
// the whole 16-bit range. Other kinds stay within 300 of zero, where sums with a sample fall on
// both sides of the clamp limits.
int16_t drawResidual(Rng& rng, int kind) {
    if (kind == 1) return kExtremeResiduals[rng.range(0, 9)];
    if (kind == 2) return static_cast<int16_t>(rng.range(-32768, 32767));
    return static_cast<int16_t>(rng.range(-300, 300));
}

// No stride is below the 16 bytes of a row. The odd ones, 17 and 31, move each next row between
// even and odd addresses.
int randomResidualStride(Rng& rng) {
    static const int kStrides[] = {16, 17, 18, 31, 34, 48};
    return kStrides[rng.range(0, 5)];
}

struct Code {
    int32_t acc, rounding;
};
// The first eight pairs are the table itself, acc 0 to 3 with rounding 0 and 1. The others carry
// extra bits: only bit 0 of the rounding counts, so 3 and -1 act as 1 and 2 acts as 0.
const Code kCodes[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1},  {3, 0}, {3, 1},
                       {4, 0}, {-4, 1}, {5, 1}, {-1, 0}, {-1, 3}, {1, 2}, {2, -1}};

TEST(Add8x8HP, MatchesModelForEveryEntryAndCode) {
    uint64_t seed = 300;
    for (const Code& code : kCodes)
        for (int iter = 0; iter < 24; ++iter) {
            ++seed;
            SCOPED_TRACE("acc " + std::to_string(code.acc) + " rounding " + std::to_string(code.rounding) + " " +
                         qevtest::seedTrace(seed));
            Rng rng(seed);
            const int pos = model::positionOf(code.acc), r = code.rounding & 1;
            // The reference gets just the columns and rows that this position reads, so a kernel
            // that reads a further row or column is not covered by valid samples.
            const int cols = model::columnsRead(8, pos), rows = model::rowsRead(8, pos);
            SourceRows ref(cols, rows, cols + static_cast<int>(rng.range(0, 9)), rng.coin(), rng.coin());
            // The reference and the residual share the kind iter % 3, so each code sees eight
            // blocks of each kind.
            ref.fill([&](int64_t i) { return model::drawSample(rng, iter % 3, i); });
            Residual res(randomResidualStride(rng), rng.range(0, 3) == 0);
            res.fill([&] { return drawResidual(rng, iter % 3); });
            Rows<uint8_t> dst(8, 8, 8 + static_cast<int32_t>(rng.range(0, 9)), rng.coin());
            dst.fill([&] { return rng.range(0, 255); });
            // The snapshot must come after the fill and before the call, since it is the baseline
            // for the bytes around the block.
            const auto before = dst.snapshot();
            ASSERT_EQ(qeviAdd8x8HP_16s8u_C1RS(res.data(), res.step(), ref.origin(), ref.step(), dst.origin(),
                                              dst.step(), code.acc, code.rounding),
                      QEV_OK);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(dst.at(x, y), model::addClamped(model::predict(ref.ref(), x, y, pos, r), res.at(x, y)))
                        << "at (" << x << ", " << y << ")";
            EXPECT_TRUE(dst.unchangedOutside(before, 8, 8));
        }
}

// Every extreme residual on the extreme predictions 0, 1, 250 and 255, in place,
// with residual steps 16, 17, 34 and negative ones. The sum saturates: 32767 on
// 1 gives 255, -32768 gives 0 on anything.
TEST(Add8x8, SaturatesOnExtremesAtAnyResidualStep) {
    static const uint8_t kPredictions[] = {0, 1, 250, 255};
    for (int stride : {16, 17, 34})
        for (bool upward : {false, true}) {
            SCOPED_TRACE("residual stride " + std::to_string(stride) + (upward ? " upward" : ""));
            Residual res(stride, upward);
            // x + 3 * y modulo 10 reaches all ten residuals and shifts them by three columns per
            // row, while the predictions shift by one column every two rows, so the pairings
            // change down the block.
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) res.set(x, y, kExtremeResiduals[(x + 3 * y) % 10]);
            // The destination runs in the opposite direction to the residual and has its own
            // stride, 9, 10 or 12, so mixing up the two steps would show.
            Rows<uint8_t> dst(8, 8, 8 + stride % 5, !upward);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) dst.at(x, y) = kPredictions[(x + y / 2) & 3];
            // The addition overwrites its predictions, so they are copied out first to compute the
            // expected values.
            std::vector<uint8_t> pred(64);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) pred[y * 8 + x] = dst.at(x, y);
            const auto before = dst.snapshot();
            ASSERT_EQ(qeviAdd8x8_16s8u_C1IRS(res.data(), res.step(), dst.origin(), dst.step()), QEV_OK);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(dst.at(x, y), model::addClamped(pred[y * 8 + x], res.at(x, y)))
                        << "at (" << x << ", " << y << ")";
            EXPECT_TRUE(dst.unchangedOutside(before, 8, 8));
        }
}

TEST(Add8x8, HandWorkedValues) {
    struct Case {
        uint8_t p;
        int16_t v;
        uint8_t expect;
    };
    const Case cases[] = {{250, 10, 255}, {5, -10, 0},       {0, 32767, 255}, {1, 32767, 255}, {255, 32767, 255},
                          {10, 300, 255}, {0, -1, 0},        {1, -32768, 0},  {255, -32768, 0}, {200, -32768, 0},
                          {128, -128, 0}, {128, 127, 255},   {100, 27, 127}};
    for (const Case& c : cases) {
        uint8_t block[8 * 8];
        int16_t res[8 * 8];
        std::fill(block, block + 64, c.p);
        std::fill(res, res + 64, c.v);
        ASSERT_EQ(qeviAdd8x8_16s8u_C1IRS(res, 16, block, 8), QEV_OK);
        for (uint8_t v : block) ASSERT_EQ(v, c.expect) << int(c.p) << " + " << c.v;
        // On a flat reference the four-sample average is p itself, so the half-sample form must
        // reach the same expected value. It needs a ninth row and column, hence 9x9.
        uint8_t ref[9 * 9], dst[8 * 8];
        std::fill(ref, ref + 81, c.p);
        ASSERT_EQ(qeviAdd8x8HP_16s8u_C1RS(res, 16, ref, 9, dst, 8, 3, 1), QEV_OK);
        for (uint8_t v : dst) ASSERT_EQ(v, c.expect) << int(c.p) << " + " << c.v << " at HH";
    }
    // Reference samples 10 and 11 at the horizontal half plus 1: 12 with rounding 0, 11 with rounding 1.
    uint8_t ref[8 * 9];
    // Columns alternate between 10 and 11, so each horizontal pair sums to 21: (21 + 1) / 2 is 11
    // and 21 / 2 is 10, before the residual of 1. Eight rows are enough, as this position reads no
    // row below.
    for (int i = 0; i < 72; ++i) ref[i] = (i % 9) & 1 ? 11 : 10;
    int16_t ones[64];
    std::fill(ones, ones + 64, int16_t{1});
    uint8_t dst[64];
    for (int32_t rounding : {0, 1}) {
        ASSERT_EQ(qeviAdd8x8HP_16s8u_C1RS(ones, 16, ref, 9, dst, 8, 1, rounding), QEV_OK);
        for (uint8_t v : dst) ASSERT_EQ(v, rounding ? 11 : 12);
    }
}

// The same residual values at an aligned address with step 16 and in rows at
// alternately odd and even addresses (steps 17 and -33) give the same block.
TEST(Add8x8, ResidualAlignmentDoesNotMatter) {
    Rng rng(41);
    Residual aligned(16, false), odd(17, false), oddUp(33, true);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int16_t v = drawResidual(rng, 2);
            // All three layouts receive the same value at the same place, so only address and step
            // differ between the calls.
            aligned.set(x, y, v), odd.set(x, y, v), oddUp.set(x, y, v);
        }
    // The comparison needs one block that really is 16-byte aligned, so this is checked before the
    // calls.
    ASSERT_EQ(reinterpret_cast<uintptr_t>(aligned.data()) % 16, 0u);
    std::vector<uint8_t> start(64);
    for (auto& v : start) v = static_cast<uint8_t>(rng.range(0, 255));
    // The addition works in place, so each layout starts from its own copy of the predictions.
    std::vector<uint8_t> a = start, b = start, c = start;
    ASSERT_EQ(qeviAdd8x8_16s8u_C1IRS(aligned.data(), aligned.step(), a.data(), 8), QEV_OK);
    ASSERT_EQ(qeviAdd8x8_16s8u_C1IRS(odd.data(), odd.step(), b.data(), 8), QEV_OK);
    ASSERT_EQ(qeviAdd8x8_16s8u_C1IRS(oddUp.data(), oddUp.step(), c.data(), 8), QEV_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
}

// A zero residual reproduces the half-sample copy of the same code.
TEST(Add8x8HP, ZeroResidualEqualsHalfPelCopy) {
    Rng rng(55);
    // Nine rows of 20 samples: the functions use the first nine columns at most, and the step of
    // 20 skips the rest.
    std::vector<uint8_t> ref(9 * 20);
    for (auto& v : ref) v = static_cast<uint8_t>(rng.range(0, 255));
    const int16_t zeros[64] = {};
    // An average of samples already lies in 0..255, so adding zero and clamping changes nothing.
    // The list includes codes with extra bits, so both functions must reduce them alike.
    for (const Code& code : kCodes) {
        uint8_t viaAdd[64], viaCopy[64];
        ASSERT_EQ(qeviAdd8x8HP_16s8u_C1RS(zeros, 16, ref.data(), 20, viaAdd, 8, code.acc, code.rounding), QEV_OK);
        ASSERT_EQ(qeviCopy8x8HP_8u_C1R(ref.data(), 20, viaCopy, 8, code.acc, code.rounding), QEV_OK);
        EXPECT_EQ(0, std::memcmp(viaAdd, viaCopy, 64)) << "acc " << code.acc << " rounding " << code.rounding;
    }
}

TEST(AddC8x8, AddsTheConstantWithTheClamp) {
    const int16_t values[] = {0, 1, -1, 300, -300, 32767, -32767, -32768, 100, -100};
    uint64_t seed = 700;
    for (int16_t value : values)
        for (bool upward : {false, true}) {
            ++seed;
            SCOPED_TRACE("value " + std::to_string(value) + " " + qevtest::seedTrace(seed));
            Rng rng(seed);
            Rows<uint8_t> dst(8, 8, 8 + static_cast<int32_t>(rng.range(0, 9)), upward);
            dst.fill([&] { return model::drawSample(rng, static_cast<int>(seed % 2), 0); });
            // The call replaces the samples, so the starting block is kept for the expected sums.
            std::vector<uint8_t> start(64);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) start[y * 8 + x] = dst.at(x, y);
            const auto before = dst.snapshot();
            ASSERT_EQ(qeviAddC8x8_16s8u_C1IR(value, dst.origin(), dst.step()), QEV_OK);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) ASSERT_EQ(dst.at(x, y), model::addClamped(start[y * 8 + x], value));
            EXPECT_TRUE(dst.unchangedOutside(before, 8, 8));
        }
}

TEST(ResidualAdd, NullPointersWriteNothing) {
    std::vector<uint8_t> ref(9 * 9, 3), dst(64, 7);
    const int16_t res[64] = {};
    EXPECT_EQ(qeviAdd8x8HP_16s8u_C1RS(nullptr, 16, ref.data(), 9, dst.data(), 8, 0, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviAdd8x8HP_16s8u_C1RS(res, 16, nullptr, 9, dst.data(), 8, 0, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviAdd8x8HP_16s8u_C1RS(res, 16, ref.data(), 9, nullptr, 8, 0, 0), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviAdd8x8_16s8u_C1IRS(nullptr, 16, dst.data(), 8), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviAdd8x8_16s8u_C1IRS(res, 16, nullptr, 8), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviAddC8x8_16s8u_C1IR(5, nullptr, 8), QEV_ERR_NULL_PTR);
    // The half-sample form would have stored 3 here, so the fill of 7 shows that a rejected call
    // stopped before writing.
    for (uint8_t v : dst) ASSERT_EQ(v, 7);
}

}  // namespace
