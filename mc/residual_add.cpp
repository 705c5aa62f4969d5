// 8x8 residual additions: the prediction (a half-sample one, the block itself or
// nothing) plus a signed 16-bit residual or constant, clamped to 0..255.
//
// Each row is widened to 16-bit lanes, added with paddsw and narrowed with
// packuswb: the saturated 16-bit sum lies on the same side of 0..255 as the
// exact one, so every stored sample is clamp(p + v, 0, 255) for every 16-bit v.
#include "mc/halfpel_kernels.h"

namespace qev {
namespace {

// Residual rows of 8 values, stepBytes apart and read as bytes: a row may start
// at an odd address.
struct ResidualRows {
    const uint8_t* base;
    ptrdiff_t stepBytes;
    __m128i row(int32_t y) const { return simd::load16(base + stepBytes * y); }
};

struct ConstantRows {
    __m128i value;
    __m128i row(int32_t) const { return value; }
};

inline ResidualRows residualRows(const int16_t* p, int32_t stepBytes) {
    return {reinterpret_cast<const uint8_t*>(p), stepBytes};
}

// Rows go in groups of four: the four predictions are read, then the four
// sums written, two rows to a register. Row y of the prediction is read before
// row y of pDst is written, so pDst may be pRef (same step) at the full-sample
// position.
template <HalfPel Pos, int R, typename Addend>
[[gnu::always_inline]] inline void addRows8x8(const Addend& addend, const uint8_t* pRef, int32_t refStep,
                                              uint8_t* pDst, int32_t dstStep) {
    HalfPelRows<8, 1, Pos, R> prediction(pRef, refStep);
    const auto sum = [&](int32_t y) {
        return _mm_adds_epi16(_mm_cvtepu8_epi16(prediction.next()), addend.row(y));
    };
#pragma GCC unroll 2
    for (int32_t y = 0; y < 8; y += 4) {
        const __m128i s0 = sum(y), s1 = sum(y + 1), s2 = sum(y + 2), s3 = sum(y + 3);
        const __m128i v01 = _mm_packus_epi16(s0, s1), v23 = _mm_packus_epi16(s2, s3);
        simd::store8(rowAt(pDst, dstStep, y), v01);
        simd::store8High(rowAt(pDst, dstStep, y + 1), v01);
        simd::store8(rowAt(pDst, dstStep, y + 2), v23);
        simd::store8High(rowAt(pDst, dstStep, y + 3), v23);
    }
}

template <HalfPel Pos, int R>
void ownAdd8x8HP_16s8u(const int16_t* pSrc1, int32_t step1, const uint8_t* pRef, int32_t refStep, uint8_t* pDst,
                       int32_t dstStep) {
    addRows8x8<Pos, R>(residualRows(pSrc1, step1), pRef, refStep, pDst, dstStep);
}

template <HalfPel Pos, int R>
struct AddHalfPelOf {
    static constexpr auto kernel = ownAdd8x8HP_16s8u<Pos, R>;
};

void ownAdd8x8_16s8u_C1IRS(const int16_t* pSrc, int32_t srcStep, uint8_t* pSrcDst, int32_t srcDstStep) {
    addRows8x8<HalfPel::FF, 0>(residualRows(pSrc, srcStep), pSrcDst, srcDstStep, pSrcDst, srcDstStep);
}

}  // namespace

namespace impl {

QEV_LINE_ALIGNED StatusCode qeviAdd8x8HP_16s8u_C1RS(const int16_t* pSrc1, int32_t step1, const uint8_t* pRef,
                                                    int32_t refStep, uint8_t* pDst, int32_t dstStep, int32_t acc,
                                                    int32_t rounding) {
    if (!pSrc1 || !pRef || !pDst) return QEV_ERR_NULL_PTR;
    return ownRunHalfPelTail<AddHalfPelOf>(acc, rounding, pSrc1, step1, pRef, refStep, pDst, dstStep);
}

QEV_LINE_ALIGNED StatusCode qeviAdd8x8_16s8u_C1IRS(const int16_t* pSrc, int32_t srcStep, uint8_t* pSrcDst,
                                                   int32_t srcDstStep) {
    if (!pSrc || !pSrcDst) return QEV_ERR_NULL_PTR;
    ownAdd8x8_16s8u_C1IRS(pSrc, srcStep, pSrcDst, srcDstStep);
    return QEV_OK;
}

QEV_LINE_ALIGNED StatusCode qeviAddC8x8_16s8u_C1IR(int16_t value, uint8_t* pSrcDst, int32_t srcDstStep) {
    if (!pSrcDst) return QEV_ERR_NULL_PTR;
    addRows8x8<HalfPel::FF, 0>(ConstantRows{_mm_set1_epi16(value)}, pSrcDst, srcDstStep, pSrcDst, srcDstStep);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
