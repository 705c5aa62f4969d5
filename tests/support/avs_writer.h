// A test-only writer of AVS coefficient codes, with the code tables in the
// form the format lists them. Plain C++ on BitWriter, so the unit tests, the
// fuzz seeds and the encoder tests can all use it.
//
// A block's nonzero coefficients are coded from the highest scan position
// down, each as (run, level) with run the zeros below it (down to the next
// nonzero coefficient, or to position 0); then the end-of-block code. Each
// code is an Exp-Golomb codeNum of the current table's order: a listed pair,
// the end of block, or an escape (codeNum 59 + 2 run, plus 1 for a positive
// level) followed by the level code e: |level| = e + RefAbsLevel[run] for runs
// up to the table's run limit, e + 1 beyond. Every level above the current level state moves to the
// table of that level.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/bit_writer.h"

namespace qevtest::avs {

enum class Group { IntraLuma = 0, InterLuma = 1, Chroma = 2 };
inline constexpr Group kGroups[3] = {Group::IntraLuma, Group::InterLuma, Group::Chroma};
inline const char* groupName(Group g) {
    return g == Group::IntraLuma ? "intra luma" : (g == Group::InterLuma ? "inter luma" : "chroma");
}

inline constexpr uint32_t kEobRun = 64;
inline constexpr uint32_t kFirstEscape = 59;

struct Entry {
    uint32_t run;   // kEobRun for the end-of-block code
    int32_t level;  // signed
};

// A level range of the table switch: levels up to maxLevel select `table`
// and move the level state to `state`.
struct LevelStep {
    uint64_t maxLevel;
    uint32_t state;
    int table;
};

struct CodeTables {
    std::vector<std::vector<Entry>> table;        // by table, 59 entries by codeNum
    std::vector<std::vector<uint32_t>> refAbs;    // by table, 32 entries by run (from the listed prefixes)
    std::vector<int> codeOrder;                   // by table
    int escapeOrder;
    std::vector<LevelStep> steps;                 // ascending
    std::vector<uint32_t> runLimits;              // by level state, the last for every larger state

    uint32_t runLimit(uint64_t state) const {
        return runLimits[static_cast<size_t>(std::min<uint64_t>(state, runLimits.size() - 1))];
    }
    const LevelStep& stepOf(uint64_t absLevel) const {
        for (const LevelStep& s : steps)
            if (absLevel <= s.maxLevel) return s;
        return steps.back();
    }
    // The codeNum of a listed pair in table t, or -1.
    int codeNumOf(int t, uint32_t run, int64_t level) const {
        for (size_t c = 0; c < table[t].size(); ++c)
            if (table[t][c].run == run && table[t][c].level == level) return static_cast<int>(c);
        return -1;
    }
    int eobCodeNum(int t) const { return codeNumOf(t, kEobRun, 0); }
};

namespace detail {

// "run/level ... EOB", one pair per listed entry: codeNums level+, level-.
inline std::vector<Entry> parseTable(const char* text) {
    std::vector<Entry> out;
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        if (item == "EOB") {
            out.push_back({kEobRun, 0});
            continue;
        }
        const size_t slash = item.find('/');
        const uint32_t run = static_cast<uint32_t>(std::stoul(item.substr(0, slash)));
        const int32_t level = std::stoi(item.substr(slash + 1));
        out.push_back({run, level});
        out.push_back({run, -level});
    }
    if (out.size() != kFirstEscape) std::abort();
    return out;
}

// "v, v, ..., then 2 for runs a to b" as 32 entries.
inline std::vector<uint32_t> parseRefAbs(const char* text) {
    std::vector<uint32_t> out;
    std::string s(text);
    const size_t then = s.find("then");
    std::istringstream head(s.substr(0, then));
    uint32_t v;
    char comma;
    while (head >> v) {
        out.push_back(v);
        head >> comma;
    }
    if (then != std::string::npos) {
        unsigned value, from, to;
        if (std::sscanf(s.c_str() + then, "then %u for runs %u to %u", &value, &from, &to) != 3) std::abort();
        while (out.size() <= to) out.push_back(value);
    }
    out.resize(32, 0);
    return out;
}

inline CodeTables makeTables(Group g) {
    static const char* const kIntra[7] = {
        "0/1 1/1 2/1 3/1 4/1 5/1 6/1 7/1 8/1 9/1 10/1 0/2 11/1 12/1 13/1 14/1 1/2 15/1 16/1 0/3 17/1 18/1 2/2 19/1 20/1 3/2 21/1 4/2 22/1 EOB",
        "0/1 1/1 0/2 2/1 EOB 3/1 4/1 5/1 0/3 1/2 6/1 7/1 8/1 2/2 0/4 9/1 10/1 3/2 1/3 11/1 4/2 0/5 12/1 5/2 13/1 6/2 7/2 2/3 0/6 14/1",
        "0/1 0/2 1/1 0/3 EOB 2/1 1/2 0/4 3/1 0/5 4/1 1/3 2/2 5/1 0/6 3/2 6/1 1/4 0/7 2/3 4/2 7/1 5/2 0/8 8/1 1/5 3/3 6/2 0/9 9/1",
        "0/1 0/2 0/3 1/1 EOB 0/4 0/5 1/2 2/1 0/6 1/3 0/7 3/1 0/8 2/2 1/4 4/1 0/9 1/5 3/2 0/10 2/3 5/1 0/11 1/6 6/1 4/2 3/3 0/12 2/4",
        "0/1 0/2 0/3 EOB 0/4 0/5 0/6 1/1 0/7 0/8 1/2 0/9 0/10 2/1 1/3 0/11 1/4 0/12 0/13 1/5 3/1 2/2 0/14 1/6 0/15 0/16 2/3 4/1 1/7 0/17",
        "EOB 0/1 0/2 0/3 0/4 0/5 0/6 0/7 0/8 0/9 0/10 1/1 0/11 0/12 0/13 1/2 0/14 0/15 1/3 0/16 2/1 0/17 1/4 0/18 1/5 0/19 0/20 1/6 0/21 2/2",
        "EOB 0/1 0/2 0/3 0/4 0/5 0/6 0/7 0/8 0/9 0/10 0/11 0/12 0/13 0/14 0/15 0/16 1/1 0/17 0/18 0/19 0/20 0/21 1/2 0/22 0/23 0/24 0/25 1/3 0/26",
    };
    static const char* const kInter[7] = {
        "0/1 1/1 2/1 3/1 4/1 5/1 6/1 7/1 8/1 9/1 10/1 11/1 12/1 0/2 13/1 14/1 15/1 16/1 17/1 18/1 0/3 19/1 20/1 1/2 21/1 22/1 23/1 24/1 25/1 EOB",
        "0/1 EOB 1/1 2/1 3/1 4/1 5/1 0/2 6/1 7/1 8/1 9/1 1/2 10/1 11/1 0/3 12/1 13/1 2/2 14/1 3/2 15/1 4/2 16/1 0/4 5/2 17/1 18/1 6/2 1/3",
        "0/1 EOB 1/1 0/2 2/1 3/1 0/3 1/2 4/1 5/1 6/1 2/2 0/4 7/1 1/3 3/2 8/1 9/1 0/5 4/2 10/1 5/2 11/1 2/3 0/6 1/4 12/1 6/2 3/3 13/1",
        "0/1 EOB 0/2 1/1 0/3 2/1 1/2 0/4 3/1 0/5 4/1 1/3 2/2 5/1 0/6 3/2 6/1 1/4 0/7 2/3 7/1 4/2 0/8 8/1 3/3 5/2 1/5 9/1 0/9 2/4",
        "0/1 EOB 0/2 0/3 1/1 0/4 0/5 1/2 2/1 0/6 1/3 0/7 3/1 0/8 2/2 1/4 4/1 0/9 1/5 3/2 5/1 0/10 2/3 0/11 6/1 1/6 3/3 4/2 0/12 2/4",
        "EOB 0/1 0/2 0/3 0/4 0/5 1/1 0/6 0/7 0/8 1/2 0/9 2/1 0/10 1/3 0/11 1/4 0/12 3/1 2/2 0/13 1/5 0/14 1/6 4/1 0/15 2/3 0/16 3/2 1/7",
        "EOB 0/1 0/2 0/3 0/4 0/5 0/6 0/7 1/1 0/8 0/9 0/10 0/11 0/12 1/2 0/13 2/1 0/14 0/15 1/3 0/16 0/17 0/18 1/4 0/19 0/20 2/2 3/1 1/5 0/21",
    };
    static const char* const kChroma[5] = {
        "0/1 1/1 2/1 3/1 4/1 5/1 6/1 0/2 7/1 8/1 9/1 10/1 11/1 12/1 13/1 14/1 0/3 15/1 16/1 17/1 18/1 19/1 20/1 21/1 1/2 22/1 23/1 24/1 0/4 EOB",
        "EOB 0/1 1/1 0/2 2/1 3/1 4/1 5/1 0/3 6/1 7/1 1/2 8/1 9/1 10/1 0/4 11/1 12/1 13/1 2/2 14/1 3/2 0/5 1/3 15/1 16/1 17/1 4/2 18/1 19/1",
        "0/1 EOB 0/2 1/1 0/3 2/1 0/4 1/2 3/1 0/5 4/1 1/3 2/2 5/1 0/6 6/1 3/2 0/7 7/1 1/4 8/1 2/3 4/2 5/2 0/8 9/1 10/1 0/9 1/5 3/3",
        "EOB 0/1 0/2 0/3 0/4 1/1 0/5 1/2 0/6 2/1 0/7 1/3 0/8 3/1 2/2 0/9 1/4 4/1 0/10 2/3 1/5 3/2 0/11 5/1 0/12 6/1 1/6 0/13 4/2 7/1",
        "EOB 0/1 0/2 0/3 0/4 0/5 0/6 0/7 0/8 1/1 0/9 0/10 0/11 1/2 0/12 0/13 1/3 0/14 2/1 0/15 1/4 0/16 0/17 1/5 3/1 2/2 0/18 1/6 0/19 4/1",
    };
    static const char* const kIntraRef[7] = {"4, 3, 3, 3, 3, then 2 for runs 5 to 22",
                                             "7, 4, 4, 3, 3, 3, 3, 3, then 2 for runs 8 to 14",
                                             "10, 6, 4, 4, 3, 3, 3, 2, 2, 2",
                                             "13, 7, 5, 4, 3, 2, 2",
                                             "18, 8, 4, 2, 2",
                                             "22, 7, 3",
                                             "27, 4"};
    static const char* const kInterRef[7] = {"4, 3, then 2 for runs 2 to 25",
                                             "5, 4, 3, 3, 3, 3, 3, then 2 for runs 7 to 18",
                                             "7, 5, 4, 4, 3, 3, 3, then 2 for runs 7 to 13",
                                             "10, 6, 5, 4, 3, 3, 2, 2, 2, 2",
                                             "13, 7, 5, 4, 3, 2, 2",
                                             "17, 8, 4, 3, 2",
                                             "22, 6, 3, 2"};
    static const char* const kChromaRef[5] = {"5, 3, then 2 for runs 2 to 24",
                                              "6, 4, 3, 3, 3, then 2 for runs 5 to 19",
                                              "10, 6, 4, 4, 3, 3, then 2 for runs 6 to 10",
                                              "14, 7, 4, 3, 3, 2, 2, 2",
                                              "20, 7, 3, 2, 2"};
    constexpr uint64_t kAny = ~uint64_t{0};
    CodeTables t;
    const char* const* lists;
    const char* const* refs;
    int n;
    switch (g) {
        case Group::IntraLuma:
            lists = kIntra, refs = kIntraRef, n = 7;
            t.codeOrder = {2, 2, 2, 2, 2, 2, 2};
            t.escapeOrder = 1;
            t.steps = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {4, 4, 3}, {7, 7, 4}, {10, 10, 5}, {kAny, 65535, 6}};
            t.runLimits = {22, 14, 9, 6, 6, 4, 4, 4, 2, 2, 2, 1};
            break;
        case Group::InterLuma:
            lists = kInter, refs = kInterRef, n = 7;
            t.codeOrder = {3, 2, 2, 2, 2, 2, 2};
            t.escapeOrder = 0;
            t.steps = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {6, 6, 4}, {9, 9, 5}, {kAny, 65535, 6}};
            t.runLimits = {25, 18, 13, 9, 6, 6, 6, 4, 4, 4, 3};
            break;
        default:
            lists = kChroma, refs = kChromaRef, n = 5;
            t.codeOrder = {2, 0, 1, 1, 0};
            t.escapeOrder = 0;
            t.steps = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {4, 4, 3}, {kAny, 65535, 4}};
            t.runLimits = {24, 19, 10, 7, 7, 4};
            break;
    }
    for (int i = 0; i < n; ++i) {
        t.table.push_back(parseTable(lists[i]));
        t.refAbs.push_back(parseRefAbs(refs[i]));
    }
    return t;
}

}  // namespace detail

inline const CodeTables& tables(Group g) {
    static const CodeTables all[3] = {detail::makeTables(Group::IntraLuma), detail::makeTables(Group::InterLuma),
                                      detail::makeTables(Group::Chroma)};
    return all[static_cast<int>(g)];
}

// ---- Scans ----

// Scan position -> raster index: 0 the zigzag order, 1 the field scan.
inline const std::vector<int>& scanOrder(int scan) {
    static const std::vector<int> zigzag = [] {
        std::vector<int> z;
        for (int d = 0; d < 15; ++d)
            for (int i = 0; i < 8; ++i) {
                const int row = (d % 2 == 0) ? d - i : i, col = d - row;
                if (row >= 0 && row < 8 && col >= 0 && col < 8) z.push_back(8 * row + col);
            }
        return z;
    }();
    static const std::vector<int> field = [] {
        std::vector<int> f;
        std::istringstream in(
            "0 8 16 1 24 32 9 17 40 48 25 2 10 56 33 18 3 41 49 26 11 19 4 57 34 12 42 27 20 50 35 28 5 13 58 43 36 "
            "21 6 29 51 44 14 22 37 59 52 30 45 60 38 53 46 61 54 7 62 15 23 31 39 47 55 63");
        int v;
        while (in >> v) f.push_back(v);
        return f;
    }();
    return (scan & 1) != 0 ? field : zigzag;
}

// ---- Writer ----

struct Pair {
    uint32_t run;
    int64_t level;  // nonzero
};

// The (run, level) pairs of a raster-order block in coding order.
inline std::vector<Pair> pairsOfBlock(const int16_t* coeff, int scanType) {
    const std::vector<int>& scan = scanOrder(scanType);
    std::vector<int> nonzero;  // scan positions, descending
    for (int s = 63; s >= 0; --s)
        if (coeff[scan[s]] != 0) nonzero.push_back(s);
    std::vector<Pair> pairs;
    for (size_t i = 0; i < nonzero.size(); ++i) {
        const int below = i + 1 < nonzero.size() ? nonzero[i + 1] + 1 : 0;
        pairs.push_back({static_cast<uint32_t>(nonzero[i] - below), coeff[scan[nonzero[i]]]});
    }
    return pairs;
}

// An Exp-Golomb code of order k for value (below 2^31 - 2^k).
inline void putExpGolomb(BitWriter& w, uint64_t value, int k) {
    const uint64_t v = value + (uint64_t{1} << k);
    int top = 0;
    while ((v >> (top + 1)) != 0) ++top;
    for (int i = 0; i < top - k; ++i) w.putBit(0);
    for (int i = top; i >= 0; --i) w.putBit(static_cast<uint32_t>((v >> i) & 1u));
}

class CodeWriter {
public:
    CodeWriter(Group g, BitWriter& w) : t_(avs::tables(g)), w_(w) {}

    // Writes a pair's code: the listed code where the table has the pair,
    // else an escape (its level must reach the escape's base level).
    void pair(uint32_t run, int64_t level) {
        const int c = t_.codeNumOf(table_, run, level);
        const uint64_t absLevel = static_cast<uint64_t>(level < 0 ? -level : level);
        if (c >= 0) {
            putExpGolomb(w_, static_cast<uint64_t>(c), t_.codeOrder[table_]);
            ++listed_;
        } else {
            const uint64_t base = run > t_.runLimit(state_) ? 1 : t_.refAbs[table_][run];
            if (base == 0 || absLevel < base) std::abort();
            putExpGolomb(w_, kFirstEscape + 2 * uint64_t{run} + (level < 0 ? 0 : 1), t_.codeOrder[table_]);
            putExpGolomb(w_, absLevel - base, t_.escapeOrder);
            ++escapes_;
        }
        advance(run, absLevel);
    }
    void pairs(const std::vector<Pair>& ps) {
        for (const Pair& p : ps) pair(p.run, p.level);
    }
    // The end-of-block code of the current table.
    void endOfBlock() { putExpGolomb(w_, static_cast<uint64_t>(t_.eobCodeNum(table_)), t_.codeOrder[table_]); }
    // A raw codeNum of the current table's order (for codes that end a block
    // by running past position 63), and a raw escape level code.
    void codeNum(uint64_t c) { putExpGolomb(w_, c, t_.codeOrder[table_]); }
    void escapeLevel(uint64_t e) { putExpGolomb(w_, e, t_.escapeOrder); }

    int table() const { return table_; }
    uint64_t state() const { return state_; }
    uint32_t position() const { return position_; }
    int listedCodes() const { return listed_; }
    int escapeCodes() const { return escapes_; }
    const CodeTables& tables() const { return t_; }

private:
    void advance(uint32_t run, uint64_t absLevel) {
        position_ += run + 1;
        if (absLevel > state_) {
            const LevelStep& s = t_.stepOf(absLevel);
            state_ = s.state;
            table_ = s.table;
        }
    }

    const CodeTables& t_;
    BitWriter& w_;
    int table_ = 0;
    uint64_t state_ = 0;
    uint32_t position_ = 0;
    int listed_ = 0, escapes_ = 0;
};

// The codes of a whole block, end-of-block code included.
inline void writeBlock(BitWriter& w, Group g, const int16_t* coeff, int scanType) {
    CodeWriter cw(g, w);
    cw.pairs(pairsOfBlock(coeff, scanType));
    cw.endOfBlock();
}

}  // namespace qevtest::avs
