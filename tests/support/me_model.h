// Scalar model of the motion-search metrics, written from the formulas: the
// half-sample predictions of 8- and 16-bit samples at a McType, SADs of whole
// blocks, of sub-blocks and of runs of candidates, and the index of the
// smallest value. Samples are read through memcpy, so rows may start at any
// byte; every sum is exact (64-bit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/mc_model.h"

namespace qevtest::me {

// Samples of type T (uint8_t or uint16_t) at origin + y * stepBytes + x * sizeof(T).
template <typename T>
struct Plane {
    const void* origin;
    ptrdiff_t stepBytes;
    int64_t operator()(int x, int y) const {
        T v;
        std::memcpy(&v, static_cast<const uint8_t*>(origin) + y * stepBytes + x * static_cast<ptrdiff_t>(sizeof(T)),
                    sizeof(T));
        return v;
    }
    Plane shifted(int dx) const {
        return {static_cast<const uint8_t*>(origin) + dx * static_cast<ptrdiff_t>(sizeof(T)), stepBytes};
    }
};

// The position a McType names, read as (mcType >> 2) & 3 (FF, FH, HF, HH), in
// the numbering of qevtest::mc (bit 0 the horizontal half, bit 1 the vertical).
inline int sadPosition(int32_t mcType) {
    static const int kPositions[4] = {0, 2, 1, 3};
    return kPositions[(mcType >> 2) & 3];
}

// The prediction of sample (x, y) at pos, halves rounded up, exactly; the
// horizontal neighbour lies dist samples on.
template <typename T>
int64_t predict(const Plane<T>& r, int x, int y, int pos, int dist = 1) {
    const int64_t a = r(x, y);
    const bool h = mc::horizontalHalf(pos), v = mc::verticalHalf(pos);
    if (h && v) return (a + r(x + dist, y) + r(x, y + 1) + r(x + dist, y + 1) + 2) >> 2;
    if (h) return (a + r(x + dist, y) + 1) >> 1;
    if (v) return (a + r(x, y + 1) + 1) >> 1;
    return a;
}

// The SAD of the samples x = first, first + every, ... below w of h rows
// against their predictions at pos (every = 2, dist = 2 for one plane of an
// interleaved U/V block).
template <typename T>
int64_t sad(const Plane<T>& s, const Plane<T>& r, int w, int h, int pos, int dist = 1, int first = 0, int every = 1) {
    int64_t sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = first; x < w; x += every) sum += std::llabs(s(x, y) - predict(r, x, y, pos, dist));
    return sum;
}

// The full-sample SADs of the sub x sub blocks of a 16x16 block, in raster order.
template <typename T>
std::vector<int64_t> subBlockSads(const Plane<T>& s, const Plane<T>& r, int sub) {
    const int perRow = 16 / sub;
    std::vector<int64_t> sums(static_cast<size_t>(perRow * perRow), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            sums[static_cast<size_t>((y / sub) * perRow + x / sub)] += std::llabs(s(x, y) - r(x, y));
    return sums;
}

// The SADs of the w x w block at s against the n candidates at r + j.
inline std::vector<int64_t> searchSads(const Plane<uint8_t>& s, const Plane<uint8_t>& r, int w, int n) {
    std::vector<int64_t> sums(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) sums[static_cast<size_t>(j)] = sad(s, r.shifted(j), w, w, 0);
    return sums;
}

// The lowest position of the smallest value.
template <typename V>
int32_t minIndex(const std::vector<V>& values) {
    size_t best = 0;
    for (size_t j = 1; j < values.size(); ++j)
        if (values[j] < values[best]) best = j;
    return static_cast<int32_t>(best);
}

}  // namespace qevtest::me
