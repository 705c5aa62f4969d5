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

// The export on a 64-byte line with the DC-only add falling straight through
// from its test, and the transform, the taken side of that test, starting a
// line of its own.
#if defined(__clang__)
#define QEV_INV8X8_EXPORT [[gnu::aligned(64)]]
#else
#define QEV_INV8X8_EXPORT [[gnu::aligned(64), gnu::optimize("align-jumps=64")]]
#endif

// The residual of a block holding only the DC coefficient (lane 0 of row0),
// added to the prediction.
[[gnu::always_inline]] inline void addDc8x8(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep,
                                            __m128i row0) {
    // Lanes 1..7 of row0 are zero: the rounded DC spread over lanes 0..3.
    ownAddDcRows_8u<8, 8>(pPred, predStep, pDst, dstStep, _mm_shufflelo_epi16(ownRoundShift6_16s(row0), 0));
}

// QEV_OK, hidden from the compiler, so that each path of the export returns on
// its own rather than by a jump into another's return.
[[gnu::always_inline]] inline StatusCode pathStatus() {
    StatusCode st = QEV_OK;
    asm("" : "+a"(st));
    return st;
}

// The exact transform and add of the block at pSrc, for a block with an odd
// input of a pass outside the 16-bit odd sums' range: out of line, so that the
// hot path stays one straight line.
[[gnu::noinline]] StatusCode transformAddWide(const uint8_t* pPred, int32_t predStep, const int16_t* pSrc,
                                              uint8_t* pDst, int32_t dstStep) {
    __m128i x[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) x[i] = simd::load16(pSrc + 8 * i);
    ownInvTransform8x8_16s(x);
    resid::addBlock8xN<8>(pPred, predStep, pDst, dstStep, x);
    return QEV_OK;
}

// The transform and add of raster rows x[0..7], rows first, with columns in
// registers, then columns, both passes with the 16-bit odd sums. One test of
// the odd inputs of both passes follows the second transpose: where it fails,
// the columns pass may have worked on wrong rows, and the block is transformed
// again out of line with the exact sums. The status is hidden from the
// compiler, so that this path returns on its own rather than by a jump into the
// DC-only add's return.
[[gnu::always_inline]] inline StatusCode transformAdd(const uint8_t* pPred, int32_t predStep, const int16_t* pSrc,
                                                      uint8_t* pDst, int32_t dstStep, __m128i x[8]) {
    simd::transpose8x8_16(x);
    const __m128i rowMags = oddMagnitudes8(x);
    ownIdct8_16s<true>(x);
    simd::transpose8x8_16(x);
    if (__builtin_expect(!oddInputsSmall8(_mm_or_si128(rowMags, oddMagnitudes8(x))), 0))
        return transformAddWide(pPred, predStep, pSrc, pDst, dstStep);
    ownIdct8_16s<true>(x);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) x[i] = ownRoundShift6_16s(x[i]);
    resid::addBlock8xN<8>(pPred, predStep, pDst, dstStep, x);
    return pathStatus();
}

// The standard's reconstruction Clip(0, 255, p + ((m + 32) >> 6)) with the
// inverse transform of the 8x8 residual kernels (exact wherever the standard
// bounds the values). The add equals sat16(64 p + 32 + m) >> 6, clipped, for
// every 16-bit m. Each pair of prediction rows is read before its destination
// rows are written, so pDst may be pPred.
[[gnu::always_inline]] inline StatusCode ownTransformInvAddPredLuma8x8_H264_16s8u(const uint8_t* pPred,
                                                                                 int32_t predStep,
                                                                                 const int16_t* pSrc, uint8_t* pDst,
                                                                                 int32_t dstStep) {
    __m128i x[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) x[i] = simd::load16(pSrc + 8 * i);
    // A block with only its DC coefficient transforms to that value in every
    // lane (each pass adds and shifts only zeros to it), so the rounded DC is
    // the whole residual. That add is the straight path. Rows 0 and 1, where
    // a block with more than its DC mostly has some, are tested first, so
    // that such a block leaves for the transform after a short test.
    const __m128i ac01 = _mm_or_si128(_mm_srli_si128(x[0], 2), x[1]);  // row 0 without its DC
    const __m128i ac27 =
        _mm_or_si128(_mm_or_si128(x[2], x[3]), _mm_or_si128(_mm_or_si128(x[4], x[5]), _mm_or_si128(x[6], x[7])));
    // The tests and their branches in asm: g++ would otherwise set a register
    // from a flag and test that, or end the transform with a jump into this
    // path's return.
    asm goto("ptest %0, %0\n\tjnz %l[transform]" : : "x"(ac01) : "cc" : transform);
    asm goto("ptest %0, %0\n\tjnz %l[transform]" : : "x"(ac27) : "cc" : transform);
    addDc8x8(pPred, predStep, pDst, dstStep, x[0]);
    return QEV_OK;
transform:
    return transformAdd(pPred, predStep, pSrc, pDst, dstStep, x);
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

QEV_INV8X8_EXPORT StatusCode qeviTransformLuma8x8InvAddPred_H264_16s8u_C1R(const uint8_t* pPred, int32_t predStep,
                                                                           const int16_t* pSrc, uint8_t* pDst,
                                                                           int32_t dstStep) {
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
