// AVS macroblock reconstruction: the coded 8x8 blocks of a macroblock, in
// cbp-bit order from the caller's coefficient run, added in place to the
// inter prediction already in the picture, or to the intra prediction made
// block by block from the samples finished before it.
#include "avs/block_recon.h"
#include "avs/intra_pred.h"
#include "avs/mb_layout.h"
#include "qevvc/avs_decode.h"

namespace qev {
namespace {

constexpr int32_t kCoeffsPerBlock = 64;
constexpr uint32_t kMaxLumaQp = 63;
constexpr uint32_t kMaxChromaQp = 51;

// QP is compared as unsigned, so a negative one fails the same test.
constexpr bool qpAbove(int32_t QP, uint32_t max) { return static_cast<uint32_t>(QP) > max; }

// The caller's coefficient run: each coded block takes the next 64 coefficients.
class CoeffRun {
public:
    explicit CoeffRun(int16_t** pp) : pp_(pp), next_(*pp) {}
    ~CoeffRun() { *pp_ = next_; }
    CoeffRun(const CoeffRun&) = delete;
    CoeffRun& operator=(const CoeffRun&) = delete;

    // Reconstructs the next block onto pBlock.
    void reconstruct(uint8_t* pBlock, int32_t step, int32_t numCoeff, int32_t QP) {
        ownReconstructBlock8x8_AVS_16s8u(next_, pBlock, step, numCoeff, QP);
        next_ += kCoeffsPerBlock;
    }

private:
    int16_t** pp_;
    int16_t* next_;
};

bool selected(int32_t cbp, int32_t bit) { return ((cbp >> bit) & 1) != 0; }

}  // namespace

namespace impl {

StatusCode qeviReconstructLumaInter_AVS_16s8u_C1R(int16_t** ppSrcCoeff, uint8_t* pSrcDst, int32_t step,
                                                  const int32_t* pNumCoeff, int32_t cbp, int32_t QP) {
    if (ppSrcCoeff == nullptr || pSrcDst == nullptr || *ppSrcCoeff == nullptr) return QEV_ERR_NULL_PTR;
    if (pNumCoeff == nullptr && (cbp & 15) != 0) return QEV_ERR_NULL_PTR;
    if (qpAbove(QP, kMaxLumaQp)) return QEV_ERR_RANGE;
    CoeffRun run(ppSrcCoeff);
    for (int32_t q = 0; q < 4; ++q)
        if (selected(cbp, q)) run.reconstruct(pSrcDst + ownAvsQuarterOffset(q, step), step, pNumCoeff[q], QP);
    return QEV_OK;
}

StatusCode qeviReconstructChromaInter_AVS_16s8u_C1R(int16_t** ppSrcCoeff, uint8_t* pSrcDstU, uint8_t* pSrcDstV,
                                                    int32_t step, const int32_t* pNumCoeff, int32_t cbp, int32_t QP) {
    if (ppSrcCoeff == nullptr || pSrcDstU == nullptr || pSrcDstV == nullptr || *ppSrcCoeff == nullptr)
        return QEV_ERR_NULL_PTR;
    if (pNumCoeff == nullptr && (cbp & 15) != 0) return QEV_ERR_NULL_PTR;
    if (qpAbove(QP, kMaxChromaQp)) return QEV_ERR_RANGE;
    CoeffRun run(ppSrcCoeff);
    // Bits 0 to 3: U upper, V upper, U lower, V lower.
    for (int32_t b = 0; b < 4; ++b) {
        if (!selected(cbp, b)) continue;
        uint8_t* plane = (b & 1) != 0 ? pSrcDstV : pSrcDstU;
        run.reconstruct(b >= 2 ? plane + ownAvsLowerBlockOffset(step) : plane, step, pNumCoeff[b], QP);
    }
    return QEV_OK;
}

StatusCode qeviReconstructLumaIntra_AVS_16s8u_C1R(int16_t** ppSrcCoeff, uint8_t* pSrcDst, int32_t step,
                                                  const int32_t* pPredModes, const int32_t* pNumCoeff, int32_t cbp,
                                                  int32_t QP, int32_t flags) {
    if (ppSrcCoeff == nullptr || pSrcDst == nullptr || *ppSrcCoeff == nullptr) return QEV_ERR_NULL_PTR;
    if (pPredModes == nullptr || (pNumCoeff == nullptr && (cbp & 15) != 0)) return QEV_ERR_NULL_PTR;
    if (qpAbove(QP, kMaxLumaQp)) return QEV_ERR_RANGE;
    CoeffRun run(ppSrcCoeff);
    for (int32_t q = 0; q < 4; ++q) {
        uint8_t* block = pSrcDst + ownAvsQuarterOffset(q, step);
        // A refused mode leaves the quarter as it was.
        AvsLumaIntraPredTable[pPredModes[q] & 7](block, step, ownAvsLumaQuarterFlags(flags, q));
        if (selected(cbp, q)) run.reconstruct(block, step, pNumCoeff[q], QP);
    }
    return QEV_OK;
}

StatusCode qeviReconstructChromaIntra_AVS_16s8u_C1R(int16_t** ppSrcCoeff, uint8_t* pSrcDstU, uint8_t* pSrcDstV,
                                                    int32_t step, int32_t predMode, const int32_t* pNumCoeff,
                                                    int32_t cbp, int32_t QP, int32_t flags) {
    if (ppSrcCoeff == nullptr || pSrcDstU == nullptr || pSrcDstV == nullptr || *ppSrcCoeff == nullptr)
        return QEV_ERR_NULL_PTR;
    if (pNumCoeff == nullptr && (cbp & 3) != 0) return QEV_ERR_NULL_PTR;
    if (qpAbove(QP, kMaxChromaQp)) return QEV_ERR_RANGE;
    CoeffRun run(ppSrcCoeff);
    const AvsIntraPredictor predict = AvsChromaIntraPredTable[predMode & 3];
    const int32_t chromaFlags = ownAvsChromaFlags(flags);
    uint8_t* const planes[2] = {pSrcDstU, pSrcDstV};
    for (int32_t b = 0; b < 2; ++b) {
        predict(planes[b], step, chromaFlags);
        if (selected(cbp, b)) run.reconstruct(planes[b], step, pNumCoeff[b], QP);
    }
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
