// Load/store and transpose helpers of the residual kernels (internal to
// h264/recon; the kernels' callers use residual_kernels.h).
#pragma once

#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstdint>
#include <cstring>

#include "frame/common.h"

namespace qev::resid {

// Unaligned 4- and 8-byte sample rows; memcpy keeps the accesses free of
// alignment and aliasing assumptions and compiles to one movd/movq.
inline __m128i load4(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline void store4(uint8_t* p, __m128i v) {
    const int32_t x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
}
inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline __m128i loadu(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void storeu(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Two 4-sample rows (row r and r + 1 of a plane) as eight zero-extended 16-bit lanes.
inline __m128i loadRows4x2(const uint8_t* p, int32_t step) {
    return _mm_cvtepu8_epi16(_mm_unpacklo_epi32(load4(p), load4(rowAt(p, step, 1))));
}
// Stores eight clamped samples (low 8 bytes of v) as two 4-sample rows.
inline void storeRows4x2(uint8_t* p, int32_t step, __m128i v) {
    store4(p, v);
    store4(rowAt(p, step, 1), _mm_srli_si128(v, 4));
}

// Adds residual rows r01 (rows 0, 1) and r23 (rows 2, 3) to a 4x4 prediction, clamped.
inline void addBlock4x4(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep, __m128i r01,
                        __m128i r23) {
    const __m128i p01 = loadRows4x2(pPred, predStep);
    const __m128i p23 = loadRows4x2(rowAt(pPred, predStep, 2), predStep);
    const __m128i s = _mm_packus_epi16(_mm_adds_epi16(p01, r01), _mm_adds_epi16(p23, r23));
    storeRows4x2(pDst, dstStep, s);
    storeRows4x2(rowAt(pDst, dstStep, 2), dstStep, _mm_srli_si128(s, 8));
}

// Adds four 8-wide residual rows to an 8x4 prediction, clamped.
inline void addBlock8x4(const uint8_t* pPred, int32_t predStep, uint8_t* pDst, int32_t dstStep, const __m128i r[4]) {
    for (int i = 0; i < 4; ++i) {
        const __m128i s = _mm_adds_epi16(_mm_cvtepu8_epi16(load8(rowAt(pPred, predStep, i))), r[i]);
        store8(rowAt(pDst, dstStep, i), _mm_packus_epi16(s, s));
    }
}

// In-register transpose of an 8x8 block of 16-bit lanes (x[i] = row i in, column i out).
inline void transpose8x8(__m128i x[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(x[0], x[1]), a1 = _mm_unpackhi_epi16(x[0], x[1]);
    const __m128i a2 = _mm_unpacklo_epi16(x[2], x[3]), a3 = _mm_unpackhi_epi16(x[2], x[3]);
    const __m128i a4 = _mm_unpacklo_epi16(x[4], x[5]), a5 = _mm_unpackhi_epi16(x[4], x[5]);
    const __m128i a6 = _mm_unpacklo_epi16(x[6], x[7]), a7 = _mm_unpackhi_epi16(x[6], x[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    x[0] = _mm_unpacklo_epi64(b0, b4);
    x[1] = _mm_unpackhi_epi64(b0, b4);
    x[2] = _mm_unpacklo_epi64(b1, b5);
    x[3] = _mm_unpackhi_epi64(b1, b5);
    x[4] = _mm_unpacklo_epi64(b2, b6);
    x[5] = _mm_unpackhi_epi64(b2, b6);
    x[6] = _mm_unpacklo_epi64(b3, b7);
    x[7] = _mm_unpackhi_epi64(b3, b7);
}

// In-register transpose of a 4x4 block of 32-bit lanes.
inline void transpose4x4_32(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
    const __m128i a0 = _mm_unpacklo_epi32(x0, x1), a1 = _mm_unpackhi_epi32(x0, x1);
    const __m128i a2 = _mm_unpacklo_epi32(x2, x3), a3 = _mm_unpackhi_epi32(x2, x3);
    x0 = _mm_unpacklo_epi64(a0, a2);
    x1 = _mm_unpackhi_epi64(a0, a2);
    x2 = _mm_unpacklo_epi64(a1, a3);
    x3 = _mm_unpackhi_epi64(a1, a3);
}

// Low 16 bits of eight 32-bit values (lo: lanes 0..3, hi: lanes 4..7), i.e. a
// wrapping narrow.
inline __m128i narrowWrap(__m128i lo, __m128i hi) {
    const __m128i pick = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    return _mm_unpacklo_epi64(_mm_shuffle_epi8(lo, pick), _mm_shuffle_epi8(hi, pick));
}

}  // namespace qev::resid
