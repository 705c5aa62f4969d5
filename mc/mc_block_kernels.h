// Motion-compensated block reconstruction, shared by the 16- and 8-wide block
// families and the interleaved-chroma family with planar residuals: the
// half-sample prediction of one reference (or the rounding-up average of two),
// plus a signed 16-bit residual, clamped to 0..255.
//
// Positions come as a McType: p = (mcType & 12) >> 2 is 0 FF, 1 FH, 2 HF or 3
// HH. An 8-entry single-reference table is indexed 2p + (roundControl & 1), a
// 32-entry bidirectional one 2pF + 8pB + (roundControl & 1); no kernel tests
// its own index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "mc/halfpel_kernels.h"

namespace qev {

// The HalfPel of McType position p (0 FF, 1 FH, 2 HF, 3 HH).
constexpr HalfPel halfPelOfMcPosition(int32_t p) {
    constexpr HalfPel kByPosition[4] = {HalfPel::FF, HalfPel::FH, HalfPel::HF, HalfPel::HH};
    return kByPosition[p & 3];
}

constexpr int32_t mcIndex(int32_t mcType, int32_t roundControl) { return ((mcType & 12) >> 1) + (roundControl & 1); }
constexpr int32_t mcBIndex(int32_t mcTypeF, int32_t mcTypeB, int32_t roundControl) {
    return ((mcTypeF & 12) >> 1) + 2 * (mcTypeB & 12) + (roundControl & 1);
}

// Table builders. Of<Pos, R>::kernel (Of<PosF, PosB, R>::kernel) is the
// family's kernel at an entry's positions and rounding bit; a family whose
// kernel ignores the bit at some positions names one kernel for both, the one
// built with builtRounding(false, R) = 0.
constexpr int builtRounding(bool usesBit, int r) { return usesBit ? r : 0; }

template <typename Kernel, template <HalfPel, int> class Of, size_t... I>
constexpr std::array<Kernel, sizeof...(I)> makeMcTableFrom(std::index_sequence<I...>) {
    return {Of<halfPelOfMcPosition(I >> 1), I & 1>::kernel...};
}
template <typename Kernel, template <HalfPel, int> class Of>
constexpr std::array<Kernel, 8> makeMcTable() {
    return makeMcTableFrom<Kernel, Of>(std::make_index_sequence<8>{});
}

template <typename Kernel, template <HalfPel, HalfPel, int> class Of, size_t... I>
constexpr std::array<Kernel, sizeof...(I)> makeMcBTableFrom(std::index_sequence<I...>) {
    return {Of<halfPelOfMcPosition((I >> 1) & 3), halfPelOfMcPosition(I >> 3), I & 1>::kernel...};
}
template <typename Kernel, template <HalfPel, HalfPel, int> class Of>
constexpr std::array<Kernel, 32> makeMcBTable() {
    return makeMcBTableFrom<Kernel, Of>(std::make_index_sequence<32>{});
}

namespace mcblock {

// 16-bit residual lanes of one row: lo for bytes 0..7, hi for bytes 8..15.
struct ResidualLanes {
    __m128i lo, hi;
};

// clamp(p + e, 0, 255) for the W (8 or 16) bytes p: paddsw then packuswb. As
// p >= 0, the saturated 16-bit sum lies on the same side of 0..255 as the
// exact one, so the result is exact for every 16-bit e.
template <int W>
inline __m128i addResidual(__m128i p, ResidualLanes e) {
    static_assert(W == 8 || W == 16);
    const __m128i lo = _mm_adds_epi16(_mm_cvtepu8_epi16(p), e.lo);
    if constexpr (W == 8)
        return _mm_packus_epi16(lo, lo);
    else
        return _mm_packus_epi16(lo, _mm_adds_epi16(_mm_unpackhi_epi8(p, _mm_setzero_si128()), e.hi));
}

// W (8 or 16) values a row, rows stepBytes apart. Rows are read as bytes, so
// they may start at odd addresses.
template <int W>
struct PlanarResidual {
    const uint8_t* base;
    ptrdiff_t stepBytes;

    PlanarResidual(const int16_t* p, ptrdiff_t step) : base(reinterpret_cast<const uint8_t*>(p)), stepBytes(step) {}
    ResidualLanes row(ptrdiff_t y) const {
        const uint8_t* r = base + stepBytes * y;
        if constexpr (W == 8)
            return {simd::load16(r), _mm_setzero_si128()};
        else
            return {simd::load16(r), simd::load16(r + 16)};
    }
};

// Two planar blocks of 8 values a row, U and V, merged into one interleaved
// row of 16 lanes (U in the even lanes, V in the odd ones), as the bytes of
// an interleaved U/V row lie.
struct SplitUVResidual {
    const uint8_t* u;
    const uint8_t* v;
    ptrdiff_t stepBytes;

    SplitUVResidual(const int16_t* pU, const int16_t* pV, ptrdiff_t step)
        : u(reinterpret_cast<const uint8_t*>(pU)), v(reinterpret_cast<const uint8_t*>(pV)), stepBytes(step) {}
    ResidualLanes row(ptrdiff_t y) const {
        const __m128i ru = simd::load16(u + stepBytes * y), rv = simd::load16(v + stepBytes * y);
        return {_mm_unpacklo_epi16(ru, rv), _mm_unpackhi_epi16(ru, rv)};
    }
};

// Rows 0..rows-1 of the block at pDst: predict() returns the next predicted
// row, residual.row(y) the residual of row y. Group rows (rows a multiple of
// Group) are formed before any of them is stored, so the loads of a pass do
// not queue behind its stores. Writes the W bytes of each row and nothing else.
template <int W, int Group, typename Predict, typename Residual>
inline void reconstructRows(Predict&& predict, const Residual& residual, uint8_t* pDst, ptrdiff_t dstStep,
                            uint32_t rows) {
    for (uint32_t y = 0; y < rows; y += Group) {
        __m128i v[Group];
#pragma GCC unroll 4
        for (int i = 0; i < Group; ++i) v[i] = addResidual<W>(predict(), residual.row(static_cast<ptrdiff_t>(y) + i));
#pragma GCC unroll 4
        for (int i = 0; i < Group; ++i) simd::storeBytes<W>(pDst + dstStep * (static_cast<ptrdiff_t>(y) + i), v[i]);
    }
}

// One prediction, or the rounding-up average of two, row by row.
template <int W, int Dist, HalfPel Pos, int R>
struct SinglePrediction {
    HalfPelRows<W, Dist, Pos, R> rows;
    SinglePrediction(const uint8_t* p, ptrdiff_t step) : rows(p, step) {}
    __m128i operator()() { return rows.next(); }
};

template <int W, int Dist, HalfPel PosF, int RF, HalfPel PosB, int RB>
struct AveragedPrediction {
    HalfPelRows<W, Dist, PosF, RF> forward;
    HalfPelRows<W, Dist, PosB, RB> backward;
    AveragedPrediction(const uint8_t* pF, ptrdiff_t stepF, const uint8_t* pB, ptrdiff_t stepB)
        : forward(pF, stepF), backward(pB, stepB) {}
    __m128i operator()() { return _mm_avg_epu8(forward.next(), backward.next()); }
};

}  // namespace mcblock
}  // namespace qev
