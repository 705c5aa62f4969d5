// AVS 8x8 intra predictors and their mode tables against the model written
// from the reference lines A, L and their filtered forms, for every predictor
// and every combination of the four availability bits (other bits set at
// random), with random and extreme neighbours and both step signs. Each block
// sits in rows that hold only the neighbours the flags leave available and
// end at an unreadable page, on the left in one plane and on the right in
// another, so reading an unavailable neighbour faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "avs/intra_pred.h"
#include "support/avs_model.h"
#include "support/guarded_rows.h"
#include "support/random.h"

namespace {

using qevtest::Rng;
namespace avs = qevtest::avs;

class NeighbourPlane {
public:
    NeighbourPlane(int32_t flags, bool guardLeft, bool flipped)
        : left_((flags & 1) == 0),
          above_((flags & 4) == 0),
          x0_(left_ ? 1 : 0),
          top_(above_ ? 1 : 0),
          flipped_(flipped),
          rows_(static_cast<size_t>(x0_ + (guardLeft || (above_ && (flags & 32) == 0) ? 16 : 8)),
                top_ + (left_ && (flags & 64) == 0 ? 16 : 8), guardLeft) {}

    uint8_t* block() { return rows_.row(physical(0)) + x0_; }
    int32_t step() const { return flipped_ ? -rows_.step() : rows_.step(); }
    // Block-relative sample; only where the plane holds one.
    uint8_t& at(int x, int y) { return rows_.row(physical(y))[x0_ + x]; }

    void fill(Rng& rng, int pattern) {
        for (int r = 0; r < rows_.rows(); ++r)
            for (size_t c = 0; c < rows_.rowBytes(); ++c) {
                const int y = (flipped_ ? rows_.rows() - 1 - r : r) - top_, x = static_cast<int>(c) - x0_;
                uint8_t v = 0;
                switch (pattern) {
                    case 0: v = static_cast<uint8_t>(rng.range(0, 255)); break;
                    case 1: v = static_cast<uint8_t>(((x + y) & 1) ? 255 : 0); break;
                    case 2: v = static_cast<uint8_t>(y < 0 ? 255 : 0); break;
                    case 3: v = static_cast<uint8_t>(y < 0 ? 0 : 255); break;
                    default: v = 77; break;
                }
                rows_.row(r)[c] = v;
            }
    }
    std::vector<uint8_t> snapshot() const {
        std::vector<uint8_t> s;
        for (int r = 0; r < rows_.rows(); ++r) s.insert(s.end(), rows_.row(r), rows_.row(r) + rows_.rowBytes());
        return s;
    }
    // The block's samples, and whether everything outside the block is as before.
    std::vector<uint8_t> samples() {
        std::vector<uint8_t> s(64);
        for (int y = 0; y < 8; ++y) std::memcpy(&s[8 * y], &at(0, y), 8);
        return s;
    }
    ::testing::AssertionResult unchangedOutsideBlock(const std::vector<uint8_t>& before) {
        const std::vector<uint8_t> now = snapshot();
        for (int r = 0; r < rows_.rows(); ++r)
            for (size_t c = 0; c < rows_.rowBytes(); ++c) {
                const int y = (flipped_ ? rows_.rows() - 1 - r : r) - top_, x = static_cast<int>(c) - x0_;
                const size_t i = static_cast<size_t>(r) * rows_.rowBytes() + c;
                if (!(x >= 0 && x < 8 && y >= 0 && y < 8) && now[i] != before[i])
                    return ::testing::AssertionFailure() << "sample (" << x << ", " << y << ") changed";
            }
        return ::testing::AssertionSuccess();
    }

private:
    int physical(int y) const { return flipped_ ? rows_.rows() - 1 - (top_ + y) : top_ + y; }

    bool left_, above_;
    int x0_, top_;
    bool flipped_;
    qevtest::GuardedRows rows_;
};

struct Entry {
    const char* name;
    qev::AvsIntraPredictor fn;
    avs::Predictor model;
};

std::vector<Entry> entries() {
    std::vector<Entry> e = {
        {"vertical", qev::ownPredictIntra8x8Vertical_AVS_8u, avs::kVertical},
        {"horizontal", qev::ownPredictIntra8x8Horizontal_AVS_8u, avs::kHorizontal},
        {"DC", qev::ownPredictIntra8x8DC_AVS_8u, avs::kDC},
        {"down-left", qev::ownPredictIntra8x8DownLeft_AVS_8u, avs::kDownLeft},
        {"down-right", qev::ownPredictIntra8x8DownRight_AVS_8u, avs::kDownRight},
        {"plane", qev::ownPredictIntra8x8Plane_AVS_8u, avs::kPlane},
        {"fill 128", qev::ownPredictIntra8x8Fill128_AVS_8u, avs::kFill128},
    };
    static const char* const kLuma[8] = {"luma 0", "luma 1", "luma 2", "luma 3", "luma 4", "luma 5", "luma 6", "luma 7"};
    static const char* const kChroma[4] = {"chroma 0", "chroma 1", "chroma 2", "chroma 3"};
    for (int m = 0; m < 8; ++m) e.push_back({kLuma[m], qev::AvsLumaIntraPredTable[m], avs::kLumaModes[m]});
    for (int m = 0; m < 4; ++m) e.push_back({kChroma[m], qev::AvsChromaIntraPredTable[m], avs::kChromaModes[m]});
    return e;
}

TEST(AvsIntraPred, MatchesTheModelAndReadsOnlyAvailableNeighbours) {
    for (int combo = 0; combo < 16; ++combo) {
        const int32_t flags = ((combo & 1) ? 1 : 0) | ((combo & 2) ? 4 : 0) | ((combo & 4) ? 32 : 0) | ((combo & 8) ? 64 : 0);
        for (bool guardLeft : {true, false}) {
            for (bool flipped : {false, true}) {
                NeighbourPlane plane(flags, guardLeft, flipped);
                Rng rng(static_cast<uint64_t>(combo * 4 + guardLeft * 2 + flipped));
                for (const Entry& e : entries()) {
                    for (int pattern = 0; pattern < 7; ++pattern) {
                        SCOPED_TRACE(testing::Message() << e.name << " flags " << flags << " guard "
                                                        << (guardLeft ? "left" : "right") << " flipped " << flipped
                                                        << " pattern " << pattern);
                        plane.fill(rng, pattern < 5 ? pattern : 0);
                        uint8_t expected[64];
                        const bool written = avs::predictModel(
                            e.model, [&](int x, int y) { return int{plane.at(x, y)}; }, flags, expected);
                        const std::vector<uint8_t> before = plane.snapshot();
                        const std::vector<uint8_t> old = plane.samples();
                        const int32_t noise = static_cast<int32_t>(rng.next()) & ~(1 | 4 | 32 | 64);
                        EXPECT_EQ(e.fn(plane.block(), plane.step(), flags | noise), written ? 1 : 0);
                        EXPECT_EQ(plane.samples(), written ? std::vector<uint8_t>(expected, expected + 64) : old);
                        EXPECT_TRUE(plane.unchangedOutsideBlock(before));
                    }
                }
            }
        }
    }
}

// Values worked out by hand from the definitions.
TEST(AvsIntraPred, WorkedValues) {
    NeighbourPlane plane(0, true, false);
    Rng rng(9);
    plane.fill(rng, 0);
    for (int i = 0; i < 16; ++i) plane.at(i, -1) = static_cast<uint8_t>(10 * i + 3);
    for (int i = 0; i < 16; ++i) plane.at(-1, i) = static_cast<uint8_t>(200 - 9 * i);
    plane.at(-1, -1) = 50;
    auto A = [&](int i) { return int{plane.at(i - 1, -1)}; };  // A[1..16]
    // DC with the left column unavailable: fa[1] = (3 A[1] + A[2] + 2) >> 2, no corner.
    ASSERT_EQ(qev::ownPredictIntra8x8DC_AVS_8u(plane.block(), plane.step(), 1), 1);
    EXPECT_EQ(plane.at(0, 5), (3 * A(1) + A(2) + 2) >> 2);
    // DC with bit 5: fa[8] = (A[7] + 3 A[8] + 2) >> 2, averaged with fl[y + 1].
    for (int i = 0; i < 8; ++i) plane.at(i, -1) = static_cast<uint8_t>(10 * i + 3);
    ASSERT_EQ(qev::ownPredictIntra8x8DC_AVS_8u(plane.block(), plane.step(), 32 | 64), 1);
    const int fl1 = (50 + 2 * 200 + 191 + 2) >> 2;
    EXPECT_EQ(plane.at(7, 0), (((A(7) + 3 * A(8) + 2) >> 2) + fl1) >> 1);
    // Down-left at (7, 7) with bits 5 and 6: fa[16] and fl[16] are the last samples above and to the left.
    ASSERT_EQ(qev::ownPredictIntra8x8DownLeft_AVS_8u(plane.block(), plane.step(), 32 | 64), 1);
    EXPECT_EQ(plane.at(7, 7), (A(8) + plane.at(-1, 7)) >> 1);
    // Plane on a flat neighbourhood gives the flat value.
    for (int i = -1; i < 16; ++i) plane.at(i, -1) = 93, plane.at(-1, i) = 93;
    ASSERT_EQ(qev::ownPredictIntra8x8Plane_AVS_8u(plane.block(), plane.step(), 0), 1);
    EXPECT_EQ(plane.samples(), std::vector<uint8_t>(64, 93));
}

}  // namespace
