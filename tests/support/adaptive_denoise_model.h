// Scalar model of the adaptive three-frame denoiser, written from its
// definitions: the reciprocal table, the window cut at the image's edges, the
// sums and counts of the three frames, the table of modes and the border copy.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qevtest::adaptivemodel {

// Entry i of the reciprocal table: floor(65535 / i + 0.5) in double precision, 1 for i = 0.
inline uint16_t reciprocal(int64_t i) {
    return i == 0 ? 1 : static_cast<uint16_t>(std::floor(65535.0 / static_cast<double>(i) + 0.5));
}

inline int64_t tableEntries(int64_t nbWidth, int64_t nbHeight) {
    const int64_t m = std::max(nbWidth, nbHeight);
    return 3 * (2 * m + 1) * (2 * m + 1) + 1;
}

struct Frame {
    const uint8_t* origin;  // row 0, column 0
    ptrdiff_t step;
    int at(int64_t x, int64_t y) const { return origin[step * y + x]; }
};

// The denoised value of the sample (x, y) of a W x H image; sums are exact
// and the result saturates at 255.
inline int sample(const Frame f[3], int W, int H, int64_t x, int64_t y, int nbW, int nbH, int32_t threshold, int mode) {
    const int c = f[1].at(x, y);
    int64_t s[3] = {}, n[3] = {};
    for (int64_t yy = std::max<int64_t>(0, y - nbH); yy <= std::min<int64_t>(H - 1, y + nbH); ++yy)
        for (int64_t xx = std::max<int64_t>(0, x - nbW); xx <= std::min<int64_t>(W - 1, x + nbW); ++xx)
            for (int k = 0; k < 3; ++k) {
                const int v = f[k].at(xx, yy);
                if (k == 1 || std::abs(c - v) < int64_t{threshold}) {
                    s[k] += v;
                    ++n[k];
                }
            }
    int64_t t = s[1], count = n[1];
    if (n[0] + n[2] != 0) {
        const int64_t first = f[0].at(x, y), third = f[2].at(x, y);
        switch (mode) {
            case 0:
                t = first + third + s[1], count = n[1] + 2;
                break;
            case 1:
                t = s[0] + third + s[1], count = n[0] + n[1] + 1;
                break;
            case 2:
                t = first + s[2] + s[1], count = n[2] + n[1] + 1;
                break;
            default:
                t = s[0] + s[2] + s[1], count = n[0] + n[2] + n[1];
                break;
        }
    }
    return static_cast<int>(std::min<int64_t>(255, (t * reciprocal(count)) >> 16));
}

// The destination values of every image sample (the function writes only
// those of its region): samples off the image's border denoised, the others
// copied from the current frame.
inline std::vector<uint8_t> denoise(const Frame f[3], int W, int H, int nbW, int nbH, int32_t threshold, int mode) {
    std::vector<uint8_t> out(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool border = x == 0 || y == 0 || x == W - 1 || y == H - 1;
            out[static_cast<size_t>(y) * W + x] =
                static_cast<uint8_t>(border ? f[1].at(x, y) : sample(f, W, H, x, y, nbW, nbH, threshold, mode));
        }
    return out;
}

}  // namespace qevtest::adaptivemodel
