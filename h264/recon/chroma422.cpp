// 4:2:2 chroma reconstruction of one macroblock: both 8x16 chroma blocks, from
// 16-bit coefficients on 8-bit samples (16s8u) or 32-bit coefficients on
// 16-bit samples of a high bit depth (32s16u), added to the prediction in the
// picture (clauses 8.5.11 and 8.5.12 with the 2x4 DC at QP + 3), or after an
// intra prediction (clause 8.3.4) of the whole blocks, or DC prediction for a
// macroblock pair whose halves differ in left availability.
#include "h264/recon/chroma_pair.h"
#include "h264/recon/high_common.h"
#include "h264/recon/intra_pred_chroma_blocks.h"
#include "h264/recon/mb_common.h"
#include "qevvc.h"

namespace qev::impl {

// Each entry point validates its arguments and returns the first failing status before any
// prediction or residual step runs. The two inter forms then add the residual to whatever samples
// the picture already holds, so the prediction must be in place when they are called. The intra
// forms write that prediction themselves and finish by calling the inter form of the same sample
// type, which makes the inter forms the common last stage.
StatusCode qeviReconstructChroma422Inter4x4_H264High_16s8u_IP2R(HighReconParams16s8u* pParams[2],
                                                                uint32_t dcLevelScaleU, uint32_t dcLevelScaleV) {
    if (const StatusCode st = ownCheckChromaPair16s8u(pParams); st != QEV_OK) return st;
    ownAddChromaPairResidual422_16s8u(pParams, dcLevelScaleU, dcLevelScaleV);
    return QEV_OK;
}

StatusCode qeviReconstructChroma422Inter4x4_H264High_32s16u_IP2R(HighReconParams32s16u* pParams[2],
                                                                 uint32_t dcLevelScaleU, uint32_t dcLevelScaleV) {
    // A failed check returns here, before the residual step touches either block.
    if (const StatusCode st = ownCheckChromaPair32s16u(pParams, false); st != QEV_OK) return st;
    ownAddChromaPairResidual422_32s16u(pParams, dcLevelScaleU, dcLevelScaleV);
    return QEV_OK;
}

StatusCode qeviReconstructChroma422Intra4x4_H264High_16s8u_IP2R(HighReconParams16s8u* pParams[2], int32_t mode,
                                                                uint32_t availability, uint32_t dcLevelScaleU,
                                                                uint32_t dcLevelScaleV) {
    if (const StatusCode st = ownCheckChromaPair16s8u(pParams); st != QEV_OK) return st;
    // The mode is judged together with the neighbour availability, and before prediction starts,
    // so a refused combination returns with no prediction written.
    if (const StatusCode st = ownCheckChromaIntraMode(mode, availability); st != QEV_OK) return st;
    // Prediction has to come first because the residual is added on top of it. 255 is the largest
    // 8-bit sample; plane prediction extrapolates and can overshoot it, whereas DC cannot.
    ownPredictChromaPair<16>(pParams, mode, availability, kIntraFillValue, 255);
    // The tail call runs the pair check a second time, and its status becomes the result.
    return qev::impl::qeviReconstructChroma422Inter4x4_H264High_16s8u_IP2R(pParams, dcLevelScaleU, dcLevelScaleV);
}

StatusCode qeviReconstructChroma422Intra4x4_H264High_32s16u_IP2R(HighReconParams32s16u* pParams[2], int32_t mode,
                                                                 uint32_t availability, uint32_t dcLevelScaleU,
                                                                 uint32_t dcLevelScaleV) {
    if (const StatusCode st = ownCheckChromaPair32s16u(pParams, false); st != QEV_OK) return st;
    if (const StatusCode st = ownCheckChromaIntraMode(mode, availability); st != QEV_OK) return st;
    // Read only once the pair check has passed; the first entry's depth sets the fill value and
    // sample maximum for both blocks.
    const int32_t bitDepth = pParams[0]->bitDepth;
    ownPredictChromaPair<16>(pParams, mode, availability, highFillValue(bitDepth), highMaxSample(bitDepth));
    return qev::impl::qeviReconstructChroma422Inter4x4_H264High_32s16u_IP2R(pParams, dcLevelScaleU, dcLevelScaleV);
}

StatusCode qeviReconstructChroma422IntraHalf4x4_H264High_16s8u_IP2R(HighReconParams16s8u* pParams[2], int32_t mode,
                                                                    uint32_t availabilityUpper,
                                                                    uint32_t availabilityLower,
                                                                    uint32_t dcLevelScaleU, uint32_t dcLevelScaleV) {
    if (const StatusCode st = ownCheckChromaPair16s8u(pParams); st != QEV_OK) return st;
    // Only mode 0, DC, is served when the halves have separate availability; any other mode is
    // refused before prediction.
    if (mode != 0) return kStatusIntraNeighbourMissing;
    // No sample maximum is passed, since a rounded mean cannot exceed its inputs: eight neighbours
    // of 255 give (2040 + 4) >> 3 = 255.
    ownPredictChromaPairDc<16>(pParams, chromaHalvesNeighbours(availabilityUpper, availabilityLower), kIntraFillValue);
    return qev::impl::qeviReconstructChroma422Inter4x4_H264High_16s8u_IP2R(pParams, dcLevelScaleU, dcLevelScaleV);
}

StatusCode qeviReconstructChroma422IntraHalf4x4_H264High_32s16u_IP2R(HighReconParams32s16u* pParams[2], int32_t mode,
                                                                     uint32_t availabilityUpper,
                                                                     uint32_t availabilityLower,
                                                                     uint32_t dcLevelScaleU, uint32_t dcLevelScaleV) {
    if (const StatusCode st = ownCheckChromaPair32s16u(pParams, false); st != QEV_OK) return st;
    // As in the 8-bit form, a nonzero mode reports a missing neighbour and leaves the prediction
    // and residual steps unrun.
    if (mode != 0) return kStatusIntraNeighbourMissing;
    // The two availability masks stay separate arguments up to this point, where they are merged
    // into one neighbour description for both blocks.
    ownPredictChromaPairDc<16>(pParams, chromaHalvesNeighbours(availabilityUpper, availabilityLower),
                               highFillValue(pParams[0]->bitDepth));
    return qev::impl::qeviReconstructChroma422Inter4x4_H264High_32s16u_IP2R(pParams, dcLevelScaleU, dcLevelScaleV);
}

}  // namespace qev::impl
