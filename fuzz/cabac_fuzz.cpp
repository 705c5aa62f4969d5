// The CABAC encoder driven by fuzzed call sequences: Init with a fuzzed bit
// offset, size, slice QP and cabac_init_idc (now and then on a misaligned
// buffer), then context bins, bypass bins, end_of_slice_flag 0, residual blocks
// of fuzzed form and coefficients (both widths), moves to a larger buffer with
// SetStream, stream-size and context queries, and the end of the slice. The
// stream buffer sits flush against an unreadable page with a canary in its last
// bytes up to the page, and so does the record.
//
// Checked on every call: the status is the one the arguments call for (or -223
// and -9 when the buffer is full); a refusal of a bin or of the termination
// changes neither the record nor the buffer, a refused block leaves the record
// and the bytes up to the end of its entry word as they were; the stream size
// equals the standard encoder's bit count. At the end the stream must equal the
// standard encoder's, byte for byte, and decode back with the standard decoder
// into the same bins and coefficients.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "support/fuzz_api.h"
#include "support/fuzz_support.h"
#include "support/h264_cabac_model.h"

using namespace qevfuzz;
namespace cm = qevtest::cabac;
namespace impl = qev::impl;

namespace {

constexpr size_t kArenaBytes = 1 << 18;
constexpr uint8_t kCanary = 0x5C;

// What was coded, in order, to be decoded back.
struct Event {
    enum Kind { kBin, kBypass, kEndOfSlice0, kBlock };
    Kind kind;
    uint32_t ctx = 0, bin = 0;
    cm::BlockForm form{};
    std::vector<int64_t> coef{};
    int last = 0;
    static Event binOf(Kind k, uint32_t ctx, uint32_t bin) {
        Event e{k};
        e.ctx = ctx;
        e.bin = bin;
        return e;
    }
};

// A stream buffer placed at the end of an arena: the first size bytes of a block
// of size rounded up to 4, the rest a canary.
struct Stream {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t room = 0;
    void place(GuardedArena& arena, uint32_t bytes) {
        size = bytes;
        room = (bytes + 3) / 4 * 4;
        data = arena.placeAtEnd(room);
        std::memset(data, kCanary, room);
    }
    bool canaryIntact() const {
        for (uint32_t i = size; i < room; ++i)
            if (data[i] != kCanary) return false;
        return true;
    }
};

int64_t limitOffset(uint32_t size) {
    const int64_t x = int64_t{size} - 4;
    return x <= 0 ? 0 : (x + 3) / 4 * 4;
}

StatusCode expectedInit(uint32_t bitOffset, uint32_t size, int32_t idc, bool misaligned) {
    if (idc < -1 || idc > 2) return QEV_ERR_RANGE;
    if (size == 0) return QEV_ERR_SIZE;
    const int64_t B = (int64_t{bitOffset} + 7) / 8;
    const int64_t first = B == 0 ? 0 : (B % 4 == 0 ? B - 4 : B - B % 4);
    if (first >= limitOffset(size)) return QEV_ERR_SIZE;
    return misaligned ? StatusCode{QEV_WRN_CABAC_MISALIGNED} : StatusCode{QEV_OK};
}

bool sameRecord(const CabacEncoderState& a, const CabacEncoderState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A coefficient from one byte: mostly zero or small, sometimes large or an extreme.
int64_t coefficient(FuzzInput& in, bool wide) {
    const uint8_t b = in.byte();
    const int64_t sign = (b & 1) != 0 ? -1 : 1;
    switch (b >> 5) {
        case 0:
        case 1:
        case 2: return 0;
        case 3: return sign;
        case 4: return sign * (2 + ((b >> 1) & 15));
        case 5: return sign * (15 + in.byte());
        case 6: return sign * (1 + static_cast<int64_t>(in.u32() % (wide ? INT32_MAX : INT16_MAX)));
        default: return (b & 2) != 0 ? (wide ? INT32_MIN : INT16_MIN) : (wide ? INT32_MAX : INT16_MAX);
    }
}

struct Run {
    GuardedArena arenas[2] = {GuardedArena(kArenaBytes), GuardedArena(kArenaBytes)};
    GuardedArena recordArena{sizeof(CabacEncoderState)};
    int current = 0;
    Stream stream;
    CabacEncoderState* s = nullptr;

    // A larger buffer in the other arena, the old bytes copied; false when none fits.
    bool move(uint32_t grow) {
        const uint64_t bigger = uint64_t{stream.size} + 4 + grow;
        if (bigger > kArenaBytes) return false;
        Stream next;
        next.place(arenas[1 - current], static_cast<uint32_t>(bigger));
        std::memcpy(next.data, stream.data, stream.size);
        const CabacEncoderState before = *s;
        const StatusCode st = impl::qeviCABACSetStream_H264(next.data, next.size, s);
        const bool larger = limitOffset(next.size) > before.pLimit - before.pStart;
        QEV_FUZZ_CHECK(st == (larger ? QEV_OK : QEV_ERR_SIZE));
        if (st != QEV_OK) {
            QEV_FUZZ_CHECK(sameRecord(*s, before));
            return false;
        }
        QEV_FUZZ_CHECK(s->pWrite == next.data + (before.pWrite - before.pStart));
        stream = next;
        current = 1 - current;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Run run;
    FuzzInput in(data, size);
    const uint8_t flags = in.byte();
    const uint8_t offsetByte = in.byte();
    constexpr uint32_t kLargeOffsets[4] = {0xFFFFFFFFu, 0x80000000u, 4096 * 8, 1000};
    const uint32_t bitOffset = offsetByte >= 0xFC ? kLargeOffsets[offsetByte & 3] : offsetByte % 64;
    const uint32_t bufSize = (flags & 0x80) != 0 ? in.byte() % 12 : 1 + in.below(4096);
    const int32_t qp = static_cast<int8_t>(in.byte());
    const int32_t idc = static_cast<int32_t>(in.byte() % 6) - 2;
    const bool misaligned = (flags & 0x40) != 0 && (flags & 1) != 0;

    run.stream.place(run.arenas[run.current], bufSize + (misaligned ? 1 : 0));
    // The slice header's bytes from the input, the rest of the buffer one fill byte.
    uint8_t* start = run.stream.data + (misaligned ? 1 : 0);
    const uint32_t B = static_cast<uint32_t>((uint64_t{bitOffset} + 7) / 8);
    const uint32_t headerBytes = std::min(B, bufSize);
    for (uint32_t i = 0; i < headerBytes; ++i) start[i] = in.byte();
    std::memset(start + headerBytes, in.byte(), bufSize - headerBytes);
    run.s = reinterpret_cast<CabacEncoderState*>(run.recordArena.placeAtEnd(sizeof(CabacEncoderState)));
    std::memset(run.s, 0, sizeof(CabacEncoderState));
    CabacEncoderState* const s = run.s;

    const std::vector<uint8_t> header(start, start + headerBytes);
    const StatusCode initStatus = impl::qeviCABACInit_H264(s, start, bitOffset, bufSize, qp, idc);
    QEV_FUZZ_CHECK(initStatus == expectedInit(bitOffset, bufSize, idc, misaligned));
    QEV_FUZZ_CHECK(run.stream.canaryIntact());
    if (initStatus != QEV_OK) return 0;

    uint8_t initial[cm::kContexts];
    QEV_FUZZ_CHECK(impl::qeviCABACGetContexts_H264(s, 0, initial, cm::kContexts) == QEV_OK);
    cm::ModelEncoder model(header.data(), bitOffset, initial);
    std::vector<Event> events;

    // Codes one bin-like call, moving to a larger buffer on a refusal when the input asks.
    auto refusedCleanly = [&](const CabacEncoderState& before, const std::vector<uint8_t>& bytes) {
        QEV_FUZZ_CHECK(sameRecord(*s, before));
        QEV_FUZZ_CHECK(std::memcmp(bytes.data(), run.stream.data, bytes.size()) == 0);
    };
    auto snapshot = [&] { return std::vector<uint8_t>(run.stream.data, run.stream.data + run.stream.size); };

    while (in.remaining() > 0) {
        const uint8_t op = in.byte();
        const CabacEncoderState before = *s;
        switch (op % 8) {
            case 0:
            case 1:
            case 2:
            case 3: {  // context bin, context bin, bypass bin, end_of_slice_flag 0
                const Event::Kind kind = op % 8 < 2 ? Event::kBin : (op % 8 == 2 ? Event::kBypass : Event::kEndOfSlice0);
                uint32_t ctx = kind == Event::kBin ? in.below(cm::kContexts + 8) : 0, bin = 0;
                if (kind == Event::kBin && ctx == cm::kEndOfSliceCtx) ctx = 0;
                if (kind == Event::kEndOfSlice0) {
                    ctx = cm::kEndOfSliceCtx;
                } else {
                    const uint8_t binByte = in.byte();
                    bin = binByte < 250 ? (binByte & 1) : binByte;
                }
                const std::vector<uint8_t> bytes = snapshot();
                const StatusCode st = kind == Event::kBypass ? impl::qeviCABACEncodeBinBypass_H264(bin, s)
                                                             : impl::qeviCABACEncodeBin_H264(ctx, bin, s);
                if (ctx >= cm::kContexts || bin > 1) {
                    QEV_FUZZ_CHECK(st == QEV_ERR_RANGE);
                    refusedCleanly(before, bytes);
                } else if (st == QEV_ERR_CABAC_BUFFER_FULL) {
                    refusedCleanly(before, bytes);
                    if ((op & 8) != 0 && !run.move(in.byte())) return 0;
                } else {
                    QEV_FUZZ_CHECK(st == QEV_OK);
                    if (kind == Event::kBin)
                        model.decision(ctx, bin);
                    else if (kind == Event::kBypass)
                        model.bypass(bin);
                    else
                        model.terminate(0);
                    events.push_back(Event::binOf(kind, ctx, bin));
                }
                break;
            }
            case 4:
            case 5: {
                const uint8_t formByte = in.byte();
                const uint32_t cat = formByte % 7;
                constexpr int32_t kShifts[8] = {0, 0, 0, 1, 1, 2, -1, INT32_MIN};
                const int32_t dcShift = kShifts[(formByte >> 3) & 7];
                const uint32_t frame = (formByte & 0x40) != 0 ? ((formByte & 0x80) != 0 ? 2 : 0) : 1;
                const bool wide = op % 8 == 5;
                std::vector<int64_t> coef(64);
                for (auto& c : coef) c = coefficient(in, wide);
                const cm::BlockForm form{static_cast<int>(cat), dcShift == 1 ? 1 : 0, frame == 1};
                const int n = cat <= 5 ? form.maxNumCoeff() : 16;
                int last = -1;
                for (int i = 0; i < n; ++i)
                    if (coef[static_cast<size_t>(i)] != 0) last = i;
                const uint8_t lastByte = in.byte();
                if (lastByte >= 0xF0) last = static_cast<int32_t>(static_cast<int8_t>(lastByte)) + (lastByte & 1 ? 0 : 80);
                std::vector<int16_t> c16(coef.begin(), coef.end());
                std::vector<int32_t> c32(coef.begin(), coef.end());
                const std::vector<uint8_t> bytes = snapshot();
                const StatusCode st = wide ? impl::qeviCABACEncodeResidualBlock_H264_32s(c32.data(), last, cat, dcShift, frame, s)
                                           : impl::qeviCABACEncodeResidualBlock_H264_16s(c16.data(), last, cat, dcShift, frame, s);
                StatusCode want = QEV_OK;
                if (cat > 5 || frame > 1)
                    want = QEV_ERR_RANGE;
                else if (dcShift != 0 && (dcShift != 1 || cat != 3))
                    want = QEV_ERR_BAD_ARG;
                else if (last < 0 || last >= n || coef[static_cast<size_t>(last)] == 0)
                    want = QEV_ERR_RANGE;
                if (want != QEV_OK) {
                    QEV_FUZZ_CHECK(st == want);
                    refusedCleanly(before, bytes);
                } else if (st == QEV_ERR_CABAC_BUFFER_FULL) {
                    QEV_FUZZ_CHECK(sameRecord(*s, before));
                    const size_t kept = static_cast<size_t>(before.pWrite - before.pStart) + 4;
                    QEV_FUZZ_CHECK(std::memcmp(bytes.data(), run.stream.data, kept) == 0);
                    if ((op & 8) != 0 && !run.move(in.byte() * 8u)) return 0;
                } else {
                    QEV_FUZZ_CHECK(st == QEV_OK);
                    coef.resize(static_cast<size_t>(n));
                    cm::binarizeResidualBlock(model, coef.data(), last, form);
                    Event e = Event::binOf(Event::kBlock, 0, 0);
                    e.form = form;
                    e.coef = coef;
                    e.last = last;
                    events.push_back(e);
                }
                break;
            }
            case 6: {
                const uint8_t how = in.byte();
                if (how < 16) {  // refused moves change nothing
                    const StatusCode st = how < 4    ? impl::qeviCABACSetStream_H264(nullptr, 64, s)
                                          : how < 8  ? impl::qeviCABACSetStream_H264(run.stream.data, 0, s)
                                          : how < 12 ? impl::qeviCABACSetStream_H264(run.stream.data + 1, run.stream.size + 64, s)
                                                     : impl::qeviCABACSetStream_H264(run.stream.data, run.stream.size, s);
                    const StatusCode want = how < 4 ? StatusCode{QEV_ERR_NULL_PTR}
                                            : how >= 8 && how < 12 ? StatusCode{QEV_WRN_CABAC_MISALIGNED}
                                                                   : StatusCode{QEV_ERR_SIZE};
                    QEV_FUZZ_CHECK(st == want);
                    QEV_FUZZ_CHECK(sameRecord(*s, before));
                } else if (!run.move(how)) {
                    return 0;
                }
                break;
            }
            default: {
                uint32_t bits = 0;
                QEV_FUZZ_CHECK(impl::qeviCABACGetStreamSize_H264(&bits, s) == QEV_OK);
                QEV_FUZZ_CHECK(bits == model.bitCount());
                const uint32_t first = in.below(cm::kContexts + 2), count = in.below(cm::kContexts + 2);
                std::vector<uint8_t> got(cm::kContexts + 2, 0xEE);
                const StatusCode st = impl::qeviCABACGetContexts_H264(s, first, got.data(), count);
                if (first + count > cm::kContexts) {
                    QEV_FUZZ_CHECK(st == QEV_ERR_RANGE);
                } else {
                    QEV_FUZZ_CHECK(st == QEV_OK);
                    QEV_FUZZ_CHECK(std::memcmp(got.data(), model.contexts() + first, count) == 0);
                    QEV_FUZZ_CHECK(got[count] == 0xEE);
                }
                break;
            }
        }
        QEV_FUZZ_CHECK(run.stream.canaryIntact());
    }

    // The end of the slice, moving on as long as a buffer fits.
    for (;;) {
        const StatusCode st = impl::qeviCABACEncodeBin_H264(cm::kEndOfSliceCtx, 1, s);
        if (st == QEV_OK) break;
        QEV_FUZZ_CHECK(st == QEV_ERR_CABAC_BUFFER_FULL);
        if (!run.move(64)) return 0;
    }
    model.terminate(1);
    uint32_t bytes = 0;
    for (;;) {
        const CabacEncoderState before = *s;
        const std::vector<uint8_t> snap(run.stream.data, run.stream.data + run.stream.size);
        const StatusCode st = impl::qeviCABACTerminateSlice_H264(&bytes, s);
        if (st == QEV_OK) break;
        QEV_FUZZ_CHECK(st == QEV_ERR_NO_MEMORY);
        QEV_FUZZ_CHECK(sameRecord(*s, before));
        QEV_FUZZ_CHECK(std::memcmp(snap.data(), run.stream.data, snap.size()) == 0);
        if (!run.move(16)) return 0;
    }
    QEV_FUZZ_CHECK(run.stream.canaryIntact());
    QEV_FUZZ_CHECK(s->pWrite == nullptr);
    const std::vector<uint8_t>& want = model.bytes();
    QEV_FUZZ_CHECK(bytes == want.size() && bytes <= run.stream.size);
    QEV_FUZZ_CHECK(std::memcmp(run.stream.data, want.data(), bytes) == 0);

    cm::ModelDecoder dec(run.stream.data, bytes, B, initial);
    for (const Event& e : events) {
        switch (e.kind) {
            case Event::kBin: QEV_FUZZ_CHECK(dec.decision(e.ctx) == e.bin); break;
            case Event::kBypass: QEV_FUZZ_CHECK(dec.bypass() == e.bin); break;
            case Event::kEndOfSlice0: QEV_FUZZ_CHECK(dec.terminate() == 0); break;
            case Event::kBlock: {
                std::vector<int64_t> got(e.coef.size());
                QEV_FUZZ_CHECK(cm::decodeResidualBlock(dec, got.data(), e.form) == e.last);
                QEV_FUZZ_CHECK(got == e.coef);
                break;
            }
        }
    }
    QEV_FUZZ_CHECK(dec.terminate() == 1 && !dec.overrun());
    uint8_t finalContexts[cm::kContexts];
    QEV_FUZZ_CHECK(impl::qeviCABACGetContexts_H264(s, 0, finalContexts, cm::kContexts) == QEV_OK);
    QEV_FUZZ_CHECK(std::memcmp(finalContexts, model.contexts(), cm::kContexts) == 0);
    return 0;
}
