// Vector path of the CAST denoisers for blocks 4 samples wide: four blocks
// side by side fill the 16 byte lanes of a row (four one-plane blocks, or the
// four component blocks of a 4:2:2 group), so the motion count, the blend and
// the similarity filter each run on whole 16-byte rows.
#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstdint>
#include <cstring>

#include "frame/common.h"
#include "frame/simd.h"
#include "vpp/denoise/cast.h"

namespace qev {
namespace {

using simd::load16;

template <CastLayout L>
struct Lanes;

// One plane: lane j is sample x0 + j of block j / 4; neighbours 1 byte apart.
template <>
struct Lanes<CastLayout::Plane> {
    // Lane j's block, for spreading four per-block bytes over the lanes.
    static __m128i blockOfLane() { return _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3); }
    // Gathers the lanes of each block into four consecutive bytes.
    static __m128i byBlock(__m128i v) { return v; }
    static __m128i thresholds(const DenoiseCastParams& p) {
        return _mm_set1_epi8(static_cast<char>(p.lumaSimilarityThreshold));
    }
    // The left and right neighbours of the 16 samples at x0 of a row,
    // clamped at the row's ends (x0 + 16 <= rowBytes).
    static __m128i left(const uint8_t* row, int64_t x0) {
        if (x0 == 0)
            return _mm_shuffle_epi8(load16(row), _mm_setr_epi8(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14));
        return load16(row + x0 - 1);
    }
    static __m128i right(const uint8_t* row, int64_t x0, int64_t rowBytes) {
        if (x0 + 16 == rowBytes)
            return _mm_shuffle_epi8(load16(row + x0),
                                    _mm_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15));
        return load16(row + x0 + 1);
    }
};

// 4:2:2 group: bytes Y U Y V; lane blocks 0 first luma, 1 U, 2 last luma, 3 V
// (the order of the history entries). Luma neighbours lie 2 bytes apart
// (even lanes), U and V neighbours 4 bytes apart (odd lanes).
template <>
struct Lanes<CastLayout::Yuv422> {
    static __m128i blockOfLane() { return _mm_setr_epi8(0, 1, 0, 3, 0, 1, 0, 3, 2, 1, 2, 3, 2, 1, 2, 3); }
    static __m128i byBlock(__m128i v) {
        return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 2, 4, 6, 1, 5, 9, 13, 8, 10, 12, 14, 3, 7, 11, 15));
    }
    static __m128i chromaLanes() { return _mm_set1_epi16(static_cast<int16_t>(0xFF00)); }
    static __m128i thresholds(const DenoiseCastParams& p) {
        return _mm_blendv_epi8(_mm_set1_epi8(static_cast<char>(p.lumaSimilarityThreshold)),
                               _mm_set1_epi8(static_cast<char>(p.chromaSimilarityThreshold)), chromaLanes());
    }
    // At the row's first group, luma lane 0 and the chroma lanes 1 and 3 are
    // their own left neighbours; at its last, lanes 13, 14 and 15 their own
    // right neighbours.
    static __m128i left(const uint8_t* row, int64_t x0) {
        if (x0 == 0) {
            const __m128i v = load16(row);
            return _mm_blendv_epi8(
                _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13)),
                _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11)), chromaLanes());
        }
        return _mm_blendv_epi8(load16(row + x0 - 2), load16(row + x0 - 4), chromaLanes());
    }
    static __m128i right(const uint8_t* row, int64_t x0, int64_t rowBytes) {
        if (x0 + 16 == rowBytes) {
            const __m128i v = load16(row + x0);
            return _mm_blendv_epi8(
                _mm_shuffle_epi8(v, _mm_setr_epi8(2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 14, 15)),
                _mm_shuffle_epi8(v, _mm_setr_epi8(4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 12, 13, 14, 15)),
                chromaLanes());
        }
        // x0 + 20 <= rowBytes: groups are 4-byte multiples.
        return _mm_blendv_epi8(load16(row + x0 + 2), load16(row + x0 + 4), chromaLanes());
    }
};

inline __m128i absDiff8(__m128i a, __m128i b) { return _mm_sub_epi8(_mm_max_epu8(a, b), _mm_min_epu8(a, b)); }

// Four per-block bytes spread over the lanes of their blocks.
template <CastLayout L>
inline __m128i spread(const uint8_t (&perBlock)[4]) {
    return _mm_shuffle_epi8(simd::load4(perBlock), Lanes<L>::blockOfLane());
}

// The similarity filter's constants for a quad.
struct FilterConstants {
    __m128i threshold;     // per lane
    __m128i noneTakePart;  // lanes whose threshold is 0: the centre is kept
    __m128i edgeThreshold, edgeWeight, flatWeight;
};

// (a * x + b * y + 128) >> 8 in 16-bit lanes, for samples a, b and weights
// x + y = 256: the sum stays below 65536.
inline __m128i mix16(__m128i a, __m128i b, __m128i x, __m128i y) {
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, x), _mm_mullo_epi16(b, y)), _mm_set1_epi16(128)), 8);
}
// mix16 of 16 byte lanes with x the byte weight (0 .. 255) of each lane.
inline __m128i mixBytes(__m128i aLo, __m128i aHi, __m128i bLo, __m128i bHi, __m128i weight) {
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(256);
    const __m128i wLo = _mm_cvtepu8_epi16(weight), wHi = _mm_unpackhi_epi8(weight, zero);
    return _mm_packus_epi16(mix16(aLo, bLo, wLo, _mm_sub_epi16(full, wLo)),
                            mix16(aHi, bHi, wHi, _mm_sub_epi16(full, wHi)));
}

// The similarity filter of the 16 samples at x0 of row y.
template <CastLayout L>
inline __m128i filterRow(const CastPlanes& p, int64_t x0, int64_t y, const FilterConstants& k) {
    const int64_t rows[3] = {y > 0 ? y - 1 : 0, y, y + 1 < p.height ? y + 1 : y};
    const __m128i zero = _mm_setzero_si128();
    const __m128i c = load16(rowAt(p.cur, p.srcStep, y) + x0);
    __m128i sumLo = zero, sumHi = zero, negOut = zero;
    for (const int64_t r : rows) {
        const uint8_t* row = rowAt(p.cur, p.srcStep, r);
        const __m128i samples[3] = {Lanes<L>::left(row, x0), load16(row + x0), Lanes<L>::right(row, x0, p.rowBytes)};
        for (const __m128i s : samples) {
            // Out where threshold - |s - c| saturates to 0, i.e. |s - c| >= threshold.
            const __m128i out = _mm_cmpeq_epi8(_mm_subs_epu8(k.threshold, absDiff8(s, c)), zero);
            const __m128i kept = _mm_andnot_si128(out, s);
            sumLo = _mm_add_epi16(sumLo, _mm_cvtepu8_epi16(kept));
            sumHi = _mm_add_epi16(sumHi, _mm_unpackhi_epi8(kept, zero));
            negOut = _mm_add_epi8(negOut, out);
        }
    }
    const __m128i n = _mm_add_epi8(_mm_set1_epi8(9), negOut);
    ownCastMean(n, sumLo, sumHi);
    const __m128i edge = load16(rowAt(p.edge, p.edgeStep, y) + x0);
    const __m128i flat = _mm_cmpeq_epi8(_mm_subs_epu8(edge, k.edgeThreshold), zero);
    const __m128i a = _mm_blendv_epi8(k.edgeWeight, k.flatWeight, flat);
    const __m128i filtered = mixBytes(_mm_cvtepu8_epi16(c), _mm_unpackhi_epi8(c, zero), sumLo, sumHi, a);
    return _mm_blendv_epi8(filtered, c, k.noneTakePart);
}

}  // namespace

template <CastLayout L>
void ownCastQuad(const CastPlanes& planes, int64_t x0, int64_t y0, int32_t bh, int32_t rowsInside,
                 const DenoiseCastParams& params, uint8_t* entries) {
    const __m128i zero = _mm_setzero_si128();
    // Per block: 0xFF when filtered, its blend weight, 0xFF when written.
    uint8_t filtered[4] = {0xFF, 0xFF, 0xFF, 0xFF}, weights[4] = {}, written[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    bool anyBlend = false, anyFilter = true, allWritten = true;
    if (planes.prev != nullptr) {
        // Moving samples per lane over bh rows, the missing ones repeating the
        // last inside row (at most 255 a lane).
        const __m128i t = _mm_set1_epi8(static_cast<char>(params.motionThreshold)), one = _mm_set1_epi8(1);
        __m128i perLane = zero;
        for (int32_t r = 0; r < bh; ++r) {
            const int64_t y = y0 + (r < rowsInside ? r : rowsInside - 1);
            const __m128i c = load16(rowAt(planes.cur, planes.srcStep, y) + x0);
            const __m128i p = load16(rowAt(planes.prev, planes.srcStep, y) + x0);
            perLane = _mm_add_epi8(perLane, _mm_min_epu8(_mm_subs_epu8(absDiff8(c, p), t), one));
        }
        const __m128i pairs = _mm_maddubs_epi16(Lanes<L>::byBlock(perLane), one);
        const __m128i counts = _mm_madd_epi16(pairs, _mm_set1_epi16(1));
        const int moving =
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(counts, _mm_set1_epi32(params.motionCountThreshold))));
        anyFilter = false;
        for (int b = 0; b < 4; ++b) {
            const bool isMoving = ((moving >> b) & 1) != 0;
            weights[b] =
                ownCastUpdateWeight(entries != nullptr ? entries + b : nullptr, isMoving, params.initialBlockWeight);
            filtered[b] = isMoving ? 0xFF : 0;
            written[b] = isMoving || weights[b] != 0 ? 0xFF : 0;
            anyFilter |= isMoving;
            anyBlend |= !isMoving && weights[b] != 0;
            allWritten &= written[b] != 0;
        }
        if (!anyFilter && !anyBlend) return;
    }

    const __m128i filterLanes = spread<L>(filtered), weightLanes = spread<L>(weights);
    const __m128i writeLanes = spread<L>(written);
    FilterConstants k{};
    if (anyFilter) {
        k.threshold = Lanes<L>::thresholds(params);
        k.noneTakePart = _mm_cmpeq_epi8(k.threshold, zero);
        k.edgeThreshold = _mm_set1_epi8(static_cast<char>(params.edgeThreshold));
        k.edgeWeight = _mm_set1_epi8(static_cast<char>(params.edgeCentreWeight));
        k.flatWeight = _mm_set1_epi8(static_cast<char>(params.flatCentreWeight));
    }
    for (int32_t r = 0; r < rowsInside; ++r) {
        const int64_t y = y0 + r;
        __m128i out = zero;
        if (anyBlend) {
            // prev * w + cur * (256 - w)
            const __m128i c = load16(rowAt(planes.cur, planes.srcStep, y) + x0);
            const __m128i p = load16(rowAt(planes.prev, planes.srcStep, y) + x0);
            out = mixBytes(_mm_cvtepu8_epi16(p), _mm_unpackhi_epi8(p, zero), _mm_cvtepu8_epi16(c),
                           _mm_unpackhi_epi8(c, zero), weightLanes);
        }
        if (anyFilter) out = _mm_blendv_epi8(out, filterRow<L>(planes, x0, y, k), filterLanes);
        uint8_t* dst = rowAt(planes.dst, planes.dstStep, y) + x0;
        if (allWritten) {
            simd::store16(dst, out);
        } else {
            // Static blocks of weight 0 keep their destination bytes.
            alignas(16) uint8_t bytes[16], keep[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(bytes), out);
            _mm_store_si128(reinterpret_cast<__m128i*>(keep), writeLanes);
            for (int j = 0; j < 16; ++j)
                if (keep[j] != 0) dst[j] = bytes[j];
        }
    }
}

template void ownCastQuad<CastLayout::Plane>(const CastPlanes&, int64_t, int64_t, int32_t, int32_t,
                                             const DenoiseCastParams&, uint8_t*);
template void ownCastQuad<CastLayout::Yuv422>(const CastPlanes&, int64_t, int64_t, int32_t, int32_t,
                                              const DenoiseCastParams&, uint8_t*);

}  // namespace qev
