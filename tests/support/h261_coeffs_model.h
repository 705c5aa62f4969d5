// A bit-by-bit model of the H.261 coefficient codes: a code tree of the
// TCOEFF list walked one bit at a time, the decoders, the inverse
// quantization and the encoders written step by step from their definitions.
// It reads only the code list (mpeg4/code_lists.h), never the library's
// generated tables. Plain C++, shared by the tests, benchmarks and fuzzing.
#pragma once

#include <cstdint>
#include <vector>

#include "mpeg4/code_lists.h"
#include "qevvc.h"
#include "support/mpeg4_coeffs_model.h"

namespace qevtest::h261 {

using mpeg4::BitReader;
using mpeg4::BitString;
using mpeg4::CodeTree;

// Tree leaves: 0..62 the list's codes, kEnd the end of block, kEscape the escape.
constexpr int kEnd = 63;
constexpr int kEscape = 64;

struct Codes {
    CodeTree tree;
    Codes() {
        for (int i = 0; i < 63; ++i) tree.add(qev::kH261TcoeffCodes[i].word, i);
        tree.add(qev::kH261EndOfBlock, kEnd);
        tree.add(qev::kH261Escape, kEscape);
    }
    // The list entry of (run, level magnitude), or null.
    static const qev::TcoefCodeEntry* find(uint32_t run, uint32_t level) {
        for (const auto& e : qev::kH261TcoeffCodes)
            if (e.run == run && e.level == level) return &e;
        return nullptr;
    }
};

inline const Codes& codes() {
    static const Codes c;
    return c;
}

// ---------------------------------------------------------------- decoding

// Status, last position, the bit position the cursor ends on, and the
// extent of the bits looked at.
using mpeg4::DecodeResult;

// H.261 inverse quantization of a level; qp 0 leaves the level as it is (the
// plain decoders).
inline int16_t dequantize(int32_t level, int32_t qp) {
    if (qp == 0 || level == 0) return static_cast<int16_t>(level);
    const int32_t magnitude = level < 0 ? -level : level;
    int32_t f = qp * (2 * magnitude + 1);
    if (qp % 2 == 0) f -= 1;
    if (level < 0) f = -f;
    return static_cast<int16_t>(f < -2048 ? -2048 : (f > 2047 ? 2047 : f));
}

// The TCOEFF codes of one block from scan position start (0 inter, 1 intra)
// into a block the caller has cleared, storing position p at order[p] (index
// p when order is null); qp nonzero stores the reconstructed values.
inline DecodeResult decodeTcoeffs(const uint8_t* base, int64_t pos, int32_t start, const uint8_t* order, int16_t* block,
                                  int32_t qp) {
    BitReader r(base, pos);
    int32_t p = start - 1;
    auto store = [&](int32_t at, int32_t level) { block[order != nullptr ? order[at] : at] = dequantize(level, qp); };
    if (start == 0 && r.bitAtPos(r.pos) == 1) {
        r.next();
        store(0, r.next() != 0 ? -1 : 1);
        p = 0;
    }
    for (;;) {
        int depth;
        const int i = codes().tree.walk(r, false, depth);
        if (i < 0) return {QEV_ERR_ILLEGAL_CODE, p, pos, r.lowest, r.highest};
        if (i == kEnd) return {QEV_OK, p, r.pos, r.lowest, r.highest};
        int32_t run, level;
        if (i == kEscape) {
            run = static_cast<int32_t>(r.read(6));
            const uint32_t l8 = r.read(8);
            if (l8 == 0 || l8 == 128) return {QEV_ERR_ILLEGAL_CODE, p, pos, r.lowest, r.highest};
            level = l8 >= 128 ? static_cast<int32_t>(l8) - 256 : static_cast<int32_t>(l8);
        } else {
            const qev::TcoefCodeEntry& c = qev::kH261TcoeffCodes[i];
            run = c.run;
            level = r.next() != 0 ? -static_cast<int32_t>(c.level) : static_cast<int32_t>(c.level);
        }
        if (p + run + 1 > 63) return {QEV_ERR_ILLEGAL_CODE, p, pos, r.lowest, r.highest};
        p += run + 1;
        store(p, level);
    }
}

// A whole decoder call: the block is cleared (the intra forms set coefficient
// 0 from the DC code, the plain decoder only when the code is allowed, the
// reconstruction after clearing). A forbidden DC code leaves the cursor; an
// AC error leaves it past the DC code. qp 0: the plain decoders.
inline DecodeResult decodeBlock(const uint8_t* base, int64_t pos, bool intra, const uint8_t* order, int16_t* block,
                                int32_t qp) {
    if (!intra) {
        for (int i = 0; i < 64; ++i) block[i] = 0;
        return decodeTcoeffs(base, pos, 0, order, block, qp);
    }
    BitReader r(base, pos);
    const uint32_t dc = r.read(8);
    if (dc == 0 || dc == 128) {
        if (qp != 0)
            for (int i = 0; i < 64; ++i) block[i] = 0;
        return {QEV_ERR_ILLEGAL_CODE, -1, pos, r.lowest, r.highest};
    }
    for (int i = 0; i < 64; ++i) block[i] = 0;
    DecodeResult res = decodeTcoeffs(base, pos + 8, 1, order, block, qp);
    if (qp == 0)
        block[0] = static_cast<int16_t>(dc == 255 ? 128 : dc);
    else
        block[0] = static_cast<int16_t>(dc == 255 ? 1024 : 8 * dc);
    if (res.status != QEV_OK) res.end = pos + 8;
    res.highest = res.highest > r.highest ? res.highest : r.highest;
    return res;
}

// ---------------------------------------------------------------- encoding

// Whether the encoders use a table code for (run, level magnitude).
inline bool tableCoded(uint32_t run, uint32_t level) {
    if (level == 1) return run <= 26;
    if (level == 2) return run <= 10;
    if (level >= 3 && level <= 5) return run + 2 * level < 12;
    return run == 0 && level <= 15;
}

inline int32_t clampLevel(int32_t level) { return level < -127 ? -127 : (level > 127 ? 127 : level); }

inline void putCode(BitString& out, uint32_t run, int32_t level) {
    const int32_t l = clampLevel(level);
    const uint32_t magnitude = static_cast<uint32_t>(l < 0 ? -l : l);
    if (tableCoded(run, magnitude)) {
        out.putWord(Codes::find(run, magnitude)->word);
        out.putBit(l < 0 ? 1 : 0);
        return;
    }
    out.putWord(qev::kH261Escape);
    out.put(run, 6);
    out.put(static_cast<uint32_t>(l) & 0xFFu, 8);
}

// The codes of a block; false (nothing written) when the call is refused with
// -11: a count outside 1..64, or an inter block with no nonzero level.
inline bool encodeBlock(BitString& out, const int16_t* block, const uint8_t* order, int32_t count, bool intra) {
    if (count < 1 || count > 64) return false;
    auto at = [&](int32_t p) -> int32_t { return block[order != nullptr ? order[p] : p]; };
    int32_t coded = 0, next = 0;
    if (intra) {
        int32_t dc = block[0];
        dc = dc < 1 ? 1 : (dc > 254 ? 254 : dc);
        out.put(dc == 128 ? 255u : static_cast<uint32_t>(dc), 8);
        coded = 1;
        next = 1;
    } else {
        bool any = false;
        for (int32_t p = 0; p < 64; ++p) any = any || at(p) != 0;
        if (!any) return false;
        if (at(0) != 0) {
            if (at(0) == 1 || at(0) == -1) {
                out.putBit(1);
                out.putBit(at(0) < 0 ? 1 : 0);
            } else {
                putCode(out, 0, at(0));
            }
            coded = 1;
            next = 1;
        }
    }
    for (int32_t p = next; p < 64 && coded < count; ++p) {
        if (at(p) == 0) continue;
        putCode(out, static_cast<uint32_t>(p - next), at(p));
        next = p + 1;
        ++coded;
    }
    out.putWord(qev::kH261EndOfBlock);
    return true;
}

}  // namespace qevtest::h261
