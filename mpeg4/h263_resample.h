// The 8-bit doubling bodies that the H.263 upsampling and the spatial-
// scalability interpolation share.
#pragma once

#include <cstdint>

namespace qev {

// A plane of width x height (both even, from 4) to 2 width x 2 height:
// (9, 3, 3, 1-weighted sum + 7 + rnd) >> 4, rnd 0 or 1, the samples outside
// the plane equal to fill (0..255) or, for a negative fill, to the nearest
// plane sample. Both read only the source region and write only the output
// region, with identical results; the narrow body serves widths up to 16, the
// wide one needs at least 10.
void ownUpsampleFourNarrow_H263_8u(const uint8_t* pSrc, int32_t srcStep, int32_t width, int32_t height, uint8_t* pDst,
                                   int32_t dstStep, int32_t rnd, int32_t fill);
void ownUpsampleFourWide_H263_8u(const uint8_t* pSrc, int32_t srcStep, int32_t width, int32_t height, uint8_t* pDst,
                                 int32_t dstStep, int32_t rnd, int32_t fill);

// The body the width selects: narrow up to 16, wide above.
inline void ownUpsampleFour_H263_8u(const uint8_t* pSrc, int32_t srcStep, int32_t width, int32_t height, uint8_t* pDst,
                                    int32_t dstStep, int32_t rnd, int32_t fill) {
    if (width <= 16)
        ownUpsampleFourNarrow_H263_8u(pSrc, srcStep, width, height, pDst, dstStep, rnd, fill);
    else
        ownUpsampleFourWide_H263_8u(pSrc, srcStep, width, height, pDst, dstStep, rnd, fill);
}

}  // namespace qev
