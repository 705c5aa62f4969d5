// Scalar model of H.264 luma intra prediction (clause 8.3 of the standard):
// Intra_4x4, Intra_8x8 with its reference-sample filter, and Intra_16x16,
// written sample by sample from the standard's formulas for 8-bit or 16-bit
// samples of bit depth bd, plus the library's rules for missing neighbours
// (2^(bd - 1), 128 for 8-bit video, stands in; a missing above-right run after
// an available row above repeats the last sample above) and the per-block
// neighbour derivation of the macroblock reconstruction functions. Sums are
// formed in int, exact for any 16-bit sample.
//
// Planes are addressed as p[y * step + x] with a signed step; (0, 0) is the
// block's top-left sample, so neighbours have x = -1 or y = -1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qevtest::intra {

// IntraAvailableFlags (a set bit: the neighbour IS available).
inline constexpr int kTop = 1, kLeft = 2, kCorner = 32, kTopRight = 64;
// IntraUnavailableFlags (a set bit: the neighbour is NOT available).
inline constexpr int kNoLeft = 1, kNoTop = 4, kNoCorner = 16, kNoTopRight = 32;

template <typename S>
inline int at(const S* p, ptrdiff_t step, int x, int y) { return p[static_cast<ptrdiff_t>(y) * step + x]; }

// The fill value and the largest sample of bit depth bd.
inline int fillValue(int bitDepth) { return 1 << (bitDepth - 1); }
inline int maxSample(int bitDepth) { return (1 << bitDepth) - 1; }

// Neighbours of an n x n block after substitution: top[0] is p[-1, -1] and
// top[1 + x] is p[x, -1] for x = 0 .. 2n-1; left[y] is p[-1, y].
struct Neighbours {
    int top[17];
    int left[8];
    int corner() const { return top[0]; }
    int t(int x) const { return top[1 + x]; }
    int l(int y) const { return left[y]; }
};

template <typename S>
inline Neighbours gatherNeighbours(const S* p, ptrdiff_t step, int n, int flags, int bitDepth = 8) {
    Neighbours nb{};
    const bool top = flags & kTop, left = flags & kLeft, corner = flags & kCorner, topRight = flags & kTopRight;
    const int fill = fillValue(bitDepth);
    nb.top[0] = corner ? at(p, step, -1, -1) : fill;
    for (int x = 0; x < n; ++x) nb.top[1 + x] = top ? at(p, step, x, -1) : fill;
    for (int x = n; x < 2 * n; ++x) nb.top[1 + x] = topRight ? at(p, step, x, -1) : nb.top[n];
    for (int y = 0; y < n; ++y) nb.left[y] = left ? at(p, step, -1, y) : fill;
    return nb;
}

// ---------------------------------------------------------------- Intra_4x4

// Value of sample (x, y) for Intra4x4PredMode mode from P(x, -1), P(-1, y) (clause 8.3.1.2).
inline int intra4x4Sample(const Neighbours& nb, int mode, int x, int y, bool top, bool left, int bitDepth = 8) {
    auto P = [&](int px, int py) { return py < 0 ? (px < 0 ? nb.corner() : nb.t(px)) : nb.l(py); };
    switch (mode) {
        case 0: return P(x, -1);
        case 1: return P(-1, y);
        case 2: {
            int s = 0;
            if (top && left) {
                for (int i = 0; i < 4; ++i) s += P(i, -1) + P(-1, i);
                return (s + 4) >> 3;
            }
            if (top || left) {
                for (int i = 0; i < 4; ++i) s += top ? P(i, -1) : P(-1, i);
                return (s + 2) >> 2;
            }
            return fillValue(bitDepth);
        }
        case 3:
            if (x == 3 && y == 3) return (P(6, -1) + 3 * P(7, -1) + 2) >> 2;
            return (P(x + y, -1) + 2 * P(x + y + 1, -1) + P(x + y + 2, -1) + 2) >> 2;
        case 4:
            if (x > y) return (P(x - y - 2, -1) + 2 * P(x - y - 1, -1) + P(x - y, -1) + 2) >> 2;
            if (x < y) return (P(-1, y - x - 2) + 2 * P(-1, y - x - 1) + P(-1, y - x) + 2) >> 2;
            return (P(0, -1) + 2 * P(-1, -1) + P(-1, 0) + 2) >> 2;
        case 5: {
            const int z = 2 * x - y;
            if (z >= 0 && (z & 1) == 0) return (P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 1) >> 1;
            if (z >= 0) return (P(x - (y >> 1) - 2, -1) + 2 * P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 2) >> 2;
            if (z == -1) return (P(-1, 0) + 2 * P(-1, -1) + P(0, -1) + 2) >> 2;
            return (P(-1, y - 1) + 2 * P(-1, y - 2) + P(-1, y - 3) + 2) >> 2;
        }
        case 6: {
            const int z = 2 * y - x;
            if (z >= 0 && (z & 1) == 0) return (P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 1) >> 1;
            if (z >= 0) return (P(-1, y - (x >> 1) - 2) + 2 * P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 2) >> 2;
            if (z == -1) return (P(-1, 0) + 2 * P(-1, -1) + P(0, -1) + 2) >> 2;
            return (P(x - 1, -1) + 2 * P(x - 2, -1) + P(x - 3, -1) + 2) >> 2;
        }
        case 7:
            if ((y & 1) == 0) return (P(x + (y >> 1), -1) + P(x + (y >> 1) + 1, -1) + 1) >> 1;
            return (P(x + (y >> 1), -1) + 2 * P(x + (y >> 1) + 1, -1) + P(x + (y >> 1) + 2, -1) + 2) >> 2;
        case 8: {
            const int z = x + 2 * y;
            if (z < 5 && (z & 1) == 0) return (P(-1, y + (x >> 1)) + P(-1, y + (x >> 1) + 1) + 1) >> 1;
            if (z < 5) return (P(-1, y + (x >> 1)) + 2 * P(-1, y + (x >> 1) + 1) + P(-1, y + (x >> 1) + 2) + 2) >> 2;
            if (z == 5) return (P(-1, 2) + 3 * P(-1, 3) + 2) >> 2;
            return P(-1, 3);
        }
    }
    return -1;
}

// Neighbours whose absence makes a 4x4 mode use the fill value (and warn).
inline int intra4x4Needs(int mode) {
    switch (mode) {
        case 0: case 3: case 7: return kTop;
        case 1: case 8: return kLeft;
        case 4: case 5: case 6: return kTop | kLeft | kCorner;
        default: return 0;
    }
}

// Predicts into pred[16] (raster order); returns true when a needed neighbour was missing.
template <typename S>
inline bool predict4x4(const S* p, ptrdiff_t step, int mode, int flags, S pred[16], int bitDepth = 8) {
    const Neighbours nb = gatherNeighbours(p, step, 4, flags, bitDepth);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            pred[4 * y + x] = static_cast<S>(intra4x4Sample(nb, mode, x, y, flags & kTop, flags & kLeft, bitDepth));
    const int needs = intra4x4Needs(mode);
    return (flags & needs) != needs;
}

// ---------------------------------------------------------------- Intra_16x16

// Clause 8.3.3 in 32-bit arithmetic; vertical, horizontal and plane assume
// their neighbours are present. DC uses what top / left allow.
template <typename S>
inline void predict16x16(const S* p, ptrdiff_t step, int mode, bool top, bool left, S pred[256], int bitDepth = 8) {
    auto P = [&](int x, int y) { return at(p, step, x, y); };
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            int v = 0;
            if (mode == 0) v = P(x, -1);
            else if (mode == 1) v = P(-1, y);
            else if (mode == 2) {
                int s = 0;
                if (top && left) {
                    for (int i = 0; i < 16; ++i) s += P(i, -1) + P(-1, i);
                    v = (s + 16) >> 5;
                } else if (top) {
                    for (int i = 0; i < 16; ++i) s += P(i, -1);
                    v = (s + 8) >> 4;
                } else if (left) {
                    for (int i = 0; i < 16; ++i) s += P(-1, i);
                    v = (s + 8) >> 4;
                } else {
                    v = fillValue(bitDepth);
                }
            } else {
                int h = 0, vv = 0;
                for (int i = 0; i <= 7; ++i) {
                    h += (i + 1) * (P(8 + i, -1) - P(6 - i, -1));
                    vv += (i + 1) * (P(-1, 8 + i) - P(-1, 6 - i));
                }
                const int a = 16 * (P(-1, 15) + P(15, -1));
                const int b = (5 * h + 32) >> 6;
                const int c = (5 * vv + 32) >> 6;
                v = (a + b * (x - 7) + c * (y - 7) + 16) >> 5;
                v = v > maxSample(bitDepth) ? maxSample(bitDepth) : (v < 0 ? 0 : v);
            }
            pred[16 * y + x] = static_cast<S>(v);
        }
    }
}

// ---------------------------------------------------------------- Intra_8x8

// Filtered neighbours of an 8x8 block (clause 8.3.2.2.1, with the fill value
// for missing samples and only the available ones filtered).
struct Ref8x8 {
    int corner;
    int top[16];
    int left[8];
};

template <typename S>
inline Ref8x8 referenceSamples8x8(const S* p, ptrdiff_t step, int flags, int bitDepth = 8) {
    const Neighbours t = gatherNeighbours(p, step, 8, flags, bitDepth);
    const bool top = flags & kTop, left = flags & kLeft, corner = flags & kCorner;
    Ref8x8 r{};
    r.corner = t.corner();
    for (int x = 0; x < 16; ++x) r.top[x] = t.t(x);
    for (int y = 0; y < 8; ++y) r.left[y] = t.l(y);
    if (top) {
        r.top[0] = corner ? (t.corner() + 2 * t.t(0) + t.t(1) + 2) >> 2 : (3 * t.t(0) + t.t(1) + 2) >> 2;
        for (int x = 1; x < 15; ++x) r.top[x] = (t.t(x - 1) + 2 * t.t(x) + t.t(x + 1) + 2) >> 2;
        r.top[15] = (t.t(14) + 3 * t.t(15) + 2) >> 2;
    }
    if (corner) {
        if (top && left) r.corner = (t.l(0) + 2 * t.corner() + t.t(0) + 2) >> 2;
        else if (top) r.corner = (3 * t.corner() + t.t(0) + 2) >> 2;
        else if (left) r.corner = (3 * t.corner() + t.l(0) + 2) >> 2;
    }
    if (left) {
        r.left[0] = corner ? (t.corner() + 2 * t.l(0) + t.l(1) + 2) >> 2 : (3 * t.l(0) + t.l(1) + 2) >> 2;
        for (int y = 1; y < 7; ++y) r.left[y] = (t.l(y - 1) + 2 * t.l(y) + t.l(y + 1) + 2) >> 2;
        r.left[7] = (t.l(6) + 3 * t.l(7) + 2) >> 2;
    }
    return r;
}

// Clause 8.3.2.2.2 to 8.3.2.2.10 on the filtered samples; DC by availability.
template <typename S>
inline void predict8x8(const Ref8x8& r, int mode, int flags, S pred[64], int bitDepth = 8) {
    auto P = [&](int x, int y) { return y < 0 ? (x < 0 ? r.corner : r.top[x]) : r.left[y]; };
    const bool top = flags & kTop, left = flags & kLeft;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            int v = 0;
            switch (mode) {
                case 0: v = P(x, -1); break;
                case 1: v = P(-1, y); break;
                case 2: {
                    int s = 0;
                    if (top && left) {
                        for (int i = 0; i < 8; ++i) s += P(i, -1) + P(-1, i);
                        v = (s + 8) >> 4;
                    } else if (top || left) {
                        for (int i = 0; i < 8; ++i) s += top ? P(i, -1) : P(-1, i);
                        v = (s + 4) >> 3;
                    } else {
                        v = fillValue(bitDepth);
                    }
                    break;
                }
                case 3:
                    if (x == 7 && y == 7) v = (P(14, -1) + 3 * P(15, -1) + 2) >> 2;
                    else v = (P(x + y, -1) + 2 * P(x + y + 1, -1) + P(x + y + 2, -1) + 2) >> 2;
                    break;
                case 4:
                    if (x > y) v = (P(x - y - 2, -1) + 2 * P(x - y - 1, -1) + P(x - y, -1) + 2) >> 2;
                    else if (x < y) v = (P(-1, y - x - 2) + 2 * P(-1, y - x - 1) + P(-1, y - x) + 2) >> 2;
                    else v = (P(0, -1) + 2 * P(-1, -1) + P(-1, 0) + 2) >> 2;
                    break;
                case 5: {
                    const int z = 2 * x - y;
                    if (z >= 0 && (z & 1) == 0) v = (P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 1) >> 1;
                    else if (z >= 0)
                        v = (P(x - (y >> 1) - 2, -1) + 2 * P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 2) >> 2;
                    else if (z == -1) v = (P(-1, 0) + 2 * P(-1, -1) + P(0, -1) + 2) >> 2;
                    else v = (P(-1, y - 2 * x - 1) + 2 * P(-1, y - 2 * x - 2) + P(-1, y - 2 * x - 3) + 2) >> 2;
                    break;
                }
                case 6: {
                    const int z = 2 * y - x;
                    if (z >= 0 && (z & 1) == 0) v = (P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 1) >> 1;
                    else if (z >= 0)
                        v = (P(-1, y - (x >> 1) - 2) + 2 * P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 2) >> 2;
                    else if (z == -1) v = (P(-1, 0) + 2 * P(-1, -1) + P(0, -1) + 2) >> 2;
                    else v = (P(x - 2 * y - 1, -1) + 2 * P(x - 2 * y - 2, -1) + P(x - 2 * y - 3, -1) + 2) >> 2;
                    break;
                }
                case 7:
                    if ((y & 1) == 0) v = (P(x + (y >> 1), -1) + P(x + (y >> 1) + 1, -1) + 1) >> 1;
                    else v = (P(x + (y >> 1), -1) + 2 * P(x + (y >> 1) + 1, -1) + P(x + (y >> 1) + 2, -1) + 2) >> 2;
                    break;
                case 8: {
                    const int z = x + 2 * y;
                    if (z < 13 && (z & 1) == 0) v = (P(-1, y + (x >> 1)) + P(-1, y + (x >> 1) + 1) + 1) >> 1;
                    else if (z < 13)
                        v = (P(-1, y + (x >> 1)) + 2 * P(-1, y + (x >> 1) + 1) + P(-1, y + (x >> 1) + 2) + 2) >> 2;
                    else if (z == 13) v = (P(-1, 6) + 3 * P(-1, 7) + 2) >> 2;
                    else v = P(-1, 7);
                    break;
                }
            }
            pred[8 * y + x] = static_cast<S>(v);
        }
    }
}

// ---------------------------------------------------------------- macroblock neighbours

// IntraAvailableFlags of luma 4x4 block k (luma4x4BlkIdx order) inside a
// macroblock (or a half, k = 0..7) described by an IntraUnavailableFlags value.
inline int blockFlags4x4(int k, int unavailable) {
    const int T = (unavailable & kNoTop) ? 0 : 1, L = (unavailable & kNoLeft) ? 0 : 1;
    const int D = (unavailable & kNoCorner) ? 0 : 1, R = (unavailable & kNoTopRight) ? 0 : 1;
    // above, left, above-left, above-right: 1 yes, 0 no, or one of the macroblock's values.
    enum { Y = 2, N = 3, FT = 4, FL = 5, FD = 6, FR = 7 };
    static constexpr int table[16][4] = {
        {FT, FL, FD, FT}, {FT, Y, FT, FT}, {Y, FL, FL, Y}, {Y, Y, Y, N},
        {FT, Y, FT, FT}, {FT, Y, FT, FR}, {Y, Y, Y, Y},  {Y, Y, Y, N},
        {Y, FL, FL, Y},  {Y, Y, Y, Y},   {Y, FL, FL, Y}, {Y, Y, Y, N},
        {Y, Y, Y, Y},    {Y, Y, Y, N},   {Y, Y, Y, Y},   {Y, Y, Y, N}};
    auto value = [&](int e) { return e == Y ? 1 : e == N ? 0 : e == FT ? T : e == FL ? L : e == FD ? D : R; };
    return (value(table[k][0]) ? kTop : 0) | (value(table[k][1]) ? kLeft : 0) | (value(table[k][2]) ? kCorner : 0) |
           (value(table[k][3]) ? kTopRight : 0);
}

// The same for 8x8 block k (raster order) of a macroblock (or a half, k = 0, 1).
inline int blockFlags8x8(int k, int unavailable) {
    const bool T = !(unavailable & kNoTop), L = !(unavailable & kNoLeft);
    const bool D = !(unavailable & kNoCorner), R = !(unavailable & kNoTopRight);
    switch (k) {
        case 0: return (T ? kTop : 0) | (L ? kLeft : 0) | (D ? kCorner : 0) | (T ? kTopRight : 0);
        case 1: return (T ? kTop : 0) | kLeft | (T ? kCorner : 0) | (R ? kTopRight : 0);
        case 2: return kTop | (L ? kLeft : 0) | (L ? kCorner : 0) | kTopRight;
        default: return kTop | kLeft | kCorner;
    }
}

// Position of luma 4x4 block k (luma4x4BlkIdx, clause 6.4.3).
inline int blockX4x4(int k) { return 8 * ((k >> 2) & 1) + 4 * (k & 1); }
inline int blockY4x4(int k) { return 8 * (k >> 3) + 4 * ((k >> 1) & 1); }

}  // namespace qevtest::intra
