// Single-block SADs at full- and half-sample positions, small-block SADs and
// the sub-block SADs of a 16x16 block: the checks, then the kernel of the
// position called directly.
#include "me/sad_kernels.h"

namespace qev {
namespace impl {

// Computes sums of absolute differences between a current block and a reference block, with no
// state shared between calls. The functions first reject null pointers, so a failed call leaves
// its outputs unwritten. Those that take mcType then hand a templated lambda to atSadPosition,
// which instantiates the kernel for one of four sample positions; that kernel writes the result
// and its QEV_OK is passed back. The functions without mcType compare at full-sample position
// only, and return QEV_OK themselves after the kernel has run.
QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSAD16x16_8u32s(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                           int32_t refStep, int32_t* pSAD, int32_t mcType) {
    if (!pSrc || !pRef || !pSAD) return QEV_ERR_NULL_PTR;
    // No mcType is rejected, since only bits 2 and 3 count: 8 gives index 2 (HF), and 20 gives 5 &
    // 3 = 1 (FH).
    return atSadPosition(mcType,
                         [&]<HalfPel Pos>() { return ownSAD_8u32s<16, 16, Pos>(pSrc, srcStep, pRef, refStep, pSAD); });
}

// Being 16 wide, this block also gets aligned loads of the current rows when pSrc and srcStep are
// both multiples of 16; pRef may have any alignment. The largest result is 128 * 255 = 32,640.
QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSAD16x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                              int32_t refStep, int32_t* pSAD, int32_t mcType) {
    if (!pSrc || !pRef || !pSAD) return QEV_ERR_NULL_PTR;
    return atSadPosition(mcType,
                         [&]<HalfPel Pos>() { return ownSAD_8u32s<16, 8, Pos>(pSrc, srcStep, pRef, refStep, pSAD); });
}

// Alignment is not examined at this width: the full-sample kernel is inlined here and the other
// three positions are reached out of line.
QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSAD8x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                             int32_t refStep, int32_t* pSAD, int32_t mcType) {
    if (!pSrc || !pRef || !pSAD) return QEV_ERR_NULL_PTR;
    return atSadPosition(mcType,
                         [&]<HalfPel Pos>() { return ownSAD_8u32s<8, 8, Pos>(pSrc, srcStep, pRef, refStep, pSAD); });
}

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSAD16x16_16u32s_C1R(const uint16_t* pSrc, int32_t srcStep,
                                                                const uint16_t* pRef, int32_t refStep, int32_t* pSAD,
                                                                int32_t mcType) {
    if (!pSrc || !pRef || !pSAD) return QEV_ERR_NULL_PTR;
    // The kernel sums biased pairs and adds the bias back at the end: 128 pairs * 65,536 =
    // 8,388,608 for this size.
    return atSadPosition(mcType,
                         [&]<HalfPel Pos>() { return ownSAD_16u32s<16, Pos>(pSrc, srcStep, pRef, refStep, pSAD); });
}

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSAD8x8_16u32s_C1R(const uint16_t* pSrc, int32_t srcStep,
                                                              const uint16_t* pRef, int32_t refStep, int32_t* pSAD,
                                                              int32_t mcType) {
    if (!pSrc || !pRef || !pSAD) return QEV_ERR_NULL_PTR;
    return atSadPosition(mcType,
                         [&]<HalfPel Pos>() { return ownSAD_16u32s<8, Pos>(pSrc, srcStep, pRef, refStep, pSAD); });
}

// Two 4-sample rows share one register, so the kernel needs just two passes. The largest result is
// 16 * 65,535 = 1,048,560.
QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSAD4x4_16u32s_C1R(const uint16_t* pSrc, int32_t srcStep,
                                                              const uint16_t* pRef, int32_t refStep, int32_t* pSAD,
                                                              int32_t mcType) {
    if (!pSrc || !pRef || !pSAD) return QEV_ERR_NULL_PTR;
    return atSadPosition(mcType,
                         [&]<HalfPel Pos>() { return ownSAD_16u32s<4, Pos>(pSrc, srcStep, pRef, refStep, pSAD); });
}

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSAD8x8_8u32s_C2R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                             int32_t refStep, int32_t* pSADU, int32_t* pSADV,
                                                             int32_t mcType) {
    // Both outputs are required, even by a caller that wants one plane, because the kernel stores
    // U and V unconditionally.
    if (!pSrc || !pRef || !pSADU || !pSADV) return QEV_ERR_NULL_PTR;
    // The null test comes first, so a null pointer combined with a bad step reports
    // QEV_ERR_NULL_PTR. A zero or negative step stops here, before either sum is written.
    if (srcStep < 1 || refStep < 1) return QEV_ERR_STEP;
    return atSadPosition(
        mcType, [&]<HalfPel Pos>() { return ownSAD8x8C2_8u32s<Pos>(pSrc, srcStep, pRef, refStep, pSADU, pSADV); });
}

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSAD4x4_8u32s(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                         int32_t refStep, int32_t* pSAD) {
    if (!pSrc || !pRef || !pSAD) return QEV_ERR_NULL_PTR;
    *pSAD = ownSADFull_8u<4, 4, false>(pSrc, srcStep, pRef, refStep);
    return QEV_OK;
}

// The false argument selects unaligned loads, so neither pointer nor step has to be a multiple of
// anything.
QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSAD4x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                             int32_t refStep, int32_t* pSAD) {
    if (!pSrc || !pRef || !pSAD) return QEV_ERR_NULL_PTR;
    *pSAD = ownSADFull_8u<4, 8, false>(pSrc, srcStep, pRef, refStep);
    return QEV_OK;
}

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSAD8x4_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                             int32_t refStep, int32_t* pSAD) {
    if (!pSrc || !pRef || !pSAD) return QEV_ERR_NULL_PTR;
    *pSAD = ownSADFull_8u<8, 4, false>(pSrc, srcStep, pRef, refStep);
    return QEV_OK;
}

// The kernel takes the 16 rows as four groups of four and moves its pointers on only between
// groups, not after the last.
QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSAD8x16_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                              int32_t refStep, int32_t* pSAD) {
    if (!pSrc || !pRef || !pSAD) return QEV_ERR_NULL_PTR;
    *pSAD = ownSADFull_8u<8, 16, false>(pSrc, srcStep, pRef, refStep);
    return QEV_OK;
}

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSAD16x16Blocks4x4_8u16u(const uint8_t* pSrc, int32_t srcStep,
                                                                    const uint8_t* pRef, int32_t refStep,
                                                                    uint16_t* pDst) {
    if (!pSrc || !pRef || !pDst) return QEV_ERR_NULL_PTR;
    // Writes 16 values. The sample at column 9, row 5 counts towards pDst[4 * 1 + 2], that is
    // pDst[6].
    ownSAD16x16Blocks4x4_8u16u(pSrc, srcStep, pRef, refStep, pDst);
    return QEV_OK;
}

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSAD16x16Blocks8x8_8u16u(const uint8_t* pSrc, int32_t srcStep,
                                                                    const uint8_t* pRef, int32_t refStep,
                                                                    uint16_t* pDst) {
    if (!pSrc || !pRef || !pDst) return QEV_ERR_NULL_PTR;
    // Writes four values of at most 64 * 255 = 16,320, which the kernel's signed 16-bit packing
    // keeps unchanged.
    ownSAD16x16Blocks8x8_8u16u(pSrc, srcStep, pRef, refStep, pDst);
    return QEV_OK;
}

// Steps are in bytes although the pointers are to 16-bit samples. The results are 32-bit because
// one 4x4 sum can reach 1,048,560.
QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSAD16x16Blocks4x4_16u32u_C1R(const uint16_t* pSrc, int32_t srcStep,
                                                                         const uint16_t* pRef, int32_t refStep,
                                                                         uint32_t* pDst) {
    if (!pSrc || !pRef || !pDst) return QEV_ERR_NULL_PTR;
    // Identical blocks show the bias at work: eight pairs of -65,536 make -524,288, and adding 8 *
    // 65,536 returns zero.
    ownSAD16x16Blocks_16u32u<4>(pSrc, srcStep, pRef, refStep, pDst);
    return QEV_OK;
}

QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode qeviSAD16x16Blocks8x8_16u32u_C1R(const uint16_t* pSrc, int32_t srcStep,
                                                                         const uint16_t* pRef, int32_t refStep,
                                                                         uint32_t* pDst) {
    if (!pSrc || !pRef || !pDst) return QEV_ERR_NULL_PTR;
    // Writes four values, top-left, top-right, bottom-left, bottom-right, each built from 32 pairs
    // and so corrected by 2,097,152.
    ownSAD16x16Blocks_16u32u<8>(pSrc, srcStep, pRef, refStep, pDst);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
