// Block statistics and activity measures: zero counts, variances with sums,
// mean absolute deviation, frame/field activity and the edge test. Each block
// is reduced in registers, without temporary memory.
#include <bit>

#include "me/metrics_kernels.h"

namespace qev {
namespace {

using metrics::sumLanes32;
using metrics::sumLanes64;

// ---- Zeros ----

inline int32_t ownCountZeros8x8_16s(const int16_t* pSrc) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pSrc);
    const __m128i zero = _mm_setzero_si128();
    uint64_t zeros = 0;
#pragma GCC unroll 4
    for (int32_t i = 0; i < 4; ++i) {
        const __m128i a = _mm_cmpeq_epi16(simd::load16(p + 32 * i), zero);
        const __m128i b = _mm_cmpeq_epi16(simd::load16(p + 32 * i + 16), zero);
        zeros |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)))) << (16 * i);
    }
    return std::popcount(zeros);
}

// ---- Variances and sums ----

// The sum of squares of the 16 bytes of v, in four 32-bit lanes.
inline __m128i squares16(__m128i v) {
    const __m128i lo = _mm_cvtepu8_epi16(v), hi = _mm_unpackhi_epi8(v, _mm_setzero_si128());
    return _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi));
}

// Q - S * S / 256 of the 256 samples; S * S < 2^32 in unsigned arithmetic, and
// Q >= S * S / 256, so the result is 0..4161600.
inline int32_t ownVariance16x16_8u32s(const uint8_t* pSrc, int32_t srcStep) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero, sqr = zero;
#pragma GCC unroll 4
    for (int32_t y = 0; y < 16; ++y) {
        const __m128i r = simd::load16(rowAt(pSrc, srcStep, y));
        sum = _mm_add_epi32(sum, _mm_sad_epu8(r, zero));
        sqr = _mm_add_epi32(sqr, squares16(r));
    }
    const uint32_t s = sumLanes32(sum), q = sumLanes32(sqr);
    return static_cast<int32_t>(q - s * s / 256);
}

// The variance of 64 samples from their sum and sum of squares, in single
// precision and in the order: s / 64, q / 64, the square of the first, the
// difference, then truncation toward zero. Each step rounds in the caller's
// rounding mode; nothing is done in double precision.
inline int32_t floatVariance64(float s, float q) {
    const float mean = s / 64.0f;
    const float meanOfSquares = q / 64.0f;
    const float square = mean * mean;
    return _mm_cvttss_si32(_mm_set_ss(meanOfSquares - square));
}

struct VarSum {
    int32_t var, sum;
};

// Two rows a register: S by psadbw against zero, Q by 16-bit multiply-adds.
inline VarSum ownVarSum8x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero, sqr = zero;
#pragma GCC unroll 4
    for (int32_t y = 0; y < 8; y += 2) {
        const __m128i r =
            _mm_unpacklo_epi64(simd::load8(rowAt(pSrc, srcStep, y)), simd::load8(rowAt(pSrc, srcStep, y + 1)));
        sum = _mm_add_epi32(sum, _mm_sad_epu8(r, zero));
        sqr = _mm_add_epi32(sqr, squares16(r));
    }
    const int32_t s = static_cast<int32_t>(sumLanes32(sum)), q = static_cast<int32_t>(sumLanes32(sqr));
    return {floatVariance64(static_cast<float>(s), static_cast<float>(q)), s};
}

// S exact in 32 bits (|S| <= 2^21) and Q exact in 64 bits: a multiply-add of
// two squares reaches 2^31 (two samples of -32768), which is read unsigned and
// widened before it is accumulated.
inline VarSum ownVarSum8x8_16s32s_C1R(const int16_t* pSrc, int32_t srcStep) {
    const __m128i ones = _mm_set1_epi16(1), low32 = _mm_set1_epi64x(0xFFFFFFFF);
    __m128i sum = _mm_setzero_si128(), sqr = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int32_t y = 0; y < 8; ++y) {
        const __m128i r = simd::load16(byteRowAt(pSrc, srcStep, y));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(r, ones));
        const __m128i m = _mm_madd_epi16(r, r);
        sqr = _mm_add_epi64(sqr, _mm_add_epi64(_mm_and_si128(m, low32), _mm_srli_epi64(m, 32)));
    }
    const int32_t s = static_cast<int32_t>(sumLanes32(sum));
    const int64_t q = static_cast<int64_t>(sumLanes64(sqr));
    return {floatVariance64(static_cast<float>(s), static_cast<float>(q)), s};
}

// ---- Mean absolute deviation ----

// The sum over the block of |x - m|, m = (S + 2^(Shift-1)) >> Shift (Shift 8
// for 256 samples, 6 for 64), by psadbw against zero and then against the
// broadcast mean; row(i) loads the N registers of 16 samples, twice.
template <int N, int Shift, typename Row>
[[gnu::always_inline]] inline int32_t sumAbsDeviation(Row&& row) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
#pragma GCC unroll 4
    for (int32_t i = 0; i < N; ++i) sum = _mm_add_epi32(sum, _mm_sad_epu8(row(i), zero));
    const uint32_t s = sumLanes32(sum);
    const __m128i mean = _mm_set1_epi8(static_cast<char>((s + (1u << (Shift - 1))) >> Shift));
    __m128i dev = zero;
#pragma GCC unroll 4
    for (int32_t i = 0; i < N; ++i) dev = _mm_add_epi32(dev, _mm_sad_epu8(row(i), mean));
    return static_cast<int32_t>(sumLanes32(dev));
}

inline int32_t ownMeanAbsDev16x16_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep) {
    return sumAbsDeviation<16, 8>([&](int32_t y) { return simd::load16(rowAt(pSrc, srcStep, y)); });
}

// Two rows a register.
inline int32_t ownMeanAbsDev8x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep) {
    return sumAbsDeviation<4, 6>([&](int32_t i) {
        return _mm_unpacklo_epi64(simd::load8(rowAt(pSrc, srcStep, 2 * i)), simd::load8(rowAt(pSrc, srcStep, 2 * i + 1)));
    });
}

// ---- Frame and field activity ----

// Frame pairs (i, i+1) for i = 0..6 and 8..14; field pairs (i, i+2), i = 0..13.
struct FrameField {
    int32_t frame, field;
};

// Visits every frame pair as addFrame(row i, row i+1) and every field pair as
// addField(row i, row i+2), rows loaded once by loadRow(y) into a window of
// three that moves down the block.
template <typename LoadRow, typename AddFrame, typename AddField>
[[gnu::always_inline]] inline void forFrameFieldPairs(LoadRow&& loadRow, AddFrame&& addFrame, AddField&& addField) {
    auto a = loadRow(0), b = loadRow(1);
    addFrame(a, b);
#pragma GCC unroll 14
    for (int32_t i = 0; i < 14; ++i) {
        const auto c = loadRow(i + 2);
        if (i + 1 != 7) addFrame(b, c);
        addField(a, c);
        a = b;
        b = c;
    }
}

inline FrameField ownFrameFieldSAD16x16_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep) {
    __m128i frame = _mm_setzero_si128(), field = _mm_setzero_si128();
    forFrameFieldPairs([&](int32_t y) { return simd::load16(rowAt(pSrc, srcStep, y)); },
                       [&](__m128i x, __m128i y) { frame = _mm_add_epi32(frame, _mm_sad_epu8(x, y)); },
                       [&](__m128i x, __m128i y) { field = _mm_add_epi32(field, _mm_sad_epu8(x, y)); });
    return {static_cast<int32_t>(sumLanes32(frame)), static_cast<int32_t>(sumLanes32(field))};
}

// |a - b| of signed 16-bit lanes is max - min, exact as an unsigned 16-bit
// value; with its top bit flipped it is |a - b| - 32768 as a signed value,
// which a multiply-add by 1 sums in pairs. The 14 pairs of 16 rows add 224
// such biases to a total, given back by kFrameFieldBias.
constexpr uint32_t kFrameFieldBias = 224u * 32768u;

inline __m128i biasedAbsDiff(__m128i a, __m128i b) {
    const __m128i d = _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b));
    return _mm_madd_epi16(_mm_xor_si128(d, _mm_set1_epi16(static_cast<int16_t>(0x8000))), _mm_set1_epi16(1));
}

struct Row16 {
    __m128i lo, hi;
};

inline FrameField ownFrameFieldSAD16x16_16s32s_C1R(const int16_t* pSrc, int32_t srcStep) {
    __m128i frame = _mm_setzero_si128(), field = _mm_setzero_si128();
    const auto pairSum = [](const Row16& x, const Row16& y) {
        return _mm_add_epi32(biasedAbsDiff(x.lo, y.lo), biasedAbsDiff(x.hi, y.hi));
    };
    forFrameFieldPairs(
        [&](int32_t y) {
            const uint8_t* row = reinterpret_cast<const uint8_t*>(byteRowAt(pSrc, srcStep, y));
            return Row16{simd::load16(row), simd::load16(row + 16)};
        },
        [&](const Row16& x, const Row16& y) { frame = _mm_add_epi32(frame, pairSum(x, y)); },
        [&](const Row16& x, const Row16& y) { field = _mm_add_epi32(field, pairSum(x, y)); });
    return {static_cast<int32_t>(sumLanes32(frame) + kFrameFieldBias),
            static_cast<int32_t>(sumLanes32(field) + kFrameFieldBias)};
}

// ---- Edge test ----

// The result when every examined sample (15 x 15) or none is flagged: the count
// only grows, so the test is the final count against the threshold.
constexpr int32_t kEdgeSamples = 15 * 15;

// Runs the edge test over rows 0..14: flaggedInRow(y) gives the mask of the
// flagged samples of row y (bit x for column x, bits 0..14), and the result is
// 1 as soon as the running count is above countThreshold.
template <typename FlaggedInRow>
[[gnu::always_inline]] inline bool edgeCountAbove(int32_t countThreshold, FlaggedInRow&& flaggedInRow) {
    int32_t count = 0;
    for (int32_t y = 0; y < 15; ++y) {
        count += std::popcount(flaggedInRow(y) & 0x7FFFu);
        if (count > countThreshold) return true;
    }
    return false;
}

inline __m128i absDiffU8(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }
inline __m128i absDiffU16(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a)); }

// A sample is flagged when max(|right - x|, |below - x|) > T, that is when the
// maximum minus T, saturated, is not zero.
inline bool ownEdgesDetect16x16_8u_C1R(const uint8_t* pSrc, int32_t srcStep, int32_t diffThreshold,
                                       int32_t countThreshold) {
    if (diffThreshold < 0) return kEdgeSamples > countThreshold;
    if (diffThreshold >= 255) return 0 > countThreshold;
    const __m128i t = _mm_set1_epi8(static_cast<char>(diffThreshold)), zero = _mm_setzero_si128();
    __m128i cur = simd::load16(pSrc);
    return edgeCountAbove(countThreshold, [&](int32_t y) {
        const __m128i below = simd::load16(rowAt(pSrc, srcStep, y + 1));
        const __m128i m = _mm_max_epu8(absDiffU8(cur, _mm_srli_si128(cur, 1)), absDiffU8(cur, below));
        cur = below;
        return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(m, t), zero)));
    });
}

inline bool ownEdgesDetect16x16_16u_C1R(const uint16_t* pSrc, int32_t srcStep, int32_t diffThreshold,
                                        int32_t countThreshold) {
    if (diffThreshold < 0) return kEdgeSamples > countThreshold;
    if (diffThreshold >= 65535) return 0 > countThreshold;
    const __m128i t = _mm_set1_epi16(static_cast<int16_t>(diffThreshold)), zero = _mm_setzero_si128();
    const auto row = [&](int32_t y) { return reinterpret_cast<const uint8_t*>(byteRowAt(pSrc, srcStep, y)); };
    __m128i lo = simd::load16(row(0)), hi = simd::load16(row(0) + 16);
    return edgeCountAbove(countThreshold, [&](int32_t y) {
        const __m128i belowLo = simd::load16(row(y + 1)), belowHi = simd::load16(row(y + 1) + 16);
        const __m128i mLo = _mm_max_epu16(absDiffU16(lo, _mm_alignr_epi8(hi, lo, 2)), absDiffU16(lo, belowLo));
        const __m128i mHi = _mm_max_epu16(absDiffU16(hi, _mm_srli_si128(hi, 2)), absDiffU16(hi, belowHi));
        lo = belowLo;
        hi = belowHi;
        const __m128i quiet = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_subs_epu16(mLo, t), zero),
                                              _mm_cmpeq_epi16(_mm_subs_epu16(mHi, t), zero));
        return ~static_cast<uint32_t>(_mm_movemask_epi8(quiet));
    });
}

}  // namespace

namespace impl {

StatusCode qeviCountZeros8x8_16s_C1(const int16_t* pSrc, int32_t* pCount) {
    if (!pCount || !pSrc) return QEV_ERR_NULL_PTR;
    *pCount = ownCountZeros8x8_16s(pSrc);
    return QEV_OK;
}

StatusCode qeviVariance16x16_8u32s(const uint8_t* pSrc, int32_t srcStep, int32_t* pVar) {
    if (!pSrc || !pVar) return QEV_ERR_NULL_PTR;
    *pVar = ownVariance16x16_8u32s(pSrc, srcStep);
    return QEV_OK;
}

// Also the implementation of qeviVarSum8x8_8u32s_C1R.
StatusCode qeviVarMean8x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, int32_t* pVar, int32_t* pSum) {
    if (!pSrc || !pVar || !pSum) return QEV_ERR_NULL_PTR;
    const VarSum r = ownVarSum8x8_8u32s_C1R(pSrc, srcStep);
    *pVar = r.var;
    *pSum = r.sum;
    return QEV_OK;
}

// Also the implementation of qeviVarSum8x8_16s32s_C1R.
StatusCode qeviVarMean8x8_16s32s_C1R(const int16_t* pSrc, int32_t srcStep, int32_t* pVar, int32_t* pSum) {
    if (!pSrc || !pVar || !pSum) return QEV_ERR_NULL_PTR;
    const VarSum r = ownVarSum8x8_16s32s_C1R(pSrc, srcStep);
    *pVar = r.var;
    *pSum = r.sum;
    return QEV_OK;
}

StatusCode qeviMeanAbsDev16x16_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, int32_t* pResult) {
    if (!pSrc || !pResult) return QEV_ERR_NULL_PTR;
    *pResult = ownMeanAbsDev16x16_8u32s_C1R(pSrc, srcStep);
    return QEV_OK;
}

StatusCode qeviMeanAbsDev8x8_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, int32_t* pResult) {
    if (!pSrc || !pResult) return QEV_ERR_NULL_PTR;
    *pResult = ownMeanAbsDev8x8_8u32s_C1R(pSrc, srcStep);
    return QEV_OK;
}

StatusCode qeviFrameFieldSAD16x16_8u32s_C1R(const uint8_t* pSrc, int32_t srcStep, int32_t* pFrameSAD,
                                            int32_t* pFieldSAD) {
    if (!pSrc || !pFrameSAD || !pFieldSAD) return QEV_ERR_NULL_PTR;
    const FrameField r = ownFrameFieldSAD16x16_8u32s_C1R(pSrc, srcStep);
    *pFrameSAD = r.frame;
    *pFieldSAD = r.field;
    return QEV_OK;
}

StatusCode qeviFrameFieldSAD16x16_16s32s_C1R(const int16_t* pSrc, int32_t srcStep, int32_t* pFrameSAD,
                                             int32_t* pFieldSAD) {
    if (!pSrc || !pFrameSAD || !pFieldSAD) return QEV_ERR_NULL_PTR;
    const FrameField r = ownFrameFieldSAD16x16_16s32s_C1R(pSrc, srcStep);
    *pFrameSAD = r.frame;
    *pFieldSAD = r.field;
    return QEV_OK;
}

StatusCode qeviEdgesDetect16x16_16u_C1R(const uint16_t* pSrc, int32_t srcStep, int32_t diffThreshold,
                                        int32_t countThreshold, int32_t* pResult) {
    if (!pSrc || !pResult) return QEV_ERR_NULL_PTR;
    *pResult = ownEdgesDetect16x16_16u_C1R(pSrc, srcStep, diffThreshold, countThreshold) ? 1 : 0;
    return QEV_OK;
}

StatusCode qeviEdgesDetect16x16_8u_C1R(const uint8_t* pSrc, int32_t srcStep, int32_t diffThreshold,
                                       int32_t countThreshold, uint8_t* pResult) {
    if (!pSrc || !pResult) return QEV_ERR_NULL_PTR;
    *pResult = ownEdgesDetect16x16_8u_C1R(pSrc, srcStep, diffThreshold, countThreshold) ? 1 : 0;
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
