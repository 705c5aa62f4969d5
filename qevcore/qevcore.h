/*
 * qevcore: the core services that libqevvc is built on.
 * All functions are thread-safe.
 */
#ifndef QEVCORE_H
#define QEVCORE_H

#include <stdint.h>

#if defined(QEVCORE_BUILD)
#define QEVCORE_API __attribute__((visibility("default")))
#else
#define QEVCORE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Processor feature masks of ownGetFeature. */
#define QEVCORE_FEATURE_SSE41 0x20u
#define QEVCORE_FEATURE_SSE42 0x40u
#define QEVCORE_FEATURE_AVX 0x80u /* AVX present and its state enabled by the OS (XCR0) */

/* A block of at least len bytes on a 64-byte boundary, or null. len >= 1. */
QEVCORE_API void* qevMalloc(int32_t len);
/* Releases a block from qevMalloc. */
QEVCORE_API void qevFree(void* ptr);
/* ptr rounded up to a multiple of align (a power of two). */
QEVCORE_API void* qevAlignPtr(void* ptr, int32_t align);
/* Stores the size in bytes of the largest processor cache (CPUID leaf 4 on
 * Intel, leaf 0x8000001D on AMD) and returns 0; nonzero when none is known. */
QEVCORE_API int32_t qevGetMaxCacheSizeB(int32_t* pSize);
/* Nonzero when every feature of the mask is present. */
QEVCORE_API int32_t ownGetFeature(uint64_t featureMask);

#ifdef __cplusplus
}
#endif

#endif /* QEVCORE_H */
