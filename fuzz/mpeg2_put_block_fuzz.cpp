// The two MPEG-1/2 block code writers against the bit-by-bit writer model
// (tests/support/mpeg2_encode_model.h): fuzzed levels, counts, scans (entries
// outside 0..63 too), DC predictor, DC size table, end-of-block code and
// free-bit count, with the standard coefficient tables or tables built by
// qeviCreateRLEncodeTable from generated lists, some of their code words then
// replaced by fuzzed ones (lengths of 0 and above 32 among them). The output
// is the 67 words a block may touch, flush against an unreadable page, with
// fuzzed bits above the position: status, every word, the position after the
// call and the predictor must equal the model's; refusals (-5, -11, -6, and
// -8 for each null argument) must leave all of them as they were. The levels,
// the scan and the tables sit against unreadable pages too.
//
// Input: mode, free-bit selector, level kind, count, predictor selector, EOB
// length and code, the DC size table (when generated), the starting word,
// the levels, the scan (when fuzzed), then the generated list and the
// replaced table words.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "mpeg4/scan_tables.h"
#include "support/fuzz_support.h"
#include "support/mpeg2_encode_model.h"
#include "support/source_list.h"

namespace qev::impl {
decltype(::qeviPutIntraBlock) qeviPutIntraBlock;
decltype(::qeviPutNonIntraBlock) qeviPutNonIntraBlock;
decltype(::qeviCreateRLEncodeTable) qeviCreateRLEncodeTable;
decltype(::qeviHuffmanTableFree_32s) qeviHuffmanTableFree_32s;
}  // namespace qev::impl

namespace {

using namespace qevfuzz;
namespace m = qevtest::mpeg2;

constexpr size_t kBoundWords = 67;
constexpr int32_t kBadFreeBits[8] = {0, -1, 33, 64, INT32_MIN, INT32_MAX, -32, 1000};
constexpr int16_t kExtremeLevels[10] = {1, -1, 2047, -2047, 2048, -2048, 32767, -32768, 4095, -4096};

GuardedArena& arena(int i) {
    static GuardedArena a[5] = {GuardedArena(4096), GuardedArena(4096), GuardedArena(4096), GuardedArena(4096),
                                GuardedArena(1 << 16)};
    return a[i];
}
GuardedArena& outputArena() { return arena(0); }
GuardedArena& blockArena() { return arena(1); }
GuardedArena& scanArena() { return arena(2); }
GuardedArena& dcArena() { return arena(3); }
GuardedArena& tableArena() { return arena(4); }

struct Standard {
    m::EncodeTable zero{m::kDctCoefficientsZeroSpec};
    m::EncodeTable one{m::kDctCoefficientsOneSpec};
    std::array<uint32_t, 24> dcLuma = m::dcSizeCodes(m::kDctDcSizeLuminanceSpec);
    std::array<uint32_t, 24> dcChroma = m::dcSizeCodes(m::kDctDcSizeChrominanceSpec);
};
const Standard& standard() {
    static const Standard s;
    if (!s.zero.ok() || !s.one.ok()) fail("building the standard tables", __FILE__, __LINE__);
    return s;
}

// A table from a generated list, copied flush against an unreadable page;
// with `damage`, fuzzed words replace some row entries (never a row's centre).
const int32_t* generatedTable(FuzzInput& in, bool damage) {
    const GeneratedList list = generateList(in, ListKind::kEncode, false);
    const std::vector<int32_t> words = list.words();
    int32_t* built = nullptr;
    if (qev::impl::qeviCreateRLEncodeTable(words.data(), reinterpret_cast<RunLevelEncodeTable**>(&built)) != QEV_OK)
        return nullptr;
    std::vector<int32_t> t(built, built + modelEncodeTable(list).size());
    qev::impl::qeviHuffmanTableFree_32s(built);
    const int32_t maxRun = t[0] >> 20;
    const size_t firstEntry = static_cast<size_t>(maxRun) + 2;
    if (damage && t.size() > firstEntry) {
        std::vector<bool> centre(t.size(), false);
        for (int32_t r = 0; r <= maxRun; ++r) centre[static_cast<size_t>(t[static_cast<size_t>(1 + r)] / 4)] = true;
        for (int n = 1 + static_cast<int>(in.below(8)); n > 0; --n) {
            const size_t i = firstEntry + in.below(static_cast<uint32_t>(t.size() - firstEntry));
            if (centre[i]) continue;
            const uint32_t length = in.flag() ? in.below(40) : in.u32() & 0xFFFFu;
            t[i] = static_cast<int32_t>((in.u32() << 16) | length);
        }
    }
    return tableArena().placeCopy(t.data(), t.size());
}

struct Output {
    StatusCode status;
    std::vector<uint32_t> words;
    ptrdiff_t word;
    int32_t freeBits;
    int32_t predictor;
};

Output callWriter(const m::PutBlockCall& c, const std::vector<uint32_t>& initial) {
    uint32_t* out = outputArena().placeCopy(initial.data(), initial.size());
    uint32_t* p = out;
    Output r{0, {}, 0, c.freeBits, c.predictor};
    r.status = c.intra ? qev::impl::qeviPutIntraBlock(&p, &r.freeBits, c.block, &r.predictor, c.dcTable,
                                                      reinterpret_cast<const RunLevelEncodeTable*>(c.acTable), c.scan,
                                                      c.eobLength, c.eobCode, c.count)
                       : qev::impl::qeviPutNonIntraBlock(&p, &r.freeBits, c.block,
                                                         reinterpret_cast<const RunLevelEncodeTable*>(c.acTable), c.scan,
                                                         c.eobLength, c.eobCode, c.count);
    r.word = p - out;
    r.words.assign(out, out + initial.size());
    QEV_FUZZ_CHECK(outputArena().slackIntact());
    return r;
}

// Each null argument, and a null word behind the first, gives -8 and changes nothing.
void checkNulls(const m::PutBlockCall& c, const std::vector<uint32_t>& initial) {
    for (int which = 0; which < 8; ++which) {
        uint32_t* out = outputArena().placeCopy(initial.data(), initial.size());
        uint32_t* nullWord = nullptr;
        uint32_t* p = out;
        int32_t freeBits = c.freeBits, predictor = c.predictor;
        uint32_t** pp = which == 0 ? nullptr : (which == 1 ? &nullWord : &p);
        int32_t* pf = which == 2 ? nullptr : &freeBits;
        const int16_t* block = which == 3 ? nullptr : c.block;
        const auto* table = which == 4 ? nullptr : reinterpret_cast<const RunLevelEncodeTable*>(c.acTable);
        const int32_t* scan = which == 5 ? nullptr : c.scan;
        int32_t* pd = which == 6 ? nullptr : &predictor;
        const uint32_t* dc = which == 7 ? nullptr : c.dcTable;
        if (!c.intra && which >= 6) continue;
        const StatusCode st = c.intra ? qev::impl::qeviPutIntraBlock(pp, pf, block, pd, dc, table, scan, c.eobLength,
                                                                     c.eobCode, c.count)
                                      : qev::impl::qeviPutNonIntraBlock(pp, pf, block, table, scan, c.eobLength,
                                                                        c.eobCode, c.count);
        QEV_FUZZ_CHECK(st == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(p == out && nullWord == nullptr && freeBits == c.freeBits && predictor == c.predictor);
        QEV_FUZZ_CHECK(std::equal(initial.begin(), initial.end(), out));
        QEV_FUZZ_CHECK(outputArena().slackIntact());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    const uint8_t freeSel = in.byte();
    const uint8_t levelKind = in.byte();
    const uint8_t countSel = in.byte();
    const uint8_t predSel = in.byte();
    const Standard& s = standard();

    m::PutBlockCall c;
    c.intra = (mode & 1) != 0;
    c.freeBits = freeSel >= 0xF8 ? kBadFreeBits[freeSel & 7] : 1 + freeSel % 32;
    c.count = (countSel & 0x80) != 0 ? static_cast<int32_t>(in.u32()) : (countSel & 0x7F) - 8;
    const uint8_t eobSel = in.byte();
    c.eobLength = eobSel >= 0xF0 ? static_cast<int32_t>(in.u32()) : eobSel % 40 - 3;
    c.eobCode = static_cast<int32_t>(in.u32());

    // DC size table: a standard one or 12 fuzzed pairs (lengths above 32 too).
    if ((mode & 0x80) != 0) {
        std::array<uint32_t, 24> dc{};
        for (size_t k = 0; k < 12; ++k) {
            dc[2 * k] = in.u32();
            dc[2 * k + 1] = in.flag() ? in.below(34) : in.below(17);
        }
        c.dcTable = dcArena().placeCopy(dc.data(), dc.size());
    } else {
        c.dcTable = dcArena().placeCopy(((mode & 0x40) != 0 ? s.dcChroma : s.dcLuma).data(), 24);
    }

    // The starting word: fuzzed bits above the position, zero below.
    std::vector<uint32_t> initial(kBoundWords, 0);
    const uint32_t above = in.u32();
    if (c.freeBits >= 1 && c.freeBits < 32) initial[0] = above & ~((1u << c.freeBits) - 1);

    // Levels: sparse small, raw 16-bit, dense small, or sparse extremes.
    int16_t levels[64];
    for (int16_t& v : levels) {
        switch (levelKind & 3) {
        case 0: v = (in.byte() & 3) == 0 ? static_cast<int16_t>(static_cast<int8_t>(in.byte())) : 0; break;
        case 1: v = static_cast<int16_t>(in.byte() | (in.byte() << 8)); break;
        case 2: v = static_cast<int16_t>(static_cast<int8_t>(in.byte()) / 8); break;
        default: {
            const uint8_t b = in.byte();
            v = (b & 1) == 0 ? 0 : kExtremeLevels[(b >> 1) % 10];
            break;
        }
        }
    }
    c.block = blockArena().placeCopy(levels, 64);
    switch (predSel & 3) {
    case 0: c.predictor = levels[0] + static_cast<int8_t>(in.byte()); break;
    case 1: c.predictor = static_cast<int32_t>(in.u32()); break;
    case 2: c.predictor = levels[0] - (int32_t{1} << (in.byte() % 17)); break;
    default: c.predictor = static_cast<int16_t>(in.byte() | (in.byte() << 8)); break;
    }

    // Scan: zigzag, alternate, a permutation, or any 32-bit entries.
    int32_t scan[64];
    const int scanKind = (mode >> 4) & 3;
    for (int p = 0; p < 64; ++p) scan[p] = scanKind == 1 ? qev::AlternateVerticalScan8x8[p] : qev::ZigzagScan8x8[p];
    if (scanKind == 2)
        for (int p = 63; p > 1; --p) std::swap(scan[p], scan[1 + in.below(static_cast<uint32_t>(p))]);
    if (scanKind == 3)
        for (int32_t& e : scan) e = static_cast<int32_t>(in.u32());
    c.scan = scanArena().placeCopy(scan, 64);

    // Coefficient table: standard zero or one, or generated (maybe damaged).
    if ((mode & 0x04) != 0) {
        c.acTable = generatedTable(in, (mode & 0x08) != 0);
        if (c.acTable == nullptr) return 0;
    } else {
        c.acTable = ((mode & 0x02) != 0 ? s.one : s.zero).get();
    }

    std::vector<uint32_t> expected(initial);
    expected.resize(kBoundWords + 16, 0);
    const m::PutBlockOutcome want = m::modelPutBlock(c, expected);
    QEV_FUZZ_CHECK(want.reach <= kBoundWords);
    expected.resize(kBoundWords);
    const Output got = callWriter(c, initial);
    QEV_FUZZ_CHECK(got.status == want.status);
    QEV_FUZZ_CHECK(got.words == expected);
    QEV_FUZZ_CHECK(got.word == static_cast<ptrdiff_t>(want.word));
    QEV_FUZZ_CHECK(got.freeBits == want.freeBits);
    QEV_FUZZ_CHECK(got.predictor == want.predictor);
    QEV_FUZZ_CHECK(blockArena().slackIntact() && scanArena().slackIntact() && dcArena().slackIntact());
    if ((mode & 0x04) != 0) QEV_FUZZ_CHECK(tableArena().slackIntact());

    if (want.status == QEV_OK && (mode & 0x08) != 0 && (mode & 0x04) == 0) checkNulls(c, initial);
    return 0;
}
