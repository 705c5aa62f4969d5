// Prediction differences D = S - P of the current block S against its full- or
// half-sample prediction P from one reference, or against the rounding-up
// average of a forward and a backward prediction.
//
// One body per layout and position (pair of positions) serves every block
// height: the tables hold entry points that bind the row count. A body reads
// roundControl & 1 once, before its rows, and runs the row loop built for that
// rounding bit. Layouts:
//   planar 16 or 8 wide, neighbour 1 byte on: W differences a row, and with a
//     prediction block the W predicted values as 16-bit values;
//   interleaved U/V, 16 bytes a row, neighbour 2 bytes on: the even bytes'
//     differences to the U plane, the odd bytes' to the V plane, 8 each.
// Every prediction is formed in bytes by the half-sample row predictor and
// widened to 16-bit lanes only for the subtraction, which is exact.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "mc/mc_block_kernels.h"
#include "me/block_diff.h"

namespace qev {

// Kernel signatures; steps are signed byte counts widened by the exports.
using GetDiffKernel = void (*)(const uint8_t* pSrcRef, ptrdiff_t refStep, const uint8_t* pSrcCur, ptrdiff_t curStep,
                               int16_t* pDiff, ptrdiff_t diffStep, int16_t* pPred, ptrdiff_t predStep,
                               int32_t roundControl);
using GetDiffC2P2Kernel = void (*)(const uint8_t* pSrcRef, ptrdiff_t refStep, const uint8_t* pSrcCur,
                                   ptrdiff_t curStep, int16_t* pDiffU, ptrdiff_t diffUStep, int16_t* pDiffV,
                                   ptrdiff_t diffVStep, int32_t roundControl);
using GetDiffBKernel = void (*)(const uint8_t* pRefF, ptrdiff_t refFStep, const uint8_t* pRefB, ptrdiff_t refBStep,
                                const uint8_t* pSrcCur, ptrdiff_t curStep, int16_t* pDiff, ptrdiff_t diffStep,
                                int32_t roundControl);
using GetDiffBC2P2Kernel = void (*)(const uint8_t* pRefF, ptrdiff_t refFStep, const uint8_t* pRefB,
                                    ptrdiff_t refBStep, const uint8_t* pSrcCur, ptrdiff_t curStep, int16_t* pDiffU,
                                    ptrdiff_t diffUStep, int16_t* pDiffV, ptrdiff_t diffVStep, int32_t roundControl);

// Table indices: (mcType & 12) + (1 with a prediction block) for the 16-entry
// single-reference tables, (mcType & 12) >> 2 for the interleaved ones, and
// ((mcTypeF & 12) >> 2) | (mcTypeB & 12) for the bidirectional ones.
constexpr int32_t getDiffIndex(int32_t mcType, bool withPred) { return (mcType & 12) + (withPred ? 1 : 0); }
constexpr int32_t getDiffC2P2Index(int32_t mcType) { return (mcType & 12) >> 2; }
constexpr int32_t getDiffBIndex(int32_t mcTypeF, int32_t mcTypeB) { return ((mcTypeF & 12) >> 2) | (mcTypeB & 12); }

namespace preddiff {

// Planar rows: the W differences, and with WithPred the W predicted values.
template <int W, bool WithPred>
struct PlanarRows {
    static constexpr int kWidth = W, kDist = 1;
    uint8_t* pDiff;
    ptrdiff_t diffStep;
    uint8_t* pPred;
    ptrdiff_t predStep;

    void store(ptrdiff_t y, __m128i cur, __m128i p) const {
        uint8_t* d = pDiff + diffStep * y;
        simd::store16(d, diff::lo(cur, p));
        if constexpr (W == 16) simd::store16(d + 16, diff::hi(cur, p));
        if constexpr (WithPred) {
            uint8_t* q = pPred + predStep * y;
            simd::store16(q, _mm_cvtepu8_epi16(p));
            if constexpr (W == 16) simd::store16(q + 16, _mm_unpackhi_epi8(p, _mm_setzero_si128()));
        }
    }
};

// Interleaved U/V rows to two planes. The bytes of the current and the
// predicted row are split into U (bytes 0..7) and V (bytes 8..15) by one fixed
// shuffle each, so one subtraction gives each plane's row.
struct SplitUVRows {
    static constexpr int kWidth = 16, kDist = 2;
    uint8_t* pDiffU;
    ptrdiff_t diffUStep;
    uint8_t* pDiffV;
    ptrdiff_t diffVStep;

    void store(ptrdiff_t y, __m128i cur, __m128i p) const {
        const __m128i split = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
        const __m128i c = _mm_shuffle_epi8(cur, split), q = _mm_shuffle_epi8(p, split);
        simd::store16(pDiffU + diffUStep * y, diff::lo(c, q));
        simd::store16(pDiffV + diffVStep * y, diff::hi(c, q));
    }
};

// Prediction sources by rounding bit R: one reference at Pos, or the
// rounding-up average of two at PosF and PosB. kRounds: whether R matters.
template <int W, int Dist, HalfPel Pos>
struct OneReference {
    template <int R>
    using At = mcblock::SinglePrediction<W, Dist, Pos, R>;
    static constexpr bool kRounds = Pos != HalfPel::FF;
};
template <int W, int Dist, HalfPel PosF, HalfPel PosB>
struct TwoReferences {
    template <int R>
    using At = mcblock::AveragedPrediction<W, Dist, PosF, R, PosB, R>;
    static constexpr bool kRounds = PosF != HalfPel::FF || PosB != HalfPel::FF;
};

// rowCount rows (a positive even count), in passes of two whose predictions
// and current rows are loaded before the first store. Wider passes run out of
// registers at the half-sample positions of 16-byte rows.
template <typename Rows, typename Predict>
inline void diffRows(Predict predict, const uint8_t* cur, ptrdiff_t curStep, const Rows rows, uint32_t rowCount) {
    constexpr int kPass = 2;
    for (ptrdiff_t y = 0; y < static_cast<ptrdiff_t>(rowCount); y += kPass) {
        __m128i p[kPass], c[kPass];
#pragma GCC unroll 2
        for (int i = 0; i < kPass; ++i) {
            p[i] = predict();
            c[i] = simd::loadBytes<Rows::kWidth>(cur + curStep * (y + i));
        }
#pragma GCC unroll 2
        for (int i = 0; i < kPass; ++i) rows.store(y + i, c[i], p[i]);
    }
}

// The body of a layout (Rows) and prediction source: refs are the reference
// pointers and steps the source takes.
template <typename Rows, typename Source, typename... Refs>
[[gnu::noinline]] void ownGetDiffBody(const uint8_t* cur, ptrdiff_t curStep, const Rows rows, int32_t roundControl,
                                      uint32_t rowCount, Refs... refs) {
    using R0 = typename Source::template At<0>;
    using R1 = typename Source::template At<1>;
    if constexpr (!Source::kRounds)
        diffRows(R0(refs...), cur, curStep, rows, rowCount);
    else if (roundControl & 1)
        diffRows(R1(refs...), cur, curStep, rows, rowCount);
    else
        diffRows(R0(refs...), cur, curStep, rows, rowCount);
}

}  // namespace preddiff

// ---- Entry points ----
// Reads: W (+ Dist at HF and HH) bytes of H (+ 1 at FH and HH) rows of each
// reference, W bytes of H current rows; writes exactly the output rows.

// One plane, one reference: ownGetDiff16x16_HF_8u16s is
// ownGetDiff_8u16s<16, 16, HF, false>, ownGetDiffPred8x4_FH_8u16s is
// ownGetDiff_8u16s<8, 4, FH, true>; the 8-wide ones run the bodies
// ownGetDiff8_<pos>_8u16s and ownGetDiffPred8_<pos>_8u16s.
template <int W, int H, HalfPel Pos, bool WithPred>
void ownGetDiff_8u16s(const uint8_t* pSrcRef, ptrdiff_t refStep, const uint8_t* pSrcCur, ptrdiff_t curStep,
                      int16_t* pDiff, ptrdiff_t diffStep, int16_t* pPred, ptrdiff_t predStep, int32_t roundControl) {
    using Rows = preddiff::PlanarRows<W, WithPred>;
    preddiff::ownGetDiffBody<Rows, preddiff::OneReference<Rows::kWidth, Rows::kDist, Pos>>(
        pSrcCur, curStep, Rows{diff::bytesOf(pDiff), diffStep, diff::bytesOf(pPred), predStep},
        roundControl, H, pSrcRef, refStep);
}

// Interleaved U/V, one reference: member p of ownGetDiff8x8_8u16s_C2P2 (H 8)
// and ownGetDiff8x4_8u16s_C2P2 (H 4), running the body ownGetDiff8_<pos>_8u16s_C2P2.
template <int H, HalfPel Pos>
void ownGetDiff_8u16s_C2P2(const uint8_t* pSrcRef, ptrdiff_t refStep, const uint8_t* pSrcCur, ptrdiff_t curStep,
                           int16_t* pDiffU, ptrdiff_t diffUStep, int16_t* pDiffV, ptrdiff_t diffVStep,
                           int32_t roundControl) {
    using Rows = preddiff::SplitUVRows;
    preddiff::ownGetDiffBody<Rows, preddiff::OneReference<Rows::kWidth, Rows::kDist, Pos>>(
        pSrcCur, curStep, Rows{diff::bytesOf(pDiffU), diffUStep, diff::bytesOf(pDiffV), diffVStep},
        roundControl, H, pSrcRef, refStep);
}

// One plane, two references: ownGetDiffB16x8_HF_FH_8u16s is
// ownGetDiffB_8u16s<16, 8, HF, FH> running ownGetDiffB16_HF_FH_8u16s; member k
// of ownGetDiff8x16B_8u16s_C1 is ownGetDiffB_8u16s<8, 16, ...> at the
// positions of k, running ownGetDiffB8_<posF>_<posB>_8u16s.
template <int W, int H, HalfPel PosF, HalfPel PosB>
void ownGetDiffB_8u16s(const uint8_t* pRefF, ptrdiff_t refFStep, const uint8_t* pRefB, ptrdiff_t refBStep,
                       const uint8_t* pSrcCur, ptrdiff_t curStep, int16_t* pDiff, ptrdiff_t diffStep,
                       int32_t roundControl) {
    using Rows = preddiff::PlanarRows<W, false>;
    preddiff::ownGetDiffBody<Rows, preddiff::TwoReferences<Rows::kWidth, Rows::kDist, PosF, PosB>>(
        pSrcCur, curStep, Rows{diff::bytesOf(pDiff), diffStep, nullptr, 0}, roundControl, H, pRefF, refFStep,
        pRefB, refBStep);
}

// Interleaved U/V, two references: member k of ownGetDiff8x8B_8u16s_C2P2 and
// ownGetDiff8x4B_8u16s_C2P2, running member k of ownGetDiff8xHB_8u16s_C2P2.
template <int H, HalfPel PosF, HalfPel PosB>
void ownGetDiffB_8u16s_C2P2(const uint8_t* pRefF, ptrdiff_t refFStep, const uint8_t* pRefB, ptrdiff_t refBStep,
                            const uint8_t* pSrcCur, ptrdiff_t curStep, int16_t* pDiffU, ptrdiff_t diffUStep,
                            int16_t* pDiffV, ptrdiff_t diffVStep, int32_t roundControl) {
    using Rows = preddiff::SplitUVRows;
    preddiff::ownGetDiffBody<Rows, preddiff::TwoReferences<Rows::kWidth, Rows::kDist, PosF, PosB>>(
        pSrcCur, curStep, Rows{diff::bytesOf(pDiffU), diffUStep, diff::bytesOf(pDiffV), diffVStep},
        roundControl, H, pRefF, refFStep, pRefB, refBStep);
}

// ---- Tables ----

namespace preddiff {

template <int W, int H, size_t... I>
constexpr std::array<GetDiffKernel, 16> getDiffTable(std::index_sequence<I...>) {
    // Entries 2, 3 (6, 7, ...) are never indexed and repeat entry 0 (4, ...).
    return {ownGetDiff_8u16s<W, H, halfPelOfMcPosition(I >> 2), (I & 3) == 1>...};
}
template <int H, size_t... I>
constexpr std::array<GetDiffC2P2Kernel, 4> getDiffC2P2Table(std::index_sequence<I...>) {
    return {ownGetDiff_8u16s_C2P2<H, halfPelOfMcPosition(I)>...};
}
template <int W, int H, size_t... I>
constexpr std::array<GetDiffBKernel, 16> getDiffBTable(std::index_sequence<I...>) {
    return {ownGetDiffB_8u16s<W, H, halfPelOfMcPosition(I & 3), halfPelOfMcPosition(I >> 2)>...};
}
template <int H, size_t... I>
constexpr std::array<GetDiffBC2P2Kernel, 16> getDiffBC2P2Table(std::index_sequence<I...>) {
    return {ownGetDiffB_8u16s_C2P2<H, halfPelOfMcPosition(I & 3), halfPelOfMcPosition(I >> 2)>...};
}

}  // namespace preddiff

template <int W, int H>
constexpr std::array<GetDiffKernel, 16> makeGetDiffTable() {
    return preddiff::getDiffTable<W, H>(std::make_index_sequence<16>{});
}
template <int H>
constexpr std::array<GetDiffC2P2Kernel, 4> makeGetDiffC2P2Table() {
    return preddiff::getDiffC2P2Table<H>(std::make_index_sequence<4>{});
}
template <int W, int H>
constexpr std::array<GetDiffBKernel, 16> makeGetDiffBTable() {
    return preddiff::getDiffBTable<W, H>(std::make_index_sequence<16>{});
}
template <int H>
constexpr std::array<GetDiffBC2P2Kernel, 16> makeGetDiffBC2P2Table() {
    return preddiff::getDiffBC2P2Table<H>(std::make_index_sequence<16>{});
}

}  // namespace qev
