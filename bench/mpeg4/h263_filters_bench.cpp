// The H.261 loop filter, the H.263 deblocking and block-boundary filters and
// the PB-frame backward prediction, each against the plain scalar loops of
// tests/support/h26x_filters_model.h in the same run. Loop filter: the 64
// blocks of a 64x64 plane; edge filters: every edge of one kind in a 64x64
// plane of 8x8 blocks whose levels step around the thresholds of QP 8; PB
// prediction: one block at an odd column of a 64-byte-wide plane.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/h26x_filters_model.h"
#include "support/random.h"

namespace {

namespace m = qevtest::h26x;

// The reference loops stay scalar: the vectorizer would turn the model's
// loops along an edge into vector code.
#define QEV_SCALAR __attribute__((noipa, optimize("no-tree-vectorize", "no-tree-slp-vectorize")))

constexpr int kPlane = 64;

std::vector<uint8_t> randomPlane(uint64_t seed) {
    qevtest::Rng rng(seed);
    std::vector<uint8_t> p(kPlane * kPlane);
    for (uint8_t& v : p) v = static_cast<uint8_t>(rng.range(0, 255));
    return p;
}

// ---- H.261 loop filter ----

QEV_SCALAR void refLoopFilter(const uint8_t* src, uint8_t* dst) {
    for (int b = 0; b < 64; ++b) {
        const ptrdiff_t o = (b / 8) * 8 * kPlane + (b % 8) * 8;
        m::loopFilter8x8(src + o, kPlane, dst + o, kPlane);
    }
}

void BM_H261LoopFilter(benchmark::State& state) {
    const std::vector<uint8_t> src = randomPlane(1);
    std::vector<uint8_t> dst(src.size());
    qevbench::compare(
        state,
        [&] {
            for (int b = 0; b < 64; ++b) {
                const ptrdiff_t o = (b / 8) * 8 * kPlane + (b % 8) * 8;
                qeviFilter8x8_H261_8u_C1R(src.data() + o, kPlane, dst.data() + o, kPlane);
            }
            benchmark::ClobberMemory();
        },
        [&] {
            refLoopFilter(src.data(), dst.data());
            benchmark::ClobberMemory();
        },
        64 * 64);
    state.counters["blocks_per_call"] = 64;
}
BENCHMARK(BM_H261LoopFilter);

// ---- H.263 edge filters ----

constexpr int32_t kQp = 8;

// 8x8 blocks whose levels differ by steps up to 3 x the strength, with a
// little noise.
std::vector<uint8_t> blockPlane() {
    qevtest::Rng rng(8);
    const int blocks = kPlane / 8;
    const int32_t s = m::kStrength[kQp];
    std::vector<int> level(static_cast<size_t>(blocks * blocks));
    for (int& l : level) l = 128 + static_cast<int>(rng.range(-12 * s, 12 * s));
    std::vector<uint8_t> p(kPlane * kPlane);
    for (int y = 0; y < kPlane; ++y)
        for (int x = 0; x < kPlane; ++x) {
            const int v = level[static_cast<size_t>((y / 8) * blocks + x / 8)] + static_cast<int>(rng.range(-2, 2));
            p[static_cast<size_t>(kPlane * y + x)] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    return p;
}

QEV_SCALAR void refEdges(uint8_t* plane, const std::vector<ptrdiff_t>& edges, bool boundary, bool vertical, int lines) {
    for (ptrdiff_t o : edges) {
        if (boundary)
            m::blockBoundaryEdge(plane + o, kPlane, vertical);
        else
            m::deblockEdge(plane + o, kPlane, vertical, lines, lines == 8 ? m::kStrength[kQp] : -1);
    }
}

enum EdgeForm { kDeblock8Hor, kDeblock8Ver, kDeblock16Hor, kDeblock16Ver, kBoundaryHor, kBoundaryVer };

template <EdgeForm F>
void BM_H263Edge(benchmark::State& state) {
    constexpr bool hor = F == kDeblock8Hor || F == kDeblock16Hor || F == kBoundaryHor;
    constexpr int lines = F == kDeblock8Hor || F == kDeblock8Ver ? 8 : 16;
    // The plane is filtered again on every pass. The kernels do not branch on
    // sample values; the reference loop does, and runs fastest once the edges
    // have been smoothed, so the ratio is a lower bound.
    std::vector<uint8_t> planes[2] = {blockPlane(), blockPlane()};
    std::vector<ptrdiff_t> edges;
    for (int e = 8; e < kPlane; e += 8)
        for (int s = 0; s < kPlane; s += lines) edges.push_back(hor ? kPlane * e + s : kPlane * s + e);
    qevbench::compare(
        state,
        [&] {
            uint8_t* plane = planes[0].data();
            for (ptrdiff_t o : edges) {
                uint8_t* q = plane + o;
                if constexpr (F == kDeblock8Hor) qeviFilterDeblocking8x8HorEdge_H263_8u_C1IR(q, kPlane, kQp);
                else if constexpr (F == kDeblock8Ver) qeviFilterDeblocking8x8VerEdge_H263_8u_C1IR(q, kPlane, kQp);
                else if constexpr (F == kDeblock16Hor) qeviFilterDeblocking16x16HorEdge_H263_8u_C1IR(q, kPlane);
                else if constexpr (F == kDeblock16Ver) qeviFilterDeblocking16x16VerEdge_H263_8u_C1IR(q, kPlane);
                else if constexpr (F == kBoundaryHor) qeviFilterBlockBoundaryHorEdge_H263_8u_C1IR(q, kPlane);
                else qeviFilterBlockBoundaryVerEdge_H263_8u_C1IR(q, kPlane);
            }
            benchmark::ClobberMemory();
        },
        [&] {
            refEdges(planes[1].data(), edges, F == kBoundaryHor || F == kBoundaryVer, !hor, lines);
            benchmark::ClobberMemory();
        },
        static_cast<int64_t>(edges.size()) * lines * 4);
    state.counters["edges_per_call"] = static_cast<double>(edges.size());
}
BENCHMARK(BM_H263Edge<kDeblock8Hor>)->Name("BM_H263Deblocking8x8HorEdge");
BENCHMARK(BM_H263Edge<kDeblock8Ver>)->Name("BM_H263Deblocking8x8VerEdge");
BENCHMARK(BM_H263Edge<kDeblock16Hor>)->Name("BM_H263Deblocking16x16HorEdge");
BENCHMARK(BM_H263Edge<kDeblock16Ver>)->Name("BM_H263Deblocking16x16VerEdge");
BENCHMARK(BM_H263Edge<kBoundaryHor>)->Name("BM_H263BlockBoundaryHorEdge");
BENCHMARK(BM_H263Edge<kBoundaryVer>)->Name("BM_H263BlockBoundaryVerEdge");

// ---- PB-frame backward prediction ----

QEV_SCALAR void refAddBackPredPB(const uint8_t* s, uint8_t* d, int w, int h, int acc) {
    m::addBackPredPB(s, kPlane, w, h, d, kPlane, acc);
}

// Args: position code, width, height.
void BM_H263AddBackPredPB(benchmark::State& state) {
    const int32_t acc = static_cast<int32_t>(state.range(0));
    const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    const std::vector<uint8_t> ref = randomPlane(2);
    std::vector<uint8_t> dst = randomPlane(3);
    constexpr ptrdiff_t kOffset = 2 * kPlane + 3;
    qevbench::compare(
        state,
        [&] {
            qeviAddBackPredPB_H263_8u_C1R(ref.data() + kOffset, kPlane, RoiSize{w, h}, dst.data() + kOffset, kPlane, acc);
            benchmark::ClobberMemory();
        },
        [&] {
            refAddBackPredPB(ref.data() + kOffset, dst.data() + kOffset, w, h, acc);
            benchmark::ClobberMemory();
        },
        static_cast<int64_t>(w) * h);
}
BENCHMARK(BM_H263AddBackPredPB)
    ->ArgNames({"acc", "w", "h"})
    ->ArgsProduct({{0, 1, 2, 3}, {16}, {16}})
    ->ArgsProduct({{0, 1, 2, 3}, {8}, {8}})
    ->ArgsProduct({{0, 3}, {13}, {5}});

}  // namespace
