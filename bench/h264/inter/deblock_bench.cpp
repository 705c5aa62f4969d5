// H.264 deblocking: all edges of a macroblock (luma vertical then horizontal;
// chroma planar U and V, or interleaved U/V; 8-bit, and 16-bit at depth 10)
// against plain scalar loops, over a picture of blocky content with a mix of intra, inter and skipped
// macroblocks.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/random.h"

namespace {


// Plain scalar loops for the references: int arithmetic, segments of bS 0 and
// edges whose alpha or beta is 0 skipped before their lines; samples are 8- or
// 16-bit, maxValue the largest sample value.
namespace plain {

inline int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One luma line across an edge: q0 is the first sample past it, xs the step along the line.
template <typename S>
inline void lumaLine(S* q0p, ptrdiff_t xs, int alpha, int beta, int tc0, bool strong, int maxValue = 255) {
    const int p0 = q0p[-xs], p1 = q0p[-2 * xs], q0 = q0p[0], q1 = q0p[xs];
    if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) return;
    const int p2 = q0p[-3 * xs], q2 = q0p[2 * xs];
    const bool ap = std::abs(p2 - p0) < beta, aq = std::abs(q2 - q0) < beta;
    if (!strong) {
        const int tc = tc0 + ap + aq;
        const int delta = clampInt((4 * (q0 - p0) + (p1 - q1) + 4) >> 3, -tc, tc);
        q0p[-xs] = static_cast<S>(clampInt(p0 + delta, 0, maxValue));
        q0p[0] = static_cast<S>(clampInt(q0 - delta, 0, maxValue));
        const int avg = (p0 + q0 + 1) >> 1;
        if (ap) q0p[-2 * xs] = static_cast<S>(p1 + clampInt((p2 + avg - 2 * p1) >> 1, -tc0, tc0));
        if (aq) q0p[xs] = static_cast<S>(q1 + clampInt((q2 + avg - 2 * q1) >> 1, -tc0, tc0));
        return;
    }
    const bool small = std::abs(p0 - q0) < (alpha >> 2) + 2;
    if (ap && small) {
        const int p3 = q0p[-4 * xs];
        q0p[-xs] = static_cast<S>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        q0p[-2 * xs] = static_cast<S>((p2 + p1 + p0 + q0 + 2) >> 2);
        q0p[-3 * xs] = static_cast<S>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
        q0p[-xs] = static_cast<S>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (aq && small) {
        const int q3 = q0p[3 * xs];
        q0p[0] = static_cast<S>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        q0p[xs] = static_cast<S>((p0 + q0 + q1 + q2 + 2) >> 2);
        q0p[2 * xs] = static_cast<S>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
        q0p[0] = static_cast<S>((2 * q1 + q0 + p1 + 2) >> 2);
    }
}

template <typename S>
inline void chromaLine(S* q0p, ptrdiff_t xs, int alpha, int beta, int tc0, bool strong, int maxValue = 255) {
    const int p0 = q0p[-xs], p1 = q0p[-2 * xs], q0 = q0p[0], q1 = q0p[xs];
    if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) return;
    if (strong) {
        q0p[-xs] = static_cast<S>((2 * p1 + p0 + q1 + 2) >> 2);
        q0p[0] = static_cast<S>((2 * q1 + q0 + p1 + 2) >> 2);
        return;
    }
    const int tc = tc0 + 1;
    const int delta = clampInt((4 * (q0 - p0) + (p1 - q1) + 4) >> 3, -tc, tc);
    q0p[-xs] = static_cast<S>(clampInt(p0 + delta, 0, maxValue));
    q0p[0] = static_cast<S>(clampInt(q0 - delta, 0, maxValue));
}

inline bool all4(const uint8_t* bs) { return bs[0] == 4 && bs[1] == 4 && bs[2] == 4 && bs[3] == 4; }

// The luma macroblock; strong filter on edge 0 by halves (vertical) or whole (horizontal).
inline void lumaMacroblock(bool vertical, uint8_t* p, int32_t step, const uint8_t* alpha, const uint8_t* beta,
                           const uint8_t* tc, const uint8_t* bs) {
    const ptrdiff_t row = step, xs = vertical ? 1 : row, ls = vertical ? row : 1;
    for (int e = 0; e < 4; ++e) {
        const int a = alpha[e ? 1 : 0], b = beta[e ? 1 : 0];
        if (a == 0 || b == 0) continue;
        uint8_t* edge = p + 4 * e * xs;
        for (int k = 0; k < 4; ++k) {
            const int seg = 4 * e + k;
            if (bs[seg] == 0) continue;
            const bool strong = e == 0 && bs[seg] == 4 &&
                                (vertical ? bs[(k / 2) * 2] == 4 && bs[(k / 2) * 2 + 1] == 4 : all4(bs));
            for (int i = 4 * k; i < 4 * k + 4; ++i) lumaLine(edge + i * ls, xs, a, b, tc[seg], strong);
        }
    }
}

// 4:2:0 chroma, planar (components 1) or interleaved (2), with U and V sharing alpha, beta and tc0;
// edge 0 strong when its four bS are 4 (by halves of the columns in the interleaved horizontal form).
inline void chroma420(bool vertical, int components, uint8_t* p, int32_t step, const uint8_t* alpha,
                      const uint8_t* beta, const uint8_t* tc, const uint8_t* bs) {
    const ptrdiff_t row = step;
    for (int e = 0; e < 2; ++e) {
        const int a = alpha[e], b = beta[e];
        if (a == 0 || b == 0) continue;
        for (int pair = 0; pair < 4; ++pair) {
            const uint8_t s = bs[8 * e + pair];
            if (s == 0) continue;
            const bool strong = e == 0 && s == 4 &&
                                (vertical || components == 1 ? all4(bs)
                                                             : bs[(pair / 2) * 2] == 4 && bs[(pair / 2) * 2 + 1] == 4);
            for (int c = 0; c < components; ++c)
                for (int i = 2 * pair; i < 2 * pair + 2; ++i) {
                    uint8_t* q0 =
                        vertical ? p + i * row + components * 4 * e + c : p + 4 * e * row + components * i + c;
                    chromaLine(q0, vertical ? components : row, a, b, tc[4 * e + pair], strong);
                }
        }
    }
}

// 16-bit luma macroblock: a bS of 4 is strong on any edge.
inline void lumaMacroblock16(bool vertical, uint16_t* p, int32_t step, const uint16_t* alpha, const uint16_t* beta,
                             const uint16_t* tc, const uint8_t* bs, int maxValue) {
    const ptrdiff_t xs = vertical ? 1 : step, ls = vertical ? step : 1;
    for (int e = 0; e < 4; ++e) {
        const int a = alpha[e ? 1 : 0], b = beta[e ? 1 : 0];
        if (a == 0 || b == 0) continue;
        uint16_t* edge = p + 4 * e * xs;
        for (int k = 0; k < 4; ++k) {
            const int seg = 4 * e + k;
            if (bs[seg] == 0) continue;
            for (int i = 4 * k; i < 4 * k + 4; ++i) lumaLine(edge + i * ls, xs, a, b, tc[seg], bs[seg] == 4, maxValue);
        }
    }
}

// 16-bit chroma edges: `edges` edges 4 samples apart, line i of edge e with
// bS and tc0 [(first + i / run)] of the edge's entries; alpha and beta [0] for
// edge 0, [edgeParams(e)] otherwise. Vertical edges: a bS of 4 is strong.
// Horizontal: a first bS of 4 makes every line of the edge strong (bS 0
// included) where strongEdges allows it.
inline void chroma16(bool vertical, uint16_t* p, int32_t step, const uint16_t* alpha, const uint16_t* beta,
                     const uint16_t* tc, const uint8_t* bs, int maxValue, int edges, int lines, int run, int bsPerEdge,
                     int tcPerEdge, bool c422Hor) {
    const ptrdiff_t xs = vertical ? 1 : step, ls = vertical ? step : 1;
    for (int e = 0; e < edges; ++e) {
        const int ab = c422Hor ? (e ? 1 : 0) : e;
        const int a = alpha[ab], b = beta[ab];
        if (a == 0 || b == 0) continue;
        const uint8_t* ebs = bs + bsPerEdge * e;
        const uint16_t* etc = tc + tcPerEdge * e;
        const bool allStrong = !vertical && ebs[0] == 4 && (c422Hor || e == 0);
        uint16_t* edge = p + 4 * e * xs;
        for (int i = 0; i < lines; ++i) {
            const uint8_t s = ebs[i / run];
            if (s == 0 && !allStrong) continue;
            chromaLine(edge + i * ls, xs, a, b, etc[i / run], vertical ? s == 4 : allStrong, maxValue);
        }
    }
}

}  // namespace plain

// The parameters of one macroblock.
struct MbParams {
    uint8_t alpha[4], beta[4], tc[16], bs[16];
};

// Typical alpha, beta and tc0 (bS 1, 2, 3) of mid-range quantizers.
struct Strength {
    uint8_t alpha, beta, tc0[3];
};
constexpr Strength kStrengths[] = {{25, 8, {1, 1, 1}}, {40, 10, {1, 1, 2}}, {63, 12, {2, 2, 3}}, {80, 13, {2, 3, 4}}};

MbParams randomMb(qevtest::Rng& rng) {
    MbParams m{};
    const Strength& s = kStrengths[rng.range(0, 3)];
    const int kind = static_cast<int>(rng.range(0, 9));  // 0..1 intra, 2..7 inter, 8..9 skipped
    for (int e = 0; e < 4; ++e)
        for (int k = 0; k < 4; ++k) {
            uint8_t b;
            if (kind < 2)
                b = e == 0 ? 4 : 3;
            else if (kind < 8)
                b = static_cast<uint8_t>(rng.range(0, 2));
            else
                b = e == 0 ? static_cast<uint8_t>(rng.range(0, 1)) : 0;
            m.bs[4 * e + k] = b;
            m.tc[4 * e + k] = b == 0 || b == 4 ? 0 : s.tc0[b - 1];
        }
    for (int i = 0; i < 4; ++i) {
        m.alpha[i] = s.alpha;
        m.beta[i] = s.beta;
    }
    return m;
}

// The parameters of one macroblock at depth 10: the 8-bit values times 4.
struct MbParams16 {
    uint16_t alpha[4], beta[4], tc[16];
    uint8_t bs[16];
};

MbParams16 scaledTo10Bits(const MbParams& m) {
    MbParams16 s{};
    for (int i = 0; i < 4; ++i) {
        s.alpha[i] = static_cast<uint16_t>(m.alpha[i] * 4);
        s.beta[i] = static_cast<uint16_t>(m.beta[i] * 4);
    }
    for (int i = 0; i < 16; ++i) {
        s.tc[i] = static_cast<uint16_t>(m.tc[i] * 4);
        s.bs[i] = m.bs[i];
    }
    return s;
}

// A picture of mbCols x mbRows filtered macroblocks with a one-macroblock
// border, blocky content: a gradient, 4x4 block offsets and a little noise;
// 16-bit samples hold the 8-bit picture times 4 (depth 10).
template <typename Sample = uint8_t>
struct Picture {
    static constexpr int kScale = sizeof(Sample) == 1 ? 1 : 4;
    Picture(int mbCols, int mbRows, uint64_t seed)
        : cols(mbCols),
          rows(mbRows),
          width((mbCols + 2) * 16),
          height((mbRows + 2) * 16),
          pristine(static_cast<size_t>(width) * height),
          work(pristine.size()) {
        qevtest::Rng rng(seed);
        std::vector<int> offset(static_cast<size_t>(width / 4 + 1) * (height / 4 + 1));
        for (auto& o : offset) o = static_cast<int>(rng.range(-12, 12));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int v = 60 + (x + y) / 8 + offset[static_cast<size_t>(y / 4) * (width / 4 + 1) + x / 4] +
                              static_cast<int>(rng.range(-2, 2));
                pristine[static_cast<size_t>(y) * width + x] = static_cast<Sample>((v < 0 ? 0 : (v > 255 ? 255 : v)) * kScale);
            }
        work = pristine;
        for (int i = 0; i < cols * rows; ++i) params.push_back(randomMb(rng));
    }
    // Filters the next macroblock's block (mbHeight rows, bytesPerMbCol bytes a row) with
    // f(origin, step, params); after the last one the picture starts again from its pristine samples.
    template <typename F>
    void step(F&& f, int bytesPerMbCol, int mbHeight) {
        const int mx = next % cols, my = next / cols;
        Sample* origin = work.data() + static_cast<ptrdiff_t>(mbHeight * (my + 1)) * width + bytesPerMbCol * (mx + 1);
        f(origin, width, params[static_cast<size_t>(next)]);
        if (++next == cols * rows) {
            next = 0;
            std::memcpy(work.data(), pristine.data(), pristine.size() * sizeof(Sample));
        }
    }
    int cols, rows, width, height;
    std::vector<Sample> pristine, work;
    std::vector<MbParams> params;
    int next = 0;
};

void BM_DeblockLumaMacroblock(benchmark::State& state) {
    Picture<> opt(32, 32, 1), ref(32, 32, 1);
    qevbench::compare(
        state,
        [&] {
            opt.step(
                [](uint8_t* p, int32_t s, const MbParams& m) {
                    qeviFilterDeblockingLuma_VerEdge_H264_8u_C1IR(p, s, m.alpha, m.beta, m.tc, m.bs);
                    qeviFilterDeblockingLuma_HorEdge_H264_8u_C1IR(p, s, m.alpha, m.beta, m.tc, m.bs);
                },
                16, 16);
            benchmark::ClobberMemory();
        },
        [&] {
            ref.step(
                [](uint8_t* p, int32_t s, const MbParams& m) {
                    plain::lumaMacroblock(true, p, s, m.alpha, m.beta, m.tc, m.bs);
                    plain::lumaMacroblock(false, p, s, m.alpha, m.beta, m.tc, m.bs);
                },
                16, 16);
            benchmark::ClobberMemory();
        },
        256);
}
BENCHMARK(BM_DeblockLumaMacroblock);

// The U and V blocks of a macroblock side by side in one plane (8 columns apart
// would overlap the filtered area, so each takes a 16-column slot).
void BM_DeblockChromaPlanarMacroblock(benchmark::State& state) {
    Picture<> opt(32, 32, 2), ref(32, 32, 2);
    const auto optMb = [](uint8_t* p, int32_t s, const MbParams& m) {
        for (uint8_t* c : {p, p + 8}) {
            qeviFilterDeblockingChroma_VerEdge_H264_8u_C1IR(c, s, m.alpha, m.beta, m.tc, m.bs);
            qeviFilterDeblockingChroma_HorEdge_H264_8u_C1IR(c, s, m.alpha, m.beta, m.tc, m.bs);
        }
    };
    const auto refMb = [](uint8_t* p, int32_t s, const MbParams& m) {
        for (uint8_t* c : {p, p + 8}) {
            plain::chroma420(true, 1, c, s, m.alpha, m.beta, m.tc, m.bs);
            plain::chroma420(false, 1, c, s, m.alpha, m.beta, m.tc, m.bs);
        }
    };
    qevbench::compare(
        state,
        [&] {
            opt.step(optMb, 16, 8);
            benchmark::ClobberMemory();
        },
        [&] {
            ref.step(refMb, 16, 8);
            benchmark::ClobberMemory();
        },
        128);
}
BENCHMARK(BM_DeblockChromaPlanarMacroblock);

void BM_DeblockChromaInterleavedMacroblock(benchmark::State& state) {
    Picture<> opt(32, 32, 3), ref(32, 32, 3);
    const auto optMb = [](uint8_t* p, int32_t s, const MbParams& m) {
        qeviFilterDeblockingChroma_VerEdge_H264_8u_C2IR(p, s, m.alpha, m.beta, m.tc, m.bs);
        qeviFilterDeblockingChroma_HorEdge_H264_8u_C2IR(p, s, m.alpha, m.beta, m.tc, m.bs);
    };
    const auto refMb = [](uint8_t* p, int32_t s, const MbParams& m) {
        plain::chroma420(true, 2, p, s, m.alpha, m.beta, m.tc, m.bs);
        plain::chroma420(false, 2, p, s, m.alpha, m.beta, m.tc, m.bs);
    };
    qevbench::compare(
        state,
        [&] {
            opt.step(optMb, 16, 8);
            benchmark::ClobberMemory();
        },
        [&] {
            ref.step(refMb, 16, 8);
            benchmark::ClobberMemory();
        },
        128);
}
BENCHMARK(BM_DeblockChromaInterleavedMacroblock);

// 16-bit samples at depth 10: the luma macroblock, and the U and V blocks of
// 4:2:0 (8 rows) and 4:2:2 (16 rows) chroma, the chroma blocks 16 columns apart.
void BM_DeblockLuma16uMacroblock(benchmark::State& state) {
    Picture<uint16_t> opt(32, 32, 1), ref(32, 32, 1);
    qevbench::compare(
        state,
        [&] {
            opt.step(
                [](uint16_t* p, int32_t s, const MbParams& m8) {
                    const MbParams16 m = scaledTo10Bits(m8);
                    const DeblockingParams16u r{p, s, m.alpha, m.beta, m.tc, m.bs, 10};
                    qeviFilterDeblockingLumaVerEdge_H264_16u_C1IR(&r);
                    qeviFilterDeblockingLumaHorEdge_H264_16u_C1IR(&r);
                },
                16, 16);
            benchmark::ClobberMemory();
        },
        [&] {
            ref.step(
                [](uint16_t* p, int32_t s, const MbParams& m8) {
                    const MbParams16 m = scaledTo10Bits(m8);
                    plain::lumaMacroblock16(true, p, s, m.alpha, m.beta, m.tc, m.bs, 1023);
                    plain::lumaMacroblock16(false, p, s, m.alpha, m.beta, m.tc, m.bs, 1023);
                },
                16, 16);
            benchmark::ClobberMemory();
        },
        512);
}
BENCHMARK(BM_DeblockLuma16uMacroblock);

// Argument: 0 for 4:2:0, 1 for 4:2:2.
void BM_DeblockChroma16uMacroblock(benchmark::State& state) {
    const bool c422 = state.range(0) != 0;
    const int rows = c422 ? 16 : 8;
    Picture<uint16_t> opt(32, 32, 2), ref(32, 32, 2);
    const auto optMb = [c422](uint16_t* p, int32_t s, const MbParams& m8) {
        const MbParams16 m = scaledTo10Bits(m8);
        for (uint16_t* c : {p, p + 8}) {
            const DeblockingParams16u r{c, s, m.alpha, m.beta, m.tc, m.bs, 10};
            if (c422) {
                qeviFilterDeblockingChroma422VerEdge_H264_16u_C1IR(&r);
                qeviFilterDeblockingChroma422HorEdge_H264_16u_C1IR(&r);
            } else {
                qeviFilterDeblockingChromaVerEdge_H264_16u_C1IR(&r);
                qeviFilterDeblockingChromaHorEdge_H264_16u_C1IR(&r);
            }
        }
    };
    const auto refMb = [c422](uint16_t* p, int32_t s, const MbParams& m8) {
        const MbParams16 m = scaledTo10Bits(m8);
        for (uint16_t* c : {p, p + 8}) {
            if (c422) {
                plain::chroma16(true, c, s, m.alpha, m.beta, m.tc, m.bs, 1023, 2, 16, 4, 8, 4, false);
                plain::chroma16(false, c, s, m.alpha, m.beta, m.tc, m.bs, 1023, 4, 8, 2, 4, 4, true);
            } else {
                plain::chroma16(true, c, s, m.alpha, m.beta, m.tc, m.bs, 1023, 2, 8, 2, 8, 4, false);
                plain::chroma16(false, c, s, m.alpha, m.beta, m.tc, m.bs, 1023, 2, 8, 2, 8, 4, false);
            }
        }
    };
    qevbench::compare(
        state,
        [&] {
            opt.step(optMb, 16, rows);
            benchmark::ClobberMemory();
        },
        [&] {
            ref.step(refMb, 16, rows);
            benchmark::ClobberMemory();
        },
        2 * 8 * rows * 2);
}
BENCHMARK(BM_DeblockChroma16uMacroblock)->Arg(0)->Arg(1)->ArgName("c422");

}  // namespace
