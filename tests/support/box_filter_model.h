// Scalar model of the 3x3 and 5x5 box filter: exact sums for integer samples,
// the stated association for floats (column sums over the rows in row order,
// then the horizontal sum in column order), and the mean formulas.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace qevtest::boxmodel {

inline float meanFactor(int taps) {
    const uint32_t bits = taps == 3 ? 0x3DE38E39u : 0x3D23D70Au;
    float k;
    std::memcpy(&k, &bits, 4);
    return k;
}

// The row-pass formulas on a sum S of taps x taps samples.
inline uint8_t mean8u(int32_t s, int taps) {
    const int32_t m = taps == 3 ? ((s + 5) * 7281) >> 16 : (((s + 13) * 10485) >> 16) >> 2;
    return static_cast<uint8_t>(m > 255 ? 255 : m);
}
// Converted with the current rounding mode, saturated.
inline int16_t mean16s(int32_t s, int taps) {
    const long m = std::lrint(static_cast<float>(s) * meanFactor(taps));
    return static_cast<int16_t>(m < -32768 ? -32768 : (m > 32767 ? 32767 : m));
}
inline float mean32f(float s, int taps) { return s * meanFactor(taps); }

// The integer nearest to s / d (no ties for odd d).
inline int32_t nearestQuotient(int64_t s, int64_t d) {
    const int64_t n = 2 * s + d, q = n / (2 * d), r = n % (2 * d);
    return static_cast<int32_t>(r < 0 ? q - 1 : q);
}

// Sample (x, y) channel c of a plane, x and y relative to the region.
template <typename T>
struct PlaneView {
    const uint8_t* origin;
    ptrdiff_t stepBytes;
    int ch;
    T at(int x, int y, int c) const {
        T v;
        std::memcpy(&v, origin + stepBytes * y + (static_cast<ptrdiff_t>(x) * ch + c) * ptrdiff_t{sizeof(T)},
                    sizeof(T));
        return v;
    }
};

// The mean at pixel (x, y), channel c.
template <typename T>
T boxMean(const PlaneView<T>& src, int x, int y, int c, int taps) {
    const int r = taps / 2;
    if constexpr (std::is_same_v<T, float>) {
        float s = 0;
        for (int dx = -r; dx <= r; ++dx) {
            float column = src.at(x + dx, y - r, c);
            for (int dy = -r + 1; dy <= r; ++dy) column += src.at(x + dx, y + dy, c);
            s = dx == -r ? column : s + column;
        }
        return mean32f(s, taps);
    } else {
        int32_t s = 0;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) s += src.at(x + dx, y + dy, c);
        if constexpr (std::is_same_v<T, uint8_t>)
            return mean8u(s, taps);
        else
            return mean16s(s, taps);
    }
}

}  // namespace qevtest::boxmodel
