// Helpers of the MPEG-4 coefficient tests: codes as bit strings, streams in
// guarded memory, blocks with guard elements, the exports by kind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mpeg4/code_lists.h"
#include "mpeg4/scan_tables.h"
#include "qevvc.h"
#include "support/guarded.h"
#include "support/mpeg4_coeffs_model.h"

namespace mpeg4test {

namespace m = qevtest::mpeg4;

inline std::string bitsOf(uint32_t value, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) s.push_back(((value >> i) & 1u) != 0 ? '1' : '0');
    return s;
}
inline std::string bitsOf(const qev::CodeWord& w) { return bitsOf(w.code, w.length); }

// The table code of (last, run, |level|) with its sign bit.
inline std::string tcoef(bool intra, uint32_t last, uint32_t run, int32_t level) {
    const m::Code* c = m::codes().tcoef(intra).find(last, run, static_cast<uint32_t>(level < 0 ? -level : level));
    EXPECT_NE(c, nullptr) << last << "/" << run << "/" << level;
    return c == nullptr ? std::string() : bitsOf(c->word) + (level < 0 ? "1" : "0");
}
inline std::string rvlc(bool intra, uint32_t last, uint32_t run, int32_t level) {
    const m::Code* c = m::codes().rvlc(intra).find(last, run, static_cast<uint32_t>(level < 0 ? -level : level));
    EXPECT_NE(c, nullptr) << last << "/" << run << "/" << level;
    return c == nullptr ? std::string() : bitsOf(c->word) + (level < 0 ? "1" : "0");
}

// Bits (spaces ignored) from bit index `offset` of byte 0, the bits before it
// from `head`, the rest of the last byte from `fill`.
inline std::vector<uint8_t> bytesOf(const std::string& bits, uint32_t offset, uint8_t head = 0, uint32_t fill = 0) {
    m::BitString s(offset, head);
    for (char ch : bits)
        if (ch == '0' || ch == '1') s.putBit(ch == '1' ? 1u : 0u);
    while (s.bitCount() % 8 != 0) s.putBit(fill);
    return s.bytes();
}

// A copy of a stream in guarded memory: flush against the unreadable page
// behind it, or (front) right after the one before it.
class GuardedStream {
public:
    GuardedStream(const std::vector<uint8_t>& bytes, bool front = false)
        : mem_(std::max<size_t>(bytes.size(), 1), front) {
        std::copy(bytes.begin(), bytes.end(), mem_.data());
    }
    uint8_t* data() { return mem_.data(); }

private:
    qevtest::GuardedBytes mem_;
};

// A 64-entry block with guard elements in front and flush against an
// unreadable page behind.
class GuardedBlock {
public:
    static constexpr int kFront = 8;
    static constexpr int16_t kGuard = 0x5A5A;
    explicit GuardedBlock(int16_t fill = 0x3C3C) : mem_(kFront + 64) {
        for (int i = 0; i < kFront; ++i) mem_[static_cast<size_t>(i)] = kGuard;
        for (int i = 0; i < 64; ++i) mem_[static_cast<size_t>(kFront + i)] = fill;
    }
    int16_t* data() { return mem_.data() + kFront; }
    int16_t& operator[](int i) { return data()[i]; }
    std::vector<int16_t> values() { return std::vector<int16_t>(data(), data() + 64); }
    bool frontIntact() {
        for (int i = 0; i < kFront; ++i)
            if (mem_[static_cast<size_t>(i)] != kGuard) return false;
        return true;
    }

private:
    qevtest::GuardedArray<int16_t> mem_;
};

// The forward decoders as one call: which export and its flags.
struct ForwardCall {
    bool intra;
    bool reversible;
    bool dcSeparate;  // intra only
    int32_t scan;     // the selector as passed
};

inline StatusCode callForward(const ForwardCall& c, uint8_t** pp, uint32_t* off, int16_t* block, int32_t* last) {
    if (c.intra) return qeviDecodeCoeffsIntra_MPEG4_1u16s(pp, off, block, last, c.reversible, c.dcSeparate, c.scan);
    return qeviDecodeCoeffsInter_MPEG4_1u16s(pp, off, block, last, c.reversible, c.scan);
}

// The orders the selectors name (null: no scan). Decoders: 0 zigzag, 1
// alternate vertical, 2 alternate horizontal for intra, else no scan.
// Encoders: 1 alternate vertical, 2 alternate horizontal for intra, -1 no
// scan, else zigzag.
inline const uint8_t* decodeOrder(bool intra, int32_t scan) {
    if (scan == 0) return qev::ZigzagScan8x8;
    if (scan == 1) return qev::AlternateVerticalScan8x8;
    if (scan == 2 && intra) return qev::AlternateHorizontalScan8x8;
    return nullptr;
}
inline const uint8_t* encodeOrder(bool intra, int32_t scan) {
    if (scan == 1) return qev::AlternateVerticalScan8x8;
    if (scan == 2 && intra) return qev::AlternateHorizontalScan8x8;
    if (scan == -1) return nullptr;
    return qev::ZigzagScan8x8;
}

}  // namespace mpeg4test
