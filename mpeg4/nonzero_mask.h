// The nonzero levels of a coefficient block as a 64-bit mask in scan order,
// for the coefficient encoders: one SIMD pass compares the levels with zero,
// narrows the flags to bytes, permutes the bytes into scan order and gathers
// their top bits.
#pragma once

#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstdint>

#include "frame/simd.h"
#include "mpeg4/scan_tables.h"

namespace qev {

// Byte shuffles that gather 16 scan positions from the four 16-byte groups of
// raster flags: control[out][group] picks, for scan position 16 out + i, raster
// index scan[16 out + i] when it lies in group `group` (else 0x80, a zero byte).
struct ScanShuffle {
    uint8_t control[4][4][16];
};

constexpr ScanShuffle makeScanShuffle(const uint8_t (&scan)[64]) {
    ScanShuffle s{};
    for (int out = 0; out < 4; ++out)
        for (int group = 0; group < 4; ++group)
            for (int i = 0; i < 16; ++i) {
                const int raster = scan[16 * out + i];
                s.control[out][group][i] = raster / 16 == group ? static_cast<uint8_t>(raster % 16) : 0x80;
            }
    return s;
}

alignas(16) inline constexpr ScanShuffle kZigzagShuffle = makeScanShuffle(ZigzagScan8x8);
alignas(16) inline constexpr ScanShuffle kVerticalShuffle = makeScanShuffle(AlternateVerticalScan8x8);
alignas(16) inline constexpr ScanShuffle kHorizontalShuffle = makeScanShuffle(AlternateHorizontalScan8x8);

inline const ScanShuffle* ownScanShuffleOf(const uint8_t* scan) {
    if (scan == ZigzagScan8x8) return &kZigzagShuffle;
    if (scan == AlternateVerticalScan8x8) return &kVerticalShuffle;
    return &kHorizontalShuffle;
}

// Bit p is set when the level of scan position p is nonzero; scan is one of
// the three scan tables, or null for no scan.
inline uint64_t ownNonzeroScanMask(const int16_t* block, const uint8_t* scan) {
    const __m128i zero = _mm_setzero_si128();
    __m128i flags[4];  // 0xFF where the raster level is nonzero
    for (int g = 0; g < 4; ++g) {
        const __m128i a = _mm_cmpeq_epi16(simd::load16(block + 16 * g), zero);
        const __m128i b = _mm_cmpeq_epi16(simd::load16(block + 16 * g + 8), zero);
        flags[g] = _mm_xor_si128(_mm_packs_epi16(a, b), _mm_set1_epi8(-1));
    }
    if (scan != nullptr) {
        const ScanShuffle& s = *ownScanShuffleOf(scan);
        __m128i ordered[4];
        for (int out = 0; out < 4; ++out) {
            __m128i v = _mm_shuffle_epi8(flags[0], _mm_load_si128(reinterpret_cast<const __m128i*>(s.control[out][0])));
            for (int g = 1; g < 4; ++g)
                v = _mm_or_si128(v, _mm_shuffle_epi8(flags[g],
                                                     _mm_load_si128(reinterpret_cast<const __m128i*>(s.control[out][g]))));
            ordered[out] = v;
        }
        for (int g = 0; g < 4; ++g) flags[g] = ordered[g];
    }
    uint64_t mask = 0;
    for (int g = 0; g < 4; ++g) mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(flags[g]))} << (16 * g);
    return mask;
}

}  // namespace qev
