// 4:2:0 chroma intra prediction and chroma macroblock reconstruction against
// plain scalar loops doing the same work from the standard's formulas.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "h264/recon/intra_pred_chroma.h"
#include "qevvc.h"
#include "support/compare.h"
#include "support/h264_recon_model.h"
#include "support/random.h"

namespace {

namespace rm = qevtest::h264model;

// Saturates to a byte. Plane prediction and residual addition can both leave 0..255, and a bare
// cast would wrap, turning -1 into 255.
uint8_t clip(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Chroma of one macroblock with its neighbours: two planes and the same
// samples interleaved.
struct Chroma {
    // An interleaved row holds two bytes per position, so its step is twice the planar one and
    // both layouts describe the same picture.
    static constexpr int kStepP = 32, kStepC = 64;
    std::vector<uint8_t> u = std::vector<uint8_t>(kStepP * 24), v = std::vector<uint8_t>(kStepP * 24);
    std::vector<uint8_t> uv = std::vector<uint8_t>(kStepC * 24);
    // The seed is fixed, so two instances hold identical samples. The benchmarks rely on this to
    // start the export and the reference from the same picture while each writes to its own copy.
    Chroma() {
        qevtest::Rng rng(2025);
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = static_cast<uint8_t>(rng.range(0, 255));
            v[i] = static_cast<uint8_t>(rng.range(0, 255));
        }
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < kStepP; ++x) {
                // Position x of a row becomes bytes 2x and 2x + 1: x = 5 puts U at byte 10 and V
                // at byte 11.
                uv[y * kStepC + 2 * x] = u[y * kStepP + x];
                uv[y * kStepC + 2 * x + 1] = v[y * kStepP + x];
            }
    }
    // The macroblock starts at row 8, column 8 of its plane, so the row above, the column to the
    // left and the corner that prediction reads are inside the buffer. In the interleaved plane
    // column 8 is byte 16.
    uint8_t* mbU() { return u.data() + 8 * kStepP + 8; }
    uint8_t* mbV() { return v.data() + 8 * kStepP + 8; }
    uint8_t* mbUV() { return uv.data() + 8 * kStepC + 16; }
};

// ---------------------------------------------------------------- prediction

// Clause 8.3.4 for one component whose samples lie `stride` bytes apart, every
// neighbour present.
void refPredictChroma(uint8_t* p, ptrdiff_t s, int stride, int mode) {
    // The neighbours lie outside the 8x8 block that put writes, so predicting in place does not
    // disturb its own input.
    auto T = [&](int x) { return int{p[-s + x * stride]}; };  // T(-1): above-left
    // Row -1 of the left column is the corner, which T already reaches. Plane mode needs it when
    // its sum gets to L(2 - 3).
    auto L = [&](int y) { return y < 0 ? T(-1) : int{p[y * s - stride]}; };
    auto put = [&](int x, int y, int value) { p[y * s + x * stride] = static_cast<uint8_t>(value); };
    switch (mode) {
    case 0:
        for (int yO = 0; yO < 8; yO += 4)
            for (int xO = 0; xO < 8; xO += 4) {
                int st = 0, sl = 0;
                for (int i = 0; i < 4; ++i) st += T(xO + i), sl += L(yO + i);
                // Blocks on the diagonal average both edges, the top-right block takes the top
                // edge and the bottom-left the left edge. With a top edge of 100 and a left edge
                // of 50, the diagonal blocks get (400 + 200 + 4) >> 3 = 75 and the others 100 and
                // 50.
                const int dc = (xO == 0) == (yO == 0) ? (st + sl + 4) >> 3 : xO > 0 ? (st + 2) >> 2 : (sl + 2) >> 2;
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) put(xO + x, yO + y, dc);
            }
        break;
    case 1:
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) put(x, y, L(y));
        break;
    case 2:
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) put(x, y, T(x));
        break;
    default: {
        int h = 0, v = 0;
        for (int i = 0; i < 4; ++i) {
            // Differences of samples mirrored about position 3, weighted by their distance 1 to 4.
            // The last term pairs T(7) with the corner T(-1).
            h += (i + 1) * (T(4 + i) - T(2 - i));
            v += (i + 1) * (L(4 + i) - L(2 - i));
        }
        // a is the level and b and c the slopes, in units of 1/32 sample. A top edge rising by 4
        // per sample gives h = 240 and b = (8160 + 32) >> 6 = 128, which is 4 per column after the
        // >> 5.
        const int a = 16 * (L(7) + T(7)), b = (34 * h + 32) >> 6, c = (34 * v + 32) >> 6;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) put(x, y, clip((a + b * (x - 3) + c * (y - 3) + 16) >> 5));
        break;
    }
    }
}

void BM_ChromaIntraPredC2R(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    // Prediction reads neighbours and writes inside the macroblock, so the reference sees the same
    // input in each iteration and nothing has to be restored.
    Chroma opt, ref;
    qevbench::compare(
        state,
        [&] {
            qev::ChromaIntraPredTableC2R[mode](opt.mbUV(), Chroma::kStepC, 0);
            benchmark::ClobberMemory();
        },
        [&] {
            // U and V are predicted one after the other, two bytes apart per sample. Starting one
            // byte later makes both the output and the neighbours those of V.
            refPredictChroma(ref.mbUV(), Chroma::kStepC, 2, mode);
            refPredictChroma(ref.mbUV() + 1, Chroma::kStepC, 2, mode);
            benchmark::ClobberMemory();
        },
        128);
}

void BM_ChromaIntraPredP2R(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    Chroma opt, ref;
    qevbench::compare(
        state,
        [&] {
            qev::ChromaIntraPredTableP2R[mode](opt.mbU(), opt.mbV(), Chroma::kStepP, 0);
            benchmark::ClobberMemory();
        },
        [&] {
            // The same reference with samples one byte apart, once per plane.
            refPredictChroma(ref.mbU(), Chroma::kStepP, 1, mode);
            refPredictChroma(ref.mbV(), Chroma::kStepP, 1, mode);
            benchmark::ClobberMemory();
        },
        128);
}

// ---------------------------------------------------------------- inter macroblock

// A fully coded chroma macroblock (both DC blocks, all eight AC blocks) from
// quantized transforms of a random residual.
struct Coefficients {
    // Ten set bits, 17 to 26, one for each of the two DC and eight AC blocks.
    static constexpr uint32_t kCbp = 0x7FE0000u;
    // Four U DC levels, four V DC levels, then four blocks of 16 for U and four for V. The U
    // blocks start at 8 and the V blocks at 8 + 64 = 72, the offsets the reference uses.
    std::vector<int16_t> stream;
    std::array<int16_t, 16> levelScale[2];
    Coefficients(int qp) {
        qevtest::Rng rng(77);
        for (int k = 0; k < 8; ++k) stream.push_back(static_cast<int16_t>(rng.range(-40, 40)));
        for (int b = 0; b < 8; ++b) {
            int32_t residual[16];
            int16_t levels[16];
            for (int32_t& r : residual) r = static_cast<int32_t>(rng.range(-60, 60));
            rm::levelsFromResidual4x4(residual, qp, levels);
            stream.insert(stream.end(), levels, levels + 16);
        }
        // U and V get equal tables, chosen by qp % 6, which is 4 for QP 28. The remaining factor,
        // a power of two from qp / 6, is applied as a shift.
        for (int c = 0; c < 2; ++c) levelScale[c] = rm::levelScale4x4(qp % 6);
    }
};

// Clauses 8.5.11 and 8.5.12 as plain loops for one component: DC transform
// and scaling, each block scaled, transformed and added.
void refResidualComponent(uint8_t* p, ptrdiff_t s, int stride, const int16_t* dcIn, const int16_t* blocks,
                          const int16_t* ls, int qp) {
    const int c0 = dcIn[0], c1 = dcIn[1], c2 = dcIn[2], c3 = dcIn[3];
    // 2x2 Hadamard transform of the DC levels, giving one DC per 4x4 block in raster order. A lone
    // first level of 10 puts 10 in each of the four blocks.
    const int f[4] = {c0 + c1 + c2 + c3, c0 - c1 + c2 - c3, c0 + c1 - c2 - c3, c0 - c1 - c2 + c3};
    for (int i = 0; i < 4; ++i) {
        int d[16];
        const int16_t* c = blocks + 16 * i;
        // The split at QP 24 keeps the shift counts from going negative. QP 28 gives qp / 6 = 4
        // and thus a plain product; below 24 the product is rounded and shifted right.
        for (int k = 0; k < 16; ++k)
            d[k] = qp >= 24 ? (c[k] * ls[k]) << (qp / 6 - 4) : (c[k] * ls[k] + (1 << (3 - qp / 6))) >> (4 - qp / 6);
        // Must follow the loop above, which also writes d[0]: the block's own first coefficient
        // gives way to the transformed DC. With ls[0] = 256 and QP 28, a DC of 10 becomes 40960 >>
        // 5 = 1280, worth 20 per sample after the final >> 6.
        d[0] = ((f[i] * ls[0]) << (qp / 6)) >> 5;
        int t[16];
        // Rows go first into t and columns follow from t. The halvings truncate, so swapping the
        // passes could change the result.
        for (int r = 0; r < 4; ++r) {
            const int* x = d + 4 * r;
            const int e0 = x[0] + x[2], e1 = x[0] - x[2], e2 = (x[1] >> 1) - x[3], e3 = x[1] + (x[3] >> 1);
            t[4 * r] = e0 + e3, t[4 * r + 1] = e1 + e2, t[4 * r + 2] = e1 - e2, t[4 * r + 3] = e0 - e3;
        }
        // Block i sits at row 4 * (i >> 1) and column 4 * (i & 1), so block 2 is the lower left
        // one.
        uint8_t* blk = p + (i >> 1) * 4 * s + (i & 1) * 4 * stride;
        for (int col = 0; col < 4; ++col) {
            const int g0 = t[col] + t[8 + col], g1 = t[col] - t[8 + col];
            const int g2 = (t[4 + col] >> 1) - t[12 + col], g3 = t[4 + col] + (t[12 + col] >> 1);
            const int h[4] = {g0 + g3, g1 + g2, g1 - g2, g0 - g3};
            for (int r = 0; r < 4; ++r) {
                uint8_t& sample = blk[r * s + col * stride];
                sample = clip(sample + ((h[r] + 32) >> 6));
            }
        }
    }
}

// The values are the benchmark's argument, cast straight to this type, so their order must match
// the range 0 to 3 it is registered with.
enum MbForm { kFlatC2R, kFlatP2R, kScaledC2R, kScaledP2R };

void BM_ChromaInterMB(benchmark::State& state) {
    const MbForm form = static_cast<MbForm>(state.range(0));
    const int qp = 28;
    const Coefficients coeffs(qp);
    std::vector<int16_t> work = coeffs.stream;
    Chroma opt, ref;
    const int16_t* lsU = coeffs.levelScale[0].data();
    const int16_t* lsV = coeffs.levelScale[1].data();
    qevbench::compare(
        state,
        [&] {
            // The two-plane forms leave residuals in the coefficients: restore them.
            std::memcpy(work.data(), coeffs.stream.data(), work.size() * sizeof(int16_t));
            // Set anew for each call, since the export receives its address and can move it.
            int16_t* cursor = work.data();
            switch (form) {
            case kFlatC2R:
                qeviReconstructChromaInterMB_H264_16s8u_C2R(&cursor, opt.mbUV(), Chroma::kStepC, Coefficients::kCbp, qp);
                break;
            case kFlatP2R:
                qeviReconstructChromaInterMB_H264_16s8u_P2R(&cursor, opt.mbU(), opt.mbV(), Chroma::kStepP,
                                                            Coefficients::kCbp, qp);
                break;
            case kScaledC2R:
                qeviReconstructChromaInter4x4MB_H264_16s8u_C2R(&cursor, opt.mbUV(), Chroma::kStepC, Coefficients::kCbp,
                                                               qp, qp, lsU, lsV, 0);
                break;
            default:
                qeviReconstructChromaInter4x4MB_H264_16s8u_P2R(&cursor, opt.mbU(), opt.mbV(), Chroma::kStepP,
                                                               Coefficients::kCbp, qp, qp, lsU, lsV, 0);
                break;
            }
            benchmark::ClobberMemory();
        },
        [&] {
            // The reference leaves the coefficients alone but copies them too, so that both sides
            // carry the same cost.
            std::memcpy(work.data(), coeffs.stream.data(), work.size() * sizeof(int16_t));
            const int16_t* s = work.data();
            // The flat and the scaled forms share one reference, so just the sample layout matters
            // here.
            const bool c2r = form == kFlatC2R || form == kScaledC2R;
            if (c2r) {
                refResidualComponent(ref.mbUV(), Chroma::kStepC, 2, s, s + 8, lsU, qp);
                refResidualComponent(ref.mbUV() + 1, Chroma::kStepC, 2, s + 4, s + 72, lsV, qp);
            } else {
                refResidualComponent(ref.mbU(), Chroma::kStepP, 1, s, s + 8, lsU, qp);
                refResidualComponent(ref.mbV(), Chroma::kStepP, 1, s + 4, s + 72, lsV, qp);
            }
            benchmark::ClobberMemory();
        },
        128);
}

// mode: 0 DC, 1 horizontal, 2 vertical, 3 plane.
void modeArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mode"});
    // One run per prediction mode. The numbers index the export tables and select the cases of
    // refPredictChroma, so both must use the same order.
    for (int m = 0; m < 4; ++m) b->Arg(m);
}

}  // namespace

BENCHMARK(BM_ChromaIntraPredC2R)->Apply(modeArgs);
BENCHMARK(BM_ChromaIntraPredP2R)->Apply(modeArgs);
// form: 0 flat C2R, 1 flat P2R, 2 level-scaled C2R, 3 level-scaled P2R.
BENCHMARK(BM_ChromaInterMB)->ArgName("form")->DenseRange(0, 3);
