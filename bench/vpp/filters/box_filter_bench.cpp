// The 8-bit 3x3 box mean of a 1080p picture (the denoiser's use of the box
// filter) and the 5x5 one, against a plain separable scalar loop: three- or
// five-row column sums, then the horizontal sum of each window and the same
// rounding formula.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/compare.h"
#include "support/random.h"
#include "vpp/filters/box_filter.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

struct Picture {
    explicit Picture(int border)
        : border(border),
          step(kWidth + 2 * border),
          src(static_cast<size_t>(step) * (kHeight + 2 * border)),
          dst(static_cast<size_t>(kWidth) * kHeight),
          sums(static_cast<size_t>(step)) {
        qevtest::Rng rng(11);
        for (uint8_t& v : src) v = static_cast<uint8_t>(rng.next());
    }
    const uint8_t* first() const { return src.data() + static_cast<size_t>(border) * step + border; }
    int border;
    int32_t step;
    std::vector<uint8_t> src, dst;
    std::vector<uint16_t> sums;
};

// The scalar reference, kept scalar.
__attribute__((noinline, optimize("no-tree-vectorize"))) void scalarBox(Picture& p, int taps) {
    const int r = taps / 2;
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* top = p.first() + static_cast<ptrdiff_t>(y - r) * p.step - r;
        for (int k = 0; k < kWidth + 2 * r; ++k) {
            int s = 0;
            for (int j = 0; j < taps; ++j) s += top[static_cast<ptrdiff_t>(j) * p.step + k];
            p.sums[static_cast<size_t>(k)] = static_cast<uint16_t>(s);
        }
        uint8_t* out = p.dst.data() + static_cast<size_t>(y) * kWidth;
        for (int x = 0; x < kWidth; ++x) {
            int s = 0;
            for (int i = 0; i < taps; ++i) s += p.sums[static_cast<size_t>(x + i)];
            const int m = taps == 3 ? ((s + 5) * 7281) >> 16 : (((s + 13) * 10485) >> 16) >> 2;
            out[x] = static_cast<uint8_t>(m);
        }
    }
}

// Argument: the mask size code, 33 or 55.
void BM_FilterBox_8u_C1R_1080p(benchmark::State& state) {
    const auto mask = static_cast<int32_t>(state.range(0));
    const int taps = mask == 33 ? 3 : 5;
    Picture p(2);
    scalarBox(p, taps);
    const std::vector<uint8_t> ref = p.dst;
    auto run = [&] {
        return qev::ownFilterBox_8u_C1R(p.first(), p.step, p.dst.data(), kWidth, RoiSize{kWidth, kHeight}, mask);
    };
    if (run() != QEV_OK || ref != p.dst) state.SkipWithError("library and scalar loop differ");
    qevbench::compare(
        state,
        [&] {
            run();
            benchmark::ClobberMemory();
        },
        [&] {
            scalarBox(p, taps);
            benchmark::ClobberMemory();
        },
        int64_t{kWidth} * kHeight);
}

BENCHMARK(BM_FilterBox_8u_C1R_1080p)->Arg(33)->Arg(55)->Unit(benchmark::kMicrosecond);

}  // namespace
