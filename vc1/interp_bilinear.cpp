// VC-1 quarter-sample bilinear interpolation of one channel and of interleaved
// U/V pairs: out = ((4-dx)(4-dy) a + dx (4-dy) b + (4-dx) dy c + dx dy d + 8 - r) >> 4.
//
// Each size has two tables. Whole and half positions (dx, dy both even) go
// through an 8-entry table indexed dy + 2 dx + r, whose kernels have the
// rounding built in: the half-sample block copies of the generic motion
// compensation where one of the size exists, else the same row predictor with
// U/V neighbours 2 bytes apart. Positions with an odd offset go through a
// 16-entry table indexed dy + 4 dx whose kernels take r.
//
// The quarter kernels weigh byte pairs with pmaddubsw: every weight is 0..16
// and a pair sum at most 16 x 255, so the 16-bit sums are exact, and nothing is
// rounded before the final shift. A zero weight's samples are never read.
#include <smmintrin.h>
#include <tmmintrin.h>

#include <array>
#include <utility>

#include "frame/simd.h"
#include "mc/halfpel_kernels.h"
#include "vc1/interp_kernels.h"

namespace qev {
namespace {

// (pSrc, srcStep, pDst, dstStep, rounding): rounding 0 is r = 0, any other
// value r = 1. Returns QEV_OK, so that a dispatcher ends in a jump to it.
using QuarterKernel = StatusCode (*)(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                     int32_t rounding);

// Whole- and half-sample kernel of Wb bytes a row (Wb = width x Dist), H rows,
// U/V neighbours Dist bytes apart.
template <int Dist, int Wb, int H, HalfPel Pos, int R>
void ownInterpolateBilinearHalf_VC1_8u(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep) {
    HalfPelRows<Wb, Dist, Pos, R> rows(pSrc, srcStep);
    forRowsInFours<H>([&](int32_t) { return rows.next(); },
                      [&](int32_t y, __m128i v) { simd::storeBytes<Wb>(rowAt(pDst, dstStep, y), v); });
}

// The byte pairs of one source row that the filter weighs, for its Wb bytes:
// two registers for 16 bytes, else one (4 bytes fill its low half).
template <int Wb>
struct Pairs {
    static constexpr int kRegs = Wb == 16 ? 2 : 1;
    __m128i v[kRegs];
};

// (a[i], b[i]) for the Wb bytes of a and b.
template <int Wb>
inline Pairs<Wb> interleave(__m128i a, __m128i b) {
    if constexpr (Wb == 16) return {{_mm_unpacklo_epi8(a, b), _mm_unpackhi_epi8(a, b)}};
    else return {{_mm_unpacklo_epi8(a, b)}};
}

// (s[i], s[i + Dist]): each sample with its right-hand neighbour of the same channel.
template <int Dist, int Wb>
inline Pairs<Wb> pairsAcross(const uint8_t* p) {
    return interleave<Wb>(simd::loadBytes<Wb>(p), simd::loadBytes<Wb>(p + Dist));
}

// 4-byte rows go two to a register: rows y | y+1 in the low | high halves.
template <int Wb>
inline Pairs<Wb> joinRows(const Pairs<Wb>& upper, const Pairs<Wb>& lower) {
    if constexpr (Wb == 4) return {{_mm_unpacklo_epi64(upper.v[0], lower.v[0])}};
    else return upper;
}

// Weights (w0, w1) for pmaddubsw on (a, b) byte pairs.
constexpr int16_t weightPair(int w0, int w1) { return static_cast<int16_t>(w0 | (w1 << 8)); }

// 8 - r in every 16-bit lane.
alignas(16) constexpr int16_t kRoundingBias[2][8] = {{8, 8, 8, 8, 8, 8, 8, 8}, {7, 7, 7, 7, 7, 7, 7, 7}};

// Quarter-position kernel (dx or dy odd), Wb bytes a row, H rows. The 1-D
// positions use the weights scaled to a sum of 16 like the 2-D ones, which
// gives the same values as their reduced forms.
template <int Dist, int Wb, int H, int DX, int DY>
StatusCode ownInterpolateBilinearQuarter_VC1_8u(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                          int32_t rounding) {
    static_assert(((DX | DY) & 1) != 0);
    constexpr int kRegs = Pairs<Wb>::kRegs;
    constexpr int kRows = Wb == 4 ? 2 : 1;  // rows one set of sums covers
    const __m128i bias = _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundingBias[rounding != 0 ? 1 : 0]));
    auto src = [&](int32_t y) { return rowAt(pSrc, srcStep, y); };

    // The 16-bit sums of the next kRows rows, top to bottom, from source row y
    // on; the vertical positions carry the row (or its pairs) below the last
    // output row into the next call.
    int32_t y = 0;
    [[maybe_unused]] Pairs<Wb> upperPairs{};
    [[maybe_unused]] __m128i upperRow{};
    if constexpr (DX != 0 && DY != 0) upperPairs = pairsAcross<Dist, Wb>(src(0));
    else if constexpr (DX == 0) upperRow = simd::loadBytes<Wb>(src(0));
    auto sums = [&]() {
        Pairs<Wb> s;
        if constexpr (DY == 0) {
            const __m128i w = _mm_set1_epi16(weightPair(4 * (4 - DX), 4 * DX));
            Pairs<Wb> p = pairsAcross<Dist, Wb>(src(y));
            if constexpr (Wb == 4) p = joinRows<Wb>(p, pairsAcross<Dist, Wb>(src(y + 1)));
            for (int i = 0; i < kRegs; ++i) s.v[i] = _mm_add_epi16(_mm_maddubs_epi16(p.v[i], w), bias);
        } else if constexpr (DX == 0) {
            // Each row is loaded once and carried down as the next pair's upper row.
            const __m128i w = _mm_set1_epi16(weightPair(4 * (4 - DY), 4 * DY));
            Pairs<Wb> p;
            if constexpr (Wb == 4) {
                const __m128i r1 = simd::load4(src(y + 1)), r2 = simd::load4(src(y + 2));
                p = interleave<Wb>(_mm_unpacklo_epi32(upperRow, r1), _mm_unpacklo_epi32(r1, r2));
                upperRow = r2;
            } else {
                const __m128i lower = simd::loadBytes<Wb>(src(y + 1));
                p = interleave<Wb>(upperRow, lower);
                upperRow = lower;
            }
            for (int i = 0; i < kRegs; ++i) s.v[i] = _mm_add_epi16(_mm_maddubs_epi16(p.v[i], w), bias);
        } else {
            // The pairs of each source row serve two output rows, weighted
            // (4 - dy) for the row below them and dy for the row above.
            const __m128i wUpper = _mm_set1_epi16(weightPair((4 - DX) * (4 - DY), DX * (4 - DY)));
            const __m128i wLower = _mm_set1_epi16(weightPair((4 - DX) * DY, DX * DY));
            Pairs<Wb> top = upperPairs, bottom;
            if constexpr (Wb == 4) {
                const Pairs<Wb> mid = pairsAcross<Dist, Wb>(src(y + 1));
                upperPairs = pairsAcross<Dist, Wb>(src(y + 2));
                top = joinRows<Wb>(top, mid);
                bottom = joinRows<Wb>(mid, upperPairs);
            } else {
                upperPairs = pairsAcross<Dist, Wb>(src(y + 1));
                bottom = upperPairs;
            }
            for (int i = 0; i < kRegs; ++i)
                s.v[i] = _mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(top.v[i], wUpper), bias),
                                       _mm_maddubs_epi16(bottom.v[i], wLower));
        }
        y += kRows;
        for (int i = 0; i < kRegs; ++i) s.v[i] = _mm_srli_epi16(s.v[i], 4);
        return s;
    };

    // Sixteen result bytes at a time: one 16-byte row, two 8-byte rows or four 4-byte rows.
    constexpr int kRowsPerStore = 16 / Wb;
#pragma GCC unroll 4
    for (int32_t row = 0; row < H; row += kRowsPerStore) {
        __m128i bytes;
        if constexpr (Wb == 16) {
            const Pairs<Wb> a = sums();
            bytes = _mm_packus_epi16(a.v[0], a.v[1]);
        } else {
            const Pairs<Wb> a = sums();
            const Pairs<Wb> b = sums();
            bytes = _mm_packus_epi16(a.v[0], b.v[0]);
        }
        auto out = [&](int r) { return rowAt(pDst, dstStep, row + r); };
        if constexpr (Wb == 16) {
            simd::store16(out(0), bytes);
        } else if constexpr (Wb == 8) {
            simd::store8(out(0), bytes);
            simd::store8(out(1), _mm_unpackhi_epi64(bytes, bytes));
        } else {
            simd::store4(out(0), bytes);
            simd::storeU32(out(1), static_cast<uint32_t>(_mm_extract_epi32(bytes, 1)));
            simd::storeU32(out(2), static_cast<uint32_t>(_mm_extract_epi32(bytes, 2)));
            simd::storeU32(out(3), static_cast<uint32_t>(_mm_extract_epi32(bytes, 3)));
        }
    }
    return QEV_OK;
}

// ---- Tables ----

struct BilinearTables {
    std::array<CopyKernel, 8> wholeHalf;  // dy + 2 dx + r
    std::array<QuarterKernel, 16> quarter;  // dy + 4 dx; entries with both offsets even unused
};

template <int Dist, int Wb, int H, int Index>
constexpr QuarterKernel quarterEntry() {
    constexpr int dx = Index >> 2, dy = Index & 3;
    if constexpr (((dx | dy) & 1) == 0) return nullptr;
    else return ownInterpolateBilinearQuarter_VC1_8u<Dist, Wb, H, dx, dy>;
}

template <int Dist, int Wb, int H, int... Index>
constexpr std::array<QuarterKernel, 16> quarterTable(std::integer_sequence<int, Index...>) {
    return {quarterEntry<Dist, Wb, H, Index>()...};
}
template <int Dist, int Wb, int H>
constexpr std::array<QuarterKernel, 16> quarterTable() {
    return quarterTable<Dist, Wb, H>(std::make_integer_sequence<int, 16>{});
}

template <int Dist, int Wb, int H, HalfPel Pos, int R>
inline constexpr CopyKernel half = ownInterpolateBilinearHalf_VC1_8u<Dist, Wb, H, Pos, R>;

// Slots 0-3 (whole sample, vertical half) given, 4-7 (horizontal half, both
// halves) from the row predictor.
template <int Dist, int Wb, int H>
constexpr std::array<CopyKernel, 8> wholeHalfTable(CopyKernel whole, CopyKernel vertR0, CopyKernel vertR1) {
    return {whole,
            whole,
            vertR0,
            vertR1,
            half<Dist, Wb, H, HalfPel::HF, 0>,
            half<Dist, Wb, H, HalfPel::HF, 1>,
            half<Dist, Wb, H, HalfPel::HH, 0>,
            half<Dist, Wb, H, HalfPel::HH, 1>};
}
template <int Dist, int Wb, int H>
constexpr std::array<CopyKernel, 8> wholeHalfTable() {
    return wholeHalfTable<Dist, Wb, H>(half<Dist, Wb, H, HalfPel::FF, 0>, half<Dist, Wb, H, HalfPel::FH, 0>,
                                       half<Dist, Wb, H, HalfPel::FH, 1>);
}

// One channel: the 8x4, 8x8 and 16x16 whole/half slots are the block copies.
constexpr BilinearTables kC1_16x16 = {
    {ownCopy16x16_8u_C1R, ownCopy16x16_8u_C1R, ownCopy16x16HP_FH_R0_8u_C1R, ownCopy16x16HP_FH_R1_8u_C1R,
     ownCopy16x16HP_HF_R0_8u_C1R, ownCopy16x16HP_HF_R1_8u_C1R, ownCopy16x16HP_HH_R0_8u_C1R,
     ownCopy16x16HP_HH_R1_8u_C1R},
    quarterTable<1, 16, 16>()};
constexpr BilinearTables kC1_8x8 = {
    {ownCopy8x8_8u_C1R, ownCopy8x8_8u_C1R, ownCopy8x8HP_FH_R0_8u_C1R, ownCopy8x8HP_FH_R1_8u_C1R,
     ownCopy8x8HP_HF_R0_8u_C1R, ownCopy8x8HP_HF_R1_8u_C1R, ownCopy8x8HP_HH_R0_8u_C1R, ownCopy8x8HP_HH_R1_8u_C1R},
    quarterTable<1, 8, 8>()};
constexpr BilinearTables kC1_8x4 = {
    {ownCopy8x4_8u_C1R, ownCopy8x4_8u_C1R, ownCopy8x4HP_FH_R0_8u_C1R, ownCopy8x4HP_FH_R1_8u_C1R,
     ownCopy8x4HP_HF_R0_8u_C1R, ownCopy8x4HP_HF_R1_8u_C1R, ownCopy8x4HP_HH_R0_8u_C1R, ownCopy8x4HP_HH_R1_8u_C1R},
    quarterTable<1, 8, 4>()};
constexpr BilinearTables kC1_4x4 = {wholeHalfTable<1, 4, 4>(), quarterTable<1, 4, 4>()};

// Two channels (sizes in pairs): the whole-sample copy and the vertical half
// never mix neighbouring bytes, so the one-channel copies of twice the width
// serve where they exist (8x4 bytes, 16x8 bytes); there is no 16x4 copy.
constexpr BilinearTables kC2_8x8 = {
    wholeHalfTable<2, 16, 8>(ownCopy16x8_8u_C1R, ownCopy16x8HP_FH_R0_8u_C1R, ownCopy16x8HP_FH_R1_8u_C1R),
    quarterTable<2, 16, 8>()};
constexpr BilinearTables kC2_8x4 = {wholeHalfTable<2, 16, 4>(), quarterTable<2, 16, 4>()};
constexpr BilinearTables kC2_4x4 = {
    wholeHalfTable<2, 8, 4>(ownCopy8x4_8u_C1R, ownCopy8x4HP_FH_R0_8u_C1R, ownCopy8x4HP_FH_R1_8u_C1R),
    quarterTable<2, 8, 4>()};

const BilinearTables* c1Tables(int32_t width, int32_t height) {
    if (!vc1::servesBilinearC1(width, height)) return nullptr;
    if (width == 16) return &kC1_16x16;
    if (width == 4) return &kC1_4x4;
    return height == 8 ? &kC1_8x8 : &kC1_8x4;
}

const BilinearTables& c2Tables(int32_t width, int32_t height) {
    if (width == 4) return kC2_4x4;
    return height == 8 ? kC2_8x8 : kC2_8x4;
}

[[gnu::always_inline]] inline StatusCode run(const BilinearTables& tables, const Vc1InterpolationParams& p) {
    const int32_t dx = p.dx & 3, dy = p.dy & 3, r = p.roundingControl & 1;
    if (((dx | dy) & 1) != 0) return tables.quarter[dy + 4 * dx](p.pSrc, p.srcStep, p.pDst, p.dstStep, r);
    tables.wholeHalf[dy + 2 * dx + r](p.pSrc, p.srcStep, p.pDst, p.dstStep);
    return QEV_OK;
}

}  // namespace

StatusCode vc1::ownInterpolateBilinear_VC1_8u_C2R(const Vc1InterpolationParams& params) {
    return run(c2Tables(params.width, params.height), params);
}

namespace impl {

StatusCode qeviInterpolateQPBilinear_VC1_8u_C1R(const Vc1InterpolationParams* pParams) {
    if (!pParams || !pParams->pSrc || !pParams->pDst) return QEV_ERR_NULL_PTR;
    const BilinearTables* tables = c1Tables(pParams->width, pParams->height);
    if (!tables) return QEV_ERR_SIZE;
    return run(*tables, *pParams);
}

StatusCode qeviInterpolateQPBilinear_VC1_8u_C2R(const Vc1InterpolationParams* pParams) {
    if (!pParams || !pParams->pSrc || !pParams->pDst) return QEV_ERR_NULL_PTR;
    if (!vc1::servesBilinearC2(pParams->width, pParams->height)) return QEV_ERR_SIZE;
    return vc1::ownInterpolateBilinear_VC1_8u_C2R(*pParams);
}

}  // namespace impl
}  // namespace qev
