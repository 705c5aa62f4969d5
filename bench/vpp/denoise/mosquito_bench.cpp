// The mosquito-noise denoiser over a whole 1080p frame of 8x8 blocks with
// sharp steps and ringing beside them, against the plain scalar model doing
// the same work (both passes, the copies and the pixel filters).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/mosquito_denoise_model.h"
#include "support/random.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Blocks of one level, a third of them with a vertical or horizontal step and
// a decaying ringing beside it; the reference differs by small noise and a few
// strongly changed pixels.
void blockyFrames(std::vector<uint8_t>& ref, std::vector<uint8_t>& cur) {
    qevtest::Rng rng(47);
    const int bx = kWidth / 8, by = kHeight / 8;
    std::vector<int> level(static_cast<size_t>(bx * by)), step(level.size());
    for (size_t i = 0; i < level.size(); ++i) {
        level[i] = static_cast<int>(rng.range(30, 225));
        step[i] = rng.range(0, 2) == 0 ? static_cast<int>(rng.range(1, 14)) : 0;
    }
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const size_t b = static_cast<size_t>((y / 8) * bx + x / 8), i = static_cast<size_t>(y) * kWidth + x;
            int v = level[b];
            const int s = step[b];
            if (s != 0) {
                const int d = (s <= 7 ? x % 8 - s : y % 8 - (s - 7));
                const int dist = d >= 0 ? d : -d - 1;
                v += (d >= 0 ? 40 : -40) + (dist % 2 == 0 ? 1 : -1) * std::max(0, 12 - 4 * dist);
            }
            v += static_cast<int>(rng.range(-2, 2));
            cur[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            int f = cur[i] + static_cast<int>(rng.range(-2, 2));
            if (rng.range(0, 60) == 0) f += static_cast<int>(rng.range(-40, 40));
            ref[i] = static_cast<uint8_t>(std::clamp(f, 0, 255));
        }
}

void BM_FilterDenoiseMosquito_8u_C1R_1080p(benchmark::State& state) {
    std::vector<uint8_t> ref(static_cast<size_t>(kWidth) * kHeight), cur(ref.size()), dst(ref.size()),
        expected(ref.size());
    blockyFrames(ref, cur);
    DenoiseMosquitoState* st = nullptr;
    if (qeviFilterDenoiseMosquitoInitAlloc_8u_C1(&st, {kWidth, kHeight}) != QEV_OK) {
        state.SkipWithError("no state");
        return;
    }
    const uint8_t* planes[2] = {ref.data(), cur.data()};
    const RoiRect roi{0, 0, kWidth, kHeight};
    qevtest::MosquitoModel model;
    auto run = [&] {
        return qeviFilterDenoiseMosquito_8u_C1R(planes, kWidth, dst.data(), kWidth, {kWidth, kHeight}, &roi, st);
    };
    auto reference = [&] {
        model.run(ref.data(), cur.data(), kWidth, expected.data(), kWidth, kWidth, kHeight, 0, 0, kWidth, kHeight);
    };
    reference();
    if (run() != QEV_OK || dst != expected) state.SkipWithError("library and scalar model differ");
    qevbench::compare(
        state,
        [&] {
            run();
            benchmark::ClobberMemory();
        },
        [&] {
            reference();
            benchmark::ClobberMemory();
        },
        int64_t{kWidth} * kHeight);
    qeviFilterDenoiseMosquitoFree_8u_C1(st);
}

BENCHMARK(BM_FilterDenoiseMosquito_8u_C1R_1080p)->Unit(benchmark::kMillisecond);

}  // namespace
