// Scalar model of the edge-preserving smoothing denoiser, written from its
// definitions: box means B with coordinates clamped to the image's inner
// samples, the edge map E, and the blend of each sample.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qevtest::smoothmodel {

struct Image {
    const uint8_t* origin;  // row 0, column 0
    ptrdiff_t step;
    int width, height;
    int at(int x, int y) const { return origin[step * y + x]; }
};

// 65536 / n rounded to the nearest integer, and 65535 for n = 1.
inline uint32_t reciprocal(int n) { return n == 1 ? 65535u : static_cast<uint32_t>((65536 + n / 2) / n); }

// B(Y, X): the 3x3 box mean at the nearest inner sample (image at least 3 x 3).
inline int boxMean(const Image& im, int x, int y) {
    const int cx = std::clamp(x, 1, im.width - 2), cy = std::clamp(y, 1, im.height - 2);
    int s = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) s += im.at(cx + dx, cy + dy);
    return ((s + 5) * 7281) >> 16;
}

// E(Y, X); a threshold of 0 or less marks every sample.
inline bool isEdge(const Image& im, int x, int y, int32_t threshold) {
    if (threshold <= 0 || y == im.height - 1 || x == im.width - 1) return true;
    const int64_t t = threshold;
    return std::abs(boxMean(im, x, y) - boxMean(im, x + 1, y + 1)) >= t ||
           std::abs(boxMean(im, x + 1, y) - boxMean(im, x, y + 1)) >= t;
}

// The denoised value of every sample of the image (the function writes only
// those of its region).
inline std::vector<uint8_t> denoise(const Image& im, int32_t threshold) {
    const int w = im.width, h = im.height;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    std::vector<char> edge(static_cast<size_t>(w) * h, 1);
    if (w >= 3)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) edge[static_cast<size_t>(y) * w + x] = isEdge(im, x, y, threshold);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t& o = out[static_cast<size_t>(y) * w + x];
            o = static_cast<uint8_t>(im.at(x, y));
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1 || edge[static_cast<size_t>(y) * w + x]) continue;
            uint32_t total = 0;
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (!edge[static_cast<size_t>(y + dy) * w + x + dx]) {
                        total += static_cast<uint32_t>(im.at(x + dx, y + dy));
                        ++n;
                    }
            o = static_cast<uint8_t>(std::min<uint32_t>(255, (total * reciprocal(n)) >> 16));
        }
    return out;
}

}  // namespace qevtest::smoothmodel
