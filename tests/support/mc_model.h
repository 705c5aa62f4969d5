// Scalar model of half-sample prediction and of the sample arithmetic around
// it (residual addition, averages of two predictions), written from the
// formulas, with the source blocks the MC and motion-search tests read from;
// and the MC block families' rounding rules, residual layouts and randomised
// inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "support/guarded.h"
#include "support/h264_weight_model.h"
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

// ---- MC blocks: prediction plus residual ----

// The rounding bit of the 16- and 8-wide families: bit 0 of roundControl.
inline int bitRounding(int32_t roundControl) { return roundControl & 1; }
// The interleaved blocks with planar residuals: bit 0 at the two-sample halves,
// at the four-sample half 1 for any nonzero roundControl.
inline int p2c2Rounding(int pos, int32_t roundControl) { return pos == 3 ? (roundControl != 0) : (roundControl & 1); }

// The small blocks' prediction: roundControl r enters the numerators as the
// integer it is, / truncating toward zero, in 64 bits.
inline int64_t predictInteger(const Ref& s, int x, int y, int pos, int64_t r) {
    switch (pos & 3) {
        case 0: return s(x, y);
        case 1: return (s(x, y) + s(x + 1, y) + 1 - r) / 2;
        case 2: return (s(x, y) + s(x, y + 1) + 1 - r) / 2;
        default: return (s(x, y) + s(x + 1, y) + s(x, y + 1) + s(x + 1, y + 1) + 2 - r) / 4;
    }
}
// The small blocks' bidirectional value (pf + pb + 2e + 1) >> 1, before the clamp.
inline int64_t averageWithResidual(int64_t pf, int64_t pb, int64_t e) { return (pf + pb + 2 * e + 1) >> 1; }
inline int clampSample(int64_t v) { return static_cast<int>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// `values` signed 16-bit values a row in guarded bytes, rows strideBytes apart
// (odd strides put rows at odd addresses), upward rows for a negative step; the
// last byte in memory sits against an unreadable page.
class ResidualRows {
public:
    ResidualRows(int values, int rows, int strideBytes, bool upward)
        : bytes_(2 * values, rows, strideBytes, upward, false), values_(values) {}
    void set(int x, int y, int16_t v) { std::memcpy(&bytes_.at(2 * x, y), &v, 2); }
    int16_t at(int x, int y) { return residualAt(bytes_.origin(), bytes_.step(), x, y); }
    const int16_t* data() { return reinterpret_cast<const int16_t*>(bytes_.origin()); }
    int32_t step() const { return bytes_.step(); }
    int values() const { return values_; }
    int rows() const { return bytes_.rows(); }
    template <typename Draw>
    void fill(Draw&& draw) {
        for (int y = 0; y < rows(); ++y)
            for (int x = 0; x < values_; ++x) set(x, y, static_cast<int16_t>(draw()));
    }

private:
    SourceRows bytes_;
    int values_;
};

// Residual draws: 0 small, 1 the extremes (the clamps, the 16-bit ends, and
// 16384 and -16385, whose doubling leaves 16 bits), 2 uniform over 16 bits.
inline int16_t drawResidual(Rng& rng, int kind) {
    static const int16_t kExtremes[] = {32767, -32768, -32767, 16384, -16385, 16383, -16384, 300,
                                        -300,  255,    -255,   256,   -256,   1,     -1,     0};
    constexpr int kCount = sizeof(kExtremes) / sizeof(kExtremes[0]);
    if (kind == 1) return kExtremes[rng.range(0, kCount - 1)];
    if (kind == 2) return static_cast<int16_t>(rng.range(-32768, 32767));
    return static_cast<int16_t>(rng.range(-300, 300));
}

// The inputs of one MC block call of W x H bytes, drawn from rng: each
// reference holds exactly the area its position reads (flush against an
// unreadable page at a random end, a random stride, either step sign), the
// residual planes (1 of W values a row, or 2 of W / 2: U and V) rows at random
// strides from 2 * values up, odd ones included, either sign, and a
// destination with checked gaps between its rows and either step sign.
class McBlockInputs {
public:
    // positions: 1 or 2 (forward, backward) McType positions in acc order.
    McBlockInputs(Rng& rng, int w, int h, int dist, std::vector<int> positions, int residualPlanes, int kind)
        : w_(w), h_(h), dst_(w, h, w + static_cast<int32_t>(rng.range(0, 9)), rng.coin()) {
        for (int pos : positions) {
            const int cols = columnsRead(w, pos, dist), rows = rowsRead(h, pos);
            refs_.push_back(std::make_unique<SourceRows>(cols, rows, cols + static_cast<int>(rng.range(0, 9)),
                                                         rng.coin(), rng.coin()));
            refs_.back()->fill([&](int64_t i) { return drawSample(rng, kind, i); });
        }
        const int values = w / residualPlanes;
        const int stride = residualStride(rng, 2 * values);
        const bool upward = rng.range(0, 2) == 0;
        for (int plane = 0; plane < residualPlanes; ++plane) {
            residuals_.push_back(std::make_unique<ResidualRows>(values, h, stride, upward));
            residuals_.back()->fill([&] { return drawResidual(rng, kind); });
        }
        dst_.fill([&] { return rng.range(0, 255); });
        before_ = dst_.snapshot();
    }

    SourceRows& ref(int i) { return *refs_[i]; }
    ResidualRows& residual(int plane = 0) { return *residuals_[plane]; }
    weight::Rows<uint8_t>& dst() { return dst_; }
    ::testing::AssertionResult onlyBlockWritten() { return dst_.unchangedOutside(before_, w_, h_); }

    // Strides from the packed one up: odd ones, 17 and 34 where they fit, and a wide one.
    static int residualStride(Rng& rng, int packed) {
        const int candidates[] = {packed, packed + 1, 17, 34, packed + 7, 65};
        for (;;) {
            const int s = candidates[rng.range(0, 5)];
            if (s >= packed) return s;
        }
    }

private:
    int w_, h_;
    std::vector<std::unique_ptr<SourceRows>> refs_;
    std::vector<std::unique_ptr<ResidualRows>> residuals_;
    weight::Rows<uint8_t> dst_;
    std::vector<uint8_t> before_;
};

// Worked-value blocks: `rows` rows of `width` bytes, step width, whose every
// 2x2 cell of samples (horizontal neighbours dist bytes apart) holds
// s00 s01 over s10 s11, so that each half-sample prediction of it is one value.
inline std::vector<uint8_t> cellPattern(int width, int rows, int dist, uint8_t s00, uint8_t s01, uint8_t s10,
                                        uint8_t s11) {
    std::vector<uint8_t> v(static_cast<size_t>(width) * rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) {
            const bool right = ((x / dist) & 1) != 0;
            v[static_cast<size_t>(y) * width + x] = (y & 1) ? (right ? s11 : s10) : (right ? s01 : s00);
        }
    return v;
}

// Every byte of the w x h block at p (rows step bytes apart) equals value.
inline ::testing::AssertionResult blockIs(const uint8_t* p, int step, int w, int h, int value) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (p[static_cast<ptrdiff_t>(y) * step + x] != value)
                return ::testing::AssertionFailure() << "byte (" << x << ", " << y << ") is "
                                                     << int(p[static_cast<ptrdiff_t>(y) * step + x]) << ", not " << value;
    return ::testing::AssertionSuccess();
}

}  // namespace qevtest::mc
