// AVS 8x8 intra predictors, reached through the luma and chroma mode tables.
//
// A predictor fills the 8x8 block at pDst (signed row step in bytes) from the
// reconstructed samples around it: the row above (8 samples, then 8 above-
// right), the column to the left (8 samples, then 8 below-left) and the corner
// above-left. flags is an AvsNeighbourAvailability mask of unavailable
// neighbours; other bits are ignored. A predictor reads only the neighbours
// the flags leave available (the corner only when both the row above and the
// left column are), returns 1 when it has written the block, and 0, writing
// nothing, when a neighbour its mode needs is unavailable.
//
// Reference lines: A[0] is the corner (the first sample above when the left
// column is unavailable), A[1..8] the row above, A[9..16] the above-right
// samples or copies of A[8], A[17..] copies of A[16]; L likewise down the left
// side. Filtered: fa[i] = (A[i-1] + 2 A[i] + A[i+1] + 2) >> 2, fl[i] likewise.
#pragma once

#include <cstdint>

namespace qev {

// AvsNeighbourAvailability bits; a set bit marks the neighbour unavailable.
inline constexpr int32_t kAvsNoLeft = 1;
inline constexpr int32_t kAvsNoAbove = 4;
inline constexpr int32_t kAvsNoAboveRight = 32;
inline constexpr int32_t kAvsNoBelowLeft = 64;

using AvsIntraPredictor = int32_t (*)(uint8_t* pDst, int32_t step, int32_t flags);

// A[x+1]; needs the row above.
int32_t ownPredictIntra8x8Vertical_AVS_8u(uint8_t* pDst, int32_t step, int32_t flags);
// L[y+1]; needs the left column.
int32_t ownPredictIntra8x8Horizontal_AVS_8u(uint8_t* pDst, int32_t step, int32_t flags);
// (fa[x+1] + fl[y+1]) >> 1 with both, fa[x+1] or fl[y+1] with one, 128 with neither.
int32_t ownPredictIntra8x8DC_AVS_8u(uint8_t* pDst, int32_t step, int32_t flags);
// (fa[x+y+2] + fl[x+y+2]) >> 1; needs both.
int32_t ownPredictIntra8x8DownLeft_AVS_8u(uint8_t* pDst, int32_t step, int32_t flags);
// fa[x-y] above the diagonal, fl[y-x] below it, the corner filtered across
// both sides on it; needs both.
int32_t ownPredictIntra8x8DownRight_AVS_8u(uint8_t* pDst, int32_t step, int32_t flags);
// The chroma plane from the unfiltered neighbours; needs both.
int32_t ownPredictIntra8x8Plane_AVS_8u(uint8_t* pDst, int32_t step, int32_t flags);
// 128 everywhere; ignores the flags.
int32_t ownPredictIntra8x8Fill128_AVS_8u(uint8_t* pDst, int32_t step, int32_t flags);

// By luma mode & 7: 0 vertical, 1 horizontal, 2 DC, 3 down-left, 4 down-right, 5-7 fill 128.
inline constexpr AvsIntraPredictor AvsLumaIntraPredTable[8] = {
    ownPredictIntra8x8Vertical_AVS_8u,  ownPredictIntra8x8Horizontal_AVS_8u, ownPredictIntra8x8DC_AVS_8u,
    ownPredictIntra8x8DownLeft_AVS_8u,  ownPredictIntra8x8DownRight_AVS_8u,  ownPredictIntra8x8Fill128_AVS_8u,
    ownPredictIntra8x8Fill128_AVS_8u,   ownPredictIntra8x8Fill128_AVS_8u};

// By chroma mode & 3: 0 DC, 1 horizontal, 2 vertical, 3 plane.
inline constexpr AvsIntraPredictor AvsChromaIntraPredTable[4] = {
    ownPredictIntra8x8DC_AVS_8u, ownPredictIntra8x8Horizontal_AVS_8u, ownPredictIntra8x8Vertical_AVS_8u,
    ownPredictIntra8x8Plane_AVS_8u};

}  // namespace qev
