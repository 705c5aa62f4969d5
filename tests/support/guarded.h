// Buffers whose neighbourhood is checked: every region sits flush against an
// unreadable page (a read or write one element past the end faults at once), has
// another unreadable page in front, and the slack around it is compared with a
// snapshot after the call, so writes outside the region fail the test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/random.h"

namespace qevtest {

// size bytes; the last byte is followed by a PROT_NONE page and the block is
// preceded by one. With flushFront the block starts right after the front page
// (page aligned) and the back guard follows the page-rounded end instead.
class GuardedBytes {
public:
    explicit GuardedBytes(size_t size, bool flushFront = false);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* map_ = nullptr;
    size_t mapSize_ = 0;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// count elements of T flush against an unreadable page.
template <typename T>
class GuardedArray {
public:
    explicit GuardedArray(size_t count) : bytes_(count * sizeof(T) == 0 ? 1 : count * sizeof(T)), count_(count) {}
    T* data() { return reinterpret_cast<T*>(bytes_.data()); }
    const T* data() const { return reinterpret_cast<const T*>(bytes_.data()); }
    T& operator[](size_t i) { return data()[i]; }
    size_t size() const { return count_; }
    std::vector<T> snapshot() const { return std::vector<T>(data(), data() + count_); }

private:
    GuardedBytes bytes_;
    size_t count_;
};

// A plane of width x height samples of T with `margin` samples of readable
// border on every side and `extra` unused samples at the end of each row. The
// whole storage ends flush against an unreadable page. step() is in samples,
// stepBytes() in bytes; at(x, y) may address the margin (x, y down to -margin).
template <typename T>
class GuardedPlane {
public:
    GuardedPlane(int width, int height, int margin = 0, int extra = 0)
        : width_(width), height_(height), margin_(margin),
          step_(width + 2 * margin + extra), rows_(height + 2 * margin),
          bytes_(static_cast<size_t>(step_) * rows_ * sizeof(T) + 1) {
        // The storage ends exactly at the guard page; for wider T the spare byte
        // absorbs the rounding that keeps samples aligned to alignof(T).
        base_ = reinterpret_cast<T*>(bytes_.data() + (bytes_.size() - static_cast<size_t>(step_) * rows_ * sizeof(T)));
        if (reinterpret_cast<uintptr_t>(base_) % alignof(T) != 0) base_ = reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(base_) - 1);
    }

    int width() const { return width_; }
    int height() const { return height_; }
    int margin() const { return margin_; }
    int32_t step() const { return step_; }
    int32_t stepBytes() const { return static_cast<int32_t>(step_ * sizeof(T)); }
    T* origin() { return base_ + static_cast<ptrdiff_t>(margin_) * step_ + margin_; }
    const T* origin() const { return base_ + static_cast<ptrdiff_t>(margin_) * step_ + margin_; }
    T& at(int x, int y) { return origin()[static_cast<ptrdiff_t>(y) * step_ + x]; }
    const T& at(int x, int y) const { return origin()[static_cast<ptrdiff_t>(y) * step_ + x]; }
    size_t storageCount() const { return static_cast<size_t>(step_) * rows_; }
    T* storage() { return base_; }

    // Every stored sample, margins and row slack included, from rng in [lo, hi].
    void fillRandom(Rng& rng, int64_t lo, int64_t hi) {
        for (size_t i = 0; i < storageCount(); ++i) base_[i] = static_cast<T>(rng.range(lo, hi));
    }
    void fill(T v) {
        for (size_t i = 0; i < storageCount(); ++i) base_[i] = v;
    }
    std::vector<T> snapshot() const { return std::vector<T>(base_, base_ + storageCount()); }

    // Passes when every stored sample outside the rectangle (x0, y0, w, h),
    // relative to the origin, equals the snapshot.
    ::testing::AssertionResult unchangedOutside(const std::vector<T>& before, int x0, int y0, int w, int h) const {
        for (int r = 0; r < rows_; ++r) {
            for (int c = 0; c < step_; ++c) {
                int x = c - margin_, y = r - margin_;
                bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
                size_t i = static_cast<size_t>(r) * step_ + c;
                if (!inside && base_[i] != before[i])
                    return ::testing::AssertionFailure() << "sample (" << x << ", " << y << ") outside the region changed";
            }
        }
        return ::testing::AssertionSuccess();
    }

private:
    int width_, height_, margin_;
    int32_t step_;
    int rows_;
    GuardedBytes bytes_;
    T* base_;
};

}  // namespace qevtest
