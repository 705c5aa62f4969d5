// 5-row column passes over 16-bit or 32-bit rows: the Laplace and Gauss 5x5
// outputs and the 5x5 Sobel and second-derivative columns. One template over
// the row element type, the five row coefficients, the output finish and the
// layout; rows with a coefficient of 0 are not read.
#include <smmintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "vpp/filters/int_lanes.h"
#include "vpp/filters/int_passes.h"
#include "vpp/filters/pass_lanes.h"

namespace qev {
namespace {

using pass::Lanes16;
using pass::Lanes32;
using pass::Layout;
using pass::Taps;

// How a group of 8 row elements becomes sum lanes: 16-bit signed rows stay in
// one 16-bit vector, 16-bit unsigned rows are zero-extended into two 32-bit
// vectors, 32-bit rows are two vectors as they are.
template <typename Elem>
struct RowLanes {
    using Lanes = std::conditional_t<std::is_same_v<Elem, int16_t>, Lanes16, Lanes32>;
    static constexpr int kVectors = std::is_same_v<Elem, int16_t> ? 1 : 2;
    static constexpr int kLoads = sizeof(Elem) == 2 ? 1 : 2;  // aligned groups of 8 elements
    // The vectors of the group at p, of which `left` (1 .. 8) elements are needed.
    static void load(const Elem* p, int64_t left, __m128i* out) {
        const auto* v = reinterpret_cast<const __m128i*>(p);
        if constexpr (std::is_same_v<Elem, uint16_t>) {
            const __m128i raw = _mm_load_si128(v);
            out[0] = _mm_cvtepu16_epi32(raw);
            out[1] = _mm_unpackhi_epi16(raw, _mm_setzero_si128());
        } else if constexpr (sizeof(Elem) == 2) {
            out[0] = _mm_load_si128(v);
        } else {
            out[0] = _mm_load_si128(v);
            out[1] = left > 4 ? _mm_load_si128(v + 1) : _mm_setzero_si128();
        }
    }
};

// ---------------------------------------------------------------- finishes
// finish(sums) of 8 outputs: 8 bytes (8-bit outputs) or 16 bytes in the low
// part of the result.

struct Clamp8u {  // 16-bit signed sums clamped to 0..255
    static constexpr int kOutBytes = 1;
    static __m128i finish(const __m128i* s) { return _mm_packus_epi16(s[0], s[0]); }
};

struct Keep16s {  // 16-bit sums as they are
    static constexpr int kOutBytes = 2;
    static __m128i finish(const __m128i* s) { return s[0]; }
};

struct Saturate16s {  // 32-bit sums saturated to 16 bits
    static constexpr int kOutBytes = 2;
    static __m128i finish(const __m128i* s) { return _mm_packs_epi32(s[0], s[1]); }
};

struct Gauss571To8u {  // zero-extended sums below 2^19, divided and clamped to 0..255
    static constexpr int kOutBytes = 1;
    static __m128i finish(const __m128i* s) {
        const __m128i q = _mm_packus_epi32(pass::nearestDiv571Unsigned(s[0]), pass::nearestDiv571Unsigned(s[1]));
        return _mm_packus_epi16(q, q);
    }
};

struct Gauss571To16s {  // signed 32-bit sums, divided and saturated to 16 bits
    static constexpr int kOutBytes = 2;
    static __m128i finish(const __m128i* s) {
        return _mm_packs_epi32(pass::nearestDiv571Signed(s[0]), pass::nearestDiv571Signed(s[1]));
    }
};

// ---------------------------------------------------------------- the pass

template <typename Elem, typename Rows, typename Finish, Layout L, typename Out>
__attribute__((flatten)) void column5(const Elem* const (&rows)[5], Out* pDst, int32_t count) {
    using RL = RowLanes<Elem>;
    static_assert(sizeof(Out) == Finish::kOutBytes);
    constexpr int kStep = 8;
    const int64_t n = L == Layout::KeepAlpha ? pass::wholePixels(count) : count;

    auto group = [&](int64_t x, int64_t left) QEV_PASS_INLINE {
        // lanes[g][row]: vector g of the group for each row (0 for a row not read).
        __m128i lanes[RL::kVectors][5];
        pass::unrolled<5>([&](auto i) QEV_PASS_INLINE {
            __m128i v[RL::kVectors];
            if constexpr (Rows::reads(i))
                RL::load(rows[i] + x, left, v);
            else
                pass::unrolled<RL::kVectors>([&](auto g) QEV_PASS_INLINE { v[g] = _mm_setzero_si128(); });
            pass::unrolled<RL::kVectors>([&](auto g) QEV_PASS_INLINE { lanes[g][i] = v[g]; });
        });
        __m128i sums[RL::kVectors];
        pass::unrolled<RL::kVectors>(
            [&](auto g) QEV_PASS_INLINE { sums[g] = Rows::template apply<typename RL::Lanes>(lanes[g]); });
        pass::storeGroup<L>(pDst + x, Finish::finish(sums), static_cast<size_t>(left) * sizeof(Out));
    };

    int64_t x = 0;
    for (; x + kStep <= n; x += kStep) group(x, kStep);
    if (x < n) group(x, n - x);
}

using Plain5 = Taps<1, 1, 1, 1, 1>;
using Smooth5 = Taps<1, 4, 6, 4, 1>;
using Diff5 = Taps<-1, -2, 0, 2, 1>;
using SecondDiff5 = Taps<1, 0, -2, 0, 1>;

}  // namespace

#define QEV_COLUMN5(fn, elem, out, rowsT, finish, layout)                                                     \
    void fn(const elem* r0, const elem* r1, const elem* r2, const elem* r3, const elem* r4, out* d, int32_t n) { \
        const elem* const rows[5] = {r0, r1, r2, r3, r4};                                                      \
        column5<elem, rowsT, finish, layout>(rows, d, n);                                                      \
    }

QEV_COLUMN5(ownLaplaceColumn5_16s8u, int16_t, uint8_t, Plain5, Clamp8u, Layout::All)
QEV_COLUMN5(ownLaplaceColumn5_16s8u_AC4, int16_t, uint8_t, Plain5, Clamp8u, Layout::KeepAlpha)
QEV_COLUMN5(ownLaplaceColumn5_16s, int16_t, int16_t, Plain5, Keep16s, Layout::All)
QEV_COLUMN5(ownLaplaceColumn5_32s16s, int32_t, int16_t, Plain5, Saturate16s, Layout::All)
QEV_COLUMN5(ownLaplaceColumn5_32s16s_AC4, int32_t, int16_t, Plain5, Saturate16s, Layout::KeepAlpha)
QEV_COLUMN5(ownGaussColumn5_16u8u, uint16_t, uint8_t, Plain5, Gauss571To8u, Layout::All)
QEV_COLUMN5(ownGaussColumn5_16u8u_AC4, uint16_t, uint8_t, Plain5, Gauss571To8u, Layout::KeepAlpha)
QEV_COLUMN5(ownGaussColumn5_32s16s, int32_t, int16_t, Plain5, Gauss571To16s, Layout::All)
QEV_COLUMN5(ownGaussColumn5_32s16s_AC4, int32_t, int16_t, Plain5, Gauss571To16s, Layout::KeepAlpha)
QEV_COLUMN5(ownSmoothColumn5_16s, int16_t, int16_t, Smooth5, Keep16s, Layout::All)
QEV_COLUMN5(ownDiffColumn5_16s, int16_t, int16_t, Diff5, Keep16s, Layout::All)
QEV_COLUMN5(ownSecondDiffColumn5_16s, int16_t, int16_t, SecondDiff5, Keep16s, Layout::All)

#undef QEV_COLUMN5

}  // namespace qev
