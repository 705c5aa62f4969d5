// 16-bit H.264 chroma interpolation (clause 8.4.2.2.2 on 16-bit samples): the
// kernel table, the plain, Top and Bottom forms and the two-plane block form.
// Steps count samples.
//
// out = ((8-dy)((8-dx)a + dx b) + dy((8-dx)c + dx d) + 32) >> 6, and
// ((8-f)a + f b + 4) >> 3 when one fraction is 0: a weighted mean of the
// samples, so nothing is clipped and every 16-bit input is exact. The sums
// reach 64 * 65535 + 32, so they are formed in 32-bit lanes by pmaddwd of
// sample pairs with weight pairs; samples enter as s - 32768 (s ^ 0x8000),
// which takes 32768 times the weight sum (8 or 64) off every sum, and the
// rounding constants put it back.
#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "frame/common.h"
#include "frame/memory.h"
#include "frame/simd.h"
#include "h264/inter/chroma_interp_kernels.h"
#include "h264/inter/edge_replicate.h"
#include "qevvc.h"

namespace qev {
namespace {

using chroma::kBoth;
using chroma::kCopy;
using chroma::kHor;
using chroma::kVer;

// Pairs (x[i], y[i]) of biased samples as 32-bit lanes: lanes 0..3 from the
// low four samples (lo), 4..7 from the high ones (hi).
inline __m128i pairsLo(__m128i x, __m128i y) {
    return _mm_xor_si128(_mm_unpacklo_epi16(x, y), _mm_set1_epi16(INT16_MIN));
}
inline __m128i pairsHi(__m128i x, __m128i y) {
    return _mm_xor_si128(_mm_unpackhi_epi16(x, y), _mm_set1_epi16(INT16_MIN));
}

// W (8, 4 or 2) samples of a row.
template <int W>
inline __m128i loadRow(const uint16_t* p) {
    return simd::loadBytes<2 * W>(p);
}

// (sum + Offset) >> Shift of 32-bit lanes; Offset holds the bias correction and the rounding.
template <int32_t Offset, int Shift>
inline __m128i rounded(__m128i sum) {
    return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(Offset)), Shift);
}
constexpr int32_t kOneDimOffset = 8 * 32768 + 4;
constexpr int32_t kTwoDimOffset = 64 * 32768 + 32;

// A strip of W columns (8, 4 or 2) of case C, height rows (H rows when H is
// not 0, the loops then unrolled). The horizontal neighbour of a sample is the
// next one, the vertical one a row down. Strips of 4 and 2 columns take two
// rows a vector (the last row alone when the height is odd, the second half of
// the vector then repeating the first).
template <int W, int C, int H = 0>
[[gnu::always_inline]] inline void chromaStrip(const uint16_t* src, ptrdiff_t ss, uint16_t* dst, ptrdiff_t ds,
                                               int32_t height, int32_t dx, int32_t dy) {
    const int32_t rows = H != 0 ? H : height;
    auto row = [src, ss](ptrdiff_t y) { return src + y * ss; };
    if constexpr (C == kCopy) {
#pragma GCC unroll 16
        for (int32_t y = 0; y < rows; ++y) simd::storeBytes<2 * W>(dst + y * ds, loadRow<W>(row(y)));
        return;
    } else {
        // The samples of row y and their partners (right neighbours, or row y+1).
        auto partner = [&](ptrdiff_t y) { return C == kHor ? row(y) + 1 : row(y + 1); };
        if constexpr (C != kBoth) {
            const __m128i w = chroma::weights1<int16_t>(C == kHor ? dx : dy);  // pmaddwd pairs
            auto filter = [&](__m128i p) { return rounded<kOneDimOffset, 3>(_mm_madd_epi16(p, w)); };
            if constexpr (W == 8) {
#pragma GCC unroll 16
                for (int32_t y = 0; y < rows; ++y) {
                    const __m128i a = loadRow<8>(row(y)), b = loadRow<8>(partner(y));
                    simd::store16(dst + y * ds, _mm_packus_epi32(filter(pairsLo(a, b)), filter(pairsHi(a, b))));
                }
            } else {
                // Rows y and y+1 side by side (W = 4: 8 bytes each; W = 2: 4 bytes each).
                auto both = [](__m128i r0, __m128i r1) {
                    return W == 4 ? _mm_unpacklo_epi64(r0, r1) : _mm_unpacklo_epi32(r0, r1);
                };
                int32_t y = 0;
#pragma GCC unroll 8
                for (; y + 1 < rows; y += 2) {
                    const __m128i a = both(loadRow<W>(row(y)), loadRow<W>(row(y + 1)));
                    const __m128i b = both(loadRow<W>(partner(y)), loadRow<W>(partner(y + 1)));
                    if constexpr (W == 4) {
                        const __m128i out = _mm_packus_epi32(filter(pairsLo(a, b)), filter(pairsHi(a, b)));
                        simd::store8(dst + y * ds, out);
                        _mm_storeh_pi(reinterpret_cast<__m64*>(dst + (y + 1) * ds), _mm_castsi128_ps(out));
                    } else {
                        const __m128i v = filter(pairsLo(a, b));
                        const __m128i out = _mm_packus_epi32(v, v);
                        simd::store4(dst + y * ds, out);
                        simd::store4(dst + (y + 1) * ds, _mm_srli_si128(out, 4));
                    }
                }
                if (H == 0 && y < rows) {
                    const __m128i v = filter(pairsLo(loadRow<W>(row(y)), loadRow<W>(partner(y))));
                    simd::storeBytes<2 * W>(dst + y * ds, _mm_packus_epi32(v, v));
                }
            }
        } else {
            const __m128i wUp = chroma::weights2<int16_t>(dx, dy, 0), wDown = chroma::weights2<int16_t>(dx, dy, 1);
            auto twoDim = [&](__m128i up, __m128i down) {
                return rounded<kTwoDimOffset, 6>(_mm_add_epi32(_mm_madd_epi16(up, wUp), _mm_madd_epi16(down, wDown)));
            };
            // Each row's horizontal pairs are formed once, as the lower pairs of
            // the output row above and the upper ones of the row at it.
            if constexpr (W == 8) {
                __m128i a = loadRow<8>(row(0)), b = loadRow<8>(row(0) + 1);
                __m128i upLo = pairsLo(a, b), upHi = pairsHi(a, b);
#pragma GCC unroll 16
                for (int32_t y = 0; y < rows; ++y) {
                    a = loadRow<8>(row(y + 1));
                    b = loadRow<8>(row(y + 1) + 1);
                    const __m128i downLo = pairsLo(a, b), downHi = pairsHi(a, b);
                    simd::store16(dst + y * ds, _mm_packus_epi32(twoDim(upLo, downLo), twoDim(upHi, downHi)));
                    upLo = downLo;
                    upHi = downHi;
                }
            } else {
                // Pairs of W samples of row y (W = 4: all 8 lanes, W = 2: the low 4).
                auto rowPairs = [&](ptrdiff_t y) { return pairsLo(loadRow<W>(row(y)), loadRow<W>(row(y) + 1)); };
                __m128i up = rowPairs(0);
                int32_t y = 0;
#pragma GCC unroll 8
                for (; y + 1 < rows; y += 2) {
                    const __m128i mid = rowPairs(y + 1), down = rowPairs(y + 2);
                    if constexpr (W == 4) {
                        const __m128i out = _mm_packus_epi32(twoDim(up, mid), twoDim(mid, down));
                        simd::store8(dst + y * ds, out);
                        _mm_storeh_pi(reinterpret_cast<__m64*>(dst + (y + 1) * ds), _mm_castsi128_ps(out));
                    } else {
                        const __m128i v = twoDim(_mm_unpacklo_epi64(up, mid), _mm_unpacklo_epi64(mid, down));
                        const __m128i out = _mm_packus_epi32(v, v);
                        simd::store4(dst + y * ds, out);
                        simd::store4(dst + (y + 1) * ds, _mm_srli_si128(out, 4));
                    }
                    up = down;
                }
                if (H == 0 && y < rows) {
                    const __m128i v = twoDim(up, rowPairs(y + 1));
                    simd::storeBytes<2 * W>(dst + y * ds, _mm_packus_epi32(v, v));
                }
            }
        }
    }
}

// The sample of column x, row y of case C, by the formula (the last column of
// an odd width).
template <int C>
uint16_t chromaSample(const uint16_t* src, ptrdiff_t ss, ptrdiff_t x, ptrdiff_t y, uint32_t dx, uint32_t dy) {
    const uint16_t* r = src + y * ss + x;
    const uint32_t a = r[0];
    if constexpr (C == kCopy) return static_cast<uint16_t>(a);
    else if constexpr (C == kHor) return static_cast<uint16_t>(((8 - dx) * a + dx * r[1] + 4) >> 3);
    else if constexpr (C == kVer) return static_cast<uint16_t>(((8 - dy) * a + dy * r[ss] + 4) >> 3);
    else
        return static_cast<uint16_t>(((8 - dy) * ((8 - dx) * a + dx * r[1]) + dy * ((8 - dx) * r[ss] + dx * r[ss + 1]) + 32) >> 6);
}

// A kernel of any width and height: strips of 8, 4 and 2 columns, then one
// column by the formula.
template <int C>
void chromaKernel16u(const InterpolationKernelParams* kp) {
    const auto* src = reinterpret_cast<const uint16_t*>(kp->pSrc);
    auto* dst = reinterpret_cast<uint16_t*>(kp->pDst);
    const ptrdiff_t ss = static_cast<ptrdiff_t>(kp->srcStep), ds = static_cast<ptrdiff_t>(kp->dstStep);
    const int32_t width = kp->width, height = kp->height, dx = kp->dx, dy = kp->dy;
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) chromaStrip<8, C>(src + x, ss, dst + x, ds, height, dx, dy);
    if (x + 4 <= width) {
        chromaStrip<4, C>(src + x, ss, dst + x, ds, height, dx, dy);
        x += 4;
    }
    if (x + 2 <= width) {
        chromaStrip<2, C>(src + x, ss, dst + x, ds, height, dx, dy);
        x += 2;
    }
    if (x < width)
        for (int32_t y = 0; y < height; ++y)
            dst[y * ds + x] = chromaSample<C>(src, ss, x, y, static_cast<uint32_t>(dx), static_cast<uint32_t>(dy));
}

}  // namespace

// Indexed (dy != 0) << 1 | (dx != 0): copy, horizontal, vertical, two-dimensional.
// Each reads pSrc, srcStep, pDst, dstStep, width, height and, as its case
// needs, dx and dy (steps in samples), one more column only when dx != 0 and
// one more row only when dy != 0, and writes width x height samples (nothing
// when either is 0 or less).
const InterpolationKernel ChromaInterpolationTable_16u[4] = {chromaKernel16u<kCopy>, chromaKernel16u<kHor>,
                                                             chromaKernel16u<kVer>, chromaKernel16u<kBoth>};

// The block form's path for a reference area that crosses the frame: each
// plane's area goes into a buffer of 16-sample rows.
int32_t ownInterpolateChromaEdge_H264_16u(int32_t mask, InterpolationKernelParams* kp) {
    chroma::ownRunPlanesOnReplicatedArea<uint16_t>(mask, kp, ownCopyReplicateEdge_16u,
                                                   ChromaInterpolationTable_16u[kp->kernelIndex & 3]);
    return 0;
}

namespace {

// The checks of the plain, Top and Bottom forms, in order.
StatusCode checkPlainArgs(const InterpolateParams16u* p) {
    if (p == nullptr || p->pSrc == nullptr || p->pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (p->srcStep < 8 || p->dstStep < 8) return QEV_ERR_STEP;
    if (static_cast<uint32_t>(p->dx) > 7u || static_cast<uint32_t>(p->dy) > 7u) return QEV_ERR_BAD_ARG;
    const int32_t width = p->roiSize.width, height = p->roiSize.height;
    if (height != 2 && height != 4 && height != 8 && height != 16) return QEV_ERR_SIZE;
    if (width != 2 && width != 4 && width != 8) return QEV_ERR_SIZE;
    return QEV_OK;
}

void runPlain(const InterpolateParams16u* p, const uint16_t* pSrc, int64_t srcStep) {
    const InterpolationKernelParams kp = ownKernelParams16u(p, pSrc, srcStep);
    ChromaInterpolationTable_16u[((p->dy != 0) << 1) | (p->dx != 0)](&kp);
}

// One served shape and case of the plain form, from a checked record.
template <int W, int H, int C>
QEV_TAIL_KERNEL StatusCode plainKernel(const InterpolateParams16u* p) {
    chromaStrip<W, C, H>(p->pSrc, p->srcStep, p->pDst, p->dstStep, H, p->dx, p->dy);
    return QEV_OK;
}

template <int W, int H>
[[gnu::always_inline]] inline StatusCode plainShape(const InterpolateParams16u* p) {
    return chroma::byCaseCopyFirst(p->dx, p->dy, [&](auto c) __attribute__((always_inline)) {
        return plainKernel<W, H, c.value>(p);
    });
}

// The plain form for every call its fast path does not serve: the checks in
// their order, then the kernel table.
QEV_TAIL_KERNEL StatusCode plainChecked(const InterpolateParams16u* p) {
    if (StatusCode st = checkPlainArgs(p); st != QEV_OK) return st;
    runPlain(p, p->pSrc, p->srcStep);
    return QEV_OK;
}

// The plain form's served shapes other than 8x8 and 4x4 (the chroma
// partitions first), then the checked path for the rest.
QEV_TAIL_KERNEL StatusCode plainOtherShapes(const InterpolateParams16u* p, uint64_t key) {
    using chroma::sizeKey;
    if (key == sizeKey(8u, 4u)) return plainShape<8, 4>(p);
    if (key == sizeKey(4u, 8u)) return plainShape<4, 8>(p);
    if (key == sizeKey(2u, 2u)) return plainShape<2, 2>(p);
    if (key == sizeKey(4u, 2u)) return plainShape<4, 2>(p);
    if (key == sizeKey(2u, 4u)) return plainShape<2, 4>(p);
    if (key == sizeKey(8u, 16u)) return plainShape<8, 16>(p);
    if (key == sizeKey(4u, 16u)) return plainShape<4, 16>(p);
    if (key == sizeKey(2u, 8u)) return plainShape<2, 8>(p);
    return plainChecked(p);
}

enum class FieldEdge { Top, Bottom };

// Top and Bottom forms: gathers the rows the kernel reads into a buffer of
// 32-sample rows, reference row k read from row max(k, outPixels) (Top) or
// min(k, h - 1 - outPixels) (Bottom), formed in 64 bits for every outPixels,
// then runs the kernel on the buffer.
StatusCode interpolateField(FieldEdge edge, const InterpolateParams16u* p, int32_t outPixels) {
    if (StatusCode st = checkPlainArgs(p); st != QEV_OK) return st;
    constexpr int32_t kBufStep = 32;
    alignas(64) uint16_t buf[17 * kBufStep];
    const int32_t rows = p->roiSize.height + (p->dy != 0 ? 1 : 0);
    const int32_t cols = p->roiSize.width + (p->dx != 0 ? 1 : 0);
    const int64_t edgeRow = edge == FieldEdge::Top ? int64_t{outPixels} : int64_t{p->roiSize.height} - 1 - outPixels;
    for (int32_t k = 0; k < rows; ++k) {
        const int64_t row = edge == FieldEdge::Top ? (k > edgeRow ? k : edgeRow) : (k < edgeRow ? k : edgeRow);
        ownCopy_16u(rowAt(p->pSrc, p->srcStep, row), buf + k * kBufStep, cols);
    }
    runPlain(p, buf, kBufStep);
    return QEV_OK;
}

QEV_TAIL_KERNEL StatusCode blockChecked(const InterpolateBlockParams16u* pParams);

// A served shape and case of a record with valid pointers, both planes, when
// the reference area (one more column when the case filters horizontally, one
// more row when it filters vertically) lies inside the frame; else the checked path.
template <int W, int H, int C>
QEV_TAIL_KERNEL StatusCode blockKernel(const InterpolateBlockParams16u* pParams) {
    const InterpolateBlockParams16u& bp = *pParams;
    int64_t offset;
    if (!ownChromaAreaInside<W + ((C & kHor) != 0 ? 1 : 0), H + ((C & kVer) != 0 ? 1 : 0), 1>(bp, &offset))
        [[unlikely]]
        return blockChecked(pParams);
    const int32_t dx = bp.mvX & 7, dy = bp.mvY & 7;
    chromaStrip<W, C, H>(bp.pSrc[0] + offset, bp.srcStep, bp.pDst[0], bp.dstStep, H, dx, dy);
    chromaStrip<W, C, H>(bp.pSrc[1] + offset, bp.srcStep, bp.pDst[1], bp.dstStep, H, dx, dy);
    return QEV_OK;
}

template <int W, int H>
[[gnu::always_inline]] inline StatusCode blockShape(const InterpolateBlockParams16u* pParams) {
    return chroma::byCaseCopyFirst(pParams->mvX & 7, pParams->mvY & 7, [&](auto c) __attribute__((always_inline)) {
        return blockKernel<W, H, c.value>(pParams);
    });
}

// The checked path of the block form: the checks in their order, the
// reference area planned against the frame, the kernel table.
QEV_TAIL_KERNEL StatusCode blockChecked(const InterpolateBlockParams16u* pParams) {
    if (pParams == nullptr || pParams->pSrc[0] == nullptr || pParams->pSrc[1] == nullptr ||
        pParams->pDst[0] == nullptr || pParams->pDst[1] == nullptr)
        return QEV_ERR_NULL_PTR;
    const InterpolateBlockParams16u& bp = *pParams;
    if ((bp.blockHeight & 1) != 0 || bp.blockHeight < 0 || bp.blockWidth == 0 || (bp.blockWidth & ~14) != 0)
        return QEV_ERR_SIZE;
    // The out-of-frame buffer holds the 17 rows of a height of 16.
    if (bp.blockHeight > 16) return QEV_ERR_SIZE;
    if (bp.blockHeight == 0) return QEV_OK;
    InterpolationKernelParams kp = ownEmptyKernelParams();
    int64_t offset = 0;
    const int32_t mask = ownPlanChromaBlock(bp, 1, &kp, &offset);
    if (mask < 0) return mask;
    if (mask == 0) {
        const InterpolationKernel kernel = ChromaInterpolationTable_16u[kp.kernelIndex & 3];
        for (int k = 0; k < 2; ++k) {
            kp.pSrc = reinterpret_cast<const uint8_t*>(bp.pSrc[k] + offset);
            kp.pDst = reinterpret_cast<uint8_t*>(bp.pDst[k]);
            kernel(&kp);
        }
        return QEV_OK;
    }
    kp.pSrc = reinterpret_cast<const uint8_t*>(bp.pSrc[0]);
    kp.pSrc2 = reinterpret_cast<const uint8_t*>(bp.pSrc[1]);
    kp.pDst = reinterpret_cast<uint8_t*>(bp.pDst[0]);
    kp.pDst2 = reinterpret_cast<uint8_t*>(bp.pDst[1]);
    return ownInterpolateChromaEdge_H264_16u(mask, &kp);
}

}  // namespace

namespace impl {

StatusCode qeviInterpolateChroma_H264_16u_C1R(const InterpolateParams16u* pParams) {
    // Valid pointers, steps and fractions and a served shape go straight to the
    // kernel (8x8 and 4x4 first); all else is checked in order.
    if (pParams == nullptr) [[unlikely]]
        return QEV_ERR_NULL_PTR;
    const InterpolateParams16u& p = *pParams;
    if (p.pSrc == nullptr || p.pDst == nullptr || p.srcStep < 8 || p.dstStep < 8 ||
        static_cast<uint32_t>(p.dx | p.dy) > 7u) [[unlikely]]
        return plainChecked(pParams);
    const uint64_t key = chroma::sizeKey(p.roiSize.width, p.roiSize.height);
    if (key == chroma::sizeKey(8u, 8u)) return plainShape<8, 8>(pParams);
    if (key != chroma::sizeKey(4u, 4u)) return plainOtherShapes(pParams, key);
    return plainShape<4, 4>(pParams);
}

StatusCode qeviInterpolateChromaTop_H264_16u_C1R(const InterpolateParams16u* pParams, int32_t outPixels) {
    return interpolateField(FieldEdge::Top, pParams, outPixels);
}

StatusCode qeviInterpolateChromaBottom_H264_16u_C1R(const InterpolateParams16u* pParams, int32_t outPixels) {
    return interpolateField(FieldEdge::Bottom, pParams, outPixels);
}

// Every even width from 2 to 14 and even height from 2 to 16 is served.
StatusCode qeviInterpolateChromaBlock_H264_16u_P2R(const InterpolateBlockParams16u* pParams) {
    // Valid pointers, an 8x8 or 4x4 block and a reference area inside the frame
    // go straight to the kernel; all else takes the checked path.
    if (pParams == nullptr || pParams->pSrc[0] == nullptr || pParams->pSrc[1] == nullptr ||
        pParams->pDst[0] == nullptr || pParams->pDst[1] == nullptr) [[unlikely]]
        return QEV_ERR_NULL_PTR;
    const uint64_t key = chroma::sizeKey(pParams->blockWidth, pParams->blockHeight);
    if (key == chroma::sizeKey(8u, 8u)) return blockShape<8, 8>(pParams);
    if (key == chroma::sizeKey(4u, 4u)) return blockShape<4, 4>(pParams);
    return blockChecked(pParams);
}

}  // namespace impl
}  // namespace qev
