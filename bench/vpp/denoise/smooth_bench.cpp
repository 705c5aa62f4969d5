// The smoothing denoiser over a whole 1080p picture of natural-looking content
// (smooth shading, objects with sharp outlines, a little noise; about a fifth
// of the samples are edges) against plain scalar loops doing the same steps:
// separable box means, the Roberts-cross edge map and the masked 3x3 blend.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/random.h"

namespace {

// Builds one repeatable synthetic picture, filters it with a hand-written scalar denoiser and with
// the library call, checks that the two outputs match byte for byte, and times one against the
// other. The scalar run comes first because it fills both the reference picture and the edge map
// from which the share of edge samples is counted. Inside it the box means feed only the edge map;
// the final blend averages source samples and uses the map as a mask.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr int32_t kThreshold = 2;

// The generator's seed is fixed, so the picture and its edge share stay the same from run to run.
std::vector<uint8_t> naturalPicture() {
    std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight);
    qevtest::Rng rng(5);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double v = 110 + 50 * std::sin(x / 97.0) * std::cos(y / 71.0) + 0.02 * x;
            // Objects: discs and bars with their own level.
            if ((x / 160 + y / 120) % 3 == 0 && std::hypot(x % 160 - 80, y % 120 - 60) < 45) v += 60;
            // Bars cover rows 80..119 of each 200 and columns 200..399 of each 400.
            if ((y / 40) % 5 == 2 && (x / 200) % 2 == 1) v -= 45;
            // Texture in some areas (foliage, fabric), mild noise everywhere.
            if ((x / 240 + y / 180) % 4 == 1) v += ((x * 7 + y * 13) % 11) * 1.5;
            v += static_cast<double>(rng.range(-2, 2));
            // Converting a double far outside 0..255 to uint8_t is undefined, so the clamp has to
            // come before the cast.
            p[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    return p;
}

// The scalar denoiser for a region that is the whole picture, kept scalar.
struct ScalarDenoiser {
    std::vector<uint8_t> box = std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight);
    std::vector<uint8_t> edge = std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight);
    // Column sums of the three rows around the current one, at most 3 * 255 = 765 each,
    // overwritten for each y.
    std::vector<uint16_t> sums = std::vector<uint16_t>(kWidth);

    // src and dst must not overlap: the blend still reads src in the row above after that row of
    // dst has been written.
    __attribute__((noinline, optimize("no-tree-vectorize"))) void run(const uint8_t* src, uint8_t* dst) {
        const int w = kWidth, h = kHeight;
        for (int y = 1; y < h - 1; ++y) {
            const uint8_t* r = src + static_cast<size_t>(y - 1) * w;
            for (int x = 0; x < w; ++x)
                sums[static_cast<size_t>(x)] = static_cast<uint16_t>(r[x] + r[x + w] + r[x + 2 * w]);
            uint8_t* b = box.data() + static_cast<size_t>(y) * w;
            for (int x = 1; x < w - 1; ++x) {
                const int s =
                    sums[static_cast<size_t>(x - 1)] + sums[static_cast<size_t>(x)] + sums[static_cast<size_t>(x + 1)];
                // Rounded division by 9 through a multiply, 7281 being just under 65536 / 9: a sum
                // of 904 gives 100 and 905 gives 101.
                b[x] = static_cast<uint8_t>(((s + 5) * 7281) >> 16);
            }
            b[0] = b[1];
            b[w - 1] = b[w - 2];
        }
        // Rows 0 and h - 1 have no full window, yet the edge map reads them, so they repeat the
        // nearest inner row.
        std::copy_n(box.data() + w, w, box.data());
        std::copy_n(box.data() + static_cast<size_t>(h - 2) * w, w, box.data() + static_cast<size_t>(h - 1) * w);
        for (int y = 0; y < h; ++y) {
            const uint8_t* b = box.data() + static_cast<size_t>(y) * w;
            uint8_t* e = edge.data() + static_cast<size_t>(y) * w;
            for (int x = 0; x < w; ++x) {
                // The last row and column lack the lower or right sample the cross needs; marking
                // them as edges also keeps them out of their neighbours' means.
                if (y == h - 1 || x == w - 1) {
                    e[x] = 255;
                    continue;
                }
                const int d1 = std::abs(b[x] - b[x + w + 1]), d2 = std::abs(b[x + 1] - b[x + w]);
                // One diagonal is enough: at threshold 2, means of 100 and 102 mark an edge, 100
                // and 101 do not.
                e[x] = d1 >= kThreshold || d2 >= kThreshold ? 255 : 0;
            }
        }
        // Reciprocals 65536 / n in 16-bit fixed point, indexed by the number of samples averaged.
        // Entry 1 is 65535, so a lone sample of 200 comes out as 199.
        static const uint32_t kRecip[10] = {1, 65535, 32768, 21845, 16384, 13107, 10923, 9362, 8192, 7282};
        std::copy_n(src, w, dst);
        std::copy_n(src + static_cast<size_t>(h - 1) * w, w, dst + static_cast<size_t>(h - 1) * w);
        for (int y = 1; y < h - 1; ++y) {
            const size_t row = static_cast<size_t>(y) * w;
            dst[row] = src[row];
            dst[row + w - 1] = src[row + w - 1];
            for (int x = 1; x < w - 1; ++x) {
                const size_t i = row + x;
                if (edge[i]) {
                    dst[i] = src[i];
                    continue;
                }
                // n ends at 1 or more, since the centre has just passed the edge test and counts
                // itself; entry 0 of the table is not reached.
                uint32_t total = 0, n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const size_t j = i + static_cast<ptrdiff_t>(dy) * w + dx;
                        if (!edge[j]) {
                            total += src[j];
                            ++n;
                        }
                    }
                dst[i] = static_cast<uint8_t>(std::min<uint32_t>(255, (total * kRecip[n]) >> 16));
            }
        }
    }
};

void BM_FilterDenoiseSmooth_8u_C1R_1080p(benchmark::State& state) {
    const std::vector<uint8_t> src = naturalPicture();
    std::vector<uint8_t> dst(src.size()), ref(src.size());
    std::vector<uint8_t> work(2 * static_cast<size_t>(kHeight + 3) * (kWidth + 3));
    const RoiRect roi{0, 0, kWidth, kHeight};
    ScalarDenoiser scalar;
    auto run = [&] {
        return qeviFilterDenoiseSmooth_8u_C1R(src.data(), kWidth, dst.data(), kWidth, RoiSize{kWidth, kHeight}, &roi,
                                              kThreshold, work.data());
    };
    scalar.run(src.data(), ref.data());
    if (run() != QEV_OK || dst != ref) state.SkipWithError("library and scalar loop differ");
    // Includes the last row and column, which are marked whatever the content.
    const auto edges = std::count(scalar.edge.begin(), scalar.edge.end(), 255);
    qevbench::compare(
        state,
        [&] {
            run();
            benchmark::ClobberMemory();
        },
        [&] {
            scalar.run(src.data(), ref.data());
            benchmark::ClobberMemory();
        },
        int64_t{kWidth} * kHeight);
    state.counters["edge_share"] = static_cast<double>(edges) / static_cast<double>(src.size());
}

BENCHMARK(BM_FilterDenoiseSmooth_8u_C1R_1080p)->Unit(benchmark::kMicrosecond);

}  // namespace
