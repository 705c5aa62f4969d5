// Controls of the core-library double (the core functions themselves are
// declared in qevcore.h).
#pragma once

#include <cstdint>

#include "qevcore.h"

extern "C" {
QEVCORE_API void coreDoubleReset();
QEVCORE_API int coreDoubleMallocCalls();
QEVCORE_API int32_t coreDoubleLastMallocLen();
QEVCORE_API void coreDoubleFailMalloc(bool fail);
// The next n allocations succeed and every later one fails (n < 0: none fails).
QEVCORE_API void coreDoubleFailMallocAfter(int n);
QEVCORE_API int coreDoubleFreeCalls();
QEVCORE_API int coreDoubleCacheCalls();
// qevGetMaxCacheSizeB returns status and, when status is 0, stores size.
QEVCORE_API void coreDoubleSetCache(int32_t status, int32_t size);
QEVCORE_API void coreDoubleSetFeature(int32_t answer);
}
