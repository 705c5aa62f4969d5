// Whole float filters assembled from their passes, row by row as a filter
// built on them would run them, against a direct 2-D convolution in double
// precision (catches wrong taps, signs and offsets), and the exact values of
// constant images, ramps and an isolated 1.0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/guarded.h"
#include "support/random.h"
#include "vpp/filters/box_filter.h"
#include "vpp/filters/float_passes.h"

namespace {

using qevtest::GuardedPlane;
using qevtest::Rng;

// Integer weights on rows y - 2 .. y + 2 and pixels x - 2 .. x + 2 (a 3x3
// kernel in the middle), times a scale: `scale` as the passes apply it, `exact`
// as a real number.
struct Kernel {
    // Indexed by row first, then column, with [2][2] on the output pixel.
    int w[5][5];
    // The two factors differ when the real one has no exact float, as with 1/571. Exact
    // comparisons use scale and the convolution uses exact.
    float scale;
    double exact;
};

// Each weight is the product of a column tap and a row tap. Three taps are shifted by one to sit
// in the middle of the 5x5 grid: {1, 2, 1} by {1, 0, -1} puts 2 at w[2][1] and -2 at w[2][3]. The
// offset comes from col alone, so both vectors must have the same length.
Kernel separable(const std::vector<int>& col, const std::vector<int>& row, float scale = 1.0f, double exact = 1.0) {
    Kernel k{{}, scale, exact};
    const int off = col.size() == 3 ? 1 : 0;
    for (size_t j = 0; j < col.size(); ++j)
        for (size_t i = 0; i < row.size(); ++i) k.w[j + off][i + off] = col[j] * row[i];
    return k;
}
// One weight in the middle and another around it. For 3 taps r is 1, so indices 1 to 3 are filled
// and the outer ring stays zero.
Kernel centred(int taps, int centre, int others, float scale = 1.0f, double exact = 1.0) {
    Kernel k{{}, scale, exact};
    const int r = taps / 2;
    for (int j = 2 - r; j <= 2 + r; ++j)
        for (int i = 2 - r; i <= 2 + r; ++i) k.w[j][i] = (i == 2 && j == 2) ? centre : others;
    return k;
}
// Builds a vertically symmetric kernel from three distinct rows: p[0] is the outermost, p[1] the
// next and p[2] the middle one.
Kernel profiles(const int (&p)[3][5], float scale, double exact) {
    Kernel k{{}, scale, exact};
    const int rowOf[5] = {0, 1, 2, 1, 0};
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) k.w[j][i] = p[rowOf[j]][i];
    return k;
}

using Column3 = void (*)(const float*, float*, int32_t, int32_t);
using Row3 = void (*)(const float*, float*, int32_t);
using CentreRow = void (*)(const float*, const float*, float*, int32_t);
using Row5 = void (*)(const float*, float*, int32_t);
using Column5 = void (*)(const float*, const float*, const float*, const float*, const float*, float*, int32_t);
using ProfileRow = void (*)(const float*, float*, float*, float*, int32_t);

// Selects the path through runFilter, and with it which pass pointers a case must supply and how
// its row buffers are laid out.
enum class Kind {
    ColumnThenRow,  // column pass into a buffer, then a row pass (3x3)
    Centre,         // box column sums, then a row pass with the centre row
    RowThenColumn,  // 5-tap row pass on every source row, then a 5-buffer column pass
    Profiles,       // three-profile row pass on every source row, then a column pass
};

// The pass pointers a kind does not use stay null. Designated initialisers name these fields in
// allCases, so they must keep their declaration order there.
struct FilterCase {
    const char* name;
    int d;
    bool alpha;
    Kind kind;
    Kernel kernel;
    Column3 column3 = nullptr;  // ColumnThenRow, Centre (3x3)
    Row3 row3 = nullptr;
    CentreRow centre = nullptr;
    // When set, runFilter calls the five-row box sum directly and column3 may stay null.
    bool fiveRowSums = false;   // Centre: 5x5 sums
    Row5 row5 = nullptr;
    Column5 column5 = nullptr;  // RowThenColumn, Profiles
    ProfileRow profile = nullptr;
};

// Ten filters for each of four layouts, then eight that exist here for one channel, 48 cases in
// all.
std::vector<FilterCase> allCases() {
    std::vector<FilterCase> cases;
    // The AC4 entry pairs the C4 five-tap row passes with AC4 column passes. The row passes write
    // just to temporary buffers, so the fourth float needs protecting in the column pass, which
    // writes the destination.
    const struct {
        const char* layout;
        int d;
        bool alpha;
        Row3 negDiff, sum, smooth, gauss;
        CentreRow hipass3, sharpen3, hipass5;
        ProfileRow gauss5, laplace5;
        Column5 gaussCol, laplaceCol;
    } layouts[] = {
        {"C1", 1, false, qev::ownNegDiffRow3_32f_C1, qev::ownSumRow3_32f_C1, qev::ownSmoothRow3_32f_C1,
         qev::ownGaussRow3_32f_C1, qev::ownHipassRow3_32f_C1, qev::ownSharpenRow3_32f_C1, qev::ownHipassRow5_32f_C1,
         qev::ownGaussRow5_32f_C1, qev::ownLaplaceRow5_32f_C1, qev::ownGaussColumn5_32f, qev::ownLaplaceColumn5_32f},
        {"C3", 3, false, qev::ownNegDiffRow3_32f_C3, qev::ownSumRow3_32f_C3, qev::ownSmoothRow3_32f_C3,
         qev::ownGaussRow3_32f_C3, qev::ownHipassRow3_32f_C3, qev::ownSharpenRow3_32f_C3, qev::ownHipassRow5_32f_C3,
         qev::ownGaussRow5_32f_C3, qev::ownLaplaceRow5_32f_C3, qev::ownGaussColumn5_32f, qev::ownLaplaceColumn5_32f},
        {"C4", 4, false, qev::ownNegDiffRow3_32f_C4, qev::ownSumRow3_32f_C4, qev::ownSmoothRow3_32f_C4,
         qev::ownGaussRow3_32f_C4, qev::ownHipassRow3_32f_C4, qev::ownSharpenRow3_32f_C4, qev::ownHipassRow5_32f_C4,
         qev::ownGaussRow5_32f_C4, qev::ownLaplaceRow5_32f_C4, qev::ownGaussColumn5_32f, qev::ownLaplaceColumn5_32f},
        {"AC4", 4, true, qev::ownNegDiffRow3_32f_AC4, qev::ownSumRow3_32f_AC4, qev::ownSmoothRow3_32f_AC4,
         qev::ownGaussRow3_32f_AC4, qev::ownHipassRow3_32f_AC4, qev::ownSharpenRow3_32f_AC4,
         qev::ownHipassRow5_32f_AC4, qev::ownGaussRow5_32f_C4, qev::ownLaplaceRow5_32f_C4,
         qev::ownGaussColumn5_32f_AC4, qev::ownLaplaceColumn5_32f_AC4},
    };
    // Used with the row order of profiles(), the Gauss weights add up to 2 * 30 + 2 * 128 + 255 =
    // 571, and the Laplace weights to 2 * -12 + 2 * 0 + 24 = 0.
    static const int kGauss[3][5] = {{2, 7, 12, 7, 2}, {7, 31, 52, 31, 7}, {12, 52, 127, 52, 12}};
    static const int kLaplace[3][5] = {{-1, -3, -4, -3, -1}, {-3, 0, 6, 0, -3}, {-4, 6, 20, 6, -4}};
    for (const auto& l : layouts) {
        // Takes the case by value and fills in the layout's pixel size and alpha flag, which the
        // initialisers below leave out.
        auto add = [&](FilterCase c) {
            c.d = l.d;
            c.alpha = l.alpha;
            cases.push_back(c);
        };
        add({.name = "box / negdiff", .kind = Kind::ColumnThenRow, .kernel = separable({1, 1, 1}, {1, 0, -1}),
             .column3 = qev::ownBoxColumnSum3_32f, .row3 = l.negDiff});
        add({.name = "smooth / negdiff", .kind = Kind::ColumnThenRow, .kernel = separable({1, 2, 1}, {1, 0, -1}),
             .column3 = qev::ownSmoothColumnSum3_32f, .row3 = l.negDiff});
        add({.name = "diff / sum", .kind = Kind::ColumnThenRow, .kernel = separable({-1, 0, 1}, {1, 1, 1}),
             .column3 = qev::ownDiffColumn3_32f, .row3 = l.sum});
        add({.name = "diff / smooth", .kind = Kind::ColumnThenRow, .kernel = separable({-1, 0, 1}, {1, 2, 1}),
             .column3 = qev::ownDiffColumn3_32f, .row3 = l.smooth});
        // The weights add up to 16, so the 1/16 scale keeps a constant image unchanged. The row
        // pass applies that scale, not the column pass.
        add({.name = "smooth / gauss", .kind = Kind::ColumnThenRow,
             .kernel = separable({1, 2, 1}, {1, 2, 1}, 0.0625f, 1.0 / 16), .column3 = qev::ownSmoothColumnSum3_32f,
             .row3 = l.gauss});
        // The box sum already holds the centre pixel once, so a centre weight of 8 amounts to 9
        // times the centre less the sum of nine.
        add({.name = "hipass 3x3", .kind = Kind::Centre, .kernel = centred(3, 8, -1),
             .column3 = qev::ownBoxColumnSum3_32f, .centre = l.hipass3});
        // The weights add up to 16 - 8 = 8, which the scale of 1/8 brings to 1.
        add({.name = "sharpen 3x3", .kind = Kind::Centre, .kernel = centred(3, 16, -1, 0.125f, 1.0 / 8),
             .column3 = qev::ownBoxColumnSum3_32f, .centre = l.sharpen3});
        add({.name = "hipass 5x5", .kind = Kind::Centre, .kernel = centred(5, 24, -1), .centre = l.hipass5,
             .fiveRowSums = true});
        add({.name = "gauss 5x5", .kind = Kind::Profiles, .kernel = profiles(kGauss, qev::kGauss5Factor, 1.0 / 571),
             .column5 = l.gaussCol, .profile = l.gauss5});
        add({.name = "laplace 5x5", .kind = Kind::Profiles, .kernel = profiles(kLaplace, 1.0f, 1.0),
             .column5 = l.laplaceCol, .profile = l.laplace5});
    }
    auto c1 = [&](FilterCase c) {
        c.d = 1;
        cases.push_back(c);
    };
    c1({.name = "scharr column / diff", .kind = Kind::ColumnThenRow, .kernel = separable({3, 10, 3}, {-1, 0, 1}),
        .column3 = qev::ownScharrColumn3_32f, .row3 = qev::ownDiffRow3_32f_C1});
    c1({.name = "diff / scharr row", .kind = Kind::ColumnThenRow, .kernel = separable({-1, 0, 1}, {3, 10, 3}),
        .column3 = qev::ownDiffColumn3_32f, .row3 = qev::ownScharrRow3_32f_C1});
    c1({.name = "smooth / second diff", .kind = Kind::ColumnThenRow, .kernel = separable({1, 2, 1}, {1, -2, 1}),
        .column3 = qev::ownSmoothColumnSum3_32f, .row3 = qev::ownSecondDiffRow3_32f_C1});
    c1({.name = "second diff / smooth", .kind = Kind::ColumnThenRow, .kernel = separable({1, -2, 1}, {1, 2, 1}),
        .column3 = qev::ownSecondDiffColumn3_32f, .row3 = qev::ownSmoothRow3_32f_C1});
    // From here the row pass runs first, so the second list of taps belongs to row5 and the first
    // to column5.
    c1({.name = "smooth5 / diff5", .kind = Kind::RowThenColumn,
        .kernel = separable({1, 4, 6, 4, 1}, {1, 2, 0, -2, -1}), .row5 = qev::ownDiffRow5_32f_C1,
        .column5 = qev::ownSmoothColumn5_32f});
    c1({.name = "diff5 / smooth5", .kind = Kind::RowThenColumn,
        .kernel = separable({-1, -2, 0, 2, 1}, {1, 4, 6, 4, 1}), .row5 = qev::ownSmoothRow5_32f_C1,
        .column5 = qev::ownDiffColumn5_32f});
    c1({.name = "smooth5 / second diff5", .kind = Kind::RowThenColumn,
        .kernel = separable({1, 4, 6, 4, 1}, {1, 0, -2, 0, 1}), .row5 = qev::ownSecondDiffRow5_32f_C1,
        .column5 = qev::ownSmoothColumn5_32f});
    c1({.name = "second diff5 / smooth5", .kind = Kind::RowThenColumn,
        .kernel = separable({1, 0, -2, 0, 1}, {1, 4, 6, 4, 1}), .row5 = qev::ownSmoothRow5_32f_C1,
        .column5 = qev::ownSecondDiffColumn5_32f});
    return cases;
}

// Aligned row buffers of n floats (whole groups).
struct Buffers {
    // Rounds n up to whole groups of four floats and adds four more, the slack that at() uses up
    // when it moves to an aligned address. For n = 5 that is 8 + 4 = 12 floats.
    Buffers(int count, int n) : rows(static_cast<size_t>(count)) {
        for (auto& r : rows) r.assign(static_cast<size_t>((n + 3) / 4 * 4 + 4), 0.0f);
    }
    float* at(int i) {
        // A float vector starts on a multiple of 4 bytes, so at most three steps reach a 16-byte
        // boundary. The vectors are not resized after construction, so repeated calls give the
        // same address.
        auto* p = rows[static_cast<size_t>(i)].data();
        while (reinterpret_cast<uintptr_t>(p) % 16 != 0) ++p;
        return p;
    }
    std::vector<std::vector<float>> rows;
};

// Runs the filter over w x h pixels of src (margin of two pixels and rows) into dst.
void runFilter(const FilterCase& c, const GuardedPlane<float>& src, GuardedPlane<float>& dst, int w, int h) {
    const int d = c.d;
    const int32_t step = src.stepBytes();
    // x counts pixels and may be negative, reaching into the source margin.
    auto rowAt = [&](int x, int y) { return &src.at(x * d, y); };
    if (c.kind == Kind::ColumnThenRow || c.kind == Kind::Centre) {
        // Reach of the kernel in pixels, used to size the column-sum buffer.
        const int r = c.fiveRowSums ? 2 : 1;
        // One buffer is enough, as each output row consumes its sums before the next are formed.
        // It starts r pixels left of the output and ends r pixels right of it: w = 5, d = 3 and r
        // = 1 need 21 floats.
        Buffers buf(1, (w + 2 * r) * d);
        for (int y = 0; y < h; ++y) {
            if (c.fiveRowSums)
                qev::ownBoxColumnSum5_32f(rowAt(-2, y - 2), buf.at(0), (w + 4) * d, step);
            else
                c.column3(rowAt(-1, y - 1), buf.at(0), (w + 2) * d, step);
            // The centre row starts at pixel 0 while the sums start at pixel -r. Moving one
            // without the other would pair the centre with the wrong window.
            if (c.kind == Kind::Centre)
                c.centre(rowAt(0, y), buf.at(0), &dst.at(0, y), w * d);
            else
                c.row3(buf.at(0), &dst.at(0, y), w * d);
        }
        return;
    }
    const int n = w * d;
    const int lines = h + 4;  // source rows -2 .. h + 1
    // Row passes have already taken in the side neighbours, so each buffer holds just the n output
    // columns. Profiles need three buffers per source row.
    Buffers buf(c.kind == Kind::Profiles ? 3 * lines : lines, n);
    // The row passes run over all source rows first, because each output row needs the results of
    // five of them. Line y holds source row y - 2.
    for (int y = 0; y < lines; ++y) {
        if (c.kind == Kind::Profiles)
            c.profile(rowAt(-2, y - 2), buf.at(3 * y), buf.at(3 * y + 1), buf.at(3 * y + 2), n);
        else
            c.row5(rowAt(-2, y - 2), buf.at(y), n);
    }
    for (int y = 0; y < h; ++y) {
        const int t = y;  // buffer of source row y - 2
        // Each source row contributes the profile that fits its distance from the output row: 0 at
        // two rows away, 1 at one row, 2 in the middle. For y = 0 these are buffers 0, 4, 8, 10
        // and 12.
        if (c.kind == Kind::Profiles)
            c.column5(buf.at(3 * t), buf.at(3 * (t + 1) + 1), buf.at(3 * (t + 2) + 2), buf.at(3 * (t + 3) + 1),
                      buf.at(3 * (t + 4)), &dst.at(0, y), n);
        else
            c.column5(buf.at(t), buf.at(t + 1), buf.at(t + 2), buf.at(t + 3), buf.at(t + 4), &dst.at(0, y), n);
    }
}

// Comparing bits tells 0.0 from -0.0, which a float comparison would not.
uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

struct Images {
    // The source margin is 2 * d samples, two pixels in any layout. The destination has none, and
    // alphaKept relies on that when it indexes the storage.
    Images(const FilterCase& c, int w, int h) : src(w * c.d, h, 2 * c.d), dst(w * c.d, h, 0) {}
    GuardedPlane<float> src, dst;
};

// The fourth float of every AC4 pixel keeps its bits; returns false if not.
::testing::AssertionResult alphaKept(const FilterCase& c, GuardedPlane<float>& dst,
                                     const std::vector<float>& before, int w, int h) {
    // `before` must be a snapshot of the same destination taken ahead of the run, since both are
    // read at the same index.
    if (!c.alpha) return ::testing::AssertionSuccess();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(dst.step()) + static_cast<size_t>(x * 4 + 3);
            if (bitsOf(dst.storage()[i]) != bitsOf(before[i]))
                return ::testing::AssertionFailure() << "fourth float of pixel (" << x << ", " << y << ") changed";
        }
    return ::testing::AssertionSuccess();
}

// False for the samples an AC4 filter must leave alone, which alphaKept checks instead.
bool filtered(const FilterCase& c, int s) { return !(c.alpha && s % 4 == 3); }

TEST(FloatFilters, MatchDirectConvolution) {
    for (const FilterCase& c : allCases()) {
        for (uint64_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(qevtest::seedTrace(seed));
            SCOPED_TRACE(testing::Message() << c.name << " d " << c.d << (c.alpha ? " AC4" : ""));
            Rng rng(seed);
            const int w = static_cast<int>(rng.range(1, 23)), h = static_cast<int>(rng.range(1, 6));
            Images im(c, w, h);
            // Fills the whole storage, margin included, because windows at the image edge read it.
            // The integers fit a float exactly and so do their quotients by 1024.
            for (size_t i = 0; i < im.src.storageCount(); ++i)
                im.src.storage()[i] = static_cast<float>(rng.range(-1000000, 1000000)) / 1024.0f;
            for (size_t i = 0; i < im.dst.storageCount(); ++i) im.dst.storage()[i] = static_cast<float>(rng.next());
            // Taken after the noise is written and before the filter runs, so it holds what the
            // fourth floats must still be.
            const auto before = im.dst.snapshot();
            runFilter(c, im.src, im.dst, w, h);
            for (int y = 0; y < h; ++y)
                for (int s = 0; s < w * c.d; ++s) {
                    if (!filtered(c, s)) continue;
                    double sum = 0, mag = 0;
                    for (int j = 0; j < 5; ++j)
                        for (int i = 0; i < 5; ++i) {
                            // Stepping by c.d stays on the same channel of the neighbouring pixel.
                            // The kernel is applied unmirrored, w[j][i] to the pixel at offset (i
                            // - 2, j - 2).
                            const double v = im.src.at(s + (i - 2) * c.d, y + j - 2) * c.kernel.w[j][i] * c.kernel.exact;
                            sum += v;
                            mag += std::fabs(v);
                        }
                    // The tolerance follows the sum of magnitudes, not the result, because
                    // positive and negative terms can cancel. A 3x3 high-pass on a constant 100
                    // gives 0, but its magnitudes add up to 1600, allowing 0.0016. The tiny
                    // constant keeps the bound above zero when all terms are zero.
                    ASSERT_NEAR(im.dst.at(s, y), sum, mag * 1e-6 + 1e-30) << "sample " << s << " row " << y;
                }
            ASSERT_TRUE(alphaKept(c, im.dst, before, w, h));
        }
    }
}

// A constant image v gives v times the weight sum, exactly as the passes scale
// it (the Gauss 5x5 filter gives 571 v k: exactly 1.0 for v = 1).
TEST(FloatFilters, ConstantImages) {
    for (const FilterCase& c : allCases())
        for (const float v : {1.0f, 3.0f, -5.0f}) {
            SCOPED_TRACE(testing::Message() << c.name << " d " << c.d << " v " << v);
            int weightSum = 0;
            for (const auto& row : c.kernel.w)
                for (int x : row) weightSum += x;
            // Sums the weights first and scales last, since another order could round differently
            // and the comparison is exact. A zero weight sum with v = -5 gives -0.0, which
            // compares equal to 0.0.
            const float want = static_cast<float>(v * static_cast<float>(weightSum)) * c.kernel.scale;
            Images im(c, 9, 3);
            im.src.fill(v);
            runFilter(c, im.src, im.dst, 9, 3);
            for (int y = 0; y < 3; ++y)
                for (int s = 0; s < 9 * c.d; ++s)
                    if (filtered(c, s)) ASSERT_EQ(im.dst.at(s, y), want) << s << ", " << y;
        }
    EXPECT_EQ(571.0f * qev::kGauss5Factor, 1.0f);
}

// An isolated 1.0 on a zero image reproduces the kernel mirrored, each weight
// times the scale (high-pass 8 and -1, sharpen 2 and -0.125, 5x5 high-pass 24
// and -1, Laplace 20, 6, -4 and 0, Gauss 127 k and 52 k, ...).
TEST(FloatFilters, IsolatedImpulse) {
    // With the impulse at pixel 3 of 7, the kernel covers 1 to 5, so the border pixels show that
    // nothing leaks further out.
    constexpr int kW = 7, kH = 7, kAt = 3;
    for (const FilterCase& c : allCases()) {
        SCOPED_TRACE(testing::Message() << c.name << " d " << c.d << (c.alpha ? " AC4" : ""));
        Images im(c, kW, kH);
        im.src.fill(0.0f);
        for (int k = 0; k < c.d; ++k) im.src.at(kAt * c.d + k, kAt) = 1.0f;
        runFilter(c, im.src, im.dst, kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int s = 0; s < kW * c.d; ++s) {
                if (!filtered(c, s)) continue;
                const int dx = s / c.d - kAt, dy = y - kAt;
                // The output at offset dx sees the impulse at -dx, hence the mirrored index. With
                // row taps {1, 0, -1}, the pixel left of the impulse has dx = -1 and takes
                // w[..][3], which is -1.
                const int weight = std::abs(dx) <= 2 && std::abs(dy) <= 2 ? c.kernel.w[2 - dy][2 - dx] : 0;
                const float want = static_cast<float>(weight) * c.kernel.scale;
                ASSERT_EQ(im.dst.at(s, y), want) << "offset " << dx << ", " << dy;
            }
    }
}

// Constant and ramp row buffers through the row passes alone.
TEST(FloatFilters, ConstantAndRampRows) {
    alignas(16) float buf[48];
    float out[40];
    const struct {
        Row3 pass;
        int d;
        // The tap sum times 2.0: 3 * 2 = 6 for the sum, 4 * 2 = 8 for smooth, 16 * 2 = 32 for
        // Scharr, and 4 * 2 / 16 = 0.5 for Gauss.
        float constant;  // of a buffer of 2.0
    } rows[] = {
        {qev::ownNegDiffRow3_32f_C3, 3, 0.0f}, {qev::ownSumRow3_32f_C4, 4, 6.0f},
        {qev::ownSmoothRow3_32f_C1, 1, 8.0f},  {qev::ownGaussRow3_32f_AC4, 4, 0.5f},
        {qev::ownScharrRow3_32f_C1, 1, 32.0f}, {qev::ownSecondDiffRow3_32f_C1, 1, 0.0f},
    };
    for (const auto& r : rows) {
        for (float& v : buf) v = 2.0f;
        for (float& v : out) v = -7.0f;
        // 36 outputs make whole pixels for 1, 3 and 4 channels. With four channels the taps reach
        // sample 36 + 8 = 44, within the 48 of buf.
        r.pass(buf, out, 36);
        // The -7.0 written beforehand must survive in the fourth float of the AC4 pass, while the
        // C4 sum pass overwrites it.
        for (int i = 0; i < 36; ++i)
            EXPECT_EQ(out[i], r.d == 4 && i % 4 == 3 && r.pass == qev::ownGaussRow3_32f_AC4 ? -7.0f : r.constant) << i;
    }
    // On a ramp of slope 1, samples two apart differ by 2 and the second difference vanishes. The
    // count of 37 is not a multiple of four, so a row ends in a partial group.
    for (int i = 0; i < 48; ++i) buf[i] = static_cast<float>(i);
    qev::ownDiffRow3_32f_C1(buf, out, 37);
    for (int i = 0; i < 37; ++i) ASSERT_EQ(out[i], 2.0f) << i;
    qev::ownSecondDiffRow3_32f_C1(buf, out, 37);
    for (int i = 0; i < 37; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    const struct {
        Row5 pass;
        // The five-tap difference on the ramp is i + 2(i + 1) - 2(i + 3) - (i + 4) = -8.
        float ramp, constant;  // on the ramp 0, 1, ...; on a row of 2.0
    } rows5[] = {
        {qev::ownDiffRow5_32f_C1, -8.0f, 0.0f},
        {qev::ownSmoothRow5_32f_C1, 0.0f, 32.0f},
        {qev::ownSecondDiffRow5_32f_C1, 0.0f, 0.0f},
    };
    for (const auto& r : rows5) {
        r.pass(buf, out, 37);
        // Smoothing the ramp gives 16 * (i + 2), not a constant, so that pass is checked on the
        // constant row alone and its ramp entry goes unread.
        if (r.pass != qev::ownSmoothRow5_32f_C1)
            for (int i = 0; i < 37; ++i) ASSERT_EQ(out[i], r.ramp) << i;
        // 37 outputs with five taps read 37 + 4 = 41 floats.
        float two[44];
        for (float& v : two) v = 2.0f;
        r.pass(two, out, 37);
        for (int i = 0; i < 37; ++i) ASSERT_EQ(out[i], r.constant) << i;
    }
}

// Five-row sums 1.0e8 for the first pixel and 1.0 for the others, centre 0.0:
// every window's sum is formed afresh, so the first output is -1.0e8 and every
// window without the large sum gives -5.0, in every layout.
TEST(FloatFilters, HipassFiveFreshWindowSums) {
    const struct {
        CentreRow pass;
        int d;
    } passes[] = {{qev::ownHipassRow5_32f_C1, 1},
                  {qev::ownHipassRow5_32f_C3, 3},
                  {qev::ownHipassRow5_32f_C4, 4},
                  {qev::ownHipassRow5_32f_AC4, 4}};
    for (const auto& p : passes) {
        SCOPED_TRACE(testing::Message() << "d " << p.d);
        // Six pixels of four channels read 24 + 16 = 40 sums.
        alignas(16) float sums[64];
        float centre[32] = {}, out[32] = {};
        // Adding 1.0 to 1.0e8 in float leaves it unchanged. A running sum that later subtracted
        // 1.0e8 would have lost the four ones and given 1 instead of 5 for the second window.
        for (int i = 0; i < 64; ++i) sums[i] = i < p.d ? 1.0e8f : 1.0f;
        const int count = 6 * p.d;
        p.pass(centre, sums, out, count);
        for (int i = 0; i < count; ++i) {
            // The fourth float is not an output of the AC4 pass, so it has no expected sum.
            if (p.d == 4 && p.pass == qev::ownHipassRow5_32f_AC4 && i % 4 == 3) continue;
            ASSERT_EQ(out[i], i < p.d ? -1.0e8f : -5.0f) << i;
        }
    }
}

}  // namespace
