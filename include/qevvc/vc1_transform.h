/* VC-1 transforms, quantization, inverse quantization and Hadamard sums. */
#ifndef QEVVC_VC1_TRANSFORM_H
#define QEVVC_VC1_TRANSFORM_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Blocks are signed 16-bit values stored row by row; shapes are named width x
 * height (a 4x8 block has 8 rows of 4 values). Steps are signed byte distances
 * between rows, may be odd or negative, and blocks need no alignment. Every
 * function touches exactly the width x height values of its block(s). A null
 * required pointer gives -8 with nothing read or written.
 */

/* ---- Inverse transforms ----
 * The inverse transform of SMPTE 421M: coefficients in, residuals out. The
 * non-zero region (width, height: the leading columns and rows that may hold
 * non-zero coefficients, as the inverse quantization reports it) only picks a
 * shortcut and is never checked. A region of at most 1 x 1 takes the DC-only
 * path, which does not saturate the row stage: it differs from the full
 * transform only for DC values of 15420 and up or -15421 and down (4-wide
 * blocks), 21845 and up or -21846 and down (8-wide blocks). Coefficients
 * outside a smaller region than stated may be ignored. The _C1R forms test the
 * source pointer first; the source is only read. */
StatusCode qeviTransform8x8Inv_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, RoiSize roiSize);
StatusCode qeviTransform8x8Inv_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep,
                                           RoiSize roiSize);
StatusCode qeviTransform8x4Inv_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, RoiSize roiSize);
StatusCode qeviTransform8x4Inv_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep,
                                           RoiSize roiSize);
StatusCode qeviTransform4x8Inv_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, RoiSize roiSize);
StatusCode qeviTransform4x8Inv_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep,
                                           RoiSize roiSize);
StatusCode qeviTransform4x4Inv_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, RoiSize roiSize);
StatusCode qeviTransform4x4Inv_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep,
                                           RoiSize roiSize);

/* ---- Forward transforms ----
 * Residuals in, coefficients out, in the domain the inverse transforms expect
 * (residuals within +-255 come back within +-2). Rows first, then columns,
 * each stage a fixed-point product with the scaled basis, wrapping in 32 bits
 * and saturated to 16 bits. The _C1R forms test the source pointer first. */
StatusCode qeviTransform8x8Fwd_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep);
StatusCode qeviTransform8x8Fwd_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep);
StatusCode qeviTransform8x4Fwd_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep);
StatusCode qeviTransform8x4Fwd_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep);
StatusCode qeviTransform4x8Fwd_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep);
StatusCode qeviTransform4x8Fwd_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep);
StatusCode qeviTransform4x4Fwd_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep);
StatusCode qeviTransform4x4Fwd_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep);

/* ---- Forward quantization, in place ----
 * QP 2..62 is the step: uniform levels are v / QP truncated toward zero, the
 * non-uniform quantizer first moves v toward zero by QP >> 1. For QP 19, 21,
 * 27, 41 and 55 the reciprocal is floored, so some levels (among them every
 * non-zero multiple of QP) come out one step nearer zero. Intra blocks are
 * 8x8 and keep their first coefficient. Errors, in order: -8, -11 (QP), -6
 * (inter height, then width, other than 4 or 8). */
StatusCode qeviQuantInterNonuniform_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, int32_t QP, RoiSize roiSize);
StatusCode qeviQuantInterUniform_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, int32_t QP, RoiSize roiSize);
StatusCode qeviQuantIntraNonuniform_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, int32_t QP);
StatusCode qeviQuantIntraUniform_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, int32_t QP);

/* ---- Inverse quantization ----
 * q is the step 2 * MQUANT + HALFQP; only its low 16 bits count, as a signed
 * value, and it is never refused. Uniform: level * q; non-uniform: level * q
 * + sign(level) * (q >> 1); both in wrapping 16-bit arithmetic. Intra blocks
 * are 8x8 and keep their first value. *pNonZeroSize receives 1 + the index of
 * the last column and of the last row holding a non-zero result ((0, 0) for an
 * all-zero inter block; an intra block's row 0 always counts, and its first
 * position counts with the computed value, not the kept one). Errors, in
 * order: -8 (a block pointer or pNonZeroSize), -6 (inter height, then width,
 * other than 4 or 8); nothing is written then. */
StatusCode qeviQuantInvInterNonuniform_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, int32_t q, RoiSize roiSize,
                                                    RoiSize* pNonZeroSize);
StatusCode qeviQuantInvInterNonuniform_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst,
                                                   int32_t dstStep, int32_t q, RoiSize roiSize,
                                                   RoiSize* pNonZeroSize);
StatusCode qeviQuantInvInterUniform_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, int32_t q, RoiSize roiSize,
                                                 RoiSize* pNonZeroSize);
StatusCode qeviQuantInvInterUniform_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep,
                                                int32_t q, RoiSize roiSize, RoiSize* pNonZeroSize);
StatusCode qeviQuantInvIntraNonuniform_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, int32_t q,
                                                    RoiSize* pNonZeroSize);
StatusCode qeviQuantInvIntraNonuniform_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst,
                                                   int32_t dstStep, int32_t q, RoiSize* pNonZeroSize);
StatusCode qeviQuantInvIntraUniform_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, int32_t q,
                                                 RoiSize* pNonZeroSize);
StatusCode qeviQuantInvIntraUniform_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep,
                                                int32_t q, RoiSize* pNonZeroSize);

/* ---- Hadamard sums ----
 * The unnormalized 8x8 Hadamard transform (natural order) of an 8x8 block,
 * rows then columns with saturating 16-bit butterflies, written as 64
 * consecutive values (row a at 8a..8a+7; no alignment needed), and the sum of
 * the 64 magnitudes, each column's eight added with saturation at 32767. Exact
 * for 8-bit input. Errors: -8 (source, destination, sum, in that order). */
StatusCode qeviHadamard8x8Sum_VC1_8u16s(const uint8_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t* pSum);
StatusCode qeviHadamard8x8Sum_VC1_16s(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t* pSum);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_VC1_TRANSFORM_H */
