// Perspective warping kernels (four warping points, static sprites), luma and
// chroma, scalar: one reciprocal per sample serves both coordinates.
//
// The numerators and the denominator walk in double, one addition per column
// and per row; each quotient is rounded to nearest with halves away from zero
// (the constant's excess over 0.5 also rounds values up to 1e-10 short of a
// half away), clamped to the 32-bit range, and placed on the 1/16 grid in
// 64 bits. A zero denominator gives a NaN or an infinite quotient: NaN counts
// as 0, infinities clamp to the range's ends, and every position is then
// clamped into the plane by the interpolation.
#include <cstdint>

#include "frame/common.h"
#include "mpeg4/warp_record.h"

namespace qev {
namespace {

int32_t roundQuotient(double v) {
    if (v != v) return 0;
    v = v >= 0 ? v + 0.5000000001 : v - 0.5000000001;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// A linear walk: the value at the block's first sample and its change per
// column and per row.
struct Walk {
    double start, col, row;
};

template <int Planes>
void warpPerspective(const WarpPlane (&src)[Planes], uint8_t* const (&dst)[Planes], const int32_t (&dstStep)[Planes],
                     const RoiRect& rect, const Walk& numF, const Walk& numG, const Walk& den, int32_t rho,
                     int64_t originX, int64_t originY, int32_t rounding) {
    double rowF = numF.start, rowG = numG.start, rowD = den.start;
    for (int32_t k = 0; k < rect.height; ++k) {
        double f = rowF, g = rowG, d = rowD;
        for (int32_t c = 0; c < rect.width; ++c) {
            const double q = 1.0 / d;
            const double gv = g * q, fv = f * q;
            g += numG.col;
            d += den.col;
            f += numF.col;
            const int64_t px = int64_t{roundQuotient(fv)} * (int64_t{1} << rho) - 16 * originX;
            const int64_t py = int64_t{roundQuotient(gv)} * (int64_t{1} << rho) - 16 * originY;
            for (int p = 0; p < Planes; ++p)
                rowAt(dst[p], dstStep[p], k)[c] = ownInterpolate16th_8u(src[p], px, py, rounding);
        }
        rowF += numF.row;
        rowG += numG.row;
        rowD += den.row;
    }
}

}  // namespace

void ownWarpLumaPerspective_MPEG4_8u_C1R(const Mpeg4WarpSpec& spec, const uint8_t* pSrc, int32_t srcStep,
                                         uint8_t* pDst, int32_t dstStep, const RoiRect& rect) {
    const double* k = spec.perspCoeffs;
    const double a = k[0], b = k[1], c = k[2], d = k[3], e = k[4], f = k[5], g = k[6], h = k[7], dwh = k[9];
    const double I = static_cast<double>(int64_t{rect.x} - spec.vopX), J = static_cast<double>(int64_t{rect.y} - spec.vopY);
    const RoiRect& sprite = spec.spriteRect;
    const WarpPlane src[1] = {{pSrc, srcStep, sprite.width, sprite.height}};
    warpPerspective<1>(src, {pDst}, {dstStep}, rect, {(a * I + b * J) + c, a, b}, {(d * I + e * J) + f, d, e},
                       {(g * I + h * J) + dwh, g, h}, 3 - spec.accuracy, sprite.x, sprite.y, spec.bilinearRound);
}

void ownWarpChromaPerspective_MPEG4_8u_P2R(const Mpeg4WarpSpec& spec, const uint8_t* pSrc1, int32_t srcStep1,
                                           const uint8_t* pSrc2, int32_t srcStep2, uint8_t* pDst1, int32_t dstStep1,
                                           uint8_t* pDst2, int32_t dstStep2, const RoiRect& rect) {
    const double* k = spec.perspCoeffs;
    const double a = k[0], b = k[1], c = k[2], d = k[3], e = k[4], f = k[5], g = k[6], h = k[7], dwh = k[9];
    const double s = static_cast<double>(2 << spec.accuracy);
    // Twice the luma offset of the chroma sample from the VOP origin.
    const double u = static_cast<double>(4 * int64_t{rect.x} - 2 * int64_t{spec.vopX} + 1);
    const double v = static_cast<double>(4 * int64_t{rect.y} - 2 * int64_t{spec.vopY} + 1);
    const double t = ((dwh + dwh) + g * u) + h * v;
    const RoiRect& chroma = spec.chromaSpriteRect;
    const WarpPlane src[2] = {{pSrc1, srcStep1, chroma.width, chroma.height},
                              {pSrc2, srcStep2, chroma.width, chroma.height}};
    warpPerspective<2>(src, {pDst1, pDst2}, {dstStep1, dstStep2}, rect,
                       {((4 * c - s * t) + 2 * a * u) + 2 * b * v, 8 * a - 4 * s * g, 8 * b - 4 * s * h},
                       {((2 * d * u + 2 * e * v) + 4 * f) - s * t, 8 * d - 4 * s * g, 8 * e - 4 * s * h},
                       {4 * (g * u + h * v) + 8 * dwh, 16 * g, 16 * h}, 3 - spec.accuracy, chroma.x, chroma.y,
                       spec.bilinearRound);
}

}  // namespace qev
