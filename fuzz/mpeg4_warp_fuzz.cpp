// The MPEG-4 warping record and its readers. Init on fuzzed arguments (null
// pointers, every argument in and out of range, small and huge sizes,
// positions and trajectories): the status in the documented order, nothing
// written by a refusal, and no refusal for models of small values. An
// accepted record then serves the global motion vector and the luma and
// chroma warps of fuzzed rectangles on reference planes of exactly their size
// that end at an unreadable page (with a poisoned canary in front), into
// destinations with checked gaps and surroundings; for up to three points the
// results equal the scalar sprite-warping model. Fuzzed bytes that are not an
// initialised record are refused by all three readers with nothing written.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "support/fuzz_support.h"
#include "support/mpeg4_warp_model.h"
#include "qevvc.h"

using namespace qevfuzz;
namespace w = qevtest::mpeg4warp;

namespace qev::impl {
decltype(::qeviWarpGetSize_MPEG4) qeviWarpGetSize_MPEG4;
decltype(::qeviWarpInit_MPEG4) qeviWarpInit_MPEG4;
decltype(::qeviCalcGlobalMV_MPEG4) qeviCalcGlobalMV_MPEG4;
decltype(::qeviWarpLuma_MPEG4_8u_C1R) qeviWarpLuma_MPEG4_8u_C1R;
decltype(::qeviWarpChroma_MPEG4_8u_P2R) qeviWarpChroma_MPEG4_8u_P2R;
}  // namespace qev::impl

namespace {

constexpr int32_t kRecordBytes = 384;
constexpr int32_t kMaxPlane = 48;   // planes up to this size are warped
constexpr int32_t kMaxBlock = 24;   // destination blocks up to this size
constexpr uint8_t kMark = 0x6B;

struct Arenas {
    GuardedArena record{4096}, luma{kMaxPlane * kMaxPlane}, cb{kMaxPlane * kMaxPlane}, cr{kMaxPlane * kMaxPlane},
        dst1{8192}, dst2{8192};
};
Arenas& arenas() {
    static Arenas a;
    return a;
}

// A 32-bit value: a small signed one from one byte, or (first bit of `wide`
// set) four raw bytes.
int32_t value(FuzzInput& in, bool wide, int32_t lo, int32_t hi) {
    if (wide) return static_cast<int32_t>(in.u32());
    return lo + static_cast<int32_t>(in.byte() % static_cast<uint32_t>(hi - lo + 1));
}

// A destination block of w x h at step w + gap, against its page; every byte
// outside the block's rows and columns must keep the mark.
struct Dst {
    uint8_t* base;
    int32_t step, w, h;
    size_t bytes;
    Dst(GuardedArena& arena, int32_t width, int32_t height, int32_t gap)
        : step(std::max(width, 0) + gap), w(std::max(width, 0)), h(std::max(height, 0)) {
        bytes = static_cast<size_t>(std::max(h, 1)) * static_cast<size_t>(std::max(step, 1));
        base = arena.placeAtEnd(bytes);
        std::memset(base, kMark, bytes);
    }
    bool outsideIntact(bool written) const {
        for (size_t i = 0; i < bytes; ++i) {
            const bool inside = written && static_cast<int32_t>(i % static_cast<size_t>(std::max(step, 1))) < w &&
                                static_cast<int32_t>(i / static_cast<size_t>(std::max(step, 1))) < h;
            if (!inside && base[i] != kMark) return false;
        }
        return true;
    }
    bool unchanged() const { return outsideIntact(false); }
};

// A reference plane of w x h samples with step w (or -w, addressed from its
// last row), ending at the arena's page.
struct Ref {
    const uint8_t* origin;
    int32_t step;
    Ref(GuardedArena& arena, int32_t width, int32_t height, bool bottomUp, FuzzInput& in) {
        const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
        uint8_t* p = arena.placeAtEnd(n);
        const uint8_t seed = in.byte();
        for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>((i * 37u + seed) ^ (i >> 3) * 11u);
        origin = bottomUp ? p + static_cast<size_t>(height - 1) * static_cast<size_t>(width) : p;
        step = bottomUp ? -width : width;
    }
    w::Plane view(int32_t width, int32_t height) const { return {origin, step, width, height}; }
};

void untaggedReaders(FuzzInput& in) {
    uint8_t* block = arenas().record.placeAtEnd(kRecordBytes);
    for (int32_t i = 0; i < kRecordBytes; ++i) block[i] = in.byte();
    const size_t tag = ((0u - reinterpret_cast<uintptr_t>(block)) & 15u) + 264;
    if (std::memcmp(block + tag, "QAMC", 4) == 0) block[tag] ^= 1;
    const std::vector<uint8_t> before(block, block + kRecordBytes);
    int16_t mv[2] = {0x55, 0x55};
    QEV_FUZZ_CHECK(qev::impl::qeviCalcGlobalMV_MPEG4(static_cast<int32_t>(in.u32()), static_cast<int32_t>(in.u32()), mv,
                                                     block) == QEV_ERR_CONTEXT);
    QEV_FUZZ_CHECK(mv[0] == 0x55 && mv[1] == 0x55);
    uint8_t src[64];
    std::memset(src, 1, sizeof src);
    Dst d1(arenas().dst1, 4, 4, 1), d2(arenas().dst2, 4, 4, 2);
    const RoiRect rect{0, 0, 4, 4};
    QEV_FUZZ_CHECK(qev::impl::qeviWarpLuma_MPEG4_8u_C1R(src, 8, d1.base, d1.step, &rect, block) == QEV_ERR_CONTEXT);
    QEV_FUZZ_CHECK(qev::impl::qeviWarpChroma_MPEG4_8u_P2R(src, 8, src, 8, d1.base, d1.step, d2.base, d2.step, &rect,
                                                          block) == QEV_ERR_CONTEXT);
    QEV_FUZZ_CHECK(d1.unchanged() && d2.unchanged());
    QEV_FUZZ_CHECK(std::memcmp(before.data(), block, kRecordBytes) == 0);
    QEV_FUZZ_CHECK(arenas().record.slackIntact());
}

// The status Init must give, up to the model's fit (0 or -11 then).
StatusCode expectedInit(bool nullBlock, bool nullRects, bool nullTrajectories, const w::Params& p) {
    if (nullBlock || nullRects) return QEV_ERR_NULL_PTR;
    if (p.n < 0 || p.n > 4 || (p.n == 4 && p.spriteType != 1)) return QEV_ERR_RANGE;
    if (p.accuracy < 0 || p.accuracy > 3 || p.fcode < 1 || p.fcode > 7) return QEV_ERR_RANGE;
    if (p.sprite.width < 1 || p.sprite.height < 1 || p.vop.width < 1 || p.vop.height < 1) return QEV_ERR_SIZE;
    if (p.n >= 1 && nullTrajectories) return QEV_ERR_NULL_PTR;
    return QEV_OK;
}

bool smallModel(const w::Params& p) {
    auto small = [](int64_t v) { return v > -(1 << 20) && v < (1 << 20); };
    bool ok = small(p.vop.x) && small(p.vop.y) && small(p.vop.width) && small(p.vop.height);
    for (int k = 0; k < p.n && k < 4; ++k) ok = ok && small(p.du[k]) && small(p.dv[k]);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    if ((mode & 7) == 7) {
        untaggedReaders(in);
        return 0;
    }
    // Mode bits: 3 wide sizes and positions, 4 wide trajectories, 5 null
    // block, 6 null rectangle, 7 null trajectories (each also needs a byte).
    const bool wideRects = (mode & 8) != 0, wideMoves = (mode & 16) != 0;
    const uint8_t nulls = in.byte();
    const bool nullBlock = (mode & 32) != 0 && (nulls & 1) != 0;
    const bool nullRects = (mode & 64) != 0 && (nulls & 2) != 0;
    const bool nullMoves = (mode & 128) != 0 && (nulls & 4) != 0;
    w::Params p;
    p.n = static_cast<int32_t>(in.byte() % 7) - 1;
    const uint8_t type = in.byte();
    p.spriteType = (type & 3) == 3 ? static_cast<int32_t>(in.u32()) : (type & 3);
    p.accuracy = static_cast<int32_t>(in.byte() % 6) - 1;
    p.roundingType = static_cast<int32_t>(in.byte() % 3) - 1;
    p.quarterSample = static_cast<int32_t>(in.byte() % 3) - 1;
    p.fcode = static_cast<int32_t>(in.byte() % 9);
    p.sprite = {value(in, wideRects, -12, 12), value(in, wideRects, -12, 12), value(in, wideRects, 0, kMaxPlane),
                value(in, wideRects, 0, kMaxPlane)};
    p.vop = {value(in, wideRects, -12, 12), value(in, wideRects, -12, 12), value(in, wideRects, 0, 80),
             value(in, wideRects, 0, 80)};
    for (int k = 0; k < 4; ++k) {
        p.du[k] = value(in, wideMoves, -60, 60);
        p.dv[k] = value(in, wideMoves, -60, 60);
    }
    const uint32_t misalignment = in.byte() & 15u;

    const size_t blockBytes = kRecordBytes + ((16u - (kRecordBytes + misalignment) % 16u) % 16u);
    uint8_t* block = arenas().record.placeAtEnd(blockBytes);
    for (size_t i = 0; i < blockBytes; ++i) block[i] = static_cast<uint8_t>(0xC3 ^ i);
    const std::vector<uint8_t> before(block, block + blockBytes);
    const StatusCode st = qev::impl::qeviWarpInit_MPEG4(
        nullBlock ? nullptr : block, nullMoves ? nullptr : p.du, nullMoves ? nullptr : p.dv, p.n, p.spriteType,
        p.accuracy, p.roundingType, p.quarterSample, p.fcode, nullRects ? nullptr : &p.sprite, nullRects ? nullptr : &p.vop);
    const StatusCode expected = expectedInit(nullBlock, nullRects, nullMoves, p);
    if (expected == QEV_OK && p.n >= 1 && p.n <= 3) {
        QEV_FUZZ_CHECK(st == QEV_OK || st == QEV_ERR_RANGE);
        QEV_FUZZ_CHECK(st == QEV_OK || !smallModel(p));
    } else {
        QEV_FUZZ_CHECK(st == expected);
    }
    QEV_FUZZ_CHECK(arenas().record.slackIntact());
    if (st != QEV_OK) {
        QEV_FUZZ_CHECK(std::memcmp(before.data(), block, blockBytes) == 0);
        return 0;
    }
    int32_t reported = 0;
    QEV_FUZZ_CHECK(qev::impl::qeviWarpGetSize_MPEG4(&reported) == QEV_OK && reported == kRecordBytes);

    // The model holds for up to three points; four are checked for bounds and statuses.
    const bool modelled = p.n <= 3;
    const w::Model model(modelled ? p : w::Params{});
    for (int i = 0; i < 3; ++i) {
        const int32_t x = value(in, (in.byte() & 1) != 0, -40, 80), y = value(in, false, -40, 80);
        int16_t mv[2] = {0, 0};
        const StatusCode g = qev::impl::qeviCalcGlobalMV_MPEG4(x, y, mv, block);
        if (p.n == 4) {
            QEV_FUZZ_CHECK(g == QEV_ERR_CONTEXT);
            continue;
        }
        QEV_FUZZ_CHECK(g == QEV_OK);
        int16_t want[2];
        model.globalMv(x, y, want);
        QEV_FUZZ_CHECK(mv[0] == want[0] && mv[1] == want[1]);
    }

    // Warps need planes small enough to allocate.
    if (p.sprite.width > kMaxPlane || p.sprite.height > kMaxPlane) return 0;
    const RoiRect chroma{p.sprite.x / 2, p.sprite.y / 2, (p.sprite.width + 1) >> 1, (p.sprite.height + 1) >> 1};
    const uint8_t orientation = in.byte();
    const Ref luma(arenas().luma, p.sprite.width, p.sprite.height, (orientation & 1) != 0, in);
    const Ref cb(arenas().cb, chroma.width, chroma.height, (orientation & 2) != 0, in);
    const Ref cr(arenas().cr, chroma.width, chroma.height, (orientation & 4) != 0, in);
    while (in.remaining() > 0) {
        const uint8_t kind = in.byte();
        const bool isChroma = (kind & 1) != 0;
        const RoiRect& plane = isChroma ? chroma : p.sprite;
        RoiRect rect;
        if ((kind & 6) == 6) {
            rect = {static_cast<int32_t>(in.u32()), static_cast<int32_t>(in.u32()), value(in, false, -2, kMaxBlock),
                    value(in, false, -2, kMaxBlock)};
        } else {
            const int32_t block = isChroma ? 8 : 16;
            const bool macro = (kind & 8) != 0;
            rect = {plane.x + value(in, false, -30, 60), plane.y + value(in, false, -30, 60),
                    macro ? block : value(in, false, -2, kMaxBlock), macro ? block : value(in, false, -2, kMaxBlock)};
        }
        const int32_t gap = kind >> 5;
        Dst d1(arenas().dst1, rect.width, rect.height, gap), d2(arenas().dst2, rect.width, rect.height, gap + 1);
        StatusCode ws;
        if (isChroma)
            ws = qev::impl::qeviWarpChroma_MPEG4_8u_P2R(cb.origin, cb.step, cr.origin, cr.step, d1.base, d1.step,
                                                        d2.base, d2.step, &rect, block);
        else
            ws = qev::impl::qeviWarpLuma_MPEG4_8u_C1R(luma.origin, luma.step, d1.base, d1.step, &rect, block);
        QEV_FUZZ_CHECK(ws == QEV_OK);
        const bool written = rect.width >= 1 && rect.height >= 1;
        QEV_FUZZ_CHECK(d1.outsideIntact(written));
        QEV_FUZZ_CHECK(isChroma ? d2.outsideIntact(written) : d2.unchanged());
        QEV_FUZZ_CHECK(arenas().dst1.slackIntact() && arenas().dst2.slackIntact());
        if (!written || !modelled) continue;
        for (int32_t k = 0; k < rect.height; ++k)
            for (int32_t c = 0; c < rect.width; ++c) {
                const w::i128 ic = w::i128{rect.x} + c, jc = w::i128{rect.y} + k;
                if (isChroma) {
                    QEV_FUZZ_CHECK(d1.base[k * d1.step + c] ==
                                   model.chromaSample(cb.view(chroma.width, chroma.height), ic, jc));
                    QEV_FUZZ_CHECK(d2.base[k * d2.step + c] ==
                                   model.chromaSample(cr.view(chroma.width, chroma.height), ic, jc));
                } else {
                    QEV_FUZZ_CHECK(d1.base[k * d1.step + c] ==
                                   model.lumaSample(luma.view(p.sprite.width, p.sprite.height), ic, jc));
                }
            }
    }
    return 0;
}
