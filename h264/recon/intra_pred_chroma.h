// H.264 8-bit 4:2:0 chroma intra prediction kernels (clause 8.3.4), for two
// planes that share one row step (P2R) and for one plane holding U and V
// interleaved byte by byte (C2R, U on the even bytes).
//
// Every kernel predicts the 8x8 block of both components in place from the
// reconstructed neighbours above and to the left of it. `unavailable` is an
// IntraUnavailableFlags value (a set bit marks the neighbour missing: 1 the
// left column, 4 the row above, 16 the sample above-left; other bits ignored).
// A kernel returns 0 when it predicted the block, nonzero when its mode needs a
// neighbour marked missing, in which case it writes nothing at all. The step is
// a signed byte distance between rows. Reads: the row above (8 samples per
// component, 16 bytes interleaved), the column to the left (1 sample per row and
// component, 2 bytes interleaved) and the sample above-left, each only when the
// mode uses it and the flags say it is there.
#pragma once

#include <cstdint>

#include "h264/recon/chroma_dc_rule.h"

namespace qev {

using ChromaIntraPredKernelP2R = int32_t (*)(uint8_t* pU, uint8_t* pV, int32_t step, uint32_t unavailable);
using ChromaIntraPredKernelC2R = int32_t (*)(uint8_t* pUV, int32_t step, uint32_t unavailable);

int32_t ownPredictIntraChromaDC_H264_8u_P2R(uint8_t* pU, uint8_t* pV, int32_t step, uint32_t unavailable);
int32_t ownPredictIntraChromaHorizontal_H264_8u_P2R(uint8_t* pU, uint8_t* pV, int32_t step, uint32_t unavailable);
int32_t ownPredictIntraChromaVertical_H264_8u_P2R(uint8_t* pU, uint8_t* pV, int32_t step, uint32_t unavailable);
int32_t ownPredictIntraChromaPlane_H264_8u_P2R(uint8_t* pU, uint8_t* pV, int32_t step, uint32_t unavailable);

int32_t ownPredictIntraChromaDC_H264_8u_C2R(uint8_t* pUV, int32_t step, uint32_t unavailable);
int32_t ownPredictIntraChromaHorizontal_H264_8u_C2R(uint8_t* pUV, int32_t step, uint32_t unavailable);
int32_t ownPredictIntraChromaVertical_H264_8u_C2R(uint8_t* pUV, int32_t step, uint32_t unavailable);
int32_t ownPredictIntraChromaPlane_H264_8u_C2R(uint8_t* pUV, int32_t step, uint32_t unavailable);

// Mode tables in intra_chroma_pred_mode order: 0 DC, 1 horizontal, 2 vertical,
// 3 plane. The caller guarantees a mode of 0..3.
extern const ChromaIntraPredKernelP2R ChromaIntraPredTableP2R[4];
extern const ChromaIntraPredKernelC2R ChromaIntraPredTableC2R[4];

// The table kernels pass the same left availability for both halves of a
// ChromaDcNeighbours value (chroma_dc_rule.h).

// DC and vertical prediction of both components with per-half left
// availability; they check nothing (vertical needs the row above).
void ownPredictIntraChromaDCHalves_H264_8u_P2R(uint8_t* pU, uint8_t* pV, int32_t step, ChromaDcNeighbours nb);
void ownPredictIntraChromaDCHalves_H264_8u_C2R(uint8_t* pUV, int32_t step, ChromaDcNeighbours nb);
void ownPredictIntraChromaVerticalCopy_H264_8u_P2R(uint8_t* pU, uint8_t* pV, int32_t step);
void ownPredictIntraChromaVerticalCopy_H264_8u_C2R(uint8_t* pUV, int32_t step);

// One-plane predictors behind the stand-alone 8x8 export; they check nothing.
void ownPredictIntraChroma8x8DC_H264_8u_C1R(uint8_t* p, int32_t step, ChromaDcNeighbours nb);
void ownPredictIntraChroma8x8Horizontal_H264_8u_C1R(uint8_t* p, int32_t step);
void ownPredictIntraChroma8x8Vertical_H264_8u_C1R(uint8_t* p, int32_t step);
void ownPredictIntraChroma8x8Plane_H264_8u_C1R(uint8_t* p, int32_t step);

}  // namespace qev
