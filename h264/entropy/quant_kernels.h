// H.264 forward quantization building blocks shared by the 4x4, DC and 8x8
// quantizers: the dead-zone quantizer sign(c) * ((|c| * M + R) >> shift) over
// register lanes in each width the exports use, and the level count and last
// scan position of a block. Everything here is inlined into the kernels and
// works on registers, except the scan ranks, which are read exactly as named.
#pragma once

#include <smmintrin.h>
#include <tmmintrin.h>

#include <array>
#include <bit>
#include <cstdint>

#include "frame/simd.h"

namespace qev {

// ---- Quantizer constants ----

// QP / 6 and QP mod 6 for QP 0..87, the widest range any form accepts.
struct QpSplit {
    uint8_t div6, mod6;
};
inline constexpr std::array<QpSplit, 88> kQpSplit = [] {
    std::array<QpSplit, 88> t{};
    for (int qp = 0; qp < 88; ++qp) t[qp] = {static_cast<uint8_t>(qp / 6), static_cast<uint8_t>(qp % 6)};
    return t;
}();

// The constants of one quantizer (rounding offset R, shift) laid out for
// direct vector loads. Shifts of 16 and more take the wide 16-bit path, on
// which the quotient needs no narrowing; the others take 32-bit lanes.
struct alignas(16) QuantLanes {
    uint16_t roundLoLess1[8];  // wide: R mod 2^16, minus 1 (never below 0 in the tables)
    uint16_t roundHi[8];       // wide: R / 2^16
    uint32_t round[4];         // narrow: R
    uint64_t shift[2];         // the shift (wide: the shift - 16) as a vector shift count
};
constexpr QuantLanes ownQuantLanes(uint32_t round, int32_t shift) {
    QuantLanes k{};
    const bool wide = shift >= 16;
    for (int i = 0; i < 8; ++i) {
        k.roundLoLess1[i] = static_cast<uint16_t>((round & 0xFFFF) - 1);
        k.roundHi[i] = static_cast<uint16_t>(round >> 16);
    }
    for (int i = 0; i < 4; ++i) k.round[i] = round;
    k.shift[0] = static_cast<uint64_t>(wide ? shift - 16 : shift);
    return k;
}
constexpr bool ownQuantLanesValid(const QuantLanes& k, int32_t shift) { return shift < 16 || k.roundLoLess1[0] != 0xFFFF; }

// The rounding offset of a quantizer shift (2 to 31): floor(2^shift / 3) for
// intra blocks, floor(2^shift / 6) for inter blocks. floor(2^s / 3) is the top
// s bits of 0x55555555 = (2^32 - 1) / 3; floor(2^s / 6) one bit fewer.
[[gnu::always_inline]] constexpr int32_t ownQuantRound(int32_t shift, bool intra) {
    return static_cast<int32_t>(0x55555555u >> (32 - shift + (intra ? 0 : 1)));
}

// The quantizers with that offset, by [intra][shift] for shifts 2..31.
alignas(64) inline constexpr auto kQuantLanesStd = [] {
    std::array<std::array<QuantLanes, 32>, 2> t{};
    for (int intra = 0; intra < 2; ++intra)
        for (int shift = 2; shift < 32; ++shift)
            t[intra][shift] = ownQuantLanes(static_cast<uint32_t>(ownQuantRound(shift, intra != 0)), shift);
    return t;
}();
// The 8x8 quantizers, by [intra][qp6] for qp6 0..8: R = 682 (intra) or 342
// times 2^(qp6 + 1), shift qp6 + 12.
alignas(64) inline constexpr auto kQuantLanes8x8 = [] {
    std::array<std::array<QuantLanes, 9>, 2> t{};
    for (int intra = 0; intra < 2; ++intra)
        for (int qp6 = 0; qp6 < 9; ++qp6) t[intra][qp6] = ownQuantLanes((intra != 0 ? 682u : 342u) << (qp6 + 1), qp6 + 12);
    return t;
}();
static_assert([] {
    for (int intra = 0; intra < 2; ++intra) {
        for (int shift = 2; shift < 32; ++shift)
            if (!ownQuantLanesValid(kQuantLanesStd[intra][shift], shift)) return false;
        for (int qp6 = 0; qp6 < 9; ++qp6)
            if (!ownQuantLanesValid(kQuantLanes8x8[intra][qp6], qp6 + 12)) return false;
    }
    return true;
}());

// ---- Levels in 16-bit lanes ----

enum class Level16 {
    Saturate,  // the signed level saturated to 16 bits
    Low16      // the low 16 bits of the signed level
};

// The three 16-bit-lane paths of a quantizer: 32-bit sums for shifts below 16,
// the 16-bit high half of the sum beyond, and shift 16 itself, where R is
// below 2^16 and the high half is the quotient.
enum class QuantPath { Narrow, Wide, Shift16 };

// One quantizer for 16-bit lanes. withPath reads from its table entry just the
// constants of its path, once, into the copy it passes on (the kernels' stores
// may alias the table as far as the compiler knows).
struct Quant16 {
    int32_t shiftValue;
    const QuantLanes* k;
    __m128i shiftCount, round32, roundLo, roundHigh;
    [[gnu::always_inline]] __m128i shift() const { return shiftCount; }
    [[gnu::always_inline]] __m128i round() const { return round32; }
    [[gnu::always_inline]] __m128i roundLoLess1() const { return roundLo; }
    [[gnu::always_inline]] __m128i roundHi() const { return roundHigh; }

    template <QuantPath P>
    [[gnu::always_inline]] Quant16 loaded() const {
        auto load = [](const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); };
        Quant16 q = *this;
        if constexpr (P != QuantPath::Shift16) q.shiftCount = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k->shift));
        if constexpr (P == QuantPath::Narrow) {
            q.round32 = load(k->round);
        } else {
            q.roundLo = load(k->roundLoLess1);
            if constexpr (P == QuantPath::Wide) q.roundHigh = load(k->roundHi);
        }
        return q;
    }
    // Calls f.template operator()<P>(q) with this quantizer's path P and its constants q.
    template <typename F>
    [[gnu::always_inline]] auto withPath(F&& f) const {
        if (shiftValue == 16) return f.template operator()<QuantPath::Shift16>(loaded<QuantPath::Shift16>());
        if (shiftValue > 16) return f.template operator()<QuantPath::Wide>(loaded<QuantPath::Wide>());
        return f.template operator()<QuantPath::Narrow>(loaded<QuantPath::Narrow>());
    }
};
[[gnu::always_inline]] inline Quant16 ownQuant16(const QuantLanes& k, int32_t shift) {
    const __m128i none = _mm_setzero_si128();
    return {shift, &k, none, none, none, none};
}
static_assert(ownQuantRound(16, true) < 0x10000 && ownQuantRound(16, false) < 0x10000 && (682u << 5) < 0x10000 &&
              (342u << 5) < 0x10000);

// floor((p + R) / 2^16), modulo 2^16, for 32-bit products p given as their
// halves lo (unsigned) and hi: hi plus R's high half (zero at shift 16) plus
// the carry out of lo + R's low half, which is bit 15 of the average of lo and
// R's low half - 1.
template <QuantPath P>
[[gnu::always_inline]] inline __m128i ownHigh16(__m128i lo, __m128i hi, const Quant16& q) {
    const __m128i carry = _mm_srli_epi16(_mm_avg_epu16(lo, q.roundLoLess1()), 15);
    if constexpr (P == QuantPath::Shift16) return _mm_add_epi16(hi, carry);
    return _mm_add_epi16(_mm_add_epi16(hi, q.roundHi()), carry);
}

// Eight coefficients c with unsigned 16-bit factors m: |c| (32768 for -32768)
// times m plus R, exact in unsigned 32 bits (below 2^31 + 2^30), shifted
// logically. On the wide paths the sum is below 2^31 for shift 16 (R < 2^15)
// and below 2^32 beyond, so the quotient is below 2^15.
template <Level16 N, QuantPath P>
[[gnu::always_inline]] inline __m128i ownQuantU16(__m128i c, __m128i m, const Quant16& q) {
    const __m128i a = _mm_abs_epi16(c);
    const __m128i lo = _mm_mullo_epi16(a, m), hi = _mm_mulhi_epu16(a, m);
    if constexpr (P == QuantPath::Shift16) return _mm_sign_epi16(ownHigh16<P>(lo, hi, q), c);
    if constexpr (P == QuantPath::Wide) return _mm_sign_epi16(_mm_srl_epi16(ownHigh16<P>(lo, hi, q), q.shift()), c);
    const __m128i q0 = _mm_srl_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), q.round()), q.shift());
    const __m128i q1 = _mm_srl_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), q.round()), q.shift());
    if constexpr (N == Level16::Low16) {
        return _mm_sign_epi16(simd::low16Of32(q0, q1), c);
    } else {
        // The quotient limited to 32767, or 32768 where c is negative, so that
        // the sign gives the saturated level.
        const __m128i limit = _mm_sub_epi16(_mm_set1_epi16(0x7FFF), _mm_srai_epi16(c, 15));
        return _mm_sign_epi16(_mm_min_epu16(_mm_packus_epi32(q0, q1), limit), c);
    }
}

// Eight coefficients c with signed 16-bit factors m (the 8x8 quantizer):
// a = |c| with -32768 taken as 32767, the exact signed product plus R shifted
// arithmetically, the quotient q saturated to 16 bits, then q, or -q saturated
// where c is negative. On the wide paths |a * m + R| < 2^30 + 2^20: q and -q
// fit 16 bits.
template <QuantPath P>
[[gnu::always_inline]] inline __m128i ownQuantS16(__m128i c, __m128i m, const Quant16& q) {
    const __m128i a = _mm_min_epu16(_mm_abs_epi16(c), _mm_set1_epi16(0x7FFF));
    const __m128i lo = _mm_mullo_epi16(a, m), hi = _mm_mulhi_epi16(a, m);
    if constexpr (P == QuantPath::Shift16) return _mm_sign_epi16(ownHigh16<P>(lo, hi, q), c);
    if constexpr (P == QuantPath::Wide) return _mm_sign_epi16(_mm_sra_epi16(ownHigh16<P>(lo, hi, q), q.shift()), c);
    const __m128i q0 = _mm_sra_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), q.round()), q.shift());
    const __m128i q1 = _mm_sra_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), q.round()), q.shift());
    const __m128i qs = _mm_packs_epi32(q0, q1);
    const __m128i neg = _mm_srai_epi16(c, 15);
    return _mm_subs_epi16(_mm_xor_si128(qs, neg), neg);  // ~q + 1, saturating
}

// ---- Levels in 32-bit lanes ----

// Four 32-bit coefficients c with 32-bit factors m: |c| (2^31 for the most
// negative c) times m plus R formed exactly in 64 bits, and the low 32 bits of
// the quotient, signed like c (wrapping). SignedM reads m as signed, else as
// unsigned. round64 holds R in 64-bit lanes; shift is at most 32.
template <bool SignedM>
[[gnu::always_inline]] inline __m128i ownQuant32(__m128i c, __m128i m, __m128i round64, __m128i shift) {
    const __m128i a = _mm_abs_epi32(c);
    const __m128i aOdd = _mm_srli_epi64(a, 32), mOdd = _mm_srli_epi64(m, 32);
    __m128i pEven = _mm_mul_epu32(a, m), pOdd = _mm_mul_epu32(aOdd, mOdd);
    if constexpr (SignedM) {
        // a * m = a * (m + 2^32) - a * 2^32 where m is negative.
        pEven = _mm_sub_epi64(pEven, _mm_slli_epi64(_mm_and_si128(a, _mm_srai_epi32(m, 31)), 32));
        pOdd = _mm_sub_epi64(pOdd, _mm_slli_epi64(_mm_and_si128(aOdd, _mm_srai_epi32(mOdd, 31)), 32));
    }
    // Bits shift .. shift + 31 of the sum are the low 32 bits of the quotient;
    // a logical shift gives them for any shift up to 32.
    const __m128i qEven = _mm_srl_epi64(_mm_add_epi64(pEven, round64), shift);
    const __m128i qOdd = _mm_srl_epi64(_mm_add_epi64(pOdd, round64), shift);
    return _mm_sign_epi32(_mm_blend_epi16(qEven, _mm_slli_epi64(qOdd, 32), 0xCC), c);
}

// ---- The CAVLC level limit of the older 8-bit forms ----

// The largest level magnitude CAVLC codes with a level_prefix of at most 15.
inline constexpr int32_t kMaxCavlcLevel = 2063;

// Nonzero in the lanes whose 16-bit level exceeds kMaxCavlcLevel in magnitude.
[[gnu::always_inline]] inline __m128i ownOverCavlcLimit(__m128i l) {
    return _mm_subs_epu16(_mm_abs_epi16(l), _mm_set1_epi16(kMaxCavlcLevel));
}

// ---- Counts and last positions ----

// 0xFFFF in each 16-bit lane whose level is zero: of eight 16-bit levels, or of
// two registers of four 32-bit levels (lanes 0..3 from l0, 4..7 from l1).
[[gnu::always_inline]] inline __m128i ownZeroLanes16(__m128i l) { return _mm_cmpeq_epi16(l, _mm_setzero_si128()); }
[[gnu::always_inline]] inline __m128i ownZeroLanes32(__m128i l0, __m128i l1) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_packs_epi32(_mm_cmpeq_epi32(l0, zero), _mm_cmpeq_epi32(l1, zero));
}

// Bit k set when level k is zero, from the zero lanes of Regs registers
// (lanes 8r .. 8r + 7 in register r).
template <int Regs>
[[gnu::always_inline]] inline uint64_t ownZeroBits(const __m128i z[Regs]) {
    uint64_t bits = 0;
#pragma GCC unroll 4
    for (int r = 0; r + 1 < Regs; r += 2)
        bits |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(z[r], z[r + 1])))} << (8 * r);
    if constexpr (Regs % 2 != 0)
        bits |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(z[Regs - 1], z[Regs - 1])) & 0xFF)}
                << (8 * (Regs - 1));
    return bits;
}

enum class LastPos {
    AmongNonzero,  // the largest rank of a nonzero level, 0 when there is none
    AtLeastZero    // the largest rank of a nonzero level, or 0 when that is below 0
};

// The largest of eight signed 16-bit lanes: flipping the low 15 bits turns the
// signed order into the reversed unsigned one, so phminposuw finds it.
[[gnu::always_inline]] inline int32_t ownMaxLane16(__m128i v) {
    const __m128i flip = _mm_set1_epi16(0x7FFF);
    return static_cast<int16_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(v, flip))) ^ 0x7FFF);
}

// The last position of a block of 8 * Regs levels from their zero lanes and the
// caller's 8 * Regs scan ranks. Flipping the low 15 bits of a rank turns the
// signed order into the reversed unsigned one, so phminposuw finds the largest.
// A zero level counts as the smallest rank (0xFFFF after the flip), or as 0.
template <LastPos Rule, int Regs>
[[gnu::always_inline]] inline int32_t ownLastPos(const __m128i z[Regs], const int16_t* pScanRank) {
    const __m128i flip = _mm_set1_epi16(0x7FFF);
    __m128i best;
    if constexpr (Rule == LastPos::AmongNonzero) {
        auto flipped = [&](int r) { return _mm_or_si128(_mm_xor_si128(simd::load16(pScanRank + 8 * r), flip), z[r]); };
        best = flipped(0);
#pragma GCC unroll 8
        for (int r = 1; r < Regs; ++r) best = _mm_min_epu16(best, flipped(r));
    } else {
        auto kept = [&](int r) { return _mm_andnot_si128(z[r], simd::load16(pScanRank + 8 * r)); };
        // From 0, so that negative ranks of nonzero levels never show.
        __m128i top = _mm_setzero_si128();
#pragma GCC unroll 8
        for (int r = 0; r < Regs; ++r) top = _mm_max_epi16(top, kept(r));
        best = _mm_xor_si128(top, flip);
    }
    return static_cast<int16_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(best)) ^ 0x7FFF);
}

// What an encoder needs next from a block of levels: the number of nonzero
// levels, whether the level at position 0 is nonzero, and the last position.
struct LevelStats {
    int32_t count;
    bool dcNonzero;
    int32_t lastPos;
    // The count as most forms report it: negated when the level at position 0 is nonzero.
    int32_t signedCount() const { return dcNonzero ? -count : count; }
};

// The statistics of the first Lanes levels of Regs registers of zero lanes;
// without scan ranks (pScanRank null) the last position is 0.
template <int Lanes, LastPos Rule, int Regs>
[[gnu::always_inline]] inline LevelStats ownLevelStats(const __m128i z[Regs], const int16_t* pScanRank) {
    static_assert(Lanes <= 8 * Regs);
    constexpr uint64_t used = Lanes == 64 ? ~uint64_t{0} : (uint64_t{1} << Lanes) - 1;
    const uint64_t zeros = ownZeroBits<Regs>(z) & used;
    const int32_t count = Lanes - std::popcount(zeros);
    // The ranks are read even when every level is zero, so that no branch
    // depends on the levels; without nonzero levels the last position is 0.
    const int32_t last = pScanRank == nullptr ? 0 : ownLastPos<Rule, Regs>(z, pScanRank);
    if constexpr (Rule == LastPos::AtLeastZero) return {count, (zeros & 1) == 0, last};
    return {count, (zeros & 1) == 0, last & -static_cast<int32_t>(count != 0)};
}

}  // namespace qev
