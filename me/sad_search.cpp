// Multi-candidate SAD searches: the checks, the aligned member of the
// reference misalignment when refStep and pSAD allow it (else the
// any-alignment kernel), and for the xNI forms the minimum search.
#include "frame/common.h"
#include "me/sad_search_kernels.h"

namespace qev {
namespace {

// -8 for a null pointer, -6 when N' = N & ~7 is below 1, else the SADs and 0.
// A null aligned family: the any-alignment kernel serves every call.
inline StatusCode runSearch(const std::array<SadSearchKernel, 16>* aligned, SadSearchKernel anyAlignment,
                            const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep, uint16_t* pSAD,
                            int32_t N) {
    if (!pSrc || !pRef || !pSAD) return QEV_ERR_NULL_PTR;
    if ((N & ~7) < 1) return QEV_ERR_SIZE;
    if (aligned && (refStep & 15) == 0 && (reinterpret_cast<uintptr_t>(pSAD) & 15) == 0) {
        (*aligned)[reinterpret_cast<uintptr_t>(pRef) & 15](pSrc, srcStep, pRef, refStep, pSAD, N);
    } else {
        anyAlignment(pSrc, srcStep, pRef, refStep, pSAD, N);
    }
    return QEV_OK;
}

// The same with the index of the smallest SAD written to *pMinIndex; a null
// pMinIndex fails like the other pointers, before N is looked at.
inline StatusCode runSearchWithIndex(const std::array<SadSearchKernel, 16>* aligned, SadSearchKernel anyAlignment,
                                     int32_t (*findMin)(const uint16_t*, int32_t), const uint8_t* pSrc, int32_t srcStep,
                                     const uint8_t* pRef, int32_t refStep, uint16_t* pSAD, int32_t N,
                                     int32_t* pMinIndex) {
    if (!pMinIndex) return QEV_ERR_NULL_PTR;
    const StatusCode status = runSearch(aligned, anyAlignment, pSrc, srcStep, pRef, refStep, pSAD, N);
    if (status == QEV_OK) *pMinIndex = findMin(pSAD, N & ~7);
    return status;
}

}  // namespace

namespace impl {

StatusCode qeviSAD2x2xN_8u16u_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                  uint16_t* pSAD, int32_t N) {
    return runSearch(&ownSAD2x2xN_8u16u_Aligned, ownSAD2x2xN_8u16u, pSrc, srcStep, pRef, refStep, pSAD, N);
}

StatusCode qeviSAD4x4xN_8u16u_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                  uint16_t* pSAD, int32_t N) {
    return runSearch(&ownSAD4x4xN_8u16u_Aligned, ownSAD4x4xN_8u16u, pSrc, srcStep, pRef, refStep, pSAD, N);
}

StatusCode qeviSAD8x8xN_8u16u_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                  uint16_t* pSAD, int32_t N) {
    return runSearch(&ownSAD8x8xN_8u16u_Aligned, ownSAD8x8xN_8u16u, pSrc, srcStep, pRef, refStep, pSAD, N);
}

StatusCode qeviSAD16x16xN_8u16u_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                    uint16_t* pSAD, int32_t N) {
    return runSearch(nullptr, ownSAD16x16xN_8u16u, pSrc, srcStep, pRef, refStep, pSAD, N);
}

StatusCode qeviSAD4x4xNI_8u16u_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                   uint16_t* pSAD, int32_t N, int32_t* pMinIndex) {
    return runSearchWithIndex(&ownSAD4x4xN_8u16u_Aligned, ownSAD4x4xN_8u16u, ownFindMinIndex_16s, pSrc, srcStep, pRef,
                              refStep, pSAD, N, pMinIndex);
}

StatusCode qeviSAD8x8xNI_8u16u_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                   uint16_t* pSAD, int32_t N, int32_t* pMinIndex) {
    return runSearchWithIndex(&ownSAD8x8xN_8u16u_Aligned, ownSAD8x8xN_8u16u, ownFindMinIndex_16s, pSrc, srcStep, pRef,
                              refStep, pSAD, N, pMinIndex);
}

StatusCode qeviSAD16x16xNI_8u16u_C1R(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                     uint16_t* pSAD, int32_t N, int32_t* pMinIndex) {
    return runSearchWithIndex(nullptr, ownSAD16x16xN_8u16u, ownFindMinIndex_16u, pSrc, srcStep,
                              pRef, refStep, pSAD, N, pMinIndex);
}

}  // namespace impl
}  // namespace qev
