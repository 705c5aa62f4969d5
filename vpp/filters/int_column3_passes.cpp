// 3-row column passes over image rows into a 16-bit or 32-bit row buffer:
// one template over the sample type and the three row coefficients. Rows
// with a coefficient of 0 are not read.
#include <smmintrin.h>

#include <cstddef>
#include <cstdint>

#include "vpp/filters/int_lanes.h"
#include "vpp/filters/int_passes.h"
#include "vpp/filters/pass_lanes.h"

namespace qev {
namespace {

// pBuf[k] = A * a + B * b + C * c, 16 source bytes (two lane vectors) a step;
// reads exactly count samples of each row read, writes exactly count elements.
template <typename Sample, typename Elem, int A, int B, int C>
__attribute__((flatten)) void column3(const Sample* pSrc, Elem* pBuf, int32_t count, int32_t srcStep) {
    using W = pass::Widen<Sample>;
    using Row = pass::Taps<A, B, C>;
    using Lanes = typename W::Lanes;
    static_assert(sizeof(Elem) == 2 * sizeof(Sample));
    constexpr int kStep = 16 / static_cast<int>(sizeof(Sample));
    constexpr int kPerVector = Lanes::kPerVector;
    const auto* top = reinterpret_cast<const uint8_t*>(pSrc);

    auto group = [&](int64_t k, int64_t left) QEV_PASS_INLINE {
        const bool whole = left == kStep;
        // lanes[g][row]: vector g of the group for each row (0 for a row not read).
        __m128i lanes[2][3];
        pass::unrolled<3>([&](auto i) QEV_PASS_INLINE {
            if constexpr (!Row::reads(i)) {
                lanes[0][i] = lanes[1][i] = _mm_setzero_si128();
            } else {
                const uint8_t* p = top + static_cast<ptrdiff_t>(srcStep) * i + k * int64_t{sizeof(Sample)};
                const __m128i raw =
                    whole ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                          : pass::loadPartial(p, static_cast<size_t>(left) * sizeof(Sample), _mm_setzero_si128());
                if constexpr (sizeof(Sample) == 1) {
                    W::widen(raw, &lanes[0][i]);
                    W::widen(_mm_srli_si128(raw, 8), &lanes[1][i]);
                } else {
                    __m128i wide[2];
                    W::widen(raw, wide);
                    lanes[0][i] = wide[0];
                    lanes[1][i] = wide[1];
                }
            }
        });
        pass::unrolled<2>([&](auto g) QEV_PASS_INLINE {
            const int64_t inVector = left - int64_t{g} * kPerVector;
            if (inVector <= 0) return;
            const __m128i out = Row::template apply<Lanes>(lanes[g]);
            Elem* dst = pBuf + k + int64_t{g} * kPerVector;
            if (inVector >= kPerVector)
                _mm_store_si128(reinterpret_cast<__m128i*>(dst), out);
            else
                pass::storePartial(dst, out, static_cast<size_t>(inVector) * sizeof(Elem));
        });
    };

    int64_t k = 0;
    for (; k + kStep <= count; k += kStep) group(k, kStep);
    if (k < count) group(k, count - k);
}

}  // namespace

#define QEV_COLUMN3(fn, sample, elem, a, b, c) \
    void fn(const sample* s, elem* buf, int32_t n, int32_t step) { column3<sample, elem, a, b, c>(s, buf, n, step); }

QEV_COLUMN3(ownDiffColumn3_8u16s, uint8_t, int16_t, -1, 0, 1)
QEV_COLUMN3(ownDiffColumn3_16s32s, int16_t, int32_t, -1, 0, 1)
QEV_COLUMN3(ownDiffColumn3_8s16s, int8_t, int16_t, -1, 0, 1)
QEV_COLUMN3(ownScharrColumn3_8u16s, uint8_t, int16_t, 3, 10, 3)
QEV_COLUMN3(ownScharrColumn3_8s16s, int8_t, int16_t, 3, 10, 3)
QEV_COLUMN3(ownSmoothColumn3_8s16s, int8_t, int16_t, 1, 2, 1)
QEV_COLUMN3(ownSecondDiffColumn3_8u16s, uint8_t, int16_t, 1, -2, 1)
QEV_COLUMN3(ownSecondDiffColumn3_8s16s, int8_t, int16_t, 1, -2, 1)

#undef QEV_COLUMN3

}  // namespace qev
