// Guarded planes for the deinterlacer tests: rows firstRow .. lastRow of n
// bytes, a signed step whose size is at least n, and storage that ends flush
// against an unreadable page (or, with flushFront, starts flush behind one),
// so reading one row or byte beyond the rows a function may touch faults.
// Destinations are compared byte for byte, row slack included, with an
// expected copy of the whole storage that a model writes into.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/deinterlace_model.h"
#include "support/guarded.h"
#include "support/random.h"

namespace qevtest::deint {

struct PlaneShape {
    int64_t n = 1;         // bytes a row
    int64_t firstRow = 0;  // may be negative: rows above the region
    int64_t lastRow = 0;
    int32_t slack = 0;     // |step| - n
    bool negative = false;
    bool flushFront = false;
};

class TestPlane {
public:
    explicit TestPlane(const PlaneShape& s)
        : shape_(s), stepAbs_(static_cast<int32_t>(s.n) + s.slack),
          bytes_(static_cast<size_t>((s.lastRow - s.firstRow) * stepAbs_ + s.n), s.flushFront) {}

    int32_t step() const { return shape_.negative ? -stepAbs_ : stepAbs_; }
    uint8_t* origin() { return bytes_.data() + offsetOfRow0(); }
    uint8_t* row(int64_t r) { return origin() + static_cast<ptrdiff_t>(step()) * r; }
    Plane plane() { return Plane{origin(), step()}; }
    // The same layout over a copy of the storage.
    OutPlane planeIn(std::vector<uint8_t>& copy) const { return OutPlane{copy.data() + offsetOfRow0(), step()}; }
    Plane planeIn(const std::vector<uint8_t>& copy) const { return Plane{copy.data() + offsetOfRow0(), step()}; }

    std::vector<uint8_t> snapshot() const { return std::vector<uint8_t>(bytes_.data(), bytes_.data() + bytes_.size()); }
    void load(const std::vector<uint8_t>& v) { std::copy(v.begin(), v.end(), bytes_.data()); }
    void fillRandom(Rng& rng) {
        for (size_t i = 0; i < bytes_.size(); ++i) bytes_.data()[i] = static_cast<uint8_t>(rng.next());
    }
    size_t size() const { return bytes_.size(); }

    // Passes when the storage equals `expected`; names the first differing row and byte.
    ::testing::AssertionResult equals(const std::vector<uint8_t>& expected) const {
        for (size_t i = 0; i < bytes_.size(); ++i) {
            if (bytes_.data()[i] == expected[i]) continue;
            const int64_t q = static_cast<int64_t>(i) / stepAbs_, col = static_cast<int64_t>(i) % stepAbs_;
            const int64_t r = shape_.negative ? shape_.lastRow - q : shape_.firstRow + q;
            return ::testing::AssertionFailure() << "row " << r << " byte " << col << ": got " << int{bytes_.data()[i]}
                                                 << ", expected " << int{expected[i]};
        }
        return ::testing::AssertionSuccess();
    }

private:
    int64_t offsetOfRow0() const {
        return shape_.negative ? shape_.lastRow * int64_t{stepAbs_} : -shape_.firstRow * int64_t{stepAbs_};
    }
    PlaneShape shape_;
    int32_t stepAbs_;
    GuardedBytes bytes_;
};

// A random shape: slack 0..20, either sign, either flush side.
inline PlaneShape randomShape(Rng& rng, int64_t n, int64_t firstRow, int64_t lastRow) {
    PlaneShape s;
    s.n = n;
    s.firstRow = firstRow;
    s.lastRow = lastRow;
    s.slack = rng.coin() ? 0 : static_cast<int32_t>(rng.range(1, 20));
    s.negative = rng.coin();
    s.flushFront = rng.range(0, 3) == 0;
    return s;
}

// Whether every byte of buf is v: the refused calls write nothing.
template <size_t N>
bool allBytesAre(const uint8_t (&buf)[N], uint8_t v) {
    return std::all_of(buf, buf + N, [v](uint8_t b) { return b == v; });
}

// A row width: 1, 2, 3 (the narrowest rows), 17, 18 (around the switch to
// 16-byte groups) or 33, or one to 100 bytes in every third run.
inline int64_t randomWidth(Rng& rng, uint64_t seed) {
    constexpr int64_t kWidths[] = {1, 2, 3, 17, 18, 33};
    return seed % 3 == 0 ? rng.range(1, 100) : kWidths[rng.range(0, 5)];
}

// Random picture content: uniform noise, alternating extremes, or a smooth base.
inline void fillPicture(TestPlane& p, Rng& rng, int kind) {
    std::vector<uint8_t> v = p.snapshot();
    for (size_t i = 0; i < v.size(); ++i) {
        switch (kind) {
        case 0: v[i] = static_cast<uint8_t>(rng.next()); break;
        case 1: v[i] = rng.coin() ? 255 : 0; break;
        default: v[i] = static_cast<uint8_t>((i * 7 / 5) + rng.range(0, 3)); break;
        }
    }
    p.load(v);
}

}  // namespace qevtest::deint
