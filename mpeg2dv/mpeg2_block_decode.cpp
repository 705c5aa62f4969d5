// MPEG-1 and MPEG-2 block decoding: the coefficient codes of one 8x8 block
// read at a word bit cursor, inverse-quantized and placed by the caller's scan
// in one pass.
//
// The codes are read through a 64-bit window over the stream; every table
// walk peeks exactly the width of each level it visits and every escape field
// is read on its own, so no word is loaded that the codes do not reach. The
// caller's values are taken as they come and kept harmless: products and the
// DC differential are formed in 64 bits, a scan entry is used modulo 64, a DC
// shift modulo 32.
#include <smmintrin.h>

#include <cstdint>

#include "frame/vlc.h"
#include "qevvc/mpeg2_decode.h"

namespace qev {
namespace impl {
decltype(::qeviDecodeHuffmanOne_1u32s) qeviDecodeHuffmanOne_1u32s;
}  // namespace impl

namespace {

enum class Standard { Mpeg1, Mpeg2 };

constexpr uint32_t kEndOfBlockRun = 254;
constexpr uint32_t kEscapeRun = 255;
// DC sizes above this would read more than the 32 bits one read can take.
constexpr int32_t kMaxDcSize = 31;

// The non-intra weights of the MPEG-2 decoder without a matrix.
constexpr int16_t kFlatWeights[64] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                      16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                      16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                      16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

// Walks `table` at the window and returns its leaf with the window just after
// the code. False for an invalid code: the empty entry, or a leaf giving back
// more bits than its level read; the window then stands after every bit the
// walk read.
QEV_VLC_INLINE bool walkTable(WordBitWindow& w, const uint32_t* table, uint32_t& entry) {
    int32_t width = static_cast<int32_t>(table[0]);
    entry = table[1 + ownPeekBits(w, width)];
    while (ownVlcIsLink(entry)) {
        ownSkipBits(w, width);
        const uint32_t head = entry >> 8;
        width = static_cast<int32_t>(table[head]);
        entry = table[head + 1 + ownPeekBits(w, width)];
    }
    const int32_t back = ownVlcGiveBack(entry);
    if (ownVlcIsEmpty(entry) || back > width) {
        ownSkipBits(w, width);
        return false;
    }
    ownSkipBits(w, width - back);
    return true;
}

constexpr int64_t signOf(int64_t v) { return (v > 0) - (v < 0); }

constexpr int16_t saturate12(int64_t v) { return static_cast<int16_t>(v < -2048 ? -2048 : (v > 2047 ? 2047 : v)); }

// The reconstructed coefficient of level L with QP x W = qpw.
template <Standard S, bool Intra>
inline int16_t dequantize(int32_t level, int64_t qpw) {
    const int64_t twice = Intra ? 2 * int64_t{level} : 2 * int64_t{level} + signOf(level);
    int64_t v = twice * qpw / (S == Standard::Mpeg1 ? 16 : 32);
    // MPEG-1 oddification: an even value moves one step toward zero.
    if (S == Standard::Mpeg1 && (v & 1) == 0) v -= signOf(v);
    return saturate12(v);
}

// The level of a leaf: bits 16-31 for the MPEG-2 non-intra decoder, bits 16-23
// (signed) for the others.
template <Standard S, bool Intra>
inline int32_t leafLevel(uint32_t entry) {
    if (S == Standard::Mpeg2 && !Intra) return ownVlcLevel(entry);
    return static_cast<int8_t>(entry >> 16);
}

// The run and level fields after an escape code.
template <Standard S>
inline void readEscape(WordBitWindow& w, uint32_t& run, int32_t& level) {
    if constexpr (S == Standard::Mpeg1) {
        run = ownReadBits(w, 6);
        const uint32_t b = ownReadBits(w, 8);
        if ((b & 0x7Fu) != 0) {
            level = static_cast<int8_t>(b);
        } else {
            const int32_t x = static_cast<int32_t>(ownReadBits(w, 8));
            level = b == 0 ? x : x - 256;
        }
    } else {
        const uint32_t v = ownReadBits(w, 18);
        run = v >> 12;
        level = static_cast<int32_t>((v & 0xFFFu) ^ 0x800u) - 0x800;
    }
}

struct BlockArgs {
    const uint32_t* acTable;
    const int32_t* scan;
    int64_t qp;
    const int16_t* weights;
    int16_t* block;
};

template <Standard S, bool Intra>
inline void place(const BlockArgs& a, int32_t p, int32_t level) {
    const int32_t k = a.scan[p] & 63;
    a.block[k] = dequantize<S, Intra>(level, a.qp * a.weights[k]);
}

// The codes after position p up to the end-of-block code; the position of the
// last coefficient in `last`.
template <Standard S, bool Intra>
StatusCode decodeCodes(WordBitWindow& w, const BlockArgs& a, int32_t p, int32_t& last) {
    for (;;) {
        uint32_t entry;
        if (!walkTable(w, a.acTable, entry)) return QEV_ERR_VLC;
        uint32_t run = ownVlcRun(entry);
        int32_t level;
        if (run == kEndOfBlockRun) break;
        if (run == kEscapeRun)
            readEscape<S>(w, run, level);
        else
            level = leafLevel<S, Intra>(entry);
        p += static_cast<int32_t>(run) + 1;
        if (p > 63) return QEV_ERR_VLC;
        place<S, Intra>(a, p, level);
    }
    last = p;
    return QEV_OK;
}

inline void clearBlock(int16_t* block) {
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), zero);
}

// Mismatch control: the 64 values sum to an even number exactly when the XOR
// of their lowest bits is 0; coefficient 63 then has its lowest bit flipped
// (an even value goes up by one, an odd one down).
inline void mismatchControl(int16_t* block) {
    __m128i x = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) x = _mm_xor_si128(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i)));
    x = _mm_xor_si128(x, _mm_srli_si128(x, 8));
    x = _mm_xor_si128(x, _mm_srli_si128(x, 4));
    x = _mm_xor_si128(x, _mm_srli_si128(x, 2));
    if ((_mm_cvtsi128_si32(x) & 1) == 0) block[63] = static_cast<int16_t>(block[63] ^ 1);
}

// The DC differential of size s (0 to 31): s bits v, negative (v + 1 - 2^s)
// when the first of them is 0.
inline int64_t readDcDifferential(WordBitWindow& w, int32_t s) {
    if (s == 0) return 0;
    const uint32_t v = ownReadBits(w, s);
    return ((v >> (s - 1)) & 1u) != 0 ? int64_t{v} : int64_t{v} + 1 - (int64_t{1} << s);
}

// The end of a block decoded with status st: mismatch control and the last
// position for a complete block.
template <Standard S, bool Intra>
StatusCode endBlock(StatusCode st, int16_t* block, int32_t last, int32_t* pLastPos) {
    if (st != QEV_OK) return st;
    if (S == Standard::Mpeg2) {
        mismatchControl(block);
        if (!Intra && last == 0) last = 1;
    }
    *pLastPos = last;
    return QEV_OK;
}

// The first code of a non-intra block: the short form 1s, else a code of the
// first-code table; its run is the position itself. Then the later codes.
template <Standard S>
StatusCode decodeFirstCode(WordBitWindow& w, const uint32_t* pFirstTable, const BlockArgs& a, int32_t& last) {
    uint32_t run = 0;
    int32_t level;
    if (ownPeekBits(w, 1) != 0) {
        level = (ownReadBits(w, 2) & 1u) != 0 ? -1 : 1;
    } else {
        uint32_t entry;
        if (!walkTable(w, pFirstTable, entry)) return QEV_ERR_VLC;
        run = ownVlcRun(entry);
        if (run == kEscapeRun)
            readEscape<S>(w, run, level);
        else
            level = leafLevel<S, false>(entry);
        // An end-of-block entry has a run above 63.
        if (run > 63) return QEV_ERR_VLC;
    }
    place<S, false>(a, static_cast<int32_t>(run), level);
    return decodeCodes<S, false>(w, a, static_cast<int32_t>(run), last);
}

template <Standard S>
StatusCode decodeNonIntra(uint32_t** ppBitStream, int32_t* pBitOffset, const uint32_t* pFirstTable,
                          const BlockArgs& a, int32_t* pLastPos) {
    clearBlock(a.block);
    WordBitWindow w = ownOpenWindow(ownLoadCursor(ppBitStream, pBitOffset));
    int32_t last = 0;
    const StatusCode st = decodeFirstCode<S>(w, pFirstTable, a, last);
    ownStoreCursor(ownCloseWindow(w), ppBitStream, pBitOffset);
    return endBlock<S, false>(st, a.block, last, pLastPos);
}

// -8 for a null pointer or a null word pointer behind ppBitStream, then -5
// for a bit index outside 0..31; nothing is written before.
template <typename... Ptr>
StatusCode checkArguments(uint32_t** ppBitStream, int32_t* pBitOffset, const Ptr*... required) {
    if (ppBitStream == nullptr || pBitOffset == nullptr || ((required == nullptr) || ...) || *ppBitStream == nullptr)
        return QEV_ERR_NULL_PTR;
    return ownBitOffsetValid(*pBitOffset) ? QEV_OK : QEV_ERR_BAD_ARG;
}

}  // namespace

namespace impl {

StatusCode qeviReconstructDCTBlockIntra_MPEG1_32s(uint32_t** ppBitStream, int32_t* pBitOffset,
                                                  const VlcDecodeTable* pDCSizeTable,
                                                  const RunLevelDecodeTable* pACTable, const int32_t* pScanMatrix,
                                                  int32_t QP, const int16_t* pQPMatrix, uint16_t* pDCPred,
                                                  int16_t* pDstBlock, int32_t* pLastPos) {
    if (const StatusCode st = checkArguments(ppBitStream, pBitOffset, pDCSizeTable, pACTable, pScanMatrix, pQPMatrix,
                                             pDCPred, pDstBlock, pLastPos);
        st != QEV_OK)
        return st;
    clearBlock(pDstBlock);

    const WordBitCursor start = ownLoadCursor(ppBitStream, pBitOffset);
    int32_t size = 0;
    if (const StatusCode st = qeviDecodeHuffmanOne_1u32s(ppBitStream, pBitOffset, &size, pDCSizeTable); st != QEV_OK)
        return st;
    // A leaf may only give back bits its walk read: a cursor out of range or
    // before the start comes from a table no builder makes.
    const WordBitCursor after = ownLoadCursor(ppBitStream, pBitOffset);
    if (!ownBitOffsetValid(after.bit) || (after.word - start.word) * 32 + (start.bit - after.bit) < 0) {
        ownStoreCursor(start, ppBitStream, pBitOffset);
        return QEV_ERR_VLC;
    }
    if (static_cast<uint32_t>(size) > kMaxDcSize) return QEV_ERR_VLC;

    WordBitWindow w = ownOpenWindow(after);
    const int64_t diff = readDcDifferential(w, size);
    const uint16_t dc = static_cast<uint16_t>(static_cast<uint64_t>(*pDCPred + 8 * diff));
    *pDCPred = dc;
    pDstBlock[0] = static_cast<int16_t>(dc);

    const BlockArgs a{pACTable, pScanMatrix, QP, pQPMatrix, pDstBlock};
    int32_t last = 0;
    const StatusCode st = decodeCodes<Standard::Mpeg1, true>(w, a, 0, last);
    ownStoreCursor(ownCloseWindow(w), ppBitStream, pBitOffset);
    return endBlock<Standard::Mpeg1, true>(st, pDstBlock, last, pLastPos);
}

StatusCode qeviReconstructDCTBlockIntra_MPEG2_32s(uint32_t** ppBitStream, int32_t* pBitOffset,
                                                  const VlcDecodeTable* pDCSizeTable,
                                                  const RunLevelDecodeTable* pACTable, const int32_t* pScanMatrix,
                                                  int32_t QP, const int16_t* pQPMatrix, uint16_t* pDCPred,
                                                  int32_t shiftDCVal, int16_t* pDstBlock, int32_t* pLastPos) {
    if (const StatusCode st = checkArguments(ppBitStream, pBitOffset, pDCSizeTable, pACTable, pScanMatrix, pQPMatrix,
                                             pDCPred, pDstBlock, pLastPos);
        st != QEV_OK)
        return st;
    clearBlock(pDstBlock);

    WordBitWindow w = ownOpenWindow(ownLoadCursor(ppBitStream, pBitOffset));
    StatusCode st = QEV_ERR_VLC;
    int32_t last = 0;
    uint32_t entry;
    if (walkTable(w, pDCSizeTable, entry) && static_cast<uint32_t>(ownVlcValue(entry)) <= kMaxDcSize) {
        const int32_t size = ownVlcValue(entry);
        const int64_t diff = readDcDifferential(w, size);
        const uint16_t level = static_cast<uint16_t>(static_cast<uint64_t>(*pDCPred + diff));
        *pDCPred = level;
        // The level read as signed, shifted modulo 2^16.
        const uint32_t dc = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(level)))
                            << (shiftDCVal & 31);
        pDstBlock[0] = static_cast<int16_t>(static_cast<uint16_t>(dc));
        const BlockArgs a{pACTable, pScanMatrix, QP, pQPMatrix, pDstBlock};
        st = decodeCodes<Standard::Mpeg2, true>(w, a, 0, last);
    }
    ownStoreCursor(ownCloseWindow(w), ppBitStream, pBitOffset);
    return endBlock<Standard::Mpeg2, true>(st, pDstBlock, last, pLastPos);
}

StatusCode qeviReconstructDCTBlock_MPEG1_32s(uint32_t** ppBitStream, int32_t* pBitOffset,
                                             const RunLevelDecodeTable* pFirstTable,
                                             const RunLevelDecodeTable* pACTable, const int32_t* pScanMatrix,
                                             int32_t QP, const int16_t* pQPMatrix, int16_t* pDstBlock,
                                             int32_t* pLastPos) {
    if (const StatusCode st = checkArguments(ppBitStream, pBitOffset, pFirstTable, pACTable, pScanMatrix, pQPMatrix,
                                             pDstBlock, pLastPos);
        st != QEV_OK)
        return st;
    const BlockArgs a{pACTable, pScanMatrix, QP, pQPMatrix, pDstBlock};
    return decodeNonIntra<Standard::Mpeg1>(ppBitStream, pBitOffset, pFirstTable, a, pLastPos);
}

StatusCode qeviReconstructDCTBlock_MPEG2_32s(uint32_t** ppBitStream, int32_t* pBitOffset,
                                             const RunLevelDecodeTable* pFirstTable,
                                             const RunLevelDecodeTable* pACTable, const int32_t* pScanMatrix,
                                             int32_t QP, const int16_t* pQPMatrix, int16_t* pDstBlock,
                                             int32_t* pLastPos) {
    // A null matrix is the flat one.
    if (const StatusCode st =
            checkArguments(ppBitStream, pBitOffset, pFirstTable, pACTable, pScanMatrix, pDstBlock, pLastPos);
        st != QEV_OK)
        return st;
    const BlockArgs a{pACTable, pScanMatrix, QP, pQPMatrix != nullptr ? pQPMatrix : kFlatWeights, pDstBlock};
    return decodeNonIntra<Standard::Mpeg2>(ppBitStream, pBitOffset, pFirstTable, a, pLastPos);
}

}  // namespace impl
}  // namespace qev
