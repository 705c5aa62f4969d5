// The blend deinterlacers' state builders (Init and InitAlloc, both channel
// forms) on raw bit patterns of the two thresholds and the two weights, and on
// fuzzed region sizes. A refused call (-6 for a size below 3, then -11 for a
// NaN weight) writes nothing; an accepted one writes back the normalised
// parameters and builds the state of the model in support/deinterlace_model.h,
// with every invariant the blend relies on. The built state then drives the
// one- or two-channel blend on a small picture, whose result must equal the
// model's per-sample rule read from the table.
//
// Input: mode byte (bits 0-1 the build function, bit 2 a fuzzed size, bit 3
// the two-channel blend), [width, height], thresholds (2 x 4 bytes), weights
// (2 x 8 bytes of raw double bits), buffer fill, picture seed, noise amplitude,
// kept field and temporal reference.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "support/deinterlace_model.h"
#include "support/fuzz_api.h"
#include "support/fuzz_support.h"

using namespace qevfuzz;
namespace dm = qevtest::deint;

namespace {

constexpr size_t kBufferBytes = 1056;

double rawDouble(FuzzInput& in) {
    const uint64_t bits = in.u32() | (uint64_t{in.u32()} << 32);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The blend on a width x 6 picture whose frames differ from the current one
// by noise up to amp, so that the motion spreads over 0..amp and beyond.
void checkBlend(const DeinterlaceBlendState* st, bool c2, FuzzInput& in) {
    const int64_t width = 37, height = 6, ch = c2 ? 2 : 1, n = width * ch;
    std::mt19937 rng(in.byte());
    const int amp = in.byte();
    const int32_t keptField = in.byte() & 1, refField = in.byte() & 1;
    std::vector<uint8_t> prev(n * height), cur(n * height), next(n * height), dst(n * height, 0x5A);
    for (auto& v : cur) v = static_cast<uint8_t>(rng());
    const auto noisy = [&](uint8_t v) {
        const int d = amp == 0 ? 0 : static_cast<int>(rng() % (2 * amp + 1)) - amp;
        return static_cast<uint8_t>(std::clamp(v + d, 0, 255));
    };
    for (int64_t i = 0; i < n * height; ++i) prev[i] = noisy(cur[i]), next[i] = noisy(cur[i]);
    std::vector<uint8_t> expected = dst;
    dm::modelBlend(dm::Plane{prev.data(), n}, dm::Plane{cur.data(), n}, dm::Plane{next.data(), n},
                   dm::OutPlane{expected.data(), n}, width, height, static_cast<int>(ch), refField == keptField,
                   keptField, true, st->pWeights);
    const RoiSize roi{static_cast<int32_t>(width), static_cast<int32_t>(height)};
    StatusCode status;
    if (c2) {
        status = qev::impl::qeviDeinterlaceBlend_8u_C2(prev.data(), static_cast<int32_t>(n), cur.data(),
                                                       static_cast<int32_t>(n), next.data(), static_cast<int32_t>(n),
                                                       dst.data(), static_cast<int32_t>(n), roi, refField, keptField,
                                                       1, st);
    } else {
        const uint8_t* frames[3] = {prev.data(), cur.data(), next.data()};
        status = qev::impl::qeviDeinterlaceBlend_8u_C1(frames, static_cast<int32_t>(n), dst.data(),
                                                       static_cast<int32_t>(n), roi, refField, keptField, 1, st);
    }
    QEV_FUZZ_CHECK(status == QEV_OK);
    QEV_FUZZ_CHECK(dst == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    const int form = mode & 3;
    RoiSize roi{16, 16};
    if ((mode & 4) != 0) roi = RoiSize{static_cast<int32_t>(in.u32()), static_cast<int32_t>(in.u32())};
    int32_t thresholds[2] = {static_cast<int32_t>(in.u32()), static_cast<int32_t>(in.u32())};
    double weights[2] = {rawDouble(in), rawDouble(in)};
    const uint8_t fill = in.byte();
    int32_t thresholdsIn[2];
    double weightsIn[2];
    std::memcpy(thresholdsIn, thresholds, sizeof thresholds);
    std::memcpy(weightsIn, weights, sizeof weights);

    static GuardedArena arena(kBufferBytes);
    uint8_t* buffer = arena.placeAtEnd(kBufferBytes);
    std::memset(buffer, fill, kBufferBytes);
    DeinterlaceBlendState marker{};
    DeinterlaceBlendState* st = &marker;
    StatusCode status;
    switch (form) {
    case 0: status = qev::impl::qeviDeinterlaceBlendInit_8u_C1(roi, thresholds, weights, &st, buffer); break;
    case 1: status = qev::impl::qeviDeinterlaceBlendInit_8u_C2(roi, thresholds, weights, &st, buffer); break;
    case 2: status = qev::impl::qeviDeinterlaceBlendInitAlloc_8u_C1(roi, thresholds, weights, &st); break;
    default: status = qev::impl::qeviDeinterlaceBlendInitAlloc_8u_C2(roi, thresholds, weights, &st); break;
    }
    QEV_FUZZ_CHECK(arena.slackIntact());

    const bool sizeOk = roi.width >= 3 && roi.height >= 3;
    const bool nan = std::isnan(weightsIn[0]) || std::isnan(weightsIn[1]);
    if (!sizeOk || nan) {
        QEV_FUZZ_CHECK(status == (sizeOk ? QEV_ERR_RANGE : QEV_ERR_SIZE));
        QEV_FUZZ_CHECK(st == &marker);
        QEV_FUZZ_CHECK(std::memcmp(thresholds, thresholdsIn, sizeof thresholds) == 0);
        QEV_FUZZ_CHECK(std::memcmp(weights, weightsIn, sizeof weights) == 0);
        for (size_t i = 0; i < kBufferBytes; ++i) QEV_FUZZ_CHECK(buffer[i] == fill);
        return 0;
    }
    QEV_FUZZ_CHECK(status == QEV_OK);
    QEV_FUZZ_CHECK(st != nullptr && st->pWeights != nullptr);
    QEV_FUZZ_CHECK(st->origin == (form < 2 ? 1 : 2));
    if (form < 2) QEV_FUZZ_CHECK(reinterpret_cast<uint8_t*>(st) == buffer);

    const dm::BlendStateView view{{thresholds[0], thresholds[1]}, {weights[0], weights[1]}, st->slope,
                                  st->intercept, st->rampLast, st->rampFirst, st->pWeights};
    const dm::BlendStateModel model =
        dm::modelBlendState(thresholdsIn[0], thresholdsIn[1], weightsIn[0], weightsIn[1]);
    QEV_FUZZ_CHECK(dm::blendStateMismatch(view, model) == nullptr);
    QEV_FUZZ_CHECK(dm::blendStateInvariantBroken(view) == nullptr);

    checkBlend(st, (mode & 8) != 0, in);
    if (form >= 2) QEV_FUZZ_CHECK(qev::impl::qeviDeinterlaceBlendFree_8u_C1(st) == QEV_OK);
    return 0;
}
