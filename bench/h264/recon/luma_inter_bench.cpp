// 8-bit H.264 luma inter macroblock reconstruction, every block coded, against
// a plain scalar loop doing the same work (dequantization, inverse transform of
// clauses 8.5.12 / 8.5.13, addition and clamping): the flat and level-scaled
// 4x4 forms and the 8x8 form. Both sides restore the coefficients (the scaled
// 4x4 form leaves the residual behind) and the prediction before each call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "h264/recon/scalar_recon.h"
#include "support/compare.h"
#include "support/h264_recon_model.h"

namespace {

namespace m = qevtest::h264model;

inline uint8_t clip255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Position of 4x4 block k in the standard's block order.
inline int blockX(int k) { return 8 * ((k >> 2) & 1) + 4 * (k & 1); }
// Blocks are numbered by 8x8 quadrant, then within it: block 6 is at (8, 4) and block 13 at (12,
// 8).
inline int blockY(int k) { return 8 * (k >> 3) + 4 * ((k >> 1) & 1); }

// Clause 8.5.12.2 on d, result added to the 4x4 block at p.
QEV_SCALAR_REF void scalarIdct4x4Add(int d[16], uint8_t* p, int step) {
    // d is the transform's input, and each residual sample is added and clamped as it is handed to
    // the callback, with no separate residual array.
    qevbench::recon::inverse4x4(d, [&](int i, int j, int r) { p[i * step + j] = clip255(p[i * step + j] + r); });
}

QEV_SCALAR_REF void scalarFlat4x4MB(const int16_t* coeffs, uint8_t* mb, int step, const int* factors) {
    for (int k = 0; k < 16; ++k) {
        int d[16];
        // The factor already contains the whole power-of-two part of the scaling, so no shift or
        // rounding follows. The product is formed in int, which keeps it from being cut to 16
        // bits.
        for (int p = 0; p < 16; ++p) d[p] = coeffs[16 * k + p] * factors[p];
        scalarIdct4x4Add(d, mb + blockY(k) * step + blockX(k), step);
    }
}

QEV_SCALAR_REF void scalarScaled4x4MB(const int16_t* coeffs, uint8_t* mb, int step, int qp, const int16_t* ls) {
    for (int k = 0; k < 16; ++k) {
        int d[16];
        for (int p = 0; p < 16; ++p) {
            const int c = coeffs[16 * k + p] * ls[p];
            // At qp 28, qp / 6 is 4 and the multiplier is 1; at qp 22 the other branch gives (c +
            // 1) >> 1. Multiplying by a power of two avoids a left shift of a negative value.
            d[p] = qp >= 24 ? c * (1 << (qp / 6 - 4)) : (c + (1 << (3 - qp / 6))) >> (4 - qp / 6);
        }
        scalarIdct4x4Add(d, mb + blockY(k) * step + blockX(k), step);
    }
}

QEV_SCALAR_REF void scalarScaled8x8MB(const int16_t* coeffs, uint8_t* mb, int step, int qp, const int16_t* ls) {
    for (int k = 0; k < 4; ++k) {
        int d[64];
        for (int p = 0; p < 64; ++p) {
            const int c = coeffs[64 * k + p] * ls[p];
            // Here qp 28 takes the rounding branch, (c + 2) >> 2, so a product of 10 becomes 3.
            d[p] = qp >= 36 ? c * (1 << (qp / 6 - 6)) : (c + (1 << (5 - qp / 6))) >> (6 - qp / 6);
        }
        // The row pass must finish before the column pass, which reads its results in place.
        for (int i = 0; i < 8; ++i) qevbench::recon::pass8(d + 8 * i, 1);
        for (int j = 0; j < 8; ++j) qevbench::recon::pass8(d + j, 8);
        uint8_t* p = mb + 8 * (k >> 1) * step + 8 * (k & 1);
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) p[i * step + j] = clip255(p[i * step + j] + ((d[8 * i + j] + 32) >> 6));
    }
}

// Realistic levels for 16 4x4 blocks (forward transform of a random residual)
// or 4 8x8 blocks (sparse levels falling with frequency).
struct MacroblockData {
    // An inter macroblock needs no neighbours, so the picture is just 16 rows of 64 samples with
    // the block at column 0.
    explicit MacroblockData(int qp) : coeffs(256), work(256), pred(16 * 64), pic(16 * 64) {
        uint32_t s = 2024u + static_cast<uint32_t>(qp);
        // The unsigned state wraps by definition, which makes the sequence repeatable. Dropping
        // the low 8 bits matters because the low bits of such a generator have short periods.
        auto next = [&s] { return (s = s * 1103515245u + 12345u) >> 8; };
        for (int k = 0; k < 16; ++k) {
            int32_t residual[16];
            for (int& r : residual) r = static_cast<int>(next() % 81) - 40;
            m::levelsFromResidual4x4(residual, qp, coeffs.data() + 16 * k);
        }
        for (auto& v : pred) v = static_cast<uint8_t>(next());
    }
    // This replaces the 4x4 levels made by the constructor, so it has to run before the first
    // reset() copies them to work.
    void fill8x8Levels() {
        uint32_t s = 77;
        for (int i = 0; i < 256; ++i) {
            const int p = i & 63, f = (p >> 3) + (p & 7);
            s = s * 1103515245u + 12345u;
            // The amplitude falls from 24 at f = 0 to 2 through 12, 6 and 3 to 1 at f = 12 to 14.
            const int amp = 24 >> (f / 3);
            // The top three bits of s pass for 3 of their 8 values, so most levels are zero. For
            // amp = 24 the remainder is 0 to 48, and subtracting 24 gives -24 to 24.
            coeffs[i] = (s >> 29) < 3 && amp > 0 ? static_cast<int16_t>(static_cast<int>((s >> 8) % (2 * amp + 1)) - amp) : 0;
        }
    }
    // 512 bytes are the 256 levels. The picture must be restored too: the residual is added to
    // what is there, so without this it would build up over the iterations until samples saturate.
    void reset() {
        std::memcpy(work.data(), coeffs.data(), 512);
        std::memcpy(pic.data(), pred.data(), pic.size());
    }
    std::vector<int16_t> coeffs, work;
    std::vector<uint8_t> pred, pic;
};

constexpr int kStep = 64;
constexpr int kQp = 28;

void BM_LumaInterMB_Flat4x4(benchmark::State& state) {
    MacroblockData mb(kQp);
    int factors[16];
    // The factors are worked out once, outside both measured bodies, so the scalar side is not
    // charged for building its table.
    for (int p = 0; p < 16; ++p) factors[p] = m::flatFactor4x4(kQp, p);
    qevbench::compare(
        state,
        [&] {
            mb.reset();
            int16_t* cursor = mb.work.data();
            qeviReconstructLumaInterMB_H264_16s8u_C1R(&cursor, mb.pic.data(), kStep, 0x1FFFE, kQp);
            benchmark::DoNotOptimize(mb.pic.data());
        },
        [&] {
            mb.reset();
            scalarFlat4x4MB(mb.work.data(), mb.pic.data(), kStep, factors);
            benchmark::DoNotOptimize(mb.pic.data());
        },
        256);
}
BENCHMARK(BM_LumaInterMB_Flat4x4);

void BM_LumaInterMB_Scaled4x4(benchmark::State& state) {
    MacroblockData mb(kQp);
    const auto ls = m::levelScale4x4(kQp % 6);
    qevbench::compare(
        state,
        [&] {
            mb.reset();
            int16_t* cursor = mb.work.data();
            qeviReconstructLumaInter4x4MB_H264_16s8u_C1R(&cursor, mb.pic.data(), kStep, 0x1FFFE, kQp, ls.data(), 0);
            benchmark::DoNotOptimize(mb.pic.data());
        },
        [&] {
            mb.reset();
            scalarScaled4x4MB(mb.work.data(), mb.pic.data(), kStep, kQp, ls.data());
            benchmark::DoNotOptimize(mb.pic.data());
        },
        256);
}
BENCHMARK(BM_LumaInterMB_Scaled4x4);

void BM_LumaInterMB_Scaled8x8(benchmark::State& state) {
    MacroblockData mb(kQp);
    // The 8x8 levels must be in place before the comparison starts, because both bodies begin with
    // reset().
    mb.fill8x8Levels();
    const auto ls = m::levelScale8x8(kQp % 6);
    qevbench::compare(
        state,
        [&] {
            mb.reset();
            int16_t* cursor = mb.work.data();
            qeviReconstructLumaInter8x8MB_H264_16s8u_C1R(&cursor, mb.pic.data(), kStep, 0xF, kQp, ls.data(), 0);
            benchmark::DoNotOptimize(mb.pic.data());
        },
        [&] {
            mb.reset();
            scalarScaled8x8MB(mb.work.data(), mb.pic.data(), kStep, kQp, ls.data());
            benchmark::DoNotOptimize(mb.pic.data());
        },
        256);
}
BENCHMARK(BM_LumaInterMB_Scaled8x8);

}  // namespace
