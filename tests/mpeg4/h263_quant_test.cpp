// H.263 forward and inverse quantization against scalar models written from
// the formulas: the reciprocal quantizer (with its inexact results) and the
// reconstruction of clause 6.2.1 with the advanced intra and modified
// quantization rules. Random blocks at every QP and flag combination, the
// extremes, the fixed cases, and the refusals; each block sits between
// guard elements at every 16-byte alignment, next to an unreadable page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/h263_coeffs_model.h"
#include "support/random.h"

namespace {

using qevtest::Rng;
namespace h = qevtest::h263;

// ---------------------------------------------------------------- models

enum class Rule { Inter, Intra, AdvIntra };

// |L| = (m * R) >> 16 with R = floor(65536 / (2 QP)) + 1 and the rule's
// magnitude m (|COF| of -32768 is 32768); the sign of COF.
int32_t quantLevel(int32_t cof, int32_t qp, Rule rule, bool limit) {
    // A shortcut that does not alter the result: even the advanced intra offset 3 * qp / 4 stays
    // below one step of 2 * qp, so zero would quantize to 0 anyway.
    if (cof == 0) return 0;
    const int64_t magnitude = cof < 0 ? -static_cast<int64_t>(cof) : cof;
    // Rounded down and then raised by one, so the product can pass an exact division. At QP 31 it
    // is 1057 + 1 = 1058, and 1115 * 1058 >> 16 is 18 although 1115 / 62 is just under 18.
    const int64_t reciprocal = 65536 / (2 * qp) + 1;
    int64_t m = magnitude;
    // The dead zone is taken off first and stops at 0; otherwise a small coefficient would get a
    // negative magnitude. At QP 31, 30 becomes 15 and the level is 0.
    if (rule == Rule::Inter) m = std::max<int64_t>(magnitude - qp / 2, 0);
    // The offset is 3 * qp / 4 in integers, 3 at QP 4: a coefficient of 5 becomes 8 and gives
    // level 1, while 4 becomes 7 and gives 0. The cap shows at QP 1, where -32768 gives -16383 and
    // not -16384.
    if (rule == Rule::AdvIntra) m = std::min<int64_t>(magnitude + 3 * qp / 4, 32767);
    int64_t level = (m * reciprocal) >> 16;
    if (limit) level = std::min<int64_t>(level, 127);
    return static_cast<int32_t>(cof < 0 ? -level : level);
}

// The flags select the export and its arguments. advIntra is set only together with intra, since
// the inter call has no such argument.
struct QuantCall {
    bool intra, advIntra, modQuant;
};

// The quantized block and the count of its nonzero levels.
int32_t quantizeModel(std::vector<int16_t>& block, int32_t qp, const QuantCall& c) {
    const Rule rule = !c.intra ? Rule::Inter : c.advIntra ? Rule::AdvIntra : Rule::Intra;
    // Modified quantization lifts the limit of 127. Without it, advanced intra is limited at every
    // QP, the other rules only below QP 8: 4000 gives 250 at QP 8, but 285 cut to 127 at QP 7.
    const bool limit = !c.modQuant && (c.advIntra || qp < 8);
    int32_t count = 0;
    for (size_t i = 0; i < 64; ++i) {
        // The DC of normal intra does not depend on QP and is handled after the loop. Advanced
        // intra quantizes index 0 like the other coefficients.
        if (rule == Rule::Intra && i == 0) continue;
        block[i] = static_cast<int16_t>(quantLevel(block[i], qp, rule, limit));
        count += block[i] != 0 ? 1 : 0;
    }
    // The shift rounds down for negative sums: -5 gives -1 and is raised to 1, while 2044 gives
    // 256 and is lowered to 254. The lower bound keeps the level nonzero.
    if (rule == Rule::Intra) {
        // The DC level (DC + 4) >> 3, clamped to 1..254; it always counts.
        block[0] = static_cast<int16_t>(std::clamp((block[0] + 4) >> 3, 1, 254));
        ++count;
    }
    return count;
}

struct InvCall {
    bool intra, advIntra, modQuant;
};

// Works in place like the forward model. It rebuilds whole rows of eight up to the row of
// lastIndex, which must lie in 0..63.
void dequantizeModel(std::vector<int16_t>& block, int32_t lastIndex, int32_t qp, const InvCall& c) {
    const bool normalIntra = c.intra && !c.advIntra;
    // Saved before the loop, which overwrites element 0 when lastIndex is above 0.
    const uint16_t dcLevel = static_cast<uint16_t>(block[0]);
    // The bound rounds up to a full row: last index 5 rebuilds 8 levels, 8 rebuilds 16 and 63 all
    // 64. Normal intra with last index 0 has only its DC to rebuild.
    if (!normalIntra || lastIndex > 0)
        for (int32_t i = 0; i < 8 * (lastIndex / 8) + 8; ++i)
            block[static_cast<size_t>(i)] = h::reconstructLevel(block[static_cast<size_t>(i)], qp, c.advIntra, c.modQuant);
    // The product is reduced modulo 65536 and not saturated, so a level of 4096 becomes -32768 and
    // 8192 becomes 0.
    if (normalIntra) block[0] = static_cast<int16_t>(static_cast<uint16_t>(dcLevel * 8u));
}

// ---------------------------------------------------------------- guarded block

// A block at element `start` (8 to 16) of 80 elements, the others guards,
// the last flush against an unreadable page.
class PlacedBlock {
public:
    static constexpr int16_t kGuard = 0x6B6B;
    // The start must stay within 8..16. At 8 there are eight guards on each side; at 16 none are
    // left behind the block, and reading past its end hits the unreadable page.
    explicit PlacedBlock(int start) : mem_(80), start_(start) {
        for (size_t i = 0; i < 80; ++i) mem_[i] = kGuard;
    }
    int16_t* data() { return mem_.data() + start_; }
    // Expects exactly 64 values: more would run over the guards or past the array, fewer would
    // leave old contents in the block.
    void set(const std::vector<int16_t>& v) { std::copy(v.begin(), v.end(), data()); }
    std::vector<int16_t> values() { return std::vector<int16_t>(data(), data() + 64); }
    // Checks only the elements outside the block, so it can be asked after any call, whatever the
    // block now holds.
    bool guardsIntact() {
        for (int i = 0; i < 80; ++i)
            if ((i < start_ || i >= start_ + 64) && mem_[static_cast<size_t>(i)] != kGuard) return false;
        return true;
    }

private:
    qevtest::GuardedArray<int16_t> mem_;
    int start_;
};

// Passes `on` for each set flag and 0 for each cleared one, so a test can show that any nonzero
// value, negative ones included, turns a flag on.
StatusCode quantCall(int16_t* block, int32_t qp, int32_t* count, const QuantCall& c, int32_t on) {
    if (!c.intra) return qeviQuantInter_H263_16s_C1I(block, qp, count, c.modQuant ? on : 0);
    return qeviQuantIntra_H263_16s_C1I(block, qp, count, c.advIntra ? on : 0, c.modQuant ? on : 0);
}

// The inverse counterpart of quantCall, with the last index in place of the count.
StatusCode invCall(int16_t* block, int32_t lastIndex, int32_t qp, const InvCall& c, int32_t on) {
    if (!c.intra) return qeviQuantInvInter_H263_16s_C1I(block, lastIndex, qp, c.modQuant ? on : 0);
    return qeviQuantInvIntra_H263_16s_C1I(block, lastIndex, qp, c.advIntra ? on : 0, c.modQuant ? on : 0);
}

// The two inter and four intra combinations. The position in this table also goes into the seed of
// the random test.
const QuantCall kQuantCalls[6] = {{false, false, false}, {false, false, true}, {true, false, false},
                                  {true, false, true},   {true, true, false},  {true, true, true}};

std::string nameOf(bool intra, bool advIntra, bool modQuant) {
    return std::string(!intra ? "inter" : advIntra ? "advanced intra" : "intra") + (modQuant ? " modquant" : "");
}

// Coefficients as a forward transform gives them, uniform 16-bit values, or
// the extremes and the values next to the rounding thresholds of QP.
std::vector<int16_t> coefficients(Rng& rng, int32_t qp, int kind) {
    std::vector<int16_t> b(64);
    for (size_t i = 0; i < 64; ++i) {
        int32_t v;
        if (kind == 0) {
            // i / 8 is the row, so the range halves from one row to the next, from +-2048 in row 0
            // to +-16 in row 7.
            const int32_t spread = 2048 >> std::min<size_t>(i / 8, 10);
            v = static_cast<int32_t>(rng.range(-spread, spread));
        } else if (kind == 1) {
            v = static_cast<int32_t>(rng.range(-32768, 32767));
        } else {
            // qp / 2 is the end of the inter dead zone, 2 * qp one quantizer step, and 254 * qp is
            // 127 steps, where the level limit begins. The last four straddle changes of the DC
            // level before its clamp: 2043 and 2044 give 255 and 256, -4 and -5 give 0 and -1.
            const int32_t edges[] = {0, 1, -1, 32767, -32767, -32768, qp / 2, -(qp / 2), qp / 2 + 1, 2 * qp, -2 * qp,
                                     2 * qp - 1, 2 * qp + qp / 2, 254 * qp, -254 * qp, 2043, 2044, -4, -5};
            v = edges[rng.range(0, sizeof edges / sizeof edges[0] - 1)] +
                static_cast<int32_t>(rng.range(0, 3) == 0 ? rng.range(-2, 2) : 0);
            // The nudge can leave the 16-bit range, and the cast below would then flip the sign:
            // -32768 - 2 would become 32766.
            v = std::clamp(v, -32768, 32767);
        }
        b[i] = static_cast<int16_t>(v);
    }
    return b;
}

// ---------------------------------------------------------------- forward

TEST(H263Quant, RandomBlocksAgainstTheModel) {
    for (const QuantCall& c : kQuantCalls)
        for (int32_t qp = 1; qp <= 31; ++qp) {
            // The table index is below 8, so each pair of QP and flag combination has its own
            // seed.
            const uint64_t seed = 4400 + static_cast<uint64_t>(qp) * 8 + static_cast<uint64_t>(&c - kQuantCalls);
            SCOPED_TRACE(qevtest::seedTrace(seed) + " " + nameOf(c.intra, c.advIntra, c.modQuant) + " QP " +
                         std::to_string(qp));
            Rng rng(seed);
            // 36 blocks make four rounds of the nine start positions and twelve blocks of each
            // coefficient kind.
            for (int b = 0; b < 36; ++b) {
                std::vector<int16_t> want = coefficients(rng, qp, b % 3);
                PlacedBlock block(8 + b % 9);
                // The block must take its copy before the model runs, because quantizeModel turns
                // `want` from the input into the expected output.
                block.set(want);
                const int32_t wantCount = quantizeModel(want, qp, c);
                // No valid count is negative, so a call that leaves the count unwritten fails the
                // comparison.
                int32_t count = -1;
                ASSERT_EQ(quantCall(block.data(), qp, &count, c, static_cast<int32_t>(rng.range(1, 9)) * (rng.coin() ? 1 : -1)),
                          QEV_OK);
                ASSERT_EQ(block.values(), want) << "block " << b;
                ASSERT_EQ(count, wantCount) << "block " << b;
                ASSERT_TRUE(block.guardsIntact());
            }
        }
}

struct QuantCase {
    const char* what;
    QuantCall call;
    int32_t qp;
    int16_t cof;   // at index 5 (index 0 for the DC cases)
    int16_t level;
    bool dc;
};

// Most cases sit where a near formula would differ. For "QP 31 inter, above true division", 1130 -
// 15 is 1115, and 1115 * 1058 >> 16 is 18, whereas 1115 / 62 truncates to 17.
TEST(H263Quant, Cases) {
    const QuantCall inter{false, false, false}, interMq{false, false, true}, intra{true, false, false},
        intraMq{true, false, true}, adv{true, true, false}, advMq{true, true, true};
    const QuantCase cases[] = {
        {"QP 1 inter", inter, 1, -3, -1, false},
        {"QP 1 inter, limited", inter, 1, 300, 127, false},
        {"QP 1 inter, modified quantization", interMq, 1, 300, 150, false},
        {"QP 1 inter, -32768", interMq, 1, -32768, -16384, false},
        {"QP 31 inter, above true division", inter, 31, 1130, 18, false},
        {"QP 31 inter, dead zone first", inter, 31, -30, 0, false},
        {"QP 31 intra, above true division", intra, 31, 1115, 18, false},
        {"QP 8 intra, not limited", intra, 8, 4000, 250, false},
        {"QP 7 intra, limited", intra, 7, 4000, 127, false},
        {"QP 2 intra, -32768 as 32768", intraMq, 2, -32768, -8192, false},
        {"QP 1 intra, -32768 as 32768", intraMq, 1, -32768, -16384, false},
        {"QP 4 advanced intra, offset 3", adv, 4, 5, 1, false},
        {"QP 4 advanced intra, below", adv, 4, 4, 0, false},
        {"QP 16 advanced intra, limited", adv, 16, 10000, 127, false},
        {"QP 16 advanced intra, modified quantization", advMq, 16, 10000, 313, false},
        {"QP 2 advanced intra, -32768 stops at 32767", advMq, 2, -32768, -8192, false},
        {"QP 1 advanced intra, -32768 stops at 32767", advMq, 1, -32768, -16383, false},
        {"DC 1020", intra, 10, 1020, 128, true},
        {"DC 0", intra, 10, 0, 1, true},
        {"DC 2036", intra, 10, 2036, 254, true},
        {"DC 2043", intra, 10, 2043, 254, true},
        {"DC -4", intra, 10, -4, 1, true},
        {"DC 2044 clamped", intra, 10, 2044, 254, true},
        {"DC -5 clamped", intraMq, 10, -5, 1, true},
        {"DC 32767 clamped", intra, 10, 32767, 254, true},
        {"DC -32768 clamped", intra, 10, -32768, 1, true},
    };
    for (const QuantCase& q : cases) {
        SCOPED_TRACE(q.what);
        std::vector<int16_t> values(64, 0);
        // The other 63 coefficients stay zero, so the count can be predicted from this one value.
        values[q.dc ? 0 : 5] = q.cof;
        PlacedBlock block(16);
        block.set(values);
        int32_t count = -1;
        ASSERT_EQ(quantCall(block.data(), q.qp, &count, q.call, 1), QEV_OK);
        EXPECT_EQ(block.data()[q.dc ? 0 : 5], q.level);
        const bool normalIntra = q.call.intra && !q.call.advIntra;
        // Normal intra counts its DC even when the coefficient is 0, since the level is then 1.
        // "QP 8 intra, not limited" thus expects 2, and "QP 31 inter, dead zone first" expects 0.
        EXPECT_EQ(count, (normalIntra ? 1 : 0) + (!q.dc && q.level != 0 ? 1 : 0));
    }
}

// Every coefficient is 1000, which quantization at a valid QP would change, so the final
// comparison shows that a refused call wrote nothing.
TEST(H263Quant, Refusals) {
    for (const QuantCall& c : kQuantCalls) {
        SCOPED_TRACE(nameOf(c.intra, c.advIntra, c.modQuant));
        std::vector<int16_t> values(64, 1000);
        PlacedBlock block(16);
        block.set(values);
        int32_t count = 77;
        EXPECT_EQ(quantCall(nullptr, 5, &count, c, 1), QEV_ERR_NULL_PTR);
        EXPECT_EQ(quantCall(block.data(), 5, nullptr, c, 1), QEV_ERR_NULL_PTR);
        // Two bad arguments at once: the null count is reported before the QP of 0.
        EXPECT_EQ(quantCall(block.data(), 0, nullptr, c, 1), QEV_ERR_NULL_PTR);
        for (const int32_t qp : {0, 32, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(quantCall(block.data(), qp, &count, c, 1), QEV_ERR_QP);
        // A refused QP leaves the count alone too; it is not reset to 0.
        EXPECT_EQ(count, 77);
        EXPECT_EQ(block.values(), values);
    }
}

// ---------------------------------------------------------------- inverse

const InvCall kInvCalls[6] = {{false, false, false}, {false, false, true}, {true, false, false},
                              {true, false, true},   {true, true, false},  {true, true, true}};

// Levels after lastIndex are often nonzero here, so the comparison also shows that later rows stay
// as they were and that the rest of the last row is rebuilt.
TEST(H263QuantInv, RandomBlocksAgainstTheModel) {
    for (const InvCall& c : kInvCalls)
        for (int32_t qp = 1; qp <= 31; ++qp) {
            const uint64_t seed = 5500 + static_cast<uint64_t>(qp) * 8 + static_cast<uint64_t>(&c - kInvCalls);
            SCOPED_TRACE(qevtest::seedTrace(seed) + " " + nameOf(c.intra, c.advIntra, c.modQuant) + " QP " +
                         std::to_string(qp));
            Rng rng(seed);
            for (int b = 0; b < 36; ++b) {
                // Levels of the plain syntax, of the extended escape, or any 16-bit value.
                const int32_t limit = b % 3 == 0 ? 127 : b % 3 == 1 ? 1024 : 32767;
                std::vector<int16_t> want(64);
                for (int16_t& v : want)
                    v = static_cast<int16_t>(rng.range(0, 2) == 0 ? rng.range(std::max(-limit - 1, -32768), limit) : 0);
                // These blocks all come from the 16-bit group (b % 3 is 2) and are replaced by
                // extremes with no zeros, to stress the saturation.
                if (b % 6 == 5)
                    for (int16_t& v : want) v = static_cast<int16_t>(rng.coin() ? (rng.coin() ? 32767 : -32768) : -32767);
                int32_t lastIndex = static_cast<int32_t>(rng.range(0, 63));
                // Every fourth block is processed whole; a random last index alone would seldom
                // reach the last row.
                if (b % 4 == 0) lastIndex = 63;
                PlacedBlock block(8 + b % 9);
                block.set(want);
                // Must follow block.set, as the model rewrites `want` in place.
                dequantizeModel(want, lastIndex, qp, c);
                ASSERT_EQ(invCall(block.data(), lastIndex, qp, c, static_cast<int32_t>(rng.range(1, 99))), QEV_OK);
                ASSERT_EQ(block.values(), want) << "block " << b << " last " << lastIndex;
                ASSERT_TRUE(block.guardsIntact());
            }
        }
}

// The level stands in the second row, so a last index of 9 makes the call rebuild rows 0 and 1.
struct InvCase {
    const char* what;
    InvCall call;
    int32_t qp;
    int16_t level;  // at index 9
    int16_t rec;
};

// The plain rule gives QP * (2 * |L| + 1), less 1 for an even QP, with the sign of L: QP 2 and
// level 1 give 6 - 1 = 5. Without modified quantization it is clamped to -2048..2047, with it to
// 16 bits: 31 * 255 = 7905 is kept or becomes 2047. Advanced intra gives 2 * QP * L and saturates
// to 16 bits under either setting.
TEST(H263QuantInv, Cases) {
    const InvCall inter{false, false, false}, interMq{false, false, true}, intra{true, false, false},
        intraMq{true, false, true}, adv{true, true, false}, advMq{true, true, true};
    const InvCase cases[] = {
        {"QP 2, level 1", inter, 2, 1, 5},
        {"QP 2, level -1", intra, 2, -1, -5},
        {"QP 3, level 1", inter, 3, 1, 9},
        {"QP 3, level -2", inter, 3, -2, -15},
        {"QP 31, 127 with modified quantization", interMq, 31, 127, 7905},
        {"QP 31, 127 clamped", inter, 31, 127, 2047},
        {"QP 31, -127 clamped", intra, 31, -127, -2048},
        {"QP 31, 1024 clamped", inter, 31, 1024, 2047},
        {"QP 31, 1024 saturated", intraMq, 31, 1024, 32767},
        {"QP 31, -1024 saturated", interMq, 31, -1024, -32768},
        {"QP 15, 1024 exact", interMq, 15, 1024, 30735},
        {"QP 16, 1024 saturated", interMq, 16, 1024, 32767},
        {"QP 31, 32767 saturated", interMq, 31, 32767, 32767},
        {"QP 31, -32768 clamped", inter, 31, -32768, -2048},
        {"QP 1, -32768 saturated", intraMq, 1, -32768, -32768},
        {"advanced intra QP 5, -3", adv, 5, -3, -30},
        {"advanced intra QP 5, 0", adv, 5, 0, 0},
        {"advanced intra QP 31, 1024 saturated", advMq, 31, 1024, 32767},
        {"advanced intra QP 31, -1024 saturated", adv, 31, -1024, -32768},
        {"advanced intra QP 4, 1000", adv, 4, 1000, 8000},
    };
    for (const InvCase& q : cases) {
        SCOPED_TRACE(q.what);
        std::vector<int16_t> values(64, 0);
        values[9] = q.level;
        PlacedBlock block(16);
        block.set(values);
        ASSERT_EQ(invCall(block.data(), 9, q.qp, q.call, 1), QEV_OK);
        EXPECT_EQ(block.data()[9], q.rec);
    }
}

// Rows after the last index's row are left alone; normal intra with last
// index 0 changes only coefficient 0, whose level is read as unsigned.
TEST(H263QuantInv, RowsAndTheIntraDc) {
    // Last indices 7 and 8 lie on either side of a row boundary. At QP 2 a level of 1 becomes 5,
    // so rebuilt and untouched elements are easy to tell apart.
    for (const auto& [lastIndex, rows] : {std::pair{5, 1}, std::pair{8, 2}, std::pair{7, 1}, std::pair{63, 8}}) {
        std::vector<int16_t> values(64, 1);
        PlacedBlock block(16);
        block.set(values);
        ASSERT_EQ(qeviQuantInvInter_H263_16s_C1I(block.data(), lastIndex, 2, 0), QEV_OK);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(block.data()[i], i < 8 * rows ? 5 : 1) << lastIndex << " " << i;
    }
    // The DC level is multiplied by 8 modulo 65536: -1 is read as 65535 and gives 524280, which
    // wraps to 65528, stored as -8.
    for (const auto& [dc, rec] : {std::pair<int16_t, int16_t>{128, 1024}, {1, 8}, {254, 2032}, {-1, -8},
                                  {8192, 0}, {-32768, 0}, {4096, -32768}}) {
        std::vector<int16_t> values(64, 3);
        values[0] = dc;
        PlacedBlock block(16);
        block.set(values);
        ASSERT_EQ(qeviQuantInvIntra_H263_16s_C1I(block.data(), 0, 7, 0, 0), QEV_OK);
        EXPECT_EQ(block.data()[0], rec) << dc;
        // A level of 3 rebuilt at QP 7 would be 49, so 63 remaining threes show that the rest of
        // the first row was skipped.
        EXPECT_EQ(std::count(block.data() + 1, block.data() + 64, int16_t{3}), 63);
    }
}

// The calls with several bad arguments fix the order of the checks: the null pointer first, then
// the QP, and the last index only after both.
TEST(H263QuantInv, Refusals) {
    for (const InvCall& c : kInvCalls) {
        SCOPED_TRACE(nameOf(c.intra, c.advIntra, c.modQuant));
        std::vector<int16_t> values(64, 3);
        PlacedBlock block(16);
        block.set(values);
        EXPECT_EQ(invCall(nullptr, 63, 5, c, 1), QEV_ERR_NULL_PTR);
        EXPECT_EQ(invCall(nullptr, -1, 0, c, 1), QEV_ERR_NULL_PTR);
        for (const int32_t qp : {0, 32, INT32_MIN}) EXPECT_EQ(invCall(block.data(), -1, qp, c, 1), QEV_ERR_QP);
        // -1 and 64 are the nearest values outside 0..63, and the two extremes would overflow a
        // careless row computation.
        for (const int32_t last : {-1, 64, INT32_MIN, INT32_MAX}) EXPECT_EQ(invCall(block.data(), last, 5, c, 1), QEV_ERR_RANGE);
        // Compared after all the refusals together, so one write by any of them is enough to fail.
        EXPECT_EQ(block.values(), values);
        EXPECT_TRUE(block.guardsIntact());
    }
}

}  // namespace
