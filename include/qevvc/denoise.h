/* Denoisers. */
#ifndef QEVVC_DENOISE_H
#define QEVVC_DENOISE_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Edge-preserving smoothing of the region *pRoi of an 8-bit one-channel image
 * of size.width x size.height samples (pSrc and pDst at row 0, column 0 of
 * their planes, steps in bytes). Edges are found on the 3x3 box means of the
 * source (coordinates clamped to the image's inner samples) with a Roberts
 * cross: a sample is an edge when either diagonal difference of the means at
 * it and its lower-right neighbours reaches threshold, when threshold is 0 or
 * less, or when it lies in the image's last row or column. Every other region
 * sample not on the image's outer border becomes the mean of the non-edge
 * samples of its 3x3 block (the centre included): min(255, (T * R[n]) >> 16)
 * for n samples of sum T, R[n] being 65536 / n rounded (65535 for n = 1, so
 * one, three, five or seven equal samples v give v - 1). Edges and samples on
 * the image's border keep their source values. Only region samples of the
 * destination are written; the source is read only inside the image. pWork is
 * caller memory of at least 2 * (h + 3) * (w + 3) bytes for a region of w by h;
 * its contents on return are of no use to the caller. The destination must not
 * overlap the source.
 * Checks, the first failure deciding, with nothing written: a null pointer
 * QEV_ERR_NULL_PTR; an image width or height below 1 QEV_ERR_SIZE; a region
 * height below 3 QEV_ERR_TOO_SMALL; a region with x or y below 0, a width below
 * 1 or reaching past the image (or wider than INT32_MAX - 3) QEV_ERR_SIZE;
 * srcStep below 1 QEV_ERR_STEP; no memory for the box filter's row buffer
 * QEV_ERR_NO_MEMORY.
 */
StatusCode qeviFilterDenoiseSmooth_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                          RoiSize size, const RoiRect* pRoi, int32_t threshold, uint8_t* pWork);

/*
 * State of the adaptive denoiser, built by qeviFilterDenoiseAdaptiveInitAlloc_8u_C1
 * and released by qeviFilterDenoiseAdaptiveFree_8u_C1. nbWidth and nbHeight
 * are the neighbourhood's half-sizes (the window spans 2 * nbWidth + 1 columns
 * and 2 * nbHeight + 1 rows), roiWidth and roiHeight the size of the regions
 * every denoising call must use. pRecip holds 3 * (2m + 1)^2 + 1 entries,
 * m = max(nbWidth, nbHeight): entry 0 is 1, entry i is 65535 / i rounded to
 * nearest with halves up, (131070 + i) / (2i), which is 0 above 131070.
 * The denoiser only reads the record, so several calls may share it.
 */
typedef struct DenoiseAdaptiveState {
    int32_t nbWidth;
    int32_t nbHeight;
    int32_t roiWidth;
    int32_t roiHeight;
    uint16_t* pRecip;
} DenoiseAdaptiveState;

/*
 * Allocates and fills a state for regions of roiSize and half-sizes nbSize.
 * Checks, the first failure deciding: ppState null QEV_ERR_NULL_PTR; a region
 * or half-size below 1, a region smaller than the half-size in either
 * dimension, or a table of more than INT32_MAX bytes (m above 9458)
 * QEV_ERR_SIZE, with nothing allocated and *ppState unchanged. No memory:
 * QEV_ERR_NO_MEMORY with *ppState null and nothing kept.
 */
StatusCode qeviFilterDenoiseAdaptiveInitAlloc_8u_C1(DenoiseAdaptiveState** ppState, RoiSize roiSize, RoiSize nbSize);

/* Releases the table (when pRecip is not null) and the record; QEV_ERR_NULL_PTR
 * for a null pState. */
StatusCode qeviFilterDenoiseAdaptiveFree_8u_C1(DenoiseAdaptiveState* pState);

/*
 * Adaptive three-frame denoiser of the region *pRoi of 8-bit planes of
 * size.width x size.height. ppSrc[0] is the first frame, ppSrc[1] the current
 * one, ppSrc[2] the third; they share srcStep, the destination has dstStep
 * (bytes). Region samples not on the image's border are denoised over a window
 * of half-sizes nbSize cut at the image's edges (never at the region's): S1 and
 * N1 are the sum and count of the current frame's window; S0, N0 (first frame)
 * and S2, N2 (third frame) those of the samples s with |c - s| < threshold, c
 * being the current centre sample (a threshold of 0 or less matches nothing).
 * With R the state's reciprocals, the result is (S1 * R[N1]) >> 16 when
 * N0 + N2 = 0, else (T * R[n]) >> 16 saturated to 255, with F and L the first
 * and third frames' co-located samples and, by mode:
 *   0: T = F + L + S1,   n = N1 + 2
 *   1: T = S0 + L + S1,  n = N0 + N1 + 1
 *   2: T = F + S2 + S1,  n = N2 + N1 + 1
 *   3: T = S0 + S2 + S1, n = N0 + N2 + N1
 * (sums in 64 bits). Equal flat frames of value v >= 1 give v in mode 0 and
 * v - 1 in modes 1 to 3 (the rounded reciprocals). Region samples on the
 * image's border are copied from the current frame. Only region samples of
 * the destination are written; the destination must not overlap a source.
 * Checks, the first failure deciding, with nothing written: ppSrc, pDst,
 * pState, pRoi, then any plane pointer null QEV_ERR_NULL_PTR; an image size,
 * region size or half-size below 1, a region with x or y below 0 or reaching
 * past the image, or a region size or half-size other than the state's
 * QEV_ERR_SIZE; mode outside 0 to 3 QEV_WARN_MODE.
 */
StatusCode qeviFilterDenoiseAdaptive_8u_C1R(const uint8_t* const* ppSrc, int32_t srcStep, uint8_t* pDst,
                                            int32_t dstStep, RoiSize size, const RoiRect* pRoi, RoiSize nbSize,
                                            int32_t threshold, int32_t mode, const DenoiseAdaptiveState* pState);

/*
 * Parameters of the CAST denoisers: ten bytes, in this order, all compared as
 * unsigned values. The caller owns the record; the denoisers only read it.
 *   motionThreshold            16   a sample moves when |cur - prev| > this
 *   motionCountThreshold        0   a block moves when its count of moving samples > this
 *   edgeThreshold               8   an edge-plane value > this marks an edge sample
 *   blockWidth                  4   block width in samples of one component (not 0)
 *   blockHeight                 4   block height in rows (not 0)
 *   edgeCentreWeight          128   centre weight (of 256) in the similarity filter at edges
 *   flatCentreWeight           16   centre weight elsewhere
 *   lumaSimilarityThreshold    12   a neighbour takes part when |s - c| < this (plane, luma)
 *   chromaSimilarityThreshold   6   the same for U and V
 *   initialBlockWeight        192   history fill without a previous frame; the weight of
 *                                   static blocks with a previous frame and no history
 */
typedef struct DenoiseCastParams {
    uint8_t motionThreshold;
    uint8_t motionCountThreshold;
    uint8_t edgeThreshold;
    uint8_t blockWidth;
    uint8_t blockHeight;
    uint8_t edgeCentreWeight;
    uint8_t flatCentreWeight;
    uint8_t lumaSimilarityThreshold;
    uint8_t chromaSimilarityThreshold;
    uint8_t initialBlockWeight;
} DenoiseCastParams;

/* Writes the defaults 16, 0, 8, 4, 4, 128, 16, 12, 6, 192; QEV_ERR_NULL_PTR for null. */
StatusCode qeviFilterDenoiseCASTInit(DenoiseCastParams* pParams);

/*
 * CAST denoiser of one 8-bit plane of roiSize (the current frame pSrc, the
 * optional previous frame pSrcPrev with the same step, the edge plane pEdge and
 * the destination pDst). A null pParams means the defaults. The plane is cut
 * into blockWidth x blockHeight blocks in raster order; the last column and
 * row of blocks may be cut by the plane's edges. pHistory (optional) holds one
 * weight byte per block, entry by * blocksAcross + bx, at least
 * ceil(width / blockWidth) * ceil(height / blockHeight) bytes, kept by the
 * caller from call to call.
 * Without a previous frame the history's entries are set to initialBlockWeight
 * and every sample goes through the similarity filter. With one, each block's
 * moving samples are counted (missing columns and rows of a cut block repeat
 * its last inside column and row); a block is moving when the count exceeds
 * motionCountThreshold. A moving block's entry h becomes 128 if h < 128, else
 * h >> 1, and its samples go through the similarity filter. A static block's
 * weight w is 128 if h < 128, else min(h + 4, 200), and is stored (without a
 * history w = initialBlockWeight); its samples become
 * (cur * 256 + (prev - cur) * w + 128) >> 8, and with w = 0 its destination
 * samples are left as they were.
 * Similarity filter at (x, y), c the current sample: of the nine samples
 * around it (the centre included, coordinates clamped into the plane), those
 * with |s - c| < lumaSimilarityThreshold take part; with none, the result is
 * c; otherwise mean = (sum + n / 2) / n for n of them, a = edgeCentreWeight
 * where the edge value exceeds edgeThreshold, else flatCentreWeight, and the
 * result is (c * a + mean * (256 - a) + 128) >> 8.
 * Only samples of the plane are written and all are read from the current and
 * previous frames, never from the destination, which must overlap neither.
 * Checks, with nothing written and the history untouched: pSrc, pEdge or pDst
 * null QEV_ERR_NULL_PTR; a width or height below 1, or (after the defaults
 * replace a null record) a blockWidth or blockHeight of 0 QEV_ERR_SIZE.
 */
StatusCode qeviFilterDenoiseCAST_8u_C1R(const uint8_t* pSrc, const uint8_t* pSrcPrev, int32_t srcStep,
                                        const uint8_t* pEdge, int32_t edgeStep, RoiSize roiSize, uint8_t* pDst,
                                        int32_t dstStep, uint8_t* pHistory, const DenoiseCastParams* pParams);

/*
 * The CAST denoiser on an interleaved 4:2:2 picture of roiSize pixels (rows of
 * 2 * width bytes: Y0 U Y1 V per pixel pair; the width must be even). The
 * edge plane has one byte per picture byte. The picture is cut into groups of
 * 2 * blockWidth pixels by blockHeight rows, each holding four component
 * blocks of blockWidth samples: the luma of its first and of its last
 * blockWidth pixels, its U and its V samples. Every component block follows
 * the rules of qeviFilterDenoiseCAST_8u_C1R on its own samples: its motion
 * count (a luma block with no sample inside repeats the row's last luma
 * sample), its history entry, its blend or filter. Entry k of group g in block
 * row r is (r * groupsAcross + g) * 4 + k, k = 0 first luma block, 1 U,
 * 2 last luma block, 3 V; the history holds at least
 * 4 * ceil(width / (2 * blockWidth)) * ceil(height / blockHeight) bytes. The
 * filter's neighbours are the same component's samples (luma 2 bytes apart, U
 * and V 4), clamped to the row's first and last sample of that component, and
 * U and V use chromaSimilarityThreshold.
 * Checks as for the one-plane form, plus an odd width QEV_ERR_SIZE.
 */
StatusCode qeviFilterDenoiseCASTYUV422_8u_C2R(const uint8_t* pSrc, const uint8_t* pSrcPrev, int32_t srcStep,
                                              const uint8_t* pEdge, int32_t edgeStep, RoiSize roiSize, uint8_t* pDst,
                                              int32_t dstStep, uint8_t* pHistory, const DenoiseCastParams* pParams);

/*
 * Working state of the mosquito-noise denoiser for regions of one size: the
 * region size, fixed tuning values, per-block records, a per-pixel label map
 * and three small window buffers, all in one zeroed allocation. Its layout is
 * internal; callers only hold the pointer.
 */
typedef struct DenoiseMosquitoState DenoiseMosquitoState;

/*
 * Allocates a state for regions of roiSize (W x H): one zeroed block of
 * (W + 8)(H + 8) and (W / 8 + 1)(R + 1) * 20 bytes, each rounded up to a
 * multiple of 16, plus 495 (R = H / 8, or 1 for a height of 5 to 7); 623 bytes
 * for 1 x 1, 7311 for 64 x 64. Checks, the first failure deciding: ppState
 * null QEV_ERR_NULL_PTR; W or H below 1, or a block of more than INT32_MAX
 * bytes QEV_ERR_SIZE, with nothing allocated; no memory QEV_ERR_NO_MEMORY. On
 * failure *ppState is not written and nothing is kept.
 */
StatusCode qeviFilterDenoiseMosquitoInitAlloc_8u_C1(DenoiseMosquitoState** ppState, RoiSize roiSize);

/* Releases the state's block; QEV_ERR_NULL_PTR, releasing nothing, for a null
 * state or a state that holds no block. */
StatusCode qeviFilterDenoiseMosquitoFree_8u_C1(DenoiseMosquitoState* pState);

/*
 * Removes the ringing of block coding around edges in the region *pRoi of the
 * current plane pSrc[1], measured against the reference plane pSrc[0] (both
 * planes at the image's top-left sample, sharing srcStep, image of
 * imageSize), into the same region of pDst. The region is covered with 12x12
 * windows on an 8x8 grid of inner blocks: the windows start 0, 1 or 2 columns
 * (rows) left of (above) the region as the image allows, and the last one may
 * reach up to 7 samples past its right (bottom) edge when the image has them.
 * A first pass classifies every inner block (changed, flat, edge block,
 * strong edge) and labels edge pixels; a second copies the current plane to
 * the destination window by window and smooths the non-edge pixels of edge
 * blocks, and of blocks next to a strong edge, with one of four 3x3 or 5x5
 * filters chosen by how much each pixel differs from the reference. The
 * region's last two columns and rows are never filtered, and each window's
 * copy rewrites the last two columns and rows of the block before it, so
 * filtered values remain in the top-left 6x6 of each block. Only region
 * samples of the destination are written. Every call gives what it gives on a
 * freshly allocated state.
 * Checks, the first failure deciding, with nothing written: pState, its work
 * record, pSrc, pSrc[0], pSrc[1], pDst or pRoi null QEV_ERR_NULL_PTR; a state
 * size below 1 QEV_ERR_SIZE; x or y below 0, a region reaching past the image
 * or a region size other than the state's QEV_ERR_SIZE; fewer than two windows
 * in either direction QEV_ERR_TOO_SMALL.
 */
StatusCode qeviFilterDenoiseMosquito_8u_C1R(const uint8_t* const* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                            RoiSize imageSize, const RoiRect* pRoi, DenoiseMosquitoState* pState);

#ifdef __cplusplus
}
#endif

#endif
