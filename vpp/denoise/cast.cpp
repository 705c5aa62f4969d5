// CAST denoisers: the parameter record, the two exported forms (one plane,
// interleaved 4:2:2) and the general path of the four stages, which serves
// every block size and the blocks the vector path leaves out.
#include "vpp/denoise/cast.h"

#include <smmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/common.h"
#include "frame/memory.h"
#include "frame/simd.h"

namespace qev {

// Denoises a picture block by block. A block that stayed still since the previous frame is blended
// with it; a block that moved, or one without a previous frame, is smoothed with similar
// neighbours. castDenoise checks the arguments and walks the block rows downwards, and the row
// functions share each row between ownCastQuad and ownCastProcessBlock, which counts motion,
// updates the weight, then blends or filters. The history array carries state between calls: a
// call without a previous frame fills it and later ones update it, so its indexing relies on
// unchanged picture and block sizes.
static_assert(sizeof(DenoiseCastParams) == 10 && alignof(DenoiseCastParams) == 1);
// Callers share this record, so its byte layout is pinned here. kCastDefaults also lists its
// values by position, so a reordered field would silently take another field's default.
static_assert(offsetof(DenoiseCastParams, motionThreshold) == 0 &&
              offsetof(DenoiseCastParams, motionCountThreshold) == 1 &&
              offsetof(DenoiseCastParams, edgeThreshold) == 2 && offsetof(DenoiseCastParams, blockWidth) == 3 &&
              offsetof(DenoiseCastParams, blockHeight) == 4 && offsetof(DenoiseCastParams, edgeCentreWeight) == 5 &&
              offsetof(DenoiseCastParams, flatCentreWeight) == 6 &&
              offsetof(DenoiseCastParams, lumaSimilarityThreshold) == 7 &&
              offsetof(DenoiseCastParams, chromaSimilarityThreshold) == 8 &&
              offsetof(DenoiseCastParams, initialBlockWeight) == 9);

namespace {

// Values follow the field order asserted above. With motionCountThreshold 0, a single sample
// differing by more than 16 makes a block moving.
constexpr DenoiseCastParams kCastDefaults{16, 0, 8, 4, 4, 128, 16, 12, 6, 192};

inline int32_t absDiff(int32_t a, int32_t b) { return a > b ? a - b : b - a; }

// Moving samples among n samples of a row, stride bytes apart.
int32_t countMoved(const uint8_t* cur, const uint8_t* prev, int64_t n, int64_t stride, uint8_t threshold) {
    int32_t moved = 0;
    int64_t i = 0;
    if (stride == 1) {
        // Only adjacent samples are vectorised; interleaved components (stride 2 or 4) go through
        // the scalar loop entirely.
        const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
        for (; i + 16 <= n; i += 16) {
            const __m128i c = simd::load16(cur + i), p = simd::load16(prev + i);
            const __m128i d = _mm_sub_epi8(_mm_max_epu8(c, p), _mm_min_epu8(c, p));
            // The saturating subtraction gives 0 exactly when d <= t, so a difference equal to the
            // threshold counts as still, matching the strict comparison of the scalar loop.
            const __m128i still = _mm_cmpeq_epi8(_mm_subs_epu8(d, t), _mm_setzero_si128());
            moved += 16 - __builtin_popcount(static_cast<uint32_t>(_mm_movemask_epi8(still)));
        }
    }
    for (; i < n; ++i) moved += absDiff(cur[i * stride], prev[i * stride]) > threshold ? 1 : 0;
    return moved;
}

// n samples of a row, stride bytes apart: (cur * 256 + (prev - cur) * w + 128) >> 8,
// as cur * (256 - w) + prev * w + 128, which stays below 65536.
void blendRun(const uint8_t* cur, const uint8_t* prev, uint8_t* dst, int64_t n, int64_t stride, int32_t w) {
    int64_t i = 0;
    if (stride == 1) {
        // The weights sum to 256, so v is at most 255 * 256 + 128 = 65408. It fits an unsigned
        // 16-bit lane, which is why the shift below must be the logical one.
        const __m128i wv = _mm_set1_epi16(static_cast<int16_t>(w)), cw = _mm_set1_epi16(static_cast<int16_t>(256 - w));
        const __m128i round = _mm_set1_epi16(128);
        for (; i + 8 <= n; i += 8) {
            const __m128i c = _mm_cvtepu8_epi16(simd::load8(cur + i)), p = _mm_cvtepu8_epi16(simd::load8(prev + i));
            const __m128i v = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(c, cw), _mm_mullo_epi16(p, wv)), round);
            simd::store8(dst + i, _mm_packus_epi16(_mm_srli_epi16(v, 8), _mm_setzero_si128()));
        }
    }
    for (; i < n; ++i) {
        const int32_t c = cur[i * stride], p = prev[i * stride];
        // The weight belongs to the previous frame: cur 100, prev 120, w 192 gives (25600 + 3840 +
        // 128) >> 8 = 115. The sum stays non-negative even when p < c.
        dst[i * stride] = static_cast<uint8_t>((c * 256 + (p - c) * w + 128) >> 8);
    }
}

// The similarity filter at sample j of row y, neighbours clamped into the
// component and the picture.
uint8_t filterSample(const CastPlanes& planes, const CastComponent& comp, int64_t j, int64_t y,
                     const DenoiseCastParams& params) {
    // At a border the clamped position repeats, so an edge sample is counted more than once and
    // the window still has nine entries. Neighbours come from cur and may lie outside the block.
    const int64_t rows[3] = {std::max<int64_t>(y - 1, 0), y, std::min(y + 1, planes.height - 1)};
    const int64_t cols[3] = {comp.base + comp.stride * std::max<int64_t>(j - 1, 0), comp.base + comp.stride * j,
                             comp.base + comp.stride * std::min(j + 1, comp.count - 1)};
    // cols holds byte offsets, already scaled by the stride, so neighbours in a 4:2:2 row are of
    // the same component.
    const int32_t c = rowAt(planes.cur, planes.srcStep, y)[cols[1]];
    const int32_t threshold = comp.similarityThreshold;
    int32_t sum = 0, n = 0;
    for (const int64_t r : rows) {
        const uint8_t* row = rowAt(planes.cur, planes.srcStep, r);
        for (const int64_t x : cols)
            if (absDiff(row[x], c) < threshold) {
                sum += row[x];
                ++n;
            }
    }
    // The comparison is strict, so with a threshold of 0 not even the centre matches itself. This
    // return then keeps the sample and avoids a division by zero; with any larger threshold n is
    // at least 1.
    if (n == 0) return static_cast<uint8_t>(c);
    const int32_t mean = (sum + (n >> 1)) / n;
    // The edge plane is read at the sample's own byte offset, so it needs one value per picture
    // byte, chroma included.
    const int32_t a = rowAt(planes.edge, planes.edgeStep, y)[cols[1]] > params.edgeThreshold ? params.edgeCentreWeight
                                                                                             : params.flatCentreWeight;
    // The weight a belongs to the centre. For c 100 and mean 104, weight 16 gives 104 and weight
    // 128 gives 102, so a larger weight preserves more detail.
    return static_cast<uint8_t>((c * a + mean * (256 - a) + 128) >> 8);
}

// Samples of the block inside the component (0 for an empty 4:2:2 right luma block).
int64_t samplesInside(const CastComponent& comp, const CastBlock& block) {
    // A block starting past the last sample gives a negative difference, which the clamp turns
    // into 0.
    return std::clamp<int64_t>(comp.count - block.first, 0, block.bw);
}

// Fills the first n history entries (n may exceed INT32_MAX).
void fillHistory(uint8_t* pHistory, int64_t n, uint8_t value) {
    for (int64_t done = 0; done < n;) {
        // The fill takes a 32-bit length, so 3,000,000,000 entries need two passes.
        const int64_t len = std::min<int64_t>(n - done, INT32_MAX);
        ownSet_8u(value, pHistory + done, static_cast<int32_t>(len));
        done += len;
    }
}

// Rounds up so that a partial block counts: length 10 with blocks of 4 gives 3. blockLength must
// not be 0.
int64_t blocksOver(int64_t length, int64_t blockLength) { return (length + blockLength - 1) / blockLength; }

}  // namespace

int32_t ownCastMotionCount(const CastPlanes& planes, const CastComponent& comp, const CastBlock& block,
                           uint8_t motionThreshold) {
    // For a 4:2:2 row of 10 luma samples and blocks 4 wide, the block at 8 has 2 samples inside
    // and the block at 12 has none; both repeat sample 9.
    const int64_t inside = samplesInside(comp, block);
    // The last inside sample of the row, in the block or (empty block) before it.
    const int64_t last = comp.base + comp.stride * (std::min<int64_t>(block.first + block.bw, comp.count) - 1);
    const int64_t first = comp.base + comp.stride * block.first;
    int32_t total = 0, rowCount = 0;
    for (int32_t r = 0; r < block.rowsInside; ++r) {
        const uint8_t* cur = rowAt(planes.cur, planes.srcStep, block.y0 + r);
        const uint8_t* prev = rowAt(planes.prev, planes.srcStep, block.y0 + r);
        rowCount = inside > 0 ? countMoved(cur + first, prev + first, inside, comp.stride, motionThreshold) : 0;
        // Each missing sample would give the same verdict as the last inside one, so one
        // comparison is multiplied by the number missing.
        if (inside < block.bw && absDiff(cur[last], prev[last]) > motionThreshold)
            rowCount += static_cast<int32_t>(block.bw - inside);
        total += rowCount;
    }
    // rowCount still holds the last inside row's count. With bh 4 and two inside rows counting 1
    // and 3, the result is 4 + 2 * 3 = 10, so cut blocks are judged on the same scale as whole
    // ones.
    return total + (block.bh - block.rowsInside) * rowCount;
}

void ownCastProcessBlock(const CastPlanes& planes, const CastComponent& comp, const CastBlock& block,
                         const DenoiseCastParams& params, uint8_t* pEntry) {
    const int64_t inside = samplesInside(comp, block);
    // Without a previous frame there is no motion to measure: the history entry is left alone and
    // the block goes straight to the filter.
    if (planes.prev != nullptr) {
        const bool moving =
            ownCastMotionCount(planes, comp, block, params.motionThreshold) > params.motionCountThreshold;
        // Runs for moving blocks too, because motion must lower the stored weight: 192 drops to
        // 96, and the next still frame raises it to 128. A block with no samples inside also
        // updates its entry.
        const uint8_t w = ownCastUpdateWeight(pEntry, moving, params.initialBlockWeight);
        if (!moving) {
            if (w == 0) return;
            const int64_t first = comp.base + comp.stride * block.first;
            for (int32_t r = 0; r < block.rowsInside; ++r) {
                const int64_t y = block.y0 + r;
                blendRun(rowAt(planes.cur, planes.srcStep, y) + first, rowAt(planes.prev, planes.srcStep, y) + first,
                         rowAt(planes.dst, planes.dstStep, y) + first, inside, comp.stride, w);
            }
            return;
        }
    }
    // Reached by moving blocks and by calls without a previous frame.
    for (int32_t r = 0; r < block.rowsInside; ++r) {
        const int64_t y = block.y0 + r;
        uint8_t* dst = rowAt(planes.dst, planes.dstStep, y);
        for (int64_t j = block.first; j < block.first + inside; ++j)
            dst[comp.base + comp.stride * j] = filterSample(planes, comp, j, y, params);
    }
}

namespace {

// One block row of the one-plane form: four whole blocks 4 wide at a time on
// the vector path, the others one by one.
void planeBlockRow(const CastPlanes& planes, const DenoiseCastParams& params, int64_t across, int64_t y0,
                   int32_t rowsInside, uint8_t* entries) {
    const int32_t bw = params.blockWidth, bh = params.blockHeight;
    const CastComponent plane{0, 1, planes.rowBytes, params.lumaSimilarityThreshold};
    // Keeps a null history null instead of offsetting it, since the block functions test for null.
    const auto entry = [&](int64_t bx) { return entries != nullptr ? entries + bx : nullptr; };
    int64_t bx = 0;
    // Stops while 16 whole bytes remain available: with 38 bytes per row, blocks 0 to 7 go four at
    // a time and blocks 8 and 9 singly, the last with 2 samples inside.
    if (bw == 4)
        for (; 4 * (bx + 4) <= planes.rowBytes; bx += 4)
            ownCastQuad<CastLayout::Plane>(planes, 4 * bx, y0, bh, rowsInside, params, entry(bx));
    for (; bx < across; ++bx)
        ownCastProcessBlock(planes, plane, CastBlock{bx * bw, y0, bw, bh, rowsInside}, params, entry(bx));
}

// One block row of the 4:2:2 form: whole 16-byte groups of 4-wide blocks on
// the vector path, every other group as its four component blocks (first
// luma, last luma, U, V; history entries 0, 2, 1, 3).
void groupBlockRow(const CastPlanes& planes, const DenoiseCastParams& params, int64_t across, int64_t y0,
                   int32_t rowsInside, uint8_t* entries) {
    const int32_t bw = params.blockWidth, bh = params.blockHeight;
    // The width is even by the caller's check, so each U and V sample belongs to a full pair of
    // luma samples.
    const int64_t width = planes.rowBytes / 2, pairs = width / 2;
    const CastComponent luma{0, 2, width, params.lumaSimilarityThreshold};
    const CastComponent u{1, 4, pairs, params.chromaSimilarityThreshold};
    const CastComponent v{3, 4, pairs, params.chromaSimilarityThreshold};
    for (int64_t g = 0; g < across; ++g) {
        uint8_t* group = entries != nullptr ? entries + 4 * g : nullptr;
        const auto entry = [&](int k) { return group != nullptr ? group + k : nullptr; };
        // A group of two 4-wide luma blocks and one block each of U and V fills exactly 16 bytes;
        // a group cut by the right edge must not take this path.
        if (bw == 4 && 16 * (g + 1) <= planes.rowBytes) {
            ownCastQuad<CastLayout::Yuv422>(planes, 16 * g, y0, bh, rowsInside, params, group);
            continue;
        }
        ownCastProcessBlock(planes, luma, CastBlock{2 * bw * g, y0, bw, bh, rowsInside}, params, entry(0));
        ownCastProcessBlock(planes, luma, CastBlock{2 * bw * g + bw, y0, bw, bh, rowsInside}, params, entry(2));
        // A group spans 2 * bw luma samples but only bw of each chroma, so chroma blocks start at
        // bw * g.
        ownCastProcessBlock(planes, u, CastBlock{bw * g, y0, bw, bh, rowsInside}, params, entry(1));
        ownCastProcessBlock(planes, v, CastBlock{bw * g, y0, bw, bh, rowsInside}, params, entry(3));
    }
}

// Both forms: the checks, the record to use (the defaults for null), the grid
// of blocks (one plane) or groups two blocks wide (4:2:2, four history
// entries each), the history fill of a call without a previous frame, then
// the block rows from the top.
template <bool Yuv422>
StatusCode castDenoise(const uint8_t* pSrc, const uint8_t* pSrcPrev, int32_t srcStep, const uint8_t* pEdge,
                       int32_t edgeStep, RoiSize roiSize, uint8_t* pDst, int32_t dstStep, uint8_t* pHistory,
                       const DenoiseCastParams* pParams) {
    if (pSrc == nullptr || pEdge == nullptr || pDst == nullptr) return QEV_ERR_NULL_PTR;
    if (roiSize.width < 1 || roiSize.height < 1 || (Yuv422 && (roiSize.width & 1) != 0)) return QEV_ERR_SIZE;
    // A copy is used from here on, so both row functions see one record whether or not the caller
    // passed one.
    const DenoiseCastParams params = pParams != nullptr ? *pParams : kCastDefaults;
    const int64_t bw = params.blockWidth, bh = params.blockHeight;
    // Must precede blocksOver, which divides by these values.
    if (bw == 0 || bh == 0) return QEV_ERR_SIZE;
    constexpr int64_t kEntries = Yuv422 ? 4 : 1;
    // For a 10 x 10 picture with 4 x 4 blocks this is 3 x 3 blocks in one plane, or 2 x 3 groups
    // and 24 history entries in 4:2:2.
    const int64_t across = blocksOver(roiSize.width, Yuv422 ? 2 * bw : bw), down = blocksOver(roiSize.height, bh);
    if (pSrcPrev == nullptr && pHistory != nullptr)
        fillHistory(pHistory, kEntries * across * down, params.initialBlockWeight);

    // Widened before doubling, so a large width cannot overflow 32 bits.
    const int64_t rowBytes = (Yuv422 ? 2 : 1) * int64_t{roiSize.width};
    const CastPlanes planes{pSrc, pSrcPrev, srcStep, pEdge, edgeStep, pDst, dstStep, roiSize.height, rowBytes};
    for (int64_t r = 0; r < down; ++r) {
        const int64_t y0 = r * bh;
        // The last block row may be short: height 10 with blocks of 4 leaves 2 rows at y0 = 8.
        const auto rowsInside = static_cast<int32_t>(std::min(bh, roiSize.height - y0));
        uint8_t* entries = pHistory != nullptr ? pHistory + kEntries * across * r : nullptr;
        (Yuv422 ? groupBlockRow : planeBlockRow)(planes, params, across, y0, rowsInside, entries);
    }
    return QEV_OK;
}

}  // namespace

namespace impl {

StatusCode qeviFilterDenoiseCASTInit(DenoiseCastParams* pParams) {
    if (pParams == nullptr) return QEV_ERR_NULL_PTR;
    *pParams = kCastDefaults;
    return QEV_OK;
}

// pSrcPrev, pHistory and pParams may each be null. Without history, still blocks are blended with
// initialBlockWeight.
StatusCode qeviFilterDenoiseCAST_8u_C1R(const uint8_t* pSrc, const uint8_t* pSrcPrev, int32_t srcStep,
                                        const uint8_t* pEdge, int32_t edgeStep, RoiSize roiSize, uint8_t* pDst,
                                        int32_t dstStep, uint8_t* pHistory, const DenoiseCastParams* pParams) {
    return castDenoise<false>(pSrc, pSrcPrev, srcStep, pEdge, edgeStep, roiSize, pDst, dstStep, pHistory, pParams);
}

// An odd width is rejected with QEV_ERR_SIZE; the width counts luma samples, so a row holds twice
// as many bytes.
StatusCode qeviFilterDenoiseCASTYUV422_8u_C2R(const uint8_t* pSrc, const uint8_t* pSrcPrev, int32_t srcStep,
                                              const uint8_t* pEdge, int32_t edgeStep, RoiSize roiSize, uint8_t* pDst,
                                              int32_t dstStep, uint8_t* pHistory, const DenoiseCastParams* pParams) {
    return castDenoise<true>(pSrc, pSrcPrev, srcStep, pEdge, edgeStep, roiSize, pDst, dstStep, pHistory, pParams);
}

}  // namespace impl
}  // namespace qev
