// Column passes of the box filter: sums of three or five source rows into a
// column-sum row, and the five-row update. One template per pass over the
// sample type; the sample type picks how a 16-byte group of samples is widened.
#include <smmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vpp/filters/box_filter.h"
#include "vpp/filters/pass_lanes.h"

namespace qev {
namespace {

// How 16 bytes of samples become the lanes of the sums: kVectors registers of
// Lanes, and the sample that widens to 0 (the fill of short groups).

struct WidenU8 {  // zero-extended to 16 bits
    using Sample = uint8_t;
    using Sum = uint16_t;
    using Lanes = pass::Lanes16;
    static constexpr int kVectors = 2;
    static constexpr Sample kZero = 0;
    static void widen(__m128i v, __m128i* out) {
        out[0] = _mm_cvtepu8_epi16(v);
        out[1] = _mm_unpackhi_epi8(v, _mm_setzero_si128());
    }
};

struct WidenS8 {  // sign-extended to 16 bits
    using Sample = int8_t;
    using Sum = int16_t;
    using Lanes = pass::Lanes16;
    static constexpr int kVectors = 2;
    static constexpr Sample kZero = 0;
    static void widen(__m128i v, __m128i* out) {
        out[0] = _mm_cvtepi8_epi16(v);
        out[1] = _mm_cvtepi8_epi16(_mm_srli_si128(v, 8));
    }
};

struct WidenS16Biased {  // sample + 32768, zero-extended to 32 bits
    using Sample = int16_t;
    using Sum = uint32_t;
    using Lanes = pass::Lanes32;
    static constexpr int kVectors = 2;
    static constexpr Sample kZero = -32768;
    static void widen(__m128i v, __m128i* out) {
        const __m128i u = _mm_xor_si128(v, _mm_set1_epi16(static_cast<int16_t>(0x8000)));
        out[0] = _mm_cvtepu16_epi32(u);
        out[1] = _mm_unpackhi_epi16(u, _mm_setzero_si128());
    }
};

struct WidenS16 {  // sign-extended to 32 bits
    using Sample = int16_t;
    using Sum = int32_t;
    using Lanes = pass::Lanes32;
    static constexpr int kVectors = 2;
    static constexpr Sample kZero = 0;
    static void widen(__m128i v, __m128i* out) {
        out[0] = _mm_cvtepi16_epi32(v);
        out[1] = _mm_cvtepi16_epi32(_mm_srli_si128(v, 8));
    }
};

struct WidenF32 {
    using Sample = float;
    using Sum = float;
    using Lanes = pass::LanesF32;
    static constexpr int kVectors = 1;
    static constexpr Sample kZero = 0.0f;
    static void widen(__m128i v, __m128i* out) { out[0] = v; }
};

template <typename Sample>
__m128i broadcast(Sample s) {
    if constexpr (sizeof(Sample) == 1)
        return _mm_set1_epi8(static_cast<char>(s));
    else if constexpr (sizeof(Sample) == 2)
        return _mm_set1_epi16(s);
    else
        return _mm_castps_si128(_mm_set1_ps(s));
}

// Runs op over the rows pSrcTop + Rows[i] * srcStep, one lane vector at a time:
// pBuf group = op(row lanes, the group's old value when ReadsBuf). Reads
// exactly count samples of each row; writes whole groups up to the one holding
// element count - 1, the lanes past count computed from zero-widening samples.
template <typename W, bool ReadsBuf, int... Rows, typename Op>
void columnPass(const typename W::Sample* pSrcTop, typename W::Sum* pBuf, int32_t count, int32_t srcStep, Op op) {
    using Sample = typename W::Sample;
    using Lanes = typename W::Lanes;
    constexpr int kRows = sizeof...(Rows);
    constexpr int kBlock = 16 / static_cast<int>(sizeof(Sample));
    constexpr int kPerVector = Lanes::kPerVector;
    static_assert(kBlock == W::kVectors * kPerVector);
    const auto* top = reinterpret_cast<const uint8_t*>(pSrcTop);
    const uint8_t* rows[kRows] = {top + static_cast<ptrdiff_t>(srcStep) * Rows...};

    // The loops run over compile-time bounds and are unrolled, so that the
    // row lanes stay in registers.
    auto block = [&](int64_t k, const __m128i* raw, int vectors) {
        __m128i lanes[kRows][W::kVectors];
#pragma GCC unroll 8
        for (int i = 0; i < kRows; ++i) W::widen(raw[i], lanes[i]);
#pragma GCC unroll 4
        for (int g = 0; g < W::kVectors; ++g) {
            if (g >= vectors) break;
            auto* dst = reinterpret_cast<__m128i*>(pBuf + k + int64_t{g} * kPerVector);
            __m128i r[kRows];
#pragma GCC unroll 8
            for (int i = 0; i < kRows; ++i) r[i] = lanes[i][g];
            const __m128i old = ReadsBuf ? _mm_load_si128(dst) : _mm_setzero_si128();
            _mm_store_si128(dst, op(r, old));
        }
    };

    int64_t k = 0;
    for (; k + kBlock <= count; k += kBlock) {
        __m128i raw[kRows];
#pragma GCC unroll 8
        for (int i = 0; i < kRows; ++i)
            raw[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + k * int64_t{sizeof(Sample)}));
        block(k, raw, W::kVectors);
    }
    if (k < count) {
        const int64_t left = count - k;
        const __m128i fill = broadcast<Sample>(W::kZero);
        __m128i raw[kRows];
        for (int i = 0; i < kRows; ++i)
            raw[i] = pass::loadPartial(rows[i] + k * int64_t{sizeof(Sample)},
                                       static_cast<size_t>(left) * sizeof(Sample), fill);
        block(k, raw, static_cast<int>((left + kPerVector - 1) / kPerVector));
    }
}

// The widening of each pass's sample types.
template <typename T>
auto sum3WidenOf() {
    if constexpr (std::is_same_v<T, uint8_t>)
        return WidenU8{};
    else if constexpr (std::is_same_v<T, int8_t>)
        return WidenS8{};
    else if constexpr (std::is_same_v<T, int16_t>)
        return WidenS16Biased{};
    else
        return WidenF32{};
}
template <typename T>
auto sum5WidenOf() {
    if constexpr (std::is_same_v<T, uint8_t>)
        return WidenU8{};
    else if constexpr (std::is_same_v<T, int16_t>)
        return WidenS16{};
    else
        return WidenF32{};
}
template <typename T>
using Sum3Widen = decltype(sum3WidenOf<T>());
template <typename T>
using Sum5Widen = decltype(sum5WidenOf<T>());

template <typename T, typename W = Sum3Widen<T>>
void boxColumnSum3(const T* pSrcTop, typename W::Sum* pBuf, int32_t count, int32_t srcStep) {
    using L = typename W::Lanes;
    columnPass<W, false, 0, 1, 2>(pSrcTop, pBuf, count, srcStep,
                                  [](const __m128i* r, __m128i) { return L::add(L::add(r[0], r[1]), r[2]); });
}

template <typename T, typename W = Sum3Widen<T>>
void smoothColumnSum3(const T* pSrcTop, typename W::Sum* pBuf, int32_t count, int32_t srcStep) {
    using L = typename W::Lanes;
    columnPass<W, false, 0, 1, 2>(pSrcTop, pBuf, count, srcStep, [](const __m128i* r, __m128i) {
        return L::add(L::add(r[0], r[2]), L::add(r[1], r[1]));
    });
}

template <typename T, typename W = Sum5Widen<T>>
void boxColumnSum5(const T* pSrcTop, typename W::Sum* pBuf, int32_t count, int32_t srcStep) {
    using L = typename W::Lanes;
    columnPass<W, false, 0, 1, 2, 3, 4>(pSrcTop, pBuf, count, srcStep, [](const __m128i* r, __m128i) {
        return L::add(L::add(L::add(L::add(r[0], r[1]), r[2]), r[3]), r[4]);
    });
}

// Integer lanes wrap in the intermediate; the result is the exact new sum.
template <typename T, typename W = Sum5Widen<T>>
void boxColumnUpdate5(const T* pSrcTop, typename W::Sum* pBuf, int32_t count, int32_t srcStep) {
    using L = typename W::Lanes;
    columnPass<W, true, 0, 5>(pSrcTop, pBuf, count, srcStep,
                              [](const __m128i* r, __m128i old) { return L::add(L::sub(old, r[0]), r[1]); });
}

}  // namespace

void ownBoxColumnSum3_8u(const uint8_t* s, uint16_t* b, int32_t n, int32_t step) { boxColumnSum3(s, b, n, step); }
void ownBoxColumnSum3_8s(const int8_t* s, int16_t* b, int32_t n, int32_t step) { boxColumnSum3(s, b, n, step); }
void ownBoxColumnSum3_16s(const int16_t* s, uint32_t* b, int32_t n, int32_t step) { boxColumnSum3(s, b, n, step); }
void ownBoxColumnSum3_32f(const float* s, float* b, int32_t n, int32_t step) { boxColumnSum3(s, b, n, step); }

void ownSmoothColumnSum3_8u(const uint8_t* s, uint16_t* b, int32_t n, int32_t step) { smoothColumnSum3(s, b, n, step); }
void ownSmoothColumnSum3_16s(const int16_t* s, uint32_t* b, int32_t n, int32_t step) {
    smoothColumnSum3(s, b, n, step);
}
void ownSmoothColumnSum3_32f(const float* s, float* b, int32_t n, int32_t step) { smoothColumnSum3(s, b, n, step); }

void ownBoxColumnSum5_8u(const uint8_t* s, uint16_t* b, int32_t n, int32_t step) { boxColumnSum5(s, b, n, step); }
void ownBoxColumnSum5_16s(const int16_t* s, int32_t* b, int32_t n, int32_t step) { boxColumnSum5(s, b, n, step); }
void ownBoxColumnSum5_32f(const float* s, float* b, int32_t n, int32_t step) { boxColumnSum5(s, b, n, step); }

void ownBoxColumnUpdate5_8u(const uint8_t* s, uint16_t* b, int32_t n, int32_t step) { boxColumnUpdate5(s, b, n, step); }
void ownBoxColumnUpdate5_16s(const int16_t* s, int32_t* b, int32_t n, int32_t step) { boxColumnUpdate5(s, b, n, step); }
void ownBoxColumnUpdate5_32f(const float* s, float* b, int32_t n, int32_t step) { boxColumnUpdate5(s, b, n, step); }

}  // namespace qev
