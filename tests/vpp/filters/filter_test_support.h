// Shared pieces of the filter tests: sample draws per type, destinations at a
// chosen offset from a 16-byte boundary with noise all around, and byte-exact
// comparison of a whole destination against its expected image.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "support/guarded.h"
#include "support/random.h"

namespace filtertest {

enum class Fill { Uniform, Extremes };

template <typename T>
T drawSample(qevtest::Rng& rng, Fill fill) {
    if constexpr (std::is_same_v<T, float>) {
        if (fill == Fill::Extremes) {
            static const float kExtremes[] = {1e37f, -1e37f, 0.0f, 1e-40f, -1e-40f, 3.5f, -0.75f};
            return kExtremes[rng.range(0, 6)];
        }
        // Fractions of every scale, so that sums round.
        return static_cast<float>(rng.range(-(1 << 23), 1 << 23)) *
               std::ldexp(1.0f, static_cast<int>(rng.range(-30, 0)));
    } else {
        constexpr int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
        if (fill == Fill::Extremes) return static_cast<T>(rng.coin() ? lo : hi);
        return static_cast<T>(rng.range(lo, hi));
    }
}

// rows x rowSamples samples of T at `offset` bytes past a 16-byte boundary,
// rows stepBytes apart, with noise in front, between and behind; the block
// ends flush against an unreadable page.
template <typename T>
class DestRows {
public:
    DestRows(int rowSamples, int rows, int offset, qevtest::Rng& rng)
        : rowSamples_(rowSamples),
          rows_(rows),
          stepBytes_(static_cast<int32_t>((static_cast<size_t>(rowSamples) + static_cast<size_t>(rng.range(0, 3))) *
                                          sizeof(T))),
          bytes_(48 + static_cast<size_t>(stepBytes_) * (rows > 0 ? rows : 1) + 16) {
        uint8_t* base = bytes_.data() + 16;
        base += (16 - reinterpret_cast<uintptr_t>(base) % 16) % 16;
        origin_ = base + offset;
        for (size_t i = 0; i < bytes_.size(); ++i) bytes_.data()[i] = static_cast<uint8_t>(rng.next());
        expected_.assign(bytes_.data(), bytes_.data() + bytes_.size());
    }
    T* row(int y) { return reinterpret_cast<T*>(origin_ + static_cast<ptrdiff_t>(y) * stepBytes_); }
    uint8_t* origin() { return origin_; }
    int32_t stepBytes() const { return stepBytes_; }

    // The value sample i of row y must hold afterwards (default: unchanged).
    void expect(int y, int i, T v) {
        std::memcpy(&expected_[static_cast<size_t>(origin_ - bytes_.data()) + static_cast<size_t>(y) * stepBytes_ +
                               static_cast<size_t>(i) * sizeof(T)],
                    &v, sizeof(T));
    }
    T before(int y, int i) const {
        T v;
        std::memcpy(&v,
                    &expected_[static_cast<size_t>(origin_ - bytes_.data()) + static_cast<size_t>(y) * stepBytes_ +
                               static_cast<size_t>(i) * sizeof(T)],
                    sizeof(T));
        return v;
    }

    ::testing::AssertionResult matches() const {
        const size_t start = static_cast<size_t>(origin_ - bytes_.data());
        for (size_t i = 0; i < bytes_.size(); ++i) {
            if (bytes_.data()[i] == expected_[i]) continue;
            const auto rel = static_cast<ptrdiff_t>(i) - static_cast<ptrdiff_t>(start);
            const ptrdiff_t y = rel >= 0 ? rel / stepBytes_ : -1;
            const ptrdiff_t inRow = rel >= 0 ? rel % stepBytes_ : rel;
            return ::testing::AssertionFailure()
                   << "byte " << inRow << " of row " << y << " (sample " << inRow / static_cast<ptrdiff_t>(sizeof(T))
                   << ") is " << int(bytes_.data()[i]) << ", expected " << int(expected_[i])
                   << (inRow >= static_cast<ptrdiff_t>(rowSamples_ * sizeof(T)) || y >= rows_ || y < 0 ? " (outside)"
                                                                                                       : "");
        }
        return ::testing::AssertionSuccess();
    }

private:
    int rowSamples_, rows_;
    int32_t stepBytes_;
    qevtest::GuardedBytes bytes_;
    uint8_t* origin_ = nullptr;
    std::vector<uint8_t> expected_;
};

// Elements of T in the whole 16-byte groups that cover n of them.
template <typename T>
size_t wholeGroups(int n) {
    constexpr int kGroup = 16 / static_cast<int>(sizeof(T));
    return n <= 0 ? 0 : static_cast<size_t>((n + kGroup - 1) / kGroup * kGroup);
}

// body(pixels, rng, dstOffset) for rows of 0 to 40 pixels, each with its own
// seed and a destination offset (in bytes, a whole number of Out samples) that
// goes round the 16-byte group.
template <typename Out, typename Body>
void forEachRowLength(const char* name, Body body) {
    constexpr int kOffsets = 16 / static_cast<int>(sizeof(Out));
    for (int pixels = 0; pixels <= 40; ++pixels) {
        const auto seed = static_cast<uint64_t>(pixels + 1);
        SCOPED_TRACE(qevtest::seedTrace(seed));
        SCOPED_TRACE(testing::Message() << name << " pixels " << pixels);
        qevtest::Rng rng(seed);
        body(pixels, rng, (pixels % kOffsets) * static_cast<int>(sizeof(Out)));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace filtertest
