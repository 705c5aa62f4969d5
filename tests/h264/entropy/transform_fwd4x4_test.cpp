// Forward 4x4 transform and quantization: the bare transforms, the three
// quantizers, the two transform-and-quantize forms and the in-place form,
// against scalar models of each form's widths and against the exact transform
// and dead-zone quantizer wherever nothing saturates.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#include "h264/entropy/guarded_block.h"
#include "h264/entropy/refusals.h"
#include "qevvc.h"
#include "support/h264_transform_model.h"
#include "support/random.h"

namespace {

using namespace qevtest::h264;
using qevtest::GuardedBlock;
using qevtest::Placement;
using qevtest::placementFor;
using qevtest::Rng;

using Block = std::array<int64_t, 16>;
using Ranks = std::array<int16_t, 16>;

// ---- Inputs ----

using Kind = ResidualKind;
Block residual(Rng& rng, Kind kind) { return randomResidual<16>(rng, kind); }

// 32-bit coefficients: the exact transform of a 14-bit residual, or 32-bit extremes.
Block coefficients32(Rng& rng) {
    // The larger gain comes from rows like 2 1 -1 -2, whose absolute values sum to 6 in each
    // direction, so a 14-bit residual reaches at most 36 * 16383 = 589788 and fits 32 bits easily.
    if (rng.coin()) return forward4x4(residual(rng, Kind::Video14));
    // 262128 is 16 * 16383, the DC of a flat 14-bit block. The index drawn below runs from 0 to 7,
    // so it has to change together with the length of this table.
    static constexpr int64_t kPicks[] = {INT32_MIN, INT32_MAX, -1, 1, 0, 1 << 30, -(1 << 24), 262128};
    Block c{};
    // The cast keeps the low 32 bits of the draw, so each value held in the 64-bit block can be
    // stored in an int32_t source without loss.
    for (auto& v : c) v = rng.coin() ? kPicks[rng.range(0, 7)] : static_cast<int32_t>(rng.next());
    return c;
}

// Scan ranks: the zig-zag order, a random permutation, or any 16-bit values.
Ranks ranks(Rng& rng) {
    Ranks r{};
    switch (rng.range(0, 2)) {
        case 0:
            // The table maps scan index to block position, and the quantizers want the reverse,
            // the scan index of each position, so k is the value and the table entry the
            // subscript.
            for (int k = 0; k < 16; ++k) r[kZigzag4x4[k]] = static_cast<int16_t>(k);
            break;
        case 1: {
            std::iota(r.begin(), r.end(), int16_t{0});
            // Fisher-Yates shuffle from the top. The draw includes k itself so that an entry may
            // stay where it is; the result still holds each rank 0 to 15 once.
            for (int k = 15; k > 0; --k) std::swap(r[k], r[rng.range(0, k)]);
            break;
        }
        default:
            // Here ranks may repeat and may be negative, which the search for the last position in
            // quantModel has to cope with.
            for (auto& v : r) v = static_cast<int16_t>(rng.range(-32768, 32767));
    }
    return r;
}

// The forward multipliers qeviGenScaleLevel4x4_H264_8u16s_C1 makes from a random list.
std::array<uint16_t, 16> generatedMultipliers(Rng& rng, int m) {
    uint8_t list[16];
    // One coin for the whole list: either all sixteen weights are 16 or each is drawn on its own.
    // No weight is ever 0.
    const bool flat = rng.coin();
    for (auto& w : list) w = static_cast<uint8_t>(flat ? 16 : rng.range(1, 255));
    int16_t inv[16];
    std::array<uint16_t, 16> fwd{};
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    EXPECT_EQ(qeviGenScaleLevel4x4_H264_8u16s_C1(list, inv, fwd.data(), m), QEV_OK);
    return fwd;
}

// A 16-bit multiplier argument: null (the defaults), generated, or any unsigned 16-bit values.
struct Mult16 {
    // When this is set, v is still a valid array of zeros, so callers can copy it into a guarded
    // buffer without a special case and decide only at the call whether to pass it.
    bool null;
    std::array<uint16_t, 16> v;
    // The pointer refers to this object's own array, so the Mult16 must outlive every use of it.
    const uint16_t* arg() const { return null ? nullptr : v.data(); }
};
// Expects m to be QP % 6. One draw in four gives null, one gives raw 16-bit values and two give
// generated multipliers.
Mult16 mult16(Rng& rng, int m) {
    switch (rng.range(0, 3)) {
        case 0: return {true, {}};
        case 1: {
            Mult16 r{false, {}};
            // About half the entries become 65535, the largest multiplier, which would turn
            // negative if a form read it as a signed 16-bit value.
            for (auto& x : r.v) x = static_cast<uint16_t>(rng.coin() ? rng.range(0, 65535) : 65535);
            return r;
        }
        default: return {false, generatedMultipliers(rng, m)};
    }
}
// A 32-bit one: generated, or any signed 32-bit values.
std::array<int32_t, 16> mult32(Rng& rng, int m) {
    std::array<int32_t, 16> r{};
    if (rng.coin()) {
        const auto g = generatedMultipliers(rng, m);
        // Copying widens the unsigned 16-bit values, so a multiplier above 32767 stays positive in
        // its 32-bit form.
        std::copy(g.begin(), g.end(), r.begin());
    } else {
        // Mixes full-range values with ones just past the 16-bit limits, of both signs, so that a
        // form which reads only 16 bits of a multiplier is caught.
        for (auto& x : r) x = rng.coin() ? static_cast<int32_t>(rng.next()) : static_cast<int32_t>(rng.range(-70000, 70000));
    }
    return r;
}

// ---- Models ----

// Multipliers and shift of a form: the caller's (shift 11 + QP / 6) or the defaults (15 + QP / 6).
struct Quantizer {
    // Held in 64 bits so that unsigned 16-bit and signed 32-bit multipliers share one model. The
    // largest product with a 32-bit coefficient is 2^31 * 2^31 = 2^62, which still fits.
    std::array<int64_t, 16> m;
    int shift;
};
template <typename T>
Quantizer quantizer(const T* caller, int qp) {
    // The two shifts differ by 4, so the same multiplier counts 16 times as much when the caller
    // passes it as when it is a default. At QP 51 the shifts are 19 and 23, at QP 87 they are 25
    // and 29.
    Quantizer q{{}, caller != nullptr ? 11 + qp / 6 : 15 + qp / 6};
    // Defaults depend on QP % 6 and on the class of the position, while caller multipliers are
    // taken position by position. The values are copied, so the result does not depend on the
    // caller's array afterwards.
    for (int p = 0; p < 16; ++p) q.m[p] = caller != nullptr ? int64_t{caller[p]} : kQuant4x4[qp % 6][class4x4(p / 4, p % 4)];
    return q;
}

// What a quantizing call should write. The levels are already narrowed to the width of the form,
// num may be negative, and last is 0 when no level is nonzero.
struct Expected {
    Block level;
    int32_t num, last;
};

// Levels narrowed by n, the count (negated for a nonzero DC level if negate)
// and the largest rank of a nonzero level.
template <class N>
Expected quantModel(const Block& c, const Quantizer& q, bool intra, const Ranks& r, N n, bool negate) {
    Expected e{{}, 0, 0};
    bool any = false;
    // Starts below every 16-bit rank, because ranks can be negative: a lone nonzero level of rank
    // -5 must give -5, where a start of 0 would give 0.
    int32_t last = INT32_MIN;
    for (int p = 0; p < 16; ++p) {
        // Narrowing comes after the rounding shift and before the zero test, so a level is counted
        // by the value the form stores, not by the wider value it was made from.
        e.level[p] = n(deadZone(c[p], q.m[p], quantRound(q.shift, intra), q.shift));
        if (e.level[p] != 0) {
            ++e.num;
            any = true;
            last = std::max<int32_t>(last, r[p]);
        }
    }
    // The flag is needed because the starting value must not leak out for an empty block, and
    // because 0 is itself a possible rank.
    e.last = any ? last : 0;
    // The sign depends on position 0 of the block, not on rank 0. A nonzero DC is itself counted,
    // so the result is at most -1 and the sign is never lost on a count of 0.
    if (negate && e.level[0] != 0) e.num = -e.num;
    return e;
}

// ---- Argument checks ----

TEST(FwdQuant4x4, RefusesBadArgumentsAndWritesNothing) {
    // The outputs start at 7, and the check passed along with the table looks for that value. d16
    // doubles as the block of the in-place form, so the same check covers a refused in-place call.
    int16_t s16[16], d16[16];
    int32_t s32[16], d32[16], num = 7, last = 7, m32[16];
    uint16_t m16[16];
    int16_t rank[16];
    int8_t num8 = 7;
    uint8_t last8 = 7;
    for (int i = 0; i < 16; ++i) {
        s16[i] = d16[i] = 7;
        s32[i] = d32[i] = m32[i] = 7;
        m16[i] = 7;
        rank[i] = static_cast<int16_t>(i);
    }
    // Each row gives a name, a call and the status it must return. Rows that combine a null source
    // with QP 99 expect the null error, which fixes the order of the checks: pointers before
    // range. Null multipliers are refused only by the 16s32s quantizer, which has no defaults to
    // fall back on. The forms that store 16-bit levels stop at QP 51, those that store 32-bit
    // levels at QP 87.
    qevtest::expectRefusals({
        {"fwd 16s src", [&] { return qeviTransformResidual4x4Fwd_H264_16s_C1(nullptr, d16); }, QEV_ERR_NULL_PTR},
        {"fwd 16s dst", [&] { return qeviTransformResidual4x4Fwd_H264_16s_C1(s16, nullptr); }, QEV_ERR_NULL_PTR},
        {"fwd 32s src", [&] { return qeviTransformResidual4x4Fwd_H264_32s_C1(nullptr, d32); }, QEV_ERR_NULL_PTR},
        {"fwd 32s dst", [&] { return qeviTransformResidual4x4Fwd_H264_32s_C1(s32, nullptr); }, QEV_ERR_NULL_PTR},
        {"q 16s32s src", [&] { return qeviQuantizeResidual4x4Fwd_H264_16s32s_C1(nullptr, d16, &num, &last, m32, rank, 99, 1); }, QEV_ERR_NULL_PTR},
        {"q 16s32s dst", [&] { return qeviQuantizeResidual4x4Fwd_H264_16s32s_C1(s16, nullptr, &num, &last, m32, rank, 0, 1); }, QEV_ERR_NULL_PTR},
        {"q 16s32s num", [&] { return qeviQuantizeResidual4x4Fwd_H264_16s32s_C1(s16, d16, nullptr, &last, m32, rank, 0, 1); }, QEV_ERR_NULL_PTR},
        {"q 16s32s last", [&] { return qeviQuantizeResidual4x4Fwd_H264_16s32s_C1(s16, d16, &num, nullptr, m32, rank, 0, 1); }, QEV_ERR_NULL_PTR},
        {"q 16s32s scale", [&] { return qeviQuantizeResidual4x4Fwd_H264_16s32s_C1(s16, d16, &num, &last, nullptr, rank, 0, 1); }, QEV_ERR_NULL_PTR},
        {"q 16s32s rank", [&] { return qeviQuantizeResidual4x4Fwd_H264_16s32s_C1(s16, d16, &num, &last, m32, nullptr, 0, 1); }, QEV_ERR_NULL_PTR},
        {"q 16s32s QP 52", [&] { return qeviQuantizeResidual4x4Fwd_H264_16s32s_C1(s16, d16, &num, &last, m32, rank, 52, 1); }, QEV_ERR_RANGE},
        {"q 16s32s QP -1", [&] { return qeviQuantizeResidual4x4Fwd_H264_16s32s_C1(s16, d16, &num, &last, m32, rank, -1, 1); }, QEV_ERR_RANGE},
        {"q 16s src", [&] { return qeviQuantizeResidual4x4Fwd_H264_16s_C1(nullptr, d16, &num, &last, nullptr, rank, 99, 0); }, QEV_ERR_NULL_PTR},
        {"q 16s dst", [&] { return qeviQuantizeResidual4x4Fwd_H264_16s_C1(s16, nullptr, &num, &last, m16, rank, 0, 0); }, QEV_ERR_NULL_PTR},
        {"q 16s num", [&] { return qeviQuantizeResidual4x4Fwd_H264_16s_C1(s16, d16, nullptr, &last, m16, rank, 0, 0); }, QEV_ERR_NULL_PTR},
        {"q 16s last", [&] { return qeviQuantizeResidual4x4Fwd_H264_16s_C1(s16, d16, &num, nullptr, m16, rank, 0, 0); }, QEV_ERR_NULL_PTR},
        {"q 16s rank", [&] { return qeviQuantizeResidual4x4Fwd_H264_16s_C1(s16, d16, &num, &last, m16, nullptr, 0, 0); }, QEV_ERR_NULL_PTR},
        {"q 16s QP 52", [&] { return qeviQuantizeResidual4x4Fwd_H264_16s_C1(s16, d16, &num, &last, nullptr, rank, 52, 0); }, QEV_ERR_RANGE},
        {"q 32s src", [&] { return qeviQuantizeResidual4x4Fwd_H264_32s_C1(nullptr, d32, &num, &last, nullptr, rank, 0, 1); }, QEV_ERR_NULL_PTR},
        {"q 32s dst", [&] { return qeviQuantizeResidual4x4Fwd_H264_32s_C1(s32, nullptr, &num, &last, nullptr, rank, 0, 1); }, QEV_ERR_NULL_PTR},
        {"q 32s num", [&] { return qeviQuantizeResidual4x4Fwd_H264_32s_C1(s32, d32, nullptr, &last, m32, rank, 0, 1); }, QEV_ERR_NULL_PTR},
        {"q 32s last", [&] { return qeviQuantizeResidual4x4Fwd_H264_32s_C1(s32, d32, &num, nullptr, m32, rank, 0, 1); }, QEV_ERR_NULL_PTR},
        {"q 32s rank", [&] { return qeviQuantizeResidual4x4Fwd_H264_32s_C1(s32, d32, &num, &last, m32, nullptr, 0, 1); }, QEV_ERR_NULL_PTR},
        {"q 32s QP 88", [&] { return qeviQuantizeResidual4x4Fwd_H264_32s_C1(s32, d32, &num, &last, nullptr, rank, 88, 1); }, QEV_ERR_RANGE},
        {"q 32s QP min", [&] { return qeviQuantizeResidual4x4Fwd_H264_32s_C1(s32, d32, &num, &last, nullptr, rank, INT32_MIN, 1); }, QEV_ERR_RANGE},
        {"tq 16s src", [&] { return qeviTransformQuantFwd4x4_H264_16s_C1(nullptr, d16, 99, &num, 1, rank, &last, nullptr); }, QEV_ERR_NULL_PTR},
        {"tq 16s dst", [&] { return qeviTransformQuantFwd4x4_H264_16s_C1(s16, nullptr, 0, &num, 1, rank, &last, nullptr); }, QEV_ERR_NULL_PTR},
        {"tq 16s num", [&] { return qeviTransformQuantFwd4x4_H264_16s_C1(s16, d16, 0, nullptr, 1, rank, &last, m16); }, QEV_ERR_NULL_PTR},
        {"tq 16s rank", [&] { return qeviTransformQuantFwd4x4_H264_16s_C1(s16, d16, 0, &num, 1, nullptr, &last, m16); }, QEV_ERR_NULL_PTR},
        {"tq 16s last", [&] { return qeviTransformQuantFwd4x4_H264_16s_C1(s16, d16, 0, &num, 1, rank, nullptr, m16); }, QEV_ERR_NULL_PTR},
        {"tq 16s QP 52", [&] { return qeviTransformQuantFwd4x4_H264_16s_C1(s16, d16, 52, &num, 1, rank, &last, nullptr); }, QEV_ERR_RANGE},
        {"tq 16s32s src", [&] { return qeviTransformQuantFwd4x4_H264_16s32s_C1(nullptr, d32, 0, &num, 1, rank, &last, nullptr); }, QEV_ERR_NULL_PTR},
        {"tq 16s32s dst", [&] { return qeviTransformQuantFwd4x4_H264_16s32s_C1(s16, nullptr, 0, &num, 1, rank, &last, nullptr); }, QEV_ERR_NULL_PTR},
        {"tq 16s32s num", [&] { return qeviTransformQuantFwd4x4_H264_16s32s_C1(s16, d32, 0, nullptr, 1, rank, &last, nullptr); }, QEV_ERR_NULL_PTR},
        {"tq 16s32s rank", [&] { return qeviTransformQuantFwd4x4_H264_16s32s_C1(s16, d32, 0, &num, 1, nullptr, &last, nullptr); }, QEV_ERR_NULL_PTR},
        {"tq 16s32s last", [&] { return qeviTransformQuantFwd4x4_H264_16s32s_C1(s16, d32, 0, &num, 1, rank, nullptr, nullptr); }, QEV_ERR_NULL_PTR},
        {"tq 16s32s QP 88", [&] { return qeviTransformQuantFwd4x4_H264_16s32s_C1(s16, d32, 88, &num, 1, rank, &last, nullptr); }, QEV_ERR_RANGE},
        {"tq 16s32s QP -1", [&] { return qeviTransformQuantFwd4x4_H264_16s32s_C1(s16, d32, -1, &num, 1, rank, &last, nullptr); }, QEV_ERR_RANGE},
        {"in place block", [&] { return qeviTransformQuantResidual_H264_16s_C1I(nullptr, 99, &num8, 1, rank, &last8); }, QEV_ERR_NULL_PTR},
        {"in place num", [&] { return qeviTransformQuantResidual_H264_16s_C1I(d16, 0, nullptr, 1, rank, &last8); }, QEV_ERR_NULL_PTR},
        {"in place rank", [&] { return qeviTransformQuantResidual_H264_16s_C1I(d16, 0, &num8, 1, nullptr, &last8); }, QEV_ERR_NULL_PTR},
        {"in place last", [&] { return qeviTransformQuantResidual_H264_16s_C1I(d16, 0, &num8, 1, rank, nullptr); }, QEV_ERR_NULL_PTR},
        {"in place QP 52", [&] { return qeviTransformQuantResidual_H264_16s_C1I(d16, 52, &num8, 1, rank, &last8); }, QEV_ERR_RANGE},
        {"in place QP -1", [&] { return qeviTransformQuantResidual_H264_16s_C1I(d16, -1, &num8, 1, rank, &last8); }, QEV_ERR_RANGE},
    }, [&] {
        // A failing ASSERT in here leaves only this lambda, not the test around it.
        for (int i = 0; i < 16; ++i) {
            ASSERT_EQ(d16[i], 7);
            ASSERT_EQ(d32[i], 7);
        }
        ASSERT_EQ(num, 7);
        ASSERT_EQ(last, 7);
        ASSERT_EQ(num8, 7);
        ASSERT_EQ(last8, 7);
    });
    // The ends of each range are taken.
    EXPECT_EQ(qeviQuantizeResidual4x4Fwd_H264_32s_C1(s32, d32, &num, &last, nullptr, rank, 87, 1), QEV_OK);
    // From here on the calls succeed and overwrite the sentinels, so they have to follow the
    // refusal table.
    EXPECT_EQ(qeviTransformQuantFwd4x4_H264_16s32s_C1(s16, d32, 87, &num, 1, rank, &last, m16), QEV_OK);
    EXPECT_EQ(qeviQuantizeResidual4x4Fwd_H264_16s_C1(s16, d16, &num, &last, m16, rank, 51, 0), QEV_OK);
    EXPECT_EQ(qeviQuantizeResidual4x4Fwd_H264_16s32s_C1(s16, d16, &num, &last, m32, rank, 51, 0), QEV_OK);
    // Null multipliers at the top QP use the largest shift a 16-bit form reaches, 15 + 51 / 6 =
    // 23.
    EXPECT_EQ(qeviTransformQuantFwd4x4_H264_16s_C1(s16, d16, 51, &num, 0, rank, &last, nullptr), QEV_OK);
}

// ---- Pinned cases ----

TEST(FwdQuant4x4, PinnedCases) {
    Ranks rank{};
    for (int k = 0; k < 16; ++k) rank[kZigzag4x4[k]] = static_cast<int16_t>(k);
    rank[0] = 3;  // so that a DC-only block's last position shows which entry it took
    std::array<int16_t, 16> ones{}, out{};
    ones.fill(1);
    int32_t num = 0, last = 0;

    // A flat residual of 1 transforms to 16 at the DC.
    ASSERT_EQ(qeviTransformResidual4x4Fwd_H264_16s_C1(ones.data(), out.data()), QEV_OK);
    // All sixteen samples add up in the DC with weight 1, and every other basis row sums to zero
    // over a flat block.
    for (int p = 0; p < 16; ++p) EXPECT_EQ(out[p], p == 0 ? 16 : 0);
    // QP 0, intra, defaults: (16 * 13107 + 10922) >> 15 = 6, one level and it is the DC.
    ASSERT_EQ(qeviTransformQuantFwd4x4_H264_16s_C1(ones.data(), out.data(), 0, &num, 1, rank.data(), &last, nullptr), QEV_OK);
    // 16 * 13107 = 209712, plus 10922 is 220634, and 220634 / 32768 is 6.7, cut to 6.
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(num, -1);
    EXPECT_EQ(last, 3);
    // With the DC zero the count is positive: rows 1 1 -1 -1 give coefficients 24 and -8 at
    // positions 1 and 3, levels 6 and -2.
    std::array<int16_t, 16> ac{};
    // Along a row, coefficient 1 is 2 + 1 + 1 + 2 = 6 and coefficient 3 is 1 - 2 - 2 + 1 = -2.
    // Four equal rows multiply both by 4 and leave nothing in the lower coefficient rows.
    for (int p = 0; p < 16; ++p) ac[p] = (p % 4) < 2 ? 1 : -1;
    ASSERT_EQ(qeviTransformQuantFwd4x4_H264_16s_C1(ac.data(), out.data(), 0, &num, 1, rank.data(), &last, nullptr), QEV_OK);
    // The unnamed entries are zero. The outer parentheses keep the commas inside the braces from
    // splitting the macro's arguments.
    EXPECT_EQ(out, (std::array<int16_t, 16>{0, 6, 0, -2}));
    EXPECT_EQ(num, 2);
    // The result is the larger rank, whichever of the two positions comes later in memory.
    EXPECT_EQ(last, std::max(rank[1], rank[3]));

    // All-zero input: 16 zero levels, count 0, last 0 (written over the sentinels).
    std::array<int16_t, 16> zero{};
    out.fill(9);
    num = last = 9;
    ASSERT_EQ(qeviQuantizeResidual4x4Fwd_H264_16s_C1(zero.data(), out.data(), &num, &last, nullptr, rank.data(), 20, 1), QEV_OK);
    for (int16_t v : out) EXPECT_EQ(v, 0);
    EXPECT_EQ(num, 0);
    EXPECT_EQ(last, 0);

    // Offsets at QP 0. With caller multipliers of 1 (shift 11) a coefficient c quantizes to 1
    // exactly from c = 2048 - R: R = 682 intra, 341 inter.
    std::array<uint16_t, 16> one16{};
    std::array<int32_t, 16> one32{};
    one16.fill(1);
    one32.fill(1);
    // The rounding terms are a third and a sixth of 2^11, cut to whole numbers, so the first
    // coefficients that give 1 are 1366 for intra and 1707 for inter.
    for (const auto [intra, firstOne] : {std::pair{1, 2048 - 682}, std::pair{0, 2048 - 341}}) {
        // Both sides of the threshold are tried. For intra, 1365 + 682 = 2047 shifts down to 0,
        // and 1366 + 682 = 2048 shifts down to 1.
        for (const int32_t c : {firstOne - 1, firstOne}) {
            std::array<int16_t, 16> in16{}, o16{};
            std::array<int32_t, 16> in32{}, o32{};
            // The same coefficient goes through the 16-bit and the 32-bit quantizer, so their
            // rounding is held to the same threshold.
            in16[5] = static_cast<int16_t>(c);
            in32[5] = c;
            ASSERT_EQ(qeviQuantizeResidual4x4Fwd_H264_16s_C1(in16.data(), o16.data(), &num, &last, one16.data(), rank.data(), 0, intra), QEV_OK);
            ASSERT_EQ(qeviQuantizeResidual4x4Fwd_H264_32s_C1(in32.data(), o32.data(), &num, &last, one32.data(), rank.data(), 0, intra), QEV_OK);
            EXPECT_EQ(o16[5], c == firstOne ? 1 : 0) << "intra " << intra << " c " << c;
            EXPECT_EQ(o32[5], c == firstOne ? 1 : 0) << "intra " << intra << " c " << c;
        }
    }
    // With the defaults (M = 13107 at the DC, shift 15): 2 * 13107 + 10922 reaches 2^15, 2 * 13107 + 5461 does not.
    for (const int intra : {1, 0}) {
        std::array<int16_t, 16> in16{}, o16{};
        in16[0] = 2;
        ASSERT_EQ(qeviQuantizeResidual4x4Fwd_H264_16s_C1(in16.data(), o16.data(), &num, &last, nullptr, rank.data(), 0, intra), QEV_OK);
        // The expected level equals the flag: 26214 + 10922 = 37136 passes 32768 and gives 1,
        // while 26214 + 5461 = 31675 stays below it and gives 0.
        EXPECT_EQ(o16[0], intra);
    }

    // The saturating transform: a flat block of 2048 gives 32767 at the DC.
    std::array<int16_t, 16> big{};
    // 16 * 2048 = 32768 is one more than an int16_t holds, so this is the smallest flat positive
    // block that saturates.
    big.fill(2048);
    ASSERT_EQ(qeviTransformResidual4x4Fwd_H264_16s_C1(big.data(), out.data()), QEV_OK);
    EXPECT_EQ(out[0], 32767);

    // A flat 14-bit residual of 16383 transforms to 262128 at the DC; at QP 84, intra, defaults
    // its level is (262128 * 13107 + 2^29 / 3) >> 29 = 6 (not the -2 of a product wrapped in 32 bits).
    std::array<int32_t, 16> flat14{}, t32{}, l32{};
    // The product 262128 * 13107 = 3435711696 is above 2^31 but below 2^32, so a signed 32-bit
    // product would come out negative. QP 84 gives the shift 15 + 84 / 6 = 29.
    flat14.fill(16383);
    ASSERT_EQ(qeviTransformResidual4x4Fwd_H264_32s_C1(flat14.data(), t32.data()), QEV_OK);
    EXPECT_EQ(t32[0], 262128);
    ASSERT_EQ(qeviQuantizeResidual4x4Fwd_H264_32s_C1(t32.data(), l32.data(), &num, &last, nullptr, rank.data(), 84, 1), QEV_OK);
    EXPECT_EQ(l32[0], 6);
    // The quantizer on its own leaves the count positive even though the only level is the DC. The
    // combined form below gets the same level and reports -1.
    EXPECT_EQ(num, 1);
    std::array<int16_t, 16> flat14s{};
    flat14s.fill(16383);
    ASSERT_EQ(qeviTransformQuantFwd4x4_H264_16s32s_C1(flat14s.data(), l32.data(), 84, &num, 1, rank.data(), &last, nullptr), QEV_OK);
    EXPECT_EQ(l32[0], 6);
    EXPECT_EQ(num, -1);
}

// ---- The in-place form and its level limit ----

TEST(FwdQuant4x4, InPlaceRefusesWholeBlocksAboveTheLevelLimit) {
    Ranks rank{};
    // Ranks 100 to 115 stay below 128, so the 7-bit mask on the stored last position leaves them
    // unchanged, and they cannot be mistaken for the 0 of an empty block.
    for (int k = 0; k < 16; ++k) rank[kZigzag4x4[k]] = static_cast<int16_t>(100 + k);
    struct Case {
        const char* what;
        std::array<int16_t, 16> block;
        int qp;
        bool refused;
    };
    // The two refused blocks put their one large level in different halves, at positions 0 and 8,
    // so a limit check that looked at only eight levels would accept one of them.
    std::array<int16_t, 16> flat400{}, secondHalf{}, justBelow{};
    flat400.fill(400);  // DC level 2560 at QP 0
    // Rows of 400, -400, -400, 400: only coefficient 8 (vertical frequency 2) is nonzero, 6400, level 2560.
    for (int p = 0; p < 16; ++p) secondHalf[p] = static_cast<int16_t>((p / 4 == 0 || p / 4 == 3) ? 400 : -400);
    // 322 is the largest flat value that is accepted: 323 has the DC 5168 and the level (5168 *
    // 13107 + 10922) >> 15 = 2067, above the limit of 2063.
    justBelow.fill(322);  // DC 5152: (5152 * 13107 + 10922) >> 15 = 2061
    const Case cases[] = {{"flat 400: the DC fails", flat400, 0, true},
                          {"only the second half fails", secondHalf, 0, true},
                          {"flat 322 stays below 2063", justBelow, 0, false}};
    for (const auto& c : cases) {
        // Each buffer takes a placement offset from its neighbours', so over the three rounds the
        // block, ranks and outputs meet in different combinations.
        for (uint64_t where = 0; where < 3; ++where) {
            SCOPED_TRACE(testing::Message() << c.what << " placement " << where);
            GuardedBlock<int16_t> block(16, placementFor(where));
            GuardedBlock<int16_t> rk(16, placementFor(where + 1));
            block.fill(c.block);
            rk.fill(rank);
            GuardedBlock<int8_t> num(1, placementFor(where));
            GuardedBlock<uint8_t> last(1, placementFor(where + 2));
            // Sentinels that differ from each other and from any expected result, so a refused
            // call that writes either output is noticed.
            num[0] = 55;
            last[0] = 66;
            const StatusCode st = qeviTransformQuantResidual_H264_16s_C1I(block.data(), c.qp, num.data(), 1, rk.data(), last.data());
            ASSERT_TRUE(block.slackIntact());
            Block x{};
            for (int p = 0; p < 16; ++p) x[p] = c.block[p];
            // The model follows the path of the combined 16-bit form: saturating transform,
            // default multipliers, intra rounding to match the flag 1 passed above, and a negated
            // count for a DC.
            const auto e = quantModel(forward4x4(x, Sat16{}), quantizer<uint16_t>(nullptr, c.qp), true, rank, Sat16{}, true);
            // The limit is symmetric and inclusive: levels from -2063 to 2063 are accepted.
            const bool over = std::any_of(e.level.begin(), e.level.end(), [](int64_t v) { return v > 2063 || v < -2063; });
            // Checks the table itself against the model, so a mistyped case cannot pass by testing
            // the wrong branch.
            ASSERT_EQ(over, c.refused);
            if (c.refused) {
                EXPECT_EQ(st, QEV_ERR_LEVEL);
                // The block is both source and destination, so a refusal has to leave the residual
                // as it was, with no level stored before the check has covered all sixteen.
                for (int p = 0; p < 16; ++p) EXPECT_EQ(block[p], c.block[p]) << p;
                EXPECT_EQ(num[0], 55);
                EXPECT_EQ(last[0], 66);
            } else {
                ASSERT_EQ(st, QEV_OK);
                for (int p = 0; p < 16; ++p) EXPECT_EQ(block[p], e.level[p]) << p;
                EXPECT_EQ(num[0], static_cast<int8_t>(e.num));
                // The last position is stored in 7 bits of an unsigned byte, so the model's rank
                // is masked the same way.
                EXPECT_EQ(last[0], e.last & 0x7F);
            }
        }
    }
}

// ---- Every form against its model ----

TEST(FwdQuant4x4, FormsMatchTheirModels) {
    // Covers the full range of the 32-bit forms; the 16-bit forms are skipped above QP 51, where
    // they refuse.
    for (int qp = 0; qp <= 87; ++qp) {
        // One generator per QP, so a failure can be repeated from the printed seed alone. Adding,
        // removing or reordering draws below changes all later inputs of that QP.
        Rng rng(0x41100 + static_cast<uint64_t>(qp));
        for (int iter = 0; iter < 24; ++iter) {
            SCOPED_TRACE(testing::Message() << "seed " << 0x41100 + qp << " QP " << qp << " iteration " << iter);
            const Kind kind = static_cast<Kind>(iter % 3);
            // Even iterations pass 1, odd ones alternate between 0 and -5, since any nonzero flag
            // must select intra rounding. The kind repeats every 3 iterations and the flag every
            // 4, so 24 iterations meet each pairing of the two cycles twice.
            const int intra = iter % 2 == 0 ? 1 : (iter % 4 == 1 ? 0 : -5);
            const Ranks rank = ranks(rng);
            const Placement where = placementFor(static_cast<uint64_t>(iter));
            const Placement other = placementFor(static_cast<uint64_t>(iter) + 1);
            GuardedBlock<int16_t> rk(16, other);
            rk.fill(rank);
            // All the quantizing calls of an iteration write these two, so checkLevels must run
            // right after the call it checks.
            GuardedBlock<int32_t> num(1, where), last(1, other);

            const Block x = residual(rng, kind);
            GuardedBlock<int16_t> src16(16, other);
            src16.fill(x);
            GuardedBlock<int32_t> src32(16, where);
            src32.fill(x);
            // Three versions of the same transform: saturated to 16 bits for the 16s forms,
            // wrapped to 32 bits for the 32s transform, and exact for the 16s32s form.
            const Block t16 = forward4x4(x, Sat16{});
            const Block t32 = forward4x4(x, Wrap32{});
            const Block tExact = forward4x4(x);

            // The guard areas are checked before the values. A failing ASSERT leaves only the
            // lambda, so the iteration goes on after it. withStats is off for the bare transforms,
            // which have no count or last position to write.
            auto checkLevels = [&](const Expected& e, auto& dst, const char* what, bool withStats = true) {
                ASSERT_TRUE(dst.slackIntact()) << what;
                for (int p = 0; p < 16; ++p) ASSERT_EQ(dst[p], e.level[p]) << what << " position " << p;
                if (withStats) {
                    ASSERT_EQ(num[0], e.num) << what;
                    ASSERT_EQ(last[0], e.last) << what;
                }
            };

            // The bare transforms.
            {
                GuardedBlock<int16_t> d16(16, where);
                GuardedBlock<int32_t> d32(16, other);
                ASSERT_EQ(qeviTransformResidual4x4Fwd_H264_16s_C1(src16.data(), d16.data()), QEV_OK);
                ASSERT_EQ(qeviTransformResidual4x4Fwd_H264_32s_C1(src32.data(), d32.data()), QEV_OK);
                checkLevels({t16, 0, 0}, d16, "fwd 16s", false);
                checkLevels({t32, 0, 0}, d32, "fwd 32s", false);
            }

            // Quantizers of coefficients: the saturated 16-bit transform output, or 32-bit coefficients.
            if (qp <= 51) {
                const Mult16 m = mult16(rng, qp % 6);
                GuardedBlock<uint16_t> mBuf(16, other);
                mBuf.fill(m.v);
                GuardedBlock<int16_t> c16(16, where), d16(16, other);
                // Extreme residuals are used directly as coefficients, which brings the 16-bit
                // limits to the quantizer at any position; other kinds supply real transform
                // output.
                c16.fill(kind == Kind::Extreme ? x : t16);
                Block c{};
                // The model reads the coefficients back from the buffer, so it works on exactly
                // the 16-bit values the quantizer is given.
                for (int p = 0; p < 16; ++p) c[p] = c16[p];
                ASSERT_EQ(qeviQuantizeResidual4x4Fwd_H264_16s_C1(c16.data(), d16.data(), num.data(), last.data(),
                                                                 m.null ? nullptr : mBuf.data(), rk.data(), qp, intra),
                          QEV_OK);
                // The library reads its multipliers from the guarded copy and the model from the
                // Mult16, which hold the same values; both take null in the same cases.
                checkLevels(quantModel(c, quantizer(m.arg(), qp), intra != 0, rank, Sat16{}, false), d16, "q 16s");

                const auto m32 = mult32(rng, qp % 6);
                GuardedBlock<int32_t> m32Buf(16, where);
                m32Buf.fill(m32);
                ASSERT_EQ(qeviQuantizeResidual4x4Fwd_H264_16s32s_C1(c16.data(), d16.data(), num.data(), last.data(),
                                                                    m32Buf.data(), rk.data(), qp, intra),
                          QEV_OK);
                // Multipliers are 32 bits wide and may be negative here, but the levels still
                // saturate to 16 bits.
                checkLevels(quantModel(c, quantizer(m32.data(), qp), intra != 0, rank, Sat16{}, false), d16, "q 16s32s");

                // Transform and quantize in one: the levels of quantizing the bare transform, the count negated for a DC.
                ASSERT_EQ(qeviTransformQuantFwd4x4_H264_16s_C1(src16.data(), d16.data(), qp, num.data(), intra,
                                                               rk.data(), last.data(), m.null ? nullptr : mBuf.data()),
                          QEV_OK);
                checkLevels(quantModel(t16, quantizer(m.arg(), qp), intra != 0, rank, Sat16{}, true), d16, "tq 16s");
            }
            {
                const bool useNull = rng.coin();
                // Drawn even when null is going to be passed, so the choice does not shift the
                // random sequence that follows.
                const auto m32 = mult32(rng, qp % 6);
                GuardedBlock<int32_t> m32Buf(16, other), c32(16, where), d32(16, other);
                m32Buf.fill(m32);
                // Drawn apart from x, so this quantizer also sees coefficients that no 16-bit
                // residual could produce.
                const Block c = coefficients32(rng);
                c32.fill(c);
                ASSERT_EQ(qeviQuantizeResidual4x4Fwd_H264_32s_C1(c32.data(), d32.data(), num.data(), last.data(),
                                                                 useNull ? nullptr : m32Buf.data(), rk.data(), qp, intra),
                          QEV_OK);
                checkLevels(quantModel(c, quantizer(useNull ? nullptr : m32.data(), qp), intra != 0, rank, Wrap32{}, false),
                            d32, "q 32s");

                const Mult16 m = mult16(rng, qp % 6);
                GuardedBlock<uint16_t> mBuf(16, where);
                mBuf.fill(m.v);
                ASSERT_EQ(qeviTransformQuantFwd4x4_H264_16s32s_C1(src16.data(), d32.data(), qp, num.data(), intra,
                                                                  rk.data(), last.data(), m.null ? nullptr : mBuf.data()),
                          QEV_OK);
                // The coefficients need no narrowing on this path: a 16-bit residual gives at most
                // 36 * 32768 = 1179648. Only the levels wrap to 32 bits.
                checkLevels(quantModel(tExact, quantizer(m.arg(), qp), intra != 0, rank, Wrap32{}, true), d32, "tq 16s32s");
            }
            // The in-place form: the levels of the 16s transform-and-quantize form with the defaults.
            if (qp <= 51) {
                // This form overwrites its input, so it works on a copy and x stays available for
                // the comparison after a refusal.
                GuardedBlock<int16_t> block(16, where);
                block.fill(x);
                GuardedBlock<int8_t> num8(1, other);
                GuardedBlock<uint8_t> last8(1, where);
                // The flag is an unsigned byte here: -5 becomes 251, still nonzero and so still
                // intra. The model below applies the same cast.
                const StatusCode st = qeviTransformQuantResidual_H264_16s_C1I(block.data(), qp, num8.data(),
                                                                              static_cast<uint8_t>(intra), rk.data(), last8.data());
                ASSERT_TRUE(block.slackIntact());
                const auto e = quantModel(t16, quantizer<uint16_t>(nullptr, qp), static_cast<uint8_t>(intra) != 0, rank,
                                          Sat16{}, true);
                // With random input the model decides whether the call has to refuse; both
                // outcomes are checked.
                const bool over = std::any_of(e.level.begin(), e.level.end(), [](int64_t v) { return v > 2063 || v < -2063; });
                if (over) {
                    ASSERT_EQ(st, QEV_ERR_LEVEL);
                    for (int p = 0; p < 16; ++p) ASSERT_EQ(block[p], x[p]);
                } else {
                    ASSERT_EQ(st, QEV_OK);
                    for (int p = 0; p < 16; ++p) ASSERT_EQ(block[p], e.level[p]) << "in place " << p;
                    ASSERT_EQ(num8[0], static_cast<int8_t>(e.num));
                    ASSERT_EQ(last8[0], e.last & 0x7F);
                }
            }
        }
    }
}

// ---- The exact transform and quantizer, and the forms against each other ----

TEST(FwdQuant4x4, FormsAgreeWithTheExactModelInRange) {
    Rng rng(0x41101);
    // Counts the iterations that reach the 16-bit comparison, which is skipped for high QPs and
    // for values that do not fit.
    int compared16 = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        SCOPED_TRACE(testing::Message() << "seed " << 0x41101 << " iteration " << iter);
        const int qp = static_cast<int>(rng.range(0, 87));
        const int intra = static_cast<int>(rng.range(0, 1));
        // Extreme residuals are left out, because the exact model holds only while nothing
        // saturates or wraps.
        const Kind kind = iter % 2 == 0 ? Kind::Video8 : Kind::Video14;
        const Block x = residual(rng, kind);
        const Ranks rank = ranks(rng);
        const Block exact = forward4x4(x);
        // The butterfly is the matrix product T X T'.
        ASSERT_EQ(exact, forwardCore4x4(x));
        std::array<int16_t, 16> x16{}, d16{};
        std::array<int32_t, 16> d32{}, e32{};
        for (int p = 0; p < 16; ++p) x16[p] = static_cast<int16_t>(x[p]);
        int32_t num = 0, last = 0, num32 = 0, last32 = 0;
        const Mult16 m = mult16(rng, qp % 6);
        // Copies the multipliers out of m, or the defaults if m is null, so the same set can be
        // handed to the 32-bit quantizer below.
        const Quantizer q = quantizer(m.arg(), qp);

        ASSERT_EQ(qeviTransformQuantFwd4x4_H264_16s32s_C1(x16.data(), d32.data(), qp, &num32, intra, rank.data(), &last32, m.arg()), QEV_OK);
        // No narrowing is applied because none is needed: the largest 14-bit case is about 589788
        // * 65535 / 2^11, near 18.9 million, well inside 32 bits.
        const auto e = quantModel(exact, q, intra != 0, rank, Exact{}, true);
        for (int p = 0; p < 16; ++p) ASSERT_EQ(d32[p], e.level[p]);
        // The 32s quantizer of the exact coefficients gives the same levels (its count is not negated).
        std::array<int32_t, 16> c32{}, m32{};
        for (int p = 0; p < 16; ++p) {
            c32[p] = static_cast<int32_t>(exact[p]);
            // For a null m these are the defaults, and the call below then passes null instead of
            // them, because passing them would select the shift 11 + QP / 6 in place of 15 + QP /
            // 6.
            m32[p] = static_cast<int32_t>(q.m[p]);
        }
        ASSERT_EQ(qeviQuantizeResidual4x4Fwd_H264_32s_C1(c32.data(), e32.data(), &num, &last, m.null ? nullptr : m32.data(), rank.data(), qp, intra), QEV_OK);
        ASSERT_EQ(e32, d32);
        // The sign is taken off the model's count, since it was built for the combined form, which
        // negates it for a nonzero DC.
        ASSERT_EQ(num, e.num < 0 ? -e.num : e.num);
        ASSERT_EQ(last, last32);

        // 8-bit video never saturates the 16-bit forms: they equal the 32-bit ones.
        const bool fits = std::all_of(e.level.begin(), e.level.end(), [](int64_t v) { return in16(v); }) &&
                          std::all_of(exact.begin(), exact.end(), [](int64_t v) { return in16(v); });
        if (qp <= 51 && fits) {
            ++compared16;
            // num and last still hold the results of the 32-bit quantizer and are overwritten
            // here. Both combined forms negate the count for a DC, so the comparison with num32
            // includes the sign.
            ASSERT_EQ(qeviTransformQuantFwd4x4_H264_16s_C1(x16.data(), d16.data(), qp, &num, intra, rank.data(), &last, m.arg()), QEV_OK);
            for (int p = 0; p < 16; ++p) ASSERT_EQ(d16[p], d32[p]);
            ASSERT_EQ(num, num32);
            ASSERT_EQ(last, last32);
        }
    }
    // Keeps the comparison above from passing by never running. QPs up to 51 make up 52 of the 88
    // possible values, so about 1770 of the 3000 iterations are candidates before the fit test.
    EXPECT_GT(compared16, 600);
}

// Forward transform and quantization, then dequantization and the inverse
// transform of the decoder side, give an 8-bit residual back within the
// quantization error.
TEST(FwdQuant4x4, RoundTripOfVideoStaysWithinTheQuantizationError) {
    // Quantizer step sizes for QP 0 to 5. The step doubles with every 6 QPs.
    static constexpr double kStep[6] = {0.625, 0.6875, 0.8125, 0.875, 1.0, 1.125};
    Rng rng(0x41102);
    Ranks rank{};
    for (int k = 0; k < 16; ++k) rank[kZigzag4x4[k]] = static_cast<int16_t>(k);
    for (int iter = 0; iter < 2000; ++iter) {
        // Walks through the QPs in turn, so each of the 52 is tried at least 38 times.
        const int qp = iter % 52;
        SCOPED_TRACE(testing::Message() << "seed " << 0x41102 << " iteration " << iter << " QP " << qp);
        const Block x = residual(rng, Kind::Video8);
        std::array<int16_t, 16> in{}, levels{};
        for (int p = 0; p < 16; ++p) in[p] = static_cast<int16_t>(x[p]);
        int32_t num = 0, last = 0;
        ASSERT_EQ(qeviTransformQuantFwd4x4_H264_16s_C1(in.data(), levels.data(), qp, &num, iter % 2, rank.data(), &last, nullptr), QEV_OK);
        std::array<uint8_t, 16> pred{}, rec{};
        // Mid-grey prediction: residuals from -128 to 127 can be reconstructed without leaving the
        // 8-bit sample range.
        pred.fill(128);
        ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(pred.data(), 4, levels.data(), nullptr, rec.data(), 4, qp, 1, nullptr), QEV_OK);
        double squared = 0;
        int64_t worst = 0;
        for (int p = 0; p < 16; ++p) {
            // Subtracting the prediction turns the reconstructed sample back into a residual that
            // can be compared with the input.
            const int64_t err = int64_t{rec[p]} - 128 - x[p];
            if (128 + x[p] < 0 || 128 + x[p] > 255) continue;  // clipped samples say nothing
            squared += static_cast<double>(err * err);
            worst = std::max(worst, err < 0 ? -err : err);
        }
        // At QP 28, for example, this is 1.0 * 2^4 = 16.
        const double step = kStep[qp % 6] * static_cast<double>(1 << (qp / 6));
        // The mean squared error may not exceed the square of one step. The sum is always divided
        // by 16, so a skipped sample counts as one without error.
        ASSERT_LE(squared / 16, step * step);
        // Below QP 6 the step is at most 1.125, so single samples are bounded as well as the mean:
        // none may be off by more than 2.
        if (qp < 6) ASSERT_LE(worst, 2);
    }
}

}  // namespace
