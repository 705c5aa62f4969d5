// CAVLC residual block decoding (H.264 clause 9.2) from a word bit cursor.
//
// One decoder serves every block form; the forms differ in where coeff_token
// comes from, how many positions the block has, which total_zeros table a
// TotalCoeff selects and how a position maps to a raster index. Every value
// that steers a write (TotalCoeff, TrailingOnes, total_zeros, run_before) is
// checked against the positions the block has before it is used, so a damaged
// stream or table gives -74 and never an access outside the block or the scan.
// A caller's scan entry is used modulo 16 (the block's size, for the built-in
// chroma DC scans), so no entry can move a write outside the block, and a bit
// index outside 0..31 is refused with -5 before anything is read.
#include <algorithm>
#include <cstdint>

#include "frame/vlc.h"
#include "qevvc/h264_cavlc.h"

namespace qev {
namespace {

// Levels with level_prefix 0 to 15, by suffixLength and level_prefix: the
// number of suffix bits and the magnitude of suffix 0 or 1 (clause 9.2.2.1).
// Magnitude = base + (suffix >> 1), the sign is bit 0 of the suffix; with no
// suffix bits the level_prefix itself stands in for the suffix.
struct LevelRule {
    uint8_t suffixBits;
    uint16_t base;
};

constexpr LevelRule levelRule(int32_t suffixLength, int32_t prefix) {
    if (suffixLength == 0) {
        if (prefix < 14) return {0, 1};
        return prefix == 14 ? LevelRule{4, 8} : LevelRule{12, 16};
    }
    return {static_cast<uint8_t>(prefix < 15 ? suffixLength : 12),
            static_cast<uint16_t>((prefix << (suffixLength - 1)) + 1)};
}

struct LevelRuleTable {
    LevelRule rule[7][16];
};

constexpr LevelRuleTable makeLevelRules() {
    LevelRuleTable t{};
    for (int32_t s = 0; s < 7; ++s)
        for (int32_t p = 0; p < 16; ++p) t.rule[s][p] = levelRule(s, p);
    return t;
}

constexpr LevelRuleTable kLevelRules = makeLevelRules();

// suffixLength grows past s when a magnitude exceeds this (s = 0 to 5).
constexpr uint32_t kSuffixThreshold[6] = {0, 3, 6, 12, 24, 48};

// A level_prefix above 35 would need a suffix of more than 32 bits: only a
// damaged stream has one.
constexpr int32_t kMaxLevelPrefix = 35;

constexpr int32_t kChromaDc420Positions[4] = {0, 1, 2, 3};
// 4:2:2 chroma DC scan position k -> raster index of the 2-wide, 4-high block (clause 8.5.11.1).
constexpr int32_t kChromaDc422Scan[8] = {0, 2, 1, 4, 6, 3, 5, 7};

// The coeff_token pairs TotalCoeff/TrailingOnes in rank order, one list per nC
// range (0 <= nC < 2, 2 <= nC < 4, 4 <= nC), for the restricted-range decoder.
struct TokenPair {
    uint8_t totalCoeff;
    uint8_t trailingOnes;
};

constexpr TokenPair kTokenRank[3][62] = {
    {{0, 0},  {1, 1},  {2, 2},  {3, 3},  {1, 0},  {2, 1},  {4, 3},  {3, 2},  {5, 3},  {2, 0},  {3, 1},
     {4, 2},  {6, 3},  {3, 0},  {4, 1},  {5, 2},  {7, 3},  {4, 0},  {5, 1},  {6, 2},  {8, 3},  {5, 0},
     {6, 1},  {7, 2},  {9, 3},  {6, 0},  {7, 1},  {8, 2},  {10, 3}, {7, 0},  {8, 1},  {9, 2},  {8, 0},
     {9, 0},  {9, 1},  {10, 2}, {11, 3}, {10, 0}, {10, 1}, {11, 2}, {12, 3}, {11, 0}, {11, 1}, {12, 2},
     {13, 3}, {12, 0}, {12, 1}, {13, 2}, {14, 3}, {13, 1}, {13, 0}, {14, 1}, {14, 2}, {15, 3}, {14, 0},
     {15, 1}, {15, 2}, {16, 3}, {15, 0}, {16, 1}, {16, 2}, {16, 0}},
    {{0, 0},  {1, 1},  {2, 2},  {3, 3},  {4, 3},  {2, 1},  {5, 3},  {1, 0},  {3, 1},  {3, 2},  {6, 3},
     {2, 0},  {4, 1},  {4, 2},  {7, 3},  {3, 0},  {5, 1},  {5, 2},  {8, 3},  {4, 0},  {6, 1},  {6, 2},
     {5, 0},  {6, 0},  {7, 1},  {7, 2},  {9, 3},  {7, 0},  {8, 1},  {8, 2},  {10, 3}, {8, 0},  {9, 1},
     {9, 2},  {11, 3}, {9, 0},  {10, 1}, {10, 2}, {12, 3}, {10, 0}, {11, 1}, {11, 2}, {11, 0}, {12, 0},
     {12, 1}, {12, 2}, {13, 3}, {13, 0}, {13, 1}, {13, 2}, {14, 3}, {14, 0}, {14, 2}, {15, 3}, {14, 1},
     {15, 0}, {15, 1}, {15, 2}, {16, 3}, {16, 0}, {16, 1}, {16, 2}},
    {{0, 0},  {1, 1},  {2, 2},  {3, 3},  {4, 3},  {5, 3},  {6, 3},  {7, 3},  {2, 1},  {3, 2},  {8, 3},
     {3, 1},  {4, 2},  {4, 1},  {5, 2},  {5, 1},  {1, 0},  {6, 1},  {6, 2},  {9, 3},  {2, 0},  {7, 1},
     {7, 2},  {3, 0},  {4, 0},  {8, 1},  {8, 2},  {10, 3}, {5, 0},  {9, 2},  {6, 0},  {7, 0},  {8, 0},
     {9, 1},  {10, 2}, {11, 3}, {9, 0},  {10, 1}, {11, 2}, {12, 3}, {10, 0}, {11, 1}, {12, 2}, {13, 3},
     {11, 0}, {12, 1}, {13, 2}, {12, 0}, {13, 1}, {13, 0}, {14, 1}, {14, 2}, {14, 3}, {14, 0}, {15, 1},
     {15, 2}, {15, 3}, {15, 0}, {16, 1}, {16, 2}, {16, 3}, {16, 0}},
};

constexpr bool admittedByRange(uint32_t totalCoeff, uint32_t trailingOnes, int32_t n) {
    return static_cast<int32_t>(totalCoeff) <= n && static_cast<int32_t>(trailingOnes) <= std::min(n, 3);
}

// The pair that a range of n positions substitutes for a decoded pair it does
// not admit: with r the pair's rank, the (r + 1)-th admitted pair of the list.
// False when the pair has no rank or the range admits too few pairs.
bool substitutePair(int32_t list, int32_t n, uint32_t& totalCoeff, uint32_t& trailingOnes) {
    const TokenPair* pairs = kTokenRank[list];
    int32_t rank = -1;
    for (int32_t r = 0; r < 62; ++r)
        if (pairs[r].totalCoeff == totalCoeff && pairs[r].trailingOnes == trailingOnes) rank = r;
    if (rank < 0) return false;
    int32_t count = 0;
    for (int32_t r = 0; r < 62; ++r) {
        if (!admittedByRange(pairs[r].totalCoeff, pairs[r].trailingOnes, n)) continue;
        if (++count > rank) {
            totalCoeff = pairs[r].totalCoeff;
            trailingOnes = pairs[r].trailingOnes;
            return true;
        }
    }
    return false;
}

int32_t nCRange(int32_t nC) { return nC < 2 ? 0 : (nC < 4 ? 1 : 2); }

// What distinguishes one block form from another.
struct BlockForm {
    const VlcDecodeTable* coeffToken;  // null: the 6-bit fixed-length code of nC >= 8
    const VlcDecodeTable* const* totalZeros;
    const VlcDecodeTable* const* runBefore;
    const int32_t* positions;  // raster index of each of the block's positions, used modulo BlockSize
    int32_t maxNumCoeff;       // total_zeros is coded when TotalCoeff is below it
    int32_t capacity;          // positions available: TotalCoeff + total_zeros may not exceed it
    int32_t totalZerosBias;    // the total_zeros table is entry TotalCoeff + bias
    int32_t rangeSize;         // restricted range: its n; 16 for the other forms
    int32_t rankList;          // restricted range: the rank list of the nC range
};

// Decodes one block. Levels of a level_prefix of 16 and more are computed in
// 32 bits for 32-bit coefficients and modulo 2^16 for 16-bit coefficients.
template <typename Coef, int32_t BlockSize>
StatusCode decodeBlock(uint32_t** ppBitStream, int32_t* pBitOffset, int16_t* pNumCoeff, Coef** ppPosCoefbuf,
                       const BlockForm& form) {
    constexpr bool kWideLevels = sizeof(Coef) == 4;
    // A -74 returns without storing the cursor, which puts it back to here.
    WordBitWindow c = ownOpenWindow(ownLoadCursor(ppBitStream, pBitOffset));

    uint32_t totalCoeff, trailingOnes;
    if (form.coeffToken == nullptr) {
        const uint32_t v = ownReadBits(c, 6);
        totalCoeff = v == 3 ? 0 : (v >> 2) + 1;
        trailingOnes = v == 3 ? 0 : v & 3;
    } else {
        uint32_t entry;
        if (!ownVlcDecode(c, form.coeffToken, entry)) return QEV_ERR_VLC;
        totalCoeff = (entry >> 16) & 0xFFu;
        trailingOnes = (entry >> 8) & 0xFFu;
    }
    // A restricted range keeps every pair it admits; n of 15 and more needs no substitution.
    if (form.rangeSize < 15 && !admittedByRange(totalCoeff, trailingOnes, form.rangeSize) &&
        !substitutePair(form.rankList, form.rangeSize, totalCoeff, trailingOnes))
        return QEV_ERR_VLC;
    if (trailingOnes > 3 || trailingOnes > totalCoeff || static_cast<int32_t>(totalCoeff) > form.capacity)
        return QEV_ERR_VLC;
    *pNumCoeff = static_cast<int16_t>(totalCoeff);

    int32_t levels[16];
    if (trailingOnes > 0) {
        const uint32_t signs = ownReadBits(c, static_cast<int32_t>(trailingOnes));
        for (uint32_t i = 0; i < trailingOnes; ++i)
            levels[i] = ((signs >> (trailingOnes - 1 - i)) & 1u) != 0 ? -1 : 1;
    }
    if (totalCoeff == 0) {
        ownStoreCursor(ownCloseWindow(c), ppBitStream, pBitOffset);
        return QEV_OK;
    }
    Coef* block = *ppPosCoefbuf;
    std::fill(block, block + BlockSize, Coef{0});

    int32_t suffixLength = (totalCoeff > 10 && trailingOnes < 3) ? 1 : 0;
    for (uint32_t i = trailingOnes; i < totalCoeff; ++i) {
        int32_t prefix;
        if (!ownReadLeadingZeros(c, kMaxLevelPrefix, prefix)) return QEV_ERR_VLC;
        // The first level after fewer than three trailing ones cannot be +-1,
        // so its code is shifted down by one magnitude step.
        const uint32_t first = (i == trailingOnes && trailingOnes < 3) ? 1u : 0u;
        uint32_t magnitude;
        uint32_t negative;
        if (prefix < 16) {
            const LevelRule rule = kLevelRules.rule[suffixLength][prefix];
            const uint32_t suffix =
                rule.suffixBits != 0 ? ownReadBits(c, rule.suffixBits) : static_cast<uint32_t>(prefix);
            magnitude = rule.base + (suffix >> 1) + first;
            negative = suffix & 1u;
        } else {
            // Escape (clause 9.2.2.1): levelCode in unsigned arithmetic, which
            // wraps exactly where the result width asks for it.
            const int32_t suffixBits = prefix - 3;  // 13 to 32
            const uint32_t suffix = ownReadBits(c, suffixBits);
            uint32_t levelCode = (suffixLength == 0 ? 15u : 0u) + (15u << suffixLength) + suffix +
                                 (suffixBits < 32 ? 1u << suffixBits : 0u) - 4096u + 2u * first;
            if (!kWideLevels) levelCode &= 0xFFFFu;
            magnitude = (levelCode >> 1) + 1;
            negative = levelCode & 1u;
        }
        levels[i] = static_cast<int32_t>(negative != 0 ? 0u - magnitude : magnitude);
        if (suffixLength == 0) suffixLength = 1;
        if (suffixLength < 6 && magnitude > kSuffixThreshold[suffixLength]) ++suffixLength;
    }

    int32_t totalZeros = 0;
    if (static_cast<int32_t>(totalCoeff) < form.maxNumCoeff) {
        const VlcDecodeTable* table = form.totalZeros[totalCoeff + form.totalZerosBias];
        if (table == nullptr) {
            ownStoreCursor(ownCloseWindow(c), ppBitStream, pBitOffset);
            return QEV_ERR_NULL_PTR;
        }
        uint32_t entry;
        if (!ownVlcDecode(c, table, entry)) return QEV_ERR_VLC;
        totalZeros = ownVlcValue(entry);
        if (totalZeros < 0 || totalZeros > form.capacity - static_cast<int32_t>(totalCoeff)) return QEV_ERR_VLC;
    }

    // Levels come highest position first; each run_before says how many zeros
    // lie below the level just placed.
    int32_t zerosLeft = totalZeros;
    for (int32_t i = 0, remaining = static_cast<int32_t>(totalCoeff); remaining > 0; ++i, --remaining) {
        int32_t run = zerosLeft;
        if (remaining >= 2 && zerosLeft >= 1) {
            const VlcDecodeTable* table = form.runBefore[zerosLeft];
            if (table == nullptr) {
                ownStoreCursor(ownCloseWindow(c), ppBitStream, pBitOffset);
                return QEV_ERR_NULL_PTR;
            }
            uint32_t entry;
            if (!ownVlcDecode(c, table, entry)) return QEV_ERR_VLC;
            run = ownVlcValue(entry);
            if (run < 0 || run > zerosLeft) return QEV_ERR_VLC;
        }
        block[form.positions[zerosLeft + remaining - 1] & (BlockSize - 1)] = static_cast<Coef>(levels[i]);
        zerosLeft -= run;
    }
    ownStoreCursor(ownCloseWindow(c), ppBitStream, pBitOffset);
    *ppPosCoefbuf = block + BlockSize;
    return QEV_OK;
}

template <typename Coef>
StatusCode decode4x4(uint32_t** ppBitStream, int32_t* pBitOffset, int16_t* pNumCoeff, Coef** ppPosCoefbuf,
                     int32_t nC, int16_t maxNumCoeff, const VlcDecodeTable* const* ppTblCoeffToken,
                     const VlcDecodeTable* const* ppTblTotalZeros, const VlcDecodeTable* const* ppTblRunBefore,
                     const int32_t* pScan) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || ppPosCoefbuf == nullptr || pNumCoeff == nullptr ||
        ppTblCoeffToken == nullptr || ppTblTotalZeros == nullptr || ppTblRunBefore == nullptr || pScan == nullptr ||
        *ppBitStream == nullptr || *ppPosCoefbuf == nullptr)
        return QEV_ERR_NULL_PTR;
    if (maxNumCoeff != 15 && maxNumCoeff != 16) return QEV_ERR_RANGE;
    if (nC < 0) return QEV_ERR_RANGE;
    if (!ownBitOffsetValid(*pBitOffset)) return QEV_ERR_BAD_ARG;
    const VlcDecodeTable* coeffToken = nullptr;
    if (nC < 8) {
        coeffToken = ppTblCoeffToken[nCRange(nC)];
        if (coeffToken == nullptr) return QEV_ERR_NULL_PTR;
    }
    const BlockForm form{coeffToken, ppTblTotalZeros, ppTblRunBefore, pScan + (16 - maxNumCoeff), maxNumCoeff,
                         maxNumCoeff, 0, 16, 0};
    return decodeBlock<Coef, 16>(ppBitStream, pBitOffset, pNumCoeff, ppPosCoefbuf, form);
}

template <typename Coef, int32_t BlockSize>
StatusCode decodeChromaDc(uint32_t** ppBitStream, int32_t* pBitOffset, int16_t* pNumCoeff, Coef** ppPosCoefbuf,
                          const VlcDecodeTable* pTblCoeffToken, const VlcDecodeTable* const* ppTblTotalZeros,
                          const VlcDecodeTable* const* ppTblRunBefore) {
    const int32_t* positions = BlockSize == 4 ? kChromaDc420Positions : kChromaDc422Scan;
    const BlockForm form{pTblCoeffToken, ppTblTotalZeros, ppTblRunBefore, positions, BlockSize, BlockSize, 0, 16, 0};
    return decodeBlock<Coef, BlockSize>(ppBitStream, pBitOffset, pNumCoeff, ppPosCoefbuf, form);
}

template <typename Coef, int32_t BlockSize>
StatusCode decodeChromaDcChecked(uint32_t** ppBitStream, int32_t* pBitOffset, int16_t* pNumCoeff,
                                 Coef** ppPosCoefbuf, const VlcDecodeTable* pTblCoeffToken,
                                 const VlcDecodeTable* const* ppTblTotalZeros,
                                 const VlcDecodeTable* const* ppTblRunBefore) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || pNumCoeff == nullptr || ppPosCoefbuf == nullptr ||
        pTblCoeffToken == nullptr || ppTblTotalZeros == nullptr || ppTblRunBefore == nullptr ||
        *ppPosCoefbuf == nullptr || *ppBitStream == nullptr)
        return QEV_ERR_NULL_PTR;
    if (!ownBitOffsetValid(*pBitOffset)) return QEV_ERR_BAD_ARG;
    return decodeChromaDc<Coef, BlockSize>(ppBitStream, pBitOffset, pNumCoeff, ppPosCoefbuf, pTblCoeffToken,
                                           ppTblTotalZeros, ppTblRunBefore);
}

}  // namespace

namespace impl {

StatusCode qeviDecodeCAVLCCoeffs_H264_1u16s(uint32_t** ppBitStream, int32_t* pBitOffset, int16_t* pNumCoeff,
                                            int16_t** ppPosCoefbuf, int32_t nC, int16_t maxNumCoeff,
                                            const VlcDecodeTable* const* ppTblCoeffToken,
                                            const VlcDecodeTable* const* ppTblTotalZeros,
                                            const VlcDecodeTable* const* ppTblRunBefore, const int32_t* pScan) {
    return decode4x4(ppBitStream, pBitOffset, pNumCoeff, ppPosCoefbuf, nC, maxNumCoeff, ppTblCoeffToken,
                     ppTblTotalZeros, ppTblRunBefore, pScan);
}

StatusCode qeviDecodeCAVLCCoeffs_H264_1u32s(uint32_t** ppBitStream, int32_t* pBitOffset, int16_t* pNumCoeff,
                                            int32_t** ppPosCoefbuf, int32_t nC, int16_t maxNumCoeff,
                                            const VlcDecodeTable* const* ppTblCoeffToken,
                                            const VlcDecodeTable* const* ppTblTotalZeros,
                                            const VlcDecodeTable* const* ppTblRunBefore, const int32_t* pScan) {
    return decode4x4(ppBitStream, pBitOffset, pNumCoeff, ppPosCoefbuf, nC, maxNumCoeff, ppTblCoeffToken,
                     ppTblTotalZeros, ppTblRunBefore, pScan);
}

// maxNumCoeff is the number of coefficients the range codes; it also selects
// which total_zeros table a TotalCoeff uses, so that tables for 4 and 8
// positions can serve the short ranges.
StatusCode qeviDecodeCAVLCCoeffsIdxs_H264_1u16s(uint32_t** ppBitStream, int32_t* pBitOffset, int16_t* pNumCoeff,
                                                int16_t** ppPosCoefbuf, int32_t nC, int16_t maxNumCoeff,
                                                const VlcDecodeTable* const* ppTblCoeffToken,
                                                const VlcDecodeTable* const* ppTblTotalZeros,
                                                const VlcDecodeTable* const* ppTblRunBefore, const int32_t* pScan,
                                                int32_t startIdx, int32_t endIdx) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || ppPosCoefbuf == nullptr || pNumCoeff == nullptr ||
        ppTblCoeffToken == nullptr || ppTblTotalZeros == nullptr || ppTblRunBefore == nullptr || pScan == nullptr ||
        *ppBitStream == nullptr || *ppPosCoefbuf == nullptr)
        return QEV_ERR_NULL_PTR;
    if (nC < 0) return QEV_ERR_RANGE;
    if (startIdx < 0 || endIdx > 15 || endIdx < startIdx) return QEV_ERR_RANGE;
    if (!ownBitOffsetValid(*pBitOffset)) return QEV_ERR_BAD_ARG;
    const VlcDecodeTable* coeffToken = nullptr;
    if (nC < 8) {
        coeffToken = ppTblCoeffToken[nCRange(nC)];
        if (coeffToken == nullptr) return QEV_ERR_NULL_PTR;
    }
    const int32_t n = endIdx - startIdx + 1;
    // No range has more than 16 positions; a larger maxNumCoeff would only
    // select total_zeros tables past the caller's array.
    const int32_t maxCoeff = std::min<int32_t>(maxNumCoeff, 16);
    int32_t bias = 0;
    if (maxCoeff <= 4)
        bias = 4 - maxCoeff;
    else if (maxCoeff <= 8)
        bias = 8 - maxCoeff;
    else if (maxCoeff < 15)
        bias = 16 - maxCoeff;
    const BlockForm form{coeffToken, ppTblTotalZeros,           ppTblRunBefore, pScan + startIdx, maxCoeff,
                         std::min(maxCoeff, n), bias, n,              nCRange(nC)};
    return decodeBlock<int16_t, 16>(ppBitStream, pBitOffset, pNumCoeff, ppPosCoefbuf, form);
}

// The 16-bit 4:2:0 form decodes the two shortest coeff_tokens itself: "1" (one
// trailing one, followed by its sign and the total_zeros of TotalCoeff 1) and
// "01" (an empty block); only longer codes need the caller's tables.
StatusCode qeviDecodeCAVLCChromaDcCoeffs_H264_1u16s(uint32_t** ppBitStream, int32_t* pBitOffset, int16_t* pNumCoeff,
                                                    int16_t** ppPosCoefbuf, const VlcDecodeTable* pTblCoeffToken,
                                                    const VlcDecodeTable* const* ppTblTotalZeros,
                                                    const VlcDecodeTable* const* ppTblRunBefore) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || pNumCoeff == nullptr || *ppBitStream == nullptr)
        return QEV_ERR_NULL_PTR;
    if (!ownBitOffsetValid(*pBitOffset)) return QEV_ERR_BAD_ARG;
    WordBitCursor c = ownLoadCursor(ppBitStream, pBitOffset);
    if (ownPeekBits(c, 1) != 0) {
        if (ppPosCoefbuf == nullptr || *ppPosCoefbuf == nullptr) return QEV_ERR_NULL_PTR;
        // 1, sign, then total_zeros 0 "1", 1 "01", 2 "001", 3 "000"; the bits
        // are looked at one code length at a time so that no word past the
        // code is loaded.
        int32_t length = 3, position = 0;
        if ((ownPeekBits(c, 3) & 1u) == 0) {
            length = 4;
            position = 1;
            if ((ownPeekBits(c, 4) & 1u) == 0) {
                length = 5;
                position = (ownPeekBits(c, 5) & 1u) != 0 ? 2 : 3;
            }
        }
        const bool negative = (ownPeekBits(c, 2) & 1u) != 0;
        int16_t* block = *ppPosCoefbuf;
        std::fill(block, block + 4, int16_t{0});
        block[position] = negative ? -1 : 1;
        *pNumCoeff = 1;
        ownSkipBits(c, length);
        ownStoreCursor(c, ppBitStream, pBitOffset);
        *ppPosCoefbuf = block + 4;
        return QEV_OK;
    }
    if (ownPeekBits(c, 2) == 1) {
        *pNumCoeff = 0;
        ownSkipBits(c, 2);
        ownStoreCursor(c, ppBitStream, pBitOffset);
        return QEV_OK;
    }
    if (ppPosCoefbuf == nullptr || *ppPosCoefbuf == nullptr || pTblCoeffToken == nullptr ||
        ppTblTotalZeros == nullptr || ppTblRunBefore == nullptr)
        return QEV_ERR_NULL_PTR;
    return decodeChromaDc<int16_t, 4>(ppBitStream, pBitOffset, pNumCoeff, ppPosCoefbuf, pTblCoeffToken,
                                      ppTblTotalZeros, ppTblRunBefore);
}

StatusCode qeviDecodeCAVLCChromaDcCoeffs_H264_1u32s(uint32_t** ppBitStream, int32_t* pBitOffset, int16_t* pNumCoeff,
                                                    int32_t** ppPosCoefbuf, const VlcDecodeTable* pTblCoeffToken,
                                                    const VlcDecodeTable* const* ppTblTotalZeros,
                                                    const VlcDecodeTable* const* ppTblRunBefore) {
    return decodeChromaDcChecked<int32_t, 4>(ppBitStream, pBitOffset, pNumCoeff, ppPosCoefbuf, pTblCoeffToken,
                                             ppTblTotalZeros, ppTblRunBefore);
}

StatusCode qeviDecodeCAVLCChroma422DcCoeffs_H264_1u16s(uint32_t** ppBitStream, int32_t* pBitOffset,
                                                       int16_t* pNumCoeff, int16_t** ppPosCoefbuf,
                                                       const VlcDecodeTable* pTblCoeffToken,
                                                       const VlcDecodeTable* const* ppTblTotalZeros,
                                                       const VlcDecodeTable* const* ppTblRunBefore) {
    return decodeChromaDcChecked<int16_t, 8>(ppBitStream, pBitOffset, pNumCoeff, ppPosCoefbuf, pTblCoeffToken,
                                             ppTblTotalZeros, ppTblRunBefore);
}

StatusCode qeviDecodeCAVLCChroma422DcCoeffs_H264_1u32s(uint32_t** ppBitStream, int32_t* pBitOffset,
                                                       int16_t* pNumCoeff, int32_t** ppPosCoefbuf,
                                                       const VlcDecodeTable* pTblCoeffToken,
                                                       const VlcDecodeTable* const* ppTblTotalZeros,
                                                       const VlcDecodeTable* const* ppTblRunBefore) {
    return decodeChromaDcChecked<int32_t, 8>(ppBitStream, pBitOffset, pNumCoeff, ppPosCoefbuf, pTblCoeffToken,
                                             ppTblTotalZeros, ppTblRunBefore);
}

}  // namespace impl
}  // namespace qev
