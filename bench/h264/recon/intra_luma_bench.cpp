// Luma intra prediction and intra macroblock reconstruction against plain
// scalar loops doing the same work from the standard's formulas, optimised
// as a caller's own code would be (the compiler may vectorise them).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "h264/recon/scalar_recon.h"
#include "support/compare.h"
#include "support/h264_intra_model.h"
#include "support/h264_recon_model.h"
#include "support/random.h"

namespace {

namespace pm = qevtest::intra;
namespace rm = qevtest::h264model;

// A picture area with one macroblock at (16, 16) and its neighbours.
struct Picture {
    // Rows are 64 samples apart and there are 48 of them, so the macroblock at (16, 16) has 16
    // rows above it, 16 columns to its left and 32 to its right. Reads at p[-1], p[-s - 1] and
    // above right of a block therefore stay inside the buffer.
    static constexpr int kStep = 64;
    std::vector<uint8_t> data = std::vector<uint8_t>(kStep * 48);
    Picture() {
        // The seed is fixed, so two Picture objects start with the same samples and both sides of
        // a comparison predict from equal neighbours.
        qevtest::Rng rng(2024);
        for (uint8_t& v : data) v = static_cast<uint8_t>(rng.range(0, 255));
    }
    uint8_t* mb() { return data.data() + 16 * kStep + 16; }
};

// Clause 8.3.3 for a block whose neighbours are all available, from the
// neighbours copied into locals: whole-row copies and fills, the plane row by
// row in a loop the compiler can vectorise; one function per mode.
template <int mode>
QEV_SCALAR_REF void refPredict16x16Mode(uint8_t* p, ptrdiff_t s) {
    // The neighbours are copied out before the first write, so the compiler need not assume that a
    // store through p changes them and can keep them in registers.
    uint8_t top[16], left[16];
    std::memcpy(top, p - s, 16);
    for (int i = 0; i < 16; ++i) left[i] = p[i * s - 1];
    if constexpr (mode == 0) {
        for (int y = 0; y < 16; ++y) std::memcpy(p + y * s, top, 16);
    } else if constexpr (mode == 1) {
        for (int y = 0; y < 16; ++y) std::memset(p + y * s, left[y], 16);
    } else if constexpr (mode == 2) {
        // The sum starts at 16, half of the 32 neighbours, so that the shift by 5 rounds to
        // nearest. With every neighbour at 100 it is 3216, and 3216 >> 5 gives 100.
        int sum = 16;
        for (int i = 0; i < 16; ++i) sum += top[i] + left[i];
        for (int y = 0; y < 16; ++y) std::memset(p + y * s, sum >> 5, 16);
    } else {
        int a, b, c;
        // a, b and c are filled in here from the two neighbour lines and the corner sample. The
        // loops below need nothing else from the picture.
        qevbench::recon::planeParams(top, left, p[-s - 1], a, b, c);
        for (int y = 0; y < 16; ++y) {
            uint8_t row[16];
            for (int x = 0; x < 16; ++x) {
                // b is the step per column and c the step per row, both measured from (7, 7),
                // where t is just (a + 16) >> 5. The plane can leave 0..255 towards the corners,
                // hence the clamp before narrowing.
                const int t = (a + b * (x - 7) + c * (y - 7) + 16) >> 5;
                row[x] = static_cast<uint8_t>(t < 0 ? 0 : (t > 255 ? 255 : t));
            }
            std::memcpy(p + y * s, row, 16);
        }
    }
}

void refPredict16x16(uint8_t* p, ptrdiff_t s, int mode) {
    using Fn = void (*)(uint8_t*, ptrdiff_t);
    // The table turns the run-time mode into a template instance, so the choice is made once per
    // block and not per row. The index is not checked: mode must be 0 to 3.
    static constexpr Fn kModes[4] = {refPredict16x16Mode<0>, refPredict16x16Mode<1>, refPredict16x16Mode<2>,
                                     refPredict16x16Mode<3>};
    kModes[mode](p, s);
}

void BM_LumaIntraPred16x16(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    // Each side has its own picture. Prediction writes inside the block and reads outside it, so
    // repeated calls do the same work without restoring anything.
    Picture opt, ref;
    qevbench::compare(
        state,
        [&] {
            qeviPredictIntra_16x16_H264_8u_C1IR(opt.mb(), Picture::kStep, mode, 1 | 2 | 32);
            // ClobberMemory makes the compiler treat the stores as observed; otherwise it could
            // drop predictions that the next iteration overwrites.
            benchmark::ClobberMemory();
        },
        [&] {
            refPredict16x16(ref.mb(), Picture::kStep, mode);
            benchmark::ClobberMemory();
        },
        256);
}
BENCHMARK(BM_LumaIntraPred16x16)->ArgName("mode")->DenseRange(0, 3);

// Clause 8.3.1.2 for a block whose neighbours are all available, sample by
// sample from the neighbours copied into locals; one function per mode.
template <int mode>
QEV_SCALAR_REF void refPredict4x4Mode(uint8_t* p, ptrdiff_t s) {
    // The neighbour line p[-1, 3..0], p[-1, -1], p[0..7, -1]: T(x) = p[x, -1]
    // and L(y) = p[-1, y] for x, y from -1 on.
    int e[13];
    // The left column goes in bottom to top: p[-1, 0] lands in e[3] and p[-1, 3] in e[0].
    for (int i = 0; i < 4; ++i) e[3 - i] = p[i * s - 1];
    // i = -1 puts the corner in e[4], and i = 7 puts the last above-right sample in e[12], the end
    // of the array.
    for (int i = -1; i < 8; ++i) e[5 + i] = p[-s + i];
    // The two lines meet at the corner: t[-1] and l0[1] are both e[4]. T(-1) and L(-1) therefore
    // both give the corner sample, and formulas that run past the start of a line need no special
    // case.
    const int* t = e + 5;
    const int* l0 = e + 3;
    const int l[4] = {l0[0], l0[-1], l0[-2], l0[-3]};
    const int q = e[4];
    auto T = [t](int x) { return t[x]; };
    auto L = [l0](int y) { return l0[-y]; };
    auto avg2 = [](int a, int b) { return (a + b + 1) >> 1; };
    auto avg3 = [](int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; };
    // u runs along line A and w away from it; B is the other line. For mode 5, (x, y) = (1, 0)
    // gives z = 2, k = 1 and avg2(T(0), T(1)); (0, 1) gives z = -1 and the filter across the
    // corner; (0, 2) gives z = -2 and avg3(L(1), L(0), L(-1)), whose last term is the corner.
    auto rightDown = [&](int u, int w, auto A, auto B) {
        const int z = 2 * u - w, k = u - (w >> 1);
        return z >= 0 ? ((z & 1) == 0 ? avg2(A(k - 1), A(k)) : avg3(A(k - 2), A(k - 1), A(k)))
               : z == -1 ? avg3(L(0), q, T(0))
                         : avg3(B(w - 1), B(w - 2), B(w - 3));
    };
    // Both loops unrolled: every sample's formula is picked at compile time.
    uint8_t pred[4][4];
#pragma GCC unroll 4
    for (int y = 0; y < 4; ++y)
#pragma GCC unroll 4
        for (int x = 0; x < 4; ++x) {
            int v = 0;
            switch (mode) {
                case 0: v = t[x]; break;
                case 1: v = l[y]; break;
                case 2: v = (t[0] + t[1] + t[2] + t[3] + l[0] + l[1] + l[2] + l[3] + 4) >> 3; break;
                // At x = y = 3 the general formula would read t[8], one past the end of e, so t[7]
                // is used twice in its place, giving the weight of 3.
                case 3: v = (x == 3 && y == 3) ? (t[6] + 3 * t[7] + 2) >> 2 : avg3(t[x + y], t[x + y + 1], t[x + y + 2]); break;
                case 4:
                    // x - y selects the diagonal. At (1, 0) the filter takes T(-1), T(0) and T(1),
                    // so the corner enters through T(-1); on the main diagonal it is the middle
                    // sample.
                    v = x > y   ? avg3(T(x - y - 2), T(x - y - 1), T(x - y))
                        : x < y ? avg3(L(y - x - 2), L(y - x - 1), L(y - x))
                                : avg3(T(0), q, L(0));
                    break;
                // Vertical-right along the row above (u = x), horizontal-down
                // along the left column (u = y) with the two lines swapped.
                case 5: v = rightDown(x, y, T, L); break;
                case 6: v = rightDown(y, x, L, T); break;
                case 7: {
                    // k is at most 3 + 1 = 4, so the furthest sample read is t[6].
                    const int k = x + (y >> 1);
                    v = (y & 1) == 0 ? avg2(t[k], t[k + 1]) : avg3(t[k], t[k + 1], t[k + 2]);
                    break;
                }
                default: {
                    // z counts half-sample steps down the left column. At z = 3, k is 1 and the
                    // filter ends at l[3]; at z = 4, k is 2 and the average ends there too. From z
                    // = 5 on the formula would run past the column, so l[3] is repeated, and
                    // beyond 5 it fills the sample alone.
                    const int z = x + 2 * y, k = y + (x >> 1);
                    v = z > 5    ? l[3]
                        : z == 5 ? (l[2] + 3 * l[3] + 2) >> 2
                        : (z & 1) == 0 ? avg2(l[k], l[k + 1])
                                       : avg3(l[k], l[k + 1], l[k + 2]);
                    break;
                }
            }
            pred[y][x] = static_cast<uint8_t>(v);
        }
    for (int y = 0; y < 4; ++y) std::memcpy(p + y * s, pred[y], 4);
}

void refPredict4x4(uint8_t* p, ptrdiff_t s, int mode) {
    using Fn = void (*)(uint8_t*, ptrdiff_t);
    // As with the 16x16 table, the mode is an unchecked index, here 0 to 8.
    static constexpr Fn kModes[9] = {refPredict4x4Mode<0>, refPredict4x4Mode<1>, refPredict4x4Mode<2>,
                                     refPredict4x4Mode<3>, refPredict4x4Mode<4>, refPredict4x4Mode<5>,
                                     refPredict4x4Mode<6>, refPredict4x4Mode<7>, refPredict4x4Mode<8>};
    kModes[mode](p, s);
}

void BM_LumaIntraPred4x4(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    Picture opt, ref;
    qevbench::compare(
        state,
        [&] {
            qeviPredictIntra_4x4_H264_8u_C1IR(opt.mb(), Picture::kStep, mode, 99);
            benchmark::ClobberMemory();
        },
        [&] {
            refPredict4x4(ref.mb(), Picture::kStep, mode);
            benchmark::ClobberMemory();
        },
        16);
}
BENCHMARK(BM_LumaIntraPred4x4)->ArgName("mode")->DenseRange(0, 8);

// ---------------------------------------------------------------- whole macroblocks

inline void refAdd(uint8_t* p, ptrdiff_t s, int n, const int16_t* r) {
    // The residual is packed n values to a row, while the picture rows are s apart, so the two
    // need separate index formulas.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) p[y * s + x] = rm::addClip(p[y * s + x], r[n * y + x]);
}

std::vector<int16_t> benchCoeffs(int count, int qp) {
    qevtest::Rng rng(99);
    std::vector<int16_t> c(count);
    // Whole units of 16 are filled, and a remainder shorter than 16 would stay zero. The callers
    // pass 256 for sixteen blocks and 272 for those blocks plus a leading DC unit.
    for (int u = 0; u + 16 <= count; u += 16) {
        int32_t residual[16];
        for (int32_t& v : residual) v = static_cast<int32_t>(rng.range(-30, 30));
        rm::levelsFromResidual4x4(residual, qp, c.data() + u);
    }
    return c;
}

// Intra_4x4 macroblock, every block coded, flat dequantization, mixed modes.
QEV_SCALAR_REF void refIntra4x4MB(uint8_t* mb, ptrdiff_t s, const int32_t* modes, const int16_t* c, int qp) {
    // Blocks must be finished in this order: a later block predicts from the reconstructed samples
    // of earlier ones, so prediction and residual of block k have to be in the picture before
    // block k + 1 starts.
    for (int k = 0; k < 16; ++k) {
        uint8_t* b = mb + pm::blockY4x4(k) * s + pm::blockX4x4(k);
        uint8_t pred[16];
        pm::predict4x4(b, s, modes[k], pm::blockFlags4x4(k, 0), pred);
        for (int y = 0; y < 4; ++y) std::memcpy(b + y * s, pred + 4 * y, 4);
        int16_t d[16], r[16];
        for (int i = 0; i < 16; ++i) d[i] = rm::libDequantFlat4x4(c[i], qp, i);
        rm::libCore4x4(d, r);
        refAdd(b, s, 4, r);
        // Every block is coded here, so the coefficient pointer moves on unconditionally.
        c += 16;
    }
}

void BM_LumaIntra4x4MB(benchmark::State& state) {
    const int qp = 28;
    const int32_t modes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4, 5, 6};
    const auto coeffs = benchCoeffs(256, qp);
    // Neither picture is restored between calls. Each block is overwritten by its prediction
    // before the residual is added, so residuals do not pile up from one iteration to the next.
    Picture opt, ref;
    std::vector<int16_t> work = coeffs;
    qevbench::compare(
        state,
        [&] {
            int16_t* c = work.data();
            // 0x1FFFE sets bits 1 to 16, one per 4x4 block, and leaves bit 0 clear. The cursor is
            // a fresh local on each call because the export receives its address.
            qeviReconstructLumaIntraMB_H264_16s8u_C1R(&c, opt.mb(), Picture::kStep, modes, 0x1FFFE, qp, 0);
            benchmark::ClobberMemory();
        },
        [&] {
            refIntra4x4MB(ref.mb(), Picture::kStep, modes, coeffs.data(), qp);
            benchmark::ClobberMemory();
        },
        256);
}
BENCHMARK(BM_LumaIntra4x4MB);

// Intra_16x16 plane macroblock, DC and every AC block coded, flat dequantization.
QEV_SCALAR_REF void refIntra16x16MB(uint8_t* mb, ptrdiff_t s, const int16_t* coeffs, int qp) {
    // The whole macroblock is predicted up front from outside neighbours, so the blocks below do
    // not depend on each other, unlike those of refIntra4x4MB.
    refPredict16x16(mb, s, 3);
    int16_t dc[16];
    // The DC block is transformed in a local copy, which leaves the caller's coefficients intact
    // for the next iteration.
    std::memcpy(dc, coeffs, sizeof dc);
    // The last argument is 2 for qp 0 to 5, 1 for 6 to 11 and 0 from 12 on; the benchmark's qp of
    // 28 takes the 0.
    rm::libLumaDcFlat(dc, rm::flatLumaDcFactor(qp), qp < 6 ? 2 : qp < 12 ? 1 : 0);
    const int16_t* c = coeffs + 16;
    for (int k = 0; k < 16; ++k) {
        const int bx = pm::blockX4x4(k), by = pm::blockY4x4(k);
        int16_t d[16], r[16];
        for (int i = 0; i < 16; ++i) d[i] = rm::libDequantFlat4x4(c[i], qp, i);
        // This has to follow the loop, which also writes d[0] from the unit's own first level. dc
        // is in raster order, not block order: a block at bx = 4, by = 8 takes dc[4 * 2 + 1] =
        // dc[9].
        d[0] = dc[4 * (by / 4) + bx / 4];
        rm::libCore4x4(d, r);
        refAdd(mb + by * s + bx, s, 4, r);
        c += 16;
    }
}

void BM_LumaIntra16x16MB(benchmark::State& state) {
    const int qp = 28;
    const auto coeffs = benchCoeffs(17 * 16, qp);
    Picture opt, ref;
    std::vector<int16_t> work = coeffs;
    qevbench::compare(
        state,
        [&] {
            // The 32 bytes are the sixteen 16-bit DC levels. Without the copy, the next call would
            // scale values that had already been scaled.
            std::memcpy(work.data(), coeffs.data(), 32);  // the DC block is dequantized in place
            int16_t* c = work.data();
            qeviReconstructLumaIntra16x16MB_H264_16s8u_C1R(&c, opt.mb(), Picture::kStep, 3, 0x1FFFF, qp, 0);
            benchmark::ClobberMemory();
        },
        [&] {
            refIntra16x16MB(ref.mb(), Picture::kStep, coeffs.data(), qp);
            benchmark::ClobberMemory();
        },
        256);
}
BENCHMARK(BM_LumaIntra16x16MB);

// Intra_8x8 macroblock, every block coded, level-scaled dequantization.
QEV_SCALAR_REF void refIntra8x8MB(uint8_t* mb, ptrdiff_t s, const int32_t* modes, const int16_t* c,
                                  const int16_t* ls, int qp) {
    // The level scale table depends on qp % 6, and the shifts carry qp / 6. At qp 28 the quotient
    // is 4, so rounding is 2 and the right shift 2; at qp 36 all three values are 0, and above
    // that the left shift grows.
    const int rounding = qp < 36 ? 1 << (5 - qp / 6) : 0, rightShift = qp < 36 ? 6 - qp / 6 : 0;
    const int leftShift = qp < 36 ? 0 : qp / 6 - 6;
    for (int k = 0; k < 4; ++k) {
        uint8_t* b = mb + 8 * (k >> 1) * s + 8 * (k & 1);
        const int flags = pm::blockFlags8x8(k, 0);
        uint8_t pred[64];
        // The reference samples are gathered from the picture before the prediction is written,
        // and must include the finished blocks with smaller k.
        pm::predict8x8(pm::referenceSamples8x8(b, s, flags), modes[k], flags, pred);
        for (int y = 0; y < 8; ++y) std::memcpy(b + y * s, pred + 8 * y, 8);
        int16_t d[64], r[64];
        for (int i = 0; i < 64; ++i) d[i] = rm::libDequantScaled8x8(c[i], ls[i], rounding, rightShift, leftShift);
        rm::libCore8x8(d, r);
        refAdd(b, s, 8, r);
        c += 64;
    }
}

void BM_LumaIntra8x8MB(benchmark::State& state) {
    const int qp = 28;
    const int32_t modes[4] = {4, 3, 8, 6};
    const auto ls = rm::levelScale8x8(qp % 6);
    qevtest::Rng rng(5);
    std::vector<int16_t> coeffs(256);
    // The first draw decides whether a level is zero, and a second draw is made just for the
    // others. The fixed seed keeps the resulting pattern the same from run to run.
    for (int16_t& v : coeffs) v = static_cast<int16_t>(rng.range(0, 3) == 0 ? rng.range(-6, 6) : 0);
    Picture opt, ref;
    qevbench::compare(
        state,
        [&] {
            int16_t* c = coeffs.data();
            qeviReconstructLumaIntra8x8MB_H264_16s8u_C1R(&c, opt.mb(), Picture::kStep, modes, 0xF, qp, 0, ls.data(), 0);
            benchmark::ClobberMemory();
        },
        [&] {
            refIntra8x8MB(ref.mb(), Picture::kStep, modes, coeffs.data(), ls.data(), qp);
            benchmark::ClobberMemory();
        },
        256);
}
BENCHMARK(BM_LumaIntra8x8MB);

}  // namespace
