// Adaptive three-frame denoiser: its state with the reciprocal table, the
// checks of the denoising call, and the general path for any window.
#include "vpp/denoise/adaptive.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/common.h"
#include "frame/memory.h"
#include "qevvc/denoise.h"

namespace qev {
namespace {

// Entries of the reciprocal table for a largest half-size m: every count of
// three full windows, and 0.
constexpr int64_t reciprocalCount(int64_t m) {
    // With m = 1 the side is 3 and the count 28, so indices 0 to 27 are valid. Windows that differ
    // in width and height fit too, since m is the larger half-size.
    const int64_t side = 2 * m + 1;
    return 3 * side * side + 1;
}

// The largest half-size whose table (2 bytes an entry) stays within INT32_MAX bytes.
constexpr int32_t kMaxHalfSize = 9458;
static_assert(2 * reciprocalCount(kMaxHalfSize) <= INT32_MAX && 2 * reciprocalCount(kMaxHalfSize + 1) > INT32_MAX);

// 65535 / i rounded to nearest with halves up; 0 from 131071 on.
constexpr int64_t kLastNonZeroReciprocal = 131070;

void fillReciprocals(uint16_t* table, int64_t count) {
    // Entry 0 keeps the division below away from zero. ownDenoiseAdaptiveSample doesn't index it,
    // as its n includes at least the centre sample.
    table[0] = 1;
    const int64_t nonZeroEnd = std::min(count, kLastNonZeroReciprocal + 1);
    // Adding i before dividing by 2i rounds to nearest: i = 2 gives 131072 / 4 = 32768, and i =
    // 131070 gives exactly 1.
    for (int64_t i = 1; i < nonZeroEnd; ++i) table[i] = static_cast<uint16_t>((131070 + i) / (2 * i));
    // At most INT32_MAX bytes in all, so one call.
    if (count > nonZeroEnd)
        ownZero_8u(reinterpret_cast<uint8_t*>(table + nonZeroEnd), static_cast<int32_t>(2 * (count - nonZeroEnd)));
}

}  // namespace

// Averages the current frame's window with samples of the other two frames that resemble the
// centre sample. The caller must keep (y, x) inside the frame and pass a table built for
// half-sizes at least this large, because n can reach three full windows.
uint8_t ownDenoiseAdaptiveSample(const AdaptiveFrames& frames, int64_t y, int64_t x, int32_t nbWidth, int32_t nbHeight,
                                 int32_t threshold, int32_t mode, const uint16_t* pRecip) {
    // The window is cut at the frame edges, not at the region's, so it may read samples outside
    // the region. At y = 1 with nbHeight 3 it starts at row 0.
    const int64_t top = y - std::min<int64_t>(nbHeight, y),
                  bottom = y + std::min<int64_t>(nbHeight, frames.height - 1 - y);
    const int64_t left = x - std::min<int64_t>(nbWidth, x),
                  right = x + std::min<int64_t>(nbWidth, frames.width - 1 - x);
    const int32_t c = rowAt(frames.cur, frames.step, y)[x];
    uint64_t s0 = 0, s1 = 0, s2 = 0, n0 = 0, n2 = 0;
    for (int64_t r = top; r <= bottom; ++r) {
        const uint8_t* first = rowAt(frames.first, frames.step, r);
        const uint8_t* cur = rowAt(frames.cur, frames.step, r);
        const uint8_t* third = rowAt(frames.third, frames.step, r);
        for (int64_t k = left; k <= right; ++k) {
            s1 += cur[k];
            // Neighbours are compared with the current frame's centre c, not with their own
            // frame's centre. The test is strict, so a threshold of 0 or less accepts nothing and
            // the result is the current window's mean.
            if (std::abs(c - first[k]) < threshold) {
                s0 += first[k];
                ++n0;
            }
            if (std::abs(c - third[k]) < threshold) {
                s2 += third[k];
                ++n2;
            }
        }
    }
    const auto n1 = static_cast<uint64_t>((bottom - top + 1) * (right - left + 1));
    uint64_t total = s1, n = n1;
    // One match in either outer frame brings in both. A frame whose mode bit is clear then adds
    // its co-located sample with weight 1, even if that sample missed the threshold; a frame whose
    // bit is set adds its matches, possibly none.
    if (n0 + n2 != 0) {
        const uint64_t f = rowAt(frames.first, frames.step, y)[x], l = rowAt(frames.third, frames.step, y)[x];
        const bool firstWindow = (mode & 1) != 0, thirdWindow = (mode & 2) != 0;
        total += (firstWindow ? s0 : f) + (thirdWindow ? s2 : l);
        n += (firstWindow ? n0 : 1) + (thirdWindow ? n2 : 1);
    }
    // Multiplying by the 16-bit reciprocal replaces a division: total 900 over n = 9 gives 900 *
    // 7282 >> 16 = 100. Reciprocals of large counts are coarse, so the cap matters: 100000 samples
    // of 255 with reciprocal 1 would give 389, which doesn't fit a byte.
    return static_cast<uint8_t>(std::min<uint64_t>(255, (total * pRecip[n]) >> 16));
}

// Copies the region's samples that lie on the image's outermost rows and columns, which the filter
// loop skips. A region edge inside the image copies nothing; corners may be written twice with the
// same value.
void ownDenoiseAdaptiveCopyBorder(const uint8_t* pCur, int32_t srcStep, uint8_t* pDst, int32_t dstStep, RoiSize size,
                                  const RoiRect& roi) {
    const int64_t lastRow = int64_t{roi.y} + roi.height - 1, lastCol = int64_t{roi.x} + roi.width - 1;
    const RoiSize column{1, roi.height};
    if (roi.y == 0) ownCopy_8u(pCur + roi.x, pDst + roi.x, roi.width);
    if (lastRow == size.height - 1)
        ownCopy_8u(rowAt(pCur, srcStep, lastRow) + roi.x, rowAt(pDst, dstStep, lastRow) + roi.x, roi.width);
    if (roi.x == 0) ownCopy_8u_C1R(rowAt(pCur, srcStep, roi.y), srcStep, rowAt(pDst, dstStep, roi.y), dstStep, column);
    if (lastCol == size.width - 1)
        ownCopy_8u_C1R(rowAt(pCur, srcStep, roi.y) + lastCol, srcStep, rowAt(pDst, dstStep, roi.y) + lastCol, dstStep,
                       column);
}

namespace impl {

// Sizes in nbSize are half-sizes. The caller owns the returned state and releases it with the Free
// function. Size errors leave *ppState untouched, while a failed allocation sets it to null.
StatusCode qeviFilterDenoiseAdaptiveInitAlloc_8u_C1(DenoiseAdaptiveState** ppState, RoiSize roiSize, RoiSize nbSize) {
    if (ppState == nullptr) return QEV_ERR_NULL_PTR;
    if (roiSize.width < 1 || roiSize.height < 1 || nbSize.width < 1 || nbSize.height < 1) return QEV_ERR_SIZE;
    if (roiSize.width < nbSize.width || roiSize.height < nbSize.height) return QEV_ERR_SIZE;
    const int32_t m = std::max(nbSize.width, nbSize.height);
    // Must precede the table allocation, whose element count is narrowed to 32 bits.
    if (m > kMaxHalfSize) return QEV_ERR_SIZE;

    auto* state = static_cast<DenoiseAdaptiveState*>(ownMalloc_8u(sizeof(DenoiseAdaptiveState)));
    *ppState = state;
    if (state == nullptr) return QEV_ERR_NO_MEMORY;
    state->nbWidth = nbSize.width;
    state->nbHeight = nbSize.height;
    state->roiWidth = roiSize.width;
    state->roiHeight = roiSize.height;
    const int64_t count = reciprocalCount(m);
    state->pRecip = reinterpret_cast<uint16_t*>(ownMalloc_16s(static_cast<int32_t>(count)));
    if (state->pRecip == nullptr) {
        ownFree(state);
        *ppState = nullptr;
        return QEV_ERR_NO_MEMORY;
    }
    fillReciprocals(state->pRecip, count);
    return QEV_OK;
}

StatusCode qeviFilterDenoiseAdaptiveFree_8u_C1(DenoiseAdaptiveState* pState) {
    if (pState == nullptr) return QEV_ERR_NULL_PTR;
    // The table is reachable only through the state, so it goes first. The caller's own pointer is
    // not cleared.
    if (pState->pRecip != nullptr) {
        ownFree(pState->pRecip);
        pState->pRecip = nullptr;
    }
    ownFree(pState);
    return QEV_OK;
}

// Filters ppSrc[1] using ppSrc[0] and ppSrc[2]. Both pDst and the sources are addressed from the
// image origin, not the region's corner. On the general path pDst must not overlap the sources, as
// later windows reread earlier rows.
StatusCode qeviFilterDenoiseAdaptive_8u_C1R(const uint8_t* const* ppSrc, int32_t srcStep, uint8_t* pDst,
                                            int32_t dstStep, RoiSize size, const RoiRect* pRoi, RoiSize nbSize,
                                            int32_t threshold, int32_t mode, const DenoiseAdaptiveState* pState) {
    if (ppSrc == nullptr || pDst == nullptr || pState == nullptr || pRoi == nullptr) return QEV_ERR_NULL_PTR;
    if (ppSrc[0] == nullptr || ppSrc[1] == nullptr || ppSrc[2] == nullptr) return QEV_ERR_NULL_PTR;
    if (size.width < 1 || size.height < 1) return QEV_ERR_SIZE;
    const RoiRect roi = *pRoi;
    if (roi.width < 1 || roi.height < 1) return QEV_ERR_SIZE;
    if (nbSize.width < 1 || nbSize.height < 1) return QEV_ERR_SIZE;
    // The 64-bit sums keep a large offset plus width from overflowing before the comparison.
    if (roi.x < 0 || roi.y < 0 || int64_t{roi.x} + roi.width > size.width || int64_t{roi.y} + roi.height > size.height)
        return QEV_ERR_SIZE;
    // Matching half-sizes keep the reciprocal index inside the table. The region's position isn't
    // stored, so it may change between calls.
    if (nbSize.height != pState->nbHeight || nbSize.width != pState->nbWidth || roi.height != pState->roiHeight ||
        roi.width != pState->roiWidth)
        return QEV_ERR_SIZE;
    if (nbSize.width == 1 && nbSize.height == 1 && roi.width <= kAdaptive3x3MaxWidth)
        return ownDenoiseAdaptive3x3_8u_C1R(ppSrc, srcStep, pDst, dstStep, size, &roi, threshold, mode, pState->pRecip);
    // The unsigned cast also rejects negative modes. This return leaves pDst unwritten, and the
    // 3x3 path above receives mode before this check.
    if (static_cast<uint32_t>(mode) > 3) return QEV_WARN_MODE;

    const AdaptiveFrames frames{ppSrc[0], ppSrc[1], ppSrc[2], srcStep, size.width, size.height};
    // Processed samples: the region's samples off the image's border.
    const int64_t rowBegin = std::max(roi.y, 1),
                  rowEnd = std::min<int64_t>(int64_t{roi.y} + roi.height, size.height - 1);
    // An image one or two samples wide or high leaves these ranges empty, and the border copy
    // below then supplies the whole region.
    const int64_t colBegin = std::max(roi.x, 1), colEnd = std::min<int64_t>(int64_t{roi.x} + roi.width, size.width - 1);
    for (int64_t y = rowBegin; y < rowEnd; ++y) {
        uint8_t* dst = rowAt(pDst, dstStep, y);
        for (int64_t x = colBegin; x < colEnd; ++x)
            dst[x] =
                ownDenoiseAdaptiveSample(frames, y, x, nbSize.width, nbSize.height, threshold, mode, pState->pRecip);
    }
    ownDenoiseAdaptiveCopyBorder(ppSrc[1], srcStep, pDst, dstStep, size, roi);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
