// Squared differences and difference statistics of 8-bit blocks against a
// half-sample prediction of a reference: SSD 4x4 and 8x8, the 16x16 squared
// difference against one prediction or the average of two, and the mean and
// variance of the difference of each 8x8 part of a 16x16 or 16x8 block.
#include <array>
#include <utility>

#include "me/metrics_kernels.h"

namespace qev {
namespace {

using metrics::PredictedRows;
using metrics::rowSquaredDiff;
using metrics::sumLanes32;

// The SSD of the W x H block at pSrc against its prediction from pRef at Pos:
// rows in two alternating accumulators, or 4-byte rows two to a register. At
// most 16,646,400.
template <int W, int H, HalfPel Pos>
[[gnu::always_inline]] inline int32_t ownSSD_8u32s(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                   int32_t refStep) {
    PredictedRows<W, Pos> pred(pRef, refStep);
    const auto cur = [&](int32_t y) { return simd::loadBytes<W>(rowAt(pSrc, srcStep, y)); };
    __m128i acc0 = _mm_setzero_si128(), acc1 = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int32_t y = 0; y < H; y += 2) {
        if constexpr (W == 4) {
            const __m128i p0 = pred.next(), p1 = pred.next();
            const __m128i c = _mm_unpacklo_epi32(cur(y), cur(y + 1)), p = _mm_unpacklo_epi32(p0, p1);
            acc0 = _mm_add_epi32(acc0, rowSquaredDiff<8>(c, p));
        } else {
            acc0 = _mm_add_epi32(acc0, rowSquaredDiff<W>(cur(y), pred.next()));
            acc1 = _mm_add_epi32(acc1, rowSquaredDiff<W>(cur(y + 1), pred.next()));
        }
    }
    return static_cast<int32_t>(sumLanes32(_mm_add_epi32(acc0, acc1)));
}

// The SSD at the position of mcType (bits 3 and 2) written to *pSSD: the
// full-sample kernel inlined, each half-sample one tail-called out of line, so
// that no position's row addressing is hoisted in front of the choice.
template <int W, int H, HalfPel Pos>
[[gnu::noinline]] StatusCode ownSSDEntry_8u32s(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                               int32_t refStep, int32_t* pSSD) {
    *pSSD = ownSSD_8u32s<W, H, Pos>(pSrc, srcStep, pRef, refStep);
    return QEV_OK;
}

template <int W, int H>
[[gnu::always_inline]] inline StatusCode runSsdAt(int32_t mcType, const uint8_t* pSrc, int32_t srcStep,
                                                  const uint8_t* pRef, int32_t refStep, int32_t* pSSD) {
    return metrics::withMcPosition(mcType, [&]<HalfPel Pos>() -> StatusCode {
        if constexpr (Pos == HalfPel::FF) {
            *pSSD = ownSSD_8u32s<W, H, Pos>(pSrc, srcStep, pRef, refStep);
            return QEV_OK;
        } else {
            return ownSSDEntry_8u32s<W, H, Pos>(pSrc, srcStep, pRef, refStep, pSSD);
        }
    });
}

// The SSD of the 16x16 block against (PF + PB + 1) >> 1, PF predicted from
// pRefF at position PosF and PB from pRefB at PosB.
template <HalfPel PosF, HalfPel PosB>
int32_t ownSqrDiff16x16B_8u32s(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRefF, int32_t refFStep,
                               const uint8_t* pRefB, int32_t refBStep) {
    PredictedRows<16, PosF> forward(pRefF, refFStep);
    PredictedRows<16, PosB> backward(pRefB, refBStep);
    __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int32_t y = 0; y < 16; ++y) {
        const __m128i p = _mm_avg_epu8(forward.next(), backward.next());
        acc = _mm_add_epi32(acc, rowSquaredDiff<16>(simd::load16(rowAt(pSrc, srcStep, y)), p));
    }
    return static_cast<int32_t>(sumLanes32(acc));
}

using SqrDiffBKernel = int32_t (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, const uint8_t*, int32_t);

// Entry pF + 4 pB for the McType positions pF and pB (0 FF, 1 FH, 2 HF, 3 HH).
template <size_t... I>
constexpr std::array<SqrDiffBKernel, 16> makeSqrDiffBTable(std::index_sequence<I...>) {
    return {ownSqrDiff16x16B_8u32s<halfPelOfMcPosition(I & 3), halfPelOfMcPosition(I >> 2)>...};
}
constexpr std::array<SqrDiffBKernel, 16> kSqrDiff16x16BTable = makeSqrDiffBTable(std::make_index_sequence<16>{});

// The mean and variance of one 8x8 part from its sums: sqr = sum of (Cur - P)^2,
// pred = sum of P, srcSum as the caller gave it. In 64 bits, so that no source
// sum overflows; for the true sum |mean| <= 2040.
inline void writePartStats(int32_t srcSum, int32_t sqr, int32_t pred, int32_t* pVar, int32_t* pMean) {
    const int64_t mean = (static_cast<int64_t>(srcSum) - pred) / 8;
    const int64_t square = mean * mean;
    *pVar = sqr > square ? static_cast<int32_t>((sqr - square) / 64) : 0;
    *pMean = static_cast<int32_t>(mean);
}

// The statistics of the 8x8 parts of a 16-wide block of H (8 or 16) rows, in
// passes of eight rows, each a left and a right part side by side: the sum of P
// by psadbw against zero (one 64-bit lane a part), the squared differences as
// in the SSD. The source sums are read before anything is written.
template <int H, HalfPel Pos>
[[gnu::always_inline]] inline void ownVarMeanDiff16_8u32s(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                          int32_t refStep, const int32_t* pSrcSum, int32_t* pVar,
                                                          int32_t* pMean) {
    static_assert(H == 8 || H == 16);
    constexpr int32_t parts = H / 4;
    int32_t srcSum[parts];
    for (int32_t k = 0; k < parts; ++k) srcSum[k] = pSrcSum[k];

    const __m128i zero = _mm_setzero_si128(), minus = metrics::pairDifferenceFactors();
    PredictedRows<16, Pos> pred(pRef, refStep);
    for (int32_t pass = 0; pass < H / 8; ++pass) {
        __m128i sqrLeft = zero, sqrRight = zero, predSum = zero;
#pragma GCC unroll 4
        for (int32_t i = 0; i < 8; ++i) {
            const __m128i p = pred.next();
            const __m128i c = simd::load16(rowAt(pSrc, srcStep, 8 * pass + i));
            predSum = _mm_add_epi32(predSum, _mm_sad_epu8(p, zero));
            const __m128i lo = _mm_maddubs_epi16(_mm_unpacklo_epi8(c, p), minus);
            const __m128i hi = _mm_maddubs_epi16(_mm_unpackhi_epi8(c, p), minus);
            sqrLeft = _mm_add_epi32(sqrLeft, _mm_madd_epi16(lo, lo));
            sqrRight = _mm_add_epi32(sqrRight, _mm_madd_epi16(hi, hi));
        }
        // Lane 0 the left total, lane 2 the right one.
        __m128i sqr = _mm_add_epi32(_mm_unpacklo_epi64(sqrLeft, sqrRight), _mm_unpackhi_epi64(sqrLeft, sqrRight));
        sqr = _mm_add_epi32(sqr, _mm_srli_epi64(sqr, 32));
        const int32_t part = 2 * pass;
        writePartStats(srcSum[part], _mm_cvtsi128_si32(sqr), _mm_cvtsi128_si32(predSum), pVar + part, pMean + part);
        writePartStats(srcSum[part + 1], _mm_extract_epi32(sqr, 2), _mm_extract_epi32(predSum, 2), pVar + part + 1,
                       pMean + part + 1);
    }
}

// The statistics kernels of one height, one out-of-line body per position.
template <int H, HalfPel Pos>
[[gnu::noinline]] void ownVarMeanDiffEntry_8u32s(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                 int32_t refStep, const int32_t* pSrcSum, int32_t* pVar,
                                                 int32_t* pMean) {
    ownVarMeanDiff16_8u32s<H, Pos>(pSrc, srcStep, pRef, refStep, pSrcSum, pVar, pMean);
}

// The exports that accept only the four McType values 0, 4, 8 and 12. The ones
// that read any code take bits 3 and 2 as the position: their four-sample rule
// (a + b + c + d + 2) >> 2, with b = a or c = a where a bit is clear and the
// term 2 for every nonzero code, is exactly that position's prediction.
constexpr bool isExactMcType(int32_t mcType) { return (mcType & ~12) == 0; }

}  // namespace

namespace impl {

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSSD4x4_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                             int32_t refStep, int32_t* pSSD, int32_t mcType) {
    if (!pSrc || !pRef || !pSSD) return QEV_ERR_NULL_PTR;
    return runSsdAt<4, 4>(mcType, pSrc, srcStep, pRef, refStep, pSSD);
}

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSSD8x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                             int32_t refStep, int32_t* pSSD, int32_t mcType) {
    if (!pSrc || !pRef || !pSSD) return QEV_ERR_NULL_PTR;
    return runSsdAt<8, 8>(mcType, pSrc, srcStep, pRef, refStep, pSSD);
}

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSqrDiff16x16_8u32s(const uint8_t* pSrc, int32_t srcStep,
                                                               const uint8_t* pRef, int32_t refStep, int32_t mcType,
                                                               int32_t* pSSD) {
    if (!pSrc || !pRef || !pSSD) return QEV_ERR_NULL_PTR;
    if (!isExactMcType(mcType)) return QEV_ERR_BAD_ARG;
    return runSsdAt<16, 16>(mcType, pSrc, srcStep, pRef, refStep, pSSD);
}

StatusCode qeviSqrDiff16x16B_8u32s(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRefF, int32_t refFStep,
                                   int32_t mcTypeF, const uint8_t* pRefB, int32_t refBStep, int32_t mcTypeB,
                                   int32_t* pSSD) {
    if (!pSrc || !pRefF || !pRefB || !pSSD) return QEV_ERR_NULL_PTR;
    const int32_t entry = metrics::mcPosition(mcTypeF) + 4 * metrics::mcPosition(mcTypeB);
    *pSSD = kSqrDiff16x16BTable[entry](pSrc, srcStep, pRefF, refFStep, pRefB, refBStep);
    return QEV_OK;
}

StatusCode qeviVarMeanDiff16x16_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                          const int32_t* pSrcSum, int32_t* pVar, int32_t* pMean, int32_t mcType) {
    if (!pSrc || !pRef || !pSrcSum || !pVar || !pMean) return QEV_ERR_NULL_PTR;
    if (!isExactMcType(mcType)) return QEV_ERR_BAD_ARG;
    metrics::withMcPosition(mcType, [&]<HalfPel Pos>() {
        ownVarMeanDiffEntry_8u32s<16, Pos>(pSrc, srcStep, pRef, refStep, pSrcSum, pVar, pMean);
    });
    return QEV_OK;
}

StatusCode qeviVarMeanDiff16x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                         const int32_t* pSrcSum, int32_t* pVar, int32_t* pMean, int32_t mcType) {
    if (!pSrc || !pRef || !pSrcSum || !pVar || !pMean) return QEV_ERR_NULL_PTR;
    metrics::withMcPosition(mcType, [&]<HalfPel Pos>() {
        ownVarMeanDiffEntry_8u32s<8, Pos>(pSrc, srcStep, pRef, refStep, pSrcSum, pVar, pMean);
    });
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
