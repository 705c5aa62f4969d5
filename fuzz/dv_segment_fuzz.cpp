// The three DV segment decoders against the bit-by-bit model
// (tests/support/dv_segment_model.h). The segment ends flush against an
// unreadable page, and so do the coefficient blocks and the information words,
// each with a poisoned canary in front: every write must land inside the
// outputs, which must equal the model's (positions the model leaves alone keep
// their fuzzed values), and every information word must be well formed.
//
// Input: a mode byte (bits 0-1 the decoder: DV, DV100, one pass, one pass;
// bit 2 segment from block descriptions; bit 3 a null-pointer call), the
// bound (4 bytes), a fill byte for the blocks, then either the segment's
// bytes (repeated to 400) or block descriptions for the test encoder: per
// block a count byte and two bytes (run, amplitude) per coefficient. An
// encoded segment whose blocks all found room must decode back to them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "qevvc.h"
#include "support/dv_encoder.h"
#include "support/dv_segment_model.h"
#include "support/fuzz_support.h"

using namespace qevfuzz;
namespace dv = qevtest::dv;

namespace qev::impl {
decltype(::qeviHuffmanDecodeSegment_DV_8u16s) qeviHuffmanDecodeSegment_DV_8u16s;
decltype(::qeviHuffmanDecodeSegment_DV100_8u16s) qeviHuffmanDecodeSegment_DV100_8u16s;
decltype(::qeviHuffmanDecodeSegmentOnePass_DV_8u16s) qeviHuffmanDecodeSegmentOnePass_DV_8u16s;
}  // namespace qev::impl

namespace {

enum Decoder { kDv, kDv100, kOnePass };

StatusCode decode(int d, const uint8_t* seg, int16_t* blocks, uint32_t* info, int32_t bound) {
    if (d == kDv) return qev::impl::qeviHuffmanDecodeSegment_DV_8u16s(seg, nullptr, nullptr, blocks, info);
    if (d == kDv100) return qev::impl::qeviHuffmanDecodeSegment_DV100_8u16s(seg, nullptr, nullptr, blocks, info);
    return qev::impl::qeviHuffmanDecodeSegmentOnePass_DV_8u16s(seg, nullptr, nullptr, blocks, info, bound);
}

// Block descriptions for the encoder: a count byte (0-63) and (run, amplitude)
// byte pairs; runs that would pass position 63 are cut.
void describedBlocks(FuzzInput& in, bool dv100, int mode, dv::MacroblockSpec (&mbs)[dv::kMacroblocks]) {
    for (int m = 0; m < dv::kMacroblocks; ++m) {
        mbs[m].head[3] = in.byte();
        for (int k = 0; k < dv::blocksPerMacroblock(dv100); ++k) {
            dv::BlockSpec& b = mbs[m].blocks[k];
            const uint8_t header = in.byte();
            b.dc = static_cast<int>(in.byte()) - 128 + ((header & 1) != 0 ? 127 : 0);
            b.mode = mode != 0 ? (header >> 1) & 1 : 0;
            b.cls = (header >> 2) & 3;
            const int count = in.byte() % 64;
            int p = 0;
            for (int i = 0; i < count; ++i) {
                const uint8_t r = in.byte(), a = in.byte();
                const int run = (r & 0x80) != 0 ? r & 63 : r % 4;
                int amplitude = (a & 0x7F) == 0 ? 1 : (a & 0x7F);
                if ((r & 0x40) != 0) amplitude = std::min(255, amplitude * 2 + 1);
                if (p + run + 1 > 63) break;
                p += run + 1;
                b.ac.emplace_back(run, (a & 0x80) != 0 ? -amplitude : amplitude);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GuardedArena segmentArena(4096), blockArena(8192), infoArena(4096);
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    const int d = std::min(mode & 3, 2);
    const bool dv100 = d == kDv100;
    const int32_t bound = static_cast<int32_t>(in.u32());
    const uint8_t fill = in.byte();
    const size_t nb = static_cast<size_t>(dv::blocksPerSegment(dv100));

    std::vector<uint8_t> segment(dv::kSegmentBytes, 0);
    dv::MacroblockSpec mbs[dv::kMacroblocks];
    bool complete = false;
    if ((mode & 4) != 0) {
        describedBlocks(in, dv100, mode & 16, mbs);
        const dv::Segment s = dv::packSegment(dv100, mbs, fill & 1);
        std::memcpy(segment.data(), s.bytes.data(), dv::kSegmentBytes);
        complete = s.complete;
    } else if (in.remaining() != 0) {
        for (size_t i = 0; i < segment.size(); ++i) segment[i] = in.rest()[i % in.remaining()];
    }
    const uint8_t* seg = segmentArena.placeCopy(segment.data(), segment.size());

    // Blocks start from a fuzzed pattern, so that writes to positions the
    // model leaves alone show.
    std::vector<int16_t> init(64 * nb);
    for (size_t i = 0; i < init.size(); ++i) init[i] = static_cast<int16_t>((fill * 0x0101u) ^ (i * (fill | 1u)));
    int16_t* blocks = blockArena.placeCopy(init.data(), init.size());
    const std::vector<uint32_t> infoInit(nb, 0xDEADBEEFu);
    uint32_t* info = infoArena.placeCopy(infoInit.data(), infoInit.size());

    if ((mode & 8) != 0) {
        const int which = (mode >> 5) % 3;
        const StatusCode st = decode(d, which == 0 ? nullptr : seg, which == 1 ? nullptr : blocks,
                                     which == 2 ? nullptr : info, bound);
        QEV_FUZZ_CHECK(st == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(std::memcmp(blocks, init.data(), init.size() * 2) == 0);
        QEV_FUZZ_CHECK(std::memcmp(info, infoInit.data(), nb * 4) == 0);
        return 0;
    }

    QEV_FUZZ_CHECK(decode(d, seg, blocks, info, bound) == QEV_OK);
    QEV_FUZZ_CHECK(blockArena.slackIntact());
    QEV_FUZZ_CHECK(infoArena.slackIntact());

    std::vector<int16_t> wantBlocks = init;
    std::vector<uint32_t> wantInfo(nb);
    dv::decodeSegment(segment.data(), dv100, d == kOnePass, bound, wantBlocks.data(), wantInfo.data());
    QEV_FUZZ_CHECK(std::memcmp(blocks, wantBlocks.data(), wantBlocks.size() * 2) == 0);
    QEV_FUZZ_CHECK(std::memcmp(info, wantInfo.data(), nb * 4) == 0);

    const uint32_t limit = d == kOnePass ? static_cast<uint32_t>(dv::onePassBound(bound)) : 64;
    for (size_t i = 0; i < nb; ++i) {
        QEV_FUZZ_CHECK((info[i] & 0xFFF0008Eu) == 0);
        const uint32_t position = (info[i] >> 8) & 255u;
        QEV_FUZZ_CHECK(position == 0 || position < limit);
        QEV_FUZZ_CHECK(position <= 63);
    }

    // A segment the encoder packed completely decodes back to its blocks.
    if ((mode & 4) != 0 && complete && d != kOnePass) {
        const int per = dv::blocksPerMacroblock(dv100);
        for (size_t i = 0; i < nb; ++i) {
            const dv::BlockSpec& b = mbs[i / per].blocks[i % per];
            const std::array<int16_t, 64> want = dv::decodedBlock(b, !dv100 && b.mode != 0);
            for (size_t c = 0; c < 64; ++c) {
                // Positions no code reaches keep the fill pattern.
                const bool coded = c == 0 || want[c] != 0;
                if (coded) QEV_FUZZ_CHECK(blocks[64 * i + c] == want[c]);
            }
            QEV_FUZZ_CHECK((info[i] & 1u) == 1u);
            QEV_FUZZ_CHECK(((info[i] >> 8) & 255u) == static_cast<uint32_t>(dv::lastPosition(b)));
        }
    }
    return 0;
}
