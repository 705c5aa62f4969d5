// AVS 8x8 intra predictors. The reference lines are gathered into small byte
// arrays (the left column is one sample a row anyway), filtered sixteen at a
// time with the exact (a + 2b + c + 2) >> 2 byte average, and each prediction
// row is one 8-byte store.
#include "avs/intra_pred.h"

#include <smmintrin.h>

#include <cstring>
#include <utility>

#include "frame/common.h"
#include "frame/simd.h"

namespace qev {
namespace {

constexpr int32_t kLineBytes = 32;

bool has(int32_t flags, int32_t missing) { return (flags & missing) == 0; }

// (a + b) >> 1 per unsigned byte.
inline __m128i floorAverage(__m128i a, __m128i b) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// Byte i of the result is the filtered line at i + 1: (l[i] + 2 l[i+1] + l[i+2] + 2) >> 2.
inline __m128i filterLine(const uint8_t* line) {
    return simd::avg3_8u(simd::load16(line), simd::load16(line + 1), simd::load16(line + 2));
}

// Fills line[first..kLineBytes) with line[first - 1].
inline void repeatLast(uint8_t* line, int32_t first) {
    std::memset(line + first, line[first - 1], static_cast<size_t>(kLineBytes - first));
}

// A[0..]: the corner or A[1]; the row above; `extension` samples above-right
// (8, or 1 for fa[8] alone) or copies of A[8]; copies of the last one after.
// cornerUsed false: A[0] is set to A[1] without reading the corner.
void lineAbove(const uint8_t* pDst, int32_t step, int32_t flags, int32_t extension, bool cornerUsed,
               uint8_t line[kLineBytes]) {
    const uint8_t* above = rowAt(pDst, step, -1);
    std::memcpy(line + 1, above, 8);
    line[0] = cornerUsed && has(flags, kAvsNoLeft) ? above[-1] : above[0];
    int32_t end = 9;
    if (has(flags, kAvsNoAboveRight)) {
        std::memcpy(line + 9, above + 8, static_cast<size_t>(extension));
        end += extension;
    }
    repeatLast(line, end);
}

// L[0..] down the left side, in the same way (bit 6 for the samples below-left).
void lineLeft(const uint8_t* pDst, int32_t step, int32_t flags, int32_t extension, bool cornerUsed,
              uint8_t line[kLineBytes]) {
    const uint8_t* left = pDst - 1;
    for (int32_t y = 0; y < 8; ++y) line[1 + y] = *rowAt(left, step, y);
    line[0] = cornerUsed && has(flags, kAvsNoAbove) ? *rowAt(left, step, -1) : line[1];
    int32_t end = 9;
    if (has(flags, kAvsNoBelowLeft)) {
        for (int32_t y = 0; y < extension; ++y) line[9 + y] = *rowAt(left, step, 8 + y);
        end += extension;
    }
    repeatLast(line, end);
}

// Row y receives bytes First + Dir y to First + Dir y + 7 of v.
template <int First, int Dir, size_t... Y>
inline void storeDiagonalRows(uint8_t* pDst, int32_t step, __m128i v, std::index_sequence<Y...>) {
    (simd::store8(rowAt(pDst, step, Y), _mm_srli_si128(v, First + Dir * static_cast<int>(Y))), ...);
}
template <int First, int Dir>
inline void storeDiagonal(uint8_t* pDst, int32_t step, __m128i v) {
    storeDiagonalRows<First, Dir>(pDst, step, v, std::make_index_sequence<8>());
}

inline void storeRows(uint8_t* pDst, int32_t step, __m128i row) {
#pragma GCC unroll 8
    for (int32_t y = 0; y < 8; ++y) simd::store8(rowAt(pDst, step, y), row);
}

}  // namespace

int32_t ownPredictIntra8x8Vertical_AVS_8u(uint8_t* pDst, int32_t step, int32_t flags) {
    if (!has(flags, kAvsNoAbove)) return 0;
    storeRows(pDst, step, simd::load8(rowAt(pDst, step, -1)));
    return 1;
}

int32_t ownPredictIntra8x8Horizontal_AVS_8u(uint8_t* pDst, int32_t step, int32_t flags) {
    if (!has(flags, kAvsNoLeft)) return 0;
#pragma GCC unroll 8
    for (int32_t y = 0; y < 8; ++y) {
        uint8_t* row = rowAt(pDst, step, y);
        simd::store8(row, _mm_set1_epi8(static_cast<char>(row[-1])));
    }
    return 1;
}

int32_t ownPredictIntra8x8DC_AVS_8u(uint8_t* pDst, int32_t step, int32_t flags) {
    const bool above = has(flags, kAvsNoAbove), left = has(flags, kAvsNoLeft);
    if (!above && !left) {
        storeRows(pDst, step, _mm_set1_epi8(static_cast<char>(128)));
        return 1;
    }
    alignas(16) uint8_t a[kLineBytes], l[kLineBytes], fl[16];
    __m128i fa = _mm_setzero_si128();
    if (above) {
        lineAbove(pDst, step, flags, 1, true, a);
        fa = filterLine(a);  // bytes 0..7: fa[1..8]
    }
    if (!left) {
        storeRows(pDst, step, fa);
        return 1;
    }
    lineLeft(pDst, step, flags, 1, true, l);
    simd::store16(fl, filterLine(l));
#pragma GCC unroll 8
    for (int32_t y = 0; y < 8; ++y) {
        const __m128i side = _mm_set1_epi8(static_cast<char>(fl[y]));
        simd::store8(rowAt(pDst, step, y), above ? floorAverage(fa, side) : side);
    }
    return 1;
}

int32_t ownPredictIntra8x8DownLeft_AVS_8u(uint8_t* pDst, int32_t step, int32_t flags) {
    if (!has(flags, kAvsNoAbove) || !has(flags, kAvsNoLeft)) return 0;
    alignas(16) uint8_t a[kLineBytes], l[kLineBytes];
    lineAbove(pDst, step, flags, 8, false, a);
    lineLeft(pDst, step, flags, 8, false, l);
    // Byte i: (fa[i+1] + fl[i+1]) >> 1; row y starts at index y + 2, byte y + 1.
    storeDiagonal<1, 1>(pDst, step, floorAverage(filterLine(a), filterLine(l)));
    return 1;
}

int32_t ownPredictIntra8x8DownRight_AVS_8u(uint8_t* pDst, int32_t step, int32_t flags) {
    if (!has(flags, kAvsNoAbove) || !has(flags, kAvsNoLeft)) return 0;
    // One line through the corner: L[8] .. L[1], corner, A[1] .. A[8]. Its
    // filter gives fl[i] left of the corner, fa[i] right of it and the
    // diagonal value at the corner itself.
    alignas(16) uint8_t line[kLineBytes];
    const uint8_t* above = rowAt(pDst, step, -1);
    for (int32_t i = 1; i <= 8; ++i) line[8 - i] = *rowAt(pDst - 1, step, i - 1);
    line[8] = above[-1];
    std::memcpy(line + 9, above, 8);
    repeatLast(line, 17);
    // Byte j: the filtered value at line index j + 1; row y starts at index 8 - y, byte 7 - y.
    storeDiagonal<7, -1>(pDst, step, filterLine(line));
    return 1;
}

int32_t ownPredictIntra8x8Plane_AVS_8u(uint8_t* pDst, int32_t step, int32_t flags) {
    if (!has(flags, kAvsNoAbove) || !has(flags, kAvsNoLeft)) return 0;
    const uint8_t* top = rowAt(pDst, step, -1);
    auto left = [&](int32_t i) { return int32_t{*rowAt(pDst - 1, step, i)}; };
    const int32_t corner = top[-1];
    int32_t h = 4 * (top[7] - corner), v = 4 * (left(7) - corner);
    for (int32_t i = 1; i <= 3; ++i) {
        h += i * (top[3 + i] - top[3 - i]);
        v += i * (left(3 + i) - left(3 - i));
    }
    const int32_t a = 16 * (left(7) + top[7]);
    const int32_t b = (17 * h + 16) >> 5;
    const int32_t c = (17 * v + 16) >> 5;
    // |a + b (x - 3) + c (y - 3) + 16| stays below 20000: 16-bit lanes are exact.
    __m128i row = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(a + 16 - 3 * c)),
                                _mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(b)),
                                                _mm_setr_epi16(-3, -2, -1, 0, 1, 2, 3, 4)));
    const __m128i down = _mm_set1_epi16(static_cast<int16_t>(c));
#pragma GCC unroll 8
    for (int32_t y = 0; y < 8; ++y) {
        const __m128i p = _mm_srai_epi16(row, 5);
        simd::store8(rowAt(pDst, step, y), _mm_packus_epi16(p, p));
        row = _mm_add_epi16(row, down);
    }
    return 1;
}

int32_t ownPredictIntra8x8Fill128_AVS_8u(uint8_t* pDst, int32_t step, int32_t) {
    storeRows(pDst, step, _mm_set1_epi8(static_cast<char>(128)));
    return 1;
}

}  // namespace qev
