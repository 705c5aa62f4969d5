// 4x4 residual kernels (flat, level-scaled, bypass), the DC transform kernels
// and the stand-alone 4x4 residual export.
#include "h264/recon/residual_kernels.h"

#include <algorithm>

#include "h264/recon/mb_common.h"
#include "h264/recon/recon_tables.h"
#include "h264/recon/residual_simd.h"

namespace qev {

namespace {

using resid::loadu;
using resid::storeu;

// Factor row of a QP in DequantScale4x4Table16s (two aligned halves).
inline const __m128i* flatRow(int32_t qp) {
    return reinterpret_cast<const __m128i*>(DequantScale4x4Table16s.data() + 16 * qp);
}

// The 4x4 core on one block: d01 = rows 0 and 1, d23 = rows 2 and 3 of the
// dequantized block; residual rows come back in the same layout.
inline void core4x4(__m128i d01, __m128i d23, __m128i& r01, __m128i& r23) {
    // Transpose so that register j holds column j (lanes = rows 0..3).
    const __m128i t0 = _mm_unpacklo_epi16(d01, d23);
    const __m128i t1 = _mm_unpackhi_epi16(d01, d23);
    __m128i x0 = _mm_unpacklo_epi16(t0, t1);  // column 0 | column 1
    __m128i x2 = _mm_unpackhi_epi16(t0, t1);  // column 2 | column 3
    __m128i x1 = _mm_unpackhi_epi64(x0, x0);
    __m128i x3 = _mm_unpackhi_epi64(x2, x2);
    ownInvTransform4Pass_16s(x0, x1, x2, x3);
    // Back to rows (lanes = columns) for the vertical pass.
    const __m128i a = _mm_unpacklo_epi16(x0, x1);
    const __m128i b = _mm_unpacklo_epi16(x2, x3);
    __m128i y0 = _mm_unpacklo_epi32(a, b);  // row 0 | row 1
    __m128i y2 = _mm_unpackhi_epi32(a, b);  // row 2 | row 3
    __m128i y1 = _mm_unpackhi_epi64(y0, y0);
    __m128i y3 = _mm_unpackhi_epi64(y2, y2);
    ownInvTransform4Pass_16s(y0, y1, y2, y3);
    r01 = ownRoundShift6_16s(_mm_unpacklo_epi64(y0, y1));
    r23 = ownRoundShift6_16s(_mm_unpacklo_epi64(y2, y3));
}

// The 4x4 core on two side-by-side blocks: after the first transpose lanes
// 0..3 belong to the left block and 4..7 to the right one, so each pass handles
// both; out[i] is the 8-wide residual row i.
inline void core4x4Pair(__m128i l01, __m128i l23, __m128i r01, __m128i r23, __m128i out[4]) {
    const __m128i lt0 = _mm_unpacklo_epi16(l01, l23), lt1 = _mm_unpackhi_epi16(l01, l23);
    const __m128i rt0 = _mm_unpacklo_epi16(r01, r23), rt1 = _mm_unpackhi_epi16(r01, r23);
    const __m128i lc01 = _mm_unpacklo_epi16(lt0, lt1), lc23 = _mm_unpackhi_epi16(lt0, lt1);
    const __m128i rc01 = _mm_unpacklo_epi16(rt0, rt1), rc23 = _mm_unpackhi_epi16(rt0, rt1);
    __m128i x0 = _mm_unpacklo_epi64(lc01, rc01), x1 = _mm_unpackhi_epi64(lc01, rc01);
    __m128i x2 = _mm_unpacklo_epi64(lc23, rc23), x3 = _mm_unpackhi_epi64(lc23, rc23);
    ownInvTransform4Pass_16s(x0, x1, x2, x3);
    const __m128i aL = _mm_unpacklo_epi16(x0, x1), bL = _mm_unpacklo_epi16(x2, x3);
    const __m128i aR = _mm_unpackhi_epi16(x0, x1), bR = _mm_unpackhi_epi16(x2, x3);
    const __m128i L01 = _mm_unpacklo_epi32(aL, bL), L23 = _mm_unpackhi_epi32(aL, bL);
    const __m128i R01 = _mm_unpacklo_epi32(aR, bR), R23 = _mm_unpackhi_epi32(aR, bR);
    __m128i y0 = _mm_unpacklo_epi64(L01, R01), y1 = _mm_unpackhi_epi64(L01, R01);
    __m128i y2 = _mm_unpacklo_epi64(L23, R23), y3 = _mm_unpackhi_epi64(L23, R23);
    ownInvTransform4Pass_16s(y0, y1, y2, y3);
    out[0] = ownRoundShift6_16s(y0);
    out[1] = ownRoundShift6_16s(y1);
    out[2] = ownRoundShift6_16s(y2);
    out[3] = ownRoundShift6_16s(y3);
}

// (DC + 32) >> 6 in 32 bits: -512..512 for every 16-bit DC.
inline int32_t dcResidual(int32_t dc) { return (dc + 32) >> 6; }

inline void addDc4x4(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep, int32_t residual) {
    const __m128i r = _mm_set1_epi16(static_cast<int16_t>(residual));
    resid::addBlock4x4(pPred, predStep, pDst, dstStep, r, r);
}

// Level-scaled dequantization of 8 coefficients. Wide: (c, 1) x (ls, rounding)
// in one multiply-add gives c * ls + rounding in 32 bits, then the arithmetic
// right shift and the wrap to 16 bits. Without rounding and right shift (QP 24
// and above) the low 16 bits of c * ls are the same value in one multiply.
// Then the 16-bit left shift.
struct ScaledDequant {
    ScaledDequant(int32_t rounding, int32_t rightShift, int32_t leftShift)
        : wide(rounding != 0 || rightShift != 0), rnd(_mm_set1_epi16(static_cast<int16_t>(rounding))),
          rs(_mm_cvtsi32_si128(rightShift)), ls(_mm_cvtsi32_si128(leftShift)) {}
    __m128i operator()(__m128i c, __m128i scale) const {
        if (!wide) return _mm_sll_epi16(_mm_mullo_epi16(c, scale), ls);
        const __m128i ones = _mm_set1_epi16(1);
        __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(c, ones), _mm_unpacklo_epi16(scale, rnd));
        __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(c, ones), _mm_unpackhi_epi16(scale, rnd));
        lo = _mm_sra_epi32(lo, rs);
        hi = _mm_sra_epi32(hi, rs);
        return _mm_sll_epi16(resid::narrowWrap(lo, hi), ls);
    }
    bool wide;
    __m128i rnd, rs, ls;
};

// The same for one coefficient, in scalar form (wrapping in unsigned arithmetic).
inline int16_t dequantScaled1(int16_t c, int16_t ls, int32_t rounding, int32_t rightShift, int32_t leftShift) {
    const int32_t t = (int32_t{c} * ls + rounding) >> rightShift;
    const uint32_t w = static_cast<uint16_t>(static_cast<int16_t>(t));
    return static_cast<int16_t>(static_cast<uint16_t>(w << leftShift));
}

// One Hadamard butterfly pass across four registers, saturating:
// s = x0 + x1, d = x0 - x1, t = x2 + x3, u = x2 - x3; outputs s + t, s - t, d - u, d + u.
inline void hadamardPass(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
    const __m128i s = _mm_adds_epi16(x0, x1), d = _mm_subs_epi16(x0, x1);
    const __m128i t = _mm_adds_epi16(x2, x3), u = _mm_subs_epi16(x2, x3);
    x0 = _mm_adds_epi16(s, t);
    x1 = _mm_subs_epi16(s, t);
    x2 = _mm_subs_epi16(d, u);
    x3 = _mm_adds_epi16(d, u);
}

// The 4x4 Hadamard of the luma DC block in saturating 16-bit arithmetic, along
// the rows first, then along the columns: f01 = rows 0 and 1, f23 = rows 2 and 3.
// (Whenever every result fits 16 bits no intermediate can leave them, so this
// is the exact H c H for conforming input.)
inline void hadamard4x4(const int16_t* c, __m128i& f01, __m128i& f23) {
    const __m128i c01 = loadu(c), c23 = loadu(c + 8);
    const __m128i t0 = _mm_unpacklo_epi16(c01, c23);
    const __m128i t1 = _mm_unpackhi_epi16(c01, c23);
    __m128i x0 = _mm_unpacklo_epi16(t0, t1);  // column 0 | column 1
    __m128i x2 = _mm_unpackhi_epi16(t0, t1);  // column 2 | column 3
    __m128i x1 = _mm_unpackhi_epi64(x0, x0);
    __m128i x3 = _mm_unpackhi_epi64(x2, x2);
    hadamardPass(x0, x1, x2, x3);
    const __m128i a = _mm_unpacklo_epi16(x0, x1);
    const __m128i b = _mm_unpacklo_epi16(x2, x3);
    __m128i y0 = _mm_unpacklo_epi32(a, b);  // row 0 | row 1
    __m128i y2 = _mm_unpackhi_epi32(a, b);  // row 2 | row 3
    __m128i y1 = _mm_unpackhi_epi64(y0, y0);
    __m128i y3 = _mm_unpackhi_epi64(y2, y2);
    hadamardPass(y0, y1, y2, y3);
    f01 = _mm_unpacklo_epi64(y0, y1);
    f23 = _mm_unpacklo_epi64(y2, y3);
}

// First stage of the 2x2 chroma transform, saturating 16-bit:
// (c0 + c2, c1 + c3, c0 - c2, c1 - c3) in lanes 0..3.
inline __m128i chromaColumns(const int16_t* c) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
    const __m128i sw = _mm_shufflelo_epi16(v, _MM_SHUFFLE(1, 0, 3, 2));  // c2 c3 c0 c1
    return _mm_blend_epi16(_mm_adds_epi16(v, sw), _mm_subs_epi16(sw, v), 0x0C);
}

// Sixteen-bit lane pairs (lo, hi) packed into one 32-bit pattern for pmaddwd.
inline __m128i pairOf(int32_t lo, int32_t hi) {
    const uint32_t v = static_cast<uint32_t>(static_cast<uint16_t>(lo)) | (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16);
    return _mm_set1_epi32(static_cast<int32_t>(v));
}

}  // namespace

// ---------------------------------------------------------------- flat 4x4

void ownDequantTransformAdd4x4_H264_16s8u(const uint8_t* pPred, int16_t* pCoeffs, const int16_t* pDC, uint8_t* pDst,
                                          int32_t predStep, int32_t dstStep, int32_t QP, int32_t acFlag) {
    const __m128i* f = flatRow(QP);
    if (acFlag == 0) {
        const int32_t dc = pDC ? *pDC : static_cast<int16_t>(pCoeffs[0] * DequantScale4x4Table16s[16 * QP]);
        addDc4x4(pPred, predStep, pDst, dstStep, dcResidual(dc));
        return;
    }
    __m128i d01 = _mm_mullo_epi16(loadu(pCoeffs), _mm_load_si128(f));
    const __m128i d23 = _mm_mullo_epi16(loadu(pCoeffs + 8), _mm_load_si128(f + 1));
    if (pDC) d01 = _mm_insert_epi16(d01, *pDC, 0);
    __m128i r01, r23;
    core4x4(d01, d23, r01, r23);
    storeu(pCoeffs, r01);
    storeu(pCoeffs + 8, r23);
    resid::addBlock4x4(pPred, predStep, pDst, dstStep, r01, r23);
}

void ownDequantTransformAddAC4x4_H264_16s8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep,
                                            const int16_t* pDC, const int16_t* pCoeffs, int32_t QP) {
    const __m128i* f = flatRow(QP);
    const __m128i d01 = _mm_insert_epi16(_mm_mullo_epi16(loadu(pCoeffs), _mm_load_si128(f)), *pDC, 0);
    const __m128i d23 = _mm_mullo_epi16(loadu(pCoeffs + 8), _mm_load_si128(f + 1));
    __m128i r01, r23;
    core4x4(d01, d23, r01, r23);
    resid::addBlock4x4(pPred, predStep, pDst, dstStep, r01, r23);
}

void ownTransformAddDC4x4_H264_16s8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep,
                                     const int16_t* pDC) {
    addDc4x4(pPred, predStep, pDst, dstStep, dcResidual(*pDC));
}

void ownDequantTransformAddFull4x4_H264_16s8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep,
                                              const int16_t* pCoeffs, int32_t QP) {
    const __m128i* f = flatRow(QP);
    const __m128i d01 = _mm_mullo_epi16(loadu(pCoeffs), _mm_load_si128(f));
    const __m128i d23 = _mm_mullo_epi16(loadu(pCoeffs + 8), _mm_load_si128(f + 1));
    __m128i r01, r23;
    core4x4(d01, d23, r01, r23);
    resid::addBlock4x4(pPred, predStep, pDst, dstStep, r01, r23);
}

void ownDequantTransformAddAC4x4Pair_H264_16s8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep,
                                                const int16_t* pDC, const int16_t* pCoeffs, int32_t QP) {
    const __m128i* f = flatRow(QP);
    const __m128i f01 = _mm_load_si128(f), f23 = _mm_load_si128(f + 1);
    const __m128i l01 = _mm_insert_epi16(_mm_mullo_epi16(loadu(pCoeffs), f01), pDC[0], 0);
    const __m128i l23 = _mm_mullo_epi16(loadu(pCoeffs + 8), f23);
    const __m128i r01 = _mm_insert_epi16(_mm_mullo_epi16(loadu(pCoeffs + 16), f01), pDC[1], 0);
    const __m128i r23 = _mm_mullo_epi16(loadu(pCoeffs + 24), f23);
    __m128i rows[4];
    core4x4Pair(l01, l23, r01, r23, rows);
    resid::addBlock8x4(pPred, predStep, pDst, dstStep, rows);
}

void ownTransformAddDC4x4Pair_H264_16s8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep,
                                         const int16_t* pDC) {
    const __m128i left = _mm_set1_epi16(static_cast<int16_t>(dcResidual(pDC[0])));
    const __m128i right = _mm_set1_epi16(static_cast<int16_t>(dcResidual(pDC[1])));
    const __m128i r = _mm_unpacklo_epi64(left, right);
    const __m128i rows[4] = {r, r, r, r};
    resid::addBlock8x4(pPred, predStep, pDst, dstStep, rows);
}

void ownDequantTransformAddFull4x4Pair_H264_16s8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst,
                                                  int32_t dstStep, const int16_t* pCoeffs, int32_t QP) {
    const __m128i* f = flatRow(QP);
    const __m128i f01 = _mm_load_si128(f), f23 = _mm_load_si128(f + 1);
    __m128i rows[4];
    core4x4Pair(_mm_mullo_epi16(loadu(pCoeffs), f01), _mm_mullo_epi16(loadu(pCoeffs + 8), f23),
                _mm_mullo_epi16(loadu(pCoeffs + 16), f01), _mm_mullo_epi16(loadu(pCoeffs + 24), f23), rows);
    resid::addBlock8x4(pPred, predStep, pDst, dstStep, rows);
}

// ---------------------------------------------------------------- level-scaled and bypass 4x4

void ownDequantTransformAddScaled4x4_H264_16s8u(const uint8_t* pPred, int16_t* pCoeffs, const int16_t* pLevelScale,
                                                const int16_t* pDC, uint8_t* pDst, int32_t predStep, int32_t dstStep,
                                                int32_t rounding, int32_t rightShift, int32_t leftShift,
                                                int32_t acFlag) {
    if (acFlag == 0) {
        const int32_t dc = pDC ? *pDC : dequantScaled1(pCoeffs[0], pLevelScale[0], rounding, rightShift, leftShift);
        addDc4x4(pPred, predStep, pDst, dstStep, dcResidual(dc));
        return;
    }
    const ScaledDequant dequant(rounding, rightShift, leftShift);
    __m128i d01 = dequant(loadu(pCoeffs), loadu(pLevelScale));
    const __m128i d23 = dequant(loadu(pCoeffs + 8), loadu(pLevelScale + 8));
    if (pDC) d01 = _mm_insert_epi16(d01, *pDC, 0);
    __m128i r01, r23;
    core4x4(d01, d23, r01, r23);
    storeu(pCoeffs, r01);
    storeu(pCoeffs + 8, r23);
    resid::addBlock4x4(pPred, predStep, pDst, dstStep, r01, r23);
}

void ownDequantTransformAddScaled4x4Pair_H264_16s8u(uint8_t* pSrcDst, int32_t step, int16_t* pCoeffs,
                                                    const int16_t* pLevelScale, int32_t rounding, int32_t rightShift,
                                                    int32_t leftShift) {
    const ScaledDequant dequant(rounding, rightShift, leftShift);
    const __m128i ls01 = loadu(pLevelScale), ls23 = loadu(pLevelScale + 8);
    __m128i rows[4];
    core4x4Pair(dequant(loadu(pCoeffs), ls01), dequant(loadu(pCoeffs + 8), ls23), dequant(loadu(pCoeffs + 16), ls01),
                dequant(loadu(pCoeffs + 24), ls23), rows);
    storeu(pCoeffs, _mm_unpacklo_epi64(rows[0], rows[1]));
    storeu(pCoeffs + 8, _mm_unpacklo_epi64(rows[2], rows[3]));
    storeu(pCoeffs + 16, _mm_unpackhi_epi64(rows[0], rows[1]));
    storeu(pCoeffs + 24, _mm_unpackhi_epi64(rows[2], rows[3]));
    resid::addBlock8x4(pSrcDst, step, pSrcDst, step, rows);
}

void ownBypassAddFull4x4Pair_H264_16s8u(uint8_t* pSrcDst, int32_t step, const int16_t* pCoeffs) {
    const __m128i r01L = loadu(pCoeffs), r23L = loadu(pCoeffs + 8);
    const __m128i r01R = loadu(pCoeffs + 16), r23R = loadu(pCoeffs + 24);
    const __m128i rows[4] = {_mm_unpacklo_epi64(r01L, r01R), _mm_unpackhi_epi64(r01L, r01R),
                             _mm_unpacklo_epi64(r23L, r23R), _mm_unpackhi_epi64(r23L, r23R)};
    resid::addBlock8x4(pSrcDst, step, pSrcDst, step, rows);
}

void ownBypassAdd4x4_H264_16s8u(const uint8_t* pPred, const int16_t* pCoeffs, const int16_t* pDC, uint8_t* pDst,
                                int32_t predStep, int32_t dstStep, int32_t acFlag) {
    if (acFlag == 0) {
        const int32_t term = std::clamp<int32_t>(*pDC, -256, 256);
        pDst[0] = Clip8uTable[pPred[0] + term];
        return;
    }
    const __m128i r01 = _mm_insert_epi16(loadu(pCoeffs), *pDC, 0);
    resid::addBlock4x4(pPred, predStep, pDst, dstStep, r01, loadu(pCoeffs + 8));
}

void ownBypassAddFull4x4_H264_16s8u(uint8_t* pDst, int32_t dstStep, const uint8_t* pPred, int32_t predStep,
                                    const int16_t* pCoeffs) {
    resid::addBlock4x4(pPred, predStep, pDst, dstStep, loadu(pCoeffs), loadu(pCoeffs + 8));
}

// ---------------------------------------------------------------- DC transforms

void ownTransformDequantLumaDC_H264_16s(int16_t* pDC, int32_t scale, int32_t shift) {
    __m128i f01, f23;
    hadamard4x4(pDC, f01, f23);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i factor = pairOf(scale, shift);  // f * scale + 1 * shift
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i p0 = _mm_sra_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(f01, ones), factor), count);
    const __m128i p1 = _mm_sra_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(f01, ones), factor), count);
    const __m128i p2 = _mm_sra_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(f23, ones), factor), count);
    const __m128i p3 = _mm_sra_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(f23, ones), factor), count);
    storeu(pDC, _mm_packs_epi32(p0, p1));
    storeu(pDC + 8, _mm_packs_epi32(p2, p3));
}

void ownTransformDequantLumaDCScaled_H264_16s(int16_t* pDC, int32_t scale, int32_t rounding, int32_t rightShift,
                                              int32_t leftShift) {
    __m128i f01, f23;
    hadamard4x4(pDC, f01, f23);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i factor = pairOf(scale, rounding);
    const __m128i rs = _mm_cvtsi32_si128(rightShift);
    const __m128i ls = _mm_cvtsi32_si128(leftShift);
    // Clamping to +-2^15 before the left shift keeps it inside 32 bits and
    // leaves the saturated result what the wide value would give.
    const __m128i lo = _mm_set1_epi32(-32768), hi = _mm_set1_epi32(32768);
    auto scaled = [&](__m128i v) {
        __m128i p = _mm_sra_epi32(_mm_madd_epi16(v, factor), rs);
        p = _mm_min_epi32(_mm_max_epi32(p, lo), hi);
        return _mm_sll_epi32(p, ls);
    };
    storeu(pDC, _mm_packs_epi32(scaled(_mm_unpacklo_epi16(f01, ones)), scaled(_mm_unpackhi_epi16(f01, ones))));
    storeu(pDC + 8, _mm_packs_epi32(scaled(_mm_unpacklo_epi16(f23, ones)), scaled(_mm_unpackhi_epi16(f23, ones))));
}

void ownTransformDequantChromaDCScaled_H264_16s(int16_t* pDC, int32_t scale, int32_t leftShift, int32_t rightShift) {
    // Both stages in saturating 16-bit arithmetic: f = (g0 + g1, g0 - g1, g2 + g3, g2 - g3).
    const __m128i g = chromaColumns(pDC);
    const __m128i sw = _mm_shufflelo_epi16(g, _MM_SHUFFLE(2, 3, 0, 1));  // g1 g0 g3 g2
    const __m128i f = _mm_blend_epi16(_mm_adds_epi16(g, sw), _mm_subs_epi16(sw, g), 0x0A);
    __m128i p = _mm_mullo_epi32(_mm_cvtepi16_epi32(f), _mm_set1_epi32(static_cast<int16_t>(scale)));
    p = _mm_sra_epi32(p, _mm_cvtsi32_si128(rightShift));
    const __m128i out = _mm_sll_epi16(_mm_packs_epi32(p, p), _mm_cvtsi32_si128(leftShift));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pDC), out);
}

void ownTransformDequantChromaDC_H264_16s(const int16_t* pSrc, int16_t* pDst, int32_t scale) {
    // Second stage exact in 32 bits, folded into the product: (g0 +- g1) x scale.
    const __m128i g = _mm_cvtepi16_epi32(chromaColumns(pSrc));
    const __m128i sw = _mm_shuffle_epi32(g, _MM_SHUFFLE(2, 3, 0, 1));  // g1 g0 g3 g2
    const __m128i f = _mm_blend_epi16(_mm_add_epi32(g, sw), _mm_sub_epi32(sw, g), 0xCC);
    const __m128i p = _mm_srai_epi32(_mm_mullo_epi32(f, _mm_set1_epi32(static_cast<int16_t>(scale))), 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pDst), _mm_packs_epi32(p, p));
}

// ---------------------------------------------------------------- export

namespace impl {

StatusCode qeviDequantTransformResidualAndAdd_H264_16s_C1I(const uint8_t* pPred, int16_t* pCoeffs, const int16_t* pDC,
                                                           uint8_t* pDst, int32_t predStep, int32_t dstStep, int32_t QP,
                                                           int32_t acFlag) {
    if (!pPred || !pDst) return QEV_ERR_NULL_PTR;
    if (!isValidLumaQp(QP)) return QEV_ERR_RANGE;
    if (!pCoeffs && (!pDC || acFlag != 0)) return QEV_ERR_NULL_PTR;
    ownDequantTransformAdd4x4_H264_16s8u(pPred, pCoeffs, pDC, pDst, predStep, dstStep, QP, acFlag);
    return QEV_OK;
}

}  // namespace impl

}  // namespace qev
