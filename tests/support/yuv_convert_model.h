// Plain scalar models of the 4:2:2 conversions, one sample at a time from the
// formulas: 4:2:2 to rotated 4:2:0 planes, and 4:2:2 to downscaled, rotated
// RGB565 / RGB555. Every parameter is tested where it is used.
//
// Planes are a pointer to row 0 and a signed step in bytes. QEV_MODEL_FN lets
// a benchmark compile the models as plain scalar loops.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef QEV_MODEL_FN
#define QEV_MODEL_FN inline
#endif

namespace qevtest::yuvconv {

// One channel of a 4:2:2 source: sample (r, c) at origin + r * step + c * stride.
struct Channel {
    const uint8_t* origin;
    ptrdiff_t step;
    ptrdiff_t stride;
    int at(int64_t r, int64_t c) const { return origin[step * r + stride * c]; }
};

// Luma per pixel; Cb and Cr per pixel pair.
struct Source422 {
    Channel y, cb, cr;
};

// Packed rows of Cb Y0 Cr Y1.
inline Source422 packedSource(const uint8_t* p, int32_t step) {
    return {{p + 1, step, 2}, {p, step, 4}, {p + 2, step, 4}};
}
// Planes in the order Cb, Y, Cr.
inline Source422 planarSource(const uint8_t* const p[3], const int32_t step[3]) {
    return {{p[1], step[1], 1}, {p[0], step[0], 1}, {p[2], step[2], 1}};
}

struct Out8 {
    uint8_t* origin;
    ptrdiff_t step;
    uint8_t& at(int64_t r, int64_t c) const { return origin[step * r + c]; }
};

struct Position {
    int64_t row, col;
};

// The rotation table: where sample (r, c) of a w x h grid goes.
inline Position rotatedPosition(int rotation, int64_t r, int64_t c, int64_t w, int64_t h) {
    switch (rotation) {
    case 0: return {r, c};
    case 1: return {w - 1 - c, r};
    case 2: return {c, h - 1 - r};
    default: return {h - 1 - r, w - 1 - c};
    }
}

inline int avg(int a, int b) { return (a + b + 1) >> 1; }

// ---------------------------------------------------------------- 4:2:2 to 4:2:0

// Writes the rotated Y, Cb and Cr planes of the even part of width x height.
QEV_MODEL_FN void model422To420Rotate(const Source422& s, Out8 y, Out8 cb, Out8 cr, int32_t width, int32_t height,
                                      int rotation) {
    const int64_t w = width / 2 * 2, h = height / 2 * 2;
    for (int64_t r = 0; r < h; ++r)
        for (int64_t c = 0; c < w; ++c) {
            const Position p = rotatedPosition(rotation, r, c, w, h);
            y.at(p.row, p.col) = static_cast<uint8_t>(s.y.at(r, c));
        }
    for (int64_t i = 0; i < h / 2; ++i)
        for (int64_t j = 0; j < w / 2; ++j) {
            const Position p = rotatedPosition(rotation, i, j, w / 2, h / 2);
            cb.at(p.row, p.col) = static_cast<uint8_t>(avg(s.cb.at(2 * i, j), s.cb.at(2 * i + 1, j)));
            cr.at(p.row, p.col) = static_cast<uint8_t>(avg(s.cr.at(2 * i, j), s.cr.at(2 * i + 1, j)));
        }
}

// ---------------------------------------------------------------- 4:2:2 to RGB

inline int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline uint16_t modelRgb16(int luma, int cb, int cr, bool rgb555) {
    const int y = 1192 * luma - 19072, u = cb - 128, v = cr - 128;
    const int blue = clampInt((y + 2065 * u) >> 13, 0, 31);
    const int red = clampInt((y + 1634 * v) >> 13, 0, 31);
    const int g = y - 401 * u - 833 * v;
    if (rgb555) return static_cast<uint16_t>(blue | clampInt(g >> 13, 0, 31) << 5 | red << 10);
    return static_cast<uint16_t>(blue | clampInt(g >> 12, 0, 63) << 5 | red << 11);
}

// The eight-row tree avg(avg(avg(0, 1), avg(2, 3)), avg(avg(4, 5), avg(6, 7))).
template <typename F>
int tree8(F v) {
    return avg(avg(avg(v(0), v(1)), avg(v(2), v(3))), avg(avg(v(4), v(5)), avg(v(6), v(7))));
}

// Y, Cb, Cr of output pixel (i, j) of a packed source, for a picture of ow
// output columns.
struct Ycc {
    int y, cb, cr;
};
inline Ycc modelResizeSamples(const uint8_t* src, int32_t srcStep, int64_t ow, int64_t i, int64_t j, int f,
                              int sampling) {
    const auto luma = [&](int64_t row, int64_t px) -> int { return src[srcStep * row + 2 * px + 1]; };
    const auto chroma = [&](int64_t row, int64_t pair, int off) -> int { return src[srcStep * row + 4 * pair + off]; };
    if (sampling == 1) {
        const int64_t pair = f * (j - j % 2) / 2;
        return {luma(f * i, f * j), chroma(f * i, pair, 0), chroma(f * i, pair, 2)};
    }
    const bool alone = ow % 2 == 1 && j == ow - 1;
    const auto Y = [&](int r, int k) { return luma(f * i + r, f * j + k); };
    int yv;
    if (f == 2) {
        yv = avg(avg(Y(0, 0), Y(0, 1)), avg(Y(1, 0), Y(1, 1)));
    } else if (f == 4 && !alone) {
        const auto R = [&](int r) { return avg(avg(Y(r, 0), Y(r, 2)), avg(Y(r, 1), Y(r, 3))); };
        yv = avg(avg(R(0), R(1)), avg(R(2), R(3)));
    } else if (f == 4) {
        int sum = 0;
        for (int r = 0; r < 4; ++r) sum += (Y(r, 0) + Y(r, 1) + Y(r, 2) + Y(r, 3) + 2) >> 2;
        yv = (sum + 2) >> 2;
    } else if (!alone) {
        const auto V = [&](int k) { return tree8([&](int r) { return Y(r, k); }); };
        yv = avg(avg(avg(V(0), V(4)), avg(V(2), V(6))), avg(avg(V(1), V(5)), avg(V(3), V(7))));
    } else {
        int sum = 0;
        for (int r = 0; r < 8; ++r) {
            int row = 0;
            for (int k = 0; k < 8; ++k) row += Y(r, k);
            sum += (row + 4) >> 3;
        }
        yv = (sum + 4) >> 3;
    }
    int ch[2];
    for (int n = 0; n < 2; ++n) {
        const int off = 2 * n;
        const int64_t je = j - j % 2;
        // a_p of the even pixel (or the unpaired one itself), b_p of the odd one.
        const auto Ca = [&](int r, int p) { return chroma(f * i + r, (f / 2) * (alone ? j : je) + p, off); };
        const auto Cb = [&](int r, int p) { return chroma(f * i + r, (f / 2) * (je + 1) + p, off); };
        if (alone) {
            if (f == 2) {
                ch[n] = avg(Ca(0, 0), Ca(1, 0));
            } else if (f == 4) {
                int sum = 0;
                for (int r = 0; r < 4; ++r) sum += avg(Ca(r, 0), Ca(r, 1));
                ch[n] = (sum + 2) >> 2;
            } else {
                int sum = 0;
                for (int r = 0; r < 8; ++r) sum += (Ca(r, 0) + Ca(r, 1) + Ca(r, 2) + Ca(r, 3) + 2) >> 2;
                ch[n] = (sum + 4) >> 3;
            }
        } else if (f == 2) {
            ch[n] = avg(avg(Ca(0, 0), Cb(0, 0)), avg(Ca(1, 0), Cb(1, 0)));
        } else if (f == 4) {
            const auto Q = [&](int r) { return avg(avg(Ca(r, 0), Ca(r, 1)), avg(Cb(r, 0), Cb(r, 1))); };
            ch[n] = avg(avg(Q(0), Q(1)), avg(Q(2), Q(3)));
        } else {
            const auto Wa = [&](int p) { return tree8([&](int r) { return Ca(r, p); }); };
            const auto Wb = [&](int p) { return tree8([&](int r) { return Cb(r, p); }); };
            ch[n] = avg(avg(avg(Wa(0), Wa(2)), avg(Wa(1), Wa(3))), avg(avg(Wb(0), Wb(2)), avg(Wb(1), Wb(3))));
        }
    }
    return {yv, ch[0], ch[1]};
}

// Writes the ow x oh rotated output; destination rows are dstStep / 2 pixels apart.
QEV_MODEL_FN void modelResizeCCRotate(const uint8_t* src, int32_t srcStep, int32_t width, int32_t height,
                                      uint16_t* dst, int32_t dstStep, int f, int sampling, int rgb555,
                                      int rotation) {
    const int64_t ow = width / f, oh = height / f;
    const ptrdiff_t pitch = dstStep / 2;
    for (int64_t i = 0; i < oh; ++i)
        for (int64_t j = 0; j < ow; ++j) {
            const Ycc s = modelResizeSamples(src, srcStep, ow, i, j, f, sampling);
            const Position p = rotatedPosition(rotation, i, j, ow, oh);
            dst[pitch * p.row + p.col] = modelRgb16(s.y, s.cb, s.cr, rgb555 != 0);
        }
}

}  // namespace qevtest::yuvconv
