// The H.261 coefficient exports against the bit-by-bit model
// (tests/support/h261_coeffs_model.h).
//
// Decode mode: a decoder or a reconstruction function, with a fuzzed scan
// selector or QP and bit offset, reads the fuzzer's stream, cut 4 bytes after
// the last byte the model looked at and flush against an unreadable page.
// Status, block, last position and cursor must equal the model's decoding; the
// reconstruction is checked against that decoding (in zigzag order) put
// through the model's inverse quantization. Bad offsets, QPs and null pointers
// must change nothing, and the bytes around the block must not change.
//
// Round-trip mode: a block, count and scan from the fuzzer go through an
// encoder into a stream exactly as long as the model's, whose bytes it must
// equal (or -11 with nothing written); the matching decoder and, for the
// zigzag scan, the reconstruction must give back the coded levels as the
// encoder clamps them and a cursor right after them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "mpeg4/scan_tables.h"
#include "qevvc.h"
#include "support/fuzz_support.h"
#include "support/h261_coeffs_model.h"

namespace qev::impl {
decltype(::qeviDecodeCoeffsInter_H261_1u16s) qeviDecodeCoeffsInter_H261_1u16s;
decltype(::qeviDecodeCoeffsIntra_H261_1u16s) qeviDecodeCoeffsIntra_H261_1u16s;
decltype(::qeviReconstructCoeffsInter_H261_1u16s) qeviReconstructCoeffsInter_H261_1u16s;
decltype(::qeviReconstructCoeffsIntra_H261_1u16s) qeviReconstructCoeffsIntra_H261_1u16s;
decltype(::qeviEncodeCoeffsInter_H261_16s1u) qeviEncodeCoeffsInter_H261_16s1u;
decltype(::qeviEncodeCoeffsIntra_H261_16s1u) qeviEncodeCoeffsIntra_H261_16s1u;
}  // namespace qev::impl

using namespace qevfuzz;
namespace h = qevtest::h261;

namespace {

constexpr int16_t kMark = 0x3C3C;
constexpr int32_t kSelectors[8] = {0, -1, 1, 2, 7, -2, INT32_MIN, INT32_MAX};
const uint8_t* const Z = qev::ZigzagScan8x8;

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

// 0 inter, 1 intra decoding, 2 inter, 3 intra reconstruction; arg is the scan
// selector or the QP.
StatusCode callDecoder(int fn, uint8_t** pp, uint32_t* off, int16_t* block, int32_t* last, int32_t arg) {
    switch (fn) {
        case 0: return qev::impl::qeviDecodeCoeffsInter_H261_1u16s(pp, off, block, last, arg);
        case 1: return qev::impl::qeviDecodeCoeffsIntra_H261_1u16s(pp, off, block, last, arg);
        case 2: return qev::impl::qeviReconstructCoeffsInter_H261_1u16s(pp, off, block, last, arg);
        default: return qev::impl::qeviReconstructCoeffsIntra_H261_1u16s(pp, off, block, last, arg);
    }
}

// What a reconstruction leaves from the decoder's zigzag block: the inverse
// quantization of every level, the DC rule at coefficient 0 of intra blocks.
std::vector<int16_t> reconstructed(const std::vector<int16_t>& decoded, bool intra, int32_t qp) {
    std::vector<int16_t> r(64);
    for (int i = 0; i < 64; ++i) r[static_cast<size_t>(i)] = h::dequantize(decoded[static_cast<size_t>(i)], qp);
    if (intra) r[0] = static_cast<int16_t>(decoded[0] == 128 ? 1024 : 8 * decoded[0]);
    return r;
}

bool blockIs(const int16_t* block, const std::vector<int16_t>& want) { return std::equal(want.begin(), want.end(), block); }

// ---------------------------------------------------------------- decode mode

void decodeMode(FuzzInput& in, uint8_t mode) {
    const int fn = (mode >> 1) & 3;
    const bool intra = (fn & 1) != 0, recon = fn >= 2;
    const uint8_t flags = in.byte();
    const uint8_t sel = in.byte();
    // The reconstruction's QP: mostly 1..31, sometimes outside.
    const int32_t qp = (sel & 0x80) != 0 ? static_cast<int8_t>(sel) : 1 + sel % 31;
    const int32_t arg = recon ? qp : kSelectors[sel & 7];
    const uint8_t offsetByte = in.byte();
    const uint32_t offset = offsetByte & 7u;

    std::vector<uint8_t> bytes(in.rest(), in.rest() + std::min<size_t>(in.remaining(), 2048));
    bytes.resize(std::max<size_t>(bytes.size(), 200) + 8, (flags & 1) != 0 ? 0xFF : 0x00);
    in.skipAll();

    // The model decodes in the decoder's order (zigzag for the reconstruction).
    const uint8_t* order = recon || arg != -1 ? Z : nullptr;
    std::vector<int16_t> expected(64, kMark);
    const h::DecodeResult want = h::decodeBlock(bytes.data(), offset, intra, order, expected.data(), 0);
    const bool qpOk = !recon || (qp >= 1 && qp <= 31);
    // A forbidden DC code: the decoder leaves the block, the reconstruction clears it.
    const bool forbiddenDc = intra && want.lastPos < 0;
    if (recon) expected = forbiddenDc ? std::vector<int16_t>(64, 0) : reconstructed(expected, intra, qp);
    const size_t needed = static_cast<size_t>(want.highest / 8) + 5;
    QEV_FUZZ_CHECK(needed <= bytes.size());
    uint8_t* stream = streamArena().placeCopy(bytes.data(), needed);
    int16_t* block = reinterpret_cast<int16_t*>(blockArena().placeAtEnd(128));
    std::fill(block, block + 64, kMark);

    uint8_t* p = stream;
    uint32_t off = offset;
    int32_t last = 0x7777;
    auto unchanged = [&](uint32_t o) {
        return p == stream && off == o && last == 0x7777 && std::count(block, block + 64, kMark) == 64;
    };
    if (offsetByte >= 0xF8) {
        constexpr uint32_t kBad[8] = {8, 9, 15, 0x80, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 255};
        off = kBad[offsetByte & 7];
        QEV_FUZZ_CHECK(callDecoder(fn, &p, &off, block, &last, recon ? 0 : arg) == QEV_ERR_BIT_OFFSET);
        QEV_FUZZ_CHECK(unchanged(kBad[offsetByte & 7]));
        return;
    }
    if ((flags & 0x80) != 0) {
        uint8_t* nullStream = nullptr;
        QEV_FUZZ_CHECK(callDecoder(fn, nullptr, &off, block, &last, arg) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(callDecoder(fn, &p, nullptr, block, &last, arg) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(callDecoder(fn, &nullStream, &off, block, &last, arg) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(callDecoder(fn, &p, &off, nullptr, &last, arg) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(callDecoder(fn, &p, &off, block, nullptr, arg) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(unchanged(offset));
    }
    const StatusCode s = callDecoder(fn, &p, &off, block, &last, arg);
    QEV_FUZZ_CHECK(blockArena().slackIntact());
    QEV_FUZZ_CHECK(streamArena().slackIntact());
    if (!qpOk) {
        QEV_FUZZ_CHECK(s == QEV_ERR_QP && unchanged(offset));
        return;
    }
    QEV_FUZZ_CHECK(s == want.status);
    QEV_FUZZ_CHECK(last == want.lastPos);
    QEV_FUZZ_CHECK(blockIs(block, expected));
    QEV_FUZZ_CHECK((p - stream) * 8 + off == want.end);
}

// ---------------------------------------------------------------- round-trip mode

void roundTripMode(FuzzInput& in) {
    const uint8_t flags = in.byte();
    const bool intra = (flags & 1) != 0;
    const int32_t scan = kSelectors[in.byte() & 7];
    const int32_t count = static_cast<int32_t>(in.byte() % 68) - 1;  // -1 to 66
    const uint32_t offset = in.byte() & 7u;
    const uint8_t head = in.byte();
    const int32_t qp = 1 + in.byte() % 31;
    int16_t levels[64];
    for (int16_t& v : levels) {
        const uint8_t a = in.byte();
        // Mostly zeros and small levels; a high bit asks for a wide one.
        v = (a & 0x80) != 0 ? static_cast<int16_t>(in.byte() | (in.byte() << 8))
                            : static_cast<int16_t>(static_cast<int8_t>(a << 1) >> 3);
    }
    const int16_t* block = inputArena().placeCopy(levels, 64);

    const uint8_t* order = scan == -1 ? nullptr : Z;
    h::BitString model(offset, head);
    const bool writes = h::encodeBlock(model, block, order, count, intra);
    const std::vector<uint8_t> bits = model.bytes();
    const size_t size = writes ? bits.size() : 1;
    std::vector<uint8_t> canvas(size, static_cast<uint8_t>(flags ^ 0x5A));
    canvas[0] = head;
    uint8_t* stream = streamArena().placeCopy(canvas.data(), size);
    uint8_t* p = stream;
    uint32_t off = offset;
    const StatusCode s = intra ? qev::impl::qeviEncodeCoeffsIntra_H261_16s1u(block, &p, &off, count, scan)
                               : qev::impl::qeviEncodeCoeffsInter_H261_16s1u(block, &p, &off, count, scan);
    QEV_FUZZ_CHECK(streamArena().slackIntact());
    QEV_FUZZ_CHECK(std::equal(levels, levels + 64, block));
    if (!writes) {
        QEV_FUZZ_CHECK(s == QEV_ERR_RANGE);
        QEV_FUZZ_CHECK(p == stream && off == offset && std::equal(stream, stream + size, canvas.data()));
        return;
    }
    QEV_FUZZ_CHECK(s == QEV_OK);
    QEV_FUZZ_CHECK(std::equal(bits.begin(), bits.end(), stream));
    QEV_FUZZ_CHECK(static_cast<uint64_t>(p - stream) * 8 + off == model.bitCount());

    // The coded levels: the DC clamped to 1..254, the first levels up to the
    // count clamped to -127..127, zeros elsewhere.
    std::vector<int16_t> want(64, 0);
    int32_t coded = 0, lastPos = -1;
    for (int32_t pos = 0; pos < 64 && coded < count; ++pos) {
        const int idx = order != nullptr ? order[pos] : pos;
        if (pos == 0 && intra) {
            want[0] = static_cast<int16_t>(std::clamp<int32_t>(block[0], 1, 254));
        } else {
            if (block[idx] == 0) continue;
            want[static_cast<size_t>(idx)] = static_cast<int16_t>(h::clampLevel(block[idx]));
            lastPos = pos;
        }
        ++coded;
    }
    if (intra && lastPos < 0) lastPos = 0;

    std::vector<uint8_t> readable(bits);
    readable.resize(readable.size() + 4, 0);
    for (const bool recon : {false, true}) {
        if (recon && order == nullptr) break;
        uint8_t* in2 = streamArena().placeCopy(readable.data(), readable.size());
        int16_t* out = reinterpret_cast<int16_t*>(blockArena().placeAtEnd(128));
        uint8_t* q = in2;
        uint32_t qoff = offset;
        int32_t last = 0;
        QEV_FUZZ_CHECK(callDecoder((recon ? 2 : 0) + (intra ? 1 : 0), &q, &qoff, out, &last, recon ? qp : scan) == QEV_OK);
        QEV_FUZZ_CHECK(static_cast<uint64_t>(q - in2) * 8 + qoff == model.bitCount());
        QEV_FUZZ_CHECK(last == lastPos);
        QEV_FUZZ_CHECK(blockIs(out, recon ? reconstructed(want, intra, qp) : want));
        QEV_FUZZ_CHECK(blockArena().slackIntact());
    }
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
