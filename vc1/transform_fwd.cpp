// VC-1 forward transforms of the 8x8, 8x4, 4x8 and 4x4 blocks, in place and
// out of place: residuals in, coefficients in the inverse transforms' domain out.
//
// Both stages multiply by the scaled basis Vc1ForwardBasis4/8 (each basis row
// divided by its squared norm, times 2^20 or 2^21, rounded), with pmaddwd of
// 16-bit pairs into 32-bit sums that wrap like the 32-bit arithmetic they
// stand for. Rows first: Y = sat16((sum + a) >> s); then columns:
// Z = sat16((sum + b) >> t). The whole block is read before the first write.
#include <smmintrin.h>

#include <array>
#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "vc1/transform_common.h"

namespace qev {
namespace {

using namespace vc1;

// ---- Tables ----

// round(2^e * T[k][j] / |T[k]|^2), the ties (which do not occur) away from zero.
template <int N>
constexpr std::array<std::array<int16_t, N>, N> makeForwardBasis(int exponent) {
    std::array<std::array<int16_t, N>, N> b{};
    for (int k = 0; k < N; ++k) {
        int64_t norm = 0;
        for (int j = 0; j < N; ++j) norm += int64_t{basis<N>(k, j)} * basis<N>(k, j);
        for (int j = 0; j < N; ++j) {
            const int64_t num = (int64_t{1} << exponent) * basis<N>(k, j);
            const int64_t mag = ((num < 0 ? -num : num) * 2 + norm) / (2 * norm);
            b[k][j] = static_cast<int16_t>(num < 0 ? -mag : mag);
        }
    }
    return b;
}

inline constexpr auto Vc1ForwardBasis4 = makeForwardBasis<4>(20);
inline constexpr auto Vc1ForwardBasis8 = makeForwardBasis<8>(21);

static_assert(Vc1ForwardBasis4[0][0] == 15420 && Vc1ForwardBasis4[2][1] == -15420);
static_assert(Vc1ForwardBasis4[1] == std::array<int16_t, 4>{19751, 8978, -8978, -19751});
static_assert(Vc1ForwardBasis4[3] == std::array<int16_t, 4>{8978, -19751, 19751, -8978});
static_assert(Vc1ForwardBasis8[0][0] == 21845 && Vc1ForwardBasis8[4][1] == -21845);
static_assert(Vc1ForwardBasis8[1] == std::array<int16_t, 8>{29026, 27212, 16327, 7257, -7257, -16327, -27212, -29026});
static_assert(Vc1ForwardBasis8[2][0] == 28728 && Vc1ForwardBasis8[2][1] == 10773);

template <int N>
constexpr int16_t forwardBasis(int k, int j) {
    if constexpr (N == 4) return Vc1ForwardBasis4[k][j];
    else return Vc1ForwardBasis8[k][j];
}

// Row stage constants of an N-wide row: for the outputs 4h..4h+3 and the input
// pair (2m, 2m+1), dword p holds (B[4h+p][2m], B[4h+p][2m+1]).
template <int N>
constexpr std::array<std::array<Lanes16, N / 2>, N / 4> makeRowPairs() {
    std::array<std::array<Lanes16, N / 2>, N / 4> t{};
    for (int h = 0; h < N / 4; ++h)
        for (int m = 0; m < N / 2; ++m)
            for (int p = 0; p < 4; ++p) {
                t[h][m][2 * p] = forwardBasis<N>(4 * h + p, 2 * m);
                t[h][m][2 * p + 1] = forwardBasis<N>(4 * h + p, 2 * m + 1);
            }
    return t;
}
// Column stage constants of an N-high block: (B[k][2m], B[k][2m+1]) in every dword.
template <int N>
constexpr std::array<std::array<Lanes16, N / 2>, N> makeColumnPairs() {
    std::array<std::array<Lanes16, N / 2>, N> t{};
    for (int k = 0; k < N; ++k)
        for (int m = 0; m < N / 2; ++m)
            for (int p = 0; p < 4; ++p) {
                t[k][m][2 * p] = forwardBasis<N>(k, 2 * m);
                t[k][m][2 * p + 1] = forwardBasis<N>(k, 2 * m + 1);
            }
    return t;
}

template <int N>
struct ForwardConstants {
    alignas(16) static constexpr auto rowPairs = makeRowPairs<N>();
    alignas(16) static constexpr auto columnPairs = makeColumnPairs<N>();
    // Rounding and shift: a, s of the row stage (by row length), b, t of the column stage (by height).
    static constexpr int32_t rowRound = N == 4 ? 1024 : 2048;
    static constexpr int rowShift = N == 4 ? 11 : 12;
    static constexpr int32_t columnRound = N == 4 ? 1 << 18 : 1 << 19;
    static constexpr int columnShift = N == 4 ? 19 : 20;
};

// ---- Stages ----

// The row stage of one N-wide row: the saturated coefficients in lanes 0..N-1.
template <int N>
inline __m128i forwardRow(__m128i x) {
    using C = ForwardConstants<N>;
    __m128i pairs[N / 2];
    pairs[0] = _mm_shuffle_epi32(x, 0x00);
    pairs[1] = _mm_shuffle_epi32(x, 0x55);
    if constexpr (N == 8) {
        pairs[2] = _mm_shuffle_epi32(x, 0xAA);
        pairs[3] = _mm_shuffle_epi32(x, 0xFF);
    }
    __m128i sums[2];
#pragma GCC unroll 8
    for (int h = 0; h < N / 4; ++h) {
        __m128i s = _mm_set1_epi32(C::rowRound);
#pragma GCC unroll 8
        for (int m = 0; m < N / 2; ++m) s = _mm_add_epi32(s, _mm_madd_epi16(pairs[m], loadLanes(C::rowPairs[h][m])));
        sums[h] = _mm_srai_epi32(s, C::rowShift);
    }
    return _mm_packs_epi32(sums[0], sums[N / 4 - 1]);
}

// The column stage of an N-high block over four columns (low or high lanes of
// y[0..N-1]): coefficient k, in 32 bits and shifted, in out[k].
template <int N, bool Hi>
inline void forwardColumns(const __m128i* y, __m128i* out) {
    using C = ForwardConstants<N>;
    __m128i pairs[N / 2];
#pragma GCC unroll 8
    for (int m = 0; m < N / 2; ++m) pairs[m] = interleave16<Hi>(y[2 * m], y[2 * m + 1]);
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        __m128i s = _mm_set1_epi32(C::columnRound);
#pragma GCC unroll 8
        for (int m = 0; m < N / 2; ++m) s = _mm_add_epi32(s, _mm_madd_epi16(pairs[m], loadLanes(C::columnPairs[k][m])));
        out[k] = _mm_srai_epi32(s, C::columnShift);
    }
}

// The forward transform of one W x H block.
template <int W, int H>
void ownTransformFwd_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep) {
    __m128i y[H];
#pragma GCC unroll 8
    for (int r = 0; r < H; ++r) y[r] = forwardRow<W>(loadValues<W>(blockRow(pSrc, srcStep, r)));
    __m128i lo[H], hi[H];
    forwardColumns<H, false>(y, lo);
    if constexpr (W == 8) forwardColumns<H, true>(y, hi);
    storeRowsFrom32<W, H>(pDst, dstStep, lo, hi);
}

template <int W, int H>
StatusCode forwardInPlace(int16_t* pSrcDst, int32_t srcDstStep) {
    if (!pSrcDst) return QEV_ERR_NULL_PTR;
    ownTransformFwd_VC1_16s_C1R<W, H>(pSrcDst, srcDstStep, pSrcDst, srcDstStep);
    return QEV_OK;
}

template <int W, int H>
StatusCode forwardOutOfPlace(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep) {
    if (!pSrc || !pDst) return QEV_ERR_NULL_PTR;
    ownTransformFwd_VC1_16s_C1R<W, H>(pSrc, srcStep, pDst, dstStep);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviTransform8x8Fwd_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep) {
    return forwardInPlace<8, 8>(pSrcDst, srcDstStep);
}
StatusCode qeviTransform8x8Fwd_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep) {
    return forwardOutOfPlace<8, 8>(pSrc, srcStep, pDst, dstStep);
}
StatusCode qeviTransform8x4Fwd_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep) {
    return forwardInPlace<8, 4>(pSrcDst, srcDstStep);
}
StatusCode qeviTransform8x4Fwd_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep) {
    return forwardOutOfPlace<8, 4>(pSrc, srcStep, pDst, dstStep);
}
StatusCode qeviTransform4x8Fwd_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep) {
    return forwardInPlace<4, 8>(pSrcDst, srcDstStep);
}
StatusCode qeviTransform4x8Fwd_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep) {
    return forwardOutOfPlace<4, 8>(pSrc, srcStep, pDst, dstStep);
}
StatusCode qeviTransform4x4Fwd_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep) {
    return forwardInPlace<4, 4>(pSrcDst, srcDstStep);
}
StatusCode qeviTransform4x4Fwd_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep) {
    return forwardOutOfPlace<4, 4>(pSrc, srcStep, pDst, dstStep);
}

}  // namespace impl
}  // namespace qev
