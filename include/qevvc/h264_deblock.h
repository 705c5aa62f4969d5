/* H.264 8-bit and 16-bit deblocking and their records. */
#ifndef QEVVC_H264_DEBLOCK_H
#define QEVVC_H264_DEBLOCK_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Each function filters the edges of one macroblock in place (the MBAFF forms:
 * a part of its left edge), edge 0 first. The caller derives everything from
 * the bitstream and passes it as it is:
 *   pBs          16 boundary strengths, pBs[4e + k] for segment k (lines 4k..4k+3)
 *                of luma edge e; the chroma forms index them by the luma edge
 *                their edge lies on. 0 leaves a line alone; 4 takes the strong
 *                filter where the function's grouping rule selects it; every
 *                other non-zero value, and a 4 outside the selecting group,
 *                takes the normal filter.
 *   pThresholds  the clipping values tc0 per segment (per line pair in chroma).
 *   pAlpha/pBeta [0] for edge 0 and [1] for the inner edges (both bytes are read);
 *                the _C2I forms read four: [0], [1] for U, [2], [3] for V.
 * Steps count bytes and may be negative. Every function returns 0, or -8 when
 * a required pointer is null (nothing is then written).
 */

/* The record of the functions that take one record argument; the caller owns
 * it and the library only reads it. */
typedef struct DeblockingParams {
    uint8_t* pSrcDst;            /* first sample of the block, filtered in place */
    int32_t srcDstStep;          /* bytes from one row to the next; may be negative */
    const uint8_t* pAlpha;       /* alpha values */
    const uint8_t* pBeta;        /* beta values */
    const uint8_t* pThresholds;  /* tc0 values */
    const uint8_t* pBs;          /* boundary strengths */
} DeblockingParams;

/* The four vertical luma edges of a 16x16 macroblock; strong filter on rows 0..7 (8..15) of edge 0 when pBs[0..1] (pBs[2..3]) are 4. */
StatusCode qeviFilterDeblockingLuma_VerEdge_H264_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                                         const uint8_t* pBeta, const uint8_t* pThresholds,
                                                         const uint8_t* pBs);
/* The four horizontal luma edges of a 16x16 macroblock; strong filter on edge 0 when pBs[0..3] are all 4. */
StatusCode qeviFilterDeblockingLuma_HorEdge_H264_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep, const uint8_t* pAlpha,
                                                         const uint8_t* pBeta, const uint8_t* pThresholds,
                                                         const uint8_t* pBs);
/* Rows 0..7 of the left luma edge in an MBAFF frame, row y with pBs[y/2], pThresholds[y/2]; 0 at once if alpha or pBs[0..3] are 0. */
StatusCode qeviFilterDeblockingLuma_VerEdge_MBAFF_H264_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep, uint32_t alpha,
                                                               uint32_t beta, const uint8_t* pThresholds,
                                                               const uint8_t* pBs);
/* The two vertical edges of 8x8 planar 4:2:0 chroma, pair k of edge e with pBs[8e+k], pThresholds[4e+k]; strong: edge 0, pBs[0..3] all 4. */
StatusCode qeviFilterDeblockingChroma_VerEdge_H264_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep,
                                                           const uint8_t* pAlpha, const uint8_t* pBeta,
                                                           const uint8_t* pThresholds, const uint8_t* pBs);
/* The two horizontal edges of 8x8 planar 4:2:0 chroma, parameters and strong filter as the vertical form. */
StatusCode qeviFilterDeblockingChroma_HorEdge_H264_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep,
                                                           const uint8_t* pAlpha, const uint8_t* pBeta,
                                                           const uint8_t* pThresholds, const uint8_t* pBs);
/* The two vertical edges of interleaved U/V 4:2:0 chroma, both components with the planar form's parameters. */
StatusCode qeviFilterDeblockingChroma_VerEdge_H264_8u_C2IR(uint8_t* pSrcDst, int32_t srcDstStep,
                                                           const uint8_t* pAlpha, const uint8_t* pBeta,
                                                           const uint8_t* pThresholds, const uint8_t* pBs);
/* The two horizontal edges of interleaved U/V 4:2:0 chroma; strong on chroma columns 0..3 (4..7) of edge 0 when pBs[0..1] (pBs[2..3]) are 4. */
StatusCode qeviFilterDeblockingChroma_HorEdge_H264_8u_C2IR(uint8_t* pSrcDst, int32_t srcDstStep,
                                                           const uint8_t* pAlpha, const uint8_t* pBeta,
                                                           const uint8_t* pThresholds, const uint8_t* pBs);
/* As the vertical _C2IR form with U and V apart: alpha and beta [0..1] U, [2..3] V; tc0 pThresholds[0..7] U, [8..15] V. */
StatusCode qeviFilterDeblockingChroma_VerEdge_H264_8u_C2I(const DeblockingParams* pParams);
/* As the horizontal _C2IR form with U and V apart, parameters as the vertical _C2I form. */
StatusCode qeviFilterDeblockingChroma_HorEdge_H264_8u_C2I(const DeblockingParams* pParams);
/* Rows 0..3 of the left chroma edge in an MBAFF frame, row y with pBs[y], pThresholds[y]; 0 at once if alpha or pBs[0..3] are 0. */
StatusCode qeviFilterDeblockingChroma_VerEdge_MBAFF_H264_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep,
                                                                 uint32_t alpha, uint32_t beta,
                                                                 const uint8_t* pThresholds, const uint8_t* pBs);
/* The two vertical edges of 8x16 planar 4:2:2 chroma, rows 4j..4j+3 of edge k with pBs[8k+j], pThresholds[4k+j]; bS 4 is strong on either. */
StatusCode qeviFilterDeblockingChroma422VerEdge_H264_8u_C1IR(const DeblockingParams* pParams);
/* The four horizontal edges of 8x16 planar 4:2:2 chroma, column pair j of edge k with pBs[4k+j]; all strong when pBs[4k] is 4. */
StatusCode qeviFilterDeblockingChroma422HorEdge_H264_8u_C1IR(const DeblockingParams* pParams);

/*
 * 16-bit deblocking. Every function takes one DeblockingParams16u and filters
 * the edges of its block in place, edge 0 first, with the geometry and the
 * parameter indexing of the 8-bit forms above; steps count samples, not bytes.
 * alpha, beta and tc0 are 16-bit values already scaled to the bit depth (the
 * 8-bit table value times 2^(bitDepth - 8)) and are used as they are. p0 and q0
 * are clamped to 0..2^bitDepth - 1, bitDepth below 1 acting as 1 and above 16
 * as 16. Each returns 0, or -8 (nothing written) when the record or one of its
 * pointers is null; the MBAFF forms then return 0 at once when pAlpha[0] is 0
 * or pBs[0..3] are all 0. A bS of 4 takes the strong filter where the
 * function's rule says so and the normal filter elsewhere.
 */
typedef struct DeblockingParams16u {
    uint16_t* pSrcDst;            /* first sample of the block, filtered in place */
    int32_t srcDstStep;           /* samples from one row to the next; may be negative */
    const uint16_t* pAlpha;       /* alpha values */
    const uint16_t* pBeta;        /* beta values */
    const uint16_t* pThresholds;  /* tc0 values */
    const uint8_t* pBs;           /* boundary strengths (bytes, as in the 8-bit forms) */
    int32_t bitDepth;             /* the largest sample value is 2^bitDepth - 1 */
} DeblockingParams16u;

/* The four vertical luma edges of a 16x16 macroblock; strong filter for every segment whose bS is 4. */
StatusCode qeviFilterDeblockingLumaVerEdge_H264_16u_C1IR(const DeblockingParams16u* pParams);
/* The four horizontal luma edges of a 16x16 macroblock; strong filter for every segment whose bS is 4. */
StatusCode qeviFilterDeblockingLumaHorEdge_H264_16u_C1IR(const DeblockingParams16u* pParams);
/* Rows 0..7 of the left luma edge in an MBAFF frame, row y with pBs[y/2], pThresholds[y/2], alpha and beta [0]. */
StatusCode qeviFilterDeblockingLumaVerEdgeMBAFF_H264_16u_C1IR(const DeblockingParams16u* pParams);
/* The two vertical edges of 8x8 planar 4:2:0 chroma; strong filter for each row pair whose bS is 4. */
StatusCode qeviFilterDeblockingChromaVerEdge_H264_16u_C1IR(const DeblockingParams16u* pParams);
/* The two horizontal edges of 8x8 planar 4:2:0 chroma; strong filter on all of edge 0 when pBs[0] is 4, never on edge 1. */
StatusCode qeviFilterDeblockingChromaHorEdge_H264_16u_C1IR(const DeblockingParams16u* pParams);
/* Rows 0..3 of the left chroma edge in an MBAFF frame, row y with pBs[y], pThresholds[y], alpha and beta [0]. */
StatusCode qeviFilterDeblockingChromaVerEdgeMBAFF_H264_16u_C1IR(const DeblockingParams16u* pParams);
/* The two vertical edges of 8x16 planar 4:2:2 chroma, as the 8-bit form; bS 4 is strong on either. */
StatusCode qeviFilterDeblockingChroma422VerEdge_H264_16u_C1IR(const DeblockingParams16u* pParams);
/* The four horizontal edges of 8x16 planar 4:2:2 chroma, as the 8-bit form; all strong when pBs[4k] is 4. */
StatusCode qeviFilterDeblockingChroma422HorEdge_H264_16u_C1IR(const DeblockingParams16u* pParams);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_H264_DEBLOCK_H */
