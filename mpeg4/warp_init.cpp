// The MPEG-4 warping record: its size, Init and the global motion vector.
//
// Init sets the model up in 128-bit integers: the corner and virtual sprite
// points, D, g and h, the steps and the translations are exact for every
// 32-bit input (the widest, g, stays below 2^110), so that a model either
// fits the record's fields exactly or is refused before anything is written.
#include <smmintrin.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include "mpeg4/warp_record.h"
#include "qevvc/mpeg4_warp.h"

namespace qev {
namespace {

using i128 = __int128;

// N // d for d > 0: rounded to nearest, halves away from zero.
constexpr i128 divRound(i128 n, i128 d) { return (n >= 0 ? n + (d >> 1) : n - (d >> 1)) / d; }

// The smallest power of two not below v (v >= 1) and its logarithm.
struct PowerOfTwo {
    i128 value;
    int32_t log2;
};
constexpr PowerOfTwo ceilPowerOfTwo(int32_t v) {
    PowerOfTwo p{1, 0};
    while (p.value < v) {
        p.value *= 2;
        ++p.log2;
    }
    return p;
}

constexpr i128 pow2(int32_t e) { return i128{1} << e; }

struct Rect128 {
    i128 x, y, w, h;
    explicit Rect128(const RoiRect& r) : x(r.x), y(r.y), w(r.width), h(r.height) {}
};

// The one- to three-point model: translations and, for n = 2, 3, the steps.
struct AffineModel {
    i128 rI0, rJ0, chromaTx, chromaTy;
    i128 fColStep = 0, gColStep = 0, fRowStep = 0, gRowStep = 0;
    int32_t affineShift = 0;
    i128 affineDenom = 1;

    bool fits() const {
        const i128 values[] = {rI0, rJ0, chromaTx, chromaTy, affineDenom, pow2(affineShift) >> 1,
                               4 * fColStep, 4 * gColStep, 4 * fRowStep, 4 * gRowStep};
        return std::all_of(std::begin(values), std::end(values), ownFitsInt32);
    }
};

// Half of a one-point luma translation tx (1/s sample) for chroma: rounded
// up for static sprites, toward the odd neighbour for GMC.
i128 chromaHalf(i128 tx, bool staticSprite) { return staticSprite ? (tx + 1) >> 1 : (tx >> 1) | (tx & 1); }

AffineModel affineModel(const int32_t* du, const int32_t* dv, int32_t n, bool staticSprite, int32_t accuracy,
                        const Rect128& vop) {
    const int32_t rho = 3 - accuracy;
    AffineModel m{};
    m.rI0 = 16 * vop.x + 8 * i128{du[0]};
    m.rJ0 = 16 * vop.y + 8 * i128{dv[0]};
    m.chromaTx = chromaHalf(m.rI0 >> rho, staticSprite) * pow2(rho);
    m.chromaTy = chromaHalf(m.rJ0 >> rho, staticSprite) * pow2(rho);
    if (n == 1) return m;

    // The virtual points W' (and H') samples from the origin.
    const PowerOfTwo wp = ceilPowerOfTwo(static_cast<int32_t>(vop.w));
    const i128 i1v = 16 * (vop.x + wp.value) + divRound((vop.w - wp.value) * 8 * du[0] + wp.value * 8 * (i128{du[0]} + du[1]), vop.w);
    const i128 j1v = 16 * vop.y + divRound((vop.w - wp.value) * 8 * dv[0] + wp.value * 8 * (i128{dv[0]} + dv[1]), vop.w);
    m.fColStep = i1v - m.rI0;
    m.gColStep = j1v - m.rJ0;
    m.affineShift = wp.log2 + rho;
    m.affineDenom = wp.value;
    if (n == 2) {
        m.fRowStep = m.rJ0 - j1v;
        m.gRowStep = i1v - m.rI0;
        return m;
    }
    const PowerOfTwo hp = ceilPowerOfTwo(static_cast<int32_t>(vop.h));
    const i128 i2v = 16 * vop.x + divRound((vop.h - hp.value) * 8 * du[0] + hp.value * 8 * (i128{du[0]} + du[2]), vop.h);
    const i128 j2v = 16 * (vop.y + hp.value) + divRound((vop.h - hp.value) * 8 * dv[0] + hp.value * 8 * (i128{dv[0]} + dv[2]), vop.h);
    m.fRowStep = i2v - m.rI0;
    m.gRowStep = j2v - m.rJ0;
    // The smaller side is scaled up to the larger: the same positions as
    // multiplying both by W' and H', with a shift that stays small.
    if (wp.log2 >= hp.log2) {
        m.fRowStep *= pow2(wp.log2 - hp.log2);
        m.gRowStep *= pow2(wp.log2 - hp.log2);
    } else {
        m.fColStep *= pow2(hp.log2 - wp.log2);
        m.gColStep *= pow2(hp.log2 - wp.log2);
        m.affineShift = hp.log2 + rho;
        m.affineDenom = hp.value;
    }
    return m;
}

// The perspective coefficients a, b, c, d, e, f, g, h, D, D W H: D, g and h
// exact, the rest in double from them, left to right.
void perspectiveCoeffs(const int32_t* du, const int32_t* dv, int32_t accuracy, const Rect128& vop, double out[10]) {
    const i128 m = pow2(accuracy);
    const i128 i0 = (2 * vop.x + du[0]) * m, j0 = (2 * vop.y + dv[0]) * m;
    const i128 i1 = (2 * (vop.x + vop.w) + du[0] + du[1]) * m, j1 = (2 * vop.y + dv[0] + dv[1]) * m;
    const i128 i2 = (2 * vop.x + du[0] + du[2]) * m, j2 = (2 * (vop.y + vop.h) + dv[0] + dv[2]) * m;
    const i128 i3 = (2 * (vop.x + vop.w) + i128{du[0]} + du[1] + du[2] + du[3]) * m;
    const i128 j3 = (2 * (vop.y + vop.h) + i128{dv[0]} + dv[1] + dv[2] + dv[3]) * m;
    const i128 D = (i1 - i3) * (j2 - j3) - (i2 - i3) * (j1 - j3);
    const i128 g = ((i0 - i1 - i2 + i3) * (j2 - j3) - (i2 - i3) * (j0 - j1 - j2 + j3)) * vop.h;
    const i128 h = ((j0 - j1 - j2 + j3) * (i1 - i3) - (i0 - i1 - i2 + i3) * (j1 - j3)) * vop.w;
    auto d = [](i128 v) { return static_cast<double>(v); };
    const double W = d(vop.w), H = d(vop.h), Dd = d(D), gd = d(g), hd = d(h);
    out[0] = d(i1) * gd + (d(i1 - i0) * Dd) * H;
    out[1] = d(i2) * hd + (d(i2 - i0) * Dd) * W;
    out[2] = ((d(i0) * Dd) * W) * H;
    out[3] = d(j1) * gd + (d(j1 - j0) * Dd) * H;
    out[4] = d(j2) * hd + (d(j2 - j0) * Dd) * W;
    out[5] = ((d(j0) * Dd) * W) * H;
    out[6] = gd;
    out[7] = hd;
    out[8] = Dd;
    out[9] = (Dd * W) * H;
}

void fillVector(int32_t (&v)[4], int32_t a, int32_t b, int32_t c, int32_t d) {
    v[0] = a;
    v[1] = b;
    v[2] = c;
    v[3] = d;
}

void storeAffine(Mpeg4WarpSpec& spec, const AffineModel& m, int32_t n, int32_t accuracy) {
    spec.rI0 = static_cast<int32_t>(m.rI0);
    spec.rJ0 = static_cast<int32_t>(m.rJ0);
    spec.chromaTx = static_cast<int32_t>(m.chromaTx);
    spec.chromaTy = static_cast<int32_t>(m.chromaTy);
    if (n == 1) return;
    const int32_t fc = static_cast<int32_t>(m.fColStep), gc = static_cast<int32_t>(m.gColStep);
    const int32_t fr = static_cast<int32_t>(m.fRowStep), gr = static_cast<int32_t>(m.gRowStep);
    spec.fColStep = fc;
    spec.gColStep = gc;
    spec.fRowStep = fr;
    spec.gRowStep = gr;
    fillVector(spec.fRowStepV, fr, fr, fr, fr);
    fillVector(spec.gRowStepV, gr, gr, gr, gr);
    fillVector(spec.fColStep4V, 4 * fc, 4 * fc, 4 * fc, 4 * fc);
    fillVector(spec.gColStep4V, 4 * gc, 4 * gc, 4 * gc, 4 * gc);
    fillVector(spec.fColLaneV, 0, fc, 2 * fc, 3 * fc);
    fillVector(spec.gColLaneV, 0, gc, 2 * gc, 3 * gc);
    spec.affineShift = m.affineShift;
    spec.affineRound = m.affineShift == 0 ? 0 : static_cast<int32_t>(pow2(m.affineShift - 1));
    spec.affineDenom = static_cast<int32_t>(m.affineDenom);
    spec.mbOffsetSum = (120 << (accuracy + 1)) << 4;
}

// ---- Global motion vector ----

// The numerator of the sample at column c, row k of a macroblock is
// n00 + c col + k row. The steps are below 2^29 in magnitude (four of them fit
// a record field) and the macroblock's position is a 32-bit value, so every
// numerator fits in 64 bits.

// A lane's sum of (numerator >> shift) over its 64 terms, in 64 bits.
int64_t laneTotal(__m128i acc) {
    const __m128i wide = _mm_add_epi64(_mm_cvtepi32_epi64(acc), _mm_cvtepi32_epi64(_mm_unpackhi_epi64(acc, acc)));
    return _mm_cvtsi128_si64(wide) + _mm_extract_epi64(wide, 1);
}

// The sums over the macroblock of (numerator >> shift) of both components, in
// the record's four lanes: per row, the lanes of columns 0..3 are the row's
// numerator plus the lane vector, each further four columns add the
// four-column step. The caller has checked that every numerator and every
// lane's sum fit in 32 bits; the additions wrap in the lanes, which for the
// numerators of real samples is exact.
void laneSums(const Mpeg4WarpSpec& spec, int32_t f00, int32_t g00, int64_t& sumF, int64_t& sumG) {
    auto load = [](const int32_t (&v)[4]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(v)); };
    const __m128i count = _mm_cvtsi32_si128(spec.affineShift);
    const __m128i fCol4 = load(spec.fColStep4V), gCol4 = load(spec.gColStep4V);
    const __m128i fRow = load(spec.fRowStepV), gRow = load(spec.gRowStepV);
    __m128i rowF = _mm_add_epi32(_mm_set1_epi32(f00), load(spec.fColLaneV));
    __m128i rowG = _mm_add_epi32(_mm_set1_epi32(g00), load(spec.gColLaneV));
    __m128i accF = _mm_setzero_si128(), accG = _mm_setzero_si128();
    auto row = [&count](__m128i a0, __m128i col4) {
        const __m128i a1 = _mm_add_epi32(a0, col4), a2 = _mm_add_epi32(a1, col4), a3 = _mm_add_epi32(a2, col4);
        return _mm_add_epi32(_mm_add_epi32(_mm_sra_epi32(a0, count), _mm_sra_epi32(a1, count)),
                             _mm_add_epi32(_mm_sra_epi32(a2, count), _mm_sra_epi32(a3, count)));
    };
    for (int32_t k = 0; k < 16; ++k) {
        accF = _mm_add_epi32(accF, row(rowF, fCol4));
        accG = _mm_add_epi32(accG, row(rowG, gCol4));
        rowF = _mm_add_epi32(rowF, fRow);
        rowG = _mm_add_epi32(rowG, gRow);
    }
    sumF = laneTotal(accF);
    sumG = laneTotal(accG);
}

// The same sum term by term, in 128 bits.
i128 wideSum(int64_t n00, int64_t col, int64_t row, int32_t shift) {
    i128 sum = 0;
    for (int32_t k = 0; k < 16; ++k)
        for (int32_t c = 0; c < 16; ++c) sum += (n00 + c * col + k * row) >> shift;
    return sum;
}

// The largest magnitude of n00 + c col + k row over the macroblock (at a corner).
int64_t largestNumerator(int64_t n00, int64_t col, int64_t row) {
    int64_t largest = 0;
    for (int64_t v : {n00, n00 + 15 * col, n00 + 15 * row, n00 + 15 * (col + row)})
        largest = std::max(largest, v < 0 ? -v : v);
    return largest;
}

// The mean of a sum over 256 samples in 1/s sample, in 2^-K units of a sample
// times 256 s: rounded to nearest, halves away from zero, saturated.
int32_t roundedMean(i128 sum, int32_t k) {
    const i128 half = pow2(k - 1);
    const i128 v = (sum < 0 ? sum + half - 1 : sum + half) >> k;
    return static_cast<int32_t>(std::clamp<i128>(v, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));
}

}  // namespace

void ownCalcGlobalMVAffine_MPEG4(const Mpeg4WarpSpec& spec, int32_t x, int32_t y, int32_t* pMvX, int32_t* pMvY) {
    const int32_t shift = spec.affineShift, rho = 3 - spec.accuracy;
    const int64_t fc = spec.fColStep, fr = spec.fRowStep, gc = spec.gColStep, gr = spec.gRowStep;
    const int64_t f00 = fc * x + fr * y + spec.affineRound, g00 = gc * x + gr * y + spec.affineRound;
    // The lanes are exact when the corner numerators fit in 32 bits and so do
    // 64 shifted numerators of the largest magnitude.
    const int64_t largest = std::max(largestNumerator(f00, fc, fr), largestNumerator(g00, gc, gr));
    i128 sumF, sumG;
    if (largest <= std::numeric_limits<int32_t>::max() &&
        64 * ((largest >> shift) + 1) <= std::numeric_limits<int32_t>::max()) {
        int64_t laneF, laneG;
        laneSums(spec, static_cast<int32_t>(f00), static_cast<int32_t>(g00), laneF, laneG);
        sumF = laneF;
        sumG = laneG;
    } else {
        sumF = wideSum(f00, fc, fr, shift);
        sumG = wideSum(g00, gc, gr, shift);
    }
    const int64_t s = int64_t{2} << spec.accuracy;
    sumF += 256 * ((int64_t{spec.rI0} >> rho) - s * x) - spec.mbOffsetSum;
    sumG += 256 * ((int64_t{spec.rJ0} >> rho) - s * y) - spec.mbOffsetSum;
    const int32_t k = spec.accuracy + 8 - spec.quarterSample;
    *pMvX = roundedMean(sumF, k);
    *pMvY = roundedMean(sumG, k);
}

namespace impl {

StatusCode qeviWarpGetSize_MPEG4(int32_t* pSpecSize) {
    if (pSpecSize == nullptr) return QEV_ERR_NULL_PTR;
    *pSpecSize = kMpeg4WarpSpecBytes;
    return QEV_OK;
}

StatusCode qeviWarpInit_MPEG4(uint8_t* pSpec, const int32_t* pDU, const int32_t* pDV, int32_t numWarpingPoints,
                              int32_t spriteType, int32_t warpingAccuracy, int32_t roundingType,
                              int32_t quarterSample, int32_t fcode, const RoiRect* pSpriteRect,
                              const RoiRect* pVopRect) {
    const int32_t n = numWarpingPoints, accuracy = warpingAccuracy;
    if (pSpec == nullptr || pSpriteRect == nullptr || pVopRect == nullptr) return QEV_ERR_NULL_PTR;
    if (n < 0 || n > 4) return QEV_ERR_RANGE;
    if (n == 4 && spriteType != 1) return QEV_ERR_RANGE;
    if (accuracy < 0 || accuracy > 3) return QEV_ERR_RANGE;
    if (fcode < 1 || fcode > 7) return QEV_ERR_RANGE;
    const RoiRect sprite = *pSpriteRect, vopRect = *pVopRect;
    if (sprite.width < 1 || sprite.height < 1 || vopRect.width < 1 || vopRect.height < 1) return QEV_ERR_SIZE;
    if (n >= 1 && (pDU == nullptr || pDV == nullptr)) return QEV_ERR_NULL_PTR;

    const bool staticSprite = spriteType == 1;
    const Rect128 vop(vopRect);
    AffineModel affine{};
    if (n >= 1 && n <= 3) {
        affine = affineModel(pDU, pDV, n, staticSprite, accuracy, vop);
        if (!affine.fits()) return QEV_ERR_RANGE;
    }

    Mpeg4WarpSpec& spec = *ownSpecAt<Mpeg4WarpSpec>(pSpec);
    std::memcpy(spec.warpTag, kWarpTag, 4);
    spec.numWarpingPoints = n;
    spec.accuracy = accuracy;
    spec.mvMin = -(16 << fcode);
    spec.mvMax = (16 << fcode) - 1;
    spec.spriteRect = sprite;
    spec.chromaSpriteRect = RoiRect{sprite.x / 2, sprite.y / 2, static_cast<int32_t>((int64_t{sprite.width} + 1) >> 1),
                                    static_cast<int32_t>((int64_t{sprite.height} + 1) >> 1)};
    spec.vopX = vopRect.x;
    spec.vopY = vopRect.y;
    if (n == 0) return QEV_OK;

    spec.roundingControl = staticSprite ? 0 : (roundingType != 0 ? 1 : 0);
    spec.bilinearRound = 128 - (spec.roundingControl << (3 - accuracy));
    spec.quarterSample = quarterSample != 0 ? 1 : 0;
    if (n == 4) {
        perspectiveCoeffs(pDU, pDV, accuracy, vop, spec.perspCoeffs);
        return QEV_OK;
    }
    storeAffine(spec, affine, n, accuracy);
    return QEV_OK;
}

StatusCode qeviCalcGlobalMV_MPEG4(int32_t xOffset, int32_t yOffset, int16_t* pGMV, const uint8_t* pSpec) {
    if (pSpec == nullptr || pGMV == nullptr) return QEV_ERR_NULL_PTR;
    const Mpeg4WarpSpec* spec = ownTaggedWarpSpec(pSpec);
    if (spec == nullptr || spec->numWarpingPoints < 0 || spec->numWarpingPoints > 3) return QEV_ERR_CONTEXT;
    int32_t mv[2] = {0, 0};
    switch (spec->numWarpingPoints) {
        case 0:
            pGMV[0] = pGMV[1] = 0;
            return QEV_OK;
        case 1:
            mv[0] = spec->rI0 >> (3 - spec->quarterSample);
            mv[1] = spec->rJ0 >> (3 - spec->quarterSample);
            break;
        default: ownCalcGlobalMVAffine_MPEG4(*spec, xOffset, yOffset, &mv[0], &mv[1]); break;
    }
    pGMV[0] = static_cast<int16_t>(std::clamp(mv[0], spec->mvMin, spec->mvMax));
    pGMV[1] = static_cast<int16_t>(std::clamp(mv[1], spec->mvMin, spec->mvMax));
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
