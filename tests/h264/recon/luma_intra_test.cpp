// Luma intra macroblock reconstruction (Intra_4x4 whole and half, flat and
// level-scaled; Intra_16x16 flat and level-scaled; Intra_8x8 whole and half)
// against a scalar model: the clause 8.3 prediction model of each block with
// the neighbours the macroblock's IntraUnavailableFlags give it, plus the
// residual model of the library's dequantization and inverse transforms. Whole
// macroblocks with random coefficients, coded-block patterns, QPs, level
// scales, modes and availability, on planes with positive and negative steps
// that end at an unreadable page; coefficient arrays hold exactly the coded
// units, flush against an unreadable page.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/h264_intra_model.h"
#include "support/h264_recon_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedArray;
using qevtest::GuardedPlane;
using qevtest::Rng;
namespace pm = qevtest::intra;
namespace rm = qevtest::h264model;

// ---------------------------------------------------------------- the picture

// A macroblock (16 x rows) with its neighbours: the row above from x = -1 to 23
// and the left column. flipped: stored bottom-up and addressed with a negative
// step, so that the row above is the plane's last row and the last above-right
// sample the last byte before the unreadable page.
class MbPlane {
public:
    // 25 columns are one left neighbour, 16 macroblock samples and 8 above-right samples; the
    // extra row is the row above. Half macroblocks pass 8 rows.
    MbPlane(int rows, bool flipped) : rows_(rows), flipped_(flipped), plane_(25, rows + 1) {}

    // For 16 rows stored bottom-up, the macroblock's top row is storage row 15, its bottom row is
    // storage row 0, and the row above is storage row 16. Column 0 holds the left neighbours in
    // both layouts.
    uint8_t* mb() { return flipped_ ? &plane_.at(1, rows_ - 1) : &plane_.at(1, 1); }
    int32_t step() const { return flipped_ ? -plane_.step() : plane_.step(); }
    uint8_t* storage() { return plane_.storage(); }
    size_t size() const { return plane_.storageCount(); }

    // Fills the whole storage, neighbours included, since prediction reads them. Kinds 1 and 2 use
    // only 0 and 255 to provoke clipping, while the default stays within 100 to 140, where small
    // residuals do not clip.
    void fill(Rng& rng, int kind) {
        uint8_t* s = plane_.storage();
        for (size_t i = 0; i < size(); ++i) {
            switch (kind) {
                case 0: s[i] = static_cast<uint8_t>(rng.range(0, 255)); break;
                case 1: s[i] = (i & 1) ? 255 : 0; break;
                case 2: s[i] = rng.coin() ? 255 : 0; break;
                default: s[i] = static_cast<uint8_t>(rng.range(100, 140)); break;
            }
        }
    }

    // A copy of the storage laid out alike, with the macroblock at the same offset.
    std::vector<uint8_t> copy() { return std::vector<uint8_t>(storage(), storage() + size()); }
    // Lets the model run on a copy with the same step as the real plane. The vector must come from
    // copy(), since the offset is valid only for storage of the same layout.
    uint8_t* mbIn(std::vector<uint8_t>& c) { return c.data() + (mb() - storage()); }

    ::testing::AssertionResult equals(const std::vector<uint8_t>& expected) {
        // Compares the neighbours and any other storage as well as the macroblock, so a stray
        // write outside the block also fails. It stops at the first mismatch.
        for (size_t i = 0; i < size(); ++i)
            if (storage()[i] != expected[i]) {
                const ptrdiff_t off = static_cast<ptrdiff_t>(i) - (mb() - storage());
                const ptrdiff_t st = plane_.step();
                // Rounds towards minus infinity, since integer division in C++ truncates towards
                // zero. With a step of 25, offset -24 becomes row -1, column 1; truncation would
                // put it in row 0.
                ptrdiff_t y = off >= 0 ? off / st : -((-off + st - 1) / st);
                ptrdiff_t x = off - y * st;
                // In a flipped plane storage rows run against picture rows, so the sign turns.
                // This has to follow the computation of x, which needs the storage row.
                if (flipped_) y = -y;
                return ::testing::AssertionFailure() << "sample (" << x << ", " << y << ") is " << int(storage()[i])
                                                     << ", expected " << int(expected[i]);
            }
        return ::testing::AssertionSuccess();
    }

private:
    int rows_;
    bool flipped_;
    GuardedPlane<uint8_t> plane_;
};

// ---------------------------------------------------------------- the residual model

uint8_t& sampleAt(uint8_t* p, ptrdiff_t step, int x, int y) { return p[static_cast<ptrdiff_t>(y) * step + x]; }

// Adds to whatever is already at p, so the prediction must have been written first. r is in raster
// order, n values per row.
void addResidual(uint8_t* p, ptrdiff_t step, int n, const int16_t* r) {
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) sampleAt(p, step, x, y) = rm::addClip(sampleAt(p, step, x, y), r[n * y + x]);
}

// Putting the prediction into the plane, rather than keeping it aside, lets addResidual finish the
// block in place. Later blocks then predict from reconstructed samples.
void writeBlock(uint8_t* p, ptrdiff_t step, int n, const uint8_t* pred) {
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) sampleAt(p, step, x, y) = pred[n * y + x];
}

// The product is either rounded and shifted right or shifted left. For 4x4, QP 12 gives rounding 2
// and right shift 2, QP 24 gives no shift, and QP 30 gives left shift 1.
struct Rule {
    int rounding, rightShift, leftShift;
};
// The standard's scaling written as a rounding term and shifts (clauses 8.5.12.1, 8.5.13.1, 8.5.10).
Rule rule4x4(int qp) { return qp < 24 ? Rule{1 << (3 - qp / 6), 4 - qp / 6, 0} : Rule{0, 0, qp / 6 - 4}; }
// Changes over at QP 36 instead of 24: QP 35 gives rounding 1 and right shift 1, QP 36 gives no
// shift. The level-scaled Intra_16x16 DC block uses this rule too.
Rule rule8x8(int qp) { return qp < 36 ? Rule{1 << (5 - qp / 6), 6 - qp / 6, 0} : Rule{0, 0, qp / 6 - 6}; }

// Flat and FlatHalf dequantize alike and differ only in what stays in coefficient memory: Flat
// keeps the levels, FlatHalf leaves the residual, as Scaled does.
enum class Res4x4 { Flat, FlatHalf, Scaled };

// One 4x4 block's residual into the prediction at p; the coefficients become
// what the library leaves in them. dc, when given, replaces coefficient 0.
void residual4x4(uint8_t* p, ptrdiff_t step, int16_t* c, const int16_t* ls, int qp, Res4x4 form, bool bypass,
                 const int16_t* dc) {
    int16_t r[16];
    // Under bypass the coefficients are the residual. The DC replacement goes into the local array
    // only, so c stays unchanged and nothing is written back.
    if (bypass) {
        for (int i = 0; i < 16; ++i) r[i] = c[i];
        if (dc) r[0] = *dc;
        addResidual(p, step, 4, r);
        return;
    }
    int16_t d[16];
    const Rule ru = rule4x4(qp);
    for (int i = 0; i < 16; ++i)
        d[i] = form == Res4x4::Scaled ? rm::libDequantScaled4x4(c[i], ls[i], ru.rounding, ru.rightShift, ru.leftShift)
                                      : rm::libDequantFlat4x4(c[i], qp, i);
    // Inserted after dequantization because the DC passed in has been scaled already; scaling it
    // again with the block would be wrong. The unit's own coefficient 0 has no influence then.
    if (dc) d[0] = *dc;
    rm::libCore4x4(d, r);
    addResidual(p, step, 4, r);
    if (form != Res4x4::Flat) std::memcpy(c, r, sizeof r);
}

// What a model predicts besides the picture. On a negative status consumed is 0, because a refused
// or interrupted call must leave the caller's cursor where it was.
struct ModelResult {
    StatusCode status;
    int consumed;  // coefficients the export consumes (and advances *ppCoeff by on success)
};

// Intra_4x4 macroblock (blocks = 16, coded bit k + 1) or half (blocks = 8, bit k).
ModelResult modelIntra4x4(uint8_t* mb, ptrdiff_t step, const int32_t* modes, uint32_t cbp, int qp, int unavailable,
                          const int16_t* ls, bool bypass, Res4x4 form, int blocks, int16_t* coeffs) {
    // Block 0 is bit 1 in a whole macroblock and bit 0 in a half, so cbp 0x2 codes block 0 in the
    // first and block 1 in the second.
    const int shift = blocks == 16 ? 1 : 0;
    int consumed = 0;
    bool filled = false;
    // Blocks must be finished one by one, residual included, because a block's neighbours can lie
    // in the blocks before it. Predicting all blocks first would give a different picture.
    for (int k = 0; k < blocks; ++k) {
        // Checked as each block is reached, not up front: blocks before a bad mode stay
        // reconstructed in the expected picture, and any coefficients already overwritten stay so.
        if (modes[k] < 0 || modes[k] > 8) return {-11, 0};
        uint8_t* b = mb + static_cast<ptrdiff_t>(pm::blockY4x4(k)) * step + pm::blockX4x4(k);
        uint8_t pred[16];
        // The macroblock's flags are turned into flags for block k, since an inner block has
        // neighbours inside the macroblock. One block with a filled-in neighbour is enough to turn
        // the final status into the warning 11.
        filled |= pm::predict4x4(b, step, modes[k], pm::blockFlags4x4(k, unavailable), pred);
        writeBlock(b, step, 4, pred);
        if (cbp >> (k + shift) & 1) {
            // Under bypass the DC argument points at the unit's own coefficient 0, so the
            // replacement changes nothing. Without bypass, null keeps the dequantized DC.
            residual4x4(b, step, coeffs + consumed, ls, qp, form, bypass, bypass ? coeffs + consumed : nullptr);
            consumed += 16;
        }
    }
    return {filled ? 11 : 0, consumed};
}

ModelResult modelIntra16x16(uint8_t* mb, ptrdiff_t step, int mode, uint32_t cbp, int qp, int unavailable,
                            const int16_t* ls, bool bypass, bool scaled, int16_t* coeffs) {
    // A set bit means the neighbour is missing, hence the negations.
    const bool top = !(unavailable & pm::kNoTop), left = !(unavailable & pm::kNoLeft);
    const bool corner = !(unavailable & pm::kNoCorner);
    // The neighbour test comes before the range test. A mode such as 4 matches none of its
    // conditions and so gets -11 even with nothing available. Mode 2 needs no neighbour. Both
    // returns precede the first write.
    if ((mode == 0 && !top) || (mode == 1 && !left) || (mode == 3 && !(top && left && corner))) return {-117, 0};
    if (mode < 0 || mode > 3) return {-11, 0};
    uint8_t pred[256];
    pm::predict16x16(mb, step, mode, top, left, pred);
    writeBlock(mb, step, 16, pred);
    // Bits above 16 name nothing. With bits 0 to 16 clear the prediction is the final picture and
    // no coefficient is read.
    if ((cbp & 0x1FFFF) == 0) return {0, 0};
    int consumed = 0;
    // Stands in when the DC unit is not coded. Coded blocks then get DC 0 whatever their own
    // coefficient 0 holds.
    int16_t zero[16] = {};
    int16_t* dc = zero;
    // The DC unit comes first in the packed array, so the coded 4x4 units start at index 16 when
    // bit 0 is set and at 0 otherwise.
    if (cbp & 1) {
        dc = coeffs;
        consumed = 16;
        if (!scaled) {
            // Works in place, so the scaled DC values are also the expected coefficient memory
            // after the call. The shift makes up for low QPs: 2 below QP 6, 1 below QP 12, then 0.
            rm::libLumaDcFlat(dc, rm::flatLumaDcFactor(qp), qp < 6 ? 2 : qp < 12 ? 1 : 0);
        } else if (!bypass) {
            // All sixteen DC values share the single scale ls[0] and the 8x8 shift rule. Under
            // bypass neither branch runs and the DC levels are used as they are.
            const Rule ru = rule8x8(qp);
            rm::libLumaDcScaled(dc, ls[0], ru.rounding, ru.rightShift, ru.leftShift);
        }
    }
    for (int k = 0; k < 16; ++k) {
        const int bx = pm::blockX4x4(k), by = pm::blockY4x4(k);
        uint8_t* b = mb + static_cast<ptrdiff_t>(by) * step + bx;
        // Blocks are visited in coding order but the DC values lie in raster order of the 4x4
        // blocks. The block at (8, 4) takes entry 4 * 1 + 2 = 6.
        const int16_t* blockDc = dc + 4 * (by / 4) + bx / 4;
        if (cbp >> (k + 1) & 1) {
            residual4x4(b, step, coeffs + consumed, ls, qp, scaled ? Res4x4::Scaled : Res4x4::Flat, bypass, blockDc);
            consumed += 16;
        } else if (bypass) {
            // Without a transform a DC value is simply the residual of one sample, so only the
            // block's top-left sample changes.
            sampleAt(b, step, 0, 0) = rm::addClip(sampleAt(b, step, 0, 0), *blockDc);
        } else {
            // A DC alone transforms to the same value in all 16 positions; 640 gives (640 + 32) >>
            // 6 = 10. Nothing is consumed, as the block has no unit of its own.
            int16_t r[16];
            for (int16_t& v : r) v = rm::libDcOnly(*blockDc);
            addResidual(b, step, 4, r);
        }
    }
    return {0, consumed};
}

// coeffs is const because the 8x8 forms leave coefficient memory as it was. Whole and half
// macroblocks both code block k with bit k, and missing neighbours produce no warning status here.
ModelResult modelIntra8x8(uint8_t* mb, ptrdiff_t step, const int32_t* modes, uint32_t cbp, int qp, int unavailable,
                          const int16_t* ls, bool bypass, int blocks, const int16_t* coeffs) {
    int consumed = 0;
    for (int k = 0; k < blocks; ++k) {
        if (modes[k] < 0 || modes[k] > 8) return {-11, 0};
        uint8_t* b = mb + static_cast<ptrdiff_t>(8 * (k >> 1)) * step + 8 * (k & 1);
        const int flags = pm::blockFlags8x8(k, unavailable);
        uint8_t pred[64];
        // The reference samples come from the plane as it stands at this point, so they include
        // the finished samples of earlier 8x8 blocks.
        pm::predict8x8(pm::referenceSamples8x8(b, step, flags), modes[k], flags, pred);
        writeBlock(b, step, 8, pred);
        if ((cbp >> k & 1) == 0) continue;
        const int16_t* c = coeffs + consumed;
        // Advanced only after the uncoded blocks were skipped, because those have no place in the
        // packed array.
        consumed += 64;
        int16_t r[64];
        if (bypass) {
            std::memcpy(r, c, sizeof r);
        } else {
            int16_t d[64];
            const Rule ru = rule8x8(qp);
            for (int i = 0; i < 64; ++i) d[i] = rm::libDequantScaled8x8(c[i], ls[i], ru.rounding, ru.rightShift, ru.leftShift);
            rm::libCore8x8(d, r);
        }
        addResidual(b, step, 8, r);
    }
    return {0, consumed};
}

// ---------------------------------------------------------------- random inputs

int codedUnits(uint32_t cbp, int firstBit, int bits) {
    // Counts the units the array must hold. Intra_4x4 whole macroblocks count 16 bits from bit 1,
    // halves 8 bits from bit 0, and Intra_16x16 counts 17 bits from bit 0 to include the DC unit.
    int n = 0;
    for (int b = firstBit; b < firstBit + bits; ++b) n += (cbp >> b) & 1;
    return n;
}

// A 4x4 coefficient block: levels of a realistic residual, small noise, or extremes.
void random4x4Levels(Rng& rng, int qp, int16_t* c) {
    // Six kinds of ten are levels derived from a residual at this QP, three are sparse noise from
    // -4 to 4, and one mixes values such as both ends of the 16-bit range.
    const int kind = static_cast<int>(rng.range(0, 9));
    if (kind < 6) {
        int32_t residual[16];
        const int amp = static_cast<int>(rng.range(1, 60));
        for (int32_t& v : residual) v = static_cast<int32_t>(rng.range(-amp, amp));
        rm::levelsFromResidual4x4(residual, qp, c);
    } else if (kind < 9) {
        for (int i = 0; i < 16; ++i) c[i] = static_cast<int16_t>(rng.coin() ? 0 : rng.range(-4, 4));
    } else {
        const int16_t ext[] = {-32768, 32767, -1, 1, 0, 2047, -2048};
        for (int i = 0; i < 16; ++i) c[i] = ext[rng.range(0, 6)];
    }
}

void random8x8Levels(Rng& rng, int16_t* c) {
    // Drawn once per block, so a block has one character throughout: mostly zero with small
    // levels, dense up to 300 in size, or 16-bit extremes among zeros.
    const int kind = static_cast<int>(rng.range(0, 9));
    for (int i = 0; i < 64; ++i) {
        if (kind < 7) c[i] = static_cast<int16_t>(rng.range(0, 3) == 0 ? rng.range(-12, 12) : 0);
        else if (kind < 9) c[i] = static_cast<int16_t>(rng.range(-300, 300));
        else c[i] = static_cast<int16_t>(rng.coin() ? (rng.coin() ? 32767 : -32768) : 0);
    }
}

// Bypass takes effect only at QP 0. Drawing from 0 to 2 a quarter of the time raises QP 0 to about
// one call in ten, against one in 52 for a plain draw.
int randomQp(Rng& rng) { return rng.range(0, 3) == 0 ? static_cast<int>(rng.range(0, 2)) : static_cast<int>(rng.range(0, 51)); }

// n must be 16 or 64: only n weights are set, and the choice of table builder depends on it. Half
// the tables use the flat weight 16 throughout, the others weights from 4 to 64.
std::vector<int16_t> randomLevelScale(Rng& rng, int qp, int n) {
    std::vector<int16_t> ls(n);
    uint8_t weights[64];
    const bool flat = rng.coin();
    for (int i = 0; i < n; ++i) weights[i] = static_cast<uint8_t>(flat ? 16 : rng.range(4, 64));
    if (n == 16) {
        const auto t = rm::levelScale4x4(qp % 6, weights);
        std::copy(t.begin(), t.end(), ls.begin());
    } else {
        const auto t = rm::levelScale8x8(qp % 6, weights);
        std::copy(t.begin(), t.end(), ls.begin());
    }
    return ls;
}

// A mode array where, now and then, one block's mode is out of range.
std::vector<int32_t> randomModes(Rng& rng, int blocks) {
    std::vector<int32_t> modes(blocks);
    for (int32_t& m : modes) m = static_cast<int32_t>(rng.range(0, 8));
    if (rng.range(0, 9) == 0) {
        // Values just past the last mode 8, just below 0, and the ends of the int range, so a
        // range check that handled the sign wrongly would show.
        const int32_t bad[] = {9, 10, 11, -1, INT_MIN, INT_MAX};
        modes[rng.range(0, blocks - 1)] = bad[rng.range(0, 5)];
    }
    return modes;
}

// Runs an export on a copy of the coefficients in a guarded array holding
// exactly `count` values and checks status, picture, coefficients and cursor.
void checkCall(MbPlane& plane, std::vector<uint8_t>& expectedPlane, const std::vector<int16_t>& coeffsIn,
               const std::vector<int16_t>& expectedCoeffs, const ModelResult& expected,
               const std::function<StatusCode(int16_t**, uint8_t*, int32_t)>& call) {
    // The length is exactly what the pattern codes, so reading past it faults. An empty input
    // still gets one element, to have a valid address for the cursor.
    GuardedArray<int16_t> coeffs(coeffsIn.empty() ? 1 : coeffsIn.size());
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!coeffsIn.empty()) std::memcpy(coeffs.data(), coeffsIn.data(), coeffsIn.size() * sizeof(int16_t));
    int16_t* cursor = coeffs.data();
    const StatusCode st = call(&cursor, plane.mb(), plane.step());
    EXPECT_EQ(st, expected.status);
    EXPECT_TRUE(plane.equals(expectedPlane));
    const int advanced = static_cast<int>(cursor - coeffs.data());
    // The warning status 11 is positive and advances the cursor like success; only negative
    // statuses keep it in place.
    EXPECT_EQ(advanced, expected.status < 0 ? 0 : expected.consumed);
    // Compares the contents after the call, which may differ from the input. Only the first
    // difference is reported.
    for (size_t i = 0; i < coeffsIn.size(); ++i) {
        if (coeffs[i] != expectedCoeffs[i]) {
            ADD_FAILURE() << "coefficient " << i << " is " << coeffs[i] << ", expected " << expectedCoeffs[i];
            break;
        }
    }
}

// ---------------------------------------------------------------- Intra_4x4

struct Form4x4 {
    const char* name;
    // half means 8 blocks in 8 rows with coded bits from 0; scaled means the export takes a
    // level-scale table and a bypass byte.
    bool half, scaled;
};

TEST(ReconstructLumaIntra4x4, WholeMacroblocksMatchModel) {
    const Form4x4 forms[] = {{"Intra4x4MB", false, true},
                             {"IntraMB", false, false},
                             {"IntraHalf4x4MB", true, true},
                             {"IntraHalfMB", true, false}};
    for (const Form4x4& form : forms) {
        for (bool flipped : {false, true}) {
            const int blocks = form.half ? 8 : 16;
            MbPlane plane(form.half ? 8 : 16, flipped);
            if (form.half && !form.scaled && flipped) continue;  // the flat Half form refuses a step below 1
            for (uint64_t seed = 1; seed <= 150; ++seed) {
                // The offsets 7, 3 and 1 add up to a different sum below 31 for each combination,
                // so no two form and direction combinations share a random stream.
                Rng rng(seed * 31 + (flipped ? 7 : 0) + (form.half ? 3 : 0) + (form.scaled ? 1 : 0));
                SCOPED_TRACE(testing::Message() << form.name << " flipped " << flipped << " " << qevtest::seedTrace(seed));
                plane.fill(rng, static_cast<int>(rng.range(0, 3)));
                const uint32_t cbp = rng.next();
                const int qp = randomQp(rng);
                // bypassFlag is what the caller passes, bypass what should take effect. Keeping
                // both tests that the flag is without effect at a nonzero QP.
                const bool bypassFlag = form.scaled && rng.coin();
                const bool bypass = bypassFlag && qp == 0;
                // Covers the full byte, so bits that mark no neighbour are set as well and have to
                // be ignored.
                const int unavailable = static_cast<int>(rng.range(0, 255));
                const auto modes = randomModes(rng, blocks);
                const auto ls = randomLevelScale(rng, qp, 16);
                std::vector<int16_t> coeffs(16 * codedUnits(cbp, form.half ? 0 : 1, blocks));
                for (size_t u = 0; u < coeffs.size(); u += 16) random4x4Levels(rng, qp, coeffs.data() + u);

                // The model works on copies, so the real plane still holds the prediction's input
                // when checkCall runs the export on it.
                auto expectedPlane = plane.copy();
                auto expectedCoeffs = coeffs;
                const Res4x4 res = form.scaled ? Res4x4::Scaled : (form.half ? Res4x4::FlatHalf : Res4x4::Flat);
                ModelResult expected = modelIntra4x4(plane.mbIn(expectedPlane), plane.step(), modes.data(), cbp, qp,
                                                     unavailable, ls.data(), bypass, res, blocks, expectedCoeffs.data());
                checkCall(plane, expectedPlane, coeffs, expectedCoeffs, expected, [&](int16_t** pp, uint8_t* p, int32_t s) {
                    const auto av = static_cast<uint8_t>(unavailable);
                    // A random nonzero byte, since any such value has to count as bypass.
                    const auto bp = static_cast<uint8_t>(bypassFlag ? rng.range(1, 255) : 0);
                    if (!form.half && form.scaled)
                        return qeviReconstructLumaIntra4x4MB_H264_16s8u_C1R(pp, p, s, modes.data(), cbp, qp, av, ls.data(), bp);
                    if (!form.half)
                        return qeviReconstructLumaIntraMB_H264_16s8u_C1R(pp, p, s, modes.data(), cbp, qp, av);
                    if (form.scaled)
                        return qeviReconstructLumaIntraHalf4x4MB_H264_16s8u_C1R(pp, p, s, modes.data(), cbp, qp, av,
                                                                               ls.data(), bp);
                    return qeviReconstructLumaIntraHalfMB_H264_16s8u_C1R(pp, p, s, modes.data(), cbp, qp, av);
                });
                // Stops at the first failing seed. Later seeds would only bury its trace under
                // further messages.
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// ---------------------------------------------------------------- Intra_16x16

TEST(ReconstructLumaIntra16x16, WholeMacroblocksMatchModel) {
    for (bool scaled : {false, true}) {
        for (bool flipped : {false, true}) {
            MbPlane plane(16, flipped);
            for (uint64_t seed = 1; seed <= 200; ++seed) {
                Rng rng(seed * 17 + (flipped ? 5 : 0) + (scaled ? 1 : 0));
                SCOPED_TRACE(testing::Message() << (scaled ? "scaled" : "flat") << " flipped " << flipped << " "
                                                << qevtest::seedTrace(seed));
                plane.fill(rng, static_cast<int>(rng.range(0, 3)));
                // One pattern in eight is 0 or 1, giving macroblocks with prediction only or with
                // the DC unit only, which random 32-bit patterns would hardly produce.
                const uint32_t cbp = rng.range(0, 7) == 0 ? static_cast<uint32_t>(rng.range(0, 1)) : rng.next();
                const int qp = randomQp(rng);
                const bool bypassFlag = scaled && rng.coin();
                const bool bypass = bypassFlag && qp == 0;
                const int unavailable = static_cast<int>(rng.range(0, 255));
                // One mode in sixteen comes from -2 to 6, which still includes the valid ones. The
                // rest are valid modes that may be refused for a missing neighbour.
                const int mode = rng.range(0, 15) == 0 ? static_cast<int>(rng.range(-2, 6)) : static_cast<int>(rng.range(0, 3));
                const auto ls = randomLevelScale(rng, qp, 16);
                std::vector<int16_t> coeffs(16 * codedUnits(cbp, 0, 17));
                for (size_t u = 0; u < coeffs.size(); u += 16) random4x4Levels(rng, qp, coeffs.data() + u);
                // Bit 0 being set guarantees that indices 0 to 15 exist and hold the DC unit.
                // Overwriting them gives moderate DC values next to the more extreme ones of the
                // generator.
                if ((cbp & 1) && rng.coin()) {
                    // A DC block from a realistic range of levels.
                    for (int i = 0; i < 16; ++i) coeffs[i] = static_cast<int16_t>(rng.range(-200, 200));
                }

                auto expectedPlane = plane.copy();
                auto expectedCoeffs = coeffs;
                ModelResult expected = modelIntra16x16(plane.mbIn(expectedPlane), plane.step(), mode, cbp, qp,
                                                       unavailable, ls.data(), bypass, scaled, expectedCoeffs.data());
                checkCall(plane, expectedPlane, coeffs, expectedCoeffs, expected, [&](int16_t** pp, uint8_t* p, int32_t s) {
                    const auto av = static_cast<uint8_t>(unavailable);
                    if (scaled)
                        return qeviReconstructLumaIntra_16x16MB_H264_16s8u_C1R(pp, p, s, mode, cbp, qp, av, ls.data(),
                                                                              static_cast<uint8_t>(bypassFlag));
                    return qeviReconstructLumaIntra16x16MB_H264_16s8u_C1R(pp, p, s, mode, cbp, qp, av);
                });
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// Two hand-computed Intra_16x16 cases on a DC-predicted macroblock with no
// neighbours (prediction 128 everywhere) and only the DC block coded.
TEST(ReconstructLumaIntra16x16, DcBlockOnlyByHand) {
    Rng rng(15);
    {
        // Flat, QP 12: factor 10, shift 0. A lone DC level of 64 becomes 640 in every
        // position (the Hadamard spreads it), each block gets (640 + 32) >> 6 = 10.
        MbPlane plane(16, false);
        // Random samples around the macroblock make sure 128 comes from the missing neighbours and
        // not from the picture's contents.
        plane.fill(rng, 0);
        std::vector<int16_t> coeffs(16, 0);
        coeffs[0] = 64;
        int16_t* cursor = coeffs.data();
        // Mode 2 is DC, pattern 1 codes only the DC unit, and 0x35 (1 + 4 + 16 + 32) marks all
        // neighbours missing. With prediction 128 and residual 10 the picture is 138 throughout.
        ASSERT_EQ(qeviReconstructLumaIntra16x16MB_H264_16s8u_C1R(&cursor, plane.mb(), plane.step(), 2, 1, 12, 0x35), 0);
        EXPECT_EQ(cursor, coeffs.data() + 16);
        for (int16_t v : coeffs) EXPECT_EQ(v, 640);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) ASSERT_EQ(sampleAt(plane.mb(), plane.step(), x, y), 138) << x << ", " << y;
    }
    {
        // Level-scaled with transform bypass at QP 0: each block's DC level is
        // added to its top-left sample only, and the DC block stays as it was.
        MbPlane plane(16, false);
        plane.fill(rng, 0);
        std::vector<int16_t> coeffs(16);
        // Sixteen different values from -60 to 60 tell the blocks apart, and 128 plus any of them
        // stays within 0 to 255, so clipping hides nothing.
        for (int i = 0; i < 16; ++i) coeffs[i] = static_cast<int16_t>(8 * i - 60);
        const auto original = coeffs;
        const int16_t ls[16] = {160};
        int16_t* cursor = coeffs.data();
        ASSERT_EQ(qeviReconstructLumaIntra_16x16MB_H264_16s8u_C1R(&cursor, plane.mb(), plane.step(), 2, 1, 0, 0x35, ls, 1),
                  0);
        EXPECT_EQ(cursor, coeffs.data() + 16);
        EXPECT_EQ(coeffs, original);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // The DC values are in raster order: sample (4, 8) gets entry 4 * 2 + 1 = 9, which
                // is 8 * 9 - 60 = 12, and so becomes 140.
                const int expected = (x % 4 == 0 && y % 4 == 0) ? 128 + original[4 * (y / 4) + x / 4] : 128;
                ASSERT_EQ(sampleAt(plane.mb(), plane.step(), x, y), expected) << x << ", " << y;
            }
    }
}

// ---------------------------------------------------------------- Intra_8x8

TEST(ReconstructLumaIntra8x8, WholeMacroblocksAndHalvesMatchModel) {
    for (bool half : {false, true}) {
        for (bool flipped : {false, true}) {
            // A half is the two 8x8 blocks of one row, so its plane has 8 rows and only bits 0 and
            // 1 of the pattern count.
            const int blocks = half ? 2 : 4;
            MbPlane plane(half ? 8 : 16, flipped);
            for (uint64_t seed = 1; seed <= 150; ++seed) {
                Rng rng(seed * 13 + (flipped ? 5 : 0) + (half ? 1 : 0));
                SCOPED_TRACE(testing::Message() << (half ? "half" : "whole") << " flipped " << flipped << " "
                                                << qevtest::seedTrace(seed));
                plane.fill(rng, static_cast<int>(rng.range(0, 3)));
                const uint32_t cbp = rng.next();
                const int qp = randomQp(rng);
                const bool bypassFlag = rng.coin();
                const bool bypass = bypassFlag && qp == 0;
                const int unavailable = static_cast<int>(rng.range(0, 255));
                const auto modes = randomModes(rng, blocks);
                const auto ls = randomLevelScale(rng, qp, 64);
                std::vector<int16_t> coeffs(64 * codedUnits(cbp, 0, blocks));
                for (size_t u = 0; u < coeffs.size(); u += 64) random8x8Levels(rng, coeffs.data() + u);

                auto expectedPlane = plane.copy();
                ModelResult expected = modelIntra8x8(plane.mbIn(expectedPlane), plane.step(), modes.data(), cbp, qp,
                                                     unavailable, ls.data(), bypass, blocks, coeffs.data());
                // The input serves as the expected coefficients too, because the 8x8 forms must
                // not alter them.
                checkCall(plane, expectedPlane, coeffs, coeffs, expected, [&](int16_t** pp, uint8_t* p, int32_t s) {
                    const auto av = static_cast<uint8_t>(unavailable);
                    const auto bp = static_cast<uint8_t>(bypassFlag);
                    if (half)
                        return qeviReconstructLumaIntraHalf8x8MB_H264_16s8u_C1R(pp, p, s, modes.data(), cbp, qp, av,
                                                                               ls.data(), bp);
                    return qeviReconstructLumaIntra8x8MB_H264_16s8u_C1R(pp, p, s, modes.data(), cbp, qp, av, ls.data(), bp);
                });
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}


// ---------------------------------------------------------------- bad input

// Every export through one signature: (ppCoeff, pSrcDst, step, pModes, mode, cbp, QP, availability, pLevelScale).
struct Export {
    // Not just a label: BadBlockModeStopsMidMacroblock looks for "8x8" in it to find the block
    // size, so a renamed or added entry must keep that text where it applies.
    const char* name;
    // These flags decide which argument cases apply to an export. checksStep marks the one that
    // refuses a step below 1; the others accept negative steps.
    bool takesModes, takesLevelScale, checksStep;
    int rows;
    std::function<StatusCode(int16_t**, uint8_t*, int32_t, const int32_t*, int32_t, uint32_t, int32_t, uint8_t,
                             const int16_t*)>
        call;
};

// Wraps the eight exports so that one loop can drive them all. Each wrapper drops the arguments
// its export lacks and passes bypass as 0. The list is built on first use and shared by the tests.
const std::vector<Export>& allExports() {
    static const std::vector<Export> list = {
        {"Intra4x4MB", true, true, false, 16,
         [](int16_t** pp, uint8_t* p, int32_t s, const int32_t* m, int32_t, uint32_t cbp, int32_t qp, uint8_t av,
            const int16_t* ls) { return qeviReconstructLumaIntra4x4MB_H264_16s8u_C1R(pp, p, s, m, cbp, qp, av, ls, 0); }},
        {"IntraMB", true, false, false, 16,
         [](int16_t** pp, uint8_t* p, int32_t s, const int32_t* m, int32_t, uint32_t cbp, int32_t qp, uint8_t av,
            const int16_t*) { return qeviReconstructLumaIntraMB_H264_16s8u_C1R(pp, p, s, m, cbp, qp, av); }},
        {"IntraHalf4x4MB", true, true, false, 8,
         [](int16_t** pp, uint8_t* p, int32_t s, const int32_t* m, int32_t, uint32_t cbp, int32_t qp, uint8_t av,
            const int16_t* ls) {
             return qeviReconstructLumaIntraHalf4x4MB_H264_16s8u_C1R(pp, p, s, m, cbp, qp, av, ls, 0);
         }},
        {"IntraHalfMB", true, false, true, 8,
         [](int16_t** pp, uint8_t* p, int32_t s, const int32_t* m, int32_t, uint32_t cbp, int32_t qp, uint8_t av,
            const int16_t*) { return qeviReconstructLumaIntraHalfMB_H264_16s8u_C1R(pp, p, s, m, cbp, qp, av); }},
        {"Intra16x16MB", false, false, false, 16,
         [](int16_t** pp, uint8_t* p, int32_t s, const int32_t*, int32_t mode, uint32_t cbp, int32_t qp, uint8_t av,
            const int16_t*) { return qeviReconstructLumaIntra16x16MB_H264_16s8u_C1R(pp, p, s, mode, cbp, qp, av); }},
        {"Intra_16x16MB", false, true, false, 16,
         [](int16_t** pp, uint8_t* p, int32_t s, const int32_t*, int32_t mode, uint32_t cbp, int32_t qp, uint8_t av,
            const int16_t* ls) {
             return qeviReconstructLumaIntra_16x16MB_H264_16s8u_C1R(pp, p, s, mode, cbp, qp, av, ls, 0);
         }},
        {"Intra8x8MB", true, true, false, 16,
         [](int16_t** pp, uint8_t* p, int32_t s, const int32_t* m, int32_t, uint32_t cbp, int32_t qp, uint8_t av,
            const int16_t* ls) { return qeviReconstructLumaIntra8x8MB_H264_16s8u_C1R(pp, p, s, m, cbp, qp, av, ls, 0); }},
        {"IntraHalf8x8MB", true, true, false, 8,
         [](int16_t** pp, uint8_t* p, int32_t s, const int32_t* m, int32_t, uint32_t cbp, int32_t qp, uint8_t av,
            const int16_t* ls) {
             return qeviReconstructLumaIntraHalf8x8MB_H264_16s8u_C1R(pp, p, s, m, cbp, qp, av, ls, 0);
         }},
    };
    return list;
}

TEST(ReconstructLumaIntra, RefusesBadArgumentsInOrderBeforeWriting) {
    Rng rng(11);
    std::vector<int16_t> coeffs(17 * 16 * 4, 3);
    const int32_t modes[16] = {};
    const int16_t ls[64] = {16, 16, 16, 16};
    for (const Export& e : allExports()) {
        SCOPED_TRACE(e.name);
        MbPlane plane(e.rows, false);
        plane.fill(rng, 0);
        const auto before = plane.copy();
        int16_t* cursor = coeffs.data();
        int16_t* nullCursor = nullptr;
        uint8_t* mb = plane.mb();
        const int32_t st = plane.step();
        // All pattern bits are set, so an export that failed to refuse would read coefficients and
        // change the picture, which the checks below would notice.
        const uint32_t cbp = 0xFFFFFFFF;
        struct Case {
            const char* what;
            int16_t** pp;
            uint8_t* p;
            int32_t step;
            const int32_t* m;
            int32_t mode;
            int32_t qp;
            uint8_t av;
            const int16_t* ls;
            StatusCode status;
        };
        // Cases with two faults fix the order of the checks: a null pointer is reported before a
        // bad QP.
        std::vector<Case> cases = {
            {"ppCoeff null", nullptr, mb, st, modes, 0, 10, 0, ls, -8},
            {"*ppCoeff null", &nullCursor, mb, st, modes, 0, 10, 0, ls, -8},
            {"pSrcDst null", &cursor, nullptr, st, modes, 0, 10, 0, ls, -8},
            {"null before a bad QP", &cursor, nullptr, st, modes, 0, 52, 0, ls, -8},
            {"QP 52", &cursor, mb, st, modes, 0, 52, 0, ls, -11},
            {"QP -1", &cursor, mb, st, modes, 0, -1, 0, ls, -11},
            {"QP INT_MIN", &cursor, mb, st, modes, 0, INT_MIN, 0, ls, -11},
        };
        if (e.takesModes) cases.push_back({"pModes null", &cursor, mb, st, nullptr, 0, 10, 0, ls, -8});
        if (e.takesLevelScale) cases.push_back({"pLevelScale null", &cursor, mb, st, modes, 0, 10, 0, nullptr, -8});
        // Here the step check sits between the other two: a null pointer beats a bad step, and a
        // bad step beats a bad QP.
        if (e.checksStep) {
            cases.push_back({"step 0", &cursor, mb, 0, modes, 0, 10, 0, ls, -14});
            cases.push_back({"step -16", &cursor, mb, -16, modes, 0, 10, 0, ls, -14});
            cases.push_back({"step before QP", &cursor, mb, 0, modes, 0, 52, 0, ls, -14});
            cases.push_back({"null before step", &cursor, mb, 0, nullptr, 0, 10, 0, ls, -8});
        }
        if (!e.takesModes) {
            // QP first, then the neighbours a mode needs (-117), then the mode's range (-11).
            cases.push_back({"QP before the neighbour check", &cursor, mb, st, modes, 0, 52, 4, ls, -11});
            cases.push_back({"vertical without the row above", &cursor, mb, st, modes, 0, 10, 4, ls, -117});
            cases.push_back({"horizontal without the left column", &cursor, mb, st, modes, 1, 10, 1, ls, -117});
            cases.push_back({"plane without the corner", &cursor, mb, st, modes, 3, 10, 16, ls, -117});
            cases.push_back({"plane without the row above", &cursor, mb, st, modes, 3, 10, 4, ls, -117});
            cases.push_back({"mode 4", &cursor, mb, st, modes, 4, 10, 0, ls, -11});
            cases.push_back({"mode 4, nothing available", &cursor, mb, st, modes, 4, 10, 0x35, ls, -11});
            cases.push_back({"mode -1", &cursor, mb, st, modes, -1, 10, 0, ls, -11});
        }
        // The cursor and the picture are checked after each refusal. All cases share one plane and
        // its snapshot, so a write in one case would also fail those after it.
        for (const Case& c : cases) {
            EXPECT_EQ(e.call(c.pp, c.p, c.step, c.m, c.mode, cbp, c.qp, c.av, c.ls), c.status) << c.what;
            EXPECT_EQ(cursor, coeffs.data()) << c.what;
            EXPECT_TRUE(plane.equals(before)) << c.what;
        }
    }
}

// A mode out of range stops at its block: the blocks before it stay
// reconstructed, the ones from it on are untouched, *ppCoeff keeps its value.
TEST(ReconstructLumaIntra, BadBlockModeStopsMidMacroblock) {
    Rng rng(12);
    for (const Export& e : allExports()) {
        if (!e.takesModes) continue;
        const bool is8x8 = std::strstr(e.name, "8x8") != nullptr;
        // 8 rows mean a half macroblock: two 8x8 or eight 4x4 blocks, against four or sixteen in a
        // whole one.
        const int blocks = is8x8 ? (e.rows == 8 ? 2 : 4) : (e.rows == 8 ? 8 : 16);
        for (int bad = 0; bad < blocks; ++bad) {
            SCOPED_TRACE(testing::Message() << e.name << " bad block " << bad);
            MbPlane plane(e.rows, false);
            plane.fill(rng, 0);
            const auto before = plane.copy();
            // DC prediction works with all neighbours missing, so the only thing that can stop the
            // call is the one bad mode.
            std::vector<int32_t> modes(blocks, 2);
            modes[bad] = 9;
            std::vector<int16_t> coeffs(17 * 64, 0);
            // A nonzero first coefficient in each group of 16 gives the blocks before the bad one
            // a real residual. The array is longer than any form consumes.
            for (size_t i = 0; i < coeffs.size(); i += 16) coeffs[i] = 640;
            int16_t* cursor = coeffs.data();
            std::vector<int16_t> ls(64, 16);
            EXPECT_EQ(e.call(&cursor, plane.mb(), plane.step(), modes.data(), 0, 0xFFFFFFFF, 20, 0x35, ls.data()), -11);
            EXPECT_EQ(cursor, coeffs.data());
            // Blocks from the faulty one on keep their samples.
            const auto after = plane.copy();
            const ptrdiff_t origin = plane.mb() - plane.storage();
            const int n = is8x8 ? 8 : 4;
            // Only the blocks from the bad one on are compared here. The finished ones before it
            // are covered by the model tests, whose random mode arrays also contain bad entries.
            for (int k = bad; k < blocks; ++k) {
                const int bx = is8x8 ? 8 * (k & 1) : pm::blockX4x4(k), by = is8x8 ? 8 * (k >> 1) : pm::blockY4x4(k);
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
                        const ptrdiff_t off = origin + static_cast<ptrdiff_t>(by + y) * plane.step() + bx + x;
                        EXPECT_EQ(after[off], before[off]) << "block " << k;
                    }
            }
        }
    }
}

// The reconstruction exports take IntraUnavailableFlags, the stand-alone
// predictors IntraAvailableFlags: the same value means different neighbours.
TEST(ReconstructLumaIntra, AvailabilityConventionsAreKeptApart) {
    struct Case {
        int value, mode;
        StatusCode recon, standAlone;
    } cases[] = {
        {1, 0, 0, 0},       // recon: left missing; predictor: row above present
        {1, 1, -117, -117}, // recon: left missing; predictor: left not marked present
        {2, 0, 0, -117},    // recon: bit 2 ignored, all present; predictor: only the left column
        {2, 1, 0, 0},
        {4, 0, -117, -117}, // recon: row above missing; predictor: nothing marked present
        {4, 1, 0, -117},
        {35, 3, -117, 0},   // recon: left and above-right missing; predictor: above, left, corner
        {0, 3, 0, -117},
        {99, 3, -117, 0},   // recon: left and above-right missing (2, 64 ignored); predictor: all present
    };
    Rng rng(13);
    std::vector<int16_t> coeffs(16, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " mode " << c.mode);
        MbPlane plane(16, false);
        plane.fill(rng, 0);
        int16_t* cursor = coeffs.data();
        // Pattern 0 limits the call to the prediction, so its status depends on mode and flags
        // alone. The predictor below then runs on the changed picture, which is harmless because
        // only statuses are compared.
        EXPECT_EQ(qeviReconstructLumaIntra16x16MB_H264_16s8u_C1R(&cursor, plane.mb(), plane.step(), c.mode, 0, 20,
                                                                 static_cast<uint8_t>(c.value)),
                  c.recon);
        EXPECT_EQ(qeviPredictIntra_16x16_H264_8u_C1IR(plane.mb(), plane.step(), c.mode, c.value), c.standAlone);
    }

    // 4x4: availability 4 (row above missing) with every block vertical warns in
    // the reconstruction; the predictor given 4 for block 0 has no neighbour either
    // and warns too, while 1 is "left missing" there and "row above" here.
    MbPlane plane(16, false);
    plane.fill(rng, 0);
    const int32_t vertical[16] = {};
    int16_t* cursor = coeffs.data();
    // Value 1 marks only the left column missing, which vertical prediction does not need, so
    // there is no warning. With 4 the row above is gone and the blocks in the top row need
    // filled-in samples.
    EXPECT_EQ(qeviReconstructLumaIntraMB_H264_16s8u_C1R(&cursor, plane.mb(), plane.step(), vertical, 0, 20, 1), 0);
    EXPECT_EQ(qeviPredictIntra_4x4_H264_8u_C1IR(plane.mb(), plane.step(), 1, 1), QEV_WARN_INTRA_NEIGHBOUR_FILLED);
    EXPECT_EQ(qeviReconstructLumaIntraMB_H264_16s8u_C1R(&cursor, plane.mb(), plane.step(), vertical, 0, 20, 4),
              QEV_WARN_INTRA_NEIGHBOUR_FILLED);
    EXPECT_EQ(qeviPredictIntra_4x4_H264_8u_C1IR(plane.mb(), plane.step(), 0, 1), 0);
}

// At the top edge of a picture the row above (and, at its first sample, the
// left column) lies against an unreadable page: top-down, the macroblock starts
// the buffer; bottom-up (negative step), the row above is past its end. No
// export may read a neighbour marked missing, whatever the modes.
TEST(ReconstructLumaIntra, NeverReadsMissingNeighboursAtThePictureEdge) {
    Rng rng(14);
    for (const Export& e : allExports()) {
        for (bool flipped : {false, true}) {
            if (flipped && e.checksStep) continue;  // refuses a negative step
            SCOPED_TRACE(testing::Message() << e.name << " flipped " << flipped);
            // Holds exactly the macroblock, without neighbours. Top-down the first byte touches
            // the unreadable page, bottom-up the last one does, so reading the row above faults in
            // both layouts.
            qevtest::GuardedBytes bytes(static_cast<size_t>(16) * e.rows, /*flushFront=*/!flipped);
            uint8_t* mb = flipped ? bytes.data() + 16 * (e.rows - 1) : bytes.data();
            const int32_t step = flipped ? -16 : 16;
            for (int mode = 0; mode <= 8; ++mode) {
                // Refilled for each mode, since the previous call reconstructed into the same
                // bytes.
                for (size_t i = 0; i < bytes.size(); ++i) bytes.data()[i] = static_cast<uint8_t>(rng.range(0, 255));
                std::vector<int32_t> modes(16, mode);
                std::vector<int16_t> coeffs(17 * 64, 1);
                std::vector<int16_t> ls(64, 16);
                int16_t* cursor = coeffs.data();
                // Everything missing; only DC is possible for the 16x16 forms.
                const StatusCode st = e.call(&cursor, mb, step, modes.data(), mode % 4, 0xFFFFFFFF, 26, 1 | 4 | 16 | 32,
                                             ls.data());
                // A forbidden read ends the process, so surviving the call is the main result. The
                // status may be 0, the warning 11 for filled-in neighbours, or -117 for a refused
                // 16x16 mode.
                EXPECT_TRUE(st == 0 || st == 11 || st == -117) << st;
            }
        }
    }
}
}  // namespace
