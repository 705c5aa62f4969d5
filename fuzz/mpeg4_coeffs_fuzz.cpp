// The MPEG-4 coefficient and intra DC exports against the bit-by-bit model
// (tests/support/mpeg4_coeffs_model.h).
//
// Decode mode: one of the three forward decoders (the reversible branch
// included) with fuzzed flags, scan selector, block type and bit offset reads
// the fuzzer's stream, cut 4 bytes after the last byte the model looked at and
// flush against an unreadable page; status, block, last position and cursor
// must equal the model's, and the bytes in front of the block must not change.
// Bad offsets and null pointers must change nothing.
//
// Round-trip mode: a block, count and flags from the fuzzer go through an
// encoder into a stream exactly as long as the model's, whose bytes it must
// equal (or -11 with nothing written when the block has no level to code);
// the matching decoder must then give back the coded levels, clamped to
// -2047..2047, and a cursor right after them. The same for one DC.
#include <algorithm>
#include <cstring>
#include <vector>

#include "mpeg4/scan_tables.h"
#include "support/fuzz_api.h"
#include "support/fuzz_support.h"
#include "support/mpeg4_coeffs_model.h"

using namespace qevfuzz;
namespace m = qevtest::mpeg4;

namespace {

constexpr int16_t kMark = 0x3C3C;
constexpr int32_t kSelectors[8] = {0, 1, 2, -1, 3, 7, INT32_MIN, INT32_MAX};

// The orders the selectors name (null: no scan).
const uint8_t* decodeOrder(bool intra, int32_t scan) {
    if (scan == 0) return qev::ZigzagScan8x8;
    if (scan == 1) return qev::AlternateVerticalScan8x8;
    if (scan == 2 && intra) return qev::AlternateHorizontalScan8x8;
    return nullptr;
}
const uint8_t* encodeOrder(bool intra, int32_t scan) {
    if (scan == 1) return qev::AlternateVerticalScan8x8;
    if (scan == 2 && intra) return qev::AlternateHorizontalScan8x8;
    if (scan == -1) return nullptr;
    return qev::ZigzagScan8x8;
}
int32_t decodeSelectorOf(const uint8_t* order) {
    return order == qev::ZigzagScan8x8 ? 0 : order == qev::AlternateVerticalScan8x8 ? 1
         : order == qev::AlternateHorizontalScan8x8 ? 2 : 7;
}

StatusCode decodeCoeffs(bool intra, uint8_t** pp, uint32_t* off, int16_t* block, int32_t* last, int32_t reversible,
                        int32_t dcSeparate, int32_t scan) {
    return intra ? qev::impl::qeviDecodeCoeffsIntra_MPEG4_1u16s(pp, off, block, last, reversible, dcSeparate, scan)
                 : qev::impl::qeviDecodeCoeffsInter_MPEG4_1u16s(pp, off, block, last, reversible, scan);
}

GuardedArena& streamArena() {
    static GuardedArena a(1 << 14);
    return a;
}
GuardedArena& blockArena() {
    static GuardedArena a(4096);
    return a;
}
GuardedArena& inputArena() {
    static GuardedArena a(4096);
    return a;
}

// ---------------------------------------------------------------- decode mode

void decodeMode(FuzzInput& in, uint8_t mode) {
    const int kind = (mode >> 1) % 3;  // 0 inter, 1 intra, 2 DC
    const uint8_t flags = in.byte();
    const int32_t reversible = (flags & 1) != 0 ? static_cast<int32_t>(in.u32() | 1u) : 0;
    const int32_t dcSeparate = (flags & 2) != 0 ? ((flags & 0x40) != 0 ? INT32_MIN : 1) : 0;
    const uint8_t sel = in.byte();
    const int32_t scan = (sel & 0x80) != 0 ? static_cast<int32_t>(static_cast<int8_t>(sel << 1)) : kSelectors[sel & 7];
    const uint8_t offsetByte = in.byte();
    const int32_t blockType = static_cast<int8_t>(in.byte()) % 4;
    const uint32_t offset = offsetByte & 7u;

    std::vector<uint8_t> bytes(in.rest(), in.rest() + std::min<size_t>(in.remaining(), 2048));
    // Past the fuzzer's bytes: zeros or ones, enough for any block the model reads.
    bytes.resize(std::max<size_t>(bytes.size(), 320) + 8, (flags & 4) != 0 ? 0xFF : 0x00);
    in.skipAll();

    const bool intra = kind == 1;
    const int32_t start = intra && dcSeparate != 0 ? 0 : -1;
    const int16_t dc = static_cast<int16_t>(0x1234 + flags);
    std::vector<int16_t> expected(64, 0);
    if (start == 0) expected[0] = dc;
    m::DecodeResult want{};
    m::DcResult wantDc{};
    int64_t highest;
    if (kind == 2) {
        wantDc = m::decodeDc(bytes.data(), offset, blockType != 0);
        highest = wantDc.highest;
    } else {
        want = m::decodeForward(bytes.data(), offset, intra, reversible != 0, start, decodeOrder(intra, scan),
                                expected.data());
        highest = want.highest;
    }
    const size_t needed = static_cast<size_t>(highest / 8) + 5;
    QEV_FUZZ_CHECK(needed <= bytes.size());
    uint8_t* stream = streamArena().placeCopy(bytes.data(), needed);
    int16_t* block = reinterpret_cast<int16_t*>(blockArena().placeAtEnd(128));
    for (int i = 0; i < 64; ++i) block[i] = kMark;
    block[0] = dc;

    uint8_t* p = stream;
    uint32_t off = offset;
    int32_t last = 0x7777;
    if (offsetByte >= 0xF8) {
        // A bad offset: -193 and nothing changed, on every decoder.
        constexpr uint32_t kBad[8] = {8, 9, 15, 0x80, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 255};
        off = kBad[offsetByte & 7];
        int16_t dcOut = kMark;
        QEV_FUZZ_CHECK(decodeCoeffs(intra, &p, &off, block, &last, reversible, dcSeparate, scan) == QEV_ERR_BIT_OFFSET);
        QEV_FUZZ_CHECK(qev::impl::qeviDecodeDCIntra_MPEG4_1u16s(&p, &off, &dcOut, blockType) == QEV_ERR_BIT_OFFSET);
        QEV_FUZZ_CHECK(p == stream && off == kBad[offsetByte & 7] && last == 0x7777 && dcOut == kMark);
        QEV_FUZZ_CHECK(block[0] == dc && std::count(block + 1, block + 64, kMark) == 63);
        return;
    }
    if ((flags & 0x80) != 0) {
        // Null pointers: -8 and nothing changed.
        uint8_t* nullStream = nullptr;
        int16_t dcOut = kMark;
        QEV_FUZZ_CHECK(decodeCoeffs(intra, nullptr, &off, block, &last, reversible, dcSeparate, scan) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(decodeCoeffs(intra, &p, nullptr, block, &last, reversible, dcSeparate, scan) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(decodeCoeffs(intra, &p, &off, nullptr, &last, reversible, dcSeparate, scan) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(decodeCoeffs(intra, &p, &off, block, nullptr, reversible, dcSeparate, scan) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(decodeCoeffs(intra, &nullStream, &off, block, &last, reversible, dcSeparate, scan) ==
                       QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(qev::impl::qeviDecodeDCIntra_MPEG4_1u16s(&p, &off, nullptr, blockType) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(qev::impl::qeviDecodeDCIntra_MPEG4_1u16s(&nullStream, &off, &dcOut, blockType) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(p == stream && off == offset && last == 0x7777 && dcOut == kMark);
        QEV_FUZZ_CHECK(block[0] == dc && std::count(block + 1, block + 64, kMark) == 63);
    }

    if (kind == 2) {
        int16_t* dcOut = block + 63;
        *dcOut = kMark;
        const StatusCode s = qev::impl::qeviDecodeDCIntra_MPEG4_1u16s(&p, &off, dcOut, blockType);
        QEV_FUZZ_CHECK(s == wantDc.status);
        QEV_FUZZ_CHECK(*dcOut == (wantDc.written ? wantDc.dc : kMark));
        QEV_FUZZ_CHECK((p - stream) * 8 + off == wantDc.end);
    } else {
        const StatusCode s = decodeCoeffs(intra, &p, &off, block, &last, reversible, dcSeparate, scan);
        QEV_FUZZ_CHECK(s == want.status);
        QEV_FUZZ_CHECK(last == want.lastPos);
        QEV_FUZZ_CHECK(std::equal(expected.begin(), expected.end(), block));
        QEV_FUZZ_CHECK((p - stream) * 8 + off == want.end);
    }
    QEV_FUZZ_CHECK(blockArena().slackIntact());
    QEV_FUZZ_CHECK(streamArena().slackIntact());
}

// ---------------------------------------------------------------- round-trip mode

void roundTripMode(FuzzInput& in) {
    const uint8_t flags = in.byte();
    const bool intra = (flags & 1) != 0, reversible = (flags & 2) != 0, dcSeparate = intra && (flags & 4) != 0;
    const int32_t scan = kSelectors[in.byte() & 7];
    const int32_t count = static_cast<int32_t>(in.byte() % 68) - 1;  // -1 to 66
    const uint32_t offset = in.byte() & 7u;
    const uint8_t head = in.byte();
    const int16_t dc = static_cast<int16_t>(in.byte() | (in.byte() << 8));
    const int32_t blockType = static_cast<int8_t>(in.byte()) % 3;
    int16_t levels[64];
    for (int16_t& v : levels) {
        const uint8_t a = in.byte();
        // Mostly zeros and small levels; a high bit asks for a wide one.
        v = (a & 0x80) != 0 ? static_cast<int16_t>(in.byte() | (in.byte() << 8)) : static_cast<int16_t>(static_cast<int8_t>(a << 1) >> 3);
    }
    const int16_t* block = inputArena().placeCopy(levels, 64);

    const int32_t start = dcSeparate ? 1 : 0;
    const uint8_t* order = encodeOrder(intra, scan);
    m::BitString model(offset, head);
    const bool countOk = count >= 1 && count <= 64 - start;
    const bool writes = countOk && m::encodeBlock(model, block, order, count, intra, reversible, start);
    const std::vector<uint8_t> bits = model.bytes();
    const size_t size = writes ? bits.size() : 1;
    std::vector<uint8_t> canvas(size + 4, static_cast<uint8_t>(flags ^ 0x5A));
    canvas[0] = head;
    uint8_t* stream = streamArena().placeCopy(canvas.data(), size);
    uint8_t* p = stream;
    uint32_t off = offset;
    const StatusCode s = intra ? qev::impl::qeviEncodeCoeffsIntra_MPEG4_16s1u(block, &p, &off, count, reversible, dcSeparate, scan)
                               : qev::impl::qeviEncodeCoeffsInter_MPEG4_16s1u(block, &p, &off, count, reversible, scan);
    QEV_FUZZ_CHECK(streamArena().slackIntact());
    if (!writes) {
        QEV_FUZZ_CHECK(s == QEV_ERR_RANGE);
        QEV_FUZZ_CHECK(p == stream && off == offset && std::equal(stream, stream + size, canvas.data()));
    } else {
        QEV_FUZZ_CHECK(s == QEV_OK);
        QEV_FUZZ_CHECK(std::equal(bits.begin(), bits.end(), stream));
        QEV_FUZZ_CHECK(static_cast<uint64_t>(p - stream) * 8 + off == model.bitCount());

        // Back through the decoder, with the 4 bytes of look-ahead it may read.
        std::vector<uint8_t> coded(bits);
        coded.resize(coded.size() + 4, 0);
        uint8_t* in2 = streamArena().placeCopy(coded.data(), coded.size());
        int16_t* out = reinterpret_cast<int16_t*>(blockArena().placeAtEnd(128));
        out[0] = block[0];
        uint8_t* q = in2;
        uint32_t qoff = offset;
        int32_t last = 0;
        QEV_FUZZ_CHECK(decodeCoeffs(intra, &q, &qoff, out, &last, reversible, dcSeparate, decodeSelectorOf(order)) == QEV_OK);
        QEV_FUZZ_CHECK(static_cast<uint64_t>(q - in2) * 8 + qoff == model.bitCount());
        // The first min(count, nonzero) levels from the start, clamped; zeros elsewhere.
        int32_t taken = 0, lastPos = -1;
        const int32_t n = std::min(count, m::countNonzero(block, order, start));
        for (int32_t pos = 0; pos < 64; ++pos) {
            const int idx = order != nullptr ? order[pos] : pos;
            int32_t want = 0;
            if (pos == 0 && dcSeparate) {
                want = block[0];
            } else if (pos >= start && block[idx] != 0 && taken < n) {
                want = std::clamp<int32_t>(block[idx], -2047, 2047);
                ++taken;
                lastPos = pos;
            }
            QEV_FUZZ_CHECK(out[idx] == want);
        }
        QEV_FUZZ_CHECK(last == lastPos);
        QEV_FUZZ_CHECK(blockArena().slackIntact());
        QEV_FUZZ_CHECK(std::equal(levels, levels + 64, block));
    }

    // One DC differential the same way.
    m::BitString dcModel(offset, head);
    const bool dcWrites = m::encodeDc(dcModel, dc, blockType == 1);
    const std::vector<uint8_t> dcBits = dcModel.bytes();
    const size_t dcSize = dcWrites ? dcBits.size() : 1;
    uint8_t* dcStream = streamArena().placeCopy(canvas.data(), dcSize);
    p = dcStream;
    off = offset;
    const StatusCode ds = qev::impl::qeviEncodeDCIntra_MPEG4_16s1u(dc, &p, &off, blockType);
    QEV_FUZZ_CHECK(streamArena().slackIntact());
    if (!dcWrites) {
        QEV_FUZZ_CHECK(ds == QEV_ERR_RANGE && p == dcStream && off == offset && dcStream[0] == head);
        return;
    }
    QEV_FUZZ_CHECK(ds == QEV_OK && std::equal(dcBits.begin(), dcBits.end(), dcStream));
    QEV_FUZZ_CHECK(static_cast<uint64_t>(p - dcStream) * 8 + off == dcModel.bitCount());
    // Only types 0 and 1 mean the same to both: the encoder reads any other as
    // luminance, the decoder as chrominance.
    if (blockType != 0 && blockType != 1) return;
    std::vector<uint8_t> coded(dcBits);
    coded.resize(coded.size() + 4, 0);
    uint8_t* in3 = streamArena().placeCopy(coded.data(), coded.size());
    uint8_t* q = in3;
    uint32_t qoff = offset;
    int16_t back = kMark;
    QEV_FUZZ_CHECK(qev::impl::qeviDecodeDCIntra_MPEG4_1u16s(&q, &qoff, &back, blockType) == QEV_OK);
    QEV_FUZZ_CHECK(back == dc && static_cast<uint64_t>(q - in3) * 8 + qoff == dcModel.bitCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    if ((mode & 1) == 0)
        decodeMode(in, mode);
    else
        roundTripMode(in);
    return 0;
}
