// Float row passes on aligned row buffers: the 3x3 gradient and smoothing row
// passes and the high-pass and sharpen passes. One template over the layout;
// each formula names its taps and, with a centre row, its last step. The taps
// of a 4-float output group are formed from aligned buffer groups by shuffles
// (pass::TapWindow), and tails run the same vector arithmetic.
// The passes run under the caller's rounding mode; the build compiles this file
// with -frounding-math so that sign-dependent expressions are kept as written.

#include <smmintrin.h>

#include <cstdint>
#include <utility>

#include "vpp/filters/float_passes.h"
#include "vpp/filters/pass_lanes.h"

namespace qev {
namespace {

using pass::Layout;

// A TapWindow whose sum is the formula F over the taps b[i + k d], k < Taps.
template <int Taps, int D, typename F>
struct FormulaWindow : pass::TapWindow<pass::LanesF32, Taps, D, 1> {
    using Base = pass::TapWindow<pass::LanesF32, Taps, D, 1>;
    template <int G>
    static __m128i sum(const __m128i* v) {
        return [&]<int... K>(std::integer_sequence<int, K...>) {
            const __m128 b[Taps] = {_mm_castsi128_ps(Base::template shifted<G * 4 + K * D>(v))...};
            return _mm_castps_si128(F::taps(b));
        }(std::make_integer_sequence<int, Taps>{});
    }
    static __m128i finish(const __m128i* s, __m128i centre) {
        if constexpr (F::kCentre)
            return _mm_castps_si128(F::centre(_mm_castsi128_ps(s[0]), _mm_castsi128_ps(centre)));
        else
            return s[0];
    }
};

// ---------------------------------------------------------------- formulas
// kTaps taps b[0 .. kTaps - 1]; with kCentre, centre(S, c) gives the output.

struct NegDiff {
    static constexpr int kTaps = 3;
    static constexpr bool kCentre = false;
    static __m128 taps(const __m128* b) { return b[0] - b[2]; }
};
struct Sum3 {
    static constexpr int kTaps = 3;
    static constexpr bool kCentre = false;
    static __m128 taps(const __m128* b) { return (b[0] + b[1]) + b[2]; }
};
struct Smooth3 {
    static constexpr int kTaps = 3;
    static constexpr bool kCentre = false;
    static __m128 taps(const __m128* b) { return (b[0] + b[2]) + (b[1] + b[1]); }
};
struct Gauss3 {
    static constexpr int kTaps = 3;
    static constexpr bool kCentre = false;
    static __m128 taps(const __m128* b) { return Smooth3::taps(b) * 0.0625f; }
};
struct Diff3 {
    static constexpr int kTaps = 3;
    static constexpr bool kCentre = false;
    static __m128 taps(const __m128* b) { return b[2] - b[0]; }
};
struct Scharr3 {
    static constexpr int kTaps = 3;
    static constexpr bool kCentre = false;
    static __m128 taps(const __m128* b) { return (b[0] + b[2]) * 3.0f + b[1] * 10.0f; }
};
struct SecondDiff3 {
    static constexpr int kTaps = 3;
    static constexpr bool kCentre = false;
    static __m128 taps(const __m128* b) { return (b[0] + b[2]) - (b[1] + b[1]); }
};

// Box sums added in tap order, then taken off the weighted centre.
template <int Taps>
struct BoxSum {
    static constexpr int kTaps = Taps;
    static constexpr bool kCentre = true;
    static __m128 taps(const __m128* b) {
        __m128 s = b[0];
        for (int k = 1; k < Taps; ++k) s = s + b[k];
        return s;
    }
};
struct Hipass3 : BoxSum<3> {
    static __m128 centre(__m128 s, __m128 c) { return c * 9.0f - s; }
};
struct Sharpen3 : BoxSum<3> {
    static __m128 centre(__m128 s, __m128 c) { return (c * 17.0f - s) * 0.125f; }
};
struct Hipass5 : BoxSum<5> {
    static __m128 centre(__m128 s, __m128 c) { return c * 25.0f - s; }
};

// ---------------------------------------------------------------- the pass

template <typename F, int D, Layout L>
void rowPass(const float* pCentre, const float* pBuf, float* pDst, int32_t count) {
    using Window = FormulaWindow<F::kTaps, D, F>;
    if constexpr (D == 4) count &= ~3;  // whole pixels
    pass::runRowPass<Window, L, F::kCentre, Window>(pBuf, pCentre, pDst, count);
}

}  // namespace

#define QEV_FLOAT_ROW(name, formula, d, layout)                    \
    void own##name(const float* pBuf, float* pDst, int32_t count) { \
        rowPass<formula, d, layout>(nullptr, pBuf, pDst, count);    \
    }
#define QEV_CENTRE_ROW(name, formula, d, layout)                                          \
    void own##name(const float* pCentre, const float* pBuf, float* pDst, int32_t count) { \
        rowPass<formula, d, layout>(pCentre, pBuf, pDst, count);                          \
    }
// The C1, C3, C4 and AC4 members of a pass, each defined by `one`.
#define QEV_LAYOUTS(one, stem, formula)             \
    one(stem##_32f_C1, formula, 1, Layout::All)     \
    one(stem##_32f_C3, formula, 3, Layout::All)     \
    one(stem##_32f_C4, formula, 4, Layout::All)     \
    one(stem##_32f_AC4, formula, 4, Layout::KeepAlpha)

QEV_LAYOUTS(QEV_FLOAT_ROW, NegDiffRow3, NegDiff)
QEV_LAYOUTS(QEV_FLOAT_ROW, SumRow3, Sum3)
QEV_LAYOUTS(QEV_FLOAT_ROW, SmoothRow3, Smooth3)
QEV_LAYOUTS(QEV_FLOAT_ROW, GaussRow3, Gauss3)
QEV_FLOAT_ROW(DiffRow3_32f_C1, Diff3, 1, Layout::All)
QEV_FLOAT_ROW(ScharrRow3_32f_C1, Scharr3, 1, Layout::All)
QEV_FLOAT_ROW(SecondDiffRow3_32f_C1, SecondDiff3, 1, Layout::All)
QEV_LAYOUTS(QEV_CENTRE_ROW, HipassRow3, Hipass3)
QEV_LAYOUTS(QEV_CENTRE_ROW, SharpenRow3, Sharpen3)
QEV_LAYOUTS(QEV_CENTRE_ROW, HipassRow5, Hipass5)

#undef QEV_FLOAT_ROW
#undef QEV_CENTRE_ROW
#undef QEV_LAYOUTS

}  // namespace qev
