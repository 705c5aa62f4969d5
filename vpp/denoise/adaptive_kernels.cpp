// Vector path of the adaptive denoiser for 3x3 windows: 16 samples a step.
// Processed samples lie off the image's border, so their windows are whole:
// N1 = 9, and every count n stays within 9 .. 27.
#include <smmintrin.h>
#include <tmmintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/common.h"
#include "frame/simd.h"
#include "vpp/denoise/adaptive.h"

namespace qev {
namespace {

using simd::load16;

// R[0 .. 31] (entries above 27 are 0) split into low and high bytes, for a
// pshufb lookup by count: entries 0 .. 15 in *0, 16 .. 31 in *1.
struct ReciprocalBytes {
    __m128i low0, low1, high0, high1;
    __m128i r9, r11;  // R[9] and R[11] in every 16-bit lane

    explicit ReciprocalBytes(const uint16_t* pRecip) {
        alignas(16) uint16_t r[32] = {};
        std::memcpy(r, pRecip, 28 * sizeof(uint16_t));
        const __m128i lowBytes = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i highBytes = _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1);
        __m128i v[4];
        for (int i = 0; i < 4; ++i) v[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(r + 8 * i));
        low0 = _mm_unpacklo_epi64(_mm_shuffle_epi8(v[0], lowBytes), _mm_shuffle_epi8(v[1], lowBytes));
        low1 = _mm_unpacklo_epi64(_mm_shuffle_epi8(v[2], lowBytes), _mm_shuffle_epi8(v[3], lowBytes));
        high0 = _mm_unpacklo_epi64(_mm_shuffle_epi8(v[0], highBytes), _mm_shuffle_epi8(v[1], highBytes));
        high1 = _mm_unpacklo_epi64(_mm_shuffle_epi8(v[2], highBytes), _mm_shuffle_epi8(v[3], highBytes));
        r9 = _mm_set1_epi16(static_cast<int16_t>(r[9]));
        r11 = _mm_set1_epi16(static_cast<int16_t>(r[11]));
    }

    // R[n] for 16 byte counts n (0 .. 31), as 16-bit lanes 0 .. 7 and 8 .. 15.
    void lookup(__m128i n, __m128i& lo, __m128i& hi) const {
        const __m128i upper = _mm_cmpgt_epi8(n, _mm_set1_epi8(15));  // pshufb takes the low four bits
        const __m128i l = _mm_blendv_epi8(_mm_shuffle_epi8(low0, n), _mm_shuffle_epi8(low1, n), upper);
        const __m128i h = _mm_blendv_epi8(_mm_shuffle_epi8(high0, n), _mm_shuffle_epi8(high1, n), upper);
        lo = _mm_unpacklo_epi8(l, h);
        hi = _mm_unpackhi_epi8(l, h);
    }
};

// A pair of 16-bit vectors: lanes 0 .. 7 and 8 .. 15 of 16 samples.
struct Wide {
    __m128i lo, hi;
};
inline Wide widen(__m128i bytes) { return {_mm_cvtepu8_epi16(bytes), _mm_unpackhi_epi8(bytes, _mm_setzero_si128())}; }
inline Wide operator+(Wide a, Wide b) { return {_mm_add_epi16(a.lo, b.lo), _mm_add_epi16(a.hi, b.hi)}; }
// (T * R) >> 16 per lane, packed to bytes; T <= 255 n keeps the result within 0 .. 255.
inline __m128i scale(Wide t, __m128i rLo, __m128i rHi) {
    return _mm_packus_epi16(_mm_mulhi_epu16(t.lo, rLo), _mm_mulhi_epu16(t.hi, rHi));
}

// The nine samples of a frame around 16 centres: rows[k] is the row above, at
// and below the centres, each at the first centre's column.
using Rows = const uint8_t* const[3];

// Count (in bytes) and, with Sum, the 16-bit sum of the window samples s of
// one frame with |c - s| <= limit, limit = threshold - 1 in 0 .. 255.
template <bool Sum>
inline void matches(Rows rows, __m128i c, __m128i limit, __m128i& count, Wide& sum) {
    const __m128i zero = _mm_setzero_si128();
    __m128i negCount = zero;
    Wide total{zero, zero};
    for (int k = 0; k < 3; ++k)
        for (int dx = -1; dx <= 1; ++dx) {
            const __m128i s = load16(rows[k] + dx);
            const __m128i d = _mm_sub_epi8(_mm_max_epu8(c, s), _mm_min_epu8(c, s));
            const __m128i match = _mm_cmpeq_epi8(_mm_subs_epu8(d, limit), zero);
            negCount = _mm_add_epi8(negCount, match);
            if constexpr (Sum) total = total + widen(_mm_and_si128(s, match));
        }
    count = _mm_sub_epi8(zero, negCount);
    sum = total;
}

// The per-call constants of the 16-sample step.
struct StepConstants {
    ReciprocalBytes recip;
    __m128i limit;  // threshold - 1, saturated to 0 .. 255
    bool anyMatch;  // threshold >= 1
};

// 16 results at one position. WindowA / WindowB: whether frame a / b
// contributes its matching window (else its centre sample). Modes 1 and 2
// are the same step with the frames swapped.
template <bool WindowA, bool WindowB>
inline __m128i step16(Rows cur, Rows a, Rows b, const StepConstants& k) {
    Wide s1{_mm_setzero_si128(), _mm_setzero_si128()};
    for (int r = 0; r < 3; ++r)
        for (int dx = -1; dx <= 1; ++dx) s1 = s1 + widen(load16(cur[r] + dx));
    const __m128i plain = scale(s1, k.recip.r9, k.recip.r9);  // S1 R[N1] >> 16
    if (!k.anyMatch) return plain;

    const __m128i c = load16(cur[1]);
    __m128i countA, countB;
    Wide sumA, sumB;
    matches<WindowA>(a, c, k.limit, countA, sumA);
    matches<WindowB>(b, c, k.limit, countB, sumB);
    const Wide t = s1 + (WindowA ? sumA : widen(load16(a[1]))) + (WindowB ? sumB : widen(load16(b[1])));
    const __m128i matched = _mm_add_epi8(countA, countB);
    __m128i result;
    if constexpr (!WindowA && !WindowB) {
        result = scale(t, k.recip.r11, k.recip.r11);
    } else {
        // n = N1 + (WindowA ? NA : 1) + (WindowB ? NB : 1)
        const __m128i n = _mm_add_epi8(
            _mm_add_epi8(WindowA ? countA : _mm_set1_epi8(1), WindowB ? countB : _mm_set1_epi8(1)), _mm_set1_epi8(9));
        __m128i rLo, rHi;
        k.recip.lookup(n, rLo, rHi);
        result = scale(t, rLo, rHi);
        // With both windows, no match gives T = S1 and n = N1 on its own.
        if constexpr (WindowA && WindowB) return result;
    }
    return _mm_blendv_epi8(result, plain, _mm_cmpeq_epi8(matched, _mm_setzero_si128()));
}

// The processed samples of the region. Frames a and b are the first and
// third frames in that order or swapped; `frames` keeps the call's order for
// images too narrow for a step, which take the general per-sample rule.
template <bool WindowA, bool WindowB>
void denoiseRows(const AdaptiveFrames& frames, const uint8_t* pA, const uint8_t* pB, uint8_t* pDst, int32_t dstStep,
                 const RoiRect& roi, int32_t threshold, int32_t mode, const uint16_t* pRecip, const StepConstants& k) {
    const int32_t srcStep = frames.step;
    const RoiSize size{frames.width, frames.height};
    const int64_t rowBegin = std::max(roi.y, 1),
                  rowEnd = std::min<int64_t>(int64_t{roi.y} + roi.height, size.height - 1);
    const int64_t colBegin = std::max(roi.x, 1), colEnd = std::min<int64_t>(int64_t{roi.x} + roi.width, size.width - 1);
    if (colBegin >= colEnd) return;
    // A step at column g reads columns g - 1 .. g + 16: it needs 1 <= g <= W - 17.
    const bool vector = size.width >= 18;
    for (int64_t y = rowBegin; y < rowEnd; ++y) {
        const auto at = [&](const uint8_t* plane, int64_t x) {
            const uint8_t* row = rowAt(plane, srcStep, y) + x;
            return std::array<const uint8_t*, 3>{row - srcStep, row, row + srcStep};
        };
        const auto compute = [&](int64_t x) {
            const auto c = at(frames.cur, x), a = at(pA, x), b = at(pB, x);
            return step16<WindowA, WindowB>(c.data(), a.data(), b.data(), k);
        };
        uint8_t* dst = rowAt(pDst, dstStep, y);
        if (!vector) {
            for (int64_t x = colBegin; x < colEnd; ++x)
                dst[x] = ownDenoiseAdaptiveSample(frames, y, x, 1, 1, threshold, mode, pRecip);
            continue;
        }
        int64_t x = colBegin;
        for (; x + 16 <= colEnd; x += 16) simd::store16(dst + x, compute(x));
        if (x == colEnd) continue;
        if (colEnd - colBegin >= 16) {
            // The last step overlaps the previous one and writes the same values there.
            simd::store16(dst + colEnd - 16, compute(colEnd - 16));
        } else {
            // A run shorter than a step: one step that covers it, stored in part.
            const int64_t g = std::min<int64_t>(colBegin, int64_t{size.width} - 17);
            alignas(16) uint8_t out[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(out), compute(g));
            std::memcpy(dst + colBegin, out + (colBegin - g), static_cast<size_t>(colEnd - colBegin));
        }
    }
}

}  // namespace

StatusCode ownDenoiseAdaptive3x3_8u_C1R(const uint8_t* const* ppSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                        RoiSize size, const RoiRect* pRoi, int32_t threshold, int32_t mode,
                                        const uint16_t* pRecip) {
    if (static_cast<uint32_t>(mode) > 3) return QEV_WARN_MODE;
    const RoiRect& roi = *pRoi;
    const StepConstants k{ReciprocalBytes(pRecip),
                          _mm_set1_epi8(static_cast<char>(static_cast<uint8_t>(std::clamp(threshold, 1, 256) - 1))),
                          threshold >= 1};
    const AdaptiveFrames frames{ppSrc[0], ppSrc[1], ppSrc[2], srcStep, size.width, size.height};
    const auto run = [&](auto denoise, const uint8_t* a, const uint8_t* b) {
        denoise(frames, a, b, pDst, dstStep, roi, threshold, mode, pRecip, k);
    };
    switch (mode) {
        case 0:
            run(denoiseRows<false, false>, frames.first, frames.third);
            break;
        case 1:
            run(denoiseRows<true, false>, frames.first, frames.third);
            break;
        case 2:
            run(denoiseRows<true, false>, frames.third, frames.first);
            break;
        default:
            run(denoiseRows<true, true>, frames.first, frames.third);
            break;
    }
    ownDenoiseAdaptiveCopyBorder(frames.cur, srcStep, pDst, dstStep, size, roi);
    return QEV_OK;
}

}  // namespace qev
