// VC-1 intensity-compensated block interpolation: the three exports against
// the model of the padded, mapped area (each padding mode, both field
// parities, tables at the top and bottom edges, U/V pairs at the left and
// right edges) on small frames whose every row is flush against unreadable
// pages on one side, with unreadable rows above and below, for blocks inside,
// across and outside every edge; the direct path against the plain
// interpolators; worked row choices of every mode; positions and steps at the
// 32-bit extremes; the checks and their order.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/guarded.h"
#include "support/guarded_rows.h"
#include "support/random.h"
#include "support/vc1_interp_model.h"
#include "vc1/canvas.h"

namespace {

using namespace qevtest::vc1;
using qevtest::Rng;
using qevtest::vc1interp::IcKind;
namespace model = qevtest::vc1interp;

struct Kind {
    IcKind kind;
    const char* name;
    StatusCode (*call)(const Vc1IntensityCompBlockParams*);
    std::vector<std::array<int, 2>> sizes;

    int unit() const { return kind == IcKind::BilinearC2 ? 2 : 1; }
};

const Kind kKinds[] = {
    {IcKind::Bicubic, "bicubic", qeviInterpolateICBicubicBlock_VC1_8u_C1R, {{8, 8}, {16, 8}, {16, 16}}},
    {IcKind::BilinearC1, "bilinear", qeviInterpolateICBilinearBlock_VC1_8u_C1R, {{16, 16}, {8, 8}, {8, 4}, {4, 4}}},
    {IcKind::BilinearC2, "bilinear C2", qeviInterpolateICBilinearBlock_VC1_8u_C2R, {{8, 8}, {8, 4}, {4, 4}}},
};

// Two 256-byte tables, each flush against an unreadable page.
struct Tables {
    qevtest::GuardedBytes top{256}, bottom{256};
    explicit Tables(Rng& rng) {
        for (int i = 0; i < 256; ++i) {
            top.data()[i] = static_cast<uint8_t>(rng.next());
            bottom.data()[i] = static_cast<uint8_t>(rng.next());
        }
    }
};

std::string describe(const Kind& k, const Vc1IntensityCompBlockParams& q) {
    return std::string(k.name) + " frame " + std::to_string(q.frameWidth) + "x" + std::to_string(q.frameHeight) +
           " block " + std::to_string(q.blockWidth) + "x" + std::to_string(q.blockHeight) + " at (" +
           std::to_string(q.x) + ", " + std::to_string(q.y) + ") d (" + std::to_string(q.dx) + ", " +
           std::to_string(q.dy) + ") R " + std::to_string(q.roundingControl) + " field " +
           std::to_string(q.fieldReference) + " alternate " + std::to_string(q.alternatePadding) + " bottom " +
           std::to_string(q.bottomField) + " tables " + (q.pTopTable ? "T" : "-") + (q.pBottomTable ? "B" : "-");
}

// Runs one record into a guarded destination: the status of the model, and
// the model's block (or, when refused, nothing) written.
void checkRecord(const Kind& k, Vc1IntensityCompBlockParams q, Rng& rng) {
    SCOPED_TRACE(describe(k, q));
    const int w = q.blockWidth > 0 && q.blockWidth <= 16 ? q.blockWidth : 4;
    const int h = q.blockHeight > 0 && q.blockHeight <= 16 ? q.blockHeight : 4;
    const int rowBytes = w * k.unit();
    Canvas dst(Extent{}.rows(q.dstStep, 0, h - 1, 0, rowBytes - 1), static_cast<size_t>(rng.range(0, 12)));
    dst.randomize(rng);
    q.pDst = dst.origin();
    const StatusCode want = model::icStatus(k.kind, &q);
    if (want == QEV_OK)
        for (int y = 0; y < h; ++y)
            for (int b = 0; b < rowBytes; ++b)
                dst.expect8(int64_t{q.dstStep} * y + b, static_cast<uint8_t>(model::icPredict(k.kind, q, y, b)));
    ASSERT_EQ(k.call(&q), want);
    EXPECT_TRUE(dst.matches());
}

// A frame of width x height units whose rows each touch an unreadable page.
struct Frame {
    Frame(const Kind& k, int width, int height, bool flushFront, Rng& rng)
        : rows(static_cast<size_t>(width * k.unit()), height, flushFront), width(width), height(height) {
        for (int y = 0; y < height; ++y)
            for (int b = 0; b < width * k.unit(); ++b) rows.row(y)[b] = static_cast<uint8_t>(rng.next());
    }
    qevtest::GuardedRows rows;
    int width, height;
};

Vc1IntensityCompBlockParams baseRecord(const Frame& f, int w, int h, bool field, bool bottom) {
    Vc1IntensityCompBlockParams q{};
    q.pRef = field && bottom ? f.rows.row(1) : f.rows.row(0);
    q.refStep = f.rows.step();
    q.frameWidth = f.width;
    q.frameHeight = f.height;
    q.blockWidth = w;
    q.blockHeight = h;
    q.fieldReference = field;
    q.bottomField = bottom;
    return q;
}

class Vc1InterpIC : public ::testing::TestWithParam<Kind> {};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

// Random records on frames from 1x1 up: every mode and parity, no table, one
// or both, blocks inside, across and beyond every edge (and now and then a
// frame too small for its mode), raw offsets and rounding values.
TEST_P(Vc1InterpIC, MatchesModel) {
    const Kind& k = GetParam();
    const uint64_t seed = 0x1C5 + static_cast<uint64_t>(k.kind);
    Rng rng(seed);
    SCOPED_TRACE(qevtest::seedTrace(seed));
    Tables tables(rng);
    const int widths[] = {1, 2, 5, 12, 21};
    const int heights[] = {1, 2, 3, 8, 13, 36};
    for (int width : widths)
        for (int height : heights)
            for (bool flushFront : {true, false}) {
                Frame frame(k, width, height, flushFront, rng);
                for (int i = 0; i < 40; ++i) {
                    const auto& size = k.sizes[rng.range(0, static_cast<int64_t>(k.sizes.size()) - 1)];
                    const int w = size[0], h = size[1];
                    const bool field = rng.coin(), bottom = rng.coin() && height >= 2;
                    Vc1IntensityCompBlockParams q = baseRecord(frame, w, h, field, bottom);
                    q.alternatePadding = rng.coin();
                    const int rows = field ? height >> 1 : height;
                    const int column = static_cast<int>(rng.range(-w - 6, width + 6));
                    q.x = k.unit() * column;
                    q.y = static_cast<int32_t>(rng.range(-h - 6, rows + 6));
                    const int tableSet = static_cast<int>(rng.range(0, 3));
                    if (i % 4 == 0 && width > w + 3 && rows > h + 3) {
                        // Inside, no table: the direct path.
                        q.x = k.unit() * static_cast<int>(rng.range(1, width - w - 2));
                        q.y = static_cast<int32_t>(rng.range(1, rows - h - 2));
                    } else {
                        q.pTopTable = (tableSet & 1) ? tables.top.data() : nullptr;
                        q.pBottomTable = (tableSet & 2) ? tables.bottom.data() : nullptr;
                    }
                    q.dx = static_cast<int32_t>(rng.range(-6, 9));
                    q.dy = static_cast<int32_t>(rng.range(-6, 9));
                    q.roundingControl = static_cast<int32_t>(rng.range(-2, 3));
                    q.dstStep = static_cast<int32_t>(w * k.unit() + rng.range(0, 9));
                    checkRecord(k, q, rng);
                    if (HasFatalFailure()) return;
                }
            }
}

// Without tables and with the area inside, the block equals the plain
// interpolator's on the reference at (x, y), in frame and field addressing,
// and the block built through the padded area with identity tables.
TEST_P(Vc1InterpIC, DirectPathEqualsPlainInterpolator) {
    const Kind& k = GetParam();
    Rng rng(31);
    std::array<uint8_t, 256> identity{};
    for (int v = 0; v < 256; ++v) identity[v] = static_cast<uint8_t>(v);
    Frame frame(k, 40, 48, false, rng);
    for (const auto& size : k.sizes)
        for (int field = 0; field < 2; ++field)
            for (int bottom = 0; bottom < 2; ++bottom)
                for (int pos = 0; pos < 32; ++pos) {
                    const int w = size[0], h = size[1];
                    Vc1IntensityCompBlockParams q = baseRecord(frame, w, h, field, bottom);
                    const int rows = field ? 24 : 48;
                    q.x = k.unit() * static_cast<int>(rng.range(1, 40 - w - 2));
                    q.y = static_cast<int32_t>(rng.range(1, rows - h - 2));
                    q.dx = pos & 3;
                    q.dy = (pos >> 2) & 3;
                    q.roundingControl = pos >> 4;
                    q.alternatePadding = rng.coin();
                    std::vector<uint8_t> a(static_cast<size_t>(w * k.unit() * h)), b(a.size());
                    q.pDst = a.data();
                    q.dstStep = w * k.unit();
                    ASSERT_EQ(k.call(&q), QEV_OK);
                    const int32_t rowStep = (field ? 2 : 1) * q.refStep;
                    const Vc1InterpolationParams p{q.pRef + static_cast<ptrdiff_t>(rowStep) * q.y + q.x, rowStep,
                                                   b.data(), q.dstStep, q.dx, q.dy, w, h, q.roundingControl};
                    const StatusCode s = k.kind == IcKind::Bicubic      ? qeviInterpolateQPBicubic_VC1_8u_C1R(&p)
                                         : k.kind == IcKind::BilinearC1 ? qeviInterpolateQPBilinear_VC1_8u_C1R(&p)
                                                                        : qeviInterpolateQPBilinear_VC1_8u_C2R(&p);
                    ASSERT_EQ(s, QEV_OK);
                    ASSERT_EQ(a, b) << describe(k, q);
                    // Identity tables take the padded path: the same block.
                    q.pTopTable = identity.data();
                    q.pBottomTable = identity.data();
                    q.pDst = b.data();
                    ASSERT_EQ(k.call(&q), QEV_OK);
                    ASSERT_EQ(a, b) << describe(k, q);
                }
}

// Positions at the 32-bit extremes go through the padded path and equal the model.
TEST_P(Vc1InterpIC, ExtremePositions) {
    const Kind& k = GetParam();
    Rng rng(77);
    Tables tables(rng);
    Frame frame(k, 6, 6, true, rng);
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
    const int32_t positions[] = {kMin, kMin + 1, -65536, 0, 3, kMax - 20, kMax - 1, kMax};
    for (int32_t x : positions)
        for (int32_t y : positions)
            for (int mode = 0; mode < 4; ++mode) {
                const auto& size = k.sizes.front();
                Vc1IntensityCompBlockParams q = baseRecord(frame, size[0], size[1], mode >> 1, false);
                q.alternatePadding = mode & 1;
                q.x = x;
                q.y = y;
                q.dx = 1;
                q.dy = 3;
                q.pTopTable = mode == 3 ? tables.top.data() : nullptr;
                q.dstStep = size[0] * k.unit();
                checkRecord(k, q, rng);
                if (HasFatalFailure()) return;
            }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Vc1InterpIC, ::testing::ValuesIn(kKinds));

// The rows of every padding mode, seen through whole-sample 4x4 bilinear
// copies of a frame whose row k holds 10 + k in every column, with the tables
// v + 100 (top field) and v + 50 (bottom field).
TEST(Vc1InterpICWorked, RowsOfEachMode) {
    struct Case {
        const char* what;
        int field, alternate, bottom, frameHeight, y;
        int rows[4];  // frame rows of block rows 0..3
    };
    static constexpr Case kCases[] = {
        {"frame-wise frame, top", 0, 0, 0, 8, -2, {0, 0, 0, 1}},
        {"frame-wise frame, bottom", 0, 0, 0, 8, 6, {6, 7, 7, 7}},
        {"field-wise frame, top, y = -3", 0, 1, 0, 8, -3, {1, 0, 1, 0}},
        {"field-wise frame, bottom, even height", 0, 1, 0, 6, 4, {4, 5, 4, 5}},
        {"field-wise frame, bottom, odd height", 0, 1, 0, 7, 5, {5, 6, 5, 6}},
        {"field-wise frame, bottomField ignored", 0, 1, 1, 8, -3, {1, 0, 1, 0}},
        {"frame-wise frame, bottomField ignored", 0, 0, 1, 8, -1, {0, 0, 1, 2}},
        {"top field, field-wise, bottom", 1, 0, 0, 8, 2, {4, 6, 6, 6}},
        {"top field, field-wise, top", 1, 0, 0, 8, -1, {0, 0, 2, 4}},
        {"bottom field, field-wise, top", 1, 0, 1, 8, -1, {1, 1, 3, 5}},
        {"bottom field, field-wise, bottom", 1, 0, 1, 8, 2, {5, 7, 7, 7}},
        {"top field, frame-wise, bottom: the last frame row", 1, 1, 0, 8, 2, {4, 6, 7, 7}},
        {"top field, frame-wise, top", 1, 1, 0, 8, -2, {0, 0, 0, 2}},
        {"bottom field, frame-wise, top: frame row 0", 1, 1, 1, 8, -2, {0, 0, 1, 3}},
        {"bottom field, frame-wise, bottom", 1, 1, 1, 8, 2, {5, 7, 7, 7}},
        {"top field, odd height", 1, 0, 0, 7, 1, {2, 4, 4, 4}},
    };
    uint8_t top[256], bottom[256];
    for (int v = 0; v < 256; ++v) {
        top[v] = static_cast<uint8_t>(v + 100);
        bottom[v] = static_cast<uint8_t>(v + 50);
    }
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> frame(static_cast<size_t>(8 * c.frameHeight));
        for (int r = 0; r < c.frameHeight; ++r)
            for (int x = 0; x < 8; ++x) frame[static_cast<size_t>(8 * r + x)] = static_cast<uint8_t>(10 + r);
        for (int tables = 0; tables < 4; ++tables) {
            uint8_t out[16] = {};
            Vc1IntensityCompBlockParams q{};
            q.pRef = frame.data() + (c.field && c.bottom ? 8 : 0);
            q.refStep = 8;
            q.pDst = out;
            q.dstStep = 4;
            q.pTopTable = (tables & 1) ? top : nullptr;
            q.pBottomTable = (tables & 2) ? bottom : nullptr;
            q.frameWidth = 8;
            q.frameHeight = c.frameHeight;
            q.blockWidth = q.blockHeight = 4;
            q.x = 2;
            q.y = c.y;
            q.alternatePadding = c.alternate;
            q.fieldReference = c.field;
            q.bottomField = c.bottom;
            ASSERT_EQ(qeviInterpolateICBilinearBlock_VC1_8u_C1R(&q), QEV_OK);
            for (int r = 0; r < 4; ++r) {
                const int v = 10 + c.rows[r];
                const bool even = c.rows[r] % 2 == 0;
                const int want = even ? ((tables & 1) ? v + 100 : v) : ((tables & 2) ? v + 50 : v);
                for (int x = 0; x < 4; ++x) EXPECT_EQ(out[4 * r + x], want) << "row " << r << " tables " << tables;
            }
        }
    }
}

// U/V pairs beyond the left and right edges repeat the edge pair's own
// channel: U0 and V0 on the left, the last U and V on the right.
TEST(Vc1InterpICWorked, PairsAtTheEdges) {
    constexpr int kPairs = 6;
    std::vector<uint8_t> frame(2 * kPairs * 4);
    for (int r = 0; r < 4; ++r)
        for (int p = 0; p < kPairs; ++p) {
            frame[static_cast<size_t>(2 * kPairs * r + 2 * p)] = static_cast<uint8_t>(10 + p);
            frame[static_cast<size_t>(2 * kPairs * r + 2 * p + 1)] = static_cast<uint8_t>(100 + p);
        }
    struct Case {
        int x;  // byte offset of the first U sample
        int pairs[4];
    };
    static constexpr Case kCases[] = {{-4, {0, 0, 0, 1}}, {-12, {0, 0, 0, 0}}, {8, {4, 5, 5, 5}}, {20, {5, 5, 5, 5}}};
    for (const Case& c : kCases) {
        uint8_t out[32] = {};
        Vc1IntensityCompBlockParams q{};
        q.pRef = frame.data();
        q.refStep = 2 * kPairs;
        q.pDst = out;
        q.dstStep = 8;
        q.frameWidth = kPairs;
        q.frameHeight = 4;
        q.blockWidth = q.blockHeight = 4;
        q.x = c.x;
        q.y = 0;
        ASSERT_EQ(qeviInterpolateICBilinearBlock_VC1_8u_C2R(&q), QEV_OK);
        for (int r = 0; r < 4; ++r)
            for (int p = 0; p < 4; ++p) {
                EXPECT_EQ(out[8 * r + 2 * p], 10 + c.pairs[p]) << "x " << c.x << " pair " << p;
                EXPECT_EQ(out[8 * r + 2 * p + 1], 100 + c.pairs[p]) << "x " << c.x << " pair " << p;
            }
    }
}

// A field's rows 2 x refStep apart do not fit in 32 bits: the block is built
// through the padded area (positions and row distances in 64 bits) and equals
// the model. The frame is mapped sparsely: only the rows' pages exist.
TEST(Vc1InterpICWorked, FieldRowDistanceBeyond32Bits) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    constexpr int64_t kStep = int64_t{1} << 30;
    constexpr int kHeight = 24;  // 12 field rows: room for an 8-row block inside
    const size_t span = static_cast<size_t>(kStep) * kHeight;
    void* m = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    uint8_t* base = static_cast<uint8_t*>(m);
    Rng rng(90);
    for (int r = 0; r < kHeight; ++r) {
        uint8_t* row = base + kStep * r;
        ASSERT_EQ(mprotect(row, page, PROT_READ | PROT_WRITE), 0);
        for (int x = 0; x < 32; ++x) row[x] = static_cast<uint8_t>(rng.next());
    }
    for (const Kind& k : kKinds)
        for (int bottom = 0; bottom < 2; ++bottom) {
            std::array<int, 2> size = k.sizes.front();
            for (const auto& s : k.sizes)
                if (s[0] * s[1] < size[0] * size[1]) size = s;
            Vc1IntensityCompBlockParams q{};
            q.pRef = base + (bottom ? kStep : 0);
            q.refStep = static_cast<int32_t>(kStep);
            q.frameWidth = 32 / k.unit();
            q.frameHeight = kHeight;
            q.blockWidth = size[0];
            q.blockHeight = size[1];
            q.x = 2 * k.unit();
            q.y = 1;
            q.dx = 3;
            q.dy = 1;
            q.fieldReference = 1;
            q.bottomField = bottom;
            q.dstStep = size[0] * k.unit();
            checkRecord(k, q, rng);
        }
    munmap(m, span);
}

// -8 for a null record, reference or destination before anything else; -6 for
// a size the interpolator does not serve, a frame width or row count below 1
// and a frame height below 2 with field-wise padding of a frame. Nothing is
// read (the reference lies in an unreadable page) and nothing written.
TEST(Vc1InterpICChecks, Refusals) {
    qevtest::GuardedBytes end(16);
    const uint8_t* unreadable = end.data() + end.size();
    Rng rng(5);
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.call(nullptr), QEV_ERR_NULL_PTR);
        auto record = [&](int w, int h) {
            Vc1IntensityCompBlockParams q{};
            q.pRef = unreadable;
            q.refStep = 64;
            q.frameWidth = 16;
            q.frameHeight = 16;
            q.blockWidth = w;
            q.blockHeight = h;
            q.x = 2;
            q.y = 2;
            q.dx = 1;
            q.dy = 1;
            q.dstStep = 40;
            return q;
        };
        struct Case {
            const char* what;
            int w, h, frameWidth, frameHeight, field, alternate;
            bool nullRef, nullDst;
            StatusCode want;
        };
        const int w = k.sizes.front()[0], h = k.sizes.front()[1];
        const Case cases[] = {
            {"null reference", w, h, 16, 16, 0, 0, true, false, QEV_ERR_NULL_PTR},
            {"null destination", w, h, 16, 16, 0, 0, false, true, QEV_ERR_NULL_PTR},
            {"null reference before size", 3, 3, 0, 0, 0, 0, true, false, QEV_ERR_NULL_PTR},
            {"block 8x16", 8, 16, 16, 16, 0, 0, false, false, QEV_ERR_SIZE},
            {"block 16x4", 16, 4, 16, 16, 0, 0, false, false, QEV_ERR_SIZE},
            {"block 32x32", 32, 32, 64, 64, 0, 0, false, false, QEV_ERR_SIZE},
            {"block 0x0", 0, 0, 16, 16, 0, 0, false, false, QEV_ERR_SIZE},
            {"frame width 0", w, h, 0, 16, 0, 0, false, false, QEV_ERR_SIZE},
            {"frame width -5", w, h, -5, 16, 0, 0, false, false, QEV_ERR_SIZE},
            {"frame height 0", w, h, 16, 0, 0, 0, false, false, QEV_ERR_SIZE},
            {"field of a 1-row frame", w, h, 16, 1, 1, 0, false, false, QEV_ERR_SIZE},
            {"field of a 1-row frame, frame-wise", w, h, 16, 1, 1, 1, false, false, QEV_ERR_SIZE},
            {"field-wise padding of a 1-row frame", w, h, 16, 1, 0, 1, false, false, QEV_ERR_SIZE},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Vc1IntensityCompBlockParams q = record(c.w, c.h);
            q.frameWidth = c.frameWidth;
            q.frameHeight = c.frameHeight;
            q.fieldReference = c.field;
            q.alternatePadding = c.alternate;
            if (c.nullRef) q.pRef = nullptr;
            Canvas dst(Extent{}.rows(40, 0, 15, 0, 39));
            dst.randomize(rng);
            q.pDst = c.nullDst ? nullptr : dst.origin();
            EXPECT_EQ(k.call(&q), c.want);
            EXPECT_TRUE(dst.matches());
        }
        // Served sizes of the other interpolators are refused too.
        for (const auto& size : std::vector<std::array<int, 2>>{{16, 16}, {16, 8}, {8, 8}, {8, 4}, {4, 4}}) {
            Vc1IntensityCompBlockParams q = record(size[0], size[1]);
            Canvas dst(Extent{}.rows(40, 0, 15, 0, 39));
            dst.randomize(rng);
            q.pDst = dst.origin();
            if (model::icServes(k.kind, size[0], size[1])) continue;
            EXPECT_EQ(k.call(&q), QEV_ERR_SIZE) << size[0] << "x" << size[1];
            EXPECT_TRUE(dst.matches());
        }
    }
}

}  // namespace
