// MC of interleaved U/V chroma blocks (eight pairs, 16 bytes a row) whose
// residual comes as two planar blocks: the interleaved 16-wide prediction
// (neighbour two bytes on) plus the U residual on the even bytes and the V
// residual on the odd ones, clamped to 0..255.
//
// FH and HF round with the table entry's bit (roundControl & 1); HH rounds
// with 1 for any nonzero roundControl and with 0 for 0, so the HH kernels read
// roundControl from their record and pick the rounding once, before the rows.
// The average of two predictions rounds up and the residual is added exactly.
#include "frame/memory.h"
#include "mc/mc_block_kernels.h"

namespace qev {
namespace {

// The single-reference export's arguments. Steps are signed byte counts.
struct McP2C2KernelArgs {
    const uint8_t* pSrcRef;
    int32_t srcStep;
    const int16_t* pSrcU;
    const int16_t* pSrcV;
    int32_t srcUVStep;
    uint8_t* pDst;
    int32_t dstStep;
    int32_t mcType;        // carried along
    int32_t roundControl;  // read by the HH kernel
};

// The bidirectional export's arguments.
struct McP2C2BKernelArgs {
    const uint8_t* refF;
    int32_t stepF;
    int32_t mcTypeF;  // carried along
    const uint8_t* refB;
    int32_t stepB;
    int32_t mcTypeB;  // carried along
    const int16_t* pSrcU;
    const int16_t* pSrcV;
    int32_t srcUVStep;
    uint8_t* pDst;
    int32_t dstStep;
    int32_t roundControl;  // read by the kernels with an HH side
};

// height: a positive even row count.
using McP2C2Kernel = void (*)(uint32_t height, const McP2C2KernelArgs* args);
using McP2C2BKernel = void (*)(uint32_t height, const McP2C2BKernelArgs* args);

constexpr int kWidth = 16, kDist = 2, kRowsPerPass = 2;

// The rounding bit of a side at Pos: the entry's bit R, or at HH whether
// roundControl is nonzero (HHRound).
template <HalfPel Pos, int R, int HHRound>
constexpr int sideRounding = Pos == HalfPel::HH ? HHRound : R;

template <HalfPel Pos, int R>
void reconstructSingle(uint32_t height, const McP2C2KernelArgs* a) {
    mcblock::reconstructRows<kWidth, kRowsPerPass>(
        mcblock::SinglePrediction<kWidth, kDist, Pos, R>(a->pSrcRef, a->srcStep),
        mcblock::SplitUVResidual(a->pSrcU, a->pSrcV, a->srcUVStep), a->pDst, a->dstStep, height);
}

template <HalfPel PosF, HalfPel PosB, int RF, int RB>
void reconstructBidirectional(uint32_t height, const McP2C2BKernelArgs* a) {
    mcblock::reconstructRows<kWidth, kRowsPerPass>(
        mcblock::AveragedPrediction<kWidth, kDist, PosF, RF, PosB, RB>(a->refF, a->stepF, a->refB, a->stepB),
        mcblock::SplitUVResidual(a->pSrcU, a->pSrcV, a->srcUVStep), a->pDst, a->dstStep, height);
}

// ownMCP2C2_FH_R1_8u is ownMCP2C2_8u<FH, 1>; ownMCP2C2_FF_8u and
// ownMCP2C2_HH_8u are the R = 0 members at FF and HH.
template <HalfPel Pos, int R>
void ownMCP2C2_8u(uint32_t height, const McP2C2KernelArgs* args) {
    if constexpr (Pos == HalfPel::HH) {
        if (args->roundControl != 0)
            reconstructSingle<Pos, 1>(height, args);
        else
            reconstructSingle<Pos, 0>(height, args);
    } else {
        reconstructSingle<Pos, R>(height, args);
    }
}

// ownMCP2C2B_HH_FH_R0_8u is ownMCP2C2B_8u<HH, FH, 0>: the FH side rounds with
// 0, the HH side by roundControl.
template <HalfPel PosF, HalfPel PosB, int R>
void ownMCP2C2B_8u(uint32_t height, const McP2C2BKernelArgs* args) {
    if constexpr (PosF == HalfPel::HH || PosB == HalfPel::HH) {
        if (args->roundControl != 0)
            reconstructBidirectional<PosF, PosB, sideRounding<PosF, R, 1>, sideRounding<PosB, R, 1>>(height, args);
        else
            reconstructBidirectional<PosF, PosB, sideRounding<PosF, R, 0>, sideRounding<PosB, R, 0>>(height, args);
    } else {
        reconstructBidirectional<PosF, PosB, R, R>(height, args);
    }
}

// Only FH and HF use the entry's bit: a kernel without such a side serves both
// entries of its positions, built with 0.
constexpr bool usesRoundingBit(HalfPel pos) { return pos == HalfPel::FH || pos == HalfPel::HF; }

template <HalfPel Pos, int R>
struct McP2C2Of {
    static constexpr McP2C2Kernel kernel = ownMCP2C2_8u<Pos, builtRounding(usesRoundingBit(Pos), R)>;
};
template <HalfPel PosF, HalfPel PosB, int R>
struct McP2C2BOf {
    static constexpr McP2C2BKernel kernel =
        ownMCP2C2B_8u<PosF, PosB, builtRounding(usesRoundingBit(PosF) || usesRoundingBit(PosB), R)>;
};

constexpr std::array<McP2C2Kernel, 8> McP2C2KernelTable = makeMcTable<McP2C2Kernel, McP2C2Of>();
constexpr std::array<McP2C2BKernel, 32> McP2C2BKernelTable = makeMcBTable<McP2C2BKernel, McP2C2BOf>();

inline StatusCode runP2C2(uint32_t height, const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcU,
                          const int16_t* pSrcV, int32_t srcUVStep, uint8_t* pDst, int32_t dstStep, int32_t mcType,
                          int32_t roundControl) {
    if (!pSrcRef || !pSrcU || !pSrcV || !pDst) return QEV_ERR_NULL_PTR;
    McP2C2KernelArgs args;
    ownSet_8u(0, reinterpret_cast<uint8_t*>(&args), static_cast<int32_t>(sizeof(args)));
    args.pSrcRef = pSrcRef;
    args.srcStep = srcStep;
    args.pSrcU = pSrcU;
    args.pSrcV = pSrcV;
    args.srcUVStep = srcUVStep;
    args.pDst = pDst;
    args.dstStep = dstStep;
    args.mcType = mcType;
    args.roundControl = roundControl;
    McP2C2KernelTable[mcIndex(mcType, roundControl)](height, &args);
    return QEV_OK;
}

inline StatusCode runP2C2B(uint32_t height, const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF,
                           const uint8_t* pSrcRefB, int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcU,
                           const int16_t* pSrcV, int32_t srcUVStep, uint8_t* pDst, int32_t dstStep,
                           int32_t roundControl) {
    if (!pSrcRefF || !pSrcRefB || !pSrcU || !pSrcV || !pDst) return QEV_ERR_NULL_PTR;
    const McP2C2BKernelArgs args{pSrcRefF, srcStepF, mcTypeF,   pSrcRefB, srcStepB, mcTypeB,
                                 pSrcU,    pSrcV,    srcUVStep, pDst,     dstStep,  roundControl};
    McP2C2BKernelTable[mcBIndex(mcTypeF, mcTypeB, roundControl)](height, &args);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviMC8x4_16s8u_P2C2R(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcU, const int16_t* pSrcV,
                                 int32_t srcUVStep, uint8_t* pDst, int32_t dstStep, int32_t mcType,
                                 int32_t roundControl) {
    return runP2C2(4, pSrcRef, srcStep, pSrcU, pSrcV, srcUVStep, pDst, dstStep, mcType, roundControl);
}

StatusCode qeviMC8x8_16s8u_P2C2R(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcU, const int16_t* pSrcV,
                                 int32_t srcUVStep, uint8_t* pDst, int32_t dstStep, int32_t mcType,
                                 int32_t roundControl) {
    return runP2C2(8, pSrcRef, srcStep, pSrcU, pSrcV, srcUVStep, pDst, dstStep, mcType, roundControl);
}

StatusCode qeviMC8x4B_16s8u_P2C2R(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                                  int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcU, const int16_t* pSrcV,
                                  int32_t srcUVStep, uint8_t* pDst, int32_t dstStep, int32_t roundControl) {
    return runP2C2B(4, pSrcRefF, srcStepF, mcTypeF, pSrcRefB, srcStepB, mcTypeB, pSrcU, pSrcV, srcUVStep, pDst, dstStep,
                    roundControl);
}

StatusCode qeviMC8x8B_16s8u_P2C2R(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                                  int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcU, const int16_t* pSrcV,
                                  int32_t srcUVStep, uint8_t* pDst, int32_t dstStep, int32_t roundControl) {
    return runP2C2B(8, pSrcRefF, srcStepF, mcTypeF, pSrcRefB, srcStepB, mcTypeB, pSrcU, pSrcV, srcUVStep, pDst, dstStep,
                    roundControl);
}

}  // namespace impl
}  // namespace qev
