// Small SSE helpers shared by the vector kernels: unaligned loads and stores
// that touch exactly the bytes they name, widening loads, narrowing, register
// transposes, blends and byte averages. Everything is inline and works on
// registers or on the bytes named, nothing else.
#pragma once

#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qev::simd {

// ---- Scalar unaligned accesses ----
// memcpy keeps them free of alignment and aliasing assumptions; each compiles
// to one move.

inline uint16_t loadU16(const void* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t loadU32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t loadU64(const void* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void storeU16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void storeU32(void* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void storeU64(void* p, uint64_t v) { std::memcpy(p, &v, 8); }

// ---- Vector loads and stores of exactly N bytes ----
// A load fills the low N bytes of the register and zeroes the rest; a store
// writes the low N bytes. No alignment is needed.

inline __m128i load2(const void* p) { return _mm_cvtsi32_si128(loadU16(p)); }
inline __m128i load4(const void* p) { return _mm_cvtsi32_si128(static_cast<int32_t>(loadU32(p))); }
inline __m128i load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline __m128i load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store2(void* p, __m128i v) { storeU16(p, static_cast<uint16_t>(_mm_cvtsi128_si32(v))); }
inline void store4(void* p, __m128i v) { storeU32(p, static_cast<uint32_t>(_mm_cvtsi128_si32(v))); }
inline void store8(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }
inline void store16(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
// Writes bytes 8..15 of v.
inline void store8High(void* p, __m128i v) { _mm_storeh_pi(static_cast<__m64*>(p), _mm_castsi128_ps(v)); }
// The 8 bytes at lo and the 8 at hi as bytes 0..7 and 8..15 of one register
// (movq, then movhps).
inline __m128i load8Two(const void* lo, const void* hi) {
    const __m128 low = _mm_castsi128_ps(load8(lo));
    return _mm_castps_si128(_mm_loadh_pi(low, static_cast<const __m64*>(hi)));
}
// Two 8-byte rows, at p and p + step, as bytes 0..7 and 8..15 of one register.
inline __m128i load8Pair(const void* p, ptrdiff_t step) {
    return load8Two(p, static_cast<const uint8_t*>(p) + step);
}

// The same with the width as a template argument (N = 2, 4, 8 or 16).
template <int N>
inline __m128i loadBytes(const void* p) {
    static_assert(N == 2 || N == 4 || N == 8 || N == 16);
    if constexpr (N == 2) return load2(p);
    else if constexpr (N == 4) return load4(p);
    else if constexpr (N == 8) return load8(p);
    else return load16(p);
}
template <int N>
inline void storeBytes(void* p, __m128i v) {
    static_assert(N == 2 || N == 4 || N == 8 || N == 16);
    if constexpr (N == 2) store2(p, v);
    else if constexpr (N == 4) store4(p, v);
    else if constexpr (N == 8) store8(p, v);
    else store16(p, v);
}

// ---- Widening loads ----

// N (4 or 8) bytes zero-extended to N 16-bit lanes.
template <int N>
inline __m128i loadWidenU8(const uint8_t* p) {
    static_assert(N == 4 || N == 8);
    return _mm_cvtepu8_epi16(loadBytes<N>(p));
}
// Four signed 16-bit values sign-extended to 32-bit lanes.
inline __m128i loadWidenS16(const int16_t* p) { return _mm_cvtepi16_epi32(load8(p)); }
// Four unsigned 16-bit values zero-extended to 32-bit lanes.
inline __m128i loadWidenU16(const uint16_t* p) { return _mm_cvtepu16_epi32(load8(p)); }

// ---- Lane packing ----

// Two 16-bit values (lo in the even lanes, hi in the odd ones) repeated over
// the register, e.g. a (value, 1) pair for pmaddwd.
inline __m128i set1Pair16(int32_t lo, int32_t hi) {
    const uint32_t v = static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                       (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16);
    return _mm_set1_epi32(static_cast<int32_t>(v));
}

// The low 16 bits of each 32-bit lane, a wrapping narrow: one register to the
// low 8 bytes (high 8 bytes zero), or lanes 0..3 of lo and 4..7 of hi to eight lanes.
inline __m128i low16Of32(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
}
inline __m128i low16Of32(__m128i lo, __m128i hi) { return _mm_unpacklo_epi64(low16Of32(lo), low16Of32(hi)); }

// ---- Transposes ----

// 4x4 transpose of 16-bit rows held in the low halves of four registers. On
// return r0 holds columns 0 | 1, r1 column 1, r2 columns 2 | 3, r3 column 3.
inline void transpose4x4_16(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    const __m128i a = _mm_unpacklo_epi16(r0, r1);  // r0c0 r1c0 r0c1 r1c1 r0c2 r1c2 r0c3 r1c3
    const __m128i b = _mm_unpacklo_epi16(r2, r3);
    const __m128i c01 = _mm_unpacklo_epi32(a, b);  // column 0 | column 1
    const __m128i c23 = _mm_unpackhi_epi32(a, b);  // column 2 | column 3
    r0 = c01;
    r1 = _mm_unpackhi_epi64(c01, c01);
    r2 = c23;
    r3 = _mm_unpackhi_epi64(c23, c23);
}

// 4x4 transpose of 16-bit values packed two rows a register: rows 0 | 1 and
// 2 | 3 in, columns 0 | 1 and 2 | 3 out (and back again).
inline void transpose4x4Pairs_16(__m128i& r01, __m128i& r23) {
    const __m128i t0 = _mm_unpacklo_epi16(r01, r23);  // r0c0 r2c0 r0c1 r2c1 r0c2 r2c2 r0c3 r2c3
    const __m128i t1 = _mm_unpackhi_epi16(r01, r23);  // r1c0 r3c0 ...
    r01 = _mm_unpacklo_epi16(t0, t1);
    r23 = _mm_unpackhi_epi16(t0, t1);
}

// 4x4 transpose of 32-bit rows.
inline void transpose4x4_32(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    const __m128i a = _mm_unpacklo_epi32(r0, r1);  // r0c0 r1c0 r0c1 r1c1
    const __m128i b = _mm_unpackhi_epi32(r0, r1);  // r0c2 r1c2 r0c3 r1c3
    const __m128i c = _mm_unpacklo_epi32(r2, r3);
    const __m128i d = _mm_unpackhi_epi32(r2, r3);
    r0 = _mm_unpacklo_epi64(a, c);
    r1 = _mm_unpackhi_epi64(a, c);
    r2 = _mm_unpacklo_epi64(b, d);
    r3 = _mm_unpackhi_epi64(b, d);
}

// 8x8 transpose of 16-bit lanes (x[i] = row i in, column i out).
inline void transpose8x8_16(__m128i x[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(x[0], x[1]), a1 = _mm_unpackhi_epi16(x[0], x[1]);
    const __m128i a2 = _mm_unpacklo_epi16(x[2], x[3]), a3 = _mm_unpackhi_epi16(x[2], x[3]);
    const __m128i a4 = _mm_unpacklo_epi16(x[4], x[5]), a5 = _mm_unpackhi_epi16(x[4], x[5]);
    const __m128i a6 = _mm_unpacklo_epi16(x[6], x[7]), a7 = _mm_unpackhi_epi16(x[6], x[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    x[0] = _mm_unpacklo_epi64(b0, b4);
    x[1] = _mm_unpackhi_epi64(b0, b4);
    x[2] = _mm_unpacklo_epi64(b1, b5);
    x[3] = _mm_unpackhi_epi64(b1, b5);
    x[4] = _mm_unpacklo_epi64(b2, b6);
    x[5] = _mm_unpackhi_epi64(b2, b6);
    x[6] = _mm_unpacklo_epi64(b3, b7);
    x[7] = _mm_unpackhi_epi64(b3, b7);
}

// One step of an in-register byte transpose over N registers:
// out[2i + h] = unpack{lo,hi}_epi8(in[i], in[i + N/2]). Writing a byte's place
// as (register index bits, byte index bits), each step rotates that bit string
// left by one; Rounds steps rotate it by Rounds.
template <int N, int Rounds>
__attribute__((always_inline)) inline void transposeRounds(__m128i v[N]) {
#pragma GCC unroll 4
    for (int r = 0; r < Rounds; ++r) {
        __m128i t[N];
#pragma GCC unroll 16
        for (int i = 0; i < N / 2; ++i) {
            t[2 * i] = _mm_unpacklo_epi8(v[i], v[i + N / 2]);
            t[2 * i + 1] = _mm_unpackhi_epi8(v[i], v[i + N / 2]);
        }
#pragma GCC unroll 16
        for (int i = 0; i < N; ++i) v[i] = t[i];
    }
}

// ---- Blends ----

// b in the bytes whose mask byte has its sign bit set, else a (pblendvb).
// g++ 12 lowers _mm_blendv_epi8 to a select on mask < 0 and, where one mask
// feeds several blends, repeats that sign test (pxor, pcmpgtb) before each
// one even when mask is already a comparison result; under g++ the
// instruction is issued directly, with mask in xmm0 as it requires, and b in
// a register: the memory form needs 16-byte alignment, which a memory operand
// handed to the asm need not have.
inline __m128i blendv(__m128i a, __m128i b, __m128i mask) {
#if defined(__GNUC__) && !defined(__clang__)
    __asm__("pblendvb %%xmm0, %2, %0" : "+x"(a) : "Yz"(mask), "x"(b));
    return a;
#else
    return _mm_blendv_epi8(a, b, mask);
#endif
}

// ---- Byte averages ----

// (a + 2b + c + 2) >> 2 per unsigned byte, exactly: floor((a + c) / 2), then a
// rounding average with b. When a + c is odd the two forms differ by 1/4 before
// the shift, which never crosses a multiple of 4 because a + 2b + c + 1 is then even.
inline __m128i avg3_8u(__m128i a, __m128i b, __m128i c) {
    const __m128i floorAC = _mm_sub_epi8(_mm_avg_epu8(a, c), _mm_and_si128(_mm_xor_si128(a, c), _mm_set1_epi8(1)));
    return _mm_avg_epu8(floorAC, b);
}

}  // namespace qev::simd
