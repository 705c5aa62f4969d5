/* AVS luma interpolation, weighted prediction and deblocking. */
#ifndef QEVVC_AVS_INTER_H
#define QEVVC_AVS_INTER_H

#include "qevvc.h"
#include "qevvc/h264_deblock.h"
#include "qevvc/h264_interp.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Quarter-sample luma prediction of one block from pParams->pSrc[0] into
 * pParams->pDst[0] (the second pointers are not read). The vector is in
 * quarter samples; every reference sample outside the frame is its nearest
 * frame sample, whatever the vector. Half samples use the taps (-1, 5, 5, -1),
 * quarter samples the taps (-1, -2, 96, 42, -7) and their mirror, the diagonal
 * quarter samples the mean of the centre half sample and the nearest full one.
 * Width 8 or 16, height 4, 8, 12 or 16; a height of 0 or below returns 0 and
 * writes nothing. Checks, in order: null record, pSrc[0], pDst[0]
 * (QEV_ERR_NULL_PTR); the width, the height, a frame width or height below 1
 * (QEV_ERR_SIZE). Only the width x height destination block is written.
 */
StatusCode qeviInterpolateLumaBlock_AVS_8u_P1R(const InterpolateBlockParams* pParams);

/*
 * d = clip(((s * scale + 16) >> 5) + offset) to 0..255 for every sample of the
 * width x height block, for any scale and offset. Widths 0, 4, 8, ..., 28 and
 * heights that are multiples of 4; a width of 0 or a height of 0 or below
 * returns 0 and writes nothing. pDst may be pSrc with the same step. Checks:
 * null pSrc or pDst (QEV_ERR_NULL_PTR), then the size (QEV_ERR_SIZE). Steps are
 * not tested.
 */
StatusCode qeviWeightPrediction_AVS_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                           int32_t scale, int32_t offset, RoiSize roiSize);

/*
 * Deblocking of one macroblock in place, from a DeblockingParams record (not
 * modified): pAlpha, pBeta and pThresholds (the clip value tc) hold [0] for the
 * macroblock edge and [1] for the internal luma edge; pBs holds four strengths,
 * one per 8x8 luma block in raster order, each the strength of that block's
 * top edge (horizontal functions) or left edge (vertical functions). 0 leaves
 * a segment alone; an edge whose two strengths are both 2 takes the strong
 * filter, every other non-zero strength the normal filter. Luma reads three
 * samples on each side of an edge and changes at most two; chroma changes only
 * the nearest one. Each returns 0, or QEV_ERR_NULL_PTR (nothing written) when
 * the record, pSrcDst, pAlpha, pBeta, pThresholds or pBs is null.
 */
/* The top edge (columns 0-7 with pBs[0], 8-15 with pBs[1]) and the edge at row 8 (pBs[2], pBs[3]) of 16x16 luma. */
StatusCode qeviFilterDeblockingLuma_HorEdge_AVS_8u_C1IR(const DeblockingParams* pDeblockInfo);
/* The left edge (rows 0-7 with pBs[0], 8-15 with pBs[2]) and the edge at column 8 (pBs[1], pBs[3]) of 16x16 luma. */
StatusCode qeviFilterDeblockingLuma_VerEdge_AVS_8u_C1IR(const DeblockingParams* pDeblockInfo);
/* The top edge of an 8x8 chroma block: columns 0-3 with pBs[0], 4-7 with pBs[1]; entry [0] of the thresholds. */
StatusCode qeviFilterDeblockingChroma_HorEdge_AVS_8u_C1IR(const DeblockingParams* pDeblockInfo);
/* The left edge of an 8x8 chroma block: rows 0-3 with pBs[0], 4-7 with pBs[2]; entry [0] of the thresholds. */
StatusCode qeviFilterDeblockingChroma_VerEdge_AVS_8u_C1IR(const DeblockingParams* pDeblockInfo);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_AVS_INTER_H */
