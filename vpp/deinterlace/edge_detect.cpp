// Edge-directed field interpolation: each new sample is the rounded average of
// the opposite pair (two diagonals, the vertical) of the lines above and below
// that differ least.
#include "vpp/deinterlace/deinterlace_kernels.h"

namespace qev {
namespace {

// One line between rows a (above) and b (below); border bytes from `border`.
template <int Ch>
void edgeDirectedLine(const uint8_t* a, const uint8_t* b, const uint8_t* border, uint8_t* dst, int64_t n) {
    if (n <= 2 * Ch) {
        ownCopyRow_8u(border, dst, n);
        return;
    }
    for (int64_t i = 0; i < Ch; ++i) {
        dst[i] = border[i];
        dst[n - Ch + i] = border[n - Ch + i];
    }
    const auto scalar = [&](int64_t x) { dst[x] = static_cast<uint8_t>(edgeDirectedU8(a, b, x, Ch)); };
    if (n < kVectorRowMin) {
        for (int64_t x = Ch; x < n - Ch; ++x) scalar(x);
        return;
    }
    forEachAlignedGroup(dst, Ch, n - Ch, scalar, [&](int64_t x) {
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + x), simd::edgeDirectedAt<Ch>(a, b, x));
    });
}

}  // namespace

template <int Ch>
void ownEdgeDetectField_8u(const uint8_t* pSrc, ptrdiff_t srcStep, uint8_t* pDst, ptrdiff_t dstStep, int64_t n,
                           int64_t lines, int32_t fieldNum, bool copyBorder) {
    // The line with no source line beyond it: 0 below line -1, or lines - 1 above line `lines`.
    const int64_t outerLine = fieldNum == 0 ? 0 : lines - 1;
    if (copyBorder) ownCopyRow_8u(pSrc + srcStep * outerLine, pDst + dstStep * outerLine, n);
    const int64_t aboveOffset = fieldNum == 0 ? -1 : 0;
    for (int64_t y = 0; y < lines; ++y) {
        if (copyBorder && y == outerLine) continue;
        const uint8_t* a = pSrc + srcStep * (y + aboveOffset);
        edgeDirectedLine<Ch>(a, a + srcStep, pSrc + srcStep * y, pDst + dstStep * y, n);
    }
}

template void ownEdgeDetectField_8u<1>(const uint8_t*, ptrdiff_t, uint8_t*, ptrdiff_t, int64_t, int64_t, int32_t,
                                       bool);
template void ownEdgeDetectField_8u<2>(const uint8_t*, ptrdiff_t, uint8_t*, ptrdiff_t, int64_t, int64_t, int32_t,
                                       bool);

namespace impl {

StatusCode qeviDeinterlaceEdgeDetect_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                            RoiSize roiSize, int32_t fieldNum, int32_t copyBorder) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (roiSize.width < 1 || roiSize.height < 1) return QEV_ERR_SIZE;
    if (fieldNum != 0 && fieldNum != 1) return QEV_ERR_BAD_ARG;
    ownEdgeDetectField_8u<1>(pSrc, srcStep, pDst, dstStep, roiSize.width, roiSize.height, fieldNum, copyBorder != 0);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
