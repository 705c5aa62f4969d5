// The MPEG-4 inter reconstruction from the bitstream with a fuzzed stream,
// matrix (zeros included), bit depth, QP, scan, flags and bit offset, against
// qeviDecodeCoeffsInter_MPEG4_1u16s followed by qeviQuantInvInter_MPEG4_16s_C1I
// and against the bit-by-bit decoding model with the scalar inverse
// quantization model (tests/mpeg4/quant_model.h).
//
// The matrix goes through the inverse Init first: -192 exactly when it holds
// a zero weight, which ends the case; -11 for a bit depth outside 4..12, after
// which a record carrying that bit depth must give -17. The stream is cut 4
// bytes after the last byte the model looked at and sits flush against an
// unreadable page, as do the block (at a fuzzed even misalignment) and the
// record block (at a fuzzed misalignment). A successful call equals the two
// exports one after the other, cursor and last position included; a failing
// one leaves the cursor alone and holds the reconstructed coefficients stored
// so far (reversible codes: the levels). Refusals (null pointers, bad offsets,
// bad records) change nothing; no call changes the stream, the record or any
// byte around the block.
#include <algorithm>
#include <cstring>
#include <vector>

#include "mpeg4/quant_model.h"
#include "mpeg4/scan_tables.h"
#include "support/fuzz_support.h"
#include "support/mpeg4_coeffs_model.h"
#include "qevvc.h"

using namespace qevfuzz;
namespace m = qevtest::mpeg4;
namespace q = qevtest::mpeg4quant;

namespace qev::impl {
decltype(::qeviQuantInvInterInit_MPEG4) qeviQuantInvInterInit_MPEG4;
decltype(::qeviQuantInvInter_MPEG4_16s_C1I) qeviQuantInvInter_MPEG4_16s_C1I;
decltype(::qeviReconstructCoeffsInter_MPEG4_1u16s) qeviReconstructCoeffsInter_MPEG4_1u16s;
decltype(::qeviDecodeCoeffsInter_MPEG4_1u16s) qeviDecodeCoeffsInter_MPEG4_1u16s;
}  // namespace qev::impl

namespace {

constexpr int16_t kMark = 0x3C3C;
constexpr int32_t kSelectors[8] = {0, 1, 2, -1, 3, 7, INT32_MIN, INT32_MAX};
constexpr uint32_t kBadOffsets[8] = {8, 9, 15, 0x80, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 255};

// The stream, the block and the record block, each against its own unreadable page.
struct Arenas {
    GuardedArena stream{1 << 14}, block{4096}, record{4096};
};
Arenas& arenas() {
    static Arenas a;
    return a;
}

StatusCode reconstruct(uint8_t** pp, uint32_t* off, int16_t* block, int32_t* last, int32_t reversible, int32_t scan,
                       const void* spec, int32_t qp) {
    return qev::impl::qeviReconstructCoeffsInter_MPEG4_1u16s(pp, off, block, last, reversible, scan, spec, qp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t flags = in.byte();
    const int32_t reversible = (flags & 1) != 0 ? static_cast<int32_t>(in.u32() | 1u) : 0;
    const bool withMatrix = (flags & 2) != 0;
    const int32_t scan = kSelectors[(flags >> 3) & 7];
    const uint8_t depthByte = in.byte();
    const int32_t depth = depthByte & 15;
    const uint32_t recordMisalignment = depthByte >> 4;
    const uint8_t offsetByte = in.byte();
    const uint32_t offset = offsetByte & 7u;
    const uint8_t qpByte = in.byte();
    const int32_t qp = (qpByte & 0x80) != 0 ? static_cast<int32_t>(in.u32()) : static_cast<int32_t>(qpByte % 40) - 4;
    const uint32_t blockMisalignment = 2u * (in.byte() & 7u);
    uint8_t matrix[64];
    bool zeroWeight = false;
    for (uint8_t& w : matrix) {
        w = withMatrix ? in.byte() : 16;
        zeroWeight = zeroWeight || w == 0;
    }

    // The record block at its misalignment, flush against the page unless the
    // misalignment needs a few bytes behind it.
    const size_t recordBytes = 156 + ((16u - (156u + recordMisalignment) % 16u) % 16u);
    uint8_t* record = arenas().record.placeAtEnd(recordBytes);
    std::memset(record, 0x5A, recordBytes);
    const uint8_t* weights = withMatrix ? matrix : nullptr;
    const bool depthValid = depth >= 4 && depth <= 12;
    const StatusCode init = qev::impl::qeviQuantInvInterInit_MPEG4(weights, record, depthValid ? depth : 8);
    if (withMatrix && zeroWeight) {
        QEV_FUZZ_CHECK(init == QEV_ERR_QP);
        return 0;
    }
    QEV_FUZZ_CHECK(init == QEV_OK);
    if (!depthValid) {
        const std::vector<uint8_t> before(record, record + recordBytes);
        QEV_FUZZ_CHECK(qev::impl::qeviQuantInvInterInit_MPEG4(weights, record, depth) == QEV_ERR_RANGE);
        QEV_FUZZ_CHECK(std::equal(before.begin(), before.end(), record));
        // A record that carries the bad bit depth.
        uint8_t* aligned = record + ((0u - reinterpret_cast<uintptr_t>(record)) & 15u);
        std::memcpy(aligned + 128, &depth, 4);
    }
    const std::vector<uint8_t> recordBefore(record, record + recordBytes);
    QEV_FUZZ_CHECK(arenas().record.slackIntact());

    // The stream: the fuzzer's bytes, then zeros or ones, cut where the model stopped looking.
    std::vector<uint8_t> bytes(in.rest(), in.rest() + std::min<size_t>(in.remaining(), 2048));
    bytes.resize(std::max<size_t>(bytes.size(), 320) + 8, (flags & 4) != 0 ? 0xFF : 0x00);
    const uint8_t* order = scan == 1 ? qev::AlternateVerticalScan8x8 : qev::ZigzagScan8x8;
    std::vector<int16_t> expected(64, 0);
    const m::DecodeResult want = m::decodeForward(bytes.data(), offset, false, reversible != 0, -1, order, expected.data());
    const size_t needed = static_cast<size_t>(want.highest / 8) + 5;
    QEV_FUZZ_CHECK(needed <= bytes.size());
    uint8_t* stream = arenas().stream.placeCopy(bytes.data(), needed);

    uint8_t* blockBytes = arenas().block.placeAtEnd(128 + blockMisalignment);
    int16_t* block = reinterpret_cast<int16_t*>(blockBytes);  // its end is blockMisalignment bytes before the page
    for (int i = 0; i < 64 + static_cast<int>(blockMisalignment / 2); ++i) block[i] = kMark;
    auto blockUntouchedFrom = [&](int first) {
        for (int i = first; i < 64 + static_cast<int>(blockMisalignment / 2); ++i)
            if (block[i] != kMark) return false;
        return true;
    };

    uint8_t* p = stream;
    uint32_t off = offset;
    int32_t last = 0x7777;
    // Null pointers: -8 before anything else.
    if ((flags & 0x80) != 0) {
        uint8_t* nullStream = nullptr;
        QEV_FUZZ_CHECK(reconstruct(nullptr, &off, block, &last, reversible, scan, record, qp) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(reconstruct(&p, nullptr, block, &last, reversible, scan, record, qp) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(reconstruct(&p, &off, nullptr, &last, reversible, scan, record, qp) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(reconstruct(&p, &off, block, nullptr, reversible, scan, record, qp) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(reconstruct(&nullStream, &off, block, &last, reversible, scan, record, qp) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(reconstruct(&p, &off, block, &last, reversible, scan, nullptr, qp) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(p == stream && off == offset && last == 0x7777 && blockUntouchedFrom(0));
    }
    if (offsetByte >= 0xF8 || !depthValid) {
        // A bad offset (-193, before the record's bit depth) or a bad record (-17).
        off = offsetByte >= 0xF8 ? kBadOffsets[offsetByte & 7] : offset;
        const uint32_t offBefore = off;
        const StatusCode s = reconstruct(&p, &off, block, &last, reversible, scan, record, qp);
        QEV_FUZZ_CHECK(s == (offsetByte >= 0xF8 ? QEV_ERR_BIT_OFFSET : QEV_ERR_CONTEXT));
        QEV_FUZZ_CHECK(p == stream && off == offBefore && last == 0x7777 && blockUntouchedFrom(0));
        QEV_FUZZ_CHECK(std::equal(recordBefore.begin(), recordBefore.end(), record));
        QEV_FUZZ_CHECK(arenas().block.slackIntact());
        return 0;
    }

    const StatusCode status = reconstruct(&p, &off, block, &last, reversible, scan, record, qp);
    QEV_FUZZ_CHECK(status == want.status);
    QEV_FUZZ_CHECK(last == want.lastPos);
    QEV_FUZZ_CHECK((p - stream) * int64_t{8} + off == want.end);
    QEV_FUZZ_CHECK(blockUntouchedFrom(64));
    QEV_FUZZ_CHECK(arenas().block.slackIntact());
    QEV_FUZZ_CHECK(std::equal(recordBefore.begin(), recordBefore.end(), record));
    QEV_FUZZ_CHECK(std::equal(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(needed), stream));

    // The two exports one after the other.
    int16_t levels[64];
    uint8_t* q = stream;
    uint32_t qo = offset;
    int32_t refLast = 0;
    const StatusCode refStatus =
        qev::impl::qeviDecodeCoeffsInter_MPEG4_1u16s(&q, &qo, levels, &refLast, reversible, scan == 1 ? 1 : 0);
    QEV_FUZZ_CHECK(refStatus == status && refLast == last && q == p && qo == off);
    std::vector<int16_t> ref(levels, levels + 64);
    if (status == QEV_OK) {
        QEV_FUZZ_CHECK(qev::impl::qeviQuantInvInter_MPEG4_16s_C1I(ref.data(), 63, record, qp) == QEV_OK);
        q::inverseBlock({weights, depth, qp, false, false}, expected.data(), 63);
    } else if (reversible == 0) {
        // Reconstructed as far as decoded, without the mismatch control.
        for (int k = 0; k < 64; ++k) {
            ref[k] = static_cast<int16_t>(weights != nullptr ? q::inverseWeighted(levels[k], weights[k], qp, depth, false)
                                                             : q::inversePlain(levels[k], qp, depth));
            expected[k] = static_cast<int16_t>(weights != nullptr ? q::inverseWeighted(expected[k], weights[k], qp, depth, false)
                                                                  : q::inversePlain(expected[k], qp, depth));
        }
    }
    QEV_FUZZ_CHECK(std::equal(ref.begin(), ref.end(), block));
    QEV_FUZZ_CHECK(std::equal(expected.begin(), expected.end(), block));
    return 0;
}
