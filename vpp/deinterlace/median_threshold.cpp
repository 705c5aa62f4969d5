// Median-threshold deinterlacer: samples of one field that stand out from the
// median of themselves and their vertical neighbours by at least a threshold
// are replaced by that median; the other field is copied.
#include "vpp/deinterlace/deinterlace_kernels.h"

namespace qev {
namespace {

// threshold is clamped to 0..256, which keeps threshold > |med - c| for every
// value: 256 keeps every sample.
void medianThresholdLine(const uint8_t* above, const uint8_t* mid, const uint8_t* below, uint8_t* dst, int64_t n,
                         int32_t threshold) {
    const __m128i thresholdBytes = _mm_set1_epi8(static_cast<char>(std::min(threshold, 255)));
    const __m128i keepAll = threshold == 256 ? _mm_set1_epi8(-1) : _mm_setzero_si128();
    forEachAlignedGroup(
        dst, 0, n,
        [&](int64_t x) {
            const uint32_t c = mid[x], med = median3U8(above[x], c, below[x]);
            dst[x] = static_cast<uint8_t>(static_cast<uint32_t>(threshold) > absDiffU8(med, c) ? c : med);
        },
        [&](int64_t x) {
            const __m128i c = simd::load16(mid + x);
            const __m128i med = simd::median3_8u(simd::load16(above + x), c, simd::load16(below + x));
            // threshold > d exactly when threshold - d, saturated at 0, is not 0.
            const __m128i under = _mm_subs_epu8(thresholdBytes, simd::absDiff8u(med, c));
            const __m128i replace = _mm_andnot_si128(keepAll, _mm_cmpeq_epi8(under, _mm_setzero_si128()));
            _mm_store_si128(reinterpret_cast<__m128i*>(dst + x), _mm_blendv_epi8(c, med, replace));
        });
}

}  // namespace

namespace impl {

StatusCode qeviDeinterlaceMedianThreshold_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                                 RoiSize roiSize, int32_t threshold, int32_t fieldNum,
                                                 int32_t copyBorder) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (roiSize.width < 1 || roiSize.height < 2) return QEV_ERR_SIZE;
    const int64_t n = roiSize.width, height = roiSize.height;
    const bool odd = fieldNum == 1;  // any other value processes the even lines
    const bool border = copyBorder != 0;
    const auto src = [&](int64_t r) { return rowAt(pSrc, srcStep, r); };
    const auto dst = [&](int64_t r) { return rowAt(pDst, dstStep, r); };

    const int64_t copied = odd ? 0 : 1;
    ownCopyRows_8u(src(copied), ptrdiff_t{2} * srcStep, dst(copied), ptrdiff_t{2} * dstStep, n,
                   odd ? (height + 1) / 2 : height / 2);
    if (border) {
        ownCopyRow_8u(src(0), dst(0), n);
        ownCopyRow_8u(src(height - 1), dst(height - 1), n);
    }
    const int32_t t = std::clamp(threshold, 0, 256);
    const int64_t end = height - (border ? 1 : 0);
    for (int64_t line = odd ? 1 : (border ? 2 : 0); line < end; line += 2)
        medianThresholdLine(src(line - 1), src(line), src(line + 1), dst(line), n, t);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
