// H.264 forward transforms and quantization, 8x8 dequantization and the 8x8
// inverse transform with prediction add: each export against a plain scalar
// loop of the same formulas, over a picture's worth of blocks in cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"

namespace {

// Kept out of line, so a reference stays a real call per block and cannot be merged into the
// benchmark's loop over blocks.
#define QEV_SCALAR __attribute__((noinline))

// Rows are qp % 6, columns the position class from kClass; qp 28 uses row 4, so its DC multiplier
// is 8192.
constexpr int kQuant[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                              {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};
// Class 0 is both coordinates even, class 1 both odd, class 2 the mixed positions, in raster
// order.
constexpr int kClass[16] = {0, 2, 0, 2, 2, 1, 2, 1, 0, 2, 0, 2, 2, 1, 2, 1};
constexpr int kZigzag4x4[16] = {0, 1, 5, 6, 2, 4, 7, 12, 3, 8, 11, 13, 9, 10, 14, 15};  // rank of each raster position

// Clamps to the int16 range but returns int32. The references compute in 32 bits and clamp after
// each step, which reproduces 16-bit saturating arithmetic.
inline int32_t sat(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
inline int32_t clampI(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// 256 blocks of 16 (or 64) residuals of a 128x32 (or 256x64) picture: the
// difference of a smooth source and a prediction near it.
struct Residuals {
    // The fixed seed gives every run the same data. The initialisers of work and out32 read
    // values.size(), so values must stay declared first.
    Residuals(int count, int size) : values(static_cast<size_t>(count) * size), work(values.size()), out32(values.size()) {
        std::mt19937 gen(17);
        for (int b = 0; b < count; ++b) {
            // Each block draws its own amplitude from 1 to 40; with noise 3, gen() % 7 - 3 gives
            // residuals from -3 to 3.
            const int noise = static_cast<int>(gen() % 40) + 1;
            for (int k = 0; k < size; ++k)
                values[static_cast<size_t>(b) * size + k] = static_cast<int16_t>(static_cast<int>(gen() % (2 * noise + 1)) - noise);
        }
    }
    // values is the input shared by both sides of a comparison; work receives 16-bit results and
    // out32 the 32-bit output of scalarFwd4x4.
    std::vector<int16_t> values, work;
    std::vector<int32_t> out32;
};

// Picture8x8 depends on this count: 16 blocks across and 16 down exactly fill its 128x128 planes.
constexpr int kBlocks = 256;

// ---- Scalar references ----

QEV_SCALAR void scalarFwd4x4(const int16_t* x, int32_t* y) {
    // Holds the row pass, which the column pass then reads. A block of all 3s gives 12 at the
    // start of each row and 0 elsewhere, then 48 at y[0] and 0 in the rest.
    int32_t t[16];
    for (int i = 0; i < 4; ++i) {
        const int16_t* r = x + 4 * i;
        const int32_t s03 = sat(r[0] + r[3]), d03 = sat(r[0] - r[3]), s12 = sat(r[1] + r[2]), d12 = sat(r[1] - r[2]);
        t[4 * i] = sat(s03 + s12);
        // The doubling is clamped before d12 is added, so the order of steps shows in the result:
        // d03 = 20000 and d12 = -10000 give 32767 - 10000 = 22767, not 30000.
        t[4 * i + 1] = sat(sat(d03 + d03) + d12);
        t[4 * i + 2] = sat(s03 - s12);
        // d03 - 2 * d12 taken as two clamped subtractions, for the same reason.
        t[4 * i + 3] = sat(sat(d03 - d12) - d12);
    }
    for (int j = 0; j < 4; ++j) {
        const int32_t s03 = sat(t[j] + t[12 + j]), d03 = sat(t[j] - t[12 + j]);
        const int32_t s12 = sat(t[4 + j] + t[8 + j]), d12 = sat(t[4 + j] - t[8 + j]);
        y[j] = sat(s03 + s12);
        y[4 + j] = sat(sat(d03 + d03) + d12);
        y[8 + j] = sat(s03 - s12);
        y[12 + j] = sat(sat(d03 - d12) - d12);
    }
}

// Levels of 16 coefficients: count negated for a DC level when negate; the largest rank of a nonzero level.
QEV_SCALAR void scalarQuant4x4(const int32_t* c, int16_t* level, int qp, bool intra, const uint16_t* m,
                               const int16_t* rank, int32_t* num, int32_t* last, bool negate) {
    // A caller's table gets four bits less shift than kQuant, so an entry of m weighs 16 times as
    // much as the same number in kQuant.
    const int shift = (m != nullptr ? 11 : 15) + qp / 6;
    // Rounding offset of a third of a quantizer step for intra and a sixth for inter, which widens
    // the range of inter values that fall to zero.
    const uint32_t r = (1u << shift) / (intra ? 3u : 6u);
    int32_t n = 0, l = 0;
    for (int p = 0; p < 16; ++p) {
        const uint32_t mul = m != nullptr ? m[p] : static_cast<uint32_t>(kQuant[qp % 6][kClass[p]]);
        // The magnitude is unsigned so that the product and offset have room: the callers pass
        // coefficients in int16 range, and 32768 * 65535 plus r still fits 32 bits unsigned,
        // though not always signed.
        const uint32_t a = static_cast<uint32_t>(c[p] < 0 ? -c[p] : c[p]);
        // With qp 12, no table and c[0] = 48, the product is 629136 and the shift 17. Intra adds
        // 43690 and yields 5; inter adds 21845 and yields 4. The cap at 32767 keeps either sign
        // within int16.
        const int32_t q = static_cast<int32_t>(std::min<uint32_t>((a * mul + r) >> shift, 32767));
        level[p] = static_cast<int16_t>(c[p] < 0 ? -q : q);
        if (q != 0) {
            ++n;
            // The scan is in raster order, so the last level in coding order is found as a maximum
            // of ranks. A block with no levels and one with only a DC level both report 0; num
            // tells them apart.
            l = std::max<int32_t>(l, rank[p]);
        }
    }
    *num = negate && level[0] != 0 ? -n : n;
    *last = l;
}

// Chains the two steps through a local 32-bit array. It passes negate as true, so a nonzero DC
// level makes num negative, whereas BM_Quant4x4_16s calls the quantizer with false.
QEV_SCALAR void scalarTransformQuant4x4(const int16_t* x, int16_t* level, int qp, bool intra, const uint16_t* m,
                                        const int16_t* rank, int32_t* num, int32_t* last) {
    int32_t c[16];
    scalarFwd4x4(x, c);
    scalarQuant4x4(c, level, qp, intra, m, rank, num, last, true);
}

// Luma DC: t = (H c H) >> 1 saturated, default multiplier, intra rounding, low 16 bits.
QEV_SCALAR void scalarLumaDc(int16_t* c, int16_t* t, int qp, const int16_t* rank, int32_t* num, int32_t* last) {
    // The matrix is symmetric, so the same table serves the column pass as H[i][k] and the row
    // pass as H[k][j].
    static constexpr int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    // The whole first pass has to be stored here before the second starts, because the second
    // overwrites c with levels.
    int32_t u[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            int32_t s = 0;
            for (int k = 0; k < 4; ++k) s += H[i][k] * c[4 * k + j];
            u[4 * i + j] = s;
        }
    // One bit more than the default shift of scalarQuant4x4. At qp 28 the shift is 20, r is 349525
    // and m is 8192.
    const int shift = 16 + qp / 6;
    const uint32_t r = (1u << shift) / 3u, m = static_cast<uint32_t>(kQuant[qp % 6][0]);
    int32_t n = 0, l = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            int32_t s = 0;
            for (int k = 0; k < 4; ++k) s += u[4 * i + k] * H[k][j];
            // Sixteen DCs of 100 sum to 1600, so v is 800; at qp 28, (800 * 8192 + 349525) >> 20
            // gives level 6. The halving is an arithmetic shift and rounds down, so -3 becomes -2.
            const int32_t v = sat(s >> 1);
            // t keeps the transformed values before quantization, and the sign of num is taken
            // from t[0], not from the DC level.
            t[4 * i + j] = static_cast<int16_t>(v);
            // No cap is needed for qp from 0 up: the largest product, 32768 * 13107, shifted by at
            // least 16 stays near 6553.
            const uint32_t q = (static_cast<uint32_t>(v < 0 ? -v : v) * m + r) >> shift;
            c[4 * i + j] = static_cast<int16_t>(v < 0 ? -static_cast<int32_t>(q) : static_cast<int32_t>(q));
            if (q != 0) {
                ++n;
                l = std::max<int32_t>(l, rank[4 * i + j]);
            }
        }
    *num = t[0] != 0 ? -n : n;
    *last = l;
}

QEV_SCALAR void scalarChromaDc2x2(int16_t* c, int16_t* t, int qp, bool intra, int32_t* num) {
    // Sum, horizontal difference, vertical difference and cross difference. All four are formed
    // before the loop writes levels back into c. Unlike the luma DC transform there is no halving.
    const int32_t f[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3], c[0] + c[1] - c[2] - c[3],
                          c[0] - c[1] - c[2] + c[3]};
    const int shift = 16 + qp / 6;
    const uint32_t r = (1u << shift) / (intra ? 3u : 6u), m = static_cast<uint32_t>(kQuant[qp % 6][0]);
    int32_t n = 0;
    for (int p = 0; p < 4; ++p) {
        // Four int16 terms can add up to more than 16 bits, so the sum is clamped before it is
        // stored and quantized.
        const int32_t v = sat(f[p]);
        t[p] = static_cast<int16_t>(v);
        const int32_t q = static_cast<int32_t>(std::min<uint32_t>((static_cast<uint32_t>(v < 0 ? -v : v) * m + r) >> shift, 32767));
        c[p] = static_cast<int16_t>(v < 0 ? -q : q);
        n += q != 0;
    }
    *num = c[0] != 0 ? -n : n;
}

// One pass of the forward 8x8 butterfly over x[0], x[s], .. x[7s], saturating.
inline void fwd8(int32_t* x, int s) {
    // Sums of mirrored inputs feed the even outputs, differences the odd ones. The stride s is 1
    // for a row and 8 for a column.
    const int32_t s07 = sat(x[0] + x[7 * s]), s16 = sat(x[s] + x[6 * s]), s25 = sat(x[2 * s] + x[5 * s]), s34 = sat(x[3 * s] + x[4 * s]);
    const int32_t d07 = sat(x[0] - x[7 * s]), d16 = sat(x[s] - x[6 * s]), d25 = sat(x[2 * s] - x[5 * s]), d34 = sat(x[3 * s] - x[4 * s]);
    const int32_t a0 = sat(s07 + s34), a1 = sat(s16 + s25), a2 = sat(s07 - s34), a3 = sat(s16 - s25);
    // (d07 >> 1) + d07 is one and a half times d07 with the half rounded down; the other three odd
    // terms weight their own difference the same way.
    const int32_t b4 = sat(sat(d16 + d25) + sat((d07 >> 1) + d07)), b5 = sat(sat(d07 - d34) - sat((d25 >> 1) + d25));
    const int32_t b6 = sat(sat(d07 + d34) - sat((d16 >> 1) + d16)), b7 = sat(sat(d16 - d25) + sat((d34 >> 1) + d34));
    // Every input is already held in a local, so the outputs can overwrite x in any order. Eight
    // inputs of 1 give a0 = a1 = 4, so x[0] becomes 8 and the other seven become 0.
    x[0] = sat(a0 + a1);
    x[4 * s] = sat(a0 - a1);
    x[2 * s] = sat(a2 + (a3 >> 1));
    x[6 * s] = sat((a2 >> 1) - a3);
    x[s] = sat((b7 >> 2) + b4);
    x[3 * s] = sat((b6 >> 2) + b5);
    x[5 * s] = sat(b6 - (b5 >> 2));
    x[7 * s] = sat((b4 >> 2) - b7);
}

// Runs fwd8 over the rows and then the columns of a widened copy, leaving src unchanged. Keep that
// order: with truncating shifts and clamps, columns first need not give the same bits.
QEV_SCALAR void scalarFwd8x8(const int16_t* src, int16_t* dst) {
    int32_t x[64];
    for (int k = 0; k < 64; ++k) x[k] = src[k];
    for (int i = 0; i < 8; ++i) fwd8(x + 8 * i, 1);
    for (int j = 0; j < 8; ++j) fwd8(x + j, 8);
    // The last step of fwd8 clamps each output, so the narrowing loses nothing.
    for (int k = 0; k < 64; ++k) dst[k] = static_cast<int16_t>(x[k]);
}

// Unlike scalarQuant4x4, this takes qp6 directly as the number of extra shift bits, and there is
// no default table, so m must always be supplied.
QEV_SCALAR void scalarQuant8x8(const int16_t* c, int16_t* level, int qp6, bool intra, const int16_t* rank,
                               const int16_t* m, int32_t* num, int32_t* last) {
    // Against a step of 1 << (qp6 + 12), these offsets are close to a third and a sixth. For qp6 =
    // 2 the step is 16384 and the offsets are 5456 and 2736.
    const int32_t offset = (intra ? 682 : 342) << (qp6 + 1);
    int32_t n = 0, l = 0;
    for (int k = 0; k < 64; ++k) {
        // -32768 has no positive counterpart in int16, so its magnitude becomes 32767, as a
        // saturating 16-bit absolute value gives.
        const int32_t a = c[k] == -32768 ? 32767 : (c[k] < 0 ? -c[k] : c[k]);
        const int32_t q = sat((a * m[k] + offset) >> (qp6 + 12));
        level[k] = static_cast<int16_t>(c[k] < 0 ? sat(-q) : q);
        if (level[k] != 0) {
            ++n;
            l = std::max<int32_t>(l, rank[k]);
        }
    }
    *num = level[0] != 0 ? -n : n;
    *last = l;
}

// Scales levels in place by one of two paths. Below qp6 = 6 it rounds, shifts right by 6 - qp6 and
// saturates: level 3 with scale 320 at qp6 = 2 gives (960 + 8) >> 4 = 60. From 6 up it shifts left
// and keeps the low 16 bits without clamping; the unsigned cast avoids a left shift of a negative
// number. The test also keeps both shift counts from going negative.
QEV_SCALAR void scalarDequant8x8(int16_t* c, int qp6, const int16_t* s) {
    for (int k = 0; k < 64; ++k)
        c[k] = qp6 < 6 ? static_cast<int16_t>(sat((c[k] * s[k] + (1 << (5 - qp6))) >> (6 - qp6)))
                       : static_cast<int16_t>(static_cast<uint32_t>(c[k] * s[k]) << (qp6 - 6));
}

// One pass of the inverse 8x8 transform over x[0], x[s], .. x[7s].
inline void inv8(int32_t* x, int s) {
    // Plain 32-bit arithmetic with no clamping, unlike fwd8. Inputs 0, 2, 4 and 6 form the even
    // half here, and the odd inputs follow below.
    const int32_t e0 = x[0] + x[4 * s], e2 = x[0] - x[4 * s], e4 = (x[2 * s] >> 1) - x[6 * s], e6 = (x[6 * s] >> 1) + x[2 * s];
    const int32_t d1 = x[s], d3 = x[3 * s], d5 = x[5 * s], d7 = x[7 * s];
    const int32_t e1 = d5 - d3 - d7 - (d7 >> 1), e3 = d1 + d7 - d3 - (d3 >> 1);
    const int32_t e5 = d7 - d1 + d5 + (d5 >> 1), e7 = d5 + d3 + d1 + (d1 >> 1);
    const int32_t f0 = e0 + e6, f6 = e0 - e6, f2 = e2 + e4, f4 = e2 - e4;
    const int32_t f1 = (e7 >> 2) + e1, f7 = e7 - (e1 >> 2), f3 = (e5 >> 2) + e3, f5 = (e3 >> 2) - e5;
    // All inputs are in locals by now, so writing in place is fine. With only x[0] = 64 set, all
    // eight outputs are 64.
    x[0] = f0 + f7, x[s] = f2 + f5, x[2 * s] = f4 + f3, x[3 * s] = f6 + f1;
    x[4 * s] = f6 - f1, x[5 * s] = f4 - f3, x[6 * s] = f2 - f5, x[7 * s] = f0 - f7;
}

// Plain, optimised loop (the compiler may vectorise it), as for the other inverse transforms.
__attribute__((noinline)) void scalarInvAddPred8x8(const uint8_t* pred, int32_t step, const int16_t* c, uint8_t* dst) {
    // Working on a copy leaves the coefficients intact, so the benchmark can pass the same block
    // on each iteration without restoring it.
    int32_t x[64];
    for (int k = 0; k < 64; ++k) x[k] = c[k];
    for (int i = 0; i < 8; ++i) inv8(x + 8 * i, 1);
    for (int j = 0; j < 8; ++j) inv8(x + j, 8);
    // Adding 32 before the shift by 6 rounds to nearest. A lone DC of 64 spreads as 64 over the
    // block and raises each predicted sample by 1, up to the limit of 255.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) dst[i * step + j] = static_cast<uint8_t>(clampI(pred[i * step + j] + ((x[8 * i + j] + 32) >> 6), 0, 255));
}

// Transforms c in place, so the caller must refill the coefficients before each call. step counts
// uint16_t elements, not bytes.
QEV_SCALAR void scalarInvAddPred8x8_32(const uint16_t* pred, int32_t step, int32_t* c, uint16_t* dst, int32_t maxV) {
    for (int i = 0; i < 8; ++i) inv8(c + 8 * i, 1);
    for (int j = 0; j < 8; ++j) inv8(c + j, 8);
    // Adding 64 * pred before the shift equals adding pred after it, since it is a multiple of 64.
    // With residual 64 and prediction 1023 the sum is 65568, which shifts to 1024 and is clamped
    // to maxV = 1023.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            dst[i * step + j] = static_cast<uint16_t>(clampI((c[8 * i + j] + 32 + 64 * pred[i * step + j]) >> 6, 0, maxV));
}

// ---- Benchmarks: every call covers 256 blocks ----

struct Ranks {
    // int16_t copies of the scan ranks, in the element type that both the exports and the
    // references take.
    int16_t r4[16], r8[64];
    Ranks() {
        for (int p = 0; p < 16; ++p) r4[p] = static_cast<int16_t>(kZigzag4x4[p]);
        // Ranks grow by antidiagonal from 0 to 59. They are not a permutation: positions 4 and 32
        // both get 16. That is enough for a maximum over ranks, but the table cannot serve as a
        // scan order.
        for (int k = 0; k < 64; ++k) r8[k] = static_cast<int16_t>((k / 8 + k % 8) * 4 + k % 4);
    }
};
const Ranks kRanks;

// Forward multipliers of a flat list (weight 16) for QP mod 6 = 0, from the library's own generator.
std::vector<uint16_t> flatMultipliers4x4() {
    uint8_t list[16];
    std::memset(list, 16, sizeof list);
    int16_t inv[16];
    std::vector<uint16_t> fwd(16);
    // Only the forward table is returned. The multipliers stay those of remainder 0 whatever QP a
    // benchmark uses; with a table, scalarQuant4x4 takes only qp / 6 from the QP.
    qeviGenScaleLevel4x4_H264_8u16s_C1(list, inv, fwd.data(), 0);
    return fwd;
}
// One generator call fills both tables from the same flat list: fwd feeds the quantizer benchmark
// and inv the dequantizer one.
struct Tables8x8 {
    int16_t inv[64];
    uint16_t fwd[64];
    Tables8x8() {
        uint8_t list[64];
        std::memset(list, 16, sizeof list);
        qeviGenScaleLevel8x8_H264_8u16s_D2(list, 8, inv, fwd, 0);
    }
};

void BM_FwdTransform4x4_16s(benchmark::State& state) {
    Residuals res(kBlocks, 16);
    // The last argument is the number of bytes covered by one pass: 16 residuals of 2 bytes for
    // each block.
    qevbench::compare(
        state,
        [&] {
            for (int b = 0; b < kBlocks; ++b) qeviTransformResidual4x4Fwd_H264_16s_C1(&res.values[16 * b], &res.work[16 * b]);
            // Makes the compiler treat the results as observed in memory. It runs once per pass
            // over all blocks, not once per block.
            benchmark::ClobberMemory();
        },
        [&] {
            for (int b = 0; b < kBlocks; ++b) scalarFwd4x4(&res.values[16 * b], &res.out32[16 * b]);
            benchmark::ClobberMemory();
        },
        kBlocks * 32);
}

void BM_TransformQuant4x4_16s(benchmark::State& state) {
    const int qp = static_cast<int>(state.range(0));
    // The second argument chooses the multipliers: 0 passes null to both sides, which gives the
    // reference kQuant, and 1 passes the flat table.
    const bool caller = state.range(1) != 0;
    Residuals res(kBlocks, 16);
    const auto m = flatMultipliers4x4();
    // ms points into m, so m must stay alive for the whole comparison.
    const uint16_t* ms = caller ? m.data() : nullptr;
    // Each call overwrites these, so only the values of the last block survive a pass.
    int32_t num = 0, last = 0;
    qevbench::compare(
        state,
        [&] {
            // The low bit of b alternates inter and intra rounding between neighbouring blocks, in
            // the same pattern on both sides.
            for (int b = 0; b < kBlocks; ++b)
                qeviTransformQuantFwd4x4_H264_16s_C1(&res.values[16 * b], &res.work[16 * b], qp, &num, b & 1, kRanks.r4, &last, ms);
            benchmark::ClobberMemory();
        },
        [&] {
            for (int b = 0; b < kBlocks; ++b)
                scalarTransformQuant4x4(&res.values[16 * b], &res.work[16 * b], qp, (b & 1) != 0, ms, kRanks.r4, &num, &last);
            benchmark::ClobberMemory();
        },
        kBlocks * 32);
}

void BM_Quant4x4_16s(benchmark::State& state) {
    const int qp = static_cast<int>(state.range(0));
    Residuals res(kBlocks, 16);
    const auto m = flatMultipliers4x4();
    // The coefficients are prepared before the comparison, so the transform is not part of what is
    // timed. coef32 holds the same numbers widened, because scalarQuant4x4 takes 32-bit input.
    std::vector<int16_t> coef(res.values.size());
    std::vector<int32_t> coef32(res.values.size());
    for (int b = 0; b < kBlocks; ++b) {
        qeviTransformResidual4x4Fwd_H264_16s_C1(&res.values[16 * b], &coef[16 * b]);
        for (int p = 0; p < 16; ++p) coef32[16 * b + p] = coef[16 * b + p];
    }
    int32_t num = 0, last = 0;
    qevbench::compare(
        state,
        [&] {
            for (int b = 0; b < kBlocks; ++b)
                qeviQuantizeResidual4x4Fwd_H264_16s_C1(&coef[16 * b], &res.work[16 * b], &num, &last, m.data(), kRanks.r4, qp, b & 1);
            benchmark::ClobberMemory();
        },
        [&] {
            for (int b = 0; b < kBlocks; ++b)
                scalarQuant4x4(&coef32[16 * b], &res.work[16 * b], qp, (b & 1) != 0, m.data(), kRanks.r4, &num, &last, false);
            benchmark::ClobberMemory();
        },
        kBlocks * 32);
}

// DC arrays: 16 (luma) or 4 (chroma) DCs of 8-bit video per block, restored before each call.
template <int N, typename Opt, typename Ref>
void dcBench(benchmark::State& state, Opt opt, Ref ref) {
    std::vector<int16_t> dc(static_cast<size_t>(N) * kBlocks), work(dc.size()), t(dc.size());
    std::mt19937 gen(23);
    // DCs spread evenly from -1000 to 1000, again from a fixed seed.
    for (auto& v : dc) v = static_cast<int16_t>(static_cast<int>(gen() % 2001) - 1000);
    auto run = [&](auto fn) {
        for (int b = 0; b < kBlocks; ++b) {
            // The transforms overwrite their input with levels, so without this copy the next
            // iteration would transform those levels instead of the DCs. Both sides pay for the
            // copy equally.
            std::memcpy(&work[N * b], &dc[N * b], N * 2);
            // The block index is passed on so that a caller can vary the rounding mode from block
            // to block.
            fn(&work[N * b], &t[N * b], b);
        }
        benchmark::ClobberMemory();
    };
    qevbench::compare(state, [&] { run(opt); }, [&] { run(ref); }, kBlocks * N * 2);
}

void BM_FwdLumaDc_16s(benchmark::State& state) {
    const int qp = static_cast<int>(state.range(0));
    int32_t num = 0, last = 0;
    // The intra flag is fixed at 1 here because scalarLumaDc has only the one-third offset.
    dcBench<16>(
        state, [&](int16_t* c, int16_t* t, int) { qeviTransformQuantFwdLumaDC4x4_H264_16s_C1I(c, t, qp, &num, 1, kRanks.r4, &last, nullptr); },
        [&](int16_t* c, int16_t* t, int) { scalarLumaDc(c, t, qp, kRanks.r4, &num, &last); });
}

void BM_FwdChromaDc2x2_16s(benchmark::State& state) {
    const int qp = static_cast<int>(state.range(0));
    int32_t num = 0;
    // Both sides derive the intra flag from the block index, so their rounding offsets match block
    // by block.
    dcBench<4>(
        state, [&](int16_t* c, int16_t* t, int b) { qeviTransformQuantFwdChromaDC2x2_H264_16s_C1I(c, t, qp, &num, b & 1, 1, nullptr); },
        [&](int16_t* c, int16_t* t, int b) { scalarChromaDc2x2(c, t, qp, (b & 1) != 0, &num); });
}

void BM_FwdTransform8x8_16s(benchmark::State& state) {
    Residuals res(kBlocks, 64);
    qevbench::compare(
        state,
        [&] {
            for (int b = 0; b < kBlocks; ++b) qeviTransformFwdLuma8x8_H264_16s_C1(&res.values[64 * b], &res.work[64 * b]);
            benchmark::ClobberMemory();
        },
        [&] {
            for (int b = 0; b < kBlocks; ++b) scalarFwd8x8(&res.values[64 * b], &res.work[64 * b]);
            benchmark::ClobberMemory();
        },
        kBlocks * 128);
}

// Coefficients of the forward 8x8 transform of the residuals.
std::vector<int16_t> coefficients8x8(const Residuals& res) {
    std::vector<int16_t> c(res.values.size());
    for (int b = 0; b < kBlocks; ++b) qeviTransformFwdLuma8x8_H264_16s_C1(&res.values[64 * b], &c[64 * b]);
    return c;
}

void BM_Quant8x8_16s(benchmark::State& state) {
    // This argument is the shift term qp6 itself, not a QP.
    const int qp6 = static_cast<int>(state.range(0));
    Residuals res(kBlocks, 64);
    const auto coef = coefficients8x8(res);
    const Tables8x8 t;
    // Both quantizers take signed multipliers while the generator writes unsigned ones. The view
    // keeps the values only for entries up to 32767.
    const auto* m = reinterpret_cast<const int16_t*>(t.fwd);
    int32_t num = 0, last = 0;
    qevbench::compare(
        state,
        [&] {
            for (int b = 0; b < kBlocks; ++b)
                qeviQuantLuma8x8_H264_16s_C1(&coef[64 * b], &res.work[64 * b], qp6, b & 1, kRanks.r8, m, &num, &last);
            benchmark::ClobberMemory();
        },
        [&] {
            for (int b = 0; b < kBlocks; ++b) scalarQuant8x8(&coef[64 * b], &res.work[64 * b], qp6, (b & 1) != 0, kRanks.r8, m, &num, &last);
            benchmark::ClobberMemory();
        },
        kBlocks * 128);
}

void BM_Dequant8x8_16s(benchmark::State& state) {
    const int qp6 = static_cast<int>(state.range(0));
    Residuals res(kBlocks, 64);
    const Tables8x8 t;
    // The division truncates toward zero: residuals of at most 40 become levels from -5 to 5, and
    // those below 8 in magnitude become 0.
    for (auto& v : res.values) v = static_cast<int16_t>(v / 8);  // levels
    auto run = [&](auto fn) {
        for (int b = 0; b < kBlocks; ++b) {
            // Dequantization is in place, so each call starts from a fresh copy of the 64 levels,
            // 128 bytes.
            std::memcpy(&res.work[64 * b], &res.values[64 * b], 128);
            fn(&res.work[64 * b]);
        }
        benchmark::ClobberMemory();
    };
    qevbench::compare(
        state, [&] { run([&](int16_t* c) { qeviQuantLuma8x8Inv_H264_16s_C1I(c, qp6, t.inv); }); },
        [&] { run([&](int16_t* c) { scalarDequant8x8(c, qp6, t.inv); }); }, kBlocks * 128);
}

// A 128x128 picture of 8x8 blocks: prediction, destination and dequantized coefficients.
struct Picture8x8 {
    static constexpr int kWidth = 128;
    // The sizes are taken from pred and coef, so those two must stay declared ahead of the vectors
    // built from them.
    Picture8x8() : pred(kWidth * kWidth), dst(pred.size()), pred16(pred.size()), dst16(pred.size()), coef(64 * kBlocks), coef32(coef.size()), work32(coef.size()) {
        std::mt19937 gen(29);
        for (auto& v : pred) v = static_cast<uint8_t>(gen() & 255);
        // Samples from 0 to 1023, the 10-bit range that the 16-bit benchmark clamps to.
        for (auto& v : pred16) v = static_cast<uint16_t>(gen() & 1023);
        for (size_t k = 0; k < coef.size(); ++k) {
            const int pos = static_cast<int>(k % 64);
            // The first ten raster positions, row 0 and two of row 1, reach up to 600 in magnitude
            // and the rest up to 40. About two thirds of the coefficients are set to zero.
            const int range = pos < 10 ? 600 : 40;
            coef[k] = static_cast<int16_t>(gen() % 3 == 0 ? static_cast<int>(gen() % (2 * range + 1)) - range : 0);
            coef32[k] = coef[k];
        }
    }
    // Offset of a block's top left sample, with 16 blocks to a row. Block 17 lies at 1 * 8 * 128 +
    // 8 = 1032.
    size_t at(int b) const { return static_cast<size_t>(b / 16) * 8 * kWidth + static_cast<size_t>(b % 16) * 8; }
    std::vector<uint8_t> pred, dst;
    std::vector<uint16_t> pred16, dst16;
    std::vector<int16_t> coef;
    std::vector<int32_t> coef32, work32;
};

void BM_InvAddPred8x8_16s8u(benchmark::State& state) {
    Picture8x8 pic;
    constexpr int w = Picture8x8::kWidth;
    qevbench::compare(
        state,
        [&] {
            for (int b = 0; b < kBlocks; ++b)
                qeviTransformLuma8x8InvAddPred_H264_16s8u_C1R(&pic.pred[pic.at(b)], w, &pic.coef[64 * b], &pic.dst[pic.at(b)], w);
            benchmark::ClobberMemory();
        },
        [&] {
            for (int b = 0; b < kBlocks; ++b) scalarInvAddPred8x8(&pic.pred[pic.at(b)], w, &pic.coef[64 * b], &pic.dst[pic.at(b)]);
            benchmark::ClobberMemory();
        },
        kBlocks * 64);
}

void BM_InvAddPred8x8_32s16u(benchmark::State& state) {
    Picture8x8 pic;
    constexpr int w = Picture8x8::kWidth;
    auto run = [&](auto fn) {
        for (int b = 0; b < kBlocks; ++b) {
            // The reference transforms its coefficients in place, so work32 is refilled from
            // coef32 for each block, 64 values of 4 bytes, on both sides.
            std::memcpy(&pic.work32[64 * b], &pic.coef32[64 * b], 256);
            fn(b);
        }
        benchmark::ClobberMemory();
    };
    qevbench::compare(
        state,
        [&] {
            run([&](int b) {
                // The steps are doubled here because they count bytes, while the reference takes w
                // in elements. The bit depth of 10 corresponds to the reference's limit of 1023.
                qeviTransformInvAddPredLuma8x8_H264_32s16u_C1R(&pic.pred16[pic.at(b)], 2 * w, &pic.work32[64 * b], &pic.dst16[pic.at(b)], 2 * w, 10);
            });
        },
        [&] { run([&](int b) { scalarInvAddPred8x8_32(&pic.pred16[pic.at(b)], w, &pic.work32[64 * b], &pic.dst16[pic.at(b)], 1023); }); },
        kBlocks * 128);
}

BENCHMARK(BM_FwdTransform4x4_16s);
// The first case uses the default multipliers with a shift of 17, the second the flat table with a
// shift of 11 + 5 = 16.
BENCHMARK(BM_TransformQuant4x4_16s)->Args({12, 0})->Args({32, 1});
BENCHMARK(BM_Quant4x4_16s)->Arg(20)->Arg(32);
BENCHMARK(BM_FwdLumaDc_16s)->Arg(28);
BENCHMARK(BM_FwdChromaDc2x2_16s)->Arg(28);
BENCHMARK(BM_FwdTransform8x8_16s);
BENCHMARK(BM_Quant8x8_16s)->Arg(2)->Arg(4);
// The two cases reach both paths of scalarDequant8x8: 2 gives a rounded right shift by 4, and 7 a
// left shift by 1.
BENCHMARK(BM_Dequant8x8_16s)->Arg(2)->Arg(7);
BENCHMARK(BM_InvAddPred8x8_16s8u);
BENCHMARK(BM_InvAddPred8x8_32s16u);

}  // namespace
