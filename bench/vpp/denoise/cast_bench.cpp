// The CAST denoisers over a 1080p picture with the default parameters (4x4
// blocks), where about half of the blocks move and the rest hold still with a
// little noise, against a plain scalar loop doing the same work block by block:
// motion count, weight update, then the blend or the clamped similarity filter.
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

constexpr int kWidth = 1920, kHeight = 1080;

struct Scene {
    // One step in bytes shared by the three planes: 1920 for a single plane and 3840 for packed
    // 4:2:2.
    int rowBytes;
    std::vector<uint8_t> cur, prev, edge;
};

// A smooth scene with texture; the previous frame is the same scene with
// sensor noise in still areas and shifted content in moving ones. The edge
// plane is the local gradient.
Scene makeScene(int rowBytes) {
    Scene s{rowBytes, {}, {}, {}};
    const size_t n = static_cast<size_t>(rowBytes) * kHeight;
    s.cur.resize(n);
    s.prev.resize(n);
    s.edge.resize(n);
    qevtest::Rng rng(9);
    const auto scene = [](int x, int y) {
        double v = 120 + 60 * std::sin(x / 71.0) * std::cos(y / 53.0);
        if ((x / 120 + y / 90) % 3 == 0) v += ((x * 7 + y * 5) % 17) * 2.0;
        return v;
    };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < rowBytes; ++x) {
            const size_t i = static_cast<size_t>(y) * rowBytes + x;
            // The sum's parity makes a checkerboard of 48x36 byte patches, so about half of them
            // move. Both sides divide evenly into the 4x4 blocks of every component, 8 bytes wide
            // for packed luma and 16 for chroma, so no block straddles a boundary.
            const bool moving = ((x / 48) * 7 + (y / 36) * 3) % 2 == 0;
            s.cur[i] =
                static_cast<uint8_t>(std::clamp(scene(x, y) + static_cast<double>(rng.range(-3, 3)), 0.0, 255.0));
            // In still patches the frames differ only by noise of up to 3 in each, so by at most
            // 6, well under the motion limit of 16. Moving patches take displaced content and are
            // 20 brighter.
            const double before = moving ? scene(x + 23, y + 17) + 20 : scene(x, y);
            s.prev[i] = static_cast<uint8_t>(std::clamp(before + static_cast<double>(rng.range(-3, 3)), 0.0, 255.0));
        }
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < rowBytes; ++x) {
            const size_t i = static_cast<size_t>(y) * rowBytes + x;
            // Four bytes back is the same component in packed 4:2:2 as well. The first four bytes
            // of a row, and the whole first row in the next line, are compared with themselves and
            // add nothing.
            const int dx = std::abs(s.cur[i] - s.cur[i - (x >= 4 ? 4 : 0)]);
            const int dy = std::abs(s.cur[i] - s.cur[i - (y > 0 ? rowBytes : 0)]);
            s.edge[i] = static_cast<uint8_t>(std::min(255, dx + dy));
        }
    return s;
}

// One component of a row: sample j at byte base + stride * j, j < count.
struct Component {
    // count is the number of samples in a row of this component, which bounds the filter window;
    // threshold is its similarity limit.
    int base, stride, count, threshold;
};

// The default parameters: 16, 0, 8, 4, 4, 128, 16, 12, 6, 192.
__attribute__((noinline, optimize("no-tree-vectorize"))) void scalarBlock(const Scene& s, const Component& c, int j0,
                                                                          int y0, uint8_t* dst, uint8_t& entry) {
    // One sample that differs from the previous frame by more than 16 is enough to send the whole
    // block to the spatial filter; with none, the block is blended over time.
    int count = 0;
    for (int r = 0; r < 4; ++r)
        for (int j = j0; j < j0 + 4; ++j) {
            const size_t i = static_cast<size_t>(y0 + r) * s.rowBytes + c.base + c.stride * j;
            count += std::abs(s.cur[i] - s.prev[i]) > 16;
        }
    if (count == 0) {
        // A still block's weight grows by 4 per frame up to 200, as in 192, 196, 200, 200. An
        // entry below 128 restarts at 128.
        const int w = entry < 128 ? 128 : std::min(entry + 4, 200);
        entry = static_cast<uint8_t>(w);
        for (int r = 0; r < 4; ++r)
            for (int j = j0; j < j0 + 4; ++j) {
                const size_t i = static_cast<size_t>(y0 + r) * s.rowBytes + c.base + c.stride * j;
                // The previous frame counts w parts in 256. With cur 100, prev 104 and w 128 this
                // is (25600 + 512 + 128) >> 8 = 102.
                dst[i] = static_cast<uint8_t>((s.cur[i] * 256 + (s.prev[i] - s.cur[i]) * w + 128) >> 8);
            }
        return;
    }
    // Halving a weight of 192 leaves 96, below 128, so the next still frame starts again from 128.
    entry = entry < 128 ? 128 : static_cast<uint8_t>(entry >> 1);
    for (int r = 0; r < 4; ++r)
        for (int j = j0; j < j0 + 4; ++j) {
            const int y = y0 + r;
            const size_t i = static_cast<size_t>(y) * s.rowBytes + c.base + c.stride * j;
            const int centre = s.cur[i];
            int sum = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                // Rows and columns outside the picture repeat the edge sample, which can then
                // count more than once in sum and n.
                const int yy = std::clamp(y + dy, 0, kHeight - 1);
                for (int dj = -1; dj <= 1; ++dj) {
                    const int v = s.cur[static_cast<size_t>(yy) * s.rowBytes + c.base +
                                        c.stride * std::clamp(j + dj, 0, c.count - 1)];
                    // The centre always passes its own test, so n is at least 1 and the division
                    // below is defined.
                    if (std::abs(v - centre) < c.threshold) {
                        sum += v;
                        ++n;
                    }
                }
            }
            // Rounds to nearest: a sum of 305 over 3 samples gives (305 + 1) / 3 = 102.
            const int mean = (sum + n / 2) / n;
            // Near an edge the centre keeps half of the weight, elsewhere only 16 parts in 256.
            // With centre 100 and mean 108, the result is 104 on an edge and 108 off it.
            const int a = s.edge[i] > 8 ? 128 : 16;
            dst[i] = static_cast<uint8_t>((centre * a + mean * (256 - a) + 128) >> 8);
        }
}

void scalarPlane(const Scene& s, uint8_t* dst, uint8_t* history) {
    // The plane has 480 x 270 blocks, with one history entry each in row order.
    const Component plane{0, 1, kWidth, 12};
    for (int by = 0; by < kHeight / 4; ++by)
        for (int bx = 0; bx < kWidth / 4; ++bx)
            scalarBlock(s, plane, 4 * bx, 4 * by, dst, history[by * (kWidth / 4) + bx]);
}

void scalarYuv422(const Scene& s, uint8_t* dst, uint8_t* history) {
    const Component luma{0, 2, kWidth, 12}, u{1, 4, kWidth / 2, 6}, v{3, 4, kWidth / 2, 6};
    for (int r = 0; r < kHeight / 4; ++r)
        for (int g = 0; g < kWidth / 8; ++g) {
            // A group spans 16 bytes: two luma blocks and one block of each chroma component. Its
            // four entries are stored as luma, u, luma, v, so row 1, group 2 starts at 4 * (240 +
            // 2) = 968.
            uint8_t* e = history + 4 * (r * (kWidth / 8) + g);
            scalarBlock(s, luma, 8 * g, 4 * r, dst, e[0]);
            scalarBlock(s, luma, 8 * g + 4, 4 * r, dst, e[2]);
            scalarBlock(s, u, 4 * g, 4 * r, dst, e[1]);
            scalarBlock(s, v, 4 * g, 4 * r, dst, e[3]);
        }
}

template <bool Yuv422>
void BM_FilterDenoiseCAST_1080p(benchmark::State& state) {
    const Scene s = makeScene(Yuv422 ? 2 * kWidth : kWidth);
    const size_t entries = Yuv422 ? 4 * (kWidth / 8) * (kHeight / 4) : (kWidth / 4) * (kHeight / 4);
    // Each side owns a history because every run rewrites it. Both start at 192, so the first
    // outputs and updated histories must match exactly.
    std::vector<uint8_t> dst(s.cur.size()), ref(s.cur.size()), history(entries, 192), refHistory(entries, 192);
    auto run = [&] {
        return (Yuv422 ? qeviFilterDenoiseCASTYUV422_8u_C2R : qeviFilterDenoiseCAST_8u_C1R)(
            s.cur.data(), s.prev.data(), s.rowBytes, s.edge.data(), s.rowBytes, {kWidth, kHeight}, dst.data(),
            s.rowBytes, history.data(), nullptr);
    };
    auto scalar = [&] { (Yuv422 ? scalarYuv422 : scalarPlane)(s, ref.data(), refHistory.data()); };
    scalar();
    if (run() != QEV_OK || dst != ref || history != refHistory) state.SkipWithError("library and scalar loop differ");
    // Has to be counted after exactly one run, when moving blocks hold 96 and still ones 196. A
    // second run would lift a moving block from 96 to 128 and hide it.
    const auto moving = std::count_if(history.begin(), history.end(), [](uint8_t h) { return h < 128; });
    qevbench::compare(
        state,
        [&] {
            run();
            benchmark::ClobberMemory();
        },
        [&] {
            scalar();
            benchmark::ClobberMemory();
        },
        static_cast<int64_t>(s.cur.size()));
    state.counters["moving_share"] = static_cast<double>(moving) / static_cast<double>(entries);
}

// Replaces the template's name in the report with that of the library function being measured.
BENCHMARK(BM_FilterDenoiseCAST_1080p<false>)->Name("BM_FilterDenoiseCAST_8u_C1R_1080p")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilterDenoiseCAST_1080p<true>)
    ->Name("BM_FilterDenoiseCASTYUV422_8u_C2R_1080p")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
