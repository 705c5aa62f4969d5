// A bit-by-bit model of DV and DV100 segment decoding: the segment read one
// bit at a time, codes recognised bit by bit from the code lists
// (mpeg2dv/dv_code_list.h, never the library's lookup table), and the three
// passes written step by step from their definitions. Plain C++ (no test
// framework), shared by the tests, the benchmarks and the fuzzing targets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "mpeg2dv/dv_code_list.h"
#include "mpeg4/scan_tables.h"

namespace qevtest::dv {

inline constexpr int kSegmentBytes = 400;
inline constexpr int kMacroblockBytes = 80;
inline constexpr int kMacroblocks = 5;

// ---------------------------------------------------------------- layout

inline int blocksPerMacroblock(bool dv100) { return dv100 ? 8 : 6; }
inline int blocksPerSegment(bool dv100) { return kMacroblocks * blocksPerMacroblock(dv100); }

// The bytes of block k's area.
inline int areaBytes(bool dv100, int k) { return dv100 ? (k < 6 ? 10 : 8) : (k < 4 ? 14 : 10); }
// Byte offset of block k's area within its macroblock.
inline int areaOffset(bool dv100, int k) {
    int at = 4;
    for (int i = 0; i < k; ++i) at += areaBytes(dv100, i);
    return at;
}
// Absolute bit range [begin, end) of block k of macroblock m in the segment.
inline int areaBeginBit(bool dv100, int m, int k) { return 8 * (m * kMacroblockBytes + areaOffset(dv100, k)); }
inline int areaEndBit(bool dv100, int m, int k) { return areaBeginBit(dv100, m, k) + 8 * areaBytes(dv100, k); }

// Coefficient index of scan position p: the zigzag scan, or the 2-4-8 scan
// (positions 2k and 2k + 1 at q_k and q_k + 32, q the zigzag of 4 rows of 8).
inline int scanIndex(bool scan248, int p) {
    if (!scan248) return qev::ZigzagScan8x8[p];
    static const int q[32] = {0,  1,  8,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 26, 19,
                              12, 5,  6,  13, 20, 27, 28, 21, 14, 7,  15, 22, 29, 30, 23, 31};
    return q[p / 2] + 32 * (p % 2);
}

inline uint32_t bitAt(const uint8_t* seg, int q) { return (seg[q / 8] >> (7 - q % 8)) & 1u; }

// ---------------------------------------------------------------- codes

// A decoded code: bits, scan-position advance, value written, end of block.
struct Code {
    int length;
    int advance;
    int value;
    bool endOfBlock;
};

// The code tree, built from the code lists: a node's children by the next
// bit, or at a leaf what the code stands for and what follows it.
struct CodeTree {
    enum Kind : uint8_t { Inner, Plain, Signed, ZeroRun, Escape };
    struct Node {
        int child[2] = {0, 0};
        Kind kind = Inner;
        int advance = 0;
        int amplitude = 0;
        bool endOfBlock = false;
    };
    std::vector<Node> nodes = std::vector<Node>(1);

    void add(const qev::CodeWord& w, Kind kind, int advance, int amplitude, bool endOfBlock) {
        int at = 0;
        for (int i = w.length - 1; i >= 0; --i) {
            const int bit = static_cast<int>((w.code >> i) & 1u);
            if (nodes[static_cast<size_t>(at)].child[bit] == 0) {
                nodes[static_cast<size_t>(at)].child[bit] = static_cast<int>(nodes.size());
                nodes.emplace_back();
            }
            at = nodes[static_cast<size_t>(at)].child[bit];
        }
        Node& n = nodes[static_cast<size_t>(at)];
        n.kind = kind;
        n.advance = advance;
        n.amplitude = amplitude;
        n.endOfBlock = endOfBlock;
    }
    CodeTree() {
        for (const qev::DvAcCode& c : qev::kDvAcCodes) add(c.word, Signed, c.run + 1, c.amplitude, false);
        add(qev::kDvEndOfBlock.word, Plain, 64, 0, true);
        for (const qev::DvZeroRunCode& z : qev::kDvZeroRunCodes) add(z.word, Plain, z.advance, 0, false);
        add(qev::kDvZeroRunPrefix, ZeroRun, 0, 0, false);
        add(qev::kDvEscapePrefix, Escape, 1, 0, false);
    }
    static const CodeTree& get() {
        static const CodeTree tree;
        return tree;
    }
};

// Reads one code bit by bit through next(bit) (false when no bit is left);
// false when the bits ran out before the code was complete.
template <typename NextBit>
bool readCode(NextBit&& next, Code& out) {
    const std::vector<CodeTree::Node>& nodes = CodeTree::get().nodes;
    uint32_t bit = 0;
    int length = 0, at = 0;
    while (nodes[static_cast<size_t>(at)].kind == CodeTree::Inner) {
        if (!next(bit)) return false;
        ++length;
        at = nodes[static_cast<size_t>(at)].child[bit];
    }
    const CodeTree::Node& leaf = nodes[static_cast<size_t>(at)];
    auto field = [&next, &length](int n, uint32_t& v) {
        v = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t b;
            if (!next(b)) return false;
            v = (v << 1) | b;
            ++length;
        }
        return true;
    };
    uint32_t a = static_cast<uint32_t>(leaf.amplitude), sign = 0;
    switch (leaf.kind) {
        case CodeTree::ZeroRun:
            if (!field(qev::kDvZeroRunBits, a)) return false;
            out = {length, static_cast<int>(a) + 1, 0, false};
            return true;
        case CodeTree::Escape:
            if (!field(qev::kDvEscapeAmplitudeBits, a)) return false;
            [[fallthrough]];
        case CodeTree::Signed:
            if (!field(1, sign)) return false;
            out = {length, leaf.advance, (sign != 0 ? -64 : 64) * static_cast<int>(a), false};
            return true;
        default:
            out = {length, leaf.advance, 0, leaf.endOfBlock};
            return true;
    }
}

// ---------------------------------------------------------------- passes

struct BlockState {
    int16_t* coeffs = nullptr;
    bool scan248 = false;
    int bound = 64;
    int position = 0;
    bool endOfBlock = false;
    uint32_t carried[16] = {};  // an unfinished block's bits (fewer than 16: no code is longer)
    int carriedBits = 0;
    int spareBegin = 0, spareEnd = 0;
};

// Applies a decoded code at the block's position: true when stored, false when the block ends.
inline bool applyCode(BlockState& b, const Code& c) {
    const int next = b.position + c.advance;
    if (next >= b.bound) {
        b.endOfBlock = c.endOfBlock;
        return false;
    }
    b.coeffs[scanIndex(b.scan248, next)] = static_cast<int16_t>(c.value);
    b.position = next;
    return true;
}

// First pass of the block with area [begin, end): -1 unfinished, 1 ended with
// spare bits, 0 ended exactly at the area's end.
inline int firstPass(const uint8_t* seg, int begin, int end, BlockState& b) {
    int v = 0;
    for (int i = 0; i < 16; ++i) v = (v << 1) | static_cast<int>(bitAt(seg, begin + i));
    b.coeffs[0] = static_cast<int16_t>(static_cast<uint16_t>(v & 0xFF80));
    int q = begin + 12;
    for (;;) {
        int at = q;
        auto next = [&](uint32_t& bit) {
            if (at >= end) return false;
            bit = bitAt(seg, at++);
            return true;
        };
        Code c;
        if (!readCode(next, c)) {
            b.carriedBits = 0;
            for (int i = q; i < end; ++i) b.carried[b.carriedBits++] = bitAt(seg, i);
            return -1;
        }
        q = at;
        if (!applyCode(b, c)) break;
    }
    if (q == end) return 0;
    b.spareBegin = q;
    b.spareEnd = end;
    return 1;
}

// Continuation of unfinished[ui..] in the spare areas spare[si..] (block
// indices); returns 1, 0 or -1 with ui and si as the decoders leave them.
inline int overflow(const uint8_t* seg, std::vector<BlockState>& st, const std::vector<int>& unfinished, size_t& ui,
                    const std::vector<int>& spare, size_t& si) {
    int pos = st[spare[si]].spareBegin;
    // The next spare bit; the next area is opened only when a bit is needed.
    auto spareBit = [&](uint32_t& bit) {
        while (pos == st[spare[si]].spareEnd) {
            if (si + 1 == spare.size()) return false;
            ++si;
            pos = st[spare[si]].spareBegin;
        }
        bit = bitAt(seg, pos++);
        return true;
    };
    for (; ui < unfinished.size(); ++ui) {
        BlockState& b = st[unfinished[ui]];
        uint32_t carried[16];
        const int carriedBits = b.carriedBits;
        std::copy(b.carried, b.carried + carriedBits, carried);
        int ci = 0;
        for (;;) {
            int read = 0;
            auto next = [&](uint32_t& bit) {
                if (ci < carriedBits) bit = carried[ci++];
                else if (!spareBit(bit)) return false;
                b.carried[read++] = bit;
                return true;
            };
            Code c;
            if (!readCode(next, c)) {
                b.carriedBits = read;
                return -1;
            }
            if (!applyCode(b, c)) break;
        }
    }
    st[spare[si]].spareBegin = pos;
    return pos < st[spare[si]].spareEnd ? 1 : 0;
}

// The bound of the one-pass decoder as given (its low 8 bits, at most 64).
inline int onePassBound(int32_t bound) { return std::min(static_cast<int>(static_cast<uint32_t>(bound) & 255u), 64); }

// Decodes a segment into pBlocks (30 or 40 blocks, positions not reached keep
// their values) and pInfo, as the three-pass decoders do, or as the one-pass
// decoder does with the given bound.
inline void decodeSegment(const uint8_t* seg, bool dv100, bool onePass, int32_t bound, int16_t* pBlocks,
                          uint32_t* pInfo) {
    const int nb = blocksPerMacroblock(dv100);
    std::vector<BlockState> st(static_cast<size_t>(kMacroblocks * nb));
    for (int m = 0; m < kMacroblocks; ++m) {
        const uint32_t qno = seg[m * kMacroblockBytes + 3] & 15u;
        for (int k = 0; k < nb; ++k) {
            const int i = m * nb + k;
            const uint8_t second = seg[m * kMacroblockBytes + areaOffset(dv100, k) + 1];
            pInfo[i] = (second & 0x70u) | (qno << 16);
            st[static_cast<size_t>(i)].coeffs = pBlocks + 64 * i;
            st[static_cast<size_t>(i)].scan248 = !dv100 && (second & 0x40u) != 0;
            st[static_cast<size_t>(i)].bound = onePass ? onePassBound(bound) : 64;
        }
    }
    std::vector<int> segU, segS;
    for (int m = 0; m < kMacroblocks; ++m) {
        std::vector<int> u, s;
        for (int k = 0; k < nb; ++k) {
            const int i = m * nb + k;
            const int r = firstPass(seg, areaBeginBit(dv100, m, k), areaEndBit(dv100, m, k), st[static_cast<size_t>(i)]);
            if (r < 0) u.push_back(i);
            else if (r > 0) s.push_back(i);
        }
        if (onePass) continue;
        size_t ui = 0, si = 0;
        if (!u.empty() && !s.empty()) {
            const int r = overflow(seg, st, u, ui, s, si);
            if (r >= 0) {
                ui = u.size();
                if (r == 0) ++si;
            } else {
                si = s.size();
            }
        }
        segU.insert(segU.end(), u.begin() + static_cast<ptrdiff_t>(ui), u.end());
        segS.insert(segS.end(), s.begin() + static_cast<ptrdiff_t>(si), s.end());
    }
    if (!segU.empty() && !segS.empty()) {
        size_t ui = 0, si = 0;
        overflow(seg, st, segU, ui, segS, si);
    }
    for (size_t i = 0; i < st.size(); ++i)
        pInfo[i] |= (st[i].endOfBlock ? 1u : 0u) | (static_cast<uint32_t>(st[i].position) << 8);
}

}  // namespace qevtest::dv
