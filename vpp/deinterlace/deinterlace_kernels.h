// Pieces the deinterlacers share (internal to vpp/deinterlace): per-sample
// rules in scalar and 16-lane form, the row walk with aligned stores, row and
// field copies, the edge-directed field interpolation and the three-line median.
//
// Row lengths, line counts and steps are 64-bit here, so that doubled field
// steps and two-channel rows (2 * width bytes) never wrap. Every kernel reads
// only the bytes [0, n) of the rows it is given, plus the horizontal
// neighbours of interior samples, which lie inside the row too.
#pragma once

#include <smmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "qevvc.h"

namespace qev {

// ---------------------------------------------------------------- scalar rules

inline uint32_t absDiffU8(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }
inline uint32_t avgU8(uint32_t a, uint32_t b) { return (a + b + 1) >> 1; }
inline uint32_t median3U8(uint32_t a, uint32_t b, uint32_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The edge-directed value between row a above and row b below at byte x, the
// horizontal neighbours being ch bytes away. The vertical pair wins every tie
// with a diagonal; the second diagonal (a[x + ch], b[x - ch]) wins a tie
// between the diagonals.
inline uint32_t edgeDirectedU8(const uint8_t* a, const uint8_t* b, int64_t x, int64_t ch) {
    const uint32_t d1 = absDiffU8(a[x - ch], b[x + ch]);
    const uint32_t d2 = absDiffU8(a[x + ch], b[x - ch]);
    const uint32_t d3 = absDiffU8(a[x], b[x]);
    if (d1 < d2) return d1 < d3 ? avgU8(a[x - ch], b[x + ch]) : avgU8(a[x], b[x]);
    return d2 < d3 ? avgU8(a[x + ch], b[x - ch]) : avgU8(a[x], b[x]);
}

// ---------------------------------------------------------------- 16-lane rules

namespace simd {

inline __m128i absDiff8u(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }
inline __m128i median3_8u(__m128i a, __m128i b, __m128i c) {
    return _mm_max_epu8(_mm_min_epu8(a, b), _mm_min_epu8(_mm_max_epu8(a, b), c));
}
// a < b per unsigned byte, as a byte mask.
inline __m128i less8u(__m128i a, __m128i b) {
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    return _mm_cmpgt_epi8(_mm_xor_si128(b, bias), _mm_xor_si128(a, bias));
}

// edgeDirectedU8 for 16 bytes: al, ac, ar are the row above at x - ch, x and
// x + ch, bl, bc, br the row below.
inline __m128i edgeDirected8u(__m128i al, __m128i ac, __m128i ar, __m128i bl, __m128i bc, __m128i br) {
    const __m128i d1 = absDiff8u(al, br);
    const __m128i d2 = absDiff8u(ar, bl);
    const __m128i d3 = absDiff8u(ac, bc);
    const __m128i firstDiagonal = less8u(d1, d2);
    const __m128i dDiagonal = _mm_blendv_epi8(d2, d1, firstDiagonal);
    const __m128i diagonal = _mm_blendv_epi8(_mm_avg_epu8(ar, bl), _mm_avg_epu8(al, br), firstDiagonal);
    return _mm_blendv_epi8(_mm_avg_epu8(ac, bc), diagonal, less8u(dDiagonal, d3));
}

// The six loads of edgeDirected8u at byte x of rows a and b.
template <int Ch>
inline __m128i edgeDirectedAt(const uint8_t* a, const uint8_t* b, int64_t x) {
    return edgeDirected8u(load16(a + x - Ch), load16(a + x), load16(a + x + Ch), load16(b + x - Ch), load16(b + x),
                          load16(b + x + Ch));
}

}  // namespace simd

// ---------------------------------------------------------------- row walk

// Calls scalar(x) for x from begin until dst + x is 16-byte aligned, then
// vector(x) for each whole group of 16 bytes (dst + x aligned), then scalar(x)
// for the rest, up to end.
template <typename Scalar, typename Vector>
inline void forEachAlignedGroup(uint8_t* dst, int64_t begin, int64_t end, Scalar&& scalar, Vector&& vector) {
    const int64_t misalign = static_cast<int64_t>(reinterpret_cast<uintptr_t>(dst + begin) & 15u);
    const int64_t headEnd = begin + std::min<int64_t>(end - begin, (16 - misalign) & 15);
    int64_t x = begin;
    for (; x < headEnd; ++x) scalar(x);
    for (; end - x >= 16; x += 16) vector(x);
    for (; x < end; ++x) scalar(x);
}

// Rows of at least this many bytes take the 16-lane paths.
inline constexpr int64_t kVectorRowMin = 18;

// ---------------------------------------------------------------- copies and shared kernels

// n bytes (any length), through the frame's copy helper.
void ownCopyRow_8u(const uint8_t* pSrc, uint8_t* pDst, int64_t n);
// rows rows of n bytes; steps as given (doubled steps copy a field).
void ownCopyRows_8u(const uint8_t* pSrc, ptrdiff_t srcStep, uint8_t* pDst, ptrdiff_t dstStep, int64_t n,
                    int64_t rows);

// The edge-directed interpolation of a field of `lines` lines of n bytes with
// samples Ch bytes apart (Ch = 1, or 2 for interleaved pairs). fieldNum is 0
// or 1, as for qeviDeinterlaceEdgeDetect_8u_C1R; the border bytes (the first
// and last Ch) copy source line y, as does every byte of a row of at most 2 * Ch.
template <int Ch>
void ownEdgeDetectField_8u(const uint8_t* pSrc, ptrdiff_t srcStep, uint8_t* pDst, ptrdiff_t dstStep, int64_t n,
                           int64_t lines, int32_t fieldNum, bool copyBorder);

// Per position the median of the three planes pSrc[0..2] (one step), into pDst.
// -8 for a null array or pDst, -6 for a width or height below 1, -8 for a null
// plane, in that order.
StatusCode ownMedian3_8u(const uint8_t* const* pSrc, ptrdiff_t srcStep, uint8_t* pDst, ptrdiff_t dstStep,
                         int64_t width, int64_t height);

}  // namespace qev
