// Copy, fill and zero kernels: destination aligned to 16 bytes, 64 bytes per
// step, a few wide pieces for small blocks, a copy direction that keeps loads
// away from recent stores at the same 4 KiB page offset, and non-temporal
// stores for blocks large against the largest cache.
#include "frame/copy_kernels.h"

#include <emmintrin.h>
#include <smmintrin.h>

#include <cstddef>
#include <cstring>

#include "frame/cpuid.h"

namespace qev {
namespace {

#define QEV_INLINE inline __attribute__((always_inline))

QEV_INLINE __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
QEV_INLINE void store16u(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
QEV_INLINE void store16a(uint8_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
QEV_INLINE void store16nt(uint8_t* p, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), v); }

template <size_t N>
QEV_INLINE void move(uint8_t* d, const uint8_t* s) {
    if constexpr (N >= 16) {
        for (size_t i = 0; i < N; i += 16) store16u(d + i, load16(s + i));
    } else {
        std::memcpy(d, s, N);
    }
}

// From this many bytes on, the 64-byte-block part of a forward copy or a fill
// goes through the processor's fast string moves, which write whole lines and
// outrun 16-byte stores on current processors; the bytes written are the same.
constexpr size_t kStringOpMin = 2048;

QEV_INLINE void stringCopy(uint8_t* d, const uint8_t* s, size_t n) {
    asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
}
QEV_INLINE void stringFill(uint8_t* d, uint8_t v, size_t n) {
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(v) : "memory");
}

bool isAligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }
uint32_t toBoundary16(const void* p) { return static_cast<uint32_t>(-reinterpret_cast<uintptr_t>(p) & 15); }
int32_t pageOffset(const void* p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p) & 4095); }

// Below 64 bytes: pieces of 32, 16, 8 and 4 from the front as the length's bits
// say, then the last 0..3 bytes one at a time, the last byte first.
QEV_INLINE void copyPieces(const uint8_t* s, uint8_t* d, size_t len) {
    if (len & 32) { move<32>(d, s); s += 32; d += 32; }
    if (len & 16) { move<16>(d, s); s += 16; d += 16; }
    if (len & 8) { move<8>(d, s); s += 8; d += 8; }
    if (len & 4) { move<4>(d, s); s += 4; d += 4; }
    for (size_t i = len & 3; i > 0; --i) d[i - 1] = s[i - 1];
}

// 64 bytes a step to a 16-byte-aligned destination.
QEV_INLINE void copy64Aligned(const uint8_t* s, uint8_t* d) {
    __m128i a = load16(s), b = load16(s + 16), c = load16(s + 32), e = load16(s + 48);
    store16a(d, a);
    store16a(d + 16, b);
    store16a(d + 32, c);
    store16a(d + 48, e);
}

// Both aligned, front to back: 64-byte blocks, then 32, 16, 8, 4, 2, 1.
void copyForward(const uint8_t* s, uint8_t* d, size_t len) {
    if (len >= kStringOpMin) {
        size_t body = len & ~size_t{63};
        stringCopy(d, s, body);
        s += body; d += body; len -= body;
    }
    while (len >= 64) {
        copy64Aligned(s, d);
        s += 64; d += 64; len -= 64;
    }
    if (len & 32) { move<32>(d, s); s += 32; d += 32; }
    if (len & 16) { move<16>(d, s); s += 16; d += 16; }
    if (len & 8) { move<8>(d, s); s += 8; d += 8; }
    if (len & 4) { move<4>(d, s); s += 4; d += 4; }
    if (len & 2) { move<2>(d, s); s += 2; d += 2; }
    if (len & 1) *d = *s;
}

// Both aligned, back to front: pieces of 1, 2, 4, 8, 16, 32 from the end as the
// low bits of the length say, then 64-byte blocks from the end to the start.
void copyBackward(const uint8_t* s, uint8_t* d, size_t len) {
    size_t end = len;
    if (len & 1) { end -= 1; d[end] = s[end]; }
    if (len & 2) { end -= 2; move<2>(d + end, s + end); }
    if (len & 4) { end -= 4; move<4>(d + end, s + end); }
    if (len & 8) { end -= 8; move<8>(d + end, s + end); }
    if (len & 16) { end -= 16; move<16>(d + end, s + end); }
    if (len & 32) { end -= 32; move<32>(d + end, s + end); }
    while (end >= 64) {
        end -= 64;
        copy64Aligned(s + end, d + end);
    }
}

// Source not aligned: unaligned loads, aligned stores, 64 bytes a step.
void copyUnalignedSource(const uint8_t* s, uint8_t* d, size_t len) {
    if (len >= kStringOpMin) {
        size_t body = len & ~size_t{63};
        stringCopy(d, s, body);
        s += body; d += body; len -= body;
    }
    while (len >= 64) {
        copy64Aligned(s, d);
        s += 64; d += 64; len -= 64;
    }
    copyPieces(s, d, len);
}

// Touches one byte of every 64-byte line so that the following loads hit the cache.
QEV_INLINE void touchLines(const uint8_t* s, size_t len) {
    uint32_t sink = 0;
    for (size_t i = 0; i < len; i += 64) sink += *reinterpret_cast<const volatile uint8_t*>(s + i);
    asm volatile("" : : "r"(sink));
}

QEV_INLINE void touchLinesBackward(const uint8_t* s, size_t len) {
    uint32_t sink = 0;
    for (size_t i = len; i >= 64; i -= 64) sink += *reinterpret_cast<const volatile uint8_t*>(s + i - 64);
    asm volatile("" : : "r"(sink));
}

// Streams from a 16-byte-aligned destination: 256 KiB blocks read line by line,
// then written with non-temporal stores; the tail likewise from the end; the
// last 0..15 bytes by tailCopy. No fence: the caller fences once at the end.
template <typename Tail>
void streamCopy(const uint8_t* s, uint8_t* d, size_t len, Tail tailCopy) {
    while (len >= static_cast<size_t>(kStreamBlock)) {
        touchLines(s, kStreamBlock);
        for (size_t i = 0; i < static_cast<size_t>(kStreamBlock); i += 64) {
            __m128i a = load16(s + i), b = load16(s + i + 16), c = load16(s + i + 32), e = load16(s + i + 48);
            store16nt(d + i, a);
            store16nt(d + i + 16, b);
            store16nt(d + i + 32, c);
            store16nt(d + i + 48, e);
        }
        s += kStreamBlock; d += kStreamBlock; len -= kStreamBlock;
    }
    touchLinesBackward(s, len);
    size_t body = len & ~size_t{15};
    for (size_t i = 0; i < body; i += 16) store16nt(d + i, load16(s + i));
    tailCopy(s + body, d + body, len - body);
}

bool streamingWorthIt(size_t len, bool half) {
    int64_t size = ownLookupCacheSize();
    if (size <= 0) return false;
    return static_cast<int64_t>(len) >= (half ? size / 2 : size);
}

// The one-dimensional copy; `allowStream` is false for the rows of a 2D copy,
// which decide streaming once for the whole region.
void copy1D(const uint8_t* s, uint8_t* d, size_t len, bool allowStream, bool rowRule) {
    if (len < 64) {
        copyPieces(s, d, len);
        return;
    }
    bool dstWasAligned = isAligned16(d);
    if (!dstWasAligned) {
        move<16>(d, s);
        uint32_t adv = toBoundary16(d);
        s += adv; d += adv; len -= adv;
        if (len < 64) {
            copyPieces(s, d, len);
            return;
        }
    }
    if (allowStream && (dstWasAligned || !isAligned16(s)) && len >= static_cast<size_t>(kCopyStreamMin) &&
        streamingWorthIt(len, true)) {
        streamCopy(s, d, len, [](const uint8_t* ts, uint8_t* td, size_t n) { copyPieces(ts, td, n); });
        _mm_sfence();
        return;
    }
    if (isAligned16(s)) {
        int32_t diff = pageOffset(s) - pageOffset(d);
        bool forward = rowRule ? ownCopyForward2D(diff) : ownCopyForward1D(diff);
        if (forward)
            copyForward(s, d, len);
        else
            copyBackward(s, d, len);
        return;
    }
    // A source on a 4-byte but not a 16-byte boundary could be realigned with
    // shifted aligned loads, but those read bytes outside the run; unaligned
    // loads give the same bytes at the same speed on current processors.
    copyUnalignedSource(s, d, len);
}

// Fills below 16 bytes: two overlapping stores of 8 or 4 bytes, or single bytes.
QEV_INLINE void fillSmall(uint8_t* d, size_t len, uint64_t v8) {
    if (len >= 8) {
        if (len > 8) std::memcpy(d, &v8, 8);
        std::memcpy(d + len - 8, &v8, 8);
    } else if (len >= 4) {
        uint32_t v4 = static_cast<uint32_t>(v8);
        if (len > 4) std::memcpy(d, &v4, 4);
        std::memcpy(d + len - 4, &v4, 4);
    } else {
        for (size_t i = 0; i < len; ++i) d[i] = static_cast<uint8_t>(v8);
    }
}

// Fewer than 64 bytes at an aligned destination: aligned 16-byte stores, then the rest.
QEV_INLINE void fillTail(uint8_t* d, size_t len, __m128i v, uint64_t v8) {
    while (len >= 16) {
        store16a(d, v);
        d += 16; len -= 16;
    }
    fillSmall(d, len, v8);
}

void fill1D(uint8_t* d, size_t len, uint8_t value) {
    const uint64_t v8 = 0x0101010101010101ull * value;
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    if (len < 16) {
        fillSmall(d, len, v8);
        return;
    }
    if (uint32_t dist = toBoundary16(d)) {
        if (dist & 1) { *d = value; d += 1; }
        if (dist & 2) { std::memcpy(d, &v8, 2); d += 2; }
        if (dist & 4) { std::memcpy(d, &v8, 4); d += 4; }
        if (dist & 8) { std::memcpy(d, &v8, 8); d += 8; }
        len -= dist;
    }
    if (len > static_cast<size_t>(kFillStreamAbove) && streamingWorthIt(len, false)) {
        size_t body = len & ~size_t{15};
        for (size_t i = 0; i < body; i += 16) store16nt(d + i, v);
        _mm_sfence();
        fillTail(d + body, len - body, v, v8);
        return;
    }
    if (len >= kStringOpMin) {
        size_t body = len & ~size_t{63};
        stringFill(d, value, body);
        d += body; len -= body;
    }
    while (len >= 64) {
        store16a(d, v);
        store16a(d + 16, v);
        store16a(d + 32, v);
        store16a(d + 48, v);
        d += 64; len -= 64;
    }
    fillTail(d, len, v, v8);
}

// Cache descriptors of processor-information leaf 2 with the size of the cache
// each names, largest first. Size code: high nibble m, low nibble e, m << (e + 18) bytes.
struct CacheDescriptor {
    uint8_t descriptor;
    uint8_t sizeCode;
};
constexpr CacheDescriptor kCacheDescriptorTable[] = {
    {0xEC, 0x35},                                                                          // 24 MiB
    {0xEB, 0x93},                                                                          // 18 MiB
    {0x4D, 0x16},                                                                          // 16 MiB
    {0xEA, 0x34}, {0x4C, 0x34},                                                            // 12 MiB
    {0xE4, 0x15}, {0xDE, 0x15}, {0x4B, 0x15}, {0x47, 0x15},                                // 8 MiB
    {0x4E, 0x33}, {0x4A, 0x33},                                                            // 6 MiB
    {0xE3, 0x14}, {0xDD, 0x14}, {0xD8, 0x14}, {0x49, 0x14}, {0x29, 0x14}, {0x46, 0x14},    // 4 MiB
    {0x48, 0x32},                                                                          // 3 MiB
    {0xE2, 0x13}, {0xDC, 0x13}, {0xD7, 0x13}, {0xD2, 0x13},
    {0x25, 0x13}, {0x7D, 0x13}, {0x85, 0x13}, {0x45, 0x13},                                // 2 MiB
    {0xD6, 0x12}, {0xD1, 0x12}, {0x23, 0x12}, {0x87, 0x12},
    {0x7C, 0x12}, {0x78, 0x12}, {0x84, 0x12}, {0x44, 0x12},                                // 1 MiB
    {0xD0, 0x11}, {0x22, 0x11}, {0x7B, 0x11}, {0x80, 0x11}, {0x86, 0x11},
    {0x3E, 0x11}, {0x7F, 0x11}, {0x83, 0x11}, {0x43, 0x11},                                // 512 KiB
    {0x00, 0x00},
};
static_assert(sizeof(kCacheDescriptorTable) / sizeof(kCacheDescriptorTable[0]) == 44);

}  // namespace

// Only Intel processors describe their caches through leaf-2 descriptors; the
// lookup accepts the vendor identification "GenuineIntel".
int64_t ownLookupCacheSize() {
    CpuidResult v = ownCpuid(0);
    if (v.ebx != 0x756E6547u || v.edx != 0x49656E69u || v.ecx != 0x6C65746Eu) return 0;  // "Genu" "ineI" "ntel"
    CpuidResult r = ownCpuid(2);
    if ((r.eax & 0xFF) != 1) return 0;
    uint8_t bytes[16];
    int count = 0;
    const uint32_t regs[4] = {r.eax, r.ebx, r.ecx, r.edx};
    for (int i = 0; i < 4; ++i) {
        if (regs[i] & 0x80000000u) continue;  // register holds no descriptors
        for (int b = (i == 0 ? 1 : 0); b < 4; ++b) bytes[count++] = static_cast<uint8_t>(regs[i] >> (8 * b));
    }
    for (const CacheDescriptor* e = kCacheDescriptorTable; e->descriptor != 0; ++e) {
        for (int i = 0; i < count; ++i) {
            if (bytes[i] == e->descriptor) return int64_t{e->sizeCode >> 4} << ((e->sizeCode & 15) + 18);
        }
    }
    return 0;
}

void ownCopyKernel_8u(const uint8_t* pSrc, uint8_t* pDst, int32_t len) {
    copy1D(pSrc, pDst, static_cast<size_t>(len), true, false);
}

void ownZeroKernel_8u(uint8_t* pDst, int32_t len) { fill1D(pDst, static_cast<size_t>(len), 0); }

void ownSetKernel_8u(const uint8_t* pValue, uint8_t* pDst, int32_t len) {
    fill1D(pDst, static_cast<size_t>(len), *pValue);
}

void ownCopyKernel_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t width,
                          int32_t height) {
    size_t rowLen = static_cast<size_t>(width);
    int64_t rows = height;
    const int64_t total = int64_t{width} * height;
    if (width == srcStep && width == dstStep) {  // rows touch: one run
        rowLen = static_cast<size_t>(total);
        rows = 1;
    }
    if (rowLen < 64) {
        for (int64_t y = 0; y < rows; ++y) copyPieces(pSrc + srcStep * y, pDst + dstStep * y, rowLen);
        return;
    }
    if (total >= kCopyStreamMin && streamingWorthIt(static_cast<size_t>(total), true)) {
        for (int64_t y = 0; y < rows; ++y) {
            const uint8_t* s = pSrc + srcStep * y;
            uint8_t* d = pDst + dstStep * y;
            size_t len = rowLen;
            while (len > 0 && !isAligned16(d)) {
                *d++ = *s++;
                --len;
            }
            streamCopy(s, d, len, [](const uint8_t* ts, uint8_t* td, size_t n) {
                for (size_t i = 0; i < n; ++i) td[i] = ts[i];
            });
        }
        _mm_sfence();
        return;
    }
    for (int64_t y = 0; y < rows; ++y) copy1D(pSrc + srcStep * y, pDst + dstStep * y, rowLen, false, true);
}

void ownSetRowKernel_8u(const uint8_t* pPattern, uint8_t* pDst, uint32_t len, uint32_t streaming) {
    const __m128i v = load16(pPattern);
    if (len >= 64) {
        if (uint32_t adv = toBoundary16(pDst)) {
            store16u(pDst, v);
            pDst += adv;
            len -= adv;
        }
        if (streaming) {
            for (; len >= 64; pDst += 64, len -= 64) {
                store16nt(pDst, v);
                store16nt(pDst + 16, v);
                store16nt(pDst + 32, v);
                store16nt(pDst + 48, v);
            }
            _mm_sfence();
        } else {
            if (len >= kStringOpMin) {
                uint32_t body = len & ~63u;
                stringFill(pDst, pPattern[0], body);
                pDst += body;
                len -= body;
            }
            for (; len >= 64; pDst += 64, len -= 64) {
                store16a(pDst, v);
                store16a(pDst + 16, v);
                store16a(pDst + 32, v);
                store16a(pDst + 48, v);
            }
        }
    }
    while (len > 16) {
        store16u(pDst, v);
        pDst += 16;
        len -= 16;
    }
    for (uint32_t i = 0; i < len; ++i) pDst[i] = pPattern[0];
}

}  // namespace qev
