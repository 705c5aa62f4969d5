// Float filters of a 1080p one-channel picture run from their passes (3x3
// vertical Sobel, 3x3 high-pass, 5x5 Gauss), against plain scalar loops doing
// the same passes in the same order of operations.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/compare.h"
#include "support/random.h"
#include "vpp/filters/box_filter.h"
#include "vpp/filters/float_passes.h"

namespace {

// Runs three float filters over one random picture, both through the library's row and column
// passes and through scalar loops, and times each pair after checking that the outputs agree bit
// for bit. Each variant reduces source rows to intermediate rows in a scratch ring, then combines
// those into an output row. The 3x3 filters rebuild one intermediate row per output row, while the
// Gauss filter computes a source row's profiles once and keeps the latest five rows of them. Both
// variants share the output and the ring, so the reference is copied before the passes run.
constexpr int kWidth = 1920, kHeight = 1080, kBorder = 2;

struct Picture {
    Picture()
        : step(kWidth + 2 * kBorder),
          src(static_cast<size_t>(step) * (kHeight + 2 * kBorder)),
          dst(static_cast<size_t>(kWidth) * kHeight),
          ring(16 * (static_cast<size_t>(step) + 4)) {
        qevtest::Rng rng(11);
        // Multiples of 1/4096 up to 256 in size: Sobel sums stay exact in a float, but Gauss
        // products need more than 24 bits and round, so there the order of operations shows in the
        // result.
        for (float& v : src) v = static_cast<float>(rng.range(-1 << 20, 1 << 20)) / 4096.0f;
    }
    // x and y may run kBorder samples outside the picture on each side, which covers the reach of
    // a 5x5 window.
    const float* at(int x, int y) const {
        return src.data() + static_cast<ptrdiff_t>(y + kBorder) * step + kBorder + x;
    }
    float* out(int y) { return dst.data() + static_cast<size_t>(y) * kWidth; }
    // Aligned row buffer i.
    float* buf(int i) {
        // Slots are step + 4 floats apart; aligning skips at most 3 of them, which still leaves
        // room for the longest row written, kWidth + 2.
        auto* p = ring.data() + static_cast<size_t>(i) * (static_cast<size_t>(step) + 4);
        while (reinterpret_cast<uintptr_t>(p) % 16 != 0) ++p;
        return p;
    }
    // Counted in floats, hence the * 4 where a pass takes bytes. It must stay declared before the
    // vectors, whose sizes are initialised from it.
    int32_t step;
    std::vector<float> src, dst, ring;
};

// ---------------------------------------------------------------- the passes

void sobelPasses(Picture& p) {
    for (int y = 0; y < kHeight; ++y) {
        // Starts one column left and runs two longer than the output, so the row pass has a
        // neighbour on both sides of each sample.
        qev::ownDiffColumn3_32f(p.at(-1, y - 1), p.buf(0), kWidth + 2, p.step * 4);
        qev::ownSmoothRow3_32f_C1(p.buf(0), p.out(y), kWidth);
    }
}

void hipassPasses(Picture& p) {
    for (int y = 0; y < kHeight; ++y) {
        qev::ownBoxColumnSum3_32f(p.at(-1, y - 1), p.buf(0), kWidth + 2, p.step * 4);
        qev::ownHipassRow3_32f_C1(p.at(0, y), p.buf(0), p.out(y), kWidth);
    }
}

// Profiles of source row y' kept in ring slots 3 (y' mod 5) .. + 2.
void gaussPasses(Picture& p) {
    // Adding 5 keeps the remainder non-negative for the border rows: y = -2 maps to ring row 3,
    // which y = 3 later overwrites, when no remaining window needs row -2.
    auto slot = [&](int y, int prof) { return p.buf(3 * ((y + 5) % 5) + prof); };
    for (int y = -2; y < kHeight + 2; ++y) {
        qev::ownGaussRow5_32f_C1(p.at(-2, y), slot(y, 0), slot(y, 1), slot(y, 2), kWidth);
        const int c = y - 2;  // the output row whose window is now complete
        if (c >= 0)
            qev::ownGaussColumn5_32f(slot(c - 2, 0), slot(c - 1, 1), slot(c, 2), slot(c + 1, 1), slot(c + 2, 0),
                                     p.out(c), kWidth);
    }
}

// ---------------------------------------------------------------- scalar loops, kept scalar

#define QEV_SCALAR __attribute__((noinline, optimize("no-tree-vectorize")))

QEV_SCALAR void sobelScalar(Picture& p) {
    float* b = p.buf(0);
    for (int y = 0; y < kHeight; ++y) {
        const float* top = p.at(-1, y - 1);
        for (int k = 0; k < kWidth + 2; ++k) b[k] = top[2 * p.step + k] - top[k];
        float* o = p.out(y);
        // b[k] belongs to column k - 1, so b[x + 1] is the centre and gets weight 2.
        for (int x = 0; x < kWidth; ++x) o[x] = (b[x] + b[x + 2]) + (b[x + 1] + b[x + 1]);
    }
}

QEV_SCALAR void hipassScalar(Picture& p) {
    float* b = p.buf(0);
    for (int y = 0; y < kHeight; ++y) {
        const float* top = p.at(-1, y - 1);
        for (int k = 0; k < kWidth + 2; ++k) b[k] = (top[k] + top[p.step + k]) + top[2 * p.step + k];
        const float* c = p.at(0, y);
        float* o = p.out(y);
        // Eight times the centre minus its eight neighbours, so a flat area gives about 0.
        for (int x = 0; x < kWidth; ++x) o[x] = c[x] * 9.0f - ((b[x] + b[x + 1]) + b[x + 2]);
    }
}

QEV_SCALAR void gaussScalar(Picture& p) {
    auto slot = [&](int y, int prof) { return p.buf(3 * ((y + 5) % 5) + prof); };
    for (int y = -2; y < kHeight + 2; ++y) {
        const float* s = p.at(-2, y);
        float *p0 = slot(y, 0), *p1 = slot(y, 1), *p2 = slot(y, 2);
        for (int i = 0; i < kWidth; ++i) {
            const float pp = s[i] + s[i + 4], q = s[i + 1] + s[i + 3], c = s[i + 2];
            // Weights 2 7 12 7 2 for the outer rows of the window, then 7 31 52 31 7 and 12 52 127
            // 52 12 for the inner and centre rows; over all five rows they sum to 571.
            p0[i] = ((pp + pp) + q * 7.0f) + c * 12.0f;
            p1[i] = (pp * 7.0f + q * 31.0f) + c * 52.0f;
            p2[i] = (pp * 12.0f + q * 52.0f) + c * 127.0f;
        }
        const int c = y - 2;
        if (c < 0) continue;
        const float *r0 = slot(c - 2, 0), *r1 = slot(c - 1, 1), *r2 = slot(c, 2), *r3 = slot(c + 1, 1),
                    *r4 = slot(c + 2, 0);
        float* o = p.out(c);
        // Regrouping these additions could change the rounding and fail the bitwise check.
        for (int i = 0; i < kWidth; ++i) o[i] = ((((r0[i] + r1[i]) + r2[i]) + r3[i]) + r4[i]) * qev::kGauss5Factor;
    }
}

// Argument: 0 Sobel 3x3, 1 high-pass 3x3, 2 Gauss 5x5.
void BM_FloatFilterPasses_1080p(benchmark::State& state) {
    using Run = void (*)(Picture&);
    // Both tables are indexed by the benchmark argument, so their order must match.
    const Run passes[] = {sobelPasses, hipassPasses, gaussPasses};
    const Run scalar[] = {sobelScalar, hipassScalar, gaussScalar};
    const auto which = static_cast<size_t>(state.range(0));
    Picture p;
    scalar[which](p);
    const std::vector<float> ref = p.dst;
    passes[which](p);
    // Comparing bytes also catches a last-bit difference or a zero of the other sign.
    if (std::memcmp(ref.data(), p.dst.data(), ref.size() * sizeof(float)) != 0)
        state.SkipWithError("passes and scalar loop differ");
    qevbench::compare(
        state,
        [&] {
            passes[which](p);
            benchmark::ClobberMemory();
        },
        [&] {
            scalar[which](p);
            benchmark::ClobberMemory();
        },
        int64_t{kWidth} * kHeight * 4);
}

BENCHMARK(BM_FloatFilterPasses_1080p)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
