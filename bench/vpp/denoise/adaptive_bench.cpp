// The adaptive denoiser with a 3x3 window over a whole 720p frame (the
// vector path) in each mode, against a plain scalar loop doing the same work:
// the current frame's window sum and the thresholded sums and counts of the
// first and third frames, then the reciprocal multiply.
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

constexpr int kWidth = 1280, kHeight = 720;
// The comparison is strict: a difference of 9 is accepted and one of 10 is not.
constexpr int32_t kThreshold = 10;

// Three frames of a smooth scene with texture, each with its own sensor noise.
std::vector<uint8_t> noisyFrame(int seed) {
    std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight);
    // Only the noise depends on the seed; the scene below is the same for every frame.
    qevtest::Rng rng(static_cast<uint64_t>(seed));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double v = 120 + 60 * std::sin(x / 83.0) * std::cos(y / 61.0);
            // About a third of the 96x64 tiles carry a fine texture of 0 to 24 levels.
            if ((x / 96 + y / 64) % 3 == 0) v += ((x * 5 + y * 3) % 13) * 2.0;
            v += static_cast<double>(rng.range(-8, 8));
            p[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    return p;
}

__attribute__((noinline, optimize("no-tree-vectorize"))) void scalarDenoise(const uint8_t* const frames[3],
                                                                            uint8_t* dst, int mode,
                                                                            const uint16_t* recip) {
    const int w = kWidth, h = kHeight;
    // The 3x3 window would leave the frame at its border, so the first and last rows, and below
    // them the first and last columns, are copied from the current frame.
    std::copy_n(frames[1], w, dst);
    std::copy_n(frames[1] + static_cast<size_t>(h - 1) * w, w, dst + static_cast<size_t>(h - 1) * w);
    for (int y = 1; y < h - 1; ++y) {
        const size_t row = static_cast<size_t>(y) * w;
        dst[row] = frames[1][row];
        dst[row + w - 1] = frames[1][row + w - 1];
        for (int x = 1; x < w - 1; ++x) {
            const size_t i = row + x;
            const int c = frames[1][i];
            uint32_t s[3] = {}, n[3] = {};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // A negative offset wraps around in size_t, and the unsigned addition still
                    // ends at the right index. It cannot fall outside the frame because the border
                    // is excluded.
                    const size_t j = i + static_cast<ptrdiff_t>(dy) * w + dx;
                    s[1] += frames[1][j];
                    // Visits frames 0 and 2 only. The current frame's nine samples were summed
                    // above without a threshold.
                    for (int k = 0; k < 3; k += 2)
                        if (std::abs(c - frames[k][j]) < kThreshold) {
                            s[k] += frames[k][j];
                            ++n[k];
                        }
                }
            uint32_t t = s[1], count = 9;
            // If neither neighbour has a sample within the threshold, the result is the current
            // window's mean alone. Otherwise mode bit 0 for the first frame and bit 1 for the
            // third choose between its accepted samples and its single sample at this position.
            // With mode 1, n[0] = 5 and n[2] = 0, count is 9 + 5 + 1 = 15.
            if (n[0] + n[2] != 0) {
                t += (mode & 1 ? s[0] : frames[0][i]) + (mode & 2 ? s[2] : frames[2][i]);
                count += (mode & 1 ? n[0] : 1) + (mode & 2 ? n[2] : 1);
            }
            // count runs from 9 to 27, so the table must reach index 27. The product fits in 32
            // bits, since t is at most 27 * 255 = 6885 and an entry at most 65535.
            dst[i] = static_cast<uint8_t>((t * recip[count]) >> 16);
        }
    }
}

void BM_FilterDenoiseAdaptive_8u_C1R_720p(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const std::vector<uint8_t> first = noisyFrame(1), cur = noisyFrame(2), third = noisyFrame(3);
    const uint8_t* frames[3] = {first.data(), cur.data(), third.data()};
    std::vector<uint8_t> dst(cur.size()), ref(cur.size());
    DenoiseAdaptiveState* st = nullptr;
    if (qeviFilterDenoiseAdaptiveInitAlloc_8u_C1(&st, {kWidth, kHeight}, {1, 1}) != QEV_OK) {
        state.SkipWithError("no state");
        return;
    }
    const RoiRect roi{0, 0, kWidth, kHeight};
    auto run = [&] {
        return qeviFilterDenoiseAdaptive_8u_C1R(frames, kWidth, dst.data(), kWidth, {kWidth, kHeight}, &roi, {1, 1},
                                                kThreshold, mode, st);
    };
    // Uses the reciprocals held in the library's state, so both sides round alike and the outputs
    // can be compared exactly.
    scalarDenoise(frames, ref.data(), mode, st->pRecip);
    if (run() != QEV_OK || dst != ref) state.SkipWithError("library and scalar loop differ");
    qevbench::compare(
        state,
        [&] {
            run();
            benchmark::ClobberMemory();
        },
        [&] {
            scalarDenoise(frames, ref.data(), mode, st->pRecip);
            benchmark::ClobberMemory();
        },
        int64_t{kWidth} * kHeight);
    // Must come after the comparison, because the scalar side reads pRecip from the state as well.
    qeviFilterDenoiseAdaptiveFree_8u_C1(st);
}

// Modes 0 to 3 cover each combination of the two mode bits.
BENCHMARK(BM_FilterDenoiseAdaptive_8u_C1R_720p)->ArgName("mode")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
