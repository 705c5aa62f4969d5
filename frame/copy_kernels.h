// Vector kernels behind the copy, fill and zero helpers. They take arguments
// that the helpers have tested (lengths at least 1 unless said otherwise, no
// overlap) and report nothing. Every load stays inside the source run.
#pragma once

#include <cstdint>

namespace qev {

void ownCopyKernel_8u(const uint8_t* pSrc, uint8_t* pDst, int32_t len);
void ownZeroKernel_8u(uint8_t* pDst, int32_t len);
// Fills with the byte at pValue.
void ownSetKernel_8u(const uint8_t* pValue, uint8_t* pDst, int32_t len);
void ownCopyKernel_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t width,
                          int32_t height);
// pPattern holds 16 copies of one byte; len may be 0; nonzero streaming uses non-temporal stores.
void ownSetRowKernel_8u(const uint8_t* pPattern, uint8_t* pDst, uint32_t len, uint32_t streaming);

// The size in bytes of the largest cache that the processor's leaf-2 descriptors
// name, or 0 when none is found (another vendor, no recognised descriptor).
int64_t ownLookupCacheSize();

// Direction rules for 16-byte-aligned source and destination, d being
// (source mod 4096) - (destination mod 4096): true runs forward.
constexpr bool ownCopyForward1D(int32_t d) { return (d > 0 && d <= 160) || d < -3936; }
constexpr bool ownCopyForward2D(int32_t d) { return (d >= 0 && d < 3936) || d < -160; }

// Size thresholds of the streaming decisions.
inline constexpr int64_t kCopyStreamMin = 1 << 20;        // 1D and 2D copies: look up from 1 MiB on
inline constexpr int64_t kFillStreamAbove = 0x80000;      // fills: look up above 512 KiB
inline constexpr int64_t kStreamBlock = 256 * 1024;       // copy streams in 256 KiB blocks

}  // namespace qev
