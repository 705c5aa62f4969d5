// Affine warping kernels (two and three warping points), luma and chroma.
//
// Every sample's position is a numerator, linear in the sample's column and
// row, shifted right and cut to the model's 1/s grid. The block's start
// numerator is formed exactly in 128 bits. When the numerators at the block's
// four corners fit in 32 bits, so do all of the block's (they are linear), and
// eight samples at a time run in 32-bit lanes: positions clamped into the
// plane, the four neighbours gathered as two byte pairs, the blend in 16-bit
// lanes. Otherwise, and for planes one sample wide or high, a scalar walk in
// 128 bits gives the same samples.
#include <smmintrin.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "frame/common.h"
#include "frame/simd.h"
#include "mpeg4/warp_record.h"

namespace qev {
namespace {

using i128 = __int128;

// Numerator of the sample at column c, row k of the block: start + c col + k row.
struct Numerators {
    i128 start, col, row;
};

struct AffineBlock {
    Numerators f, g;
    int32_t shift;    // numerator >> shift is the position in 1/16 sample ...
    int32_t gridMask; // ... with the bits below the 1/s grid cleared by this mask
    int32_t w, h;
};

template <int Planes>
struct PlaneSet {
    WarpPlane src[Planes];
    uint8_t* dst[Planes];
    int32_t dstStep[Planes];
};

bool cornersFit(const Numerators& n, int32_t w, int32_t h) {
    const i128 right = i128{w - 1} * n.col, down = i128{h - 1} * n.row;
    return ownFitsInt32(n.start) && ownFitsInt32(n.start + right) && ownFitsInt32(n.start + down) && ownFitsInt32(n.start + right + down);
}

// A position from a wide numerator, clamped to [-16, 16 size]: the
// interpolation gives the same sample there as anywhere beyond.
int64_t widePosition(i128 numerator, const AffineBlock& b, int32_t size) {
    const i128 p = (numerator >> b.shift) & b.gridMask;
    return static_cast<int64_t>(std::clamp<i128>(p, -16, i128{16} * size));
}

template <int Planes>
void warpScalar(const PlaneSet<Planes>& set, const AffineBlock& b, int32_t rounding) {
    const WarpPlane& geometry = set.src[0];
    for (int32_t k = 0; k < b.h; ++k) {
        i128 nf = b.f.start + k * b.f.row, ng = b.g.start + k * b.g.row;
        for (int32_t c = 0; c < b.w; ++c, nf += b.f.col, ng += b.g.col) {
            const int64_t px = widePosition(nf, b, geometry.width), py = widePosition(ng, b, geometry.height);
            for (int p = 0; p < Planes; ++p)
                rowAt(set.dst[p], set.dstStep[p], k)[c] = ownInterpolate16th_8u(set.src[p], px, py, rounding);
        }
    }
}

// 32-bit lanes (0, 1, 2, 3) times a step, and four times the step, wrapping:
// the sums they enter are exact wherever they belong to a real sample.
__m128i laneOffsets(i128 step) {
    const uint32_t s = static_cast<uint32_t>(step);
    return _mm_setr_epi32(0, static_cast<int32_t>(s), static_cast<int32_t>(2 * s), static_cast<int32_t>(3 * s));
}
__m128i fourSteps(i128 step) { return _mm_set1_epi32(static_cast<int32_t>(4 * static_cast<uint32_t>(step))); }

// One axis of eight positions: the gathered index (0 .. size - 2) and the
// weight of its right (lower) neighbour (0 .. 16).
struct Axis {
    __m128i count, mask, hi, maxIndex;
    explicit Axis(const AffineBlock& b, int32_t size)
        : count(_mm_cvtsi32_si128(b.shift)), mask(_mm_set1_epi32(b.gridMask)),
          hi(_mm_set1_epi32(static_cast<int32_t>(std::min<int64_t>(16 * (int64_t{size} - 1),
                                                                    std::numeric_limits<int32_t>::max())))),
          maxIndex(_mm_set1_epi32(size - 2)) {}

    // Numerators of four samples to their indices and the 32-bit weights.
    __m128i split(__m128i numerators, __m128i& index) const {
        __m128i p = _mm_and_si128(_mm_sra_epi32(numerators, count), mask);
        p = _mm_min_epi32(_mm_max_epi32(p, _mm_setzero_si128()), hi);
        index = _mm_min_epi32(_mm_srai_epi32(p, 4), maxIndex);
        return _mm_sub_epi32(p, _mm_slli_epi32(index, 4));
    }
};

// Eight samples from their gathered byte pairs, xw the byte weights, fy the
// lower rows' weights; the bytes in the low half.
__m128i blend8(__m128i top, __m128i bottom, __m128i xw, __m128i fy, __m128i rounding) {
    const __m128i v = ownBlend16th(ownAcross16th(top, xw), ownAcross16th(bottom, xw),
                                   _mm_sub_epi16(_mm_set1_epi16(16), fy), fy, rounding);
    return _mm_packus_epi16(v, v);
}

// The byte pairs (s[x], s[x + 1]) at eight offsets from a row, one 16-bit
// lane each, inserted straight from the plane in two independent chains.
template <typename Offset, int... I>
[[gnu::always_inline]] inline __m128i gatherPairs(const uint8_t* row, const Offset* off,
                                                  std::integer_sequence<int, I...>) {
    __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
    ((even = _mm_insert_epi16(even, simd::loadU16(row + off[2 * I]), 2 * I)), ...);
    ((odd = _mm_insert_epi16(odd, simd::loadU16(row + off[2 * I + 1]), 2 * I + 1)), ...);
    return _mm_or_si128(even, odd);
}

// The offsets y step + x of eight samples (indices in xi0, yi0 for the first
// four, xi1, yi1 for the others): in 32-bit lanes when the plane's extent
// fits them (Narrow), else in 64 bits.
template <bool Narrow>
struct Offsets {
    using Type = std::conditional_t<Narrow, int32_t, ptrdiff_t>;
    alignas(16) Type at[8];
    Offsets(int32_t step, __m128i xi0, __m128i yi0, __m128i xi1, __m128i yi1) {
        if constexpr (Narrow) {
            const __m128i s = _mm_set1_epi32(step);
            _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi32(_mm_mullo_epi32(yi0, s), xi0));
            _mm_store_si128(reinterpret_cast<__m128i*>(at + 4), _mm_add_epi32(_mm_mullo_epi32(yi1, s), xi1));
        } else {
            alignas(16) int32_t x[8], y[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(x), xi0);
            _mm_store_si128(reinterpret_cast<__m128i*>(x + 4), xi1);
            _mm_store_si128(reinterpret_cast<__m128i*>(y), yi0);
            _mm_store_si128(reinterpret_cast<__m128i*>(y + 4), yi1);
            for (int i = 0; i < 8; ++i) at[i] = static_cast<ptrdiff_t>(step) * y[i] + x[i];
        }
    }
};

template <int Planes, bool Narrow>
void warpLanes(const PlaneSet<Planes>& set, const AffineBlock& b, int32_t rounding) {
    const Axis ax(b, set.src[0].width), ay(b, set.src[0].height);
    const __m128i laneF = laneOffsets(b.f.col), laneG = laneOffsets(b.g.col);
    const __m128i stepF = fourSteps(b.f.col), stepG = fourSteps(b.g.col);
    const __m128i round16 = _mm_set1_epi16(static_cast<int16_t>(rounding));
    uint32_t rowF = static_cast<uint32_t>(b.f.start), rowG = static_cast<uint32_t>(b.g.start);
    const uint32_t rowStepF = static_cast<uint32_t>(b.f.row), rowStepG = static_cast<uint32_t>(b.g.row);
    for (int32_t k = 0; k < b.h; ++k, rowF += rowStepF, rowG += rowStepG) {
        __m128i nf = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(rowF)), laneF);
        __m128i ng = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(rowG)), laneG);
        for (int32_t c = 0; c < b.w; c += 8) {
            const __m128i nf4 = _mm_add_epi32(nf, stepF), ng4 = _mm_add_epi32(ng, stepG);
            __m128i xi0, xi1, yi0, yi1;
            const __m128i fx = _mm_packs_epi32(ax.split(nf, xi0), ax.split(nf4, xi1));
            const __m128i fy = _mm_packs_epi32(ay.split(ng, yi0), ay.split(ng4, yi1));
            const __m128i xw = ownPairWeights16th(fx);
            const int32_t n = std::min(8, b.w - c);
            for (int p = 0; p < Planes; ++p) {
                const WarpPlane& src = set.src[p];
                const Offsets<Narrow> off(src.step, xi0, yi0, xi1, yi1);
                constexpr auto lanes = std::make_integer_sequence<int, 4>{};
                const __m128i top = gatherPairs(src.base, off.at, lanes);
                const __m128i bottom = gatherPairs(src.base + src.step, off.at, lanes);
                const __m128i v = blend8(top, bottom, xw, fy, round16);
                ownStoreFirst_8u(rowAt(set.dst[p], set.dstStep[p], k) + c, v, n);
            }
            nf = _mm_add_epi32(nf4, stepF);
            ng = _mm_add_epi32(ng4, stepG);
        }
    }
}

// Whether every offset y step + x inside the plane fits in 32 bits.
bool extentFits32(const WarpPlane& p) {
    return (p.step < 0 ? -int64_t{p.step} : int64_t{p.step}) * (p.height - 1) + p.width <=
           std::numeric_limits<int32_t>::max();
}

template <int Planes>
void warpAffine(const PlaneSet<Planes>& set, const AffineBlock& b, int32_t rounding) {
    if (b.w < 1 || b.h < 1) return;
    const WarpPlane& geometry = set.src[0];
    if (geometry.width < 2 || geometry.height < 2 || !cornersFit(b.f, b.w, b.h) || !cornersFit(b.g, b.w, b.h))
        return warpScalar(set, b, rounding);
    bool narrow = true;
    for (const WarpPlane& p : set.src) narrow = narrow && extentFits32(p);
    if (narrow)
        warpLanes<Planes, true>(set, b, rounding);
    else
        warpLanes<Planes, false>(set, b, rounding);
}

}  // namespace

void ownWarpLumaAffine_MPEG4_8u_C1R(const Mpeg4WarpSpec& spec, const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst,
                                    int32_t dstStep, const RoiRect& rect) {
    const int32_t rho = 3 - spec.accuracy, shift = spec.affineShift - rho;
    const RoiRect& sprite = spec.spriteRect;
    const i128 u = i128{rect.x} - spec.vopX, v = i128{rect.y} - spec.vopY, scale = i128{1} << shift;
    const AffineBlock b{
        {(spec.rI0 - i128{16} * sprite.x) * scale + spec.fColStep * u + spec.fRowStep * v + spec.affineRound,
         spec.fColStep, spec.fRowStep},
        {(spec.rJ0 - i128{16} * sprite.y) * scale + spec.gColStep * u + spec.gRowStep * v + spec.affineRound,
         spec.gColStep, spec.gRowStep},
        shift, -(1 << rho), rect.width, rect.height};
    warpAffine(PlaneSet<1>{{{pSrc, srcStep, sprite.width, sprite.height}}, {pDst}, {dstStep}}, b,
               spec.bilinearRound);
}

void ownWarpChromaAffine_MPEG4_8u_P2R(const Mpeg4WarpSpec& spec, const uint8_t* pSrc1, int32_t srcStep1,
                                      const uint8_t* pSrc2, int32_t srcStep2, uint8_t* pDst1, int32_t dstStep1,
                                      uint8_t* pDst2, int32_t dstStep2, const RoiRect& rect) {
    // A chroma sample ic lies at luma 2 ic + 1/2: u and v are twice its offset
    // from the VOP origin, and each chroma sample moves u by 4.
    const int32_t rho = 3 - spec.accuracy, shift = spec.affineShift + 2 - rho;
    const RoiRect& chroma = spec.chromaSpriteRect;
    const i128 u = 4 * i128{rect.x} - 2 * i128{spec.vopX} + 1, v = 4 * i128{rect.y} - 2 * i128{spec.vopY} + 1;
    const i128 scale = i128{1} << shift, bias = i128{2} << spec.affineShift;
    const AffineBlock b{{spec.fColStep * u + spec.fRowStep * v + (2 * i128{spec.rI0} - 16) * spec.affineDenom + bias -
                             i128{16} * chroma.x * scale,
                         4 * i128{spec.fColStep}, 4 * i128{spec.fRowStep}},
                        {spec.gColStep * u + spec.gRowStep * v + (2 * i128{spec.rJ0} - 16) * spec.affineDenom + bias -
                             i128{16} * chroma.y * scale,
                         4 * i128{spec.gColStep}, 4 * i128{spec.gRowStep}},
                        shift, -(1 << rho), rect.width, rect.height};
    warpAffine(PlaneSet<2>{{{pSrc1, srcStep1, chroma.width, chroma.height}, {pSrc2, srcStep2, chroma.width, chroma.height}},
                           {pDst1, pDst2},
                           {dstStep1, dstStep2}},
               b, spec.bilinearRound);
}

}  // namespace qev
