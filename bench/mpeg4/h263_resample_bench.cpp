// H.263 resampling against plain scalar loops in the same run: halving and
// doubling of a 352x288 plane, the 16-bit pair over 64 blocks, the spatial-
// scalability interpolation of a 176x144 plane by type, and the reference
// picture resampling of a CIF picture (time only).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/h263_resample_model.h"
#include "support/random.h"

namespace {

namespace m = qevtest::h263rs;

// The reference loops stay scalar.
#define QEV_SCALAR __attribute__((noipa, optimize("no-tree-vectorize", "no-tree-slp-vectorize")))

// The plane is packed, with no padding between rows, and its content depends on the seed alone, so
// a repeated run filters the same samples.
std::vector<uint8_t> randomPlane(size_t n, uint64_t seed) {
    qevtest::Rng rng(seed);
    std::vector<uint8_t> p(n);
    for (uint8_t& v : p) v = static_cast<uint8_t>(rng.range(0, 255));
    return p;
}

// ---- 8-bit halving ----

QEV_SCALAR void refDownsample(const uint8_t* s, int w, int h, uint8_t* d, int rnd) {
    // Source and destination steps are w and w / 2, so both planes must be packed exactly as the
    // caller allocates them.
    m::downsample(s, w, w, h, d, w / 2, rnd);
}

// Both sides write the same destination, which is harmless as nothing reads it back here. The last
// argument counts source samples, not the quarter as many that are written.
void BM_H263DownsampleFour_8u(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::vector<uint8_t> src = randomPlane(static_cast<size_t>(w * h), 1);
    // Each dimension is halved before multiplying, so an odd width or height would drop its last
    // column or row: 352x288 gives 176x144.
    std::vector<uint8_t> dst(static_cast<size_t>(w / 2 * (h / 2)));
    qevbench::compare(
        state,
        [&] {
            qeviDownsampleFour_H263_8u_C1R(src.data(), w, RoiSize{w, h}, dst.data(), w / 2, 0);
            benchmark::ClobberMemory();
        },
        [&] {
            refDownsample(src.data(), w, h, dst.data(), 0);
            benchmark::ClobberMemory();
        },
        static_cast<int64_t>(w) * h);
}
BENCHMARK(BM_H263DownsampleFour_8u)->ArgNames({"w", "h"})->Args({352, 288})->Args({176, 144});

// ---- 8-bit doubling ----

// Separable: per source row the horizontal sums of every output column, then
// two rows' sums per output row; outside samples fill or the edge sample.
QEV_SCALAR void refUpsample(const uint8_t* s, int w, int h, uint8_t* d, int rnd, int fill, int32_t* prev, int32_t* next) {
    // The weights 9, 3, 3 and 1 sum to 16, hence the final shift by 4. With rnd 0 the bias is 7
    // and exact halves round down; with rnd 1 they round up. A total of 24, or 1.5, gives 31 >> 4
    // = 1 or 32 >> 4 = 2.
    const int ow = 2 * w, k = 7 + rnd;
    // Fills one line of 2 * w sums, each four times the sample scale and left undivided so that
    // rounding happens once, after the vertical step. With edge repetition the row 10, 20 gives
    // 40, 50, 70, 80.
    auto sums = [&](const uint8_t* row, int32_t* out) {
        const int left = fill >= 0 ? fill : row[0], right = fill >= 0 ? fill : row[w - 1];
        out[0] = left + 3 * row[0];
        // Each pair of neighbours yields the two outputs between them, covering 1 to ow - 2. The
        // first and last outputs need an outside sample and are set separately, so a width of 1
        // also works.
        for (int c = 0; c + 1 < w; ++c) {
            out[2 * c + 1] = 3 * row[c] + row[c + 1];
            out[2 * c + 2] = row[c] + 3 * row[c + 1];
        }
        out[ow - 1] = 3 * row[w - 1] + right;
    };
    // Handles the first and last output rows, whose second source row lies outside the picture. A
    // constant outside row would have the horizontal sum 4 * fill, as its weights add up to 4;
    // without a fill the row's own sums stand in.
    auto outer = [&](const int32_t* hs, uint8_t* out) {
        for (int x = 0; x < ow; ++x) out[x] = static_cast<uint8_t>((3 * hs[x] + (fill >= 0 ? 4 * fill : hs[x]) + k) >> 4);
    };
    // The sums of row 0 must be in prev before the loop, which computes only the row below at each
    // step.
    sums(s, prev);
    outer(prev, d);
    for (int r = 0; r + 1 < h; ++r) {
        sums(s + static_cast<ptrdiff_t>(r + 1) * w, next);
        // Source rows r and r + 1 produce output rows 2r + 1 and 2r + 2, leaving rows 0 and 2h - 1
        // to outer. Sums of 40 above and 80 below give 207 >> 4 = 12 and 287 >> 4 = 17 with rnd 0.
        uint8_t* d1 = d + static_cast<ptrdiff_t>(2 * r + 1) * ow;
        uint8_t* d2 = d1 + ow;
        for (int x = 0; x < ow; ++x) {
            d1[x] = static_cast<uint8_t>((3 * prev[x] + next[x] + k) >> 4);
            d2[x] = static_cast<uint8_t>((prev[x] + 3 * next[x] + k) >> 4);
        }
        // Swapping the pointers lets each source row be summed once. It also leaves the last row's
        // sums in prev, where the closing call to outer expects them.
        std::swap(prev, next);
    }
    outer(prev, d + static_cast<ptrdiff_t>(2 * h - 1) * ow);
}

// Args: width, height, fill value (negative: edge repetition).
void BM_H263UpsampleFour_8u(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int32_t fill = static_cast<int32_t>(state.range(2));
    const std::vector<uint8_t> src = randomPlane(static_cast<size_t>(w * h), 2);
    std::vector<uint8_t> dst(static_cast<size_t>(4 * w * h));
    // Two lines of 2 * w sums each, allocated here so that the timed reference loop does no
    // allocation.
    std::vector<int32_t> rows(static_cast<size_t>(4 * w));
    qevbench::compare(
        state,
        [&] {
            qeviUpsampleFour_H263_8u_C1R(src.data(), w, RoiSize{w, h}, dst.data(), 2 * w, 0, fill);
            benchmark::ClobberMemory();
        },
        [&] {
            refUpsample(src.data(), w, h, dst.data(), 0, fill, rows.data(), rows.data() + 2 * w);
            benchmark::ClobberMemory();
        },
        static_cast<int64_t>(4) * w * h);
}
BENCHMARK(BM_H263UpsampleFour_8u)
    ->ArgNames({"w", "h", "fill"})
    ->Args({352, 288, -1})
    ->Args({352, 288, 16})
    ->Args({176, 144, -1})
    ->Args({16, 16, -1});

// ---- 16-bit pair ----

constexpr int kBlocks = 64;

// Blocks lie one after another, 256 source and 64 destination samples apiece. The steps 16 and 8
// count samples.
QEV_SCALAR void refDownsample16(const int16_t* s, int16_t* d) {
    for (int b = 0; b < kBlocks; ++b) m::downsample16x16(s + 256 * b, 16, d + 64 * b, 8);
}

// Separable with the outer rows and columns repeated, truncating divisions;
// the corners copied.
QEV_SCALAR void refUpsample16(const int16_t* s, int16_t* d) {
    // The vertical pass comes first and keeps its sums at four times the sample scale; the
    // horizontal pass then divides once by 16.
    for (int b = 0; b < kBlocks; ++b, s += 64, d += 256) {
        int32_t v[16][8];
        for (int y = 0; y < 16; ++y) {
            // Even output rows lean on the source row above, odd ones on the row below, clamped to
            // the block. Row 4 uses source rows 2 and 1, row 5 uses 2 and 3, and row 15 uses row 7
            // twice.
            const int r = y >> 1, nb = (y & 1) != 0 ? std::min(r + 1, 7) : std::max(r - 1, 0);
            for (int c = 0; c < 8; ++c) v[y][c] = 3 * s[r * 8 + c] + s[nb * 8 + c];
        }
        for (int y = 0; y < 16; ++y)
            for (int c = 0; c < 8; ++c) {
                const int32_t l = v[y][std::max(c - 1, 0)], r = v[y][std::min(c + 1, 7)];
                // The division must not become a shift, because sums can be negative: for -20,
                // (-20 + 8) / 16 is 0 while -12 >> 4 is -1.
                d[y * 16 + 2 * c] = static_cast<int16_t>((3 * v[y][c] + l + 8) / 16);
                d[y * 16 + 2 * c + 1] = static_cast<int16_t>((3 * v[y][c] + r + 8) / 16);
            }
        // The corners need an explicit copy since the formula changes negative values there: a
        // corner of -3 would give (-48 + 8) / 16 = -2.
        d[0] = s[0];
        d[15] = s[7];
        d[240] = s[56];
        d[255] = s[63];
    }
}

// One body serves both directions. Each buffer is sized for the 16x16 side, so the 8x8 side uses
// only its first quarter.
template <bool Down>
void BM_H263Resample16(benchmark::State& state) {
    qevtest::Rng rng(3);
    std::vector<int16_t> src(256 * kBlocks), dst(256 * kBlocks);
    for (int16_t& v : src) v = static_cast<int16_t>(rng.range(-255, 255));
    qevbench::compare(
        state,
        [&] {
            for (int b = 0; b < kBlocks; ++b) {
                // The steps passed here are in bytes, 32 and 16 for rows of sixteen and eight
                // 16-bit samples, while the block offsets still count samples.
                if constexpr (Down)
                    qeviDownsampleFour16x16_H263_16s_C1R(src.data() + 256 * b, 32, dst.data() + 64 * b, 16);
                else
                    qeviUpsampleFour8x8_H263_16s_C1R(src.data() + 64 * b, 16, dst.data() + 256 * b, 32);
            }
            benchmark::ClobberMemory();
        },
        [&] {
            if constexpr (Down) refDownsample16(src.data(), dst.data());
            else refUpsample16(src.data(), dst.data());
            benchmark::ClobberMemory();
        },
        static_cast<int64_t>(kBlocks) * 512);
    state.counters["blocks_per_call"] = kBlocks;
}
BENCHMARK(BM_H263Resample16<true>)->Name("BM_H263DownsampleFour16x16_16s");
BENCHMARK(BM_H263Resample16<false>)->Name("BM_H263UpsampleFour8x8_16s");

// ---- spatial-scalability interpolation ----

QEV_SCALAR void refSpatial(const uint8_t* s, int w, int h, uint8_t* d, int type, int32_t* rows) {
    // Type 3 doubles both directions through the separable loop, with upward rounding of halves
    // and edge repetition. The other types double one direction: type 2 keeps the width and so the
    // step w, type 1 writes rows of 2 * w.
    if (type == 3) refUpsample(s, w, h, d, 1, -1, rows, rows + 2 * w);
    else m::spatialInterpolation(s, w, w, h, d, type == 2 ? w : 2 * w, type);
}

// Args: type, width, height, destination offset.
void BM_H263SpatialInterpolation(benchmark::State& state) {
    const int32_t type = static_cast<int32_t>(state.range(0));
    const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    const ptrdiff_t offset = state.range(3);
    const int ow = type == 2 ? w : 2 * w;
    const std::vector<uint8_t> src = randomPlane(static_cast<size_t>(w * h), 4);
    // Sized for type 3, the largest output, plus spare bytes so that a shifted start stays inside
    // the buffer.
    std::vector<uint8_t> dst(static_cast<size_t>(4 * w * h) + 16);
    std::vector<int32_t> rows(static_cast<size_t>(4 * w));
    qevbench::compare(
        state,
        [&] {
            qeviSpatialInterpolation_H263_8u_C1R(src.data(), w, RoiSize{w, h}, dst.data() + offset, ow, type);
            benchmark::ClobberMemory();
        },
        [&] {
            refSpatial(src.data(), w, h, dst.data() + offset, type, rows.data());
            benchmark::ClobberMemory();
        },
        static_cast<int64_t>(w) * h * (type == 3 ? 4 : 2));
}
// The extra case with offset 1 starts the output one byte later, to time type 1 at a different
// destination alignment.
BENCHMARK(BM_H263SpatialInterpolation)
    ->ArgNames({"type", "w", "h", "off"})
    ->ArgsProduct({{1, 2, 3}, {176}, {144}, {0}})
    ->Args({1, 176, 144, 1});

// ---- reference picture resampling (time only) ----

// Args: source width, source height, destination width, destination height, warped.
void BM_H263Resample(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int wd = static_cast<int>(state.range(2)), hd = static_cast<int>(state.range(3));
    const std::vector<uint8_t> y = randomPlane(static_cast<size_t>(w * h), 5), cb = randomPlane(static_cast<size_t>(w * h / 4), 6),
                               cr = randomPlane(static_cast<size_t>(w * h / 4), 7);
    // The chroma planes have half the luma width and height, hence a quarter of its size.
    std::vector<uint8_t> dy(static_cast<size_t>(wd * hd)), dcb(dy.size() / 4), dcr(dy.size() / 4);
    // The warp vectors stay zero unless the last benchmark argument asks for the warped set.
    int16_t warp[8] = {};
    if (state.range(4) != 0) {
        const int16_t warped[8] = {3, -2, -5, 4, 6, 1, -3, 7};
        std::copy(warped, warped + 8, warp);
    }
    for (auto _ : state) {
        qeviResample_H263_8u_P3R(y.data(), w, RoiSize{w, h}, cb.data(), w / 2, cr.data(), w / 2, dy.data(), wd,
                                 RoiSize{wd, hd}, dcb.data(), wd / 2, dcr.data(), wd / 2, warp, 1, 0, 3, nullptr);
        benchmark::ClobberMemory();
    }
    // Counts output bytes only, luma plus two quarter-size chroma planes: 352x288 gives 152064 per
    // iteration. Multiplying by 3 before halving keeps the count exact.
    state.SetBytesProcessed(state.iterations() * wd * hd * 3 / 2);
}
BENCHMARK(BM_H263Resample)
    ->ArgNames({"w", "h", "wd", "hd", "warp"})
    ->Args({352, 288, 352, 288, 1})
    ->Args({704, 576, 352, 288, 0})
    ->Args({176, 144, 352, 288, 0});

}  // namespace
