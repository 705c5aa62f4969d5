// Allocation wrappers over the core library and the argument-checking copy,
// fill and zero helpers over the vector kernels.
#include "frame/memory.h"

#include "frame/common.h"
#include "frame/copy_kernels.h"
#include "qevcore.h"

namespace qev {

void* ownMalloc_8u(int32_t n) { return n > 0 ? qevMalloc(n) : nullptr; }

int16_t* ownMalloc_16s(int32_t n) {
    // Tested before the doubling, because a negative count could wrap to a small positive size:
    // -2147483647 doubled in 32 bits is 2.
    if (n <= 0) return nullptr;
    // Doubled in 32-bit arithmetic; callers stay below 2^30 elements.
    return static_cast<int16_t*>(qevMalloc(static_cast<int32_t>(static_cast<uint32_t>(n) * 2u)));
}

void ownFree(void* block) { qevFree(block); }

StatusCode ownCopy_8u(const uint8_t* pSrc, uint8_t* pDst, int32_t len) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (len < 1) return QEV_ERR_SIZE;
    ownCopyKernel_8u(pSrc, pDst, len);
    return QEV_OK;
}

StatusCode ownCopy_16u(const uint16_t* pSrc, uint16_t* pDst, int32_t n) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (n < 1) return QEV_ERR_SIZE;
    // The kernel counts bytes, so n must stay below 2^30 for the doubled length to remain
    // positive; 0x3FFFFFFF elements give 0x7FFFFFFE bytes.
    ownCopyKernel_8u(reinterpret_cast<const uint8_t*>(pSrc), reinterpret_cast<uint8_t*>(pDst),
                     static_cast<int32_t>(static_cast<uint32_t>(n) * 2u));
    return QEV_OK;
}

StatusCode ownCopy_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, RoiSize roiSize) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (roiSize.width < 1 || roiSize.height < 1) return QEV_ERR_SIZE;
    ownCopyKernel_8u_C1R(pSrc, srcStep, pDst, dstStep, roiSize.width, roiSize.height);
    return QEV_OK;
}

// Tests nothing, so the caller must already have ensured a non-null pDst and len of at least 1, as
// ownSet_8u does.
void ownSetUnchecked_8u(uint8_t value, uint8_t* pDst, int32_t len) {
    const uint8_t byte = value;
    ownSetKernel_8u(&byte, pDst, len);
}

StatusCode ownSet_8u(uint8_t value, uint8_t* pDst, int32_t len) {
    if (pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (len < 1) return QEV_ERR_SIZE;
    ownSetUnchecked_8u(value, pDst, len);
    return QEV_OK;
}

StatusCode ownSet_8u_C1R(uint8_t value, uint8_t* pDst, int32_t dstStep, RoiSize roiSize) {
    if (pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (roiSize.width < 1 || roiSize.height < 1) return QEV_ERR_SIZE;
    // Widened before multiplying, since 65536 x 65536 would overflow 32 bits.
    const int64_t total = int64_t{roiSize.width} * roiSize.height;
    int64_t runLen = roiSize.width;
    int64_t runs = roiSize.height;
    // A 640 x 480 area with step 640 becomes one run of 307200 bytes. The upper limit is there
    // because the row kernel takes a 32-bit length; larger areas go row by row.
    if (roiSize.width == dstStep && total <= UINT32_MAX) {  // rows touch: one run
        runLen = total;
        runs = 1;
    }
    uint32_t streaming = 0;
    // Judged on the whole area, not on one run, so many short rows can stream too. Exactly 512 KiB
    // skips the cache query, and a failed query keeps ordinary stores.
    if (total > kFillStreamAbove) {
        int32_t cacheSize = 0;
        if (qevGetMaxCacheSizeB(&cacheSize) == 0 && total >= cacheSize) streaming = 1;
    }
    alignas(16) uint8_t pattern[16];
    for (uint8_t& b : pattern) b = value;
    // Each pass writes runLen bytes, so padding between separate rows stays untouched.
    for (int64_t r = 0; r < runs; ++r)
        ownSetRowKernel_8u(pattern, rowAt(pDst, dstStep, r), static_cast<uint32_t>(runLen), streaming);
    return QEV_OK;
}

StatusCode ownZero_8u(uint8_t* pDst, int32_t len) {
    if (pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (len < 1) return QEV_ERR_SIZE;
    ownZeroKernel_8u(pDst, len);
    return QEV_OK;
}

}  // namespace qev
