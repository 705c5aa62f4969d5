// Interleaved-chroma residual kernels against a scalar model written from
// their formulas (and, for conforming blocks, against the standard's exact
// clause 8.5.12), on seeded random and extreme data, with the 8x4 byte region
// flanked by checked margins and the coefficient blocks flush against
// unreadable pages.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "h264/recon/chroma_kernels.h"
#include "support/guarded.h"
#include "support/h264_recon_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedArray;
using qevtest::GuardedPlane;
using qevtest::Rng;
namespace hm = qevtest::h264model;

using Block = std::array<int16_t, 16>;

// The Flags forms take an AC flag for each plane and may get a null block, while the UV forms read
// both blocks. The enumerator's value also goes into the random seed, so reordering the list
// changes the data each kernel is tested on.
enum class Kernel { ScaledFlags, ScaledUV, FlatFlags, FlatUV, DcUV, BypassUV, BypassOne };

const char* kernelName(Kernel k) {
    switch (k) {
    case Kernel::ScaledFlags: return "ScaledFlags";
    case Kernel::ScaledUV: return "ScaledUV";
    case Kernel::FlatFlags: return "FlatFlags";
    case Kernel::FlatUV: return "FlatUV";
    case Kernel::DcUV: return "DcUV";
    case Kernel::BypassUV: return "BypassUV";
    default: return "BypassOne";
    }
}

// Input for one plane. When ac is false the coefficients must not be read and dc alone makes the
// residual; when it is true, dc replaces coefficient 0.
struct Plane {
    bool ac = false;
    int16_t dc = 0;
    Block coeffs{};
    Block levelScale{};
    int qp = 0;
};

// Level-scaled dequantization of the interleaved kernels, from the 4x4 rule of
// clause 8.5.12.1: the 32-bit result narrowed with saturation, then shifted
// left on 16 bits.
int16_t modelScaled(int16_t c, int16_t ls, int qp) {
    // QP 0 gives rounding 8 and right shift 4, and QP 18 gives rounding 1 and right shift 1. From
    // QP 24 nothing is rounded and the product is shifted left instead, by 2 at QP 39.
    const int q = qp / 6;
    const int rounding = q < 4 ? 1 << (3 - q) : 0;
    const int rightShift = q < 4 ? 4 - q : 0;
    const int leftShift = q < 4 ? 0 : q - 4;
    // The order of the steps shows in the result. With c and ls both 32767 at QP 39 the product
    // saturates to 32767, and the left shift by 2 then wraps it to -4 in 16 bits; saturating last
    // would give 32767.
    return hm::low16(hm::shl(hm::sat16(hm::asr(int64_t{c} * ls + rounding, rightShift)), leftShift));
}

// The residual one plane's block receives from a kernel of the given form.
std::array<int, 16> modelResidual(const Plane& p, Kernel k) {
    std::array<int, 16> r{};
    // In bypass the coefficients are the residual itself, with neither scaling nor transform, and
    // position 0 still comes from the separate DC.
    if (k == Kernel::BypassUV || k == Kernel::BypassOne) {
        for (int i = 0; i < 16; ++i) r[i] = i == 0 ? p.dc : p.coeffs[i];
        return r;
    }
    // Without AC, all 16 positions get the same rounded DC, (dc + 32) >> 6, so 64 gives 1 while 31
    // and -32 give 0.
    if (!p.ac) {
        r.fill(hm::libDcOnly(p.dc));
        return r;
    }
    int16_t d[16], res[16];
    for (int i = 0; i < 16; ++i)
        d[i] = k == Kernel::ScaledFlags || k == Kernel::ScaledUV ? modelScaled(p.coeffs[i], p.levelScale[i], p.qp)
                                                                 : hm::libDequantFlat4x4(p.coeffs[i], p.qp, i);
    // This must follow the loop, because the DC arrives already dequantized and overrides whatever
    // coefficient 0 was scaled to.
    d[0] = p.dc;
    hm::libCore4x4(d, res);
    for (int i = 0; i < 16; ++i) r[i] = res[i];
    return r;
}

// Random coefficients of one of several kinds: levels of a transformed random
// residual (what a decoder sees), uniform 16-bit noise, the extremes, zeros.
Block randomCoeffs(Rng& rng, int kind, int qp) {
    Block b{};
    switch (kind) {
    case 0: {
        int32_t residual[16];
        for (int32_t& v : residual) v = static_cast<int32_t>(rng.range(-255, 255));
        hm::levelsFromResidual4x4(residual, qp, b.data());
        break;
    }
    case 1:
        for (int16_t& v : b) v = static_cast<int16_t>(rng.range(-32768, 32767));
        break;
    case 2:
        for (int16_t& v : b) v = rng.coin() ? int16_t{32767} : int16_t{-32768};
        break;
    case 3:
        for (int16_t& v : b) v = static_cast<int16_t>(rng.range(-40, 40));
        break;
    // Kind 4 keeps the block at zero, which sends a plane flagged as having AC through the full
    // transform with nothing but its DC.
    default:
        break;
    }
    return b;
}

// Draws 3 and 4 both reach the default, so moderate values, which often stay clear of clamping,
// come up twice as often as each other kind.
int16_t randomDc(Rng& rng) {
    switch (rng.range(0, 4)) {
    case 0: return 0;
    case 1: return static_cast<int16_t>(rng.range(-32768, 32767));
    case 2: return rng.coin() ? int16_t{32767} : int16_t{-32768};
    default: return static_cast<int16_t>(rng.range(-3000, 3000));
    }
}

// Kind 0 is the flat matrix with weight 16, for which level scaling should equal flat
// dequantization. Kind 1 draws a weight of 1 to 255 for each position, and the last two kinds
// ignore the standard's table to reach saturation and negative scales.
Block randomLevelScale(Rng& rng, int qp) {
    Block ls{};
    const int kind = static_cast<int>(rng.range(0, 3));
    for (int i = 0; i < 16; ++i) {
        if (kind == 0) ls[i] = static_cast<int16_t>(16 * hm::normAdjust4x4(qp % 6, i));
        else if (kind == 1) ls[i] = static_cast<int16_t>(rng.range(1, 255) * hm::normAdjust4x4(qp % 6, i));
        else if (kind == 2) ls[i] = static_cast<int16_t>(rng.range(-32768, 32767));
        else ls[i] = rng.coin() ? int16_t{32767} : int16_t{-32768};
    }
    return ls;
}

// A coefficient block in its own guarded allocation, or null when the kernel
// must not read it (a plane without AC): a read then faults.
struct GuardedBlock {
    explicit GuardedBlock(const Block& b) : mem(16) { std::copy(b.begin(), b.end(), mem.data()); }
    GuardedArray<int16_t> mem;
};

void runKernel(Kernel k, const Plane& u, const Plane& v, GuardedBlock& cu, GuardedBlock& cv,
               GuardedBlock& lsu, GuardedBlock& lsv, uint8_t* p, int32_t step, int32_t planeSelect) {
    // Just the Flags calls below use these pointers. A null goes together with a zero AC flag, so
    // a kernel that ignores the flag faults instead of passing by luck.
    const int16_t* pu = u.ac ? cu.mem.data() : nullptr;
    const int16_t* pv = v.ac ? cv.mem.data() : nullptr;
    switch (k) {
    case Kernel::ScaledFlags:
        // Any nonzero AC flag counts as set. Bits 19 and 23 are where the coded block pattern
        // keeps block 0 of U and of V, the flat call below uses the bits of block 1, and
        // KnownValues passes plain 1.
        qev::ownDequantTransformAddScaled4x4_H264_16s8u_C2R(pu, pv, p, step, lsu.mem.data(), lsv.mem.data(), u.ac ? 1 << 19 : 0,
                                                            u.dc, v.ac ? 1 << 23 : 0, v.dc, u.qp, v.qp);
        break;
    case Kernel::ScaledUV:
        qev::ownDequantTransformAddScaledUV4x4_H264_16s8u_C2R(cu.mem.data(), cv.mem.data(), p, step, lsu.mem.data(),
                                                              lsv.mem.data(), u.dc, v.dc, u.qp, v.qp);
        break;
    case Kernel::FlatFlags:
        // The flat kernels take one QP for both planes, so u.qp stands for v.qp too; the caller
        // gives both planes the same value for these forms.
        qev::ownDequantTransformAdd4x4_H264_16s8u_C2R(pu, pv, p, step, u.ac ? 1 << 20 : 0, u.dc, v.ac ? 1 << 24 : 0, v.dc,
                                                      u.qp);
        break;
    case Kernel::FlatUV:
        qev::ownDequantTransformAddUV4x4_H264_16s8u_C2R(cu.mem.data(), cv.mem.data(), p, step, u.qp, u.dc, v.dc);
        break;
    case Kernel::DcUV:
        qev::ownTransformAddDCUV4x4_H264_16s8u_C2R(p, step, u.dc, v.dc);
        break;
    case Kernel::BypassUV:
        qev::ownBypassAddUV4x4_H264_16s8u_C2R(p, step, cu.mem.data(), cv.mem.data(), u.dc, v.dc);
        break;
    case Kernel::BypassOne:
        // The low four bits of planeSelect choose the plane, zero for U and nonzero for V, so the
        // block and DC passed here must follow the same test.
        qev::ownBypassAdd4x4_H264_16s8u_C2R((planeSelect & 15) == 0 ? cu.mem.data() : cv.mem.data(), p, step,
                                            (planeSelect & 15) == 0 ? u.dc : v.dc, planeSelect);
        break;
    }
}

TEST(ChromaInterleavedKernels, MatchModelOnRandomAndExtremeData) {
    const Kernel kernels[] = {Kernel::ScaledFlags, Kernel::ScaledUV, Kernel::FlatFlags, Kernel::FlatUV,
                              Kernel::DcUV,        Kernel::BypassUV, Kernel::BypassOne};
    // Counts blocks compared with the exact standard, so that the test cannot pass if the
    // generators stop producing conforming data.
    int conformingChecked = 0;
    for (Kernel k : kernels) {
        for (uint64_t seed = 1; seed <= 300; ++seed) {
            // Seeds lie 7919 apart and the kernel adds 0 to 6, so no two kernel and seed pairs
            // share a random sequence.
            Rng rng(seed * 7919 + static_cast<uint64_t>(k));
            SCOPED_TRACE(std::string(kernelName(k)) + " " + qevtest::seedTrace(seed));
            const bool scaled = k == Kernel::ScaledFlags || k == Kernel::ScaledUV;
            const bool flat = k == Kernel::FlatFlags || k == Kernel::FlatUV;
            Plane u, v;
            const int qpShared = static_cast<int>(rng.range(0, flat ? 51 : 39));
            for (Plane* p : {&u, &v}) {
                p->qp = scaled ? static_cast<int>(rng.range(0, 39)) : qpShared;
                p->ac = k == Kernel::ScaledUV || k == Kernel::FlatUV || (k != Kernel::DcUV && rng.coin());
                p->dc = randomDc(rng);
                p->coeffs = randomCoeffs(rng, static_cast<int>(rng.range(0, 4)), p->qp);
                p->levelScale = randomLevelScale(rng, p->qp);
            }
            // A DC within 100 of zero gives residuals from -2 to 2, where a rounding error shows
            // instead of disappearing in the clamp.
            if (k == Kernel::DcUV && rng.coin()) u.dc = static_cast<int16_t>(rng.range(-100, 100));
            // Bits 4 and 5 are noise the kernel must ignore: 48 still selects U, because 48 & 15
            // is 0.
            const int32_t planeSelect = static_cast<int32_t>(rng.range(0, 3) << 4 | rng.range(0, 1));
            if (k == Kernel::BypassOne || k == Kernel::BypassUV) u.ac = v.ac = true;

            GuardedPlane<uint8_t> plane(8, 4, 2, static_cast<int>(rng.range(0, 16)));
            if (rng.coin()) plane.fillRandom(rng, 0, 255);
            else
                for (int y = -2; y < 6; ++y)
                    for (int x = -2; x < 10; ++x) plane.at(x, y) = ((x + y) & 1) ? 255 : 0;
            const bool bottomUp = rng.coin();
            // For a bottom-up picture the block starts at its last row and the step is negative.
            // The model walks the same pointer and step, so the expected values need no separate
            // case.
            uint8_t* p = bottomUp ? &plane.at(0, 3) : plane.origin();
            const int32_t step = bottomUp ? -plane.step() : plane.step();

            std::array<uint8_t, 32> want{};
            // The expected samples must be worked out before the kernel runs, since it adds to the
            // picture in place.
            std::array<int, 16> resU = modelResidual(u, k), resV = modelResidual(v, k);
            // The plane that was not selected gets a zero residual, which makes the comparison
            // below prove that its bytes are kept.
            if (k == Kernel::BypassOne) ((planeSelect & 15) == 0 ? resV : resU).fill(0);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const uint8_t* row = p + static_cast<ptrdiff_t>(step) * y;
                    want[8 * y + 2 * x] = hm::addClip(row[2 * x], resU[4 * y + x]);
                    want[8 * y + 2 * x + 1] = hm::addClip(row[2 * x + 1], resV[4 * y + x]);
                }
            // Conforming blocks (flat, or level scales equal to the flat ones)
            // must reproduce the standard exactly.
            for (Plane* pl : {&u, &v}) {
                if (!flat || !pl->ac) continue;
                int64_t d[16];
                // These products stay in 64 bits without narrowing, so the reference result does
                // not share the 16-bit rules it is meant to check.
                for (int i = 0; i < 16; ++i) d[i] = int64_t{pl->coeffs[i]} * hm::flatFactor4x4(pl->qp, i);
                d[0] = pl->dc;
                const hm::StdResidual4x4 exact = hm::stdInverse4x4(d);
                // Outside the standard's bounds the 16-bit rules may rightly differ from exact
                // arithmetic, so such blocks are compared with the library model alone.
                if (!exact.conforming) continue;
                const std::array<int, 16> lib = modelResidual(*pl, k);
                for (int i = 0; i < 16; ++i) ASSERT_EQ(lib[i], exact.r[i]) << "position " << i;
                ++conformingChecked;
            }

            GuardedBlock cu(u.coeffs), cv(v.coeffs), lsu(u.levelScale), lsv(v.levelScale);
            const auto before = plane.snapshot();
            runKernel(k, u, v, cu, cv, lsu, lsv, p, step, planeSelect);
            ASSERT_TRUE(plane.unchangedOutside(before, 0, 0, 8, 4));
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(p[static_cast<ptrdiff_t>(step) * y + x], want[8 * y + x]) << "row " << y << " byte " << x;
            // The kernels must leave their coefficient input as it was.
            ASSERT_EQ(cu.mem.snapshot(), std::vector<int16_t>(u.coeffs.begin(), u.coeffs.end()));
            ASSERT_EQ(cv.mem.snapshot(), std::vector<int16_t>(v.coeffs.begin(), v.coeffs.end()));
        }
    }
    EXPECT_GT(conformingChecked, 100);
}

// Hand-checked cases.
TEST(ChromaInterleavedKernels, KnownValues) {
    GuardedPlane<uint8_t> plane(8, 4, 1, 0);
    auto bytes = [&](int x, int y) { return plane.at(x, y); };

    // No AC, dcU 64, dcV 0: only U rises by 1.
    plane.fill(100);
    qev::ownDequantTransformAdd4x4_H264_16s8u_C2R(nullptr, nullptr, plane.origin(), plane.step(), 0, 64, 0, 0, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(bytes(x, y), x % 2 == 0 ? 101 : 100);

    // DC-only pair: U up by 1, V down by 1; DC 31 and -32 add nothing.
    plane.fill(100);
    qev::ownTransformAddDCUV4x4_H264_16s8u_C2R(plane.origin(), plane.step(), 64, -64);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(bytes(x, y), x % 2 == 0 ? 101 : 99);
    qev::ownTransformAddDCUV4x4_H264_16s8u_C2R(plane.origin(), plane.step(), 31, -32);
    ASSERT_EQ(bytes(0, 0), 101);
    ASSERT_EQ(bytes(1, 0), 99);
    // The largest DC is rounded exactly: (32767 + 32) >> 6 = 512.
    plane.fill(0);
    qev::ownTransformAddDCUV4x4_H264_16s8u_C2R(plane.origin(), plane.step(), 32767, -32768);
    ASSERT_EQ(bytes(0, 0), 255);
    // (-32768 + 32) >> 6 is -512, and the sum is clamped to 0.
    ASSERT_EQ(bytes(1, 0), 0);

    // Level-scaled with QPU 0 (rounding 8, right shift 4) and QPV 39 (left shift 2):
    // U c[1] = 7 with ls 160 -> (1120 + 8) >> 4 = 70; V c[1] = 1 with ls 16 -> 64.
    Block cu{}, cv{}, ls{};
    ls.fill(160);
    cu[1] = 7;
    Block lsv{};
    lsv.fill(16);
    cv[1] = 1;
    int16_t du[16] = {0, 70}, dvv[16] = {0, 64}, ru[16], rv[16];
    hm::libCore4x4(du, ru);
    hm::libCore4x4(dvv, rv);
    // Starting from 128 keeps the sums far from 0 and 255, so the expected bytes below need no
    // clamping.
    plane.fill(128);
    qev::ownDequantTransformAddScaled4x4_H264_16s8u_C2R(cu.data(), cv.data(), plane.origin(), plane.step(), ls.data(),
                                                        lsv.data(), 1, 0, 1, 0, 0, 39);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            ASSERT_EQ(bytes(2 * x, y), 128 + ru[4 * y + x]);
            ASSERT_EQ(bytes(2 * x + 1, y), 128 + rv[4 * y + x]);
        }

    // Bypass of V alone with coefficients of 10: V up by 10 and clamped, U kept.
    Block tens{};
    tens.fill(10);
    for (int x = 0; x < 8; ++x) plane.at(x, 0) = x % 2 ? 250 : 7;
    // The DC of 10 is passed apart from the block, because position 0 is taken from it. 250 + 10
    // is clamped to 255.
    qev::ownBypassAdd4x4_H264_16s8u_C2R(tens.data(), plane.origin(), plane.step(), 10, 1);
    for (int x = 0; x < 8; ++x) ASSERT_EQ(bytes(x, 0), x % 2 ? 255 : 7);
}

}  // namespace
