// MPEG-1/2 block code writers: the DC size code and differential of an intra
// block, the run-level codes of a block's levels in the caller's scan order
// with a run-level encode table (escapes where it has no code), and the
// end-of-block code.
//
// Every argument is checked before the first bit is written. The caller's
// tables are read as they come but kept harmless: a scan entry is used modulo
// 64, the walk stops at position 63, a table word whose length is 0 or above
// 32 is no code, the DC difference is formed in 64 bits and escape levels
// are saturated to the 12 bits they are written in.
#include <smmintrin.h>

#include <cstdint>

#include "frame/simd.h"
#include "frame/vlc.h"
#include "qevvc/mpeg2_encode.h"

// The sink stays in registers only when the whole walk is inlined into the export.
#define QEV_WRITER_INLINE inline __attribute__((always_inline))

namespace qev {
namespace {

constexpr int32_t kMaxCodeLength = 32;
constexpr int32_t kMaxDcSize = 11;
constexpr int32_t kMaxEscapeLevel = 2047;
constexpr uint32_t kEscapeCode = 1;  // 000001
constexpr int32_t kEscapeLength = 24;

// The output position: the current word, its free bits (1..32) and the bits
// written into it so far. Those reach memory when the word is done, ORed into
// it when the position started there or reached it at a word's end, stored
// whole when a code crossed into it; a word that nothing entered stays
// untouched.
class WordBitSink {
public:
    WordBitSink(uint32_t* word, int32_t freeBits) : word_(word), free_(freeBits) {}

    // The low n bits of value, n = 0..32.
    QEV_WRITER_INLINE void put(uint32_t value, int32_t n) {
        if (n == 0) return;
        const uint32_t v = value & LowBitMaskTable[n];
        if (n < free_) {
            pending_ |= v << (free_ - n);
            free_ -= n;
            return;
        }
        const int32_t rest = n - free_;  // 0..31 bits for the next word
        flush(pending_ | (v >> rest));
        ++word_;
        if (rest == 0) {
            pending_ = 0;
            free_ = 32;
            orInto_ = true;
        } else {
            pending_ = v << (32 - rest);
            free_ = 32 - rest;
            orInto_ = false;
        }
    }

    void finish(uint32_t** ppWord, int32_t* pFreeBits) {
        if (free_ < 32) flush(pending_);
        *ppWord = word_;
        *pFreeBits = free_;
    }

private:
    void flush(uint32_t bits) { *word_ = orInto_ ? (*word_ | bits) : bits; }

    uint32_t* word_;
    int32_t free_;
    uint32_t pending_ = 0;
    bool orInto_ = true;
};

// The parts of a RunLevelEncodeTable the writers read: the largest run
// (header bits 20-31, signed), each run's centre byte offset (word run + 1),
// the largest |level| at the centre and code << 16 | length at centre + level.
class RunLevelCodes {
public:
    explicit RunLevelCodes(const RunLevelEncodeTable* table)
        : bytes_(reinterpret_cast<const uint8_t*>(table)), maxRun_(static_cast<int32_t>(word(0)) >> 20) {}

    QEV_WRITER_INLINE void put(WordBitSink& out, int32_t run, int32_t level) const {
        if (run <= maxRun_) {
            const uint8_t* centre = bytes_ + static_cast<int32_t>(word(static_cast<ptrdiff_t>(run) + 1));
            const int32_t largest = static_cast<int32_t>(simd::loadU32(centre));
            const int32_t magnitude = level < 0 ? -level : level;
            if (magnitude <= largest) {
                const uint32_t entry = simd::loadU32(centre + 4 * static_cast<ptrdiff_t>(level));
                const int32_t length = static_cast<int32_t>(entry & 0xFFFFu);
                if (length != 0 && length <= kMaxCodeLength) {
                    out.put(entry >> 16, length);
                    return;
                }
            }
        }
        // The escape: 000001, the run in 6 bits and the level in 12.
        const int32_t saturated = level < -kMaxEscapeLevel ? -kMaxEscapeLevel : (level > kMaxEscapeLevel ? kMaxEscapeLevel : level);
        out.put((kEscapeCode << 18) | (static_cast<uint32_t>(run) << 12) | (static_cast<uint32_t>(saturated) & 0xFFFu),
                kEscapeLength);
    }

private:
    uint32_t word(ptrdiff_t i) const { return simd::loadU32(bytes_ + 4 * i); }

    const uint8_t* bytes_;
    int32_t maxRun_;
};

// The non-zero levels of a block in scan order, 16 positions at a time and
// without a branch on the levels: the zero flags of the 64 levels are four
// 16-byte tables, and a group's 16 scan entries, narrowed to bytes, look their
// flags up in all four with pshufb, keeping the table their top bits name.
class ScanOrderLevels {
public:
    ScanOrderLevels(const int16_t* block, const int32_t* scan) : block_(block), scan_(scan) {
        const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            zeroFlags_[j] = _mm_packs_epi16(_mm_cmpeq_epi16(simd::load16(block + 16 * j), zero),
                                            _mm_cmpeq_epi16(simd::load16(block + 16 * j + 8), zero));
    }

    // Bit i set when the level at scan position 16 g + i is not zero.
    QEV_WRITER_INLINE uint32_t nonZero(int g) const {
        const int32_t* s = scan_ + 16 * g;
        const __m128i low6 = _mm_set1_epi32(63);
        auto indices = [&](int i) { return _mm_and_si128(simd::load16(s + 4 * i), low6); };
        const __m128i raster = _mm_packus_epi16(_mm_packs_epi32(indices(0), indices(1)), _mm_packs_epi32(indices(2), indices(3)));
        const __m128i table = _mm_and_si128(_mm_srli_epi16(raster, 4), _mm_set1_epi8(3));
        __m128i zeros = _mm_setzero_si128();
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            zeros = _mm_or_si128(zeros, _mm_and_si128(_mm_shuffle_epi8(zeroFlags_[j], raster),
                                                      _mm_cmpeq_epi8(table, _mm_set1_epi8(static_cast<char>(j)))));
        return ~static_cast<uint32_t>(_mm_movemask_epi8(zeros)) & 0xFFFFu;
    }
    int32_t level(int32_t p) const { return block_[scan_[p] & 63]; }

private:
    const int16_t* block_;
    const int32_t* scan_;
    __m128i zeroFlags_[4];
};

// Writes the non-zero levels after scan position 0 in order, the first with
// a run counted from position `last` + 1, until `written` reaches count or
// position 63 is passed. Runs stay below 64.
QEV_WRITER_INLINE void putLevels(WordBitSink& out, const RunLevelCodes& codes, const int16_t* block, const int32_t* scan,
                                 int32_t last, int32_t written, int32_t count) {
    if (written >= count) return;
    const ScanOrderLevels levels(block, scan);
    for (int g = 0; g < 4 && written < count; ++g) {
        uint32_t positions = levels.nonZero(g) & (g == 0 ? ~1u : ~0u);
        for (; positions != 0 && written < count; ++written) {
            const int32_t p = 16 * g + __builtin_ctz(positions);
            positions &= positions - 1;
            codes.put(out, p - last - 1, levels.level(p));
            last = p;
        }
    }
}

constexpr bool freeBitsValid(int32_t freeBits) { return freeBits >= 1 && freeBits <= 32; }
constexpr bool codeLengthValid(uint32_t length) { return length <= static_cast<uint32_t>(kMaxCodeLength); }

// Bits of |diff|: 0 for 0, 1 for 1, 2 for 2..3 and so on.
inline int32_t dcSize(int64_t diff) {
    const uint64_t magnitude = diff < 0 ? 0 - static_cast<uint64_t>(diff) : static_cast<uint64_t>(diff);
    return magnitude == 0 ? 0 : 64 - __builtin_clzll(magnitude);
}

}  // namespace

namespace impl {

StatusCode qeviPutIntraBlock(uint32_t** ppBitStream, int32_t* pFreeBits, const int16_t* pSrcBlock, int32_t* pDCPred,
                             const uint32_t* pDCSizeTable, const RunLevelEncodeTable* pACTable,
                             const int32_t* pScanMatrix, int32_t EOBLen, int32_t EOBCode, int32_t count) {
    if (ppBitStream == nullptr || pFreeBits == nullptr || pSrcBlock == nullptr || pDCPred == nullptr ||
        pDCSizeTable == nullptr || pACTable == nullptr || pScanMatrix == nullptr || *ppBitStream == nullptr)
        return QEV_ERR_NULL_PTR;
    if (!freeBitsValid(*pFreeBits)) return QEV_ERR_BAD_ARG;
    const int64_t diff = int64_t{pSrcBlock[0]} - int64_t{*pDCPred};
    const int32_t size = dcSize(diff);
    if (size > kMaxDcSize) return QEV_ERR_RANGE;
    const uint32_t sizeCode = pDCSizeTable[2 * size], sizeLength = pDCSizeTable[2 * size + 1];
    if (!codeLengthValid(static_cast<uint32_t>(EOBLen)) || !codeLengthValid(sizeLength)) return QEV_ERR_SIZE;

    *pDCPred = pSrcBlock[0];
    WordBitSink out(*ppBitStream, *pFreeBits);
    out.put(sizeCode, static_cast<int32_t>(sizeLength));
    // A negative difference is written as diff + 2^s - 1, its low s bits.
    out.put(static_cast<uint32_t>(diff > 0 ? diff : diff + (int64_t{1} << size) - 1), size);
    putLevels(out, RunLevelCodes(pACTable), pSrcBlock, pScanMatrix, 0, 0, count);
    out.put(static_cast<uint32_t>(EOBCode), EOBLen);
    out.finish(ppBitStream, pFreeBits);
    return QEV_OK;
}

StatusCode qeviPutNonIntraBlock(uint32_t** ppBitStream, int32_t* pFreeBits, const int16_t* pSrcBlock,
                                const RunLevelEncodeTable* pACTable, const int32_t* pScanMatrix, int32_t EOBLen,
                                int32_t EOBCode, int32_t count) {
    if (ppBitStream == nullptr || pFreeBits == nullptr || pSrcBlock == nullptr || pACTable == nullptr ||
        pScanMatrix == nullptr || *ppBitStream == nullptr)
        return QEV_ERR_NULL_PTR;
    if (!freeBitsValid(*pFreeBits)) return QEV_ERR_BAD_ARG;
    if (!codeLengthValid(static_cast<uint32_t>(EOBLen))) return QEV_ERR_SIZE;

    const RunLevelCodes codes(pACTable);
    WordBitSink out(*ppBitStream, *pFreeBits);
    const int32_t first = pSrcBlock[0];
    if (first == 0) {
        // Position 0 counts as a zero of the first run.
        putLevels(out, codes, pSrcBlock, pScanMatrix, -1, 0, count);
    } else {
        // +1 and -1 take the short form: a 1 bit, then the sign.
        if (first == 1 || first == -1)
            out.put(first < 0 ? 3u : 2u, 2);
        else
            codes.put(out, 0, first);
        putLevels(out, codes, pSrcBlock, pScanMatrix, 0, 1, count);
    }
    out.put(static_cast<uint32_t>(EOBCode), EOBLen);
    out.finish(ppBitStream, pFreeBits);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
