// A controllable core library for the tests that pin what libqevvc asks of it.
#include "support/double/qevcore_double.h"

#include <atomic>
#include <cstdlib>

namespace {
// The core functions record their calls in these process-wide atomics and take their answers from
// them, while the coreDouble functions read and set them. Values carry over between tests until
// coreDoubleReset restores these defaults.
std::atomic<int> gMallocCalls{0};
std::atomic<int32_t> gLastMallocLen{0};
std::atomic<bool> gFailMalloc{false};
std::atomic<int> gMallocsBeforeFailure{-1};
std::atomic<int> gFreeCalls{0};
std::atomic<int> gCacheCalls{0};
std::atomic<int32_t> gCacheStatus{-1};
std::atomic<int32_t> gCacheSize{0};
std::atomic<int32_t> gFeature{0};
}  // namespace

extern "C" {

void* qevMalloc(int32_t len) {
    // Counted before the failure checks, so refused requests show up too.
    ++gMallocCalls;
    gLastMallocLen = len;
    if (gFailMalloc) return nullptr;
    // Zero is never decremented, so failure persists: after a setting of 2, two calls pass and
    // later ones return null.
    if (gMallocsBeforeFailure == 0) return nullptr;
    if (gMallocsBeforeFailure > 0) --gMallocsBeforeFailure;
    // aligned_alloc expects a size that is a multiple of the alignment, so 100 becomes 128.
    return std::aligned_alloc(64, (static_cast<size_t>(len) + 63) & ~size_t{63});
}
void qevFree(void* ptr) {
    // Null pointers count as well.
    ++gFreeCalls;
    std::free(ptr);
}
void* qevAlignPtr(void* ptr, int32_t align) {
    auto p = reinterpret_cast<uintptr_t>(ptr);
    auto a = static_cast<uintptr_t>(align);
    // Rounds up, for power-of-two alignments only: 70 aligned to 64 gives 128.
    return reinterpret_cast<void*>((p + a - 1) & ~(a - 1));
}
int32_t qevGetMaxCacheSizeB(int32_t* pSize) {
    ++gCacheCalls;
    // On any other status the caller's value stays untouched.
    if (gCacheStatus == 0) *pSize = gCacheSize;
    return gCacheStatus;
}
int32_t ownGetFeature(uint64_t) { return gFeature; }

void coreDoubleReset() {
    gMallocCalls = 0;
    gLastMallocLen = 0;
    gFailMalloc = false;
    gMallocsBeforeFailure = -1;
    gFreeCalls = 0;
    gCacheCalls = 0;
    gCacheStatus = -1;
    gCacheSize = 0;
    gFeature = 0;
}
int coreDoubleMallocCalls() { return gMallocCalls; }
int32_t coreDoubleLastMallocLen() { return gLastMallocLen; }
void coreDoubleFailMalloc(bool fail) { gFailMalloc = fail; }
void coreDoubleFailMallocAfter(int n) { gMallocsBeforeFailure = n; }
int coreDoubleFreeCalls() { return gFreeCalls; }
int coreDoubleCacheCalls() { return gCacheCalls; }
void coreDoubleSetCache(int32_t status, int32_t size) {
    gCacheStatus = status;
    gCacheSize = size;
}
void coreDoubleSetFeature(int32_t answer) { gFeature = answer; }
}
