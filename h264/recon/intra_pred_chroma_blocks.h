// H.264 chroma intra prediction (clause 8.3.4) of one component block 8
// samples wide and Height (8 for 4:2:0, 16 for 4:2:2) rows tall, for 8-bit
// and 16-bit samples: the predictors of the chroma pair reconstruction.
//
// Every predictor writes the whole block in place at p (signed row step in
// samples, which for 8-bit samples are bytes), reading the row above (8
// samples, nothing to the right of it), the left column and the sample
// above-left only where its mode uses them. They check nothing: vertical needs
// the row above, horizontal the left column, plane all three; DC reads only
// the neighbours its ChromaDcNeighbours value allows and takes fill with
// neither. The plane mode clamps to 0..maxSample; its sums are exact for any
// 16-bit sample values.
#pragma once

#include <cstdint>
#include <type_traits>

#include "h264/recon/chroma_dc_rule.h"
#include "h264/recon/mb_common.h"
#include "qevvc.h"

namespace qev {

template <typename Sample, int32_t Height>
struct ChromaIntraPred {
    static void dc(Sample* p, int32_t step, ChromaDcNeighbours nb, uint32_t fill);
    static void horizontal(Sample* p, int32_t step);
    static void vertical(Sample* p, int32_t step);
    static void plane(Sample* p, int32_t step, int32_t maxSample);
    // intra_chroma_pred_mode 0 DC, 1 horizontal, 2 vertical, 3 plane, passed
    // by ownCheckChromaIntraMode for the IntraUnavailableFlags value.
    static void predict(Sample* p, int32_t step, int32_t mode, uint32_t unavailable, uint32_t fill,
                        int32_t maxSample);
};

extern template struct ChromaIntraPred<uint16_t, 8>;
extern template struct ChromaIntraPred<uint8_t, 16>;
extern template struct ChromaIntraPred<uint16_t, 16>;

// The neighbours of a DC prediction from one IntraUnavailableFlags value.
constexpr ChromaDcNeighbours chromaDcNeighbours(uint32_t unavailable) {
    const bool left = (unavailable & unavail::kLeft) == 0;
    return {(unavailable & unavail::kTop) == 0, left, left};
}

// The neighbours of the Half forms: the row above and the left column of the
// upper half from upper, the left column of the lower half from lower.
constexpr ChromaDcNeighbours chromaHalvesNeighbours(uint32_t upper, uint32_t lower) {
    return {(upper & unavail::kTop) == 0, (upper & unavail::kLeft) == 0, (lower & unavail::kLeft) == 0};
}

// Mode check of the full chroma intra forms: -117 when vertical lacks the row
// above, horizontal the left column, or plane any of the row above, the left
// column and the sample above-left; -11 for a mode outside 0..3.
constexpr StatusCode ownCheckChromaIntraMode(int32_t mode, uint32_t unavailable) {
    if ((mode == 2 && (unavailable & unavail::kTop)) || (mode == 1 && (unavailable & unavail::kLeft)) ||
        (mode == 3 && (unavailable & (unavail::kTop | unavail::kLeft | unavail::kTopLeft))))
        return kStatusIntraNeighbourMissing;
    if (static_cast<uint32_t>(mode) > 3u) return QEV_ERR_RANGE;
    return QEV_OK;
}

// Both components of a record pair predicted alike, each from its own plane.
template <int32_t Height, typename Record>
void ownPredictChromaPair(Record* const* records, int32_t mode, uint32_t unavailable, uint32_t fill,
                          int32_t maxSample) {
    using Sample = std::remove_pointer_t<decltype(records[0]->pSrcDst)>;
    for (int32_t c = 0; c < 2; ++c)
        ChromaIntraPred<Sample, Height>::predict(records[c]->pSrcDst, records[c]->step, mode, unavailable, fill,
                                                 maxSample);
}

template <int32_t Height, typename Record>
void ownPredictChromaPairDc(Record* const* records, ChromaDcNeighbours nb, uint32_t fill) {
    using Sample = std::remove_pointer_t<decltype(records[0]->pSrcDst)>;
    for (int32_t c = 0; c < 2; ++c) ChromaIntraPred<Sample, Height>::dc(records[c]->pSrcDst, records[c]->step, nb, fill);
}

template <int32_t Height, typename Record>
void ownPredictChromaPairVertical(Record* const* records) {
    using Sample = std::remove_pointer_t<decltype(records[0]->pSrcDst)>;
    for (int32_t c = 0; c < 2; ++c) ChromaIntraPred<Sample, Height>::vertical(records[c]->pSrcDst, records[c]->step);
}

}  // namespace qev
