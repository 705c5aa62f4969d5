// The two CAST denoisers on fuzzed parameter records, picture sizes, row
// steps and null or non-null inputs. The status must be one of the documented
// values in the documented order (-8 for a null current frame, edge plane or
// destination; -6 for a size below 1, an odd 4:2:2 width or a zero block
// size; else 0). A refused call writes nothing; an accepted one equals the
// model of support/cast_denoise_model.h in the destination and the history.
// Every plane and the history end flush against an unreadable page with
// poisoned canaries in front, and the destination's row slack must keep its
// fill: nothing outside the picture and the history may change.
//
// Input: flags (bit 0 the 4:2:2 form, 1 a previous frame, 2 a history, 3 a
// record, 4/5/6 a null current frame / edge plane / destination, 7 raw 32-bit
// sizes), width and height (one byte each, or four with bit 7), the record
// (10 bytes, with bit 3), row slack, picture seed, noise, share of moving
// areas, history fill.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "support/cast_denoise_model.h"
#include "support/fuzz_api.h"
#include "support/fuzz_support.h"

using namespace qevfuzz;
namespace cm = qevtest::castmodel;

namespace {

constexpr int kMaxWidth = 80, kMaxHeight = 24;
constexpr size_t kPlaneBytes = (2 * kMaxWidth + 3) * kMaxHeight;

struct Arenas {
    GuardedArena cur{kPlaneBytes}, prev{kPlaneBytes}, edge{kPlaneBytes}, dst{kPlaneBytes}, history{4096};
};

// The row-major bytes of a plane of `rows` rows, step apart, with rowBytes used.
size_t planeBytes(int64_t rowBytes, int64_t rows, int64_t step) {
    return rows <= 0 || rowBytes <= 0 ? 1 : static_cast<size_t>(step * (rows - 1) + rowBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t flags = in.byte();
    const bool yuv422 = (flags & 1) != 0, withPrev = (flags & 2) != 0, withHistory = (flags & 4) != 0;
    const bool withRecord = (flags & 8) != 0;
    const bool nullSrc = (flags & 16) != 0, nullEdge = (flags & 32) != 0, nullDst = (flags & 64) != 0;
    int32_t width, height;
    if ((flags & 128) != 0) {
        width = static_cast<int32_t>(in.u32());
        height = static_cast<int32_t>(in.u32());
    } else {
        width = in.byte() % (kMaxWidth + 1);
        height = in.byte() % (kMaxHeight + 1);
    }
    DenoiseCastParams record = cm::defaults();
    if (withRecord)
        for (int i = 0; i < 10; ++i) reinterpret_cast<uint8_t*>(&record)[i] = in.byte();
    const bool sizeValid = width >= 1 && height >= 1 && !(yuv422 && (width & 1) != 0);
    // A valid size too large for the arenas is folded into them.
    if (sizeValid && (width > kMaxWidth || height > kMaxHeight)) {
        width = 1 + static_cast<int32_t>(static_cast<uint32_t>(width) % kMaxWidth);
        height = 1 + static_cast<int32_t>(static_cast<uint32_t>(height) % kMaxHeight);
        if (yuv422) width += width & 1;
    }
    const uint8_t slack = in.byte();
    std::mt19937 rng(in.byte());
    const int noise = in.byte() % 40, movingShare = in.byte() % 5;
    const uint8_t historyFill = in.byte();

    const bool fits = sizeValid && width <= kMaxWidth && height <= kMaxHeight;
    const int64_t rowBytes = fits ? (yuv422 ? 2 : 1) * int64_t{width} : 0, rows = fits ? height : 0;
    const int32_t srcStep = static_cast<int32_t>(rowBytes + (slack & 3));
    const int32_t edgeStep = static_cast<int32_t>(rowBytes + ((slack >> 2) & 3));
    const int32_t dstStep = static_cast<int32_t>(rowBytes + ((slack >> 4) & 3));

    static Arenas arenas;
    uint8_t* cur = arenas.cur.placeAtEnd(planeBytes(rowBytes, rows, srcStep));
    uint8_t* prev = arenas.prev.placeAtEnd(planeBytes(rowBytes, rows, srcStep));
    uint8_t* edge = arenas.edge.placeAtEnd(planeBytes(rowBytes, rows, edgeStep));
    const size_t dstBytes = planeBytes(rowBytes, rows, dstStep);
    uint8_t* dst = arenas.dst.placeAtEnd(dstBytes);
    // The grid of an accepted call (a record with a zero block size has none).
    int64_t entries = 1;
    if (fits && record.blockWidth != 0 && record.blockHeight != 0) {
        const int64_t bw = yuv422 ? 2 * record.blockWidth : record.blockWidth;
        entries = (yuv422 ? 4 : 1) * ((width + bw - 1) / bw) * ((height + record.blockHeight - 1) / record.blockHeight);
    }
    uint8_t* history = arenas.history.placeAtEnd(static_cast<size_t>(entries));

    const size_t srcBytes = planeBytes(rowBytes, rows, srcStep);
    for (size_t i = 0; i < srcBytes; ++i) {
        const int c = static_cast<int>(rng() % 256);
        cur[i] = static_cast<uint8_t>(c);
        const bool moving = static_cast<int>(rng() % 5) < movingShare;
        prev[i] = static_cast<uint8_t>(
            moving ? rng() % 256 : std::clamp(c + static_cast<int>(rng() % (2 * noise + 1)) - noise, 0, 255));
    }
    for (size_t i = 0; i < planeBytes(rowBytes, rows, edgeStep); ++i) edge[i] = static_cast<uint8_t>(rng() % 24);
    for (size_t i = 0; i < dstBytes; ++i) dst[i] = static_cast<uint8_t>(rng());
    for (int64_t i = 0; i < entries; ++i) history[i] = historyFill == 0 ? static_cast<uint8_t>(rng()) : historyFill;
    const std::vector<uint8_t> dstBefore(dst, dst + dstBytes), historyBefore(history, history + entries);

    // The model's result first, from the same inputs.
    std::vector<uint8_t> expected(static_cast<size_t>(rowBytes * rows));
    for (int64_t y = 0; y < rows; ++y)
        std::memcpy(expected.data() + y * rowBytes, dst + y * dstStep, static_cast<size_t>(rowBytes));
    std::vector<uint8_t> expectedHistory = historyBefore;
    const bool refused =
        nullSrc || nullEdge || nullDst || !sizeValid || record.blockWidth == 0 || record.blockHeight == 0;
    if (!refused) {
        const cm::Inputs inputs{cur, withPrev ? prev : nullptr, srcStep, edge, edgeStep, width, height};
        const cm::Outputs outputs{&expected, rowBytes, withHistory ? &expectedHistory : nullptr};
        if (yuv422)
            cm::denoise422(inputs, record, outputs);
        else
            cm::denoisePlane(inputs, record, outputs);
    }

    const auto call = yuv422 ? qev::impl::qeviFilterDenoiseCASTYUV422_8u_C2R : qev::impl::qeviFilterDenoiseCAST_8u_C1R;
    const StatusCode status = call(nullSrc ? nullptr : cur, withPrev ? prev : nullptr, srcStep,
                                   nullEdge ? nullptr : edge, edgeStep, RoiSize{width, height}, nullDst ? nullptr : dst,
                                   dstStep, withHistory ? history : nullptr, withRecord ? &record : nullptr);
    QEV_FUZZ_CHECK(arenas.dst.slackIntact());
    QEV_FUZZ_CHECK(arenas.history.slackIntact());

    const StatusCode want = nullSrc || nullEdge || nullDst ? QEV_ERR_NULL_PTR : refused ? QEV_ERR_SIZE : QEV_OK;
    QEV_FUZZ_CHECK(status == want);
    if (status != QEV_OK) {
        QEV_FUZZ_CHECK(std::memcmp(dst, dstBefore.data(), dstBytes) == 0);
        QEV_FUZZ_CHECK(std::memcmp(history, historyBefore.data(), static_cast<size_t>(entries)) == 0);
        return 0;
    }
    for (int64_t y = 0; y < rows; ++y) {
        QEV_FUZZ_CHECK(std::memcmp(dst + y * dstStep, expected.data() + y * rowBytes, static_cast<size_t>(rowBytes)) ==
                       0);
        if (y + 1 < rows)  // the row slack
            QEV_FUZZ_CHECK(std::memcmp(dst + y * dstStep + rowBytes, dstBefore.data() + y * dstStep + rowBytes,
                                       static_cast<size_t>(dstStep - rowBytes)) == 0);
    }
    QEV_FUZZ_CHECK(std::memcmp(history, expectedHistory.data(), static_cast<size_t>(entries)) == 0);
    return 0;
}
