// Full- and half-sample block copies: a null check, the kernel of the position
// and rounding from the size's table, one call.
#include "mc/halfpel_kernels.h"

namespace qev {
namespace impl {

// Bit 0 of acc selects the horizontal half, bit 1 the vertical half: acc 3 with rounding 1 gives
// table entry 1 + 2 * 3 = 7, HH rounded down. At HH the source must have 17 readable columns and
// 17 rows.
QEV_LINE_ALIGNED StatusCode qeviCopy16x16HP_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                                   int32_t acc, int32_t rounding) {
    return ownRunHalfPel<CopyHalfPelOf<16, 16>::At>(pSrc, srcStep, pDst, dstStep, acc, rounding);
}

QEV_LINE_ALIGNED StatusCode qeviCopy16x8HP_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                                  int32_t acc, int32_t rounding) {
    return ownRunHalfPel<CopyHalfPelOf<16, 8>::At>(pSrc, srcStep, pDst, dstStep, acc, rounding);
}

QEV_LINE_ALIGNED StatusCode qeviCopy8x8HP_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                                 int32_t acc, int32_t rounding) {
    // At HF this size predicts two rows per register through nextPair(); the other positions go
    // row by row.
    return ownRunHalfPel<CopyHalfPelOf<8, 8>::At>(pSrc, srcStep, pDst, dstStep, acc, rounding);
}

QEV_LINE_ALIGNED StatusCode qeviCopy8x4HP_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                                 int32_t acc, int32_t rounding) {
    return ownRunHalfPel<CopyHalfPelOf<8, 4>::At>(pSrc, srcStep, pDst, dstStep, acc, rounding);
}

// With no position to select, the kernel is called by name and inlined, and exactly 16 x 16 source
// bytes are read.
QEV_LINE_ALIGNED StatusCode qeviCopy16x16_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep) {
    if (!pSrc || !pDst) return QEV_ERR_NULL_PTR;
    ownCopy16x16_8u_C1R(pSrc, srcStep, pDst, dstStep);
    return QEV_OK;
}

QEV_LINE_ALIGNED StatusCode qeviCopy8x8_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep) {
    if (!pSrc || !pDst) return QEV_ERR_NULL_PTR;
    // Four rows are loaded before any is stored, so a destination overlapping lower source rows
    // would corrupt the next group's input.
    ownCopy8x8_8u_C1R(pSrc, srcStep, pDst, dstStep);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
