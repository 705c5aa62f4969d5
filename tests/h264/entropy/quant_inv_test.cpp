// Inverse quantization with level-scale rows: the 4x4 dequantize, transform and
// add forms (16s and 32s) and the chroma 2x2, chroma 2x4 and luma DC forms,
// against scalar models of their saturate-or-wrap rules and against the exact
// clauses 8.5.10 to 8.5.12 wherever nothing overflows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/h264_transform_model.h"
#include "support/random.h"

namespace {

using namespace qevtest::h264;
using qevtest::GuardedArray;
using qevtest::GuardedPlane;
using qevtest::Rng;

using Row = std::array<int16_t, 16>;

// ---- Inputs ----

int16_t stress16(Rng& rng) {
    // The picks put both 16-bit extremes, zero and the units next to it into one draw in four.
    // Another quarter is small values and the default, taken for 2 and 3, gives half the draws the
    // full range, so saturating, wrapping and ordinary inputs mix within one block.
    static constexpr int16_t kPicks[] = {-32768, 32767, -32767, 0, 1, -1, 4096, -2048};
    switch (rng.range(0, 3)) {
        case 0: return kPicks[rng.range(0, 7)];
        case 1: return static_cast<int16_t>(rng.range(-300, 300));
        default: return static_cast<int16_t>(rng.range(-32768, 32767));
    }
}
// Same mix as stress16 but for 32-bit inputs. Casting the generator's output keeps its low 32
// bits, so half of the draws are arbitrary bit patterns whose products with a scale overflow 32
// bits more often than not.
int32_t stress32(Rng& rng) {
    static constexpr int32_t kPicks[] = {INT32_MIN, INT32_MAX, -1, 0, 1, 1 << 30, -(1 << 24), 65535};
    switch (rng.range(0, 3)) {
        case 0: return kPicks[rng.range(0, 7)];
        case 1: return static_cast<int32_t>(rng.range(-5000, 5000));
        default: return static_cast<int32_t>(rng.next());
    }
}

// A level-scale row made by the scaling-level export from a random list.
Row generatedRow(Rng& rng, int m) {
    uint8_t list[16];
    const int kind = static_cast<int>(rng.range(0, 2));
    // Kind 0 is the flat list of 16s, kind 1 stays near ordinary weights and kind 2 uses nearly
    // the whole byte range. No kind yields a weight of 0, which weightLevels relies on because it
    // divides by the row made here.
    for (auto& w : list) w = static_cast<uint8_t>(kind == 0 ? 16 : (kind == 1 ? rng.range(4, 40) : rng.range(1, 255)));
    Row inv{};
    // The export fills the forward row in the same call, so it needs this buffer even though only
    // the inverse row is returned.
    uint16_t fwd[16];
    // A gtest ASSERT cannot be used in a function that returns a value, so a refusal is recorded
    // as a failure and the test goes on with whatever inv holds.
    EXPECT_EQ(qeviGenScaleLevel4x4_H264_8u16s_C1(list, inv.data(), fwd, m), QEV_OK);
    return inv;
}

// Chooses the level-scale argument: null (the flat row), a generated row, or (stress) any 16-bit values.
struct ScaleChoice {
    // When set, the export gets a null pointer while row still holds the flat values, so the
    // models and the standard's functions can use row in both cases.
    bool null;
    Row row;
    // The pointer leads into this object, so the ScaleChoice must outlive the call that receives
    // it; the tests keep it in a local for the whole iteration.
    const int16_t* arg() const { return null ? nullptr : row.data(); }
};
// A third of the choices are null. Of the others, stress turns about half into arbitrary 16-bit
// rows, which may hold zero and negative scales; without stress the entries come from positive
// weights only, as weightLevels needs.
ScaleChoice chooseScale(Rng& rng, int m, bool stress) {
    // Starting from the flat row for m keeps the null choice consistent: what the export has to
    // assume for null is exactly what the models read from row.
    ScaleChoice s{rng.range(0, 2) == 0, flatLevelScale4x4(m)};
    if (!s.null) {
        // The order of the test matters for repeatability: without stress no coin is drawn, so
        // swapping the operands would shift the random sequence of all later inputs.
        if (stress && rng.coin()) {
            for (auto& v : s.row) v = stress16(rng);
        } else {
            s.row = generatedRow(rng, m);
        }
    }
    return s;
}

// Levels as an encoder using the row's scaling list would make them: the flat
// levels divided by weight / 16 (the row holds weight * normAdjust).
std::array<int64_t, 16> weightLevels(std::array<int64_t, 16> levels, const Row& row, int m) {
    // The division truncates toward zero and row[p] must not be 0. With the flat row the level is
    // unchanged. With weight 32 and normAdjust 10 the row holds 320, and level 10 becomes 10 * 160
    // / 320 = 5, so the dequantized value stays about the same.
    for (int p = 0; p < 16; ++p) levels[p] = levels[p] * 16 * normAdjust4x4(m, p / 4, p % 4) / row[p];
    return levels;
}

// ---- Models of the exports' widths ----

// Clause 8.5.12.1 for one coefficient, exact.
int64_t dequantExact(int64_t c, int64_t w, int qp) { return scale4x4(c, qp, w); }

// residual is what the coefficient array must hold after the call, which is the residual itself
// only when bit 0 of ac is set; otherwise it is the untouched input levels.
struct AddPredResult16 {
    std::array<uint8_t, 16> out;
    Row residual;
};

// Models the export's 16-bit arithmetic step by step. The full path saturates after the
// dequantization and after every addition, while the DC-only path computes wide and wraps once at
// the end, so the two can differ for large values and must not be merged.
AddPredResult16 modelAddPred16(const std::array<uint8_t, 16>& pred, const Row& c, const int16_t* pDC, int ac, int qp,
                               const Row& w) {
    // Copying c first gives the DC-only path its expected coefficients; the full path overwrites
    // them below.
    AddPredResult16 res{{}, c};
    std::array<int32_t, 16> r{};
    if ((ac & 1) != 0) {
        Row d{};
        // Each product is scaled exactly in 64 bits and saturated only afterwards. Entry 0 is
        // scaled too, but a given pDC then replaces it unscaled, so *pDC must be an already
        // dequantized value.
        for (int p = 0; p < 16; ++p) d[p] = sat16(dequantExact(c[p], w[p], qp));
        if (pDC != nullptr) d[0] = *pDC;
        // One 4-point inverse transform with saturation after every sum. With x0 = x2 = 32767, e
        // is 32767 and not 65534, and o[0] and o[3] are then built from that clamped value, so the
        // order of the additions is part of the expected result.
        auto pass = [](int32_t x0, int32_t x1, int32_t x2, int32_t x3, int32_t* o) {
            const int32_t e = sat16(x0 + x2), f = sat16(x0 - x2), g = sat16((x1 >> 1) - x3), h = sat16(x1 + (x3 >> 1));
            o[0] = sat16(e + h);
            o[1] = sat16(f + g);
            o[2] = sat16(f - g);
            o[3] = sat16(e - h);
        };
        int32_t t[16], o[4];
        // Rows come first and columns second. Exact arithmetic without the halving shifts would
        // allow either order, but here both the shifts and the saturation make the result depend
        // on it.
        for (int i = 0; i < 4; ++i) {
            pass(d[4 * i], d[4 * i + 1], d[4 * i + 2], d[4 * i + 3], o);
            for (int j = 0; j < 4; ++j) t[4 * i + j] = o[j];
        }
        for (int j = 0; j < 4; ++j) {
            pass(t[j], t[4 + j], t[8 + j], t[12 + j], o);
            // The rounding constant is added with saturation before the shift, so the residual
            // lies between -512 and 511: 32767 >> 6 = 511 at the top and (-32768 + 32) >> 6 = -512
            // at the bottom.
            for (int i = 0; i < 4; ++i) r[4 * i + j] = sat16(o[i] + 32) >> 6;
        }
        for (int p = 0; p < 16; ++p) res.residual[p] = static_cast<int16_t>(r[p]);
    } else {
        // The dequantized DC is kept in 64 bits without saturation, unlike entry 0 of the full
        // path.
        const int64_t dc = pDC != nullptr ? *pDC : dequantExact(c[0], w[0], qp);
        // The sum with 32 is wide and only the shifted result wraps to 16 bits. A DC of 32747
        // gives 32779 >> 6 = 512 here, where the full path gives 511. All sixteen positions take
        // the same value.
        r.fill(wrap16((dc + 32) >> 6));
    }
    for (int p = 0; p < 16; ++p) res.out[p] = static_cast<uint8_t>(clip3(0, 255, pred[p] + r[p]));
    return res;
}

// 32-bit wrapping forms, in unsigned arithmetic.
int32_t dequantWrap32(int32_t c, int32_t w, int qp) {
    // The product is formed in 64 bits, where it needs at most 47 bits including the sign, and cut
    // to its low 32. Holding it unsigned lets the shift and the rounding addition below wrap
    // without signed overflow.
    const uint32_t p = static_cast<uint32_t>(wrap32(int64_t{c} * w));
    // From QP 24 on the scale is a left shift, up to 10 places at QP 87; bits pushed past bit 31
    // are dropped, with no saturation.
    if (qp >= 24) return static_cast<int32_t>(p << (qp / 6 - 4));
    // The cast back to signed comes before the right shift so that negative values keep their
    // sign. At QP 0 with scale 160, level -1 gives (-160 + 8) >> 4 = -10, rounding down from -9.5.
    // The shift count 4 - qp / 6 stays between 1 and 4 because QP is below 24 here.
    return static_cast<int32_t>(p + (1u << (3 - qp / 6))) >> (4 - qp / 6);
}

// As for the 16-bit result, residual equals the input levels when bit 0 of ac is clear.
struct AddPredResult32 {
    std::array<uint16_t, 16> out;
    std::array<int32_t, 16> residual;
};

// The 32-bit counterpart of modelAddPred16: nothing saturates before the final clip, and overflow
// wraps. Levels, DC and residual keep 32 bits, and the sample range comes from bitDepth instead of
// being fixed at 255.
AddPredResult32 modelAddPred32(const std::array<uint16_t, 16>& pred, const std::array<int32_t, 16>& c,
                               const int32_t* pDC, int ac, int qp, int bitDepth, const Row& w) {
    AddPredResult32 res{{}, c};
    // The residual is widened to 64 bits so that adding the prediction to a value near the 32-bit
    // limits cannot overflow before the clip.
    std::array<int64_t, 16> r{};
    if ((ac & 1) != 0) {
        std::array<int32_t, 16> d{};
        for (int p = 0; p < 16; ++p) d[p] = dequantWrap32(c[p], w[p], qp);
        if (pDC != nullptr) d[0] = *pDC;
        // modelInv32 returns the residual already rounded and shifted, so it is both stored as the
        // expected coefficients and added to the prediction without further scaling.
        res.residual = modelInv32(d);
        for (int p = 0; p < 16; ++p) r[p] = res.residual[p];
    } else {
        const int32_t dc = pDC != nullptr ? *pDC : dequantWrap32(c[0], w[0], qp);
        // The addition wraps before the shift, the reverse of the 16-bit DC path. A DC of
        // INT32_MAX plus 32 becomes a large negative number, so the residual is -2^25 and the
        // samples clip to 0 instead of to the maximum.
        r.fill(wrap32(int64_t{dc} + 32) >> 6);
    }
    for (int p = 0; p < 16; ++p) res.out[p] = static_cast<uint16_t>(clip3(0, (1 << bitDepth) - 1, pred[p] + r[p]));
    return res;
}

// The DC forms use one scale for all positions, entry 0 of the row. m matters only for a null row,
// where m = 0 gives 16 * 10 = 160; callers must pass the remainder that belongs to the QP they
// scale with.
int dcScale(const int16_t* row, int m) { return row != nullptr ? row[0] : 16 * kV4x4[m][0]; }

// The 2x2 transform is computed exactly in 64 bits, at most 2^17 in size, so overflow is decided
// only in the scaling step.
std::array<int16_t, 4> modelChroma2x2_16(const std::array<int16_t, 4>& c, int qp, const int16_t* row) {
    const int64_t w = dcScale(row, qp % 6), q6 = qp / 6;
    const int64_t f[4] = {int64_t{c[0]} + c[1] + c[2] + c[3], int64_t{c[0]} - c[1] + c[2] - c[3],
                          int64_t{c[0]} + c[1] - c[2] - c[3], int64_t{c[0]} - c[1] - c[2] + c[3]};
    std::array<int16_t, 4> out{};
    // There is no rounding term, and the overflow rule changes at QP 30. With four levels of 32767
    // and scale 160 the sum is 131068: at QP 24 the value 131068 * 160 >> 1 = 10485440 wraps to
    // -320, while at QP 30 it saturates to 32767.
    for (int p = 0; p < 4; ++p) out[p] = q6 < 5 ? wrap16((f[p] * w) >> (5 - q6)) : sat16((f[p] * w) << (q6 - 5));
    return out;
}

// Same transform as the 16-bit form but with no saturation at any QP: below QP 30 the wrapped
// product is shifted right, from there on it is shifted left and loses its high bits.
std::array<int32_t, 4> modelChroma2x2_32(const std::array<int32_t, 4>& c, int qp, const int16_t* row) {
    const int64_t w = dcScale(row, qp % 6);
    const int q6 = qp / 6;
    const int64_t f[4] = {int64_t{c[0]} + c[1] + c[2] + c[3], int64_t{c[0]} - c[1] + c[2] - c[3],
                          int64_t{c[0]} + c[1] - c[2] - c[3], int64_t{c[0]} - c[1] - c[2] + c[3]};
    std::array<int32_t, 4> out{};
    for (int p = 0; p < 4; ++p) {
        // Wrapping the sum before the multiplication and the product after it leaves the same low
        // 32 bits as the exact product. Only the right shift in the next step shows the loss,
        // since it would have brought higher bits down.
        const uint32_t prod = static_cast<uint32_t>(wrap32(int64_t{wrap32(f[p])} * w));
        out[p] = q6 < 5 ? static_cast<int32_t>(prod) >> (5 - q6) : static_cast<int32_t>(prod << (q6 - 5));
    }
    return out;
}

// The DC rule split at q6 = 6 (clauses 8.5.10 and 8.5.11.2 for 4:2:2).
int16_t dcRule16(int64_t f, int64_t w, int q6) {
    // From QP 36 on the result wraps and below it the result is rounded and saturated, the
    // opposite of the 2x2 rule, which wraps on its right shift and saturates on its left shift.
    // With f = 1 and w = 160, q6 = 0 gives (160 + 32) >> 6 = 3 and q6 = 5 gives (160 + 1) >> 1 =
    // 80. Multiplying by a power of two stands in for a left shift of a possibly negative product.
    return q6 >= 6 ? wrap16(f * w * (int64_t{1} << (q6 - 6)))
                   : sat16((f * w + (int64_t{1} << (5 - q6))) >> (6 - q6));
}
int32_t dcRule32(int32_t f, int64_t w, int q6) {
    // w is 64 bits wide, so the multiplication itself cannot overflow; only its low 32 bits go on.
    // The rounding addition in the right-shift case wraps as well, and the cast before that shift
    // keeps the sign.
    const uint32_t prod = static_cast<uint32_t>(wrap32(f * w));
    return q6 >= 6 ? static_cast<int32_t>(prod << (q6 - 6))
                   : static_cast<int32_t>(prod + (1u << (5 - q6))) >> (6 - q6);
}

std::array<int16_t, 8> modelChroma2x4_16(const std::array<int16_t, 8>& c, int qp, const int16_t* row) {
    // The 4:2:2 DC form scales with QP + 3, and both the scale index and the shift must come from
    // that sum. QP 33 therefore acts as 36: remainder 0 and q6 = 6, the first value on the
    // wrapping side of dcRule16.
    const int qpDc = qp + 3;
    const int64_t w = dcScale(row, qpDc % 6);
    // Row pair sums and differences and their negations, exact then saturated;
    // the 4-point column transform wraps in 16 bits.
    int16_t pos[2][4], neg[2][4];
    // The negated sums are saturated on their own and not derived from pos. A row sum of 65534
    // gives pos 32767 but neg -32768, and a row sum of -65536 gives pos -32768 but neg 32767, so
    // using -pos would be off by one at both ends.
    for (int r = 0; r < 4; ++r) {
        const int64_t s = int64_t{c[2 * r]} + c[2 * r + 1], d = int64_t{c[2 * r]} - c[2 * r + 1];
        pos[0][r] = sat16(s);
        pos[1][r] = sat16(d);
        neg[0][r] = sat16(-s);
        neg[1][r] = sat16(-d);
    }
    std::array<int16_t, 8> out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j) {
            int64_t f = 0;
            // Only the sign of the matrix entry is used, choosing the stored value or its stored
            // negation. The sum is exact here and is wrapped to 16 bits before scaling: four
            // values of 32767 add up to 131068, which wraps to -4.
            for (int r = 0; r < 4; ++r) f += kHadamard4[i][r] > 0 ? pos[j][r] : neg[j][r];
            out[2 * i + j] = dcRule16(wrap16(f), w, qpDc / 6);
        }
    return out;
}

// The 32-bit 4:2:2 form has no saturated intermediates, so the whole 2x4 transform can be summed
// exactly in 64 bits and wrapped once before dcRule32.
std::array<int32_t, 8> modelChroma2x4_32(const std::array<int32_t, 8>& c, int qp, const int16_t* row) {
    const int qpDc = qp + 3;
    const int64_t w = dcScale(row, qpDc % 6);
    std::array<int32_t, 8> out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j) {
            int64_t f = 0;
            for (int r = 0; r < 4; ++r)
                f += kHadamard4[i][r] * (j == 0 ? int64_t{c[2 * r]} + c[2 * r + 1] : int64_t{c[2 * r]} - c[2 * r + 1]);
            out[2 * i + j] = dcRule32(wrap32(f), w, qpDc / 6);
        }
    return out;
}

// Saturating butterflies s = x0 + x1, d = x0 - x1, t = x2 + x3, u = x2 - x3;
// s + t, s - t, d - u, d + u; first down the columns, then along the rows.
std::array<int16_t, 16> modelLumaDc16(const std::array<int16_t, 16>& c, int qp, const int16_t* row) {
    // Works in place on four values. All of s, d, t and u are taken before the first write,
    // because each output needs two of them. For 20000, 20000, -20000, -20000 the clamped s and t
    // are 32767 and -32768, so the first output is -1 where exact arithmetic gives 0.
    auto bfly = [](int32_t* x) {
        const int32_t s = sat16(x[0] + x[1]), d = sat16(x[0] - x[1]), t = sat16(x[2] + x[3]), u = sat16(x[2] - x[3]);
        x[0] = sat16(s + t);
        x[1] = sat16(s - t);
        x[2] = sat16(d - u);
        x[3] = sat16(d + u);
    };
    // The working copy is 32 bits wide so that a sum of two 16-bit values is exact before sat16
    // clamps it.
    int32_t m[16];
    for (int p = 0; p < 16; ++p) m[p] = c[p];
    // Columns must go first: with saturation inside the butterfly, doing the rows first can clamp
    // different sums and change the result.
    for (int j = 0; j < 4; ++j) {
        int32_t col[4] = {m[j], m[4 + j], m[8 + j], m[12 + j]};
        bfly(col);
        for (int i = 0; i < 4; ++i) m[4 * i + j] = col[i];
    }
    for (int i = 0; i < 4; ++i) bfly(&m[4 * i]);
    std::array<int16_t, 16> out{};
    // The values are within 16 bits after the last butterfly, so unlike the 2x4 form no wrap is
    // needed before the scaling rule.
    for (int p = 0; p < 16; ++p) out[p] = dcRule16(m[p], dcScale(row, qp % 6), qp / 6);
    return out;
}

std::array<int32_t, 16> modelLumaDc32(const std::array<int32_t, 16>& c, int qp, const int16_t* row) {
    std::array<int64_t, 16> c64{};
    for (int p = 0; p < 16; ++p) c64[p] = c[p];
    const auto f = hadamard4x4(c64);  // exact; wrapping keeps its low 32 bits
    std::array<int32_t, 16> out{};
    // The transform sums sixteen 32-bit levels, at most 2^35 in size, which the 64-bit array holds
    // exactly.
    for (int p = 0; p < 16; ++p) out[p] = dcRule32(wrap32(f[p]), dcScale(row, qp % 6), qp / 6);
    return out;
}

// ---- Argument checks ----

TEST(QuantInv, RefusesInTheDocumentedOrderAndWritesNothing) {
    // Four rows of 16 bytes, or of 16 samples with a step of 32 bytes, fill these arrays, so the
    // accepted calls at the end of the test stay inside them too.
    alignas(16) uint8_t pred8[64] = {}, dst8[64] = {};
    alignas(16) uint16_t pred16[64] = {}, dst16[64] = {};
    alignas(16) int16_t c16[16] = {};
    alignas(16) int32_t c32[16] = {};
    // The fill values are markers: 0xA5 in every destination byte, which reads as 0xA5A5 in 16-bit
    // samples, and 7 in every coefficient. A refused call that has already written something is
    // likely to disturb one of them.
    std::memset(dst8, 0xA5, sizeof dst8);
    std::memset(dst16, 0xA5, sizeof dst16);
    for (auto& v : c16) v = 7;
    for (auto& v : c32) v = 7;
    using Call = std::function<StatusCode()>;
    // Each call is wrapped in a function so that it runs inside the loop and the arrays can be
    // checked directly after it, which ties any stray write to its case.
    struct Case {
        const char* what;
        Call call;
        StatusCode expected;
    };
    // Several null-pointer cases also carry a bad QP or bit depth and still expect the null error,
    // which fixes the order of the tests: pointers first, ranges second. The out-of-range cases
    // pass valid pointers so that only the range test can refuse them.
    const Case cases[] = {
        {"16s pred null", [&] { return qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(nullptr, 16, c16, nullptr, dst8, 16, -1, 1, nullptr); }, QEV_ERR_NULL_PTR},
        {"16s dst null", [&] { return qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(pred8, 16, c16, nullptr, nullptr, 16, 0, 1, nullptr); }, QEV_ERR_NULL_PTR},
        {"16s coefs null", [&] { return qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(pred8, 16, nullptr, nullptr, dst8, 16, 0, 1, nullptr); }, QEV_ERR_NULL_PTR},
        {"16s QP -1", [&] { return qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(pred8, 16, c16, nullptr, dst8, 16, -1, 1, nullptr); }, QEV_ERR_RANGE},
        {"16s QP 52", [&] { return qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(pred8, 16, c16, nullptr, dst8, 16, 52, 0, nullptr); }, QEV_ERR_RANGE},
        // The QP test of the scale-row path works on QP - 24 modulo 2^32: the ends of the int range.
        {"16s QP INT32_MIN with a scale row", [&] { return qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(pred8, 16, c16, nullptr, dst8, 16, INT32_MIN, 1, c16); }, QEV_ERR_RANGE},
        {"16s QP INT32_MIN + 24 with a scale row", [&] { return qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(pred8, 16, c16, nullptr, dst8, 16, INT32_MIN + 24, 1, c16); }, QEV_ERR_RANGE},
        {"16s QP INT32_MAX with a scale row", [&] { return qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(pred8, 16, c16, nullptr, dst8, 16, INT32_MAX, 1, c16); }, QEV_ERR_RANGE},
        {"32s pred null", [&] { return qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(nullptr, 32, c32, nullptr, dst16, 32, 99, 1, 8, nullptr); }, QEV_ERR_NULL_PTR},
        {"32s coefs null", [&] { return qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(pred16, 32, nullptr, nullptr, dst16, 32, 0, 1, 10, nullptr); }, QEV_ERR_NULL_PTR},
        {"32s dst null", [&] { return qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(pred16, 32, c32, nullptr, nullptr, 32, 0, 1, 10, nullptr); }, QEV_ERR_NULL_PTR},
        {"32s QP 88 and bit depth 8", [&] { return qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(pred16, 32, c32, nullptr, dst16, 32, 88, 1, 8, nullptr); }, QEV_ERR_RANGE},
        {"32s QP -1", [&] { return qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(pred16, 32, c32, nullptr, dst16, 32, -1, 1, 10, nullptr); }, QEV_ERR_RANGE},
        {"32s bit depth 8", [&] { return qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(pred16, 32, c32, nullptr, dst16, 32, 0, 1, 8, nullptr); }, QEV_ERR_RANGE},
        {"32s bit depth 15", [&] { return qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(pred16, 32, c32, nullptr, dst16, 32, 0, 0, 15, nullptr); }, QEV_ERR_RANGE},
        {"32s bit depth -1", [&] { return qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(pred16, 32, c32, nullptr, dst16, 32, 0, 1, -1, nullptr); }, QEV_ERR_RANGE},
        {"2x2 16s null", [&] { return qeviTransformQuantInvChromaDC2x2_H264_16s_C1I(nullptr, 99, nullptr); }, QEV_ERR_NULL_PTR},
        {"2x2 16s QP 40", [&] { return qeviTransformQuantInvChromaDC2x2_H264_16s_C1I(c16, 40, nullptr); }, QEV_ERR_RANGE},
        {"2x2 16s QP -1", [&] { return qeviTransformQuantInvChromaDC2x2_H264_16s_C1I(c16, -1, nullptr); }, QEV_ERR_RANGE},
        {"2x2 32s null", [&] { return qeviTransformQuantInvChromaDC2x2_H264_32s_C1I(nullptr, 0, nullptr); }, QEV_ERR_NULL_PTR},
        {"2x2 32s QP 76", [&] { return qeviTransformQuantInvChromaDC2x2_H264_32s_C1I(c32, 76, nullptr); }, QEV_ERR_RANGE},
        {"2x4 16s null", [&] { return qeviTransformQuantInvChromaDC2x4_H264_16s_C1I(nullptr, 0, nullptr); }, QEV_ERR_NULL_PTR},
        {"2x4 16s QP 40", [&] { return qeviTransformQuantInvChromaDC2x4_H264_16s_C1I(c16, 40, nullptr); }, QEV_ERR_RANGE},
        {"2x4 32s null", [&] { return qeviTransformQuantInvChromaDC2x4_H264_32s_C1I(nullptr, 0, nullptr); }, QEV_ERR_NULL_PTR},
        {"2x4 32s QP 76", [&] { return qeviTransformQuantInvChromaDC2x4_H264_32s_C1I(c32, 76, nullptr); }, QEV_ERR_RANGE},
        {"2x4 32s QP -1", [&] { return qeviTransformQuantInvChromaDC2x4_H264_32s_C1I(c32, -1, nullptr); }, QEV_ERR_RANGE},
        {"luma 16s null", [&] { return qeviTransformQuantInvLumaDC4x4_H264_16s_C1I(nullptr, 0, nullptr); }, QEV_ERR_NULL_PTR},
        {"luma 16s QP 52", [&] { return qeviTransformQuantInvLumaDC4x4_H264_16s_C1I(c16, 52, nullptr); }, QEV_ERR_RANGE},
        {"luma 32s null", [&] { return qeviTransformQuantInvLumaDC4x4_H264_32s_C1I(nullptr, 0, nullptr); }, QEV_ERR_NULL_PTR},
        {"luma 32s QP 88", [&] { return qeviTransformQuantInvLumaDC4x4_H264_32s_C1I(c32, 88, nullptr); }, QEV_ERR_RANGE},
        {"luma 32s QP min", [&] { return qeviTransformQuantInvLumaDC4x4_H264_32s_C1I(c32, INT32_MIN, nullptr); }, QEV_ERR_RANGE},
    };
    for (const auto& c : cases) {
        // A wrong status lets the loop continue with the next case, but a disturbed marker stops
        // the test, since the arrays are shared and all later cases would report the same damage.
        EXPECT_EQ(c.call(), c.expected) << c.what;
        for (int16_t v : c16) ASSERT_EQ(v, 7) << c.what;
        for (int32_t v : c32) ASSERT_EQ(v, 7) << c.what;
        for (uint8_t v : dst8) ASSERT_EQ(v, 0xA5) << c.what;
        for (uint16_t v : dst16) ASSERT_EQ(v, 0xA5A5) << c.what;
    }
    // The edges of each range are accepted.
    EXPECT_EQ(qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(pred16, 32, c32, nullptr, dst16, 32, 87, 1, 9, nullptr), QEV_OK);
    // The accepted calls may change the coefficients and destinations, so they have to follow the
    // loop that expects the markers. Only their status is checked.
    EXPECT_EQ(qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(pred16, 32, c32, nullptr, dst16, 32, 0, 1, 14, nullptr), QEV_OK);
    EXPECT_EQ(qeviTransformQuantInvChromaDC2x2_H264_16s_C1I(c16, 39, nullptr), QEV_OK);
    EXPECT_EQ(qeviTransformQuantInvChromaDC2x4_H264_32s_C1I(c32, 75, nullptr), QEV_OK);
}

// ---- 4x4 dequantize, transform and add ----

TEST(QuantInvAddPred16s, PinnedCases) {
    // The samples run from 0 to 150 and are all different, so a swapped row or column shows up,
    // and adding 1 cannot clip.
    std::array<uint8_t, 16> pred{};
    for (int p = 0; p < 16; ++p) pred[p] = static_cast<uint8_t>(10 * p);
    uint8_t dst[16];
    // ac 0, QP 0, c[0] = 4, flat row: D = (640 + 8) >> 4 = 40, R = (40 + 32) >> 6 = 1; the levels stay.
    Row c{};
    c[0] = 4;
    // An AC level that must neither reach the samples nor be changed while bit 0 of ac is clear.
    c[5] = 99;
    ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(pred.data(), 4, c.data(), nullptr, dst, 4, 0, 0, nullptr), QEV_OK);
    for (int p = 0; p < 16; ++p) EXPECT_EQ(dst[p], pred[p] + 1);
    EXPECT_EQ(c[0], 4);
    EXPECT_EQ(c[5], 99);
    // ac 2 has bit 0 clear: the same DC-only path.
    ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(pred.data(), 4, c.data(), nullptr, dst, 4, 0, 2, nullptr), QEV_OK);
    EXPECT_EQ(c[5], 99);

    // A flat prediction of 100 with zero levels stays 100: the rounding 32 is added once.
    std::array<uint8_t, 16> flat{};
    flat.fill(100);
    c.fill(0);
    ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(flat.data(), 4, c.data(), nullptr, dst, 4, 28, 1, nullptr), QEV_OK);
    for (uint8_t v : dst) EXPECT_EQ(v, 100);
    // The rounding saturates: x = 32747 gives sat16(x + 32) >> 6 = 511, not 512.
    const int16_t dc = 32747;
    // The DC passes through both transform passes unchanged to all sixteen positions, so each one
    // meets the rounding edge; added to 100, the residual 511 clips to 255.
    ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(flat.data(), 4, c.data(), &dc, dst, 4, 28, 1, nullptr), QEV_OK);
    for (int16_t v : c) EXPECT_EQ(v, 511);
    for (uint8_t v : dst) EXPECT_EQ(v, 255);

    // With ac 1 the residual replaces the levels: DC level 1 at QP 30 with the flat row is 160 << 1 = 320, residual 5.
    c.fill(0);
    c[0] = 1;
    // The dequantized 320 gives (320 + 32) >> 6 = 5, rounded down from 5.5.
    ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(flat.data(), 4, c.data(), nullptr, dst, 4, 30, 1, nullptr), QEV_OK);
    for (int16_t v : c) EXPECT_EQ(v, 5);
    for (uint8_t v : dst) EXPECT_EQ(v, 105);
}

// Every block is compared with modelAddPred16; the realistic ones are compared with the exact
// transform as well, which keeps the model itself in check. The remainders of iter spread the
// options over the iterations so that they meet in varied combinations.
TEST(QuantInvAddPred16s, MatchesModelAndStandardOnEveryQp) {
    Rng rng(0x4301);
    // Counts the comparisons with the standard. Without it, a transform that always reported an
    // overflow would skip them all and the test would still pass.
    int compared = 0;
    for (int qp = 0; qp <= 51; ++qp) {
        for (int iter = 0; iter < 40; ++iter) {
            SCOPED_TRACE(testing::Message() << "QP " << qp << " iteration " << iter);
            const bool realistic = iter % 2 == 0;
            // One iteration in five uses ac 0 or 2, both with bit 0 clear, and one in five uses 3,
            // where an extra bit is set beside it. The export has to look at bit 0 only.
            const int ac = iter % 5 == 2 ? static_cast<int>(rng.range(0, 1) * 2) : (iter % 5 == 3 ? 3 : 1);
            const bool withDc = iter % 4 == 1;
            // Arbitrary rows are allowed only in the stress iterations; the realistic ones divide
            // by the row.
            const auto scale = chooseScale(rng, qp % 6, !realistic);
            Row c{};
            int16_t dc = 0;
            if (realistic) {
                const auto levels = weightLevels(randomLevels4x4(rng, qp, 255), scale.row, qp % 6);
                // Weights below 16 enlarge the levels, up to 16 times for weight 1, so they are
                // saturated back into the 16-bit range the export takes.
                for (int p = 0; p < 16; ++p) c[p] = sat16(levels[p]);
                dc = static_cast<int16_t>(rng.range(-16000, 16000));
            } else {
                for (auto& v : c) v = stress16(rng);
                dc = stress16(rng);
            }
            GuardedArray<int16_t> coefs(16);
            std::memcpy(coefs.data(), c.data(), sizeof c);
            // Prediction and destination: own planes or the same plane, steps of either sign.
            const int extra = static_cast<int>(rng.range(0, 9));
            GuardedPlane<uint8_t> predPlane(4, 4, 0, extra), dstPlane(4, 4, 0, extra + 3);
            predPlane.fillRandom(rng, 0, 255);
            if (iter % 7 == 0) {
                // The sum has the parity of row plus column, so this is a checkerboard of 0 and
                // 255 and the clip is exercised at both ends within one block.
                for (int p = 0; p < 16; ++p) predPlane.at(p % 4, p / 4) = (p + p / 4) % 2 == 0 ? 0 : 255;
            }
            dstPlane.fillRandom(rng, 0, 255);
            const bool inPlace = iter % 6 == 4;
            // In the in-place case out is the prediction plane itself, so the export overwrites
            // its own prediction while it works.
            GuardedPlane<uint8_t>& out = inPlace ? predPlane : dstPlane;
            const bool upward = iter % 3 == 2;
            // With upward set, the base is the first sample of the last row and the step is
            // negative, so row 0 of the block is the bottom row of the plane. The same two helpers
            // serve to read the results back.
            auto base = [&](GuardedPlane<uint8_t>& pl) { return upward ? &pl.at(0, 3) : pl.origin(); };
            auto stepOf = [&](GuardedPlane<uint8_t>& pl) { return upward ? -pl.stepBytes() : pl.stepBytes(); };
            std::array<uint8_t, 16> pred{};
            // The prediction has to be copied out before the call: in place, the call replaces it,
            // and the model still needs it.
            for (int p = 0; p < 16; ++p) pred[p] = base(predPlane)[static_cast<ptrdiff_t>(stepOf(predPlane)) * (p / 4) + p % 4];
            // Taken after the fills and before the call, so that a later difference can only come
            // from the export.
            const auto snap = out.snapshot();

            ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(base(predPlane), stepOf(predPlane), coefs.data(),
                                                                    withDc ? &dc : nullptr, base(out), stepOf(out), qp,
                                                                    ac, scale.arg()),
                      QEV_OK);
            ASSERT_TRUE(out.unchangedOutside(snap, 0, 0, 4, 4));
            // The model gets c, not coefs, because with bit 0 of ac set the export has already
            // replaced coefs by the residual.
            const auto expected = modelAddPred16(pred, c, withDc ? &dc : nullptr, ac, qp, scale.row);
            std::array<uint8_t, 16> got{};
            for (int p = 0; p < 16; ++p) got[p] = base(out)[static_cast<ptrdiff_t>(stepOf(out)) * (p / 4) + p % 4];
            for (int p = 0; p < 16; ++p) {
                ASSERT_EQ(got[p], expected.out[p]) << "sample " << p;
                ASSERT_EQ(coefs[p], expected.residual[p]) << "coefficient " << p;
            }

            if (realistic) {
                // The standard: ac clear means AC levels of zero.
                std::array<int64_t, 16> levels{};
                for (int p = 0; p < 16; ++p) levels[p] = ((ac & 1) != 0 || p == 0) ? c[p] : 0;
                const auto d = scale4x4Block(levels, qp, scale.row, withDc, dc);
                bool fits = true;
                // The comparison with the standard is limited to blocks whose transform reports
                // that it fits, since the export saturates where exact arithmetic goes on.
                const auto r = inverseTransform4x4(d, &fits);
                if (fits) {
                    ++compared;
                    for (int p = 0; p < 16; ++p) ASSERT_EQ(got[p], clip3(0, 255, pred[p] + r[p])) << "standard " << p;
                }
            }
        }
    }
    // Twenty of the forty iterations per QP are realistic, so 52 * 20 = 1040 comparisons are
    // possible and more than 624 are required.
    EXPECT_GT(compared, 52 * 12);
}

// The low product halves (shifted) serve only while every |product| is below
// 2^14 and, from QP 30 on, every |product| is within 32767 >> (QP / 6 - 4):
// products on both sides of those edges, alone in one position or all together,
// must match the saturating model at every QP.
TEST(QuantInvAddPred16s, ProductsAroundTheSixteenBitEdges) {
    struct Pair {
        int16_t c, w;
    };
    // The limit 32767 >> (QP / 6 - 4) is 16383 at QP 30, 8191 at 36, 4095 at 42 and 2047 at 48,
    // and the list has products at and just past each of these with both signs. For 2^14 itself,
    // 127 * 129 = 16383 lies below and 128 * 128 = 16384 on the edge; 181 * 181 = 32761 and 3 *
    // 10923 = 32769 enclose the 16-bit maximum.
    const Pair pairs[] = {{127, 129},  {128, 128},   {-128, 128},  {-128, 129}, {255, 129},    {181, 181},
                          {-181, 182}, {-32768, 1},  {32767, 1},   {1, -32768}, {-1, -32768},  {16383, 1},
                          {16384, 1},  {-16384, 1},  {-16385, 1},  {2, 8192},   {-2, 8192},    {3, 10923},
                          {64, 128},   {-64, 128},   {-65, 128},   {63, 130},   {8191, 1},     {8192, 1},
                          {-8193, 1},  {4095, 1},    {4096, 1},    {-4096, 1},  {-4097, 1},    {2047, 1},
                          {2048, 1},   {-2048, 1},   {-2049, 1},   {16, 128},   {-17, 128},    {1024, 1}};
    Rng rng(0x4302);
    std::array<uint8_t, 16> pred{};
    for (auto& v : pred) v = static_cast<uint8_t>(rng.range(0, 255));
    for (int qp = 0; qp <= 51; ++qp) {
        for (const Pair& pr : pairs) {
            for (int pos : {-1, 0, 3, 6, 9, 15}) {  // -1: the pair in every position
                SCOPED_TRACE(testing::Message() << "QP " << qp << " c " << pr.c << " w " << pr.w << " at " << pos);
                Row c{}, w{};
                for (int p = 0; p < 16; ++p) {
                    // The other positions have products of at most 8 * 64 = 512, below the
                    // smallest limit of 2047, so a single pair alone decides whether the block may
                    // use the low halves.
                    w[p] = pos < 0 || p == pos ? pr.w : static_cast<int16_t>(rng.range(1, 64));
                    c[p] = pos < 0 || p == pos ? pr.c : static_cast<int16_t>(rng.range(-8, 8));
                }
                // For the pair at position 3 a separate DC replaces entry 0, so the path choice is
                // also tested with a DC that does not come from a product.
                const bool withDc = pos == 3;
                const int16_t dc = 1000;
                // The scale row is guarded as well, so a kernel that reads past its sixteen
                // entries faults.
                GuardedArray<int16_t> coefs(16), scale(16);
                std::memcpy(coefs.data(), c.data(), sizeof c);
                std::memcpy(scale.data(), w.data(), sizeof w);
                GuardedPlane<uint8_t> out(4, 4, 0, 5);
                const auto snap = out.snapshot();
                ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(pred.data(), 4, coefs.data(),
                                                                        withDc ? &dc : nullptr, out.origin(),
                                                                        out.stepBytes(), qp, 1, scale.data()),
                          QEV_OK);
                ASSERT_TRUE(out.unchangedOutside(snap, 0, 0, 4, 4));
                const auto expected = modelAddPred16(pred, c, withDc ? &dc : nullptr, 1, qp, w);
                for (int p = 0; p < 16; ++p) {
                    ASSERT_EQ(out.at(p % 4, p / 4), expected.out[p]) << "sample " << p;
                    ASSERT_EQ(coefs[p], expected.residual[p]) << "coefficient " << p;
                }
            }
        }
    }
}

// Without a scale row the products are taken with the flat row shifted left
// from QP 30 on; below |product| 2^14 the result comes from the low halves,
// otherwise from the exact path. Products on both sides of 2^14 and of the
// saturation edge, in one position of each class or in all, at every QP.
TEST(QuantInvAddPred16s, FlatRowProductsAroundTheEdges) {
    Rng rng(0x4304);
    std::array<uint8_t, 16> pred{};
    for (auto& v : pred) v = static_cast<uint8_t>(rng.range(0, 255));
    for (int qp = 0; qp <= 51; ++qp) {
        const Row flat = flatLevelScale4x4(qp % 6);
        // The extra left shift of the flat row: 0 up to QP 29, 1 from QP 30 and 4 from QP 48.
        const int left = std::max(qp / 6 - 4, 0);
        for (int pos : {-1, 0, 1, 5}) {  // -1: every position
            // The last value below and the first value at 2^14, then the same for 2^15, where
            // 16-bit products begin to saturate.
            for (int target : {16383, 16384, 32767, 32768}) {
                for (int sign : {1, -1}) {
                    for (int d : {-1, 0, 1}) {
                        SCOPED_TRACE(testing::Message() << "QP " << qp << " at " << pos << " target " << sign * target
                                                        << " step " << d);
                        Row c{};
                        for (int p = 0; p < 16; ++p) {
                            // The division finds the level whose product is just at or below the
                            // target, and d steps one level to either side. At QP 0 and position
                            // 0, 16383 / 160 = 102, so the levels 101, 102 and 103 give the
                            // products 16160, 16320 and 16480 around 16384. The sign is applied
                            // last, so the negative levels mirror the positive ones.
                            const int v = sign * (target / (flat[p] << left) + d);
                            c[p] = pos < 0 || p == pos ? static_cast<int16_t>(std::clamp(v, -32768, 32767))
                                                       : static_cast<int16_t>(rng.range(-3, 3));
                        }
                        GuardedArray<int16_t> coefs(16);
                        std::memcpy(coefs.data(), c.data(), sizeof c);
                        GuardedPlane<uint8_t> out(4, 4, 0, 5);
                        const auto snap = out.snapshot();
                        ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(pred.data(), 4, coefs.data(), nullptr,
                                                                                out.origin(), out.stepBytes(), qp, 1,
                                                                                nullptr),
                                  QEV_OK);
                        ASSERT_TRUE(out.unchangedOutside(snap, 0, 0, 4, 4));
                        // The export got a null row, so the model has to be given the flat row
                        // explicitly.
                        const auto expected = modelAddPred16(pred, c, nullptr, 1, qp, flat);
                        for (int p = 0; p < 16; ++p) {
                            ASSERT_EQ(out.at(p % 4, p / 4), expected.out[p]) << "sample " << p;
                            ASSERT_EQ(coefs[p], expected.residual[p]) << "coefficient " << p;
                        }
                    }
                }
            }
        }
    }
}

// 16-bit samples in a byte plane, at any byte address.
uint16_t sampleAt(const uint8_t* base, int32_t step, int x, int y) {
    // The address may be odd, where reading through a uint16_t pointer would be undefined, so the
    // two bytes are copied. step counts bytes and x counts samples.
    uint16_t v;
    std::memcpy(&v, base + static_cast<ptrdiff_t>(step) * y + 2 * x, 2);
    return v;
}

TEST(QuantInvAddPred32s, PinnedClipping) {
    // The packed blocks use a step of 8 bytes, four 16-bit samples per row.
    std::array<uint16_t, 16> pred{};
    pred.fill(10);
    std::array<uint16_t, 16> dst{};
    std::array<int32_t, 16> c{};
    // A DC residual of -50 ((-3200 + 32) >> 6) on samples of 10 gives 0.
    const int32_t dc = -3200;
    ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(pred.data(), 8, c.data(), &dc, dst.data(), 8, 30, 0, 10, nullptr), QEV_OK);
    for (uint16_t v : dst) EXPECT_EQ(v, 0);
    // A sum above 1023 gives 1023; the residual goes back into the coefficients.
    pred.fill(1000);
    c.fill(0);
    c[0] = 1;  // replaced by the DC
    // (64 * 40 + 32) >> 6 = 40, and 1000 + 40 = 1040 is above the 10-bit maximum.
    const int32_t bigDc = 64 * 40;
    ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(pred.data(), 8, c.data(), &bigDc, dst.data(), 8, 30, 1, 10, nullptr), QEV_OK);
    for (int32_t v : c) EXPECT_EQ(v, 40);
    for (uint16_t v : dst) EXPECT_EQ(v, 1023);
    // The DC-only residual keeps 32 bits: D = 2^22 + 64 * 3 gives R = 2^16 + 3, clipped.
    pred.fill(100);
    const int32_t wideDc = (1 << 22) + 64 * 3;
    // A residual cut to 16 bits would be 3 and the samples 103; the maximum 16383 shows that the
    // upper bits took part.
    ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(pred.data(), 8, c.data(), &wideDc, dst.data(), 8, 30, 0, 14, nullptr), QEV_OK);
    for (uint16_t v : dst) EXPECT_EQ(v, 16383);
}

// A DC-only block (ac 0) and the same block through the full transform (ac 1,
// AC levels zero) give the same samples for every DC a stream of each bit depth
// may carry (clause 8.5.12 bounds the dequantized DC to +-2^(7 + bit depth)), and
// those of the standard.
TEST(QuantInvAddPred32s, DcOnlyEqualsTheFullTransformForLargeDcs) {
    for (int bitDepth = 9; bitDepth <= 14; ++bitDepth) {
        // The limit grows from 2^16 at bit depth 9 to 2^21 at bit depth 14.
        const int32_t maxSample = (1 << bitDepth) - 1, dcLimit = 1 << (7 + bitDepth);
        // The values lie around the points where a narrower step would fail: at 2^15 - 32 the sum
        // with the rounding 32 first leaves 16 bits, and at 2^21 - 32 the shifted residual first
        // reaches 2^15. INT32_MAX makes the rounding itself wrap in 32 bits.
        const int32_t dcs[] = {(1 << 15) - 33, (1 << 15) - 32, 1 << 15,      (1 << 15) + 31, (1 << 21) - 33,
                               (1 << 21) - 32, (1 << 21) - 1,  dcLimit - 1, -dcLimit,        -(1 << 15) - 33,
                               INT32_MAX,      INT32_MIN};
        for (const int32_t dc : dcs) {
            // The middle prediction is capped at the largest sample, so that it stays valid at
            // small depths, such as 511 at bit depth 9.
            for (const uint16_t p : {uint16_t{0}, static_cast<uint16_t>(std::min(8000, maxSample)), static_cast<uint16_t>(maxSample)}) {
                SCOPED_TRACE(testing::Message() << "bit depth " << bitDepth << " DC " << dc << " prediction " << p);
                std::array<uint16_t, 16> pred{};
                pred.fill(p);
                std::array<uint16_t, 16> dcOnly{}, full{};
                std::array<int32_t, 16> c{};
                // This call runs first because ac 0 leaves c at zero, and the full transform after
                // it needs zero AC levels; that second call then replaces c by the residual.
                ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(pred.data(), 8, c.data(), &dc, dcOnly.data(), 8,
                                                                        0, 0, bitDepth, nullptr),
                          QEV_OK);
                ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(pred.data(), 8, c.data(), &dc, full.data(), 8,
                                                                        0, 1, bitDepth, nullptr),
                          QEV_OK);
                EXPECT_EQ(dcOnly, full);
                // Outside the permitted range only the agreement of the two paths is checked,
                // since there the 32-bit wrap may part from exact arithmetic.
                if (dc >= -dcLimit && dc < dcLimit) {
                    std::array<int64_t, 16> d{};
                    d[0] = dc;
                    const auto r = inverseTransform4x4(d);
                    for (int k = 0; k < 16; ++k) ASSERT_EQ(dcOnly[k], clip3(0, maxSample, p + r[k])) << "sample " << k;
                }
            }
        }
    }
}

// The 32-bit counterpart of the 16-bit model test, over every bit depth and QP. Stress blocks
// check the wrapping against modelAddPred32, and realistic blocks are checked against the exact
// standard too.
TEST(QuantInvAddPred32s, MatchesModelAndStandardOnEveryQpAndBitDepth) {
    Rng rng(0x4302);
    for (int bitDepth = 9; bitDepth <= 14; ++bitDepth) {
        const int maxSample = (1 << bitDepth) - 1;
        for (int qp = 0; qp <= 87; ++qp) {
            for (int iter = 0; iter < 8; ++iter) {
                SCOPED_TRACE(testing::Message() << "bit depth " << bitDepth << " QP " << qp << " iteration " << iter);
                // A bit depth allows QP up to 51 + 6 * (bitDepth - 8), 57 for 9 bits and 87 for
                // 14. Above that the export still accepts the QP, so those values get stress
                // blocks only.
                const bool realistic = iter % 2 == 0 && qp <= 51 + 6 * (bitDepth - 8);
                const int ac = iter % 4 == 3 ? 0 : 1;
                const bool withDc = iter % 3 == 1;
                const auto scale = chooseScale(rng, qp % 6, !realistic);
                std::array<int32_t, 16> c{};
                int32_t dc = 0;
                if (realistic) {
                    // Levels of a residual at this bit depth, quantized at QP (its own qP' scale).
                    std::array<int64_t, 16> x{};
                    // Residuals of the full sample range go through the forward transform and
                    // quantizer, so the levels have sizes that an encoder could produce at this
                    // QP.
                    for (auto& v : x) v = rng.range(-maxSample, maxSample);
                    const auto levels = weightLevels(quantize4x4(forwardCore4x4(x), qp), scale.row, qp % 6);
                    for (int p = 0; p < 16; ++p) c[p] = static_cast<int32_t>(levels[p]);
                    // After the division by 64 this DC alone gives a residual within plus or minus
                    // maxSample.
                    dc = static_cast<int32_t>(rng.range(-64 * maxSample, 64 * maxSample));
                } else {
                    for (auto& v : c) v = stress32(rng);
                    dc = stress32(rng);
                }
                GuardedArray<int32_t> coefs(16);
                std::memcpy(coefs.data(), c.data(), sizeof c);
                // Byte planes with byte steps that may be odd: rows at any byte address.
                const int extra = static_cast<int>(rng.range(0, 7));
                // Odd iterations move both blocks by one byte; the planes are one byte wider to
                // make room for it.
                const int odd = iter % 2;
                GuardedPlane<uint8_t> predPlane(8 + odd, 4, 0, extra), dstPlane(8 + odd, 4, 0, extra + 1);
                predPlane.fillRandom(rng, 0, 255);
                dstPlane.fillRandom(rng, 0, 255);
                const bool upward = iter % 4 == 2;
                auto base = [&](GuardedPlane<uint8_t>& pl) { return (upward ? &pl.at(0, 3) : pl.origin()) + odd; };
                auto stepOf = [&](GuardedPlane<uint8_t>& pl) { return upward ? -pl.stepBytes() : pl.stepBytes(); };
                std::array<uint16_t, 16> pred{};
                for (int p = 0; p < 16; ++p) {
                    // Random plane bytes could form samples above maxSample, so the block is
                    // overwritten with values valid for the bit depth. Every fifth iteration
                    // alternates 0 and the maximum to reach both ends of the clip.
                    const uint16_t v = static_cast<uint16_t>(iter % 5 == 0 ? ((p % 2) ? maxSample : 0) : rng.range(0, maxSample));
                    std::memcpy(base(predPlane) + static_cast<ptrdiff_t>(stepOf(predPlane)) * (p / 4) + 2 * (p % 4), &v, 2);
                    pred[p] = v;
                }
                const auto snap = dstPlane.snapshot();
                ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(
                              reinterpret_cast<const uint16_t*>(base(predPlane)), stepOf(predPlane), coefs.data(),
                              withDc ? &dc : nullptr, reinterpret_cast<uint16_t*>(base(dstPlane)), stepOf(dstPlane), qp,
                              ac, bitDepth, scale.arg()),
                          QEV_OK);
                // The plane is measured in bytes, so the block is 8 wide for four samples and
                // starts at the odd byte when the rows are shifted.
                ASSERT_TRUE(dstPlane.unchangedOutside(snap, odd, 0, 8, 4));
                const auto expected = modelAddPred32(pred, c, withDc ? &dc : nullptr, ac, qp, bitDepth, scale.row);
                std::array<uint16_t, 16> got{};
                for (int p = 0; p < 16; ++p) got[p] = sampleAt(base(dstPlane), stepOf(dstPlane), p % 4, p / 4);
                for (int p = 0; p < 16; ++p) {
                    ASSERT_EQ(got[p], expected.out[p]) << "sample " << p;
                    ASSERT_EQ(coefs[p], expected.residual[p]) << "coefficient " << p;
                }
                if (realistic) {
                    std::array<int64_t, 16> levels{};
                    for (int p = 0; p < 16; ++p) levels[p] = (ac != 0 || p == 0) ? c[p] : 0;
                    // There is no overflow flag here, unlike in the 16-bit test: every realistic
                    // block is expected to fit 32 bits and has to match the standard.
                    const auto r = inverseTransform4x4(scale4x4Block(levels, qp, scale.row, withDc, dc));
                    for (int p = 0; p < 16; ++p) ASSERT_EQ(got[p], clip3(0, maxSample, pred[p] + r[p])) << "standard " << p;
                }
            }
        }
    }
}

// ---- DC forms ----

TEST(QuantInvDc, PinnedValues) {
    // A single DC level spreads to all four positions with the same sign, so each output is the
    // scale after the shift: 160 >> 5 = 5 at QP 0 and an unshifted 160 at QP 30.
    std::array<int16_t, 4> c4{1, 0, 0, 0};
    ASSERT_EQ(qeviTransformQuantInvChromaDC2x2_H264_16s_C1I(c4.data(), 0, nullptr), QEV_OK);
    EXPECT_EQ(c4, (std::array<int16_t, 4>{5, 5, 5, 5}));
    c4 = {1, 0, 0, 0};
    ASSERT_EQ(qeviTransformQuantInvChromaDC2x2_H264_16s_C1I(c4.data(), 30, nullptr), QEV_OK);
    EXPECT_EQ(c4, (std::array<int16_t, 4>{160, 160, 160, 160}));
    // Saturation of the left-shift case: 4 * 32767 * 160 << 1 saturates, exact sign kept.
    c4 = {-32768, -32768, -32768, -32768};
    ASSERT_EQ(qeviTransformQuantInvChromaDC2x2_H264_16s_C1I(c4.data(), 36, nullptr), QEV_OK);
    EXPECT_EQ(c4, (std::array<int16_t, 4>{-32768, 0, 0, 0}));
    // The other entries are 0, so a kernel that took its scale from any of them would give zeros.
    const int16_t minusOne[16] = {-1};
    c4 = {32767, 32767, 32767, 32767};  // f00 = 131068, times -1: -131068 saturates to -32768
    ASSERT_EQ(qeviTransformQuantInvChromaDC2x2_H264_16s_C1I(c4.data(), 30, minusOne), QEV_OK);
    EXPECT_EQ(c4, (std::array<int16_t, 4>{-32768, 0, 0, 0}));

    // QP 0 acts as 3 in this form: the scale is 16 * 14 = 224 and (224 + 32) >> 6 = 4.
    std::array<int16_t, 8> c8{1};
    ASSERT_EQ(qeviTransformQuantInvChromaDC2x4_H264_16s_C1I(c8.data(), 0, nullptr), QEV_OK);
    for (int16_t v : c8) EXPECT_EQ(v, 4);
    // QP 33 acts as 36, where the scale 160 is applied without a shift.
    c8 = {1};
    ASSERT_EQ(qeviTransformQuantInvChromaDC2x4_H264_16s_C1I(c8.data(), 33, nullptr), QEV_OK);
    for (int16_t v : c8) EXPECT_EQ(v, 160);
    std::array<int32_t, 8> d8{1};
    ASSERT_EQ(qeviTransformQuantInvChromaDC2x4_H264_32s_C1I(d8.data(), 0, nullptr), QEV_OK);
    for (int32_t v : d8) EXPECT_EQ(v, 4);

    // The three QPs cover both sides of the rule: 160 unshifted at 36, 160 << 1 at 42, and (160 +
    // 32) >> 6 = 3 at 0.
    for (auto [qp, expected] : {std::pair{36, 160}, std::pair{42, 320}, std::pair{0, 3}}) {
        std::array<int16_t, 16> l{};
        l[0] = 1;
        ASSERT_EQ(qeviTransformQuantInvLumaDC4x4_H264_16s_C1I(l.data(), qp, nullptr), QEV_OK);
        for (int16_t v : l) EXPECT_EQ(v, expected) << "QP " << qp;
        std::array<int32_t, 16> l32{};
        l32[0] = -1;
        ASSERT_EQ(qeviTransformQuantInvLumaDC4x4_H264_32s_C1I(l32.data(), qp, nullptr), QEV_OK);
        // The rounding is not symmetric: level -1 at QP 0 gives -128 >> 6 = -2, not -3, while the
        // left-shift cases are exact negatives.
        for (int32_t v : l32) EXPECT_EQ(v, qp == 0 ? (-160 + 32) >> 6 : -expected) << "QP " << qp;
    }
    // The left-shift case of the 16-bit luma form keeps the low 16 bits.
    std::array<int16_t, 16> l{};
    l[0] = 1000;
    ASSERT_EQ(qeviTransformQuantInvLumaDC4x4_H264_16s_C1I(l.data(), 51, nullptr), QEV_OK);  // 1000 * 224 << 2
    // The exact value is 896000, whose low 16 bits read as -21504; a saturating form would give
    // 32767.
    for (int16_t v : l) EXPECT_EQ(v, wrap16(1000 * 224 * 4));
}

// The DC forms read entry 0 of the row only: a one-element row flush against a guard page serves.
TEST(QuantInvDc, ReadOnlyTheFirstLevelScale) {
    GuardedArray<int16_t> one(1);
    // 160 is the flat scale for remainder 0, and each QP used below leads to that remainder: 12
    // and 6 directly, and 3 through the QP + 3 of the 2x4 form. Where a null-row call follows, its
    // result can therefore be compared directly.
    one[0] = 160;
    std::array<int16_t, 16> a{1}, b{1};
    std::array<int32_t, 16> c{1}, d{1};
    ASSERT_EQ(qeviTransformQuantInvChromaDC2x2_H264_16s_C1I(a.data(), 12, one.data()), QEV_OK);
    ASSERT_EQ(qeviTransformQuantInvChromaDC2x2_H264_16s_C1I(b.data(), 12, nullptr), QEV_OK);
    EXPECT_EQ(a, b);
    // These calls go on with the results of the one before. Only their status is checked, because
    // a read past the single scale entry would fault.
    ASSERT_EQ(qeviTransformQuantInvChromaDC2x4_H264_16s_C1I(a.data(), 3, one.data()), QEV_OK);
    ASSERT_EQ(qeviTransformQuantInvLumaDC4x4_H264_16s_C1I(a.data(), 6, one.data()), QEV_OK);
    ASSERT_EQ(qeviTransformQuantInvChromaDC2x2_H264_32s_C1I(c.data(), 12, one.data()), QEV_OK);
    ASSERT_EQ(qeviTransformQuantInvChromaDC2x2_H264_32s_C1I(d.data(), 12, nullptr), QEV_OK);
    EXPECT_EQ(c, d);
    ASSERT_EQ(qeviTransformQuantInvChromaDC2x4_H264_32s_C1I(c.data(), 3, one.data()), QEV_OK);
    ASSERT_EQ(qeviTransformQuantInvLumaDC4x4_H264_32s_C1I(c.data(), 6, one.data()), QEV_OK);
}

TEST(QuantInvDc, NullScaleLevelsEqualTheFlatRow) {
    Rng rng(0x4303);
    for (int qp = 0; qp <= 87; ++qp) {
        // The 2x4 form scales with QP + 3, so its explicit row has to be the flat row of that
        // remainder; with the plain QP's row the two calls would differ.
        const auto flat = flatLevelScale4x4(qp % 6);
        const auto flatDc = flatLevelScale4x4((qp + 3) % 6);
        std::array<int16_t, 16> a16{}, b16{};
        std::array<int32_t, 16> a32{}, b32{};
        for (int p = 0; p < 16; ++p) {
            a16[p] = b16[p] = static_cast<int16_t>(rng.range(-500, 500));
            a32[p] = b32[p] = static_cast<int32_t>(rng.range(-5000, 5000));
        }
        // Works on copies so that each form starts from the same input, and compares all sixteen
        // entries, which also covers those behind the 4 or 8 that a chroma form uses. A QP above
        // the form's limit is skipped because the export would refuse it.
        auto run = [&](auto fn, auto& a, auto& b, int maxQp, const int16_t* row) {
            if (qp > maxQp) return;
            auto x = a, y = b;
            ASSERT_EQ(fn(x.data(), qp, nullptr), QEV_OK);
            ASSERT_EQ(fn(y.data(), qp, row), QEV_OK);
            ASSERT_EQ(x, y) << "QP " << qp;
        };
        run(qeviTransformQuantInvChromaDC2x2_H264_16s_C1I, a16, b16, 39, flat.data());
        run(qeviTransformQuantInvChromaDC2x2_H264_32s_C1I, a32, b32, 75, flat.data());
        run(qeviTransformQuantInvChromaDC2x4_H264_16s_C1I, a16, b16, 39, flatDc.data());
        run(qeviTransformQuantInvChromaDC2x4_H264_32s_C1I, a32, b32, 75, flatDc.data());
        run(qeviTransformQuantInvLumaDC4x4_H264_16s_C1I, a16, b16, 51, flat.data());
        run(qeviTransformQuantInvLumaDC4x4_H264_32s_C1I, a32, b32, 87, flat.data());
        // The 16-bit form accepts QP up to 51, while the 32-bit form below runs for the whole
        // loop.
        if (qp <= 51) {
            uint8_t pred[16], d1[16], d2[16];
            for (auto& v : pred) v = static_cast<uint8_t>(rng.range(0, 255));
            auto x = a16, y = a16;
            ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(pred, 4, x.data(), nullptr, d1, 4, qp, 1, nullptr), QEV_OK);
            ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(pred, 4, y.data(), nullptr, d2, 4, qp, 1, flat.data()), QEV_OK);
            ASSERT_EQ(x, y);
            ASSERT_EQ(std::memcmp(d1, d2, 16), 0);
        }
        uint16_t pred16[16], e1[16], e2[16];
        // The predictions cover the 14-bit range that the calls below declare.
        for (auto& v : pred16) v = static_cast<uint16_t>(rng.range(0, 16383));
        auto x = a32, y = a32;
        ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(pred16, 8, x.data(), nullptr, e1, 8, qp, 1, 14, nullptr), QEV_OK);
        ASSERT_EQ(qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(pred16, 8, y.data(), nullptr, e2, 8, qp, 1, 14, flat.data()), QEV_OK);
        ASSERT_EQ(x, y);
        ASSERT_EQ(std::memcmp(e1, e2, sizeof e1), 0);
    }
}

// Each DC form is checked against its model for all inputs. The models are then checked against
// the exact clauses for realistic inputs, so a mistake shared by model and export would still show
// up.
TEST(QuantInvDc, MatchModelsAndStandardOnEveryQp) {
    Rng rng(0x4304);
    for (int qp = 0; qp <= 87; ++qp) {
        for (int iter = 0; iter < 30; ++iter) {
            SCOPED_TRACE(testing::Message() << "QP " << qp << " iteration " << iter);
            const bool realistic = iter % 2 == 0;
            const int m = qp % 6, mDc = (qp + 3) % 6;
            const auto scale = chooseScale(rng, m, !realistic);
            // The 2x4 form gets its own choice because its row belongs to the remainder of QP + 3.
            const auto scaleDc = chooseScale(rng, mDc, !realistic);
            // The standard's functions take the single scale value instead of a row, so it is
            // taken out here in the same way as the models do it. In stress iterations it may be 0
            // or negative, which is why the bound below divides by it only when realistic.
            const int64_t w = dcScale(scale.arg(), m), wDc = dcScale(scaleDc.arg(), mDc);
            // Realistic DC levels shrink as the quantizer grows.
            const int64_t bound = realistic ? std::clamp<int64_t>((int64_t{1} << 20) / (w << (qp / 6)), 1, 2000) : 1;
            // With scale 224 the bound is 2^20 / (224 << 8) = 18 at QP 51; at the highest QPs the
            // quotient reaches 0 and is raised to 1, so the levels are never all forced to zero.
            auto level16 = [&] { return realistic ? static_cast<int16_t>(rng.range(-bound, bound)) : stress16(rng); };
            auto level32 = [&] { return realistic ? static_cast<int32_t>(rng.range(-bound, bound)) : stress32(rng); };

            std::array<int16_t, 4> c4{};
            std::array<int16_t, 8> c8{};
            std::array<int16_t, 16> c16{};
            std::array<int32_t, 4> d4{};
            std::array<int32_t, 8> d8{};
            std::array<int32_t, 16> d16{};
            for (auto& v : c4) v = level16();
            for (auto& v : c8) v = level16();
            for (auto& v : c16) v = level16();
            for (auto& v : d4) v = level32();
            for (auto& v : d8) v = level32();
            for (auto& v : d16) v = level32();

            // Runs one form on a guarded copy of exactly its block size, so access past the block
            // faults and the input remains for the comparison with the standard later. The element
            // type comes from the array, so one lambda serves both widths.
            auto check = [&](auto fn, const auto& in, const auto& expected, int maxQp, const int16_t* row,
                             const char* what) {
                if (qp > maxQp) return;
                using T = typename std::decay_t<decltype(in)>::value_type;
                GuardedArray<T> buf(in.size());
                std::memcpy(buf.data(), in.data(), sizeof(T) * in.size());
                ASSERT_EQ(fn(buf.data(), qp, row), QEV_OK) << what;
                for (size_t p = 0; p < in.size(); ++p) ASSERT_EQ(buf[p], expected[p]) << what << " position " << p;
            };
            // The QP is tested here as well as inside check because the model is an argument and
            // would be evaluated before check could return.
            if (qp <= 39) {
                check(qeviTransformQuantInvChromaDC2x2_H264_16s_C1I, c4, modelChroma2x2_16(c4, qp, scale.arg()), 39,
                      scale.arg(), "2x2 16s");
                check(qeviTransformQuantInvChromaDC2x4_H264_16s_C1I, c8, modelChroma2x4_16(c8, qp, scaleDc.arg()), 39,
                      scaleDc.arg(), "2x4 16s");
            }
            if (qp <= 51)
                check(qeviTransformQuantInvLumaDC4x4_H264_16s_C1I, c16, modelLumaDc16(c16, qp, scale.arg()), 51,
                      scale.arg(), "luma 16s");
            if (qp <= 75) {
                check(qeviTransformQuantInvChromaDC2x2_H264_32s_C1I, d4, modelChroma2x2_32(d4, qp, scale.arg()), 75,
                      scale.arg(), "2x2 32s");
                check(qeviTransformQuantInvChromaDC2x4_H264_32s_C1I, d8, modelChroma2x4_32(d8, qp, scaleDc.arg()), 75,
                      scaleDc.arg(), "2x4 32s");
            }
            check(qeviTransformQuantInvLumaDC4x4_H264_32s_C1I, d16, modelLumaDc32(d16, qp, scale.arg()), 87, scale.arg(),
                  "luma 32s");

            // Stress inputs overflow by design, and there the saturated or wrapped results rightly
            // differ from exact ones.
            if (!realistic) continue;
            // Where nothing overflows, the models agree with clauses 8.5.10 and 8.5.11.2.
            auto widenAll = [](const auto& a) {
                // The result array takes its length from the input's type, so blocks of 4, 8 and
                // 16 levels are all widened to the 64-bit arrays that the standard's functions
                // take.
                std::array<int64_t, std::tuple_size_v<std::decay_t<decltype(a)>>> r{};
                for (size_t i = 0; i < a.size(); ++i) r[i] = a[i];
                return r;
            };
            // With narrow set, positions whose exact value does not fit 16 bits are left out,
            // since the model saturates or wraps them. The 32-bit forms get no such exception: the
            // bounded levels have to fit at every QP.
            auto agree = [](const auto& model, const auto& standard, bool narrow, const char* what) {
                for (size_t p = 0; p < model.size(); ++p)
                    if (!narrow || in16(standard[p])) ASSERT_EQ(model[p], standard[p]) << what << " standard " << p;
            };
            if (qp <= 39) {
                agree(modelChroma2x2_16(c4, qp, scale.arg()), chromaDc420(widenAll(c4), qp, w), true, "2x2 16s");
                agree(modelChroma2x4_16(c8, qp, scaleDc.arg()), chromaDc422(widenAll(c8), qp, wDc), true, "2x4 16s");
            }
            if (qp <= 51) agree(modelLumaDc16(c16, qp, scale.arg()), lumaDc(widenAll(c16), qp, w), true, "luma 16s");
            if (qp <= 75) {
                agree(modelChroma2x2_32(d4, qp, scale.arg()), chromaDc420(widenAll(d4), qp, w), false, "2x2 32s");
                agree(modelChroma2x4_32(d8, qp, scaleDc.arg()), chromaDc422(widenAll(d8), qp, wDc), false, "2x4 32s");
            }
            agree(modelLumaDc32(d16, qp, scale.arg()), lumaDc(widenAll(d16), qp, w), false, "luma 32s");
        }
    }
}

// Chroma DC of a real macroblock: QP'c from QPY and the chroma offset (clause 8.5.8).
TEST(QuantInvDc, ChromaQuantizerFromLumaQuantizer) {
    Rng rng(0x4305);
    for (int bitDepth = 8; bitDepth <= 14; ++bitDepth) {
        // Luma QP starts below zero for more than 8 bits; chromaQp adds the bit depth offset, so
        // qpc is the value that the exports take.
        for (int qpY = -6 * (bitDepth - 8); qpY <= 51; ++qpY) {
            const int qpc = chromaQp(qpY, static_cast<int>(rng.range(-12, 12)), bitDepth);
            // For 14 bits the limit is 39 + 36 = 75, exactly the highest QP that the 32-bit chroma
            // forms accept.
            ASSERT_LE(qpc, 39 + 6 * (bitDepth - 8));
            std::array<int32_t, 4> d4{};
            std::array<int32_t, 8> d8{};
            for (auto& v : d4) v = static_cast<int32_t>(rng.range(-50, 50));
            for (auto& v : d8) v = static_cast<int32_t>(rng.range(-50, 50));
            // The expected values are computed before the exports run, because those overwrite d4
            // and d8 in place.
            auto e4 = chromaDc420({d4[0], d4[1], d4[2], d4[3]}, qpc, 16 * kV4x4[qpc % 6][0]);
            std::array<int64_t, 8> w8{};
            for (int i = 0; i < 8; ++i) w8[i] = d8[i];
            // The scale uses the remainder of qpc + 3 while the QP is passed as qpc; the DC offset
            // is applied inside, as it is in the export.
            auto e8 = chromaDc422(w8, qpc, 16 * kV4x4[(qpc + 3) % 6][0]);
            // The 32-bit forms serve every bit depth here, 8 included. Levels of at most 50 keep
            // the scaled results far inside 32 bits even at QP 75, so exact equality with the
            // standard is expected.
            ASSERT_EQ(qeviTransformQuantInvChromaDC2x2_H264_32s_C1I(d4.data(), qpc, nullptr), QEV_OK);
            ASSERT_EQ(qeviTransformQuantInvChromaDC2x4_H264_32s_C1I(d8.data(), qpc, nullptr), QEV_OK);
            for (int i = 0; i < 4; ++i) ASSERT_EQ(d4[i], e4[i]) << "QP'c " << qpc;
            for (int i = 0; i < 8; ++i) ASSERT_EQ(d8[i], e8[i]) << "QP'c " << qpc;
        }
    }
}

}  // namespace
