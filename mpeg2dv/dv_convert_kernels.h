// Shared pieces of the DV macroblock conversions to packed 4:2:2: the output
// row writer (mapping, packing, pixel-pair interleave), block row addressing
// and the five-macroblock drivers with their rules for null array entries.
//
// A layout is a struct with kRows and row(mb, y, out), which writes output
// row y of one macroblock whose blocks start at mb. Rows are read with loads
// of exactly the samples they use (8 or 4 values of one block row) and written
// with stores of exactly the row's bytes; nothing needs alignment.
#pragma once

#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "qevvc.h"

namespace qev::dvconv {

constexpr int kBlockSamples = 64;
constexpr int kMacroblocks = 5;

// Blocks of a DV macroblock, and the DV100 chroma blocks.
enum DvBlock : int { kY0 = 0, kY1 = 1, kY2 = 2, kY3 = 3, kCr = 4, kCb = 5 };
enum Dv100Block : int { kCr0 = 4, kCr1 = 5, kCb0 = 6, kCb1 = 7 };

// Row r of block b: 8 samples, or in a reduced block (4x4 result) 4 samples.
inline const int16_t* blockRow(const int16_t* mb, int b, int r) { return mb + kBlockSamples * b + 8 * r; }
inline const int16_t* reducedRow(const int16_t* mb, int b, int r) { return mb + kBlockSamples * b + 4 * r; }
inline __m128i loadRow(const int16_t* mb, int b, int r) { return simd::load16(blockRow(mb, b, r)); }
// Rows of two reduced blocks side by side (4 + 4 samples).
inline __m128i loadReducedPair(const int16_t* mb, int left, int right, int r) {
    return _mm_unpacklo_epi64(simd::load8(reducedRow(mb, left, r)), simd::load8(reducedRow(mb, right, r)));
}

// clamp(s + 128, 0, 255) of 16 lanes: signed saturation to 8 bits, then the
// sign bit flipped (adds 128 modulo 256).
inline __m128i mapBytes(__m128i lo, __m128i hi) { return _mm_xor_si128(_mm_packs_epi16(lo, hi), _mm_set1_epi8(-128)); }
inline uint8_t mapSample(int16_t s) { return static_cast<uint8_t>(clampTo<int32_t>(s, -128, 127) + 128); }

// One output row of Px pixels (Px / 2 pairs, Px = 4, 8 or 16), bytes Y, Cb,
// Y, Cr: luma of pixels 0-7 in y0 and 8-15 in y1, the chroma of pair j in
// lane j of cb and cr. Writes exactly 2 Px bytes.
template <int Px>
inline void storePairs(uint8_t* out, __m128i y0, __m128i y1, __m128i cb, __m128i cr) {
    static_assert(Px == 4 || Px == 8 || Px == 16);
    const __m128i c = mapBytes(cb, cr);
    const __m128i cbcr = _mm_unpacklo_epi8(c, _mm_srli_si128(c, 8));  // Cb0 Cr0 Cb1 Cr1 ...
    const __m128i y = mapBytes(y0, y1);
    if constexpr (Px == 16) {
        simd::store16(out, _mm_unpacklo_epi8(y, cbcr));
        simd::store16(out + 16, _mm_unpackhi_epi8(y, cbcr));
    } else {
        simd::storeBytes<2 * Px>(out, _mm_unpacklo_epi8(y, cbcr));
    }
}
template <int Px>
inline void storePairs(uint8_t* out, __m128i y, __m128i cb, __m128i cr) {
    storePairs<Px>(out, y, y, cb, cr);
}

// Every output row of one macroblock.
template <class Layout>
inline void convertMacroblock(const int16_t* mb, uint8_t* dst, int32_t dstStep) {
#pragma GCC unroll 16
    for (int y = 0; y < Layout::kRows; ++y) Layout::row(mb, y, rowAt(dst, dstStep, y));
}

// What a five-macroblock form does with null entries of its arrays.
enum class EntryRule {
    CheckFirst,      // every entry checked before anything is written: -8
    StopAtNull,      // -8 at the first macroblock whose source or destination is null
    StopAtNullSource,  // a null source ends the call with 0, a null destination gives -8
    SkipNull,        // a macroblock with a null source or destination is skipped
};

template <EntryRule Rule, typename Convert>
inline StatusCode convertSegment(const int16_t* const* src, uint8_t* const* dst, Convert&& convert) {
    if (!src || !dst) return QEV_ERR_NULL_PTR;
    if constexpr (Rule == EntryRule::CheckFirst)
        for (int m = 0; m < kMacroblocks; ++m)
            if (!src[m] || !dst[m]) return QEV_ERR_NULL_PTR;
    for (int m = 0; m < kMacroblocks; ++m) {
        if constexpr (Rule == EntryRule::StopAtNull) {
            if (!src[m] || !dst[m]) return QEV_ERR_NULL_PTR;
        } else if constexpr (Rule == EntryRule::StopAtNullSource) {
            if (!src[m]) return QEV_OK;
            if (!dst[m]) return QEV_ERR_NULL_PTR;
        } else if constexpr (Rule == EntryRule::SkipNull) {
            if (!src[m] || !dst[m]) continue;
        }
        convert(src[m], dst[m]);
    }
    return QEV_OK;
}

// The five-macroblock form of a layout.
template <class Layout, EntryRule Rule>
inline StatusCode convertSegment(const int16_t* const* src, uint8_t* const* dst, int32_t dstStep) {
    return convertSegment<Rule>(src, dst,
                                [dstStep](const int16_t* mb, uint8_t* out) { convertMacroblock<Layout>(mb, out, dstStep); });
}

// The one-macroblock form of a layout.
template <class Layout>
inline StatusCode convertOne(const int16_t* src, uint8_t* dst, int32_t dstStep) {
    if (!src || !dst) return QEV_ERR_NULL_PTR;
    convertMacroblock<Layout>(src, dst, dstStep);
    return QEV_OK;
}

}  // namespace qev::dvconv
