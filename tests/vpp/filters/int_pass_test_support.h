// Shared pieces of the integer pass tests: row buffers and rows whose
// readable extent ends flush against an unreadable page, destination rows with
// canaries, the scalar arithmetic of the formulas (wraps, saturations, half to
// even) and the loop over counts 0 to 70.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "support/guarded.h"
#include "support/random.h"
#include "vpp/filters/filter_test_support.h"

namespace inttest {

using qevtest::Rng;

// ---------------------------------------------------------------- arithmetic of the models

inline int64_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }
inline int64_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
inline int64_t clampTo(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int64_t sat16(int64_t v) { return clampTo(v, -32768, 32767); }
inline int64_t clamp8(int64_t v) { return clampTo(v, 0, 255); }

inline int64_t floorDiv(int64_t v, int64_t q) { return v >= 0 ? v / q : -((-v + q - 1) / q); }
// v / q to the nearest integer, an exact half going to the even neighbour.
inline int64_t halfEven(int64_t v, int64_t q) {
    const int64_t f = floorDiv(v, q), r = v - f * q;
    if (2 * r > q || (2 * r == q && (f & 1) != 0)) return f + 1;
    return f;
}

template <typename T>
constexpr int64_t lowest() {
    return std::numeric_limits<T>::min();
}
template <typename T>
constexpr int64_t highest() {
    return std::numeric_limits<T>::max();
}

using filtertest::drawSample;
using filtertest::Fill;

// A value in [lo, hi]: uniform, or one of the two ends.
inline int64_t draw(Rng& rng, Fill fill, int64_t lo, int64_t hi) {
    return fill == Fill::Extremes ? (rng.coin() ? lo : hi) : rng.range(lo, hi);
}

inline size_t roundUp16(size_t bytes) { return (bytes + 15) / 16 * 16; }
inline size_t roundDown16(size_t bytes) { return bytes / 16 * 16; }

// Makes the pages holding [p, p + bytes) unreadable (for rows a pass must not read).
inline void makeUnreadable(const void* p, size_t bytes) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(p) / page * page;
    const auto end = (reinterpret_cast<uintptr_t>(p) + bytes + page - 1) / page * page;
    if (mprotect(reinterpret_cast<void*>(start), end - start, PROT_NONE) != 0) std::abort();
}

// ---------------------------------------------------------------- buffers

// A row of T from a 16-byte boundary: `room` bytes (a multiple of 16) end flush
// against an unreadable page; 16 bytes in front and the bytes past the first
// `used` elements are canaries. Everything starts as noise.
template <typename T>
class RowBuffer {
public:
    RowBuffer(size_t used, size_t room, Rng& rng) : used_(used), bytes_(16 + room) {
        for (size_t i = 0; i < bytes_.size(); ++i) bytes_.data()[i] = static_cast<uint8_t>(rng.next());
        before_.assign(bytes_.data(), bytes_.data() + bytes_.size());
    }
    T* data() { return reinterpret_cast<T*>(bytes_.data() + 16); }
    T get(size_t i) const {
        T v;
        std::memcpy(&v, bytes_.data() + 16 + i * sizeof(T), sizeof(T));
        return v;
    }
    void set(size_t i, T v) {
        std::memcpy(bytes_.data() + 16 + i * sizeof(T), &v, sizeof(T));
        std::memcpy(before_.data() + 16 + i * sizeof(T), &v, sizeof(T));
    }
    size_t roomElements() const { return (bytes_.size() - 16) / sizeof(T); }

    // Nothing written in front of the row or past its used elements.
    ::testing::AssertionResult canariesIntact() const {
        for (size_t i = 0; i < bytes_.size(); ++i) {
            const bool inside = i >= 16 && i < 16 + used_ * sizeof(T);
            if (!inside && bytes_.data()[i] != before_[i])
                return ::testing::AssertionFailure()
                       << "byte " << static_cast<ptrdiff_t>(i) - 16 << " of the row buffer changed (" << used_
                       << " elements used)";
        }
        return ::testing::AssertionSuccess();
    }

    // Every byte as expected: the values given to set(), noise elsewhere.
    ::testing::AssertionResult matchesSnapshot() const {
        for (size_t i = 0; i < bytes_.size(); ++i)
            if (bytes_.data()[i] != before_[i])
                return ::testing::AssertionFailure()
                       << "byte " << static_cast<ptrdiff_t>(i) - 16 << " of the row buffer (element "
                       << (static_cast<ptrdiff_t>(i) - 16) / static_cast<ptrdiff_t>(sizeof(T)) << ", " << used_
                       << " written) differs";
        return ::testing::AssertionSuccess();
    }

private:
    size_t used_;
    qevtest::GuardedBytes bytes_;
    std::vector<uint8_t> before_;
};

// count samples of T, an image or centre row read up to a stated extent, with
// `slack` readable noise bytes after them. The row either ends (after the
// slack) flush against an unreadable page, or starts flush after one
// (flushFront), so that reads past either end fault.
template <typename T>
class SourceRow {
public:
    SourceRow(size_t count, size_t slack, bool flushFront, Rng& rng) : bytes_(count * sizeof(T) + slack, flushFront) {
        for (size_t i = 0; i < bytes_.size(); ++i) bytes_.data()[i] = static_cast<uint8_t>(rng.next());
    }
    T* data() { return reinterpret_cast<T*>(bytes_.data()); }
    T get(size_t i) const {
        T v;
        std::memcpy(&v, bytes_.data() + i * sizeof(T), sizeof(T));
        return v;
    }
    void set(size_t i, T v) { std::memcpy(bytes_.data() + i * sizeof(T), &v, sizeof(T)); }

private:
    qevtest::GuardedBytes bytes_;
};

// A destination row of count samples whose bytes are followed by `trailing`
// canary samples and then an unreadable page (flush when trailing is 0), with
// 32 canary bytes in front. Starts as noise; expect() sets what a sample must
// hold afterwards, every other byte must keep its noise.
template <typename T>
class OutRow {
public:
    OutRow(int count, int trailing, Rng& rng)
        : count_(count), bytes_(32 + (static_cast<size_t>(count) + static_cast<size_t>(trailing)) * sizeof(T)) {
        for (size_t i = 0; i < bytes_.size(); ++i) bytes_.data()[i] = static_cast<uint8_t>(rng.next());
        expected_.assign(bytes_.data(), bytes_.data() + bytes_.size());
    }
    T* data() { return reinterpret_cast<T*>(bytes_.data() + 32); }
    T before(int i) const {
        T v;
        std::memcpy(&v, expected_.data() + 32 + static_cast<size_t>(i) * sizeof(T), sizeof(T));
        return v;
    }
    void expect(int i, int64_t v) {
        const T t = static_cast<T>(v);
        std::memcpy(expected_.data() + 32 + static_cast<size_t>(i) * sizeof(T), &t, sizeof(T));
    }
    T at(int i) const {
        T v;
        std::memcpy(&v, bytes_.data() + 32 + static_cast<size_t>(i) * sizeof(T), sizeof(T));
        return v;
    }
    ::testing::AssertionResult matches() const {
        for (size_t i = 0; i < bytes_.size(); ++i) {
            if (bytes_.data()[i] == expected_[i]) continue;
            const ptrdiff_t rel = static_cast<ptrdiff_t>(i) - 32;
            const ptrdiff_t sample = rel >= 0 ? rel / static_cast<ptrdiff_t>(sizeof(T)) : -1;
            T got, want;
            const size_t at = 32 + static_cast<size_t>(sample < 0 ? 0 : sample) * sizeof(T);
            std::memcpy(&got, bytes_.data() + at, sizeof(T));
            std::memcpy(&want, expected_.data() + at, sizeof(T));
            return ::testing::AssertionFailure()
                   << "byte " << rel << " (sample " << sample << (sample >= count_ || rel < 0 ? ", outside" : "")
                   << ") of the destination: " << int64_t{got} << " instead of " << int64_t{want};
        }
        return ::testing::AssertionSuccess();
    }

private:
    int count_;
    qevtest::GuardedBytes bytes_;
    std::vector<uint8_t> expected_;
};

// body(count, rng, fill, trailing) for counts 0 to 70, each with its own seed;
// every third count draws extremes. The destination's trailing canaries vary
// (0, flush against the page, every other count) so that with the counts the
// destination takes every offset from a 16-byte boundary.
template <typename Body>
void forEachCount(const char* name, uint64_t seedBase, Body body) {
    for (int count = 0; count <= 70; ++count) {
        const uint64_t seed = seedBase + static_cast<uint64_t>(count);
        SCOPED_TRACE(qevtest::seedTrace(seed));
        SCOPED_TRACE(testing::Message() << name << " count " << count);
        Rng rng(seed);
        const Fill fill = count % 3 == 0 ? Fill::Extremes : Fill::Uniform;
        const int trailing = count % 2 == 0 ? 0 : static_cast<int>(rng.range(1, 15));
        body(count, rng, fill, trailing);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// A direct 2-D mask model over a w x h region of d-sample pixels: for every
// output sample (the fourth of each pixel skipped with keepAlpha),
// store(x, y, ch, S) with S the sum of mask[j * k + i] * sample(x + i - r,
// y + j - r, ch) over the k x k window, k = 2r + 1.
template <typename Sample, typename Store>
void applyMask(const int* mask, int r, int w, int h, int d, bool keepAlpha, Sample sample, Store store) {
    const int k = 2 * r + 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < d; ++ch) {
                if (keepAlpha && ch == 3) continue;
                int64_t s = 0;
                for (int j = 0; j < k; ++j)
                    for (int i = 0; i < k; ++i) s += mask[j * k + i] * sample(x + i - r, y + j - r, ch);
                store(x, y, ch, s);
            }
}

// Whole pixels of a four-sample layout within count samples.
inline int wholePixels(int count) { return count > 0 ? count & ~3 : 0; }

}  // namespace inttest
