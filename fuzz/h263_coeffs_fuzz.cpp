// The H.263 coefficient exports against the bit-by-bit model
// (tests/support/h263_coeffs_model.h).
//
// Decode mode: one of the three decoders or the two fused exports, with
// fuzzed flags, scan selector, QP and bit offset, reads the fuzzer's stream
// cut 4 bytes after the last byte the model looked at and flush against an
// unreadable page; status, block, last position and cursor must equal the
// model's, the bytes in front of the block must not change, and a fused call
// must equal the decoder followed by the inverse quantizer. Bad offsets, bad
// QPs and null pointers must change nothing.
//
// Round-trip mode: a block, count and flags from the fuzzer go through an
// encoder into a stream exactly as long as the model's, whose bytes it must
// equal (or -11 with nothing written when the block has no level to code);
// the matching decoder must then give back the coded levels, clamped to what
// the escape carries, and a cursor right after them. The same for one INTRADC.
#include <algorithm>
#include <cstring>
#include <vector>

#include "mpeg4/scan_tables.h"
#include "support/fuzz_api.h"
#include "support/fuzz_support.h"
#include "support/h263_coeffs_model.h"

using namespace qevfuzz;
namespace h = qevtest::h263;

namespace {

constexpr int16_t kMark = 0x3C3C;
constexpr int32_t kSelectors[8] = {0, 1, 2, -1, 3, 7, INT32_MIN, INT32_MAX};

// The decoders' and encoders' orders: 0 zigzag, 1 vertical, 2 horizontal, else none.
const uint8_t* codingOrder(int32_t scan) {
    if (scan == 0) return qev::ZigzagScan8x8;
    if (scan == 1) return qev::AlternateVerticalScan8x8;
    if (scan == 2) return qev::AlternateHorizontalScan8x8;
    return nullptr;
}
// The fused advanced intra order: 1 vertical, 2 horizontal, else zigzag.
const uint8_t* fusedOrder(int32_t scan) {
    return scan == 1 ? qev::AlternateVerticalScan8x8 : scan == 2 ? qev::AlternateHorizontalScan8x8 : qev::ZigzagScan8x8;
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

enum Kind { kInter, kIntra, kDc, kFusedInter, kFusedIntra, kKinds };

struct Args {
    Kind kind;
    int32_t modQuant, advIntra, coded, scan, qp;
};

StatusCode call(const Args& a, uint8_t** pp, uint32_t* off, int16_t* block, int32_t* last) {
    switch (a.kind) {
        case kInter: return qev::impl::qeviDecodeCoeffsInter_H263_1u16s(pp, off, block, last, a.modQuant, a.scan);
        case kIntra: return qev::impl::qeviDecodeCoeffsIntra_H263_1u16s(pp, off, block, last, a.advIntra, a.modQuant, a.scan);
        case kDc: return qev::impl::qeviDecodeDCIntra_H263_1u16s(pp, off, last == nullptr ? nullptr : block);
        case kFusedInter: return qev::impl::qeviReconstructCoeffsInter_H263_1u16s(pp, off, block, last, a.qp, a.modQuant);
        default:
            return qev::impl::qeviReconstructCoeffsIntra_H263_1u16s(pp, off, block, last, a.coded, a.qp, a.advIntra, a.scan,
                                                                  a.modQuant);
    }
}

// What the model gives: status, last position, end bit, block, highest bit read.
struct Expected {
    StatusCode status;
    int32_t last;
    int64_t end;
    int64_t highest;
    std::vector<int16_t> block;
};

Expected model(const Args& a, const uint8_t* bytes, uint32_t offset, const std::vector<int16_t>& before) {
    Expected e{QEV_OK, 0x7777, offset, offset + 15, before};
    const bool mq = a.modQuant != 0, adv = a.advIntra != 0;
    auto run = [&](int64_t pos, bool advTable, int32_t start, const uint8_t* order, bool fused, bool advRule) {
        std::fill(e.block.begin(), e.block.end(), int16_t{0});
        const qevtest::mpeg4::DecodeResult r =
            h::decodeWith(bytes, pos, advTable, mq, start, order, [&](int index, int32_t level) {
                e.block[static_cast<size_t>(index)] =
                    fused ? h::reconstructLevel(level, a.qp, advRule, mq) : static_cast<int16_t>(level);
            });
        e.status = r.status;
        e.last = r.lastPos;
        e.end = r.status == QEV_OK ? r.end : pos;
        e.highest = std::max(e.highest, r.highest);
    };
    switch (a.kind) {
        case kInter: run(offset, false, 0, codingOrder(a.scan), false, false); break;
        case kIntra:
            run(offset, adv, adv ? 0 : 1, codingOrder(a.scan), false, false);
            if (!adv) e.block[0] = before[0];
            break;
        case kDc: {
            const h::DcResult d = h::decodeDc(bytes, offset);
            e.status = d.status;
            if (d.status == QEV_OK) {
                e.block[0] = d.level;
                e.end = offset + 8;
            }
            break;
        }
        case kFusedInter: run(offset, false, 0, qev::ZigzagScan8x8, true, false); break;
        default: {
            if (adv) {
                run(offset, true, 0, fusedOrder(a.scan), true, true);
                break;
            }
            const h::DcResult d = h::decodeDc(bytes, offset);
            if (d.status != QEV_OK) {
                e.status = d.status;
                e.last = -1;
                break;
            }
            if (a.coded != 0) {
                run(offset + 8, false, 1, qev::ZigzagScan8x8, true, false);
                if (e.status != QEV_OK) e.end = offset + 8;
            } else {
                e.last = 0;
                e.end = offset + 8;
            }
            e.block[0] = static_cast<int16_t>(8 * d.level);
        }
    }
    return e;
}

// The fused call as the decoder followed by the inverse quantizer.
StatusCode twoSteps(const Args& a, uint8_t** pp, uint32_t* off, int16_t* block, int32_t* last) {
    const bool adv = a.advIntra != 0;
    if (a.kind == kFusedInter) {
        const StatusCode s = qev::impl::qeviDecodeCoeffsInter_H263_1u16s(pp, off, block, last, a.modQuant, 0);
        QEV_FUZZ_CHECK(qev::impl::qeviQuantInvInter_H263_16s_C1I(block, 63, a.qp, a.modQuant) == QEV_OK);
        return s;
    }
    if (adv) {
        const int32_t scan = a.scan == 1 || a.scan == 2 ? a.scan : 0;
        const StatusCode s = qev::impl::qeviDecodeCoeffsIntra_H263_1u16s(pp, off, block, last, 1, a.modQuant, scan);
        QEV_FUZZ_CHECK(qev::impl::qeviQuantInvIntra_H263_16s_C1I(block, 63, a.qp, 1, a.modQuant) == QEV_OK);
        return s;
    }
    if (qev::impl::qeviDecodeDCIntra_H263_1u16s(pp, off, block) != QEV_OK) {
        *last = -1;
        return QEV_ERR_ILLEGAL_CODE;
    }
    StatusCode s = QEV_OK;
    if (a.coded != 0)
        s = qev::impl::qeviDecodeCoeffsIntra_H263_1u16s(pp, off, block, last, 0, a.modQuant, 0);
    else
        *last = 0;
    QEV_FUZZ_CHECK(qev::impl::qeviQuantInvIntra_H263_16s_C1I(block, a.coded != 0 ? 63 : 0, a.qp, 0, a.modQuant) == QEV_OK);
    return s;
}

// ---------------------------------------------------------------- decode mode

void decodeMode(FuzzInput& in, uint8_t mode) {
    const uint8_t flags = in.byte();
    Args a{static_cast<Kind>((mode >> 1) % kKinds), 0, 0, 0, 0, 0};
    a.modQuant = (flags & 1) != 0 ? static_cast<int32_t>(in.u32() | 1u) : 0;
    a.advIntra = (flags & 2) != 0 ? ((flags & 0x40) != 0 ? INT32_MIN : 1) : 0;
    a.coded = (flags & 4) != 0 ? -1 : 0;
    const uint8_t sel = in.byte();
    a.scan = (sel & 0x80) != 0 ? static_cast<int32_t>(static_cast<int8_t>(sel << 1)) : kSelectors[sel & 7];
    const uint8_t offsetByte = in.byte();
    const uint8_t qpByte = in.byte();
    a.qp = qpByte < 0xF0 ? 1 + qpByte % 31 : (qpByte & 1) != 0 ? 32 + (qpByte & 7) : -static_cast<int32_t>(qpByte & 7);
    const uint32_t offset = offsetByte & 7u;
    const bool fused = a.kind == kFusedInter || a.kind == kFusedIntra;

    std::vector<uint8_t> bytes(in.rest(), in.rest() + std::min<size_t>(in.remaining(), 2048));
    // Past the fuzzer's bytes: zeros or ones, enough for any block the model reads.
    bytes.resize(std::max<size_t>(bytes.size(), 340) + 8, (flags & 8) != 0 ? 0xFF : 0x00);
    in.skipAll();

    std::vector<int16_t> before(64, kMark);
    before[0] = static_cast<int16_t>(0x1234 + flags);
    int16_t* block = reinterpret_cast<int16_t*>(blockArena().placeAtEnd(128));
    auto resetBlock = [&] { std::copy(before.begin(), before.end(), block); };
    resetBlock();
    const Expected want = model(a, bytes.data(), offset, before);
    const size_t needed = static_cast<size_t>(want.highest / 8) + 5;
    QEV_FUZZ_CHECK(needed <= bytes.size());
    uint8_t* stream = streamArena().placeCopy(bytes.data(), needed);
    uint8_t* p = stream;
    uint32_t off = offset;
    int32_t last = 0x7777;
    auto unchanged = [&] { return p == stream && last == 0x7777 && std::equal(before.begin(), before.end(), block); };

    if (offsetByte >= 0xF8) {
        // A bad offset: -193 and nothing changed, whatever the QP.
        constexpr uint32_t kBad[8] = {8, 9, 15, 0x80, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 255};
        off = kBad[offsetByte & 7];
        QEV_FUZZ_CHECK(call(a, &p, &off, block, &last) == QEV_ERR_BIT_OFFSET);
        QEV_FUZZ_CHECK(off == kBad[offsetByte & 7] && unchanged());
        return;
    }
    if ((flags & 0x80) != 0) {
        // Null pointers: -8 and nothing changed.
        uint8_t* nullStream = nullptr;
        QEV_FUZZ_CHECK(call(a, nullptr, &off, block, &last) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(call(a, &p, nullptr, block, &last) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(call(a, &nullStream, &off, block, &last) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(call(a, &p, &off, nullptr, &last) == QEV_ERR_NULL_PTR);
        if (a.kind != kDc) QEV_FUZZ_CHECK(call(a, &p, &off, block, nullptr) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(off == offset && unchanged());
    }
    if (fused && (a.qp < 1 || a.qp > 31)) {
        QEV_FUZZ_CHECK(call(a, &p, &off, block, &last) == QEV_ERR_QP);
        QEV_FUZZ_CHECK(off == offset && unchanged());
        return;
    }

    const StatusCode s = call(a, &p, &off, block, &last);
    QEV_FUZZ_CHECK(s == want.status);
    if (a.kind != kDc) QEV_FUZZ_CHECK(last == want.last);
    QEV_FUZZ_CHECK(std::equal(want.block.begin(), want.block.end(), block));
    QEV_FUZZ_CHECK((p - stream) * 8 + off == want.end);
    QEV_FUZZ_CHECK(blockArena().slackIntact());
    QEV_FUZZ_CHECK(streamArena().slackIntact());
    if (!fused) return;

    // The same block in two steps.
    const std::vector<int16_t> fusedBlock(block, block + 64);
    const int32_t fusedLast = last;
    const int64_t fusedEnd = (p - stream) * 8 + off;
    resetBlock();
    stream = streamArena().placeCopy(bytes.data(), needed);
    p = stream;
    off = offset;
    last = 0x7777;
    QEV_FUZZ_CHECK(twoSteps(a, &p, &off, block, &last) == s);
    QEV_FUZZ_CHECK(last == fusedLast && (p - stream) * 8 + off == fusedEnd);
    QEV_FUZZ_CHECK(std::equal(fusedBlock.begin(), fusedBlock.end(), block));
}

// ---------------------------------------------------------------- round-trip mode

void roundTripMode(FuzzInput& in) {
    const uint8_t flags = in.byte();
    const bool intra = (flags & 1) != 0, adv = intra && (flags & 2) != 0, modQuant = (flags & 4) != 0;
    const int32_t scan = kSelectors[in.byte() & 7];
    const uint8_t countByte = in.byte();
    const uint32_t count = countByte == 0xFF ? 0xFFFFFFFFu : countByte % 67u;  // 0 to 66
    const uint32_t offset = in.byte() & 7u;
    const uint8_t head = in.byte();
    const int16_t dc = static_cast<int16_t>(in.byte() | (in.byte() << 8));
    int16_t levels[64];
    for (int16_t& v : levels) {
        const uint8_t a = in.byte();
        // Mostly zeros and small levels; a high bit asks for a wide one.
        v = (a & 0x80) != 0 ? static_cast<int16_t>(in.byte() | (in.byte() << 8))
                            : static_cast<int16_t>(static_cast<int8_t>(a << 1) >> 3);
    }
    const int16_t* block = inputArena().placeCopy(levels, 64);

    const int32_t start = intra && !adv ? 1 : 0;
    const uint8_t* order = codingOrder(scan);
    h::BitString modelBits(offset, head);
    const bool countOk = count >= 1 && count <= 64;
    const bool writes = countOk && h::encodeBlock(modelBits, block, order, count, adv, modQuant, start);
    const std::vector<uint8_t> bits = modelBits.bytes();
    const size_t size = writes ? bits.size() : 1;
    std::vector<uint8_t> canvas(size + 4, static_cast<uint8_t>(flags ^ 0x5A));
    canvas[0] = head;
    uint8_t* stream = streamArena().placeCopy(canvas.data(), size);
    uint8_t* p = stream;
    uint32_t off = offset;
    const int32_t mq = modQuant ? static_cast<int32_t>(flags | 0x100) : 0;
    const StatusCode s = intra ? qev::impl::qeviEncodeCoeffsIntra_H263_16s1u(block, &p, &off, count, adv, mq, scan)
                               : qev::impl::qeviEncodeCoeffsInter_H263_16s1u(block, &p, &off, count, mq, scan);
    QEV_FUZZ_CHECK(streamArena().slackIntact());
    QEV_FUZZ_CHECK(std::equal(levels, levels + 64, block));
    if (!writes) {
        QEV_FUZZ_CHECK(s == QEV_ERR_RANGE);
        QEV_FUZZ_CHECK(p == stream && off == offset && std::equal(stream, stream + size, canvas.data()));
    } else {
        QEV_FUZZ_CHECK(s == QEV_OK);
        QEV_FUZZ_CHECK(std::equal(bits.begin(), bits.end(), stream));
        QEV_FUZZ_CHECK(static_cast<uint64_t>(p - stream) * 8 + off == modelBits.bitCount());

        // Back through the decoder, with the 4 bytes of look-ahead it may read.
        std::vector<uint8_t> coded(bits);
        coded.resize(coded.size() + 4, 0);
        uint8_t* in2 = streamArena().placeCopy(coded.data(), coded.size());
        int16_t* out = reinterpret_cast<int16_t*>(blockArena().placeAtEnd(128));
        out[0] = dc;
        uint8_t* q = in2;
        uint32_t qoff = offset;
        int32_t last = 0;
        const StatusCode d = intra ? qev::impl::qeviDecodeCoeffsIntra_H263_1u16s(&q, &qoff, out, &last, adv, mq, scan)
                                   : qev::impl::qeviDecodeCoeffsInter_H263_1u16s(&q, &qoff, out, &last, mq, scan);
        QEV_FUZZ_CHECK(d == QEV_OK);
        QEV_FUZZ_CHECK(static_cast<uint64_t>(q - in2) * 8 + qoff == modelBits.bitCount());
        // The first min(count, nonzero) levels from the start, clamped; zeros elsewhere.
        const int32_t limit = modQuant ? 1024 : 127;
        const int32_t n = std::min(static_cast<int32_t>(count), qevtest::mpeg4::countNonzero(block, order, start));
        int32_t taken = 0, lastPos = start - 1;
        for (int32_t pos = 0; pos < 64; ++pos) {
            const int idx = order != nullptr ? order[pos] : pos;
            int32_t want = 0;
            if (pos < start) {
                want = dc;
            } else if (block[idx] != 0 && taken < n) {
                want = std::clamp<int32_t>(block[idx], -limit, limit - (modQuant ? 1 : 0));
                ++taken;
                lastPos = pos;
            }
            QEV_FUZZ_CHECK(out[idx] == want);
        }
        QEV_FUZZ_CHECK(last == lastPos);
        QEV_FUZZ_CHECK(blockArena().slackIntact());
    }

    // One INTRADC the same way: the value clamped to 1..254.
    h::BitString dcModel(offset, head);
    h::encodeDc(dcModel, dc);
    const std::vector<uint8_t> dcBits = dcModel.bytes();
    uint8_t* dcStream = streamArena().placeCopy(canvas.data(), dcBits.size());
    p = dcStream;
    off = offset;
    QEV_FUZZ_CHECK(qev::impl::qeviEncodeDCIntra_H263_16s1u(dc, &p, &off) == QEV_OK);
    QEV_FUZZ_CHECK(streamArena().slackIntact());
    QEV_FUZZ_CHECK(std::equal(dcBits.begin(), dcBits.end(), dcStream));
    QEV_FUZZ_CHECK(p == dcStream + 1 && off == offset);
    std::vector<uint8_t> coded(dcBits);
    coded.resize(2, 0);
    uint8_t* in3 = streamArena().placeCopy(coded.data(), coded.size());
    uint8_t* q = in3;
    uint32_t qoff = offset;
    int16_t back = kMark;
    QEV_FUZZ_CHECK(qev::impl::qeviDecodeDCIntra_H263_1u16s(&q, &qoff, &back) == QEV_OK);
    QEV_FUZZ_CHECK(back == std::clamp<int32_t>(dc, 1, 254) && q == in3 + 1 && qoff == offset);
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
