// H.263 PB-frame backward prediction: the destination holds the forward
// prediction of a B-block and becomes the truncating average (b + p) >> 1 with
// the backward prediction b, interpolated from the reference at a full- or
// half-sample position with halves rounded up.
//
// Each row goes 8 samples at a time while 8 remain, then 4 once, then one by
// one, with the same arithmetic on every path: PAVGB for the two-sample
// interpolations, a 16-bit sum for the four-sample one, and PAVGB less the
// rounding bit ((b ^ p) & 1) for the final average.
#include <smmintrin.h>

#include "frame/common.h"
#include "frame/simd.h"
#include "mc/halfpel_kernels.h"
#include "qevvc/h263_filters.h"

namespace qev {
namespace {

// The backward prediction of N (8 or 4) samples of the row at s, the row
// below at below.
template <int N, HalfPel Pos>
inline __m128i predict(const uint8_t* s, const uint8_t* below) {
    if constexpr (Pos == HalfPel::FF) {
        return simd::loadBytes<N>(s);
    } else if constexpr (Pos == HalfPel::HF) {
        return halfpel::average2<0>(simd::loadBytes<N>(s), simd::loadBytes<N>(s + 1));
    } else if constexpr (Pos == HalfPel::FH) {
        return halfpel::average2<0>(simd::loadBytes<N>(s), simd::loadBytes<N>(below));
    } else {
        const __m128i top = _mm_add_epi16(simd::loadWidenU8<N>(s), simd::loadWidenU8<N>(s + 1));
        const __m128i bottom = _mm_add_epi16(simd::loadWidenU8<N>(below), simd::loadWidenU8<N>(below + 1));
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(top, bottom), _mm_set1_epi16(2));
        const __m128i v = _mm_srli_epi16(sum, 2);
        return _mm_packus_epi16(v, v);
    }
}

template <HalfPel Pos>
inline uint32_t predictOne(const uint8_t* s, const uint8_t* below) {
    if constexpr (Pos == HalfPel::FF) return s[0];
    else if constexpr (Pos == HalfPel::HF) return (s[0] + s[1] + 1u) >> 1;
    else if constexpr (Pos == HalfPel::FH) return (s[0] + below[0] + 1u) >> 1;
    else return (s[0] + s[1] + below[0] + below[1] + 2u) >> 2;
}

template <int N, HalfPel Pos>
inline void averageInto(const uint8_t* s, const uint8_t* below, uint8_t* d) {
    simd::storeBytes<N>(d, halfpel::average2<1>(predict<N, Pos>(s, below), simd::loadBytes<N>(d)));
}

// (pSrc, srcStep, width, height, pDst, dstStep), width and height from 1. The
// row below is read only at the vertical positions.
template <HalfPel Pos>
void ownAddBackPredPB_8u_C1R(const uint8_t* pSrc, int32_t srcStep, int32_t width, int32_t height, uint8_t* pDst,
                             int32_t dstStep) {
    constexpr bool kBelow = Pos == HalfPel::FH || Pos == HalfPel::HH;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = rowAt(pSrc, srcStep, y);
        const uint8_t* below = kBelow ? rowAt(pSrc, srcStep, y + 1) : s;
        uint8_t* d = rowAt(pDst, dstStep, y);
        int32_t x = 0;
        for (; x + 8 <= width; x += 8) averageInto<8, Pos>(s + x, below + x, d + x);
        if (x + 4 <= width) {
            averageInto<4, Pos>(s + x, below + x, d + x);
            x += 4;
        }
        for (; x < width; ++x) d[x] = static_cast<uint8_t>((predictOne<Pos>(s + x, below + x) + d[x]) >> 1);
    }
}

constexpr auto ownAddBackPredPB_FF_8u_C1R = ownAddBackPredPB_8u_C1R<HalfPel::FF>;
constexpr auto ownAddBackPredPB_HF_8u_C1R = ownAddBackPredPB_8u_C1R<HalfPel::HF>;
constexpr auto ownAddBackPredPB_FH_8u_C1R = ownAddBackPredPB_8u_C1R<HalfPel::FH>;
constexpr auto ownAddBackPredPB_HH_8u_C1R = ownAddBackPredPB_8u_C1R<HalfPel::HH>;

using AddBackPredPBKernel = void (*)(const uint8_t*, int32_t, int32_t, int32_t, uint8_t*, int32_t);

// By position code: 0 full, 1 horizontal half, 2 vertical half, 3 both.
constexpr AddBackPredPBKernel AddBackPredPBTable[4] = {ownAddBackPredPB_FF_8u_C1R, ownAddBackPredPB_HF_8u_C1R,
                                                       ownAddBackPredPB_FH_8u_C1R, ownAddBackPredPB_HH_8u_C1R};

}  // namespace

namespace impl {

StatusCode qeviAddBackPredPB_H263_8u_C1R(const uint8_t* pSrc, int32_t srcStep, RoiSize roiSize, uint8_t* pDst,
                                         int32_t dstStep, int32_t acc) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (roiSize.width < 1 || roiSize.height < 1) return QEV_ERR_SIZE;
    // The code indexes the table, so it is tested.
    if (acc < 0 || acc > 3) return QEV_ERR_BAD_ARG;
    AddBackPredPBTable[acc](pSrc, srcStep, roiSize.width, roiSize.height, pDst, dstStep);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
