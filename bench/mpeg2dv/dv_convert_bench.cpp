// DV macroblock conversions to packed 4:2:2: one segment of five macroblocks
// (decoded samples near the clamp range) written into a 720-pixel-wide
// picture by the export and by a plain scalar loop doing the same work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "frame/common.h"
#include "qevvc.h"
#include "support/compare.h"
#include "support/random.h"

// Times nine conversions of DV macroblocks to packed 4:2:2 against scalar loops. Each loop reads
// one macroblock of 64-entry blocks, luma in blocks 0 to 3, cr in block 4 and cb in block 5, and
// writes pixel pairs through pair() into rows kStep bytes apart. kCases ties an export to its
// loop; BM_DvConvert fills one random segment, runs both sides once, compares the pictures, and
// times them only if they agree. QEV_SCALAR keeps the loops out of line and unvectorized, so the
// baseline stays scalar.
#define QEV_SCALAR __attribute__((noinline, optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns")))

namespace {

constexpr int32_t kStep = 1440;  // 720 pixels
// The tallest output is the 16 rows of scalar420, so a picture of this many rows holds the segment
// in all cases.
constexpr int kRowsPerMb = 16;

// Samples are centred on zero, so 128 is added before clipping: -140 becomes -12 and is stored as
// 0, 130 becomes 258 and is stored as 255.
inline uint8_t map(int32_t s) { return qev::clipU8(s + 128); }
// Two pixels share one cb and one cr, so a pair takes 4 bytes and the loops below advance by 4 *
// q.
inline void pair(uint8_t* p, int32_t yl, int32_t cb, int32_t yr, int32_t cr) {
    p[0] = map(yl);
    p[1] = map(cb);
    p[2] = map(yr);
    p[3] = map(cr);
}
// Blocks stay 64 entries apart even for the reduced conversions, which use only the first 16
// entries of each.
inline const int16_t* blk(const int16_t* mb, int b) { return mb + 64 * b; }
inline int32_t sat(int32_t v) { return qev::sat16(v); }

using MbFn = void (*)(const int16_t* mb, uint8_t* dst);

QEV_SCALAR void scalar411(const int16_t* mb, uint8_t* dst) {
    for (int r = 0; r < 8; ++r) {
        uint8_t* out = dst + kStep * r;
        const int16_t* cb = blk(mb, 5) + 8 * r;
        const int16_t* cr = blk(mb, 4) + 8 * r;
        for (int q = 0; q < 16; ++q) {
            const int k = q / 2;
            int32_t b = cb[k], c = cr[k];
            // There are 8 chroma samples for 16 pairs, so odd pairs take the mean of two
            // neighbours: 10 and 13 give 23 >> 1 = 11. The last pair has no right neighbour inside
            // the block and repeats sample 7.
            if ((q & 1) && k < 7) {
                b = sat(cb[k] + cb[k + 1]) >> 1;
                c = sat(cr[k] + cr[k + 1]) >> 1;
            }
            const int16_t* y = blk(mb, q / 4) + 8 * r + 2 * (q % 4);
            pair(out + 4 * q, y[0], b, y[1], c);
        }
    }
}
QEV_SCALAR void scalar420(const int16_t* mb, uint8_t* dst) {
    for (int y = 0; y < 16; ++y) {
        const int cr = 2 * (y / 4) + y % 2;
        for (int q = 0; q < 8; ++q) {
            const int16_t* l = blk(mb, 2 * (y / 8) + q / 4) + 8 * (y % 8) + 2 * (q % 4);
            pair(dst + kStep * y + 4 * q, l[0], blk(mb, 5)[8 * cr + q], l[1], blk(mb, 4)[8 * cr + q]);
        }
    }
}
QEV_SCALAR void scalar422(const int16_t* mb, uint8_t* dst) {
    for (int y = 0; y < 8; ++y)
        for (int q = 0; q < 8; ++q) {
            // Luma comes from blocks 0 and 2 only; blocks 1 and 3 of the macroblock are not read.
            const int16_t* l = blk(mb, q < 4 ? 0 : 2) + 8 * y + 2 * (q % 4);
            pair(dst + kStep * y + 4 * q, l[0], blk(mb, 5)[8 * y + q], l[1], blk(mb, 4)[8 * y + q]);
        }
}
QEV_SCALAR void scalarReduced411(const int16_t* mb, uint8_t* dst) {
    for (int y = 0; y < 4; ++y)
        for (int q = 0; q < 8; ++q) {
            // Reduced blocks are packed 4x4, hence the row stride of 4. Each chroma sample serves
            // two pairs here, without the interpolation of scalar411.
            const int16_t* l = blk(mb, q / 2) + 4 * y + 2 * (q % 2);
            pair(dst + kStep * y + 4 * q, l[0], blk(mb, 5)[4 * y + q / 2], l[1], blk(mb, 4)[4 * y + q / 2]);
        }
}
QEV_SCALAR void scalarReduced420(const int16_t* mb, uint8_t* dst) {
    for (int y = 0; y < 8; ++y)
        for (int q = 0; q < 4; ++q) {
            const int16_t* l = blk(mb, 2 * (y / 4) + q / 2) + 4 * (y % 4) + 2 * (q % 2);
            pair(dst + kStep * y + 4 * q, l[0], blk(mb, 5)[4 * (y / 2) + q], l[1], blk(mb, 4)[4 * (y / 2) + q]);
        }
}
// 2:1 and 4:1 luma of a block: saturating column sums of n rows from r, then
// the neighbour sums in the defined grouping.
inline int32_t colSum(const int16_t* b, int r, int c, int n) {
    int32_t v = b[8 * r + c];
    // Saturating after each addition makes the order matter: 30000, 10000, -10000 gives 32767 and
    // then 22767, not 30000.
    for (int i = 1; i < n; ++i) v = sat(v + b[8 * (r + i) + c]);
    return v;
}
inline int32_t zoom2(const int16_t* b, int r, int c) { return sat(colSum(b, r, c, 2) + colSum(b, r, c + 1, 2)) >> 2; }
// Sums n rows of four columns, adding columns 0 and 2, then 1 and 3, before joining them; the
// grouping shows only when a partial sum saturates. The shift must match the sample count: 4 for n
// = 4 (16 samples), 3 for n = 2 (8 samples).
inline int32_t zoom4(const int16_t* b, int r, int c, int n, int shift) {
    return sat(sat(colSum(b, r, c, n) + colSum(b, r, c + 2, n)) + sat(colSum(b, r, c + 1, n) + colSum(b, r, c + 3, n))) >>
           shift;
}
QEV_SCALAR void scalarZoom2_411(const int16_t* mb, uint8_t* dst) {
    for (int k = 0; k < 4; ++k)
        for (int q = 0; q < 8; ++q) {
            const int16_t* l = blk(mb, q / 2);
            const int c = 4 * (q % 2);
            // Halving the width leaves 8 pairs for 8 chroma columns, so chroma is averaged over
            // two rows only, hence >> 1, while luma averages 2x2 samples.
            pair(dst + kStep * k + 4 * q, zoom2(l, 2 * k, c), colSum(blk(mb, 5), 2 * k, q, 2) >> 1, zoom2(l, 2 * k, c + 2),
                 colSum(blk(mb, 4), 2 * k, q, 2) >> 1);
        }
}
QEV_SCALAR void scalarZoom4_411(const int16_t* mb, uint8_t* dst) {
    for (int k = 0; k < 2; ++k)
        for (int q = 0; q < 4; ++q) {
            const int16_t* l = blk(mb, q);
            // Each chroma value averages two columns of four rows, 8 samples, hence >> 3.
            const int32_t cb = sat(colSum(blk(mb, 5), 4 * k, 2 * q, 4) + colSum(blk(mb, 5), 4 * k, 2 * q + 1, 4)) >> 3;
            const int32_t cr = sat(colSum(blk(mb, 4), 4 * k, 2 * q, 4) + colSum(blk(mb, 4), 4 * k, 2 * q + 1, 4)) >> 3;
            pair(dst + kStep * k + 4 * q, zoom4(l, 4 * k, 0, 4, 4), cb, zoom4(l, 4 * k, 4, 4, 4), cr);
        }
}
QEV_SCALAR void scalarZoom2_420(const int16_t* mb, uint8_t* dst) {
    for (int y = 0; y < 8; ++y)
        for (int q = 0; q < 4; ++q) {
            const int16_t* l = blk(mb, 2 * (y / 4) + q / 2);
            const int r = 2 * (y % 4), c = 4 * (q % 2), m = y / 2;
            pair(dst + kStep * y + 4 * q, zoom2(l, r, c), zoom2(blk(mb, 5), 2 * m, 2 * q), zoom2(l, r, c + 2),
                 zoom2(blk(mb, 4), 2 * m, 2 * q));
        }
}
QEV_SCALAR void scalarZoom4_420(const int16_t* mb, uint8_t* dst) {
    for (int y = 0; y < 4; ++y)
        for (int q = 0; q < 2; ++q) {
            const int16_t* left = blk(mb, 2 * (y / 2)), *right = blk(mb, 2 * (y / 2) + 1);
            const int16_t* l = q == 0 ? left : right;
            // Luma averages 4x4 samples, but chroma only 2 rows by 4 columns, since chroma already
            // has half the luma lines; each of the 4 output lines gets its own chroma rows.
            pair(dst + kStep * y + 4 * q, zoom4(l, 4 * (y % 2), 0, 4, 4), zoom4(blk(mb, 5), 2 * y, 4 * q, 2, 3),
                 zoom4(l, 4 * (y % 2), 4, 4, 4), zoom4(blk(mb, 4), 2 * y, 4 * q, 2, 3));
        }
}

using SegmentFn = StatusCode (*)(const int16_t* const*, uint8_t* const*, int32_t);

struct Case {
    SegmentFn opt;
    MbFn ref;
    int outBytes;  // per macroblock, for the throughput figure
};
// The benchmark argument indexes this table, so its order must follow the list above BM_DvConvert,
// and a new entry needs a wider DenseRange.
const Case kCases[] = {
    {qeviYCrCb411ToYCbCr422_5MBDV_16s8u_P3C2R, scalar411, 8 * 64},
    {qeviYCrCb420ToYCbCr422_5MBDV_16s8u_P3C2R, scalar420, 16 * 32},
    {qeviYCrCb422ToYCbCr422_5MBDV_16s8u_P3C2R, scalar422, 8 * 32},
    {qeviYCrCb411ToYCbCr422_16x4x5MB_DV_16s8u_P3C2R, scalarReduced411, 4 * 32},
    {qeviYCrCb420ToYCbCr422_8x8x5MB_DV_16s8u_P3C2R, scalarReduced420, 8 * 16},
    {qeviYCrCb411ToYCbCr422_ZoomOut2_5MBDV_16s8u_P3C2R, scalarZoom2_411, 4 * 32},
    {qeviYCrCb411ToYCbCr422_ZoomOut4_5MBDV_16s8u_P3C2R, scalarZoom4_411, 2 * 16},
    {qeviYCrCb420ToYCbCr422_ZoomOut2_5MBDV_16s8u_P3C2R, scalarZoom2_420, 8 * 16},
    {qeviYCrCb420ToYCbCr422_ZoomOut4_5MBDV_16s8u_P3C2R, scalarZoom4_420, 4 * 8},
};

// Args: the case (0 4:1:1, 1 4:2:0, 2 4:2:2, 3 reduced 4:1:1, 4 reduced
// 4:2:0, 5/6 4:1:1 by 2/4, 7/8 4:2:0 by 2/4).
void BM_DvConvert(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    qevtest::Rng rng(422);
    std::vector<int16_t> blocks(5 * 6 * 64);
    // With 128 added, the values run from about -22 to 278, so both ends of the clip are
    // exercised.
    for (int16_t& v : blocks) v = static_cast<int16_t>(rng.range(-150, 150));
    std::vector<uint8_t> picture(static_cast<size_t>(kStep) * kRowsPerMb);
    const int16_t* src[5];
    uint8_t* dst[5];
    for (int m = 0; m < 5; ++m) {
        src[m] = blocks.data() + 6 * 64 * m;
        dst[m] = picture.data() + 64 * 4 * m + 7;  // macroblocks side by side, rows not 16-byte aligned
    }
    // The scalar loop must write the export's bytes.
    std::vector<uint8_t> check = picture;
    c.opt(src, dst, kStep);
    // The same offsets are applied to a second picture with equal starting contents. Comparing
    // whole pictures also catches bytes written outside the macroblocks.
    for (int m = 0; m < 5; ++m) c.ref(src[m], dst[m] - picture.data() + check.data());
    if (check != picture) {
        state.SkipWithError("the scalar loop differs from the export");
        return;
    }
    qevbench::compare(
        state,
        [&] {
            c.opt(src, dst, kStep);
            benchmark::DoNotOptimize(picture.data());
        },
        [&] {
            for (int m = 0; m < 5; ++m) c.ref(src[m], dst[m]);
            benchmark::DoNotOptimize(picture.data());
        },
        5 * c.outBytes);
}
BENCHMARK(BM_DvConvert)->ArgName("case")->DenseRange(0, 8);

}  // namespace
