// A bit-by-bit model of the MPEG-4 coefficient and intra DC codes: a byte
// stream read and written one bit at a time, code trees walked one bit at a
// time, and the decoders and encoders written step by step from their
// definitions. It reads only the code lists (mpeg4/code_lists.h), never the
// library's generated tables. Plain C++ (no test framework), shared by the
// tests, the benchmarks and the fuzzing targets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpeg4/code_lists.h"
#include "qevvc.h"

namespace qevtest::mpeg4 {

// ---------------------------------------------------------------- bits

// Bit q of a byte stream: bit 7 - (q mod 8) of byte q / 8 (q may be negative).
inline uint32_t bitAt(const uint8_t* base, int64_t q) {
    const int64_t byte = q >= 0 ? q / 8 : -((-q + 7) / 8);
    const int64_t index = q - 8 * byte;
    return (base[byte] >> (7 - index)) & 1u;
}

// A bit-at-a-time writer over a growing byte buffer. The first bit goes to
// bit index `offset` of byte 0; the bits before it are `head`'s.
class BitString {
public:
    explicit BitString(uint32_t offset = 0, uint8_t head = 0) : bits_(offset) {
        bytes_.push_back(static_cast<uint8_t>(head & (0xFF00u >> offset)));
    }
    void putBit(uint32_t bit) {
        if (bits_ == 8 * bytes_.size()) bytes_.push_back(0);
        if (bit != 0) bytes_[bits_ / 8] |= static_cast<uint8_t>(0x80u >> (bits_ % 8));
        ++bits_;
    }
    // The n low bits of value, most significant first.
    void put(uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) putBit(static_cast<uint32_t>((value >> i) & 1u));
    }
    void putWord(const qev::CodeWord& w) { put(w.code, w.length); }
    // Bit position of the next bit (from bit 0 of byte 0).
    uint64_t bitCount() const { return bits_; }
    // The bytes that hold bits (a trailing byte with no bit yet is left out).
    std::vector<uint8_t> bytes() const {
        return std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>((bits_ + 7) / 8));
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t bits_;
};

// A bit-at-a-time reader that remembers the extent of the bits it looked at.
struct BitReader {
    const uint8_t* base;
    int64_t pos;
    int64_t lowest;   // lowest bit position read
    int64_t highest;  // highest bit position read

    BitReader(const uint8_t* b, int64_t p) : base(b), pos(p), lowest(p), highest(p - 1) {}
    uint32_t bitAtPos(int64_t q) {
        lowest = std::min(lowest, q);
        highest = std::max(highest, q);
        return bitAt(base, q);
    }
    uint32_t next() { return bitAtPos(pos++); }
    uint32_t prev() { return bitAtPos(pos--); }
    // n bits forwards, first one most significant.
    uint32_t read(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | next();
        return v;
    }
    // n bits backwards, the first one read least significant.
    uint32_t readBack(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= prev() << i;
        return v;
    }
};

// ---------------------------------------------------------------- code trees

// A binary tree of codes walked one bit at a time; a leaf holds an index.
class CodeTree {
public:
    CodeTree() : nodes_(1) {}
    // `reversed`: the tree of the codes read from their last bit back.
    void add(const qev::CodeWord& w, int value, bool reversed = false) {
        int node = 0;
        for (int i = 0; i < w.length; ++i) {
            const int shift = reversed ? i : w.length - 1 - i;
            const uint32_t bit = (w.code >> shift) & 1u;
            if (nodes_[node].child[bit] == 0) {
                nodes_[node].child[bit] = static_cast<int>(nodes_.size());
                nodes_.push_back(Node{});
            }
            node = nodes_[node].child[bit];
        }
        nodes_[node].leaf = value;
    }
    // Walks from the reader (forwards, or backwards for a reversed tree); the
    // leaf's value, or -1 when the bits leave the tree; `depth` is the number
    // of bits read.
    int walk(BitReader& r, bool backward, int& depth) const {
        int node = 0;
        depth = 0;
        for (;;) {
            const uint32_t bit = backward ? r.prev() : r.next();
            ++depth;
            node = nodes_[node].child[bit];
            if (node == 0) return -1;
            if (nodes_[node].leaf >= 0) return nodes_[node].leaf;
        }
    }

private:
    struct Node {
        int child[2] = {0, 0};
        int leaf = -1;
    };
    std::vector<Node> nodes_;
};

// ---------------------------------------------------------------- code sets

struct Code {
    uint32_t last, run, level;  // level 0: the escape code
    qev::CodeWord word;
};

// One TCOEF code set (intra or inter) or one reversible column, with LMAX and
// RMAX found by searching the list.
class CodeSet {
public:
    template <size_t N>
    static CodeSet tcoef(const qev::TcoefCodeEntry (&list)[N]) {
        CodeSet s;
        for (const auto& e : list) s.codes_.push_back({e.last, e.run, e.level, e.word});
        s.codes_.push_back({0, 0, 0, qev::kTcoefEscape});
        s.finish();
        return s;
    }
    static CodeSet rvlc(bool inter) {
        CodeSet s;
        for (const auto& e : qev::kRvlcTcoefCodes) {
            const qev::RunLevel v = inter ? e.inter : e.intra;
            s.codes_.push_back({v.last, v.run, v.level, e.word});
        }
        s.finish();
        return s;
    }

    const std::vector<Code>& codes() const { return codes_; }
    const CodeTree& tree() const { return tree_; }
    const CodeTree& reversedTree() const { return reversed_; }
    // The code of (last, run, level), or null.
    const Code* find(uint32_t last, uint32_t run, uint32_t level) const {
        if (run >= 64 || level == 0 || level >= 32) return nullptr;
        const int i = index_[last][run][level];
        return i < 0 ? nullptr : &codes_[static_cast<size_t>(i)];
    }
    // Largest level with a code at (last, run), 0 if none.
    uint32_t lmax(uint32_t last, uint32_t run) const { return run < 64 ? lmax_[last][run] : 0; }
    // Largest run with a code of (last, level), -1 if none.
    int32_t rmax(uint32_t last, uint32_t level) const { return level < 32 ? rmax_[last][level] : -1; }

private:
    void finish() {
        for (auto& a : index_)
            for (auto& b : a)
                for (int& i : b) i = -1;
        for (size_t i = 0; i < codes_.size(); ++i) {
            const Code& c = codes_[i];
            tree_.add(c.word, static_cast<int>(i));
            reversed_.add(c.word, static_cast<int>(i), true);
            if (c.level != 0) index_[c.last][c.run][c.level] = static_cast<int>(i);
        }
        // LMAX and RMAX by searching the whole list.
        for (uint32_t last = 0; last < 2; ++last) {
            for (uint32_t run = 0; run < 64; ++run) {
                lmax_[last][run] = 0;
                for (const Code& c : codes_)
                    if (c.level != 0 && c.last == last && c.run == run) lmax_[last][run] = std::max(lmax_[last][run], c.level);
            }
            for (uint32_t level = 0; level < 32; ++level) {
                rmax_[last][level] = -1;
                for (const Code& c : codes_)
                    if (c.level != 0 && c.level == level && c.last == last)
                        rmax_[last][level] = std::max(rmax_[last][level], static_cast<int32_t>(c.run));
            }
        }
    }
    std::vector<Code> codes_;
    CodeTree tree_, reversed_;
    int index_[2][64][32];
    uint32_t lmax_[2][64];
    int32_t rmax_[2][32];
};

struct Codes {
    CodeSet intra = CodeSet::tcoef(qev::kMpeg4IntraTcoefCodes);
    CodeSet inter = CodeSet::tcoef(qev::kInterTcoefCodes);
    CodeSet rvlcIntra = CodeSet::rvlc(false);
    CodeSet rvlcInter = CodeSet::rvlc(true);
    CodeTree dcLuma, dcChroma;
    Codes() {
        for (const auto& e : qev::kDcSizeLumaCodes) dcLuma.add(e.word, e.size);
        for (const auto& e : qev::kDcSizeChromaCodes) dcChroma.add(e.word, e.size);
    }
    const CodeSet& tcoef(bool isIntra) const { return isIntra ? intra : inter; }
    const CodeSet& rvlc(bool isIntra) const { return isIntra ? rvlcIntra : rvlcInter; }
};

inline const Codes& codes() {
    static const Codes c;
    return c;
}

// ---------------------------------------------------------------- decoding

// The outcome of a block decode: status, last position, the bit position the
// cursor ends on (the start position on an error), and the extent of the bits
// looked at.
struct DecodeResult {
    StatusCode status;
    int32_t lastPos;
    int64_t end;
    int64_t lowest, highest;
};

// The nonzero levels from scan position start on.
inline int32_t countNonzero(const int16_t* block, const uint8_t* order, int32_t start) {
    int32_t n = 0;
    for (int32_t p = start; p < 64; ++p) n += block[order != nullptr ? order[p] : p] != 0 ? 1 : 0;
    return n;
}

// Stores position p at order[p] (index p when order is null).
inline void storeAt(int16_t* block, const uint8_t* order, int32_t p, int32_t level) {
    block[order != nullptr ? order[p] : p] = static_cast<int16_t>(level);
}

// One ordinary TCOEF code with its escapes; false on an illegal code.
inline bool readTcoef(BitReader& r, const CodeSet& set, bool intra, uint32_t& last, uint32_t& run, int32_t& level) {
    int depth;
    const int i = set.tree().walk(r, false, depth);
    if (i < 0) return false;
    const Code& c = set.codes()[static_cast<size_t>(i)];
    if (c.level != 0) {
        last = c.last;
        run = c.run;
        level = r.next() != 0 ? -static_cast<int32_t>(c.level) : static_cast<int32_t>(c.level);
        return true;
    }
    const uint32_t mode1 = r.next();
    const uint32_t mode2 = mode1 != 0 ? r.next() : 0;
    if (mode1 != 0 && mode2 != 0) {
        last = r.read(1);
        run = r.read(6);
        if (r.next() == 0) return false;
        const uint32_t l12 = r.read(12);
        if (r.next() == 0) return false;
        level = l12 >= 2048 ? static_cast<int32_t>(l12) - 4096 : static_cast<int32_t>(l12);
        if (level == -2048 || (intra && level == 0)) return false;
        return true;
    }
    const int j = set.tree().walk(r, false, depth);
    if (j < 0) return false;
    const Code& d = set.codes()[static_cast<size_t>(j)];
    if (d.level == 0) return false;
    const bool negative = r.next() != 0;
    last = d.last;
    run = d.run;
    uint32_t magnitude = d.level;
    if (mode1 == 0)
        magnitude += set.lmax(d.last, d.run);
    else
        run += static_cast<uint32_t>(set.rmax(d.last, d.level)) + 1;
    level = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
    return true;
}

// One reversible code read forwards; false on an illegal code.
inline bool readRvlc(BitReader& r, const CodeSet& set, uint32_t& last, uint32_t& run, int32_t& level) {
    const int64_t at = r.pos;
    int depth;
    const int i = set.tree().walk(r, false, depth);
    if (i >= 0) {
        const Code& c = set.codes()[static_cast<size_t>(i)];
        last = c.last;
        run = c.run;
        level = r.next() != 0 ? -static_cast<int32_t>(c.level) : static_cast<int32_t>(c.level);
        return true;
    }
    // No code begins with 0000; 0000 then 1 is the escape.
    if (depth != 4 || r.pos != at + 4 || bitAt(r.base, at) + bitAt(r.base, at + 1) + bitAt(r.base, at + 2) +
                                                 bitAt(r.base, at + 3) != 0)
        return false;
    if (r.next() == 0) return false;
    last = r.read(1);
    run = r.read(6);
    if (r.next() == 0) return false;
    const uint32_t magnitude = r.read(11);
    if (r.next() == 0 || magnitude == 0) return false;
    const uint32_t tail = r.read(5);
    if (tail > 1) return false;
    level = tail != 0 ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
    return true;
}

// Forward decoding of one block (TCOEF or reversible) into a block that the
// caller has prepared, from the start position.
inline DecodeResult decodeForward(const uint8_t* base, int64_t pos, bool intra, bool reversible, int32_t start,
                                  const uint8_t* order, int16_t* block) {
    const CodeSet& set = reversible ? codes().rvlc(intra) : codes().tcoef(intra);
    BitReader r(base, pos);
    int32_t p = start;
    for (;;) {
        uint32_t last, run;
        int32_t level;
        const bool ok = reversible ? readRvlc(r, set, last, run, level) : readTcoef(r, set, intra, last, run, level);
        if (!ok) return {QEV_ERR_ILLEGAL_CODE, p, pos, r.lowest, r.highest};
        p += static_cast<int32_t>(run) + 1;
        if (p > 63) return {QEV_ERR_ILLEGAL_CODE, p, pos, r.lowest, r.highest};
        storeAt(block, order, p, level);
        if (last != 0) return {QEV_OK, p, r.pos, r.lowest, r.highest};
    }
}

// One reversible code read backwards from its sign bit; false on an illegal
// code. `length` is its length with the sign.
inline bool readRvlcBack(BitReader& r, const CodeSet& set, uint32_t& last, uint32_t& run, int32_t& level,
                         int64_t& length) {
    const int64_t at = r.pos;
    const bool negative = r.prev() != 0;
    int depth;
    const int i = set.reversedTree().walk(r, true, depth);
    if (i >= 0) {
        const Code& c = set.codes()[static_cast<size_t>(i)];
        last = c.last;
        run = c.run;
        level = negative ? -static_cast<int32_t>(c.level) : static_cast<int32_t>(c.level);
        length = at - r.pos;
        return true;
    }
    // No code ends with 0000: 0000 before the sign is the escape's tail.
    if (depth != 4 || bitAt(r.base, at - 1) + bitAt(r.base, at - 2) + bitAt(r.base, at - 3) + bitAt(r.base, at - 4) != 0)
        return false;
    if (r.prev() == 0) return false;
    const uint32_t magnitude = r.readBack(11);
    if (magnitude == 0 || r.prev() == 0) return false;
    run = r.readBack(6);
    last = r.readBack(1);
    if (r.readBack(5) != 1u) return false;  // 00001 read from its end
    level = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
    length = 30;
    return true;
}

// Backward decoding of one block from the sign bit of its final code at bit
// position pos, into a block prepared by the caller (scan order).
inline DecodeResult decodeBackward(const uint8_t* base, int64_t pos, bool intra, int32_t start, int16_t* block) {
    const CodeSet& set = codes().rvlc(intra);
    BitReader r(base, pos);
    r.highest = pos;
    int32_t p = 63;
    int64_t at = pos;
    for (bool first = true;; first = false) {
        uint32_t last, run;
        int32_t level;
        int64_t length;
        r.pos = at;
        if (!readRvlcBack(r, set, last, run, level, length)) return {QEV_ERR_ILLEGAL_CODE, p, pos, r.lowest, r.highest};
        if (first && last == 0) return {QEV_ERR_ILLEGAL_CODE, p, pos, r.lowest, r.highest};
        if (!first && last != 0) {
            const int32_t shift = p - start;
            if (shift < 0) return {QEV_ERR_ILLEGAL_CODE, p, pos, r.lowest, r.highest};
            for (int32_t i = p + 1; i <= 63; ++i) block[i - shift] = block[i];
            for (int32_t i = 64 - shift; i <= 63; ++i) block[i] = 0;
            return {QEV_OK, 63 - shift, at, r.lowest, r.highest};
        }
        if (p <= start) return {QEV_ERR_ILLEGAL_CODE, p, pos, r.lowest, r.highest};
        block[p] = static_cast<int16_t>(level);
        p -= static_cast<int32_t>(run) + 1;
        at -= length;
    }
}

// The intra DC: status, the value (when written), and whether it was written.
struct DcResult {
    StatusCode status;
    bool written;
    int16_t dc;
    int64_t end;
    int64_t highest;
};

inline DcResult decodeDc(const uint8_t* base, int64_t pos, bool chroma) {
    BitReader r(base, pos);
    int depth;
    const int size = (chroma ? codes().dcChroma : codes().dcLuma).walk(r, false, depth);
    if (size < 0) return {QEV_ERR_ILLEGAL_CODE, false, 0, pos, r.highest};
    int32_t dc = 0;
    if (size > 0) {
        const uint32_t u = r.read(size);
        dc = (u >> (size - 1)) != 0 ? static_cast<int32_t>(u) : static_cast<int32_t>(u) - (1 << size) + 1;
        if (size > 8 && r.next() == 0) return {QEV_ERR_ILLEGAL_CODE, true, static_cast<int16_t>(dc), pos, r.highest};
    }
    return {QEV_OK, true, static_cast<int16_t>(dc), r.pos, r.highest};
}

// ---------------------------------------------------------------- encoding

inline uint32_t clampedMagnitude(int32_t level) {
    const int32_t a = level < 0 ? -level : level;
    return static_cast<uint32_t>(std::min(a, 2047));
}

// The codes of (last, run, level), appended bit by bit.
inline void putTcoef(BitString& out, const CodeSet& set, uint32_t last, uint32_t run, int32_t level) {
    const uint32_t a = clampedMagnitude(level);
    const uint32_t sign = level < 0 ? 1u : 0u;
    const uint32_t lmax = set.lmax(last, run);
    if (const Code* c = set.find(last, run, a)) {
        out.putWord(c->word);
        out.putBit(sign);
    } else if (a <= 2 * lmax) {
        out.putWord(qev::kTcoefEscape);
        out.putBit(0);
        out.putWord(set.find(last, run, a - lmax)->word);
        out.putBit(sign);
    } else if (a <= set.lmax(last, 0) && run >= static_cast<uint32_t>(set.rmax(last, a)) + 1 &&
               run - static_cast<uint32_t>(set.rmax(last, a)) - 1 <= static_cast<uint32_t>(set.rmax(last, a))) {
        out.putWord(qev::kTcoefEscape);
        out.put(2, 2);
        out.putWord(set.find(last, run - static_cast<uint32_t>(set.rmax(last, a)) - 1, a)->word);
        out.putBit(sign);
    } else {
        out.putWord(qev::kTcoefEscape);
        out.put(3, 2);
        out.put(last, 1);
        out.put(run, 6);
        out.putBit(1);
        out.put(static_cast<uint32_t>(sign != 0 ? -static_cast<int32_t>(a) : static_cast<int32_t>(a)) & 0xFFFu, 12);
        out.putBit(1);
    }
}

inline void putRvlc(BitString& out, const CodeSet& set, uint32_t last, uint32_t run, int32_t level) {
    const uint32_t a = clampedMagnitude(level);
    const uint32_t sign = level < 0 ? 1u : 0u;
    if (const Code* c = set.find(last, run, a)) {
        out.putWord(c->word);
        out.putBit(sign);
        return;
    }
    out.put(1, 5);
    out.put(last, 1);
    out.put(run, 6);
    out.putBit(1);
    out.put(a, 11);
    out.putBit(1);
    out.put(0, 4);
    out.putBit(sign);
}

// The block's codes from the start position: the first min(count, nonzero)
// nonzero levels, the last with last = 1. False (nothing written) when the
// block has no nonzero level from the start on.
inline bool encodeBlock(BitString& out, const int16_t* block, const uint8_t* order, int32_t count, bool intra,
                        bool reversible, int32_t start) {
    const int32_t present = countNonzero(block, order, start);
    if (present == 0) return false;
    const int32_t n = std::min(count, present);
    const CodeSet& set = reversible ? codes().rvlc(intra) : codes().tcoef(intra);
    int32_t k = 0;
    uint32_t run = 0;
    for (int32_t p = start; p < 64 && k < n; ++p) {
        const int32_t level = block[order != nullptr ? order[p] : p];
        if (level == 0) {
            ++run;
            continue;
        }
        const uint32_t last = ++k == n ? 1u : 0u;
        if (reversible)
            putRvlc(out, set, last, run, level);
        else
            putTcoef(out, set, last, run, level);
        run = 0;
    }
    return true;
}

// The DC differential; false for |dc| above 4095.
inline bool encodeDc(BitString& out, int32_t dc, bool chroma) {
    const int32_t a = dc < 0 ? -dc : dc;
    if (a > 4095) return false;
    int size = 0;
    while ((a >> size) != 0) ++size;
    out.putWord((chroma ? qev::kDcSizeChromaCodes : qev::kDcSizeLumaCodes)[size].word);
    if (size > 0) out.put(static_cast<uint32_t>(dc > 0 ? dc : dc - 1) & ((1u << size) - 1u), size);
    if (size > 8) out.putBit(1);
    return true;
}

// ---------------------------------------------------------------- blocks

// A block of quantized levels as a transform of a natural residual gives
// them, in the order `order` (raster when null): nonzero levels thinning out
// along the scan, mostly of magnitude 1 to 3, some larger, a few beyond any
// table code. `next` returns uniform 32-bit values; density (0 to 100) sets
// how many levels the low positions hold.
template <typename Next>
void realisticBlock(Next&& next, int16_t* block, const uint8_t* order, uint32_t density) {
    for (int i = 0; i < 64; ++i) block[i] = 0;
    for (int p = 0; p < 64; ++p) {
        // The chance of a nonzero level halves every 8 positions.
        const uint32_t chance = (density * 655u) >> (p / 8);
        if (next() % 65536u >= chance) continue;
        const uint32_t pick = next() % 100u;
        int32_t magnitude = pick < 60 ? 1 : pick < 85 ? 2 + static_cast<int32_t>(next() % 2u)
                            : pick < 97 ? 4 + static_cast<int32_t>(next() % 24u)
                                        : 28 + static_cast<int32_t>(next() % 2020u);
        if (p > 0 && pick < 3) magnitude = static_cast<int32_t>(next() % 2047u) + 1;
        block[order != nullptr ? order[p] : p] = static_cast<int16_t>((next() & 1u) != 0 ? -magnitude : magnitude);
    }
}

}  // namespace qevtest::mpeg4
