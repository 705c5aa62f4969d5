// Shared pieces of the fuzzing targets: invariant checks, a reader of the
// fuzzer's bytes, guarded memory and a bit-exact model of the word stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qevfuzz {

// An invariant the library promises did not hold: report it and abort, so
// that libFuzzer keeps the input.
[[noreturn]] void fail(const char* what, const char* file, int line);

#define QEV_FUZZ_CHECK(cond)                                               \
    do {                                                                   \
        if (!(cond)) ::qevfuzz::fail(#cond, __FILE__, __LINE__);           \
    } while (0)

// Takes parameters from the front of the fuzzer's input; past the end every
// value reads as zero, so any input is a valid one.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
    // A value in 0 .. n-1 (n >= 1).
    uint32_t below(uint32_t n) { return n <= 256 ? byte() % n : u32() % n; }
    bool flag() { return (byte() & 1) != 0; }
    size_t remaining() const { return size_ - pos_; }
    const uint8_t* rest() const { return data_ + pos_; }
    void skipAll() { pos_ = size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A mapping with an unreadable page on either side of `capacity` usable
// bytes. A placement puts a region flush against the back page, so a read or
// write one byte past it faults; the bytes just in front of it hold a canary
// and are poisoned for AddressSanitizer, so touching them is reported too, and
// slackIntact() tells whether they changed. The rest of the usable area stays
// poisoned.
class GuardedArena {
public:
    explicit GuardedArena(size_t capacity);
    ~GuardedArena();
    GuardedArena(const GuardedArena&) = delete;
    GuardedArena& operator=(const GuardedArena&) = delete;

    // `bytes` (at most the capacity) ending at the back page. Not initialised.
    uint8_t* placeAtEnd(size_t bytes);
    template <typename T>
    T* placeCopy(const T* src, size_t count) {
        T* p = reinterpret_cast<T*>(placeAtEnd(count * sizeof(T)));
        if (count != 0) std::memcpy(p, src, count * sizeof(T));
        return p;
    }
    // Whether the canary in front of the last placement is untouched.
    bool slackIntact();
    size_t capacity() const { return capacity_; }

    static constexpr size_t kSlack = 64;
    static constexpr uint8_t kCanary = 0xA5;

private:
    uint8_t* map_ = nullptr;
    size_t mapSize_ = 0;
    uint8_t* begin_ = nullptr;  // first usable byte
    uint8_t* end_ = nullptr;    // the back guard page
    size_t capacity_ = 0;
    uint8_t* placed_ = nullptr;
    uint8_t* front_ = nullptr;  // start of the canary
};

// The bit at absolute position p of a word stream: bit 31 of word 0 is
// position 0, bit 0 of word 0 position 31, bit 31 of word 1 position 32.
inline uint32_t streamBit(const uint32_t* words, uint64_t p) { return (words[p >> 5] >> (31 - (p & 31))) & 1u; }

// n bits (0 to 32) from position p, first bit most significant.
inline uint32_t streamBits(const uint32_t* words, uint64_t p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | streamBit(words, p + static_cast<uint64_t>(i));
    return v;
}

// A decode-table walk read bit by bit from position pos: the final entry
// (a leaf or the empty entry) and, in bitsRead, the bits the walk read.
inline uint32_t modelWalk(const uint32_t* words, uint64_t pos, const uint32_t* table, int64_t& bitsRead) {
    int32_t width = static_cast<int32_t>(table[0]);
    uint32_t entry = table[1 + streamBits(words, pos, width)];
    bitsRead = width;
    while ((entry & 0x80u) != 0) {
        const uint32_t head = static_cast<uint32_t>(static_cast<int32_t>(entry) >> 8);
        width = static_cast<int32_t>(table[head]);
        entry = table[head + 1 + streamBits(words, pos + static_cast<uint64_t>(bitsRead), width)];
        bitsRead += width;
    }
    return entry;
}

// The absolute position of a word bit cursor over a stream starting at base.
inline int64_t cursorPosition(const uint32_t* base, const uint32_t* word, int32_t bit) {
    return (word - base) * int64_t{32} + (31 - int64_t{bit});
}

// Stream words from the fuzzer's bytes (four bytes per native word, a short
// last word completed with `fill`), at least minWords long: missing words are
// `fill`, or (repeat) copies of the stream itself.
std::vector<uint32_t> streamWords(const uint8_t* data, size_t size, size_t minWords, uint32_t fill, bool repeat);

}  // namespace qevfuzz
