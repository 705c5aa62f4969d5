// MPEG-2 quantization of one 8x8 block in place, with the count of non-zero
// levels that the block code writers take.
//
// With reciprocal weights the block runs in single precision, one row (two
// groups of four lanes) at a time: x = (c x f) x R[k] with f = 16 / Q, two
// mulps rounded to nearest, cvttps2dq (which makes anything out of range or
// NaN -2^31), packssdw, then the clamp to -2047..2047. The rounding field of
// MXCSR is set to nearest for the call when the caller's is not.
//
// The flat non-intra path is integer: (|c| x r) >> 16 by pmulhuw with
// r = round(65536 / Q), which fits 16 bits for Q >= 2 (32768 at Q = 2).
#include <smmintrin.h>

#include <cstdint>

#include "frame/cpu_control.h"
#include "frame/simd.h"
#include "qevvc/mpeg2_encode.h"

namespace qev {
namespace {

constexpr uint32_t kRoundingField = 0x6000;
constexpr int16_t kMaxLevel = 2047;

// The reciprocals of the default intra quantizer matrix, each rounded to six
// decimals (raster order).
alignas(16) constexpr float kDefaultIntraReciprocals[64] = {
    0.125f,    0.0625f,   0.052632f, 0.045455f, 0.038462f, 0.037037f, 0.034483f, 0.029412f,
    0.0625f,   0.0625f,   0.045455f, 0.041667f, 0.037037f, 0.034483f, 0.029412f, 0.027027f,
    0.052632f, 0.045455f, 0.038462f, 0.037037f, 0.034483f, 0.029412f, 0.029412f, 0.026316f,
    0.045455f, 0.045455f, 0.038462f, 0.037037f, 0.034483f, 0.029412f, 0.027027f, 0.025f,
    0.045455f, 0.038462f, 0.037037f, 0.034483f, 0.03125f,  0.028571f, 0.025f,    0.020833f,
    0.038462f, 0.037037f, 0.034483f, 0.03125f,  0.028571f, 0.025f,    0.020833f, 0.017241f,
    0.038462f, 0.037037f, 0.034483f, 0.029412f, 0.026316f, 0.021739f, 0.017857f, 0.014493f,
    0.037037f, 0.034483f, 0.028571f, 0.026316f, 0.021739f, 0.017857f, 0.014493f, 0.012048f,
};

// Round-to-nearest while it lives, when the caller's rounding field is
// another; only that field is touched and it comes back on the way out.
class NearestRounding {
public:
    NearestRounding() : kept_(ownGetMxcsr() & kRoundingField) {
        if (kept_ != 0) ownSetMxcsr(0, kRoundingField);
    }
    ~NearestRounding() {
        if (kept_ != 0) ownSetMxcsr(kept_, kRoundingField);
    }
    NearestRounding(const NearestRounding&) = delete;
    NearestRounding& operator=(const NearestRounding&) = delete;

private:
    uint32_t kept_;
};

// Zero lanes per 16-bit lane, summed over the block at the end.
class ZeroCount {
public:
    void add(__m128i levels) { zeros_ = _mm_sub_epi16(zeros_, _mm_cmpeq_epi16(levels, _mm_setzero_si128())); }
    // Non-zero values among the `lanes` that were added.
    int32_t nonZero(int32_t lanes) const {
        const __m128i bytes = _mm_sad_epu8(zeros_, _mm_setzero_si128());  // each lane is at most 8
        return lanes - _mm_cvtsi128_si32(_mm_add_epi32(bytes, _mm_srli_si128(bytes, 8)));
    }

private:
    __m128i zeros_ = _mm_setzero_si128();
};

inline __m128i quantizeFloatRow(__m128i c, __m128 f, const float* recip) {
    // Each lane doubled into a 32-bit lane, then shifted down with its sign.
    const __m128 lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(c, c), 16));
    const __m128 hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(c, c), 16));
    const __m128 xLo = _mm_mul_ps(_mm_mul_ps(lo, f), _mm_loadu_ps(recip));
    const __m128 xHi = _mm_mul_ps(_mm_mul_ps(hi, f), _mm_loadu_ps(recip + 4));
    const __m128i q = _mm_packs_epi32(_mm_cvttps_epi32(xLo), _mm_cvttps_epi32(xHi));
    return _mm_max_epi16(_mm_min_epi16(q, _mm_set1_epi16(kMaxLevel)), _mm_set1_epi16(-kMaxLevel));
}

// The single-precision path; returns the non-zero count. Kept out of line so
// that none of its floating-point work can move across the MXCSR changes
// around the call.
template <bool Intra>
__attribute__((noinline)) int32_t quantizeFloat(int16_t* block, int32_t q, const float* recip) {
    const __m128 f = _mm_div_ss(_mm_set_ss(16.0f), _mm_cvtsi32_ss(_mm_setzero_ps(), q));
    const __m128 fAll = _mm_shuffle_ps(f, f, 0);
    ZeroCount zeros;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const __m128i c = simd::load16(block + 8 * i);
        __m128i levels = quantizeFloatRow(c, fAll, recip + 8 * i);
        if (Intra && i == 0) {
            // The DC is neither quantized nor counted (it counts as a zero lane here).
            zeros.add(_mm_blend_epi16(levels, _mm_setzero_si128(), 1));
            levels = _mm_blend_epi16(levels, c, 1);
        } else {
            zeros.add(levels);
        }
        simd::store16(block + 8 * i, levels);
    }
    return zeros.nonZero(64);
}

int32_t quantizeFloatNearest(bool intra, int16_t* block, int32_t q, const float* recip) {
    const NearestRounding nearest;
    return intra ? quantizeFloat<true>(block, q, recip) : quantizeFloat<false>(block, q, recip);
}

// The flat non-intra path for Q >= 2.
int32_t quantizeFlat(int16_t* block, int32_t q) {
    const int32_t r = (q / 2 + 65536) / q;
    const __m128i rAll = _mm_set1_epi16(static_cast<int16_t>(r));
    ZeroCount zeros;
    for (int i = 0; i < 8; ++i) {
        const __m128i c = simd::load16(block + 8 * i);
        // |-32768| reads as 32768 unsigned and is taken as 32767.
        const __m128i a = _mm_min_epu16(_mm_abs_epi16(c), _mm_set1_epi16(32767));
        const __m128i m = _mm_min_epi16(_mm_mulhi_epu16(a, rAll), _mm_set1_epi16(kMaxLevel));
        const __m128i levels = _mm_sign_epi16(m, c);
        zeros.add(levels);
        simd::store16(block + 8 * i, levels);
    }
    return zeros.nonZero(64);
}

int32_t countNonZero(const int16_t* block) {
    ZeroCount zeros;
    for (int i = 0; i < 8; ++i) zeros.add(simd::load16(block + 8 * i));
    return zeros.nonZero(64);
}

}  // namespace

namespace impl {

StatusCode qeviQuantIntra_MPEG2_16s_C1I(int16_t* pSrcDst, int32_t QP, const float* pQPMatrix, int32_t* pCount) {
    if (pSrcDst == nullptr || pCount == nullptr) return QEV_ERR_NULL_PTR;
    if (QP == 0) return QEV_ERR_QUANT_ZERO;
    *pCount = quantizeFloatNearest(true, pSrcDst, QP, pQPMatrix != nullptr ? pQPMatrix : kDefaultIntraReciprocals);
    return QEV_OK;
}

StatusCode qeviQuant_MPEG2_16s_C1I(int16_t* pSrcDst, int32_t QP, const float* pQPMatrix, int32_t* pCount) {
    if (pSrcDst == nullptr || pCount == nullptr) return QEV_ERR_NULL_PTR;
    if (QP == 0) return QEV_ERR_QUANT_ZERO;
    if (pQPMatrix != nullptr)
        *pCount = quantizeFloatNearest(false, pSrcDst, QP, pQPMatrix);
    else
        *pCount = QP >= 2 ? quantizeFlat(pSrcDst, QP) : countNonZero(pSrcDst);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
