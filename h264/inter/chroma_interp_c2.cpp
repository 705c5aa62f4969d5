// 8-bit H.264 chroma interpolation from interleaved (U, V) references: the
// de-interleaving table and engine feeding the planar kernels, the in-place
// interleaved kernel table, and the three interleaved exports.
#include <tmmintrin.h>
#include <smmintrin.h>

#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/inter/chroma_interp_kernels.h"
#include "h264/inter/edge_replicate.h"
#include "qevvc.h"

namespace qev {

using chroma::kBoth;
using chroma::kCopy;
using chroma::kHor;
using chroma::kVer;
using chroma::loadBytes;
using chroma::ownChromaKernel;
using chroma::storeBytes;

// A vertical filter never mixes neighbouring bytes, so copy and vertical entries
// are the planar kernels of twice the width; horizontal and two-dimensional ones
// pair each byte with the byte two places on, keeping U and V apart.
const InterpolationKernel ChromaInterpolationTable_8u_C2C2[16] = {
    ownChromaKernel<4, 1, kCopy>,  ownChromaKernel<4, 2, kHor>,  ownChromaKernel<4, 1, kVer>,  ownChromaKernel<4, 2, kBoth>,
    ownChromaKernel<8, 1, kCopy>,  ownChromaKernel<8, 2, kHor>,  ownChromaKernel<8, 1, kVer>,  ownChromaKernel<8, 2, kBoth>,
    ownChromaKernel<16, 1, kCopy>, ownChromaKernel<16, 2, kHor>, ownChromaKernel<16, 1, kVer>, ownChromaKernel<16, 2, kBoth>,
    ownChromaKernel<16, 1, kCopy>, ownChromaKernel<16, 2, kHor>, ownChromaKernel<16, 1, kVer>, ownChromaKernel<16, 2, kBoth>,
};

namespace {

// Splits Cols interleaved pairs (exactly 2·Cols bytes read) into U in the low
// bytes of u and V in the low bytes of v, Cols bytes each.
template <int Cols>
inline void splitRow(const uint8_t* p, __m128i& u, __m128i& v) {
    const __m128i evenOdd = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    __m128i raw;
    if constexpr (Cols == 2) raw = loadBytes<4>(p);
    else if constexpr (Cols == 3) raw = _mm_insert_epi16(loadBytes<4>(p), simd::loadU16(p + 4), 2);
    else if constexpr (Cols == 4) raw = loadBytes<8>(p);
    else if constexpr (Cols == 5) raw = _mm_insert_epi16(loadBytes<8>(p), simd::loadU16(p + 8), 4);
    else raw = loadBytes<16>(p);
    static_assert(Cols == 2 || Cols == 3 || Cols == 4 || Cols == 5 || Cols == 8 || Cols == 9);
    const __m128i split = _mm_shuffle_epi8(raw, evenOdd);
    u = split;
    v = _mm_srli_si128(split, 8);
    if constexpr (Cols == 9) {
        const int32_t last = simd::loadU16(p + 16);
        u = _mm_insert_epi8(u, last & 0xFF, 8);
        v = _mm_insert_epi8(v, last >> 8, 8);
    }
}

// De-interleaves height (+1 with ExtraRow) rows of Cols pairs. Direct entries
// (the copy case) store exactly Cols bytes a row; the others whole 16-byte rows.
template <int Cols, bool ExtraRow, bool Direct>
void ownDeinterleaveChroma(const InterpolationKernelParams* kp) {
    const uint8_t* src = kp->pSrc;
    uint8_t* dstU = kp->pDst;
    uint8_t* dstV = kp->pDst2;
    const ptrdiff_t ss = static_cast<ptrdiff_t>(kp->srcStep);
    const ptrdiff_t ds = static_cast<ptrdiff_t>(kp->dstStep);
    const int32_t rows = kp->height + (ExtraRow ? 1 : 0);
    for (int32_t y = 0; y < rows; ++y) {
        __m128i u, v;
        splitRow<Cols>(src + y * ss, u, v);
        if constexpr (Direct) {
            storeBytes<Cols>(dstU + y * ds, u);
            storeBytes<Cols>(dstV + y * ds, v);
        } else {
            storeBytes<16>(dstU + y * ds, u);
            storeBytes<16>(dstV + y * ds, v);
        }
    }
}

}  // namespace

const InterpolationKernel ChromaDeinterleaveTable_8u[16] = {
    ownDeinterleaveChroma<2, false, true>, ownDeinterleaveChroma<3, false, false>,
    ownDeinterleaveChroma<2, true, false>, ownDeinterleaveChroma<3, true, false>,
    ownDeinterleaveChroma<4, false, true>, ownDeinterleaveChroma<5, false, false>,
    ownDeinterleaveChroma<4, true, false>, ownDeinterleaveChroma<5, true, false>,
    ownDeinterleaveChroma<8, false, true>, ownDeinterleaveChroma<9, false, false>,
    ownDeinterleaveChroma<8, true, false>, ownDeinterleaveChroma<9, true, false>,
    ownDeinterleaveChroma<8, false, true>, ownDeinterleaveChroma<9, false, false>,
    ownDeinterleaveChroma<8, true, false>, ownDeinterleaveChroma<9, true, false>,
};

void ownInterpolateChroma_H264_8u_C2P2(const InterpolationKernelParams* kp) {
    const int32_t index = kp->kernelIndex & 15;
    // A full-sample block is the de-interleaved reference itself.
    if ((index & 3) == 0) {
        ChromaDeinterleaveTable_8u[index](kp);
        return;
    }
    // Two cache-resident planar copies of the area (at most 9 x 17 samples).
    constexpr int64_t kBufStep = 16;
    alignas(64) uint8_t buf[2][17 * kBufStep];
    InterpolationKernelParams t = *kp;
    t.pDst = buf[0];
    t.pDst2 = buf[1];
    t.dstStep = kBufStep;
    ChromaDeinterleaveTable_8u[index](&t);
    const InterpolationKernel kernel = ChromaInterpolationTable_8u[index];
    t.srcStep = kBufStep;
    t.dstStep = kp->dstStep;
    t.pSrc = buf[0];
    t.pDst = kp->pDst;
    kernel(&t);
    t.pSrc = buf[1];
    t.pDst = kp->pDst2;
    kernel(&t);
}

// The interleaved area goes into a buffer of 32-byte rows (16 pairs; a served
// area is at most 9 x 17 pairs).
int32_t ownInterpolateChromaEdge_H264_8u_C2P2(int32_t mask, InterpolationKernelParams* kp) {
    chroma::ownRunOnReplicatedArea<uint8_t, 32>(mask, kp, ownCopyReplicateEdge_8u_C2, ownInterpolateChroma_H264_8u_C2P2);
    return 0;
}

int32_t ownInterpolateChromaEdge_H264_8u_C2C2(int32_t mask, InterpolationKernelParams* kp) {
    chroma::ownRunOnReplicatedArea<uint8_t, 32>(mask, kp, ownCopyReplicateEdge_8u_C2,
                                       ChromaInterpolationTable_8u_C2C2[kp->kernelIndex & 15]);
    return 0;
}

namespace {

// The interleaved-to-planar block of Pairs x H (8x8 or 4x4) and case C. It filters the interleaved rows as the
// in-place interleaved kernels do (neighbours 2 bytes on) and splits each
// result into its U and V bytes on the way out.
template <int Pairs, int H, int C>
[[gnu::always_inline]] inline void c2p2Block(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dstU, uint8_t* dstV,
                                             ptrdiff_t dstStep, int32_t dx, int32_t dy) {
    static_assert(Pairs == 8 || Pairs == 4);
    using chroma::filter1;
    using chroma::filter2;
    const ptrdiff_t ss = srcStep, ds = dstStep;
    const __m128i evenOdd = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    constexpr int B = 2 * Pairs;
    // The result bytes of B-byte rows: for Pairs = 8 one row (U then V, 8 bytes
    // each); for Pairs = 4 rows y and y + 1 (U of y, U of y + 1, V of y, V of y + 1).
    auto put = [&](int32_t y, __m128i out) {
        const __m128i split = _mm_shuffle_epi8(out, evenOdd);
        if constexpr (Pairs == 8) {
            simd::store8(dstU + y * ds, split);
            _mm_storeh_pi(reinterpret_cast<__m64*>(dstV + y * ds), _mm_castsi128_ps(split));
        } else {
            simd::store4(dstU + y * ds, split);
            simd::storeU32(dstU + (y + 1) * ds, static_cast<uint32_t>(_mm_extract_epi32(split, 1)));
            simd::storeU32(dstV + y * ds, static_cast<uint32_t>(_mm_extract_epi32(split, 2)));
            simd::storeU32(dstV + (y + 1) * ds, static_cast<uint32_t>(_mm_extract_epi32(split, 3)));
        }
    };
    auto row = [&](int32_t y) { return src + y * ss; };
    // 16-bit results of a B-byte row's pairs (x[i], y[i]): both halves for B = 16.
    auto results = [](__m128i x, __m128i y, auto filter) {
        if constexpr (B == 16)
            return _mm_packus_epi16(filter(_mm_unpacklo_epi8(x, y)), filter(_mm_unpackhi_epi8(x, y)));
        else
            return filter(_mm_unpacklo_epi8(x, y));
    };
    constexpr int kStep = Pairs == 8 ? 1 : 2;
    if constexpr (C == kCopy) {
#pragma GCC unroll 8
        for (int32_t y = 0; y < H; y += kStep) {
            if constexpr (Pairs == 8) put(y, loadBytes<16>(row(y)));
            else put(y, _mm_unpacklo_epi64(loadBytes<8>(row(y)), loadBytes<8>(row(y + 1))));
        }
    } else if constexpr (C == kHor || C == kVer) {
        const __m128i w = chroma::weights1(C == kHor ? dx : dy);
        const auto f = [w](__m128i p) { return filter1(p, w); };
        const ptrdiff_t off = C == kHor ? 2 : ss;
#pragma GCC unroll 8
        for (int32_t y = 0; y < H; y += kStep) {
            const __m128i r0 = results(loadBytes<B>(row(y)), loadBytes<B>(row(y) + off), f);
            if constexpr (Pairs == 8) put(y, r0);
            else put(y, _mm_packus_epi16(r0, results(loadBytes<B>(row(y + 1)), loadBytes<B>(row(y + 1) + off), f)));
        }
    } else {
        const __m128i w0 = chroma::weights2(dx, dy, 0), w1 = chroma::weights2(dx, dy, 1);
        // Each row's horizontal pairs are formed once, as the lower pairs of the
        // output row above and the upper ones of the row at it.
        auto rowPairs = [&](int32_t y, bool hi) {
            const __m128i a = loadBytes<B>(row(y)), b = loadBytes<B>(row(y) + 2);
            return hi ? _mm_unpackhi_epi8(a, b) : _mm_unpacklo_epi8(a, b);
        };
        __m128i upLo = rowPairs(0, false), upHi = B == 16 ? rowPairs(0, true) : upLo;
#pragma GCC unroll 8
        for (int32_t y = 0; y < H; ++y) {
            const __m128i dnLo = rowPairs(y + 1, false);
            if constexpr (Pairs == 8) {
                const __m128i dnHi = rowPairs(y + 1, true);
                put(y, _mm_packus_epi16(filter2(upLo, dnLo, w0, w1), filter2(upHi, dnHi, w0, w1)));
                upHi = dnHi;
            } else {
                // Rows y (even) and y + 1 go out together.
                if ((y & 1) == 0) upHi = filter2(upLo, dnLo, w0, w1);
                else put(y - 1, _mm_packus_epi16(upHi, filter2(upLo, dnLo, w0, w1)));
            }
            upLo = dnLo;
        }
    }
}

template <int Pairs, int H, int C>
QEV_TAIL_KERNEL StatusCode c2p2Kernel(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDstU, uint8_t* pDstV,
                                      int32_t dstStep, int32_t dx, int32_t dy) {
    c2p2Block<Pairs, H, C>(pSrc, srcStep, pDstU, pDstV, dstStep, dx, dy);
    return QEV_OK;
}

template <int Pairs, int H>
[[gnu::always_inline]] inline StatusCode c2p2Shape(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDstU,
                                                   uint8_t* pDstV, int32_t dstStep, int32_t dx, int32_t dy) {
    return chroma::byCaseCopyFirst(dx, dy, [&](auto c) __attribute__((always_inline)) {
        return c2p2Kernel<Pairs, H, c.value>(pSrc, srcStep, pDstU, pDstV, dstStep, dx, dy);
    });
}

// The plain interleaved-to-planar form for every call its fast path does not
// serve: the checks in their order, then the de-interleaving engine.
QEV_TAIL_KERNEL StatusCode c2p2Checked(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDstU, uint8_t* pDstV,
                                       int32_t dstStep, int32_t dx, int32_t dy, RoiSize roiSize) {
    if (pSrc == nullptr || pDstU == nullptr || pDstV == nullptr) return QEV_ERR_NULL_PTR;
    const int32_t check = ownCheckChromaArgs(dx, dy, roiSize);
    if (check != 0) return check < 0 ? check : QEV_OK;
    InterpolationKernelParams kp = ownChromaPlainParams(pSrc, srcStep, pDstU, dstStep, dx, dy, roiSize);
    kp.pDst2 = pDstV;
    kp.kernelIndex = ownChromaKernelIndex(roiSize.width, dx, dy);
    ownInterpolateChroma_H264_8u_C2P2(&kp);
    return QEV_OK;
}
template <bool Planar>
QEV_TAIL_KERNEL StatusCode c2BlockChecked(const InterpolateBlockParams* pParams);

// A served shape (Pairs x H) and case of a block record with valid pointers,
// into an interleaved (Planar false) or two planar destinations: the block
// when its reference area (one more pair when the case filters horizontally,
// one more row when it filters vertically) lies inside the frame, as the checked
// path's plan decides it, else the checked path.
template <bool Planar, int Pairs, int H, int C>
QEV_TAIL_KERNEL StatusCode c2BlockKernel(const InterpolateBlockParams* pParams) {
    const InterpolateBlockParams& bp = *pParams;
    constexpr int32_t kAreaWidth = Pairs + ((C & kHor) != 0 ? 1 : 0);
    constexpr int32_t kAreaHeight = H + ((C & kVer) != 0 ? 1 : 0);
    int64_t offset;
    if (!ownChromaAreaInside<kAreaWidth, kAreaHeight, 2>(bp, &offset)) [[unlikely]]
        return c2BlockChecked<Planar>(pParams);
    const uint8_t* src = bp.pSrc[0] + offset;
    const int32_t dx = bp.mvX & 7, dy = bp.mvY & 7;
    if constexpr (Planar) c2p2Block<Pairs, H, C>(src, bp.srcStep, bp.pDst[0], bp.pDst[1], bp.dstStep, dx, dy);
    else chroma::chromaBlock<2 * Pairs, 2, C, H>(src, bp.srcStep, bp.pDst[0], bp.dstStep, H, dx, dy);
    return QEV_OK;
}

template <bool Planar, int Pairs, int H>
[[gnu::always_inline]] inline StatusCode c2BlockShape(const InterpolateBlockParams* pParams) {
    return chroma::byCaseCopyFirst(pParams->mvX & 7, pParams->mvY & 7, [&](auto c) __attribute__((always_inline)) {
        return c2BlockKernel<Planar, Pairs, H, c.value>(pParams);
    });
}

// The checked path of the interleaved block forms (into two planar
// destinations, or one interleaved one): the checks in their order, the
// reference area planned against the frame, then the form's engine or kernel.
template <bool Planar>
QEV_TAIL_KERNEL StatusCode c2BlockChecked(const InterpolateBlockParams* pParams) {
    if (pParams == nullptr || pParams->pSrc[0] == nullptr || pParams->pDst[0] == nullptr ||
        (Planar && pParams->pDst[1] == nullptr))
        return QEV_ERR_NULL_PTR;
    const InterpolateBlockParams& bp = *pParams;
    if (const int32_t shape = ownCheckChromaBlockShape(bp); shape != 0) return shape < 0 ? shape : QEV_OK;
    InterpolationKernelParams kp = ownEmptyKernelParams();
    int64_t offset = 0;
    const int32_t mask = ownPlanChromaBlock(bp, 2, &kp, &offset);
    if (mask < 0) return mask;
    kp.pDst = bp.pDst[0];
    if constexpr (Planar) kp.pDst2 = bp.pDst[1];
    if (mask == 0) {
        kp.pSrc = bp.pSrc[0] + offset;
        if constexpr (Planar) ownInterpolateChroma_H264_8u_C2P2(&kp);
        else ChromaInterpolationTable_8u_C2C2[kp.kernelIndex](&kp);
        return QEV_OK;
    }
    kp.pSrc = bp.pSrc[0];
    return Planar ? ownInterpolateChromaEdge_H264_8u_C2P2(mask, &kp) : ownInterpolateChromaEdge_H264_8u_C2C2(mask, &kp);
}

}  // namespace

namespace impl {

StatusCode qeviInterpolateChroma_H264_8u_C2P2R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDstU, uint8_t* pDstV,
                                               int32_t dstStep, int32_t dx, int32_t dy, RoiSize roiSize) {
    // Valid pointers and fractions and an 8x8 or 4x4 block go straight to the
    // kernel; all else is checked in order.
    if (pSrc == nullptr || pDstU == nullptr || pDstV == nullptr || static_cast<uint32_t>(dx | dy) > 7u) [[unlikely]]
        return c2p2Checked(pSrc, srcStep, pDstU, pDstV, dstStep, dx, dy, roiSize);
    const uint64_t key = chroma::sizeKey(roiSize.width, roiSize.height);
    if (key == chroma::sizeKey(8u, 8u)) return c2p2Shape<8, 8>(pSrc, srcStep, pDstU, pDstV, dstStep, dx, dy);
    if (key != chroma::sizeKey(4u, 4u)) return c2p2Checked(pSrc, srcStep, pDstU, pDstV, dstStep, dx, dy, roiSize);
    return c2p2Shape<4, 4>(pSrc, srcStep, pDstU, pDstV, dstStep, dx, dy);
}

StatusCode qeviInterpolateChromaBlock_H264_8u_C2P2R(const InterpolateBlockParams* pParams) {
    // Valid pointers, an 8x8 or 4x4 block and a reference area inside the frame
    // go straight to the kernel; all else takes the checked path.
    if (pParams == nullptr || pParams->pSrc[0] == nullptr || pParams->pDst[0] == nullptr ||
        pParams->pDst[1] == nullptr) [[unlikely]]
        return QEV_ERR_NULL_PTR;
    const uint64_t key = chroma::sizeKey(pParams->blockWidth, pParams->blockHeight);
    if (key == chroma::sizeKey(8u, 8u)) return c2BlockShape<true, 8, 8>(pParams);
    if (key == chroma::sizeKey(4u, 4u)) return c2BlockShape<true, 4, 4>(pParams);
    return c2BlockChecked<true>(pParams);
}

StatusCode qeviInterpolateChromaBlock_H264_8u_C2C2R(const InterpolateBlockParams* pParams) {
    // Valid pointers, an 8x8 or 4x4 block and a reference area inside the frame
    // go straight to the kernel; all else takes the checked path.
    if (pParams == nullptr || pParams->pSrc[0] == nullptr || pParams->pDst[0] == nullptr) [[unlikely]]
        return QEV_ERR_NULL_PTR;
    const uint64_t key = chroma::sizeKey(pParams->blockWidth, pParams->blockHeight);
    if (key == chroma::sizeKey(8u, 8u)) return c2BlockShape<false, 8, 8>(pParams);
    if (key == chroma::sizeKey(4u, 4u)) return c2BlockShape<false, 4, 4>(pParams);
    return c2BlockChecked<false>(pParams);
}

}  // namespace impl
}  // namespace qev
