// MPEG-4 luma and chroma warps against the standard's sprite warping (the
// scalar model): random models of every kind and accuracy, odd and negative
// origins and trajectories, rectangles inside, across and outside every edge,
// reference planes of exactly their size with every row against an unreadable
// page, guarded destinations; and the worked cases: translations by two
// points, the block-copy paths against the kernel, odd-origin chroma, width 1
// at accuracy 3, far-off models, and a 720x576 perspective sprite.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mpeg4/warp_record.h"
#include "qevvc.h"
#include "support/guarded.h"
#include "support/mpeg4_warp_model.h"
#include "support/random.h"
#include "warp_test_util.h"

namespace {

using namespace qevtest::mpeg4warp;
using qevtest::GuardedPlane;
using qevtest::Rng;

constexpr int kMargin = 3;

// A guarded destination for a w x h block (at least 1 x 1 of storage), filled
// with a marker; unchanged() checks everything outside the written block.
struct Dst {
    GuardedPlane<uint8_t> plane;
    std::vector<uint8_t> before;
    Dst(int32_t w, int32_t h, int extra) : plane(std::max(w, 1), std::max(h, 1), kMargin, extra) {
        plane.fill(0xEE);
        before = plane.snapshot();
    }
    uint8_t* ptr() { return &plane.at(0, 0); }
    int32_t step() const { return plane.stepBytes(); }
};

// The rectangle's samples against expected(c, k) (negative: not compared) and
// nothing written around them; the first mismatch is reported.
template <typename Expected>
void expectBlock(const Dst& dst, const RoiRect& rect, Expected&& expected, const std::string& what) {
    const bool empty = rect.width < 1 || rect.height < 1;
    EXPECT_TRUE(dst.plane.unchangedOutside(dst.before, 0, 0, empty ? 0 : rect.width, empty ? 0 : rect.height)) << what;
    if (empty) return;
    for (int32_t k = 0; k < rect.height; ++k)
        for (int32_t c = 0; c < rect.width; ++c) {
            const int want = expected(c, k);
            if (want < 0) continue;
            ASSERT_EQ(dst.plane.at(c, k), want) << what << " rect (" << rect.x << "," << rect.y << " " << rect.width
                                                << "x" << rect.height << ") sample " << c << "," << k;
        }
}

void warpLumaAndCheck(const Model& model, const Record& r, const RefPlane& ref, const RoiRect& rect, Rng& rng,
                      const std::string& what) {
    Dst dst(rect.width, rect.height, static_cast<int>(rng.range(0, 5)));
    ASSERT_EQ(qeviWarpLuma_MPEG4_8u_C1R(ref.passedOrigin(), ref.passedStep(), dst.ptr(), dst.step(), &rect, r.block()),
              QEV_OK);
    expectBlock(dst, rect, [&](int32_t c, int32_t k) { return model.lumaSample(ref.view(), i128{rect.x} + c, i128{rect.y} + k); },
                what + " luma");
}

void warpChromaAndCheck(const Model& model, const Record& r, const RefPlane& cb, const RefPlane& cr,
                        const RoiRect& rect, Rng& rng, const std::string& what) {
    Dst d1(rect.width, rect.height, static_cast<int>(rng.range(0, 5)));
    Dst d2(rect.width, rect.height, static_cast<int>(rng.range(6, 9)));
    ASSERT_EQ(qeviWarpChroma_MPEG4_8u_P2R(cb.passedOrigin(), cb.passedStep(), cr.passedOrigin(), cr.passedStep(),
                                          d1.ptr(), d1.step(), d2.ptr(), d2.step(), &rect, r.block()),
              QEV_OK);
    expectBlock(d1, rect, [&](int32_t c, int32_t k) { return model.chromaSample(cb.view(), i128{rect.x} + c, i128{rect.y} + k); },
                what + " first chroma");
    expectBlock(d2, rect, [&](int32_t c, int32_t k) { return model.chromaSample(cr.view(), i128{rect.x} + c, i128{rect.y} + k); },
                what + " second chroma");
}

// A rectangle near a plane placed at `plane`: a macroblock-sized block or a
// small one, inside, across an edge or wholly outside; now and then empty.
RoiRect randomRect(Rng& rng, const RoiRect& plane, int32_t block) {
    const int32_t kind = static_cast<int32_t>(rng.range(0, 19));
    if (kind == 0) return {plane.x, plane.y, static_cast<int32_t>(rng.range(-2, 0)), static_cast<int32_t>(rng.range(-2, 3))};
    const bool macro = kind < 10;
    const int32_t w = macro ? block : static_cast<int32_t>(rng.range(1, 21));
    const int32_t h = macro ? block : static_cast<int32_t>(rng.range(1, 21));
    auto place = [&](int32_t origin, int32_t size, int32_t extent) {
        if (rng.coin() && size >= extent) return static_cast<int32_t>(origin + rng.range(0, size - extent));
        return static_cast<int32_t>(rng.range(int64_t{origin} - extent - 6, int64_t{origin} + size + 6));
    };
    return {place(plane.x, plane.width, w), place(plane.y, plane.height, h), w, h};
}

// Reference planes of a model: luma and the two chroma planes, each of its
// exact size, in random orientations and fills.
struct References {
    std::unique_ptr<RefPlane> luma, cb, cr;
    References(const Params& p, const Model& model, Rng& rng) {
        const RoiRect c = model.chromaSprite();
        luma = std::make_unique<RefPlane>(p.sprite.width, p.sprite.height, rng.coin(), rng.range(0, 3) == 0);
        cb = std::make_unique<RefPlane>(c.width, c.height, rng.coin(), false);
        cr = std::make_unique<RefPlane>(c.width, c.height, rng.coin(), true);
        const bool extremes = rng.range(0, 4) == 0;
        luma->fill(rng, extremes);
        cb->fill(rng, extremes);
        cr->fill(rng, extremes);
    }
};

void runRandomModel(const Params& p, Rng& rng, int rects) {
    Record r(static_cast<uint32_t>(rng.range(0, 15)));
    ASSERT_EQ(initRecord(r, p), QEV_OK) << describe(p);
    const Model model(p);
    const References refs(p, model, rng);
    const std::string what = describe(p);
    for (int i = 0; i < rects; ++i) {
        warpLumaAndCheck(model, r, *refs.luma, randomRect(rng, p.sprite, 16), rng, what);
        warpChromaAndCheck(model, r, *refs.cb, *refs.cr, randomRect(rng, model.chromaSprite(), 8), rng, what);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(Mpeg4Warp, RandomModelsAgainstTheStandard) {
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        runRandomModel(randomParams(rng, static_cast<int32_t>(seed % 5)), rng, 6);
        if (HasFatalFailure()) return;
    }
}

// VOPs about a million samples wide: the numerators leave 32 bits and the
// wide walk takes over, with the same positions.
TEST(Mpeg4Warp, WideNumerators) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        Params p = randomParams(rng, 2 + static_cast<int32_t>(seed % 2));
        p.vop.width = static_cast<int32_t>(rng.range(1 << 18, 1 << 22));
        p.vop.height = static_cast<int32_t>(rng.range(1 << 18, 1 << 22));
        for (int k = 1; k < 3; ++k) {
            p.du[k] = static_cast<int32_t>(rng.range(-(1 << 20), 1 << 20));
            p.dv[k] = static_cast<int32_t>(rng.range(-(1 << 20), 1 << 20));
        }
        runRandomModel(p, rng, 4);
        if (HasFatalFailure()) return;
    }
}

// Two points with du[1] = dv[1] = 0 and W a power of two move every luma
// sample by (du[0], dv[0]) half samples: the same block as one point.
TEST(Mpeg4Warp, TwoPointTranslationIsHalfSampleTranslation) {
    Rng rng(31);
    for (int i = 0; i < 40; ++i) {
        Params two = randomParams(rng, 2);
        two.vop.width = 1 << rng.range(0, 6);
        two.du[1] = two.dv[1] = 0;
        Params one = two;
        one.n = 1;
        Record r2, r1;
        ASSERT_EQ(initRecord(r2, two), QEV_OK);
        ASSERT_EQ(initRecord(r1, one), QEV_OK);
        RefPlane ref(two.sprite.width, two.sprite.height, false, false);
        ref.fill(rng, false);
        for (int j = 0; j < 4; ++j) {
            const RoiRect rect = randomRect(rng, two.sprite, 16);
            Dst a(rect.width, rect.height, 0), b(rect.width, rect.height, 0);
            ASSERT_EQ(qeviWarpLuma_MPEG4_8u_C1R(ref.passedOrigin(), ref.passedStep(), a.ptr(), a.step(), &rect, r2.block()), QEV_OK);
            ASSERT_EQ(qeviWarpLuma_MPEG4_8u_C1R(ref.passedOrigin(), ref.passedStep(), b.ptr(), b.step(), &rect, r1.block()), QEV_OK);
            ASSERT_EQ(a.plane.snapshot(), b.plane.snapshot()) << describe(two);
        }
    }
}

// The block copies of n = 1 take a macroblock whose reads lie inside the
// reference with a spare column and row; the kernel at the same position
// gives the same samples, and so does the kernel one column further right.
TEST(Mpeg4Warp, BlockCopiesEqualTheKernel) {
    Rng rng(7);
    for (int32_t pos = 0; pos < 4; ++pos)
        for (int32_t rt = 0; rt < 2; ++rt)
            for (int32_t chroma = 0; chroma < 2; ++chroma) {
                const int32_t block = chroma ? 8 : 16;
                Params p;
                p.n = 1, p.spriteType = 2, p.roundingType = rt, p.accuracy = static_cast<int32_t>(rng.range(0, 3));
                p.sprite = {0, 0, 40, 36}, p.vop = {0, 0, 40, 36};
                // du[0] = 2 + (pos & 1) moves luma by 1 or 1.5 samples; chroma
                // needs 4 or 6 for a whole or half chroma sample.
                p.du[0] = (chroma ? 4 : 2) + ((pos & 1) ? (chroma ? 2 : 1) : 0);
                p.dv[0] = (chroma ? 4 : 2) + ((pos & 2) ? (chroma ? 2 : 1) : 0);
                const Model model(p);
                const RoiRect plane = chroma ? model.chromaSprite() : p.sprite;
                Record r;
                ASSERT_EQ(initRecord(r, p), QEV_OK);
                RefPlane a(plane.width, plane.height, false, false), b(plane.width, plane.height, true, false);
                a.fill(rng, rt == 1);
                for (int y = 0; y < plane.height; ++y)
                    for (int x = 0; x < plane.width; ++x) b.at(x, y) = a.at(x, y);
                const qev::Mpeg4WarpSpec& spec = *qev::ownSpecAt<const qev::Mpeg4WarpSpec>(r.block());
                const int32_t t = chroma ? spec.chromaTx : spec.rI0, u = chroma ? spec.chromaTy : spec.rJ0;
                // The last x whose block copy reads stay inside: x' + block = W - 1.
                const int32_t lastX = plane.width - 1 - block - (t >> 4), y = 3;
                for (int32_t x : {lastX, lastX + 1}) {
                    const RoiRect rect{x, y, block, block};
                    Dst got(block, block, 0), second(block, block, 0), kernel(block, block, 0);
                    if (chroma)
                        ASSERT_EQ(qeviWarpChroma_MPEG4_8u_P2R(a.passedOrigin(), a.passedStep(), b.passedOrigin(),
                                                              b.passedStep(), got.ptr(), got.step(), second.ptr(),
                                                              second.step(), &rect, r.block()),
                                  QEV_OK);
                    else
                        ASSERT_EQ(qeviWarpLuma_MPEG4_8u_C1R(a.passedOrigin(), a.passedStep(), got.ptr(), got.step(), &rect, r.block()),
                                  QEV_OK);
                    const qev::WarpPlane wp{a.passedOrigin(), a.passedStep(), plane.width, plane.height};
                    qev::ownWarpTranslate_MPEG4_8u_C1R(wp, kernel.ptr(), kernel.step(), block, block, x + (t >> 4), y + (u >> 4),
                                                       t & 15, u & 15, chroma ? spec.bilinearRound : 128 - spec.roundingControl);
                    const std::string what = "pos " + std::to_string(pos) + " rt " + std::to_string(rt) + " chroma " +
                                             std::to_string(chroma) + " x " + std::to_string(x);
                    EXPECT_EQ(got.plane.snapshot(), kernel.plane.snapshot()) << what;
                    if (chroma) EXPECT_EQ(second.plane.snapshot(), kernel.plane.snapshot()) << what;
                    const Plane view = a.view();
                    expectBlock(got, rect, [&](int32_t c, int32_t k) {
                        return chroma ? model.chromaSample(view, x + c, y + k) : model.lumaSample(view, x + c, y + k);
                    }, what);
                }
            }
}

// One point, du = 0, an odd VOP origin: chroma samples half a chroma sample
// off the standard's position (which would be the sample itself), to the
// right for a positive origin and to the left for a negative one.
TEST(Mpeg4Warp, OddOriginChroma) {
    Rng rng(5);
    for (int32_t origin : {1, 3, -1, -5}) {
        Params p;
        p.n = 1, p.spriteType = 2, p.accuracy = 0;
        p.sprite = {0, 0, 48, 48}, p.vop = {origin, 0, 32, 32};
        Record r;
        ASSERT_EQ(initRecord(r, p), QEV_OK);
        const Model model(p);
        RefPlane cb(24, 24, false, false), cr(24, 24, true, false);
        cb.fill(rng, false);
        cr.fill(rng, false);
        const RoiRect rect{6, 5, 8, 8};
        Dst d1(8, 8, 0), d2(8, 8, 0);
        ASSERT_EQ(qeviWarpChroma_MPEG4_8u_P2R(cb.passedOrigin(), cb.passedStep(), cr.passedOrigin(), cr.passedStep(),
                                              d1.ptr(), d1.step(), d2.ptr(), d2.step(), &rect, r.block()),
                  QEV_OK);
        const int32_t left = origin > 0 ? 0 : -1;
        for (int k = 0; k < 8; ++k)
            for (int c = 0; c < 8; ++c) {
                const int x = rect.x + c + left, y = rect.y + k;
                ASSERT_EQ(d1.plane.at(c, k), (cb.at(x, y) + cb.at(x + 1, y) + 1) >> 1) << origin;
                ASSERT_EQ(d2.plane.at(c, k), (cr.at(x, y) + cr.at(x + 1, y) + 1) >> 1) << origin;
                EXPECT_EQ(model.chromaSample(cb.view(), rect.x + c, y, true), cb.at(rect.x + c, y));
            }
    }
}

// Two points, VOP width 1, accuracy 3: no shift, the numerators are the positions.
TEST(Mpeg4Warp, WidthOneAtAccuracyThree) {
    Rng rng(13);
    for (int i = 0; i < 20; ++i) {
        Params p = randomParams(rng, 2);
        p.accuracy = 3, p.vop.width = 1;
        runRandomModel(p, rng, 6);
        if (HasFatalFailure()) return;
    }
}

// A 720x576 static sprite with four points at accuracy 3, where g and h
// exceed 32 bits (g = 2557440000): macroblocks all over the picture against
// the 128-bit model.
TEST(Mpeg4Warp, Perspective720x576) {
    Params p;
    p.n = 4, p.spriteType = 1, p.accuracy = 3;
    p.sprite = {0, 0, 720, 576}, p.vop = {0, 0, 720, 576};
    const int32_t du[4] = {10, -30, 20, 45}, dv[4] = {-12, 25, -40, 50};
    std::memcpy(p.du, du, sizeof du);
    std::memcpy(p.dv, dv, sizeof dv);
    Record r;
    ASSERT_EQ(initRecord(r, p), QEV_OK);
    const Model model(p);
    Rng rng(720);
    RefPlane luma(720, 576, false, false), cb(360, 288, true, false), cr(360, 288, false, true);
    // A smooth picture with edges, as a sprite would be.
    for (int y = 0; y < 576; ++y)
        for (int x = 0; x < 720; ++x) luma.at(x, y) = static_cast<uint8_t>((x * 3 + y * 5 + ((x / 37 + y / 29) % 2) * 90) & 255);
    cb.fill(rng, false);
    cr.fill(rng, false);
    for (int32_t my = 0; my < 36; my += 5)
        for (int32_t mx = 0; mx < 45; mx += 4) {
            warpLumaAndCheck(model, r, luma, {16 * mx, 16 * my, 16, 16}, rng, "720x576");
            warpChromaAndCheck(model, r, cb, cr, {8 * mx, 8 * my, 8, 8}, rng, "720x576");
            if (HasFatalFailure()) return;
        }
}

// No motion: inside blocks are copies, blocks across an edge repeat it.
TEST(Mpeg4Warp, NoMotionRepeatsEdges) {
    Params p;
    p.sprite = {10, 4, 30, 20}, p.vop = {0, 0, 64, 64};
    Record r;
    ASSERT_EQ(initRecord(r, p), QEV_OK);
    Rng rng(3);
    RefPlane ref(30, 20, false, false);
    ref.fill(rng, false);
    const RoiRect rect{7, 10, 16, 16};  // three columns left of the plane, two rows below it
    Dst dst(16, 16, 0);
    ASSERT_EQ(qeviWarpLuma_MPEG4_8u_C1R(ref.passedOrigin(), ref.passedStep(), dst.ptr(), dst.step(), &rect, r.block()), QEV_OK);
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 16; ++c)
            ASSERT_EQ(dst.plane.at(c, k), ref.at(std::max(c - 3, 0), std::min(k + 6, 19))) << c << "," << k;
}

TEST(Mpeg4Warp, NullPointersAndEmptyRectangles) {
    Params p;
    p.n = 1, p.sprite = {0, 0, 16, 16}, p.vop = {0, 0, 16, 16};
    Record r, fresh;
    ASSERT_EQ(initRecord(r, p), QEV_OK);
    uint8_t src[256] = {}, d1[256], d2[256];
    std::memset(d1, 0xEE, sizeof d1);
    std::memset(d2, 0xEE, sizeof d2);
    const RoiRect rect{0, 0, 4, 4};
    // Null pointers are refused before the tag is looked at.
    const uint8_t* blocks[2] = {r.block(), fresh.block()};
    for (const uint8_t* block : blocks) {
        EXPECT_EQ(qeviWarpLuma_MPEG4_8u_C1R(nullptr, 16, d1, 16, &rect, block), QEV_ERR_NULL_PTR);
        EXPECT_EQ(qeviWarpLuma_MPEG4_8u_C1R(src, 16, nullptr, 16, &rect, block), QEV_ERR_NULL_PTR);
        EXPECT_EQ(qeviWarpLuma_MPEG4_8u_C1R(src, 16, d1, 16, nullptr, block), QEV_ERR_NULL_PTR);
        for (int i = 0; i < 4; ++i) {
            const uint8_t* s1 = i == 0 ? nullptr : src;
            const uint8_t* s2 = i == 1 ? nullptr : src;
            uint8_t* o1 = i == 2 ? nullptr : d1;
            uint8_t* o2 = i == 3 ? nullptr : d2;
            EXPECT_EQ(qeviWarpChroma_MPEG4_8u_P2R(s1, 16, s2, 16, o1, 16, o2, 16, &rect, block), QEV_ERR_NULL_PTR) << i;
        }
        EXPECT_EQ(qeviWarpChroma_MPEG4_8u_P2R(src, 16, src, 16, d1, 16, d2, 16, nullptr, block), QEV_ERR_NULL_PTR);
    }
    EXPECT_EQ(qeviWarpLuma_MPEG4_8u_C1R(src, 16, d1, 16, &rect, nullptr), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviWarpChroma_MPEG4_8u_P2R(src, 16, src, 16, d1, 16, d2, 16, &rect, nullptr), QEV_ERR_NULL_PTR);
    // Width or height below 1: success, nothing written, for every model.
    for (int32_t n = 0; n <= 4; ++n) {
        Params q = p;
        q.n = n, q.spriteType = 1, q.du[1] = 3, q.dv[2] = -2;
        ASSERT_EQ(initRecord(r, q), QEV_OK);
        for (const RoiRect& empty : {RoiRect{0, 0, 0, 4}, RoiRect{0, 0, 4, -1}, RoiRect{0, 0, INT_MIN, INT_MIN}}) {
            EXPECT_EQ(qeviWarpLuma_MPEG4_8u_C1R(src, 16, d1, 16, &empty, r.block()), QEV_OK);
            EXPECT_EQ(qeviWarpChroma_MPEG4_8u_P2R(src, 16, src, 16, d1, 16, d2, 16, &empty, r.block()), QEV_OK);
        }
    }
    for (int i = 0; i < 256; ++i) ASSERT_EQ(d1[i], 0xEE);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(d2[i], 0xEE);
}

}  // namespace
