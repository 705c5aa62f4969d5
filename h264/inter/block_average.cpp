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

using AverageBlockKernel = void (*)(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst, int32_t width,
                                    int32_t height, int32_t step1, int32_t step2, int32_t dstStep);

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
void ownAverageBlockFixed_8u_P3P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst, int32_t, int32_t,
                                   int32_t step1, int32_t step2, int32_t dstStep) {
    for (int y = 0; y < H; ++y)
        averageBytes<W>(rowAt(pSrc1, step1, y), rowAt(pSrc2, step2, y), rowAt(pDst, dstStep, y));
}

// Indexed (height >> 2) + 5 * (width >> 2); an entry serves only the one
// power-of-two size it is made for (the export sends other sizes to the
// generic kernel).
const AverageBlockKernel AverageBlockTable_8u_P3P1R[25] = {
    // width 2
    ownAverageBlockFixed_8u_P3P1R<2, 2>, ownAverageBlockFixed_8u_P3P1R<2, 4>, ownAverageBlock_8u_P3P1R,
    ownAverageBlock_8u_P3P1R, ownAverageBlock_8u_P3P1R,
    // width 4
    ownAverageBlockFixed_8u_P3P1R<4, 2>, ownAverageBlockFixed_8u_P3P1R<4, 4>, ownAverageBlockFixed_8u_P3P1R<4, 8>,
    ownAverageBlock_8u_P3P1R, ownAverageBlock_8u_P3P1R,
    // width 8
    ownAverageBlock_8u_P3P1R, ownAverageBlockFixed_8u_P3P1R<8, 4>, ownAverageBlockFixed_8u_P3P1R<8, 8>,
    ownAverageBlock_8u_P3P1R, ownAverageBlockFixed_8u_P3P1R<8, 16>,
    // width 12 (none served)
    ownAverageBlock_8u_P3P1R, ownAverageBlock_8u_P3P1R, ownAverageBlock_8u_P3P1R, ownAverageBlock_8u_P3P1R,
    ownAverageBlock_8u_P3P1R,
    // width 16
    ownAverageBlock_8u_P3P1R, ownAverageBlock_8u_P3P1R, ownAverageBlockFixed_8u_P3P1R<16, 8>,
    ownAverageBlock_8u_P3P1R, ownAverageBlockFixed_8u_P3P1R<16, 16>,
};

namespace {

// Width, then height, each 2 to 16 (an unsigned value minus 2 above 14 fails).
inline bool isAverageSide(int32_t n) { return static_cast<uint32_t>(n) - 2u <= 14u; }

inline bool isPowerOfTwo(int32_t n) { return (n & (n - 1)) == 0; }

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
    const AverageBlockKernel kernel = isPowerOfTwo(width) && isPowerOfTwo(height)
                                          ? AverageBlockTable_8u_P3P1R[(height >> 2) + 5 * (width >> 2)]
                                          : ownAverageBlock_8u_P3P1R;
    kernel(pSrc1, pSrc2, pDst, width, height, step1, step2, dstStep);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
