// DV and DV100 segment decoding: the five compressed macroblocks of a segment
// into coefficient blocks and information words, in the three passes of DV
// (each block in its own area, the overflow of unfinished blocks into the
// spare bits of their macroblock, then into those of the whole segment), or
// the first pass alone up to a scan-position bound.
//
// Bits are taken from a 64-bit window whose bit 63 is the next bit. A first
// pass loads the first 64 bits of its area and the rest in one refill; codes
// are taken without a length check while 16 or more bits remain (no code is
// longer than 16 bits), and with one below that, where zeros stand in for the
// bits beyond the area: since the code is prefix-free and complete, the code
// the padded window shows lies wholly in the area exactly when its length is
// at most the bits left. The segment is read with 8-byte big-endian loads that
// never reach past its byte 399.
#include <algorithm>
#include <cstdint>

#include "frame/simd.h"
#include "mpeg2dv/dv_tables.h"
#include "qevvc.h"

namespace qev {
namespace {

constexpr uint32_t kMacroblockBytes = 80;
constexpr uint32_t kMacroblocks = 5;
constexpr uint32_t kLastLoadByte = 400 - 8;
constexpr uint32_t kMaxBlocks = 40;
constexpr uint32_t kWindowMinBits = 16;  // the longest code

inline uint64_t loadBE64(const uint8_t* p) { return __builtin_bswap64(simd::loadU64(p)); }

// The bits of the segment from absolute bit q on, bit q at bit 63; at least
// 3200 - q of them are the segment's (q < 3200).
inline uint64_t segmentBitsAt(const uint8_t* pSegment, uint32_t q) {
    const uint32_t byte = std::min(q >> 3, kLastLoadByte);
    return loadBE64(pSegment + byte) << (q - 8 * byte);
}

// A decoded code, in registers.
struct Code {
    uint32_t length;
    uint32_t advance;
    int32_t value;
};

// The code at the front of a window: one lookup for codes of up to 9 bits,
// two for the longer ones. Both entries are loaded and one is kept without a
// branch; the 9-bit indices of the escape (508-511) select the unused entries
// 960-1023, whose zero length sends the 16-bit escape to be decoded from the
// window.
inline Code lookupCode(uint64_t w) {
    const uint32_t first = static_cast<uint32_t>(w >> (64 - kDvFirstLevelBits));
    const uint32_t second = static_cast<uint32_t>(w >> (64 - kDvSecondLevelBits)) & 1023u;
    const uint32_t firstEntry = simd::loadU32(&kDvAcCodeTable.entry[first]);
    const uint32_t secondEntry = simd::loadU32(&kDvAcCodeTable.entry[second]);
    const uint32_t e = first < kDvSecondLevelFrom ? firstEntry : secondEntry;
    // Entry bytes: length, advance, then the 16-bit value.
    if ((e & 255u) != 0) [[likely]]
        return {e & 255u, (e >> 8) & 255u, static_cast<int16_t>(e >> 16)};
    const uint32_t v = static_cast<uint32_t>(w >> 48);
    const int32_t magnitude = static_cast<int32_t>((v >> 1) & 255u) * 64;
    return {kDvEscapeLength, 1, (v & 1u) != 0 ? -magnitude : magnitude};
}

inline bool isEndOfBlock(const Code& c) {
    return c.length == kDvEndOfBlock.word.length && c.advance == kDvEndOfBlock.advance;
}

// The working record of one block. An unfinished block keeps the bits from the
// start of its pending code (fewer than 16, from bit 63 down, zeros below); a
// block with spare bits keeps their extent in the segment.
struct DvBlockState {
    int16_t* coeffs;
    const uint8_t* scan;
    uint64_t carried;
    uint16_t spareBegin;  // absolute bit positions in the segment
    uint16_t spareEnd;
    uint8_t carriedBits;
    uint8_t bound;
    uint8_t position;  // the scan position of the last code stored
    uint8_t endOfBlock;
};

// The block being decoded, in registers: its coefficients, scan, bound and
// scan position.
struct BlockCursor {
    int16_t* coeffs;
    const uint8_t* scan;
    uint32_t bound;
    uint32_t p;

    explicit BlockCursor(const DvBlockState& b, uint32_t bound_)
        : coeffs(b.coeffs), scan(b.scan), bound(bound_), p(b.position) {}

    // Stores the code and returns true, or returns false when it passes the
    // bound and so ends the block (recorded in b).
    bool take(const Code& e, DvBlockState& b) {
        const uint32_t next = p + e.advance;
        if (next >= bound) [[unlikely]] {
            b.endOfBlock = isEndOfBlock(e) ? 1 : 0;
            b.position = static_cast<uint8_t>(p);
            return false;
        }
        coeffs[scan[next]] = static_cast<int16_t>(e.value);
        p = next;
        return true;
    }
};

// An unfinished block keeps the n bits of its pending code (window w) and its position.
inline void keepPendingCode(DvBlockState& b, uint64_t w, uint32_t n, uint32_t p) {
    b.carried = w;
    b.carriedBits = static_cast<uint8_t>(n);
    b.position = static_cast<uint8_t>(p);
}

// An ended block with `spare` bits left before the area's end (byte `end`):
// 1 when there are some (their extent kept), else 0.
inline int endedBlock(DvBlockState& b, uint32_t end, uint32_t spare) {
    if (spare == 0) return 0;
    b.spareEnd = static_cast<uint16_t>(8 * end);
    b.spareBegin = static_cast<uint16_t>(8 * end - spare);
    return 1;
}

// The first pass of a block whose area of AreaBytes starts at byte `at` of the
// segment: -1 unfinished (its pending code leaves the area), 1 ended with
// spare bits after the ending code, 0 ended exactly at the end of the area.
template <uint32_t AreaBytes>
int ownHuffmanDecodeBlock_DV(const uint8_t* pSegment, uint32_t at, DvBlockState& b) {
    static_assert(AreaBytes >= 8 && AreaBytes <= 14);
    constexpr uint32_t kRestBits = 8 * AreaBytes - 64;
    const uint8_t* area = pSegment + at;
    uint64_t w = loadBE64(area);
    b.coeffs[0] = static_cast<int16_t>(static_cast<uint16_t>(w >> 48) & 0xFF80u);
    w <<= 12;
    uint32_t n = 52;
    uint32_t rest = kRestBits;  // bits of the area not yet in the window
    BlockCursor c(b, b.bound);
    // While 16 or more bits remain every code lies in the window; the rest of
    // the area comes in once fewer remain.
    for (;;) {
        while (n >= kWindowMinBits) {
            const Code e = lookupCode(w);
            w <<= e.length;
            n -= e.length;
            if (!c.take(e, b)) return endedBlock(b, at + AreaBytes, n + rest);
        }
        if constexpr (kRestBits != 0) {
            if (rest != 0) {
                // n < 16 leaves room for the 48 or 16 remaining bits; the load ends at the area's end.
                w |= (loadBE64(area + AreaBytes - 8) & ((uint64_t{1} << kRestBits) - 1)) << (64 - kRestBits - n);
                n += kRestBits;
                rest = 0;
                continue;
            }
        }
        break;
    }
    // Fewer than 16 bits: a code whose length exceeds them leaves the area.
    for (;;) {
        const Code e = lookupCode(w);
        if (e.length > n) {
            keepPendingCode(b, w, n, c.p);
            return -1;
        }
        w <<= e.length;
        n -= e.length;
        if (!c.take(e, b)) return endedBlock(b, at + AreaBytes, n);
    }
}

// Continues the unfinished blocks unfinished[ui..nu) in the spare areas
// spare[si..ns) (both lists non-empty), each block reading its carried bits and
// then the spare bits from where the one before it stopped; a code may
// straddle areas. 1: every block ended and spare[si] has bits left (its
// begin advanced); 0: every block ended and spare[si] is used up exactly;
// -1: the spare bits ran out while unfinished[ui] was being continued (it
// keeps the bits of its pending code, the blocks after it are untouched).
int ownHuffmanDecodeOverflow_DV(const uint8_t* pSegment, DvBlockState* states, const uint8_t* unfinished, uint32_t nu,
                                uint32_t& ui, const uint8_t* spare, uint32_t ns, uint32_t& si) {
    uint32_t pos = states[spare[si]].spareBegin, end = states[spare[si]].spareEnd;
    for (; ui < nu; ++ui) {
        DvBlockState& b = states[unfinished[ui]];
        uint64_t w = b.carried;
        uint32_t n = b.carriedBits;
        BlockCursor c(b, 64);
        for (;;) {
            while (n <= 32 && pos < end) {
                const uint32_t k = std::min<uint32_t>(32, end - pos);
                w |= (segmentBitsAt(pSegment, pos) >> (64 - k)) << (64 - n - k);
                n += k;
                pos += k;
            }
            const Code e = lookupCode(w);
            if (e.length > n) {
                // Fewer than 16 bits left and this area used up: they are the start of a code
                // that goes on in the next area.
                if (++si < ns) {
                    pos = states[spare[si]].spareBegin;
                    end = states[spare[si]].spareEnd;
                    continue;
                }
                keepPendingCode(b, w, n, c.p);
                return -1;
            }
            w <<= e.length;
            n -= e.length;
            if (!c.take(e, b)) break;
        }
        // The bits left in the window all lie in the current area: a code that
        // opened it consumed every bit before it.
        pos -= n;
    }
    states[spare[si]].spareBegin = static_cast<uint16_t>(pos);
    return pos < end ? 1 : 0;
}

// The compressed macroblock layouts: block areas of 14, 14, 14, 14, 10, 10
// bytes (DV) or six of 10 and two of 8 (DV100) from byte 4 on.
template <bool Dv100>
struct DvLayout {
    static constexpr uint32_t kBlocks = Dv100 ? 8 : 6;
    static constexpr uint32_t kLargeBlocks = Dv100 ? 6 : 4;
    static constexpr uint32_t kLargeBytes = Dv100 ? 10 : 14;
    static constexpr uint32_t kSmallBytes = Dv100 ? 8 : 10;
    static_assert(4 + kLargeBlocks * kLargeBytes + (kBlocks - kLargeBlocks) * kSmallBytes == kMacroblockBytes);
};

template <bool Dv100>
void setupBlocks(const uint8_t* pSegment, int16_t* pBlocks, uint32_t* pBlockInfo, uint32_t bound,
                 DvBlockState* states) {
    using L = DvLayout<Dv100>;
    for (uint32_t m = 0; m < kMacroblocks; ++m) {
        const uint8_t* mb = pSegment + m * kMacroblockBytes;
        const uint32_t qno = mb[3] & 15u;
        uint32_t at = 4;
        for (uint32_t k = 0; k < L::kBlocks; ++k) {
            const uint32_t index = m * L::kBlocks + k;
            const uint8_t modeClass = mb[at + 1] & 0x70u;
            pBlockInfo[index] = modeClass | (qno << 16);
            DvBlockState& b = states[index];
            b.coeffs = pBlocks + 64 * index;
            b.scan = DvScanTable.data() + (!Dv100 && (modeClass & 0x40u) != 0 ? kDvScan248 : kDvScanZigzag);
            b.bound = static_cast<uint8_t>(bound);
            b.position = 0;
            b.endOfBlock = 0;
            at += k < L::kLargeBlocks ? L::kLargeBytes : L::kSmallBytes;
        }
    }
}

// First pass of macroblock m's blocks; result[k] is block k's.
template <bool Dv100>
void firstPass(const uint8_t* pSegment, uint32_t m, DvBlockState* states, int* result) {
    using L = DvLayout<Dv100>;
    uint32_t at = m * kMacroblockBytes + 4;
    for (uint32_t k = 0; k < L::kBlocks; ++k) {
        DvBlockState& b = states[m * L::kBlocks + k];
        if (k < L::kLargeBlocks) {
            result[k] = ownHuffmanDecodeBlock_DV<L::kLargeBytes>(pSegment, at, b);
            at += L::kLargeBytes;
        } else {
            result[k] = ownHuffmanDecodeBlock_DV<L::kSmallBytes>(pSegment, at, b);
            at += L::kSmallBytes;
        }
    }
}

void finishInfo(const DvBlockState* states, uint32_t count, uint32_t* pBlockInfo) {
    for (uint32_t i = 0; i < count; ++i)
        pBlockInfo[i] |= static_cast<uint32_t>(states[i].endOfBlock) | (static_cast<uint32_t>(states[i].position) << 8);
}

template <bool Dv100>
void decodeSegment(const uint8_t* pSegment, int16_t* pBlocks, uint32_t* pBlockInfo) {
    using L = DvLayout<Dv100>;
    DvBlockState states[kMaxBlocks];
    setupBlocks<Dv100>(pSegment, pBlocks, pBlockInfo, 64, states);

    uint8_t segmentUnfinished[kMaxBlocks], segmentSpare[kMaxBlocks];
    uint32_t segmentNu = 0, segmentNs = 0;
    for (uint32_t m = 0; m < kMacroblocks; ++m) {
        int result[L::kBlocks];
        firstPass<Dv100>(pSegment, m, states, result);
        uint8_t unfinished[L::kBlocks], spare[L::kBlocks];
        uint32_t nu = 0, ns = 0;
        for (uint32_t k = 0; k < L::kBlocks; ++k) {
            const uint8_t index = static_cast<uint8_t>(m * L::kBlocks + k);
            if (result[k] < 0) unfinished[nu++] = index;
            else if (result[k] > 0) spare[ns++] = index;
        }
        uint32_t ui = 0, si = 0;
        if (nu != 0 && ns != 0) {
            const int r = ownHuffmanDecodeOverflow_DV(pSegment, states, unfinished, nu, ui, spare, ns, si);
            if (r >= 0) {
                ui = nu;
                if (r == 0) ++si;
            } else {
                si = ns;
            }
        }
        for (; ui < nu; ++ui) segmentUnfinished[segmentNu++] = unfinished[ui];
        for (; si < ns; ++si) segmentSpare[segmentNs++] = spare[si];
    }
    if (segmentNu != 0 && segmentNs != 0) {
        uint32_t ui = 0, si = 0;
        ownHuffmanDecodeOverflow_DV(pSegment, states, segmentUnfinished, segmentNu, ui, segmentSpare, segmentNs, si);
    }
    finishInfo(states, kMacroblocks * L::kBlocks, pBlockInfo);
}

}  // namespace

namespace impl {

StatusCode qeviHuffmanDecodeSegment_DV_8u16s(const uint8_t* pStream, const uint32_t*, const uint32_t*,
                                             int16_t* pBlocks, uint32_t* pBlockInfo) {
    if (!pStream || !pBlocks || !pBlockInfo) return QEV_ERR_NULL_PTR;
    decodeSegment<false>(pStream, pBlocks, pBlockInfo);
    return QEV_OK;
}

StatusCode qeviHuffmanDecodeSegment_DV100_8u16s(const uint8_t* pStream, const uint32_t*, const uint32_t*,
                                                int16_t* pBlocks, uint32_t* pBlockInfo) {
    if (!pStream || !pBlocks || !pBlockInfo) return QEV_ERR_NULL_PTR;
    decodeSegment<true>(pStream, pBlocks, pBlockInfo);
    return QEV_OK;
}

StatusCode qeviHuffmanDecodeSegmentOnePass_DV_8u16s(const uint8_t* pStream, const uint32_t*, const uint32_t*,
                                                    int16_t* pBlocks, uint32_t* pBlockInfo, int32_t bound) {
    if (!pStream || !pBlocks || !pBlockInfo) return QEV_ERR_NULL_PTR;
    // Only the low 8 bits count; a bound above 64 would reach past the scan and the block.
    const uint32_t limit = std::min<uint32_t>(static_cast<uint32_t>(bound) & 255u, 64);
    DvBlockState states[kMaxBlocks];
    setupBlocks<false>(pStream, pBlocks, pBlockInfo, limit, states);
    for (uint32_t m = 0; m < kMacroblocks; ++m) {
        int result[DvLayout<false>::kBlocks];
        firstPass<false>(pStream, m, states, result);
    }
    finishInfo(states, kMacroblocks * DvLayout<false>::kBlocks, pBlockInfo);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
