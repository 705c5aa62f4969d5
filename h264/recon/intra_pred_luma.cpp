// 8-bit H.264 luma intra prediction: the 16x16, 4x4 and 8x8 kernels and the
// two stand-alone predictor exports. The directional 4x4 and 8x8 modes pick
// their samples from the neighbour line with the tables of intra_picks.h.
#include "h264/recon/intra_pred_luma.h"

#include <smmintrin.h>
#include <tmmintrin.h>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/recon/intra_picks.h"
#include "h264/recon/mb_common.h"
#include "qevvc.h"

namespace qev {

namespace {

using simd::avg3_8u;
using simd::load16;
using simd::load4;
using simd::load8;
using simd::loadU32;
using simd::loadU64;
using simd::store16;
using simd::store8;
using simd::storeU32;
using simd::storeU64;

// ---------------------------------------------------------------- pick tables

using namespace intra_picks;

// Output of one chunk from the line e, its three-tap averages f and two-tap averages a.
inline __m128i applyPicks(const ShufflePicks<1>& s, __m128i e, __m128i f, __m128i a) {
    return intra_picks::applyPicks<1>(s, &e, &f, &a);
}

template <int Mode>
inline constexpr ModePicks<4, 1> kPicks4x4 = buildPicks<4, 1>(Mode, Layout::Edge4);

template <int Mode>
inline constexpr ModePicks<8, 1> kPicks8x8 = buildPicks<8, 1>(Mode, kLayout8x8<Mode>);

// ---------------------------------------------------------------- 4x4

// The left column l0..l3 in bytes 3..0 of a register (l3 lowest), each sample
// read alone: a byte load is forwarded from the store that wrote it, where a
// wider load across the block's own row would wait for that store to retire.
inline __m128i loadLeftReversed4(const uint8_t* p, int32_t step) {
    const ptrdiff_t s = step;
    __m128i v = _mm_cvtsi32_si128(p[3 * s - 1]);
    v = _mm_insert_epi8(v, p[2 * s - 1], 1);
    v = _mm_insert_epi8(v, p[s - 1], 2);
    return _mm_insert_epi8(v, p[-1], 3);
}

// The Edge4 line of a 4x4 block, reading only the neighbours that the mode uses
// and the flags mark available; a missing neighbour is 128, a missing
// above-right run after an available row above repeats p[3, -1].
template <bool Top, bool TopRight, bool Left, bool Corner>
inline __m128i gatherEdge4(const uint8_t* p, int32_t step, int32_t availability) {
    const ptrdiff_t s = step;
    uint64_t hi = 0;
    if constexpr (TopRight) {
        constexpr int32_t both = avail::kTop | avail::kTopRight;
        if ((availability & both) == both) [[likely]] {
            hi = loadU64(p - s);
        } else {
            const uint32_t top = (availability & avail::kTop) ? loadU32(p - s) : 0x80808080u;
            const uint32_t topRight =
                (availability & avail::kTopRight) ? loadU32(p - s + 4) : (top >> 24) * 0x01010101u;
            hi = top | (static_cast<uint64_t>(topRight) << 32);
        }
    } else if constexpr (Top) {
        hi = 0x80808080u;
        if (availability & avail::kTop) [[likely]]
            hi = loadU32(p - s);
    }
    __m128i lo = _mm_setzero_si128();
    if constexpr (Left) {
        if (availability & avail::kLeft) [[likely]]
            lo = loadLeftReversed4(p, step);
        else
            lo = _mm_set1_epi32(int32_t(0x80808080u));
        lo = _mm_slli_epi64(lo, 24);  // l3..l0 in bytes 3..6
    }
    if constexpr (Corner) {
        int q = kIntraFillValue;
        if (availability & avail::kTopLeft) [[likely]]
            q = p[-s - 1];
        lo = _mm_insert_epi8(lo, q, 7);
    }
    return _mm_unpacklo_epi64(lo, _mm_cvtsi64_si128(static_cast<int64_t>(hi)));
}

inline void store4x4(uint8_t* p, int32_t step, __m128i v) {
    const ptrdiff_t s = step;
    storeU32(p, static_cast<uint32_t>(_mm_cvtsi128_si32(v)));
    storeU32(p + s, static_cast<uint32_t>(_mm_extract_epi32(v, 1)));
    storeU32(p + 2 * s, static_cast<uint32_t>(_mm_extract_epi32(v, 2)));
    storeU32(p + 3 * s, static_cast<uint32_t>(_mm_extract_epi32(v, 3)));
}

inline void fill4x4(uint8_t* p, int32_t step, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t r3) {
    const ptrdiff_t s = step;
    storeU32(p, r0);
    storeU32(p + s, r1);
    storeU32(p + 2 * s, r2);
    storeU32(p + 3 * s, r3);
}

// The straight paths of modes 3 to 8 (every neighbour the mode reads there)
// lay out only the samples their mode reads, from lane 0 on: the window of the
// Edge4 line from lane kCompactOffset<Mode> on. Then the three-tap averages
// and the two-tap ones each fit eight lanes, and one pshufb of the pair makes
// the block. Horizontal-up's window starts with l3 twice, so that its raw l3
// is the two-tap average of lanes 0 and 1.
//   3 t0..t7            4 l3 l2 l1 l0 corner t0..t3    5 l2 l1 l0 corner t0..t3
//   6 l3 l2 l1 l0 corner t0..t2    7 t0..t7            8 l3 l3 l2 l1 l0
template <int Mode>
inline constexpr int kCompactOffset = (Mode == 3 || Mode == 7) ? 8 : Mode == 5 ? 4 : Mode == 8 ? 2 : 3;

// Whether a mode picks from the two-tap averages (the raw l3 of horizontal-up included).
constexpr bool usesTwoTap(const ModePicks<4, 1>& m) { return m.usesSource(kTap2) || m.usesSource(kRaw); }

struct CompactPicks {
    alignas(16) uint8_t idx[16];
};

// pshufb control over the two-tap averages (lanes 0..7) and the three-tap ones
// (lanes 8..15), or over the three-tap ones alone for the modes without two-tap picks.
template <int Mode>
constexpr CompactPicks buildCompactPicks() {
    constexpr int offset = kCompactOffset<Mode>;
    const bool pair = usesTwoTap(kPicks4x4<Mode>);
    CompactPicks r{};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const Pick pk = pickSample(Mode, 4, x, y);
            const int lane = pickLane(Layout::Edge4, pk);
            if (pk.src == kRaw && (lane != 3 || offset != 2)) throw "a raw pick outside horizontal-up's l3";
            const int c = pk.src == kRaw ? 0 : lane - offset;
            if (c < 0 || c > 7) throw "a pick outside the compact line";
            r.idx[4 * y + x] = static_cast<uint8_t>(pk.src == kTap3 && pair ? 8 + c : c);
        }
    }
    return r;
}

template <int Mode>
inline constexpr CompactPicks kCompactPicks = buildCompactPicks<Mode>();

// The compact line of a mode, every sample it reads available.
template <int Mode>
[[gnu::always_inline]] inline __m128i loadCompactLine(const uint8_t* p, int32_t step) {
    const ptrdiff_t s = step;
    const uint8_t* above = p - s;
    if constexpr (Mode == 3 || Mode == 7) {
        return load8(above);
    } else if constexpr (Mode == 8) {
        __m128i v = _mm_cvtsi32_si128(static_cast<int32_t>(p[3 * s - 1] * 0x0101u));
        v = _mm_insert_epi8(v, p[2 * s - 1], 2);
        v = _mm_insert_epi8(v, p[s - 1], 3);
        return _mm_insert_epi8(v, p[-1], 4);
    } else if constexpr (Mode == 5) {
        __m128i v = _mm_cvtsi32_si128(p[2 * s - 1]);
        v = _mm_insert_epi8(v, p[s - 1], 1);
        v = _mm_insert_epi8(v, p[-1], 2);
        v = _mm_insert_epi8(v, above[-1], 3);
        return _mm_insert_epi32(v, static_cast<int32_t>(loadU32(above)), 1);
    } else {
        __m128i v = _mm_cvtsi32_si128(p[3 * s - 1]);
        v = _mm_insert_epi8(v, p[2 * s - 1], 1);
        v = _mm_insert_epi8(v, p[s - 1], 2);
        v = _mm_insert_epi8(v, p[-1], 3);
        v = _mm_insert_epi32(v, static_cast<int32_t>(loadU32(above - 1)), 1);
        if constexpr (Mode == 4) v = _mm_insert_epi8(v, above[3], 8);
        return v;
    }
}

template <int Mode>
[[gnu::always_inline]] inline void predictCompact(uint8_t* p, int32_t step) {
    const __m128i e = loadCompactLine<Mode>(p, step);
    // Diagonal down-left's last sample repeats t7 as its right neighbour; no
    // other mode reads the last lane's neighbour.
    const __m128i next = Mode == 3 ? _mm_shuffle_epi8(e, _mm_setr_epi8(1, 2, 3, 4, 5, 6, 7, 7, -1, -1, -1, -1, -1, -1, -1, -1))
                                   : _mm_srli_si128(e, 1);
    __m128i v = avg3_8u(_mm_slli_si128(e, 1), e, next);
    if constexpr (usesTwoTap(kPicks4x4<Mode>)) v = _mm_unpacklo_epi64(_mm_avg_epu8(e, next), v);
    store4x4(p, step, _mm_shuffle_epi8(v, load16(kCompactPicks<Mode>.idx)));
}

// Nonzero result of a kernel whose needed neighbour was missing: the fill
// pattern for the modes whose block would be filled, 1 for modes 4 to 6.
constexpr int32_t missingResult(int mode) {
    return (mode >= 4 && mode <= 6) ? 1 : static_cast<int32_t>(0x80808080u);
}

template <int Mode>
[[gnu::always_inline]] inline int32_t predict4x4(uint8_t* p, int32_t step, int32_t availability) {
    const ptrdiff_t s = step;
    if constexpr (Mode == 0) {
        if ((availability & avail::kTop) == 0) [[unlikely]] {
            fill4x4(p, step, 0x80808080u, 0x80808080u, 0x80808080u, 0x80808080u);
            return missingResult(0);
        }
        const uint32_t row = loadU32(p - s);
        fill4x4(p, step, row, row, row, row);
        return 0;
    } else if constexpr (Mode == 1) {
        // Each row repeats its left neighbour; all four are read before the first store.
        if ((availability & avail::kLeft) == 0) [[unlikely]] {
            fill4x4(p, step, 0x80808080u, 0x80808080u, 0x80808080u, 0x80808080u);
            return missingResult(1);
        }
        const uint32_t l0 = p[-1], l1 = p[s - 1], l2 = p[2 * s - 1], l3 = p[3 * s - 1];
        fill4x4(p, step, l0 * 0x01010101u, l1 * 0x01010101u, l2 * 0x01010101u, l3 * 0x01010101u);
        return 0;
    } else {
        constexpr const ModePicks<4, 1>& picks = kPicks4x4<Mode>;
        const auto predict = [&](__m128i e) {
            // Neighbours along the line; the end lanes repeat themselves (l3 and t7).
            const __m128i prev =
                _mm_shuffle_epi8(e, _mm_setr_epi8(0, 0, 0, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14));
            const __m128i next =
                _mm_shuffle_epi8(e, _mm_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15));
            const __m128i f = picks.usesSource(kTap3) ? avg3_8u(prev, e, next) : e;
            const __m128i a = picks.usesSource(kTap2) ? _mm_avg_epu8(e, next) : e;
            store4x4(p, step, applyPicks(picks.chunk[0], e, f, a));
        };
        // One test picks the straight path: every neighbour read there, the
        // above-right run included. The other path gathers by the flags; a
        // missing above-right run alone is no missing neighbour.
        constexpr int32_t needed = picks.neededAvailability();
        constexpr int32_t straight = needed | (picks.readsTopRight ? int32_t(avail::kTopRight) : 0);
        if ((availability & straight) == straight) [[likely]] {
            predictCompact<Mode>(p, step);
            return 0;
        }
        predict(gatherEdge4<picks.readsTop, picks.readsTopRight, picks.readsLeft, picks.readsCorner>(
            p, step, availability));
        return (availability & needed) == needed ? 0 : missingResult(Mode);
    }
}

[[gnu::always_inline]] inline int32_t predict4x4DC(uint8_t* p, int32_t step, int32_t availability) {
    const ptrdiff_t s = step;
    constexpr int32_t both = avail::kTop | avail::kLeft;
    const bool top = (availability & avail::kTop) != 0;
    const bool left = (availability & avail::kLeft) != 0;
    uint32_t dc = kIntraFillValue;
    if ((availability & both) == both) [[likely]] {
        // One psadbw sums the four samples above and the four to the left.
        const __m128i w = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(loadU32(p - s))),
                                             loadLeftReversed4(p, step));
        dc = (static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_sad_epu8(w, _mm_setzero_si128()))) + 4) >> 3;
    } else if (top) {
        const __m128i w = _mm_cvtsi32_si128(static_cast<int32_t>(loadU32(p - s)));
        dc = (static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_sad_epu8(w, _mm_setzero_si128()))) + 2) >> 2;
    } else if (left) {
        dc = (uint32_t(p[-1]) + p[s - 1] + p[2 * s - 1] + p[3 * s - 1] + 2) >> 2;
    }
    const uint32_t fill = dc * 0x01010101u;
    fill4x4(p, step, fill, fill, fill, fill);
    return 0;
}

}  // namespace

int32_t ownPredictIntra4x4Vertical_H264_8u(uint8_t* p, int32_t step, int32_t availability) {
    return predict4x4<0>(p, step, availability);
}

int32_t ownPredictIntra4x4Horizontal_H264_8u(uint8_t* p, int32_t step, int32_t availability) {
    return predict4x4<1>(p, step, availability);
}

int32_t ownPredictIntra4x4DC_H264_8u(uint8_t* p, int32_t step, int32_t availability) {
    return predict4x4DC(p, step, availability);
}

int32_t ownPredictIntra4x4DiagDownLeft_H264_8u(uint8_t* p, int32_t step, int32_t availability) {
    return predict4x4<3>(p, step, availability);
}

int32_t ownPredictIntra4x4DiagDownRight_H264_8u(uint8_t* p, int32_t step, int32_t availability) {
    return predict4x4<4>(p, step, availability);
}

int32_t ownPredictIntra4x4VerticalRight_H264_8u(uint8_t* p, int32_t step, int32_t availability) {
    return predict4x4<5>(p, step, availability);
}

int32_t ownPredictIntra4x4HorizontalDown_H264_8u(uint8_t* p, int32_t step, int32_t availability) {
    return predict4x4<6>(p, step, availability);
}

int32_t ownPredictIntra4x4VerticalLeft_H264_8u(uint8_t* p, int32_t step, int32_t availability) {
    return predict4x4<7>(p, step, availability);
}

int32_t ownPredictIntra4x4HorizontalUp_H264_8u(uint8_t* p, int32_t step, int32_t availability) {
    return predict4x4<8>(p, step, availability);
}

const Intra4x4PredKernel LumaIntra4x4PredTable[12] = {
    ownPredictIntra4x4Vertical_H264_8u,      ownPredictIntra4x4Horizontal_H264_8u,
    ownPredictIntra4x4DC_H264_8u,            ownPredictIntra4x4DiagDownLeft_H264_8u,
    ownPredictIntra4x4DiagDownRight_H264_8u, ownPredictIntra4x4VerticalRight_H264_8u,
    ownPredictIntra4x4HorizontalDown_H264_8u, ownPredictIntra4x4VerticalLeft_H264_8u,
    ownPredictIntra4x4HorizontalUp_H264_8u,  nullptr,
    nullptr,                                 nullptr};

// ---------------------------------------------------------------- 16x16

namespace {

// Calls f(row, y) for the 16 rows of a block from p on: four rows off one
// pointer (0, s, 2s and 3s past it), which then moves on by 4s. The empty asm
// keeps the compiler from computing every row's address apart.
template <class T, class F>
[[gnu::always_inline]] inline void forRows16(T* p, ptrdiff_t s, F&& f) {
    const ptrdiff_t s3 = 3 * s;
#pragma GCC unroll 4
    for (int y = 0; y < 16; y += 4) {
        f(p, y);
        f(p + s, y + 1);
        f(p + 2 * s, y + 2);
        f(p + s3, y + 3);
        if (y < 12) {
            p += 4 * s;
            asm("" : "+r"(p));
        }
    }
}

// _mm_insert_epi8 with a lane known only after inlining.
[[gnu::always_inline]] inline __m128i insertByte(__m128i v, int b, int lane) {
    switch (lane) {
        case 1: return _mm_insert_epi8(v, b, 1);
        case 2: return _mm_insert_epi8(v, b, 2);
        case 3: return _mm_insert_epi8(v, b, 3);
        case 4: return _mm_insert_epi8(v, b, 4);
        case 5: return _mm_insert_epi8(v, b, 5);
        case 6: return _mm_insert_epi8(v, b, 6);
        case 7: return _mm_insert_epi8(v, b, 7);
        case 8: return _mm_insert_epi8(v, b, 8);
        case 9: return _mm_insert_epi8(v, b, 9);
        case 10: return _mm_insert_epi8(v, b, 10);
        case 11: return _mm_insert_epi8(v, b, 11);
        case 12: return _mm_insert_epi8(v, b, 12);
        case 13: return _mm_insert_epi8(v, b, 13);
        case 14: return _mm_insert_epi8(v, b, 14);
        default: return _mm_insert_epi8(v, b, 15);
    }
}

// Rows 0..15 of the block loaded from their left neighbour on: byte 0 of
// row[y] is p[-1, y], bytes 1..15 are the block's own row, which the caller's
// buffer holds. All rows are read before the predictor writes any.
struct LeftRows {
    __m128i row[16];
};

[[gnu::always_inline]] inline LeftRows loadLeftRows(const uint8_t* p, int32_t step) {
    LeftRows r;
    forRows16(p - 1, step, [&](const uint8_t* q, int y) { r.row[y] = load16(q); });
    return r;
}

// Byte 0 of each of 16 rows in one register, gathered by a tree of byte,
// word, dword and qword interleaves.
[[gnu::always_inline]] inline __m128i firstBytes16(const LeftRows& r) {
    __m128i b[8], w[4], d[2];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) b[i] = _mm_unpacklo_epi8(r.row[2 * i], r.row[2 * i + 1]);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) w[i] = _mm_unpacklo_epi16(b[2 * i], b[2 * i + 1]);
#pragma GCC unroll 2
    for (int i = 0; i < 2; ++i) d[i] = _mm_unpacklo_epi32(w[2 * i], w[2 * i + 1]);
    return _mm_unpacklo_epi64(d[0], d[1]);
}

inline uint32_t sum16(__m128i v) {
    const __m128i sad = _mm_sad_epu8(v, _mm_setzero_si128());
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(sad, _mm_srli_si128(sad, 8))));
}

// Sixteen rows of one register, as straight-line stores.
[[gnu::always_inline]] inline void fill16x16(uint8_t* p, int32_t step, __m128i v) {
    forRows16(p, step, [&](uint8_t* q, int) { store16(q, v); });
}

[[gnu::always_inline]] inline void predict16x16Vertical(uint8_t* p, int32_t step) {
    fill16x16(p, step, load16(p - static_cast<ptrdiff_t>(step)));
}

[[gnu::always_inline]] inline void predict16x16Horizontal(uint8_t* p, int32_t step) {
    // Row y broadcasts byte 0 of its own load. With rows 17 bytes apart or
    // more, no row's store reaches the left sample of another, and each row
    // loads, broadcasts and stores in turn (two registers, fewer code bytes);
    // closer rows are all read first.
    const __m128i zero = _mm_setzero_si128();
    if (static_cast<uint32_t>(step) + 16u > 32u) [[likely]] {
        // The loads run off their own pointer, so that no row address is
        // formed apart for its load and store.
        const ptrdiff_t s = step, s3 = 3 * s;
        const uint8_t* left = p - 1;
        asm("" : "+r"(left));
#pragma GCC unroll 4
        for (int y = 0; y < 16; y += 4) {
            store16(p, _mm_shuffle_epi8(load16(left), zero));
            store16(p + s, _mm_shuffle_epi8(load16(left + s), zero));
            store16(p + 2 * s, _mm_shuffle_epi8(load16(left + 2 * s), zero));
            store16(p + s3, _mm_shuffle_epi8(load16(left + s3), zero));
            if (y < 12) {
                p += 4 * s;
                left += 4 * s;
                asm("" : "+r"(p), "+r"(left));
            }
        }
        return;
    }
    const LeftRows r = loadLeftRows(p, step);
    forRows16(p, step, [&](uint8_t* q, int y) { store16(q, _mm_shuffle_epi8(r.row[y], zero)); });
}

// The left column in one register, each sample read alone: fewer code bytes
// than gathering it from row loads, and each byte load is forwarded from the
// store of the left neighbour's row that wrote it.
[[gnu::always_inline]] inline __m128i loadLeftBytes16(const uint8_t* p, int32_t step) {
    __m128i v = _mm_setzero_si128();
    forRows16(p - 1, step, [&](const uint8_t* q, int y) {
        v = y == 0 ? _mm_cvtsi32_si128(*q) : insertByte(v, *q, y);
    });
    return v;
}

[[gnu::always_inline]] inline void predict16x16DC(uint8_t* p, int32_t step, bool top, bool left) {
    // psadbw sums each half of the row above and of the left column; the value
    // stays in a vector register through the rounding and the broadcast.
    const __m128i zero = _mm_setzero_si128();
    __m128i sum;
    if (top && left) {
        sum = _mm_add_epi64(_mm_sad_epu8(load16(p - static_cast<ptrdiff_t>(step)), zero),
                            _mm_sad_epu8(loadLeftBytes16(p, step), zero));
        sum = _mm_srli_epi64(_mm_add_epi64(_mm_add_epi64(sum, _mm_srli_si128(sum, 8)), _mm_set1_epi64x(16)), 5);
    } else if (top || left) {
        sum = _mm_sad_epu8(top ? load16(p - static_cast<ptrdiff_t>(step)) : loadLeftBytes16(p, step), zero);
        sum = _mm_srli_epi64(_mm_add_epi64(_mm_add_epi64(sum, _mm_srli_si128(sum, 8)), _mm_set1_epi64x(8)), 4);
    } else {
        sum = _mm_cvtsi32_si128(kIntraFillValue);
    }
    fill16x16(p, step, _mm_shuffle_epi8(sum, zero));
}

[[gnu::always_inline]] inline void predict16x16Plane(uint8_t* p, int32_t step) {
    const ptrdiff_t s = step;
    const uint8_t* above = p - s;
    // The gradients weigh the corner and samples 0..6 of a line by -8..-1 and
    // samples 8..15 by 1..8; sample 7 has weight 0. Both lines hold just those
    // 16 samples: the row above from two loads, the left column from byte 0 of
    // the row loads from p[-1, -1] on, row 7 left out.
    const __m128i topWithCorner = load16(above - 1);  // p[-1..14, -1]
    const __m128i topLine = _mm_blend_epi16(topWithCorner, load16(above), 0xF0);
    LeftRows r;
    r.row[0] = topWithCorner;
    forRows16(p - 1, step, [&](const uint8_t* q, int y) {
        if (y != 7) r.row[y < 7 ? y + 1 : y] = load16(q);
    });
    const __m128i leftLine = firstBytes16(r);

    // H in dwords 0 and 1, V in dwords 2 and 3: |H|, |V| <= 36 * 255, so
    // every partial sum fits 16 bits and each sum is its dword's low word.
    const __m128i weights = _mm_setr_epi8(-8, -7, -6, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6, 7, 8);
    __m128i hv = _mm_hadd_epi16(_mm_maddubs_epi16(topLine, weights), _mm_maddubs_epi16(leftLine, weights));
    hv = _mm_madd_epi16(hv, _mm_set1_epi16(1));
    hv = _mm_add_epi32(hv, _mm_shuffle_epi32(hv, 0xB1));
    // b = (5 H + 32) >> 6 and c = (5 V + 32) >> 6 as (x * 2560 + 2^14) >> 15
    // in words 0 and 4; b, c lie in -717..717 and every value below fits 16 bits.
    const __m128i bc = _mm_mulhrs_epi16(hv, _mm_set1_epi16(5 << 9));
    const __m128i bv = _mm_unpacklo_epi64(_mm_shufflelo_epi16(bc, 0x00), _mm_shufflelo_epi16(bc, 0x00));
    const __m128i cv = _mm_unpackhi_epi64(_mm_shufflehi_epi16(bc, 0x00), _mm_shufflehi_epi16(bc, 0x00));
    // a = 16 * (p[-1, 15] + p[15, -1]): word 7 of the (top, left) interleave
    // multiply-added with 16s.
    const __m128i a = _mm_maddubs_epi16(_mm_unpackhi_epi8(topLine, leftLine), _mm_set1_epi8(16));
    const __m128i start = _mm_sub_epi16(_mm_shuffle_epi8(a, _mm_set1_epi16(0x0F0E)),
                                        _mm_sub_epi16(_mm_slli_epi16(cv, 3), cv));  // a - 7 c
    // Rows y, y + 1, y + 2 and y + 3 run in four chains that step by 4 c, so
    // that no row waits on the three before it.
    __m128i lo[4], hi[4];
    lo[0] = _mm_add_epi16(start, _mm_mullo_epi16(bv, _mm_setr_epi16(-7, -6, -5, -4, -3, -2, -1, 0)));
    hi[0] = _mm_add_epi16(lo[0], _mm_slli_epi16(bv, 3));
    const __m128i c2 = _mm_add_epi16(cv, cv), c4 = _mm_add_epi16(c2, c2);
    lo[1] = _mm_add_epi16(lo[0], cv);
    hi[1] = _mm_add_epi16(hi[0], cv);
    lo[2] = _mm_add_epi16(lo[0], c2);
    hi[2] = _mm_add_epi16(hi[0], c2);
    lo[3] = _mm_add_epi16(lo[1], c2);
    hi[3] = _mm_add_epi16(hi[1], c2);
    // (v + 16) >> 5 as (v * 1024 + 2^14) >> 15.
    const __m128i round = _mm_set1_epi16(1 << 10);
    forRows16(p, step, [&](uint8_t* q, int y) {
        __m128i& l = lo[y & 3];
        __m128i& h = hi[y & 3];
        store16(q, _mm_packus_epi16(_mm_mulhrs_epi16(l, round), _mm_mulhrs_epi16(h, round)));
        if (y < 12) {
            l = _mm_add_epi16(l, c4);
            h = _mm_add_epi16(h, c4);
        }
    });
}

// The 16x16 kernels address their rows off a pointer that moves four rows at a
// time; straight-line strength reduction would turn that back into a chain of
// one add per row. DC with a neighbour missing runs out of the export's line.
#if defined(__clang__)
#define QEV_ROWS16 [[gnu::noinline]]
#else
#define QEV_ROWS16 [[gnu::noinline, gnu::optimize("no-tree-slsr")]]
#endif

QEV_ROWS16 StatusCode runIntra16x16DC(uint8_t* p, int32_t step, int32_t availability) {
    predict16x16DC(p, step, (availability & avail::kTop) != 0, (availability & avail::kLeft) != 0);
    return QEV_OK;
}

}  // namespace

void ownPredictIntra16x16Vertical_H264_8u(uint8_t* p, int32_t step) { predict16x16Vertical(p, step); }

void ownPredictIntra16x16Horizontal_H264_8u(uint8_t* p, int32_t step) { predict16x16Horizontal(p, step); }

void ownPredictIntra16x16DC_H264_8u(uint8_t* p, int32_t step, int32_t topMissing, int32_t leftMissing) {
    predict16x16DC(p, step, topMissing == 0, leftMissing == 0);
}

void ownPredictIntra16x16Plane_H264_8u(uint8_t* p, int32_t step) { predict16x16Plane(p, step); }

// ---------------------------------------------------------------- 8x8

void ownGetIntra8x8RefSamples_H264_8u(Intra8x8RefSamples<>* pRef, const uint8_t* pBlock, int32_t step,
                                      int32_t availability) {
    ownGetIntra8x8RefSamples<uint8_t>(pRef, pBlock, step, availability, kIntraFillValue);
}

namespace {

inline void store8x8Rows(uint8_t* p, int32_t step, int chunk, __m128i v) {
    storeU64(rowAt(p, step, 2 * chunk), static_cast<uint64_t>(_mm_cvtsi128_si64(v)));
    storeU64(rowAt(p, step, 2 * chunk + 1), static_cast<uint64_t>(_mm_extract_epi64(v, 1)));
}

template <int Mode>
void predict8x8(const Intra8x8RefSamples<>* pRef, uint8_t* p, int32_t step) {
    constexpr const ModePicks<8, 1>& picks = kPicks8x8<Mode>;
    const uint8_t* r = pRef->samples;
    __m128i e, prev, next;
    if constexpr (kLayout8x8<Mode> == Layout::Top8) {
        e = load16(r + 1);  // t0..t15
        prev = _mm_slli_si128(e, 1);                                     // lane 0 is never picked
        next = _mm_alignr_epi8(_mm_srli_si128(e, 15), e, 1);             // t15 repeats
    } else {
        // l7..l0, corner, t0..t6; t7 follows as the neighbour of lane 15.
        const __m128i leftReversed =
            _mm_shuffle_epi8(load8(r + 17), _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1));
        e = _mm_unpacklo_epi64(leftReversed, load8(r));
        prev = _mm_alignr_epi8(e, _mm_slli_si128(e, 15), 15);  // l7 repeats
        next = _mm_alignr_epi8(load8(r + 8), e, 1);            // t7 after t6
    }
    const __m128i f = picks.usesSource(kTap3) ? avg3_8u(prev, e, next) : e;
    const __m128i a = picks.usesSource(kTap2) ? _mm_avg_epu8(e, next) : e;
    for (int c = 0; c < 4; ++c) store8x8Rows(p, step, c, applyPicks(picks.chunk[c], e, f, a));
}

void predict8x8DC(const Intra8x8RefSamples<>* pRef, uint8_t* p, int32_t step, int32_t availability) {
    const bool top = (availability & avail::kTop) != 0;
    const bool left = (availability & avail::kLeft) != 0;
    uint32_t dc = kIntraFillValue;
    if (top || left) {
        const __m128i topRow = load8(pRef->samples + 1);
        const __m128i leftCol = load8(pRef->samples + 17);
        const __m128i both = _mm_unpacklo_epi64(top ? topRow : _mm_setzero_si128(), left ? leftCol : _mm_setzero_si128());
        const uint32_t sum = sum16(both);
        dc = (top && left) ? (sum + 8) >> 4 : (sum + 4) >> 3;
    }
    const uint64_t fill = dc * 0x0101010101010101ull;
    for (int y = 0; y < 8; ++y) storeU64(rowAt(p, step, y), fill);
}

}  // namespace

void ownPredictIntra8x8DiagDownLeft_H264_8u(const Intra8x8RefSamples<>* pRef, uint8_t* pBlock, int32_t step) {
    predict8x8<3>(pRef, pBlock, step);
}

void ownPredictIntra8x8_H264_8u(const Intra8x8RefSamples<>* pRef, uint8_t* pBlock, int32_t step, int32_t mode,
                                int32_t availability) {
    dispatchMode(mode, [&](auto m) {
        if constexpr (m.value == 2) predict8x8DC(pRef, pBlock, step, availability);
        else predict8x8<m.value>(pRef, pBlock, step);
    });
}

// ---------------------------------------------------------------- exports

// In both exports each mode keeps its own copies of the shared tails (stores,
// status, return), so that no mode takes an extra jump into another's, and
// its own address computations (none hoisted into the shared entry); row
// addresses stay off the block pointer (no chain of adds). The export and
// each mode's path start a 64-byte line: in a call this short, every further
// code line the path touches costs about as much as a taken branch.
#if defined(__clang__)
#define QEV_INTRA_EXPORT
#else
#define QEV_INTRA_EXPORT [[gnu::optimize("no-crossjumping", "no-code-hoisting", "no-tree-slsr", "align-jumps=64", "align-functions=64")]]
#endif

namespace {

// The status of one mode's path. The empty asm hides the value from the
// compiler, so that the paths do not share one block that sets it and returns.
[[gnu::always_inline]] inline StatusCode pathStatus(int32_t missing) {
    StatusCode s = missing != 0 ? kStatusIntraFillUsed : QEV_OK;
    asm("" : "+a"(s));
    return s;
}

}  // namespace

namespace impl {

QEV_INTRA_EXPORT StatusCode qeviPredictIntra_16x16_H264_8u_C1IR(uint8_t* pSrcDst, int32_t step, int32_t mode,
                                                                int32_t availability) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    // Each mode runs inline after its own availability test and returns from
    // its own path; DC with a neighbour missing is a call.
    constexpr int32_t dcBoth = avail::kTop | avail::kLeft;
    constexpr int32_t planeNeeds = avail::kTop | avail::kLeft | avail::kTopLeft;
    if (mode == 0) {
        if ((availability & avail::kTop) == 0) return kStatusIntraNeighbourMissing;
        predict16x16Vertical(pSrcDst, step);
        return pathStatus(0);
    }
    if (mode == 1) {
        if ((availability & avail::kLeft) == 0) return kStatusIntraNeighbourMissing;
        predict16x16Horizontal(pSrcDst, step);
        return pathStatus(0);
    }
    if (mode == 2) {
        if ((availability & dcBoth) != dcBoth) [[unlikely]]
            return runIntra16x16DC(pSrcDst, step, availability);
        predict16x16DC(pSrcDst, step, true, true);
        return pathStatus(0);
    }
    if (mode == 3) {
        if ((availability & planeNeeds) != planeNeeds) return kStatusIntraNeighbourMissing;
        predict16x16Plane(pSrcDst, step);
        return pathStatus(0);
    }
    return QEV_ERR_RANGE;
}

QEV_INTRA_EXPORT StatusCode qeviPredictIntra_4x4_H264_8u_C1IR(uint8_t* pSrcDst, int32_t step, int32_t mode,
                                                              int32_t availability) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    const int32_t flags = availability & int32_t(avail::k4x4PredMask);
    // One jump through the table to the mode's own path. A chain of compares
    // costs more from the fifth mode on: each taken branch beyond the first,
    // and each test passed on the way, is dearer than the one indirect jump.
    switch (mode) {
        case 0: return pathStatus(predict4x4<0>(pSrcDst, step, flags));
        case 1: return pathStatus(predict4x4<1>(pSrcDst, step, flags));
        case 2: return pathStatus(predict4x4DC(pSrcDst, step, flags));
        case 3: return pathStatus(predict4x4<3>(pSrcDst, step, flags));
        case 4: return pathStatus(predict4x4<4>(pSrcDst, step, flags));
        case 5: return pathStatus(predict4x4<5>(pSrcDst, step, flags));
        case 6: return pathStatus(predict4x4<6>(pSrcDst, step, flags));
        case 7: return pathStatus(predict4x4<7>(pSrcDst, step, flags));
        case 8: return pathStatus(predict4x4<8>(pSrcDst, step, flags));
        default: break;
    }
    return QEV_ERR_RANGE;
}

}  // namespace impl

}  // namespace qev
