// The 4:2:2 conversions at 720x576 and 1920x1080. To 4:2:0: every rotation and
// both source layouts against a plain scalar loop over row pairs and pixel
// pairs, one instantiation per rotation walking the destination with pointer
// steps. To RGB16: every factor and sampling mode against the per-pixel model
// of support/yuv_convert_model.h, which tests its parameters inside. The
// scalar loops are compiled without auto-vectorization.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The definition has to precede the model header for that header to pick it up. It keeps the
// functions out of line and their loops scalar.
#define QEV_MODEL_FN \
    __attribute__((noinline, optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns"))) inline
#include "support/compare.h"
#include "support/random.h"
#include "support/yuv_convert_model.h"
#include "qevvc.h"

namespace {

const int64_t kSizes[][2] = {{720, 576}, {1920, 1080}};

std::vector<uint8_t> randomBytes(size_t n, uint64_t seed) {
    qevtest::Rng rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng.next());
    return v;
}

// Sample (r, c) of a w x h grid lands at start(r) + c * delta.
template <int Rot>
struct Walk {
    // w and h describe the source grid, while step belongs to the destination. Rotations 1 and 2
    // swap the sides, so the destination is then h samples wide and w rows tall.
    uint8_t* base;
    ptrdiff_t step;
    int64_t w, h;
    // Rotation 1 turns counterclockwise, 2 clockwise and 3 by half a turn. With w = 4, h = 2 and
    // rotation 1, sample (0, 0) lands in row 3, column 0, and sample (1, 3) at base + 3 * step + 1
    // - 3 * step, which is row 0, column 1.
    uint8_t* start(int64_t r) const {
        if constexpr (Rot == 0) return base + step * r;
        else if constexpr (Rot == 1) return base + step * (w - 1) + r;
        else if constexpr (Rot == 2) return base + (h - 1 - r);
        else return base + step * (h - 1 - r) + (w - 1);
    }
    // The distance in bytes between neighbours of one source row. It is negative for rotations 1
    // and 3, which is why start() then begins at the far end.
    ptrdiff_t delta() const {
        if constexpr (Rot == 0) return 1;
        else if constexpr (Rot == 1) return -step;
        else if constexpr (Rot == 2) return step;
        else return -1;
    }
};

// Luma offset and stride, chroma offsets and stride of a source row.
struct RowLayout {
    // All values are in bytes. One loop can thus read packed and planar rows, with only the
    // offsets and strides changing.
    ptrdiff_t y, yStride, cb, cr, cStride;
};
// Four bytes hold two pixels in the order Cb, Y, Cr, Y: luma sits at 1 and 3, and the shared
// chroma at 0 and 2.
constexpr RowLayout kPacked{1, 2, 0, 2, 4};

template <int Rot>
__attribute__((noinline, optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns"))) void scalar420(
    const uint8_t* const yRows[2], const uint8_t* const cbRows[2], const uint8_t* const crRows[2], RowLayout l,
    ptrdiff_t yStep, ptrdiff_t cbStep, ptrdiff_t crStep, int64_t w, int64_t h, uint8_t* const dst[3],
    const int32_t dstStep[3]) {
    // The chroma walks get the halved grid, since a rotated start depends on the grid's own size.
    // For a 720x576 source the chroma grid is 360x288, and rotation 1 starts it in destination row
    // 359.
    const Walk<Rot> ly{dst[0], dstStep[0], w, h}, lcb{dst[1], dstStep[1], w / 2, h / 2},
        lcr{dst[2], dstStep[2], w / 2, h / 2};
    const ptrdiff_t dy = ly.delta(), dcb = lcb.delta(), dcr = lcr.delta();
    // Each pass consumes two source rows and writes two luma rows and one row of each chroma
    // plane, so w and h must be even. An odd h would make y1 read past the last row.
    for (int64_t r = 0; r < h; r += 2) {
        const uint8_t* y0 = yRows[0] + yStep * r + l.y;
        const uint8_t* y1 = y0 + yStep;
        const uint8_t* cb0 = cbRows[0] + cbStep * r + l.cb;
        const uint8_t* cr0 = crRows[0] + crStep * r + l.cr;
        uint8_t *oy0 = ly.start(r), *oy1 = ly.start(r + 1), *ocb = lcb.start(r / 2), *ocr = lcr.start(r / 2);
        for (int64_t j = 0; j < w / 2; ++j) {
            oy0[dy * 2 * j] = y0[l.yStride * 2 * j];
            oy0[dy * (2 * j + 1)] = y0[l.yStride * (2 * j + 1)];
            oy1[dy * 2 * j] = y1[l.yStride * 2 * j];
            oy1[dy * (2 * j + 1)] = y1[l.yStride * (2 * j + 1)];
            // 4:2:2 chroma is already halved horizontally, so only the two rows are averaged.
            // Halves round up: 10 and 13 give (10 + 13 + 1) >> 1 = 12.
            ocb[dcb * j] = static_cast<uint8_t>((cb0[l.cStride * j] + cb0[cbStep + l.cStride * j] + 1) >> 1);
            ocr[dcr * j] = static_cast<uint8_t>((cr0[l.cStride * j] + cr0[crStep + l.cStride * j] + 1) >> 1);
        }
    }
}

using Scalar420 = decltype(&scalar420<0>);
// Turns the runtime rotation into the matching instantiation, so the loops contain no test of it.
// The index must lie between 0 and 3.
constexpr Scalar420 kScalar420[4] = {scalar420<0>, scalar420<1>, scalar420<2>, scalar420<3>};

// state.range: width, height, rotation, 1 for the planar source.
void BM_Yuv422To420Rotate(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
    const int32_t rotation = static_cast<int32_t>(state.range(2));
    const bool planar = state.range(3) != 0;
    // Quarter turns exchange width and height, so a 720x576 source needs a 576x720 destination.
    const bool turned = rotation == 1 || rotation == 2;
    const int32_t dw = turned ? height : width, dh = turned ? width : height;

    const int32_t packedStep = 2 * width + 32, yStep = width + 32, cStep = width / 2 + 32;
    const std::vector<uint8_t> packed = randomBytes(static_cast<size_t>(packedStep) * height, 1);
    const std::vector<uint8_t> ySrc = randomBytes(static_cast<size_t>(yStep) * height, 2),
                               cbSrc = randomBytes(static_cast<size_t>(cStep) * height, 3),
                               crSrc = randomBytes(static_cast<size_t>(cStep) * height, 4);
    const int32_t dstStep[3] = {dw + 32, dw / 2 + 32, dw / 2 + 32};
    std::vector<uint8_t> y(static_cast<size_t>(dstStep[0]) * dh), cb(static_cast<size_t>(dstStep[1]) * (dh / 2)),
        cr(static_cast<size_t>(dstStep[2]) * (dh / 2));
    uint8_t* const dst[3] = {y.data(), cb.data(), cr.data()};
    // The source planes are ordered Cb, Y, Cr, whereas dst is ordered Y, Cb, Cr. srcSteps follows
    // the source order, so the two must be changed together.
    const uint8_t* const planes[3] = {cbSrc.data(), ySrc.data(), crSrc.data()};
    const int32_t srcSteps[3] = {cStep, yStep, cStep};

    const RoiSize roi{width, height};
    state.SetLabel(planar ? "P3R" : "C2P3R");
    qevbench::compare(
        state,
        [&] {
            if (planar)
                benchmark::DoNotOptimize(
                    qeviCbYCr422ToYCbCr420_Rotate_8u_P3R(planes, srcSteps, roi, dst, dstStep, rotation));
            else
                benchmark::DoNotOptimize(qeviCbYCr422ToYCbCr420_Rotate_8u_C2P3R(packed.data(), packedStep, roi, dst,
                                                                                dstStep, rotation));
            // Makes the compiler treat the output as read, so the stores of each iteration are
            // really carried out.
            benchmark::ClobberMemory();
        },
        [&] {
            // For the packed source, the same pointer and step serve all three components, and
            // kPacked's offsets separate them. The planar source has a pointer for each component
            // and zero offsets.
            const uint8_t* p[2] = {packed.data(), nullptr};
            const uint8_t *yp[2] = {planes[1], nullptr}, *cbp[2] = {planes[0], nullptr}, *crp[2] = {planes[2], nullptr};
            if (planar)
                kScalar420[rotation](yp, cbp, crp, RowLayout{0, 1, 0, 0, 1}, yStep, cStep, cStep, width, height, dst,
                                     dstStep);
            else
                kScalar420[rotation](p, p, p, kPacked, packedStep, packedStep, packedStep, width, height, dst,
                                     dstStep);
            benchmark::ClobberMemory();
        },
        int64_t{2} * width * height);
}

void yuv420Cases(benchmark::internal::Benchmark* b) {
    // Two layouts, four rotations and two sizes make 16 runs.
    for (int64_t planar : {0, 1})
        for (int64_t rotation = 0; rotation < 4; ++rotation)
            for (const auto& s : kSizes) b->Args({s[0], s[1], rotation, planar});
}
BENCHMARK(BM_Yuv422To420Rotate)->Apply(yuv420Cases);

// state.range: width, height, factor, sampling, rotation.
void BM_ResizeCCRotate(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
    const int32_t factor = static_cast<int32_t>(state.range(2)), sampling = static_cast<int32_t>(state.range(3));
    const int32_t rotation = static_cast<int32_t>(state.range(4));
    // The output has one pixel per factor x factor source block: 1920x1080 with factor 8 gives
    // 240x135.
    const int32_t ow = width / factor, oh = height / factor;
    const bool turned = rotation == 1 || rotation == 2;
    // The step is in bytes and a pixel takes two of them. For 720x576 with factor 4 the output is
    // 180x144, so the step is 392 unturned and 2 * 144 + 32 = 320 turned.
    const int32_t dstStep = 2 * (turned ? oh : ow) + 32;
    const int32_t srcStep = 2 * width + 32;
    const std::vector<uint8_t> src = randomBytes(static_cast<size_t>(srcStep) * height, 5);
    // The vector counts 16-bit elements, so the byte step is halved here while both calls below
    // still receive it in bytes.
    std::vector<uint16_t> dst(static_cast<size_t>(dstStep / 2) * (turned ? ow : oh));
    const RoiSize roi{width, height};
    qevbench::compare(
        state,
        [&] {
            benchmark::DoNotOptimize(qeviResizeCCRotate_8u_C2R(src.data(), srcStep, roi, dst.data(), dstStep, factor,
                                                               sampling, 0, rotation));
            benchmark::ClobberMemory();
        },
        [&] {
            qevtest::yuvconv::modelResizeCCRotate(src.data(), srcStep, width, height, dst.data(), dstStep, factor,
                                                  sampling, 0, rotation);
            benchmark::ClobberMemory();
        },
        int64_t{2} * width * height);
}

void resizeCases(benchmark::internal::Benchmark* b) {
    // Three factors, two sampling modes, two rotations and two sizes make 24 runs. Rotation 0
    // keeps the sides and rotation 1 swaps them, so both destination shapes are covered.
    for (int64_t factor : {2, 4, 8})
        for (int64_t sampling : {1, 2})
            for (int64_t rotation : {0, 1})
                for (const auto& s : kSizes) b->Args({s[0], s[1], factor, sampling, rotation});
}
BENCHMARK(BM_ResizeCCRotate)->Apply(resizeCases);

}  // namespace
