// Kernels of the mosquito-noise denoiser: block classification with labels
// (pass 1), the block filter and its four pixel filters (pass 2). The change
// count, the Sobel gradients, the five-point differences and the weighted
// means run eight pixels of a block row at a time; the in-place smoothing is
// sequential by definition and stays scalar.
#include <smmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "frame/common.h"
#include "frame/simd.h"
#include "vpp/denoise/mosquito.h"

namespace qev {
namespace {

using simd::load8;
using simd::store8;

constexpr int32_t S = kMosquitoWindow;
constexpr int32_t B = kMosquitoBlock;

// Eight bytes widened to 16-bit lanes.
inline __m128i load8x16(const uint8_t* p) { return _mm_cvtepu8_epi16(load8(p)); }

inline __m128i absDiff8(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }

// A threshold of any int32 value as a 16-bit one that orders the same against
// values of 0 .. 4080.
inline __m128i threshold16(int32_t t) { return _mm_set1_epi16(static_cast<int16_t>(clampTo(t, -1, 4081))); }

// Number of inner pixels whose samples differ by more than limit.
int32_t countChanged(const uint8_t* cur, const uint8_t* ref, int32_t limit) {
    if (limit < 0) return B * B;
    if (limit > 254) return 0;
    const __m128i bound = _mm_set1_epi8(static_cast<char>(limit));
    int32_t count = 0;
    for (int32_t r = 0; r < B; r += 2) {
        const int32_t o = (r + 2) * S + 2;
        const __m128i c = _mm_unpacklo_epi64(load8(cur + o), load8(cur + o + S));
        const __m128i f = _mm_unpacklo_epi64(load8(ref + o), load8(ref + o + S));
        const __m128i within = _mm_cmpeq_epi8(_mm_subs_epu8(absDiff8(c, f), bound), _mm_setzero_si128());
        count += 16 - __builtin_popcount(static_cast<uint32_t>(_mm_movemask_epi8(within)));
    }
    return count;
}

// Binomial 1 2 1 smoothing of the window in place, column by column, each
// step reading the values earlier steps replaced.
void smoothInPlace(uint8_t* win) {
    for (int32_t c = 0; c < S - 2; ++c) {
        for (int32_t r = 0; r < S - 2; ++r) {
            const uint8_t* t = win + r * S + c;
            const uint8_t* m = t + S;
            const uint8_t* b = m + S;
            const int32_t sum = t[0] + 2 * t[1] + t[2] + 2 * (m[0] + 2 * m[1] + m[2]) + b[0] + 2 * b[1] + b[2];
            win[(r + 1) * S + c + 1] = static_cast<uint8_t>(sum >> 4);
        }
    }
}

// |gv| + |gh| of the Sobel masks for the eight inner pixels of row r.
inline __m128i sobelRow(const uint8_t* win, int32_t r) {
    const uint8_t* t = win + (r + 1) * S + 1;
    const uint8_t* m = t + S;
    const uint8_t* b = m + S;
    const __m128i t0 = load8x16(t), t1 = load8x16(t + 1), t2 = load8x16(t + 2);
    const __m128i m0 = load8x16(m), m2 = load8x16(m + 2);
    const __m128i b0 = load8x16(b), b1 = load8x16(b + 1), b2 = load8x16(b + 2);
    const __m128i top = _mm_add_epi16(_mm_add_epi16(t0, t2), _mm_add_epi16(t1, t1));
    const __m128i bottom = _mm_add_epi16(_mm_add_epi16(b0, b2), _mm_add_epi16(b1, b1));
    const __m128i left = _mm_add_epi16(_mm_add_epi16(t0, b0), _mm_add_epi16(m0, m0));
    const __m128i right = _mm_add_epi16(_mm_add_epi16(t2, b2), _mm_add_epi16(m2, m2));
    return _mm_add_epi16(_mm_abs_epi16(_mm_sub_epi16(bottom, top)), _mm_abs_epi16(_mm_sub_epi16(right, left)));
}

inline int32_t countBytes(__m128i mask8) {
    return __builtin_popcount(static_cast<uint32_t>(_mm_movemask_epi8(mask8)) & 0xFFu);
}

// Labels from the block's edge mask (edge[r * 8 + c] nonzero for an edge
// pixel), in the visiting order: column by column, top to bottom, an edge
// pixel labelled 2 and its upper and left neighbours raised from 0 to 1, any
// other pixel labelled 0. Writes outside the map are dropped.
void labelInOrder(const uint8_t* edge, uint8_t* labels, int32_t stride, int64_t mapRows, MosquitoPoint inner) {
    const auto set = [&](int64_t row, int64_t col, bool raise, uint8_t value) {
        if (row >= mapRows || col >= stride) return;
        uint8_t& l = labels[row * stride + col];
        if (!raise || l == 0) l = value;
    };
    for (int32_t c = 0; c < B; ++c) {
        for (int32_t r = 0; r < B; ++r) {
            const int64_t row = int64_t{inner.y} + r + 2, col = int64_t{inner.x} + c + 2;
            if (edge[r * B + c] != 0) {
                set(row, col, false, 2);
                set(row - 1, col, true, 1);
                set(row, col - 1, true, 1);
            } else {
                set(row, col, false, 0);
            }
        }
    }
}

// The same result for a block whose labels and upper and left neighbours all
// lie in the map: inside the block a pixel is 2 on an edge, else 1 below or
// left of an edge pixel of the block, else 0; the row above and the column to
// the left are raised from 0 to 1 next to edge pixels.
void labelBlock(const __m128i* edgeRows, uint8_t* labels, int32_t stride, MosquitoPoint inner) {
    uint8_t* first = labels + (int64_t{inner.y} + 2) * stride + inner.x + 2;
    const __m128i one = _mm_set1_epi8(1), two = _mm_set1_epi8(2), zero = _mm_setzero_si128();
    for (int32_t r = 0; r < B; ++r) {
        const __m128i e = edgeRows[r];
        const __m128i below = r + 1 < B ? edgeRows[r + 1] : zero;
        const __m128i right = _mm_srli_epi64(e, 8);
        const __m128i near = _mm_andnot_si128(e, _mm_and_si128(_mm_or_si128(below, right), one));
        store8(first + r * stride, _mm_or_si128(_mm_and_si128(e, two), near));
    }
    uint8_t* above = first - stride;
    const __m128i a = load8(above);
    store8(above, _mm_or_si128(a, _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, zero), edgeRows[0]), one)));
    for (int32_t r = 0; r < B; ++r) {
        uint8_t& l = first[r * stride - 1];
        if ((_mm_cvtsi128_si32(edgeRows[r]) & 0xFF) != 0 && l == 0) l = 1;
    }
}

template <int N>
uint8_t medianOf(uint8_t (&v)[N]) {
    for (int i = 1; i < N; ++i) {
        const uint8_t x = v[i];
        int j = i;
        for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
        v[j] = x;
    }
    return v[N / 2];
}

// Median of the 3x3 square centred at p.
uint8_t median3x3(const uint8_t* p, int32_t stride) {
    uint8_t v[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) v[i * 3 + j] = p[(i - 1) * stride + j - 1];
    return medianOf(v);
}

// The 3x3 square centred at p without its lower-right sample, summed and shifted right by 3.
uint8_t mean8(const uint8_t* p, int32_t stride) {
    int32_t sum = 0;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) sum += p[i * stride + j];
    return static_cast<uint8_t>((sum - p[stride + 1]) >> 3);
}

struct Offset {
    int i, j;
};
constexpr Offset kCorners[5] = {{-1, -1}, {-1, 1}, {0, 0}, {1, -1}, {1, 1}};

// Median of a group value taken around the current centre (pPair[1]) at
// curAt and around the reference centre (pPair[0]) at refAt.
template <uint8_t (*Group)(const uint8_t*, int32_t), size_t NC, size_t NR>
uint8_t medianOfGroups(const uint8_t* const* pPair, int32_t stride, const Offset (&curAt)[NC],
                       const Offset (&refAt)[NR]) {
    uint8_t v[NC + NR];
    size_t n = 0;
    for (const Offset o : curAt) v[n++] = Group(pPair[1] + o.i * stride + o.j, stride);
    for (const Offset o : refAt) v[n++] = Group(pPair[0] + o.i * stride + o.j, stride);
    return medianOf(v);
}

}  // namespace

uint8_t ownMosquitoWeightedMean3x3_8u(const uint8_t* pCentre, const DenoiseMosquitoState* pState) {
    static constexpr uint8_t kWeights[9] = {1, 1, 1, 1, 8, 1, 1, 1, 1};
    const int32_t stride = pState->pWork->windowStride;
    int32_t sum = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) sum += kWeights[i * 3 + j] * pCentre[(i - 1) * stride + j - 1];
    return static_cast<uint8_t>(sum >> 4);
}

uint8_t ownMosquitoMedianOfMedians_8u(const uint8_t* pCentre, const DenoiseMosquitoState* pState) {
    const int32_t stride = pState->pWork->windowStride;
    uint8_t v[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) v[i * 3 + j] = median3x3(pCentre + (i - 1) * stride + j - 1, stride);
    return medianOf(v);
}

uint8_t ownMosquitoTemporalMedian_8u(const uint8_t* const* pPair, const DenoiseMosquitoState* pState) {
    static constexpr Offset kRef[4] = {{-1, -1}, {-1, 1}, {0, -1}, {0, 0}};
    return medianOfGroups<median3x3>(pPair, pState->pWork->windowStride, kCorners, kRef);
}

uint8_t ownMosquitoTemporalMeanMedian_8u(const uint8_t* const* pPair, const DenoiseMosquitoState* pState) {
    static constexpr Offset kRef[2] = {{0, -1}, {0, 0}};
    return medianOfGroups<mean8>(pPair, pState->pWork->windowStride, kCorners, kRef);
}

void ownMosquitoClassifyBlock_8u(DenoiseMosquitoState* pState, MosquitoPoint inner, MosquitoBlockRecord* pRecord) {
    const DenoiseMosquitoWork& work = *pState->pWork;
    uint8_t* cur = work.pCurWindow;
    pRecord->changed = countChanged(cur, work.pRefWindow, pState->changedSample) > pState->changedCountLimit ? 1 : 0;
    smoothInPlace(cur);

    const __m128i edgeBound = threshold16(pState->edgeGradient), flatBound = threshold16(pState->flatGradient);
    __m128i edgeRows[B];
    __m128i largest = _mm_setzero_si128();
    int32_t edges = 0, flats = 0;
    for (int32_t r = 0; r < B; ++r) {
        const __m128i g = sobelRow(cur, r);
        largest = _mm_max_epi16(largest, g);
        edgeRows[r] = _mm_packs_epi16(_mm_cmpgt_epi16(g, edgeBound), _mm_setzero_si128());
        edges += countBytes(edgeRows[r]);
        flats += countBytes(_mm_packs_epi16(_mm_cmplt_epi16(g, flatBound), _mm_setzero_si128()));
    }
    // Largest gradient: the lanes are 0 .. 2040, so the unsigned minimum of their complements finds it.
    const int32_t maxGradient = 0xFFFF - _mm_extract_epi16(_mm_minpos_epu16(_mm_xor_si128(largest, _mm_set1_epi16(-1))), 0);

    const int32_t stride = work.labelStride;
    const int64_t mapRows = int64_t{pState->height} + 8;
    if (int64_t{inner.y} + 2 + B <= mapRows && int64_t{inner.x} + 2 + B <= stride) {
        labelBlock(edgeRows, work.pLabels, stride, inner);
    } else {
        alignas(16) uint8_t edge[B * B];
        for (int32_t r = 0; r < B; ++r) store8(edge + r * B, edgeRows[r]);
        labelInOrder(edge, work.pLabels, stride, mapRows, inner);
    }

    const int64_t others = int64_t{B} * B - edges - flats;
    pRecord->edgy = edges > pState->edgeCountLimit ? 1 : 0;
    pRecord->strongEdge = maxGradient > pState->strongGradient ? 1 : 0;
    pRecord->flat = flats > int64_t{pState->flatRatio} * others && flats > pState->flatCountLimit ? 1 : 0;
}

void ownMosquitoFilterBlock_8u(uint8_t* pDstWindow, int32_t dstStep, MosquitoPoint innerPos,
                               const DenoiseMosquitoState* pState, RoiSize regionSize) {
    const DenoiseMosquitoWork& work = *pState->pWork;
    const MosquitoBlockRecord& record = work.pBlocks[ownMosquitoRecordIndex(innerPos, regionSize.width)];
    const uint8_t* cur = work.pCurWindow;
    const uint8_t* ref = work.pRefWindow;
    uint8_t* classes = work.pPixelClass;

    if (record.flat == 0) {
        std::fill(classes, classes + B * B, uint8_t{0});
    } else {
        const __m128i high = threshold16(pState->changeHigh), low = threshold16(pState->changeLow);
        const __m128i one = _mm_set1_epi16(1), two = _mm_set1_epi16(2);
        const auto diff = [&](int32_t i, int32_t j) { return _mm_cvtepu8_epi16(absDiff8(load8(cur + i * S + j), load8(ref + i * S + j))); };
        for (int32_t r = 0; r < B; ++r) {
            const int32_t i = r + 2;
            const __m128i d = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(diff(i, 2), diff(i - 1, 2)), diff(i + 1, 2)),
                                            _mm_add_epi16(diff(i, 1), diff(i, 3)));
            const __m128i aboveHigh = _mm_cmpgt_epi16(d, high);
            const __m128i cls = _mm_or_si128(_mm_and_si128(aboveHigh, two),
                                             _mm_andnot_si128(aboveHigh, _mm_and_si128(_mm_cmpgt_epi16(d, low), one)));
            store8(classes + r * B, _mm_packus_epi16(cls, cls));
        }
    }

    // Pixels in the region's last two columns and rows are left as copied.
    const int32_t cols = static_cast<int32_t>(std::min<int64_t>(B, int64_t{regionSize.width} - 2 - innerPos.x));
    const int32_t rows = static_cast<int32_t>(std::min<int64_t>(B, int64_t{regionSize.height} - 2 - innerPos.y));
    const int32_t labelStride = work.labelStride;
    const uint8_t* labels = work.pLabels + (int64_t{innerPos.y} + 2) * labelStride + innerPos.x + 2;
    const __m128i seven = _mm_set1_epi16(7);
    for (int32_t r = 0; r < rows; ++r) {
        // Weighted means (centre 8, neighbours 1) of the row's eight pixels.
        const uint8_t* t = cur + (r + 1) * S + 1;
        const uint8_t* m = t + S;
        const uint8_t* b = m + S;
        const __m128i sides = _mm_add_epi16(_mm_add_epi16(load8x16(t), load8x16(t + 2)),
                                            _mm_add_epi16(load8x16(b), load8x16(b + 2)));
        const __m128i cross = _mm_add_epi16(_mm_add_epi16(load8x16(t + 1), load8x16(b + 1)),
                                            _mm_add_epi16(load8x16(m), load8x16(m + 2)));
        const __m128i centre = load8x16(m + 1);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(sides, cross), _mm_add_epi16(centre, _mm_mullo_epi16(centre, seven)));
        alignas(16) uint8_t means[16];
        simd::store16(means, _mm_packus_epi16(_mm_srli_epi16(sum, 4), _mm_setzero_si128()));

        uint8_t* out = pDstWindow + static_cast<ptrdiff_t>(dstStep) * (r + 2) + 2;
        for (int32_t c = 0; c < cols; ++c) {
            const uint8_t cls = classes[r * B + c];
            if (labels[r * labelStride + c] != 0 || cls == 2) continue;
            if (cls == 0) {
                out[c] = means[c];
                continue;
            }
            const int32_t at = (r + 2) * S + c + 2;
            const uint8_t* pair[2] = {ref + at, cur + at};
            if (record.edgy == 0) out[c] = ownMosquitoTemporalMeanMedian_8u(pair, pState);
            else if (record.changed != 0) out[c] = ownMosquitoMedianOfMedians_8u(cur + at, pState);
            else out[c] = ownMosquitoTemporalMedian_8u(pair, pState);
        }
    }
}

}  // namespace qev
