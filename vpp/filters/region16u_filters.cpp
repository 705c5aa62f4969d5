// Whole-region box and Gauss filters of unsigned 16-bit images: one template
// over the mask and the layout. Each row is filtered in chunks: a vertical
// step weights the window rows into column sums (one row of sums per
// distinct mask row profile, 8 samples a step), a horizontal step combines the
// column sums one pixel apart and divides, 8 outputs a step.
#include <smmintrin.h>

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "vpp/filters/int_lanes.h"
#include "vpp/filters/pass_lanes.h"
#include "vpp/filters/region16u_filters.h"

namespace qev {
namespace {

using pass::Lanes32;
using pass::Layout;
using pass::Taps;

constexpr int kChunk = 256;                // output samples of a chunk
constexpr int kColumns = kChunk + 16 + 16;  // its column sums, 2R * d <= 16, with room for whole vectors

// A mask: the column profiles (vertical weights of the 2R + 1 window rows),
// the profile and the weight of each horizontal tap, and the division of S.
template <int R, typename Profiles, typename TapProfiles, typename TapWeights, typename Divide>
struct Mask;
template <int R, typename... P, int... T, int... W, typename Divide>
struct Mask<R, std::tuple<P...>, std::integer_sequence<int, T...>, std::integer_sequence<int, W...>, Divide> {
    static constexpr int kRadius = R;
    static constexpr int kProfiles = sizeof...(P);

    // The column sums of each profile from the window rows' lanes.
    static void columns(const __m128i* rows, __m128i* out) {
        int i = 0;
        ((out[i++] = P::template apply<Lanes32>(rows)), ...);
    }
    // S of the 4 outputs whose leftmost column sums are at index o.
    template <int D>
    static __m128i horizontal(const uint32_t (*col)[kColumns], int64_t o) {
        return [&]<int... I>(std::integer_sequence<int, I...>) {
            __m128i s = _mm_setzero_si128();
            ((s = pass::addTimes<Lanes32, W>(
                  s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&col[T][o + int64_t{I} * D])))),
             ...);
            return s;
        }(std::make_integer_sequence<int, 2 * R + 1>{});
    }
    static __m128i divide(__m128i s) { return Divide::divide(s); }
};

struct DivideBox9 {
    static __m128i divide(__m128i s) { return pass::boxMean9(s); }
};
struct DivideBox25 {
    static __m128i divide(__m128i s) { return pass::boxMean25(s); }
};
struct DivideBox25Float {
    static __m128i divide(__m128i s) { return pass::boxMean25Float(s); }
};
struct DivideGauss16 {
    static __m128i divide(__m128i s) { return pass::halfEven16(s); }
};
struct DivideGauss571 {
    static __m128i divide(__m128i s) { return pass::gaussMean571(s); }
};

template <int... I>
using Seq = std::integer_sequence<int, I...>;
template <typename Divide>
using Box3 = Mask<1, std::tuple<Taps<1, 1, 1>>, Seq<0, 0, 0>, Seq<1, 1, 1>, Divide>;
template <typename Divide>
using Box5 = Mask<2, std::tuple<Taps<1, 1, 1, 1, 1>>, Seq<0, 0, 0, 0, 0>, Seq<1, 1, 1, 1, 1>, Divide>;
using Gauss3 = Mask<1, std::tuple<Taps<1, 2, 1>>, Seq<0, 0, 0>, Seq<1, 2, 1>, DivideGauss16>;
// Outer, inner and centre column profiles.
using Gauss5 = Mask<2, std::tuple<Taps<2, 7, 12, 7, 2>, Taps<7, 31, 52, 31, 7>, Taps<12, 52, 127, 52, 12>>,
                    Seq<0, 1, 2, 1, 0>, Seq<1, 1, 1, 1, 1>, DivideGauss571>;

template <typename M, int D, Layout L>
__attribute__((flatten)) void regionFilter(const uint16_t* pSrc, int32_t srcStep, uint16_t* pDst, int32_t dstStep, int32_t width,
                  int32_t height) {
    constexpr int R = M::kRadius, kRows = 2 * R + 1, kSpan = 2 * R * D;
    const int64_t count = int64_t{width} * D;
    if (width < 1 || height < 1) return;
    // Zeroed once: the horizontal step's last vector may take sums past the chunk.
    alignas(16) uint32_t col[M::kProfiles][kColumns] = {};

    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* rows[kRows];
        for (int j = 0; j < kRows; ++j)
            rows[j] = reinterpret_cast<const uint8_t*>(pSrc) + static_cast<ptrdiff_t>(srcStep) * (y + j - R) -
                      static_cast<ptrdiff_t>(R) * D * 2;
        uint8_t* dstRow = reinterpret_cast<uint8_t*>(pDst) + static_cast<ptrdiff_t>(dstStep) * y;

        for (int64_t c = 0; c < count; c += kChunk) {
            const int64_t n = count - c < kChunk ? count - c : kChunk;
            const int64_t m = n + kSpan;  // window samples of the chunk
            auto vertical = [&](int64_t i, size_t bytes) QEV_PASS_INLINE {
                __m128i lanes[2][kRows];
                pass::unrolled<kRows>([&](auto j) QEV_PASS_INLINE {
                    const uint8_t* p = rows[j] + (c + i) * 2;
                    const __m128i raw = bytes == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                                                    : pass::loadPartial(p, bytes, _mm_setzero_si128());
                    __m128i wide[2];
                    pass::Widen<uint16_t>::widen(raw, wide);
                    lanes[0][j] = wide[0];
                    lanes[1][j] = wide[1];
                });
                pass::unrolled<2>([&](auto g) QEV_PASS_INLINE {
                    __m128i sums[M::kProfiles];
                    M::columns(lanes[g], sums);
                    pass::unrolled<M::kProfiles>([&](auto q) QEV_PASS_INLINE {
                        _mm_store_si128(reinterpret_cast<__m128i*>(&col[q][i + 4 * g]), sums[q]);
                    });
                });
            };
            int64_t i = 0;
            for (; i + 8 <= m; i += 8) vertical(i, 16);
            if (i < m) vertical(i, static_cast<size_t>(m - i) * 2);
            auto horizontal = [&](int64_t o, size_t bytes) QEV_PASS_INLINE {
                __m128i means[2];
                pass::unrolled<2>([&](auto g) QEV_PASS_INLINE { means[g] = M::divide(M::template horizontal<D>(col, o + 4 * g)); });
                pass::storeGroup<L>(reinterpret_cast<uint16_t*>(dstRow + (c + o) * 2),
                                    _mm_packus_epi32(means[0], means[1]), bytes);
            };
            int64_t o = 0;
            for (; o + 8 <= n; o += 8) horizontal(o, 16);
            if (o < n) horizontal(o, static_cast<size_t>(n - o) * 2);
        }
    }
}

}  // namespace

#define QEV_REGION16U(fn, mask, d, layout)                                                                     \
    void fn(const uint16_t* pSrc, int32_t srcStep, uint16_t* pDst, int32_t dstStep, int32_t width, int32_t height) { \
        regionFilter<mask, d, layout>(pSrc, srcStep, pDst, dstStep, width, height);                            \
    }

QEV_REGION16U(ownFilterBox3x3_16u_C1R, Box3<DivideBox9>, 1, Layout::All)
QEV_REGION16U(ownFilterBox3x3_16u_C3R, Box3<DivideBox9>, 3, Layout::All)
QEV_REGION16U(ownFilterBox3x3_16u_AC4R, Box3<DivideBox9>, 4, Layout::KeepAlpha)
QEV_REGION16U(ownFilterBox5x5_16u_C1R, Box5<DivideBox25Float>, 1, Layout::All)
QEV_REGION16U(ownFilterBox5x5_16u_C3R, Box5<DivideBox25>, 3, Layout::All)
QEV_REGION16U(ownFilterBox5x5_16u_AC4R, Box5<DivideBox25Float>, 4, Layout::KeepAlpha)
QEV_REGION16U(ownFilterGauss3x3_16u_C1R, Gauss3, 1, Layout::All)
QEV_REGION16U(ownFilterGauss3x3_16u_C3R, Gauss3, 3, Layout::All)
QEV_REGION16U(ownFilterGauss3x3_16u_C4R, Gauss3, 4, Layout::All)
QEV_REGION16U(ownFilterGauss3x3_16u_AC4R, Gauss3, 4, Layout::KeepAlpha)
QEV_REGION16U(ownFilterGauss5x5_16u_C1R, Gauss5, 1, Layout::All)
QEV_REGION16U(ownFilterGauss5x5_16u_C3R, Gauss5, 3, Layout::All)
QEV_REGION16U(ownFilterGauss5x5_16u_C4R, Gauss5, 4, Layout::All)
QEV_REGION16U(ownFilterGauss5x5_16u_AC4R, Gauss5, 4, Layout::KeepAlpha)

#undef QEV_REGION16U

}  // namespace qev
