// AVS inter steps against plain scalar loops doing the same work: the luma
// interpolation at all 16 positions for 16x16 and 8x8 blocks (and a 16x16
// block whose area crosses the frame's corner), the weighted prediction of
// 16x16 and 8x8 blocks, and the deblocking of whole macroblocks (luma, and one
// chroma block) over a picture of blocky content.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/avs_inter_model.h"
#include "support/compare.h"
#include "support/random.h"

namespace {

namespace model = qevtest::avsmodel;

inline int clip255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline int halfTaps(int a, int b, int c, int d) { return -a + 5 * (b + c) - d; }
inline int quarterLeft(int a, int b, int c, int d, int e) { return -a - 2 * b + 96 * c + 42 * d - 7 * e; }

// The scalar reference: the half samples a position needs, each computed once
// per block, then the position's sum, rounded once. Kept scalar.
__attribute__((noinline, optimize("no-tree-loop-distribute-patterns", "no-tree-vectorize"))) void scalarLuma(
    const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int dx, int dy, int w, int h) {
    auto R = [&](int x, int y) { return int{src[y * srcStep + x]}; };
    auto put = [&](int x, int y, int sum, int shift) { dst[y * dstStep + x] = static_cast<uint8_t>(clip255((sum + (1 << (shift - 1))) >> shift)); };
    if (dx == 0 && dy == 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) dst[y * dstStep + x] = src[y * srcStep + x];
        return;
    }
    if (dy == 0 || dx == 0) {
        // One direction: full-sample taps along it.
        const int along = dy == 0 ? 1 : srcStep;
        const int frac = dy == 0 ? dx : dy;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = src + y * srcStep + x;
                auto at = [&](int k) { return int{p[k * along]}; };
                if (frac == 2) put(x, y, halfTaps(at(-1), at(0), at(1), at(2)), 3);
                else if (frac == 1) put(x, y, quarterLeft(at(-2), at(-1), at(0), at(1), at(2)), 7);
                else put(x, y, quarterLeft(at(3), at(2), at(1), at(0), at(-1)), 7);
            }
        return;
    }
    // Half samples: H of rows -2..h+2 (columns 0..w-1), or for (1, 2) and
    // (3, 2) V of rows 0..h-1 over columns -2..w+2.
    int half[21][21];
    const bool across = dy == 2 && dx != 2;
    if (across) {
        for (int y = 0; y < h; ++y)
            for (int x = -2; x <= w + 2; ++x) half[y][x + 2] = halfTaps(R(x, y - 1), R(x, y), R(x, y + 1), R(x, y + 2));
    } else {
        for (int y = -2; y <= h + 2; ++y)
            for (int x = 0; x < w; ++x) half[y + 2][x] = halfTaps(R(x - 1, y), R(x, y), R(x + 1, y), R(x + 2, y));
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (across) {
                const int* v = &half[y][x + 2];
                const int s = dx == 1 ? quarterLeft(v[-2], v[-1], v[0], v[1], v[2]) : quarterLeft(v[3], v[2], v[1], v[0], v[-1]);
                put(x, y, s, 10);
                continue;
            }
            auto H = [&](int k) { return half[y + 2 + k][x]; };
            if (dx == 2 && dy == 1) put(x, y, quarterLeft(H(-2), H(-1), H(0), H(1), H(2)), 10);
            else if (dx == 2 && dy == 3) put(x, y, quarterLeft(H(3), H(2), H(1), H(0), H(-1)), 10);
            else {
                const int j = halfTaps(H(-1), H(0), H(1), H(2));
                if (dx == 2) put(x, y, j, 6);
                else put(x, y, 64 * R(x + (dx == 3), y + (dy == 3)) + j, 7);
            }
        }
}

constexpr int kStep = 64;

// A kStep x kStep frame of random samples and the record of a size x size
// block at (blockX, blockY) with vector (mvX, mvY) into a 16-byte-step out.
struct Setup {
    Setup(uint64_t seed, uint8_t* out, int size, int32_t blockX, int32_t blockY, int32_t mvX, int32_t mvY)
        : frame(kStep * kStep) {
        qevtest::Rng rng(seed);
        for (auto& v : frame) v = static_cast<uint8_t>(rng.next());
        p.pSrc[0] = frame.data();
        p.srcStep = kStep;
        p.pDst[0] = out;
        p.dstStep = 16;
        p.frameWidth = kStep;
        p.frameHeight = kStep;
        p.blockWidth = size;
        p.blockHeight = size;
        p.blockX = blockX;
        p.blockY = blockY;
        p.mvX = mvX;
        p.mvY = mvY;
    }
    std::vector<uint8_t> frame;
    InterpolateBlockParams p{};
};

// Arguments: block size (square), position 4 dy + dx.
void BM_AvsInterp(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0)), pos = static_cast<int>(state.range(1));
    alignas(16) uint8_t out[16 * 16], check[16 * 16];
    Setup setup(7, out, size, 16, 16, 4 * 3 + (pos & 3), 4 * 5 + (pos >> 2));
    const std::vector<uint8_t>& frame = setup.frame;
    const InterpolateBlockParams& p = setup.p;
    const uint8_t* origin = frame.data() + (16 + 5) * kStep + 16 + 3;
    // Both paths must give the same block before they are timed.
    scalarLuma(origin, kStep, check, 16, pos & 3, pos >> 2, size, size);
    qeviInterpolateLumaBlock_AVS_8u_P1R(&p);
    for (int y = 0; y < size; ++y)
        if (std::memcmp(out + 16 * y, check + 16 * y, static_cast<size_t>(size)) != 0) {
            state.SkipWithError("the scalar reference and the library differ");
            return;
        }
    qevbench::compare(
        state,
        [&] {
            qeviInterpolateLumaBlock_AVS_8u_P1R(&p);
            benchmark::ClobberMemory();
        },
        [&] {
            scalarLuma(origin, kStep, out, 16, pos & 3, pos >> 2, size, size);
            benchmark::ClobberMemory();
        },
        int64_t{size} * size);
}
BENCHMARK(BM_AvsInterp)->ArgsProduct({{16, 8}, benchmark::CreateDenseRange(0, 15, 1)})->ArgNames({"size", "pos"});

// 16x16 at the centre position with the area across the frame's top-left
// corner: the edge copy and the kernel, against the scalar loop on a clamped copy.
void BM_AvsInterpAcrossCorner(benchmark::State& state) {
    alignas(16) uint8_t out[16 * 16];
    Setup setup(8, out, 16, 0, 0, -4 * 5 + 2, -4 * 3 + 2);
    const std::vector<uint8_t>& frame = setup.frame;
    const InterpolateBlockParams& p = setup.p;
    uint8_t area[21 * 21];
    qevbench::compare(
        state,
        [&] {
            qeviInterpolateLumaBlock_AVS_8u_P1R(&p);
            benchmark::ClobberMemory();
        },
        [&] {
            for (int r = 0; r < 21; ++r)
                for (int c = 0; c < 21; ++c) {
                    const int y = r - 3 - 2, x = c - 5 - 2;
                    area[r * 21 + c] = frame[(y < 0 ? 0 : y) * kStep + (x < 0 ? 0 : x)];
                }
            scalarLuma(&area[2 * 21 + 2], 21, out, 16, 2, 2, 16, 16);
            benchmark::ClobberMemory();
        },
        256);
}
BENCHMARK(BM_AvsInterpAcrossCorner);

__attribute__((noinline, optimize("no-tree-vectorize"))) void scalarWeight(const uint8_t* src, int srcStep,
                                                                            uint8_t* dst, int dstStep, int scale,
                                                                            int offset, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            dst[y * dstStep + x] = static_cast<uint8_t>(clip255(((src[y * srcStep + x] * scale + 16) >> 5) + offset));
}

// Arguments: block size (square).
void BM_AvsWeight(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    alignas(16) uint8_t src[16 * 16], out[16 * 16];
    qevtest::Rng rng(9);
    for (auto& v : src) v = static_cast<uint8_t>(rng.next());
    qevbench::compare(
        state,
        [&] {
            qeviWeightPrediction_AVS_8u_C1R(src, 16, out, 16, 37, -9, {size, size});
            benchmark::ClobberMemory();
        },
        [&] {
            scalarWeight(src, 16, out, 16, 37, -9, size, size);
            benchmark::ClobberMemory();
        },
        int64_t{size} * size);
}
BENCHMARK(BM_AvsWeight)->Arg(16)->Arg(8)->ArgName("size");

// Thresholds and strengths of one macroblock.
struct MbParams {
    uint8_t alpha[2], beta[2], tc[2], bs[4];
};

// A picture of 32 x 32 macroblocks with a one-macroblock border: a gradient,
// 8x8 block offsets and a little noise, with intra (all strengths 2), inter
// (0 or 1) and skipped macroblocks. Successive calls filter successive
// macroblocks; after the last the picture starts again from its samples.
struct Picture {
    static constexpr int kMbs = 32, kWidth = (kMbs + 2) * 16;
    explicit Picture(uint64_t seed) : pristine(static_cast<size_t>(kWidth) * kWidth) {
        qevtest::Rng rng(seed);
        std::vector<int> offset(static_cast<size_t>(kWidth / 8) * (kWidth / 8));
        for (auto& o : offset) o = static_cast<int>(rng.range(-10, 10));
        for (int y = 0; y < kWidth; ++y)
            for (int x = 0; x < kWidth; ++x)
                pristine[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(
                    clip255(60 + (x + y) / 8 + offset[static_cast<size_t>(y / 8) * (kWidth / 8) + x / 8] +
                            static_cast<int>(rng.range(-2, 2))));
        work = pristine;
        for (int i = 0; i < kMbs * kMbs; ++i) {
            MbParams m{};
            const int kind = static_cast<int>(rng.range(0, 9));  // 0..1 intra, 2..7 inter, 8..9 skipped
            for (int e = 0; e < 2; ++e) {
                m.alpha[e] = static_cast<uint8_t>(rng.range(20, 50));
                m.beta[e] = static_cast<uint8_t>(rng.range(4, 12));
                m.tc[e] = static_cast<uint8_t>(rng.range(1, 6));
            }
            for (uint8_t& s : m.bs) s = static_cast<uint8_t>(kind < 2 ? 2 : (kind < 8 ? rng.range(0, 1) : 0));
            params.push_back(m);
        }
    }
    template <typename F>
    void step(F&& f) {
        const int mx = next % kMbs, my = next / kMbs;
        f(work.data() + static_cast<ptrdiff_t>(16 * (my + 1)) * kWidth + 16 * (mx + 1), params[static_cast<size_t>(next)]);
        if (++next == kMbs * kMbs) {
            next = 0;
            std::memcpy(work.data(), pristine.data(), pristine.size());
        }
    }
    std::vector<uint8_t> pristine, work;
    std::vector<MbParams> params;
    int next = 0;
};

// Arguments: 0 luma (vertical then horizontal edges of 16x16), 1 chroma (of 8x8).
void BM_AvsDeblockMacroblock(benchmark::State& state) {
    const bool luma = state.range(0) == 0;
    Picture opt(1), ref(1);
    using model::Function;
    qevbench::compare(
        state,
        [&] {
            opt.step([luma](uint8_t* p, const MbParams& m) {
                const DeblockingParams d{p, Picture::kWidth, m.alpha, m.beta, m.tc, m.bs};
                if (luma) {
                    qeviFilterDeblockingLuma_VerEdge_AVS_8u_C1IR(&d);
                    qeviFilterDeblockingLuma_HorEdge_AVS_8u_C1IR(&d);
                } else {
                    qeviFilterDeblockingChroma_VerEdge_AVS_8u_C1IR(&d);
                    qeviFilterDeblockingChroma_HorEdge_AVS_8u_C1IR(&d);
                }
            });
            benchmark::ClobberMemory();
        },
        [&] {
            ref.step([luma](uint8_t* p, const MbParams& m) {
                model::deblock(luma ? Function::LumaVer : Function::ChromaVer, p, Picture::kWidth, m.alpha, m.beta,
                               m.tc, m.bs);
                model::deblock(luma ? Function::LumaHor : Function::ChromaHor, p, Picture::kWidth, m.alpha, m.beta,
                               m.tc, m.bs);
            });
            benchmark::ClobberMemory();
        },
        luma ? 256 : 64);
}
BENCHMARK(BM_AvsDeblockMacroblock)->Arg(0)->Arg(1)->ArgName("chroma");

}  // namespace
