// Block averages (p + q + 1) >> 1 of two 8-bit blocks, and interpolate-and-
// average: the half-sample prediction of a reference block, rounded to 8 bits,
// averaged into the block that holds the first prediction. pavgb gives the
// rounding-up average exactly.
#include "mc/halfpel_kernels.h"

namespace qev {
namespace {

// (pSrc, srcStep, pSrcDst, srcDstStep): the form of the copy kernels, pSrcDst
// read and written.
using InPlaceKernel = CopyKernel;

// Each destination row is read, and its prediction formed, before it is
// written, so at the full-sample position pSrcDst may be pSrc (same step), and
// a three-block destination may be either source. Inlined into the in-place
// average exports; the tables hold the out-of-line form.
template <int W, int H, HalfPel Pos, int R>
[[gnu::always_inline]] inline void ownInterpolateAverage_8u_C1IR(const uint8_t* pSrc, int32_t srcStep,
                                                                  uint8_t* pSrcDst, int32_t srcDstStep) {
    HalfPelRows<W, 1, Pos, R> prediction(pSrc, srcStep);
    forRowsInFours<H>(
        [&](int32_t y) {
            const __m128i p = prediction.next();
            return _mm_avg_epu8(p, simd::loadBytes<W>(rowAt(pSrcDst, srcDstStep, y)));
        },
        [&](int32_t y, __m128i v) { simd::storeBytes<W>(rowAt(pSrcDst, srcDstStep, y), v); });
}

template <int W, int H>
void ownAverage_8u_C1R(const uint8_t* pSrc1, int32_t step1, const uint8_t* pSrc2, int32_t step2, uint8_t* pDst,
                       int32_t dstStep) {
    forRowsInFours<H>(
        [&](int32_t y) {
            return _mm_avg_epu8(simd::loadBytes<W>(rowAt(pSrc1, step1, y)), simd::loadBytes<W>(rowAt(pSrc2, step2, y)));
        },
        [&](int32_t y, __m128i v) { simd::storeBytes<W>(rowAt(pDst, dstStep, y), v); });
}

// The in-place averages are the full-sample interpolate-and-average kernels.
constexpr InPlaceKernel ownAverage16x16_8u_C1IR = ownInterpolateAverage_8u_C1IR<16, 16, HalfPel::FF, 0>;
constexpr InPlaceKernel ownAverage8x8_8u_C1IR = ownInterpolateAverage_8u_C1IR<8, 8, HalfPel::FF, 0>;

template <int W, int H>
struct InterpolateAverageOf {
    template <HalfPel Pos, int R>
    struct At {
        static constexpr InPlaceKernel kernel = ownInterpolateAverage_8u_C1IR<W, H, Pos, R>;
    };
};

inline StatusCode averageInPlace(InPlaceKernel kernel, const uint8_t* pSrc, int32_t srcStep, uint8_t* pSrcDst,
                                 int32_t srcDstStep) {
    if (!pSrcDst || !pSrc) return QEV_ERR_NULL_PTR;
    kernel(pSrc, srcStep, pSrcDst, srcDstStep);
    return QEV_OK;
}

template <int W, int H>
inline StatusCode averageThreeBlocks(const uint8_t* pSrc1, int32_t step1, const uint8_t* pSrc2, int32_t step2,
                                     uint8_t* pDst, int32_t dstStep) {
    if (!pSrc1 || !pSrc2 || !pDst) return QEV_ERR_NULL_PTR;
    ownAverage_8u_C1R<W, H>(pSrc1, step1, pSrc2, step2, pDst, dstStep);
    return QEV_OK;
}

}  // namespace

namespace impl {

QEV_LINE_ALIGNED StatusCode qeviAverage16x16_8u_C1IR(const uint8_t* pSrc, int32_t srcStep, uint8_t* pSrcDst,
                                                     int32_t srcDstStep) {
    return averageInPlace(ownAverage16x16_8u_C1IR, pSrc, srcStep, pSrcDst, srcDstStep);
}

QEV_LINE_ALIGNED StatusCode qeviAverage8x8_8u_C1IR(const uint8_t* pSrc, int32_t srcStep, uint8_t* pSrcDst,
                                                   int32_t srcDstStep) {
    return averageInPlace(ownAverage8x8_8u_C1IR, pSrc, srcStep, pSrcDst, srcDstStep);
}

QEV_LINE_ALIGNED StatusCode qeviAverage16x16_8u_C1R(const uint8_t* pSrc1, int32_t step1, const uint8_t* pSrc2,
                                                    int32_t step2, uint8_t* pDst, int32_t dstStep) {
    return averageThreeBlocks<16, 16>(pSrc1, step1, pSrc2, step2, pDst, dstStep);
}

QEV_LINE_ALIGNED StatusCode qeviAverage8x8_8u_C1R(const uint8_t* pSrc1, int32_t step1, const uint8_t* pSrc2,
                                                  int32_t step2, uint8_t* pDst, int32_t dstStep) {
    return averageThreeBlocks<8, 8>(pSrc1, step1, pSrc2, step2, pDst, dstStep);
}

QEV_LINE_ALIGNED StatusCode qeviInterpolateAverage16x16_8u_C1IR(const uint8_t* pSrc, int32_t srcStep, uint8_t* pSrcDst,
                                                                int32_t srcDstStep, int32_t acc, int32_t rounding) {
    return ownRunHalfPel<InterpolateAverageOf<16, 16>::At>(pSrc, srcStep, pSrcDst, srcDstStep, acc, rounding);
}

QEV_LINE_ALIGNED StatusCode qeviInterpolateAverage16x8_8u_C1IR(const uint8_t* pSrc, int32_t srcStep, uint8_t* pSrcDst,
                                                               int32_t srcDstStep, int32_t acc, int32_t rounding) {
    return ownRunHalfPel<InterpolateAverageOf<16, 8>::At>(pSrc, srcStep, pSrcDst, srcDstStep, acc, rounding);
}

QEV_LINE_ALIGNED StatusCode qeviInterpolateAverage8x8_8u_C1IR(const uint8_t* pSrc, int32_t srcStep, uint8_t* pSrcDst,
                                                              int32_t srcDstStep, int32_t acc, int32_t rounding) {
    return ownRunHalfPel<InterpolateAverageOf<8, 8>::At>(pSrc, srcStep, pSrcDst, srcDstStep, acc, rounding);
}

QEV_LINE_ALIGNED StatusCode qeviInterpolateAverage8x4_8u_C1IR(const uint8_t* pSrc, int32_t srcStep, uint8_t* pSrcDst,
                                                              int32_t srcDstStep, int32_t acc, int32_t rounding) {
    return ownRunHalfPel<InterpolateAverageOf<8, 4>::At>(pSrc, srcStep, pSrcDst, srcDstStep, acc, rounding);
}

}  // namespace impl
}  // namespace qev
