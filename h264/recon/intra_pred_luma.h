// 8-bit H.264 luma intra prediction kernels: 16x16 (clause 8.3.3), 4x4
// (clause 8.3.1.2) and 8x8 with its reference-sample filter (clause 8.3.2.2).
//
// Every kernel predicts in place at pSrcDst, whose row step is a signed byte
// count. The neighbours are read around the block: the row above (16 samples
// for 16x16; 4 plus 4 above-right for 4x4; 8 plus 8 above-right for 8x8), the
// column to the left and the sample above-left. A kernel given availability
// flags reads no neighbour the flags mark missing; the 16x16 vertical,
// horizontal and plane kernels read every neighbour their mode needs, so their
// callers refuse those modes when a neighbour is missing.
#pragma once

#include <cstdint>

#include "h264/recon/intra_ref8x8.h"
#include "h264/recon/mb_common.h"

namespace qev {

// ---------------------------------------------------------------- 16x16
void ownPredictIntra16x16Vertical_H264_8u(uint8_t* pSrcDst, int32_t step);
void ownPredictIntra16x16Horizontal_H264_8u(uint8_t* pSrcDst, int32_t step);
// topMissing / leftMissing nonzero: that neighbour is not read.
void ownPredictIntra16x16DC_H264_8u(uint8_t* pSrcDst, int32_t step, int32_t topMissing, int32_t leftMissing);
// Needs the row above, the left column and the sample above-left.
void ownPredictIntra16x16Plane_H264_8u(uint8_t* pSrcDst, int32_t step);

// ---------------------------------------------------------------- 4x4
// A 4x4 kernel takes IntraAvailableFlags (avail::kTop, kLeft, kTopLeft, kTopRight) and returns 0, or
// nonzero when a neighbour its mode needs was missing and 128 stood in for it.
// A missing above-right run next to an available row above repeats p[3, -1].
using Intra4x4PredKernel = int32_t (*)(uint8_t* pSrcDst, int32_t step, int32_t availability);

int32_t ownPredictIntra4x4Vertical_H264_8u(uint8_t* pSrcDst, int32_t step, int32_t availability);
int32_t ownPredictIntra4x4Horizontal_H264_8u(uint8_t* pSrcDst, int32_t step, int32_t availability);
int32_t ownPredictIntra4x4DC_H264_8u(uint8_t* pSrcDst, int32_t step, int32_t availability);
int32_t ownPredictIntra4x4DiagDownLeft_H264_8u(uint8_t* pSrcDst, int32_t step, int32_t availability);
int32_t ownPredictIntra4x4DiagDownRight_H264_8u(uint8_t* pSrcDst, int32_t step, int32_t availability);
int32_t ownPredictIntra4x4VerticalRight_H264_8u(uint8_t* pSrcDst, int32_t step, int32_t availability);
int32_t ownPredictIntra4x4HorizontalDown_H264_8u(uint8_t* pSrcDst, int32_t step, int32_t availability);
int32_t ownPredictIntra4x4VerticalLeft_H264_8u(uint8_t* pSrcDst, int32_t step, int32_t availability);
int32_t ownPredictIntra4x4HorizontalUp_H264_8u(uint8_t* pSrcDst, int32_t step, int32_t availability);

// Slots 0 to 8: the kernels in Intra4x4PredMode order; slots 9 to 11 are null
// and never called (every user refuses a mode above 8 first).
extern const Intra4x4PredKernel LumaIntra4x4PredTable[12];

// ---------------------------------------------------------------- 8x8
// Gathers the neighbours of the 8x8 block at pBlock by IntraAvailableFlags,
// substituting 128 (or p[7, -1] repeated for a missing above-right run), and
// applies the reference-sample filter of clause 8.3.2.2.1 to the available ones.
void ownGetIntra8x8RefSamples_H264_8u(Intra8x8RefSamples<>* pRef, const uint8_t* pBlock, int32_t step,
                                      int32_t availability);

void ownPredictIntra8x8DiagDownLeft_H264_8u(const Intra8x8RefSamples<>* pRef, uint8_t* pBlock, int32_t step);

// Any Intra8x8PredMode 0 to 8 from the filtered samples; availability (bits 1
// and 2) only decides which sums the DC mode takes.
void ownPredictIntra8x8_H264_8u(const Intra8x8RefSamples<>* pRef, uint8_t* pBlock, int32_t step, int32_t mode,
                                int32_t availability);

}  // namespace qev
