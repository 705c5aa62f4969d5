// Single-block and sub-block SAD kernels: 8-bit blocks at full- and
// half-sample positions, 16-bit blocks, interleaved U/V blocks, and the
// per-sub-block SADs of a 16x16 block, with the four-entry position tables.
//
// 8-bit predictions come from HalfPelRows at rounding 0 (halves up, exact at
// HH); 16-bit ones from HalfPelRows16u. Every kernel reads the block, plus the
// column and row its position needs, and nothing else; none needs alignment.
#pragma once

#include <smmintrin.h>

#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "frame/common.h"
#include "frame/simd.h"
#include "mc/halfpel_kernels.h"
#include "me/halfpel_rows_16u.h"

namespace qev {

// ---- Positions ----

// Table index of a McType: (mcType >> 2) & 3, in the order FF (0), FH (4),
// HF (8), HH (12). Values outside 0..15 act as the code with the same two bits.
constexpr int32_t sadPositionIndex(int32_t mcType) { return (mcType >> 2) & 3; }

// Runs f.template operator()<Pos>() for the position of mcType: a switch on
// the index, so that the exports call the kernel of the position directly.
template <typename F>
[[gnu::always_inline]] inline decltype(auto) atSadPosition(int32_t mcType, F&& f) {
    const int32_t index = sadPositionIndex(mcType);
    if (index == 0) [[likely]]
        return f.template operator()<HalfPel::FF>();
    switch (index) {
        case 1:
            return f.template operator()<HalfPel::FH>();
        case 2:
            return f.template operator()<HalfPel::HF>();
        default:
            return f.template operator()<HalfPel::HH>();
    }
}

// A four-entry table in index order of a family whose kernel at a position is
// Of<Pos>::kernel.
template <typename Kernel, template <HalfPel> class Of>
constexpr std::array<Kernel, 4> makeSadTable() {
    return {Of<HalfPel::FF>::kernel, Of<HalfPel::FH>::kernel, Of<HalfPel::HF>::kernel, Of<HalfPel::HH>::kernel};
}

namespace sad {

// The rows of a block, W bytes each, top to bottom, with aligned 16-byte loads
// where Aligned says the block and its step allow them.
template <int W, bool Aligned>
class BlockRows {
public:
    BlockRows(const uint8_t* p, int32_t step) : p_(p), step_(step) {}
    __m128i next() {
        const uint8_t* row = p_;
        p_ += step_;
        if constexpr (Aligned && W == 16) return _mm_load_si128(reinterpret_cast<const __m128i*>(row));
        else return simd::loadBytes<W>(row);
    }

private:
    const uint8_t* p_;
    ptrdiff_t step_;
};

// The sum of the two 64-bit lanes of a psadbw accumulator.
inline int32_t sumLanes64(__m128i acc) { return _mm_cvtsi128_si32(_mm_add_epi32(acc, _mm_unpackhi_epi64(acc, acc))); }

// |a - b| per unsigned 16-bit lane, summed into 32-bit pair lanes with a bias:
// pmaddwd of (|a - b| - 32768) adds d0 + d1 - 65536 to each lane, exactly for
// every difference; the caller removes 65536 per pair.
inline __m128i biasedPairSums16u(__m128i a, __m128i b) {
    const __m128i d = _mm_sub_epi16(_mm_max_epu16(a, b), _mm_min_epu16(a, b));
    return _mm_madd_epi16(_mm_xor_si128(d, _mm_set1_epi16(-32768)), _mm_set1_epi16(1));
}
constexpr int32_t kPairBias = 65536;

}  // namespace sad

// ---- 8-bit single-block SADs ----

// The SAD of the W x H current block at pSrc against the reference at pRef
// predicted at Pos; W = 4, 8 or 16. One psadbw per 16-byte row, 8-byte row or
// pair of 4-byte rows: narrow rows sit in the low bytes with zeros above, so
// only the low lane sums them. Exact: the largest total, 65,280, fits the lanes.
template <int W, int H, HalfPel Pos, bool AlignedSrc = false>
[[gnu::always_inline]] inline int32_t ownSADBlock_8u(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                     int32_t refStep) {
    constexpr int kRowsPerSad = W == 4 ? 2 : 1;
    sad::BlockRows<W, AlignedSrc> src(pSrc, srcStep);
    // Full-sample rows are plain rows.
    std::conditional_t<Pos == HalfPel::FF, sad::BlockRows<W, false>, HalfPelRows<W, 1, Pos, 0>> ref(pRef, refStep);
    auto rowsOf = [](auto& rows) {
        const __m128i r0 = rows.next();
        if constexpr (kRowsPerSad == 2) return _mm_unpacklo_epi32(r0, rows.next());
        else return r0;
    };
    __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 16
    for (int32_t y = 0; y < H; y += kRowsPerSad) {
        // The current rows as the second operand, which an aligned load can be folded into.
        const __m128i r = rowsOf(ref);
        acc = _mm_add_epi32(acc, _mm_sad_epu8(r, rowsOf(src)));
    }
    if constexpr (W == 16) return sad::sumLanes64(acc);
    else return _mm_cvtsi128_si32(acc);
}

// The full-sample W x H SAD (W = 4, 8 or 16, H a multiple of 4), laid out for
// short code: four rows at a time at offsets 0, step, 2 step and 3 step from
// one pointer per block, which then moves on by four rows. 16-byte rows take
// one psadbw each (the current row as its memory operand when AlignedSrc),
// 8-byte rows two to a register, 4-byte rows two to a register's low half.
// Two accumulators keep the adds independent.
template <int W, int H, bool AlignedSrc>
[[gnu::always_inline]] inline int32_t ownSADFull_8u(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                    int32_t refStep) {
    static_assert(H % 4 == 0);
    const ptrdiff_t ss = srcStep, rs = refStep, ss3 = 3 * ss, rs3 = 3 * rs;
    // Row k of the group at q, with row k + 1 for narrow rows.
    auto rows = [](const uint8_t* q, ptrdiff_t step, ptrdiff_t step3, int k, bool aligned) {
        const uint8_t* a = k == 3 ? q + step3 : q + step * k;
        if constexpr (W == 16) {
            return aligned ? _mm_load_si128(reinterpret_cast<const __m128i*>(a)) : simd::load16(a);
        } else if constexpr (W == 8) {
            const uint8_t* b = k == 2 ? q + step3 : q + step;
            return simd::load8Two(a, b);
        } else {
            const uint8_t* b = k == 2 ? q + step3 : q + step;
            return _mm_unpacklo_epi32(simd::load4(a), simd::load4(b));
        }
    };
    constexpr int kStride = W == 16 ? 1 : 2;
    __m128i acc[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
    int n = 0;
#pragma GCC unroll 4
    for (int32_t y = 0; y < H; y += 4) {
#pragma GCC unroll 4
        for (int k = 0; k < 4; k += kStride) {
            const __m128i r = rows(pRef, rs, rs3, k, false);
            acc[n & 1] = _mm_add_epi32(acc[n & 1], _mm_sad_epu8(r, rows(pSrc, ss, ss3, k, AlignedSrc)));
            ++n;
        }
        if (y + 4 < H) {
            // Opaque to the compiler between the two adds, so that the rows keep
            // their base-plus-offset forms and no register holds four steps.
            pSrc += ss3;
            pRef += rs3;
            asm("" : "+r"(pSrc), "+r"(pRef));
            pSrc += ss;
            pRef += rs;
            asm("" : "+r"(pSrc), "+r"(pRef));
        }
    }
    const __m128i sum = _mm_add_epi32(acc[0], acc[1]);
    if constexpr (W == 4) return _mm_cvtsi128_si32(sum);
    else return sad::sumLanes64(sum);
}

// ownSADBlock_8u out of line, writing its result. It returns QEV_OK so that
// the exports can end in a jump to it.
template <int W, int H, HalfPel Pos, bool AlignedSrc>
[[gnu::noinline]] QEV_NO_SLSR StatusCode ownSADBlockTo_8u(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                          int32_t refStep, int32_t* pSAD) {
    if constexpr (Pos == HalfPel::FF) *pSAD = ownSADFull_8u<W, H, AlignedSrc>(pSrc, srcStep, pRef, refStep);
    else *pSAD = ownSADBlock_8u<W, H, Pos, AlignedSrc>(pSrc, srcStep, pRef, refStep);
    return QEV_OK;
}

// The kernel of the SAD exports. The 16-wide blocks read the current rows with
// aligned loads when pSrc and srcStep are multiples of 16 (same result). The
// full-sample kernel (for 16-wide blocks its aligned form) is inlined into the
// export, the most frequent call of a motion search; the others are reached
// by a jump.
template <int W, int H, HalfPel Pos>
[[gnu::always_inline]] inline StatusCode ownSAD_8u32s(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                      int32_t refStep, int32_t* pSAD) {
    constexpr bool kWide = W == 16;
    const bool alignedSrc = kWide && ((reinterpret_cast<uintptr_t>(pSrc) | static_cast<uint32_t>(srcStep)) & 15) == 0;
    if constexpr (Pos == HalfPel::FF) {
        if (!kWide || alignedSrc) [[likely]] {
            *pSAD = ownSADFull_8u<W, H, kWide>(pSrc, srcStep, pRef, refStep);
            return QEV_OK;
        }
    } else if (alignedSrc) {
        return ownSADBlockTo_8u<W, H, Pos, kWide>(pSrc, srcStep, pRef, refStep, pSAD);
    }
    return ownSADBlockTo_8u<W, H, Pos, false>(pSrc, srcStep, pRef, refStep, pSAD);
}

// ---- 16-bit single-block SADs ----

// The SAD of the W x W (16, 8 or 4) block of 16-bit samples, exact for every
// sample value: |S - P| in 16 bits, summed in 32 (at most 16,776,960).
template <int W, HalfPel Pos>
[[gnu::always_inline]] inline int32_t ownSADBlock_16u(const uint16_t* pSrc, int32_t srcStep, const uint16_t* pRef,
                                                      int32_t refStep) {
    static_assert(W == 4 || W == 8 || W == 16);
    __m128i acc = _mm_setzero_si128();
    if constexpr (W == 4) {
        HalfPelRows16u<4, HalfPel::FF> src(pSrc, srcStep);
        HalfPelRows16u<4, Pos> ref(pRef, refStep);
#pragma GCC unroll 2
        for (int32_t y = 0; y < 4; y += 2) {
            const __m128i s0 = src.next();
            const __m128i s = _mm_unpacklo_epi64(s0, src.next());
            const __m128i p0 = ref.next();
            acc = _mm_add_epi32(acc, sad::biasedPairSums16u(s, _mm_unpacklo_epi64(p0, ref.next())));
        }
    } else {
        HalfPelRows16u<8, HalfPel::FF> src(pSrc, srcStep);
        HalfPelRows16u<8, Pos> ref(pRef, refStep);
        if constexpr (W == 8) {
#pragma GCC unroll 8
            for (int32_t y = 0; y < 8; ++y) acc = _mm_add_epi32(acc, sad::biasedPairSums16u(src.next(), ref.next()));
        } else {
            // A 16-wide row is two independent 8-wide halves.
            HalfPelRows16u<8, HalfPel::FF> srcR(pSrc + 8, srcStep);
            HalfPelRows16u<8, Pos> refR(pRef + 8, refStep);
#pragma GCC unroll 16
            for (int32_t y = 0; y < 16; ++y) {
                acc = _mm_add_epi32(acc, sad::biasedPairSums16u(src.next(), ref.next()));
                acc = _mm_add_epi32(acc, sad::biasedPairSums16u(srcR.next(), refR.next()));
            }
        }
    }
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
    const uint32_t biased = static_cast<uint32_t>(_mm_cvtsi128_si32(acc));
    return static_cast<int32_t>(biased + static_cast<uint32_t>(W * W / 2 * sad::kPairBias));
}

template <int W, HalfPel Pos>
[[gnu::noinline]] StatusCode ownSAD_16u32s(const uint16_t* pSrc, int32_t srcStep, const uint16_t* pRef, int32_t refStep,
                                           int32_t* pSAD) {
    *pSAD = ownSADBlock_16u<W, Pos>(pSrc, srcStep, pRef, refStep);
    return QEV_OK;
}

// ---- Interleaved U/V 8x8 SADs ----

// U and V SADs of an 8x8 block of U/V pairs (16 bytes a row): both planes are
// predicted together on whole rows (neighbours two bytes on), then each row
// is split into its U half and its V half for one psadbw. Steps are at least 1.
template <HalfPel Pos>
[[gnu::noinline]] StatusCode ownSAD8x8C2_8u32s(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                               int32_t refStep, int32_t* pSADU, int32_t* pSADV) {
    const __m128i split = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    sad::BlockRows<16, false> src(pSrc, srcStep);
    HalfPelRows<16, 2, Pos, 0> ref(pRef, refStep);
    __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int32_t y = 0; y < 8; ++y) {
        const __m128i s = _mm_shuffle_epi8(src.next(), split);
        acc = _mm_add_epi32(acc, _mm_sad_epu8(s, _mm_shuffle_epi8(ref.next(), split)));
    }
    *pSADU = _mm_cvtsi128_si32(acc);
    *pSADV = _mm_extract_epi32(acc, 2);
    return QEV_OK;
}

// ---- Kernels by name and the position tables ----

// The kernels return QEV_OK, so that an export can end in a jump to one.
using SadKernel_8u32s = StatusCode (*)(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                       int32_t* pSAD);
using SadKernel_16u32s = StatusCode (*)(const uint16_t* pSrc, int32_t srcStep, const uint16_t* pRef, int32_t refStep,
                                        int32_t* pSAD);
using SadKernel_8u32s_C2R = StatusCode (*)(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef, int32_t refStep,
                                           int32_t* pSADU, int32_t* pSADV);

template <int W, int H>
struct Sad8uOf {
    template <HalfPel Pos>
    struct At {
        static constexpr SadKernel_8u32s kernel = ownSAD_8u32s<W, H, Pos>;
    };
};
template <int W>
struct Sad16uOf {
    template <HalfPel Pos>
    struct At {
        static constexpr SadKernel_16u32s kernel = ownSAD_16u32s<W, Pos>;
    };
};
template <HalfPel Pos>
struct SadC2Of {
    static constexpr SadKernel_8u32s_C2R kernel = ownSAD8x8C2_8u32s<Pos>;
};

inline constexpr SadKernel_8u32s ownSAD16x16_FF_8u32s = ownSAD_8u32s<16, 16, HalfPel::FF>;
inline constexpr SadKernel_8u32s ownSAD16x16_FH_8u32s = ownSAD_8u32s<16, 16, HalfPel::FH>;
inline constexpr SadKernel_8u32s ownSAD16x16_HF_8u32s = ownSAD_8u32s<16, 16, HalfPel::HF>;
inline constexpr SadKernel_8u32s ownSAD16x16_HH_8u32s = ownSAD_8u32s<16, 16, HalfPel::HH>;
inline constexpr SadKernel_8u32s ownSAD16x8_FF_8u32s = ownSAD_8u32s<16, 8, HalfPel::FF>;
inline constexpr SadKernel_8u32s ownSAD16x8_FH_8u32s = ownSAD_8u32s<16, 8, HalfPel::FH>;
inline constexpr SadKernel_8u32s ownSAD16x8_HF_8u32s = ownSAD_8u32s<16, 8, HalfPel::HF>;
inline constexpr SadKernel_8u32s ownSAD16x8_HH_8u32s = ownSAD_8u32s<16, 8, HalfPel::HH>;
inline constexpr SadKernel_8u32s ownSAD8x8_FF_8u32s = ownSAD_8u32s<8, 8, HalfPel::FF>;
inline constexpr SadKernel_8u32s ownSAD8x8_FH_8u32s = ownSAD_8u32s<8, 8, HalfPel::FH>;
inline constexpr SadKernel_8u32s ownSAD8x8_HF_8u32s = ownSAD_8u32s<8, 8, HalfPel::HF>;
inline constexpr SadKernel_8u32s ownSAD8x8_HH_8u32s = ownSAD_8u32s<8, 8, HalfPel::HH>;
inline constexpr SadKernel_16u32s ownSAD16x16_FF_16u32s = ownSAD_16u32s<16, HalfPel::FF>;
inline constexpr SadKernel_16u32s ownSAD16x16_FH_16u32s = ownSAD_16u32s<16, HalfPel::FH>;
inline constexpr SadKernel_16u32s ownSAD16x16_HF_16u32s = ownSAD_16u32s<16, HalfPel::HF>;
inline constexpr SadKernel_16u32s ownSAD16x16_HH_16u32s = ownSAD_16u32s<16, HalfPel::HH>;
inline constexpr SadKernel_16u32s ownSAD8x8_FF_16u32s = ownSAD_16u32s<8, HalfPel::FF>;
inline constexpr SadKernel_16u32s ownSAD8x8_FH_16u32s = ownSAD_16u32s<8, HalfPel::FH>;
inline constexpr SadKernel_16u32s ownSAD8x8_HF_16u32s = ownSAD_16u32s<8, HalfPel::HF>;
inline constexpr SadKernel_16u32s ownSAD8x8_HH_16u32s = ownSAD_16u32s<8, HalfPel::HH>;
inline constexpr SadKernel_16u32s ownSAD4x4_FF_16u32s = ownSAD_16u32s<4, HalfPel::FF>;
inline constexpr SadKernel_16u32s ownSAD4x4_FH_16u32s = ownSAD_16u32s<4, HalfPel::FH>;
inline constexpr SadKernel_16u32s ownSAD4x4_HF_16u32s = ownSAD_16u32s<4, HalfPel::HF>;
inline constexpr SadKernel_16u32s ownSAD4x4_HH_16u32s = ownSAD_16u32s<4, HalfPel::HH>;

// The position tables of the seven exports, in index order. The exports reach
// the same kernels through atSadPosition.
inline constexpr std::array<SadKernel_8u32s, 4> SAD16x16Table_8u32s =
    makeSadTable<SadKernel_8u32s, Sad8uOf<16, 16>::At>();
inline constexpr std::array<SadKernel_8u32s, 4> SAD16x8Table_8u32s =
    makeSadTable<SadKernel_8u32s, Sad8uOf<16, 8>::At>();
inline constexpr std::array<SadKernel_8u32s, 4> SAD8x8Table_8u32s = makeSadTable<SadKernel_8u32s, Sad8uOf<8, 8>::At>();
inline constexpr std::array<SadKernel_16u32s, 4> SAD16x16Table_16u32s =
    makeSadTable<SadKernel_16u32s, Sad16uOf<16>::At>();
inline constexpr std::array<SadKernel_16u32s, 4> SAD8x8Table_16u32s = makeSadTable<SadKernel_16u32s, Sad16uOf<8>::At>();
inline constexpr std::array<SadKernel_16u32s, 4> SAD4x4Table_16u32s = makeSadTable<SadKernel_16u32s, Sad16uOf<4>::At>();
// The interleaved family: member i is the kernel at position index i.
inline constexpr std::array<SadKernel_8u32s_C2R, 4> ownSAD8x8_8u32s_C2R =
    makeSadTable<SadKernel_8u32s_C2R, SadC2Of>();

// ---- Sub-block SADs of a 16x16 block ----

// The sixteen 4x4 SADs in raster order: per row of sub-blocks, the byte
// differences of four rows summed in pairs (pmaddubsw, at most 2,040 a lane),
// then the pairs of each 4-wide column group (at most 4,080).
[[gnu::always_inline]] inline void ownSAD16x16Blocks4x4_8u16u(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                              int32_t refStep, uint16_t* pDst) {
    __m128i groups[4];
#pragma GCC unroll 4
    for (int32_t i = 0; i < 4; ++i) {
        __m128i pairs = _mm_setzero_si128();
#pragma GCC unroll 4
        for (int32_t r = 0; r < 4; ++r) {
            const __m128i s = simd::load16(rowAt(pSrc, srcStep, 4 * i + r));
            const __m128i p = simd::load16(rowAt(pRef, refStep, 4 * i + r));
            const __m128i d = _mm_or_si128(_mm_subs_epu8(s, p), _mm_subs_epu8(p, s));
            pairs = _mm_add_epi16(pairs, _mm_maddubs_epi16(d, _mm_set1_epi8(1)));
        }
        groups[i] = _mm_madd_epi16(pairs, _mm_set1_epi16(1));
    }
    simd::store16(pDst, _mm_packs_epi32(groups[0], groups[1]));
    simd::store16(pDst + 8, _mm_packs_epi32(groups[2], groups[3]));
}

// The four 8x8 SADs, top-left, top-right, bottom-left, bottom-right: psadbw of
// row y into the top pair and of row y + 8 into the bottom pair.
[[gnu::always_inline]] inline void ownSAD16x16Blocks8x8_8u16u(const uint8_t* pSrc, int32_t srcStep, const uint8_t* pRef,
                                                              int32_t refStep, uint16_t* pDst) {
    __m128i top = _mm_setzero_si128(), bottom = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int32_t y = 0; y < 8; ++y) {
        top = _mm_add_epi32(top,
                            _mm_sad_epu8(simd::load16(rowAt(pSrc, srcStep, y)), simd::load16(rowAt(pRef, refStep, y))));
        bottom = _mm_add_epi32(
            bottom, _mm_sad_epu8(simd::load16(rowAt(pSrc, srcStep, y + 8)), simd::load16(rowAt(pRef, refStep, y + 8))));
    }
    // Words TL 0 TR 0 BL 0 BR 0, read as 32-bit lanes TL TR BL BR (all below 16,321).
    const __m128i quarters = _mm_packs_epi32(top, bottom);
    simd::store8(pDst, _mm_packs_epi32(quarters, quarters));
}

// The sub-block SADs of a 16x16 block of 16-bit samples, Sub = 4 (sixteen
// 4x4 blocks) or 8 (four quarters), exact in 32 bits. Rows are (step >> 1)
// samples apart: an odd byte step acts as the even step below it.
template <int Sub>
[[gnu::always_inline]] inline void ownSAD16x16Blocks_16u32u(const uint16_t* pSrc, int32_t srcStep, const uint16_t* pRef,
                                                            int32_t refStep, uint32_t* pDst) {
    static_assert(Sub == 4 || Sub == 8);
    const int32_t srcSamples = srcStep >> 1, refSamples = refStep >> 1;
    // Biased 32-bit pair sums of the left and right halves of rows y0 .. y0 + rows - 1.
    auto halves = [&](int32_t y0, int32_t rows, __m128i& left, __m128i& right) {
        left = right = _mm_setzero_si128();
        for (int32_t y = y0; y < y0 + rows; ++y) {
            const uint16_t* s = rowAt(pSrc, srcSamples, y);
            const uint16_t* p = rowAt(pRef, refSamples, y);
            left = _mm_add_epi32(left, sad::biasedPairSums16u(simd::load16(s), simd::load16(p)));
            right = _mm_add_epi32(right, sad::biasedPairSums16u(simd::load16(s + 8), simd::load16(p + 8)));
        }
    };
    if constexpr (Sub == 4) {
        const __m128i bias = _mm_set1_epi32(16 / 2 * sad::kPairBias);
#pragma GCC unroll 4
        for (int32_t i = 0; i < 4; ++i) {
            __m128i left, right;
            halves(4 * i, 4, left, right);
            simd::store16(pDst + 4 * i, _mm_add_epi32(_mm_hadd_epi32(left, right), bias));
        }
    } else {
        __m128i tl, tr, bl, br;
        halves(0, 8, tl, tr);
        halves(8, 8, bl, br);
        const __m128i sums = _mm_hadd_epi32(_mm_hadd_epi32(tl, tr), _mm_hadd_epi32(bl, br));
        simd::store16(pDst, _mm_add_epi32(sums, _mm_set1_epi32(64 / 2 * sad::kPairBias)));
    }
}

}  // namespace qev
