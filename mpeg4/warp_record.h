// The MPEG-4 warping record and what its readers share: the tag test, the
// edge-clamped sixteenth-sample interpolation, and the kernels the warp
// entries dispatch to.
//
// Notation: s = 2^(accuracy + 1) (model positions count in 1/s sample),
// rho = 3 - accuracy, r = 2^rho = 16 / s. Kernel positions are in 1/16 sample
// relative to a reference plane's first sample.
#pragma once

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "mpeg4/quant_records.h"
#include "qevvc.h"

namespace qev {

inline constexpr int32_t kMpeg4WarpSpecBytes = 384;

// Fields hold values by n: the tag and numWarpingPoints .. vopY always;
// roundingControl, quarterSample, bilinearRound for n >= 1; rI0 .. chromaTy
// for n = 1..3; the vectors, affineDenom, mbOffsetSum, affineRound, the four
// steps and affineShift for n = 2, 3; perspCoeffs for n = 4. Init leaves the
// others as the block held them.
struct alignas(16) Mpeg4WarpSpec {
    int32_t fRowStepV[4];   // fRowStep in each lane
    int32_t gRowStepV[4];
    int32_t fColStep4V[4];  // 4 fColStep: four columns on
    int32_t gColStep4V[4];
    int32_t fColLaneV[4];   // 0, 1, 2, 3 times fColStep
    int32_t gColLaneV[4];
    int32_t roundingControl;   // 0 or 1; 0 for static sprites
    int32_t quarterSample;     // 0 or 1: vectors in quarter samples
    int32_t numWarpingPoints;  // n, 0..4
    int32_t accuracy;          // 0..3
    int32_t mvMin;             // -(16 << fcode)
    int32_t mvMax;             // (16 << fcode) - 1
    RoiRect spriteRect;        // Xs, Ys, Ws, Hs
    RoiRect chromaSpriteRect;  // Xs / 2, Ys / 2 toward zero, (Ws + 1) >> 1, (Hs + 1) >> 1
    int32_t vopX;              // i0
    int32_t vopY;              // j0
    int32_t rI0;               // 16 i0 + 8 du[0]: the first sprite point in 1/16 sample
    int32_t rJ0;
    int32_t chromaTx;          // one-point chroma translation in 1/16 chroma sample
    int32_t chromaTy;
    int32_t bilinearRound;     // 128 - (roundingControl << rho)
    int32_t affineDenom;       // W' (two points), the larger of W' and H' (three)
    double perspCoeffs[10];    // a, b, c, d, e, f, g, h, D, D W H
    char warpTag[4];           // "QAMC"
    int32_t mbOffsetSum;       // 1920 s
    int32_t affineRound;       // 2^(affineShift - 1), 0 for a zero shift
    int32_t fRowStep;          // horizontal numerator per row
    int32_t gRowStep;          // vertical numerator per row
    int32_t fColStep;          // horizontal numerator per column
    int32_t gColStep;          // vertical numerator per column
    int32_t affineShift;       // alpha + rho, or beta + rho when H' > W'
};

static_assert(sizeof(Mpeg4WarpSpec) + 15 <= kMpeg4WarpSpecBytes);
static_assert(offsetof(Mpeg4WarpSpec, roundingControl) == 96 && offsetof(Mpeg4WarpSpec, spriteRect) == 120 &&
              offsetof(Mpeg4WarpSpec, perspCoeffs) == 184 && offsetof(Mpeg4WarpSpec, warpTag) == 264 &&
              offsetof(Mpeg4WarpSpec, affineShift) == 292);

inline constexpr char kWarpTag[4] = {'Q', 'A', 'M', 'C'};

// The record of a block Init filled, or null when the block's tag is not "QAMC".
inline const Mpeg4WarpSpec* ownTaggedWarpSpec(const uint8_t* block) {
    const Mpeg4WarpSpec* spec = ownSpecAt<const Mpeg4WarpSpec>(block);
    return std::memcmp(spec->warpTag, kWarpTag, 4) == 0 ? spec : nullptr;
}

// Whether a 128-bit set-up value fits a 32-bit field or lane.
constexpr bool ownFitsInt32(__int128 v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// A plane read by the warps: its first sample, step and size (width, height >= 1).
struct WarpPlane {
    const uint8_t* base;
    int32_t step;
    int32_t width;
    int32_t height;
};

// The edge-clamped sixteenth-sample interpolation at (px, py): rows and
// columns outside the plane take its edge, (16 T + R + fy (B - T)) >> 8 with
// T and B the horizontal interpolations of the upper and lower row. Any 64-bit
// position is taken; every read stays inside the plane.
inline uint8_t ownInterpolate16th_8u(const WarpPlane& p, int64_t px, int64_t py, int32_t rounding) {
    const int64_t xi = px >> 4, yi = py >> 4;
    const int32_t fx = static_cast<int32_t>(px & 15), fy = static_cast<int32_t>(py & 15);
    int64_t top = yi, bottom = yi + 1;
    if (yi < 0) top = bottom = 0;
    else if (yi >= p.height - 1) top = bottom = p.height - 1;
    auto across = [&](int64_t row) -> int32_t {
        const uint8_t* s = p.base + static_cast<ptrdiff_t>(p.step) * row;
        if (xi < 0) return 16 * s[0];
        if (xi >= p.width - 1) return 16 * s[p.width - 1];
        return 16 * s[xi] + fx * (s[xi + 1] - s[xi]);
    };
    const int32_t t = across(top), b = across(bottom);
    return static_cast<uint8_t>((16 * t + rounding + fy * (b - t)) >> 8);
}

// The same interpolation in 16-bit lanes, for the vector kernels. The byte
// pairs (s[x], s[x + 1]) of a row, one per 16-bit lane, times the byte weights
// (16 - fx, fx) give T or B (0..4080); the weights come from fx (0..16) in
// 16-bit lanes as 16 - fx + 256 fx.
inline __m128i ownAcross16th(__m128i pairs, __m128i xWeights) { return _mm_maddubs_epi16(pairs, xWeights); }
inline __m128i ownPairWeights16th(__m128i fx) {
    return _mm_add_epi16(_mm_mullo_epi16(fx, _mm_set1_epi16(255)), _mm_set1_epi16(16));
}
// (16 - fy) T + fy B + R >> 8 from the weights 16 - fy and fy: at most
// 16 * 4080 + 128 = 65408 before the shift, so exact in unsigned 16-bit lanes.
inline __m128i ownBlend16th(__m128i t, __m128i b, __m128i topWeight, __m128i bottomWeight, __m128i rounding) {
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(t, topWeight), _mm_mullo_epi16(b, bottomWeight));
    return _mm_srli_epi16(_mm_add_epi16(sum, rounding), 8);
}

// The first n (1..16) bytes of v at d.
inline void ownStoreFirst_8u(uint8_t* d, __m128i v, int32_t n) {
    if (n == 16) return _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
    if (n == 8) return _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
    alignas(16) uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), v);
    std::memcpy(d, bytes, static_cast<size_t>(n));
}

// ---- Kernels (warp_affine.cpp, warp_perspective.cpp, warp_translate.cpp) ----
// Each writes exactly the w x h destination block(s); a rectangle of width or
// height below 1 writes nothing. The chroma forms read both chroma planes at
// the same positions.

void ownWarpLumaAffine_MPEG4_8u_C1R(const Mpeg4WarpSpec& spec, const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst,
                                    int32_t dstStep, const RoiRect& rect);
void ownWarpChromaAffine_MPEG4_8u_P2R(const Mpeg4WarpSpec& spec, const uint8_t* pSrc1, int32_t srcStep1,
                                      const uint8_t* pSrc2, int32_t srcStep2, uint8_t* pDst1, int32_t dstStep1,
                                      uint8_t* pDst2, int32_t dstStep2, const RoiRect& rect);
void ownWarpLumaPerspective_MPEG4_8u_C1R(const Mpeg4WarpSpec& spec, const uint8_t* pSrc, int32_t srcStep,
                                         uint8_t* pDst, int32_t dstStep, const RoiRect& rect);
void ownWarpChromaPerspective_MPEG4_8u_P2R(const Mpeg4WarpSpec& spec, const uint8_t* pSrc1, int32_t srcStep1,
                                           const uint8_t* pSrc2, int32_t srcStep2, uint8_t* pDst1, int32_t dstStep1,
                                           uint8_t* pDst2, int32_t dstStep2, const RoiRect& rect);

// The w x h block whose sample (c, k) is the interpolation of the plane at
// (16 (x + c) + fx, 16 (y + k) + fy), fx and fy in 0..15, with rounding term R.
// Serves the one-point translations (luma with R = 128 - roundingControl,
// which gives the half-sample formulas at fx, fy of 0 or 8; chroma with
// bilinearRound) and, at fx = fy = 0, the clamped copy of n = 0.
void ownWarpTranslate_MPEG4_8u_C1R(const WarpPlane& src, uint8_t* pDst, int32_t dstStep, int32_t w, int32_t h,
                                   int64_t x, int64_t y, int32_t fx, int32_t fy, int32_t rounding);

// The global motion vector of an affine record (n = 2, 3) before clipping,
// each component saturated to the 32-bit range.
void ownCalcGlobalMVAffine_MPEG4(const Mpeg4WarpSpec& spec, int32_t x, int32_t y, int32_t* pMvX, int32_t* pMvY);

}  // namespace qev
