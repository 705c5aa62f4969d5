// VC-1 inverse transforms of the 8x8, 8x4, 4x8 and 4x4 blocks, in place and
// out of place, with the DC-only and reduced paths the non-zero region picks.
//
// Row stage: each row is one register; pmaddwd of repeated coefficient pairs
// with pairs of basis rows gives the even and odd halves of the four outputs
// j and W-1-j in 32 bits ((sum + 4) >> 3, saturated by the pack). Column
// stage: the rows are the registers, four columns per pass; pmaddwd of
// interleaved row pairs with coefficient pairs, (sum + 64 + c) >> 7 with c = 1
// in the lower half of an 8-high block. The sum and difference of rows 0 and
// H/2 wrap to 16 bits before they are scaled, as the standard's 16-bit decoder
// arithmetic does.
#include <smmintrin.h>

#include <array>
#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "vc1/transform_common.h"

namespace qev {
namespace {

using namespace vc1;

// ---- Constants ----

// pshufb pattern that repeats the value pair (a, b) of a row in every dword.
constexpr std::array<int8_t, 16> pairPattern(int a, int b) {
    std::array<int8_t, 16> s{};
    for (int d = 0; d < 4; ++d) {
        s[4 * d] = static_cast<int8_t>(2 * a);
        s[4 * d + 1] = static_cast<int8_t>(2 * a + 1);
        s[4 * d + 2] = static_cast<int8_t>(2 * b);
        s[4 * d + 3] = static_cast<int8_t>(2 * b + 1);
    }
    return s;
}
// Dword j holds (T[a][j], T[b][j]) for the outputs j = 0..3 of an N-point row.
template <int N>
constexpr Lanes16 basisPairs(int a, int b) {
    Lanes16 v{};
    for (int j = 0; j < 4; ++j) {
        v[2 * j] = basis<N>(a, j);
        v[2 * j + 1] = basis<N>(b, j);
    }
    return v;
}

alignas(16) constexpr std::array<int8_t, 16> kPair02 = pairPattern(0, 2);
alignas(16) constexpr std::array<int8_t, 16> kPair13 = pairPattern(1, 3);
alignas(16) constexpr std::array<int8_t, 16> kPair46 = pairPattern(4, 6);
alignas(16) constexpr std::array<int8_t, 16> kPair57 = pairPattern(5, 7);

template <int N>
struct RowBasis {
    alignas(16) static constexpr Lanes16 b02 = basisPairs<N>(0, 2);
    alignas(16) static constexpr Lanes16 b13 = basisPairs<N>(1, 3);
    alignas(16) static constexpr Lanes16 b46 = N == 8 ? basisPairs<N>(4, 6) : Lanes16{};
    alignas(16) static constexpr Lanes16 b57 = N == 8 ? basisPairs<N>(5, 7) : Lanes16{};
};

inline __m128i pairOf(__m128i row, const std::array<int8_t, 16>& pattern) {
    return _mm_shuffle_epi8(row, _mm_load_si128(reinterpret_cast<const __m128i*>(pattern.data())));
}

// ---- Row stage ----

// The row stage of one 8-wide row whose coefficients beyond RW are zero;
// returns the saturated row E.
template <int RW>
inline __m128i inverseRow8(__m128i d) {
    using B = RowBasis<8>;
    __m128i even = _mm_madd_epi16(pairOf(d, kPair02), loadLanes(B::b02));
    __m128i odd = _mm_madd_epi16(pairOf(d, kPair13), loadLanes(B::b13));
    if constexpr (RW > 4) {
        even = _mm_add_epi32(even, _mm_madd_epi16(pairOf(d, kPair46), loadLanes(B::b46)));
        odd = _mm_add_epi32(odd, _mm_madd_epi16(pairOf(d, kPair57), loadLanes(B::b57)));
    }
    even = _mm_add_epi32(even, _mm_set1_epi32(4));
    const __m128i left = _mm_srai_epi32(_mm_add_epi32(even, odd), 3);   // outputs 0..3
    const __m128i right = _mm_srai_epi32(_mm_sub_epi32(even, odd), 3);  // outputs 7..4
    return _mm_packs_epi32(left, _mm_shuffle_epi32(right, 0x1B));
}

// The row stage of one 4-wide row: the saturated row E in lanes 0..3 (and again in 4..7).
inline __m128i inverseRow4(__m128i d) {
    using B = RowBasis<4>;
    __m128i sum = _mm_add_epi32(_mm_madd_epi16(pairOf(d, kPair02), loadLanes(B::b02)),
                                _mm_madd_epi16(pairOf(d, kPair13), loadLanes(B::b13)));
    sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(4)), 3);
    return _mm_packs_epi32(sum, sum);
}

// ---- Column stage ----

// Rows a and b of the block (b zero from row RH on), interleaved over four columns.
template <int RH, bool Hi>
inline __m128i rowPair(const __m128i* e, int a, int b) {
    return interleave16<Hi>(e[a], b < RH ? e[b] : _mm_setzero_si128());
}

// The column stage of an N-high block over four columns (the low or high
// lanes of the rows e[0..N-1], of which rows RH and up are zero): the
// outputs (sum + 64 + c) >> 7 in 32 bits, row i in out[i].
template <int N, int RH, bool Hi>
inline void inverseColumns(const __m128i* e, __m128i* out) {
    constexpr int kHalf = N / 2;
    const __m128i k64 = _mm_set1_epi16(64);
    const __m128i scaleDc = simd::set1Pair16(basis<N>(0, 0), 1);
    // T[0][0] * (e0 +- e[N/2]) + 64, the sum and difference wrapped to 16 bits.
    __m128i sumTerm, diffTerm;
    if constexpr (kHalf < RH) {
        sumTerm = _mm_madd_epi16(interleave16<Hi>(_mm_add_epi16(e[0], e[kHalf]), k64), scaleDc);
        diffTerm = _mm_madd_epi16(interleave16<Hi>(_mm_sub_epi16(e[0], e[kHalf]), k64), scaleDc);
    } else {
        sumTerm = diffTerm = _mm_madd_epi16(interleave16<Hi>(e[0], k64), scaleDc);
    }
    __m128i even[kHalf];
    if constexpr (N == 8) {
        even[0] = even[3] = sumTerm;
        even[1] = even[2] = diffTerm;
        if constexpr (RH > 2) {
            const __m128i p26 = rowPair<RH, Hi>(e, 2, 6);
            const __m128i a = _mm_madd_epi16(p26, simd::set1Pair16(T8[2][0], T8[6][0]));
            const __m128i b = _mm_madd_epi16(p26, simd::set1Pair16(T8[2][1], T8[6][1]));
            even[0] = _mm_add_epi32(even[0], a);
            even[3] = _mm_sub_epi32(even[3], a);
            even[1] = _mm_add_epi32(even[1], b);
            even[2] = _mm_sub_epi32(even[2], b);
        }
    } else {
        even[0] = sumTerm;
        even[1] = diffTerm;
    }
    // Odd rows: pairs (1, 3) and, in 8-high blocks, (5, 7).
    const __m128i p13 = rowPair<RH, Hi>(e, 1, 3);
    __m128i p57 = _mm_setzero_si128();
    if constexpr (N == 8 && RH > 4) p57 = rowPair<RH, Hi>(e, 5, 7);
    const __m128i lowerRound = _mm_set1_epi32(N == 8 ? 1 : 0);
#pragma GCC unroll 8
    for (int i = 0; i < kHalf; ++i) {
        __m128i odd = _mm_madd_epi16(p13, simd::set1Pair16(basis<N>(1, i), basis<N>(3, i)));
        if constexpr (N == 8 && RH > 4)
            odd = _mm_add_epi32(odd, _mm_madd_epi16(p57, simd::set1Pair16(T8[5][i], T8[7][i])));
        out[i] = _mm_srai_epi32(_mm_add_epi32(even[i], odd), 7);
        __m128i lower = _mm_sub_epi32(even[i], odd);
        if constexpr (N == 8) lower = _mm_add_epi32(lower, lowerRound);
        out[N - 1 - i] = _mm_srai_epi32(lower, 7);
    }
}

// ---- Kernels ----

// The transform of a W x H block whose coefficients outside the top-left RW x
// RH corner are zero: reads only that corner, writes all W x H results. Every
// read happens before the first write.
template <int W, int H, int RW, int RH>
__attribute__((noinline)) void inverseKernel(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep) {
    __m128i e[H];
#pragma GCC unroll 8
    for (int r = 0; r < RH; ++r) {
        const __m128i d = loadValues<RW>(blockRow(pSrc, srcStep, r));
        e[r] = W == 8 ? inverseRow8<RW>(d) : inverseRow4(d);
    }
    __m128i lo[H], hi[H];
    inverseColumns<H, RH, false>(e, lo);
    if constexpr (W == 8) inverseColumns<H, RH, true>(e, hi);
    storeRowsFrom32<W, H>(pDst, dstStep, lo, hi);
}

// Only D[0][0] counts: t = (r D + 4) >> 3 unsaturated, v = (c t + 64) >> 7 everywhere.
template <int W, int H>
inline void inverseDcKernel(const int16_t* pSrc, int16_t* pDst, int32_t dstStep) {
    const int32_t dc = static_cast<int16_t>(simd::loadU16(pSrc));
    const int32_t t = (basis<W>(0, 0) * dc + 4) >> 3;
    const int32_t v = (basis<H>(0, 0) * t + 64) >> 7;  // within -9248..9248
    const __m128i fill = _mm_set1_epi16(static_cast<int16_t>(v));
#pragma GCC unroll 8
    for (int i = 0; i < H; ++i) storeValues<W>(blockRow(pDst, dstStep, i), fill);
}

// The inverse transform of one W x H block through the path the non-zero
// region (w, h) picks. 8x4 takes its reduced path for any alignment. Inlined
// into the exports, so that a DC-only block costs no further call.
template <int W, int H>
__attribute__((always_inline)) inline void ownTransformInv_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep,
                                                                       int16_t* pDst, int32_t dstStep, RoiSize region) {
    const int32_t w = region.width, h = region.height;
    if (w <= 1 && h <= 1) return inverseDcKernel<W, H>(pSrc, pDst, dstStep);
    if constexpr (W == H) {
        if (w <= 2 && h <= 2) return inverseKernel<W, H, 2, 2>(pSrc, srcStep, pDst, dstStep);
    }
    if constexpr (W == 8 || H == 8) {
        if (w <= 4 && h <= 4) return inverseKernel<W, H, 4, 4>(pSrc, srcStep, pDst, dstStep);
    }
    inverseKernel<W, H, W, H>(pSrc, srcStep, pDst, dstStep);
}

template <int W, int H>
StatusCode inverseInPlace(int16_t* pSrcDst, int32_t srcDstStep, RoiSize region) {
    if (!pSrcDst) return QEV_ERR_NULL_PTR;
    ownTransformInv_VC1_16s_C1R<W, H>(pSrcDst, srcDstStep, pSrcDst, srcDstStep, region);
    return QEV_OK;
}

template <int W, int H>
StatusCode inverseOutOfPlace(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep, RoiSize region) {
    if (!pSrc || !pDst) return QEV_ERR_NULL_PTR;
    ownTransformInv_VC1_16s_C1R<W, H>(pSrc, srcStep, pDst, dstStep, region);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviTransform8x8Inv_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, RoiSize roiSize) {
    return inverseInPlace<8, 8>(pSrcDst, srcDstStep, roiSize);
}
StatusCode qeviTransform8x8Inv_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep,
                                           RoiSize roiSize) {
    return inverseOutOfPlace<8, 8>(pSrc, srcStep, pDst, dstStep, roiSize);
}
StatusCode qeviTransform8x4Inv_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, RoiSize roiSize) {
    return inverseInPlace<8, 4>(pSrcDst, srcDstStep, roiSize);
}
StatusCode qeviTransform8x4Inv_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep,
                                           RoiSize roiSize) {
    return inverseOutOfPlace<8, 4>(pSrc, srcStep, pDst, dstStep, roiSize);
}
StatusCode qeviTransform4x8Inv_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, RoiSize roiSize) {
    return inverseInPlace<4, 8>(pSrcDst, srcDstStep, roiSize);
}
StatusCode qeviTransform4x8Inv_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep,
                                           RoiSize roiSize) {
    return inverseOutOfPlace<4, 8>(pSrc, srcStep, pDst, dstStep, roiSize);
}
StatusCode qeviTransform4x4Inv_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, RoiSize roiSize) {
    return inverseInPlace<4, 4>(pSrcDst, srcDstStep, roiSize);
}
StatusCode qeviTransform4x4Inv_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep,
                                           RoiSize roiSize) {
    return inverseOutOfPlace<4, 4>(pSrc, srcStep, pDst, dstStep, roiSize);
}

}  // namespace impl
}  // namespace qev
