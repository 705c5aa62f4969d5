// The CAST denoisers through the exported names, against the scalar model
// written from the definitions. The current, previous and edge planes have
// every row flush against an unreadable page on one side, the history array
// ends at one at its exact size, and nothing of the destination outside the
// picture may change.
#include "vpp/denoise/cast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "qevvc.h"
#include "support/cast_denoise_model.h"
#include "support/guarded.h"
#include "support/guarded_rows.h"
#include "support/random.h"

namespace {

using qevtest::GuardedArray;
using qevtest::GuardedPlane;
using qevtest::GuardedRows;
using qevtest::Rng;
namespace cm = qevtest::castmodel;

enum class Form { Plane, Yuv422 };

int64_t historyBytes(Form form, int w, int h, const DenoiseCastParams& p) {
    const int64_t down = (h + p.blockHeight - 1) / p.blockHeight;
    if (form == Form::Plane) return (w + p.blockWidth - 1) / p.blockWidth * down;
    return 4 * ((w + 2 * p.blockWidth - 1) / (2 * p.blockWidth)) * down;
}

StatusCode denoise(Form form, const uint8_t* cur, const uint8_t* prev, int32_t srcStep, const uint8_t* edge,
                   int32_t edgeStep, RoiSize size, uint8_t* dst, int32_t dstStep, uint8_t* history,
                   const DenoiseCastParams* params) {
    return form == Form::Plane
               ? qeviFilterDenoiseCAST_8u_C1R(cur, prev, srcStep, edge, edgeStep, size, dst, dstStep, history, params)
               : qeviFilterDenoiseCASTYUV422_8u_C2R(cur, prev, srcStep, edge, edgeStep, size, dst, dstStep, history,
                                                    params);
}

// A picture and its previous frame: areas of one level with a little noise;
// in static areas the previous frame differs by noise around the motion
// threshold, in moving areas it holds other content. Edge values spread
// around the edge threshold.
struct Scene {
    Scene(Form form, int w, int h, const DenoiseCastParams& p, Rng& rng)
        : form(form),
          w(w),
          h(h),
          rowBytes(form == Form::Plane ? w : 2 * w),
          cur(static_cast<size_t>(rowBytes), h, rng.coin()),
          prev(static_cast<size_t>(rowBytes), h, rng.coin()),
          edge(static_cast<size_t>(rowBytes), h, rng.coin()) {
        const int areaW = static_cast<int>(rng.range(2, 12)), areaH = static_cast<int>(rng.range(1, 6));
        std::vector<int> level(static_cast<size_t>((rowBytes / areaW + 1) * (h / areaH + 1)));
        std::vector<bool> moving(level.size());
        for (size_t i = 0; i < level.size(); ++i) {
            level[i] = static_cast<int>(rng.range(0, 255));
            moving[i] = rng.range(0, 2) == 0;
        }
        const int noise = static_cast<int>(rng.range(0, 20)), drift = p.motionThreshold + 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < rowBytes; ++x) {
                const size_t area = static_cast<size_t>((y / areaH) * (rowBytes / areaW + 1) + x / areaW);
                const int c = std::clamp(level[area] + static_cast<int>(rng.range(-noise, noise)), 0, 255);
                cur.row(y)[x] = static_cast<uint8_t>(c);
                prev.row(y)[x] = static_cast<uint8_t>(
                    moving[area] ? rng.range(0, 255)
                                 : std::clamp(c + static_cast<int>(rng.range(-drift, drift)), 0, 255));
                edge.row(y)[x] = static_cast<uint8_t>(
                    rng.coin() ? rng.range(0, 255) : std::clamp<int64_t>(p.edgeThreshold + rng.range(-2, 2), 0, 255));
            }
    }
    cm::Inputs inputs(bool withPrev) const {
        return {cur.row(0), withPrev ? prev.row(0) : nullptr, cur.step(), edge.row(0), edge.step(), w, h};
    }

    Form form;
    int w, h, rowBytes;
    GuardedRows cur, prev, edge;
};

// One call through the export and the model, with the same destination and
// history on entry; both must agree exactly and nothing around them change.
::testing::AssertionResult runAndCompare(const Scene& s, bool withPrev, const DenoiseCastParams* params,
                                         GuardedPlane<uint8_t>& dst, GuardedArray<uint8_t>* history) {
    std::vector<uint8_t> expectedDst(static_cast<size_t>(s.rowBytes) * s.h);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.rowBytes; ++x) expectedDst[static_cast<size_t>(y) * s.rowBytes + x] = dst.at(x, y);
    std::vector<uint8_t> expectedHistory;
    if (history != nullptr) expectedHistory = history->snapshot();
    const DenoiseCastParams p = params != nullptr ? *params : cm::defaults();
    const cm::Outputs out{&expectedDst, s.rowBytes, history != nullptr ? &expectedHistory : nullptr};
    if (s.form == Form::Plane)
        cm::denoisePlane(s.inputs(withPrev), p, out);
    else
        cm::denoise422(s.inputs(withPrev), p, out);

    const std::vector<uint8_t> before = dst.snapshot();
    const StatusCode status =
        denoise(s.form, s.cur.row(0), withPrev ? s.prev.row(0) : nullptr, s.cur.step(), s.edge.row(0), s.edge.step(),
                {s.w, s.h}, dst.origin(), dst.stepBytes(), history != nullptr ? history->data() : nullptr, params);
    if (status != QEV_OK) return ::testing::AssertionFailure() << "status " << status;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.rowBytes; ++x) {
            const int expected = expectedDst[static_cast<size_t>(y) * s.rowBytes + x];
            if (dst.at(x, y) != expected)
                return ::testing::AssertionFailure()
                       << "byte " << x << " of row " << y << ": " << int(dst.at(x, y)) << " expected " << expected;
        }
    if (history != nullptr && history->snapshot() != expectedHistory)
        return ::testing::AssertionFailure() << "history differs";
    return dst.unchangedOutside(before, 0, 0, s.rowBytes, s.h);
}

DenoiseCastParams randomParams(Rng& rng) {
    // Mostly values near the defaults, sometimes the extremes.
    const auto pick = [&](int typical, int spread) {
        switch (rng.range(0, 5)) {
            case 0:
                return 0;
            case 1:
                return 255;
            case 2:
                return static_cast<int>(rng.range(0, 255));
            default:
                return std::clamp(typical + static_cast<int>(rng.range(-spread, spread)), 0, 255);
        }
    };
    DenoiseCastParams p = cm::defaults();
    p.motionThreshold = static_cast<uint8_t>(pick(16, 10));
    p.motionCountThreshold = static_cast<uint8_t>(rng.coin() ? 0 : pick(3, 3));
    p.edgeThreshold = static_cast<uint8_t>(pick(8, 6));
    p.blockWidth = static_cast<uint8_t>(rng.range(0, 3) == 0 ? 4 : rng.range(1, 9));
    p.blockHeight = static_cast<uint8_t>(rng.range(0, 3) == 0 ? 4 : rng.range(1, 9));
    p.edgeCentreWeight = static_cast<uint8_t>(pick(128, 60));
    p.flatCentreWeight = static_cast<uint8_t>(pick(16, 16));
    p.lumaSimilarityThreshold = static_cast<uint8_t>(pick(12, 8));
    p.chromaSimilarityThreshold = static_cast<uint8_t>(pick(6, 5));
    p.initialBlockWeight = static_cast<uint8_t>(rng.range(0, 3) == 0 ? pick(192, 60) : 192);
    return p;
}

struct Size {
    int w, h;
};

// Every width and height 1 to 21 (even widths for 4:2:2), and pictures with
// whole vector groups away from every edge.
std::vector<Size> sizes(Form form, Rng& rng) {
    std::vector<Size> v;
    for (int w = form == Form::Plane ? 1 : 2; w <= 21; w += form == Form::Plane ? 1 : 2)
        for (int k = 0; k < 3; ++k) v.push_back({w, static_cast<int>(rng.range(1, 21))});
    for (int h = 1; h <= 21; ++h) v.push_back({form == Form::Plane ? 17 : 10, h});
    const Size large[] = {{40, 9}, {64, 12}, {70, 10}, {24, 5}, {38, 6}};
    for (const Size s : large) v.push_back(s);
    return v;
}

// A short sequence per picture: a first call (with or without a previous
// frame, random or filled history) and a second one with the previous frame,
// each checked against the model.
TEST(CastDenoise, MatchesModel) {
    uint64_t seed = 500;
    for (const Form form : {Form::Plane, Form::Yuv422}) {
        Rng sizeRng(form == Form::Plane ? 1 : 2);
        for (const Size size : sizes(form, sizeRng))
            for (int variant = 0; variant < 4; ++variant) {
                ++seed;
                SCOPED_TRACE(qevtest::seedTrace(seed));
                SCOPED_TRACE(testing::Message() << (form == Form::Plane ? "plane " : "4:2:2 ") << size.w << "x"
                                                << size.h << " variant " << variant);
                Rng rng(seed);
                const DenoiseCastParams params = variant == 0 ? cm::defaults() : randomParams(rng);
                const DenoiseCastParams* record = variant == 0 && rng.coin() ? nullptr : &params;
                const Scene scene(form, size.w, size.h, params, rng);
                GuardedPlane<uint8_t> dst(scene.rowBytes, size.h, 2, static_cast<int>(rng.range(0, 3)));
                dst.fillRandom(rng, 0, 255);
                std::optional<GuardedArray<uint8_t>> history;
                if (variant != 3) {
                    history.emplace(static_cast<size_t>(historyBytes(form, size.w, size.h, params)));
                    for (size_t i = 0; i < history->size(); ++i)
                        (*history)[i] = static_cast<uint8_t>(rng.range(0, 255));
                }
                GuardedArray<uint8_t>* h = history ? &*history : nullptr;
                ASSERT_TRUE(runAndCompare(scene, rng.coin(), record, dst, h)) << "first call";
                ASSERT_TRUE(runAndCompare(scene, true, record, dst, h)) << "second call";
            }
    }
}

TEST(CastParams, InitWritesTheDefaults) {
    DenoiseCastParams p;
    std::memset(&p, 0xA5, sizeof p);
    ASSERT_EQ(QEV_OK, qeviFilterDenoiseCASTInit(&p));
    const uint8_t expected[10] = {16, 0, 8, 4, 4, 128, 16, 12, 6, 192};
    static_assert(sizeof(DenoiseCastParams) == 10);
    EXPECT_EQ(0, std::memcmp(&p, expected, sizeof expected));
    EXPECT_EQ(QEV_ERR_NULL_PTR, qeviFilterDenoiseCASTInit(nullptr));
}

// A null record and one filled by Init give the same output and history.
TEST(CastDenoise, NullRecordMeansTheDefaults) {
    DenoiseCastParams init;
    ASSERT_EQ(QEV_OK, qeviFilterDenoiseCASTInit(&init));
    for (const Form form : {Form::Plane, Form::Yuv422})
        for (const bool withPrev : {false, true}) {
            Rng rng(withPrev ? 11 : 12);
            const Scene s(form, 30, 11, init, rng);
            std::vector<uint8_t> out[2], hist[2];
            for (int k = 0; k < 2; ++k) {
                out[k].assign(static_cast<size_t>(s.rowBytes) * s.h, 0x33);
                hist[k].assign(static_cast<size_t>(historyBytes(form, s.w, s.h, init)), 150);
                ASSERT_EQ(QEV_OK, denoise(form, s.cur.row(0), withPrev ? s.prev.row(0) : nullptr, s.cur.step(),
                                          s.edge.row(0), s.edge.step(), {s.w, s.h}, out[k].data(), s.rowBytes,
                                          hist[k].data(), k == 0 ? nullptr : &init));
            }
            EXPECT_EQ(out[0], out[1]);
            EXPECT_EQ(hist[0], hist[1]);
        }
}

// A one-block plane: a static block climbs 192 -> 196 -> 200 -> 200 and is
// blended with that weight; a moving one drops 200 -> 100, and when static
// again is blended with 128.
TEST(CastDenoise, WeightsAcrossCalls) {
    uint8_t cur[16], prev[16], edge[16] = {}, dst[16];
    std::fill(std::begin(cur), std::end(cur), 100);
    std::fill(std::begin(prev), std::end(prev), 110);  // 10 <= motionThreshold: static
    uint8_t history = 192;
    for (const int weight : {196, 200, 200}) {
        ASSERT_EQ(QEV_OK, qeviFilterDenoiseCAST_8u_C1R(cur, prev, 4, edge, 4, {4, 4}, dst, 4, &history, nullptr));
        EXPECT_EQ(history, weight);
        EXPECT_EQ(dst[5], (100 * 256 + 10 * weight + 128) >> 8);
    }
    prev[6] = 200;  // one moving sample: motionCountThreshold 0 makes the block moving
    ASSERT_EQ(QEV_OK, qeviFilterDenoiseCAST_8u_C1R(cur, prev, 4, edge, 4, {4, 4}, dst, 4, &history, nullptr));
    EXPECT_EQ(history, 100);
    EXPECT_EQ(dst[6], 100);  // a flat current frame filters to itself
    prev[6] = 110;
    ASSERT_EQ(QEV_OK, qeviFilterDenoiseCAST_8u_C1R(cur, prev, 4, edge, 4, {4, 4}, dst, 4, &history, nullptr));
    EXPECT_EQ(history, 128);
    EXPECT_EQ(dst[6], (100 * 256 + 10 * 128 + 128) >> 8);
}

// The counts of cut blocks, seen through the history (192 becomes 96 for a
// moving block and 196 for a static one) with one moving byte in row 1 of a
// picture 4 rows high. Plane width 6: the right block counts moved(4) +
// 3 moved(5). 4:2:2 width 2: first luma moved(Y0) + 3 moved(Y1), last luma
// 4 moved(Y1), U and V 4 times their sample; width 6: last luma moved(Y4) +
// 3 moved(Y5), U moved(U0) + moved(U1) + 2 moved(U2).
TEST(CastDenoise, CountsOfCutBlocks) {
    struct Case {
        Form form;
        int width, movingByte, countThreshold;
        std::vector<int> movingEntries;
    };
    const Case cases[] = {
        {Form::Plane, 6, 5, 2, {1}},   {Form::Plane, 6, 5, 3, {}},      {Form::Plane, 6, 4, 0, {1}},
        {Form::Plane, 6, 4, 1, {}},    {Form::Plane, 6, 3, 0, {0}},     {Form::Yuv422, 2, 0, 0, {0}},
        {Form::Yuv422, 2, 0, 1, {}},   {Form::Yuv422, 2, 2, 2, {0, 2}}, {Form::Yuv422, 2, 2, 3, {2}},
        {Form::Yuv422, 2, 1, 3, {1}},  {Form::Yuv422, 2, 3, 3, {3}},    {Form::Yuv422, 2, 3, 4, {}},
        {Form::Yuv422, 6, 10, 2, {2}}, {Form::Yuv422, 6, 10, 3, {}},    {Form::Yuv422, 6, 8, 0, {2}},
        {Form::Yuv422, 6, 8, 1, {}},   {Form::Yuv422, 6, 9, 1, {1}},    {Form::Yuv422, 6, 9, 2, {}},
        {Form::Yuv422, 6, 5, 0, {1}},  {Form::Yuv422, 6, 11, 1, {3}},   {Form::Yuv422, 6, 6, 0, {0}},
    };
    for (const Case& c : cases) {
        const int rowBytes = c.form == Form::Plane ? c.width : 2 * c.width;
        std::vector<uint8_t> cur(static_cast<size_t>(rowBytes) * 4, 60), prev = cur, edge(cur.size()), dst(cur.size());
        prev[static_cast<size_t>(rowBytes) + c.movingByte] = 160;
        DenoiseCastParams p = cm::defaults();
        p.motionCountThreshold = static_cast<uint8_t>(c.countThreshold);
        std::vector<uint8_t> history(static_cast<size_t>(historyBytes(c.form, c.width, 4, p)), 192);
        ASSERT_EQ(QEV_OK, denoise(c.form, cur.data(), prev.data(), rowBytes, edge.data(), rowBytes, {c.width, 4},
                                  dst.data(), rowBytes, history.data(), &p));
        for (size_t k = 0; k < history.size(); ++k) {
            const bool moving = std::find(c.movingEntries.begin(), c.movingEntries.end(), k) != c.movingEntries.end();
            EXPECT_EQ(history[k], moving ? 96 : 196) << "width " << c.width << " byte " << c.movingByte << " threshold "
                                                     << c.countThreshold << " entry " << k;
        }
    }
}

// Width 10, height 7, 4x4 blocks, no previous frame: exactly the first six
// history bytes are filled, and the output is the similarity filter.
TEST(CastDenoise, HistoryFillCoversTheGrid) {
    Rng rng(3);
    const Scene s(Form::Plane, 10, 7, cm::defaults(), rng);
    GuardedArray<uint8_t> history(9);
    for (size_t i = 0; i < 9; ++i) history[i] = 7;
    std::vector<uint8_t> dst(70, 0);
    ASSERT_EQ(QEV_OK, qeviFilterDenoiseCAST_8u_C1R(s.cur.row(0), nullptr, s.cur.step(), s.edge.row(0), s.edge.step(),
                                                   {10, 7}, dst.data(), 10, history.data(), nullptr));
    EXPECT_EQ(history.snapshot(), (std::vector<uint8_t>{192, 192, 192, 192, 192, 192, 7, 7, 7}));
}

// A 1x1 plane: the filter sees its sample nine times.
TEST(CastDenoise, SingleSample) {
    for (int v = 0; v < 256; v += 15) {
        const uint8_t cur = static_cast<uint8_t>(v), edge = static_cast<uint8_t>(v);
        uint8_t dst = 0, history = 0;
        ASSERT_EQ(QEV_OK, qeviFilterDenoiseCAST_8u_C1R(&cur, nullptr, 1, &edge, 1, {1, 1}, &dst, 1, &history, nullptr));
        EXPECT_EQ(dst, v);
        EXPECT_EQ(history, 192);
    }
}

// With no history and initialBlockWeight 0, static component blocks keep the
// destination's bytes: here the chroma, while the moving luma is filtered.
TEST(CastDenoise, WeightZeroKeepsTheDestination) {
    for (const int width : {8, 40, 42}) {  // vector groups only, and a cut group at the end
        Rng rng(static_cast<uint64_t>(width));
        const int rowBytes = 2 * width, h = 9;
        std::vector<uint8_t> cur(static_cast<size_t>(rowBytes) * h), prev(cur.size()), edge(cur.size(), 0);
        for (size_t i = 0; i < cur.size(); ++i) {
            cur[i] = static_cast<uint8_t>(rng.range(0, 255));
            prev[i] = i % 2 == 0 ? static_cast<uint8_t>(cur[i] ^ 0x80) : cur[i];
        }
        DenoiseCastParams p = cm::defaults();
        p.initialBlockWeight = 0;
        std::vector<uint8_t> dst(cur.size(), 0xC3);
        ASSERT_EQ(QEV_OK, qeviFilterDenoiseCASTYUV422_8u_C2R(cur.data(), prev.data(), rowBytes, edge.data(), rowBytes,
                                                             {width, h}, dst.data(), rowBytes, nullptr, &p));
        std::vector<uint8_t> expected(cur.size(), 0xC3);
        cm::denoise422({cur.data(), prev.data(), rowBytes, edge.data(), rowBytes, width, h}, p,
                       {&expected, rowBytes, nullptr});
        EXPECT_EQ(dst, expected);
        for (size_t i = 1; i < dst.size(); i += 2) ASSERT_EQ(dst[i], 0xC3) << "byte " << i;
    }
}

TEST(CastDenoise, BadArgumentsWriteNothing) {
    const int w = 12, h = 6;
    std::vector<uint8_t> cur(2 * w * h, 40), edge(cur.size(), 0), dst(cur.size(), 0x5A), history(64, 0x11);
    DenoiseCastParams zeroWidth = cm::defaults(), zeroHeight = cm::defaults();
    zeroWidth.blockWidth = 0;
    zeroHeight.blockHeight = 0;
    struct Case {
        Form form;
        bool nullSrc, nullEdge, nullDst;
        RoiSize size;
        const DenoiseCastParams* params;
        StatusCode expected;
    };
    const Case cases[] = {
        {Form::Plane, true, false, false, {0, 0}, &zeroWidth, QEV_ERR_NULL_PTR},
        {Form::Plane, false, true, false, {w, h}, nullptr, QEV_ERR_NULL_PTR},
        {Form::Yuv422, false, false, true, {3, h}, nullptr, QEV_ERR_NULL_PTR},
        {Form::Plane, false, false, false, {0, h}, nullptr, QEV_ERR_SIZE},
        {Form::Plane, false, false, false, {w, -1}, nullptr, QEV_ERR_SIZE},
        {Form::Yuv422, false, false, false, {3, h}, nullptr, QEV_ERR_SIZE},
        {Form::Yuv422, false, false, false, {-2, h}, nullptr, QEV_ERR_SIZE},
        {Form::Plane, false, false, false, {w, h}, &zeroWidth, QEV_ERR_SIZE},
        {Form::Yuv422, false, false, false, {w, h}, &zeroHeight, QEV_ERR_SIZE},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        for (const bool withPrev : {false, true}) {
            EXPECT_EQ(c.expected, denoise(c.form, c.nullSrc ? nullptr : cur.data(), withPrev ? cur.data() : nullptr,
                                          2 * w, c.nullEdge ? nullptr : edge.data(), 2 * w, c.size,
                                          c.nullDst ? nullptr : dst.data(), 2 * w, history.data(), c.params))
                << "case " << i;
            EXPECT_EQ(dst, std::vector<uint8_t>(cur.size(), 0x5A)) << "case " << i;
            EXPECT_EQ(history, std::vector<uint8_t>(64, 0x11)) << "case " << i;
        }
    }
}

// The vector filter's mean equals (sum + n / 2) / n for every sum a filter
// can reach and every count.
TEST(CastMean, ExactForEverySumAndCount) {
    for (int n = 0; n <= 9; ++n)
        for (int base = 0; base <= 2295; base += 16) {
            alignas(16) uint16_t sums[16], means[16];
            for (int i = 0; i < 16; ++i) sums[i] = static_cast<uint16_t>(std::min(base + i, 2295));
            __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(sums));
            __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(sums + 8));
            qev::ownCastMean(_mm_set1_epi8(static_cast<char>(n)), lo, hi);
            _mm_store_si128(reinterpret_cast<__m128i*>(means), lo);
            _mm_store_si128(reinterpret_cast<__m128i*>(means + 8), hi);
            for (int i = 0; i < 16; ++i)
                ASSERT_EQ(means[i], n == 0 ? 0 : (sums[i] + n / 2) / n) << "sum " << sums[i] << " n " << n;
        }
}

}  // namespace
