// H.264 deblocking: all edges of a macroblock (luma vertical then horizontal;
// chroma planar U and V, or interleaved U/V; 8-bit, and 16-bit at depth 10)
// against the plain per-line scalar model of clause 8.7 of the H.264 standard,
// over a picture of blocky content with a mix of intra, inter and skipped
// macroblocks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/compare.h"
#include "support/h264_deblock_model.h"
#include "support/random.h"

namespace {

namespace dm = qevtest::deblock;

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
                    dm::lumaMacroblock(true, p, s, m.alpha, m.beta, m.tc, m.bs);
                    dm::lumaMacroblock(false, p, s, m.alpha, m.beta, m.tc, m.bs);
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
        const dm::ChromaParams cp = dm::sharedChroma(m.alpha, m.beta, m.tc);
        for (uint8_t* c : {p, p + 8}) {
            dm::chromaWhole(true, 1, c, s, cp, m.bs);
            dm::chromaWhole(false, 1, c, s, cp, m.bs);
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
        const dm::ChromaParams cp = dm::sharedChroma(m.alpha, m.beta, m.tc);
        dm::chromaWhole(true, 2, p, s, cp, m.bs);
        dm::chromaInterleavedHor(p, s, cp, m.bs);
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
                    dm::lumaMacroblock16(true, p, s, m.alpha, m.beta, m.tc, m.bs, 1023);
                    dm::lumaMacroblock16(false, p, s, m.alpha, m.beta, m.tc, m.bs, 1023);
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
                dm::chroma422Ver(c, s, m.alpha, m.beta, m.tc, m.bs, 1023);
                dm::chroma422Hor(c, s, m.alpha, m.beta, m.tc, m.bs, 1023);
            } else {
                dm::chroma420Planar16(true, c, s, m.alpha, m.beta, m.tc, m.bs, 1023);
                dm::chroma420Planar16(false, c, s, m.alpha, m.beta, m.tc, m.bs, 1023);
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
