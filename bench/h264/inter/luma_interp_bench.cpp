// 8-bit and 16-bit H.264 luma interpolation against a plain scalar loop of
// clause 8.4.2.2.1 doing the same work: 16x16, 8x8 and 4x4 blocks (8-bit) and
// 16x16 and 8x8 blocks at depth 10 (16-bit) at all 16 positions, and the 8-bit
// block form on a reference across the frame's corner.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"

namespace {

inline int clipTo(int v, int maxValue) { return v < 0 ? 0 : (v > maxValue ? maxValue : v); }
inline int tap6(int e0, int e1, int e2, int e3, int e4, int e5) {
    return e0 - 5 * e1 + 20 * e2 + 20 * e3 - 5 * e4 + e5;
}

// The scalar reference: the intermediate half samples a position needs, each
// computed once per block by the standard's formulas, then the position's mean.
// A plain loop, which the compiler may vectorise.
template <typename Sample>
__attribute__((noinline)) void scalarLuma(
    const Sample* src, int srcStep, Sample* dst, int dstStep, int dx, int dy, int w, int h, int maxValue = 255) {
    auto clip255 = [maxValue](int v) { return clipTo(v, maxValue); };
    auto P = [&](int x, int y) { return int{src[y * srcStep + x]}; };
    if (dx == 0 && dy == 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) dst[y * dstStep + x] = src[y * srcStep + x];
        return;
    }
    // b1 for rows -2..h+2 (the centre needs them all, b and s rows 0..h).
    int b1[21][16];
    const bool centre = (dx == 2 && dy != 0) || (dy == 2 && dx != 0);  // f, i, j, k, q
    const bool horiz = dx != 0;
    const int firstRow = centre ? -2 : 0, lastRow = centre ? h + 2 : h;
    if (horiz || centre)
        for (int y = firstRow; y <= lastRow; ++y)
            for (int x = 0; x < w; ++x)
                b1[y + 2][x] = tap6(P(x - 2, y), P(x - 1, y), P(x, y), P(x + 1, y), P(x + 2, y), P(x + 3, y));
    // h for columns 0..w (m is column x + 1).
    int hs[16][17];
    if (dy != 0 && dx != 2)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x <= w; ++x)
                hs[y][x] = clip255((tap6(P(x, y - 2), P(x, y - 1), P(x, y), P(x, y + 1), P(x, y + 2), P(x, y + 3)) + 16) >> 5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto b = [&](int row) { return clip255((b1[row + 2][x] + 16) >> 5); };
            auto j = [&] {
                return clip255((tap6(b1[y][x], b1[y + 1][x], b1[y + 2][x], b1[y + 3][x], b1[y + 4][x], b1[y + 5][x]) + 512) >> 10);
            };
            int v;
            switch (dy * 4 + dx) {
                case 1: v = (P(x, y) + b(y) + 1) >> 1; break;
                case 2: v = b(y); break;
                case 3: v = (P(x + 1, y) + b(y) + 1) >> 1; break;
                case 4: v = (P(x, y) + hs[y][x] + 1) >> 1; break;
                case 5: v = (b(y) + hs[y][x] + 1) >> 1; break;
                case 6: v = (b(y) + j() + 1) >> 1; break;
                case 7: v = (b(y) + hs[y][x + 1] + 1) >> 1; break;
                case 8: v = hs[y][x]; break;
                case 9: v = (hs[y][x] + j() + 1) >> 1; break;
                case 10: v = j(); break;
                case 11: v = (j() + hs[y][x + 1] + 1) >> 1; break;
                case 12: v = (P(x, y + 1) + hs[y][x] + 1) >> 1; break;
                case 13: v = (hs[y][x] + b(y + 1) + 1) >> 1; break;
                case 14: v = (j() + b(y + 1) + 1) >> 1; break;
                default: v = (hs[y][x + 1] + b(y + 1) + 1) >> 1; break;
            }
            dst[y * dstStep + x] = static_cast<Sample>(v);
        }
}

constexpr int kStep = 64;

// Whether two size x size blocks with rows 16 samples apart are equal.
template <typename Sample>
bool sameBlock(const Sample* a, const Sample* b, int size) {
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (a[y * 16 + x] != b[y * 16 + x]) return false;
    return true;
}

// Random samples of `bits` bits.
template <typename Sample = uint8_t>
struct Plane {
    explicit Plane(int bits = 8) : samples(kStep * kStep) {
        uint32_t s = 12345;
        for (auto& v : samples) v = static_cast<Sample>((s = s * 1103515245u + 12345u) >> (32 - bits));
    }
    std::vector<Sample> samples;
};

// Arguments: block size (square), position dy * 4 + dx.
void BM_LumaInterp(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0)), pos = static_cast<int>(state.range(1));
    const int dx = pos & 3, dy = pos >> 2;
    Plane<> ref;
    const uint8_t* src = &ref.samples[8 * kStep + 8];
    alignas(16) uint8_t out[16 * 16];
    // Both paths must give the same block before they are timed.
    uint8_t check[16 * 16];
    scalarLuma(src, kStep, check, 16, dx, dy, size, size);
    qeviInterpolateLuma_H264_8u_C1R(src, kStep, out, 16, dx, dy, {size, size});
    if (!sameBlock(out, check, size)) {
        state.SkipWithError("the scalar reference and the library differ");
        return;
    }
    qevbench::compare(
        state,
        [&] {
            qeviInterpolateLuma_H264_8u_C1R(src, kStep, out, 16, dx, dy, {size, size});
            benchmark::ClobberMemory();
        },
        [&] {
            scalarLuma(src, kStep, out, 16, dx, dy, size, size);
            benchmark::ClobberMemory();
        },
        int64_t{size} * size);
}
BENCHMARK(BM_LumaInterp)->ArgsProduct({{16, 8, 4}, benchmark::CreateDenseRange(0, 15, 1)})->ArgNames({"size", "pos"});

// Block form, 16x16 at position j, reference area across the top-left corner:
// the edge copy plus the kernel, against the scalar loop on a clamped copy.
void BM_LumaInterpBlockEdge(benchmark::State& state) {
    Plane<> ref;
    alignas(16) uint8_t out[16 * 16];
    InterpolateBlockParams p{};
    p.pSrc[0] = ref.samples.data();
    p.srcStep = kStep;
    p.pDst[0] = out;
    p.dstStep = 16;
    p.frameWidth = kStep;
    p.frameHeight = kStep;
    p.blockWidth = 16;
    p.blockHeight = 16;
    p.mvX = -4 * 5 + 2;
    p.mvY = -4 * 3 + 2;
    uint8_t area[21 * 21];
    qevbench::compare(
        state,
        [&] {
            qeviInterpolateLumaBlock_H264_8u_P1R(&p);
            benchmark::ClobberMemory();
        },
        [&] {
            for (int r = 0; r < 21; ++r)
                for (int c = 0; c < 21; ++c) {
                    const int y = r - 3 - 2, x = c - 5 - 2;
                    area[r * 21 + c] = ref.samples[(y < 0 ? 0 : y) * kStep + (x < 0 ? 0 : x)];
                }
            scalarLuma(&area[2 * 21 + 2], 21, out, 16, 2, 2, 16, 16);
            benchmark::ClobberMemory();
        },
        256);
}
BENCHMARK(BM_LumaInterpBlockEdge);

// 16-bit samples at depth 10. Arguments: block size (square), position dy * 4 + dx.
void BM_LumaInterp16u(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0)), pos = static_cast<int>(state.range(1));
    const int dx = pos & 3, dy = pos >> 2;
    Plane<uint16_t> ref(10);
    const uint16_t* src = &ref.samples[8 * kStep + 8];
    alignas(16) uint16_t out[16 * 16];
    uint16_t check[16 * 16];
    const InterpolateParams16u p{src, kStep, out, 16, dx, dy, RoiSize{size, size}, 10};
    scalarLuma(src, kStep, check, 16, dx, dy, size, size, 1023);
    qeviInterpolateLuma_H264_16u_C1R(&p);
    if (!sameBlock(out, check, size)) {
        state.SkipWithError("the scalar reference and the library differ");
        return;
    }
    qevbench::compare(
        state,
        [&] {
            qeviInterpolateLuma_H264_16u_C1R(&p);
            benchmark::ClobberMemory();
        },
        [&] {
            scalarLuma(src, kStep, out, 16, dx, dy, size, size, 1023);
            benchmark::ClobberMemory();
        },
        int64_t{size} * size * 2);
}
BENCHMARK(BM_LumaInterp16u)->ArgsProduct({{16, 8}, benchmark::CreateDenseRange(0, 15, 1)})->ArgNames({"size", "pos"});

}  // namespace
