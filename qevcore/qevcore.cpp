// Core services: aligned allocation, pointer alignment, cache size, processor features.
#include "qevcore.h"

#include <cpuid.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Must stay a power of two, because qevMalloc rounds with the mask ~(kAlignment - 1).
constexpr size_t kAlignment = 64;

struct CpuidRegs {
    uint32_t a, b, c, d;
};

CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) {
    CpuidRegs r{};
    __cpuid_count(leaf, subleaf, r.a, r.b, r.c, r.d);
    return r;
}

// Walks the deterministic cache parameter leaf (4 on Intel, 0x8000001D on AMD):
// each subleaf describes one cache; size = ways * partitions * line size * sets.
int64_t largestCacheFromLeaf(uint32_t leaf) {
    int64_t best = 0;
    for (uint32_t sub = 0; sub < 16; ++sub) {
        CpuidRegs r = cpuid(leaf, sub);
        if ((r.a & 0x1F) == 0) break;  // no more caches
        // The CPUID fields hold each count minus one, hence the + 1 here and below: 8 ways, 1
        // partition, 64-byte lines and 64 sets give 32768 bytes.
        int64_t ways = ((r.b >> 22) & 0x3FF) + 1;
        int64_t parts = ((r.b >> 12) & 0x3FF) + 1;
        int64_t line = (r.b & 0xFFF) + 1;
        int64_t sets = static_cast<int64_t>(r.c) + 1;
        int64_t size = ways * parts * line * sets;
        if (size > best) best = size;
    }
    return best;
}

int64_t findLargestCache() {
    uint32_t maxLeaf = __get_cpuid_max(0, nullptr);
    uint32_t maxExt = __get_cpuid_max(0x80000000u, nullptr);
    int64_t size = 0;
    if (maxLeaf >= 4) size = largestCacheFromLeaf(4);
    // Extended leaves have their own maximum, so this fallback checks maxExt, and runs only when
    // leaf 4 yielded nothing.
    if (size == 0 && maxExt >= 0x8000001Du) size = largestCacheFromLeaf(0x8000001Du);
    // Keeps the narrowing cast in qevGetMaxCacheSizeB lossless.
    if (size > INT32_MAX) size = INT32_MAX;
    return size;
}

uint64_t readFeatures() {
    uint64_t f = 0;
    uint32_t maxLeaf = __get_cpuid_max(0, nullptr);
    if (maxLeaf < 1) return 0;
    CpuidRegs r = cpuid(1, 0);
    if (r.c & (1u << 19)) f |= QEVCORE_FEATURE_SSE41;
    if (r.c & (1u << 20)) f |= QEVCORE_FEATURE_SSE42;
    bool osxsave = r.c & (1u << 27);
    bool avx = r.c & (1u << 28);
    // xgetbv raises an invalid-opcode fault unless the OS has enabled XSAVE, so this test must
    // come first.
    if (osxsave && avx) {
        uint32_t lo, hi;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        if ((lo & 6u) == 6u) f |= QEVCORE_FEATURE_AVX;  // XMM and YMM state enabled
    }
    return f;
}

}  // namespace

extern "C" {

void* qevMalloc(int32_t len) {
    if (len < 1) return nullptr;
    // Widening before the addition keeps a len near INT32_MAX from overflowing. A len of 100
    // becomes 128, a multiple of the alignment as aligned_alloc expects.
    size_t rounded = (static_cast<size_t>(len) + kAlignment - 1) & ~(kAlignment - 1);
    return std::aligned_alloc(kAlignment, rounded);
}

void qevFree(void* ptr) { std::free(ptr); }

void* qevAlignPtr(void* ptr, int32_t align) {
    // An align below 1 counts as 1, which returns ptr unchanged. With align 16, 0x1003 becomes
    // 0x1010 and 0x1010 stays.
    uintptr_t a = static_cast<uintptr_t>(align > 0 ? align : 1);
    uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    return reinterpret_cast<void*>((p + a - 1) & ~(a - 1));
}

int32_t qevGetMaxCacheSizeB(int32_t* pSize) {
    static const int64_t size = findLargestCache();  // thread-safe one-time init
    // On failure *pSize is left untouched.
    if (pSize == nullptr || size <= 0) return -1;
    *pSize = static_cast<int32_t>(size);
    return 0;
}

int32_t ownGetFeature(uint64_t featureMask) {
    static const uint64_t features = readFeatures();
    // An empty mask yields 1; a mask with any bit readFeatures did not set yields 0.
    return (features & featureMask) == featureMask ? 1 : 0;
}

}  // extern "C"
