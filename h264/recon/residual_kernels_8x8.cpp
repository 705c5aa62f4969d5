// 8x8 residual kernels: level-scaled dequantization with the inverse 8x8
// transform, and transform bypass.
#include "h264/recon/residual_kernels.h"
#include "h264/recon/residual_simd.h"

namespace qev {

namespace {

using simd::load16;

}  // namespace


void ownDequantTransformAddScaled8x8_H264_16s8u(uint8_t* pSrcDst, const int16_t* pCoeffs, const int16_t* pLevelScale,
                                                int32_t step, int32_t rounding, int32_t rightShift,
                                                int32_t leftShift) {
    __m128i x[8];
    // The rounding term alone picks the path: leftShift is ignored here and rightShift in the
    // other branch. With c = -3, ls = 20, rounding 8 and rightShift 4, -52 >> 4 gives -4, since
    // the shift floors.
    if (rounding != 0) {
        // c * ls + rounding in 32 bits, shifted, wrapped to 16 bits.
        const __m128i rnd = _mm_set1_epi16(static_cast<int16_t>(rounding));
        const __m128i rs = _mm_cvtsi32_si128(rightShift);
        for (int i = 0; i < 8; ++i) {
            __m128i lo, hi;
            resid::scaledSums(load16(pCoeffs + 8 * i), load16(pLevelScale + 8 * i), rnd, rs, lo, hi);
            x[i] = simd::low16Of32(lo, hi);
        }
    } else {
        // Wrapping products suffice here, because a left shift never brings discarded high bits
        // back into the low 16.
        const __m128i ls = _mm_cvtsi32_si128(leftShift);
        for (int i = 0; i < 8; ++i)
            x[i] = _mm_sll_epi16(_mm_mullo_epi16(load16(pCoeffs + 8 * i), load16(pLevelScale + 8 * i)), ls);
    }
    // Must leave x fully rounded and shifted, as addBlock8xN only adds and clamps.
    ownInvTransform8x8_16s(x);
    resid::addBlock8xN<8>(pSrcDst, step, pSrcDst, step, x);
}

void ownBypassAdd8x8_H264_16s8u(uint8_t* pSrcDst, const int16_t* pCoeffs, int32_t step) {
    __m128i r[8];
    for (int i = 0; i < 8; ++i) r[i] = load16(pCoeffs + 8 * i);
    // Extreme coefficients still clamp correctly: 255 + 32767 saturates to 32767, then packs to
    // 255.
    resid::addBlock8xN<8>(pSrcDst, step, pSrcDst, step, r);
}

}  // namespace qev
