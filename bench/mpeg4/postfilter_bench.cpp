// MPEG-4 post-processing filters against the plain scalar loops of
// tests/support/mpeg4_postfilter_model.h in the same run: the deblocking of
// every 8-sample edge stretch of one kind in a 64x64 plane of 8x8 blocks whose
// levels step by a few QP (both modes occur), the deringing thresholds of one
// macroblock and the smoothing of one 8x8 block of picture-like content.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/mpeg4_postfilter_model.h"
#include "support/random.h"

namespace {

namespace m = qevtest::mpeg4post;

#define QEV_SCALAR __attribute__((noipa, optimize("no-tree-vectorize", "no-tree-slp-vectorize")))

constexpr int kPlane = 64;
constexpr int32_t kQp = 8, kThr1 = 2, kThr2 = 6;

// 8x8 blocks at levels up to 3 QP apart, flat within +-1, some with a ramp.
std::vector<uint8_t> blockPlane(uint64_t seed) {
    qevtest::Rng rng(seed);
    const int blocks = kPlane / 8;
    std::vector<int> level(static_cast<size_t>(blocks * blocks)), slope(level.size());
    for (size_t i = 0; i < level.size(); ++i) {
        level[i] = 128 + static_cast<int>(rng.range(-3 * kQp, 3 * kQp));
        slope[i] = rng.range(0, 2) == 0 ? static_cast<int>(rng.range(-8, 8)) : 0;
    }
    std::vector<uint8_t> p(kPlane * kPlane);
    for (int y = 0; y < kPlane; ++y)
        for (int x = 0; x < kPlane; ++x) {
            const size_t b = static_cast<size_t>((y / 8) * blocks + x / 8);
            const int v = level[b] + slope[b] * (x % 8) + static_cast<int>(rng.range(-1, 1));
            p[static_cast<size_t>(kPlane * y + x)] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    return p;
}

// ---- Deblocking ----

QEV_SCALAR void refDeblock(uint8_t* plane, const std::vector<ptrdiff_t>& edges, bool vertical) {
    const ptrdiff_t across = vertical ? 1 : kPlane, along = vertical ? kPlane : 1;
    for (ptrdiff_t o : edges)
        for (int i = 0; i < 8; ++i) {
            uint8_t* p = plane + o + i * along;
            std::array<int, 10> s;
            for (int k = 0; k < 10; ++k) s[static_cast<size_t>(k)] = p[(k - 5) * across];
            m::deblockLine(s, kQp, kThr1, kThr2);
            for (int k = 1; k <= 8; ++k) p[(k - 5) * across] = static_cast<uint8_t>(s[static_cast<size_t>(k)]);
        }
}

template <bool Vertical>
void BM_Mpeg4PostDeblocking(benchmark::State& state) {
    // Each pass filters the plane again; as the edges smooth out, the
    // reference loop takes its early exits more often, so the ratio is a lower bound.
    std::vector<uint8_t> planes[2] = {blockPlane(1), blockPlane(1)};
    std::vector<ptrdiff_t> edges;
    for (int e = 8; e < kPlane; e += 8)
        for (int s = 0; s < kPlane; s += 8) edges.push_back(Vertical ? kPlane * s + e : kPlane * e + s);
    qevbench::compare(
        state,
        [&] {
            for (ptrdiff_t o : edges) {
                if constexpr (Vertical) qeviFilterDeblocking8x8VerEdge_MPEG4_8u_C1IR(planes[0].data() + o, kPlane, kQp, kThr1, kThr2);
                else qeviFilterDeblocking8x8HorEdge_MPEG4_8u_C1IR(planes[0].data() + o, kPlane, kQp, kThr1, kThr2);
            }
            benchmark::ClobberMemory();
        },
        [&] {
            refDeblock(planes[1].data(), edges, Vertical);
            benchmark::ClobberMemory();
        },
        static_cast<int64_t>(edges.size()) * 80);
    state.counters["edges_per_call"] = static_cast<double>(edges.size());
}
BENCHMARK(BM_Mpeg4PostDeblocking<false>)->Name("BM_Mpeg4PostDeblocking8x8HorEdge");
BENCHMARK(BM_Mpeg4PostDeblocking<true>)->Name("BM_Mpeg4PostDeblocking8x8VerEdge");

// ---- Deringing ----

QEV_SCALAR void refThresholds(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t* out) {
    std::array<int, 6> hi{}, lo{};
    for (int j = 0; j < 6; ++j) {
        const uint8_t* b = j == 4 ? cb : j == 5 ? cr : y + 8 * kPlane * (j >> 1) + 8 * (j & 1);
        int mx = 0, mn = 255;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                mx = std::max<int>(mx, b[r * kPlane + c]);
                mn = std::min<int>(mn, b[r * kPlane + c]);
            }
        hi[static_cast<size_t>(j)] = mx;
        lo[static_cast<size_t>(j)] = mn;
    }
    const std::array<int32_t, 6> t = m::deringThresholds(hi, lo);
    std::copy(t.begin(), t.end(), out);
}

void BM_Mpeg4PostDeringingThreshold(benchmark::State& state) {
    const std::vector<uint8_t> plane = blockPlane(2);
    const uint8_t* y = plane.data() + 8 * kPlane + 8;
    const uint8_t* cb = plane.data() + 32 * kPlane + 8;
    const uint8_t* cr = plane.data() + 32 * kPlane + 24;
    int32_t got[6], want[6];
    qevbench::compare(
        state,
        [&] {
            qeviFilterDeringingThreshold_MPEG4_8u_P3R(y, kPlane, cb, kPlane, cr, kPlane, got);
            benchmark::ClobberMemory();
        },
        [&] {
            refThresholds(y, cb, cr, want);
            benchmark::ClobberMemory();
        },
        384);
}
BENCHMARK(BM_Mpeg4PostDeringingThreshold);

QEV_SCALAR void refSmooth(const uint8_t* s, uint8_t* d, int32_t qp, int32_t t) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            d[y * kPlane + x] = static_cast<uint8_t>(
                m::deringSample([&](int yy, int xx) { return static_cast<int>(s[yy * kPlane + xx]); }, x, y, qp, t));
}

void BM_Mpeg4PostDeringingSmooth(benchmark::State& state) {
    // A block holding an edge: about half its samples are filtered.
    const std::vector<uint8_t> plane = blockPlane(3);
    const uint8_t* src = plane.data() + 9 * kPlane + 13;
    int32_t thresholds[6];
    qeviFilterDeringingThreshold_MPEG4_8u_P3R(src, kPlane, src, kPlane, src, kPlane, thresholds);
    const int32_t t = thresholds[0];
    std::vector<uint8_t> dst(plane.size()), dstRef(plane.size());
    qevbench::compare(
        state,
        [&] {
            qeviFilterDeringingSmooth8x8_MPEG4_8u_C1R(src, kPlane, dst.data(), kPlane, kQp, t);
            benchmark::ClobberMemory();
        },
        [&] {
            refSmooth(src, dstRef.data(), kQp, t);
            benchmark::ClobberMemory();
        },
        64);
}
BENCHMARK(BM_Mpeg4PostDeringingSmooth);

}  // namespace
