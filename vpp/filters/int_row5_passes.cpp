// 5-tap row passes over an image row into one or three profile rows: the
// Laplace and Gauss 5x5 profiles and the 5x5 Sobel and second-derivative
// rows. One template over the sample type, the tap spacing and the tap sets
// of the rows it writes.
#include <smmintrin.h>

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "vpp/filters/int_lanes.h"
#include "vpp/filters/int_passes.h"
#include "vpp/filters/pass_lanes.h"

namespace qev {
namespace {

using pass::Taps;

// 8 outputs a step: each tap is one load of 8 samples at x + t * D, widened
// (one 16-bit or two 32-bit vectors); near the end of the row the loads take
// only the samples that exist, so that the row is read exactly up to sample
// count - 1 + 4D. Each profile row gets whole 16-byte groups.
template <typename Sample, typename Elem, int D, typename... Profiles>
__attribute__((flatten)) void row5(const Sample* pSrc, Elem* const (&outs)[sizeof...(Profiles)], int32_t count) {
    using W = pass::Widen<Sample>;
    using Lanes = typename W::Lanes;
    static_assert(sizeof(Elem) == 2 * sizeof(Sample));
    constexpr int kStep = 8;
    constexpr int kVectors = W::kVectors;
    constexpr int kPerVector = Lanes::kPerVector;

    auto group = [&](int64_t x, int64_t left) QEV_PASS_INLINE {
        const bool whole = left == kStep;
        // taps[g][t]: vector g of tap t.
        __m128i taps[kVectors][5];
        pass::unrolled<5>([&](auto t) QEV_PASS_INLINE {
            const Sample* p = pSrc + x + int64_t{t} * D;
            const __m128i raw =
                whole ? (sizeof(Sample) == 1 ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))
                                             : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))
                      : pass::loadPartial(p, static_cast<size_t>(left) * sizeof(Sample), _mm_setzero_si128());
            __m128i wide[kVectors];
            W::widen(raw, wide);
            pass::unrolled<kVectors>([&](auto g) QEV_PASS_INLINE { taps[g][t] = wide[g]; });
        });
        pass::unrolled<kVectors>([&](auto g) QEV_PASS_INLINE {
            if (left <= int64_t{g} * kPerVector) return;
            [&]<size_t... R>(std::index_sequence<R...>) {
                ((_mm_store_si128(reinterpret_cast<__m128i*>(outs[R] + x + int64_t{g} * kPerVector),
                                  Profiles::template apply<Lanes>(taps[g]))),
                 ...);
            }(std::index_sequence_for<Profiles...>{});
        });
    };

    int64_t x = 0;
    for (; x + kStep <= count; x += kStep) group(x, kStep);
    if (x < count) group(x, count - x);
}

// The three profiles of each 5x5 mask, taps s0 .. s4.
using LaplaceRows = std::tuple<Taps<-1, -3, -4, -3, -1>, Taps<-3, 0, 6, 0, -3>, Taps<-4, 6, 20, 6, -4>>;
using GaussRows = std::tuple<Taps<2, 7, 12, 7, 2>, Taps<7, 31, 52, 31, 7>, Taps<12, 52, 127, 52, 12>>;

template <typename Sample, typename Elem, int D, typename Rows>
struct ProfileRows;
template <typename Sample, typename Elem, int D, typename... P>
struct ProfileRows<Sample, Elem, D, std::tuple<P...>> {
    static void run(const Sample* pSrc, Elem* p0, Elem* p1, Elem* p2, int32_t count) {
        Elem* const outs[3] = {p0, p1, p2};
        row5<Sample, Elem, D, P...>(pSrc, outs, count);
    }
};

using Smooth5 = Taps<1, 4, 6, 4, 1>;
using Diff5 = Taps<1, 2, 0, -2, -1>;
using SecondDiff5 = Taps<1, 0, -2, 0, 1>;

template <typename Sample, typename Taps5>
void oneRow5(const Sample* pSrc, int16_t* pBuf, int32_t count) {
    int16_t* const outs[1] = {pBuf};
    row5<Sample, int16_t, 1, Taps5>(pSrc, outs, count);
}

}  // namespace

#define QEV_PROFILE_ROWS(fn, rows, sample, elem, d)                                   \
    void fn(const sample* s, elem* p0, elem* p1, elem* p2, int32_t n) {               \
        ProfileRows<sample, elem, d, rows>::run(s, p0, p1, p2, n);                    \
    }

QEV_PROFILE_ROWS(ownLaplaceRow5_8u16s_C1, LaplaceRows, uint8_t, int16_t, 1)
QEV_PROFILE_ROWS(ownLaplaceRow5_8u16s_C3, LaplaceRows, uint8_t, int16_t, 3)
QEV_PROFILE_ROWS(ownLaplaceRow5_8u16s_C4, LaplaceRows, uint8_t, int16_t, 4)
QEV_PROFILE_ROWS(ownLaplaceRow5_8s16s_C1, LaplaceRows, int8_t, int16_t, 1)
QEV_PROFILE_ROWS(ownLaplaceRow5_16s32s_C1, LaplaceRows, int16_t, int32_t, 1)
QEV_PROFILE_ROWS(ownLaplaceRow5_16s32s_C3, LaplaceRows, int16_t, int32_t, 3)
QEV_PROFILE_ROWS(ownLaplaceRow5_16s32s_C4, LaplaceRows, int16_t, int32_t, 4)
QEV_PROFILE_ROWS(ownGaussRow5_8u16u_C1, GaussRows, uint8_t, uint16_t, 1)
QEV_PROFILE_ROWS(ownGaussRow5_8u16u_C3, GaussRows, uint8_t, uint16_t, 3)
QEV_PROFILE_ROWS(ownGaussRow5_8u16u_C4, GaussRows, uint8_t, uint16_t, 4)
QEV_PROFILE_ROWS(ownGaussRow5_16s32s_C1, GaussRows, int16_t, int32_t, 1)
QEV_PROFILE_ROWS(ownGaussRow5_16s32s_C3, GaussRows, int16_t, int32_t, 3)
QEV_PROFILE_ROWS(ownGaussRow5_16s32s_C4, GaussRows, int16_t, int32_t, 4)

#undef QEV_PROFILE_ROWS

void ownSmoothRow5_8u16s_C1(const uint8_t* s, int16_t* b, int32_t n) { oneRow5<uint8_t, Smooth5>(s, b, n); }
void ownSmoothRow5_8s16s_C1(const int8_t* s, int16_t* b, int32_t n) { oneRow5<int8_t, Smooth5>(s, b, n); }
void ownDiffRow5_8u16s_C1(const uint8_t* s, int16_t* b, int32_t n) { oneRow5<uint8_t, Diff5>(s, b, n); }
void ownDiffRow5_8s16s_C1(const int8_t* s, int16_t* b, int32_t n) { oneRow5<int8_t, Diff5>(s, b, n); }
void ownSecondDiffRow5_8u16s_C1(const uint8_t* s, int16_t* b, int32_t n) { oneRow5<uint8_t, SecondDiff5>(s, b, n); }
void ownSecondDiffRow5_8s16s_C1(const int8_t* s, int16_t* b, int32_t n) { oneRow5<int8_t, SecondDiff5>(s, b, n); }

}  // namespace qev
