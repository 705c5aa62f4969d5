// Every float filter pass against a scalar model of its formula in the fixed
// order of operations, bit for bit (a NaN matches any NaN: which operand's
// payload survives depends on operand order, not on the formula). Inputs mix
// magnitudes (1.0e8 next to 1.0), negative zero and infinities; counts run from
// 0 to 40 pixels with every 4-byte destination alignment. Every source row and
// row buffer ends flush against an unreadable page right after the last float
// (or 4-float group) the pass may read; destinations have noise around them
// that must stay, and the fourth float of AC4 pixels holds signalling-NaN
// payloads that must stay too. The same cases rerun under round-toward-zero
// and round-up, with the model under the same mode.
#pragma GCC optimize("-frounding-math")

#include <gtest/gtest.h>
#include <smmintrin.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "support/guarded.h"
#include "support/random.h"
#include "vpp/filters/float_passes.h"

namespace {

using qevtest::GuardedArray;
using qevtest::Rng;

uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}
float fromBits(uint32_t b) {
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

float draw(Rng& rng) {
    switch (rng.range(0, 15)) {
        case 0: return 1.0e8f;
        case 1: return rng.coin() ? 1.0f : -1.0f;
        case 2: return -0.0f;
        case 3: return rng.range(0, 7) == 0 ? (rng.coin() ? INFINITY : -INFINITY) : 0.0f;
        case 4: return static_cast<float>(rng.range(-1000, 1000));  // whole numbers, exact sums
        default:
            return static_cast<float>(rng.range(-(1 << 23), 1 << 23)) *
                   std::ldexp(1.0f, static_cast<int>(rng.range(-40, 10)));
    }
}

// The C4 and AC4 members work in whole pixels.
int effective(int count, int d) { return d == 4 ? count & ~3 : count; }
int groupsOf(int n) { return n <= 0 ? 0 : (n + 3) / 4 * 4; }

// n floats ending flush against an unreadable page (null when n is 0), filled
// from rng; `aligned` puts the start on a 16-byte boundary (n a multiple of 4).
struct Input {
    Input(int n, Rng& rng) : store(n > 0 ? std::make_unique<GuardedArray<float>>(static_cast<size_t>(n)) : nullptr) {
        for (int i = 0; i < n; ++i) (*store)[static_cast<size_t>(i)] = draw(rng);
    }
    const float* data() const { return store ? store->data() : nullptr; }
    float* data() { return store ? store->data() : nullptr; }
    std::unique_ptr<GuardedArray<float>> store;
};

// A destination of n floats at 4 * align bytes past a 16-byte boundary, with
// noise in front and behind (the block ends against a guard page).
class Output {
public:
    Output(int n, int align, Rng& rng) : arr_(static_cast<size_t>(n) + 16) {
        size_t off = 4;
        while ((reinterpret_cast<uintptr_t>(arr_.data() + off) / 4) % 4 != static_cast<uintptr_t>(align)) ++off;
        p_ = arr_.data() + off;
        for (size_t i = 0; i < arr_.size(); ++i) arr_[i] = fromBits(rng.next());
        expect_.resize(arr_.size());
        for (size_t i = 0; i < arr_.size(); ++i) expect_[i] = bitsOf(arr_[i]);
        for (int i = 0; i < n; ++i)
            if (rng.coin()) set(i, fromBits(0x7F800001u + (rng.next() & 0x3FFFFF)));  // signalling NaN payloads
    }
    float* data() { return p_; }
    // Sample i before the call; the value sample i must hold afterwards.
    void set(int i, float v) {
        p_[i] = v;
        expect(i, v);
    }
    void expect(int i, float v) { expect_[static_cast<size_t>(p_ - arr_.data()) + static_cast<size_t>(i)] = bitsOf(v); }
    ::testing::AssertionResult matches() const {
        const auto start = static_cast<ptrdiff_t>(p_ - arr_.data());
        for (size_t i = 0; i < arr_.size(); ++i) {
            const uint32_t got = bitsOf(arr_.data()[i]), want = expect_[i];
            const bool bothNan = std::isnan(arr_.data()[i]) && std::isnan(fromBits(want));
            if (got != want && !bothNan)
                return ::testing::AssertionFailure() << "float " << static_cast<ptrdiff_t>(i) - start << " is "
                                                     << fromBits(got) << " (0x" << std::hex << got << "), expected "
                                                     << fromBits(want) << " (0x" << want << ")";
        }
        return ::testing::AssertionSuccess();
    }

private:
    GuardedArray<float> arr_;
    float* p_;
    std::vector<uint32_t> expect_;
};

// A row buffer written in whole groups: room for groupsOf(n) floats, aligned,
// ending against a guard page.
struct RowBuffer : Output {
    RowBuffer(int n, Rng& rng) : Output(groupsOf(n), 0, rng) {}
};

// ---------------------------------------------------------------- the models

float twice(float v) { return v + v; }

// 3x3 column passes: r0, r1, r2.
using Column3Model = float (*)(float, float, float);
struct Column3Case {
    const char* name;
    void (*pass)(const float*, float*, int32_t, int32_t);
    Column3Model model;
};
const Column3Case kColumn3[] = {
    {"DiffColumn3", qev::ownDiffColumn3_32f, [](float r0, float, float r2) { return r2 - r0; }},
    {"ScharrColumn3", qev::ownScharrColumn3_32f, [](float r0, float r1, float r2) { return 10.0f * r1 + 3.0f * (r0 + r2); }},
    {"SecondDiffColumn3", qev::ownSecondDiffColumn3_32f,
     [](float r0, float r1, float r2) { return (r0 + r2) - twice(r1); }},
};

// Row passes on a row buffer: taps b[0], b[d], b[2d]; centre c (if any).
using TapModel = float (*)(float c, const float* b, int d);
struct RowCase {
    const char* name;
    void (*pass)(const float*, float*, int32_t);                 // without a centre row
    void (*centrePass)(const float*, const float*, float*, int32_t);  // with one
    int taps, d;
    bool keepAlpha;
    TapModel model;
};
float sum3(const float* b, int d) { return (b[0] + b[d]) + b[2 * d]; }
float sum5(const float* b, int d) { return (((b[0] + b[d]) + b[2 * d]) + b[3 * d]) + b[4 * d]; }
float smooth3(const float* b, int d) { return (b[0] + b[2 * d]) + twice(b[d]); }
const TapModel kNegDiff = [](float, const float* b, int d) { return b[0] - b[2 * d]; };
const TapModel kSum = [](float, const float* b, int d) { return sum3(b, d); };
const TapModel kSmooth = [](float, const float* b, int d) { return smooth3(b, d); };
const TapModel kGauss = [](float, const float* b, int d) { return smooth3(b, d) * 0.0625f; };
const TapModel kHipass3 = [](float c, const float* b, int d) { return 9.0f * c - sum3(b, d); };
const TapModel kSharpen3 = [](float c, const float* b, int d) { return (17.0f * c - sum3(b, d)) * 0.125f; };
const TapModel kHipass5 = [](float c, const float* b, int d) { return 25.0f * c - sum5(b, d); };

#define QEV_ROW4(stem, model)                                                    \
    {#stem "_C1", qev::own##stem##_32f_C1, nullptr, 3, 1, false, model},         \
        {#stem "_C3", qev::own##stem##_32f_C3, nullptr, 3, 3, false, model},     \
        {#stem "_C4", qev::own##stem##_32f_C4, nullptr, 3, 4, false, model},     \
        {#stem "_AC4", qev::own##stem##_32f_AC4, nullptr, 3, 4, true, model}
#define QEV_CENTRE4(stem, taps, model)                                           \
    {#stem "_C1", nullptr, qev::own##stem##_32f_C1, taps, 1, false, model},      \
        {#stem "_C3", nullptr, qev::own##stem##_32f_C3, taps, 3, false, model},  \
        {#stem "_C4", nullptr, qev::own##stem##_32f_C4, taps, 4, false, model},  \
        {#stem "_AC4", nullptr, qev::own##stem##_32f_AC4, taps, 4, true, model}
const RowCase kRows[] = {
    QEV_ROW4(NegDiffRow3, kNegDiff),
    QEV_ROW4(SumRow3, kSum),
    QEV_ROW4(SmoothRow3, kSmooth),
    QEV_ROW4(GaussRow3, kGauss),
    {"DiffRow3_C1", qev::ownDiffRow3_32f_C1, nullptr, 3, 1, false,
     [](float, const float* b, int) { return b[2] - b[0]; }},
    {"ScharrRow3_C1", qev::ownScharrRow3_32f_C1, nullptr, 3, 1, false,
     [](float, const float* b, int) { return 3.0f * (b[0] + b[2]) + 10.0f * b[1]; }},
    {"SecondDiffRow3_C1", qev::ownSecondDiffRow3_32f_C1, nullptr, 3, 1, false,
     [](float, const float* b, int) { return (b[0] + b[2]) - twice(b[1]); }},
    QEV_CENTRE4(HipassRow3, 3, kHipass3),
    QEV_CENTRE4(SharpenRow3, 3, kSharpen3),
    QEV_CENTRE4(HipassRow5, 5, kHipass5),
};
#undef QEV_ROW4
#undef QEV_CENTRE4

// 5x5 row passes of one source row into one buffer: taps s[0 .. 4].
struct Row5Case {
    const char* name;
    void (*pass)(const float*, float*, int32_t);
    float (*model)(const float* s);
};
const Row5Case kRow5[] = {
    {"DiffRow5", qev::ownDiffRow5_32f_C1, [](const float* s) { return (s[0] - s[4]) + twice(s[1] - s[3]); }},
    {"SmoothRow5", qev::ownSmoothRow5_32f_C1,
     [](const float* s) { return (6.0f * s[2] + 4.0f * (s[1] + s[3])) + (s[0] + s[4]); }},
    {"SecondDiffRow5", qev::ownSecondDiffRow5_32f_C1, [](const float* s) { return (s[0] + s[4]) - twice(s[2]); }},
};

// 5x5 profile row passes: taps s[k d] into three profiles.
using ProfileModel = void (*)(const float* s, int d, float* out);
struct ProfileCase {
    const char* name;
    void (*pass)(const float*, float*, float*, float*, int32_t);
    int d;
    ProfileModel model;
};
const ProfileModel kGaussProfiles = [](const float* s, int d, float* o) {
    const float p = s[0] + s[4 * d], q = s[d] + s[3 * d], c = s[2 * d];
    o[0] = (twice(p) + 7.0f * q) + 12.0f * c;
    o[1] = (7.0f * p + 31.0f * q) + 52.0f * c;
    o[2] = (12.0f * p + 52.0f * q) + 127.0f * c;
};
const ProfileModel kLaplaceProfiles = [](const float* s, int d, float* o) {
    const float n = -(s[0] + s[4 * d]), q = s[d] + s[3 * d], c = s[2 * d];
    o[0] = (n - 3.0f * q) - 4.0f * c;
    o[1] = 3.0f * n + 6.0f * c;
    o[2] = (4.0f * n + 6.0f * q) + 20.0f * c;
};
const ProfileCase kProfiles[] = {
    {"GaussRow5_C1", qev::ownGaussRow5_32f_C1, 1, kGaussProfiles},
    {"GaussRow5_C3", qev::ownGaussRow5_32f_C3, 3, kGaussProfiles},
    {"GaussRow5_C4", qev::ownGaussRow5_32f_C4, 4, kGaussProfiles},
    {"LaplaceRow5_C1", qev::ownLaplaceRow5_32f_C1, 1, kLaplaceProfiles},
    {"LaplaceRow5_C3", qev::ownLaplaceRow5_32f_C3, 3, kLaplaceProfiles},
    {"LaplaceRow5_C4", qev::ownLaplaceRow5_32f_C4, 4, kLaplaceProfiles},
};

// 5x5 column passes over five buffers; `reads` marks the buffers used (the
// others are passed as null).
struct Column5Case {
    const char* name;
    void (*pass)(const float*, const float*, const float*, const float*, const float*, float*, int32_t);
    bool reads[5];
    bool keepAlpha;
    float (*model)(const float* r);
};
float chain5(const float* r) { return (((r[0] + r[1]) + r[2]) + r[3]) + r[4]; }
const Column5Case kColumn5[] = {
    {"SmoothColumn5", qev::ownSmoothColumn5_32f, {true, true, true, true, true}, false,
     [](const float* r) { return (6.0f * r[2] + 4.0f * (r[1] + r[3])) + (r[0] + r[4]); }},
    {"DiffColumn5", qev::ownDiffColumn5_32f, {true, true, false, true, true}, false,
     [](const float* r) { return (r[4] - r[0]) + twice(r[3] - r[1]); }},
    {"SecondDiffColumn5", qev::ownSecondDiffColumn5_32f, {true, false, true, false, true}, false,
     [](const float* r) { return (r[0] + r[4]) - twice(r[2]); }},
    {"GaussColumn5", qev::ownGaussColumn5_32f, {true, true, true, true, true}, false,
     [](const float* r) { return chain5(r) * qev::kGauss5Factor; }},
    {"GaussColumn5_AC4", qev::ownGaussColumn5_32f_AC4, {true, true, true, true, true}, true,
     [](const float* r) { return chain5(r) * qev::kGauss5Factor; }},
    {"LaplaceColumn5", qev::ownLaplaceColumn5_32f, {true, true, true, true, true}, false, chain5},
    {"LaplaceColumn5_AC4", qev::ownLaplaceColumn5_32f_AC4, {true, true, true, true, true}, true, chain5},
};

// ---------------------------------------------------------------- one case each

// Source rows r0 .. r2 of count floats, `step` floats apart (negative: upwards);
// the row that ends last in memory ends against the guard page.
void check(const Column3Case& c, int count, int, Rng& rng) {
    const int extra = static_cast<int>(rng.range(0, 5));
    const bool up = rng.coin();
    const int stride = count + extra;
    Input rows(count > 0 ? 2 * stride + count : 0, rng);
    const float* r0 = rows.data() ? rows.data() + (up ? 2 * stride : 0) : nullptr;
    const int step = up ? -stride : stride;
    RowBuffer buf(count, rng);
    for (int i = 0; i < groupsOf(count); ++i)
        buf.expect(i, i < count ? c.model(r0[i], r0[i + step], r0[i + 2 * step]) : 0.0f);
    c.pass(r0, buf.data(), count, step * 4);
    ASSERT_TRUE(buf.matches());
}

void check(const RowCase& c, int count, int align, Rng& rng) {
    const int n = effective(count, c.d);
    Input buf(n > 0 ? groupsOf(n + (c.taps - 1) * c.d) : 0, rng);
    Input centre(c.centrePass ? n : 0, rng);
    Output dst(count, align, rng);
    for (int i = 0; i < n; ++i)
        if (!(c.keepAlpha && i % 4 == 3))
            dst.expect(i, c.model(centre.data() ? centre.data()[i] : 0.0f, buf.data() + i, c.d));
    if (c.pass)
        c.pass(buf.data(), dst.data(), count);
    else
        c.centrePass(centre.data(), buf.data(), dst.data(), count);
    ASSERT_TRUE(dst.matches());
}

void check(const Row5Case& c, int count, int align, Rng& rng) {
    Input src(count > 0 ? count + 4 : 0, rng);
    Output dst(count, align, rng);
    for (int i = 0; i < count; ++i) dst.expect(i, c.model(src.data() + i));
    c.pass(src.data(), dst.data(), count);
    ASSERT_TRUE(dst.matches());
}

void check(const ProfileCase& c, int count, int, Rng& rng) {
    const int n = effective(count, c.d);
    const int have = n > 0 ? n + 4 * c.d : 0;
    Input src(have, rng);
    RowBuffer prof[3] = {RowBuffer(n, rng), RowBuffer(n, rng), RowBuffer(n, rng)};
    // Floats past the row count as 0.0 in the last group.
    std::vector<float> s(static_cast<size_t>(groupsOf(n) + 4 * c.d), 0.0f);
    for (int i = 0; i < have; ++i) s[static_cast<size_t>(i)] = src.data()[i];
    for (int i = 0; i < groupsOf(n); ++i) {
        float o[3];
        c.model(s.data() + i, c.d, o);
        for (int p = 0; p < 3; ++p) prof[p].expect(i, o[p]);
    }
    c.pass(src.data(), prof[0].data(), prof[1].data(), prof[2].data(), count);
    for (auto& p : prof) ASSERT_TRUE(p.matches());
}

void check(const Column5Case& c, int count, int align, Rng& rng) {
    const int n = c.keepAlpha ? count & ~3 : count;
    std::unique_ptr<Input> bufs[5];
    const float* r[5] = {};
    for (int k = 0; k < 5; ++k)
        if (c.reads[k]) {
            bufs[k] = std::make_unique<Input>(n, rng);
            r[k] = bufs[k]->data();
        }
    Output dst(count, align, rng);
    for (int i = 0; i < n; ++i) {
        if (c.keepAlpha && i % 4 == 3) continue;
        float v[5] = {};
        for (int k = 0; k < 5; ++k) v[k] = r[k] ? r[k][i] : 0.0f;
        dst.expect(i, c.model(v));
    }
    c.pass(r[0], r[1], r[2], r[3], r[4], dst.data(), count);
    ASSERT_TRUE(dst.matches());
}

int pixelSize(const Column3Case&) { return 1; }
int pixelSize(const RowCase& c) { return c.d; }
int pixelSize(const Row5Case&) { return 1; }
int pixelSize(const ProfileCase& c) { return c.d; }
int pixelSize(const Column5Case& c) { return c.keepAlpha ? 4 : 1; }

// Every case of a table for rows of 0 .. maxPixels pixels (and, for 4-float
// pixels, counts 2 past a whole pixel) at every destination alignment.
template <typename Case, size_t N>
void runTable(const Case (&table)[N], int maxPixels, uint64_t seedBase) {
    for (const Case& c : table) {
        const int d = pixelSize(c);
        for (int pixels = 0; pixels <= maxPixels; ++pixels) {
            for (int align = 0; align < 4; ++align) {
                const int count = pixels * d + (d == 4 && align == 3 ? 2 : 0);
                const uint64_t seed = seedBase + static_cast<uint64_t>(pixels * 4 + align);
                SCOPED_TRACE(qevtest::seedTrace(seed));
                SCOPED_TRACE(testing::Message() << c.name << " count " << count << " align " << align);
                Rng rng(seed);
                check(c, count, align, rng);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

TEST(FloatPasses, ThreeByThreeColumns) { runTable(kColumn3, 40, 100); }
TEST(FloatPasses, RowsOnRowBuffers) { runTable(kRows, 40, 200); }
TEST(FloatPasses, FiveTapRows) { runTable(kRow5, 40, 300); }
TEST(FloatPasses, GaussLaplaceRows) { runTable(kProfiles, 40, 400); }
TEST(FloatPasses, FiveByFiveColumns) { runTable(kColumn5, 40, 500); }

// A negative count writes nothing and reads nothing (all inputs null).
TEST(FloatPasses, NegativeCount) {
    Rng rng(7);
    Output dst(0, 1, rng);
    float* none = nullptr;
    qev::ownDiffColumn3_32f(nullptr, dst.data(), -4, 64);
    qev::ownSumRow3_32f_C3(nullptr, dst.data(), -3);
    qev::ownHipassRow5_32f_AC4(nullptr, nullptr, dst.data(), -8);
    qev::ownSmoothRow5_32f_C1(nullptr, dst.data(), -1);
    qev::ownLaplaceRow5_32f_C4(nullptr, dst.data(), none, none, -4);
    qev::ownGaussColumn5_32f_AC4(nullptr, nullptr, nullptr, nullptr, nullptr, dst.data(), -4);
    EXPECT_TRUE(dst.matches());
}

// Under the directed modes the passes follow the caller's mode exactly and
// leave the control register as they found it.
TEST(FloatPasses, FollowRoundingMode) {
    for (const int mode : {FE_TOWARDZERO, FE_UPWARD}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        const int saved = std::fegetround();
        ASSERT_EQ(std::fesetround(mode), 0);
        const unsigned csr = _mm_getcsr();
        runTable(kColumn3, 12, 1100);
        runTable(kRows, 12, 1200);
        runTable(kRow5, 12, 1300);
        runTable(kProfiles, 12, 1400);
        runTable(kColumn5, 12, 1500);
        const unsigned after = _mm_getcsr();
        std::fesetround(saved);
        EXPECT_EQ(after & ~0x3Fu, csr & ~0x3Fu);  // all but the sticky exception flags
    }
}

}  // namespace
