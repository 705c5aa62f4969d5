// Full- and half-sample block copies against the scalar model: every table
// entry of every size and the masked codes on seeded random blocks, exhaustive
// byte pairs and carry-prone 4-tuples, hand-worked values, the read extent
// (sources hold exactly the samples a position needs, flush against an
// unreadable page) and writes outside the block.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/h264_weight_model.h"
#include "support/mc_model.h"
#include "support/random.h"

namespace {

using qevtest::Rng;
using qevtest::mc::SourceRows;
using qevtest::weight::Rows;
namespace model = qevtest::mc;

using CopyHalfPelFn = StatusCode (*)(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t);
using CopyFullFn = StatusCode (*)(const uint8_t*, int32_t, uint8_t*, int32_t);

struct CopyExport {
    const char* name;
    CopyHalfPelFn fn;
    int w, h;
};
const CopyExport kCopies[] = {
    {"16x16", qeviCopy16x16HP_8u_C1R, 16, 16},
    {"16x8", qeviCopy16x8HP_8u_C1R, 16, 8},
    {"8x8", qeviCopy8x8HP_8u_C1R, 8, 8},
    {"8x4", qeviCopy8x4HP_8u_C1R, 8, 4},
};

// The eight table entries, then codes whose masked bits must be ignored.
struct Code {
    int32_t acc, rounding;
};
const Code kCodes[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1},  {2, 0}, {2, 1},  {3, 0},  {3, 1},  {4, 0},
                       {-4, 1}, {5, 0}, {-1, 1}, {7, 3}, {1, 2}, {2, -1}, {-1, 2}, {6, -1}};

std::string codeTrace(const char* name, const Code& c, uint64_t seed) {
    return std::string(name) + " acc " + std::to_string(c.acc) + " rounding " + std::to_string(c.rounding) + " " +
           qevtest::seedTrace(seed);
}

// Each block checked against the model; the source holds only the area the
// position reads (flush against a page at a random end), the destination has
// checked gaps between its rows. Steps are random and of either sign.
TEST(HalfPelCopy, MatchesModelForEveryEntryAndCode) {
    uint64_t seed = 100;
    for (const CopyExport& e : kCopies)
        for (const Code& code : kCodes)
            for (int iter = 0; iter < 12; ++iter) {
                ++seed;
                SCOPED_TRACE(codeTrace(e.name, code, seed));
                Rng rng(seed);
                const int pos = model::positionOf(code.acc), r = code.rounding & 1;
                const int cols = model::columnsRead(e.w, pos), rows = model::rowsRead(e.h, pos);
                SourceRows src(cols, rows, cols + static_cast<int>(rng.range(0, 9)), rng.coin(), rng.coin());
                const int kind = iter % 3;
                src.fill([&](int64_t i) { return model::drawSample(rng, kind, i); });
                Rows<uint8_t> dst(e.w, e.h, e.w + static_cast<int32_t>(rng.range(0, 9)), rng.coin());
                dst.fill([&] { return rng.range(0, 255); });
                const auto before = dst.snapshot();
                ASSERT_EQ(e.fn(src.origin(), src.step(), dst.origin(), dst.step(), code.acc, code.rounding), QEV_OK);
                for (int y = 0; y < e.h; ++y)
                    for (int x = 0; x < e.w; ++x)
                        ASSERT_EQ(dst.at(x, y), model::predict(src.ref(), x, y, pos, r)) << "at (" << x << ", " << y << ")";
                EXPECT_TRUE(dst.unchangedOutside(before, e.w, e.h));
            }
}

// Runs one export over source blocks filled by `place` (given the call index)
// and checks every output sample against the model.
template <typename Place>
void sweep(const CopyExport& e, int pos, int r, int calls, Place&& place) {
    SourceRows src(model::columnsRead(e.w, pos), model::rowsRead(e.h, pos), model::columnsRead(e.w, pos), false,
                   false);
    Rows<uint8_t> dst(e.w, e.h, e.w);
    for (int call = 0; call < calls; ++call) {
        place(src, call);
        ASSERT_EQ(e.fn(src.origin(), src.step(), dst.origin(), dst.step(), pos, r), QEV_OK);
        for (int y = 0; y < e.h; ++y)
            for (int x = 0; x < e.w; ++x)
                ASSERT_EQ(dst.at(x, y), model::predict(src.ref(), x, y, pos, r))
                    << e.name << " pos " << pos << " r " << r << " call " << call << " at (" << x << ", " << y << ")";
    }
}

// All 65,536 ordered byte pairs at the horizontal and the vertical half, both
// roundings: pair k lands on an even column (HF) or an even row (FH) of some
// call; the samples in between are checked too.
TEST(HalfPelCopy, EveryBytePairAtTheTwoSampleHalves) {
    for (int ei : {0, 2}) {
        const CopyExport& e = kCopies[ei];
        for (int pos : {1, 2})
            for (int r : {0, 1}) {
                const int perCall = e.w * e.h / 2;
                sweep(e, pos, r, 65536 / perCall, [&](SourceRows& src, int call) {
                    for (int y = 0; y < src.rows(); ++y)
                        for (int x = 0; x < src.width(); ++x) src.at(x, y) = static_cast<uint8_t>(x * 37 + y * 11);
                    for (int i = 0; i < perCall; ++i) {
                        const int k = call * perCall + i;
                        const auto a = static_cast<uint8_t>(k >> 8), b = static_cast<uint8_t>(k);
                        if (pos == 1) {
                            const int y = i / (e.w / 2), x = 2 * (i % (e.w / 2));
                            src.at(x, y) = a, src.at(x + 1, y) = b;
                        } else {
                            const int x = i % e.w, y = 2 * (i / e.w);
                            src.at(x, y) = a, src.at(x, y + 1) = b;
                        }
                    }
                });
            }
    }
}

// Every 4-tuple of {0, 1, 2, 3, 127, 128, 254, 255} as the 2x2 neighbourhood of
// an even (x, y), every half-sample position and both roundings: the values
// where byte-average carries go wrong.
TEST(HalfPelCopy, CarryProneTuplesAtEveryHalfPosition) {
    static const uint8_t kValues[8] = {0, 1, 2, 3, 127, 128, 254, 255};
    for (int ei : {0, 2}) {
        const CopyExport& e = kCopies[ei];
        const int cellsPerRow = e.w / 2, perCall = cellsPerRow * (e.h / 2);
        for (int acc : {1, 2, 3})
            for (int r : {0, 1})
                sweep(e, acc, r, 4096 / perCall, [&](SourceRows& src, int call) {
                    for (int y = 0; y < src.rows(); ++y)
                        for (int x = 0; x < src.width(); ++x) src.at(x, y) = kValues[(x * 5 + y * 3) & 7];
                    for (int i = 0; i < perCall; ++i) {
                        const int t = call * perCall + i;
                        const int x = 2 * (i % cellsPerRow), y = 2 * (i / cellsPerRow);
                        src.at(x, y) = kValues[t & 7];
                        src.at(x + 1, y) = kValues[(t >> 3) & 7];
                        src.at(x, y + 1) = kValues[(t >> 6) & 7];
                        src.at(x + 1, y + 1) = kValues[(t >> 9) & 7];
                    }
                });
    }
}

// Hand-worked values: a block whose every 2x2 neighbourhood holds the four
// samples (in some order), so every output sample is the expected one.
TEST(HalfPelCopy, HandWorkedValues) {
    struct Case {
        int32_t acc, rounding;
        uint8_t s00, s01, s10, s11, expect;
    };
    const Case cases[] = {
        {1, 0, 10, 11, 10, 11, 11},    {1, 1, 10, 11, 10, 11, 10},    {1, 0, 1, 2, 1, 2, 2},
        {1, 1, 1, 2, 1, 2, 1},         {1, 1, 255, 255, 255, 255, 255}, {2, 1, 10, 10, 11, 11, 10},
        {3, 0, 10, 10, 10, 12, 11},    {3, 1, 10, 10, 10, 12, 10},    {3, 0, 10, 10, 11, 12, 11},
        {3, 1, 10, 10, 11, 12, 11},    {3, 0, 10, 10, 10, 11, 10},    {3, 1, 10, 10, 10, 11, 10},
        {3, 0, 1, 1, 2, 2, 2},         {3, 1, 1, 1, 2, 2, 1},         {3, 1, 255, 255, 255, 255, 255},
        {0, 1, 200, 7, 7, 7, 200},
    };
    for (const Case& c : cases) {
        uint8_t src[17 * 17];
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 17; ++x)
                src[y * 17 + x] = (y & 1) ? ((x & 1) ? c.s11 : c.s10) : ((x & 1) ? c.s01 : c.s00);
        uint8_t dst[16 * 16];
        ASSERT_EQ(qeviCopy16x16HP_8u_C1R(src, 17, dst, 16, c.acc, c.rounding), QEV_OK);
        // At the full-sample position the block alternates; elsewhere it is uniform.
        const uint8_t at00 = dst[0];
        EXPECT_EQ(at00, c.expect) << "acc " << c.acc << " rounding " << c.rounding;
        if (c.acc != 0)
            for (uint8_t v : dst) ASSERT_EQ(v, c.expect) << "acc " << c.acc << " rounding " << c.rounding;
    }
}

// A block stored bottom-up (negative steps) gives the rows of the same block
// stored top-down.
TEST(HalfPelCopy, BottomUpBlocksMatchTopDown) {
    Rng rng(7);
    for (const CopyExport& e : kCopies)
        for (int32_t acc = 0; acc < 4; ++acc) {
            const int cols = model::columnsRead(e.w, acc), rows = model::rowsRead(e.h, acc);
            SourceRows down(cols, rows, cols + 3, false, false), up(cols, rows, cols + 5, true, false);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < cols; ++x) down.at(x, y) = up.at(x, y) = static_cast<uint8_t>(rng.range(0, 255));
            Rows<uint8_t> a(e.w, e.h, e.w + 1), b(e.w, e.h, e.w + 2, true);
            ASSERT_EQ(e.fn(down.origin(), down.step(), a.origin(), a.step(), acc, 1), QEV_OK);
            ASSERT_EQ(e.fn(up.origin(), up.step(), b.origin(), b.step(), acc, 1), QEV_OK);
            for (int y = 0; y < e.h; ++y)
                for (int x = 0; x < e.w; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << e.name << " acc " << acc;
        }
}

// The full-sample copies equal the half-sample copies of their size at acc 0.
TEST(FullSampleCopy, EqualsHalfPelCopyAtFullSample) {
    struct Full {
        const char* name;
        CopyFullFn fn;
        CopyHalfPelFn hp;
        int w, h;
    };
    const Full fulls[] = {{"16x16", qeviCopy16x16_8u_C1R, qeviCopy16x16HP_8u_C1R, 16, 16},
                          {"8x8", qeviCopy8x8_8u_C1R, qeviCopy8x8HP_8u_C1R, 8, 8}};
    uint64_t seed = 900;
    for (const Full& f : fulls)
        for (int iter = 0; iter < 20; ++iter) {
            ++seed;
            SCOPED_TRACE(std::string(f.name) + " " + qevtest::seedTrace(seed));
            Rng rng(seed);
            SourceRows src(f.w, f.h, f.w + static_cast<int>(rng.range(0, 20)), rng.coin(), rng.coin());
            src.fill([&](int64_t i) { return model::drawSample(rng, iter % 3, i); });
            Rows<uint8_t> dst(f.w, f.h, f.w + static_cast<int32_t>(rng.range(0, 9)), rng.coin());
            Rows<uint8_t> viaHp(f.w, f.h, f.w);
            dst.fill([&] { return rng.range(0, 255); });
            const auto before = dst.snapshot();
            ASSERT_EQ(f.fn(src.origin(), src.step(), dst.origin(), dst.step()), QEV_OK);
            ASSERT_EQ(f.hp(src.origin(), src.step(), viaHp.origin(), viaHp.step(), 0, iter & 1), QEV_OK);
            for (int y = 0; y < f.h; ++y)
                for (int x = 0; x < f.w; ++x) {
                    ASSERT_EQ(dst.at(x, y), src.at(x, y));
                    ASSERT_EQ(viaHp.at(x, y), src.at(x, y));
                }
            EXPECT_TRUE(dst.unchangedOutside(before, f.w, f.h));
        }
}

TEST(HalfPelCopy, NullPointersWriteNothing) {
    std::vector<uint8_t> src(17 * 17, 9), dst(16 * 16, 7);
    for (const CopyExport& e : kCopies) {
        EXPECT_EQ(e.fn(nullptr, 17, dst.data(), 16, 3, 0), QEV_ERR_NULL_PTR) << e.name;
        EXPECT_EQ(e.fn(src.data(), 17, nullptr, 16, 3, 0), QEV_ERR_NULL_PTR) << e.name;
    }
    EXPECT_EQ(qeviCopy16x16_8u_C1R(nullptr, 16, dst.data(), 16), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviCopy16x16_8u_C1R(src.data(), 16, nullptr, 16), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviCopy8x8_8u_C1R(nullptr, 16, dst.data(), 16), QEV_ERR_NULL_PTR);
    EXPECT_EQ(qeviCopy8x8_8u_C1R(src.data(), 16, nullptr, 16), QEV_ERR_NULL_PTR);
    for (uint8_t v : dst) ASSERT_EQ(v, 7);
}

}  // namespace
