// Bidirectional prediction differences: the current block minus the
// rounding-up average of a forward and a backward prediction, each at its own
// position, for one-plane 16- and 8-wide blocks and interleaved U/V blocks.
#include "me/pred_diff_kernels.h"

namespace qev {
namespace {

// The forward position takes the low two bits of the index and the backward position the next two.
// The 16 pairs of positions fill the table exactly, so unlike the one-reference tables it has no
// unused entries.
constexpr std::array<GetDiffBKernel, 16> GetDiff16x16BKernelTable = makeGetDiffBTable<16, 16>();
constexpr std::array<GetDiffBKernel, 16> GetDiff16x8BKernelTable = makeGetDiffBTable<16, 8>();
constexpr std::array<GetDiffBKernel, 16> GetDiff8x16BKernelTable = makeGetDiffBTable<8, 16>();
constexpr std::array<GetDiffBKernel, 16> GetDiff8x8BKernelTable = makeGetDiffBTable<8, 8>();
constexpr std::array<GetDiffBKernel, 16> GetDiff8x4BKernelTable = makeGetDiffBTable<8, 4>();
// The interleaved tables also need 16 entries here, against 4 for one reference, because each
// entry stands for a pair of positions. The argument is again the row count.
constexpr std::array<GetDiffBC2P2Kernel, 16> GetDiff8x8BC2P2KernelTable = makeGetDiffBC2P2Table<8>();
constexpr std::array<GetDiffBC2P2Kernel, 16> GetDiff8x4BC2P2KernelTable = makeGetDiffBC2P2Table<4>();

// roundControl governs the half-sample interpolation of both references alike, while the average
// of the two predictions rounds up whatever its value. For example, predictions of 10 and 13
// average to (10 + 13 + 1) >> 1 = 12, and a current sample of 9 then gives a difference of -3.
inline StatusCode runGetDiffB(const std::array<GetDiffBKernel, 16>& table, const uint8_t* pSrcCur, int32_t curStep,
                              const uint8_t* pRefF, int32_t refFStep, int32_t mcTypeF, const uint8_t* pRefB,
                              int32_t refBStep, int32_t mcTypeB, int16_t* pDiff, int32_t diffStep,
                              int32_t roundControl) {
    // Both references must be present: a null one is an error and does not fall back to prediction
    // from the other alone.
    if (!pSrcCur || !pRefF || !pRefB || !pDiff) return QEV_ERR_NULL_PTR;
    // mcTypeF 8 and mcTypeB 4 give (8 >> 2) | 4 = 6, the kernel with HF forward and FH backward.
    // Each reference must stay with its own mcType: exchanging the types alone would select index
    // 9 and interpolate both references in the wrong direction. As in the one-reference kernels,
    // the current block comes after the references.
    table[getDiffBIndex(mcTypeF, mcTypeB)](pRefF, refFStep, pRefB, refBStep, pSrcCur, curStep, pDiff, diffStep,
                                           roundControl);
    return QEV_OK;
}

// This combines the pair index of runGetDiffB with two output planes, each with its own pointer
// and byte step.
inline StatusCode runGetDiffBC2P2(const std::array<GetDiffBC2P2Kernel, 16>& table, const uint8_t* pSrcCur,
                                  int32_t curStep, const uint8_t* pRefF, int32_t refFStep, int32_t mcTypeF,
                                  const uint8_t* pRefB, int32_t refBStep, int32_t mcTypeB, int16_t* pDiffU,
                                  int32_t diffUStep, int16_t* pDiffV, int32_t diffVStep, int32_t roundControl) {
    // All five pointers are tested before the kernel runs, so a null V plane also leaves the U
    // plane untouched.
    if (!pSrcCur || !pRefF || !pRefB || !pDiffU || !pDiffV) return QEV_ERR_NULL_PTR;
    // The index function is shared with the one-plane kernels, since the order of position pairs
    // is the same in both kinds of table.
    table[getDiffBIndex(mcTypeF, mcTypeB)](pRefF, refFStep, pRefB, refBStep, pSrcCur, curStep, pDiffU, diffUStep,
                                           pDiffV, diffVStep, roundControl);
    return QEV_OK;
}

}  // namespace

namespace impl {

// Each reference is read only as far as its own position needs. With HF forward and FH backward,
// that is 17 bytes of 16 rows from pRefF and 16 bytes of 17 rows from pRefB.
StatusCode qeviGetDiff16x16B_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pRefF, int32_t refFStep,
                                      int32_t mcTypeF, const uint8_t* pRefB, int32_t refBStep, int32_t mcTypeB,
                                      int16_t* pDiff, int32_t diffStep, int32_t roundControl) {
    return runGetDiffB(GetDiff16x16BKernelTable, pSrcCur, curStep, pRefF, refFStep, mcTypeF, pRefB, refBStep, mcTypeB,
                       pDiff, diffStep, roundControl);
}

// The 16-wide entries for 8 and 16 rows share one body for each pair of positions, and the row
// count reaches it as an argument. A change to that body therefore affects both heights.
StatusCode qeviGetDiff16x8B_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pRefF, int32_t refFStep,
                                     int32_t mcTypeF, const uint8_t* pRefB, int32_t refBStep, int32_t mcTypeB,
                                     int16_t* pDiff, int32_t diffStep, int32_t roundControl) {
    return runGetDiffB(GetDiff16x8BKernelTable, pSrcCur, curStep, pRefF, refFStep, mcTypeF, pRefB, refBStep, mcTypeB,
                       pDiff, diffStep, roundControl);
}

// No prediction block can be requested from the bidirectional functions: their kernels use the row
// layout that stores differences only.
StatusCode qeviGetDiff8x16B_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pRefF, int32_t refFStep,
                                     int32_t mcTypeF, const uint8_t* pRefB, int32_t refBStep, int32_t mcTypeB,
                                     int16_t* pDiff, int32_t diffStep, int32_t roundControl) {
    return runGetDiffB(GetDiff8x16BKernelTable, pSrcCur, curStep, pRefF, refFStep, mcTypeF, pRefB, refBStep, mcTypeB,
                       pDiff, diffStep, roundControl);
}

StatusCode qeviGetDiff8x8B_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pRefF, int32_t refFStep,
                                    int32_t mcTypeF, const uint8_t* pRefB, int32_t refBStep, int32_t mcTypeB,
                                    int16_t* pDiff, int32_t diffStep, int32_t roundControl) {
    return runGetDiffB(GetDiff8x8BKernelTable, pSrcCur, curStep, pRefF, refFStep, mcTypeF, pRefB, refBStep, mcTypeB,
                       pDiff, diffStep, roundControl);
}

// With 4 rows, a reference at FH or HH is still read one row further, for 5 rows in all.
StatusCode qeviGetDiff8x4B_8u16s_C1(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pRefF, int32_t refFStep,
                                    int32_t mcTypeF, const uint8_t* pRefB, int32_t refBStep, int32_t mcTypeB,
                                    int16_t* pDiff, int32_t diffStep, int32_t roundControl) {
    return runGetDiffB(GetDiff8x4BKernelTable, pSrcCur, curStep, pRefF, refFStep, mcTypeF, pRefB, refBStep, mcTypeB,
                       pDiff, diffStep, roundControl);
}

// The two predictions are averaged while U and V are still interleaved, and the split into planes
// happens only when a row is stored. Each of the 8 rows yields 8 differences, or 16 bytes, in each
// plane.
StatusCode qeviGetDiff8x8B_8u16s_C2P2(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pRefF, int32_t refFStep,
                                      int32_t mcTypeF, const uint8_t* pRefB, int32_t refBStep, int32_t mcTypeB,
                                      int16_t* pDiffU, int32_t diffUStep, int16_t* pDiffV, int32_t diffVStep,
                                      int32_t roundControl) {
    return runGetDiffBC2P2(GetDiff8x8BC2P2KernelTable, pSrcCur, curStep, pRefF, refFStep, mcTypeF, pRefB, refBStep,
                           mcTypeB, pDiffU, diffUStep, pDiffV, diffVStep, roundControl);
}

// Only the bound row count differs from the 8-row function: 4 rows of 8 U/V pairs. Both diffUStep
// and diffVStep count bytes and may be negative.
StatusCode qeviGetDiff8x4B_8u16s_C2P2(const uint8_t* pSrcCur, int32_t curStep, const uint8_t* pRefF, int32_t refFStep,
                                      int32_t mcTypeF, const uint8_t* pRefB, int32_t refBStep, int32_t mcTypeB,
                                      int16_t* pDiffU, int32_t diffUStep, int16_t* pDiffV, int32_t diffVStep,
                                      int32_t roundControl) {
    return runGetDiffBC2P2(GetDiff8x4BC2P2KernelTable, pSrcCur, curStep, pRefF, refFStep, mcTypeF, pRefB, refBStep,
                           mcTypeB, pDiffU, diffUStep, pDiffV, diffVStep, roundControl);
}

}  // namespace impl
}  // namespace qev
