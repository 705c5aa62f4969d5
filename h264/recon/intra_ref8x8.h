// Neighbour gathering of the luma intra predictors for 8-bit and 16-bit
// samples: columns of the left neighbours, and the reference samples of an
// 8x8 block with the filter of clause 8.3.2.2.1. Steps count samples of S
// (bytes for 8-bit planes).
#pragma once

#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "frame/simd.h"
#include "h264/recon/mb_common.h"

namespace qev {

// Eight 8-bit samples of a column, sample i in byte i. The bytes are merged in
// general registers as a tree, which keeps the loads independent (a chain of
// byte inserts would serialise them).
inline uint64_t ownGatherColumn8_8u(const uint8_t* c, ptrdiff_t s) {
    const uint64_t b01 = uint64_t(c[0]) | uint64_t(c[s]) << 8;
    const uint64_t b23 = uint64_t(c[2 * s]) | uint64_t(c[3 * s]) << 8;
    const uint64_t b45 = uint64_t(c[4 * s]) | uint64_t(c[5 * s]) << 8;
    const uint64_t b67 = uint64_t(c[6 * s]) | uint64_t(c[7 * s]) << 8;
    return (b01 | b23 << 16) | (b45 | b67 << 16) << 32;
}

// Four 16-bit samples of a column, sample i in bits 16i..16i+15.
inline uint64_t ownGatherColumn4_16u(const uint16_t* c, ptrdiff_t s) {
    return (uint64_t(c[0]) | uint64_t(c[s]) << 16) | (uint64_t(c[2 * s]) | uint64_t(c[3 * s]) << 16) << 32;
}

// Eight samples of a column in the low lanes of one register (the low 8 bytes
// for 8-bit samples, the whole register for 16-bit ones).
template <typename S>
inline __m128i ownLoadColumn8(const S* c, ptrdiff_t s) {
    if constexpr (sizeof(S) == 1)
        return _mm_cvtsi64_si128(static_cast<int64_t>(ownGatherColumn8_8u(c, s)));
    else
        return _mm_set_epi64x(static_cast<int64_t>(ownGatherColumn4_16u(c + 4 * s, s)),
                              static_cast<int64_t>(ownGatherColumn4_16u(c, s)));
}

// (a + 2b + c + 2) >> 2 in every lane, exact for any unsigned sample: floor((a
// + c) / 2), then a rounding average with b. When a + c is odd the two forms
// differ by 1/4 before the shift, which never crosses a multiple of 4.
template <typename S>
inline __m128i ownAvg3(__m128i a, __m128i b, __m128i c) {
    if constexpr (sizeof(S) == 1) {
        return simd::avg3_8u(a, b, c);
    } else {
        const __m128i floorAC =
            _mm_sub_epi16(_mm_avg_epu16(a, c), _mm_and_si128(_mm_xor_si128(a, c), _mm_set1_epi16(1)));
        return _mm_avg_epu16(floorAC, b);
    }
}

template <typename S>
inline __m128i ownSet1(S v) {
    if constexpr (sizeof(S) == 1) return _mm_set1_epi8(static_cast<char>(v));
    else return _mm_set1_epi16(static_cast<int16_t>(v));
}

// Filtered neighbours of one 8x8 block: [0] p'[-1, -1], [1..16] p'[0..15, -1]
// (8 above, 8 above-right), [17..24] p'[-1, 0..7].
template <typename S = uint8_t>
struct Intra8x8RefSamples {
    S samples[25];
};

// Gathers the neighbours of the 8x8 block at pBlock by IntraAvailableFlags,
// substituting fill (or p[7, -1] repeated for a missing above-right run), and
// applies the reference-sample filter of clause 8.3.2.2.1 to the available
// ones. Reads only the neighbours that the flags mark available.
template <typename S>
[[gnu::always_inline]] inline void ownGetIntra8x8RefSamples(Intra8x8RefSamples<S>* pRef, const S* pBlock,
                                                            int32_t step, int32_t availability, S fill) {
    static_assert(std::is_same_v<S, uint8_t> || std::is_same_v<S, uint16_t>);
    constexpr int B = sizeof(S);
    constexpr int kRegs = B;  // registers holding the 16 samples of the row above
    const ptrdiff_t s = step;
    const bool haveTop = (availability & avail::kTop) != 0;
    const bool haveLeft = (availability & avail::kLeft) != 0;
    const bool haveCorner = (availability & avail::kTopLeft) != 0;
    const bool haveTopRight = (availability & avail::kTopRight) != 0;
    const S* above = pBlock - s;
    const __m128i fillRun = ownSet1<S>(fill);

    // Unfiltered samples t: a missing row or column is the fill value, a
    // missing above-right run repeats t[7, -1].
    const __m128i top = haveTop ? simd::loadBytes<8 * B>(above) : fillRun;
    __m128i topRight;
    if (haveTopRight) topRight = simd::loadBytes<8 * B>(above + 8);
    else if constexpr (B == 1) topRight = _mm_shuffle_epi8(top, _mm_set1_epi8(7));
    else topRight = _mm_shuffle_epi8(top, _mm_set1_epi16(0x0F0E));
    __m128i t[kRegs];
    if constexpr (B == 1) {
        t[0] = _mm_unpacklo_epi64(top, topRight);
    } else {
        t[0] = top;
        t[1] = topRight;
    }
    const __m128i l = haveLeft ? ownLoadColumn8(pBlock - 1, s) : fillRun;
    const S corner = haveCorner ? above[-1] : fill;
    const S t0 = static_cast<S>(_mm_cvtsi128_si32(top));
    const S l0 = static_cast<S>(_mm_cvtsi128_si32(l));

    // The first sample of the row (column) takes the corner as its outer
    // neighbour when the corner is available, else itself ((3 t0 + t1 + 2) >> 2);
    // the last repeats itself ((t14 + 3 t15 + 2) >> 2).
    auto withFirst = [](__m128i v, S first) {
        if constexpr (B == 1) return _mm_insert_epi8(_mm_slli_si128(v, 1), first, 0);
        else return _mm_insert_epi16(_mm_slli_si128(v, 2), first, 0);
    };
    __m128i tf[kRegs];
    for (int r = 0; r < kRegs; ++r) tf[r] = t[r];
    if (haveTop) {
        const S first = haveCorner ? corner : t0;
        __m128i prev[kRegs], next[kRegs];
        prev[0] = withFirst(t[0], first);
        if constexpr (kRegs == 2) {
            prev[1] = _mm_alignr_epi8(t[1], t[0], 14);
            next[0] = _mm_alignr_epi8(t[1], t[0], 2);
        }
        next[kRegs - 1] = _mm_alignr_epi8(_mm_srli_si128(t[kRegs - 1], 16 - B), t[kRegs - 1], B);
        for (int r = 0; r < kRegs; ++r) tf[r] = ownAvg3<S>(prev[r], t[r], next[r]);
    }
    __m128i lf = l;
    if (haveLeft) {
        const __m128i prev = withFirst(l, haveCorner ? corner : l0);
        // The column shifted down one sample, the last repeated.
        const __m128i down = B == 1 ? _mm_setr_epi8(1, 2, 3, 4, 5, 6, 7, 7, -1, -1, -1, -1, -1, -1, -1, -1)
                                    : _mm_setr_epi8(2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 14, 15);
        const __m128i next = _mm_shuffle_epi8(l, down);
        lf = ownAvg3<S>(prev, l, next);
    }
    S cornerFiltered = corner;
    if (haveCorner) {
        const uint32_t below = haveLeft ? l0 : corner;
        const uint32_t right = haveTop ? t0 : corner;
        cornerFiltered = static_cast<S>((below + 2u * corner + right + 2u) >> 2);
    }

    pRef->samples[0] = cornerFiltered;
    for (int r = 0; r < kRegs; ++r) simd::store16(pRef->samples + 1 + 16 / B * r, tf[r]);
    simd::storeBytes<8 * B>(pRef->samples + 17, lf);
}

}  // namespace qev
