// H.264 weighted sample prediction of 8-bit planar blocks (clause 8.4.2.3):
// explicit, implicit and uni-directional weighting and the weighted average,
// the common weights and block sizes through one leaf kernel per size in
// 16-bit lanes reached straight from each export, everything else through
// the exact wider paths behind the full checks; and any-size implicit
// weighting.
#include <smmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/inter/weight_kernels.h"
#include "qevvc.h"

namespace qev {

using weight::clampOffset;
using weight::clipTo;
using weight::fitsInt16;
using weight::kOffsetBound8;
using weight::loadBytes;
using weight::NarrowPairWeighter;
using weight::PairWeighter;
using weight::storeBytes;

namespace {

// Lambdas of the common paths always inlined: g++ leaves a call on a branch it
// deems unlikely out of line, and the lambda's closure is then built in memory
// on the common path.
#define QEV_INLINED __attribute__((always_inline))

inline uint8_t clip8(int64_t v) { return static_cast<uint8_t>(clipTo(v, 255)); }

// Row y of a fixed-size block as a base of four rows plus 0 to 3 steps: the
// bases and three steps are formed once, and every row address is one
// addressing mode on them rather than a product of its own.
template <typename T>
[[gnu::always_inline]] inline T* blockRow(T* p, int32_t step, int y) {
    const ptrdiff_t s = step;
    T* base = p + s * 4 * (y >> 2);
    switch (y & 3) {
        case 0: return base;
        case 1: return base + s;
        case 2: return base + 2 * s;
        default: return base + 3 * s;
    }
}

// Rows of N bytes (4 or 8) gathered into one vector, K rows (K * N <= 16),
// and scattered back.
template <int N, int K>
[[gnu::always_inline]] inline __m128i gatherRows(const uint8_t* p, int32_t step, int32_t y) {
    if constexpr (N == 8) {
        // movhpd inserts the second row in one step.
        const __m128d lo = _mm_castsi128_pd(loadBytes<8>(blockRow(p, step, y)));
        return _mm_castpd_si128(_mm_loadh_pd(lo, reinterpret_cast<const double*>(blockRow(p, step, y + 1))));
    } else {
        // pinsrd inserts each further row from memory.
        auto row = [&](int k) QEV_INLINED {
            int32_t v;
            std::memcpy(&v, blockRow(p, step, y + k), 4);
            return v;
        };
        __m128i v = _mm_insert_epi32(loadBytes<4>(blockRow(p, step, y)), row(1), 1);
        if constexpr (K == 4) v = _mm_insert_epi32(_mm_insert_epi32(v, row(2), 2), row(3), 3);
        return v;
    }
}

template <int N, int K>
[[gnu::always_inline]] inline void scatterRows(uint8_t* p, int32_t step, int32_t y, __m128i v) {
    if constexpr (N == 8) {
        storeBytes<8>(blockRow(p, step, y), v);
        simd::store8High(blockRow(p, step, y + 1), v);
        return;
    }
    // pextrd stores each further row straight from its lane.
    storeBytes<4>(blockRow(p, step, y), v);
    const int32_t r1 = _mm_extract_epi32(v, 1);
    std::memcpy(blockRow(p, step, y + 1), &r1, 4);
    if constexpr (K == 4) {
        const int32_t r2 = _mm_extract_epi32(v, 2), r3 = _mm_extract_epi32(v, 3);
        std::memcpy(blockRow(p, step, y + 2), &r2, 4);
        std::memcpy(blockRow(p, step, y + 3), &r3, 4);
    }
}

// pick.operator()<W, H>() for a block of width 4, 8 or 16 and height 2, 4, 8
// or 16, rest() for any other size: one compare of both sides a size, in one
// 64-bit register, each falling through to its size's jump when it matches
// (a branch taken to a jump would cost a second one). The square sizes come
// first, the smallest first: small blocks are the most frequent calls and the
// ones a compare costs most; then the macroblock partitions.
template <int W, int H>
struct Size {
    static constexpr uint64_t kBits = static_cast<uint32_t>(W) | (uint64_t{static_cast<uint32_t>(H)} << 32);
};

template <typename... Sizes, typename Pick, typename Rest>
[[gnu::always_inline]] inline StatusCode bySize(uint64_t bits, const Pick& pick, const Rest& rest) {
    StatusCode status = QEV_OK;
    const bool found = ((__builtin_expect(bits == Sizes::kBits, 1) && (status = pick(Sizes{}), true)) || ...);
    return found ? status : rest();
}

template <typename Pick, typename Rest>
[[gnu::always_inline]] inline StatusCode byServedSize(RoiSize roi, const Pick& pick, const Rest& rest) {
    uint64_t bits;
    std::memcpy(&bits, &roi, sizeof bits);
    auto pickSize = [&]<int W, int H>(Size<W, H>) QEV_INLINED {
        return pick.template operator()<W, H>();
    };
    return bySize<Size<4, 4>, Size<8, 8>, Size<16, 16>, Size<8, 4>, Size<4, 8>, Size<16, 8>, Size<8, 16>,
                  Size<16, 4>, Size<16, 2>, Size<8, 2>, Size<4, 2>, Size<4, 16>>(bits, pickSize, rest);
}

// Weighted pairs of a W x H block (W 4, 8 or 16, H 2, 4, 8 or 16) through a
// vector weighter in straight-line code, 16 samples a step where the block
// allows: 4-wide rows four at a time (two for a height of 2), 8-wide rows two
// at a time. Each step reads its rows from both sources before writing them,
// so the destination may be a source.
template <int W, int H, typename Op>
[[gnu::always_inline]] inline void weightPairRowsFixed(const Op& op, const uint8_t* s1, const uint8_t* s2,
                                                       uint8_t* d, int32_t step1, int32_t step2, int32_t dstStep) {
    static_assert(W == 4 || W == 8 || W == 16);
    if constexpr (W == 16) {
#pragma GCC unroll 16
        for (int y = 0; y < H; ++y)
            storeBytes<16>(blockRow(d, dstStep, y),
                           op.run16(loadBytes<16>(blockRow(s1, step1, y)), loadBytes<16>(blockRow(s2, step2, y))));
    } else if constexpr (W == 4 && H == 2) {
        scatterRows<4, 2>(d, dstStep, 0, op.run8(gatherRows<4, 2>(s1, step1, 0), gatherRows<4, 2>(s2, step2, 0)));
    } else {
        constexpr int K = 16 / W;
#pragma GCC unroll 8
        for (int y = 0; y < H; y += K)
            scatterRows<W, K>(d, dstStep, y, op.run16(gatherRows<W, K>(s1, step1, y), gatherRows<W, K>(s2, step2, y)));
    }
}

// The height (2, 4, 8 or 16) dispatched once.
template <int W, typename Op>
[[gnu::always_inline]] inline void weightPairRows(const Op& op, const uint8_t* s1, const uint8_t* s2, uint8_t* d,
                                                  int32_t step1, int32_t step2, int32_t dstStep, int32_t h) {
    switch (h) {
        case 2: weightPairRowsFixed<W, 2>(op, s1, s2, d, step1, step2, dstStep); break;
        case 4: weightPairRowsFixed<W, 4>(op, s1, s2, d, step1, step2, dstStep); break;
        case 8: weightPairRowsFixed<W, 8>(op, s1, s2, d, step1, step2, dstStep); break;
        default: weightPairRowsFixed<W, 16>(op, s1, s2, d, step1, step2, dstStep); break;
    }
}

// The narrow weighter over a W x H block (W 4, 8 or 16, H 2, 4, 8 or 16) in
// units of 16 samples: one 16-wide row, two 8-wide rows or four 4-wide rows,
// each held as two registers of interleaved (a, b) pairs, interleaved as soon
// as it is loaded (a 16-wide row as its low and high halves). The sources of
// the next units are loaded before the results of a unit are stored (all of
// them up to 8 rows), so that no load waits behind a store to an address that
// matches it in its low bits. Every source row is read before its destination
// row is written: the destination may be a source.
template <int W>
struct PairUnit {
    static constexpr int kRows = 16 / W;

    [[gnu::always_inline]] static void load(const uint8_t* s1, const uint8_t* s2, int32_t step1, int32_t step2,
                                            int y, __m128i& x0, __m128i& x1) {
        if constexpr (W == 16) {
            const __m128i a = loadBytes<16>(blockRow(s1, step1, y)), b = loadBytes<16>(blockRow(s2, step2, y));
            x0 = _mm_unpacklo_epi8(a, b);
            x1 = _mm_unpackhi_epi8(a, b);
        } else {
            auto pairs = [&](int k) {
                return _mm_unpacklo_epi8(loadBytes<W>(blockRow(s1, step1, y + k)),
                                         loadBytes<W>(blockRow(s2, step2, y + k)));
            };
            if constexpr (W == 8) {
                x0 = pairs(0);
                x1 = pairs(1);
            } else {
                x0 = _mm_unpacklo_epi64(pairs(0), pairs(1));
                x1 = _mm_unpacklo_epi64(pairs(2), pairs(3));
            }
        }
    }

    template <bool AddOffset>
    [[gnu::always_inline]] static __m128i weigh(const NarrowPairWeighter& op, __m128i x0, __m128i x1) {
        return _mm_packus_epi16(op.words<AddOffset>(x0), op.words<AddOffset>(x1));
    }

    [[gnu::always_inline]] static void store(uint8_t* d, int32_t dstStep, int y, __m128i v) {
        if constexpr (W == 16) storeBytes<16>(blockRow(d, dstStep, y), v);
        else scatterRows<W, kRows>(d, dstStep, y, v);
    }
};

template <int W, int H, bool AddOffset>
[[gnu::always_inline]] inline void narrowPairRowsFixed(const NarrowPairWeighter& op, const uint8_t* s1,
                                                       const uint8_t* s2, uint8_t* d, int32_t step1, int32_t dstStep,
                                                       int32_t step2) {
    using Unit = PairUnit<W>;
    if constexpr (W == 4 && H == 2) {
        const __m128i ab = _mm_unpacklo_epi64(
            _mm_unpacklo_epi8(loadBytes<4>(s1), loadBytes<4>(s2)),
            _mm_unpacklo_epi8(loadBytes<4>(blockRow(s1, step1, 1)), loadBytes<4>(blockRow(s2, step2, 1))));
        const __m128i w = op.words<AddOffset>(ab);
        scatterRows<4, 2>(d, dstStep, 0, _mm_packus_epi16(w, w));
    } else {
        constexpr int kUnits = H / Unit::kRows;
        constexpr int kAhead = kUnits < 4 ? kUnits : (W == 16 ? 3 : 4);
        __m128i x0[kUnits], x1[kUnits];
#pragma GCC unroll 16
        for (int u = 0; u < kAhead; ++u) Unit::load(s1, s2, step1, step2, u * Unit::kRows, x0[u], x1[u]);
#pragma GCC unroll 16
        for (int u = 0; u < kUnits; ++u) {
            const __m128i v = Unit::template weigh<AddOffset>(op, x0[u], x1[u]);
            if (u + kAhead < kUnits)
                Unit::load(s1, s2, step1, step2, (u + kAhead) * Unit::kRows, x0[u + kAhead], x1[u + kAhead]);
            Unit::store(d, dstStep, u * Unit::kRows, v);
        }
    }
}

// One block size of the narrow weighter as a leaf function taking the
// weighter's vectors in registers, reached by a tail jump from the exports;
// without AddOffset for the implicit weights, whose offset is 0. Steps says
// how many of the three steps differ: 2 for sources of one step (step2 is
// then not read), 1 for one step throughout (step1).
template <int W, int H, bool AddOffset = true, int Steps = 3>
[[gnu::noinline]] QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode narrowPairKernel(__m128i weights, __m128i scale,
                                                                           __m128i offset, const uint8_t* s1,
                                                                           const uint8_t* s2, uint8_t* d,
                                                                           int32_t step1, int32_t dstStep,
                                                                           int32_t step2) {
    narrowPairRowsFixed<W, H, AddOffset>(NarrowPairWeighter(weights, scale, offset), s1, s2, d, step1,
                                         Steps == 1 ? step1 : dstStep, Steps == 3 ? step2 : step1);
    return QEV_OK;
}

PairWeighter<> explicitWeighter(int32_t logWD, int32_t w1, int32_t w2, int32_t offset) {
    return PairWeighter<>(weight::weightPairs(w1, w2), 1 << logWD, logWD + 1,
                          _mm_set1_epi32(clampOffset(offset, kOffsetBound8)));
}

// ((s + 2^L) >> (L + 1)) + O equals (s + 2^L + O * 2^(L + 1)) >> (L + 1); the
// folded form saves an add wherever that rounding term leaves room for |s| < 2^24.
constexpr bool isOffsetFoldable(int32_t logWD, int32_t offset) {
    const int64_t magnitude = offset < 0 ? -int64_t{offset} : int64_t{offset};
    return (int64_t{1} << logWD) + (magnitude << (logWD + 1)) + (int64_t{1} << 24) < (int64_t{1} << 31);
}

PairWeighter<false> foldedExplicitWeighter(int32_t logWD, int32_t w1, int32_t w2, int32_t offset) {
    const int64_t round = (int64_t{1} << logWD) + int64_t{offset} * (int64_t{1} << (logWD + 1));
    return PairWeighter<false>(weight::weightPairs(w1, w2), static_cast<int32_t>(round), logWD + 1,
                               _mm_setzero_si128());
}

PairWeighter<false> implicitWeighter(int32_t w1, int32_t w2) {
    return PairWeighter<false>(weight::weightPairs(w1, w2), 32, 6, _mm_setzero_si128());
}

// A 4-, 8- or 16-wide block through a vector weighter, the width dispatched once.
template <typename Op>
[[gnu::always_inline]] inline void weightPairBlock(const Op& op, const uint8_t* s1, const uint8_t* s2, uint8_t* d,
                                                   int32_t step1, int32_t step2, int32_t dstStep, RoiSize roi) {
    switch (roi.width) {
        case 4: weightPairRows<4>(op, s1, s2, d, step1, step2, dstStep, roi.height); break;
        case 8: weightPairRows<8>(op, s1, s2, d, step1, step2, dstStep, roi.height); break;
        default: weightPairRows<16>(op, s1, s2, d, step1, step2, dstStep, roi.height); break;
    }
}

// Any size and any 32-bit weights, in exact arithmetic; nothing for an empty region.
[[gnu::noinline]] void explicitScalar(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst, int32_t src1Step, int32_t src2Step,
                    int32_t dstStep, int32_t logWD, int32_t w1, int32_t w2, int32_t offset, RoiSize roiSize) {
    for (int32_t y = 0; y < roiSize.height; ++y) {
        const uint8_t* a = rowAt(pSrc1, src1Step, y);
        const uint8_t* b = rowAt(pSrc2, src2Step, y);
        uint8_t* d = rowAt(pDst, dstStep, y);
        for (int32_t x = 0; x < roiSize.width; ++x)
            d[x] = clip8(weight::explicitBiSample(a[x], b[x], logWD, w1, w2, offset));
    }
}

[[gnu::noinline]] void implicitScalar(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst, int32_t src1Step, int32_t src2Step,
                    int32_t dstStep, int32_t w1, int32_t w2, RoiSize roiSize) {
    for (int32_t y = 0; y < roiSize.height; ++y) {
        const uint8_t* a = rowAt(pSrc1, src1Step, y);
        const uint8_t* b = rowAt(pSrc2, src2Step, y);
        uint8_t* d = rowAt(pDst, dstStep, y);
        for (int32_t x = 0; x < roiSize.width; ++x) d[x] = clip8(weight::implicitBiSample(a[x], b[x], w1, w2));
    }
}

// Explicit bi-directional weighting of a served block: 2-wide blocks and
// weights beyond 16 bits in scalar code, the rest through the narrowest exact
// vector weighter. The wide forms stay out of line, so that the common narrow
// path of the exports is short.
[[gnu::noinline]] StatusCode explicitWide(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst, int32_t src1Step,
                                    int32_t src2Step, int32_t dstStep, int32_t logWD, int32_t w1, int32_t w2,
                                    int32_t offset, RoiSize roi) {
    if (roi.width == 2 || !fitsInt16(w1) || !fitsInt16(w2)) {
        explicitScalar(pSrc1, pSrc2, pDst, src1Step, src2Step, dstStep, logWD, w1, w2, offset, roi);
    } else if (isOffsetFoldable(logWD, offset)) {
        weightPairBlock(foldedExplicitWeighter(logWD, w1, w2, offset), pSrc1, pSrc2, pDst, src1Step, src2Step,
                        dstStep, roi);
    } else {
        weightPairBlock(explicitWeighter(logWD, w1, w2, offset), pSrc1, pSrc2, pDst, src1Step, src2Step, dstStep,
                        roi);
    }
    return QEV_OK;
}

// A served block of width 4, 8 or 16 through the narrow weighter.
[[gnu::always_inline]] inline StatusCode narrowPairBlock(const NarrowPairWeighter& op, const uint8_t* s1,
                                                         const uint8_t* s2, uint8_t* d, int32_t step1, int32_t step2,
                                                         int32_t dstStep, RoiSize roi) {
    const __m128i w = op.weights(), c = op.scale(), o = op.offset();
    return byServedSize(
        roi,
        [&]<int W, int H>() QEV_INLINED {
            return narrowPairKernel<W, H>(w, c, o, s1, s2, d, step1, dstStep, step2);
        },
        []() QEV_INLINED { return QEV_OK; });
}

// Explicit weighting of a served block with logWD in range.
[[gnu::always_inline]] inline StatusCode explicitBlock(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                                 int32_t src1Step, int32_t src2Step, int32_t dstStep, int32_t logWD,
                                                 int32_t w1, int32_t w2, int32_t offset, RoiSize roi) {
    if (NarrowPairWeighter::serves(w1, w2, logWD) && roi.width != 2)
        return narrowPairBlock(NarrowPairWeighter(w1, w2, logWD, offset), pSrc1, pSrc2, pDst, src1Step, src2Step,
                               dstStep, roi);
    return explicitWide(pSrc1, pSrc2, pDst, src1Step, src2Step, dstStep, logWD, w1, w2, offset, roi);
}

// The checks the common path of an explicit export leaves (sizes, then logWD)
// and the weighting of every block that path does not take.
[[gnu::always_inline]] inline StatusCode explicitChecked(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                                         int32_t src1Step, int32_t src2Step, int32_t dstStep,
                                                         int32_t logWD, int32_t w1, int32_t o1, int32_t w2, int32_t o2,
                                                         RoiSize roi) {
    if (!weight::isServedSide(roi.height) || !weight::isServedSide(roi.width)) return QEV_ERR_SIZE;
    if (!weight::isShiftInRange(logWD)) return QEV_ERR_RANGE;
    return explicitBlock(pSrc1, pSrc2, pDst, src1Step, src2Step, dstStep, logWD, w1, w2,
                         weight::combinedOffset(o1, o2), roi);
}

// The same with the argument lists of the two exports, so that each reaches it
// by a plain tail jump.
// The arguments that the explicit exports receive on the stack, as the x86-64
// calling convention lays them out: each in the low half of its own 8-byte
// slot, the region in one slot. A function that takes them as one by-value
// struct has the export's calling sequence, and g++ reads each member from its
// slot where it is used: as separate parameters it loads all of them at entry
// into registers, most of them saved ones, for the fallback's tail call, and
// stores them back before that call.
struct ExplicitStackArgs {
    int32_t w1, slotHigh0, o1, slotHigh1, w2, slotHigh2, o2, slotHigh3;
    RoiSize roi;
};
static_assert(sizeof(ExplicitStackArgs) == 40 && offsetof(ExplicitStackArgs, roi) == 32);
// The three-step form, whose logWD is also on the stack.
struct ExplicitP3StackArgs {
    int32_t logWD, slotHigh;
    ExplicitStackArgs e;
};
static_assert(sizeof(ExplicitP3StackArgs) == 48 && offsetof(ExplicitP3StackArgs, e) == 8);

// The full checks and every block the common paths do not take, reached by a
// tail jump with the stack arguments left in place.
[[gnu::noinline]] StatusCode explicitRestP2(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst, int32_t srcStep,
                                            int32_t dstStep, int32_t logWD, ExplicitStackArgs t) {
    return explicitChecked(pSrc1, pSrc2, pDst, srcStep, srcStep, dstStep, logWD, t.w1, t.o1, t.w2, t.o2, t.roi);
}
[[gnu::noinline]] StatusCode explicitRestP3(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                            int32_t src1Step, int32_t src2Step, int32_t dstStep,
                                            ExplicitP3StackArgs t) {
    return explicitChecked(pSrc1, pSrc2, pDst, src1Step, src2Step, dstStep, t.logWD, t.e.w1, t.e.o1, t.e.w2, t.e.o2,
                           t.e.roi);
}

// One block size of an explicit export past its pointer, step and size tests:
// the weights the narrow weighter serves (they imply a logWD in range) through
// this size's rows, the rest through the full checks. Taking the weights here,
// where the region is no longer live, keeps every value of the common path in
// a call-clobbered register.
template <int W, int H, typename Rest>
[[gnu::always_inline]] inline StatusCode explicitSizeRows(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                                          int32_t src1Step, int32_t src2Step, int32_t dstStep,
                                                          int32_t logWD, const ExplicitStackArgs& t,
                                                          const Rest& rest) {
    if (!NarrowPairWeighter::serves(t.w1, t.w2, logWD)) return rest();
    const NarrowPairWeighter op(NarrowPairWeighter::weightBytes(t.w1, t.w2), NarrowPairWeighter::scaleFor(logWD),
                                NarrowPairWeighter::offsetWords(weight::combinedOffset(t.o1, t.o2)));
    narrowPairRowsFixed<W, H, true>(op, pSrc1, pSrc2, pDst, src1Step, dstStep, src2Step);
    return QEV_OK;
}

template <int W, int H>
[[gnu::noinline]] QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode explicitP2Size(const uint8_t* pSrc1, const uint8_t* pSrc2,
                                                                         uint8_t* pDst, int32_t srcStep,
                                                                         int32_t dstStep, int32_t logWD,
                                                                         ExplicitStackArgs t) {
    return explicitSizeRows<W, H>(pSrc1, pSrc2, pDst, srcStep, srcStep, dstStep, logWD, t, [&]() QEV_INLINED {
        return explicitRestP2(pSrc1, pSrc2, pDst, srcStep, dstStep, logWD, t);
    });
}

template <int W, int H>
[[gnu::noinline]] QEV_LINE_ALIGNED QEV_NO_SLSR StatusCode explicitP3Size(const uint8_t* pSrc1, const uint8_t* pSrc2,
                                                                         uint8_t* pDst, int32_t src1Step,
                                                                         int32_t src2Step, int32_t dstStep,
                                                                         ExplicitP3StackArgs t) {
    return explicitSizeRows<W, H>(pSrc1, pSrc2, pDst, src1Step, src2Step, dstStep, t.logWD, t.e, [&]() QEV_INLINED {
        return explicitRestP3(pSrc1, pSrc2, pDst, src1Step, src2Step, dstStep, t);
    });
}

[[gnu::noinline]] StatusCode implicitWide(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst, int32_t srcStep,
                                    int32_t dstStep, int32_t w1, int32_t w2, RoiSize roi) {
    if (roi.width == 2 || !fitsInt16(w1) || !fitsInt16(w2))
        implicitScalar(pSrc1, pSrc2, pDst, srcStep, srcStep, dstStep, w1, w2, roi);
    else
        weightPairBlock(implicitWeighter(w1, w2), pSrc1, pSrc2, pDst, srcStep, srcStep, dstStep, roi);
    return QEV_OK;
}

// Uni-directional weighting of one row of N bytes (2, 4, 8 or 16) in place:
// x*weight is exact in 32 bits from the 16-bit products' low and high halves.
template <int N>
inline void uniWeightRow(uint8_t* p, __m128i weight, __m128i round, __m128i shift, __m128i offset) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i x = loadBytes<N>(p);
    auto half = [&](__m128i words) {
        const __m128i lo = _mm_mullo_epi16(words, weight);
        const __m128i hi = _mm_mulhi_epi16(words, weight);
        auto finish = [&](__m128i prod) {
            return _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(prod, round), shift), offset);
        };
        return _mm_packs_epi32(finish(_mm_unpacklo_epi16(lo, hi)), finish(_mm_unpackhi_epi16(lo, hi)));
    };
    const __m128i w0 = half(_mm_unpacklo_epi8(x, zero));
    const __m128i w1 = N == 16 ? half(_mm_unpackhi_epi8(x, zero)) : w0;
    storeBytes<N>(p, _mm_packus_epi16(w0, w1));
}

template <int N>
void uniWeightRows(uint8_t* p, int32_t step, int32_t height, int32_t logWD, int32_t weight, int32_t offset) {
    const __m128i w = _mm_set1_epi16(static_cast<int16_t>(weight));
    const __m128i round = _mm_set1_epi32(logWD > 0 ? 1 << (logWD - 1) : 0);
    const __m128i shift = _mm_cvtsi32_si128(logWD);
    const __m128i off = _mm_set1_epi32(clampOffset(offset, kOffsetBound8));
    for (int32_t y = 0; y < height; ++y) uniWeightRow<N>(rowAt(p, step, y), w, round, shift, off);
}

// Uni-directional weighting in 16-bit lanes for |weight| <= 128 and logWD <=
// 7: ((x*w + r) >> L) + o equals (x*w + (r + o * 2^L)) >> L, with |x*w| <=
// 32640 exact in pmullw's low half and the folded term c = r + o * 2^L a
// 16-bit value. c is added with saturation: a held sum lies beyond 0..255 on
// the same side even after the shift (32767 >> 7 is 255), so the clipped
// result is unchanged.
class NarrowUniWeighter {
public:
    static constexpr int64_t foldedTerm(int32_t logWD, int32_t offset) {
        return (logWD > 0 ? int64_t{1} << (logWD - 1) : 0) + int64_t{offset} * (int64_t{1} << logWD);
    }
    static constexpr bool serves(int32_t weight, int32_t logWD, int32_t offset) {
        return weight >= -128 && weight <= 128 && logWD >= 0 && logWD <= 7 && offset >= -32768 &&
               offset <= 32767 && foldedTerm(logWD, offset) >= -32768 && foldedTerm(logWD, offset) <= 32767;
    }
    // The range of conforming 8-bit streams, a subset of the above in three
    // unsigned compares: |r + o * 2^L| <= 64 + 128 * 128, and the weight a
    // signed byte, as the 16-wide rows take it.
    static constexpr bool servesCommon(int32_t weight, int32_t logWD, int32_t offset) {
        return static_cast<uint32_t>(weight) + 128u < 256u && static_cast<uint32_t>(offset) + 128u < 256u &&
               static_cast<uint32_t>(logWD) <= 7u;
    }
    // The weighter of the common range, its folded term formed in the vector
    // lanes: (2o + 1) * 2^L, within +-255 * 128, halved (floored) is
    // o * 2^L + 2^(L - 1), and o itself at L = 0.
    static NarrowUniWeighter common(int32_t logWD, int32_t weight, int32_t offset) {
        const __m128i shift = _mm_cvtsi32_si128(logWD);
        const __m128i odd = _mm_set1_epi16(static_cast<int16_t>(2 * offset + 1));
        const __m128i term = _mm_srai_epi16(_mm_sll_epi16(odd, shift), 1);
        return NarrowUniWeighter(_mm_set1_epi16(static_cast<int16_t>(weight)), term, shift);
    }

    // term: the folded term c of the weight, logWD and offset.
    NarrowUniWeighter(int32_t logWD, int32_t weight, int32_t term)
        : weight_(_mm_set1_epi16(static_cast<int16_t>(weight))),
          term_(_mm_set1_epi16(static_cast<int16_t>(term))),
          shift_(_mm_cvtsi32_si128(logWD)) {}
    // From the vectors of another weighter: lets a kernel take them in registers.
    NarrowUniWeighter(__m128i weight, __m128i term, __m128i shift) : weight_(weight), term_(term), shift_(shift) {}

    __m128i weight() const { return weight_; }
    __m128i term() const { return term_; }
    __m128i shift() const { return shift_; }

    // Eight weighted 16-bit results from the eight bytes in the low half of x
    // (a pmovzxbw from memory where x is a load).
    __m128i words8(__m128i x) const {
        return _mm_sra_epi16(_mm_adds_epi16(_mm_mullo_epi16(_mm_cvtepu8_epi16(x), weight_), term_), shift_);
    }

private:

    __m128i weight_, term_, shift_;
};

// A W x H block weighted in place in straight-line code, eight samples
// widened from one load each: a 16-wide row from two loads, 8-wide rows two
// to a vector, 4-wide rows four (two for a height of 2).
template <int W, int H, bool ByteWeight = false>
[[gnu::always_inline]] inline void uniNarrowRowsFixed(const NarrowUniWeighter& op, uint8_t* p, int32_t step) {
    if constexpr (W == 16 && ByteWeight) {
        // A weight of -128..127 as a signed byte: pmaddubsw forms x*w of the
        // even and of the odd samples of a row from one load, exact, and a
        // byte shuffle puts the packed halves back in order.
        const __m128i even = _mm_and_si128(op.weight(), _mm_set1_epi16(0x00FF)), odd = _mm_slli_epi16(even, 8);
        const __m128i order = _mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
        auto words = [&](__m128i products) QEV_INLINED {
            return _mm_sra_epi16(_mm_adds_epi16(products, op.term()), op.shift());
        };
#pragma GCC unroll 16
        for (int y = 0; y < H; ++y) {
            uint8_t* row = blockRow(p, step, y);
            const __m128i x = loadBytes<16>(row);
            const __m128i packed = _mm_packus_epi16(words(_mm_maddubs_epi16(x, even)), words(_mm_maddubs_epi16(x, odd)));
            storeBytes<16>(row, _mm_shuffle_epi8(packed, order));
        }
    } else if constexpr (W == 16) {
#pragma GCC unroll 16
        for (int y = 0; y < H; ++y) {
            uint8_t* row = blockRow(p, step, y);
            storeBytes<16>(row, _mm_packus_epi16(op.words8(loadBytes<8>(row)), op.words8(loadBytes<8>(row + 8))));
        }
    } else if constexpr (W == 8) {
#pragma GCC unroll 8
        for (int y = 0; y < H; y += 2)
            scatterRows<8, 2>(p, step, y,
                              _mm_packus_epi16(op.words8(loadBytes<8>(blockRow(p, step, y))),
                                               op.words8(loadBytes<8>(blockRow(p, step, y + 1)))));
    } else if constexpr (H == 2) {
        const __m128i w = op.words8(gatherRows<4, 2>(p, step, 0));
        scatterRows<4, 2>(p, step, 0, _mm_packus_epi16(w, w));
    } else {
#pragma GCC unroll 4
        for (int y = 0; y < H; y += 4)
            scatterRows<4, 4>(p, step, y,
                              _mm_packus_epi16(op.words8(gatherRows<4, 2>(p, step, y)),
                                               op.words8(gatherRows<4, 2>(p, step, y + 2))));
    }
}

// One block size of the narrow uni-directional weighter as a leaf function
// taking the weighter's vectors in registers.
template <int W, int H, bool ByteWeight = false>
[[gnu::noinline]] QEV_LINE_ALIGNED QEV_NO_SLSR
StatusCode uniNarrowKernel(__m128i weight, __m128i term, __m128i shift, uint8_t* p, int32_t step) {
    uniNarrowRowsFixed<W, H, ByteWeight>(NarrowUniWeighter(weight, term, shift), p, step);
    return QEV_OK;
}

// A 4-, 8- or 16-wide block in 16-bit lanes.
[[gnu::always_inline]] inline StatusCode uniNarrowBlock(const NarrowUniWeighter& op, uint8_t* p, int32_t step,
                                                        RoiSize roi) {
    const __m128i w = op.weight(), t = op.term(), s = op.shift();
    return byServedSize(
        roi, [&]<int W, int H>() QEV_INLINED { return uniNarrowKernel<W, H>(w, t, s, p, step); },
        []() QEV_INLINED { return QEV_OK; });
}

// Blocks the export's common-range test leaves: the other narrow ones in
// 16-bit lanes, weights beyond 16 bits in exact 64-bit arithmetic, other
// 16-bit weights in 32-bit lanes: |x*weight| < 2^23, plus the rounding term
// below 2^30.
[[gnu::noinline]] StatusCode uniWide(uint8_t* p, int32_t step, int32_t logWD, int32_t weight, int32_t offset, RoiSize roi) {
    const int32_t h = roi.height;
    if (NarrowUniWeighter::serves(weight, logWD, offset) && roi.width != 2) {
        uniNarrowBlock(NarrowUniWeighter(logWD, weight, static_cast<int32_t>(NarrowUniWeighter::foldedTerm(logWD, offset))),
                       p, step, roi);
        return QEV_OK;
    }
    if (!fitsInt16(weight)) {
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = rowAt(p, step, y);
            for (int32_t x = 0; x < roi.width; ++x) row[x] = clip8(weight::uniSample(row[x], logWD, weight, offset));
        }
        return QEV_OK;
    }
    switch (roi.width) {
        case 2: uniWeightRows<2>(p, step, h, logWD, weight, offset); break;
        case 4: uniWeightRows<4>(p, step, h, logWD, weight, offset); break;
        case 8: uniWeightRows<8>(p, step, h, logWD, weight, offset); break;
        default: uniWeightRows<16>(p, step, h, logWD, weight, offset); break;
    }
    return QEV_OK;
}

// The weighted average of 2-wide blocks and of weights beyond 16 bits in
// exact 64-bit arithmetic, of other weights in 32-bit lanes.
[[gnu::noinline]] StatusCode averageWide(const uint8_t* pSrc1, uint8_t* pSrcDst, int32_t step, int32_t w1, int32_t w2,
                                   int32_t shift, int32_t offset, RoiSize roi) {
    const int32_t round = shift > 0 ? 1 << (shift - 1) : 0;
    if (!fitsInt16(w1) || !fitsInt16(w2) || roi.width == 2) {
        for (int32_t y = 0; y < roi.height; ++y) {
            const uint8_t* a = rowAt(pSrc1, step, y);
            uint8_t* b = rowAt(pSrcDst, step, y);
            for (int32_t x = 0; x < roi.width; ++x)
                b[x] = clip8(((int64_t{a[x]} * w1 + int64_t{b[x]} * w2 + round) >> shift) + offset);
        }
        return QEV_OK;
    }
    weightPairBlock(PairWeighter<>(weight::weightPairs(w1, w2), round, shift,
                                   _mm_set1_epi32(clampOffset(offset, kOffsetBound8))),
                    pSrc1, pSrcDst, pSrcDst, step, step, step, roi);
    return QEV_OK;
}

// The checks the common path of the uni-directional export leaves, for every
// other block: sizes, then logWD.
[[gnu::noinline]] StatusCode uniChecked(uint8_t* p, int32_t step, int32_t logWD, int32_t weight, int32_t offset,
                                        RoiSize roi) {
    if (!weight::isServedSide(roi.height) || !weight::isServedSide(roi.width)) return QEV_ERR_SIZE;
    if (!weight::isShiftInRange(logWD)) return QEV_ERR_RANGE;
    return uniWide(p, step, logWD, weight, offset, roi);
}

// Both names run this body inline (and are kept apart from identical-code
// folding): a forwarding jump between them would cost each call. A block of
// the common range and a served size of width 4 to 16 goes straight to its
// kernel (that range implies a logWD in range), the small square ones, the
// most frequent and where a jump costs most, inline; the rest to the full
// checks.
[[gnu::always_inline]] inline StatusCode uniDirWeight(uint8_t* pSrcDst, int32_t step, int32_t logWD, int32_t weight,
                                                      int32_t offset, RoiSize roiArg) {
    const RoiSize roi = weight::roiFromRegister(roiArg);
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if (weight::isStepBelowUnsigned(step, roi.width)) return QEV_ERR_STEP;
    auto rest = [&]() QEV_INLINED { return uniChecked(pSrcDst, step, logWD, weight, offset, roi); };
    if (!NarrowUniWeighter::servesCommon(weight, logWD, offset)) return rest();
    const NarrowUniWeighter op = NarrowUniWeighter::common(logWD, weight, offset);
    const __m128i w = op.weight(), t = op.term(), s = op.shift();
    return byServedSize(
        roi,
        [&]<int W, int H>() QEV_INLINED {
            if constexpr (W == H && W <= 8) {
                uniNarrowRowsFixed<W, H>(NarrowUniWeighter(w, t, s), pSrcDst, step);
                return QEV_OK;
            } else {
                return uniNarrowKernel<W, H, true>(w, t, s, pSrcDst, step);
            }
        },
        rest);
}

// The checks the common paths of the implicit export and of the weighted
// average leave, and the weighting of every block those paths do not take;
// each has its export's argument list, for a plain tail jump.
[[gnu::noinline]] StatusCode implicitRest(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst, int32_t srcStep,
                                          int32_t dstStep, int32_t w1, int32_t w2, RoiSize roi) {
    if (!weight::isServedSide(roi.height) || !weight::isServedSide(roi.width)) return QEV_ERR_SIZE;
    if (NarrowPairWeighter::serves(w1, w2, 5) && roi.width != 2)
        return narrowPairBlock(NarrowPairWeighter(w1, w2, 5, 0), pSrc1, pSrc2, pDst, srcStep, srcStep, dstStep, roi);
    return implicitWide(pSrc1, pSrc2, pDst, srcStep, dstStep, w1, w2, roi);
}

[[gnu::noinline]] StatusCode averageRest(const uint8_t* pSrc1, uint8_t* pSrcDst, int32_t step, int32_t w1, int32_t w2,
                                         int32_t shift, int32_t offset, RoiSize roi) {
    if (!weight::isServedSide(roi.height) || !weight::isServedSide(roi.width)) return QEV_ERR_SIZE;
    if (!weight::isShiftInRange(shift)) return QEV_ERR_RANGE;
    if (shift >= 1 && NarrowPairWeighter::serves(w1, w2, shift - 1) && roi.width != 2)
        return narrowPairBlock(NarrowPairWeighter(w1, w2, shift - 1, offset), pSrc1, pSrcDst, pSrcDst, step, step,
                               step, roi);
    return averageWide(pSrc1, pSrcDst, step, w1, w2, shift, offset, roi);
}

}  // namespace

namespace impl {

// The body of the two-step explicit export, which is its alias: the same
// calling sequence, with the stack arguments as one struct (see
// ExplicitStackArgs).
extern "C" [[gnu::visibility("hidden")]] QEV_LINE_ALIGNED StatusCode
ownBiDirWeightBlockP2Body(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst, int32_t srcStep, int32_t dstStep,
                          int32_t logWD, ExplicitStackArgs t) {
    const RoiSize roiSize = weight::roiFromRegister(t.roi);
    if (pSrc1 == nullptr || pSrc2 == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (weight::isStepBelowUnsigned(srcStep, roiSize.width) || weight::isStepBelowUnsigned(dstStep, roiSize.width))
        return QEV_ERR_STEP;
    return byServedSize(
        roiSize,
        [&]<int W, int H>() QEV_INLINED {
            return explicitP2Size<W, H>(pSrc1, pSrc2, pDst, srcStep, dstStep, logWD, t);
        },
        [&]() QEV_INLINED { return explicitRestP2(pSrc1, pSrc2, pDst, srcStep, dstStep, logWD, t); });
}

// The body of the three-step export, its alias (see ownBiDirWeightBlockP2Body).
extern "C" [[gnu::visibility("hidden")]] QEV_LINE_ALIGNED StatusCode
ownBiDirWeightBlockP3Body(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst, int32_t src1Step,
                          int32_t src2Step, int32_t dstStep, ExplicitP3StackArgs t) {
    const RoiSize roiSize = weight::roiFromRegister(t.e.roi);
    if (pSrc1 == nullptr || pSrc2 == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (weight::isStepBelowUnsigned(src1Step, roiSize.width) || weight::isStepBelowUnsigned(src2Step, roiSize.width) ||
        weight::isStepBelowUnsigned(dstStep, roiSize.width))
        return QEV_ERR_STEP;
    return byServedSize(
        roiSize,
        [&]<int W, int H>() QEV_INLINED {
            return explicitP3Size<W, H>(pSrc1, pSrc2, pDst, src1Step, src2Step, dstStep, t);
        },
        [&]() QEV_INLINED { return explicitRestP3(pSrc1, pSrc2, pDst, src1Step, src2Step, dstStep, t); });
}

// The explicit exports as aliases of their bodies above, whose parameter lists
// differ in type only (g++ warns of that) and not in calling sequence.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattribute-alias"
#endif
StatusCode qeviBiDirWeightBlock_H264_8u_P2P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                              int32_t srcStep, int32_t dstStep, int32_t logWD, int32_t w1, int32_t o1,
                                              int32_t w2, int32_t o2, RoiSize roiSize)
    __attribute__((alias("ownBiDirWeightBlockP2Body")));
StatusCode qeviBiDirWeightBlock_H264_8u_P3P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                              int32_t src1Step, int32_t src2Step, int32_t dstStep, int32_t logWD,
                                              int32_t w1, int32_t o1, int32_t w2, int32_t o2, RoiSize roiSize)
    __attribute__((alias("ownBiDirWeightBlockP3Body")));
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

QEV_LINE_ALIGNED
StatusCode qeviBiDirWeightBlockImplicit_H264_8u_P2P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                                      int32_t srcStep, int32_t dstStep, int32_t w1, int32_t w2,
                                                      RoiSize roiSize) {
    if (pSrc1 == nullptr || pSrc2 == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (weight::isStepBelowUnsigned(srcStep, roiSize.width) || weight::isStepBelowUnsigned(dstStep, roiSize.width))
        return QEV_ERR_STEP;
    auto rest = [&]() QEV_INLINED { return implicitRest(pSrc1, pSrc2, pDst, srcStep, dstStep, w1, w2, roiSize); };
    if (!NarrowPairWeighter::servesWeights(w1, w2)) return rest();
    // (s + 32) >> 6 is the narrow weighter's rounding with logWD = 5.
    const __m128i w = NarrowPairWeighter::weightBytes(w1, w2), c = _mm_set1_epi16(1 << 9), o = _mm_setzero_si128();
    return byServedSize(
        roiSize,
        [&]<int W, int H>() QEV_INLINED {
            return narrowPairKernel<W, H, false, 2>(w, c, o, pSrc1, pSrc2, pDst, srcStep, dstStep, srcStep);
        },
        rest);
}

StatusCode qeviBiDirWeightBlockImplicit_H264_8u_P3P1R(const uint8_t* pSrc1, const uint8_t* pSrc2, uint8_t* pDst,
                                                      int32_t src1Step, int32_t src2Step, int32_t dstStep,
                                                      int32_t w1, int32_t w2, RoiSize roiSize) {
    if (pSrc1 == nullptr || pSrc2 == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (roiSize.width < 1 || roiSize.height < 1) return QEV_OK;
    const int32_t width = roiSize.width;
    // Steps are untested and signed: a negative step walks upwards.
    if (!fitsInt16(w1) || !fitsInt16(w2)) {
        implicitScalar(pSrc1, pSrc2, pDst, src1Step, src2Step, dstStep, w1, w2, roiSize);
        return QEV_OK;
    }
    // Each row in 16- and 8-sample groups, then its last samples one by one.
    auto rows = [&](const auto& op) {
        for (int32_t y = 0; y < roiSize.height; ++y) {
            const uint8_t* a = rowAt(pSrc1, src1Step, y);
            const uint8_t* b = rowAt(pSrc2, src2Step, y);
            uint8_t* d = rowAt(pDst, dstStep, y);
            int32_t x = 0;
            for (; x + 16 <= width; x += 16)
                storeBytes<16>(d + x, op.run16(loadBytes<16>(a + x), loadBytes<16>(b + x)));
            if (x + 8 <= width) {
                storeBytes<8>(d + x, op.run8(loadBytes<8>(a + x), loadBytes<8>(b + x)));
                x += 8;
            }
            for (; x < width; ++x) d[x] = clip8(weight::implicitBiSample(a[x], b[x], w1, w2));
        }
    };
    if (NarrowPairWeighter::serves(w1, w2, 5)) rows(NarrowPairWeighter(w1, w2, 5, 0));
    else rows(implicitWeighter(w1, w2));
    return QEV_OK;
}

QEV_LINE_ALIGNED QEV_NO_SLSR
StatusCode qeviUniDirWeightBlock_H264_8u_C1R(uint8_t* pSrcDst, int32_t step, int32_t logWD, int32_t weight,
                                             int32_t offset, RoiSize roiSize) {
    return uniDirWeight(pSrcDst, step, logWD, weight, offset, roiSize);
}

// Kept a body of its own rather than folded into a jump to the form above (clang
// folds no functions at compile time).
#if defined(__clang__)
#define QEV_NO_FOLD
#else
#define QEV_NO_FOLD [[gnu::no_icf]]
#endif
QEV_NO_FOLD QEV_LINE_ALIGNED QEV_NO_SLSR
StatusCode qeviUniDirWeightBlock_H264_8u_C1IR(uint8_t* pSrcDst, int32_t step, int32_t logWD, int32_t weight,
                                                          int32_t offset, RoiSize roiSize) {
    return uniDirWeight(pSrcDst, step, logWD, weight, offset, roiSize);
}

QEV_LINE_ALIGNED
StatusCode qeviWeightedAverage_H264_8u_C1IR(const uint8_t* pSrc1, uint8_t* pSrcDst, int32_t step, int32_t w1,
                                            int32_t w2, int32_t shift, int32_t offset, RoiSize roiSize) {
    if (pSrc1 == nullptr || pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if (step < roiSize.width) return QEV_ERR_STEP;
    auto rest = [&]() QEV_INLINED { return averageRest(pSrc1, pSrcDst, step, w1, w2, shift, offset, roiSize); };
    // (s + 2^(shift - 1)) >> shift is the narrow weighter's rounding with
    // logWD = shift - 1, which also puts shift in range.
    if (shift < 1 || !NarrowPairWeighter::serves(w1, w2, shift - 1)) return rest();
    const __m128i w = NarrowPairWeighter::weightBytes(w1, w2), c = NarrowPairWeighter::scaleFor(shift - 1),
                  o = NarrowPairWeighter::offsetWords(offset);
    return byServedSize(
        roiSize,
        [&]<int W, int H>() QEV_INLINED {
            return narrowPairKernel<W, H, true, 1>(w, c, o, pSrc1, pSrcDst, pSrcDst, step, step, step);
        },
        rest);
}

}  // namespace impl
}  // namespace qev
