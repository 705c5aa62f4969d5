// Interleaved 4:2:0 chroma residual kernels: dequantize the U and V 4x4 blocks
// of one block position, transform them together and add them to the
// interleaved rows in place.
#include "h264/recon/chroma_kernels.h"

#include <smmintrin.h>
#include <tmmintrin.h>

#include "frame/common.h"
#include "h264/recon/recon_tables.h"
#include "h264/recon/residual_kernels.h"

namespace qev {
namespace {

// One plane's dequantized 4x4 block: rows 0-1 and rows 2-3, 16-bit lanes.
struct Block16s {
    __m128i r01;
    __m128i r23;
};

inline Block16s zeroBlock() { return {_mm_setzero_si128(), _mm_setzero_si128()}; }

inline Block16s loadBlock(const int16_t* p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8))};
}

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

// (c * ls + rounding) >> rightShift for eight lanes: each coefficient is paired
// with 1 and each factor with the rounding term, so one multiply-and-add forms
// the 32-bit sum exactly; the narrowing saturates, the left shift wraps.
inline __m128i dequantScaledRows(__m128i c, __m128i ls, __m128i rounding, __m128i rightShift, __m128i leftShift) {
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(c, ones), _mm_unpacklo_epi16(ls, rounding));
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(c, ones), _mm_unpackhi_epi16(ls, rounding));
    const __m128i narrowed = _mm_packs_epi32(_mm_sra_epi32(lo, rightShift), _mm_sra_epi32(hi, rightShift));
    return _mm_sll_epi16(narrowed, leftShift);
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

// Transposes four rows of four 32-bit lanes.
inline void transpose4x32(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
    const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t1);
    b = _mm_unpackhi_epi64(t0, t1);
    c = _mm_unpacklo_epi64(t2, t3);
    d = _mm_unpackhi_epi64(t2, t3);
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
    transpose4x32(x0, x1, x2, x3);
    ownInvTransform4Pass_16s(x0, x1, x2, x3);
    transpose4x32(x0, x1, x2, x3);
    ownInvTransform4Pass_16s(x0, x1, x2, x3);
    return {{ownRoundShift6_16s(x0), ownRoundShift6_16s(x1), ownRoundShift6_16s(x2), ownRoundShift6_16s(x3)}};
}

// The coefficients themselves as residual rows (transform bypass).
inline ResidualRows interleaveRows(const Block16s& u, const Block16s& v) {
    return {{_mm_unpacklo_epi16(u.r01, v.r01), _mm_unpackhi_epi16(u.r01, v.r01), _mm_unpacklo_epi16(u.r23, v.r23),
             _mm_unpackhi_epi16(u.r23, v.r23)}};
}

// The DC-only residual (DC + 32) >> 6, exact for every 16-bit DC.
inline int16_t dcOnlyResidual(int16_t dc) { return static_cast<int16_t>((static_cast<int32_t>(dc) + 32) >> 6); }

// Adds residual rows (plus a per-plane constant, whose lanes of a transformed
// plane are 0) to the four interleaved rows, clamping to 0..255.
inline void addRows(uint8_t* pUV, int32_t step, const ResidualRows& res, __m128i constant) {
    for (int y = 0; y < 4; ++y) {
        uint8_t* row = rowAt(pUV, step, y);
        const __m128i pred = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row), ownAddClamp8_16s8u(pred, _mm_add_epi16(res.r[y], constant)));
    }
}

inline __m128i pairConstant(int16_t u, int16_t v) {
    return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(u) | static_cast<uint32_t>(static_cast<uint16_t>(v)) << 16));
}

// The per-plane rule of the kernels with flags: a plane with AC goes through
// the transform, a plane without it adds its DC-only residual (0 when its DC is
// 0, which rewrites its bytes unchanged). The transform of a plane without AC
// sees an all-zero block, whose residual is exactly 0.
template <typename Dequant>
inline void reconstructWithFlags(uint8_t* pUV, int32_t step, bool acU, int16_t dcU, bool acV, int16_t dcV,
                                 Dequant&& dequant) {
    const __m128i constant = pairConstant(acU ? 0 : dcOnlyResidual(dcU), acV ? 0 : dcOnlyResidual(dcV));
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
    addRows(pSrcDstUV, step, {{zero, zero, zero, zero}}, pairConstant(dcOnlyResidual(dcU), dcOnlyResidual(dcV)));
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
