// Prediction differences against one reference: the one-plane 16- and 8-wide
// blocks with an optional prediction block, the full-sample 4x4 block, and the
// interleaved U/V blocks with planar U and V differences.
#include "me/pred_diff_kernels.h"

namespace qev {
namespace {

// Each table is indexed by getDiffIndex and holds entry points with the row count already bound,
// so one lookup settles both the position and whether a prediction block is stored. The index is
// bits 3 and 2 of mcType plus 0 or 1, at most 13, so no mcType value, negative ones included,
// reaches past the 16 entries.
constexpr std::array<GetDiffKernel, 16> GetDiff16x16KernelTable = makeGetDiffTable<16, 16>();
constexpr std::array<GetDiffKernel, 16> GetDiff16x8KernelTable = makeGetDiffTable<16, 8>();
constexpr std::array<GetDiffKernel, 16> GetDiff8x16KernelTable = makeGetDiffTable<8, 16>();
constexpr std::array<GetDiffKernel, 16> GetDiff8x8KernelTable = makeGetDiffTable<8, 8>();
// The 8-wide tables differ only in the row count bound in their entries. Here 4 rows make two
// passes of diffRows, which steps two rows at a time and so needs an even count.
constexpr std::array<GetDiffKernel, 16> GetDiff8x4KernelTable = makeGetDiffTable<8, 4>();
// The template argument is the row count alone, since an interleaved row is 16 bytes, or 8 U/V
// pairs, at either height. These kernels have no prediction output, so the four positions index
// the table directly.
constexpr std::array<GetDiffC2P2Kernel, 4> GetDiff8x8C2P2KernelTable = makeGetDiffC2P2Table<8>();
constexpr std::array<GetDiffC2P2Kernel, 4> GetDiff8x4C2P2KernelTable = makeGetDiffC2P2Table<4>();

// The caller picks the block size through the table. Steps count bytes for the 16-bit outputs too:
// packed rows of 16 differences need a diffStep of 32, packed rows of 8 need 16.
inline StatusCode runGetDiff(const std::array<GetDiffKernel, 16>& table, const uint8_t* pSrcCur, int32_t curStep,
                             const uint8_t* pSrcRef, int32_t refStep, int16_t* pDiff, int32_t diffStep,
                             int16_t* pPred, int32_t predStep, int32_t mcType, int32_t roundControl) {
    // A null pPred is valid and means that no prediction block is wanted, so it is left out of
    // this test. Nothing has been written when the error is returned.
    if (!pSrcCur || !pSrcRef || !pDiff) return QEV_ERR_NULL_PTR;
    // The kernels take the reference before the current block, the reverse of the order here. Both
    // are const uint8_t pointers, so a swap would still compile but would interpolate the wrong
    // block and subtract the wrong way round. For example, mcType 8 with a pPred gives index 9,
    // the HF kernel that also stores its prediction; without one it gives 8.
    table[getDiffIndex(mcType, pPred != nullptr)](pSrcRef, refStep, pSrcCur, curStep, pDiff, diffStep, pPred,
                                                  predStep, roundControl);
    return QEV_OK;
}

inline StatusCode runGetDiffC2P2(const std::array<GetDiffC2P2Kernel, 4>& table, const uint8_t* pSrcCur,
                                 int32_t curStep, const uint8_t* pSrcRef, int32_t refStep, int16_t* pDiffU,
                                 int32_t diffUStep, int16_t* pDiffV, int32_t diffVStep, int32_t mcType,
                                 int32_t roundControl) {
    // Both planes are required, because the store of each row writes U and V together.
    if (!pSrcCur || !pSrcRef || !pDiffU || !pDiffV) return QEV_ERR_NULL_PTR;
    // mcType 12 gives index 3, the HH kernel. roundControl goes through whole: the kernel body
    // uses only its bit 0, and ignores even that at FF.
    table[getDiffC2P2Index(mcType)](pSrcRef, refStep, pSrcCur, curStep, pDiffU, diffUStep, pDiffV, diffVStep,
                                    roundControl);
    return QEV_OK;
}

}  // namespace

namespace impl {

// At HH the kernel reads 17 bytes from each of 17 reference rows, so the reference must be
// readable one sample to the right of the block and one row below it.
StatusCode qeviGetDiff16x16_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pSrcRef, int32_t refStep,
                                     int16_t* pDiff, int32_t diffStep, int16_t* pPred, int32_t predStep,
                                     int32_t mcType, int32_t roundControl) {
    return runGetDiff(GetDiff16x16KernelTable, pSrcCur, curStep, pSrcRef, refStep, pDiff, diffStep, pPred, predStep,
                      mcType, roundControl);
}

StatusCode qeviGetDiff16x8_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pSrcRef, int32_t refStep,
                                    int16_t* pDiff, int32_t diffStep, int16_t* pPred, int32_t predStep, int32_t mcType,
                                    int32_t roundControl) {
    return runGetDiff(GetDiff16x8KernelTable, pSrcCur, curStep, pSrcRef, refStep, pDiff, diffStep, pPred, predStep,
                      mcType, roundControl);
}

// A row of 8 differences fills one 16-byte register, so each row takes one store to pDiff and,
// when pPred is given, one more for the predicted values.
StatusCode qeviGetDiff8x16_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pSrcRef, int32_t refStep,
                                    int16_t* pDiff, int32_t diffStep, int16_t* pPred, int32_t predStep, int32_t mcType,
                                    int32_t roundControl) {
    return runGetDiff(GetDiff8x16KernelTable, pSrcCur, curStep, pSrcRef, refStep, pDiff, diffStep, pPred, predStep,
                      mcType, roundControl);
}

StatusCode qeviGetDiff8x8_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pSrcRef, int32_t refStep,
                                   int16_t* pDiff, int32_t diffStep, int16_t* pPred, int32_t predStep, int32_t mcType,
                                   int32_t roundControl) {
    return runGetDiff(GetDiff8x8KernelTable, pSrcCur, curStep, pSrcRef, refStep, pDiff, diffStep, pPred, predStep,
                      mcType, roundControl);
}

StatusCode qeviGetDiff8x4_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pSrcRef, int32_t refStep,
                                   int16_t* pDiff, int32_t diffStep, int16_t* pPred, int32_t predStep, int32_t mcType,
                                   int32_t roundControl) {
    return runGetDiff(GetDiff8x4KernelTable, pSrcCur, curStep, pSrcRef, refStep, pDiff, diffStep, pPred, predStep,
                      mcType, roundControl);
}

// ownGetDiff4x4_8u16s is the 4x4 block difference, current block first.
StatusCode qeviGetDiff4x4_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pSrcRef, int32_t refStep,
                                   int16_t* pDiff, int32_t diffStep) {
    if (!pSrcCur || !pSrcRef || !pDiff) return QEV_ERR_NULL_PTR;
    // There is no position, rounding or prediction output to choose, so no table is involved.
    diff::ownSubBlock<uint8_t, 4, 4>(pSrcCur, curStep, pSrcRef, refStep, pDiff, diffStep);
    return QEV_OK;
}

// The horizontal neighbour is 2 bytes on, which pairs U with U and V with V. At HF and HH a
// reference row is therefore read for 18 bytes, not 17.
StatusCode qeviGetDiff8x8_8u16s_C2P2(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pSrcRef, int32_t refStep,
                                     int16_t* pDiffU, int32_t diffUStep, int16_t* pDiffV, int32_t diffVStep,
                                     int32_t mcType, int32_t roundControl) {
    return runGetDiffC2P2(GetDiff8x8C2P2KernelTable, pSrcCur, curStep, pSrcRef, refStep, pDiffU, diffUStep, pDiffV,
                          diffVStep, mcType, roundControl);
}

StatusCode qeviGetDiff8x4_8u16s_C2P2(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pSrcRef, int32_t refStep,
                                     int16_t* pDiffU, int32_t diffUStep, int16_t* pDiffV, int32_t diffVStep,
                                     int32_t mcType, int32_t roundControl) {
    return runGetDiffC2P2(GetDiff8x4C2P2KernelTable, pSrcCur, curStep, pSrcRef, refStep, pDiffU, diffUStep, pDiffV,
                          diffVStep, mcType, roundControl);
}

}  // namespace impl
}  // namespace qev
