// Rounding average (a + b + 1) >> 1 of two 8-bit prediction blocks, the
// default-weighted bi-prediction of H.264, with one step for all blocks or one
// step per block. pavgb computes the average per byte without overflow.
#include <smmintrin.h>

#include <cstdint>

#include "frame/common.h"
#include "h264/inter/weight_kernels.h"
#include "qevvc.h"

namespace qev {

using weight::loadBytes;
using weight::storeBytes;

namespace {

template <int N>
inline void averageBytes(const uint8_t* a, const uint8_t* b, uint8_t* d) {
    storeBytes<N>(d, _mm_avg_epu8(loadBytes<N>(a), loadBytes<N>(b)));
}

}  // namespace

// Any size: 16-, 8- and 4-byte groups, then the row's last 1 to 3 samples one
// by one, so that no byte outside the block is read or written.
void ownAverageBlock_8u_P3P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst, int32_t width,
                              int32_t height, int32_t step1, int32_t step2, int32_t dstStep) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* a = rowAt(pSrc1, step1, y);
        const uint8_t* b = rowAt(pSrc2, step2, y);
        uint8_t* d = rowAt(pDst, dstStep, y);
        int32_t x = 0;
        for (; x + 16 <= width; x += 16) averageBytes<16>(a + x, b + x, d + x);
        if (x + 8 <= width) {
            averageBytes<8>(a + x, b + x, d + x);
            x += 8;
        }
        if (x + 4 <= width) {
            averageBytes<4>(a + x, b + x, d + x);
            x += 4;
        }
        for (; x < width; ++x) d[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
    }
}

// The H.264 partition sizes, rows unrolled; width and height are not read.
template <int W, int H>
[[gnu::always_inline]] inline void ownAverageBlockFixed_8u_P3P1R(const uint8_t* pSrc1, const uint8_t* pSrc2,
                                                                 uint8_t* pDst, int32_t step1, int32_t step2,
                                                                 int32_t dstStep) {
#pragma GCC unroll 16
    for (int y = 0; y < H; ++y)
        averageBytes<W>(rowAt(pSrc1, step1, y), rowAt(pSrc2, step2, y), rowAt(pDst, dstStep, y));
}

namespace {

// Width, then height, each 2 to 16 (an unsigned value minus 2 above 14 fails).
inline bool isAverageSide(int32_t n) { return static_cast<uint32_t>(n) - 2u <= 14u; }

}  // namespace

namespace impl {

StatusCode qeviInterpolateBlock_H264_8u_P2P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                              int32_t width, int32_t height, int32_t step) {
    if (pSrc1 == nullptr || pSrc2 == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (!isAverageSide(width) || !isAverageSide(height)) return QEV_ERR_SIZE;
    ownAverageBlock_8u_P3P1R(pSrc1, pSrc2, pDst, width, height, step, step, step);
    return QEV_OK;
}

StatusCode qeviInterpolateBlock_H264_8u_P3P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                              int32_t width, int32_t height, int32_t step1, int32_t step2,
                                              int32_t dstStep) {
    if (pSrc1 == nullptr || pSrc2 == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (!isAverageSide(width) || !isAverageSide(height)) return QEV_ERR_SIZE;
    // The fixed sizes inline, chosen by compares on one key; every other size
    // (odd, 6, 10, 12, 14, or a pair without a kernel of its own) is generic.
    switch ((width << 5) | height) {
#define QEV_AVERAGE_FIXED(W, H)                                                     \
    case (W << 5) | H:                                                              \
        ownAverageBlockFixed_8u_P3P1R<W, H>(pSrc1, pSrc2, pDst, step1, step2, dstStep); \
        return QEV_OK;
        QEV_AVERAGE_FIXED(16, 16)
        QEV_AVERAGE_FIXED(16, 8)
        QEV_AVERAGE_FIXED(8, 16)
        QEV_AVERAGE_FIXED(8, 8)
        QEV_AVERAGE_FIXED(8, 4)
        QEV_AVERAGE_FIXED(4, 8)
        QEV_AVERAGE_FIXED(4, 4)
        QEV_AVERAGE_FIXED(4, 2)
        QEV_AVERAGE_FIXED(2, 4)
        QEV_AVERAGE_FIXED(2, 2)
#undef QEV_AVERAGE_FIXED
        default:
            ownAverageBlock_8u_P3P1R(pSrc1, pSrc2, pDst, width, height, step1, step2, dstStep);
            return QEV_OK;
    }
}

}  // namespace impl
}  // namespace qev
