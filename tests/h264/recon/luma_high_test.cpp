// High-bit-depth luma reconstruction (inter 4x4 and 8x8; intra 4x4 whole and
// half, 16x16, 8x8 whole and half) against a scalar model: the clause 8.3
// prediction model with the fill value 2^(bd - 1) and each block's neighbours,
// the 32-bit scaling and transforms wrapping as the library defines them, and
// each form's sample update. Whole macroblocks at bit depths 8 to 14 with
// random patterns, QP' over its range, modes, all availability combinations
// and bypass, on planes whose missing neighbours are unreadable pages;
// coefficient arrays hold exactly the coded units, flush against an unreadable
// page. At bit depth 8 the exports give the samples of the 8-bit ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "h264/recon/neighbour_plane.h"
#include "qevvc.h"
#include "support/guarded.h"
#include "support/h264_intra_model.h"
#include "support/h264_recon_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedArray;
using qevtest::NeighbourPlane;
using qevtest::Rng;
namespace pm = qevtest::intra;
namespace rm = qevtest::h264model;

using Mirror = NeighbourPlane::Mirror;

// ---------------------------------------------------------------- the forms

enum class Form { Inter4x4, Inter8x8, Intra4x4, IntraHalf4x4, Intra16x16, Intra8x8, IntraHalf8x8 };

// One row per export form; the tests and the model drive all seven forms through these numbers. A
// unit is one stored coefficient block. For Intra16x16 the 17 units are the DC block at bit 0
// followed by 16 AC blocks at bits 1 to 16.
struct FormInfo {
    Form form;
    const char* name;
    int rows;        // 16, or 8 for a half
    int blocks;      // blocks with a mode (0 for the inter forms, 1 for 16x16)
    // Bit firstBit + u names unit u. Inter4x4 and Intra4x4 start at bit 1, so bit 0 of their
    // pattern names nothing, while their half and 8x8 relatives start at bit 0.
    int firstBit;    // coded bit of the first unit
    int units;       // units the pattern can name
    int unitSize;    // coefficients per unit
    bool is8x8;
};

// The rows must stay in the order of the Form enumerators, because several tests pick a row with
// kForms[static_cast<int>(form)].
constexpr FormInfo kForms[] = {
    {Form::Inter4x4, "Inter4x4", 16, 0, 1, 16, 16, false},
    {Form::Inter8x8, "Inter8x8", 16, 0, 0, 4, 64, true},
    {Form::Intra4x4, "Intra4x4", 16, 16, 1, 16, 16, false},
    {Form::IntraHalf4x4, "IntraHalf4x4", 8, 8, 0, 8, 16, false},
    {Form::Intra16x16, "Intra16x16", 16, 1, 0, 17, 16, false},
    {Form::Intra8x8, "Intra8x8", 16, 4, 0, 4, 64, true},
    {Form::IntraHalf8x8, "IntraHalf8x8", 8, 2, 0, 2, 64, true},
};

// Gives the seven exports one signature. The inter forms drop modes and availability. Intra16x16
// takes its mode by value, so a null array becomes mode 0 here and that form cannot be tested for
// a null mode pointer.
StatusCode callExport(Form form, HighReconParams32s16u* p, const int32_t* modes, uint32_t availability) {
    switch (form) {
        case Form::Inter4x4: return qeviReconstructLumaInter4x4_H264High_32s16u_IP1R(p);
        case Form::Inter8x8: return qeviReconstructLumaInter8x8_H264High_32s16u_IP1R(p);
        case Form::Intra4x4: return qeviReconstructLumaIntra4x4_H264High_32s16u_IP1R(p, modes, availability);
        case Form::IntraHalf4x4: return qeviReconstructLumaIntraHalf4x4_H264High_32s16u_IP1R(p, modes, availability);
        case Form::Intra16x16:
            return qeviReconstructLumaIntra16x16_H264High_32s16u_IP1R(p, modes ? modes[0] : 0, availability);
        case Form::Intra8x8: return qeviReconstructLumaIntra8x8_H264High_32s16u_IP1R(p, modes, availability);
        case Form::IntraHalf8x8: return qeviReconstructLumaIntraHalf8x8_H264High_32s16u_IP1R(p, modes, availability);
    }
    return 0;
}

// ---------------------------------------------------------------- the model

struct ModelSetup {
    int bd;
    int qp;
    bool bypass;  // the flag is set and qp is 0
    // Not owned: it points at the case's level scales, 16 entries for the 4x4 transforms and 64
    // for the 8x8 ones. The Intra16x16 DC block uses entry 0 alone.
    const int16_t* ls;
};

// For bit depth 10 this is 1023, for 14 it is 16383.
int maxSampleOf(int bd) { return (1 << bd) - 1; }

// The step counts 16-bit samples, not bytes, and x or y of -1 reaches the neighbours. The row
// offset is formed in ptrdiff_t before it is added to the pointer.
uint16_t& at(uint16_t* p, ptrdiff_t step, int x, int y) { return p[static_cast<ptrdiff_t>(y) * step + x]; }

// The standard sample update: residual limited, then the sum clamped.
void addLimited(uint16_t* p, ptrdiff_t step, int n, const int32_t* r, int bd) {
    // The limit on the residual shows only for samples above the maximum. At bit depth 10, sample
    // 2000 with residual -1500 becomes 2000 - 1023 = 977, where a plain sum would give 500.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) at(p, step, x, y) = rm::addClip(at(p, step, x, y), r[n * y + x], bd);
}

// The whole Intra_4x4 form's update: s + r (wrapping in 32 bits) clamped.
void addSumOnly(uint16_t* p, ptrdiff_t step, const int32_t* r, int bd) {
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // The sum is wrapped before the clamp, so the order matters: 100 + INT32_MAX wraps to
            // a negative number and clamps to 0, not to the largest sample.
            const int64_t v = rm::wrap32(int64_t{at(p, step, x, y)} + r[4 * y + x]);
            at(p, step, x, y) = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, maxSampleOf(bd)));
        }
}

// The prediction is computed into a packed n x n array first and copied afterwards, so no
// neighbour is overwritten while the predictor still reads it.
void writeBlock(uint16_t* p, ptrdiff_t step, int n, const uint16_t* pred) {
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) at(p, step, x, y) = pred[n * y + x];
}

// Tests the half-open range from .. to - 1. Callers pass from = 1 to ask whether a block has
// nothing besides its DC.
bool allZero(const int32_t* c, int from, int to) {
    for (int i = from; i < to; ++i)
        if (c[i] != 0) return false;
    return true;
}

// Residual rules of the 4x4 forms; c becomes what the export leaves in it.
enum class Res4x4 { Standard, HalfIntra, WholeIntra };

// Updates the samples of one block and rewrites its coefficients, since runCase compares the
// coefficient memory too. The three rules differ in the saturation of the levels, in what stays in
// c and in how the residual is added.
void residual4x4(uint16_t* b, ptrdiff_t step, int32_t* c, const ModelSetup& s, Res4x4 rule) {
    // Under bypass the coefficients are the residual itself, sample by sample in row order, and c
    // is left as it was.
    if (s.bypass) {
        if (rule == Res4x4::WholeIntra) addSumOnly(b, step, c, s.bd);
        else addLimited(b, step, 4, c, s.bd);
        return;
    }
    // An empty unit leaves the predicted samples untouched. Going on would add a zero residual
    // through addLimited, which would still clamp a predicted sample above the maximum, and
    // fillPlane does produce such samples.
    if (rule == Res4x4::HalfIntra && allZero(c, 0, 16)) return;
    int32_t d[16], r[16];
    for (int i = 0; i < 16; ++i) {
        // The whole form saturates a level to 16 bits before scaling. With level scale 3 at QP'
        // 24, a level of 40000 counts as 32767 and scales to 98301; the other rules give 120000.
        const int32_t v = rule == Res4x4::WholeIntra ? std::clamp<int32_t>(c[i], -32768, 32767) : c[i];
        // The last argument is the QP' / 6 at which scaling neither shifts left nor right. For 4x4
        // blocks that is 4, so QP' 24 gives c * L, QP' 18 gives (c * L + 1) >> 1 and QP' 30 gives
        // (c * L) << 1.
        d[i] = rm::lib32Scale(v, s.ls[i], s.qp, 4);
    }
    rm::lib32Core4x4(d, r);
    if (rule == Res4x4::WholeIntra) {
        // The whole form leaves the scaled values in the coefficient memory, not the residual.
        // ScalingByQp relies on this to read the scaling result directly.
        std::memcpy(c, d, sizeof d);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // Here the sum is taken in 64 bits and only clamped. It has neither the residual
                // limit of addLimited nor the 32-bit wrap that addSumOnly applies on the bypass
                // path.
                const int64_t v = int64_t{at(b, step, x, y)} + r[4 * y + x];
                at(b, step, x, y) = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, maxSampleOf(s.bd)));
            }
    } else {
        // The other two rules overwrite the levels with the finished residual, so a lone DC leaves
        // sixteen equal values in c.
        std::memcpy(c, r, sizeof r);
        addLimited(b, step, 4, r, s.bd);
    }
}

// An Intra16x16 AC block with its DC D.
void residualAc4x4(uint16_t* b, ptrdiff_t step, int32_t* c, int32_t dc, const ModelSetup& s) {
    // Value 0 is left out of the test because the DC comes from the separate DC block; whatever
    // the unit holds in that place is ignored.
    const bool acZero = allZero(c, 1, 16);
    // The DC goes into the unit on each path. On the bypass and DC-only paths it stays there in
    // the final coefficient memory, beside the original AC levels.
    c[0] = dc;
    if (s.bypass) {
        addLimited(b, step, 4, c, s.bd);
        return;
    }
    // With no AC level the residual is one constant, (dc + 32) >> 6. The unit then keeps the DC
    // and its zeros, whereas the full transform below replaces the unit by its residual.
    if (acZero) {
        int32_t r[16];
        std::fill(r, r + 16, rm::Wrap32::round6(dc));
        addLimited(b, step, 4, r, s.bd);
        return;
    }
    int32_t d[16], r[16];
    // The DC was already scaled by the luma DC transform in modelIntra16x16, so scaling starts at
    // index 1. Scaling it here again would multiply it twice.
    d[0] = dc;
    for (int i = 1; i < 16; ++i) d[i] = rm::lib32Scale(c[i], s.ls[i], s.qp, 4);
    rm::lib32Core4x4(d, r);
    std::memcpy(c, r, sizeof r);
    addLimited(b, step, 4, r, s.bd);
}

// An 8x8 block; scaledWhenDcOnly: the intra forms keep the scaled values on the DC-only path.
void residual8x8(uint16_t* b, ptrdiff_t step, int32_t* c, const ModelSetup& s, bool scaledWhenDcOnly) {
    // As in the 4x4 case, bypass adds the 64 values directly and leaves them in memory.
    if (s.bypass) {
        addLimited(b, step, 8, c, s.bd);
        return;
    }
    int32_t d[64], r[64];
    // For 8x8 blocks the neutral scaling point is QP' / 6 = 6, so QP' 36 gives c * L and smaller
    // values round and shift right.
    for (int i = 0; i < 64; ++i) d[i] = rm::lib32Scale(c[i], s.ls[i], s.qp, 6);
    rm::lib32Core8x8(d, r);
    // The DC-only test looks at the scaled values, not the levels. A nonzero level whose level
    // scale is 0, or which rounds to 0, still counts as absent. The samples come from the full
    // transform either way; only the memory contents depend on this choice.
    std::memcpy(c, scaledWhenDcOnly && allZero(d, 1, 64) ? d : r, sizeof r);
    addLimited(b, step, 8, r, s.bd);
}

// The outcome of one modelled call. consumed counts coefficients, not units, and a negative status
// goes with consumed 0 even if earlier blocks were already reconstructed.
struct ModelResult {
    StatusCode status;
    int consumed;
};

// The address of a block at sample offset (x, y) in the macroblock, with the step again counted in
// samples.
uint16_t* blockAt(uint16_t* mb, ptrdiff_t step, int x, int y) { return mb + static_cast<ptrdiff_t>(y) * step + x; }

// Adds the coded units to the samples already in the plane. Units are packed without gaps: only a
// coded block moves the read position, so the third coded block reads at 32 in a 4x4 form wherever
// it lies.
ModelResult modelInter(const FormInfo& f, uint16_t* mb, ptrdiff_t step, uint32_t cbp, const ModelSetup& s,
                       int32_t* coeffs) {
    int consumed = 0;
    if (f.is8x8) {
        // Bits 16 and up are ignored. A pattern such as 0xFFF0 gets past this line but selects
        // none of the four blocks below, so it also consumes nothing.
        if ((cbp & 0xFFFF) == 0) return {0, 0};
        for (int k = 0; k < 4; ++k) {
            if (!(cbp >> k & 1)) continue;
            // Block k sits at (8 * (k & 1), 8 * (k >> 1)); k = 2 gives (0, 8). The last argument
            // is false because the inter form leaves the residual in memory even for a DC-only
            // block.
            residual8x8(blockAt(mb, step, 8 * (k & 1), 8 * (k >> 1)), step, coeffs + consumed, s, false);
            consumed += 64;
        }
        return {0, consumed};
    }
    for (int k = 0; k < 16; ++k) {
        // Bit 0 names no unit in this form, so pattern 1 changes nothing, and pattern 1 << 16
        // selects block 15 at (12, 12).
        if (!(cbp >> (k + 1) & 1)) continue;
        residual4x4(blockAt(mb, step, pm::blockX4x4(k), pm::blockY4x4(k)), step, coeffs + consumed, s,
                    Res4x4::Standard);
        consumed += 16;
    }
    return {0, consumed};
}

// Predicts and reconstructs block by block, because a later block predicts from the finished
// samples of earlier ones. Doing all predictions first would give different results.
ModelResult modelIntra4x4(const FormInfo& f, uint16_t* mb, ptrdiff_t step, const int32_t* modes, uint32_t cbp,
                          uint32_t unavailable, const ModelSetup& s, int32_t* coeffs) {
    int consumed = 0;
    bool filled = false;
    for (int k = 0; k < f.blocks; ++k) {
        // Each mode is checked when its block is reached. A bad mode at block 7 therefore leaves
        // blocks 0 to 6 reconstructed and their coefficients rewritten, while the reported
        // consumption is 0.
        if (modes[k] < 0 || modes[k] > 8) return {-11, 0};
        uint16_t* b = blockAt(mb, step, pm::blockX4x4(k), pm::blockY4x4(k));
        uint16_t pred[16];
        // blockFlags4x4 turns the macroblock's missing-neighbour bits into the availability for
        // block k. The |= still calls the predictor once filled is true, and one block that needed
        // a replacement neighbour is enough for the warning.
        filled |= pm::predict4x4(b, step, modes[k], pm::blockFlags4x4(k, static_cast<int>(unavailable)), pred, s.bd);
        writeBlock(b, step, 4, pred);
        if (cbp >> (k + f.firstBit) & 1) {
            // The whole and half forms share prediction but not residual rules, so the form
            // decides which rule applies.
            residual4x4(b, step, coeffs + consumed, s,
                        f.form == Form::Intra4x4 ? Res4x4::WholeIntra : Res4x4::HalfIntra);
            consumed += 16;
        }
    }
    // Status 11 is a warning: the macroblock is complete and the cursor has moved. Only a negative
    // status cancels the consumption.
    return {filled ? 11 : 0, consumed};
}

// Predicts the macroblock once, then adds a residual whose DC values come from a separate first
// unit. That DC unit, if coded, precedes the AC units in the coefficient array.
ModelResult modelIntra16x16(uint16_t* mb, ptrdiff_t step, int mode, uint32_t cbp, uint32_t unavailable,
                            const ModelSetup& s, int32_t* coeffs) {
    const bool top = !(unavailable & pm::kNoTop), left = !(unavailable & pm::kNoLeft);
    const bool corner = !(unavailable & pm::kNoCorner);
    // DC prediction works with any neighbours missing; vertical, horizontal and plane refuse
    // instead of filling in a value. The above-right bit plays no part. Both refusals come before
    // the first write.
    if ((mode == 0 && !top) || (mode == 1 && !left) || (mode == 3 && !(top && left && corner))) return {-117, 0};
    if (mode < 0 || mode > 3) return {-11, 0};
    uint16_t pred[256];
    pm::predict16x16(mb, step, mode, top, left, pred, s.bd);
    writeBlock(mb, step, 16, pred);
    if ((cbp & 0x1FFFF) == 0) return {0, 0};
    int consumed = 0;
    // Stands in for an uncoded DC block, so the loop below can index dc without asking whether bit
    // 0 was set.
    int32_t zero[16] = {};
    int32_t* dc = zero;
    if (cbp & 1) {
        dc = coeffs;
        consumed = 16;
        // The transform works in place, so the coded DC unit ends up holding the scaled DC values,
        // which runCase then checks. Under bypass the levels are used as they are.
        if (!s.bypass) rm::lib32LumaDc(dc, s.ls[0], s.qp);
    }
    for (int k = 0; k < 16; ++k) {
        const int bx = pm::blockX4x4(k), by = pm::blockY4x4(k);
        uint16_t* b = blockAt(mb, step, bx, by);
        // The DC values lie in row order over the macroblock, while k follows the block order of
        // the pattern. Block 2 lies at (0, 4), so it takes dc[4], not dc[2].
        const int32_t blockDc = dc[4 * (by / 4) + bx / 4];
        if (cbp >> (k + 1) & 1) {
            residualAc4x4(b, step, coeffs + consumed, blockDc, s);
            consumed += 16;
        } else if (blockDc != 0 && s.bypass) {
            // Without a transform nothing spreads the DC, so under bypass it is the residual of
            // the block's first sample alone.
            at(b, step, 0, 0) = rm::addClip(at(b, step, 0, 0), blockDc, s.bd);
        } else if (blockDc != 0) {
            // An uncoded AC block still receives its DC, as a constant (blockDc + 32) >> 6 over
            // all 16 samples. A block whose DC is 0 is skipped entirely, so predicted samples
            // above the maximum are not clamped there.
            int32_t r[16];
            std::fill(r, r + 16, rm::Wrap32::round6(blockDc));
            addLimited(b, step, 4, r, s.bd);
        }
    }
    return {0, consumed};
}

// Works like modelIntra4x4 on 8x8 blocks, with two differences: prediction goes through filtered
// reference samples, and a missing neighbour raises no warning, so the status is 0 or -11.
ModelResult modelIntra8x8(const FormInfo& f, uint16_t* mb, ptrdiff_t step, const int32_t* modes, uint32_t cbp,
                          uint32_t unavailable, const ModelSetup& s, int32_t* coeffs) {
    int consumed = 0;
    for (int k = 0; k < f.blocks; ++k) {
        if (modes[k] < 0 || modes[k] > 8) return {-11, 0};
        uint16_t* b = blockAt(mb, step, 8 * (k & 1), 8 * (k >> 1));
        const int flags = pm::blockFlags8x8(k, static_cast<int>(unavailable));
        uint16_t pred[64];
        // The reference samples are read and filtered into a copy before writeBlock changes the
        // plane. The flags are needed twice, for the filter and for the prediction itself.
        pm::predict8x8(pm::referenceSamples8x8(b, step, flags, s.bd), modes[k], flags, pred, s.bd);
        writeBlock(b, step, 8, pred);
        if (!(cbp >> k & 1)) continue;
        // The intra forms pass true: a DC-only block keeps its scaled values in memory, unlike in
        // the inter form.
        residual8x8(b, step, coeffs + consumed, s, true);
        consumed += 64;
    }
    return {0, consumed};
}

// Picks the model for a form. mb must be a copy of the plane and coeffs a copy of the input, since
// both are changed. modes needs at least f.blocks entries for the intra forms.
ModelResult model(const FormInfo& f, uint16_t* mb, ptrdiff_t step, const int32_t* modes, uint32_t cbp,
                  uint32_t unavailable, const ModelSetup& s, int32_t* coeffs) {
    switch (f.form) {
        case Form::Inter4x4:
        case Form::Inter8x8: return modelInter(f, mb, step, cbp, s, coeffs);
        case Form::Intra4x4:
        case Form::IntraHalf4x4: return modelIntra4x4(f, mb, step, modes, cbp, unavailable, s, coeffs);
        case Form::Intra16x16: return modelIntra16x16(mb, step, modes[0], cbp, unavailable, s, coeffs);
        default: return modelIntra8x8(f, mb, step, modes, cbp, unavailable, s, coeffs);
    }
}

// ---------------------------------------------------------------- random inputs

int codedUnits(const FormInfo& f, uint32_t cbp) {
    // Counts the units the pattern really names, which sizes the coefficient arrays. Pattern 0x81
    // in the 4x4 half form gives 2 units, or 32 coefficients, and 0xFFFFFF00 gives none.
    int n = 0;
    for (int u = 0; u < f.units; ++u) n += (cbp >> (f.firstBit + u)) & 1;
    return n;
}

// A coefficient unit: levels of a realistic residual, sparse small levels, a
// DC alone, large values, or 32-bit extremes.
void randomUnit(Rng& rng, int bd, int qp, int n, int32_t* c) {
    // Twelve equally likely draws. For an 8x8 unit the first four have no levels made from a
    // residual and fall through to the sparse branch, which then takes seven draws of twelve.
    const int kind = static_cast<int>(rng.range(0, 11));
    std::fill(c, c + n, 0);
    if (kind < 4 && n == 16) {
        int32_t residual[16];
        const int amp = static_cast<int>(rng.range(1, maxSampleOf(bd) / 2 + 1));
        for (int32_t& v : residual) v = static_cast<int32_t>(rng.range(-amp, amp));
        int16_t levels[16];
        // QP' reaches 87 at bit depth 14, so it is capped at 51 for making the levels; the call
        // under test still uses the full QP'.
        rm::levelsFromResidual4x4(residual, std::min(qp, 51), levels);
        std::copy(levels, levels + 16, c);
    } else if (kind < 7) {
        for (int i = 0; i < n; ++i) c[i] = rng.range(0, 2) == 0 ? static_cast<int32_t>(rng.range(-20, 20)) : 0;
    } else if (kind < 9) {
        // The DC range grows with the bit depth, from 2^15 at depth 8 to 2^21 at depth 14. The
        // power is formed in 64 bits.
        c[0] = static_cast<int32_t>(rng.range(-(int64_t{1} << (bd + 7)), int64_t{1} << (bd + 7)));
    } else if (kind < 10) {
        for (int i = 0; i < n; ++i) c[i] = static_cast<int32_t>(rng.range(-(1 << 20), 1 << 20));
    } else {
        const int32_t ext[] = {INT32_MIN, INT32_MAX, -1, 0, 1, 32767, -32768, 40000, -40000, 1 << 24};
        for (int i = 0; i < n; ++i) c[i] = ext[rng.range(0, 9)];
    }
}

// Seven draws in ten build a table from weights for this QP' % 6. One uses arbitrary 16-bit values
// and two use only extremes, so negative and zero scales occur.
std::vector<int16_t> randomLevelScale(Rng& rng, int qp, int n) {
    std::vector<int16_t> ls(n);
    const int kind = static_cast<int>(rng.range(0, 9));
    if (kind < 7) {
        uint8_t weights[64];
        const bool flat = rng.coin();
        for (int i = 0; i < n; ++i) weights[i] = static_cast<uint8_t>(flat ? 16 : rng.range(4, 255));
        ls = rm::levelScaleTable(n == 16 ? 4 : 8, qp % 6, weights);
    } else if (kind < 8) {
        for (int16_t& v : ls) v = static_cast<int16_t>(rng.range(-32768, 32767));
    } else {
        const int16_t ext[] = {32767, -32768, 0, 1};
        for (int16_t& v : ls) v = ext[rng.range(0, 3)];
    }
    return ls;
}

int randomQp(Rng& rng, int bd) {
    // The largest accepted QP' is 6 * bd + 3: 51 at bit depth 8, 63 at 10 and 87 at 14.
    const int maxQp = 6 * bd + 3;
    const int kind = static_cast<int>(rng.range(0, 9));
    // QP' 0 gets its own draw because the bypass flag takes effect at that value alone; a plain
    // range would seldom reach it.
    if (kind == 0) return 0;
    if (kind == 1) return maxQp;
    return static_cast<int>(rng.range(0, maxQp));
}

// Bits that name no unit are set as well, and codedUnits leaves them out. An export that counted
// them would move its cursor too far or read into the guard page.
uint32_t randomCbp(Rng& rng) {
    switch (rng.range(0, 5)) {
        case 0: return 0;
        case 1: return 1u << rng.range(0, 31);
        case 2: return 0xFFFFFFFFu;
        default: return rng.next();
    }
}

std::vector<int32_t> randomModes(Rng& rng, const FormInfo& f) {
    // The inter forms have no modes but still get one entry, so data() and modes[0] stay valid for
    // them.
    std::vector<int32_t> modes(std::max(f.blocks, 1));
    const int maxMode = f.form == Form::Intra16x16 ? 3 : 8;
    for (int32_t& m : modes) m = static_cast<int32_t>(rng.range(0, maxMode));
    // One macroblock in twelve gets a bad mode at a random block. For the 4x4 and 8x8 forms this
    // checks the samples left behind when the export stops in the middle.
    if (rng.range(0, 11) == 0) {
        const int32_t bad[] = {maxMode + 1, 9, -1, INT_MIN, INT_MAX};
        modes[rng.range(0, static_cast<int>(modes.size()) - 1)] = bad[rng.range(0, 4)];
    }
    return modes;
}

// Chooses among alternating extremes, random extremes, values within 20 of the middle, full 16-bit
// values and, in eight draws of twelve, uniform samples of the bit depth.
void fillPlane(NeighbourPlane& plane, Rng& rng, int bd) {
    const int m = maxSampleOf(bd);
    switch (rng.range(0, 11)) {
        case 0: {
            bool odd = false;
            // odd is captured by reference and flips on each request, so the samples alternate
            // between the maximum and 0 in the order in which fill asks for them.
            plane.fill([&] { return (odd = !odd) ? m : 0; });
            break;
        }
        case 1: plane.fill([&] { return rng.coin() ? m : 0; }); break;
        case 2: plane.fill([&] { return rng.range(m / 2 - 20, m / 2 + 20); }); break;
        case 3: plane.fill([&] { return rng.range(0, 65535); }); break;  // samples beyond M too
        default: plane.fill([&] { return rng.range(0, m); }); break;
    }
}

// One call of a form: its arguments, and the plane filled by fill().
struct Case {
    // IntraCasesByName leaves this at its default and passes 10 to the model on its own, so the
    // two have to agree.
    int bd = 10;
    uint32_t availability = 0;
    uint32_t cbp = 0;
    int qp = 0;
    // Any nonzero value switches bypass on, but only together with qp 0; at another QP' the flag
    // has no effect.
    int32_t bypassFlag = 0;
    std::vector<int16_t> ls;
    std::vector<int32_t> modes;
    std::vector<int32_t> coeffs;  // exactly the coded units
};

// Runs the case on the plane and checks status, samples, cursor and
// coefficients against the model. Returns false on a failure.
bool runCase(const FormInfo& f, const Case& c, NeighbourPlane& plane) {
    // The copies are taken before the export runs, so the model and the export start from the same
    // samples and coefficients.
    Mirror expected = plane.copy();
    std::vector<int32_t> expectedCoeffs = c.coeffs;
    const ModelSetup setup{c.bd, c.qp, c.bypassFlag != 0 && c.qp == 0, c.ls.data()};
    // The copy is addressed with its own step, kStep, while the export gets plane.step() for the
    // real plane.
    const ModelResult want = model(f, expected.mb(), NeighbourPlane::kStep, c.modes.data(), c.cbp, c.availability,
                                   setup, expectedCoeffs.data());

    GuardedArray<int32_t> array(c.coeffs.size());
    std::copy(c.coeffs.begin(), c.coeffs.end(), array.data());
    int32_t* cursor = array.data();
    HighReconParams32s16u p{&cursor, plane.mb(), plane.step(), c.cbp, c.qp, c.ls.data(), c.bypassFlag, c.bd};
    const StatusCode st = callExport(f.form, &p, c.modes.data(), c.availability);

    EXPECT_EQ(st, want.status);
    EXPECT_TRUE(plane.equals(expected));
    // On a refusal the cursor must be where it started, even when blocks before a bad mode were
    // already written.
    EXPECT_EQ(cursor - array.data(), want.status < 0 ? 0 : want.consumed);
    for (size_t i = 0; i < c.coeffs.size(); ++i)
        if (array[i] != expectedCoeffs[i]) {
            // One differing coefficient is reported and the rest are left out, so a wrong
            // transform does not print a whole macroblock.
            ADD_FAILURE() << "coefficient " << i << " is " << array[i] << ", expected " << expectedCoeffs[i];
            break;
        }
    // HasFailure covers the whole running test, so this also returns false if something failed
    // before this call.
    return !::testing::Test::HasFailure();
}

// The 16 combinations of the four availability bits in turn (by combo), the other bits random.
uint32_t availabilityOf(Rng& rng, uint32_t combo) {
    // A set bit means that the neighbour is missing. 0x35 joins the four bits 1, 4, 16 and 32;
    // combo 5 sets 1 and 16. The remaining low bits are noise that must have no effect.
    return (static_cast<uint32_t>(rng.range(0, 255)) & ~0x35u) | ((combo & 1) ? 1u : 0) | ((combo & 2) ? 4u : 0) |
           ((combo & 4) ? 16u : 0) | ((combo & 8) ? 32u : 0);
}

TEST(ReconstructLumaHigh, RandomMacroblocksMatchModel) {
    for (const FormInfo& f : kForms)
        for (int bd : {8, 9, 10, 12, 14})
            for (uint64_t n = 1; n <= 96; ++n) {
                // The seeds do not collide: the form adds at most 6, less than the 7 between bit
                // depths, and both terms together vary by less than 131. A failing trace thus
                // identifies one case.
                const uint64_t seed = n * 131 + static_cast<uint64_t>(bd) * 7 + static_cast<uint64_t>(f.form);
                SCOPED_TRACE(testing::Message() << f.name << " bd " << bd << " " << qevtest::seedTrace(seed));
                Rng rng(seed);
                Case c;
                c.bd = bd;
                // With n from 1 to 96, each of the 16 combinations comes up six times per form and
                // bit depth.
                c.availability = availabilityOf(rng, static_cast<uint32_t>(n % 16));
                // The inter forms read no neighbour: every one of them is guarded.
                NeighbourPlane plane(f.rows, f.blocks > 0 ? c.availability : 0x35u);
                fillPlane(plane, rng, bd);
                c.cbp = randomCbp(rng);
                c.qp = randomQp(rng, bd);
                // Any nonzero 32-bit flag except INT32_MIN can come up, negative ones included.
                // Since the draw starts at 1 and ends at INT32_MAX, changing its sign cannot
                // overflow.
                c.bypassFlag = rng.coin() ? static_cast<int32_t>(rng.range(1, INT32_MAX)) * (rng.coin() ? 1 : -1) : 0;
                c.ls = randomLevelScale(rng, c.qp, f.is8x8 ? 64 : 16);
                c.modes = randomModes(rng, f);
                // The size depends on cbp, so the pattern has to be drawn first. The order of all
                // the draws is part of what a seed reproduces.
                c.coeffs.resize(static_cast<size_t>(f.unitSize) * codedUnits(f, c.cbp));
                for (size_t u = 0; u < c.coeffs.size(); u += f.unitSize)
                    randomUnit(rng, bd, c.qp, f.unitSize, c.coeffs.data() + u);
                // Stops the whole test at the first failing case, so the output shows one seed and
                // not thousands.
                if (!runCase(f, c, plane)) return;
            }
}

// 32-bit extremes with the largest level scales and QP' at its maximum: every
// product, shift and transform sum wraps (checked for signed overflow under UBSan).
TEST(ReconstructLumaHigh, ExtremeValuesWrapAsTheModel) {
    const int32_t patterns[][4] = {{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
                                   {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
                                   {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX},
                                   {INT32_MIN, 0, 0, 0},
                                   {1 << 30, -(1 << 30), 32767, -32768}};
    // QP' 35 and 36 lie on either side of the 8x8 scaling switch: at 35 the product is rounded and
    // shifted right by 1, at 36 it is used as it is. At 87 it is shifted left, by 10 for 4x4
    // blocks and by 8 for 8x8 blocks.
    for (const FormInfo& f : kForms)
        for (int16_t scale : {int16_t{32767}, int16_t{-32768}, int16_t{1}})
            for (int qp : {87, 0, 35, 36})
                for (size_t pat = 0; pat < std::size(patterns); ++pat) {
                    SCOPED_TRACE(testing::Message()
                                 << f.name << " scale " << scale << " qp " << qp << " pattern " << pat);
                    Rng rng(pat * 7 + static_cast<uint64_t>(qp));
                    NeighbourPlane plane(f.rows, 0);
                    plane.fill([&] { return rng.coin() ? 16383 : 0; });
                    Case c;
                    c.bd = 14;
                    c.cbp = 0xFFFFFFFFu;
                    c.qp = qp;
                    // At QP' 0 the patterns with an odd index run in bypass and the even ones
                    // through the transform, so both paths meet extreme values.
                    c.bypassFlag = qp == 0 ? static_cast<int32_t>(pat & 1) : 0;
                    c.ls.assign(f.is8x8 ? 64 : 16, scale);
                    // Plane for 16x16 and mode 4 elsewhere need the row above, the left column and
                    // the corner, all of them present here because availability is 0.
                    c.modes.assign(std::max(f.blocks, 1), f.form == Form::Intra16x16 ? 3 : 4);
                    c.coeffs.resize(static_cast<size_t>(f.unitSize) * codedUnits(f, c.cbp));
                    for (size_t i = 0; i < c.coeffs.size(); ++i) c.coeffs[i] = patterns[pat][i % 4];
                    if (!runCase(f, c, plane)) return;
                }
}

// A block whose only value is a large DC takes the DC-only path; it must give
// what the full transform gives, the DC kept in 32 bits, at every bit depth.
TEST(ReconstructLumaHigh, LargeDcOnlyBlocksMatchTheFullTransform) {
    struct DcForm {
        Form form;
        int qp;  // a QP' whose scaling with a level scale of 1 keeps the value: q = 4 (4x4) or 6 (8x8, luma DC)
    };
    // The whole Intra_4x4 form is not listed: it saturates levels to 16 bits before scaling, so a
    // DC of 32768 would not reach its transform.
    const DcForm forms[] = {{Form::Inter4x4, 24}, {Form::IntraHalf4x4, 24}, {Form::Intra16x16, 36},
                            {Form::Inter8x8, 36}, {Form::Intra8x8, 36},     {Form::IntraHalf8x8, 36}};
    for (const DcForm& df : forms) {
        const FormInfo& f = kForms[static_cast<int>(df.form)];
        for (int bd = 9; bd <= 14; ++bd) {
            // The largest value of bd + 8 signed bits: 65535 at bit depth 9 and 2097151 at 14. The
            // list below also takes -top - 1, the most negative one.
            const int32_t top = (1 << (bd + 7)) - 1;
            // 2^21 - 33 and 2^21 - 32 straddle the 16-bit limit after rounding: (2^21 - 33 + 32)
            // >> 6 = 32767, and one more gives 32768. A residual kept in 16 bits would turn
            // negative there.
            for (int32_t dc : {32767, 32768, (1 << 21) - 33, (1 << 21) - 32, top, -top - 1, -(1 << 21) + 31}) {
                SCOPED_TRACE(testing::Message() << f.name << " bd " << bd << " dc " << dc);
                NeighbourPlane plane(f.rows, 0);
                // With a constant plane, DC prediction gives back the same value, so each intra
                // block starts from pred, just as the inter forms do.
                const int pred = bd == 14 ? 8000 : 1 << (bd - 1);
                plane.fill([&] { return pred; });
                Case c;
                c.bd = bd;
                c.qp = df.qp;
                c.ls.assign(f.is8x8 ? 64 : 16, 1);
                c.modes.assign(std::max(f.blocks, 1), 2);
                // The first unit alone: block 0, or the Intra16x16 DC block whose
                // Hadamard spreads dc to every block.
                c.cbp = 1u << f.firstBit;
                c.coeffs.assign(f.unitSize, 0);
                c.coeffs[0] = dc;
                if (!runCase(f, c, plane)) return;
            }
        }
    }
    // (2097151 + 32) >> 6 = 32768 added to 8000 at bit depth 14 gives the largest sample.
    NeighbourPlane plane(16, 0x35);
    // QP' 24 with level scale 1 keeps the DC as it is, and pattern 2 codes block 0 alone.
    plane.fill([] { return 8000; });
    std::vector<int32_t> coeffs(16, 0);
    coeffs[0] = 2097151;
    int32_t* cursor = coeffs.data();
    const std::vector<int16_t> ls(16, 1);
    HighReconParams32s16u p{&cursor, plane.mb(), plane.step(), 2, 24, ls.data(), 0, 14};
    ASSERT_EQ(qeviReconstructLumaInter4x4_H264High_32s16u_IP1R(&p), 0);
    // The residual 32768 is limited to 16383 and the sum is clamped to 16383. Had it wrapped to
    // -32768, the sample would be 0.
    EXPECT_EQ(plane.mb()[0], 16383);
    // The last residual value is stored unwrapped, which shows that the DC-only path fills the
    // whole unit and keeps 32 bits.
    EXPECT_EQ(coeffs[15], 32768);
}

// ---------------------------------------------------------------- bit depth 8

// Whether the 8-bit exports' 16-bit arithmetic is exact for a unit: every
// value the standard bounds to 16 bits stays within them (dc: the unit's DC
// replaces value 0, for Intra16x16 AC blocks).
bool conforming(const FormInfo& f, const int32_t* c, const int16_t* ls, int qp, const int64_t* dc) {
    // Runs the unit through the 64-bit standard model just to learn whether every intermediate
    // value fits; the transformed values are dropped.
    if (f.is8x8) {
        int64_t d[64];
        for (int i = 0; i < 64; ++i) d[i] = rm::stdScale8x8(c[i], ls[i], qp);
        return rm::stdInverse8x8(d).conforming;
    }
    int64_t d[16];
    for (int i = 0; i < 16; ++i) d[i] = rm::stdScale4x4(c[i], ls[i], qp);
    // Replaced after the scaling loop, because this DC has already been scaled by the DC
    // transform.
    if (dc) d[0] = *dc;
    return rm::stdInverse4x4(d).conforming;
}

// The 8-bit counterpart of callExport, with the arguments passed singly instead of in a record.
// Unlike callExport it reads modes[0] without a null check.
StatusCode call8bit(Form form, int16_t** pp, uint8_t* mb, int32_t step, const int32_t* modes, uint32_t cbp, int qp,
                    uint8_t availability, const int16_t* ls, uint8_t bypass) {
    switch (form) {
        case Form::Inter4x4: return qeviReconstructLumaInter4x4MB_H264_16s8u_C1R(pp, mb, step, cbp, qp, ls, bypass);
        case Form::Inter8x8: return qeviReconstructLumaInter8x8MB_H264_16s8u_C1R(pp, mb, step, cbp, qp, ls, bypass);
        case Form::Intra4x4:
            return qeviReconstructLumaIntra4x4MB_H264_16s8u_C1R(pp, mb, step, modes, cbp, qp, availability, ls, bypass);
        case Form::IntraHalf4x4:
            return qeviReconstructLumaIntraHalf4x4MB_H264_16s8u_C1R(pp, mb, step, modes, cbp, qp, availability, ls,
                                                                   bypass);
        case Form::Intra16x16:
            return qeviReconstructLumaIntra_16x16MB_H264_16s8u_C1R(pp, mb, step, modes[0], cbp, qp, availability, ls,
                                                                  bypass);
        case Form::Intra8x8:
            return qeviReconstructLumaIntra8x8MB_H264_16s8u_C1R(pp, mb, step, modes, cbp, qp, availability, ls, bypass);
        case Form::IntraHalf8x8:
            return qeviReconstructLumaIntraHalf8x8MB_H264_16s8u_C1R(pp, mb, step, modes, cbp, qp, availability, ls,
                                                                   bypass);
    }
    return 0;
}

// At bit depth 8, on 8-bit samples and coefficients in the standard's ranges,
// every export gives the samples, the status and the cursor of its 8-bit
// level-scaled counterpart.
TEST(ReconstructLumaHigh, BitDepth8MatchesThe8BitExports) {
    // Wide enough for the columns that are copied, -1 to 23: the left neighbour, 16 samples of the
    // macroblock and 8 above-right.
    constexpr int kStep8 = 32;
    for (const FormInfo& f : kForms)
        for (uint64_t seed = 1; seed <= 160; ++seed) {
            SCOPED_TRACE(testing::Message() << f.name << " " << qevtest::seedTrace(seed));
            Rng rng(seed * 977 + static_cast<uint64_t>(f.form));
            const uint32_t availability = availabilityOf(rng, static_cast<uint32_t>(seed % 16));
            NeighbourPlane plane(f.rows, f.blocks > 0 ? availability : 0x35u);
            plane.fill([&] { return rng.range(0, 255); });
            std::vector<uint8_t> plane8(static_cast<size_t>(f.rows + 1) * kStep8);
            // Leaves one row above and one column to the left, so mb8[-kStep8 - 1] is the first
            // byte of the buffer.
            uint8_t* mb8 = plane8.data() + kStep8 + 1;
            // Copies the readable samples into the 8-bit plane. A guarded neighbour must not be
            // touched and becomes 0, and the comparison at the end skips it as well.
            for (int y = -1; y < f.rows; ++y)
                for (int x = -1; x <= 23; ++x)
                    mb8[y * kStep8 + x] = static_cast<uint8_t>(plane.readable(x, y) ? *plane.sample(x, y) : 0);

            const uint32_t cbp = randomCbp(rng);
            const int qp = rng.range(0, 3) == 0 ? 0 : static_cast<int>(rng.range(0, 51));
            const uint8_t bypass = rng.coin() ? static_cast<uint8_t>(rng.range(1, 255)) : 0;
            const auto ls = randomLevelScale(rng, qp, f.is8x8 ? 64 : 16);
            // Drops seeds whose level scales contain a negative value, so fewer than 160 cases per
            // form are compared.
            if (std::any_of(ls.begin(), ls.end(), [](int16_t v) { return v < 0; })) continue;
            const auto modes = randomModes(rng, f);
            std::vector<int32_t> coeffs(static_cast<size_t>(f.unitSize) * codedUnits(f, cbp));
            for (size_t u = 0; u < coeffs.size(); u += f.unitSize) {
                int32_t* c = coeffs.data() + u;
                for (int i = 0; i < f.unitSize; ++i)
                    c[i] = rng.range(0, 3) == 0 ? static_cast<int32_t>(rng.range(-40, 40)) : 0;
            }
            const bool lossless = bypass != 0 && qp == 0;
            // Bypass skips scaling and transform, so its coefficients need no range check. The
            // other cases are filtered so that 16-bit and 32-bit arithmetic must agree.
            if (!lossless) {
                // Units outside the standard's ranges become empty.
                size_t u = 0;
                // Stays all zero when the DC block is not coded, which is the DC each AC block
                // then really has.
                int64_t dc[16] = {};
                if (f.form == Form::Intra16x16 && (cbp & 1)) {
                    int64_t levels[16];
                    for (int i = 0; i < 16; ++i) levels[i] = coeffs[i];
                    // The transformed DC values themselves must fit 16 bits too, as the 8-bit
                    // exports hold them in 16-bit arithmetic. If they do not, the DC block and
                    // these values are both cleared.
                    bool ok = rm::stdLumaDc(levels, ls[0], qp, dc);
                    for (int64_t v : dc) ok = ok && rm::fits16(v);
                    if (!ok) std::fill(coeffs.begin(), coeffs.begin() + 16, 0), std::fill(dc, dc + 16, 0);
                    u = 16;
                }
                // u walks the packed units and k the blocks. For Intra16x16 the two drift apart at
                // each uncoded block, so k is needed to find the right DC; for the other forms k
                // is only a counter.
                for (int k = 0; u < coeffs.size(); ++k) {
                    if (f.form == Form::Intra16x16 && !(cbp >> (k + 1) & 1)) continue;
                    const int64_t* blockDc =
                        f.form == Form::Intra16x16 ? &dc[4 * (pm::blockY4x4(k) / 4) + pm::blockX4x4(k) / 4] : nullptr;
                    // A rejected unit is set to zero but stays coded, so the pattern and the
                    // cursor movement do not change.
                    if (!conforming(f, coeffs.data() + u, ls.data(), qp, blockDc))
                        std::fill(coeffs.begin() + static_cast<ptrdiff_t>(u),
                                  coeffs.begin() + static_cast<ptrdiff_t>(u) + f.unitSize, 0);
                    u += f.unitSize;
                }
            }

            // Values lie within -40 .. 40, so narrowing them to 16 bits loses nothing.
            std::vector<int16_t> coeffs16(coeffs.begin(), coeffs.end());
            int16_t* cursor8 = coeffs16.data();
            const StatusCode want = call8bit(f.form, &cursor8, mb8, kStep8, modes.data(), cbp, qp,
                                             static_cast<uint8_t>(availability), ls.data(), bypass);
            int32_t* cursor = coeffs.data();
            HighReconParams32s16u p{&cursor, plane.mb(), plane.step(), cbp, qp, ls.data(), bypass, 8};
            // Refusals and warnings are compared as well, since the random modes and availability
            // can lead to -11, -117 and 11.
            ASSERT_EQ(callExport(f.form, &p, modes.data(), availability), want);
            // Both differences count coefficients, so they are comparable although the element
            // types have different sizes.
            ASSERT_EQ(cursor - coeffs.data(), cursor8 - coeffs16.data());
            for (int y = -1; y < f.rows; ++y)
                for (int x = -1; x <= 23; ++x)
                    if (plane.readable(x, y))
                        ASSERT_EQ(*plane.sample(x, y), mb8[y * kStep8 + x]) << "sample (" << x << ", " << y << ")";
        }
}

// ---------------------------------------------------------------- edge cases

// A valid call of a form at bit depth 10 on a plane with every neighbour
// available: all units coded, QP' 30, modes that read every neighbour.
struct ValidCall {
    // The constructor links the members together: params holds the address of cursor, and cursor
    // points into coeffs. A copied object would still point into the one it was copied from.
    explicit ValidCall(const FormInfo& f)
        : form(f), plane(f.rows, 0), coeffs(static_cast<size_t>(f.unitSize) * f.units, 3),
          ls(f.is8x8 ? 64 : 16, 20), modes(std::max(f.blocks, 1), f.form == Form::Intra16x16 ? 3 : 4) {
        Rng rng(5);
        plane.fill([&] { return rng.range(0, 1023); });
        cursor = coeffs.data();
        params = {&cursor, plane.mb(), plane.step(), 0xFFFFFFFFu, 30, ls.data(), 0, 10};
    }
    StatusCode call(const int32_t* m, uint32_t availability) { return callExport(form.form, &params, m, availability); }

    // A reference, so the FormInfo must outlive this object; the rows of kForms do.
    const FormInfo& form;
    NeighbourPlane plane;
    std::vector<int32_t> coeffs;
    std::vector<int16_t> ls;
    std::vector<int32_t> modes;
    int32_t* cursor;
    HighReconParams32s16u params;
};

// Each refusal in the documented order: nothing read or written, cursor as on entry.
TEST(ReconstructLumaHigh, RefusalsTouchNothing) {
    struct Refusal {
        const char* what;
        StatusCode status;
        // Applied to a record that is valid in every other respect, so the status can come only
        // from the changed fields. Rows that break two fields fix the order of the checks:
        // pointers, then step, then bit depth.
        std::function<void(HighReconParams32s16u&)> change;
        bool nullModes = false;
        bool nullRecord = false;
    };
    const Refusal refusals[] = {
        {"null record", -8, [](HighReconParams32s16u&) {}, false, true},
        {"null ppCoeff", -8, [](HighReconParams32s16u& p) { p.ppCoeff = nullptr; }},
        {"null pSrcDst", -8, [](HighReconParams32s16u& p) { p.pSrcDst = nullptr; }},
        {"null *ppCoeff", -8, [](HighReconParams32s16u& p) { *p.ppCoeff = nullptr; }},
        {"null pLevelScale", -8, [](HighReconParams32s16u& p) { p.pLevelScale = nullptr; }},
        {"null pLevelScale under bypass, empty pattern", -8,
         [](HighReconParams32s16u& p) { p.pLevelScale = nullptr, p.qp = 0, p.bypass = 1, p.cbp = 0; }},
        {"null pModes", -8, [](HighReconParams32s16u&) {}, true},
        {"null ppCoeff before step 0", -8, [](HighReconParams32s16u& p) { p.ppCoeff = nullptr, p.step = 0; }},
        {"step 0", -14, [](HighReconParams32s16u& p) { p.step = 0; }},
        {"step -4096", -14, [](HighReconParams32s16u& p) { p.step = -4096; }},
        {"step 0 before bit depth 0", -14, [](HighReconParams32s16u& p) { p.step = 0, p.bitDepth = 0; }},
        {"bit depth 7", -11, [](HighReconParams32s16u& p) { p.bitDepth = 7; }},
        {"bit depth 15", -11, [](HighReconParams32s16u& p) { p.bitDepth = 15; }},
        {"bit depth 0", -11, [](HighReconParams32s16u& p) { p.bitDepth = 0; }},
        {"bit depth 31", -11, [](HighReconParams32s16u& p) { p.bitDepth = 31; }},
        {"bit depth -1", -11, [](HighReconParams32s16u& p) { p.bitDepth = -1; }},
        {"bit depth 32 with qp 0", -11, [](HighReconParams32s16u& p) { p.bitDepth = 32, p.qp = 0; }},
        {"qp -1", -11, [](HighReconParams32s16u& p) { p.qp = -1; }},
        {"qp 64 at bit depth 10", -11, [](HighReconParams32s16u& p) { p.qp = 64; }},
        {"qp 52 at bit depth 8", -11, [](HighReconParams32s16u& p) { p.qp = 52, p.bitDepth = 8; }},
        {"qp 88 at bit depth 14", -11, [](HighReconParams32s16u& p) { p.qp = 88, p.bitDepth = 14; }},
        {"qp INT_MIN", -11, [](HighReconParams32s16u& p) { p.qp = INT_MIN; }},
    };
    for (const FormInfo& f : kForms)
        for (const Refusal& r : refusals) {
            // Intra16x16 counts as having no mode array, because callExport turns a null array
            // into mode 0 and the call would succeed.
            const bool hasModes = f.form != Form::Inter4x4 && f.form != Form::Inter8x8 && f.form != Form::Intra16x16;
            if (r.nullModes && !hasModes) continue;
            SCOPED_TRACE(testing::Message() << f.name << ": " << r.what);
            ValidCall v(f);
            const auto coeffsBefore = v.coeffs;
            Mirror before = v.plane.copy();
            int32_t* const entry = v.cursor;
            r.change(v.params);
            const StatusCode st = r.nullRecord ? callExport(f.form, nullptr, v.modes.data(), 0)
                                               : v.call(r.nullModes ? nullptr : v.modes.data(), 0);
            EXPECT_EQ(st, r.status);
            EXPECT_TRUE(v.plane.equals(before));
            // One refusal sets the cursor itself to null through ppCoeff, so null is accepted
            // besides the entry position.
            EXPECT_TRUE(v.cursor == entry || v.cursor == nullptr);
            EXPECT_EQ(v.coeffs, coeffsBefore);
        }
}

// QP' at the top of its range is taken at every bit depth.
TEST(ReconstructLumaHigh, LargestQpIsAccepted) {
    for (const FormInfo& f : kForms)
        for (int bd : {8, 10, 14}) {
            ValidCall v(f);
            v.params.bitDepth = bd;
            // Gives 51, 63 and 87 at the three bit depths; RefusalsTouchNothing checks that one
            // more is refused.
            v.params.qp = 6 * bd + 3;
            EXPECT_EQ(v.call(v.modes.data(), 0), 0) << f.name << " bd " << bd;
            // All units are coded, so the cursor must reach the end: 16 * 17 = 272 coefficients
            // for Intra16x16 and 256 for the other full-height forms.
            EXPECT_EQ(v.cursor - v.coeffs.data(), f.unitSize * f.units) << f.name;
        }
}

// The Intra_16x16 mode checks: -117 for a missing neighbour, -11 for a mode
// outside 0..3 whatever the availability, both with nothing written.
TEST(ReconstructLumaHigh, Intra16x16ModeRefusals) {
    struct Row {
        int32_t mode;
        uint32_t availability;
        StatusCode status;
    };
    // The accepted rows show which bits matter: above-right (32) is irrelevant to plane, DC works
    // without row and column, and vertical needs only bit 4 to be clear.
    const Row rows[] = {{0, 4, -117}, {1, 1, -117}, {3, 16, -117}, {3, 1, -117}, {3, 4, -117}, {4, 0, -11},
                        {-1, 0, -11}, {4, 0x35, -11}, {INT_MAX, 0, -11}, {3, 32, 0}, {2, 5, 0}, {0, 0xFFFFFFFBu, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << " availability " << r.availability);
        ValidCall v(kForms[static_cast<int>(Form::Intra16x16)]);
        Mirror before = v.plane.copy();
        const int32_t m[1] = {r.mode};
        EXPECT_EQ(v.call(m, r.availability), r.status);
        if (r.status < 0) {
            EXPECT_TRUE(v.plane.equals(before));
            EXPECT_EQ(v.cursor, v.coeffs.data());
        }
    }
}

// Patterns: how far the cursor moves and which samples an inter form changes.
TEST(ReconstructLumaHigh, PatternsDecideTheUnitsConsumed) {
    struct Row {
        Form form;
        uint32_t cbp;
        int consumed;
        int x0, y0, w, h;  // the samples an inter form changes (w 0: none)
    };
    // Rows for the intra forms leave the rectangle at zero, since the sample check below does not
    // apply to them.
    const Row rows[] = {
        {Form::Inter4x4, 0, 0, 0, 0, 0, 0},           {Form::Inter4x4, 1, 0, 0, 0, 0, 0},
        {Form::Inter4x4, 0xFFFE0000u, 0, 0, 0, 0, 0}, {Form::Inter4x4, 1u << 16, 16, 12, 12, 4, 4},
        {Form::Inter4x4, 0x6, 32, 0, 0, 8, 4},        {Form::Inter8x8, 0, 0, 0, 0, 0, 0},
        {Form::Inter8x8, 0xFFFF0000u, 0, 0, 0, 0, 0}, {Form::Inter8x8, 0xFFF0, 0, 0, 0, 0, 0},
        {Form::Inter8x8, 4, 64, 0, 8, 8, 8},          {Form::Inter8x8, 0x10001u, 64, 0, 0, 8, 8},
        {Form::Intra4x4, 0x10002u, 32},               {Form::Intra4x4, 1, 0},
        {Form::IntraHalf4x4, 0x81, 32},               {Form::IntraHalf4x4, 0xFFFFFF00u, 0},
        {Form::Intra16x16, 0, 0},                     {Form::Intra16x16, 0xFFFE0000u, 0},
        {Form::Intra16x16, 2, 16},                    {Form::Intra16x16, 3, 32},
        {Form::Intra8x8, 0xFFF0, 0},                  {Form::Intra8x8, 0x9, 128},
        {Form::IntraHalf8x8, 0xFFFC, 0},              {Form::IntraHalf8x8, 2, 64},
    };
    for (const Row& r : rows) {
        const FormInfo& f = kForms[static_cast<int>(r.form)];
        SCOPED_TRACE(testing::Message() << f.name << " cbp 0x" << std::hex << r.cbp);
        NeighbourPlane plane(f.rows, 0);
        plane.fill([] { return 100; });
        // Bypass: every coded sample moves by 5.
        std::vector<int32_t> coeffs(static_cast<size_t>(r.consumed), 5);
        // Sized by the expected count, so an export that takes a bit outside its range for a unit
        // reads past the array.
        GuardedArray<int32_t> array(coeffs.size());
        std::copy(coeffs.begin(), coeffs.end(), array.data());
        int32_t* cursor = array.data();
        const std::vector<int16_t> ls(f.is8x8 ? 64 : 16, 16);
        const std::vector<int32_t> modes(std::max(f.blocks, 1), 2);
        HighReconParams32s16u p{&cursor, plane.mb(), plane.step(), r.cbp, 0, ls.data(), 1, 10};
        EXPECT_EQ(callExport(r.form, &p, modes.data(), 0), 0);
        EXPECT_EQ(cursor - array.data(), r.consumed);
        // For the intra forms only the status and the cursor are checked here.
        if (r.form != Form::Inter4x4 && r.form != Form::Inter8x8) continue;
        for (int y = -1; y < 16; ++y)
            for (int x = -1; x <= 23; ++x) {
                const bool inside = x >= r.x0 && x < r.x0 + r.w && y >= r.y0 && y < r.y0 + r.h;
                // The plane holds 100 and a coded sample gains 5, so a misplaced block shows up
                // both where 105 is missing and where it is unexpected.
                if (plane.readable(x, y)) ASSERT_EQ(*plane.sample(x, y), inside ? 105 : 100) << x << ", " << y;
            }
    }
}

// The scaling rules by QP', read back from the coefficient memory of the whole
// Intra_4x4 form (its scaled values) and of the Half form (the DC-only residual).
TEST(ReconstructLumaHigh, ScalingByQp) {
    struct Row {
        int bd, qp;
        int32_t c;
        int16_t ls;
        int32_t whole;  // the scaled value the whole form keeps (c saturated to 16 bits first)
        int32_t half;   // the scaled value of the Half form
    };
    // In the last row the product is 2^30 - 2^16 + 1 shifted left by 10, which keeps -67107840 in
    // 32 bits.
    const Row rows[] = {
        {10, 0, 3, 16, 3, 3},            // (c L + 8) >> 4
        {10, 5, 1, 7, 0, 0},             // (7 + 8) >> 4
        {10, 0, -1, 9, -1, -1},          // (-9 + 8) >> 4, arithmetic
        {10, 18, 3, 5, 8, 8},            // (c L + 1) >> 1
        {10, 23, -3, 5, -7, -7},         // (-15 + 1) >> 1
        {10, 24, 3, 5, 15, 15},          // c L
        {10, 30, 3, 5, 30, 30},          // (c L) << 1
        {10, 24, 40000, 3, 98301, 120000},   // the whole form takes 40000 as 32767
        {10, 24, -40000, 3, -98304, -120000},
        {14, 87, 3, 5, 15360, 15360},    // (c L) << 10
        {14, 87, 32767, 32767, rm::wrap32(int64_t{32767} * 32767 * 1024), rm::wrap32(int64_t{32767} * 32767 * 1024)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "bd " << r.bd << " qp " << r.qp << " c " << r.c << " L " << r.ls);
        for (Form form : {Form::Intra4x4, Form::IntraHalf4x4}) {
            const FormInfo& f = kForms[static_cast<int>(form)];
            NeighbourPlane plane(f.rows, 0x35);
            std::vector<int32_t> coeffs(16, 0);
            coeffs[0] = r.c;
            int32_t* cursor = coeffs.data();
            const std::vector<int16_t> ls(16, r.ls);
            const std::vector<int32_t> modes(16, 2);
            // The same first block is bit 1 in the whole form and bit 0 in the half.
            HighReconParams32s16u p{&cursor, plane.mb(), plane.step(), form == Form::Intra4x4 ? 2u : 1u,
                                    r.qp, ls.data(), 0, r.bd};
            ASSERT_EQ(callExport(form, &p, modes.data(), 0x35), 0);
            if (form == Form::Intra4x4) {
                // The whole form keeps scaled values, so the zeros stay zero and only value 0
                // changes.
                EXPECT_EQ(coeffs[0], r.whole);
                for (int i = 1; i < 16; ++i) EXPECT_EQ(coeffs[i], 0);
            } else {
                // The half form spreads the rounded DC over the unit. A scaled value of 120000
                // gives (120000 + 32) >> 6 = 1875 in all sixteen places.
                for (int i = 0; i < 16; ++i) EXPECT_EQ(coeffs[i], rm::Wrap32::round6(r.half));
            }
        }
    }
}

// The sample update at bit depth 10 (M = 1023): the standard form limits the
// residual to -1023 .. 1023 before clamping the sum, the whole Intra_4x4 form
// clamps s + r alone (its bypass sum wrapping in 32 bits). Samples above M show
// the difference; within 0 .. M the two agree.
TEST(ReconstructLumaHigh, SampleUpdateClamps) {
    struct Row {
        int sample;
        int32_t residual;
        int limited, sumOnly;
    };
    // Sample 65535 with residual -65000 separates the two updates: limited, 65535 - 1023 still
    // clamps to 1023; unlimited, the sum is 535.
    const Row rows[] = {{1000, 500, 1023, 1023}, {5, -500, 0, 0},        {100, 5000, 1023, 1023},
                        {2000, -1500, 977, 500}, {65535, -65000, 1023, 535}, {100, INT32_MAX, 1023, 0},
                        {100, INT32_MIN, 0, 0},  {0, 1023, 1023, 1023}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "sample " << r.sample << " residual " << r.residual);
        // Inter 4x4, Half Intra_4x4 and the whole form, bypass, block 0 coded; the
        // intra forms predict block 0 vertically from a row above of r.sample.
        for (Form form : {Form::Inter4x4, Form::IntraHalf4x4, Form::Intra4x4}) {
            const FormInfo& f = kForms[static_cast<int>(form)];
            NeighbourPlane plane(f.rows, 0);
            plane.fill([&] { return r.sample; });
            // In bypass each coefficient is the residual of one sample, so the unit is filled with
            // the value to get the same result in all 16 places.
            std::vector<int32_t> coeffs(16, r.residual);
            int32_t* cursor = coeffs.data();
            const std::vector<int16_t> ls(16, 16);
            const std::vector<int32_t> modes(16, 0);
            HighReconParams32s16u p{&cursor, plane.mb(), plane.step(), form == Form::IntraHalf4x4 ? 1u : 2u,
                                    0, ls.data(), 1, 10};
            ASSERT_EQ(callExport(form, &p, modes.data(), 0), 0);
            const int want = form == Form::Intra4x4 ? r.sumOnly : r.limited;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    EXPECT_EQ(*plane.sample(x, y), want) << f.name << " (" << x << ", " << y << ")";
            EXPECT_EQ(coeffs[0], r.residual);  // bypass leaves the coefficients
        }
    }
}

// Named cases of the intra forms: fill values, warnings and modes out of range
// in the middle of a macroblock, against the model.
TEST(ReconstructLumaHigh, IntraCasesByName) {
    struct Row {
        const char* what;
        Form form;
        std::vector<int32_t> modes;
        uint32_t availability;
        uint32_t cbp;
        StatusCode status;
    };
    const std::vector<int32_t> dc16(16, 2), dc8(8, 2), dc4(4, 2), dc2(2, 2);
    // Takes the mode list by value, so the shared lists above stay unchanged and each row gets its
    // own copy with one mode replaced.
    auto with = [](std::vector<int32_t> m, size_t i, int32_t v) { m[i] = v; return m; };
    const Row rows[] = {
        {"no neighbours, all DC: F everywhere", Form::Intra4x4, dc16, 0x35, 0, 0},
        {"no neighbours, all DC, half", Form::IntraHalf4x4, dc8, 0x35, 0, 0},
        {"vertical block 0 without the row above warns", Form::Intra4x4, with(dc16, 0, 0), 4, 0, 11},
        {"vertical block 2 without the row above reads block 0", Form::Intra4x4, with(dc16, 2, 0), 4, 0, 0},
        {"diagonal down-left block 3 repeats p[3, -1]", Form::Intra4x4, with(dc16, 3, 3), 0, 0, 0},
        {"vertical-left block 5, row above missing, above-right present", Form::Intra4x4, with(dc16, 5, 7), 4, 0, 11},
        {"the same in a half", Form::IntraHalf4x4, with(dc8, 5, 7), 4, 0, 11},
        {"horizontal-down block 0 without the corner warns", Form::IntraHalf4x4, with(dc8, 0, 6), 16, 0, 11},
        {"mode 9 at block 7 stops there", Form::Intra4x4, with(dc16, 7, 9), 0, 0x1FFFEu, -11},
        {"mode -1 at block 7 stops there", Form::Intra4x4, with(dc16, 7, -1), 4, 0x1FFFEu, -11},
        {"mode 9 at block 7 of a half", Form::IntraHalf4x4, with(dc8, 7, 9), 0, 0xFF, -11},
        {"8x8: no neighbours, all DC", Form::Intra8x8, dc4, 0x35, 0, 0},
        {"8x8: vertical block 0 without the row above is F", Form::Intra8x8, with(dc4, 0, 0), 4, 0, 0},
        {"8x8: above-right missing, row above present", Form::Intra8x8, {3, 3, 3, 3}, 32, 0, 0},
        {"8x8: mode 9 at block 2 stops there", Form::Intra8x8, with(dc4, 2, 9), 0, 0xF, -11},
        {"8x8 half: mode -1 at block 1", Form::IntraHalf8x8, with(dc2, 1, -1), 0, 3, -11},
        {"8x8 half: above-left from bit 4 for block 1", Form::IntraHalf8x8, {4, 4}, 0x35 & ~4u, 3, 0},
        {"16x16 DC without neighbours is F", Form::Intra16x16, {2}, 5, 0, 0},
    };
    for (const Row& r : rows) {
        const FormInfo& f = kForms[static_cast<int>(r.form)];
        SCOPED_TRACE(r.what);
        Rng rng(3);
        NeighbourPlane plane(f.rows, r.availability);
        plane.fill([&] { return rng.range(0, 1023); });
        Case c;
        c.availability = r.availability;
        c.cbp = r.cbp;
        c.qp = 28;
        c.ls.assign(f.is8x8 ? 64 : 16, 16);
        c.modes = r.modes;
        c.coeffs.resize(static_cast<size_t>(f.unitSize) * codedUnits(f, r.cbp));
        for (int32_t& v : c.coeffs) v = static_cast<int32_t>(rng.range(-3, 3));
        // Checks the model against the expected status first, on temporary copies, so plane and
        // coefficients are still in their initial state for runCase. Without this step, a status
        // wrong in both model and export would pass unnoticed.
        EXPECT_EQ(model(f, plane.copy().mb(), NeighbourPlane::kStep, c.modes.data(), c.cbp, c.availability,
                        ModelSetup{10, c.qp, false, c.ls.data()}, std::vector<int32_t>(c.coeffs).data())
                      .status,
                  r.status);
        // The return value is dropped on purpose of the loop: each row has its own trace, so later
        // rows still run after a failure.
        runCase(f, c, plane);
        // With nothing coded and no neighbour, block 0 becomes 2^9 = 512, and later blocks average
        // 512 again, so the value fills the macroblock.
        if (r.cbp == 0 && r.availability == 0x35u)
            for (int y = 0; y < f.rows; ++y)
                for (int x = 0; x < 16; ++x) ASSERT_EQ(*plane.sample(x, y), 512) << x << ", " << y;
    }
}

}  // namespace
