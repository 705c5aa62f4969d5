// The AVS luma interpolation on fuzzed records: vectors, block position,
// block and frame sizes, and row steps of either sign. The status must be the
// documented one in the documented order (-8 for a null record, reference or
// destination; -6 for a width other than 8 or 16, a height that is not a
// multiple of 4 or is above 16, then, for a positive height, a frame below
// 1 x 1; 0 for a height of 0 or below, which writes nothing). An accepted call
// must write exactly the block, every sample equal to the model of
// support/avs_inter_model.h with the reference clamped into the frame. The
// reference plane and the destination end flush against unreadable pages with
// poisoned canaries in front, and the destination's row slack keeps its fill.
//
// Input: flags (bit 0 a 16-wide block, bit 1 raw 32-bit block sizes, positions
// and vectors, bits 2/3 negative reference / destination steps, bits 4/5/6 a null
// reference / destination / record), frame width and height (one byte each; 250 to 255 are
// negative),
// block height (a signed byte) or raw block width and height, block x and y
// (signed bytes, or raw), vector x and y (16 bits each, or raw), row slack of
// the two planes, picture seed and fill (uniform, 0/255, a flat value).
#include <cstring>
#include <random>
#include <vector>

#include "support/avs_inter_model.h"
#include "support/fuzz_api.h"
#include "support/fuzz_support.h"

using namespace qevfuzz;
namespace model = qevtest::avsmodel;

namespace {

constexpr int kMaxFrame = 48, kMaxSlack = 15;
constexpr size_t kFrameBytes = (kMaxFrame + kMaxSlack) * kMaxFrame;
constexpr size_t kDstBytes = (16 + kMaxSlack) * 16;

struct Arenas {
    GuardedArena frame{kFrameBytes}, dst{kDstBytes};
};

// The bytes a plane of `rows` rows of `rowBytes` spans with |step| between rows.
size_t spanBytes(int64_t rowBytes, int64_t rows, int64_t absStep) {
    return rows <= 0 || rowBytes <= 0 ? 1 : static_cast<size_t>(absStep * (rows - 1) + rowBytes);
}

// A frame side of 0 to kMaxFrame, or from the top byte values a negative one.
int32_t frameSize(uint8_t b) {
    if (b == 255) return INT32_MIN;
    return b >= 250 ? -(b - 249) : b % (kMaxFrame + 1);
}

int32_t raw(FuzzInput& in) { return static_cast<int32_t>(in.u32()); }
int32_t signedByte(FuzzInput& in) { return static_cast<int8_t>(in.byte()); }
int32_t signed16(FuzzInput& in) {
    const uint32_t lo = in.byte();
    return static_cast<int16_t>(static_cast<uint16_t>(lo | (uint32_t{in.byte()} << 8)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t flags = in.byte();
    const bool rawFields = (flags & 2) != 0, negSrc = (flags & 4) != 0, negDst = (flags & 8) != 0;
    const bool nullSrc = (flags & 16) != 0, nullDst = (flags & 32) != 0, nullRecord = (flags & 64) != 0;
    const int32_t frameWidth = frameSize(in.byte()), frameHeight = frameSize(in.byte());
    InterpolateBlockParams p{};
    p.frameWidth = frameWidth;
    p.frameHeight = frameHeight;
    if (rawFields) {
        p.blockWidth = raw(in);
        p.blockHeight = raw(in);
        p.blockX = raw(in);
        p.blockY = raw(in);
        p.mvX = raw(in);
        p.mvY = raw(in);
    } else {
        p.blockWidth = (flags & 1) != 0 ? 16 : 8;
        p.blockHeight = signedByte(in) % 24;
        p.blockX = signedByte(in) % (kMaxFrame + 24);
        p.blockY = signedByte(in) % (kMaxFrame + 24);
        p.mvX = signed16(in);
        p.mvY = signed16(in);
    }
    const uint8_t slack = in.byte();
    std::mt19937 rng(in.byte());
    const uint8_t fill = in.byte();

    const bool shapeOk = (p.blockWidth == 8 || p.blockWidth == 16) && (p.blockHeight & 3) == 0 && p.blockHeight <= 16;
    const bool writes = shapeOk && p.blockHeight > 0 && frameWidth >= 1 && frameHeight >= 1;
    const int w = writes ? p.blockWidth : 0, h = writes ? p.blockHeight : 0;

    // The reference: frameHeight rows of frameWidth samples; with a negative
    // step the first row is the last one stored.
    const int32_t srcAbs = (frameWidth > 0 ? frameWidth : 0) + (slack & kMaxSlack);
    static Arenas arenas;
    const size_t frameBytes = spanBytes(frameWidth, frameHeight, srcAbs);
    uint8_t* frameMem = arenas.frame.placeAtEnd(frameBytes);
    for (size_t i = 0; i < frameBytes; ++i) {
        const uint32_t r = rng();
        frameMem[i] = static_cast<uint8_t>(fill < 160 ? r : fill < 224 ? ((r & 1) != 0 ? 255 : 0) : fill);
    }
    uint8_t* frame0 = negSrc && frameHeight > 0 && frameWidth > 0 ? frameMem + ptrdiff_t{srcAbs} * (frameHeight - 1) : frameMem;
    p.pSrc[0] = nullSrc ? nullptr : frame0;
    p.srcStep = negSrc ? -srcAbs : srcAbs;

    const int32_t dstAbs = w + (slack >> 4);
    const size_t dstBytes = spanBytes(w, h, dstAbs);
    uint8_t* dstMem = arenas.dst.placeAtEnd(dstBytes);
    for (size_t i = 0; i < dstBytes; ++i) dstMem[i] = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> before(dstMem, dstMem + dstBytes);
    uint8_t* dst0 = negDst && h > 0 ? dstMem + ptrdiff_t{dstAbs} * (h - 1) : dstMem;
    p.pDst[0] = nullDst ? nullptr : dst0;
    p.dstStep = negDst ? -dstAbs : dstAbs;

    const InterpolateBlockParams copy = p;
    const StatusCode status = qev::impl::qeviInterpolateLumaBlock_AVS_8u_P1R(nullRecord ? nullptr : &p);
    QEV_FUZZ_CHECK(arenas.dst.slackIntact());
    QEV_FUZZ_CHECK(arenas.frame.slackIntact());
    QEV_FUZZ_CHECK(std::memcmp(&p, &copy, sizeof p) == 0);

    const StatusCode want = nullRecord || nullSrc || nullDst ? QEV_ERR_NULL_PTR
                            : !shapeOk                       ? QEV_ERR_SIZE
                            : p.blockHeight <= 0             ? QEV_OK
                            : frameWidth < 1 || frameHeight < 1 ? QEV_ERR_SIZE
                                                                : QEV_OK;
    QEV_FUZZ_CHECK(status == want);
    if (status != QEV_OK || !writes) {
        QEV_FUZZ_CHECK(std::memcmp(dstMem, before.data(), dstBytes) == 0);
        return 0;
    }
    std::vector<uint8_t> expected(static_cast<size_t>(w) * h);
    model::lumaBlock(model::Reference{frame0, p.srcStep, frameWidth, frameHeight}, p.blockX, p.blockY, p.mvX, p.mvY,
                     w, h, expected.data(), w);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = dst0 + ptrdiff_t{p.dstStep} * y;
        QEV_FUZZ_CHECK(std::memcmp(row, expected.data() + static_cast<size_t>(y) * w, static_cast<size_t>(w)) == 0);
    }
    // Every byte outside the block's rows, the row slack included, keeps its fill.
    for (size_t i = 0; i < dstBytes; ++i) {
        if (i % static_cast<size_t>(dstAbs) >= static_cast<size_t>(w)) QEV_FUZZ_CHECK(dstMem[i] == before[i]);
    }
    return 0;
}
