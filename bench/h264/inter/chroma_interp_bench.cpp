// H.264 chroma interpolation: the exports against a plain scalar loop of
// clause 8.4.2.2.2 doing the same work, 8x8 and 4x4 blocks at several
// eighth-sample positions, 8-bit planar and interleaved and 16-bit planar (10-bit
// samples), data in cache.
#include <benchmark/benchmark.h>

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

// The scalar reference: one formula for every position, elements Pitch
// samples apart in the source row (1 planar, 2 interleaved); a plain loop the
// compiler may vectorise.
template <int Pitch, typename Sample>
void scalarChroma(const Sample* src, int32_t srcStep, Sample* dst, int32_t dstStep, int dx, int dy, int w, int h) {
    const int a = (8 - dx) * (8 - dy), b = dx * (8 - dy), c = (8 - dx) * dy, d = dx * dy;
    for (int y = 0; y < h; ++y) {
        const Sample* r0 = src + y * srcStep;
        const Sample* r1 = r0 + srcStep;
        Sample* out = dst + y * dstStep;
        for (int x = 0; x < w; ++x) {
            const int i = x * Pitch;
            out[x] = static_cast<Sample>((a * r0[i] + b * r0[i + Pitch] + c * r1[i] + d * r1[i + Pitch] + 32) >> 6);
        }
    }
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
            scalarChroma<1>(src, kPlane, dstRef.data(), 16, p.dx, p.dy, size, size);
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
            scalarChroma<2>(src, 2 * kPlane, uRef.data(), 16, p.dx, p.dy, size, size);
            scalarChroma<2>(src + 1, 2 * kPlane, vRef.data(), 16, p.dx, p.dy, size, size);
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
            const int a = (8 - p.dx) * (8 - p.dy), b = p.dx * (8 - p.dy), c = (8 - p.dx) * p.dy, d = p.dx * p.dy;
            for (int y = 0; y < size; ++y) {
                const uint8_t* r0 = src + y * 2 * kPlane;
                const uint8_t* r1 = r0 + 2 * kPlane;
                for (int x = 0; x < 2 * size; ++x)
                    dstRef[y * 32 + x] =
                        static_cast<uint8_t>((a * r0[x] + b * r0[x + 2] + c * r1[x] + d * r1[x + 2] + 32) >> 6);
            }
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
            scalarChroma<1>(src, kPlane, dstRef.data(), 16, p.dx, p.dy, size, size);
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
