// H.264 8x8 inverse transform with prediction add, for 8-bit pictures (16-bit
// coefficients) and for higher bit depths (32-bit coefficients, 16-bit samples
// at byte steps).
#include <smmintrin.h>

#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/entropy/transform_kernels.h"
#include "h264/recon/residual_simd.h"
#include "qevvc.h"

namespace qev {
namespace {

// The residual of a block holding only the DC coefficient (lane 0 of row0),
// added to the prediction.
[[gnu::always_inline]] inline void addDc8x8(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep, __m128i row0) {
    ownAddDcRows_8u<8, 8>(pPred, predStep, pDst, dstStep,
                          ownRoundShift6_16s(_mm_shuffle_epi8(row0, _mm_set1_epi16(0x0100))));
}

// The transposes and the small-input passes of the hot path are written out by
// hand: the same operations as simd::transpose8x8_16 and ownIdct8_16s, with one
// register copy per butterfly, in place of the compiler's allocation of them.

// 8x8 transpose of 16-bit lanes (x[i] = row i in, column i out) in three rounds
// of unpacks, one register copy per pair and one spare register.
[[gnu::always_inline]] inline void transpose8x8Asm(__m128i x[8]) {
    __m128i r0 = x[0], r1 = x[1], r2 = x[2], r3 = x[3], r4 = x[4], r5 = x[5], r6 = x[6], r7 = x[7], t;
    asm("movdqa     %[r0], %[t]\n\t"
        "punpcklwd  %[r1], %[r0]\n\t"
        "punpckhwd  %[r1], %[t]\n\t"
        "movdqa     %[r2], %[r1]\n\t"
        "punpcklwd  %[r3], %[r2]\n\t"
        "punpckhwd  %[r3], %[r1]\n\t"
        "movdqa     %[r4], %[r3]\n\t"
        "punpcklwd  %[r5], %[r4]\n\t"
        "punpckhwd  %[r5], %[r3]\n\t"
        "movdqa     %[r6], %[r5]\n\t"
        "punpcklwd  %[r7], %[r6]\n\t"
        "punpckhwd  %[r7], %[r5]\n\t"
        // 01 lo: r0, 01 hi: t, 23 lo: r2, 23 hi: r1, 45 lo: r4, 45 hi: r3, 67 lo: r6, 67 hi: r5
        "movdqa     %[r0], %[r7]\n\t"
        "punpckldq  %[r2], %[r0]\n\t"
        "punpckhdq  %[r2], %[r7]\n\t"
        "movdqa     %[t], %[r2]\n\t"
        "punpckldq  %[r1], %[t]\n\t"
        "punpckhdq  %[r1], %[r2]\n\t"
        "movdqa     %[r4], %[r1]\n\t"
        "punpckldq  %[r6], %[r4]\n\t"
        "punpckhdq  %[r6], %[r1]\n\t"
        "movdqa     %[r3], %[r6]\n\t"
        "punpckldq  %[r5], %[r3]\n\t"
        "punpckhdq  %[r5], %[r6]\n\t"
        // columns 0,1 of rows 0..3: r0, 2,3: r7, 4,5: t, 6,7: r2; of rows 4..7: r4, r1, r3, r6
        "movdqa     %[r0], %[r5]\n\t"
        "punpcklqdq %[r4], %[r0]\n\t"
        "punpckhqdq %[r4], %[r5]\n\t"
        "movdqa     %[r7], %[r4]\n\t"
        "punpcklqdq %[r1], %[r7]\n\t"
        "punpckhqdq %[r1], %[r4]\n\t"
        "movdqa     %[t], %[r1]\n\t"
        "punpcklqdq %[r3], %[t]\n\t"
        "punpckhqdq %[r3], %[r1]\n\t"
        "movdqa     %[r2], %[r3]\n\t"
        "punpcklqdq %[r6], %[r2]\n\t"
        "punpckhqdq %[r6], %[r3]"
        : [r0] "+x"(r0), [r1] "+x"(r1), [r2] "+x"(r2), [r3] "+x"(r3), [r4] "+x"(r4), [r5] "+x"(r5), [r6] "+x"(r6),
          [r7] "+x"(r7), [t] "=&x"(t));
    x[0] = r0, x[1] = r5, x[2] = r7, x[3] = r4, x[4] = t, x[5] = r1, x[6] = r2, x[7] = r3;
}

// ownIdct8_16s where the odd inputs x[1], x[3], x[5], x[7] lie within
// -8191..8191, so that the odd sums are plain 16-bit additions: the same
// operations (saturating where it saturates), each butterfly with one copy.
[[gnu::always_inline]] inline void idct8SmallOddAsm(__m128i x[8]) {
    __m128i r0 = x[0], r1 = x[1], r2 = x[2], r3 = x[3], r4 = x[4], r5 = x[5], r6 = x[6], r7 = x[7];
    __m128i s0, s1, s2, s3, s4;
    asm(// Even half: a0 = x0 + x4, a4 = x0 - x4, a2 = (x2 >> 1) - x6, a6 = x2 + (x6 >> 1).
        "movdqa   %[r0], %[s0]\n\t"
        "paddsw   %[r4], %[r0]\n\t"
        "psubsw   %[r4], %[s0]\n\t"
        "movdqa   %[r2], %[r4]\n\t"
        "psraw    $1, %[r4]\n\t"
        "psubsw   %[r6], %[r4]\n\t"
        "psraw    $1, %[r6]\n\t"
        "paddsw   %[r2], %[r6]\n\t"
        // b0 = a0 + a6 (r0), b6 = a0 - a6 (r2), b2 = a4 + a2 (s0), b4 = a4 - a2 (r6).
        "movdqa   %[r0], %[r2]\n\t"
        "paddsw   %[r6], %[r0]\n\t"
        "psubsw   %[r6], %[r2]\n\t"
        "movdqa   %[s0], %[r6]\n\t"
        "paddsw   %[r4], %[s0]\n\t"
        "psubsw   %[r4], %[r6]\n\t"
        // g = x + (x >> 1) of x1 (r4), x3 (s1), x5 (s2), x7 (s3).
        "movdqa   %[r1], %[r4]\n\t"
        "psraw    $1, %[r4]\n\t"
        "paddw    %[r1], %[r4]\n\t"
        "movdqa   %[r3], %[s1]\n\t"
        "psraw    $1, %[s1]\n\t"
        "paddw    %[r3], %[s1]\n\t"
        "movdqa   %[r5], %[s2]\n\t"
        "psraw    $1, %[s2]\n\t"
        "paddw    %[r5], %[s2]\n\t"
        "movdqa   %[r7], %[s3]\n\t"
        "psraw    $1, %[s3]\n\t"
        "paddw    %[r7], %[s3]\n\t"
        // a1 = (x5 - x3) - g7 (r5), a7 = (x5 + x3) + g1 (s4),
        // a3 = (x7 + x1) - g3 (r3), a5 = (x7 - x1) + g5 (r7).
        "movdqa   %[r5], %[s4]\n\t"
        "paddw    %[r3], %[s4]\n\t"
        "psubw    %[r3], %[r5]\n\t"
        "movdqa   %[r7], %[r3]\n\t"
        "paddw    %[r1], %[r3]\n\t"
        "psubw    %[r1], %[r7]\n\t"
        "psubw    %[s3], %[r5]\n\t"
        "paddw    %[r4], %[s4]\n\t"
        "psubw    %[s1], %[r3]\n\t"
        "paddw    %[s2], %[r7]\n\t"
        // b1 = a1 + (a7 >> 2) (r5), b7 = a7 - (a1 >> 2) (s4),
        // b5 = (a3 >> 2) - a5 (r1), b3 = a3 + (a5 >> 2) (r3).
        "movdqa   %[s4], %[r1]\n\t"
        "psraw    $2, %[r1]\n\t"
        "movdqa   %[r5], %[r4]\n\t"
        "psraw    $2, %[r4]\n\t"
        "paddsw   %[r1], %[r5]\n\t"
        "psubsw   %[r4], %[s4]\n\t"
        "movdqa   %[r3], %[r1]\n\t"
        "psraw    $2, %[r1]\n\t"
        "psubsw   %[r7], %[r1]\n\t"
        "psraw    $2, %[r7]\n\t"
        "paddsw   %[r7], %[r3]\n\t"
        // Outputs b0 +- b7 (r0, r7), b2 +- b5 (s0, s1), b4 +- b3 (r6, r1), b6 +- b1 (r2, r3).
        "movdqa   %[r0], %[r7]\n\t"
        "paddsw   %[s4], %[r0]\n\t"
        "psubsw   %[s4], %[r7]\n\t"
        "movdqa   %[s0], %[s1]\n\t"
        "paddsw   %[r1], %[s0]\n\t"
        "psubsw   %[r1], %[s1]\n\t"
        "movdqa   %[r6], %[r1]\n\t"
        "paddsw   %[r3], %[r6]\n\t"
        "psubsw   %[r3], %[r1]\n\t"
        "movdqa   %[r2], %[r3]\n\t"
        "paddsw   %[r5], %[r2]\n\t"
        "psubsw   %[r5], %[r3]"
        : [r0] "+x"(r0), [r1] "+x"(r1), [r2] "+x"(r2), [r3] "+x"(r3), [r4] "+x"(r4), [r5] "+x"(r5), [r6] "+x"(r6),
          [r7] "+x"(r7), [s0] "=&x"(s0), [s1] "=&x"(s1), [s2] "=&x"(s2), [s3] "=&x"(s3), [s4] "=&x"(s4));
    x[0] = r0, x[1] = s0, x[2] = r6, x[3] = r2, x[4] = r3, x[5] = r1, x[6] = s1, x[7] = r7;
}

// |v| of every odd input below 8192 (unsigned |v|: -32768 has its top bit set).
[[gnu::always_inline]] inline bool oddInputsSmall(const __m128i x[8]) {
    const __m128i mags = _mm_or_si128(_mm_or_si128(_mm_abs_epi16(x[1]), _mm_abs_epi16(x[3])),
                                      _mm_or_si128(_mm_abs_epi16(x[5]), _mm_abs_epi16(x[7])));
    return _mm_testz_si128(mags, _mm_set1_epi16(static_cast<int16_t>(0xE000))) != 0;
}

// The rest of the transform and the add from pass `pass` (0: rows, 1: columns)
// on, in columns or rows x0..x7, where the odd inputs of that pass are not all
// small: the exact wide odd sums of ownIdct8_16s. Out of line, with the block
// in argument registers, so that the hot path stays one straight line.
[[gnu::noinline]] void finishWide(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep, int pass,
                                  __m128i x0, __m128i x1, __m128i x2, __m128i x3, __m128i x4, __m128i x5, __m128i x6,
                                  __m128i x7) {
    __m128i x[8] = {x0, x1, x2, x3, x4, x5, x6, x7};
    ownIdct8_16s(x);
    if (pass == 0) {
        simd::transpose8x8_16(x);
        ownIdct8_16s(x);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) x[i] = ownRoundShift6_16s(x[i]);
    resid::addBlock8xN<8>(pPred, predStep, pDst, dstStep, x);
}

// The standard's reconstruction Clip(0, 255, p + ((m + 32) >> 6)) with the
// inverse transform of the 8x8 residual kernels (exact wherever the standard
// bounds the values). The add equals sat16(64 p + 32 + m) >> 6, clipped, for
// every 16-bit m. Each prediction row is read before its destination row is
// written, so pDst may be pPred.
StatusCode ownTransformInvAddPredLuma8x8_H264_16s8u(const uint8_t* pPred, int32_t predStep, const int16_t* pSrc,
                                                    uint8_t* pDst, int32_t dstStep) {
    __m128i x[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) x[i] = simd::load16(pSrc + 8 * i);
    // A block with only its DC coefficient transforms to that value in every
    // lane (each pass adds and shifts only zeros to it), so the rounded DC is
    // the whole residual.
    const __m128i ac = _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_blend_epi16(x[0], _mm_setzero_si128(), 1), x[1]),
                                                 _mm_or_si128(x[2], x[3])),
                                    _mm_or_si128(_mm_or_si128(x[4], x[5]), _mm_or_si128(x[6], x[7])));
    if (__builtin_expect(_mm_testz_si128(ac, ac) != 0, 0)) {
        addDc8x8(pPred, predStep, pDst, dstStep, x[0]);
        return QEV_OK;
    }
    // Rows first, with columns in registers, then columns.
    transpose8x8Asm(x);
    if (__builtin_expect(!oddInputsSmall(x), 0)) {
        finishWide(pPred, predStep, pDst, dstStep, 0, x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]);
        return QEV_OK;
    }
    idct8SmallOddAsm(x);
    transpose8x8Asm(x);
    if (__builtin_expect(!oddInputsSmall(x), 0)) {
        finishWide(pPred, predStep, pDst, dstStep, 1, x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]);
        return QEV_OK;
    }
    idct8SmallOddAsm(x);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) x[i] = ownRoundShift6_16s(x[i]);
    resid::addBlock8xN<8>(pPred, predStep, pDst, dstStep, x);
    return QEV_OK;
}

// The 32-bit transform, written back into pSrcDst, then per sample
// (m + 32 + 64 p) >> 6 wrapping in 32 bits, clipped to 0..maxSample and to
// 32767. Rows are 16-bit samples at any byte address.
void ownTransformInvAddPredLuma8x8_H264_32s16u(const uint16_t* pPred, int32_t predStep, int32_t* pSrcDst,
                                               uint16_t* pDst, int32_t dstStep, int32_t maxSample) {
    ownInvTransform8x8_32s(pSrcDst);
    const auto* pred = reinterpret_cast<const uint8_t*>(pPred);
    auto* dst = reinterpret_cast<uint8_t*>(pDst);
    // 32 + 64 p per sample; the sum with m wraps, and saturating it to 16 bits
    // before the clip keeps the clipped value (the clip limits lie inside 0..32767).
    const __m128i round = _mm_set1_epi32(32), zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(static_cast<int16_t>(maxSample < 32767 ? maxSample : 32767));
    auto sum = [&](__m128i m, __m128i p) { return _mm_srai_epi32(_mm_add_epi32(m, _mm_or_si128(_mm_slli_epi32(p, 6), round)), 6); };
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const __m128i p = simd::load16(rowAt(pred, predStep, i));
        const __m128i m0 = simd::load16(pSrcDst + 8 * i), m1 = simd::load16(pSrcDst + 8 * i + 4);
        const __m128i v = _mm_packs_epi32(sum(m0, _mm_unpacklo_epi16(p, zero)), sum(m1, _mm_unpackhi_epi16(p, zero)));
        simd::store16(rowAt(dst, dstStep, i), _mm_min_epi16(_mm_max_epi16(v, zero), top));
    }
}

}  // namespace

namespace impl {

StatusCode qeviTransformLuma8x8InvAddPred_H264_16s8u_C1R(const uint8_t* pPred, int32_t predStep, const int16_t* pSrc,
                                                         uint8_t* pDst, int32_t dstStep) {
    if (pPred == nullptr || pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    return ownTransformInvAddPredLuma8x8_H264_16s8u(pPred, predStep, pSrc, pDst, dstStep);
}

StatusCode qeviTransformInvAddPredLuma8x8_H264_32s16u_C1R(const uint16_t* pPred, int32_t predStep, int32_t* pSrcDst,
                                                          uint16_t* pDst, int32_t dstStep, int32_t bitDepth) {
    if (pPred == nullptr || pSrcDst == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    // (1 << b) - 1 for the low five bits b of bitDepth, as a signed 32-bit value.
    const auto maxSample = static_cast<int32_t>((uint32_t{1} << (static_cast<uint32_t>(bitDepth) & 31u)) - 1u);
    ownTransformInvAddPredLuma8x8_H264_32s16u(pPred, predStep, pSrcDst, pDst, dstStep, maxSample);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
