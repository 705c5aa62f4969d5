// VC-1 overlap smoothing: every function against the scalar model of its
// kernel's 16-bit evaluation order on random and extreme sources at odd and
// negative steps, with every rounding, edge flag and field mode; the 8-bit
// output and the 16-bit write-back checked byte for byte inside guarded
// memory; the filter's worked values; null pointers; and a macroblock whose
// vertical edge is smoothed before its horizontal one.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/random.h"
#include "vc1/canvas.h"
#include "vc1/filters_model.h"

namespace {

using namespace qevtest::vc1;
using qevtest::Rng;

// ---- Inputs ----

int16_t sampleValue(Rng& rng, int kind) {
    static constexpr int16_t kExtremes[] = {-32768, 32767, -32767, 3276, -3276, 3277, -3277, 4681, -4682, 0, 255, -1};
    switch (kind) {
        case 0: return static_cast<int16_t>(rng.range(-20, 275));  // reconstructed intra samples
        case 1: return static_cast<int16_t>(rng.range(-3276, 3276));
        case 2: return kExtremes[rng.range(0, 11)];
        default: return static_cast<int16_t>(rng.range(-32768, 32767));
    }
}

// A byte step for rows of `rowBytes` bytes: dense, padded (odd at times) or negative.
int32_t pickStep(Rng& rng, int rowBytes) {
    switch (rng.range(0, 3)) {
        case 0: return rowBytes;
        case 1: return static_cast<int32_t>(rowBytes + rng.range(1, 40));
        case 2: return static_cast<int32_t>(-(rowBytes + rng.range(0, 40)));
        default: return static_cast<int32_t>(-(rowBytes + 2 * rng.range(0, 10) + 1));
    }
}

// A 16-bit source of `rows` rows of `cols` values with its own canvas.
struct Source {
    Source(Rng& rng, int rows, int cols, int kind, int front)
        : step(pickStep(rng, 2 * cols)), canvas(Extent{}.rows(step, 0, rows - 1, 0, 2 * cols - 1), front) {
        canvas.randomize(rng);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) canvas.set16(offset(r, c), sampleValue(rng, kind));
    }
    int64_t offset(int r, int c) const { return int64_t{step} * r + 2 * c; }
    int16_t get(int r, int c) const { return canvas.get16(offset(r, c)); }
    void expect(int r, int c, int16_t v) { canvas.expect16(offset(r, c), v); }
    int16_t* ptr() { return canvas.origin16(); }

    int32_t step;
    Canvas canvas;
};

// The 8-bit destination: rows r0..r1, bytes c0..c1 around its pointer.
struct Dest {
    Dest(Rng& rng, int r0, int r1, int c0, int c1, int front)
        : step(pickStep(rng, c1 - c0 + 1)), canvas(Extent{}.rows(step, r0, r1, c0, c1), front) {
        canvas.randomize(rng);
    }
    void expect(int r, int c, int32_t v) { canvas.expect8(int64_t{step} * r + c, clampByte(v)); }
    uint8_t* ptr() { return canvas.origin(); }

    int32_t step;
    Canvas canvas;
};

// ---- Edges through the model ----

// A horizontal edge of `cols` columns from column c0: x0, x1 from the upper
// rows, x2, x3 from the lower ones, r0 4 in even columns; outputs to
// destination rows -2..1 at byte `planes * c + plane`.
void modelHorEdge(OverlapOrder o, const Source& up, const Source& low, Dest& dst, int c0, int cols, int planes,
                  int plane) {
    for (int c = c0; c < c0 + cols; ++c) {
        const Quad x = {up.get(0, c), up.get(1, c), low.get(0, c), low.get(1, c)};
        const Quad y = overlap(o, x, c % 2 == 0 ? 4 : 3);
        for (int k = 0; k < 4; ++k) dst.expect(k - 2, planes * c + plane, y[k]);
    }
}

// One row of a vertical edge: x0, x1 of row lr of the left block and x2, x3
// of row rr of the right block, results back there and to destination row
// dr, byte pairs -2..1 (`planes` bytes each).
void modelVerRow(OverlapOrder o, Source& left, int lr, Source& right, int rr, Dest& dst, int dr, int16_t r0, int planes,
                 int plane) {
    const Quad x = {left.get(lr, 0), left.get(lr, 1), right.get(rr, 0), right.get(rr, 1)};
    const Quad y = overlap(o, x, r0);
    left.expect(lr, 0, y[0]);
    left.expect(lr, 1, y[1]);
    right.expect(rr, 0, y[2]);
    right.expect(rr, 1, y[3]);
    for (int k = 0; k < 4; ++k) dst.expect(dr, planes * (k - 2) + plane, y[k]);
}

::testing::AssertionResult allMatch(std::initializer_list<const Canvas*> canvases) {
    for (const Canvas* c : canvases)
        if (auto r = c->matches(); !r) return r;
    return ::testing::AssertionSuccess();
}

int16_t alternating(int row) { return row % 2 == 0 ? 4 : 3; }

constexpr int kRounds = 400;

// Runs body(rng, kind, i) for `rounds` seeds from firstSeed, each with its
// source value kind; stops at the first fatal failure.
template <typename Body>
void forRounds(uint64_t firstSeed, int rounds, Body body) {
    for (int i = 0; i < rounds; ++i) {
        const uint64_t seed = firstSeed + static_cast<uint64_t>(i);
        SCOPED_TRACE(qevtest::seedTrace(seed));
        Rng rng(seed);
        const int kind = static_cast<int>(rng.range(0, 3));
        body(rng, kind, i);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(Vc1Overlap, ChromaHorizontalEdgeMatchesModel) {
    forRounds(1000, kRounds, [](Rng& rng, int kind, int) {
        Source up(rng, 2, 8, kind, 16), low(rng, 2, 8, kind, 16);
        Dest dst(rng, -2, 1, 0, 7, 16);
        modelHorEdge(OverlapOrder::HorC1, up, low, dst, 0, 8, 1, 0);
        ASSERT_EQ(qeviSmoothingChroma_HorEdge_VC1_16s8u_C1R(up.ptr(), up.step, low.ptr(), low.step, dst.ptr(),
                                                            dst.step),
                  QEV_OK);
        ASSERT_TRUE(allMatch({&up.canvas, &low.canvas, &dst.canvas}));
    });
}

TEST(Vc1Overlap, ChromaHorizontalEdgeInterleavedMatchesModel) {
    forRounds(2000, kRounds, [](Rng& rng, int kind, int) {
        Source upU(rng, 2, 8, kind, 16), lowU(rng, 2, 8, kind, 16), upV(rng, 2, 8, kind, 16), lowV(rng, 2, 8, kind, 16);
        Dest dst(rng, -2, 1, 0, 15, 16);
        modelHorEdge(OverlapOrder::HorC2, upU, lowU, dst, 0, 8, 2, 0);
        modelHorEdge(OverlapOrder::HorC2, upV, lowV, dst, 0, 8, 2, 1);
        ASSERT_EQ(qeviSmoothingChroma_HorEdge_VC1_16s8u_P2C2R(upU.ptr(), upU.step, lowU.ptr(), lowU.step, upV.ptr(),
                                                              upV.step, lowV.ptr(), lowV.step, dst.ptr(), dst.step),
                  QEV_OK);
        ASSERT_TRUE(allMatch({&upU.canvas, &lowU.canvas, &upV.canvas, &lowV.canvas, &dst.canvas}));
    });
}

TEST(Vc1Overlap, ChromaVerticalEdgeMatchesModelAndWritesBack) {
    forRounds(3000, kRounds, [](Rng& rng, int kind, int) {
        Source left(rng, 8, 2, kind, 16), right(rng, 8, 2, kind, 16);
        Dest dst(rng, 0, 7, -2, 1, 16);
        for (int r = 0; r < 8; ++r) modelVerRow(OverlapOrder::VerC1, left, r, right, r, dst, r, alternating(r), 1, 0);
        ASSERT_EQ(qeviSmoothingChroma_VerEdge_VC1_16s8u_C1R(left.ptr(), left.step, right.ptr(), right.step, dst.ptr(),
                                                            dst.step),
                  QEV_OK);
        ASSERT_TRUE(allMatch({&left.canvas, &right.canvas, &dst.canvas}));
    });
}

TEST(Vc1Overlap, ChromaVerticalEdgeInterleavedMatchesModelAndWritesBack) {
    forRounds(4000, kRounds, [](Rng& rng, int kind, int) {
        Source leftU(rng, 8, 2, kind, 16), rightU(rng, 8, 2, kind, 16);
        Source leftV(rng, 8, 2, kind, 16), rightV(rng, 8, 2, kind, 16);
        Dest dst(rng, 0, 7, -4, 3, 16);
        for (int r = 0; r < 8; ++r) {
            modelVerRow(OverlapOrder::VerC2, leftU, r, rightU, r, dst, r, alternating(r), 2, 0);
            modelVerRow(OverlapOrder::VerC2, leftV, r, rightV, r, dst, r, alternating(r), 2, 1);
        }
        ASSERT_EQ(qeviSmoothingChroma_VerEdge_VC1_16s8u_P2C2R(leftU.ptr(), leftU.step, rightU.ptr(), rightU.step,
                                                              leftV.ptr(), leftV.step, rightV.ptr(), rightV.step,
                                                              dst.ptr(), dst.step),
                  QEV_OK);
        ASSERT_TRUE(allMatch({&leftU.canvas, &rightU.canvas, &leftV.canvas, &rightV.canvas, &dst.canvas}));
    });
}

// Edge flags: the listed ones, then any value (bits beyond 0..3 included).
int32_t pickFlags(Rng& rng, int i) {
    static constexpr int32_t kFlags[] = {0, 1, 2, 3, 4, 8, 12, 5, 15, 0x10, -1, 0x7FFFFFF0};
    return i < 24 ? kFlags[i % 12] : static_cast<int32_t>(rng.next());
}

TEST(Vc1Overlap, LumaHorizontalEdgeHalvesByFlags) {
    forRounds(5000, kRounds, [](Rng& rng, int kind, int i) {
        const int32_t flags = pickFlags(rng, i);
        SCOPED_TRACE("flags " + std::to_string(flags));
        Source up(rng, 2, 16, kind, 16), low(rng, 2, 16, kind, 16);
        Dest dst(rng, -2, 1, 0, 15, 16);
        if (flags & 3) modelHorEdge(OverlapOrder::HorC1, up, low, dst, 0, 8, 1, 0);
        if (flags & 12) modelHorEdge(OverlapOrder::HorC1, up, low, dst, 8, 8, 1, 0);
        ASSERT_EQ(qeviSmoothingLuma_HorEdge_VC1_16s8u_C1R(up.ptr(), up.step, low.ptr(), low.step, dst.ptr(), dst.step,
                                                          flags),
                  QEV_OK);
        ASSERT_TRUE(allMatch({&up.canvas, &low.canvas, &dst.canvas}));
    });
}

// The rows of a vertical luma edge by field mode: (left row, right row,
// destination row, r0) for each smoothed row.
struct VerRow {
    int left, right, dst;
    int16_t r0;
};
std::vector<VerRow> lumaVerRows(int32_t mode, int32_t flags) {
    std::vector<VerRow> rows;
    if (flags == 0) return rows;
    if (mode == 0) {
        for (int h = 0; h < 2; ++h)
            if (flags & (h ? 12 : 3))
                for (int i = 0; i < 8; ++i) rows.push_back({8 * h + i, 8 * h + i, 8 * h + i, alternating(i)});
    } else if (mode >= 1 && mode <= 3) {
        for (int f = 0; f < 2; ++f)
            for (int i = 0; i < 8; ++i)
                rows.push_back({mode == 1 ? 2 * i + f : 8 * f + i, mode == 2 ? 2 * i + f : 8 * f + i, 2 * i + f,
                                static_cast<int16_t>(f == 0 ? 4 : 3)});
    }
    return rows;
}

TEST(Vc1Overlap, LumaVerticalEdgeByFieldModeAndFlags) {
    static constexpr int32_t kModes[] = {0, 1, 2, 3, 4, -1, INT32_MIN, 0x10001};
    forRounds(6000, 2 * kRounds, [](Rng& rng, int kind, int i) {
        const int32_t mode = i < 96 ? kModes[i % 8] : kModes[rng.range(0, 3 + (i % 2) * 4)];
        const int32_t flags = pickFlags(rng, i / 8);
        SCOPED_TRACE("mode " + std::to_string(mode) + ", flags " + std::to_string(flags));
        Source left(rng, 16, 2, kind, 16), right(rng, 16, 2, kind, 16);
        Dest dst(rng, 0, 15, -2, 1, 16);
        for (const VerRow& v : lumaVerRows(mode, flags))
            modelVerRow(OverlapOrder::VerC1, left, v.left, right, v.right, dst, v.dst, v.r0, 1, 0);
        ASSERT_EQ(qeviSmoothingLuma_VerEdge_VC1_16s8u_C1R(left.ptr(), left.step, right.ptr(), right.step, dst.ptr(),
                                                          dst.step, mode, flags),
                  QEV_OK);
        ASSERT_TRUE(allMatch({&left.canvas, &right.canvas, &dst.canvas}));
    });
}

// Mode 3 spelled out on flat rows (a flat row keeps its value): source rows
// 0..7 of both blocks go to destination rows 0, 2, .., 14 and rows 8..15 to
// rows 1, 3, .., 15; the blocks keep their rows.
TEST(Vc1Overlap, LumaVerticalFrameReadFieldWrite) {
    Rng rng(4);
    Source left(rng, 16, 2, 0, 16), right(rng, 16, 2, 0, 16);
    Dest dst(rng, 0, 15, -2, 1, 16);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 2; ++c) {
            left.canvas.set16(left.offset(r, c), static_cast<int16_t>(10 * r));
            right.canvas.set16(right.offset(r, c), static_cast<int16_t>(10 * r));
        }
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) {
            dst.expect(2 * i, k - 2, 10 * i);
            dst.expect(2 * i + 1, k - 2, 10 * (8 + i));
        }
    ASSERT_EQ(qeviSmoothingLuma_VerEdge_VC1_16s8u_C1R(left.ptr(), left.step, right.ptr(), right.step, dst.ptr(),
                                                      dst.step, 3, 4),
              QEV_OK);
    EXPECT_TRUE(allMatch({&left.canvas, &right.canvas, &dst.canvas}));
}

// The model against the filter's own values: worked examples, and every
// order equal to the exact filter wherever nothing saturates.
TEST(Vc1Overlap, ModelAgreesWithFilter) {
    constexpr OverlapOrder kOrders[] = {OverlapOrder::HorC1, OverlapOrder::VerC1, OverlapOrder::HorC2,
                                        OverlapOrder::VerC2};
    for (OverlapOrder o : kOrders) {
        EXPECT_EQ(overlap(o, {0, 0, 80, 80}, 4), (Quad{10, 20, 60, 70}));
        for (int16_t v : {0, 1, 128, 254, 255}) EXPECT_EQ(overlap(o, {v, v, v, v}, 3), (Quad{v, v, v, v}));
    }
    Rng rng(77);
    for (int i = 0; i < 20000; ++i) {
        const std::array<int32_t, 4> x = {static_cast<int32_t>(rng.range(-3276, 3276)),
                                          static_cast<int32_t>(rng.range(-3276, 3276)),
                                          static_cast<int32_t>(rng.range(-3276, 3276)),
                                          static_cast<int32_t>(rng.range(-3276, 3276))};
        const int16_t r0 = rng.coin() ? 4 : 3;
        const auto exact = overlapExact(x, r0);
        for (OverlapOrder o : kOrders) {
            const Quad y = overlap(o, {static_cast<int16_t>(x[0]), static_cast<int16_t>(x[1]),
                                       static_cast<int16_t>(x[2]), static_cast<int16_t>(x[3])},
                                   r0);
            for (int k = 0; k < 4; ++k) ASSERT_EQ(y[k], exact[k]);
        }
    }
    // Beyond that range the orders part: 7 x wraps in one, saturates in another.
    EXPECT_NE(overlap(OverlapOrder::HorC1, {4682, 0, 0, 0}, 4), overlap(OverlapOrder::HorC2, {4682, 0, 0, 0}, 4));
}

// Negative results clamp to 0 and large ones to 255 in the 8-bit output,
// while the vertical edge keeps the unclamped values in the blocks.
TEST(Vc1Overlap, VerticalWriteBackIsUnclamped) {
    Rng rng(9);
    Source left(rng, 8, 2, 0, 16), right(rng, 8, 2, 0, 16);
    Dest dst(rng, 0, 7, -2, 1, 16);
    for (int r = 0; r < 8; ++r) {
        left.canvas.set16(left.offset(r, 0), -400);
        left.canvas.set16(left.offset(r, 1), -300);
        right.canvas.set16(right.offset(r, 0), 600);
        right.canvas.set16(right.offset(r, 1), 700);
    }
    ASSERT_EQ(qeviSmoothingChroma_VerEdge_VC1_16s8u_C1R(left.ptr(), left.step, right.ptr(), right.step, dst.ptr(),
                                                        dst.step),
              QEV_OK);
    for (int r = 0; r < 8; ++r) {
        const auto y = overlapExact({-400, -300, 600, 700}, alternating(r));
        EXPECT_EQ(left.get(r, 0), y[0]);
        EXPECT_EQ(left.get(r, 1), y[1]);
        EXPECT_EQ(right.get(r, 0), y[2]);
        EXPECT_EQ(right.get(r, 1), y[3]);
        const uint8_t* d = dst.ptr() + int64_t{dst.step} * r;
        EXPECT_EQ(d[-2], 0);
        EXPECT_EQ(d[-1], 0);
        EXPECT_EQ(d[0], 255);
        EXPECT_EQ(d[1], 255);
    }
}

// A null pointer in any position: -8 and nothing written.
TEST(Vc1Overlap, NullPointers) {
    Rng rng(3);
    Source a(rng, 16, 16, 0, 16), b(rng, 16, 16, 0, 16), c(rng, 16, 16, 0, 16), d(rng, 16, 16, 0, 16);
    Dest dst(rng, -2, 15, -4, 15, 16);
    const int32_t sa = a.step, sb = b.step, sc = c.step, sd = d.step, so = dst.step;
    // Argument `which` null: 0..3 the sources in order, 4 the destination.
    for (int which = 0; which < 5; ++which) {
        SCOPED_TRACE("null argument " + std::to_string(which));
        int16_t* p[4] = {a.ptr(), b.ptr(), c.ptr(), d.ptr()};
        uint8_t* o = which == 4 ? nullptr : dst.ptr();
        if (which < 4) p[which] = nullptr;
        EXPECT_EQ(qeviSmoothingChroma_HorEdge_VC1_16s8u_P2C2R(p[0], sa, p[1], sb, p[2], sc, p[3], sd, o, so),
                  QEV_ERR_NULL_PTR);
        EXPECT_EQ(qeviSmoothingChroma_VerEdge_VC1_16s8u_P2C2R(p[0], sa, p[1], sb, p[2], sc, p[3], sd, o, so),
                  QEV_ERR_NULL_PTR);
        if (which == 2 || which == 3) continue;  // the one-plane forms have two sources
        EXPECT_EQ(qeviSmoothingChroma_HorEdge_VC1_16s8u_C1R(p[0], sa, p[1], sb, o, so), QEV_ERR_NULL_PTR);
        EXPECT_EQ(qeviSmoothingChroma_VerEdge_VC1_16s8u_C1R(p[0], sa, p[1], sb, o, so), QEV_ERR_NULL_PTR);
        EXPECT_EQ(qeviSmoothingLuma_HorEdge_VC1_16s8u_C1R(p[0], sa, p[1], sb, o, so, 15), QEV_ERR_NULL_PTR);
        EXPECT_EQ(qeviSmoothingLuma_VerEdge_VC1_16s8u_C1R(p[0], sa, p[1], sb, o, so, 0, 15), QEV_ERR_NULL_PTR);
    }
    EXPECT_TRUE(allMatch({&a.canvas, &b.canvas, &c.canvas, &d.canvas, &dst.canvas}));
}

// A 16x16 macroblock of 16-bit samples: its inner vertical edge first (which
// writes back), then its inner horizontal edge, which must read the values the
// vertical pass left.
TEST(Vc1Overlap, VerticalThenHorizontalOverOneMacroblock) {
    Rng rng(21);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::array<int16_t, 256> mb{};
        for (int16_t& v : mb) v = static_cast<int16_t>(rng.range(-20, 275));
        std::array<int16_t, 256> model = mb;
        std::array<uint8_t, 256> pic{}, modelPic{};
        for (size_t i = 0; i < pic.size(); ++i) pic[i] = modelPic[i] = static_cast<uint8_t>(rng.next());
        // Vertical edge between columns 7 and 8, every row.
        for (int r = 0; r < 16; ++r) {
            int16_t* row = &model[16 * r];
            const auto y = overlap(OverlapOrder::VerC1, {row[6], row[7], row[8], row[9]}, alternating(r % 8));
            for (int k = 0; k < 4; ++k) {
                row[6 + k] = y[k];
                modelPic[16 * r + 6 + k] = clampByte(y[k]);
            }
        }
        // Horizontal edge between rows 7 and 8, every column, on the written-back values.
        for (int c = 0; c < 16; ++c) {
            const auto y = overlap(OverlapOrder::HorC1, {model[16 * 6 + c], model[16 * 7 + c], model[16 * 8 + c],
                                                         model[16 * 9 + c]},
                                   alternating(c % 8));
            for (int k = 0; k < 4; ++k) modelPic[16 * (6 + k) + c] = clampByte(y[k]);
        }
        ASSERT_EQ(qeviSmoothingLuma_VerEdge_VC1_16s8u_C1R(&mb[6], 32, &mb[8], 32, &pic[8], 16, 0, 15), QEV_OK);
        ASSERT_EQ(qeviSmoothingLuma_HorEdge_VC1_16s8u_C1R(&mb[16 * 6], 32, &mb[16 * 8], 32, &pic[16 * 8], 16, 15),
                  QEV_OK);
        EXPECT_EQ(mb, model);
        EXPECT_EQ(pic, modelPic);
    }
}

}  // namespace
