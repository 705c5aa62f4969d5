// A block of w x h 16-bit values at any byte step (odd and negative ones too)
// inside guarded memory: the highest row ends flush against an unreadable page
// (with backSlack 0), every other byte around and between the rows is random
// and compared with a snapshot after the call.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/guarded.h"
#include "support/random.h"
#include "support/vc1_transform_model.h"

namespace qevtest::vc1 {

class GuardedBlock16 {
public:
    // frontOffset (0 or 1) shifts the rows by a byte, for odd addresses.
    GuardedBlock16(int w, int h, int32_t step, int frontOffset = 0, size_t backSlack = 0)
        : w_(w), h_(h), step_(step),
          lo_(std::min<int64_t>(0, int64_t{step} * (h - 1))),
          hi_(std::max<int64_t>(2 * w, int64_t{step} * (h - 1) + 2 * w)),
          bytes_(static_cast<size_t>(hi_ - lo_) + kFront + frontOffset + backSlack) {
        base_ = bytes_.data() + kFront + frontOffset - lo_;
        inside_.assign(bytes_.size(), 0);
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < 2 * w_; ++x) inside_[static_cast<size_t>(base_ - bytes_.data() + offset(0, y) + x)] = 1;
    }

    int16_t* data() { return reinterpret_cast<int16_t*>(base_); }
    int32_t step() const { return step_; }

    int16_t get(int x, int y) const {
        int16_t v;
        std::memcpy(&v, base_ + offset(x, y), 2);
        return v;
    }
    void set(int x, int y, int16_t v) { std::memcpy(base_ + offset(x, y), &v, 2); }

    // Every byte random, then the block's values from b (w values a row).
    void load(Rng& rng, const Block& b) {
        for (size_t i = 0; i < bytes_.size(); i += 4) {
            const uint32_t r = rng.next();
            std::memcpy(bytes_.data() + i, &r, std::min<size_t>(4, bytes_.size() - i));
        }
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) set(x, y, b[w_ * y + x]);
        snapshot_.assign(bytes_.data(), bytes_.data() + bytes_.size());
    }
    Block values() const {
        Block b{};
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) b[w_ * y + x] = get(x, y);
        return b;
    }

    // Passes when every byte outside the block's values equals the snapshot
    // taken by load(); with whole, the values must be unchanged too.
    ::testing::AssertionResult untouched(bool whole = false) const {
        for (size_t i = 0; i < bytes_.size(); ++i)
            if ((whole || !inside_[i]) && bytes_.data()[i] != snapshot_[i])
                return ::testing::AssertionFailure() << "byte " << i << " changed (" << w_ << "x" << h_ << ", step "
                                                     << step_ << ")";
        return ::testing::AssertionSuccess();
    }

private:
    static constexpr size_t kFront = 8;
    ptrdiff_t offset(int x, int y) const { return static_cast<ptrdiff_t>(step_) * y + 2 * x; }

    int w_, h_;
    int32_t step_;
    int64_t lo_, hi_;
    GuardedBytes bytes_;
    uint8_t* base_;
    std::vector<uint8_t> inside_;  // the bytes of the block's values
    std::vector<uint8_t> snapshot_;
};

// A step for a w-wide block: the dense one, a wider one (odd at times), or a negative one.
inline int32_t randomStep(Rng& rng, int w) {
    switch (rng.range(0, 3)) {
        case 0: return 2 * w;
        case 1: return static_cast<int32_t>(2 * w + rng.range(1, 24));
        case 2: return static_cast<int32_t>(-(2 * w + rng.range(0, 24)));
        default: return static_cast<int32_t>(2 * w + 2 * rng.range(1, 8));
    }
}

}  // namespace qevtest::vc1
