// H.264 SP and SI block reconstruction in the transform domain (clause 8.6):
// the transformed prediction plus the dequantized residual is requantized
// with QS, dequantized and inverse-transformed.
#include <smmintrin.h>

#include <cstdint>

#include "frame/common.h"
#include "h264/entropy/dequant_tables.h"
#include "h264/entropy/transform_kernels.h"
#include "qevvc.h"

namespace qev {
namespace {

// Dequantization weights A of the transform domain by position class.
constexpr int32_t kSpWeight[3] = {16, 25, 20};

// Low 16 bits of a 64-bit value, as a signed 16-bit value.
inline int16_t low16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

// The requantization of s with QS: (|s| * LevelScale2 + 2^(shift - 1)) >> shift,
// times the dequantization factor, negated for s <= 0, kept to 16 bits. The
// level is formed exactly in 64 bits (|s| can reach 2^25).
inline int16_t requantize(int32_t s, int32_t quantFactor, int32_t shift, int32_t dequantFactor) {
    const int64_t mag = s < 0 ? -static_cast<int64_t>(s) : s;
    const int64_t level = (mag * quantFactor + (int64_t{1} << (shift - 1))) >> shift;
    const int64_t coef = level * dequantFactor;
    return low16(s > 0 ? coef : -coef);
}

inline bool qpValid(int32_t qp) { return qp >= 0 && qp <= 51; }

}  // namespace

namespace impl {

StatusCode qeviTransformPrediction_H264_8u16s_C1(const uint8_t* pSrc, int32_t srcStep, int16_t* pDst) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    // Forward core transform Y = T X T', rows then columns, exact in 16 bits
    // for 8-bit input (|Y| <= 36 * 255).
    __m128i x[4];
    for (int r = 0; r < 4; ++r) x[r] = simd::loadWidenU8<4>(rowAt(pSrc, srcStep, r));
    ownFwdTransform4x4_16s<Arith16::Wrap>(x[0], x[1], x[2], x[3]);
    ownStore4x4_16s(pDst, x[0], x[1], x[2], x[3]);
    return QEV_OK;
}

StatusCode qeviDequantTransformResidual_SISP_H264_16s_C1I(int16_t* pSrcDst, const int16_t* pTransformedPred,
                                                          const int16_t* pDC, int32_t ac, int32_t QP, int32_t QS,
                                                          int32_t switching) {
    if (pSrcDst == nullptr || pTransformedPred == nullptr) return QEV_ERR_NULL_PTR;
    // QS indexes the tables always; QP only when it is the residual's quantizer.
    if (!qpValid(QS)) return QEV_ERR_RANGE;
    if (switching == 0 && !qpValid(QP)) return QEV_ERR_RANGE;
    const int32_t qpx = switching != 0 ? QS : QP;
    const int32_t qsRem = QS % 6;
    const int32_t quantShift = 15 + QS / 6;

    alignas(16) int16_t coef[16];
    for (int i = 0; i < 16; ++i) {
        if (i == 0 && pDC != nullptr) {
            coef[0] = *pDC;
            continue;
        }
        const int32_t k = DequantPositionClass4x4[i];
        int32_t r = 0;
        if (i == 0 || ac != 0) {
            // The product is formed in 32 bits and wraps there.
            const uint32_t factor = static_cast<uint32_t>(kSpWeight[k] * DequantScale4x4Table[3 * qpx + k]);
            r = static_cast<int32_t>(static_cast<uint32_t>(pSrcDst[i]) * factor) >> 6;
        }
        const int32_t s = pTransformedPred[i] + r;  // |r| < 2^26: no overflow
        coef[i] = requantize(s, QuantFactor4x4ByClass[qsRem][k], quantShift, DequantScale4x4Table[3 * QS + k]);
    }

    __m128i r0, r1, r2, r3;
    ownInvTransform4x4Wrap_16s(simd::load16(coef), simd::load16(coef + 8), r0, r1, r2, r3);
    const __m128i zero = _mm_setzero_si128(), max = _mm_set1_epi16(255);
    auto clip = [&](__m128i v) { return _mm_min_epi16(_mm_max_epi16(v, zero), max); };
    ownStore4x4_16s(pSrcDst, clip(r0), clip(r1), clip(r2), clip(r3));
    return QEV_OK;
}

StatusCode qeviTransformDequantChromaDC_SISP_H264_16s_C1I(int16_t* pSrcDst, const int16_t* pPredDC, int32_t QP,
                                                          int32_t QS, int32_t switching) {
    if (pSrcDst == nullptr || pPredDC == nullptr) return QEV_ERR_NULL_PTR;
    if (!qpValid(QS)) return QEV_ERR_RANGE;
    if (switching == 0 && !qpValid(QP)) return QEV_ERR_RANGE;
    const int32_t qpx = switching != 0 ? QS : QP;

    // 2x2 transform of the prediction DCs, each kept to 16 bits.
    const int32_t p00 = pPredDC[0], p01 = pPredDC[1], p10 = pPredDC[2], p11 = pPredDC[3];
    const int16_t t[4] = {low16(p00 + p01 + p10 + p11), low16(p00 - p01 + p10 - p11), low16(p00 + p01 - p10 - p11),
                          low16(p00 - p01 - p10 + p11)};
    // |c * 16 * factor| <= 2^15 * 16 * 3584 < 2^31: exact in 32 bits.
    const int32_t residualFactor = 16 * DequantScale4x4Table[3 * qpx];
    int32_t d[4];
    for (int i = 0; i < 4; ++i) {
        const int32_t s = t[i] + ((pSrcDst[i] * residualFactor) >> 5);
        d[i] = requantize(s, QuantFactor4x4ByClass[QS % 6][0], 16 + QS / 6, DequantScale4x4Table[3 * QS]);
    }
    pSrcDst[0] = low16((d[0] + d[1] + d[2] + d[3]) >> 1);
    pSrcDst[1] = low16((d[0] - d[1] + d[2] - d[3]) >> 1);
    pSrcDst[2] = low16((d[0] + d[1] - d[2] - d[3]) >> 1);
    pSrcDst[3] = low16((d[0] - d[1] - d[2] + d[3]) >> 1);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
