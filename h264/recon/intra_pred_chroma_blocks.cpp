// H.264 chroma intra prediction of 8-wide blocks, 8 or 16 rows tall, on 8-bit
// and 16-bit samples: one template, each row written as one store.
#include "h264/recon/intra_pred_chroma_blocks.h"

#include <smmintrin.h>

#include "frame/common.h"
#include "frame/simd.h"

namespace qev {

namespace {

// Eight samples of a row in a register, by sample type.
template <typename Sample>
struct Row8;

template <>
struct Row8<uint8_t> {
    static __m128i load(const uint8_t* p) { return simd::load8(p); }
    static void store(uint8_t* p, __m128i v) { simd::store8(p, v); }
    // Four samples of value a, then four of value b.
    static __m128i quad(uint32_t a, uint32_t b) {
        return _mm_unpacklo_epi32(_mm_set1_epi8(static_cast<char>(a)), _mm_set1_epi8(static_cast<char>(b)));
    }
    static __m128i splat(uint8_t v) { return _mm_set1_epi8(static_cast<char>(v)); }
    // Samples 0..3 and 4..7 of a loaded row as 32-bit lanes.
    static __m128i low32(__m128i v) { return _mm_cvtepu8_epi32(v); }
    static __m128i high32(__m128i v) { return _mm_cvtepu8_epi32(_mm_srli_si128(v, 4)); }
    // Eight 32-bit values clamped to 0..255 (the bound of every 8-bit form).
    static __m128i pack(__m128i lo, __m128i hi, __m128i) {
        const __m128i words = _mm_packus_epi32(lo, hi);
        return _mm_packus_epi16(words, words);
    }
};

template <>
struct Row8<uint16_t> {
    static __m128i load(const uint16_t* p) { return simd::load16(p); }
    static void store(uint16_t* p, __m128i v) { simd::store16(p, v); }
    static __m128i quad(uint32_t a, uint32_t b) {
        return _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(a)), _mm_set1_epi16(static_cast<int16_t>(b)));
    }
    static __m128i splat(uint16_t v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }
    static __m128i low32(__m128i v) { return _mm_cvtepu16_epi32(v); }
    static __m128i high32(__m128i v) { return _mm_unpackhi_epi16(v, _mm_setzero_si128()); }
    // Eight 32-bit values clamped to 0..max: the unsigned pack supplies the 0.
    static __m128i pack(__m128i lo, __m128i hi, __m128i max) {
        return _mm_packus_epi32(_mm_min_epi32(lo, max), _mm_min_epi32(hi, max));
    }
};

}  // namespace

template <typename Sample, int32_t Height>
void ChromaIntraPred<Sample, Height>::dc(Sample* p, int32_t step, ChromaDcNeighbours nb, uint32_t fill) {
    using R = Row8<Sample>;
    constexpr int32_t kRows = Height / 4;
    uint32_t top[2] = {0, 0}, left[kRows] = {};
    if (nb.top) {
        const __m128i row = R::load(rowAt(p, step, -1));
        const __m128i pairs = _mm_hadd_epi32(R::low32(row), R::high32(row));
        const __m128i sums = _mm_hadd_epi32(pairs, pairs);
        top[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(sums));
        top[1] = static_cast<uint32_t>(_mm_extract_epi32(sums, 1));
    }
    for (int32_t r = 0; r < kRows; ++r) {
        if (!(r < kRows / 2 ? nb.leftUpper : nb.leftLower)) continue;
        left[r] = uint32_t{rowAt(p, step, 4 * r)[-1]} + rowAt(p, step, 4 * r + 1)[-1] +
                  rowAt(p, step, 4 * r + 2)[-1] + rowAt(p, step, 4 * r + 3)[-1];
    }
    const ChromaBlockDc<kRows> value = ownChromaDcRule<kRows>(top, left, nb, fill);
    for (int32_t r = 0; r < kRows; ++r) {
        const __m128i row = R::quad(value.v[r][0], value.v[r][1]);
        for (int32_t y = 4 * r; y < 4 * r + 4; ++y) R::store(rowAt(p, step, y), row);
    }
}

template <typename Sample, int32_t Height>
void ChromaIntraPred<Sample, Height>::horizontal(Sample* p, int32_t step) {
    for (int32_t y = 0; y < Height; ++y) {
        Sample* row = rowAt(p, step, y);
        Row8<Sample>::store(row, Row8<Sample>::splat(row[-1]));
    }
}

template <typename Sample, int32_t Height>
void ChromaIntraPred<Sample, Height>::vertical(Sample* p, int32_t step) {
    const __m128i top = Row8<Sample>::load(rowAt(p, step, -1));
    for (int32_t y = 0; y < Height; ++y) Row8<Sample>::store(rowAt(p, step, y), top);
}

// Clause 8.3.4.4 with xCF = 0 and yCF = 0 (4:2:0) or 4 (4:2:2). With 16-bit
// samples |H| < 10 x 2^16 and |V| < 36 x 2^16, so every term stays far inside
// 32 bits.
template <typename Sample, int32_t Height>
void ChromaIntraPred<Sample, Height>::plane(Sample* p, int32_t step, int32_t maxSample) {
    using R = Row8<Sample>;
    constexpr int32_t kYcf = Height / 2 - 4;
    const Sample* above = rowAt(p, step, -1);
    auto left = [&](int32_t y) -> int32_t { return y < 0 ? above[-1] : rowAt(p, step, y)[-1]; };
    int32_t h = 0, v = 0;
    for (int32_t i = 0; i < 4; ++i) h += (i + 1) * (above[4 + i] - above[2 - i]);
    for (int32_t i = 0; i < 4 + kYcf; ++i) v += (i + 1) * (left(4 + kYcf + i) - left(2 + kYcf - i));
    const int32_t b = (34 * h + 32) >> 6;
    const int32_t c = ((Height == 8 ? 34 : 5) * v + 32) >> 6;
    const int32_t a = 16 * (left(Height - 1) + above[7]);

    // Lane x of row y: a + b (x - 3) + c (y - 3 - yCF) + 16, before the shift by 5.
    const __m128i start = _mm_set1_epi32(a - (3 + kYcf) * c + 16), slope = _mm_set1_epi32(b);
    __m128i lo = _mm_add_epi32(start, _mm_mullo_epi32(slope, _mm_setr_epi32(-3, -2, -1, 0)));
    __m128i hi = _mm_add_epi32(start, _mm_mullo_epi32(slope, _mm_setr_epi32(1, 2, 3, 4)));
    const __m128i inc = _mm_set1_epi32(c), max = _mm_set1_epi32(maxSample);
    for (int32_t y = 0; y < Height; ++y) {
        R::store(rowAt(p, step, y), R::pack(_mm_srai_epi32(lo, 5), _mm_srai_epi32(hi, 5), max));
        lo = _mm_add_epi32(lo, inc);
        hi = _mm_add_epi32(hi, inc);
    }
}

template <typename Sample, int32_t Height>
void ChromaIntraPred<Sample, Height>::predict(Sample* p, int32_t step, int32_t mode, uint32_t unavailable,
                                              uint32_t fill, int32_t maxSample) {
    switch (mode) {
        case 0: dc(p, step, chromaDcNeighbours(unavailable), fill); break;
        case 1: horizontal(p, step); break;
        case 2: vertical(p, step); break;
        default: plane(p, step, maxSample); break;
    }
}

template struct ChromaIntraPred<uint16_t, 8>;
template struct ChromaIntraPred<uint8_t, 16>;
template struct ChromaIntraPred<uint16_t, 16>;

}  // namespace qev
