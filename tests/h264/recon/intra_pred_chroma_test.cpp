// Chroma intra predictors: the two-plane and interleaved mode kernels and the
// stand-alone 8x8 export against a scalar model of clause 8.3.4.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "h264/recon/intra_pred_chroma.h"
#include "qevvc.h"
#include "support/guarded.h"
#include "support/h264_chroma_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedPlane;
using qevtest::Rng;
namespace model = qevtest::chroma;

constexpr uint32_t kUnavailLeft = 1, kUnavailTop = 4, kUnavailTopLeft = 16;

model::Availability fromUnavailable(uint32_t u) {
    model::Availability av;
    av.top = (u & kUnavailTop) == 0;
    av.leftUpper = av.leftLower = (u & kUnavailLeft) == 0;
    av.topLeft = (u & kUnavailTopLeft) == 0;
    return av;
}

// Fills a plane with samples of one of several kinds: uniform noise, the
// extremes alternating, steep ramps (which drive the plane mode to clamp) or
// a constant.
void fillKind(GuardedPlane<uint8_t>& plane, Rng& rng, int kind) {
    const size_t n = plane.storageCount();
    uint8_t* s = plane.storage();
    for (size_t i = 0; i < n; ++i) {
        switch (kind) {
        case 0: s[i] = static_cast<uint8_t>(rng.range(0, 255)); break;
        case 1: s[i] = (i & 1) ? 255 : 0; break;
        case 2: s[i] = static_cast<uint8_t>((i % plane.step()) * 37); break;
        case 3: s[i] = static_cast<uint8_t>(255 - (i / plane.step()) * 31); break;
        default: s[i] = 255; break;
        }
    }
    if (kind == 0) return;
    // Sprinkle a few random samples so that the two components differ.
    for (int k = 0; k < 8; ++k) s[rng.range(0, static_cast<int64_t>(n) - 1)] = static_cast<uint8_t>(rng.range(0, 255));
}

// The block of one component as written in the plane.
model::Block8x8 readBlock(const uint8_t* p, ptrdiff_t step, int stride, int comp) {
    model::Block8x8 b{};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) b[y * 8 + x] = p[y * step + x * stride + comp];
    return b;
}

std::string describe(int mode, uint32_t flags, int32_t step) {
    return "mode " + std::to_string(mode) + " flags " + std::to_string(flags) + " step " + std::to_string(step);
}

// Every mode and every combination of the three unavailability bits (with
// bits the kernels must ignore mixed in) on random and extreme neighbours, with
// positive and negative steps: both layouts against the model, and C2R against
// P2R on the same samples. Nothing outside the blocks changes, and a refused
// call writes nothing.
TEST(ChromaIntraPredKernels, MatchModelInBothLayouts) {
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int extra = static_cast<int>(rng.range(0, 24));
        const bool bottomUp = seed % 3 == 0;
        GuardedPlane<uint8_t> planeU(8, 8, 2, extra), planeV(8, 8, 2, extra), planeUV(16, 8, 2, extra);
        for (int mode = 0; mode < 4; ++mode) {
            for (uint32_t bits = 0; bits < 8; ++bits) {
                const uint32_t unavailable = ((bits & 1) ? kUnavailLeft : 0) | ((bits & 2) ? kUnavailTop : 0) |
                                             ((bits & 4) ? kUnavailTopLeft : 0) |
                                             static_cast<uint32_t>(rng.range(0, 255) & 0xEA);
                const int kind = static_cast<int>(rng.range(0, 5));
                fillKind(planeU, rng, kind);
                fillKind(planeV, rng, kind);
                // The interleaved plane holds the same samples as the two planes.
                for (int y = -2; y < 10; ++y)
                    for (int x = -1; x < 9; ++x) {
                        planeUV.at(2 * x, y) = planeU.at(x, y);
                        planeUV.at(2 * x + 1, y) = planeV.at(x, y);
                    }
                // A negative step addresses the same block from its last row upwards.
                const int32_t stepP = bottomUp ? -planeU.step() : planeU.step();
                const int32_t stepC = bottomUp ? -planeUV.step() : planeUV.step();
                uint8_t* pU = bottomUp ? &planeU.at(0, 7) : planeU.origin();
                uint8_t* pV = bottomUp ? &planeV.at(0, 7) : planeV.origin();
                uint8_t* pUV = bottomUp ? &planeUV.at(0, 7) : planeUV.origin();
                SCOPED_TRACE(describe(mode, unavailable, stepP));

                const model::Availability av = fromUnavailable(unavailable);
                model::Block8x8 wantU{}, wantV{};
                const bool ok = model::predict(mode, model::gather(pU, stepP, 1, 0), av, wantU);
                model::predict(mode, model::gather(pV, stepP, 1, 0), av, wantV);

                const auto beforeU = planeU.snapshot(), beforeV = planeV.snapshot(), beforeUV = planeUV.snapshot();
                const int32_t rp = qev::ChromaIntraPredTableP2R[mode](pU, pV, stepP, unavailable);
                const int32_t rc = qev::ChromaIntraPredTableC2R[mode](pUV, stepC, unavailable);
                ASSERT_EQ(rp == 0, ok);
                ASSERT_EQ(rc == 0, ok);
                const int y0 = 0;
                if (!ok) {
                    ASSERT_TRUE(planeU.unchangedOutside(beforeU, 0, 0, 0, 0));
                    ASSERT_TRUE(planeV.unchangedOutside(beforeV, 0, 0, 0, 0));
                    ASSERT_TRUE(planeUV.unchangedOutside(beforeUV, 0, 0, 0, 0));
                    continue;
                }
                ASSERT_TRUE(planeU.unchangedOutside(beforeU, 0, y0, 8, 8));
                ASSERT_TRUE(planeV.unchangedOutside(beforeV, 0, y0, 8, 8));
                ASSERT_TRUE(planeUV.unchangedOutside(beforeUV, 0, y0, 16, 8));
                ASSERT_EQ(readBlock(pU, stepP, 1, 0), wantU);
                ASSERT_EQ(readBlock(pV, stepP, 1, 0), wantV);
                ASSERT_EQ(readBlock(pUV, stepC, 2, 0), wantU);
                ASSERT_EQ(readBlock(pUV, stepC, 2, 1), wantV);
            }
        }
    }
}

// The DC kernels with the left column judged per half, as the macroblock-pair
// forms use them, against the model; vertical copies the row above.
TEST(ChromaIntraPredKernels, HalfDcRuleMatchesModel) {
    for (uint64_t seed = 100; seed < 140; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        GuardedPlane<uint8_t> planeU(8, 8, 2, 3), planeV(8, 8, 2, 3), planeUV(16, 8, 2, 3);
        for (uint32_t bits = 0; bits < 8; ++bits) {
            const qev::ChromaDcNeighbours nb{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
            SCOPED_TRACE("neighbours " + std::to_string(bits));
            planeU.fillRandom(rng, 0, 255);
            planeV.fillRandom(rng, 0, 255);
            for (int y = -2; y < 10; ++y)
                for (int x = -1; x < 9; ++x) {
                    planeUV.at(2 * x, y) = planeU.at(x, y);
                    planeUV.at(2 * x + 1, y) = planeV.at(x, y);
                }
            model::Availability av;
            av.top = nb.top;
            av.leftUpper = nb.leftUpper;
            av.leftLower = nb.leftLower;
            model::Block8x8 wantU{}, wantV{};
            model::predict(0, model::gather(planeU.origin(), planeU.step(), 1, 0), av, wantU);
            model::predict(0, model::gather(planeV.origin(), planeV.step(), 1, 0), av, wantV);
            const auto beforeUV = planeUV.snapshot();
            qev::ownPredictIntraChromaDCHalves_H264_8u_P2R(planeU.origin(), planeV.origin(), planeU.step(), nb);
            qev::ownPredictIntraChromaDCHalves_H264_8u_C2R(planeUV.origin(), planeUV.step(), nb);
            ASSERT_TRUE(planeUV.unchangedOutside(beforeUV, 0, 0, 16, 8));
            ASSERT_EQ(readBlock(planeU.origin(), planeU.step(), 1, 0), wantU);
            ASSERT_EQ(readBlock(planeV.origin(), planeV.step(), 1, 0), wantV);
            ASSERT_EQ(readBlock(planeUV.origin(), planeUV.step(), 2, 0), wantU);
            ASSERT_EQ(readBlock(planeUV.origin(), planeUV.step(), 2, 1), wantV);
        }
        qev::ownPredictIntraChromaVerticalCopy_H264_8u_C2R(planeUV.origin(), planeUV.step());
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) ASSERT_EQ(planeUV.at(x, y), planeUV.at(x, -1));
    }
}

// Rows of a block spread over pages so that each kind of neighbour can be made
// unreadable on its own: row y (-1 is the row above) starts a page, and the
// left samples of row y end the page before it.
class PagedBlock {
public:
    PagedBlock() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        size_ = 20 * page_;
        void* m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) std::abort();
        base_ = static_cast<uint8_t*>(m);
        std::memset(base_, 99, size_);
    }
    ~PagedBlock() { munmap(base_, size_); }
    uint8_t* block() { return base_ + 3 * page_; }
    int32_t step() const { return static_cast<int32_t>(2 * page_); }
    // Makes the row above, or the left samples of rows first..last, unreadable.
    void hideTop() { protect(base_ + page_); }
    void hideLeft(int first, int last) {
        for (int y = first; y <= last; ++y) protect(base_ + (2 * y + 2) * page_);
    }

private:
    void protect(uint8_t* page) {
        if (mprotect(page, page_, PROT_NONE) != 0) std::abort();
    }
    size_t page_, size_;
    uint8_t* base_;
};

// A neighbour marked missing is never read: every missing neighbour sits on
// an unreadable page, so a read of it faults. DC is checked with each half
// of the left column missing on its own, as the macroblock-pair forms use it.
TEST(ChromaIntraPredKernels, MissingNeighboursAreNotRead) {
    for (uint32_t bits = 0; bits < 8; ++bits) {
        const qev::ChromaDcNeighbours nb{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
        SCOPED_TRACE("DC neighbours " + std::to_string(bits));
        PagedBlock uv, u, v;
        for (PagedBlock* b : {&uv, &u, &v}) {
            if (!nb.top) b->hideTop();
            if (!nb.leftUpper) b->hideLeft(0, 3);
            if (!nb.leftLower) b->hideLeft(4, 7);
        }
        qev::ownPredictIntraChromaDCHalves_H264_8u_C2R(uv.block(), uv.step(), nb);
        qev::ownPredictIntraChromaDCHalves_H264_8u_P2R(u.block(), v.block(), u.step(), nb);
        if (!nb.top && !nb.leftUpper && !nb.leftLower)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x) ASSERT_EQ(uv.block()[y * uv.step() + x], 128);
        if (nb.leftUpper == nb.leftLower) {
            const uint32_t unavailable = (nb.top ? 0 : kUnavailTop) | (nb.leftUpper ? 0 : kUnavailLeft) | kUnavailTopLeft;
            ASSERT_EQ(qev::ChromaIntraPredTableC2R[0](uv.block(), uv.step(), unavailable), 0);
            ASSERT_EQ(qev::ChromaIntraPredTableP2R[0](u.block(), v.block(), u.step(), unavailable), 0);
            const uint32_t avail = (nb.top ? 1u : 0u) | (nb.leftUpper ? 2u : 0u);
            ASSERT_EQ(qeviPredictIntraChroma8x8_H264_8u_C1IR(u.block(), u.step(), 0, avail), QEV_OK);
        }
    }
    // Horizontal never reads the row above, vertical never the left column.
    PagedBlock uv, u, v;
    for (PagedBlock* b : {&uv, &u, &v}) b->hideTop();
    ASSERT_EQ(qev::ChromaIntraPredTableC2R[1](uv.block(), uv.step(), kUnavailTop | kUnavailTopLeft), 0);
    ASSERT_EQ(qev::ChromaIntraPredTableP2R[1](u.block(), v.block(), u.step(), kUnavailTop | kUnavailTopLeft), 0);
    ASSERT_EQ(qeviPredictIntraChroma8x8_H264_8u_C1IR(u.block(), u.step(), 1, 2), QEV_OK);
    PagedBlock uv2, u2, v2;
    for (PagedBlock* b : {&uv2, &u2, &v2}) b->hideLeft(0, 7);
    ASSERT_EQ(qev::ChromaIntraPredTableC2R[2](uv2.block(), uv2.step(), kUnavailLeft | kUnavailTopLeft), 0);
    ASSERT_EQ(qev::ChromaIntraPredTableP2R[2](u2.block(), v2.block(), u2.step(), kUnavailLeft | kUnavailTopLeft), 0);
    ASSERT_EQ(qeviPredictIntraChroma8x8_H264_8u_C1IR(u2.block(), u2.step(), 2, 1), QEV_OK);
}

// The stand-alone export against the model: every mode and availability
// combination (bit 64 and other bits ignored), random steps of 8 and more.
TEST(PredictIntraChroma8x8, MatchesModel) {
    for (uint64_t seed = 200; seed < 240; ++seed) {
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        GuardedPlane<uint8_t> plane(8, 8, 1, static_cast<int>(rng.range(0, 20)));
        for (int mode = 0; mode < 4; ++mode) {
            for (uint32_t bits = 0; bits < 8; ++bits) {
                const uint32_t avail = ((bits & 1) ? 1u : 0u) | ((bits & 2) ? 2u : 0u) | ((bits & 4) ? 32u : 0u) |
                                       static_cast<uint32_t>(rng.range(0, 255) & 0xDC);
                SCOPED_TRACE(describe(mode, avail, plane.step()));
                fillKind(plane, rng, static_cast<int>(rng.range(0, 5)));
                model::Availability av;
                av.top = (avail & 1) != 0;
                av.leftUpper = av.leftLower = (avail & 2) != 0;
                av.topLeft = (avail & 32) != 0;
                model::Block8x8 want{};
                const bool ok = model::predict(mode, model::gather(plane.origin(), plane.step(), 1, 0), av, want);
                const auto before = plane.snapshot();
                const StatusCode st = qeviPredictIntraChroma8x8_H264_8u_C1IR(plane.origin(), plane.step(), mode, avail);
                if (!ok) {
                    ASSERT_EQ(st, QEV_ERR_INTRA_NEIGHBOUR_MISSING);
                    ASSERT_TRUE(plane.unchangedOutside(before, 0, 0, 0, 0));
                    continue;
                }
                ASSERT_EQ(st, QEV_OK);
                ASSERT_TRUE(plane.unchangedOutside(before, 0, 0, 8, 8));
                ASSERT_EQ(readBlock(plane.origin(), plane.step(), 1, 0), want);
            }
        }
    }
}

TEST(PredictIntraChroma8x8, RefusesBadArgumentsInOrder) {
    GuardedPlane<uint8_t> plane(8, 8, 1, 0);
    Rng rng(7);
    plane.fillRandom(rng, 0, 255);
    const auto before = plane.snapshot();
    struct Case {
        bool null;
        int32_t step;
        int32_t mode;
        uint32_t avail;
        StatusCode want;
    };
    const Case cases[] = {
        {true, 7, 9, 0, QEV_ERR_NULL_PTR},             // null first, before step and mode
        {false, 7, 0, 35, QEV_ERR_STEP},               // step below 8
        {false, -16, 9, 35, QEV_ERR_STEP},             // a negative step is below 8 too
        {false, 8, 4, 35, QEV_ERR_RANGE},              // mode above 3
        {false, 8, -1, 35, QEV_ERR_RANGE},             // negative mode
        {false, 8, 2, 2 | 32, QEV_ERR_INTRA_NEIGHBOUR_MISSING},  // vertical without the row above
        {false, 8, 1, 1 | 32, QEV_ERR_INTRA_NEIGHBOUR_MISSING},  // horizontal without the left column
        {false, 8, 3, 1 | 2, QEV_ERR_INTRA_NEIGHBOUR_MISSING},   // plane without the above-left sample
        {false, 8, 3, 64 | 3, QEV_ERR_INTRA_NEIGHBOUR_MISSING},  // bit 64 (above-right) does not stand in for it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.mode, c.avail, c.step));
        EXPECT_EQ(qeviPredictIntraChroma8x8_H264_8u_C1IR(c.null ? nullptr : plane.origin(), c.step, c.mode, c.avail),
                  c.want);
        EXPECT_TRUE(plane.unchangedOutside(before, 0, 0, 0, 0));
    }
}

// Hand-checked values: DC without neighbours, the plane centre sample and clamping.
TEST(PredictIntraChroma8x8, KnownValues) {
    GuardedPlane<uint8_t> plane(8, 8, 1, 0);
    plane.fill(9);
    ASSERT_EQ(qeviPredictIntraChroma8x8_H264_8u_C1IR(plane.origin(), plane.step(), 0, 0), QEV_OK);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(plane.at(x, y), 128);

    // Top row rising steeply, left column falling: b large and positive, c negative.
    for (int x = -1; x < 8; ++x) plane.at(x, -1) = static_cast<uint8_t>(x < 0 ? 128 : 32 * x > 255 ? 255 : 32 * x);
    for (int y = 0; y < 8; ++y) plane.at(-1, y) = static_cast<uint8_t>(255 - 36 * y);
    ASSERT_EQ(qeviPredictIntraChroma8x8_H264_8u_C1IR(plane.origin(), plane.step(), 3, 1 | 2 | 32), QEV_OK);
    const int a = 16 * (plane.at(-1, 7) + plane.at(7, -1));
    EXPECT_EQ(plane.at(3, 3), (a + 16) >> 5);
    EXPECT_EQ(plane.at(0, 7), 0);
    EXPECT_EQ(plane.at(7, 0), 255);
}

}  // namespace
