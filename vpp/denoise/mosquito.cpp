// Mosquito-noise denoiser: its state in one self-aligning allocation, the
// window grid and the two passes over it.
#include "vpp/denoise/mosquito.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "frame/common.h"
#include "frame/memory.h"
#include "frame/simd.h"

namespace qev {
namespace {

// Adding 15 and clearing the low four bits takes 17 to 32 and leaves 32 as it is; n must not be
// negative.
constexpr int64_t roundUp16(int64_t n) { return (n + 15) & ~int64_t{15}; }

// State and work record, three window-sized areas (144 + 144 + 64) and the
// slack that lets the block align itself.
constexpr int64_t kHeadBytes = 128;
constexpr int64_t kFixedBytes = kHeadBytes + 2 * kMosquitoWindowBytes + kMosquitoBlock * kMosquitoBlock + 15;
static_assert(kFixedBytes == 495);

// Leaves one column more than the w / 8 records a row that the indexing uses. A 64x64 region needs
// 9 * 9 * 20 = 1620 bytes, rounded up to 1632.
int64_t recordBytes(int64_t width, int64_t height) {
    return roundUp16((width / kMosquitoBlock + 1) * ownMosquitoRecordRows(height) * int64_t{sizeof(MosquitoBlockRecord)});
}

// Window starts along one axis: the first (0, -1 or -2 as the image allows
// before the region), the last allowed, and whether there are at least two.
struct GridAxis {
    int32_t first;
    // An upper bound for the start, not always a start itself: the loops step by 8 from first
    // while they are <= last.
    int32_t last;

    GridAxis(int32_t pos, int32_t length, int64_t imageLength) {
        // With two pixels available before the region, the first window starts at -2 and its inner
        // block at region pixel 0; at the image's edge the inner block starts at pixel 2.
        first = pos == 0 ? 0 : (pos == 1 ? -1 : -2);
        last = length - kMosquitoWindow;
        const int32_t r = last % kMosquitoBlock;
        // The remainder keeps the sign of last, so a length of 5 gives last = -7, r = -7 and p =
        // 15, which moves last to 8.
        const int32_t p = r != 0 ? kMosquitoBlock - r : 0;
        // A window at the moved last ends at pos + length + p, so the image must reach that far.
        // Length 64 at position 0 gives 52, and 56 once the image has 68 samples.
        if (int64_t{pos} + length + p <= imageLength) last += p;
    }
    bool enough() const { return last - first >= kMosquitoBlock; }
    // One past the last window start.
    int32_t end() const { return first + ((last - first) / kMosquitoBlock + 1) * kMosquitoBlock; }
};

// The part of [start, start + size) inside [0, limit).
struct Span {
    // Half open; to <= from means empty, as for a window starting beyond a very short region.
    int32_t from, to;
};
// A window at -2 in a region of 64 becomes {0, 10}.
Span clip(int32_t start, int32_t size, int32_t limit) {
    return {std::max(start, 0), std::min(start + size, limit)};
}

// A whole 12x12 window, each row as an 8-byte and a 4-byte move.
void copyWindow(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep) {
    for (int32_t i = 0; i < kMosquitoWindow; ++i) {
        const uint8_t* s = rowAt(pSrc, srcStep, i);
        uint8_t* d = rowAt(pDst, dstStep, i);
        simd::store8(d, simd::load8(s));
        simd::store4(d + 8, simd::load4(s + 8));
    }
}

// Both spans count from the region's origin and apply to source and destination alike; an empty
// one copies nothing.
void copyPart(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, Span rows, Span cols) {
    if (rows.to <= rows.from || cols.to <= cols.from) return;
    if (rows.to - rows.from == kMosquitoWindow && cols.to - cols.from == kMosquitoWindow) {
        copyWindow(rowAt(pSrc, srcStep, rows.from) + cols.from, srcStep, rowAt(pDst, dstStep, rows.from) + cols.from,
                   dstStep);
        return;
    }
    ownCopy_8u_C1R(rowAt(pSrc, srcStep, rows.from) + cols.from, srcStep, rowAt(pDst, dstStep, rows.from) + cols.from,
                   dstStep, RoiSize{cols.to - cols.from, rows.to - rows.from});
}

// Counts up to five neighbours: left, right and the three above, not those below. Positions
// outside the grid count as 0. The right neighbour's flag is ready only because pass 1 has
// finished the whole grid.
int32_t strongNeighbours(const MosquitoBlockRecord* blocks, int64_t row, int64_t col, int64_t nbx) {
    const auto strong = [&](int64_t r, int64_t c) { return blocks[r * nbx + c].strongEdge; };
    const bool left = col > 0, right = col + 1 < nbx;
    int32_t count = (left ? strong(row, col - 1) : 0) + (right ? strong(row, col + 1) : 0);
    if (row > 0) count += (left ? strong(row - 1, col - 1) : 0) + (right ? strong(row - 1, col + 1) : 0) + strong(row - 1, col);
    return count;
}

}  // namespace

namespace impl {

StatusCode qeviFilterDenoiseMosquitoInitAlloc_8u_C1(DenoiseMosquitoState** ppState, RoiSize roiSize) {
    if (ppState == nullptr) return QEV_ERR_NULL_PTR;
    if (roiSize.width < 1 || roiSize.height < 1) return QEV_ERR_SIZE;
    const int64_t blk = recordBytes(roiSize.width, roiSize.height);
    const int64_t pad = roundUp16((int64_t{roiSize.width} + 8) * (int64_t{roiSize.height} + 8));
    // Summed in 64 bits so that an oversized region is refused before the narrowing casts. A 64x64
    // region takes 5184 + 1632 + 495 = 7311 bytes.
    const int64_t total = pad + blk + kFixedBytes;
    if (total > INT32_MAX) return QEV_ERR_SIZE;

    auto* block = static_cast<uint8_t*>(ownMalloc_8u(static_cast<int32_t>(total)));
    if (block == nullptr) return QEV_ERR_NO_MEMORY;
    ownZero_8u(block, static_cast<int32_t>(total));
    const auto misalign = static_cast<size_t>(reinterpret_cast<uintptr_t>(block) & 15);
    // Moves up to the next multiple of 16, at most 15 bytes, which the slack in kFixedBytes
    // covers.
    uint8_t* base = block + (misalign != 0 ? 16 - misalign : 0);

    auto* state = new (base) DenoiseMosquitoState{};
    auto* work = new (base + sizeof(DenoiseMosquitoState)) DenoiseMosquitoWork{};
    state->width = roiSize.width;
    state->height = roiSize.height;
    state->blockWidth = kMosquitoBlock;
    state->blockHeight = kMosquitoBlock;
    // Comparisons with these limits are strict: a gradient of 13 makes an edge pixel, and five of
    // them make an edge block.
    state->edgeCountLimit = 4;
    state->edgeGradient = 12;
    state->strongGradient = 16;
    state->flatGradient = 4;
    state->extraLimit = 32;
    state->flatRatio = 1;
    // With a ratio of 1 this limit decides alone: 33 flat pixels leave at most 31 others in the
    // block.
    state->flatCountLimit = 32;
    state->changeHigh = 20;
    state->changedCountLimit = 2;
    state->changedSample = 16;
    state->changeLow = 6;
    state->pWork = work;
    // The state lies inside the block, possibly past its start, so the allocator's own pointer is
    // kept for the release.
    state->pAllocation = block;

    work->windowStride = kMosquitoWindow;
    work->labelStride = roiSize.width + 8;
    work->pBlocks = reinterpret_cast<MosquitoBlockRecord*>(base + kHeadBytes);
    // blk and pad are multiples of 16, so every area from here on stays 16-byte aligned.
    work->pLabels = base + kHeadBytes + blk;
    work->pRefWindow = work->pLabels + pad;
    work->pCurWindow = work->pRefWindow + kMosquitoWindowBytes;
    work->pPixelClass = work->pCurWindow + kMosquitoWindowBytes;
    *ppState = state;
    return QEV_OK;
}

StatusCode qeviFilterDenoiseMosquitoFree_8u_C1(DenoiseMosquitoState* pState) {
    if (pState == nullptr || pState->pAllocation == nullptr) return QEV_ERR_NULL_PTR;
    // This releases the state itself too, so pState is invalid afterwards.
    ownFree(pState->pAllocation);
    return QEV_OK;
}

StatusCode qeviFilterDenoiseMosquito_8u_C1R(const uint8_t* const* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                            RoiSize imageSize, const RoiRect* pRoi, DenoiseMosquitoState* pState) {
    if (pState == nullptr || pState->pWork == nullptr || pSrc == nullptr || pSrc[0] == nullptr || pSrc[1] == nullptr ||
        pDst == nullptr || pRoi == nullptr)
        return QEV_ERR_NULL_PTR;
    if (pState->width < 1 || pState->height < 1) return QEV_ERR_SIZE;
    const RoiRect roi = *pRoi;
    // The size must equal the one given at allocation, because the records and the label map were
    // sized for it.
    if (roi.x < 0 || roi.y < 0 || int64_t{roi.x} + roi.width > imageSize.width ||
        int64_t{roi.y} + roi.height > imageSize.height || roi.height != pState->height || roi.width != pState->width)
        return QEV_ERR_SIZE;
    const int32_t w = roi.width, h = roi.height;
    const GridAxis gx(roi.x, w, imageSize.width), gy(roi.y, h, imageSize.height);
    // Each axis needs two windows: 16 samples at position 0 fail in an image 16 wide but pass in
    // one 20 wide. Nothing has been written yet.
    if (!gx.enough() || !gy.enough()) return QEV_ERR_TOO_SMALL;

    DenoiseMosquitoWork& work = *pState->pWork;
    const uint8_t* ref = rowAt(pSrc[0], srcStep, roi.y) + roi.x;
    const uint8_t* cur = rowAt(pSrc[1], srcStep, roi.y) + roi.x;
    uint8_t* dst = rowAt(pDst, dstStep, roi.y) + roi.x;
    const int64_t nbx = w / kMosquitoBlock;
    // Pass 1 smooths pCurWindow in place, so pass 2 has to load the original samples again.
    const auto loadWindows = [&](int32_t ywin, int32_t xwin) {
        copyWindow(rowAt(cur, srcStep, ywin) + xwin, srcStep, work.pCurWindow, kMosquitoWindow);
        copyWindow(rowAt(ref, srcStep, ywin) + xwin, srcStep, work.pRefWindow, kMosquitoWindow);
    };

    // Records no window of this call writes are read as zeros.
    ownZero_8u(reinterpret_cast<uint8_t*>(work.pBlocks), static_cast<int32_t>(recordBytes(w, h)));

    // Pass 1 covers the whole grid before any filtering, since blocks to the right and below still
    // raise labels in this block. The label map needs no clearing: pass 2 reads labels of inner
    // pixels only, and those are rewritten here.
    for (int32_t ywin = gy.first; ywin <= gy.last; ywin += kMosquitoBlock) {
        for (int32_t xwin = gx.first; xwin <= gx.last; xwin += kMosquitoBlock) {
            loadWindows(ywin, xwin);
            const MosquitoPoint inner{xwin + 2, ywin + 2};
            ownMosquitoClassifyBlock_8u(pState, inner, work.pBlocks + ownMosquitoRecordIndex(inner, w));
        }
    }

    for (int32_t ywin = gy.first; ywin <= gy.last; ywin += kMosquitoBlock) {
        for (int32_t xwin = gx.first; xwin <= gx.last; xwin += kMosquitoBlock) {
            loadWindows(ywin, xwin);
            const MosquitoPoint inner{xwin + 2, ywin + 2};
            MosquitoBlockRecord& record = work.pBlocks[ownMosquitoRecordIndex(inner, w)];
            record.strongNeighbours =
                record.edgy != 0 ? 0 : strongNeighbours(work.pBlocks, ywin / kMosquitoBlock, xwin / kMosquitoBlock, nbx);
            // The copy precedes the filter, which replaces only some of the inner samples and
            // leaves the rest as copied.
            copyPart(cur, srcStep, dst, dstStep, clip(ywin, kMosquitoWindow, h), clip(xwin, kMosquitoWindow, w));
            if (record.edgy != 0 || record.strongNeighbours != 0)
                ownMosquitoFilterBlock_8u(rowAt(dst, dstStep, ywin) + xwin, dstStep, inner, pState, RoiSize{w, h});
        }
    }

    // What the grid does not reach is copied unfiltered: first the rows below at full width, then
    // the columns to the right above them. With 64 rows in a 64-row image the last window starts
    // at 48, so rows 56 to 63 are copied.
    const int32_t yEnd = gy.end(), xEnd = gx.end();
    if (yEnd < h) copyPart(cur, srcStep, dst, dstStep, Span{yEnd, h}, Span{0, w});
    if (yEnd > 0 && xEnd < w) copyPart(cur, srcStep, dst, dstStep, Span{0, std::min(yEnd, h)}, Span{xEnd, w});
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
