// Half-sample prediction of 8-bit blocks, shared by the generic motion
// compensation, the motion-search and metric families, MPEG-4 and VC-1: the
// row predictor that every half-sample kernel is built on, and the 35
// fixed-size block copy kernels with their five position tables.
//
// Positions and rounding, with s the reference samples, d the neighbour
// distance (1 in a plane, 2 in interleaved U/V rows, so that U pairs with U)
// and r the rounding bit:
//   FF  s[y][x]
//   HF  (s[y][x] + s[y][x+d] + 1 - r) >> 1                        horizontal half
//   FH  (s[y][x] + s[y+1][x] + 1 - r) >> 1                        vertical half
//   HH  (s[y][x] + s[y][x+d] + s[y+1][x] + s[y+1][x+d] + 2 - r) >> 2
// all exact: HH is never formed from two rounded two-sample averages.
#pragma once

#include <smmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"

namespace qev {

// Positions numbered as acc & 3 of a HalfPelPosition: bit 0 the horizontal
// half, bit 1 the vertical half. A McType m (0 FF, 4 FH, 8 HF, 12 HH) is the
// position ((m >> 3) & 1) | ((m >> 1) & 2).
enum class HalfPel : int32_t { FF = 0, HF = 1, FH = 2, HH = 3 };

// Entry (rounding & 1) + 2 * (acc & 3) of an 8-entry position table: every acc
// and rounding is served, the bits above those read being ignored.
constexpr int32_t halfPelIndex(int32_t acc, int32_t rounding) { return (rounding & 1) + 2 * (acc & 3); }

namespace halfpel {

// (a + b + 1 - R) >> 1 per byte. pavgb rounds up; rounding down drops the half
// it added where a + b is odd.
template <int R>
inline __m128i average2(__m128i a, __m128i b) {
    static_assert(R == 0 || R == 1);
    const __m128i up = _mm_avg_epu8(a, b);
    if constexpr (R == 0) return up;
    else return _mm_sub_epi8(up, _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// A pair sum a + b per byte held as 2 * half + odd (half = (a + b) >> 1, odd 0 or 1).
struct PairSum {
    __m128i half;
    __m128i odd;
};

inline PairSum pairSum(__m128i a, __m128i b) {
    const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1));
    return {_mm_sub_epi8(_mm_avg_epu8(a, b), odd), odd};
}

// (s + t + 2) >> 2 per byte, exactly, from the pair sums of two rows. With
// H = s.half + t.half and L = s.odd + t.odd the result is (H + 1 + (L == 2)) >> 1.
// t.half + (s.odd & t.odd) stays within a byte: an odd pair sums to at most
// 509, so its half is at most 254.
inline __m128i average4(PairSum s, PairSum t) {
    return _mm_avg_epu8(s.half, _mm_add_epi8(t.half, _mm_and_si128(s.odd, t.odd)));
}

}  // namespace halfpel

// The predicted rows of a block, top to bottom: next() returns the W (4, 8 or
// 16) predicted bytes of row 0 on its first call, of row 1 on the second, and so
// on, in the low W bytes of the register with bytes W..15 zero. Neighbours lie
// Dist (1 or 2) bytes on; R (0 or 1) is the rounding bit; rows are step bytes
// apart, step signed.
//
// Row y reads bytes 0..W-1 of source row y, plus bytes Dist..W-1+Dist at HF and
// HH, plus the same bytes of row y+1 at FH and HH, and nothing else. The
// vertical positions carry the lower row (or its pair sums) into the next call,
// so each source row is read once; they read row y+1 during the call for row y,
// which a caller writing into the source must allow for.
//
// To widen a prediction to 16-bit lanes: _mm_cvtepu8_epi16(v) gives samples
// 0..7 (all of them for W = 8, samples 0..3 and four zero lanes for W = 4) and
// _mm_unpackhi_epi8(v, _mm_setzero_si128()) samples 8..15 for W = 16. A residual
// row added with _mm_adds_epi16 and narrowed with _mm_packus_epi16 then gives
// clamp(p + e, 0, 255) for every signed 16-bit e. Two predictions average as
// (p + q + 1) >> 1 with _mm_avg_epu8.
template <int W, int Dist, HalfPel Pos, int R>
class HalfPelRows {
    static_assert(W == 4 || W == 8 || W == 16);
    static_assert(Dist == 1 || Dist == 2);
    static_assert(R == 0 || R == 1);

public:
    HalfPelRows(const uint8_t* pSrc, ptrdiff_t step) : src_(pSrc), step_(step) {
        if constexpr (Pos == HalfPel::FH) carry_ = load(pSrc);
        if constexpr (Pos == HalfPel::HH) carryPair_ = pairAt(pSrc);
    }

    __m128i next() {
        const uint8_t* row = src_ + step_ * y_;
        ++y_;
        if constexpr (Pos == HalfPel::FF) {
            return load(row);
        } else if constexpr (Pos == HalfPel::HF) {
            return flip(_mm_avg_epu8(load(row), load(row + Dist)));
        } else if constexpr (Pos == HalfPel::FH) {
            const __m128i below = load(src_ + step_ * y_);
            const __m128i v = flip(_mm_avg_epu8(carry_, below));
            carry_ = below;
            return v;
        } else {
            const halfpel::PairSum below = pairAt(src_ + step_ * y_);
            const __m128i v = flip(halfpel::average4(carryPair_, below));
            carryPair_ = below;
            return v;
        }
    }

    // At W = 8 and HF: rows y and y + 1 in bytes 0..7 and 8..15, then y += 2.
    __m128i nextPair()
        requires(W == 8 && Pos == HalfPel::HF)
    {
        const uint8_t* row = src_ + step_ * y_;
        y_ += 2;
        return flip(_mm_avg_epu8(loadPair(row), loadPair(row + Dist)));
    }

private:
    // Rounding down is rounding up on complemented samples: with s the sum of
    // n (2 or 4) samples, 255 - ((n * 255 - s + n / 2) >> log2 n) is
    // (s + n / 2 - 1) >> log2 n. So for R = 1 the half-sample positions
    // complement every sample read and the result. Bytes W..15, zero when
    // loaded, are zero again in the result.
    static constexpr bool kFlip = R == 1 && Pos != HalfPel::FF;
    static __m128i flip(__m128i v) {
        if constexpr (kFlip) return _mm_xor_si128(v, _mm_set1_epi8(-1));
        else return v;
    }
    static __m128i load(const uint8_t* p) { return flip(simd::loadBytes<W>(p)); }
    static halfpel::PairSum pairAt(const uint8_t* p) { return halfpel::pairSum(load(p), load(p + Dist)); }
    __m128i loadPair(const uint8_t* p) const { return flip(simd::load8Pair(p, step_)); }

    const uint8_t* src_;
    ptrdiff_t step_;
    ptrdiff_t y_ = 0;
    __m128i carry_{};
    halfpel::PairSum carryPair_{};
};

// The row predictor: the W predicted bytes of the row at pSrc (bytes W..15
// zero), reading what HalfPelRows names for row 0. Identical to the first
// next() of HalfPelRows, which block kernels use to walk consecutive rows.
template <int W, int Dist, HalfPel Pos, int R>
inline __m128i ownPredictHalfPelRow_8u(const uint8_t* pSrc, ptrdiff_t step) {
    return HalfPelRows<W, Dist, Pos, R>(pSrc, step).next();
}

// ---- Block copy kernels ----

// (pSrc, srcStep, pDst, dstStep), steps signed: writes the W x H prediction at
// pDst, exactly the block's bytes, reading what HalfPelRows names (W or W + 1
// columns of H or H + 1 rows). No alignment is needed; cannot fail.
using CopyKernel = void (*)(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep);

// Runs a block kernel over its H rows (a multiple of 4) in groups of four:
// rowValue(y) forms the bytes of rows y..y+3, in order, before store(y, v)
// writes them, so the loads of a group do not queue behind the group's stores.
template <int H, typename RowValue, typename Store>
[[gnu::always_inline]] inline void forRowsInFours(RowValue&& rowValue, Store&& store) {
    static_assert(H % 4 == 0);
#pragma GCC unroll 4
    for (int32_t y = 0; y < H; y += 4) {
        const __m128i v0 = rowValue(y), v1 = rowValue(y + 1), v2 = rowValue(y + 2), v3 = rowValue(y + 3);
        store(y, v0);
        store(y + 1, v1);
        store(y + 2, v2);
        store(y + 3, v3);
    }
}

// Always inlined where it is called by name (the full-sample copy exports);
// the tables hold its out-of-line form.
template <int W, int H, HalfPel Pos, int R>
[[gnu::always_inline]] inline void ownCopyHalfPel_8u_C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst,
                                                         int32_t dstStep) {
    HalfPelRows<W, 1, Pos, R> rows(pSrc, srcStep);
    if constexpr (W == 8 && Pos == HalfPel::HF) {
        // Two rows to a register: half the averaging work, shorter code.
#pragma GCC unroll 4
        for (int32_t y = 0; y < H; y += 4) {
            const __m128i v01 = rows.nextPair(), v23 = rows.nextPair();
            simd::store8(rowAt(pDst, dstStep, y), v01);
            simd::store8High(rowAt(pDst, dstStep, y + 1), v01);
            simd::store8(rowAt(pDst, dstStep, y + 2), v23);
            simd::store8High(rowAt(pDst, dstStep, y + 3), v23);
        }
    } else {
        forRowsInFours<H>([&](int32_t) { return rows.next(); },
                          [&](int32_t y, __m128i v) { simd::storeBytes<W>(rowAt(pDst, dstStep, y), v); });
    }
}

// An 8-entry position table, indexed halfPelIndex(acc, rounding), of a family
// whose kernel at a position and rounding is Of<Pos, R>::kernel; the
// full-sample kernel fills entries 0 and 1.
template <typename Kernel, template <HalfPel, int> class Of>
constexpr std::array<Kernel, 8> makeHalfPelTable() {
    return {Of<HalfPel::FF, 0>::kernel, Of<HalfPel::FF, 0>::kernel, Of<HalfPel::HF, 0>::kernel,
            Of<HalfPel::HF, 1>::kernel, Of<HalfPel::FH, 0>::kernel, Of<HalfPel::FH, 1>::kernel,
            Of<HalfPel::HH, 0>::kernel, Of<HalfPel::HH, 1>::kernel};
}

template <int W, int H>
struct CopyHalfPelOf {
    template <HalfPel Pos, int R>
    struct At {
        static constexpr CopyKernel kernel = ownCopyHalfPel_8u_C1R<W, H, Pos, R>;
    };
};

// A kernel as the tail of an export: inlined into a function of its own that
// starts a code line and returns 0, so that an export jumps to it and the
// kernel's return is the export's.
template <auto Kernel, typename... Args>
[[gnu::noinline]] QEV_LINE_ALIGNED StatusCode ownKernelTail(Args... args) {
    Kernel(args...);
    return QEV_OK;
}

template <template <HalfPel, int> class Of, typename... Args>
struct KernelTailOf {
    template <HalfPel Pos, int R>
    struct At {
        static constexpr StatusCode (*kernel)(Args...) = ownKernelTail<Of<Pos, R>::kernel, Args...>;
    };
};

// The tail of an export whose kernel at a position and rounding is
// Of<Pos, R>::kernel: that kernel of acc and rounding run on args, then 0. One
// jump through a table of tails: cheaper here than a chain of branches, and
// than a call and return.
template <template <HalfPel, int> class Of, typename... Args>
[[gnu::always_inline]] inline StatusCode ownRunHalfPelTail(int32_t acc, int32_t rounding, Args... args) {
    static constexpr auto tails =
        makeHalfPelTable<StatusCode (*)(Args...), KernelTailOf<Of, Args...>::template At>();
    return tails[halfPelIndex(acc, rounding)](args...);
}

// The body of an export taking (pSrc, srcStep, pDst, dstStep, acc, rounding)
// whose kernel at a position and rounding is Of<Pos, R>::kernel: -8 when pSrc
// or pDst is null, before anything is read or written, else that kernel of
// acc and rounding, then 0.
template <template <HalfPel, int> class Of>
[[gnu::always_inline]] inline StatusCode ownRunHalfPel(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst,
                                                       int32_t dstStep, int32_t acc, int32_t rounding) {
    if (!pSrc || !pDst) return QEV_ERR_NULL_PTR;
    return ownRunHalfPelTail<Of>(acc, rounding, pSrc, srcStep, pDst, dstStep);
}

// The kernels by name (the full-sample member of a size serves both roundings).
inline constexpr CopyKernel ownCopy16x16_8u_C1R = ownCopyHalfPel_8u_C1R<16, 16, HalfPel::FF, 0>;
inline constexpr CopyKernel ownCopy16x16HP_HF_R0_8u_C1R = ownCopyHalfPel_8u_C1R<16, 16, HalfPel::HF, 0>;
inline constexpr CopyKernel ownCopy16x16HP_HF_R1_8u_C1R = ownCopyHalfPel_8u_C1R<16, 16, HalfPel::HF, 1>;
inline constexpr CopyKernel ownCopy16x16HP_FH_R0_8u_C1R = ownCopyHalfPel_8u_C1R<16, 16, HalfPel::FH, 0>;
inline constexpr CopyKernel ownCopy16x16HP_FH_R1_8u_C1R = ownCopyHalfPel_8u_C1R<16, 16, HalfPel::FH, 1>;
inline constexpr CopyKernel ownCopy16x16HP_HH_R0_8u_C1R = ownCopyHalfPel_8u_C1R<16, 16, HalfPel::HH, 0>;
inline constexpr CopyKernel ownCopy16x16HP_HH_R1_8u_C1R = ownCopyHalfPel_8u_C1R<16, 16, HalfPel::HH, 1>;

inline constexpr CopyKernel ownCopy16x8_8u_C1R = ownCopyHalfPel_8u_C1R<16, 8, HalfPel::FF, 0>;
inline constexpr CopyKernel ownCopy16x8HP_HF_R0_8u_C1R = ownCopyHalfPel_8u_C1R<16, 8, HalfPel::HF, 0>;
inline constexpr CopyKernel ownCopy16x8HP_HF_R1_8u_C1R = ownCopyHalfPel_8u_C1R<16, 8, HalfPel::HF, 1>;
inline constexpr CopyKernel ownCopy16x8HP_FH_R0_8u_C1R = ownCopyHalfPel_8u_C1R<16, 8, HalfPel::FH, 0>;
inline constexpr CopyKernel ownCopy16x8HP_FH_R1_8u_C1R = ownCopyHalfPel_8u_C1R<16, 8, HalfPel::FH, 1>;
inline constexpr CopyKernel ownCopy16x8HP_HH_R0_8u_C1R = ownCopyHalfPel_8u_C1R<16, 8, HalfPel::HH, 0>;
inline constexpr CopyKernel ownCopy16x8HP_HH_R1_8u_C1R = ownCopyHalfPel_8u_C1R<16, 8, HalfPel::HH, 1>;

inline constexpr CopyKernel ownCopy8x8_8u_C1R = ownCopyHalfPel_8u_C1R<8, 8, HalfPel::FF, 0>;
inline constexpr CopyKernel ownCopy8x8HP_HF_R0_8u_C1R = ownCopyHalfPel_8u_C1R<8, 8, HalfPel::HF, 0>;
inline constexpr CopyKernel ownCopy8x8HP_HF_R1_8u_C1R = ownCopyHalfPel_8u_C1R<8, 8, HalfPel::HF, 1>;
inline constexpr CopyKernel ownCopy8x8HP_FH_R0_8u_C1R = ownCopyHalfPel_8u_C1R<8, 8, HalfPel::FH, 0>;
inline constexpr CopyKernel ownCopy8x8HP_FH_R1_8u_C1R = ownCopyHalfPel_8u_C1R<8, 8, HalfPel::FH, 1>;
inline constexpr CopyKernel ownCopy8x8HP_HH_R0_8u_C1R = ownCopyHalfPel_8u_C1R<8, 8, HalfPel::HH, 0>;
inline constexpr CopyKernel ownCopy8x8HP_HH_R1_8u_C1R = ownCopyHalfPel_8u_C1R<8, 8, HalfPel::HH, 1>;

inline constexpr CopyKernel ownCopy8x4_8u_C1R = ownCopyHalfPel_8u_C1R<8, 4, HalfPel::FF, 0>;
inline constexpr CopyKernel ownCopy8x4HP_HF_R0_8u_C1R = ownCopyHalfPel_8u_C1R<8, 4, HalfPel::HF, 0>;
inline constexpr CopyKernel ownCopy8x4HP_HF_R1_8u_C1R = ownCopyHalfPel_8u_C1R<8, 4, HalfPel::HF, 1>;
inline constexpr CopyKernel ownCopy8x4HP_FH_R0_8u_C1R = ownCopyHalfPel_8u_C1R<8, 4, HalfPel::FH, 0>;
inline constexpr CopyKernel ownCopy8x4HP_FH_R1_8u_C1R = ownCopyHalfPel_8u_C1R<8, 4, HalfPel::FH, 1>;
inline constexpr CopyKernel ownCopy8x4HP_HH_R0_8u_C1R = ownCopyHalfPel_8u_C1R<8, 4, HalfPel::HH, 0>;
inline constexpr CopyKernel ownCopy8x4HP_HH_R1_8u_C1R = ownCopyHalfPel_8u_C1R<8, 4, HalfPel::HH, 1>;

// 4x8 (4 columns, 8 rows): the quarter blocks of the 8x8 overlapped motion
// compensation. A row reads 4 bytes, 5 at HF and HH.
inline constexpr CopyKernel ownCopy4x8_8u_C1R = ownCopyHalfPel_8u_C1R<4, 8, HalfPel::FF, 0>;
inline constexpr CopyKernel ownCopy4x8HP_HF_R0_8u_C1R = ownCopyHalfPel_8u_C1R<4, 8, HalfPel::HF, 0>;
inline constexpr CopyKernel ownCopy4x8HP_HF_R1_8u_C1R = ownCopyHalfPel_8u_C1R<4, 8, HalfPel::HF, 1>;
inline constexpr CopyKernel ownCopy4x8HP_FH_R0_8u_C1R = ownCopyHalfPel_8u_C1R<4, 8, HalfPel::FH, 0>;
inline constexpr CopyKernel ownCopy4x8HP_FH_R1_8u_C1R = ownCopyHalfPel_8u_C1R<4, 8, HalfPel::FH, 1>;
inline constexpr CopyKernel ownCopy4x8HP_HH_R0_8u_C1R = ownCopyHalfPel_8u_C1R<4, 8, HalfPel::HH, 0>;
inline constexpr CopyKernel ownCopy4x8HP_HH_R1_8u_C1R = ownCopyHalfPel_8u_C1R<4, 8, HalfPel::HH, 1>;

// The tables of the half-sample copy exports, one per size.
inline constexpr std::array<CopyKernel, 8> Copy16x16HPTable_8u_C1R =
    makeHalfPelTable<CopyKernel, CopyHalfPelOf<16, 16>::At>();
inline constexpr std::array<CopyKernel, 8> Copy16x8HPTable_8u_C1R =
    makeHalfPelTable<CopyKernel, CopyHalfPelOf<16, 8>::At>();
inline constexpr std::array<CopyKernel, 8> Copy8x8HPTable_8u_C1R = makeHalfPelTable<CopyKernel, CopyHalfPelOf<8, 8>::At>();
inline constexpr std::array<CopyKernel, 8> Copy8x4HPTable_8u_C1R = makeHalfPelTable<CopyKernel, CopyHalfPelOf<8, 4>::At>();
// The 4x8 family has no export of its own; its table serves the 8x8 overlapped
// motion compensation.
inline constexpr std::array<CopyKernel, 8> Copy4x8HPTable_8u_C1R = makeHalfPelTable<CopyKernel, CopyHalfPelOf<4, 8>::At>();

// The implementations of the copy exports (mc/halfpel_copy.cpp), for families
// that call them directly and keep their status codes.
namespace impl {
decltype(::qeviCopy16x16HP_8u_C1R) qeviCopy16x16HP_8u_C1R;
decltype(::qeviCopy16x8HP_8u_C1R) qeviCopy16x8HP_8u_C1R;
decltype(::qeviCopy8x8HP_8u_C1R) qeviCopy8x8HP_8u_C1R;
decltype(::qeviCopy8x4HP_8u_C1R) qeviCopy8x4HP_8u_C1R;
decltype(::qeviCopy16x16_8u_C1R) qeviCopy16x16_8u_C1R;
decltype(::qeviCopy8x8_8u_C1R) qeviCopy8x8_8u_C1R;
}  // namespace impl

}  // namespace qev
