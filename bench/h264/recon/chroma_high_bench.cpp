// Chroma pair reconstruction: the high-bit-depth 4:2:0 forms (bit depth 10)
// and the 4:2:2 forms on 8-bit (16s8u) and 16-bit (32s16u, bit depth 10)
// samples, residual and intra, every block coded or a sparse pattern (both DC
// blocks and one coded block per component), against plain scalar loops of
// the same formulas (the DC transforms and scaling, clause 8.5.12.2, the
// sample update, the chroma prediction of clause 8.3.4). Both sides restore
// the coefficients before each call, since the exports leave their work in
// them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "h264/recon/scalar_recon.h"
#include "qevvc.h"
#include "support/compare.h"
#include "support/h264_recon_model.h"
#include "support/random.h"

namespace {

namespace rm = qevtest::h264model;

// Sample depth of the 16-bit forms. It sets their QP, their sample maximum and the clamps in
// update.
constexpr int kBitDepth = 10;
// Each bit above 8 adds 6 to the QP, so this is 42. That gives qp / 6 = 7 and qp % 6 = 0, against
// 5 and 0 for the 8-bit QP, so both use the same scale table with different shifts.
constexpr int kQpHigh = 30 + 6 * (kBitDepth - 8);  // chroma QP 30
constexpr int kQp8 = 30;

// Both chroma components of one macroblock with their neighbours.
template <typename S>
struct Chroma {
    // The planes have 40 rows: 8 above the macroblock, then room for the 16 rows of a 4:2:2 block.
    static constexpr int kStep = 32;
    std::vector<S> u = std::vector<S>(kStep * 40), v = std::vector<S>(kStep * 40);
    // The seed is fixed, so the export's and the reference's instances start out identical.
    // Samples cover the full range of the type's bit depth, up to 255 or 1023.
    Chroma() {
        qevtest::Rng rng(2026);
        const int m = sizeof(S) == 1 ? 255 : (1 << kBitDepth) - 1;
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = static_cast<S>(rng.range(0, m));
            v[i] = static_cast<S>(rng.range(0, m));
        }
    }
    // Row 8, column 8, which keeps the top, left and corner neighbours inside the plane.
    S* mbU() { return u.data() + 8 * kStep + 8; }
    S* mbV() { return v.data() + 8 * kStep + 8; }
};

// The coefficient stream of both components on one cursor: U DC, V DC, then
// the coded blocks of U and of V. Sparse: the DC blocks and block 0 only.
template <typename Coeff>
struct Stream {
    Stream(int blocks, bool sparse) {
        qevtest::Rng rng(77);
        // Bit 0 stands for the DC block and bit n + 1 for block n. Four blocks give (2 << 4) - 1 =
        // 0x1F, eight give 0x1FF, and 0x3 is DC plus block 0. One mask serves both components.
        cbp = sparse ? 0x3u : (2u << blocks) - 1;
        for (int comp = 0; comp < 2; ++comp)
            for (int i = 0; i < blocks; ++i) levels.push_back(static_cast<Coeff>(rng.range(-12, 12)));
        // Blocks that are not coded take no room in the stream, so the number written here must
        // agree with the bits in cbp.
        const int coded = sparse ? 1 : blocks;
        for (int comp = 0; comp < 2; ++comp)
            for (int k = 0; k < coded; ++k) {
                int32_t residual[16];
                int16_t l[16];
                for (int32_t& x : residual) x = static_cast<int32_t>(rng.range(-60, 60));
                rm::levelsFromResidual4x4(residual, kQp8, l);
                // The DC is carried in the separate DC levels at the front, so the slot inside the
                // block stays empty.
                l[0] = 0;
                levels.insert(levels.end(), l, l + 16);
            }
        // Gives work its full size, so that reset copies without allocating inside the measured
        // call.
        work = levels;
    }
    // Restores the levels and returns the start of the stream. It must run before each call, since
    // scaling and transform overwrite work on both sides.
    Coeff* reset() {
        std::memcpy(work.data(), levels.data(), levels.size() * sizeof(Coeff));
        return work.data();
    }
    uint32_t cbp;
    std::vector<Coeff> levels, work;
};

// ---------------------------------------------------------------- scalar reference

template <typename S>
inline S update(S s, int r) {
    // The residual is limited first and the sum afterwards. The first limit does not change the
    // result, because a residual of 256 already saturates any 8-bit sample; the 10-bit branch does
    // the same with 1023.
    if constexpr (sizeof(S) == 1) {
        const int v = s + (r < -256 ? -256 : (r > 256 ? 256 : r));
        return static_cast<S>(v < 0 ? 0 : (v > 255 ? 255 : v));
    } else {
        constexpr int m = (1 << kBitDepth) - 1;
        const int v = s + (r < -m ? -m : (r > m ? m : r));
        return static_cast<S>(v < 0 ? 0 : (v > m ? m : v));
    }
}

// Scales one AC coefficient. The right shift with rounding is for QP below 24; the two QPs used
// here take the left shift, by 1 at QP 30 and by 3 at QP 42.
inline int scale4x4(int c, int ls, int qp) {
    const int q = qp / 6;
    return q >= 4 ? (c * ls) << (q - 4) : (c * ls + (1 << (3 - q))) >> (4 - q);
}

QEV_SCALAR_REF void refDc420(int32_t* dc, int ls0, int qp) {
    // f is complete before dc is overwritten, which the in-place transform needs, as each output
    // depends on all four inputs.
    const int f[4] = {dc[0] + dc[1] + dc[2] + dc[3], dc[0] - dc[1] + dc[2] - dc[3], dc[0] + dc[1] - dc[2] - dc[3],
                      dc[0] - dc[1] - dc[2] + dc[3]};
    // At QP 42 the shifts << 7 and >> 5 amount to a factor of 4 on f * ls0.
    for (int i = 0; i < 4; ++i) dc[i] = ((f[i] * ls0) << (qp / 6)) >> 5;
}

// The 4:2:2 DC, f and dc kept to the coefficient width (16 bits in the 16s8u form).
template <typename Coeff>
QEV_SCALAR_REF void refDc422(Coeff* dc, int scale, int qp) {
    // Rows of the four-point transform applied down each column of the 4-row, 2-column DC array.
    static const int A[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    // The 4:2:2 DC is scaled with QP + 3, so `scale` must come from the table for (qp + 3) % 6. QP
    // 42 gives q = 7 and a left shift by 1; QP 30 gives q = 5 and (f * scale + 1) >> 1.
    const int q = (qp + 3) / 6;
    int f[8];
    for (int r = 0; r < 4; ++r) {
        int g0 = 0, g1 = 0;
        // g0 sums the left column and g1 the right one; their sum and difference then form the
        // horizontal step. The results go to f because later rows still read dc.
        for (int i = 0; i < 4; ++i) g0 += A[r][i] * dc[2 * i], g1 += A[r][i] * dc[2 * i + 1];
        f[2 * r] = static_cast<Coeff>(g0 + g1);
        f[2 * r + 1] = static_cast<Coeff>(g0 - g1);
    }
    for (int i = 0; i < 8; ++i)
        dc[i] = static_cast<Coeff>(q >= 6 ? (f[i] * scale) << (q - 6) : (f[i] * scale + (1 << (5 - q))) >> (6 - q));
}

// One component's blocks: coded ones scaled, with their DC, transformed and
// added; uncoded ones with a nonzero DC get (dc + 32) >> 6.
template <typename S, typename Coeff>
QEV_SCALAR_REF Coeff* refBlocks(Coeff* c, const Coeff* dc, S* p, ptrdiff_t s, uint32_t cbp, int blocks,
                                const int16_t* ls, int qp) {
    for (int n = 0; n < blocks; ++n) {
        // Blocks run in raster order, two per row: block 5 starts at row 8, column 4.
        S* b = p + 4 * (n >> 1) * s + 4 * (n & 1);
        // The + 1 skips the DC bit.
        if (cbp >> (n + 1) & 1) {
            int32_t d[16];
            // Takes the transformed DC in place of c[0], so the loop below starts at 1.
            d[0] = dc[n];
            for (int i = 1; i < 16; ++i) d[i] = static_cast<Coeff>(scale4x4(c[i], ls[i], qp));
            // Besides updating the sample, the callback stores the residual over the coefficients,
            // which is why the stream has to be restored before the next call.
            qevbench::recon::inverse4x4(d, [&](int i, int j, int r) {
                c[4 * i + j] = static_cast<Coeff>(r);
                b[i * s + j] = update(b[i * s + j], r);
            });
            // The pointer moves past coded blocks only. The value returned at the end is therefore
            // where the next component's blocks begin.
            c += 16;
        } else if (dc[n] != 0) {
            // A block with nothing but a DC transforms to one constant, so the full transform is
            // skipped: dc = 640 adds 672 >> 6 = 10 to each of the 16 samples.
            const int r = (dc[n] + 32) >> 6;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) b[y * s + x] = update(b[y * s + x], r);
        }
    }
    return c;
}

template <typename S, typename Coeff>
QEV_SCALAR_REF void refResidual(Coeff* c, S* u, S* v, ptrdiff_t s, uint32_t cbp, int blocks, const int16_t* ls,
                                int qp, int dcScale) {
    // The DC levels of both components precede the blocks, so these pointers stay at the front
    // while c walks on.
    Coeff* dcU = c;
    Coeff* dcV = c + blocks;
    if (blocks == 4) {
        // refDc420 takes 32-bit coefficients, and the constexpr test lets this template compile
        // for 16-bit ones as well.
        if constexpr (sizeof(Coeff) == 4) refDc420(dcU, ls[0], qp), refDc420(dcV, ls[0], qp);
    } else {
        refDc422(dcU, dcScale, qp);
        refDc422(dcV, dcScale, qp);
    }
    // U must go first: its return value is the start of V's blocks, which depends on how many U
    // blocks were coded.
    c = refBlocks(c + 2 * blocks, dcU, u, s, cbp, blocks, ls, qp);
    refBlocks(c, dcV, v, s, cbp, blocks, ls, qp);
}

// Clause 8.3.4 with every neighbour present, 8 x H.
template <typename S, int H>
QEV_SCALAR_REF void refPredict(S* p, ptrdiff_t s, int mode, int maxSample) {
    auto T = [&](int x) { return int{p[-s + x]}; };  // T(-1): above-left
    // L(-1) falls back to the corner, which the plane sum below reaches in its last term.
    auto L = [&](int y) { return y < 0 ? T(-1) : int{p[y * s - 1]}; };
    switch (mode) {
    case 0:
        for (int yO = 0; yO < H; yO += 4)
            for (int xO = 0; xO < 8; xO += 4) {
                int st = 0, sl = 0;
                for (int i = 0; i < 4; ++i) st += T(xO + i), sl += L(yO + i);
                // Away from the top row, left-hand blocks use the left edge alone and right-hand
                // blocks use both. In a 16-row block the one at (4, 12) averages T(4..7) with
                // L(12..15).
                const int dc = (xO == 0) == (yO == 0) ? (st + sl + 4) >> 3 : xO > 0 ? (st + 2) >> 2 : (sl + 2) >> 2;
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) p[(yO + y) * s + xO + x] = static_cast<S>(dc);
            }
        break;
    case 1:
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < 8; ++x) p[y * s + x] = static_cast<S>(L(y));
        break;
    case 2:
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < 8; ++x) p[y * s + x] = static_cast<S>(T(x));
        break;
    default: {
        // Shifts the vertical centre for the taller block, from row 3 to row 7.
        const int yCF = H == 16 ? 4 : 0;
        int h = 0, v = 0;
        for (int i = 0; i < 4; ++i) h += (i + 1) * (T(4 + i) - T(2 - i));
        // Four terms for 8 rows and eight for 16, the last one pairing the bottom left sample with
        // the corner.
        for (int i = 0; i < 4 + yCF; ++i) v += (i + 1) * (L(4 + yCF + i) - L(2 + yCF - i));
        // The factor 5 replaces 34 because the longer sum is larger. A left edge rising by 4 per
        // row gives v = 240 for 8 rows and 1632 for 16; 34 * 240 and 5 * 1632 are both 8160, so c
        // is 128 and the slope 4 per row either way.
        const int a = 16 * (L(H - 1) + T(7)), b = (34 * h + 32) >> 6, c = ((H == 16 ? 5 : 34) * v + 32) >> 6;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < 8; ++x) {
                const int t = (a + b * (x - 3) + c * (y - 3 - yCF) + 16) >> 5;
                // The slopes extrapolate past the edges' own values, so the result is clamped
                // before it is narrowed.
                p[y * s + x] = static_cast<S>(t < 0 ? 0 : (t > maxSample ? maxSample : t));
            }
        break;
    }
    }
}

// ---------------------------------------------------------------- benchmarks

template <typename S>
struct Setup;
// Ties 16-bit samples to 32-bit coefficients, the 10-bit QP and the record type of the matching
// exports, so benchPair needs no more than the sample type.
template <>
struct Setup<uint16_t> {
    using Coeff = int32_t;
    using Record = HighReconParams32s16u;
    static constexpr int kQp = kQpHigh, kMax = (1 << kBitDepth) - 1;
    // Stores the address of the cursor, not its value, which lets two records share one stream.
    // The initialisers are positional and must follow the record's field order.
    static Record record(int32_t** cursor, uint16_t* p, uint32_t cbp, const int16_t* ls) {
        return {cursor, p, Chroma<uint16_t>::kStep, cbp, kQp, ls, 0, kBitDepth};
    }
};
// The 8-bit counterpart, with 16-bit coefficients and a record that takes no bit depth.
template <>
struct Setup<uint8_t> {
    using Coeff = int16_t;
    using Record = HighReconParams16s8u;
    static constexpr int kQp = kQp8, kMax = 255;
    static Record record(int16_t** cursor, uint8_t* p, uint32_t cbp, const int16_t* ls) {
        return {cursor, p, Chroma<uint8_t>::kStep, cbp, kQp, ls, 0};
    }
};

// One form: Call(records, dcScale) runs the export; mode < 0 is the residual
// export alone, otherwise the intra export with that mode.
template <typename S, int H, typename Call>
void benchPair(benchmark::State& state, bool sparse, int mode, Call&& call) {
    using T = Setup<S>;
    // An 8-wide component of height H has H / 2 blocks of 4x4: four for 4:2:0 and eight for 4:2:2.
    Stream<typename T::Coeff> stream(H / 2, sparse);
    const auto lsTable = rm::levelScale4x4(T::kQp % 6);
    const std::vector<int16_t> ls(lsTable.begin(), lsTable.end());
    // First entry of the table for QP + 3, the scale refDc422 expects. The 4:2:0 callers receive
    // it too and ignore it.
    const uint32_t dcScale = static_cast<uint32_t>(rm::levelScale4x4((T::kQp + 3) % 6)[0]);
    Chroma<S> opt, ref;
    qevbench::compare(
        state,
        [&] {
            // Both records point at this one cursor, so V continues in the stream that U reads
            // from. The records are rebuilt for each call because the cursor starts over.
            typename T::Coeff* c = stream.reset();
            typename T::Record u = T::record(&c, opt.mbU(), stream.cbp, ls.data());
            typename T::Record v = T::record(&c, opt.mbV(), stream.cbp, ls.data());
            typename T::Record* records[2] = {&u, &v};
            call(records, dcScale);
            benchmark::ClobberMemory();
        },
        [&] {
            // Prediction overwrites the macroblock and the residual is added on top, so this order
            // matters. With a negative mode the residual is added to the samples as they stand.
            if (mode >= 0) {
                refPredict<S, H>(ref.mbU(), Chroma<S>::kStep, mode, T::kMax);
                refPredict<S, H>(ref.mbV(), Chroma<S>::kStep, mode, T::kMax);
            }
            refResidual(stream.reset(), ref.mbU(), ref.mbV(), Chroma<S>::kStep, stream.cbp, H / 2, ls.data(), T::kQp,
                        static_cast<int>(dcScale));
            benchmark::ClobberMemory();
        },
        2 * 8 * H * static_cast<int64_t>(sizeof(S)));
}

void BM_ChromaHigh420Residual(benchmark::State& state) {
    // The mode -1 makes the reference skip prediction, to match an export that adds a residual
    // alone.
    benchPair<uint16_t, 8>(state, state.range(0) != 0, -1, [](HighReconParams32s16u** r, uint32_t) {
        qeviReconstructChromaInter4x4_H264High_32s16u_IP2R(r);
    });
}
BENCHMARK(BM_ChromaHigh420Residual)->ArgName("sparse")->DenseRange(0, 1);

void BM_ChromaHigh420Intra(benchmark::State& state) {
    // The low two bits of the argument are the mode and bit 2 asks for the sparse pattern:
    // argument 6 is mode 2, sparse.
    const int mode = static_cast<int>(state.range(0) & 3);
    benchPair<uint16_t, 8>(state, (state.range(0) & 4) != 0, mode, [mode](HighReconParams32s16u** r, uint32_t) {
        qeviReconstructChromaIntra4x4_H264High_32s16u_IP2R(r, mode, 0);
    });
}
// Eight runs: modes 0 to 3 with every block coded, then the same modes sparse.
BENCHMARK(BM_ChromaHigh420Intra)->ArgName("mode+4sparse")->DenseRange(0, 7);

void BM_Chroma422Residual_16s8u(benchmark::State& state) {
    // The DC scale is handed over twice with the same value, just as the reference uses one
    // dcScale for both components.
    benchPair<uint8_t, 16>(state, state.range(0) != 0, -1, [](HighReconParams16s8u** r, uint32_t s) {
        qeviReconstructChroma422Inter4x4_H264High_16s8u_IP2R(r, s, s);
    });
}
BENCHMARK(BM_Chroma422Residual_16s8u)->ArgName("sparse")->DenseRange(0, 1);

void BM_Chroma422Residual_32s16u(benchmark::State& state) {
    benchPair<uint16_t, 16>(state, state.range(0) != 0, -1, [](HighReconParams32s16u** r, uint32_t s) {
        qeviReconstructChroma422Inter4x4_H264High_32s16u_IP2R(r, s, s);
    });
}
BENCHMARK(BM_Chroma422Residual_32s16u)->ArgName("sparse")->DenseRange(0, 1);

void BM_Chroma422Intra_16s8u(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0) & 3);
    // The lambda captures the mode, since benchPair passes on just the records and the DC scale;
    // the reference gets the same mode as an argument.
    benchPair<uint8_t, 16>(state, (state.range(0) & 4) != 0, mode, [mode](HighReconParams16s8u** r, uint32_t s) {
        qeviReconstructChroma422Intra4x4_H264High_16s8u_IP2R(r, mode, 0, s, s);
    });
}
BENCHMARK(BM_Chroma422Intra_16s8u)->ArgName("mode+4sparse")->DenseRange(0, 7);

void BM_Chroma422Intra_32s16u(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0) & 3);
    // A height of 16 with 16-bit samples makes this the largest case, 2 * 8 * 16 * 2 = 512 bytes
    // per call.
    benchPair<uint16_t, 16>(state, (state.range(0) & 4) != 0, mode, [mode](HighReconParams32s16u** r, uint32_t s) {
        qeviReconstructChroma422Intra4x4_H264High_32s16u_IP2R(r, mode, 0, s, s);
    });
}
BENCHMARK(BM_Chroma422Intra_32s16u)->ArgName("mode+4sparse")->DenseRange(0, 7);

}  // namespace
