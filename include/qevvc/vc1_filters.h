/* VC-1 overlap smoothing, in-loop deblocking and range mapping. */
#ifndef QEVVC_VC1_FILTERS_H
#define QEVVC_VC1_FILTERS_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Overlap smoothing ----
 * The conditional overlap filter of SMPTE 421M across one 8x8 block edge. The
 * four values across the edge, x0 x1 | x2 x3 (x1 and x2 next to the edge),
 * become
 *   y0 = (7 x0 + x3 + r0) >> 3           y1 = (-x0 + 7 x1 + x2 + x3 + r1) >> 3
 *   y2 = (x0 + x1 + 7 x2 - x3 + r0) >> 3  y3 = (x0 + 7 x3 + r1) >> 3
 * with r1 = 7 - r0, r0 = 4 at even and 3 at odd positions along the edge
 * (columns of a horizontal edge, rows of a vertical one). The sources are
 * signed 16-bit values in the 8-bit sample scale; the arithmetic runs in 16
 * bits (7 x wraps, sums saturate), which gives the formulas' values for inputs
 * within +-3276. The results are written clamped to 0..255 into the 8-bit
 * destination: rows pDst - 2 step .. pDst + step of a horizontal edge, columns
 * pDst - 2 .. pDst + 1 of a vertical one (pDst addresses the sample of x2;
 * interleaved destinations hold U at even and V at odd bytes, so the columns
 * are the byte pairs -2 .. 1). The vertical-edge functions also store y0, y1
 * over x0, x1 in the left block and y2, y3 over x2, x3 in the right one,
 * unclamped, so that the horizontal edges, filtered after them, see the
 * smoothed values.
 *
 * Horizontal edges: pSrcUpper addresses the row of x0 (x1 one step below),
 * pSrcLower the row of x2 (x3 one step below). Vertical edges: pSrcLeft
 * addresses the column of x0 (x1 right of it), pSrcRight that of x2. Steps
 * are signed byte distances and may be odd; nothing needs alignment. The
 * P2C2R forms take U's four source arguments, then V's, and write both planes
 * interleaved. Every function returns -8 when a pointer is null (nothing is
 * then written), 0 otherwise. */
StatusCode qeviSmoothingChroma_HorEdge_VC1_16s8u_C1R(const int16_t* pSrcUpper, int32_t upperStep,
                                                     const int16_t* pSrcLower, int32_t lowerStep, uint8_t* pDst,
                                                     int32_t dstStep);
StatusCode qeviSmoothingChroma_HorEdge_VC1_16s8u_P2C2R(const int16_t* pSrcUpperU, int32_t upperStepU,
                                                       const int16_t* pSrcLowerU, int32_t lowerStepU,
                                                       const int16_t* pSrcUpperV, int32_t upperStepV,
                                                       const int16_t* pSrcLowerV, int32_t lowerStepV, uint8_t* pDst,
                                                       int32_t dstStep);
StatusCode qeviSmoothingChroma_VerEdge_VC1_16s8u_C1R(int16_t* pSrcLeft, int32_t leftStep, int16_t* pSrcRight,
                                                     int32_t rightStep, uint8_t* pDst, int32_t dstStep);
StatusCode qeviSmoothingChroma_VerEdge_VC1_16s8u_P2C2R(int16_t* pSrcLeftU, int32_t leftStepU, int16_t* pSrcRightU,
                                                       int32_t rightStepU, int16_t* pSrcLeftV, int32_t leftStepV,
                                                       int16_t* pSrcRightV, int32_t rightStepV, uint8_t* pDst,
                                                       int32_t dstStep);
/* A 16-sample luma edge as two 8-sample halves: columns 0..7 when edgeFlags &
 * 3 is non-zero, columns 8..15 when edgeFlags & 12 is non-zero. */
StatusCode qeviSmoothingLuma_HorEdge_VC1_16s8u_C1R(const int16_t* pSrcUpper, int32_t upperStep,
                                                   const int16_t* pSrcLower, int32_t lowerStep, uint8_t* pDst,
                                                   int32_t dstStep, int32_t edgeFlags);
/* A 16-row luma edge. edgeFlags 0 does nothing. fieldMode 0 (frame): rows
 * 0..7 when edgeFlags & 3 is non-zero, rows 8..15 when edgeFlags & 12 is.
 * fieldMode 1..3 (any non-zero edgeFlags): destination rows 0, 2, .., 14 come
 * from the first eight source rows read (r0 = 4 in each) and rows 1, 3, .., 15
 * from the second eight (r0 = 3); mode 1 reads the left block as fields (rows
 * 0, 2, .., 14, then 1, 3, .., 15) and the right one as frame rows (0..7, then
 * 8..15), mode 2 the other way round, mode 3 both as frame rows. The values go
 * back to the rows they were read from. Any other fieldMode does nothing. */
StatusCode qeviSmoothingLuma_VerEdge_VC1_16s8u_C1R(int16_t* pSrcLeft, int32_t leftStep, int16_t* pSrcRight,
                                                   int32_t rightStep, uint8_t* pDst, int32_t dstStep,
                                                   int32_t fieldMode, int32_t edgeFlags);

/* ---- In-loop deblocking ----
 * The loop filter of SMPTE 421M on one block edge of an 8-bit plane, in
 * place. pSrcDst addresses the first sample past the edge: of the row below a
 * horizontal edge, of the column right of a vertical one (interleaved chroma:
 * its first U sample). Each position along the edge crosses it with P1..P4 |
 * P5..P8; rows (columns; interleaved, byte pairs) -4..3 are read, only P4 and
 * P5 change. The edge is cut into segments of 4 positions; a segment is
 * filtered only when its third position passes the test, and then at each
 * position that passes. PQUANT is the low 16 bits of quant, signed; 0 or less
 * filters nothing. A set flag bit switches off a segment: luma bit k covers
 * positions 4k..4k+3, chroma bits 1 and 2 positions 0..3 and 4..7 (other bits
 * are ignored); the C2IR forms take U's flags, then V's, and filter the two
 * planes apart. Samples of a switched-off segment keep their values: the
 * one-plane forms neither read nor write them, the C2IR forms neither read
 * nor write 4 positions whose U and V segments are both switched off. The
 * step is a signed byte distance. Every function returns -8 when pSrcDst is
 * null, 0 otherwise. */
StatusCode qeviFilterDeblockingLuma_HorEdge_VC1_8u_C1IR(uint8_t* pSrcDst, int32_t quant, int32_t srcDstStep,
                                                        uint32_t flags);
StatusCode qeviFilterDeblockingLuma_VerEdge_VC1_8u_C1IR(uint8_t* pSrcDst, int32_t quant, int32_t srcDstStep,
                                                        uint32_t flags);
StatusCode qeviFilterDeblockingChroma_HorEdge_VC1_8u_C1IR(uint8_t* pSrcDst, int32_t quant, int32_t srcDstStep,
                                                          uint32_t flags);
StatusCode qeviFilterDeblockingChroma_VerEdge_VC1_8u_C1IR(uint8_t* pSrcDst, int32_t quant, int32_t srcDstStep,
                                                          uint32_t flags);
StatusCode qeviFilterDeblockingChroma_HorEdge_VC1_8u_C2IR(uint8_t* pSrcDst, int32_t quant, int32_t srcDstStep,
                                                          uint32_t flagsU, uint32_t flagsV);
StatusCode qeviFilterDeblockingChroma_VerEdge_VC1_8u_C2IR(uint8_t* pSrcDst, int32_t quant, int32_t srcDstStep,
                                                          uint32_t flagsU, uint32_t flagsV);

/* ---- Range mapping ----
 * Each sample x of the width x height rectangle becomes
 * clamp((((x - 128) (R + 9) + 4) >> 3) + 128, 0, 255) in the destination (the
 * shift floors), rows from the top, each row left to right. Steps are signed
 * byte distances. Errors, in order: -8 (source or destination null), -11 (R
 * above 7 as an unsigned value, also for an empty rectangle); a width or
 * height below 1 then returns 0 with nothing read or written. */
StatusCode qeviRangeMapping_VC1_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                       RoiSize roiSize, int32_t rangeMapValue);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_VC1_FILTERS_H */
