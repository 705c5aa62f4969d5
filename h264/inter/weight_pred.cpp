// H.264 weighted sample prediction of 8-bit planar blocks (clause 8.4.2.3):
// explicit and implicit bi-directional weighting through size-indexed kernel
// tables, and the inline uni-directional weighting, weighted average and
// any-size implicit weighting.
#include <smmintrin.h>

#include <cstdint>

#include "frame/common.h"
#include "h264/inter/weight_kernels.h"
#include "qevvc.h"

namespace qev {

using weight::clampOffset;
using weight::clipTo;
using weight::fitsInt16;
using weight::kOffsetBound8;
using weight::loadBytes;
using weight::NarrowPairWeighter;
using weight::PairWeighter;
using weight::storeBytes;

// Slot of a w x h block in the kernel tables: WeightSizeIndexTable[h] + 4 * WeightSizeIndexTable[w].
constexpr int32_t WeightSizeIndexTable[17] = {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3};

using BiDirWeightKernel_P2P1R = void (*)(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst, int32_t srcStep,
                                         int32_t dstStep, int32_t logWD, int32_t w1, int32_t w2, int32_t offset,
                                         RoiSize roiSize);
using BiDirWeightKernel_P3P1R = void (*)(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst, int32_t src1Step,
                                         int32_t src2Step, int32_t dstStep, int32_t logWD, int32_t w1, int32_t w2,
                                         int32_t offset, RoiSize roiSize);
using BiDirWeightImplicitKernel_P2P1R = void (*)(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                                 int32_t srcStep, int32_t dstStep, int32_t w1, int32_t w2,
                                                 RoiSize roiSize);

namespace {

inline uint8_t clip8(int64_t v) { return static_cast<uint8_t>(clipTo(v, 255)); }

// Rows of N bytes (4 or 8) gathered into one vector, K rows (K * N <= 16),
// and scattered back.
template <int N, int K>
inline __m128i gatherRows(const uint8_t* p, int32_t step, int32_t y) {
    if constexpr (N == 8) {
        return _mm_unpacklo_epi64(loadBytes<8>(rowAt(p, step, y)), loadBytes<8>(rowAt(p, step, y + 1)));
    } else if constexpr (K == 2) {
        return _mm_unpacklo_epi32(loadBytes<4>(rowAt(p, step, y)), loadBytes<4>(rowAt(p, step, y + 1)));
    } else {
        return _mm_unpacklo_epi64(
            _mm_unpacklo_epi32(loadBytes<4>(rowAt(p, step, y)), loadBytes<4>(rowAt(p, step, y + 1))),
            _mm_unpacklo_epi32(loadBytes<4>(rowAt(p, step, y + 2)), loadBytes<4>(rowAt(p, step, y + 3))));
    }
}

template <int N, int K>
inline void scatterRows(uint8_t* p, int32_t step, int32_t y, __m128i v) {
    for (int k = 0; k < K; ++k) {
        storeBytes<N>(rowAt(p, step, y + k), v);
        v = _mm_srli_si128(v, N);
    }
}

// Weighted pairs of a W x H block (W 4, 8 or 16) through a vector weighter,
// 16 samples a step where the block allows: 4-wide rows four at a time (two
// for a height of 2), 8-wide rows two at a time. Each step reads its rows from
// both sources before writing them, so the destination may be a source.
template <int W, int H, typename Op>
inline void weightPairRows(const Op& op, const uint8_t* s1, const uint8_t* s2, uint8_t* d, int32_t step1,
                           int32_t step2, int32_t dstStep) {
    static_assert(W == 4 || W == 8 || W == 16);
    if constexpr (W == 16) {
        for (int y = 0; y < H; ++y)
            storeBytes<16>(rowAt(d, dstStep, y),
                           op.run16(loadBytes<16>(rowAt(s1, step1, y)), loadBytes<16>(rowAt(s2, step2, y))));
    } else if constexpr (W == 4 && H == 2) {
        scatterRows<4, 2>(d, dstStep, 0, op.run8(gatherRows<4, 2>(s1, step1, 0), gatherRows<4, 2>(s2, step2, 0)));
    } else {
        constexpr int K = 16 / W;
        for (int y = 0; y < H; y += K)
            scatterRows<W, K>(d, dstStep, y, op.run16(gatherRows<W, K>(s1, step1, y), gatherRows<W, K>(s2, step2, y)));
    }
}

PairWeighter<> explicitWeighter(int32_t logWD, int32_t w1, int32_t w2, int32_t offset) {
    return PairWeighter<>(weight::weightPairs(w1, w2), 1 << logWD, logWD + 1,
                          _mm_set1_epi32(clampOffset(offset, kOffsetBound8)));
}

// ((s + 2^L) >> (L + 1)) + O equals (s + 2^L + O * 2^(L + 1)) >> (L + 1); the
// folded form saves an add wherever that rounding term leaves room for |s| < 2^24.
constexpr bool isOffsetFoldable(int32_t logWD, int32_t offset) {
    const int64_t magnitude = offset < 0 ? -int64_t{offset} : int64_t{offset};
    return (int64_t{1} << logWD) + (magnitude << (logWD + 1)) + (int64_t{1} << 24) < (int64_t{1} << 31);
}

PairWeighter<false> foldedExplicitWeighter(int32_t logWD, int32_t w1, int32_t w2, int32_t offset) {
    const int64_t round = (int64_t{1} << logWD) + int64_t{offset} * (int64_t{1} << (logWD + 1));
    return PairWeighter<false>(weight::weightPairs(w1, w2), static_cast<int32_t>(round), logWD + 1,
                               _mm_setzero_si128());
}

PairWeighter<false> implicitWeighter(int32_t w1, int32_t w2) {
    return PairWeighter<false>(weight::weightPairs(w1, w2), 32, 6, _mm_setzero_si128());
}

}  // namespace

namespace {

// The body of the fixed-size explicit kernels of both step forms.
template <int W, int H>
[[gnu::always_inline]] inline void explicitBlock(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                                 int32_t src1Step, int32_t src2Step, int32_t dstStep, int32_t logWD,
                                                 int32_t w1, int32_t w2, int32_t offset) {
    if constexpr (W == 2) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < 2; ++x)
                rowAt(pDst, dstStep, y)[x] = clip8(weight::explicitBiSample(
                    rowAt(pSrc1, src1Step, y)[x], rowAt(pSrc2, src2Step, y)[x], logWD, w1, w2, offset));
    } else if (NarrowPairWeighter::serves(w1, w2, logWD)) {
        weightPairRows<W, H>(NarrowPairWeighter(w1, w2, logWD, offset), pSrc1, pSrc2, pDst, src1Step, src2Step,
                             dstStep);
    } else if (isOffsetFoldable(logWD, offset)) {
        weightPairRows<W, H>(foldedExplicitWeighter(logWD, w1, w2, offset), pSrc1, pSrc2, pDst, src1Step, src2Step,
                             dstStep);
    } else {
        weightPairRows<W, H>(explicitWeighter(logWD, w1, w2, offset), pSrc1, pSrc2, pDst, src1Step, src2Step, dstStep);
    }
}

}  // namespace

// Explicit bi-directional kernels. The fixed-size kernels take 16-bit weights
// and ignore roiSize; 2-wide blocks are straight-line scalar code.
template <int W, int H>
void ownBiDirWeight_H264_8u_P3P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst, int32_t src1Step,
                                  int32_t src2Step, int32_t dstStep, int32_t logWD, int32_t w1, int32_t w2,
                                  int32_t offset, RoiSize) {
    explicitBlock<W, H>(pSrc1, pSrc2, pDst, src1Step, src2Step, dstStep, logWD, w1, w2, offset);
}

// Any size and any 32-bit weights, in exact arithmetic; nothing for an empty region.
void ownBiDirWeightGeneric_H264_8u_P3P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst, int32_t src1Step,
                                         int32_t src2Step, int32_t dstStep, int32_t logWD, int32_t w1, int32_t w2,
                                         int32_t offset, RoiSize roiSize) {
    for (int32_t y = 0; y < roiSize.height; ++y) {
        const uint8_t* a = rowAt(pSrc1, src1Step, y);
        const uint8_t* b = rowAt(pSrc2, src2Step, y);
        uint8_t* d = rowAt(pDst, dstStep, y);
        for (int32_t x = 0; x < roiSize.width; ++x)
            d[x] = clip8(weight::explicitBiSample(a[x], b[x], logWD, w1, w2, offset));
    }
}

template <int W, int H>
void ownBiDirWeight_H264_8u_P2P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst, int32_t srcStep,
                                  int32_t dstStep, int32_t logWD, int32_t w1, int32_t w2, int32_t offset,
                                  RoiSize) {
    explicitBlock<W, H>(pSrc1, pSrc2, pDst, srcStep, srcStep, dstStep, logWD, w1, w2, offset);
}

void ownBiDirWeightGeneric_H264_8u_P2P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst, int32_t srcStep,
                                         int32_t dstStep, int32_t logWD, int32_t w1, int32_t w2, int32_t offset,
                                         RoiSize roiSize) {
    ownBiDirWeightGeneric_H264_8u_P3P1R(pSrc1, pSrc2, pDst, srcStep, srcStep, dstStep, logWD, w1, w2, offset, roiSize);
}

// Implicit bi-directional kernels.
template <int W, int H>
void ownBiDirWeightImplicit_H264_8u_P2P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst, int32_t srcStep,
                                          int32_t dstStep, int32_t w1, int32_t w2, RoiSize) {
    if constexpr (W == 2) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < 2; ++x)
                rowAt(pDst, dstStep, y)[x] =
                    clip8(weight::implicitBiSample(rowAt(pSrc1, srcStep, y)[x], rowAt(pSrc2, srcStep, y)[x], w1, w2));
    } else if (NarrowPairWeighter::serves(w1, w2, 5)) {
        weightPairRows<W, H>(NarrowPairWeighter(w1, w2, 5, 0), pSrc1, pSrc2, pDst, srcStep, srcStep, dstStep);
    } else {
        weightPairRows<W, H>(implicitWeighter(w1, w2), pSrc1, pSrc2, pDst, srcStep, srcStep, dstStep);
    }
}

void ownBiDirWeightImplicitGeneric_H264_8u_P2P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                                 int32_t srcStep, int32_t dstStep, int32_t w1, int32_t w2,
                                                 RoiSize roiSize) {
    for (int32_t y = 0; y < roiSize.height; ++y) {
        const uint8_t* a = rowAt(pSrc1, srcStep, y);
        const uint8_t* b = rowAt(pSrc2, srcStep, y);
        uint8_t* d = rowAt(pDst, dstStep, y);
        for (int32_t x = 0; x < roiSize.width; ++x) d[x] = clip8(weight::implicitBiSample(a[x], b[x], w1, w2));
    }
}

// Slot (log2 h - 1) + 4 * (log2 w - 1): 2x2, 2x4 scalar; 2x8, 2x16, 4x16, 8x2,
// 16x2, 16x4 generic; the rest fixed-size vector kernels.
const BiDirWeightKernel_P2P1R BiDirWeightTable_H264_8u_P2P1R[16] = {
    ownBiDirWeight_H264_8u_P2P1R<2, 2>,   ownBiDirWeight_H264_8u_P2P1R<2, 4>,
    ownBiDirWeightGeneric_H264_8u_P2P1R,  ownBiDirWeightGeneric_H264_8u_P2P1R,
    ownBiDirWeight_H264_8u_P2P1R<4, 2>,   ownBiDirWeight_H264_8u_P2P1R<4, 4>,
    ownBiDirWeight_H264_8u_P2P1R<4, 8>,   ownBiDirWeightGeneric_H264_8u_P2P1R,
    ownBiDirWeightGeneric_H264_8u_P2P1R,  ownBiDirWeight_H264_8u_P2P1R<8, 4>,
    ownBiDirWeight_H264_8u_P2P1R<8, 8>,   ownBiDirWeight_H264_8u_P2P1R<8, 16>,
    ownBiDirWeightGeneric_H264_8u_P2P1R,  ownBiDirWeightGeneric_H264_8u_P2P1R,
    ownBiDirWeight_H264_8u_P2P1R<16, 8>,  ownBiDirWeight_H264_8u_P2P1R<16, 16>,
};

const BiDirWeightKernel_P3P1R BiDirWeightTable_H264_8u_P3P1R[16] = {
    ownBiDirWeight_H264_8u_P3P1R<2, 2>,   ownBiDirWeight_H264_8u_P3P1R<2, 4>,
    ownBiDirWeightGeneric_H264_8u_P3P1R,  ownBiDirWeightGeneric_H264_8u_P3P1R,
    ownBiDirWeight_H264_8u_P3P1R<4, 2>,   ownBiDirWeight_H264_8u_P3P1R<4, 4>,
    ownBiDirWeight_H264_8u_P3P1R<4, 8>,   ownBiDirWeightGeneric_H264_8u_P3P1R,
    ownBiDirWeightGeneric_H264_8u_P3P1R,  ownBiDirWeight_H264_8u_P3P1R<8, 4>,
    ownBiDirWeight_H264_8u_P3P1R<8, 8>,   ownBiDirWeight_H264_8u_P3P1R<8, 16>,
    ownBiDirWeightGeneric_H264_8u_P3P1R,  ownBiDirWeightGeneric_H264_8u_P3P1R,
    ownBiDirWeight_H264_8u_P3P1R<16, 8>,  ownBiDirWeight_H264_8u_P3P1R<16, 16>,
};

const BiDirWeightImplicitKernel_P2P1R BiDirWeightImplicitTable_H264_8u_P2P1R[16] = {
    ownBiDirWeightImplicit_H264_8u_P2P1R<2, 2>,   ownBiDirWeightImplicit_H264_8u_P2P1R<2, 4>,
    ownBiDirWeightImplicitGeneric_H264_8u_P2P1R,  ownBiDirWeightImplicitGeneric_H264_8u_P2P1R,
    ownBiDirWeightImplicit_H264_8u_P2P1R<4, 2>,   ownBiDirWeightImplicit_H264_8u_P2P1R<4, 4>,
    ownBiDirWeightImplicit_H264_8u_P2P1R<4, 8>,   ownBiDirWeightImplicitGeneric_H264_8u_P2P1R,
    ownBiDirWeightImplicitGeneric_H264_8u_P2P1R,  ownBiDirWeightImplicit_H264_8u_P2P1R<8, 4>,
    ownBiDirWeightImplicit_H264_8u_P2P1R<8, 8>,   ownBiDirWeightImplicit_H264_8u_P2P1R<8, 16>,
    ownBiDirWeightImplicitGeneric_H264_8u_P2P1R,  ownBiDirWeightImplicitGeneric_H264_8u_P2P1R,
    ownBiDirWeightImplicit_H264_8u_P2P1R<16, 8>,  ownBiDirWeightImplicit_H264_8u_P2P1R<16, 16>,
};

namespace {

int32_t weightSlot(RoiSize roi) { return WeightSizeIndexTable[roi.height] + 4 * WeightSizeIndexTable[roi.width]; }

// Uni-directional weighting of one row of N bytes (2, 4, 8 or 16) in place:
// x*weight is exact in 32 bits from the 16-bit products' low and high halves.
template <int N>
inline void uniWeightRow(uint8_t* p, __m128i weight, __m128i round, __m128i shift, __m128i offset) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i x = loadBytes<N>(p);
    auto half = [&](__m128i words) {
        const __m128i lo = _mm_mullo_epi16(words, weight);
        const __m128i hi = _mm_mulhi_epi16(words, weight);
        auto finish = [&](__m128i prod) {
            return _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(prod, round), shift), offset);
        };
        return _mm_packs_epi32(finish(_mm_unpacklo_epi16(lo, hi)), finish(_mm_unpackhi_epi16(lo, hi)));
    };
    const __m128i w0 = half(_mm_unpacklo_epi8(x, zero));
    const __m128i w1 = N == 16 ? half(_mm_unpackhi_epi8(x, zero)) : w0;
    storeBytes<N>(p, _mm_packus_epi16(w0, w1));
}

template <int N>
void uniWeightRows(uint8_t* p, int32_t step, int32_t height, int32_t logWD, int32_t weight, int32_t offset) {
    const __m128i w = _mm_set1_epi16(static_cast<int16_t>(weight));
    const __m128i round = _mm_set1_epi32(logWD > 0 ? 1 << (logWD - 1) : 0);
    const __m128i shift = _mm_cvtsi32_si128(logWD);
    const __m128i off = _mm_set1_epi32(clampOffset(offset, kOffsetBound8));
    for (int32_t y = 0; y < height; ++y) uniWeightRow<N>(rowAt(p, step, y), w, round, shift, off);
}

}  // namespace

namespace impl {

StatusCode qeviBiDirWeightBlock_H264_8u_P2P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                              int32_t srcStep, int32_t dstStep, int32_t logWD, int32_t w1, int32_t o1,
                                              int32_t w2, int32_t o2, RoiSize roiSize) {
    if (pSrc1 == nullptr || pSrc2 == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (weight::isStepBelowUnsigned(srcStep, roiSize.width) || weight::isStepBelowUnsigned(dstStep, roiSize.width))
        return QEV_ERR_STEP;
    if (!weight::isServedSide(roiSize.height) || !weight::isServedSide(roiSize.width)) return QEV_ERR_SIZE;
    if (!weight::isShiftInRange(logWD)) return QEV_ERR_RANGE;
    const int32_t offset = weight::combinedOffset(o1, o2);
    const BiDirWeightKernel_P2P1R kernel = fitsInt16(w1) && fitsInt16(w2)
                                               ? BiDirWeightTable_H264_8u_P2P1R[weightSlot(roiSize)]
                                               : ownBiDirWeightGeneric_H264_8u_P2P1R;
    kernel(pSrc1, pSrc2, pDst, srcStep, dstStep, logWD, w1, w2, offset, roiSize);
    return QEV_OK;
}

StatusCode qeviBiDirWeightBlock_H264_8u_P3P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                              int32_t src1Step, int32_t src2Step, int32_t dstStep, int32_t logWD,
                                              int32_t w1, int32_t o1, int32_t w2, int32_t o2, RoiSize roiSize) {
    if (pSrc1 == nullptr || pSrc2 == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (weight::isStepBelowUnsigned(src1Step, roiSize.width) || weight::isStepBelowUnsigned(src2Step, roiSize.width) ||
        weight::isStepBelowUnsigned(dstStep, roiSize.width))
        return QEV_ERR_STEP;
    if (!weight::isServedSide(roiSize.height) || !weight::isServedSide(roiSize.width)) return QEV_ERR_SIZE;
    if (!weight::isShiftInRange(logWD)) return QEV_ERR_RANGE;
    const int32_t offset = weight::combinedOffset(o1, o2);
    const BiDirWeightKernel_P3P1R kernel = fitsInt16(w1) && fitsInt16(w2)
                                               ? BiDirWeightTable_H264_8u_P3P1R[weightSlot(roiSize)]
                                               : ownBiDirWeightGeneric_H264_8u_P3P1R;
    kernel(pSrc1, pSrc2, pDst, src1Step, src2Step, dstStep, logWD, w1, w2, offset, roiSize);
    return QEV_OK;
}

StatusCode qeviBiDirWeightBlockImplicit_H264_8u_P2P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                                      int32_t srcStep, int32_t dstStep, int32_t w1, int32_t w2,
                                                      RoiSize roiSize) {
    if (pSrc1 == nullptr || pSrc2 == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (weight::isStepBelowUnsigned(srcStep, roiSize.width) || weight::isStepBelowUnsigned(dstStep, roiSize.width))
        return QEV_ERR_STEP;
    if (!weight::isServedSide(roiSize.height) || !weight::isServedSide(roiSize.width)) return QEV_ERR_SIZE;
    const BiDirWeightImplicitKernel_P2P1R kernel = fitsInt16(w1) && fitsInt16(w2)
                                                       ? BiDirWeightImplicitTable_H264_8u_P2P1R[weightSlot(roiSize)]
                                                       : ownBiDirWeightImplicitGeneric_H264_8u_P2P1R;
    kernel(pSrc1, pSrc2, pDst, srcStep, dstStep, w1, w2, roiSize);
    return QEV_OK;
}

StatusCode qeviBiDirWeightBlockImplicit_H264_8u_P3P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                                      int32_t src1Step, int32_t src2Step, int32_t dstStep,
                                                      int32_t w1, int32_t w2, RoiSize roiSize) {
    if (pSrc1 == nullptr || pSrc2 == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (roiSize.width < 1 || roiSize.height < 1) return QEV_OK;
    const int32_t width = roiSize.width;
    // Steps are untested and signed: a negative step walks upwards.
    if (!fitsInt16(w1) || !fitsInt16(w2)) {
        for (int32_t y = 0; y < roiSize.height; ++y) {
            const uint8_t* a = rowAt(pSrc1, src1Step, y);
            const uint8_t* b = rowAt(pSrc2, src2Step, y);
            uint8_t* d = rowAt(pDst, dstStep, y);
            for (int32_t x = 0; x < width; ++x) d[x] = clip8(weight::implicitBiSample(a[x], b[x], w1, w2));
        }
        return QEV_OK;
    }
    // Each row in 16- and 8-sample groups, then its last samples one by one.
    auto rows = [&](const auto& op) {
        for (int32_t y = 0; y < roiSize.height; ++y) {
            const uint8_t* a = rowAt(pSrc1, src1Step, y);
            const uint8_t* b = rowAt(pSrc2, src2Step, y);
            uint8_t* d = rowAt(pDst, dstStep, y);
            int32_t x = 0;
            for (; x + 16 <= width; x += 16)
                storeBytes<16>(d + x, op.run16(loadBytes<16>(a + x), loadBytes<16>(b + x)));
            if (x + 8 <= width) {
                storeBytes<8>(d + x, op.run8(loadBytes<8>(a + x), loadBytes<8>(b + x)));
                x += 8;
            }
            for (; x < width; ++x) d[x] = clip8(weight::implicitBiSample(a[x], b[x], w1, w2));
        }
    };
    if (NarrowPairWeighter::serves(w1, w2, 5)) rows(NarrowPairWeighter(w1, w2, 5, 0));
    else rows(implicitWeighter(w1, w2));
    return QEV_OK;
}

StatusCode qeviUniDirWeightBlock_H264_8u_C1R(uint8_t* pSrcDst, int32_t step, int32_t logWD, int32_t weight,
                                             int32_t offset, RoiSize roiSize) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if (weight::isStepBelowUnsigned(step, roiSize.width)) return QEV_ERR_STEP;
    if (!weight::isServedSide(roiSize.height) || !weight::isServedSide(roiSize.width)) return QEV_ERR_SIZE;
    if (!weight::isShiftInRange(logWD)) return QEV_ERR_RANGE;
    const int32_t h = roiSize.height;
    if (!fitsInt16(weight)) {
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* p = rowAt(pSrcDst, step, y);
            for (int32_t x = 0; x < roiSize.width; ++x) p[x] = clip8(weight::uniSample(p[x], logWD, weight, offset));
        }
        return QEV_OK;
    }
    // 16-bit weight: |x*weight| < 2^23, plus the rounding term below 2^30.
    switch (roiSize.width) {
        case 2: uniWeightRows<2>(pSrcDst, step, h, logWD, weight, offset); break;
        case 4: uniWeightRows<4>(pSrcDst, step, h, logWD, weight, offset); break;
        case 8: uniWeightRows<8>(pSrcDst, step, h, logWD, weight, offset); break;
        default: uniWeightRows<16>(pSrcDst, step, h, logWD, weight, offset); break;
    }
    return QEV_OK;
}

// The in-place name forwards to the form above.
StatusCode qeviUniDirWeightBlock_H264_8u_C1IR(uint8_t* pSrcDst, int32_t step, int32_t logWD, int32_t weight,
                                              int32_t offset, RoiSize roiSize) {
    return qev::impl::qeviUniDirWeightBlock_H264_8u_C1R(pSrcDst, step, logWD, weight, offset, roiSize);
}

StatusCode qeviWeightedAverage_H264_8u_C1IR(const uint8_t* pSrc1, uint8_t* pSrcDst, int32_t step, int32_t w1,
                                            int32_t w2, int32_t shift, int32_t offset, RoiSize roiSize) {
    if (pSrc1 == nullptr || pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if (step < roiSize.width) return QEV_ERR_STEP;
    if (!weight::isServedSide(roiSize.height) || !weight::isServedSide(roiSize.width)) return QEV_ERR_SIZE;
    if (!weight::isShiftInRange(shift)) return QEV_ERR_RANGE;
    const int32_t round = shift > 0 ? 1 << (shift - 1) : 0;
    if (!fitsInt16(w1) || !fitsInt16(w2) || roiSize.width == 2) {
        for (int32_t y = 0; y < roiSize.height; ++y) {
            const uint8_t* a = rowAt(pSrc1, step, y);
            uint8_t* b = rowAt(pSrcDst, step, y);
            for (int32_t x = 0; x < roiSize.width; ++x)
                b[x] = clip8(((int64_t{a[x]} * w1 + int64_t{b[x]} * w2 + round) >> shift) + offset);
        }
        return QEV_OK;
    }
    const PairWeighter<> op(weight::weightPairs(w1, w2), round, shift,
                          _mm_set1_epi32(clampOffset(offset, kOffsetBound8)));
    // Rows of 4, 8 or 16 samples; the height is a multiple of 2.
    for (int32_t y = 0; y < roiSize.height; y += 2) {
        const uint8_t* a = rowAt(pSrc1, step, y);
        uint8_t* b = rowAt(pSrcDst, step, y);
        switch (roiSize.width) {
            case 4: weightPairRows<4, 2>(op, a, b, b, step, step, step); break;
            case 8: weightPairRows<8, 2>(op, a, b, b, step, step, step); break;
            default: weightPairRows<16, 2>(op, a, b, b, step, step, step); break;
        }
    }
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
