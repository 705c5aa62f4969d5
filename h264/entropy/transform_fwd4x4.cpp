// H.264 forward 4x4 core transform and quantization for encoders: the bare
// transforms, quantization of transformed coefficients, both in one call, and
// the in-place form with its CAVLC level limit.
//
// Level of a coefficient c with multiplier M: sign(c) * ((|c| * M + R) >> shift),
// with M from LevelScale2 (shift 15 + QP / 6) or the caller's table (shift
// 11 + QP / 6) and R a third (intra) or a sixth (inter) of 2^shift. Products
// with a 32-bit factor are formed in 64 bits; a 16-bit level is the saturated
// level, a 32-bit level the low 32 bits of the exact one.
#include <smmintrin.h>

#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/entropy/quant_kernels.h"
#include "h264/entropy/transform_kernels.h"
#include "qevvc.h"

namespace qev {
namespace {

using simd::load16;
using simd::store16;

inline bool inRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// A quantizer's factor row and shift: the caller's row (shift 11 + QP / 6) or
// LevelScale2 of QP mod 6 (shift 15 + QP / 6).
template <typename T>
struct Factors {
    const T* m;
    int32_t shift;
};
template <typename T>
[[gnu::always_inline]] inline Factors<T> factors(const T* pLevelScale, const T* defaultTable, int32_t QP) {
    const QpSplit s = kQpSplit[static_cast<uint32_t>(QP)];
    if (pLevelScale != nullptr) return {pLevelScale, 11 + s.div6};
    return {defaultTable + 16 * s.mod6, 15 + s.div6};
}
[[gnu::always_inline]] inline Factors<uint16_t> factors16(const uint16_t* pLevelScale, int32_t QP) {
    return factors(pLevelScale, QuantFactor4x4Table16.data(), QP);
}
[[gnu::always_inline]] inline Factors<int32_t> factors32(const int32_t* pLevelScale, int32_t QP) {
    return factors(pLevelScale, QuantFactor4x4Table.data(), QP);
}

// 16 levels in two registers of 16-bit lanes (rows 0 | 1 and 2 | 3), or in four
// registers of 32-bit lanes (one row each).
struct Block16 {
    __m128i l01, l23;
};
struct Block32 {
    __m128i l[4];
};

// Quantizes 16-bit coefficient rows 0 | 1 and 2 | 3 with 16-bit factors.
[[gnu::always_inline]] inline Block16 quantize16(__m128i c01, __m128i c23, Factors<uint16_t> f, int32_t intra) {
    const Quant16 q = ownQuant16(kQuantLanesStd[intra != 0][f.shift], f.shift);
    const __m128i m01 = load16(f.m), m23 = load16(f.m + 8);
    return q.withPath([&]<QuantPath P>(const Quant16& k) -> Block16 {
        return {ownQuantU16<Level16::Saturate, P>(c01, m01, k), ownQuantU16<Level16::Saturate, P>(c23, m23, k)};
    });
}

// Quantizes four 32-bit coefficient rows with 32-bit factor rows m[0..3].
template <bool SignedM>
[[gnu::always_inline]] inline Block32 quantize32(const __m128i c[4], const __m128i m[4], int32_t shift, int32_t intra) {
    const __m128i round = _mm_set1_epi64x(ownQuantRound(shift, intra != 0));
    const __m128i count = _mm_cvtsi32_si128(shift);
    Block32 b;
    for (int r = 0; r < 4; ++r) b.l[r] = ownQuant32<SignedM>(c[r], m[r], round, count);
    return b;
}

// The four 32-bit factor rows of a 16-bit or 32-bit table.
inline void loadFactorRows(const uint16_t* m, __m128i out[4]) {
    for (int r = 0; r < 4; ++r) out[r] = simd::loadWidenU16(m + 4 * r);
}
inline void loadFactorRows(const int32_t* m, __m128i out[4]) {
    for (int r = 0; r < 4; ++r) out[r] = load16(m + 4 * r);
}

// Count, DC test and last position of a 4x4 block of levels.
[[gnu::always_inline]] inline LevelStats stats(const Block16& b, const int16_t* pScanRank) {
    const __m128i z[2] = {ownZeroLanes16(b.l01), ownZeroLanes16(b.l23)};
    return ownLevelStats<16, LastPos::AmongNonzero, 2>(z, pScanRank);
}
[[gnu::always_inline]] inline LevelStats stats(const Block32& b, const int16_t* pScanRank) {
    const __m128i z[2] = {ownZeroLanes32(b.l[0], b.l[1]), ownZeroLanes32(b.l[2], b.l[3])};
    return ownLevelStats<16, LastPos::AmongNonzero, 2>(z, pScanRank);
}

void store(int16_t* p, const Block16& b) {
    store16(p, b.l01);
    store16(p + 8, b.l23);
}
void store(int32_t* p, const Block32& b) { ownStore4x4_32s(p, b.l[0], b.l[1], b.l[2], b.l[3]); }

// Stores the levels, the count (negated when the DC level is nonzero if
// negateOnDc) and the last position.
template <typename T, typename Block>
[[gnu::always_inline]] inline void output(T* pDst, const Block& b, const int16_t* pScanRank, int32_t* pNumLevels, int32_t* pLastPos,
            bool negateOnDc) {
    store(pDst, b);
    const LevelStats s = stats(b, pScanRank);
    *pNumLevels = negateOnDc ? s.signedCount() : s.count;
    *pLastPos = s.lastPos;
}

// Quantizes sixteen 16-bit coefficients with signed 32-bit factors: the 64-bit
// sum |c| * M + R is clamped to +-32768 * 2^shift, which keeps every saturated
// level and leaves the quotient in 32 bits; the signed level is then saturated.
[[gnu::always_inline]] inline Block16 quantize16With32(const int16_t* pSrc, const int32_t* m, int32_t shift, int32_t intra) {
    const __m128i round = _mm_set1_epi64x(ownQuantRound(shift, intra != 0));
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i hiLimit = _mm_set1_epi64x(int64_t{32768} << shift), loLimit = _mm_set1_epi64x(-(int64_t{32768} << shift));
    auto clamp = [&](__m128i v) {
        v = _mm_blendv_epi8(v, hiLimit, _mm_cmpgt_epi64(v, hiLimit));
        return _mm_blendv_epi8(v, loLimit, _mm_cmpgt_epi64(loLimit, v));
    };
    __m128i level[4];
    for (int r = 0; r < 4; ++r) {
        const __m128i c = simd::loadWidenS16(pSrc + 4 * r);
        const __m128i f = load16(m + 4 * r);
        const __m128i a = _mm_abs_epi32(c);  // at most 32768: exact as a signed factor
        const __m128i pEven = _mm_add_epi64(_mm_mul_epi32(a, f), round);
        const __m128i pOdd = _mm_add_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), _mm_srli_epi64(f, 32)), round);
        const __m128i qEven = _mm_srl_epi64(clamp(pEven), count);
        const __m128i qOdd = _mm_srl_epi64(clamp(pOdd), count);
        level[r] = _mm_sign_epi32(_mm_blend_epi16(qEven, _mm_slli_epi64(qOdd, 32), 0xCC), c);
    }
    return {_mm_packs_epi32(level[0], level[1]), _mm_packs_epi32(level[2], level[3])};
}

// Values 0 | 1 and 2 | 3 of each of four 4-value groups (rows 0 | 1 and 2 | 3
// of a 4x4 block) turned into the groups 0 | 1 and 2 | 3 (its columns).
[[gnu::always_inline]] inline void transposePairs16(__m128i& x01, __m128i& x23) {
    const __m128i u = _mm_unpacklo_epi16(x01, x23), v = _mm_unpackhi_epi16(x01, x23);
    x01 = _mm_unpacklo_epi16(u, v);
    x23 = _mm_unpackhi_epi16(u, v);
}

// The saturating forward core transform across x0..x3, two to a register
// (x01 = x0 | x1, x23 = x2 | x3), in the grouping of ownFdct4: with
// s = s03 | s12 and d = d03 | d12, the outputs are the low halves of s + s',
// (d + d) + d', s - s' and (d - d') - d', where ' swaps the halves.
[[gnu::always_inline]] inline void fdct4Pairs16(__m128i& x01, __m128i& x23) {
    const __m128i x32 = _mm_shuffle_epi32(x23, 0x4E);
    const __m128i s = _mm_adds_epi16(x01, x32), d = _mm_subs_epi16(x01, x32);
    const __m128i sSwap = _mm_shuffle_epi32(s, 0x4E), dSwap = _mm_shuffle_epi32(d, 0x4E);
    const __m128i y0 = _mm_adds_epi16(s, sSwap), y2 = _mm_subs_epi16(s, sSwap);
    const __m128i y1 = _mm_adds_epi16(_mm_adds_epi16(d, d), dSwap);
    const __m128i y3 = _mm_subs_epi16(_mm_subs_epi16(d, dSwap), dSwap);
    x01 = _mm_unpacklo_epi64(y0, y1);
    x23 = _mm_unpacklo_epi64(y2, y3);
}

// The saturating 16-bit forward transform of a block, along each row, then
// down each column: rows 0 | 1 and 2 | 3 out.
[[gnu::always_inline]] inline void fwdTransform16(const int16_t* pSrc, __m128i& c01, __m128i& c23) {
    c01 = load16(pSrc);
    c23 = load16(pSrc + 8);
    transposePairs16(c01, c23);  // columns 0 | 1 and 2 | 3
    fdct4Pairs16(c01, c23);      // columns of the row-transformed block
    transposePairs16(c01, c23);  // its rows
    fdct4Pairs16(c01, c23);
}

}  // namespace

namespace impl {

StatusCode qeviTransformResidual4x4Fwd_H264_16s_C1(const int16_t* pSrc, int16_t* pDst) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    __m128i c01, c23;
    fwdTransform16(pSrc, c01, c23);
    store16(pDst, c01);
    store16(pDst + 8, c23);
    return QEV_OK;
}

StatusCode qeviTransformResidual4x4Fwd_H264_32s_C1(const int32_t* pSrc, int32_t* pDst) {
    if (pSrc == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    __m128i r0, r1, r2, r3;
    ownLoad4x4_32s(pSrc, r0, r1, r2, r3);
    ownFwdTransform4x4_32s(r0, r1, r2, r3);
    ownStore4x4_32s(pDst, r0, r1, r2, r3);
    return QEV_OK;
}

StatusCode qeviQuantizeResidual4x4Fwd_H264_16s32s_C1(const int16_t* pSrc, int16_t* pDst, int32_t* pNumLevels,
                                                     int32_t* pLastPos, const int32_t* pLevelScale,
                                                     const int16_t* pScanRank, int32_t QP, int32_t intra) {
    if (pSrc == nullptr || pDst == nullptr || pNumLevels == nullptr || pLastPos == nullptr || pScanRank == nullptr ||
        pLevelScale == nullptr)
        return QEV_ERR_NULL_PTR;
    if (!inRange(QP, 0, 51)) return QEV_ERR_RANGE;
    output(pDst, quantize16With32(pSrc, pLevelScale, 11 + kQpSplit[static_cast<uint32_t>(QP)].div6, intra), pScanRank, pNumLevels, pLastPos, false);
    return QEV_OK;
}

StatusCode qeviQuantizeResidual4x4Fwd_H264_16s_C1(const int16_t* pSrc, int16_t* pDst, int32_t* pNumLevels,
                                                  int32_t* pLastPos, const uint16_t* pLevelScale,
                                                  const int16_t* pScanRank, int32_t QP, int32_t intra) {
    if (pSrc == nullptr || pDst == nullptr || pNumLevels == nullptr || pLastPos == nullptr || pScanRank == nullptr)
        return QEV_ERR_NULL_PTR;
    if (!inRange(QP, 0, 51)) return QEV_ERR_RANGE;
    output(pDst, quantize16(load16(pSrc), load16(pSrc + 8), factors16(pLevelScale, QP), intra), pScanRank,
           pNumLevels, pLastPos, false);
    return QEV_OK;
}

StatusCode qeviQuantizeResidual4x4Fwd_H264_32s_C1(const int32_t* pSrc, int32_t* pDst, int32_t* pNumLevels,
                                                  int32_t* pLastPos, const int32_t* pLevelScale,
                                                  const int16_t* pScanRank, int32_t QP, int32_t intra) {
    if (pSrc == nullptr || pDst == nullptr || pNumLevels == nullptr || pLastPos == nullptr || pScanRank == nullptr)
        return QEV_ERR_NULL_PTR;
    if (!inRange(QP, 0, 87)) return QEV_ERR_RANGE;
    const Factors<int32_t> f = factors32(pLevelScale, QP);
    __m128i c[4], m[4];
    ownLoad4x4_32s(pSrc, c[0], c[1], c[2], c[3]);
    loadFactorRows(f.m, m);
    output(pDst, quantize32<true>(c, m, f.shift, intra), pScanRank, pNumLevels, pLastPos, false);
    return QEV_OK;
}

StatusCode qeviTransformQuantFwd4x4_H264_16s_C1(const int16_t* pSrc, int16_t* pDst, int32_t QP, int32_t* pNumLevels,
                                                int32_t intra, const int16_t* pScanRank, int32_t* pLastPos,
                                                const uint16_t* pLevelScale) {
    if (pSrc == nullptr || pDst == nullptr || pNumLevels == nullptr || pScanRank == nullptr || pLastPos == nullptr)
        return QEV_ERR_NULL_PTR;
    if (!inRange(QP, 0, 51)) return QEV_ERR_RANGE;
    __m128i c01, c23;
    fwdTransform16(pSrc, c01, c23);
    output(pDst, quantize16(c01, c23, factors16(pLevelScale, QP), intra), pScanRank, pNumLevels, pLastPos, true);
    return QEV_OK;
}

StatusCode qeviTransformQuantFwd4x4_H264_16s32s_C1(const int16_t* pSrc, int32_t* pDst, int32_t QP,
                                                   int32_t* pNumLevels, int32_t intra, const int16_t* pScanRank,
                                                   int32_t* pLastPos, const uint16_t* pLevelScale) {
    if (pSrc == nullptr || pDst == nullptr || pNumLevels == nullptr || pScanRank == nullptr || pLastPos == nullptr)
        return QEV_ERR_NULL_PTR;
    if (!inRange(QP, 0, 87)) return QEV_ERR_RANGE;
    // The 32-bit transform of 16-bit residuals is exact (|c| <= 36 * 32768).
    __m128i c[4], m[4];
    for (int r = 0; r < 4; ++r) c[r] = simd::loadWidenS16(pSrc + 4 * r);
    ownFwdTransform4x4_32s(c[0], c[1], c[2], c[3]);
    const Factors<uint16_t> f = factors16(pLevelScale, QP);
    loadFactorRows(f.m, m);
    output(pDst, quantize32<false>(c, m, f.shift, intra), pScanRank, pNumLevels, pLastPos, true);
    return QEV_OK;
}

StatusCode qeviTransformQuantResidual_H264_16s_C1I(int16_t* pSrcDst, int32_t QP, int8_t* pNumLevels, uint8_t intra,
                                                   const int16_t* pScanRank, uint8_t* pLastPos) {
    if (pSrcDst == nullptr || pNumLevels == nullptr || pScanRank == nullptr || pLastPos == nullptr)
        return QEV_ERR_NULL_PTR;
    if (!inRange(QP, 0, 51)) return QEV_ERR_RANGE;
    __m128i c01, c23;
    fwdTransform16(pSrcDst, c01, c23);
    const Block16 b = quantize16(c01, c23, factors16(nullptr, QP), intra);
    // A block with a level CAVLC cannot code is refused whole, before anything is stored.
    const __m128i over = _mm_or_si128(ownOverCavlcLimit(b.l01), ownOverCavlcLimit(b.l23));
    if (_mm_testz_si128(over, over) == 0) return QEV_ERR_LEVEL;
    store(pSrcDst, b);
    const LevelStats s = stats(b, pScanRank);
    *pNumLevels = static_cast<int8_t>(s.signedCount());
    *pLastPos = static_cast<uint8_t>(s.lastPos & 0x7F);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
