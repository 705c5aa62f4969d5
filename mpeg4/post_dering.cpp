// MPEG-4 post-processing deringing: the thresholds of the six blocks of a
// 4:2:0 macroblock, and the smoothing of one 8x8 block.
#include <smmintrin.h>

#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "mc/halfpel_kernels.h"
#include "qevvc/mpeg4_postfilter.h"

namespace qev {
namespace {

// ---- Thresholds ----

// The maximum and minimum of each 8-byte half of rows accumulated with
// pmaxub / pminub.
struct HalfRanges {
    __m128i hi = _mm_setzero_si128();
    __m128i lo = _mm_set1_epi8(-1);
    void add(__m128i row) {
        hi = _mm_max_epu8(hi, row);
        lo = _mm_min_epu8(lo, row);
    }
};

// Reduces each 64-bit half to its byte 0.
inline __m128i maxOfHalves(__m128i v) {
    v = _mm_max_epu8(v, _mm_srli_epi64(v, 32));
    v = _mm_max_epu8(v, _mm_srli_epi64(v, 16));
    return _mm_max_epu8(v, _mm_srli_epi64(v, 8));
}
inline __m128i minOfHalves(__m128i v) {
    v = _mm_min_epu8(v, _mm_srli_epi64(v, 32));
    v = _mm_min_epu8(v, _mm_srli_epi64(v, 16));
    return _mm_min_epu8(v, _mm_srli_epi64(v, 8));
}

struct BlockRange {
    int32_t max, min;
};

// The two blocks whose rows form the low and high halves of r.
inline void halvesOf(const HalfRanges& r, BlockRange& first, BlockRange& second) {
    const __m128i hi = maxOfHalves(r.hi), lo = minOfHalves(r.lo);
    first = {_mm_extract_epi8(hi, 0), _mm_extract_epi8(lo, 0)};
    second = {_mm_extract_epi8(hi, 8), _mm_extract_epi8(lo, 8)};
}

// Measures blocks 0..3 (luminance) and 4, 5 (Cb, Cr).
void ownFilterDeringingThreshold_MPEG4_8u(const uint8_t* pY, int32_t yStep, const uint8_t* pCb, int32_t cbStep,
                                          const uint8_t* pCr, int32_t crStep, BlockRange (&blocks)[6]) {
    HalfRanges top, bottom, chroma;
    for (int y = 0; y < 8; ++y) {
        top.add(simd::load16(rowAt(pY, yStep, y)));
        bottom.add(simd::load16(rowAt(pY, yStep, y + 8)));
        chroma.add(_mm_unpacklo_epi64(simd::load8(rowAt(pCb, cbStep, y)), simd::load8(rowAt(pCr, crStep, y))));
    }
    halvesOf(top, blocks[0], blocks[1]);
    halvesOf(bottom, blocks[2], blocks[3]);
    halvesOf(chroma, blocks[4], blocks[5]);
}

// ---- Smoothing ----

// One source row y of the 10x10 neighbourhood: columns -1..6, 0..7 and 1..8
// (three loads within the row's ten bytes).
struct Row3 {
    __m128i left, centre, right;
};

inline Row3 loadRow3(const uint8_t* pSrc, int32_t srcStep, int y) {
    const uint8_t* row = rowAt(pSrc, srcStep, y);
    return {simd::load8(row - 1), simd::load8(row), simd::load8(row + 1)};
}

// The 8x8 block at pSrc smoothed into pDst (QP 2..31). Every row is loaded
// before any is stored, so pDst may be pSrc.
void ownFilterDeringingSmooth8x8_MPEG4_8u(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                          int32_t QP, int32_t threshold) {
    // r < t as a signed byte compare of r ^ 0x80 with t ^ 0x80. A threshold
    // outside 0..255 puts every sample on one side, as 0 does.
    const int32_t t = threshold >= 0 && threshold <= 255 ? threshold : 0;
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i side = _mm_set1_epi8(static_cast<char>(t ^ 0x80));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(QP >> 1));
    const __m128i zero = _mm_setzero_si128();

    // Per row: all three columns below, any of them below, and the horizontal
    // 1 2 1 sum in 16-bit lanes.
    __m128i allBelow[10], anyBelow[10], sum[10], centre[8];
    for (int y = -1; y <= 8; ++y) {
        const Row3 r = loadRow3(pSrc, srcStep, y);
        const __m128i bl = _mm_cmpgt_epi8(side, _mm_xor_si128(r.left, bias));
        const __m128i bc = _mm_cmpgt_epi8(side, _mm_xor_si128(r.centre, bias));
        const __m128i br = _mm_cmpgt_epi8(side, _mm_xor_si128(r.right, bias));
        allBelow[y + 1] = _mm_and_si128(_mm_and_si128(bl, bc), br);
        anyBelow[y + 1] = _mm_or_si128(_mm_or_si128(bl, bc), br);
        const __m128i c = _mm_cvtepu8_epi16(r.centre);
        sum[y + 1] = _mm_add_epi16(_mm_add_epi16(_mm_cvtepu8_epi16(r.left), _mm_cvtepu8_epi16(r.right)),
                                   _mm_add_epi16(c, c));
        if (y >= 0 && y < 8) centre[y] = r.centre;
    }

    __m128i out[8];
    for (int y = 0; y < 8; ++y) {
        // A window all below or all not below.
        const __m128i all = _mm_and_si128(_mm_and_si128(allBelow[y], allBelow[y + 1]), allBelow[y + 2]);
        const __m128i any = _mm_or_si128(_mm_or_si128(anyBelow[y], anyBelow[y + 1]), anyBelow[y + 2]);
        const __m128i filtered = _mm_or_si128(all, _mm_cmpeq_epi8(any, zero));
        // (1 2 1)ᵀ(1 2 1) sum + 8 >> 4: at most 16·255 + 8.
        const __m128i total = _mm_add_epi16(_mm_add_epi16(sum[y], sum[y + 2]),
                                            _mm_add_epi16(_mm_slli_epi16(sum[y + 1], 1), _mm_set1_epi16(8)));
        const __m128i f = _mm_packus_epi16(_mm_srli_epi16(total, 4), zero);
        const __m128i c = centre[y];
        const __m128i limited = _mm_min_epu8(_mm_max_epu8(f, _mm_subs_epu8(c, limit)), _mm_adds_epu8(c, limit));
        out[y] = _mm_blendv_epi8(c, limited, filtered);
    }
    for (int y = 0; y < 8; ++y) simd::store8(rowAt(pDst, dstStep, y), out[y]);
}

}  // namespace

namespace impl {

StatusCode qeviFilterDeringingThreshold_MPEG4_8u_P3R(const uint8_t* pSrcY, int32_t srcYStep, const uint8_t* pSrcCb,
                                                     int32_t srcCbStep, const uint8_t* pSrcCr, int32_t srcCrStep,
                                                     int32_t* pThresholds) {
    if (!pSrcY || !pSrcCb || !pSrcCr || !pThresholds) return QEV_ERR_NULL_PTR;
    BlockRange blocks[6];
    ownFilterDeringingThreshold_MPEG4_8u(pSrcY, srcYStep, pSrcCb, srcCbStep, pSrcCr, srcCrStep, blocks);
    int32_t thresholds[6], maxRange = 0, widest = 0;
    for (int j = 0; j < 6; ++j) thresholds[j] = (blocks[j].max + blocks[j].min + 1) >> 1;
    for (int j = 0; j < 4; ++j) {
        const int32_t range = blocks[j].max - blocks[j].min;
        if (range > maxRange) {
            maxRange = range;
            widest = j;
        }
    }
    for (int j = 0; j < 4; ++j) {
        if (maxRange < 16) thresholds[j] = 0;
        else if (maxRange >= 64 && blocks[j].max - blocks[j].min < 32) thresholds[j] = thresholds[widest];
    }
    for (int j = 0; j < 6; ++j) pThresholds[j] = thresholds[j];
    return QEV_OK;
}

StatusCode qeviFilterDeringingSmooth8x8_MPEG4_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst,
                                                     int32_t dstStep, int32_t QP, int32_t threshold) {
    if (!pSrc || !pDst) return QEV_ERR_NULL_PTR;
    if (QP < 1 || QP > 31) return QEV_ERR_QP;
    if (QP == 1) {
        qeviCopy8x8_8u_C1R(pSrc, srcStep, pDst, dstStep);
        return QEV_OK;
    }
    ownFilterDeringingSmooth8x8_MPEG4_8u(pSrc, srcStep, pDst, dstStep, QP, threshold);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
