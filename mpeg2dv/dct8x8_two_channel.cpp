// The 8x8 DCT of interleaved two-channel blocks: the split into two planar
// blocks and the forward transform of each, and the inverse transform (or the
// DC fill) of two coefficient blocks merged back into interleaved rows. The
// planar blocks live in the export's stack, 16-byte aligned, 8 bytes a row at
// a step of 16. Row steps are signed distances; the caller's rows are read
// and written 16 bytes each, nothing else.
#include <smmintrin.h>

#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "mpeg2dv/dct8x8.h"
#include "qevvc/mpeg2_encode.h"

namespace qev {
namespace {

constexpr int32_t kPlanarStep = 16;
constexpr int32_t kFillU = 2, kFillV = 1;

// A channel's fill byte from its first coefficient: no rounding, no clamp.
inline __m128i fillOf(const void* coefficients) {
    const int16_t c0 = static_cast<int16_t>(simd::loadU16(coefficients));
    return _mm_set1_epi8(static_cast<char>((c0 >> 3) & 255));
}

// A channel's row r: from its planar block, or its fill.
template <bool Fill>
inline __m128i channelRow(const void* src, __m128i fill, int r) {
    if constexpr (Fill) return fill;
    else return simd::load8(static_cast<const uint8_t*>(src) + kPlanarStep * r);
}

template <bool FillU, bool FillV>
void interleaveRows(const void* pSrcU, const void* pSrcV, uint8_t* pDst, int32_t dstStep) {
    const __m128i fillU = FillU ? fillOf(pSrcU) : _mm_setzero_si128();
    const __m128i fillV = FillV ? fillOf(pSrcV) : _mm_setzero_si128();
    for (int r = 0; r < 8; ++r) {
        const __m128i row =
            _mm_unpacklo_epi8(channelRow<FillU>(pSrcU, fillU, r), channelRow<FillV>(pSrcV, fillV, r));
        simd::store16(rowAt(pDst, dstStep, r), row);
    }
}

}  // namespace

StatusCode ownDCT8x8Fwd_8u16s_C1R(const uint8_t* pSrc, int32_t srcStep, int16_t* pDst) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (srcStep < 1) return QEV_ERR_STEP;
    ownDCT8x8FwdKernel_8u16s(pSrc, srcStep, pDst);
    return QEV_OK;
}

StatusCode ownDCT8x8Inv_16s8u_C1R(const int16_t* pSrc, uint8_t* pDst, int32_t dstStep) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (dstStep < 1) return QEV_ERR_STEP;
    ownDCT8x8InvKernel_16s8u(pSrc, pDst, dstStep);
    return QEV_OK;
}

void ownDeinterleave8x8_8u_C2P2(uint8_t* pDstU, uint8_t* pDstV, const uint8_t* pSrc, int32_t srcStep) {
    // Even bytes to the low half, odd bytes to the high half.
    const __m128i split = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    for (int r = 0; r < 8; ++r) {
        const __m128i row = _mm_shuffle_epi8(simd::load16(rowAt(pSrc, srcStep, r)), split);
        simd::store8(pDstU + kPlanarStep * r, row);
        simd::store8(pDstV + kPlanarStep * r, _mm_srli_si128(row, 8));
    }
}

void ownInterleaveOrSetDC8x8_8u_P2C2(const void* pSrcU, const void* pSrcV, uint8_t* pDst, int32_t dstStep,
                                     int32_t flags) {
    using Merge = void (*)(const void*, const void*, uint8_t*, int32_t);
    // Indexed by flags & 3: bit 1 fills U, bit 0 fills V.
    static constexpr Merge kMerge[4] = {interleaveRows<false, false>, interleaveRows<false, true>,
                                        interleaveRows<true, false>, interleaveRows<true, true>};
    kMerge[flags & (kFillU | kFillV)](pSrcU, pSrcV, pDst, dstStep);
}

namespace impl {

StatusCode qeviDCT8x8Fwd_8u16s_C2P2(const uint8_t* pSrc, int32_t srcStep, int16_t* pDstU, int16_t* pDstV) {
    if (pSrc == nullptr || pDstU == nullptr || pDstV == nullptr) return QEV_ERR_NULL_PTR;
    alignas(16) uint8_t planarU[8 * kPlanarStep];
    alignas(16) uint8_t planarV[8 * kPlanarStep];
    ownDeinterleave8x8_8u_C2P2(planarU, planarV, pSrc, srcStep);
    if (const StatusCode st = ownDCT8x8Fwd_8u16s_C1R(planarU, kPlanarStep, pDstU); st != QEV_OK) return st;
    return ownDCT8x8Fwd_8u16s_C1R(planarV, kPlanarStep, pDstV);
}

StatusCode qeviDCT8x8InvOrSet_16s8u_P2C2(const int16_t* pSrcU, const int16_t* pSrcV, uint8_t* pDst, int32_t dstStep,
                                         int32_t flags) {
    if (pSrcU == nullptr || pSrcV == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    alignas(16) uint8_t planarU[8 * kPlanarStep];
    alignas(16) uint8_t planarV[8 * kPlanarStep];
    StatusCode status = QEV_OK;
    const void* srcU = pSrcU;
    const void* srcV = pSrcV;
    if ((flags & kFillU) == 0) {
        status = ownDCT8x8Inv_16s8u_C1R(pSrcU, planarU, kPlanarStep);
        srcU = planarU;
    }
    if ((flags & kFillV) == 0) {
        const StatusCode st = ownDCT8x8Inv_16s8u_C1R(pSrcV, planarV, kPlanarStep);
        if (status == QEV_OK) status = st;
        srcV = planarV;
    }
    ownInterleaveOrSetDC8x8_8u_P2C2(srcU, srcV, pDst, dstStep, flags);
    return status;
}

}  // namespace impl
}  // namespace qev
