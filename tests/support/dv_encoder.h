// A test-side DV and DV100 segment encoder: blocks given as a header and a
// list of (run, amplitude) pairs are written with the DV AC code (the code
// lists of mpeg2dv/dv_code_list.h), and the five macroblocks are packed into a
// 400-byte segment the way the three decoding passes read it back: each block
// in its own area, what overflows into the spare bits of the same macroblock
// (blocks in order, each continuing where the one before it ended), then into
// the spare bits left in the whole segment. Plain C++ (no test framework),
// shared by the tests, the benchmarks and the fuzzing targets.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "mpeg2dv/dv_code_list.h"
#include "support/dv_segment_model.h"

namespace qevtest::dv {

using Bits = std::vector<uint8_t>;  // one bit per element, in stream order

inline void putBits(Bits& out, uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>((value >> i) & 1u));
}
inline void putWord(Bits& out, const qev::CodeWord& w) { putBits(out, w.code, w.length); }

// The table code of (run, amplitude) without its sign, or null.
inline const qev::CodeWord* findAcCode(int run, int amplitude) {
    for (const qev::DvAcCode& c : qev::kDvAcCodes)
        if (c.run == run && c.amplitude == amplitude) return &c.word;
    return nullptr;
}

// A zero-run code of advance n (1 to 64): the short forms for 1 to 6, else
// the 6-bit form. It writes a 0 where it ends.
inline void putZeroRun(Bits& out, int n) {
    if (n <= 6) putWord(out, qev::kDvZeroRunCodes[n - 1].word);
    else {
        putWord(out, qev::kDvZeroRunPrefix);
        putBits(out, static_cast<uint32_t>(n - 1), qev::kDvZeroRunBits);
    }
}
inline void putEscape(Bits& out, int amplitude, bool negative) {
    putWord(out, qev::kDvEscapePrefix);
    putBits(out, static_cast<uint32_t>(amplitude), qev::kDvEscapeAmplitudeBits);
    out.push_back(negative ? 1 : 0);
}
inline void putEndOfBlock(Bits& out) { putWord(out, qev::kDvEndOfBlock.word); }

// The codes of `run` zeros then a coefficient of the signed amplitude
// (|amplitude| 1 to 255): the table code when there is one, else a zero run
// followed by the run-0 code or the escape.
inline void putRunAmplitude(Bits& out, int run, int amplitude) {
    const int a = std::abs(amplitude);
    if (const qev::CodeWord* w = findAcCode(run, a)) {
        putWord(out, *w);
        out.push_back(amplitude < 0 ? 1 : 0);
        return;
    }
    if (run > 0) putZeroRun(out, run);
    if (const qev::CodeWord* w = findAcCode(0, a)) {
        putWord(out, *w);
        out.push_back(amplitude < 0 ? 1 : 0);
    } else {
        putEscape(out, a, amplitude < 0);
    }
}

// One block: its header fields and its AC coefficients as (run, amplitude)
// pairs in scan order (the runs may reach at most position 63 in all).
struct BlockSpec {
    int dc = 0;  // -256..255
    int mode = 0;
    int cls = 0;
    std::vector<std::pair<int, int>> ac;
};

// The block's bits: the 12-bit header, the AC codes and the end of block.
inline Bits blockBits(const BlockSpec& b) {
    Bits out;
    putBits(out, static_cast<uint32_t>(b.dc) & 0x1FFu, 9);
    putBits(out, static_cast<uint32_t>(b.mode & 1), 1);
    putBits(out, static_cast<uint32_t>(b.cls & 3), 2);
    for (const auto& [run, amplitude] : b.ac) putRunAmplitude(out, run, amplitude);
    putEndOfBlock(out);
    return out;
}

// The coefficients the decoders give for the block (coefficient 0 and the
// positions its codes reach; the rest zero), for the given scan.
inline std::array<int16_t, 64> decodedBlock(const BlockSpec& b, bool scan248) {
    std::array<int16_t, 64> c{};
    c[0] = static_cast<int16_t>(static_cast<uint16_t>((static_cast<uint32_t>(b.dc) & 0x1FFu) << 7));
    int p = 0;
    for (const auto& [run, amplitude] : b.ac) {
        p += run + 1;
        c[static_cast<size_t>(scanIndex(scan248, p))] = static_cast<int16_t>(64 * amplitude);
    }
    return c;
}
// The scan position of the block's last coefficient.
inline int lastPosition(const BlockSpec& b) {
    int p = 0;
    for (const auto& pr : b.ac) p += pr.first + 1;
    return p;
}

// A random block for tests and benchmarks: up to `coefficients` AC
// coefficients with short runs, now and then a longer one, and mostly small
// amplitudes (60 % 1, 25 % 2-4, 12 % 5-22, 3 % up to 255: escapes). next()
// gives random 32-bit values.
template <typename Next>
BlockSpec randomBlock(Next&& next, int coefficients, int mode = 0) {
    BlockSpec b;
    b.dc = static_cast<int>(next() % 512) - 256;
    b.mode = mode;
    b.cls = static_cast<int>(next() % 4);
    int p = 0;
    for (int i = 0; i < coefficients; ++i) {
        const uint32_t r = next();
        const int run = (r & 3) == 0 ? static_cast<int>((r >> 2) % 16) : static_cast<int>((r >> 2) % 3);
        const uint32_t pick = (r >> 8) % 64;
        int amplitude = pick < 38 ? 1 : pick < 54 ? 2 + static_cast<int>((r >> 14) % 3)
                      : pick < 62 ? 5 + static_cast<int>((r >> 14) % 18) : 23 + static_cast<int>((r >> 14) % 233);
        if (p + run + 1 > 63) break;
        p += run + 1;
        if ((r >> 31) != 0) amplitude = -amplitude;
        b.ac.emplace_back(run, amplitude);
    }
    return b;
}

struct MacroblockSpec {
    uint8_t head[4] = {0, 0, 0, 0};  // bytes 0-3; the low 4 bits of byte 3 are QNO
    BlockSpec blocks[8];
};

struct Segment {
    std::array<uint8_t, kSegmentBytes> bytes{};
    bool complete = false;  // every block's bits found room
};

// Packs the bits of every block (header included, 30 or 40 strings in block
// order) and the first four bytes of each macroblock into a segment; spare
// bits that no block needs are `fill` bits.
inline Segment packSegmentBits(bool dv100, const uint8_t (&heads)[kMacroblocks][4], const std::vector<Bits>& blockBits,
                               uint32_t fill = 1) {
    const int nb = blocksPerMacroblock(dv100);
    Segment seg;
    std::vector<int> bits(kSegmentBytes * 8, -1);  // -1: not written
    struct Pending {
        const Bits* bits;
        size_t next;
    };
    struct Area {
        int pos, end;
    };
    // Writes the pending blocks' bits into the areas in order, each block going
    // on where the one before it ended; an area is opened when a bit needs it.
    // Returns the index of the first block left unfinished.
    auto spill = [&bits](std::vector<Pending>& blocks, std::vector<Area>& areas, size_t& areaAt) {
        for (size_t b = 0; b < blocks.size(); ++b) {
            Pending& p = blocks[b];
            while (p.next < p.bits->size()) {
                while (areaAt < areas.size() && areas[areaAt].pos == areas[areaAt].end) ++areaAt;
                if (areaAt == areas.size()) return b;
                bits[static_cast<size_t>(areas[areaAt].pos++)] = (*p.bits)[p.next++];
            }
        }
        return blocks.size();
    };

    std::vector<Pending> segmentPending;
    std::vector<Area> segmentSpare;
    for (int m = 0; m < kMacroblocks; ++m) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 8; ++j)
                bits[static_cast<size_t>(8 * (m * kMacroblockBytes + i) + j)] = (heads[m][i] >> (7 - j)) & 1;
        std::vector<Pending> pending;
        std::vector<Area> spare;
        for (int k = 0; k < nb; ++k) {
            const Bits& b = blockBits[static_cast<size_t>(m * nb + k)];
            const int begin = areaBeginBit(dv100, m, k), end = areaEndBit(dv100, m, k);
            const size_t inArea = std::min(b.size(), static_cast<size_t>(end - begin));
            for (size_t i = 0; i < inArea; ++i) bits[static_cast<size_t>(begin) + i] = b[i];
            if (inArea < b.size()) pending.push_back({&b, inArea});
            else if (begin + static_cast<int>(inArea) < end) spare.push_back({begin + static_cast<int>(inArea), end});
        }
        size_t areaAt = 0;
        const size_t firstLeft = spill(pending, spare, areaAt);
        segmentPending.insert(segmentPending.end(), pending.begin() + static_cast<ptrdiff_t>(firstLeft), pending.end());
        for (; areaAt < spare.size(); ++areaAt)
            if (spare[areaAt].pos < spare[areaAt].end) segmentSpare.push_back(spare[areaAt]);
    }
    size_t areaAt = 0;
    seg.complete = spill(segmentPending, segmentSpare, areaAt) == segmentPending.size();
    for (size_t q = 0; q < bits.size(); ++q) {
        const uint32_t bit = bits[q] < 0 ? (fill & 1u) : static_cast<uint32_t>(bits[q]);
        if (bit != 0) seg.bytes[q / 8] |= static_cast<uint8_t>(0x80u >> (q % 8));
    }
    return seg;
}

// Packs five macroblocks of block specs (the first 6 or 8 blocks of each).
inline Segment packSegment(bool dv100, const MacroblockSpec (&mbs)[kMacroblocks], uint32_t fill = 1) {
    uint8_t heads[kMacroblocks][4];
    std::vector<Bits> blocks;
    for (int m = 0; m < kMacroblocks; ++m) {
        for (int i = 0; i < 4; ++i) heads[m][i] = mbs[m].head[i];
        for (int k = 0; k < blocksPerMacroblock(dv100); ++k) blocks.push_back(blockBits(mbs[m].blocks[k]));
    }
    return packSegmentBits(dv100, heads, blocks, fill);
}

}  // namespace qevtest::dv
