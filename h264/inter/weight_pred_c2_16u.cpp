// H.264 weighted sample prediction of interleaved (U, V) chroma blocks and of
// high-bit-depth samples in 16-bit containers (clause 8.4.2.3).
#include <smmintrin.h>

#include <cstdint>

#include "frame/common.h"
#include "h264/inter/weight_kernels.h"
#include "qevvc.h"

namespace qev {

using weight::clampOffset;
using weight::clipTo;
using weight::loadBytes;
using weight::PairWeighter;
using weight::storeBytes;

namespace {

// A 32-bit value of two 16-bit lanes, U in the low one.
inline int32_t uvPair(int32_t u, int32_t v) {
    return static_cast<int32_t>((static_cast<uint32_t>(u) & 0xFFFFu) | (static_cast<uint32_t>(v) << 16));
}

// Rows of N bytes of an interleaved block through op(v16) -> 16 result bytes.
// Rows of 4 and 8 bytes go two at a time (every height is even); a pair's U
// byte always falls on an even lane, so per-lane U/V constants stay aligned.
template <int N, typename Op>
inline void interleavedRows(const uint8_t* s1, const uint8_t* s2, uint8_t* d, int32_t step1, int32_t step2,
                            int32_t dstStep, int32_t height, const Op& op) {
    static_assert(N == 4 || N == 8 || N == 16 || N == 32);
    if constexpr (N == 4 || N == 8) {
        for (int32_t y = 0; y < height; y += 2) {
            __m128i a, b;
            if constexpr (N == 4) {
                a = _mm_unpacklo_epi32(loadBytes<4>(rowAt(s1, step1, y)), loadBytes<4>(rowAt(s1, step1, y + 1)));
                b = _mm_unpacklo_epi32(loadBytes<4>(rowAt(s2, step2, y)), loadBytes<4>(rowAt(s2, step2, y + 1)));
            } else {
                a = _mm_unpacklo_epi64(loadBytes<8>(rowAt(s1, step1, y)), loadBytes<8>(rowAt(s1, step1, y + 1)));
                b = _mm_unpacklo_epi64(loadBytes<8>(rowAt(s2, step2, y)), loadBytes<8>(rowAt(s2, step2, y + 1)));
            }
            const __m128i r = op(a, b);
            storeBytes<N>(rowAt(d, dstStep, y), r);
            storeBytes<N>(rowAt(d, dstStep, y + 1), _mm_srli_si128(r, N));
        }
    } else {
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* a = rowAt(s1, step1, y);
            const uint8_t* b = rowAt(s2, step2, y);
            uint8_t* o = rowAt(d, dstStep, y);
            for (int i = 0; i < N; i += 16) storeBytes<16>(o + i, op(loadBytes<16>(a + i), loadBytes<16>(b + i)));
        }
    }
}

template <typename Op>
inline void interleavedBlock(const uint8_t* s1, const uint8_t* s2, uint8_t* d, int32_t step1, int32_t step2,
                             int32_t dstStep, int32_t width, int32_t height, const Op& op) {
    switch (width) {
        case 2: interleavedRows<4>(s1, s2, d, step1, step2, dstStep, height, op); break;
        case 4: interleavedRows<8>(s1, s2, d, step1, step2, dstStep, height, op); break;
        case 8: interleavedRows<16>(s1, s2, d, step1, step2, dstStep, height, op); break;
        default: interleavedRows<32>(s1, s2, d, step1, step2, dstStep, height, op); break;
    }
}

// Interleaved steps cover a row of 2 * width bytes; a negative step is refused.
inline bool isInterleavedStepBelow(int32_t step, int32_t width) { return int64_t{step} < 2 * int64_t{width}; }

}  // namespace

// Uni-directional weighting of an interleaved block in place, in signed 16-bit
// lanes: t = x*w (exact, |x*w| <= 255*128), t + r and t + o saturate, so for a
// logWD of 10 to 15 a sum above 32767 is held there before the shift.
void ownUniDirWeight_H264_8u_C2R(const WeightBlockParams* pParams, const ChromaWeightParams* pWeights) {
    const int32_t logWD = pWeights->logWD & 15;
    const __m128i w = _mm_set1_epi32(uvPair(pWeights->weightU, pWeights->weightV));
    const __m128i o = _mm_set1_epi32(uvPair(pWeights->offsetU, pWeights->offsetV));
    const __m128i r = _mm_set1_epi16(static_cast<int16_t>(logWD > 0 ? 1 << (logWD - 1) : 0));
    const __m128i shift = _mm_cvtsi32_si128(logWD);
    auto words = [&](__m128i x) {
        return _mm_adds_epi16(_mm_sra_epi16(_mm_adds_epi16(_mm_mullo_epi16(x, w), r), shift), o);
    };
    auto op = [&](__m128i x, __m128i) {
        return _mm_packus_epi16(words(_mm_cvtepu8_epi16(x)), words(_mm_unpackhi_epi8(x, _mm_setzero_si128())));
    };
    uint8_t* p = static_cast<uint8_t*>(pParams->pDst);
    interleavedBlock(p, p, p, pParams->dstStep, pParams->dstStep, pParams->dstStep, pParams->width, pParams->height,
                     op);
}

// Explicit bi-directional weighting of an interleaved block: exact 32-bit sums
// of (a, b) pairs with U weights on even lanes and V weights on odd ones.
void ownBiDirWeight_H264_8u_C2R(const WeightBlockParams* pParams, const ChromaWeightParams* pWeights1,
                                const ChromaWeightParams* pWeights2) {
    const int32_t logWD = pWeights1->logWD & 15;
    const int32_t offsetU = weight::combinedOffset(pWeights1->offsetU, pWeights2->offsetU);
    const int32_t offsetV = weight::combinedOffset(pWeights1->offsetV, pWeights2->offsetV);
    const __m128i weights = _mm_setr_epi32(uvPair(pWeights1->weightU, pWeights2->weightU),
                                           uvPair(pWeights1->weightV, pWeights2->weightV),
                                           uvPair(pWeights1->weightU, pWeights2->weightU),
                                           uvPair(pWeights1->weightV, pWeights2->weightV));
    const PairWeighter<> weighter(weights, 1 << logWD, logWD + 1, _mm_setr_epi32(offsetU, offsetV, offsetU, offsetV));
    auto op = [&](__m128i a, __m128i b) { return weighter.run16(a, b); };
    interleavedBlock(static_cast<const uint8_t*>(pParams->pSrc1), static_cast<const uint8_t*>(pParams->pSrc2),
                     static_cast<uint8_t*>(pParams->pDst), pParams->src1Step, pParams->src2Step, pParams->dstStep,
                     pParams->width, pParams->height, op);
}

namespace {

// 16-bit weighting in 32-bit lanes, used when every sum is known to stay within
// +-2^29: |a|, |b| <= 65535, so 65535 * (|w1| + |w2|) + round <= 2^29 (which
// also keeps both weights within 16 bits). The offset is then held at +-2^30,
// which leaves the clipped result unchanged.
constexpr int64_t kLaneSumBound16 = int64_t{1} << 29;
constexpr int32_t kOffsetBound16 = 1 << 30;

inline int64_t magnitude(int32_t v) { return v < 0 ? -int64_t{v} : int64_t{v}; }

class Weighter16 {
public:
    // Uni-directional weighting passes w2 = 0, so that b does not count.
    Weighter16(int32_t w1, int32_t w2, int32_t round, int32_t shift, int32_t offset, int32_t maxValue)
        : weights_(weight::weightPairs(w1, w2)),
          round_(_mm_set1_epi32(static_cast<int32_t>(round + 32768 * (int64_t{w1} + w2)))),
          shift_(_mm_cvtsi32_si128(shift)), offset_(_mm_set1_epi32(clampOffset(offset, kOffsetBound16))),
          max_(_mm_set1_epi16(static_cast<int16_t>(maxValue))) {}

    // Eight samples. They enter pmaddwd biased to a - 32768 as signed words;
    // the rounding term carries the bias back (32768 * (w1 + w2)). packus
    // clips below at 0, the unsigned minimum above at the bit depth's maximum.
    __m128i run8(__m128i a, __m128i b) const {
        const __m128i bias = _mm_set1_epi16(-32768);
        a = _mm_xor_si128(a, bias);
        b = _mm_xor_si128(b, bias);
        const __m128i lo = finish(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights_));
        const __m128i hi = finish(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights_));
        return _mm_min_epu16(_mm_packus_epi32(lo, hi), max_);
    }

private:
    __m128i finish(__m128i sum) const {
        return _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(sum, round_), shift_), offset_);
    }

    __m128i weights_, round_, shift_, offset_, max_;
};

// N (1, 2, 4 or 8) 16-bit samples at p into the low lanes, reading exactly those.
template <int N>
inline __m128i load16u(const uint16_t* p) {
    return loadBytes<2 * N>(reinterpret_cast<const uint8_t*>(p));
}

template <int N>
inline void store16u(uint16_t* p, __m128i v) {
    storeBytes<2 * N>(reinterpret_cast<uint8_t*>(p), v);
}

template <int N, typename Op>
inline void group16u(const uint16_t* a, const uint16_t* b, uint16_t* o, const Op& op) {
    store16u<N>(o, op(load16u<N>(a), load16u<N>(b)));
}

// Each row in groups of 8, 4, 2 and 1 samples through op(a, b); every row is
// read before it is written.
template <typename Op>
inline void rows16u(const uint16_t* s1, const uint16_t* s2, uint16_t* d, int32_t step1, int32_t step2,
                    int32_t dstStep, int32_t width, int32_t height, const Op& op) {
    for (int32_t y = 0; y < height; ++y) {
        const uint16_t* a = rowAt(s1, step1, y);
        const uint16_t* b = rowAt(s2, step2, y);
        uint16_t* o = rowAt(d, dstStep, y);
        int32_t x = 0;
        for (; x + 8 <= width; x += 8) group16u<8>(a + x, b + x, o + x, op);
        if (x + 4 <= width) {
            group16u<4>(a + x, b + x, o + x, op);
            x += 4;
        }
        if (x + 2 <= width) {
            group16u<2>(a + x, b + x, o + x, op);
            x += 2;
        }
        if (x < width) group16u<1>(a + x, b + x, o + x, op);
    }
}

// Rows of a fixed width W (2, 4, 8 or 16).
template <int W, typename Op>
inline void fixedRows16u(const uint16_t* s1, const uint16_t* s2, uint16_t* d, int32_t step1, int32_t step2,
                         int32_t dstStep, int32_t height, const Op& op) {
    constexpr int N = W < 8 ? W : 8;
    for (int32_t y = 0; y < height; ++y)
        for (int x = 0; x < W; x += N)
            group16u<N>(rowAt(s1, step1, y) + x, rowAt(s2, step2, y) + x, rowAt(d, dstStep, y) + x, op);
}

// The served widths of the weighted forms.
template <typename Op>
inline void servedRows16u(const uint16_t* s1, const uint16_t* s2, uint16_t* d, int32_t step1, int32_t step2,
                          int32_t dstStep, int32_t width, int32_t height, const Op& op) {
    switch (width) {
        case 2: fixedRows16u<2>(s1, s2, d, step1, step2, dstStep, height, op); break;
        case 4: fixedRows16u<4>(s1, s2, d, step1, step2, dstStep, height, op); break;
        case 8: fixedRows16u<8>(s1, s2, d, step1, step2, dstStep, height, op); break;
        default: fixedRows16u<16>(s1, s2, d, step1, step2, dstStep, height, op); break;
    }
}

// Exact scalar form of any 16-bit weighting, one sample at a time.
template <typename F>
inline void scalarRows16u(const uint16_t* s1, const uint16_t* s2, uint16_t* d, int32_t step1, int32_t step2,
                          int32_t dstStep, int32_t width, int32_t height, const F& f) {
    for (int32_t y = 0; y < height; ++y) {
        const uint16_t* a = rowAt(s1, step1, y);
        const uint16_t* b = rowAt(s2, step2, y);
        uint16_t* o = rowAt(d, dstStep, y);
        for (int32_t x = 0; x < width; ++x) o[x] = f(a[x], b[x]);
    }
}

inline bool isBitDepthServed(int32_t bitDepth) { return bitDepth >= 8 && bitDepth <= 14; }

// The checks shared by the weighted 16-bit bi-directional forms.
StatusCode checkBidir16u(const WeightBlockParams* p) {
    if (p == nullptr || p->pSrc1 == nullptr || p->pSrc2 == nullptr || p->pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (p->src1Step < p->width || p->src2Step < p->width || p->dstStep < p->width) return QEV_ERR_STEP;
    if (!weight::isServedSide(p->height) || !weight::isServedSide(p->width)) return QEV_ERR_SIZE;
    if (!isBitDepthServed(p->bitDepth)) return QEV_ERR_RANGE;
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviUniDirWeightBlock_H264_8u_C2R(const WeightBlockParams* pParams, const ChromaWeightParams* pWeights) {
    if (pParams == nullptr || pParams->pDst == nullptr || pWeights == nullptr) return QEV_ERR_NULL_PTR;
    if (isInterleavedStepBelow(pParams->dstStep, pParams->width)) return QEV_ERR_STEP;
    if (!weight::isServedSide(pParams->height) || !weight::isServedSide(pParams->width)) return QEV_ERR_SIZE;
    ownUniDirWeight_H264_8u_C2R(pParams, pWeights);
    return QEV_OK;
}

StatusCode qeviBiDirWeightBlock_H264_8u_C2R(const WeightBlockParams* pParams, const ChromaWeightParams* pWeights1,
                                            const ChromaWeightParams* pWeights2) {
    if (pParams == nullptr || pParams->pSrc1 == nullptr || pParams->pSrc2 == nullptr || pParams->pDst == nullptr ||
        pWeights1 == nullptr || pWeights2 == nullptr)
        return QEV_ERR_NULL_PTR;
    if (isInterleavedStepBelow(pParams->src1Step, pParams->width) ||
        isInterleavedStepBelow(pParams->src2Step, pParams->width) ||
        isInterleavedStepBelow(pParams->dstStep, pParams->width))
        return QEV_ERR_STEP;
    if (!weight::isServedSide(pParams->height) || !weight::isServedSide(pParams->width)) return QEV_ERR_SIZE;
    ownBiDirWeight_H264_8u_C2R(pParams, pWeights1, pWeights2);
    return QEV_OK;
}

StatusCode qeviBidir_H264_16u_P2P1R(const WeightBlockParams* pParams) {
    if (pParams == nullptr || pParams->pSrc1 == nullptr || pParams->pSrc2 == nullptr || pParams->pDst == nullptr)
        return QEV_ERR_NULL_PTR;
    const int32_t w = pParams->width, h = pParams->height;
    if (w < 2 || w > 16 || h < 2 || h > 16) return QEV_ERR_SIZE;
    // pavgw: (a + b + 1) >> 1 without overflow; steps are signed and untested.
    rows16u(static_cast<const uint16_t*>(pParams->pSrc1), static_cast<const uint16_t*>(pParams->pSrc2),
            static_cast<uint16_t*>(pParams->pDst), pParams->src1Step, pParams->src2Step, pParams->dstStep, w, h,
            [](__m128i a, __m128i b) { return _mm_avg_epu16(a, b); });
    return QEV_OK;
}

StatusCode qeviBidirWeight_H264_16u_P2P1R(const WeightBlockParams* pParams, int32_t logWD, int32_t w1, int32_t o1,
                                          int32_t w2, int32_t o2) {
    if (const StatusCode s = checkBidir16u(pParams); s != QEV_OK) return s;
    if (!weight::isShiftInRange(logWD)) return QEV_ERR_RANGE;
    const auto* s1 = static_cast<const uint16_t*>(pParams->pSrc1);
    const auto* s2 = static_cast<const uint16_t*>(pParams->pSrc2);
    auto* d = static_cast<uint16_t*>(pParams->pDst);
    const int32_t maxValue = (1 << pParams->bitDepth) - 1;
    const int32_t offset = weight::combinedOffset(o1, o2);
    if (65535 * (magnitude(w1) + magnitude(w2)) + (int64_t{1} << logWD) <= kLaneSumBound16) {
        const Weighter16 op(w1, w2, 1 << logWD, logWD + 1, offset, maxValue);
        servedRows16u(s1, s2, d, pParams->src1Step, pParams->src2Step, pParams->dstStep, pParams->width,
                      pParams->height, [&](__m128i a, __m128i b) { return op.run8(a, b); });
    } else {
        scalarRows16u(s1, s2, d, pParams->src1Step, pParams->src2Step, pParams->dstStep, pParams->width,
                      pParams->height, [&](int64_t a, int64_t b) {
                          return static_cast<uint16_t>(clipTo(weight::explicitBiSample(a, b, logWD, w1, w2, offset),
                                                              maxValue));
                      });
    }
    return QEV_OK;
}

StatusCode qeviBidirWeightImplicit_H264_16u_P2P1R(const WeightBlockParams* pParams, int32_t w1, int32_t w2) {
    if (const StatusCode s = checkBidir16u(pParams); s != QEV_OK) return s;
    const auto* s1 = static_cast<const uint16_t*>(pParams->pSrc1);
    const auto* s2 = static_cast<const uint16_t*>(pParams->pSrc2);
    auto* d = static_cast<uint16_t*>(pParams->pDst);
    const int32_t maxValue = (1 << pParams->bitDepth) - 1;
    if (65535 * (magnitude(w1) + magnitude(w2)) + 32 <= kLaneSumBound16) {
        const Weighter16 op(w1, w2, 32, 6, 0, maxValue);
        servedRows16u(s1, s2, d, pParams->src1Step, pParams->src2Step, pParams->dstStep, pParams->width,
                      pParams->height, [&](__m128i a, __m128i b) { return op.run8(a, b); });
    } else {
        scalarRows16u(s1, s2, d, pParams->src1Step, pParams->src2Step, pParams->dstStep, pParams->width,
                      pParams->height, [&](int64_t a, int64_t b) {
                          return static_cast<uint16_t>(clipTo(weight::implicitBiSample(a, b, w1, w2), maxValue));
                      });
    }
    return QEV_OK;
}

StatusCode qeviUnidirWeight_H264_16u_IP2P1R(uint16_t* pSrcDst, int32_t step, int32_t logWD, int32_t weight,
                                            int32_t offset, RoiSize roiSize, int32_t bitDepth) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if (weight::isStepBelowUnsigned(step, roiSize.width)) return QEV_ERR_STEP;
    if (!weight::isServedSide(roiSize.height) || !weight::isServedSide(roiSize.width)) return QEV_ERR_SIZE;
    if (!isBitDepthServed(bitDepth) || !weight::isShiftInRange(logWD)) return QEV_ERR_RANGE;
    const int32_t maxValue = (1 << bitDepth) - 1;
    const int32_t round = logWD > 0 ? 1 << (logWD - 1) : 0;
    if (65535 * magnitude(weight) + round <= kLaneSumBound16) {
        const Weighter16 op(weight, 0, round, logWD, offset, maxValue);
        servedRows16u(pSrcDst, pSrcDst, pSrcDst, step, step, step, roiSize.width, roiSize.height,
                [&](__m128i x, __m128i) { return op.run8(x, x); });
    } else {
        scalarRows16u(pSrcDst, pSrcDst, pSrcDst, step, step, step, roiSize.width, roiSize.height,
                      [&](int64_t x, int64_t) {
                          return static_cast<uint16_t>(clipTo(weight::uniSample(x, logWD, weight, offset), maxValue));
                      });
    }
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
