// Interleaved 4:2:0 chroma residual kernels: dequantize the U and V 4x4 blocks
// of one block position, transform them together and add them to the
// interleaved rows in place.
#include "h264/recon/chroma_kernels.h"

#include <smmintrin.h>
#include <tmmintrin.h>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/entropy/transform_kernels.h"
#include "h264/recon/recon_tables.h"
#include "h264/recon/residual_kernels.h"
#include "h264/recon/residual_simd.h"

namespace qev {
namespace {

// One plane's dequantized 4x4 block: rows 0-1 and rows 2-3, 16-bit lanes.
struct Block16s {
    __m128i r01;
    __m128i r23;
};

inline Block16s zeroBlock() { return {_mm_setzero_si128(), _mm_setzero_si128()}; }

inline Block16s loadBlock(const int16_t* p) { return {simd::load16(p), simd::load16(p + 8)}; }

inline Block16s withDc(Block16s b, int16_t dc) {
    b.r01 = _mm_insert_epi16(b.r01, dc, 0);
    return b;
}

inline Block16s dequantFlat(const int16_t* pCoeffs, int32_t qp, int16_t dc) {
    const Block16s c = loadBlock(pCoeffs);
    const int16_t* factors = DequantScale4x4Table16s.data() + 16 * qp;
    const Block16s f = loadBlock(factors);
    return withDc({_mm_mullo_epi16(c.r01, f.r01), _mm_mullo_epi16(c.r23, f.r23)}, dc);
}

// (c * ls + rounding) >> rightShift for eight lanes, exact in 32 bits
// (resid::scaledSums); the narrowing saturates, the left shift wraps.
inline __m128i dequantScaledRows(__m128i c, __m128i ls, __m128i rounding, __m128i rightShift, __m128i leftShift) {
    __m128i lo, hi;
    resid::scaledSums(c, ls, rounding, rightShift, lo, hi);
    return _mm_sll_epi16(_mm_packs_epi32(lo, hi), leftShift);
}

inline Block16s dequantScaled(const int16_t* pCoeffs, const int16_t* pLevelScale, int32_t qp, int16_t dc) {
    const Block16s c = loadBlock(pCoeffs);
    const Block16s ls = loadBlock(pLevelScale);
    const __m128i rounding = _mm_set1_epi16(ChromaDequantRoundTable[qp]);
    const __m128i rightShift = _mm_cvtsi32_si128(ChromaDequantRightShiftTable[qp]);
    const __m128i leftShift = _mm_cvtsi32_si128(ChromaDequantLeftShiftTable[qp]);
    return withDc({dequantScaledRows(c.r01, ls.r01, rounding, rightShift, leftShift),
                   dequantScaledRows(c.r23, ls.r23, rounding, rightShift, leftShift)},
                  dc);
}

// Residual rows of both planes' blocks, U and V lanes alternating as in the
// picture. Interleaving the two blocks row by row makes every 32-bit lane one
// U/V pair; a 4x4 transpose of those lanes puts a column of both planes in one
// register for the horizontal pass, and the transpose back leaves each register
// holding one interleaved row for the vertical pass.
struct ResidualRows {
    __m128i r[4];
};

inline ResidualRows transformUV(const Block16s& u, const Block16s& v) {
    __m128i x0 = _mm_unpacklo_epi16(u.r01, v.r01), x1 = _mm_unpackhi_epi16(u.r01, v.r01);
    __m128i x2 = _mm_unpacklo_epi16(u.r23, v.r23), x3 = _mm_unpackhi_epi16(u.r23, v.r23);
    simd::transpose4x4_32(x0, x1, x2, x3);
    ownIdct4_16s<Arith16::Saturate>(x0, x1, x2, x3);
    simd::transpose4x4_32(x0, x1, x2, x3);
    ownIdct4_16s<Arith16::Saturate>(x0, x1, x2, x3);
    return {{ownRoundShift6_16s(x0), ownRoundShift6_16s(x1), ownRoundShift6_16s(x2), ownRoundShift6_16s(x3)}};
}

// The coefficients themselves as residual rows (transform bypass).
inline ResidualRows interleaveRows(const Block16s& u, const Block16s& v) {
    return {{_mm_unpacklo_epi16(u.r01, v.r01), _mm_unpackhi_epi16(u.r01, v.r01), _mm_unpacklo_epi16(u.r23, v.r23),
             _mm_unpackhi_epi16(u.r23, v.r23)}};
}

// Adds residual rows (plus a per-plane constant, whose lanes of a transformed
// plane are 0) to the four interleaved rows, clamping to 0..255.
inline void addRows(uint8_t* pUV, int32_t step, const ResidualRows& res, __m128i constant) {
    for (int y = 0; y < 4; ++y) {
        uint8_t* row = rowAt(pUV, step, y);
        simd::store8(row, ownAddClamp8_16s8u(simd::load8(row), _mm_add_epi16(res.r[y], constant)));
    }
}

// The per-plane rule of the kernels with flags: a plane with AC goes through
// the transform, a plane without it adds its DC-only residual (0 when its DC is
// 0, which rewrites its bytes unchanged). The transform of a plane without AC
// sees an all-zero block, whose residual is exactly 0.
template <typename Dequant>
inline void reconstructWithFlags(uint8_t* pUV, int32_t step, bool acU, int16_t dcU, bool acV, int16_t dcV,
                                 Dequant&& dequant) {
    const __m128i constant =
        simd::set1Pair16(acU ? 0 : ownDcOnlyResidual_16s(dcU), acV ? 0 : ownDcOnlyResidual_16s(dcV));
    if (!acU && !acV) {
        addRows(pUV, step, {{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()}},
                constant);
        return;
    }
    const Block16s u = acU ? dequant(0) : zeroBlock();
    const Block16s v = acV ? dequant(1) : zeroBlock();
    addRows(pUV, step, transformUV(u, v), constant);
}

}  // namespace

void ownDequantTransformAddScaled4x4_H264_16s8u_C2R(const int16_t* pCoeffsU, const int16_t* pCoeffsV,
                                                    uint8_t* pSrcDstUV, int32_t step, const int16_t* pLevelScaleU,
                                                    const int16_t* pLevelScaleV, int32_t acU, int16_t dcU,
                                                    int32_t acV, int16_t dcV, int32_t QPU, int32_t QPV) {
    reconstructWithFlags(pSrcDstUV, step, acU != 0, dcU, acV != 0, dcV, [&](int plane) {
        return plane == 0 ? dequantScaled(pCoeffsU, pLevelScaleU, QPU, dcU)
                          : dequantScaled(pCoeffsV, pLevelScaleV, QPV, dcV);
    });
}

void ownDequantTransformAddScaledUV4x4_H264_16s8u_C2R(const int16_t* pCoeffsU, const int16_t* pCoeffsV,
                                                      uint8_t* pSrcDstUV, int32_t step, const int16_t* pLevelScaleU,
                                                      const int16_t* pLevelScaleV, int16_t dcU, int16_t dcV,
                                                      int32_t QPU, int32_t QPV) {
    addRows(pSrcDstUV, step,
            transformUV(dequantScaled(pCoeffsU, pLevelScaleU, QPU, dcU), dequantScaled(pCoeffsV, pLevelScaleV, QPV, dcV)),
            _mm_setzero_si128());
}

void ownDequantTransformAdd4x4_H264_16s8u_C2R(const int16_t* pCoeffsU, const int16_t* pCoeffsV, uint8_t* pSrcDstUV,
                                              int32_t step, int32_t acU, int16_t dcU, int32_t acV, int16_t dcV,
                                              int32_t QP) {
    reconstructWithFlags(pSrcDstUV, step, acU != 0, dcU, acV != 0, dcV, [&](int plane) {
        return plane == 0 ? dequantFlat(pCoeffsU, QP, dcU) : dequantFlat(pCoeffsV, QP, dcV);
    });
}

void ownDequantTransformAddUV4x4_H264_16s8u_C2R(const int16_t* pCoeffsU, const int16_t* pCoeffsV, uint8_t* pSrcDstUV,
                                                int32_t step, int32_t QP, int16_t dcU, int16_t dcV) {
    addRows(pSrcDstUV, step, transformUV(dequantFlat(pCoeffsU, QP, dcU), dequantFlat(pCoeffsV, QP, dcV)),
            _mm_setzero_si128());
}

void ownTransformAddDCUV4x4_H264_16s8u_C2R(uint8_t* pSrcDstUV, int32_t step, int16_t dcU, int16_t dcV) {
    const __m128i zero = _mm_setzero_si128();
    addRows(pSrcDstUV, step, {{zero, zero, zero, zero}},
            simd::set1Pair16(ownDcOnlyResidual_16s(dcU), ownDcOnlyResidual_16s(dcV)));
}

void ownBypassAddUV4x4_H264_16s8u_C2R(uint8_t* pSrcDstUV, int32_t step, const int16_t* pCoeffsU,
                                      const int16_t* pCoeffsV, int16_t dcU, int16_t dcV) {
    addRows(pSrcDstUV, step, interleaveRows(withDc(loadBlock(pCoeffsU), dcU), withDc(loadBlock(pCoeffsV), dcV)),
            _mm_setzero_si128());
}

void ownBypassAdd4x4_H264_16s8u_C2R(const int16_t* pCoeffs, uint8_t* pSrcDstUV, int32_t step, int16_t dc,
                                    int32_t planeSelect) {
    const Block16s coded = withDc(loadBlock(pCoeffs), dc);
    const ResidualRows rows = (planeSelect & 15) == 0 ? interleaveRows(coded, zeroBlock()) : interleaveRows(zeroBlock(), coded);
    addRows(pSrcDstUV, step, rows, _mm_setzero_si128());
}

}  // namespace qev
