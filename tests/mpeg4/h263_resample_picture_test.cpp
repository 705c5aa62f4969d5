// H.263 reference picture resampling: the export against the 64-bit model of
// support/h263_resample_model.h (every position from its formula, the //
// rounding by true division) on random sizes, warps, accuracies, rounding and
// fill modes; the worked cases (identity, 4x4 to 8x8, one-sample shift);
// 704x576 to 352x288 and sizes up to 65536 with extreme vectors; the
// refusals in their order. Source planes sit flush against unreadable pages,
// destinations are guarded planes whose surroundings must not change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/h263_resample_model.h"
#include "support/random.h"

namespace {

using qevtest::GuardedBytes;
using qevtest::GuardedPlane;
using qevtest::Rng;
namespace m = qevtest::h263rs;

// The sizes are those of the luma plane, and Picture halves them for chroma. The eight warp values
// are four vectors of x and y in half-sample units, so 2 means one luma sample.
struct Params {
    int w, h, wd, hd;
    int16_t warp[8];
    int32_t accuracy, rnd, fillMode;
    int32_t colour[3];
};

// Three source planes (contiguous rows, flush against an unreadable page at
// the front or the back) and three guarded destination planes.
struct Picture {
    std::unique_ptr<GuardedBytes> src[3];
    std::unique_ptr<GuardedPlane<uint8_t>> dst[3];
    int sw[3], sh[3], dw[3], dh[3];
    // Copies of the destination planes with their surroundings, taken after the random fill and
    // before the call. equals() and unchanged() both compare against them.
    std::vector<uint8_t> before[3];

    // The order of the random draws is part of the test: samples of a plane come first, then the
    // layout and fill of its destination. Changing it gives different pictures for the same seed.
    Picture(const Params& p, Rng& rng, bool flushFront, int kind) {
        for (int c = 0; c < 3; ++c) {
            // Chroma has half the luma size in both directions. The callers pass even sizes, so
            // the division leaves no remainder.
            const int div = c == 0 ? 1 : 2;
            sw[c] = p.w / div;
            sh[c] = p.h / div;
            dw[c] = p.wd / div;
            dh[c] = p.hd / div;
            // The allocation has exactly as many bytes as the plane has samples, so there are no
            // spare bytes between the rows for a stray read to land in.
            src[c] = std::make_unique<GuardedBytes>(static_cast<size_t>(sw[c]) * sh[c], flushFront);
            uint8_t* s = src[c]->data();
            for (int y = 0; y < sh[c]; ++y)
                for (int x = 0; x < sw[c]; ++x) {
                    // Kind 0 gives noise, kind 1 only the extremes 0 and 255, and the remaining
                    // kind a wrapping ramp that differs per plane, so mixed-up planes or shifted
                    // positions become visible.
                    uint8_t v;
                    if (kind == 0) v = static_cast<uint8_t>(rng.range(0, 255));
                    else if (kind == 1) v = rng.coin() ? 255 : 0;
                    else v = static_cast<uint8_t>((x * 11 + y * 5 + c * 40) & 0xFF);
                    s[static_cast<size_t>(y) * sw[c] + x] = v;
                }
            dst[c] = std::make_unique<GuardedPlane<uint8_t>>(dw[c], dh[c], static_cast<int>(rng.range(0, 1)),
                                                             static_cast<int>(rng.range(0, 3)));
            dst[c]->fillRandom(rng, 0, 255);
            before[c] = dst[c]->snapshot();
        }
    }

    // The colour is a separate argument so that a test can pass null while p.colour still serves
    // the model. The source steps equal the plane widths because the rows are contiguous.
    StatusCode run(const Params& p, const int32_t* colour) {
        return qeviResample_H263_8u_P3R(src[0]->data(), sw[0], RoiSize{p.w, p.h}, src[1]->data(), sw[1], src[2]->data(),
                                        sw[2], &dst[0]->at(0, 0), dst[0]->stepBytes(), RoiSize{p.wd, p.hd},
                                        &dst[1]->at(0, 0), dst[1]->stepBytes(), &dst[2]->at(0, 0), dst[2]->stepBytes(),
                                        p.warp, p.accuracy, p.rnd, p.fillMode, colour);
    }

    // The model's planes, dw x dh each.
    std::vector<std::vector<uint8_t>> model(const Params& p) {
        // The outer vector gets its final size here. The plane records below keep pointers into
        // its elements, so it must not grow afterwards.
        std::vector<std::vector<uint8_t>> out(3);
        int32_t fill[3];
        // The fill mode and the colour are turned into one value per plane first, so the
        // resampling model itself needs no knowledge of the modes.
        m::fillValues(p.fillMode, p.colour, fill);
        m::ResamplePlane planes[3];
        for (int c = 0; c < 3; ++c) {
            out[c].assign(static_cast<size_t>(dw[c]) * dh[c], 0);
            planes[c] = {src[c]->data(), sw[c], sw[c], sh[c], out[c].data(), dw[c], fill[c]};
        }
        m::resample(planes, p.wd, p.hd, p.warp, p.accuracy, p.rnd);
        return out;
    }

    ::testing::AssertionResult equals(const std::vector<std::vector<uint8_t>>& want) const {
        for (int c = 0; c < 3; ++c) {
            // Samples are compared before the surroundings, so a wrong result is reported by plane
            // and position with both values.
            for (int y = 0; y < dh[c]; ++y)
                for (int x = 0; x < dw[c]; ++x)
                    if (dst[c]->at(x, y) != want[c][static_cast<size_t>(y) * dw[c] + x])
                        return ::testing::AssertionFailure()
                               << "plane " << c << " sample (" << x << ", " << y << "): " << int{dst[c]->at(x, y)}
                               << ", model " << int{want[c][static_cast<size_t>(y) * dw[c] + x]};
            // The rectangle covers the whole output. What is left to compare is the memory around
            // it, which must equal the snapshot.
            auto outside = dst[c]->unchangedOutside(before[c], 0, 0, dw[c], dh[c]);
            if (!outside) return outside << " in plane " << c;
        }
        return ::testing::AssertionSuccess();
    }

    // Unlike equals(), this includes the output samples themselves. It is meant for refused calls,
    // which may not write at all.
    bool unchanged() const {
        for (int c = 0; c < 3; ++c)
            if (dst[c]->snapshot() != before[c]) return false;
        return true;
    }
};

std::string describe(const Params& p) {
    std::string s = std::to_string(p.w) + "x" + std::to_string(p.h) + " -> " + std::to_string(p.wd) + "x" +
                    std::to_string(p.hd) + ", warp";
    for (const int16_t v : p.warp) s += " " + std::to_string(v);
    return s + ", accuracy " + std::to_string(p.accuracy) + ", rnd " + std::to_string(p.rnd) + ", mode " +
           std::to_string(p.fillMode) + ", colour " + std::to_string(p.colour[0]) + " " + std::to_string(p.colour[1]) +
           " " + std::to_string(p.colour[2]);
}

// The generator starts afresh from the seed, so the trace with the parameters and the seed is
// enough to rebuild a failing picture.
void checkModel(const Params& p, uint64_t seed) {
    SCOPED_TRACE(describe(p) + ", " + qevtest::seedTrace(seed));
    Rng rng(seed);
    // These two draws precede those of the Picture constructor. Adding another draw here would
    // change the samples behind the existing seeds.
    const bool flushFront = rng.coin();
    const int kind = static_cast<int>(rng.range(0, 2));
    Picture pic(p, rng, flushFront, kind);
    const auto want = pic.model(p);
    ASSERT_EQ(pic.run(p, p.colour), QEV_OK);
    ASSERT_TRUE(pic.equals(want));
}

// Drawing half the value and doubling it gives even sizes only: for 4 to 64 the draw is 2 to 32.
int evenIn(Rng& rng, int lo, int hi) { return 2 * static_cast<int>(rng.range(lo / 2, hi / 2)); }

TEST(H263ResamplePicture, MatchesTheModel) {
    for (uint64_t seed = 1; seed <= 600; ++seed) {
        // The parameters come from another seed than the planes, which checkModel() draws from the
        // plain one, so the two sequences are not the same numbers used twice.
        Rng rng(seed * 7919);
        Params p{};
        p.w = evenIn(rng, 4, 64);
        p.h = evenIn(rng, 4, 64);
        // Equal sizes, halving, doubling, or anything.
        switch (seed % 4) {
            case 0: p.wd = p.w, p.hd = p.h; break;
            // Half the size is rounded up to an even number and kept at 4 or more: 10 becomes 5
            // and then 6, while 4 becomes 2 and then 4.
            case 1: p.wd = std::max(4, p.w / 2 + (p.w / 2) % 2), p.hd = std::max(4, p.h / 2 + (p.h / 2) % 2); break;
            case 2: p.wd = 2 * p.w, p.hd = 2 * p.h; break;
            default: p.wd = evenIn(rng, 4, 64), p.hd = evenIn(rng, 4, 64);
        }
        // Small warps pointing across and beyond every edge, some large ones.
        const int64_t reach = seed % 5 == 0 ? 32767 : (seed % 5 == 1 ? 300 : 40);
        // The range is symmetric, so -32768 does not occur here. LargeSizesAndExtremeVectors
        // covers it.
        for (int16_t& v : p.warp) v = static_cast<int16_t>(rng.range(-reach, reach));
        if (seed % 6 == 0) std::fill(p.warp + 2, p.warp + 8, int16_t{0});  // translation only
        // Two thirds of the seeds use the plain values 0 and 1. The others take a value from -5 to
        // 100, and export and model must read it the same way.
        p.accuracy = seed % 3 == 0 ? 0 : (seed % 3 == 1 ? 1 : static_cast<int32_t>(rng.range(-5, 100)));
        // Dividing by 3 first separates the rounding from the accuracy, which depends on the
        // remainder by 3. The fill mode is likewise taken from seed / 6.
        p.rnd = static_cast<int32_t>(seed / 3 % 2);
        const int32_t modes[] = {0, 1, 2, 3, -1, 77};
        p.fillMode = modes[seed / 6 % 6];
        for (int32_t& v : p.colour) v = static_cast<int32_t>(rng.range(0, 255));
        // A negative luma value matters only in mode 0, where it asks for repetition instead of a
        // colour. In the other modes the colour is not read.
        if (seed % 11 == 0) p.colour[0] = -static_cast<int32_t>(rng.range(1, 1000));  // edge repetition
        checkModel(p, seed);
    }
}

TEST(H263ResamplePicture, IdentityAtEqualSizes) {
    for (const int size : {4, 6, 18, 34}) {
        for (int32_t accuracy : {0, 1}) {
            for (int32_t rnd : {0, 1}) {
                for (int32_t mode : {1, 3}) {
                    // With a zero warp and equal sizes the sampled positions fall on whole source
                    // samples inside the plane, so accuracy, rounding and fill mode must make no
                    // difference.
                    const Params p{size, size + 4, size, size + 4, {}, accuracy, rnd, mode, {0, 0, 0}};
                    SCOPED_TRACE(describe(p));
                    Rng rng(static_cast<uint64_t>(size * 8 + accuracy * 4 + rnd * 2 + mode));
                    Picture pic(p, rng, false, 0);
                    // Null is allowed for the colour because modes 1 and 3 do not read it.
                    ASSERT_EQ(pic.run(p, nullptr), QEV_OK);
                    // The output is compared with the source directly, so this test would also
                    // catch an error that export and model have in common.
                    for (int c = 0; c < 3; ++c)
                        for (int y = 0; y < pic.dh[c]; ++y)
                            for (int x = 0; x < pic.dw[c]; ++x)
                                ASSERT_EQ(pic.dst[c]->at(x, y), pic.src[c]->data()[static_cast<size_t>(y) * pic.sw[c] + x])
                                    << "plane " << c << " (" << x << ", " << y << ")";
                }
            }
        }
    }
}

// 4x4 to 8x8 at sixteenth-sample accuracy: destination column i samples
// source column i / 2 - 1 / 4, so column 0 lies a quarter sample left of the
// source. With columns of constant value (Y 100, chroma 60): edge repetition
// keeps 100 and 60; black fill mixes 16 or 128 in with weight 1/4:
// ((4 x 16 + 12 x 100) x 16 + 127) >> 8 = 79 and ((4 x 128 + 12 x 60) x 16 + 127) >> 8 = 77.
TEST(H263ResamplePicture, QuarterSampleOffsetOfDoubling) {
    for (const int32_t mode : {1, 3}) {
        SCOPED_TRACE("fill mode " + std::to_string(mode));
        const Params p{4, 4, 8, 8, {}, 1, 0, mode, {}};
        Rng rng(5);
        Picture pic(p, rng, false, 0);
        // The random samples are replaced after construction. Columns from 1 on hold 200, a value
        // far from 100 and 60, so the expected results fail if output column 0 takes in anything
        // but source column 0 and the outside.
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < pic.sh[c]; ++y)
                for (int x = 0; x < pic.sw[c]; ++x)
                    pic.src[c]->data()[static_cast<size_t>(y) * pic.sw[c] + x] = static_cast<uint8_t>(x == 0 ? (c == 0 ? 100 : 60) : 200);
        ASSERT_EQ(pic.run(p, nullptr), QEV_OK);
        // Rows whose two source rows lie inside the plane: luma 1..6, chroma 1..2.
        for (int y = 1; y <= 6; ++y) EXPECT_EQ(pic.dst[0]->at(0, y), mode == 1 ? 79 : 100) << "luma row " << y;
        // A chroma plane grows from 2 to 4 rows. Rows 1 and 2 sample at 0.25 and 0.75, between the
        // two source rows, while rows 0 and 3 reach outside and would mix in the fill a second
        // time.
        for (int c = 1; c < 3; ++c)
            for (int y = 1; y <= 2; ++y) EXPECT_EQ(pic.dst[c]->at(0, y), mode == 1 ? 77 : 60) << "chroma row " << y;
        ASSERT_TRUE(pic.equals(pic.model(p)));
    }
}

// Vector 0 = (2, 0), one sample: destination (i, j) = source (i + 1, j); the
// last column comes from outside and takes the fill or repeats the last one.
TEST(H263ResamplePicture, OneSampleShift) {
    struct Case {
        int32_t mode;
        int32_t colour[3];
        int lastColumn;  // -1: the source's last column
    };
    // Mode 1 fills luma with 16, mode 2 with 128 and mode 0 with the given colour. The last entry
    // shows that a negative luma value selects repetition and makes the out-of-range chroma values
    // irrelevant.
    const Case cases[] = {{1, {}, 16}, {2, {}, 128}, {0, {37, 1, 2}, 37}, {3, {}, -1}, {0, {-1, 900, -900}, -1}};
    for (const Case& c : cases) {
        for (const int32_t accuracy : {0, 1}) {
            Params p{12, 8, 12, 8, {2, 0, 0, 0, 0, 0, 0, 0}, accuracy, 1, c.mode, {}};
            std::copy(c.colour, c.colour + 3, p.colour);
            SCOPED_TRACE(describe(p));
            Rng rng(static_cast<uint64_t>(c.mode * 10 + accuracy));
            // The source is placed with its front at the unreadable page, where the other fixed
            // cases use the back.
            Picture pic(p, rng, true, 0);
            ASSERT_EQ(pic.run(p, p.colour), QEV_OK);
            const uint8_t* s = pic.src[0]->data();
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 12; ++x) {
                    // Columns 0 to 10 copy their right neighbour. Column 11 would need source
                    // column 12, which does not exist, so it takes the fill or column 11 again.
                    const int want = x < 11 ? s[y * 12 + x + 1] : (c.lastColumn < 0 ? s[y * 12 + 11] : c.lastColumn);
                    ASSERT_EQ(pic.dst[0]->at(x, y), want) << x << ", " << y;
                }
            // Only luma is worked out by hand above. The chroma planes and the surroundings are
            // checked through the model.
            ASSERT_TRUE(pic.equals(pic.model(p)));
        }
    }
}

// 704x576 to 352x288: the virtual-corner products pass 32 bits already with
// zero vectors. Also sizes at the 65536 limit with extreme vectors.
TEST(H263ResamplePicture, LargeSizesAndExtremeVectors) {
    std::vector<Params> cases;
    cases.push_back({704, 576, 352, 288, {}, 1, 0, 1, {}});
    cases.push_back({704, 576, 352, 288, {}, 0, 1, 3, {}});
    cases.push_back({352, 288, 704, 576, {}, 1, 1, 2, {}});
    Rng rng(704);
    for (int i = 0; i < 2; ++i) {
        // The first round runs accuracy 0, rnd 0 and mode 1, the second accuracy 1, rnd 1 and mode
        // 3.
        Params p{704, 576, 352, 288, {}, i, i, i == 0 ? 1 : 3, {}};
        for (int16_t& v : p.warp) v = static_cast<int16_t>(rng.range(-200, 200));
        cases.push_back(p);
    }
    // The rows push all corners the same way to either limit, pull x and y apart, twist the
    // corners against each other, and move single corners while the rest stay at zero.
    const int16_t extremes[][8] = {
        {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767},
        {-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768},
        {32767, -32768, 32767, -32768, 32767, -32768, 32767, -32768},
        {-32768, 32767, 32767, -32768, -32768, 32767, 32767, -32768},
        {0, 0, 32767, 0, 0, 32767, -32768, -32768},
    };
    // The limit 65536 appears as source width, destination width and source height. The other
    // dimensions are kept small so that the planes stay cheap to allocate and check.
    const int sizes[][4] = {{704, 576, 352, 288}, {4, 4, 4, 4}, {65536, 4, 4, 8}, {4, 4, 65536, 4}, {6, 65536, 66, 6}};
    int k = 0;
    for (const auto& sz : sizes)
        for (const auto& e : extremes) {
            // The counter k cycles accuracy and rnd with period 4 and the fill mode with period 3,
            // so the first 12 of the 25 cases already contain all eight combinations.
            Params p{sz[0], sz[1], sz[2], sz[3], {}, k % 2, k / 2 % 2, k % 3 == 0 ? 0 : 3, {200, 3, 250}};
            std::copy(e, e + 8, p.warp);
            cases.push_back(p);
            ++k;
        }
    uint64_t seed = 1;
    for (const Params& p : cases) checkModel(p, seed++);
}

TEST(H263ResamplePicture, RefusalsInOrderWriteNothing) {
    struct Case {
        const char* name;
        int nullIndex;  // 0..6 the planes and the warp, 7 the colour, -1 none
        int w, h, wd, hd;
        int32_t rnd, mode;
        int32_t colour[3];
        StatusCode status;
    };
    // Several entries contain two errors, and the expected status fixes the order: null pointers,
    // then sizes, then rnd, then the colour. The last four entries are accepted calls that mark
    // where the colour checks end.
    const Case cases[] = {
        {"null source Y", 0, 8, 8, 8, 8, 0, 1, {}, QEV_ERR_NULL_PTR},
        {"null source Cb before a bad size", 1, 2, 8, 8, 8, 0, 1, {}, QEV_ERR_NULL_PTR},
        {"null source Cr", 2, 8, 8, 8, 8, 5, 1, {}, QEV_ERR_NULL_PTR},
        {"null destination Y", 3, 8, 8, 8, 8, 0, 1, {}, QEV_ERR_NULL_PTR},
        {"null destination Cb", 4, 8, 8, 8, 8, 0, 1, {}, QEV_ERR_NULL_PTR},
        {"null destination Cr", 5, 8, 8, 8, 8, 0, 1, {}, QEV_ERR_NULL_PTR},
        {"null warp", 6, 8, 8, 8, 8, 0, 1, {}, QEV_ERR_NULL_PTR},
        {"null colour in mode 0 before a bad size", 7, 8, 5, 8, 8, 0, 0, {}, QEV_ERR_NULL_PTR},
        {"source width 2", -1, 2, 8, 8, 8, 0, 1, {}, QEV_ERR_SIZE},
        {"source width odd", -1, 9, 8, 8, 8, 0, 1, {}, QEV_ERR_SIZE},
        {"source height 5", -1, 8, 5, 8, 8, 0, 1, {}, QEV_ERR_SIZE},
        {"destination width 6x5 height", -1, 8, 8, 6, 5, 0, 1, {}, QEV_ERR_SIZE},
        {"destination width 2", -1, 8, 8, 2, 4, 0, 1, {}, QEV_ERR_SIZE},
        {"source width above 65536", -1, 65538, 8, 8, 8, 0, 1, {}, QEV_ERR_SIZE},
        {"destination height above 65536", -1, 8, 8, 8, 65538, 0, 1, {}, QEV_ERR_SIZE},
        {"negative width", -1, -8, 8, 8, 8, 0, 1, {}, QEV_ERR_SIZE},
        {"a bad size before a bad rnd", -1, 8, 8, 8, 7, 2, 1, {}, QEV_ERR_SIZE},
        {"rnd 2", -1, 8, 8, 8, 8, 2, 1, {}, QEV_ERR_BAD_ARG},
        {"rnd -1", -1, 8, 8, 8, 8, -1, 3, {}, QEV_ERR_BAD_ARG},
        {"rnd before the colour", -1, 8, 8, 8, 8, 7, 0, {300, 0, 0}, QEV_ERR_BAD_ARG},
        {"Y 256", -1, 8, 8, 8, 8, 0, 0, {256, 0, 0}, QEV_ERR_BAD_ARG},
        {"Cb -1", -1, 8, 8, 8, 8, 0, 0, {0, -1, 0}, QEV_ERR_BAD_ARG},
        {"Cr 256", -1, 8, 8, 8, 8, 1, 0, {255, 255, 256}, QEV_ERR_BAD_ARG},
        {"negative Y ignores Cb and Cr", -1, 8, 8, 8, 8, 0, 0, {-1, 1000, -1000}, QEV_OK},
        {"colour 0..255 accepted", -1, 8, 8, 8, 8, 0, 0, {0, 255, 128}, QEV_OK},
        {"null colour outside mode 0", 7, 8, 8, 8, 8, 1, 2, {}, QEV_OK},
        {"colour unread outside mode 0", -1, 8, 8, 8, 8, 1, 3, {999, -5, 999}, QEV_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Planes big enough for every size the case names that the function could accept.
        const Params p{std::clamp(c.w, 4, 64) & ~1, std::clamp(c.h, 4, 64) & ~1, std::clamp(c.wd, 4, 64) & ~1,
                       std::clamp(c.hd, 4, 64) & ~1, {}, 1, 0, c.mode, {}};
        // The planes are made from clamped sizes while the call below gets the sizes of the case.
        // A width of 65538 gets planes for 64, which is enough because the call must refuse before
        // it touches them. For the accepted 8x8 cases both sizes agree.
        Rng rng(1);
        Picture pic(p, rng, false, 0);
        // The pointers are collected in arrays so that nullIndex can clear one of them: 0 to 2 a
        // source, 3 to 5 a destination.
        const uint8_t* sp[3] = {pic.src[0]->data(), pic.src[1]->data(), pic.src[2]->data()};
        uint8_t* dp[3] = {&pic.dst[0]->at(0, 0), &pic.dst[1]->at(0, 0), &pic.dst[2]->at(0, 0)};
        const int16_t warp[8] = {};
        const int16_t* wp = warp;
        const int32_t* colour = c.colour;
        if (c.nullIndex >= 0 && c.nullIndex < 3) sp[c.nullIndex] = nullptr;
        if (c.nullIndex >= 3 && c.nullIndex < 6) dp[c.nullIndex - 3] = nullptr;
        if (c.nullIndex == 6) wp = nullptr;
        if (c.nullIndex == 7) colour = nullptr;
        // The export is called directly, since Picture::run() can pass neither null planes nor
        // sizes that differ from those of its planes.
        const StatusCode st = qeviResample_H263_8u_P3R(
            sp[0], pic.sw[0], RoiSize{c.w, c.h}, sp[1], pic.sw[1], sp[2], pic.sw[2], dp[0], pic.dst[0]->stepBytes(),
            RoiSize{c.wd, c.hd}, dp[1], pic.dst[1]->stepBytes(), dp[2], pic.dst[2]->stepBytes(), wp, 1, c.rnd, c.mode,
            colour);
        EXPECT_EQ(st, c.status);
        // The accepted cases do write their output, so the check for untouched planes applies only
        // to refusals.
        if (c.status != QEV_OK) EXPECT_TRUE(pic.unchanged());
    }
}

}  // namespace
