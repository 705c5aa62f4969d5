// Scalar model of MPEG-4 sprite warping and global motion compensation,
// written from the standard's formulas in exact 128-bit integers: the sprite
// points, the virtual points, the two- and three-point affine positions with
// both W' and H' (no scaling of one side), the perspective positions with the
// rounding division //, the chroma positions, the clamped bilinear
// interpolation in 1/s sample, the global motion vector as the mean of the
// 256 displacements, and the sprite brightness change.
//
// Where the library differs from the standard by design the model follows the
// library and says so: one-point chroma takes half the VOP origin truncated
// toward zero (isoChromaOrigin gives the standard's exact half), the global
// motion vector does not subtract the VOP origin, and perspective quotients are
// clamped to the 32-bit range.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "qevvc.h"

namespace qevtest::mpeg4warp {

using i128 = __int128;

struct Params {
    int32_t n = 0;
    int32_t spriteType = 2;  // 1 static sprite, otherwise GMC
    int32_t accuracy = 0;
    int32_t roundingType = 0;
    int32_t quarterSample = 0;
    int32_t fcode = 1;
    RoiRect sprite{0, 0, 1, 1};
    RoiRect vop{0, 0, 1, 1};
    int32_t du[4] = {0, 0, 0, 0};
    int32_t dv[4] = {0, 0, 0, 0};
};

// A plane of 8-bit samples: its first sample, step (bytes) and size.
struct Plane {
    const uint8_t* base;
    ptrdiff_t step;
    int32_t width, height;
    // The sample at (x, y) with both coordinates clamped into the plane.
    int at(i128 x, i128 y) const {
        const i128 cx = std::clamp<i128>(x, 0, width - 1), cy = std::clamp<i128>(y, 0, height - 1);
        return base[static_cast<ptrdiff_t>(cy) * step + static_cast<ptrdiff_t>(cx)];
    }
};

// n // d rounded to nearest, halves away from zero (d != 0).
inline i128 roundDiv(i128 n, i128 d) {
    const i128 an = n < 0 ? -n : n, ad = d < 0 ? -d : d;
    const i128 q = (2 * an + ad) / (2 * ad);
    return (n < 0) != (d < 0) ? -q : q;
}

inline i128 floorDiv(i128 n, i128 d) {
    const i128 q = n / d;
    return (n % d != 0 && ((n < 0) != (d < 0))) ? q - 1 : q;
}

// 2^(e - 1), or 0 for e = 0.
inline i128 halfPow2(int e) { return e == 0 ? 0 : i128{1} << (e - 1); }

struct Position {
    i128 x, y;       // in 1/s sample
    bool defined;    // false where a perspective denominator is zero
};

class Model {
public:
    explicit Model(const Params& p) : p_(p) {
        s_ = i128{2} << p.accuracy;
        rho_ = 3 - p.accuracy;
        r_ = i128{1} << rho_;
        rc_ = p.n >= 1 && p.spriteType != 1 && p.roundingType != 0 ? 1 : 0;
        i0_ = p.vop.x;
        j0_ = p.vop.y;
        W_ = p.vop.width;
        H_ = p.vop.height;
        const i128 m = i128{1} << p.accuracy;
        // Sprite points in 1/s sample.
        const int32_t* du = p.du;
        const int32_t* dv = p.dv;
        ip_[0] = (2 * i0_ + du[0]) * m;
        jp_[0] = (2 * j0_ + dv[0]) * m;
        ip_[1] = (2 * (i0_ + W_) + i128{du[0]} + du[1]) * m;
        jp_[1] = (2 * j0_ + i128{dv[0]} + dv[1]) * m;
        ip_[2] = (2 * i0_ + i128{du[0]} + du[2]) * m;
        jp_[2] = (2 * (j0_ + H_) + i128{dv[0]} + dv[2]) * m;
        ip_[3] = (2 * (i0_ + W_) + i128{du[0]} + du[1] + du[2] + du[3]) * m;
        jp_[3] = (2 * (j0_ + H_) + i128{dv[0]} + dv[1] + dv[2] + dv[3]) * m;
        // Virtual points at W' and H'.
        Wp_ = 1;
        alpha_ = 0;
        while (Wp_ < W_) Wp_ *= 2, ++alpha_;
        Hp_ = 1;
        beta_ = 0;
        while (Hp_ < H_) Hp_ *= 2, ++beta_;
        const i128 ri0 = r_ * ip_[0], rj0 = r_ * jp_[0];
        i1v_ = 16 * (i0_ + Wp_) + roundDiv((W_ - Wp_) * (ri0 - 16 * i0_) + Wp_ * (r_ * ip_[1] - 16 * (i0_ + W_)), W_);
        j1v_ = 16 * j0_ + roundDiv((W_ - Wp_) * (rj0 - 16 * j0_) + Wp_ * (r_ * jp_[1] - 16 * j0_), W_);
        i2v_ = 16 * i0_ + roundDiv((H_ - Hp_) * (ri0 - 16 * i0_) + Hp_ * (r_ * ip_[2] - 16 * i0_), H_);
        j2v_ = 16 * (j0_ + Hp_) + roundDiv((H_ - Hp_) * (rj0 - 16 * j0_) + Hp_ * (r_ * jp_[2] - 16 * (j0_ + H_)), H_);
        // Perspective parameters (only for four points: their products need
        // the sizes and trajectories of real pictures to stay in 128 bits).
        if (p.n != 4) return;
        const i128 *i = ip_, *j = jp_;
        D_ = (i[1] - i[3]) * (j[2] - j[3]) - (i[2] - i[3]) * (j[1] - j[3]);
        g_ = ((i[0] - i[1] - i[2] + i[3]) * (j[2] - j[3]) - (i[2] - i[3]) * (j[0] - j[1] - j[2] + j[3])) * H_;
        h_ = ((j[0] - j[1] - j[2] + j[3]) * (i[1] - i[3]) - (i[0] - i[1] - i[2] + i[3]) * (j[1] - j[3])) * W_;
        a_ = D_ * (i[1] - i[0]) * H_ + g_ * i[1];
        b_ = D_ * (i[2] - i[0]) * W_ + h_ * i[2];
        c_ = D_ * i[0] * W_ * H_;
        d_ = D_ * (j[1] - j[0]) * H_ + g_ * j[1];
        e_ = D_ * (j[2] - j[0]) * W_ + h_ * j[2];
        f_ = D_ * j[0] * W_ * H_;
    }

    i128 s() const { return s_; }
    int roundingControl() const { return rc_; }
    // The chroma planes' placement and size.
    RoiRect chromaSprite() const {
        return RoiRect{p_.sprite.x / 2, p_.sprite.y / 2, static_cast<int32_t>((int64_t{p_.sprite.width} + 1) >> 1),
                       static_cast<int32_t>((int64_t{p_.sprite.height} + 1) >> 1)};
    }

    // The warped position of the luma sample at (i, j), in 1/s sample.
    Position luma(i128 i, i128 j) const {
        const i128 u = i - i0_, v = j - j0_, ri0 = r_ * ip_[0], rj0 = r_ * jp_[0];
        switch (p_.n) {
            case 0: return {s_ * i, s_ * j, true};
            case 1: return {ip_[0] + s_ * u, jp_[0] + s_ * v, true};
            case 2: {
                const int e = alpha_ + rho_;
                return {ip_[0] + (((-ri0 + i1v_) * u + (rj0 - j1v_) * v + halfPow2(e)) >> e),
                        jp_[0] + (((-rj0 + j1v_) * u + (-ri0 + i1v_) * v + halfPow2(e)) >> e), true};
            }
            case 3: {
                const int e = alpha_ + beta_ + rho_;
                return {ip_[0] + (((-ri0 + i1v_) * Hp_ * u + (-ri0 + i2v_) * Wp_ * v + halfPow2(e)) >> e),
                        jp_[0] + (((-rj0 + j1v_) * Hp_ * u + (-rj0 + j2v_) * Wp_ * v + halfPow2(e)) >> e), true};
            }
            default: return perspective(a_ * u + b_ * v + c_, d_ * u + e_ * v + f_, g_ * u + h_ * v + D_ * W_ * H_);
        }
    }

    // The warped position of the chroma sample at (ic, jc), in 1/s chroma sample.
    Position chroma(i128 ic, i128 jc, bool isoChromaOrigin = false) const {
        const i128 ri0 = r_ * ip_[0], rj0 = r_ * jp_[0];
        const i128 uc = 4 * ic - 2 * i0_ + 1, vc = 4 * jc - 2 * j0_ + 1;
        switch (p_.n) {
            case 0: return {s_ * ic, s_ * jc, true};
            case 1: {
                // The standard subtracts s i0 / 2 exactly (a whole number of
                // 1/s samples); the library subtracts s times i0 / 2 truncated.
                const i128 ox = isoChromaOrigin ? (s_ / 2) * i0_ : s_ * (i0_ / 2);
                const i128 oy = isoChromaOrigin ? (s_ / 2) * j0_ : s_ * (j0_ / 2);
                return {chromaHalf(ip_[0]) + s_ * ic - ox, chromaHalf(jp_[0]) + s_ * jc - oy, true};
            }
            case 2: {
                const int e = alpha_ + rho_ + 2;
                return {((-ri0 + i1v_) * uc + (rj0 - j1v_) * vc + 2 * Wp_ * ri0 - 16 * Wp_ + halfPow2(e)) >> e,
                        ((-rj0 + j1v_) * uc + (-ri0 + i1v_) * vc + 2 * Wp_ * rj0 - 16 * Wp_ + halfPow2(e)) >> e, true};
            }
            case 3: {
                const int e = alpha_ + beta_ + rho_ + 2;
                const i128 wh = Wp_ * Hp_;
                return {((-ri0 + i1v_) * Hp_ * uc + (-ri0 + i2v_) * Wp_ * vc + 2 * wh * ri0 - 16 * wh + halfPow2(e)) >> e,
                        ((-rj0 + j1v_) * Hp_ * uc + (-rj0 + j2v_) * Wp_ * vc + 2 * wh * rj0 - 16 * wh + halfPow2(e)) >> e,
                        true};
            }
            default: {
                const i128 dwh = D_ * W_ * H_, t = (g_ * uc + h_ * vc + 2 * dwh) * s_;
                return perspective(2 * a_ * uc + 2 * b_ * vc + 4 * c_ - t, 2 * d_ * uc + 2 * e_ * vc + 4 * f_ - t,
                                   4 * g_ * uc + 4 * h_ * vc + 8 * dwh);
            }
        }
    }

    // Bilinear interpolation of a plane placed at (originX, originY) at a
    // position in 1/s sample, neighbours clamped into the plane one by one.
    int interpolate(const Plane& plane, int32_t originX, int32_t originY, const Position& pos) const {
        const i128 xs = pos.x - s_ * originX, ys = pos.y - s_ * originY;
        const i128 xi = floorDiv(xs, s_), yi = floorDiv(ys, s_);
        const i128 rx = xs - s_ * xi, ry = ys - s_ * yi;
        const i128 top = (s_ - rx) * plane.at(xi, yi) + rx * plane.at(xi + 1, yi);
        const i128 bottom = (s_ - rx) * plane.at(xi, yi + 1) + rx * plane.at(xi + 1, yi + 1);
        const i128 rc = p_.n == 0 ? 0 : rc_;
        return static_cast<int>(((s_ - ry) * top + ry * bottom + s_ * s_ / 2 - rc) >> (2 * (p_.accuracy + 1)));
    }

    // The predicted luma sample at (i, j) from the luma reference; -1 where undefined.
    int lumaSample(const Plane& ref, i128 i, i128 j) const {
        const Position pos = luma(i, j);
        return pos.defined ? interpolate(ref, p_.sprite.x, p_.sprite.y, pos) : -1;
    }
    int chromaSample(const Plane& ref, i128 ic, i128 jc, bool isoChromaOrigin = false) const {
        const Position pos = chroma(ic, jc, isoChromaOrigin);
        const RoiRect c = chromaSprite();
        return pos.defined ? interpolate(ref, c.x, c.y, pos) : -1;
    }

    // The global motion vector of the macroblock at offset (x, y) from the VOP
    // origin: the mean of F - s (x + c) and G - s (y + k) over its samples, in
    // half samples (quarter samples), rounded to nearest with halves away from
    // zero, clipped to the fcode range.
    void globalMv(int32_t x, int32_t y, int16_t mv[2]) const {
        if (p_.n == 0) {
            mv[0] = mv[1] = 0;
            return;
        }
        i128 sumX = 0, sumY = 0;
        for (int k = 0; k < 16; ++k)
            for (int c = 0; c < 16; ++c) {
                const Position pos = luma(i0_ + x + c, j0_ + y + k);
                sumX += pos.x - s_ * (i128{x} + c);
                sumY += pos.y - s_ * (i128{y} + k);
            }
        const i128 unit = 256 * (s_ / 2) / (p_.quarterSample != 0 ? 2 : 1);
        const i128 lo = -(i128{16} << p_.fcode), hi = (i128{16} << p_.fcode) - 1;
        mv[0] = static_cast<int16_t>(std::clamp(roundDiv(sumX, unit), lo, hi));
        mv[1] = static_cast<int16_t>(std::clamp(roundDiv(sumY, unit), lo, hi));
    }

private:
    i128 chromaHalf(i128 t) const { return p_.spriteType == 1 ? (t + 1) >> 1 : (t >> 1) | (t & 1); }

    static Position perspective(i128 numX, i128 numY, i128 den) {
        if (den == 0) return {0, 0, false};
        auto limit = [](i128 v) { return std::clamp<i128>(v, INT32_MIN, INT32_MAX); };
        return {limit(roundDiv(numX, den)), limit(roundDiv(numY, den)), true};
    }

    Params p_;
    i128 s_, r_;
    int rho_, rc_;
    i128 i0_, j0_, W_, H_;
    i128 ip_[4], jp_[4];
    i128 Wp_, Hp_;
    int alpha_, beta_;
    i128 i1v_, j1v_, i2v_, j2v_;
    i128 D_ = 0, g_ = 0, h_ = 0, a_ = 0, b_ = 0, c_ = 0, d_ = 0, e_ = 0, f_ = 0;
};

// The sprite brightness change of one sample by the factor f (percent).
inline int brightness(int p, int32_t f) {
    const i128 m = 1024 + roundDiv(i128{1024} * f, 100);
    const i128 v = floorDiv(p * m + 520, 1024);
    return static_cast<int>(std::clamp<i128>(v, 0, 255));
}

}  // namespace qevtest::mpeg4warp
