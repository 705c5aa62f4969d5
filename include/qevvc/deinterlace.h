/* Deinterlacing of 8-bit pictures: blend (with its weight state), edge-directed,
 * triangle-filter, median-threshold and motion-adaptive deinterlacers. */
#ifndef QEVVC_DEINTERLACE_H
#define QEVVC_DEINTERLACE_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Field parity: field 0 is the even lines (0, 2, ...), field 1 the odd lines.
 * Planes are a pointer to the first sample and a signed step in bytes; a
 * negative step walks rows upwards. Steps are not tested. The two-channel
 * forms (_C2, _C2R) take interleaved rows of 2 * width bytes and treat every
 * byte as a sample of its own; horizontal neighbours are one pixel (2 bytes)
 * apart, so the channels never mix. Sources and destinations must not overlap.
 * Checks run in the order each function gives; on a failing one nothing is
 * written. avg(a, b) is (a + b + 1) >> 1 and |a - b| an absolute difference.
 */

/*
 * The weight ramp of the blend deinterlacers. pWeights holds 512 entries:
 * w[m] (0..256, 256 meaning 1.0) is the weight of the spatial candidate at
 * motion m (0..255), entry 256 + m the weight 256 - w[m] of the median
 * candidate. For every m below rampFirst w[m] is 0, above rampLast it is 256;
 * in between it is intercept + slope * m (8.8 fixed point, exactly 0..256).
 * origin is 1 for a state built by Init in caller memory, 2 for one built by
 * InitAlloc. 32 bytes; Init places the table directly behind the record.
 */
typedef struct DeinterlaceBlendState {
    uint16_t* pWeights;
    int32_t slope;
    int32_t intercept;
    int32_t rampLast;
    int32_t rampFirst;
    int32_t origin;
} DeinterlaceBlendState;

/* Writes 1056, the bytes Init needs (the record and its 1024-byte table). */
StatusCode qeviDeinterlaceBlendGetSize_8u_C1(int32_t* pSize);
/* The same function as qeviDeinterlaceBlendGetSize_8u_C1. */
StatusCode qeviDeinterlaceBlendGetSize_8u_C2(int32_t* pSize);

/*
 * Builds a state from two motion thresholds and two weights, both pairs in-out:
 * the thresholds are written back in ascending order and the weights as
 * (max(-32768, min(w0, w1)), min(32767, max(w0, w1))). Equal thresholds t give
 * w[m] = 0 below t and 256 from t on (slope and intercept 0, rampLast t - 1,
 * rampFirst t); unequal ones a line through (tHi, upper weight) rising by
 * |weight difference / threshold difference| per motion step, rounded to 8.8
 * fixed point and clamped to 0..256. The region size is only validated.
 * Init: pBuffer holds at least 1056 bytes aligned for the record (8 bytes);
 * the caller keeps and releases it. Checks: ppState, pBuffer, thresholds or
 * weights null -8; width or height below 3 -6; a NaN weight -11.
 * InitAlloc: checks ppState, thresholds, weights null -8; -6; -11; then an
 * allocation failure gives -9 with *ppState null and nothing left allocated.
 * No failure writes the thresholds, the weights or a state. The two channel
 * forms are the same function, and either state serves either blend.
 */
StatusCode qeviDeinterlaceBlendInit_8u_C1(RoiSize roiSize, int32_t* thresholds, double* weights,
                                          DeinterlaceBlendState** ppState, uint8_t* pBuffer);
StatusCode qeviDeinterlaceBlendInit_8u_C2(RoiSize roiSize, int32_t* thresholds, double* weights,
                                          DeinterlaceBlendState** ppState, uint8_t* pBuffer);
StatusCode qeviDeinterlaceBlendInitAlloc_8u_C1(RoiSize roiSize, int32_t* thresholds, double* weights,
                                               DeinterlaceBlendState** ppState);
StatusCode qeviDeinterlaceBlendInitAlloc_8u_C2(RoiSize roiSize, int32_t* thresholds, double* weights,
                                               DeinterlaceBlendState** ppState);

/* Releases a state made by InitAlloc: -8 for null, -17 (nothing released) for
 * a state of another origin. */
StatusCode qeviDeinterlaceBlendFree_8u_C1(DeinterlaceBlendState* pState);
/* The same function as qeviDeinterlaceBlendFree_8u_C1. */
StatusCode qeviDeinterlaceBlendFree_8u_C2(DeinterlaceBlendState* pState);

/*
 * Blend deinterlacer. The kept field (keptField 0: even lines, 1: odd lines)
 * of the current frame stays; every missing-field line L with a kept line
 * above and below is rebuilt per sample from U, V, D = current[L - 1, L, L + 1],
 * the previous (P) and next (N) frames, and the temporal reference T (the
 * previous frame when refField equals keptField, else the next one):
 *   m   = max(|V - T[L]|, avg(avg(|P[L-1] - U|, |N[L-1] - U|), avg(|P[L+1] - D|, |N[L+1] - D|)))
 *   Med = median(U, V, D)
 *   S   = the edge-directed value of qeviDeinterlaceEdgeDetect_8u_C1R between U
 *         and D; in the first and last column U (keptField 0) or D (keptField 1)
 *   out = (w[m] * S + (256 - w[m]) * Med) >> 8
 * copyKept nonzero copies the kept lines of the current frame; with keptField
 * 1 line 0, and when (height & 1) equals keptField the last line, are copied
 * from the current frame whatever copyKept says. The state is only read.
 * C1: pSrc holds the previous, current and next frame (one step); refField and
 * keptField are compared in full. Checks: pSrc, pDst, pState, pSrc[0..2] or the
 * state's table null -8; width or height below 3 -6; keptField other than 0
 * or 1 -5.
 * C2: width counts pixels; keptField and refField count by their lowest bit.
 * Checks: pDst, pState, pPrev, pCur, pNext or the state's table null -8;
 * width or height below 3 -6.
 */
StatusCode qeviDeinterlaceBlend_8u_C1(const uint8_t* const* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                      RoiSize roiSize, int32_t refField, int32_t keptField, int32_t copyKept,
                                      const DeinterlaceBlendState* pState);
StatusCode qeviDeinterlaceBlend_8u_C2(const uint8_t* pPrev, int32_t prevStep, const uint8_t* pCur, int32_t curStep,
                                      const uint8_t* pNext, int32_t nextStep, uint8_t* pDst, int32_t dstStep,
                                      RoiSize roiSize, int32_t refField, int32_t keptField, int32_t copyKept,
                                      const DeinterlaceBlendState* pState);

/*
 * Edge-directed interpolation of one field from the other. pSrc is a field of
 * height lines (a frame pointer with a doubled step addresses a field in a
 * frame); destination line y lies between source lines y - 1 and y (fieldNum
 * 0) or y and y + 1 (fieldNum 1), called A and B. Per sample x:
 *   d1 = |A[x-1] - B[x+1]|, d2 = |A[x+1] - B[x-1]|, d3 = |A[x] - B[x]|
 *   d1 < d2:  d1 < d3 ? avg(A[x-1], B[x+1]) : avg(A[x], B[x])
 *   else:     d2 < d3 ? avg(A[x+1], B[x-1]) : avg(A[x], B[x])
 * The first and last column copy source line y. copyBorder nonzero copies the
 * line without a source line beyond it (source line 0 to destination line 0
 * for fieldNum 0, line height - 1 for fieldNum 1); otherwise that line is
 * interpolated too and the function reads source line -1 (fieldNum 0) or
 * height (fieldNum 1), which the caller provides.
 * Checks: pSrc or pDst null -8; width or height below 1 -6; fieldNum other
 * than 0 or 1 -5.
 */
StatusCode qeviDeinterlaceEdgeDetect_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                            RoiSize roiSize, int32_t fieldNum, int32_t copyBorder);

/*
 * Vertical three-tap filter: out[y] = ((src[y-1] + src[y+1]) * k + src[y] * w) >> 8
 * with w = min(centreWeight read as unsigned, 256) (a negative weight is 256)
 * and k = (256 - w) >> 1. stripCode gives the lines written, relative to the
 * region: 1 (first strip) copies line 0 and filters 1..height-2; 4 (middle
 * strip) filters -1..height-2; 16 (last strip) filters -1..height-2 and copies
 * line height-1; any other value (whole picture) copies lines 0 and height-1
 * and filters the rest. Codes 4 and 16 read source lines -2 and -1 and write
 * destination line -1, which the caller provides. Lines go top to bottom.
 * C2R filters 2 * width bytes per row. Checks: pSrc or pDst null -8; height
 * below 3 or width below 1 -6.
 */
StatusCode qeviDeinterlaceFilterTriangle_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                                RoiSize roiSize, int32_t centreWeight, int32_t stripCode);
StatusCode qeviDeinterlaceFilterTriangle_8u_C2R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                                RoiSize roiSize, int32_t centreWeight, int32_t stripCode);

/*
 * Median-threshold cleaning of one field: fieldNum 1 processes the odd lines,
 * any other value the even lines; the other field is copied. copyBorder
 * nonzero also copies lines 0 and height-1 and keeps them out of the
 * processing. A processed sample c becomes med = median(src[L-1], c, src[L+1])
 * unless threshold > |med - c| (for every threshold value). Without copyBorder
 * the first even line reads source line -1 and the last processed line may
 * read source line height; the caller provides them.
 * Checks: pSrc or pDst null -8; width below 1 or height below 2 -6.
 */
StatusCode qeviDeinterlaceMedianThreshold_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                                 RoiSize roiSize, int32_t threshold, int32_t fieldNum,
                                                 int32_t copyBorder);

/*
 * Motion-adaptive deinterlacer over four planes sharing srcStep. When refField
 * equals keptField the temporal plane A is pSrc[0] and the picture plane B is
 * pSrc[1], otherwise A is pSrc[1] and B pSrc[2]. copyKept nonzero copies the
 * kept lines of B; the missing lines without a kept line above or below are
 * copied from B whatever copyKept says. For every other missing line L, with
 * t = A[L], up = B[L-1], down = B[L+1]: the sample is still when |B[L] - A[L]|
 * and, on lines L-1 and L+1, the differences of planes 1-0, 1-2, 1-3, 0-2 and
 * 2-3 all lie below threshold. A still sample without protectStill is t;
 * otherwise, with margin 30 (still) or 6 (moving), lo = max(t - margin, 0),
 * hi = min(t + margin, 235), the output is avg(up, down) when both lie below
 * lo or both above hi, else t. Checks: pSrc, pDst or a plane pointer null -8;
 * width or height below 1 -6; keptField other than 0 or 1 -5.
 */
StatusCode qeviDeinterlaceMotionAdaptive_8u_C1(const uint8_t* const* pSrc, int32_t srcStep, uint8_t* pDst,
                                               int32_t dstStep, RoiSize roiSize, int32_t threshold, int32_t refField,
                                               int32_t keptField, int32_t copyKept, int32_t protectStill);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_DEINTERLACE_H */
