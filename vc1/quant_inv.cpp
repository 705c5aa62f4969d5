// VC-1 inverse quantization of inter blocks (8x8, 8x4, 4x8, 4x4) and 8x8
// intra blocks, with the extent of the non-zero result.
//
// Each row is one vector: pmullw keeps the low 16 bits of level * q, psign
// adds sign(level) * (q >> 1) for the non-uniform quantizer; nothing
// saturates. The per-row masks of zero results give the empty columns (zero in
// every row) and the empty rows (zero in every column); the extent tables turn
// them into 1 + the index of the last non-empty one.
#include <smmintrin.h>

#include <array>
#include <cstdint>

#include "frame/common.h"
#include "vc1/transform_common.h"

namespace qev {
namespace {

using namespace vc1;

// ---- Tables ----

// Entry m: 0 when the low N bits of m are all set, else 1 + the index of the
// highest clear one (bit i set = position i empty).
template <int N>
constexpr std::array<uint8_t, 1 << N> makeExtentTable() {
    std::array<uint8_t, 1 << N> t{};
    for (int m = 0; m < (1 << N); ++m) {
        int extent = 0;
        for (int i = 0; i < N; ++i)
            if (!(m & (1 << i))) extent = i + 1;
        t[m] = static_cast<uint8_t>(extent);
    }
    return t;
}
constexpr auto Vc1ExtentTable8 = makeExtentTable<8>();
constexpr auto Vc1ExtentTable4 = makeExtentTable<4>();
static_assert(Vc1ExtentTable8[0x7F] == 8 && Vc1ExtentTable8[0xFE] == 1 && Vc1ExtentTable8[0xFF] == 0);
static_assert(Vc1ExtentTable4[15] == 0 && Vc1ExtentTable4[7] == 4 && Vc1ExtentTable4[8] == 3 &&
              Vc1ExtentTable4[12] == 2 && Vc1ExtentTable4[14] == 1);

template <int N>
inline int32_t extentOf(uint32_t emptyMask) {
    if constexpr (N == 8) return Vc1ExtentTable8[emptyMask & 0xFF];
    else return Vc1ExtentTable4[emptyMask & 0xF];
}

// ---- Kernel ----

// Bits 0 and 1: whether each of the two 64-bit halves of v is all ones.
inline uint32_t allOnesHalves(__m128i v) {
    return static_cast<uint32_t>(_mm_movemask_pd(_mm_castsi128_pd(_mm_cmpeq_epi64(v, _mm_set1_epi32(-1)))));
}

// Reconstructs a W x H block row by row (each row is read before it is
// written, so source and destination may be one block) and writes its
// extent. An intra block keeps its first value; the value computed there
// still decides the extent, and its row 0 always counts.
template <int W, int H, QuantKind Kind, bool Intra>
void ownQuantInv_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep, int32_t q,
                             RoiSize* pNonZeroSize) {
    const int16_t step16 = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(q)));
    const __m128i step = _mm_set1_epi16(step16);
    const __m128i half = _mm_set1_epi16(static_cast<int16_t>(step16 >> 1));
    const __m128i zero = _mm_setzero_si128();
    __m128i emptyColumns = _mm_set1_epi32(-1);
    __m128i zeroMasks[H];
#pragma GCC unroll 8
    for (int y = 0; y < H; ++y) {
        const __m128i level = loadValues<W>(blockRow(pSrc, srcStep, y));
        __m128i value = _mm_mullo_epi16(level, step);
        if constexpr (Kind == QuantKind::Nonuniform) value = _mm_add_epi16(value, _mm_sign_epi16(half, level));
        zeroMasks[y] = _mm_cmpeq_epi16(value, zero);
        emptyColumns = _mm_and_si128(emptyColumns, zeroMasks[y]);
        if (Intra && y == 0) value = _mm_insert_epi16(value, _mm_extract_epi16(level, 0), 0);
        storeValues<W>(blockRow(pDst, dstStep, y), value);
    }
    const uint32_t columnMask =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(emptyColumns, emptyColumns)));
    // A row is empty when all W of its masks are set: two rows per 64-bit
    // compare, as bytes for 8-wide rows and as words for 4-wide ones.
    uint32_t rowMask = 0;
#pragma GCC unroll 8
    for (int y = 0; y < H; y += 2) {
        const __m128i pair = W == 8 ? _mm_packs_epi16(zeroMasks[y], zeroMasks[y + 1])
                                    : _mm_unpacklo_epi64(zeroMasks[y], zeroMasks[y + 1]);
        rowMask |= allOnesHalves(pair) << y;
    }
    if constexpr (Intra) rowMask &= ~1u;
    pNonZeroSize->width = extentOf<W>(columnMask);
    pNonZeroSize->height = extentOf<H>(rowMask);
}

using QuantInvKernel = void (*)(const int16_t*, int32_t, int16_t*, int32_t, int32_t, RoiSize*);

// Inter kernels indexed (height >> 1) + (width >> 2): 3 for 4x4, 4 for 8x4, 5 for 4x8, 6 for 8x8.
template <QuantKind Kind>
constexpr std::array<QuantInvKernel, 7> makeInterTable() {
    return {nullptr,
            nullptr,
            nullptr,
            ownQuantInv_VC1_16s_C1R<4, 4, Kind, false>,
            ownQuantInv_VC1_16s_C1R<8, 4, Kind, false>,
            ownQuantInv_VC1_16s_C1R<4, 8, Kind, false>,
            ownQuantInv_VC1_16s_C1R<8, 8, Kind, false>};
}
constexpr auto kInterUniform = makeInterTable<QuantKind::Uniform>();
constexpr auto kInterNonuniform = makeInterTable<QuantKind::Nonuniform>();


StatusCode quantInvInter(const std::array<QuantInvKernel, 7>& table, const int16_t* pSrc, int32_t srcStep,
                         int16_t* pDst, int32_t dstStep, int32_t q, RoiSize roi, RoiSize* pNonZeroSize) {
    if (!pSrc || !pDst || !pNonZeroSize) return QEV_ERR_NULL_PTR;
    if (!isInterSide(roi.height) || !isInterSide(roi.width)) return QEV_ERR_SIZE;
    table[(roi.height >> 1) + (roi.width >> 2)](pSrc, srcStep, pDst, dstStep, q, pNonZeroSize);
    return QEV_OK;
}

template <QuantKind Kind>
StatusCode quantInvIntra(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep, int32_t q,
                         RoiSize* pNonZeroSize) {
    if (!pSrc || !pDst || !pNonZeroSize) return QEV_ERR_NULL_PTR;
    ownQuantInv_VC1_16s_C1R<8, 8, Kind, true>(pSrc, srcStep, pDst, dstStep, q, pNonZeroSize);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviQuantInvInterNonuniform_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, int32_t q, RoiSize roiSize,
                                                    RoiSize* pNonZeroSize) {
    return quantInvInter(kInterNonuniform, pSrcDst, srcDstStep, pSrcDst, srcDstStep, q, roiSize, pNonZeroSize);
}
StatusCode qeviQuantInvInterNonuniform_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst,
                                                   int32_t dstStep, int32_t q, RoiSize roiSize,
                                                   RoiSize* pNonZeroSize) {
    return quantInvInter(kInterNonuniform, pSrc, srcStep, pDst, dstStep, q, roiSize, pNonZeroSize);
}
StatusCode qeviQuantInvInterUniform_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, int32_t q, RoiSize roiSize,
                                                 RoiSize* pNonZeroSize) {
    return quantInvInter(kInterUniform, pSrcDst, srcDstStep, pSrcDst, srcDstStep, q, roiSize, pNonZeroSize);
}
StatusCode qeviQuantInvInterUniform_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep,
                                                int32_t q, RoiSize roiSize, RoiSize* pNonZeroSize) {
    return quantInvInter(kInterUniform, pSrc, srcStep, pDst, dstStep, q, roiSize, pNonZeroSize);
}
StatusCode qeviQuantInvIntraNonuniform_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, int32_t q,
                                                    RoiSize* pNonZeroSize) {
    return quantInvIntra<QuantKind::Nonuniform>(pSrcDst, srcDstStep, pSrcDst, srcDstStep, q, pNonZeroSize);
}
StatusCode qeviQuantInvIntraNonuniform_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst,
                                                   int32_t dstStep, int32_t q, RoiSize* pNonZeroSize) {
    return quantInvIntra<QuantKind::Nonuniform>(pSrc, srcStep, pDst, dstStep, q, pNonZeroSize);
}
StatusCode qeviQuantInvIntraUniform_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, int32_t q,
                                                 RoiSize* pNonZeroSize) {
    return quantInvIntra<QuantKind::Uniform>(pSrcDst, srcDstStep, pSrcDst, srcDstStep, q, pNonZeroSize);
}
StatusCode qeviQuantInvIntraUniform_VC1_16s_C1R(const int16_t* pSrc, int32_t srcStep, int16_t* pDst, int32_t dstStep,
                                                int32_t q, RoiSize* pNonZeroSize) {
    return quantInvIntra<QuantKind::Uniform>(pSrc, srcStep, pDst, dstStep, q, pNonZeroSize);
}

}  // namespace impl
}  // namespace qev
