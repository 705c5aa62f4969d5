// MPEG-4 overlapped block motion compensation of 8x8 and 16x16 blocks: three
// predictions (own vector, horizontal neighbour, vertical neighbour) in a
// small aligned local area, then a weighted blend.
#include <smmintrin.h>
#include <tmmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/common.h"
#include "frame/simd.h"
#include "mc/halfpel_kernels.h"
#include "mpeg4/qpel_kernels.h"

namespace qev {
namespace {

// Three N x N weight matrices: own vector, horizontal neighbour, vertical
// neighbour. At every position the three sum to 8.
template <int N>
struct ObmcWeights {
    uint16_t c[N][N];
    uint16_t h[N][N];
    uint16_t v[N][N];
};

constexpr ObmcWeights<8> ObmcWeights8x8 = {
    {{4, 5, 5, 5, 5, 5, 5, 4},
     {5, 5, 5, 5, 5, 5, 5, 5},
     {5, 5, 6, 6, 6, 6, 5, 5},
     {5, 5, 6, 6, 6, 6, 5, 5},
     {5, 5, 6, 6, 6, 6, 5, 5},
     {5, 5, 6, 6, 6, 6, 5, 5},
     {5, 5, 5, 5, 5, 5, 5, 5},
     {4, 5, 5, 5, 5, 5, 5, 4}},
    {{2, 1, 1, 1, 1, 1, 1, 2},
     {2, 2, 1, 1, 1, 1, 2, 2},
     {2, 2, 1, 1, 1, 1, 2, 2},
     {2, 2, 1, 1, 1, 1, 2, 2},
     {2, 2, 1, 1, 1, 1, 2, 2},
     {2, 2, 1, 1, 1, 1, 2, 2},
     {2, 2, 1, 1, 1, 1, 2, 2},
     {2, 1, 1, 1, 1, 1, 1, 2}},
    {{2, 2, 2, 2, 2, 2, 2, 2},
     {1, 1, 2, 2, 2, 2, 1, 1},
     {1, 1, 1, 1, 1, 1, 1, 1},
     {1, 1, 1, 1, 1, 1, 1, 1},
     {1, 1, 1, 1, 1, 1, 1, 1},
     {1, 1, 1, 1, 1, 1, 1, 1},
     {1, 1, 2, 2, 2, 2, 1, 1},
     {2, 2, 2, 2, 2, 2, 2, 2}},
};

// Each 8x8 weight over a 2x2 square.
constexpr ObmcWeights<16> doubled(const ObmcWeights<8>& w) {
    ObmcWeights<16> d{};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            d.c[y][x] = w.c[y >> 1][x >> 1];
            d.h[y][x] = w.h[y >> 1][x >> 1];
            d.v[y][x] = w.v[y >> 1][x >> 1];
        }
    return d;
}
constexpr ObmcWeights<16> ObmcWeights16x16 = doubled(ObmcWeights8x8);

template <int N>
constexpr bool weightsSumToEight(const ObmcWeights<N>& w) {
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            if (w.c[y][x] + w.h[y][x] + w.v[y][x] != 8) return false;
    return true;
}
static_assert(weightsSumToEight(ObmcWeights8x8) && weightsSumToEight(ObmcWeights16x16));

// The weights as pmaddubsw operands, per row: (Wc, Wh) for the interleaved
// bytes of Pc and Ph, (Wv, 4) for Pv interleaved with bytes of 1, so that the
// two products give Wc Pc + Wh Ph and Wv Pv + 4.
template <int N>
struct BlendPairs {
    alignas(16) int8_t ch[N][2 * N];
    alignas(16) int8_t v4[N][2 * N];
};

template <int N>
constexpr BlendPairs<N> blendPairs(const ObmcWeights<N>& w) {
    BlendPairs<N> p{};
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            p.ch[y][2 * x] = static_cast<int8_t>(w.c[y][x]);
            p.ch[y][2 * x + 1] = static_cast<int8_t>(w.h[y][x]);
            p.v4[y][2 * x] = static_cast<int8_t>(w.v[y][x]);
            p.v4[y][2 * x + 1] = 4;
        }
    return p;
}
alignas(16) constexpr BlendPairs<8> kBlendPairs8 = blendPairs(ObmcWeights8x8);
alignas(16) constexpr BlendPairs<16> kBlendPairs16 = blendPairs(ObmcWeights16x16);

template <int N>
constexpr const BlendPairs<N>& blendPairsOf() {
    if constexpr (N == 8) return kBlendPairs8;
    else return kBlendPairs16;
}

inline __m128i loadPairs(const int8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

// (Wc Pc + Wh Ph + Wv Pv + 4) >> 3 of eight samples: c, h and v hold them as
// the low or high eight bytes (Hi), k is the row's weight offset in bytes.
template <int N, bool Hi>
inline __m128i blend8(__m128i c, __m128i h, __m128i v, int y, int k) {
    const __m128i ones = _mm_set1_epi8(1);
    const __m128i ch = Hi ? _mm_unpackhi_epi8(c, h) : _mm_unpacklo_epi8(c, h);
    const __m128i v1 = Hi ? _mm_unpackhi_epi8(v, ones) : _mm_unpacklo_epi8(v, ones);
    const BlendPairs<N>& w = blendPairsOf<N>();
    const __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(ch, loadPairs(&w.ch[y][k])),
                                      _mm_maddubs_epi16(v1, loadPairs(&w.v4[y][k])));
    return _mm_srli_epi16(sum, 3);
}

// The predictions of one call, N x N each with row step N: Pc, Ph, Pv, and a
// work block for the quarter-sample neighbours.
template <int N>
struct ObmcPredictions {
    alignas(16) uint8_t c[N * N];
    alignas(16) uint8_t h[N * N];
    alignas(16) uint8_t v[N * N];
};

// One row per step; the sums stay below 8·255 + 4 and the stores saturate,
// which never changes a value.
void ownBlendOBMC_MPEG4_8x8(const ObmcPredictions<8>& p, uint8_t* pDst, int32_t dstStep) {
#pragma GCC unroll 4
    for (int y = 0; y < 8; y += 2) {
        const __m128i c = simd::load16(p.c + 8 * y), h = simd::load16(p.h + 8 * y), v = simd::load16(p.v + 8 * y);
        const __m128i out = _mm_packus_epi16(blend8<8, false>(c, h, v, y, 0), blend8<8, true>(c, h, v, y + 1, 0));
        simd::store8(rowAt(pDst, dstStep, y), out);
        simd::store8(rowAt(pDst, dstStep, y + 1), _mm_unpackhi_epi64(out, out));
    }
}

void ownBlendOBMC_MPEG4_16x16(const ObmcPredictions<16>& p, uint8_t* pDst, int32_t dstStep) {
#pragma GCC unroll 4
    for (int y = 0; y < 16; ++y) {
        const __m128i c = simd::load16(p.c + 16 * y), h = simd::load16(p.h + 16 * y), v = simd::load16(p.v + 16 * y);
        simd::store16(rowAt(pDst, dstStep, y),
                      _mm_packus_epi16(blend8<16, false>(c, h, v, y, 0), blend8<16, true>(c, h, v, y, 16)));
    }
}

template <int N>
void blend(const ObmcPredictions<N>& p, uint8_t* pDst, int32_t dstStep) {
    if constexpr (N == 8) ownBlendOBMC_MPEG4_8x8(p, pDst, dstStep);
    else ownBlendOBMC_MPEG4_16x16(p, pDst, dstStep);
}

// The five vectors of a call: own, left, right, above, below.
struct Vectors {
    const int16_t* cur;
    const int16_t* left;
    const int16_t* right;
    const int16_t* above;
    const int16_t* below;
    bool anyNull() const { return !cur || !left || !right || !above || !below; }
};

inline bool sameVector(const int16_t* a, const int16_t* b) { return a[0] == b[0] && a[1] == b[1]; }

// Copies the W x H part at (ox, oy) between two blocks of row step N.
template <int N, int W, int H>
inline void copyPart(const uint8_t* from, uint8_t* to, int ox, int oy) {
    for (int y = oy; y < oy + H; ++y) std::memcpy(to + N * y + ox, from + N * y + ox, W);
}

// ---- Half-sample vectors ----

using CopyTable = std::array<CopyKernel, 8>;

// How a block part is predicted: by `calls` kernels of `table` stacked
// vertically, each the part's height / calls rows high.
struct HalfPelPart {
    const CopyTable* table;
    int calls;
};

// Writes the part of H rows at (ox, oy) of the block `to` (row step N)
// predicted with mv: the reference moved by (oy + (vy >> 1)) rows and
// ox + (vx >> 1) columns, in pointer-width arithmetic.
template <int N, int H>
void predictHalfPel(HalfPelPart part, const uint8_t* pSrc, int32_t srcStep, const int16_t* mv, int32_t rounding,
                    uint8_t* to, int ox, int oy) {
    const CopyKernel kernel = (*part.table)[halfPelIndex((mv[0] & 1) | ((mv[1] & 1) << 1), rounding)];
    const int rowsPerCall = H / part.calls;
    for (int i = 0; i < part.calls; ++i) {
        const int y = oy + i * rowsPerCall;
        const uint8_t* s = pSrc + (static_cast<ptrdiff_t>(y) + (mv[1] >> 1)) * srcStep + ox + (mv[0] >> 1);
        kernel(s, srcStep, to + N * y + ox, N);
    }
}

// The part of a neighbour: copied from Pc when its vector is the block's own.
template <int N, int W, int H>
void neighbourHalfPel(HalfPelPart part, const uint8_t* pSrc, int32_t srcStep, const int16_t* mv, const Vectors& mvs,
                      int32_t rounding, const uint8_t* pc, uint8_t* to, int ox, int oy) {
    if (sameVector(mv, mvs.cur)) copyPart<N, W, H>(pc, to, ox, oy);
    else predictHalfPel<N, H>(part, pSrc, srcStep, mv, rounding, to, ox, oy);
}

// Full, horizontal-half and vertical-half parts of an N x N block.
template <int N>
struct HalfPelShapes;
template <>
struct HalfPelShapes<8> {
    static constexpr HalfPelPart whole{&Copy8x8HPTable_8u_C1R, 1};
    static constexpr HalfPelPart column{&Copy4x8HPTable_8u_C1R, 1};  // 4x8
    static constexpr HalfPelPart row{&Copy8x4HPTable_8u_C1R, 1};     // 8x4
};
template <>
struct HalfPelShapes<16> {
    static constexpr HalfPelPart whole{&Copy16x16HPTable_8u_C1R, 1};
    static constexpr HalfPelPart column{&Copy8x8HPTable_8u_C1R, 2};  // 8x16 as two 8x8
    static constexpr HalfPelPart row{&Copy16x8HPTable_8u_C1R, 1};    // 16x8
};

template <int N>
StatusCode obmcHalfPel(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, const Vectors& mvs,
                       int32_t rounding) {
    if (!pSrc || !pDst) return QEV_ERR_NULL_PTR;
    if (mvs.anyNull()) return QEV_ERR_NULL_PTR;
    using S = HalfPelShapes<N>;
    constexpr int M = N / 2;
    ObmcPredictions<N> p;
    predictHalfPel<N, N>(S::whole, pSrc, srcStep, mvs.cur, rounding, p.c, 0, 0);
    neighbourHalfPel<N, M, N>(S::column, pSrc, srcStep, mvs.left, mvs, rounding, p.c, p.h, 0, 0);
    neighbourHalfPel<N, N, M>(S::row, pSrc, srcStep, mvs.above, mvs, rounding, p.c, p.v, 0, 0);
    neighbourHalfPel<N, M, N>(S::column, pSrc, srcStep, mvs.right, mvs, rounding, p.c, p.h, M, 0);
    neighbourHalfPel<N, N, M>(S::row, pSrc, srcStep, mvs.below, mvs, rounding, p.c, p.v, 0, M);
    blend<N>(p, pDst, dstStep);
    return QEV_OK;
}

// ---- Quarter-sample vectors ----

// The whole 8x8 prediction with mv, row step 8.
inline void predictQuarterPel(const uint8_t* pSrc, int32_t srcStep, const int16_t* mv, int32_t rounding, uint8_t* to) {
    const uint8_t* s = pSrc + static_cast<ptrdiff_t>(mv[1] >> 2) * srcStep + (mv[0] >> 2);
    impl::qeviCopy8x8QP_MPEG4_8u_C1R(s, srcStep, to, 8, (mv[0] & 3) + 4 * (mv[1] & 3), rounding);
}

// The W x H part at (ox, oy) of a neighbour's whole-block prediction.
template <int W, int H>
void neighbourQuarterPel(const uint8_t* pSrc, int32_t srcStep, const int16_t* mv, const Vectors& mvs,
                         int32_t rounding, const uint8_t* pc, uint8_t* work, uint8_t* to, int ox, int oy) {
    if (sameVector(mv, mvs.cur)) {
        copyPart<8, W, H>(pc, to, ox, oy);
    } else {
        predictQuarterPel(pSrc, srcStep, mv, rounding, work);
        copyPart<8, W, H>(work, to, ox, oy);
    }
}

}  // namespace

namespace impl {

StatusCode qeviOBMC8x8HP_MPEG4_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                      const int16_t* pMVCur, const int16_t* pMVLeft, const int16_t* pMVRight,
                                      const int16_t* pMVAbove, const int16_t* pMVBelow, int32_t rounding) {
    return obmcHalfPel<8>(pSrc, srcStep, pDst, dstStep, {pMVCur, pMVLeft, pMVRight, pMVAbove, pMVBelow}, rounding);
}

StatusCode qeviOBMC16x16HP_MPEG4_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                        const int16_t* pMVCur, const int16_t* pMVLeft, const int16_t* pMVRight,
                                        const int16_t* pMVAbove, const int16_t* pMVBelow, int32_t rounding) {
    return obmcHalfPel<16>(pSrc, srcStep, pDst, dstStep, {pMVCur, pMVLeft, pMVRight, pMVAbove, pMVBelow}, rounding);
}

StatusCode qeviOBMC8x8QP_MPEG4_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                      const int16_t* pMVCur, const int16_t* pMVLeft, const int16_t* pMVRight,
                                      const int16_t* pMVAbove, const int16_t* pMVBelow, int32_t rounding) {
    if (!pSrc || !pDst) return QEV_ERR_NULL_PTR;
    const Vectors mvs{pMVCur, pMVLeft, pMVRight, pMVAbove, pMVBelow};
    if (mvs.anyNull()) return QEV_ERR_NULL_PTR;
    ObmcPredictions<8> p;
    alignas(16) uint8_t work[64];
    predictQuarterPel(pSrc, srcStep, mvs.cur, rounding, p.c);
    neighbourQuarterPel<4, 8>(pSrc, srcStep, mvs.left, mvs, rounding, p.c, work, p.h, 0, 0);
    neighbourQuarterPel<8, 4>(pSrc, srcStep, mvs.above, mvs, rounding, p.c, work, p.v, 0, 0);
    neighbourQuarterPel<4, 8>(pSrc, srcStep, mvs.right, mvs, rounding, p.c, work, p.h, 4, 0);
    neighbourQuarterPel<8, 4>(pSrc, srcStep, mvs.below, mvs, rounding, p.c, work, p.v, 0, 4);
    ownBlendOBMC_MPEG4_8x8(p, pDst, dstStep);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
