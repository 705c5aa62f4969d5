/* MPEG-4 part 2 global motion compensation and sprite warping: the caller-kept
 * warping record, the global motion vector of a GMC macroblock, the luma and
 * chroma warps of one block, and the sprite brightness change. */
#ifndef QEVVC_MPEG4_WARP_H
#define QEVVC_MPEG4_WARP_H

#include "qevvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The record. The caller asks for the size, provides that many bytes at any
 * alignment and passes the start of its block to Init and to every reader;
 * the record lives at the first 16-byte-aligned address in the block, so it
 * must not be moved to a block aligned differently (modulo 16): initialise
 * the new block instead. Once Init has returned, the record is only read and
 * may serve any number of calls on any threads. Every reader refuses a block
 * that Init did not fill (-17).
 *
 * Warping points n (0 to 4): 0 no motion (the reference is copied), 1 a
 * translation, 2 and 3 the affine models, 4 the perspective model (static
 * sprites only). pDU and pDV hold the n decoded trajectories in half samples;
 * accuracy 0..3 selects positions in 1/2, 1/4, 1/8 or 1/16 sample. Sprite
 * type 1 is a static sprite, any other value GMC; rounding type and
 * quarter-sample flag are read as zero / non-zero; fcode 1..7 bounds the
 * global motion vectors to -(16 << fcode) .. (16 << fcode) - 1. The sprite
 * rectangle places the reference plane (its first sample is at (x, y)) and
 * gives its size; the VOP rectangle gives the origin of the warp and its size.
 * The chroma planes start at (x / 2, y / 2) of the sprite rectangle (divided
 * toward zero) and are (width + 1) / 2 by (height + 1) / 2.
 */

/* Writes 384, the bytes of a record block. -8 for a null pointer. */
StatusCode qeviWarpGetSize_MPEG4(int32_t* pSpecSize);

/* Checks, in this order, the first failure deciding, with nothing written:
 * pSpec, pSpriteRect or pVopRect null -8; n outside 0..4, n = 4 with a sprite
 * type other than 1, accuracy outside 0..3 or fcode outside 1..7 -11; a width
 * or height of either rectangle below 1 -6; pDU or pDV null with n >= 1 -8
 * (not read for n = 0); a model whose set-up does not fit the record's 32-bit
 * fields -11 (no input within the standard's field ranges comes near: it
 * takes sizes or positions around 2^26). The set-up is exact for every input. */
StatusCode qeviWarpInit_MPEG4(uint8_t* pSpec, const int32_t* pDU, const int32_t* pDV, int32_t numWarpingPoints,
                              int32_t spriteType, int32_t warpingAccuracy, int32_t roundingType,
                              int32_t quarterSample, int32_t fcode, const RoiRect* pSpriteRect,
                              const RoiRect* pVopRect);

/* The global motion vector of the GMC macroblock whose top-left luma sample is
 * (x, y): the mean displacement of its 256 samples, in half samples (quarter
 * samples with the quarter-sample flag), rounded to nearest with halves away
 * from zero and clipped to the fcode range; n = 0 gives (0, 0). x and y enter
 * the model as offsets from the VOP origin, and the origin itself is not
 * subtracted: with the origin at (0, 0), as in GMC VOPs, the vector is the
 * macroblock's mean displacement; for n = 1 it is (2 x0 + du[0], 2 y0 + dv[0])
 * half samples for a VOP origin (x0, y0). Checks: pGMV or pSpec null -8; a
 * block that Init did not fill, or a four-point record, -17. */
StatusCode qeviCalcGlobalMV_MPEG4(int32_t xOffset, int32_t yOffset, int16_t* pGMV, const uint8_t* pSpec);

/*
 * Warps. The rectangle gives the destination block's top-left position, in
 * luma samples for luma and chroma samples for chroma, in the frame of the
 * VOP and sprite rectangles, and its size; the block is written at the
 * destination pointer, row k at + k * step (steps signed). Each reference
 * pointer addresses the first sample of its plane, exactly width x height
 * samples, which are all that is read: positions outside take the edge
 * samples. A rectangle of width or height below 1 writes nothing.
 *
 * Every sample is placed by the model at a position in 1/s sample and
 * interpolated bilinearly from its four neighbours with the record's rounding
 * (rounding type for GMC, always 0 for static sprites). For n = 1 the luma
 * block moves by (du[0], dv[0]) half samples and the chroma blocks by the
 * rounded half of it; when the VOP origin's x (y) is odd, these chroma blocks
 * are sampled half a chroma sample away from the standard's
 * position, to the right (below) for a positive origin and to the left (above)
 * for a negative one, as their whole-sample part takes x0 / 2 truncated toward
 * zero. For n = 0 the block is the reference at its own position.
 *
 * Checks: any pointer null -8; a block that Init did not fill -17; nothing is
 * written then.
 */
StatusCode qeviWarpLuma_MPEG4_8u_C1R(const uint8_t* pSrcY, int32_t srcStepY, uint8_t* pDstY, int32_t dstStepY,
                                     const RoiRect* pRect, const uint8_t* pSpec);
/* Both chroma planes at once, at the same positions, each with its own steps. */
StatusCode qeviWarpChroma_MPEG4_8u_P2R(const uint8_t* pSrcCb, int32_t srcStepCb, const uint8_t* pSrcCr,
                                       int32_t srcStepCr, uint8_t* pDstCb, int32_t dstStepCb, uint8_t* pDstCr,
                                       int32_t dstStepCr, const RoiRect* pRect, const uint8_t* pSpec);

/* Scales the width x height region in place by the brightness change factor f
 * (percent, -112 to 1648): m = 1024 + 1024 f / 100 rounded to nearest with
 * halves away from zero, then every sample p becomes (p * m + 520) >> 10
 * clipped to 0..255 (the rounding term is 520, not 512). Checks: pSrcDst null
 * -8, f out of range -11. f = 0 or a width or height below 1 returns 0 with
 * the region untouched; the step is not tested. */
StatusCode qeviChangeSpriteBrightness_MPEG4_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep, int32_t width,
                                                    int32_t height, int32_t brightnessChangeFactor);

#ifdef __cplusplus
}
#endif

#endif /* QEVVC_MPEG4_WARP_H */
