// MPEG-4 overlapped block motion compensation: the three exports against the
// scalar model (half-sample rule or whole-block quarter-sample prediction,
// then the weighted blend) with vectors of both signs and every fraction,
// neighbours that share the block's own vector, masked rounding bits, and a
// reference holding exactly the bounding box of what the five vectors read;
// the weights through a two-level reference, equal and constant cases,
// displacements beyond 32 bits, the refusals, and the 4x8 half-sample
// kernels of the internal library against the half-sample model.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mc/halfpel_kernels.h"
#include "qevvc.h"
#include "support/h264_weight_model.h"
#include "support/mc_model.h"
#include "support/mpeg4_mc_model.h"
#include "support/random.h"

namespace {

using qevtest::Rng;
using qevtest::mc::SourceRows;
namespace m = qevtest::mpeg4mc;

using ObmcFn = StatusCode (*)(const uint8_t*, int32_t, uint8_t*, int32_t, const int16_t*, const int16_t*,
                              const int16_t*, const int16_t*, const int16_t*, int32_t);

// One row of the table that drives the tests. n is the block side used for buffer sizes and loops,
// and quarter tells whether a vector counts quarter or half samples, which decides both the shifts
// in areaRead and the model that is compared.
struct Export {
    const char* name;
    ObmcFn fn;
    int n;
    bool quarter;
};
// The quarter-sample row must keep n at 8: areaRead writes that size out for this form and
// obmcQuarterPel takes no size argument, so a larger quarter-sample row would need both changed.
const Export kExports[] = {
    {"8x8 HP", qeviOBMC8x8HP_MPEG4_8u_C1R, 8, false},
    {"16x16 HP", qeviOBMC16x16HP_MPEG4_8u_C1R, 16, false},
    {"8x8 QP", qeviOBMC8x8QP_MPEG4_8u_C1R, 8, true},
};

// Each vector is passed as the address of its x, and the export reads the pair from there, so
// m::Vector has to keep y directly behind x as an int16_t. The order is own, left, right, above,
// below.
StatusCode call(const Export& e, const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, const m::Vectors& v,
                int32_t rounding) {
    return e.fn(src, srcStep, dst, dstStep, &v.cur.x, &v.left.x, &v.right.x, &v.above.x, &v.below.x, rounding);
}

// Returns the expected samples row by row, so sample (x, y) is at y * n + x. The model takes r as
// a plain 0 or 1, while the export gets the full rounding word.
std::vector<int> model(const Export& e, const qevtest::mc::Ref& s, const m::Vectors& v, int r) {
    return e.quarter ? m::obmcQuarterPel(s, v, r) : m::obmcHalfPel(s, e.n, v, r);
}

// The reference area (columns x0..x1, rows y0..y1, relative to the co-located
// sample) that an export reads for the five vectors.
struct Area {
    // The bounds start inverted, far outside any offset an int16_t vector can produce, so the
    // first add replaces all four of them.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
    // Both corners are inclusive, hence the - 1: left = -2 with w = 9 covers columns -2..6.
    void add(int left, int top, int w, int h) {
        x0 = std::min(x0, left);
        y0 = std::min(y0, top);
        x1 = std::max(x1, left + w - 1);
        y1 = std::max(y1, top + h - 1);
    }
};

// Gives the smallest rectangle that holds every sample read. MatchTheModel sizes its source plane
// from it, so a bound too small here would make a correct export read outside the plane, and one
// too large would hide reads that go too far.
Area areaRead(const Export& e, const m::Vectors& v) {
    Area a;
    const int n = e.n, half = n / 2;
    if (e.quarter) {
        // In the quarter-sample form each of the five vectors predicts the whole 8x8 block, with
        // one more column or row when that component has a fraction. The shift rounds down, so
        // mv.x = -5 gives column -2 and fraction 3, that is -1.25 samples, and reads columns
        // -2..6.
        for (const m::Vector& mv : {v.cur, v.left, v.right, v.above, v.below})
            a.add(mv.x >> 2, mv.y >> 2, 8 + ((mv.x & 3) ? 1 : 0), 8 + ((mv.y & 3) ? 1 : 0));
        return a;
    }
    // (ox, oy) is where the part starts inside the block. For an 8x8 block and right.x = 3, the
    // part starts at 4 + 1 = 5 and is 4 + 1 samples wide, so columns 5..9 are read. A negative
    // component works the same way: -3 splits into -2 and a half.
    auto part = [&](const m::Vector& mv, int ox, int oy, int w, int h) {
        a.add(ox + (mv.x >> 1), oy + (mv.y >> 1), w + (mv.x & 1), h + (mv.y & 1));
    };
    // Only the own vector is read over the full block. A neighbour's prediction counts just in the
    // half of the block that lies next to it, so the left vector reads the left half, the above
    // vector the upper half, and so on.
    part(v.cur, 0, 0, n, n);
    part(v.left, 0, 0, half, n);
    part(v.right, half, 0, half, n);
    part(v.above, 0, 0, n, half);
    part(v.below, 0, half, n, half);
    return a;
}

// The braces fix the order of the two draws, x before y, so a seed gives the same vector with
// every compiler.
m::Vector randomVector(Rng& rng, int range) {
    return {static_cast<int16_t>(rng.range(-range, range)), static_cast<int16_t>(rng.range(-range, range))};
}

TEST(Mpeg4Obmc, MatchTheModel) {
    for (const Export& e : kExports) {
        for (uint64_t round = 0; round < 400; ++round) {
            // The multipliers are 8, 16 and 9 for the three rows, and round stays below 5000, so
            // no two exports share a seed.
            const uint64_t seed = 5000 * static_cast<uint64_t>(e.n + (e.quarter ? 1 : 0)) + round;
            SCOPED_TRACE(std::string(e.name) + " " + qevtest::seedTrace(seed));
            Rng rng(seed);
            // In samples this is up to 3.25 for the quarter form and 3.5 for the half form, enough
            // to reach every fraction with either sign while the source plane stays small.
            const int range = e.quarter ? 13 : 7;
            m::Vectors v{randomVector(rng, range), randomVector(rng, range), randomVector(rng, range),
                         randomVector(rng, range), randomVector(rng, range)};
            // Neighbours that share the block's own vector take the copy from Pc.
            for (m::Vector* nb : {&v.left, &v.right, &v.above, &v.below})
                if (rng.range(0, 3) == 0) *nb = v.cur;
            const Area a = areaRead(e, v);
            const int cols = a.x1 - a.x0 + 1, rows = a.y1 - a.y0 + 1;
            // Bits 0 and 1 of round choose the plane's placement and step sign, and round % 3
            // chooses the kind of samples. As 3 and 4 share no factor, 12 consecutive rounds go
            // through every combination.
            SourceRows src(cols, rows, cols + static_cast<int>(rng.range(0, 5)), (round & 2) != 0, (round & 1) != 0);
            const int kind = static_cast<int>(round % 3);
            src.fill([&](int64_t i) { return qevtest::mc::drawSample(rng, kind, i); });
            // Area coordinates count from the co-located sample, so that sample is found at (-x0,
            // -y0) of the plane: with x0 = -3 it is column 3.
            const uint8_t* origin = &src.at(-a.x0, -a.y0);
            const qevtest::mc::Ref ref{origin, src.step()};
            qevtest::weight::Rows<uint8_t> dst(e.n, e.n, e.n + static_cast<int32_t>(rng.range(0, 7)), rng.coin());
            dst.fill([&] { return rng.range(0, 255); });
            // Taken after the random fill and before the call, so that a write into the padding
            // between rows shows up in unchangedOutside.
            const std::vector<uint8_t> before = dst.snapshot();
            // Dividing by 3 first separates the rounding from the kind of samples: rounds 0..2 use
            // 0 and rounds 3..5 use 1, so each kind meets both.
            const int r = static_cast<int>(round / 3) & 1;
            // For r = 1 this yields -1, 1 or 3, and for r = 0 it yields -2, 0 or 2. An export that
            // used the whole word instead of its lowest bit would differ from the model, which
            // gets r.
            const int32_t rounding = r + 2 * static_cast<int32_t>(rng.range(-1, 1));  // only bit 0 is read
            ASSERT_EQ(call(e, origin, src.step(), dst.origin(), dst.step(), v, rounding), QEV_OK);
            const std::vector<int> want = model(e, ref, v, r);
            for (int y = 0; y < e.n; ++y)
                for (int x = 0; x < e.n; ++x)
                    ASSERT_EQ(dst.at(x, y), want[static_cast<size_t>(y * e.n + x)]) << "sample (" << x << ", " << y << ")";
            ASSERT_TRUE(dst.unchangedOutside(before, e.n, e.n));
        }
    }
}

// Pc = 100 from the own vector (0, 0), Ph = Pv = 0 from neighbours 16
// samples to the right: every output is (Wc 100 + 4) >> 3.
TEST(Mpeg4Obmc, WeightsOfTheOwnPrediction) {
    for (const Export& e : kExports) {
        SCOPED_TRACE(e.name);
        // Columns 0..15 hold 100 and the n columns after them hold 0, just wide enough for a block
        // that is displaced by 16.
        const int w = 16 + e.n;
        std::vector<uint8_t> plane(static_cast<size_t>(w * e.n));
        for (int y = 0; y < e.n; ++y)
            for (int x = 0; x < w; ++x) plane[static_cast<size_t>(y * w + x)] = x < 16 ? 100 : 0;
        // Both values are 16 whole samples, 64 / 4 and 32 / 2. Without a fraction no extra column
        // is read and no interpolation mixes 100 with 0.
        const int16_t far = static_cast<int16_t>(e.quarter ? 64 : 32);
        const m::Vectors v{{0, 0}, {far, 0}, {far, 0}, {far, 0}, {far, 0}};
        std::vector<uint8_t> dst(static_cast<size_t>(e.n * e.n));
        ASSERT_EQ(call(e, plane.data(), w, dst.data(), e.n, v, 0), QEV_OK);
        auto at = [&](int x, int y) { return static_cast<int>(dst[static_cast<size_t>(y * e.n + x)]); };
        for (int y = 0; y < e.n; ++y)
            for (int x = 0; x < e.n; ++x) EXPECT_EQ(at(x, y), m::blend(e.n, x, y, 100, 0, 0)) << x << ", " << y;
        if (e.n == 8) {
            // (4 * 100 + 4) >> 3 = 404 >> 3 = 50; the weights 5 and 6 below give 504 >> 3 = 63 and
            // 604 >> 3 = 75.
            EXPECT_EQ(at(0, 0), 50);  // weights 4, 2, 2
            EXPECT_EQ(at(3, 0), 63);  // 5, 1, 2
            EXPECT_EQ(at(3, 3), 75);  // 6, 1, 1
        } else {
            // In the 16x16 form one weight covers a 2x2 group, so these four samples agree, and
            // (6, 0) and (7, 7) match (3, 0) and (3, 3) of the 8x8 form.
            for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}) EXPECT_EQ(at(x, y), 50);
            EXPECT_EQ(at(6, 0), 63);
            EXPECT_EQ(at(7, 7), 75);
        }
    }
}

// With five equal vectors the blend gives Pc itself, the block copy of the vector.
TEST(Mpeg4Obmc, EqualVectorsGiveTheOwnPrediction) {
    // The three weights of a sample add up to 8, so equal predictions P give (8 P + 4) >> 3 = P.
    // That lets the plain block copy exports serve as the reference here, without the model.
    for (const Export& e : kExports) {
        for (uint64_t seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(std::string(e.name) + " " + qevtest::seedTrace(seed));
            Rng rng(seed);
            constexpr int kStep = 40;
            std::vector<uint8_t> plane(kStep * kStep);
            for (auto& s : plane) s = static_cast<uint8_t>(rng.range(0, 255));
            const m::Vector mv = randomVector(rng, e.quarter ? 15 : 7);
            const m::Vectors v{mv, mv, mv, mv, mv};
            // Starting at (12, 12) of a 40x40 plane, whole displacements of -4..3 plus the
            // fraction's extra sample read no further than rows and columns 8..31, even for the
            // 16x16 block.
            const uint8_t* src = plane.data() + 12 * kStep + 12;
            const int r = static_cast<int>(seed & 1);
            std::vector<uint8_t> got(static_cast<size_t>(e.n * e.n)), want(got.size());
            ASSERT_EQ(call(e, src, kStep, got.data(), e.n, v, r), QEV_OK);
            if (e.quarter) {
                // The copy export wants the whole-sample part in the pointer and the fraction as
                // one index, x in the low two bits and y above them. For mv = (-5, 6) the pointer
                // moves by (-2, 1) and the index is 3 + 4 * 2 = 11.
                ASSERT_EQ(qeviCopy8x8QP_MPEG4_8u_C1R(src + (mv.y >> 2) * kStep + (mv.x >> 2), kStep, want.data(), 8,
                                                     (mv.x & 3) + 4 * (mv.y & 3), r),
                          QEV_OK);
            } else {
                const auto copy = e.n == 8 ? qeviCopy8x8HP_8u_C1R : qeviCopy16x16HP_8u_C1R;
                // Here bit 0 of the index is the horizontal half and bit 1 the vertical half, so
                // mv = (-3, 4) moves the pointer by (-2, 2) and gives index 1.
                ASSERT_EQ(copy(src + (mv.y >> 1) * kStep + (mv.x >> 1), kStep, want.data(), e.n,
                               (mv.x & 1) | ((mv.y & 1) << 1), r),
                          QEV_OK);
            }
            ASSERT_EQ(got, want);
        }
    }
}

TEST(Mpeg4Obmc, ConstantReferenceGivesTheConstant) {
    // Interpolating equal samples and blending equal predictions must both return the same value
    // for either rounding, whatever the vectors are. The values 0 and 255 also catch a result that
    // wraps at the ends of the byte range.
    for (const Export& e : kExports)
        for (const int value : {0, 77, 255})
            for (int r = 0; r < 2; ++r) {
                Rng rng(static_cast<uint64_t>(value * 2 + r));
                std::vector<uint8_t> plane(48 * 48, static_cast<uint8_t>(value));
                const m::Vectors v{randomVector(rng, 15), randomVector(rng, 15), randomVector(rng, 15),
                                   randomVector(rng, 15), randomVector(rng, 15)};
                std::vector<uint8_t> dst(static_cast<size_t>(e.n * e.n));
                ASSERT_EQ(call(e, plane.data() + 16 * 48 + 16, 48, dst.data(), e.n, v, r), QEV_OK);
                EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), static_cast<uint8_t>(value))) << e.name;
            }
}

// Vectors 2100 rows down and up in a plane with a 1 MiB row step: the
// displacements, beyond 2^31 bytes either way, are formed in pointer width.
// Only the rows read are touched.
TEST(Mpeg4Obmc, DisplacementsBeyond32Bits) {
    constexpr int32_t kStep = 1 << 20;
    constexpr int kRows = 2100;
    // The product is formed in size_t because 2120 rows of 1 MiB do not fit in an int. The 20 rows
    // past kRows leave room for the block at the lower end.
    const size_t bytes = static_cast<size_t>(kStep) * (kRows + 20);
    // Anonymous pages get memory only when touched, so this mapping of over 2 GiB costs just the
    // few pages around the two filled areas.
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    // The margin of 64 bytes keeps the columns left of the block, filled from x = -2, inside the
    // mapping.
    uint8_t* top = static_cast<uint8_t*>(map) + 64;
    uint8_t* bottom = top + static_cast<ptrdiff_t>(kRows) * kStep;
    Rng rng(2100);
    // A 16x16 block with a vertical fraction reads 17 rows, and its right half with vector x = 3
    // reaches column 17, so 18 rows and columns up to 19 cover every read.
    for (int y = 0; y < 18; ++y)
        for (int x = -2; x < 20; ++x) {
            top[static_cast<ptrdiff_t>(y) * kStep + x] = static_cast<uint8_t>(rng.range(0, 255));
            bottom[static_cast<ptrdiff_t>(y) * kStep + x] = static_cast<uint8_t>(rng.range(0, 255));
        }
    for (const Export& e : kExports) {
        const int unit = e.quarter ? 4 : 2;
        for (const bool down : {true, false}) {
            SCOPED_TRACE(std::string(e.name) + (down ? " down" : " up"));
            // A vertical fraction below the whole rows, and horizontal fractions.
            const int16_t vy = static_cast<int16_t>((down ? kRows * unit : -kRows * unit) + 1);
            // Only left, right and below are far away; own and above stay near src, so one call
            // mixes both distances. Going up in half samples, vy = -4199 splits into -2100 rows
            // and a half, which lands on top when src is bottom.
            const m::Vectors v{{1, 0}, {0, vy}, {3, vy}, {0, 0}, {2, vy}};
            const uint8_t* src = down ? top : bottom;
            std::vector<uint8_t> dst(static_cast<size_t>(e.n * e.n));
            ASSERT_EQ(call(e, src, kStep, dst.data(), e.n, v, 1), QEV_OK);
            const std::vector<int> want = model(e, qevtest::mc::Ref{src, kStep}, v, 1);
            for (size_t i = 0; i < dst.size(); ++i) ASSERT_EQ(dst[i], want[i]) << "sample " << i;
        }
    }
    munmap(map, bytes);
}

TEST(Mpeg4Obmc, NullPointersWriteNothing) {
    uint8_t plane[40 * 40] = {};
    const int16_t mv[2] = {0, 0};
    for (const Export& e : kExports) {
        SCOPED_TRACE(e.name);
        std::vector<uint8_t> dst(256, 0xEE);
        const uint8_t* src = plane + 12 * 40 + 12;
        EXPECT_EQ(e.fn(nullptr, 40, dst.data(), 16, mv, mv, mv, mv, mv, 0), QEV_ERR_NULL_PTR);
        EXPECT_EQ(e.fn(src, 40, nullptr, 16, mv, mv, mv, mv, mv, 0), QEV_ERR_NULL_PTR);
        // One vector is null at a time while the other arguments stay valid, so each of the five
        // checks has to exist by itself.
        for (int which = 0; which < 5; ++which) {
            const int16_t* p[5] = {mv, mv, mv, mv, mv};
            p[which] = nullptr;
            EXPECT_EQ(e.fn(src, 40, dst.data(), 16, p[0], p[1], p[2], p[3], p[4], 0), QEV_ERR_NULL_PTR) << "vector " << which;
        }
        EXPECT_EQ(dst, std::vector<uint8_t>(256, 0xEE));
    }
}

// The 4x8 family of the internal library: named kernels and table entries
// against the half-sample model, on exactly the 4 or 5 columns and 8 or 9 rows read.
TEST(Mpeg4Obmc, FourByEightKernelsMatchTheHalfPelModel) {
    // A kernel takes no position or rounding argument; pos and r record which case it implements,
    // with bit 0 of pos for the horizontal half and bit 1 for the vertical one.
    struct Named {
        const char* name;
        qev::CopyKernel kernel;
        int pos, r;
    };
    const Named kernels[] = {
        {"ownCopy4x8_8u_C1R", qev::ownCopy4x8_8u_C1R, 0, 0},
        {"ownCopy4x8HP_HF_R0_8u_C1R", qev::ownCopy4x8HP_HF_R0_8u_C1R, 1, 0},
        {"ownCopy4x8HP_HF_R1_8u_C1R", qev::ownCopy4x8HP_HF_R1_8u_C1R, 1, 1},
        {"ownCopy4x8HP_FH_R0_8u_C1R", qev::ownCopy4x8HP_FH_R0_8u_C1R, 2, 0},
        {"ownCopy4x8HP_FH_R1_8u_C1R", qev::ownCopy4x8HP_FH_R1_8u_C1R, 2, 1},
        {"ownCopy4x8HP_HH_R0_8u_C1R", qev::ownCopy4x8HP_HH_R0_8u_C1R, 3, 0},
        {"ownCopy4x8HP_HH_R1_8u_C1R", qev::ownCopy4x8HP_HH_R1_8u_C1R, 3, 1},
    };
    for (const Named& k : kernels) {
        EXPECT_EQ(qev::Copy4x8HPTable_8u_C1R[static_cast<size_t>(qev::halfPelIndex(k.pos, k.r))], k.kernel) << k.name;
        // A whole-sample copy has nothing to round, so the entry for rounding 1 must hold the same
        // kernel.
        if (k.pos == 0) EXPECT_EQ(qev::Copy4x8HPTable_8u_C1R[1], k.kernel);
        for (uint64_t seed = 1; seed <= 24; ++seed) {
            SCOPED_TRACE(std::string(k.name) + " " + qevtest::seedTrace(seed));
            Rng rng(seed);
            // Position 3 needs 5 columns and 9 rows, position 0 just 4 and 8. Sizing the plane by
            // position exposes a kernel that reads the extra column or row without needing it.
            const int cols = qevtest::mc::columnsRead(4, k.pos), rows = qevtest::mc::rowsRead(8, k.pos);
            SourceRows src(cols, rows, cols + static_cast<int>(rng.range(0, 5)), (seed & 2) != 0, (seed & 1) != 0);
            const int kind = static_cast<int>(seed % 3);
            src.fill([&](int64_t i) { return qevtest::mc::drawSample(rng, kind, i); });
            qevtest::weight::Rows<uint8_t> dst(4, 8, 4 + static_cast<int32_t>(rng.range(0, 5)), rng.coin());
            dst.fill([&] { return rng.range(0, 255); });
            const std::vector<uint8_t> before = dst.snapshot();
            k.kernel(src.origin(), src.step(), dst.origin(), dst.step());
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 4; ++x) ASSERT_EQ(dst.at(x, y), qevtest::mc::predict(src.ref(), x, y, k.pos, k.r));
            ASSERT_TRUE(dst.unchangedOutside(before, 4, 8));
        }
    }
}

}  // namespace
