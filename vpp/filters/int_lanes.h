// Building blocks of the integer fixed-kernel passes and region filters
// (internal to vpp/filters): sample widening, weighted sums with compile-time
// coefficients, the exact divisions of the filters' normalisations and
// stores that keep the fourth sample of four-channel pixels.
#pragma once

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "vpp/filters/pass_lanes.h"

namespace qev::pass {

// ---------------------------------------------------------------- widening
// Samples to lanes: 8-bit samples into 16-bit lanes, 16-bit ones into 32-bit
// lanes (unsigned zero-extended, signed sign-extended). v holds 8 samples of
// 8 bits in its low half, or 8 samples of 16 bits; out gets kVectors registers.

template <typename Sample>
struct Widen {
    static_assert(sizeof(Sample) <= 2);
    using Lanes = std::conditional_t<sizeof(Sample) == 1, Lanes16, Lanes32>;
    static constexpr int kVectors = sizeof(Sample);
    static void widen(__m128i v, __m128i* out) {
        if constexpr (std::is_same_v<Sample, uint8_t>) {
            out[0] = _mm_cvtepu8_epi16(v);
        } else if constexpr (std::is_same_v<Sample, int8_t>) {
            out[0] = _mm_cvtepi8_epi16(v);
        } else if constexpr (std::is_same_v<Sample, uint16_t>) {
            out[0] = _mm_cvtepu16_epi32(v);
            out[1] = _mm_unpackhi_epi16(v, _mm_setzero_si128());
        } else {
            out[0] = _mm_cvtepi16_epi32(v);
            out[1] = _mm_cvtepi16_epi32(_mm_srli_si128(v, 8));
        }
    }
};

// f(std::integral_constant<int, I>{}) for I = 0 .. N - 1, unrolled at compile
// time. Lambdas handed to it are marked QEV_PASS_INLINE so that the whole
// step inlines.
#define QEV_PASS_INLINE __attribute__((always_inline))

template <typename F, int... I>
QEV_PASS_INLINE inline void unrolledOver(F& f, std::integer_sequence<int, I...>) {
    (f(std::integral_constant<int, I>{}), ...);
}
template <int N, typename F>
QEV_PASS_INLINE inline void unrolled(F&& f) {
    unrolledOver(f, std::make_integer_sequence<int, N>{});
}

// ---------------------------------------------------------------- weighted sums
// Wrapping lane arithmetic with compile-time coefficients: multiples of 1, 2
// and powers of 2 are adds and shifts; in 32-bit lanes, where a multiply is
// slow, 2^a + 2^b and 2^a - 2^b are two shifts and an add or subtract; others
// are one low multiply.

constexpr bool isPowerOf2(int c) { return c > 0 && (c & (c - 1)) == 0; }
constexpr int log2Of(int c) { return c <= 1 ? 0 : 1 + log2Of(c >> 1); }
constexpr int lowBit(int c) { return c & -c; }

template <typename Lanes, int Shift>
inline __m128i shiftLeft(__m128i v) {
    if constexpr (Shift == 0)
        return v;
    else if constexpr (Lanes::kPerVector == 8)
        return _mm_slli_epi16(v, Shift);
    else
        return _mm_slli_epi32(v, Shift);
}

template <typename Lanes, int C>
inline __m128i times(__m128i v) {
    constexpr bool k16 = Lanes::kPerVector == 8;
    if constexpr (C == 1) {
        return v;
    } else if constexpr (C == -1) {
        return Lanes::sub(_mm_setzero_si128(), v);
    } else if constexpr (C == 2) {
        return Lanes::add(v, v);
    } else if constexpr (isPowerOf2(C)) {
        return shiftLeft<Lanes, log2Of(C)>(v);
    } else if constexpr (!k16 && C > 0 && isPowerOf2(C - lowBit(C))) {
        return Lanes::add(shiftLeft<Lanes, log2Of(C - lowBit(C))>(v), shiftLeft<Lanes, log2Of(lowBit(C))>(v));
    } else if constexpr (!k16 && C > 0 && isPowerOf2(C + lowBit(C))) {
        return Lanes::sub(shiftLeft<Lanes, log2Of(C + lowBit(C))>(v), shiftLeft<Lanes, log2Of(lowBit(C))>(v));
    } else if constexpr (k16) {
        return _mm_mullo_epi16(v, _mm_set1_epi16(static_cast<int16_t>(C)));
    } else {
        return _mm_mullo_epi32(v, _mm_set1_epi32(C));
    }
}

// acc + C * x; a zero coefficient leaves x unread.
template <typename Lanes, int C>
inline __m128i addTimes(__m128i acc, const __m128i& x) {
    if constexpr (C == 0)
        return acc;
    else if constexpr (C == 1)
        return Lanes::add(acc, x);
    else if constexpr (C == -1)
        return Lanes::sub(acc, x);
    else if constexpr (C < 0)
        return Lanes::sub(acc, times<Lanes, -C>(x));
    else
        return Lanes::add(acc, times<Lanes, C>(x));
}

// The sum of C[i] * v[i]; only the terms with a nonzero coefficient are read.
template <typename Lanes, int... C>
inline __m128i weightedSum(const __m128i* v) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        __m128i acc = _mm_setzero_si128();
        ((acc = addTimes<Lanes, C>(acc, v[I])), ...);
        return acc;
    }(std::make_index_sequence<sizeof...(C)>{});
}

// A tap set: apply(v) is the sum of C[i] * v[i], reading only the taps whose
// coefficient is not 0. Symmetric and antisymmetric sets of five add or
// subtract the mirrored taps first.
template <int... C>
struct Taps {
    static constexpr int kCount = sizeof...(C);
    static constexpr int kCoef[kCount] = {C...};
    static constexpr bool reads(int i) { return kCoef[i] != 0; }

    template <typename Lanes>
    static __m128i apply(const __m128i* v) {
        if constexpr (kCount == 5 && kCoef[0] == kCoef[4] && kCoef[1] == kCoef[3]) {
            const __m128i folded[3] = {kCoef[0] != 0 ? Lanes::add(v[0], v[4]) : _mm_setzero_si128(),
                                       kCoef[1] != 0 ? Lanes::add(v[1], v[3]) : _mm_setzero_si128(), v[2]};
            return weightedSum<Lanes, kCoef[0], kCoef[1], kCoef[2]>(folded);
        } else if constexpr (kCount == 5 && kCoef[0] == -kCoef[4] && kCoef[1] == -kCoef[3] && kCoef[2] == 0) {
            const __m128i folded[2] = {Lanes::sub(v[0], v[4]), Lanes::sub(v[1], v[3])};
            return weightedSum<Lanes, kCoef[0], kCoef[1]>(folded);
        } else {
            return weightedSum<Lanes, C...>(v);
        }
    }
};

// ---------------------------------------------------------------- divisions
// Each is exact over the sums its filter can produce; the tests sweep them.

// The upper 32 bits of each unsigned 32-bit lane times m (a 64-bit product).
inline __m128i mulhiEpu32(__m128i v, uint32_t m) {
    const __m128i mm = _mm_set1_epi32(static_cast<int32_t>(m));
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(v, mm), 32);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(v, 32), mm);
    return _mm_blend_epi16(even, odd, 0xCC);
}

// 3x3 box mean of unsigned 16-bit samples, S <= 9 * 65535:
// ((S + 5) * floor(2^32 / 9)) >> 32, the integer nearest to S / 9.
inline __m128i boxMean9(__m128i s) { return mulhiEpu32(_mm_add_epi32(s, _mm_set1_epi32(5)), 477218588u); }

// 5x5 box mean, S <= 25 * 65535: ((S + 13) * floor(2^32 / 25)) >> 32.
inline __m128i boxMean25(__m128i s) { return mulhiEpu32(_mm_add_epi32(s, _mm_set1_epi32(13)), 171798691u); }

// 5x5 box mean as float(S) * K25 (K25 = 0x3D23D70A, nearest 1/25), converted
// with the current rounding mode; the nearest integer under round-to-nearest.
inline __m128i boxMean25Float(__m128i s) {
    return _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(s), _mm_castsi128_ps(_mm_set1_epi32(0x3D23D70A))));
}

// S / 16 rounded half to even, S unsigned: (S + 7 + ((S >> 4) & 1)) >> 4.
inline __m128i halfEven16(__m128i s) {
    const __m128i odd = _mm_and_si128(_mm_srli_epi32(s, 4), _mm_set1_epi32(1));
    return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(s, _mm_set1_epi32(7)), odd), 4);
}

// 5x5 Gauss of unsigned 16-bit samples, S <= 571 * 65535:
// ((S + 286) * floor(2^32 / 571)) >> 32, the integer nearest to S / 571.
inline __m128i gaussMean571(__m128i s) { return mulhiEpu32(_mm_add_epi32(s, _mm_set1_epi32(286)), 7521834u); }

// floor(u / 571) for unsigned u < 2^26: (u * M) >> 35 with M = ceil(2^35 / 571),
// exact while u * (571 * M - 2^35) = u * 486 stays below 2^35.
inline __m128i floorDiv571(__m128i u) { return _mm_srli_epi32(mulhiEpu32(u, 60174674u), 3); }

// The nearest integer to S / 571 (no ties: 571 is odd) as floor((S + 285) / 571),
// for the signed 32-bit sums of 16-bit images, limited to -32768 .. 32767. Sums
// beyond the sums that reach the limits are clamped first, which leaves an
// unsigned dividend below 2^26.
inline __m128i nearestDiv571Signed(__m128i s) {
    constexpr int32_t kLow = -32768 * 571 - 285, kHigh = 32767 * 571 + 285;
    const __m128i clamped = _mm_min_epi32(_mm_max_epi32(s, _mm_set1_epi32(kLow)), _mm_set1_epi32(kHigh));
    const __m128i u = _mm_add_epi32(clamped, _mm_set1_epi32(285 + 32768 * 571));
    return _mm_sub_epi32(floorDiv571(u), _mm_set1_epi32(32768));
}

// The nearest integer to S / 571 for the sums of unsigned 16-bit profile rows
// (S <= 5 * 65535), as floor((S + 285) / 571).
inline __m128i nearestDiv571Unsigned(__m128i s) { return floorDiv571(_mm_add_epi32(s, _mm_set1_epi32(285))); }

// ---------------------------------------------------------------- stores

// Samples of a 16-byte group whose index is 3 modulo 4: the fourth sample of
// each pixel when the group starts on a pixel.
template <typename Out>
inline __m128i alphaMask() {
    if constexpr (sizeof(Out) == 1)
        return _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    else
        return _mm_set_epi32(static_cast<int32_t>(0xFFFF0000u), 0, static_cast<int32_t>(0xFFFF0000u), 0);
}

// The low `bytes` bytes of v to p (any alignment). KeepAlpha (p on a pixel,
// bytes whole pixels): the fourth sample of each pixel is read from p and
// written back unchanged.
template <Layout L, typename Out>
inline void storeGroup(Out* p, __m128i v, size_t bytes) {
    if constexpr (L == Layout::KeepAlpha) {
        const __m128i old = bytes == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                                        : loadPartial(p, bytes, _mm_setzero_si128());
        v = _mm_blendv_epi8(v, old, alphaMask<Out>());
    }
    if (bytes == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    else
        storePartial(p, v, bytes);
}

// Whole pixels of a four-sample layout within count samples.
inline int32_t wholePixels(int32_t count) { return count > 0 ? count & ~3 : 0; }

}  // namespace qev::pass
