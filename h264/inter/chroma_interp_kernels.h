// 8-bit H.264 chroma interpolation kernels (clause 8.4.2.2.2), shared by the
// planar and the interleaved forms.
//
// out = ((8-dx)(8-dy)·a + dx(8-dy)·b + (8-dx)dy·c + dx·dy·d + 32) >> 6, with a the
// sample, b its horizontal neighbour, c the one below, d the diagonal one. The
// one-dimensional cases (one fraction 0) are computed as ((8-f)·a + f·b + 4) >> 3,
// which is the same value. Every kernel reads exactly the samples its case needs:
// one more column (the neighbour) only when dx != 0, one more row only when dy != 0.
#pragma once

#include <tmmintrin.h>
#include <smmintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "frame/simd.h"
#include "h264/inter/edge_replicate.h"
#include "h264/inter/interp_kernels.h"
#include "h264/inter/interp_records.h"
#include "qevvc.h"
#include "qevvc/h264_interp.h"

namespace qev {

// The planar kernels, indexed (width & 12) | (dy != 0) << 1 | (dx != 0): copy,
// horizontal, vertical and two-dimensional kernels of widths 2, 4 and 8; rows
// 12..15 repeat rows 8..11. Each kernel reads pSrc, srcStep, pDst, dstStep,
// height and, as its case needs, dx and dy, and writes its fixed width times
// height samples at pDst.
extern const InterpolationKernel ChromaInterpolationTable_8u[16];

// The 16-bit kernels, indexed (dy != 0) << 1 | (dx != 0): copy, horizontal,
// vertical and two-dimensional, each for any width and height (nothing written
// when either is 0 or less). pSrc and pDst point at uint16_t samples and the
// steps count samples.
extern const InterpolationKernel ChromaInterpolationTable_16u[4];

// Interleaved (U, V) rows, same index. The C2C2 kernels read and write pairs in
// place: widths count pairs, the horizontal neighbour of a byte is two bytes on.
extern const InterpolationKernel ChromaInterpolationTable_8u_C2C2[16];

// Same index: de-interleaves the reference area of the entry's case (width, plus
// a column when dx != 0; height, plus a row when dy != 0) from pSrc (srcStep) into
// U at pDst and V at pDst2, both dstStep apart. The copy entries (dx = dy = 0)
// write exactly width x height bytes to each; the others write whole 16-byte rows
// (the engine's buffers), so their destinations must hold 16 bytes a row.
extern const InterpolationKernel ChromaDeinterleaveTable_8u[16];

inline int32_t ownChromaKernelIndex(int32_t width, int32_t dx, int32_t dy) {
    return (width & 12) | ((dy != 0) << 1) | (dx != 0);
}

// How a (width, height) pair that passed the size check of the exports is treated.
enum class ChromaShape { Served, Empty, Refused };

// The size check (odd height, or a width other than 0, 2, ..., 14, refused), then
// height 0 as an empty region, then the shapes the kernels serve: the H.264 chroma
// partitions 2x2, 2x4, 2x8, 4x2, 4x4, 4x8, 4x16, 8x4, 8x8, 8x16.
inline ChromaShape ownClassifyChromaShape(int32_t width, int32_t height) {
    if ((height & 1) != 0 || (width & ~14) != 0) return ChromaShape::Refused;
    if (height == 0) return ChromaShape::Empty;
    switch (width) {
        case 2: return (height == 2 || height == 4 || height == 8) ? ChromaShape::Served : ChromaShape::Refused;
        case 4:
            return (height == 2 || height == 4 || height == 8 || height == 16) ? ChromaShape::Served
                                                                                : ChromaShape::Refused;
        case 8: return (height == 4 || height == 8 || height == 16) ? ChromaShape::Served : ChromaShape::Refused;
        default: return ChromaShape::Refused;
    }
}

// The shape check as a status: 0 to go on, 1 for an empty block (nothing is
// to be written), QEV_ERR_SIZE for a shape no kernel serves.
inline int32_t ownChromaShapeStatus(int32_t width, int32_t height) {
    switch (ownClassifyChromaShape(width, height)) {
        case ChromaShape::Served: return 0;
        case ChromaShape::Empty: return 1;
        default: return QEV_ERR_SIZE;
    }
}

// The checks of the non-block forms after their null test, in order: a fraction
// outside 0..7 (tested as the unsigned value of dx | dy, so negatives fail) gives
// QEV_ERR_BAD_ARG, then the shape. Returns a negative status, 0 to predict, or 1
// when the block is empty and nothing is to be written.
inline int32_t ownCheckChromaArgs(int32_t dx, int32_t dy, RoiSize roiSize) {
    if (static_cast<uint32_t>(dx | dy) > 7u) return QEV_ERR_BAD_ARG;
    return ownChromaShapeStatus(roiSize.width, roiSize.height);
}

// The kernel block of the plain (non-block) forms, from their arguments.
inline InterpolationKernelParams ownChromaPlainParams(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst,
                                                      int32_t dstStep, int32_t dx, int32_t dy, RoiSize roiSize) {
    InterpolationKernelParams kp = ownEmptyKernelParams();
    kp.pSrc = pSrc;
    kp.srcStep = srcStep;
    kp.pDst = pDst;
    kp.dstStep = dstStep;
    kp.dx = dx;
    kp.dy = dy;
    kp.width = roiSize.width;
    kp.height = roiSize.height;
    return kp;
}

// The shape check of the block forms (ownChromaShapeStatus of the block's size).
inline int32_t ownCheckChromaBlockShape(const InterpolateBlockParams& bp) {
    return ownChromaShapeStatus(bp.blockWidth, bp.blockHeight);
}

// The reference of a block form, derived from its record (InterpolateBlockParams
// or InterpolateBlockParams16u) with every position in 64-bit arithmetic.
// elemUnits is the number of step units an element takes: 1 for planar planes
// (bytes, or samples in the 16-bit form), 2 for interleaved ones (frame widths,
// block positions and widths then count pairs). A zero vector is a reference
// area like any other. Fills srcStep, dstStep, dx, dy, width, height and
// kernelIndex of kp and returns
//   0 when the reference area lies inside the frame: the block starts *offset
//     step units from the plane origin;
//   the crossing mask (1..15) when the area crosses the frame: kp's area and frame
//     fields are placed for ownCopyReplicateEdge_8u / _8u_C2 / _16u;
//   QEV_ERR_SIZE when the area crosses a frame with no samples (frameWidth or
//     frameHeight below 1), where no edge sample exists to repeat.
// The shape must have been checked (a positive even height, an even width 2..14).
template <typename Record>
inline int32_t ownPlanChromaBlock(const Record& bp, int32_t elemUnits, InterpolationKernelParams* kp,
                                  int64_t* offset) {
    kp->srcStep = bp.srcStep;
    kp->dstStep = bp.dstStep;
    kp->width = bp.blockWidth;
    kp->height = bp.blockHeight;
    // Arithmetic shifts: the integer part rounds towards minus infinity (-1 is
    // one sample left at fraction 7).
    const int32_t dx = bp.mvX & 7, dy = bp.mvY & 7;
    const int64_t areaX = int64_t{bp.blockX} + (bp.mvX >> 3);
    const int64_t areaY = int64_t{bp.blockY} + (bp.mvY >> 3);
    const int32_t areaWidth = bp.blockWidth + (dx != 0 ? 1 : 0);
    const int32_t areaHeight = bp.blockHeight + (dy != 0 ? 1 : 0);
    kp->dx = dx;
    kp->dy = dy;
    kp->kernelIndex = ownChromaKernelIndex(bp.blockWidth, dx, dy);
    const int32_t mask = ownCrossingMask(areaX, areaY, areaWidth, areaHeight, bp.frameWidth, bp.frameHeight);
    if (mask == 0) {
        *offset = areaY * bp.srcStep + areaX * elemUnits;
        return 0;
    }
    if (bp.frameWidth < 1 || bp.frameHeight < 1) return QEV_ERR_SIZE;
    return ownPlaceReferenceArea(kp, areaX, areaY, areaWidth, areaHeight, bp.frameWidth, bp.frameHeight);
}

// The kernels an export jumps to keep its argument registers (with gcc: no
// clone of them takes changed arguments).
#ifndef QEV_TAIL_KERNEL
#if defined(__clang__)
#define QEV_TAIL_KERNEL [[gnu::noinline]]
#else
#define QEV_TAIL_KERNEL [[gnu::noipa]]
#endif
#endif

// The fast paths' form of ownPlanChromaBlock's inside decision, for a block
// record (InterpolateBlockParams or InterpolateBlockParams16u) whose reference
// area is AreaWidth x AreaHeight (the block, plus a column when the horizontal
// fraction is not 0, plus a row when the vertical one is not 0): true when the
// area lies inside the frame, *offset then being the step units from the plane
// origin to its first element (elemUnits as for ownPlanChromaBlock).
template <int32_t AreaWidth, int32_t AreaHeight, int32_t ElemUnits, typename Record>
[[gnu::always_inline]] inline bool ownChromaAreaInside(const Record& bp, int64_t* offset) {
    const int64_t areaX = int64_t{bp.blockX} + (bp.mvX >> 3);
    const int64_t areaY = int64_t{bp.blockY} + (bp.mvY >> 3);
    *offset = areaY * bp.srcStep + areaX * ElemUnits;
    // areaX, areaY and the room left on the right and below all at least 0:
    // one sign test of their OR.
    return (areaX | areaY | (int64_t{bp.frameWidth} - AreaWidth - areaX) |
            (int64_t{bp.frameHeight} - AreaHeight - areaY)) >= 0;
}

namespace chroma {

enum Case : int { kCopy = 0, kHor = 1, kVer = 2, kBoth = 3 };

// The case of fractions dx, dy, the copy first (it has the least work to hide a
// taken branch behind): run(std::integral_constant<Case, C>{}) for that case.
template <typename Run>
[[gnu::always_inline]] inline StatusCode byCaseCopyFirst(int32_t dx, int32_t dy, const Run& run) {
    if ((dx | dy) == 0) [[likely]]
        return run(std::integral_constant<Case, kCopy>{});
    if (dy == 0) return run(std::integral_constant<Case, kHor>{});
    if (dx == 0) return run(std::integral_constant<Case, kVer>{});
    return run(std::integral_constant<Case, kBoth>{});
}

// A width and height as one 64-bit value, laid out as RoiSize, so that a shape
// is one compare.
constexpr uint64_t sizeKey(uint32_t width, uint32_t height) { return width | uint64_t{height} << 32; }
inline uint64_t sizeKey(int32_t width, int32_t height) {
    return sizeKey(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

// Exactly N bytes (N = 2, 4, 8 or 16) to or from the low end of a vector.
using simd::loadBytes;
using simd::storeBytes;

// Byte pairs (x[i], y[i]) of the low 8 bytes, ready for pmaddubsw with a weight pair.
inline __m128i pairs(__m128i x, __m128i y) { return _mm_unpacklo_epi8(x, y); }

// Two rows' pair vectors of 2B bytes each side by side (B <= 4).
template <int B>
inline __m128i joinRows(__m128i a, __m128i b) {
    if constexpr (B == 2) return _mm_unpacklo_epi32(a, b);
    else return _mm_unpacklo_epi64(a, b);
}

// A weight pair (w0 for the first lane of a pair, w1 for the second) in every
// pair of Lane (int8_t: pmaddubsw weights of byte pairs, int16_t: pmaddwd
// weights of 16-bit pairs), as a table entry.
template <typename Lane>
struct alignas(16) WeightPairOf {
    Lane lanes[16 / sizeof(Lane)];
};
template <typename Lane>
constexpr WeightPairOf<Lane> makeWeightPair(int32_t w0, int32_t w1) {
    WeightPairOf<Lane> p{};
    for (size_t i = 0; i < 16 / sizeof(Lane); i += 2) {
        p.lanes[i] = static_cast<Lane>(w0);
        p.lanes[i + 1] = static_cast<Lane>(w1);
    }
    return p;
}

// The weights of every fraction, loaded rather than built in each call:
// one[f] = (8 - f, f); two[dy * 8 + dx] = the upper row's pair
// ((8-dx)(8-dy), dx(8-dy)) and the lower row's ((8-dx)dy, dx·dy).
template <typename Lane>
struct WeightTables {
    WeightPairOf<Lane> two[64][2];
    WeightPairOf<Lane> one[8];
};
template <typename Lane>
inline constexpr WeightTables<Lane> kWeights = [] {
    WeightTables<Lane> t{};
    for (int f = 0; f < 8; ++f) t.one[f] = makeWeightPair<Lane>(8 - f, f);
    for (int dy = 0; dy < 8; ++dy)
        for (int dx = 0; dx < 8; ++dx) {
            t.two[dy * 8 + dx][0] = makeWeightPair<Lane>((8 - dx) * (8 - dy), dx * (8 - dy));
            t.two[dy * 8 + dx][1] = makeWeightPair<Lane>((8 - dx) * dy, dx * dy);
        }
    return t;
}();

// Table entries as vectors (byte weights unless Lane says otherwise);
// fractions in 0..7 (every caller checks them).
template <typename Lane = int8_t>
inline __m128i weights1(int32_t f) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kWeights<Lane>.one[static_cast<uint32_t>(f)].lanes));
}
template <typename Lane = int8_t>
inline __m128i weights2(int32_t dx, int32_t dy, int row) {
    const uint32_t i = static_cast<uint32_t>(dy) * 8 + static_cast<uint32_t>(dx);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kWeights<Lane>.two[i][row].lanes));
}

// (pairs · weights + 4) >> 3. Weights sum to 8, so the sum stays below 2048;
// pmulhrsw by 2^12 forms (s * 2^12 + 2^14) >> 15, the same rounded shift.
inline __m128i filter1(__m128i p, __m128i w) {
    return _mm_mulhrs_epi16(_mm_maddubs_epi16(p, w), _mm_set1_epi16(1 << 12));
}

// (upper pairs · w0 + lower pairs · w1 + 32) >> 6. The four weights sum to 64,
// so every partial and the total stay below 16,384: no saturation in 16 bits.
// pmulhrsw by 2^9 forms (s * 2^9 + 2^14) >> 15, the same rounded shift.
inline __m128i filter2(__m128i upper, __m128i lower, __m128i w0, __m128i w1) {
    __m128i s = _mm_add_epi16(_mm_maddubs_epi16(upper, w0), _mm_maddubs_epi16(lower, w1));
    return _mm_mulhrs_epi16(s, _mm_set1_epi16(1 << 9));
}

// Packs two rows of 16-bit results (for B <= 4 both rows are in lo, hi is ignored)
// and stores B bytes to each destination row.
template <int B>
inline void storeTwoRows(uint8_t* d0, uint8_t* d1, __m128i lo, __m128i hi) {
    __m128i out = (B == 8) ? _mm_packus_epi16(lo, hi) : _mm_packus_epi16(lo, lo);
    storeBytes<B>(d0, out);
    if constexpr (B == 8) _mm_storeh_pi(reinterpret_cast<__m64*>(d1), _mm_castsi128_ps(out));  // movhps
    else if constexpr (B == 4) simd::storeU32(d1, static_cast<uint32_t>(_mm_extract_epi32(out, 1)));  // pextrd
    else simd::storeU16(d1, static_cast<uint16_t>(_mm_extract_epi16(out, 1)));                       // pextrw
}

// Stores the results of rows y and y + 1, both in v (B <= 4). With 4-byte rows
// and a fixed height H that is a multiple of 4, the vectors of two row pairs are
// packed together and stored as four rows.
template <int B, int H>
struct NarrowRowStore {
    __m128i pending = _mm_setzero_si128();
    void put(uint8_t* dst, ptrdiff_t ds, int32_t y, __m128i v) {
        if constexpr (B == 4 && H != 0 && H % 4 == 0) {
            if ((y & 2) == 0) {
                pending = v;
                return;
            }
            const __m128i out = _mm_packus_epi16(pending, v);
            uint8_t* d = dst + (y - 2) * ds;
            storeBytes<4>(d, out);
            simd::storeU32(d + ds, static_cast<uint32_t>(_mm_extract_epi32(out, 1)));
            simd::storeU32(d + 2 * ds, static_cast<uint32_t>(_mm_extract_epi32(out, 2)));
            simd::storeU32(d + 3 * ds, static_cast<uint32_t>(_mm_extract_epi32(out, 3)));
        } else {
            storeTwoRows<B>(dst + y * ds, dst + (y + 1) * ds, v, v);
        }
    }
};

// A kernel of B bytes a row. For the one- and two-dimensional cases the
// horizontal neighbour of a byte is Next bytes further (1 in planar rows, 2 in
// interleaved U/V rows); copy and vertical kernels do not depend on Next.
// The filtering kernels take rows two at a time (B = 16 one at a time), which
// every served shape allows: its height is even. A height H other than 0
// fixes h at compile time, and the loops of two rows unroll fully.
template <int B, int Next, int C, int H = 0>
[[gnu::always_inline]] inline void chromaBlock(const uint8_t* src, ptrdiff_t ss, uint8_t* dst, ptrdiff_t ds, int32_t h,
                                               int32_t dx, int32_t dy) {
    static_assert(B == 2 || B == 4 || B == 8 || B == 16);
    const int32_t rows = H != 0 ? H : h;

    if constexpr (C == kCopy && H != 0) {
#pragma GCC unroll 16
        for (int32_t y = 0; y < H; ++y) storeBytes<B>(dst + y * ds, loadBytes<B>(src + y * ss));
    } else if constexpr (C == kCopy) {
        for (int32_t y = 0; y < h; ++y) storeBytes<B>(dst + y * ds, loadBytes<B>(src + y * ss));
    } else if constexpr (C == kHor || C == kVer) {
        // One dimension: pair each byte with its neighbour (Next bytes on, or one row down).
        const int32_t f = (C == kHor) ? dx : dy;
        const __m128i w = weights1(f);
        if constexpr (B == 16) {
            const ptrdiff_t off = (C == kHor) ? Next : ss;
#pragma GCC unroll 16
            for (int32_t y = 0; y < rows; ++y) {
                const uint8_t* r = src + y * ss;
                __m128i a = loadBytes<16>(r), b = loadBytes<16>(r + off);
                __m128i lo = filter1(_mm_unpacklo_epi8(a, b), w);
                __m128i hi = filter1(_mm_unpackhi_epi8(a, b), w);
                storeBytes<16>(dst + y * ds, _mm_packus_epi16(lo, hi));
            }
        } else if constexpr (C == kVer) {
            // Each row is loaded once and serves as the lower row of the pair above it.
            __m128i r0 = loadBytes<B>(src);
            NarrowRowStore<B, H> narrow;
#pragma GCC unroll 8
            for (int32_t y = 0; y < rows; y += 2) {
                __m128i r1 = loadBytes<B>(src + (y + 1) * ss);
                __m128i r2 = loadBytes<B>(src + (y + 2) * ss);
                if constexpr (B == 8) {
                    storeTwoRows<B>(dst + y * ds, dst + (y + 1) * ds, filter1(pairs(r0, r1), w),
                                    filter1(pairs(r1, r2), w));
                } else {
                    __m128i v = filter1(joinRows<B>(pairs(r0, r1), pairs(r1, r2)), w);
                    narrow.put(dst, ds, y, v);
                }
                r0 = r2;
            }
        } else {
            NarrowRowStore<B, H> narrow;
#pragma GCC unroll 8
            for (int32_t y = 0; y < rows; y += 2) {
                const uint8_t* r0 = src + y * ss;
                const uint8_t* r1 = r0 + ss;
                __m128i p0 = pairs(loadBytes<B>(r0), loadBytes<B>(r0 + Next));
                __m128i p1 = pairs(loadBytes<B>(r1), loadBytes<B>(r1 + Next));
                if constexpr (B == 8) {
                    storeTwoRows<B>(dst + y * ds, dst + (y + 1) * ds, filter1(p0, w), filter1(p1, w));
                } else {
                    __m128i v = filter1(joinRows<B>(p0, p1), w);
                    narrow.put(dst, ds, y, v);
                }
            }
        }
    } else {
        static_assert(C == kBoth);
        const __m128i w0 = weights2(dx, dy, 0), w1 = weights2(dx, dy, 1);
        if constexpr (B == 16) {
            __m128i a = loadBytes<16>(src), b = loadBytes<16>(src + Next);
            __m128i upLo = _mm_unpacklo_epi8(a, b), upHi = _mm_unpackhi_epi8(a, b);
#pragma GCC unroll 16
            for (int32_t y = 0; y < rows; ++y) {
                const uint8_t* r = src + (y + 1) * ss;
                a = loadBytes<16>(r);
                b = loadBytes<16>(r + Next);
                __m128i dnLo = _mm_unpacklo_epi8(a, b), dnHi = _mm_unpackhi_epi8(a, b);
                storeBytes<16>(dst + y * ds,
                               _mm_packus_epi16(filter2(upLo, dnLo, w0, w1), filter2(upHi, dnHi, w0, w1)));
                upLo = dnLo;
                upHi = dnHi;
            }
        } else {
            // Horizontal pairs of each row are formed once and used for the
            // output row above (as the lower pair) and the one at it (as the upper).
            auto rowPairs = [&](int32_t y) {
                const uint8_t* r = src + y * ss;
                return pairs(loadBytes<B>(r), loadBytes<B>(r + Next));
            };
            __m128i p0 = rowPairs(0);
            NarrowRowStore<B, H> narrow;
#pragma GCC unroll 8
            for (int32_t y = 0; y < rows; y += 2) {
                __m128i p1 = rowPairs(y + 1);
                __m128i p2 = rowPairs(y + 2);
                if constexpr (B == 8) {
                    storeTwoRows<B>(dst + y * ds, dst + (y + 1) * ds, filter2(p0, p1, w0, w1),
                                    filter2(p1, p2, w0, w1));
                } else {
                    __m128i v = filter2(joinRows<B>(p0, p1), joinRows<B>(p1, p2), w0, w1);
                    narrow.put(dst, ds, y, v);
                }
                p0 = p2;
            }
        }
    }
}

template <int B, int Next, int C>
void ownChromaKernel(const InterpolationKernelParams* kp) {
    chromaBlock<B, Next, C>(kp->pSrc, static_cast<ptrdiff_t>(kp->srcStep), kp->pDst,
                            static_cast<ptrdiff_t>(kp->dstStep), kp->height, kp->dx, kp->dy);
}

// Copies the reference area (kp's area and frame fields, frame origin in pSrc)
// with copy (ownCopyReplicateEdge_8u, _8u_C2 or _16u) into a stack buffer of 17
// rows of BufStep elements of type Element (bytes, or 16-bit samples), then
// runs kernel on it with kp's source pointed at the buffer; pDst and dstStep
// are kept.
template <typename Element, int64_t BufStep>
inline void ownRunOnReplicatedArea(int32_t mask, InterpolationKernelParams* kp,
                                   int32_t (*copy)(int32_t, InterpolationKernelParams*), InterpolationKernel kernel) {
    alignas(64) Element buf[17 * BufStep];
    uint8_t* const dst = kp->pDst;
    const int64_t dstStep = kp->dstStep;
    kp->pDst = reinterpret_cast<uint8_t*>(buf);
    kp->dstStep = BufStep;
    copy(mask, kp);
    kp->pDst = dst;
    kp->dstStep = dstStep;
    kp->pSrc = reinterpret_cast<const uint8_t*>(buf);
    kp->srcStep = BufStep;
    kernel(kp);
}

// The out-of-frame path of the planar block forms: U from pSrc into pDst, then
// V from pSrc2 into pDst2, each through ownRunOnReplicatedArea with rows of 16
// elements (a served area is at most 15 x 17). The first copy may move a wholly
// outside area (areaX, areaY); the second plane's copy is the same for the
// moved area.
template <typename Element>
inline void ownRunPlanesOnReplicatedArea(int32_t mask, InterpolationKernelParams* kp,
                                         int32_t (*copy)(int32_t, InterpolationKernelParams*),
                                         InterpolationKernel kernel) {
    const uint8_t* const planes[2] = {kp->pSrc, kp->pSrc2};
    uint8_t* const dsts[2] = {kp->pDst, kp->pDst2};
    const int64_t srcStep = kp->srcStep;
    for (int k = 0; k < 2; ++k) {
        kp->pSrc = planes[k];
        kp->srcStep = srcStep;
        kp->pDst = dsts[k];
        ownRunOnReplicatedArea<Element, 16>(mask, kp, copy, kernel);
    }
}

}  // namespace chroma

// Out-of-frame paths of the block forms: copy the reference area (kp's area and
// frame fields, plane origin in pSrc) with the frame's edge samples repeated into
// a stack buffer and run the form's kernel on it. The planar path predicts U from
// pSrc into pDst and V from pSrc2 into pDst2; the interleaved ones predict into
// pDst and pDst2 (C2P2) or into pDst (C2C2). kernelIndex selects the kernel. All
// return 0; they may move a wholly outside area (areaX, areaY) in kp.
int32_t ownInterpolateChromaEdge_H264_8u(int32_t mask, InterpolationKernelParams* kp);
// The same for 16-bit planes (steps in samples, kernels of ChromaInterpolationTable_16u).
int32_t ownInterpolateChromaEdge_H264_16u(int32_t mask, InterpolationKernelParams* kp);
int32_t ownInterpolateChromaEdge_H264_8u_C2P2(int32_t mask, InterpolationKernelParams* kp);
int32_t ownInterpolateChromaEdge_H264_8u_C2C2(int32_t mask, InterpolationKernelParams* kp);

// The interleaved-to-planar engine: de-interleaves the reference area of the
// block at pSrc (interleaved rows, srcStep) and predicts U into pDst and V into
// pDst2 (both dstStep) with the planar kernel of kernelIndex. Reads pSrc, srcStep,
// pDst, pDst2, dstStep, dx, dy, height and kernelIndex; leaves the block unchanged.
void ownInterpolateChroma_H264_8u_C2P2(const InterpolationKernelParams* kp);

}  // namespace qev
