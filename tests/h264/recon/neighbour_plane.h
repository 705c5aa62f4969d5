// A plane of 8-bit or 16-bit samples for one macroblock (16 x rows samples) and
// its neighbours in which the neighbours marked missing sit on unreadable
// pages where the page granularity allows it, so that reading them faults.
//
// The row step is two pages (8192 bytes: 4096 16-bit or 8192 8-bit samples). Every row y (y = -1 .. rows - 1)
// is split at a page boundary between x = splitX - 1 and x = splitX: page A(y)
// holds the samples x < splitX, page B(y) the samples x >= splitX. With splitX
// 0 the left column (A of the macroblock rows) and the corner (A(-1)) are pages
// of their own, and the row above with its above-right run is B(-1); with
// splitX 16 the above-right run is B(-1) and the corner with the row above
// A(-1). The layout is chosen from the IntraUnavailableFlags value to guard
// as much as possible:
//  - row above present, above-right missing: splitX 16, B(-1) unreadable;
//  - row above and corner missing, above-right present: splitX 16, A(-1) unreadable;
//  - otherwise splitX 0: A(y >= 0) unreadable without the left column, A(-1)
//    without the corner, B(-1) without both the row above and above-right.
// The rows above -1 and below the macroblock, and with splitX 16 the samples
// x >= 16 of the macroblock rows, are unreadable too. Every other neighbour
// marked missing is readable and holds a random value, so that using it shows.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/random.h"

namespace qevtest {

template <typename T>
class BasicNeighbourPlane {
public:
    static constexpr int32_t kStep = 8192 / sizeof(T);  // samples: two pages
    static constexpr int kFirstX = -1, kLastX = 23;

    BasicNeighbourPlane(int rows, uint32_t unavailable) : rows_(rows) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        if (page_ * 2 != kStep * sizeof(T)) std::abort();
        const bool top = !(unavailable & 4), left = !(unavailable & 1), corner = !(unavailable & 16);
        const bool topRight = !(unavailable & 32);
        splitX_ = ((top && !topRight) || (!top && !corner && topRight)) ? 16 : 0;
        // Rows -2 .. rows, two pages each.
        mapSize_ = static_cast<size_t>(rows + 3) * 2 * page_;
        void* m = mmap(nullptr, mapSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) std::abort();
        map_ = static_cast<uint8_t*>(m);
        protect(-2, 0);
        protect(-2, 1);
        protect(rows, 0);
        protect(rows, 1);
        if (splitX_ == 16) {
            if (!topRight) protect(-1, 1);
            if (!top && !corner) protect(-1, 0);
            for (int y = 0; y < rows; ++y) protect(y, 1);
        } else {
            if (!left)
                for (int y = 0; y < rows; ++y) protect(y, 0);
            if (!corner) protect(-1, 0);
            if (!top && !topRight) protect(-1, 1);
        }
    }
    ~BasicNeighbourPlane() { munmap(map_, mapSize_); }
    BasicNeighbourPlane(const BasicNeighbourPlane&) = delete;
    BasicNeighbourPlane& operator=(const BasicNeighbourPlane&) = delete;

    T* mb() { return sample(0, 0); }
    int32_t step() const { return kStep; }
    int rows() const { return rows_; }
    bool readable(int x, int y) const { return !guarded_[index(y, x < splitX_ ? 0 : 1)]; }
    T* sample(int x, int y) {
        uint8_t* b = map_ + (static_cast<size_t>(y + 2) * 2 + 1) * page_;
        return reinterpret_cast<T*>(b) + (x - splitX_);
    }

    // Every readable sample of rows -1 .. rows - 1, x = -1 .. 23, from pick().
    template <typename Pick>
    void fill(Pick&& pick) {
        for (int y = -1; y < rows_; ++y)
            for (int x = kFirstX; x <= kLastX; ++x)
                if (readable(x, y)) *sample(x, y) = static_cast<T>(pick());
    }

    // A copy laid out alike: mirror.mb() addresses sample (0, 0) with the same step.
    class Mirror {
    public:
        explicit Mirror(int rows) : data_(static_cast<size_t>(rows + 1) * kStep) {}
        T* mb() { return data_.data() + kStep + 8; }
        T& at(int x, int y) { return mb()[static_cast<ptrdiff_t>(y) * kStep + x]; }

    private:
        std::vector<T> data_;
    };
    Mirror copy() {
        Mirror m(rows_);
        for (int y = -1; y < rows_; ++y)
            for (int x = kFirstX; x <= kLastX; ++x) m.at(x, y) = readable(x, y) ? *sample(x, y) : 0;
        return m;
    }

    ::testing::AssertionResult equals(Mirror& expected) {
        for (int y = -1; y < rows_; ++y)
            for (int x = kFirstX; x <= kLastX; ++x)
                if (readable(x, y) && *sample(x, y) != expected.at(x, y))
                    return ::testing::AssertionFailure() << "sample (" << x << ", " << y << ") is " << +*sample(x, y)
                                                         << ", expected " << +expected.at(x, y);
        return ::testing::AssertionSuccess();
    }

private:
    size_t index(int y, int half) const { return static_cast<size_t>(y + 2) * 2 + half; }
    void protect(int y, int half) {
        if (mprotect(map_ + index(y, half) * page_, page_, PROT_NONE) != 0) std::abort();
        if (guarded_.size() <= index(y, half)) guarded_.resize(index(y, half) + 1, false);
        guarded_[index(y, half)] = true;
    }

    int rows_;
    int splitX_ = 0;
    size_t page_ = 0, mapSize_ = 0;
    uint8_t* map_ = nullptr;
    std::vector<bool> guarded_ = std::vector<bool>(64, false);
};

using NeighbourPlane = BasicNeighbourPlane<uint16_t>;

}  // namespace qevtest
