// The four MPEG-1/2 block decoders against the bit-by-bit model
// (tests/support/mpeg2_decode_model.h), with the standard tables at four
// lookup widths or tables built from fuzzed lists, and fuzzed scan, quantizer
// scale, weights, DC predictor, DC shift and bit offset. Each stream is decoded
// once long enough for every read, then again from a copy cut after the last
// word the model read, flush against an unreadable page: status (0 or -74),
// coefficients, last position, predictor and cursor must equal the model's,
// the scan and the weights sit against unreadable pages too, and nothing
// outside the 64 coefficients changes. An offset byte from 0xF8 on first
// passes a bit offset outside 0..31, which must give -5 and change nothing;
// a flag adds null arguments, which must give -8 and change nothing.
//
// Input: mode, offset, fill, flags, then the fields the flags ask for (see
// readCall), then the lists of generated tables, then the stream.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "mpeg4/scan_tables.h"
#include "support/fuzz_api.h"
#include "support/fuzz_support.h"
#include "support/mpeg2_decode_model.h"
#include "support/source_list.h"

namespace qev::impl {
decltype(::qeviReconstructDCTBlockIntra_MPEG1_32s) qeviReconstructDCTBlockIntra_MPEG1_32s;
decltype(::qeviReconstructDCTBlockIntra_MPEG2_32s) qeviReconstructDCTBlockIntra_MPEG2_32s;
decltype(::qeviReconstructDCTBlock_MPEG1_32s) qeviReconstructDCTBlock_MPEG1_32s;
decltype(::qeviReconstructDCTBlock_MPEG2_32s) qeviReconstructDCTBlock_MPEG2_32s;
}  // namespace qev::impl

using namespace qevfuzz;
namespace m = qevtest::mpeg2;

namespace {

constexpr int16_t kMark = 0x3C3C;
constexpr int32_t kLastMark = -999;
constexpr int kLevelSteps[4] = {0, 1, 5, 17};
constexpr int32_t kExtremeQps[8] = {INT32_MIN, INT32_MAX, 0, -1, 65535, 65536 + 7, 112, -32768};

GuardedArena& streamArena() {
    static GuardedArena a(1 << 16);
    return a;
}
GuardedArena& blockArena() {
    static GuardedArena a(4096);
    return a;
}
GuardedArena& scanArena() {
    static GuardedArena a(4096);
    return a;
}
GuardedArena& weightArena() {
    static GuardedArena a(4096);
    return a;
}

const m::Mpeg2TableSet& standardTables(int step) {
    static const std::array<std::unique_ptr<m::Mpeg2TableSet>, 4> sets = [] {
        std::array<std::unique_ptr<m::Mpeg2TableSet>, 4> s;
        for (int i = 0; i < 4; ++i) {
            s[static_cast<size_t>(i)] = std::make_unique<m::Mpeg2TableSet>(kLevelSteps[i]);
            if (!s[static_cast<size_t>(i)]->ok()) fail("building the standard tables", __FILE__, __LINE__);
        }
        return s;
    }();
    return *sets[static_cast<size_t>(step)];
}

// A table built from a fuzzed list, or null when the list has no record.
struct OwnedTable {
    uint32_t* table = nullptr;
    int64_t sumWidths = 0;
    ~OwnedTable() {
        if (table != nullptr) qev::impl::qeviHuffmanTableFree_32s(table);
    }
};

// Run-level lists keep the end-of-block and escape runs and runs from 192 on
// (positions past 63); other runs are taken modulo 64 so that blocks decode
// further, and with `mark` the first two records become the end of block and
// the escape.
bool buildGenerated(FuzzInput& in, bool runLevel, OwnedTable& out) {
    const bool mark = runLevel && in.flag();
    GeneratedList list = generateList(in, runLevel ? ListKind::kRunLevel : ListKind::kValue, false);
    if (runLevel) {
        for (size_t i = 0; i < list.records.size(); ++i) {
            ListRecord& r = list.records[i];
            if (r.run != 254 && r.run != 255 && (r.run & 0xC0) != 0xC0) r.run &= 63;
            if (mark && i < 2) r.run = i == 0 ? 254 : 255;
        }
    }
    const std::vector<int32_t> words = list.words();
    const StatusCode st = runLevel ? qev::impl::qeviHuffmanRunLevelTableInitAlloc_32s(words.data(), &out.table)
                                   : qev::impl::qeviHuffmanTableInitAlloc_32s(words.data(), &out.table);
    if (st != QEV_OK) {
        out.table = nullptr;
        return false;
    }
    for (int32_t w : list.widths) out.sumWidths += w;
    return true;
}

struct Result {
    StatusCode status;
    std::array<int16_t, 64> block;
    int32_t last;
    uint16_t predictor;
    int64_t cursor;
    bool operator==(const Result&) const = default;
};

StatusCode callDecoder(const m::DecodeCall& c, uint32_t** pp, int32_t* bit, uint16_t* pred, int16_t* block,
                       int32_t* last) {
    switch (c.kind) {
    case m::Decoder::Mpeg1Intra:
        return qev::impl::qeviReconstructDCTBlockIntra_MPEG1_32s(pp, bit, c.dcTable, c.acTable, c.scan, c.qp, c.weights,
                                                                 pred, block, last);
    case m::Decoder::Mpeg2Intra:
        return qev::impl::qeviReconstructDCTBlockIntra_MPEG2_32s(pp, bit, c.dcTable, c.acTable, c.scan, c.qp, c.weights,
                                                                 pred, c.dcShift, block, last);
    case m::Decoder::Mpeg1NonIntra:
        return qev::impl::qeviReconstructDCTBlock_MPEG1_32s(pp, bit, c.firstTable, c.acTable, c.scan, c.qp, c.weights,
                                                            block, last);
    case m::Decoder::Mpeg2NonIntra:
        return qev::impl::qeviReconstructDCTBlock_MPEG2_32s(pp, bit, c.firstTable, c.acTable, c.scan, c.qp, c.weights,
                                                            block, last);
    }
    return 0;
}

// Decodes at (stream, bit) into a block placed against an unreadable page.
Result decodeOnce(const m::DecodeCall& c, uint32_t* stream, int32_t startBit) {
    int16_t* block = reinterpret_cast<int16_t*>(blockArena().placeAtEnd(128));
    std::fill(block, block + 64, kMark);
    uint32_t* p = stream;
    int32_t bit = startBit, last = kLastMark;
    uint16_t pred = c.predictor;
    Result r{};
    r.status = callDecoder(c, &p, &bit, &pred, block, &last);
    QEV_FUZZ_CHECK(blockArena().slackIntact());
    QEV_FUZZ_CHECK(bit >= 0 && bit <= 31);
    std::copy(block, block + 64, r.block.begin());
    r.last = last;
    r.predictor = pred;
    r.cursor = cursorPosition(stream, p, bit);
    return r;
}

// A refused call changes nothing.
void checkRefused(const m::DecodeCall& c, uint32_t* stream, int32_t bitValue, StatusCode expected) {
    int16_t* block = reinterpret_cast<int16_t*>(blockArena().placeAtEnd(128));
    std::fill(block, block + 64, kMark);
    uint32_t* p = stream;
    int32_t bit = bitValue, last = kLastMark;
    uint16_t pred = c.predictor;
    QEV_FUZZ_CHECK(callDecoder(c, &p, &bit, &pred, block, &last) == expected);
    QEV_FUZZ_CHECK(p == stream && bit == bitValue && last == kLastMark && pred == c.predictor);
    QEV_FUZZ_CHECK(std::all_of(block, block + 64, [](int16_t v) { return v == kMark; }));
    QEV_FUZZ_CHECK(blockArena().slackIntact());
}

void checkNulls(m::DecodeCall c, uint32_t* stream) {
    const int32_t bit = 17;
    uint32_t* nullWord = nullptr;
    int16_t block[64];
    uint16_t pred = 5;
    int32_t last = kLastMark, b = bit;
    QEV_FUZZ_CHECK(callDecoder(c, &nullWord, &b, &pred, block, &last) == QEV_ERR_NULL_PTR);
    QEV_FUZZ_CHECK(callDecoder(c, nullptr, &b, &pred, block, &last) == QEV_ERR_NULL_PTR);
    QEV_FUZZ_CHECK(callDecoder(c, &stream, nullptr, &pred, block, &last) == QEV_ERR_NULL_PTR);
    QEV_FUZZ_CHECK(callDecoder(c, &stream, &b, &pred, block, nullptr) == QEV_ERR_NULL_PTR);
    QEV_FUZZ_CHECK(callDecoder(c, &stream, &b, &pred, nullptr, &last) == QEV_ERR_NULL_PTR);
    if (m::isIntra(c.kind)) QEV_FUZZ_CHECK(callDecoder(c, &stream, &b, nullptr, block, &last) == QEV_ERR_NULL_PTR);
    c.scan = nullptr;
    checkRefused(c, stream, bit, QEV_ERR_NULL_PTR);
    QEV_FUZZ_CHECK(last == kLastMark && pred == 5 && b == bit && nullWord == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    const uint8_t offsetByte = in.byte();
    const uint8_t fillSel = in.byte();
    const uint8_t flags = in.byte();

    m::DecodeCall c;
    c.kind = static_cast<m::Decoder>(mode & 3);
    c.startBit = offsetByte & 31;
    const m::Mpeg2TableSet& standard = standardTables((mode >> 4) & 3);
    c.dcTable = (mode & 0x80) != 0 ? standard.dcChroma : standard.dcLuma;
    c.acTable = c.kind == m::Decoder::Mpeg2Intra && (mode & 0x40) != 0 ? standard.coeffOne : standard.coeffZero;

    // Quantizer scale, predictor and DC shift.
    switch (flags & 3) {
    case 0: c.qp = 1 + in.byte() % 112; break;
    case 1: c.qp = static_cast<int32_t>(in.u32()); break;
    default: c.qp = kExtremeQps[in.below(8)]; break;
    }
    c.predictor = static_cast<uint16_t>(in.byte() | (in.byte() << 8));
    c.dcShift = (flags & 0x80) != 0 ? static_cast<int32_t>(in.u32()) : in.byte() & 3;

    // Weights: the default intra matrix, bytes, 16-bit values, or none (16s,
    // or the MPEG-2 non-intra null matrix).
    int16_t weights[64];
    bool noMatrix = false;
    for (int k = 0; k < 64; ++k) {
        switch ((flags >> 2) & 3) {
        case 0: weights[k] = m::kDefaultIntraMatrix[k]; break;
        case 1: weights[k] = static_cast<int16_t>(in.byte()); break;
        case 2: weights[k] = static_cast<int16_t>(in.byte() | (in.byte() << 8)); break;
        default: weights[k] = 16; noMatrix = c.kind == m::Decoder::Mpeg2NonIntra; break;
        }
    }
    c.weights = noMatrix ? nullptr : weightArena().placeCopy(weights, 64);

    // Scan: zigzag, alternate, a permutation, or any 32-bit entries.
    int32_t scan[64];
    for (int p = 0; p < 64; ++p) scan[p] = ((flags >> 4) & 3) == 1 ? qev::AlternateVerticalScan8x8[p] : qev::ZigzagScan8x8[p];
    if (((flags >> 4) & 3) == 2)
        for (int p = 63; p > 0; --p) std::swap(scan[p], scan[in.below(static_cast<uint32_t>(p + 1))]);
    if (((flags >> 4) & 3) == 3)
        for (int32_t& e : scan) e = static_cast<int32_t>(in.u32());
    c.scan = scanArena().placeCopy(scan, 64);

    // Generated tables in place of the standard ones.
    OwnedTable dc, ac;
    int64_t sumWidths = 17;
    if ((mode & 0x08) != 0 && m::isIntra(c.kind)) {
        if (!buildGenerated(in, false, dc)) return 0;
        c.dcTable = dc.table;
        sumWidths = std::max(sumWidths, dc.sumWidths);
    }
    if ((mode & 0x04) != 0) {
        if (!buildGenerated(in, true, ac)) return 0;
        c.acTable = ac.table;
        sumWidths = std::max(sumWidths, ac.sumWidths);
    }
    c.firstTable = c.acTable;

    // The stream, long enough for a DC and 65 codes with escapes.
    const size_t bytes = std::min<size_t>(in.remaining(), 4096);
    const uint32_t fill = (fillSel & 3) == 0 ? 0u : ((fillSel & 3) == 1 ? ~0u : 0x9E3779B9u * fillSel);
    const size_t minWords = static_cast<size_t>((32 + (sumWidths + 31) + 65 * (sumWidths + 22) + 31) / 32) + 1;
    const std::vector<uint32_t> words = streamWords(in.rest(), bytes, minWords, fill, (fillSel & 4) != 0);
    uint32_t* stream = streamArena().placeCopy(words.data(), words.size());

    if (offsetByte >= 0xF8) {
        constexpr int32_t kBadOffsets[8] = {-1, 32, 33, INT32_MIN, INT32_MAX, -32, 64, 1000};
        checkRefused(c, stream, kBadOffsets[offsetByte & 7], QEV_ERR_BAD_ARG);
    }

    c.words = stream;
    const m::DecodeOutcome model = m::modelDecode(c);
    const Result first = decodeOnce(c, stream, c.startBit);
    QEV_FUZZ_CHECK(first.status == QEV_OK || first.status == QEV_ERR_VLC);
    QEV_FUZZ_CHECK(first.status == model.status);
    QEV_FUZZ_CHECK(first.block == model.block);
    QEV_FUZZ_CHECK(first.last == (model.lastWritten ? model.last : kLastMark));
    QEV_FUZZ_CHECK(first.predictor == model.predictor);
    QEV_FUZZ_CHECK(first.cursor == model.cursor);
    QEV_FUZZ_CHECK(streamArena().slackIntact());
    QEV_FUZZ_CHECK(std::equal(words.begin(), words.end(), stream));

    // Again on a stream that ends at the last word the model read.
    const size_t needed = static_cast<size_t>((model.reach + 31) / 32);
    uint32_t* cut = streamArena().placeCopy(words.data(), needed);
    const Result second = decodeOnce(c, cut, c.startBit);
    QEV_FUZZ_CHECK(first == second);
    QEV_FUZZ_CHECK(streamArena().slackIntact());

    if ((flags & 0x40) != 0) checkNulls(c, cut);
    return 0;
}
