// Row and field copies with 64-bit lengths, and the three-line median.
#include "vpp/deinterlace/deinterlace_kernels.h"

#include <limits>

#include "frame/memory.h"

namespace qev {

// Splits long rows into pieces the 32-bit copy helper can take, repeats that row by row for blocks
// and fields, and computes a per-byte median of three planes. A length or row count of 0 or less
// copies nothing, whereas the median rejects such sizes with a status before it touches a row.
void ownCopyRow_8u(const uint8_t* pSrc, uint8_t* pDst, int64_t n) {
    constexpr int64_t kChunk = std::numeric_limits<int32_t>::max();
    for (int64_t done = 0; done < n; done += kChunk)
        ownCopy_8u(pSrc + done, pDst + done, static_cast<int32_t>(std::min(kChunk, n - done)));
}

void ownCopyRows_8u(const uint8_t* pSrc, ptrdiff_t srcStep, uint8_t* pDst, ptrdiff_t dstStep, int64_t n,
                    int64_t rows) {
    for (int64_t r = 0; r < rows; ++r) ownCopyRow_8u(pSrc + srcStep * r, pDst + dstStep * r, n);
}

StatusCode ownMedian3_8u(const uint8_t* const* pSrc, ptrdiff_t srcStep, uint8_t* pDst, ptrdiff_t dstStep,
                         int64_t width, int64_t height) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (width < 1 || height < 1) return QEV_ERR_SIZE;
    if (pSrc[0] == nullptr || pSrc[1] == nullptr || pSrc[2] == nullptr) return QEV_ERR_NULL_PTR;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* a = pSrc[0] + srcStep * y;
        const uint8_t* b = pSrc[1] + srcStep * y;
        const uint8_t* c = pSrc[2] + srcStep * y;
        uint8_t* dst = pDst + dstStep * y;
        // The alignment of dst decides which bytes go through which lambda, so both must give
        // identical results. A row under 16 bytes is handled by the scalar one alone.
        forEachAlignedGroup(
            dst, 0, width, [&](int64_t x) { dst[x] = static_cast<uint8_t>(median3U8(a[x], b[x], c[x])); },
            [&](int64_t x) {
                _mm_store_si128(reinterpret_cast<__m128i*>(dst + x),
                                simd::median3_8u(simd::load16(a + x), simd::load16(b + x), simd::load16(c + x)));
            });
    }
    return QEV_OK;
}

}  // namespace qev
