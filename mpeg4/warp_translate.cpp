// The translation kernel of the one-point warps and the clamped copy of the
// zero-point warp: every destination sample is the edge-clamped sixteenth-
// sample interpolation at a whole-sample offset plus one fixed fraction.
//
// The block is done in strips of up to 16 columns. A strip's source columns,
// clamped into the plane, are the same for every row, so one byte shuffle per
// source row, fixed for the strip, gathers them from a 16-byte window inside
// the plane: left of the plane the shuffle repeats column 0, right of it the
// last column, so the edge runs come out as fills. The horizontal
// interpolation of each source row is done once (row k's lower row is row
// k + 1's upper one), the vertical blend in 16-bit lanes.
#include <smmintrin.h>

#include <algorithm>
#include <cstring>

#include "frame/common.h"
#include "frame/simd.h"
#include "mpeg4/warp_record.h"

namespace qev {
namespace {

// The 16 samples at columns clamp(x + c) (c = 0..15) of any row of a plane:
// a window of 16 bytes inside the row and the shuffle that picks them. Rows
// narrower than 16 samples are first copied into a register.
class ColumnGather {
public:
    // The index of column c in the window is clamp(x + c, 0, width - 1) -
    // start, which for these windows equals clamp(x - start + c, 0, 15) (and
    // clamp(x + c, 0, width - 1) for narrow rows, whose window starts at 0).
    ColumnGather(int64_t x, int32_t width) : width_(width) {
        start_ = width >= 16 ? std::clamp<int64_t>(x, 0, width - 16) : 0;
        const int32_t offset = static_cast<int32_t>(std::clamp<int64_t>(x - start_, -16, 16));
        const __m128i c = _mm_add_epi8(_mm_set1_epi8(static_cast<int8_t>(offset)),
                                       _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        const __m128i last = _mm_set1_epi8(static_cast<int8_t>(std::min(width, 16) - 1));
        shuffle_ = _mm_min_epi8(_mm_max_epi8(c, _mm_setzero_si128()), last);
    }
    __m128i operator()(const uint8_t* row) const {
        if (width_ >= 16) return _mm_shuffle_epi8(simd::load16(row + start_), shuffle_);
        alignas(16) uint8_t copy[16] = {};
        std::memcpy(copy, row, static_cast<size_t>(width_));
        return _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(copy)), shuffle_);
    }

private:
    int32_t width_;
    int64_t start_;
    __m128i shuffle_;
};

// The weights of a block: (16 - fx, fx) as byte pairs, 16 - fy and fy in
// 16-bit lanes, the rounding term.
struct Weights {
    __m128i xw, top, bottom, round;
    Weights(int32_t fx, int32_t fy, int32_t rounding)
        : xw(ownPairWeights16th(_mm_set1_epi16(static_cast<int16_t>(fx)))),
          top(_mm_set1_epi16(static_cast<int16_t>(16 - fy))), bottom(_mm_set1_epi16(static_cast<int16_t>(fy))),
          round(_mm_set1_epi16(static_cast<int16_t>(rounding))) {}
};

// 16 horizontal interpolations (16 - fx) s[c] + fx s[c + 1] of a row, in two
// registers of 16-bit lanes; only the first eight (lo) for narrow strips.
struct Across {
    __m128i lo, hi;
};

template <bool Fx, bool Wide>
Across across(const ColumnGather& at, const ColumnGather& next, const uint8_t* row, const Weights& wt) {
    const __m128i a = at(row);
    if constexpr (Fx) {
        const __m128i b = next(row);
        const __m128i lo = ownAcross16th(_mm_unpacklo_epi8(a, b), wt.xw);
        return {lo, Wide ? ownAcross16th(_mm_unpackhi_epi8(a, b), wt.xw) : lo};
    } else {
        const __m128i lo = _mm_slli_epi16(_mm_cvtepu8_epi16(a), 4);
        return {lo, Wide ? _mm_slli_epi16(_mm_unpackhi_epi8(a, _mm_setzero_si128()), 4) : lo};
    }
}

__m128i blend(__m128i t, __m128i b, const Weights& wt) { return ownBlend16th(t, b, wt.top, wt.bottom, wt.round); }

// (16 T + R) >> 8 for a row without a vertical fraction.
__m128i single(__m128i t, const Weights& wt) { return _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(t, 4), wt.round), 8); }

// A strip of n columns (9..16 when Wide, else 1..8) whose first sample sits
// at (x, y) of the plane.
template <bool Fx, bool Fy, bool Wide>
void strip(const WarpPlane& src, uint8_t* pDst, int32_t dstStep, int32_t n, int32_t h, int64_t x, int64_t y,
           const Weights& wt) {
    const ColumnGather at(x, src.width), next(x + 1, src.width);
    auto row = [&](int64_t r) { return rowAt(src.base, src.step, std::clamp<int64_t>(r, 0, src.height - 1)); };
    if constexpr (!Fx && !Fy) {
        for (int32_t k = 0; k < h; ++k) ownStoreFirst_8u(rowAt(pDst, dstStep, k), at(row(y + k)), n);
    } else {
        Across top = across<Fx, Wide>(at, next, row(y), wt);
        for (int32_t k = 0; k < h; ++k) {
            __m128i lo, hi;
            if constexpr (Fy) {
                const Across bottom = across<Fx, Wide>(at, next, row(y + k + 1), wt);
                lo = blend(top.lo, bottom.lo, wt);
                hi = Wide ? blend(top.hi, bottom.hi, wt) : lo;
                top = bottom;
            } else {
                lo = single(top.lo, wt);
                hi = Wide ? single(top.hi, wt) : lo;
                if (k + 1 < h) top = across<Fx, Wide>(at, next, row(y + k + 1), wt);
            }
            ownStoreFirst_8u(rowAt(pDst, dstStep, k), _mm_packus_epi16(lo, hi), n);
        }
    }
}

using StripFn = void (*)(const WarpPlane&, uint8_t*, int32_t, int32_t, int32_t, int64_t, int64_t, const Weights&);

// By 4 (more than 8 columns) + (fx != 0) + 2 (fy != 0).
constexpr StripFn kStrips[8] = {strip<false, false, false>, strip<true, false, false>, strip<false, true, false>,
                                strip<true, true, false>,   strip<false, false, true>, strip<true, false, true>,
                                strip<false, true, true>,   strip<true, true, true>};

}  // namespace

void ownWarpTranslate_MPEG4_8u_C1R(const WarpPlane& src, uint8_t* pDst, int32_t dstStep, int32_t w, int32_t h,
                                   int64_t x, int64_t y, int32_t fx, int32_t fy, int32_t rounding) {
    if (w < 1 || h < 1) return;
    const Weights wt(fx, fy, rounding);
    const int32_t fractions = (fx != 0 ? 1 : 0) + (fy != 0 ? 2 : 0);
    if (w <= 8) return kStrips[fractions](src, pDst, dstStep, w, h, x, y, wt);
    if (w < 16) return kStrips[4 + fractions](src, pDst, dstStep, w, h, x, y, wt);
    // Strips of 16, the last one overlapping the one before when w is not a multiple of 16.
    for (int32_t c = 0;; c += 16) {
        const int32_t at = std::min(c, w - 16);
        kStrips[4 + fractions](src, pDst + at, dstStep, 16, h, x + at, y, wt);
        if (at == w - 16) break;
    }
}

}  // namespace qev
