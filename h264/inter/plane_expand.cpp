// Extension of an 8-bit reference plane by replicated edge samples, over the
// whole frame or over one field (the even or the odd rows) of an interleaved
// frame, each field from its own rows.
#include <smmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/common.h"
#include "frame/memory.h"
#include "qevvc.h"

namespace qev {

namespace {

// n bytes of value v at p (n >= 0); runs of 4 or more end with an overlapping store.
inline void fillRun(uint8_t* p, int64_t n, uint8_t v) {
    const __m128i pattern = _mm_set1_epi8(static_cast<char>(v));
    if (n >= 16) {
        int64_t i = 0;
        for (; i + 16 <= n; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), pattern);
        if (i < n) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 16), pattern);
    } else if (n >= 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), pattern);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + n - 8), pattern);
    } else if (n >= 4) {
        const int32_t word = _mm_cvtsi128_si32(pattern);
        std::memcpy(p, &word, 4);
        std::memcpy(p + n - 4, &word, 4);
    } else {
        for (int64_t i = 0; i < n; ++i) p[i] = v;
    }
}

// n bytes (n >= 1) in runs that ownCopy_8u takes; an extended row may be
// longer than a 32-bit count.
inline void copyRun(const uint8_t* src, uint8_t* dst, int64_t n) {
    constexpr int64_t kLongestRun = int64_t{1} << 30;
    while (n > 0) {
        const int64_t len = std::min(n, kLongestRun);
        ownCopy_8u(src, dst, static_cast<int32_t>(len));
        src += len;
        dst += len;
        n -= len;
    }
}

}  // namespace

namespace impl {

StatusCode qeviExpandPlane_H264_8u_C1R(uint8_t* pSrcDst, int32_t width, int32_t height, int32_t step, int32_t border,
                                       int32_t mode) {
    if (pSrcDst == nullptr) return QEV_ERR_NULL_PTR;
    if ((height & 1) != 0 || height < 2 || width <= 0 || border < 0) return QEV_ERR_SIZE;
    if (border == 0) return QEV_OK;
    if (mode < 0 || mode > 2) return QEV_ERR_BAD_ARG;

    // The chosen rows: the field's first and last row, the distance between its
    // rows, and the row counts of the three steps.
    const int64_t b = border, h = height;
    const int64_t rowPitch = mode == 0 ? 1 : 2;
    const int64_t first = mode == 2 ? 1 : 0;
    const int64_t last = mode == 1 ? h - 2 : h - 1;
    const int64_t below = mode == 0 ? b : (mode == 1 ? (b + 1) >> 1 : b >> 1);
    const int64_t sides = mode == 0 ? h + b : (mode == 1 ? (h + b + 1) >> 1 : (h + b) >> 1);
    const int64_t above = mode == 0 ? b : (mode == 1 ? b >> 1 : (b + 1) >> 1);
    auto row = [&](int64_t r) { return rowAt(pSrcDst, step, r); };

    // Rows below, from the last row of the field.
    for (int64_t k = 1; k <= below; ++k) copyRun(row(last), row(last + k * rowPitch), width);
    // Left and right fills of the field's rows and of the rows just written.
    for (int64_t k = 0; k < sides; ++k) {
        uint8_t* p = row(first + k * rowPitch);
        fillRun(p - b, b, p[0]);
        fillRun(p + width, b, p[width - 1]);
    }
    // Rows above: the extended first row of the field, corners included.
    const uint8_t* top = row(first) - b;
    for (int64_t k = 1; k <= above; ++k) copyRun(top, row(first - k * rowPitch) - b, int64_t{width} + 2 * b);
    return QEV_OK;
}

}  // namespace impl
}  // namespace qev
