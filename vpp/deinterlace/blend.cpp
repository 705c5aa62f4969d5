// Blend deinterlacer: each missing-field sample is a weighted mix of the
// edge-directed spatial candidate and the median of the current frame's three
// lines, the weight read from the state's ramp at a motion measure over the
// previous, current and next frames.
#include "vpp/deinterlace/deinterlace_kernels.h"

namespace qev {
namespace {

// The rows around one rebuilt line L.
struct BlendLine {
    const uint8_t* up;    // current frame, line L - 1 (kept)
    const uint8_t* cur;   // current frame, line L
    const uint8_t* down;  // current frame, line L + 1 (kept)
    const uint8_t* prevUp;
    const uint8_t* nextUp;
    const uint8_t* prevDown;
    const uint8_t* nextDown;
    const uint8_t* ref;  // the temporal reference, line L
    uint8_t* dst;
};

inline uint32_t motionAt(const BlendLine& l, int64_t x) {
    const uint32_t above = avgU8(absDiffU8(l.prevUp[x], l.up[x]), absDiffU8(l.nextUp[x], l.up[x]));
    const uint32_t below = avgU8(absDiffU8(l.prevDown[x], l.down[x]), absDiffU8(l.nextDown[x], l.down[x]));
    return std::max(absDiffU8(l.cur[x], l.ref[x]), avgU8(above, below));
}

inline void blendSample(const BlendLine& l, int64_t x, uint32_t spatial, const uint16_t* table) {
    const uint32_t m = motionAt(l, x);
    const uint32_t med = median3U8(l.up[x], l.cur[x], l.down[x]);
    l.dst[x] = static_cast<uint8_t>((table[m] * spatial + table[256 + m] * med) >> 8);
}

// The state's ramp in 16-bit lanes. The bounds are clamped to the range that
// decides the same comparisons for m in 0..255.
struct RampLanes {
    __m128i slope, intercept, first, last;
    explicit RampLanes(const DeinterlaceBlendState& s)
        : slope(lanes16(s.slope)),
          intercept(lanes16(s.intercept)),
          first(_mm_set1_epi16(static_cast<int16_t>(std::clamp(s.rampFirst, 0, 256)))),
          last(_mm_set1_epi16(static_cast<int16_t>(std::clamp(s.rampLast, -1, 255)))) {}
    static __m128i lanes16(int32_t v) { return _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(v))); }
};

// Per lane: 0 below the ramp, 256 above it, intercept + slope * m inside it.
// The wrapping 16-bit products are exact there, as the true value lies in 0..256.
inline __m128i weightLanes(__m128i m, __m128i below, __m128i above, const RampLanes& r) {
    const __m128i ramp = _mm_add_epi16(r.intercept, _mm_mullo_epi16(r.slope, m));
    return _mm_blendv_epi8(_mm_andnot_si128(below, ramp), _mm_set1_epi16(256), above);
}

// (w * s + (256 - w) * med) >> 8; the sum is at most 255 * 256, exact in unsigned 16-bit lanes.
inline __m128i mixLanes(__m128i w, __m128i s, __m128i med) {
    const __m128i wMed = _mm_sub_epi16(_mm_set1_epi16(256), w);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(w, s), _mm_mullo_epi16(wMed, med)), 8);
}

template <int Ch>
inline __m128i blendGroup(const BlendLine& l, int64_t x, const RampLanes& r) {
    using simd::absDiff8u;
    using simd::load16;
    const __m128i u = load16(l.up + x), v = load16(l.cur + x), d = load16(l.down + x);
    const __m128i above = _mm_avg_epu8(absDiff8u(load16(l.prevUp + x), u), absDiff8u(load16(l.nextUp + x), u));
    const __m128i below = _mm_avg_epu8(absDiff8u(load16(l.prevDown + x), d), absDiff8u(load16(l.nextDown + x), d));
    const __m128i m = _mm_max_epu8(absDiff8u(v, load16(l.ref + x)), _mm_avg_epu8(above, below));
    const __m128i med = simd::median3_8u(u, v, d);
    const __m128i s = simd::edgeDirected8u(load16(l.up + x - Ch), u, load16(l.up + x + Ch), load16(l.down + x - Ch), d,
                                           load16(l.down + x + Ch));

    const __m128i zero = _mm_setzero_si128();
    const __m128i mLo = _mm_unpacklo_epi8(m, zero), mHi = _mm_unpackhi_epi8(m, zero);
    const __m128i belowLo = _mm_cmpgt_epi16(r.first, mLo), belowHi = _mm_cmpgt_epi16(r.first, mHi);
    if (_mm_movemask_epi8(_mm_packs_epi16(belowLo, belowHi)) == 0xFFFF) return med;
    const __m128i aboveLo = _mm_cmpgt_epi16(mLo, r.last), aboveHi = _mm_cmpgt_epi16(mHi, r.last);
    if (_mm_movemask_epi8(_mm_packs_epi16(aboveLo, aboveHi)) == 0xFFFF) return s;
    const __m128i lo = mixLanes(weightLanes(mLo, belowLo, aboveLo, r), _mm_unpacklo_epi8(s, zero),
                                _mm_unpacklo_epi8(med, zero));
    const __m128i hi = mixLanes(weightLanes(mHi, belowHi, aboveHi, r), _mm_unpackhi_epi8(s, zero),
                                _mm_unpackhi_epi8(med, zero));
    return _mm_packus_epi16(lo, hi);
}

// One rebuilt line of n bytes (n >= 3 * Ch). The border columns take the kept
// line above (or below, borderBelow) as their spatial candidate.
template <int Ch>
void blendLine(const BlendLine& l, int64_t n, const uint16_t* table, const RampLanes& r, bool borderBelow) {
    const uint8_t* border = borderBelow ? l.down : l.up;
    for (int64_t i = 0; i < Ch; ++i) {
        blendSample(l, i, border[i], table);
        blendSample(l, n - Ch + i, border[n - Ch + i], table);
    }
    const auto scalar = [&](int64_t x) { blendSample(l, x, edgeDirectedU8(l.up, l.down, x, Ch), table); };
    if (n < kVectorRowMin) {
        for (int64_t x = Ch; x < n - Ch; ++x) scalar(x);
        return;
    }
    forEachAlignedGroup(l.dst, Ch, n - Ch, scalar, [&](int64_t x) {
        _mm_store_si128(reinterpret_cast<__m128i*>(l.dst + x), blendGroup<Ch>(l, x, r));
    });
}

struct BlendPlanes {
    const uint8_t* prev;
    int32_t prevStep;
    const uint8_t* cur;
    int32_t curStep;
    const uint8_t* next;
    int32_t nextStep;
    uint8_t* dst;
    int32_t dstStep;
};

// The whole picture; keptField is 0 or 1 and fromPrev picks the temporal reference.
template <int Ch>
void blendPicture(const BlendPlanes& p, RoiSize roiSize, bool fromPrev, int32_t keptField, bool copyKept,
                  const DeinterlaceBlendState& state) {
    const int64_t n = int64_t{Ch} * roiSize.width;
    const int32_t height = roiSize.height;
    const int64_t nKept = keptField == 0 ? (int64_t{height} + 1) >> 1 : height >> 1;
    const ptrdiff_t curField = ptrdiff_t{2} * p.curStep, dstField = ptrdiff_t{2} * p.dstStep;
    const auto cur = [&](int64_t r) { return rowAt(p.cur, p.curStep, r); };
    const auto dst = [&](int64_t r) { return rowAt(p.dst, p.dstStep, r); };

    if (copyKept) ownCopyRows_8u(cur(keptField), curField, dst(keptField), dstField, n, nKept);
    if (keptField == 1) ownCopyRow_8u(cur(0), dst(0), n);

    // The missing lines with a kept line above and below.
    const int64_t first = 1 + keptField, rebuilt = nKept - 1;
    if (rebuilt > 0) {
        if (state.rampLast < 0) {
            // Every weight 256: the spatial candidate alone.
            ownEdgeDetectField_8u<Ch>(cur(keptField == 0 ? 0 : 3), curField, dst(first), dstField, n, rebuilt,
                                      1 - keptField, false);
        } else if (state.rampFirst > 255) {
            // Every weight 0: the median candidate alone.
            const uint8_t* rows[3] = {cur(keptField), cur(keptField + 1), cur(keptField + 2)};
            ownMedian3_8u(rows, curField, dst(first), dstField, n, rebuilt);
        } else {
            const RampLanes lanes(state);
            const uint8_t* ref = fromPrev ? p.prev : p.next;
            const int32_t refStep = fromPrev ? p.prevStep : p.nextStep;
            for (int64_t i = 0; i < rebuilt; ++i) {
                const int64_t line = first + 2 * i;
                const BlendLine l{cur(line - 1),
                                  cur(line),
                                  cur(line + 1),
                                  rowAt(p.prev, p.prevStep, line - 1),
                                  rowAt(p.next, p.nextStep, line - 1),
                                  rowAt(p.prev, p.prevStep, line + 1),
                                  rowAt(p.next, p.nextStep, line + 1),
                                  rowAt(ref, refStep, line),
                                  dst(line)};
                blendLine<Ch>(l, n, state.pWeights, lanes, keptField == 1);
            }
        }
    }
    // The last line, when it is a missing line without a line below.
    if ((height & 1) == keptField) ownCopyRow_8u(cur(height - 1), dst(height - 1), n);
}

}  // namespace

namespace impl {

StatusCode qeviDeinterlaceBlend_8u_C1(const uint8_t* const* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                      RoiSize roiSize, int32_t refField, int32_t keptField, int32_t copyKept,
                                      const DeinterlaceBlendState* pState) {
    if (pSrc == nullptr || pDst == nullptr || pState == nullptr) return QEV_ERR_NULL_PTR;
    if (pSrc[0] == nullptr || pSrc[1] == nullptr || pSrc[2] == nullptr || pState->pWeights == nullptr)
        return QEV_ERR_NULL_PTR;
    if (roiSize.width < 3 || roiSize.height < 3) return QEV_ERR_SIZE;
    if (keptField != 0 && keptField != 1) return QEV_ERR_BAD_ARG;
    blendPicture<1>(BlendPlanes{pSrc[0], srcStep, pSrc[1], srcStep, pSrc[2], srcStep, pDst, dstStep}, roiSize,
                    refField == keptField, keptField, copyKept != 0, *pState);
    return QEV_OK;
}

StatusCode qeviDeinterlaceBlend_8u_C2(const uint8_t* pPrev, int32_t prevStep, const uint8_t* pCur, int32_t curStep,
                                      const uint8_t* pNext, int32_t nextStep, uint8_t* pDst, int32_t dstStep,
                                      RoiSize roiSize, int32_t refField, int32_t keptField, int32_t copyKept,
                                      const DeinterlaceBlendState* pState) {
    if (pDst == nullptr || pState == nullptr || pPrev == nullptr || pCur == nullptr || pNext == nullptr)
        return QEV_ERR_NULL_PTR;
    if (pState->pWeights == nullptr) return QEV_ERR_NULL_PTR;
    if (roiSize.width < 3 || roiSize.height < 3) return QEV_ERR_SIZE;
    const int32_t kept = keptField & 1;
    blendPicture<2>(BlendPlanes{pPrev, prevStep, pCur, curStep, pNext, nextStep, pDst, dstStep}, roiSize,
                    (refField & 1) == kept, kept, copyKept != 0, *pState);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
