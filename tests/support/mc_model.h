// Scalar model of half-sample prediction and of the sample arithmetic around
// it (residual addition, averages of two predictions), written from the
// formulas, with the source blocks the MC and motion-search tests read from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/guarded.h"
#include "support/random.h"

namespace qevtest::mc {

// Positions as acc & 3 names them: bit 0 the horizontal half, bit 1 the
// vertical half. A McType m (0, 4, 8, 12) is the position ((m >> 3) & 1) | ((m >> 1) & 2).
inline int positionOf(int32_t acc) { return acc & 3; }
inline int positionOfMcType(int32_t mcType) { return ((mcType >> 3) & 1) | ((mcType >> 1) & 2); }
inline bool horizontalHalf(int pos) { return (pos & 1) != 0; }
inline bool verticalHalf(int pos) { return (pos & 2) != 0; }

// Two- and four-sample averages with rounding bit r (0 rounds halves up).
inline int average2(int a, int b, int r) { return (a + b + 1 - r) >> 1; }
inline int average4(int a, int b, int c, int d, int r) { return (a + b + c + d + 2 - r) >> 2; }
// The average of two predictions, which always rounds up.
inline int averageUp(int p, int q) { return (p + q + 1) >> 1; }
// An 8-bit sample plus a 16-bit residual, clamped to the sample range.
inline int addClamped(int p, int v) {
    const int s = p + v;
    return s < 0 ? 0 : (s > 255 ? 255 : s);
}

// Reference samples at s(x, y) = origin[y * step + x], step in bytes and signed.
struct Ref {
    const uint8_t* origin;
    ptrdiff_t step;
    int operator()(int x, int y) const { return origin[static_cast<ptrdiff_t>(y) * step + x]; }
};

// The prediction at (x, y) for position pos (0..3) and rounding bit r, the
// horizontal neighbour dist bytes on (1 planar, 2 interleaved U/V).
inline int predict(const Ref& s, int x, int y, int pos, int r, int dist = 1) {
    switch (pos & 3) {
        case 0: return s(x, y);
        case 1: return average2(s(x, y), s(x + dist, y), r);
        case 2: return average2(s(x, y), s(x, y + 1), r);
        default: return average4(s(x, y), s(x + dist, y), s(x, y + 1), s(x + dist, y + 1), r);
    }
}

// The reference area a w x h prediction at pos reads.
inline int columnsRead(int w, int pos, int dist = 1) { return w + (horizontalHalf(pos) ? dist : 0); }
inline int rowsRead(int h, int pos) { return h + (verticalHalf(pos) ? 1 : 0); }

// A residual value of a row stepBytes apart, read as bytes (rows may start at odd addresses).
inline int16_t residualAt(const uint8_t* base, ptrdiff_t stepBytes, int x, int y) {
    int16_t v;
    std::memcpy(&v, base + static_cast<ptrdiff_t>(y) * stepBytes + 2 * x, 2);
    return v;
}

// Sample draws: 0 uniform, 1 only 0, 1, 254 and 255 (carries and clamps), 2 a
// smooth ramp with small noise, as pictures are.
inline uint8_t drawSample(Rng& rng, int kind, int64_t i) {
    static const uint8_t kExtremes[4] = {0, 1, 254, 255};
    if (kind == 1) return kExtremes[rng.range(0, 3)];
    if (kind == 2) return static_cast<uint8_t>((i * 3 / 7 + rng.range(0, 3)) & 255);
    return static_cast<uint8_t>(rng.range(0, 255));
}

// A reference block of `rows` rows of `width` bytes, `stride` bytes apart, in
// guarded memory with nothing else readable: with flushFront the first byte in
// memory follows an unreadable page, else the last byte precedes one. Upward
// rows run towards lower addresses (negative step), row 0 being last in memory.
class SourceRows {
public:
    SourceRows(int width, int rows, int stride, bool upward, bool flushFront)
        : width_(width), rows_(rows), stride_(stride), upward_(upward),
          bytes_(static_cast<size_t>(stride) * (rows - 1) + width, flushFront) {}

    int32_t step() const { return upward_ ? -stride_ : stride_; }
    uint8_t* origin() { return bytes_.data() + (upward_ ? static_cast<ptrdiff_t>(stride_) * (rows_ - 1) : 0); }
    uint8_t& at(int x, int y) { return origin()[static_cast<ptrdiff_t>(y) * step() + x]; }
    Ref ref() { return Ref{origin(), step()}; }
    int width() const { return width_; }
    int rows() const { return rows_; }

    // Every byte, the gaps between rows included.
    template <typename Draw>
    void fill(Draw&& draw) {
        for (size_t i = 0; i < bytes_.size(); ++i) bytes_.data()[i] = static_cast<uint8_t>(draw(static_cast<int64_t>(i)));
    }

private:
    int width_, rows_, stride_;
    bool upward_;
    GuardedBytes bytes_;
};

}  // namespace qevtest::mc
