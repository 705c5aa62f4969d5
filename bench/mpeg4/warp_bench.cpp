// MPEG-4 global motion and sprites: each export against a plain scalar loop
// of the same formulas in the same run. Sprite brightness on a macroblock and
// a 720x576 picture; one-point luma and chroma warps of blocks across the
// reference's left edge (the translation kernel); the two-point affine warp of
// 16x16 luma and 8x8 chroma blocks; the global motion vector of a macroblock;
// and the perspective warp, which stays scalar, for reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"

namespace {

// Without these options GCC could vectorize a loop as simple as scalarBrightness, and the ratio
// would no longer be against scalar code.
#define QEV_SCALAR __attribute__((noinline, optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns")))

// The picture is 45 by 36 macroblocks of 16x16, which is where the 45 and 36 in the block walks
// come from. Chroma planes are taken as 360x288.
constexpr int32_t kW = 720, kH = 576;

// A smooth picture with edges.
std::vector<uint8_t> picture(int32_t w, int32_t h) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h);
    std::mt19937 gen(5);
    // Adds a ramp of 0..127, a checkerboard of 0 or 80 and noise of 0..7. The largest sum is 214,
    // so the cast to a byte does not wrap and the only sharp edges are those of the checkerboard.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            p[static_cast<size_t>(y) * w + x] =
                static_cast<uint8_t>(((x * 3 + y * 2) & 255) / 2 + ((x / 23 + y / 17) % 2) * 80 + gen() % 8);
    return p;
}

// The block is 16-byte aligned and spec() points 5 bytes into it, so a function given the record
// has to cope with an unaligned address. The next 16-byte boundary is at offset 16, which leaves
// 384 bytes behind it.
struct Record {
    alignas(16) uint8_t block[384 + 16];
    uint8_t* spec() { return block + 5; }
};

// The record of a GMC model over the 720x576 picture.
void initModel(Record& r, int32_t n, int32_t accuracy, const int32_t* du, const int32_t* dv, int32_t type = 2) {
    // Sprite and VOP are the same rectangle at the origin. The start values the scalar loops
    // compute below rely on this, as they contain no offset for either.
    const RoiRect sprite{0, 0, kW, kH}, vop{0, 0, kW, kH};
    qeviWarpInit_MPEG4(r.spec(), du, dv, n, type, accuracy, 1, 0, 5, &sprite, &vop);
}

// The affine steps, shift and rounding term of a record, for the scalar loops.
struct AffineFields {
    int32_t fc, gc, fr, gr, shift, round;
};
AffineFields affineFields(Record& r) {
    // Steps from the unaligned address to the next multiple of 16: an address ending in 5 advances
    // by 11. The offsets read below count from there and depend on the record's internal layout,
    // so they must change with it.
    const uint8_t* spec = r.spec() + ((0u - reinterpret_cast<uintptr_t>(r.spec())) & 15u);
    auto at = [spec](size_t offset) {
        int32_t v;
        std::memcpy(&v, spec + offset, 4);
        return v;
    };
    // The values are positional and must follow the member order of AffineFields, which is not the
    // order of the offsets. The callers unpack them by position too.
    return {at(284), at(288), at(276), at(280), at(292), at(272)};
}

// ---- scalar references ----

QEV_SCALAR void scalarBrightness(uint8_t* p, int32_t step, int32_t w, int32_t h, int32_t f) {
    // Turns a percentage into a factor with 10 fraction bits, rounded away from zero at halves.
    // For f = 7 it is 1024 + 7218 / 100 = 1096, and a sample of 100 becomes (109600 + 520) >> 10 =
    // 107.
    const int32_t m = 1024 + (f >= 0 ? 1024 * f + 50 : 1024 * f - 50) / 100;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t v = (p[static_cast<ptrdiff_t>(y) * step + x] * m + 520) >> 10;
            p[static_cast<ptrdiff_t>(y) * step + x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
}

// The edge-clamped sixteenth-sample interpolation, sample by sample.
inline uint8_t interpolate(const uint8_t* p, int32_t step, int32_t w, int32_t h, int32_t px, int32_t py, int32_t r) {
    // The shift rounds down and the mask keeps the rest, also for negative positions: px = -4
    // gives column -1 with a fraction of 12, that is -16 + 12.
    const int32_t xi = px >> 4, yi = py >> 4, fx = px & 15, fy = py & 15;
    // Above the first row or from the last row on, both rows are the same one, so the vertical
    // difference is zero and fy has no effect. No row outside the picture is read.
    int32_t top = yi, bottom = yi + 1;
    if (yi < 0) top = bottom = 0;
    else if (yi >= h - 1) top = bottom = h - 1;
    // Returns 16 times the interpolated sample. At the left and right edges it repeats the border
    // sample, which also keeps s[xi + 1] inside the row.
    auto across = [&](int32_t row) {
        const uint8_t* s = p + static_cast<ptrdiff_t>(row) * step;
        if (xi < 0) return 16 * s[0];
        if (xi >= w - 1) return 16 * s[w - 1];
        return 16 * s[xi] + fx * (s[xi + 1] - s[xi]);
    };
    const int32_t t = across(top), b = across(bottom);
    // The two passes scale by 16 each, hence the shift by 8. Samples 100 and 110 at fx = 8 give
    // 1680, and with equal rows and r = 127 the result is (26880 + 127) >> 8 = 105.
    return static_cast<uint8_t>((16 * t + r + fy * (b - t)) >> 8);
}

// A pure translation: the whole block shares one fraction, and positions are built as 16 * whole
// samples + sixteenths.
QEV_SCALAR void scalarTranslate(const uint8_t* src, int32_t srcStep, int32_t pw, int32_t ph, uint8_t* dst,
                                int32_t dstStep, int32_t n, int32_t x, int32_t y, int32_t fx, int32_t fy, int32_t r) {
    for (int32_t k = 0; k < n; ++k)
        for (int32_t c = 0; c < n; ++c)
            dst[static_cast<ptrdiff_t>(k) * dstStep + c] =
                interpolate(src, srcStep, pw, ph, 16 * (x + c) + fx, 16 * (y + k) + fy, r);
}

// The affine warp: numerators stepped per column and row, shifted, cut to the grid.
QEV_SCALAR void scalarAffine(const uint8_t* src, int32_t srcStep, int32_t pw, int32_t ph, uint8_t* dst,
                             int32_t dstStep, int32_t n, int32_t nf, int32_t ng, int32_t fc, int32_t gc, int32_t fr,
                             int32_t gr, int32_t shift, int32_t mask, int32_t r) {
    // Positions are linear in row and column, so additions replace a multiplication per sample.
    // The column loop works on copies, because nf and ng must still hold the start of the row when
    // the row step is added.
    for (int32_t k = 0; k < n; ++k, nf += fr, ng += gr) {
        int32_t f = nf, g = ng;
        for (int32_t c = 0; c < n; ++c, f += fc, g += gc)
            dst[static_cast<ptrdiff_t>(k) * dstStep + c] =
                interpolate(src, srcStep, pw, ph, (f >> shift) & mask, (g >> shift) & mask, r);
    }
}

// Sums, over the 256 luma samples, the warped position minus the sample's own position in units of
// 1 / s sample, then averages. With s = 4 and k = 9 the division by 512 covers the 256 samples and
// the step from quarter to half samples.
QEV_SCALAR void scalarGlobalMv(int32_t x, int32_t y, int32_t fc, int32_t fr, int32_t gc, int32_t gr, int32_t round,
                               int32_t shift, int32_t s, int32_t i0, int32_t j0, int32_t k, int16_t* mv) {
    int64_t sumF = 0, sumG = 0;
    for (int32_t r = 0; r < 16; ++r)
        for (int32_t c = 0; c < 16; ++c) {
            sumF += ((fc * (x + c) + fr * (y + r) + round) >> shift) + i0 - s * (x + c);
            sumG += ((gc * (x + c) + gr * (y + r) + round) >> shift) + j0 - s * (y + r);
        }
    // Rounds to nearest with halves away from zero. For k = 9, a sum of 256 gives 1 and -256 gives
    // (-256 + 255) >> 9 = -1; the extra -1 for negative sums offsets the shift's rounding down.
    auto mean = [k](int64_t v) { return (v < 0 ? v + (int64_t{1} << (k - 1)) - 1 : v + (int64_t{1} << (k - 1))) >> k; };
    // Clamped while still 64 bits wide, so the narrowing to int16_t cannot wrap.
    mv[0] = static_cast<int16_t>(std::clamp<int64_t>(mean(sumF), -512, 511));
    mv[1] = static_cast<int16_t>(std::clamp<int64_t>(mean(sumG), -512, 511));
}

// ---- benchmarks ----

bool sameBlocks(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t n) {
    // Rows are 16 bytes apart for either block size, matching the destination step used below. For
    // 8x8 blocks the other 8 bytes of a row are left out of the comparison.
    for (int32_t k = 0; k < n; ++k)
        if (std::memcmp(a.data() + 16 * k, b.data() + 16 * k, static_cast<size_t>(n)) != 0) return false;
    return true;
}

void BM_SpriteBrightness(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    // Both sides work in place, so each needs its own copy. The change compounds from pass to
    // pass: with f = 7 a sample of 100 goes to 107, then 115, until it clips at 255.
    std::vector<uint8_t> a = picture(w, h), b = a;
    int32_t f = 7;
    qevbench::compare(
        state, [&] { qeviChangeSpriteBrightness_MPEG4_8u_C1IR(a.data(), w, w, h, f); },
        [&] { scalarBrightness(b.data(), w, w, h, f); }, int64_t{w} * h);
}
BENCHMARK(BM_SpriteBrightness)->Args({16, 16})->Args({kW, kH});

// One point, du = (-11, 5) half samples: a block 4 samples across the left edge.
void BM_WarpTranslateAcrossEdge(benchmark::State& state) {
    const bool chroma = state.range(0) != 0;
    const int32_t n = chroma ? 8 : 16;
    const std::vector<uint8_t> ref = picture(kW, kH);
    const int32_t du[1] = {chroma ? -9 : -11}, dv[1] = {5};
    Record r;
    initModel(r, 1, 2, du, dv);
    const RoiRect rect{2, 64, n, n};
    std::vector<uint8_t> d1(16 * 16), d2(16 * 16), out(16 * 16);
    // The chroma case reads the same buffer as a 360x288 plane, which fits well inside its 720x576
    // bytes.
    const int32_t pw = chroma ? kW / 2 : kW, ph = chroma ? kH / 2 : kH;
    // The same positions and rounding as the record's (static values of this model).
    const int32_t x = chroma ? 2 - 3 : 2 - 6, y = chroma ? 64 + 1 : 64 + 2, fx = chroma ? 12 : 8, fy = chroma ? 4 : 8;
    const int32_t round = chroma ? 126 : 127;
    auto opt = [&] {
        if (chroma)
            qeviWarpChroma_MPEG4_8u_P2R(ref.data(), kW / 2, ref.data(), kW / 2, d1.data(), 16, d2.data(), 16, &rect, r.spec());
        else
            qeviWarpLuma_MPEG4_8u_C1R(ref.data(), kW, d1.data(), 16, &rect, r.spec());
    };
    opt();
    scalarTranslate(ref.data(), chroma ? kW / 2 : kW, pw, ph, out.data(), 16, n, x, y, fx, fy, round);
    if (!sameBlocks(d1, out, n)) return state.SkipWithError("the scalar loop computes other samples");
    qevbench::compare(
        state, opt,
        [&] {
            // The chroma export fills two planes per call, so the reference runs twice to do equal
            // work.
            scalarTranslate(ref.data(), chroma ? kW / 2 : kW, pw, ph, out.data(), 16, n, x, y, fx, fy, round);
            if (chroma) scalarTranslate(ref.data(), kW / 2, pw, ph, out.data(), 16, n, x, y, fx, fy, round);
        });
}
BENCHMARK(BM_WarpTranslateAcrossEdge)->Arg(0)->Arg(1);

// Two points, a slight rotation and zoom at accuracy 3, blocks walking the picture.
void BM_WarpAffine(benchmark::State& state) {
    const bool chroma = state.range(0) != 0;
    const int32_t n = chroma ? 8 : 16;
    const std::vector<uint8_t> ref = picture(kW, kH);
    const int32_t du[2] = {7, -13}, dv[2] = {-4, 21};
    Record r;
    initModel(r, 2, 3, du, dv);
    const auto [fc, gc, fr, gr, shift, round] = affineFields(r);
    std::vector<uint8_t> d1(16 * 16), d2(16 * 16), out(16 * 16);
    const int32_t pw = chroma ? kW / 2 : kW, ph = chroma ? kH / 2 : kH;
    int32_t block = 0;
    auto rectAt = [&](int32_t i) {
        // Steps of 7 and 5 have no common factor with 45 and 36, so each coordinate takes all its
        // values. Together they repeat after 180 blocks, the least common multiple.
        const int32_t mbx = (i * 7) % 45, mby = (i * 5) % 36;
        return RoiRect{mbx * n, mby * n, n, n};
    };
    // A counter of its own lets the scalar side walk the same blocks as the export, however many
    // calls the timing gives either one.
    int32_t refBlock = 0;
    auto opt = [&] {
        const RoiRect rect = rectAt(block++);
        if (chroma)
            qeviWarpChroma_MPEG4_8u_P2R(ref.data(), kW / 2, ref.data(), kW / 2, d1.data(), 16, d2.data(), 16, &rect, r.spec());
        else
            qeviWarpLuma_MPEG4_8u_C1R(ref.data(), kW, d1.data(), 16, &rect, r.spec());
    };
    auto scalar = [&] {
        const RoiRect rect = rectAt(refBlock++);
        // Start numerators of the block (sprite and VOP at the origin, accuracy 3).
        if (chroma) {
            // 4 * x + 1 is twice the luma position 2 * x + 1/2 of a chroma sample, and the final
            // shift grows by 2 to match. Were fc the identity step 16 << shift, the 1 would add a
            // quarter chroma sample, which the -16 * den term takes back when den is 1 << shift.
            // The 2 << shift is half of the divisor, for rounding.
            const int32_t u = 4 * rect.x + 1, v = 4 * rect.y + 1;
            const int32_t den = 1024, rI0 = 8 * du[0], rJ0 = 8 * dv[0];
            const int32_t nf = fc * u + fr * v + (2 * rI0 - 16) * den + (2 << shift);
            const int32_t ng = gc * u + gr * v + (2 * rJ0 - 16) * den + (2 << shift);
            for (int p = 0; p < 2; ++p)
                scalarAffine(ref.data(), kW / 2, pw, ph, out.data(), 16, n, nf, ng, 4 * fc, 4 * gc, 4 * fr, 4 * gr,
                             shift + 2, -1, 128 - 1);
        } else {
            // 8 * du turns half samples into sixteenths: 7 becomes 56, or 3.5 samples. The block's
            // corner is then added through the column and row steps.
            const int32_t nf = (8 * du[0] << shift) + fc * rect.x + fr * rect.y + round;
            const int32_t ng = (8 * dv[0] << shift) + gc * rect.x + gr * rect.y + round;
            scalarAffine(ref.data(), kW, pw, ph, out.data(), 16, n, nf, ng, fc, gc, fr, gr, shift, -1, 128 - 1);
        }
    };
    // Checks 1620 blocks, nine rounds of the 180 positions, before any timing. opt and scalar must
    // be called in pairs here so that their counters name the same block.
    for (int32_t i = 0; i < 45 * 36; ++i) {
        opt();
        scalar();
        if (!sameBlocks(d1, out, n)) return state.SkipWithError("the scalar loop computes other samples");
    }
    qevbench::compare(state, opt, scalar);
}
BENCHMARK(BM_WarpAffine)->Arg(0)->Arg(1);

void BM_CalcGlobalMV(benchmark::State& state) {
    const int32_t du[2] = {7, -13}, dv[2] = {-4, 21};
    Record r;
    initModel(r, 2, 1, du, dv);
    const auto [fc, gc, fr, gr, shift, round] = affineFields(r);
    int16_t mv[2], ref[2];
    int32_t i = 0, j = 0;
    auto opt = [&] {
        qeviCalcGlobalMV_MPEG4(16 * (i % 45), 16 * (i % 36), mv, r.spec());
        ++i;
        benchmark::DoNotOptimize(mv);
    };
    auto scalar = [&] {
        // The steps go in as fc, fr, gc, gr, unlike the order in which they were unpacked. The
        // offsets are in quarter samples to match s = 4: 8 * 7 >> 2 = 14, which is 3.5 samples.
        scalarGlobalMv(16 * (j % 45), 16 * (j % 36), fc, fr, gc, gr, round, shift, 4, 8 * du[0] >> 2, 8 * dv[0] >> 2, 9,
                       ref);
        ++j;
        benchmark::DoNotOptimize(ref);
    };
    for (int32_t k = 0; k < 45 * 36; ++k) {
        opt();
        scalar();
        if (mv[0] != ref[0] || mv[1] != ref[1]) return state.SkipWithError("the scalar loop computes other vectors");
    }
    qevbench::compare(state, opt, scalar);
}
BENCHMARK(BM_CalcGlobalMV);

// Perspective luma, scalar on both sides: the export's cost per block.
void BM_WarpPerspectiveLuma(benchmark::State& state) {
    const std::vector<uint8_t> ref = picture(kW, kH);
    const int32_t du[4] = {10, -30, 20, 45}, dv[4] = {-12, 25, -40, 50};
    Record r;
    initModel(r, 4, 3, du, dv, 1);
    std::vector<uint8_t> d1(16 * 16);
    int32_t i = 0;
    // Runs its own loop instead of compare(), so this benchmark reports no ref_ns or speedup
    // counters.
    for (auto _ : state) {
        const RoiRect rect{16 * ((i * 7) % 45), 16 * ((i * 5) % 36), 16, 16};
        ++i;
        qeviWarpLuma_MPEG4_8u_C1R(ref.data(), kW, d1.data(), 16, &rect, r.spec());
        benchmark::DoNotOptimize(d1.data());
    }
}
BENCHMARK(BM_WarpPerspectiveLuma);

}  // namespace
