// Guarded bytes around the region a call may touch, addressed by signed byte
// offsets from an origin. The highest offset of the region ends flush against
// an unreadable page (a read or write past it faults at once), random bytes
// fill everything, and after the call the whole buffer is compared with the
// expected image: the snapshot with the values the call must write.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/guarded.h"
#include "support/random.h"

namespace qevtest::vc1 {

// A range of byte offsets [lo, hi).
struct Extent {
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    // Adds bytes c0..c1 of rows r0..r1 of a plane with the byte step `step`.
    Extent& rows(int32_t step, int r0, int r1, int64_t c0, int64_t c1) {
        for (int r = r0; r <= r1; ++r) {
            lo = std::min(lo, int64_t{step} * r + c0);
            hi = std::max(hi, int64_t{step} * r + c1 + 1);
        }
        return *this;
    }
    bool empty() const { return lo >= hi; }
};

class Canvas {
public:
    explicit Canvas(const Extent& e, size_t front = 24)
        : lo_(e.empty() ? 0 : e.lo), bytes_(static_cast<size_t>((e.empty() ? 1 : e.hi - e.lo)) + front) {
        origin_ = bytes_.data() + front - lo_;
    }

    uint8_t* origin() { return origin_; }
    int16_t* origin16() { return reinterpret_cast<int16_t*>(origin_); }

    // Every byte random; the expected image starts as the snapshot.
    void randomize(Rng& rng) {
        for (size_t i = 0; i < bytes_.size(); ++i) bytes_.data()[i] = static_cast<uint8_t>(rng.next());
        expected_.assign(bytes_.data(), bytes_.data() + bytes_.size());
    }
    // Rebases the expected image on the current contents.
    void snapshot() { expected_.assign(bytes_.data(), bytes_.data() + bytes_.size()); }

    uint8_t get8(int64_t off) const { return origin_[off]; }
    void set8(int64_t off, uint8_t v) {
        origin_[off] = v;
        expected_[index(off)] = v;
    }
    int16_t get16(int64_t off) const {
        int16_t v;
        std::memcpy(&v, origin_ + off, 2);
        return v;
    }
    void set16(int64_t off, int16_t v) {
        std::memcpy(origin_ + off, &v, 2);
        std::memcpy(&expected_[index(off)], &v, 2);
    }
    // The value the call must leave at off.
    void expect8(int64_t off, uint8_t v) { expected_[index(off)] = v; }
    void expect16(int64_t off, int16_t v) { std::memcpy(&expected_[index(off)], &v, 2); }
    uint8_t expected8(int64_t off) const { return expected_[index(off)]; }

    // Passes when every byte equals the expected image.
    ::testing::AssertionResult matches() const {
        for (size_t i = 0; i < bytes_.size(); ++i)
            if (bytes_.data()[i] != expected_[i])
                return ::testing::AssertionFailure()
                       << "byte at offset " << static_cast<int64_t>(i) - (origin_ - bytes_.data()) << " is "
                       << int{bytes_.data()[i]} << ", expected " << int{expected_[i]};
        return ::testing::AssertionSuccess();
    }

private:
    size_t index(int64_t off) const { return static_cast<size_t>(origin_ + off - bytes_.data()); }

    int64_t lo_;
    GuardedBytes bytes_;
    uint8_t* origin_;
    std::vector<uint8_t> expected_;
};

}  // namespace qevtest::vc1
