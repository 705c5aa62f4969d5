// VC-1 quarter-sample interpolation against plain scalar loops of the same
// formulas, in the same run: bicubic 16x16 and bilinear 8x8 at every position,
// the other sizes and interleaved U/V cycling through all 16 positions and both
// roundings; the intensity-compensated functions on an interior block with
// tables and on a block across the frame's corner without.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/random.h"

namespace {

// Keeps the baselines out of line and as plain loops. Without these options GCC could turn them
// into SIMD code or memcpy calls, and the comparison would no longer be against scalar code.
#define QEV_SCALAR __attribute__((noinline, optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns")))

constexpr int32_t kStep = 64;
constexpr int kRows = 64;

struct Planes {
    Planes() : src(kStep * kRows), dst(kStep * 32), dstRef(kStep * 32) {
        qevtest::Rng rng(3);
        // A smooth picture with some edges.
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kStep; ++x)
                src[y * kStep + x] = static_cast<uint8_t>(((x * 5 + y * 3) & 0xFF) ^ (((x / 9 + y / 7) & 1) * 0x60) ^
                                                          static_cast<uint8_t>(rng.range(0, 7)));
    }
    const uint8_t* at(int x, int y) const { return src.data() + y * kStep + x; }
    std::vector<uint8_t> src, dst, dstRef;
};

// Built on first use and shared by the benchmarks here, so each one overwrites the output of the
// one before.
Planes& planes() {
    static Planes p;
    return p;
}

inline uint8_t clip8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Bilinear over Wb bytes a row, neighbours dist bytes apart.
QEV_SCALAR void scalarBilinear(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int wb, int h, int dist, int dx,
                               int dy, int r) {
    // The weights sum to 16 at each position: for dx 1, dy 3 they are 3, 1, 9 and 3.
    const int w00 = (4 - dx) * (4 - dy), w01 = dx * (4 - dy), w10 = (4 - dx) * dy, w11 = dx * dy;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < wb; ++x) {
            const uint8_t* p = s + y * ss + x;
            // A neighbour with zero weight is not read, so a full-sample direction needs no extra
            // column or row.
            const int v = w00 * p[0] + (dx ? w01 * p[dist] : 0) + (dy ? w10 * p[ss] : 0) +
                          (dx && dy ? w11 * p[ss + dist] : 0);
            // r lowers the bias from 8 to 7, which matters only for exact halves: v = 24 gives 2
            // with r 0 and 1 with r 1. No clip is needed, since the largest result is (16 * 255 +
            // 8) >> 4 = 255.
            d[y * ds + x] = static_cast<uint8_t>((v + 8 - r) >> 4);
        }
}

// Indexed by quarter-sample offset. Rows 1 and 3 mirror each other and sum to 64, row 2 sums to
// 16, hence the one-pass shifts of 6 and 4. Row 0 only keeps the index direct; scalarBicubic reads
// no tap from it.
constexpr int kTaps[4][4] = {{0, 0, 0, 0}, {-4, 53, 18, -3}, {-1, 9, 9, -1}, {-3, 18, 53, -4}};

QEV_SCALAR void scalarBicubic(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int w, int h, int dx, int dy,
                              int R) {
    const int* tx = kTaps[dx];
    const int* ty = kTaps[dy];
    if (dx == 0 && dy == 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) d[y * ds + x] = s[y * ss + x];
    } else if (dx == 0) {
        const int sh = dy == 2 ? 4 : 6;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = s + y * ss + x;
                const int v = ty[0] * p[-ss] + ty[1] * p[0] + ty[2] * p[ss] + ty[3] * p[2 * ss];
                // R moves the vertical and horizontal biases in opposite directions: at a half
                // position it is 7 + R here and 8 - R in the horizontal case. Negative taps can
                // push the result outside 0 to 255, hence the clip.
                d[y * ds + x] = clip8((v + (1 << (sh - 1)) - 1 + R) >> sh);
            }
    } else if (dy == 0) {
        const int sh = dx == 2 ? 4 : 6;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = s + y * ss + x;
                const int v = tx[0] * p[-1] + tx[1] * p[0] + tx[2] * p[1] + tx[3] * p[2];
                d[y * ds + x] = clip8((v + (1 << (sh - 1)) - R) >> sh);
            }
    } else {
        // Removes the gain that the fixed final shift of 7 leaves over. Two half positions have
        // gain 16 * 16 = 2^8, so s1 is 1; a half and a quarter give 2^10 and 3; two quarters give
        // 2^12 and 5.
        const int s1 = ((dx == 2 ? 1 : 5) + (dy == 2 ? 1 : 5)) >> 1;
        // Each row holds w + 3 columns, one left of the block and two right of it for the
        // horizontal taps, with column x stored at x + 1. Blocks wider or taller than 16 would
        // overrun it.
        int inter[16][19];
        for (int y = 0; y < h; ++y)
            for (int x = -1; x <= w + 1; ++x) {
                const uint8_t* p = s + y * ss + x;
                const int v = ty[0] * p[-ss] + ty[1] * p[0] + ty[2] * p[ss] + ty[3] * p[2 * ss];
                // Stays signed and unclipped, so overshoot from the vertical pass still reaches
                // the horizontal one.
                inter[y][x + 1] = (v + (1 << (s1 - 1)) - 1 + R) >> s1;
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int* i = &inter[y][x + 1];
                const int v = tx[0] * i[-1] + tx[1] * i[0] + tx[2] * i[1] + tx[3] * i[2];
                d[y * ds + x] = clip8((v + 64 - R) >> 7);
            }
    }
}

// The values travel as integer benchmark arguments and index kKindNames, so both must keep the
// same order.
enum Kind { kBicubic, kBilinear, kBilinearC2 };

StatusCode callInterp(Kind kind, const Vc1InterpolationParams* p) {
    if (kind == kBicubic) return qeviInterpolateQPBicubic_VC1_8u_C1R(p);
    if (kind == kBilinear) return qeviInterpolateQPBilinear_VC1_8u_C1R(p);
    return qeviInterpolateQPBilinear_VC1_8u_C2R(p);
}

// Interleaved U/V uses the bilinear loop with 2 * w bytes a row and neighbours 2 bytes apart, so U
// blends only with U and V with V.
void scalarInterp(Kind kind, const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int w, int h, int dx, int dy, int r) {
    if (kind == kBicubic) scalarBicubic(s, ss, d, ds, w, h, dx, dy, r);
    else if (kind == kBilinear) scalarBilinear(s, ss, d, ds, w, h, 1, dx, dy, r);
    else scalarBilinear(s, ss, d, ds, 2 * w, h, 2, dx, dy, r);
}

const char* kKindNames[3] = {"bicubic", "bilinear", "bilinear C2"};

// args: kind, width, height, position dx + 4 dy (16: all 16 and both roundings, cycled).
void BM_Vc1Interpolation(benchmark::State& state) {
    const Kind kind = static_cast<Kind>(state.range(0));
    const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    const int pos = static_cast<int>(state.range(3));
    Planes& p = planes();
    // Starting at (8, 8) keeps the taps, one sample before the block and two after it, inside the
    // 64x64 source even for 16x16.
    const uint8_t* src = p.at(8, 8);
    state.SetLabel(std::string(kKindNames[kind]) + " " + std::to_string(w) + "x" + std::to_string(h) +
                   (pos == 16 ? " all positions" : " dx " + std::to_string(pos & 3) + " dy " + std::to_string(pos >> 2)));
    // When cycling, i & 15 picks the position and i >> 4 the rounding: i = 22 gives q 6, so dx 2,
    // dy 1, rounding 1. A single position runs with rounding 0.
    const int calls = pos == 16 ? 32 : 1;
    qevbench::compare(
        state,
        [&] {
            for (int i = 0; i < calls; ++i) {
                const int q = pos == 16 ? i & 15 : pos;
                const Vc1InterpolationParams ip{src, kStep, p.dst.data(), kStep, q & 3, q >> 2, w, h, i >> 4};
                callInterp(kind, &ip);
            }
            benchmark::DoNotOptimize(p.dst.data());
        },
        [&] {
            for (int i = 0; i < calls; ++i) {
                const int q = pos == 16 ? i & 15 : pos;
                scalarInterp(kind, src, kStep, p.dstRef.data(), kStep, w, h, q & 3, q >> 2, i >> 4);
            }
            benchmark::DoNotOptimize(p.dstRef.data());
        },
        int64_t{calls} * w * h * (kind == kBilinearC2 ? 2 : 1));
}
BENCHMARK(BM_Vc1Interpolation)->ArgsProduct({{kBicubic}, {16}, {16}, benchmark::CreateDenseRange(0, 15, 1)});
BENCHMARK(BM_Vc1Interpolation)->ArgsProduct({{kBilinear}, {8}, {8}, benchmark::CreateDenseRange(0, 15, 1)});
BENCHMARK(BM_Vc1Interpolation)->Args({kBicubic, 16, 16, 16});
BENCHMARK(BM_Vc1Interpolation)->Args({kBicubic, 16, 8, 16});
BENCHMARK(BM_Vc1Interpolation)->Args({kBicubic, 8, 8, 16});
BENCHMARK(BM_Vc1Interpolation)->Args({kBilinear, 16, 16, 16});
BENCHMARK(BM_Vc1Interpolation)->Args({kBilinear, 8, 4, 16});
BENCHMARK(BM_Vc1Interpolation)->Args({kBilinear, 4, 4, 16});
BENCHMARK(BM_Vc1Interpolation)->Args({kBilinearC2, 8, 8, 16});
BENCHMARK(BM_Vc1Interpolation)->Args({kBilinearC2, 8, 4, 16});
BENCHMARK(BM_Vc1Interpolation)->Args({kBilinearC2, 4, 4, 16});

// ---- Intensity compensation ----

// The padded, mapped area (frame-wise padding of a frame, both tables) and
// the scalar interpolation from it.
QEV_SCALAR void scalarIntensity(Kind kind, const Vc1IntensityCompBlockParams& q) {
    const int unit = kind == kBilinearC2 ? 2 : 1;
    // Room for 16 + 3 rows of 16 + 3 samples, two bytes each when interleaved. The bicubic margins
    // are built for the bilinear kinds too.
    uint8_t area[19 * 38];
    const int areaStep = 19 * unit;
    for (int r = 0; r < q.blockHeight + 3; ++r) {
        int row = q.y + r - 1;
        row = row < 0 ? 0 : (row >= q.frameHeight ? q.frameHeight - 1 : row);
        // Parity is taken after clamping, so rows repeated from above the frame all use row 0 and
        // the top table.
        const uint8_t* table = (row & 1) ? q.pBottomTable : q.pTopTable;
        const uint8_t* in = q.pRef + row * q.refStep;
        for (int c = 0; c < q.blockWidth + 3; ++c) {
            // For interleaved data x counts bytes while frameWidth counts U/V pairs, so x is
            // halved first. With x = -6 the pair index starts at -3 - 1 = -4 and clamps to 0.
            int col = (unit == 2 ? q.x / 2 : q.x) + c - 1;
            col = col < 0 ? 0 : (col >= q.frameWidth ? q.frameWidth - 1 : col);
            for (int k = 0; k < unit; ++k) {
                const uint8_t v = in[unit * col + k];
                area[r * areaStep + unit * c + k] = table ? table[v] : v;
            }
        }
    }
    // Skips the one margin row and one margin sample, so the block's own first sample is the
    // origin and the taps stay within area.
    scalarInterp(kind, area + areaStep + unit, areaStep, q.pDst, q.dstStep, q.blockWidth, q.blockHeight, q.dx & 3,
                 q.dy & 3, q.roundingControl & 1);
}

// args: kind, block size, 0 interior with tables / 1 across the top-left corner without.
void BM_Vc1IntensityComp(benchmark::State& state) {
    const Kind kind = static_cast<Kind>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const bool edge = state.range(2) != 0;
    Planes& p = planes();
    static uint8_t top[256], bottom[256];
    for (int v = 0; v < 256; ++v) {
        // Neither table can wrap a byte: 255 maps to 243 here and to 248 in the bottom table.
        top[v] = static_cast<uint8_t>(v * 7 / 8 + 20);
        bottom[v] = static_cast<uint8_t>(v * 15 / 16 + 9);
    }
    // Value initialization matters: roundingControl is not assigned below and stays 0.
    Vc1IntensityCompBlockParams q{};
    q.pRef = p.src.data();
    q.refStep = kStep;
    q.pDst = p.dst.data();
    q.dstStep = kStep;
    q.pTopTable = edge ? nullptr : top;
    q.pBottomTable = edge ? nullptr : bottom;
    q.frameWidth = kind == kBilinearC2 ? kStep / 2 : kStep;
    q.frameHeight = kRows;
    q.blockWidth = q.blockHeight = n;
    // The edge block starts 3 samples left of and 2 rows above the frame; the factor 2 turns pairs
    // into bytes.
    q.x = edge ? -3 * (kind == kBilinearC2 ? 2 : 1) : 20;
    q.y = edge ? -2 : 20;
    // Quarter offsets in both directions take the two-pass bicubic path, with a first shift of 5.
    q.dx = 1;
    q.dy = 3;
    const auto fn = kind == kBicubic    ? qeviInterpolateICBicubicBlock_VC1_8u_C1R
                    : kind == kBilinear ? qeviInterpolateICBilinearBlock_VC1_8u_C1R
                                        : qeviInterpolateICBilinearBlock_VC1_8u_C2R;
    state.SetLabel(std::string(kKindNames[kind]) + " " + std::to_string(n) + "x" + std::to_string(n) +
                   (edge ? " across the corner, no tables" : " interior, both tables"));
    // Same parameters with a separate destination, so the two sides do not write the same buffer.
    Vc1IntensityCompBlockParams qRef = q;
    qRef.pDst = p.dstRef.data();
    qevbench::compare(
        state,
        [&] {
            fn(&q);
            benchmark::DoNotOptimize(p.dst.data());
        },
        [&] {
            scalarIntensity(kind, qRef);
            benchmark::DoNotOptimize(p.dstRef.data());
        },
        int64_t{n} * n * (kind == kBilinearC2 ? 2 : 1));
}
BENCHMARK(BM_Vc1IntensityComp)->ArgsProduct({{kBicubic}, {16}, {0, 1}});
BENCHMARK(BM_Vc1IntensityComp)->ArgsProduct({{kBilinear}, {8}, {0, 1}});
BENCHMARK(BM_Vc1IntensityComp)->ArgsProduct({{kBilinearC2}, {8}, {0, 1}});

}  // namespace
