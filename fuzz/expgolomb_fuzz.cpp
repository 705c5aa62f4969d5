// The two Exp-Golomb decoders on fuzzed streams: a run of codes, each read by
// the 16-bit or the 32-bit decoder as ue(v) or se(v), checked against a
// bit-by-bit model (value, status, cursor; more than 31 leading zeros is -74
// with nothing changed; a code too long for the result is skipped and gives 0).
// Then the run is decoded again from a copy of the stream cut after the last
// word the codes needed, flush against an unreadable page, with the same
// results. Bad bit offsets and null arguments change nothing.
#include <algorithm>
#include <vector>

#include "support/fuzz_api.h"
#include "support/fuzz_support.h"

using namespace qevfuzz;

namespace {

constexpr int kMaxCodes = 16;
constexpr int kMaxZeros = 31;  // the longest ue(v) of the standard

struct Step {
    bool wide;         // the 32-bit decoder
    int32_t isSigned;  // the flag as passed (the 16-bit decoder takes its low byte)
};

struct Result {
    StatusCode status;
    int64_t cursor;
    int32_t value;  // the 16-bit result sign-extended
    bool operator==(const Result&) const = default;
};

constexpr int32_t kMark = 0x3C3C3C3C;
constexpr int16_t kMark16 = 0x3C3C;

std::vector<Result> decodeRun(uint32_t* stream, int32_t startBit, const std::vector<Step>& steps) {
    std::vector<Result> results;
    uint32_t* cursor = stream;
    int32_t offset = startBit;
    for (const Step& s : steps) {
        Result r{};
        if (s.wide) {
            int32_t v = kMark;
            r.status = qev::impl::qeviDecodeExpGolombOne_H264_1u32s(&cursor, &offset, &v, s.isSigned);
            r.value = v;
        } else {
            int16_t v = kMark16;
            r.status = qev::impl::qeviDecodeExpGolombOne_H264_1u16s(&cursor, &offset, &v, static_cast<uint8_t>(s.isSigned));
            r.value = v;
        }
        r.cursor = cursorPosition(stream, cursor, offset);
        results.push_back(r);
        if (r.status != QEV_OK) break;
    }
    return results;
}

// The model of one code at pos; `reach` grows to the last bit it must look at.
Result model(const uint32_t* words, int64_t pos, const Step& s, int64_t& reach) {
    int64_t zeros = 0;
    while (streamBit(words, static_cast<uint64_t>(pos + zeros)) == 0) {
        if (++zeros > kMaxZeros) {
            reach = std::max(reach, pos + zeros);
            return {QEV_ERR_VLC, pos, s.wide ? kMark : kMark16};
        }
    }
    const int64_t infoAt = pos + zeros + 1;
    const int64_t fits = s.wide ? 31 : 16;
    if (zeros > fits) {
        reach = std::max(reach, infoAt);  // the info bits are skipped, not read
        return {QEV_OK, infoAt + zeros, 0};
    }
    reach = std::max(reach, infoAt + zeros);
    const uint32_t info = streamBits(words, static_cast<uint64_t>(infoAt), static_cast<int>(zeros));
    const uint32_t codeNum = (uint32_t{1} << zeros) + info - 1u;
    const bool isSigned = s.wide ? s.isSigned != 0 : static_cast<uint8_t>(s.isSigned) != 0;
    int64_t value = codeNum;
    if (isSigned) value = (codeNum & 1u) != 0 ? int64_t{(codeNum + 1u) >> 1} : -int64_t{codeNum >> 1};
    const int32_t stored = s.wide ? static_cast<int32_t>(static_cast<uint32_t>(value))
                                  : static_cast<int16_t>(static_cast<uint16_t>(value));
    return {QEV_OK, infoAt + zeros, stored};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GuardedArena streamArena(1 << 14);
    FuzzInput in(data, size);
    const uint8_t offsetByte = in.byte();
    const uint8_t fillSel = in.byte();
    const int count = 1 + static_cast<int>(in.below(kMaxCodes));
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        const uint8_t b = in.byte();
        constexpr int32_t kFlags[8] = {0, 1, -1, INT32_MIN, 256, 0x100, 2, 0};
        steps.push_back({(b & 1) != 0, (b & 0x80) != 0 ? kFlags[(b >> 1) & 7] : ((b >> 1) & 1)});
    }
    const size_t bytes = std::min<size_t>(in.remaining(), 4096);
    const uint32_t fill = (fillSel & 3) == 0 ? 0u : ((fillSel & 3) == 1 ? ~0u : 0x01010101u * fillSel);
    const size_t minWords = static_cast<size_t>(1 + (count * 64 + 31) / 32 + 1);
    const std::vector<uint32_t> words = streamWords(in.rest(), bytes, minWords, fill, (fillSel & 4) != 0);
    uint32_t* stream = streamArena.placeCopy(words.data(), words.size());

    // A bit offset outside 0..31: -5 and nothing changed.
    if (offsetByte >= 0xF8) {
        constexpr int32_t kBad[8] = {-1, 32, 33, INT32_MIN, INT32_MAX, -32, 64, 1000};
        const int32_t bad = kBad[offsetByte & 7];
        uint32_t* cursor = stream;
        int32_t offset = bad, v32 = kMark;
        int16_t v16 = kMark16;
        QEV_FUZZ_CHECK(qev::impl::qeviDecodeExpGolombOne_H264_1u32s(&cursor, &offset, &v32, 1) == QEV_ERR_BAD_ARG);
        QEV_FUZZ_CHECK(qev::impl::qeviDecodeExpGolombOne_H264_1u16s(&cursor, &offset, &v16, 1) == QEV_ERR_BAD_ARG);
        QEV_FUZZ_CHECK(cursor == stream && offset == bad && v32 == kMark && v16 == kMark16);
        return 0;
    }
    const int32_t startBit = offsetByte & 31;

    const std::vector<Result> first = decodeRun(stream, startBit, steps);
    QEV_FUZZ_CHECK(streamArena.slackIntact());
    int64_t reach = 0, pos = 31 - startBit;
    for (size_t i = 0; i < first.size(); ++i) {
        const Result expect = model(words.data(), pos, steps[i], reach);
        QEV_FUZZ_CHECK(first[i] == expect);
        pos = expect.cursor;
    }
    QEV_FUZZ_CHECK(first.size() == steps.size() || first.back().status != QEV_OK);

    const size_t needed = static_cast<size_t>((reach + 31) / 32);
    uint32_t* cut = streamArena.placeCopy(words.data(), needed);
    QEV_FUZZ_CHECK(decodeRun(cut, startBit, steps) == first);
    QEV_FUZZ_CHECK(streamArena.slackIntact());

    if ((fillSel & 0x80) != 0) {
        uint32_t* cursor = stream;
        uint32_t* nullWord = nullptr;
        int32_t offset = startBit, v32 = kMark;
        int16_t v16 = kMark16;
        QEV_FUZZ_CHECK(qev::impl::qeviDecodeExpGolombOne_H264_1u32s(nullptr, &offset, &v32, 0) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(qev::impl::qeviDecodeExpGolombOne_H264_1u32s(&cursor, nullptr, &v32, 0) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(qev::impl::qeviDecodeExpGolombOne_H264_1u32s(&cursor, &offset, nullptr, 0) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(qev::impl::qeviDecodeExpGolombOne_H264_1u32s(&nullWord, &offset, &v32, 0) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(qev::impl::qeviDecodeExpGolombOne_H264_1u16s(nullptr, &offset, &v16, 0) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(qev::impl::qeviDecodeExpGolombOne_H264_1u16s(&cursor, nullptr, &v16, 0) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(qev::impl::qeviDecodeExpGolombOne_H264_1u16s(&cursor, &offset, nullptr, 0) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(qev::impl::qeviDecodeExpGolombOne_H264_1u16s(&nullWord, &offset, &v16, 0) == QEV_ERR_NULL_PTR);
        QEV_FUZZ_CHECK(cursor == stream && offset == startBit && v32 == kMark && v16 == kMark16);
    }
    return 0;
}
