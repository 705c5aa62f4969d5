// Building blocks of the fixed-kernel filter passes (internal to vpp/filters):
// lane arithmetic over the column-sum element types, exact-size partial loads
// and stores, and the row-pass loop that forms horizontal tap sums from aligned
// groups of a column-sum row.
#pragma once

#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace qev::pass {

// ---------------------------------------------------------------- lanes
// Wrapping integer lanes (the sums either fit or are meant to wrap, e.g. an
// update's intermediate) and float lanes held in integer registers.

struct Lanes16 {
    static constexpr int kPerVector = 8;
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
    static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
};

struct Lanes32 {
    static constexpr int kPerVector = 4;
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
};

struct LanesF32 {
    static constexpr int kPerVector = 4;
    static __m128i add(__m128i a, __m128i b) {
        return _mm_castps_si128(_mm_add_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b)));
    }
    static __m128i sub(__m128i a, __m128i b) {
        return _mm_castps_si128(_mm_sub_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b)));
    }
};

// ---------------------------------------------------------------- partial accesses

// `bytes` (0..16) bytes from p in the low bytes of a register whose other bytes
// come from fill.
inline __m128i loadPartial(const void* p, size_t bytes, __m128i fill) {
    alignas(16) uint8_t tmp[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(tmp), fill);
    std::memcpy(tmp, p, bytes);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(tmp));
}

// The low `bytes` (0..16) bytes of v to p.
inline void storePartial(void* p, __m128i v, size_t bytes) {
    alignas(16) uint8_t tmp[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(tmp), v);
    std::memcpy(p, tmp, bytes);
}

// ---------------------------------------------------------------- row passes

// What a row pass writes and keeps.
enum class Layout { All, KeepAlpha };

// A unit of a row pass: kGroups column-sum vectors (kGroups * Lanes::kPerVector
// elements) give one 16-byte group of output samples. Sum g of the unit is the
// sum, in tap order, of the elements g * kPerVector + i * D + lane, i < Taps.
template <typename Lanes, int Taps, int D, int Groups>
struct TapWindow {
    static constexpr int kPerVector = Lanes::kPerVector;
    static constexpr int kElemBytes = 16 / kPerVector;
    static constexpr int kGroups = Groups;
    static constexpr int kSpan = (Taps - 1) * D;  // elements past an output's first
    static constexpr int kVectors = Groups + (kSpan + kPerVector - 1) / kPerVector;

    // Whether vector m of the unit holds an element that some output of a full unit uses.
    static constexpr bool needed(int m) {
        for (int g = 0; g < Groups; ++g)
            for (int i = 0; i < Taps; ++i) {
                const int k = g * kPerVector + i * D;
                if (m == k / kPerVector || (k % kPerVector != 0 && m == k / kPerVector + 1)) return true;
            }
        return false;
    }

    // Elements K .. K + kPerVector - 1 of the unit.
    template <int K>
    static __m128i shifted(const __m128i* v) {
        constexpr int q = K / kPerVector;
        constexpr int r = (K % kPerVector) * kElemBytes;
        if constexpr (r == 0)
            return v[q];
        else
            return _mm_alignr_epi8(v[q + 1], v[q], r);
    }

    template <int G, int... I>
    static __m128i sumOf(const __m128i* v, std::integer_sequence<int, I...>) {
        __m128i acc = shifted<G * kPerVector>(v);
        ((acc = Lanes::add(acc, shifted<G * kPerVector + (I + 1) * D>(v))), ...);
        return acc;
    }

    template <int G>
    static __m128i sum(const __m128i* v) {
        return sumOf<G>(v, std::make_integer_sequence<int, Taps - 1>{});
    }
};

// Runs a row pass over count outputs: for every 16-byte group of output
// samples, Finish::finish(S, centre) turns the tap sums S[0 .. kGroups - 1]
// (and, with a centre row, the centre samples at the same positions) into the
// output group. Column-sum vectors are loaded only up to the group holding
// element count - 1 + kSpan; centre rows are read and destination rows written
// exactly count samples (KeepAlpha: count a multiple of 4, the fourth sample of
// every pixel neither read nor written). Tails run the same arithmetic as
// whole groups.
template <typename Window, Layout L, bool WithCentre, typename Finish, typename Out>
inline void runRowPass(const void* pBuf, const Out* pCentre, Out* pDst, int32_t count) {
    constexpr int kUnit = 16 / static_cast<int>(sizeof(Out));
    static_assert(Window::kGroups * Window::kPerVector == kUnit);
    const auto* buf = static_cast<const uint8_t*>(pBuf);
    const int64_t lastElement = int64_t{count} - 1 + Window::kSpan;

    auto unit = [&]<bool Tail, int... M>(std::bool_constant<Tail>, int64_t j, int64_t left,
                                         std::integer_sequence<int, M...>) {
        __m128i v[Window::kVectors];
        ((v[M] = Window::needed(M) && (!Tail || j + int64_t{M} * Window::kPerVector <= lastElement)
                     ? _mm_load_si128(reinterpret_cast<const __m128i*>(buf + (j + int64_t{M} * Window::kPerVector) *
                                                                                 Window::kElemBytes))
                     : _mm_setzero_si128()),
         ...);
        __m128i s[Window::kGroups];
        [&]<int... G>(std::integer_sequence<int, G...>) { ((s[G] = Window::template sum<G>(v)), ...); }
        (std::make_integer_sequence<int, Window::kGroups>{});
        const size_t bytes = static_cast<size_t>(left) * sizeof(Out);
        __m128i centre = _mm_setzero_si128();
        if constexpr (WithCentre)
            centre = Tail ? loadPartial(pCentre + j, bytes, _mm_setzero_si128())
                          : _mm_loadu_si128(reinterpret_cast<const __m128i*>(pCentre + j));
        __m128i out = Finish::finish(s, centre);
        if constexpr (L == Layout::KeepAlpha) {
            // The first three samples of each pixel; the fourth is not touched.
            alignas(16) Out tmp[kUnit];
            _mm_store_si128(reinterpret_cast<__m128i*>(tmp), out);
            for (int64_t p = 0; p < left; p += 4) std::memcpy(pDst + j + p, tmp + p, 3 * sizeof(Out));
        } else if constexpr (Tail) {
            storePartial(pDst + j, out, bytes);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + j), out);
        }
    };

    constexpr auto kSeq = std::make_integer_sequence<int, Window::kVectors>{};
    int64_t j = 0;
    for (; j + kUnit <= count; j += kUnit) unit(std::false_type{}, j, kUnit, kSeq);
    if (j < count) unit(std::true_type{}, j, count - j, kSeq);
}

}  // namespace qev::pass
