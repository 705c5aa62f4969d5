// The three VC-1 intensity-compensated block interpolators (and through them
// the bilinear and bicubic interpolators) on fuzzed records over small frames:
// sizes served and not, positions inside, across and far beyond the frame (raw
// 32-bit ones too), every padding mode and field parity, tables present or
// null, raw offsets and rounding values, null pointers. The status must be the
// documented one in the documented order; a refused call writes nothing; an
// accepted one equals the model of support/vc1_interp_model.h. The frame, both
// tables and the destination end flush against unreadable pages with poisoned
// canaries in front, and the destination's row slack must keep its fill.
//
// Input: function and pointer flags, mode flags, frame width and height, block
// size (or two raw size bytes), x and y (a byte each, or four with the raw
// flag), dx, dy, rounding, step slack, picture seed.
#include <cstring>
#include <random>
#include <vector>

#include "qevvc.h"
#include "support/fuzz_support.h"
#include "support/vc1_interp_model.h"

using namespace qevfuzz;
namespace model = qevtest::vc1interp;

namespace {

constexpr int kMaxFrameWidth = 24, kMaxFrameHeight = 40;  // units (C2: pairs)
constexpr size_t kFrameBytes = (2 * kMaxFrameWidth + 15) * kMaxFrameHeight;
constexpr size_t kDstBytes = (32 + 15) * 16;

struct Arenas {
    GuardedArena frame{kFrameBytes}, top{256}, bottom{256}, dst{kDstBytes};
};

constexpr int32_t kSizes[8][2] = {{4, 4}, {8, 4}, {8, 8}, {16, 8}, {16, 16}, {8, 16}, {4, 8}, {0, 0}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t flags = in.byte();
    const int fn = (flags & 3) % 3;
    const bool nullRecord = (flags & 4) != 0, nullRef = (flags & 8) != 0, nullDst = (flags & 16) != 0;
    const bool rawPosition = (flags & 32) != 0, oddX = (flags & 64) != 0;
    const uint8_t mode = in.byte();
    const model::IcKind kind = fn == 0 ? model::IcKind::Bicubic : fn == 1 ? model::IcKind::BilinearC1
                                                                        : model::IcKind::BilinearC2;
    const int unit = kind == model::IcKind::BilinearC2 ? 2 : 1;
    const int32_t frameWidth = in.byte() % (kMaxFrameWidth + 1);
    const int32_t frameHeight = in.byte() % (kMaxFrameHeight + 1);
    const uint8_t sizeCode = in.byte() % 8;
    int32_t blockWidth = kSizes[sizeCode][0], blockHeight = kSizes[sizeCode][1];
    if (sizeCode == 7) {
        blockWidth = static_cast<int8_t>(in.byte());
        blockHeight = static_cast<int8_t>(in.byte());
    }
    int32_t x, y;
    if (rawPosition) {
        x = static_cast<int32_t>(in.u32());
        y = static_cast<int32_t>(in.u32());
    } else {
        x = static_cast<int8_t>(in.byte());
        y = static_cast<int8_t>(in.byte());
        if (unit == 2 && !oddX) x *= 2;
    }
    const int32_t dx = static_cast<int8_t>(in.byte()), dy = static_cast<int8_t>(in.byte());
    const int32_t rounding = static_cast<int8_t>(in.byte());
    const uint8_t slack = in.byte();
    std::mt19937 rng(in.byte());

    static Arenas arenas;
    const int64_t rowBytes = int64_t{frameWidth} * unit;
    const int32_t refStep = static_cast<int32_t>(rowBytes + (slack & 15));
    const size_t frameBytes = frameHeight < 1 || rowBytes < 1 ? 1 : static_cast<size_t>(refStep) * (frameHeight - 1) + rowBytes;
    uint8_t* frame = arenas.frame.placeAtEnd(frameBytes);
    for (size_t i = 0; i < frameBytes; ++i) frame[i] = static_cast<uint8_t>(rng());
    uint8_t* top = arenas.top.placeAtEnd(256);
    uint8_t* bottom = arenas.bottom.placeAtEnd(256);
    for (int i = 0; i < 256; ++i) {
        top[i] = static_cast<uint8_t>(rng());
        bottom[i] = static_cast<uint8_t>(rng());
    }
    // The destination of the block, or of a 4x4 one when the size is out of range.
    const int w = blockWidth >= 1 && blockWidth <= 16 ? blockWidth : 4;
    const int h = blockHeight >= 1 && blockHeight <= 16 ? blockHeight : 4;
    const int32_t dstRow = w * unit;
    const int32_t dstStep = dstRow + (slack >> 4);
    const size_t dstBytes = static_cast<size_t>(dstStep) * (h - 1) + dstRow;
    uint8_t* dst = arenas.dst.placeAtEnd(dstBytes);
    for (size_t i = 0; i < dstBytes; ++i) dst[i] = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> before(dst, dst + dstBytes);

    Vc1IntensityCompBlockParams q{};
    const bool field = (mode & 1) != 0, bottomField = (mode & 4) != 0;
    q.pRef = nullRef ? nullptr : frame + (field && bottomField ? refStep : 0);
    q.refStep = refStep;
    q.pDst = nullDst ? nullptr : dst;
    q.dstStep = dstStep;
    q.pTopTable = (mode & 8) != 0 ? top : nullptr;
    q.pBottomTable = (mode & 16) != 0 ? bottom : nullptr;
    q.frameWidth = frameWidth;
    q.frameHeight = frameHeight;
    q.blockWidth = blockWidth;
    q.blockHeight = blockHeight;
    q.x = x;
    q.y = y;
    q.dx = dx;
    q.dy = dy;
    q.alternatePadding = (mode & 2) != 0 ? (mode >> 5) + 1 : 0;
    q.fieldReference = field ? 1 : 0;
    q.roundingControl = rounding;
    q.bottomField = bottomField ? (mode >> 5) | 1 : 0;

    const StatusCode want = model::icStatus(kind, nullRecord ? nullptr : &q);
    const auto call = kind == model::IcKind::Bicubic      ? qeviInterpolateICBicubicBlock_VC1_8u_C1R
                      : kind == model::IcKind::BilinearC1 ? qeviInterpolateICBilinearBlock_VC1_8u_C1R
                                                          : qeviInterpolateICBilinearBlock_VC1_8u_C2R;
    const StatusCode status = call(nullRecord ? nullptr : &q);
    QEV_FUZZ_CHECK(arenas.dst.slackIntact());
    QEV_FUZZ_CHECK(status == want);
    if (status != QEV_OK) {
        QEV_FUZZ_CHECK(std::memcmp(dst, before.data(), dstBytes) == 0);
        return 0;
    }
    // An odd C2 position is no pair column: only the bounds are checked.
    const bool valuesDefined = unit == 1 || (x & 1) == 0;
    for (int r = 0; r < h; ++r) {
        const uint8_t* row = dst + static_cast<ptrdiff_t>(dstStep) * r;
        if (valuesDefined)
            for (int b = 0; b < dstRow; ++b) QEV_FUZZ_CHECK(row[b] == model::icPredict(kind, q, r, b));
        if (r + 1 < h)
            QEV_FUZZ_CHECK(std::memcmp(row + dstRow, before.data() + static_cast<size_t>(dstStep) * r + dstRow,
                                       static_cast<size_t>(dstStep - dstRow)) == 0);
    }
    return 0;
}
