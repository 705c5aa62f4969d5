// Half-sample prediction of 16-bit samples for the motion-search metrics, the
// counterpart of HalfPelRows (mc/halfpel_kernels.h) for unsigned 16-bit lanes.
// Halves round up and every value is exact over the whole 16-bit range:
//   FF a;  HF (a + b + 1) >> 1;  FH (a + c + 1) >> 1;  HH (a + b + c + d + 2) >> 2
// with b the next sample of the row, c the sample below, d below b.
#pragma once

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "mc/halfpel_kernels.h"

namespace qev {

namespace halfpel16 {

// A pair sum a + b per 16-bit lane held as 2 * half + odd, so that it never
// needs a 17th bit.
struct PairSum {
    __m128i half;
    __m128i odd;
};

inline PairSum pairSum(__m128i a, __m128i b) {
    const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi16(1));
    return {_mm_sub_epi16(_mm_avg_epu16(a, b), odd), odd};
}

// (s + t + 2) >> 2 from the pair sums of two rows, exactly: with H the sum of
// the halves and L of the odd bits it is (H + 1 + (L == 2)) >> 1. t.half plus
// one stays within 16 bits because an odd pair sum has a half of at most 65534.
inline __m128i average4(PairSum s, PairSum t) {
    return _mm_avg_epu16(s.half, _mm_add_epi16(t.half, _mm_and_si128(s.odd, t.odd)));
}

}  // namespace halfpel16

// The predicted rows of a block of 16-bit samples, top to bottom: next()
// returns the N (4 or 8) predicted samples of the next row in the low 2N bytes
// of the register (the rest zero). Rows are stepBytes apart, any sign and any
// byte offset. Row y reads samples 0..N-1 of reference row y, plus samples
// 1..N at HF and HH, plus the same samples of row y+1 at FH and HH, and nothing
// else; the lower row is carried into the next call.
template <int N, HalfPel Pos>
class HalfPelRows16u {
    static_assert(N == 4 || N == 8);

public:
    HalfPelRows16u(const uint16_t* pSrc, int32_t stepBytes)
        : src_(reinterpret_cast<const uint8_t*>(pSrc)), step_(stepBytes) {
        if constexpr (Pos == HalfPel::FH) carry_ = load(src_);
        if constexpr (Pos == HalfPel::HH) carryPair_ = pairAt(src_);
    }

    __m128i next() {
        const uint8_t* row = src_ + step_ * y_;
        ++y_;
        if constexpr (Pos == HalfPel::FF) {
            return load(row);
        } else if constexpr (Pos == HalfPel::HF) {
            return _mm_avg_epu16(load(row), load(row + 2));
        } else if constexpr (Pos == HalfPel::FH) {
            const __m128i below = load(src_ + step_ * y_);
            const __m128i v = _mm_avg_epu16(carry_, below);
            carry_ = below;
            return v;
        } else {
            const halfpel16::PairSum below = pairAt(src_ + step_ * y_);
            const __m128i v = halfpel16::average4(carryPair_, below);
            carryPair_ = below;
            return v;
        }
    }

private:
    static __m128i load(const uint8_t* p) { return simd::loadBytes<2 * N>(p); }
    static halfpel16::PairSum pairAt(const uint8_t* p) { return halfpel16::pairSum(load(p), load(p + 2)); }

    const uint8_t* src_;
    ptrdiff_t step_;
    ptrdiff_t y_ = 0;
    __m128i carry_{};
    halfpel16::PairSum carryPair_{};
};

}  // namespace qev
