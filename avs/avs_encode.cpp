// AVS intra mode decision: each 8x8 block (or the U and V pair) is predicted
// in the reconstruction picture with every mode its neighbours allow, rated by
// the subtract-and-SAD of the source against it, and coded with the cheapest
// mode through the decoder's own predictors, forward quantization and block
// reconstruction, so the picture ends as a decoder built on this library
// rebuilds it.
#include <cstdint>

#include "avs/block_recon.h"
#include "avs/intra_pred.h"
#include "avs/mb_layout.h"
#include "avs/transform_fwd.h"
#include "me/block_diff.h"
#include "qevvc/avs_encode.h"

namespace qev {
namespace {

constexpr int32_t kCoeffsPerBlock = 64;
constexpr int32_t kResidualStep = 8 * sizeof(int16_t);  // 64 residuals in raster order
constexpr uint32_t kMaxLumaQp = 63;
constexpr uint32_t kMaxChromaQp = 51;
constexpr int32_t kLumaModesTried = 5;  // modes 5 to 7 only repeat the value 128
constexpr int32_t kChromaModesTried = 4;
constexpr int32_t kLumaDC = 2;
constexpr int32_t kChromaDC = 0;

constexpr bool qpAbove(int32_t QP, uint32_t max) { return static_cast<uint32_t>(QP) > max; }

// N 8x8 blocks predicted with one mode and rated together (one luma quarter,
// or chroma U and V), each residual in its own 64-coefficient slot.
template <int N>
struct IntraBlocks {
    const uint8_t* src[N];
    uint8_t* dst[N];
    int16_t* residual[N];
    int32_t srcStep, dstStep, flags;

    // Predicts every block; the last block's result tells whether the mode ran
    // (the flags are the same for all).
    bool predict(AvsIntraPredictor predictor) const {
        int32_t done = 0;
        for (int i = 0; i < N; ++i) done = predictor(dst[i], dstStep, flags);
        return done != 0;
    }

    // The residuals source - prediction and the sum of their magnitudes.
    uint32_t subtract() const {
        uint32_t total = 0;
        for (int i = 0; i < N; ++i) {
            uint32_t sad = 0;
            impl::qeviSubSAD8x8_8u16s_C1R(src[i], srcStep, dst[i], dstStep, residual[i], kResidualStep, &sad);
            total += sad;
        }
        return total;
    }
};

// The mode below `modes` with the smallest sum (the lowest one among equal
// sums; `fallback`, which always runs, when no mode ran), with the blocks left
// holding its prediction and the slots its residuals. A predictor writes
// nothing when it refuses, so when the chosen mode was the last to run its
// prediction and residuals are still in place.
template <int N>
int32_t chooseMode(const IntraBlocks<N>& blocks, const AvsIntraPredictor* table, int32_t modes, int32_t fallback) {
    uint32_t best = UINT32_MAX;
    int32_t bestMode = fallback, lastRun = -1;
    for (int32_t m = 0; m < modes; ++m) {
        if (!blocks.predict(table[m])) continue;
        lastRun = m;
        const uint32_t sad = blocks.subtract();
        if (sad < best) {
            best = sad;
            bestMode = m;
        }
    }
    if (bestMode != lastRun) {
        blocks.predict(table[bestMode]);
        blocks.subtract();
    }
    return bestMode;
}

// Quantizes a residual into the next free coefficient block (in place when it
// is there already); when a level is nonzero, reconstructs the predicted
// block from it and moves the free block on. Returns whether it did.
bool codeBlock(const int16_t* residual, int16_t*& next, uint8_t* block, int32_t step, int32_t QP) {
    int32_t count = 0;
    impl::qeviTransformQuant8x8Fwd_AVS_16s_C1(residual, next, &count, QP, 1);
    if (count == 0) return false;
    ownReconstructBlock8x8_AVS_16s8u(next, block, step, count, QP);
    next += kCoeffsPerBlock;
    return true;
}

}  // namespace

namespace impl {

StatusCode qeviDisassembleLumaIntra_AVS_16s8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                                  int16_t** ppDstCoeff, int32_t* pPredModes, int32_t* pCbp, int32_t QP,
                                                  int32_t flags) {
    if (pSrc == nullptr || pDst == nullptr || ppDstCoeff == nullptr || *ppDstCoeff == nullptr) return QEV_ERR_NULL_PTR;
    if (pPredModes == nullptr || pCbp == nullptr) return QEV_ERR_NULL_PTR;
    if (qpAbove(QP, kMaxLumaQp)) return QEV_ERR_RANGE;
    int16_t* next = *ppDstCoeff;
    int32_t cbp = 0;
    for (int32_t q = 0; q < 4; ++q) {
        // An uncoded quarter leaves its slot to the next one.
        const IntraBlocks<1> quarter{{pSrc + ownAvsQuarterOffset(q, srcStep)},
                                     {pDst + ownAvsQuarterOffset(q, dstStep)},
                                     {next},
                                     srcStep,
                                     dstStep,
                                     ownAvsLumaQuarterFlags(flags, q)};
        pPredModes[q] = chooseMode(quarter, AvsLumaIntraPredTable, kLumaModesTried, kLumaDC);
        if (codeBlock(next, next, quarter.dst[0], dstStep, QP)) cbp |= 1 << q;
    }
    if (cbp != 0) *ppDstCoeff = next;
    *pCbp = cbp;
    return QEV_OK;
}

StatusCode qeviDisassembleChroma420Intra_AVS_16s8u_C1R(const uint8_t* const* pSrc, int32_t srcStep,
                                                       uint8_t* const* pDst, int32_t dstStep, int16_t** ppDstCoeff,
                                                       int32_t* pPredMode, int32_t* pCbp, int32_t QP, int32_t flags) {
    if (pSrc == nullptr || pDst == nullptr || pSrc[0] == nullptr || pSrc[1] == nullptr || pDst[0] == nullptr ||
        pDst[1] == nullptr)
        return QEV_ERR_NULL_PTR;
    if (ppDstCoeff == nullptr || *ppDstCoeff == nullptr || pPredMode == nullptr || pCbp == nullptr)
        return QEV_ERR_NULL_PTR;
    if (qpAbove(QP, kMaxChromaQp)) return QEV_ERR_RANGE;
    int16_t* const room = *ppDstCoeff;
    const IntraBlocks<2> planes{{pSrc[0], pSrc[1]},
                                {pDst[0], pDst[1]},
                                {room, room + kCoeffsPerBlock},
                                srcStep,
                                dstStep,
                                ownAvsChromaFlags(flags)};
    *pPredMode = chooseMode(planes, AvsChromaIntraPredTable, kChromaModesTried, kChromaDC);
    // V's levels follow U's, or take their place when U has none.
    int16_t* next = room;
    int32_t cbp = 0;
    for (int32_t b = 0; b < 2; ++b)
        if (codeBlock(planes.residual[b], next, planes.dst[b], dstStep, QP)) cbp |= 1 << b;
    if (cbp != 0) *ppDstCoeff = next;
    *pCbp = cbp;
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
