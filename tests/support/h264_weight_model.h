// Scalar models of H.264 weighted sample prediction (clause 8.4.2.3) and of
// the interleaved forms' 16-bit saturating arithmetic, and guarded blocks of
// rows for the weighting, averaging and expansion tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/guarded.h"

namespace qevtest::weight {

inline int64_t clipTo(int64_t v, int64_t maxValue) { return v < 0 ? 0 : (v > maxValue ? maxValue : v); }

// Explicit bi-directional: ((a*w1 + b*w2 + 2^logWD) >> (logWD + 1)) + ((o1 + o2 + 1) >> 1), before the clip.
inline int64_t explicitBi(int64_t a, int64_t b, int logWD, int64_t w1, int64_t o1, int64_t w2, int64_t o2) {
    return ((a * w1 + b * w2 + (int64_t{1} << logWD)) >> (logWD + 1)) + ((o1 + o2 + 1) >> 1);
}

// Implicit bi-directional: logWD 5, no offsets.
inline int64_t implicitBi(int64_t a, int64_t b, int64_t w1, int64_t w2) { return (a * w1 + b * w2 + 32) >> 6; }

// Uni-directional: with logWD >= 1 rounded and shifted, else x*w + o.
inline int64_t uni(int64_t x, int logWD, int64_t w, int64_t o) {
    if (logWD >= 1) return ((x * w + (int64_t{1} << (logWD - 1))) >> logWD) + o;
    return x * w + o;
}

// The interleaved uni-directional form in signed 16-bit lanes, logWD taken modulo 16.
inline int uniInterleaved(int x, int logWD, int w, int o) {
    auto sat = [](int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); };
    const int l = logWD & 15;
    int t = x * w;
    t = sat(t + (l > 0 ? 1 << (l - 1) : 0));
    t >>= l;
    t = sat(t + o);
    return static_cast<int>(clipTo(t, 255));
}

// Rows of rowElems elements, `stride` elements apart, in guarded memory: the
// last row in memory ends right at an unreadable page and `lead` checked
// elements precede the first. With upward set the rows run upwards (negative
// step), the origin being the last row in memory.
template <typename T>
class Rows {
public:
    Rows(int32_t rowElems, int32_t rows, int32_t stride, bool upward = false, int32_t lead = 16)
        : rowElems_(rowElems),
          rows_(rows),
          stride_(stride),
          lead_(lead),
          upward_(upward),
          bytes_((static_cast<size_t>(stride) * (rows - 1) + rowElems + lead) * sizeof(T)) {}

    int32_t step() const { return upward_ ? -stride_ : stride_; }
    T* origin() {
        T* first = reinterpret_cast<T*>(bytes_.data()) + lead_;
        return upward_ ? first + static_cast<ptrdiff_t>(stride_) * (rows_ - 1) : first;
    }
    T& at(int32_t x, int32_t y) { return origin()[static_cast<ptrdiff_t>(y) * step() + x]; }
    size_t count() const { return bytes_.size() / sizeof(T); }
    T* all() { return reinterpret_cast<T*>(bytes_.data()); }

    template <typename Draw>
    void fill(Draw&& draw) {
        for (size_t i = 0; i < count(); ++i) all()[i] = static_cast<T>(draw());
    }
    std::vector<T> snapshot() { return std::vector<T>(all(), all() + count()); }

    // Every element outside the first w elements of the first h rows equals the snapshot.
    ::testing::AssertionResult unchangedOutside(const std::vector<T>& before, int32_t w, int32_t h) {
        for (size_t i = 0; i < count(); ++i) {
            bool inside = false;
            if (i >= static_cast<size_t>(lead_)) {
                const size_t k = i - lead_;
                const int64_t memRow = static_cast<int64_t>(k / stride_), col = static_cast<int64_t>(k % stride_);
                const int64_t y = upward_ ? rows_ - 1 - memRow : memRow;
                inside = col < w && y < h;
            }
            if (!inside && all()[i] != before[i])
                return ::testing::AssertionFailure() << "element " << i << " outside the block changed";
        }
        return ::testing::AssertionSuccess();
    }

private:
    int32_t rowElems_, rows_, stride_, lead_;
    bool upward_;
    GuardedBytes bytes_;
};

}  // namespace qevtest::weight
