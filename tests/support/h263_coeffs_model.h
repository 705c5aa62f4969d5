// A bit-by-bit model of the H.263 coefficient codes and of the
// reconstruction of a level: code trees walked one bit at a time, escapes
// read field by field, blocks written one bit at a time. It reads only the
// code lists (mpeg4/code_lists.h), never the library's generated tables.
// Plain C++ (no test framework), shared by the tests, the benchmarks and the
// fuzzing targets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mpeg4/code_lists.h"
#include "qevvc.h"
#include "support/mpeg4_coeffs_model.h"

namespace qevtest::h263 {

using qevtest::mpeg4::BitReader;
using qevtest::mpeg4::BitString;
using qevtest::mpeg4::CodeSet;
using qevtest::mpeg4::DecodeResult;

// ---------------------------------------------------------------- code sets

struct Codes {
    CodeSet ordinary = CodeSet::tcoef(qev::kInterTcoefCodes);
    CodeSet advIntra = CodeSet::tcoef(qev::kH263AdvIntraTcoefCodes);
    const CodeSet& table(bool isAdvIntra) const { return isAdvIntra ? advIntra : ordinary; }
};

inline const Codes& codes() {
    static const Codes c;
    return c;
}

// ---------------------------------------------------------------- decoding

// One code; false on an illegal code.
inline bool readH263Tcoef(BitReader& r, const CodeSet& set, bool modQuant, uint32_t& last, uint32_t& run, int32_t& level) {
    int depth;
    const int i = set.tree().walk(r, false, depth);
    if (i < 0) return false;
    const qevtest::mpeg4::Code& c = set.codes()[static_cast<size_t>(i)];
    if (c.level != 0) {
        last = c.last;
        run = c.run;
        level = r.next() != 0 ? -static_cast<int32_t>(c.level) : static_cast<int32_t>(c.level);
        return true;
    }
    // Escape: LAST, RUN (6), LEVEL (8, two's complement).
    last = r.read(1);
    run = r.read(6);
    const uint32_t l8 = r.read(8);
    level = l8 >= 128 ? static_cast<int32_t>(l8) - 256 : static_cast<int32_t>(l8);
    if (level == 0) return false;
    if (level == -128) {
        if (!modQuant) return false;
        // EXTENDED-LEVEL: u (5 bits), then h (6 bits, two's complement); 32 h + u.
        const int32_t u = static_cast<int32_t>(r.read(5));
        const uint32_t h6 = r.read(6);
        const int32_t h = h6 >= 32 ? static_cast<int32_t>(h6) - 64 : static_cast<int32_t>(h6);
        level = 32 * h + u;
    }
    return true;
}

// Decodes one block from bit position pos into a block that the caller has
// prepared, calling store(index, level) for each level, from scan position
// `start`. On an error the last position is the position before the failing
// code.
template <typename Store>
DecodeResult decodeWith(const uint8_t* base, int64_t pos, bool advIntra, bool modQuant, int32_t start,
                        const uint8_t* order, Store&& store) {
    const CodeSet& set = codes().table(advIntra);
    BitReader r(base, pos);
    int32_t p = start - 1;
    for (;;) {
        uint32_t last, run;
        int32_t level;
        if (!readH263Tcoef(r, set, modQuant, last, run, level)) return {QEV_ERR_ILLEGAL_CODE, p, pos, r.lowest, r.highest};
        if (p + static_cast<int32_t>(run) + 1 > 63) return {QEV_ERR_ILLEGAL_CODE, p, pos, r.lowest, r.highest};
        p += static_cast<int32_t>(run) + 1;
        store(order != nullptr ? order[p] : p, level);
        if (last != 0) return {QEV_OK, p, r.pos, r.lowest, r.highest};
    }
}

inline DecodeResult decode(const uint8_t* base, int64_t pos, bool advIntra, bool modQuant, int32_t start,
                           const uint8_t* order, int16_t* block) {
    return decodeWith(base, pos, advIntra, modQuant, start, order,
                      [block](int index, int32_t level) { block[index] = static_cast<int16_t>(level); });
}

// The INTRADC code at bit position pos: status and level (written when 0).
struct DcResult {
    StatusCode status;
    int16_t level;
};

inline DcResult decodeDc(const uint8_t* base, int64_t pos) {
    BitReader r(base, pos);
    const uint32_t code = r.read(8);
    if (code == 0 || code == 128) return {QEV_ERR_ILLEGAL_CODE, 0};
    return {QEV_OK, static_cast<int16_t>(code == 255 ? 128 : code)};
}

// ---------------------------------------------------------------- reconstruction

// The reconstruction of a level L with QP (clause 6.2.1 of H.263 with the
// advanced intra and modified quantization rules), in wide arithmetic:
// |REC| = QP (2 |L| + 1) for odd QP, QP (2 |L| + 1) - 1 for even QP, with the
// sign of L, 0 for L = 0; in the advanced intra mode |REC| = 2 QP |L|. Without
// modified quantization the inter and normal intra results are clamped to
// -2048..2047; every result is then saturated to 16 bits.
inline int16_t reconstructLevel(int32_t level, int32_t qp, bool advIntra, bool modQuant) {
    if (level == 0) return 0;
    const int64_t magnitude = level < 0 ? -static_cast<int64_t>(level) : level;
    int64_t rec = advIntra ? 2 * qp * magnitude : qp * (2 * magnitude + 1) - (qp % 2 == 0 ? 1 : 0);
    if (level < 0) rec = -rec;
    if (!advIntra && !modQuant) rec = std::clamp<int64_t>(rec, -2048, 2047);
    return static_cast<int16_t>(std::clamp<int64_t>(rec, -32768, 32767));
}

// ---------------------------------------------------------------- encoding

// The codes of (last, run, level), the level clamped to -127..127, or with
// modified quantization to -1024..1023.
inline void putEvent(BitString& out, const CodeSet& set, bool modQuant, uint32_t last, uint32_t run, int32_t level) {
    const int32_t v = modQuant ? std::clamp(level, -1024, 1023) : std::clamp(level, -127, 127);
    const uint32_t magnitude = static_cast<uint32_t>(v < 0 ? -v : v);
    if (const qevtest::mpeg4::Code* c = set.find(last, run, magnitude)) {
        out.putWord(c->word);
        out.putBit(v < 0 ? 1u : 0u);
        return;
    }
    out.putWord(qev::kTcoefEscape);
    out.put(last, 1);
    out.put(run, 6);
    if (magnitude >= 128) {
        out.put(0x80, 8);
        const int32_t h = v >= 0 ? v / 32 : -((-v + 31) / 32);  // floor(v / 32)
        out.put(static_cast<uint32_t>(v - 32 * h), 5);
        out.put(static_cast<uint32_t>(h) & 63u, 6);
        return;
    }
    out.put(static_cast<uint32_t>(v) & 255u, 8);
}

// The codes of a block from the start position: the first min(count,
// nonzero) nonzero levels, the last with LAST 1. False (nothing written) when
// no level from the start on is nonzero.
inline bool encodeBlock(BitString& out, const int16_t* block, const uint8_t* order, uint32_t count, bool advIntra,
                        bool modQuant, int32_t start) {
    const int32_t present = qevtest::mpeg4::countNonzero(block, order, start);
    if (present == 0) return false;
    const int32_t n = std::min(static_cast<int32_t>(std::min<uint32_t>(count, 64)), present);
    const CodeSet& set = codes().table(advIntra);
    int32_t k = 0;
    uint32_t run = 0;
    for (int32_t p = start; p < 64 && k < n; ++p) {
        const int32_t level = block[order != nullptr ? order[p] : p];
        if (level == 0) {
            ++run;
            continue;
        }
        putEvent(out, set, modQuant, ++k == n ? 1u : 0u, run, level);
        run = 0;
    }
    return true;
}

// The INTRADC code of a value clamped to 1..254.
inline void encodeDc(BitString& out, int32_t dc) {
    const int32_t v = std::clamp(dc, 1, 254);
    out.put(v == 128 ? 255u : static_cast<uint32_t>(v), 8);
}

}  // namespace qevtest::h263
