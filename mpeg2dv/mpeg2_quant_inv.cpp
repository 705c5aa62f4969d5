// MPEG-2 inverse quantization of one 8x8 block in place, with mismatch control.
//
// Every result is the exact quotient, truncated toward zero and saturated to
// -2048..2047, so the kernels work on magnitudes in unsigned 16-bit lanes and
// put the sign back at the end:
//   m   = min(|Q| |W|, 32768)                       (pmullw / pmulhuw)
//   mag = |c| m / 16           (intra)
//         (2 |c| + 1) m / 32  = (|c| m + m / 2) / 16  (non-intra; the odd half
//         of m never carries the sum past a multiple of 32)
// A product of 2^15 or more saturates whatever its exact value, so m is
// limited to 32768 and the 32-bit product |c| m is only looked at in its low
// half, with its high half deciding saturation alone. A level of 0 gives 0
// through the sign step.
#include <smmintrin.h>

#include <cstdint>

#include "qevvc/mpeg2_decode.h"

namespace qev {
namespace {

enum class BlockKind { Intra, NonIntra, NonIntraFlat };

// The row factors of one call: |Q W| limited to 2^15, and a lane whose sign is
// that of Q W and which is never 0.
struct RowScale {
    __m128i m;
    __m128i sign;
};

inline RowScale rowScale(__m128i w, __m128i absQ, __m128i q) {
    const __m128i k32768 = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i absW = _mm_abs_epi16(w);
    const __m128i lo = _mm_mullo_epi16(absW, absQ);
    const __m128i hi = _mm_mulhi_epu16(absW, absQ);
    // Products with a non-zero high half read as 2^15 or more before the limit.
    const __m128i big = _mm_andnot_si128(_mm_cmpeq_epi16(hi, _mm_setzero_si128()), k32768);
    return RowScale{_mm_min_epu16(_mm_or_si128(lo, big), k32768),
                    _mm_or_si128(_mm_xor_si128(w, q), _mm_set1_epi16(1))};
}

template <BlockKind K>
inline __m128i dequantizeRow(__m128i c, const RowScale& s) {
    const __m128i k2048 = _mm_set1_epi16(2048);
    const __m128i absC = _mm_abs_epi16(c);
    __m128i lo = _mm_mullo_epi16(absC, s.m);
    const __m128i hi = _mm_mulhi_epu16(absC, s.m);
    // The non-intra half of m; a carry out of the low half saturates it, as
    // the sum is then 2^16 or more.
    if constexpr (K != BlockKind::Intra) lo = _mm_adds_epu16(lo, _mm_srli_epi16(s.m, 1));
    const __m128i big = _mm_andnot_si128(_mm_cmpeq_epi16(hi, _mm_setzero_si128()), k2048);
    const __m128i mag = _mm_min_epu16(_mm_or_si128(_mm_srli_epi16(lo, 4), big), k2048);
    const __m128i v = _mm_sign_epi16(_mm_sign_epi16(mag, c), s.sign);
    return _mm_min_epi16(v, _mm_set1_epi16(2047));
}

template <BlockKind K>
void dequantizeBlock(int16_t* block, int32_t qp, const int16_t* weights) {
    const int16_t q16 = static_cast<int16_t>(qp);
    const __m128i q = _mm_set1_epi16(q16);
    const __m128i absQ = _mm_abs_epi16(q);
    RowScale flat{};
    if constexpr (K == BlockKind::NonIntraFlat) flat = rowScale(_mm_set1_epi16(16), absQ, q);
    __m128i* rows = reinterpret_cast<__m128i*>(block);
    auto row = [&](int i) {
        RowScale s = flat;
        if constexpr (K != BlockKind::NonIntraFlat)
            s = rowScale(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights) + i), absQ, q);
        const __m128i c = _mm_loadu_si128(rows + i);
        const __m128i v = dequantizeRow<K>(c, s);
        // The intra DC stays as it is.
        return K == BlockKind::Intra && i == 0 ? _mm_blend_epi16(v, c, 1) : v;
    };
    __m128i parity = _mm_setzero_si128();
    for (int i = 0; i < 7; ++i) {
        const __m128i v = row(i);
        parity = _mm_xor_si128(parity, v);
        _mm_storeu_si128(rows + i, v);
    }
    __m128i last = row(7);
    // Mismatch control: the XOR of the lowest bits is the parity of the sum;
    // when it is even, coefficient 63 has its lowest bit flipped.
    parity = _mm_xor_si128(parity, last);
    parity = _mm_xor_si128(parity, _mm_shuffle_epi32(parity, 0x4E));
    parity = _mm_xor_si128(parity, _mm_shuffle_epi32(parity, 0xB1));
    parity = _mm_xor_si128(parity, _mm_slli_epi32(parity, 16));
    last = _mm_xor_si128(last, _mm_andnot_si128(parity, _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, 1)));
    _mm_storeu_si128(rows + 7, last);
}

}  // namespace

namespace impl {

StatusCode qeviQuantInvIntra_MPEG2_16s_C1I(int16_t* pSrcDst, int32_t QP, const int16_t* pQPMatrix) {
    if (pSrcDst == nullptr || pQPMatrix == nullptr) return QEV_ERR_NULL_PTR;
    dequantizeBlock<BlockKind::Intra>(pSrcDst, QP, pQPMatrix);
    return QEV_OK;
}

StatusCode qeviQuantInv_MPEG2_16s_C1I(int16_t* pSrcDst, int32_t QP, const int16_t* pQPMatrix) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if (pQPMatrix == nullptr)
        dequantizeBlock<BlockKind::NonIntraFlat>(pSrcDst, QP, nullptr);
    else
        dequantizeBlock<BlockKind::NonIntra>(pSrcDst, QP, pQPMatrix);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
