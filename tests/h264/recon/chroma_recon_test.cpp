// 4:2:0 chroma macroblock reconstruction exports (residual and intra) against
// a scalar model: the standard's chroma DC transform and dequantization
// (clause 8.5.11), 4x4 scaling and inverse transform (8.5.12), transform bypass
// and intra prediction (8.3.4), in the library's 16-bit rules for any input and
// checked against the exact standard on conforming blocks. The two-plane and
// interleaved forms run on the same samples and coefficients, inside guarded
// planes, with the coefficient stream flush against an unreadable page.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/h264_chroma_model.h"
#include "support/h264_recon_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedArray;
using qevtest::GuardedPlane;
using qevtest::Rng;
namespace hm = qevtest::h264model;
namespace pm = qevtest::chroma;

using Block = std::array<int16_t, 16>;
using Samples = std::array<uint8_t, 64>;  // one component's 8x8 block, raster order

// ---------------------------------------------------------------- inputs

struct MbInput {
    // Bits 17 and 18 mark the DC blocks of U and V, bits 19 to 22 the four U blocks and bits 23 to
    // 26 the four V blocks.
    uint32_t cbp = 0;
    int qp[2] = {0, 0};  // per component; the flat forms use qp[0] for both
    Block levelScale[2] = {};
    // Takes effect in the scaled forms alone, and there just for a component whose QP is 0.
    uint32_t bypassFlag = 0;
    std::array<int16_t, 4> dc[2] = {};
    // A coded block holds 16 values in the stream, but the one at position 0 is not used for the
    // samples: the DC of the block replaces it.
    Block ac[2][4] = {};
};

bool dcCoded(const MbInput& in, int c) { return (in.cbp >> (17 + c)) & 1; }
// Block 2 of V, for example, is bit 19 + 4 + 2 = 25.
bool acCoded(const MbInput& in, int c, int i) { return (in.cbp >> (19 + 4 * c + i)) & 1; }

// The coded units in stream order: U DC, V DC, U blocks 0..3, V blocks 0..3.
std::vector<int16_t> packStream(const MbInput& in) {
    // An uncoded unit takes no room, so the length depends on the pattern: from 0 up to 2 * 4 + 8
    // * 16 = 136 values.
    std::vector<int16_t> s;
    for (int c = 0; c < 2; ++c)
        if (dcCoded(in, c)) s.insert(s.end(), in.dc[c].begin(), in.dc[c].end());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            if (acCoded(in, c, i)) s.insert(s.end(), in.ac[c][i].begin(), in.ac[c][i].end());
    return s;
}

// Coefficients of one of several kinds: levels of a transformed random
// residual, small values, 16-bit noise, the extremes.
Block randomBlock(Rng& rng, int kind, int qp) {
    Block b{};
    if (kind == 0) {
        int32_t residual[16];
        // The amplitude is drawn once for the block, so some blocks have small levels, many of
        // them zero at a high QP, and others have large ones.
        const int amp = static_cast<int>(rng.range(4, 255));
        for (int32_t& v : residual) v = static_cast<int32_t>(rng.range(-amp, amp));
        hm::levelsFromResidual4x4(residual, qp, b.data());
    } else {
        for (int16_t& v : b) {
            if (kind == 1) v = static_cast<int16_t>(rng.range(-20, 20));
            else if (kind == 2) v = static_cast<int16_t>(rng.range(-32768, 32767));
            else v = rng.coin() ? int16_t{32767} : int16_t{-32768};
        }
    }
    return b;
}

MbInput randomInput(Rng& rng, bool realistic) {
    MbInput in;
    // Ten random bits cover the two DC and eight AC flags. One input in ten then has them cleared,
    // so that the path without any residual is tested often.
    in.cbp = static_cast<uint32_t>(rng.range(0, 0x3FF)) << 17;
    if (rng.range(0, 9) == 0) in.cbp = 0;
    in.cbp |= static_cast<uint32_t>(rng.next()) & 0xF801FFFFu;  // bits the chroma forms ignore
    for (int c = 0; c < 2; ++c) {
        in.qp[c] = static_cast<int>(rng.range(0, 39));
        // Bypass needs QP 0, which a plain draw from 40 values would seldom give; this raises it
        // to nearly one component in five.
        if (rng.range(0, 5) == 0) in.qp[c] = 0;
        // Realistic input keeps to transformed residuals and small levels, so that many blocks
        // conform and can be held against the exact standard. The other kinds aim at saturation
        // and wrapping.
        const int kind = realistic ? static_cast<int>(rng.range(0, 1)) : static_cast<int>(rng.range(0, 3));
        for (int i = 0; i < 4; ++i) in.ac[c][i] = randomBlock(rng, kind, in.qp[c]);
        for (int16_t& v : in.dc[c])
            v = static_cast<int16_t>(kind <= 1 ? rng.range(-80, 80) : kind == 2 ? rng.range(-32768, 32767)
                                                                                 : (rng.coin() ? 32767 : -32768));
        // Kind 0 is the flat matrix with weight 16, and kind 1 draws a weight of 4 to 64 for each
        // position. Kind 2, which may be zero or negative, is kept out of realistic input.
        const int lsKind = static_cast<int>(rng.range(0, realistic ? 1 : 2));
        for (int p = 0; p < 16; ++p) {
            const int n = hm::normAdjust4x4(in.qp[c] % 6, p);
            in.levelScale[c][p] = static_cast<int16_t>(lsKind == 0   ? 16 * n
                                                       : lsKind == 1 ? rng.range(4, 64) * n
                                                                     : rng.range(-32768, 32767));
        }
    }
    // The flag stays within 1 to 255 because the two-plane forms take it as 8 bits, where 256
    // would turn into 0 and the two layouts would no longer be given the same request.
    in.bypassFlag = rng.coin() ? static_cast<uint32_t>(rng.range(1, 255)) : 0;
    return in;
}

// ---------------------------------------------------------------- model

// Rounding term and shifts of the 4x4 scaling of clause 8.5.12.1.
struct Rule4x4 {
    int rounding, rightShift, leftShift;
};
// QP 13 gives rounding 2 and right shift 2, QP 24 gives no shift at all, and QP 39 gives left
// shift 2.
Rule4x4 rule4x4(int qp) {
    const int q = qp / 6;
    return q < 4 ? Rule4x4{1 << (3 - q), 4 - q, 0} : Rule4x4{0, 0, q - 4};
}

// Scaled forms take a level scale table and a QP for each component, flat forms a single QP. P2R
// works on two planes and C2R on interleaved samples.
enum class Residual { ScaledP2R, ScaledC2R, FlatP2R, FlatC2R };

bool isScaled(Residual r) { return r == Residual::ScaledP2R || r == Residual::ScaledC2R; }
// This also decides what is left in the stream: the P2R forms overwrite the coefficients they use,
// the C2R forms do not.
bool isP2R(Residual r) { return r == Residual::ScaledP2R || r == Residual::FlatP2R; }

struct Expected {
    Samples out[2];
    // The whole stream as the export should leave it, not just the part behind the cursor.
    std::vector<int16_t> streamAfter;
    bool conforming = true;  // every value within the standard's 16-bit bounds
    // Tells the test when the two scaled layouts must agree, since they treat larger values
    // differently.
    bool dequantFits = true;  // every scaled AC value fits 16 bits before the left shift
};

// Residual of the macroblock added to the prediction pred[c], in the
// library's 16-bit rules; each result is checked against the standard's exact
// arithmetic where the block conforms.
Expected model(const MbInput& in, Residual form, const Samples pred[2]) {
    Expected e;
    const bool scaled = isScaled(form);
    std::vector<int16_t> stream = packStream(in);
    // A first pass finds where each coded unit starts in the stream, in the order packStream
    // writes them. With bits 17 and 20 set, the U DC is at 0 and U block 1 at 4. Units that are
    // not coded keep position 0, which is not used later.
    size_t pos = 0;
    size_t dcPos[2] = {0, 0};
    for (int c = 0; c < 2; ++c)
        if (dcCoded(in, c)) {
            dcPos[c] = pos;
            pos += 4;
        }
    size_t acPos[2][4] = {};
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            if (acCoded(in, c, i)) {
                acPos[c][i] = pos;
                pos += 16;
            }

    for (int c = 0; c < 2; ++c) {
        const int qp = scaled ? in.qp[c] : in.qp[0];
        // Decided for each component, so U can be lossless while V goes through the transform in
        // the same macroblock.
        const bool bypass = scaled && in.bypassFlag != 0 && qp == 0;
        const int32_t ls0 = scaled ? in.levelScale[c][0] : 16 * hm::normAdjust4x4(qp % 6, 0);
        // An uncoded DC block counts as four zeros, and the blocks below then take their DC from
        // here like any other.
        int16_t dc[4] = {0, 0, 0, 0};
        if (dcCoded(in, c)) {
            for (int i = 0; i < 4; ++i) dc[i] = in.dc[c][i];
            if (!bypass) {
                int64_t c64[4], exact[4];
                // The exact input is copied first, because the library model transforms dc in
                // place.
                for (int i = 0; i < 4; ++i) c64[i] = dc[i];
                const bool ok = hm::stdChromaDc(c64, ls0, qp, exact);
                if (scaled) {
                    const int q = qp / 6;
                    // The arguments are the left shift, then the right shift, and at least one of
                    // them is 0. QP 12 shifts right by 3, so 100 * 160 gives 2000; QP 39 shifts
                    // left by 1.
                    hm::libChromaDcScaled(dc, in.levelScale[c][0], q <= 5 ? 0 : q - 5, q <= 5 ? 5 - q : 0);
                } else {
                    // Source and destination are separate arguments here, so the input needs a
                    // copy of its own.
                    int16_t src[4] = {dc[0], dc[1], dc[2], dc[3]};
                    hm::libChromaDcFlat(src, dc, hm::flatFactor4x4(qp, 0));
                }
                bool fits = ok;
                for (int i = 0; i < 4; ++i) fits = fits && hm::fits16(exact[i]);
                // Results are compared just when the exact ones fit 16 bits; otherwise the
                // macroblock is marked as not conforming. These checks are EXPECT because gtest's
                // ASSERT macros cannot be used in a function that returns a value.
                if (fits)
                    for (int i = 0; i < 4; ++i) EXPECT_EQ(dc[i], exact[i]) << "DC " << i << " of component " << c;
                e.conforming = e.conforming && fits;
                // The two-plane forms leave the dequantized DC in place of the coded values. In
                // bypass this is not reached, and the coded values stay.
                if (isP2R(form))
                    for (int i = 0; i < 4; ++i) stream[dcPos[c] + i] = dc[i];
            }
        }
        for (int i = 0; i < 4; ++i) {
            const bool coded = acCoded(in, c, i);
            int r[16] = {};
            if (bypass) {
                for (int k = 0; k < 16; ++k) r[k] = coded ? in.ac[c][i][k] : 0;
                // The DC is set whether or not the block is coded, so an uncoded block in bypass
                // changes its top-left sample at most.
                r[0] = dc[i];
            } else if (!coded) {
                // With no AC block, the DC is rounded once and added equally to all 16 samples.
                for (int k = 0; k < 16; ++k) r[k] = hm::libDcOnly(dc[i]);
            } else {
                const Block& coeffs = in.ac[c][i];
                int16_t d[16], res[16];
                int64_t exactD[16];
                const Rule4x4 rule = rule4x4(qp);
                for (int k = 0; k < 16; ++k) {
                    // The flat forms equal a level scale of 16 times the standard's table, which
                    // lets one exact formula check both kinds.
                    const int32_t ls = scaled ? in.levelScale[c][k] : 16 * hm::normAdjust4x4(qp % 6, k);
                    exactD[k] = hm::stdScale4x4(coeffs[k], ls, qp);
                    const int64_t shifted = hm::asr(int64_t{coeffs[k]} * ls + rule.rounding, rule.rightShift);
                    // Position 0 is left out because its scaled value is thrown away when the DC
                    // replaces it.
                    if (k != 0) e.dequantFits = e.dequantFits && hm::fits16(shifted);
                    // Three ways to dequantize follow. The interleaved scaled form saturates
                    // before its left shift, the two-plane scaled form has a model function of its
                    // own, and they have to agree only while the shifted value fits 16 bits.
                    if (!scaled) d[k] = hm::libDequantFlat4x4(coeffs[k], qp, k);
                    else if (form == Residual::ScaledP2R) d[k] = hm::libDequantScaled4x4(coeffs[k], static_cast<int16_t>(ls), rule.rounding, rule.rightShift, rule.leftShift);
                    else d[k] = hm::low16(hm::shl(hm::sat16(shifted), rule.leftShift));
                }
                // Both the library's and the exact coefficients get the finished DC after the
                // loop, so neither scales it a second time.
                d[0] = dc[i];
                exactD[0] = dc[i];
                hm::libCore4x4(d, res);
                for (int k = 0; k < 16; ++k) r[k] = res[k];
                const hm::StdResidual4x4 exact = hm::stdInverse4x4(exactD);
                if (exact.conforming)
                    for (int k = 0; k < 16; ++k) EXPECT_EQ(r[k], exact.r[k]) << "component " << c << " block " << i;
                e.conforming = e.conforming && exact.conforming;
                // The two-plane forms also leave the block's residual where its coefficients were.
                // Blocks in bypass do not come here and keep their coefficients.
                if (isP2R(form))
                    for (int k = 0; k < 16; ++k) stream[acPos[c][i] + k] = res[k];
            }
            // Blocks run left to right and then down, so block 3 starts at (4, 4), and its sample
            // x 1, y 2 is entry 6 * 8 + 5 = 53.
            const int bx = 4 * (i & 1), by = 4 * (i >> 1);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const int s = (by + y) * 8 + bx + x;
                    e.out[c][s] = hm::addClip(pred[c][s], r[4 * y + x]);
                }
        }
    }
    e.streamAfter = stream;
    return e;
}

// ---------------------------------------------------------------- pictures

// The same chroma samples in two planes and interleaved, with neighbours.
struct Pictures {
    // A plane row takes 8 + 2 * 2 = 12 bytes before padding, so v is padded by u.step() - 12 to
    // get the same step as u: the two-plane exports accept one step for both. The interleaved row
    // takes 20 bytes, and its step comes out as twice that of u plus 0 to 5.
    explicit Pictures(Rng& rng)
        : u(8, 8, 2, static_cast<int>(rng.range(0, 12))), v(8, 8, 2, u.step() - 12),
          uv(16, 8, 2, 2 * u.step() - 20 + static_cast<int>(rng.range(0, 5))) {
        u.fillRandom(rng, 0, 255);
        v.fillRandom(rng, 0, 255);
        if (rng.range(0, 3) == 0)  // extremes alternating
            for (int y = -2; y < 10; ++y)
                for (int x = -2; x < 10; ++x) {
                    // U and V alternate in opposite phase, so a kernel that mixes up the
                    // components meets 0 where it should find 255.
                    u.at(x, y) = ((x + y) & 1) ? 255 : 0;
                    v.at(x, y) = ((x + y) & 1) ? 0 : 255;
                }
        // Random bytes go in first, and the pairs then overwrite the block and its margins.
        // Columns -1 to 8 become bytes -2 to 17, so the left neighbours of the two components are
        // at bytes -2 and -1.
        uv.fillRandom(rng, 0, 255);
        for (int y = -2; y < 10; ++y)
            for (int x = -1; x < 9; ++x) {
                uv.at(2 * x, y) = u.at(x, y);
                uv.at(2 * x + 1, y) = v.at(x, y);
            }
    }
    // A bottom-up view: the block from its last row upwards with a negative step.
    uint8_t* pu(bool bottomUp) { return bottomUp ? &u.at(0, 7) : u.origin(); }
    uint8_t* pv(bool bottomUp) { return bottomUp ? &v.at(0, 7) : v.origin(); }
    uint8_t* puv(bool bottomUp) { return bottomUp ? &uv.at(0, 7) : uv.origin(); }
    // The step and the pointer must be taken with the same flag, or the walk leaves the block
    // after its first row.
    int32_t stepP(bool bottomUp) const { return bottomUp ? -u.step() : u.step(); }
    int32_t stepC(bool bottomUp) const { return bottomUp ? -uv.step() : uv.step(); }

    // u has to be declared first: members are initialized in this order, and v and uv compute
    // their padding from u.step().
    GuardedPlane<uint8_t> u, v, uv;
};

// Stride 1 with comp 0 reads a plane, and stride 2 with comp 0 or 1 reads U or V of interleaved
// samples. Rows follow the sign of the step, so entry 0 is the first sample the export sees, also
// in a bottom-up picture.
Samples readPlane(const uint8_t* p, ptrdiff_t step, int stride, int comp) {
    Samples s{};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) s[y * 8 + x] = p[y * step + x * stride + comp];
    return s;
}

// The coefficient stream in a buffer that ends exactly at an unreadable page.
struct Stream {
    // An empty stream still gets one element, because the exports refuse a null cursor, while size
    // stays 0 so that contents() returns nothing.
    explicit Stream(const std::vector<int16_t>& s) : mem(s.empty() ? 1 : s.size()), size(s.size()) {
        std::copy(s.begin(), s.end(), mem.data());
        cursor = mem.data();
    }
    std::vector<int16_t> contents() const { return std::vector<int16_t>(mem.data(), mem.data() + size); }
    GuardedArray<int16_t> mem;
    size_t size;
    // The exports take the address of this pointer and advance it; mem.data() remains the start to
    // measure from.
    int16_t* cursor;
};

StatusCode callResidual(Residual form, int16_t** pp, uint8_t* pU, uint8_t* pV, uint8_t* pUV, int32_t stepP,
                        int32_t stepC, const MbInput& in) {
    // Both QPs are prepared here, but the flat forms take just the one of U, as the model does
    // with qp[0].
    const uint32_t qpU = static_cast<uint32_t>(in.qp[0]), qpV = static_cast<uint32_t>(in.qp[1]);
    switch (form) {
    case Residual::ScaledP2R:
        // The two-plane form takes the bypass flag as 8 bits and the interleaved form as 32.
        return qeviReconstructChromaInter4x4MB_H264_16s8u_P2R(pp, pU, pV, stepP, in.cbp, qpU, qpV, in.levelScale[0].data(),
                                                              in.levelScale[1].data(), static_cast<uint8_t>(in.bypassFlag));
    case Residual::ScaledC2R:
        return qeviReconstructChromaInter4x4MB_H264_16s8u_C2R(pp, pUV, stepC, in.cbp, qpU, qpV, in.levelScale[0].data(),
                                                              in.levelScale[1].data(), in.bypassFlag);
    case Residual::FlatP2R:
        return qeviReconstructChromaInterMB_H264_16s8u_P2R(pp, pU, pV, stepP, in.cbp, qpU);
    default:
        return qeviReconstructChromaInterMB_H264_16s8u_C2R(pp, pUV, stepC, in.cbp, qpU);
    }
}

std::string describe(const MbInput& in) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "cbp %#x qp %d/%d bypass %u", in.cbp, in.qp[0], in.qp[1], in.bypassFlag);
    return buf;
}

// ---------------------------------------------------------------- residual exports

// Every residual export against the model on realistic and extreme data, with
// random patterns, QPs, level scales and bypass; positive and (where the step is
// not refused) negative steps. Checks the samples, that nothing outside the
// macroblock changed, what is left in the coefficient array and the cursor, and
// that the two layouts agree on the same data.
TEST(ChromaResidual, MatchesModelInBothLayouts) {
    // Counts two-plane runs whose values all stay within the standard's bounds, to prove at the
    // end that the exact comparison was really made.
    int conforming = 0;
    for (uint64_t seed = 1; seed <= 500; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        // Even seeds give realistic data, odd seeds any kind.
        const MbInput in = randomInput(rng, seed % 2 == 0);
        SCOPED_TRACE(describe(in));
        for (bool scaled : {true, false}) {
            // New pictures for each pair of forms, since the exports change the samples in place.
            Pictures pics(rng);
            const bool bottomUp = rng.range(0, 3) == 0;
            const Residual p2r = scaled ? Residual::ScaledP2R : Residual::FlatP2R;
            const Residual c2r = scaled ? Residual::ScaledC2R : Residual::FlatC2R;
            // The flat interleaved form refuses a step below 1.
            const bool c2rBottomUp = bottomUp && scaled;
            // The samples already in the picture are the prediction, so they must be read before
            // the exports run.
            Samples pred[2] = {readPlane(pics.pu(bottomUp), pics.stepP(bottomUp), 1, 0),
                               readPlane(pics.pv(bottomUp), pics.stepP(bottomUp), 1, 0)};
            const Expected wantP = model(in, p2r, pred);
            // Read on its own rather than reused from the planes, because the interleaved picture
            // may be walked in the other direction.
            const Samples predC[2] = {readPlane(pics.puv(c2rBottomUp), pics.stepC(c2rBottomUp), 2, 0),
                                      readPlane(pics.puv(c2rBottomUp), pics.stepC(c2rBottomUp), 2, 1)};
            const Expected wantC = model(in, c2r, predC);
            conforming += wantP.conforming;

            const auto bu = pics.u.snapshot(), bv = pics.v.snapshot(), buv = pics.uv.snapshot();
            // Each layout gets its own copy of the stream, as the two-plane form overwrites what
            // it reads.
            Stream sp(packStream(in)), sc(packStream(in));
            const int16_t* startC = sc.cursor;
            ASSERT_EQ(callResidual(p2r, &sp.cursor, pics.pu(bottomUp), pics.pv(bottomUp), nullptr,
                                   pics.stepP(bottomUp), 0, in),
                      QEV_OK);
            ASSERT_EQ(callResidual(c2r, &sc.cursor, nullptr, nullptr, pics.puv(c2rBottomUp), 0,
                                   pics.stepC(c2rBottomUp), in),
                      QEV_OK);
            // The mask covers bits 17 to 26. With none of them set, the stream is empty and the
            // cursor must stay where it is.
            const bool any = (in.cbp & 0x7FE0000u) != 0;
            ASSERT_EQ(sp.cursor, sp.mem.data() + (any ? sp.size : 0));
            ASSERT_EQ(sc.cursor, startC + (any ? sc.size : 0));
            ASSERT_TRUE(pics.u.unchangedOutside(bu, 0, 0, 8, 8));
            ASSERT_TRUE(pics.v.unchangedOutside(bv, 0, 0, 8, 8));
            ASSERT_TRUE(pics.uv.unchangedOutside(buv, 0, 0, 16, 8));
            const Samples gotU = readPlane(pics.pu(bottomUp), pics.stepP(bottomUp), 1, 0);
            const Samples gotV = readPlane(pics.pv(bottomUp), pics.stepP(bottomUp), 1, 0);
            const Samples gotCU = readPlane(pics.puv(c2rBottomUp), pics.stepC(c2rBottomUp), 2, 0);
            const Samples gotCV = readPlane(pics.puv(c2rBottomUp), pics.stepC(c2rBottomUp), 2, 1);
            ASSERT_EQ(gotU, wantP.out[0]);
            ASSERT_EQ(gotV, wantP.out[1]);
            ASSERT_EQ(gotCU, wantC.out[0]);
            ASSERT_EQ(gotCV, wantC.out[1]);
            // The two-plane form leaves dequantized DC values and residuals;
            // the interleaved form leaves the coefficients as they were.
            ASSERT_EQ(sp.contents(), any ? wantP.streamAfter : packStream(in));
            ASSERT_EQ(sc.contents(), packStream(in));
            // Same data, same samples: always with flat dequantization, with
            // level scales wherever no dequantized value leaves 16 bits.
            if (bottomUp == c2rBottomUp && (!scaled || wantP.dequantFits)) {
                // A bottom-up flat run is left out of this comparison: its interleaved half runs
                // top-down, so the two start from predictions in opposite row order.
                ASSERT_EQ(gotU, gotCU);
                ASSERT_EQ(gotV, gotCV);
            }
        }
    }
    // 500 seeds with a scaled and a flat run make 1000 macroblocks, of which more than 200 must
    // conform.
    EXPECT_GT(conforming, 200);
}

// Cases worked by hand.
TEST(ChromaResidual, KnownCases) {
    Rng rng(99);
    // Only the U DC block: U changes by the DC parts, V stays, 8 bytes consumed.
    {
        Pictures pics(rng);
        const auto bv = pics.v.snapshot();
        MbInput in;
        in.cbp = 1u << 17;
        in.dc[0] = {64, 0, 0, 0};  // flat QP 0: f = 64 everywhere, dc = 64 * 10 >> 1 = 320, +5 per sample
        std::vector<int16_t> s = packStream(in);
        int16_t* cursor = s.data();
        Samples before = readPlane(pics.u.origin(), pics.u.step(), 1, 0);
        ASSERT_EQ(qeviReconstructChromaInterMB_H264_16s8u_P2R(&cursor, pics.u.origin(), pics.v.origin(), pics.u.step(),
                                                              in.cbp, 0),
                  QEV_OK);
        // One DC block is four 16-bit values, so the cursor moves by 4 elements.
        EXPECT_EQ(cursor, s.data() + 4);
        Samples after = readPlane(pics.u.origin(), pics.u.step(), 1, 0);
        // A DC of 320 gives (320 + 32) >> 6 = 5 for each sample, clamped at 255.
        for (int k = 0; k < 64; ++k) EXPECT_EQ(after[k], std::min(255, before[k] + 5));
        // An empty rectangle means that no byte of the plane may differ, inside the block or out.
        EXPECT_TRUE(pics.v.unchangedOutside(bv, 0, 0, 0, 0));
        EXPECT_EQ(s, (std::vector<int16_t>{320, 320, 320, 320}));
    }
    // Bypass with QPU 0 and QPV 12: U lossless (its DC only touches the top-left
    // sample of each block), V through the transform.
    {
        Pictures pics(rng);
        MbInput in;
        in.cbp = (1u << 17) | (1u << 18);
        // -300 is larger than any sample, so the first block's corner must be clamped to 0 and not
        // wrap.
        in.dc[0] = {-300, 7, 0, 1};
        in.dc[1] = {100, 0, 0, 0};
        in.qp[0] = 0;
        in.qp[1] = 12;
        in.bypassFlag = 1;
        for (int p = 0; p < 16; ++p) {
            in.levelScale[0][p] = static_cast<int16_t>(16 * hm::normAdjust4x4(0, p));
            // QP 12 has the same remainder as QP 0 when divided by 6, so V uses the same table
            // row, and its scale at position 0 is 16 * 10 = 160.
            in.levelScale[1][p] = static_cast<int16_t>(16 * hm::normAdjust4x4(0, p));
        }
        const Samples predU = readPlane(pics.uv.origin(), pics.uv.step(), 2, 0);
        const Samples predV = readPlane(pics.uv.origin(), pics.uv.step(), 2, 1);
        std::vector<int16_t> s = packStream(in);
        int16_t* cursor = s.data();
        ASSERT_EQ(qeviReconstructChromaInter4x4MB_H264_16s8u_C2R(&cursor, pics.uv.origin(), pics.uv.step(), in.cbp, 0, 12,
                                                                 in.levelScale[0].data(), in.levelScale[1].data(), 1),
                  QEV_OK);
        // Both DC blocks are consumed, including the one in bypass.
        EXPECT_EQ(cursor, s.data() + 8);
        const Samples gotU = readPlane(pics.uv.origin(), pics.uv.step(), 2, 0);
        const Samples gotV = readPlane(pics.uv.origin(), pics.uv.step(), 2, 1);
        for (int k = 0; k < 64; ++k) {
            // Sample 36 is at x 4, y 4, the top-left corner of block 3, so U changes there by
            // dc[0][3] = 1.
            const int x = k % 8, y = k / 8, blk = (y / 4) * 2 + x / 4;
            const bool topLeft = x % 4 == 0 && y % 4 == 0;
            EXPECT_EQ(gotU[k], topLeft ? hm::addClip(predU[k], in.dc[0][blk]) : predU[k]) << k;
            // V: f = 100 everywhere, dc = (100 * 160 << 2) >> 5 = 2000, residual (2000 + 32) >> 6 = 31.
            EXPECT_EQ(gotV[k], hm::addClip(predV[k], 31)) << k;
        }
    }
}

// ---------------------------------------------------------------- intra exports

enum class Intra { C2R4x4, P2R4x4, C2RFlat, P2RFlat, Halfs4x4, Halves4x4, HalfsFlat, HalvesFlat, HalvesFlatC2R };

// The table is indexed by the enumerator's value, so the names must stay in the order of Intra.
const char* intraName(Intra f) {
    static const char* names[] = {"Intra4x4MB_C2R", "Intra4x4MB_P2R", "IntraMB_C2R", "IntraMB_P2R", "IntraHalfs4x4MB_P2R",
                                  "IntraHalves4x4MB_P2R", "IntraHalfsMB_P2R", "IntraHalvesMB_P2R", "IntraHalvesMB_C2R"};
    return names[static_cast<int>(f)];
}
bool intraC2R(Intra f) { return f == Intra::C2R4x4 || f == Intra::C2RFlat || f == Intra::HalvesFlatC2R; }
// Relies on the order of Intra: the full-macroblock forms come first, and everything from Halfs4x4
// on is a half form.
bool intraHalves(Intra f) { return f >= Intra::Halfs4x4; }
// After predicting, an intra export is expected to add its residual exactly as the inter export of
// the same layout and dequantization does, stream contents included, so one residual model serves
// both.
Residual intraResidual(Intra f) {
    switch (f) {
    case Intra::C2R4x4: return Residual::ScaledC2R;
    case Intra::P2R4x4: case Intra::Halfs4x4: case Intra::Halves4x4: return Residual::ScaledP2R;
    case Intra::C2RFlat: case Intra::HalvesFlatC2R: return Residual::FlatC2R;
    default: return Residual::FlatP2R;
    }
}

// A single step is enough here because a form uses either the two planes or the interleaved
// picture, and the caller picks the step to match.
StatusCode callIntra(Intra f, int16_t** pp, uint8_t* pU, uint8_t* pV, uint8_t* pUV, int32_t step, int32_t mode,
                     const MbInput& in, uint32_t avail, uint32_t availBottom, const int16_t* lsU, const int16_t* lsV) {
    const uint32_t qpU = static_cast<uint32_t>(in.qp[0]), qpV = static_cast<uint32_t>(in.qp[1]);
    const uint8_t by = static_cast<uint8_t>(in.bypassFlag);
    // The two-plane forms take availability as 8 bits. The test draws values of at most 255, so
    // nothing is lost.
    const uint8_t a8 = static_cast<uint8_t>(avail), b8 = static_cast<uint8_t>(availBottom);
    switch (f) {
    case Intra::C2R4x4:
        return qeviReconstructChromaIntra4x4MB_H264_16s8u_C2R(pp, pUV, step, mode, in.cbp, qpU, qpV, avail, lsU, lsV,
                                                              in.bypassFlag);
    case Intra::P2R4x4:
        return qeviReconstructChromaIntra4x4MB_H264_16s8u_P2R(pp, pU, pV, step, mode, in.cbp, qpU, qpV, a8, lsU, lsV, by);
    case Intra::C2RFlat:
        return qeviReconstructChromaIntraMB_H264_16s8u_C2R(pp, pUV, step, mode, in.cbp, qpU, avail);
    case Intra::P2RFlat:
        return qeviReconstructChromaIntraMB_H264_16s8u_P2R(pp, pU, pV, step, static_cast<uint32_t>(mode), in.cbp, qpU, a8);
    case Intra::Halfs4x4:
        return qeviReconstructChromaIntraHalfs4x4MB_H264_16s8u_P2R(pp, pU, pV, step, mode, in.cbp, qpU, qpV, a8, b8, lsU,
                                                                   lsV, by);
    case Intra::Halves4x4:
        return qeviReconstructChromaIntraHalves4x4MB_H264_16s8u_P2R(pp, pU, pV, step, mode, in.cbp, qpU, qpV, a8, b8, lsU,
                                                                    lsV, by);
    case Intra::HalfsFlat:
        return qeviReconstructChromaIntraHalfsMB_H264_16s8u_P2R(pp, pU, pV, step, mode, in.cbp, qpU, a8, b8);
    case Intra::HalvesFlat:
        return qeviReconstructChromaIntraHalvesMB_H264_16s8u_P2R(pp, pU, pV, step, mode, in.cbp, qpU, a8, b8);
    default:
        return qeviReconstructChromaIntraHalvesMB_H264_16s8u_C2R(pp, pUV, step, mode, in.cbp, qpU, avail, availBottom);
    }
}

// Which neighbours the model may use, and whether the export predicts at all.
bool intraPlan(Intra f, int32_t mode, uint32_t avail, uint32_t availBottom, pm::Availability& av) {
    // A set bit means the neighbour is missing: 4 for the top, 1 for the left and 16 for the
    // top-left. An availability of 0 therefore allows everything.
    av.top = (avail & 4) == 0;
    av.leftUpper = (avail & 1) == 0;
    // The half forms take the left side of the lower four rows from a second value; in the full
    // forms one bit governs the whole left side.
    av.leftLower = intraHalves(f) ? (availBottom & 1) == 0 : av.leftUpper;
    av.topLeft = (avail & 16) == 0;
    // The half forms predict in mode 0, which needs no neighbour, and in mode 2, which needs the
    // top. Any other mode is refused.
    if (intraHalves(f)) return mode == 0 || (mode == 2 && av.top);
    // A trial run on an empty neighbourhood: just the returned answer matters, and the predicted
    // samples are dropped.
    Samples dummy{};
    return pm::predict(mode, pm::Neighbourhood{}, av, dummy);
}

// Every intra export against prediction model plus residual model: all modes
// (out-of-range ones included), random availability (with ignored bits set),
// patterns and QPs; a refused mode writes nothing and leaves the cursor.
TEST(ChromaIntra, MatchesModel) {
    const Intra forms[] = {Intra::C2R4x4,    Intra::P2R4x4,    Intra::C2RFlat,    Intra::P2RFlat,      Intra::Halfs4x4,
                           Intra::Halves4x4, Intra::HalfsFlat, Intra::HalvesFlat, Intra::HalvesFlatC2R};
    for (Intra f : forms) {
        for (uint64_t seed = 1; seed <= 120; ++seed) {
            SCOPED_TRACE(std::string(intraName(f)) + " " + qevtest::seedTrace(seed));
            // Seeds lie 31 apart and the form adds 0 to 8, so no two forms run on the same random
            // sequence.
            Rng rng(seed * 31 + static_cast<uint64_t>(f));
            const MbInput in = randomInput(rng, seed % 3 != 0);
            // One case in ten asks for a mode from 4 to 6, which has to be refused.
            const int32_t mode = static_cast<int32_t>(rng.range(0, 9) == 0 ? rng.range(4, 6) : rng.range(0, 3));
            const uint32_t avail = static_cast<uint32_t>(rng.range(0, 255));
            const uint32_t availBottom = static_cast<uint32_t>(rng.range(0, 255));
            SCOPED_TRACE(describe(in) + " mode " + std::to_string(mode) + " avail " + std::to_string(avail) + "/" +
                         std::to_string(availBottom));
            Pictures pics(rng);
            const bool c2r = intraC2R(f);
            // Forms that do not test the step take a bottom-up picture too.
            const bool bottomUp = f != Intra::C2RFlat && f != Intra::HalvesFlatC2R && rng.range(0, 3) == 0;
            const int32_t step = c2r ? pics.stepC(bottomUp) : pics.stepP(bottomUp);
            uint8_t* const pU = pics.pu(bottomUp);
            uint8_t* const pV = pics.pv(bottomUp);
            uint8_t* const pUV = pics.puv(bottomUp);

            pm::Availability av;
            const bool predicts = intraPlan(f, mode, avail, availBottom, av) && (intraHalves(f) || mode <= 3);
            // Full forms report a mode above 3 as out of range, while half forms report any mode
            // they cannot predict as a missing neighbour.
            const bool modeRangeError = !intraHalves(f) && mode > 3;
            Samples pred[2] = {};
            if (predicts) {
                for (int c = 0; c < 2; ++c) {
                    // Neighbours are collected before the call, through the same pointer and step
                    // the export gets, so a bottom-up picture has its top row where the negative
                    // step leads.
                    const pm::Neighbourhood n = c2r ? pm::gather(pUV, step, 2, c) : pm::gather(c == 0 ? pU : pV, step, 1, 0);
                    ASSERT_TRUE(pm::predict(mode, n, av, pred[c]));
                }
            }
            const std::vector<int16_t> stream = packStream(in);
            Stream s(stream);
            int16_t* const start = s.cursor;
            const auto bu = pics.u.snapshot(), bv = pics.v.snapshot(), buv = pics.uv.snapshot();
            const StatusCode st = callIntra(f, &s.cursor, pU, pV, pUV, step, mode,
                                            in, avail, availBottom, in.levelScale[0].data(), in.levelScale[1].data());
            // A refusal must leave no trace: the cursor, all three pictures and the stream are
            // compared with their state before the call.
            if (!predicts) {
                ASSERT_EQ(st, modeRangeError ? StatusCode{QEV_ERR_RANGE} : StatusCode{QEV_ERR_INTRA_NEIGHBOUR_MISSING});
                ASSERT_EQ(s.cursor, start);
                ASSERT_TRUE(pics.u.unchangedOutside(bu, 0, 0, 0, 0));
                ASSERT_TRUE(pics.v.unchangedOutside(bv, 0, 0, 0, 0));
                ASSERT_TRUE(pics.uv.unchangedOutside(buv, 0, 0, 0, 0));
                ASSERT_EQ(s.contents(), stream);
                continue;
            }
            ASSERT_EQ(st, QEV_OK);
            // The model starts from the predicted samples and not from what the block held, so an
            // export that lets old content through fails.
            const Expected want = model(in, intraResidual(f), pred);
            const bool any = (in.cbp & 0x7FE0000u) != 0;
            ASSERT_EQ(s.cursor, start + (any ? s.size : 0));
            if (c2r) {
                ASSERT_TRUE(pics.uv.unchangedOutside(buv, 0, 0, 16, 8));
                ASSERT_EQ(readPlane(pUV, step, 2, 0), want.out[0]);
                ASSERT_EQ(readPlane(pUV, step, 2, 1), want.out[1]);
                // The interleaved forms leave the coefficients alone, while the two-plane forms
                // below leave dequantized DC values and residuals.
                ASSERT_EQ(s.contents(), stream);
            } else {
                ASSERT_TRUE(pics.u.unchangedOutside(bu, 0, 0, 8, 8));
                ASSERT_TRUE(pics.v.unchangedOutside(bv, 0, 0, 8, 8));
                ASSERT_EQ(readPlane(pU, step, 1, 0), want.out[0]);
                ASSERT_EQ(readPlane(pV, step, 1, 0), want.out[1]);
                ASSERT_EQ(s.contents(), any ? want.streamAfter : stream);
            }
        }
    }
}

// Half forms worked by hand: with availTop 0 and availBottom 1 the lower-left
// quadrant takes the top average of columns 0..3; with the top missing too
// the lower quadrants are 128.
TEST(ChromaIntra, HalfFormsKnownQuadrants) {
    GuardedPlane<uint8_t> u(8, 8, 1, 0), v(8, 8, 1, 0);
    u.fill(0);
    v.fill(0);
    for (int x = 0; x < 8; ++x) u.at(x, -1) = static_cast<uint8_t>(x < 4 ? 40 : 80);
    // The lower left neighbours hold 200, which the calls below declare missing, so any trace of
    // 200 in the block means the flag was ignored.
    for (int y = 0; y < 8; ++y) u.at(-1, y) = static_cast<uint8_t>(y < 4 ? 20 : 200);
    int16_t dummy = 0;
    int16_t* cursor = &dummy;
    // A pattern of 0 brings no residual, so one dummy value is enough for the stream and the block
    // shows the pure prediction. The last two arguments are the two availability values.
    ASSERT_EQ(qeviReconstructChromaIntraHalfsMB_H264_16s8u_P2R(&cursor, u.origin(), v.origin(), u.step(), 0, 0, 0, 0, 1),
              QEV_OK);
    // The four top samples sum to 160 and the four left ones to 80, so the average is 244 >> 3 =
    // 30.
    EXPECT_EQ(u.at(0, 0), (160 + 80 + 4) >> 3);  // top and left
    EXPECT_EQ(u.at(4, 0), 80);                    // top
    EXPECT_EQ(u.at(0, 4), 40);                    // left of rows 4..7 missing: top of columns 0..3
    EXPECT_EQ(u.at(4, 4), 80);
    // The first call wrote inside the block alone, so the neighbours are still in place. The value
    // 4 now declares the top missing, and the upper quadrants fall back to the left average of 20.
    ASSERT_EQ(qeviReconstructChromaIntraHalvesMB_H264_16s8u_P2R(&cursor, u.origin(), v.origin(), u.step(), 0, 0, 0, 4, 1),
              QEV_OK);
    EXPECT_EQ(u.at(0, 0), 20);
    EXPECT_EQ(u.at(4, 0), 20);
    EXPECT_EQ(u.at(0, 4), 128);
    EXPECT_EQ(u.at(4, 4), 128);
    // Without coded units neither call may move the cursor.
    EXPECT_EQ(cursor, &dummy);
}

// ---------------------------------------------------------------- bad input

// Refusals in order: null pointers first (even with a bad QP), then QP and
// mode, then the step where the form tests it, then a missing neighbour; none
// writes a sample or moves the cursor.
TEST(ChromaRecon, RefusesBadArgumentsInOrder) {
    GuardedPlane<uint8_t> u(8, 8, 2, 0), v(8, 8, 2, 0), uv(16, 8, 2, 0);
    Rng rng(5);
    u.fillRandom(rng, 0, 255);
    v.fillRandom(rng, 0, 255);
    uv.fillRandom(rng, 0, 255);
    const auto bu = u.snapshot(), bv = v.snapshot(), buv = uv.snapshot();
    // Much shorter than the 136 values the full pattern asks for. That is enough because each call
    // in the table is refused before it may use the stream.
    int16_t coeffs[64] = {1, 2, 3, 4};
    int16_t* cursor = coeffs;
    int16_t* nullCursor = nullptr;
    const int16_t ls[16] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
    const uint32_t cbp = 0x7FE0000u;
    const int32_t sp = u.step(), sc = uv.step();
    uint8_t* U = u.origin();
    uint8_t* V = v.origin();
    uint8_t* UV = uv.origin();
    // The result is stored beside its expected code, so a failure can name the case in its
    // message.
    struct Case {
        const char* what;
        StatusCode got;
        StatusCode want;
    };
    // All the calls run while this table is being built, before the first check. Several cases
    // carry two errors at once to fix the order of the tests: a null plane with QP 40 must report
    // the null pointer, and QP 40 with step 0 must report the range.
    const Case cases[] = {
        {"4x4 C2R null plane", qeviReconstructChromaInter4x4MB_H264_16s8u_C2R(&cursor, nullptr, sc, cbp, 40, 0, ls, ls, 0), QEV_ERR_NULL_PTR},
        {"4x4 C2R null *pp", qeviReconstructChromaInter4x4MB_H264_16s8u_C2R(&nullCursor, UV, sc, cbp, 0, 0, ls, ls, 0), QEV_ERR_NULL_PTR},
        {"4x4 C2R null pp", qeviReconstructChromaInter4x4MB_H264_16s8u_C2R(nullptr, UV, sc, cbp, 0, 0, ls, ls, 0), QEV_ERR_NULL_PTR},
        {"4x4 C2R null lsV in bypass", qeviReconstructChromaInter4x4MB_H264_16s8u_C2R(&cursor, UV, sc, cbp, 0, 0, ls, nullptr, 1), QEV_ERR_NULL_PTR},
        {"4x4 C2R QPV 40", qeviReconstructChromaInter4x4MB_H264_16s8u_C2R(&cursor, UV, sc, cbp, 0, 40, ls, ls, 0), QEV_ERR_RANGE},
        {"4x4 C2R QPU -1", qeviReconstructChromaInter4x4MB_H264_16s8u_C2R(&cursor, UV, sc, cbp, 0xFFFFFFFFu, 0, ls, ls, 0), QEV_ERR_RANGE},
        {"4x4 P2R null V", qeviReconstructChromaInter4x4MB_H264_16s8u_P2R(&cursor, U, nullptr, sp, cbp, 40, 0, ls, ls, 0), QEV_ERR_NULL_PTR},
        {"4x4 P2R null lsU", qeviReconstructChromaInter4x4MB_H264_16s8u_P2R(&cursor, U, V, sp, cbp, 0, 0, nullptr, ls, 0), QEV_ERR_NULL_PTR},
        {"4x4 P2R QPU 40", qeviReconstructChromaInter4x4MB_H264_16s8u_P2R(&cursor, U, V, sp, cbp, 40, 0, ls, ls, 0), QEV_ERR_RANGE},
        {"flat C2R null *pp", qeviReconstructChromaInterMB_H264_16s8u_C2R(&nullCursor, UV, 0, cbp, 40), QEV_ERR_NULL_PTR},
        {"flat C2R QP 40 before step", qeviReconstructChromaInterMB_H264_16s8u_C2R(&cursor, UV, 0, cbp, 40), QEV_ERR_RANGE},
        {"flat C2R step 0", qeviReconstructChromaInterMB_H264_16s8u_C2R(&cursor, UV, 0, cbp, 39), QEV_ERR_STEP},
        {"flat C2R step -16", qeviReconstructChromaInterMB_H264_16s8u_C2R(&cursor, UV, -16, cbp, 39), QEV_ERR_STEP},
        {"flat P2R null U", qeviReconstructChromaInterMB_H264_16s8u_P2R(&cursor, nullptr, V, sp, cbp, 40), QEV_ERR_NULL_PTR},
        {"flat P2R QP 40", qeviReconstructChromaInterMB_H264_16s8u_P2R(&cursor, U, V, sp, cbp, 40), QEV_ERR_RANGE},
        {"intra 4x4 C2R null ls before mode", qeviReconstructChromaIntra4x4MB_H264_16s8u_C2R(&cursor, UV, sc, 9, cbp, 0, 0, 0, nullptr, ls, 0), QEV_ERR_NULL_PTR},
        {"intra 4x4 C2R mode 4", qeviReconstructChromaIntra4x4MB_H264_16s8u_C2R(&cursor, UV, sc, 4, cbp, 0, 0, 0, ls, ls, 0), QEV_ERR_RANGE},
        {"intra 4x4 C2R mode -1", qeviReconstructChromaIntra4x4MB_H264_16s8u_C2R(&cursor, UV, sc, -1, cbp, 0, 0, 0, ls, ls, 0), QEV_ERR_RANGE},
        {"intra 4x4 C2R vertical no top", qeviReconstructChromaIntra4x4MB_H264_16s8u_C2R(&cursor, UV, sc, 2, cbp, 0, 0, 4, ls, ls, 0), QEV_ERR_INTRA_NEIGHBOUR_MISSING},
        {"intra 4x4 P2R QPV 40 before mode", qeviReconstructChromaIntra4x4MB_H264_16s8u_P2R(&cursor, U, V, sp, 7, cbp, 0, 40, 0, ls, ls, 0), QEV_ERR_RANGE},
        {"intra 4x4 P2R mode -1", qeviReconstructChromaIntra4x4MB_H264_16s8u_P2R(&cursor, U, V, sp, -1, cbp, 0, 0, 0, ls, ls, 0), QEV_ERR_RANGE},
        {"intra 4x4 P2R plane no top-left", qeviReconstructChromaIntra4x4MB_H264_16s8u_P2R(&cursor, U, V, sp, 3, cbp, 0, 0, 16, ls, ls, 0), QEV_ERR_INTRA_NEIGHBOUR_MISSING},
        {"intra flat C2R mode before step", qeviReconstructChromaIntraMB_H264_16s8u_C2R(&cursor, UV, 0, 4, cbp, 0, 0), QEV_ERR_RANGE},
        {"intra flat C2R step before neighbour", qeviReconstructChromaIntraMB_H264_16s8u_C2R(&cursor, UV, 0, 2, cbp, 0, 4), QEV_ERR_STEP},
        {"intra flat C2R horizontal no left", qeviReconstructChromaIntraMB_H264_16s8u_C2R(&cursor, UV, sc, 1, cbp, 0, 1), QEV_ERR_INTRA_NEIGHBOUR_MISSING},
        {"intra flat P2R null pp", qeviReconstructChromaIntraMB_H264_16s8u_P2R(nullptr, U, V, sp, 0, cbp, 0, 0), QEV_ERR_NULL_PTR},
        {"intra flat P2R mode 4", qeviReconstructChromaIntraMB_H264_16s8u_P2R(&cursor, U, V, sp, 4, cbp, 0, 0), QEV_ERR_RANGE},
        {"intra flat P2R QP 40", qeviReconstructChromaIntraMB_H264_16s8u_P2R(&cursor, U, V, sp, 0, cbp, 40, 0), QEV_ERR_RANGE},
        {"halfs 4x4 null lsV", qeviReconstructChromaIntraHalfs4x4MB_H264_16s8u_P2R(&cursor, U, V, sp, 0, cbp, 0, 0, 0, 0, ls, nullptr, 0), QEV_ERR_NULL_PTR},
        {"halves 4x4 QPU 40", qeviReconstructChromaIntraHalves4x4MB_H264_16s8u_P2R(&cursor, U, V, sp, 0, cbp, 40, 0, 0, 0, ls, ls, 0), QEV_ERR_RANGE},
        {"halfs 4x4 horizontal", qeviReconstructChromaIntraHalfs4x4MB_H264_16s8u_P2R(&cursor, U, V, sp, 1, cbp, 0, 0, 0, 0, ls, ls, 0), QEV_ERR_INTRA_NEIGHBOUR_MISSING},
        {"halfs 4x4 plane", qeviReconstructChromaIntraHalfs4x4MB_H264_16s8u_P2R(&cursor, U, V, sp, 3, cbp, 0, 0, 0, 0, ls, ls, 0), QEV_ERR_INTRA_NEIGHBOUR_MISSING},
        {"halfs flat QP 40", qeviReconstructChromaIntraHalfsMB_H264_16s8u_P2R(&cursor, U, V, sp, 0, cbp, 40, 0, 0), QEV_ERR_RANGE},
        {"halves flat vertical no top", qeviReconstructChromaIntraHalvesMB_H264_16s8u_P2R(&cursor, U, V, sp, 2, cbp, 0, 4, 0), QEV_ERR_INTRA_NEIGHBOUR_MISSING},
        {"halves flat mode 4", qeviReconstructChromaIntraHalvesMB_H264_16s8u_P2R(&cursor, U, V, sp, 4, cbp, 0, 0, 0), QEV_ERR_INTRA_NEIGHBOUR_MISSING},
        {"halves C2R null plane", qeviReconstructChromaIntraHalvesMB_H264_16s8u_C2R(&cursor, nullptr, sc, 0, cbp, 40, 0, 0), QEV_ERR_NULL_PTR},
        {"halves C2R QP 40", qeviReconstructChromaIntraHalvesMB_H264_16s8u_C2R(&cursor, UV, 0, 0, cbp, 40, 0, 0), QEV_ERR_RANGE},
        {"halves C2R step 0", qeviReconstructChromaIntraHalvesMB_H264_16s8u_C2R(&cursor, UV, 0, 1, cbp, 0, 0, 0), QEV_ERR_STEP},
        {"halves C2R mode -1", qeviReconstructChromaIntraHalvesMB_H264_16s8u_C2R(&cursor, UV, sc, -1, cbp, 0, 0, 0), QEV_ERR_INTRA_NEIGHBOUR_MISSING},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // Checked once for the whole table: one refused call that moved the shared cursor would show
    // here.
    EXPECT_EQ(cursor, coeffs);
    EXPECT_EQ(coeffs[0], 1);
    EXPECT_EQ(coeffs[3], 4);
    EXPECT_TRUE(u.unchangedOutside(bu, 0, 0, 0, 0));
    EXPECT_TRUE(v.unchangedOutside(bv, 0, 0, 0, 0));
    EXPECT_TRUE(uv.unchangedOutside(buv, 0, 0, 0, 0));

    // A pattern without chroma bits does nothing at all, whatever else is set;
    // the two-plane flat form does not test the step.
    for (uint32_t none : {0u, 0x1FFFFu, 0xF8000000u}) {
        // The three patterns are no bits at all, all the bits below 17 and all those above 26.
        // Step 0 is accepted in this form, while the interleaved call next to it gets a valid
        // step.
        EXPECT_EQ(qeviReconstructChromaInterMB_H264_16s8u_P2R(&cursor, U, V, 0, none, 39), QEV_OK);
        EXPECT_EQ(qeviReconstructChromaInterMB_H264_16s8u_C2R(&cursor, UV, sc, none, 39), QEV_OK);
        // Bypass is switched on with QP 0 to show that it adds nothing by itself when no unit is
        // coded.
        EXPECT_EQ(qeviReconstructChromaInter4x4MB_H264_16s8u_P2R(&cursor, U, V, sp, none, 0, 0, ls, ls, 1), QEV_OK);
        EXPECT_EQ(qeviReconstructChromaInter4x4MB_H264_16s8u_C2R(&cursor, UV, sc, none, 0, 0, ls, ls, 1), QEV_OK);
    }
    EXPECT_EQ(cursor, coeffs);
    EXPECT_TRUE(u.unchangedOutside(bu, 0, 0, 0, 0));
    EXPECT_TRUE(uv.unchangedOutside(buv, 0, 0, 0, 0));
}

}  // namespace
