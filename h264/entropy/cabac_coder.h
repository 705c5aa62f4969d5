// The CABAC bin coder, shared by the bin exports and the residual block coder.
//
// The coder keeps codILow with its 10 low bits; the bits a renormalization
// shifts above them are the output bits, possibly with a carry on top, and are
// added into the current word (pending) at the free-bit position. A carry out
// of the current word runs into the bytes already written. Output bits are
// placed in a 64-bit sum that holds the current word in bits 55..24 and the
// first 24 bits of the next word below it, so that a step of up to 16 bits
// with its carry never overflows. Before the first output bit of a code that
// starts at byte 0 the free-bit count is 33: that bit (always 0) falls on bit
// 56 and is dropped.
#pragma once

#include <cstdint>
#include <cstring>

#include "h264/entropy/cabac_tables.h"
#include "qevvc.h"

namespace qev {

inline constexpr uint32_t kCabacContextCount = 460;
inline constexpr uint32_t kCabacEndOfSliceCtx = 276;

inline void ownStoreWordBE(uint8_t* p, uint32_t w) {
    w = __builtin_bswap32(w);
    std::memcpy(p, &w, 4);
}

// Adds one to the byte before p and, while a byte wraps to 0, to the byte before
// that; ownCabacBorrow takes such a carry back out. Neither goes in front of start.
void ownCabacCarry(uint8_t* p, const uint8_t* start);
void ownCabacBorrow(uint8_t* p, const uint8_t* start);

// The coder fields of a record, held in registers while bins are coded.
struct CabacCoder {
    uint8_t* wp;
    uint8_t* limit;
    uint8_t* start;
    uint32_t low;
    uint32_t range;
    uint32_t pending;
    int32_t freeBits;

    static CabacCoder load(const CabacEncoderState* s) {
        return {s->pWrite, s->pLimit, s->pStart, s->low, s->range, s->pendingWord, static_cast<int32_t>(s->freeBits)};
    }
    void save(CabacEncoderState* s) const {
        s->pWrite = wp;
        s->low = low;
        s->range = range;
        s->pendingWord = pending;
        s->freeBits = static_cast<uint32_t>(freeBits);
    }
};

// One coding step before output: low and range after renormalization, and the
// number k of output bits that low now holds above its 10 low bits (with a carry
// on top).
struct CabacStep {
    uint32_t low;
    uint32_t range;
    int32_t k;
};

// A bin with context byte s (valMPS in bit 6), without branches on the bin. The LPS
// shift comes from a table and the MPS one from one comparison (range - rLPS is at
// least 128), so that the shift is ready soon after rLPS.
[[gnu::always_inline]] inline CabacStep ownCabacDecisionStep(uint32_t low, uint32_t range, uint32_t s, uint32_t bin) {
    const uint32_t q = (range >> 6) & 3;
    const uint32_t rLps = kCabacTables.rangeLps[s][q];
    const int32_t kLps = kCabacTables.lpsShift[s][q];
    const uint32_t rMps = range - rLps;
    const uint32_t lpsMask = 0u - (bin ^ (s >> 6));
    // The MPS shift and range, replaced by the LPS ones with conditional moves: bins
    // are not predictable, and the compiler turns a plain choice into a branch.
    int32_t k = rMps < 256 ? 1 : 0;
    uint32_t r = rMps;
    asm("test %[m], %[m]\n\t"
        "cmovnz %[kLps], %[k]\n\t"
        "cmovnz %[rLps], %[r]"
        : [k] "+r"(k), [r] "+r"(r)
        : [m] "r"(lpsMask), [kLps] "r"(kLps), [rLps] "r"(rLps)
        : "cc");
    const uint32_t l = low + (rMps & lpsMask);
    return {l << k, r << k, k};
}

// n bypass bins (1 <= n <= 16) in one step, the first in bit n - 1 of bins: n single
// steps double low n times and add range for every 1.
[[gnu::always_inline]] inline CabacStep ownCabacBypassStep(uint32_t low, uint32_t range, uint32_t bins, int32_t n) {
    return {(low << n) + range * bins, range, n};
}

// The current word with a step's output added: the word in bits 55..24, the bits that
// spill into the next word below, the carry out of the word in bit 56; f is the free-bit
// count left (0 or below: the word is complete).
struct CabacOutput {
    uint64_t acc;
    int32_t f;
};

[[gnu::always_inline]] inline CabacOutput ownCabacPlace(uint32_t pending, int32_t freeBits, const CabacStep& st) {
    const int32_t f = freeBits - st.k;
    return {(uint64_t{pending} << 24) + (uint64_t{st.low >> 10} << (24 + f)), f};
}

// Neither completes the word nor carries out of it.
[[gnu::always_inline]] inline bool ownCabacIsPlain(const CabacOutput& o) { return ((o.f <= 0) | ((o.acc >> 56) != 0)) == 0; }

// Takes a step's output into the coder. Store: the current word is stored after every
// step, so that the buffer's word at the write position always equals the pending word;
// otherwise only completed words are stored and the caller stores the last one.
// Checked: a step that completes a word whose successor begins at the limit is refused
// (false) before anything is written or changed.
template <bool Store, bool Checked>
[[gnu::always_inline]] inline bool ownCabacPut(CabacCoder& c, const CabacStep& st) {
    const CabacOutput o = ownCabacPlace(c.pending, c.freeBits, st);
    if (__builtin_expect(o.f <= 0, 0)) {
        if (Checked && c.limit - c.wp <= 4) return false;
        if (o.acc >> 56) ownCabacCarry(c.wp, c.start);
        ownStoreWordBE(c.wp, static_cast<uint32_t>(o.acc >> 24));
        c.wp += 4;
        c.pending = static_cast<uint32_t>(o.acc) << 8;
        c.freeBits = o.f + 32;
    } else {
        if (__builtin_expect((o.acc >> 56) != 0, 0)) ownCabacCarry(c.wp, c.start);
        c.pending = static_cast<uint32_t>(o.acc >> 24);
        c.freeBits = o.f;
    }
    if (Store) ownStoreWordBE(c.wp, c.pending);
    c.low = st.low & 0x3FFu;
    c.range = st.range;
    return true;
}

// One bin with the context byte at ctx.
template <bool Store, bool Checked>
[[gnu::always_inline]] inline bool ownCabacEncodeDecision(CabacCoder& c, uint8_t* ctx, uint32_t bin) {
    const uint32_t s = *ctx & 0x7Fu;
    if (!ownCabacPut<Store, Checked>(c, ownCabacDecisionStep(c.low, c.range, s, bin))) return false;
    *ctx = kCabacTables.transition[(bin << 7) | s];
    return true;
}

template <bool Store, bool Checked>
[[gnu::always_inline]] inline bool ownCabacEncodeBypassBins(CabacCoder& c, uint32_t bins, int32_t n) {
    return ownCabacPut<Store, Checked>(c, ownCabacBypassStep(c.low, c.range, bins, n));
}

}  // namespace qev
