// The translation kernel of the one-point warps and the clamped copy of the
// zero-point warp: every destination sample is the edge-clamped sixteenth-
// sample interpolation at a whole-sample offset plus one fixed fraction.
//
// Each row splits into a left run (columns left of the plane's first one), a
// right run (from its last column on), both of one value computed once, and
// a middle whose samples and right neighbours all lie inside the plane,
// computed 16 or 8 at a time in 16-bit lanes (copied when there is no
// fraction).
#include <smmintrin.h>

#include <algorithm>
#include <cstring>

#include "frame/common.h"
#include "frame/simd.h"
#include "mpeg4/warp_spec.h"

namespace qev {
namespace {

// The weights of one block: (16 - fx, fx) as byte pairs, 16 - fy and fy in
// 16-bit lanes, the rounding term.
struct Weights {
    int32_t fx, fy, rounding;
    __m128i xw, top, bottom, round;
    Weights(int32_t fracX, int32_t fracY, int32_t r)
        : fx(fracX), fy(fracY), rounding(r), xw(_mm_set1_epi16(static_cast<int16_t>((16 - fracX) | (fracX << 8)))),
          top(_mm_set1_epi16(static_cast<int16_t>(16 - fracY))), bottom(_mm_set1_epi16(static_cast<int16_t>(fracY))),
          round(_mm_set1_epi16(static_cast<int16_t>(r))) {}
    // One sample from the two rows' samples at its column and the next.
    uint8_t at(const uint8_t* t, const uint8_t* b) const {
        const int32_t vt = (16 - fx) * t[0] + fx * t[1], vb = (16 - fx) * b[0] + fx * b[1];
        return static_cast<uint8_t>(((16 - fy) * vt + fy * vb + rounding) >> 8);
    }
    // A run left or right of the plane: its edge samples, without a fraction across.
    uint8_t edge(uint8_t t, uint8_t b) const {
        return static_cast<uint8_t>(((16 - fy) * 16 * t + fy * 16 * b + rounding) >> 8);
    }
};

// (16 - fx) s[i] + fx s[i + 1] for eight samples at p, in 16-bit lanes.
template <bool Fx>
__m128i across8(const uint8_t* p, const Weights& wt) {
    if constexpr (Fx) return _mm_maddubs_epi16(_mm_unpacklo_epi8(simd::load8(p), simd::load8(p + 1)), wt.xw);
    else return _mm_slli_epi16(_mm_cvtepu8_epi16(simd::load8(p)), 4);
}

// Eight output samples in the low half of the result; (16 - fy) T + fy B + R
// is at most 65408, exact in unsigned 16-bit lanes.
template <bool Fx, bool Fy>
__m128i blend8(const uint8_t* t, const uint8_t* b, const Weights& wt) {
    const __m128i vt = across8<Fx>(t, wt);
    __m128i sum;
    if constexpr (Fy) sum = _mm_add_epi16(_mm_mullo_epi16(vt, wt.top), _mm_mullo_epi16(across8<Fx>(b, wt), wt.bottom));
    else sum = _mm_slli_epi16(vt, 4);
    return _mm_srli_epi16(_mm_add_epi16(sum, wt.round), 8);
}

// n samples of a row whose columns 0 .. n - 1 and (for Fx) n lie inside the
// plane; t and b point at the two rows' samples of the first column.
template <bool Fx, bool Fy>
void middle(const uint8_t* t, const uint8_t* b, uint8_t* d, int32_t n, const Weights& wt) {
    int32_t c = 0;
    for (; c + 16 <= n; c += 16)
        simd::store16(d + c, _mm_packus_epi16(blend8<Fx, Fy>(t + c, b + c, wt), blend8<Fx, Fy>(t + c + 8, b + c + 8, wt)));
    if (c == n) return;
    if (n < 8) {
        for (; c < n; ++c) d[c] = wt.at(t + c, b + c);
        return;
    }
    for (; c + 8 <= n; c += 8) simd::store8(d + c, _mm_packus_epi16(blend8<Fx, Fy>(t + c, b + c, wt), _mm_setzero_si128()));
    // The last columns as eight that overlap what is done.
    if (c < n) simd::store8(d + n - 8, _mm_packus_epi16(blend8<Fx, Fy>(t + n - 8, b + n - 8, wt), _mm_setzero_si128()));
}

using MiddleFn = void (*)(const uint8_t*, const uint8_t*, uint8_t*, int32_t, const Weights&);

void copyMiddle(const uint8_t* t, const uint8_t*, uint8_t* d, int32_t n, const Weights&) {
    std::memcpy(d, t, static_cast<size_t>(n));
}

// By (fx != 0) + 2 (fy != 0).
constexpr MiddleFn kMiddle[4] = {copyMiddle, middle<true, false>, middle<false, true>, middle<true, true>};

}  // namespace

void ownWarpTranslate_MPEG4_8u_C1R(const WarpPlane& src, uint8_t* pDst, int32_t dstStep, int32_t w, int32_t h,
                                   int64_t x, int64_t y, int32_t fx, int32_t fy, int32_t rounding) {
    if (w < 1 || h < 1) return;
    const Weights wt(fx, fy, rounding);
    const MiddleFn run = kMiddle[(fx != 0 ? 1 : 0) + (fy != 0 ? 2 : 0)];
    const int64_t lastCol = src.width - 1, lastRow = src.height - 1;
    // Columns c < left lie left of the plane, c >= right at or beyond its last column.
    const int32_t left = static_cast<int32_t>(std::clamp<int64_t>(-x, 0, w));
    const int32_t right = static_cast<int32_t>(std::clamp<int64_t>(lastCol - x, left, w));
    for (int32_t k = 0; k < h; ++k) {
        const uint8_t* t = rowAt(src.base, src.step, std::clamp<int64_t>(y + k, 0, lastRow));
        const uint8_t* b = rowAt(src.base, src.step, std::clamp<int64_t>(y + k + 1, 0, lastRow));
        uint8_t* d = rowAt(pDst, dstStep, k);
        if (left > 0) std::memset(d, wt.edge(t[0], b[0]), static_cast<size_t>(left));
        if (right > left) run(t + (x + left), b + (x + left), d + left, right - left, wt);
        if (right < w) std::memset(d + right, wt.edge(t[lastCol], b[lastCol]), static_cast<size_t>(w - right));
    }
}

}  // namespace qev
