// A bit writer for streams read through a word bit cursor: 32-bit native words,
// each filled from bit 31 down to bit 0. Plain C++ (no test framework), so the
// fuzzing targets and benchmarks can use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qevtest {

class BitWriter {
public:
    // The first bit goes to bit index startBit (31 to 0) of word 0; the bits
    // above it are filled with `fill` (0 or 1 bits).
    explicit BitWriter(int startBit = 31, bool fill = false) : startBit_(startBit) {
        for (int i = 31; i > startBit; --i) put(fill ? 1u : 0u, 1);
        bits_ = 0;
    }

    // The n low bits of value (n = 0 to 32), most significant first.
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) putBit((value >> i) & 1u);
    }
    // A code written as a string of '0' and '1'; other characters (spaces) are skipped.
    void putCode(std::string_view code) {
        for (char ch : code)
            if (ch == '0' || ch == '1') putBit(ch == '1' ? 1u : 0u);
    }
    void putBit(uint32_t bit) {
        if (free_ == 0) {
            words_.push_back(0);
            free_ = 32;
        }
        --free_;
        if (bit != 0) words_.back() |= 1u << free_;
        ++bits_;
    }
    // ue(v) and se(v) of clause 9.1.
    void putUe(uint64_t codeNum) {
        const uint64_t v = codeNum + 1;
        int len = 0;
        while ((v >> len) > 1) ++len;
        for (int i = 0; i < len; ++i) putBit(0);
        for (int i = len; i >= 0; --i) putBit(static_cast<uint32_t>((v >> i) & 1u));
    }
    void putSe(int64_t value) { putUe(value > 0 ? 2 * static_cast<uint64_t>(value) - 1 : 2 * static_cast<uint64_t>(-value)); }

    // Pads the current word with copies of `bit`, then appends `words` more words of `fill`.
    void pad(uint32_t bit, size_t words = 0, uint32_t fill = 0) {
        while (free_ != 0) putBit(bit);
        for (size_t i = 0; i < words; ++i) words_.push_back(fill);
    }

    // Bits written since the start bit.
    uint64_t bitCount() const { return bits_; }
    // The cursor position (word index, bit index) of the next bit to be written.
    size_t wordIndex() const { return free_ == 0 ? words_.size() : words_.size() - 1; }
    int bitIndex() const { return free_ == 0 ? 31 : free_ - 1; }
    int startBit() const { return startBit_; }
    const std::vector<uint32_t>& words() const { return words_; }

private:
    std::vector<uint32_t> words_;
    int free_ = 0;  // unwritten bits of the last word
    uint64_t bits_ = 0;
    int startBit_;
};

// Position of a reader that has consumed `bits` bits from (word 0, startBit).
struct BitPosition {
    size_t word;
    int bit;
};

inline BitPosition positionAfter(int startBit, uint64_t bits) {
    const uint64_t consumed = static_cast<uint64_t>(31 - startBit) + bits;
    return BitPosition{static_cast<size_t>(consumed / 32), 31 - static_cast<int>(consumed % 32)};
}

}  // namespace qevtest
