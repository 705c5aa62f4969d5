// H.264 inverse transforms and dequantization: each export against a plain
// scalar loop of the same formula, over a picture's worth of blocks in cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"

namespace {

// Plain loops, optimised (and vectorised where the compiler can) as a caller's own code would be.
#define QEV_SCALAR __attribute__((noinline))

// One row per QP % 6, one column per position class. The step doubles with every 6 QP, which the
// code adds as a shift by QP / 6.
constexpr int kV[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
// Class of each raster position: 0 where row and column are both even, 1 where both are odd, 2 for
// the rest.
constexpr int kClass[16] = {0, 2, 0, 2, 2, 1, 2, 1, 0, 2, 0, 2, 2, 1, 2, 1};

// Limits a 32-bit result to the 16-bit range, to follow saturating 16-bit arithmetic one operation
// at a time.
inline int32_t sat(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
inline int32_t clampI(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// 256 blocks of a 128x32 picture, with realistic small levels.
struct Picture {
    static constexpr int kWidth = 128, kHeight = 32, kBlocks = (kWidth / 4) * (kHeight / 4);
    explicit Picture(int levelRange) : pred8(kWidth * kHeight), dst8(kWidth * kHeight), pred16(kWidth * kHeight),
                                       dst16(kWidth * kHeight), levels(16 * kBlocks), work(16 * kBlocks),
                                       levels32(16 * kBlocks), work32(16 * kBlocks) {
        // The fixed seed gives every run and every benchmark the same sequence of draws.
        std::mt19937 gen(7);
        for (auto& v : pred8) v = static_cast<uint8_t>(gen() & 255);
        for (auto& v : pred16) v = static_cast<uint16_t>(gen() & 1023);
        for (size_t i = 0; i < levels.size(); ++i) {
            // Mostly zeros at high frequencies, as coded blocks are.
            const int p = static_cast<int>(i % 16);
            // A levelRange of 8 gives -8 to 8 in the first four positions and -3 to 3 in the
            // others.
            const int range = p < 4 ? levelRange : levelRange / 4 + 1;
            // The remainder is unsigned, so it is cast to int before range is subtracted;
            // otherwise negative levels would wrap.
            levels[i] = static_cast<int16_t>(static_cast<int>(gen() % (2 * range + 1)) - range);
            levels32[i] = levels[i];
        }
    }
    // Blocks run left to right, 32 to a row of blocks: block 33 starts at 4 * 128 + 4 = 516, one
    // block in and one down.
    const uint8_t* predAt(int b) const { return pred8.data() + (b / 32) * 4 * kWidth + (b % 32) * 4; }
    uint8_t* dstAt(int b) { return dst8.data() + (b / 32) * 4 * kWidth + (b % 32) * 4; }
    const uint16_t* pred16At(int b) const { return pred16.data() + (b / 32) * 4 * kWidth + (b % 32) * 4; }
    uint16_t* dst16At(int b) { return dst16.data() + (b / 32) * 4 * kWidth + (b % 32) * 4; }
    std::vector<uint8_t> pred8, dst8;
    std::vector<uint16_t> pred16, dst16;
    std::vector<int16_t> levels, work;
    std::vector<int32_t> levels32, work32;
};

// ---- Scalar references ----

// The 4x4 core on raster d, every sum saturated to 16 bits: rows, then
// columns; x is raster, before the rounding.
inline void saturatingCore4x4(const int32_t* d, int32_t* x) {
    int32_t t[16];
    for (int i = 0; i < 4; ++i) {
        const int32_t* r = d + 4 * i;
        // Each sum is limited on its own, so the nesting matters: 30000 + 10000 gives e = 32767,
        // and a later e - h starts from there and not from 40000.
        const int32_t e = sat(r[0] + r[2]), f = sat(r[0] - r[2]), g = sat((r[1] >> 1) - r[3]), h = sat(r[1] + (r[3] >> 1));
        t[4 * i] = sat(e + h);
        t[4 * i + 1] = sat(f + g);
        t[4 * i + 2] = sat(f - g);
        t[4 * i + 3] = sat(e - h);
    }
    // The columns work on the finished rows. Swapping the passes could change the result, since
    // limited sums depend on their order.
    for (int j = 0; j < 4; ++j) {
        const int32_t e = sat(t[j] + t[8 + j]), f = sat(t[j] - t[8 + j]);
        const int32_t g = sat((t[4 + j] >> 1) - t[12 + j]), h = sat(t[4 + j] + (t[12 + j] >> 1));
        x[j] = sat(e + h);
        x[4 + j] = sat(f + g);
        x[8 + j] = sat(f - g);
        x[12 + j] = sat(e - h);
    }
}

QEV_SCALAR void scalarAddPred16(const uint8_t* pred, int32_t predStep, int16_t* c, uint8_t* dst, int32_t dstStep,
                                int qp, const int16_t* w) {
    const int q6 = qp / 6;
    int32_t d[16], x[16];
    for (int p = 0; p < 16; ++p) {
        const int32_t prod = c[p] * w[p];
        // The weights carry a factor of 16, which the shift by 4 takes out. At QP 12 a level of 1
        // with weight 160 gives (160 + 2) >> 2 = 40, which is 10 << 2. From QP 24 on the shift
        // goes left; limiting the product first keeps it within 32 bits and leaves the final limit
        // unchanged.
        d[p] = qp >= 24 ? sat(clampI(prod, -32768, 32767) << (q6 - 4)) : sat((prod + (1 << (3 - q6))) >> (4 - q6));
    }
    saturatingCore4x4(d, x);
    for (int p = 0; p < 16; ++p) {
        // The rounding sum is limited too: x = 32767 stays there and gives 511, where a plain
        // 32-bit sum would give 512.
        const int32_t r = sat(x[p] + 32) >> 6;
        // The residual replaces the coefficients, so a block has to be restored before it can be
        // used again.
        c[p] = static_cast<int16_t>(r);
        dst[(p / 4) * dstStep + p % 4] = static_cast<uint8_t>(clampI(pred[(p / 4) * predStep + p % 4] + r, 0, 255));
    }
}

QEV_SCALAR void scalarAddPred32(const uint16_t* pred, int32_t predStep, int32_t* c, uint16_t* dst, int32_t dstStep,
                                int qp, const int16_t* w, int maxSample) {
    const int q6 = qp / 6;
    // Unsigned, so sums and products wrap modulo 2^32 with defined behaviour; nothing is saturated
    // in this version.
    uint32_t d[16], t[16];
    for (int p = 0; p < 16; ++p) {
        const uint32_t prod = static_cast<uint32_t>(c[p]) * static_cast<uint32_t>(w[p]);
        // The right shift needs the cast back to signed, or negative coefficients would be filled
        // with zero bits from the top.
        d[p] = qp >= 24 ? prod << (q6 - 4)
                        : static_cast<uint32_t>(static_cast<int32_t>(prod + (1u << (3 - q6))) >> (4 - q6));
    }
    // Same butterfly as in the 16-bit core, but wrapping. The halved inputs x1 and x3 are shifted
    // as signed values for the same reason as above.
    auto bfly = [](uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t* o) {
        const uint32_t e = x0 + x2, f = x0 - x2;
        const uint32_t g = static_cast<uint32_t>(static_cast<int32_t>(x1) >> 1) - x3;
        const uint32_t h = x1 + static_cast<uint32_t>(static_cast<int32_t>(x3) >> 1);
        o[0] = e + h;
        o[1] = f + g;
        o[2] = f - g;
        o[3] = e - h;
    };
    for (int i = 0; i < 4; ++i) bfly(d[4 * i], d[4 * i + 1], d[4 * i + 2], d[4 * i + 3], t + 4 * i);
    // The column results are rounded, written back to c and added to the prediction in one go, so
    // no second temporary block is needed. Both steps count samples, not bytes.
    for (int j = 0; j < 4; ++j) {
        uint32_t o[4];
        bfly(t[j], t[4 + j], t[8 + j], t[12 + j], o);
        for (int i = 0; i < 4; ++i) {
            const int32_t r = static_cast<int32_t>(o[i] + 32u) >> 6;
            c[4 * i + j] = r;
            dst[i * dstStep + j] = static_cast<uint16_t>(clampI(pred[i * predStep + j] + r, 0, maxSample));
        }
    }
}

QEV_SCALAR void scalarLumaDc16(int16_t* c, int qp, int32_t w) {
    int32_t m[16];
    for (int p = 0; p < 16; ++p) m[p] = c[p];
    // Works in place and gives a+b+c+d, a+b-c-d, a-b-c+d and a-b+c-d for inputs a to d, with each
    // intermediate sum limited to 16 bits.
    auto bfly = [](int32_t& x0, int32_t& x1, int32_t& x2, int32_t& x3) {
        const int32_t s = sat(x0 + x1), d = sat(x0 - x1), t = sat(x2 + x3), u = sat(x2 - x3);
        x0 = sat(s + t);
        x1 = sat(s - t);
        x2 = sat(d - u);
        x3 = sat(d + u);
    };
    for (int j = 0; j < 4; ++j) bfly(m[j], m[4 + j], m[8 + j], m[12 + j]);
    for (int i = 0; i < 4; ++i) bfly(m[4 * i], m[4 * i + 1], m[4 * i + 2], m[4 * i + 3]);
    const int q6 = qp / 6;
    // Below QP 36 the scaled value is rounded and saturated: at QP 20 with w 208, 10 becomes (2080
    // + 4) >> 3 = 260. From QP 36 on it is shifted left and only its low 16 bits are kept.
    for (int p = 0; p < 16; ++p)
        c[p] = q6 >= 6 ? static_cast<int16_t>(static_cast<uint32_t>(m[p] * w) << (q6 - 6))
                       : static_cast<int16_t>(sat((m[p] * w + (1 << (5 - q6))) >> (6 - q6)));
}

// Same steps as scalarLumaDc16, but everything wraps at 32 bits and no value is limited.
QEV_SCALAR void scalarLumaDc32(int32_t* c, int qp, int32_t w) {
    uint32_t m[16];
    for (int p = 0; p < 16; ++p) m[p] = static_cast<uint32_t>(c[p]);
    auto bfly = [](uint32_t& x0, uint32_t& x1, uint32_t& x2, uint32_t& x3) {
        const uint32_t s = x0 + x1, d = x0 - x1, t = x2 + x3, u = x2 - x3;
        x0 = s + t;
        x1 = s - t;
        x2 = d - u;
        x3 = d + u;
    };
    for (int j = 0; j < 4; ++j) bfly(m[j], m[4 + j], m[8 + j], m[12 + j]);
    for (int i = 0; i < 4; ++i) bfly(m[4 * i], m[4 * i + 1], m[4 * i + 2], m[4 * i + 3]);
    const int q6 = qp / 6;
    for (int p = 0; p < 16; ++p) {
        const uint32_t prod = m[p] * static_cast<uint32_t>(w);
        // The sum is made signed before the right shift, which keeps negative values negative; the
        // left shift stays unsigned so that overflow simply wraps.
        c[p] = q6 >= 6 ? static_cast<int32_t>(prod << (q6 - 6))
                       : static_cast<int32_t>(prod + (1u << (5 - q6))) >> (6 - q6);
    }
}

QEV_SCALAR void scalarChroma2x2_16(int16_t* c, int qp, int32_t w) {
    // All four outputs are computed before c is overwritten, since each of them needs all four
    // inputs.
    const int32_t f[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3], c[0] + c[1] - c[2] - c[3],
                          c[0] - c[1] - c[2] + c[3]};
    const int q6 = qp / 6;
    for (int p = 0; p < 4; ++p) {
        const int64_t prod = int64_t{f[p]} * w;
        // The right shift does not round: at QP 20 with w 208, 5 gives 1040 >> 2 = 260. Only the
        // left shift from QP 30 on is clamped; the other branch keeps the low 16 bits.
        c[p] = q6 < 5 ? static_cast<int16_t>(prod >> (5 - q6))
                      : static_cast<int16_t>(std::clamp<int64_t>(prod << (q6 - 5), -32768, 32767));
    }
}

QEV_SCALAR void scalarChroma2x4_16(int16_t* c, int qp, int32_t w) {
    // Negated sums are kept apart because limiting is not symmetric: for s = -40000, pos holds
    // -32768 and neg holds 32767, not 32768.
    int32_t pos[2][4], neg[2][4];
    for (int r = 0; r < 4; ++r) {
        const int32_t s = c[2 * r] + c[2 * r + 1], d = c[2 * r] - c[2 * r + 1];
        pos[0][r] = sat(s);
        pos[1][r] = sat(d);
        neg[0][r] = sat(-s);
        neg[1][r] = sat(-d);
    }
    // This DC block is scaled with QP + 3, so the caller has to pick w with the same offset: QP 20
    // gives a q6 of 3 and row 5.
    const int q6 = (qp + 3) / 6;
    for (int j = 0; j < 2; ++j) {
        // Unlike the row sums above, these column sums wrap to 16 bits through the cast.
        const int16_t f[4] = {static_cast<int16_t>(pos[j][0] + pos[j][1] + pos[j][2] + pos[j][3]),
                              static_cast<int16_t>(pos[j][0] + pos[j][1] + neg[j][2] + neg[j][3]),
                              static_cast<int16_t>(pos[j][0] + neg[j][1] + neg[j][2] + pos[j][3]),
                              static_cast<int16_t>(pos[j][0] + neg[j][1] + pos[j][2] + neg[j][3])};
        for (int i = 0; i < 4; ++i)
            c[2 * i + j] = q6 >= 6 ? static_cast<int16_t>(static_cast<uint32_t>(f[i] * w) << (q6 - 6))
                                   : static_cast<int16_t>(sat((f[i] * w + (1 << (5 - q6))) >> (6 - q6)));
    }
}

QEV_SCALAR void scalarInv16(const int16_t* s, int16_t* d) {
    int32_t t[16];
    for (int i = 0; i < 4; ++i) {
        const int16_t* x = s + 4 * i;
        const int32_t e = sat(x[0] + x[2]), f = sat(x[0] - x[2]), g = sat((x[1] >> 1) - x[3]), h = sat(x[1] + (x[3] >> 1));
        t[4 * i] = sat(e + h);
        t[4 * i + 1] = sat(f + g);
        t[4 * i + 2] = sat(f - g);
        t[4 * i + 3] = sat(e - h);
    }
    for (int j = 0; j < 4; ++j) {
        // The rounding 32 goes into e and f before the last butterfly. Each output contains
        // exactly one of the two, so each is rounded once, but the limits apply at a different
        // point than in saturatingCore4x4.
        const int32_t e = sat(sat(t[j] + t[8 + j]) + 32), f = sat(sat(t[j] - t[8 + j]) + 32);
        const int32_t g = sat((t[4 + j] >> 1) - t[12 + j]), h = sat(t[4 + j] + (t[12 + j] >> 1));
        d[j] = static_cast<int16_t>(sat(e + h) >> 6);
        d[4 + j] = static_cast<int16_t>(sat(f + g) >> 6);
        d[8 + j] = static_cast<int16_t>(sat(f - g) >> 6);
        d[12 + j] = static_cast<int16_t>(sat(e - h) >> 6);
    }
}

QEV_SCALAR void scalarDequantResidual(int16_t* c, int qp) {
    int16_t d[16], t[16];
    // Keeps the low 16 bits of the product and does not saturate. At QP 28 the factor for class 0
    // is 16 << 4 = 256, so a level of 3 becomes 768.
    for (int p = 0; p < 16; ++p) d[p] = static_cast<int16_t>(c[p] * (kV[qp % 6][kClass[p]] << (qp / 6)));
    for (int i = 0; i < 4; ++i) {
        const int16_t* x = d + 4 * i;
        const int32_t e = x[0] + x[2], f = x[0] - x[2], g = (x[1] >> 1) - x[3], h = x[1] + (x[3] >> 1);
        // Row results wrap to 16 bits when stored, as do the intermediate column values below.
        t[4 * i] = static_cast<int16_t>(e + h);
        t[4 * i + 1] = static_cast<int16_t>(f + g);
        t[4 * i + 2] = static_cast<int16_t>(f - g);
        t[4 * i + 3] = static_cast<int16_t>(e - h);
    }
    for (int j = 0; j < 4; ++j) {
        const int32_t e = static_cast<int16_t>(t[j] + t[8 + j]), f = static_cast<int16_t>(t[j] - t[8 + j]);
        const int32_t g = static_cast<int16_t>((t[4 + j] >> 1) - t[12 + j]);
        const int32_t h = static_cast<int16_t>(t[4 + j] + (t[12 + j] >> 1));
        // The final sum with its rounding stays in 32 bits until after the shift, so it cannot
        // wrap before the division by 64.
        c[j] = static_cast<int16_t>((e + h + 32) >> 6);
        c[4 + j] = static_cast<int16_t>((f + g + 32) >> 6);
        c[8 + j] = static_cast<int16_t>((f - g + 32) >> 6);
        c[12 + j] = static_cast<int16_t>((e - h + 32) >> 6);
    }
}

// The flat level-scale rows (every weight 16).
// The flat dequantize-transform-add: d = low 16 bits of c * (v << QP / 6), the
// saturating core, r = (x + 32) >> 6 written back and added; DC-only (ac 0):
// r = (dc + 32) >> 6 on every sample.
QEV_SCALAR void scalarDequantAdd16(const uint8_t* pred, int32_t predStep, int16_t* c, const int16_t* dc, uint8_t* dst,
                                   int32_t dstStep, int qp, int ac) {
    // Here dc is already dequantized and c is neither read nor written: a dc of 640 adds (640 +
    // 32) >> 6 = 10 to all 16 samples.
    if (ac == 0) {
        const int32_t r = (*dc + 32) >> 6;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                dst[i * dstStep + j] = static_cast<uint8_t>(clampI(pred[i * predStep + j] + r, 0, 255));
        return;
    }
    int32_t d[16], x[16];
    for (int p = 0; p < 16; ++p)
        d[p] = static_cast<int16_t>(static_cast<uint32_t>(c[p] * (kV[qp % 6][kClass[p]] << (qp / 6))));
    saturatingCore4x4(d, x);
    for (int p = 0; p < 16; ++p) {
        // The sum is not limited here, unlike in scalarAddPred16, so x = 32767 gives 512.
        const int32_t r = (x[p] + 32) >> 6;
        c[p] = static_cast<int16_t>(r);
        dst[(p / 4) * dstStep + p % 4] = static_cast<uint8_t>(clampI(pred[(p / 4) * predStep + p % 4] + r, 0, 255));
    }
}

struct FlatRows {
    // Each entry is 16 times the step of its position: row 0 starts 160, 208, 160, 208. The
    // largest is 16 * 29 = 464.
    int16_t row[6][16];
    constexpr FlatRows() : row{} {
        for (int m = 0; m < 6; ++m)
            for (int p = 0; p < 16; ++p) row[m][p] = static_cast<int16_t>(16 * kV[m][kClass[p]]);
    }
};
constexpr FlatRows kFlat;
const int16_t (&flatRow)[6][16] = kFlat.row;

// ---- Benchmarks: every call reconstructs the picture's 256 blocks ----

// Times opt(b) against ref(b) over the picture's blocks, the levels of each
// block restored before its call (the calls write their residual there).
template <typename Opt, typename Ref>
void compareAddBlocks(benchmark::State& state, Picture& pic, Opt&& opt, Ref&& ref) {
    // The copy of 32 bytes, one block of 16 levels, is timed on both sides alike, so it adds the
    // same work to each.
    auto run = [&](auto& add) {
        for (int b = 0; b < Picture::kBlocks; ++b) {
            std::memcpy(&pic.work[16 * b], &pic.levels[16 * b], 32);
            add(b);
        }
        benchmark::ClobberMemory();
    };
    qevbench::compare(state, [&] { run(opt); }, [&] { run(ref); }, Picture::kBlocks * 16);
}

// Args: QP, and 1 to pass the flat level-scale row, 0 to pass none (the export
// takes the flat row itself).
void BM_XformInvAddPred4x4_16s(benchmark::State& state) {
    const int qp = static_cast<int>(state.range(0));
    Picture pic(8);
    const int16_t* w = flatRow[qp % 6];
    // The reference gets the row in either case; only the export's argument changes, so both
    // settings are measured against the same work.
    const int16_t* passed = state.range(1) != 0 ? w : nullptr;
    compareAddBlocks(
        state, pic,
        [&](int b) {
            qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(pic.predAt(b), Picture::kWidth, &pic.work[16 * b], nullptr,
                                                          pic.dstAt(b), Picture::kWidth, qp, 1, passed);
        },
        [&](int b) {
            scalarAddPred16(pic.predAt(b), Picture::kWidth, &pic.work[16 * b], pic.dstAt(b), Picture::kWidth, qp, w);
        });
}

// Arg: acFlag (1: levels at QP 28; 0: DC-only with the DC given, as a decoder
// passes a block whose only level is its DC).
void BM_XformDequantAdd4x4_16s(benchmark::State& state) {
    const int ac = static_cast<int>(state.range(0)), qp = 28;
    Picture pic(8);
    std::vector<int16_t> dcs(Picture::kBlocks);
    // The factor 64 cancels the final shift: a level of 5 gives (320 + 32) >> 6 = 5, so the
    // DC-only residual equals the level.
    for (int b = 0; b < Picture::kBlocks; ++b) dcs[b] = static_cast<int16_t>(64 * pic.levels[16 * b]);
    compareAddBlocks(
        state, pic,
        [&](int b) {
            // The DC pointer is passed only when ac is 0. The reference gets it in both cases but
            // reads it only then.
            qeviDequantTransformResidualAndAdd_H264_16s_C1I(pic.predAt(b), &pic.work[16 * b], ac ? nullptr : &dcs[b],
                                                            pic.dstAt(b), Picture::kWidth, Picture::kWidth, qp, ac);
        },
        [&](int b) {
            scalarDequantAdd16(pic.predAt(b), Picture::kWidth, &pic.work[16 * b], &dcs[b], pic.dstAt(b),
                               Picture::kWidth, qp, ac);
        });
}

void BM_XformInvAddPred4x4_32s(benchmark::State& state) {
    const int qp = static_cast<int>(state.range(0));
    Picture pic(40);
    const int16_t* w = flatRow[qp % 6];
    // Copies 64 bytes, as these levels are 32 bits wide. compareAddBlocks restores the 16-bit
    // array and cannot be used here.
    auto restore = [&](int b) { std::memcpy(&pic.work32[16 * b], &pic.levels32[16 * b], 64); };
    // The export takes its steps in bytes, 256 here, while the scalar version takes 128 samples.
    constexpr int32_t kStepBytes = Picture::kWidth * 2;
    qevbench::compare(
        state,
        [&] {
            for (int b = 0; b < Picture::kBlocks; ++b) {
                restore(b);
                qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(pic.pred16At(b), kStepBytes, &pic.work32[16 * b], nullptr,
                                                              pic.dst16At(b), kStepBytes, qp, 1, 10, w);
            }
            benchmark::ClobberMemory();
        },
        [&] {
            for (int b = 0; b < Picture::kBlocks; ++b) {
                restore(b);
                // The limit 1023 is the largest 10-bit sample and has to agree with the 10 passed
                // to the export.
                scalarAddPred32(pic.pred16At(b), Picture::kWidth, &pic.work32[16 * b], pic.dst16At(b), Picture::kWidth,
                                qp, w, 1023);
            }
            benchmark::ClobberMemory();
        },
        Picture::kBlocks * 32);
}

// Every block is restored from the levels right before its call (a fixed-size
// copy of one block, a few moves), so both sides see the same inputs.
template <typename T, int kValues, typename Opt, typename Ref>
void dcBench(benchmark::State& state, Opt opt, Ref ref) {
    Picture pic(60);
    // Picks the array that matches T. The if constexpr drops the other branch, so the lambda has a
    // single return type; the auto& result avoids copying the vector.
    auto& src = [&]() -> auto& { if constexpr (sizeof(T) == 2) return pic.levels; else return pic.levels32; }();
    auto& work = [&]() -> auto& { if constexpr (sizeof(T) == 2) return pic.work; else return pic.work32; }();
    // The same 4096 values are cut into blocks of the wanted size: 256 blocks of 16, 512 of 8 or
    // 1024 of 4.
    const int blocks = static_cast<int>(src.size()) / kValues;
    auto restore = [&](int b) { std::memcpy(&work[kValues * b], &src[kValues * b], kValues * sizeof(T)); };
    qevbench::compare(
        state,
        [&] {
            for (int b = 0; b < blocks; ++b) {
                restore(b);
                opt(&work[kValues * b]);
            }
            benchmark::ClobberMemory();
        },
        [&] {
            for (int b = 0; b < blocks; ++b) {
                restore(b);
                ref(&work[kValues * b]);
            }
            benchmark::ClobberMemory();
        },
        static_cast<int64_t>(src.size() * sizeof(T)));
}

void BM_XformLumaDc4x4_16s(benchmark::State& state) {
    const int qp = static_cast<int>(state.range(0));
    // The export gets no scale table, while the reference is given the flat scale of position 0,
    // for example 16 * 16 = 256 at QP 40.
    dcBench<int16_t, 16>(
        state, [&](int16_t* c) { qeviTransformQuantInvLumaDC4x4_H264_16s_C1I(c, qp, nullptr); },
        [&](int16_t* c) { scalarLumaDc16(c, qp, 16 * kV[qp % 6][0]); });
}

void BM_XformLumaDc4x4_32s(benchmark::State& state) {
    const int qp = static_cast<int>(state.range(0));
    dcBench<int32_t, 16>(
        state, [&](int32_t* c) { qeviTransformQuantInvLumaDC4x4_H264_32s_C1I(c, qp, nullptr); },
        [&](int32_t* c) { scalarLumaDc32(c, qp, 16 * kV[qp % 6][0]); });
}

void BM_XformChromaDc2x2_16s(benchmark::State& state) {
    const int qp = static_cast<int>(state.range(0));
    dcBench<int16_t, 4>(
        state, [&](int16_t* c) { qeviTransformQuantInvChromaDC2x2_H264_16s_C1I(c, qp, nullptr); },
        [&](int16_t* c) { scalarChroma2x2_16(c, qp, 16 * kV[qp % 6][0]); });
}

void BM_XformChromaDc2x4_16s(benchmark::State& state) {
    const int qp = static_cast<int>(state.range(0));
    // The row is chosen by (qp + 3) % 6 to go with the (qp + 3) / 6 inside scalarChroma2x4_16; at
    // QP 36 that is row 3, a scale of 224.
    dcBench<int16_t, 8>(
        state, [&](int16_t* c) { qeviTransformQuantInvChromaDC2x4_H264_16s_C1I(c, qp, nullptr); },
        [&](int16_t* c) { scalarChroma2x4_16(c, qp, 16 * kV[(qp + 3) % 6][0]); });
}

void BM_XformInv4x4_16s(benchmark::State& state) {
    // The results go to a separate buffer and the levels are only read, so no block has to be
    // restored between passes.
    std::vector<int16_t> out(16 * Picture::kBlocks);
    Picture pic(400);
    qevbench::compare(
        state,
        [&] {
            for (int b = 0; b < Picture::kBlocks; ++b)
                qeviTransformResidual4x4Inv_H264_16s_C1(&pic.levels[16 * b], &out[16 * b]);
            benchmark::ClobberMemory();
        },
        [&] {
            for (int b = 0; b < Picture::kBlocks; ++b) scalarInv16(&pic.levels[16 * b], &out[16 * b]);
            benchmark::ClobberMemory();
        },
        Picture::kBlocks * 32);
}

void BM_XformDequantResidual_16s(benchmark::State& state) {
    const int qp = static_cast<int>(state.range(0));
    // Both sides work in place on whole 4x4 blocks, so dcBench's restore before each call serves
    // here too.
    dcBench<int16_t, 16>(
        state, [&](int16_t* c) { qeviDequantTransformResidual_H264_16s_C1I(c, 8, nullptr, 1, qp); },
        [&](int16_t* c) { scalarDequantResidual(c, qp); });
}

// The QPs cover the shift cases of scalarAddPred16: right by 2 at 12, none at 28 and left by 2 at
// 36.
BENCHMARK(BM_XformInvAddPred4x4_16s)->Args({12, 1})->Args({28, 1})->Args({36, 1})->Args({12, 0})->Args({36, 0});
BENCHMARK(BM_XformDequantAdd4x4_16s)->Arg(1)->Arg(0);
BENCHMARK(BM_XformInvAddPred4x4_32s)->Arg(12)->Arg(40);
// QP 20 takes the rounding right shift; QP 40 takes the other branch, with a left shift of 0.
BENCHMARK(BM_XformLumaDc4x4_16s)->Arg(20)->Arg(40);
BENCHMARK(BM_XformLumaDc4x4_32s)->Arg(20)->Arg(40);
// QP 20 shifts right by 2, QP 36 shifts left by 1 and clamps.
BENCHMARK(BM_XformChromaDc2x2_16s)->Arg(20)->Arg(36);
BENCHMARK(BM_XformChromaDc2x4_16s)->Arg(20)->Arg(36);
BENCHMARK(BM_XformInv4x4_16s);
BENCHMARK(BM_XformDequantResidual_16s)->Arg(28);

}  // namespace
