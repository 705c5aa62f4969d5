// H.264 8-bit 4:2:0 chroma intra prediction (clause 8.3.4): the mode kernels
// of the two-plane and the interleaved layout and the stand-alone 8x8 export.
#include "h264/recon/intra_pred_chroma.h"

#include <smmintrin.h>

#include "frame/common.h"
#include "frame/simd.h"
#include "h264/recon/mb_common.h"
#include "qevvc.h"

namespace qev {
namespace {

using simd::load16;
using simd::load8;
using simd::loadU16;
using simd::set1Pair16;
using simd::store16;
using simd::store8;

// Shuffles that gather four samples of one component into each 64-bit half, so
// that one sum of absolute differences against zero gives two 4-sample sums:
// the plain and high forms for the low and high 8 bytes, the U and V forms for
// 16 interleaved bytes.
inline __m128i kGatherPlain() { return _mm_setr_epi8(0, 1, 2, 3, -1, -1, -1, -1, 4, 5, 6, 7, -1, -1, -1, -1); }
inline __m128i kGatherHigh() { return _mm_setr_epi8(8, 9, 10, 11, -1, -1, -1, -1, 12, 13, 14, 15, -1, -1, -1, -1); }
inline __m128i kGatherU() { return _mm_setr_epi8(0, 2, 4, 6, -1, -1, -1, -1, 8, 10, 12, 14, -1, -1, -1, -1); }
inline __m128i kGatherV() { return _mm_setr_epi8(1, 3, 5, 7, -1, -1, -1, -1, 9, 11, 13, 15, -1, -1, -1, -1); }

struct FourSums {
    uint32_t first;  // samples 0..3
    uint32_t last;   // samples 4..7
};

inline FourSums sumHalves(__m128i samples, __m128i gather) {
    const __m128i sad = _mm_sad_epu8(_mm_shuffle_epi8(samples, gather), _mm_setzero_si128());
    return {static_cast<uint32_t>(_mm_cvtsi128_si32(sad)), static_cast<uint32_t>(_mm_extract_epi16(sad, 4))};
}

// The left column of a plane, byte y = the sample left of row y; with
// upper (lower) false rows 0..3 (4..7) are not read and give 0.
inline __m128i leftColumn(const uint8_t* p, int32_t step, bool upper = true, bool lower = true) {
    uint64_t column = 0;
    for (int y = upper ? 0 : 4; y < (lower ? 8 : 4); ++y)
        column |= static_cast<uint64_t>(rowAt(p, step, y)[-1]) << (8 * y);
    return _mm_cvtsi64_si128(static_cast<long long>(column));
}

// The left column of an interleaved plane, 16-bit lane y = the U/V pair left
// of row y, with the halves read as in leftColumn.
inline __m128i leftPairs(const uint8_t* p, int32_t step, bool upper = true, bool lower = true) {
    __m128i pairs = _mm_setzero_si128();
    if (upper) {
        pairs = _mm_insert_epi16(pairs, loadU16(rowAt(p, step, 0) - 2), 0);
        pairs = _mm_insert_epi16(pairs, loadU16(rowAt(p, step, 1) - 2), 1);
        pairs = _mm_insert_epi16(pairs, loadU16(rowAt(p, step, 2) - 2), 2);
        pairs = _mm_insert_epi16(pairs, loadU16(rowAt(p, step, 3) - 2), 3);
    }
    if (lower) {
        pairs = _mm_insert_epi16(pairs, loadU16(rowAt(p, step, 4) - 2), 4);
        pairs = _mm_insert_epi16(pairs, loadU16(rowAt(p, step, 5) - 2), 5);
        pairs = _mm_insert_epi16(pairs, loadU16(rowAt(p, step, 6) - 2), 6);
        pairs = _mm_insert_epi16(pairs, loadU16(rowAt(p, step, 7) - 2), 7);
    }
    return pairs;
}

// Quadrant values of the DC rule: 0 upper left, 1 upper right, 2 lower left,
// 3 lower right. The sums of a missing neighbour are never looked at.
struct QuadrantDc {
    uint32_t v[4];
};

inline QuadrantDc dcRule(FourSums top, FourSums left, ChromaDcNeighbours nb) {
    const ChromaBlockDc<2> rule = ownChromaDcRule<2>({top.first, top.last}, {left.first, left.last}, nb, 128u);
    return {{rule.v[0][0], rule.v[0][1], rule.v[1][0], rule.v[1][1]}};
}

inline bool needsLeft(ChromaDcNeighbours nb) { return nb.leftUpper || nb.leftLower; }

QuadrantDc planeDc(const uint8_t* p, int32_t step, ChromaDcNeighbours nb) {
    FourSums top{0, 0}, left{0, 0};
    if (nb.top) top = sumHalves(load8(rowAt(p, step, -1)), kGatherPlain());
    if (needsLeft(nb)) left = sumHalves(leftColumn(p, step, nb.leftUpper, nb.leftLower), kGatherPlain());
    return dcRule(top, left, nb);
}

// Fills one plane's 8x8 block with its four quadrant values.
void fillPlaneDc(uint8_t* p, int32_t step, const QuadrantDc& dc) {
    const __m128i upper = _mm_unpacklo_epi32(_mm_set1_epi8(static_cast<char>(dc.v[0])), _mm_set1_epi8(static_cast<char>(dc.v[1])));
    const __m128i lower = _mm_unpacklo_epi32(_mm_set1_epi8(static_cast<char>(dc.v[2])), _mm_set1_epi8(static_cast<char>(dc.v[3])));
    for (int y = 0; y < 4; ++y) store8(rowAt(p, step, y), upper);
    for (int y = 4; y < 8; ++y) store8(rowAt(p, step, y), lower);
}

void verticalPlane(uint8_t* p, int32_t step) {
    const __m128i top = load8(rowAt(p, step, -1));
    for (int y = 0; y < 8; ++y) store8(rowAt(p, step, y), top);
}

void horizontalPlane(uint8_t* p, int32_t step) {
    for (int y = 0; y < 8; ++y) {
        uint8_t* row = rowAt(p, step, y);
        store8(row, _mm_set1_epi8(static_cast<char>(row[-1])));
    }
}

// Plane prediction (clause 8.3.4.4): the sample at (x, y) is
// clip((a + b (x - 3) + c (y - 3) + 16) >> 5). Every partial sum stays within
// about +-20000, so the rows are formed in 16-bit lanes, one row per add.
//
// The weights -3..4 of the row above (and of the left column) give H (and V)
// as one dot product of the eight samples, less 4 times the above-left sample.
inline __m128i kPlaneWeights() { return _mm_setr_epi16(-3, -2, -1, 0, 1, 2, 3, 4); }

// b and c of two components from their rows above, left columns (eight 16-bit
// lanes each) and above-left samples: lanes b0, b1, c0, c1 of
// (17 H + 16) >> 5 and (17 V + 16) >> 5, the standard's (34 H + 32) >> 6.
inline __m128i planeSlopes(__m128i top0, __m128i top1, __m128i left0, __m128i left1, int32_t q0, int32_t q1) {
    const __m128i w = kPlaneWeights();
    const __m128i sums = _mm_hadd_epi32(_mm_hadd_epi32(_mm_madd_epi16(top0, w), _mm_madd_epi16(top1, w)),
                                        _mm_hadd_epi32(_mm_madd_epi16(left0, w), _mm_madd_epi16(left1, w)));
    const __m128i grad = _mm_sub_epi32(sums, _mm_slli_epi32(_mm_setr_epi32(q0, q1, q0, q1), 2));
    return _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(grad, _mm_set1_epi32(17)), _mm_set1_epi32(16)), 5);
}

inline int32_t lane(__m128i v, int i) {
    alignas(16) int32_t t[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), v);
    return t[i];
}

struct PlaneRows {
    __m128i row0;  // row 0 before the shift by 5
    __m128i inc;   // added per row: c
};

// One component in a plane of its own: lane x of row 0 is a + b (x - 3) - 3 c + 16.
inline PlaneRows planeRows(int32_t a, int32_t b, int32_t c) {
    const __m128i start = _mm_set1_epi16(static_cast<int16_t>(a - 3 * c + 16));
    return {_mm_add_epi16(start, _mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(b)), kPlaneWeights())),
            _mm_set1_epi16(static_cast<int16_t>(c))};
}

inline int32_t planeA(const uint8_t* p, int32_t step, int stride) {
    return 16 * (rowAt(p, step, 7)[-stride] + rowAt(p, step, -1)[7 * stride]);
}

void planePlanes(uint8_t* pU, uint8_t* pV, int32_t step, bool both) {
    const uint8_t* topU = rowAt(pU, step, -1);
    const uint8_t* topV = rowAt(pV, step, -1);
    const __m128i slopes = planeSlopes(_mm_cvtepu8_epi16(load8(topU)), _mm_cvtepu8_epi16(load8(topV)),
                                       _mm_cvtepu8_epi16(leftColumn(pU, step)), _mm_cvtepu8_epi16(leftColumn(pV, step)),
                                       topU[-1], topV[-1]);
    PlaneRows u = planeRows(planeA(pU, step, 1), lane(slopes, 0), lane(slopes, 2));
    PlaneRows v = planeRows(planeA(pV, step, 1), lane(slopes, 1), lane(slopes, 3));
    for (int y = 0; y < 8; ++y) {
        const __m128i bytes = _mm_packus_epi16(_mm_srai_epi16(u.row0, 5), _mm_srai_epi16(v.row0, 5));
        store8(rowAt(pU, step, y), bytes);
        if (both) store8(rowAt(pV, step, y), _mm_unpackhi_epi64(bytes, bytes));
        u.row0 = _mm_add_epi16(u.row0, u.inc);
        v.row0 = _mm_add_epi16(v.row0, v.inc);
    }
}

bool missing(uint32_t unavailable, uint32_t bits) { return (unavailable & bits) != 0; }

ChromaDcNeighbours neighboursOf(uint32_t unavailable) {
    const bool left = !missing(unavailable, unavail::kLeft);
    return {!missing(unavailable, unavail::kTop), left, left};
}

}  // namespace

// ---------------------------------------------------------------- two planes

void ownPredictIntraChromaDCHalves_H264_8u_P2R(uint8_t* pU, uint8_t* pV, int32_t step, ChromaDcNeighbours nb) {
    // U in the low and V in the high 8 bytes: four sums per register pair.
    FourSums topU{0, 0}, topV{0, 0}, leftU{0, 0}, leftV{0, 0};
    if (nb.top) {
        const __m128i top = _mm_unpacklo_epi64(load8(rowAt(pU, step, -1)), load8(rowAt(pV, step, -1)));
        topU = sumHalves(top, kGatherPlain());
        topV = sumHalves(top, kGatherHigh());
    }
    if (needsLeft(nb)) {
        const __m128i left = _mm_unpacklo_epi64(leftColumn(pU, step, nb.leftUpper, nb.leftLower),
                                                leftColumn(pV, step, nb.leftUpper, nb.leftLower));
        leftU = sumHalves(left, kGatherPlain());
        leftV = sumHalves(left, kGatherHigh());
    }
    fillPlaneDc(pU, step, dcRule(topU, leftU, nb));
    fillPlaneDc(pV, step, dcRule(topV, leftV, nb));
}

void ownPredictIntraChromaVerticalCopy_H264_8u_P2R(uint8_t* pU, uint8_t* pV, int32_t step) {
    verticalPlane(pU, step);
    verticalPlane(pV, step);
}

int32_t ownPredictIntraChromaDC_H264_8u_P2R(uint8_t* pU, uint8_t* pV, int32_t step, uint32_t unavailable) {
    ownPredictIntraChromaDCHalves_H264_8u_P2R(pU, pV, step, neighboursOf(unavailable));
    return 0;
}

int32_t ownPredictIntraChromaHorizontal_H264_8u_P2R(uint8_t* pU, uint8_t* pV, int32_t step, uint32_t unavailable) {
    if (missing(unavailable, unavail::kLeft)) return 1;
    horizontalPlane(pU, step);
    horizontalPlane(pV, step);
    return 0;
}

int32_t ownPredictIntraChromaVertical_H264_8u_P2R(uint8_t* pU, uint8_t* pV, int32_t step, uint32_t unavailable) {
    if (missing(unavailable, unavail::kTop)) return 1;
    ownPredictIntraChromaVerticalCopy_H264_8u_P2R(pU, pV, step);
    return 0;
}

int32_t ownPredictIntraChromaPlane_H264_8u_P2R(uint8_t* pU, uint8_t* pV, int32_t step, uint32_t unavailable) {
    if (missing(unavailable, unavail::kLeft | unavail::kTop | unavail::kTopLeft)) return 1;
    planePlanes(pU, pV, step, true);
    return 0;
}

// ---------------------------------------------------------------- interleaved

void ownPredictIntraChromaDCHalves_H264_8u_C2R(uint8_t* pUV, int32_t step, ChromaDcNeighbours nb) {
    FourSums topU{0, 0}, topV{0, 0}, leftU{0, 0}, leftV{0, 0};
    if (nb.top) {
        const __m128i top = load16(rowAt(pUV, step, -1));
        topU = sumHalves(top, kGatherU());
        topV = sumHalves(top, kGatherV());
    }
    if (needsLeft(nb)) {
        const __m128i left = leftPairs(pUV, step, nb.leftUpper, nb.leftLower);
        leftU = sumHalves(left, kGatherU());
        leftV = sumHalves(left, kGatherV());
    }
    const QuadrantDc u = dcRule(topU, leftU, nb), v = dcRule(topV, leftV, nb);
    // One U/V pair repeated over each 4-column quadrant of a row.
    auto quadrantRow = [](uint32_t uLeft, uint32_t vLeft, uint32_t uRight, uint32_t vRight) {
        const uint64_t left = 0x0001000100010001ull * (uLeft | vLeft << 8);
        const uint64_t right = 0x0001000100010001ull * (uRight | vRight << 8);
        return _mm_set_epi64x(static_cast<long long>(right), static_cast<long long>(left));
    };
    const __m128i upper = quadrantRow(u.v[0], v.v[0], u.v[1], v.v[1]);
    const __m128i lower = quadrantRow(u.v[2], v.v[2], u.v[3], v.v[3]);
    for (int y = 0; y < 4; ++y) store16(rowAt(pUV, step, y), upper);
    for (int y = 4; y < 8; ++y) store16(rowAt(pUV, step, y), lower);
}

void ownPredictIntraChromaVerticalCopy_H264_8u_C2R(uint8_t* pUV, int32_t step) {
    const __m128i top = load16(rowAt(pUV, step, -1));
    for (int y = 0; y < 8; ++y) store16(rowAt(pUV, step, y), top);
}

int32_t ownPredictIntraChromaDC_H264_8u_C2R(uint8_t* pUV, int32_t step, uint32_t unavailable) {
    ownPredictIntraChromaDCHalves_H264_8u_C2R(pUV, step, neighboursOf(unavailable));
    return 0;
}

int32_t ownPredictIntraChromaHorizontal_H264_8u_C2R(uint8_t* pUV, int32_t step, uint32_t unavailable) {
    if (missing(unavailable, unavail::kLeft)) return 1;
    for (int y = 0; y < 8; ++y) {
        uint8_t* row = rowAt(pUV, step, y);
        store16(row, _mm_set1_epi16(static_cast<int16_t>(loadU16(row - 2))));
    }
    return 0;
}

int32_t ownPredictIntraChromaVertical_H264_8u_C2R(uint8_t* pUV, int32_t step, uint32_t unavailable) {
    if (missing(unavailable, unavail::kTop)) return 1;
    ownPredictIntraChromaVerticalCopy_H264_8u_C2R(pUV, step);
    return 0;
}

int32_t ownPredictIntraChromaPlane_H264_8u_C2R(uint8_t* pUV, int32_t step, uint32_t unavailable) {
    if (missing(unavailable, unavail::kLeft | unavail::kTop | unavail::kTopLeft)) return 1;
    const uint8_t* topRow = rowAt(pUV, step, -1);
    const __m128i top = load16(topRow), left = leftPairs(pUV, step);
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i slopes = planeSlopes(_mm_and_si128(top, lowBytes), _mm_srli_epi16(top, 8),
                                       _mm_and_si128(left, lowBytes), _mm_srli_epi16(left, 8), topRow[-2], topRow[-1]);
    const int32_t aU = planeA(pUV, step, 2), aV = 16 * (rowAt(pUV, step, 7)[-1] + topRow[15]);
    const int32_t bU = lane(slopes, 0), bV = lane(slopes, 1), cU = lane(slopes, 2), cV = lane(slopes, 3);
    // Lanes alternate U and V, so the packed bytes come out interleaved.
    const __m128i start = set1Pair16(aU - 3 * cU + 16, aV - 3 * cV + 16);
    const __m128i slope = set1Pair16(bU, bV);
    __m128i left4 = _mm_add_epi16(start, _mm_mullo_epi16(slope, _mm_setr_epi16(-3, -3, -2, -2, -1, -1, 0, 0)));
    __m128i right4 = _mm_add_epi16(start, _mm_mullo_epi16(slope, _mm_setr_epi16(1, 1, 2, 2, 3, 3, 4, 4)));
    const __m128i inc = set1Pair16(cU, cV);
    for (int y = 0; y < 8; ++y) {
        store16(rowAt(pUV, step, y), _mm_packus_epi16(_mm_srai_epi16(left4, 5), _mm_srai_epi16(right4, 5)));
        left4 = _mm_add_epi16(left4, inc);
        right4 = _mm_add_epi16(right4, inc);
    }
    return 0;
}

const ChromaIntraPredKernelP2R ChromaIntraPredTableP2R[4] = {
    ownPredictIntraChromaDC_H264_8u_P2R, ownPredictIntraChromaHorizontal_H264_8u_P2R,
    ownPredictIntraChromaVertical_H264_8u_P2R, ownPredictIntraChromaPlane_H264_8u_P2R};

const ChromaIntraPredKernelC2R ChromaIntraPredTableC2R[4] = {
    ownPredictIntraChromaDC_H264_8u_C2R, ownPredictIntraChromaHorizontal_H264_8u_C2R,
    ownPredictIntraChromaVertical_H264_8u_C2R, ownPredictIntraChromaPlane_H264_8u_C2R};

// ---------------------------------------------------------------- one plane

void ownPredictIntraChroma8x8DC_H264_8u_C1R(uint8_t* p, int32_t step, ChromaDcNeighbours nb) {
    fillPlaneDc(p, step, planeDc(p, step, nb));
}

void ownPredictIntraChroma8x8Horizontal_H264_8u_C1R(uint8_t* p, int32_t step) { horizontalPlane(p, step); }
void ownPredictIntraChroma8x8Vertical_H264_8u_C1R(uint8_t* p, int32_t step) { verticalPlane(p, step); }
// The two-plane path with the block as both planes, storing one of them.
void ownPredictIntraChroma8x8Plane_H264_8u_C1R(uint8_t* p, int32_t step) { planePlanes(p, p, step, false); }

namespace impl {

// Availability here is an IntraAvailableFlags value: a set bit marks the
// neighbour present (1 the row above, 2 the left column, 32 the sample above-left).
StatusCode qeviPredictIntraChroma8x8_H264_8u_C1IR(uint8_t* pSrcDst, int32_t srcDstStep, int32_t mode,
                                                  uint32_t availability) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if (srcDstStep < 8) return QEV_ERR_STEP;
    const bool top = (availability & avail::kTop) != 0;
    const bool left = (availability & avail::kLeft) != 0;
    const bool topLeft = (availability & avail::kTopLeft) != 0;
    switch (mode) {
    case 0:
        ownPredictIntraChroma8x8DC_H264_8u_C1R(pSrcDst, srcDstStep, {top, left, left});
        return QEV_OK;
    case 1:
        if (!left) return kStatusIntraNeighbourMissing;
        ownPredictIntraChroma8x8Horizontal_H264_8u_C1R(pSrcDst, srcDstStep);
        return QEV_OK;
    case 2:
        if (!top) return kStatusIntraNeighbourMissing;
        ownPredictIntraChroma8x8Vertical_H264_8u_C1R(pSrcDst, srcDstStep);
        return QEV_OK;
    case 3:
        if (!top || !left || !topLeft) return kStatusIntraNeighbourMissing;
        ownPredictIntraChroma8x8Plane_H264_8u_C1R(pSrcDst, srcDstStep);
        return QEV_OK;
    default:
        return QEV_ERR_RANGE;
    }
}

}  // namespace impl
}  // namespace qev
