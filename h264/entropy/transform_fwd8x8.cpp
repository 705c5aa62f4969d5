// H.264 forward 8x8 transform for encoders: the transposed integer basis of the
// inverse transform, divided by 8 through its shifts, with no scaling (the row
// norms are left to the 8x8 quantization factors). 16-bit forms saturate every
// sum; the 16s32s form is exact.
#include <smmintrin.h>

#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/entropy/transform_kernels.h"
#include "qevvc.h"

namespace qev {
namespace {

// The whole block is read before anything is written, so pDst may be pSrc.
[[gnu::always_inline]] inline void ownTransformFwdLuma8x8_H264_16s(const int16_t* pSrc, int16_t* pDst) {
    __m128i x[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) x[i] = simd::load16(pSrc + 8 * i);
    // ownFwdTransform8x8_16s as a loop over its two passes (along each row,
    // then down each column): half the code lines for one taken branch.
    int passes = 2;
    asm("" : "+r"(passes));  // a count g++ cannot see, so that it keeps the loop
    for (int pass = 0; pass < passes; ++pass) {
        simd::transpose8x8_16(x);
        ownFdct8<Lanes16<Arith16::Saturate>>(x);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) simd::store16(pDst + 8 * i, x[i]);
}

// Rows first, then columns, in 32-bit lanes, in place in pDst: with 16-bit
// input no sum leaves the 32-bit range (the largest magnitude is 64 * 32768).
void ownTransformFwdLuma8x8_H264_16s32s(const int16_t* pSrc, int32_t* pDst) {
#pragma GCC unroll 16
    for (int k = 0; k < 64; k += 4) simd::store16(pDst + k, simd::loadWidenS16(pSrc + k));
    ownTransform8x8InPlace_32s<ownFdct8<Lanes32>>(pDst);
}

}  // namespace

namespace impl {

QEV_LINE_ALIGNED StatusCode qeviTransformFwdLuma8x8_H264_16s_C1(const int16_t* pSrc, int16_t* pDst) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    ownTransformFwdLuma8x8_H264_16s(pSrc, pDst);
    return QEV_OK;
}

StatusCode qeviTransformLuma8x8Fwd_H264_16s_C1I(int16_t* pSrcDst) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    ownTransformFwdLuma8x8_H264_16s(pSrcDst, pSrcDst);
    return QEV_OK;
}

StatusCode qeviTransformFwdLuma8x8_H264_16s32s_C1(const int16_t* pSrc, int32_t* pDst) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    ownTransformFwdLuma8x8_H264_16s32s(pSrc, pDst);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
