// Triangle-filter deinterlacer: a vertical three-tap low-pass filter, over a
// whole picture or a sequence of horizontal strips.
#include "vpp/deinterlace/deinterlace_kernels.h"

namespace qev {
namespace {

// ((above + below) * k + mid * w) >> 8 for 8 samples in 16-bit lanes; with
// 2k + w <= 256 the sum is at most 255 * 256, exact in unsigned lanes.
inline __m128i triangleLanes(__m128i above, __m128i mid, __m128i below, __m128i k, __m128i w) {
    const __m128i outer = _mm_mullo_epi16(_mm_add_epi16(above, below), k);
    return _mm_srli_epi16(_mm_add_epi16(outer, _mm_mullo_epi16(mid, w)), 8);
}

void triangleLine(const uint8_t* above, const uint8_t* mid, const uint8_t* below, uint8_t* dst, int64_t n,
                  uint32_t w, uint32_t k) {
    const __m128i kLanes = _mm_set1_epi16(static_cast<int16_t>(k));
    const __m128i wLanes = _mm_set1_epi16(static_cast<int16_t>(w));
    const __m128i zero = _mm_setzero_si128();
    forEachAlignedGroup(
        dst, 0, n,
        [&](int64_t x) { dst[x] = static_cast<uint8_t>(((above[x] + below[x]) * k + mid[x] * w) >> 8); },
        [&](int64_t x) {
            const __m128i a = simd::load16(above + x), c = simd::load16(mid + x), b = simd::load16(below + x);
            const __m128i lo = triangleLanes(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(c, zero),
                                             _mm_unpacklo_epi8(b, zero), kLanes, wLanes);
            const __m128i hi = triangleLanes(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(c, zero),
                                             _mm_unpackhi_epi8(b, zero), kLanes, wLanes);
            _mm_store_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(lo, hi));
        });
}

// The lines of the region each strip code writes, n bytes a row.
void trianglePicture(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int64_t n, int32_t height,
                     int32_t centreWeight, int32_t stripCode) {
    const uint32_t w = std::min(static_cast<uint32_t>(centreWeight), 256u);
    const uint32_t k = (256 - w) >> 1;
    const bool continuesAbove = stripCode == 4 || stripCode == 16;  // filters line -1 of the strip above
    const bool copiesFirst = !continuesAbove;
    const bool copiesLast = stripCode != 1 && stripCode != 4;
    const auto src = [&](int64_t r) { return rowAt(pSrc, srcStep, r); };
    const auto dst = [&](int64_t r) { return rowAt(pDst, dstStep, r); };

    if (copiesFirst) ownCopyRow_8u(src(0), dst(0), n);
    for (int64_t y = continuesAbove ? -1 : 1; y <= height - 2; ++y) triangleLine(src(y - 1), src(y), src(y + 1), dst(y), n, w, k);
    if (copiesLast) ownCopyRow_8u(src(height - 1), dst(height - 1), n);
}

StatusCode triangleChecked(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, RoiSize roiSize,
                           int32_t centreWeight, int32_t stripCode, int64_t bytesPerPixel) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (roiSize.height < 3 || roiSize.width < 1) return QEV_ERR_SIZE;
    trianglePicture(pSrc, srcStep, pDst, dstStep, bytesPerPixel * roiSize.width, roiSize.height, centreWeight,
                    stripCode);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviDeinterlaceFilterTriangle_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                                RoiSize roiSize, int32_t centreWeight, int32_t stripCode) {
    return triangleChecked(pSrc, srcStep, pDst, dstStep, roiSize, centreWeight, stripCode, 1);
}

// The filter is vertical, so the two channels of a row never mix.
StatusCode qeviDeinterlaceFilterTriangle_8u_C2R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                                RoiSize roiSize, int32_t centreWeight, int32_t stripCode) {
    return triangleChecked(pSrc, srcStep, pDst, dstStep, roiSize, centreWeight, stripCode, 2);
}

}  // namespace impl
}  // namespace qev
