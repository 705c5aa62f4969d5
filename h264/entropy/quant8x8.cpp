// H.264 8x8 quantization and dequantization with the caller's factor tables
// (scaling matrices and QP mod 6 folded in), for 16-bit coefficients (8-bit
// video) and 32-bit coefficients (higher bit depths); the quantizer takes
// qp6 = QP / 6.
#include <smmintrin.h>

#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/entropy/quant_kernels.h"
#include "qevvc.h"

namespace qev {
namespace {

using simd::load16;
using simd::store16;

// qp6 tested as an unsigned value: a negative one is out of range.
inline bool qp6Valid(int32_t qp6, uint32_t max) { return static_cast<uint32_t>(qp6) <= max; }

// The quantizer's offset and shift: 682 or 342 (a third or a sixth of 2^11)
// times 2^(qp6 + 1), and qp6 + 12.
inline int32_t quantRound8x8(int32_t qp6, int32_t intraFlag) { return (intraFlag != 0 ? 682 : 342) << (qp6 + 1); }

[[gnu::always_inline]] inline void finishStats(const __m128i z[8], const int16_t* pScanRank, int32_t* pNumLevels, int32_t* pLastPos) {
    const LevelStats s = ownLevelStats<64, LastPos::AtLeastZero, 8>(z, pScanRank);
    *pNumLevels = s.signedCount();
    *pLastPos = s.lastPos;
}

// Levels: q = (|c| * m + offset) >> shift, |c| of -32768 taken as 32767, the
// exact signed product, q saturated, and -q saturated where c is negative.
// Each row's zero lanes go at once into the largest kept rank and a count of
// zero levels per lane, so that nothing waits for a second pass. The rows are
// a loop of two iterations of four: half the code lines for one taken branch.
template <QuantPath P>
[[gnu::always_inline]] inline void quantRows8x8(const int16_t* pSrc, int16_t* pDst, const int16_t* pScanRank,
                                                const int16_t* pLevelScale, const Quant16& q, int32_t* pNumLevels,
                                                int32_t* pLastPos) {
    // top starts at 0, the least last position, so that negative ranks of nonzero levels never show.
    __m128i top = _mm_setzero_si128(), zeros = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int r = 0; r < 8; ++r) {
        const __m128i level = ownQuantS16<P>(load16(pSrc + 8 * r), load16(pLevelScale + 8 * r), q);
        store16(pDst + 8 * r, level);
        const __m128i z = ownZeroLanes16(level);
        zeros = _mm_sub_epi16(zeros, z);  // at most 8 a lane
        top = _mm_max_epi16(top, _mm_andnot_si128(z, load16(pScanRank + 8 * r)));
    }
    // The eight lane counts summed as bytes (their high bytes are zero).
    const __m128i sums = _mm_sad_epu8(zeros, _mm_setzero_si128());
    const int32_t count = 64 - _mm_cvtsi128_si32(_mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums)));
    *pNumLevels = pDst[0] != 0 ? -count : count;  // the level at position 0 as stored
    *pLastPos = ownMaxLane16(top);
}

[[gnu::always_inline]] inline void ownQuantLuma8x8_H264_16s(const int16_t* pSrc, int16_t* pDst, int32_t qp6, int32_t intraFlag,
                                                            const int16_t* pScanRank, const int16_t* pLevelScale,
                                                            int32_t* pNumLevels, int32_t* pLastPos) {
    const Quant16 q = ownQuant16(kQuantLanes8x8[intraFlag != 0][qp6], qp6 + 12);
    q.withPath([&]<QuantPath P>(const Quant16& k) { quantRows8x8<P>(pSrc, pDst, pScanRank, pLevelScale, k, pNumLevels, pLastPos); });
}

// The 32-bit form: unsigned factors, the product formed in 64 bits, the low 32
// bits of the signed level.
void ownQuantLuma8x8_H264_32s(const int32_t* pSrc, int32_t* pDst, int32_t qp6, int32_t intraFlag,
                              const int16_t* pScanRank, const uint16_t* pLevelScale, int32_t* pNumLevels,
                              int32_t* pLastPos) {
    const __m128i round = _mm_set1_epi64x(quantRound8x8(qp6, intraFlag)), shift = _mm_cvtsi32_si128(qp6 + 12);
    __m128i z[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        __m128i level[2];
        for (int h = 0; h < 2; ++h) {
            const int k = 8 * r + 4 * h;
            level[h] = ownQuant32<false>(load16(pSrc + k), simd::loadWidenU16(pLevelScale + k), round, shift);
            store16(pDst + k, level[h]);
        }
        z[r] = ownZeroLanes32(level[0], level[1]);
    }
    finishStats(z, pScanRank, pNumLevels, pLastPos);
}

// Dequantization of clause 8.5.13.1 in place, eight values at a time: levels
// limited to 16 bits (a no-op for 16-bit arrays), the exact product c * s, then
// (p + 2^(5 - qp6)) >> (6 - qp6) or p << (qp6 - 6). The 16-bit form saturates
// the first case and keeps the low 16 bits in the second; the 32-bit form wraps.
template <typename T>
void dequant8x8(T* pSrcDst, int32_t qp6, const int16_t* pInvLevelScale) {
    auto levels = [&](const T* p) {
        if constexpr (sizeof(T) == 2) return load16(p);
        else return _mm_packs_epi32(load16(p), load16(p + 4));
    };
    if (qp6 < 6) {
        // One multiply-add forms c * s + round exactly.
        const __m128i ones = _mm_set1_epi16(1), round = _mm_set1_epi16(static_cast<int16_t>(1 << (5 - qp6)));
        const __m128i shift = _mm_cvtsi32_si128(6 - qp6);
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r) {
            T* p = pSrcDst + 8 * r;
            const __m128i c = levels(p), s = load16(pInvLevelScale + 8 * r);
            const __m128i lo = _mm_sra_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c, ones), _mm_unpacklo_epi16(s, round)), shift);
            const __m128i hi = _mm_sra_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c, ones), _mm_unpackhi_epi16(s, round)), shift);
            if constexpr (sizeof(T) == 2) {
                store16(p, _mm_packs_epi32(lo, hi));
            } else {
                store16(p, lo);
                store16(p + 4, hi);
            }
        }
    } else {
        const __m128i shift = _mm_cvtsi32_si128(qp6 - 6);
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r) {
            T* p = pSrcDst + 8 * r;
            const __m128i c = levels(p), s = load16(pInvLevelScale + 8 * r);
            if constexpr (sizeof(T) == 2) {
                store16(p, _mm_sll_epi16(_mm_mullo_epi16(c, s), shift));
            } else {
                const __m128i pl = _mm_mullo_epi16(c, s), ph = _mm_mulhi_epi16(c, s);
                store16(p, _mm_sll_epi32(_mm_unpacklo_epi16(pl, ph), shift));
                store16(p + 4, _mm_sll_epi32(_mm_unpackhi_epi16(pl, ph), shift));
            }
        }
    }
}

void ownQuantLuma8x8Inv_H264_16s(int16_t* pSrcDst, int32_t qp6, const int16_t* pInvLevelScale) {
    dequant8x8(pSrcDst, qp6, pInvLevelScale);
}

void ownQuantInvLuma8x8_H264_32s(int32_t* pSrcDst, int32_t qp6, const int16_t* pInvLevelScale) {
    dequant8x8(pSrcDst, qp6, pInvLevelScale);
}

}  // namespace

namespace impl {

QEV_LINE_ALIGNED StatusCode qeviQuantLuma8x8_H264_16s_C1(const int16_t* pSrc, int16_t* pDst, int32_t qp6,
                                                         int32_t intraFlag, const int16_t* pScanRank,
                                                         const int16_t* pLevelScale, int32_t* pNumLevels,
                                                         int32_t* pLastPos) {
    if (pSrc == nullptr || pDst == nullptr || pScanRank == nullptr || pLevelScale == nullptr ||
        pNumLevels == nullptr || pLastPos == nullptr)
        return QEV_ERR_NULL_PTR;
    if (!qp6Valid(qp6, 8)) return QEV_ERR_QP;
    ownQuantLuma8x8_H264_16s(pSrc, pDst, qp6, intraFlag, pScanRank, pLevelScale, pNumLevels, pLastPos);
    return QEV_OK;
}

StatusCode qeviQuantLuma8x8_H264_32s_C1(const int32_t* pSrc, int32_t* pDst, int32_t qp6, int32_t intraFlag,
                                        const int16_t* pScanRank, const uint16_t* pLevelScale, int32_t* pNumLevels,
                                        int32_t* pLastPos) {
    if (pSrc == nullptr || pDst == nullptr || pScanRank == nullptr || pLevelScale == nullptr ||
        pNumLevels == nullptr || pLastPos == nullptr)
        return QEV_ERR_NULL_PTR;
    if (!qp6Valid(qp6, 14)) return QEV_ERR_QP;
    ownQuantLuma8x8_H264_32s(pSrc, pDst, qp6, intraFlag, pScanRank, pLevelScale, pNumLevels, pLastPos);
    return QEV_OK;
}

StatusCode qeviQuantLuma8x8Inv_H264_16s_C1I(int16_t* pSrcDst, int32_t qp6, const int16_t* pInvLevelScale) {
    if (pSrcDst == nullptr || pInvLevelScale == nullptr) return QEV_ERR_NULL_PTR;
    if (!qp6Valid(qp6, 8)) return QEV_ERR_QP;
    ownQuantLuma8x8Inv_H264_16s(pSrcDst, qp6, pInvLevelScale);
    return QEV_OK;
}

StatusCode qeviQuantInvLuma8x8_H264_32s_C1I(int32_t* pSrcDst, int32_t qp6, const int16_t* pInvLevelScale) {
    if (pSrcDst == nullptr || pInvLevelScale == nullptr) return QEV_ERR_NULL_PTR;
    if (!qp6Valid(qp6, 14)) return QEV_ERR_QP;
    ownQuantInvLuma8x8_H264_32s(pSrcDst, qp6, pInvLevelScale);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
