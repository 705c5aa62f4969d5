// Scalar models of the block metrics, written from their definitions: Hadamard
// sums as matrix products, squared differences and difference statistics
// against half-sample predictions, variances, deviations, frame/field
// activity, the edge test and zero counts; with the sample blocks and guarded
// result slots the metric tests use.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "support/guarded.h"
#include "support/mc_model.h"
#include "support/random.h"

namespace qevtest::metrics {

using mc::SourceRows;

// Samples of a block at origin + y * stepBytes + x * sizeof(T), read as bytes
// (16-bit rows may start at odd addresses).
template <typename T>
struct Block {
    const uint8_t* origin;
    ptrdiff_t stepBytes;
    int64_t operator()(int x, int y) const {
        T v;
        std::memcpy(&v, origin + static_cast<ptrdiff_t>(y) * stepBytes + static_cast<ptrdiff_t>(x) * sizeof(T), sizeof v);
        return v;
    }
};

// A w x h block of T in guarded memory holding exactly its rows (stride bytes
// apart, at least w * sizeof(T); odd strides give rows at odd addresses),
// upward rows for a negative step, flush against an unreadable page at either
// end. Movable, so that helpers can return filled blocks.
template <typename T>
class SampleBlock {
public:
    SampleBlock(int w, int h, int strideBytes, bool upward, bool flushFront)
        : w_(w), h_(h),
          bytes_(std::make_unique<SourceRows>(w * static_cast<int>(sizeof(T)), h, strideBytes, upward, flushFront)) {}
    SampleBlock(Rng& rng, int w, int h)
        : SampleBlock(w, h, w * static_cast<int>(sizeof(T)) + static_cast<int>(rng.range(0, 9)), rng.coin(), rng.coin()) {}

    void set(int x, int y, T v) { std::memcpy(&bytes_->at(x * static_cast<int>(sizeof(T)), y), &v, sizeof v); }
    template <typename Draw>
    void fill(Draw&& draw) {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) set(x, y, static_cast<T>(draw(x, y)));
    }
    const T* data() { return reinterpret_cast<const T*>(bytes_->origin()); }
    int32_t step() const { return bytes_->step(); }
    Block<T> block() { return Block<T>{bytes_->origin(), bytes_->step()}; }
    int width() const { return w_; }
    int height() const { return h_; }

private:
    int w_, h_;
    std::unique_ptr<SourceRows> bytes_;
};

// n result slots of T, the last one flush against an unreadable page, with a
// sentinel slot in front; every slot starts at `fill`.
template <typename T>
class ResultSlots {
public:
    explicit ResultSlots(size_t n, T fill = T(0x5A5A5A5A)) : slots_(n + 1), n_(n) {
        for (size_t i = 0; i <= n; ++i) slots_[i] = fill;
    }
    T* data() { return slots_.data() + 1; }
    T& operator[](size_t i) { return data()[i]; }
    std::vector<T> snapshot() const { return slots_.snapshot(); }
    // The sentinel in front of the slots is still as filled.
    bool frontIntact(T fill = T(0x5A5A5A5A)) const { return slots_.data()[0] == fill; }
    size_t size() const { return n_; }

private:
    GuardedArray<T> slots_;
    size_t n_;
};

// ---- Hadamard sums ----

// Entry (i, j) of the n x n Sylvester Hadamard matrix (n a power of 2).
inline int hadamard(int i, int j) { return (__builtin_popcount(static_cast<unsigned>(i & j)) & 1) ? -1 : 1; }

// The sum of |H * D * H| over the n x n block of d(x, y), computed as products.
template <typename Diff>
int64_t hadamardAbsSum(int n, Diff&& d) {
    std::vector<int64_t> t(n * n), c(n * n);
    for (int i = 0; i < n; ++i)
        for (int x = 0; x < n; ++x) {
            int64_t s = 0;
            for (int y = 0; y < n; ++y) s += hadamard(i, y) * d(x, y);
            t[i * n + x] = s;  // (H * D)(i, x)
        }
    int64_t total = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            int64_t s = 0;
            for (int x = 0; x < n; ++x) s += t[i * n + x] * hadamard(x, j);
            total += s < 0 ? -s : s;
        }
    return total;
}

// SATD of a w x h block: the Hadamard sums of its 4x4 tiles, not normalised.
template <typename T>
int64_t satd(const Block<T>& cur, const Block<T>& ref, int w, int h) {
    int64_t total = 0;
    for (int ty = 0; ty < h; ty += 4)
        for (int tx = 0; tx < w; tx += 4)
            total += hadamardAbsSum(4, [&](int x, int y) { return cur(tx + x, ty + y) - ref(tx + x, ty + y); });
    return total;
}

// The 8x8 Hadamard sum of the exact differences.
template <typename T>
int64_t sat8(const Block<T>& cur, const Block<T>& ref) {
    return hadamardAbsSum(8, [&](int x, int y) { return cur(x, y) - ref(x, y); });
}

// ---- Half-sample predictions ----

// The prediction at McType 0, 4, 8 or 12, halves rounding up, exactly.
inline int predictMcType(const Block<uint8_t>& r, int x, int y, int mcType) {
    switch (mcType) {
        case 0: return static_cast<int>(r(x, y));
        case 4: return static_cast<int>((r(x, y) + r(x, y + 1) + 1) >> 1);
        case 8: return static_cast<int>((r(x, y) + r(x + 1, y) + 1) >> 1);
        default: return static_cast<int>((r(x, y) + r(x + 1, y) + r(x, y + 1) + r(x + 1, y + 1) + 2) >> 2);
    }
}

// The McType value (0, 4, 8, 12) of the table entry (mcType >> 2) & 3.
inline int shiftedMcType(int32_t mcType) { return ((mcType >> 2) & 3) * 4; }

// The four-sample rule of the forms that read bits 3 and 2: h = bit 3, v = bit
// 2, r = 2 for any nonzero code.
inline int predictByBits(const Block<uint8_t>& r, int x, int y, int32_t mcType) {
    const int h = (mcType >> 3) & 1, v = (mcType >> 2) & 1, round = mcType != 0 ? 2 : 0;
    return static_cast<int>((r(x, y) + r(x + h, y) + r(x, y + v) + r(x + h, y + v) + round) >> 2);
}

// The reference area a w x h prediction at McType 0, 4, 8 or 12 reads.
inline int columnsRead(int w, int mcType) { return w + ((mcType & 8) ? 1 : 0); }
inline int rowsRead(int h, int mcType) { return h + ((mcType & 4) ? 1 : 0); }

// Sum of (Cur - P)^2 over a w x h block for the prediction predict(x, y).
template <typename Predict>
int64_t ssd(const Block<uint8_t>& cur, int w, int h, Predict&& predict) {
    int64_t s = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int64_t d = cur(x, y) - predict(x, y);
            s += d * d;
        }
    return s;
}

// ---- Difference statistics ----

struct PartStats {
    int64_t var, mean;
};

// The mean and variance of the 8x8 part at (x0, y0): mean = (srcSum - sum P) / 8
// truncated, var = (S - mean^2) / 64 when S > mean^2, else 0; exact.
template <typename Predict>
PartStats partStats(const Block<uint8_t>& cur, int x0, int y0, int64_t srcSum, Predict&& predict) {
    int64_t s = 0, q = 0;
    for (int y = y0; y < y0 + 8; ++y)
        for (int x = x0; x < x0 + 8; ++x) {
            const int64_t p = predict(x, y), d = cur(x, y) - p;
            s += d * d;
            q += p;
        }
    const int64_t mean = (srcSum - q) / 8;
    return {s > mean * mean ? (s - mean * mean) / 64 : 0, mean};
}

// ---- Block statistics ----

template <typename T>
int64_t blockSum(const Block<T>& b, int w, int h) {
    int64_t s = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s += b(x, y);
    return s;
}

template <typename T>
int64_t blockSumOfSquares(const Block<T>& b, int w, int h) {
    int64_t s = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s += b(x, y) * b(x, y);
    return s;
}

// Q - S * S / 256 over 16x16 samples.
inline int64_t variance16x16(const Block<uint8_t>& b) {
    const int64_t s = blockSum(b, 16, 16);
    return blockSumOfSquares(b, 16, 16) - s * s / 256;
}

// The single-precision 8x8 variance: float(S) / 64, float(Q) / 64, the square
// of the first, the difference, truncated toward zero, each step rounded in the
// current rounding mode. The volatile steps keep every operation after any
// fesetround that precedes the call, and in this order.
inline int32_t floatVariance64(int64_t sum, int64_t sumOfSquares) {
    volatile int64_t S = sum, Q = sumOfSquares;
    volatile float s = static_cast<float>(S);
    volatile float q = static_cast<float>(Q);
    volatile float mean = s / 64.0f;
    volatile float meanOfSquares = q / 64.0f;
    volatile float square = mean * mean;
    volatile float diff = meanOfSquares - square;
    return static_cast<int32_t>(diff);
}

// The saturating 16s form: column sums top to bottom with signed
// 16-bit saturation after each addition, squares added in pairs in wrapping
// 32-bit arithmetic. Equal to the exact form for samples within +-4095.
struct VarSum {
    int32_t var, sum;
};
inline VarSum saturatingVarSum16s(const Block<int16_t>& b) {
    int32_t sum = 0;
    for (int x = 0; x < 8; ++x) {
        int32_t col = 0;
        for (int y = 0; y < 8; ++y) {
            col += static_cast<int32_t>(b(x, y));
            col = col > 32767 ? 32767 : (col < -32768 ? -32768 : col);
        }
        sum += col;
    }
    uint32_t q = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) q += static_cast<uint32_t>(b(x, y) * b(x, y));
    return {floatVariance64(sum, static_cast<int32_t>(q)), sum};
}

// The sum of |x - m| with m = (S + n / 2) / n, n = w * h (64 or 256).
inline int64_t meanAbsDev(const Block<uint8_t>& b, int n) {
    const int w = n == 256 ? 16 : 8;
    const int64_t m = (blockSum(b, w, w) + n / 2) / n;
    int64_t s = 0;
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) s += std::llabs(b(x, y) - m);
    return s;
}

// Frame activity over row pairs (i, i+1), i = 0..6, 8..14; field over (i, i+2), i = 0..13.
struct FrameField {
    int64_t frame, field;
};
template <typename T>
FrameField frameFieldSAD(const Block<T>& b) {
    FrameField r{0, 0};
    for (int i = 0; i < 15; ++i)
        for (int x = 0; x < 16; ++x) {
            if (i != 7) r.frame += std::llabs(b(x, i) - b(x, i + 1));
            if (i < 14) r.field += std::llabs(b(x, i) - b(x, i + 2));
        }
    return r;
}

// The edge test: a sample of rows and columns 0..14 is flagged when its
// absolute difference to the right or lower neighbour exceeds diffThreshold;
// 1 as soon as the running count, taken after each row, exceeds countThreshold.
template <typename T>
int edgesDetect(const Block<T>& b, int32_t diffThreshold, int32_t countThreshold) {
    int64_t count = 0;
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 15; ++x) {
            const int64_t right = std::llabs(b(x, y) - b(x + 1, y)), below = std::llabs(b(x, y) - b(x, y + 1));
            if (right > diffThreshold || below > diffThreshold) ++count;
        }
        if (count > countThreshold) return 1;
    }
    return 0;
}

// Sample draws for 8- and 16-bit blocks: 0 uniform, 1 extremes only, 2 a smooth
// ramp with small noise, 3 few distinct values (many equal neighbours).
inline int64_t drawValue(Rng& rng, int kind, int x, int y, int64_t lo, int64_t hi) {
    switch (kind & 3) {
        case 0: return rng.range(lo, hi);
        case 1: {
            const int64_t v[4] = {lo, lo + 1, hi - 1, hi};
            return v[rng.range(0, 3)];
        }
        case 2: {
            const int64_t span = hi - lo + 1;
            return lo + ((x * 7 + y * 5) * (span / 64 + 1) + rng.range(0, 3)) % span;
        }
        default: return rng.coin() ? lo : lo + (hi - lo) / 3;
    }
}

}  // namespace qevtest::metrics
