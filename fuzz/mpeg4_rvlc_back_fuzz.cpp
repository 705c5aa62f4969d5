// The backward reversible-code decoders, called one after the other from the
// end of a stream towards its start as a decoder recovering a damaged packet
// does, against the bit-by-bit model (tests/support/mpeg4_coeffs_model.h).
//
// The stream is either the fuzzer's bytes or blocks that the encoders write
// from the fuzzer's levels (a preceding block's final code first), with a few
// fuzzed bits flipped. It lies right after an unreadable page, and the bytes
// after the cursor are poisoned for AddressSanitizer: every call may read only
// from 4 bytes before the first bit the model reads up to the cursor byte. A
// call that the model says would read before the stream's start is not made
// (the caller must not make it). Each call's status, block, last position and
// cursor must equal the model's; the chain stops at the first failure. Bad
// offsets and null pointers must change nothing.
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/fuzz_api.h"
#include "support/fuzz_support.h"
#include "support/mpeg4_coeffs_model.h"

using namespace qevfuzz;
namespace m = qevtest::mpeg4;

namespace {

constexpr int16_t kMark = 0x3C3C;
constexpr size_t kPad = 320;  // the model's zeros in front of the stream

// Bytes that start right after an unreadable page; the rest of the mapping
// after them is poisoned.
class FrontGuarded {
public:
    explicit FrontGuarded(size_t capacity) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        capacity_ = (capacity + page - 1) / page * page;
        void* map = mmap(nullptr, capacity_ + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) fail("mmap of a front-guarded buffer", __FILE__, __LINE__);
        data_ = static_cast<uint8_t*>(map) + page;
        if (mprotect(data_, capacity_, PROT_READ | PROT_WRITE) != 0) fail("mprotect", __FILE__, __LINE__);
    }
    uint8_t* place(const uint8_t* src, size_t n) {
        if (n > capacity_) fail("placement larger than its buffer", __FILE__, __LINE__);
        ASAN_UNPOISON_MEMORY_REGION(data_, capacity_);
        std::memcpy(data_, src, n);
        ASAN_POISON_MEMORY_REGION(data_ + n, capacity_ - n);
        return data_;
    }

private:
    uint8_t* data_;
    size_t capacity_;
};

StatusCode decodeBack(bool intra, uint8_t** pp, uint32_t* off, int16_t* block, int32_t* last, int32_t dcSeparate) {
    return intra ? qev::impl::qeviDecodeCoeffsIntraRVLCBack_MPEG4_1u16s(pp, off, block, last, dcSeparate)
                 : qev::impl::qeviDecodeCoeffsInterRVLCBack_MPEG4_1u16s(pp, off, block, last);
}

// Blocks written by the encoders from the fuzzer's levels; the position of
// the last bit in `lastBit`.
std::vector<uint8_t> encodedStream(FuzzInput& in, bool intra, bool dcSeparate, int64_t& lastBit) {
    std::vector<uint8_t> out(8 * 256, 0);
    uint8_t* p = out.data();
    uint32_t off = in.byte() & 7u;
    const int16_t one[64] = {1};
    qev::impl::qeviEncodeCoeffsInter_MPEG4_16s1u(one, &p, &off, 1, 1, -1);  // the preceding final code
    const int blocks = 1 + in.byte() % 6;
    for (int b = 0; b < blocks; ++b) {
        int16_t levels[64];
        for (int16_t& v : levels) {
            const uint8_t a = in.byte();
            v = (a & 0x80) != 0 ? static_cast<int16_t>(in.byte() | (in.byte() << 8)) : static_cast<int16_t>(static_cast<int8_t>(a << 1) >> 4);
        }
        levels[63] |= 1;  // some level to code
        const StatusCode s = intra ? qev::impl::qeviEncodeCoeffsIntra_MPEG4_16s1u(levels, &p, &off, 63, 1, dcSeparate, -1)
                                   : qev::impl::qeviEncodeCoeffsInter_MPEG4_16s1u(levels, &p, &off, 64, 1, -1);
        QEV_FUZZ_CHECK(s == QEV_OK);
    }
    lastBit = (p - out.data()) * 8 + off - 1;
    out.resize(static_cast<size_t>(lastBit / 8) + 1);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FrontGuarded streamBuffer(1 << 13);
    static GuardedArena blockArena(4096);
    FuzzInput in(data, size);
    const uint8_t flags = in.byte();
    const bool intra = (flags & 1) != 0;
    const int32_t dcSeparate = intra && (flags & 2) != 0 ? ((flags & 8) != 0 ? -7 : 1) : 0;
    const int calls = 1 + in.byte() % 8;

    std::vector<uint8_t> stream;
    int64_t lastBit;
    if ((flags & 4) != 0) {
        stream = encodedStream(in, intra, dcSeparate != 0, lastBit);
        for (int flips = (flags >> 4) & 3; flips > 0; --flips) {
            const uint64_t at = in.u32() % (8 * stream.size());
            stream[at / 8] ^= static_cast<uint8_t>(0x80u >> (at % 8));
        }
    } else {
        stream.assign(in.rest(), in.rest() + std::min<size_t>(in.remaining(), 4096));
        in.skipAll();
        if (stream.empty()) return 0;
        lastBit = static_cast<int64_t>(8 * stream.size()) - 1 - (flags >> 5);
        if (lastBit < 0) return 0;
    }

    std::vector<uint8_t> padded(kPad, 0);
    padded.insert(padded.end(), stream.begin(), stream.end());
    const int32_t start = dcSeparate != 0 ? 0 : -1;
    int64_t pos = lastBit;  // in the stream's bits
    for (int call = 0; call < calls; ++call) {
        const int16_t dc = static_cast<int16_t>(0x2468 + call);
        std::vector<int16_t> expected(64, 0);
        if (start == 0) expected[0] = dc;
        const m::DecodeResult want = m::decodeBackward(padded.data(), pos + 8 * static_cast<int64_t>(kPad), intra, start,
                                                       expected.data());
        if (want.lowest / 8 - 4 < static_cast<int64_t>(kPad)) break;  // it would read before the stream

        // The stream up to the cursor byte, right after the unreadable page.
        uint8_t* base = streamBuffer.place(stream.data(), static_cast<size_t>(pos / 8) + 1);
        int16_t* block = reinterpret_cast<int16_t*>(blockArena.placeAtEnd(128));
        for (int i = 0; i < 64; ++i) block[i] = kMark;
        block[0] = dc;
        uint8_t* p = base + pos / 8;
        uint32_t off = static_cast<uint32_t>(pos % 8);
        int32_t last = 0x7777;

        if (call == 0 && (flags & 0x40) != 0) {
            uint8_t* nullStream = nullptr;
            QEV_FUZZ_CHECK(decodeBack(intra, nullptr, &off, block, &last, dcSeparate) == QEV_ERR_NULL_PTR);
            QEV_FUZZ_CHECK(decodeBack(intra, &p, nullptr, block, &last, dcSeparate) == QEV_ERR_NULL_PTR);
            QEV_FUZZ_CHECK(decodeBack(intra, &p, &off, nullptr, &last, dcSeparate) == QEV_ERR_NULL_PTR);
            QEV_FUZZ_CHECK(decodeBack(intra, &p, &off, block, nullptr, dcSeparate) == QEV_ERR_NULL_PTR);
            QEV_FUZZ_CHECK(decodeBack(intra, &nullStream, &off, block, &last, dcSeparate) == QEV_ERR_NULL_PTR);
            uint32_t bad = 8u + (flags & 0x80u) * 0x1FFFFFFu;
            QEV_FUZZ_CHECK(decodeBack(intra, &p, &bad, block, &last, dcSeparate) == QEV_ERR_BIT_OFFSET);
            QEV_FUZZ_CHECK(bad == 8u + (flags & 0x80u) * 0x1FFFFFFu);
            QEV_FUZZ_CHECK(p == base + pos / 8 && off == pos % 8 && last == 0x7777);
            QEV_FUZZ_CHECK(block[0] == dc && std::count(block + 1, block + 64, kMark) == 63);
        }

        const StatusCode s = decodeBack(intra, &p, &off, block, &last, dcSeparate);
        QEV_FUZZ_CHECK(s == want.status);
        QEV_FUZZ_CHECK(last == want.lastPos);
        QEV_FUZZ_CHECK(std::equal(expected.begin(), expected.end(), block));
        QEV_FUZZ_CHECK((p - base) * 8 + off + 8 * static_cast<int64_t>(kPad) == want.end);
        QEV_FUZZ_CHECK(blockArena.slackIntact());
        if (s != QEV_OK) break;
        pos = want.end - 8 * static_cast<int64_t>(kPad);
    }
    return 0;
}
