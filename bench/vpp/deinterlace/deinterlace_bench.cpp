// The deinterlacers at 720x576 and 1920x1080 against the scalar models of
// support/deinterlace_model.h doing the same work, compiled as plain scalar
// loops (no auto-vectorization, no loops turned into library calls). Frames
// are a smooth picture with edges and noise; the previous and next frames are
// it moved by a pixel, so that the motion measure spreads over the ramp.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

// Set ahead of the support headers so that one which uses the macro gets this definition. Under
// GCC the attributes keep a function out of line and stop its loops from being vectorized or
// replaced by library calls such as memset.
#define QEV_MODEL_FN \
    __attribute__((noinline, optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns"))) inline
#include "support/compare.h"
#include "support/deinterlace_model.h"
#include "support/random.h"
#include "qevvc.h"
#include "vpp/deinterlace/deinterlace_kernels.h"

namespace {

namespace dm = qevtest::deint;

// A picture of width x height samples (bytesPerPixel interleaved), with two
// rows of margin above and below for the functions that read beyond the region.
struct Picture {
    // height leaves out the four margin rows, and step is in bytes with 32 of padding. A 720x576
    // picture of one byte per sample has step 752 and holds 752 * 580 = 436160 bytes.
    int32_t width, height, step;
    std::vector<uint8_t> data;
    // Members are initialized in the order they are declared, so step must stay declared before
    // data, whose size is computed from it.
    Picture(int32_t w, int32_t h, int bytesPerPixel, int shift, uint64_t seed)
        : width(w), height(h), step(w * bytesPerPixel + 32), data(static_cast<size_t>(step) * (h + 4)) {
        qevtest::Rng rng(seed);
        // The fill covers the margin rows and the padding at the end of each row too, so a read a
        // little outside the region meets picture content rather than zeros.
        for (int32_t y = -2; y < h + 2; ++y)
            for (int32_t x = 0; x < step; ++x) {
                // x counts bytes, not pixels. A picture with shift 1 has at x what one with shift
                // 0 has at x + 1, apart from the noise, which depends on the seed.
                const double u = x + shift, v = y;
                double s = 128 + 60 * std::sin(u / 17.0) + 40 * std::cos(v / 11.0);
                // Patches of 64 by 48 alternate in brightness, which gives the sharp edges: u =
                // 10, v = 10 gives 0 + 0 and is raised by 50, while u = 70, v = 10 gives 1 + 0 and
                // is not. Division truncates towards zero, so the rows above the picture continue
                // its first row of patches.
                if ((static_cast<int>(u) / 64 + static_cast<int>(v) / 48) % 2 == 0) s += 50;
                s += static_cast<double>(rng.range(-6, 6));
                // The sum can reach 128 + 60 + 40 + 50 + 6 = 284, and converting a double that
                // does not fit in uint8_t is undefined, so the clamp must come before the cast.
                data[static_cast<size_t>(y + 2) * step + x] = static_cast<uint8_t>(std::clamp(s, 0.0, 255.0));
            }
    }
    // Skips the two upper margin rows, so rows -2 to height + 1 can be addressed from the returned
    // pointer.
    uint8_t* origin() { return data.data() + 2 * static_cast<size_t>(step); }
    dm::Plane plane() { return dm::Plane{origin(), step}; }
    dm::OutPlane out() { return dm::OutPlane{origin(), step}; }
};

const int64_t kSizes[][2] = {{720, 576}, {1920, 1080}};

RoiSize roiOf(const benchmark::State& state) {
    return RoiSize{static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1))};
}

// Keeps the blend state together with the buffer given to its init call. Copying is deleted
// because a copied pointer would still refer to what was set up for the first object.
struct BlendState {
    alignas(8) uint8_t buffer[1056];
    DeinterlaceBlendState* state = nullptr;
    BlendState(int32_t t0, int32_t t1, double w0, double w1) {
        int32_t t[2] = {t0, t1};
        double w[2] = {w0, w1};
        qeviDeinterlaceBlendInit_8u_C1(RoiSize{3, 3}, t, w, &state, buffer);
    }
    BlendState(const BlendState&) = delete;
};

// state.range(2): 0 the per-sample ramp, 1 every weight 256, 2 every weight 0.
void BM_DeinterlaceBlend(benchmark::State& state, int ch) {
    const RoiSize roi = roiOf(state);
    const int64_t mode = state.range(2);
    // Equal thresholds leave no ramp between them. Mode 0 spreads the weights between 4 and 40,
    // mode 1 puts both thresholds at 0, and mode 2 puts both at 300, above any 8-bit value.
    const int32_t t0 = mode == 0 ? 4 : mode == 1 ? 0 : 300, t1 = mode == 0 ? 40 : t0;
    const BlendState bs(t0, t1, 0.0, 1.0);
    // The neighbours are shifted by one either way and have seeds of their own, so their noise
    // differs as well. dst and ref share a seed and therefore start out identical.
    Picture prev(roi.width, roi.height, ch, -1, 1), cur(roi.width, roi.height, ch, 0, 2),
        next(roi.width, roi.height, ch, 1, 3), dst(roi.width, roi.height, ch, 0, 4), ref(roi.width, roi.height, ch, 0, 4);
    state.SetLabel(mode == 0 ? "ramp" : mode == 1 ? "weights 256" : "weights 0");
    qevbench::compare(
        state,
        [&] {
            if (ch == 1) {
                // This call takes a single step for the three frames. cur.step serves them all
                // because the pictures were built with the same width and channel count.
                const uint8_t* frames[3] = {prev.origin(), cur.origin(), next.origin()};
                qeviDeinterlaceBlend_8u_C1(frames, cur.step, dst.origin(), dst.step, roi, 0, 0, 1, bs.state);
            } else {
                qeviDeinterlaceBlend_8u_C2(prev.origin(), prev.step, cur.origin(), cur.step, next.origin(), next.step,
                                           dst.origin(), dst.step, roi, 0, 0, 1, bs.state);
            }
            benchmark::DoNotOptimize(dst.data.data());
        },
        [&] {
            // The model reads the weight table out of the library's state, so both sides blend
            // with the same weights and bs must outlive the comparison.
            dm::modelBlend(prev.plane(), cur.plane(), next.plane(), ref.out(), roi.width, roi.height, ch, true, 0, true,
                           bs.state->pWeights);
            benchmark::DoNotOptimize(ref.data.data());
        },
        int64_t{roi.width} * roi.height * ch);
}
// BENCHMARK registers functions that take only the state, so these wrappers fix the channel count.
void BM_DeinterlaceBlend_C1(benchmark::State& state) { BM_DeinterlaceBlend(state, 1); }
void BM_DeinterlaceBlend_C2(benchmark::State& state) { BM_DeinterlaceBlend(state, 2); }

void BM_DeinterlaceEdgeDetect(benchmark::State& state) {
    const RoiSize roi = roiOf(state);
    // The output holds one field, so it has half the rows: 288 for a 576-line frame.
    Picture src(roi.width, roi.height, 1, 0, 5), dst(roi.width, roi.height / 2, 1, 0, 6),
        ref(roi.width, roi.height / 2, 1, 0, 6);
    const RoiSize field{roi.width, roi.height / 2};
    qevbench::compare(
        state,
        [&] {
            // Doubling the source step visits every second line of the frame, which makes the
            // interleaved picture look like a single field. The model below gets the same doubled
            // step.
            qeviDeinterlaceEdgeDetect_8u_C1R(src.origin(), 2 * src.step, dst.origin(), dst.step, field, 1, 1);
            benchmark::DoNotOptimize(dst.data.data());
        },
        [&] {
            dm::modelEdgeDetect(dm::Plane{src.origin(), 2 * src.step}, ref.out(), field.width, field.height, 1, true);
            benchmark::DoNotOptimize(ref.data.data());
        },
        int64_t{field.width} * field.height);
}

// Takes the median of three samples at the same offset from three row pointers. Both steps are in
// bytes and may skip lines, as the caller does.
__attribute__((noinline, optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns"))) void scalarMedian3(
    const uint8_t* const rows[3], ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, int64_t width, int64_t height) {
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x)
            dst[y * dstStep + x] = static_cast<uint8_t>(
                dm::median3(rows[0][y * srcStep + x], rows[1][y * srcStep + x], rows[2][y * srcStep + x]));
}

void BM_DeinterlaceMedian3(benchmark::State& state) {
    const RoiSize roi = roiOf(state);
    Picture src(roi.width, roi.height, 1, 0, 7), dst(roi.width, roi.height, 1, 0, 8);
    const uint8_t* rows[3] = {src.origin(), src.origin() + src.step, src.origin() + 2 * src.step};
    const int64_t lines = roi.height / 2 - 1;
    qevbench::compare(
        state,
        [&] {
            qev::ownMedian3_8u(rows, 2 * src.step, dst.origin(), 2 * dst.step, roi.width, lines);
            benchmark::DoNotOptimize(dst.data.data());
        },
        [&] {
            // Writes the same alternate rows of dst as the library call, so no separate ref
            // picture is needed.
            scalarMedian3(rows, 2 * src.step, dst.origin(), 2 * dst.step, roi.width, lines);
            benchmark::DoNotOptimize(dst.data.data());
        },
        int64_t{roi.width} * lines);
}

void BM_DeinterlaceFilterTriangle(benchmark::State& state) {
    const RoiSize roi = roiOf(state);
    Picture src(roi.width, roi.height, 1, 0, 9), dst(roi.width, roi.height, 1, 0, 10), ref(roi.width, roi.height, 1, 0, 10);
    qevbench::compare(
        state,
        [&] {
            qeviDeinterlaceFilterTriangle_8u_C1R(src.origin(), src.step, dst.origin(), dst.step, roi, 128, 0);
            benchmark::DoNotOptimize(dst.data.data());
        },
        [&] {
            dm::modelTriangle(src.plane(), ref.out(), roi.width, roi.height, 128, 0);
            benchmark::DoNotOptimize(ref.data.data());
        },
        int64_t{roi.width} * roi.height);
}

void BM_DeinterlaceMedianThreshold(benchmark::State& state) {
    const RoiSize roi = roiOf(state);
    Picture src(roi.width, roi.height, 1, 0, 11), dst(roi.width, roi.height, 1, 0, 12),
        ref(roi.width, roi.height, 1, 0, 12);
    qevbench::compare(
        state,
        [&] {
            qeviDeinterlaceMedianThreshold_8u_C1R(src.origin(), src.step, dst.origin(), dst.step, roi, 8, 1, 1);
            benchmark::DoNotOptimize(dst.data.data());
        },
        [&] {
            dm::modelMedianThreshold(src.plane(), ref.out(), roi.width, roi.height, 8, 1, true);
            benchmark::DoNotOptimize(ref.data.data());
        },
        int64_t{roi.width} * roi.height);
}

void BM_DeinterlaceMotionAdaptive(benchmark::State& state) {
    const RoiSize roi = roiOf(state);
    // Four frames in sequence, each moved one further than the last, from -1 to 2, with
    // independent noise.
    Picture p0(roi.width, roi.height, 1, -1, 13), p1(roi.width, roi.height, 1, 0, 14), p2(roi.width, roi.height, 1, 1, 15),
        p3(roi.width, roi.height, 1, 2, 16), dst(roi.width, roi.height, 1, 0, 17), ref(roi.width, roi.height, 1, 0, 17);
    // The same four planes in two forms: bare pointers with one shared step for the library, and
    // views that carry their own step for the model.
    const uint8_t* planes[4] = {p0.origin(), p1.origin(), p2.origin(), p3.origin()};
    const dm::Plane views[4] = {p0.plane(), p1.plane(), p2.plane(), p3.plane()};
    qevbench::compare(
        state,
        [&] {
            qeviDeinterlaceMotionAdaptive_8u_C1(planes, p0.step, dst.origin(), dst.step, roi, 12, 0, 0, 1, 1);
            benchmark::DoNotOptimize(dst.data.data());
        },
        [&] {
            dm::modelMotionAdaptive(views, ref.out(), roi.width, roi.height, 12, true, 0, true, true);
            benchmark::DoNotOptimize(ref.data.data());
        },
        int64_t{roi.width} * roi.height);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (const auto& s : kSizes) b->Args({s[0], s[1]});
}
// The third argument is the mode read by the blend benchmark, which gives 2 * 3 = 6 runs for each
// channel count.
void blendCases(benchmark::internal::Benchmark* b) {
    for (const auto& s : kSizes)
        for (int64_t mode : {0, 1, 2}) b->Args({s[0], s[1], mode});
}

}  // namespace

BENCHMARK(BM_DeinterlaceBlend_C1)->Apply(blendCases);
BENCHMARK(BM_DeinterlaceBlend_C2)->Apply(blendCases);
BENCHMARK(BM_DeinterlaceEdgeDetect)->Apply(sizes);
BENCHMARK(BM_DeinterlaceMedian3)->Apply(sizes);
BENCHMARK(BM_DeinterlaceFilterTriangle)->Apply(sizes);
BENCHMARK(BM_DeinterlaceMedianThreshold)->Apply(sizes);
BENCHMARK(BM_DeinterlaceMotionAdaptive)->Apply(sizes);
