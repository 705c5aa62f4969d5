// 4x4 residual kernels (flat, level-scaled, bypass), the DC transform kernels
// and the stand-alone 4x4 residual export.
#include "h264/recon/residual_kernels.h"

#include <algorithm>

#include "h264/recon/mb_common.h"
#include "h264/recon/recon_tables.h"
#include "h264/recon/residual_simd.h"

namespace qev {

namespace {

using simd::load16;
using simd::store16;

// Factor row of a QP in DequantScale4x4Table16s (two aligned halves).
inline const __m128i* flatRow(int32_t qp) {
    return reinterpret_cast<const __m128i*>(DequantScale4x4Table16s.data() + 16 * size_t{static_cast<uint32_t>(qp)});
}

// The 4x4 core on one block: d01 = rows 0 and 1, d23 = rows 2 and 3 of the
// dequantized block; residual rows come back as rows 0 and 1 in r01, rows 3
// and 2 (in that order) in r32.
inline void core4x4(__m128i d01, __m128i d23, __m128i& r01, __m128i& r32) {
    __m128i y01, y32;
    ownInvCore4x4Rows3210_16s<Arith16::Saturate>(d01, d23, y01, y32);
    r01 = ownRoundShift6_16s(y01);
    r32 = ownRoundShift6_16s(y32);
}

// The 4x4 core on two side-by-side blocks: after the first transpose lanes
// 0..3 belong to the left block and 4..7 to the right one, so each pass handles
// both; out[i] is the 8-wide residual row i.
inline void core4x4Pair(__m128i l01, __m128i l23, __m128i r01, __m128i r23, __m128i out[4]) {
    simd::transpose4x4Pairs_16(l01, l23);  // columns 0 | 1 and 2 | 3 of each block
    simd::transpose4x4Pairs_16(r01, r23);
    __m128i x0 = _mm_unpacklo_epi64(l01, r01), x1 = _mm_unpackhi_epi64(l01, r01);
    __m128i x2 = _mm_unpacklo_epi64(l23, r23), x3 = _mm_unpackhi_epi64(l23, r23);
    ownIdct4_16s<Arith16::Saturate>(x0, x1, x2, x3);
    const __m128i aL = _mm_unpacklo_epi16(x0, x1), bL = _mm_unpacklo_epi16(x2, x3);
    const __m128i aR = _mm_unpackhi_epi16(x0, x1), bR = _mm_unpackhi_epi16(x2, x3);
    const __m128i L01 = _mm_unpacklo_epi32(aL, bL), L23 = _mm_unpackhi_epi32(aL, bL);
    const __m128i R01 = _mm_unpacklo_epi32(aR, bR), R23 = _mm_unpackhi_epi32(aR, bR);
    __m128i y0 = _mm_unpacklo_epi64(L01, R01), y1 = _mm_unpackhi_epi64(L01, R01);
    __m128i y2 = _mm_unpacklo_epi64(L23, R23), y3 = _mm_unpackhi_epi64(L23, R23);
    ownIdct4_16s<Arith16::Saturate>(y0, y1, y2, y3);
    out[0] = ownRoundShift6_16s(y0);
    out[1] = ownRoundShift6_16s(y1);
    out[2] = ownRoundShift6_16s(y2);
    out[3] = ownRoundShift6_16s(y3);
}

// The core on a dequantized block (d01, d23) whose value 0 is replaced by *pDC
// when pDC is given; the residual goes to pResidual (raster order) when given,
// then is added to the prediction.
__attribute__((always_inline)) inline void transformAdd4x4(__m128i d01, __m128i d23, const int16_t* pDC,
                                                           int16_t* pResidual, const uint8_t* pPred, int32_t predStep,
                                                           uint8_t* pDst, int32_t dstStep) {
    // The prediction is read first: its loads need not wait for the residual stores.
    __m128i p01, p32;
    ownLoadRows4x4Swapped_8u(pPred, predStep, p01, p32);
    if (pDC) [[unlikely]] d01 = _mm_insert_epi16(d01, *pDC, 0);
    __m128i r01, r32;
    core4x4(d01, d23, r01, r32);
    if (pResidual) ownStoreRows4x4Swapped_16s(pResidual, r01, r32);
    ownStoreSumRows4x4Swapped_8u(pDst, dstStep, p01, p32, r01, r32);
}

// The same for two side-by-side blocks (left l01, l23, right r01, r23) with
// their DCs pDC[0], pDC[1] when given; the residual goes to pResidual as 32
// values, left block first.
__attribute__((always_inline)) inline void transformAdd4x4Pair(__m128i l01, __m128i l23, __m128i r01, __m128i r23,
                                                               const int16_t* pDC, int16_t* pResidual,
                                                               const uint8_t* pPred, int32_t predStep, uint8_t* pDst,
                                                               int32_t dstStep) {
    if (pDC) {
        l01 = _mm_insert_epi16(l01, pDC[0], 0);
        r01 = _mm_insert_epi16(r01, pDC[1], 0);
    }
    __m128i rows[4];
    core4x4Pair(l01, l23, r01, r23, rows);
    if (pResidual) {
        store16(pResidual, _mm_unpacklo_epi64(rows[0], rows[1]));
        store16(pResidual + 8, _mm_unpacklo_epi64(rows[2], rows[3]));
        store16(pResidual + 16, _mm_unpackhi_epi64(rows[0], rows[1]));
        store16(pResidual + 24, _mm_unpackhi_epi64(rows[2], rows[3]));
    }
    resid::addBlock8xN<4>(pPred, predStep, pDst, dstStep, rows);
}

// Flat dequantization of one block (DequantScale4x4Table16s row QP): rows 0 and 1, rows 2 and 3.
inline void dequantFlat(const int16_t* pCoeffs, int32_t qp, __m128i& d01, __m128i& d23) {
    const __m128i* f = flatRow(qp);
    d01 = _mm_mullo_epi16(load16(pCoeffs), _mm_load_si128(f));
    d23 = _mm_mullo_epi16(load16(pCoeffs + 8), _mm_load_si128(f + 1));
}

inline void addDc4x4(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep, int16_t residual) {
    ownAddDcRows_8u<4, 4>(pPred, predStep, pDst, dstStep, _mm_set1_epi16(residual));
}

// addDc4x4 from the DC itself: its residual broadcast to four lanes.
[[gnu::always_inline]] inline void dcOnlyAdd4x4(const uint8_t* pPred, int32_t predStep, uint8_t* pDst,
                                                int32_t dstStep, int16_t dc) {
    ownAddDcRows_8u<4, 4>(pPred, predStep, pDst, dstStep,
                          _mm_shufflelo_epi16(_mm_cvtsi32_si128(ownDcOnlyResidual_16s(dc)), 0));
}

// Level-scaled dequantization of 8 coefficients. Wide: c * ls + rounding in 32
// bits (resid::scaledSums), the arithmetic right shift and the wrap to 16 bits.
// Without rounding and right shift (QP 24 and above) the low 16 bits of c * ls
// are the same value in one multiply. Then the 16-bit left shift.
struct ScaledDequant {
    ScaledDequant(int32_t rounding, int32_t rightShift, int32_t leftShift)
        : wide(rounding != 0 || rightShift != 0), rnd(_mm_set1_epi16(static_cast<int16_t>(rounding))),
          rs(_mm_cvtsi32_si128(rightShift)), ls(_mm_cvtsi32_si128(leftShift)) {}
    __m128i operator()(__m128i c, __m128i scale) const {
        if (!wide) return _mm_sll_epi16(_mm_mullo_epi16(c, scale), ls);
        __m128i lo, hi;
        resid::scaledSums(c, scale, rnd, rs, lo, hi);
        return _mm_sll_epi16(simd::low16Of32(lo, hi), ls);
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

// The 4x4 Hadamard of the luma DC block in saturating 16-bit arithmetic, along
// the rows first, then along the columns: f01 = rows 0 and 1, f23 = rows 2 and 3.
// (Whenever every result fits 16 bits no intermediate can leave them, so this
// is the exact H c H for conforming input.)
inline void hadamard4x4(const int16_t* c, __m128i& f01, __m128i& f23) {
    __m128i y0, y1, y2, y3;
    ownRowPass4x4_16s<ownHadamard4_16s<Arith16::Saturate>>(load16(c), load16(c + 8), y0, y1, y2, y3);
    ownHadamard4_16s<Arith16::Saturate>(y0, y1, y2, y3);
    f01 = _mm_unpacklo_epi64(y0, y1);
    f23 = _mm_unpacklo_epi64(y2, y3);
}

// First stage of the 2x2 chroma transform, saturating 16-bit:
// (c0 + c2, c1 + c3, c0 - c2, c1 - c3) in lanes 0..3.
inline __m128i chromaColumns(const int16_t* c) {
    const __m128i v = simd::load8(c);
    const __m128i sw = _mm_shufflelo_epi16(v, _MM_SHUFFLE(1, 0, 3, 2));  // c2 c3 c0 c1
    return _mm_blend_epi16(_mm_adds_epi16(v, sw), _mm_subs_epi16(sw, v), 0x0C);
}

}  // namespace

// ---------------------------------------------------------------- flat 4x4

namespace {

[[gnu::always_inline]] inline void dequantTransformAdd4x4(const uint8_t* pPred, int16_t* pCoeffs, const int16_t* pDC,
                                                          uint8_t* pDst, int32_t predStep, int32_t dstStep,
                                                          int32_t QP, int32_t acFlag) {
    if (acFlag == 0) {
        const int16_t dc = pDC ? *pDC : static_cast<int16_t>(pCoeffs[0] * DequantScale4x4Table16s[16 * QP]);
        addDc4x4(pPred, predStep, pDst, dstStep, ownDcOnlyResidual_16s(dc));
        return;
    }
    __m128i d01, d23;
    dequantFlat(pCoeffs, QP, d01, d23);
    transformAdd4x4(d01, d23, pDC, pCoeffs, pPred, predStep, pDst, dstStep);
}

}  // namespace

void ownDequantTransformAdd4x4_H264_16s8u(const uint8_t* pPred, int16_t* pCoeffs, const int16_t* pDC, uint8_t* pDst,
                                          int32_t predStep, int32_t dstStep, int32_t QP, int32_t acFlag) {
    dequantTransformAdd4x4(pPred, pCoeffs, pDC, pDst, predStep, dstStep, QP, acFlag);
}

void ownDequantTransformAddAC4x4_H264_16s8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep,
                                            const int16_t* pDC, const int16_t* pCoeffs, int32_t QP) {
    __m128i d01, d23;
    dequantFlat(pCoeffs, QP, d01, d23);
    transformAdd4x4(_mm_insert_epi16(d01, *pDC, 0), d23, nullptr, nullptr, pPred, predStep, pDst, dstStep);
}

void ownTransformAddDC4x4_H264_16s8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep,
                                     const int16_t* pDC) {
    addDc4x4(pPred, predStep, pDst, dstStep, ownDcOnlyResidual_16s(*pDC));
}

void ownDequantTransformAddFull4x4_H264_16s8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep,
                                              const int16_t* pCoeffs, int32_t QP) {
    __m128i d01, d23;
    dequantFlat(pCoeffs, QP, d01, d23);
    transformAdd4x4(d01, d23, nullptr, nullptr, pPred, predStep, pDst, dstStep);
}

void ownDequantTransformAddAC4x4Pair_H264_16s8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep,
                                                const int16_t* pDC, const int16_t* pCoeffs, int32_t QP) {
    __m128i l01, l23, r01, r23;
    dequantFlat(pCoeffs, QP, l01, l23);
    dequantFlat(pCoeffs + 16, QP, r01, r23);
    transformAdd4x4Pair(l01, l23, r01, r23, pDC, nullptr, pPred, predStep, pDst, dstStep);
}

void ownTransformAddDC4x4Pair_H264_16s8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep,
                                         const int16_t* pDC) {
    const __m128i left = _mm_set1_epi16(ownDcOnlyResidual_16s(pDC[0]));
    const __m128i right = _mm_set1_epi16(ownDcOnlyResidual_16s(pDC[1]));
    const __m128i r = _mm_unpacklo_epi64(left, right);
    const __m128i rows[4] = {r, r, r, r};
    resid::addBlock8xN<4>(pPred, predStep, pDst, dstStep, rows);
}

void ownDequantTransformAddFull4x4Pair_H264_16s8u(const uint8_t* pPred, int32_t predStep, uint8_t* pDst,
                                                  int32_t dstStep, const int16_t* pCoeffs, int32_t QP) {
    __m128i l01, l23, r01, r23;
    dequantFlat(pCoeffs, QP, l01, l23);
    dequantFlat(pCoeffs + 16, QP, r01, r23);
    transformAdd4x4Pair(l01, l23, r01, r23, nullptr, nullptr, pPred, predStep, pDst, dstStep);
}

// ---------------------------------------------------------------- level-scaled and bypass 4x4

void ownDequantTransformAddScaled4x4_H264_16s8u(const uint8_t* pPred, int16_t* pCoeffs, const int16_t* pLevelScale,
                                                const int16_t* pDC, uint8_t* pDst, int32_t predStep, int32_t dstStep,
                                                int32_t rounding, int32_t rightShift, int32_t leftShift,
                                                int32_t acFlag) {
    if (acFlag == 0) {
        const int16_t dc = pDC ? *pDC : dequantScaled1(pCoeffs[0], pLevelScale[0], rounding, rightShift, leftShift);
        addDc4x4(pPred, predStep, pDst, dstStep, ownDcOnlyResidual_16s(dc));
        return;
    }
    const ScaledDequant dequant(rounding, rightShift, leftShift);
    const __m128i d01 = dequant(load16(pCoeffs), load16(pLevelScale));
    const __m128i d23 = dequant(load16(pCoeffs + 8), load16(pLevelScale + 8));
    transformAdd4x4(d01, d23, pDC, pCoeffs, pPred, predStep, pDst, dstStep);
}

void ownDequantTransformAddScaled4x4Pair_H264_16s8u(uint8_t* pSrcDst, int32_t step, int16_t* pCoeffs,
                                                    const int16_t* pLevelScale, int32_t rounding, int32_t rightShift,
                                                    int32_t leftShift) {
    const ScaledDequant dequant(rounding, rightShift, leftShift);
    const __m128i ls01 = load16(pLevelScale), ls23 = load16(pLevelScale + 8);
    transformAdd4x4Pair(dequant(load16(pCoeffs), ls01), dequant(load16(pCoeffs + 8), ls23),
                        dequant(load16(pCoeffs + 16), ls01), dequant(load16(pCoeffs + 24), ls23), nullptr, pCoeffs,
                        pSrcDst, step, pSrcDst, step);
}

void ownBypassAddFull4x4Pair_H264_16s8u(uint8_t* pSrcDst, int32_t step, const int16_t* pCoeffs) {
    const __m128i r01L = load16(pCoeffs), r23L = load16(pCoeffs + 8);
    const __m128i r01R = load16(pCoeffs + 16), r23R = load16(pCoeffs + 24);
    const __m128i rows[4] = {_mm_unpacklo_epi64(r01L, r01R), _mm_unpackhi_epi64(r01L, r01R),
                             _mm_unpacklo_epi64(r23L, r23R), _mm_unpackhi_epi64(r23L, r23R)};
    resid::addBlock8xN<4>(pSrcDst, step, pSrcDst, step, rows);
}

void ownBypassAdd4x4_H264_16s8u(const uint8_t* pPred, const int16_t* pCoeffs, const int16_t* pDC, uint8_t* pDst,
                                int32_t predStep, int32_t dstStep, int32_t acFlag) {
    if (acFlag == 0) {
        const int32_t term = std::clamp<int32_t>(*pDC, -256, 256);
        pDst[0] = Clip8uTable[pPred[0] + term];
        return;
    }
    const __m128i r01 = _mm_insert_epi16(load16(pCoeffs), *pDC, 0);
    resid::addBlock4x4(pPred, predStep, pDst, dstStep, r01, load16(pCoeffs + 8));
}

void ownBypassAddFull4x4_H264_16s8u(uint8_t* pDst, int32_t dstStep, const uint8_t* pPred, int32_t predStep,
                                    const int16_t* pCoeffs) {
    resid::addBlock4x4(pPred, predStep, pDst, dstStep, load16(pCoeffs), load16(pCoeffs + 8));
}

// ---------------------------------------------------------------- DC transforms

void ownTransformDequantLumaDC_H264_16s(int16_t* pDC, int32_t scale, int32_t shift) {
    __m128i f01, f23;
    hadamard4x4(pDC, f01, f23);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i factor = simd::set1Pair16(scale, shift);  // f * scale + 1 * shift
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i p0 = _mm_sra_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(f01, ones), factor), count);
    const __m128i p1 = _mm_sra_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(f01, ones), factor), count);
    const __m128i p2 = _mm_sra_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(f23, ones), factor), count);
    const __m128i p3 = _mm_sra_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(f23, ones), factor), count);
    store16(pDC, _mm_packs_epi32(p0, p1));
    store16(pDC + 8, _mm_packs_epi32(p2, p3));
}

void ownTransformDequantLumaDCScaled_H264_16s(int16_t* pDC, int32_t scale, int32_t rounding, int32_t rightShift,
                                              int32_t leftShift) {
    __m128i f01, f23;
    hadamard4x4(pDC, f01, f23);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i factor = simd::set1Pair16(scale, rounding);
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
    store16(pDC, _mm_packs_epi32(scaled(_mm_unpacklo_epi16(f01, ones)), scaled(_mm_unpackhi_epi16(f01, ones))));
    store16(pDC + 8, _mm_packs_epi32(scaled(_mm_unpacklo_epi16(f23, ones)), scaled(_mm_unpackhi_epi16(f23, ones))));
}

void ownTransformDequantChromaDCScaled_H264_16s(int16_t* pDC, int32_t scale, int32_t leftShift, int32_t rightShift) {
    // Both stages in saturating 16-bit arithmetic: f = (g0 + g1, g0 - g1, g2 + g3, g2 - g3).
    const __m128i g = chromaColumns(pDC);
    const __m128i sw = _mm_shufflelo_epi16(g, _MM_SHUFFLE(2, 3, 0, 1));  // g1 g0 g3 g2
    const __m128i f = _mm_blend_epi16(_mm_adds_epi16(g, sw), _mm_subs_epi16(sw, g), 0x0A);
    __m128i p = _mm_mullo_epi32(_mm_cvtepi16_epi32(f), _mm_set1_epi32(static_cast<int16_t>(scale)));
    p = _mm_sra_epi32(p, _mm_cvtsi32_si128(rightShift));
    const __m128i out = _mm_sll_epi16(_mm_packs_epi32(p, p), _mm_cvtsi32_si128(leftShift));
    simd::store8(pDC, out);
}

void ownTransformDequantChromaDC_H264_16s(const int16_t* pSrc, int16_t* pDst, int32_t scale) {
    // Second stage exact in 32 bits, folded into the product: (g0 +- g1) x scale.
    const __m128i g = _mm_cvtepi16_epi32(chromaColumns(pSrc));
    const __m128i sw = _mm_shuffle_epi32(g, _MM_SHUFFLE(2, 3, 0, 1));  // g1 g0 g3 g2
    const __m128i f = _mm_blend_epi16(_mm_add_epi32(g, sw), _mm_sub_epi32(sw, g), 0xCC);
    const __m128i p = _mm_srai_epi32(_mm_mullo_epi32(f, _mm_set1_epi32(static_cast<int16_t>(scale))), 1);
    simd::store8(pDst, _mm_packs_epi32(p, p));
}

// ---------------------------------------------------------------- export

// The DC-only path (reached by a jump) starts its own code line, as the export does.
#if defined(__clang__)
#define QEV_DC_PATH_ALIGNED
#else
#define QEV_DC_PATH_ALIGNED [[gnu::optimize("align-jumps=64")]]
#endif

namespace impl {

QEV_LINE_ALIGNED QEV_DC_PATH_ALIGNED StatusCode
qeviDequantTransformResidualAndAdd_H264_16s_C1I(const uint8_t* pPred, int16_t* pCoeffs, const int16_t* pDC, uint8_t* pDst,
                                                int32_t predStep, int32_t dstStep, int32_t QP, int32_t acFlag) {
    // One predicted branch per pointer (the empty asm keeps the tests from being or-ed together).
    if (!pPred) [[unlikely]] return QEV_ERR_NULL_PTR;
    asm("" : "+r"(pDst));
    if (!pDst) [[unlikely]] return QEV_ERR_NULL_PTR;
    if (!isValidLumaQp(QP)) return QEV_ERR_RANGE;
    // The coefficients may be missing only for a DC-only block with its DC given.
    if (acFlag == 0) {
        int16_t dc;
        if (pDC) [[likely]] {
            dc = *pDC;
        } else {
            if (!pCoeffs) return QEV_ERR_NULL_PTR;
            dc = static_cast<int16_t>(pCoeffs[0] * DequantScale4x4Table16s[16 * QP]);
        }
        dcOnlyAdd4x4(pPred, predStep, pDst, dstStep, dc);
        return QEV_OK;
    }
    if (!pCoeffs) return QEV_ERR_NULL_PTR;
    __m128i d01, d23;
    dequantFlat(pCoeffs, QP, d01, d23);
    transformAdd4x4(d01, d23, pDC, pCoeffs, pPred, predStep, pDst, dstStep);
    return QEV_OK;
}

}  // namespace impl

}  // namespace qev
