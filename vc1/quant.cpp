// VC-1 forward quantization of inter blocks (8x8, 8x4, 4x8, 4x4) and 8x8
// intra blocks, in place, with the uniform and the non-uniform quantizer.
//
// The division by QP is a signed high product with a reciprocal and a shift:
// level = floor(m v / 2^(16+s)) + (v < 0). Quantizers fall into three classes
// by their multiplier: below 32768 (pmulhw applies it directly), 32768 and up
// (applied as m - 65536, with v added back), and the powers of two (a biased
// arithmetic shift, no multiply).
#include <smmintrin.h>

#include <array>
#include <cstdint>

#include "frame/common.h"
#include "vc1/transform_common.h"

namespace qev {
namespace {

using namespace vc1;

// ---- Tables ----

// The kernel class of each QP: 2 for the powers of two, 1 for a multiplier of
// 32768 or more, 0 otherwise (entries 0 and 1 unused).
constexpr std::array<int32_t, 63> Vc1QuantizerClass = {
    0, 0, 2, 0, 2, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1,
    2, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};

// Per QP (indexed QP - 2): the right shift s, and the multiplier m (classes 0
// and 1) or the bias QP - 1 added to negative values (class 2).
struct QuantReciprocal {
    uint8_t shift;
    uint16_t factor;
};
constexpr std::array<QuantReciprocal, 61> Vc1QuantReciprocal = {{
    {1, 1},     {0, 21846}, {2, 3},     {1, 26215}, {0, 10923}, {2, 37450}, {3, 7},     {1, 14564}, {2, 26215},
    {1, 11916}, {1, 10923}, {2, 20165}, {2, 18725}, {3, 34953}, {4, 15},    {3, 30841}, {0, 3641},  {2, 13797},
    {3, 26215}, {2, 12483}, {0, 2979},  {4, 45591}, {2, 10923}, {3, 20972}, {3, 20165}, {3, 19418}, {3, 18725},
    {4, 36158}, {4, 34953}, {4, 33826}, {5, 31},    {3, 15888}, {4, 30841}, {5, 59919}, {1, 3641},  {5, 56680},
    {5, 55189}, {5, 53774}, {4, 26215}, {4, 25575}, {5, 49933}, {3, 12193}, {1, 2979},  {5, 46604}, {5, 45591},
    {5, 44621}, {3, 10923}, {4, 21400}, {2, 5243},  {5, 41121}, {4, 20165}, {4, 19785}, {5, 38837}, {1, 2383},
    {4, 18725}, {5, 36793}, {4, 18079}, {4, 17773}, {5, 34953}, {4, 17190}, {4, 16913},
}};

// The tables follow their rule: 2^s = QP and bias QP - 1 for the powers of
// two; otherwise m = ceil(2^(16+s) / QP), one less for QP 19, 21, 27, 41 and
// 55, and class 1 exactly where m >= 32768.
constexpr bool reciprocalsFollowRule() {
    for (int qp = 2; qp <= 62; ++qp) {
        const QuantReciprocal r = Vc1QuantReciprocal[qp - 2];
        const bool pow2 = (qp & (qp - 1)) == 0;
        if (pow2) {
            if (Vc1QuantizerClass[qp] != 2 || (1 << r.shift) != qp || r.factor != qp - 1) return false;
            continue;
        }
        const int64_t scale = int64_t{1} << (16 + r.shift);
        int64_t m = (scale + qp - 1) / qp;
        if (qp == 19 || qp == 21 || qp == 27 || qp == 41 || qp == 55) --m;
        if (m != r.factor || Vc1QuantizerClass[qp] != (m >= 32768 ? 1 : 0)) return false;
    }
    return true;
}
static_assert(reciprocalsFollowRule());

// ---- Kernels ----

// Levels of eight 16-bit values (QP given as its reciprocal row).
template <QuantKind Kind, int Class>
inline __m128i quantizeLanes(__m128i x, __m128i halfStep, __m128i factor, __m128i shift) {
    __m128i v = x;
    // Toward zero by QP >> 1; |x| < QP >> 1 crosses zero but stays below QP.
    if constexpr (Kind == QuantKind::Nonuniform) v = _mm_sub_epi16(x, _mm_sign_epi16(halfStep, x));
    if constexpr (Class == 2) {
        const __m128i bias = _mm_and_si128(_mm_srai_epi16(v, 15), factor);
        return _mm_sra_epi16(_mm_add_epi16(v, bias), shift);
    } else {
        __m128i high = _mm_mulhi_epi16(v, factor);
        // m >= 32768 sits in the lane as m - 65536; adding v back gives floor(m v / 2^16),
        // whose magnitude is below |v|.
        if constexpr (Class == 1) high = _mm_add_epi16(high, v);
        return _mm_add_epi16(_mm_sra_epi16(high, shift), _mm_srli_epi16(v, 15));
    }
}

// Quantizes a W x H block in place; an intra block keeps its first value.
template <int W, int H, QuantKind Kind, int Class, bool Intra>
void quantKernel(int16_t* pSrcDst, int32_t step, int32_t qp) {
    const QuantReciprocal r = Vc1QuantReciprocal[qp - 2];
    const __m128i halfStep = _mm_set1_epi16(static_cast<int16_t>(qp >> 1));
    const __m128i factor = _mm_set1_epi16(static_cast<int16_t>(r.factor));
    const __m128i shift = _mm_cvtsi32_si128(r.shift);
    const int16_t dc = static_cast<int16_t>(simd::loadU16(pSrcDst));
#pragma GCC unroll 8
    for (int y = 0; y < H; ++y) {
        int16_t* row = blockRow(pSrcDst, step, y);
        __m128i level = quantizeLanes<Kind, Class>(loadValues<W>(row), halfStep, factor, shift);
        if (Intra && y == 0) level = _mm_insert_epi16(level, dc, 0);
        storeValues<W>(row, level);
    }
}

using QuantKernel = void (*)(int16_t*, int32_t, int32_t);

template <int W, int H, QuantKind Kind>
constexpr std::array<QuantKernel, 3> byClass() {
    return {quantKernel<W, H, Kind, 0, false>, quantKernel<W, H, Kind, 1, false>, quantKernel<W, H, Kind, 2, false>};
}

// Inter kernels indexed height + 2 width + class - 12: 4x4 from 0, 4 wide and
// 8 high from 4, 8 wide and 4 high from 8, 8x8 from 12; 3, 7 and 11 are never selected.
template <QuantKind Kind>
constexpr std::array<QuantKernel, 15> makeInterTable() {
    std::array<QuantKernel, 15> t{};
    const std::array<QuantKernel, 3> groups[4] = {byClass<4, 4, Kind>(), byClass<4, 8, Kind>(), byClass<8, 4, Kind>(),
                                                  byClass<8, 8, Kind>()};
    for (int g = 0; g < 4; ++g)
        for (int c = 0; c < 3; ++c) t[4 * g + c] = groups[g][c];
    return t;
}
template <QuantKind Kind>
constexpr std::array<QuantKernel, 3> makeIntraTable() {
    return {quantKernel<8, 8, Kind, 0, true>, quantKernel<8, 8, Kind, 1, true>, quantKernel<8, 8, Kind, 2, true>};
}

constexpr auto kInterUniform = makeInterTable<QuantKind::Uniform>();
constexpr auto kInterNonuniform = makeInterTable<QuantKind::Nonuniform>();
constexpr auto kIntraUniform = makeIntraTable<QuantKind::Uniform>();
constexpr auto kIntraNonuniform = makeIntraTable<QuantKind::Nonuniform>();

bool isQpValid(int32_t qp) { return qp >= 2 && qp <= 62; }

StatusCode quantInter(const std::array<QuantKernel, 15>& table, int16_t* pSrcDst, int32_t step, int32_t qp,
                      RoiSize roi) {
    if (!pSrcDst) return QEV_ERR_NULL_PTR;
    if (!isQpValid(qp)) return QEV_ERR_RANGE;
    if (!isInterSide(roi.height) || !isInterSide(roi.width)) return QEV_ERR_SIZE;
    table[roi.height + 2 * roi.width + Vc1QuantizerClass[qp] - 12](pSrcDst, step, qp);
    return QEV_OK;
}

StatusCode quantIntra(const std::array<QuantKernel, 3>& table, int16_t* pSrcDst, int32_t step, int32_t qp) {
    if (!pSrcDst) return QEV_ERR_NULL_PTR;
    if (!isQpValid(qp)) return QEV_ERR_RANGE;
    table[Vc1QuantizerClass[qp]](pSrcDst, step, qp);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviQuantInterNonuniform_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, int32_t QP, RoiSize roiSize) {
    return quantInter(kInterNonuniform, pSrcDst, srcDstStep, QP, roiSize);
}
StatusCode qeviQuantInterUniform_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, int32_t QP, RoiSize roiSize) {
    return quantInter(kInterUniform, pSrcDst, srcDstStep, QP, roiSize);
}
StatusCode qeviQuantIntraNonuniform_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, int32_t QP) {
    return quantIntra(kIntraNonuniform, pSrcDst, srcDstStep, QP);
}
StatusCode qeviQuantIntraUniform_VC1_16s_C1IR(int16_t* pSrcDst, int32_t srcDstStep, int32_t QP) {
    return quantIntra(kIntraUniform, pSrcDst, srcDstStep, QP);
}

}  // namespace impl
}  // namespace qev
