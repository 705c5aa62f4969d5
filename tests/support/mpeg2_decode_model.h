// Plain models of the MPEG-1/2 decoding functions, written from their
// formulas: the four block decoders (bit by bit, with the position of every
// bit they read), the MPEG-2 inverse quantization and the inverse DCT of
// transposed blocks; and a writer of block codes with the standard tables.
// Plain C++ (no test framework), shared by the tests, the benchmarks and the
// fuzzing targets.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "support/bit_writer.h"
#include "support/mpeg2_tables.h"

namespace qevtest::mpeg2 {

enum class Decoder { Mpeg1Intra, Mpeg2Intra, Mpeg1NonIntra, Mpeg2NonIntra };

constexpr bool isIntra(Decoder d) { return d == Decoder::Mpeg1Intra || d == Decoder::Mpeg2Intra; }
constexpr bool isMpeg2(Decoder d) { return d == Decoder::Mpeg2Intra || d == Decoder::Mpeg2NonIntra; }

constexpr int64_t signOf(int64_t v) { return (v > 0) - (v < 0); }
constexpr int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---------------------------------------------------------------- reading

// Bits of a word stream by absolute position (bit 31 of word 0 is position 0),
// remembering the furthest bit any read or peek reached.
class ModelReader {
public:
    ModelReader(const uint32_t* words, int64_t pos) : words_(words), pos(pos), reach(pos) {}
    uint32_t peek(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const int64_t p = pos + i;
            v = (v << 1) | ((words_[p >> 5] >> (31 - (p & 31))) & 1u);
        }
        reach = std::max(reach, pos + n);
        return v;
    }
    uint32_t read(int n) {
        const uint32_t v = peek(n);
        pos += n;
        return v;
    }

private:
    const uint32_t* words_;

public:
    int64_t pos;
    int64_t reach;  // one past the furthest bit read
};

constexpr uint32_t kEmptyEntry = 0x00F0F101u;
constexpr bool isEmptyEntry(uint32_t e) { return (e >> 8) == 0xF0F1u; }

// A table walk that reads the full width of each level. A leaf found in a
// level of width w that gives back g bits: valid when g <= w (or always, with
// anyGiveBack), the position then after the code; invalid (and the empty
// entry) with the position after every bit read. `after` gets the position
// after every bit read.
inline bool modelWalk(ModelReader& r, const uint32_t* table, uint32_t& entry, bool anyGiveBack, int64_t& after) {
    int width = static_cast<int>(table[0]);
    entry = table[1 + r.read(width)];
    while ((entry & 0x80u) != 0) {
        const uint32_t head = entry >> 8;
        width = static_cast<int>(table[head]);
        entry = table[head + 1 + r.read(width)];
    }
    after = r.pos;
    const int back = static_cast<int>(entry & 0xFFu);
    if (isEmptyEntry(entry) || (!anyGiveBack && back > width)) return false;
    r.pos -= back;
    return true;
}

// ---------------------------------------------------------------- block decoders

struct DecodeCall {
    Decoder kind = Decoder::Mpeg1Intra;
    const uint32_t* words = nullptr;  // the cursor is word 0, startBit
    int startBit = 31;
    const uint32_t* dcTable = nullptr;     // intra
    const uint32_t* firstTable = nullptr;  // non-intra
    const uint32_t* acTable = nullptr;
    const int32_t* scan = nullptr;
    int32_t qp = 1;
    const int16_t* weights = nullptr;  // null: 64 weights of 16 (MPEG-2 non-intra)
    uint16_t predictor = 0;
    int32_t dcShift = 0;
};

struct DecodeOutcome {
    int32_t status = 0;
    std::array<int16_t, 64> block{};
    bool lastWritten = false;
    int32_t last = 0;
    uint16_t predictor = 0;
    int64_t cursor = 0;  // absolute position after the call
    int64_t reach = 0;   // one past the furthest bit read
};

// The reconstructed value of level L at raster index k.
inline int16_t modelDequantize(Decoder kind, int64_t level, int64_t qp, int64_t weight) {
    const int64_t twice = isIntra(kind) ? 2 * level : 2 * level + signOf(level);
    const int64_t product = twice * qp * weight;
    if (isMpeg2(kind)) return static_cast<int16_t>(clamp64(product / 32, -2048, 2047));
    int64_t v = product / 16;
    if (v % 2 == 0) v -= signOf(v);
    return static_cast<int16_t>(clamp64(v, -2048, 2047));
}

// The run and level fields after an escape code.
inline void modelEscape(ModelReader& r, bool mpeg2, int32_t& run, int32_t& level) {
    run = static_cast<int32_t>(r.read(6));
    if (mpeg2) {
        const int32_t v = static_cast<int32_t>(r.read(12));
        level = v >= 2048 ? v - 4096 : v;
        return;
    }
    const int32_t b = static_cast<int32_t>(r.read(8));
    if ((b & 0x7F) != 0) {
        level = b >= 128 ? b - 256 : b;
    } else {
        const int32_t x = static_cast<int32_t>(r.read(8));
        level = b == 0 ? x : x - 256;
    }
}

inline DecodeOutcome modelDecode(const DecodeCall& c) {
    DecodeOutcome out;
    out.predictor = c.predictor;
    const int64_t start = 31 - c.startBit;
    ModelReader r(c.words, start);
    const bool mpeg2 = isMpeg2(c.kind);
    auto weightAt = [&](int k) -> int64_t { return c.weights != nullptr ? c.weights[k] : 16; };
    auto finish = [&](int32_t status) {
        out.status = status;
        out.cursor = r.pos;
        out.reach = r.reach;
        return out;
    };
    auto place = [&](int32_t p, int64_t level) {
        const int k = c.scan[p] & 63;
        out.block[static_cast<size_t>(k)] = modelDequantize(c.kind, level, c.qp, weightAt(k));
    };
    // The level of a leaf: bits 16-31 for MPEG-2 non-intra, bits 16-23 else.
    auto leafLevel = [&](uint32_t e) -> int32_t {
        if (c.kind == Decoder::Mpeg2NonIntra) return static_cast<int16_t>(e >> 16);
        const int32_t b = static_cast<int32_t>((e >> 16) & 0xFFu);
        return b >= 128 ? b - 256 : b;
    };

    int32_t p = 0;
    uint32_t entry = 0;
    int64_t after = 0;
    if (isIntra(c.kind)) {
        // The DC: the MPEG-1 size code is read as the single-code decoder
        // reads it (any give-back, but not before the start).
        const bool valid = modelWalk(r, c.dcTable, entry, !mpeg2, after);
        if (!valid) {
            r.pos = after;
            return finish(-74);
        }
        if (!mpeg2) {
            const int bitAfter = 31 - static_cast<int>(after & 31);
            const int back = static_cast<int>(entry & 0xFFu);
            if (back > 63 - bitAfter || r.pos < start) {
                r.pos = start;
                return finish(-74);
            }
        }
        const int32_t size = static_cast<int32_t>(entry) >> 8;
        if (size < 0 || size > 31) return finish(-74);
        int64_t diff = 0;
        if (size > 0) {
            const int64_t v = r.read(size);
            diff = (v >> (size - 1)) != 0 ? v : v + 1 - (int64_t{1} << size);
        }
        if (!mpeg2) {
            const uint16_t dc = static_cast<uint16_t>(static_cast<uint64_t>(c.predictor + 8 * diff));
            out.predictor = dc;
            out.block[0] = static_cast<int16_t>(dc);
        } else {
            const uint16_t level = static_cast<uint16_t>(static_cast<uint64_t>(c.predictor + diff));
            out.predictor = level;
            const int64_t shifted = int64_t{static_cast<int16_t>(level)} * (int64_t{1} << (c.dcShift & 31));
            out.block[0] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(shifted)));
        }
    } else {
        int32_t run = 0, level = 0;
        if (r.peek(1) == 1) {
            level = r.read(2) == 3 ? -1 : 1;
        } else {
            if (!modelWalk(r, c.firstTable, entry, false, after)) {
                r.pos = after;
                return finish(-74);
            }
            run = static_cast<int32_t>((entry >> 8) & 0xFFu);
            if (run == 255)
                modelEscape(r, mpeg2, run, level);
            else
                level = leafLevel(entry);
        }
        if (run > 63) return finish(-74);
        p = run;
        place(p, level);
    }

    for (;;) {
        if (!modelWalk(r, c.acTable, entry, false, after)) {
            r.pos = after;
            return finish(-74);
        }
        int32_t run = static_cast<int32_t>((entry >> 8) & 0xFFu), level = 0;
        if (run == 254) break;
        if (run == 255)
            modelEscape(r, mpeg2, run, level);
        else
            level = leafLevel(entry);
        p += run + 1;
        if (p > 63) return finish(-74);
        place(p, level);
    }
    if (mpeg2) {
        int64_t sum = 0;
        for (int16_t v : out.block) sum += v;
        if (sum % 2 == 0) {
            const int16_t v = out.block[63];
            out.block[63] = static_cast<int16_t>(static_cast<uint16_t>(v % 2 != 0 ? v - 1 : v + 1));
        }
        if (c.kind == Decoder::Mpeg2NonIntra && p == 0) p = 1;
    }
    out.lastWritten = true;
    out.last = p;
    return finish(0);
}

// ---------------------------------------------------------------- block writer

// A coded coefficient: the zeros before it in scan order, its level, and
// whether it is written as an escape even where the table has a code.
struct CodedCoefficient {
    int run;
    int level;
    bool escape;
};

struct BlockCode {
    int dcSize = 0;         // intra: 0 to 11
    uint32_t dcBits = 0;    // intra: the differential's dcSize bits
    std::vector<CodedCoefficient> coefficients;
    bool endOfBlock = true;
};

inline bool escapeLevelFits(bool mpeg2, int level) {
    return mpeg2 ? level >= -2048 && level <= 2047 : level >= -256 && level <= 255;
}

inline void putEscape(BitWriter& w, const std::vector<SpecRecord>& ac, bool mpeg2, int run, int level) {
    const SpecRecord* esc = findRunLevelRecord(ac, 255, 0);
    w.put(esc->code, esc->length);
    w.put(static_cast<uint32_t>(run), 6);
    if (mpeg2) {
        w.put(static_cast<uint32_t>(level) & 0xFFFu, 12);
    } else if (level >= -127 && level <= 127 && level != 0) {
        w.put(static_cast<uint32_t>(level) & 0xFFu, 8);
    } else {
        w.put(level < 0 ? 0x80u : 0x00u, 8);
        w.put(static_cast<uint32_t>(level < 0 ? level + 256 : level), 8);
    }
}

// Writes one block: the DC size code and differential (intra), each
// coefficient (a non-intra block's first (0, +-1) in the short form 1s), and
// the end-of-block code.
inline void writeBlock(BitWriter& w, Decoder kind, const std::vector<SpecRecord>& dc,
                       const std::vector<SpecRecord>& ac, const BlockCode& b) {
    const bool mpeg2 = isMpeg2(kind);
    if (isIntra(kind)) {
        for (const SpecRecord& r : dc)
            if (r.first == b.dcSize) w.put(r.code, r.length);
        w.put(b.dcBits, b.dcSize);
    }
    for (size_t i = 0; i < b.coefficients.size(); ++i) {
        const CodedCoefficient& c = b.coefficients[i];
        if (!isIntra(kind) && i == 0 && c.run == 0 && (c.level == 1 || c.level == -1) && !c.escape) {
            w.put(c.level < 0 ? 3u : 2u, 2);
            continue;
        }
        const SpecRecord* r = c.escape ? nullptr : findRunLevelRecord(ac, c.run, c.level);
        if (r != nullptr)
            w.put(r->code, r->length);
        else
            putEscape(w, ac, mpeg2, c.run, c.level);
    }
    if (b.endOfBlock) {
        const SpecRecord* eob = findRunLevelRecord(ac, 254, 0);
        w.put(eob->code, eob->length);
    }
}

// A random block that decodes without error: mostly short runs and small
// levels, some large levels and forced escapes; DC sizes 0 to 11. `next`
// returns uniform 32-bit values; density (0 to 100) sets how many coefficients.
template <typename Next>
BlockCode randomBlockCode(Next&& next, Decoder kind, int density) {
    BlockCode b;
    const bool mpeg2 = isMpeg2(kind);
    if (isIntra(kind)) {
        b.dcSize = static_cast<int>(next() % 12);
        b.dcBits = b.dcSize == 0 ? 0 : next() & ((1u << b.dcSize) - 1);
    }
    const int wanted = static_cast<int>(next() % 64) * density / 100 + (isIntra(kind) ? 0 : 1);
    int p = isIntra(kind) ? 0 : -1;
    for (int i = 0; i < wanted; ++i) {
        const uint32_t pick = next() % 16;
        int run = pick < 10 ? static_cast<int>(next() % 3) : static_cast<int>(next() % 64);
        if (p + run + 1 > 63) run = 63 - p - 1;
        if (run < 0) break;
        const uint32_t size = next() % 16;
        int level = size < 8 ? 1 : (size < 13 ? 1 + static_cast<int>(next() % 40) : 1 + static_cast<int>(next() % (mpeg2 ? 2048 : 256)));
        if ((next() & 1) != 0) level = -level;
        if (!escapeLevelFits(mpeg2, level)) level = mpeg2 ? 2047 : 255;
        b.coefficients.push_back({run, level, next() % 16 == 0});
        p += run + 1;
        if (p >= 63) break;
    }
    return b;
}

// ---------------------------------------------------------------- MPEG-2 inverse quantization

// Intra: c Q W / 16 for k = 1..63; non-intra: (2c + sign c) Q W / 32 (W = 16
// without a matrix); exact, truncated toward zero, saturated to -2048..2047;
// then mismatch control by the sum of the 64 values.
inline void modelQuantInv(int16_t* block, int32_t qp, const int16_t* weights, bool intra) {
    const int64_t q = static_cast<int16_t>(qp);
    for (int k = intra ? 1 : 0; k < 64; ++k) {
        const int64_t c = block[k];
        const int64_t w = weights != nullptr ? weights[k] : 16;
        const int64_t v = intra ? c * q * w / 16 : (2 * c + signOf(c)) * q * w / 32;
        block[k] = static_cast<int16_t>(clamp64(v, -2048, 2047));
    }
    int64_t sum = 0;
    for (int k = 0; k < 64; ++k) sum += block[k];
    if (sum % 2 == 0) block[63] = static_cast<int16_t>(static_cast<uint16_t>(block[63] % 2 != 0 ? block[63] - 1 : block[63] + 1));
}

// ---------------------------------------------------------------- inverse DCT of transposed blocks

inline constexpr uint32_t kCos[8] = {0, 64276, 60547, 54491, 46340, 36409, 25079, 12785};

// The one-dimensional kernel in 32-bit arithmetic that wraps.
inline void modelIdctKernel(const int32_t xin[8], uint32_t y[8]) {
    uint32_t x[8];
    for (int i = 0; i < 8; ++i) x[i] = static_cast<uint32_t>(xin[i]);
    const uint32_t* c = kCos;
    const uint32_t a0 = c[4] * (x[0] + x[4]), a1 = c[4] * (x[0] - x[4]);
    const uint32_t b0 = c[2] * x[2] + c[6] * x[6], b1 = c[6] * x[2] - c[2] * x[6];
    const uint32_t e0 = a0 + b0, e3 = a0 - b0, e1 = a1 + b1, e2 = a1 - b1;
    const uint32_t o0 = c[1] * x[1] + c[3] * x[3] + c[5] * x[5] + c[7] * x[7];
    const uint32_t o1 = c[3] * x[1] - c[7] * x[3] - c[1] * x[5] - c[5] * x[7];
    const uint32_t o2 = c[5] * x[1] - c[1] * x[3] + c[7] * x[5] + c[3] * x[7];
    const uint32_t o3 = c[7] * x[1] - c[5] * x[3] + c[3] * x[5] - c[1] * x[7];
    y[0] = e0 + o0, y[7] = e0 - o0, y[1] = e1 + o1, y[6] = e1 - o1;
    y[2] = e2 + o2, y[5] = e2 - o2, y[3] = e3 + o3, y[4] = e3 - o3;
}

inline int32_t shiftWrapped(uint32_t v, uint32_t rounding, int shift) {
    return static_cast<int32_t>(v + rounding) >> shift;
}

// The 64 samples (row r, column n at 8r + n) of one block by its count.
inline std::array<int32_t, 64> modelIdct(const int16_t* s, int32_t count, bool wide) {
    std::array<int32_t, 64> out{};
    auto clampSample = [wide](int32_t v) { return wide ? std::max(std::min(v, 255), -256) : std::clamp(v, 0, 255); };
    if (count <= 0) {
        const int32_t d = wide && count < 0 ? 0 : clampSample(s[0] / 8);
        out.fill(d);
        return out;
    }
    const bool reduced = count < 10;
    int32_t t[8][8];
    for (int v = 0; v < 8; ++v) {
        int32_t x[8];
        uint32_t y[8];
        for (int u = 0; u < 8; ++u) x[u] = reduced && (u > 3 || v > 3) ? 0 : s[8 * u + v];
        modelIdctKernel(x, y);
        for (int n = 0; n < 8; ++n) t[v][n] = shiftWrapped(y[n], 32768, 16);
    }
    for (int n = 0; n < 8; ++n) {
        int32_t x[8];
        uint32_t y[8];
        for (int v = 0; v < 8; ++v) x[v] = t[v][n];
        modelIdctKernel(x, y);
        for (int r = 0; r < 8; ++r) out[static_cast<size_t>(8 * r + n)] = clampSample(shiftWrapped(y[r], 163840, 18));
    }
    return out;
}

}  // namespace qevtest::mpeg2
