// Float passes that combine samples at one position of several streams: the
// 3x3 column passes (three source rows), the 5x5 row passes (five taps of one
// source row) and the 5x5 column passes (five row buffers). One loop template
// over the number of streams and the way results are stored; the formula of
// each pass is a functor over 4-float vectors, run alike on whole groups and
// on the tail.
// The passes run under the caller's rounding mode; the build compiles this file
// with -frounding-math so that sign-dependent expressions are kept as written.

#include <smmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vpp/filters/float_passes.h"
#include "vpp/filters/pass_lanes.h"

namespace qev {
namespace {

// How a result group is stored.
enum class Store {
    Exact,      // exactly count floats, any alignment
    KeepAlpha,  // the first three floats of every pixel, any alignment
    ZeroFill,   // aligned row buffer, whole groups, floats past count +0.0
    Groups,     // aligned row buffer, whole groups, floats past count as computed
};

// Input stream l is read at in[l] + j for the output group j and holds avail[l]
// floats (avail[l] >= count); floats past it are taken as 0.0 and never read.
template <int NIn, int NOut>
struct Streams {
    std::array<const float*, NIn> in;
    std::array<int64_t, NIn> avail;
    std::array<float*, NOut> out;
};

template <Store S, int NIn, int NOut, typename F>
void lanePass(const Streams<NIn, NOut>& st, int64_t count, F formula) {
    // Local copies: the stores cannot alias them, so the pointers stay in registers.
    const std::array<const float*, NIn> in = st.in;
    const std::array<float*, NOut> out = st.out;
    auto group = [&](int64_t j, bool tail) {
        __m128 r[NIn], o[NOut];
#pragma GCC unroll 5
        for (int l = 0; l < NIn; ++l) {
            const float* p = in[static_cast<size_t>(l)] + j;
            if (!tail) {
                r[l] = _mm_loadu_ps(p);
            } else {
                const int64_t n = st.avail[static_cast<size_t>(l)] - j;
                r[l] = _mm_castsi128_ps(pass::loadPartial(p, static_cast<size_t>(n < 4 ? n : 4) * sizeof(float),
                                                          _mm_setzero_si128()));
            }
        }
        formula(r, o);
        const int64_t left = tail ? count - j : 4;
#pragma GCC unroll 3
        for (int m = 0; m < NOut; ++m) {
            float* d = out[static_cast<size_t>(m)] + j;
            if constexpr (S == Store::Exact) {
                if (tail)
                    pass::storePartial(d, _mm_castps_si128(o[m]), static_cast<size_t>(left) * sizeof(float));
                else
                    _mm_storeu_ps(d, o[m]);
            } else if constexpr (S == Store::KeepAlpha) {
                alignas(16) float t[4];
                _mm_store_ps(t, o[m]);
                std::memcpy(d, t, 3 * sizeof(float));
            } else if constexpr (S == Store::ZeroFill) {
                alignas(16) float t[4] = {};
                _mm_store_ps(t, o[m]);
                for (int64_t k = left; k < 4; ++k) t[k] = 0.0f;
                _mm_store_ps(d, _mm_load_ps(t));
            } else {
                _mm_store_ps(d, o[m]);
            }
        }
    };
    int64_t j = 0;
    for (; j + 8 <= count; j += 8) {  // two vectors a step
        group(j, false);
        group(j + 4, false);
    }
    for (; j + 4 <= count; j += 4) group(j, false);
    if (j < count) group(j, true);
}

const float* rowOf(const float* p, int32_t srcStep, int k) {
    return reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(p) + static_cast<ptrdiff_t>(srcStep) * k);
}

// ---------------------------------------------------------------- 3x3 column passes

template <typename F>
void column3(const float* pSrc, float* pBuf, int32_t count, int32_t srcStep, F formula) {
    if (count <= 0) return;
    const Streams<3, 1> st{{pSrc, rowOf(pSrc, srcStep, 1), rowOf(pSrc, srcStep, 2)}, {count, count, count}, {pBuf}};
    lanePass<Store::ZeroFill>(st, count, formula);
}

// ---------------------------------------------------------------- 5x5 row passes
// Taps s[i + k d], k = 0 .. 4, from a row of count + 4d floats.

template <Store S, int NOut, int D, typename F>
void row5(const float* pSrc, const std::array<float*, NOut>& out, int32_t count, F formula) {
    if constexpr (D == 4) count &= ~3;  // whole pixels
    if (count <= 0) return;
    const int64_t n = count;
    const Streams<5, NOut> st{{pSrc, pSrc + D, pSrc + 2 * D, pSrc + 3 * D, pSrc + 4 * D},
                              {n + 4 * D, n + 3 * D, n + 2 * D, n + D, n},
                              out};
    lanePass<S>(st, n, formula);
}

// Gauss and Laplace profiles from P = s0 + s4, Q = s1 + s3 and s2.
struct GaussProfiles {
    void operator()(const __m128* s, __m128* o) const {
        const __m128 p = s[0] + s[4], q = s[1] + s[3], c = s[2];
        o[0] = ((p + p) + q * 7.0f) + c * 12.0f;
        o[1] = (p * 7.0f + q * 31.0f) + c * 52.0f;
        o[2] = (p * 12.0f + q * 52.0f) + c * 127.0f;
    }
};
// From N = -P; each multiple of s2 and of N is one multiplication.
struct LaplaceProfiles {
    void operator()(const __m128* s, __m128* o) const {
        const __m128 n = -(s[0] + s[4]), q = s[1] + s[3], c = s[2];
        o[0] = (n - q * 3.0f) - c * 4.0f;
        o[1] = n * 3.0f + c * 6.0f;
        o[2] = (n * 4.0f + q * 6.0f) + c * 20.0f;
    }
};

template <int D, typename F>
void profiles5(const float* pSrc, float* p0, float* p1, float* p2, int32_t count) {
    row5<Store::Groups, 3, D>(pSrc, {p0, p1, p2}, count, F{});
}

// ---------------------------------------------------------------- 5x5 column passes
// Only the buffers a formula names are read: `Used` lists them.

template <Store S, int... Used, typename F>
void column5(const std::array<const float*, 5>& r, float* pDst, int32_t count, F formula) {
    if constexpr (S == Store::KeepAlpha) count &= ~3;  // whole pixels
    if (count <= 0) return;
    const int64_t n = count;
    const Streams<sizeof...(Used), 1> st{{r[Used]...}, {(static_cast<void>(Used), n)...}, {pDst}};
    lanePass<S>(st, n, formula);
}

template <Store S>
void gaussColumn5(const std::array<const float*, 5>& r, float* pDst, int32_t count) {
    column5<S, 0, 1, 2, 3, 4>(r, pDst, count, [](const __m128* v, __m128* o) {
        o[0] = ((((v[0] + v[1]) + v[2]) + v[3]) + v[4]) * kGauss5Factor;
    });
}
template <Store S>
void laplaceColumn5(const std::array<const float*, 5>& r, float* pDst, int32_t count) {
    column5<S, 0, 1, 2, 3, 4>(r, pDst, count,
                              [](const __m128* v, __m128* o) { o[0] = (((v[0] + v[1]) + v[2]) + v[3]) + v[4]; });
}

}  // namespace

void ownDiffColumn3_32f(const float* pSrc, float* pBuf, int32_t count, int32_t srcStep) {
    column3(pSrc, pBuf, count, srcStep, [](const __m128* r, __m128* o) { o[0] = r[2] - r[0]; });
}
void ownScharrColumn3_32f(const float* pSrc, float* pBuf, int32_t count, int32_t srcStep) {
    column3(pSrc, pBuf, count, srcStep,
            [](const __m128* r, __m128* o) { o[0] = r[1] * 10.0f + (r[0] + r[2]) * 3.0f; });
}
void ownSecondDiffColumn3_32f(const float* pSrc, float* pBuf, int32_t count, int32_t srcStep) {
    column3(pSrc, pBuf, count, srcStep, [](const __m128* r, __m128* o) { o[0] = (r[0] + r[2]) - (r[1] + r[1]); });
}

void ownDiffRow5_32f_C1(const float* pSrc, float* pBuf, int32_t count) {
    row5<Store::Exact, 1, 1>(pSrc, {pBuf}, count, [](const __m128* s, __m128* o) {
        const __m128 inner = s[1] - s[3];
        o[0] = (s[0] - s[4]) + (inner + inner);
    });
}
void ownSmoothRow5_32f_C1(const float* pSrc, float* pBuf, int32_t count) {
    row5<Store::Exact, 1, 1>(pSrc, {pBuf}, count, [](const __m128* s, __m128* o) {
        o[0] = (s[2] * 6.0f + (s[1] + s[3]) * 4.0f) + (s[0] + s[4]);
    });
}
void ownSecondDiffRow5_32f_C1(const float* pSrc, float* pBuf, int32_t count) {
    row5<Store::Exact, 1, 1>(pSrc, {pBuf}, count,
                             [](const __m128* s, __m128* o) { o[0] = (s[0] + s[4]) - (s[2] + s[2]); });
}

void ownSmoothColumn5_32f(const float* pR0, const float* pR1, const float* pR2, const float* pR3, const float* pR4,
                          float* pDst, int32_t count) {
    column5<Store::Exact, 0, 1, 2, 3, 4>({pR0, pR1, pR2, pR3, pR4}, pDst, count, [](const __m128* r, __m128* o) {
        o[0] = (r[2] * 6.0f + (r[1] + r[3]) * 4.0f) + (r[0] + r[4]);
    });
}
void ownDiffColumn5_32f(const float* pR0, const float* pR1, const float* pR2, const float* pR3, const float* pR4,
                        float* pDst, int32_t count) {
    // Streams r0, r1, r3, r4.
    column5<Store::Exact, 0, 1, 3, 4>({pR0, pR1, pR2, pR3, pR4}, pDst, count, [](const __m128* r, __m128* o) {
        const __m128 inner = r[2] - r[1];
        o[0] = (r[3] - r[0]) + (inner + inner);
    });
}
void ownSecondDiffColumn5_32f(const float* pR0, const float* pR1, const float* pR2, const float* pR3,
                              const float* pR4, float* pDst, int32_t count) {
    // Streams r0, r2, r4.
    column5<Store::Exact, 0, 2, 4>({pR0, pR1, pR2, pR3, pR4}, pDst, count,
                                   [](const __m128* r, __m128* o) { o[0] = (r[0] + r[2]) - (r[1] + r[1]); });
}

#define QEV_PROFILE_ROW(name, d, formula)                                             \
    void own##name(const float* s, float* p0, float* p1, float* p2, int32_t n) { \
        profiles5<d, formula>(s, p0, p1, p2, n);                                   \
    }
QEV_PROFILE_ROW(GaussRow5_32f_C1, 1, GaussProfiles)
QEV_PROFILE_ROW(GaussRow5_32f_C3, 3, GaussProfiles)
QEV_PROFILE_ROW(GaussRow5_32f_C4, 4, GaussProfiles)
QEV_PROFILE_ROW(LaplaceRow5_32f_C1, 1, LaplaceProfiles)
QEV_PROFILE_ROW(LaplaceRow5_32f_C3, 3, LaplaceProfiles)
QEV_PROFILE_ROW(LaplaceRow5_32f_C4, 4, LaplaceProfiles)
#undef QEV_PROFILE_ROW

void ownGaussColumn5_32f(const float* r0, const float* r1, const float* r2, const float* r3, const float* r4, float* d,
                         int32_t n) {
    gaussColumn5<Store::Exact>({r0, r1, r2, r3, r4}, d, n);
}
void ownGaussColumn5_32f_AC4(const float* r0, const float* r1, const float* r2, const float* r3, const float* r4,
                             float* d, int32_t n) {
    gaussColumn5<Store::KeepAlpha>({r0, r1, r2, r3, r4}, d, n);
}
void ownLaplaceColumn5_32f(const float* r0, const float* r1, const float* r2, const float* r3, const float* r4,
                           float* d, int32_t n) {
    laplaceColumn5<Store::Exact>({r0, r1, r2, r3, r4}, d, n);
}
void ownLaplaceColumn5_32f_AC4(const float* r0, const float* r1, const float* r2, const float* r3, const float* r4,
                               float* d, int32_t n) {
    laplaceColumn5<Store::KeepAlpha>({r0, r1, r2, r3, r4}, d, n);
}

}  // namespace qev
