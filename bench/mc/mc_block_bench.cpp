// The MC block families against plain scalar loops of the same formulas, in
// the same run: MC16x16, MC8x8, MC16x8UV and the 8x8 interleaved block with
// planar residuals, single and bidirectional, at FF, HF and HH (both
// references at that position), both roundings. Blocks sit at an odd column of
// a 64-byte-wide plane, data in cache. The reference loops take the block
// size, distance and position at run time, so the compiler keeps them scalar.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/random.h"

namespace {

constexpr int32_t kStep = 64;
constexpr int kOffset = 2 * kStep + 3;  // an unaligned block

std::vector<uint8_t> randomBytes(size_t n, uint64_t seed) {
    qevtest::Rng rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& s : v) s = static_cast<uint8_t>(rng.range(0, 255));
    return v;
}

std::vector<int16_t> randomResidual(size_t n, uint64_t seed) {
    qevtest::Rng rng(seed);
    std::vector<int16_t> v(n);
    for (auto& s : v) s = static_cast<int16_t>(rng.range(-300, 300));
    return v;
}

struct Planes {
    std::vector<uint8_t> refF = randomBytes(kStep * 24, 1);
    std::vector<uint8_t> refB = randomBytes(kStep * 24, 2);
    std::vector<uint8_t> dst = randomBytes(kStep * 24, 3);
    std::vector<uint8_t> dstRef = dst;
    std::vector<int16_t> residual = randomResidual(16 * 16, 4);  // packed rows of the block width
    std::vector<int16_t> residualV = randomResidual(8 * 8, 5);
    const uint8_t* f() const { return refF.data() + kOffset; }
    const uint8_t* b() const { return refB.data() + kOffset; }
};

inline uint8_t clampSample(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The prediction of sample (x, y) of the block at s; pos in McType order (0 FF,
// 1 FH, 2 HF, 3 HH), the horizontal neighbour dist bytes on.
inline int predictAt(const uint8_t* s, int32_t ss, int x, int y, int dist, int pos, int r) {
    const uint8_t* a = s + y * ss + x;
    switch (pos) {
        case 0:
            return a[0];
        case 1:
            return (a[0] + a[ss] + 1 - r) >> 1;
        case 2:
            return (a[0] + a[dist] + 1 - r) >> 1;
        default:
            return (a[0] + a[dist] + a[ss] + a[ss + dist] + 2 - r) >> 2;
    }
}

// One reference (b null) or the rounding-up average of two, plus the residual
// of byte x: packed rows of w values, or U and V planes of w / 2 values.
[[gnu::noipa]] void scalarMc(const uint8_t* f, const uint8_t* b, int32_t ss, const int16_t* u, const int16_t* v,
                             uint8_t* d, int32_t ds, int w, int h, int dist, int pos, int r) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int p = predictAt(f, ss, x, y, dist, pos, r);
            if (b) p = (p + predictAt(b, ss, x, y, dist, pos, r) + 1) >> 1;
            const int e = v ? ((x & 1) ? v : u)[y * (w / 2) + (x >> 1)] : u[y * w + x];
            d[y * ds + x] = clampSample(p + e);
        }
}

enum Family { kMC16x16, kMC8x8, kMC16x8UV, kP2C2_8x8 };

struct Shape {
    const char* name;
    int w, h, dist;
};
const Shape kShapes[] = {{"MC16x16", 16, 16, 1}, {"MC8x8", 8, 8, 1}, {"MC16x8UV", 16, 8, 2}, {"MC8x8 P2C2", 16, 8, 2}};

// args: family, 0 single / 1 bidirectional, McType (0, 8, 12; both references
// at it), rounding.
void BM_McBlock(benchmark::State& state) {
    const auto family = static_cast<Family>(state.range(0));
    const bool bidirectional = state.range(1) != 0;
    const int32_t mcType = static_cast<int32_t>(state.range(2)), rc = static_cast<int32_t>(state.range(3));
    const Shape& shape = kShapes[family];
    static Planes p;
    static const char* kPositions[4] = {"FF", "FH", "HF", "HH"};
    const char* position = kPositions[mcType >> 2];
    state.SetLabel(std::string(shape.name) + (bidirectional ? " B " + std::string(position) + "/" : " ") + position +
                   " R" + std::to_string(rc));
    const int16_t* u = p.residual.data();
    const int16_t* v = family == kP2C2_8x8 ? p.residualV.data() : nullptr;
    const int32_t residualStep = 2 * shape.w;
    auto run = [&] {
        uint8_t* d = p.dst.data();
        switch (family) {
            case kMC16x16:
                if (bidirectional)
                    qeviMC16x16B_8u_C1(p.f(), kStep, mcType, p.b(), kStep, mcType, u, residualStep, d, kStep, rc);
                else
                    qeviMC16x16_8u_C1(p.f(), kStep, u, residualStep, d, kStep, mcType, rc);
                break;
            case kMC8x8:
                if (bidirectional)
                    qeviMC8x8B_8u_C1(p.f(), kStep, mcType, p.b(), kStep, mcType, u, residualStep, d, kStep, rc);
                else
                    qeviMC8x8_8u_C1(p.f(), kStep, u, residualStep, d, kStep, mcType, rc);
                break;
            case kMC16x8UV:
                if (bidirectional)
                    qeviMC16x8BUV_8u_C1(p.f(), kStep, mcType, p.b(), kStep, mcType, u, residualStep, d, kStep, rc);
                else
                    qeviMC16x8UV_8u_C1(p.f(), kStep, u, residualStep, d, kStep, mcType, rc);
                break;
            case kP2C2_8x8:
                if (bidirectional)
                    qeviMC8x8B_16s8u_P2C2R(p.f(), kStep, mcType, p.b(), kStep, mcType, u, v, 16, d, kStep, rc);
                else
                    qeviMC8x8_16s8u_P2C2R(p.f(), kStep, u, v, 16, d, kStep, mcType, rc);
                break;
        }
        benchmark::DoNotOptimize(d);
    };
    qevbench::compare(
        state, run,
        [&] {
            scalarMc(p.f(), bidirectional ? p.b() : nullptr, kStep, u, v, p.dstRef.data(), kStep, shape.w, shape.h,
                     shape.dist, mcType >> 2, rc);
            benchmark::DoNotOptimize(p.dstRef.data());
        },
        shape.w * shape.h);
}
BENCHMARK(BM_McBlock)->ArgsProduct({{kMC16x16, kMC8x8, kMC16x8UV, kP2C2_8x8}, {0, 1}, {0, 8, 12}, {0, 1}});

}  // namespace
