// AVS forward transform and quantization against the wide model of its
// formulas (first stage wrapped to 16 bits): realistic, full-range and extreme
// residual blocks at every QP with both roundings, in place and out of place,
// at several addresses with the words around the output checked; then the
// hand-worked cases and the argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/avs_model.h"
#include "support/guarded.h"
#include "support/random.h"

namespace {

using qevtest::GuardedArray;
using qevtest::Rng;
namespace avs = qevtest::avs;

constexpr int16_t kMark = 0x5A5A;
constexpr int32_t kCountMark = -777;
constexpr int kSlack = 16;  // marked words in front of the output block

using Block = std::vector<int16_t>;

struct Result {
    StatusCode status;
    int32_t count;
    Block levels;
};

// Runs the export with the output block `offset` words into a marked buffer
// that ends at an unreadable page (offset kSlack: flush against it); fails
// the test when a word outside the block changes. inPlace: the residual is
// copied into the output block and pSrc == pDst.
class Harness {
public:
    Result run(const Block& residual, int32_t qp, int32_t intra, int offset, bool inPlace) {
        std::memcpy(src_.data(), residual.data(), 128);
        for (size_t i = 0; i < out_.size(); ++i) out_[i] = kMark;
        int16_t* dst = out_.data() + offset;
        if (inPlace) std::memcpy(dst, residual.data(), 128);
        count_[0] = kCountMark;
        const StatusCode st =
            qeviTransformQuant8x8Fwd_AVS_16s_C1(inPlace ? dst : src_.data(), dst, count_.data(), qp, intra);
        for (int i = 0; i < kSlack + 64; ++i)
            if (i < offset || i >= offset + 64) EXPECT_EQ(out_[static_cast<size_t>(i)], kMark) << "word " << i - offset;
        if (!inPlace) EXPECT_EQ(src_.snapshot(), residual);
        return {st, count_[0], Block(dst, dst + 64)};
    }

private:
    GuardedArray<int16_t> src_{64}, out_{kSlack + 64};
    GuardedArray<int32_t> count_{1};
};

// Residual blocks by kind; the first kinds stay within -255..255.
Block makeResidual(int kind, Rng& rng) {
    Block r(64);
    const int sign = rng.coin() ? 1 : -1;
    // A smooth ramp with noise (kind 1), as most residuals look.
    const int64_t gx = rng.range(-12, 12), gy = rng.range(-12, 12), base = rng.range(-150, 150), amp = rng.range(0, 40);
    // Kind 9: columns of 512 or -512 with rows varied by a zero-sum pattern,
    // so that the first stage's row 0 is -2^15 (wrapped or not) throughout.
    const uint32_t columnSigns = rng.next();
    int64_t zeroSum[8], total = 0;
    for (int y = 0; y < 7; ++y) total += zeroSum[y] = rng.range(-20, 20);
    zeroSum[7] = -total;
    for (int i = 0; i < 64; ++i) {
        const int y = i / 8, x = i % 8;
        int64_t v = 0;
        switch (kind) {
            case 0: v = rng.range(-255, 255); break;
            case 1: v = std::clamp<int64_t>(base + gx * (x - 4) + gy * (y - 4) + rng.range(-amp, amp), -255, 255); break;
            case 2: v = sign * 255; break;                                            // flat extreme
            case 3: v = ((x + y) & 1) != 0 ? 255 * sign : -255 * sign; break;         // checkerboard
            case 4: v = ((x < 4) == (y < 4) ? 255 : -255) * sign; break;              // quadrants
            case 5: v = rng.range(0, 15) == 0 ? rng.range(-255, 255) : 0; break;      // sparse
            case 6: v = rng.range(-511, 511); break;                                  // the exact first-stage range
            case 7: v = rng.range(INT16_MIN, INT16_MAX); break;                       // the first stage wraps
            case 8: v = rng.coin() ? INT16_MIN : INT16_MAX; break;
            default: v = ((columnSigns >> x) & 1 ? 512 : -512) + zeroSum[y]; break;  // X[0][c] = -2^15
        }
        r[static_cast<size_t>(i)] = static_cast<int16_t>(v);
    }
    return r;
}
constexpr int kKinds = 10;

TEST(AvsTransformQuant, MatchesTheModel) {
    Harness h;
    for (int kind = 0; kind < kKinds; ++kind) {
        const int seeds = kind >= 2 && kind <= 4 ? 2 : 12;
        for (uint64_t seed = 1; seed <= static_cast<uint64_t>(seeds); ++seed) {
            Rng rng(seed * 16 + static_cast<uint64_t>(kind));
            const Block residual = makeResidual(kind, rng);
            for (int32_t qp = 0; qp < 64; ++qp) {
                for (int32_t intra : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << "kind " << kind << " " << qevtest::seedTrace(seed) << " QP "
                                                    << qp << " intra " << intra);
                    Block expected(64);
                    const int count = avs::forwardQuantModel(residual.data(), qp, intra != 0, expected.data());
                    // A nonzero intra flag other than 1 means intra as well.
                    const int32_t flag = intra != 0 ? static_cast<int32_t>(rng.range(1, INT32_MAX)) * (rng.coin() ? -1 : 1) : 0;
                    const int offset = static_cast<int>(rng.range(0, kSlack));
                    const Result out = h.run(residual, qp, flag, offset, false);
                    ASSERT_EQ(out.status, QEV_OK);
                    ASSERT_EQ(out.levels, expected);
                    ASSERT_EQ(out.count, count);
                    const Result inPlace = h.run(residual, qp, flag, kSlack, true);
                    ASSERT_EQ(inPlace.levels, expected);
                    ASSERT_EQ(inPlace.count, count);
                }
            }
        }
    }
}

// Levels at `at` (raster index) of a block, all others zero.
struct Expect {
    int at;
    int16_t level;
};

TEST(AvsTransformQuant, WorkedCases) {
    auto flat = [](int16_t v) { return Block(64, v); };
    auto impulse = [](int at, int16_t v) {
        Block b(64, 0);
        b[static_cast<size_t>(at)] = v;
        return b;
    };
    // a T[k][r] T[u][c]: transforms to the one frequency (k, u).
    auto basis = [](int k, int u, int a) {
        Block b(64);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) b[static_cast<size_t>(8 * r + c)] = static_cast<int16_t>(a * avs::kT[k][r] * avs::kT[u][c]);
        return b;
    };
    struct Case {
        const char* what;
        Block residual;
        int32_t qp, intra;
        int32_t count;
        std::vector<Expect> levels;  // nonzero levels checked; every other is checked against the model
        bool onlyThese;              // every other level is 0
    };
    const Case cases[] = {
        {"zero block", flat(0), 0, 1, 0, {}, true},
        {"flat 10 at QP 0, intra: t = 2560", flat(10), 0, 1, 1, {{0, 80}}, true},
        {"flat 10 at QP 0, inter", flat(10), 0, 0, 1, {{0, 80}}, true},
        {"flat 128 at QP 0: |Y| x S above 2^31", flat(128), 0, 1, 1, {{0, 1024}}, true},
        {"flat 200 at QP 0", flat(200), 0, 1, 1, {{0, 1600}}, true},
        {"flat 255 at QP 0", flat(255), 0, 1, 1, {{0, 2040}}, true},
        {"flat -255 at QP 0", flat(-255), 0, 0, 1, {{0, -2040}}, true},
        {"flat 255 at QP 63", flat(255), 63, 1, 1, {{0, 8}}, true},
        {"flat -512 at QP 0: the first stage at -2^15, t x Q = 2^31", flat(-512), 0, 1, 1, {{0, -4096}}, true},
        {"flat 512 at QP 0: the first stage wraps to -2^15", flat(512), 0, 0, 1, {{0, -4096}}, true},
        {"impulse 5: t = 27 at index 2 is 1 with intra rounding", impulse(0, 5), 0, 1, -1, {{2, 1}}, false},
        {"impulse 5: and 0 with inter rounding", impulse(0, 5), 0, 0, -1, {{2, 0}}, false},
        {"basis (0, 1): rank 2", basis(0, 1, 1), 40, 1, 2, {{1, 16}}, true},
        {"basis (1, 0): rank 3", basis(1, 0, 1), 40, 1, 3, {{8, 16}}, true},
        {"basis (7, 7): rank 64", basis(7, 7, 1), 63, 1, 64, {{63, 2}}, true},
        {"basis (7, 7) negative at QP 0", basis(7, 7, -1), 0, 0, 64, {{63, -512}}, true},
    };
    Harness h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block model(64);
        const int modelCount = avs::forwardQuantModel(c.residual.data(), c.qp, c.intra != 0, model.data());
        const Result out = h.run(c.residual, c.qp, c.intra, kSlack, false);
        ASSERT_EQ(out.status, QEV_OK);
        EXPECT_EQ(out.levels, model);
        EXPECT_EQ(out.count, modelCount);
        if (c.count >= 0) EXPECT_EQ(out.count, c.count);
        for (int i = 0; i < 64; ++i) {
            int16_t want = c.onlyThese ? 0 : out.levels[static_cast<size_t>(i)];
            for (const Expect& e : c.levels)
                if (e.at == i) want = e.level;
            EXPECT_EQ(out.levels[static_cast<size_t>(i)], want) << "index " << i;
        }
    }
}

TEST(AvsTransformQuant, FlatTenReconstructsToTen) {
    Harness h;
    const Result out = h.run(Block(64, 10), 0, 1, kSlack, false);
    ASSERT_EQ(out.count, 1);
    std::vector<uint8_t> plane(16 * 16, 100);
    int16_t levels[64];
    std::memcpy(levels, out.levels.data(), sizeof(levels));
    int16_t* cursor = levels;
    ASSERT_EQ(qeviReconstructLumaInter_AVS_16s8u_C1R(&cursor, plane.data(), 16, &out.count, 1, 0), QEV_OK);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(plane[static_cast<size_t>(16 * y + x)], x < 8 ? 110 : 100);
}

TEST(AvsTransformQuant, ChecksArgumentsInOrderAndWritesNothing) {
    int16_t src[64] = {};
    src[0] = 100;
    int16_t dst[64];
    for (int16_t& d : dst) d = kMark;
    int32_t count = kCountMark;
    struct Case {
        const char* what;
        StatusCode got, expected;
    };
    const Case cases[] = {
        {"null pSrc", qeviTransformQuant8x8Fwd_AVS_16s_C1(nullptr, nullptr, nullptr, 99, 1), -8},
        {"null pDst", qeviTransformQuant8x8Fwd_AVS_16s_C1(src, nullptr, &count, 0, 1), -8},
        {"null pNumCoeff", qeviTransformQuant8x8Fwd_AVS_16s_C1(src, dst, nullptr, 99, 1), -8},
        {"QP 64", qeviTransformQuant8x8Fwd_AVS_16s_C1(src, dst, &count, 64, 1), -5},
        {"QP -1", qeviTransformQuant8x8Fwd_AVS_16s_C1(src, dst, &count, -1, 0), -5},
        {"QP INT_MIN", qeviTransformQuant8x8Fwd_AVS_16s_C1(src, dst, &count, INT_MIN, 1), -5},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    for (int16_t d : dst) EXPECT_EQ(d, kMark);
    EXPECT_EQ(count, kCountMark);
    EXPECT_EQ(qeviTransformQuant8x8Fwd_AVS_16s_C1(src, dst, &count, 63, 1), QEV_OK);
}

}  // namespace
