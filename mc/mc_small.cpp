// MC of 2- and 4-wide blocks (2x2, 2x4, 4x2, 4x4, 4x8): a full- or half-sample
// prediction (or the average of two) plus a 16-bit residual, clamped to 0..255.
//
// roundControl enters the half-sample numerators as the integer it is, with
// division truncating toward zero: (a + b + 1 - r) / 2 and
// (a + b + c + d + 2 - r) / 4, so 2 gives (a + b - 1) / 2. All of it is done
// in 64 bits, where no int32 roundControl or int16 residual can overflow; for
// 0 and 1 these are the usual rounding averages. The bidirectional value is
// (PF + PB + 2e + 1) >> 1, the rounding-up average of the predictions plus e.
//
// The blocks are small and cold: plain integer kernels, one per size and
// position (pair of positions), with fixed row and column counts.
#include <array>
#include <cstring>

#include "mc/mc_block_kernels.h"

namespace qev {
namespace {

using SmallKernel = void (*)(const uint8_t* pSrcRef, ptrdiff_t srcStep, const int16_t* pSrcYData,
                             ptrdiff_t srcYDataStep, uint8_t* pDst, ptrdiff_t dstStep, int32_t roundControl);
// The kernels do not read mcTypeF and mcTypeB: their positions are fixed.
using SmallBKernel = void (*)(const uint8_t* pSrcRefF, ptrdiff_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                              ptrdiff_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, ptrdiff_t srcYDataStep,
                              uint8_t* pDst, ptrdiff_t dstStep, int32_t roundControl);

// The prediction of sample (x, y) at s, rows step bytes apart, rounding r.
// Reads column x + 1 at HF and HH and row y + 1 at FH and HH.
template <HalfPel Pos>
inline int64_t predictSample(const uint8_t* s, ptrdiff_t step, int x, int y, int64_t r) {
    const uint8_t* p = s + step * y + x;
    if constexpr (Pos == HalfPel::FF)
        return p[0];
    else if constexpr (Pos == HalfPel::HF)
        return (p[0] + p[1] + 1 - r) / 2;
    else if constexpr (Pos == HalfPel::FH)
        return (p[0] + p[step] + 1 - r) / 2;
    else
        return (p[0] + p[1] + p[step] + p[step + 1] + 2 - r) / 4;
}

inline int64_t residualAt(const int16_t* base, ptrdiff_t stepBytes, int x, int y) {
    int16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(base) + stepBytes * y + 2 * x, 2);
    return v;
}

inline uint8_t saturate(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// ownMC4x4_HF_8u_C1 is ownMC_8u_C1<4, 4, HF>.
template <int W, int H, HalfPel Pos>
void ownMC_8u_C1(const uint8_t* pSrcRef, ptrdiff_t srcStep, const int16_t* pSrcYData, ptrdiff_t srcYDataStep,
                 uint8_t* pDst, ptrdiff_t dstStep, int32_t roundControl) {
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            pDst[dstStep * y + x] = saturate(predictSample<Pos>(pSrcRef, srcStep, x, y, roundControl) +
                                             residualAt(pSrcYData, srcYDataStep, x, y));
}

// ownMC2x4B_FH_HH_8u_C1 is ownMCB_8u_C1<2, 4, FH, HH>.
template <int W, int H, HalfPel PosF, HalfPel PosB>
void ownMCB_8u_C1(const uint8_t* pSrcRefF, ptrdiff_t srcStepF, int32_t, const uint8_t* pSrcRefB, ptrdiff_t srcStepB,
                  int32_t, const int16_t* pSrcYData, ptrdiff_t srcYDataStep, uint8_t* pDst, ptrdiff_t dstStep,
                  int32_t roundControl) {
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int64_t sum = predictSample<PosF>(pSrcRefF, srcStepF, x, y, roundControl) +
                                predictSample<PosB>(pSrcRefB, srcStepB, x, y, roundControl) +
                                2 * residualAt(pSrcYData, srcYDataStep, x, y) + 1;
            pDst[dstStep * y + x] = saturate(sum >> 1);
        }
}

// Single-reference entry m (mcType & 12) holds the kernel of position m >> 2;
// bidirectional entry pF + 4 pB the kernel of that pair (p: 0 FF, 1 FH, 2 HF, 3 HH).
template <int W, int H, size_t... I>
constexpr std::array<SmallKernel, 16> makeSmallTable(std::index_sequence<I...>) {
    return {ownMC_8u_C1<W, H, halfPelOfMcPosition(I >> 2)>...};
}
template <int W, int H, size_t... I>
constexpr std::array<SmallBKernel, 16> makeSmallBTable(std::index_sequence<I...>) {
    return {ownMCB_8u_C1<W, H, halfPelOfMcPosition(I & 3), halfPelOfMcPosition(I >> 2)>...};
}

template <int W, int H>
struct SmallTables {
    static constexpr std::array<SmallKernel, 16> single = makeSmallTable<W, H>(std::make_index_sequence<16>{});
    static constexpr std::array<SmallBKernel, 16> bidirectional = makeSmallBTable<W, H>(std::make_index_sequence<16>{});
};

template <int W, int H>
StatusCode runSmall(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                    uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl) {
    if (!pSrcRef || !pSrcYData || !pDst) return QEV_ERR_NULL_PTR;
    SmallTables<W, H>::single[mcType & 12](pSrcRef, srcStep, pSrcYData, srcYDataStep, pDst, dstStep, roundControl);
    return QEV_OK;
}

template <int W, int H>
StatusCode runSmallB(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                     int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep, uint8_t* pDst,
                     int32_t dstStep, int32_t roundControl) {
    if (!pSrcRefF || !pSrcRefB || !pSrcYData || !pDst) return QEV_ERR_NULL_PTR;
    SmallTables<W, H>::bidirectional[((mcTypeF & 12) >> 2) | (mcTypeB & 12)](
        pSrcRefF, srcStepF, mcTypeF, pSrcRefB, srcStepB, mcTypeB, pSrcYData, srcYDataStep, pDst, dstStep, roundControl);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviMC2x2_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                           uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl) {
    return runSmall<2, 2>(pSrcRef, srcStep, pSrcYData, srcYDataStep, pDst, dstStep, mcType, roundControl);
}

StatusCode qeviMC2x4_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                           uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl) {
    return runSmall<2, 4>(pSrcRef, srcStep, pSrcYData, srcYDataStep, pDst, dstStep, mcType, roundControl);
}

StatusCode qeviMC4x2_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                           uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl) {
    return runSmall<4, 2>(pSrcRef, srcStep, pSrcYData, srcYDataStep, pDst, dstStep, mcType, roundControl);
}

StatusCode qeviMC4x4_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                           uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl) {
    return runSmall<4, 4>(pSrcRef, srcStep, pSrcYData, srcYDataStep, pDst, dstStep, mcType, roundControl);
}

StatusCode qeviMC4x8_8u_C1(const uint8_t* pSrcRef, int32_t srcStep, const int16_t* pSrcYData, int32_t srcYDataStep,
                           uint8_t* pDst, int32_t dstStep, int32_t mcType, int32_t roundControl) {
    return runSmall<4, 8>(pSrcRef, srcStep, pSrcYData, srcYDataStep, pDst, dstStep, mcType, roundControl);
}

StatusCode qeviMC2x2B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                            int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t roundControl) {
    return runSmallB<2, 2>(pSrcRefF, srcStepF, mcTypeF, pSrcRefB, srcStepB, mcTypeB, pSrcYData, srcYDataStep, pDst,
                           dstStep, roundControl);
}

StatusCode qeviMC2x4B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                            int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t roundControl) {
    return runSmallB<2, 4>(pSrcRefF, srcStepF, mcTypeF, pSrcRefB, srcStepB, mcTypeB, pSrcYData, srcYDataStep, pDst,
                           dstStep, roundControl);
}

StatusCode qeviMC4x2B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                            int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t roundControl) {
    return runSmallB<4, 2>(pSrcRefF, srcStepF, mcTypeF, pSrcRefB, srcStepB, mcTypeB, pSrcYData, srcYDataStep, pDst,
                           dstStep, roundControl);
}

StatusCode qeviMC4x4B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                            int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t roundControl) {
    return runSmallB<4, 4>(pSrcRefF, srcStepF, mcTypeF, pSrcRefB, srcStepB, mcTypeB, pSrcYData, srcYDataStep, pDst,
                           dstStep, roundControl);
}

StatusCode qeviMC4x8B_8u_C1(const uint8_t* pSrcRefF, int32_t srcStepF, int32_t mcTypeF, const uint8_t* pSrcRefB,
                            int32_t srcStepB, int32_t mcTypeB, const int16_t* pSrcYData, int32_t srcYDataStep,
                            uint8_t* pDst, int32_t dstStep, int32_t roundControl) {
    return runSmallB<4, 8>(pSrcRefF, srcStepF, mcTypeF, pSrcRefB, srcStepB, mcTypeB, pSrcYData, srcYDataStep, pDst,
                           dstStep, roundControl);
}

}  // namespace impl
}  // namespace qev
