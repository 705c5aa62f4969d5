// Pieces shared by the VC-1 transform and quantization families: the transform
// matrices, the access to rows of 16-bit values at byte steps, the quantizer
// kinds and the inter block sides.
//
// Steps count bytes and may be odd, so rows are loaded and stored with
// unaligned accesses of exactly the row's bytes.
#pragma once

#include <smmintrin.h>

#include <array>
#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"

namespace qev::vc1 {

// The 4- and 8-point transform matrices, basis functions as rows: T[k][j] is
// element j of basis function k.
inline constexpr int16_t T4[4][4] = {{17, 17, 17, 17}, {22, 10, -10, -22}, {17, -17, -17, 17}, {10, -22, 22, -10}};
inline constexpr int16_t T8[8][8] = {{12, 12, 12, 12, 12, 12, 12, 12},     {16, 15, 9, 4, -4, -9, -15, -16},
                                     {16, 6, -6, -16, -16, -6, 6, 16},     {15, -4, -16, -9, 9, 16, 4, -15},
                                     {12, -12, -12, 12, 12, -12, -12, 12}, {9, -16, 4, 15, -15, -4, 16, -9},
                                     {6, -16, 16, -6, -6, 16, -16, 6},     {4, -9, 15, -16, 16, -15, 9, -4}};

template <int N>
constexpr int16_t basis(int k, int j) {
    static_assert(N == 4 || N == 8);
    return N == 4 ? T4[k][j] : T8[k][j];
}

// Eight 16-bit lanes as a constant vector (16-byte aligned for the load).
using Lanes16 = std::array<int16_t, 8>;
inline __m128i loadLanes(const Lanes16& v) { return _mm_load_si128(reinterpret_cast<const __m128i*>(v.data())); }

// Row r of a block of 16-bit values with a byte step.
inline const int16_t* blockRow(const int16_t* p, int32_t step, int r) { return byteRowAt(p, step, r); }
inline int16_t* blockRow(int16_t* p, int32_t step, int r) { return byteRowAt(p, step, r); }

// N (1, 2, 4 or 8) 16-bit values of a row into the low lanes (the rest zero), and back.
template <int N>
inline __m128i loadValues(const int16_t* p) {
    return simd::loadBytes<2 * N>(p);
}
template <int N>
inline void storeValues(int16_t* p, __m128i v) {
    simd::storeBytes<2 * N>(p, v);
}

// Writes the H rows of a W-wide block from 32-bit results saturated to 16
// bits: lo[i] holds columns 0..3 of row i, hi[i] columns 4..7 (8-wide only).
template <int W, int H>
inline void storeRowsFrom32(int16_t* pDst, int32_t dstStep, const __m128i* lo, const __m128i* hi) {
    if constexpr (W == 8) {
#pragma GCC unroll 8
        for (int i = 0; i < H; ++i) storeValues<8>(blockRow(pDst, dstStep, i), _mm_packs_epi32(lo[i], hi[i]));
    } else {
#pragma GCC unroll 8
        for (int i = 0; i < H; i += 2) {
            const __m128i rows = _mm_packs_epi32(lo[i], lo[i + 1]);
            storeValues<4>(blockRow(pDst, dstStep, i), rows);
            storeValues<4>(blockRow(pDst, dstStep, i + 1), _mm_unpackhi_epi64(rows, rows));
        }
    }
}

// Interleaved 16-bit lanes of a and b, from the low (Hi false) or high four lanes.
template <bool Hi>
inline __m128i interleave16(__m128i a, __m128i b) {
    if constexpr (Hi) return _mm_unpackhi_epi16(a, b);
    else return _mm_unpacklo_epi16(a, b);
}

// The two quantizers: level * step, or with the dead zone of half a step.
enum class QuantKind { Uniform, Nonuniform };

// A side of an inter block: 4 or 8.
inline bool isInterSide(int32_t n) { return n == 4 || n == 8; }

}  // namespace qev::vc1
