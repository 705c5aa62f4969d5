// Stages of the CAST denoisers (internal to vpp/denoise): motion count,
// weight update, temporal blend and similarity filter, written once over a
// component of the picture, and the vector path for blocks 4 samples wide.
//
// A component is one kind of sample of a row: sample j (0 .. count - 1) lies
// at byte base + stride * j. The one-plane form has one component (base 0,
// stride 1); the 4:2:2 form has luma (0, 2), U (1, 4) and V (3, 4). A block
// of a component covers samples first .. first + width - 1 of its rows; the
// samples past the component's last one are missing (a 4:2:2 right luma block
// may have none inside).
#pragma once

#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstdint>

#include "qevvc.h"
#include "qevvc/denoise.h"

namespace qev {

// The planes of a call; every position is a byte of a row.
struct CastPlanes {
    const uint8_t* cur;
    const uint8_t* prev;  // may be null
    int32_t srcStep;      // of cur and prev
    const uint8_t* edge;
    int32_t edgeStep;
    uint8_t* dst;
    int32_t dstStep;
    int64_t height;
    int64_t rowBytes;
};

struct CastComponent {
    int64_t base;
    int64_t stride;
    int64_t count;
    uint8_t similarityThreshold;
};

// Block geometry: bw x bh with rowsInside (1 .. bh) rows in the picture from y0.
struct CastBlock {
    int64_t first;
    int64_t y0;
    int32_t bw;
    int32_t bh;
    int32_t rowsInside;
};

// Updates a block's history entry (pEntry null: no history) and returns the
// weight a static block is blended with; of no use for a moving block.
inline uint8_t ownCastUpdateWeight(uint8_t* pEntry, bool moving, uint8_t initialBlockWeight) {
    if (pEntry == nullptr) return initialBlockWeight;
    const uint8_t h = *pEntry;
    if (moving) {
        *pEntry = h < 128 ? 128 : static_cast<uint8_t>(h >> 1);
        return 0;
    }
    const uint8_t w = h < 128 ? 128 : static_cast<uint8_t>(h + 4 < 200 ? h + 4 : 200);
    *pEntry = w;
    return w;
}

// The block's count of moving samples: missing samples of a row repeat its
// last inside sample of the component, missing rows the last inside row.
int32_t ownCastMotionCount(const CastPlanes& planes, const CastComponent& comp, const CastBlock& block,
                           uint8_t motionThreshold);

// A whole block through the four stages (history entry pEntry may be null),
// writing only its inside samples of the destination.
void ownCastProcessBlock(const CastPlanes& planes, const CastComponent& comp, const CastBlock& block,
                         const DenoiseCastParams& params, uint8_t* pEntry);

// Four blocks 4 samples wide side by side as one 16-byte column of rows
// x0 .. x0 + 15 (x0 + 16 <= rowBytes): four one-plane blocks, or the four
// component blocks of a 4:2:2 group. entries (may be null) are their four
// history entries in the order the layout stores them. Rows y0 .. y0 +
// rowsInside - 1 are written; the motion count extends over bh rows.
enum class CastLayout { Plane, Yuv422 };
template <CastLayout L>
void ownCastQuad(const CastPlanes& planes, int64_t x0, int64_t y0, int32_t bh, int32_t rowsInside,
                 const DenoiseCastParams& params, uint8_t* entries);

// ceil(65536 / n) for n = 2 .. 9, split into low and high bytes for a
// pshufb lookup by n; 0 for the other n.
struct CastMeanFactors {
    alignas(16) uint8_t low[16];
    alignas(16) uint8_t high[16];
};
inline constexpr CastMeanFactors kCastMeanFactors = [] {
    CastMeanFactors f{};
    for (int n = 2; n <= 9; ++n) {
        const int m = (65536 + n - 1) / n;
        f.low[n] = static_cast<uint8_t>(m & 0xFF);
        f.high[n] = static_cast<uint8_t>(m >> 8);
    }
    return f;
}();

// The similarity filter's mean, (sum + n / 2) / n with truncating division,
// for 16 lanes: sums (each at most 2295) in the 16-bit lanes of lo (lanes 0 ..
// 7) and hi (8 .. 15), counts n (1 .. 9) in the bytes of n; a count of 0
// gives 0. The quotient is the high half of the product with ceil(65536 / n),
// exact for dividends up to 2299 (the error x (n - 1) / (65536 n) stays below
// 1 / n); for n = 1 it is the dividend itself.
inline void ownCastMean(__m128i n, __m128i& lo, __m128i& hi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i mLow = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kCastMeanFactors.low)), n);
    const __m128i mHigh = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kCastMeanFactors.high)), n);
    const __m128i one = _mm_cmpeq_epi8(n, _mm_set1_epi8(1));
    const __m128i xLo = _mm_add_epi16(lo, _mm_srli_epi16(_mm_cvtepu8_epi16(n), 1));
    const __m128i xHi = _mm_add_epi16(hi, _mm_srli_epi16(_mm_unpackhi_epi8(n, zero), 1));
    lo = _mm_add_epi16(_mm_mulhi_epu16(xLo, _mm_unpacklo_epi8(mLow, mHigh)),
                       _mm_and_si128(xLo, _mm_unpacklo_epi8(one, one)));
    hi = _mm_add_epi16(_mm_mulhi_epu16(xHi, _mm_unpackhi_epi8(mLow, mHigh)),
                       _mm_and_si128(xHi, _mm_unpackhi_epi8(one, one)));
}

}  // namespace qev
