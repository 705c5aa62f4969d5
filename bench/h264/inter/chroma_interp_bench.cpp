// H.264 chroma interpolation: the exports against a plain scalar loop of
// clause 8.4.2.2.2 doing the same work, 8x8 and 4x4 blocks at several
// eighth-sample positions, 8-bit planar and interleaved and 16-bit planar (10-bit
// samples), data in cache.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/random.h"

namespace {

constexpr int32_t kPlane = 64;  // reference plane: 64 x 64 samples (128 bytes a row interleaved)

struct Position {
    int dx, dy;
};
constexpr Position kPositions[] = {{0, 0}, {4, 0}, {0, 4}, {3, 5}, {7, 7}};

std::vector<uint8_t> randomBytes(size_t n, uint64_t seed) {
    qevtest::Rng rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng.next());
    return v;
}

// The scalar reference, plain C++ the compiler may vectorise: W outputs a row,
// output x from the source elements at x * Pitch and Next further (Pitch 1 and
// Next 1 planar, Pitch 2 and Next 2 from interleaved rows into one plane, Pitch 1
// and Next 2 interleaved to interleaved), the one-dimensional positions and the
// full-sample copy as their own loops.
template <int W, int Pitch, int Next, typename Sample>
void scalarChromaFixed(const Sample* __restrict src, int32_t srcStep, Sample* __restrict dst, int32_t dstStep, int dx, int dy,
                       int h) {
    if (dx != 0 && dy != 0) {
        const int a = (8 - dx) * (8 - dy), b = dx * (8 - dy), c = (8 - dx) * dy, d = dx * dy;
        for (int y = 0; y < h; ++y, src += srcStep, dst += dstStep)
            for (int x = 0; x < W; ++x) {
                const Sample* r0 = src + x * Pitch;
                const Sample* r1 = r0 + srcStep;
                dst[x] = static_cast<Sample>((a * r0[0] + b * r0[Next] + c * r1[0] + d * r1[Next] + 32) >> 6);
            }
    } else if (dx != 0 || dy != 0) {
        const int f = dx + dy;
        const ptrdiff_t off = dx != 0 ? Next : srcStep;
        for (int y = 0; y < h; ++y, src += srcStep, dst += dstStep)
            for (int x = 0; x < W; ++x) {
                const Sample* r = src + x * Pitch;
                dst[x] = static_cast<Sample>(((8 - f) * r[0] + f * r[off] + 4) >> 3);
            }
    } else {
        for (int y = 0; y < h; ++y, src += srcStep, dst += dstStep)
            for (int x = 0; x < W; ++x) dst[x] = src[x * Pitch];
    }
}

// The reference for a square block of the benchmarked sizes (8 or 4).
template <int Pitch, int Next = Pitch, int Scale = 1, typename Sample>
void scalarChroma(const Sample* src, int32_t srcStep, Sample* dst, int32_t dstStep, int dx, int dy, int size) {
    if (size == 8) scalarChromaFixed<8 * Scale, Pitch, Next>(src, srcStep, dst, dstStep, dx, dy, size);
    else scalarChromaFixed<4 * Scale, Pitch, Next>(src, srcStep, dst, dstStep, dx, dy, size);
}

void BM_ChromaInterpPlanar(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const Position p = kPositions[state.range(1)];
    static const std::vector<uint8_t> ref = randomBytes(kPlane * kPlane, 1);
    std::vector<uint8_t> dst(16 * 16), dstRef(16 * 16);
    const uint8_t* src = ref.data() + 9 * kPlane + 13;
    qevbench::compare(
        state,
        [&] {
            qeviInterpolateChroma_H264_8u_C1R(src, kPlane, dst.data(), 16, p.dx, p.dy, RoiSize{size, size});
            benchmark::DoNotOptimize(dst.data());
        },
        [&] {
            scalarChroma<1>(src, kPlane, dstRef.data(), 16, p.dx, p.dy, size);
            benchmark::DoNotOptimize(dstRef.data());
        },
        size * size);
    state.SetLabel("dx " + std::to_string(p.dx) + " dy " + std::to_string(p.dy));
}

// Interleaved reference into planar U and V.
void BM_ChromaInterpC2P2(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const Position p = kPositions[state.range(1)];
    static const std::vector<uint8_t> ref = randomBytes(2 * kPlane * kPlane, 2);
    std::vector<uint8_t> u(16 * 16), v(16 * 16), uRef(16 * 16), vRef(16 * 16);
    const uint8_t* src = ref.data() + 9 * 2 * kPlane + 2 * 13;
    qevbench::compare(
        state,
        [&] {
            qeviInterpolateChroma_H264_8u_C2P2R(src, 2 * kPlane, u.data(), v.data(), 16, p.dx, p.dy,
                                                RoiSize{size, size});
            benchmark::DoNotOptimize(u.data());
            benchmark::DoNotOptimize(v.data());
        },
        [&] {
            scalarChroma<2>(src, 2 * kPlane, uRef.data(), 16, p.dx, p.dy, size);
            scalarChroma<2>(src + 1, 2 * kPlane, vRef.data(), 16, p.dx, p.dy, size);
            benchmark::DoNotOptimize(uRef.data());
            benchmark::DoNotOptimize(vRef.data());
        },
        2 * size * size);
    state.SetLabel("dx " + std::to_string(p.dx) + " dy " + std::to_string(p.dy));
}

// Interleaved reference into an interleaved destination, through the block
// record, reference area inside the frame.
void BM_ChromaInterpC2C2Block(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const Position p = kPositions[state.range(1)];
    static const std::vector<uint8_t> ref = randomBytes(2 * kPlane * kPlane, 3);
    std::vector<uint8_t> dst(32 * 16), dstRef(32 * 16);
    InterpolateBlockParams bp{};
    bp.pSrc[0] = ref.data();
    bp.srcStep = 2 * kPlane;
    bp.pDst[0] = dst.data();
    bp.dstStep = 32;
    bp.frameWidth = kPlane;
    bp.frameHeight = kPlane;
    bp.blockWidth = size;
    bp.blockHeight = size;
    bp.blockX = 16;
    bp.blockY = 8;
    bp.mvX = 8 * 5 + p.dx;  // five samples right, one row down, at the position's fraction
    bp.mvY = 8 * 1 + p.dy;
    const uint8_t* src = ref.data() + (8 + 1) * 2 * kPlane + 2 * (16 + 5);
    qevbench::compare(
        state,
        [&] {
            qeviInterpolateChromaBlock_H264_8u_C2C2R(&bp);
            benchmark::DoNotOptimize(dst.data());
        },
        [&] {
            // Both components of each pair, written interleaved.
            scalarChroma<1, 2, 2>(src, 2 * kPlane, dstRef.data(), 32, p.dx, p.dy, size);
            benchmark::DoNotOptimize(dstRef.data());
        },
        2 * size * size);
    state.SetLabel("dx " + std::to_string(p.dx) + " dy " + std::to_string(p.dy));
}

void positionsAndSizes(benchmark::internal::Benchmark* b) {
    for (int size : {8, 4})
        for (int i = 0; i < static_cast<int>(sizeof(kPositions) / sizeof(kPositions[0])); ++i) b->Args({size, i});
}

// 16-bit planar samples of 10 bits.
void BM_ChromaInterp16u(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const Position p = kPositions[state.range(1)];
    static const std::vector<uint16_t> ref = [] {
        const std::vector<uint8_t> bytes = randomBytes(2 * kPlane * kPlane, 4);
        std::vector<uint16_t> v(kPlane * kPlane);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>((bytes[2 * i] | bytes[2 * i + 1] << 8) & 1023);
        return v;
    }();
    std::vector<uint16_t> dst(16 * 16), dstRef(16 * 16);
    const uint16_t* src = ref.data() + 9 * kPlane + 13;
    const InterpolateParams16u params{src, kPlane, dst.data(), 16, p.dx, p.dy, RoiSize{size, size}, 10};
    qevbench::compare(
        state,
        [&] {
            qeviInterpolateChroma_H264_16u_C1R(&params);
            benchmark::DoNotOptimize(dst.data());
        },
        [&] {
            scalarChroma<1>(src, kPlane, dstRef.data(), 16, p.dx, p.dy, size);
            benchmark::DoNotOptimize(dstRef.data());
        },
        2 * size * size);
    state.SetLabel("dx " + std::to_string(p.dx) + " dy " + std::to_string(p.dy));
}

BENCHMARK(BM_ChromaInterpPlanar)->Apply(positionsAndSizes);
BENCHMARK(BM_ChromaInterp16u)->Apply(positionsAndSizes);
BENCHMARK(BM_ChromaInterpC2P2)->Apply(positionsAndSizes);
BENCHMARK(BM_ChromaInterpC2C2Block)->Apply(positionsAndSizes);

}  // namespace
