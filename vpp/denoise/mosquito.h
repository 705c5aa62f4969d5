// The mosquito-noise denoiser's state and the kernels of its two passes
// (internal to vpp/denoise).
//
// Windows are 12x12 buffers with rows 12 bytes apart; window position (i, j)
// is region pixel (ywin + i, xwin + j), and the window's inner 8x8 block sits at
// positions (2 .. 9, 2 .. 9). The label of region pixel (y, x) is the map byte
// at row y + 2, column x + 2: 0 plain, 1 next to an edge, 2 edge.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qevvc.h"
#include "qevvc/denoise.h"

namespace qev {

struct MosquitoBlockRecord {
    int32_t changed;           // the block differs strongly between the planes
    int32_t flat;              // the block is flat
    int32_t edgy;              // the block is an edge block
    int32_t strongEdge;        // the block holds a strong edge
    int32_t strongNeighbours;  // neighbours holding a strong edge (0 for an edge block)
};
static_assert(sizeof(MosquitoBlockRecord) == 20);

struct DenoiseMosquitoWork {
    uint8_t* pRefWindow;   // 144 bytes
    uint8_t* pCurWindow;   // 144 bytes
    uint8_t* pPixelClass;  // 64 bytes, one temporal class (0, 1, 2) per inner pixel
    MosquitoBlockRecord* pBlocks;
    uint8_t* pLabels;  // (W + 8) x (H + 8) bytes
    int32_t labelStride;
    int32_t windowStride;
};

// The window grid's fixed sizes.
constexpr int32_t kMosquitoBlock = 8;
constexpr int32_t kMosquitoWindow = kMosquitoBlock + 4;
constexpr int32_t kMosquitoWindowBytes = kMosquitoWindow * kMosquitoWindow;

// Block-record rows the state has room for: one per 8 rows and one more, and
// two for heights of 5 to 7, where an extended grid has a second window row.
constexpr int64_t ownMosquitoRecordRows(int64_t height) {
    return height >= 5 && height < kMosquitoBlock ? 2 : height / kMosquitoBlock + 1;
}

}  // namespace qev

struct DenoiseMosquitoState {
    int32_t width;
    int32_t height;
    int32_t blockWidth;
    int32_t blockHeight;
    int32_t edgeCountLimit;
    int32_t edgeGradient;
    int32_t strongGradient;
    int32_t flatGradient;
    int32_t extraLimit;
    int32_t flatRatio;
    int32_t flatCountLimit;
    int32_t changeHigh;
    int32_t changedCountLimit;
    int32_t changedSample;
    int32_t changeLow;
    qev::DenoiseMosquitoWork* pWork;
    void* pAllocation;
};
static_assert(sizeof(DenoiseMosquitoState) + sizeof(qev::DenoiseMosquitoWork) == 128);

namespace qev {

// A region position, column first.
struct MosquitoPoint {
    int32_t x;
    int32_t y;
};

// Record number of the window whose inner block starts at region (Y, X):
// quotients of the window position truncated toward zero, nbx = w / 8 records
// a row.
inline int64_t ownMosquitoRecordIndex(MosquitoPoint inner, int32_t regionWidth) {
    return int64_t{(inner.y - 2) / kMosquitoBlock} * (regionWidth / kMosquitoBlock) + (inner.x - 2) / kMosquitoBlock;
}

// Pass 1 on the loaded windows of the block at inner: the change count, the
// in-place binomial smoothing of pCurWindow, the Sobel gradients and the
// labels; fills the record's changed, flat, edgy and strongEdge. Label writes
// that fall outside the map are dropped.
void ownMosquitoClassifyBlock_8u(DenoiseMosquitoState* pState, MosquitoPoint inner, MosquitoBlockRecord* pRecord);

// Pass 2's filter of one loaded window: replaces the destination samples of the
// inner block's non-edge pixels of small or moderate change (outside the
// region's last two columns and rows). pDstWindow is the destination at the
// window's top-left pixel; innerPos = (xwin + 2, ywin + 2).
void ownMosquitoFilterBlock_8u(uint8_t* pDstWindow, int32_t dstStep, MosquitoPoint innerPos,
                               const DenoiseMosquitoState* pState, RoiSize regionSize);

// The pixel filters, on window centres (rows windowStride apart); each reads at
// most two samples beyond the centre in each direction.
uint8_t ownMosquitoWeightedMean3x3_8u(const uint8_t* pCentre, const DenoiseMosquitoState* pState);
uint8_t ownMosquitoMedianOfMedians_8u(const uint8_t* pCentre, const DenoiseMosquitoState* pState);
// pPair: the centre in the reference window, then in the current window.
uint8_t ownMosquitoTemporalMedian_8u(const uint8_t* const* pPair, const DenoiseMosquitoState* pState);
uint8_t ownMosquitoTemporalMeanMedian_8u(const uint8_t* const* pPair, const DenoiseMosquitoState* pState);

}  // namespace qev
