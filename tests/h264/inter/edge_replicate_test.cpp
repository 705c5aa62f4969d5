// Edge replication: the three element families against the clamped-coordinate
// model, on small frames whose storage touches unreadable pages at the front or
// the back, with areas inside, across and wholly outside every edge.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "h264/inter/edge_replicate.h"
#include "support/guarded.h"
#include "support/h264_interp_model.h"
#include "support/random.h"

namespace {

using qev::InterpolationKernelParams;
using qevtest::GuardedBytes;
using qevtest::GuardedPlane;
using qevtest::Rng;

struct Family {
    const char* name;
    int32_t (*copy)(int32_t, InterpolationKernelParams*);
    int elemBytes;  // bytes of one element
    int stepUnit;   // bytes counted by one unit of a row step
};

const Family kFamilies[] = {
    {"8u", qev::ownCopyReplicateEdge_8u, 1, 1},
    {"8u_C2", qev::ownCopyReplicateEdge_8u_C2, 2, 1},
    {"16u", qev::ownCopyReplicateEdge_16u, 2, 2},
};

// A frame of width x height elements, rows exactly width elements (plus
// `extraBytes`) apart, flush against an unreadable page in front or behind.
struct Frame {
    Frame(const Family& f, int width, int height, int extraBytes, bool flushFront, Rng& rng)
        : stepBytes(width * f.elemBytes + extraBytes), storage(static_cast<size_t>(stepBytes) * height, flushFront) {
        for (size_t i = 0; i < storage.size(); ++i) storage.data()[i] = static_cast<uint8_t>(rng.next());
    }
    int stepBytes;
    GuardedBytes storage;
};

// Every field but areaX and areaY equal.
bool sameExceptArea(const InterpolationKernelParams& a, const InterpolationKernelParams& b) {
    return a.pSrc == b.pSrc && a.srcStep == b.srcStep && a.pDst == b.pDst && a.dstStep == b.dstStep &&
           a.dx == b.dx && a.dy == b.dy && a.width == b.width && a.height == b.height &&
           a.kernelIndex == b.kernelIndex && a.areaWidth == b.areaWidth && a.areaHeight == b.areaHeight &&
           a.frameWidth == b.frameWidth && a.frameHeight == b.frameHeight && a.pSrc2 == b.pSrc2 &&
           a.pDst2 == b.pDst2 && a.bitDepth == b.bitDepth;
}

// Runs one copy and checks it against the model, the buffer's surroundings and
// the block fields, then repeats the call on the returned block.
void checkCopy(const Family& f, Frame& frame, int frameWidth, int frameHeight, int64_t areaX, int64_t areaY,
               int areaWidth, int areaHeight, Rng& rng) {
    // Buffer rows a little wider than the area; even in bytes so 16-bit steps are whole.
    const int rowBytes = areaWidth * f.elemBytes;
    const int extra = static_cast<int>(rng.range(0, 3)) * 2 + (rowBytes & 1);
    GuardedPlane<uint8_t> buffer(rowBytes, areaHeight, 4, extra);
    buffer.fillRandom(rng, 0, 255);
    const auto before = buffer.snapshot();

    InterpolationKernelParams block;
    std::memset(&block, 0xA5, sizeof block);
    block.pSrc = frame.storage.data();
    block.srcStep = frame.stepBytes / f.stepUnit;
    block.pDst = buffer.origin();
    block.dstStep = buffer.stepBytes() / f.stepUnit;
    const int32_t mask = qev::ownPlaceReferenceArea(&block, areaX, areaY, areaWidth, areaHeight, frameWidth, frameHeight);
    ASSERT_EQ(mask, qev::ownCrossingMask(areaX, areaY, areaWidth, areaHeight, frameWidth, frameHeight));
    const InterpolationKernelParams placed = block;

    ASSERT_EQ(f.copy(mask, &block), 0);
    if (mask == 0) {
        // Nothing to replicate: the buffer stays as it was.
        EXPECT_TRUE(buffer.unchangedOutside(before, 0, 0, 0, 0));
        return;
    }
    std::vector<uint8_t> expected(static_cast<size_t>(rowBytes) * areaHeight);
    qevtest::h264model::replicateArea(frame.storage.data(), frame.stepBytes, frameWidth, frameHeight, areaX, areaY,
                                      areaWidth, areaHeight, f.elemBytes, expected.data(), rowBytes);
    for (int r = 0; r < areaHeight; ++r)
        ASSERT_EQ(0, std::memcmp(&buffer.at(0, r), &expected[static_cast<size_t>(r) * rowBytes], rowBytes))
            << f.name << " row " << r << " frame " << frameWidth << "x" << frameHeight << " area (" << areaX << ", "
            << areaY << ") " << areaWidth << "x" << areaHeight << " mask " << mask;
    EXPECT_TRUE(buffer.unchangedOutside(before, 0, 0, rowBytes, areaHeight));

    // Only areaX and areaY may change, and only to a position that gives the same copy.
    EXPECT_TRUE(sameExceptArea(block, placed));
    buffer.fillRandom(rng, 0, 255);
    const auto again = buffer.snapshot();
    ASSERT_EQ(f.copy(mask, &block), 0);
    for (int r = 0; r < areaHeight; ++r)
        ASSERT_EQ(0, std::memcmp(&buffer.at(0, r), &expected[static_cast<size_t>(r) * rowBytes], rowBytes));
    EXPECT_TRUE(buffer.unchangedOutside(again, 0, 0, rowBytes, areaHeight));
}

TEST(EdgeReplicate, MatchesClampedModelOnSmallFrames) {
    for (const Family& f : kFamilies) {
        for (uint64_t seed = 1; seed <= 400; ++seed) {
            SCOPED_TRACE(qevtest::seedTrace(seed));
            SCOPED_TRACE(f.name);
            Rng rng(seed);
            const int frameWidth = static_cast<int>(rng.range(1, 20)), frameHeight = static_cast<int>(rng.range(1, 20));
            Frame frame(f, frameWidth, frameHeight, rng.coin() ? 0 : static_cast<int>(rng.range(1, 5)) * 2,
                        rng.coin(), rng);
            for (int i = 0; i < 8; ++i) {
                const int areaWidth = static_cast<int>(rng.range(1, 24)), areaHeight = static_cast<int>(rng.range(1, 24));
                // Positions from well left of / above the frame to well beyond it.
                const int64_t areaX = rng.range(-areaWidth - 30, frameWidth + 30);
                const int64_t areaY = rng.range(-areaHeight - 30, frameHeight + 30);
                checkCopy(f, frame, frameWidth, frameHeight, areaX, areaY, areaWidth, areaHeight, rng);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Areas just touching each edge from inside and outside, and coordinates far
// beyond the 32-bit range (as a block position plus an extreme vector gives).
TEST(EdgeReplicate, BoundaryAndFarAreas) {
    Rng rng(77);
    const int64_t far = int64_t{1} << 40;
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        for (int frameWidth : {1, 2, 5, 16, 21}) {
            for (int frameHeight : {1, 3, 21}) {
                Frame frame(f, frameWidth, frameHeight, 0, frameWidth % 2 == 0, rng);
                const int w = 9, h = 6;
                const int64_t xs[] = {-far, INT32_MIN, -w - 1, -w, -w + 1, -1, 0, 1, frameWidth - w, frameWidth - w + 1,
                                      frameWidth - 1, frameWidth, frameWidth + 1, INT32_MAX, far};
                const int64_t ys[] = {-far, -h, -h + 1, -1, 0, frameHeight - h, frameHeight - h + 1,
                                      frameHeight - 1, frameHeight, far};
                for (int64_t x : xs)
                    for (int64_t y : ys) {
                        checkCopy(f, frame, frameWidth, frameHeight, x, y, w, h, rng);
                        if (HasFatalFailure()) return;
                    }
            }
        }
    }
}

// Interleaved pairs move whole: a pair count, not a byte count, is repeated.
TEST(EdgeReplicate, InterleavedPairsMoveWhole) {
    const uint8_t row[8] = {10, 20, 11, 21, 12, 22, 13, 23};  // (U0, V0) .. (U3, V3)
    struct Case {
        int areaX, areaWidth;
        uint8_t expected[8];
    };
    const Case cases[] = {
        {-1, 3, {10, 20, 10, 20, 11, 21}},              // left: (U0, V0), (U0, V0), (U1, V1)
        {2, 4, {12, 22, 13, 23, 13, 23, 13, 23}},       // right: pairs 2, 3, 3, 3
    };
    for (const Case& c : cases) {
        GuardedPlane<uint8_t> buffer(2 * c.areaWidth, 1, 2, 0);
        buffer.fill(0xEE);
        const auto before = buffer.snapshot();
        InterpolationKernelParams block{};
        block.pSrc = row;
        block.srcStep = 8;
        block.pDst = buffer.origin();
        block.dstStep = buffer.stepBytes();
        const int32_t mask = qev::ownPlaceReferenceArea(&block, c.areaX, 0, c.areaWidth, 1, 4, 1);
        qev::ownCopyReplicateEdge_8u_C2(mask, &block);
        EXPECT_EQ(0, std::memcmp(buffer.origin(), c.expected, 2 * c.areaWidth)) << "areaX " << c.areaX;
        EXPECT_TRUE(buffer.unchangedOutside(before, 0, 0, 2 * c.areaWidth, 1));
    }
}

}  // namespace
