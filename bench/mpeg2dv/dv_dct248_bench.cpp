// DV 2-4-8 forward, inverse and reduced inverse DCTs against plain scalar
// loops of the same fixed-point formulas (32-bit wraps in unsigned
// arithmetic, the same keeps and saturations), on blocks copied from a set of
// decoder-like coefficient blocks or 8-bit sample blocks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/common.h"
#include "mpeg2dv/dv_dct248_tables.h"
#include "qevvc.h"
#include "support/compare.h"
#include "support/random.h"

// Times three in-place 2-4-8 DCT exports against scalar loops of the same fixed-point steps.
// BM_DvDct248 fills a set of random sample blocks, turns them into coefficients with scalarForward
// for the two inverses, and requires equal results on every block before timing. The loops match
// bit for bit only if each wrap, saturation and shift stays where it is, so even a mathematically
// equal regrouping can break the comparison.
#define QEV_SCALAR __attribute__((noinline, optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns")))

namespace {

constexpr int kBlocks = 64;

// Keeps the low 16 bits, so 40000 becomes -25536. Where a step wraps, this is used instead of
// sat16, and the two must not be swapped.
inline int16_t w16(uint32_t x) { return static_cast<int16_t>(x); }
inline int32_t s32(uint32_t x) { return static_cast<int32_t>(x); }
// Products and sums that may pass 31 bits go through unsigned, where overflow wraps instead of
// being undefined.
inline uint32_t u32(int32_t x) { return static_cast<uint32_t>(x); }

using namespace qev::dct248;

QEV_SCALAR void scalarForward(int16_t* x) {
    int16_t t[64];
    for (int j = 0; j < 8; ++j) {
        for (int h = 0; h < 2; ++h) {
            int32_t u[4];
            for (int i = 0; i < 4; ++i) u[i] = h == 0 ? x[16 * i + j] + x[16 * i + 8 + j] : x[16 * i + j] - x[16 * i + 8 + j];
            const int32_t d03 = u[0] - u[3], d12 = u[1] - u[2];
            t[8 * (4 * h) + j] = w16(u32(u[0] + u[1] + u[2] + u[3]));
            // Adding 32768 before >> 16 rounds the product to nearest. The term d03 itself is left
            // unscaled.
            t[8 * (4 * h + 1) + j] = w16(u32(d03 + (s32(u32(kTanPi8) * u32(d12) + 32768u) >> 16)));
            t[8 * (4 * h + 2) + j] = w16(u32((u[0] + u[3]) - (u[1] + u[2])));
            t[8 * (4 * h + 3) + j] = w16(u32((s32(u32(kTanPi8) * u32(d03) + 32768u) >> 16) - d12));
        }
    }
    for (int r = 0; r < 8; ++r) {
        // Odd rows of t are the ones computed with kTanPi8, so they need their own coefficients;
        // the parity of r selects the table in both halves.
        const int16_t(*K)[4] = r % 2 ? kFrwOdd : kFrwEven;
        const int16_t* p = t + 8 * r;
        for (int h = 0; h < 8; ++h) {
            uint32_t sum = 32768u;
            // Even outputs use sums of mirrored samples and odd outputs differences, so four
            // products replace eight. The sum starts at 32768 to round the >> 16 below.
            for (int k = 0; k < 4; ++k)
                sum += u32(K[h][k]) * u32(h % 2 ? p[k] - p[7 - k] : p[k] + p[7 - k]);
            x[8 * r + h] = w16(u32(s32(sum) >> 16));
        }
    }
}

QEV_SCALAR void scalarInverse(int16_t* x) {
    int16_t y[64];
    for (int r = 0; r < 8; ++r) {
        int32_t A[8];
        // The scaling by 16 wraps at 16 bits: a coefficient of 2048 becomes -32768.
        for (int k = 0; k < 8; ++k) A[k] = w16(u32(x[8 * r + k]) * 16u);
        const int32_t e0 = kC4 * (A[0] + A[4]) + kC2 * A[2] + kC6 * A[6];
        const int32_t e1 = kC4 * (A[0] - A[4]) + kC6 * A[2] - kC2 * A[6];
        const int32_t e2 = kC4 * (A[0] - A[4]) - kC6 * A[2] + kC2 * A[6];
        const int32_t e3 = kC4 * (A[0] + A[4]) - kC2 * A[2] - kC6 * A[6];
        const int32_t E[4] = {qev::sat16((e0 + 16384) >> 15), qev::sat16((e1 + 16384) >> 15), qev::sat16((e2 + 16384) >> 15),
                              qev::sat16((e3 + 16384) >> 15)};
        const int32_t P = kC1 * A[1] + kC7 * A[7], Q = kC7 * A[1] - kC1 * A[7];
        const int32_t R = kC3 * A[3] + kC5 * A[5], S = kC3 * A[5] - kC5 * A[3];
        // The shift of 14 keeps one more bit than the 15 used for the other outputs, for the
        // second multiplication by kHalfSqrt2. The result is wrapped to 16 bits here, not
        // saturated.
        const int32_t o1 = w16(u32(s32(u32(P) + u32(Q) - u32(R) - u32(S) + 8192u) >> 14));
        const int32_t o2 = w16(u32(s32(u32(P) - u32(Q) - u32(R) + u32(S) + 8192u) >> 14));
        const int32_t O[4] = {qev::sat16((P + R + 16384) >> 15), (o1 * kHalfSqrt2 + 16384) >> 15, (o2 * kHalfSqrt2 + 16384) >> 15,
                              qev::sat16((Q + S + 16384) >> 15)};
        for (int i = 0; i < 4; ++i) {
            // Even and odd parts combine into mirrored outputs: i = 1 yields samples 1 and 6.
            y[8 * r + i] = qev::sat16(E[i] + O[i]);
            y[8 * r + 7 - i] = qev::sat16(E[i] - O[i]);
        }
    }
    int16_t v[64];
    for (int j = 0; j < 8; ++j) {
        for (int h = 0; h < 2; ++h) {
            // Each half of four rows gets its own 4-point column transform: h = 0 the sum rows 0
            // to 3, h = 1 the difference rows 4 to 7.
            const int16_t* z = y + 32 * h + j;
            const int32_t z1 = w16(u32(z[8]) * 4u), z3 = w16(u32(z[24]) * 4u);
            // These products are truncated, not rounded, and each is shifted before the addition;
            // adding first would change low bits.
            const int32_t a = qev::sat16(((z1 * kC2) >> 16) + ((z3 * kC6) >> 16));
            const int32_t b = qev::sat16(((z1 * kC6) >> 16) - ((z3 * kC2) >> 16));
            const int32_t s = qev::sat16(z[0] + z[16]), d = qev::sat16(z[0] - z[16]);
            int16_t* out = v + 32 * h + j;
            // The saturation before the rounding 32 is a separate step: s + a is limited first,
            // then the rounded value again.
            out[0] = static_cast<int16_t>(qev::sat16(qev::sat16(s + a) + 32) >> 6);
            out[8] = static_cast<int16_t>(qev::sat16(qev::sat16(d + b) + 32) >> 6);
            out[16] = static_cast<int16_t>(qev::sat16(qev::sat16(d - b) + 32) >> 6);
            out[24] = static_cast<int16_t>(qev::sat16(qev::sat16(s - a) + 32) >> 6);
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) {
            x[16 * i + j] = qev::sat16(v[8 * i + j] + v[32 + 8 * i + j]);
            x[16 * i + 8 + j] = qev::sat16(v[8 * i + j] - v[32 + 8 * i + j]);
        }
}

// Reads only coefficient rows 0 to 3, the line sums, and leaves the difference rows unused. All
// input is consumed into g before x is overwritten.
QEV_SCALAR void scalarReduced(int16_t* x) {
    int32_t g[4][4];
    for (int k = 0; k < 4; ++k) {
        int32_t X[8], t[8];
        for (int h = 0; h < 8; ++h) X[h] = w16(u32(x[8 * k + h]) * 16u);
        for (int n = 0; n < 8; ++n) {
            int32_t p[8];
            for (int h = 0; h < 8; ++h) p[h] = (X[h] * kRedM[h][n]) >> 16;
            // Eight products are added as a tree of saturating pairs; a running sum could saturate
            // at a different point.
            t[n] = qev::sat16(qev::sat16(qev::sat16(p[0] + p[1]) + qev::sat16(p[2] + p[3])) +
                              qev::sat16(qev::sat16(p[4] + p[5]) + qev::sat16(p[6] + p[7])));
        }
        // Neighbouring outputs merge into one, taking 8 columns to 4: m = 1 adds t[2] and t[3].
        for (int m = 0; m < 4; ++m) g[k][m] = qev::sat16(t[2 * m] + t[2 * m + 1]) >> 5;
    }
    for (int i = 0; i < 4; ++i)
        for (int m = 0; m < 4; ++m) {
            int32_t q[4];
            for (int k = 0; k < 4; ++k) q[k] = (w16(u32(g[k][m]) * 8u) * kRedV[i][k]) >> 16;
            // The 4x4 result is packed into the first 16 entries, so row 2, column 1 lands in
            // x[9]. Entries 16 to 63 keep their input, and the check in BM_DvDct248 compares them
            // too.
            x[4 * i + m] = static_cast<int16_t>(qev::sat16(qev::sat16(q[0] + q[1]) + qev::sat16(q[2] + q[3])) >> 3);
        }
}

using BlockFn = void (*)(int16_t*);
void optForward(int16_t* b) { qeviDCT2x4x8Frw_16s_C1I(b); }
void optInverse(int16_t* b) { qeviDCT2x4x8Inv_16s_C1I(b); }
void optReduced(int16_t* b) { qeviDCT8x4x2To4x4Inv_DV_16s_C1I(b); }
// kOpt and kRef are both indexed by the benchmark argument and must list the transforms in the
// same order.
constexpr BlockFn kOpt[3] = {optForward, optInverse, optReduced};
constexpr BlockFn kRef[3] = {scalarForward, scalarInverse, scalarReduced};

// Args: 0 forward (8-bit samples), 1 inverse, 2 reduced inverse (coefficients
// from the forward transform of 8-bit samples).
void BM_DvDct248(benchmark::State& state) {
    const int fn = static_cast<int>(state.range(0));
    qevtest::Rng rng(248);
    std::vector<int16_t> set(64 * kBlocks), work(64);
    for (int16_t& v : set) v = static_cast<int16_t>(rng.range(-128, 127));
    // The inverses need coefficients as input, so the sample blocks are transformed in place
    // first; the forward case keeps the raw samples.
    if (fn != 0)
        for (int b = 0; b < kBlocks; ++b) scalarForward(set.data() + 64 * b);
    for (int b = 0; b < kBlocks; ++b) {
        std::vector<int16_t> a(set.begin() + 64 * b, set.begin() + 64 * b + 64), r = a;
        kOpt[fn](a.data());
        kRef[fn](r.data());
        if (a != r) {
            state.SkipWithError("the scalar loop differs from the export");
            return;
        }
    }
    auto run = [&](BlockFn f) {
        for (int b = 0; b < kBlocks; ++b) {
            // The transforms overwrite their input, so each call starts from a fresh 128-byte
            // copy. Both sides pay for the copy, which is part of the measured time.
            std::memcpy(work.data(), set.data() + 64 * b, 128);
            f(work.data());
            benchmark::DoNotOptimize(work.data());
        }
    };
    qevbench::compare(state, [&] { run(kOpt[fn]); }, [&] { run(kRef[fn]); }, 128 * kBlocks);
}
BENCHMARK(BM_DvDct248)->ArgName("fn")->DenseRange(0, 2);

}  // namespace
