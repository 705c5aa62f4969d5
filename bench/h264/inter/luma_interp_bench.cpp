// 8-bit and 16-bit H.264 luma interpolation against a plain scalar loop of
// clause 8.4.2.2.1 doing the same work: 16x16, 8x8 and 4x4 blocks (8-bit) and
// 16x16 and 8x8 blocks at depth 10 (16-bit) at all 16 positions, and the 8-bit
// block form on a reference across the frame's corner.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"

namespace {

inline int clipTo(int v, int maxValue) { return v < 0 ? 0 : (v > maxValue ? maxValue : v); }
inline int tap6(int e0, int e1, int e2, int e3, int e4, int e5) {
    return e0 - 5 * e1 + 20 * e2 + 20 * e3 - 5 * e4 + e5;
}

// The scalar reference of one position (DX, DY): plain loops over the block
// that compute the half samples the position needs by the six-tap formulas
// and their mean (row copies for the full sample); the centre keeps the b1 rows
// -2..h+2 of the block. The compiler may vectorise them.
template <int DX, int DY, typename Sample>
__attribute__((noinline)) void scalarLumaAt(const Sample* src, int srcStep, Sample* dst, int dstStep, int w, int h,
                                            int maxValue) {
    auto P = [&](int x, int y) { return int{src[y * srcStep + x]}; };
    auto clip = [maxValue](int v) { return clipTo(v, maxValue); };
    auto b1 = [&](int x, int y) { return tap6(P(x - 2, y), P(x - 1, y), P(x, y), P(x + 1, y), P(x + 2, y), P(x + 3, y)); };
    auto h1 = [&](int x, int y) { return tap6(P(x, y - 2), P(x, y - 1), P(x, y), P(x, y + 1), P(x, y + 2), P(x, y + 3)); };
    auto half = [&](int v) { return clip((v + 16) >> 5); };
    auto mean = [](int a, int b) { return (a + b + 1) >> 1; };
    constexpr bool kCentre = (DX == 2 && DY != 0) || (DY == 2 && DX != 0);  // f, i, j, k, q
    int mid[21][16];
    if constexpr (DX == 0 && DY == 0) {
        for (int y = 0; y < h; ++y) std::memcpy(dst + y * dstStep, src + y * srcStep, sizeof(Sample) * w);
        return;
    }
    if constexpr (kCentre)
        for (int y = -2; y < h + 3; ++y)
            for (int x = 0; x < w; ++x) mid[y + 2][x] = b1(x, y);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v;
            if constexpr (DY == 0) {  // a, b, c
                v = half(b1(x, y));
                if constexpr (DX != 2) v = mean(v, P(x + DX / 2, y));
            } else if constexpr (DX == 0) {  // d, h, n
                v = half(h1(x, y));
                if constexpr (DY != 2) v = mean(v, P(x, y + DY / 2));
            } else if constexpr (!kCentre) {  // e, g, p, r
                v = mean(half(b1(x, y + DY / 2)), half(h1(x + DX / 2, y)));
            } else {
                const int* c = &mid[y][x];
                v = clip((tap6(c[0], c[16], c[32], c[48], c[64], c[80]) + 512) >> 10);  // j
                if constexpr (DX == 2 && DY != 2) v = mean(v, half(mid[y + 2 + DY / 2][x]));  // f, q
                if constexpr (DY == 2 && DX != 2) v = mean(v, half(h1(x + DX / 2, y)));     // i, k
            }
            dst[y * dstStep + x] = static_cast<Sample>(v);
        }
}

// The reference of position (dx, dy) for samples up to maxValue.
template <typename Sample>
void scalarLuma(const Sample* src, int srcStep, Sample* dst, int dstStep, int dx, int dy, int w, int h,
                int maxValue = 255) {
    using Fn = void (*)(const Sample*, int, Sample*, int, int, int, int);
    static constexpr Fn kAt[16] = {
        scalarLumaAt<0, 0, Sample>, scalarLumaAt<1, 0, Sample>, scalarLumaAt<2, 0, Sample>, scalarLumaAt<3, 0, Sample>,
        scalarLumaAt<0, 1, Sample>, scalarLumaAt<1, 1, Sample>, scalarLumaAt<2, 1, Sample>, scalarLumaAt<3, 1, Sample>,
        scalarLumaAt<0, 2, Sample>, scalarLumaAt<1, 2, Sample>, scalarLumaAt<2, 2, Sample>, scalarLumaAt<3, 2, Sample>,
        scalarLumaAt<0, 3, Sample>, scalarLumaAt<1, 3, Sample>, scalarLumaAt<2, 3, Sample>, scalarLumaAt<3, 3, Sample>,
    };
    kAt[dy * 4 + dx](src, srcStep, dst, dstStep, w, h, maxValue);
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
