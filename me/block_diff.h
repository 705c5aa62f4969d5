// Differences of sample rows in 16-bit lanes, shared by the block differences,
// the sub-block sums and the prediction differences, and the subtract-and-SAD
// implementation that the AVS intra encoder calls directly.
#pragma once

#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "frame/simd.h"
#include "qevvc.h"

namespace qev {
namespace diff {

inline const uint8_t* bytesOf(const void* p) { return static_cast<const uint8_t*>(p); }
inline uint8_t* bytesOf(void* p) { return static_cast<uint8_t*>(p); }

// pmaddubsw of interleaved (s, p) byte pairs by (+1, -1) gives s - p in 16-bit
// lanes, exactly: |s - p| <= 255 never saturates.
inline __m128i plusMinusOne() { return _mm_set1_epi16(static_cast<int16_t>(0xFF01)); }
// s - p of bytes 0..7 (lo) or 8..15 (hi).
inline __m128i lo(__m128i s, __m128i p) { return _mm_maddubs_epi16(_mm_unpacklo_epi8(s, p), plusMinusOne()); }
inline __m128i hi(__m128i s, __m128i p) { return _mm_maddubs_epi16(_mm_unpackhi_epi8(s, p), plusMinusOne()); }

// The W (4, 8 or 16) differences a - b of one row of samples T, values 0..7
// in v[0] and 8..15 in v[1]; lanes past W are
// zero. 8-bit samples give exact values, 16-bit ones (a - b) modulo 65536 read
// as signed. Reads exactly the W samples of each row.
template <int W>
struct RowDiff {
    __m128i v[W > 8 ? 2 : 1];
};

template <typename T, int W>
inline RowDiff<W> rowDiff(const uint8_t* a, const uint8_t* b) {
    static_assert(sizeof(T) <= 2 && (W == 4 || W == 8 || W == 16));
    if constexpr (sizeof(T) == 2) {
        if constexpr (W == 16)
            return {{_mm_sub_epi16(simd::load16(a), simd::load16(b)),
                     _mm_sub_epi16(simd::load16(a + 16), simd::load16(b + 16))}};
        else
            return {{_mm_sub_epi16(simd::loadBytes<2 * W>(a), simd::loadBytes<2 * W>(b))}};
    } else {
        const __m128i s = simd::loadBytes<W>(a), p = simd::loadBytes<W>(b);
        if constexpr (W == 16) return {{lo(s, p), hi(s, p)}};
        else return {{lo(s, p)}};
    }
}

// Writes the 2W bytes of a row of W values at d.
template <int W>
inline void storeRow(uint8_t* d, const RowDiff<W>& r) {
    if constexpr (W == 4) {
        simd::store8(d, r.v[0]);
    } else {
        simd::store16(d, r.v[0]);
        if constexpr (W == 16) simd::store16(d + 16, r.v[1]);
    }
}

// pDst = pSrc1 - pSrc2 over a W x H block of samples T, steps in bytes.
template <typename T, int W, int H>
inline void ownSubBlock(const T* pSrc1, ptrdiff_t src1Step, const T* pSrc2, ptrdiff_t src2Step, int16_t* pDst,
                        ptrdiff_t dstStep) {
    const uint8_t* a = bytesOf(pSrc1);
    const uint8_t* b = bytesOf(pSrc2);
    uint8_t* d = bytesOf(pDst);
#pragma GCC unroll 16
    for (ptrdiff_t y = 0; y < H; ++y) storeRow<W>(d + dstStep * y, rowDiff<T, W>(a + src1Step * y, b + src2Step * y));
}

}  // namespace diff

namespace impl {
// Keeps the export's contract when called from inside the library: -8 for a
// null pSrc1, pSrc2, pDst or pSAD before anything is written, else the 8x8
// differences at pDst and their SAD (0..16320) at pSAD.
decltype(::qeviSubSAD8x8_8u16s_C1R) qeviSubSAD8x8_8u16s_C1R;
}  // namespace impl

}  // namespace qev
