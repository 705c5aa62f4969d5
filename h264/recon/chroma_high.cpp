// High-bit-depth 4:2:0 chroma reconstruction of one macroblock: both 8x8
// chroma blocks from 32-bit coefficients on 16-bit samples (clauses 8.5.11 and
// 8.5.12), added to the prediction in the picture, or after an intra
// prediction (clause 8.3.4) of the whole blocks or of the blocks of a
// macroblock pair whose halves differ in left availability.
#include "h264/recon/chroma_pair.h"
#include "h264/recon/high_common.h"
#include "h264/recon/intra_pred_chroma_blocks.h"
#include "h264/recon/mb_common.h"
#include "qevvc.h"

namespace qev::impl {

StatusCode qeviReconstructChromaInter4x4_H264High_32s16u_IP2R(HighReconParams32s16u* pParams[2]) {
    if (const StatusCode st = ownCheckChromaPair32s16u(pParams, true); st != QEV_OK) return st;
    ownAddChromaPairResidual420_32s16u(pParams);
    return QEV_OK;
}

StatusCode qeviReconstructChromaIntra4x4_H264High_32s16u_IP2R(HighReconParams32s16u* pParams[2], int32_t mode,
                                                             uint32_t availability) {
    if (const StatusCode st = ownCheckChromaPair32s16u(pParams, true); st != QEV_OK) return st;
    if (const StatusCode st = ownCheckChromaIntraMode(mode, availability); st != QEV_OK) return st;
    const int32_t bitDepth = pParams[0]->bitDepth;
    ownPredictChromaPair<8>(pParams, mode, availability, highFillValue(bitDepth), highMaxSample(bitDepth));
    return qev::impl::qeviReconstructChromaInter4x4_H264High_32s16u_IP2R(pParams);
}

StatusCode qeviReconstructChromaIntraHalf4x4_H264High_32s16u_IP2R(HighReconParams32s16u* pParams[2], int32_t mode,
                                                                 uint32_t availabilityUpper,
                                                                 uint32_t availabilityLower) {
    if (const StatusCode st = ownCheckChromaPair32s16u(pParams, true); st != QEV_OK) return st;
    if (mode == 0)
        ownPredictChromaPairDc<8>(pParams, chromaHalvesNeighbours(availabilityUpper, availabilityLower),
                                  highFillValue(pParams[0]->bitDepth));
    else if (mode == 2 && (availabilityUpper & unavail::kTop) == 0)
        ownPredictChromaPairVertical<8>(pParams);
    else
        return kStatusIntraNeighbourMissing;
    return qev::impl::qeviReconstructChromaInter4x4_H264High_32s16u_IP2R(pParams);
}

}  // namespace qev::impl
