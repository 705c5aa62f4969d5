// The three AVS coefficient decoders on a fuzzed stream that holds the most
// up to four blocks can take and ends at an unreadable page, with fuzzed
// decoder, scan type and bit index, each block checked against the bit-by-bit
// model (status, cursor, count, coefficients; bit indices outside 0..31 give
// -5 and change nothing). Then the decoded blocks, in a run that ends at an
// unreadable page, go through one of the four macroblock reconstruction
// exports with fuzzed cbp, modes, flags, QP and step sign, on a plane that
// holds only the macroblock, the row above it with 8 samples to the right and
// the column to its left: the status is as the checks say, the pointer moves
// by 64 per selected block, only the macroblock changes, and when every block
// is in the kernels' exact range the samples equal the model's.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "support/avs_model.h"
#include "support/fuzz_api.h"
#include "support/fuzz_support.h"

using namespace qevfuzz;
namespace avs = qevtest::avs;

namespace {

using Decoder = StatusCode (*)(uint32_t**, int32_t*, int32_t*, int16_t*, int32_t);
constexpr Decoder kDecoders[3] = {qev::impl::qeviDecodeLumaBlockIntra_AVS_1u16s,
                                  qev::impl::qeviDecodeLumaBlockInter_AVS_1u16s,
                                  qev::impl::qeviDecodeChromaBlock_AVS_1u16s};

constexpr int kMaxBlocks = 4;
constexpr int16_t kMark = 0x5A5A;
constexpr int32_t kCountMark = INT32_MIN + 7;

// The plane: rows -1 to 15 of 25 samples (columns -1 to 23), twice side by
// side for U and V; the macroblock (or each chroma block column) at column 0.
constexpr int kPlaneWidth = 25;
constexpr int kRows = 17;

struct Blocks {
    int count = 0;
    int16_t coeff[kMaxBlocks][64];
    int32_t numCoeff[kMaxBlocks];
};

Blocks decodeBlocks(FuzzInput& in, const std::vector<uint32_t>& words, uint32_t* stream, uint8_t groupSel,
                    int32_t startBit, int32_t scanType) {
    Blocks out;
    const int blocks = 1 + (groupSel >> 2) % kMaxBlocks;
    uint32_t* cursor = stream;
    int32_t offset = startBit;
    for (int b = 0; b < blocks; ++b) {
        const int g = (groupSel + b) % 3;
        const uint64_t at = static_cast<uint64_t>(cursorPosition(stream, cursor, offset));
        const avs::DecodeOutcome m = avs::modelDecode(avs::kGroups[g], words.data(), words.size(), at, scanType);
        int16_t* coeff = out.coeff[b];
        std::fill(coeff, coeff + 64, kMark);
        int32_t count = kCountMark;
        const StatusCode st = kDecoders[g](&cursor, &offset, &count, coeff, scanType);
        QEV_FUZZ_CHECK(st == QEV_OK || st == QEV_ERR_VLC);
        QEV_FUZZ_CHECK(st == m.status);
        QEV_FUZZ_CHECK(static_cast<uint64_t>(cursorPosition(stream, cursor, offset)) == m.end);
        QEV_FUZZ_CHECK(offset >= 0 && offset <= 31);
        QEV_FUZZ_CHECK(count == m.count && count >= 0 && count <= 64 && (scanType == 0 || count == 63));
        QEV_FUZZ_CHECK(std::equal(coeff, coeff + 64, m.coeff));
        out.numCoeff[b] = count;
        out.count = b + 1;
        if (st != QEV_OK || in.flag()) break;
    }
    return out;
}

void reconstruct(FuzzInput& in, const Blocks& blocks) {
    static GuardedArena coeffArena(kMaxBlocks * 128 + 4096);
    static GuardedArena planeArena(2 * kPlaneWidth * kRows + 4096);
    const int kind = in.byte() & 3;  // luma inter, chroma inter, luma intra, chroma intra
    const bool chroma = kind == 1 || kind == 3, intra = kind >= 2;
    const int positions = kind == 3 ? 2 : 4;
    const uint8_t cbpByte = in.byte();
    // The low bits select at most as many blocks as were decoded; the high bits are noise.
    int32_t cbp = static_cast<int32_t>(cbpByte & 0xF0) << 4;
    int used = 0;
    for (int b = 0; b < positions; ++b)
        if ((cbpByte >> b) & 1 && used < blocks.count) cbp |= 1 << b, ++used;
    const uint8_t qpByte = in.byte();
    constexpr int32_t kBadQp[8] = {64, 52, -1, INT32_MIN, INT32_MAX, 255, 1000, -64};
    const int32_t maxQp = chroma ? 51 : 63;
    const int32_t qp = qpByte >= 0xF8 ? kBadQp[qpByte & 7] : qpByte % (maxQp + 1);
    const int32_t flags = static_cast<int32_t>(in.u32());
    int32_t modes[4];
    for (int32_t& m : modes) m = static_cast<int32_t>(in.byte()) | (static_cast<int32_t>(in.byte()) << 24);
    const int32_t chromaMode = static_cast<int32_t>(in.u32());
    const bool flipped = in.flag();

    const int width = chroma ? 2 * kPlaneWidth : kPlaneWidth;
    uint8_t* plane = planeArena.placeAtEnd(static_cast<size_t>(width) * kRows);
    for (int i = 0; i < width * kRows; ++i) plane[i] = in.byte();
    // Block-relative row y (-1 to 15) is storage row y + 1, or 15 - y flipped.
    const int32_t step = flipped ? -width : width;
    uint8_t* origin = plane + (flipped ? 15 * width : width) + 1;
    uint8_t* u = origin;
    uint8_t* v = origin + kPlaneWidth;

    int16_t* run = coeffArena.placeCopy(&blocks.coeff[0][0], static_cast<size_t>(64 * used));
    const std::vector<uint8_t> before(plane, plane + width * kRows);
    std::vector<uint8_t> expected = before;
    bool inRange = true;
    const ptrdiff_t shift = origin - plane;
    const bool qpValid = static_cast<uint32_t>(qp) <= static_cast<uint32_t>(maxQp);
    if (qpValid && chroma)
        avs::chromaModel(run, expected.data() + shift, expected.data() + shift + kPlaneWidth, step, chromaMode, cbp, qp,
                         flags, intra, &inRange);
    else if (qpValid)
        avs::lumaModel(run, expected.data() + shift, step, modes, cbp, qp, flags, intra, &inRange);

    int32_t counts[4] = {kCountMark, kCountMark, kCountMark, kCountMark};
    for (int b = 0, k = 0; b < positions; ++b)
        if ((cbp >> b) & 1) counts[b] = blocks.numCoeff[k++];
    int16_t* cursor = run;
    StatusCode st = -1;
    switch (kind) {
        case 0: st = qev::impl::qeviReconstructLumaInter_AVS_16s8u_C1R(&cursor, u, step, counts, cbp, qp); break;
        case 1: st = qev::impl::qeviReconstructChromaInter_AVS_16s8u_C1R(&cursor, u, v, step, counts, cbp, qp); break;
        case 2:
            st = qev::impl::qeviReconstructLumaIntra_AVS_16s8u_C1R(&cursor, u, step, modes, counts, cbp, qp, flags);
            break;
        default:
            st = qev::impl::qeviReconstructChromaIntra_AVS_16s8u_C1R(&cursor, u, v, step, chromaMode, counts, cbp, qp,
                                                                    flags);
            break;
    }
    QEV_FUZZ_CHECK(planeArena.slackIntact() && coeffArena.slackIntact());
    if (!qpValid) {
        QEV_FUZZ_CHECK(st == QEV_ERR_RANGE && cursor == run);
        QEV_FUZZ_CHECK(std::equal(before.begin(), before.end(), plane));
        return;
    }
    QEV_FUZZ_CHECK(st == QEV_OK && cursor == run + 64 * used);
    // Only the macroblock (or the chroma blocks) may change.
    const int rowsWritten = kind == 3 ? 8 : 16;
    for (int y = -1; y < 16; ++y)
        for (int x = -1; x < width - 1; ++x) {
            const bool inside = y >= 0 && y < rowsWritten &&
                                ((x >= 0 && x < (chroma ? 8 : 16)) || (chroma && x >= kPlaneWidth && x < kPlaneWidth + 8));
            const ptrdiff_t i = shift + y * static_cast<ptrdiff_t>(step) + x;
            QEV_FUZZ_CHECK(inside || plane[i] == before[static_cast<size_t>(i)]);
        }
    if (inRange) QEV_FUZZ_CHECK(std::equal(expected.begin(), expected.end(), plane));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GuardedArena streamArena(kMaxBlocks * avs::kMaxBlockWords * 4 + 4096);
    FuzzInput in(data, size);
    const uint8_t groupSel = in.byte();
    const uint8_t offsetByte = in.byte();
    const uint8_t scanSel = in.byte();
    const uint8_t fillSel = in.byte();
    const uint8_t streamBytes = in.byte();
    constexpr int32_t kScans[8] = {0, 1, 0, 1, 2, -1, INT32_MIN, INT32_MAX};
    const int32_t scanType = kScans[scanSel & 7];
    const size_t bytes = std::min<size_t>(in.remaining(), 16 + 4 * static_cast<size_t>(streamBytes));
    const uint32_t fill = (fillSel & 3) == 0 ? 0u : ((fillSel & 3) == 1 ? ~0u : 0x01010101u * fillSel);
    const std::vector<uint32_t> words =
        streamWords(in.rest(), bytes, kMaxBlocks * avs::kMaxBlockWords, fill, (fillSel & 4) != 0);
    FuzzInput after(in.rest() + bytes, in.remaining() - bytes);
    uint32_t* stream = streamArena.placeCopy(words.data(), words.size());

    if (offsetByte >= 0xF8) {
        constexpr int32_t kBad[8] = {-1, 32, 33, INT32_MIN, INT32_MAX, -32, 64, 1000};
        const int32_t bad = kBad[offsetByte & 7];
        for (Decoder dec : kDecoders) {
            uint32_t* cursor = stream;
            int32_t offset = bad, count = kCountMark;
            int16_t coeff[64];
            std::fill(coeff, coeff + 64, kMark);
            QEV_FUZZ_CHECK(dec(&cursor, &offset, &count, coeff, scanType) == QEV_ERR_BAD_ARG);
            QEV_FUZZ_CHECK(cursor == stream && offset == bad && count == kCountMark);
            QEV_FUZZ_CHECK(std::all_of(coeff, coeff + 64, [](int16_t c) { return c == kMark; }));
        }
        return 0;
    }
    const Blocks blocks = decodeBlocks(after, words, stream, groupSel, offsetByte & 31, scanType);
    QEV_FUZZ_CHECK(streamArena.slackIntact());
    reconstruct(after, blocks);
    return 0;
}
