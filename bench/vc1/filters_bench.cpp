// VC-1 overlap smoothing, in-loop deblocking and range mapping: each export
// against a plain scalar loop of the same formulas, in the same run. Overlap:
// 64 edges of reconstructed intra samples; deblocking: every edge of one kind
// in a 64x64 plane of 8x8 blocks whose levels step around the thresholds;
// range mapping: a 640x360 plane.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/random.h"

namespace {

// Matters most for simple byte loops such as refRangeMap, which GCC could otherwise vectorize by
// itself and so spoil the scalar baseline.
#define QEV_SCALAR __attribute__((noinline, optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns")))

// ---- Overlap smoothing ----

// One edge's data: two 32x32 16-bit planes (64-byte rows), one of them the
// upper or left block pair; the edge is between rows (columns) 15 and 16.
constexpr int kEdges = 64;
// The stride counts int16_t values, while the exports and at16 take steps in bytes. kOvStep is the
// same distance in bytes, 64.
constexpr int kOvStride = 32;  // values
constexpr int32_t kOvStep = 2 * kOvStride;

// Holds two planes per edge, each 32 rows of 32 values, so one edge takes 4 KiB of source and 2
// KiB of destination. The fixed seed makes the samples repeatable.
struct OverlapData {
    OverlapData() : src(static_cast<size_t>(kEdges) * 2 * 32 * kOvStride), dst(static_cast<size_t>(kEdges) * 2 * 32 * 32) {
        qevtest::Rng rng(17);
        // 256 consecutive values are eight full rows of a plane, so levels change between rows 15
        // and 16. Some levels lie below 0 or above 255, which makes the clipping to 8 bits do real
        // work.
        for (size_t b = 0; b < src.size() / 256; ++b) {  // 16x16 tiles of one level each
            const int base = static_cast<int>(rng.range(-20, 275));
            for (int i = 0; i < 256; ++i) src[256 * b + i] = static_cast<int16_t>(base + rng.range(-10, 10));
        }
    }
    // Plane p (0, 1) of edge e, and its destination (32-byte rows).
    int16_t* plane(int e, int p) { return &src[(2 * static_cast<size_t>(e) + p) * 32 * kOvStride]; }
    // The two planes of an edge lie next to each other, as in plane(). The interleaved cases write
    // both components into the output of plane 0.
    uint8_t* out(int e, int p) { return &dst[(2 * static_cast<size_t>(e) + p) * 32 * 32]; }
    std::vector<int16_t> src;
    std::vector<uint8_t> dst;
};

// The step is in bytes, so the pointer is moved as a byte pointer. The step must be even to keep
// the int16_t access aligned.
inline int16_t* at16(int16_t* p, ptrdiff_t stepBytes, int r) {
    return reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(p) + stepBytes * r);
}
inline uint8_t clip8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The weights of each output add up to 8, so a flat area passes unchanged. With r0 = 4, samples
// 100, 100, 120, 120 become 103, 105, 115, 117, spreading the step of 20 over the four. The
// rounding terms r0 and r1 add up to 7 and swap when r0 goes from 4 to 3.
inline void filter4(int x0, int x1, int x2, int x3, int r0, int y[4]) {
    const int r1 = 7 - r0;
    y[0] = (7 * x0 + x3 + r0) >> 3;
    y[1] = (-x0 + 7 * x1 + x2 + x3 + r1) >> 3;
    y[2] = (x0 + x1 + 7 * x2 - x3 + r0) >> 3;
    y[3] = (x0 + 7 * x3 + r1) >> 3;
}

// 8 columns of a horizontal edge; destination bytes `planes` apart.
QEV_SCALAR void refHorEdge(const int16_t* up, const int16_t* low, ptrdiff_t step, uint8_t* dst, ptrdiff_t dstStep,
                           int planes) {
    // up is the first of the two rows above the edge and low the first row below it. dst points at
    // the row below the edge, so k - 2 covers the two rows before it and the two from it on. The
    // source is only read; the casts merely satisfy at16.
    for (int c = 0; c < 8; ++c) {
        int y[4];
        filter4(up[c], at16(const_cast<int16_t*>(up), step, 1)[c], low[c], at16(const_cast<int16_t*>(low), step, 1)[c],
                c % 2 == 0 ? 4 : 3, y);
        for (int k = 0; k < 4; ++k) dst[(k - 2) * dstStep + planes * c] = clip8(y[k]);
    }
}

// 8 rows of a vertical edge with r0 by selector (0 alternating, 1 threes, 2 fours), written back.
QEV_SCALAR void refVerEdge(int16_t* left, ptrdiff_t lStep, int16_t* right, ptrdiff_t rStep, uint8_t* dst,
                           ptrdiff_t dstStep, int selector, int planes) {
    // left points at the first of the two columns before the edge and right at the first one after
    // it. Their steps are separate so that the two sides can be walked in different row orders, as
    // the field case does.
    for (int r = 0; r < 8; ++r) {
        int16_t* l = at16(left, lStep, r);
        int16_t* q = at16(right, rStep, r);
        const int r0 = selector == 0 ? (r % 2 == 0 ? 4 : 3) : (selector == 1 ? 3 : 4);
        int y[4];
        filter4(l[0], l[1], q[0], q[1], r0, y);
        // The 16-bit samples are stored without clipping and only the destination bytes are
        // clipped. Since the source changes, later passes of the benchmark filter samples that are
        // already smoothed.
        l[0] = static_cast<int16_t>(y[0]);
        l[1] = static_cast<int16_t>(y[1]);
        q[0] = static_cast<int16_t>(y[2]);
        q[1] = static_cast<int16_t>(y[3]);
        for (int k = 0; k < 4; ++k) dst[r * dstStep + planes * (k - 2)] = clip8(y[k]);
    }
}

enum OverlapCase { kOvChromaHor, kOvChromaHorUV, kOvChromaVer, kOvChromaVerUV, kOvLumaHor, kOvLumaVer, kOvLumaVerField };

// One template serves the seven cases. The case is resolved with if constexpr, so no selection
// takes place inside the timed loops.
template <OverlapCase C>
void BM_Vc1Overlap(benchmark::State& state) {
    OverlapData d;
    // Horizontal edges: rows 14, 15 over 16, 17; vertical: columns 14, 15 left of 16, 17.
    auto up = [&](int e, int p) { return d.plane(e, p) + 14 * kOvStride; };
    auto low = [&](int e, int p) { return d.plane(e, p) + 16 * kOvStride; };
    auto left = [&](int e, int p) { return d.plane(e, p) + 14; };
    auto right = [&](int e, int p) { return d.plane(e, p) + 16; };
    // The destination points at the first row or column after the edge, and the filters also write
    // two before it. Offset 16 leaves room for that.
    auto hdst = [&](int e) { return d.out(e, 0) + 16 * 32; };
    auto vdst = [&](int e) { return d.out(e, 0) + 16; };
    qevbench::compare(
        state,
        [&] {
            for (int e = 0; e < kEdges; ++e) {
                if constexpr (C == kOvChromaHor)
                    qeviSmoothingChroma_HorEdge_VC1_16s8u_C1R(up(e, 0), kOvStep, low(e, 0), kOvStep, hdst(e), 32);
                else if constexpr (C == kOvChromaHorUV)
                    qeviSmoothingChroma_HorEdge_VC1_16s8u_P2C2R(up(e, 0), kOvStep, low(e, 0), kOvStep, up(e, 1),
                                                                kOvStep, low(e, 1), kOvStep, hdst(e), 32);
                else if constexpr (C == kOvChromaVer)
                    qeviSmoothingChroma_VerEdge_VC1_16s8u_C1R(left(e, 0), kOvStep, right(e, 0), kOvStep, vdst(e), 32);
                else if constexpr (C == kOvChromaVerUV)
                    qeviSmoothingChroma_VerEdge_VC1_16s8u_P2C2R(left(e, 0), kOvStep, right(e, 0), kOvStep, left(e, 1),
                                                                kOvStep, right(e, 1), kOvStep, vdst(e), 32);
                else if constexpr (C == kOvLumaHor)
                    qeviSmoothingLuma_HorEdge_VC1_16s8u_C1R(up(e, 0), kOvStep, low(e, 0), kOvStep, hdst(e), 32, 15);
                else
                    qeviSmoothingLuma_VerEdge_VC1_16s8u_C1R(left(e, 0), kOvStep, right(e, 0), kOvStep, vdst(e), 32,
                                                            C == kOvLumaVer ? 0 : 1, 15);
            }
            // Makes the compiler assume the written samples are read, so the filtering cannot be
            // dropped as unused.
            benchmark::ClobberMemory();
        },
        [&] {
            for (int e = 0; e < kEdges; ++e) {
                if constexpr (C == kOvChromaHor) {
                    refHorEdge(up(e, 0), low(e, 0), kOvStep, hdst(e), 32, 1);
                } else if constexpr (C == kOvChromaHorUV) {
                    // For interleaved output the first component goes to even bytes and the
                    // second, from plane 1, starts one byte later. Both step by 2, so eight
                    // columns of each fill 16 bytes.
                    refHorEdge(up(e, 0), low(e, 0), kOvStep, hdst(e), 32, 2);
                    refHorEdge(up(e, 1), low(e, 1), kOvStep, hdst(e) + 1, 32, 2);
                } else if constexpr (C == kOvChromaVer) {
                    refVerEdge(left(e, 0), kOvStep, right(e, 0), kOvStep, vdst(e), 32, 0, 1);
                } else if constexpr (C == kOvChromaVerUV) {
                    refVerEdge(left(e, 0), kOvStep, right(e, 0), kOvStep, vdst(e), 32, 0, 2);
                    refVerEdge(left(e, 1), kOvStep, right(e, 1), kOvStep, vdst(e) + 1, 32, 0, 2);
                } else if constexpr (C == kOvLumaHor) {
                    refHorEdge(up(e, 0), low(e, 0), kOvStep, hdst(e), 32, 1);
                    // A luma edge is two runs of eight. The rounding alternation starts again at
                    // column 8, which is even, so it continues the pattern of the first run.
                    refHorEdge(up(e, 0) + 8, low(e, 0) + 8, kOvStep, hdst(e) + 8, 32, 1);
                } else if constexpr (C == kOvLumaVer) {
                    refVerEdge(left(e, 0), kOvStep, right(e, 0), kOvStep, vdst(e), 32, 0, 1);
                    refVerEdge(at16(left(e, 0), kOvStep, 8), kOvStep, at16(right(e, 0), kOvStep, 8), kOvStep,
                               vdst(e) + 8 * 32, 32, 0, 1);
                } else {  // field mode 1: left block as fields, destination as fields
                    // The even rows of the left block meet rows 0..7 of the right block and go to
                    // even destination rows, with r0 = 4. The odd left rows meet right rows 8..15
                    // and go to odd destination rows, with r0 = 3. Doubling the left and
                    // destination steps picks out the fields.
                    refVerEdge(left(e, 0), 2 * kOvStep, right(e, 0), kOvStep, vdst(e), 64, 2, 1);
                    refVerEdge(at16(left(e, 0), kOvStep, 1), 2 * kOvStep, at16(right(e, 0), kOvStep, 8), kOvStep,
                               vdst(e) + 32, 64, 1, 1);
                }
            }
            benchmark::ClobberMemory();
        },
        kEdges * (C == kOvChromaHor || C == kOvChromaVer ? 8 : 16) * 4);
}
BENCHMARK(BM_Vc1Overlap<kOvChromaHor>)->Name("BM_Vc1OverlapChromaHorEdge");
BENCHMARK(BM_Vc1Overlap<kOvChromaHorUV>)->Name("BM_Vc1OverlapChromaHorEdgeUV");
BENCHMARK(BM_Vc1Overlap<kOvChromaVer>)->Name("BM_Vc1OverlapChromaVerEdge");
BENCHMARK(BM_Vc1Overlap<kOvChromaVerUV>)->Name("BM_Vc1OverlapChromaVerEdgeUV");
BENCHMARK(BM_Vc1Overlap<kOvLumaHor>)->Name("BM_Vc1OverlapLumaHorEdge");
BENCHMARK(BM_Vc1Overlap<kOvLumaVer>)->Name("BM_Vc1OverlapLumaVerEdge");
BENCHMARK(BM_Vc1Overlap<kOvLumaVerField>)->Name("BM_Vc1OverlapLumaVerEdgeField");

// ---- Deblocking ----

constexpr int kPlane = 64;
constexpr int32_t kPq = 12;

// 8x8 blocks (8 samples of one plane wide; planes interleaved when two)
// whose levels differ by steps around the thresholds, with a little noise.
std::vector<uint8_t> blockPlane(int planes) {
    // The number of planes is the seed, so the one-plane and two-plane pictures differ but repeat
    // from run to run.
    qevtest::Rng rng(planes);
    const int blocks = kPlane / 8;
    std::vector<int> level(static_cast<size_t>(blocks * blocks * 2));
    // Levels stay within about 40 of 128, so neighbouring blocks may differ by less or by much
    // more than the filter's threshold and the edges take different branches.
    for (int& l : level) l = 128 + static_cast<int>(rng.range(-3 * kPq - 4, 3 * kPq + 4));
    std::vector<uint8_t> p(kPlane * kPlane);
    for (int y = 0; y < kPlane; ++y)
        for (int x = 0; x < kPlane; ++x) {
            // With two planes, even bytes belong to one and odd bytes to the other. Halving x
            // gives the sample's column, so a block of 8 samples spans 16 bytes.
            const int pl = planes == 2 ? x & 1 : 0, col = planes == 2 ? x >> 1 : x;
            const int v = level[static_cast<size_t>(((y / 8) * blocks + col / 8) * 2 + pl)] + static_cast<int>(rng.range(-1, 1));
            p[static_cast<size_t>(kPlane * y + x)] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    return p;
}

// One line across the edge at q (samples `across` apart); true when it passes.
inline bool refLine(uint8_t* q, ptrdiff_t across, int pq) {
    // Example with pq = 12 and flat blocks of 128 and 138: a0 = (-20 + 50 + 4) >> 3 = 4, clip = -5
    // and a3 = 0. Then d = 5 * (0 - 4) / 8 = -2, and the samples next to the edge become 130 and
    // 136. Eight samples are read but at most two are written.
    const int p1 = q[-4 * across], p2 = q[-3 * across], p3 = q[-2 * across], p4 = q[-across];
    const int p5 = q[0], p6 = q[across], p7 = q[2 * across], p8 = q[3 * across];
    const int a0 = (2 * (p3 - p6) - 5 * (p4 - p5) + 4) >> 3;
    const int absA0 = std::abs(a0);
    if (absA0 >= pq) return false;
    const int clip = (p4 - p5) / 2;
    // A difference of 0 or 1 across the edge halves to zero, and the line counts as failed.
    if (clip == 0) return false;
    const int a1 = (2 * (p1 - p4) - 5 * (p2 - p3) + 4) >> 3;
    const int a2 = (2 * (p5 - p8) - 5 * (p6 - p7) + 4) >> 3;
    const int a3 = std::min(std::abs(a1), std::abs(a2));
    // The activity at the edge must exceed the smaller of the activities inside the two blocks;
    // otherwise the step is treated as picture content and left alone.
    if (a3 >= absA0) return false;
    int d = 5 * ((a0 < 0 ? -a3 : a3) - a0) / 8;
    // A correction pointing away from the step is dropped, but the line still passes and returns
    // true, so the other lines of its segment are still tested.
    if (d != 0 && (d < 0) == (clip < 0)) {
        // Limits the move to half the step, so the two samples cannot cross. Both results lie
        // between p4 and p5, which is why no clipping to 0..255 is needed.
        if (std::abs(d) > std::abs(clip)) d = clip;
        q[-across] = static_cast<uint8_t>(p4 - d);
        q[0] = static_cast<uint8_t>(p5 + d);
    }
    return true;
}

// A segment of 4 positions `along` apart: the third decides.
QEV_SCALAR void refSegment(uint8_t* q, ptrdiff_t along, ptrdiff_t across, int pq) {
    // The third line must run first, as its result decides whether the other three are looked at.
    // They then apply their own tests and their results are ignored. Lines do not share samples,
    // so filtering the third early does not change what the others read.
    if (!refLine(q + 2 * along, across, pq)) return;
    refLine(q, across, pq);
    refLine(q + along, across, pq);
    refLine(q + 3 * along, across, pq);
}

enum DeblockCase { kLumaHor, kLumaVer, kChromaHor, kChromaVer, kChromaHorUV, kChromaVerUV };

template <DeblockCase C>
void BM_Vc1Deblock(benchmark::State& state) {
    constexpr bool uv = C == kChromaHorUV || C == kChromaVerUV;
    constexpr bool hor = C == kLumaHor || C == kChromaHor || C == kChromaHorUV;
    constexpr int along = C == kLumaHor || C == kLumaVer || uv ? 16 : 8;  // bytes (hor) or rows (ver)
    const std::vector<uint8_t> pristine = blockPlane(uv ? 2 : 1);
    // A ring of copies: each pass filters one and then restores the one half
    // the ring ahead, so that no edge is read right after its restoring copy.
    // Slots are not a multiple of 4 KiB apart, so the copy's stores never
    // alias the loads of the plane being filtered.
    constexpr int kRing = 8;
    // A plane is 4096 bytes and the gap 1088, so slots are 5184 bytes apart.
    const size_t slot = pristine.size() + 17 * 64;
    std::vector<uint8_t> ring(kRing * slot);
    // Each slot has to start as a clean copy, because the first four passes filter slots 0 to 3
    // before any restoring copy reaches them.
    for (int i = 0; i < kRing; ++i) std::memcpy(&ring[i * slot], pristine.data(), pristine.size());
    // Edge origins: horizontal edges on rows 8..56 every `along` bytes; vertical
    // edges on columns 8..56 (16, 32, 48 interleaved) every `along` rows.
    std::vector<ptrdiff_t> edges;
    // Each line reaches four samples to either side of its edge, and edges of one plane are eight
    // samples apart. The lines of neighbouring edges therefore do not overlap, the order of the
    // edges does not matter, and starting at the first inner edge keeps reads inside the plane.
    for (int e = uv && !hor ? 16 : 8; e < kPlane; e += uv && !hor ? 16 : 8)
        for (int s = 0; s < kPlane; s += along) edges.push_back(hor ? kPlane * e + s : kPlane * s + e);
    int pass = 0;
    // Pass n filters slot n % 8 and restores the one four ahead, which is filtered again at pass n
    // + 4. Both sides share the counter and the ring and pay for one copy per pass, so the ring
    // stays consistent when timing moves from the reference to the export.
    auto next = [&] {
        uint8_t* plane = &ring[(pass % kRing) * slot];
        std::memcpy(&ring[((pass + kRing / 2) % kRing) * slot], pristine.data(), pristine.size());
        ++pass;
        return plane;
    };
    qevbench::compare(
        state,
        [&] {
            uint8_t* plane = next();
            for (ptrdiff_t o : edges) {
                uint8_t* q = plane + o;
                if constexpr (C == kLumaHor) qeviFilterDeblockingLuma_HorEdge_VC1_8u_C1IR(q, kPq, kPlane, 0);
                else if constexpr (C == kLumaVer) qeviFilterDeblockingLuma_VerEdge_VC1_8u_C1IR(q, kPq, kPlane, 0);
                else if constexpr (C == kChromaHor) qeviFilterDeblockingChroma_HorEdge_VC1_8u_C1IR(q, kPq, kPlane, 0);
                else if constexpr (C == kChromaVer) qeviFilterDeblockingChroma_VerEdge_VC1_8u_C1IR(q, kPq, kPlane, 0);
                else if constexpr (C == kChromaHorUV) qeviFilterDeblockingChroma_HorEdge_VC1_8u_C2IR(q, kPq, kPlane, 0, 0);
                else qeviFilterDeblockingChroma_VerEdge_VC1_8u_C2IR(q, kPq, kPlane, 0, 0);
            }
            benchmark::ClobberMemory();
        },
        [&] {
            uint8_t* plane = next();
            for (ptrdiff_t o : edges) {
                // alongStep moves along the edge and across moves over it. For interleaved planes,
                // whichever of them runs horizontally is 2, to stay within one component.
                const ptrdiff_t alongStep = hor ? (uv ? 2 : 1) : kPlane, across = hor ? kPlane : (uv ? 2 : 1);
                // Covers what one export call does: four segments, or 16 positions, for luma, and
                // two segments, or 8 positions, for each chroma plane. p selects the component by
                // its byte offset.
                for (int p = 0; p < (uv ? 2 : 1); ++p)
                    for (int s = 0; s < (C == kLumaHor || C == kLumaVer ? 4 : 2); ++s)
                        refSegment(plane + o + p + 4 * s * alongStep, alongStep, across, kPq);
            }
            benchmark::ClobberMemory();
        },
        static_cast<int64_t>(edges.size()) * along * 8);
}
BENCHMARK(BM_Vc1Deblock<kLumaHor>)->Name("BM_Vc1DeblockLumaHorEdge");
BENCHMARK(BM_Vc1Deblock<kLumaVer>)->Name("BM_Vc1DeblockLumaVerEdge");
BENCHMARK(BM_Vc1Deblock<kChromaHor>)->Name("BM_Vc1DeblockChromaHorEdge");
BENCHMARK(BM_Vc1Deblock<kChromaVer>)->Name("BM_Vc1DeblockChromaVerEdge");
BENCHMARK(BM_Vc1Deblock<kChromaHorUV>)->Name("BM_Vc1DeblockChromaHorEdgeUV");
BENCHMARK(BM_Vc1Deblock<kChromaVerUV>)->Name("BM_Vc1DeblockChromaVerEdgeUV");

// ---- Range mapping ----

QEV_SCALAR void refRangeMap(const uint8_t* src, uint8_t* dst, int w, int h, int r) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Scales the distance from 128 by (r + 9) / 8. With r = 5 the factor is 1.75: 200
            // becomes ((72 * 14 + 4) >> 3) + 128 = 254, and 100 becomes 79. Samples above 200
            // exceed 255 and those below 55 fall under 0, so the clip is needed.
            const int v = ((((src[w * y + x] - 128) * (r + 9)) + 4) >> 3) + 128;
            dst[w * y + x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
}

void BM_Vc1RangeMapping(benchmark::State& state) {
    constexpr int w = 640, h = 360;
    std::vector<uint8_t> src(w * h), dst(w * h);
    qevtest::Rng rng(8);
    // Random bytes cover the full range, so both clipping ends occur in the source, in an order
    // the branch predictor cannot easily follow.
    for (uint8_t& v : src) v = static_cast<uint8_t>(rng.next());
    qevbench::compare(
        state,
        [&] {
            // The 5 must equal the r given to the scalar loop below. Source and destination are
            // separate, so repeated passes map the same input again.
            qeviRangeMapping_VC1_8u_C1R(src.data(), w, dst.data(), w, {w, h}, 5);
            benchmark::ClobberMemory();
        },
        [&] {
            refRangeMap(src.data(), dst.data(), w, h, 5);
            benchmark::ClobberMemory();
        },
        w * h);
}
BENCHMARK(BM_Vc1RangeMapping);

}  // namespace
