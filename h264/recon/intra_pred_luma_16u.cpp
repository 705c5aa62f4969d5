// 16-bit-sample H.264 luma intra prediction: the 16x16, 4x4 and 8x8 kernels of
// the high-bit-depth reconstruction exports. The directional 4x4 and 8x8 modes
// pick their samples with the tables of intra_picks.h from a neighbour line of
// two registers of eight 16-bit lanes; every row is written with whole stores.
#include "h264/recon/intra_pred_luma_16u.h"

#include <smmintrin.h>
#include <tmmintrin.h>

#include <utility>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/recon/intra_picks.h"
#include "h264/recon/intra_ref8x8.h"
#include "h264/recon/mb_common.h"

namespace qev {

namespace {

using namespace intra_picks;
using simd::load16;
using simd::load8;
using simd::store16;
using simd::store8;

template <int Mode>
inline constexpr ModePicks<4, 2> kPicks4x4 = buildPicks<4, 2>(Mode, Layout::Edge4);

template <int Mode>
inline constexpr ModePicks<8, 2> kPicks8x8 = buildPicks<8, 2>(Mode, kLayout8x8<Mode>);

// Sum of the eight 16-bit lanes of v, in 32 bits.
inline uint32_t sumLanes16u(__m128i v) {
    __m128i s = _mm_add_epi32(_mm_cvtepu16_epi32(v), _mm_unpackhi_epi16(v, _mm_setzero_si128()));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

// The 16 samples of the left column: rows 0..7 in lo, 8..15 in hi.
inline void loadLeftColumn16(const uint16_t* p, int32_t step, __m128i& lo, __m128i& hi) {
    const ptrdiff_t s = step;
    lo = ownLoadColumn8(p - 1, s);
    hi = ownLoadColumn8(p - 1 + 8 * s, s);
}

// The three-tap (Tap3) and two-tap (Tap2) averages of a neighbour line e (two
// registers) whose neighbours along the line are prev and next.
template <bool Tap3, bool Tap2>
[[gnu::always_inline]] inline void lineAverages(const __m128i e[2], const __m128i prev[2], const __m128i next[2],
                                                __m128i f[2], __m128i a[2]) {
    for (int r = 0; r < 2; ++r) {
        f[r] = Tap3 ? ownAvg3<uint16_t>(prev[r], e[r], next[r]) : e[r];
        a[r] = Tap2 ? _mm_avg_epu16(e[r], next[r]) : e[r];
    }
}

// ---------------------------------------------------------------- 4x4

// The Edge4 line of a 4x4 block: e[0] lanes 3..6 l3..l0 and lane 7 the corner,
// e[1] t0..t7. Reads only the neighbours that the mode uses and the flags mark
// available; a missing neighbour is fill, a missing above-right run repeats p[3, -1].
template <bool Top, bool TopRight, bool Left, bool Corner>
inline void gatherEdge4(const uint16_t* p, int32_t step, int32_t availability, uint16_t fill, __m128i e[2]) {
    const ptrdiff_t s = step;
    e[0] = e[1] = _mm_setzero_si128();
    if constexpr (Top || TopRight) {
        const bool haveTop = (availability & avail::kTop) != 0;
        const bool haveTopRight = TopRight && (availability & avail::kTopRight) != 0;
        if (haveTop && haveTopRight) {
            e[1] = load16(p - s);
        } else {
            const __m128i top = haveTop ? load8(p - s) : _mm_set1_epi16(static_cast<int16_t>(fill));
            __m128i topRight = _mm_setzero_si128();
            if constexpr (TopRight)
                topRight = haveTopRight ? load8(p - s + 4) : _mm_shuffle_epi8(top, _mm_set1_epi16(0x0706));
            e[1] = _mm_unpacklo_epi64(top, topRight);
        }
    }
    if constexpr (Left || Corner) {
        const uint64_t f = fill;
        uint64_t lo = 0, hi = 0;
        if constexpr (Left) {
            if (availability & avail::kLeft) {
                lo = uint64_t(p[3 * s - 1]) << 48;
                hi = uint64_t(p[2 * s - 1]) | uint64_t(p[s - 1]) << 16 | uint64_t(p[-1]) << 32;
            } else {
                lo = f << 48;
                hi = f | f << 16 | f << 32;
            }
        }
        if constexpr (Corner) hi |= uint64_t((availability & avail::kTopLeft) ? p[-s - 1] : fill) << 48;
        e[0] = _mm_set_epi64x(static_cast<int64_t>(hi), static_cast<int64_t>(lo));
    }
}

inline void store4x4(uint16_t* p, int32_t step, __m128i rows01, __m128i rows23) {
    store8(p, rows01);
    store8(rowAt(p, step, 1), _mm_unpackhi_epi64(rows01, rows01));
    store8(rowAt(p, step, 2), rows23);
    store8(rowAt(p, step, 3), _mm_unpackhi_epi64(rows23, rows23));
}

template <int Mode>
int32_t predict4x4(uint16_t* p, int32_t step, int32_t availability, uint16_t fill) {
    constexpr const ModePicks<4, 2>& picks = kPicks4x4<Mode>;
    __m128i e[2];
    gatherEdge4<picks.readsTop, picks.readsTopRight, picks.readsLeft, picks.readsCorner>(p, step, availability, fill,
                                                                                         e);
    // Neighbours along the line; the end lanes repeat themselves (l3 and t7).
    const __m128i prev[2] = {
        _mm_shuffle_epi8(e[0], _mm_setr_epi8(0, 1, 0, 1, 0, 1, 6, 7, 6, 7, 8, 9, 10, 11, 12, 13)),
        _mm_alignr_epi8(e[1], e[0], 14)};
    const __m128i next[2] = {
        _mm_alignr_epi8(e[1], e[0], 2),
        _mm_shuffle_epi8(e[1], _mm_setr_epi8(2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 14, 15))};
    __m128i f[2], a[2];
    lineAverages<picks.usesSource(kTap3), picks.usesSource(kTap2)>(e, prev, next, f, a);
    store4x4(p, step, applyPicks<2>(picks.chunk[0], e, f, a), applyPicks<2>(picks.chunk[1], e, f, a));
    constexpr int32_t needed = picks.neededAvailability();
    return (availability & needed) != needed ? 1 : 0;
}

int32_t predict4x4DC(uint16_t* p, int32_t step, int32_t availability, uint16_t fill) {
    const ptrdiff_t s = step;
    const bool top = (availability & avail::kTop) != 0;
    const bool left = (availability & avail::kLeft) != 0;
    uint32_t dc = fill;
    if (top || left) {
        uint32_t sum = 0;
        if (top) sum += uint32_t(p[-s]) + p[1 - s] + p[2 - s] + p[3 - s];
        if (left) sum += uint32_t(p[-1]) + p[s - 1] + p[2 * s - 1] + p[3 * s - 1];
        dc = (top && left) ? (sum + 4) >> 3 : (sum + 2) >> 2;
    }
    const __m128i v = _mm_set1_epi16(static_cast<int16_t>(dc));
    store4x4(p, step, v, v);
    return 0;
}

}  // namespace

const Intra4x4PredKernel16u LumaIntra4x4PredTable16u[9] = {
    predict4x4<0>, predict4x4<1>, predict4x4DC, predict4x4<3>, predict4x4<4>,
    predict4x4<5>, predict4x4<6>, predict4x4<7>, predict4x4<8>};

// ---------------------------------------------------------------- 16x16

namespace {

inline void fill16x16(uint16_t* p, int32_t step, __m128i v) {
    for (int y = 0; y < 16; ++y) {
        uint16_t* row = rowAt(p, step, y);
        store16(row, v);
        store16(row + 8, v);
    }
}

// sum over i = 0..7 of (i + 1) * (far[i] - near[i]) in 32 bits, as four partial sums.
inline __m128i weightedDifferences(__m128i far, __m128i near) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_sub_epi32(_mm_cvtepu16_epi32(far), _mm_cvtepu16_epi32(near));
    const __m128i hi = _mm_sub_epi32(_mm_unpackhi_epi16(far, zero), _mm_unpackhi_epi16(near, zero));
    return _mm_add_epi32(_mm_mullo_epi32(lo, _mm_setr_epi32(1, 2, 3, 4)),
                         _mm_mullo_epi32(hi, _mm_setr_epi32(5, 6, 7, 8)));
}

inline __m128i reverseLanes16(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
}

}  // namespace

void ownPredictIntra16x16Vertical_H264_16u(uint16_t* p, int32_t step) {
    const uint16_t* above = p - static_cast<ptrdiff_t>(step);
    const __m128i lo = load16(above), hi = load16(above + 8);
    for (int y = 0; y < 16; ++y) {
        uint16_t* row = rowAt(p, step, y);
        store16(row, lo);
        store16(row + 8, hi);
    }
}

void ownPredictIntra16x16Horizontal_H264_16u(uint16_t* p, int32_t step) {
    for (int y = 0; y < 16; ++y) {
        uint16_t* row = rowAt(p, step, y);
        const __m128i v = _mm_set1_epi16(static_cast<int16_t>(row[-1]));
        store16(row, v);
        store16(row + 8, v);
    }
}

void ownPredictIntra16x16DC_H264_16u(uint16_t* p, int32_t step, int32_t topMissing, int32_t leftMissing,
                                     uint16_t fill) {
    uint32_t dc = fill;
    if (!topMissing || !leftMissing) {
        // 32 samples of at most 16 bits: the sum stays below 2^21.
        uint32_t sum = 0;
        if (!topMissing) {
            const uint16_t* above = p - static_cast<ptrdiff_t>(step);
            sum += sumLanes16u(load16(above)) + sumLanes16u(load16(above + 8));
        }
        if (!leftMissing) {
            __m128i lo, hi;
            loadLeftColumn16(p, step, lo, hi);
            sum += sumLanes16u(lo) + sumLanes16u(hi);
        }
        const int shift = (!topMissing && !leftMissing) ? 5 : 4;
        dc = (sum + (1u << (shift - 1))) >> shift;
    }
    fill16x16(p, step, _mm_set1_epi16(static_cast<int16_t>(dc)));
}

void ownPredictIntra16x16Plane_H264_16u(uint16_t* p, int32_t step, int32_t maxSample) {
    const uint16_t* above = p - static_cast<ptrdiff_t>(step);
    const __m128i topFar = load16(above + 8);                  // p[8..15, -1]
    const __m128i topNear = reverseLanes16(load16(above - 1));  // p[6..-1, -1]
    __m128i leftLo, leftHi;
    loadLeftColumn16(p, step, leftLo, leftHi);
    const __m128i leftWithCorner = _mm_insert_epi16(_mm_slli_si128(leftLo, 2), above[-1], 0);  // p[-1, -1..6]
    const __m128i leftNear = reverseLanes16(leftWithCorner);                                  // p[-1, 6..-1]

    // H in lane 0, V in lane 1. With 16-bit samples |H|, |V| < 36 * 2^16, and
    // every value below stays far inside 32 bits.
    __m128i hv = _mm_hadd_epi32(weightedDifferences(topFar, topNear), weightedDifferences(leftHi, leftNear));
    hv = _mm_hadd_epi32(hv, hv);
    const int32_t h = _mm_cvtsi128_si32(hv);
    const int32_t v = _mm_extract_epi32(hv, 1);
    const int32_t a = 16 * (int32_t(rowAt(p, step, 15)[-1]) + above[15]);
    const int32_t b = (5 * h + 32) >> 6;
    const int32_t c = (5 * v + 32) >> 6;

    // Running terms: lane x of row y holds a + b (x - 7) + c (y - 7) + 16.
    const __m128i bv = _mm_set1_epi32(b), cv = _mm_set1_epi32(c), maxV = _mm_set1_epi32(maxSample);
    const __m128i start = _mm_set1_epi32(a - 7 * c + 16);
    __m128i t[4];
    for (int k = 0; k < 4; ++k)
        t[k] = _mm_add_epi32(start, _mm_mullo_epi32(bv, _mm_setr_epi32(4 * k - 7, 4 * k - 6, 4 * k - 5, 4 * k - 4)));
    for (int y = 0; y < 16; ++y) {
        __m128i o[4];
        for (int k = 0; k < 4; ++k) {
            // At most M; the unsigned pack supplies the lower bound 0.
            o[k] = _mm_min_epi32(_mm_srai_epi32(t[k], 5), maxV);
            t[k] = _mm_add_epi32(t[k], cv);
        }
        uint16_t* row = rowAt(p, step, y);
        store16(row, _mm_packus_epi32(o[0], o[1]));
        store16(row + 8, _mm_packus_epi32(o[2], o[3]));
    }
}

// ---------------------------------------------------------------- 8x8

void ownGetIntra8x8RefSamples_H264_16u(Intra8x8RefSamples<uint16_t>* pRef, const uint16_t* pBlock, int32_t step,
                                       int32_t availability, uint16_t fill) {
    ownGetIntra8x8RefSamples<uint16_t>(pRef, pBlock, step, availability, fill);
}

namespace {

// Row Y of an 8x8 mode: a window of one source when the row is one, else the picks.
template <int Mode, int Y>
[[gnu::always_inline]] inline __m128i predictRow8x8(const __m128i e[2], const __m128i f[2], const __m128i a[2]) {
    constexpr const ShufflePicks<2>& c = kPicks8x8<Mode>.chunk[Y];
    if constexpr (c.runSource >= 0) {
        const __m128i* src = c.runSource == kRaw ? e : (c.runSource == kTap3 ? f : a);
        if constexpr (c.runStart == 8) return src[1];
        else return _mm_alignr_epi8(src[1], src[0], 2 * (c.runStart & 7));
    } else {
        return applyPicks<2>(c, e, f, a);
    }
}

template <int Mode, int... Y>
[[gnu::always_inline]] inline void storeRows8x8(uint16_t* p, int32_t step, const __m128i e[2], const __m128i f[2],
                                                const __m128i a[2], std::integer_sequence<int, Y...>) {
    (store16(rowAt(p, step, Y), predictRow8x8<Mode, Y>(e, f, a)), ...);
}

template <int Mode>
void predict8x8(const Intra8x8RefSamples<uint16_t>* pRef, uint16_t* p, int32_t step) {
    constexpr const ModePicks<8, 2>& picks = kPicks8x8<Mode>;
    const uint16_t* r = pRef->samples;
    // Loads at the places the gathering stored (corner, 1, 9, 17), which lets
    // them take the stored data straight from the store buffer.
    const __m128i top0 = load16(r + 1), top1 = load16(r + 9);  // t0..t7, t8..t15
    __m128i e[2], prev[2], next[2];
    if constexpr (kLayout8x8<Mode> == Layout::Top8) {
        e[0] = top0;
        e[1] = top1;
        prev[0] = _mm_slli_si128(e[0], 2);  // lane 0 is never picked
        prev[1] = _mm_alignr_epi8(e[1], e[0], 14);
        next[0] = _mm_alignr_epi8(e[1], e[0], 2);
        next[1] = _mm_alignr_epi8(_mm_srli_si128(e[1], 14), e[1], 2);  // t15 repeats
    } else {
        // l7..l0, then the corner and t0..t6; t7 follows as the neighbour of lane 15.
        e[0] = reverseLanes16(load16(r + 17));
        e[1] = _mm_insert_epi16(_mm_slli_si128(top0, 2), r[0], 0);
        prev[0] = _mm_alignr_epi8(e[0], _mm_slli_si128(e[0], 14), 14);  // l7 repeats
        prev[1] = _mm_alignr_epi8(e[1], e[0], 14);
        next[0] = _mm_alignr_epi8(e[1], e[0], 2);
        next[1] = _mm_alignr_epi8(_mm_srli_si128(top0, 14), e[1], 2);
    }
    __m128i f[2], a[2];
    lineAverages<picks.usesSource(kTap3), picks.usesSource(kTap2)>(e, prev, next, f, a);
    storeRows8x8<Mode>(p, step, e, f, a, std::make_integer_sequence<int, 8>());
}

void predict8x8DC(const Intra8x8RefSamples<uint16_t>* pRef, uint16_t* p, int32_t step, int32_t availability,
                  uint16_t fill) {
    const bool top = (availability & avail::kTop) != 0;
    const bool left = (availability & avail::kLeft) != 0;
    uint32_t dc = fill;
    if (top || left) {
        const uint32_t sum = (top ? sumLanes16u(load16(pRef->samples + 1)) : 0u) +
                             (left ? sumLanes16u(load16(pRef->samples + 17)) : 0u);
        dc = (top && left) ? (sum + 8) >> 4 : (sum + 4) >> 3;
    }
    const __m128i v = _mm_set1_epi16(static_cast<int16_t>(dc));
    for (int y = 0; y < 8; ++y) store16(rowAt(p, step, y), v);
}

}  // namespace

void ownPredictIntra8x8_H264_16u(const Intra8x8RefSamples<uint16_t>* pRef, uint16_t* pBlock, int32_t step,
                                 int32_t mode, int32_t availability, uint16_t fill) {
    dispatchMode(mode, [&](auto m) {
        if constexpr (m.value == 2) predict8x8DC(pRef, pBlock, step, availability, fill);
        else predict8x8<m.value>(pRef, pBlock, step);
    });
}

}  // namespace qev
