// The 16- and 8-wide MC block families: a full- or half-sample prediction (or
// the average of two) plus a 16-bit residual, clamped to 0..255. Planar blocks
// 16 or 8 bytes wide, and interleaved U/V blocks 16 bytes wide whose
// horizontal neighbour lies two bytes on.
//
// Each kernel serves one position (pair of positions) and rounding bit; the
// export hands it its first four arguments, the block height and a record of
// its remaining arguments.
#include "mc/mc_block_kernels.h"

namespace qev {
namespace {

// The single-reference export's arguments after the residual step.
struct McKernelArgs {
    uint8_t* pDst;
    int32_t dstStep;
    int32_t mcType;        // carried along; the kernel's position is its own
    int32_t roundControl;  // carried along; the kernel's rounding is its own
};

// The bidirectional export's arguments after the backward reference.
struct McBKernelArgs {
    int32_t stepB;
    int32_t mcTypeB;  // carried along
    const int16_t* pSrcYData;
    int32_t srcYDataStep;
    uint8_t* pDst;
    int32_t dstStep;
    int32_t roundControl;  // carried along
};

// Steps signed and widened by the export; height a positive multiple of 4.
using McKernel = void (*)(const uint8_t* pSrcRef, ptrdiff_t srcStep, const int16_t* pSrcYData, ptrdiff_t srcYDataStep,
                          int32_t height, const McKernelArgs* args);
// mcTypeF is passed on as the export received it and not read.
using McBKernel = void (*)(const uint8_t* refF, ptrdiff_t stepF, int32_t mcTypeF, const uint8_t* refB, int32_t height,
                           const McBKernelArgs* args);

// ownMCW16_FH_R1_8u is ownMCW_8u<16, 1, FH, 1>, ownMCW16UV_HF_R0_8u is
// ownMCW_8u<16, 2, HF, 0>, ownMCW8_HH_R1_8u is ownMCW_8u<8, 1, HH, 1>. Reads
// W (+ Dist at HF, HH) bytes of height (+ 1 at FH, HH) reference rows.
template <int W, int Dist, HalfPel Pos, int R>
void ownMCW_8u(const uint8_t* pSrcRef, ptrdiff_t srcStep, const int16_t* pSrcYData, ptrdiff_t srcYDataStep,
               int32_t height, const McKernelArgs* args) {
    mcblock::reconstructRows<W, 4>(mcblock::SinglePrediction<W, Dist, Pos, R>(pSrcRef, srcStep),
                                   mcblock::PlanarResidual<W>(pSrcYData, srcYDataStep), args->pDst, args->dstStep,
                                   static_cast<uint32_t>(height));
}

// ownMCW16B_HF_FH_R0_8u is ownMCWB_8u<16, 1, HF, FH, 0>, and so on: each
// prediction rounded to 8 bits with the kernel's bit, then averaged rounding up.
template <int W, int Dist, HalfPel PosF, HalfPel PosB, int R>
void ownMCWB_8u(const uint8_t* refF, ptrdiff_t stepF, int32_t, const uint8_t* refB, int32_t height,
                const McBKernelArgs* args) {
    mcblock::reconstructRows<W, 4>(
        mcblock::AveragedPrediction<W, Dist, PosF, R, PosB, R>(refF, stepF, refB, args->stepB),
        mcblock::PlanarResidual<W>(args->pSrcYData, args->srcYDataStep), args->pDst, args->dstStep,
        static_cast<uint32_t>(height));
}

// Only the full-sample positions ignore the rounding bit: FF (and FF with FF)
// has one kernel for both entries.
template <int W, int Dist>
struct McWOf {
    template <HalfPel Pos, int R>
    struct At {
        static constexpr McKernel kernel = ownMCW_8u<W, Dist, Pos, builtRounding(Pos != HalfPel::FF, R)>;
    };
    template <HalfPel PosF, HalfPel PosB, int R>
    struct BAt {
        static constexpr McBKernel kernel =
            ownMCWB_8u<W, Dist, PosF, PosB, builtRounding(PosF != HalfPel::FF || PosB != HalfPel::FF, R)>;
    };
};

constexpr std::array<McKernel, 8> McW16KernelTable = makeMcTable<McKernel, McWOf<16, 1>::At>();
constexpr std::array<McBKernel, 32> McW16BKernelTable = makeMcBTable<McBKernel, McWOf<16, 1>::BAt>();
constexpr std::array<McKernel, 8> McW16UVKernelTable = makeMcTable<McKernel, McWOf<16, 2>::At>();
constexpr std::array<McBKernel, 32> McW16UVBKernelTable = makeMcBTable<McBKernel, McWOf<16, 2>::BAt>();
constexpr std::array<McKernel, 8> McW8KernelTable = makeMcTable<McKernel, McWOf<8, 1>::At>();
constexpr std::array<McBKernel, 32> McW8BKernelTable = makeMcBTable<McBKernel, McWOf<8, 1>::BAt>();

inline StatusCode runMc(const std::array<McKernel, 8>& table, int32_t height, const uint8_t* pSrcRef, int32_t srcStep,
                        const int16_t* pSrcYData, int32_t srcYDataStep, uint8_t* pDst, int32_t dstStep, int32_t mcType,
                        int32_t roundControl) {
    if (!pSrcRef || !pSrcYData || !pDst) return QEV_ERR_NULL_PTR;
    const McKernelArgs args{pDst, dstStep, mcType, roundControl};
    table[mcIndex(mcType, roundControl)](pSrcRef, srcStep, pSrcYData, srcYDataStep, height, &args);
    return QEV_OK;
}

inline StatusCode runMcB(const std::array<McBKernel, 32>& table, int32_t height, const uint8_t* pSrcRefF,
                         int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB, int32_t srcStepB, int32_t mcTypeB,
                         const int16_t* pSrcYData, int32_t srcYDataStep, uint8_t* pDst, int32_t dstStep,
                         int32_t roundControl) {
    if (!pSrcRefF || !pSrcRefB || !pSrcYData || !pDst) return QEV_ERR_NULL_PTR;
    const McBKernelArgs args{srcStepB, mcTypeB, pSrcYData, srcYDataStep, pDst, dstStep, roundControl};
    table[mcBIndex(mcTypeF, mcTypeB, roundControl)](pSrcRefF, srcStepF, mcTypeF, pSrcRefB, height, &args);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviMC16x16_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                             uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl) {
    return runMc(McW16KernelTable, 16, pSrcRef, srcStep, pSrcYData, srcYDataStep, pDst, dstStep, mcType, roundControl);
}

StatusCode qeviMC16x8_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl) {
    return runMc(McW16KernelTable, 8, pSrcRef, srcStep, pSrcYData, srcYDataStep, pDst, dstStep, mcType, roundControl);
}

StatusCode qeviMC16x8UV_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                              uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl) {
    return runMc(McW16UVKernelTable, 8, pSrcRef, srcStep, pSrcYData, srcYDataStep, pDst, dstStep, mcType, roundControl);
}

StatusCode qeviMC16x4_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl) {
    return runMc(McW16UVKernelTable, 4, pSrcRef, srcStep, pSrcYData, srcYDataStep, pDst, dstStep, mcType, roundControl);
}

StatusCode qeviMC8x16_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl) {
    return runMc(McW8KernelTable, 16, pSrcRef, srcStep, pSrcYData, srcYDataStep, pDst, dstStep, mcType, roundControl);
}

StatusCode qeviMC8x8_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                           uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl) {
    return runMc(McW8KernelTable, 8, pSrcRef, srcStep, pSrcYData, srcYDataStep, pDst, dstStep, mcType, roundControl);
}

StatusCode qeviMC8x4_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                           uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl) {
    return runMc(McW8KernelTable, 4, pSrcRef, srcStep, pSrcYData, srcYDataStep, pDst, dstStep, mcType, roundControl);
}

StatusCode qeviMC16x16B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                              int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                              uint8_t* pDst, int32_t dstStep, int32_t roundControl) {
    return runMcB(McW16BKernelTable, 16, pSrcRefF, srcStepF, mcTypeF, pSrcRefB, srcStepB, mcTypeB, pSrcYData,
                  srcYDataStep, pDst, dstStep, roundControl);
}

StatusCode qeviMC16x8B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                             int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                             uint8_t* pDst, int32_t dstStep, int32_t roundControl) {
    return runMcB(McW16BKernelTable, 8, pSrcRefF, srcStepF, mcTypeF, pSrcRefB, srcStepB, mcTypeB, pSrcYData,
                  srcYDataStep, pDst, dstStep, roundControl);
}

StatusCode qeviMC16x8BUV_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                               int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                               uint8_t* pDst, int32_t dstStep, int32_t roundControl) {
    return runMcB(McW16UVBKernelTable, 8, pSrcRefF, srcStepF, mcTypeF, pSrcRefB, srcStepB, mcTypeB, pSrcYData,
                  srcYDataStep, pDst, dstStep, roundControl);
}

StatusCode qeviMC16x4B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                             int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                             uint8_t* pDst, int32_t dstStep, int32_t roundControl) {
    return runMcB(McW16UVBKernelTable, 4, pSrcRefF, srcStepF, mcTypeF, pSrcRefB, srcStepB, mcTypeB, pSrcYData,
                  srcYDataStep, pDst, dstStep, roundControl);
}

StatusCode qeviMC8x16B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                             int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                             uint8_t* pDst, int32_t dstStep, int32_t roundControl) {
    return runMcB(McW8BKernelTable, 16, pSrcRefF, srcStepF, mcTypeF, pSrcRefB, srcStepB, mcTypeB, pSrcYData,
                  srcYDataStep, pDst, dstStep, roundControl);
}

StatusCode qeviMC8x8B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                            int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t roundControl) {
    return runMcB(McW8BKernelTable, 8, pSrcRefF, srcStepF, mcTypeF, pSrcRefB, srcStepB, mcTypeB, pSrcYData,
                  srcYDataStep, pDst, dstStep, roundControl);
}

StatusCode qeviMC8x4B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                            int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t roundControl) {
    return runMcB(McW8BKernelTable, 4, pSrcRefF, srcStepF, mcTypeF, pSrcRefB, srcStepB, mcTypeB, pSrcYData,
                  srcYDataStep, pDst, dstStep, roundControl);
}

}  // namespace impl
}  // namespace qev
