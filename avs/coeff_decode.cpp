// AVS coefficient decoding: the (run, level) codes of one 8x8 block, read as
// Exp-Golomb codeNums from a word bit window, up to the end-of-block code.
//
// The three decoders are one template over their code group: the tables, the
// Exp-Golomb order of each table, the escape order, the level thresholds that
// switch tables and the escape run limits. Codes arrive highest scan position
// first; each run counts the zeros below its level, so the pairs are placed
// once the block's last code has fixed how many positions they cover.
//
// The longest code has its 1 bit and suffix in 31 bits (z + k + 1 <= 31); a
// longer run of zeros is an invalid code: -74 with the caller's cursor left
// at the block's start and the pairs decoded before it placed. Escape levels
// reach 2^31 + 25, so absolute levels and the table switch use 64 bits; a
// coefficient keeps the low 16 bits of its level.
#include <algorithm>
#include <cstdint>

#include "avs/scan_tables.h"
#include "frame/simd.h"
#include "frame/vlc.h"
#include "qevvc/avs_decode.h"

namespace qev {
namespace {

// ---- Code tables ----

// A pair as the tables list it: run and absolute level, each pair taking two
// consecutive codeNums (positive, then negative level); the end-of-block code
// takes one.
struct CodePair {
    uint8_t run;
    uint8_t absLevel;
};
constexpr CodePair kEob{64, 0};
constexpr int32_t kListedPairs = 30;
constexpr uint32_t kFirstEscape = 59;  // codeNums from here on are escapes

struct AvsVlcEntry {
    uint8_t run;  // 64: end of block
    int8_t level;
};

// 64 entries by codeNum (59 to 63 are never read: escapes) and the base level
// an escape adds by run: 1 plus the largest level listed for that run, up to
// the table's largest run, and 0 beyond it.
struct AvsVlcTable {
    AvsVlcEntry entry[64];
    uint8_t RefAbsLevel[32];
};
static_assert(sizeof(AvsVlcTable) == 160);

struct CodeList {
    CodePair pair[kListedPairs];
};

constexpr AvsVlcTable expandTable(const CodeList& list) {
    AvsVlcTable t{};
    uint32_t codeNum = 0;
    for (const CodePair& p : list.pair) {
        if (p.run == kEob.run) {
            t.entry[codeNum++] = {64, 0};
            continue;
        }
        t.entry[codeNum++] = {p.run, static_cast<int8_t>(p.absLevel)};
        t.entry[codeNum++] = {p.run, static_cast<int8_t>(-p.absLevel)};
        t.RefAbsLevel[p.run] = std::max<uint8_t>(t.RefAbsLevel[p.run], static_cast<uint8_t>(p.absLevel + 1));
    }
    if (codeNum != kFirstEscape) throw "a table must fill codeNums 0 to 58";
    for (; codeNum < 64; ++codeNum) t.entry[codeNum] = {64, 0};
    return t;
}

constexpr int32_t largestRun(const CodeList& list) {
    int32_t r = 0;
    for (const CodePair& p : list.pair)
        if (p.run != kEob.run) r = std::max<int32_t>(r, p.run);
    return r;
}

constexpr CodeList kIntraLists[7] = {
    {{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {0, 2}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {1, 2}, {15, 1}, {16, 1}, {0, 3}, {17, 1}, {18, 1}, {2, 2}, {19, 1}, {20, 1}, {3, 2}, {21, 1}, {4, 2}, {22, 1}, kEob}},  // T0
    {{{0, 1}, {1, 1}, {0, 2}, {2, 1}, kEob, {3, 1}, {4, 1}, {5, 1}, {0, 3}, {1, 2}, {6, 1}, {7, 1}, {8, 1}, {2, 2}, {0, 4}, {9, 1}, {10, 1}, {3, 2}, {1, 3}, {11, 1}, {4, 2}, {0, 5}, {12, 1}, {5, 2}, {13, 1}, {6, 2}, {7, 2}, {2, 3}, {0, 6}, {14, 1}}},  // T1
    {{{0, 1}, {0, 2}, {1, 1}, {0, 3}, kEob, {2, 1}, {1, 2}, {0, 4}, {3, 1}, {0, 5}, {4, 1}, {1, 3}, {2, 2}, {5, 1}, {0, 6}, {3, 2}, {6, 1}, {1, 4}, {0, 7}, {2, 3}, {4, 2}, {7, 1}, {5, 2}, {0, 8}, {8, 1}, {1, 5}, {3, 3}, {6, 2}, {0, 9}, {9, 1}}},  // T2
    {{{0, 1}, {0, 2}, {0, 3}, {1, 1}, kEob, {0, 4}, {0, 5}, {1, 2}, {2, 1}, {0, 6}, {1, 3}, {0, 7}, {3, 1}, {0, 8}, {2, 2}, {1, 4}, {4, 1}, {0, 9}, {1, 5}, {3, 2}, {0, 10}, {2, 3}, {5, 1}, {0, 11}, {1, 6}, {6, 1}, {4, 2}, {3, 3}, {0, 12}, {2, 4}}},  // T3
    {{{0, 1}, {0, 2}, {0, 3}, kEob, {0, 4}, {0, 5}, {0, 6}, {1, 1}, {0, 7}, {0, 8}, {1, 2}, {0, 9}, {0, 10}, {2, 1}, {1, 3}, {0, 11}, {1, 4}, {0, 12}, {0, 13}, {1, 5}, {3, 1}, {2, 2}, {0, 14}, {1, 6}, {0, 15}, {0, 16}, {2, 3}, {4, 1}, {1, 7}, {0, 17}}},  // T4
    {{kEob, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}, {0, 10}, {1, 1}, {0, 11}, {0, 12}, {0, 13}, {1, 2}, {0, 14}, {0, 15}, {1, 3}, {0, 16}, {2, 1}, {0, 17}, {1, 4}, {0, 18}, {1, 5}, {0, 19}, {0, 20}, {1, 6}, {0, 21}, {2, 2}}},  // T5
    {{kEob, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}, {0, 10}, {0, 11}, {0, 12}, {0, 13}, {0, 14}, {0, 15}, {0, 16}, {1, 1}, {0, 17}, {0, 18}, {0, 19}, {0, 20}, {0, 21}, {1, 2}, {0, 22}, {0, 23}, {0, 24}, {0, 25}, {1, 3}, {0, 26}}},  // T6
};

constexpr CodeList kInterLists[7] = {
    {{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {0, 2}, {13, 1}, {14, 1}, {15, 1}, {16, 1}, {17, 1}, {18, 1}, {0, 3}, {19, 1}, {20, 1}, {1, 2}, {21, 1}, {22, 1}, {23, 1}, {24, 1}, {25, 1}, kEob}},  // T0
    {{{0, 1}, kEob, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {0, 2}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {1, 2}, {10, 1}, {11, 1}, {0, 3}, {12, 1}, {13, 1}, {2, 2}, {14, 1}, {3, 2}, {15, 1}, {4, 2}, {16, 1}, {0, 4}, {5, 2}, {17, 1}, {18, 1}, {6, 2}, {1, 3}}},  // T1
    {{{0, 1}, kEob, {1, 1}, {0, 2}, {2, 1}, {3, 1}, {0, 3}, {1, 2}, {4, 1}, {5, 1}, {6, 1}, {2, 2}, {0, 4}, {7, 1}, {1, 3}, {3, 2}, {8, 1}, {9, 1}, {0, 5}, {4, 2}, {10, 1}, {5, 2}, {11, 1}, {2, 3}, {0, 6}, {1, 4}, {12, 1}, {6, 2}, {3, 3}, {13, 1}}},  // T2
    {{{0, 1}, kEob, {0, 2}, {1, 1}, {0, 3}, {2, 1}, {1, 2}, {0, 4}, {3, 1}, {0, 5}, {4, 1}, {1, 3}, {2, 2}, {5, 1}, {0, 6}, {3, 2}, {6, 1}, {1, 4}, {0, 7}, {2, 3}, {7, 1}, {4, 2}, {0, 8}, {8, 1}, {3, 3}, {5, 2}, {1, 5}, {9, 1}, {0, 9}, {2, 4}}},  // T3
    {{{0, 1}, kEob, {0, 2}, {0, 3}, {1, 1}, {0, 4}, {0, 5}, {1, 2}, {2, 1}, {0, 6}, {1, 3}, {0, 7}, {3, 1}, {0, 8}, {2, 2}, {1, 4}, {4, 1}, {0, 9}, {1, 5}, {3, 2}, {5, 1}, {0, 10}, {2, 3}, {0, 11}, {6, 1}, {1, 6}, {3, 3}, {4, 2}, {0, 12}, {2, 4}}},  // T4
    {{kEob, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 1}, {0, 6}, {0, 7}, {0, 8}, {1, 2}, {0, 9}, {2, 1}, {0, 10}, {1, 3}, {0, 11}, {1, 4}, {0, 12}, {3, 1}, {2, 2}, {0, 13}, {1, 5}, {0, 14}, {1, 6}, {4, 1}, {0, 15}, {2, 3}, {0, 16}, {3, 2}, {1, 7}}},  // T5
    {{kEob, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {1, 1}, {0, 8}, {0, 9}, {0, 10}, {0, 11}, {0, 12}, {1, 2}, {0, 13}, {2, 1}, {0, 14}, {0, 15}, {1, 3}, {0, 16}, {0, 17}, {0, 18}, {1, 4}, {0, 19}, {0, 20}, {2, 2}, {3, 1}, {1, 5}, {0, 21}}},  // T6
};

constexpr CodeList kChromaLists[5] = {
    {{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {0, 2}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {0, 3}, {15, 1}, {16, 1}, {17, 1}, {18, 1}, {19, 1}, {20, 1}, {21, 1}, {1, 2}, {22, 1}, {23, 1}, {24, 1}, {0, 4}, kEob}},  // T0
    {{kEob, {0, 1}, {1, 1}, {0, 2}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {0, 3}, {6, 1}, {7, 1}, {1, 2}, {8, 1}, {9, 1}, {10, 1}, {0, 4}, {11, 1}, {12, 1}, {13, 1}, {2, 2}, {14, 1}, {3, 2}, {0, 5}, {1, 3}, {15, 1}, {16, 1}, {17, 1}, {4, 2}, {18, 1}, {19, 1}}},  // T1
    {{{0, 1}, kEob, {0, 2}, {1, 1}, {0, 3}, {2, 1}, {0, 4}, {1, 2}, {3, 1}, {0, 5}, {4, 1}, {1, 3}, {2, 2}, {5, 1}, {0, 6}, {6, 1}, {3, 2}, {0, 7}, {7, 1}, {1, 4}, {8, 1}, {2, 3}, {4, 2}, {5, 2}, {0, 8}, {9, 1}, {10, 1}, {0, 9}, {1, 5}, {3, 3}}},  // T2
    {{kEob, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 1}, {0, 5}, {1, 2}, {0, 6}, {2, 1}, {0, 7}, {1, 3}, {0, 8}, {3, 1}, {2, 2}, {0, 9}, {1, 4}, {4, 1}, {0, 10}, {2, 3}, {1, 5}, {3, 2}, {0, 11}, {5, 1}, {0, 12}, {6, 1}, {1, 6}, {0, 13}, {4, 2}, {7, 1}}},  // T3
    {{kEob, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {1, 1}, {0, 9}, {0, 10}, {0, 11}, {1, 2}, {0, 12}, {0, 13}, {1, 3}, {0, 14}, {2, 1}, {0, 15}, {1, 4}, {0, 16}, {0, 17}, {1, 5}, {3, 1}, {2, 2}, {0, 18}, {1, 6}, {0, 19}, {4, 1}}},  // T4
};

// ---- Code groups ----

// Escape run limits by level state (the last entry serves every larger state).
constexpr uint32_t kIntraRunLimits[12] = {22, 14, 9, 6, 6, 4, 4, 4, 2, 2, 2, 1};
constexpr uint32_t kInterRunLimits[11] = {25, 18, 13, 9, 6, 6, 6, 4, 4, 4, 3};
constexpr uint32_t kChromaRunLimits[6] = {24, 19, 10, 7, 7, 4};

constexpr uint32_t kTopLevelState = 65535;
constexpr int32_t kMaxTables = 7;

// A listed code as the decoder reads it: the pair, and the table (with its
// Exp-Golomb order) that the pair's level leaves in use, so that one load
// gives everything the next code depends on.
struct DecodeEntry {
    uint8_t run;  // 64: end of block
    int8_t level;
    uint8_t next;
    uint8_t nextOrder;
};

// What one decoder reads, derived once from its lists: table t is chosen by
// the absolute levels from firstLevel[t] to firstLevel[t + 1] - 1, and its
// level state is the largest of them (65535 for the last table). A level
// above the state of the table in use moves to the table of that level;
// tables only rise.
struct CodeGroup {
    AvsVlcTable table[kMaxTables];
    DecodeEntry code[kMaxTables][64];            // by table and codeNum (59 to 63 unused)
    uint8_t codeOrder[kMaxTables];               // Exp-Golomb order of the codeNum with table t
    bool uniformOrder;                           // every table has the order of T0
    uint8_t escapeOrder;                         // Exp-Golomb order of an escape's level code
    uint32_t levelState[kMaxTables];
    uint8_t runLimit[kMaxTables];  // escapes with a longer run add 1 instead of RefAbsLevel
    uint8_t tableOfLevel[12];      // by min(absolute level, levelCap)
    uint32_t levelCap;

    // The table in use after a level of absLevel with table t.
    constexpr int32_t tableAfter(int32_t t, uint64_t absLevel) const {
        return absLevel > levelState[t] ? tableOfLevel[std::min<uint64_t>(absLevel, levelCap)] : t;
    }
};

template <int32_t N, int32_t L>
constexpr CodeGroup makeGroup(const CodeList (&lists)[N], const uint8_t (&codeOrder)[N], uint8_t escapeOrder,
                              const uint32_t (&firstLevel)[N], const uint32_t (&runLimits)[L]) {
    CodeGroup g{};
    g.escapeOrder = escapeOrder;
    g.levelCap = firstLevel[N - 1];
    for (int32_t t = 0; t < N; ++t) {
        g.table[t] = expandTable(lists[t]);
        g.codeOrder[t] = codeOrder[t];
        g.levelState[t] = t + 1 < N ? firstLevel[t + 1] - 1 : kTopLevelState;
        const uint32_t limit = runLimits[std::min<uint32_t>(g.levelState[t], L - 1)];
        if (limit != static_cast<uint32_t>(largestRun(lists[t]))) throw "a run limit must be the table's largest run";
        g.runLimit[t] = static_cast<uint8_t>(limit);
        for (uint32_t level = firstLevel[t]; level <= (t + 1 < N ? firstLevel[t + 1] - 1 : g.levelCap); ++level)
            g.tableOfLevel[level] = static_cast<uint8_t>(t);
    }
    g.uniformOrder = true;
    for (int32_t t = 0; t < N; ++t) {
        g.uniformOrder = g.uniformOrder && codeOrder[t] == codeOrder[0];
        for (uint32_t c = 0; c < kFirstEscape; ++c) {
            const AvsVlcEntry e = g.table[t].entry[c];
            const int32_t next = g.tableAfter(t, static_cast<uint64_t>(e.level < 0 ? -e.level : e.level));
            g.code[t][c] = {e.run, e.level, static_cast<uint8_t>(next), codeOrder[next]};
        }
    }
    return g;
}

constexpr CodeGroup kIntraLuma =
    makeGroup(kIntraLists, {2, 2, 2, 2, 2, 2, 2}, 1, {0, 1, 2, 3, 5, 8, 11}, kIntraRunLimits);
constexpr CodeGroup kInterLuma =
    makeGroup(kInterLists, {3, 2, 2, 2, 2, 2, 2}, 0, {0, 1, 2, 3, 4, 7, 10}, kInterRunLimits);
constexpr CodeGroup kChroma = makeGroup(kChromaLists, {2, 0, 1, 1, 0}, 0, {0, 1, 2, 3, 5}, kChromaRunLimits);

// ---- Decoding ----

// An Exp-Golomb code of order k: z zeros, a 1, then z + k suffix bits; the
// value is the 1 and the suffix as one number, less 2^k. False (the window
// somewhere inside the zeros) when 1 bit and suffix would exceed 31 bits.
QEV_VLC_INLINE bool readExpGolomb(WordBitWindow& w, int32_t k, uint32_t& value) {
    int32_t zeros;
    if (!ownReadLeadingZeros(w, 30 - k, zeros)) return false;
    const int32_t n = zeros + k;  // at most 30
    value = ((1u << n) | ownReadBits(w, n)) - (1u << k);
    return true;
}

template <const CodeGroup& G>
StatusCode decodeBlock(uint32_t** ppBitStream, int32_t* pBitOffset, int32_t* pNumCoeff, int16_t* pDstCoeff,
                       int32_t scanType) {
    if (ppBitStream == nullptr || *ppBitStream == nullptr || pBitOffset == nullptr || pNumCoeff == nullptr ||
        pDstCoeff == nullptr)
        return QEV_ERR_NULL_PTR;
    if (!ownBitOffsetValid(*pBitOffset)) return QEV_ERR_BAD_ARG;
    WordBitWindow w = ownOpenWindow(ownLoadCursor(ppBitStream, pBitOffset));

    // Pair i starts at decode position from[i] and covers its run and itself.
    int16_t level[64];
    uint8_t from[64];
    int32_t pairs = 0;
    uint32_t p = 0;  // positions covered so far, 0 to 64
    int32_t t = 0;
    int32_t order = G.codeOrder[0];
    StatusCode status = QEV_OK;
    for (;;) {
        uint32_t codeNum;
        if (!readExpGolomb(w, G.uniformOrder ? G.codeOrder[0] : order, codeNum)) {
            status = QEV_ERR_VLC;
            break;
        }
        uint32_t run;
        if (codeNum < kFirstEscape) {
            const DecodeEntry e = G.code[t][codeNum];
            run = e.run;
            if (p + run > 63) break;  // also the end-of-block code, run 64
            level[pairs] = e.level;
            t = e.next;
            order = e.nextOrder;
        } else {
            run = (codeNum - kFirstEscape) >> 1;  // below 2^30
            uint32_t escape;
            if (!readExpGolomb(w, G.escapeOrder, escape)) {
                status = QEV_ERR_VLC;
                break;
            }
            if (p + run > 63) break;
            const uint64_t absLevel = uint64_t{escape} + (run > G.runLimit[t] ? 1u : G.table[t].RefAbsLevel[run]);
            const uint64_t signedLevel = (codeNum & 1u) != 0 ? 0 - absLevel : absLevel;  // odd codeNums are negative
            level[pairs] = static_cast<int16_t>(static_cast<uint16_t>(signedLevel));
            t = G.tableAfter(t, absLevel);
            order = G.codeOrder[t];
        }
        from[pairs] = static_cast<uint8_t>(p);
        ++pairs;
        p += run + 1;
    }
    // On -74 the caller's cursor is not stored: it stays at the block's start.
    if (status == QEV_OK) ownStoreCursor(ownCloseWindow(w), ppBitStream, pBitOffset);

    for (int32_t i = 0; i < 64; i += 8) simd::store16(pDstCoeff + i, _mm_setzero_si128());
    *pNumCoeff = scanType != 0 ? 63 : static_cast<int32_t>(p);
    // Scan positions count down from p - 1: the first pair decoded holds the
    // highest, and the zeros of each run lie below its level.
    const uint8_t* scan = AvsScanTable[scanType & 1];
    for (int32_t i = 0; i < pairs; ++i) pDstCoeff[scan[p - 1 - from[i]]] = level[i];
    return status;
}

}  // namespace

namespace impl {

StatusCode qeviDecodeLumaBlockIntra_AVS_1u16s(uint32_t** ppBitStream, int32_t* pBitOffset, int32_t* pNumCoeff,
                                              int16_t* pDstCoeff, int32_t scanType) {
    return decodeBlock<kIntraLuma>(ppBitStream, pBitOffset, pNumCoeff, pDstCoeff, scanType);
}

StatusCode qeviDecodeLumaBlockInter_AVS_1u16s(uint32_t** ppBitStream, int32_t* pBitOffset, int32_t* pNumCoeff,
                                              int16_t* pDstCoeff, int32_t scanType) {
    return decodeBlock<kInterLuma>(ppBitStream, pBitOffset, pNumCoeff, pDstCoeff, scanType);
}

StatusCode qeviDecodeChromaBlock_AVS_1u16s(uint32_t** ppBitStream, int32_t* pBitOffset, int32_t* pNumCoeff,
                                           int16_t* pDstCoeff, int32_t scanType) {
    return decodeBlock<kChroma>(ppBitStream, pBitOffset, pNumCoeff, pDstCoeff, scanType);
}

}  // namespace impl
}  // namespace qev
