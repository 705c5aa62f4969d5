// Scalar models of H.264 chroma intra prediction (clause 8.3.4) of a component
// block 8 samples wide and H rows tall (8 for 4:2:0, 16 for 4:2:2), for 8-bit
// and 16-bit samples, written from the standard's formulas for the chroma
// tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qevtest::chroma {

// Neighbours of one component's block: top[0] is the above-left sample,
// top[1 + x] the sample above column x; left[y] the sample left of row y.
template <int H>
struct BasicNeighbourhood {
    int top[9];
    int left[H];
};
using Neighbourhood = BasicNeighbourhood<8>;

// Which neighbours exist; the left column is judged per half (rows 0..H/2-1
// and H/2..H-1).
struct Availability {
    bool top = true;
    bool leftUpper = true;
    bool leftLower = true;
    bool topLeft = true;
};

template <typename S, int H>
using Block = std::array<S, 8 * H>;  // raster order, row * 8 + column
using Block8x8 = Block<uint8_t, 8>;

// Gathers the neighbours of component `comp` of a block at p whose samples lie
// `stride` elements apart (1 in a plane of its own, 2 interleaved), rows `step`
// elements apart (signed).
template <int H, typename S>
inline BasicNeighbourhood<H> gatherBlock(const S* p, ptrdiff_t step, int stride, int comp) {
    BasicNeighbourhood<H> n{};
    const S* above = p - step + comp;
    for (int x = -1; x < 8; ++x) n.top[x + 1] = above[x * stride];
    for (int y = 0; y < H; ++y) n.left[y] = p[y * step - stride + comp];
    return n;
}

inline Neighbourhood gather(const uint8_t* p, ptrdiff_t step, int stride, int comp) {
    return gatherBlock<8>(p, step, stride, comp);
}

// Returns false (and leaves out alone) when the mode needs a missing neighbour.
// Samples of bit depth bd: the DC fill value 2^(bd - 1), plane clamped to
// 0..2^bd - 1.
template <typename S, int H>
inline bool predictBlock(int mode, const BasicNeighbourhood<H>& n, const Availability& av, Block<S, H>& out,
                         int bitDepth = 8) {
    const int fill = 1 << (bitDepth - 1), maxSample = (1 << bitDepth) - 1;
    auto T = [&](int x) { return n.top[x + 1]; };  // T(-1) is the above-left sample
    auto L = [&](int y) { return y < 0 ? T(-1) : n.left[y]; };
    auto put = [&](int x, int y, int v) { out[y * 8 + x] = static_cast<S>(v); };
    switch (mode) {
    case 0: {  // clause 8.3.4.1 to 8.3.4.3, per 4x4 chroma block at (xO, yO)
        for (int yO = 0; yO < H; yO += 4) {
            for (int xO = 0; xO < 8; xO += 4) {
                const bool leftOk = yO < H / 2 ? av.leftUpper : av.leftLower;
                int st = 0, sl = 0;
                for (int i = 0; i < 4; ++i) {
                    st += T(xO + i);
                    sl += L(yO + i);
                }
                int v;
                if ((xO == 0 && yO == 0) || (xO > 0 && yO > 0)) {
                    v = av.top && leftOk ? (st + sl + 4) >> 3 : leftOk ? (sl + 2) >> 2 : av.top ? (st + 2) >> 2 : fill;
                } else if (xO > 0) {
                    v = av.top ? (st + 2) >> 2 : leftOk ? (sl + 2) >> 2 : fill;
                } else {
                    v = leftOk ? (sl + 2) >> 2 : av.top ? (st + 2) >> 2 : fill;
                }
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) put(xO + x, yO + y, v);
            }
        }
        return true;
    }
    case 1:  // horizontal
        if (!av.leftUpper || !av.leftLower) return false;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < 8; ++x) put(x, y, L(y));
        return true;
    case 2:  // vertical
        if (!av.top) return false;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < 8; ++x) put(x, y, T(x));
        return true;
    case 3: {  // plane, clause 8.3.4.4 with xCF = 0, yCF = 0 (4:2:0) or 4 (4:2:2)
        if (!av.top || !av.leftUpper || !av.leftLower || !av.topLeft) return false;
        const int yCF = H == 16 ? 4 : 0;
        int h = 0, v = 0;
        for (int i = 0; i <= 3; ++i) h += (i + 1) * (T(4 + i) - T(2 - i));
        for (int i = 0; i <= 3 + yCF; ++i) v += (i + 1) * (L(4 + yCF + i) - L(2 + yCF - i));
        const int a = 16 * (L(H - 1) + T(7));
        const int b = (34 * h + 32) >> 6;
        const int c = ((34 - 29 * (H == 16)) * v + 32) >> 6;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < 8; ++x) {
                const int s = (a + b * (x - 3) + c * (y - 3 - yCF) + 16) >> 5;
                put(x, y, s < 0 ? 0 : s > maxSample ? maxSample : s);
            }
        }
        return true;
    }
    default:
        return false;
    }
}

inline bool predict(int mode, const Neighbourhood& n, const Availability& av, Block8x8& out) {
    return predictBlock<uint8_t, 8>(mode, n, av, out);
}

}  // namespace qevtest::chroma
