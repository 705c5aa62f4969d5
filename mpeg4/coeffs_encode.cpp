// MPEG-4 TCOEF, reversible TCOEF and intra DC encoding at a byte bit cursor.
//
// A block is first turned into a 64-bit mask of its nonzero levels in scan
// order (nonzero_mask.h); the codes are then written for the set bits only,
// with one table read each.
#include <smmintrin.h>
#include <tmmintrin.h>

#include "frame/simd.h"
#include "mpeg4/bit_cursor.h"
#include "mpeg4/coeff_tables.h"
#include "mpeg4/nonzero_mask.h"
#include "mpeg4/scan_tables.h"
#include "qevvc/mpeg4_coeffs.h"

namespace qev {
namespace {

// ---- Codes ----
// Levels beyond -2047..2047 are coded as -2047 or 2047: no escape field holds more.

constexpr uint32_t kMaxLevel = 2047;

QEV_CURSOR_INLINE uint32_t magnitudeOf(int32_t level) {
    const uint32_t a = static_cast<uint32_t>(level < 0 ? -level : level);
    return a < kMaxLevel ? a : kMaxLevel;
}

// The table code of the level when (last, run) has one; false otherwise.
template <size_t N>
QEV_CURSOR_INLINE bool putTableCode(ByteBitWriter& w, const RunLevelEncodeTable<N>& table, TcoefRunCodes rc,
                                    uint32_t magnitude, uint32_t negative) {
    if (magnitude > rc.lmax) [[unlikely]]
        return false;
    const EncodeCode e = table.entry[rc.offset + magnitude - 1];
    w.put(e.code | negative, e.length);
    return true;
}

template <bool Intra>
QEV_CURSOR_INLINE void putTcoef(ByteBitWriter& w, uint32_t last, uint32_t run, int32_t level) {
    const Mpeg4TcoefEncodeTable& table = Intra ? kMpeg4IntraTcoefEncode : kMpeg4InterTcoefEncode;
    const uint32_t magnitude = magnitudeOf(level);
    const uint32_t negative = level < 0 ? 1u : 0u;
    const TcoefRunCodes rc = table.run[last][run];
    if (putTableCode(w, table, rc, magnitude, negative)) return;
    constexpr uint32_t kEscape = 3;  // 0000011
    if (magnitude <= 2u * rc.lmax) {
        // First mode: escape, 0, the code of the level less LMAX.
        const EncodeCode e = table.entry[rc.offset + magnitude - rc.lmax - 1];
        w.put((kEscape << (e.length + 1)) | e.code | negative, 8u + e.length);
        return;
    }
    const Mpeg4RmaxTable& rmax = Intra ? kMpeg4IntraRmax : kMpeg4InterRmax;
    if (magnitude <= table.run[last][0].lmax) {
        // Second mode: escape, 10, the code of the run less RMAX + 1. The
        // level has no code at this run, so the run exceeds RMAX.
        const uint32_t rmaxPlusOne = rmax.rmaxPlusOne[last][magnitude];
        const uint32_t shorter = run - rmaxPlusOne;
        if (shorter < rmaxPlusOne) {
            const EncodeCode e = table.entry[table.run[last][shorter].offset + magnitude - 1];
            w.put((((kEscape << 2) | 2u) << e.length) | e.code | negative, 9u + e.length);
            return;
        }
    }
    // Third mode: escape, 11, last, run (6), 1, level (12, two's complement), 1.
    const uint32_t level12 = (negative != 0 ? 0u - magnitude : magnitude) & 0xFFFu;
    w.put((((kEscape << 2) | 3u) << 21) | (last << 20) | (run << 14) | (1u << 13) | (level12 << 1) | 1u, 30);
}

template <bool Intra>
QEV_CURSOR_INLINE void putRvlc(ByteBitWriter& w, uint32_t last, uint32_t run, int32_t level) {
    const Mpeg4RvlcEncodeTable& table = Intra ? kMpeg4IntraRvlcEncode : kMpeg4InterRvlcEncode;
    const uint32_t magnitude = magnitudeOf(level);
    const uint32_t negative = level < 0 ? 1u : 0u;
    if (putTableCode(w, table, table.run[last][run], magnitude, negative)) return;
    // Escape: 00001, last, run (6), 1, magnitude (11), 1, 0000, sign.
    w.put((1u << 25) | (last << 24) | (run << 18) | (1u << 17) | (magnitude << 6) | (1u << 5) | negative, 30);
}

// Writes the first `count` nonzero levels of `mask` (bit p: scan position p,
// none below start), the last of them with last = 1.
template <bool Intra, bool Reversible>
void encodeLevels(const int16_t* block, const uint8_t* order, uint64_t mask, int32_t count, int32_t start,
                  uint8_t** ppBitStream, uint32_t* pBitOffset) {
    ByteBitWriter w = ownOpenWriter(ppBitStream, pBitOffset);
    uint32_t next = static_cast<uint32_t>(start);  // the position a run of 0 would code
    for (int32_t k = 1; k <= count; ++k) {
        const uint32_t p = static_cast<uint32_t>(__builtin_ctzll(mask));
        mask &= mask - 1;
        const uint32_t last = k == count ? 1u : 0u;
        const int32_t level = block[order[p]];
        if constexpr (Reversible)
            putRvlc<Intra>(w, last, p - next, level);
        else
            putTcoef<Intra>(w, last, p - next, level);
        next = p + 1;
    }
    ownCloseWriter(w, ppBitStream, pBitOffset);
}

using LevelEncoder = void (*)(const int16_t*, const uint8_t*, uint64_t, int32_t, int32_t, uint8_t**, uint32_t*);

// By intra, then reversible.
constexpr LevelEncoder kLevelEncoders[2][2] = {{encodeLevels<false, false>, encodeLevels<false, true>},
                                               {encodeLevels<true, false>, encodeLevels<true, true>}};

StatusCode encodeCoeffs(const int16_t* pCoeffs, uint8_t** ppBitStream, uint32_t* pBitOffset, int32_t countNonZero,
                        bool reversible, bool intra, bool dcSeparate, const ScanSelectorCodes& codes, int32_t scan) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || pCoeffs == nullptr || *ppBitStream == nullptr)
        return QEV_ERR_NULL_PTR;
    if (const StatusCode s = ownCheckCursorOffset(pBitOffset); s != QEV_OK) return s;
    const int32_t start = dcSeparate ? 1 : 0;
    if (countNonZero < 1 || countNonZero > 64 - start) return QEV_ERR_RANGE;
    const uint8_t* order = ownScanOrder(codes, scan);
    // Every scan begins at raster index 0, so a separate DC is bit 0 in any order.
    const uint64_t mask = ownNonzeroMask(pCoeffs, order) & (dcSeparate ? ~uint64_t{1} : ~uint64_t{0});
    if (mask == 0) return QEV_ERR_RANGE;
    const int32_t present = __builtin_popcountll(mask);
    const int32_t count = countNonZero < present ? countNonZero : present;
    kLevelEncoders[intra][reversible](pCoeffs, order != nullptr ? order : kRasterOrder8x8, mask, count, start,
                                      ppBitStream, pBitOffset);
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviEncodeCoeffsInter_MPEG4_16s1u(const int16_t* pCoeffs, uint8_t** ppBitStream, uint32_t* pBitOffset,
                                             int32_t countNonZero, int32_t reversible, int32_t scan) {
    return encodeCoeffs(pCoeffs, ppBitStream, pBitOffset, countNonZero, reversible != 0, false, false,
                        scan_codes::kMpeg4InterEncode, scan);
}

StatusCode qeviEncodeCoeffsIntra_MPEG4_16s1u(const int16_t* pCoeffs, uint8_t** ppBitStream, uint32_t* pBitOffset,
                                             int32_t countNonZero, int32_t reversible, int32_t dcSeparate,
                                             int32_t scan) {
    return encodeCoeffs(pCoeffs, ppBitStream, pBitOffset, countNonZero, reversible != 0, true, dcSeparate != 0,
                        scan_codes::kMpeg4IntraEncode, scan);
}

// The size is the number of significant bits of |DC|; a negative DC is
// written as the low size bits of DC - 1, and sizes above 8 end with a marker 1.
StatusCode qeviEncodeDCIntra_MPEG4_16s1u(int16_t dc, uint8_t** ppBitStream, uint32_t* pBitOffset, int32_t blockType) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || *ppBitStream == nullptr) return QEV_ERR_NULL_PTR;
    if (const StatusCode s = ownCheckCursorOffset(pBitOffset); s != QEV_OK) return s;
    const int32_t value = dc;
    const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
    if (magnitude > 4095) return QEV_ERR_RANGE;
    const uint32_t size = magnitude == 0 ? 0u : 32u - static_cast<uint32_t>(__builtin_clz(magnitude));
    const EncodeCode sizeCode = blockType == 1 ? kMpeg4DcSizeCodes.chroma[size] : kMpeg4DcSizeCodes.luma[size];
    const uint32_t bits = static_cast<uint32_t>(value < 0 ? value - 1 : value) & ((1u << size) - 1u);
    uint32_t code = (sizeCode.code << size) | bits, length = sizeCode.length + size;
    if (size > 8) {
        code = (code << 1) | 1u;
        ++length;
    }
    ByteBitWriter w = ownOpenWriter(ppBitStream, pBitOffset);
    w.put(code, length);
    ownCloseWriter(w, ppBitStream, pBitOffset);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
