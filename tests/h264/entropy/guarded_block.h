// Coefficient arrays for the transform and quantization tests, each in one of
// three placements: flush against the unreadable page after it, flush against
// the one before it, or two (16-bit) or four (32-bit) bytes off a 16-byte
// boundary with checked slack on both sides. Reads and writes outside the
// array fault in the first two; the third catches writes through the slack
// and runs the kernels on misaligned arrays.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/guarded.h"

namespace qevtest {

enum class Placement { End, Front, Shifted };

inline Placement placementFor(uint64_t i) { return static_cast<Placement>(i % 3); }

template <typename T>
class GuardedBlock {
public:
    static constexpr size_t kSlack = 16;
    GuardedBlock(size_t count, Placement where)
        : count_(count), where_(where),
          bytes_(count * sizeof(T) + (where == Placement::Shifted ? kSlack : 0), where != Placement::End) {
        std::memset(bytes_.data(), kFill, bytes_.size());
        ptr_ = reinterpret_cast<T*>(bytes_.data() + (where == Placement::Shifted ? shift() : 0));
    }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    T* data() { return ptr_; }
    T& operator[](size_t i) { return ptr_[i]; }
    size_t size() const { return count_; }
    template <typename Src>
    void fill(const Src& values) {
        for (size_t i = 0; i < count_; ++i) ptr_[i] = static_cast<T>(values[i]);
    }
    // Passes when no byte of the slack of a shifted block changed.
    ::testing::AssertionResult slackIntact() const {
        if (where_ != Placement::Shifted) return ::testing::AssertionSuccess();
        const uint8_t* b = bytes_.data();
        const size_t end = shift() + count_ * sizeof(T);
        for (size_t i = 0; i < bytes_.size(); ++i)
            if ((i < shift() || i >= end) && b[i] != kFill)
                return ::testing::AssertionFailure() << "slack byte " << i << " of a shifted block changed";
        return ::testing::AssertionSuccess();
    }

private:
    static constexpr uint8_t kFill = 0xC5;
    static constexpr size_t shift() { return sizeof(T) <= 2 ? 2 : 4; }
    size_t count_;
    Placement where_;
    GuardedBytes bytes_;
    T* ptr_;
};

}  // namespace qevtest
