// Edge map and blend of the smoothing denoiser.
#include <smmintrin.h>
#include <tmmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/common.h"
#include "frame/memory.h"
#include "frame/simd.h"
#include "vpp/denoise/smooth.h"

namespace qev {

namespace {
constexpr std::array<uint16_t, 10> kReciprocals = {1, 65535, 32768, 21845, 16384, 13107, 10923, 9362, 8192, 7282};

// The low (shift 0) or high (shift 8) bytes of the reciprocals, for pshufb by count.
constexpr std::array<uint8_t, 16> reciprocalBytes(int shift) {
    std::array<uint8_t, 16> bytes{};
    for (size_t n = 0; n < kReciprocals.size(); ++n) bytes[n] = static_cast<uint8_t>(kReciprocals[n] >> shift);
    return bytes;
}
alignas(16) constexpr std::array<uint8_t, 16> kReciprocalLow = reciprocalBytes(0);
alignas(16) constexpr std::array<uint8_t, 16> kReciprocalHigh = reciprocalBytes(8);
}  // namespace

const std::array<uint16_t, 10> SmoothReciprocalTable = kReciprocals;

namespace {

using simd::loadBytes;
using simd::storeBytes;

// 255 where |a - b| >= t or |c - d| >= t: the absolute differences of unsigned
// bytes are max - min, and d >= t exactly when max(d, t) == d; `enable` clears
// every lane for thresholds above 255.
inline __m128i robertsEdges(__m128i a, __m128i b, __m128i c, __m128i d, __m128i t, __m128i enable) {
    const __m128i d1 = _mm_sub_epi8(_mm_max_epu8(a, b), _mm_min_epu8(a, b));
    const __m128i d2 = _mm_sub_epi8(_mm_max_epu8(c, d), _mm_min_epu8(c, d));
    const __m128i e = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(d1, t), d1), _mm_cmpeq_epi8(_mm_max_epu8(d2, t), d2));
    return _mm_and_si128(e, enable);
}

// N entries of a map row at j from box rows `up` and `down` (reads N + 1 of each).
template <int N>
inline void edgeGroup(const uint8_t* up, const uint8_t* down, uint8_t* map, int64_t j, __m128i t, __m128i enable) {
    const __m128i e = robertsEdges(loadBytes<N>(up + j), loadBytes<N>(down + j + 1), loadBytes<N>(up + j + 1),
                                   loadBytes<N>(down + j), t, enable);
    storeBytes<N>(map + j, e);
}

}  // namespace

void ownSmoothEdgeMap_8u(const uint8_t* pBox, uint8_t* pMap, int32_t rows, int32_t cols, int32_t pitch,
                         int32_t threshold) {
    const int32_t t = std::clamp(threshold, 0, 255);
    const bool none = threshold > 255;
    const __m128i tv = _mm_set1_epi8(static_cast<char>(t));
    const __m128i enable = none ? _mm_setzero_si128() : _mm_set1_epi8(-1);
    for (int32_t i = 0; i < rows; ++i) {
        const uint8_t* up = rowAt(pBox, pitch, i);
        const uint8_t* down = rowAt(pBox, pitch, int64_t{i} + 1);
        uint8_t* map = rowAt(pMap, pitch, i);
        int64_t j = 0;
        for (; j + 16 <= cols; j += 16) edgeGroup<16>(up, down, map, j, tv, enable);
        if (j + 8 <= cols) {
            edgeGroup<8>(up, down, map, j, tv, enable);
            j += 8;
        }
        if (j + 4 <= cols) {
            edgeGroup<4>(up, down, map, j, tv, enable);
            j += 4;
        }
        for (; j < cols; ++j) {
            const int32_t d1 = std::abs(int32_t{up[j]} - down[j + 1]);
            const int32_t d2 = std::abs(int32_t{up[j + 1]} - down[j]);
            map[j] = !none && (d1 >= t || d2 >= t) ? 255 : 0;
        }
    }
}

namespace {

// Columns c - 1 .. c + 8 of a row: exactly ten bytes.
inline __m128i loadTen(const uint8_t* p) { return _mm_insert_epi16(simd::load8(p - 1), simd::loadU16(p + 7), 4); }

// Eight blended samples at column c of a region row. src[k] and map[k] are the
// source and map rows above, at and below the row, positioned at column c.
inline void blendEight(const uint8_t* const src[3], const uint8_t* const map[3], uint8_t* dst) {
    const __m128i centreEdge = simd::load8(map[1]);
    if ((_mm_movemask_epi8(centreEdge) & 0xFF) == 0xFF) {  // eight edges: the source as it is
        simd::store8(dst, simd::load8(src[1]));
        return;
    }
    const __m128i ones = _mm_set1_epi8(-1);
    __m128i total = _mm_setzero_si128();
    __m128i negCount = _mm_setzero_si128();  // minus the count of non-edge samples, per byte
    for (int k = 0; k < 3; ++k) {
        const __m128i s = loadTen(src[k]);
        const __m128i keep = _mm_xor_si128(loadTen(map[k]), ones);  // 0xFF where not an edge
        const __m128i kept = _mm_and_si128(s, keep);
        total = _mm_add_epi16(total, _mm_cvtepu8_epi16(kept));
        total = _mm_add_epi16(total, _mm_cvtepu8_epi16(_mm_srli_si128(kept, 1)));
        total = _mm_add_epi16(total, _mm_cvtepu8_epi16(_mm_srli_si128(kept, 2)));
        negCount = _mm_add_epi8(negCount, keep);
        negCount = _mm_add_epi8(negCount, _mm_srli_si128(keep, 1));
        negCount = _mm_add_epi8(negCount, _mm_srli_si128(keep, 2));
    }
    const __m128i count = _mm_sub_epi8(_mm_setzero_si128(), negCount);  // 0 .. 9
    const __m128i recipLo = _mm_load_si128(reinterpret_cast<const __m128i*>(kReciprocalLow.data()));
    const __m128i recipHi = _mm_load_si128(reinterpret_cast<const __m128i*>(kReciprocalHigh.data()));
    const __m128i recip = _mm_unpacklo_epi8(_mm_shuffle_epi8(recipLo, count), _mm_shuffle_epi8(recipHi, count));
    const __m128i mean = _mm_mulhi_epu16(total, recip);  // T <= 2295: the product's high half is exact
    const __m128i blended = _mm_packus_epi16(mean, mean);
    simd::store8(dst, _mm_blendv_epi8(blended, simd::load8(src[1]), centreEdge));
}

inline uint8_t blendOne(const uint8_t* const src[3], const uint8_t* const map[3], int64_t c) {
    if (map[1][c] != 0) return src[1][c];
    uint32_t total = 0, count = 0;
    for (int k = 0; k < 3; ++k)
        for (int64_t dx = -1; dx <= 1; ++dx)
            if (map[k][c + dx] == 0) {
                total += src[k][c + dx];
                ++count;
            }
    return static_cast<uint8_t>(std::min<uint32_t>(255, (total * SmoothReciprocalTable[count]) >> 16));
}

}  // namespace

void ownSmoothBlend_8u(const uint8_t* pSrcRoi, const uint8_t* pMap, uint8_t* pDstRoi, RoiSize roiSize, int32_t srcStep,
                       int32_t dstStep, uint32_t borderFlags) {
    const int32_t w = roiSize.width, h = roiSize.height;
    const bool left = (borderFlags & kSmoothBorderLeft) != 0, right = (borderFlags & kSmoothBorderRight) != 0;
    const bool top = (borderFlags & kSmoothBorderTop) != 0, bottom = (borderFlags & kSmoothBorderBottom) != 0;
    if (top) ownCopy_8u(pSrcRoi, pDstRoi, w);
    if (left) ownCopy_8u_C1R(pSrcRoi, srcStep, pDstRoi, dstStep, RoiSize{1, h});
    if (right) ownCopy_8u_C1R(pSrcRoi + (w - 1), srcStep, pDstRoi + (w - 1), dstStep, RoiSize{1, h});
    if (bottom) ownCopy_8u(rowAt(pSrcRoi, srcStep, h - 1), rowAt(pDstRoi, dstStep, h - 1), w);

    const int64_t pitch = int64_t{w} + 3;
    const int64_t r0 = top ? 1 : 0, c0 = left ? 1 : 0;
    const int64_t cBegin = left ? 1 : 0, cEnd = right ? int64_t{w} - 1 : w;  // blended columns [cBegin, cEnd)
    for (int64_t r = top ? 1 : 0; r < (bottom ? h - 1 : h); ++r) {
        const uint8_t* src[3] = {rowAt(pSrcRoi, srcStep, r - 1), rowAt(pSrcRoi, srcStep, r),
                                 rowAt(pSrcRoi, srcStep, r + 1)};
        // Map row of image row Y = y + r is r + 1 - r0; column of X = x + c is c + 1 - c0.
        const uint8_t* mapRow = pMap + (r + 1 - r0) * pitch + (1 - c0);
        const uint8_t* map[3] = {mapRow - pitch, mapRow, mapRow + pitch};
        uint8_t* dst = rowAt(pDstRoi, dstStep, r);
        int64_t c = cBegin;
        for (; c + 8 <= cEnd; c += 8) {
            const uint8_t* s[3] = {src[0] + c, src[1] + c, src[2] + c};
            const uint8_t* m[3] = {map[0] + c, map[1] + c, map[2] + c};
            blendEight(s, m, dst + c);
        }
        for (; c < cEnd; ++c) dst[c] = blendOne(src, map, c);
    }
}

}  // namespace qev
