// H.264 inverse quantization with the standard's LevelScale4x4 rows (scaling
// matrices or flat), inverse transforms and prediction add, for 16-bit
// coefficients (8-bit video) and 32-bit coefficients (high bit depths).
//
// The 16s forms narrow as the interface fixes: saturating where a value is
// saturated, the low 16 bits where it is kept; a saturated value is the
// saturation of the exact result. The 32s forms wrap in 32 bits throughout.
#include <smmintrin.h>
#include <tmmintrin.h>

#include <array>
#include <cstdint>

#include "frame/common.h"
#include "h264/entropy/transform_kernels.h"
#include "h264/recon/recon_tables.h"
#include "qevvc.h"

namespace qev {
namespace {

// The caller's level-scale row, or the flat row for QP mod 6.
inline const int16_t* levelScaleRow(const int16_t* pScaleLevels, int32_t qpRem) {
    return pScaleLevels != nullptr ? pScaleLevels : FlatLevelScale4x4Table.data() + 16 * qpRem;
}

inline uint32_t wrap32(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }

inline __m128i clampEpi32(__m128i v, int32_t lo, int32_t hi) {
    return _mm_min_epi32(_mm_max_epi32(v, _mm_set1_epi32(lo)), _mm_set1_epi32(hi));
}

// Exact 32-bit products of eight 16-bit lanes: lanes 0..3 in lo, 4..7 in hi.
inline void mulWiden16(__m128i a, __m128i b, __m128i& lo, __m128i& hi) {
    const __m128i pl = _mm_mullo_epi16(a, b), ph = _mm_mulhi_epi16(a, b);
    lo = _mm_unpacklo_epi16(pl, ph);
    hi = _mm_unpackhi_epi16(pl, ph);
}

// Clause 8.5.12.1 for eight coefficients: c * w, then << (q6 - 4) from QP 24
// on, else rounded >> (4 - q6); saturated to 16 bits. Clamping the product to
// 16 bits before the left shift keeps the saturation exact.
inline __m128i dequant4x4Sat16(__m128i c, __m128i w, int32_t q6) {
    __m128i p0, p1;
    mulWiden16(c, w, p0, p1);
    if (q6 == 4) return _mm_packs_epi32(p0, p1);  // no shift: the pack is the saturation
    if (q6 > 4) {
        const __m128i count = _mm_cvtsi32_si128(q6 - 4);
        p0 = _mm_sll_epi32(clampEpi32(p0, -32768, 32767), count);
        p1 = _mm_sll_epi32(clampEpi32(p1, -32768, 32767), count);
    } else {
        const __m128i round = _mm_set1_epi32(1 << (3 - q6)), count = _mm_cvtsi32_si128(4 - q6);
        p0 = _mm_sra_epi32(_mm_add_epi32(p0, round), count);
        p1 = _mm_sra_epi32(_mm_add_epi32(p1, round), count);
    }
    return _mm_packs_epi32(p0, p1);
}

// The DC-only residual (D + 32) >> 6, D + 32 wrapping in 32 bits as in the full
// transform of a block holding only D: the 32-bit form keeps it whole, the
// 16-bit form its low 16 bits. D is c * w dequantized without saturation.
inline int32_t dcOnlyResidual32(int32_t d) { return static_cast<int32_t>(static_cast<uint32_t>(d) + 32u) >> 6; }
inline int16_t dcOnlyResidual(int32_t d) { return static_cast<int16_t>(dcOnlyResidual32(d)); }
inline int32_t dequantDcWrap32(int32_t c, int32_t w, int32_t q6) {
    const uint32_t p = wrap32(static_cast<int64_t>(c) * w);
    if (q6 >= 4) return static_cast<int32_t>(p << (q6 - 4));
    return static_cast<int32_t>(p + (1u << (3 - q6))) >> (4 - q6);
}

// The DC rule with the split at q6 = 6, 16-bit form: the left-shift case keeps
// the low 16 bits, the other saturates the exact result.
inline __m128i dequantDc6Sat16(__m128i f, __m128i w, int32_t q6) {
    if (q6 >= 6) return _mm_sll_epi16(_mm_mullo_epi16(f, w), _mm_cvtsi32_si128(q6 - 6));
    __m128i p0, p1;
    mulWiden16(f, w, p0, p1);
    const __m128i round = _mm_set1_epi32(1 << (5 - q6)), count = _mm_cvtsi32_si128(6 - q6);
    return _mm_packs_epi32(_mm_sra_epi32(_mm_add_epi32(p0, round), count),
                           _mm_sra_epi32(_mm_add_epi32(p1, round), count));
}

inline bool inRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// The 16s 4x4 add from the dequantized rows 0 | 1 and 2 | 3: the DC from pDC
// when given, the core, r = sat16(x + 32) >> 6 written back, then added to the
// prediction (read before anything is written).
[[gnu::always_inline]] inline StatusCode addDequantized4x4(__m128i d01, __m128i d23, const int16_t* pDC,
                                                           int16_t* pSrcDst, const uint8_t* pPred, int32_t predStep,
                                                           uint8_t* pDst, int32_t dstStep) {
    if (pDC != nullptr) [[unlikely]] d01 = _mm_insert_epi16(d01, *pDC, 0);
    // Rows 3 and 2 sit swapped in the high registers, the order the core returns them in.
    __m128i y01, y32;
    ownInvCore4x4Rows3210_16s<Arith16::Saturate>(d01, d23, y01, y32);
    const __m128i round = _mm_set1_epi16(32);
    const __m128i res01 = _mm_srai_epi16(_mm_adds_epi16(y01, round), 6);
    const __m128i res32 = _mm_srai_epi16(_mm_adds_epi16(y32, round), 6);
    __m128i pred01, pred32;
    ownLoadRows4x4Swapped_8u(pPred, predStep, pred01, pred32);
    ownStoreRows4x4Swapped_16s(pSrcDst, res01, res32);
    ownStoreSumRows4x4Swapped_8u(pDst, dstStep, pred01, pred32, res01, res32);
    return QEV_OK;
}

// What the 16-bit dequantization of a 4x4 block with a caller's row at one QP
// needs, on one 64-byte line: d = ((c * w + round) >> right) << left is the
// rounded right shift below QP 24 and the left shift from QP 30 on, exact for a
// product p while |p| <= bound (32767 >> left).
struct alignas(64) Dequant4x4Step {
    int16_t round[8];
    int64_t right;
    int64_t left;
    uint16_t bound[8];
};

alignas(64) constexpr std::array<Dequant4x4Step, 52> Dequant4x4Steps = [] {
    std::array<Dequant4x4Step, 52> t{};
    for (int qp = 0; qp < 52; ++qp) {
        Dequant4x4Step& k = t[qp];
        const int q6 = qp / 6;
        for (int16_t& r : k.round) r = static_cast<int16_t>(q6 < 4 ? 1 << (3 - q6) : 0);
        k.right = q6 < 4 ? 4 - q6 : 0;
        k.left = q6 > 4 ? q6 - 4 : 0;
        for (uint16_t& v : k.bound) v = static_cast<uint16_t>(32767 >> k.left);
    }
    return t;
}();
static_assert(sizeof(Dequant4x4Step) == 64);

// Every flat level scale is a multiple of 16, so the rounded right shift of
// c * w below QP 24 drops only zero bits: with the flat row, d is c times the
// flat 4x4 factor row of the QP (flat level scale << (QP / 6) >> 4), the row
// the flat dequantize-transform-add export multiplies by.
static_assert([] {
    for (int qp = 0; qp < 52; ++qp)
        for (int p = 0; p < 16; ++p) {
            const int w = FlatLevelScale4x4Table[16 * (qp % 6) + p];
            if (w % 16 != 0 || ((w << (qp / 6)) >> 4) != DequantScale4x4Table16s[16 * qp + p]) return false;
        }
    return true;
}());

// The DC-only 16s 4x4 add, QP range check included.
[[gnu::noinline]] StatusCode levelScaledDcAdd4x4(const uint8_t* pPred, int32_t predStep, const int16_t* pSrcDst,
                                                 const int16_t* pDC, uint8_t* pDst, int32_t dstStep, int32_t QP,
                                                 const int16_t* pScaleLevels) {
    if (!inRange(QP, 0, 51)) return QEV_ERR_RANGE;
    const int32_t d =
        pDC != nullptr ? *pDC : dequantDcWrap32(pSrcDst[0], levelScaleRow(pScaleLevels, QP % 6)[0], QP / 6);
    ownAddDcRows_8u<4, 4>(pPred, predStep, pDst, dstStep, _mm_set1_epi16(dcOnlyResidual(d)));
    return QEV_OK;
}

// The 16s 4x4 add with the exact dequantization (values that saturate, products
// of 2^14 and more), the QP given as its entry k of Dequant4x4Steps: passing
// QP itself would keep one more value live on the export's paths, at the cost
// of a saved register.
[[gnu::noinline]] StatusCode levelScaledExactAdd4x4(const uint8_t* pPred, int32_t predStep, int16_t* pSrcDst,
                                                    const int16_t* pDC, uint8_t* pDst, int32_t dstStep,
                                                    const Dequant4x4Step* k, const int16_t* pScaleLevels) {
    const auto QP = static_cast<int32_t>(k - Dequant4x4Steps.data());
    const int16_t* w = levelScaleRow(pScaleLevels, QP % 6);
    const int32_t q6 = QP / 6;
    const __m128i d01 = dequant4x4Sat16(simd::load16(pSrcDst), simd::load16(w), q6);
    const __m128i d23 = dequant4x4Sat16(simd::load16(pSrcDst + 8), simd::load16(w + 8), q6);
    return addDequantized4x4(d01, d23, pDC, pSrcDst, pPred, predStep, pDst, dstStep);
}

inline const Dequant4x4Step* stepOf(int32_t qpMinus24) { return Dequant4x4Steps.data() + 24 + ptrdiff_t{qpMinus24}; }

// The end of each case of the export: the add of the dequantized rows d01 and
// d23, or the exact dequantization when the range test big is nonzero. Each
// case gets its own copy, with no join to reach.
[[gnu::always_inline]] inline StatusCode finishLevelScaledAdd4x4(__m128i d01, __m128i d23, __m128i big,
                                                                 const uint8_t* pPred, int32_t predStep,
                                                                 int16_t* pSrcDst, const int16_t* pDC, uint8_t* pDst,
                                                                 int32_t dstStep, int32_t qpMinus24,
                                                                 const int16_t* pScaleLevels) {
    if (!_mm_testz_si128(big, big)) [[unlikely]]
        return levelScaledExactAdd4x4(pPred, predStep, pSrcDst, pDC, pDst, dstStep, stepOf(qpMinus24),
                                      pScaleLevels);
    return addDequantized4x4(d01, d23, pDC, pSrcDst, pPred, predStep, pDst, dstStep);
}

}  // namespace

namespace impl {

// Each case of the export keeps its own tail and its own work: no jumps into a
// shared tail, no table address on the paths that do not read the table, and
// every block reached only by a jump on its own code line.
#if defined(__clang__)
#define QEV_OWN_TAILS
#else
#define QEV_OWN_TAILS [[gnu::optimize("no-crossjumping", "no-code-hoisting", "no-tree-tail-merge", "align-jumps=64")]]
#endif

QEV_LINE_ALIGNED QEV_OWN_TAILS StatusCode
qeviTransformQuantInvAddPred4x4_H264_16s_C1IR(const uint8_t* pPred, int32_t predStep, int16_t* pSrcDst,
                                              const int16_t* pDC, uint8_t* pDst, int32_t dstStep, int32_t QP,
                                              int32_t ac, const int16_t* pScaleLevels) {
    // One predicted branch per pointer (the empty asm keeps the tests from being or-ed together).
    if (pPred == nullptr) [[unlikely]] return QEV_ERR_NULL_PTR;
    asm("" : "+r"(pDst));
    if (pDst == nullptr) [[unlikely]] return QEV_ERR_NULL_PTR;
    asm("" : "+r"(pSrcDst));
    if (pSrcDst == nullptr) [[unlikely]] return QEV_ERR_NULL_PTR;
    if ((ac & 1) == 0) [[unlikely]]
        return levelScaledDcAdd4x4(pPred, predStep, pSrcDst, pDC, pDst, dstStep, QP, pScaleLevels);
    if (static_cast<uint32_t>(QP) > 51u) [[unlikely]] return QEV_ERR_RANGE;
    // QP - 24 replaces QP in its register: the test of QP 24 to 29 needs no second one.
    int32_t qpMinus24 = QP - 24;
    asm("" : "+r"(qpMinus24));
    // While every |product| is below 2^14 (pmulhrsw gives 0) its low half is the
    // product, and the rounded right shift of it is the result; a left shift is
    // exact while the shifted value stays within 32767. Without a scale row the
    // flat factor row holds both shifts; with one, QP 24 to 29 shift nothing.
    const __m128i c01 = simd::load16(pSrcDst), c23 = simd::load16(pSrcDst + 8);
    if (pScaleLevels == nullptr) {
        const int16_t* f = DequantScale4x4Table16s.data() + 16 * (qpMinus24 + 24);
        const __m128i f01 = simd::load16(f), f23 = simd::load16(f + 8);
        return finishLevelScaledAdd4x4(_mm_mullo_epi16(c01, f01), _mm_mullo_epi16(c23, f23),
                                       _mm_or_si128(_mm_mulhrs_epi16(c01, f01), _mm_mulhrs_epi16(c23, f23)), pPred,
                                       predStep, pSrcDst, pDC, pDst, dstStep, qpMinus24, nullptr);
    }
    const __m128i w01 = simd::load16(pScaleLevels), w23 = simd::load16(pScaleLevels + 8);
    const __m128i p01 = _mm_mullo_epi16(c01, w01), p23 = _mm_mullo_epi16(c23, w23);
    const __m128i big = _mm_or_si128(_mm_mulhrs_epi16(c01, w01), _mm_mulhrs_epi16(c23, w23));
    if (static_cast<uint32_t>(qpMinus24) < 6u)
        return finishLevelScaledAdd4x4(p01, p23, big, pPred, predStep, pSrcDst, pDC, pDst, dstStep, qpMinus24,
                                       pScaleLevels);
    const Dequant4x4Step* k = stepOf(qpMinus24);
    const __m128i round = simd::load16(k->round);
    const __m128i right = simd::load8(&k->right), left = simd::load8(&k->left);
    const __m128i t01 = _mm_sra_epi16(_mm_add_epi16(p01, round), right);
    const __m128i t23 = _mm_sra_epi16(_mm_add_epi16(p23, round), right);
    const __m128i mag = _mm_max_epu16(_mm_abs_epi16(t01), _mm_abs_epi16(t23));
    const __m128i lost = _mm_subs_epu16(mag, simd::load16(k->bound));
    return finishLevelScaledAdd4x4(_mm_sll_epi16(t01, left), _mm_sll_epi16(t23, left), _mm_or_si128(big, lost), pPred,
                                   predStep, pSrcDst, pDC, pDst, dstStep, qpMinus24, pScaleLevels);
}

StatusCode qeviTransformQuantInvAddPred4x4_H264_32s_C1IR(const uint16_t* pPred, int32_t predStep, int32_t* pSrcDst,
                                                         const int32_t* pDC, uint16_t* pDst, int32_t dstStep,
                                                         int32_t QP, int32_t ac, int32_t bitDepth,
                                                         const int16_t* pScaleLevels) {
    if (pPred == nullptr || pSrcDst == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (!inRange(QP, 0, 87)) return QEV_ERR_RANGE;
    if (!inRange(bitDepth, 9, 14)) return QEV_ERR_RANGE;
    const int32_t q6 = QP / 6;
    const int16_t* w = levelScaleRow(pScaleLevels, QP % 6);

    // Steps count bytes; rows may sit at any byte address, so every access is unaligned.
    auto loadPredRow = [&](int r) { return simd::loadWidenU16(byteRowAt(pPred, predStep, r)); };
    const __m128i pred0 = loadPredRow(0), pred1 = loadPredRow(1), pred2 = loadPredRow(2), pred3 = loadPredRow(3);
    __m128i r0, r1, r2, r3;
    if ((ac & 1) != 0) {
        ownLoad4x4_32s(pSrcDst, r0, r1, r2, r3);
        r0 = dequantWrap32<4>(r0, simd::loadWidenS16(w), q6);
        r1 = dequantWrap32<4>(r1, simd::loadWidenS16(w + 4), q6);
        r2 = dequantWrap32<4>(r2, simd::loadWidenS16(w + 8), q6);
        r3 = dequantWrap32<4>(r3, simd::loadWidenS16(w + 12), q6);
        if (pDC != nullptr) r0 = _mm_insert_epi32(r0, *pDC, 0);
        ownInvTransform4x4_32s(r0, r1, r2, r3);
        ownStore4x4_32s(pSrcDst, r0, r1, r2, r3);
    } else {
        const int32_t d = pDC != nullptr ? *pDC : dequantDcWrap32(pSrcDst[0], w[0], q6);
        r0 = r1 = r2 = r3 = _mm_set1_epi32(dcOnlyResidual32(d));
    }
    // |residual| < 2^26, so the sum with a sample cannot overflow before the clip.
    const __m128i zero = _mm_setzero_si128(), maxSample = _mm_set1_epi32((1 << bitDepth) - 1);
    auto storeRow = [&](int r, __m128i pred, __m128i res) {
        const __m128i v = _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(pred, res), zero), maxSample);
        simd::store8(byteRowAt(pDst, dstStep, r), _mm_packus_epi32(v, v));
    };
    storeRow(0, pred0, r0);
    storeRow(1, pred1, r1);
    storeRow(2, pred2, r2);
    storeRow(3, pred3, r3);
    return QEV_OK;
}

StatusCode qeviTransformQuantInvChromaDC2x2_H264_16s_C1I(int16_t* pSrcDst, int32_t QP, const int16_t* pScaleLevels) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if (!inRange(QP, 0, 39)) return QEV_ERR_RANGE;
    const int32_t q6 = QP / 6;
    const __m128i w = _mm_set1_epi32(levelScaleRow(pScaleLevels, QP % 6)[0]);
    // The transform is exact at 32 bits (|f| <= 2^17).
    const __m128i f = ownHadamard2x2_32s(simd::loadWidenS16(pSrcDst));
    __m128i out;
    if (q6 < 5) {
        // (f * w) >> (5 - q6), low 16 bits: bits 0..20 of the product decide them,
        // so a product that wraps in 32 bits gives the same result.
        const __m128i v = _mm_sra_epi32(_mm_mullo_epi32(f, w), _mm_cvtsi32_si128(5 - q6));
        out = simd::low16Of32(v);
    } else {
        // (f * w) << (q6 - 5), saturated. Clamping f to +-65535 keeps the product
        // exact in 32 bits without changing the saturated result, as does clamping
        // the product to 16 bits before the shift of at most 1.
        const __m128i p = _mm_mullo_epi32(clampEpi32(f, -65535, 65535), w);
        const __m128i v = _mm_sll_epi32(clampEpi32(p, -32768, 32767), _mm_cvtsi32_si128(q6 - 5));
        out = _mm_packs_epi32(v, v);
    }
    simd::store8(pSrcDst, out);
    return QEV_OK;
}

StatusCode qeviTransformQuantInvChromaDC2x2_H264_32s_C1I(int32_t* pSrcDst, int32_t QP, const int16_t* pScaleLevels) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if (!inRange(QP, 0, 75)) return QEV_ERR_RANGE;
    const int32_t q6 = QP / 6;
    const __m128i w = _mm_set1_epi32(levelScaleRow(pScaleLevels, QP % 6)[0]);
    const __m128i p = _mm_mullo_epi32(ownHadamard2x2_32s(simd::load16(pSrcDst)), w);
    const __m128i out = q6 < 5 ? _mm_sra_epi32(p, _mm_cvtsi32_si128(5 - q6)) : _mm_sll_epi32(p, _mm_cvtsi32_si128(q6 - 5));
    simd::store16(pSrcDst, out);
    return QEV_OK;
}

StatusCode qeviTransformQuantInvChromaDC2x4_H264_16s_C1I(int16_t* pSrcDst, int32_t QP, const int16_t* pScaleLevels) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if (!inRange(QP, 0, 39)) return QEV_ERR_RANGE;
    const int32_t qpDc = QP + 3;
    const int32_t q6 = qpDc / 6;
    const __m128i w = _mm_set1_epi16(levelScaleRow(pScaleLevels, qpDc % 6)[0]);

    // c = c00 c01 c10 c11 c20 c21 c30 c31. Row pairs first, exact and saturated:
    // p = sums of rows 0..3, then differences; n = their negations.
    const __m128i c = simd::load16(pSrcDst);
    const __m128i col0 = _mm_srai_epi32(_mm_slli_epi32(c, 16), 16);
    const __m128i col1 = _mm_srai_epi32(c, 16);
    const __m128i sum = _mm_add_epi32(col0, col1), diff = _mm_sub_epi32(col0, col1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i p = _mm_packs_epi32(sum, diff);
    const __m128i n = _mm_packs_epi32(_mm_sub_epi32(zero, sum), _mm_sub_epi32(zero, diff));
    // The 4-point column transform wraps in 16 bits: output row i adds, for each
    // input row, the value or its negation by the sign of its matrix entry.
    const __m128i m0 = p;                           // ( 1,  1,  1,  1)
    const __m128i m1 = _mm_blend_epi16(p, n, 0xCC);  // ( 1,  1, -1, -1)
    const __m128i m2 = _mm_blend_epi16(p, n, 0x66);  // ( 1, -1, -1,  1)
    const __m128i m3 = _mm_blend_epi16(p, n, 0xAA);  // ( 1, -1,  1, -1)
    const __m128i f = _mm_hadd_epi16(_mm_hadd_epi16(m0, m1), _mm_hadd_epi16(m2, m3));  // raster f00 f01 .. f31
    simd::store16(pSrcDst, dequantDc6Sat16(f, w, q6));
    return QEV_OK;
}

StatusCode qeviTransformQuantInvChromaDC2x4_H264_32s_C1I(int32_t* pSrcDst, int32_t QP, const int16_t* pScaleLevels) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if (!inRange(QP, 0, 75)) return QEV_ERR_RANGE;
    const int32_t qpDc = QP + 3;
    const int32_t q6 = qpDc / 6;
    const __m128i w = _mm_set1_epi32(levelScaleRow(pScaleLevels, qpDc % 6)[0]);

    __m128i f01, f23;
    ownHadamard2x4_32s(simd::load16(pSrcDst), simd::load16(pSrcDst + 4), f01, f23);
    simd::store16(pSrcDst, dequantWrap32<6>(f01, w, q6));
    simd::store16(pSrcDst + 4, dequantWrap32<6>(f23, w, q6));
    return QEV_OK;
}

StatusCode qeviTransformQuantInvLumaDC4x4_H264_16s_C1I(int16_t* pSrcDst, int32_t QP, const int16_t* pScaleLevels) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if (!inRange(QP, 0, 51)) return QEV_ERR_RANGE;
    const int32_t q6 = QP / 6;
    const __m128i w = _mm_set1_epi16(levelScaleRow(pScaleLevels, QP % 6)[0]);
    __m128i r0, r1, r2, r3;
    ownLoad4x4_16s(pSrcDst, r0, r1, r2, r3);
    // Down the columns (across the row registers), then along the rows.
    ownHadamard4_16s<Arith16::Saturate>(r0, r1, r2, r3);
    simd::transpose4x4_16(r0, r1, r2, r3);
    ownHadamard4_16s<Arith16::Saturate>(r0, r1, r2, r3);
    simd::transpose4x4_16(r0, r1, r2, r3);
    simd::store16(pSrcDst, dequantDc6Sat16(_mm_unpacklo_epi64(r0, r1), w, q6));
    simd::store16(pSrcDst + 8, dequantDc6Sat16(_mm_unpacklo_epi64(r2, r3), w, q6));
    return QEV_OK;
}

StatusCode qeviTransformQuantInvLumaDC4x4_H264_32s_C1I(int32_t* pSrcDst, int32_t QP, const int16_t* pScaleLevels) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if (!inRange(QP, 0, 87)) return QEV_ERR_RANGE;
    const int32_t q6 = QP / 6;
    const __m128i w = _mm_set1_epi32(levelScaleRow(pScaleLevels, QP % 6)[0]);
    __m128i r0, r1, r2, r3;
    ownLoad4x4_32s(pSrcDst, r0, r1, r2, r3);
    ownHadamard4x4_32s(r0, r1, r2, r3);
    ownStore4x4_32s(pSrcDst, dequantWrap32<6>(r0, w, q6), dequantWrap32<6>(r1, w, q6), dequantWrap32<6>(r2, w, q6),
                    dequantWrap32<6>(r3, w, q6));
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
