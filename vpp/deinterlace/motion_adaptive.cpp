// Motion-adaptive deinterlacer: a missing sample takes the temporal plane's
// value unless both vertical neighbours of the picture plane lie beyond a
// margin around it, the margin set by a stillness test over eleven differences.
#include "vpp/deinterlace/deinterlace_kernels.h"

namespace qev {
namespace {

// The entry point picks a temporal and a picture plane, copies the kept lines on request and the
// outermost missing lines as needed, then rebuilds each missing line that has kept lines on both
// sides. For each of those it gathers row pointers in a MotionLine and hands them to
// motionAdaptiveLine, whose scalar and vector lambdas must agree byte for byte. All samples are
// read from the source planes, not from pDst, so the rebuild works without the kept lines being
// copied.
constexpr uint32_t kMarginMoving = 6;
constexpr uint32_t kMarginStill = 30;
constexpr uint32_t kUpperBound = 235;

// The rows of one rebuilt line L.
struct MotionLine {
    const uint8_t* up[4];    // planes 0..3, line L - 1
    const uint8_t* down[4];  // planes 0..3, line L + 1
    const uint8_t* temporal;  // A, line L
    const uint8_t* picture;   // B, line L
    int32_t picturePlane;     // B's index
    uint8_t* dst;
};

// The largest of the five plane differences of one line at x.
inline uint32_t lineDifference(const uint8_t* const p[4], int64_t x) {
    const uint32_t p0 = p[0][x], p1 = p[1][x], p2 = p[2][x], p3 = p[3][x];
    // Five of the six possible pairs: planes 0 and 3 are not compared with each other. Two lines
    // give ten differences, and the caller adds picture against temporal as the eleventh.
    return std::max({absDiffU8(p1, p0), absDiffU8(p1, p2), absDiffU8(p1, p3), absDiffU8(p0, p2), absDiffU8(p2, p3)});
}

inline __m128i lineDifference8u(const uint8_t* const p[4], int64_t x) {
    using simd::absDiff8u;
    const __m128i p0 = simd::load16(p[0] + x), p1 = simd::load16(p[1] + x);
    const __m128i p2 = simd::load16(p[2] + x), p3 = simd::load16(p[3] + x);
    const __m128i d = _mm_max_epu8(_mm_max_epu8(absDiff8u(p1, p0), absDiff8u(p1, p2)), absDiff8u(p1, p3));
    return _mm_max_epu8(d, _mm_max_epu8(absDiff8u(p0, p2), absDiff8u(p2, p3)));
}

// threshold is clamped to 0..256: every difference lies below 256.
void motionAdaptiveLine(const MotionLine& l, int64_t n, int32_t threshold, bool protectStill) {
    const int32_t b = l.picturePlane;
    const auto scalar = [&](int64_t x) {
        const uint32_t t = l.temporal[x], up = l.up[b][x], down = l.down[b][x];
        const uint32_t d = std::max({absDiffU8(l.picture[x], t), lineDifference(l.up, x), lineDifference(l.down, x)});
        // The comparison is strict, so threshold 0 makes no sample still and 256 makes every
        // sample still.
        const bool still = d < static_cast<uint32_t>(threshold);
        uint32_t out = t;
        // A still sample keeps t outright unless protectStill is set; then it faces the same test
        // with the wider margin.
        if (!still || protectStill) {
            const uint32_t margin = still ? kMarginStill : kMarginMoving;
            const uint32_t lo = t > margin ? t - margin : 0;
            const uint32_t hi = std::min(t + margin, kUpperBound);
            // Both neighbours must lie on the same side. For a moving sample with t = 100 the band
            // is 94..106: neighbours 110 and 120 give 115, while 90 and 110 leave 100.
            if ((up < lo && down < lo) || (up > hi && down > hi)) out = avgU8(up, down);
        }
        l.dst[x] = static_cast<uint8_t>(out);
    };
    const __m128i thresholdBytes = _mm_set1_epi8(static_cast<char>(std::min(threshold, 255)));
    // 256 does not fit in a byte, so thresholdBytes stops at 255 and this mask covers the
    // remaining case, a difference of 255 that still counts as still.
    const __m128i stillAll = threshold == 256 ? _mm_set1_epi8(-1) : _mm_setzero_si128();
    const __m128i stillKeeps = protectStill ? _mm_setzero_si128() : _mm_set1_epi8(-1);
    const __m128i marginMoving = _mm_set1_epi8(kMarginMoving), marginStill = _mm_set1_epi8(kMarginStill);
    const __m128i upperBound = _mm_set1_epi8(static_cast<char>(kUpperBound));
    const auto vector = [&](int64_t x) {
        const __m128i t = simd::load16(l.temporal + x);
        const __m128i up = simd::load16(l.up[b] + x), down = simd::load16(l.down[b] + x);
        const __m128i d = _mm_max_epu8(simd::absDiff8u(simd::load16(l.picture + x), t),
                                       _mm_max_epu8(lineDifference8u(l.up, x), lineDifference8u(l.down, x)));
        // d < threshold exactly when threshold - d, saturated at 0, is not 0.
        const __m128i moving =
            _mm_andnot_si128(stillAll, _mm_cmpeq_epi8(_mm_subs_epu8(thresholdBytes, d), _mm_setzero_si128()));
        const __m128i margin = _mm_blendv_epi8(marginStill, marginMoving, moving);
        const __m128i lo = _mm_subs_epu8(t, margin);
        const __m128i hi = _mm_min_epu8(_mm_adds_epu8(t, margin), upperBound);
        // The larger neighbour below lo means both are below, and the smaller one above hi means
        // both are above.
        const __m128i outside = _mm_or_si128(simd::less8u(_mm_max_epu8(up, down), lo),
                                             simd::less8u(hi, _mm_min_epu8(up, down)));
        // The inner andnot marks still samples that keep t without a test; the outer one removes
        // them from outside.
        const __m128i change = _mm_andnot_si128(_mm_andnot_si128(moving, stillKeeps), outside);
        _mm_store_si128(reinterpret_cast<__m128i*>(l.dst + x), _mm_blendv_epi8(t, _mm_avg_epu8(up, down), change));
    };
    forEachAlignedGroup(l.dst, 0, n, scalar, vector);
}

}  // namespace

namespace impl {

StatusCode qeviDeinterlaceMotionAdaptive_8u_C1(const uint8_t* const* pSrc, int32_t srcStep, uint8_t* pDst,
                                               int32_t dstStep, RoiSize roiSize, int32_t threshold, int32_t refField,
                                               int32_t keptField, int32_t copyKept, int32_t protectStill) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (pSrc[0] == nullptr || pSrc[1] == nullptr || pSrc[2] == nullptr || pSrc[3] == nullptr) return QEV_ERR_NULL_PTR;
    if (roiSize.width < 1 || roiSize.height < 1) return QEV_ERR_SIZE;
    if (keptField != 0 && keptField != 1) return QEV_ERR_BAD_ARG;
    const int64_t n = roiSize.width, height = roiSize.height;
    // The planes are neighbours in pSrc: 0 and 1 when refField equals keptField, otherwise 1 and
    // 2. The stillness test reads all four either way.
    const int32_t temporalPlane = refField == keptField ? 0 : 1, picturePlane = temporalPlane + 1;
    const uint8_t* picture = pSrc[picturePlane];
    const auto dst = [&](int64_t r) { return rowAt(pDst, dstStep, r); };
    const auto plane = [&](int32_t k, int64_t r) { return rowAt(pSrc[k], srcStep, r); };

    if (copyKept != 0)
        ownCopyRows_8u(plane(picturePlane, keptField), ptrdiff_t{2} * srcStep, dst(keptField),
                       ptrdiff_t{2} * dstStep, n, keptField == 1 ? height / 2 : (height + 1) / 2);
    // The missing lines without a kept line above or below.
    if (keptField == 1) ownCopyRow_8u(picture, dst(0), n);
    if ((height & 1) == keptField) ownCopyRow_8u(plane(picturePlane, height - 1), dst(height - 1), n);

    const int32_t t = std::clamp(threshold, 0, 256);
    const int64_t rebuilt = (height - 1 - keptField) / 2;
    for (int64_t i = 0; i < rebuilt; ++i) {
        const int64_t line = 1 + keptField + 2 * i;
        MotionLine l{{}, {}, plane(temporalPlane, line), plane(picturePlane, line), picturePlane, dst(line)};
        for (int32_t k = 0; k < 4; ++k) {
            l.up[k] = plane(k, line - 1);
            l.down[k] = plane(k, line + 1);
        }
        motionAdaptiveLine(l, n, t, protectStill != 0);
    }
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
