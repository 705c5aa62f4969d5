/* VC-1 quarter-sample bilinear and bicubic interpolation, and block
 * interpolation from intensity-compensated, edge-padded references. */
#ifndef QEVVC_VC1_INTERP_H
#define QEVVC_VC1_INTERP_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One block to interpolate. pSrc addresses the reference sample at the block's
 * whole-sample top-left position; steps are signed byte distances (a negative
 * one walks up the plane), nothing needs alignment. dx and dy are quarter-sample
 * offsets, of which only the two low bits are used (0 whole, 1 quarter, 2 half,
 * 3 three quarters); roundingControl contributes only bit 0, the rounding value
 * R of SMPTE 421M. In the two-channel form the width counts U/V sample pairs. */
typedef struct Vc1InterpolationParams {
    const uint8_t* pSrc;
    int32_t srcStep;
    uint8_t* pDst;
    int32_t dstStep;
    int32_t dx;
    int32_t dy;
    int32_t width;
    int32_t height;
    int32_t roundingControl;
} Vc1InterpolationParams;

/* Bilinear interpolation: out = ((4-dx)(4-dy) a + dx (4-dy) b + (4-dx) dy c
 * + dx dy d + 8 - R) >> 4 over the sample a, its right neighbour b (in C2R the
 * next sample of the same channel, 2 bytes on), the sample below c and d below
 * b. A weight of zero means its samples are not read: the block reads width
 * (C2R: 2 x width) bytes of height rows, one more sample to the right when dx
 * is non-zero and one more row when dy is. C1R serves 16x16, 8x8, 8x4 and 4x4
 * blocks, C2R 8x8, 8x4 and 4x4 pairs. Returns QEV_ERR_NULL_PTR for a null
 * record, pSrc or pDst, QEV_ERR_SIZE for another size (nothing is then
 * written), else QEV_OK. */
StatusCode qeviInterpolateQPBilinear_VC1_8u_C1R(const Vc1InterpolationParams* pParams);
StatusCode qeviInterpolateQPBilinear_VC1_8u_C2R(const Vc1InterpolationParams* pParams);

/* Bicubic interpolation of 8x8, 16x8 and 16x16 blocks with the taps
 * (-4, 53, 18, -3) at quarter, (-1, 9, 9, -1) at half and (-3, 18, 53, -4) at
 * three-quarter positions, over the samples at -1, 0, +1, +2. With s = 6
 * (quarter, three quarters) or 4 (half):
 *   dx = 0:  clamp((vertical taps + 2^(s-1) - 1 + R) >> s)
 *   dy = 0:  clamp((horizontal taps + 2^(s-1) - R) >> s)
 *   both:    the vertical pass I = (taps + 2^(s1-1) - 1 + R) >> s1, unclamped,
 *            with s1 = 5, 3 or 1 when neither, one or both offsets are 2; then
 *            clamp((horizontal taps over I + 64 - R) >> 7)
 *   neither: a copy.
 * Reads rows -1..height+1 of the vertical and columns -1..width+1 of the
 * horizontal filter around the block, and nothing more. Returns
 * QEV_ERR_NULL_PTR for a null record, pSrc or pDst, QEV_ERR_SIZE for another
 * size (nothing is then written), else QEV_OK. */
StatusCode qeviInterpolateQPBicubic_VC1_8u_C1R(const Vc1InterpolationParams* pParams);

/* A block predicted from an intensity-compensated reference whose area may
 * cross the frame edge. The area around the block (columns -1..width+1 and
 * rows -1..height+1, pairs in C2R) is fetched with its positions outside the
 * frame replaced by edge samples, every sample mapped through the table of the
 * field its source row belongs to, and the block interpolated from it. With
 * both tables null and the area inside the frame the block is interpolated
 * straight from the reference.
 *
 * Rows: with fieldReference the reference is one field (rows 2 x refStep
 * apart, frameHeight >> 1 of them), else the frame. Padding of rows outside:
 *   frame, alternatePadding 0: the nearest frame row;
 *   frame, alternatePadding 1: the nearest frame row of the same parity;
 *   field, alternatePadding 0: the nearest field row;
 *   field, alternatePadding 1: the first or last frame row (for a top field
 *     the last one is one refStep below its last row; for a bottom field the
 *     first one is one refStep above pRef).
 * Tables: in frame addressing even rows take pTopTable and odd rows
 * pBottomTable; a field takes its own (pBottomTable with bottomField), frame
 * rows of the other field the other one. A null table leaves its field's
 * samples unmapped. bottomField is read only with fieldReference.
 *
 * Columns: C1R clamps x + c into 0..frameWidth - 1; in C2R x is the byte offset
 * of the block's first U sample (twice its pair column), frameWidth counts
 * pairs and each byte of a pair outside repeats its own channel of the edge
 * pair. dx, dy and roundingControl are passed on as stored.
 *
 * Returns QEV_ERR_NULL_PTR for a null record, pRef or pDst; QEV_ERR_SIZE for a
 * block size the interpolator does not serve, a frame width below 1, a row
 * count (frameHeight, or frameHeight >> 1 for a field) below 1, or a frame
 * height below 2 with alternatePadding in frame addressing; nothing is then
 * read or written. Otherwise the interpolator's QEV_OK. */
typedef struct Vc1IntensityCompBlockParams {
    const uint8_t* pRef;         /* row 0 of the frame, or of the addressed field */
    int32_t refStep;             /* bytes between frame rows */
    uint8_t* pDst;               /* the predicted block */
    int32_t dstStep;
    const uint8_t* pTopTable;    /* 256 bytes, intensity table of the top field, or null */
    const uint8_t* pBottomTable; /* 256 bytes, intensity table of the bottom field, or null */
    int32_t frameWidth;          /* samples a row (C2R: U/V pairs) */
    int32_t frameHeight;         /* frame rows */
    int32_t blockWidth;          /* samples (C2R: pairs) */
    int32_t blockHeight;
    int32_t x;                   /* block column (C2R: byte offset of its first U sample) */
    int32_t y;                   /* block row: a frame row, or a field row with fieldReference */
    int32_t dx;
    int32_t dy;
    int32_t alternatePadding;
    int32_t fieldReference;
    int32_t roundingControl;
    int32_t bottomField;
} Vc1IntensityCompBlockParams;

StatusCode qeviInterpolateICBicubicBlock_VC1_8u_C1R(const Vc1IntensityCompBlockParams* pParams);
StatusCode qeviInterpolateICBilinearBlock_VC1_8u_C1R(const Vc1IntensityCompBlockParams* pParams);
StatusCode qeviInterpolateICBilinearBlock_VC1_8u_C2R(const Vc1IntensityCompBlockParams* pParams);

#ifdef __cplusplus
}
#endif

#endif
