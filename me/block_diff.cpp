// Block differences, subtract-and-SAD, and the sums of differences over 4x4
// sub-blocks with the differences in blocked layout (sub-block after
// sub-block, 16 values each in raster order).
#include "me/block_diff.h"

#include "frame/common.h"

namespace qev {
namespace {

using diff::bytesOf;

// ---- Sums over 4x4 sub-blocks ----

// The differences of one band of four rows, summed per sub-block. 8-bit
// differences add up in 16-bit lanes (a column of four stays within +-1020);
// 16-bit ones are paired into 32-bit lanes row by row, as four of them can
// leave 16 bits.
template <typename T, int W>
class BandSums {
public:
    void add(const diff::RowDiff<W>& d) {
        for (int i = 0; i < kVectors; ++i) {
            if constexpr (sizeof(T) == 1) acc_[i] = _mm_add_epi16(acc_[i], d.v[i]);
            else acc_[i] = _mm_add_epi32(acc_[i], _mm_madd_epi16(d.v[i], _mm_set1_epi16(1)));
        }
    }
    // The band's sub-block sums in 32-bit lanes, left to right: four for
    // W = 16, two (repeated) for W = 8.
    __m128i sums() const {
        __m128i pairs[kVectors];
        for (int i = 0; i < kVectors; ++i)
            pairs[i] = sizeof(T) == 1 ? _mm_madd_epi16(acc_[i], _mm_set1_epi16(1)) : acc_[i];
        return _mm_hadd_epi32(pairs[0], pairs[kVectors - 1]);
    }

private:
    static constexpr int kVectors = W / 8;
    __m128i acc_[kVectors] = {};
};

// Row r (0..3) of the band's sub-blocks at band, 16 values each: values
// 4j..4j+3 of the row go to sub-block j.
template <int W>
inline void storeBlockedRow(uint8_t* band, int r, const diff::RowDiff<W>& d) {
    for (int i = 0; i < W / 8; ++i) {
        simd::store8(band + 64 * i + 8 * r, d.v[i]);
        simd::store8High(band + 64 * i + 32 + 8 * r, d.v[i]);
    }
}

// The W / 4 sums of a band: 16-bit values narrowed with saturation (never
// reached: 8-bit sums lie in -4080..4080), or 32-bit values.
template <int W>
inline void storeSums(int16_t* p, __m128i sums) {
    simd::storeBytes<W / 2>(p, _mm_packs_epi32(sums, sums));
}
template <int W>
inline void storeSums(int32_t* p, __m128i sums) {
    simd::storeBytes<W>(p, sums);
}

// ownSumsDiff16x16Blocks4x4_8u16s_C1 is ownSumsDiffBlocks4x4<uint8_t, 16,
// true>, ownSums16x16Blocks4x4_8u16s_C1 the same with false, and
// ownSumsDiff8x8Blocks4x4_16u32s_C1R is ownSumsDiffBlocks4x4<uint16_t, 8,
// true>. Steps in bytes; pDiff is written only when WithDiff.
template <typename T, int W, bool WithDiff, typename Sum>
void ownSumsDiffBlocks4x4(const T* pSrc, ptrdiff_t srcStep, const T* pPred, ptrdiff_t predStep, Sum* pSums,
                          int16_t* pDiff) {
    const uint8_t* src = bytesOf(pSrc);
    const uint8_t* pred = bytesOf(pPred);
    for (int band = 0; band < W / 4; ++band) {
        BandSums<T, W> sums;
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) {
            const ptrdiff_t y = 4 * band + r;
            const diff::RowDiff<W> d = diff::rowDiff<T, W>(src + srcStep * y, pred + predStep * y);
            if constexpr (WithDiff) storeBlockedRow<W>(bytesOf(pDiff) + 8 * W * band, r, d);
            sums.add(d);
        }
        storeSums<W>(pSums + W / 4 * band, sums.sums());
    }
}

// ownSumsDiff8x8Blocks4x4_8u16s_C2P2: the interleaved rows split into U (even
// bytes) and V (odd bytes), each channel against its own prediction plane.
template <bool WithDiffU, bool WithDiffV>
void ownSumsDiff8x8Blocks4x4_8u16s_C2P2(const uint8_t* pSrc, ptrdiff_t srcStep, const uint8_t* pPredU,
                                        ptrdiff_t predUStep, const uint8_t* pPredV, ptrdiff_t predVStep,
                                        int16_t* pSumsU, int16_t* pDiffU, int16_t* pSumsV, int16_t* pDiffV) {
    const __m128i split = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    for (int band = 0; band < 2; ++band) {
        BandSums<uint8_t, 8> sumsU, sumsV;
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) {
            const ptrdiff_t y = 4 * band + r;
            const __m128i s = _mm_shuffle_epi8(simd::load16(pSrc + srcStep * y), split);
            const __m128i p = _mm_unpacklo_epi64(simd::load8(pPredU + predUStep * y), simd::load8(pPredV + predVStep * y));
            const diff::RowDiff<8> u{{diff::lo(s, p)}}, v{{diff::hi(s, p)}};
            if constexpr (WithDiffU) storeBlockedRow<8>(bytesOf(pDiffU) + 64 * band, r, u);
            if constexpr (WithDiffV) storeBlockedRow<8>(bytesOf(pDiffV) + 64 * band, r, v);
            sumsU.add(u);
            sumsV.add(v);
        }
        storeSums<8>(pSumsU + 2 * band, sumsU.sums());
        storeSums<8>(pSumsV + 2 * band, sumsV.sums());
    }
}

template <typename T, int W, typename Sum>
StatusCode runSumsDiff(const T* pSrc, ptrdiff_t srcStep, const T* pPred, ptrdiff_t predStep, Sum* pSums,
                       int16_t* pDiff) {
    if (!pSrc || !pPred || !pSums) return QEV_ERR_NULL_PTR;
    if (pDiff)
        ownSumsDiffBlocks4x4<T, W, true>(pSrc, srcStep, pPred, predStep, pSums, pDiff);
    else
        ownSumsDiffBlocks4x4<T, W, false>(pSrc, srcStep, pPred, predStep, pSums, pDiff);
    return QEV_OK;
}

// The 16-bit forms read each step as an even byte count: (step >> 1) * 2,
// the shift arithmetic.
ptrdiff_t evenStep(int32_t step) { return static_cast<ptrdiff_t>(step >> 1) * 2; }

template <typename T, int W, int H>
StatusCode runSub(const T* pSrc1, int32_t src1Step, const T* pSrc2, int32_t src2Step, int16_t* pDst, int32_t dstStep) {
    if (!pSrc1 || !pSrc2 || !pDst) return QEV_ERR_NULL_PTR;
    diff::ownSubBlock<T, W, H>(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviSub16x16_8u16s_C1R(const uint8_t* pSrc1, int32_t src1Step, const uint8_t* pSrc2, int32_t src2Step,
                                  int16_t* pDst, int32_t dstStep) {
    return runSub<uint8_t, 16, 16>(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep);
}

StatusCode qeviSub8x8_8u16s_C1R(const uint8_t* pSrc1, int32_t src1Step, const uint8_t* pSrc2, int32_t src2Step,
                                int16_t* pDst, int32_t dstStep) {
    return runSub<uint8_t, 8, 8>(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep);
}

StatusCode qeviSub4x4_8u16s_C1R(const uint8_t* pSrc1, int32_t src1Step, const uint8_t* pSrc2, int32_t src2Step,
                                int16_t* pDst, int32_t dstStep) {
    return runSub<uint8_t, 4, 4>(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep);
}

StatusCode qeviSub8x8_16u16s_C1R(const uint16_t* pSrc1, int32_t src1Step, const uint16_t* pSrc2, int32_t src2Step,
                                 int16_t* pDst, int32_t dstStep) {
    return runSub<uint16_t, 8, 8>(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep);
}

StatusCode qeviSub4x4_16u16s_C1R(const uint16_t* pSrc1, int32_t src1Step, const uint16_t* pSrc2, int32_t src2Step,
                                 int16_t* pDst, int32_t dstStep) {
    return runSub<uint16_t, 4, 4>(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep);
}

// Each row's differences and its psadbw sum, which stays far below 2^16.
StatusCode qeviSubSAD8x8_8u16s_C1R(const uint8_t* pSrc1, int32_t src1Step, const uint8_t* pSrc2, int32_t src2Step,
                                   int16_t* pDst, int32_t dstStep, uint32_t* pSAD) {
    if (!pSrc1 || !pSrc2 || !pDst || !pSAD) return QEV_ERR_NULL_PTR;
    uint8_t* d = bytesOf(pDst);
    __m128i sad = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int32_t y = 0; y < 8; ++y) {
        const __m128i a = simd::load8(rowAt(pSrc1, src1Step, y)), b = simd::load8(rowAt(pSrc2, src2Step, y));
        simd::store16(rowAt(d, dstStep, y), diff::lo(a, b));
        sad = _mm_add_epi32(sad, _mm_sad_epu8(a, b));
    }
    simd::storeU32(pSAD, static_cast<uint32_t>(_mm_cvtsi128_si32(sad)));
    return QEV_OK;
}

StatusCode qeviSumsDiff16x16Blocks4x4_8u16s_C1(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pPred,
                                               int32_t predStep, int16_t* pSums, int16_t* pDiff) {
    return runSumsDiff<uint8_t, 16>(pSrc, srcStep, pPred, predStep, pSums, pDiff);
}

StatusCode qeviSumsDiff8x8Blocks4x4_8u16s_C1(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pPred,
                                             int32_t predStep, int16_t* pSums, int16_t* pDiff) {
    return runSumsDiff<uint8_t, 8>(pSrc, srcStep, pPred, predStep, pSums, pDiff);
}

StatusCode qeviSumsDiff16x16Blocks4x4_16u32s_C1R(const uint16_t* pSrc, int32_t srcStep, const uint16_t* pPred,
                                                 int32_t predStep, int32_t* pSums, int16_t* pDiff) {
    return runSumsDiff<uint16_t, 16>(pSrc, evenStep(srcStep), pPred, evenStep(predStep), pSums, pDiff);
}

StatusCode qeviSumsDiff8x8Blocks4x4_16u32s_C1R(const uint16_t* pSrc, int32_t srcStep, const uint16_t* pPred,
                                               int32_t predStep, int32_t* pSums, int16_t* pDiff) {
    return runSumsDiff<uint16_t, 8>(pSrc, evenStep(srcStep), pPred, evenStep(predStep), pSums, pDiff);
}

StatusCode qeviSumsDiff8x8Blocks4x4_8u16s_C2P2(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pPredU,
                                               int32_t predUStep, const uint8_t* pPredV, int32_t predVStep,
                                               int16_t* pSumsU, int16_t* pDiffU, int16_t* pSumsV, int16_t* pDiffV) {
    if (!pSrc || !pPredU || !pSumsU || !pPredV || !pSumsV) return QEV_ERR_NULL_PTR;
    using Kernel = decltype(&ownSumsDiff8x8Blocks4x4_8u16s_C2P2<false, false>);
    static constexpr Kernel kByOutputs[4] = {
        ownSumsDiff8x8Blocks4x4_8u16s_C2P2<false, false>, ownSumsDiff8x8Blocks4x4_8u16s_C2P2<true, false>,
        ownSumsDiff8x8Blocks4x4_8u16s_C2P2<false, true>, ownSumsDiff8x8Blocks4x4_8u16s_C2P2<true, true>};
    kByOutputs[(pDiffU ? 1 : 0) + (pDiffV ? 2 : 0)](pSrc, srcStep, pPredU, predUStep, pPredV, predVStep, pSumsU,
                                                     pDiffU, pSumsV, pDiffV);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
