// H.264 forward DC transforms and quantization: the 2x2 (4:2:0) and 2x4 (4:2:2)
// chroma DC arrays and the Intra16x16 luma DC array, in 16-bit and 32-bit
// forms, and the older 8-bit pair with the CAVLC level limit.
//
// Transforms: the 16-bit forms saturate the exact result (the older chroma
// form keeps its low 16 bits), the luma form after its exact (H c H) >> 1; the
// 32-bit forms wrap. Levels: sign(t) * ((|t| * M + R) >> shift) with
// M = LevelScale2(QP mod 6, 0) and shift 16 + QP / 6, or the caller's level
// scale with shift 12 + QP / 6; the 4:2:2 forms take QP + 3. 16-bit levels are
// saturated (the newer luma form keeps their low 16 bits); 32-bit levels are
// formed in 64 bits and keep their low 32 bits.
#include <smmintrin.h>

#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/entropy/quant_kernels.h"
#include "h264/entropy/transform_kernels.h"
#include "qevvc.h"

namespace qev {
namespace {

// K registers, as a value.
template <int K>
struct Regs {
    __m128i v[K];
};

inline bool inRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// A DC array of N values of T held in registers: 16-bit values eight a register
// (four in the low half for N = 4), 32-bit values four a register.
template <typename T, int N>
struct Dc {
    static constexpr int kBytes = N * static_cast<int>(sizeof(T));
    static constexpr int kRegs = kBytes <= 16 ? 1 : kBytes / 16;
    __m128i v[kRegs];

    [[gnu::always_inline]] static Dc load(const T* p) {
        Dc d;
        if constexpr (kBytes == 8) {
            d.v[0] = simd::load8(p);
        } else {
#pragma GCC unroll 4
            for (int r = 0; r < kRegs; ++r) d.v[r] = simd::load16(p + r * 16 / sizeof(T));
        }
        return d;
    }
    [[gnu::always_inline]] void store(T* p) const {
        if constexpr (kBytes == 8) {
            simd::store8(p, v[0]);
        } else {
#pragma GCC unroll 4
            for (int r = 0; r < kRegs; ++r) simd::store16(p + r * 16 / sizeof(T), v[r]);
        }
    }
    // Zero lanes as eight 16-bit lanes a register (lanes beyond N are ignored).
    static constexpr int kZeroRegs = (N + 7) / 8;
    [[gnu::always_inline]] Regs<kZeroRegs> zeroLanes() const {
        Regs<kZeroRegs> z;
        if constexpr (sizeof(T) == 2) {
#pragma GCC unroll 4
            for (int r = 0; r < kZeroRegs; ++r) z.v[r] = ownZeroLanes16(v[r]);
        } else if constexpr (kRegs == 1) {
            z.v[0] = ownZeroLanes32(v[0], v[0]);
        } else {
#pragma GCC unroll 4
            for (int r = 0; r < kZeroRegs; ++r) z.v[r] = ownZeroLanes32(v[2 * r], v[2 * r + 1]);
        }
        return z;
    }
    [[gnu::always_inline]] int32_t first() const { return sizeof(T) == 2 ? static_cast<int16_t>(_mm_extract_epi16(v[0], 0)) : _mm_cvtsi128_si32(v[0]); }
};

// The DC transform of N values at p, exact in 32 bits for 16-bit input, wrapping
// for 32-bit input: 32-bit lanes, four a register.
template <typename T, int N>
[[gnu::always_inline]] inline Regs<N / 4> transformWide(const T* p) {
    auto row = [&](int r) {
        if constexpr (sizeof(T) == 2) return simd::loadWidenS16(p + 4 * r);
        else return simd::load16(p + 4 * r);
    };
    Regs<N / 4> f;
    if constexpr (N == 4) {
        f.v[0] = ownHadamard2x2_32s(row(0));
    } else if constexpr (N == 8) {
        ownHadamard2x4_32s(row(0), row(1), f.v[0], f.v[1]);
    } else {
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) f.v[r] = row(r);
        ownHadamard4x4_32s(f.v[0], f.v[1], f.v[2], f.v[3]);
#pragma GCC unroll 4
        for (auto& x : f.v) x = _mm_srai_epi32(x, 1);
    }
    return f;
}

// The 4x4 Hadamard transform, halved, of two registers of 16-bit rows
// (0 | 1 and 2 | 3), exact when every |c| is at most 2047 (16 * 2047 fits).
// Down the columns: a = rows 0 + 2 | 1 + 3, b = rows 0 - 2 | 1 - 3, and the
// output rows 0 | 1 = a.lo + a.hi | b.lo + b.hi, 3 | 2 = their differences.
[[gnu::always_inline]] inline void hadamardColumns16(__m128i& x01, __m128i& x23) {
    const __m128i a = _mm_add_epi16(x01, x23), b = _mm_sub_epi16(x01, x23);
    const __m128i lo = _mm_unpacklo_epi64(a, b), hi = _mm_unpackhi_epi64(a, b);
    x01 = _mm_add_epi16(lo, hi);
    x23 = _mm_shuffle_epi32(_mm_sub_epi16(lo, hi), 0x4E);
}
// Rows 0 | 1 and 2 | 3 of a 4x4 block of 16-bit values turned into columns 0 | 1 and 2 | 3.
[[gnu::always_inline]] inline void transpose4x4Pairs16(__m128i& x01, __m128i& x23) {
    const __m128i u = _mm_unpacklo_epi16(x01, x23), v = _mm_unpackhi_epi16(x01, x23);
    x01 = _mm_unpacklo_epi16(u, v);
    x23 = _mm_unpackhi_epi16(u, v);
}
[[gnu::always_inline]] inline void hadamardHalved16(__m128i& x01, __m128i& x23) {
    transpose4x4Pairs16(x01, x23);
    hadamardColumns16(x01, x23);
    transpose4x4Pairs16(x01, x23);
    hadamardColumns16(x01, x23);
    x01 = _mm_srai_epi16(x01, 1);
    x23 = _mm_srai_epi16(x23, 1);
}

// The transformed block in its own width: 16-bit values saturated (Low16: the
// low 16 bits), 32-bit values as they wrapped. The 16-bit luma block takes
// 16-bit lanes when no |c| exceeds 2047, 32-bit lanes otherwise.
template <typename T, int N, bool Low16 = false>
[[gnu::always_inline]] inline Dc<T, N> transform(const T* p) {
    if constexpr (sizeof(T) == 2 && N == 16) {
        Dc<T, N> t;
        t.v[0] = simd::load16(p);
        t.v[1] = simd::load16(p + 8);
        const __m128i big = _mm_subs_epu16(_mm_max_epu16(_mm_abs_epi16(t.v[0]), _mm_abs_epi16(t.v[1])), _mm_set1_epi16(2047));
        if (_mm_testz_si128(big, big)) {
            hadamardHalved16(t.v[0], t.v[1]);
            return t;
        }
    }
    const Regs<N / 4> f = transformWide<T, N>(p);
    Dc<T, N> t;
    if constexpr (sizeof(T) == 4) {
#pragma GCC unroll 4
        for (int r = 0; r < N / 4; ++r) t.v[r] = f.v[r];
    } else if constexpr (N == 4) {
        t.v[0] = Low16 ? simd::low16Of32(f.v[0]) : _mm_packs_epi32(f.v[0], f.v[0]);
    } else {
        static_assert(!Low16);
#pragma GCC unroll 4
        for (int r = 0; r < N / 8; ++r) t.v[r] = _mm_packs_epi32(f.v[2 * r], f.v[2 * r + 1]);
    }
    return t;
}

// The transformed values: computed from pSrcDst and stored in pTBlock, or read
// from pTBlock.
template <typename T, int N, bool Low16 = false>
[[gnu::always_inline]] inline Dc<T, N> transformedValues(const T* pSrcDst, T* pTBlock, bool doTransform) {
    if (!doTransform) return Dc<T, N>::load(pTBlock);
    const Dc<T, N> t = transform<T, N, Low16>(pSrcDst);
    t.store(pTBlock);
    return t;
}

// The quantizer of a DC array: factor, shift and rounding offset, and for
// 16-bit values its table entry.
struct DcQuant {
    int32_t m, shift, round;
    const QuantLanes* lanes;
};
// qp is the array's quantizer (QP + 3 for 4:2:2). The caller's factor takes
// shift 12 + qp / 6; lumaRound gives the luma form's offset 682 * 2^(qp / 6 + 1) for it.
template <typename T>
[[gnu::always_inline]] inline DcQuant dcQuant(const uint16_t* pScaleLevels, int32_t qp, bool intra, bool lumaRound = false) {
    const QpSplit s = kQpSplit[static_cast<uint32_t>(qp)];
    const int32_t q6 = s.div6;
    constexpr bool k16 = sizeof(T) == 2;  // the 16-bit forms take qp up to 51 (42 for 4:2:2): q6 at most 8
    if (pScaleLevels == nullptr) {
        const int32_t shift = 16 + q6;
        return {QuantFactor4x4ByClass[s.mod6][0], shift, ownQuantRound(shift, intra), k16 ? &kQuantLanesStd[intra][shift] : nullptr};
    }
    const int32_t shift = 12 + q6;
    if (lumaRound) return {pScaleLevels[0], shift, 682 << (q6 + 1), k16 ? &kQuantLanes8x8[1][q6] : nullptr};
    return {pScaleLevels[0], shift, ownQuantRound(shift, intra), k16 ? &kQuantLanesStd[intra][shift] : nullptr};
}

template <Level16 L, typename T, int N>
[[gnu::always_inline]] inline Dc<T, N> quantize(const Dc<T, N>& t, const DcQuant& q) {
    Dc<T, N> l;
    if constexpr (sizeof(T) == 2) {
        const Quant16 q16 = ownQuant16(*q.lanes, q.shift);
        const __m128i m = _mm_set1_epi16(static_cast<int16_t>(q.m));
        q16.withPath([&]<QuantPath P>(const Quant16& k) {
#pragma GCC unroll 4
            for (int r = 0; r < Dc<T, N>::kRegs; ++r) l.v[r] = ownQuantU16<L, P>(t.v[r], m, k);
        });
    } else {
        const __m128i count = _mm_cvtsi32_si128(q.shift);
        const __m128i m = _mm_set1_epi32(q.m), round = _mm_set1_epi64x(q.round);
#pragma GCC unroll 4
        for (int r = 0; r < Dc<T, N>::kRegs; ++r) l.v[r] = ownQuant32<false>(t.v[r], m, round, count);
    }
    return l;
}

// Count, DC test and (with scan ranks) last position of a DC array.
template <typename T, int N>
[[gnu::always_inline]] inline LevelStats stats(const Dc<T, N>& l, const int16_t* pScanRank = nullptr) {
    return ownLevelStats<N, LastPos::AmongNonzero, Dc<T, N>::kZeroRegs>(l.zeroLanes().v, pScanRank);
}

// True when a 16-bit level exceeds the CAVLC limit in magnitude.
template <int N>
[[gnu::always_inline]] inline bool exceedsCavlcLimit(const Dc<int16_t, N>& l) {
    __m128i over = _mm_setzero_si128();
#pragma GCC unroll 4
    for (const __m128i v : l.v) over = _mm_or_si128(over, ownOverCavlcLimit(v));
    if constexpr (N == 4) over = _mm_unpacklo_epi64(over, _mm_setzero_si128());
    return _mm_testz_si128(over, over) == 0;
}

// The newer chroma forms: N = 4 (2x2) or 8 (2x4, quantizer QP + 3).
template <typename T, int N>
StatusCode chromaDc(T* pSrcDst, T* pTBlock, int32_t QP, int32_t* pNumLevels, int32_t intra, int32_t transformFlag,
                    const uint16_t* pScaleLevels, int32_t maxQp) {
    if (pSrcDst == nullptr || pTBlock == nullptr || pNumLevels == nullptr) return QEV_ERR_NULL_PTR;
    if (!inRange(QP, 0, maxQp)) return QEV_ERR_RANGE;
    const Dc<T, N> t = transformedValues<T, N>(pSrcDst, pTBlock, transformFlag != 0);
    const Dc<T, N> l = quantize<Level16::Saturate>(t, dcQuant<T>(pScaleLevels, N == 8 ? QP + 3 : QP, intra != 0));
    l.store(pSrcDst);
    *pNumLevels = stats(l).signedCount();
    return QEV_OK;
}

// The newer luma forms: levels of 16-bit arrays keep their low 16 bits; the
// count is negated when the transformed value at position 0 is nonzero.
template <typename T>
StatusCode lumaDc(T* pSrcDst, T* pTBlock, int32_t QP, int32_t* pNumLevels, int32_t transformFlag,
                  const int16_t* pScanRank, int32_t* pLastPos, const uint16_t* pScaleLevels, int32_t maxQp) {
    if (pSrcDst == nullptr || pTBlock == nullptr || pNumLevels == nullptr || pScanRank == nullptr ||
        pLastPos == nullptr)
        return QEV_ERR_NULL_PTR;
    if (!inRange(QP, 0, maxQp)) return QEV_ERR_RANGE;
    const Dc<T, 16> t = transformedValues<T, 16>(pSrcDst, pTBlock, transformFlag != 0);
    const Dc<T, 16> l = quantize<Level16::Low16>(t, dcQuant<T>(pScaleLevels, QP, true, true));
    l.store(pSrcDst);
    const LevelStats s = stats(l, pScanRank);
    *pNumLevels = t.first() != 0 ? -s.count : s.count;
    *pLastPos = s.lastPos;
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviTransformQuantChromaDC_H264_16s_C1I(int16_t* pSrcDst, int16_t* pTBlock, int32_t QP,
                                                   int8_t* pNumLevels, uint8_t intra, uint8_t transform) {
    if (pSrcDst == nullptr || pTBlock == nullptr || pNumLevels == nullptr) return QEV_ERR_NULL_PTR;
    if (!inRange(QP, 0, 39)) return QEV_ERR_RANGE;
    // This form's transform wraps in 16 bits.
    const Dc<int16_t, 4> t = transformedValues<int16_t, 4, true>(pSrcDst, pTBlock, transform != 0);
    const Dc<int16_t, 4> l = quantize<Level16::Saturate>(t, dcQuant<int16_t>(nullptr, QP, intra != 0));
    if (exceedsCavlcLimit(l)) return QEV_ERR_LEVEL;
    l.store(pSrcDst);
    *pNumLevels = static_cast<int8_t>(stats(l).signedCount());
    return QEV_OK;
}

StatusCode qeviTransformQuantLumaDC_H264_16s_C1I(int16_t* pSrcDst, int16_t* pTBlock, int32_t QP, int8_t* pNumLevels,
                                                 uint8_t transform, const int16_t* pScanRank, uint8_t* pLastPos) {
    if (pSrcDst == nullptr || pTBlock == nullptr || pNumLevels == nullptr || pScanRank == nullptr ||
        pLastPos == nullptr)
        return QEV_ERR_NULL_PTR;
    if (!inRange(QP, 0, 51)) return QEV_ERR_RANGE;
    const Dc<int16_t, 16> t = transformedValues<int16_t, 16>(pSrcDst, pTBlock, transform != 0);
    const Dc<int16_t, 16> l = quantize<Level16::Saturate>(t, dcQuant<int16_t>(nullptr, QP, true));
    if (exceedsCavlcLimit(l)) return QEV_ERR_LEVEL;
    l.store(pSrcDst);
    const LevelStats s = stats(l, pScanRank);
    *pNumLevels = static_cast<int8_t>(s.signedCount());
    *pLastPos = static_cast<uint8_t>(s.lastPos & 0x7F);
    return QEV_OK;
}

StatusCode qeviTransformQuantFwdChromaDC2x2_H264_16s_C1I(int16_t* pSrcDst, int16_t* pTBlock, int32_t QP,
                                                         int32_t* pNumLevels, int32_t intra, int32_t transform,
                                                         const uint16_t* pScaleLevels) {
    return chromaDc<int16_t, 4>(pSrcDst, pTBlock, QP, pNumLevels, intra, transform, pScaleLevels, 39);
}

StatusCode qeviTransformQuantFwdChromaDC2x2_H264_32s_C1I(int32_t* pSrcDst, int32_t* pTBlock, int32_t QP,
                                                         int32_t* pNumLevels, int32_t intra, int32_t transform,
                                                         const uint16_t* pScaleLevels) {
    return chromaDc<int32_t, 4>(pSrcDst, pTBlock, QP, pNumLevels, intra, transform, pScaleLevels, 75);
}

StatusCode qeviTransformQuantFwdChromaDC2x4_H264_16s_C1I(int16_t* pSrcDst, int16_t* pTBlock, int32_t QP,
                                                         int32_t* pNumLevels, int32_t intra, int32_t transform,
                                                         const uint16_t* pScaleLevels) {
    return chromaDc<int16_t, 8>(pSrcDst, pTBlock, QP, pNumLevels, intra, transform, pScaleLevels, 39);
}

StatusCode qeviTransformQuantFwdChromaDC2x4_H264_32s_C1I(int32_t* pSrcDst, int32_t* pTBlock, int32_t QP,
                                                         int32_t* pNumLevels, int32_t intra, int32_t transform,
                                                         const uint16_t* pScaleLevels) {
    return chromaDc<int32_t, 8>(pSrcDst, pTBlock, QP, pNumLevels, intra, transform, pScaleLevels, 75);
}

StatusCode qeviTransformQuantFwdLumaDC4x4_H264_16s_C1I(int16_t* pSrcDst, int16_t* pTBlock, int32_t QP,
                                                       int32_t* pNumLevels, int32_t transform,
                                                       const int16_t* pScanRank, int32_t* pLastPos,
                                                       const uint16_t* pScaleLevels) {
    return lumaDc(pSrcDst, pTBlock, QP, pNumLevels, transform, pScanRank, pLastPos, pScaleLevels, 51);
}

StatusCode qeviTransformQuantFwdLumaDC4x4_H264_32s_C1I(int32_t* pSrcDst, int32_t* pTBlock, int32_t QP,
                                                       int32_t* pNumLevels, int32_t transform,
                                                       const int16_t* pScanRank, int32_t* pLastPos,
                                                       const uint16_t* pScaleLevels) {
    return lumaDc(pSrcDst, pTBlock, QP, pNumLevels, transform, pScanRank, pLastPos, pScaleLevels, 87);
}

}  // namespace impl
}  // namespace qev
