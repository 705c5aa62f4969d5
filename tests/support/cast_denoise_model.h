// Scalar model of the CAST denoisers, written from their definitions: the
// block grid, the motion count with its extrapolation, the weight update, the
// temporal blend and the similarity filter, for one plane and for the
// interleaved 4:2:2 layout (Y U Y V, four component blocks per group).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qevvc.h"

namespace qevtest::castmodel {

inline DenoiseCastParams defaults() { return DenoiseCastParams{16, 0, 8, 4, 4, 128, 16, 12, 6, 192}; }

// The planes of a call; every position is a byte of a row. prev may be null.
struct Inputs {
    const uint8_t* cur;
    const uint8_t* prev;
    ptrdiff_t srcStep;
    const uint8_t* edge;
    ptrdiff_t edgeStep;
    int width, height;  // pixels
};

// The destination as rowBytes x height bytes (start it with the caller's
// destination contents), the history as a vector (null: no history).
struct Outputs {
    std::vector<uint8_t>* dst;
    int64_t rowBytes;
    std::vector<uint8_t>* history;
};

inline int curAt(const Inputs& in, int64_t p, int64_t y) { return in.cur[in.srcStep * y + p]; }
inline int prevAt(const Inputs& in, int64_t p, int64_t y) { return in.prev[in.srcStep * y + p]; }
inline bool moved(const Inputs& in, const DenoiseCastParams& prm, int64_t p, int64_t y) {
    return std::abs(curAt(in, p, y) - prevAt(in, p, y)) > prm.motionThreshold;
}

// The similarity filter at byte p of row y; left and right give the byte of
// the sample's neighbour of the same component (clamped to the row).
template <typename Left, typename Right>
int filter(const Inputs& in, const DenoiseCastParams& prm, int64_t p, int64_t y, int threshold, Left left,
           Right right) {
    const int c = curAt(in, p, y);
    int sum = 0, n = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        const int64_t yy = std::clamp<int64_t>(y + dy, 0, in.height - 1);
        for (const int64_t pp : {left(p), p, right(p)}) {
            const int s = curAt(in, pp, yy);
            if (std::abs(s - c) < threshold) {
                sum += s;
                ++n;
            }
        }
    }
    if (n == 0) return c;
    const int mean = (sum + n / 2) / n;
    const int a = in.edge[in.edgeStep * y + p] > prm.edgeThreshold ? prm.edgeCentreWeight : prm.flatCentreWeight;
    return (c * a + mean * (256 - a) + 128) >> 8;
}

// One block: its byte positions in each row (`inside` of them inside the
// picture), the byte whose result stands for the missing ones, its history
// entry and its filter.
template <typename Position, typename Filter>
void block(const Inputs& in, const DenoiseCastParams& prm, Outputs& out, int64_t y0, int hIn, int64_t inside,
           Position position, int64_t repeat, int64_t entry, Filter filterAt) {
    const int bw = prm.blockWidth, bh = prm.blockHeight;
    std::vector<uint8_t>& dst = *out.dst;
    bool moving = true;
    int weight = 0;
    if (in.prev != nullptr) {
        int32_t count = 0, rowCount = 0;
        for (int r = 0; r < hIn; ++r) {
            rowCount = 0;
            for (int64_t i = 0; i < inside; ++i) rowCount += moved(in, prm, position(i), y0 + r);
            rowCount += static_cast<int32_t>(bw - inside) * moved(in, prm, repeat, y0 + r);
            count += rowCount;
        }
        count += (bh - hIn) * rowCount;
        moving = count > prm.motionCountThreshold;
        if (out.history != nullptr) {
            uint8_t& h = (*out.history)[static_cast<size_t>(entry)];
            if (moving) {
                h = h < 128 ? 128 : static_cast<uint8_t>(h >> 1);
            } else {
                weight = h < 128 ? 128 : std::min(h + 4, 200);
                h = static_cast<uint8_t>(weight);
            }
        } else {
            weight = prm.initialBlockWeight;
        }
    }
    for (int r = 0; r < hIn; ++r)
        for (int64_t i = 0; i < inside; ++i) {
            const int64_t p = position(i), y = y0 + r;
            uint8_t& d = dst[static_cast<size_t>(out.rowBytes * y + p)];
            if (moving) {
                d = static_cast<uint8_t>(filterAt(p, y));
            } else if (weight != 0) {
                const int cur = curAt(in, p, y), prev = prevAt(in, p, y);
                d = static_cast<uint8_t>((cur * 256 + (prev - cur) * weight + 128) >> 8);
            }
        }
}

inline void fillHistory(const Inputs& in, const DenoiseCastParams& prm, Outputs& out, int64_t entries) {
    if (in.prev == nullptr && out.history != nullptr)
        std::fill(out.history->begin(), out.history->begin() + entries, prm.initialBlockWeight);
}

// One plane of width x height samples.
inline void denoisePlane(const Inputs& in, const DenoiseCastParams& prm, Outputs out) {
    const int64_t bw = prm.blockWidth, bh = prm.blockHeight, W = in.width, H = in.height;
    const int64_t across = (W + bw - 1) / bw, down = (H + bh - 1) / bh;
    fillHistory(in, prm, out, across * down);
    const auto left = [](int64_t p) { return std::max<int64_t>(p - 1, 0); };
    const auto right = [W](int64_t p) { return std::min<int64_t>(p + 1, W - 1); };
    for (int64_t by = 0; by < down; ++by)
        for (int64_t bx = 0; bx < across; ++bx) {
            const int64_t x0 = bx * bw, y0 = by * bh, wIn = std::min(bw, W - x0);
            const int hIn = static_cast<int>(std::min(bh, H - y0));
            block(
                in, prm, out, y0, hIn, wIn, [x0](int64_t i) { return x0 + i; }, x0 + wIn - 1, by * across + bx,
                [&](int64_t p, int64_t y) { return filter(in, prm, p, y, prm.lumaSimilarityThreshold, left, right); });
        }
}

// An interleaved 4:2:2 picture of width x height pixels (width even).
inline void denoise422(const Inputs& in, const DenoiseCastParams& prm, Outputs out) {
    const int64_t bw = prm.blockWidth, bh = prm.blockHeight, W = in.width, H = in.height, rowBytes = 2 * W;
    const int64_t across = (W + 2 * bw - 1) / (2 * bw), down = (H + bh - 1) / bh;
    fillHistory(in, prm, out, 4 * across * down);
    // Neighbours: luma 2 bytes apart within 0 .. 2W - 2; U 4 apart within
    // 1 .. 2W - 3; V 4 apart within 3 .. 2W - 1.
    const auto left = [](int64_t p) {
        if (p % 2 == 0) return std::max<int64_t>(p - 2, 0);
        return std::max<int64_t>(p - 4, p % 4);
    };
    const auto right = [rowBytes](int64_t p) {
        if (p % 2 == 0) return std::min<int64_t>(p + 2, rowBytes - 2);
        return std::min<int64_t>(p + 4, p % 4 == 1 ? rowBytes - 3 : rowBytes - 1);
    };
    const auto filterAt = [&](int64_t p, int64_t y) {
        const int t = p % 2 == 0 ? prm.lumaSimilarityThreshold : prm.chromaSimilarityThreshold;
        return filter(in, prm, p, y, t, left, right);
    };
    for (int64_t r = 0; r < down; ++r)
        for (int64_t g = 0; g < across; ++g) {
            const int64_t x0 = g * 4 * bw, y0 = r * bh, B = std::min(4 * bw, rowBytes - x0);
            const int hIn = static_cast<int>(std::min(bh, H - y0));
            const int64_t entry = (r * across + g) * 4;
            const int64_t leftIn = std::min(bw, B / 2), rightIn = std::max<int64_t>(0, B / 2 - bw), chromaIn = B / 4;
            const int64_t lastLeft = x0 + 2 * (leftIn - 1);
            // First luma block, last luma block, U, V.
            block(
                in, prm, out, y0, hIn, leftIn, [x0](int64_t i) { return x0 + 2 * i; }, lastLeft, entry, filterAt);
            const int64_t rightStart = x0 + 2 * bw;
            block(
                in, prm, out, y0, hIn, rightIn, [rightStart](int64_t i) { return rightStart + 2 * i; },
                rightIn > 0 ? rightStart + 2 * (rightIn - 1) : lastLeft, entry + 2, filterAt);
            block(
                in, prm, out, y0, hIn, chromaIn, [x0](int64_t i) { return x0 + 4 * i + 1; },
                x0 + 4 * (chromaIn - 1) + 1, entry + 1, filterAt);
            block(
                in, prm, out, y0, hIn, chromaIn, [x0](int64_t i) { return x0 + 4 * i + 3; },
                x0 + 4 * (chromaIn - 1) + 3, entry + 3, filterAt);
        }
}

}  // namespace qevtest::castmodel
