// Scalar models of H.264 4:2:0 chroma intra prediction (clause 8.3.4, 8-bit
// samples), written from the standard's formulas for the chroma tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qevtest::chroma {

// Neighbours of one component's 8x8 block: top[0] is the above-left sample,
// top[1 + x] the sample above column x; left[y] the sample left of row y.
struct Neighbourhood {
    int top[9];
    int left[8];
};

// Which neighbours exist; the left column is judged per 4-row half.
struct Availability {
    bool top = true;
    bool leftUpper = true;  // rows 0..3
    bool leftLower = true;  // rows 4..7
    bool topLeft = true;
};

using Block8x8 = std::array<uint8_t, 64>;  // raster order, row * 8 + column

// Gathers the neighbours of component `comp` of a block at p whose samples lie
// `stride` bytes apart (1 in a plane of its own, 2 interleaved), rows `step`
// bytes apart (signed).
inline Neighbourhood gather(const uint8_t* p, ptrdiff_t step, int stride, int comp) {
    Neighbourhood n{};
    const uint8_t* above = p - step + comp;
    for (int x = -1; x < 8; ++x) n.top[x + 1] = above[x * stride];
    for (int y = 0; y < 8; ++y) n.left[y] = p[y * step - stride + comp];
    return n;
}

// Returns false (and leaves out alone) when the mode needs a missing neighbour.
inline bool predict(int mode, const Neighbourhood& n, const Availability& av, Block8x8& out) {
    auto T = [&](int x) { return n.top[x + 1]; };  // T(-1) is the above-left sample
    auto L = [&](int y) { return n.left[y]; };
    switch (mode) {
    case 0: {  // clause 8.3.4.1 to 8.3.4.3, per 4x4 chroma block at (xO, yO)
        for (int yO = 0; yO < 8; yO += 4) {
            for (int xO = 0; xO < 8; xO += 4) {
                const bool leftOk = yO == 0 ? av.leftUpper : av.leftLower;
                int st = 0, sl = 0;
                for (int i = 0; i < 4; ++i) {
                    st += T(xO + i);
                    sl += L(yO + i);
                }
                int v;
                if ((xO == 0 && yO == 0) || (xO > 0 && yO > 0)) {
                    v = av.top && leftOk ? (st + sl + 4) >> 3 : leftOk ? (sl + 2) >> 2 : av.top ? (st + 2) >> 2 : 128;
                } else if (xO > 0) {
                    v = av.top ? (st + 2) >> 2 : leftOk ? (sl + 2) >> 2 : 128;
                } else {
                    v = leftOk ? (sl + 2) >> 2 : av.top ? (st + 2) >> 2 : 128;
                }
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) out[(yO + y) * 8 + xO + x] = static_cast<uint8_t>(v);
            }
        }
        return true;
    }
    case 1:  // horizontal
        if (!av.leftUpper || !av.leftLower) return false;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) out[y * 8 + x] = static_cast<uint8_t>(L(y));
        return true;
    case 2:  // vertical
        if (!av.top) return false;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) out[y * 8 + x] = static_cast<uint8_t>(T(x));
        return true;
    case 3: {  // plane, clause 8.3.4.4 with xCF = yCF = 0
        if (!av.top || !av.leftUpper || !av.leftLower || !av.topLeft) return false;
        int h = 0, v = 0;
        for (int i = 0; i <= 3; ++i) {
            h += (i + 1) * (T(4 + i) - T(2 - i));
            v += (i + 1) * (L(4 + i) - (2 - i < 0 ? T(-1) : L(2 - i)));
        }
        const int a = 16 * (L(7) + T(7));
        const int b = (34 * h + 32) >> 6;
        const int c = (34 * v + 32) >> 6;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const int s = (a + b * (x - 3) + c * (y - 3) + 16) >> 5;
                out[y * 8 + x] = static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
            }
        }
        return true;
    }
    default:
        return false;
    }
}

}  // namespace qevtest::chroma
