// The mosquito-noise denoiser through the exported names, against the scalar
// model of the window grid, both passes and the pixel filters. Both source
// planes end flush against an unreadable page at exactly the last sample the
// call may read, and nothing of the destination outside the region may change.
#include "vpp/denoise/mosquito.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/mosquito_denoise_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedPlane;
using qevtest::MosquitoModel;
using qevtest::Rng;

enum class Kind { Random, Ringing, RingingChanged, Dots };

// 8x8 blocks, 3x3 of them sharing a level, some with a sharp step and
// ringing (a decaying alternation) beside it, half of them with small noise; the reference is the
// same picture, or one with small noise everywhere and a few strongly changed
// pixels in half the blocks.
void fillPlanes(GuardedPlane<uint8_t>& ref, GuardedPlane<uint8_t>& cur, Kind kind, Rng& rng, int ox = 0, int oy = 0) {
    const int W = cur.width(), H = cur.height();
    if (kind == Kind::Random) {
        cur.fillRandom(rng, 0, 255);
        ref.fillRandom(rng, 0, 255);
        if (rng.coin())
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) ref.at(x, y) = cur.at(x, y);
        return;
    }
    if (kind == Kind::Dots) {
        // Flat with sparse bright dots: strong edges in few blocks.
        cur.fill(90);
        for (int i = 0; i < W * H / 150 + 1; ++i)
            cur.at(static_cast<int>(rng.range(0, W - 1)), static_cast<int>(rng.range(0, H - 1))) = 250;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) ref.at(x, y) = cur.at(x, y);
        return;
    }
    const int bx = W / 8 + 2, by = H / 8 + 2;
    struct Block {
        int level, step;
        bool noisy, changed;
    };
    std::vector<Block> blocks(static_cast<size_t>(bx * by));
    // Levels are shared by areas of 3x3 blocks, so that many blocks lie in flat areas.
    std::vector<int> areaLevel(blocks.size());
    for (int& l : areaLevel) l = static_cast<int>(rng.range(20, 235));
    for (size_t i = 0; i < blocks.size(); ++i) {
        const size_t area = (i / static_cast<size_t>(bx)) / 3 * static_cast<size_t>(bx) + i % static_cast<size_t>(bx) / 3;
        blocks[i] = {areaLevel[area], rng.range(0, 2) == 0 ? static_cast<int>(rng.range(1, 7)) : 0, rng.coin(),
                     rng.coin()};
    }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int cx = x - ox + 8, cy = y - oy + 8;
            const Block& b = blocks[static_cast<size_t>((cy / 8) * bx + cx / 8)];
            int v = b.level;
            if (b.step != 0) {
                const int d = (cx % 8) - b.step;
                v += d >= 0 ? 60 : -60;
                const int dist = d >= 0 ? d : -d - 1;
                v += (dist % 2 == 0 ? 1 : -1) * std::max(0, 14 - 4 * dist);
            }
            if (b.noisy) v += static_cast<int>(rng.range(-2, 2));
            cur.at(x, y) = static_cast<uint8_t>(std::clamp(v, 0, 255));
            int f = cur.at(x, y);
            if (kind == Kind::RingingChanged) {
                f += static_cast<int>(rng.range(-2, 2));
                if (b.changed && rng.range(0, 12) == 0) f += rng.coin() ? 40 : -40;
            }
            ref.at(x, y) = static_cast<uint8_t>(std::clamp(f, 0, 255));
        }
}

// The columns (or rows) the grid may reach past the region when the image has them.
int extension(int length) {
    const int r = (length - 12) % 8;
    return r != 0 ? 8 - r : 0;
}

struct Placement {
    int x, y, w, h;
    bool extendX, extendY;
};

struct Outcome {
    StatusCode status;
    bool matches;
};

// Runs the export on a fresh (or the given) state and the model, on planes of
// exactly the readable extent; returns the export's status and whether it
// matched the model without touching anything outside the region.
Outcome runCase(const Placement& s, Kind kind, uint64_t seed, DenoiseMosquitoState* state = nullptr) {
    SCOPED_TRACE(qevtest::seedTrace(seed));
    const int W = s.x + s.w + (s.extendX ? extension(s.w) : 0), H = s.y + s.h + (s.extendY ? extension(s.h) : 0);
    Rng rng(seed);
    GuardedPlane<uint8_t> ref(W, H), cur(W, H), dst(W, H);
    // The content's 8x8 grid on the inner blocks' grid, or one column and row off it.
    const int shift = static_cast<int>(seed % 3 == 0);
    fillPlanes(ref, cur, kind, rng, s.x + (s.x == 0 ? 2 : (s.x == 1 ? 1 : 0)) + shift, s.y + (s.y == 0 ? 2 : (s.y == 1 ? 1 : 0)));
    dst.fillRandom(rng, 0, 255);
    std::vector<uint8_t> expected = dst.snapshot();
    const auto before = dst.snapshot();
    MosquitoModel model;
    const int modelStatus = model.run(&ref.at(s.x, s.y), &cur.at(s.x, s.y), W, expected.data() + s.y * W + s.x, W, W, H,
                                      s.x, s.y, s.w, s.h);

    DenoiseMosquitoState* own = nullptr;
    if (state == nullptr) {
        EXPECT_EQ(QEV_OK, qeviFilterDenoiseMosquitoInitAlloc_8u_C1(&own, {s.w, s.h}));
        state = own;
    }
    const uint8_t* planes[2] = {ref.origin(), cur.origin()};
    const RoiRect roi{s.x, s.y, s.w, s.h};
    const StatusCode status = qeviFilterDenoiseMosquito_8u_C1R(planes, ref.step(), dst.origin(), dst.step(), {W, H},
                                                               &roi, state);
    if (own != nullptr) qeviFilterDenoiseMosquitoFree_8u_C1(own);
    EXPECT_EQ(status, modelStatus);
    if (status != QEV_OK) {
        EXPECT_TRUE(dst.unchangedOutside(before, 0, 0, 0, 0));
        return {status, true};
    }
    EXPECT_TRUE(dst.unchangedOutside(before, s.x, s.y, s.w, s.h));
    bool same = true;
    for (int y = 0; y < s.h && same; ++y)
        for (int x = 0; x < s.w && same; ++x) {
            const uint8_t want = expected[static_cast<size_t>((s.y + y) * W + s.x + x)];
            if (dst.at(s.x + x, s.y + y) != want) {
                ADD_FAILURE() << "region pixel (" << x << ", " << y << "): " << int(dst.at(s.x + x, s.y + y))
                              << ", model " << int(want);
                same = false;
            }
        }
    return {status, same};
}

// Placements and sizes: grids extended and not, w and h below 12 (with the
// image's extra columns), 5 to 7 with a second window row, w = 69 at x = 0
// whose last window shares a record with the next row's first.
TEST(MosquitoDenoiser, MatchesModel) {
    const Placement sizes[] = {
        {0, 0, 16, 16, true, true},  {0, 0, 16, 16, false, false}, {0, 0, 69, 21, true, false},
        {0, 0, 69, 30, true, true},  {0, 0, 40, 37, false, true},  {0, 0, 10, 20, true, true},
        {0, 0, 20, 10, true, true},  {0, 0, 5, 7, true, true},     {0, 0, 9, 6, true, true},
        {0, 0, 12, 12, false, false}, {0, 0, 33, 25, true, true},  {0, 0, 64, 48, false, false},
        {0, 0, 11, 13, true, false}, {0, 0, 24, 19, true, true},  {0, 0, 165, 6, true, true},
        {0, 0, 150, 7, true, true},
    };
    const int positions[] = {0, 1, 2, 5};
    uint64_t seed = 4700;
    int filtered = 0;
    for (const Placement& size : sizes)
        for (const int x : positions)
            for (const int y : positions)
                for (const Kind kind : {Kind::Random, Kind::Ringing, Kind::RingingChanged, Kind::Dots}) {
                    Placement s = size;
                    s.x = x;
                    s.y = y;
                    const Outcome run = runCase(s, kind, ++seed);
                    if (run.status == QEV_OK) ++filtered;
                    if (!run.matches) return;
                }
    EXPECT_GT(filtered, 300);
}

TEST(MosquitoDenoiser, ManySeeds) {
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        Rng pick(seed * 7919);
        Placement s{static_cast<int>(pick.range(0, 6)), static_cast<int>(pick.range(0, 6)),
                static_cast<int>(pick.range(12, 90)), static_cast<int>(pick.range(12, 70)), pick.coin(), pick.coin()};
        const Kind kind = static_cast<Kind>(pick.range(0, 3));
        if (!runCase(s, kind, seed).matches) return;
    }
}

// The strong-neighbour count reads records this call's windows do not write;
// they are zero on every call, so an earlier call at another position changes
// nothing. At x = 0 the windows' record columns are 0 .. 3, at x = 2 only
// 0 .. 2, and column 3 is column 2's right neighbour: a weak dot (a strong
// gradient in a block that is no edge block) at image columns 26 .. 33, rows
// 2 .. 9 sets record (0, 3) in the first call only, so that a stale record
// would have the textured block below it filtered.
TEST(MosquitoDenoiser, EarlierCallsLeaveNoTrace) {
    const int W = 42, H = 26;
    for (const int dot : {24, 32, 48, 64}) {
        SCOPED_TRACE(dot);
        GuardedPlane<uint8_t> ref(W, H), cur(W, H), first(W, H), second(W, H);
        cur.fill(100);
        first.fill(0);
        second.fill(0);
        for (int y = 10; y < 18; ++y)
            for (int x = 26; x < 34; ++x) cur.at(x, y) = static_cast<uint8_t>(100 + (x + y) % 2);
        cur.at(29, 5) = static_cast<uint8_t>(100 + dot);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) ref.at(x, y) = cur.at(x, y);
        const uint8_t* planes[2] = {ref.origin(), cur.origin()};
        DenoiseMosquitoState *used = nullptr, *fresh = nullptr;
        ASSERT_EQ(QEV_OK, qeviFilterDenoiseMosquitoInitAlloc_8u_C1(&used, {40, 24}));
        ASSERT_EQ(QEV_OK, qeviFilterDenoiseMosquitoInitAlloc_8u_C1(&fresh, {40, 24}));
        const RoiRect atZero{0, 0, 40, 24}, atTwo{2, 2, 40, 24};
        EXPECT_EQ(QEV_OK, qeviFilterDenoiseMosquito_8u_C1R(planes, W, first.origin(), W, {W, H}, &atZero, used));
        EXPECT_EQ(QEV_OK, qeviFilterDenoiseMosquito_8u_C1R(planes, W, first.origin(), W, {W, H}, &atTwo, used));
        EXPECT_EQ(QEV_OK, qeviFilterDenoiseMosquito_8u_C1R(planes, W, second.origin(), W, {W, H}, &atTwo, fresh));
        for (int y = 2; y < H; ++y)
            for (int x = 2; x < W; ++x) ASSERT_EQ(first.at(x, y), second.at(x, y)) << x << ", " << y;
        qeviFilterDenoiseMosquitoFree_8u_C1(used);
        qeviFilterDenoiseMosquitoFree_8u_C1(fresh);
    }
    for (uint64_t seed = 100; seed < 120; ++seed) {
        DenoiseMosquitoState* state = nullptr;
        ASSERT_EQ(QEV_OK, qeviFilterDenoiseMosquitoInitAlloc_8u_C1(&state, {40, 24}));
        for (const Kind kind : {Kind::Dots, Kind::RingingChanged}) {
            runCase({0, 0, 40, 24, false, false}, kind, seed, state);
            runCase({2, 2, 40, 24, false, false}, kind, seed + 1000, state);
            runCase({0, 2, 40, 24, false, false}, kind, seed + 2000, state);
        }
        qeviFilterDenoiseMosquitoFree_8u_C1(state);
        if (HasFailure()) return;
    }
}

// A region 16 wide at x >= 2 needs four image columns past it.
TEST(MosquitoDenoiser, TooFewWindows) {
    const Placement cases[] = {{2, 0, 16, 16, false, true}, {3, 2, 16, 16, true, false}, {0, 2, 16, 16, true, true},
                           {2, 2, 10, 16, false, true}, {0, 0, 4, 16, true, true},  {2, 0, 16, 16, true, true}};
    const StatusCode expected[] = {QEV_ERR_TOO_SMALL, QEV_ERR_TOO_SMALL, QEV_OK, QEV_ERR_TOO_SMALL, QEV_ERR_TOO_SMALL,
                                   QEV_OK};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runCase(cases[i], Kind::Ringing, 31 + i).status, expected[i]);
    }
}

// Identical planes: every filtered pixel is the 1 1 1 / 1 8 1 / 1 1 1 mean of
// the current plane; a flat, unchanged, edge-free picture comes out as it was.
TEST(MosquitoDenoiser, IdenticalAndFlatPlanes) {
    const int W = 66, H = 50;
    Rng rng(9);
    GuardedPlane<uint8_t> ref(W, H), cur(W, H), dst(W, H);
    fillPlanes(ref, cur, Kind::Ringing, rng);
    DenoiseMosquitoState* state = nullptr;
    ASSERT_EQ(QEV_OK, qeviFilterDenoiseMosquitoInitAlloc_8u_C1(&state, {60, 44}));
    const uint8_t* planes[2] = {ref.origin(), cur.origin()};
    const RoiRect roi{3, 2, 60, 44};
    ASSERT_EQ(QEV_OK, qeviFilterDenoiseMosquito_8u_C1R(planes, W, dst.origin(), W, {W, H}, &roi, state));
    int changed = 0;
    for (int y = 2; y < 46; ++y)
        for (int x = 3; x < 63; ++x) {
            if (dst.at(x, y) == cur.at(x, y)) continue;
            ++changed;
            int sum = 7 * cur.at(x, y);
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j) sum += cur.at(x + j, y + i);
            ASSERT_EQ(dst.at(x, y), sum >> 4) << x << ", " << y;
        }
    EXPECT_GT(changed, 0);

    // A gentle ramp: gradients stay below the edge limits.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) cur.at(x, y) = ref.at(x, y) = static_cast<uint8_t>(100 + x / 8 + y / 8);
    dst.fill(0);
    ASSERT_EQ(QEV_OK, qeviFilterDenoiseMosquito_8u_C1R(planes, W, dst.origin(), W, {W, H}, &roi, state));
    for (int y = 2; y < 46; ++y)
        for (int x = 3; x < 63; ++x) ASSERT_EQ(dst.at(x, y), cur.at(x, y)) << x << ", " << y;
    qeviFilterDenoiseMosquitoFree_8u_C1(state);
}

TEST(MosquitoDenoiser, BadArguments) {
    const int W = 40, H = 40;
    DenoiseMosquitoState* state = nullptr;
    ASSERT_EQ(QEV_OK, qeviFilterDenoiseMosquitoInitAlloc_8u_C1(&state, {32, 32}));
    GuardedPlane<uint8_t> plane(W, H), dst(W, H);
    Rng rng(5);
    plane.fillRandom(rng, 0, 255);
    dst.fillRandom(rng, 0, 255);
    const auto before = dst.snapshot();
    const uint8_t* planes[2] = {plane.origin(), plane.origin()};
    const uint8_t* noRef[2] = {nullptr, plane.origin()};
    const uint8_t* noCur[2] = {plane.origin(), nullptr};
    DenoiseMosquitoState noWork = *state;
    noWork.pWork = nullptr;
    DenoiseMosquitoState zeroWidth = *state, zeroHeight = *state;
    zeroWidth.width = 0;
    zeroHeight.height = -1;
    const RoiRect good{4, 4, 32, 32};
    struct Case {
        const uint8_t* const* src;
        uint8_t* dst;
        RoiSize image;
        RoiRect roi;
        bool roiNull;
        DenoiseMosquitoState* state;
        StatusCode expected;
    };
    const Case cases[] = {
        {planes, dst.origin(), {W, H}, good, false, nullptr, QEV_ERR_NULL_PTR},
        {planes, dst.origin(), {W, H}, good, false, &noWork, QEV_ERR_NULL_PTR},
        {nullptr, dst.origin(), {W, H}, good, false, state, QEV_ERR_NULL_PTR},
        {noRef, dst.origin(), {W, H}, good, false, state, QEV_ERR_NULL_PTR},
        {noCur, dst.origin(), {W, H}, good, false, state, QEV_ERR_NULL_PTR},
        {planes, nullptr, {W, H}, good, false, state, QEV_ERR_NULL_PTR},
        {planes, dst.origin(), {W, H}, good, true, state, QEV_ERR_NULL_PTR},
        // A null rectangle before a bad state size.
        {planes, dst.origin(), {W, H}, good, true, &zeroWidth, QEV_ERR_NULL_PTR},
        {planes, dst.origin(), {W, H}, good, false, &zeroWidth, QEV_ERR_SIZE},
        {planes, dst.origin(), {W, H}, good, false, &zeroHeight, QEV_ERR_SIZE},
        {planes, dst.origin(), {W, H}, {-1, 4, 32, 32}, false, state, QEV_ERR_SIZE},
        {planes, dst.origin(), {W, H}, {4, -2, 32, 32}, false, state, QEV_ERR_SIZE},
        {planes, dst.origin(), {W, H}, {9, 4, 32, 32}, false, state, QEV_ERR_SIZE},
        {planes, dst.origin(), {W, H}, {4, 9, 32, 32}, false, state, QEV_ERR_SIZE},
        {planes, dst.origin(), {W, H}, {4, 4, 31, 32}, false, state, QEV_ERR_SIZE},
        {planes, dst.origin(), {W, H}, {4, 4, 32, 33}, false, state, QEV_ERR_SIZE},
        {planes, dst.origin(), {W, H}, {INT32_MAX, 4, 32, 32}, false, state, QEV_ERR_SIZE},
        {planes, dst.origin(), {W, INT32_MIN}, good, false, state, QEV_ERR_SIZE},
        // Size errors before too few windows.
        {planes, dst.origin(), {35, H}, {4, 4, 32, 32}, false, state, QEV_ERR_SIZE},
        {planes, dst.origin(), {36, 36}, {4, 4, 32, 32}, false, state, QEV_OK},
        {planes, dst.origin(), {W, H}, good, false, state, QEV_OK},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        const auto snapshot = dst.snapshot();
        EXPECT_EQ(c.expected, qeviFilterDenoiseMosquito_8u_C1R(c.src, W, c.dst, W, c.image, c.roiNull ? nullptr : &c.roi,
                                                               c.state));
        if (c.expected != QEV_OK) EXPECT_TRUE(dst.unchangedOutside(snapshot, 0, 0, 0, 0));
    }
    EXPECT_TRUE(dst.unchangedOutside(before, 4, 4, 32, 32));

    EXPECT_EQ(QEV_ERR_NULL_PTR, qeviFilterDenoiseMosquitoFree_8u_C1(nullptr));
    EXPECT_EQ(QEV_OK, qeviFilterDenoiseMosquitoFree_8u_C1(state));
}

// The state's layout: header and work record in the first 128 bytes of an
// aligned block, then records, labels and the three windows; all zero.
TEST(MosquitoState, Layout) {
    for (const RoiSize size : {RoiSize{1, 1}, RoiSize{64, 64}, RoiSize{13, 6}, RoiSize{100, 3}}) {
        DenoiseMosquitoState* s = nullptr;
        ASSERT_EQ(QEV_OK, qeviFilterDenoiseMosquitoInitAlloc_8u_C1(&s, size));
        const auto base = reinterpret_cast<uintptr_t>(s);
        EXPECT_EQ(base % 16, 0u);
        const auto alloc = reinterpret_cast<uintptr_t>(s->pAllocation);
        EXPECT_LT(base - alloc, 16u);
        const qev::DenoiseMosquitoWork& work = *s->pWork;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&work), base + sizeof(DenoiseMosquitoState));
        const int32_t tuning[] = {s->blockWidth,     s->blockHeight,  s->edgeCountLimit, s->edgeGradient,
                                  s->strongGradient, s->flatGradient, s->extraLimit,     s->flatRatio,
                                  s->flatCountLimit, s->changeHigh,   s->changedCountLimit, s->changedSample,
                                  s->changeLow};
        const int32_t want[] = {8, 8, 4, 12, 16, 4, 32, 1, 32, 20, 2, 16, 6};
        EXPECT_TRUE(std::equal(std::begin(tuning), std::end(tuning), std::begin(want)));
        EXPECT_EQ(s->width, size.width);
        EXPECT_EQ(s->height, size.height);
        const int64_t rows = qev::ownMosquitoRecordRows(size.height);
        const int64_t blk = ((size.width / 8 + 1) * rows * 20 + 15) / 16 * 16;
        const int64_t pad = ((size.width + 8) * (size.height + 8) + 15) / 16 * 16;
        EXPECT_EQ(work.windowStride, 12);
        EXPECT_EQ(work.labelStride, size.width + 8);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(work.pBlocks), base + 128);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(work.pLabels), base + 128 + blk);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(work.pRefWindow), base + 128 + blk + pad);
        EXPECT_EQ(work.pCurWindow, work.pRefWindow + 144);
        EXPECT_EQ(work.pPixelClass, work.pCurWindow + 144);
        const uint8_t* zeroFrom = reinterpret_cast<const uint8_t*>(work.pBlocks);
        EXPECT_TRUE(std::all_of(zeroFrom, static_cast<const uint8_t*>(work.pPixelClass + 64), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(QEV_OK, qeviFilterDenoiseMosquitoFree_8u_C1(s));
    }
}

// The pixel filters give v on a constant window.
TEST(MosquitoBlockFilter, ConstantWindows) {
    DenoiseMosquitoState* s = nullptr;
    ASSERT_EQ(QEV_OK, qeviFilterDenoiseMosquitoInitAlloc_8u_C1(&s, {16, 16}));
    for (const int v : {0, 1, 77, 128, 254, 255}) {
        uint8_t ref[144], cur[144];
        std::memset(ref, v, sizeof ref);
        std::memset(cur, v, sizeof cur);
        for (int i = 2; i < 10; ++i)
            for (int j = 2; j < 10; ++j) {
                const uint8_t* pair[2] = {ref + i * 12 + j, cur + i * 12 + j};
                EXPECT_EQ(qev::ownMosquitoWeightedMean3x3_8u(cur + i * 12 + j, s), v);
                EXPECT_EQ(qev::ownMosquitoMedianOfMedians_8u(cur + i * 12 + j, s), v);
                EXPECT_EQ(qev::ownMosquitoTemporalMedian_8u(pair, s), v);
                EXPECT_EQ(qev::ownMosquitoTemporalMeanMedian_8u(pair, s), v);
            }
    }
    qeviFilterDenoiseMosquitoFree_8u_C1(s);
}

// The pixel filters against the model on random windows.
TEST(MosquitoBlockFilter, PixelFiltersMatchModel) {
    DenoiseMosquitoState* s = nullptr;
    ASSERT_EQ(QEV_OK, qeviFilterDenoiseMosquitoInitAlloc_8u_C1(&s, {16, 16}));
    Rng rng(77);
    for (int round = 0; round < 200; ++round) {
        uint8_t ref[12][12], cur[12][12];
        const int spread = round % 2 == 0 ? 255 : 12;
        const int base = static_cast<int>(rng.range(0, 255 - spread));
        for (int i = 0; i < 12; ++i)
            for (int j = 0; j < 12; ++j) {
                ref[i][j] = static_cast<uint8_t>(base + rng.range(0, spread));
                cur[i][j] = static_cast<uint8_t>(base + rng.range(0, spread));
            }
        for (int i = 2; i < 10; ++i)
            for (int j = 2; j < 10; ++j) {
                const uint8_t* pair[2] = {&ref[i][j], &cur[i][j]};
                ASSERT_EQ(qev::ownMosquitoWeightedMean3x3_8u(&cur[i][j], s), MosquitoModel::weightedMean(cur, i, j));
                ASSERT_EQ(qev::ownMosquitoMedianOfMedians_8u(&cur[i][j], s), MosquitoModel::medianOfMedians(cur, i, j));
                ASSERT_EQ(qev::ownMosquitoTemporalMedian_8u(pair, s), MosquitoModel::temporalMedian(ref, cur, i, j));
                ASSERT_EQ(qev::ownMosquitoTemporalMeanMedian_8u(pair, s),
                          MosquitoModel::temporalMeanMedian(ref, cur, i, j));
            }
    }
    qeviFilterDenoiseMosquitoFree_8u_C1(s);
}

// Five-point differences on a flat block: one reference pixel off by d gives
// the pixel and its four neighbours the difference d. 6 is class 0, 7 and 20
// class 1 (filtered), 21 class 2 (left as copied).
TEST(MosquitoBlockFilter, FivePointClasses) {
    DenoiseMosquitoState* s = nullptr;
    ASSERT_EQ(QEV_OK, qeviFilterDenoiseMosquitoInitAlloc_8u_C1(&s, {32, 32}));
    const qev::DenoiseMosquitoWork& work = *s->pWork;
    const struct {
        int d;
        uint8_t cls;
    } cases[] = {{6, 0}, {7, 1}, {20, 1}, {21, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        std::memset(work.pCurWindow, 100, 144);
        std::memset(work.pRefWindow, 100, 144);
        work.pRefWindow[5 * 12 + 5] = static_cast<uint8_t>(100 + c.d);
        // The window at region (8, 8), inner block at (10, 10): record 1 * 4 + 1, labels all plain.
        qev::MosquitoBlockRecord& record = work.pBlocks[5];
        record = {0, 1, 1, 0, 0};
        std::memset(work.pLabels, 0, static_cast<size_t>(work.labelStride) * 40);
        uint8_t dst[12 * 12];
        std::memset(dst, 0, sizeof dst);
        qev::ownMosquitoFilterBlock_8u(dst, 12, {10, 10}, s, {32, 32});
        for (int r = 0; r < 8; ++r)
            for (int col = 0; col < 8; ++col) {
                const bool near = (r == 3 && col >= 2 && col <= 4) || (col == 3 && r >= 2 && r <= 4);
                const uint8_t cls = work.pPixelClass[r * 8 + col];
                EXPECT_EQ(cls, near ? c.cls : 0) << r << ", " << col;
                EXPECT_EQ(dst[(r + 2) * 12 + col + 2], cls == 2 ? 0 : 100) << r << ", " << col;
            }
    }
    qeviFilterDenoiseMosquitoFree_8u_C1(s);
}

}  // namespace
