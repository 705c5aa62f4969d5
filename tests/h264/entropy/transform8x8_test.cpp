// 8x8 transforms and quantization: the forward transforms, the quantizers and
// dequantizers, and the inverse transform with prediction add (8-bit and high
// bit depth), against scalar models of each form's widths, the exact transforms
// and clause 8.5.13 of the standard.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>

#include "h264/entropy/guarded_block.h"
#include "h264/entropy/refusals.h"
#include "qevvc.h"
#include "support/guarded.h"
#include "support/h264_recon_model.h"
#include "support/h264_transform_model.h"
#include "support/random.h"

namespace {

using namespace qevtest::h264;
namespace rm = qevtest::h264model;
using qevtest::GuardedBlock;
using qevtest::GuardedPlane;
using qevtest::Placement;
using qevtest::placementFor;
using qevtest::Rng;

using Block = std::array<int64_t, 64>;
using Table = std::array<int16_t, 64>;

// ---- Inputs ----

using Kind = ResidualKind;
// Fixes the block size at 64, so the tests below ask only for a kind of residual.
Block residual(Rng& rng, Kind kind) { return randomResidual<64>(rng, kind); }

// The two tables qeviGenScaleLevel8x8_H264_8u16s_D2 makes for a flat or random list.
struct Tables {
    // Dequantization factors, read as signed 16-bit values by both dequantizers.
    Table inv;
    // Quantization factors. The 32s quantizer reads them unsigned and the 16s quantizer reads the
    // same bits as signed, so a value above 32767 means different factors to the two.
    std::array<uint16_t, 64> fwd;
};
// A flat list has the weight 16 at each position; a random one draws from 1 to 255 and so never
// holds a zero weight. qpRem is QP % 6, from 0 to 5. The status is checked with EXPECT because
// ASSERT cannot be used in a function that returns a value.
Tables generatedTables(Rng& rng, int qpRem, bool flat) {
    uint8_t list[64];
    for (auto& w : list) w = static_cast<uint8_t>(flat ? 16 : rng.range(1, 255));
    Tables t{};
    EXPECT_EQ(qeviGenScaleLevel8x8_H264_8u16s_D2(list, 8, t.inv.data(), t.fwd.data(), qpRem), QEV_OK);
    return t;
}

// Returns the rank of each raster position, which the quantizers use to report the last nonzero
// level. Half of the tables are the real zigzag order. The others are arbitrary, with duplicate,
// negative and extreme ranks, so a quantizer that assumes a permutation of 0 to 63 does not pass.
Table scanRanks(Rng& rng) {
    Table r{};
    if (rng.coin()) {
        // kZigzag8x8 maps a scan index to a raster position; storing k at that position inverts it
        // into position to rank.
        for (int k = 0; k < 64; ++k) r[kZigzag8x8[k]] = static_cast<int16_t>(k);
    } else {
        // Half of these values stay near the normal range and may be slightly negative, the rest
        // span all 16 bits.
        for (auto& v : r) v = static_cast<int16_t>(rng.coin() ? rng.range(-5, 63) : rng.range(-32768, 32767));
    }
    return r;
}

// ---- Models ----

struct QuantExpected {
    Block level;
    // num is the count of nonzero levels, negated when the DC level is nonzero. last is the
    // highest rank among the nonzero levels, and never below 0.
    int32_t num, last;
};

// The 8x8 quantizers: offset (682 or 342) << (qp6 + 1), shift qp6 + 12. The 16s
// form takes |-32768| as 32767, saturates q and then -q; the 32s form reads the
// factors unsigned and keeps the low 32 bits of the exact level.
QuantExpected modelQuant8x8(const Block& c, const std::array<int64_t, 64>& m, int qp6, bool intra, const Table& rank,
                            bool is32) {
    // Against the shift below, the offset is about one third of a level for intra and one sixth
    // for inter. At qp6 0 that is 1364 / 4096 and 684 / 4096; both sides double with each qp6, so
    // the ratio holds.
    const int64_t offset = int64_t{intra ? 682 : 342} << (qp6 + 1);
    const int shift = qp6 + 12;
    QuantExpected e{{}, 0, 0};
    for (int k = 0; k < 64; ++k) {
        if (is32) {
            // The exact level may need more than 32 bits when the coefficient and the factor are
            // both large, so wrap32 keeps the low half as the 32s form does.
            e.level[k] = wrap32(deadZone(c[k], m[k], offset, shift));
        } else {
            // Worked at qp6 0 with factor 819: a coefficient of 4 gives 3276 + 1364 = 4640 for
            // intra, level 1, but 3276 + 684 = 3960 for inter, level 0.
            const int64_t a = c[k] == -32768 ? 32767 : (c[k] < 0 ? -c[k] : c[k]);
            const int64_t q = sat16((a * m[k] + offset) >> shift);
            // The second saturation matters when the factor is negative: q can then be -32768, and
            // its negation 32768 must become 32767.
            e.level[k] = c[k] < 0 ? sat16(-q) : q;
        }
        if (e.level[k] != 0) {
            ++e.num;
            // Taking the maximum from a start of 0 means that negative ranks never show in the
            // result.
            e.last = std::max<int32_t>(e.last, rank[k]);
        }
    }
    // The sign carries whether the DC level is nonzero, so this must come after the whole count. A
    // DC level alone gives -1, a single AC level gives 1.
    if (e.level[0] != 0) e.num = -e.num;
    return e;
}

// Below qp6 6 the product is rounded and shifted right, then saturated; from 6 on it is shifted
// left and wraps. With factor 16 at qp6 0, level 1 gives (16 + 32) >> 6 = 0 and level 2 gives (32
// + 32) >> 6 = 1. With factor 8192 at qp6 8, level 1 gives 32768, which wraps to -32768.
int64_t modelDequant16(int64_t c, int64_t s, int qp6) {
    if (qp6 < 6) return sat16((c * s + (int64_t{1} << (5 - qp6))) >> (6 - qp6));
    return wrap16(wrap16(c * s) * (int64_t{1} << (qp6 - 6)));
}
// The level is saturated to 16 bits before the multiplication although it arrives in 32, so 40000
// acts as 32767. The product then fits in 32 bits, and only the left shift for qp6 above 6 can
// wrap.
int64_t modelDequant32(int64_t c, int64_t s, int qp6) {
    const int64_t p = sat16(c) * s;
    if (qp6 < 6) return (p + (int64_t{1} << (5 - qp6))) >> (6 - qp6);
    return wrap32(p * (int64_t{1} << (qp6 - 6)));
}

// The high-bit-depth add: (m + 32 + 64 p) >> 6 wrapping in 32 bits, clipped to
// 0..maxV and to 32767, maxV = (1 << (bitDepth & 31)) - 1 as a signed 32-bit value.
uint16_t modelSample32(int64_t m, int64_t p, int32_t bitDepth) {
    // A bit depth of 31 gives the largest signed 32-bit value and a bit depth of 0 gives 0, so
    // maxV is never negative and the clamp below always has a valid range.
    const int64_t maxV = wrap32((int64_t{1} << (static_cast<uint32_t>(bitDepth) & 31u)) - 1);
    // The sum wraps before the shift, so a transform output near the 32-bit limit can turn
    // negative and clip to 0. In the ordinary case m = 32767 on p = 100 gives 39199 >> 6 = 612.
    const int64_t v = wrap32(m + 32 + 64 * p) >> 6;
    return static_cast<uint16_t>(std::min<int64_t>(std::clamp<int64_t>(v, 0, maxV), 32767));
}

// ---- Argument checks ----

TEST(Transform8x8, RefusesBadArgumentsAndWritesNothing) {
    // The buffers start at 7, a value that a refused call must leave in place in every output.
    int16_t c16[64], d16[64], rank[64] = {}, ls[64];
    int32_t c32[64], d32[64], num = 7, last = 7;
    uint16_t ls16[64], pred16[64], dst16[64];
    uint8_t pred8[64], dst8[64];
    for (int i = 0; i < 64; ++i) {
        c16[i] = d16[i] = ls[i] = 7;
        c32[i] = d32[i] = 7;
        ls16[i] = pred16[i] = dst16[i] = 7;
        pred8[i] = dst8[i] = 7;
    }
    // Each entry is a label, a call with one bad argument and the status it must return. The null
    // source and null block cases of the quantizers and dequantizers also pass qp6 99, which fixes
    // the order of the checks: a null pointer is reported before a bad QP.
    qevtest::expectRefusals({
        {"inv 8u pred", [&] { return qeviTransformLuma8x8InvAddPred_H264_16s8u_C1R(nullptr, 8, c16, dst8, 8); }, QEV_ERR_NULL_PTR},
        {"inv 8u src", [&] { return qeviTransformLuma8x8InvAddPred_H264_16s8u_C1R(pred8, 8, nullptr, dst8, 8); }, QEV_ERR_NULL_PTR},
        {"inv 8u dst", [&] { return qeviTransformLuma8x8InvAddPred_H264_16s8u_C1R(pred8, 8, c16, nullptr, 8); }, QEV_ERR_NULL_PTR},
        {"inv 16u pred", [&] { return qeviTransformInvAddPredLuma8x8_H264_32s16u_C1R(nullptr, 16, c32, dst16, 16, 10); }, QEV_ERR_NULL_PTR},
        {"inv 16u coefs", [&] { return qeviTransformInvAddPredLuma8x8_H264_32s16u_C1R(pred16, 16, nullptr, dst16, 16, 10); }, QEV_ERR_NULL_PTR},
        {"inv 16u dst", [&] { return qeviTransformInvAddPredLuma8x8_H264_32s16u_C1R(pred16, 16, c32, nullptr, 16, 10); }, QEV_ERR_NULL_PTR},
        {"q 16s src", [&] { return qeviQuantLuma8x8_H264_16s_C1(nullptr, d16, 99, 1, rank, ls, &num, &last); }, QEV_ERR_NULL_PTR},
        {"q 16s dst", [&] { return qeviQuantLuma8x8_H264_16s_C1(c16, nullptr, 0, 1, rank, ls, &num, &last); }, QEV_ERR_NULL_PTR},
        {"q 16s rank", [&] { return qeviQuantLuma8x8_H264_16s_C1(c16, d16, 0, 1, nullptr, ls, &num, &last); }, QEV_ERR_NULL_PTR},
        {"q 16s scale", [&] { return qeviQuantLuma8x8_H264_16s_C1(c16, d16, 0, 1, rank, nullptr, &num, &last); }, QEV_ERR_NULL_PTR},
        {"q 16s num", [&] { return qeviQuantLuma8x8_H264_16s_C1(c16, d16, 0, 1, rank, ls, nullptr, &last); }, QEV_ERR_NULL_PTR},
        {"q 16s last", [&] { return qeviQuantLuma8x8_H264_16s_C1(c16, d16, 0, 1, rank, ls, &num, nullptr); }, QEV_ERR_NULL_PTR},
        {"q 16s qp6 9", [&] { return qeviQuantLuma8x8_H264_16s_C1(c16, d16, 9, 1, rank, ls, &num, &last); }, QEV_ERR_QP},
        {"q 16s qp6 -1", [&] { return qeviQuantLuma8x8_H264_16s_C1(c16, d16, -1, 1, rank, ls, &num, &last); }, QEV_ERR_QP},
        {"q 32s src", [&] { return qeviQuantLuma8x8_H264_32s_C1(nullptr, d32, 99, 1, rank, ls16, &num, &last); }, QEV_ERR_NULL_PTR},
        {"q 32s dst", [&] { return qeviQuantLuma8x8_H264_32s_C1(c32, nullptr, 0, 1, rank, ls16, &num, &last); }, QEV_ERR_NULL_PTR},
        {"q 32s rank", [&] { return qeviQuantLuma8x8_H264_32s_C1(c32, d32, 0, 1, nullptr, ls16, &num, &last); }, QEV_ERR_NULL_PTR},
        {"q 32s scale", [&] { return qeviQuantLuma8x8_H264_32s_C1(c32, d32, 0, 1, rank, nullptr, &num, &last); }, QEV_ERR_NULL_PTR},
        {"q 32s num", [&] { return qeviQuantLuma8x8_H264_32s_C1(c32, d32, 0, 1, rank, ls16, nullptr, &last); }, QEV_ERR_NULL_PTR},
        {"q 32s last", [&] { return qeviQuantLuma8x8_H264_32s_C1(c32, d32, 0, 1, rank, ls16, &num, nullptr); }, QEV_ERR_NULL_PTR},
        {"q 32s qp6 15", [&] { return qeviQuantLuma8x8_H264_32s_C1(c32, d32, 15, 1, rank, ls16, &num, &last); }, QEV_ERR_QP},
        {"q 32s qp6 -1", [&] { return qeviQuantLuma8x8_H264_32s_C1(c32, d32, -1, 1, rank, ls16, &num, &last); }, QEV_ERR_QP},
        {"dq 16s block", [&] { return qeviQuantLuma8x8Inv_H264_16s_C1I(nullptr, 99, ls); }, QEV_ERR_NULL_PTR},
        {"dq 16s scale", [&] { return qeviQuantLuma8x8Inv_H264_16s_C1I(d16, 0, nullptr); }, QEV_ERR_NULL_PTR},
        {"dq 16s qp6 9", [&] { return qeviQuantLuma8x8Inv_H264_16s_C1I(d16, 9, ls); }, QEV_ERR_QP},
        {"dq 16s qp6 min", [&] { return qeviQuantLuma8x8Inv_H264_16s_C1I(d16, INT32_MIN, ls); }, QEV_ERR_QP},
        {"dq 32s block", [&] { return qeviQuantInvLuma8x8_H264_32s_C1I(nullptr, 99, ls); }, QEV_ERR_NULL_PTR},
        {"dq 32s scale", [&] { return qeviQuantInvLuma8x8_H264_32s_C1I(d32, 0, nullptr); }, QEV_ERR_NULL_PTR},
        {"dq 32s qp6 15", [&] { return qeviQuantInvLuma8x8_H264_32s_C1I(d32, 15, ls); }, QEV_ERR_QP},
        {"dq 32s qp6 -1", [&] { return qeviQuantInvLuma8x8_H264_32s_C1I(d32, -1, ls); }, QEV_ERR_QP},
        {"fwd 16s src", [&] { return qeviTransformFwdLuma8x8_H264_16s_C1(nullptr, d16); }, QEV_ERR_NULL_PTR},
        {"fwd 16s dst", [&] { return qeviTransformFwdLuma8x8_H264_16s_C1(c16, nullptr); }, QEV_ERR_NULL_PTR},
        {"fwd in place", [&] { return qeviTransformLuma8x8Fwd_H264_16s_C1I(nullptr); }, QEV_ERR_NULL_PTR},
        {"fwd 16s32s src", [&] { return qeviTransformFwdLuma8x8_H264_16s32s_C1(nullptr, d32); }, QEV_ERR_NULL_PTR},
        {"fwd 16s32s dst", [&] { return qeviTransformFwdLuma8x8_H264_16s32s_C1(c16, nullptr); }, QEV_ERR_NULL_PTR},
    }, [&] {
        // c32 is checked with the outputs because the high-bit-depth inverse transform writes its
        // coefficient buffer. d16 and d32 also serve as the blocks of the in-place dequantizers.
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(d16[i], 7);
            ASSERT_EQ(d32[i], 7);
            ASSERT_EQ(c32[i], 7);
            ASSERT_EQ(dst8[i], 7);
            ASSERT_EQ(dst16[i], 7);
        }
        ASSERT_EQ(num, 7);
        ASSERT_EQ(last, 7);
    });
    // The highest qp6 values that are accepted, 8 for the 16s quantizer and 14 for the 32s forms,
    // next to the refused 9 and 15 above. These calls write to the buffers, so they have to follow
    // the refusal checks.
    EXPECT_EQ(qeviQuantLuma8x8_H264_16s_C1(c16, d16, 8, 1, rank, ls, &num, &last), QEV_OK);
    EXPECT_EQ(qeviQuantLuma8x8_H264_32s_C1(c32, d32, 14, 1, rank, ls16, &num, &last), QEV_OK);
    EXPECT_EQ(qeviQuantInvLuma8x8_H264_32s_C1I(d32, 14, ls), QEV_OK);
}

// ---- Forward transforms ----

TEST(Transform8x8, ForwardPinnedCases) {
    // Runs one input through the three forward forms and widens the results to Block, so that they
    // can be compared directly. The lambda returns nothing, which lets it use ASSERT; a failure
    // there leaves the lambda only, not the test.
    auto run = [](const Block& x, Block& out16, Block& outInPlace, Block& out32) {
        std::array<int16_t, 64> in{}, o16{}, ip{};
        std::array<int32_t, 64> o32{};
        for (int k = 0; k < 64; ++k) in[k] = ip[k] = static_cast<int16_t>(x[k]);
        ASSERT_EQ(qeviTransformFwdLuma8x8_H264_16s_C1(in.data(), o16.data()), QEV_OK);
        ASSERT_EQ(qeviTransformLuma8x8Fwd_H264_16s_C1I(ip.data()), QEV_OK);
        ASSERT_EQ(qeviTransformFwdLuma8x8_H264_16s32s_C1(in.data(), o32.data()), QEV_OK);
        for (int k = 0; k < 64; ++k) out16[k] = o16[k], outInPlace[k] = ip[k], out32[k] = o32[k];
    };
    Block a{}, b{}, c{}, x{};
    // A single 1 at position 0: 1 at rows 0..5 and columns 0..5 (1.5 and 0.375 truncate).
    x[0] = 1;
    run(x, a, b, c);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(a[k], (k / 8 < 6 && k % 8 < 6) ? 1 : 0) << k;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    // A block of 1: 64 at the DC.
    x.fill(1);
    run(x, a, b, c);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(a[k], k == 0 ? 64 : 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    // Rows 100 x 4, -100 x 4: the first output row 8 x (0, 775, 0, -275, 0, 175, 0, -125).
    for (int k = 0; k < 64; ++k) x[k] = k % 8 < 4 ? 100 : -100;
    run(x, a, b, c);
    // The columns are constant, so the vertical pass multiplies the first row by 8 and leaves the
    // others 0. In the horizontal pass the halves differ by 200: output 1 is (12 + 10 + 6 + 3) *
    // 200 / 8 = 775 and output 3 is (10 - 3 - 12 - 6) * 200 / 8 = -275.
    const int64_t row[8] = {0, 775, 0, -275, 0, 175, 0, -125};
    for (int k = 0; k < 64; ++k) EXPECT_EQ(c[k], k < 8 ? 8 * row[k] : 0) << k;
    EXPECT_EQ(a, c);
    // All 32767: the 16-bit sums saturate; exact, 2097088. All -32768: -32768.
    x.fill(32767);
    run(x, a, b, c);
    for (int k = 0; k < 64; ++k) {
        // The exact DC is 64 * 32767 = 2097088, far outside 16 bits. The AC outputs must still be
        // 0, which holds only if the saturated sums cancel as the exact ones do.
        EXPECT_EQ(a[k], k == 0 ? 32767 : 0) << k;
        EXPECT_EQ(c[k], k == 0 ? 2097088 : 0) << k;
    }
    EXPECT_EQ(a, b);
    x.fill(-32768);
    run(x, a, b, c);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(a[k], k == 0 ? -32768 : 0) << k;
}

TEST(Transform8x8, ForwardFormsMatchTheirModels) {
    Rng rng(0x41150);
    for (int iter = 0; iter < 1500; ++iter) {
        SCOPED_TRACE(testing::Message() << "seed " << 0x41150 << " iteration " << iter);
        // The three kinds of residual take turns, 500 blocks each.
        const Block x = residual(rng, static_cast<Kind>(iter % 3));
        // The source and the destinations take successive placements, so the two buffers of a call
        // need not be placed alike.
        const Placement where = placementFor(static_cast<uint64_t>(iter)), other = placementFor(static_cast<uint64_t>(iter) + 1);
        GuardedBlock<int16_t> src(64, where), d16(64, other), inPlace(64, other);
        GuardedBlock<int32_t> d32(64, where);
        src.fill(x);
        inPlace.fill(x);
        ASSERT_EQ(qeviTransformFwdLuma8x8_H264_16s_C1(src.data(), d16.data()), QEV_OK);
        ASSERT_EQ(qeviTransformLuma8x8Fwd_H264_16s_C1I(inPlace.data()), QEV_OK);
        ASSERT_EQ(qeviTransformFwdLuma8x8_H264_16s32s_C1(src.data(), d32.data()), QEV_OK);
        ASSERT_TRUE(d16.slackIntact() && inPlace.slackIntact() && d32.slackIntact());
        // One model serves all forms. With Sat16 each sum saturates to 16 bits, as both 16s forms
        // must do; without it the arithmetic is exact, as in the 32-bit output form.
        const Block sat = forward8x8(x, Sat16{}), exact = forward8x8(x);
        for (int k = 0; k < 64; ++k) {
            ASSERT_EQ(d16[k], sat[k]) << k;
            ASSERT_EQ(inPlace[k], sat[k]) << k;
            ASSERT_EQ(d32[k], exact[k]) << k;
            // The source must be unchanged so far. This check has to stand before the in-place
            // call below, which overwrites it.
            ASSERT_EQ(src[k], x[k]);
        }
        // pDst may be pSrc.
        ASSERT_EQ(qeviTransformFwdLuma8x8_H264_16s_C1(src.data(), src.data()), QEV_OK);
        for (int k = 0; k < 64; ++k) ASSERT_EQ(src[k], sat[k]);
    }
}

// The exact butterfly is T8 X T8' / 64 where its shifts do not truncate (inputs multiples of 64).
TEST(Transform8x8, ForwardModelIsTheIntegerBasis) {
    // The 8x8 integer basis scaled by 8, one basis function per row, so the fractions 12/8, 10/8,
    // 6/8 and 3/8 of the butterfly become whole numbers.
    static constexpr int kT8[8][8] = {{8, 8, 8, 8, 8, 8, 8, 8},         {12, 10, 6, 3, -3, -6, -10, -12},
                                      {8, 4, -4, -8, -8, -4, 4, 8},     {10, -3, -12, -6, 6, 12, 3, -10},
                                      {8, -8, -8, 8, 8, -8, -8, 8},     {6, -12, 3, 10, -10, -3, 12, -6},
                                      {4, -8, 8, -4, -4, 8, -8, 4},     {3, -6, 10, -12, 12, -10, 6, -3}};
    Rng rng(0x41151);
    for (int iter = 0; iter < 200; ++iter) {
        Block x{};
        // Each of the two passes divides by at most 8, so a multiple of 64 goes through both
        // without a remainder. The largest input, 64 * 511 = 32704, still fits in 16 bits.
        for (auto& v : x) v = 64 * rng.range(-511, 511);
        Block t{}, y{};
        // The vertical pass, t = T8 * x.
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
                for (int k = 0; k < 8; ++k) t[8 * i + j] += kT8[i][k] * x[8 * k + j];
        // The horizontal pass, y = t * T8 transposed.
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
                for (int k = 0; k < 8; ++k) y[8 * i + j] += t[8 * i + k] * kT8[j][k];
        const Block f = forward8x8(x);
        // kT8 carries a factor of 8 in each pass, so y is 64 times the butterfly's output.
        // Multiplying f avoids a division that could hide a remainder.
        for (int k = 0; k < 64; ++k) ASSERT_EQ(f[k] * 64, y[k]) << "seed 0x41151 iteration " << iter << " position " << k;
    }
}

// ---- Quantization and dequantization ----

TEST(Quant8x8, PinnedCases) {
    Table rank{}, ls{};
    // With ranks equal to the raster positions, the expected last value is simply the highest
    // position with a nonzero level.
    for (int k = 0; k < 64; ++k) rank[k] = static_cast<int16_t>(k);
    // 819 is close to 4096 / 5, so at qp6 0 a level is roughly the coefficient divided by 5.
    ls.fill(819);
    std::array<uint16_t, 64> ls16{};
    ls16.fill(819);
    struct Case {
        int intra;
        std::array<int16_t, 3> levels;  // positions 0, 5 and 63
        int32_t num, last;
    };
    // Intra rounding keeps the two small coefficients: (4 * 819 + 1364) >> 12 = 1, so three levels
    // are nonzero and, with the DC among them, num is -3. Inter rounding drops them, and only
    // position 63 is left with (81900 + 684) >> 12 = 20 and a positive count of 1.
    for (const Case c : {Case{1, {1, -1, 20}, -3, 63}, Case{0, {0, 0, 20}, 1, 63}}) {
        std::array<int16_t, 64> in{}, out{};
        std::array<int32_t, 64> in32{}, out32{};
        in[0] = 4, in[5] = -4, in[63] = 100;
        for (int k = 0; k < 64; ++k) in32[k] = in[k];
        int32_t num = 0, last = 0, num32 = 0, last32 = 0;
        ASSERT_EQ(qeviQuantLuma8x8_H264_16s_C1(in.data(), out.data(), 0, c.intra, rank.data(), ls.data(), &num, &last), QEV_OK);
        ASSERT_EQ(qeviQuantLuma8x8_H264_32s_C1(in32.data(), out32.data(), 0, c.intra, rank.data(), ls16.data(), &num32, &last32), QEV_OK);
        EXPECT_EQ(out[0], c.levels[0]);
        EXPECT_EQ(out[5], c.levels[1]);
        EXPECT_EQ(out[63], c.levels[2]);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(last, c.last);
        for (int k = 0; k < 64; ++k) EXPECT_EQ(out32[k], out[k]);
        EXPECT_EQ(num32, c.num);
        EXPECT_EQ(last32, c.last);
    }
    // All zero: zero levels, count 0, last 0. Only a DC level: -1 and max(0, rank[0]); a negative rank leaves 0.
    std::array<int16_t, 64> in{}, out{};
    // Starting at 5 shows that both values are written even when there is nothing to count.
    int32_t num = 5, last = 5;
    ASSERT_EQ(qeviQuantLuma8x8_H264_16s_C1(in.data(), out.data(), 3, 1, rank.data(), ls.data(), &num, &last), QEV_OK);
    EXPECT_EQ(num, 0);
    EXPECT_EQ(last, 0);
    // The level is (1000 * 819 + 1364) >> 12 = 200. It is the only one and sits at the DC, hence a
    // count of -1 and the rank 9 set below.
    in[0] = 1000;
    rank[0] = 9;
    ASSERT_EQ(qeviQuantLuma8x8_H264_16s_C1(in.data(), out.data(), 0, 1, rank.data(), ls.data(), &num, &last), QEV_OK);
    EXPECT_EQ(num, -1);
    EXPECT_EQ(last, 9);
    in[0] = 0;
    in[7] = -1000;
    // The only nonzero level now has a negative rank, so last stays 0 as for an empty block. num =
    // 1 is what tells the two apart.
    rank[7] = -4;
    ASSERT_EQ(qeviQuantLuma8x8_H264_16s_C1(in.data(), out.data(), 0, 1, rank.data(), ls.data(), &num, &last), QEV_OK);
    EXPECT_EQ(out[7], -200);
    EXPECT_EQ(num, 1);
    EXPECT_EQ(last, 0);
    // Every level nonzero and every rank negative: last is still 0, in both forms.
    {
        Table negRank{};
        std::array<int32_t, 64> in32{}, out32{};
        for (int k = 0; k < 64; ++k) {
            // Ranks run from -1 down to -64. A maximum that starts from the first rank found
            // instead of 0 would report -1.
            negRank[k] = static_cast<int16_t>(-1 - k);
            in[k] = static_cast<int16_t>(k % 2 != 0 ? 1000 : -1000);
            in32[k] = in[k];
        }
        int32_t num32 = 0, last32 = 9;
        // last starts at 9 here, as last32 does above, so the expected 0 must have been written by
        // the call.
        last = 9;
        ASSERT_EQ(qeviQuantLuma8x8_H264_16s_C1(in.data(), out.data(), 0, 1, negRank.data(), ls.data(), &num, &last), QEV_OK);
        ASSERT_EQ(qeviQuantLuma8x8_H264_32s_C1(in32.data(), out32.data(), 0, 1, negRank.data(), ls16.data(), &num32, &last32), QEV_OK);
        EXPECT_EQ(num, -64);
        EXPECT_EQ(last, 0);
        EXPECT_EQ(num32, -64);
        EXPECT_EQ(last32, 0);
    }

    // Dequantization.
    struct DqCase {
        int qp6;
        int32_t level;
        int16_t factor;
        int32_t d16, d32;
    };
    // Both forms round alike at qp6 0. At qp6 8 they part: 8192 << 2 = 32768 wraps to -32768 in
    // the 16s form and stays 32768 in the 32s form. In the last row the 32s form saturates level
    // 40000 to 32767 before it multiplies; the d16 value of that row is not read.
    const DqCase dq[] = {{0, 1, 16, 0, 0},      {0, 2, 16, 1, 1},  {6, 1, 16, 16, 16},
                         {8, 1, 8192, -32768, 32768}, {8, 2, 8192, 0, 65536}, {6, 40000, 16, 0, 32767 * 16}};
    for (const auto& c : dq) {
        Table f{};
        f.fill(c.factor);
        std::array<int16_t, 64> l16{};
        std::array<int32_t, 64> l32{};
        l16.fill(static_cast<int16_t>(c.level));
        l32.fill(c.level);
        ASSERT_EQ(qeviQuantInvLuma8x8_H264_32s_C1I(l32.data(), c.qp6, f.data()), QEV_OK);
        // Each position holds the same level and factor, so position 17 stands for the whole
        // block.
        EXPECT_EQ(l32[17], c.d32) << "qp6 " << c.qp6 << " level " << c.level;
        // Such a level does not fit the 16-bit block, so only the 32s form is checked.
        if (c.level > 32767) continue;
        ASSERT_EQ(qeviQuantLuma8x8Inv_H264_16s_C1I(l16.data(), c.qp6, f.data()), QEV_OK);
        EXPECT_EQ(l16[17], c.d16) << "qp6 " << c.qp6 << " level " << c.level;
    }
}

TEST(Quant8x8, FormsMatchTheirModels) {
    // Covers the range up to 14 that the 32s forms accept; the 16s forms join in up to 8. Each qp6
    // has its own seed, so one failing case can be run again alone.
    for (int qp6 = 0; qp6 <= 14; ++qp6) {
        const uint64_t seed = 0x41160 + static_cast<uint64_t>(qp6);
        Rng rng(seed);
        for (int iter = 0; iter < 150; ++iter) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " qp6 " << qp6 << " iteration " << iter);
            const Placement where = placementFor(static_cast<uint64_t>(iter)), other = placementFor(static_cast<uint64_t>(iter) + 1);
            // -7 checks that any nonzero value selects the intra offset, not just 1.
            const int intra = iter % 3 == 2 ? -7 : iter % 2;
            const Table rank = scanRanks(rng);
            // Factors: generated tables, or any 16-bit values.
            Tables t = generatedTables(rng, static_cast<int>(rng.range(0, 5)), rng.coin());
            // Every fourth iteration draws factors from the whole 16-bit range. Values above 32767
            // are then common in t.fwd, and they are negative to the 16s quantizer but large and
            // positive to the 32s one.
            if (iter % 4 == 3) {
                for (int k = 0; k < 64; ++k) {
                    t.inv[k] = static_cast<int16_t>(rng.range(-32768, 32767));
                    t.fwd[k] = static_cast<uint16_t>(rng.range(0, 65535));
                }
            }
            GuardedBlock<int16_t> rk(64, other), inv(64, where), fwd16(64, other);
            GuardedBlock<uint16_t> fwdU(64, where);
            rk.fill(rank);
            inv.fill(t.inv);
            fwd16.fill(t.fwd);
            fwdU.fill(t.fwd);
            GuardedBlock<int32_t> num(1, where), last(1, other);

            // Coefficients: a forward transform of video residuals, or the extremes.
            const Kind kind = static_cast<Kind>(iter % 3);
            // Extreme residuals are used directly as coefficients; the other kinds pass through
            // the exact forward transform first, which gives realistic magnitudes.
            Block c = kind == Kind::Extreme ? residual(rng, kind) : forward8x8(residual(rng, kind));
            // The exact transform can exceed 16 bits, so the 16s form gets a saturated copy. The
            // copy is taken before c may be replaced by full 32-bit values below, which are meant
            // for the 32s form alone.
            Block c16 = c;
            for (auto& v : c16) v = sat16(v);
            if (kind == Kind::Extreme && rng.coin())
                for (auto& v : c) v = rng.coin() ? (rng.coin() ? INT32_MIN : INT32_MAX) : static_cast<int32_t>(rng.next());

            // The same factor bits in the two readings, signed for the 16s model and unsigned for
            // the 32s model.
            std::array<int64_t, 64> m16{}, mU{};
            for (int k = 0; k < 64; ++k) {
                m16[k] = static_cast<int16_t>(t.fwd[k]);
                mU[k] = t.fwd[k];
            }
            // The 16s forms refuse qp6 above 8.
            if (qp6 <= 8) {
                GuardedBlock<int16_t> src(64, where), dst(64, other);
                src.fill(c16);
                const auto e = modelQuant8x8(c16, m16, qp6, intra != 0, rank, false);
                ASSERT_EQ(qeviQuantLuma8x8_H264_16s_C1(src.data(), dst.data(), qp6, intra, rk.data(), fwd16.data(), num.data(), last.data()), QEV_OK);
                ASSERT_TRUE(dst.slackIntact());
                for (int k = 0; k < 64; ++k) ASSERT_EQ(dst[k], e.level[k]) << "16s level " << k;
                ASSERT_EQ(num[0], e.num);
                ASSERT_EQ(last[0], e.last);
                // In place.
                ASSERT_EQ(qeviQuantLuma8x8_H264_16s_C1(src.data(), src.data(), qp6, intra, rk.data(), fwd16.data(), num.data(), last.data()), QEV_OK);
                for (int k = 0; k < 64; ++k) ASSERT_EQ(src[k], e.level[k]);

                // Dequantization of the levels, and of any 16-bit values.
                Block lv = e.level;
                if (iter % 5 == 4)
                    for (auto& v : lv) v = rng.range(-32768, 32767);
                GuardedBlock<int16_t> dq(64, other);
                dq.fill(lv);
                ASSERT_EQ(qeviQuantLuma8x8Inv_H264_16s_C1I(dq.data(), qp6, inv.data()), QEV_OK);
                ASSERT_TRUE(dq.slackIntact());
                for (int k = 0; k < 64; ++k) ASSERT_EQ(dq[k], modelDequant16(lv[k], t.inv[k], qp6)) << "16s dequant " << k;
            }
            {
                GuardedBlock<int32_t> src(64, other), dst(64, where);
                src.fill(c);
                // The 32s form runs for every qp6, on the unsigned factors and the coefficients
                // that may span all 32 bits.
                const auto e = modelQuant8x8(c, mU, qp6, intra != 0, rank, true);
                ASSERT_EQ(qeviQuantLuma8x8_H264_32s_C1(src.data(), dst.data(), qp6, intra, rk.data(), fwdU.data(), num.data(), last.data()), QEV_OK);
                ASSERT_TRUE(dst.slackIntact());
                for (int k = 0; k < 64; ++k) ASSERT_EQ(dst[k], e.level[k]) << "32s level " << k;
                ASSERT_EQ(num[0], e.num);
                ASSERT_EQ(last[0], e.last);

                // As in the 16s branch, but the replacement levels use all 32 bits, so the
                // saturation of the level to 16 bits is exercised too.
                Block lv = e.level;
                if (iter % 5 == 4)
                    for (auto& v : lv) v = static_cast<int32_t>(rng.next());
                GuardedBlock<int32_t> dq(64, where);
                dq.fill(lv);
                ASSERT_EQ(qeviQuantInvLuma8x8_H264_32s_C1I(dq.data(), qp6, inv.data()), QEV_OK);
                ASSERT_TRUE(dq.slackIntact());
                for (int k = 0; k < 64; ++k) ASSERT_EQ(dq[k], modelDequant32(lv[k], t.inv[k], qp6)) << "32s dequant " << k;
            }
        }
    }
}

// On 8-bit video the 16s and 32s quantizers agree, both dequantizers are
// clause 8.5.13.1, and forward transform, quantization, dequantization and the
// inverse transform give the residual back within the quantization error.
TEST(Quant8x8, RoundTripOfVideoStaysWithinTheQuantizationError) {
    // The quantization step for QP 0 to 5. It doubles with every 6 QP, so these six values are
    // enough for the whole range.
    static constexpr double kStep[6] = {0.625, 0.6875, 0.8125, 0.875, 1.0, 1.125};
    Rng rng(0x41170);
    for (int iter = 0; iter < 2000; ++iter) {
        SCOPED_TRACE(testing::Message() << "seed " << 0x41170 << " iteration " << iter);
        // The iterations cycle through QP 0 to 51; QP % 6 selects the factor tables and QP / 6 is
        // the qp6 argument.
        const int qp = iter % 52;
        const bool flat = iter % 4 != 3;
        const Tables t = generatedTables(rng, qp % 6, flat);
        const Table rank = scanRanks(rng);
        const Block x = residual(rng, Kind::Video8);
        const Block c = forward8x8(x);
        std::array<int16_t, 64> c16{}, l16{};
        std::array<int32_t, 64> c32{}, l32{};
        // A residual of 8-bit samples is at most 255 in magnitude and no output gains more than
        // 64, so the coefficients stay near 16320 at most and the cast to 16 bits loses nothing.
        for (int k = 0; k < 64; ++k) c32[k] = c16[k] = static_cast<int16_t>(c[k]);
        int32_t n16 = 0, n32 = 0, p16 = 0, p32 = 0;
        const int intra = iter % 2;
        // The 16s form takes the very same factor table, viewed as signed. Equal levels are
        // therefore a statement about the arithmetic and not about two differently built tables.
        ASSERT_EQ(qeviQuantLuma8x8_H264_16s_C1(c16.data(), l16.data(), qp / 6, intra, rank.data(),
                                               reinterpret_cast<const int16_t*>(t.fwd.data()), &n16, &p16), QEV_OK);
        ASSERT_EQ(qeviQuantLuma8x8_H264_32s_C1(c32.data(), l32.data(), qp / 6, intra, rank.data(), t.fwd.data(), &n32, &p32), QEV_OK);
        for (int k = 0; k < 64; ++k) ASSERT_EQ(l16[k], l32[k]);
        ASSERT_EQ(n16, n32);
        ASSERT_EQ(p16, p32);
        std::array<int64_t, 64> standard{};
        // Computed before the dequantizers run, since they work in place and overwrite the levels
        // it is based on.
        for (int k = 0; k < 64; ++k) standard[k] = rm::stdScale8x8(l32[k], t.inv[k], qp);
        ASSERT_EQ(qeviQuantLuma8x8Inv_H264_16s_C1I(l16.data(), qp / 6, t.inv.data()), QEV_OK);
        ASSERT_EQ(qeviQuantInvLuma8x8_H264_32s_C1I(l32.data(), qp / 6, t.inv.data()), QEV_OK);
        for (int k = 0; k < 64; ++k) {
            ASSERT_EQ(l32[k], standard[k]) << k;
            // The 16s form cannot hold a larger value, so it is compared only where the standard's
            // result fits in 16 bits. The 32s form has to match at every position.
            if (in16(standard[k])) ASSERT_EQ(l16[k], standard[k]) << k;
        }
        // The error bound below is stated in the plain quantization step. A list with other
        // weights changes the step at each position, so those iterations end here.
        if (!flat) continue;
        // Reconstruct on a prediction of 256 (no clipping) and compare with the residual.
        std::array<uint16_t, 64> pred{}, rec{};
        pred.fill(256);
        // The row steps are in bytes: 16 bytes for eight 16-bit samples.
        ASSERT_EQ(qeviTransformInvAddPredLuma8x8_H264_32s16u_C1R(pred.data(), 16, l32.data(), rec.data(), 16, 10), QEV_OK);
        double squared = 0;
        int64_t worst = 0;
        for (int k = 0; k < 64; ++k) {
            // What is left after the prediction and the original residual are taken off is the
            // coding error of the sample.
            const int64_t err = int64_t{rec[k]} - 256 - x[k];
            squared += static_cast<double>(err * err);
            worst = std::max(worst, err < 0 ? -err : err);
        }
        // For QP 28 the step is kStep[4] * 2^4 = 16.
        const double step = kStep[qp % 6] * static_cast<double>(1 << (qp / 6));
        // The mean squared error over the block may not exceed the square of the step. Single
        // samples may be further off, so they are bounded separately, and only for QP below 6,
        // where the step is at most 1.125.
        ASSERT_LE(squared / 64, step * step) << "QP " << qp;
        if (qp < 6) ASSERT_LE(worst, 2) << "QP " << qp;
    }
}

// ---- Inverse transform with prediction add ----

// 16-bit samples of a byte plane, at any byte address.
uint16_t sample16(const uint8_t* base, int32_t step, int x, int y) {
    uint16_t v;
    // The step is in bytes and may be negative for a plane walked upward, so the offset is formed
    // as a signed ptrdiff_t. memcpy is needed because the address may be odd, where a uint16_t
    // access would be undefined.
    std::memcpy(&v, base + static_cast<ptrdiff_t>(step) * y + 2 * x, 2);
    return v;
}
// The writing counterpart of sample16, with the same addressing.
void setSample16(uint8_t* base, int32_t step, int x, int y, uint16_t v) {
    std::memcpy(base + static_cast<ptrdiff_t>(step) * y + 2 * x, &v, 2);
}

// Runs both forms on a flat prediction: the 8-bit samples, the 16-bit ones and the coefficients after.
struct FlatRun {
    std::array<uint8_t, 64> out8;
    std::array<uint16_t, 64> out16;
    // Goes in as the coefficients. The high-bit-depth form replaces them with the output of the
    // inverse transform, before rounding, shift and prediction.
    std::array<int32_t, 64> coefs;
};
// The 8-bit form gets the coefficients saturated to 16 bits and the prediction capped at 255. The
// two results are therefore comparable only when the coefficients fit in 16 bits and pred is at
// most 255.
FlatRun runFlat(const Block& c, int pred, int32_t bitDepth) {
    FlatRun r{};
    std::array<int16_t, 64> c16{};
    std::array<uint8_t, 64> p8{};
    std::array<uint16_t, 64> p16{};
    for (int k = 0; k < 64; ++k) {
        c16[k] = sat16(c[k]);
        r.coefs[k] = static_cast<int32_t>(c[k]);
        p8[k] = static_cast<uint8_t>(std::min(pred, 255));
        p16[k] = static_cast<uint16_t>(pred);
    }
    EXPECT_EQ(qeviTransformLuma8x8InvAddPred_H264_16s8u_C1R(p8.data(), 8, c16.data(), r.out8.data(), 8), QEV_OK);
    EXPECT_EQ(qeviTransformInvAddPredLuma8x8_H264_32s16u_C1R(p16.data(), 16, r.coefs.data(), r.out16.data(), 16, bitDepth), QEV_OK);
    return r;
}

TEST(InvAddPred8x8, PinnedCases) {
    Block c{};
    // All zero: the prediction, and zero coefficients.
    FlatRun r = runFlat(c, 77, 10);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(r.out8[k], 77);
        EXPECT_EQ(r.out16[k], 77);
        EXPECT_EQ(r.coefs[k], 0);
    }
    // A DC-only block adds (D + 32) >> 6.
    for (const auto [d, add] : {std::pair{31, 0}, std::pair{32, 1}, std::pair{-32, 0}, std::pair{-33, -1}}) {
        c.fill(0);
        // The shift rounds toward minus infinity after adding 32: 31 gives 63 >> 6 = 0, 32 gives
        // 64 >> 6 = 1, -32 gives 0 and -33 gives -1 >> 6 = -1. These are the values on each side
        // of the two rounding thresholds.
        c[0] = d;
        r = runFlat(c, 100, 10);
        for (int k = 0; k < 64; ++k) {
            EXPECT_EQ(r.out8[k], 100 + add) << "D " << d;
            EXPECT_EQ(r.out16[k], 100 + add) << "D " << d;
        }
    }
    // D = 32767: every m is 32767, nothing saturates: 255 on 100 (8-bit), 612 at bit depth 10.
    c.fill(0);
    // The DC adds (32767 + 32) >> 6 = 512 to the prediction of 100.
    c[0] = 32767;
    r = runFlat(c, 100, 10);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(r.out8[k], 255);
        EXPECT_EQ(r.out16[k], 612);
        EXPECT_EQ(r.coefs[k], 32767);
    }
    // c[0] = -640 on 5 at bit depth 10: 0 everywhere, the coefficients all -640.
    c[0] = -640;
    r = runFlat(c, 5, 10);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(r.out16[k], 0);
        EXPECT_EQ(r.coefs[k], -640);
    }
    // Bit depth 16 limits to 32767; 0 and 32 give 0 (the low five bits).
    c[0] = 32767;
    for (const auto [bitDepth, expected] : {std::pair{16, 32767}, std::pair{0, 0}, std::pair{32, 0}}) {
        // The unlimited sample would be 40000 + 512 = 40512. At bit depth 16 it is below 65535, so
        // only the second limit of 32767 acts.
        r = runFlat(c, 40000, bitDepth);
        for (int k = 0; k < 64; ++k) EXPECT_EQ(r.out16[k], expected) << "bit depth " << bitDepth;
    }
    // c[0] = c[1] = 32767 on 128 (8-bit): rows 255 x 6, 128, 128.
    c.fill(0);
    // In columns 6 and 7 the odd sums, 1.25 and 1.5 times 32767, saturate to 32767 and cancel the
    // even part exactly, which leaves the prediction. Exact sums would go below it. Column 5 keeps
    // 32767 - 24575 = 8192, which adds 128 and clips to 255.
    c[0] = c[1] = 32767;
    r = runFlat(c, 128, 8);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(r.out8[k], k % 8 < 6 ? 255 : 128) << k;
    // A conforming block whose row 0 is 0 4632 0 4127 0 -852 0 -23038: sample (0, 0) is the
    // standard's 172 in both forms.
    c.fill(0);
    // The point of these numbers is a partial sum: -23038 + (-23038 >> 1) = -34557 leaves 16 bits,
    // while the complete odd sum, 29578, fits. Saturating the part would change the result. Done
    // exactly, sample (0, 0) gets 2829, and (2829 + 32) >> 6 = 44 on 128 is 172.
    const int64_t row0[8] = {0, 4632, 0, 4127, 0, -852, 0, -23038};
    std::copy(row0, row0 + 8, c.begin());
    int64_t d[64];
    std::copy(c.begin(), c.end(), d);
    const rm::StdResidual8x8 standard = rm::stdInverse8x8(d);
    // The comparison with the standard means something only for a conforming block, so this is
    // checked before its samples are used.
    ASSERT_TRUE(standard.conforming);
    ASSERT_EQ(128 + standard.r[0], 172);
    r = runFlat(c, 128, 8);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(r.out8[k], rm::addClip(128, standard.r[k])) << k;
        EXPECT_EQ(r.out16[k], r.out8[k]) << k;
    }
}

TEST(InvAddPred8x8, FormsMatchTheirModelsAndTheStandard) {
    Rng rng(0x41130);
    int conforming = 0;
    for (int iter = 0; iter < 4000; ++iter) {
        SCOPED_TRACE(testing::Message() << "seed " << 0x41130 << " iteration " << iter);
        // Coefficients: dequantized levels of video, the extremes (16-bit or 32-bit),
        // or a DC alone, or a DC with one small AC coefficient.
        Block c{};
        // The four kinds of coefficient block take turns, 1000 each.
        const int kind = iter % 4;
        if (kind == 0) {
            const int qp = static_cast<int>(rng.range(0, 51));
            const Tables t = generatedTables(rng, qp % 6, rng.coin());
            const Block f = forward8x8(residual(rng, rng.coin() ? Kind::Video8 : Kind::Video14));
            for (int k = 0; k < 64; ++k) {
                // Quantizes with the intra offset in exact arithmetic, so the coefficients do not
                // depend on the library's own quantizer.
                const int64_t level = deadZone(f[k], t.fwd[k], int64_t{682} << (qp / 6 + 1), qp / 6 + 12);
                c[k] = rm::stdScale8x8(level, t.inv[k], qp);
            }
        } else if (kind == 1) {
            for (auto& v : c) v = rng.coin() ? 0 : (rng.coin() ? (rng.coin() ? 32767 : -32768) : rng.range(-32768, 32767));
        } else if (kind == 2) {
            // Mixes moderate values with full 32-bit ones. The latter make the high-bit-depth
            // transform wrap.
            for (auto& v : c) v = rng.coin() ? rng.range(-3000, 3000) : static_cast<int32_t>(rng.next());
        } else {
            c[0] = rng.coin() ? rng.range(-32768, 32767) : (rng.coin() ? 32767 : -32768);
            // A coefficient of 1 or -1 is the smallest that turns a DC-only block into one that
            // needs the full transform.
            if (rng.coin()) c[rng.range(1, 63)] = rng.coin() ? 1 : -1;
        }
        Block c16 = c;
        // The 8-bit form gets the low 16 bits of each coefficient. Its models below start from c16
        // as well, so wrapping here is part of the input and not of the expected result.
        for (auto& v : c16) v = wrap16(v);
        const Placement where = placementFor(static_cast<uint64_t>(iter));
        // upward starts at the last row with a negative step. inPlace makes the prediction plane
        // the destination too. The periods 5 and 4 have no common factor, so the two conditions
        // meet in every combination.
        const bool upward = iter % 5 == 1, inPlace = iter % 4 == 2;

        // 8-bit form.
        {
            GuardedBlock<int16_t> coefs(64, where);
            coefs.fill(c16);
            GuardedPlane<uint8_t> predPlane(8, 8, 0, static_cast<int>(rng.range(0, 9)));
            GuardedPlane<uint8_t> dstPlane(8, 8, 0, static_cast<int>(rng.range(0, 9)));
            predPlane.fillRandom(rng, 0, 255);
            // A checkerboard of 0 and 255 makes residuals of either sign clip at once.
            if (iter % 7 == 0)
                for (int k = 0; k < 64; ++k) predPlane.at(k % 8, k / 8) = (k + k / 8) % 2 == 0 ? 0 : 255;
            dstPlane.fillRandom(rng, 0, 255);
            GuardedPlane<uint8_t>& out = inPlace ? predPlane : dstPlane;
            // The address of the first row in processing order, which is the bottom row of the
            // plane when walking upward.
            auto base = [&](GuardedPlane<uint8_t>& pl) { return upward ? &pl.at(0, 7) : pl.origin(); };
            auto stepOf = [&](GuardedPlane<uint8_t>& pl) { return upward ? -pl.stepBytes() : pl.stepBytes(); };
            std::array<uint8_t, 64> pred{};
            // The prediction is copied out through the same base and step as the call uses. It has
            // to be taken now, because an in-place call overwrites it.
            for (int k = 0; k < 64; ++k) pred[k] = base(predPlane)[static_cast<ptrdiff_t>(stepOf(predPlane)) * (k / 8) + k % 8];
            // Taken after the planes are filled and before the call, so any later change outside
            // the 8x8 block is the call's doing.
            const auto snap = out.snapshot();
            ASSERT_EQ(qeviTransformLuma8x8InvAddPred_H264_16s8u_C1R(base(predPlane), stepOf(predPlane), coefs.data(),
                                                                    base(out), stepOf(out)),
                      QEV_OK);
            ASSERT_TRUE(out.unchangedOutside(snap, 0, 0, 8, 8));
            ASSERT_TRUE(coefs.slackIntact());
            int16_t din[64], r[64];
            for (int k = 0; k < 64; ++k) {
                din[k] = static_cast<int16_t>(c16[k]);
                // The 8-bit form only reads its coefficients, unlike the high-bit-depth form,
                // which leaves the transform output in them.
                ASSERT_EQ(coefs[k], c16[k]) << "the coefficients are not written";
            }
            rm::libCore8x8(din, r);
            int64_t d[64];
            std::copy(c16.begin(), c16.end(), d);
            const rm::StdResidual8x8 standard = rm::stdInverse8x8(d);
            for (int k = 0; k < 64; ++k) {
                const uint8_t got = base(out)[static_cast<ptrdiff_t>(stepOf(out)) * (k / 8) + k % 8];
                // The saturating model must match for every input. The standard's exact result is
                // required only for conforming blocks, where the two have to coincide.
                ASSERT_EQ(got, rm::addClip(pred[k], r[k])) << "sample " << k;
                if (standard.conforming) ASSERT_EQ(got, rm::addClip(pred[k], standard.r[k])) << "standard " << k;
            }
            // Counted so that the end of the test can show that the conditional comparison above
            // really took place.
            conforming += standard.conforming ? 1 : 0;
        }

        // High-bit-depth form, 16-bit samples at odd or even byte addresses.
        {
            // Only the low five bits count: -1 and 31 both shift by 31, 32 acts as 0, and
            // 0x7FFFFFEA acts as 10.
            static constexpr int32_t kDepths[] = {8, 9, 10, 12, 14, 14, 16, 0, 31, 32, -1, 0x7FFFFFEA};
            const int32_t bitDepth = kDepths[rng.range(0, 11)];
            const int odd = iter % 2;
            GuardedBlock<int32_t> coefs(64, where);
            coefs.fill(c);
            // The plane is made of bytes and one byte wider in odd iterations, so the samples can
            // start at an odd address and still have their 16 bytes per row.
            GuardedPlane<uint8_t> predPlane(16 + odd, 8, 0, static_cast<int>(rng.range(0, 7)));
            GuardedPlane<uint8_t> dstPlane(16 + odd, 8, 0, static_cast<int>(rng.range(0, 7)));
            predPlane.fillRandom(rng, 0, 255);
            dstPlane.fillRandom(rng, 0, 255);
            GuardedPlane<uint8_t>& out = inPlace ? predPlane : dstPlane;
            auto base = [&](GuardedPlane<uint8_t>& pl) { return (upward ? &pl.at(0, 7) : pl.origin()) + odd; };
            auto stepOf = [&](GuardedPlane<uint8_t>& pl) { return upward ? -pl.stepBytes() : pl.stepBytes(); };
            // Predictions up to 65535 exceed the maximum of most bit depths, so the upper clip is
            // reached by the prediction alone.
            const int64_t maxPred = rng.coin() ? 65535 : 1023;
            std::array<uint16_t, 64> pred{};
            for (int k = 0; k < 64; ++k) {
                pred[k] = static_cast<uint16_t>(rng.range(0, maxPred));
                setSample16(base(predPlane), stepOf(predPlane), k % 8, k / 8, pred[k]);
            }
            const auto snap = out.snapshot();
            ASSERT_EQ(qeviTransformInvAddPredLuma8x8_H264_32s16u_C1R(
                          reinterpret_cast<const uint16_t*>(base(predPlane)), stepOf(predPlane), coefs.data(),
                          reinterpret_cast<uint16_t*>(base(out)), stepOf(out), bitDepth),
                      QEV_OK);
            // The 8 samples take 16 bytes from column odd. In odd iterations the single byte
            // before them must therefore stay unchanged as well.
            ASSERT_TRUE(out.unchangedOutside(snap, odd, 0, 16, 8));
            ASSERT_TRUE(coefs.slackIntact());
            // All sums wrap in 32 bits, as the form does. This output is the expected content of
            // the coefficient buffer and also the input to the sample model.
            const Block m = inverse8x8(c, Wrap32{});
            for (int k = 0; k < 64; ++k) {
                ASSERT_EQ(coefs[k], m[k]) << "transform " << k;
                ASSERT_EQ(sample16(base(out), stepOf(out), k % 8, k / 8), modelSample32(m[k], pred[k], bitDepth)) << "sample " << k;
            }
        }
    }
    // Without a minimum the comparison with the standard could silently stop covering anything if
    // the generators changed.
    EXPECT_GT(conforming, 400);
}

// Odd inputs on both sides of 8192, where the 16-bit odd sums give way to the
// exact ones, and at and just beyond the largest magnitude whose four-term odd
// sums cannot leave 16 bits (9362), in every sign pattern, in the row and in
// the column pass: the 8-bit form still saturates only the exact sums.
TEST(InvAddPred8x8, OddSumsAtTheirLimits) {
    // The largest odd sum has three terms of weight 1 and one half term: 3 * 9362 + 4681 = 32767
    // just fits, while 9363 gives 32770 and does not.
    for (const int16_t mag :
         {int16_t{8191}, int16_t{8192}, int16_t{9361}, int16_t{9362}, int16_t{9363}, int16_t{32767}}) {
        // One bit for the sign of each of the four odd coefficients, 16 patterns in all.
        for (int signs = 0; signs < 16; ++signs) {
            for (const bool columns : {false, true}) {
                std::array<int16_t, 64> c{};
                for (int k = 0; k < 4; ++k) {
                    const int16_t v = (signs >> k) & 1 ? static_cast<int16_t>(-mag) : mag;
                    // Row 0 at columns 1, 3, 5 and 7, or column 0 at rows 1, 3, 5 and 7. The first
                    // loads the odd half of the row pass, the second that of the column pass.
                    c[columns ? 8 * (2 * k + 1) : 2 * k + 1] = v;
                }
                c[columns ? 1 : 8] = 5;  // something for the other pass
                std::array<uint8_t, 64> pred{}, out{};
                pred.fill(128);
                ASSERT_EQ(qeviTransformLuma8x8InvAddPred_H264_16s8u_C1R(pred.data(), 8, c.data(), out.data(), 8), QEV_OK);
                int16_t r[64];
                rm::libCore8x8(c.data(), r);
                for (int k = 0; k < 64; ++k)
                    ASSERT_EQ(out[k], rm::addClip(128, r[k])) << "magnitude " << mag << " signs " << signs << " columns " << columns << " sample " << k;
            }
        }
    }
}

// A DC with one more coefficient at any position, in either sign: no coefficient
// is missed by the test that picks the DC-only add.
TEST(InvAddPred8x8, DcWithOneMoreCoefficientAnywhere) {
    for (int k = 1; k < 64; ++k) {
        // 2048 is 32 in samples at unit gain, so a coefficient that is overlooked shows plainly
        // against the DC, which adds only (640 + 32) >> 6 = 10. The value 1 tests the smallest
        // nonzero coefficient.
        for (const int16_t v : {int16_t{2048}, int16_t{-2048}, int16_t{1}}) {
            std::array<int16_t, 64> c{};
            c[0] = 640;
            c[k] = v;
            std::array<uint8_t, 64> pred{}, out{};
            // The prediction runs from 96 to 159. All samples differ, so a misplaced row or column
            // shows, and the range leaves room for these coefficients without clipping.
            for (int i = 0; i < 64; ++i) pred[i] = static_cast<uint8_t>(96 + i);
            ASSERT_EQ(qeviTransformLuma8x8InvAddPred_H264_16s8u_C1R(pred.data(), 8, c.data(), out.data(), 8), QEV_OK);
            int16_t r[64];
            rm::libCore8x8(c.data(), r);
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(out[i], rm::addClip(pred[i], r[i])) << "position " << k << " value " << v << " sample " << i;
        }
    }
}

// The 8-bit form equals the high-bit-depth form at bit depth 8 on conforming blocks.
TEST(InvAddPred8x8, EightBitFormEqualsTheHighBitDepthFormAtDepth8) {
    Rng rng(0x41131);
    for (int iter = 0; iter < 1000; ++iter) {
        Block c{};
        const int qp = static_cast<int>(rng.range(0, 51));
        const Tables t = generatedTables(rng, qp % 6, true);
        const Block f = forward8x8(residual(rng, Kind::Video8));
        // Quantizes and scales by the models, as in the video case of the test above.
        for (int k = 0; k < 64; ++k)
            c[k] = rm::stdScale8x8(deadZone(f[k], t.fwd[k], int64_t{682} << (qp / 6 + 1), qp / 6 + 12), t.inv[k], qp);
        int64_t d[64];
        std::copy(c.begin(), c.end(), d);
        // Outside conforming blocks the forms may differ, since one saturates to 16 bits where the
        // other wraps in 32.
        if (!rm::stdInverse8x8(d).conforming) continue;
        const int pred = static_cast<int>(rng.range(0, 255));
        // The prediction fits in 8 bits and bit depth 8 clips at 255, so both forms start from the
        // same input and share the same output range.
        const FlatRun r = runFlat(c, pred, 8);
        for (int k = 0; k < 64; ++k) ASSERT_EQ(r.out16[k], r.out8[k]) << "seed 0x41131 iteration " << iter << " sample " << k;
    }
}

}  // namespace
