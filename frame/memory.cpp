// Allocation wrappers and argument-checking copy, fill and zero helpers.
// (Plain forms; the vector kernels replace the library calls.)
#include "frame/memory.h"

#include <cstring>

#include "frame/common.h"
#include "qevcore.h"

namespace qev {

void* ownMalloc_8u(int32_t n) { return n > 0 ? qevMalloc(n) : nullptr; }

int16_t* ownMalloc_16s(int32_t n) {
    if (n <= 0) return nullptr;
    return static_cast<int16_t*>(qevMalloc(static_cast<int32_t>(static_cast<uint32_t>(n) * 2u)));
}

void ownFree(void* block) { qevFree(block); }

StatusCode ownCopy_8u(const uint8_t* pSrc, uint8_t* pDst, int32_t len) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (len < 1) return QEV_ERR_SIZE;
    std::memcpy(pDst, pSrc, static_cast<size_t>(len));
    return QEV_OK;
}

StatusCode ownCopy_16u(const uint16_t* pSrc, uint16_t* pDst, int32_t n) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (n < 1) return QEV_ERR_SIZE;
    std::memcpy(pDst, pSrc, static_cast<size_t>(n) * 2);
    return QEV_OK;
}

StatusCode ownCopy_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, RoiSize roiSize) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (roiSize.width < 1 || roiSize.height < 1) return QEV_ERR_SIZE;
    for (int32_t y = 0; y < roiSize.height; ++y)
        std::memcpy(rowAt(pDst, dstStep, y), rowAt(pSrc, srcStep, y), static_cast<size_t>(roiSize.width));
    return QEV_OK;
}

void ownSetUnchecked_8u(uint8_t value, uint8_t* pDst, int32_t len) { std::memset(pDst, value, static_cast<size_t>(len)); }

StatusCode ownSet_8u(uint8_t value, uint8_t* pDst, int32_t len) {
    if (pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (len < 1) return QEV_ERR_SIZE;
    ownSetUnchecked_8u(value, pDst, len);
    return QEV_OK;
}

StatusCode ownSet_8u_C1R(uint8_t value, uint8_t* pDst, int32_t dstStep, RoiSize roiSize) {
    if (pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (roiSize.width < 1 || roiSize.height < 1) return QEV_ERR_SIZE;
    for (int32_t y = 0; y < roiSize.height; ++y)
        std::memset(rowAt(pDst, dstStep, y), value, static_cast<size_t>(roiSize.width));
    return QEV_OK;
}

StatusCode ownZero_8u(uint8_t* pDst, int32_t len) { return ownSet_8u(0, pDst, len); }

}  // namespace qev
