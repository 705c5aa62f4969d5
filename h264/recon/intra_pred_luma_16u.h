// 16-bit-sample H.264 luma intra prediction kernels of the high-bit-depth
// reconstruction exports: 16x16 (clause 8.3.3), 4x4 (clause 8.3.1.2) and 8x8
// with its reference-sample filter (clause 8.3.2.2).
//
// Every kernel predicts in place at pSrcDst, whose row step is a signed count
// of samples. The neighbours are read around the block as in the 8-bit
// kernels (intra_pred_luma.h); a kernel given availability flags reads no
// neighbour the flags mark missing and puts the fill value in its place. The
// 16x16 vertical, horizontal and plane kernels read every neighbour their mode
// needs, so their callers refuse those modes when a neighbour is missing. The
// averages and sums are exact for any 16-bit sample value.
#pragma once

#include <cstdint>

#include "h264/recon/intra_ref8x8.h"

namespace qev {

// ---------------------------------------------------------------- 16x16
void ownPredictIntra16x16Vertical_H264_16u(uint16_t* pSrcDst, int32_t step);
void ownPredictIntra16x16Horizontal_H264_16u(uint16_t* pSrcDst, int32_t step);
// topMissing / leftMissing nonzero: that neighbour is not read; fill when both are.
void ownPredictIntra16x16DC_H264_16u(uint16_t* pSrcDst, int32_t step, int32_t topMissing, int32_t leftMissing,
                                     uint16_t fill);
// Needs the row above, the left column and the sample above-left; clamps to 0..maxSample.
void ownPredictIntra16x16Plane_H264_16u(uint16_t* pSrcDst, int32_t step, int32_t maxSample);

// ---------------------------------------------------------------- 4x4
// IntraAvailableFlags in; returns 0, or nonzero when a neighbour the mode needs
// was missing and fill stood in for it. A missing above-right run repeats p[3, -1].
using Intra4x4PredKernel16u = int32_t (*)(uint16_t* pSrcDst, int32_t step, int32_t availability, uint16_t fill);

// The nine kernels in Intra4x4PredMode order.
extern const Intra4x4PredKernel16u LumaIntra4x4PredTable16u[9];

// ---------------------------------------------------------------- 8x8
void ownGetIntra8x8RefSamples_H264_16u(Intra8x8RefSamples<uint16_t>* pRef, const uint16_t* pBlock, int32_t step,
                                       int32_t availability, uint16_t fill);

// Any Intra8x8PredMode 0 to 8 from the filtered samples; availability (bits 1
// and 2) only decides which sums the DC mode takes, fill its value with neither.
void ownPredictIntra8x8_H264_16u(const Intra8x8RefSamples<uint16_t>* pRef, uint16_t* pBlock, int32_t step,
                                 int32_t mode, int32_t availability, uint16_t fill);

}  // namespace qev
