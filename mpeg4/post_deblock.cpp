// MPEG-4 post-processing deblocking of one 8-sample edge stretch, in place.
//
// The eight lines are filtered together: s0..s9 of every line sit in ten
// registers of 16-bit lanes (lane i = line i), both modes are computed for all
// lines, and masks pick per line what is written. A horizontal edge reads and
// writes whole row segments; a vertical edge transposes its eight rows of ten
// bytes into the ten registers and the eight filtered columns back.
#include <smmintrin.h>
#include <tmmintrin.h>

#include "frame/common.h"
#include "frame/simd.h"
#include "qevvc/mpeg4_postfilter.h"

namespace qev {
namespace {

// Samples, differences and sums stay within -5·255..16·255 + 8, far inside
// 16 bits, and every new sample lies between samples of its line, so the
// narrowing stores never clip.
struct DeblockParams {
    __m128i qp;         // QP
    __m128i twoQp;      // 2 QP
    __m128i flatLimit;  // THR1 + 1 within 0..256: a pair is flat when its difference is below it
    __m128i thr2;       // THR2 within 0..10, enough to compare eq_cnt (0..9) with
};

DeblockParams deblockParams(int32_t QP, int32_t THR1, int32_t THR2) {
    const int32_t thr1 = clampTo<int32_t>(THR1, -1, 255), thr2 = clampTo<int32_t>(THR2, 0, 10);
    return {_mm_set1_epi16(static_cast<int16_t>(QP)), _mm_set1_epi16(static_cast<int16_t>(2 * QP)),
            _mm_set1_epi16(static_cast<int16_t>(thr1 + 1)), _mm_set1_epi16(static_cast<int16_t>(thr2))};
}

// x // 8, rounding to nearest with halves away from zero: (x + 4 - (x < 0)) >> 3.
inline __m128i divRound8(__m128i x) {
    return _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(4)), _mm_srai_epi16(x, 15)), 3);
}

inline __m128i times5(__m128i x) { return _mm_add_epi16(_mm_slli_epi16(x, 2), x); }

// (2 a - 5 b + 5 c - 2 d) // 8.
inline __m128i edgeTap(__m128i a, __m128i b, __m128i c, __m128i d) {
    return divRound8(_mm_sub_epi16(_mm_slli_epi16(_mm_sub_epi16(a, d), 1), times5(_mm_sub_epi16(b, c))));
}

inline __m128i absDiff(__m128i a, __m128i b) { return _mm_abs_epi16(_mm_sub_epi16(a, b)); }

// Filters the lines s[0..9] in place (only s[1..8] change).
[[gnu::always_inline]] inline void deblockLines(__m128i (&s)[10], const DeblockParams& prm) {
    // eq_cnt, counted down: every flat pair adds -1.
    __m128i negCount = _mm_setzero_si128();
    for (int i = 0; i < 9; ++i) negCount = _mm_add_epi16(negCount, _mm_cmpgt_epi16(prm.flatLimit, absDiff(s[i], s[i + 1])));
    const __m128i defaultMode = _mm_cmpgt_epi16(prm.thr2, _mm_sub_epi16(_mm_setzero_si128(), negCount));

    // Default mode. a30' = a30 gives d0 = 0, so only |a30| < QP needs a mask.
    const __m128i a30 = edgeTap(s[3], s[4], s[5], s[6]);
    const __m128i abs30 = _mm_abs_epi16(a30);
    const __m128i minAbs = _mm_min_epi16(abs30, _mm_min_epi16(_mm_abs_epi16(edgeTap(s[1], s[2], s[3], s[4])),
                                                              _mm_abs_epi16(edgeTap(s[5], s[6], s[7], s[8]))));
    const __m128i d0 = divRound8(times5(_mm_sub_epi16(_mm_sign_epi16(minAbs, a30), a30)));
    const __m128i diff45 = _mm_sub_epi16(s[4], s[5]);
    const __m128i h = _mm_srai_epi16(_mm_add_epi16(diff45, _mm_srli_epi16(diff45, 15)), 1);  // truncated halving
    const __m128i zero = _mm_setzero_si128();
    __m128i d = _mm_min_epi16(_mm_max_epi16(d0, _mm_min_epi16(h, zero)), _mm_max_epi16(h, zero));
    d = _mm_and_si128(d, _mm_and_si128(defaultMode, _mm_cmpgt_epi16(prm.qp, abs30)));

    // DC offset mode, for lines whose s1..s8 span less than 2 QP.
    __m128i hi = s[1], lo = s[1];
    for (int i = 2; i <= 8; ++i) {
        hi = _mm_max_epi16(hi, s[i]);
        lo = _mm_min_epi16(lo, s[i]);
    }
    const __m128i dcMode = _mm_andnot_si128(defaultMode, _mm_cmpgt_epi16(prm.twoQp, _mm_sub_epi16(hi, lo)));
    const __m128i P = _mm_blendv_epi8(s[1], s[0], _mm_cmpgt_epi16(prm.qp, absDiff(s[0], s[1])));
    const __m128i Q = _mm_blendv_epi8(s[8], s[9], _mm_cmpgt_epi16(prm.qp, absDiff(s[8], s[9])));
    // p(m) for m = -3..12 at p[m + 3], and the pair sums q(m) = p(m) + p(m+1).
    __m128i p[16], q[15];
    for (int m = -3; m <= 12; ++m) p[m + 3] = m <= 0 ? P : (m >= 9 ? Q : s[m]);
    for (int m = 0; m < 15; ++m) q[m] = _mm_add_epi16(p[m], p[m + 1]);
    // s_n' = (q(n-4) + q(n+3) + 2 (q(n-2) + q(n+1)) + 4 p(n) + 8) >> 4.
    __m128i smooth[9];
    for (int n = 1; n <= 8; ++n) {
        const __m128i outer = _mm_add_epi16(q[n - 4 + 3], q[n + 3 + 3]);
        const __m128i inner = _mm_add_epi16(q[n - 2 + 3], q[n + 1 + 3]);
        const __m128i centre = _mm_add_epi16(_mm_slli_epi16(p[n + 3], 1), _mm_set1_epi16(4));
        smooth[n] = _mm_srli_epi16(_mm_add_epi16(outer, _mm_slli_epi16(_mm_add_epi16(inner, centre), 1)), 4);
    }

    s[4] = _mm_sub_epi16(s[4], d);
    s[5] = _mm_add_epi16(s[5], d);
    for (int n = 1; n <= 8; ++n) s[n] = _mm_blendv_epi8(s[n], smooth[n], dcMode);
}

// ---- Horizontal edge: the lines are the columns of rows -5..+4 ----

void ownFilterDeblocking8x8HorEdge_MPEG4_8u(uint8_t* p, int32_t step, const DeblockParams& prm) {
    __m128i s[10];
    for (int k = 0; k < 10; ++k) s[k] = simd::loadWidenU8<8>(rowAt(p, step, k - 5));
    deblockLines(s, prm);
    for (int k = 1; k <= 8; k += 2) {
        const __m128i two = _mm_packus_epi16(s[k], s[k + 1]);
        simd::store8(rowAt(p, step, k - 5), two);
        simd::store8(rowAt(p, step, k - 4), _mm_unpackhi_epi64(two, two));
    }
}

// ---- Vertical edge: the lines are rows 0..7, columns -5..+4 ----

void ownFilterDeblocking8x8VerEdge_MPEG4_8u(uint8_t* p, int32_t step, const DeblockParams& prm) {
    // Row i as bytes s0..s7 | s2..s9 (two overlapping loads of the ten bytes).
    __m128i r[8];
    for (int i = 0; i < 8; ++i) {
        const uint8_t* row = rowAt(p, step, i);
        r[i] = _mm_unpacklo_epi64(simd::load8(row - 5), simd::load8(row - 3));
    }
    // Byte transpose: columns 0..7 of the rows are s0..s7, columns 14 and 15 s8 and s9.
    __m128i lo8[4], hi8[4];
    for (int j = 0; j < 4; ++j) {
        lo8[j] = _mm_unpacklo_epi8(r[2 * j], r[2 * j + 1]);
        hi8[j] = _mm_unpackhi_epi8(r[2 * j], r[2 * j + 1]);
    }
    const __m128i c03a = _mm_unpacklo_epi16(lo8[0], lo8[1]), c47a = _mm_unpackhi_epi16(lo8[0], lo8[1]);  // rows 0..3
    const __m128i c03b = _mm_unpacklo_epi16(lo8[2], lo8[3]), c47b = _mm_unpackhi_epi16(lo8[2], lo8[3]);  // rows 4..7
    const __m128i c1215a = _mm_unpackhi_epi16(hi8[0], hi8[1]), c1215b = _mm_unpackhi_epi16(hi8[2], hi8[3]);
    const __m128i cols[5] = {_mm_unpacklo_epi32(c03a, c03b), _mm_unpackhi_epi32(c03a, c03b),
                             _mm_unpacklo_epi32(c47a, c47b), _mm_unpackhi_epi32(c47a, c47b),
                             _mm_unpackhi_epi32(c1215a, c1215b)};  // column pairs 0|1, 2|3, 4|5, 6|7, 14|15
    __m128i s[10];
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 5; ++k) {
        s[2 * k] = _mm_cvtepu8_epi16(cols[k]);
        s[2 * k + 1] = _mm_unpackhi_epi8(cols[k], zero);
    }
    deblockLines(s, prm);
    // Back: the byte pairs (s1, s2), (s3, s4), ... of each line, then rows of s1..s8.
    __m128i pairs[4];
    for (int k = 0; k < 4; ++k) pairs[k] = _mm_or_si128(s[2 * k + 1], _mm_slli_epi16(s[2 * k + 2], 8));
    const __m128i top14 = _mm_unpacklo_epi16(pairs[0], pairs[1]), bottom14 = _mm_unpackhi_epi16(pairs[0], pairs[1]);
    const __m128i top58 = _mm_unpacklo_epi16(pairs[2], pairs[3]), bottom58 = _mm_unpackhi_epi16(pairs[2], pairs[3]);
    const __m128i rows[4] = {_mm_unpacklo_epi32(top14, top58), _mm_unpackhi_epi32(top14, top58),
                             _mm_unpacklo_epi32(bottom14, bottom58), _mm_unpackhi_epi32(bottom14, bottom58)};
    for (int k = 0; k < 4; ++k) {
        simd::store8(rowAt(p, step, 2 * k) - 4, rows[k]);
        simd::store8(rowAt(p, step, 2 * k + 1) - 4, _mm_unpackhi_epi64(rows[k], rows[k]));
    }
}

template <void (*Kernel)(uint8_t*, int32_t, const DeblockParams&)>
StatusCode runDeblocking(uint8_t* pSrcDst, int32_t step, int32_t QP, int32_t THR1, int32_t THR2) {
    if (!pSrcDst) return QEV_ERR_NULL_PTR;
    if (QP < 1 || QP > 31) return QEV_ERR_QP;
    Kernel(pSrcDst, step, deblockParams(QP, THR1, THR2));
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviFilterDeblocking8x8HorEdge_MPEG4_8u_C1IR(uint8_t* pSrcDst, int32_t step, int32_t QP, int32_t THR1,
                                                        int32_t THR2) {
    return runDeblocking<ownFilterDeblocking8x8HorEdge_MPEG4_8u>(pSrcDst, step, QP, THR1, THR2);
}

StatusCode qeviFilterDeblocking8x8VerEdge_MPEG4_8u_C1IR(uint8_t* pSrcDst, int32_t step, int32_t QP, int32_t THR1,
                                                        int32_t THR2) {
    return runDeblocking<ownFilterDeblocking8x8VerEdge_MPEG4_8u>(pSrcDst, step, QP, THR1, THR2);
}

}  // namespace impl
}  // namespace qev
