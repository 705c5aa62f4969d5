// High-bit-depth luma reconstruction (bit depth 10) on whole macroblocks, every
// block coded or a sparse pattern of mostly DC-only blocks, against plain
// scalar loops of the same formulas (32-bit scaling, the inverse transforms of
// clauses 8.5.10, 8.5.12 and 8.5.13, the clamped sample update; the intra
// predictions of the test model). Both sides restore the coefficients before
// each call, since the exports leave their work in them.
#include <benchmark/benchmark.h>

#include <algorithm>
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

constexpr int kBitDepth = 10;
constexpr int kMax = (1 << kBitDepth) - 1;
// Two extra bits add 12, so the value is 42: quotient 7 and remainder 0. The remainder picks the
// level scale table and the quotient the shift in scale().
constexpr int kQp = 30 + 6 * (kBitDepth - 8);  // QP 30

// A picture area with one macroblock at (16, 16) and its neighbours.
struct Picture {
    // The step counts samples, not bytes, because it is added to uint16_t pointers.
    static constexpr int kStep = 64;
    std::vector<uint16_t> data = std::vector<uint16_t>(kStep * 48);
    Picture() {
        qevtest::Rng rng(2024);
        for (uint16_t& v : data) v = static_cast<uint16_t>(rng.range(0, kMax));
    }
    uint16_t* mb() { return data.data() + 16 * kStep + 16; }
};

// Coefficient units of a macroblock: realistic levels for every unit, or a
// sparse pattern in which most coded blocks hold a DC alone.
struct Coefficients {
    // levels starts zero-filled, so a sparse unit that sets c[0] alone has zeros elsewhere. The
    // units are those of coded blocks, packed without gaps, not one per block position.
    Coefficients(int units, int unitSize, bool sparse) : levels(static_cast<size_t>(units) * unitSize) {
        qevtest::Rng rng(99);
        for (int u = 0; u < units; ++u) {
            int32_t* c = levels.data() + static_cast<size_t>(u) * unitSize;
            // In the sparse pattern units 3, 7, 11 and so on get full data. Six 4x4 units thus
            // hold one full unit and five with a DC alone, and two 8x8 units hold DCs alone.
            if (sparse && u % 4 != 3) {
                c[0] = static_cast<int32_t>(rng.range(-40, 40));
            } else if (unitSize == 16) {
                int32_t residual[16];
                int16_t l[16];
                for (int32_t& v : residual) v = static_cast<int32_t>(rng.range(-120, 120));
                rm::levelsFromResidual4x4(residual, 30, l);
                // The helper writes 16-bit levels, and the copy widens them to the 32-bit form the
                // high-bit-depth code takes.
                std::copy(l, l + 16, c);
            } else {
                for (int i = 0; i < unitSize; ++i) {
                    // f is row plus column, 0 to 14, and the amplitude halves with every three
                    // steps: 40 for f up to 2, then 20, 10, 5, and 2 from f = 12.
                    const int f = (i >> 3) + (i & 7), amp = 40 >> (f / 3);
                    c[i] = amp > 0 && rng.range(0, 2) == 0 ? static_cast<int32_t>(rng.range(-amp, amp)) : 0;
                }
            }
        }
        work = levels;
    }
    // Call this before each reconstruction, since the work array is scaled and transformed in
    // place. Both sides of a benchmark share that array, so a pointer from an earlier call sees
    // its data replaced.
    int32_t* reset() {
        std::memcpy(work.data(), levels.data(), levels.size() * sizeof(int32_t));
        return work.data();
    }
    std::vector<int32_t> levels, work;
};

// Coded-block patterns: all blocks, or 6 of 16 (2 of 4 for 8x8).
constexpr uint32_t kAll4x4 = 0x1FFFE, kSparse4x4 = (1u << 1) | (1u << 4) | (1u << 7) | (1u << 10) | (1u << 12) |
                                                    (1u << 15);
// 0x9 sets bits 0 and 3, the top left and bottom right 8x8 blocks.
constexpr uint32_t kAll8x8 = 0xF, kSparse8x8 = 0x9;

// Coefficients are stored for coded blocks alone, so the number of set bits is the number of units
// to allocate or skip.
int units(uint32_t cbp) { return __builtin_popcount(cbp); }

// ---------------------------------------------------------------- scalar reference

inline uint16_t update(uint16_t s, int r) {
    // For s within 0..1023, limiting r to -1023..1023 does not change the result, because anything
    // larger would saturate the sample anyway. It keeps the sum small whatever the residual.
    r = r < 1 - (1 << kBitDepth) ? 1 - (1 << kBitDepth) : (r > kMax ? kMax : r);
    const int v = s + r;
    return static_cast<uint16_t>(v < 0 ? 0 : (v > kMax ? kMax : v));
}

inline int scale(int c, int ls, int qp, int split) {
    const int q = qp / 6;
    // split is 4 for 4x4 coefficients and 6 for 8x8 ones and for the 16x16 DC. With qp 42, q is 7,
    // so these shift left by 3 and by 1. Below the split the product is rounded: qp 30 with split
    // 6 gives (c * ls + 1) >> 1.
    return q >= split ? (c * ls) << (q - split) : (c * ls + (1 << (split - 1 - q))) >> (split - q);
}

// Clause 8.5.12.2 on d in place (the residual), added to the block at p.
QEV_SCALAR_REF void refTransformAdd4x4(int32_t* d, uint16_t* p, ptrdiff_t s) {
    // The callback receives each residual sample with its row and column. It is stored back in d
    // as well as added to the picture, so the reference does the same memory writes as code that
    // leaves its residual behind.
    qevbench::recon::inverse4x4(d, [&](int i, int j, int r) {
        d[4 * i + j] = r;
        p[i * s + j] = update(p[i * s + j], r);
    });
}

QEV_SCALAR_REF void refScaleTransformAdd4x4(int32_t* c, const int16_t* ls, uint16_t* p, ptrdiff_t s) {
    for (int i = 0; i < 16; ++i) c[i] = scale(c[i], ls[i], kQp, 4);
    refTransformAdd4x4(c, p, s);
}

QEV_SCALAR_REF void refScaleTransformAdd8x8(int32_t* c, const int16_t* ls, uint16_t* p, ptrdiff_t s) {
    for (int i = 0; i < 64; ++i) c[i] = scale(c[i], ls[i], kQp, 6);
    // Rows come first, with stride 1, then columns, with stride 8, both in place. The order
    // matters: the standard's 8-point transform has right shifts inside, so swapping the passes
    // can change low bits.
    for (int i = 0; i < 8; ++i) qevbench::recon::pass8(c + 8 * i, 1);
    for (int j = 0; j < 8; ++j) qevbench::recon::pass8(c + j, 8);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            // Adding 32 makes the shift by 6 round to nearest: 95 becomes 1 and 96 becomes 2.
            c[8 * i + j] = (c[8 * i + j] + 32) >> 6;
            p[i * s + j] = update(p[i * s + j], c[8 * i + j]);
        }
}

QEV_SCALAR_REF void refInter4x4(int32_t* c, uint16_t* mb, ptrdiff_t s, uint32_t cbp, const int16_t* ls) {
    for (int k = 0; k < 16; ++k) {
        // Block k is bit k + 1, and an uncoded block takes no coefficients, so c stays put. With
        // kSparse4x4, blocks 0, 3, 6, 9, 11 and 14 use units 0 to 5.
        if (!(cbp >> (k + 1) & 1)) continue;
        refScaleTransformAdd4x4(c, ls, mb + pm::blockY4x4(k) * s + pm::blockX4x4(k), s);
        c += 16;
    }
}

QEV_SCALAR_REF void refInter8x8(int32_t* c, uint16_t* mb, ptrdiff_t s, uint32_t cbp, const int16_t* ls) {
    for (int k = 0; k < 4; ++k) {
        // For 8x8 blocks the coded bit is k itself, with no offset for a DC bit.
        if (!(cbp >> k & 1)) continue;
        refScaleTransformAdd8x8(c, ls, mb + 8 * (k >> 1) * s + 8 * (k & 1), s);
        c += 64;
    }
}

// Intra_4x4 blocks 0 .. blocks-1, coded bit k + shift.
QEV_SCALAR_REF void refIntra4x4(int32_t* c, uint16_t* mb, ptrdiff_t s, const int32_t* modes, uint32_t cbp,
                                const int16_t* ls, int blocks, int shift) {
    // k starts at 0 for a lower half too, so that half's blocks get the positions and flags of an
    // upper half, relative to the mb pointer passed in.
    for (int k = 0; k < blocks; ++k) {
        uint16_t* b = mb + pm::blockY4x4(k) * s + pm::blockX4x4(k);
        uint16_t pred[16];
        pm::predict4x4(b, s, modes[k], pm::blockFlags4x4(k, 0), pred, kBitDepth);
        for (int y = 0; y < 4; ++y) std::memcpy(b + y * s, pred + 4 * y, 8);
        // The test comes after the prediction because an uncoded block still needs its predicted
        // samples, which later blocks read as neighbours.
        if (!(cbp >> (k + shift) & 1)) continue;
        refScaleTransformAdd4x4(c, ls, b, s);
        c += 16;
    }
}

// Intra_8x8 blocks 0 .. blocks-1, coded bit k + shift.
QEV_SCALAR_REF void refIntra8x8(int32_t* c, uint16_t* mb, ptrdiff_t s, const int32_t* modes, uint32_t cbp,
                                const int16_t* ls, int blocks, int shift) {
    for (int k = 0; k < blocks; ++k) {
        uint16_t* b = mb + 8 * (k >> 1) * s + 8 * (k & 1);
        const int flags = pm::blockFlags8x8(k, 0);
        uint16_t pred[64];
        pm::predict8x8(pm::referenceSamples8x8(b, s, flags, kBitDepth), modes[k], flags, pred, kBitDepth);
        // The 16 bytes are one row of eight 16-bit samples.
        for (int y = 0; y < 8; ++y) std::memcpy(b + y * s, pred + 8 * y, 16);
        if (!(cbp >> (k + shift) & 1)) continue;
        refScaleTransformAdd8x8(c, ls, b, s);
        c += 64;
    }
}

QEV_SCALAR_REF void refIntra16x16(int32_t* c, uint16_t* mb, ptrdiff_t s, int mode, uint32_t cbp, const int16_t* ls) {
    qevbench::recon::predict16x16(mb, s, mode, kMax);
    // The matrix is symmetric, so it serves on both sides of the DC block without a transpose.
    static const int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    int32_t* dc = c;
    // The first product goes to t because each dc value is needed for all four rows of its column.
    // The second product reads t alone, so it can write its scaled result over dc.
    int t[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            t[4 * i + j] = 0;
            for (int k = 0; k < 4; ++k) t[4 * i + j] += H[i][k] * dc[4 * k + j];
        }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            int f = 0;
            for (int k = 0; k < 4; ++k) f += t[4 * i + k] * H[k][j];
            // The DC values share ls[0]. If dc[0] = 5 is the one nonzero level, every f is 5; with
            // ls[0] = 160, each result is 800 << 1 = 1600.
            dc[4 * i + j] = scale(f, ls[0], kQp, 6);
        }
    // The DC unit is always present and is passed over without looking at bit 0 of cbp. dc keeps
    // pointing to it for the loop below.
    c += 16;
    for (int k = 0; k < 16; ++k) {
        const int bx = pm::blockX4x4(k), by = pm::blockY4x4(k);
        uint16_t* b = mb + by * s + bx;
        const int d = dc[4 * (by / 4) + bx / 4];
        if (cbp >> (k + 1) & 1) {
            // Scaling starts at 1 because position 0 takes d, which has already been scaled with
            // the DC block.
            for (int i = 1; i < 16; ++i) c[i] = scale(c[i], ls[i], kQp, 4);
            c[0] = d;
            refTransformAdd4x4(c, b, s);
            c += 16;
        } else {
            // With a DC alone the inverse transform gives the same value at every sample, so it is
            // skipped: d = 1600 adds (1600 + 32) >> 6 = 25 throughout. No unit is consumed.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) b[y * s + x] = update(b[y * s + x], (d + 32) >> 6);
        }
    }
}

// ---------------------------------------------------------------- benchmarks

const int32_t kModes4x4[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4, 5, 6};
const int32_t kModes8x8[4] = {4, 3, 8, 6};

HighReconParams32s16u record(int32_t** cursor, uint16_t* mb, uint32_t cbp, const int16_t* ls) {
    // The struct is filled by position, so this order must follow its declaration. It keeps the
    // address of the caller's cursor, which has to outlive the export call.
    return {cursor, mb, Picture::kStep, cbp, kQp, ls, 0, kBitDepth};
}

// An inter form: the export against its reference, every block coded or sparse.
template <StatusCode (*Export)(HighReconParams32s16u*), void (*Ref)(int32_t*, uint16_t*, ptrdiff_t, uint32_t,
                                                                     const int16_t*)>
void benchInter(benchmark::State& state, int n, uint32_t all, uint32_t sparsePattern) {
    const bool sparse = state.range(0) != 0;
    const uint32_t cbp = sparse ? sparsePattern : all;
    // The unit count comes from the pattern actually used, so the packed coefficients match the
    // coded bits one for one.
    Coefficients co(units(cbp), n * n, sparse);
    const auto ls = rm::levelScaleTable(n, kQp % 6);
    Picture opt, ref;
    qevbench::compare(
        state,
        [&] {
            int32_t* c = co.reset();
            HighReconParams32s16u p = record(&c, opt.mb(), cbp, ls.data());
            Export(&p);
            benchmark::ClobberMemory();
        },
        [&] {
            Ref(co.reset(), ref.mb(), Picture::kStep, cbp, ls.data());
            benchmark::ClobberMemory();
        },
        512);
}

void BM_LumaHighInter4x4(benchmark::State& state) {
    benchInter<qeviReconstructLumaInter4x4_H264High_32s16u_IP1R, refInter4x4>(state, 4, kAll4x4, kSparse4x4);
}
BENCHMARK(BM_LumaHighInter4x4)->ArgName("sparse")->DenseRange(0, 1);

void BM_LumaHighInter8x8(benchmark::State& state) {
    benchInter<qeviReconstructLumaInter8x8_H264High_32s16u_IP1R, refInter8x8>(state, 8, kAll8x8, kSparse8x8);
}
BENCHMARK(BM_LumaHighInter8x8)->ArgName("sparse")->DenseRange(0, 1);

using IntraExport = StatusCode (*)(HighReconParams32s16u*, const int32_t*, uint32_t);
using IntraRef = void (*)(int32_t*, uint16_t*, ptrdiff_t, const int32_t*, uint32_t, const int16_t*, int, int);

// An intra form with a mode per n x n block: the whole form, or the Half form
// called for both halves; every block coded or sparse.
template <IntraExport Whole, IntraExport Half, IntraRef Ref>
void benchIntraBlocks(benchmark::State& state, int n, uint32_t all, uint32_t sparsePattern, const int32_t* modes) {
    // Bit 0 of the argument selects the half form and bit 1 the sparse pattern, so 3 means both.
    const bool half = state.range(0) & 1, sparse = state.range(0) & 2;
    const uint32_t cbp = sparse ? sparsePattern : all;
    // n = 4 gives 16 blocks whose bits start at 1; n = 8 gives 4 blocks whose bits start at 0.
    const int blocks = 256 / (n * n), shift = n == 4 ? 1 : 0;
    const uint32_t halfMask = (1u << (blocks / 2)) - 1;
    // Each half gets its own pattern starting at bit 0. For kSparse4x4 the halves are 0x49 and
    // 0x4A, three blocks each; for kSparse8x8 they are 1 and 2.
    const uint32_t halfCbp[2] = {(cbp >> shift) & halfMask, (cbp >> (shift + blocks / 2)) & halfMask};
    Coefficients co(units(cbp), n * n, sparse);
    const auto ls = rm::levelScaleTable(n, kQp % 6);
    Picture opt, ref;
    qevbench::compare(
        state,
        [&] {
            int32_t* c = co.reset();
            if (half) {
                for (int h = 0; h < 2; ++h) {
                    // Both calls share the cursor c, so the second half relies on the first call
                    // having moved it past the units it used. The upper half must also run first,
                    // since the lower one predicts from its bottom row.
                    HighReconParams32s16u p = record(&c, opt.mb() + 8 * h * Picture::kStep, halfCbp[h], ls.data());
                    Half(&p, modes + blocks / 2 * h, 0);
                }
            } else {
                HighReconParams32s16u p = record(&c, opt.mb(), cbp, ls.data());
                Whole(&p, modes, 0);
            }
            benchmark::ClobberMemory();
        },
        [&] {
            int32_t* c = co.reset();
            if (half) {
                Ref(c, ref.mb(), Picture::kStep, modes, halfCbp[0], ls.data(), blocks / 2, 0);
                // The reference takes its pointer by value, so the start of the second half is
                // computed: for sparse 4x4, 16 * 3 = 48 coefficients on. The shift is 0 because
                // halfCbp is already aligned to bit 0.
                Ref(c + n * n * units(halfCbp[0]), ref.mb() + 8 * Picture::kStep, Picture::kStep, modes + blocks / 2,
                    halfCbp[1], ls.data(), blocks / 2, 0);
            } else {
                Ref(c, ref.mb(), Picture::kStep, modes, cbp, ls.data(), blocks, shift);
            }
            benchmark::ClobberMemory();
        },
        512);
}

void BM_LumaHighIntra4x4(benchmark::State& state) {
    benchIntraBlocks<qeviReconstructLumaIntra4x4_H264High_32s16u_IP1R,
                     qeviReconstructLumaIntraHalf4x4_H264High_32s16u_IP1R, refIntra4x4>(state, 4, kAll4x4, kSparse4x4,
                                                                                         kModes4x4);
}
BENCHMARK(BM_LumaHighIntra4x4)->ArgName("half+2sparse")->DenseRange(0, 3);

void BM_LumaHighIntra8x8(benchmark::State& state) {
    benchIntraBlocks<qeviReconstructLumaIntra8x8_H264High_32s16u_IP1R,
                     qeviReconstructLumaIntraHalf8x8_H264High_32s16u_IP1R, refIntra8x8>(state, 8, kAll8x8, kSparse8x8,
                                                                                         kModes8x8);
}
BENCHMARK(BM_LumaHighIntra8x8)->ArgName("half+2sparse")->DenseRange(0, 3);

void BM_LumaHighIntra16x16(benchmark::State& state) {
    // The low two bits are the prediction mode and bit 2 selects the sparse pattern: argument 6 is
    // mode 2, sparse.
    const int mode = static_cast<int>(state.range(0) & 3);
    const bool sparse = state.range(0) & 4;
    // Bit 0 adds the DC unit that refIntra16x16 expects at the front, making 17 units when full
    // and 7 when sparse.
    const uint32_t cbp = 1u | (sparse ? kSparse4x4 : kAll4x4);
    Coefficients co(units(cbp), 16, sparse);
    const auto ls = rm::levelScaleTable(4, kQp % 6);
    Picture opt, ref;
    qevbench::compare(
        state,
        [&] {
            int32_t* c = co.reset();
            HighReconParams32s16u p = record(&c, opt.mb(), cbp, ls.data());
            qeviReconstructLumaIntra16x16_H264High_32s16u_IP1R(&p, mode, 0);
            benchmark::ClobberMemory();
        },
        [&] {
            refIntra16x16(co.reset(), ref.mb(), Picture::kStep, mode, cbp, ls.data());
            benchmark::ClobberMemory();
        },
        512);
}
BENCHMARK(BM_LumaHighIntra16x16)->ArgName("mode+4sparse")->DenseRange(0, 7);

}  // namespace
