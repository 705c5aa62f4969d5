// Scalar model of the encoder residuals (prediction differences against one
// or two references, block differences, sub-block sums in blocked layout) and
// the guarded output rows their tests write into. The half-sample prediction
// itself is the MC model's.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/guarded.h"
#include "support/mc_model.h"
#include "support/random.h"

namespace qevtest::mediff {

// The prediction of (x, y) at McType mcType (read as mcType & 12) with
// rounding bit roundControl & 1, the horizontal neighbour dist bytes on.
inline int predictAt(const mc::Ref& s, int x, int y, int32_t mcType, int32_t roundControl, int dist = 1) {
    return mc::predict(s, x, y, mc::positionOfMcType(mcType & 12), roundControl & 1, dist);
}
// The bidirectional prediction: the two predictions averaged rounding up.
inline int predictBAt(const mc::Ref& f, const mc::Ref& b, int x, int y, int32_t mcTypeF, int32_t mcTypeB,
                      int32_t roundControl, int dist = 1) {
    return mc::averageUp(predictAt(f, x, y, mcTypeF, roundControl, dist), predictAt(b, x, y, mcTypeB, roundControl, dist));
}
// The reference area a w x h prediction at mcType reads.
inline int columnsFor(int w, int32_t mcType, int dist = 1) {
    return mc::columnsRead(w, mc::positionOfMcType(mcType & 12), dist);
}
inline int rowsFor(int h, int32_t mcType) { return mc::rowsRead(h, mc::positionOfMcType(mcType & 12)); }

// A value of T at p, any alignment.
template <typename T>
inline T loadAt(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
inline void storeAt(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// The 16-bit difference of two samples: exact for 8-bit samples, modulo 65536
// read as signed for 16-bit ones.
inline int16_t wrapDiff(int a, int b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

// Output rows of `values` signed 16-bit values, strideBytes apart (odd strides
// put rows at odd addresses), running upwards for a negative step, the first
// row in memory at an address of misalign modulo 16. Guard bytes lie before,
// between and after the rows; onlyRowsWritten() compares them with their
// contents at construction.
class OutRows {
public:
    OutRows(int values, int rows, int strideBytes, bool upward, int misalign, uint64_t fillSeed = 99)
        : values_(values), rows_(rows), stride_(strideBytes), upward_(upward),
          bytes_(2 * kGuard + static_cast<size_t>(strideBytes) * (rows - 1) + 2 * values) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(bytes_.data()) + kGuard;
        first_ = bytes_.data() + kGuard - static_cast<ptrdiff_t>(at % 16) + (misalign & 15);
        Rng rng(fillSeed);
        for (size_t i = 0; i < bytes_.size(); ++i) bytes_.data()[i] = static_cast<uint8_t>(rng.next());
        before_.assign(bytes_.data(), bytes_.data() + bytes_.size());
    }

    int32_t step() const { return upward_ ? -stride_ : stride_; }
    uint8_t* originBytes() { return first_ + (upward_ ? static_cast<ptrdiff_t>(stride_) * (rows_ - 1) : 0); }
    int16_t* data() { return reinterpret_cast<int16_t*>(originBytes()); }
    int16_t at(int x, int y) { return loadAt<int16_t>(originBytes() + static_cast<ptrdiff_t>(y) * step() + 2 * x); }
    // 32-bit value i of row 0.
    int32_t at32(int i) { return loadAt<int32_t>(originBytes() + 4 * i); }
    int values() const { return values_; }
    int rows() const { return rows_; }

    ::testing::AssertionResult onlyRowsWritten() const {
        const ptrdiff_t firstOff = first_ - bytes_.data();
        for (size_t i = 0; i < bytes_.size(); ++i) {
            const ptrdiff_t rel = static_cast<ptrdiff_t>(i) - firstOff;
            const bool inside = rel >= 0 && rel / stride_ < rows_ && rel % stride_ < 2 * values_;
            if (!inside && bytes_.data()[i] != before_[i])
                return ::testing::AssertionFailure() << "guard byte " << rel << " (relative to the first row in memory) changed";
        }
        return ::testing::AssertionSuccess();
    }
    // True when no byte at all changed.
    bool untouched() const { return std::memcmp(bytes_.data(), before_.data(), bytes_.size()) == 0; }

private:
    static constexpr size_t kGuard = 32;
    int values_, rows_, stride_;
    bool upward_;
    GuardedBytes bytes_;
    uint8_t* first_;
    std::vector<uint8_t> before_;
};

// Output strides from the packed one up: odd ones, and wide ones.
inline int outStride(Rng& rng, int packed) {
    const int candidates[] = {packed, packed + 1, packed + 3, packed + 16, packed + 17, 2 * packed + 5};
    return candidates[rng.range(0, 5)];
}
// Misalignments of an output's first byte: aligned, odd, even unaligned.
inline int outMisalign(Rng& rng) {
    const int candidates[] = {0, 1, 2, 8, 15};
    return candidates[rng.range(0, 4)];
}

// Where sample (x, y) of a block bw wide lands in blocked layout (sub-block
// after sub-block in raster order, 16 values each), and its sub-block.
inline int blockedIndex(int bw, int x, int y) { return ((y / 4) * (bw / 4) + x / 4) * 16 + (y % 4) * 4 + x % 4; }
inline int subBlockOf(int bw, int x, int y) { return (y / 4) * (bw / 4) + x / 4; }

}  // namespace qevtest::mediff
