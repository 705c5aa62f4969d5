// H.263 TCOEF and INTRADC encoding at a byte bit cursor.
//
// The block's nonzero levels are first gathered into a 64-bit mask in scan
// order (scan_mask.h), which also counts them; the codes are then written for
// the set bits only, with one offset lookup and one code read each.
#include "mpeg4/bit_cursor.h"
#include "mpeg4/h263_tables.h"
#include "mpeg4/scan_mask.h"
#include "mpeg4/scan_tables.h"
#include "qevvc/h263_coeffs.h"

namespace qev {
namespace {

// One event. The level is first clamped to what its escape can carry:
// -127..127 for the plain escape (8 bits, -128 being forbidden), -1024..1023
// with modified quantization (the extended escape's 11 bits).
template <bool ModQuant>
QEV_CURSOR_INLINE void putEvent(ByteBitWriter& w, const H263TcoefEncodeDescriptor& d, uint32_t last, uint32_t run,
                                int32_t level) {
    constexpr int32_t kLow = ModQuant ? -1024 : -127, kHigh = ModQuant ? 1023 : 127;
    const int32_t v = level < kLow ? kLow : level > kHigh ? kHigh : level;
    const uint32_t negative = v < 0 ? 1u : 0u;
    const uint32_t magnitude = static_cast<uint32_t>(v < 0 ? -v : v);
    const bool hasRun = last == 0 ? run <= d.maxRunLast0 : static_cast<int32_t>(run) <= d.maxRunLast1;
    if (hasRun) {
        const uint32_t first = last == 0 ? d.levelOffsetsLast0[run] : static_cast<uint32_t>(d.levelOffsetsLast1[run]);
        const uint32_t end = last == 0 ? d.levelOffsetsLast0[run + 1] : static_cast<uint32_t>(d.levelOffsetsLast1[run + 1]);
        const uint32_t i = first + magnitude - 1;
        if (i < end) {
            w.put(d.codes[2 * i] | negative, d.codes[2 * i + 1]);
            return;
        }
    }
    // Escape: 0000011, LAST, RUN (6 bits), LEVEL (8 bits); with modified
    // quantization LEVEL 10000000 and then the level's bits 4..0 and 10..5.
    const uint32_t head = (3u << 15) | (last << 14) | (run << 8);
    const uint32_t bits = static_cast<uint32_t>(v);
    if (ModQuant && magnitude >= 128) {
        w.put(head | 128u, 22);
        w.put(((bits & 31u) << 6) | ((bits >> 5) & 63u), 11);
        return;
    }
    w.put(head | (bits & 255u), 22);
}

// Writes the first `count` nonzero levels of `mask` (bit p: scan position p,
// none below start), the last with LAST 1.
template <bool ModQuant>
void encodeLevels(const int16_t* pCoeffs, const uint8_t* order, uint64_t mask, uint32_t count, uint32_t start,
                  const H263TcoefEncodeDescriptor& d, uint8_t** ppBitStream, uint32_t* pBitOffset) {
    ByteBitWriter w = ownOpenWriter(ppBitStream, pBitOffset);
    uint32_t next = start;  // the position a RUN of 0 would code
    for (uint32_t k = 1; k <= count; ++k) {
        const uint32_t p = static_cast<uint32_t>(__builtin_ctzll(mask));
        mask &= mask - 1;
        putEvent<ModQuant>(w, d, k == count ? 1u : 0u, p - next, pCoeffs[order[p]]);
        next = p + 1;
    }
    ownCloseWriter(w, ppBitStream, pBitOffset);
}

using LevelEncoder = void (*)(const int16_t*, const uint8_t*, uint64_t, uint32_t, uint32_t,
                              const H263TcoefEncodeDescriptor&, uint8_t**, uint32_t*);

// By modified quantization.
constexpr LevelEncoder kLevelEncoders[2] = {encodeLevels<false>, encodeLevels<true>};

StatusCode encodeCoeffs(const int16_t* pCoeffs, uint8_t** ppBitStream, uint32_t* pBitOffset, uint32_t count,
                        const H263TcoefEncodeDescriptor& d, uint32_t start, int32_t modQuant, int32_t scan) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || pCoeffs == nullptr || *ppBitStream == nullptr)
        return QEV_ERR_NULL_PTR;
    if (const StatusCode s = ownCheckCursorOffset(pBitOffset); s != QEV_OK) return s;
    if (count < 1 || count > 64) return QEV_ERR_RANGE;
    const uint8_t* order = ownScanOrder(scan_codes::kH263Coding, scan);
    // Every scan begins at raster index 0, so position 0 is bit 0 in any order.
    const uint64_t mask = ownNonzeroScanMask(pCoeffs, order) & (start != 0 ? ~uint64_t{1} : ~uint64_t{0});
    if (mask == 0) return QEV_ERR_RANGE;
    // A count above the real number of levels is taken as that number, so that
    // the final level carries LAST 1.
    const uint32_t present = static_cast<uint32_t>(__builtin_popcountll(mask));
    kLevelEncoders[modQuant != 0](pCoeffs, order != nullptr ? order : kRasterOrder8x8, mask,
                                  count < present ? count : present, start, d, ppBitStream, pBitOffset);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviEncodeCoeffsInter_H263_16s1u(const int16_t* pCoeffs, uint8_t** ppBitStream, uint32_t* pBitOffset,
                                            uint32_t count, int32_t modQuant, int32_t scan) {
    return encodeCoeffs(pCoeffs, ppBitStream, pBitOffset, count, H263TcoefEncodeTable, 0, modQuant, scan);
}

StatusCode qeviEncodeCoeffsIntra_H263_16s1u(const int16_t* pCoeffs, uint8_t** ppBitStream, uint32_t* pBitOffset,
                                            uint32_t count, int32_t advIntra, int32_t modQuant, int32_t scan) {
    if (advIntra != 0)
        return encodeCoeffs(pCoeffs, ppBitStream, pBitOffset, count, H263AdvIntraTcoefEncodeTable, 0, modQuant, scan);
    return encodeCoeffs(pCoeffs, ppBitStream, pBitOffset, count, H263TcoefEncodeTable, 1, modQuant, scan);
}

// The value is clamped to 1..254, the levels the code carries besides 128,
// which goes out as 255.
StatusCode qeviEncodeDCIntra_H263_16s1u(int16_t dc, uint8_t** ppBitStream, uint32_t* pBitOffset) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || *ppBitStream == nullptr) return QEV_ERR_NULL_PTR;
    if (const StatusCode s = ownCheckCursorOffset(pBitOffset); s != QEV_OK) return s;
    const int32_t v = dc < 1 ? 1 : dc > 254 ? 254 : dc;
    ByteBitWriter w = ownOpenWriter(ppBitStream, pBitOffset);
    w.put(v == 128 ? 255u : static_cast<uint32_t>(v), 8);
    ownCloseWriter(w, ppBitStream, pBitOffset);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
