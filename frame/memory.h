// Allocation through the core library and argument-checking copy, fill and zero
// helpers. Every family that needs memory or a bulk copy/fill uses these.
//
// Checks run in the order given; the first failing one decides the status and
// nothing is written then: a null pointer gives QEV_ERR_NULL_PTR, a length,
// count, width or height below 1 gives QEV_ERR_SIZE. Steps are signed and never
// tested; a negative step walks rows upwards. Source and destination of a copy
// must not overlap.
#pragma once

#include <cstdint>

#include "qevvc.h"

namespace qev {

// n <= 0 gives null without asking the core library; allocation failure gives null.
void* ownMalloc_8u(int32_t n);
// n 16-bit elements (2n bytes, doubled in 32-bit arithmetic).
int16_t* ownMalloc_16s(int32_t n);
// Releases a block of either wrapper; never called with null.
void ownFree(void* block);

StatusCode ownCopy_8u(const uint8_t* pSrc, uint8_t* pDst, int32_t len);
StatusCode ownCopy_16u(const uint16_t* pSrc, uint16_t* pDst, int32_t n);
StatusCode ownCopy_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, RoiSize roiSize);
StatusCode ownSet_8u(uint8_t value, uint8_t* pDst, int32_t len);
void ownSetUnchecked_8u(uint8_t value, uint8_t* pDst, int32_t len);
StatusCode ownSet_8u_C1R(uint8_t value, uint8_t* pDst, int32_t dstStep, RoiSize roiSize);
StatusCode ownZero_8u(uint8_t* pDst, int32_t len);

}  // namespace qev
